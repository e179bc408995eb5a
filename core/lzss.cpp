// The LZSS coder of compressed binary values: bit reader and writer, match search,
// compressor and expander.
#include "core/lzss.h"

#include <algorithm>

namespace {

// Packs bytes into a bit stream of literals and matches, and unpacks it again. While coding, the
// ring holds the window from p on, followed by the LZSSAHEAD bytes to be coded next, so the two
// sizes together must fill the ring. lzsscompress repeats lzssmatch, writes a token and slides the
// ring, with head, next and tail chaining the window positions of each byte value. lzssexpand must
// start from the same preset and advance p alike, or offsets would reach other bytes.
constexpr int RINGMASK = LZSSRING - 1;

int ringpos(int x) { return x & RINGMASK; }

// Positions 0 to 504 hold i mod 256, the rest 0.
void ringpreset(uint8_t* ring) {
  for (int i = 0; i < LZSSRING; ++i) ring[i] = i < LZSSWINDOW ? uint8_t(i) : 0;
}

// Joining at the tail keeps each chain in order from oldest to newest, which windowleave relies on
// when it drops the head.
void windowjoin(LZSSCODER& c, int q) {
  uint8_t v = c.ring[q];
  c.next[q] = -1;
  if (c.tail[v] < 0) c.head[v] = int16_t(q);
  else c.next[c.tail[v]] = int16_t(q);
  c.tail[v] = int16_t(q);
}

void windowleave(LZSSCODER& c, int q) {   // q is the earliest position of the window
  uint8_t v = c.ring[q];
  c.head[v] = c.next[q];
  if (c.head[v] < 0) c.tail[v] = -1;
}

void coderinit(LZSSCODER& c, const uint8_t* in, size_t n) {
  ringpreset(c.ring);
  std::copy_n(in, std::min<size_t>(n, LZSSAHEAD), c.ring + LZSSWINDOW);
  c.p = 0;
  std::fill_n(c.head, 256, int16_t(-1));
  std::fill_n(c.tail, 256, int16_t(-1));
  for (int q = 0; q < LZSSWINDOW; ++q) windowjoin(c, q);
}

}  // namespace

bool lzsswritebyte(LZSSWRITER& w, uint8_t b) {
  if (w.len >= w.cap) {
    w.full = true;
    return false;
  }
  w.out[w.len++] = b;
  return true;
}

bool lzsswritebits(LZSSWRITER& w, uint32_t value, int count) {
  if (count < 0) {   // flush
    // Zero bits fill the last byte: 5 pending bits are shifted left by 3.
    if (w.pending > 0) lzsswritebyte(w, uint8_t(w.acc << (8 - w.pending)));
    w.acc = 0;
    w.pending = 0;
    return !w.full;
  }
  w.acc = (w.acc << count) | (value & ((1u << count) - 1));
  w.pending += count;
  while (w.pending >= 8) {
    w.pending -= 8;
    lzsswritebyte(w, uint8_t(w.acc >> w.pending));
    w.acc &= (1u << w.pending) - 1;
  }
  return !w.full;
}

bool lzssreadbyte(LZSSREADER& r, uint8_t& b) {
  if (r.pos >= r.len) return false;
  b = r.in[r.pos++];
  return true;
}

bool lzssreadbits(LZSSREADER& r, int count, uint32_t& value) {
  while (r.pending < count) {
    uint8_t b;
    if (!lzssreadbyte(r, b)) return false;
    r.acc = (r.acc << 8) | b;
    r.pending += 8;
  }
  r.pending -= count;
  value = (r.acc >> r.pending) & ((1u << count) - 1);
  r.acc &= (1u << r.pending) - 1;
  return true;
}

