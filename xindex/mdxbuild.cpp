// MDX bulk building: sorting the keys a feed supplies (in runs on disk past the memory budget,
// xisort.h) and writing whole files with full leaves and even interior levels.
//
// Layout of a built file: the file header and tag table (pages 0-3), the tag headers (one
// block each, from page 4, in slot order), then each tag's nodes in slot order: leaves in
// the tag's order, then each interior level, the root last. The free chain is empty.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/pfile.h"
#include "xindex/mdxint.h"
#include "xindex/xisort.h"

namespace {

constexpr size_t CHUNKBLOCKS = 64;   // blocks written at once

// A tag's sort: entries of the sort form, the record and (own) the stored key.
struct SORT {
  MDXFILE* f = nullptr;
  MDXTAG* t = nullptr;
  uint32_t slen = 0;             // bytes of a sort form
  bool own = false;              // sort forms differ from the stored keys
  std::unique_ptr<XISORT> sort;
};

// A form of the stored key whose bytes sort in the tag's order.
void sortform(const MDXTAG* t, const uint8_t* key, uint8_t* out) {
  uint32_t n = t->keylen;
  if (t->type == 'N') {
    uint8_t d[20];
    int first = -1;
    memset(out, 0, 13);
    for (int i = 0; i < 20; i++) {
      d[i] = uint8_t(i % 2 ? key[2 + i / 2] & 15 : key[2 + i / 2] >> 4);
      if (first < 0 && d[i]) first = i;
    }
    int sign = first < 0 ? 0 : (key[1] & 0x80) ? -1 : 1;
    out[0] = uint8_t(sign + 1);
    if (sign) {   // exponent and digits of the normalised value
      int exp = int(key[0]) - 0x34 - first;
      memmove(d, d + first, size_t(20 - first));
      memset(d + 20 - first, 0, size_t(first));
      out[1] = uint8_t((exp + 0x100) >> 8);
      out[2] = uint8_t(exp + 0x100);
      for (int i = 0; i < 20; i += 2) out[3 + i / 2] = uint8_t(d[i] << 4 | d[i + 1]);
      if (sign < 0)
        for (int i = 1; i < 13; i++) out[i] = uint8_t(~out[i]);
    }
    n = 13;
  } else if (t->type == 'D') {
    double v;
    memcpy(&v, key, 8);
    uint64_t b;
    memcpy(&b, &v, 8);
    b = (b >> 63) ? ~b : b | (uint64_t(1) << 63);
    for (int i = 7; i >= 0; i--, b >>= 8) out[i] = uint8_t(b);
  } else {
    memcpy(out, key, n);
  }
  if (t->descending)
    for (uint32_t i = 0; i < n; i++) out[i] = uint8_t(~out[i]);
}

int sortfailed(MDXFILE* f, const XISORT& s) {
  if (s.failed) return xierror(XIE_BADFILE, "Index build", f->name.c_str(), "cannot write the sort file");
  return xierror(XIE_MEMORY, "Index build", f->name.c_str(), "out of memory");
}

int sinkadd(void* self, uint32_t rec, const XKEY& k) {
  SORT* s = static_cast<SORT*>(self);
  uint8_t key[MDX_MAXBLOCK / 4];
  uint32_t len;
  int rc = mdxkeyform(s->t, k, key, &len);
  if (rc) return rc;
  uint8_t* e = xisortadd(*s->sort, rec);
  if (!e) return sortfailed(s->f, *s->sort);
  if (s->own) {
    sortform(s->t, key, e);
    memcpy(e + s->slen + 4, key, len);
  } else {
    memcpy(e, key, len);
  }
  return 0;
}

// Blocks from byte offset at on, written a chunk at a time.
struct BLOCKS {
  MDXFILE* f;
  uint32_t block;
  uint64_t at;
  std::vector<uint8_t> buf;
  bool failed = false;
  uint8_t* next() {   // a zeroed block at the end
    if (buf.size() >= CHUNKBLOCKS * block) flush();
    buf.resize(buf.size() + block);
    uint8_t* p = buf.data() + buf.size() - block;
    memset(p, 0, block);
    return p;
  }
  void flush() {
    if (!buf.empty() && !failed && mdxpwrite(f, buf.data(), uint32_t(buf.size()), at) != 0) failed = true;
    at += buf.size();
    buf.clear();
  }
};

// Entries the tag keeps: a unique tag keeps the lowest record of each key. -1 when the sort
// failed.
int64_t entries(SORT& s) {
  if (!s.t->unique) return int64_t(s.sort->total);
  if (xisortstart(*s.sort) != 0) return -1;
  std::vector<uint8_t> prev(s.slen);
  int64_t n = 0;
  while (const uint8_t* e = xisortnext(*s.sort))
    if (n == 0 || memcmp(prev.data(), e, s.slen) != 0) {
      memcpy(prev.data(), e, s.slen);
      n++;
    }
  return s.sort->failed ? -1 : n;
}

// Blocks of a tree of n entries: the leaves, then each interior level.
uint64_t treeblocks(size_t n, uint32_t cap, size_t* leaves) {
  size_t c = n ? (n + cap - 1) / cap : 1;
  *leaves = c;
  uint64_t total = c;
  while (c > 1) total += c = (c + cap) / (cap + 1);
  return total;
}

// Writes the tag's tree of n entries into blocks from page base on; sets root, pages and
// first leaf. 0, or -1 when a write or the sort failed.
int buildtree(SORT& s, size_t n, uint32_t base, uint32_t block, MDXFILE* f) {
  MDXTAG* t = s.t;
  uint16_t kl = t->keylen;
  uint32_t bpp = block / MDX_PAGE, cap = t->maxkeys;
  size_t nleaves;
  uint64_t nblocks = treeblocks(n, cap, &nleaves);
  if (xisortstart(*s.sort) != 0) return -1;
  BLOCKS out{f, block, uint64_t(base) * MDX_PAGE, {}};
  std::vector<uint8_t> lastkeys(nleaves * kl);   // each leaf's last key
  std::vector<uint32_t> kidpage, kidlast;        // children of the next level: page, last leaf
  uint32_t keyat = s.own ? s.slen + 4 : 0;
  const uint8_t* e = nullptr;
  std::vector<uint8_t> prev(s.slen);
  bool any = false;
  auto nextent = [&]() {   // the next entry kept
    while ((e = xisortnext(*s.sort)) != nullptr) {
      if (t->unique && any && memcmp(prev.data(), e, s.slen) == 0) continue;
      any = true;
      memcpy(prev.data(), e, s.slen);
      return e;
    }
    return e;
  };
  for (size_t j = 0; j < nleaves; j++) {
    size_t from = n * j / nleaves, to = n * (j + 1) / nleaves;
    uint8_t* p = out.next();
    mdxput32(p, uint32_t(to - from));
    if (j) mdxput32(p + 4, kidpage.back());
    for (size_t i = from; i < to; i++) {
      if (!nextent()) return -1;   // fewer entries than counted: the sort failed
      uint8_t* it = p + 8 + (i - from) * t->itemlen;
      mdxput32(it, xisortrec(*s.sort, e));
      memcpy(it + 4, e + keyat, kl);
      if (i + 1 == to) memcpy(lastkeys.data() + j * kl, e + keyat, kl);
    }
    kidpage.push_back(base + uint32_t(j) * bpp);
    kidlast.push_back(uint32_t(j));
  }
  t->header.resize(block);
  mdxput32(t->header.data() + 248, kidpage[0]);
  MDXNODE node;
  node.keylen = kl;
  node.leaf = false;
  uint32_t page = base + uint32_t(nleaves) * bpp;
  while (kidpage.size() > 1) {
    size_t c = kidpage.size(), m = (c + cap) / (cap + 1);
    std::vector<uint32_t> uppage, uplast;
    for (size_t j = 0; j < m; j++) {
      size_t from = c * j / m, to = c * (j + 1) / m;
      node.keys.clear();
      node.ptrs.clear();
      for (size_t i = from; i < to; i++) {
        if (i + 1 < to) {
          const uint8_t* key = lastkeys.data() + size_t(kidlast[i]) * kl;
          node.keys.insert(node.keys.end(), key, key + kl);
        }
        node.ptrs.push_back(kidpage[i]);
      }
      node.n = uint32_t(to - from - 1);
      mdxnodeencode(node, t, block, out.next());
      uppage.push_back(page);
      page += bpp;
      uplast.push_back(kidlast[to - 1]);
    }
    kidpage.swap(uppage);
    kidlast.swap(uplast);
  }
  out.flush();
  t->root = kidpage[0];
  t->pages = uint32_t(nblocks * bpp);
  return out.failed || s.sort->failed ? -1 : 0;
}

int writeall(MDXFILE* f, std::vector<SORT>& sorts) {
  uint32_t bpp = f->block / MDX_PAGE;
  uint64_t next = MDX_FIRSTPAGE;
  for (auto& t : f->tags) next = std::max<uint64_t>(next, uint64_t(t->hdrpage) + bpp);
  for (size_t i = 0; i < f->tags.size(); i++) {
    MDXTAG* t = f->tags[i].get();
    SORT& s = sorts[i];
    if (next > 0xFFFFFFFFu / 2) return mdxdamaged(f, "index file full");
    int64_t n = entries(s);
    if (n < 0) return sortfailed(f, *s.sort);
    size_t leaves;
    uint64_t bytes = treeblocks(size_t(n), t->maxkeys, &leaves) * f->block;
    if (next * MDX_PAGE + bytes > 0x7FFFF000u) return mdxdamaged(f, "index file full");
    mdxtagheader(t);   // a new tag gets its header image first
    if (buildtree(s, size_t(n), uint32_t(next), f->block, f) != 0)
      return s.sort->failed ? sortfailed(f, *s.sort) : mdxdamaged(f, "cannot write");
    s.sort.reset();   // its run file goes
    t->version++;
    uint32_t first = mdxget32(t->header.data() + 248);
    mdxtagheader(t);
    mdxput32(t->header.data() + 248, first);
    if (mdxpwrite(f, t->header.data(), f->block, uint64_t(t->hdrpage) * MDX_PAGE) != 0)
      return mdxdamaged(f, "cannot write");
    next += bytes / MDX_PAGE;
  }
  f->freepage = 0;
  f->freecount = 0;
  f->size = next * MDX_PAGE;
  mdxfileheader(f, uint32_t(next));
  if (mdxpwrite(f, f->header.data(), 4 * MDX_PAGE, 0) != 0 ||
      pftruncate(f->h, int64_t(f->size)) != 0)
    return mdxdamaged(f, "cannot write");
  return 0;
}

}  // namespace

int mdxrebuild(XINDEX* x, XIFEED feed, void* ctx) {
  MDXFILE* f = mdxfile(x);
  if (f->readonly) return mdxdamaged(f, "read-only");
  try {
    std::vector<SORT> sorts(f->tags.size());
    for (size_t i = 0; i < f->tags.size(); i++) {
      MDXTAG* t = f->tags[i].get();
      SORT& s = sorts[i];
      s.f = f;
      s.t = t;
      s.slen = t->type == 'N' ? 13 : t->keylen;
      s.own = t->type != 'C' || t->descending;
      s.sort = std::make_unique<XISORT>(s.slen, s.own ? t->keylen : 0);
      if (feed) {
        XISINK sink{&s, sinkadd};
        if (int rc = feed(ctx, t, sink)) return rc;
      }
      if (xisortdone(*s.sort) != 0) return sortfailed(f, *s.sort);
    }
    int rc = writeall(f, sorts);
    for (auto& t : f->tags) mdxcachedrop(t.get());
    MDXNAV::cursorreset(f);
    return rc;
  } catch (const std::bad_alloc&) {
    return xierror(XIE_MEMORY, "Index build", f->name.c_str(), "out of memory");
  }
}
