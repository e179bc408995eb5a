// Operator words and the array assignment rewrite of both runtimes.
#include "langcore/opwords.h"

#include <cstring>
#include <string>

#include "langcore/big5cut.h"

namespace {

constexpr size_t NONE = std::string::npos;

bool isquote(char c) { return c == '\'' || c == '"'; }

// Only r is upper-cased, so word must be in capitals. The NUL that ends r matches no character of
// word, so the comparison stops there.
bool opword(const char* r, const char* word, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = r[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> exprmask(std::string_view s) {
  std::vector<uint8_t> m(s.size(), EXPRPLAIN);
  char q = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (q) {
      m[i] = EXPRQUOTED;
      if (c == q) q = 0;
    } else if (isquote(c)) {
      q = c;
      m[i] = EXPRQUOTED;
    } else if (big5lead(c) && i + 1 < s.size()) {
      // The lead byte stays EXPRPLAIN; the second is marked because it can equal "[", "|" or
      // another character the scanners look for.
      m[++i] = EXPRTRAIL;
    }
  }
  return m;
}

void opwords(char* text) {
  if (!text) return;
  const struct {
    char from[6];
    size_t n;
    char to;
  } words[] = {{".AND.", 5, '^'}, {".OR.", 4, '|'}, {".NOT.", 5, '!'}, {"!=", 2, '#'},
               {"<>", 2, '#'},    {"==", 2, '?'},   {">=", 2, '}'},    {"<=", 2, '{'}};
  char* w = text;
  const char* r = text;
  char q = 0;
  while (*r) {
    char c = *r;
    if (c == '\n') q = 0;
    else if (q) q = c == q ? 0 : q;
    else if (isquote(c)) q = c;
    else if (big5lead(c) && r[1]) {
      *w++ = *r++;
    } else {
      bool done = false;
      for (const auto& wd : words) {
        if (std::strncmp(r, wd.from, wd.n) != 0 && !(wd.from[0] == '.' && opword(r, wd.from, wd.n)))
          continue;
        *w++ = wd.to;
        // Each word is at least two bytes long and becomes one, so w never passes r and the text
        // can be rewritten in its own buffer.
        r += wd.n;
        done = true;
        break;
      }
      if (done) continue;
    }
    *w++ = *r++;
  }
  *w = 0;
  if (std::strncmp(text, "ASSI", 4) == 0) asetrewrite(text, '(');
}

void asetrewrite(char* text, char sep) {
  if (!text) return;
  std::string_view s = text;
  std::vector<uint8_t> m = exprmask(s);
  auto plain = [&](char c, size_t from) {
    for (size_t i = from; i < s.size(); i++)
      if (s[i] == c && m[i] == EXPRPLAIN) return i;
    return NONE;
  };
  size_t b = plain(sep, 0);
  // "ASSIGN(" has its separator at index 6, the last place accepted.
  if (b == NONE || b >= 7) return;
  size_t lb = plain('[', b + 1);
  if (lb == NONE) return;
  // In "ASSIGN(A,B[1])" the comma at 8 comes before the "[" at 10, so the bracket belongs to the
  // value and the text stays as it is.
  for (size_t i = b + 1; i < lb; i++)
    if (m[i] == EXPRPLAIN && (s[i] == ',' || isopchar(s[i]))) return;
  size_t rb = plain(']', lb + 1);
  // "ASSIGN(A[2],5)" has b = 6, lb = 8 and rb = 10 and becomes "ASET(A,2,5)". Without a closing
  // bracket everything after the "[" is kept.
  std::string out = "ASET";
  out += sep;
  out += s.substr(b + 1, lb - b - 1);
  out += ',';
  if (rb == NONE) {
    out += s.substr(lb + 1);
  } else {
    out += s.substr(lb + 1, rb - lb - 1);
    out += s.substr(rb + 1);
  }
  std::memcpy(text, out.c_str(), out.size() + 1);   // never longer than the text
}

