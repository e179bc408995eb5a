// Sorting for index builds within a memory budget: entries gathered in blocks, sorted into
// runs on disk when the process's sorters hold the budget, merged as they are read back.
#include "xindex/xisort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/resolve.h"
#include "platform/pfile.h"
#include "xindex/xindex.h"

// An entry's place in the sorted order: the first 12 compared bytes after the prefix every
// held entry shares, as numbers, and the entry (its record when the sorter keeps whole entries
// in the order).
struct XISORTENT {
  uint64_t h0;
  uint32_t h1;
  uint32_t i;
};

// A run in the run file and, while merging, its read buffer.
struct XISORTRUN {
  int64_t start = 0;     // its first byte
  size_t count = 0;      // its entries
  int64_t off = 0;       // next byte to read
  size_t left = 0;       // entries not yet read into the buffer
  std::unique_ptr<uint8_t[]> buf;
  size_t pos = 0, cnt = 0;   // entry in the buffer, entries in it
  uint64_t k0 = 0, k1 = 0;   // its entry's first 16 compared bytes, as numbers
};

namespace {

constexpr size_t BLOCKBYTES = size_t(1) << 18;   // about this many bytes a block of entries
constexpr size_t CHUNK = size_t(1) << 18;        // bytes a run is written in

std::vector<XISORT*>& livesorts() {
  static std::vector<XISORT*> live;
  return live;
}

// Bytes an entry takes while held: itself and, when sorting, its place in the order and in
// the radix sort's second array.
size_t entrybytes(const XISORT& s) { return s.esize + 2 * sizeof(XISORTENT); }

// Bytes a sorter holds.
size_t heldbytes(const XISORT& s) { return s.blocks.size() * (size_t(1) << s.bits) * entrybytes(s); }

// Up to 8 bytes of e from `from` on as one big-endian number, zeros past len.
uint64_t word(const uint8_t* e, uint32_t from, uint32_t len) {
  uint64_t w = 0;
  if (from + 8 <= len) {
    memcpy(&w, e + from, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
  }
  uint8_t b[8] = {};
  if (from < len) memcpy(b, e + from, len - from);
  memcpy(&w, b, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
}

// Byte b (0 the first) of the 12 compared bytes an order entry keeps.
inline uint8_t digit(const XISORTENT& e, uint32_t b) {
  return uint8_t(b < 8 ? e.h0 >> (56 - 8 * b) : e.h1 >> (24 - 8 * (b - 8)));
}

// Least significant byte first over bytes from..nd-1, one stable pass per byte that differs
// between entries.
void lsdsort(XISORTENT* a, XISORTENT* tmp, size_t n, uint32_t from, uint32_t nd,
             std::vector<std::array<uint32_t, 256>>& count) {
  count.assign(nd - from, {});
  for (size_t i = 0; i < n; i++)
    for (uint32_t d = from; d < nd; d++) count[d - from][digit(a[i], d)]++;
  XISORTENT *src = a, *dst = tmp;
  for (uint32_t d = nd; d-- > from;) {
    std::array<uint32_t, 256>& c = count[d - from];
    if (c[digit(src[0], d)] == n) continue;   // every entry has this byte
    uint32_t at = 0;
    for (uint32_t& v : c) at += std::exchange(v, at);
    for (size_t i = 0; i < n; i++) dst[c[digit(src[i], d)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

// Stable over the first nd bytes of the order entries make(i) gives for i = 0 .. n-1, into a:
// their first two bytes (top(i)) go first, straight from the held entries into their buckets
// in tmp; each bucket is then sorted while it sits in the cache: by the bytes left, or, when
// small, by comparison. A bucket holds its entries in rising i, and the bytes past nd that an
// order entry keeps are zeros or the record, which rises with i: so comparing (h0, h1, i) is
// the same order as the stable one.
template <class TOP, class MAKE>
void bucketsort(XISORTENT* a, XISORTENT* tmp, size_t n, uint32_t nd, TOP top, MAKE make) {
  std::vector<std::array<uint32_t, 256>> count;
  std::vector<uint32_t> start(65537);
  for (size_t i = 0; i < n; i++) start[top(i) + 1]++;
  for (size_t b = 1; b <= 65536; b++) start[b] += start[b - 1];
  std::vector<uint32_t> at(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; i++) {
    XISORTENT e = make(i);
    tmp[at[e.h0 >> 48]++] = e;
  }
  auto less = [](const XISORTENT& x, const XISORTENT& y) {
    if (x.h0 != y.h0) return x.h0 < y.h0;
    if (x.h1 != y.h1) return x.h1 < y.h1;
    return x.i < y.i;
  };
  for (size_t b = 0; b < 65536; b++) {
    size_t from = start[b], len = start[b + 1] - from;
    if (len < 2) {
      if (len) a[from] = tmp[from];
    } else if (len <= 64) {
      std::copy(tmp + from, tmp + from + len, a + from);
      std::sort(a + from, a + from + len, less);
    } else {
      lsdsort(tmp + from, a + from, len, 2, nd, count);
      std::copy(tmp + from, tmp + from + len, a + from);
    }
  }
}

// The held entries' order into s.order.
void sortheld(XISORT& s) {
  size_t n = s.n;
  uint32_t len = s.cmplen;
  uint32_t skip = n ? len : 0;   // the prefix every held entry shares
  const uint8_t* first = n ? s.held(0) : nullptr;
  for (size_t i = 1; i < n && skip; i++) {
    const uint8_t* e = s.held(i);
    uint32_t d = 0;
    while (d < skip && e[d] == first[d]) d++;
    skip = d;
  }
  // Room for every entry the blocks hold, so that the arrays serve the sorts that follow.
  size_t cap = std::max(n, s.blocks.size() << s.bits);
  if (s.ordercap < n) {
    s.order.reset(new XISORTENT[cap]);
    s.ordercap = cap;
  }
  XISORTENT* o = s.order.get();
  uint32_t window = len - skip;   // bytes that differ: the sort form's, then the record's
  uint32_t keys = window > 4 ? window - 4 : 0;
  // The record serves as the tie-break: where the numbers cut it off, records rise.
  s.whole = s.esize == s.cmplen && (window <= 12 || (s.risingrecs && keys <= 12));
  if (n) s.prefix.assign(first, first + skip);
  else s.prefix.clear();
  bool whole = s.whole;
  auto make = [&s, skip, len, whole](size_t i) {
    const uint8_t* e = s.held(i);
    return XISORTENT{word(e, skip, len), uint32_t(word(e, skip + 8, len) >> 32),
                     whole ? xisortrec(s, e) : uint32_t(i)};
  };
  auto spare = [&s, n, cap] {
    if (s.sparecap < n) {
      s.spare.reset(new XISORTENT[cap]);
      s.sparecap = cap;
    }
    return s.spare.get();
  };
  // Radix over the compared bytes the order entries keep: the key's while equal keys stay in
  // their rising records, else the key's and the record's.
  bool radix = (s.risingrecs && keys <= 12) || window <= 12;
  uint32_t nd = s.risingrecs && keys <= 12 ? keys : window;
  if (radix && n >= 4096 && nd > 2) {
    bucketsort(o, spare(), n, nd, [&s, skip, len](size_t i) { return word(s.held(i), skip, len) >> 48; }, make);
    s.sorted = true;
    return;
  }
  for (size_t i = 0; i < n; i++) o[i] = make(i);
  if (n < 2) {
  } else if (radix) {
    std::vector<std::array<uint32_t, 256>> count;
    lsdsort(o, spare(), n, 0, nd, count);
  } else {
    uint32_t from = skip + 12, rest = len - from;
    std::sort(o, o + n, [&s, from, rest](const XISORTENT& a, const XISORTENT& b) {
      if (a.h0 != b.h0) return a.h0 < b.h0;
      if (a.h1 != b.h1) return a.h1 < b.h1;
      return memcmp(s.held(a.i) + from, s.held(b.i) + from, rest) < 0;
    });
  }
  s.sorted = true;
}

// The entry of order entry o into out (s.whole).
void makeentry(const XISORT& s, const XISORTENT& o, uint8_t* out) {
  uint32_t skip = uint32_t(s.prefix.size()), rest = s.cmplen - skip;
  if (skip) memcpy(out, s.prefix.data(), skip);
  uint8_t b[12];
  uint64_t h0 = std::endian::native == std::endian::little ? __builtin_bswap64(o.h0) : o.h0;
  uint32_t h1 = std::endian::native == std::endian::little ? __builtin_bswap32(o.h1) : o.h1;
  memcpy(b, &h0, 8);
  memcpy(b + 8, &h1, 4);
  memcpy(out + skip, b, std::min<uint32_t>(rest, 12));
  uint32_t be = std::endian::native == std::endian::little ? __builtin_bswap32(o.i) : o.i;
  memcpy(out + s.cmplen - 4, &be, 4);
}

// A new run file in the temporary directory, of this process alone.
int runfile(XISORT& s) {
  static unsigned serial = 0;
  std::string dir = resolveset.tmpdir;
  if (!dir.empty() && !strchr("\\/:", dir.back())) dir += '\\';
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int tries = 0; tries < 36 * 36; tries++) {
    unsigned v = serial++ % (36 * 36);
    std::string name = dir + "TEMP" + digits[v / 36] + digits[v % 36] + resolveset.station + ".SRT";
    int h = pfcreateown(name.c_str(), PF_DENYALL);
    if (h >= 0) {
      s.h = h;
      s.path = name;
      return 0;
    }
    if (errno != EACCES) break;   // in use by another sorter: the next name
  }
  return -1;
}

// The held entries, sorted, as a new run; their memory goes.
int spill(XISORT& s) {
  if (s.n == 0) return 0;
  if (s.h < 0 && runfile(s) != 0) return -1;
  if (!s.sorted) sortheld(s);
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[CHUNK]);
  size_t per = std::max<size_t>(1, CHUNK / s.esize), fill = 0;
  XISORTRUN r;
  r.start = s.end;
  r.count = s.n;
  for (size_t k = 0; k < s.n; k++) {
    if (s.whole) {
      makeentry(s, s.order[k], chunk.get() + fill * s.esize);
    } else {
      if (k + 16 < s.n) __builtin_prefetch(s.held(s.order[k + 16].i));
      memcpy(chunk.get() + fill * s.esize, s.held(s.order[k].i), s.esize);
    }
    if (++fill == per || k + 1 == s.n) {
      size_t bytes = fill * s.esize;
      if (pfpwrite(s.h, chunk.get(), bytes, s.end) != int64_t(bytes)) return -1;
      s.end += int64_t(bytes);
      fill = 0;
    }
  }
  s.runs.push_back(std::move(r));
  s.sorted = false;
  s.risingrecs = true;
  s.n = 0;
  return 0;
}

// The memory of a sorter whose entries are all in runs goes.
void release(XISORT& s) {
  s.blocks.clear();
  s.order.reset();
  s.spare.reset();
  s.ordercap = s.sparecap = 0;
}

// Makes room under the budget for one more block of s: another sorter's blocks that hold
// nothing go first; then the largest holder that is not being read sorts its entries out.
// When that is s, its blocks take the entries that follow.
int budget(XISORT& s) {
  auto held = [] {
    size_t total = 0;
    for (XISORT* o : livesorts()) total += heldbytes(*o);
    return total;
  };
  size_t add = (size_t(1) << s.bits) * entrybytes(s);
  while (held() + add > xiset.sortmem) {
    XISORT* idle = nullptr;
    for (XISORT* o : livesorts())
      if (o != &s && o->n == 0 && !o->blocks.empty()) idle = o;
    if (idle) {
      release(*idle);
      continue;
    }
    XISORT* big = nullptr;
    for (XISORT* o : livesorts())
      if (!o->reading && o->n && (!big || heldbytes(*o) > heldbytes(*big))) big = o;
    if (!big) return 0;   // every holder is being read: over the budget for a while
    if (spill(*big) != 0) {
      big->failed = true;
      return -1;
    }
    if (big == &s) return 0;
    release(*big);
  }
  return 0;
}

// 8 bytes of a run's buffer from e on as one big-endian number, zeros from byte len on (the
// buffer has RUNSLACK bytes past its last entry).
constexpr size_t RUNSLACK = 16;
uint64_t runword(const uint8_t* e, uint32_t from, uint32_t len) {
  if (from >= len) return 0;
  uint64_t w;
  memcpy(&w, e + from, 8);
  if (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return from + 8 <= len ? w : w & ~uint64_t(0) << 8 * (from + 8 - len);
}

// The run's entry at pos into k0 and k1.
void runkeys(const XISORT& s, XISORTRUN& r) {
  const uint8_t* e = r.buf.get() + r.pos * s.esize;
  r.k0 = runword(e, 0, s.cmplen);
  r.k1 = runword(e, 8, s.cmplen);
}

// Refills a run's buffer; false at its end or on a failed read (s.failed).
bool refill(XISORT& s, XISORTRUN& r, size_t room) {
  r.pos = r.cnt = 0;
  if (r.left == 0) return false;
  size_t k = std::min(room, r.left);
  size_t bytes = k * s.esize;
  if (pfpread(s.h, r.buf.get(), bytes, r.off) != int64_t(bytes)) {
    s.failed = true;
    return false;
  }
  r.off += int64_t(bytes);
  r.left -= k;
  r.cnt = k;
  runkeys(s, r);
  return true;
}

bool runless(const XISORT& s, uint32_t a, uint32_t b) {
  const XISORTRUN &ra = s.runs[a], &rb = s.runs[b];
  if (ra.k0 != rb.k0) return ra.k0 < rb.k0;
  if (ra.k1 != rb.k1) return ra.k1 < rb.k1;
  return s.cmplen > 16 &&
         memcmp(ra.buf.get() + ra.pos * s.esize + 16, rb.buf.get() + rb.pos * s.esize + 16, s.cmplen - 16) < 0;
}

void siftdown(XISORT& s, size_t i) {
  std::vector<uint32_t>& hp = s.heap;
  size_t n = hp.size();
  for (;;) {
    size_t l = 2 * i + 1, m = i;
    if (l < n && runless(s, hp[l], hp[m])) m = l;
    if (l + 1 < n && runless(s, hp[l + 1], hp[m])) m = l + 1;
    if (m == i) return;
    std::swap(hp[i], hp[m]);
    i = m;
  }
}

// From the first entry: the held entries sorted, or each run's first buffer read.
int start(XISORT& s) {
  if (xisortdone(s) != 0) return -1;
  s.last = -1;
  s.heap.clear();
  s.reading = true;
  if (s.runs.empty()) {
    if (!s.sorted) sortheld(s);
    s.at = 0;
    return 0;
  }
  // Each run's read buffer takes an even share of the budget (within 4 KB to 1 MB).
  size_t share = std::clamp<size_t>(xiset.sortmem / (2 * s.runs.size()), 4096, size_t(1) << 20);
  s.room = std::max<size_t>(1, share / s.esize);
  for (uint32_t i = 0; i < s.runs.size(); i++) {
    XISORTRUN& r = s.runs[i];
    r.off = r.start;
    r.left = r.count;
    if (!r.buf) r.buf.reset(new uint8_t[s.room * s.esize + RUNSLACK]());
    if (refill(s, r, s.room)) s.heap.push_back(i);
    else if (s.failed) return -1;
  }
  for (size_t i = s.heap.size() / 2; i-- > 0;) siftdown(s, i);
  return 0;
}

}  // namespace

XISORT::XISORT(uint32_t keybytes, uint32_t extra)
    : cmplen(keybytes + 4), esize(keybytes + 4 + extra) {
  // Blocks of at most BLOCKBYTES, an eighth of the budget at most.
  while (bits < 16 && (size_t(esize) << (bits + 1)) <= BLOCKBYTES &&
         (entrybytes(*this) << (bits + 1)) <= xiset.sortmem / 8)
    bits++;
  livesorts().push_back(this);
}

XISORT::~XISORT() {
  std::vector<XISORT*>& live = livesorts();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (h >= 0) {
    pfclose(h);
    pfremove(path.c_str());
  }
}

uint8_t* xisortadd(XISORT& s, uint32_t rec) {
  if (s.failed) return nullptr;
  if ((s.n >> s.bits) == s.blocks.size()) {
    try {
      if (budget(s) != 0) {   // a run could not be written: this build stops
        s.failed = true;
        return nullptr;
      }
      if ((s.n >> s.bits) == s.blocks.size()) s.blocks.emplace_back(new uint8_t[s.esize << s.bits]);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  s.sorted = false;
  if (s.n && rec < s.lastrec) s.risingrecs = false;
  s.lastrec = rec;
  uint8_t* e = s.held(s.n++);
  uint32_t be = std::endian::native == std::endian::little ? __builtin_bswap32(rec) : rec;
  memcpy(e + s.cmplen - 4, &be, 4);
  s.total++;
  return e;
}

uint32_t xisortrec(const XISORT& s, const uint8_t* e) {
  uint32_t be;
  memcpy(&be, e + s.cmplen - 4, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(be) : be;
}

int xisortdone(XISORT& s) {
  if (s.failed) return -1;
  try {
    if (!s.runs.empty()) {
      if (spill(s) != 0) s.failed = true;
      release(s);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return s.failed ? -1 : 0;
}

int xisortstart(XISORT& s) {
  try {
    return start(s);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

const uint8_t* xisortnext(XISORT& s) {
  if (s.runs.empty()) {
    if (s.at >= s.n) return nullptr;
    if (s.whole) {
      s.made.resize(s.esize);
      makeentry(s, s.order[s.at++], s.made.data());
      return s.made.data();
    }
    if (s.at + 16 < s.n) __builtin_prefetch(s.held(s.order[s.at + 16].i));
    return s.held(s.order[s.at++].i);
  }
  if (s.last >= 0) {   // the entry answered last goes
    XISORTRUN& r = s.runs[size_t(s.last)];
    if (++r.pos == r.cnt) {
      if (!refill(s, r, s.room)) {
        if (s.failed) return nullptr;
        s.heap.front() = s.heap.back();
        s.heap.pop_back();
      }
    } else {
      runkeys(s, r);
    }
    if (!s.heap.empty()) siftdown(s, 0);
  }
  if (s.heap.empty()) {
    s.last = -1;
    return nullptr;
  }
  s.last = int32_t(s.heap.front());
  const XISORTRUN& r = s.runs[size_t(s.last)];
  return r.buf.get() + r.pos * s.esize;
}
