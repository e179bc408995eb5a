// Pieces every index engine shares: names and extensions, opening and creating index files
// under the engine settings, checking tags to create, the index lock.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xindex/xindex.h"

// The name with ext (".LDX" with XIO_LOG) added when its last component has no extension.
std::string xiwithext(const char* name, int flags, const char* ext);
// A tag name to look up: trailing blanks cut, 11 characters, upper-cased.
std::string xitagkey(const char* name);
// Opens an index file as the settings and flags say (read-only when it cannot be written,
// *readonly tells); creates (replacing) one. -1 after reporting XIE_OPEN or XIE_QUIET.
int xifileopen(const std::string& fname, int flags, bool* readonly);
int xifilecreate(const std::string& fname);
// Reports a file that cannot be opened (XIE_QUIET unreported with the quiet open setting).
int xiopenfailed(const std::string& fname, const char* what);
// Tags to create: names, expressions under 255 characters, 'C' key lengths 1 to maxkey, key
// types; with poolroom, key and FOR texts with their NULs within it; with forroom, the FOR
// text with its NUL within it. 0 or XIE_BADFILE (reported).
int xicheckdefs(const XTAGDEF* defs, int n, uint16_t maxkey, size_t poolroom, size_t forroom);
// The index lock on one byte, counted per handle, waited for in turn up to waitms: lock answers 1
// while another handle has it. Taking it afresh begins a hold of x (moves its holdgen) unless the
// table held whole already keeps other stations out.
int xilockbyte(XINDEX* x, int h, int* locks, uint32_t byte, int waitms);
int xiunlockbyte(int h, int* locks, uint32_t byte);

// Pages of changes waiting in memory (XINDEX::writeback), by offset: 512-byte pages over the
// file's bytes, read back from here, written in offset order by xiheldflush (COMMIT, close), or
// when more than XIHELDMAX wait. The file is this handle's alone meanwhile (exclusive use).
constexpr uint32_t XIHELDPAGE = 512;
constexpr size_t XIHELDMAX = 16384;
constexpr size_t XIHELDSLAB = 64;      // pages a slab of room holds
constexpr size_t XIHELDKEPT = 16;      // slabs kept after a flush for the next pages
struct XIHELD {
  std::unordered_map<uint64_t, uint8_t*> pages;   // the bytes in the slabs
  std::vector<std::unique_ptr<uint8_t[]>> slabs;
  size_t used = 0;    // pages of the slabs given out
  uint64_t end = 0;   // the file's end with them
};
// Reads and writes through the pages held: 0, or -1 when the file refused (short reads too).
int xiheldread(int h, const XIHELD& held, void* buf, uint32_t n, uint64_t off);
int xiheldwrite(int h, XIHELD& held, const void* buf, uint32_t n, uint64_t off);
// The pages held to the file in offset order (no sync), then given up: 0, or -1 (kept then).
int xiheldflush(int h, XIHELD& held);
// The file's size with the pages held.
int64_t xiheldsize(int h, const XIHELD& held);
int xifilesync(int h);   // fsync: 0 or -1

// An engine's flush over what its file f holds back (written(f) writes it, no sync), and a
// rebuild of a whole open file, written straight (what waits goes first).
template <class F>
int xiflushheld(F* f, int (*written)(F*)) {
  return written(f) == 0 && xifilesync(f->h) == 0 ? 0 : -1;
}
template <class F>
int xirebuildheld(F* f, int (*written)(F*), int (*build)(XINDEX*, XIFEED, void*), XIFEED feed, void* ctx) {
  if (written(f) != 0) return xierror(XIE_BADFILE, "Index file damaged", f->name.c_str(), "cannot write");
  const bool wb = f->writeback;
  f->writeback = false;
  int rc = build(f, feed, ctx);
  f->writeback = wb;
  return rc;
}

// The tag of that name among an index's tags (XIE_NOTAG when xiset.tagerror), and the tag
// after t in file order (the first for none).
template <class TAG>
XTAG* xitagfind(const std::vector<std::unique_ptr<TAG>>& tags, const char* name,
                const std::string& file) {
  std::string n = xitagkey(name);
  for (auto& t : tags)
    if (t->name == n) return t.get();
  if (xiset.tagerror) xierror(XIE_NOTAG, "Tag not found", n.c_str(), file.c_str());
  return nullptr;
}

template <class TAG>
XTAG* xitagafter(const std::vector<std::unique_ptr<TAG>>& tags, XTAG* t) {
  if (!t) return tags.empty() ? nullptr : tags.front().get();
  for (size_t i = 0; i + 1 < tags.size(); i++)
    if (tags[i].get() == t) return tags[i + 1].get();
  return nullptr;
}

// Nodes kept for later misses: at most this many.
constexpr size_t XISPARE = 1024;

