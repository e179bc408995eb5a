/*
 * Cuts texts into pieces at a separator byte, and into lines. separators collects the offsets,
 * with quotestep carrying the quote state from byte to byte, and pieces slices between them. The
 * slices are views, so the caller's text must outlive them; piecetext returns a copy. The line
 * functions work apart from these and scan from the start of the text at each call.
 */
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
  // "a,,b," gives "a", an empty piece and "b"; an empty s gives none.
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

std::string piecetext(std::string_view s, int n, char sep) {
  if (n < 0) return "";
  std::vector<std::string_view> ps = pieces(s, sep, true);
  return size_t(n) < ps.size() ? std::string(ps[size_t(n)]) : "";
}

bool textline(std::string_view text, int n, int width, int tabsize, std::string& line) {
  line.clear();
  if (n < 1) return false;
  size_t p = 0;
  for (int i = 1;; i++) {
    size_t e = p;
    while (e < text.size() && text[e] != '\r' && text[e] != '\n') e++;
    if (i == n) {
      for (size_t k = p; k < e && line.size() < size_t(width); k++) {
        if (text[k] == '\t' && tabsize >= 0) line.append(size_t(tabsize), ' ');
        else line += text[k];
      }
      // A TAB's blanks are appended together and can overshoot width.
      if (line.size() > size_t(width)) line.resize(size_t(width));
      return true;
    }
    // For "a\r\nb" e is 1 and next becomes 3, past both bytes of the break.
    size_t next = e;
    if (next < text.size() && text[next] == '\r') next++;
    if (e < text.size() && (text[e] == '\n' || (text[e] == '\r' && next < text.size() && text[next] == '\n'))) next++;
    if (e >= text.size() || next >= text.size()) return false;
    p = next;
  }
}

int linecount(std::string_view text) {
  if (text.empty()) return 0;
  int n = 0;
  for (char c : text)
    if (c == '\n') n++;
  return text.back() == '\n' ? n : n + 1;
}
