// The expression evaluator: operand fetch, the operators, the step loop of exprun and the
// typed entry points.
#include "lang/eval.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ctext.h"
#include "langcore/dates.h"
#include "langcore/exprreduce.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/textlist.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/optype.h"
#include "langcore/textrules.h"
#include "table/workarea.h"

EVALSTATE evalstate;

namespace {

constexpr int KW_VOID = 329;    // the keyword row evalvoid calls

// The leading number of a text, read without the C locale.
double textnum(const char* s) { return strtodn(s, int(std::strlen(s))); }

void frompos(int32_t pos, OPERAND& o) {
  void* v = nullptr;
  o.type = varvalue(pos, &v);
  const char* t = static_cast<const char*>(v);
  switch (o.type) {
    case 'C': case 'D': o.text = t; break;
    case 'L': o.log = t[0] == 'T' || t[0] == 'Y'; break;
    case 'N': std::memcpy(&o.num, v, sizeof o.num); break;
    default: break;
  }
}

double posnum(int32_t pos) {
  void* v = nullptr;
  double x = 0;
  if (varvalue(pos, &v) == 'N') std::memcpy(&x, v, sizeof x);
  return x;
}

// Position of a name, temporary, system variable or macro token; 0 when it names nothing.
int32_t tokenpos(const char* tok) {
  switch (tok[0]) {
    case '\\':
      if (tok[1]) return temppos(tok[1]);
      break;
    case '_': {
      int32_t pos = 0;
      sysvarget(tok + 1, &pos);
      return pos;
    }
    case '&': {
      int32_t var = varresolve(tok + 1);
      if (!var) return 0;
      void* v = nullptr;
      if (varvalue(var, &v) != 'C') {
        if (lang.errordisplay) errorreport(MSG_NOTTEXT, tok);   // a macro over a number, date ...
        return 0;
      }
      return exprun(static_cast<const char*>(v), '&');   // compiles a copy of the text
    }
    default: break;
  }
  return varresolve(tok);
}

// The number of "|-NAME": the name's number with its sign turned; false when it names nothing.
bool negated(const char* name, double& x) {
  int32_t pos = name[0] == '\\' ? temppos(name[1]) : varresolve(name);
  if (!pos) return false;
  x = posnum(pos);
  x = x == 0 ? 0 : -x;
  return true;
}

// Fills o from a token; false when the token names nothing.
bool fetch(char* tok, OPERAND& o) {
  o.token = tok;
  switch (tok[0]) {
    case '\'': case '"': case '`':
      o.type = 'C';
      o.text = quotedtext(tok);
      return true;
    case '#':
      o.type = 'N';
      o.num = readreal(tok + 1);
      return true;
    case '|':
      o.type = 'N';
      if (tok[1] == '-' && exprnegname(tok[2])) return negated(tok + 2, o.num);
      o.num = readwhole(tok + 1);
      return true;
    case '.':
      o.type = 'L';
      o.log = tok[1] == 'T' || tok[1] == 't';
      return true;
    default: {
      int32_t pos = tokenpos(tok);
      if (!pos) return false;
      frompos(pos, o);
      return true;
    }
  }
}

// A lone operand token, fetched in store mode: a literal goes into the next free slot.
int32_t lonetoken(char* tok) {
  if (!*tok) return 0;
  if (!std::strchr("'\"`#|.", tok[0])) return tokenpos(tok);
  OPERAND o;
  if (!fetch(tok, o)) return 0;
  int32_t slot = memvar.slots.nextfree;
  switch (o.type) {
    case 'C': membuffset('C', o.text, slot); break;
    case 'N': membuffset('N', &o.num, slot); break;
    default: membuffset('L', o.log ? "T" : "F", slot); break;
  }
  return -slot;
}

// The other operand's members, taken from its own value.
const char* astext(const OPERAND& o, char* buf, size_t n) {
  switch (o.type) {
    case 'C': case 'D': return o.text;
    case 'L': return o.log ? "T" : "F";
    case 'N': {
      auto [end, ec] = std::to_chars(buf, buf + n - 1, o.num);
      *(ec == std::errc() ? end : buf) = 0;
      return buf;
    }
    default: return "";
  }
}

double asnum(const OPERAND& o) {
  switch (o.type) {
    case 'N': return o.num;
    case 'C': case 'D': return textnum(o.text);
    case 'L': return o.log ? 1 : 0;
    default: return 0;
  }
}

bool aslog(const OPERAND& o) {
  switch (o.type) {
    case 'L': return o.log;
    case 'C': case 'D': return o.text[0] == 'T' || o.text[0] == 'Y';
    case 'N': return o.num != 0;
    default: return false;
  }
}

// A text as a literal: in double quotes, or in single ones when it holds a double quote.
std::string quoted(const char* t) {
  char q = std::strchr(t, '"') ? '\'' : '"';
  return q + std::string(t) + q;
}

// A name without the mark of a local ("@0.A" is A).
std::string unmarked(const char* t) {
  std::string sign;
  if (t[0] == '-') sign = *t++;
  if (t[0] == '@') {
    const char* p = t + 1;
    while (*p >= '0' && *p <= '9') p++;
    if (p > t + 1 && *p == '.') t = p + 1;
  }
  return sign + t;
}

// An operand as the program wrote it, for messages: literals without their token marks, names
// without the marks of locals, a temporary (a part of the expression already worked out) as its
// value.
std::string shown(const OPERAND& o) {
  const char* t = o.token;
  switch (t[0]) {
    case '`': return quoted(t + 1);
    case '|': case '#': return unmarked(t + 1);
    case '\\': {
      char buf[40];
      switch (o.type) {
        case 'C': return quoted(o.text);
        case 'D': return o.text;
        case 'L': return o.log ? ".T." : ".F.";
        case 'N': return astext(o, buf, sizeof buf);
        default: return t;
      }
    }
    default: return unmarked(t);
  }
}

void typeerror(int num, const OPERAND& l, const OPERAND* r) {
  if (!lang.errordisplay) return;
  std::string text = shown(l);
  if (r) {
    text += ',';
    text += shown(*r);
  }
  errorreport(num, text.c_str());
}

void storelog(bool v, int32_t slot) { membuffset('L', v ? "T" : "F", slot); }
void storenum(double x, int32_t slot) { membuffset('N', &x, slot); }

int64_t wholedays(double x) {
  if (!(x == x)) return 0;
  x = std::trunc(x);
  return int64_t(x > 1e8 ? 1e8 : x < -1e8 ? -1e8 : x);
}

// Applies operator code to l and r, the result into slot; false after a type error.
bool apply(int code, const OPERAND& l, const OPERAND& r, int32_t slot) {
  if (code < OC_AND || code > OC_DIV) return false;   // damaged object text
  OPRULE rule = oprule(code, l.type, r.type);
  char buf[40];
  switch (rule.kind) {
    case OPFAULT:
      typeerror(rule.msg, l, rule.leftonly ? nullptr : &r);
      return false;
    case OPLOGIC: storelog(logicop(code, l.log, r.log), slot); return true;
    case OPNOT: storelog(!l.log, slot); return true;
    case OPTEXTCMP: storelog(textcompare(code, l.text, astext(r, buf, sizeof buf)), slot); return true;
    case OPNUMCMP: storelog(numcompare(code, l.num, asnum(r)), slot); return true;
    case OPLOGCMP: storelog(logicop(code, l.log, aslog(r)), slot); return true;
    case OPNUMARITH:
      storenum(numarith(code, l.num, r.num), slot);
      return true;
    case OPJOIN: storejoin(l.text, r.text, code == OC_SUB, slot); return true;
    case OPDATEDAYS: {
      int64_t n = wholedays(r.num);
      DTYPE d = code == OC_ADD ? dateadd(l.text, n) : datesub(l.text, n);
      membuffset('D', d.d, slot);
      return true;
    }
    case OPDATEDIFF: storenum(double(datediff(l.text, r.text)), slot); return true;
    default: membuffset('U', nullptr, slot); return true;   // no value for other types
  }
}

// An operator step; false when the expression ends (a name that is nothing, a type error).
bool operate(ARRAY& step, int32_t slot) {
  int code = 0;
  const char* c = arraytext(step, 2);
  std::from_chars(c, c + std::strlen(c), code);
  OPERAND l, r;
  char* left = const_cast<char*>(arraytext(step, 3));   // the step's own texts: cut in place
  if (code == OC_NOT) return fetch(left, l) && exprapply(code, l, r, slot);
  char* right = const_cast<char*>(arraytext(step, 4));
  // a macro on the right runs first: the left value stays untouched until it is used
  bool ok = right[0] == '&' ? fetch(right, r) && fetch(left, l) : fetch(left, l) && fetch(right, r);
  return ok && exprapply(code, l, r, slot);
}

int32_t runsteps(ARRAY& code) {
  EXPRFRAME f;
  if (!exprenter(f)) return 0;
  bool ok = false;
  for (uint32_t i = 0; i < code.count; i++) {
    lang.exprstep = int32_t(i);
    ok = false;
    if (arraytype(code, i) != 'A') break;   // damaged object text
    ARRAY& step = arraynest(code, i);
    const char* temp = arraytext(step, 0);
    int32_t pos = temp[0] == '\\' ? temppos(temp[1]) : 0;
    if (!pos) break;
    int32_t slot = f.last = -pos;
    if (std::strcmp(arraytext(step, 1), "1") == 0) {
      ok = operate(step, slot);
    } else {
      ok = true;
      int32_t nextfree = memvar.slots.nextfree;
      if (execstmt(step, 1, 0, slot)) membuffset('U', nullptr, slot);
      if (memvar.slots.nextfree < nextfree) memvar.slots.nextfree = nextfree;   // live temporaries
    }
    if (stepstopped()) ok = false;
    if (!ok) break;
  }
  return exprleave(f, ok);
}

// What the typed entry points run: a step list or a text with its mode.
struct CODE {
  ARRAY* steps = nullptr;
  const char* text = nullptr;
  char mode = 'A';
};

int32_t run(const CODE& c) { return c.steps ? exprun(*c.steps, c.mode) : exprun(c.text, c.mode); }

// The value at a position: type letter and pointer (never null).
char valueat(int32_t pos, const void** value) {
  void* v = nullptr;
  char t = varvalue(pos, &v);
  *value = v ? v : emptytext;
  return t;
}

bool istext(char t) { return t == 'C' || t == 'D' || t == 'L'; }

void noresult() {
  if (lang.exprstep < STEPSTOP && lang.errordisplay) lasterror = MSG_BADEXPR;
}

char logicalof(const CODE& c) {
  int32_t entry = memvar.slots.nextfree;
  return logicalresult(run(c), entry);
}

const char* textof(const CODE& c) {
  int32_t entry = memvar.slots.nextfree;
  int32_t pos = run(c);
  const char* answer = emptytext;
  if (!pos) {
    noresult();
    if (lang.exprstep < STEPSTOP && c.text && (c.mode == 'C' || c.mode == '&')) answer = c.text;
  } else {
    const void* v;
    char t = valueat(pos, &v);
    if (t == 'C' || t == 'D') answer = static_cast<const char*>(v);
    else errorreport(MSG_NOTTEXT, "RETURN");
  }
  memvar.slots.nextfree = entry;
  return answer;
}

double numberof(const CODE& c) {
  int32_t entry = memvar.slots.nextfree;
  int32_t pos = run(c);
  double x = 0;
  if (!pos) {
    noresult();
  } else {
    const void* v;
    char t = valueat(pos, &v);
    if (t == 'N') std::memcpy(&x, v, sizeof x);
    else if (istext(t)) x = textnum(static_cast<const char*>(v));
  }
  memvar.slots.nextfree = entry;
  return x;
}

const void* quietof(const CODE& c, bool dflt, char* type) {
  int32_t entry = memvar.slots.nextfree;
  int32_t modstep = lang.modstep, exprstep = lang.exprstep;
  uint8_t display = lang.errordisplay;
  lang.errordisplay = 0;
  int32_t pos = run(c);
  lang.errordisplay = display;
  const void* v = emptytext;
  char t = 'C';
  if (pos) t = valueat(pos, &v);
  else if (!dflt && c.text) v = c.text;
  lang.modstep = modstep;
  lang.exprstep = exprstep;
  memvar.slots.nextfree = entry;
  if (type) *type = t;
  return v;
}

int typelenof(const CODE& c, int* flag) {
  int32_t entry = memvar.slots.nextfree;
  uint8_t display = lang.errordisplay;
  lang.errordisplay = 0;
  int32_t pos = run(c);
  lang.errordisplay = display;
  const void* v = emptytext;
  char t = pos ? valueat(pos, &v) : 'U';
  memvar.slots.nextfree = entry;
  if (flag) *flag = t == 'N';
  if (t == 'N') return 10;
  return istext(t) ? int(std::strlen(static_cast<const char*>(v))) : 0;
}

double g_numcell = 0;   // evalnumref's cell
std::string g_literal;  // evaltext's literal in mode "C"

}  // namespace

