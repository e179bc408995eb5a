// Decoded lists: each statement and step list read once into the form the runners take.
#include "engine/tvrun.h"
#include "langcore/exprreduce.h"

namespace tv {

// The text of a cell: a leaf, or the first leaf of a nested list.
char* celltext(Array* a, long i) {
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


void decodedfree(Decoded* d) { delete d; }

static void decodetok(Decoded& owner, DCell& d) {
  const char* tok = d.text;
  if (!tok || !*tok) return;
  char c = tok[0];
  if (c == '#' || (c == '|' && !(tok[1] == '-' && exprnegname(tok[2])))) {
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
int stmtrow(const Decoded& d, int start, int last, int* n) {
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
[[gnu::noinline]] const Decoded& decodenow(Array* a) {
  std::unique_ptr<Decoded> made = decode(a);
  Decoded* none = nullptr;
  if (a->dec.compare_exchange_strong(none, made.get(), std::memory_order_acq_rel))
    return *made.release();
  return *none;
}

void decodetree(Array* a) {
  for (long i = 0; i < arraycount(a); i++)
    if (Array* n = arraynest(a, i)) decodetree(n);
  decoded(a);
}

}  // namespace tv
