// CDX node store: decoding and encoding nodes, the node cache, page allocation, the free
// list, and writing a change with the change counter.
//
// Every node is one 512-byte page and starts with:
//   0  2  attribute: bit 1 leaf, bit 0 root (0 interior, 1 root, 2 leaf, 3 root leaf); other
//         programs set more bits (4), which readers ignore
//   2  2  number of keys
//   4  4  offset of the left neighbour on the same level, FFFFFFFF when none
//   8  4  offset of the right neighbour, FFFFFFFF when none
//
// Interior node: from offset 12, one entry per key of key length + 8 bytes: the full key
// (padded), then the record number and the child's offset, both BIG-endian. An entry's key
// and record are the highest ones of its child's subtree. At most 500 / (key length + 8)
// entries.
//
// Leaf node, keys compressed:
//   12 2  free bytes between the entry array and the key data
//   14 4  record-number mask
//   18 1  duplicate-count mask
//   19 1  trailing-count mask
//   20 1  record-number bits R
//   21 1  duplicate-count bits D
//   22 1  trailing-count bits T
//   23 1  bytes per entry B
//   24    the entries (B bytes each, little-endian): record number in the low R bits, then
//         the duplicate count (D bits), then the trailing count (T bits); the key data fills
//         the page from its end backwards, the first key's bytes ending at offset 511.
// A key is the previous key's first "duplicate" bytes, its stored bytes, and "trailing" pad
// bytes (blank for text keys, 0 for the others). The first key of a node has no duplicate
// bytes. D and T are the bits that hold the key length; we write for B the fewest bytes
// whose R bits hold the node's highest record number, and never let a key share bytes that
// are the previous key's padding (so that readers that pad with 0 rebuild text keys right).
// Readers must take R, D, T, B and the masks from each node, as writers differ.
//
// Free pages: the file header's free pointer names the first; a free page holds the next
// one's offset in its first 4 bytes (0: the last) and zeros. New pages come from the free
// list or the end of the file.
//
// A change (an insert, a remove) gathers its nodes and writes them at its end, then the
// tag's root if it moved, then the free pointer and the change counter, moved by one.
#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>
#include <new>

#include "platform/pfile.h"
#include "xindex/cdxint.h"
#include "xindex/xifile.h"

namespace {

constexpr int CDX_REREADS = 8;   // headers changing under a reload

size_t nodebytes(const CDXNODE& n) {
  return sizeof(CDXNODE) + n.keys.capacity() + 4 * (n.recs.capacity() + n.kids.capacity()) +
         2 * (n.dups.capacity() + n.trails.capacity());
}

int damagedat(CDXFILE* f, const char* what, uint32_t off) {
  char text[64];
  size_t n = strlen(what);
  memcpy(text, what, n);
  memcpy(text + n, " at ", 4);
  auto r = std::to_chars(text + n + 4, text + sizeof text - 1, off);
  *r.ptr = 0;
  return cdxdamaged(f, text);
}

bool decodeleaf(const uint8_t* p, CDXNODE& n, uint32_t count, uint8_t pad) {
  uint32_t recmask = cdxget32(p + 14);
  uint32_t dupmask = p[18], trailmask = p[19];
  uint32_t rbits = p[20], dbits = p[21], tbits = p[22], b = p[23];
  uint16_t kl = n.keylen;
  if (count == 0) return true;
  if (b < 1 || b > 8 || rbits + dbits + tbits > 8 * b || rbits + dbits >= 64 ||
      count * b > CDX_LEAFROOM)
    return false;
  n.keys.resize(size_t(count) * kl);
  n.recs.resize(count);
  uint32_t q = CDX_PAGE, front = 24 + count * b;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t x = 0;
    for (uint32_t k = 0; k < b; k++) x |= uint64_t(p[24 + i * b + k]) << (8 * k);
    uint32_t dup = uint32_t(x >> rbits) & dupmask;
    uint32_t trail = uint32_t(x >> (rbits + dbits)) & trailmask;
    if (dup + trail > kl || (i == 0 && dup > 0)) return false;
    uint32_t stored = kl - dup - trail;
    if (q < front + stored) return false;
    q -= stored;
    uint8_t* key = n.key(i);
    if (dup) memcpy(key, n.key(i - 1), dup);
    memcpy(key + dup, p + q, stored);
    memset(key + dup + stored, pad, trail);
    n.recs[i] = uint32_t(x) & recmask;
  }
  return true;
}

