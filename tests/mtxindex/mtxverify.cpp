// Independent ".MTX" reader for tests: layout checks, tree walk, free lists, record coverage.
#include "tests/mtxindex/mtxverify.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>


namespace {

struct SPAN {
  int64_t len;
  std::string what;
};

// Both references must outlive the walker. `first`, the offset where nodes may begin, has to be
// set before node() or freelist() runs, and `spans` is shared by all tags so that a cell used by
// two of them shows up.
struct WALKER {
  const std::string& b;
  VFILE& out;
  int64_t first = 0;
  std::map<int64_t, SPAN> spans;   // every node and free cell by offset

  WALKER(const std::string& bytes, VFILE& result) : b(bytes), out(result) {}

  // Works in 64 bits so that a bad offset cannot wrap round. The readers below index without a
  // check, so the range has to be tested here first.
  bool has(int64_t off, int64_t n) const { return off >= 0 && n >= 0 && off + n <= int64_t(b.size()); }
  uint8_t u8(int64_t off) const { return uint8_t(b[size_t(off)]); }
  // Little-endian, built from the top byte down: bytes 21 01 00 00 (hex) give 289.
  int32_t i32(int64_t off) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | u8(off + i);
    return int32_t(v);
  }
  int16_t i16(int64_t off) const { return int16_t(uint16_t(u8(off) | (u8(off + 1) << 8))); }

  void problem(const std::string& s) { out.problems.push_back(s); }
  static int64_t absof(int32_t a) { return a < 0 ? -int64_t(a) : int64_t(a); }
  // A node takes room for the full capacity whatever its count. With capacity 4 and key length 3,
  // a leaf is 8 + 4 * 7 = 36 bytes and a branch 12 + 4 * 11 = 56.
  int64_t fullsize(const VTAG& t, bool leaf) const {
    return (leaf ? 8 : 12) + int64_t(out.capacity) * (t.keylen + (leaf ? 4 : 8));
  }

  // A node or free cell at `off`; false when that place is already taken.
  bool claim(int64_t off, int64_t len, const std::string& what) {
    auto [it, fresh] = spans.try_emplace(off, SPAN{len, what});
    if (!fresh) problem(what + " at " + std::to_string(off) + " is also " + it->second.what);
    return fresh;
  }

  // Walks a subtree in key order, appending its entries to the tag. The sign of `addr` gives the
  // kind (negative is a leaf) and its magnitude the file offset. `owner` is the signed address of
  // the parent, or the tag block's offset for the root. Faults that make the rest of the node
  // unreadable end this subtree only; a wrong owner is noted and the walk goes on.
  void node(VTAG& t, int tag, int32_t addr, int32_t owner, int depth) {
    std::string where = "tag " + std::to_string(tag) + " node " + std::to_string(addr);
    if (addr == 0) return problem(where + ": zero address");
    if (depth > 100) return problem(where + ": tree too deep");
    bool leaf = addr < 0;
    int64_t off = absof(addr);
    if (off < first) return problem(where + ": below the first node offset");
    if (!has(off, fullsize(t, leaf))) return problem(where + ": runs past the end of the file");
    // Claimed before descending, so a child link that leads back to a visited node stops here
    // instead of recursing.
    if (!claim(off, fullsize(t, leaf), where)) return;
    if (i32(off) != owner) problem(where + ": owner " + std::to_string(i32(off)) + ", expected " + std::to_string(owner));
    if (u8(off + 4) != (leaf ? 1 : 0)) return problem(where + ": leaf flag " + std::to_string(u8(off + 4)));
    int n = u8(off + 5);
    // Only room for `capacity` entries was checked against the file size, so a larger count could
    // read past the end.
    if (n > out.capacity) return problem(where + ": count " + std::to_string(n) + " above the capacity");
    if (depth == 1) t.rootcount = n;
    int k = t.keylen;
    if (leaf) {
      for (int i = 0; i < n; i++) {
        int64_t e = off + 8 + int64_t(i) * (k + 4);
        t.entries.push_back({b.substr(size_t(e + 4), size_t(k)), uint32_t(i32(e))});
      }
      t.leafsizes.push_back(n);
      // Depth starts at 1, so 0 means no leaf has been seen yet.
      t.mindepth = t.mindepth ? std::min(t.mindepth, depth) : depth;
      t.maxdepth = std::max(t.maxdepth, depth);
      return;
    }
    t.branches++;
    // The child at offset 8 holds what sorts before the first entry. Each entry then carries its
    // right child behind its key, so visiting entry, then child, keeps the order. With key length
    // 3, entry 1 starts at 12 + 11 = 23 and its child address is at 30.
    node(t, tag, i32(off + 8), addr, depth + 1);
    for (int i = 0; i < n; i++) {
      int64_t e = off + 12 + int64_t(i) * (k + 8);
      t.entries.push_back({b.substr(size_t(e + 4), size_t(k)), uint32_t(i32(e))});
      node(t, tag, i32(e + 4 + k), addr, depth + 1);
    }
  }

