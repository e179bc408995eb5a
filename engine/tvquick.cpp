// The tight run: a module's quick lines (jumps and arithmetic over number locals) run in one loop.
#include <algorithm>
#include <atomic>

#include "engine/tvrun.h"
#include "langcore/numrules.h"

namespace tv {

// What quickform keeps while it makes a module's quick lines.
struct QuickMaker {
  Quick& q;
  long n;   // the module's lines

  // The cell of a literal or local, -1 for others (or when the cells are full).
  int cellof(const DTok& t) {
    if (t.kind != TOKNUM && t.kind != TOKLOCAL) return -1;
    bool local = t.kind == TOKLOCAL;
    for (size_t i = 0; i < q.cells.size(); i++) {
      const QCell& c = q.cells[i];
      if (c.local == local && (local ? c.marker == t.n : std::memcmp(&c.literal, &t.x, sizeof t.x) == 0)) return int(i);
    }
    if (q.cells.size() >= QCELLS) return -1;
    q.cells.push_back({local, t.n, t.x});
    return int(q.cells.size()) - 1;
  }
  // A temporary a line names (filled: one a jump fills).
  void slots(int s, bool filled) {
    q.minslot = std::min(q.minslot, s);
    q.maxslot = std::max(q.maxslot, s);
    if (filled) {
      q.fillmin = std::min(q.fillmin, s);
      q.fillmax = std::max(q.fillmax, s);
    }
  }
  // A jump's line: the line after it, when it is within the module.
  bool jumpto(QLine& l, const Decoded& d, int cell) {
    if (d.goline < 0 || d.goline + 1 > n) return false;
    l.go = uint16_t(d.goline + 1);
    l.jumpline = d.cells[size_t(cell)].x;
    return true;
  }
  void local(QLine& l, const Decoded& d);
  void goif(QLine& l, const Decoded& d);
  void callif(QLine& l, QLine f, const DCell& cond);
};

static bool comparison(const NumOp& op) {
  return op.kind == OPNUMCMP && op.code >= OC_GT && op.code <= OC_EXACT;
}

// An arithmetic step into a local.
void QuickMaker::local(QLine& l, const Decoded& d) {
  const NumOp& op = d.cells[2].num;
  int t = cellof(d.cells[1]), a = cellof(op.a), b = cellof(op.b);
  if (op.kind != OPNUMARITH || op.code < OC_ADD || op.code > OC_DIV || t < 0 || a < 0 || b < 0) return;
  l.kind = uint8_t(Q_ADD + (op.code - OC_ADD));
  l.target = uint8_t(t), l.left = uint8_t(a), l.right = uint8_t(b);
  l.slot = int16_t(op.stepslot);
  slots(l.slot, false);
}

// A jump unless two numbers compare, or unless a number built-in's value compares with one.
void QuickMaker::goif(QLine& l, const Decoded& d) {
  const DCell& cond = d.cells[1];
  QLine f;
  if (!jumpto(f, d, 2)) return;
  if (!comparison(cond.num)) {
    if (cond.numlist && cond.dec->ncells == 2) callif(l, f, cond);
    return;
  }
  int a = cellof(cond.num.a), b = cellof(cond.num.b);
  if (a < 0 || b < 0) return;
  f.kind = uint8_t(Q_IF + (cond.num.code - OC_GT));
  f.left = uint8_t(a), f.right = uint8_t(b);
  f.slot = int16_t(cond.num.stepslot);
  slots(f.slot, true);
  l = f;
}

// A number built-in's call, then its value compared with a number.
void QuickMaker::callif(QLine& l, QLine f, const DCell& cond) {
  const Decoded& s0 = *cond.dec->cells[0].dec;
  const Decoded& s1 = *cond.dec->cells[1].dec;
  const NumOp& cmp = s1.num;
  if (!s0.numcall || s1.numcall || !comparison(cmp)) return;
  int args[2] = {0, 0};
  bool ok = true;
  for (int j = 0; j < s0.numcall->argc; j++) ok = ok && (args[j] = cellof(s0.numargs[j])) >= 0;
  bool right = cmp.b.kind == TOKSLOT && cmp.b.n == s0.stepslot;
  const DTok& callside = right ? cmp.b : cmp.a;
  int other = cellof(right ? cmp.a : cmp.b);
  if (!ok || other < 0 || callside.kind != TOKSLOT || callside.n != s0.stepslot) return;
  f.kind = uint8_t(Q_CALL + (cmp.code - OC_GT));
  f.argc = uint8_t(s0.numcall->argc);
  f.left = uint8_t(args[0]), f.right = uint8_t(args[1]), f.against = uint8_t(other);
  f.side = right;
  f.call = s0.numcall;
  f.mod = s0.numcall->handler == h_mod;
  f.slot = int16_t(cmp.stepslot);
  f.slot2 = int16_t(s0.stepslot);
  slots(f.slot, true);
  slots(f.slot2, true);
  l = f;
}

// The quick form of each line of a module (its cells the decoded lines), made when a line is a
// jump: null when none is.
std::unique_ptr<Quick> quickform(const std::vector<DCell>& lines) {
  const long n = long(lines.size());
  bool jumps = false;
  for (const DCell& line : lines) jumps = jumps || (line.dec && (line.dec->form == RUNGO || line.dec->form == RUNGOIF));
  if (!jumps) return nullptr;
  auto q = std::make_unique<Quick>();
  q->lines.resize(size_t(n) + 1);
  QuickMaker make{*q, n};
  for (long i = 0; i < n; i++) {
    QLine& l = q->lines[size_t(i)];
    const DCell& line = lines[size_t(i)];
    const Decoded* d = line.dec;
    if (!line.list || (d && d->form == RUNNONE)) {
      l.kind = Q_EMPTY;
      continue;
    }
    if (!d) continue;
    size_t taken = q->cells.size();
    if (d->form == RUNGO) {
      if (make.jumpto(l, *d, 1)) l.kind = Q_GO;
    } else if (d->form == RUNLOCAL) {
      make.local(l, *d);
    } else if (d->form == RUNGOIF) {
      make.goif(l, *d);
    }
    if (l.kind == Q_NONE) q->cells.resize(taken);   // the cells a line not quick after all took
    l.back = l.kind >= Q_IF || l.kind == Q_GO ? l.go <= i : false;
  }
  // a literal's cell is its value here (only locals are written)
  for (QCell& c : q->cells) {
    q->locals += c.local;
    q->init.push_back(c.local ? reinterpret_cast<unsigned char*>(uintptr_t(1)) : reinterpret_cast<unsigned char*>(&c.literal));
  }
  return q;
}

// The tight run of a module's quick lines from line si: what execform does for each, with what it
// checks per line checked once here (the run's state cannot change while only quick lines run),
// each local's number cell looked up once, when a line first reads it (a local that holds no
// number sends its line the general way), and the stop request read on jumps. What the lines
// leave in the context for an observer (the call frame of the last jump, the operand fields of
// the last operator) is written when the run ends, before anything can read it. Answers the
// line to run next: the first the run cannot take, which runs the general way.
static unsigned char* const UNREAD = reinterpret_cast<unsigned char*>(uintptr_t(1));
// A local's number block when it holds a number of its own, else null.
static inline unsigned char* cellnumber(Memvar* m, const QCell& c) {
  int32_t pos = m->varmark + c.marker;
  if (pos <= 0 || pos >= long(m->values->e.size())) return nullptr;
  const Elem& el = m->values->e[size_t(pos)];
  return el.t == 'N' && el.own && el.w ? reinterpret_cast<unsigned char*>(el.w) : nullptr;
}
// The temporaries the lines fill made plain, their cells cleared: a fill then writes its eight
// bytes only.
[[gnu::noinline]] static void slotsplain(Slots& slots, int from, int to) {
  for (int s = from; s <= to; s++) {
    if (slots.own[s]) std::free(slots.val[s]);
    slots.own[s] = false;
    slots.val[s] = slots.cell[s].b;
    std::memset(slots.cell[s].b, 0, sizeof slots.cell[s].b);
  }
}
// What the tight run leaves for an observer: the last lines that wrote the frame's entries 0 and
// 1, the last to leave a frame, the operands of the last operator.
struct QRun {
  unsigned char* cell[QCELLS];
  const QLine* frame0 = nullptr;
  const QLine* frame1 = nullptr;
  const QLine* frame = nullptr;
  bool operands = false;
  double lnum = 0, rnum = 0;
};
// The cells and temporaries of one tight run, as its loop reads and fills them; LAZY: a cell may
// be UNREAD or null (the lines that read it look it up or go the general way), else every cell
// holds its number.
template <bool LAZY>
struct QCells {
  THREADCTX* ctx;
  Memvar* m;
  const Quick& q;
  unsigned char** cell;
  // slotfill's fill of a temporary from the slots in use: before the first, those the lines
  // fill are made plain (slotfill's first steps), so each fill is its value and type letter
  int next = m->slots.next;
  Cell* tcell = m->slots.cell + next;
  char* ttype = m->slots.type + next;
  bool plain = false;

