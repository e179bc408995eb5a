// Building MTX indexes: the tag-list text, creating an index file, building a tag from all
// records (the keys are sorted first and the tree is written bottom-up, level by level, every
// node whole), REINDEX, and adding the keys of appended records in bulk.
//
// A bulk-built tag has every node but the last of a level filled to the capacity, with the
// entries shared out evenly over a level's nodes; the leaves come first in the file, then each
// branch level, the root last. The tag block is written only after its tree.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ctext.h"
#include "core/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"

namespace {

struct SORTKEY {
  uint64_t pre;    // the key's first 8 bytes (or the number) in an order compared as a number
  uint32_t rec;
};

uint64_t textprefix(const uint8_t* k, int len) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | (i < len ? k[i] : 0);
  return v;
}

uint64_t numprefix(const uint8_t* k) {
  double d;
  std::memcpy(&d, k, 8);
  if (d == 0) d = 0;   // -0 sorts with 0
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b >> 63 ? ~b : b | (uint64_t(1) << 63);
}

// Entry counts of the nodes of one level holding m entries with separators between them.
std::vector<int> levelsizes(int64_t m, int cap) {
  int64_t nodes = std::max<int64_t>(1, (m + cap + 1) / (cap + 1));   // ceil((m + 1) / (cap + 1))
  int64_t inside = m - (nodes - 1);
  std::vector<int> sizes(size_t(nodes), int(inside / nodes));
  for (int64_t i = 0; i < inside % nodes; i++) sizes[size_t(i)]++;
  return sizes;
}

int badline(const char* path) {
  errorreport(MSG_BADEXPR, path);
  return MSG_BADEXPR;
}

}  // namespace

int mtxtaglist(const char* text, const char* path, std::vector<MTXTAGLINE>* out) {
  out->clear();
  size_t len = std::strlen(text);
  int lines = 1;
  for (size_t i = 0; i < len; i++)
    if (text[i] == '\n' && i + 1 < len) lines++;
  if (lines < 1 || lines > MTXMAXTAGS) {
    errorreport(MSG_BADARG, path);
    return MSG_BADARG;
  }
  const char* p = text;
  for (int l = 0; l < lines; l++) {
    MTXTAGLINE line;
    const char* tab = std::strchr(p, '\t');
    const char* eol = std::strchr(p, '\n');
    if (!eol) eol = p + std::strlen(p);
    if (!tab || tab > eol || tab == p) return badline(path);
    line.name.assign(p, size_t(tab - p));
    p = tab + 1;
    tab = std::strchr(p, '\t');
    if (!tab || tab > eol || tab == p) return badline(path);   // no expression, or no TAB after it
    line.expr.assign(p, size_t(tab - p));
    p = tab + 1;
    if (p < eol) line.descending = *p++ == '1';
    if (p < eol && *p == '\t') {
      p++;
      if (p < eol) line.unique = *p++ == '1';
    } else if (l + 1 < lines) {
      return badline(path);   // only the last line may end after its third column
    }
    if (p != eol) return badline(path);
    p = *eol ? eol + 1 : eol;
    out->push_back(std::move(line));
  }
  return 0;
}

