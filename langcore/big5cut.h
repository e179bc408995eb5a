// Cutting Big5 texts by bytes: a cut never leaves the lead byte of a character without its
// second byte.
#pragma once
#include <cstddef>

// Whether a byte may lead a Big5 character (0x80 or above).
inline bool big5lead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Bytes of the character at s: 2 for a Big5 character (lead byte 0x80 or above with a byte
// after it), else 1.
inline size_t big5charlen(const char* s) { return big5lead(s[0]) && s[1] ? 2 : 1; }

// The longest prefix of the NUL-terminated text s of at most max bytes that ends on a
// character boundary.
inline size_t big5cut(const char* s, size_t max) {
  size_t i = 0;
  while (s[i] && i < max) {
    size_t step = big5charlen(s + i);
    if (i + step > max) break;
    i += step;
  }
  return i;
}
