// The loaded form: loading and decoding rows, the decoded expression and statement paths, and
// the cache of loaded sections.
#include "lang/loaded.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "core/ctext.h"
#include "langcore/numrules.h"
#include "langcore/numtext.h"
#include "core/report.h"
#include "core/textlist.h"
#include "lang/appexit.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "langcore/opwords.h"
#include "table/cur.h"
#include "table/workarea.h"

namespace {

// The keyword row of a call item ("3.ASSIGN"); -1 when it holds none.
int rowindex(const char* item) {
  int n = -1;
  auto [p, ec] = std::from_chars(item, item + std::strlen(item), n);
  return ec == std::errc() && p != item && *p == '.' ? n : -1;
}

// Rewrites a jump target field (an integer token) for a procedure cut out of its module: the
// number becomes old - offset - 1. The stored text is not touched; the row holds the number as
// a whole-number token of its own width (the target -1 needs the minus sign).
void rebasefield(ARRAY& row, uint32_t i, int32_t offset) {
  if (i >= row.count || arraytype(row, i) == 'A') return;
  const char* t = arraytext(row, i);
  if ((t[0] != '|' && t[0] != '#') || !t[1]) return;
  long n = 0;
  auto [p, ec] = std::from_chars(t + 1, t + std::strlen(t), n);
  if (ec != std::errc() || *p) return;
  char buf[24] = "|";
  auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, n - offset - 1);
  *r.ptr = 0;
  arraysetstr(row, buf, i);
}

bool nameletter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || uint8_t(c) >= 0x80;
}

// A name token: "@n" (a local), or a plain name; false for anything else.
bool decodename(const char* tok, LOPND& o) {
  if (tok[0] == '@') {
    int n = 0;
    auto [p, ec] = std::from_chars(tok + 1, tok + std::strlen(tok), n);
    if (ec != std::errc() || p == tok + 1 || n < 0) return false;
    o.kind = LK_LOCAL;
    o.n = n;
    return true;
  }
  if (!nameletter(tok[0])) return false;
  o.kind = LK_NAME;
  o.text = tok;
  if (std::strstr(tok, "->")) o.neg = 2;   // names a field of another area: always looked up
  return true;
}

// "|..." as a whole number, or "|-NAME" / "|-\k" (temp allowed: a temporary of an expression).
bool decodebar(const char* tok, LOPND& o, bool temps) {
  if (tok[1] == '-' && negname(tok[2])) {
    if (tok[2] == '\\') {
      if (!temps || !tok[3] || !temppos(tok[3])) return false;
      int k = tok[3] - '0';
      if (k < 0 || k >= EXPRTEMPS) return false;
      o.kind = LK_TEMP;
      o.n = k;
    } else if (!decodename(tok + 2, o)) {
      return false;
    }
    o.neg |= 1;
    return true;
  }
  o.kind = LK_NUM;
  o.num = readwhole(tok + 1);
  return true;
}

// An operand token of an operator step, read as the evaluator's fetch reads it.
bool decodeoperand(char* tok, LOPND& o) {
  switch (tok[0]) {
    case '\'': case '"': case '`':
      o.kind = LK_TEXT;
      o.text = quotedtext(tok);   // the cut the evaluator makes on its first run
      return true;
    case '#': o.kind = LK_NUM; o.num = readreal(tok + 1); return true;
    case '|': return decodebar(tok, o, true);
    case '.': o.kind = LK_LOG; o.num = tok[1] == 'T' || tok[1] == 't'; return true;
    case '\\': {
      int k = tok[1] - '0';
      if (!tok[1] || k < 0 || k >= EXPRTEMPS) return false;
      o.kind = LK_TEMP;
      o.n = k;
      return true;
    }
    default: return decodename(tok, o);
  }
}

// A statement argument token, read as the dispatcher's decodearg reads it.
bool decodeargtoken(char* tok, LOPND& o) {
  switch (tok[0]) {
    case '|': return decodebar(tok, o, false);
    case '#': o.kind = LK_NUM; o.num = readreal(tok + 1); return true;
    case '\'': case '"': case '`':
      o.kind = LK_TEXT;
      o.text = quotedtext(tok);
      return true;
    case '.':
      if (!nameletter(tok[1]) || uint8_t(tok[1]) >= 0x80) return false;
      o.kind = LK_LOG;
      o.num = tok[1] == 'T' || tok[1] == 't';
      return true;
    default: return decodename(tok, o);
  }
}

// An argument token of a call step inside an expression: decodeargtoken's tokens and the
// temporaries set before the step (set: their bits).
bool decodecallarg(char* tok, LOPND& o, uint32_t set) {
  if (tok[0] == '\\') {
    int k = tok[1] - '0';
    if (!tok[1] || k < 0 || k >= EXPRTEMPS || !(set >> k & 1)) return false;
    o.kind = LK_TEMP;
    o.n = k;
    return true;
  }
  if (tok[0] == '|' && tok[1] == '-' && tok[2] == '\\')
    return tok[3] && decodebar(tok, o, true) && (set >> o.n & 1);
  return decodeargtoken(tok, o);
}

// A jump target: a whole-number token as wholearg reads it.
bool decodejump(const char* tok, int32_t& to) {
  if (tok[0] != '|' || (tok[1] == '-' && negname(tok[2]))) return false;
  double x = readwhole(tok + 1);
  to = x > -1e9 && x < 1e9 ? int32_t(x) : STEPSTOP;
  return true;
}

// An expression cell (step list) or a token cell.
bool decodevalue(ARRAY& row, uint32_t i, LROW& r) {
  if (arraytype(row, i) == 'A') {
    exprload(arraynest(row, i), r.expr);
    return r.expr.fast || r.expr.slotted;
  }
  return decodeargtoken(const_cast<char*>(arraytext(row, i)), r.value);
}

void decoderow(ARRAY& row, LROW& r) {
  if (!row.count || !*arraytext(row, 0)) {
    r.kind = LR_EMPTY;
    r.lane = true;
    return;
  }
  const char* first = arraytext(row, 0);
  int none = -1;   // the dispatcher's reading: the number, with or without its point
  auto [p, ec] = std::from_chars(first, first + std::strlen(first), none);
  if (ec == std::errc() && p != first && none == KW_NONE) {   // a row that does nothing
    r.kind = LR_EMPTY;
    r.lane = true;
    return;
  }
  int k = rowindex(first);
  bool ok = false;
  if (k == KW_ASSIGN && row.count == 3 && arraytype(row, 1) != 'A') {
    ok = decodename(arraytext(row, 1), r.target) && decodevalue(row, 2, r);
    r.kind = LR_ASSIGN;
  } else if (k == 7 && row.count == 3) {
    ok = arraytype(row, 2) != 'A' && decodejump(arraytext(row, 2), r.jump) && decodevalue(row, 1, r);
    r.kind = LR_GOIF;
  } else if (k == 6 && row.count == 2) {
    ok = arraytype(row, 1) != 'A' && decodejump(arraytext(row, 1), r.jump);
    r.kind = LR_GO;
  } else if (k > KW_ASSIGN && k < KWEND && kwtable.rows[k].handler == kwreturn && row.count <= 2) {
    r.valued = row.count == 2;
    ok = !r.valued || decodevalue(row, 1, r);
    r.kind = LR_RETURN;
    r.jump = k;
  }
  if (!ok) r = LROW();
  r.lane = r.kind == LR_GO || r.kind == LR_EMPTY || (r.kind == LR_GOIF && r.expr.simple) ||
           (r.kind == LR_RETURN && r.valued && r.expr.simple) ||
           (r.kind == LR_ASSIGN && r.target.kind == LK_LOCAL && r.expr.simple);
}

