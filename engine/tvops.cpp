// Operands and operators: a token's value, an operator over two values, and step lists run into
// result slots.
#include <cmath>
#include <string>

#include "engine/tvrun.h"
#include "langcore/exprreduce.h"
#include "langcore/textrules.h"

namespace tv {

// ---------------------------------------------------------------- operand fetch

// Value of one token into (value, type). Number literals go into the given cell.
bool fetch(THREADCTX* ctx, char* tok, Cell* cell, const void** val, char* type) {
  *val = nullptr;
  *type = 'U';
  if (!tok) return false;
  if (!*tok) return true;   // an empty argument: no value
  char c = tok[0];
  if (c == '#' || (c == '|' && !(tok[1] == '-' && exprnegname(tok[2])))) {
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
bool fetchd(THREADCTX* ctx, const DCell& d, Cell* cell, const void** val, char* type) {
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
// An operand as a type error shows it: its value, or the token it was written as.
static std::string opshown(THREADCTX* ctx, bool left, const char* tok) {
  char t = char(left ? ctx->ltype : ctx->rtype);
  const char* s = left ? ctx->ltext : ctx->rtext;
  switch (t) {
    case 'C': return s ? s : "";
    case 'D': return s ? std::string(s, strnlen(s, 8)) : "";
    case 'N': return numtostr(ctx, left ? ctx->lnum : ctx->rnum, 0, 0);
    case 'L': return (left ? ctx->llog : ctx->rlog) == 'T' ? ".T." : ".F.";
    default: return tok ? tok : "";
  }
}

// A type error: message msg with the operands shown, or the run stopped when none is reported.
static bool opfail(THREADCTX* ctx, int code, int msg, const char* ltok, const char* rtok) {
  std::string text = code == OC_NOT ? opshown(ctx, false, rtok)
                                    : opshown(ctx, true, ltok) + "," + opshown(ctx, false, rtok);
  if (ctx->errreport) {
    report(ctx, msg, text);
  } else {
    ctx->stmtindex = ABORT;
    ctx->abortstate = ABORT;
  }
  return false;
}

// A date plus or minus days into slot: a count of days no date can hold (or not a number) gives
// a blank date.
static void datedays(THREADCTX* ctx, int code, int slot) {
  uint32_t n = datetoday(ctx->ltext);
  double x = std::trunc(ctx->rnum);
  long r = 0;
  if (std::fabs(x) < 1e9) r = long(n) + (code == OC_ADD ? long(x) : -long(x));
  std::string date = n && r > 0 && r <= INT32_MAX ? daytodate(uint32_t(r)) : std::string(8, ' ');
  membuffset(ctx, 'D', date.c_str(), slot);
}

// Two texts joined into slot; - drops the left one's trailing blanks.
static void textjoin(THREADCTX* ctx, int code, int slot) {
  std::string l = ctx->ltext ? ctx->ltext : "", r = ctx->rtext ? ctx->rtext : "";
  if (code == OC_SUB) {
    size_t e = l.find_last_not_of(' ');
    l.resize(e == std::string::npos ? 0 : e + 1);
  }
  std::string s = l + r;
  membuffset(ctx, 'C', s.c_str(), slot, long(s.size()));
}

// Texts or dates (a date's first 8 bytes) compared by bytes: > < == over the longer, the others
// over the right one's length, $ as AT finds a text.
static bool textcmp(THREADCTX* ctx, int code, char lt, char rt) {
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
  switch (code) {
    case OC_GT: return full > 0;
    case OC_LT: return full < 0;
    case OC_EXACT: return full == 0;
    case OC_EQ: return over == 0;
    case OC_NE: return over != 0;
    case OC_GE: return over >= 0;
    case OC_LE: return over <= 0;
    case OC_IN:   // by whole characters; the empty text is in no text
      return textin(std::string(reinterpret_cast<const char*>(l), ll).c_str(),
                    std::string(reinterpret_cast<const char*>(r), rl).c_str());
    default: return false;
  }
}

// Applies operator code to the operand fields; stores the result in slot. false on a type error.
static bool applyop(THREADCTX* ctx, const Decoded& d, int slot, const char* ltok, const char* rtok) {
  int code = d.code;
  char lt = char(ctx->ltype), rt = char(ctx->rtype);
  Slots& s = memvarof(ctx)->slots;
  const OPRULE rule = oprule(code, code == OC_NOT ? rt : lt, rt);   // .NOT.'s one operand is the right
  switch (rule.kind) {
    case OPFAULT:
      return opfail(ctx, code, rule.msg, ltok, rtok);
    case OPLOGIC:
    case OPLOGCMP:
      slotlogical(s, slot, logicop(code, ctx->llog == 'T', ctx->rlog == 'T'));
      return true;
    case OPNOT:
      slotlogical(s, slot, ctx->rlog != 'T');
      return true;
    case OPDATEDAYS:
      datedays(ctx, code, slot);
      return true;
    case OPDATEDIFF:
      slotnumber(s, slot, double(datetoday(ctx->ltext)) - double(datetoday(ctx->rtext)));
      return true;
    case OPNUMARITH:
      slotnumber(s, slot, numarith(code, ctx->lnum, ctx->rnum));
      return true;
    case OPJOIN:
      textjoin(ctx, code, slot);
      return true;
    case OPNOVALUE:
      return true;   // another equal type: no result
    case OPHANDLECMP:
      slotlogical(s, slot, (code == OC_EQ || code == OC_EXACT) && ctx->ltext == ctx->rtext);
      return true;
    case OPTEXTCMP:
      slotlogical(s, slot, textcmp(ctx, code, lt, rt));
      return true;
    case OPNUMCMP:
      slotlogical(s, slot, numcompare(code, ctx->lnum, ctx->rnum));
      return true;
  }
  return opfail(ctx, code, 87, ltok, rtok);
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

}  // namespace tv
