// Built-ins that change records, lock, and number keys.
#include "lang/bi/bi_change.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "langcore/big5text.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "lang/stmtparts.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfrec.h"
#include "table/dbflock.h"
#include "table/dbflog.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/fieldstore.h"
#include "table/rules.h"
#include "table/tableerr.h"

SCREENSEAM screenseam;

namespace {

constexpr int AUTONOWIDTH = 15;   // widest number part AUTONO writes exactly

// The text of argument i when it is a text, else "" (never a number read as text).
std::string textarg(uint32_t i) {
  char t = argtype(i);
  return t == 'C' || t == 'M' ? std::string(argtext(i)) : std::string();
}

// Whether the user may change the current record of the current area; refused: message 74
// with the alias.
bool mayChange() {
  if (ownercheck()) return true;
  errorreport(MSG_NORIGHT, curaliastext());
  return false;
}

// The value of a compiled expression with its type letter ("U" without one) as text or number:
// decoded (e) where it runs without the slots, else as the evaluator runs it.
char evalvalue(LEXPR* e, ARRAY& steps, std::string& text, double& num) {
  LVAL f;
  if (e && exprfast(*e, f)) {
    switch (f.type) {
      case 'N': num = f.num; return 'N';
      case 'L': text = f.log ? "T" : "F"; return 'L';   // as the evaluator's slot holds it
      case 'C': case 'D': text = f.text; return f.type;
      default: break;
    }
  }
  int32_t pos = e && e->slotted ? exprslots(*e) : exprun(steps, 'A');
  if (!pos) return 'U';
  void* v = nullptr;
  char t = varvalue(pos, &v);
  if (!v) return 'U';
  switch (t) {
    case 'N':
      std::memcpy(&num, v, sizeof num);
      break;
    case 'C':
    case 'M':
    case 'D':
    case 'L':
      text = static_cast<const char*>(v);
      if (t == 'M') t = 'C';
      break;
    default:
      return 'U';
  }
  return t;
}

// The current tag's key of the current record as text ("" when it has none).
std::string tagkey(const std::string& expr) {
  if (expr.empty()) return "";
  return evaltext(expr.c_str(), '&');
}

// Exact (or soft) search of a text in the current order; true when the search ended on a
// record.
bool seektext(const std::string& key, int mode) {
  WORKAREA* w = arealist.cur;
  if (!w) return false;
  SEEKKEY k;
  k.text = key.c_str();
  k.len = uint32_t(key.size());
  dbfseekkey(w, k, mode);
  return !cureof() && currecno() != 0;
}

// The TALK count window through the table layer's progress hook.
struct COUNTWINDOW {
  bool on = talkget() != 0 && wholehooks.progress;
  int32_t n = 0;
  COUNTWINDOW() {
    if (on) wholehooks.progress(MSG_COUNTING, nullptr, 0, 0);
  }
  void count() {
    if (on) wholehooks.progress(0, nullptr, ++n, 0);
  }
  ~COUNTWINDOW() {
    if (on) wholehooks.progress(-1, nullptr, 0, 0);
  }
};

}  // namespace

void rulereplacevalue(char type, const char* ref, const char* text, double num) {
  if (type == 'U') {
    if (lang.errordisplay) errorreport(MSG_NOVAR, ref);
    return;
  }
  if (type == 'N') rulereplacenum(ref, num, 0);
  else rulereplacetext(ref, text ? text : "");
}

// ---- REPLACE

