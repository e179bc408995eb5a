// Node cache of an open MTX index, and the tags' change counts that tell stations sharing the
// file when their cached nodes went stale.
//
// Change count: a 32-bit number in the last 4 bytes of a tag block (offset 279), which lie
// after the expression's NUL whenever the stored expression has at most 250 characters. A
// station changing a tag raises it once per update-lock period, before its first write; a
// station that reloads the tag block (once per operation in shared use) drops its cached nodes
// of that tag when the count moved. Tags with longer expressions have no count: in shared use
// their nodes are read from the file on every operation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <sys/mman.h>

#include "langcore/msgno.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"

namespace {

constexpr int CHANGEAT = 279;                 // in the tag block
constexpr size_t CACHEBYTES = 32u << 20;      // node bytes one open index keeps

int64_t absaddr(int32_t a) { return a < 0 ? -int64_t(a) : int64_t(a); }

constexpr size_t CHUNKBYTES = 2u << 20;       // the cache's memory comes in chunks of this size

uint8_t* pagebytes(MTXINDEX* ix, uint32_t p) {
  const MTXCACHE& c = ix->cache;
  return c.chunks[p / c.perchunk].get() + size_t(p % c.perchunk) * c.pagesize;
}

// A chunk for more pages: never moved once made, and backed by large pages where the system
// has them (random node access over a cache of many megabytes misses the TLB otherwise).
bool addchunk(MTXCACHE& c) {
  void* m = std::aligned_alloc(CHUNKBYTES, CHUNKBYTES);
  if (!m) return false;
  madvise(m, CHUNKBYTES, MADV_HUGEPAGE);   // advice only: a refusal changes nothing
  c.chunks.emplace_back(static_cast<uint8_t*>(m), std::free);
  return true;
}

bool hascount(MTXINDEX* ix, int t) { return mtxdesc(ix, t)->exprlen <= CHANGEAT - MTXDESCLEN - 2; }

// A page for a new node: a free one, else the cache is flushed and emptied.
bool takepage(MTXINDEX* ix, uint32_t* p) {
  MTXCACHE& c = ix->cache;
  if (c.freepages.empty() && c.pages.size() >= c.limit) {
    if (mtxcacheflush(ix)) return false;
    c.where.clear();
    c.freepages.clear();
    for (uint32_t i = 0; i < c.pages.size(); i++) c.freepages.push_back(uint32_t(c.pages.size()) - 1 - i);
  }
  if (!c.freepages.empty()) {
    *p = c.freepages.back();
    c.freepages.pop_back();
    return true;
  }
  *p = uint32_t(c.pages.size());
  if (*p / c.perchunk >= c.chunks.size() && !addchunk(c)) return false;
  c.pages.emplace_back();
  return true;
}

size_t slotof(int32_t a, size_t mask) { return size_t((uint64_t(uint32_t(a)) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

uint32_t* MTXCMAP::find(int32_t a) {
  if (slots.empty()) return nullptr;
  size_t mask = slots.size() - 1;
  for (size_t i = slotof(a, mask);; i = (i + 1) & mask) {
    if (slots[i].key == a) return &slots[i].val;
    if (slots[i].key == 0) return nullptr;
  }
}

void MTXCMAP::put(int32_t a, uint32_t v) {
  if (uint32_t* at = find(a)) {
    *at = v;
    return;
  }
  if ((count + 1) * 2 > slots.size()) {   // at most half full
    std::vector<SLOT> old(std::max<size_t>(64, slots.size() * 2), SLOT{0, 0});
    old.swap(slots);
    count = 0;
    for (const SLOT& e : old)
      if (e.key) put(e.key, e.val);
  }
  size_t mask = slots.size() - 1, i = slotof(a, mask);
  while (slots[i].key) i = (i + 1) & mask;
  slots[i] = {a, v};
  count++;
}

void MTXCMAP::erase(int32_t a) {
  if (slots.empty()) return;
  size_t mask = slots.size() - 1, i = slotof(a, mask);
  while (slots[i].key != a) {
    if (!slots[i].key) return;
    i = (i + 1) & mask;
  }
  slots[i].key = 0;
  count--;
  for (size_t j = (i + 1) & mask; slots[j].key; j = (j + 1) & mask) {   // close the gap
    size_t home = slotof(slots[j].key, mask);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots[i] = slots[j];
      slots[j].key = 0;
      i = j;
    }
  }
}

void MTXCMAP::clear() {
  slots.clear();
  count = 0;
}

void mtxcacheinit(MTXINDEX* ix) {
  MTXCACHE& c = ix->cache;
  int maxkey = 0;
  for (int t = 1; t <= ix->hdr.tagcount; t++) maxkey = std::max(maxkey, int(mtxdesc(ix, t)->keylen));
  c = MTXCACHE();
  c.pagesize = size_t(maxkey + 8) * size_t(ix->hdr.capacity + 1) + 12;
  c.perchunk = CHUNKBYTES / c.pagesize;
  c.limit = std::max<size_t>(16, CACHEBYTES / c.pagesize);
  ix->taggen.assign(size_t(ix->hdr.tagcount) + 1, 0);
  ix->tagchange.assign(size_t(ix->hdr.tagcount) + 1, 0);
  ix->tagseen.assign(size_t(ix->hdr.tagcount) + 1, 0);
  ix->touched = 0;
}

void mtxcacheclear(MTXINDEX* ix) {
  MTXCACHE& c = ix->cache;
  ix->fileend = 0;
  ix->descdirty = ix->rootmoved = 0;
  c.where.clear();
  c.freepages.clear();
  c.pages.clear();
  c.chunks.clear();
}

bool mtxcacheget(MTXINDEX* ix, int32_t address) {
  MTXCACHE& c = ix->cache;
  uint32_t* at = c.where.find(address);
  if (!at) return false;
  uint32_t p = *at;
  MTXCPAGE& pg = c.pages[p];
  if (!pg.changed && (size_t(pg.tag) >= ix->taggen.size() || pg.gen != ix->taggen[size_t(pg.tag)])) {
    pg = MTXCPAGE();
    c.freepages.push_back(p);
    c.where.erase(address);
    return false;
  }
  std::memcpy(ix->buf.data(), pagebytes(ix, p), pg.len);
  return true;
}

bool mtxcacheput(MTXINDEX* ix, int32_t address, const uint8_t* bytes, uint32_t len, bool changed, bool fresh,
                 bool whole) {
  MTXCACHE& c = ix->cache;
  if (!c.pagesize || len > c.pagesize || ix->curtag < 1) return false;
  uint32_t p;
  if (uint32_t* at = c.where.find(address)) {
    p = *at;
    const MTXCPAGE& was = c.pages[p];
    changed = changed || was.changed;
    fresh = fresh || (was.changed && was.fresh);
    whole = whole || (was.changed && was.whole);
  } else {
    if (!takepage(ix, &p)) return false;
    c.where.put(address, p);
  }
  std::memcpy(pagebytes(ix, p), bytes, len);
  c.pages[p] = {address, ix->curtag, ix->taggen[size_t(ix->curtag)], len, changed, fresh, whole};
  return true;
}

bool mtxcachepatch(MTXINDEX* ix, int32_t address, const void* bytes, uint32_t n) {
  MTXCACHE& c = ix->cache;
  uint32_t* at = c.where.find(address);
  if (!at && c.writeback && ix->curtag >= 1) {   // the node comes in to be changed in memory
    uint8_t head[8];
    bool leaf = address < 0;
    if (pfpread(ix->handle, head, 8, absaddr(address)) != 8 || head[4] != (leaf ? 1 : 0)) return false;
    int64_t used = (leaf ? 8 : 12) + int64_t(head[5]) * mtxentrysize(ix, leaf);
    std::vector<uint8_t> node(static_cast<size_t>(used));
    if (used > int64_t(c.pagesize) || pfpread(ix->handle, node.data(), size_t(used), absaddr(address)) != used)
      return false;
    if (!mtxcacheput(ix, address, node.data(), uint32_t(used), false)) return false;
    at = c.where.find(address);
  }
  if (!at) return false;
  std::memcpy(pagebytes(ix, *at), bytes, n);
  if (c.writeback) c.pages[*at].changed = true;
  return c.writeback;
}

void mtxcachedrop(MTXINDEX* ix, int32_t address) {
  MTXCACHE& c = ix->cache;
  uint32_t* at = c.where.find(address);
  if (!at) return;
  c.pages[*at] = MTXCPAGE();
  c.freepages.push_back(*at);
  c.where.erase(address);
}

namespace {

int flushfail(MTXINDEX* ix) {
  ix->bufaddr = 0;
  return mtxfail(ix, MSG_INDEXWRITE);
}

int writepage(MTXINDEX* ix, uint32_t p) {
  MTXCPAGE& pg = ix->cache.pages[p];
  uint8_t* b = pagebytes(ix, p);
  size_t len = pg.len;
  if (pg.whole) {   // the node's full extent, so the file's end moves past it
    bool leaf = pg.addr < 0;
    size_t full = size_t((leaf ? 8 : 12) + ix->hdr.capacity * (mtxdesc(ix, pg.tag)->keylen + (leaf ? 4 : 8)));
    if (full > len && full <= ix->cache.pagesize) {
      std::memset(b + len, 0, full - len);
      len = full;
    }
  }
  if (pfpwrite(ix->handle, b, len, absaddr(pg.addr)) != int64_t(len)) return flushfail(ix);
  pg.changed = pg.fresh = pg.whole = false;
  return 0;
}

}  // namespace

// The order keeps the tree on disk whole after a failure at any write: nodes not yet in the
// tree, the file's full length, moved roots, then changed nodes of the tree from the root down
// (a parent gains its new child before the split node gives up its upper half), the tag-block
// heads (free lists) last.
int mtxcacheflush(MTXINDEX* ix) {
  MTXCACHE& c = ix->cache;
  std::vector<uint32_t> fresh, old;
  for (uint32_t p = 0; p < c.pages.size(); p++)
    if (c.pages[p].changed && c.pages[p].addr) (c.pages[p].fresh ? fresh : old).push_back(p);
  std::sort(fresh.begin(), fresh.end(),
            [&](uint32_t a, uint32_t b) { return absaddr(c.pages[a].addr) < absaddr(c.pages[b].addr); });
  for (uint32_t p : fresh)
    if (int err = writepage(ix, p)) return err;
  if (ix->fileend > 0) {   // a node allocated at the end and freed again still holds its place
    int64_t size = pfsize(ix->handle);
    if (size < 0) return mtxfail(ix, MSG_INDEXREAD);
    if (size < ix->fileend && pftruncate(ix->handle, ix->fileend) != 0) return flushfail(ix);
  }
  int tags = std::min<int>(ix->hdr.tagcount, MTXMAXTAGS);
  for (int t = 1; t <= tags; t++)
    if (ix->rootmoved >> (t - 1) & 1) {
      if (pfpwrite(ix->handle, mtxdesc(ix, t), 4, mtxblockoffset(t)) != 4) return flushfail(ix);
      ix->rootmoved &= ~(uint64_t(1) << (t - 1));
    }
  if (!old.empty()) {
    // Depth of a node in the tree as it stands in memory, by its owner links.
    int64_t first = int64_t(ix->hdr.tagcount) * MTXBLOCKLEN + MTXHDRLEN;
    std::unordered_map<int32_t, int> depth;
    std::vector<int32_t> chain;
    auto depthof = [&](int32_t a) {
      chain.clear();
      int d = 0;
      for (;;) {
        if (auto it = depth.find(a); it != depth.end()) {
          d = it->second;
          break;
        }
        chain.push_back(a);
        int32_t owner;
        if (uint32_t* at = c.where.find(a)) {
          owner = mtxget32(pagebytes(ix, *at));
        } else {
          uint8_t cell[4];
          owner = pfpread(ix->handle, cell, 4, absaddr(a)) == 4 ? mtxget32(cell) : 0;
        }
        if (owner < first || chain.size() > MTXMAXDEPTH) {
          d = -1;
          break;
        }
        a = owner;
      }
      for (size_t i = chain.size(); i-- > 0;) depth[chain[i]] = ++d;
      return d;
    };
    std::vector<std::pair<int, uint32_t>> order;
    order.reserve(old.size());
    for (uint32_t p : old) order.push_back({depthof(c.pages[p].addr), p});
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return absaddr(c.pages[a.second].addr) < absaddr(c.pages[b.second].addr);
    });
    for (const auto& [d, p] : order)
      if (int err = writepage(ix, p)) return err;
  }
  for (int t = 1; t <= tags; t++)
    if (ix->descdirty >> (t - 1) & 1) {
      if (pfpwrite(ix->handle, mtxdesc(ix, t), 12, mtxblockoffset(t)) != 12) return flushfail(ix);
      ix->descdirty &= ~(uint64_t(1) << (t - 1));
    }
  return 0;
}

int mtxcachewriteback(MTXINDEX* ix, bool on) {
  int err = on ? 0 : mtxcacheflush(ix);
  ix->cache.writeback = on && ix->exclusive;   // other stations read a shared file
  if (!ix->cache.writeback) ix->fileend = 0;
  return err;
}

int mtxflush(MTXINDEX* ix) {
  ix->lasterr = 0;
  return mtxcacheflush(ix);
}

void mtxtaginvalidate(MTXINDEX* ix, int t) {
  if (size_t(t) < ix->taggen.size()) ix->taggen[size_t(t)]++;
}

int mtxtouch(MTXINDEX* ix) {
  int t = ix->curtag;
  if (ix->exclusive || t < 1 || size_t(t) >= ix->tagchange.size()) return 0;
  if (ix->bytelocks && (ix->touched >> (t - 1) & 1)) return 0;   // once per update-lock period
  ix->touched |= uint64_t(1) << (t - 1);
  if (!hascount(ix, t)) return 0;
  uint8_t disk[4];
  int64_t at = mtxblockoffset(t) + CHANGEAT;
  if (pfpread(ix->handle, disk, 4, at) != 4) return mtxfail(ix, MSG_INDEXREAD);
  uint32_t n = uint32_t(mtxget32(disk)) + 1;
  mtxput32(disk, int32_t(n));
  if (pfpwrite(ix->handle, disk, 4, at) != 4) {
    ix->bufaddr = 0;
    return mtxfail(ix, MSG_INDEXWRITE);
  }
  ix->tagchange[size_t(t)] = n;   // our own writes keep our cache true
  ix->tagseen[size_t(t)] = 1;
  return 0;
}

// Called by the node store when it reloads a tag's block in shared use.
void mtxtagchecked(MTXINDEX* ix, int t, const uint8_t* block) {
  if (size_t(t) >= ix->tagseen.size()) return;
  if (!hascount(ix, t)) {
    mtxtaginvalidate(ix, t);
    return;
  }
  uint32_t n = uint32_t(mtxget32(block + CHANGEAT));
  if (!ix->tagseen[size_t(t)] || ix->tagchange[size_t(t)] != n) mtxtaginvalidate(ix, t);
  ix->tagchange[size_t(t)] = n;
  ix->tagseen[size_t(t)] = 1;
}
