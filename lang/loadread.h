// The decoded paths' shared reads: a name operand's position, a value at a position, a number
// operand, and the one-step lane over numbers, taken inline by the expression and row runners.
#pragma once
#include <cstdint>
#include <cstring>

#include "lang/eval.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "langcore/optype.h"
#include "table/cur.h"
#include "table/workarea.h"

// A field of the current table through the name's bound handle, as the evaluator's slot holds it.
bool fieldfetch(LOPND& o, LVAL& v);

namespace {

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

// Whether exprslots can run a decoded expression: one with operator or call steps.
inline bool overslots(const LEXPR& e) { return e.slotted || (e.fast && !e.steps.empty()); }

}  // namespace
