// The rows' run: a loaded section's rows as their instructions, the lane for rows over numbers,
// and the tight run of quick rows.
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
#include "table/cur.h"
#include "table/workarea.h"

namespace {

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

}  // namespace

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
      if ((r.expr.slotted && !r.expr.fast) || !resultclear(r))
        return overslots(r.expr) && assignslots(r);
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
      if ((r.expr.slotted && !r.expr.fast) || !resultclear(r))
        return overslots(r.expr) && goifslots(r);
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
      if (r.expr.slotted && (!r.expr.fast || kw.count < 1)) return kw.count >= 1 && returnslots(r);
      LVAL v;
      bool valued = r.valued && kw.count >= 1;
      if (valued && (!rowvalue(r, v) || (v.type != 'N' && v.type != 'L')))
        return overslots(r.expr) && returnslots(r);   // a text, or not at once
      if (!valued) returnwith(0, nullptr);
      else if (v.type == 'N') returnwith('N', &v.num);
      else returnwith('L', v.log ? "T" : "F");
      return true;
    }
    case LR_CALL: return callready() && callrow(r);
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

// A quick assignment's arithmetic (code) in place: false, with nothing changed, when a cell is
// not a number now (checked; an unchecked run knows every local's cell is one).
template <bool CHECKED, int CODE>
[[gnu::always_inline]] static inline bool quickarith(double* const* cells, const LQUICK& r) {
  double* to = cells[r.target];   // else lanerow stores it through memvarset
  const double* x = cells[r.left];
  const double* y = cells[r.right];
  if constexpr (CHECKED)
    if (!to || !x || !y) return false;
  *to = numarith(CODE, *x, *y);
  return true;
}

// A quick jump's comparison: 1 holds, 0 does not, -1 the row goes one by one.
template <bool CHECKED>
[[gnu::always_inline]] static inline int quickcompare(double* const* cells, const LQUICK& r, int code,
                                                      bool goif) {
  const double* x = cells[r.left];
  const double* y = cells[r.right];
  if constexpr (CHECKED)
    if (!goif || !x || !y) return -1;
  return numcompare(code, *x, *y);
}

// The tight run's loop (lanerun). Unchecked: every local the quick rows name holds a number and
// the jump rows have the runner's handlers, which the run cannot change. Every jump target
// lies within the rows or at the row past the last (quickrow), which ends the run.
template <bool CHECKED>
[[gnu::noinline]] static int32_t quickloop(const LOADED& m, int32_t i, const LANEREADY& lane) {
  double* const* const cells = m.qcells.data();
  const LQUICK* const q = m.quick.data();
  const bool go = lane.go, goif = lane.goif;
  // MOD's row still runs its handler over its two arguments (the call the row makes)
  const KEYWORD& mod = kwtable.rows[KW_MOD];
  const bool modcall = mod.handler == bimod && mod.count == 2;
  // a jump row: on when its condition t holds (1), else to its target; -1 ends the run there
#define QUICKJUMP(t)                             \
  {                                              \
    int holds = (t);                             \
    if (holds > 0) {                             \
      i++;                                       \
      continue;                                  \
    }                                            \
    if (holds < 0) return i;                     \
    i = r.jump + 1;                              \
    if (intpterminate) [[unlikely]] return i;    \
    continue;                                    \
  }
  for (;;) {
    const LQUICK& r = q[i];
    switch (r.kind) {
      case LQ_NONE: return i;   // the row past the last among them
      case LQ_EMPTY: i++; continue;
      case LQ_GO:
        if (CHECKED && !go) return i;
        i = r.jump + 1;
        if (intpterminate) [[unlikely]] return i;   // the row loop ends the program
        continue;
      case LQ_ADD: if (!quickarith<CHECKED, OC_ADD>(cells, r)) return i; i++; continue;
      case LQ_SUB: if (!quickarith<CHECKED, OC_SUB>(cells, r)) return i; i++; continue;
      case LQ_MUL: if (!quickarith<CHECKED, OC_MUL>(cells, r)) return i; i++; continue;
      case LQ_DIV: if (!quickarith<CHECKED, OC_DIV>(cells, r)) return i; i++; continue;
      case LQ_IFLT: QUICKJUMP(quickcompare<CHECKED>(cells, r, OC_LT, goif))
      case LQ_IFLE: QUICKJUMP(quickcompare<CHECKED>(cells, r, OC_LE, goif))
      case LQ_IFGT: QUICKJUMP(quickcompare<CHECKED>(cells, r, OC_GT, goif))
      case LQ_IFGE: QUICKJUMP(quickcompare<CHECKED>(cells, r, OC_GE, goif))
      case LQ_IFEQ: QUICKJUMP(quickcompare<CHECKED>(cells, r, OC_EQ, goif))
      case LQ_IFNE: QUICKJUMP(quickcompare<CHECKED>(cells, r, OC_NE, goif))
      case LQ_IFCMP: QUICKJUMP(quickcompare<CHECKED>(cells, r, r.code, goif))
      case LQ_IFMOD: {   // bimod over its arguments, then the comparison of its value
        const double* x = cells[r.left];
        const double* y = cells[r.right];
        const double* z = cells[r.against];
        if (!modcall || !goif || !x || !y || !z) return i;
        double v = nummod(numtoint(*x), numtoint(*y));
        QUICKJUMP(r.side ? numcompare(r.code, *z, v) : numcompare(r.code, v, *z))
      }
      default: __builtin_unreachable();   // the kinds are these
    }
  }
#undef QUICKJUMP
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
  bool numbers = true;
  for (size_t k = 0; k < m.qlocals.size(); k++) {   // each local's number cell, where it has one
    int32_t pos = mark + m.qlocals[k];
    cells[k] = a.types[pos] == 'N' ? reinterpret_cast<double*>(a.words[pos]) : nullptr;
    numbers = numbers && cells[k];
  }
  if (numbers && lane.go && lane.goif) return quickloop<false>(m, i, lane);
  return quickloop<true>(m, i, lane);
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

