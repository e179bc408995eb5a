// MDX node store: decoding and encoding nodes, the per-tag node cache, block allocation,
// the free chain, and writing a change with the tag's change counter.
//
// Every node is one block (1024 bytes in every real file):
//   0  4  number of keys n
//   4  4  leaves: page of the previous leaf in the tag's physical order, 0 for the first
//         (real files: true in dBASE-written tags, wrong in some BDE-written ones);
//         interior nodes: the page of the rightmost child (as every real file has it).
//         Readers do not rely on it
//   8     n items of the tag's item length: a 4-byte pointer, then the key, then padding
//         (zero) to the item length
//   8 + n x item  4  leaves: 0; interior nodes: the page of the rightmost child
// Leaf items point at records (1-based). Interior items point at children: item i's key is
// the last key of child i's subtree; the pointer after item n is the last child, which has
// no key. Readers tell the kinds apart by that pointer (non-zero: interior), as the outside
// reader does; so a full node holds (block - 12) / item entries, leaving it room. Keys lie in
// the tag's direction: ascending, or descending for a descending tag; equal keys by ascending
// record number in both (as real descending tags have them). A new tree is one empty leaf
// that is its root.
//
// Free blocks (no real file shows one; published only as the header's first free page and
// count): a freed block holds the page of the next free block in its first 4 bytes (0 for
// the last) and zeros; the file header's first free page names the first. New blocks come
// from the free chain, a block being taken only when it looks free (zeros after its link,
// no tag's root, no node this handle holds), or from the end of the file.
//
// A change (an insert, a remove) gathers its nodes and writes them at its end, then the tag
// header (root, pages used, change counter, first leaf), then the freed blocks, then the file
// header's size, free chain and date.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "platform/pfile.h"
#include "xindex/mdxint.h"
#include "xindex/xifile.h"

namespace {

constexpr uint64_t MDX_MAXSIZE = 0x7FFFF000;         // keeps clear of the lock byte
constexpr int MDX_REREADS = 8;                       // a header changing under the reload

size_t nodebytes(const MDXNODE& n) {
  return sizeof(MDXNODE) + n.keys.capacity() + 4 * n.ptrs.capacity();
}

int damagedat(MDXFILE* f, const char* what, uint32_t page) {
  char text[64];
  size_t n = strlen(what);
  memcpy(text, what, n);
  memcpy(text + n, " at page ", 9);
  auto r = std::to_chars(text + n + 9, text + sizeof text - 1, page);
  *r.ptr = 0;
  return mdxdamaged(f, text);
}

bool istagheader(const MDXFILE* f, uint32_t page) {
  for (auto& t : f->tags)
    if (page >= t->hdrpage && page < t->hdrpage + f->block / MDX_PAGE) return true;
  return false;
}

// The first leaf of the tag's tree, from the root down the first children.
uint32_t firstleaf(MDXTAG* t) {
  uint32_t page = t->root;
  for (int depth = 0; depth < MDX_MAXDEPTH; depth++) {
    MDXNODE* n = mdxnodeget(t, page);
    if (!n || n->leaf) return page;
    page = n->ptrs[0];
  }
  return page;
}

// Rereads the tag header's changing fields; the cache is dropped. The header before the size:
// a change writes its nodes before the header, so the size read after it holds them; a header
// that moved meanwhile (another change) is read again.
int reload(MDXTAG* t) {
  MDXFILE* f = t->file;
  mdxcachedrop(t);
  uint8_t b[24], again[24];
  for (int tries = 0;; tries++) {
    if (mdxpread(f, b, 24, uint64_t(t->hdrpage) * MDX_PAGE) != 0)
      return mdxdamaged(f, "tag header truncated");
    int64_t size = xiheldsize(f->h, f->held);
    if (size >= 0) f->size = uint64_t(size);
    if (f->exclusive || tries == MDX_REREADS) break;
    if (mdxpread(f, again, 24, uint64_t(t->hdrpage) * MDX_PAGE) != 0)
      return mdxdamaged(f, "tag header truncated");
    if (memcmp(b, again, 24) == 0) break;
  }
  t->root = mdxget32(b);
  t->pages = mdxget32(b + 4);
  t->format = b[8];
  t->version = mdxget16(b + 20);
  t->unique = (t->format & MDX_UNIQUEBIT) || b[23] != 0;
  if (t->header.size() >= 24) memcpy(t->header.data(), b, 24);
  if (!mdxpageok(f, t->root)) return mdxdamaged(f, "root outside the file");
  return 0;
}

// The file header's size, free chain and date (16 bytes at 32) as read from the file.
void headerread(MDXFILE* f, const uint8_t* b) {
  f->freepage = mdxget32(b + 4);
  f->freecount = mdxget32(b + 8);
  if (f->header.size() == 4 * MDX_PAGE) memcpy(f->header.data() + 32, b, 16);
}

}  // namespace

