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
#include <cstring>

#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"

namespace {

constexpr int CHANGEAT = 279;                 // in the tag block
constexpr size_t CACHEBYTES = 32u << 20;      // node bytes one open index keeps

int64_t absaddr(int32_t a) { return a < 0 ? -int64_t(a) : int64_t(a); }

uint8_t* pagebytes(MTXINDEX* ix, uint32_t p) { return ix->cache.bytes.data() + size_t(p) * ix->cache.pagesize; }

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
  c.pages.emplace_back();
  c.bytes.resize(c.pages.size() * c.pagesize);
  return true;
}

size_t slotof(int32_t a, size_t mask) { return size_t((uint64_t(uint32_t(a)) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

uint32_t* MTXCMAP::find(int32_t a) {
  if (keys.empty()) return nullptr;
  size_t mask = keys.size() - 1;
  for (size_t i = slotof(a, mask);; i = (i + 1) & mask) {
    if (keys[i] == a) return &vals[i];
    if (keys[i] == 0) return nullptr;
  }
}

void MTXCMAP::put(int32_t a, uint32_t v) {
  if (uint32_t* at = find(a)) {
    *at = v;
    return;
  }
  if ((count + 1) * 2 > keys.size()) {   // at most half full
    std::vector<int32_t> oldkeys(std::max<size_t>(64, keys.size() * 2), 0);
    std::vector<uint32_t> oldvals(oldkeys.size(), 0);
    oldkeys.swap(keys);
    oldvals.swap(vals);
    count = 0;
    for (size_t i = 0; i < oldkeys.size(); i++)
      if (oldkeys[i]) put(oldkeys[i], oldvals[i]);
  }
  size_t mask = keys.size() - 1, i = slotof(a, mask);
  while (keys[i]) i = (i + 1) & mask;
  keys[i] = a;
  vals[i] = v;
  count++;
}

void MTXCMAP::erase(int32_t a) {
  if (keys.empty()) return;
  size_t mask = keys.size() - 1, i = slotof(a, mask);
  while (keys[i] != a) {
    if (!keys[i]) return;
    i = (i + 1) & mask;
  }
  keys[i] = 0;
  count--;
  for (size_t j = (i + 1) & mask; keys[j]; j = (j + 1) & mask) {   // close the gap
    size_t home = slotof(keys[j], mask);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      keys[i] = keys[j];
      vals[i] = vals[j];
      keys[j] = 0;
      i = j;
    }
  }
}

void MTXCMAP::clear() {
  keys.clear();
  vals.clear();
  count = 0;
}

void mtxcacheinit(MTXINDEX* ix) {
  MTXCACHE& c = ix->cache;
  int maxkey = 0;
  for (int t = 1; t <= ix->hdr.tagcount; t++) maxkey = std::max(maxkey, int(mtxdesc(ix, t)->keylen));
  c = MTXCACHE();
  c.pagesize = size_t(maxkey + 8) * size_t(ix->hdr.capacity + 1) + 12;
  c.limit = std::max<size_t>(16, CACHEBYTES / c.pagesize);
  ix->taggen.assign(size_t(ix->hdr.tagcount) + 1, 0);
  ix->tagchange.assign(size_t(ix->hdr.tagcount) + 1, 0);
  ix->tagseen.assign(size_t(ix->hdr.tagcount) + 1, 0);
  ix->touched = 0;
}

void mtxcacheclear(MTXINDEX* ix) {
  MTXCACHE& c = ix->cache;
  c.where.clear();
  c.freepages.clear();
  c.pages.clear();
  c.bytes.clear();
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

bool mtxcacheput(MTXINDEX* ix, int32_t address, const uint8_t* bytes, uint32_t len, bool changed) {
  MTXCACHE& c = ix->cache;
  if (!c.pagesize || len > c.pagesize || ix->curtag < 1) return false;
  uint32_t p;
  if (uint32_t* at = c.where.find(address)) {
    p = *at;
    changed = changed || c.pages[p].changed;
  } else {
    if (!takepage(ix, &p)) return false;
    c.where.put(address, p);
  }
  std::memcpy(pagebytes(ix, p), bytes, len);
  c.pages[p] = {address, ix->curtag, ix->taggen[size_t(ix->curtag)], len, changed};
  return true;
}

bool mtxcachepatch(MTXINDEX* ix, int32_t address, const void* bytes, uint32_t n) {
  MTXCACHE& c = ix->cache;
  uint32_t* at = c.where.find(address);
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

int mtxcacheflush(MTXINDEX* ix) {
  MTXCACHE& c = ix->cache;
  std::vector<uint32_t> dirty;
  for (uint32_t p = 0; p < c.pages.size(); p++)
    if (c.pages[p].changed && c.pages[p].addr) dirty.push_back(p);
  std::sort(dirty.begin(), dirty.end(),
            [&](uint32_t a, uint32_t b) { return absaddr(c.pages[a].addr) < absaddr(c.pages[b].addr); });
  for (uint32_t p : dirty) {
    MTXCPAGE& pg = c.pages[p];
    if (pfpwrite(ix->handle, pagebytes(ix, p), pg.len, absaddr(pg.addr)) != int64_t(pg.len)) {
      ix->bufaddr = 0;
      return mtxfail(ix, 153);
    }
    pg.changed = false;
  }
  return 0;
}

int mtxcachewriteback(MTXINDEX* ix, bool on) {
  int err = on ? 0 : mtxcacheflush(ix);
  ix->cache.writeback = on;
  return err;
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
  if (pfpread(ix->handle, disk, 4, at) != 4) return mtxfail(ix, 152);
  uint32_t n = uint32_t(mtxget32(disk)) + 1;
  mtxput32(disk, int32_t(n));
  if (pfpwrite(ix->handle, disk, 4, at) != 4) {
    ix->bufaddr = 0;
    return mtxfail(ix, 153);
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
