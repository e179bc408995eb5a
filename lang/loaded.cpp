// The loaded form: loading and decoding rows and expressions, the quick form of a section's rows,
// and the cache of loaded sections.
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
#include "lang/bi/bi_change.h"
#include "lang/bi/bi_move.h"
#include "lang/bi/builtins.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "langcore/exprreduce.h"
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
  if (tok[1] == '-' && exprnegname(tok[2])) {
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
  if (tok[0] != '|' || (tok[1] == '-' && exprnegname(tok[2]))) return false;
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

// The table built-ins whose statements run as LR_CALL rows.
bool callrowkind(int k) {
  auto h = kwtable.rows[k].handler;
  return h == biappend || h == bireplace || h == biseek || h == biskip || h == bigoto;
}

// A call row's arguments: tokens as the dispatcher reads them, expressions that exprfast runs.
bool decodecall(ARRAY& row, int k, LROW& r) {
  r.call.step = &row;
  r.call.row = k;
  r.call.handler = kwtable.rows[k].handler;
  r.args.reserve(row.count);
  for (uint32_t f = 1; f < row.count; f++) {
    LOPND o;
    if (arraytype(row, f) == 'A') {
      r.args.emplace_back();
      exprload(arraynest(row, f), r.args.back());
      if (!r.args.back().fast) return false;
      o.kind = LK_EXPR;
      o.n = int32_t(r.args.size() - 1);
    } else if (!decodeargtoken(const_cast<char*>(arraytext(row, f)), o)) {
      return false;
    }
    r.call.argv.push_back(o);
  }
  return true;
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
  } else if (k > KW_ASSIGN && k < KWEND && callrowkind(k)) {
    ok = decodecall(row, k, r);
    r.kind = LR_CALL;
  }
  if (!ok) r = LROW();
  r.lane = r.kind == LR_GO || r.kind == LR_EMPTY || (r.kind == LR_GOIF && r.expr.simple) ||
           (r.kind == LR_RETURN && r.valued && r.expr.simple) ||
           (r.kind == LR_ASSIGN && r.target.kind == LK_LOCAL && r.expr.simple);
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
  if (!out.calls.empty()) {   // run over the slots (exprslots); at once when each call has a rule
    out.slotted = true;
    bool rules = true;
    for (LCALL& c : out.calls) {
      c.handler = kwtable.rows[c.row].handler;
      c.value = c.args ? bivalueof(c.handler) : nullptr;
      rules = rules && c.value;
    }
    out.fast = rules;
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
  // a jump's next row lies within the rows or is the row past the last (the run's end)
  if ((r.kind == LR_GO || r.kind == LR_GOIF) && (r.jump < -1 || r.jump >= int32_t(m.rows.size())))
    return;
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
  q.left = quickoperand(s.l, m);
  q.right = quickoperand(s.r, m);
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
  q.left = quickoperand(c.argv[0], m);
  q.right = quickoperand(c.argv[1], m);
  q.against = quickoperand(other, m);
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
    place(q.left);
    place(q.right);
    if (q.kind == LQ_IFMOD) place(q.against);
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