int lzssmatch(const LZSSCODER& c, int* where) {
  const int ahead = ringpos(c.p - LZSSAHEAD);
  int best = 0;
  for (int q = c.head[c.ring[ahead]]; q >= 0; q = c.next[q]) {
    // The chain already guarantees the first byte. A match may run past the window into the bytes
    // being coded, since lzssexpand stores each byte before it reads the next.
    int len = 1;
    while (len < LZSSAHEAD && c.ring[ringpos(q + len)] == c.ring[ringpos(ahead + len)]) ++len;
    // Strictly longer, so the oldest of equal matches wins.
    if (len > best) {
      best = len;
      *where = q;
      if (len == LZSSAHEAD) break;   // none can be longer
    }
  }
  return best;
}

// 9 bits a byte, and 4 more when the last byte ends up as a match cut to length 1.
size_t lzssbound(size_t n) { return 4 + (n * 9 + 4 + 7) / 8; }

int64_t lzsscompress(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  if (n > UINT32_MAX) return -1;
  LZSSWRITER w{out, cap};
  // The input length leads, low byte first: 300 gives 44, 1, 0, 0. lzssexpand does not read it, so
  // its in must begin after these bytes.
  for (int i = 0; i < 4; ++i) lzsswritebyte(w, uint8_t(n >> (8 * i)));
  LZSSCODER c;
  coderinit(c, in, n);
  size_t taken = std::min<size_t>(n, LZSSAHEAD);   // input bytes loaded into the ring
  size_t coded = 0;
  while (coded < n && !w.full) {
    int where = 0;
    int len = lzssmatch(c, &where);
    if (len >= 2) {
      // Once the input is used up, the ring holds stale bytes behind its last byte and a match can
      // run into them, so the length is cut to what remains.
      len = int(std::min<size_t>(len, taken - coded));
      lzsswritebits(w, 1, 1);
      lzsswritebits(w, uint32_t(ringpos(where - c.p)), LZSSOFFBITS);
      lzsswritebits(w, uint32_t(len), LZSSLENBITS);
    } else {
      len = 1;
      lzsswritebits(w, 0, 1);
      lzsswritebits(w, c.ring[ringpos(c.p - LZSSAHEAD)], 8);
    }
    for (int k = 0; k < len; ++k) {
      int leaving = ringpos(c.p + k);
      // Unlinking finds the chain through the old byte, so it must come before new input
      // overwrites that position.
      windowleave(c, leaving);
      windowjoin(c, ringpos(c.p - LZSSAHEAD + k));
      if (taken < n) c.ring[leaving] = in[taken++];
    }
    c.p = ringpos(c.p + len);
    coded += size_t(len);
  }
  lzsswritebits(w, 0, -1);
  return w.full ? -1 : int64_t(w.len);
}

uint64_t lzssmaxout(size_t len) {
  constexpr int MATCHBITS = 1 + LZSSOFFBITS + LZSSLENBITS;
  uint64_t bits = uint64_t(len) * 8;
  // With 13-bit matches, 4 input bytes give 32 bits: two matches, and the 6 bits over are too few
  // for a literal.
  return bits / MATCHBITS * LZSSAHEAD + (bits % MATCHBITS >= 9 ? 1 : 0);   // 9: a literal
}

int lzssexpand(const uint8_t* in, size_t len, uint8_t* out, size_t n) {
  uint8_t ring[LZSSRING];
  ringpreset(ring);
  LZSSREADER r{in, len};
  int p = 0;
  size_t made = 0;
  // A match of length 0 adds nothing, but each round uses up input bits, so the loop still ends
  // with -1 when they run out.
  while (made < n) {
    uint32_t flag, off = 0, count = 1, lit = 0;
    if (!lzssreadbits(r, 1, flag)) return -1;
    bool ok = flag ? lzssreadbits(r, LZSSOFFBITS, off) && lzssreadbits(r, LZSSLENBITS, count)
                   : lzssreadbits(r, 8, lit);
    if (!ok) return -1;
    count = uint32_t(std::min<size_t>(count, n - made));
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t b = flag ? ring[ringpos(p + int(off) + int(k))] : uint8_t(lit);
      out[made++] = b;
      ring[ringpos(p - LZSSAHEAD + int(k))] = b;
    }
    p = ringpos(p + int(count));
  }
  return 0;
}
