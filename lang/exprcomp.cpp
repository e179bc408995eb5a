// The expression compiler: KESTRA's caller of the shared reducer, and the quote-aware searches.
#include "lang/exprcomp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "langcore/msgno.h"
#include "core/textlist.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "langcore/exprreduce.h"
#include "langcore/opwords.h"
#include "langcore/synpolicy.h"

// Compiles expression text into steps and finds characters outside quotes. exprcompilecell passes
// a cell's text to exprcompile, which translates the operator words, lets exprsteps run the shared
// reducer and splits what comes back. Reducer errors return through reduceerror to compileerror,
// which serves the hook or the WARNING box. The searches build a byte mask first and accept a
// match only where it starts on a PLAIN byte.
EXPRCOMPSTATE exprcomp;

namespace {

COMPILEERRHOOK g_errhook = nullptr;

constexpr uint8_t PLAIN = EXPRPLAIN;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void reduceerror(void*, int num, const char* text) { compileerror(num, text); }
int reducekeyword(void*, const char* name) { return keywordfind(name); }

// The text's byte mask, or an empty one for a null text.
std::vector<uint8_t> maskof(const char* text) { return exprmask(text ? text : ""); }


}  // namespace

void exprcompreset() { exprcomp = EXPRCOMPSTATE(); }

bool exprsteps(const char* text, CTYPE& out) {
  std::string_view s = trimmed(text ? text : "");
  // Blank text counts as success with nothing appended, so callers must check out themselves.
  if (s.empty()) return true;
  EXPRHOST host{nullptr, reduceerror, reducekeyword, exprcomp.names != 0, lang.errordisplay != 0};
  std::string compiled;
  if (!exprreduce(s, synkestra, host, compiled)) return false;
  if (!compiled.empty()) ctypecat(out, compiled.c_str());
  return true;
}

bool exprcompile(char* text, ARRAY& steps) {
  if (!text || !*text) return false;
  opwords(text);
  CTYPE out;
  // The length test catches blank text, which exprsteps lets through; steps is first touched after
  // all three tests pass.
  if (!exprsteps(text, out) || out.length == 0 || lang.exprstep >= STEPSTOP) return false;
  splitbel(ctypetext(out), steps);
  return true;
}

ARRAY* exprcompilecell(ARRAY& rows, uint32_t row, uint32_t cell) {
  if (arraytype(rows, row) != 'A') return nullptr;
  ARRAY& r = arraynest(rows, row);
  if (arraytype(r, cell) == 'A') return nullptr;
  // A copy, because opwords rewrites its text in place and a failed compile must leave the cell
  // unchanged.
  std::string text = arraytext(r, cell);
  ARRAY steps;
  if (!exprcompile(text.data(), steps)) return nullptr;
  ARRAY& c = arraynest(r, cell);
  c = std::move(steps);
  return &c;
}

COMPILEERRHOOK compileerrorhook(COMPILEERRHOOK hook) {
  COMPILEERRHOOK old = g_errhook;
  g_errhook = hook;
  return old;
}

void compileerror(int num, const char* text) {
  // With a hook set, no box appears and the step counters are not stopped here.
  if (g_errhook) {
    g_errhook(num, text);
    return;
  }
  // while the box is up the status line shows the message too: a run without a screen (the
  // echo) keeps it
  bool status = !msgtableempty();
  if (status) errorstatus(0, num, text);
  warnmsg(num, text);
  if (status) errorstatus(0, 0, nullptr);
  stepstopall();
}

int quotefind(const char* text, int from, char c1, char c2) {
  std::vector<uint8_t> m = maskof(text);
  for (size_t i = from < 0 ? 0 : size_t(from); i < m.size(); i++)
    if ((text[i] == c1 || text[i] == c2) && m[i] == PLAIN) return int(i);
  return -1;
}

int quotefindlast(const char* text, int from, char c1, char c2) {
  std::vector<uint8_t> m = maskof(text);
  if (from < 0) return -1;
  // i-- lowers i before the body reads it: from 2 starts at 3 and tests byte 2 first. A from past
  // the end is cut to the text's size.
  for (size_t i = std::min(size_t(from) + 1, m.size()); i-- > 0;)
    if ((text[i] == c1 || text[i] == c2) && m[i] == PLAIN) return int(i);
  return -1;
}

int quotesearch(const char* text, const char* sub, int from) {
  std::vector<uint8_t> m = maskof(text);
  size_t n = sub ? std::strlen(sub) : 0;
  if (!n) return -1;
  // The bound on i + n keeps memcmp inside the text: 5 bytes and a 2-byte sub end at i = 3.
  for (size_t i = from < 0 ? 0 : size_t(from); i + n <= m.size(); i++) {
    if (m[i] != PLAIN || std::memcmp(text + i, sub, n) != 0) continue;
    return int(i);
  }
  return -1;
}