// ---- running ----

// The position a name operand stands for now; 0 when the evaluator must resolve it (a field
// of that name, a name the pool does not hold).
[[gnu::always_inline]] inline int32_t namepos(LOPND& o) {
  if (o.kind == LK_LOCAL) {
    int32_t n = o.n;
    return n < int32_t(memvar.values.count) - memvar.mark ? memvar.mark + n : 0;
  }
  // a field comes first; the field lookup clears lasterror, found or not
  if (o.neg == 2) {
    if (fieldtypeof(o.text) != 'U') return 0;
  } else if (WORKAREA* w = arealist.slots[arealist.current]) {
    // bound again when another area is selected or another table opened in it
    if (o.field.w != w || o.field.serial != w->serial || o.field.area != arealist.current) {
      if (fieldhandle(o.text, &o.field) != 0) o.field = {w, w->serial, arealist.current, -1};
    }
    lasterror = 0;
    if (o.field.field >= 0) return 0;
  } else {
    lasterror = 0;
  }
  if (o.gen != memvar.namegen) {
    o.pos = memvarfind(o.text);
    o.gen = memvar.namegen;
  }
  return o.pos;
}

// The value of a variable position.
[[gnu::always_inline]] inline bool posvalue(int32_t pos, LVAL& v) {
  const ARRAY& a = memvar.values;
  if (uint32_t(pos) < a.count && a.words[pos]) {   // the pool's cells read in place
    uintptr_t w = a.words[pos];
    switch (a.types[pos]) {
      case 'N': v.type = 'N'; std::memcpy(&v.num, reinterpret_cast<const void*>(w), sizeof v.num); return true;
      case 'L': v.type = 'L'; v.log = char(w) == 'T' || char(w) == 'Y'; return true;
      case 'C': case 'D': v.type = a.types[pos]; v.text = reinterpret_cast<const char*>(w); return true;
      default: break;
    }
  }
  void* p = nullptr;
  v.type = varvalue(pos, &p);
  const char* t = static_cast<const char*>(p);
  switch (v.type) {
    case 'N': std::memcpy(&v.num, p, sizeof v.num); return true;
    case 'L': v.log = t[0] == 'T' || t[0] == 'Y'; return true;
    case 'C': case 'D': v.text = t; return true;
    default: return false;
  }
}

// The number of a literal or of a local holding a number; false for anything else.
[[gnu::always_inline]] inline bool numat(const LOPND& o, double& x) {
  if (o.kind == LK_NUM) {
    x = o.num;
    return true;
  }
  const ARRAY& a = memvar.values;
  int32_t pos = memvar.mark + o.n;
  if (o.n >= int32_t(a.count) - memvar.mark || a.types[pos] != 'N' || !a.words[pos]) return false;
  std::memcpy(&x, reinterpret_cast<const void*>(a.words[pos]), sizeof x);
  return true;
}

// The lane for one step over numbers and locals: false when the expression needs the rest of
// exprfast (or the slots).
[[gnu::always_inline]] inline bool simplefast(LEXPR& e, LVAL& out) {
  double a, b;
  if (!e.simple || evalstate.depth >= EVALDEPTH || !numat(e.steps[0].l, a) ||
      !numat(e.steps[0].r, b))
    return false;
  int code = e.steps[0].code;
  if (code >= OC_ADD) {
    out.type = 'N';
    out.num = numarith(code, a, b);
  } else {
    out.type = 'L';
    out.log = numcompare(code, a, b);
  }
  return true;
}

// Member by member: a whole-struct copy of bytes just written stalls the load.
inline void copyval(LVAL& to, const LVAL& from) {
  to.type = from.type;
  switch (from.type) {
    case 'N': to.num = from.num; break;
    case 'L': to.log = from.log; break;
    default: to.text = from.text; break;
  }
}

// A field of the current table through the name's bound handle (after namepos found it a
// field), as the evaluator's slot holds it: a number, a text (its bytes up to the first NUL), a
// date (8 bytes), a logical (T or Y true). False for a memo or binary field and for a failed
// read, which the evaluator's step then meets.
bool fieldfetch(LOPND& o, LVAL& v) {
  const FIELDHANDLE& h = o.field;
  if (o.kind != LK_NAME || o.neg == 2 || h.field < 0 || h.area != arealist.current) return false;
  char* value = nullptr;
  char type = 'U';
  int n = 0;
  if (!fieldhandleok(h)) return false;
  WORKAREA* w = h.w;
  const FIELDDESC& f = w->fields[h.field];
  if (f.type == 'M' || f.type == 'B') return false;   // the evaluator reads the memo file
  if (w->recno > 0 && w->bufrec == int32_t(w->recno)) {
    // the record read already (the record loops): its bytes in place, as dbfgetfield gives them
    type = f.type;
    value = reinterpret_cast<char*>(w->recbuf) + f.offset;
    n = f.width;
  } else {
    n = fieldvalueat(h, &value, &type);
    if (lasterror) {
      lasterror = 0;
      return false;
    }
  }
  switch (type) {
    case 'N': case 'F':
      v.type = 'N';
      v.num = value ? strtodn(value, n) : 0;
      return true;
    case 'C':
      o.fieldtext.assign(value ? value : "", value && n > 0 ? size_t(n) : 0);
      v.type = 'C';
      v.text = o.fieldtext.c_str();
      return true;
    case 'D':
      o.fieldtext.assign(8, ' ');
      if (value) std::memcpy(o.fieldtext.data(), value, strnlen(value, std::min(n, 8)));
      v.type = 'D';
      v.text = o.fieldtext.c_str();
      return true;
    case 'L':
      v.type = 'L';
      v.log = value && n > 0 && (value[0] == 'T' || value[0] == 'Y');
      return true;
    default: return false;
  }
}

[[gnu::always_inline]] inline bool fetch(LOPND& o, const LVAL* temps, uint32_t set, LVAL& v) {
  switch (o.kind) {
    case LK_NUM: v.type = 'N'; v.num = o.num; return true;
    case LK_LOG: v.type = 'L'; v.log = o.num != 0; return true;
    case LK_TEXT: v.type = 'C'; v.text = o.text; return true;
    case LK_TEMP:
      if (!temps || !(set >> o.n & 1)) return false;
      copyval(v, temps[o.n]);
      break;
    case LK_LOCAL: case LK_NAME: {
      int32_t pos = namepos(o);
      if (pos ? !posvalue(pos, v) : !fieldfetch(o, v)) return false;
      break;
    }
    default: return false;
  }
  if (o.neg & 1) {
    double x = v.type == 'N' ? v.num : 0;
    v.type = 'N';
    v.num = x == 0 ? 0 : -x;
  }
  return true;
}