bool decodeinterior(const uint8_t* p, CDXNODE& n, uint32_t count) {
  uint16_t kl = n.keylen;
  if (count * (kl + 8u) > CDX_NODEROOM) return false;
  n.keys.resize(size_t(count) * kl);
  n.recs.resize(count);
  n.kids.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = p + 12 + i * (kl + 8u);
    memcpy(n.key(i), e, kl);
    n.recs[i] = cdxgetbe32(e + kl);
    n.kids[i] = cdxgetbe32(e + kl + 4);
  }
  return true;
}

void encodeinterior(const CDXNODE& n, uint8_t* p) {
  uint16_t kl = n.keylen;
  for (uint32_t i = 0; i < n.count(); i++) {
    uint8_t* e = p + 12 + i * (kl + 8u);
    memcpy(e, n.key(i), kl);
    cdxputbe32(e + kl, n.recs[i]);
    cdxputbe32(e + kl + 4, n.kids[i]);
  }
}

// A held node a running change reaches: its state kept for an abandon. False without memory.
bool save(CDXFILE* f, CDXNODE* n) {
  try {
    std::unique_ptr<CDXNODE> c;
    if (f->undospare.empty()) {
      c = std::make_unique<CDXNODE>();
    } else {
      c = std::move(f->undospare.back());
      f->undospare.pop_back();
    }
    *c = *n;
    f->undo.push_back(std::move(c));
    n->saved = true;
    return true;
  } catch (const std::bad_alloc&) {
    xierror(XIE_MEMORY, "Index node", f->name.c_str(), "out of memory");
    return false;
  }
}

// The running change ends: the states kept go back to the spares.
void undodrop(CDXFILE* f) {
  for (auto& c : f->undo) {
    auto it = f->cache.find(c->off);
    if (it != f->cache.end()) it->second->saved = false;
    if (f->undospare.size() < 64) f->undospare.push_back(std::move(c));
  }
  f->undo.clear();
  f->changing = false;
}

}  // namespace

uint8_t cdxbits(uint32_t v) { return uint8_t(std::bit_width(v)); }

uint32_t cdxtrail(const uint8_t* key, uint16_t kl, uint8_t pad) {
  uint32_t t = 0;
  while (t < kl && key[kl - 1 - t] == pad) t++;
  return t;
}

uint32_t cdxdup(const uint8_t* prev, uint32_t prevtrail, const uint8_t* key, uint32_t trail,
                uint16_t kl) {
  uint32_t limit = kl - std::max(trail, prevtrail);
  uint32_t d = 0;
  while (d < limit && prev[d] == key[d]) d++;
  return d;
}

uint32_t cdxentrybytes(uint32_t maxrec, uint16_t kl) {
  uint32_t rb = std::max<uint32_t>(cdxbits(maxrec), 1);
  return (rb + 2u * cdxbits(kl) + 7) / 8;
}

uint32_t cdxnodecap(uint16_t keylen) { return CDX_NODEROOM / (keylen + 8u); }

bool cdxnodedecode(const uint8_t* page, CDXNODE& n, uint16_t keylen, uint8_t pad) {
  n.attr = cdxget16(page);
  n.left = cdxget32(page + 4);
  n.right = cdxget32(page + 8);
  n.keylen = keylen;
  n.pad = pad;
  n.sized = false;
  n.keys.clear();
  n.recs.clear();
  n.kids.clear();
  uint32_t count = cdxget16(page + 2);
  return n.leaf() ? decodeleaf(page, n, count, pad) : decodeinterior(page, n, count);
}

