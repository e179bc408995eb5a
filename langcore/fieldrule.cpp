// The field scrambler's byte rule.
#include "langcore/fieldrule.h"

#include <cstring>

// A count of 0 works too: v is promoted to int, so v >> 8 is 0 and the byte comes back as it was.
static unsigned char rotl(unsigned char v, int r) {
  return static_cast<unsigned char>((v << r) | (v >> (8 - r)));
}
static unsigned char rotr(unsigned char v, int r) {
  return static_cast<unsigned char>((v >> r) | (v << (8 - r)));
}

char* fieldscramble(char* buf, const unsigned char key[FIELDKEYLEN], bool encode) {
  if (!buf) return buf;
  size_t n = std::strlen(buf);
  if (std::strspn(buf, " ") == n) return buf;
  int r = int(n % 8), k = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char b = static_cast<unsigned char>(buf[i]);
    if (encode) {
      if (b != key[k]) b ^= key[k];
      b = rotl(b, r);
    } else {
      b = rotr(b, r);
      // In encoded text b equals its key byte here only if encoding passed it unchanged: the
      // exclusive-or gives the key byte only for a NUL, which strlen keeps out.
      if (b != key[k]) b ^= key[k];
    }
    buf[i] = static_cast<char>(b);
    r = (r + 1) % 8;
    k = (k + 1) % FIELDKEYLEN;
  }
  return buf;
}