// One operator over two operands of one type, numbers, logicals or texts, where no type error
// can arise: false for any other pair (the evaluator's exprapply takes it).
[[gnu::always_inline]] inline bool fastop(int code, const LVAL& l, const LVAL& r, LVAL& out) {
  if (code == OC_NOT) {
    if (l.type != 'L') return false;
    out.type = 'L';
    out.log = !l.log;
    return true;
  }
  if (l.type != r.type) return false;
  switch (l.type) {
    case 'N':
      if (code < OC_GT) return false;
      if (code >= OC_ADD) {
        out.type = 'N';
        out.num = numarith(code, l.num, r.num);
      } else {
        out.type = 'L';
        out.log = numcompare(code, l.num, r.num);
      }
      return true;
    case 'L':
      out.type = 'L';
      if (code <= OC_OR) out.log = code == OC_AND ? l.log && r.log : l.log || r.log;
      else if (code == OC_EQ || code == OC_NE || code == OC_EXACT)
        out.log = (l.log == r.log) == (code != OC_NE);
      else return false;
      return true;
    case 'C': case 'D':
      if (code < OC_GT || code > OC_EXACT) return false;
      out.type = 'L';
      out.log = textcompare(code, l.text, r.text);
      return true;
    default: return false;
  }
}

// A fetched value as the evaluator's operand, with the token it was written as.
OPERAND operandof(const LVAL& v, const char* token) {
  OPERAND o;
  o.type = v.type;
  o.token = token;
  switch (v.type) {
    case 'N': o.num = v.num; break;
    case 'L': o.log = v.log; break;
    case 'C': case 'D': o.text = v.text; break;
    default: break;
  }
  return o;
}

// A statement argument given as a token or a decoded expression.
bool rowvalue(LROW& r, LVAL& v) {
  LEXPR& e = r.expr;
  if (e.simple && lang.exprstep < STEPSTOP &&
      memvar.slots.nextfree + e.temps <= int32_t(memvar.slots.types.size()) && simplefast(e, v))
    return true;   // exprfast's own checks first, as there
  if (e.code) return exprfast(e, v);
  return fetch(r.value, nullptr, 0, v);
}

// What execstmt checks before it decodes anything.
bool callready() {
  return keepswitch && lang.modstep < STEPSTOP &&
         evalstack.top + EVALSTACKRESERVE <= evalstack.capacity;
}

// ---- expressions with calls: the evaluator's steps over the slots ----

// An operand of a step run over the slots: a temporary is its slot's value.
bool fetchslot(LOPND& o, LVAL& v) {
  if (o.kind != LK_TEMP) return fetch(o, nullptr, 0, v);
  if (!posvalue(-(evalstate.slotbase + o.n), v)) return false;
  if (o.neg & 1) {
    double x = v.type == 'N' ? v.num : 0;
    v.type = 'N';
    v.num = x == 0 ? 0 : -x;
  }
  return true;
}

// An operator step into its slot: the decoded operands, the operator here where it can finish
// and the evaluator's exprapply on the same operands where not; an operand the decoded way
// cannot fetch makes the evaluator run the whole step. false when the expression ends there.
bool opslot(LSTEP& s, ARRAY& code, uint32_t i, int32_t slot) {
  LVAL l, r, out;
  if (!fetchslot(s.l, l) || (s.code != OC_NOT && !fetchslot(s.r, r)))
    return exprop(arraynest(code, i), slot);
  if ((s.code == OC_ADD || s.code == OC_SUB) && l.type == 'C' && r.type == 'C') {   // texts joined
    storejoin(l.text, r.text, s.code == OC_SUB, slot);
    return true;
  }
  if (fastop(s.code, l, r, out)) {
    if (out.type == 'N') membuffset('N', &out.num, slot);
    else membuffset('L', out.log ? "T" : "F", slot);   // what storenum and storelog store
    return true;
  }
  ARRAY& step = arraynest(code, i);
  OPERAND a = operandof(l, arraytext(step, 3)), b;
  if (s.code != OC_NOT) b = operandof(r, arraytext(step, 4));
  return exprapply(s.code, a, b, slot);
}

void stacknumber(uint32_t e, double x) {
  std::memcpy(evalstack.cells[e].bytes, &x, sizeof x);
  evalstack.values[e] = evalstack.cells[e].bytes;
  evalstack.types[e] = 'N';
  evalstack.from[e] = 0;
}

// A call argument onto stack entry e as the dispatcher's decodearg puts it: false, with
// nothing but the entry changed, when the dispatcher must decode it.
bool argslot(LOPND& o, uint32_t e) {
  switch (o.kind) {
    case LK_NUM: stacknumber(e, o.num); return true;
    case LK_TEXT:
      evalstack.values[e] = const_cast<char*>(o.text);
      evalstack.types[e] = 'C';
      evalstack.from[e] = 0;
      return true;
    case LK_LOG: {
      VALCELL& c = evalstack.cells[e];
      c.bytes[0] = o.num != 0 ? 'T' : 'F';
      c.bytes[1] = 0;
      evalstack.values[e] = c.bytes;
      evalstack.types[e] = 'L';
      evalstack.from[e] = 0;
      return true;
    }
    case LK_TEMP: case LK_LOCAL: case LK_NAME: {
      int32_t pos = o.kind == LK_TEMP ? -(evalstate.slotbase + o.n) : namepos(o);
      if (!pos) return false;
      if (o.neg & 1) {
        void* v = nullptr;
        double x = 0;
        if (varvalue(pos, &v) == 'N') std::memcpy(&x, v, sizeof x);
        stacknumber(e, x == 0 ? 0 : -x);
      } else if (const ARRAY& a = memvar.values;
                 pos > 0 && uint32_t(pos) < a.count && a.types[pos] == 'N' && a.words[pos]) {
        double x;   // a number variable's cell, copied as putposition copies it
        std::memcpy(&x, reinterpret_cast<const void*>(a.words[pos]), sizeof x);
        stacknumber(e, x);
      } else {
        argput(e, pos);
      }
      return true;
    }
    default: return false;
  }
}

// A call step into its slot (execstmt's work for one call item) with the arguments decoded
// here: a user function through its call site, a built-in straight to its handler; anything
// the decoded arguments cannot give goes through the dispatcher. 0 when the call ran, 1 when
// it failed.
int callslot(LCALL& c, int32_t slot) {
  const KEYWORD& row = kwtable.rows[c.row];
  if (!c.args || !row.handler || evalstack.top + EVALSTACKRESERVE > evalstack.capacity)
    return execstmt(*c.step, 1, 0, slot);
  const KEYWORD kw = row;   // a handler may bind rows meanwhile
  uint32_t last = c.step->count ? c.step->count - 1 : 0;
  uint32_t n = last > 1 ? last - 1 : 0;
  n = std::min<uint32_t>(n, std::min<uint32_t>(kw.count, KWMAXARGS));
  uint32_t s = evalstack.top;
  for (uint32_t i = 0; i < n; i++)
    if (!argslot(c.argv[i], s + i)) return execstmt(*c.step, 1, 0, slot);
  if (lang.modstep >= STEPSTOP) return 1;
  evalstack.top = s + n;
  CALLFRAME saved = frameenter(c.row, kw.letter, s, n, slot);
  if (kw.handler != userrowcall) {
    kw.handler();
    if (c.row == KW_MEMOEDIT) memoeditstore();
  } else {
    // userrowcall: the row's name, unpadded; a row bound anew starts its site again
    const char* cell = kwtable.names[c.row];
    if (std::memcmp(c.site.name, cell, sizeof c.site.name) != 0) {
      c.site = CALLSITE();
      std::memcpy(c.site.name, cell, sizeof c.site.name);
    }
    char name[KWNAMEW];
    std::memcpy(name, cell, KWNAMEW);
    for (int i = KWNAMEW - 1; i >= 0 && (name[i] == ' ' || name[i] == 0); i--) name[i] = 0;
    intpcallsite(c.site, name, slot);
  }
  memvar.slots.nextfree = slot + 1;
  frameleave(saved, s);
  return 0;
}

