// Text lists: line, cell, step and field splitting and joining; the statement tokenizer.
#include "core/textlist.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "langcore/pieces.h"
#include "langcore/stmtwords.h"

namespace {

constexpr int LINEWIDTH = 512;      // default line width of splitarray and splitline
constexpr int ROWWIDTH = 4096;      // longest row of rowssplit

// End of the line that starts at p and the start of the next (null after the last line).
const char* lineend(const char* p, const char** next) {
  const char* e = p;
  while (*e && *e != '\r' && *e != '\n') e++;
  // For "A\r\nB" n steps from the CR over the LF to B, one break. For "A\n\rB" it stops at the CR,
  // so the next line is empty.
  const char* n = e;
  if (*n == '\r') n++;
  if (*e == '\n' || (*e == '\r' && *n == '\n')) n++;
  *next = (*e && *n) ? n : nullptr;   // a final break starts no empty line
  return e;
}

// Each TAB becomes the same number of blanks wherever it stands, with no tab stops: at size 4,
// "AB\tC" has four blanks between B and C. A size of 0 or less drops the TAB.
std::string expandtabs(std::string_view s, const CORESET& set) {
  std::string out;
  int tab = set.edittabsize > 0 ? set.edittabsize : 0;
  for (char c : s) {
    if (c == '\t') out.append(size_t(tab), ' ');
    else out += c;
  }
  return out;
}

// A view need not end in a NUL, so arraysetstr gets a terminated copy, which lives only until the
// call returns.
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
  // The body runs before p is tested again, so an empty text still gives one empty line.
  for (char* p = text; p;) {
    const char* next;
    char* e = const_cast<char*>(lineend(p, &next));
    // lineend has already found the next line, so the break can be overwritten. At the end of the
    // text nothing is written.
    if (*e) *e = 0;
    size_t len = size_t(e - p);
    if (mode != 2 && std::memchr(p, '\t', len)) {
      std::string line = expandtabs({p, len}, set);
      if (line.size() > size_t(width)) line.resize(size_t(width));
      // The expanded line exists only in this local string, so it is stored as a string and not as
      // a pointer into text.
      arraysetstr(list, line.c_str(), n);
      if (int(line.size()) > longest) longest = int(line.size());
    } else {
      if (int(len) > longest) longest = int(len);
      if (len > size_t(width)) p[width] = 0;
      // The slot points into the caller's text, which must stay alive and unchanged as long as the
      // list uses it.
      arraysetptr(list, p, n);
    }
    n++;
    p = const_cast<char*>(next);
  }
  return mode == 1 ? longest : int(n);
}

CTYPE splitline(const char* text, int n, int width, const CORESET& set) {
  if (!text || n < 1) return CTYPE();
  std::string line;
  if (!textline(text, n, width <= 0 ? LINEWIDTH : width, set.edittabsize > 0 ? set.edittabsize : 0, line))
    return CTYPE();
  return CTYPE(line.c_str());
}

// A null text counts 0 lines here, while splitarray makes one empty line of it.
int countlines(const char* text) { return text ? linecount(text) : 0; }

// ---- pieces ----

char inquotes(const char* text, const char* pos) {
  if (!text || !pos || pos < text || *pos == '\t') return 0;
  char q = 0;
  // The byte at pos is stepped through too, so a quote standing there counts in the answer.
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
  // An empty last piece is not stored: at ',' "A,B," gives 2 pieces, while "A,,B" gives 3 with an
  // empty one in the middle.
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
  // Without a BEL outside quotes the text stays one plain slot and its commas are not split: "A,B"
  // is one text, but "A,B\aC" gives the nested fields A and B, then the text C.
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
  // A text without a TAB is kept whole even if it holds BELs; steps are split only in a row of
  // several cells. "X\tA\aB" gives the text X and a nested list of A and B.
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

std::shared_ptr<ARRAY> cellcode(ARRAY& row, uint32_t c) {
  if (c >= row.count) return nullptr;
  auto a = std::make_shared<ARRAY>();
  // Nested steps are moved out, so do not count on the row's cell still holding them after this
  // call.
  if (arraytype(row, c) == 'A') {
    *a = std::move(arraynest(row, c));
    return a;
  }
  std::string t = arraytext(row, c);
  // For a cell of blanks and CRs only, find_last_not_of answers npos, and npos + 1 is 0, so the
  // whole text is erased and the answer is null.
  t.erase(t.find_last_not_of(" \r") + 1);
  if (t.empty()) return nullptr;
  arraysetstr(*a, t.c_str(), 0);
  return a;
}

void rowssplit(const char* text, ARRAY& list, int width) {
  // splitarray cuts its text in place and its slots point into it, so it works on a copy that
  // outlives lines. Mode 2 keeps the TABs that splittab needs.
  std::string copy = text ? text : "";
  ARRAY lines;
  splitarray(copy.data(), lines, width > 0 ? width : ROWWIDTH, 2);
  arrayinit(list, 0);
  for (uint32_t i = 0; i < lines.count; i++) {
    const char* line = arraytext(lines, i);
    // An empty line still fills its slot, so slot i stays line i of the text.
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
    // The reverse of splitbel: the steps A and (B, C) become "A\aB,C". Blanks are trimmed only at
    // the end of the whole cell, not at each step.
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
    // The break goes before a row, and first is cleared only by a row that is written, so skipped
    // rows leave no empty lines and no break follows the last row.
    if (!first) ctypecat(out, count > 0 ? "\n" : "\r\n");
    first = false;
    // A given count overrides the row's own length: with count 4 each written row has four cells
    // and three TABs.
    uint32_t cells = count > 0 ? uint32_t(count) : row.count;
    for (uint32_t j = 0; j < cells; j++) {
      if (j) ctypecat(out, "\t");
      ctypecat(out, celltext(row, j).c_str());
    }
  }
}

// ---- statement tokenizer ----

bool stmtsplit(const char* line, ARRAY& list) {
  std::vector<std::string> words;
  bool open = stmtwords(line ? line : "", words, synkestra);
  // The list is cleared only after the words are copied out, so line may be a text that list
  // itself holds.
  arrayinit(list, 0);
  for (uint32_t i = 0; i < words.size(); i++) arraysetstr(list, words[i].c_str(), i);
  return open;
}

void syntaxsplit(CTYPE& text, ARRAY& list) {
  splitarray(text.text ? text.text : const_cast<char*>(emptytext), list, LINEWIDTH, 2);
  for (uint32_t i = 0; i < list.count; i++) {
    std::string line = arraytext(list, i);   // the slot points into text until replaced
    stmtsplit(line.c_str(), arraynest(list, i));
  }
  // Freed last, because the slots point into text until the loop has turned each one into a nested
  // list.
  ctypefree(text);
}