  // Follows one chain to its zero end. Addresses keep the sign of their kind, and the kind byte is
  // 2 or 3 where a node in the tree has 0 or 1.
  void freelist(VTAG& t, int tag, bool leaf) {
    int32_t addr = leaf ? t.freeleaf : t.freebranch;
    std::string list = "tag " + std::to_string(tag) + (leaf ? " free leaf " : " free branch ");
    if (leaf ? addr > 0 : addr < 0) return problem(list + "head has the wrong sign");
    while (addr != 0) {
      int64_t off = absof(addr);
      std::string where = list + std::to_string(addr);
      if (off < first || !has(off, fullsize(t, leaf))) return problem(where + ": outside the node area");
      if (!claim(off, fullsize(t, leaf), where)) return;   // a loop, or a node in use
      if (u8(off + 4) != (leaf ? 3 : 2)) problem(where + ": kind " + std::to_string(u8(off + 4)));
      int32_t next = i32(off);
      if (leaf ? next > 0 : next < 0) return problem(where + ": next has the wrong sign");
      (leaf ? t.freeleaves : t.freebranches)++;
      addr = next;
    }
  }

  // Comparing neighbours in offset order is enough to notice any overlap: if a span reaches past
  // its neighbour into a later one, it overlaps the neighbour too.
  void overlaps() {
    const SPAN* prev = nullptr;
    int64_t prevend = 0;
    for (const auto& [off, s] : spans) {
      if (prev && prevend > off) problem(prev->what + " overlaps " + s.what);
      prev = &s;
      prevend = off + s.len;
    }
  }
};

void readtag(WALKER& w, VTAG& t, int tag) {
  // Blocks of 283 bytes follow the 6-byte header, so tag 2 starts at 289.
  int64_t at = 6 + int64_t(tag - 1) * 283;
  t.root = w.i32(at);
  t.freebranch = w.i32(at + 4);
  t.freeleaf = w.i32(at + 8);
  t.name = w.b.substr(size_t(at + 12), 8);
  uint8_t flags[3] = {w.u8(at + 20), w.u8(at + 21), w.u8(at + 22)};
  t.unique = flags[0] == 1;
  t.descending = flags[1] == 1;
  t.numeric = flags[2] == 1;
  t.keylen = w.i16(at + 23);
  int exprlen = w.i16(at + 25);
  const char* expr = w.b.data() + at + 27;
  // The text field fills the block's last 256 bytes (27 + 256 = 283); the cap keeps an
  // unterminated one from running into the next block.
  t.expr = std::string(expr, strnlen(expr, 256));
  std::string where = "tag " + std::to_string(tag);
  for (uint8_t f : flags)
    if (f > 1) w.problem(where + ": flag byte " + std::to_string(f));
  // Numeric keys need at least 8 bytes because ventrycmp() copies a double out of them.
  if (t.keylen < 1 || t.keylen > (t.numeric ? 10 : 256) || (t.numeric && t.keylen < 8))
    w.problem(where + ": key length " + std::to_string(t.keylen));
  if (exprlen < 1 || exprlen > 255 || int(t.expr.size()) != exprlen)
    w.problem(where + ": expression length " + std::to_string(exprlen));
}

}  // namespace