int32_t temppos(char c) {
  int k = c - '0';
  if (k < 0 || k >= EXPRTEMPS) return 0;
  int32_t slot = evalstate.slotbase + k;
  return slot > 0 ? -slot : 0;
}

double readwhole(const char* s) {
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') s++;
  double x = 0;
  for (; *s >= '0' && *s <= '9'; s++) x = x * 10 + (*s - '0');
  return neg ? -x : x;
}

double readreal(const char* s) {
  if (*s == '+') s++;
  double x = 0;
  std::from_chars(s, s + std::strlen(s), x);
  return x;
}

char* quotedtext(char* tok) {
  if (tok[0] == '`') return tok + 1;   // cut already
  size_t n = std::strlen(tok);
  if (tok[0] != '`' && n > 1 && tok[n - 1] == tok[0]) {
    tok[n - 1] = 0;
    tok[0] = '`';
  }
  return tok + 1;
}

bool exprop(ARRAY& step, int32_t slot) { return operate(step, slot); }

bool exprapply(int code, const OPERAND& l, const OPERAND& r, int32_t slot) {
  bool done = apply(code, l, r, slot);
  if (!done && code != OC_NOT) membuffset('U', nullptr, slot);
  return done;
}

int32_t exprun(ARRAY& code, char mode) {
  if (lang.exprstep >= STEPSTOP || code.count == 0) return 0;
  if (arraytype(code, 0) != 'A') return lonetoken(const_cast<char*>(arraytext(code, 0)));
  return runsteps(code);
}

