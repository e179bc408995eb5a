// Pieces every index engine shares: names, opening files, checking tags, the index lock.
#include "xindex/xifile.h"

#include <algorithm>
#include <cstring>

#include "langcore/big5text.h"
#include "platform/pfile.h"
#include "platform/plock.h"

namespace {
// Read at every open and create, so a changed exclusive setting affects only files opened
// afterwards.
int share() { return xiset.exclusive ? PF_DENYALL : PF_DENYNONE; }
}  // namespace

int xiopenfailed(const std::string& name, const char* what) {
  if (xiset.quietopen) return xierror(XIE_QUIET, nullptr, nullptr, nullptr);
  return xierror(XIE_OPEN, what, name.c_str(), "");
}

std::string xiwithext(const char* name, int flags, const char* ext) {
  std::string s = name ? name : "";
  size_t slash = s.find_last_of("/\\:");
  // The search starts after the last separator, so a dot in a directory name is no extension:
  // DATA.1/CUST still gets ext added.
  size_t dot = s.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot == std::string::npos) s += (flags & XIO_LOG) ? ".LDX" : ext;
  return s;
}

std::string xitagkey(const char* name) {
  std::string n = name ? name : "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  // One character more than the ten xicheckdefs compares, so an overlong name is not cut down to
  // match a ten-character tag.
  return big5upper(n.substr(0, 11));
}

int xifileopen(const std::string& fname, int flags, bool* readonly) {
  bool ro = xiset.readonly || (flags & XIO_READONLY);
  int h = pfopen(fname.c_str(), (ro ? PF_RDONLY : PF_RDWR) | PF_BINARY, share());
  // Any failed read-write open is tried once more read-only; *readonly is set only when one of the
  // two succeeds.
  if (h < 0 && !ro) {
    h = pfopen(fname.c_str(), PF_RDONLY | PF_BINARY, share());
    ro = h >= 0;
  }
  if (h < 0) {
    xiopenfailed(fname, "Index file not opened");
    return -1;
  }
  *readonly = ro;
  return h;
}

int xifilecreate(const std::string& fname) {
  int h = pfcreateplain(fname.c_str(), share());
  if (h < 0) xiopenfailed(fname, "Index file not created");
  return h < 0 ? -1 : h;
}

int xicheckdefs(const XTAGDEF* defs, int n, uint16_t maxkey, size_t poolroom, size_t forroom) {
  for (int i = 0; i < n; i++) {
    const XTAGDEF& d = defs[i];
    std::string name = big5upper(std::string(d.name ? d.name : "").substr(0, 10));
    // With poolroom, both texts and two NULs must fit, even without a FOR text: 254 + 256 + 2 just
    // fits 512. A poolroom or forroom of 0 turns that limit off.
    size_t elen = d.expr ? strlen(d.expr) : 0, flen = d.forexpr ? strlen(d.forexpr) : 0;
    const char* bad = nullptr;
    if (name.empty() || name.find(' ') != std::string::npos) bad = "tag name";
    else if (elen == 0 || elen >= 255 || (poolroom && elen + flen + 2 > poolroom))
      bad = "expression too long";
    else if (forroom && flen + 1 > forroom) bad = "FOR condition too long";
    else if (d.type == 'C' && (d.keylen == 0 || d.keylen > maxkey)) bad = "key length";
    else if (d.type != 'C' && d.type != 'N' && d.type != 'D') bad = "key type";
    // Names are compared after the same cut and upper-casing, so CUSTOMERID1 and customerid2 clash
    // as CUSTOMERID.
    for (int j = 0; j < i && !bad; j++)
      if (big5upper(std::string(defs[j].name ? defs[j].name : "").substr(0, 10)) == name)
        bad = "tag name twice";
    if (bad) return xierror(XIE_BADFILE, "Index create", name.c_str(), bad);
  }
  return 0;
}

int xilockbyte(XINDEX* x, int h, int* locks, uint32_t byte, int waitms) {
  if (*locks > 0) {
    ++*locks;
    return 0;
  }
  // On failure the count stays 0, so the caller must not call xiunlockbyte for this attempt.
  if (pflockwait(h, byte, 1, waitms) != 0) return 1;
  *locks = 1;
  if (!x->tableheld) ++x->holdgen;
  return 0;
}

int xiunlockbyte(int h, int* locks, uint32_t byte) {
  if (*locks == 0) return 0;
  // Only the release matching the first lock frees the byte; nested ones just count down.
  if (--*locks == 0) pfunlock(h, byte, 1);
  return 0;
}

namespace {

// Room for one more page held, its bytes not set.
uint8_t* heldroom(XIHELD& held) {
  // Slabs are separate allocations, so the pointers in held.pages stay valid while the vector
  // grows. With used at 130 the page is slab 2, byte 1024.
  const size_t slab = held.used / XIHELDSLAB;
  if (slab == held.slabs.size()) held.slabs.push_back(std::make_unique_for_overwrite<uint8_t[]>(XIHELDSLAB * XIHELDPAGE));
  return held.slabs[slab].get() + held.used++ % XIHELDSLAB * XIHELDPAGE;
}

}  // namespace

