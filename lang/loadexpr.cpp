// The decoded expressions run: without calls over values held here, over one record's bytes,
// and with calls over the evaluator's slots.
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
#include "lang/loadread.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "langcore/opwords.h"
#include "langcore/textrules.h"
#include "table/cur.h"
#include "table/workarea.h"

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

// One operator over two operands of one type, numbers, logicals or texts, where no type error
// can arise: false for any other pair (the evaluator's exprapply takes it).
namespace {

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
      if (code > OC_OR && code != OC_EQ && code != OC_NE && code != OC_EXACT) return false;
      out.log = logicop(code, l.log, r.log);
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

// An expression argument's value onto stack entry e as putposition puts a slot's value, a text
// copied into the entry's own text.
void valueslot(const LVAL& v, uint32_t e) {
  VALCELL& c = evalstack.cells[e];
  evalstack.from[e] = 0;
  evalstack.types[e] = v.type;
  switch (v.type) {
    case 'N': stacknumber(e, v.num); return;
    case 'L':
      c.bytes[0] = v.log ? 'T' : 'F';
      c.bytes[1] = 0;
      evalstack.values[e] = c.bytes;
      return;
    case 'D': {
      size_t k = strnlen(v.text, 8);
      std::memcpy(c.bytes, v.text, k);
      c.bytes[k] = 0;
      evalstack.values[e] = c.bytes;
      return;
    }
    default:   // C
      evalstack.texts[e] = v.text;
      evalstack.values[e] = evalstack.texts[e].data();
      return;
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

// The fast case of a call step: the built-in's rule over the decoded arguments, with the checks
// callslot makes before a call; false, with nothing changed, when the call must run.
[[gnu::always_inline]] inline bool callfast(LCALL& c, const LVAL* temps, uint32_t set, LVAL& out) {
  const KEYWORD& kw = kwtable.rows[c.row];
  if (!c.value || kw.handler != c.handler || !keepswitch || lang.modstep >= STEPSTOP ||
      evalstack.top + EVALSTACKRESERVE > evalstack.capacity)
    return false;
  uint32_t n = std::min<uint32_t>(uint32_t(c.argv.size()), std::min<uint32_t>(kw.count, KWMAXARGS));
  if (n > BIARGMAX) return false;
  LVAL a[BIARGMAX];
  for (uint32_t i = 0; i < n; i++)
    if (!fetch(c.argv[i], temps, set, a[i])) return false;
  return c.value(a, n, c.room, out);
}

// Two texts joined (+, -) as the evaluator's storejoin joins them, into the step's own text; a
// join of 256 bytes or more is left to it (its slot holds such a text as a memo).
[[gnu::always_inline]] inline bool joinfast(LSTEP& s, const LVAL& l, const LVAL& r, LVAL& out) {
  if ((s.code != OC_ADD && s.code != OC_SUB) || l.type != 'C' || r.type != 'C') return false;
  size_t nl = textjoinkeep(l.text, std::strlen(l.text), s.code == OC_SUB), nr = std::strlen(r.text);
  if (nl + nr >= 256) return false;
  s.text.assign(l.text, nl);
  s.text.append(r.text, nr);
  out.type = 'C';
  out.text = s.text.c_str();
  return true;
}

}  // namespace

bool callrow(LROW& r) {
  LCALL& c = r.call;
  const KEYWORD& row = kwtable.rows[c.row];
  if (row.handler != c.handler || evalstack.top + EVALSTACKRESERVE > evalstack.capacity) return false;
  const KEYWORD kw = row;   // a handler may bind rows meanwhile
  uint32_t n = std::min<uint32_t>(uint32_t(c.argv.size()), std::min<uint32_t>(kw.count, KWMAXARGS));
  uint32_t s = evalstack.top;
  for (uint32_t i = 0; i < n; i++) {
    LOPND& o = c.argv[i];
    if (o.kind == LK_EXPR) {
      LVAL v;
      if (!exprfast(r.args[size_t(o.n)], v)) return false;
      valueslot(v, s + i);
    } else if (!argslot(o, s + i) || evalstack.types[s + i] == 'A') {
      return false;   // an array the dispatcher takes by its position
    }
  }
  int32_t entryslot = memvar.slots.nextfree;
  evalstack.top = s + n;
  CALLFRAME saved = frameenter(c.row, kw.letter, s, n, entryslot);
  kw.handler();
  memvar.slots.nextfree = entryslot;
  frameleave(saved, s);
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
    LVAL& to = i == last ? out : temps[s.temp];
    if (s.code == 0) {
      if (!callfast(e.calls[s.call], temps, set, to)) return false;
    } else {
      if (!fetch(s.l, temps, set, l)) return false;
      if (s.code != OC_NOT && !fetch(s.r, temps, set, r)) return false;
      if (!fastop(s.code, l, r, to) && !joinfast(s, l, r, to)) return false;
    }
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
  if (!e.fast || !e.calls.empty() || !w) return false;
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

char evallogical(LEXPR& e) {
  LVAL v;
  if (exprfast(e, v) && v.type == 'L') return v.log ? 'T' : 'F';
  if (overslots(e)) {
    int32_t entry = memvar.slots.nextfree;
    return logicalresult(exprslots(e), entry);
  }
  return evallogical(*e.code, 'A');
}