int32_t exprun(const char* code, char mode) {
  if (!code || !*code || lang.exprstep >= STEPSTOP) return 0;
  if (mode != '&') {
    std::string tok = code;   // a quoted token is cut: not in the caller's text
    return lonetoken(tok.data());
  }
  if (evalstate.depth >= EVALDEPTH) {   // a macro that names itself
    errorreport(MSG_INTERNAL, "STACK");
    return 0;
  }
  std::string text = code;
  opwords(text.data());
  CTYPE out;
  if (!exprsteps(text.c_str(), out) || lang.exprstep >= STEPSTOP) return 0;
  ARRAY steps;
  splitbel(ctypetext(out), steps);
  evalstate.depth++;
  int32_t pos = exprun(steps, 'A');
  evalstate.depth--;
  return pos;
}

char evallogical(ARRAY& code, char mode) { return logicalof({&code, nullptr, mode}); }
char evallogical(const char* code, char mode) { return logicalof({nullptr, code, mode}); }

bool evalcond(ARRAY& list) { return list.count == 0 || evallogical(list, 'A') == 'T'; }

const char* evaltext(ARRAY& code, char mode) { return textof({&code, nullptr, mode}); }

const char* evaltext(const char* code, char mode) {
  if (!code) return emptytext;
  if (mode == 'C' && (code[0] == '\'' || code[0] == '"')) {
    size_t n = std::strlen(code);
    g_literal.assign(code + 1, n > 1 && code[n - 1] == code[0] ? n - 2 : n - 1);
    return g_literal.c_str();
  }
  return textof({nullptr, code, mode});
}