void cdxleafcount(CDXNODE& n, uint32_t i) {
  uint16_t kl = n.keylen;
  n.trails[i] = uint16_t(cdxtrail(n.key(i), kl, n.pad));
  n.dups[i] = i == 0 ? 0 : uint16_t(cdxdup(n.key(i - 1), n.trails[i - 1], n.key(i), n.trails[i], kl));
}

void cdxleafsum(CDXNODE& n) {
  n.keybytes = 0;
  for (uint32_t i = 0; i < n.count(); i++) n.keybytes += cdxleafstored(n, i);
  n.maxrec = n.count() ? *std::max_element(n.recs.begin(), n.recs.end()) : 0;
}

uint32_t cdxleafbytes(CDXNODE& n) {
  if (!n.sized) {
    n.dups.resize(n.count());
    n.trails.resize(n.count());
    for (uint32_t i = 0; i < n.count(); i++) cdxleafcount(n, i);
    cdxleafsum(n);
    n.sized = true;
  }
  assert(n.dups.size() == n.count() && n.trails.size() == n.count());
  return n.count() ? n.count() * cdxentrybytes(n.maxrec, n.keylen) + n.keybytes : 0;
}

void cdxleafpack(const CDXLEAFENT* e, uint32_t count, uint16_t kl, uint32_t maxrec,
                 uint8_t* p) {
  uint32_t bits = cdxbits(kl), dt = 2 * bits;
  uint32_t b = cdxentrybytes(maxrec, kl), rbits = 8 * b - dt;
  cdxput32(p + 14, rbits >= 32 ? 0xFFFFFFFF : (uint32_t(1) << rbits) - 1);
  p[18] = p[19] = uint8_t((1u << bits) - 1);
  p[20] = uint8_t(rbits);
  p[21] = p[22] = uint8_t(bits);
  p[23] = uint8_t(b);
  uint32_t q = CDX_PAGE;
  uint8_t* ent = p + 24;
  for (uint32_t i = 0; i < count; i++, ent += b) {
    uint32_t stored = kl - e[i].dup - e[i].trail;
    uint64_t x = e[i].rec | uint64_t(e[i].dup) << rbits | uint64_t(e[i].trail) << (rbits + bits);
    for (uint32_t k = 0; k < b; k++) ent[k] = uint8_t(x >> (8 * k));
    q -= stored;
    memcpy(p + q, e[i].key + e[i].dup, stored);
  }
  cdxput16(p + 12, uint16_t(q - (24 + count * b)));
}

void cdxleafencode(const CDXNODE& n, uint8_t pad, uint8_t* p) {
  uint16_t kl = n.keylen;
  uint32_t count = n.count();
  assert(count <= CDX_LEAFROOM);   // a leaf's entries take a byte each at least
  CDXLEAFENT e[CDX_LEAFROOM];
  uint32_t maxrec = 0;
  if (n.sized && n.pad == pad) {   // the counts the leaf keeps
    for (uint32_t i = 0; i < count; i++) e[i] = {n.key(i), n.recs[i], n.dups[i], n.trails[i]};
    cdxleafpack(e, count, kl, n.maxrec, p);
    return;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t trail = cdxtrail(n.key(i), kl, pad);
    uint32_t dup = i == 0 ? 0 : cdxdup(n.key(i - 1), e[i - 1].trail, n.key(i), trail, kl);
    e[i] = {n.key(i), n.recs[i], uint16_t(dup), uint16_t(trail)};
    maxrec = std::max(maxrec, n.recs[i]);
  }
  cdxleafpack(e, count, kl, maxrec, p);
}

void cdxnodehead(uint8_t* page, uint16_t attr, uint32_t count, uint32_t left, uint32_t right) {
  memset(page, 0, CDX_PAGE);
  cdxput16(page, attr);
  cdxput16(page + 2, uint16_t(count));
  cdxput32(page + 4, left);
  cdxput32(page + 8, right);
}

