// The command syntax matcher of both runtimes.
#include "langcore/synmatch.h"

#include <algorithm>
#include <cstring>

namespace {

char lowerc(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool islowerc(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

bool synagrees(const char* pattern, const char* word) {
  size_t n = std::max<size_t>(std::strlen(word), 4);
  for (size_t i = 0; i < n; i++) {
    char a = lowerc(pattern[i]), b = lowerc(word[i]);
    if (a != b) return false;
    // Both texts ended before the fourth character, as "IF" against "if" at i = 2; returning here
    // also keeps the loop from reading behind the NULs.
    if (!a) return true;
  }
  return true;
}

uint32_t synmatch(const SYNLIST& words, const SYNROWS& rows, const SYNPOLICY& policy) {
  if (!words.count) return 0;
  const char* first = words.at(words.p, 0);
  if (std::strchr(first, '(')) return 0;
  // Not reset between words: word j goes on at the row that matched word j - 1, so rows above it
  // are not tried again and the table's order decides.
  uint32_t row = policy.firstrow;
  for (uint32_t j = 0; j < words.count; j++) {
    const char* word = words.at(words.p, j);
    const char* pw = nullptr;
    for (; row < rows.count; row++) {
      SYNLIST pattern;
      if (!rows.row(rows.p, row, pattern)) {
        if (j > 0) return 0;
        continue;
      }
      // The rows of one command must stand together, since the first other head word ends the
      // search.
      if (j > 0 && !synagrees(pattern.count ? pattern.at(pattern.p, 0) : "", first)) return 0;
      if (j >= pattern.count) continue;
      const char* p = pattern.at(pattern.p, j);
      // The call word, with its ":", ends the pattern and must not match a surplus statement word.
      if (islowerc(p[0]) || p[0] == '.' || (p[0] != ':' && synagrees(p, word))) {
        pw = p;
        break;
      }
    }
    if (!pw) return 0;
    size_t n = std::strlen(pw);
    if (pw[0] == '.' || (n && pw[n - 1] == ';')) break;
  }
  return row < rows.count ? row : 0;
}