namespace {

// One field and value pair of a REPLACE. A field of this area is written through its handle,
// one of another (ALIAS->NAME) by its name.
struct REPLACEPAIR {
  STMTPART* part = nullptr;
  const std::string* name = nullptr;   // upper-cased, held by the part
  char ftype = 'U';
  bool here = false;
  FIELDHANDLE field;
  ARRAY* steps = nullptr;
  LEXPR* decoded = nullptr;
};

// The first pair's value is the argument itself: its type must be the field's.
bool replacefirstok(const REPLACEPAIR& p) {
  char want = p.ftype == 'M' ? 'C' : p.ftype;
  char vtype = argtype(2) == 'M' ? 'C' : argtype(2);
  if (p.ftype == 'U' || want != vtype) {
    errorreport(MSG_BADARG, p.name->c_str());
    return false;
  }
  return true;
}

// A later pair's value is an expression's text: it compiles once per statement, and its type
// (the one its last run gave, else learnt by a run without messages) must be the field's.
bool replacevalueok(REPLACEPAIR& p, uint32_t i, STMTHOLD& parts, const CALLFRAME& frame) {
  const char* name = p.name->c_str();
  char want = p.ftype == 'M' ? 'C' : p.ftype;
  if (p.ftype == 'U') {
    rulereplacevalue('U', name, nullptr, 0);
    return false;
  }
  char st = argtype(i + 1);
  const char* source = st == 'C' || st == 'M' ? argtext(i + 1) : "";
  if (!*source) {
    errorreport(MSG_BADARG, name);
    return false;
  }
  p.decoded = parts.decoded(*p.part, source);
  if (!p.decoded) return false;   // the compiler reported why
  p.steps = p.decoded->code;
  char vtype = p.part->type;
  if (!vtype) {
    callframe = frame;
    vtype = exprtype(*p.steps);
    callframe = frame;
    if (vtype == 'M') vtype = 'C';
  }
  if (vtype != 'U' && vtype != want) {
    errorreport(MSG_BADARG, name);
    return false;
  }
  return true;
}

// Every field, every expression and the type of every value is checked before the first
// write, so that a bad pair writes nothing at all. Each field is found once. Each pair checked
// is made in its room of list.
bool replacecheck(REPLACEPAIR* list, uint32_t pairs, STMTHOLD& parts, const CALLFRAME& frame) {
  for (uint32_t k = 0; k < pairs; k++) {
    uint32_t i = 2 * k + 1;
    if (argtype(i) != 'C') {
      argbad();
      return false;
    }
    REPLACEPAIR& p = *new (&list[k]) REPLACEPAIR();
    STMTPART& part = parts.part(k);
    p.part = &part;
    if (parts.field(part, argtext(i), &p.field) == 0) p.ftype = p.field.w->fields[p.field.field].type;
    p.name = &part.fieldname;
    p.here = part.here;
    if (k == 0 ? !replacefirstok(p) : !replacevalueok(p, i, parts, frame)) return false;
  }
  return true;
}

// Writes the checked pairs. The current record's fields reach the file in one write at the
// end (where the table writes each change through); a value that may reach a table or a file,
// or a field of another area, finds the fields before it written.
void replacewrite(REPLACEPAIR* list, uint32_t pairs, const CALLFRAME& frame) {
  struct HOLD {
    WORKAREA* w;
    ~HOLD() { dbfholdend(w); }
  } hold{arealist.cur && dbfholdbegin(arealist.cur) ? arealist.cur : nullptr};
  RULEVALUE v;
  for (uint32_t k = 0; k < pairs && (k == 0 || !stepstopped()); k++) {
    callframe = frame;
    REPLACEPAIR& p = list[k];
    char want = p.ftype == 'M' ? 'C' : p.ftype;
    v.text.clear();
    v.num = 0;
    if (hold.w && k > 0 && (!p.here || !exprquiet(*p.decoded))) dbfholdflush();
    if (k == 0) {
      v.type = want;
      if (want == 'N') v.num = argnum(2);
      else v.text = argtext(2);
    } else {
      v.type = evalvalue(p.decoded, *p.steps, v.text, v.num);
      if (v.type == 'U') continue;   // the evaluator reported why there is no value
      p.part->type = v.type;         // a value whose type changed is refused before the writes next time
      if (v.type != want) {
        errorreport(MSG_BADARG, p.name->c_str());
        continue;
      }
    }
    if (p.here) rulereplaceat(v, p.field);
    else rulereplacevalue(p.ftype, p.name->c_str(), v.text.c_str(), v.num);
  }
}

}  // namespace