int mtxtagbuild(MTXINDEX* ix, int t, uint32_t reccount, bool whole) {
  ix->lasterr = 0;
  mtxtagcurrent(ix, t);
  MTXTAGDESC* d = ix->curdesc;
  int k = ix->keylen, cap = ix->hdr.capacity;
  bool numeric = d->numeric == 1, desc = d->descending == 1;
  // The keys of every record, then their order.
  std::unique_ptr<uint8_t[]> keys(new uint8_t[size_t(reccount) * size_t(k) + 1]);   // no zeroing
  std::vector<SORTKEY> order(reccount);
  for (uint32_t r = 1; r <= reccount; r++) {
    const uint8_t* key = keyexprbuild(&ix->keys, r);
    if (!key) return ix->lasterr = ix->keys.lasterr;
    uint8_t* at = keys.get() + size_t(r - 1) * size_t(k);
    std::memcpy(at, key, size_t(k));
    uint64_t pre = numeric ? numprefix(at) : textprefix(at, k);
    order[r - 1] = {desc ? ~pre : pre, r};
  }
  int rest = numeric ? 0 : std::max(0, k - 8);
  const uint8_t* kb = keys.get();
  std::sort(order.begin(), order.end(), [&](const SORTKEY& a, const SORTKEY& b) {
    if (a.pre != b.pre) return a.pre < b.pre;
    if (rest) {
      int c = std::memcmp(kb + size_t(a.rec - 1) * size_t(k) + 8, kb + size_t(b.rec - 1) * size_t(k) + 8, size_t(rest));
      if (c) return desc ? c > 0 : c < 0;
    }
    return a.rec < b.rec;
  });
  // Levels: entry counts per node; each level's separators are the entries that go up.
  std::vector<std::vector<int>> levels;
  std::vector<std::vector<uint32_t>> seps;   // per level: the separators (as records)
  levels.push_back(levelsizes(reccount, cap));
  {
    std::vector<uint32_t> s;
    int64_t at = 0;
    for (size_t j = 0; j + 1 < levels[0].size(); j++) {
      at += levels[0][j];
      s.push_back(order[size_t(at)].rec);
      at++;
    }
    seps.push_back(std::move(s));
  }
  while (levels.back().size() > 1) {
    const std::vector<uint32_t>& below = seps.back();
    std::vector<int> sizes = levelsizes(int64_t(below.size()), cap);
    std::vector<uint32_t> s;
    int64_t at = 0;
    for (size_t q = 0; q + 1 < sizes.size(); q++) {
      at += sizes[q];
      s.push_back(below[size_t(at)]);
      at++;
    }
    levels.push_back(std::move(sizes));
    seps.push_back(std::move(s));
  }
  // Addresses: the leaves, then each branch level, from the end of the file.
  int64_t start = pfsize(ix->handle);
  if (start < 0) return mtxfail(ix, MSG_INDEXREAD);
  int leafsize = mtxnodesize(ix, true), branchsize = mtxnodesize(ix, false);
  std::vector<int64_t> first(levels.size());
  int64_t end = start;
  for (size_t L = 0; L < levels.size(); L++) {
    first[L] = end;
    end += int64_t(levels[L].size()) * (L == 0 ? leafsize : branchsize);
  }
  if (end > INT32_MAX) return mtxfail(ix, MSG_INDEXWRITE);
  auto addr = [&](size_t L, size_t j) {
    int64_t a = first[L] + int64_t(j) * (L == 0 ? leafsize : branchsize);
    return int32_t(L == 0 ? -a : a);
  };
  auto keyof = [&](uint32_t rec) { return kb + size_t(rec - 1) * size_t(k); };
  // Nodes go out in chunks of about 64 KB; only the unused tail of a node is zeroed.
  std::vector<uint8_t> out;
  for (size_t L = 0; L < levels.size(); L++) {
    const std::vector<int>& sizes = levels[L];
    size_t nsize = size_t(L == 0 ? leafsize : branchsize);
    size_t perchunk = std::max<size_t>(1, 65536 / nsize);
    out.resize(perchunk * nsize);
    int64_t entry = 0;   // level 0: position in `order`; above: separator index below
    size_t child = 0, inchunk = 0, q = 0, seen = 0;
    int64_t at = first[L];
    for (size_t j = 0; j < sizes.size(); j++) {
      uint8_t* b = out.data() + inchunk * nsize;
      int32_t owner = mtxblockoffset(t);
      if (L + 1 < levels.size()) {   // the parent: the node of the level above holding this child
        const std::vector<int>& up = levels[L + 1];
        while (seen + size_t(up[q]) + 1 <= j) seen += size_t(up[q++]) + 1;
        owner = addr(L + 1, q);
      }
      mtxput32(b, owner);
      b[4] = L == 0 ? 1 : 0;
      b[5] = uint8_t(sizes[j]);
      b[6] = 1;
      b[7] = 0;
      size_t used;
      if (L == 0) {
        for (int i = 0; i < sizes[j]; i++) {
          uint32_t rec = order[size_t(entry++)].rec;
          uint8_t* e = b + 8 + size_t(i) * size_t(k + 4);
          mtxput32(e, int32_t(rec));
          std::memcpy(e + 4, keyof(rec), size_t(k));
        }
        used = 8 + size_t(sizes[j]) * size_t(k + 4);
      } else {
        const std::vector<uint32_t>& below = seps[L - 1];
        mtxput32(b + 8, addr(L - 1, child++));
        for (int i = 0; i < sizes[j]; i++) {
          uint32_t rec = below[size_t(entry++)];
          uint8_t* e = b + 12 + size_t(i) * size_t(k + 8);
          mtxput32(e, int32_t(rec));
          std::memcpy(e + 4, keyof(rec), size_t(k));
          mtxput32(e + 4 + k, addr(L - 1, child++));
        }
        used = 12 + size_t(sizes[j]) * size_t(k + 8);
      }
      entry++;   // the separator that goes up
      std::memset(b + used, 0, nsize - used);
      if (++inchunk == perchunk || j + 1 == sizes.size()) {
        size_t n = inchunk * nsize;
        if (pfpwrite(ix->handle, out.data(), n, at) != int64_t(n)) return mtxfail(ix, MSG_INDEXWRITE);
        at += int64_t(n);
        inchunk = 0;
      }
    }
  }
  mtxcacheclear(ix);
  ix->bufaddr = ix->remembered = ix->heldroot = ix->rememberedheld = 0;
  ix->extendaddr = 0;
  d->root = addr(levels.size() - 1, 0);
  d->freebranch = d->freeleaf = 0;
  return mtxdescwrite(ix, t, 0, whole ? MTXBLOCKLEN : 12);
}

