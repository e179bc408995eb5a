// The LZSS coder of compressed binary values: a 512-byte ring, 13-bit matches and 9-bit
// literals, bits most significant first.
//
// Coded form (what lzsscompress writes; a stored value puts "LZSS" in front of it):
//   0  4  uncompressed length N, little-endian
//   4  .  bit stream; the last byte is padded with zero bits. Tokens, unaligned:
//         1, ring offset (9 bits), length (3 bits, 1 to 7)   copy from the ring
//         0, byte (8 bits)                                    one literal byte
// Ring: position i starts as i mod 256 for i < 505; 505 to 511 start as 0 in the expander
// and hold the first seven input bytes (the look-ahead; 0 past a shorter input) in the
// compressor. With the ring
// position p (from 0), byte k of a token is stored at ring[(p - 7 + k) mod 512], a match of
// offset o copies ring[(p + o + k) mod 512], and p then grows by the token's length.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int LZSSRING = 512;
constexpr int LZSSOFFBITS = 9;     // ceil(log 505 / log 2)
constexpr int LZSSLENBITS = 3;     // ceil(log 8 / log 2)
constexpr int LZSSAHEAD = 7;       // look-ahead bytes, the longest match
constexpr int LZSSWINDOW = LZSSRING - LZSSAHEAD;

// Bit writer over a bounded output area.
struct LZSSWRITER {
  uint8_t* out = nullptr;
  size_t cap = 0;
  size_t len = 0;          // finished bytes
  uint32_t acc = 0;        // pending bits, the oldest highest
  int pending = 0;         // number of pending bits (0 to 7 between calls)
  bool full = false;       // a byte did not fit
};
bool lzsswritebyte(LZSSWRITER& w, uint8_t b);
// Writes the low count bits (up to 24) of value, highest first; count -1 flushes the last partial byte
// padded with zero bits. False once the output area is full.
bool lzsswritebits(LZSSWRITER& w, uint32_t value, int count);

// Bit reader over a bounded stream: never reads past len.
struct LZSSREADER {
  const uint8_t* in = nullptr;
  size_t len = 0;
  size_t pos = 0;          // next byte to take
  uint32_t acc = 0;
  int pending = 0;
};
bool lzssreadbyte(LZSSREADER& r, uint8_t& b);            // false at the end of the stream
// The next count bits (up to 24), highest first; false when the stream runs out of bits.
bool lzssreadbits(LZSSREADER& r, int count, uint32_t& value);

// Compressor state: the ring, the position p and, per byte value, the window positions
// holding it in the order they entered the window (a position leaves from the front).
struct LZSSCODER {
  uint8_t ring[LZSSRING];
  int p = 0;
  int16_t head[256];
  int16_t tail[256];
  int16_t next[LZSSRING];
};
// The longest match (at most 7 bytes) of the look-ahead among the window positions holding
// its first byte, examined earliest-entered first; a later one wins only when strictly
// longer. Answers the length (0 when no position holds the byte), the position in *where.
int lzssmatch(const LZSSCODER& c, int* where);

// Output size that always suffices for n input bytes: the length word, 9 bits a byte and 4
// bits for a last byte sent as a match.
size_t lzssbound(size_t n);
// Compresses n bytes into out (cap bytes): N as 4 bytes, then the bit stream. Answers the
// bytes written, or -1 when out is too small.
int64_t lzsscompress(const uint8_t* in, size_t n, uint8_t* out, size_t cap);
// The most bytes a stream of len bytes can produce (7 for each 13 bits, 1 for 9 left over).
uint64_t lzssmaxout(size_t len);
// Expands the bit stream (without the length word) into exactly n bytes of out. Answers 0,
// or -1 when the stream ends before n bytes are produced; nothing is read past len.
int lzssexpand(const uint8_t* in, size_t len, uint8_t* out, size_t n);
