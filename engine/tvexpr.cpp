// The expression compiler: operator words, the reduction of an expression into steps (operator,
// call and array-read steps with temporaries \A to \Z), operand normalising with [DEFINE]
// substitution, binding of call names and object references through the host.
#include <cstdio>
#include <cstring>

#include "engine/tvint.h"
#include "langcore/opwords.h"

namespace tv {

static int oplevel(int code) {
  if (code <= 2) return 0;
  if (code == 3) return 1;
  if (code <= 11) return 2;
  if (code <= 13) return 3;
  return 4;
}
static bool islead(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// The first c at or after from outside quotes and two-byte characters, npos for none.
static size_t findplain(const std::string& s, char c, size_t from) {
  char q = 0;
  for (size_t i = from; i < s.size(); i++) {
    if (q) {
      if (s[i] == q) q = 0;
    } else if (s[i] == '\'' || s[i] == '"') {
      q = s[i];
    } else if (islead(s[i])) {
      i++;
    } else if (s[i] == c) {
      return i;
    }
  }
  return std::string::npos;
}
static bool isalnum_(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

void compilelogic(std::string& t) {
  opwords(t.data());   // never longer than the text
  t.resize(std::strlen(t.c_str()));
}

namespace {

struct Reducer {
  THREADCTX* ctx;
  Names* names;
  std::string w;        // working text
  std::string& out;
  int tempcount = -1;
  long consumed = 0;
  bool stopped = false;

  Reducer(THREADCTX* c, Names* n, std::string& o) : ctx(c), names(n), out(o) {}

  // Next operator between a and b outside quotes; leading signs of an operand are skipped.
  long scanop(long a, long b) {
    char q = 0;
    bool seen = false;
    for (long i = a; i < b; i++) {
      char c = w[size_t(i)];
      if (q) {
        if (c == q) q = 0;
        continue;
      }
      if (c == ' ') continue;
      if (c == '\'' || c == '"') {
        q = c;
        seen = true;
        continue;
      }
      if (islead(c)) {   // a two-byte character: its second byte is no operator
        i++;
        seen = true;
        continue;
      }
      if (c == '-' && i + 1 < b && w[size_t(i) + 1] == '>') {
        i++;
        seen = true;
        continue;
      }
      if (opcharcode(c)) {
        if (!seen && c != '!') continue;
        return i;
      }
      seen = true;
    }
    return -1;
  }

  char temp(long a, long b) {
    size_t bs = findplain(w, '\\', size_t(a));
    if (bs != std::string::npos && long(bs) < b && bs + 1 < w.size() && w[bs + 1] >= 'A' &&
        w[bs + 1] <= 'Z')
      return w[bs + 1];
    if (++tempcount > 25) {
      compileerror(ctx, 80, "EXP");
      tempcount = 0;
    }
    return char('A' + tempcount);
  }

  void replace(long a, long b, char t) {
    w.replace(size_t(a), size_t(b - a), std::string("\\") + t);
    consumed = (b - a) - 2;
  }

  void writeop(long op, long a, long b) {
    int code = opcharcode(w[size_t(op)]);
    std::string left = trim(w.substr(size_t(a), size_t(op - a)));
    std::string right = trim(w.substr(size_t(op) + 1, size_t(b - op - 1)));
    if (right.empty() || (code != 3 && left.empty())) {
      compileerror(ctx, 104, "");
      stopped = true;
      return;
    }
    char t = temp(a, b);
    std::string step = std::string("\\") + t + ",1," + std::to_string(code) + ",";
    if (code != 3) step += operand(left) + ",";
    if (right == "'" || right == "\"") compileerror(ctx, 101, right);
    step += operand(right);
    out += step + '\a';
    replace(a, b, t);
  }

  std::string operand(std::string op) { return compileoperand(op); }

  std::string compileoperand(std::string op) {
    op = trim(op);
    if (op.empty()) return op;
    const Defs& d = defs();
    if (!d.definenames.empty()) {
      std::string probe = op.substr(0, 12);
      probe.resize(12, ' ');
      probe += ",";
      size_t at = d.definenames.find(probe);
      while (at != std::string::npos && at % 13) at = d.definenames.find(probe, at + 1);
      if (at != std::string::npos) {
        Array* row = arraynest(d.define, long(at / 13) + 1);
        std::string v = arraytext(row, 1);
        if (!v.empty() && v[0] == ':') v.erase(0, 1);
        op = v;
        if (op.empty()) return op;
      }
    }
    char c = op[0];
    if (c == '\'' || c == '"') {
      if (op.size() < 2 || op.back() != c) compileerror(ctx, 101, std::string(1, c));
      return op;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      char second = op.size() > 1 ? op[1] : 0;
      bool real = second < 'A' && (op.find('.') != std::string::npos || op.size() > 4);
      return (real ? "#" : "|") + op;
    }
    if (c == '(') {
      compileerror(ctx, 101, "()");
      return op;
    }
    op = upper(op);
    if (op.find('.') != std::string::npos && op[0] != '.' && op[0] != '\\')
      compileobjref(ctx, op, names, 1);
    return op;
  }

  void writecall(long ns, long open, long close) {
    std::string name = upper(trim(w.substr(size_t(ns), size_t(open - ns))));
    if (name.empty()) {
      compileerror(ctx, 104, "");
      stopped = true;
      return;
    }
    char br = w[size_t(open)];
    std::string inside = w.substr(size_t(open) + 1, size_t(close - open - 1));
    char t = temp(ns, close + 1);
    std::string step = std::string("\\") + t + ",";
    if (br == '(') {
      int idx = keywordfind(name.c_str());
      if (!idx) {
        if (name.find('.') == std::string::npos) idx = compilename(ctx, name);
        else idx = compileobjref(ctx, name, names, 2);
      }
      step += std::to_string(idx) + "." + name;
      std::vector<std::string> pieces = splitpieces(inside);
      int empties = 0;
      bool gap = false;
      for (std::string& p : pieces) {
        std::string tp = trim(p);
        if (tp.empty()) {
          gap = true;
          if (++empties >= 3) break;
          continue;
        }
        if (gap) {
          compileerror(ctx, 104, "");
          break;
        }
        step += "," + operand(tp);
      }
    } else if (br == '[') {
      if (name.find('.') != std::string::npos) compileobjref(ctx, name, names, 1);
      step += "17.AREAD," + name;
      std::vector<std::string> pieces = splitpieces(inside);
      for (size_t k = 0; k < pieces.size() && k < 2; k++) step += "," + operand(trim(pieces[k]));
    } else {
      compileerror(ctx, 104, inside);
      stopped = true;
      return;
    }
    out += step + '\a';
    replace(ns, close + 1, t);
  }

  static std::vector<std::string> splitpieces(const std::string& s) {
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

  long findbracket(long from, bool closing, bool backward, long limit) {
    char q = 0;
    if (!backward) {
      for (long i = from; i < long(w.size()); i++) {
        char c = w[size_t(i)];
        if (q) {
          if (c == q) q = 0;
          continue;
        }
        if (c == '\'' || c == '"') q = c;
        else if (islead(c)) i++;
        else if (closing ? (c == ')' || c == ']') : (c == '(' || c == '[')) return i;
      }
      return -1;
    }
    long found = -1;
    for (long i = 0; i < limit; i++) {   // last opening bracket before limit, outside quotes
      char c = w[size_t(i)];
      if (q) {
        if (c == q) q = 0;
        continue;
      }
      if (c == '\'' || c == '"') q = c;
      else if (islead(c)) i++;
      else if (c == '(' || c == '[') found = i;
    }
    return found;
  }

  void reducepiece(long ps, long& pe) {
    long cur = scanop(ps, pe);
    if (cur < 0) return;
    long left = ps;
    while (cur >= 0 && !stopped) {
      long nxt = scanop(cur + 1, pe);
      if (nxt < 0) {
        writeop(cur, left, pe);
        pe -= consumed;
        if (left == ps) return;
        left = ps;
        cur = scanop(ps, pe);
      } else if (oplevel(opcharcode(w[size_t(nxt)])) > oplevel(opcharcode(w[size_t(cur)]))) {
        left = cur + 1;
        cur = nxt;
      } else {
        writeop(cur, left, nxt);
        pe -= consumed;
        left = ps;
        cur = scanop(ps, pe);
      }
    }
  }

  void run(const std::string& text) {
    w = trim(text);
    if (w.empty()) return;
    size_t outstart = out.size();
    for (int guard = 0; guard < 100000 && !stopped; guard++) {
      long close = findbracket(0, true, false, 0);
      long open = close >= 0 ? findbracket(0, false, true, close) : -1;
      if (close >= 0 && open < 0) {
        if (ctx->errreport) compileerror(ctx, 101, "()");
        break;
      }
      if (close < 0 && findbracket(0, false, false, 0) >= 0) {
        if (ctx->errreport) compileerror(ctx, 101, "()");
        break;
      }
      long ss = open >= 0 ? open + 1 : 0;
      long se = open >= 0 ? close : long(w.size());
      if (open >= 1 && w[size_t(open) - 1] == '&' && size_t(close) + 1 < w.size() &&
          w[size_t(close) + 1] == '.') {
        w.replace(size_t(close), 2, ",\"");
        size_t nb = w.find_first_of("()", size_t(close) + 2);
        if (nb == std::string::npos) nb = w.size();
        w.insert(nb, "\")");
        se = long(nb) + 1;
      }
      // the pieces of the span, at commas outside quotes
      long ps = ss;
      while (ps <= se && !stopped) {
        long pe = ps;
        char q = 0;
        while (pe < se) {
          char c = w[size_t(pe)];
          if (q) {
            if (c == q) q = 0;
          } else if (c == '\'' || c == '"') {
            q = c;
          } else if (c == ',') {
            break;
          }
          pe++;
        }
        long before = pe;
        reducepiece(ps, pe);
        se -= before - pe;
        ps = pe + 1;
      }
      if (stopped) break;
      if (open < 0) break;
      long cl = findbracket(open, true, false, 0);
      if (cl < 0) break;
      char prev = open ? w[size_t(open) - 1] : 0;
      if (open > 0 && (prev == '&' || isalnum_(prev) || prev == '_')) {
        long ns = open;
        if (prev == '&') {
          ns = open - 1;
        } else {
          while (ns > 0) {
            char c = w[size_t(ns) - 1];
            if (isalnum_(c) || c == '_' || c == '.') ns--;
            else if (c >= 0x40 && ns > 1 && islead(w[size_t(ns) - 2])) ns -= 2;   // a second byte
            else break;
          }
          if (ns > 0 && w[size_t(ns) - 1] == '&') ns--;
        }
        writecall(ns, open, cl);
      } else {
        w.erase(size_t(cl), 1);
        w.erase(size_t(open), 1);
      }
    }
    if (out.size() == outstart && !stopped) {
      if (text.find_first_of("'\"") != std::string::npos) {
        int s = 0, d = 0;
        char q = 0;
        for (char c : text) {
          if (q) {
            if (c == q) q = 0, (c == '\'' ? s : d)++;
          } else if (c == '\'' || c == '"') {
            q = c;
            (c == '\'' ? s : d)++;
          }
        }
        if (s % 2 || d % 2) {
          if (ctx->errreport) compileerror(ctx, 101, "'\"");
          return;
        }
      }
      out += compileoperand(w);
    }
  }
};

}  // namespace

void exprsplit(THREADCTX* ctx, const std::string& text, std::string& out, Names* names) {
  Reducer r(ctx, names, out);
  r.run(text);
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
    std::vector<std::string> fields = Reducer::splitpieces(step);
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
    compileerror(ctx, 79, name);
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

int compileobjref(THREADCTX* ctx, std::string& name, Names* names, int mode) {
  if (!name.empty() && name[0] == '&') return mode == 2 ? 15 : 0;
  std::string orig = name;
  size_t d1 = name.find('.');
  if (d1 == std::string::npos) return 0;
  std::string a = name.substr(0, d1), rest = name.substr(d1 + 1);
  size_t d2 = rest.find('.');
  std::string b = rest.substr(0, d2);
  bool hasc = d2 != std::string::npos;
  std::string c = hasc ? rest.substr(d2 + 1) : "";
  std::string m = ctx->curalias ? ctx->curalias : "";
  auto find = [&](const std::string& x, const std::string& y) {
    return TV_CALL(ctx, hostfind)(ctx, x.c_str(), y.c_str());
  };
  auto knows = [&](TVHANDLE h, const std::string& y) {
    return TV_CALL(ctx, hostknowsmember)(ctx, h, y.c_str());
  };
  int idx = mode == 2 ? 15 : 0;
  bool failed = false, rewritten = false;
  TVHANDLE h = m.empty() ? 0 : find(m, a);
  if (h && m == a && find(a, b)) h = 0;
  if (h) {
    if (mode == 2 && !knows(h, b)) {
      compileerror(ctx, 119, b);
      failed = true;
      idx = 0;
    } else if (mode == 1 && b.find("->") != std::string::npos) {
      return 0;
    } else if (mode == 1 && !objpathcall(ctx, h, b)) {
      TVHANDLE h2 = hasc ? find(a, b) : 0;
      if (h2 && objpathcall(ctx, h2, c)) {
        name = a + "." + b + "." + c;
        rewritten = true;
      } else {
        compileerror(ctx, 120, b);
        failed = true;
      }
    }
    if (!failed && !rewritten) {
      name = m + "." + a + "." + b + (hasc ? "." + c : "");
      rewritten = true;
    }
  } else {
    h = find(a, "NONE");
    if (!h) {
      if (ctx->compilemode == 2 && mode == 2) return 10;
      bool known = a[0] == '_' || !names ||
                   names->externals.find("," + a + ",") != std::string::npos ||
                   names->locals.find("," + a + ",") != std::string::npos;
      if (ctx->compilemode == 0 && !known) compileerror(ctx, 117, a);
      return mode == 2 ? 15 : 0;
    }
    TVHANDLE h2 = find(a, b);
    if (mode == 2 && h2 && proc(ctx, a, b)) h2 = 0;
    if (!h2 && mode == 2) {
      if (hasc) {
        compileerror(ctx, 118, b);
        failed = true;
      } else if (!knows(h, b)) {
        if (proc(ctx, a, b)) return 5;
        if (!ctx->latebind) {
          compileerror(ctx, 119, b);
          failed = true;
        } else {
          return 5;
        }
      } else {
        name = a + ".NONE." + b;
        rewritten = true;
      }
    } else if (!h2) {
      if (!objpathcall(ctx, h, b)) {
        if (b.find("->") == std::string::npos) compileerror(ctx, 120, b);
        failed = true;
      } else {
        name = a + ".NONE." + b + (hasc ? "." + c : "");
        rewritten = true;
      }
    } else {
      if (hasc && mode == 2 && !knows(h2, c)) {
        compileerror(ctx, 119, c);
        failed = true;
      } else if (hasc && mode == 1 && !objpathcall(ctx, h2, c)) {
        compileerror(ctx, 120, c);
        failed = true;
      } else {
        name = a + "." + b + (hasc ? "." + c : "");
        rewritten = true;
      }
    }
  }
  if (failed) {
    name = orig;
    return idx;
  }
  if (rewritten && names) {
    size_t p1 = name.find('.');
    size_t p2 = name.find('.', p1 + 1);
    std::string key = name.substr(0, p2) + ",";
    if (names->objects.find("," + key) == std::string::npos) names->objects += key;
  }
  return mode == 2 ? 15 : 0;
}

}  // namespace tv
