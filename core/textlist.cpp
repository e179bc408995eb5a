// Text lists: line, cell, step and field splitting and joining; the statement tokenizer.
#include "core/textlist.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int LINEWIDTH = 512;      // default line width of splitarray and splitline
constexpr int ROWWIDTH = 4096;      // longest row of rowssplit

bool isquote(char c) { return c == '\'' || c == '"'; }

// Advances the quote state over c: opens when none is open, closes on the same kind.
void quotestep(char& q, char c) {
  if (!isquote(c)) return;
  if (!q) q = c;
  else if (c == q) q = 0;
}

// End of the line that starts at p and the start of the next (null after the last line).
const char* lineend(const char* p, const char** next) {
  const char* e = p;
  while (*e && *e != '\r' && *e != '\n') e++;
  const char* n = e;
  if (*n == '\r') n++;
  if (*e == '\n' || (*e == '\r' && *n == '\n')) n++;
  *next = (*e && *n) ? n : nullptr;   // a final break starts no empty line
  return e;
}

std::string expandtabs(std::string_view s, const CORESET& set) {
  std::string out;
  int tab = set.edittabsize > 0 ? set.edittabsize : 0;
  for (char c : s) {
    if (c == '\t') out.append(size_t(tab), ' ');
    else out += c;
  }
  return out;
}

// Byte offsets of the separators in s: outside quotes unless quotes is false; a TAB is
// never inside quotes.
std::vector<size_t> separators(std::string_view s, char sep, bool quotes) {
  std::vector<size_t> at;
  char q = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (quotes) quotestep(q, s[i]);
    if (s[i] == sep && (!q || sep == '\t')) at.push_back(i);
  }
  return at;
}

// The pieces between separators; nothing after the last separator gives no piece.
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

void setview(ARRAY& a, std::string_view s, uint32_t i) { arraysetstr(a, std::string(s).c_str(), i); }

size_t rtrimlen(const char* s) {
  size_t n = std::strlen(s);
  while (n && s[n - 1] == ' ') n--;
  return n;
}

}  // namespace

// ---- lines ----

int splitarray(char* text, ARRAY& list, int width, int mode, const CORESET& set) {
  arrayinit(list, 0);
  if (width <= 0) width = LINEWIDTH;
  if (!text) {
    arraysetstr(list, emptytext, 0);
    return mode == 1 ? 0 : 1;
  }
  int longest = 0;
  uint32_t n = 0;
  for (char* p = text; p;) {
    const char* next;
    char* e = const_cast<char*>(lineend(p, &next));
    if (*e) *e = 0;
    size_t len = size_t(e - p);
    if (mode != 2 && std::memchr(p, '\t', len)) {
      std::string line = expandtabs({p, len}, set);
      if (line.size() > size_t(width)) line.resize(size_t(width));
      arraysetstr(list, line.c_str(), n);
      if (int(line.size()) > longest) longest = int(line.size());
    } else {
      if (int(len) > longest) longest = int(len);
      if (len > size_t(width)) p[width] = 0;
      arraysetptr(list, p, n);
    }
    n++;
    p = const_cast<char*>(next);
  }
  return mode == 1 ? longest : int(n);
}

CTYPE splitline(const char* text, int n, int width, const CORESET& set) {
  if (!text || n < 1) return CTYPE();
  if (width <= 0) width = LINEWIDTH;
  const char* p = text;
  for (int i = 1; p; i++) {
    const char* next;
    const char* e = lineend(p, &next);
    if (i == n) {
      std::string line = expandtabs({p, size_t(e - p)}, set);
      if (line.size() > size_t(width)) line.resize(size_t(width));
      return CTYPE(line.c_str());
    }
    p = next;
  }
  return CTYPE();
}

int countlines(const char* text) {
  if (!text || !*text) return 0;
  int n = 0;
  size_t len = 0;
  for (; text[len]; len++)
    if (text[len] == '\n') n++;
  return text[len - 1] == '\n' ? n : n + 1;
}

// ---- pieces ----

char inquotes(const char* text, const char* pos) {
  if (!text || !pos || pos < text || *pos == '\t') return 0;
  char q = 0;
  for (const char* p = text; p <= pos && *p; p++) quotestep(q, *p);
  return q;
}

uint32_t splitwith(char* text, ARRAY& list, char sep) {
  arrayinit(list, 0);
  if (!text) return 0;
  uint32_t n = 0;
  char* start = text;
  for (size_t at : separators(text, sep, true)) {
    text[at] = 0;
    arraysetptr(list, start, n++);
    start = text + at + 1;
  }
  if (*start) arraysetptr(list, start, n++);
  return n;
}