double evalnumber(ARRAY& code, char mode) { return numberof({&code, nullptr, mode}); }
double evalnumber(const char* code, char mode) { return numberof({nullptr, code, mode}); }

const double* evalnumref(ARRAY& code, char mode) {
  g_numcell = evalnumber(code, mode);
  return &g_numcell;
}

const double* evalnumref(const char* code, char mode) {
  g_numcell = evalnumber(code, mode);
  return &g_numcell;
}

const void* evalquiet(const char* code, char mode, bool dflt, char* type) {
  if (!code) {
    if (type) *type = 'C';
    return emptytext;
  }
  return quietof({nullptr, code, mode}, dflt, type);
}

const void* evalquiet(ARRAY& code, char mode, bool dflt, char* type) {
  return quietof({&code, nullptr, mode}, dflt, type);
}

int evaltypelen(ARRAY& code, char mode, int* flag) { return typelenof({&code, nullptr, mode}, flag); }
int evaltypelen(const char* code, char mode, int* flag) { return typelenof({nullptr, code, mode}, flag); }

namespace {

// exprtype over source text or a compiled step list: the step list runs as the source text's
// would (one level deeper).
char typeletter(const char* text, ARRAY* code) {
  int32_t entry = memvar.slots.nextfree;
  uint8_t display = lang.errordisplay;
  lang.errordisplay = 0;
  int32_t pos = 0;
  if (text) {
    pos = exprun(text, '&');
  } else if (lang.exprstep < STEPSTOP) {
    if (evalstate.depth >= EVALDEPTH) {
      errorreport(MSG_INTERNAL, "STACK");
    } else {
      evalstate.depth++;
      pos = exprun(*code, 'A');
      evalstate.depth--;
    }
  }
  lang.errordisplay = display;
  const void* v;
  char t = pos ? valueat(pos, &v) : 'U';
  memvar.slots.nextfree = entry;
  return t;
}

}  // namespace

