// Statements: a line's arguments and call frame, assignments to locals, fields and objects, the
// forms decided at decoding run directly, and the module runner's loop over its lines.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/tvrun.h"

namespace tv {

std::string& ctext(void* p) { return *static_cast<std::string*>(p); }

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
int callstmt(THREADCTX* ctx, Memvar* m, const Decoded& d, int k, int n, int start, int slot) {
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

// What a plain line answers: the next line for the module runner, 0 for execstmt.
template <bool RUNNER>
constexpr int formnext() {
  return RUNNER ? FORMNEXT : 0;
}

// A local += a number when the local holds a number of its own: its element read once for the
// operand and the store; false (nothing done) otherwise.
[[gnu::always_inline]] static inline bool selfsum(THREADCTX* ctx, Memvar* m, const Decoded& d,
                                                  int32_t target) {
  Array* a = m->values;
  if (target >= long(a->e.size())) return false;
  const NumOp& op = d.cells[2].num;
  Elem& el = a->e[size_t(target)];
  double b;
  if (!(el.t == 'N' && el.own && el.w && numslot(ctx, m, op) &&
        numoperand(ctx, m, m->slots.next, op.b, &b) && !eventlocal(ctx, m, target)))
    return false;
  double x;
  std::memcpy(&x, reinterpret_cast<const void*>(el.w), sizeof x);
  ctx->ltype = ctx->rtype = 'N';
  ctx->lnum = x;
  ctx->rnum = b;
  x = numarith(op.code, x, b);
  arraytouch(a);
  std::memcpy(reinterpret_cast<void*>(el.w), &x, sizeof x);
  return true;
}

// An assignment to a local (RUNLOCAL): a sum over numbers or a list over numbers worked out
// directly, else assignlocal.
template <bool RUNNER>
[[gnu::always_inline]] static inline int formlocal(THREADCTX* ctx, Memvar* m, const Decoded& d) {
  int32_t target = m->varmark + d.cells[1].n;
  if (target <= 0) return -1;
  const DCell& value = d.cells[2];
  if (d.selfnum && selfsum(ctx, m, d, target)) return formnext<RUNNER>();
  if (value.num.kind == OPNUMARITH) {
    // a sum over numbers straight into a number local: the temporary it would pass through
    // is free again after the statement
    double a, b;
    if (int slot = numslot(ctx, m, value.num);
        slot && numoperands(ctx, m, value.num, m->slots.next, &a, &b)) {
      double x = numarith(value.num.code, a, b);
      if (!eventlocal(ctx, m, target) && arraynumover(m->values, target, &x))
        return formnext<RUNNER>();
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

// A jump (RUNGO): the jump handler's call, its argument entry and frame, then the jump.
template <bool RUNNER>
[[gnu::always_inline]] static inline int formgo(THREADCTX* ctx, const Decoded& d) {
  double x = d.cells[1].x;
  Frame f(ctx);
  f.number(0, x);
  f.left(ctx, 1);
  return formjump<RUNNER>(ctx, d.goline, x);
}

// A conditional jump over any condition but one step over numbers: the call's arguments fetched
// and its handler's test, inline.
template <bool RUNNER>
[[gnu::always_inline]] static inline int goifgeneral(THREADCTX* ctx, Memvar* m, const Decoded& d,
                                                     int slot) {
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

// A conditional jump (RUNGOIF): numcell's work, the condition kept at hand for the jump.
template <bool RUNNER>
[[gnu::always_inline]] static inline int formgoif(THREADCTX* ctx, Memvar* m, const Decoded& d,
                                                  int slot) {
  const NumOp& op = d.cells[1].num;
  int cond = numslot(ctx, m, op);
  double a, b;
  if (!cond || !numoperands(ctx, m, op, m->slots.next, &a, &b))
    return goifgeneral<RUNNER>(ctx, m, d, slot);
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
  if (!taken) return formnext<RUNNER>();
  return formjump<RUNNER>(ctx, d.goline, x);
}

// A whole statement line of a form decided at decoding run directly: 0 or 1 as execstmt
// answers, -1 when it needs the general run (nothing done then). Run by the module runner
// (RUNNER), a line that ran plainly answers FORMNEXT or FORMLINE and a line instead, and a jump
// to a line is left to the runner.
template <bool RUNNER>
[[gnu::always_inline]] static inline int execform(THREADCTX* ctx, const Decoded& d, int slot) {
  const uint8_t form = d.form;
  if (form <= RUNNONE) return form == RUNNONE ? formnext<RUNNER>() : -1;
  if (ctx->stackdepth > STACKMAX - 32) return -1;
  Memvar* m = memvarof(ctx);
  switch (form) {
    case RUNLOCAL: return formlocal<RUNNER>(ctx, m, d);
    case RUNGO: return formgo<RUNNER>(ctx, d);
    case RUNGOIF: return formgoif<RUNNER>(ctx, m, d, slot);
    default: return callstmt(ctx, m, d, d.row, d.argn, 0, slot);
  }
}

int execstmt(THREADCTX* ctx, Array* stmt, int start, int last, int slot) {
  const Decoded& d = decoded(stmt);
  if (start == 0 && last == 0) {
    int r = execform<false>(ctx, d, slot);
    if (r >= 0) return r;
  }
  return execgeneral(ctx, d, start, last, slot);
}

// The target of a general assignment: a system variable's row, a variable's position (an object's
// at or below -500), or else a field named by text.
struct Target {
  int32_t pos = 0;
  int sysrow = 0;
  std::string buf;
  const char* text = "";
};

// The target token of an assignment resolved into t, its present value into entry e; false when
// a system variable of that name does not exist.
static bool targetfetch(THREADCTX* ctx, Memvar* m, const DCell& dc, int e, Target& t) {
  static char nothing[1] = "";
  char* tok = dc.text ? dc.text : nothing;
  t.text = tok;
  if (tok[0] == '_') {
    int32_t pos;
    int saved = ctx->errreport;
    t.sysrow = sysvarget(ctx, tok + 1, &pos);
    ctx->errreport = uint8_t(saved);
    if (!t.sysrow) return false;
  } else if (tok[0] == '&' && !std::strchr(tok, '.')) {
    int32_t p = varresolve(ctx, tok + 1, 0);
    t.buf = big5upper(trim(valuetext(ctx, p)));
    t.text = t.buf.c_str();
    t.pos = varresolve(ctx, t.text, 1);
  } else {
    t.pos = dc.kind == TOKLOCAL ? m->varmark + dc.n : varresolve(ctx, tok, 1);
  }
  if (!isobjpos(t.pos) && t.pos > 0) {
    const void* v;
    char vt;
    varvalue(ctx, t.pos, &v, &vt);
    static_cast<void**>(ctx->argbuf)[e] = const_cast<void*>(v);
    static_cast<char*>(ctx->argtypebuf)[e] = vt;
  }
  return true;
}

// The n argument entries of an assignment (k 3: its target first, into t) or a call by name
// (k 10) from cell start + 1; false when one has no value.
static bool generalargs(THREADCTX* ctx, Memvar* m, const Decoded& d, int k, int n, int start,
                        Target& t) {
  static char nothing[1] = "";
  DCell blank;
  blank.text = nothing;
  for (int j = 1; j <= n; j++) {
    int e = ctx->stackdepth;
    long ci = start + j;
    const DCell& dc = ci >= 0 && ci < d.ncells ? d.cells[size_t(ci)] : blank;
    bool ok = k == 3 && j == 1 && !dc.list ? targetfetch(ctx, m, dc, e, t) : argfetch(ctx, m, dc, e);
    ctx->stackdepth = uint16_t(e + 1);
    if (!ok) return false;
  }
  return true;
}

// The value in entry base + 1 stored into the assignment's target.
static void assignstore(THREADCTX* ctx, Memvar* m, int n, uint16_t base, const Target& t) {
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  const void* v = n >= 2 ? vals[base + 1] : nullptr;
  char vt = n >= 2 ? types[base + 1] : 'U';
  if (t.sysrow) {
    sysvarset(ctx, t.sysrow, v);
  } else if (t.pos > 0) {
    if (eventlocal(ctx, m, t.pos)) {
      TV_CALL(ctx, hostsetevent)(ctx, t.pos - m->varmark - 2, v, vt);
    } else {
      memvarset(ctx, t.pos, nullptr, v, vt);
    }
  } else if (isobjpos(t.pos)) {
    assignobject(ctx, t.pos, t.text, v, vt);
  } else {
    assignfield(ctx, big5upper(t.text), v, vt);
  }
}

// A call by the name after the first cell's dot, its n arguments fetched from base: 1 when no
// row answers to the name.
static int callbyname(THREADCTX* ctx, Memvar* m, const char* c0, int n, uint16_t base, int slot,
                      int remembered) {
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

// An assignment to any target (k 3) or a call by a name the arguments are fetched for first
// (k 10).
static int assignorcall(THREADCTX* ctx, Memvar* m, const Decoded& d, int k, int n, int start,
                        int slot) {
  void** vals = static_cast<void**>(ctx->argbuf);
  char* types = static_cast<char*>(ctx->argtypebuf);
  uint16_t base = ctx->stackdepth;
  for (int j = 0; k == 3 && j < n; j++) {   // elsewhere every entry is written before it is read
    types[base + j] = 'U';
    vals[base + j] = nullptr;
  }
  int remembered = m->slots.next;
  Target t;
  if (!generalargs(ctx, m, d, k, n, start, t) || ctx->stmtindex >= ABORT) {
    ctx->stackdepth = base;
    m->slots.next = remembered;
    return 1;
  }
  if (k == 10) return callbyname(ctx, m, d.cells[size_t(start)].text, n, base, slot, remembered);
  assignstore(ctx, m, n, base, t);
  ctx->stackdepth = base;
  m->slots.next = remembered;
  return 0;
}

// A statement or call step of any kind.
[[gnu::noinline]] static int execgeneral(THREADCTX* ctx, const Decoded& d, int start, int last, int slot) {
  Memvar* m = memvarof(ctx);
  long cells = d.ncells;
  if (last == 0) last = int(cells) - 1;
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
  return assignorcall(ctx, m, d, k, n, start, slot);
}

// A statement line of a module run (a line without a list does nothing).
[[gnu::noinline]] static void runline(THREADCTX* ctx, const DCell& line) {
  if (!line.list) return;
  const Decoded& d = line.dec ? *line.dec : decoded(line.list);
  if (execform<false>(ctx, d, 0) < 0) execgeneral(ctx, d, 0, 0, 0);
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

}  // namespace tv
