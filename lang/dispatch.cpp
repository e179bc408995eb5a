// The dispatcher: argument tokens decoded onto the evaluation stack, the call frame, the
// handler call, ASSIGN, and setresult.
//
// Argument tokens (item texts), by their first character:
//   |123  |-5      a whole number                     #1.25    a real number
//   |-NAME         the number NAME holds, sign turned
//   'x' "x" `x     a text; a closing quote is cut off in place and the opening quote becomes a
//                  backquote, so a step run again finds its text already cut
//   .T. .F.        a logical ("T" or "t" true)          \k   temporary k of the running expression
//   _NAME          a system variable                   &NAME the expression NAME's text holds
//   NAME           a parameter, field or memory variable (varresolve)
// An item that is a nested step list is a compiled expression, run by exprun.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/eval.h"
#include "langcore/exprreduce.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/dbflock.h"
#include "table/dbfrec.h"
#include "table/fieldstore.h"
#include "table/rules.h"

EVALSTACK evalstack;
CALLFRAME callframe;
uint8_t keepswitch = 1;

namespace {

[[maybe_unused]] const bool g_started = (evalstackinit(), true);

void* emptyvalue() { return const_cast<char*>(emptytext); }

// The row index before the point of a call item; -1 when the text holds none.
int rowof(const char* item) {
  int row = 0;
  auto [p, ec] = std::from_chars(item, item + std::strlen(item), row);
  return ec == std::errc() && p != item ? row : -1;
}

bool callable(int row) { return row >= 0 && row < KWEND && kwtable.rows[row].handler; }

bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What decoding one argument remembers for the dispatcher.
struct ARGINFO {
  int32_t pos = 0;      // position of a name, macro or slot reference
  int sysrow = -1;      // system-variable row
  int32_t varpos = 0;   // the position the value was taken from
  bool target = false;  // ASSIGN's target: its value is not read
};

void putnumber(uint32_t e, double x) {
  std::memcpy(evalstack.cells[e].bytes, &x, sizeof x);
  evalstack.values[e] = evalstack.cells[e].bytes;
  evalstack.types[e] = 'N';
}

void putposition(uint32_t e, int32_t pos, ARGINFO* info = nullptr) {
  if (info) info->varpos = pos;
  evalstack.from[e] = 0;
  void* v = nullptr;
  char t = varvalue(pos, &v);
  evalstack.types[e] = t;
  evalstack.values[e] = v;
  if (pos <= 0 || (info && info->target)) return;
  // a variable's value lives in the pool, which a later argument (a user function that assigns
  // the variable) or the handler may change or move: the entry keeps its own copy; an array is
  // taken again by its position once every argument is decoded
  VALCELL& c = evalstack.cells[e];
  switch (t) {
    case 'C':
      evalstack.texts[e] = static_cast<const char*>(v);
      evalstack.values[e] = evalstack.texts[e].data();
      evalstack.from[e] = pos;
      break;
    case 'D': case 'L':
      std::memcpy(c.bytes, v, t == 'L' ? 1 : 8);
      c.bytes[t == 'L' ? 1 : 8] = 0;
      evalstack.values[e] = c.bytes;
      break;
    case 'N':
      std::memcpy(c.bytes, v, sizeof(double));
      evalstack.values[e] = c.bytes;
      break;
    default: break;
  }
}

// Decodes item i of the step into stack entry e; false when the call must fail.
bool decodearg(ARRAY& step, uint32_t i, uint32_t e, ARGINFO& info) {
  evalstack.from[e] = 0;
  if (arraytype(step, i) == 'A') {
    putposition(e, exprun(arraynest(step, i), 'A'), &info);
    return true;
  }
  char* tok = const_cast<char*>(arraytext(step, i));   // the step's own text: cut in place
  switch (tok[0]) {
    case '|':
      if (tok[1] == '-' && exprnegname(tok[2])) {
        // a name (a Big5 one too), or a temporary ("-(A+B)" as an argument)
        int32_t pos = tok[2] == '\\' ? temppos(tok[3]) : varresolve(tok + 2);
        if (!pos && lang.errordisplay) return false;
        void* v = nullptr;
        double x = 0;
        if (varvalue(pos, &v) == 'N') std::memcpy(&x, v, sizeof x);
        putnumber(e, x == 0 ? 0 : -x);
      } else {
        putnumber(e, readwhole(tok + 1));
      }
      return true;
    case '#': putnumber(e, readreal(tok + 1)); return true;
    case '\'': case '"': case '`':
      evalstack.values[e] = quotedtext(tok);
      evalstack.types[e] = 'C';
      return true;
    case '\\':
      if (tok[1]) {
        int32_t slot = evalstate.slotbase + (tok[1] - '0');
        info.pos = slot > 0 ? -slot : 0;   // never a variable, whatever the character
        putposition(e, info.pos, &info);
        return true;
      }
      break;
    case '_': {
      int32_t pos = 0;
      int row = sysvarget(tok + 1, &pos);
      if (!row) return false;
      info.sysrow = row;
      putposition(e, pos, &info);
      return true;
    }
    case '&': {
      int32_t var = varresolve(tok + 1);
      if (!var) return false;
      void* v = nullptr;
      if (varvalue(var, &v) != 'C') {
        if (lang.errordisplay) errorreport(MSG_NOTTEXT, tok);   // a macro over a number, date ...
        return false;
      }
      int32_t pos = exprun(static_cast<const char*>(v), '&');
      if (!pos) return false;
      info.pos = pos;
      putposition(e, pos, &info);
      return true;
    }
    case '.':
      if (isletter(tok[1])) {
        VALCELL& c = evalstack.cells[e];
        c.bytes[0] = (tok[1] == 'T' || tok[1] == 't') ? 'T' : 'F';
        c.bytes[1] = 0;
        evalstack.values[e] = c.bytes;
        evalstack.types[e] = 'L';
        return true;
      }
      break;
    default: break;
  }
  info.pos = varresolve(tok);
  if (!info.pos && lang.errordisplay) return false;
  putposition(e, info.pos, &info);
  return true;
}

// ASSIGN to a field ("NAME" or "ALIAS->NAME") goes the one store path of an edited value: the
// record locked unless the program holds the table or this record already, the field's rules
// run as REPLACE runs them, only a lock taken here given back. Past the last record (COUNT TO a
// field leaves the table there) no record holds the value: refused with message 30.
void assignfield(const char* name, char type, const void* value) {
  int area = 0, field = 0;
  if (fieldref(name, &area, &field) == 0 && dbfnorecord(arealist.slots[area])) {
    errorreport(MSG_ENDOFTABLE, name);
    return;
  }
  RULEVALUE v;
  v.type = type == 'M' ? 'C' : type;
  if (type == 'N') std::memcpy(&v.num, value, sizeof v.num);
  else if (type == 'C' || type == 'M' || type == 'D' || type == 'L') v.text = static_cast<const char*>(value);
  else return;
  fieldstore(name, v, LOCKWAIT);
}

void assign(ARRAY& step, uint32_t first, uint32_t n, uint32_t s, const ARGINFO& target) {
  char type = n >= 2 ? evalstack.types[s + 1] : 'U';
  void* value = n >= 2 ? evalstack.values[s + 1] : emptyvalue();
  if (target.sysrow >= 0) sysvarset(target.sysrow, value, type);
  else if (target.pos > 0) memvarset(target.pos, "", value, type);
  else if (target.pos < 0) assignfield(arraytext(step, first + 1), type, value);
}

}  // namespace

