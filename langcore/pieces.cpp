#include "langcore/pieces.h"

static bool isquote(char c) { return c == '\'' || c == '"'; }

void quotestep(char& q, char c) {
  if (!isquote(c)) return;
  if (!q) q = c;
  else if (c == q) q = 0;
}

std::vector<size_t> separators(std::string_view s, char sep, bool quotes) {
  std::vector<size_t> at;
  char q = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (quotes) quotestep(q, s[i]);
    if (s[i] == sep && (!q || sep == '\t')) at.push_back(i);
  }
  return at;
}

std::vector<std::string_view> pieces(std::string_view s, char sep, bool quotes) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t at : separators(s, sep, quotes)) {
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

std::string piecetext(std::string_view s, int n, char sep) {
  if (n < 0) return "";
  std::vector<std::string_view> ps = pieces(s, sep, true);
  return size_t(n) < ps.size() ? std::string(ps[size_t(n)]) : "";
}