struct CACHED {
  std::string text;
  int32_t offset = -1;
  LOADEDPTR loaded;
  LSOURCE source;        // valid when sourced
  bool sourced = false;
};

std::unordered_map<std::string, CACHED>& cache() {
  static std::unordered_map<std::string, CACHED> c;
  return c;
}

}  // namespace

void exprload(ARRAY& code, LEXPR& out) {
  out = LEXPR();
  out.code = &code;
  if (code.count == 0) return;
  if (arraytype(code, 0) != 'A') {   // a lone operand: literals and names only
    char* tok = const_cast<char*>(arraytext(code, 0));
    if (!*tok || tok[0] == '\\') return;
    out.temps = 1;   // a literal goes into the next free slot
    out.fast = decodeoperand(tok, out.lone);
    return;
  }
  uint32_t set = 0;
  for (uint32_t i = 0; i < code.count; i++) {
    if (arraytype(code, i) != 'A') return;
    ARRAY& step = arraynest(code, i);
    const char* temp = arraytext(step, 0);
    if (temp[0] != '\\' || !temp[1] || temp[2]) return;
    int k = temp[1] - '0';
    if (k < 0 || k >= EXPRTEMPS) return;
    LSTEP s;
    s.temp = uint8_t(k);
    if (std::strcmp(arraytext(step, 1), "1") != 0) {   // a call
      LCALL c;
      c.step = &step;
      c.row = rowindex(arraytext(step, 1));
      if (c.row <= KW_ASSIGN || c.row >= KWEND || out.calls.size() >= 255) return;
      c.args = true;
      for (uint32_t f = 2; f < step.count && c.args; f++) {
        LOPND o;
        c.args = arraytype(step, f) != 'A' && decodecallarg(const_cast<char*>(arraytext(step, f)), o, set);
        c.argv.push_back(o);
      }
      s.code = 0;
      s.call = uint8_t(out.calls.size());
      out.calls.push_back(std::move(c));
      set |= 1u << k;
      if (k + 1 > out.temps) out.temps = uint8_t(k + 1);
      out.steps.push_back(s);
      continue;
    }
    const char* c = arraytext(step, 2);
    int codev = 0;
    auto [p, ec] = std::from_chars(c, c + std::strlen(c), codev);
    if (ec != std::errc() || *p || codev < 1 || codev > 15) return;
    s.code = uint8_t(codev);
    for (uint32_t f = 3; f < (codev == 3 ? 4u : 5u); f++)
      if (f >= step.count || arraytype(step, f) == 'A') return;
    if (!decodeoperand(const_cast<char*>(arraytext(step, 3)), s.l)) return;
    if (codev != 3 && !decodeoperand(const_cast<char*>(arraytext(step, 4)), s.r)) return;
    if (s.l.kind == LK_TEMP && !(set >> s.l.n & 1)) return;
    if (s.r.kind == LK_TEMP && !(set >> s.r.n & 1)) return;
    set |= 1u << k;
    if (k + 1 > out.temps) out.temps = uint8_t(k + 1);
    out.steps.push_back(s);
  }
  if (!out.calls.empty()) {   // run over the slots (exprslots), never all or nothing
    out.slotted = true;
    return;
  }
  out.fast = true;
  const LSTEP& s0 = out.steps[0];
  auto plain = [](const LOPND& o) { return !o.neg && (o.kind == LK_NUM || o.kind == LK_LOCAL); };
  out.simple = out.steps.size() == 1 && s0.code >= OC_GT && plain(s0.l) && plain(s0.r);
}

bool exprquiet(const LEXPR& e) {
  // The number, text and date built-ins' rows, found by name once.
  static const std::vector<int32_t> rows = [] {
    std::vector<int32_t> r;
    for (const char* name : {"ABS", "ALLTRIM", "DTOC", "DTOS", "INT", "LEN", "LOWER", "LTRIM", "MAX", "MIN", "MOD",
                             "REPLICATE", "RIGHT", "ROUND", "SPACE", "STOD", "STR", "SUBSTR", "TRIM", "UPPER", "VAL"})
      r.push_back(keywordfind(name));
    std::sort(r.begin(), r.end());
    return r;
  }();
  if (e.fast) return true;
  if (!e.slotted) return false;
  for (const LCALL& c : e.calls)   // arguments not decoded go through the dispatcher
    if (!c.args || !std::binary_search(rows.begin(), rows.end(), c.row)) return false;
  return true;
}

bool exprfast(LEXPR& e, LVAL& out) {
  if (!e.fast || lang.exprstep >= STEPSTOP) return false;
  // the evaluator's checks: nesting, and room for the temporaries in the slot store
  if (memvar.slots.nextfree + e.temps > int32_t(memvar.slots.types.size())) return false;
  if (simplefast(e, out)) return true;
  if (e.steps.empty()) return fetch(e.lone, nullptr, 0, out);
  if (evalstate.depth >= EVALDEPTH) return false;
  LVAL temps[EXPRTEMPS];
  uint32_t set = 0;
  LVAL l, r;
  size_t last = e.steps.size() - 1;
  for (size_t i = 0; i <= last; i++) {
    LSTEP& s = e.steps[i];
    if (!fetch(s.l, temps, set, l)) return false;
    if (s.code != OC_NOT && !fetch(s.r, temps, set, r)) return false;
    if (!fastop(s.code, l, r, i == last ? out : temps[s.temp])) return false;
    set |= 1u << s.temp;
  }
  return true;
}

namespace {

// An operand of a bound expression: false when exprfast's fetch would fail.
bool bindopnd(const LOPND& o, WORKAREA* w, LRECOPND& out) {
  out.o = &o;
  if (o.kind != LK_NAME || o.neg == 2) return true;
  FIELDHANDLE h;
  int32_t keep = lasterror;
  bool found = fieldhandle(o.text, &h) == 0 && h.w == w && h.field >= 0;
  lasterror = keep;
  if (!found) return true;   // a variable of that name
  const FIELDDESC& f = w->fields[h.field];
  if (f.type == 'M' || f.type == 'B') return false;
  out.type = f.type;
  out.off = f.offset;
  out.width = f.width;
  return true;
}

// fetch over a record's bytes: fieldfetch's values, read in place.
[[gnu::always_inline]] inline bool recfetch(LRECOPND& o, const uint8_t* rec, const LVAL* temps,
                                            uint32_t set, LVAL& v) {
  if (!o.width) return fetch(const_cast<LOPND&>(*o.o), temps, set, v);
  const char* p = reinterpret_cast<const char*>(rec) + o.off;
  switch (o.type) {
    case 'C':
      o.text.assign(p, o.width);
      v.type = 'C';
      v.text = o.text.c_str();
      break;
    case 'D':
      o.text.assign(8, ' ');
      std::memcpy(o.text.data(), p, strnlen(p, std::min<size_t>(o.width, 8)));
      v.type = 'D';
      v.text = o.text.c_str();
      break;
    case 'L':
      v.type = 'L';
      v.log = p[0] == 'T' || p[0] == 'Y';
      break;
    default:   // N and F
      v.type = 'N';
      v.num = strtodn(p, o.width);
      break;
  }
  if (o.o->neg & 1) {
    double x = v.type == 'N' ? v.num : 0;
    v.type = 'N';
    v.num = x == 0 ? 0 : -x;
  }
  return true;
}

}  // namespace

