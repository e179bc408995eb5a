// The tight run: a module's quick lines (jumps and arithmetic over number locals) run in one loop.
#include <algorithm>
#include <atomic>

#include "engine/tvrun.h"

namespace tv {

// The quick form of each line of a module (its cells the decoded lines), made when a line is a
// jump: null when none is.
std::unique_ptr<Quick> quickform(const std::vector<DCell>& lines) {
  const long n = long(lines.size());
  bool jumps = false;
  for (const DCell& line : lines) jumps = jumps || (line.dec && (line.dec->form == RUNGO || line.dec->form == RUNGOIF));
  if (!jumps) return nullptr;
  auto q = std::make_unique<Quick>();
  q->lines.resize(size_t(n) + 1);
  auto cellof = [&](const DTok& t) -> int {   // the cell of a literal or local, -1 for others
    if (t.kind != TOKNUM && t.kind != TOKLOCAL) return -1;
    bool local = t.kind == TOKLOCAL;
    for (size_t i = 0; i < q->cells.size(); i++) {
      const QCell& c = q->cells[i];
      if (c.local == local && (local ? c.n == t.n : std::memcmp(&c.x, &t.x, sizeof t.x) == 0)) return int(i);
    }
    if (q->cells.size() >= QCELLS) return -1;
    q->cells.push_back({local, t.n, t.x});
    return int(q->cells.size()) - 1;
  };
  auto slots = [&](int s, bool filled) {
    q->minslot = std::min(q->minslot, s);
    q->maxslot = std::max(q->maxslot, s);
    if (filled) {
      q->fillmin = std::min(q->fillmin, s);
      q->fillmax = std::max(q->fillmax, s);
    }
  };
  // a jump's line: the line after it, when it is within the module
  auto jumpto = [&](QLine& l, const Decoded& d, int cell) {
    if (d.goline < 0 || d.goline + 1 > n) return false;
    l.go = uint16_t(d.goline + 1);
    l.x = d.cells[size_t(cell)].x;
    return true;
  };
  for (long i = 0; i < n; i++) {
    // the cells a line that is not quick after all took are given back
    struct Back {
      std::vector<QCell>& cells;
      size_t size;
      QLine& line;
      ~Back() {
        if (line.kind == Q_NONE) cells.resize(size);
      }
    } back{q->cells, q->cells.size(), q->lines[size_t(i)]};
    QLine& l = q->lines[size_t(i)];
    const DCell& line = lines[size_t(i)];
    const Decoded* d = line.dec;
    if (!line.list || (d && d->form == RUNNONE)) {
      l.kind = Q_EMPTY;
      continue;
    }
    if (!d) continue;
    if (d->form == RUNGO) {
      if (jumpto(l, *d, 1)) l.kind = Q_GO;
    } else if (d->form == RUNLOCAL) {
      const NumOp& op = d->cells[2].num;
      int t = cellof(d->cells[1]), a = cellof(op.a), b = cellof(op.b);
      if (op.kind == OPNUMARITH && op.code >= OC_ADD && op.code <= OC_DIV && t >= 0 && a >= 0 && b >= 0) {
        l.kind = uint8_t(Q_ADD + (op.code - OC_ADD));
        l.t = uint8_t(t), l.a = uint8_t(a), l.b = uint8_t(b);
        l.slot = int16_t(op.stepslot);
        slots(l.slot, false);
      }
    } else if (d->form == RUNGOIF) {
      const DCell& cond = d->cells[1];
      QLine f;
      if (!jumpto(f, *d, 2)) continue;
      auto comparison = [](const NumOp& op) { return op.kind == OPNUMCMP && op.code >= OC_GT && op.code <= OC_EXACT; };
      if (comparison(cond.num)) {
        int a = cellof(cond.num.a), b = cellof(cond.num.b);
        if (a < 0 || b < 0) continue;
        f.kind = uint8_t(Q_IF + (cond.num.code - OC_GT));
        f.a = uint8_t(a), f.b = uint8_t(b);
        f.slot = int16_t(cond.num.stepslot);
        slots(f.slot, true);
        l = f;
      } else if (cond.numlist && cond.dec->ncells == 2) {
        // a number built-in's call, then its value compared with a number
        const Decoded& s0 = *cond.dec->cells[0].dec;
        const Decoded& s1 = *cond.dec->cells[1].dec;
        const NumOp& cmp = s1.num;
        if (!s0.numcall || s1.numcall || !comparison(cmp)) continue;
        int args[2] = {0, 0};
        bool ok = true;
        for (int j = 0; j < s0.numcall->argc; j++) ok = ok && (args[j] = cellof(s0.numargs[j])) >= 0;
        bool right = cmp.b.kind == TOKSLOT && cmp.b.n == s0.stepslot;
        const DTok& callside = right ? cmp.b : cmp.a;
        int other = cellof(right ? cmp.a : cmp.b);
        if (!ok || other < 0 || callside.kind != TOKSLOT || callside.n != s0.stepslot) continue;
        f.kind = uint8_t(Q_CALL + (cmp.code - OC_GT));
        f.argc = uint8_t(s0.numcall->argc);
        f.a = uint8_t(args[0]), f.b = uint8_t(args[1]), f.c = uint8_t(other);
        f.side = right;
        f.call = s0.numcall;
        f.slot = int16_t(cmp.stepslot);
        f.slot2 = int16_t(s0.stepslot);
        slots(f.slot, true);
        slots(f.slot2, true);
        l = f;
      }
    }
  }
  // a literal's cell is its value here (only locals are written)
  for (QCell& c : q->cells) {
    q->locals += c.local;
    q->init.push_back(c.local ? reinterpret_cast<unsigned char*>(uintptr_t(1)) : reinterpret_cast<unsigned char*>(&c.x));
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
  int32_t pos = m->varmark + c.n;
  if (pos <= 0 || pos >= long(m->values->e.size())) return nullptr;
  const Elem& el = m->values->e[size_t(pos)];
  return el.t == 'N' && el.own && el.w ? reinterpret_cast<unsigned char*>(el.w) : nullptr;
}
[[gnu::noinline]] static void slotsplain(Slots& slots, int from, int to) {
  for (int s = from; s <= to; s++) {
    if (slots.own[s]) std::free(slots.val[s]);
    slots.own[s] = false;
    slots.val[s] = slots.cell[s].b;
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
// The run's loop over the lines; LAZY: a cell may be UNREAD or null (the lines that read it look
// it up or go the general way), else every cell holds its number.
template <bool LAZY>
[[gnu::always_inline]] static inline uint16_t quickloop(THREADCTX* ctx, Memvar* m, const Quick& q, uint16_t si, QRun& r) {
  unsigned char** cell = r.cell;
  Slots& slots = m->slots;
  auto have = [&](uint8_t i) __attribute__((always_inline)) {
    if (LAZY && reinterpret_cast<uintptr_t>(cell[i]) <= 1) [[unlikely]] {
      if (!cell[i]) return false;
      cell[i] = cellnumber(m, q.cells[i]);
      return cell[i] != nullptr;
    }
    return true;
  };
  auto num = [&](uint8_t i) __attribute__((always_inline)) {
    double x;
    std::memcpy(&x, cell[i], sizeof x);
    return x;
  };
  // a stop request or a step mode set while the run runs (perhaps from another thread) ends it
  auto halt = [ctx, m]() __attribute__((always_inline)) {
    return m->stop.load(std::memory_order_acquire) ||
           std::atomic_ref<uint8_t>(ctx->traceflag).load(std::memory_order_relaxed);
  };
  // slotfill's fill of a temporary from the slots in use: before the first, those the lines
  // fill are made plain (slotfill's first steps), so each fill is its value and type letter
  const int next = slots.next;
  Cell* tcell = slots.cell + next;
  char* ttype = slots.type + next;
  bool plain = false;
  auto fill = [&](int slot, char t, uint64_t bytes) __attribute__((always_inline)) {
    if (!plain) [[unlikely]] {
      slotsplain(slots, next + q.fillmin, next + q.fillmax);
      plain = true;
    }
    std::memcpy(tcell[slot].b, &bytes, sizeof bytes);
    std::memset(tcell[slot].b + sizeof bytes, 0, sizeof tcell[slot].b - sizeof bytes);
    ttype[slot] = t;
  };
  auto number = [](double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  const QLine* lines = q.lines.data();
  const QLine* l = lines + si;
  const QLine* frame0 = nullptr;
  const QLine* frame1 = nullptr;
  const QLine* frame = nullptr;
  bool operands = false;
  double lnum = 0, rnum = 0;
  for (;;) {
    bool holds;
    double a, b;
    switch (l->kind) {
      case Q_EMPTY:
        l++;
        continue;
      case Q_GO:
        frame0 = frame = l;
        l = lines + l->go;
        if (halt()) goto out;
        continue;
#define QARITH(K, CODE)                                                        \
  case K: {                                                                    \
    if (!have(l->t) || !have(l->a) || !have(l->b)) goto out;                   \
    a = num(l->a), b = num(l->b);                                              \
    operands = true, lnum = a, rnum = b;                                       \
    double x = numarith(CODE, a, b);                                           \
    std::memcpy(cell[l->t], &x, sizeof x);                                     \
    l++;                                                                       \
    continue;                                                                  \
  }
      QARITH(Q_ADD, OC_ADD)
      QARITH(Q_SUB, OC_SUB)
      QARITH(Q_MUL, OC_MUL)
      QARITH(Q_DIV, OC_DIV)
#undef QARITH
#define QIF(CODE)                                                              \
  case Q_IF + (CODE - OC_GT):                                                  \
    if (!have(l->a) || !have(l->b)) goto out;                                  \
    a = num(l->a), b = num(l->b);                                              \
    holds = numcompare(CODE, a, b);                                            \
    goto jump;                                                                 \
  case Q_CALL + (CODE - OC_GT): {                                              \
    if (!have(l->a) || !have(l->c) || (l->argc > 1 && !have(l->b))) goto out; \
    double x[2] = {num(l->a), l->argc > 1 ? num(l->b) : 0};                    \
    double v = l->call->rule(x), other = num(l->c);                            \
    fill(l->slot2, 'N', number(v));                                            \
    a = l->side ? other : v, b = l->side ? v : other;                          \
    holds = numcompare(CODE, a, b);                                            \
    goto jump;                                                                 \
  }
      QIF(OC_GT)
      QIF(OC_LT)
      QIF(OC_EQ)
      QIF(OC_NE)
      QIF(OC_GE)
      QIF(OC_LE)
      QIF(OC_IN)
      QIF(OC_EXACT)
#undef QIF
      default:
        goto out;
    }
  jump:   // the condition's temporary and the jump's frame, then the jump unless it holds
    operands = true, lnum = a, rnum = b;
    fill(l->slot, 'L', holds ? 'T' : 'F');
    frame0 = frame1 = frame = l;
    if (holds) {
      l++;
      continue;
    }
    l = lines + l->go;
    if (halt()) goto out;
  }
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
  if (r.frame1) f.number(1, r.frame1->x);
  if (r.frame0 && r.frame0->kind == Q_GO) f.number(0, r.frame0->x);
  else if (r.frame0) f.value(0, slots.val[slots.next + r.frame0->slot], 'L');
  if (r.frame) f.left(ctx, r.frame->kind == Q_GO ? 1 : 2);
  return si;
}

}  // namespace tv
