// Big5 texts cut and scanned by whole characters: cut ends, word scans, copies that never keep a
// lead byte without its second byte, and case changes that never touch a second byte.
#include "langcore/big5text.h"

#include <cstddef>
#include <cstring>

static bool isdigitbyte(char c) { return c >= '0' && c <= '9'; }

// The index where the character holding byte i starts, walking from the start of s.
static int big5charstart(const char* s, int i) {
  int j = 0, start = 0;
  while (j <= i && s[j]) {
    start = j;
    j += (big5lead(s[j]) && s[j + 1]) ? 2 : 1;
  }
  return j <= i ? i : start;
}

int big5cutend(const char* s, int i) {
  if (!s || i < 0) return i;
  int j = 0;
  while (j < i && s[j]) j += (big5lead(s[j]) && s[j + 1]) ? 2 : 1;
  return (j == i && big5lead(s[i])) ? i - 1 : i;
}

static bool iswordbyte(char c) { return isdigitbyte(c) || static_cast<unsigned char>(c) >= 0x40; }

const char* wordscan(const char* p, int mode, const char* start) {
  if (!p) return p;
  if (mode == 1 || mode == 2) {
    if (iswordbyte(*p)) {
      while (iswordbyte(*p)) p++;
      if (mode == 2) {
        while (*p == '(' || *p == ')') p++;
        return p;
      }
    }
    while (*p && !iswordbyte(*p)) p++;
    return p;
  }
  if (mode != -1 && mode != 255) return p;
  const char* s = start;
  std::ptrdiff_t k = p - s - 1;
  while (k >= 0 && !iswordbyte(s[k])) k--;
  if (k < 0) return s - 1;   // no word before p
  std::ptrdiff_t top = k;
  while (k > 0 && top - k < 24 && iswordbyte(s[k])) k--;
  if (!iswordbyte(s[k])) return s + k + 1;   // stopped at a separator
  if (k == 0) return s;
  std::ptrdiff_t r = k + 1;                  // stopped by the limit: step off a second byte
  int c = big5charstart(s, int(r));
  return s + (c == r ? r : c + 2);
}

int copyuntil(char* dst, const char* src, int n, char stop) {
  int k = 0;
  if (src)
    while (k < n && src[k] && src[k] != stop) {
      if (big5lead(src[k]) && src[k + 1]) {   // a two-byte character goes whole or not at all
        if (k + 2 > n) break;
        dst[k] = src[k];
        dst[k + 1] = src[k + 1];
        k += 2;
      } else {
        dst[k] = src[k];
        k++;
      }
    }
  dst[k] = 0;
  return k;
}

void padcopy(char* dst, const char* src, int width) {
  int k = 0;
  if (src)
    while (k < width && src[k] && src[k] != '\r' && src[k] != '\n') {
      if (big5lead(src[k]) && src[k + 1]) {
        if (k + 2 > width) break;
        dst[k] = src[k];
        k++;
      }
      dst[k] = src[k];
      k++;
    }
  if (k < width) std::memset(dst + k, ' ', size_t(width - k));
}

void namecopyup(char* dst, const char* src, int n) {
  int k = 0;
  if (src)
    for (const char* p = src; *p && *p != '\t' && k <= n; p++) {
      if (*p == ' ') continue;
      if (big5lead(*p) && p[1]) {   // both bytes as they are: the second may look like a-z
        if (k + 1 > n) break;
        dst[k++] = *p++;
        dst[k++] = *p;
        continue;
      }
      dst[k++] = (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
    }
  if (k <= n) dst[k] = 0;
}

void big5case(char* s, bool up) {
  if (!s) return;
  while (*s) {
    if (big5lead(*s) && s[1]) {
      s += 2;
      continue;
    }
    if (up && *s >= 'a' && *s <= 'z') *s = char(*s - 'a' + 'A');
    else if (!up && *s >= 'A' && *s <= 'Z') *s = char(*s - 'A' + 'a');
    s++;
  }
}

std::string big5upper(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); i++) {
    if (big5lead(out[i])) i++;
    else if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
  }
  return out;
}