bool mdxnodedecode(const uint8_t* p, uint32_t block, MDXNODE& n, const MDXTAG* t) {
  uint32_t count = mdxget32(p);
  uint32_t item = t->itemlen;
  if (count > t->maxkeys || 8 + count * item + 4 > block) return false;
  uint32_t last = mdxget32(p + 8 + count * item);
  n.leaf = last == 0;
  n.n = count;
  n.keylen = t->keylen;
  n.link = mdxget32(p + 4);
  n.keys.resize(size_t(count) * t->keylen);
  n.ptrs.resize(n.leaf ? count : count + 1);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = p + 8 + i * item;
    n.ptrs[i] = mdxget32(e);
    memcpy(n.key(i), e + 4, t->keylen);
  }
  if (!n.leaf) n.ptrs[count] = last;
  return true;
}

void mdxnodeencode(const MDXNODE& n, const MDXTAG* t, uint32_t block, uint8_t* p) {
  memset(p, 0, block);
  uint32_t item = t->itemlen;
  mdxput32(p, n.n);
  mdxput32(p + 4, n.leaf ? n.link : n.ptrs[n.n]);
  for (uint32_t i = 0; i < n.n; i++) {
    uint8_t* e = p + 8 + i * item;
    mdxput32(e, n.ptrs[i]);
    memcpy(e + 4, n.key(i), t->keylen);
  }
  if (!n.leaf) mdxput32(p + 8 + n.n * item, n.ptrs[n.n]);
}

MDXNODE* mdxnodeget(MDXTAG* t, uint32_t page) {
  auto it = t->cache.find(page);
  if (it != t->cache.end()) {
    it->second->used = ++t->tick;
    return it->second.get();
  }
  MDXFILE* f = t->file;
  if (!mdxpageok(f, page) || istagheader(f, page)) {
    damagedat(f, "node outside the file", page);
    return nullptr;
  }
  try {
    uint8_t blk[MDX_MAXBLOCK];
    const char* bad = nullptr;
    MDXNODE* n = xicacheload(t->cache, t->spare, page, [&](MDXNODE& m) {
      m.page = page;
      m.dirty = m.freed = m.fresh = false;
      if (mdxpread(f, blk, f->block, uint64_t(page) * MDX_PAGE) != 0 || !mdxnodedecode(blk, f->block, m, t)) {
        bad = "bad node";
        return false;
      }
      for (uint32_t i = 0; !m.leaf && i <= m.n; i++)
        if (!mdxpageok(f, m.ptrs[i]) || m.ptrs[i] == page) {
          bad = "child outside the file";
          return false;
        }
      return true;
    });
    if (!n) {
      damagedat(f, bad, page);
      return nullptr;
    }
    t->cachebytes += nodebytes(*n);
    n->used = ++t->tick;
    return n;
  } catch (const std::bad_alloc&) {
    xierror(XIE_MEMORY, "Index node", f->name.c_str(), "out of memory");
    return nullptr;
  }
}

void mdxnodechanged(MDXFILE* f, MDXNODE* n) {
  if (n->dirty) return;
  n->dirty = true;
  f->changed.push_back(n);
}

MDXNODE* mdxnodenew(MDXTAG* t, bool leaf) {
  MDXFILE* f = t->file;
  uint32_t page = 0, bpp = f->block / MDX_PAGE;
  if (f->freepage) {   // the free chain, trusted only as far as it looks sound
    uint32_t cand = f->freepage;
    bool known = istagheader(f, cand);
    for (auto& o : f->tags) known |= o->cache.count(cand) != 0 || o->root == cand;
    f->freepage = 0;
    std::vector<uint8_t> blk(f->block);
    if (!known && mdxpageok(f, cand) &&
        mdxpread(f, blk.data(), f->block, uint64_t(cand) * MDX_PAGE) == 0 &&
        std::all_of(blk.begin() + 4, blk.end(), [](uint8_t c) { return c == 0; })) {
      uint32_t next = mdxget32(blk.data());
      if (next != cand && mdxpageok(f, next) && !istagheader(f, next)) f->freepage = next;
      page = cand;
    }
    f->freecount = !f->freepage ? 0 : f->freecount > 1 ? f->freecount - 1 : 1;
  }
  if (!page) {
    uint64_t end = (f->size + MDX_PAGE - 1) / MDX_PAGE;
    if ((end + bpp) * MDX_PAGE > MDX_MAXSIZE) {
      mdxdamaged(f, "index file full");
      return nullptr;
    }
    page = uint32_t(end);
    f->size = (end + bpp) * MDX_PAGE;
  }
  auto n = std::make_unique<MDXNODE>();
  n->page = page;
  n->leaf = leaf;
  n->keylen = t->keylen;
  n->fresh = true;
  n->used = ++t->tick;
  if (!leaf) n->ptrs.push_back(0);
  MDXNODE* p = n.get();
  t->cachebytes += nodebytes(*n);
  t->cache[page] = std::move(n);
  t->pages += bpp;
  mdxnodechanged(f, p);
  return p;
}