void bireplace() {
  const CALLFRAME frame = callframe;   // the rules may run other built-ins in between
  const uint32_t pairs = frame.argc / 2;
  if (pairs == 0) {
    argbad();
    return;
  }
  STMTHOLD parts;   // the values' texts compile once per statement
  constexpr uint32_t FEW = 8;
  union FEWPAIRS {   // room only: each pair in use is made by replacecheck
    REPLACEPAIR at[FEW];
    FEWPAIRS() {}
  } few;
  static_assert(std::is_trivially_destructible_v<REPLACEPAIR>);
  std::vector<REPLACEPAIR> many(pairs > FEW ? pairs : 0);
  REPLACEPAIR* list = pairs > FEW ? many.data() : few.at;
  if (!replacecheck(list, pairs, parts, frame)) return;
  if (!mayChange()) return;
  replacewrite(list, pairs, frame);
  callframe = frame;
}

// ---- APPEND

namespace {

// A character field OWNER of the new record gets the user's code, under a record lock taken
// for it when the record is not locked yet.
void ownerstamp() {
  WORKAREA* w = arealist.cur;
  const char* code = sysvar.usercode;
  if (!w) return;
  if (code[std::strspn(code, " ")] == 0) {   // no code: no field look-up (it would clear the error)
    lasterror = 0;
    return;
  }
  if (fieldtypeof("OWNER") != 'C') return;
  bool taken = !w->tablelocked && w->lockedrec != int32_t(w->recno);
  if (taken && !currlock(LOCKWAIT)) return;
  rulereplacetext("OWNER", std::string(code).c_str());   // its own copy: a rule may set the code
  if (taken) curunlock();
}

}  // namespace

void biappend() {
  if (argtype(1) == 'U' || (argtype(1) == 'C' && !*argtext(1))) {
    if (!arealist.cur) {
      errorset(MSG_NOTABLE);
      return;
    }
    if (arearightget(areanum()) == '5') {
      errorreport(MSG_NORIGHT, curaliastext());
      return;
    }
    curappend();
    if (lasterror) return;
    ruleappend();
    ownerstamp();
    return;
  }
  const char* file;
  const char* cond;
  if (!argstr(1, file) || !argstr(2, cond, "")) return;
  if (!arealist.cur) {
    errorset(MSG_NOTABLE);
    return;
  }
  std::string name = file, condition = cond;
  CTYPE path = resolvefile(name, "DBF", false);
  if (!path.length) return;
  appendfrommark = true;
  dbfappendfrom(arealist.cur, ctypetext(path), condition.c_str(), KIND_PLAIN);
  appendfrommark = false;
}

// ---- DEL_RECA

void bidelreca() {
  int32_t flag;
  if (!argint(1, flag, 0)) return;
  if (!arealist.cur) {
    errorset(MSG_NOTABLE);
    return;
  }
  if (!mayChange()) return;
  if (flag) rulerecall();
  else ruledelete();
}

// ---- CHANGEKEY

void bichangekey() {
  const char* p;
  const char* k;
  if (!argstr(1, p) || !argstr(2, k)) return;
  if (!arealist.cur || curordernum() == 0) return;
  std::string prefix = p, newkey = k;
  COUNTWINDOW window;
  if (!curflock(LOCKWAIT)) return;   // never changes keys without the lock
  seektext(prefix, SEEKEXACT);
  auto pieces = keyfieldsplit();
  CTYPE e = curtagexpr(0);
  std::string expr = ctypetext(e);
  bool refused = false;
  while (!cureof() && currecno() != 0 && !stepstopped()) {
    std::string key = tagkey(expr);
    if (key.compare(0, prefix.size(), prefix) != 0) break;
    window.count();
    uint32_t here = currecno();
    curskip(1);
    uint32_t next = currecno();
    curgoto(int32_t(here));
    if (ownercheck()) {
      logchangekey = true;
      keyfieldfill(pieces, newkey.c_str());
      logchangekey = false;
    } else {
      refused = true;
    }
    curgoto(int32_t(next));
  }
  if (refused) errorreport(MSG_NORIGHT, curaliastext());
  curunlock();
}