  [[gnu::always_inline]] bool have(uint8_t i) {
    if (LAZY && reinterpret_cast<uintptr_t>(cell[i]) <= 1) [[unlikely]] {
      if (!cell[i]) return false;
      cell[i] = cellnumber(m, q.cells[i]);
      return cell[i] != nullptr;
    }
    return true;
  }
  [[gnu::always_inline]] double num(uint8_t i) const {
    double x;
    std::memcpy(&x, cell[i], sizeof x);
    return x;
  }
  // a stop request or a step mode set while the run runs (perhaps from another thread) ends it
  [[gnu::always_inline]] bool halt() const {
    return m->stop.load(std::memory_order_acquire) ||
           std::atomic_ref<uint8_t>(ctx->traceflag).load(std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void fill(int slot, char t, uint64_t bytes) {
    if (!plain) [[unlikely]] {
      slotsplain(m->slots, next + q.fillmin, next + q.fillmax);
      plain = true;
    }
    std::memcpy(tcell[slot].b, &bytes, sizeof bytes);
    ttype[slot] = t;
  }
  static uint64_t number(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  }
};

// MOD's rule without the call: the built-in a loop's condition calls most.
[[gnu::always_inline]] static inline double quickmod(const double* x) {
  if (x[0] >= -2147483648.0 && x[0] < 2147483648.0 && x[1] >= -2147483648.0 && x[1] < 2147483648.0)
    return nummod(int32_t(x[0]), int32_t(x[1]));
  return numbuiltin(h_mod)->rule(x);
}

// The run's loop over the lines, threaded: each line's code jumps straight to the next line's
// (a jump of its own for each, which the processor predicts better than one shared switch).
template <bool LAZY>
[[gnu::noinline]] static uint16_t quickloop(THREADCTX* ctx, Memvar* m, const Quick& q, uint16_t si, QRun& r) {
  QCells<LAZY> c{ctx, m, q, r.cell};
  const QLine* lines = q.lines.data();
  const QLine* l = lines + si;
  const QLine* frame0 = nullptr;
  const QLine* frame1 = nullptr;
  const QLine* frame = nullptr;
  bool operands = false;
  double lnum = 0, rnum = 0;
  bool holds, back;
  double a, b;
  static const void* const code[] = {
      &&none,    &&empty,   &&go,      &&add,     &&sub,     &&mul,     &&div,     &&if_gt,
      &&if_lt,   &&if_eq,   &&if_ne,   &&if_ge,   &&if_le,   &&if_in,   &&if_exact, &&call_gt,
      &&call_lt, &&call_eq, &&call_ne, &&call_ge, &&call_le, &&call_in, &&call_exact};
  static_assert(sizeof code / sizeof code[0] == Q_CALL + 8);
#define NEXT goto* code[l->kind]
  NEXT;
none:
  goto out;
empty:
  l++;
  NEXT;
go:
  frame0 = frame = l;
  back = l->back;
  l = lines + l->go;
  if (back && c.halt()) goto out;
  NEXT;
#define QARITH(LABEL, CODE)                                                  \
  LABEL : {                                                                  \
    if (!c.have(l->target) || !c.have(l->left) || !c.have(l->right)) goto out; \
    a = c.num(l->left), b = c.num(l->right);                                 \
    operands = true, lnum = a, rnum = b;                                     \
    double x = numarith(CODE, a, b);                                         \
    std::memcpy(c.cell[l->target], &x, sizeof x);                            \
    l++;                                                                     \
    NEXT;                                                                    \
  }
  QARITH(add, OC_ADD)
  QARITH(sub, OC_SUB)
  QARITH(mul, OC_MUL)
  QARITH(div, OC_DIV)
#undef QARITH
#define QIF(SUFFIX, CODE)                                                    \
  if_##SUFFIX:                                                               \
    if (!c.have(l->left) || !c.have(l->right)) goto out;                     \
    a = c.num(l->left), b = c.num(l->right);                                 \
    holds = numcompare(CODE, a, b);                                          \
    goto jump;                                                               \
  call_##SUFFIX : {                                                          \
    if (!c.have(l->left) || !c.have(l->against) ||                           \
        (l->argc > 1 && !c.have(l->right)))                                  \
      goto out;                                                              \
    double x[2] = {c.num(l->left), l->argc > 1 ? c.num(l->right) : 0};       \
    double v = l->mod ? quickmod(x) : l->call->rule(x);                      \
    double other = c.num(l->against);                                        \
    c.fill(l->slot2, 'N', c.number(v));                                      \
    a = l->side ? other : v, b = l->side ? v : other;                        \
    holds = numcompare(CODE, a, b);                                          \
    goto jump;                                                               \
  }
  QIF(gt, OC_GT)
  QIF(lt, OC_LT)
  QIF(eq, OC_EQ)
  QIF(ne, OC_NE)
  QIF(ge, OC_GE)
  QIF(le, OC_LE)
  QIF(in, OC_IN)
  QIF(exact, OC_EXACT)
#undef QIF
jump:   // the condition's temporary and the jump's frame, then the jump unless it holds
  operands = true, lnum = a, rnum = b;
  c.fill(l->slot, 'L', holds ? 'T' : 'F');
  frame0 = frame1 = frame = l;
  if (holds) {
    l++;
    NEXT;
  }
  back = l->back;
  l = lines + l->go;
  if (back && c.halt()) goto out;
  NEXT;
#undef NEXT
out:
  r.frame0 = frame0, r.frame1 = frame1, r.frame = frame;
  r.operands = operands, r.lnum = lnum, r.rnum = rnum;
  return uint16_t(l - lines);
}

uint16_t quickrun(THREADCTX* ctx, Intp* ip, Memvar* m, const Quick& q, uint16_t si) {
  Array* values = m->values;
  Slots& slots = m->slots;
  if (ctx->stackdepth > STACKMAX - 32 || ctx->stmtindex >= ABORT || ctx->abortstate >= ABORT ||
      ip->again || ip->eventflag || !values || values->parent ||
      values->dec.load(std::memory_order_relaxed) || slots.next + q.minslot < 1 ||
      slots.next + q.maxslot >= SLOTS)
    return si;
  // the cells: literals as made, locals UNREAD; a few locals are looked up now (when each holds a
  // number the loop reads them without a test), many as the lines first read them
  QRun r;
  if (!q.init.empty()) std::memcpy(r.cell, q.init.data(), q.init.size() * sizeof r.cell[0]);
  bool lazy = q.locals > 2;
  for (size_t i = 0; i < q.cells.size() && !lazy; i++)
    if (q.cells[i].local && !(r.cell[i] = cellnumber(m, q.cells[i]))) lazy = true;
  si = lazy ? quickloop<true>(ctx, m, q, si, r) : quickloop<false>(ctx, m, q, si, r);
  // what the last lines left for an observer
  if (r.operands) {
    ctx->ltype = ctx->rtype = 'N';
    ctx->lnum = r.lnum;
    ctx->rnum = r.rnum;
  }
  Frame f(ctx);
  if (r.frame1) f.number(1, r.frame1->jumpline);
  if (r.frame0 && r.frame0->kind == Q_GO) f.number(0, r.frame0->jumpline);
  else if (r.frame0) f.value(0, slots.val[slots.next + r.frame0->slot], 'L');
  if (r.frame) f.left(ctx, r.frame->kind == Q_GO ? 1 : 2);
  return si;
}

}  // namespace tv