bool exprbindrec(LEXPR& e, WORKAREA* w, LRECEXPR& out) {
  out = LRECEXPR();
  if (!e.fast || !w) return false;
  out.e = &e;
  if (e.steps.empty()) {
    if (!bindopnd(e.lone, w, out.lone)) return false;
    out.fields = out.lone.width > 0;
    if (out.fields && (out.lone.type == 'N' || out.lone.type == 'F') && !(e.lone.neg & 1))
      out.quick = 'N';
    return true;
  }
  out.steps.resize(e.steps.size());
  for (size_t i = 0; i < e.steps.size(); i++) {
    const LSTEP& s = e.steps[i];
    LRECSTEP& r = out.steps[i];
    r.code = s.code;
    r.temp = s.temp;
    if (!bindopnd(s.l, w, r.l) || !bindopnd(s.r, w, r.r)) return false;
    out.fields = out.fields || r.l.width > 0 || r.r.width > 0;
    r.inplace = (s.code == OC_EQ || s.code == OC_NE || s.code == OC_EXACT) && r.l.width && r.l.type == 'C' &&
                !(s.l.neg & 1) && s.r.kind == LK_TEXT && !s.r.neg;
    if (r.inplace) r.litlen = uint32_t(std::strlen(s.r.text));
  }
  if (out.steps.size() == 1 && out.steps[0].inplace) out.quick = 'C';
  return true;
}


bool exprrecfast(LRECEXPR& r, const uint8_t* rec, LVAL& out) {
  LEXPR& e = *r.e;
  if (lang.exprstep >= STEPSTOP) return false;
  // exprfast's checks: nesting, and room for the temporaries in the slot store
  if (memvar.slots.nextfree + e.temps > int32_t(memvar.slots.types.size())) return false;
  if (r.steps.empty()) return recfetch(r.lone, rec, nullptr, 0, out);
  if (evalstate.depth >= EVALDEPTH) return false;
  if (r.steps.size() == 1 && r.steps[0].inplace) {
    out.type = 'L';
    out.log = exprinplace(r.steps[0], rec);
    return true;
  }
  LVAL temps[EXPRTEMPS];
  uint32_t set = 0;
  LVAL l, rv;
  size_t last = r.steps.size() - 1;
  for (size_t i = 0; i <= last; i++) {
    LRECSTEP& s = r.steps[i];
    if (s.inplace) {
      LVAL& to = i == last ? out : temps[s.temp];
      to.type = 'L';
      to.log = exprinplace(s, rec);
      set |= 1u << s.temp;
      continue;
    }
    if (!recfetch(s.l, rec, temps, set, l)) return false;
    if (s.code != OC_NOT && !recfetch(s.r, rec, temps, set, rv)) return false;
    if (!fastop(s.code, l, rv, i == last ? out : temps[s.temp])) return false;
    set |= 1u << s.temp;
  }
  return true;
}

int32_t exprslots(LEXPR& e) {
  if (lang.exprstep >= STEPSTOP) return 0;
  EXPRFRAME f;
  if (!exprenter(f)) return 0;
  bool ok = false;
  for (size_t i = 0; i < e.steps.size(); i++) {
    lang.exprstep = int32_t(i);
    LSTEP& s = e.steps[i];
    int32_t slot = f.last = evalstate.slotbase + s.temp;
    if (s.code) {
      ok = opslot(s, *e.code, uint32_t(i), slot);
    } else {
      ok = true;
      int32_t nextfree = memvar.slots.nextfree;
      if (callslot(e.calls[s.call], slot)) membuffset('U', nullptr, slot);
      if (memvar.slots.nextfree < nextfree) memvar.slots.nextfree = nextfree;   // live temporaries
    }
    if (stepstopped()) ok = false;
    if (!ok) break;
  }
  return exprleave(f, ok);
}

// Whether exprslots can run a decoded expression: one with operator or call steps.
static bool overslots(const LEXPR& e) { return e.slotted || (e.fast && !e.steps.empty()); }

char evallogical(LEXPR& e) {
  LVAL v;
  if (exprfast(e, v) && v.type == 'L') return v.log ? 'T' : 'F';
  if (overslots(e)) {
    int32_t entry = memvar.slots.nextfree;
    return logicalresult(exprslots(e), entry);
  }
  return evallogical(*e.code, 'A');
}

// Whether the running module's result slot lies clear of the free slots the evaluator fills
// with the row's temporaries and literals. When not, what the caller gets from a RETURN without
// a value (or no RETURN) is the last of them, so the row's value runs over the slots.
static bool resultclear(const LROW& r) {
  const INTP* p = intpstate.current;
  if (!p || p->resultslot <= 0) return true;
  int32_t k = p->resultslot - memvar.slots.nextfree;
  return k < 0 || k > int32_t(r.expr.temps);
}

// Rows whose value holds calls: execstmt's work with the value run by exprslots. Once the
// target (or nothing) is resolved they always run here: true.
static bool assignslots(LROW& r) {
  int32_t pos = namepos(r.target);
  if (pos <= 0) return false;
  int32_t entryslot = memvar.slots.nextfree;
  uint32_t s = evalstack.top;
  evalstack.types[s] = evalstack.types[s + 1] = 'U';
  evalstack.top = s + 1;   // the target's entry
  int32_t value = exprslots(r.expr);
  evalstack.top = s;
  if (lang.modstep < STEPSTOP) {
    argput(s + 1, value);
    memvarset(pos, "", evalstack.values[s + 1], evalstack.types[s + 1]);
  }
  memvar.slots.nextfree = entryslot;
  return true;
}

static bool goifslots(LROW& r) {
  int32_t entryslot = memvar.slots.nextfree;
  uint32_t s = evalstack.top;
  int32_t value = exprslots(r.expr);
  if (lang.modstep < STEPSTOP) {
    argput(s, value);
    char t = evalstack.types[s];
    bool text = t == 'C' || t == 'D' || t == 'L';
    if (t != 'U' && (!text || static_cast<const char*>(evalstack.values[s])[0] != 'T'))
      lang.modstep = r.jump;
  }
  memvar.slots.nextfree = entryslot;
  return true;
}

// kwreturn's work once the value is known: the value (type 0: none) into the running module's
// result slot, which outlives the module, and the run ends.
static void returnwith(char type, const void* value) {
  INTP* p = intpstate.current;
  if (p) p->returned = 1;
  if (p && p->resultslot > 0) {
    int32_t slot = p->resultslot;
    if (type && value != membuffvalue(slot)) membuffset(type, value, slot);
    if (slot >= memvar.releasemark) memvar.releasemark = slot + 1;
  }
  lang.modstep = STEPSTOP;
}

