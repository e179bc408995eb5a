// The expression compiler: operator words, and the engine's side of the shared reducer
// (temporaries \A to \Z): operand tokens with [DEFINE] substitution, and the binding of call
// names and object references through the host.
#include <cstdio>
#include <cstring>

#include "engine/tvint.h"
#include "langcore/exprreduce.h"
#include "langcore/opwords.h"

namespace tv {

void compilelogic(std::string& t) {
  opwords(t.data());   // never longer than the text
  t.resize(std::strlen(t.c_str()));
}

namespace {

// What the reducer's callbacks reach: the context and the name lists of the program part.
struct Binding {
  THREADCTX* ctx;
  Names* names;
};

void reduceerror(void* b, int num, const char* text) {
  compileerror(static_cast<Binding*>(b)->ctx, num, text);
}

// The value of a [DEFINE] name (its first 12 characters), without a leading ":".
bool definevalue(const std::string& op, std::string& value) {
  const Defs& d = defs();
  if (d.definenames.empty()) return false;
  std::string probe = op.substr(0, 12);
  probe.resize(12, ' ');
  probe += ",";
  size_t at = d.definenames.find(probe);
  while (at != std::string::npos && at % 13) at = d.definenames.find(probe, at + 1);
  if (at == std::string::npos) return false;
  value = arraytext(arraynest(d.define, long(at / 13) + 1), 1);
  if (!value.empty() && value[0] == ':') value.erase(0, 1);
  return true;
}

// An operand's token: signs folded, [DEFINE] names replaced; a number (the shared literal
// rule) or a negated name ("|-abc", as written); else upper case, an object reference bound.
bool reduceoperand(void* b, std::string_view text, std::string& out) {
  Binding& bd = *static_cast<Binding*>(b);
  std::string op = exprsigns(text);
  std::string value;
  if (definevalue(op, value)) op = value;
  out.clear();
  if (op.empty()) return true;
  char c = op[0];
  if (c == '\'' || c == '"') {
    if (op.size() < 2 || op.back() != c) {
      compileerror(bd.ctx, TVM_UNBALANCED, std::string(1, c));
      return false;
    }
    out = op;
    return true;
  }
  switch (exprnumber(op, out)) {
    case EXPRNUM_TOKEN: return true;
    case EXPRNUM_BAD: compileerror(bd.ctx, TVM_BADLINE, op); return false;
    case EXPRNUM_NONE: break;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    char second = op.size() > 1 ? op[1] : 0;
    bool real = !exprnegname(second) && (op.find('.') != std::string::npos || op.size() > 4);
    out = (real ? "#" : "|") + op;
    return true;
  }
  if (c == '(') {
    compileerror(bd.ctx, TVM_UNBALANCED, "()");
    return false;
  }
  out = big5upper(op);
  if (out.find('.') != std::string::npos && out[0] != '.' && out[0] != '\\')
    compileobjref(bd.ctx, out, bd.names, 1);
  return true;
}

// A call's keyword row, else its procedure, library function or object method; an array's
// object reference.
int reducebind(void* b, std::string& name, char bracket) {
  Binding& bd = *static_cast<Binding*>(b);
  if (bracket == '[') {
    if (name.find('.') != std::string::npos) compileobjref(bd.ctx, name, bd.names, 1);
    return 0;
  }
  int row = keywordfind(name.c_str());
  if (row) return row;
  if (name.find('.') == std::string::npos) return compilename(bd.ctx, name);
  return compileobjref(bd.ctx, name, bd.names, 2);
}

// The fields of a step, at commas outside quotes.
std::vector<std::string> stepfields(const std::string& s) {
  std::vector<std::string> r;
  std::string cur;
  char q = 0;
  for (char c : s) {
    if (q) {
      if (c == q) q = 0;
    } else if (c == '\'' || c == '"') {
      q = c;
    } else if (c == ',') {
      r.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  r.push_back(cur);
  return r;
}

}  // namespace

void exprsplit(THREADCTX* ctx, const std::string& text, std::string& out, Names* names) {
  std::string w = trim(text);
  if (w.empty()) return;
  Binding b{ctx, names};
  EXPRHOST host{&b, reduceerror, nullptr, true, ctx->errreport != 0, reduceoperand, reducebind};
  exprreduce(w, synengine, host, out);
}

bool exprcompile(THREADCTX* ctx, const std::string& text, Array* steps) {
  arrayclear(steps);
  if (text.empty()) return false;
  std::string t = text;
  compilelogic(t);
  std::string out;
  exprsplit(ctx, t, out, nullptr);
  if (ctx->stmtindex >= ABORT) return false;
  if (out.find('\a') == std::string::npos) {
    arraysetstr(ctx, steps, 0, out.c_str());
    return true;
  }
  long k = 0;
  size_t p = 0;
  while (p < out.size()) {
    size_t e = out.find('\a', p);
    if (e == std::string::npos) e = out.size();
    std::string step = out.substr(p, e - p);
    std::vector<std::string> fields = stepfields(step);
    if (fields.size() == 1) {
      arraysetstr(ctx, steps, k, step.c_str());
    } else {
      Array* f = arraynew();
      for (size_t j = 0; j < fields.size(); j++) arraysetstr(ctx, f, long(j), fields[j].c_str());
      arrayadopt(ctx, steps, k, f);
    }
    k++;
    p = e + 1;
  }
  return true;
}

static bool hascallproc(THREADCTX* ctx) { return ctx->entry[TV_hostcallproc] != nullptr; }
static int proc(THREADCTX* ctx, const std::string& scope, const std::string& name) {
  const char* r = TV_CALL(ctx, hostcallproc)(ctx, scope.c_str(), name.c_str(), 0);
  return r != nullptr;
}

int compilename(THREADCTX* ctx, std::string& name) {
  std::string m = ctx->curalias ? ctx->curalias : "";
  if (m.empty()) return 5;
  if (!hascallproc(ctx)) return 0;
  if (proc(ctx, m, name)) {
    name = m + "." + name;
    return 5;
  }
  if (!ctx->latebind && proc(ctx, "MAIN", name)) {
    name = "MAIN." + name;
    return 5;
  }
  if (ctx->compilemode == 2) return 10;
  Array* dll = defs().dll;
  for (long r = 0; r < arraycount(dll); r++) {
    std::string w = arraytext(arraynest(dll, r), 0);
    if (!name.empty() && w.compare(0, name.size(), name) == 0) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "%3ld", r);
      name += std::string(":") + buf;
      return 14;
    }
  }
  if (ctx->errreport) {
    compileerror(ctx, TVM_UNKNOWNCALL, name);
    return 0;
  }
  if (!ctx->valueonly) {
    name = m + "." + name;
    return 5;
  }
  return 0;
}

uint8_t objpathcall(THREADCTX* ctx, TVHANDLE obj, const std::string& path) {
  TVHANDLE saved = ctx->curobject;
  ctx->curobject = obj;
  std::string rest = path;
  uint8_t r = 0;
  while (true) {
    size_t dot = rest.find('.');
    if (dot == std::string::npos) {
      r = TV_CALL(ctx, hostobjcall)(ctx, obj, rest.c_str());
      break;
    }
    const char* rec = TV_CALL(ctx, hostmember)(ctx, obj, rest.substr(0, dot).c_str());
    if (!rec || rec[0] != 'p') break;
    std::memcpy(&obj, rec + 1, sizeof obj);
    ctx->curobject = obj;
    rest = rest.substr(dot + 1);
  }
  ctx->curobject = saved;
  return r;
}

namespace {

// An object reference "a.b" or "a.b.c" being resolved, and what became of it.
struct ObjRef {
  THREADCTX* ctx;
  std::string a, b, c;
  bool hasc;
  bool failed = false, rewritten = false;