// Node cache over its limit: drops the least recently used nodes (the lowest use ticks) until
// three quarters of the limit remain; nodes of a running change stay. The caller moves its
// version, as cursor paths may name dropped nodes. bytes(node) is a node's share of total.
// Dropped nodes go to spare (when given) while it has room, for xicacheload to fill again.
template <class MAP, class BYTES>
void xicachetrim(MAP& cache, size_t& total, size_t limit, BYTES bytes,
                 std::vector<typename MAP::node_type>* spare = nullptr) {
  auto drop = [&](typename MAP::iterator it) {
    total -= std::min(total, bytes(*it->second));
    if (!spare || spare->size() >= XISPARE) return cache.erase(it);
    auto next = std::next(it);
    spare->push_back(cache.extract(it));
    return next;
  };
  std::vector<std::pair<uint64_t, size_t>> use;   // tick, bytes
  try {
    use.reserve(cache.size());
  } catch (const std::bad_alloc&) {   // no room to choose: all but the running change's go
    use.clear();
  }
  if (use.capacity() < cache.size()) {
    for (auto it = cache.begin(); it != cache.end();)
      if (it->second->dirty) ++it;
      else it = drop(it);
    return;
  }
  for (auto& [at, n] : cache) use.emplace_back(n->used, bytes(*n));
  std::sort(use.begin(), use.end());
  size_t left = total, cut = 0;
  while (cut < use.size() && left > limit / 4 * 3) left -= std::min(left, use[cut++].second);
  if (cut == 0) return;
  uint64_t last = use[cut - 1].first;
  for (auto it = cache.begin(); it != cache.end();)
    if (it->second->used <= last && !it->second->dirty) it = drop(it);
    else ++it;
}

// The whole cache dropped, its nodes kept in spare while it has room.
template <class MAP>
void xicachekeep(MAP& cache, std::vector<typename MAP::node_type>& spare) {
  while (!cache.empty() && spare.size() < XISPARE) spare.push_back(cache.extract(cache.begin()));
  cache.clear();
}

// A node for a cache miss at key: a kept one (its arrays keep their room) or a new one, which
// fill(node) reads and decodes; in the cache when fill answers true, else none.
template <class MAP, class FILL>
auto xicacheload(MAP& cache, std::vector<typename MAP::node_type>& spare, typename MAP::key_type key,
                 FILL fill) -> typename MAP::mapped_type::element_type* {
  using NODE = typename MAP::mapped_type::element_type;
  if (spare.empty()) {
    auto n = std::make_unique<NODE>();
    if (!fill(*n)) return nullptr;
    NODE* p = n.get();
    cache.emplace(key, std::move(n));
    return p;
  }
  NODE* p = spare.back().mapped().get();
  if (!fill(*p)) return nullptr;
  auto h = std::move(spare.back());
  spare.pop_back();
  h.key() = key;
  cache.insert(std::move(h));
  return p;
}

// A read of a shared index file that no hold protects (neither the file's lock nor the table
// held whole by this station): another station may change the file meanwhile, and a read that
// meets half its change sees a key in two places, misses one or finds a node that does not
// parse. So the read runs again from where the tag stood, the file's nodes read afresh
// (reread), while a change overlapped it (overlapped: the file's change counter moved, or its
// lock is held when the read ends); damage met so is not reported. After XIREREADS tries the
// read takes the file's lock, as a change does, and what it meets then is reported.
constexpr int XIREREADS = 2;
constexpr int XIREADWAIT = 18000;   // ms the last try waits for the file's lock
template <class TAG, class OP>
auto xireadwhole(TAG* t, bool (*overlapped)(TAG*), void (*reread)(TAG*), OP op) -> decltype(op()) {
  auto* f = t->file;
  if (f->exclusive || f->locks > 0 || f->tableheld) return op();
  const bool eof = t->eof;
  const std::vector<uint8_t> key = t->curkey;
  const uint32_t rec = t->currec;
  auto restart = [&] {   // where the tag stood, its path found again from the file
    t->eof = eof;
    t->curkey = key;
    t->currec = rec;
    t->path.clear();
    reread(t);
  };
  const bool errors = xiset.errors;
  const int keep = xilasterror();
  for (int k = 0; k < XIREREADS; k++) {
    xiset.errors = false;
    xierrorclear();
    if (k > 0) restart();
    auto r = op();
    const int code = xilasterror();
    xiset.errors = errors;
    if (!overlapped(t)) {
      if (code == XIE_BADFILE) break;   // damage no change explains: reported below
      xierrorclear(code ? code : keep);
      return r;
    }
  }
  restart();
  bool locked = xilock(f, XIREADWAIT) == 0;
  auto r = op();
  if (locked) xiunlock(f);
  return r;
}