static bool returnslots(LROW& r) {
  int32_t entryslot = memvar.slots.nextfree;
  uint32_t s = evalstack.top;
  int32_t value = exprslots(r.expr);
  if (lang.modstep < STEPSTOP) {
    argput(s, value);
    returnwith(evalstack.types[s], evalstack.values[s]);
  }
  memvar.slots.nextfree = entryslot;
  return true;
}

// Row i the decoded way: false, with nothing changed, when the general statement must run it.
[[gnu::noinline]] static bool rowfast(LOADED& m, uint32_t i) {
  LROW& r = m.rows[i];
  switch (r.kind) {
    case LR_EMPTY: return true;
    case LR_ASSIGN: {
      if (!callready()) return false;
      // the value over the slots: with calls, with the result slot among its temporaries, or
      // when the decoded values cannot give it at once
      if (r.expr.slotted || !resultclear(r)) return overslots(r.expr) && assignslots(r);
      int32_t pos = namepos(r.target);
      if (pos <= 0) return false;
      LVAL v;
      if (!rowvalue(r, v)) return overslots(r.expr) && assignslots(r);
      switch (v.type) {
        case 'N': {
          ARRAY& a = memvar.values;
          if (a.types[pos] == 'N' && a.words[pos])   // memvarset's own store in place
            std::memcpy(reinterpret_cast<void*>(a.words[pos]), &v.num, sizeof v.num);
          else
            memvarset(pos, "", &v.num, 'N');
          return true;
        }
        case 'L': memvarset(pos, "", v.log ? "T" : "F", 'L'); return true;
        case 'C': case 'D': memvarset(pos, "", v.text, v.type); return true;
        default: return false;
      }
    }
    case LR_GOIF: {
      const KEYWORD& kw = kwtable.rows[7];
      if (kw.handler != kwintgoif || kw.count < 2 || !callready()) return false;
      if (r.expr.slotted || !resultclear(r)) return overslots(r.expr) && goifslots(r);
      LVAL v;
      if (!rowvalue(r, v)) return overslots(r.expr) && goifslots(r);
      bool go = v.type == 'L' ? !v.log : v.type == 'N' || v.text[0] != 'T';
      if (go) lang.modstep = r.jump;
      return true;
    }
    case LR_GO: {
      const KEYWORD& kw = kwtable.rows[6];
      if (kw.handler != kwintgo || kw.count < 1 || !callready()) return false;
      lang.modstep = r.jump;
      return true;
    }
    case LR_RETURN: {   // kwreturn's work over a value held here
      const KEYWORD& kw = kwtable.rows[r.jump];
      if (kw.handler != kwreturn || !callready()) return false;
      if (r.expr.slotted) return kw.count >= 1 && returnslots(r);
      LVAL v;
      bool valued = r.valued && kw.count >= 1;
      if (valued && (!rowvalue(r, v) || (v.type != 'N' && v.type != 'L')))
        return overslots(r.expr) && returnslots(r);   // a text, or not at once
      if (!valued) returnwith(0, nullptr);
      else if (v.type == 'N') returnwith('N', &v.num);
      else returnwith('L', v.log ? "T" : "F");
      return true;
    }
    default: return false;
  }
}

// What the lane rows take as given: only rows of other kinds change it (handlers, calls,
// macros, errors), so it is worked out again after each of those.
struct LANEREADY {
  bool on = false;       // rowfast's and callready's checks, and the evaluator's nesting
  bool goif = false;     // the conditional and plain jump rows still have the runner's handlers
  bool go = false;
  int32_t room = 0;      // slots free past next free
  int32_t result = -1;   // the running module's result slot past next free; -1 for none
};

static LANEREADY laneready() {
  LANEREADY l;
  l.on = keepswitch && evalstack.top + EVALSTACKRESERVE <= evalstack.capacity &&
         lang.exprstep < STEPSTOP && evalstate.depth < EVALDEPTH;
  const KEYWORD& g = kwtable.rows[7];
  l.goif = g.handler == kwintgoif && g.count >= 2;
  const KEYWORD& j = kwtable.rows[6];
  l.go = j.handler == kwintgo && j.count >= 1;
  l.room = int32_t(memvar.slots.types.size()) - memvar.slots.nextfree;
  const INTP* p = intpstate.current;
  l.result = p && p->resultslot > 0 ? p->resultslot - memvar.slots.nextfree : -1;
  return l;
}

// The one step of a lane row's expression over numbers and locals, with the checks of rowvalue
// and simplefast: false, with nothing changed, when it cannot be worked out here.
[[gnu::always_inline]] static inline bool lanestep(const LANEREADY& l, const LEXPR& e, double& x,
                                                   double& y) {
  if (e.temps > l.room) return false;
  const LSTEP& s = e.steps[0];
  return numat(s.l, x) && numat(s.r, y);
}

// resultclear for a lane row.
[[gnu::always_inline]] static inline bool laneclear(const LANEREADY& l, const LROW& r) {
  return l.result < 0 || l.result > int32_t(r.expr.temps);
}

// rowfast's work for a lane assignment in one piece: false, with nothing changed, when rowfast
// must take the row.
[[gnu::always_inline]] static inline bool assignlocal(const LANEREADY& l, LROW& r) {
  if (!laneclear(l, r)) return false;
  ARRAY& a = memvar.values;
  int32_t pos = memvar.mark + r.target.n;   // namepos of a local
  if (r.target.n >= int32_t(a.count) - memvar.mark || pos <= 0) return false;
  double x, y;
  if (!lanestep(l, r.expr, x, y)) return false;
  int code = r.expr.steps[0].code;
  if (code < OC_ADD) {
    memvarset(pos, "", numcompare(code, x, y) ? "T" : "F", 'L');
    return true;
  }
  double v = numarith(code, x, y);
  if (a.types[pos] == 'N' && a.words[pos])   // memvarset's own store in place
    std::memcpy(reinterpret_cast<void*>(a.words[pos]), &v, sizeof v);
  else
    memvarset(pos, "", &v, 'N');
  return true;
}

// kwreturn's work for a lane RETURN with its value worked out here.
[[gnu::always_inline]] static inline bool returnlocal(const LANEREADY& l, LROW& r) {
  const KEYWORD& kw = kwtable.rows[r.jump];
  double x, y;
  if (kw.handler != kwreturn || kw.count < 1 || !lanestep(l, r.expr, x, y)) return false;
  int code = r.expr.steps[0].code;
  if (code < OC_ADD) {
    returnwith('L', numcompare(code, x, y) ? "T" : "F");
  } else {
    double v = numarith(code, x, y);
    returnwith('N', &v);
  }
  return true;
}

// A lane row: true when it ran here, false, with nothing changed, when rowfast must take it.
[[gnu::always_inline]] static inline bool lanerow(const LANEREADY& lane, LROW& r) {
  switch (r.kind) {
    case LR_ASSIGN: return assignlocal(lane, r);
    case LR_GOIF: {   // kwintgoif: the jump when the value is not true
      double x, y;
      if (!lane.goif || !laneclear(lane, r) || !lanestep(lane, r.expr, x, y)) return false;
      int code = r.expr.steps[0].code;
      if (code >= OC_ADD || !numcompare(code, x, y)) lang.modstep = r.jump;
      return true;
    }
    case LR_EMPTY: return true;
    case LR_RETURN: return returnlocal(lane, r);
    default:   // LR_GO: kwintgo
      if (!lane.go) return false;
      lang.modstep = r.jump;
      return true;
  }
}

