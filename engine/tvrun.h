// The executor's shared forms: a statement or step list decoded once (its tokens, the way a line
// runs, the quick form of a module's lines), and the number steps every runner takes inline.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/tvint.h"
#include "langcore/optype.h"

namespace tv {

// What an operand token is, read once: fetch's answer for a number, a local, a temporary or a
// quoted text depends on its text alone (and the running module's marks).
enum : uint8_t { TOKTEXT, TOKNUM, TOKLOCAL, TOKSLOT, TOKQUOTE };
// How a statement line runs: the general way, as a line that does nothing, as an assignment to a
// local, as a plain call, as a jump, as a conditional jump.
enum : uint8_t { RUNGENERAL, RUNNONE, RUNLOCAL, RUNCALL, RUNGO, RUNGOIF };

struct DTok {
  uint8_t kind = TOKTEXT;
  int32_t n = 0;          // TOKLOCAL: the marker's number; TOKSLOT: the temporary's offset
  double x = 0;           // TOKNUM
};
// An operator step over two operands that may hold numbers: kind is the rule for two numbers,
// OPNUMARITH or OPNUMCMP (OPFAULT for any other step).
struct NumOp {
  OPKIND kind = OPFAULT;
  int code = 0;
  int stepslot = 0;
  DTok a, b;
};
struct DCell : DTok {
  char* text = nullptr;          // celltext
  Array* list = nullptr;         // an "A" cell's nested list
  long long lead = 0;            // the leading integer of text (a keyword row)
  const char* quoted = nullptr;  // TOKQUOTE: the text between the quotes
  // Of a list this one owns (a change of it drops this form too): its decoded form, and when it
  // is one step, that step's NumOp.
  const Decoded* dec = nullptr;
  NumOp num;
  bool numlist = false;   // every step of that list an operator step or call over numbers
};

// The quick form of a module's line, for the runner's tight run over number locals (quickrun):
// an empty line, a jump, an arithmetic step into a local (one per operator, in the order of
// their codes), a jump unless two numbers compare, a jump unless a number built-in's value
// compares with a number. Any other line is Q_NONE and ends the tight run.
// Q_IF and Q_CALL are followed by one kind per comparison, in the order of their codes.
enum : uint8_t { Q_NONE, Q_EMPTY, Q_GO, Q_ADD, Q_SUB, Q_MUL, Q_DIV, Q_IF, Q_CALL = Q_IF + 8 };
constexpr int QCELLS = 32;   // the number cells (locals and literals) of one module's quick lines
struct QLine {
  uint8_t kind = Q_NONE;
  uint8_t target = 0;         // cells: the target;
  uint8_t left = 0, right = 0;   // the operands (a call's arguments);
  uint8_t against = 0;        // Q_CALL..: what the call's value compares with
  uint8_t side = 0;           // Q_CALL..: 1 when the call's value is the comparison's right operand
  uint8_t argc = 0;           // Q_CALL..: the built-in's argument count
  bool back = false;          // Q_GO, Q_IF..: the jump goes back (a loop: the stop request is read)
  bool mod = false;           // Q_CALL..: the built-in is MOD
  int16_t slot = 0, slot2 = 0;   // temporaries from the slots in use: the condition's; the call's
  uint16_t go = 0;            // Q_GO, Q_IF..: the line after the one jumped to
  double jumpline = 0;        // the jump's line number as its frame holds it
  const NumBuiltin* call = nullptr;   // Q_CALL..: the built-in
};
static_assert(sizeof(QLine) == 32);
struct QCell {
  bool local = false;
  int32_t marker = 0;   // a local's marker number
  double literal = 0;   // a literal
};
struct Quick {
  std::vector<QLine> lines;   // one per line, and a Q_NONE line past the last
  std::vector<QCell> cells;
  std::vector<unsigned char*> init;   // the tight run's cells at its start (quickrun)
  int locals = 0;                     // the cells that are locals
  int minslot = 0, maxslot = 0;      // the temporaries the lines name, from the slots in use
  int fillmin = INT32_MAX, fillmax = INT32_MIN;   // those the jumps fill
};

// Read-only once made: contexts on several threads may run one list.
struct Decoded {
  std::vector<DCell> cells;
  long ncells = 0;   // cells.size()
  // a step's fields: temporary offset (-1 when out of range), operator step or call, code
  int stepslot = 0;
  bool op = false;
  int code = 0;
  NumOp num;   // an operator step whose two operands may hold numbers
  // a statement line's keyword row, argument count and the way it runs
  int row = 0, argn = 0;
  uint8_t form = 0;
  int goline = -1;   // a jump's line number when it is a line a module may hold (0 to ABORT - 1)
  bool selfnum = false;   // an assignment of a sum over numbers whose left operand is the target
  // a call step (its cells from 1) of a row run as a plain call: the row and argument count
  int steprow = 0, stepargn = 0;
  // such a call of a number built-in over number tokens (literals, locals, temporaries)
  const NumBuiltin* numcall = nullptr;
  DTok numargs[2];
  std::vector<std::unique_ptr<char[]>> quotes;   // the TOKQUOTE texts
  std::unique_ptr<Quick> quick;   // a module's lines when one of them is a jump
};

const Decoded& decodenow(Array* a);
// The decoded form of a list, made on its first run.
static inline const Decoded& decoded(Array* a) {
  Decoded* d = a->dec.load(std::memory_order_acquire);
  return d ? *d : decodenow(a);
}

inline double numof(const void* v) {
  double x = 0;
  if (v) std::memcpy(&x, v, sizeof x);
  return x;
}

// A value and its type letter.
struct Val {
  const void* v;
  char t;
};
[[gnu::noinline]] inline Val varvalueof(THREADCTX* ctx, int32_t pos) {
  Val r;
  varvalue(ctx, pos, &r.v, &r.t);
  return r;
}
// The value and type letter at pos as varvalue gives them, a temporary read directly.
[[gnu::always_inline]] static inline Val posvalue(THREADCTX* ctx, Memvar* m, int32_t pos) {
  if (pos < 0 && pos > -SLOTS) [[likely]] return {m->slots.val[-pos], m->slots.type[-pos]};
  return varvalueof(ctx, pos);
}

// The value at pos when varvalue gives it as a number with a value; null for any other value.
[[gnu::always_inline]] static inline const void* numptr(THREADCTX* ctx, Memvar* m, int32_t pos) {
  if (pos > 0) {
    const Array* a = m->values;
    if (!a || pos >= long(a->e.size())) return nullptr;
    const Elem& el = a->e[size_t(pos)];
    return el.t == 'N' || el.t == 'n' ? reinterpret_cast<const void*>(el.w) : nullptr;
  }
  Val r = posvalue(ctx, m, pos);
  return r.t == 'N' ? r.v : nullptr;
}

// A number operand (a literal, or a local or temporary holding a number) read without the
// general fetch; false for any other operand or value.
[[gnu::always_inline]] static inline bool numoperand(THREADCTX* ctx, Memvar* m, int slotbase,
                                                     const DTok& c, double* x) {
  if (c.kind == TOKNUM) {
    *x = c.x;
    return true;
  }
  if (c.kind == TOKLOCAL) {
    int32_t pos = m->varmark + c.n;
    if (pos <= 0 || pos >= long(m->values->e.size())) return false;
    const Elem& el = m->values->e[size_t(pos)];
    if (el.t != 'N' && el.t != 'n') return false;
    *x = numof(reinterpret_cast<const void*>(el.w));
    return true;
  }
  if (c.kind != TOKSLOT) return false;
  Val r = posvalue(ctx, m, -(slotbase + c.n));
  if (r.t != 'N') return false;
  *x = numof(r.v);
  return true;
}

// A number or logical result straight into its slot (the caller checked the slot), the slots
// in use left as they were.
[[gnu::always_inline]] static inline Cell& slotfill(Slots& s, int slot, char t) {
  if (s.own[slot]) std::free(s.val[slot]);
  Cell& c = s.cell[slot];
  c = Cell{};
  s.val[slot] = c.b;
  s.own[slot] = false;
  s.type[slot] = t;
  return c;
}
// The same, the slots in use reaching past it.
[[gnu::always_inline]] static inline Cell& slotplain(Slots& s, int slot, char t) {
  if (slot >= s.next) s.next = slot + 1;
  return slotfill(s, slot, t);
}
[[gnu::always_inline]] static inline void slotlogical(Slots& s, int slot, bool b) {
  slotplain(s, slot, 'L').b[0] = b ? 'T' : 'F';
}
[[gnu::always_inline]] static inline void slotnumber(Slots& s, int slot, double x) {
  std::memcpy(slotplain(s, slot, 'N').b, &x, sizeof x);
}

// ---------------------------------------------------------------- step lists

// The two operands of an operator step over numbers read, as operand leaves them in the
// context's operand fields; false (nothing done) when either holds no number.
[[gnu::always_inline]] static inline bool numoperands(THREADCTX* ctx, Memvar* m, const NumOp& op,
                                                      int slotbase, double* a, double* b) {
  if (!numoperand(ctx, m, slotbase, op.a, a) || !numoperand(ctx, m, slotbase, op.b, b)) return false;
  ctx->ltype = ctx->rtype = 'N';
  ctx->lnum = *a;
  ctx->rnum = *b;
  return true;
}

// An operator step over two numbers: what operand and applyop do for it, without the general
// fetch; false (nothing done) for other operands, values or operators.
[[gnu::always_inline]] static inline bool numstep(THREADCTX* ctx, Memvar* m, const NumOp& op,
                                                  int slotbase, int slot) {
  double a, b;
  if (op.kind == OPFAULT || !numoperands(ctx, m, op, slotbase, &a, &b)) return false;
  if (op.kind == OPNUMARITH) slotnumber(m->slots, slot, numarith(op.code, a, b));
  else slotlogical(m->slots, slot, numcompare(op.code, a, b));
  return true;
}

// The slot of a cell's list of one operator step over two numbers (what exprunsteps gives it
// when it runs), 0 when the list needs the general run.
[[gnu::always_inline]] static inline int numslot(THREADCTX* ctx, Memvar* m, const NumOp& op) {
  if (op.kind == OPFAULT || ctx->stmtindex >= ABORT) return 0;
  int slot = m->slots.next + op.stepslot;
  if (slot < 1 || slot >= SLOTS || m->stop.load(std::memory_order_acquire)) return 0;
  return slot;
}

// Such a list worked out directly (what exprunsteps does for it; the fields it saves need no
// saving then): its result slot, or 0 with nothing done when the list needs the general run.
[[gnu::always_inline]] static inline int numcell(THREADCTX* ctx, Memvar* m, const DCell& c) {
  int slot = numslot(ctx, m, c.num);
  if (!slot || !numstep(ctx, m, c.num, m->slots.next, slot)) return 0;
  m->slots.next = slot + 1;
  return slot;
}

template <bool FRAMES = true>
static inline bool numcallstep(THREADCTX* ctx, Memvar* m, const Decoded& d, int slotbase, int slot);

// A list of operator steps and built-in calls over numbers worked out directly: its result
// slot, or 0 when some step needs the general run (the steps run so far need no undoing: the
// general run works them out again alike). Without FRAMES the calls leave no argument entries
// or frame: for a caller that writes its own over them before anything reads them.
template <bool FRAMES = true>
[[gnu::always_inline]] static inline int numcellsrun(THREADCTX* ctx, Memvar* m, const DCell& c) {
  if (ctx->stmtindex >= ABORT || ctx->stackdepth > STACKMAX - 32 ||
      m->stop.load(std::memory_order_acquire))
    return 0;
  const int base = m->slots.next;
  int last = 0;
  for (const DCell& sc : c.dec->cells) {
    const Decoded& d = *sc.dec;
    int slot = base + d.stepslot;
    if (slot < 1 || slot >= SLOTS ||
        !(d.numcall ? numcallstep<FRAMES>(ctx, m, d, base, slot)
                    : numstep(ctx, m, d.num, base, slot))) {
      m->slots.next = base;
      return 0;
    }
    last = slot;
  }
  m->slots.next = last + 1;
  return last;
}
inline int numcells(THREADCTX* ctx, Memvar* m, const DCell& c) { return numcellsrun(ctx, m, c); }

static inline int32_t runsteps(THREADCTX* ctx, Memvar* m, const DCell& c) {
  int slot = numcell(ctx, m, c);
  if (!slot && c.numlist) slot = numcells(ctx, m, c);
  return slot ? -slot : exprunsteps(ctx, c.list);
}

// The argument entries of a call from the stack's top (a value, or a number as a number
// literal's fetch leaves it) and the call frame it leaves behind it, the buffers read once.
struct Frame {
  void** vals;   // the entries from the stack's top
  char* types;
  Cell* cells;
  [[gnu::always_inline]] explicit Frame(THREADCTX* ctx)
      : vals(static_cast<void**>(ctx->argbuf) + ctx->stackdepth),
        types(static_cast<char*>(ctx->argtypebuf) + ctx->stackdepth),
        cells(static_cast<Cell*>(ctx->argscratch) + ctx->stackdepth) {}
  [[gnu::always_inline]] void value(int j, const void* v, char t) {
    vals[j] = const_cast<void*>(v);
    types[j] = t;
  }
  [[gnu::always_inline]] void number(int j, double x) {
    std::memcpy(cells[j].b, &x, sizeof x);
    value(j, cells[j].b, 'N');
  }
  [[gnu::always_inline]] void left(THREADCTX* ctx, int n) {
    ctx->argc = uint16_t(n);
    if (!ctx->restoreargs) {
      ctx->args = vals - 1;
      ctx->argtypes = types - 1;
    }
  }
};

int callstmt(THREADCTX* ctx, Memvar* m, const Decoded& d, int k, int n, int start, int slot);

// A call step of a number built-in over number tokens: what callstmt does for it when every
// argument holds a number (its argument entries, the frame it leaves, the result); false with
// nothing done otherwise, for the general call to check and report.
template <bool FRAMES>
[[gnu::always_inline]] static inline bool numcallstep(THREADCTX* ctx, Memvar* m, const Decoded& d,
                                                      int slotbase, int slot) {
  const NumBuiltin& b = *d.numcall;
  const int argc = b.argc;
  double x[2] = {0, 0};
  const void* v[2] = {nullptr, nullptr};
  for (int j = 0; j < argc; j++) {
    const DTok& a = d.numargs[j];
    if (a.kind == TOKNUM) {
      x[j] = a.x;
      continue;
    }
    int32_t pos = a.kind == TOKLOCAL ? m->varmark + a.n : -(slotbase + a.n);
    if (pos == 0 || !(v[j] = numptr(ctx, m, pos))) return false;
    std::memcpy(&x[j], v[j], sizeof x[j]);
  }
  if (ctx->stmtindex >= ABORT) return false;
  if (FRAMES) {
    Frame f(ctx);
    for (int j = 0; j < argc; j++) {
      if (d.numargs[j].kind == TOKNUM) f.number(j, x[j]);
      else f.value(j, v[j], 'N');
    }
    f.left(ctx, argc);
  }
  slotnumber(m->slots, slot, b.rule(x));
  m->slots.next = slot + 1;
  return true;
}


char* celltext(Array* a, long i);
int stmtrow(const Decoded& d, int start, int last, int* n);
std::unique_ptr<Quick> quickform(const std::vector<DCell>& lines);
uint16_t quickrun(THREADCTX* ctx, Intp* ip, Memvar* m, const Quick& q, uint16_t si);
bool fetch(THREADCTX* ctx, char* tok, Cell* cell, const void** val, char* type);
bool fetchd(THREADCTX* ctx, const DCell& d, Cell* cell, const void** val, char* type);

}  // namespace tv