void cdxnodeencode(const CDXNODE& n, uint8_t pad, uint8_t* page) {
  cdxnodehead(page, n.attr, n.count(), n.left, n.right);
  if (n.leaf()) cdxleafencode(n, pad, page);
  else encodeinterior(n, page);
}

CDXNODE* cdxnodeget(CDXTAG* t, uint32_t off) {
  CDXFILE* f = t->file;
  auto it = f->cache.find(off);
  if (it != f->cache.end()) {
    CDXNODE* n = it->second.get();
    n->used = ++f->tick;
    if (f->changing && n->held && !n->saved && !save(f, n)) return nullptr;
    if (n->keylen == t->keylen && n->pad == t->pad) return n;
    damagedat(f, "node shared by two tags", off);
    return nullptr;
  }
  if (off % CDX_PAGE || off < CDX_HEADER || uint64_t(off) + CDX_PAGE > f->size) {
    damagedat(f, "node outside the file", off);
    return nullptr;
  }
  uint8_t page[CDX_PAGE];
  try {
    CDXNODE* n = xicacheload(f->cache, f->spare, off, [&](CDXNODE& m) {
      m.off = off;
      m.dirty = m.freed = m.born = m.held = m.saved = false;
      m.height = -1;
      return cdxpread(f, page, CDX_PAGE, off) == 0 && cdxnodedecode(page, m, t->keylen, t->pad);
    });
    if (!n) {
      damagedat(f, "bad node", off);
      return nullptr;
    }
    f->cachebytes += nodebytes(*n);
    n->used = ++f->tick;
    return n;
  } catch (const std::bad_alloc&) {
    xierror(XIE_MEMORY, "Index node", f->name.c_str(), "out of memory");
    return nullptr;
  }
}

void cdxnodechanged(CDXFILE* f, CDXNODE* n) {
  if (n->dirty) return;
  n->dirty = true;
  f->changed.push_back(n);
}

CDXNODE* cdxnodenew(CDXTAG* t, uint16_t attr) {
  CDXFILE* f = t->file;
  uint32_t off = 0;
  if (f->freehead) {   // the free list, trusted only as far as it looks sound
    uint32_t cand = f->freehead;
    uint8_t link[4];
    bool known = f->exclusive && cand == f->freedpage;   // no need to read back what it wrote
    f->freehead = f->freedpage = 0;
    if (cand % CDX_PAGE == 0 && cand >= CDX_HEADER && uint64_t(cand) + CDX_PAGE <= f->size &&
        !f->cache.count(cand) && (known || cdxpread(f, link, 4, cand) == 0)) {
      uint32_t next = known ? f->freednext : cdxget32(link);
      if (next % CDX_PAGE == 0 && next >= CDX_HEADER && uint64_t(next) + CDX_PAGE <= f->size &&
          next != cand)
        f->freehead = next;
      off = cand;
      f->popped = true;
    }
  }
  if (!off) {
    uint64_t end = (f->size + CDX_PAGE - 1) / CDX_PAGE * CDX_PAGE;
    if (end + CDX_PAGE > 0xFFFFFE00u) {
      cdxdamaged(f, "index file full");
      return nullptr;
    }
    off = uint32_t(end);
    f->size = end + CDX_PAGE;
  }
  auto n = std::make_unique<CDXNODE>();
  n->off = off;
  n->attr = attr;
  n->keylen = t->keylen;
  n->pad = t->pad;
  n->born = true;
  n->used = ++f->tick;
  CDXNODE* p = n.get();
  f->cachebytes += nodebytes(*n);
  f->cache[off] = std::move(n);
  cdxnodechanged(f, p);
  return p;
}

void cdxnoderelease(CDXFILE* f, CDXNODE* n) {
  auto it = f->cache.find(n->off);
  if (it == f->cache.end() || it->second.get() != n) return;
  n->freed = true;
  f->cachebytes -= std::min(f->cachebytes, nodebytes(*n));
  f->released.push_back(std::move(it->second));
  f->cache.erase(it);
}