// Rows from row i in their quick form, as lanerow (and rowfast, for MOD) runs them, while each
// one can: the row the row loop goes on with (i itself when none ran). What lanerow checks per
// row is checked once here: the lane's state cannot change while only these rows run (they
// store numbers in place and call no handler), and the debugger stops at no row (the row loop
// runs them when it may). A jump taken leaves the run when the program is to end.
static int32_t lanerun(LOADED& m, int32_t i, const LANEREADY& lane) {
  const int32_t mark = memvar.mark;
  const ARRAY& a = memvar.values;
  if (mark <= 0 || m.quickmax >= int32_t(a.count) - mark || m.quicktemps > lane.room ||
      (lane.result >= 0 && lane.result <= m.quicktemps))
    return i;
  double** const cells = m.qcells.data();
  for (size_t k = 0; k < m.qlocals.size(); k++) {   // each local's number cell, where it has one
    int32_t pos = mark + m.qlocals[k];
    cells[k] = a.types[pos] == 'N' ? reinterpret_cast<double*>(a.words[pos]) : nullptr;
  }
  const LQUICK* const q = m.quick.data();
  const uint32_t rows = uint32_t(m.rows.size());
  const bool go = lane.go, goif = lane.goif;
  // MOD's row still runs its handler over its two arguments (the call the row makes)
  const KEYWORD& mod = kwtable.rows[KW_MOD];
  const bool modcall = mod.handler == bimod && mod.count == 2;
  for (;;) {
    const LQUICK& r = q[i];   // the row past the last is LQ_NONE
    const double* x;
    const double* y;
    bool t;
    // a jump's condition: its operands (else the row goes one by one), then t
    auto operands = [&] {
      x = cells[r.l];
      y = cells[r.r];
      return goif && x && y;
    };
    switch (r.kind) {
      case LQ_EMPTY: i++; continue;
      case LQ_GO:
        if (!go) return i;
        i = r.jump + 1;
        if (uint32_t(i) >= rows || intpterminate) [[unlikely]] return i;   // the row loop ends
        continue;
      case LQ_ADD: case LQ_SUB: case LQ_MUL: case LQ_DIV: {
        double* to = cells[r.target];   // else lanerow stores it through memvarset
        x = cells[r.l];
        y = cells[r.r];
        if (!to || !x || !y) return i;
        double v = r.kind == LQ_ADD ? *x + *y : r.kind == LQ_SUB ? *x - *y
                 : r.kind == LQ_MUL ? *x * *y : numarith(OC_DIV, *x, *y);
        *to = v;
        i++;
        continue;
      }
      case LQ_IFLT: if (!operands()) return i; t = *x < *y; break;
      case LQ_IFLE: if (!operands()) return i; t = *x <= *y; break;
      case LQ_IFGT: if (!operands()) return i; t = *x > *y; break;
      case LQ_IFGE: if (!operands()) return i; t = *x >= *y; break;
      case LQ_IFEQ: if (!operands()) return i; t = *x == *y; break;
      case LQ_IFNE: if (!operands()) return i; t = *x != *y; break;
      case LQ_IFCMP: if (!operands()) return i; t = numcompare(r.code, *x, *y); break;
      case LQ_IFMOD: {   // bimod over its arguments, then the comparison of its value
        const double* z = cells[r.c];
        if (!modcall || !operands() || !z) return i;
        double v = nummod(numtoint(*x), numtoint(*y));
        t = r.side ? numcompare(r.code, *z, v) : numcompare(r.code, v, *z);
        break;
      }
      default: return i;
    }
    if (t) {
      i++;
      continue;
    }
    i = r.jump + 1;
    if (uint32_t(i) >= rows || intpterminate) [[unlikely]] return i;
  }
}

// The cells a section's quick rows take at most; past them the rows take the lane one by one.
constexpr size_t QCELLSMAX = 4096;

// A quick row's operand: a local (its cell's index) or a number literal (its index, marked by
// the top bit, among the literals).
static uint16_t quickoperand(const LOPND& o, LOADED& m) {
  if (o.kind == LK_LOCAL) {
    auto it = std::find(m.qlocals.begin(), m.qlocals.end(), o.n);
    if (it == m.qlocals.end()) it = m.qlocals.insert(it, o.n);
    m.quickmax = std::max(m.quickmax, o.n);
    return uint16_t(it - m.qlocals.begin());
  }
  m.qlits.push_back(o.num);
  return uint16_t(0x8000 | (m.qlits.size() - 1));
}

static void quickmod(const LROW& r, LQUICK& q, LOADED& m);

// The quick form of a decoded lane row (LQ_NONE when it has none), its locals and literals
// added to the section's cells.
static void quickrow(const LROW& r, LQUICK& q, LOADED& m) {
  q = LQUICK();
  if (r.kind == LR_GOIF && r.expr.slotted) return quickmod(r, q, m);
  if (!r.lane) return;
  if (r.kind == LR_EMPTY) {
    q.kind = LQ_EMPTY;
    return;
  }
  if (r.kind == LR_GO) {
    q.kind = LQ_GO;
    q.jump = r.jump;
    return;
  }
  if ((r.kind != LR_GOIF && r.kind != LR_ASSIGN) || !r.expr.simple) return;
  const LSTEP& s = r.expr.steps[0];
  if (r.kind == LR_GOIF ? s.code >= OC_ADD : s.code < OC_ADD || r.target.kind != LK_LOCAL) return;
  if (m.qlocals.size() + m.qlits.size() + 3 > QCELLSMAX) return;
  if (r.kind == LR_GOIF) {
    switch (s.code) {
      case OC_LT: q.kind = LQ_IFLT; break;
      case OC_LE: q.kind = LQ_IFLE; break;
      case OC_GT: q.kind = LQ_IFGT; break;
      case OC_GE: q.kind = LQ_IFGE; break;
      case OC_EQ: q.kind = LQ_IFEQ; break;
      case OC_NE: q.kind = LQ_IFNE; break;
      default: q.kind = LQ_IFCMP; break;
    }
    q.jump = r.jump;
  } else {
    q.kind = uint8_t(LQ_ADD + (s.code - OC_ADD));
    q.target = quickoperand(r.target, m);
  }
  q.code = s.code;
  q.l = quickoperand(s.l, m);
  q.r = quickoperand(s.r, m);
  m.quicktemps = std::max(m.quicktemps, int32_t(r.expr.temps));
}

