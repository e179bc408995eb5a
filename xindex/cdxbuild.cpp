// CDX bulk building: sorting the keys a feed supplies and writing whole files, tag by tag,
// with full leaves and even interior levels.
//
// Layout of a built file: the file header at 0; the tag directory from 1024 (the pages its
// tree needs when tag headers lie as far as they can; pages it does not use go to the free
// list); then, for each tag in file order, its 1024-byte header followed by its nodes:
// leaves left to right, then each interior level, the root last.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/pfile.h"
#include "xindex/cdxint.h"

namespace {

constexpr uint32_t SORT_BLOCKBITS = 12;   // fed entries a block holds: 2^12

struct SORT {
  CDXTAG* t = nullptr;
  uint16_t kl = 0;
  size_t n = 0;                                      // entries fed
  std::vector<std::unique_ptr<uint8_t[]>> blocks;    // fed entries: the key, then the record
  size_t sorted = 0;                                 // after sortkeys: entries kept
  std::unique_ptr<uint8_t[]> keys;    // after sortkeys: key length bytes each, in sorted order
  std::unique_ptr<uint32_t[]> recs;   // after sortkeys: the entries' records, in the same order

  uint8_t* fed(size_t i) const {
    return blocks[i >> SORT_BLOCKBITS].get() + (i & ((1u << SORT_BLOCKBITS) - 1)) * (kl + 4u);
  }
  uint8_t* room() {   // the next entry's place; counted by the caller
    if (n >> SORT_BLOCKBITS == blocks.size())
      blocks.emplace_back(new uint8_t[(size_t(kl) + 4) << SORT_BLOCKBITS]);
    return fed(n);
  }
};

void sortadd(SORT& s, const uint8_t* key, uint32_t rec) {
  uint8_t* e = s.room();
  memcpy(e, key, s.kl);
  memcpy(e + s.kl, &rec, 4);
  s.n++;
}

int sinkadd(void* self, uint32_t rec, const XKEY& k) {
  SORT* s = static_cast<SORT*>(self);
  uint8_t* e = s->room();
  uint32_t len;
  if (int rc = cdxkeyform(s->t, k, e, &len)) return rc;
  memcpy(e + s->kl, &rec, 4);
  s->n++;
  return 0;
}

// Up to 8 key bytes from 'from' on as one big-endian number, zeros past the key.
uint64_t keyword(const uint8_t* key, uint32_t from, uint32_t kl) {
  uint64_t w = 0;
  if (from + 8 <= kl) {
    memcpy(&w, key + from, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
  }
  for (uint32_t b = from; b < from + 8; b++) w = w << 8 | (b < kl ? key[b] : 0);
  return w;
}

// Sort entries: the 8 (WIDE: 16) key bytes after the prefix all keys share, as numbers, the
// record and (WIDE) the entry's place in the feed. NARROW keys are whole in their number.
struct NARROW {
  uint32_t hi, lo, rec;
  uint64_t h0() const { return uint64_t(hi) << 32 | lo; }
  void seth0(uint64_t v) { hi = uint32_t(v >> 32); lo = uint32_t(v); }
};
struct WIDE {
  uint64_t w0, h1;
  uint32_t rec, i;
  uint64_t h0() const { return w0; }
  void seth0(uint64_t v) { w0 = v; }
};

// Byte d of an entry's sort order, least significant first: the record's 4 bytes, then the
// key numbers' bytes.
template <class ENT>
uint8_t digit(const ENT& e, int d) {
  if (d < 4) return uint8_t(e.rec >> (8 * d));
  d -= 4;
  if constexpr (std::is_same_v<ENT, WIDE>) {
    if (d < 8) return uint8_t(e.h1 >> (8 * d));
    d -= 8;
  }
  return uint8_t(e.h0() >> (8 * d));
}

// Least significant digit first, one stable pass per byte that differs between entries; the
// record's bytes only when the feed did not give the records in order.
template <class ENT>
void radixsort(ENT* a, size_t n, bool byrec) {
  constexpr int nd = std::is_same_v<ENT, WIDE> ? 20 : 12;
  std::vector<std::array<size_t, 256>> count(nd);
  for (size_t i = 0; i < n; i++)
    for (int d = 0; d < nd; d++) count[size_t(d)][digit(a[i], d)]++;
  std::unique_ptr<ENT[]> tmp(new ENT[n]);
  ENT *src = a, *dst = tmp.get();
  for (int d = byrec ? 0 : 4; d < nd; d++) {
    std::array<size_t, 256>& c = count[size_t(d)];
    if (c[digit(src[0], d)] == n) continue;   // every entry has this byte
    size_t at = 0;
    for (size_t& v : c) at += std::exchange(v, at);
    for (size_t i = 0; i < n; i++) dst[c[digit(src[i], d)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

template <class ENT>
void sortents(SORT& s, uint32_t skip, bool unique) {
  constexpr bool wide = std::is_same_v<ENT, WIDE>;
  uint16_t kl = s.kl;
  size_t n = s.n;
  std::unique_ptr<ENT[]> ents(new ENT[n]);   // filled below, not zeroed first
  bool inorder = true;                       // records fed in ascending order
  for (size_t i = 0; i < n; i++) {
    const uint8_t* key = s.fed(i);
    ENT& e = ents[i];
    e.seth0(keyword(key, skip, kl));
    memcpy(&e.rec, key + kl, 4);
    if constexpr (wide) {
      e.h1 = keyword(key, skip + 8, kl);
      e.i = uint32_t(i);
    }
    inorder &= i == 0 || ents[i - 1].rec <= e.rec;
  }
  uint32_t from = skip + (wide ? 16 : 8);   // bytes the numbers leave to compare
  uint32_t rest = kl > from ? kl - from : 0;
  auto keyless = [&s, from, rest](const ENT& a, const ENT& b) {   // -1, 0, 1 on the keys
    if (a.h0() != b.h0()) return a.h0() < b.h0() ? -1 : 1;
    if constexpr (wide) {
      if (a.h1 != b.h1) return a.h1 < b.h1 ? -1 : 1;
      return rest ? memcmp(s.fed(a.i) + from, s.fed(b.i) + from, rest) : 0;
    }
    return 0;
  };
  if (rest)
    std::sort(ents.get(), ents.get() + n, [=](const ENT& a, const ENT& b) {
      int c = keyless(a, b);
      return c ? c < 0 : a.rec < b.rec;
    });
  else if (n > 1)
    radixsort(ents.get(), n, !inorder);
  if (unique)   // the first record of each key stays
    n = size_t(std::unique(ents.get(), ents.get() + n,
                           [=](const ENT& a, const ENT& b) { return keyless(a, b) == 0; }) -
               ents.get());
  // The keys in sorted order: rebuilt from the shared prefix and the numbers where they hold
  // the whole key, else copied.
  s.sorted = n;
  s.keys.reset(new uint8_t[n * kl]);
  s.recs.reset(new uint32_t[n]);
  uint8_t* out = s.keys.get();
  for (size_t i = 0; i < n; i++, out += kl) {
    const ENT& e = ents[i];
    s.recs[i] = e.rec;
    if constexpr (wide)
      if (rest) {
        if (i + 16 < n) __builtin_prefetch(s.fed(ents[i + 16].i));
        memcpy(out, s.fed(e.i), kl);
        continue;
      }
    memcpy(out, s.fed(0), skip);
    for (uint32_t b = skip; b < kl; b++) {
      uint32_t at = b - skip;
      uint64_t w = e.h0();
      if constexpr (wide)
        if (at >= 8) w = e.h1;
      out[b] = uint8_t(w >> (56 - 8 * (at % 8)));
    }
  }
}

// Orders the fed entries by key and record into keys and recs; a unique tag keeps the first
// record of each key.
void sortkeys(SORT& s, bool unique) {
  uint16_t kl = s.kl;
  uint32_t skip = s.n ? kl : 0;   // the prefix every key shares
  for (size_t i = 1; i < s.n && skip; i++) {
    const uint8_t *key = s.fed(i), *first = s.fed(0);
    uint32_t d = 0;
    while (d < skip && key[d] == first[d]) d++;
    skip = d;
  }
  if (kl - skip <= 8) sortents<NARROW>(s, skip, unique);
  else sortents<WIDE>(s, skip, unique);
  s.blocks.clear();
}

// Builds the tree of the sorted entries into pages that will lie from offset base on;
// answers the root's offset. Leaves are filled as far as they hold, encoded as the sorted
// entries pass: each key's trailing and duplicate counts are taken once.
uint32_t buildtree(const SORT& s, uint16_t kl, uint8_t pad, uint32_t base,
                   std::vector<uint8_t>& pages) {
  size_t n = s.sorted;
  std::vector<uint32_t> kidoff, kidlast;   // children of the next level: offset, last entry
  pages.clear();
  auto page = [&]() {   // a new page at the end; answers its offset
    pages.resize(pages.size() + CDX_PAGE);
    return base + uint32_t(pages.size() - CDX_PAGE);
  };
  CDXLEAFENT e[CDX_LEAFROOM];
  uint32_t count = 0, maxrec = 0, sum = 0;
  auto leafout = [&](size_t last, bool more) {   // the pending entries, ending at last
    uint32_t off = page();
    bool first = kidoff.empty();
    uint8_t* p = pages.data() + (off - base);
    cdxnodehead(p, uint16_t(CDX_LEAF | (first && !more ? CDX_ROOT : 0)), count,
                first ? CDX_NONE : off - CDX_PAGE, more ? off + CDX_PAGE : CDX_NONE);
    cdxleafpack(e, count, kl, maxrec, p);
    kidoff.push_back(off);
    kidlast.push_back(uint32_t(last));
  };
  const uint8_t* prev = nullptr;
  uint32_t prevtrail = 0;
  for (size_t i = 0; i < n; i++) {
    const uint8_t* key = s.keys.get() + i * kl;
    uint32_t rec = s.recs[i];
    uint32_t trail = cdxtrail(key, kl, pad);
    uint32_t dup = count ? cdxdup(prev, prevtrail, key, trail, kl) : 0;
    uint32_t mr = std::max(maxrec, rec);
    if (count && (count + 1) * cdxentrybytes(mr, kl) + sum + kl - dup - trail > CDX_LEAFROOM) {
      leafout(i - 1, true);
      count = sum = 0;
      dup = 0;
      mr = rec;
    }
    e[count++] = {key, rec, uint16_t(dup), uint16_t(trail)};
    maxrec = mr;
    sum += kl - dup - trail;
    prev = key;
    prevtrail = trail;
  }
  if (count || n == 0) leafout(n ? n - 1 : 0, false);   // no keys: one empty root leaf
  CDXNODE node;
  node.keylen = kl;
  node.pad = pad;
  uint32_t cap = cdxnodecap(kl);
  while (kidoff.size() > 1) {
    size_t c = kidoff.size(), m = (c + cap - 1) / cap;
    std::vector<uint32_t> upoff, uplast;
    for (size_t j = 0; j < m; j++) {
      size_t from = c * j / m, to = c * (j + 1) / m;
      node.keys.clear();
      node.recs.clear();
      node.kids.clear();
      for (size_t i = from; i < to; i++) {
        const uint8_t* key = s.keys.get() + size_t(kidlast[i]) * kl;
        node.keys.insert(node.keys.end(), key, key + kl);
        node.recs.push_back(s.recs[kidlast[i]]);
        node.kids.push_back(kidoff[i]);
      }
      uint32_t off = page();
      node.attr = m == 1 ? CDX_ROOT : 0;
      node.left = j > 0 ? off - CDX_PAGE : CDX_NONE;
      node.right = j + 1 < m ? off + CDX_PAGE : CDX_NONE;
      cdxnodeencode(node, pad, pages.data() + (off - base));
      upoff.push_back(off);
      uplast.push_back(kidlast[to - 1]);
    }
    kidoff.swap(upoff);
    kidlast.swap(uplast);
  }
  return kidoff[0];
}

// The directory's entries: tag names, blank-padded, with their header offsets.
SORT directory(const CDXFILE* f, bool farthest) {
  SORT d;
  d.kl = 10;
  for (const auto& t : f->tags) {
    char name[10];
    memset(name, ' ', 10);
    memcpy(name, t->name.data(), std::min<size_t>(10, t->name.size()));
    sortadd(d, reinterpret_cast<const uint8_t*>(name), farthest ? 0xFFFFFFFF : t->hdroff);
  }
  sortkeys(d, false);
  return d;
}

int writeall(CDXFILE* f, const std::vector<SORT>& sorts) {
  std::vector<uint8_t> pages;
  buildtree(directory(f, true), 10, ' ', CDX_HEADER, pages);
  uint64_t dirpages = pages.size() / CDX_PAGE;
  uint64_t off = CDX_HEADER + dirpages * CDX_PAGE;
  uint8_t hdr[CDX_HEADER];
  for (size_t i = 0; i < f->tags.size(); i++) {
    CDXTAG* t = f->tags[i].get();
    if (off + CDX_HEADER > 0xFFFFFE00u) return cdxdamaged(f, "index file full");
    t->hdroff = uint32_t(off);
    t->root = buildtree(sorts[i], t->keylen, t->pad, t->hdroff + CDX_HEADER, pages);
    if (off + CDX_HEADER + pages.size() > 0xFFFFFE00u) return cdxdamaged(f, "index file full");
    cdxtagheader(t, hdr);
    t->header.assign(hdr, hdr + CDX_HEADER);
    if (cdxpwrite(f, hdr, CDX_HEADER, off) != 0 ||
        cdxpwrite(f, pages.data(), uint32_t(pages.size()), off + CDX_HEADER) != 0)
      return cdxdamaged(f, "cannot write");
    off += CDX_HEADER + pages.size();
  }
  uint32_t dirroot = buildtree(directory(f, false), 10, ' ', CDX_HEADER, pages);
  uint64_t used = pages.size() / CDX_PAGE;
  pages.resize(dirpages * CDX_PAGE, 0);
  f->freehead = used < dirpages ? uint32_t(CDX_HEADER + used * CDX_PAGE) : 0;
  for (uint64_t p = used; p < dirpages; p++)   // reserved pages the directory left over
    cdxput32(pages.data() + p * CDX_PAGE,
             p + 1 < dirpages ? uint32_t(CDX_HEADER + (p + 1) * CDX_PAGE) : 0);
  f->counter++;
  f->dir.root = dirroot;
  cdxfileheader(f, dirroot, hdr);
  f->header.assign(hdr, hdr + CDX_HEADER);
  if (cdxpwrite(f, pages.data(), uint32_t(pages.size()), CDX_HEADER) != 0 ||
      cdxpwrite(f, hdr, CDX_HEADER, 0) != 0 || pftruncate(f->h, int64_t(off)) != 0)
    return cdxdamaged(f, "cannot write");
  f->size = off;
  return 0;
}

}  // namespace

int cdxrebuild(XINDEX* x, XIFEED feed, void* ctx) {
  CDXFILE* f = cdxfile(x);
  if (f->readonly || !f->compound) return cdxdamaged(f, "read-only");
  try {
    std::vector<SORT> sorts(f->tags.size());
    for (size_t i = 0; i < f->tags.size(); i++) {
      CDXTAG* t = f->tags[i].get();
      sorts[i].t = t;
      sorts[i].kl = t->keylen;
      if (feed) {
        XISINK sink{&sorts[i], sinkadd};
        if (int rc = feed(ctx, t, sink)) return rc;
      }
      sortkeys(sorts[i], (t->options & CDX_UNIQUE) != 0);
    }
    f->dir.file = f;
    f->dir.index = f;
    f->dir.keylen = 10;
    f->dir.pad = ' ';
    int rc = writeall(f, sorts);
    cdxcachedrop(f);
    cdxcursorreset(f);
    return rc;
  } catch (const std::bad_alloc&) {
    return xierror(XIE_MEMORY, "Index build", f->name.c_str(), "out of memory");
  }
}