namespace {

// Where a changed node goes in the write order: new nodes first (nothing points at them yet);
// then, for an insert, the old nodes from the root down, so that a node gives up entries only
// after the nodes above it point at their new place; for a remove, from the leaves up, so that
// entries reach their new node before the nodes above stop pointing at the old one. Nodes
// whose level the change does not know (neighbour links only) come last.
int writerank(const CDXFILE* f, const CDXNODE* n) {
  if (n->born) return INT32_MIN;
  if (n->height < 0) return INT32_MAX;
  return f->growing ? -n->height : n->height;
}

}  // namespace

// Writes the running change so that a crash after any write leaves every key acknowledged
// before the change reachable from the root (an entry may be reachable twice until the change
// completes): the header's free-list head first when pages were taken from the list, then the
// nodes in writerank order with the tag roots after the new nodes (insert) or after the old
// ones (remove), then the freed pages, then the header.
int cdxcommit(CDXFILE* f) {
  uint8_t page[CDX_PAGE];
  bool failed = false;
  if (f->popped) {   // a page taken from the list is never still named by the header
    uint8_t b[4];
    cdxput32(b, f->freehead);
    failed |= cdxpwrite(f, b, 4, 4) != 0;
  }
  std::vector<CDXNODE*> order;
  for (CDXNODE* n : f->changed) {
    n->dirty = false;
    if (!n->freed) order.push_back(n);
  }
  std::stable_sort(order.begin(), order.end(), [f](const CDXNODE* a, const CDXNODE* b) {
    return writerank(f, a) < writerank(f, b);
  });
  bool rootswritten = false;
  auto writeroots = [&] {
    for (CDXTAG* t : f->rootmoved) failed |= cdxwriteroot(f, t) != 0;
    rootswritten = true;
  };
  for (CDXNODE* n : order) {
    if (!failed && !rootswritten && (f->growing ? !n->born : n->height < 0)) writeroots();
    if (failed) break;   // a crash here: later writes would break the order
    if (n->leaf()) cdxleafbytes(*n);   // its counts kept for the next change
    if (f->writeback) {   // encoded when its page is written
      if (!n->held) f->heldnodes.push_back(n->off);
      n->held = true;
      continue;
    }
    cdxnodeencode(*n, n->pad, page);
    failed |= cdxpwrite(f, page, CDX_PAGE, n->off) != 0;
  }
  if (!failed && !rootswritten) writeroots();
  for (CDXNODE* n : order) n->born = false, n->height = -1;
  for (auto& n : f->released) {
    if (failed) break;
    memset(page, 0, CDX_PAGE);
    cdxput32(page, f->freehead);
    failed |= cdxpwrite(f, page, CDX_PAGE, n->off) != 0;
    f->freedpage = n->off;
    f->freednext = f->freehead;
    f->freehead = n->off;
  }
  f->counter++;
  uint8_t b[8];
  cdxput32(b, f->freehead);
  cdxputbe32(b + 4, f->counter);
  if (!failed) failed |= cdxpwrite(f, b, 8, 4) != 0;
  if (f->header.size() == CDX_HEADER) memcpy(f->header.data() + 4, b, 8);
  f->changed.clear();
  f->released.clear();
  f->rootmoved.clear();
  f->popped = false;
  f->version++;
  undodrop(f);
  if (!failed && f->heldnodes.size() > XIHELDMAX) failed = cdxspill(f) != 0;
  if (!failed) return 0;
  cdxreload(f);   // what the file holds, not the half-written change
  return cdxdamaged(f, "cannot write");
}

void cdxabandon(CDXFILE* f) {
  for (CDXNODE* n : f->changed) n->dirty = false, n->born = false, n->height = -1;
  f->popped = false;
  f->changed.clear();
  f->released.clear();
  f->rootmoved.clear();
  for (auto& c : f->undo) {   // held nodes the change reached, as they were before it
    const uint32_t off = c->off;
    c->dirty = c->born = c->freed = c->saved = false;
    c->height = -1;
    f->cache[off] = std::move(c);
  }
  f->undo.clear();
  f->changing = false;
  cdxreload(f);   // written first, the held nodes
}