// A jump on MOD over numbers compared with a number (IF MOD(I, 7) = 0): the call's arguments
// and the other operand number literals or locals, each decoded.
static void quickmod(const LROW& r, LQUICK& q, LOADED& m) {
  const LEXPR& e = r.expr;
  auto plain = [](const LOPND& o) { return !o.neg && (o.kind == LK_NUM || o.kind == LK_LOCAL); };
  if (e.steps.size() != 2 || e.calls.size() != 1 || e.steps[0].code != 0) return;
  const LCALL& c = e.calls[0];
  const LSTEP& cmp = e.steps[1];
  if (c.row != KW_MOD || !c.args || c.argv.size() != 2 || !plain(c.argv[0]) || !plain(c.argv[1]) ||
      cmp.code < OC_GT || cmp.code > OC_EXACT)
    return;
  auto temp = [&](const LOPND& o) { return o.kind == LK_TEMP && !o.neg && o.n == e.steps[0].temp; };
  uint8_t side = temp(cmp.r) ? 1 : 0;
  const LOPND& other = side ? cmp.l : cmp.r;
  if (!temp(side ? cmp.r : cmp.l) || !plain(other)) return;
  if (m.qlocals.size() + m.qlits.size() + 3 > QCELLSMAX) return;
  q.kind = LQ_IFMOD;
  q.code = cmp.code;
  q.side = side;
  q.jump = r.jump;
  q.l = quickoperand(c.argv[0], m);
  q.r = quickoperand(c.argv[1], m);
  q.c = quickoperand(other, m);
  m.quicktemps = std::max(m.quicktemps, int32_t(e.temps));
}

// The section's quick rows, their cells laid out: locals first, then literals (a literal's
// index, marked by its top bit, moved past the locals).
static void quickcells(LOADED& m) {
  m.quick.resize(m.rows.size() + 1);
  for (size_t r = 0; r < m.rows.size(); r++) quickrow(m.rows[r], m.quick[r], m);
  const size_t locals = m.qlocals.size();
  m.qcells.assign(locals + m.qlits.size(), nullptr);
  for (size_t k = 0; k < m.qlits.size(); k++) m.qcells[locals + k] = &m.qlits[k];
  auto place = [locals](uint16_t& c) {
    if (c & 0x8000) c = uint16_t(locals + (c & 0x7FFF));
  };
  for (LQUICK& q : m.quick) {
    if (q.kind < LQ_ADD) continue;
    place(q.l);
    place(q.r);
    if (q.kind == LQ_IFMOD) place(q.c);
  }
}

// The general statement over row i's cells: the instruction of a row the loader did not decode
// and the slow case of a decoded one.
static void rowgeneral(LOADED& m, uint32_t i) {
  ARRAY& row = arraynest(m.steps, i);
  if (row.count && *arraytext(row, 0)) execstmt(row, 0, 0, 0);
}

bool breakinsection(const LOADED& m) {
  return memvar.breakmodule.length && m.offset == memvar.breakoffset &&
         lang.modname == ctypetext(memvar.breakmodule);
}

void rowsrun(LOADED& m, bool ours) {
  struct LENT {   // the outer row's store is lent again once this section is done
    STMTPARTS* outer = stmtlend(nullptr);
    ~LENT() { stmtlend(outer); }
  } lent;
  const int32_t rows = int32_t(m.rows.size());
  LROW* const rowat = m.rows.data();   // the rows stay where they are while the section runs
  LANEREADY lane = laneready();
  // the row the debugger stops before, for the tight run (it stops before every row in step
  // mode); changed only by rows outside the lane, after which the lane is worked out again
  auto stopat = [&] {
    return intpstate.stepmode ||
           (memvar.breakline >= 0 && (memvar.breakmodule.length ? breakinsection(m) : ours));
  };
  bool stopping = stopat();
  for (int32_t i = 0;; i = lang.modstep + 1) {   // a row that sets the counter to n: n + 1 next
  again:
    if (intpterminate) [[unlikely]] intpterminated();
    lang.modstep = i;
    // a break line with a module key belongs to one section; the debugger may set it during any
    // stop of the run (DEBUG, the error box, the debug key), not only one of this loop's
    bool stop = intpstate.stepmode ||
                (i == memvar.breakline && (memvar.breakmodule.length ? breakinsection(m) : ours));
    if (uint32_t(i) >= uint32_t(rows) || stop) [[unlikely]] {
      if (i >= rows) break;
      if (stop) {
        if (errorstate.debugrun) errorstate.debugrun();
        lane = laneready();
        stopping = stopat();
        i = lang.modstep;
        if (i >= rows) break;
      }
      if (i < 0) break;   // a jump out, or the debugger ended the run
    }
    LROW& r = rowat[i];
    if (r.lane && lane.on) [[likely]] {
      if (!stopping) {
        int32_t next = lanerun(m, i, lane);
        if (next != i) {
          i = next;
          goto again;
        }
      }
      if (lanerow(lane, r)) continue;
    }
    stmtlend(&r.parts);
    if (!rowfast(m, uint32_t(i))) rowgeneral(m, uint32_t(i));
    stmtlend(nullptr);
    lane = laneready();
    stopping = stopat();
  }
}

LOADEDPTR loadmodule(const char* text, int32_t offset) {
#if defined(__GLIBCXX__)
  auto m = std::__make_shared<LOADED, __gnu_cxx::_S_single>();
#else
  auto m = std::make_shared<LOADED>();
#endif
  m->offset = offset;
  ARRAY& steps = m->steps;
  rowssplit(text, steps, INT_MAX);   // the header row of local names has no length limit
  m->rows.resize(steps.count);
  for (uint32_t r = 0; r < steps.count; r++) {
    if (arraytype(steps, r) != 'A') arraynest(steps, r);   // an empty line
    ARRAY& row = arraynest(steps, r);
    if (offset >= 0 && row.count) {
      switch (rowindex(arraytext(row, 0))) {
        case 6: rebasefield(row, 1, offset); break;
        case 7: rebasefield(row, 2, offset); break;
        case 8:
          rebasefield(row, 3, offset);
          rebasefield(row, 4, offset);
          break;
        default: break;
      }
    }
  }
  // decoded once every cell stands where it stays: the rows' cells are not moved again
  for (uint32_t r = 0; r < steps.count; r++) decoderow(arraynest(steps, r), m->rows[r]);
  quickcells(*m);
  if (steps.count) {
    ARRAY& last = arraynest(steps, steps.count - 1);
    if (std::strncmp(arraytext(last, 0), "2.", 2) == 0) m->header = &last;
  }
  return m;
}

LOADEDPTR loadcached(const std::string& key, const char* text, int32_t offset) {
  constexpr size_t CACHEMAX = 4096;   // sections kept at most; then the cache starts again
  auto& c = cache();
  auto it = c.find(key);
  if (it != c.end() && it->second.offset == offset && it->second.text == text)
    return it->second.loaded;
  if (it == c.end() && c.size() >= CACHEMAX) c.clear();
  CACHED& e = c[key];
  e.text = text;
  e.offset = offset;
  e.sourced = false;
  e.loaded = loadmodule(text, offset);
  return e.loaded;
}

void loadcacheclear() { cache().clear(); }

bool sourceholds(const LSOURCE& kept, const LSOURCE& now) {
  return kept.recno == now.recno && std::memcmp(kept.ref, now.ref, sizeof kept.ref) == 0 &&
         stampholds(kept.stamp, now.stamp.table);
}

LOADEDPTR loadbysource(const std::string& key, const LSOURCE& s) {
  auto& c = cache();
  auto it = c.find(key);
  if (it == c.end() || !it->second.sourced || !sourceholds(it->second.source, s)) return nullptr;
  return it->second.loaded;
}

void loadsourceset(const std::string& key, const LSOURCE& s) {
  auto it = cache().find(key);
  if (it == cache().end()) return;
  it->second.source = s;
  it->second.sourced = true;
}
