// MDX bulk building: sorting the keys a feed supplies and writing whole files with full
// leaves and even interior levels.
//
// Layout of a built file: the file header and tag table (pages 0-3), the tag headers (one
// block each, from page 4, in slot order), then each tag's nodes in slot order: leaves in
// the tag's order, then each interior level, the root last. The free chain is empty.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/pfile.h"
#include "xindex/mdxint.h"

namespace {

// Eight bytes read as a number most significant first (and back).
inline uint64_t be64(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

struct ENT {
  uint64_t head, next;   // the first 16 bytes of the sort form, as numbers
  uint32_t rec, i;       // record, entry
};

struct SORT {
  MDXTAG* t = nullptr;
  uint32_t slen = 0;             // bytes of a sort form
  bool own = false;              // sort forms differ from the stored keys
  bool direct = false;           // keys of 16 bytes at most kept in the entries only
  std::vector<uint8_t> keys;     // stored forms
  std::vector<uint8_t> sorts;    // sort forms: compared as bytes in the tag's order
  std::vector<uint32_t> recs;
  std::vector<ENT> ents;         // sorted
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

int sinkadd(void* self, uint32_t rec, const XKEY& k) {
  SORT* s = static_cast<SORT*>(self);
  uint8_t key[MDX_MAXBLOCK / 4];
  uint32_t len;
  int rc = mdxkeyform(s->t, k, key, &len);
  if (rc) return rc;
  if (s->direct) {
    uint8_t b[16] = {};
    memcpy(b, key, len);
    uint64_t head, next;
    memcpy(&head, b, 8);
    memcpy(&next, b + 8, 8);
    s->ents.push_back({be64(head), be64(next), rec, uint32_t(s->ents.size())});
    return 0;
  }
  s->keys.insert(s->keys.end(), key, key + len);
  if (s->own) {
    size_t at = s->sorts.size();
    s->sorts.resize(at + s->slen);
    sortform(s->t, key, s->sorts.data() + at);
  }
  s->recs.push_back(rec);
  return 0;
}

// Orders the entries in the tag's order (equal keys by ascending record); a unique tag keeps
// the lowest record of each key.
void sortkeys(SORT& s) {
  const uint8_t* sk = s.own ? s.sorts.data() : s.keys.data();
  uint32_t sl = s.slen;
  std::vector<ENT>& ents = s.ents;
  size_t n = s.direct ? ents.size() : s.recs.size();
  if (!s.direct) ents.resize(n);
  for (uint32_t i = 0; i < n && !s.direct; i++) {
    const uint8_t* k = sk + size_t(i) * sl;
    uint64_t head = 0, next = 0;
    for (uint32_t b = 0; b < 8; b++) head = head << 8 | (b < sl ? k[b] : 0);
    for (uint32_t b = 8; b < 16; b++) next = next << 8 | (b < sl ? k[b] : 0);
    ents[i] = {head, next, s.recs[i], i};
  }
  uint32_t rest = sl > 16 ? sl - 16u : 0;
  std::sort(ents.begin(), ents.end(), [=](const ENT& a, const ENT& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    int c = rest ? memcmp(sk + size_t(a.i) * sl + 16, sk + size_t(b.i) * sl + 16, rest) : 0;
    return c ? c < 0 : a.rec < b.rec;
  });
  if (!s.t->unique) return;
  auto same = [&](const ENT& a, const ENT& b) {
    return a.head == b.head && a.next == b.next &&
           (rest == 0 || memcmp(sk + size_t(a.i) * sl + 16, sk + size_t(b.i) * sl + 16, rest) == 0);
  };
  size_t out = 0;
  for (size_t i = 0; i < n;) {   // each run of equal keys: its lowest record
    size_t j = i + 1;
    while (j < n && same(ents[i], ents[j])) j++;
    ents[out++] = ents[i];
    i = j;
  }
  ents.resize(out);
}

// Writes the tag's tree into blocks that will lie from page base on; sets root, pages and
// first leaf.
void buildtree(const SORT& s, MDXTAG* t, uint32_t base, uint32_t block,
               std::vector<uint8_t>& out) {
  uint16_t kl = t->keylen;
  uint32_t bpp = block / MDX_PAGE, cap = t->maxkeys;
  size_t n = s.ents.size();
  bool direct = s.direct;   // keys straight from the sorted entries
  uint8_t buf[16];
  auto keyof = [&](size_t i) -> const uint8_t* {
    if (!direct) return s.keys.data() + size_t(s.ents[i].i) * kl;
    uint64_t head = be64(s.ents[i].head), next = be64(s.ents[i].next);
    memcpy(buf, &head, 8);
    memcpy(buf + 8, &next, 8);
    return buf;
  };
  size_t nleaves = n ? (n + cap - 1) / cap : 1;
  out.clear();
  MDXNODE node;
  node.keylen = kl;
  std::vector<uint32_t> kidpage, kidlast;   // children of the next level: page, last entry
  auto emit = [&]() {
    uint32_t page = base + uint32_t(out.size() / block) * bpp;
    out.resize(out.size() + block);
    mdxnodeencode(node, t, block, out.data() + out.size() - block);
    return page;
  };
  out.reserve((nleaves + nleaves / (cap / 2) + 2) * block);
  out.resize(nleaves * block);   // leaves written in place
  for (size_t j = 0; j < nleaves; j++) {
    size_t from = n * j / nleaves, to = n * (j + 1) / nleaves;
    uint8_t* p = out.data() + j * block;   // zero from the resize
    mdxput32(p, uint32_t(to - from));
    if (j) mdxput32(p + 4, kidpage.back());
    for (size_t i = from; i < to; i++) {
      uint8_t* e = p + 8 + (i - from) * t->itemlen;
      mdxput32(e, s.ents[i].rec);
      memcpy(e + 4, keyof(i), kl);
    }
    kidpage.push_back(base + uint32_t(j) * bpp);
    kidlast.push_back(uint32_t(to ? to - 1 : 0));
  }
  t->header.resize(block);
  mdxput32(t->header.data() + 248, kidpage[0]);
  node.leaf = false;
  while (kidpage.size() > 1) {
    size_t c = kidpage.size(), m = (c + cap) / (cap + 1);
    std::vector<uint32_t> uppage, uplast;
    for (size_t j = 0; j < m; j++) {
      size_t from = c * j / m, to = c * (j + 1) / m;
      node.keys.clear();
      node.ptrs.clear();
      for (size_t i = from; i < to; i++) {
        if (i + 1 < to) {
          const uint8_t* key = keyof(kidlast[i]);
          node.keys.insert(node.keys.end(), key, key + kl);
        }
        node.ptrs.push_back(kidpage[i]);
      }
      node.n = uint32_t(to - from - 1);
      uppage.push_back(emit());
      uplast.push_back(kidlast[to - 1]);
    }
    kidpage.swap(uppage);
    kidlast.swap(uplast);
  }
  t->root = kidpage[0];
  t->pages = uint32_t(out.size() / MDX_PAGE);
}

int writeall(MDXFILE* f, std::vector<SORT>& sorts) {
  uint32_t bpp = f->block / MDX_PAGE;
  uint64_t next = MDX_FIRSTPAGE;
  for (auto& t : f->tags) next = std::max<uint64_t>(next, uint64_t(t->hdrpage) + bpp);
  std::vector<uint8_t> blocks;
  for (size_t i = 0; i < f->tags.size(); i++) {
    MDXTAG* t = f->tags[i].get();
    if (next > 0xFFFFFFFFu / 2) return mdxdamaged(f, "index file full");
    mdxtagheader(t);   // a new tag gets its header image first
    buildtree(sorts[i], t, uint32_t(next), f->block, blocks);
    if ((next * MDX_PAGE + blocks.size()) > 0x7FFFF000u) return mdxdamaged(f, "index file full");
    t->version++;
    uint32_t first = mdxget32(t->header.data() + 248);
    mdxtagheader(t);
    mdxput32(t->header.data() + 248, first);
    if (mdxpwrite(f, blocks.data(), uint32_t(blocks.size()), next * MDX_PAGE) != 0 ||
        mdxpwrite(f, t->header.data(), f->block, uint64_t(t->hdrpage) * MDX_PAGE) != 0)
      return mdxdamaged(f, "cannot write");
    next += blocks.size() / MDX_PAGE;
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
      sorts[i].t = t;
      sorts[i].slen = t->type == 'N' ? 13 : t->keylen;
      sorts[i].own = t->type != 'C' || t->descending;
      sorts[i].direct = !sorts[i].own && t->keylen <= 16;
      if (feed) {
        XISINK sink{&sorts[i], sinkadd};
        if (int rc = feed(ctx, t, sink)) return rc;
      }
      sortkeys(sorts[i]);
    }
    int rc = writeall(f, sorts);
    for (auto& t : f->tags) mdxcachedrop(t.get());
    mdxcursorreset(f);
    return rc;
  } catch (const std::bad_alloc&) {
    return xierror(XIE_MEMORY, "Index build", f->name.c_str(), "out of memory");
  }
}
