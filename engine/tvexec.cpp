// The executor: step lists (operator and call steps into result slots), statements (argument
// tokens, the call frame in the context, assignments), running modules with their parameters,
// events and objects, the compiled-module cache, and the error reporter with TRY blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/tvint.h"
#include "langcore/optype.h"

namespace tv {

std::string& ctext(void* p) { return *static_cast<std::string*>(p); }

static Cache& cacheof(THREADCTX* ctx) { return *static_cast<Cache*>(ctx->modnames); }

// The text of a cell: a leaf, or the first leaf of a nested list.
static char* celltext(Array* a, long i) {
  for (int depth = 0; depth < 8; depth++) {
    char t = arraytype(a, i);
    if (t == 'A') {
      a = arraynest(a, i);
      i = 0;
      continue;
    }
    if (t == 'C' || t == 'P') return reinterpret_cast<char*>(a->e[size_t(i)].w);
    return nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------- decoded lists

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
  uint8_t t = 0, a = 0, b = 0, c = 0;   // cells: the target; the operands (a call's arguments); compared with c
  uint8_t side = 0;           // Q_CALL..: 1 when the call's value is the comparison's right operand
  uint8_t argc = 0;           // Q_CALL..: the built-in's argument count
  int16_t slot = 0, slot2 = 0;   // temporaries from the slots in use: the condition's; the call's
  uint16_t go = 0;            // Q_GO, Q_IF..: the line after the one jumped to
  double x = 0;               // the jump's line number as its frame holds it
  const NumBuiltin* call = nullptr;   // Q_CALL..: the built-in
};
static_assert(sizeof(QLine) == 32);
struct QCell {
  bool local = false;
  int32_t n = 0;   // a local's marker number
  double x = 0;    // a literal
};
struct Quick {
  std::vector<QLine> lines;   // one per line, and a Q_NONE line past the last
  std::vector<QCell> cells;
  std::vector<unsigned char*> init;   // the tight run's cells at its start (quickrun)
  int locals = 0;                     // the cells that are locals
  int minslot = 0, maxslot = 0;      // the temporaries the lines name, from the slots in use
  int fillmin = INT32_MAX, fillmax = INT32_MIN;   // those the jumps fill
};

}  // namespace tv

// Read-only once made: contexts on several threads may run one list.
struct tv::Decoded {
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

namespace tv {

void decodedfree(Decoded* d) { delete d; }

static void decodetok(Decoded& owner, DCell& d) {
  const char* tok = d.text;
  if (!tok || !*tok) return;
  char c = tok[0];
  if (c == '#' || (c == '|' && !(tok[1] == '-' && tok[2] >= 'A' && tok[2] <= 'z'))) {
    d.kind = TOKNUM;
    d.x = c == '#' ? texttonum(tok + 1) : double(leadint(tok + 1));
  } else if (c == '\\' && tok[1]) {
    char k = tok[1];
    d.kind = TOKSLOT;
    d.n = k >= '0' && k <= '9' ? k - '0' : k - 'A';
  } else if (localmarker(tok, &d.n)) {
    d.kind = TOKLOCAL;
  } else if (size_t n = std::strlen(tok); (c == '\'' || c == '"') && n >= 2 && tok[n - 1] == c) {
    // fetch's value of a quoted text, kept here: the list's own text is never written
    auto q = std::make_unique<char[]>(n - 1);
    std::memcpy(q.get(), tok + 1, n - 2);
    q[n - 2] = 0;
    d.kind = TOKQUOTE;
    d.quoted = q.get();
    owner.quotes.push_back(std::move(q));
  }
}

// The keyword row of a statement or call step's first cell (0 for none or an unknown row), and
// its argument count for the given last cell.
static int stmtrow(const Decoded& d, int start, int last, int* n) {
  long cells = d.ncells;
  char* c0 = start < cells ? d.cells[size_t(start)].text : nullptr;
  int k = c0 ? int(d.cells[size_t(start)].lead) : 0;
  if (k < 0 || k >= keywordcount) k = 0;
  int argc = last - start;
  if (k > 0 && argc > keywords[k].argc) argc = keywords[k].argc;
  if (argc > 32) argc = 32;
  if (argc < 0) argc = 0;
  *n = argc;
  return k;
}

// Decides once how a statement line runs whole (from cell 0 to its last).
static void stmtform(Decoded& d) {
  long cells = d.ncells;
  int n;
  int k = stmtrow(d, 0, int(cells) - 1, &n);
  d.form = k == 2 ? RUNNONE : RUNGENERAL;
  d.row = k;
  d.argn = n;
  if (k == 3 && n == 2 && cells > 2 && d.cells[1].kind == TOKLOCAL && !d.cells[1].list)
    d.form = RUNLOCAL;
  else if (k > 2 && k != 3 && k != 10 && keywords[k].handler)
    d.form = RUNCALL;
  // the loop jumps: a jump to a line number, a jump unless a one-list condition holds
  auto linenum = [&](long i) { return i < cells && d.cells[size_t(i)].kind == TOKNUM && !d.cells[size_t(i)].list; };
  if (d.form == RUNCALL && keywords[k].handler == h_intgo && n == 1 && linenum(1)) d.form = RUNGO;
  if (d.form == RUNCALL && keywords[k].handler == h_intgoif && n == 2 && d.cells[1].list && linenum(2))
    d.form = RUNGOIF;
  if (d.form == RUNLOCAL) {
    const NumOp& op = d.cells[2].num;
    d.selfnum = op.kind == OPNUMARITH && op.a.kind == TOKLOCAL && op.a.n == d.cells[1].n;
  }
  if (d.form == RUNGO || d.form == RUNGOIF) {
    double line = std::trunc(d.cells[d.form == RUNGO ? 1 : 2].x);
    if (line >= 0 && line < ABORT) d.goline = int(line);
  }
}

static inline const Decoded& decoded(Array* a);

// The quick form of each line of a module (its cells the decoded lines), made when a line is a
// jump: null when none is.
static std::unique_ptr<Quick> quickform(const std::vector<DCell>& lines) {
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

static std::unique_ptr<Decoded> decode(Array* a) {
  auto d = std::make_unique<Decoded>();
  long count = arraycount(a);
  d->cells.resize(size_t(count));
  d->ncells = count;
  for (long i = 0; i < count; i++) {
    DCell& c = d->cells[size_t(i)];
    c.list = arraynest(a, i);
    c.text = celltext(a, i);
    if (c.text) c.lead = leadint(c.text);
    decodetok(*d, c);
    if (c.list && c.list->parent == a) {
      c.dec = &decoded(c.list);
      // a list of one operator step over numbers: the step's rule, read here once
      bool one = arraycount(c.list) == 1 && c.list->e[0].t == 'A';
      Array* step = one ? arraynest(c.list, 0) : nullptr;
      if (step && step->parent == c.list) c.num = decoded(step).num;
      c.numlist = c.dec->ncells > 0;
      for (const DCell& sc : c.dec->cells)
        if (!sc.dec || !sc.list || sc.list->parent != c.list ||
            (!sc.dec->numcall && sc.dec->num.kind == OPFAULT))
          c.numlist = false;
    }
  }
  const char* c0 = arraytext(a, 0);
  char k = c0[0] ? c0[1] : 0;
  d->stepslot = k >= '0' && k <= '9' ? k - '0' : k - 'A';
  const char* c1 = arraytext(a, 1);
  d->op = c1[0] == '1' && c1[1] == 0;
  d->code = int(leadint(arraytext(a, 2)));
  stmtform(*d);
  d->quick = quickform(d->cells);
  auto numtok = [](const DCell& c) {
    return !c.list && (c.kind == TOKNUM || c.kind == TOKLOCAL || c.kind == TOKSLOT);
  };
  if (!d->op) {
    int n;
    int k = stmtrow(*d, 1, int(count) - 1, &n);
    if (k > 2 && k != 3 && k != 10) {
      d->steprow = k;
      d->stepargn = n;
      const NumBuiltin* b = numbuiltin(keywords[k].handler);
      bool nums = b && n == b->argc && n <= 2 && count >= 2 + n;
      for (int j = 0; nums && j < n; j++) nums = numtok(d->cells[size_t(j) + 2]);
      if (nums) {
        d->numcall = b;
        for (int j = 0; j < n; j++) d->numargs[j] = d->cells[size_t(j) + 2];
      }
    }
  }
  // an operator step whose two operands may hold numbers: the rule for two numbers
  if (d->op && d->code != OC_NOT && count >= 5 && numtok(d->cells[3]) && numtok(d->cells[4])) {
    OPKIND kind = oprule(d->code, 'N', 'N').kind;
    if (kind == OPNUMARITH || kind == OPNUMCMP) {
      d->num.kind = kind;
      d->num.code = d->code;
      d->num.stepslot = d->stepslot;
      d->num.a = d->cells[3];
      d->num.b = d->cells[4];
    }
  }
  return d;
}

// The decoded form of a list that has none, made on its first run: of two threads making it at
// once, the first to install it wins.
[[gnu::noinline]] static const Decoded& decodenow(Array* a) {
  std::unique_ptr<Decoded> made = decode(a);
  Decoded* none = nullptr;
  if (a->dec.compare_exchange_strong(none, made.get(), std::memory_order_acq_rel))
    return *made.release();
  return *none;
}

static inline const Decoded& decoded(Array* a) {
  Decoded* d = a->dec.load(std::memory_order_acquire);
  return d ? *d : decodenow(a);
}

void decodetree(Array* a) {
  for (long i = 0; i < arraycount(a); i++)
    if (Array* n = arraynest(a, i)) decodetree(n);
  decoded(a);
}

// ---------------------------------------------------------------- error reporter

static char* dupc(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  char* d = static_cast<char*>(std::malloc(n + 1));
  if (!d) throw std::bad_alloc();
  std::memcpy(d, s, n + 1);
  return d;
}

// The pending TRY target of a module, 0 when none; blank entries are dropped on the way.
static long pendingtry(Intp* ip) {
  std::string& t = ip->trys;
  while (t.size() >= 5) {
    long m = std::atol(t.substr(t.size() - 5).c_str());
    if (m > 0) return m;
    t.resize(t.size() - 5);
  }
  return 0;
}

void errorreport(THREADCTX* ctx, int code, const char* text, int flag, intptr_t word,
                 const char* text2) {
  if (!ctx || !ctx->errreport) return;
  ctx->errcode = int16_t(code);
  char* t1 = dupc(text);
  char* t2 = flag ? dupc(text2) : nullptr;
  std::free(ctx->errtext1);
  std::free(ctx->errtext2);
  ctx->errtext1 = t1;
  ctx->errtext2 = t2;
  Intp* inner = innermost(ctx);
  Intp* inside = nullptr;
  for (Intp* ip = inner; ip; inside = ip, ip = ip->caller) {
    long m = pendingtry(ip);
    if (m > 0) {
      if (ip == inner) {
        ctx->stmtindex = uint16_t(m);
      } else {
        ctx->stmtindex = ABORT;
        inside->resume = uint16_t(m);
      }
      ctx->abortstate = ABORT;
      ip->trys.replace(ip->trys.size() - 5, 5, "     ");
      return;
    }
    if (ip != inner) inside->resume = ABORT;
  }
  std::string location;
  if (inner) {
    char b[16];
    std::snprintf(b, sizeof b, "%4d", int(ctx->stmtindex) + 1);
    location = inner->modname + "(#" + b + ")";
  }
  TV_CALL(ctx, hosterror)(ctx, code, text ? text : "", location.c_str(), ctx->curobject, flag, word);
  if (inner) ctx->stmtindex = ABORT;
  if (ctx->entry[TV_useronerror]) TV_CALL(ctx, useronerror)(ctx, code);
}

// ---------------------------------------------------------------- operand fetch

// Value of one token into (value, type). Number literals go into the given cell.
static bool fetch(THREADCTX* ctx, char* tok, Cell* cell, const void** val, char* type) {
  *val = nullptr;
  *type = 'U';
  if (!tok) return false;
  if (!*tok) return true;   // an empty argument: no value
  char c = tok[0];
  if (c == '#' || (c == '|' && !(tok[1] == '-' && tok[2] >= 'A' && tok[2] <= 'z'))) {
    double x = c == '#' ? texttonum(tok + 1) : double(leadint(tok + 1));
    std::memcpy(cell->b, &x, sizeof x);
    *val = cell->b;
    *type = 'N';
    return true;
  }
  if (c == '|') {   // a negated name
    int32_t pos = varresolve(ctx, tok + 2, 0);
    const void* v;
    char t;
    varvalue(ctx, pos, &v, &t);
    double x = 0;
    if (t == 'N' && v) std::memcpy(&x, v, sizeof x);
    x = -x;
    std::memcpy(cell->b, &x, sizeof x);
    *val = cell->b;
    *type = 'N';
    return pos != 0 || !ctx->errreport;
  }
  if (c == '\'' || c == '"' || c == '`') {
    size_t n = std::strlen(tok);
    if (c != '`' && n >= 2 && tok[n - 1] == c) {
      tok[n - 1] = 0;
      tok[0] = '`';
    }
    *val = tok + 1;
    *type = 'C';
    return true;
  }
  if (c == '.' && tok[1] && tok[1] != '.') {
    static const char T[] = "T", F[] = "F";
    *val = (tok[1] == 'T' || tok[1] == 't') ? T : F;
    *type = 'L';
    return true;
  }
  if (c == '\\' && tok[1]) {
    char k = tok[1];
    int slot = ctx->slotbase + (k >= '0' && k <= '9' ? k - '0' : k - 'A');
    varvalue(ctx, -slot, val, type);
    return true;
  }
  if (c == '_') {
    int32_t pos;
    if (!sysvarget(ctx, tok + 1, &pos)) return false;
    varvalue(ctx, pos, val, type);
    return true;
  }
  if (c == '&') {
    std::string text;
    if (std::strchr(tok, '.')) {
      text = tok;   // a macro object reference: evaluated as source text
    } else {
      int32_t p = varresolve(ctx, tok + 1, 0);
      if (!p) return false;
      text = valuetext(ctx, p);
    }
    ctext(ctx->macrotext) = text;
    int32_t pos = exprunany(ctx, ctext(ctx->macrotext).c_str(), '&');
    if (!pos) return false;
    varvalue(ctx, pos, val, type);
    return true;
  }
  int32_t pos = varresolve(ctx, tok, 0);
  if (!pos) return !ctx->errreport;
  varvalue(ctx, pos, val, type);
  return true;
}

// fetch over a decoded token.
static bool fetchd(THREADCTX* ctx, const DCell& d, Cell* cell, const void** val, char* type) {
  switch (d.kind) {
    case TOKQUOTE:
      *val = d.quoted;
      *type = 'C';
      return true;
    case TOKNUM:
      std::memcpy(cell->b, &d.x, sizeof d.x);
      *val = cell->b;
      *type = 'N';
      return true;
    case TOKSLOT:
      varvalue(ctx, -(ctx->slotbase + d.n), val, type);
      return true;
    case TOKLOCAL: {
      int32_t pos = memvarof(ctx)->varmark + d.n;
      if (!pos) {
        *val = nullptr;
        *type = 'U';
        return !ctx->errreport;
      }
      varvalue(ctx, pos, val, type);
      return true;
    }
    default:
      return fetch(ctx, d.text, cell, val, type);
  }
}

int32_t fetchoperand(THREADCTX* ctx, const char* tok, int entry, bool) {
  Cell* cells = static_cast<Cell*>(ctx->argscratch);
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  const void* v;
  char t;
  bool ok = fetch(ctx, const_cast<char*>(tok), &cells[entry], &v, &t);
  vals[entry] = const_cast<void*>(v);
  types[entry] = t;
  return ok;
}

// ---------------------------------------------------------------- operators

static double numof(const void* v) {
  double x = 0;
  if (v) std::memcpy(&x, v, sizeof x);
  return x;
}

// A value and its type letter.
struct Val {
  const void* v;
  char t;
};
[[gnu::noinline]] static Val varvalueof(THREADCTX* ctx, int32_t pos) {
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

// Fetches an operand into the context's operand fields; false when it has no value.
static bool operand(THREADCTX* ctx, const DCell* tok, bool left, Cell* cell) {
  const void* v;
  char t;
  if (!tok || !tok->text) return false;
  if (!fetchd(ctx, *tok, cell, &v, &t)) return false;
  if (t == 'U' && !v && !ctx->errreport) return false;
  uint8_t& type = left ? ctx->ltype : ctx->rtype;
  type = uint8_t(t);
  switch (t) {
    case 'C': case 'D': case 'P': case 'a': case 'A':
      (left ? ctx->ltext : ctx->rtext) = const_cast<char*>(static_cast<const char*>(v));
      break;
    case 'N':
      (left ? ctx->lnum : ctx->rnum) = numof(v);
      break;
    case 'L': {
      const char* s = static_cast<const char*>(v);
      (left ? ctx->llog : ctx->rlog) = (s && (*s == 'T' || *s == 'Y')) ? 'T' : 'F';
      break;
    }
    default:
      break;
  }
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

// Applies operator code to the operand fields; stores the result in slot. false on a type error.
static bool applyop(THREADCTX* ctx, const Decoded& d, int slot, const char* ltok, const char* rtok) {
  int code = d.code;
  char lt = char(ctx->ltype), rt = char(ctx->rtype);
  auto shown = [&](bool left) -> std::string {
    char t = char(left ? ctx->ltype : ctx->rtype);
    const char* s = left ? ctx->ltext : ctx->rtext;
    switch (t) {
      case 'C': return s ? s : "";
      case 'D': return s ? std::string(s, strnlen(s, 8)) : "";
      case 'N': return numtostr(ctx, left ? ctx->lnum : ctx->rnum, 0, 0);
      case 'L': return (left ? ctx->llog : ctx->rlog) == 'T' ? ".T." : ".F.";
      default: return left ? (ltok ? ltok : "") : (rtok ? rtok : "");
    }
  };
  auto fail = [&](int msg) {
    std::string text = code == OC_NOT ? shown(false) : shown(true) + "," + shown(false);
    if (ctx->errreport) {
      report(ctx, msg, text);
    } else {
      ctx->stmtindex = ABORT;
      ctx->abortstate = ABORT;
    }
    return false;
  };
  Slots& s = memvarof(ctx)->slots;
  auto logical = [&](bool b) { slotlogical(s, slot, b); };
  auto number = [&](double x) { slotnumber(s, slot, x); };
  const OPRULE rule = oprule(code, code == OC_NOT ? rt : lt, rt);   // .NOT.'s one operand is the right
  switch (rule.kind) {
    case OPFAULT:
      return fail(rule.msg);
    case OPLOGIC:
      logical(code == OC_AND ? (ctx->llog == 'T' && ctx->rlog == 'T')
                             : (ctx->llog == 'T' || ctx->rlog == 'T'));
      return true;
    case OPNOT:
      logical(ctx->rlog != 'T');
      return true;
    case OPDATEDAYS: {
      uint32_t n = datetoday(ctx->ltext);
      double x = std::trunc(ctx->rnum);
      long r = 0;   // a count of days no date can hold (or not a number) gives a blank date
      if (std::fabs(x) < 1e9) r = long(n) + (code == OC_ADD ? long(x) : -long(x));
      std::string date = n && r > 0 && r <= INT32_MAX ? daytodate(uint32_t(r)) : std::string(8, ' ');
      membuffset(ctx, 'D', date.c_str(), slot);
      return true;
    }
    case OPDATEDIFF: {
      number(double(datetoday(ctx->ltext)) - double(datetoday(ctx->rtext)));
      return true;
    }
    case OPNUMARITH:
      number(numarith(code, ctx->lnum, ctx->rnum));
      return true;
    case OPJOIN: {
      std::string l = ctx->ltext ? ctx->ltext : "", r = ctx->rtext ? ctx->rtext : "";
      if (code == OC_SUB) {
        size_t e = l.find_last_not_of(' ');
        l.resize(e == std::string::npos ? 0 : e + 1);
      }
      std::string s = l + r;
      membuffset(ctx, 'C', s.c_str(), slot, long(s.size()));
      return true;
    }
    case OPNOVALUE:
      return true;   // another equal type: no result
    case OPHANDLECMP:
      logical((code == OC_EQ || code == OC_EXACT) && ctx->ltext == ctx->rtext);
      return true;
    case OPTEXTCMP: {
      const unsigned char* l = reinterpret_cast<const unsigned char*>(ctx->ltext ? ctx->ltext : "");
      const unsigned char* r = reinterpret_cast<const unsigned char*>(
          (rt == 'C' || rt == 'D') && ctx->rtext ? ctx->rtext : "");
      size_t ll = std::strlen(reinterpret_cast<const char*>(l));
      size_t rl = std::strlen(reinterpret_cast<const char*>(r));
      if (lt == 'D') ll = ll > 8 ? 8 : ll;
      if (rt == 'D') rl = rl > 8 ? 8 : rl;
      auto cmpn = [&](size_t n) {
        for (size_t i = 0; i < n; i++) {
          int a = i < ll ? l[i] : 0, b = i < rl ? r[i] : 0;
          if (a != b) return a < b ? -1 : 1;
        }
        return 0;
      };
      int full = cmpn(ll > rl ? ll : rl);
      int over = cmpn(rl);
      bool b = false;
      switch (code) {
        case OC_GT: b = full > 0; break;
        case OC_LT: b = full < 0; break;
        case OC_EXACT: b = full == 0; break;
        case OC_EQ: b = over == 0; break;
        case OC_NE: b = over != 0; break;
        case OC_GE: b = over >= 0; break;
        case OC_LE: b = over <= 0; break;
        case OC_IN:
          b = std::strstr(reinterpret_cast<const char*>(r),
                          std::string(reinterpret_cast<const char*>(l), ll).c_str()) != nullptr;
          break;
      }
      logical(b);
      return true;
    }
    case OPNUMCMP:
      logical(numcompare(code, ctx->lnum, ctx->rnum));
      return true;
    case OPLOGCMP:
      logical((ctx->llog == ctx->rlog) == (code != OC_NE));
      return true;
  }
  return fail(87);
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
static int numcells(THREADCTX* ctx, Memvar* m, const DCell& c) { return numcellsrun(ctx, m, c); }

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

static int callstmt(THREADCTX* ctx, Memvar* m, const Decoded& d, int k, int n, int start, int slot);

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

int32_t exprunsteps(THREADCTX* ctx, Array* list) {
  long count = arraycount(list);
  if (count == 0) return 0;
  Memvar* m = memvarof(ctx);
  uint16_t savedabort = ctx->abortstate, savedbase = ctx->slotbase;
  ctx->slotbase = uint16_t(m->slots.next);
  int last = 0;
  bool failed = false;
  Cell lcell, rcell;
  for (ctx->abortstate = 0; ctx->abortstate < count; ctx->abortstate++) {
    if (stopasked(ctx)) {
      ctx->abortstate = ABORT;
      break;
    }
    Array* step = arraynest(list, ctx->abortstate);
    if (!step) continue;
    const Decoded& d = decoded(step);
    int slot = ctx->slotbase + d.stepslot;
    if (slot < 1 || slot >= SLOTS) {
      report(ctx, TVM_OVERFLOW, "LOCAL");
      failed = true;
      break;
    }
    last = slot;
    if (!d.op) {
      if (d.numcall && ctx->stackdepth <= STACKMAX - 32 && numcallstep(ctx, m, d, ctx->slotbase, slot))
        continue;
      // a plain call runs as the general run would run it, without deciding its kind again
      int r = d.steprow && ctx->stackdepth <= STACKMAX - 32
                  ? callstmt(ctx, m, d, d.steprow, d.stepargn, 1, slot)
                  : execstmt(ctx, step, 1, 0, slot);
      if (r) {   // reported where it failed: the steps that read its value are not run
        membuffset(ctx, 'U', nullptr, slot);
        failed = true;
        break;
      }
      continue;
    }
    int code = d.code;
    auto cell = [&](long i) { return i < d.ncells ? &d.cells[size_t(i)] : nullptr; };
    const DCell* ltok = code == OC_NOT ? nullptr : cell(3);
    const DCell* rtok = cell(code == OC_NOT ? 3 : 4);
    if (numstep(ctx, m, d.num, ctx->slotbase, slot)) continue;
    if ((code != OC_NOT && !operand(ctx, ltok, true, &lcell)) || !operand(ctx, rtok, false, &rcell)) {
      failed = true;   // the loop ends; the saved fields are put back below
      break;
    }
    if (!applyop(ctx, d, slot, ltok ? ltok->text : nullptr, rtok ? rtok->text : nullptr)) {
      ctx->abortstate = ABORT;
      break;
    }
  }
  bool aborted = ctx->abortstate >= ABORT;
  ctx->slotbase = savedbase;
  if (last) m->slots.next = last + 1;
  ctx->abortstate = savedabort;
  if (failed || aborted || ctx->stmtindex >= ABORT || !last) return 0;
  return -last;
}

int32_t exprunany(THREADCTX* ctx, const void* code, int mode) {
  if (!code || ctx->abortstate >= ABORT || stopasked(ctx)) return 0;
  mode &= 0xFF;
  if (mode == '&') {
    const char* text = static_cast<const char*>(code);
    if (!*text) return 0;
    Memvar* mv = memvarof(ctx);
    if (mv->macros >= MACROMAX) {   // a macro that expands to itself
      report(ctx, TVM_OVERFLOW, "STACK");
      return 0;
    }
    mv->macros++;
    struct Nest {
      Memvar* m;
      ~Nest() { m->macros--; }
    } nest{mv};
    Array* steps = arraynew();
    std::unique_ptr<Array, void (*)(Array*)> guard(steps, arrayfree);
    if (!exprcompile(ctx, text, steps) || ctx->abortstate >= ABORT) return 0;
    return exprunany(ctx, steps, 'A');
  }
  const char* text = nullptr;
  Array* list = nullptr;
  if (mode == 'A') {
    list = static_cast<Array*>(const_cast<void*>(code));
    if (arraycount(list) == 0) return 0;
    char t = arraytype(list, 0);
    if (t == 'C' || t == 'P') text = arraytext(list, 0);
  } else {
    text = static_cast<const char*>(code);
  }
  if (!text) {
    // A statement list (made by the program compile service) runs as a module.
    Array* first = nullptr;
    for (long i = 0; i < arraycount(list) && !first; i++) first = arraynest(list, i);
    char* c0 = first ? celltext(first, 0) : nullptr;
    if (c0 && c0[0] != '\\') {
      Memvar* m = memvarof(ctx);
      int slot = m->slots.next;
      membuffset(ctx, 'U', nullptr, slot);
      if (slot >= SLOTS) return 0;   // every result slot taken (reported): nothing runs
      uint16_t savedslot = ctx->resultslot, savedargc = ctx->argc;
      ctx->argc = 0;
      runmodulecode(ctx, "PROGRAM", nullptr, slot, list);
      ctx->resultslot = savedslot;
      ctx->argc = savedargc;
      if (m->slots.next <= slot) m->slots.next = slot + 1;
      if (ctx->stmtindex >= ABORT || m->slots.type[slot] == 'U') return 0;
      return -slot;
    }
  }
  if (text) {
    if (!*text) return 0;
    std::string tok = text;   // the token rules may cut quotes in place: work on a copy
    Memvar* m = memvarof(ctx);
    int slot = m->slots.next;
    Cell cell;
    const void* v;
    char t;
    std::vector<char> buf(tok.begin(), tok.end());
    buf.push_back(0);
    if (!fetch(ctx, buf.data(), &cell, &v, &t)) return 0;
    if (t == 'U' && !v) return 0;
    slot = m->slots.next;
    if (t == 'C') membuffset(ctx, 'C', v, slot);
    else if (t == 'P' || t == 'a' || t == 'A') membuffset(ctx, t, v, slot);
    else membuffset(ctx, t, v, slot);
    return slot < SLOTS ? -slot : 0;
  }
  return exprunsteps(ctx, list);
}

// ---------------------------------------------------------------- statements

static bool isobjpos(int32_t t) { return t <= -500; }

static void assignfield(THREADCTX* ctx, const std::string& name, const void* v, char vt) {
  TVHANDLE area = 0;
  if (ctx->curalias && *ctx->curalias && ctx->abortstate < ABORT)
    area = TV_CALL(ctx, hostarea)(ctx, ctx->curalias);
  char ft = 'U';
  if (area) {
    TV_CALL(ctx, hostsync)(ctx);
    ft = TV_CALL(ctx, hostfieldtype)(ctx, area, name.c_str());
  }
  if (ft == 'M') ft = 'C';
  if (!ft || ft == 'U') {
    report(ctx, TVM_NOFIELD, name);
    return;
  }
  if (ft != vt) {
    report(ctx, TVM_TYPEMISMATCH, name);
    return;
  }
  bool arrow = name.find("->") != std::string::npos;
  bool edit = arrow && TV_CALL(ctx, hostfieldok)(ctx, area) == 0;
  if (edit) TV_CALL(ctx, hostedit)(ctx, area);
  if (vt == 'N') TV_CALL(ctx, hostreplace)(ctx, area, name.c_str(), numof(v));
  else TV_CALL(ctx, hostfieldset)(ctx, area, name.c_str(), v);
  if (edit) TV_CALL(ctx, hostpost)(ctx, area);
}

static void objmemberset(THREADCTX* ctx, TVHANDLE obj, const std::string& path, const void* v,
                         char vt) {
  std::string rest = path;
  size_t dot;
  while ((dot = rest.find('.')) != std::string::npos) {
    const char* rec = TV_CALL(ctx, hostmember)(ctx, obj, rest.substr(0, dot).c_str());
    if (!rec || rec[0] != 'p') return;
    std::memcpy(&obj, rec + 1, sizeof obj);
    rest = rest.substr(dot + 1);
  }
  TVHANDLE saved = ctx->curobject;
  ctx->curobject = obj;
  if (vt == 'N') TV_CALL(ctx, hostitemsetnum)(ctx, obj, rest.c_str(), numof(v));
  else if (vt == 'P') {
    double x = 0;
    TVHANDLE h = TVHANDLE(v);
    std::memcpy(&x, &h, sizeof h < sizeof x ? sizeof h : sizeof x);
    TV_CALL(ctx, hostitemsetnum)(ctx, obj, rest.c_str(), x);
  } else TV_CALL(ctx, hostitemset)(ctx, obj, rest.c_str(), v);
  ctx->curobject = saved;
}

static void assignobject(THREADCTX* ctx, int32_t t, const std::string& text, const void* v, char vt) {
  Memvar* m = memvarof(ctx);
  TVHANDLE obj = 0;
  if (t <= -2000) obj = TVHANDLE(arrayvalue(m->values, -t - 2000));
  else obj = TVHANDLE(arrayvalue(m->objects, -t - 500));
  if (!obj) {
    report(ctx, TVM_NOOBJECT, text);
    return;
  }
  std::string s = text;
  size_t p1 = s.find('.');
  size_t p2 = p1 == std::string::npos ? p1 : s.find('.', p1 + 1);
  std::string member;
  if (s[0] == '%' || p2 == std::string::npos) member = p1 == std::string::npos ? "" : s.substr(p1 + 1);
  else member = s.substr(p2 + 1);
  if (member.empty()) {
    report(ctx, TVM_BADARG, text);
    return;
  }
  if (member[0] == '"' || member[0] == '\'') {
    std::string f = member.substr(1, member.size() >= 2 ? member.size() - 2 : 0);
    if (vt == 'N') TV_CALL(ctx, hostreplace)(ctx, obj, f.c_str(), numof(v));
    else TV_CALL(ctx, hostfieldset)(ctx, obj, f.c_str(), v);
    return;
  }
  objmemberset(ctx, obj, member, v, vt);
}

// A local that is an event parameter of the running module (its value is the host's).
static inline bool eventlocal(THREADCTX* ctx, Memvar* m, int32_t target) {
  Intp* ip = innermost(ctx);
  return ip && ip->eventflag && target >= m->varmark && target < m->varmark + ip->eventcount;
}

// A value into local target: an event parameter goes to the host.
static inline void storelocal(THREADCTX* ctx, Memvar* m, int32_t target, const void* v, char vt) {
  if (eventlocal(ctx, m, target))
    TV_CALL(ctx, hostsetevent)(ctx, target - m->varmark - 2, v, vt);
  else if (vt != 'N' || !arraynumover(m->values, target, v))   // memvarset's first case, inline
    memvarset(ctx, target, nullptr, v, vt);
}

// An assignment to a local of the running module: what the general path below does for it,
// without its argument entries.
static int assignlocal(THREADCTX* ctx, const Decoded& d, int start) {
  Memvar* m = memvarof(ctx);
  const DCell& value = d.cells[size_t(start) + 2];
  int32_t target = m->varmark + d.cells[size_t(start) + 1].n;
  uint16_t base = ctx->stackdepth;
  int remembered = m->slots.next;
  ctx->stackdepth = uint16_t(base + 1);   // the target's entry
  const void* v = nullptr;
  char vt = 'U';
  bool ok;
  if (int slot = value.list ? numcell(ctx, m, value) : 0; slot || (value.numlist && (slot = numcells(ctx, m, value)))) {
    ok = true;
    v = m->slots.val[slot];
    vt = m->slots.type[slot];
  } else if (value.list) {
    int32_t pos = exprunsteps(ctx, value.list);
    ok = pos != 0;
    if (ok) varvalue(ctx, pos, &v, &vt);
  } else {
    ok = fetchd(ctx, value, &static_cast<Cell*>(ctx->argscratch)[base + 1], &v, &vt);
  }
  if (ok && ctx->stmtindex < ABORT) {
    storelocal(ctx, m, target, v, vt);
  } else {
    ok = false;
  }
  ctx->stackdepth = base;
  m->slots.next = remembered;
  return ok ? 0 : 1;
}

// Calls keyword row k over the n argument entries from base, the context's call frame set for it
// and put back after it (the argument list stays unless restoreargs is set).
static void callrow(THREADCTX* ctx, Memvar* m, int k, int n, uint16_t base, int slot, int remembered) {
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  const Keyword& call = keywords[k];
  char* savedtypes = ctx->argtypes;
  void* savedargs = ctx->args;
  uint8_t savedret = ctx->rettype;
  uint16_t savedslot = ctx->resultslot;
  int savedkw = m->keyword;
  ctx->argc = uint16_t(n);
  ctx->args = vals + base - 1;
  ctx->argtypes = types + base - 1;
  ctx->rettype = uint8_t(call.result);
  ctx->resultslot = uint16_t(slot ? slot : remembered);
  m->keyword = k;
  if (call.handler) {
    try {
      call.handler(ctx);
    } catch (...) {
      report(ctx, TVM_BADARG, ctx->callname ? ctx->callname : call.name);
    }
  }
  m->keyword = savedkw;
  m->slots.next = slot ? slot + 1 : remembered;
  ctx->resultslot = savedslot;
  ctx->rettype = savedret;
  ctx->stackdepth = base;
  if (ctx->restoreargs) {
    ctx->args = savedargs;
    ctx->argtypes = savedtypes;
  }
}

// One argument cell's value into entry e: a list's result or a token's value; false when it
// has none.
static inline bool argfetch(THREADCTX* ctx, Memvar* m, const DCell& dc, int e) {
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  Cell* cellsbuf = static_cast<Cell*>(ctx->argscratch);
  if (dc.list) {
    int32_t pos = runsteps(ctx, m, dc);
    if (!pos) return false;
    const void* v;
    char t;
    varvalue(ctx, pos, &v, &t);
    vals[e] = const_cast<void*>(v);
    types[e] = t;
    return true;
  }
  static char nothing[1] = "";
  if (dc.text) return fetchd(ctx, dc, &cellsbuf[e], const_cast<const void**>(&vals[e]), &types[e]);
  return fetch(ctx, nothing, &cellsbuf[e], const_cast<const void**>(&vals[e]), &types[e]);
}

// A call of keyword row k (not an assignment or a call by name) with n arguments from cell
// start + 1.
static int callstmt(THREADCTX* ctx, Memvar* m, const Decoded& d, int k, int n, int start, int slot) {
  uint16_t base = ctx->stackdepth;
  int remembered = m->slots.next;
  long cells = d.ncells;
  static const DCell blank;
  for (int j = 1; j <= n; j++) {
    int e = ctx->stackdepth;
    long ci = start + j;
    bool ok = argfetch(ctx, m, ci < cells ? d.cells[size_t(ci)] : blank, e);
    ctx->stackdepth = uint16_t(e + 1);
    if (!ok) {
      ctx->stackdepth = base;
      m->slots.next = remembered;
      return 1;
    }
  }
  if (ctx->stmtindex >= ABORT) {
    ctx->stackdepth = base;
    m->slots.next = remembered;
    return 1;
  }
  if (k == 5 || k == 14 || k == 15) {
    const char* c0 = d.cells[size_t(start)].text;
    const char* dot = c0 ? std::strchr(c0, '.') : nullptr;
    ctx->callname = const_cast<char*>(dot ? dot + 1 : "");
  }
  callrow(ctx, m, k, n, base, slot, remembered);
  return 0;
}

static int execgeneral(THREADCTX* ctx, const Decoded& d, int start, int last, int slot);

// What execform answers the module runner for a line that ran without a jump, a report or a
// change of the run's state: the next line follows (FORMNEXT), or the line after the one a jump
// landed on (FORMLINE plus the line jumped to).
constexpr int FORMNEXT = 2, FORMLINE = 3;

// A jump of a form to line n (goline as decoded): for the module runner, FORMLINE and the line
// when it is one; otherwise stmtjump's jump and 0.
template <bool RUNNER>
[[gnu::always_inline]] static inline int formjump(THREADCTX* ctx, int goline, double n) {
  if (RUNNER && goline >= 0) return FORMLINE + goline;
  stmtjump(ctx, n);
  return 0;
}

// A whole statement line of a form decided at decoding run directly: 0 or 1 as execstmt
// answers, -1 when it needs the general run (nothing done then). Run by the module runner
// (RUNNER), a line that ran plainly answers FORMNEXT or FORMLINE and a line instead, and a jump
// to a line is left to the runner.
template <bool RUNNER>
[[gnu::always_inline]] static inline int execform(THREADCTX* ctx, const Decoded& d, int slot) {
  const uint8_t form = d.form;
  if (form <= RUNNONE) return form == RUNNONE ? (RUNNER ? FORMNEXT : 0) : -1;
  if (ctx->stackdepth > STACKMAX - 32) return -1;
  Memvar* m = memvarof(ctx);
  switch (form) {
    case RUNLOCAL: {
      int32_t target = m->varmark + d.cells[1].n;
      if (target <= 0) return -1;
      const DCell& value = d.cells[2];
      if (d.selfnum) {
        // what the sum below does when the target holds a number of its own: its element read
        // once for the operand and the store
        Array* a = m->values;
        if (target < long(a->e.size())) {
          const NumOp& op = value.num;
          Elem& el = a->e[size_t(target)];
          double b;
          if (el.t == 'N' && el.own && el.w && numslot(ctx, m, op) &&
              numoperand(ctx, m, m->slots.next, op.b, &b) && !eventlocal(ctx, m, target)) {
            double x;
            std::memcpy(&x, reinterpret_cast<const void*>(el.w), sizeof x);
            ctx->ltype = ctx->rtype = 'N';
            ctx->lnum = x;
            ctx->rnum = b;
            x = numarith(op.code, x, b);
            arraytouch(a);
            std::memcpy(reinterpret_cast<void*>(el.w), &x, sizeof x);
            return RUNNER ? FORMNEXT : 0;
          }
        }
      }
      if (value.num.kind == OPNUMARITH) {
        // a sum over numbers straight into a number local: the temporary it would pass through
        // is free again after the statement
        double a, b;
        if (int slot = numslot(ctx, m, value.num);
            slot && numoperands(ctx, m, value.num, m->slots.next, &a, &b)) {
          double x = numarith(value.num.code, a, b);
          if (!eventlocal(ctx, m, target) && arraynumover(m->values, target, &x))
            return RUNNER ? FORMNEXT : 0;
          int remembered = m->slots.next;
          slotnumber(m->slots, slot, x);
          storelocal(ctx, m, target, m->slots.val[slot], 'N');
          m->slots.next = remembered;
          return 0;
        }
      } else if (value.list) {   // assignlocal for a list worked out directly
        int remembered = m->slots.next;
        if (int slot = numcell(ctx, m, value); slot || (value.numlist && (slot = numcells(ctx, m, value)))) {
          storelocal(ctx, m, target, m->slots.val[slot], m->slots.type[slot]);
          m->slots.next = remembered;
          return 0;
        }
      }
      return assignlocal(ctx, d, 0);
    }
    case RUNGO: {
      // the jump handler's call: its argument entry and frame, then the jump
      double x = d.cells[1].x;
      Frame f(ctx);
      f.number(0, x);
      f.left(ctx, 1);
      return formjump<RUNNER>(ctx, d.goline, x);
    }
    case RUNGOIF: {
      // numcell's work, the condition kept at hand for the jump
      const NumOp& op = d.cells[1].num;
      int cond = numslot(ctx, m, op);
      double a, b;
      if (!cond || !numoperands(ctx, m, op, m->slots.next, &a, &b)) {
        // any other condition: the call's arguments fetched and its handler's test, inline
        uint16_t base = ctx->stackdepth;
        int remembered = m->slots.next;
        const DCell& c = d.cells[1];
        int32_t pos = 0;
        // the jump's entries and frame below are written over the condition's calls' (at the
        // same stack top, two entries at most) before anything reads them
        if (c.numlist) pos = -numcellsrun<false>(ctx, m, c);
        bool direct = pos;   // worked out without the general run (nothing reported)
        if (!pos) pos = exprunsteps(ctx, c.list);   // what runsteps runs when the above did not
        if (!pos || ctx->stmtindex >= ABORT) {
          ctx->stackdepth = base;
          m->slots.next = remembered;
          return 1;
        }
        auto [v, t] = posvalue(ctx, m, pos);
        double x = d.cells[2].x;
        Frame f(ctx);
        f.value(0, v, t);
        f.number(1, x);
        f.left(ctx, 2);
        m->slots.next = slot ? slot + 1 : remembered;
        ctx->stackdepth = base;
        if (!gotaken(t, t == 'U' ? nullptr : v)) return RUNNER && direct ? FORMNEXT : 0;
        return formjump<RUNNER>(ctx, direct ? d.goline : -1, x);
      }
      // the slots in use are as they were after the statement: the condition's slot is filled
      // without counting it
      bool taken;
      Cell* c;
      char t;
      if (op.kind == OPNUMCMP) {
        bool holds = numcompare(op.code, a, b);
        c = &slotfill(m->slots, cond, t = 'L');
        c->b[0] = holds ? 'T' : 'F';
        taken = !holds;   // gotaken of the logical
      } else {
        double x = numarith(op.code, a, b);
        c = &slotfill(m->slots, cond, t = 'N');
        std::memcpy(c->b, &x, sizeof x);
        taken = true;   // gotaken of a number
      }
      double x = d.cells[2].x;
      Frame f(ctx);
      f.value(0, c->b, t);
      f.number(1, x);
      f.left(ctx, 2);
      if (!taken) return RUNNER ? FORMNEXT : 0;
      return formjump<RUNNER>(ctx, d.goline, x);
    }
    default:
      break;
  }
  return callstmt(ctx, m, d, d.row, d.argn, 0, slot);
}

int execstmt(THREADCTX* ctx, Array* stmt, int start, int last, int slot) {
  const Decoded& d = decoded(stmt);
  if (start == 0 && last == 0) {
    int r = execform<false>(ctx, d, slot);
    if (r >= 0) return r;
  }
  return execgeneral(ctx, d, start, last, slot);
}

// A statement or call step of any kind.
[[gnu::noinline]] static int execgeneral(THREADCTX* ctx, const Decoded& d, int start, int last, int slot) {
  Memvar* m = memvarof(ctx);
  long cells = d.ncells;
  if (last == 0) last = int(cells) - 1;
  static char nothing[1] = "";
  DCell blank;
  blank.text = nothing;
  auto cell = [&](long i) -> const DCell& { return i >= 0 && i < cells ? d.cells[size_t(i)] : blank; };
  char* c0 = start < cells ? d.cells[size_t(start)].text : nullptr;
  int n;
  int k = stmtrow(d, start, last, &n);
  if (k == 2) return 0;
  if (k == 0) {
    if (ctx->errreport) {
      const char* dot = c0 ? std::strchr(c0, '.') : nullptr;
      report(ctx, TVM_UNKNOWNCALL, dot ? dot + 1 : "");
    }
    return 1;
  }
  if (ctx->stackdepth > STACKMAX - 32) {
    report(ctx, TVM_OVERFLOW, "STACK");
    return 1;
  }
  if (k == 3 && n == 2 && start + 2 < cells && d.cells[size_t(start) + 1].kind == TOKLOCAL &&
      !d.cells[size_t(start) + 1].list && m->varmark + d.cells[size_t(start) + 1].n > 0)
    return assignlocal(ctx, d, start);
  if (k != 3 && k != 10) return callstmt(ctx, m, d, k, n, start, slot);
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  uint16_t base = ctx->stackdepth;
  for (int j = 0; k == 3 && j < n; j++) {   // elsewhere every entry is written before it is read
    types[base + j] = 'U';
    vals[base + j] = nullptr;
  }
  int remembered = m->slots.next;
  bool failed = false;
  int32_t target = 0;
  int sysrow = 0;
  std::string targetbuf;
  const char* targettext = "";
  for (int j = 1; j <= n && !failed; j++) {
    int e = ctx->stackdepth;
    long ci = start + j;
    const DCell& dc = cell(ci);
    if (k == 3 && j == 1 && !dc.list) {
      char* tok = dc.text ? dc.text : nothing;
      targettext = tok;
      if (tok[0] == '_') {
        int32_t pos;
        int saved = ctx->errreport;
        sysrow = sysvarget(ctx, tok + 1, &pos);
        ctx->errreport = uint8_t(saved);
        if (!sysrow) failed = true;
      } else if (tok[0] == '&' && !std::strchr(tok, '.')) {
        int32_t p = varresolve(ctx, tok + 1, 0);
        targetbuf = big5upper(trim(valuetext(ctx, p)));
        targettext = targetbuf.c_str();
        target = varresolve(ctx, targettext, 1);
      } else {
        target = dc.kind == TOKLOCAL ? m->varmark + dc.n : varresolve(ctx, tok, 1);
      }
      if (!isobjpos(target) && target > 0) {
        const void* v;
        char t;
        varvalue(ctx, target, &v, &t);
        vals[e] = const_cast<void*>(v);
        types[e] = t;
      }
    } else if (!argfetch(ctx, m, dc, e)) {
      failed = true;
    }
    ctx->stackdepth = uint16_t(e + 1);
  }
  if (failed || ctx->stmtindex >= ABORT) {
    ctx->stackdepth = base;
    m->slots.next = remembered;
    return 1;
  }
  if (k == 3) {
    const void* v = n >= 2 ? vals[base + 1] : nullptr;
    char vt = n >= 2 ? types[base + 1] : 'U';
    if (sysrow) {
      sysvarset(ctx, sysrow, v);
    } else if (target > 0) {
      if (eventlocal(ctx, m, target)) {
        TV_CALL(ctx, hostsetevent)(ctx, target - m->varmark - 2, v, vt);
      } else {
        memvarset(ctx, target, nullptr, v, vt);
      }
    } else if (isobjpos(target)) {
      assignobject(ctx, target, targettext, v, vt);
    } else {
      assignfield(ctx, big5upper(targettext), v, vt);
    }
    ctx->stackdepth = base;
    m->slots.next = remembered;
    return 0;
  }
  // k == 10: a call by a name the arguments are fetched for first
  std::string name = c0 ? c0 : "";
  size_t dot = name.find('.');
  name = dot == std::string::npos ? "" : name.substr(dot + 1);
  int idx = name.find('.') != std::string::npos ? compileobjref(ctx, name, nullptr, 2)
                                                 : compilename(ctx, name);
  if (!idx || idx == 10) {
    if (ctx->errreport) report(ctx, TVM_UNKNOWNCALL, name);
    ctx->stackdepth = base;
    m->slots.next = remembered;
    return 1;
  }
  ctext(ctx->macrotext) = name;
  ctx->callname = const_cast<char*>(ctext(ctx->macrotext).c_str());
  callrow(ctx, m, idx, n, base, slot, remembered);
  return 0;
}

// ---------------------------------------------------------------- modules

Array* modulecode(THREADCTX* ctx, const std::string& scope, const std::string& name,
                  const char* objtext) {
  Cache& c = cacheof(ctx);
  std::string key = big5upper(scope + "." + name);
  size_t i = 0;
  while (i < c.keys.size() && c.keys[i] != key) i++;
  const char* text = objtext ? objtext : "";
  // another text under a cached name (a second program run as MAIN) is parsed afresh
  if (i == c.keys.size() || ctx->compilemode || c.texts[i] != text) {
    if (i == c.keys.size()) {
      c.keys.push_back(key);
      c.texts.emplace_back();
      c.lists.emplace_back();
    }
    std::shared_ptr<Array> list(arraynew(), arrayfree);
    arrayparse(ctx, list.get(), text);
    c.texts[i] = text;
    c.lists[i] = list;
  }
  return c.lists[i].get();
}

const std::string* cachedtext(THREADCTX* ctx, const std::string& scope, const std::string& name) {
  Cache& c = cacheof(ctx);
  std::string key = big5upper(scope + "." + name);
  for (size_t i = 0; i < c.keys.size(); i++)
    if (c.keys[i] == key) return &c.texts[i];
  return nullptr;
}

void cachedrop(THREADCTX* ctx, const std::string& name) {
  Cache& c = cacheof(ctx);
  std::string prefix = big5upper(name) + ".";
  for (size_t i = c.keys.size(); i-- > 0;) {
    if (c.keys[i].rfind(prefix, 0) == 0) {
      c.keys.erase(c.keys.begin() + long(i));
      c.texts.erase(c.texts.begin() + long(i));
      c.lists.erase(c.lists.begin() + long(i));
    }
  }
}

void intpload(Intp* ip, THREADCTX* ctx, const std::string& name, const char* objtext, int slot,
              Array* direct) {
  Memvar* m = memvarof(ctx);
  std::string scope = ctx->curalias ? ctx->curalias : "";
  ip->ctx = ctx;
  ip->modname = name;
  if (direct) {
    ip->list = direct;
  } else {
    ip->list = modulecode(ctx, scope, name, objtext);
    Cache& c = cacheof(ctx);
    for (size_t i = 0; i < c.lists.size(); i++)
      if (c.lists[i].get() == ip->list) ip->hold = c.lists[i];
  }
  ip->caller = innermost(ctx);
  ctx->modules = ip;
  ip->scope = scope;
  ip->resume = ctx->stmtindex;
  ip->resultslot = slot;
  ip->svar = m->varmark;
  ip->sslot = m->slotmark;
  ip->sobj = m->objmark;
  m->varmark = int32_t(arraycount(m->values));
  m->slotmark = m->slots.next;
  m->objmark = int32_t(arraycount(m->objects));
  if (m->objmark < 1) m->objmark = 1;
  ip->argc = ctx->argc;
  ip->aborted = false;
  ip->eventflag = false;
  ip->eventcount = 0;
  long lines = arraycount(ip->list);
  if (ctx->compilemode || lines < 2) return;
  Array* params = arraynest(ip->list, lines - 2);
  Array* objs = arraynest(ip->list, lines - 1);
  void** args = static_cast<void**>(ctx->args);
  for (long i = 1; i < arraycount(params); i++) {
    const char* p = celltext(params, i);
    if (!p) p = "";
    int32_t pos = m->varmark + int32_t(i) - 1;
    if (!std::strcmp(p, "THIS")) {
      memvarset(ctx, pos, p, reinterpret_cast<void*>(ctx->curobject), 'P');
    } else if (i == 2 && p[0] >= ' ' && p[0] <= '9') {
      ip->eventflag = true;
      ip->eventcount = std::atoi(p) + 2;
      double x = ip->eventcount;
      memvarset(ctx, pos, "_EVENT_QTY", &x, 'N');
    } else if (i > ip->argc && i > ip->eventcount) {
      memvarset(ctx, pos, p, nullptr, 'U');
    } else if (i > ip->eventcount) {
      memvarset(ctx, pos, p, args[i], ctx->argtypes[i]);
    } else {
      char t = 'U';
      const void* v = TV_CALL(ctx, hostgetevent)(ctx, int32_t(i) - 3, &t);
      if (t == 'C' || t == 'p') {
        memvarset(ctx, pos, p, v, t);
      } else {
        double x = 0;
        if (v) {
          if (t == 'B') x = *static_cast<const int8_t*>(v);
          else if (t == 'L') { int32_t q; std::memcpy(&q, v, 4); x = q; }
          else if (t == 'I') { int16_t q; std::memcpy(&q, v, 2); x = q; }
          else if (t == 'D' || t == 'N') std::memcpy(&x, v, 8);
        }
        memvarset(ctx, pos, p, &x, 'N');
      }
    }
  }
  for (long i = 1; i < arraycount(objs); i++) {
    std::string x = celltext(objs, i) ? celltext(objs, i) : "";
    size_t dot = x.find('.');
    TVHANDLE h = dot == std::string::npos
                     ? TV_CALL(ctx, hostfind)(ctx, x.c_str(), nullptr)
                     : TV_CALL(ctx, hostfind)(ctx, x.substr(0, dot).c_str(), x.substr(dot + 1).c_str());
    arraysetptr(ctx, m->objects, m->objmark + i - 1, reinterpret_cast<void*>(h), 'P');
  }
}

// A statement line of a module run (a line without a list does nothing).
[[gnu::noinline]] static void runline(THREADCTX* ctx, const DCell& line) {
  if (!line.list) return;
  const Decoded& d = line.dec ? *line.dec : decoded(line.list);
  if (execform<false>(ctx, d, 0) < 0) execgeneral(ctx, d, 0, 0, 0);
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

static uint16_t quickrun(THREADCTX* ctx, Intp* ip, Memvar* m, const Quick& q, uint16_t si) {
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

void intprun(Intp* ip) {
  THREADCTX* ctx = ip->ctx;
  uint16_t saved = ctx->abortstate;
  ctx->stmtindex = 0;
  const char* scope = ip->scope.c_str();
  // the lines' lists through the module list's decoded form (made again after any change of it)
  Memvar* m = memvarof(ctx);
  const Decoded* lines = &decoded(ip->list);
  uint16_t si = 0;   // the statement index, as the statement before left it
  for (;;) {
    // the module list's decoded form, as it was unless a change dropped it (a line run plainly
    // changes no list)
    if (const Decoded* now = ip->list->dec.load(std::memory_order_acquire); now != lines)
      [[unlikely]] lines = now ? now : &decoded(ip->list);
  plain:
    if (si >= lines->ncells) break;
    if (m->stop.load(std::memory_order_acquire)) {   // stopasked
      ctx->stmtindex = ABORT;
      break;
    }
    if (ctx->traceflag) [[unlikely]] {
      if (TV_CALL(ctx, hoststep)(ctx, scope, ip->modname.c_str(), si) == -1) break;
      lines = &decoded(ip->list);   // the host's step hook may have moved the index
      if (ctx->stmtindex < lines->ncells) runline(ctx, lines->cells[ctx->stmtindex]);
      goto general;
    }
    if (lines->quick && lines->quick->lines[si].kind != Q_NONE) {
      // the quick lines from here in the tight run; the line it stops at the general way
      si = quickrun(ctx, ip, m, *lines->quick, si);
      ctx->stmtindex = si;
      if (si >= lines->ncells) break;
      if (m->stop.load(std::memory_order_acquire)) {
        ctx->stmtindex = ABORT;
        break;
      }
      if (ctx->traceflag) goto plain;   // step mode set while it ran: from this line on
    }
    if (const Decoded* d = lines->cells[si].dec) [[likely]] {
      int r = execform<true>(ctx, *d, 0);
      if (r >= FORMNEXT) [[likely]] {   // ran plainly: on to the next line
        si = r == FORMNEXT ? si + 1 : r - FORMLINE + 1;
        ctx->stmtindex = si;
        goto plain;
      }
      if (r < 0) execgeneral(ctx, *d, 0, 0, 0);
    } else {
      runline(ctx, lines->cells[si]);
    }
  general:
    si = ctx->stmtindex;
    if ((si | ctx->abortstate) >= ABORT) [[unlikely]] {
      if (si >= ABORT) break;
      if (ctx->abortstate >= ABORT) ctx->abortstate = saved;   // an error a TRY caught
    }
    if (ip->again) ip->again = false;
    else ctx->stmtindex = ++si;
  }
  if (ctx->stmtindex >= ABORT || ctx->abortstate >= ABORT) ip->aborted = true;
  ctx->stmtindex = ip->resume;
  ctx->abortstate = saved;
}

void intpfree(Intp* ip) {
  THREADCTX* ctx = ip->ctx;
  Memvar* m = memvarof(ctx);
  memvarrelease(m);
  m->varmark = ip->svar;
  m->slotmark = ip->sslot;
  m->objmark = ip->sobj;
  ctx->modules = ip->caller;
  delete ip;
}

void runmodulecode(THREADCTX* ctx, const std::string& name, const char* objtext, int slot,
                   Array* direct) {
  Intp* ip = new Intp;
  intpload(ip, ctx, name, objtext, slot, direct);
  // The result slot must survive the module's release of its slots.
  if (slot > 0 && slot < SLOTS && memvarof(ctx)->slotmark <= slot) memvarof(ctx)->slotmark = slot + 1;
  intprun(ip);
  intpfree(ip);
}

// ---------------------------------------------------------------- calls of user code

void h_userfun(THREADCTX* ctx) {
  std::string call = ctx->callname ? ctx->callname : "";
  size_t dot = call.find('.');
  if (dot == std::string::npos) {
    report(ctx, TVM_UNKNOWNCALL, call);
    return;
  }
  std::string scope = call.substr(0, dot), name = call.substr(dot + 1);
  char* savedalias = ctx->curalias;
  uint8_t savedmode = ctx->compilemode;
  ctx->compilemode = 0;
  ctx->curalias = const_cast<char*>(scope.c_str());
  const char* text = TV_CALL(ctx, hostcallproc)(ctx, scope.c_str(), name.c_str(), 1);
  std::string copy = text ? text : "";
  runmodulecode(ctx, call, copy.c_str(), ctx->resultslot);
  ctx->curalias = savedalias;
  ctx->compilemode = savedmode;
}

void h_usermethod(THREADCTX* ctx) {
  std::string call = ctx->callname ? ctx->callname : "";
  size_t d1 = call.find('.');
  if (d1 == std::string::npos || !ctx->curalias || !*ctx->curalias) {
    report(ctx, TVM_UNKNOWNCALL, call);
    return;
  }
  std::string obj = call.substr(0, d1), rest = call.substr(d1 + 1);
  size_t d2 = rest.find('.');
  TVHANDLE h = 0;
  std::string method;
  if (d2 != std::string::npos) {
    std::string sub = rest.substr(0, d2);
    method = rest.substr(d2 + 1);
    h = TV_CALL(ctx, hostfind)(ctx, obj.c_str(), sub.c_str());
    if (!h) {
      int32_t p = memvarfind(memvarof(ctx), obj);
      char t = arraytype(memvarof(ctx)->values, p);
      if (p && (t == 'P' || t == 'a'))
        h = TV_CALL(ctx, hostobjitem)(ctx, TVHANDLE(arrayvalue(memvarof(ctx)->values, p)), sub.c_str());
    }
    if (!h) {
      report(ctx, TVM_NOMEMBEROBJ, sub);
      return;
    }
  } else {
    method = rest;
    int32_t p = obj[0] == '_' ? 0 : memvarfind(memvarof(ctx), obj);
    if (p) {
      char t = arraytype(memvarof(ctx)->values, p);
      if (t != 'P' && t != 'a') {
        report(ctx, TVM_NOOBJECT, obj);
        return;
      }
      h = TVHANDLE(arrayvalue(memvarof(ctx)->values, p));
    } else if (obj[0] != '_') {
      h = TV_CALL(ctx, hostfind)(ctx, obj.c_str(), "NONE");
      if (!h) h = TV_CALL(ctx, hostfind)(ctx, ctx->curalias, obj.c_str());
      if (!h) {
        report(ctx, TVM_NOMEMBEROBJ, obj);
        return;
      }
    }
  }
  TVHANDLE saved = ctx->curobject;
  ctx->curobject = h;
  const char* answer = nullptr;
  void** args = static_cast<void**>(ctx->args);
  if (obj[0] == '_') {
    // The argument block: 32 words of byte offsets (word i for argument i), the values, then
    // the type letters and a zero.
    std::string block(128, '\0');
    std::string letters;
    int argc = ctx->argc > 31 ? 31 : ctx->argc;
    for (int i = 1; i <= argc; i++) {
      uint32_t off = uint32_t(block.size());
      std::memcpy(&block[size_t(i) * 4], &off, 4);
      char t = ctx->argtypes[i];
      const char* v = static_cast<const char*>(args[i]);
      if (t == 'C' || t == 'D') {
        std::string s = v ? (t == 'D' ? std::string(v, 8) : std::string(v)) : "";
        block += s;
        block += '\0';
      } else if (t == 'L') {
        block += v ? v[0] : 'F';
        block += '\0';
      } else if (t == 'N') {
        block.append(v ? v : "\0\0\0\0\0\0\0\0", 8);
      } else {
        report(ctx, TVM_WRONGTYPE, "P/B Type");
        ctx->curobject = saved;
        setresult(ctx, nullptr, 'U');
        return;
      }
      letters += t;
    }
    block += letters;
    block += '\0';
    std::string types = " " + letters;
    answer = TV_CALL(ctx, hostmethod2)(ctx, TVHANDLE(0), (obj + "." + method).c_str(), types.c_str(),
                                       int32_t(block.size()), block.data());
  } else {
    answer = TV_CALL(ctx, hostmethod)(ctx, h, method.c_str(), ctx->argc, ctx->argtypes, args);
  }
  ctx->curobject = saved;
  if (!answer || !*answer) {
    setresult(ctx, nullptr, 'U');
    return;
  }
  char t = answer[0];
  if (t == 'N') {
    double x = texttonum(answer + 1);
    setresult(ctx, &x, 'N');
  } else if (t == 'P' || t == 'p') {
    TVHANDLE hh = TVHANDLE(std::strtoll(answer + 1, nullptr, 10));
    setresult(ctx, reinterpret_cast<void*>(hh), 'P');
  } else {
    setresult(ctx, answer + 1, t);
  }
}

void h_userdll(THREADCTX* ctx) {
  // A [DLL FUNCTION] name: the definition line names no library or declaration the engine
  // could call through, so the call is refused as an unknown function.
  report(ctx, TVM_UNKNOWNCALL, ctx->callname ? ctx->callname : "");
}

void builtinmissing(THREADCTX* ctx) {
  report(ctx, TVM_UNKNOWNCALL, keywords[memvarof(ctx)->keyword].name);
}

bool checkargs(THREADCTX* ctx, int min, const char* sig, const char* name) {
  if (ctx->argc < min) {
    report(ctx, TVM_BADARG, name);
    return false;
  }
  void** args = static_cast<void**>(ctx->args);
  for (int i = 1; sig && sig[i - 1]; i++) {
    if (ctx->argc < 1 || !args[1]) {
      report(ctx, TVM_BADARG, name);
      return false;
    }
    if (i <= ctx->argc && ctx->argtypes[i] != sig[i - 1] && sig[i - 1] != 'X') {
      report(ctx, TVM_WRONGTYPE, name);
      return false;
    }
  }
  return true;
}

}  // namespace tv