// ---- locks and COMMIT

namespace {

bool lockseconds(int32_t& seconds) {
  if (!argint(1, seconds, LOCKWAIT)) return false;
  if (seconds < 0) seconds = 0;
  return true;
}

}  // namespace

void birlock() {
  int32_t seconds;
  if (!lockseconds(seconds)) return;
  resultlog(currlock(seconds));
}

void biflock() {
  int32_t seconds;
  if (!lockseconds(seconds)) return;
  resultlog(curflock(seconds));
}

void biunlock() { curunlock(); }

void bicommit() { curcommit(); }

// ---- CARRY

void bicarry() {
  if (!screenseam.window || !screenseam.window()) return;
  if (screenseam.query && screenseam.query()) {
    if (screenseam.itemvalue) screenseam.itemvalue();
    return;
  }
  std::string expr = textarg(1);
  if (argtype(1) == 'U' && screenseam.itemexpr) expr = screenseam.itemexpr();
  if (expr.empty() || !arealist.cur) return;
  uint32_t here = currecno();
  curgoto(screenseam.previous ? screenseam.previous() : 0);
  int32_t pos = exprun(expr.c_str(), '&');
  void* v = nullptr;
  char t = pos ? varvalue(pos, &v) : 'U';
  if (v && t != 'U') {
    if (t == 'M') t = 'C';
    if (t == 'C' || t == 'D' || t == 'L') {
      std::string copy = static_cast<const char*>(v);
      curgoto(int32_t(here));
      setresult(copy.c_str(), t);
      return;
    }
    if (t == 'N') {
      double x;
      std::memcpy(&x, v, sizeof x);
      curgoto(int32_t(here));
      resultnum(x);
      return;
    }
  }
  curgoto(int32_t(here));
}

// ---- AUTONO

void biautono() {
  const char* p;
  int32_t width;
  const char* keep;
  double first, step;
  if (!argstr(1, p) || !argint(2, width) || !argstr(3, keep, "T") || !argreal(4, first, 1) ||
      !argreal(5, step, 1))
    return;
  if (width < 1 || width > AUTONOWIDTH) {
    argbad();
    return;
  }
  std::string prefix = p;
  if (screenseam.query && screenseam.window && screenseam.window() && screenseam.query()) {
    resulttext(std::string(prefix.size() + size_t(width), ' ').c_str());
    return;
  }
  if (!arealist.cur) {
    errorset(MSG_NOTABLE);
    emptyresult();
    return;
  }
  bool keeplock = keep[0] != 'F';
  uint32_t here = currecno();
  // The number is taken under the whole-table lock: without it there is no key to give.
  if (!curflock(LOCKWAIT)) {
    curgoto(int32_t(here));
    emptyresult();
    return;
  }
  CTYPE e = curtagexpr(0);
  std::string expr = ctypetext(e);
  bool exists = false;
  if (prefix.empty()) {
    curgobottom();
    exists = !cureof() && currecno() != 0;
  } else if (seektext(prefix, SEEKEXACT) && tagkey(expr).compare(0, prefix.size(), prefix) == 0) {
    std::string above = prefix;
    above.back() = char(static_cast<unsigned char>(above.back()) + 1);
    seektext(above, SEEKSOFT);
    curskip(-1);
    exists = !curbof() && currecno() != 0 && !cureof();
  }
  double next = first;
  if (exists) {
    std::string key = tagkey(expr);
    std::string part = key.size() > prefix.size() ? key.substr(prefix.size(), size_t(width)) : "";
    next = autonoparse(part) + step;
  }
  std::string number = autonoformat(next, width);
  if (number.empty()) {
    errorreport(MSG_OVERLIMIT, "AUTONO()");
    curunlock();
    curgoto(int32_t(here));
    emptyresult();
    return;
  }
  std::string result = prefix + number;
  if (!keeplock) curunlock();
  curgoto(int32_t(here));
  resulttext(result.c_str());
}