int xiheldread(int h, const XIHELD& held, void* buf, uint32_t n, uint64_t off) {
  auto* out = static_cast<uint8_t*>(buf);
  uint64_t at = off, stop = off + n;
  while (at < stop) {
    // Each round stays within one page: 100 bytes from offset 1000 take 24 from page 512, then 76
    // from page 1024.
    uint64_t page = at / XIHELDPAGE * XIHELDPAGE;
    uint64_t upto = std::min(stop, page + XIHELDPAGE);
    auto it = held.pages.find(page);
    if (it != held.pages.end()) {
      memcpy(out + (at - off), it->second + (at - page), size_t(upto - at));
    } else {   // the file's bytes up to the next page held
      while (upto < stop && !held.pages.count(upto)) upto = std::min(stop, upto + XIHELDPAGE);
      size_t len = size_t(upto - at);
      // Bytes that are neither held nor in the file make the read short, which fails the whole
      // call.
      if (pfpread(h, out + (at - off), len, int64_t(at)) != int64_t(len)) return -1;
    }
    at = upto;
  }
  return 0;
}

int xiheldwrite(int h, XIHELD& held, const void* buf, uint32_t n, uint64_t off) {
  const auto* in = static_cast<const uint8_t*>(buf);
  uint64_t at = off, stop = off + n;
  while (at < stop) {
    uint64_t page = at / XIHELDPAGE * XIHELDPAGE;
    uint64_t upto = std::min(stop, page + XIHELDPAGE);
    auto it = held.pages.find(page);
    if (it == held.pages.end()) {
      uint8_t* p = heldroom(held);
      // A page written in full needs no read, as the copy below replaces every byte.
      if (at != page || upto != page + XIHELDPAGE) {   // the file's bytes first (zeros past its end)
        int64_t got = pfpread(h, p, XIHELDPAGE, int64_t(page));
        if (got < 0) {
          // Gives the slot back, so used keeps matching the number of pages in the map.
          held.used--;
          return -1;
        }
        memset(p + got, 0, XIHELDPAGE - size_t(got));
      }
      it = held.pages.emplace(page, p).first;
    }
    memcpy(it->second + (at - page), in + (at - off), size_t(upto - at));
    at = upto;
  }
  // Kept to the byte, not rounded up to a page, so that xiheldflush can cut the last page short.
  held.end = std::max(held.end, stop);
  return held.pages.size() > XIHELDMAX ? xiheldflush(h, held) : 0;
}

int xiheldflush(int h, XIHELD& held) {
  if (held.pages.empty()) return 0;
  std::vector<uint64_t> order;
  order.reserve(held.pages.size());
  for (auto& [page, bytes] : held.pages) order.push_back(page);
  // The map has no order; sorting gives the offset order and puts adjacent pages side by side for
  // the runs below.
  std::sort(order.begin(), order.end());
  const uint64_t end = uint64_t(std::max<int64_t>(xiheldsize(h, held), 0));
  auto run = std::make_unique_for_overwrite<uint8_t[]>(order.size() * XIHELDPAGE);
  for (size_t i = 0; i < order.size();) {   // each run of adjacent pages in one write
    size_t j = i;
    while (j < order.size() && order[j] == order[i] + (j - i) * XIHELDPAGE) j++;
    for (size_t k = i; k < j; k++) memcpy(run.get() + (k - i) * XIHELDPAGE, held.pages.find(order[k])->second, XIHELDPAGE);
    // The last run stops at the file's end, so page padding never lengthens the file: pages 512
    // and 1024 with end 1300 write 788 bytes, not 1024.
    size_t len = size_t(std::min<uint64_t>((j - i) * XIHELDPAGE, end > order[i] ? end - order[i] : 0));
    // Returning before the clear keeps every page held, so a later flush starts again from the
    // first.
    if (pfpwrite(h, run.get(), len, int64_t(order[i])) != int64_t(len)) return -1;
    i = j;
  }
  held.pages.clear();
  held.used = 0;
  // The map is already empty here, so no pointer leads into the slabs freed.
  if (held.slabs.size() > XIHELDKEPT) held.slabs.resize(XIHELDKEPT);
  held.end = 0;
  return 0;
}

// Does not write held pages; they must be flushed first, as xiflushheld does.
int xifilesync(int h) { return pfcommit(h) == 0 ? 0 : -1; }

int64_t xiheldsize(int h, const XIHELD& held) {
  int64_t size = pfsize(h);
  // Held pages may reach past the file's present end, so the larger of the two counts; a negative
  // size is passed on as the error.
  return size < 0 ? size : std::max(size, int64_t(held.end));
}