void argput(uint32_t e, int32_t pos) { putposition(e, pos); }

void evalstackinit(uint32_t capacity) {
  if (capacity < EVALSTACKRESERVE + 1) capacity = EVALSTACKRESERVE + 1;
  evalstack.capacity = capacity;
  evalstack.top = 1;
  evalstack.values.assign(capacity, emptyvalue());
  evalstack.types.assign(capacity, 'U');
  evalstack.cells.assign(capacity, VALCELL{});
  evalstack.texts.assign(capacity, std::string());
  evalstack.from.assign(capacity, 0);
}

void dispatchreset() {
  evalstackinit(EVALSTACKSIZE);
  callframe = CALLFRAME();
  keepswitch = 1;
}

bool (*memoedittext)(std::string& text) = nullptr;

void memoeditstore() {
  std::string text;
  int32_t pos = argvariable(1);
  if (memoedittext && memoedittext(text) && pos > 0) varset('C', text.c_str(), pos);
}

int32_t argvariable(uint32_t i) {
  if (i < 1 || i > callframe.argc || argtype(i) != 'C') return 0;
  std::ptrdiff_t e = callframe.argv + i - evalstack.values.data();
  return e > 0 && size_t(e) < evalstack.from.size() ? evalstack.from[size_t(e)] : 0;
}

