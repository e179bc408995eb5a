// Little-endian 32-bit words of the table layer's stored files (memo block 0, map pages,
// value length words, compressed-value heads): one spelling for every reader and writer.
#pragma once
#include <cstdint>

inline uint32_t get32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void put32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