void mdxnoderelease(MDXTAG* t, MDXNODE* n) {
  auto it = t->cache.find(n->page);
  if (it == t->cache.end() || it->second.get() != n) return;
  n->freed = true;
  t->cachebytes -= std::min(t->cachebytes, nodebytes(*n));
  t->file->released.push_back(std::move(it->second));
  t->cache.erase(it);
}

// Fresh blocks go first, then the tag header (a new root, a new first leaf), then the blocks
// already in the tree in the list's order: a change cut off part-way leaves every new block
// pointed at before a block it took entries from shrinks.
int mdxcommit(MDXTAG* t) {
  MDXFILE* f = t->file;
  uint32_t bpp = f->block / MDX_PAGE;
  std::vector<uint8_t> blk(f->block);
  bool failed = false;
  auto write = [&](MDXNODE* n) {
    n->dirty = n->fresh = false;
    if (n->freed) return;
    mdxnodeencode(*n, t, f->block, blk.data());
    failed |= mdxpwrite(f, blk.data(), f->block, uint64_t(n->page) * MDX_PAGE) != 0;
  };
  for (MDXNODE* n : f->changed)
    if (n->fresh) write(n);
  t->pages -= std::min<uint32_t>(t->pages, uint32_t(f->released.size()) * bpp);
  t->version++;
  mdxtagheader(t);
  mdxput32(t->header.data() + 248, firstleaf(t));
  failed |= mdxpwrite(f, t->header.data(), 256, uint64_t(t->hdrpage) * MDX_PAGE) != 0;
  for (MDXNODE* n : f->changed)
    if (n->dirty) write(n);
  for (auto& n : f->released) {
    std::fill(blk.begin(), blk.end(), 0);
    mdxput32(blk.data(), f->freepage);
    failed |= mdxpwrite(f, blk.data(), f->block, uint64_t(n->page) * MDX_PAGE) != 0;
    f->freepage = n->page;
    f->freecount++;
  }
  // The file's size, free chain and date, written when they differ from what the file holds
  // (f->header follows it under the change's lock).
  const bool known = f->header.size() == 4 * MDX_PAGE;
  uint8_t was[16] = {};
  if (known) memcpy(was, f->header.data() + 32, 16);
  mdxfileheader(f, uint32_t(f->size / MDX_PAGE));
  const bool same = known && memcmp(was, f->header.data() + 32, 16) == 0;
  if (!same && mdxpwrite(f, f->header.data() + 32, 16, 32) != 0) {
    memset(f->header.data() + 32, 0, 16);   // not known now: written again by the next change
    failed = true;
  }
  f->changed.clear();
  f->released.clear();
  t->cver++;
  return failed ? mdxdamaged(f, "cannot write") : 0;
}

void mdxabandon(MDXTAG* t) {
  MDXFILE* f = t->file;
  for (MDXNODE* n : f->changed) n->dirty = n->fresh = false;
  f->changed.clear();
  f->released.clear();
  uint8_t b[16];
  if (mdxpread(f, b, 16, 32) == 0) headerread(f, b);
  reload(t);
}

void mdxcachedrop(MDXTAG* t) {
  xicachekeep(t->cache, t->spare);
  t->cachebytes = 0;
  t->cver++;
}

int mdxchecktag(MDXTAG* t) {
  if (t->cachebytes > t->cachelimit) {
    xicachetrim(t->cache, t->cachebytes, t->cachelimit, nodebytes, &t->spare);
    t->cver++;
  }
  MDXFILE* f = t->file;
  bool held = f->locks > 0 || f->tableheld;
  if (f->exclusive || (held && t->checkedgen == f->holdgen)) return 0;
  uint8_t b[24];
  if (mdxpread(f, b, 24, uint64_t(t->hdrpage) * MDX_PAGE) != 0)
    return mdxdamaged(f, "tag header truncated");
  if (held) t->checkedgen = f->holdgen;
  if (mdxget32(b) == t->root && mdxget32(b + 4) == t->pages && mdxget16(b + 20) == t->version &&
      b[8] == t->format)
    return 0;
  return reload(t);
}

int mdxbeginchange(MDXTAG* t) {
  MDXFILE* f = t->file;
  if (f->readonly) return mdxdamaged(f, "read-only");
  int rc = mdxchecktag(t);
  if (rc) return rc;
  // While this station holds the file no other one grows it or takes its free blocks: read
  // once a hold.
  bool held = f->locks > 0 || f->tableheld;
  if (f->exclusive || (held && f->sizegen == f->holdgen)) return 0;
  int64_t size = pfsize(f->h);
  if (size > 0 && uint64_t(size) > f->size) f->size = uint64_t(size);
  if (!f->exclusive) {   // other handles may have taken or freed blocks
    uint8_t b[16];
    if (mdxpread(f, b, 16, 32) != 0) return mdxdamaged(f, "header truncated");
    headerread(f, b);
  }
  if (held) f->sizegen = f->holdgen;
  return 0;
}