CTYPE splitpiece(const char* text, int n, char sep, int mode) {
  if (!text || n < 0) return CTYPE();
  std::vector<std::string_view> ps = pieces(text, sep, mode != 2);
  if (size_t(n) >= ps.size()) return CTYPE();
  return CTYPE(std::string(ps[size_t(n)]).c_str());
}

void splitbel(const char* text, ARRAY& list) {
  arrayinit(list, 0);
  std::string_view s = text ? text : "";
  if (separators(s, '\a', true).empty()) {
    setview(list, s, 0);
    return;
  }
  uint32_t i = 0;
  for (std::string_view step : pieces(s, '\a', true)) {
    if (separators(step, ',', true).empty()) {
      setview(list, step, i++);
      continue;
    }
    ARRAY& fields = arraynest(list, i++);
    uint32_t j = 0;
    for (std::string_view f : pieces(step, ',', true)) setview(fields, f, j++);
  }
}

void splittab(const char* text, ARRAY& list) {
  arrayinit(list, 0);
  std::string_view s = text ? text : "";
  if (s.find('\t') == std::string_view::npos) {
    setview(list, s, 0);
    return;
  }
  uint32_t i = 0;
  for (std::string_view cell : pieces(s, '\t', false)) {
    if (separators(cell, '\a', true).empty()) setview(list, cell, i++);
    else splitbel(std::string(cell).c_str(), arraynest(list, i++));
  }
}

void rowssplit(const char* text, ARRAY& list, int width) {
  std::string copy = text ? text : "";
  ARRAY lines;
  splitarray(copy.data(), lines, width > 0 ? width : ROWWIDTH, 2);
  arrayinit(list, 0);
  for (uint32_t i = 0; i < lines.count; i++) {
    const char* line = arraytext(lines, i);
    if (*line) splittab(line, arraynest(list, i));
    else arraysetstr(list, emptytext, i);
  }
}

// One cell of a row as text without trailing blanks; the row's own texts are trimmed in
// place, a cell of steps is joined back with BEL and ",".
static std::string celltext(ARRAY& row, uint32_t j) {
  char t = arraytype(row, j);
  if (t == 'A') {
    CTYPE joined;
    ARRAY& steps = arraynest(row, j);
    for (uint32_t k = 0; k < steps.count; k++) {
      if (k) ctypecat(joined, "\a");
      if (arraytype(steps, k) == 'A') {
        ARRAY& fields = arraynest(steps, k);
        for (uint32_t m = 0; m < fields.count; m++) {
          if (m) ctypecat(joined, ",");
          ctypecat(joined, arraytext(fields, m));
        }
      } else {
        ctypecat(joined, arraytext(steps, k));
      }
    }
    const char* s = ctypetext(joined);
    return std::string(s, rtrimlen(s));
  }
  const char* s = arraytext(row, j);
  size_t n = rtrimlen(s);
  if (t == 'C' && s[n]) const_cast<char*>(s)[n] = 0;   // own text: trimmed in place
  return std::string(s, n);
}

void rowsjoin(ARRAY& rows, CTYPE& out, int count, bool keep) {
  ctypefree(out);
  bool first = true;
  for (uint32_t r = 0; r < rows.count; r++) {
    if (arraytype(rows, r) != 'A') continue;   // a missing row
    ARRAY& row = arraynest(rows, r);
    std::string head = celltext(row, 0);
    if (!keep && head.find_first_not_of(' ') == std::string::npos) continue;
    if (!first) ctypecat(out, count > 0 ? "\n" : "\r\n");
    first = false;
    uint32_t cells = count > 0 ? uint32_t(count) : row.count;
    for (uint32_t j = 0; j < cells; j++) {
      if (j) ctypecat(out, "\t");
      ctypecat(out, celltext(row, j).c_str());
    }
  }
}

// ---- statement tokenizer ----

namespace {

constexpr const char* OPERATORS = "^|!><=#}{$?+-*/";

bool isop(char c) { return c && std::strchr(OPERATORS, c); }

bool startsnocase(std::string_view s, const char* w) {
  size_t n = std::strlen(w);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != w[i]) return false;
  }
  return true;
}

// After these a minus begins a new word (a negative value), not a subtraction.
bool minusstarts(std::string_view piece) {
  for (const char* w : {"SAY", "WITH", "RETU", "SEEK", "KEY", "SKIP"})
    if (startsnocase(piece, w)) return true;
  return false;
}

