// The keyword table: its rows and names built from keywords.def, keyword lookup, user-function
// rows and the handlers that many rows share.
#include "lang/keyword.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/bi/bi_log.h"
#include "lang/bi/bi_whole.h"
#include "lang/bi/bi_area.h"
#include "lang/bi/bi_move.h"
#include "lang/bi/bi_change.h"
#include "lang/bi/builtins.h"
#include "lang/bi/bi_sys.h"
#include "lang/intp.h"

// Copies compile-time rows into the run-time keyword table, finds rows by name and lends the free
// rows behind them to user functions. A free row carries letter 'X' until userfuncadd claims it,
// and userfuncreset frees them all again. Each of these changes raises kwnamegen. The handlers at
// the end take no arguments: they learn from callframe which row runs.
KWTABLE kwtable;

namespace {

struct KWDEF {
  int index;
  const char* name;   // null for a row without keyword
  uint8_t count;
  char letter;
  KWHANDLER handler;
};

// Rows without keyword keep letter "V": a letter of 0 marks the end row only.
constexpr KWDEF kwdefs[] = {
#define KW(i, n, c, l, h) {i, n, c, l, h},
#define KWGAP(i) {i, nullptr, 0, 'V', nullptr},
#include "lang/keywords.def"
#undef KW
#undef KWGAP
};
static_assert(std::size(kwdefs) == KWNAMED, "keywords.def holds every named row");

// Only this check reads the index field: keywordreset copies rows by position, so two swapped
// lines would otherwise trade names and handlers.
constexpr bool kwinorder() {
  for (int i = 0; i < KWNAMED; i++)
    if (kwdefs[i].index != i) return false;
  return true;
}
static_assert(kwinorder(), "keywords.def rows are in row order");

constexpr bool kwnamesfit() {
  for (const KWDEF& d : kwdefs)
    if (d.name && std::string_view(d.name).size() >= size_t(KWNAMEW)) return false;
  return true;
}
static_assert(kwnamesfit(), "keyword names have at most 10 characters");

// The name cell of a name: at most 10 characters, blank-padded to 4, NUL-filled.
void namecell(char* cell, const char* name) {
  std::memset(cell, 0, KWNAMEW);
  // Stopping at 10 characters keeps the cell's last byte NUL; a null name gives four blanks.
  size_t n = name ? strnlen(name, KWNAMEW - 1) : 0;
  if (n) std::memcpy(cell, name, n);
  for (; n < 4; n++) cell[n] = ' ';
}

// kwnamegen is defined further down, but its constant 0 is set before any dynamic initializer
// runs, so the increment made here is kept.
[[maybe_unused]] const bool g_started = (keywordreset(), true);   // the table exists from start-up

// The running row's name without its padding.
std::string runningname() {
  std::string s = keywordname(callframe.keyword);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

uint32_t kwnamegen = 0;

void keywordreset() {
  kwnamegen++;
  for (int i = 0; i < KWNAMED; i++) {
    const KWDEF& d = kwdefs[i];
    kwtable.rows[i] = {d.handler, d.count, d.letter};
    std::memset(kwtable.names[i], 0, KWNAMEW);
    if (d.name) namecell(kwtable.names[i], d.name);
  }
  for (int i = KWFREE; i < KWEND; i++) {
    kwtable.rows[i] = {userrowcall, 0, 'X'};
    std::memset(kwtable.names[i], 0, KWNAMEW);
  }
  kwtable.rows[KWEND] = {nullptr, 0, 0};
  std::memset(kwtable.names[KWEND], 0, KWNAMEW);
}

const char* keywordresource(int id) {
  int row = id - KWRES;
  return row >= 0 && row < KWNAMED ? kwdefs[row].name : nullptr;
}

const char* keywordname(int row) { return row >= 0 && row < KWROWS ? kwtable.names[row] : ""; }

int keywordfind(const char* name) {
  if (!name || !*name) return 0;
  char buf[KWNAMEW];
  std::memset(buf, ' ', sizeof buf);
  size_t n = strnlen(name, KWNAMEW - 1);
  std::memcpy(buf, name, n);
  // Short names are compared with their padding, so "USE" needs a cell starting "USE ", while
  // "REPLI" finds REPLICATE by prefix. Row 0 is also the answer for no match, so a caller cannot
  // tell the two apart.
  size_t len = std::max<size_t>(n, 4);
  for (int i = 0; i < KWEND; i++)
    if (std::memcmp(kwtable.names[i], buf, len) == 0) return i;
  return 0;
}

void userfuncadd(const char* name, int count, char letter) {
  if (!name || !*name) return;
  if (letter == 'X') {   // the letter of a free row: the next function would take this row
    errorreport(MSG_BADARG, (std::string(name) + " X").c_str());
    return;
  }
  char cell[KWNAMEW];
  namecell(cell, name);
  // Free rows are bound in table order, so the walk passes the bound names before it reaches a
  // free row and meets a duplicate first. Whole cells are compared here, not prefixes as in
  // keywordfind.
  for (int i = 0; i < KWROWS; i++) {
    KEYWORD& r = kwtable.rows[i];
    if (r.letter == 0) {
      errorreport(MSG_OVERLIMIT, "USER FUNCTION");
      return;
    }
    if (r.letter == 'X') {
      kwnamegen++;
      std::memcpy(kwtable.names[i], cell, KWNAMEW);
      r.count = uint8_t(std::clamp(count, 0, 255));
      r.letter = letter ? letter : 'V';   // a letter of 0 would end the table
      return;
    }
    if (std::strcmp(kwtable.names[i], cell) == 0) {
      errorreport(MSG_TWICE, name);
      return;
    }
  }
}

void userfuncreset() {
  kwnamegen++;
  for (int i = KWNAMED; i < KWEND; i++) {
    // The handler set by keywordreset must stay, because userfuncadd fills in only name, count and
    // letter.
    kwtable.rows[i].letter = 'X';
    std::memset(kwtable.names[i], 0, KWNAMEW);
    kwtable.names[i][0] = ' ';
  }
}

// The cells INT.total, 2A and n bind TOTAL with count 2 and letter N: the count ends at the first
// character that is no digit. An empty letter cell means 'V'.
void userfunsbind(const char* list) {
  std::string_view s = list ? list : "";
  while (!s.empty()) {
    size_t end = s.find_first_of("\r\n");
    std::string_view line = s.substr(0, end);
    // Cutting at either CR or LF makes a CRLF pair leave an empty line, which the "INT." test
    // passes over.
    s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
    std::string_view cells[3];
    for (auto& c : cells) {
      size_t tab = line.find('\t');
      c = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    if (cells[0].size() <= 4 || cells[0].substr(0, 4) != "INT.") continue;
    std::string name(cells[0].substr(4, KWNAMEW - 1));
    for (size_t i = 0; i < name.size(); i++) {   // a Big5 second byte is no letter
      if (static_cast<unsigned char>(name[i]) >= 0x80) i++;
      else if (name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 'a' + 'A');
    }
    int count = 0;
    for (char c : cells[1]) {
      if (c < '0' || c > '9') break;
      count = std::min(count * 10 + (c - '0'), 255);
    }
    char letter = cells[2].empty() ? 'V' : cells[2][0];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    userfuncadd(name.c_str(), count, letter);
  }
}

void kwnothing() {}

void kwmissing() { errorreport(MSG_NOKEYWORD, runningname().c_str()); }

void userrowcall() {
  // A true result ends the call here; otherwise the module's RETURN value goes into this call's
  // own result slot.
  if (dllrowcall(callframe.keyword)) return;
  intpcall(runningname().c_str(), "", "", callframe.resultslot);
}

void kwbadarg() { errorreport(MSG_BADARG, (runningname() + "()").c_str()); }