int execstmt(ARRAY& step, uint32_t first, uint32_t last, int32_t resultslot) {
  if (last == 0) last = step.count ? step.count - 1 : 0;
  const char* item = arraytext(step, first);
  int row = rowof(item);
  if (row == KW_NONE) return 0;
  if (row == KW_ERROR || (row > KW_ASSIGN && !callable(row)) || row < 0) {
    // also a row without keyword or beyond the table (damaged object text)
    const char* dot = std::strchr(item, '.');
    if (row == KW_ERROR && dot && dot[1] == '#') {   // a line that did not compile
      const char* colon = std::strchr(dot, ':');
      errorreport(std::atoi(dot + 2), colon ? colon + 1 : "");
      stepstopall();
      return 1;
    }
    if (lang.errordisplay) errorreport(MSG_NOKEYWORD, dot ? dot + 1 : item);
    return 1;
  }
  if (evalstack.top + EVALSTACKRESERVE > evalstack.capacity) {
    errorreport(MSG_INTERNAL, "STACK");
    return 1;
  }
  const KEYWORD kw = kwtable.rows[row];   // a handler may bind rows meanwhile
  uint32_t n = last > first ? last - first : 0;
  n = std::min<uint32_t>(n, std::min<uint32_t>(kw.count, KWMAXARGS));
  uint32_t s = evalstack.top;
  int32_t entryslot = memvar.slots.nextfree;
  for (uint32_t i = 0; i < n; i++) {
    evalstack.types[s + i] = 'U';
    evalstack.values[s + i] = emptyvalue();
  }
  ARGINFO target;
  bool ok = true;
  int32_t arrays[KWMAXARGS + 1];   // positions of variables that hold arrays (0: none), set per argument
  for (uint32_t i = 1; i <= n && ok; i++) {
    ARGINFO info;
    info.target = i == 1 && row == KW_ASSIGN;
    uint32_t e = evalstack.top;
    ok = decodearg(step, first + i, e, info);
    arrays[i] = ok && evalstack.types[e] == 'A' ? info.varpos : 0;
    evalstack.top++;
    if (i == 1) target = info;
  }
  for (uint32_t i = 1; i <= n && ok; i++)   // the pool may have moved meanwhile
    if (arrays[i] > 0) putposition(s + i - 1, arrays[i]);
  if (ok && lang.modstep >= STEPSTOP) ok = false;
  if (!ok) {
    memvar.slots.nextfree = entryslot;
    evalstack.top = s;
    return 1;
  }
  if (row == KW_OPERATE || row == KW_ASSIGN) {
    if (row == KW_ASSIGN) assign(step, first, n, s, target);
    memvar.slots.nextfree = entryslot;
    evalstack.top = s;
    return 0;
  }
  CALLFRAME saved = frameenter(row, kw.letter, s, n, resultslot ? resultslot : entryslot);
  kw.handler();
  if (row == KW_MEMOEDIT) memoeditstore();
  memvar.slots.nextfree = resultslot ? resultslot + 1 : entryslot;
  frameleave(saved, s);
  return 0;
}

CALLFRAME frameenter(int row, char letter, uint32_t s, uint32_t n, int32_t resultslot) {
  CALLFRAME saved = callframe;
  callframe.argc = n;
  callframe.argv = evalstack.values.data() + (s - 1);
  callframe.argt = evalstack.types.data() + (s - 1);
  callframe.declared = letter;
  callframe.keyword = row;
  callframe.resultslot = resultslot;
  return saved;
}

void frameleave(const CALLFRAME& saved, uint32_t s) {
  callframe.declared = saved.declared;
  callframe.resultslot = saved.resultslot;
  evalstack.top = s;
  if (keepswitch) {
    callframe.argc = saved.argc;
    callframe.argv = saved.argv;
    callframe.argt = saved.argt;
    callframe.keyword = saved.keyword;
  }
}

void setresult(const void* value, char letter) {
  if (letter == 'X') letter = callframe.declared;
  membuffset(letter, value, callframe.resultslot);
}