void cdxunchanged(CDXFILE* f) { undodrop(f); }

int cdxspill(CDXFILE* f) {
  uint8_t page[CDX_PAGE];
  bool failed = false;
  for (uint32_t off : f->heldnodes) {
    auto it = f->cache.find(off);
    if (it == f->cache.end() || !it->second->held) continue;   // freed since
    CDXNODE* n = it->second.get();
    n->held = false;
    cdxnodeencode(*n, n->pad, page);
    failed |= cdxpwrite(f, page, CDX_PAGE, off) != 0;
  }
  f->heldnodes.clear();
  return failed ? -1 : 0;
}

void cdxcachedrop(CDXFILE* f) {
  if (!f->heldnodes.empty()) cdxspill(f);
  f->freedpage = 0;
  xicachekeep(f->cache, f->spare);
  f->cachebytes = 0;
  f->version++;
}

// The headers before the size: a change writes its nodes before the headers, so the size read
// after them holds them; a counter that moved meanwhile (another change) reads them again.
int cdxreload(CDXFILE* f) {
  cdxcachedrop(f);
  uint8_t b[16], again[12];
  for (int tries = 0;; tries++) {
    if (cdxpread(f, b, 16, 0) != 0) return cdxdamaged(f, "header truncated");
    for (auto& t : f->tags) {
      uint8_t h[16];
      if (t->hdroff != 0 && cdxpread(f, h, 16, t->hdroff) != 0)
        return cdxdamaged(f, "tag header outside the file");
      t->root = cdxget32(h);
      t->options = h[14];
      if (t->header.size() == CDX_HEADER) memcpy(t->header.data(), h, 16);
    }
    int64_t size = xiheldsize(f->h, f->held);
    if (size >= 0) f->size = uint64_t(size);
    if (f->exclusive || tries == CDX_REREADS) break;
    if (cdxpread(f, again, 12, 0) != 0) return cdxdamaged(f, "header truncated");
    if (memcmp(b, again, 12) == 0) break;
  }
  f->freehead = cdxget32(b + 4) == CDX_NONE ? 0 : cdxget32(b + 4);
  f->counter = cdxgetbe32(b + 8);
  if (f->header.size() == CDX_HEADER) memcpy(f->header.data(), b, 12);
  if (f->compound) f->dir.root = cdxget32(b);
  for (auto& t : f->tags)
    if (t->root % CDX_PAGE || t->root < CDX_HEADER || uint64_t(t->root) + CDX_PAGE > f->size)
      return cdxdamaged(f, "root outside the file");
  return 0;
}

int cdxcheckfile(CDXFILE* f) {
  if (f->cachebytes > f->cachelimit) {
    if (!f->heldnodes.empty() && cdxspill(f) != 0) return cdxdamaged(f, "cannot write");
    xicachetrim(f->cache, f->cachebytes, f->cachelimit, nodebytes, &f->spare);
    f->version++;
  }
  bool held = f->locks > 0 || f->tableheld;
  if (f->exclusive || (held && f->checkedgen == f->holdgen)) return 0;
  uint8_t b[12];
  if (cdxpread(f, b, 12, 0) != 0) return cdxdamaged(f, "header truncated");
  if (held) f->checkedgen = f->holdgen;
  return cdxgetbe32(b + 8) == f->counter ? 0 : cdxreload(f);
}

int cdxbeginchange(CDXFILE* f) {
  if (f->readonly || !f->compound) return cdxdamaged(f, "read-only");
  int rc = cdxcheckfile(f);
  if (rc) return rc;
  f->changing = f->writeback;
  // While this station holds the file no other one grows it: asked once a hold.
  bool held = f->locks > 0 || f->tableheld;
  if (f->exclusive || (held && f->sizegen == f->holdgen)) return 0;
  int64_t size = pfsize(f->h);
  if (size > 0 && uint64_t(size) > f->size) f->size = uint64_t(size);
  if (held) f->sizegen = f->holdgen;
  return 0;
}
