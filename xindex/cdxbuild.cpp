// CDX bulk building: sorting the keys a feed supplies and writing whole files, tag by tag,
// with full leaves and even interior levels.
//
// Layout of a built file: the file header at 0; the tag directory from 1024 (the pages its
// tree needs when tag headers lie as far as they can; pages it does not use go to the free
// list); then, for each tag in file order, its 1024-byte header followed by its nodes:
// leaves left to right, then each interior level, the root last.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pfile.h"
#include "xindex/cdxint.h"

namespace {

struct SORT {
  CDXTAG* t = nullptr;
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recs;
  std::vector<uint32_t> order;
};

int sinkadd(void* self, uint32_t rec, const XKEY& k) {
  SORT* s = static_cast<SORT*>(self);
  uint8_t key[CDX_MAXKEY];
  uint32_t len;
  int rc = cdxkeyform(s->t, k, key, &len);
  if (rc) return rc;
  s->keys.insert(s->keys.end(), key, key + len);
  s->recs.push_back(rec);
  return 0;
}

// Orders the entries by key and record (the first 8 key bytes compared as one number); a
// unique tag keeps the first record of each key.
void sortkeys(SORT& s, uint16_t kl, bool unique) {
  struct ENT {
    uint64_t head;
    uint32_t rec, i;
  };
  const uint8_t* keys = s.keys.data();
  size_t n = s.recs.size();
  std::vector<ENT> ents(n);
  for (uint32_t i = 0; i < n; i++) {
    uint64_t head = 0;
    for (uint32_t b = 0; b < 8; b++) head = head << 8 | (b < kl ? keys[size_t(i) * kl + b] : 0);
    ents[i] = {head, s.recs[i], i};
  }
  uint32_t rest = kl > 8 ? kl - 8u : 0;
  std::sort(ents.begin(), ents.end(), [=](const ENT& a, const ENT& b) {
    if (a.head != b.head) return a.head < b.head;
    int c = rest ? memcmp(keys + size_t(a.i) * kl + 8, keys + size_t(b.i) * kl + 8, rest) : 0;
    return c ? c < 0 : a.rec < b.rec;
  });
  s.order.resize(n);
  for (size_t i = 0; i < n; i++) s.order[i] = ents[i].i;
  if (!unique) return;
  auto last = std::unique(s.order.begin(), s.order.end(), [=](uint32_t a, uint32_t b) {
    return memcmp(keys + size_t(a) * kl, keys + size_t(b) * kl, kl) == 0;
  });
  s.order.erase(last, s.order.end());
}

// Where each leaf ends: leaves filled as far as they hold.
std::vector<size_t> leafbounds(const SORT& s, uint16_t kl, uint8_t pad) {
  std::vector<size_t> bounds{0};
  size_t n = s.order.size(), i = 0;
  while (i < n) {
    size_t start = i;
    uint32_t maxrec = 0, sum = 0, prevtrail = 0;
    const uint8_t* prev = nullptr;
    for (; i < n; i++) {
      const uint8_t* key = s.keys.data() + size_t(s.order[i]) * kl;
      uint32_t rec = s.recs[s.order[i]];
      uint32_t trail = cdxtrail(key, kl, pad);
      uint32_t dup = i == start ? 0 : cdxdup(prev, prevtrail, key, trail, kl);
      uint32_t stored = kl - dup - trail;
      uint32_t mr = std::max(maxrec, rec);
      if (i > start && (i - start + 1) * cdxentrybytes(mr, kl) + sum + stored > CDX_LEAFROOM)
        break;
      maxrec = mr;
      sum += stored;
      prev = key;
      prevtrail = trail;
    }
    bounds.push_back(i);
  }
  if (n == 0) bounds.push_back(0);   // one empty root leaf
  return bounds;
}

// Builds the tree of the sorted entries into pages that will lie from offset base on;
// answers the root's offset.
uint32_t buildtree(const SORT& s, uint16_t kl, uint8_t pad, uint32_t base,
                   std::vector<uint8_t>& pages) {
  std::vector<size_t> bounds = leafbounds(s, kl, pad);
  size_t nleaves = bounds.size() - 1;
  std::vector<uint32_t> kidoff, kidlast;   // children of the next level: offset, last entry
  CDXNODE node;
  node.keylen = kl;
  node.pad = pad;
  pages.clear();
  auto emit = [&](size_t j, size_t count, bool leaf, bool root) {
    uint32_t off = base + uint32_t(pages.size());
    node.attr = uint16_t((leaf ? CDX_LEAF : 0) | (root ? CDX_ROOT : 0));
    node.left = j > 0 ? off - CDX_PAGE : CDX_NONE;
    node.right = j + 1 < count ? off + CDX_PAGE : CDX_NONE;
    pages.resize(pages.size() + CDX_PAGE);
    cdxnodeencode(node, pad, pages.data() + pages.size() - CDX_PAGE);
    return off;
  };
  for (size_t j = 0; j < nleaves; j++) {
    node.keys.clear();
    node.recs.clear();
    for (size_t i = bounds[j]; i < bounds[j + 1]; i++) {
      const uint8_t* key = s.keys.data() + size_t(s.order[i]) * kl;
      node.keys.insert(node.keys.end(), key, key + kl);
      node.recs.push_back(s.recs[s.order[i]]);
    }
    kidoff.push_back(emit(j, nleaves, true, nleaves == 1));
    kidlast.push_back(uint32_t(bounds[j + 1]) - 1);
  }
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
        uint32_t e = s.order[kidlast[i]];
        const uint8_t* key = s.keys.data() + size_t(e) * kl;
        node.keys.insert(node.keys.end(), key, key + kl);
        node.recs.push_back(s.recs[e]);
        node.kids.push_back(kidoff[i]);
      }
      upoff.push_back(emit(j, m, false, m == 1));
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
  for (const auto& t : f->tags) {
    char name[10];
    memset(name, ' ', 10);
    memcpy(name, t->name.data(), std::min<size_t>(10, t->name.size()));
    d.keys.insert(d.keys.end(), name, name + 10);
    d.recs.push_back(farthest ? 0xFFFFFFFF : t->hdroff);
  }
  sortkeys(d, 10, false);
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
      if (feed) {
        XISINK sink{&sorts[i], sinkadd};
        if (int rc = feed(ctx, t, sink)) return rc;
      }
      sortkeys(sorts[i], t->keylen, (t->options & CDX_UNIQUE) != 0);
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