int mtxcreate(MTXINDEX* ix, KEYTABLE* table, const char* path, const char* file, int capacity,
              const std::vector<MTXTAGLINE>& tags, uint32_t reccount) {
  mtxstoreinit(ix, table, path);
  ix->keys.temporary = file == nullptr;
  std::string name = file ? std::string(file) : std::string(path) + "." + resolveset.station;
  int count = 0;
  while (count < int(tags.size()) && count < MTXMAXTAGS && !tags[size_t(count)].expr.empty() &&
         !tags[size_t(count)].name.empty())
    count++;
  int h = pfcreate(name.c_str(), PF_DENYALL);
  if (h < 0) {
    errorreport(MSG_INDEXWRITE, name.c_str());
    return ix->lasterr = MSG_INDEXWRITE;
  }
  ix->filename = name;
  ix->temporary = file == nullptr;
  if (int err = mtxfilenew(ix, h, count, capacity)) return err;
  for (int t = 1; t <= count; t++) {
    const MTXTAGLINE& g = tags[size_t(t - 1)];
    if (int err = mtxtagdefine(ix, t, g.expr.c_str(), g.name.c_str(), g.descending, g.unique)) return err;
    if (int err = mtxtagbuild(ix, t, reccount, true)) return err;
  }
  mtxtagcurrent(ix, 0);
  return mtxheaderwrite(ix);   // last: a file without it is refused when opened
}

int mtxreindex(MTXINDEX* ix, uint32_t reccount) {
  ix->lasterr = 0;
  if (!ix->exclusive) {   // other stations may be reading the file
    errorreport(MSG_EXCLNEEDED, ctypetext(ix->path));
    return ix->lasterr = MSG_EXCLNEEDED;
  }
  int was = ix->curtag;
  bool writeback = ix->cache.writeback;   // the rebuild writes the file directly
  if (int err = mtxcachewriteback(ix, false)) return err;
  mtxhelddrop(ix);
  // Every root is cleared on disk first: a rebuild cut short leaves tags that are refused,
  // never tags that point into another tag's new nodes.
  for (int t = 1; t <= ix->hdr.tagcount; t++) {
    MTXTAGDESC* d = mtxdesc(ix, t);
    d->root = d->freebranch = d->freeleaf = 0;
    if (pfpwrite(ix->handle, d, 12, mtxblockoffset(t)) != 12) return mtxfail(ix, MSG_INDEXWRITE);
  }
  if (pftruncate(ix->handle, int64_t(ix->hdr.tagcount) * MTXBLOCKLEN + MTXHDRLEN) != 0) return mtxfail(ix, MSG_INDEXWRITE);
  mtxcacheclear(ix);
  ix->bufaddr = ix->remembered = ix->heldroot = ix->rememberedheld = 0;
  for (int t = 1; t <= ix->hdr.tagcount; t++)
    if (int err = mtxtagbuild(ix, t, reccount, false)) return err;
  mtxtagcurrent(ix, was);
  return mtxcachewriteback(ix, writeback);
}

int mtxreindexsel(MTXINDEX* ix, uint32_t after, uint32_t reccount) {
  ix->lasterr = 0;
  int was = ix->curtag, err = 0;
  bool writeback = ix->cache.writeback;
  mtxbuildbegin(ix);
  for (int t = 1; t <= ix->hdr.tagcount && !err; t++) {
    mtxtagcurrent(ix, t);
    if (ix->exclusive) mtxcachewriteback(ix, true);
    for (uint32_t r = after + 1; r <= reccount && !err; r++) err = mtxkeyadd(ix, r);
    if (int e = mtxcachewriteback(ix, false); e && !err) err = e;
  }
  mtxtagcurrent(ix, was);
  if (int e = mtxbuildend(ix); e && !err) err = e;
  if (writeback) mtxcachewriteback(ix, true);
  if (ix->bytelocks) mtxwriteunlock(ix);
  return ix->lasterr = err;
}

int mtxbuildindex(MTXINDEX* ix, KEYTABLE* table, const char* path, const char* file, bool exclusive,
                  const char* taglist, int capacity, uint32_t reccount) {
  if (!exclusive) {
    errorreport(MSG_EXCLNEEDED, path);
    return ix->lasterr = MSG_EXCLNEEDED;
  }
  std::vector<MTXTAGLINE> tags;
  if (int err = mtxtaglist(taglist, path, &tags)) return ix->lasterr = err;
  if (int err = mtxcreate(ix, table, path, file, capacity, tags, reccount)) {
    mtxfree(ix);
    return ix->lasterr = err;
  }
  return mtxtagselect(ix, 1);
}

int mtxbuildtemp(MTXINDEX* ix, KEYTABLE* table, const char* path, bool exclusive, const char* expr,
                 const char* name, char descending, char unique, int capacity, uint32_t reccount) {
  if (!exclusive) {
    errorreport(MSG_EXCLNEEDED, path);
    return ix->lasterr = MSG_EXCLNEEDED;
  }
  char alias[16];
  aliasname(alias, name, true);
  std::vector<MTXTAGLINE> tags = {{alias, expr ? expr : "", descending == '1', unique == '1'}};
  if (tags[0].expr.empty()) return ix->lasterr = badline(path);
  if (int err = mtxcreate(ix, table, path, nullptr, capacity, tags, reccount)) {
    mtxfree(ix);
    return ix->lasterr = err;
  }
  return mtxtagselect(ix, 1);
}