char exprtype(const char* text) { return typeletter(text, nullptr); }
char exprtype(ARRAY& code) { return typeletter(nullptr, &code); }

void evalvoid(const char* calltext, CTYPE& out1, CTYPE& out2) {
  const char* open = calltext ? std::strchr(calltext, '(') : nullptr;
  if (!open) return;
  int32_t entry = memvar.slots.nextfree;
  uint8_t display = lang.errordisplay;
  lang.errordisplay = 0;
  keepswitch = 0;
  CALLFRAME saved = callframe;   // the frame of a handler that called us
  callframe.keyword = -1;
  std::string text = std::string("VOID(") + (open + 1);
  ARRAY steps;   // kept until the arguments are copied: texts point into it
  if (exprcompile(text.data(), steps) && exprun(steps, 'A') && callframe.keyword == KW_VOID) {
    if (argtype(1) == 'C') ctypeset(out1, argtext(1));
    if (callframe.argc >= 2 && argtype(2) == 'C') ctypeset(out2, argtext(2));
  }
  callframe = saved;
  keepswitch = 1;
  lang.errordisplay = display;
  memvar.slots.nextfree = entry;
}

char logicalresult(int32_t pos, int32_t entry) {
  char answer = 'F';
  if (!pos) {
    noresult();
  } else {
    const void* v;
    if (valueat(pos, &v) == 'L') answer = static_cast<const char*>(v)[0] == 'T' ? 'T' : 'F';
    else errorreport(MSG_NOTLOGICAL, "RETURN");
  }
  memvar.slots.nextfree = entry;
  return answer;
}

void storejoin(const char* l, const char* r, bool minus, int32_t slot) {
  size_t nl = textjoinkeep(l, std::strlen(l), minus), nr = std::strlen(r);
  if (nl + nr == 0) {
    membuffset('C', "", slot);
    return;
  }
  // a short text is copied into the slot's own block, a long one handed over
  char buf[256];
  bool small = nl + nr < sizeof buf;
  char* t = small ? buf : static_cast<char*>(memalloc(nl + nr + 1));
  std::memcpy(t, l, nl);
  std::memcpy(t + nl, r, nr);
  t[nl + nr] = 0;
  membuffset(small ? 'C' : 'M', t, slot, uint32_t(nl + nr));
}