  TVHANDLE find(const std::string& x, const std::string& y) const {
    return TV_CALL(ctx, hostfind)(ctx, x.c_str(), y.c_str());
  }
  bool knows(TVHANDLE h, const std::string& y) const {
    return TV_CALL(ctx, hostknowsmember)(ctx, h, y.c_str());
  }
  void fail(int msg, const std::string& what) {
    compileerror(ctx, msg, what);
    failed = true;
  }
  void rewrite(std::string& name, const std::string& text) {
    name = text;
    rewritten = true;
  }
};

constexpr int GOON = -1;   // resolved (or failed) without an answer of its own

// a names an object h of the current form m: its member b (and c), or a member of the form a.b.
int formmember(ObjRef& o, TVHANDLE h, const std::string& m, std::string& name, int mode, int& idx) {
  const std::string cpart = o.hasc ? "." + o.c : "";
  if (mode == 2 && !o.knows(h, o.b)) {
    o.fail(TVM_NOMETHOD, o.b);
    idx = 0;
  } else if (mode == 1 && o.b.find("->") != std::string::npos) {
    return 0;
  } else if (mode == 1 && !objpathcall(o.ctx, h, o.b)) {
    TVHANDLE h2 = o.hasc ? o.find(o.a, o.b) : 0;
    if (h2 && objpathcall(o.ctx, h2, o.c)) o.rewrite(name, o.a + "." + o.b + "." + o.c);
    else o.fail(TVM_NOPROPERTY, o.b);
  }
  if (!o.failed && !o.rewritten) o.rewrite(name, m + "." + o.a + "." + o.b + cpart);
  return GOON;
}

// a.b as a method (mode 2) of form a that has no object b: a procedure of a (5), the form's own
// method, or late bound.
int formmethod(ObjRef& o, TVHANDLE h, std::string& name) {
  if (o.hasc) {
    o.fail(TVM_NOMEMBEROBJ, o.b);
  } else if (!o.knows(h, o.b)) {
    if (proc(o.ctx, o.a, o.b)) return 5;
    if (!o.ctx->latebind) o.fail(TVM_NOMETHOD, o.b);
    else return 5;
  } else {
    o.rewrite(name, o.a + ".NONE." + o.b);
  }
  return GOON;
}

// a names a form of its own: its object b (and that one's member c), or its own member b.
int ownform(ObjRef& o, TVHANDLE h, std::string& name, int mode) {
  const std::string cpart = o.hasc ? "." + o.c : "";
  TVHANDLE h2 = o.find(o.a, o.b);
  if (mode == 2 && h2 && proc(o.ctx, o.a, o.b)) h2 = 0;
  if (!h2 && mode == 2) return formmethod(o, h, name);
  if (!h2) {
    if (objpathcall(o.ctx, h, o.b)) o.rewrite(name, o.a + ".NONE." + o.b + cpart);
    else if (o.b.find("->") == std::string::npos) o.fail(TVM_NOPROPERTY, o.b);
    else o.failed = true;
  } else if (o.hasc && mode == 2 && !o.knows(h2, o.c)) {
    o.fail(TVM_NOMETHOD, o.c);
  } else if (o.hasc && mode == 1 && !objpathcall(o.ctx, h2, o.c)) {
    o.fail(TVM_NOPROPERTY, o.c);
  } else {
    o.rewrite(name, o.a + "." + o.b + cpart);
  }
  return GOON;
}

// A name that is no form: 10 for a call left to run time, else reported unless a known variable.
int noform(THREADCTX* ctx, const std::string& a, Names* names, int mode) {
  if (ctx->compilemode == 2 && mode == 2) return 10;
  bool known = a[0] == '_' || !names ||
               names->externals.find("," + a + ",") != std::string::npos ||
               names->locals.find("," + a + ",") != std::string::npos;
  if (ctx->compilemode == 0 && !known) compileerror(ctx, TVM_NOTFOUND, a);
  return mode == 2 ? 15 : 0;
}

}  // namespace

int compileobjref(THREADCTX* ctx, std::string& name, Names* names, int mode) {
  if (!name.empty() && name[0] == '&') return mode == 2 ? 15 : 0;
  std::string orig = name;
  size_t d1 = name.find('.');
  if (d1 == std::string::npos) return 0;
  std::string rest = name.substr(d1 + 1);
  size_t d2 = rest.find('.');
  ObjRef o{ctx, name.substr(0, d1), rest.substr(0, d2), d2 != std::string::npos ? rest.substr(d2 + 1) : "",
           d2 != std::string::npos};
  std::string m = ctx->curalias ? ctx->curalias : "";
  int idx = mode == 2 ? 15 : 0;
  TVHANDLE h = m.empty() ? 0 : o.find(m, o.a);
  if (h && m == o.a && o.find(o.a, o.b)) h = 0;
  int r;
  if (h) {
    r = formmember(o, h, m, name, mode, idx);
  } else {
    h = o.find(o.a, "NONE");
    r = h ? ownform(o, h, name, mode) : noform(ctx, o.a, names, mode);
  }
  if (r != GOON) return r;
  if (o.failed) {
    name = orig;
    return idx;
  }
  if (o.rewritten && names) {
    size_t p1 = name.find('.');
    size_t p2 = name.find('.', p1 + 1);
    std::string key = name.substr(0, p2) + ",";
    if (names->objects.find("," + key) == std::string::npos) names->objects += key;
  }
  return mode == 2 ? 15 : 0;
}

}  // namespace tv
