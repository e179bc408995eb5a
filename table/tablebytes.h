// Little-endian 32- and 64-bit words of the table layer's stored files (memo block 0, map pages,
// value length words, compressed-value heads): one spelling for every reader and writer. And
// the disk's sector, the unit a power cut keeps whole or not at all.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int64_t SECTORBYTES = 512;

// Whether len bytes written at file offset at cross a sector boundary (a cut may keep one
// part of them and not the other).
inline bool sectorcrossing(int64_t at, size_t len) {
  return len > 0 && at / SECTORBYTES != (at + int64_t(len) - 1) / SECTORBYTES;
}

inline uint32_t get32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void put32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline uint64_t get64le(const uint8_t* p) { return uint64_t(get32le(p)) | uint64_t(get32le(p + 4)) << 32; }

inline void put64le(uint8_t* p, uint64_t v) {
  put32le(p, uint32_t(v));
  put32le(p + 4, uint32_t(v >> 32));
}