int ventrycmp(const VTAG& tag, const VENTRY& a, const VENTRY& b) {
  int r;
  if (tag.numeric) {
    double x, y;
    std::memcpy(&x, a.key.data(), 8);
    std::memcpy(&y, b.key.data(), 8);
    r = x < y ? -1 : x > y ? 1 : 0;
  } else {
    r = std::memcmp(a.key.data(), b.key.data(), a.key.size());
    // Reduced to -1, 0 or 1 so that the negation below is well defined.
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  // Inverted before the record tie-break, so equal keys stay in ascending record order in
  // descending tags too.
  if (tag.descending) r = -r;
  if (r == 0) r = a.rec < b.rec ? -1 : a.rec > b.rec ? 1 : 0;
  return r;
}

std::string VFILE::report() const {
  std::string s;
  for (const std::string& p : problems) s += p + "\n";
  return s;
}

// Checks in stages, returning early when a later stage would depend on bad values: header, tag
// blocks, then trees and free lists.
VFILE mtxverify(const std::string& bytes) {
  VFILE out;
  WALKER w{bytes, out};
  if (!w.has(0, 6)) {
    w.problem("no header");
    return out;
  }
  out.format = w.u8(0);
  out.tagcount = w.i16(2);
  out.capacity = w.i16(4);
  if (out.format != 1) w.problem("format " + std::to_string(out.format));
  if (out.tagcount < 1 || out.tagcount > 64) w.problem("tag count " + std::to_string(out.tagcount));
  if (out.capacity < 4 || out.capacity > 250) w.problem("capacity " + std::to_string(out.capacity));
  w.first = int64_t(out.tagcount) * 283 + 6;
  if (!out.ok()) return out;
  if (!w.has(0, w.first)) {
    w.problem("tag blocks run past the end of the file");
    return out;
  }
  out.tags.resize(size_t(out.tagcount));
  for (int t = 1; t <= out.tagcount; t++) readtag(w, out.tags[size_t(t - 1)], t);
  if (!out.ok()) return out;
  for (int t = 1; t <= out.tagcount; t++) {
    VTAG& tag = out.tags[size_t(t - 1)];
    w.node(tag, t, tag.root, int32_t(6 + (t - 1) * 283), 1);
    w.freelist(tag, t, false);
    w.freelist(tag, t, true);
    std::set<uint32_t> recs;
    for (size_t i = 0; i < tag.entries.size(); i++) {
      const VENTRY& e = tag.entries[i];
      if (e.rec == 0) w.problem("tag " + std::to_string(t) + ": record number 0");
      if (!recs.insert(e.rec).second) w.problem("tag " + std::to_string(t) + ": record " + std::to_string(e.rec) + " twice");
      // Zero counts as a fault too, since the order must be strict.
      if (i > 0 && ventrycmp(tag, tag.entries[i - 1], e) >= 0)
        w.problem("tag " + std::to_string(t) + ": entry " + std::to_string(i + 1) + " (record " +
                  std::to_string(e.rec) + ") out of order");
    }
  }
  // Runs after all tags are walked, because nodes of different tags may collide.
  w.overlaps();
  // every record once in every tag: the tags hold the same records
  auto recset = [](const VTAG& t) {
    std::vector<uint32_t> r;
    for (const VENTRY& e : t.entries) r.push_back(e.rec);
    std::sort(r.begin(), r.end());
    return r;
  };
  // Sorted by record because each tag has its own key order; duplicates are kept, so they also
  // make the lists differ.
  std::vector<uint32_t> first = recset(out.tags[0]);
  for (int t = 2; t <= out.tagcount; t++)
    if (recset(out.tags[size_t(t - 1)]) != first)
      w.problem("tag " + std::to_string(t) + " does not hold the records of tag 1");
  return out;
}

VFILE mtxverifyfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // tellg() gives -1 if the file did not open; that becomes an empty string, which mtxverify()
  // reports as having no header.
  std::string bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return mtxverify(bytes);
}