bool equalnocase(std::string_view s, const char* w) { return s.size() == std::strlen(w) && startsnocase(s, w); }

struct Tokenizer {
  std::string_view s;
  ARRAY& list;
  std::string word;
  uint32_t count = 0;
  bool afterblank = false;   // the word just ended at a blank and nothing has begun since
  bool trail = false;        // the last byte taken was the second byte of a Big5 character

  void take(std::string_view bytes, bool big5 = false) {
    word.append(bytes);
    afterblank = false;
    trail = big5;
  }
  void end() {
    arraysetstr(list, word.c_str(), count++);
    word.clear();
    trail = false;
  }
  // The word is a statement's head after which a value begins, a negative one too: "?", "??",
  // IF and CASE as the first word, WHILE after DO.
  bool valuehead() const {
    if (count == 0)
      return word == "?" || word == "??" || equalnocase(word, "IF") || equalnocase(word, "CASE");
    if (count != 1 || word.size() < 4 || word.size() > 5) return false;
    return equalnocase(arraytext(list, 0), "DO") &&
           startsnocase(word, std::string("WHILE", word.size()).c_str());
  }
  size_t skipblanks(size_t i) const {
    while (i < s.size() && s[i] == ' ') i++;
    return i;
  }
  size_t blank(size_t i);
  bool run();
};

// Handles the blank run at i; returns where scanning goes on.
size_t Tokenizer::blank(size_t i) {
  size_t j = skipblanks(i);
  if (j >= s.size()) return j;   // trailing blanks end the line
  char before = (i > 0 && !trail) ? s[i - 1] : 0;   // a Big5 second byte is no operator
  char next = s[j];
  if (before == '!' && s[0] != '!') {   // "! x" keeps its blank
    take(s.substr(i, 1));
    return i + 1;
  }
  if (next == '-') {
    size_t k = word.rfind(' ');
    std::string_view piece = std::string_view(word).substr(k == std::string::npos ? 0 : k + 1);
    if (minusstarts(piece) || valuehead()) {
      end();
      return j;
    }
    size_t after = skipblanks(j + 1);   // a minus between operands: blanks, minus, blanks
    take(s.substr(i, after - i));
    return after;
  }
  bool keepapart = (next == '*' && j + 1 < s.size() && s[j + 1] == '.') ||
                   (next == '!' && before != '^' && before != '|');
  bool glue = !keepapart && (isop(next) || (isop(before) && before != '=' && s[0] != '?'));
  if (!glue && next == '.') {
    char c = j + 1 < s.size() ? s[j + 1] : 0;
    // ".AND." goes on; ".T.", ".F." and a number (".5") do not
    glue = !(c && (std::strchr("TtFf.", c) || (c >= '0' && c <= '9')));
  }
  if (glue) {
    take(s.substr(i, j - i));
    return j;
  }
  end();
  afterblank = true;
  return j;
}

bool Tokenizer::run() {
  char q = 0;
  bool embedded = false;   // inside a literal embedded in a double-quoted part
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (q) {
      if (q == '\'' && c == '\'') q = 0;
      else if (q == '"' && c == '"') {
        if (embedded) embedded = false;
        else if (i > 0 && std::strchr("=><$", s[i - 1]) && s.find('"', i + 1) != std::string_view::npos)
          embedded = true;
        else q = 0;
      }
      take(s.substr(i++, 1));
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < s.size()) {   // a Big5 character
      take(s.substr(i, 2), true);
      i += 2;
      continue;
    }
    if (isquote(c)) q = c;
    else if (c == '(' || c == '[') depth++;
    else if (c == ')' || c == ']') depth--;
    else if (depth <= 0 && (c == '\t' || c == ',')) {
      if (!afterblank) end();
      afterblank = false;
      i = skipblanks(i + 1);
      continue;
    } else if (depth <= 0 && c == ' ') {
      i = blank(i);
      continue;
    }
    take(s.substr(i++, 1));
  }
  if (!word.empty()) end();
  return q != 0;
}

}  // namespace

bool stmtsplit(const char* line, ARRAY& list) {
  arrayinit(list, 0);
  std::string_view s = line ? line : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  Tokenizer t{s, list, {}};
  return t.run();
}

void syntaxsplit(CTYPE& text, ARRAY& list) {
  splitarray(text.text ? text.text : const_cast<char*>(emptytext), list, LINEWIDTH, 2);
  for (uint32_t i = 0; i < list.count; i++) {
    std::string line = arraytext(list, i);   // the slot points into text until replaced
    stmtsplit(line.c_str(), arraynest(list, i));
  }
  ctypefree(text);
}
