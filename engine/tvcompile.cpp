// The program compiler: source lines to object text. Declarations and continuation lines, the
// command syntax rows of the definition file, control structures with jump targets written as
// 0-based source line indexes, assignments, output lines, call statements and the closing block
// ("2.NONE" with the locals, "2.OBJ" with the object references) of every program part.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <string_view>
#include <unordered_map>

#include "engine/tvint.h"
#include "langcore/stmtfill.h"
#include "langcore/synmatch.h"

namespace tv {

void compileerror(THREADCTX* ctx, int number, const std::string& text) {
  memvarof(ctx)->compilefaults++;
  if (ctx->compileline >= 0 && ctx->compilemode == 0) {
    TV_CALL(ctx, hostcompileerr)(ctx, number, ctx->compileline, text.c_str());
  } else if (ctx->compilemode == 1) {
    TV_CALL(ctx, hostmessage)(ctx, number, text.c_str(), 0, -1, -1);
    ctx->stmtindex = ABORT;
    ctx->abortstate = ABORT;
  } else if (ctx->compilemode == 0 && ctx->errreport) {
    TV_CALL(ctx, hostmessage)(ctx, number, text.c_str(), 0, -1, -1);
  }
}

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}
bool begins(const std::string& w, const char* p) { return lower(w).rfind(p, 0) == 0; }
std::string width4(long n) {
  char b[24];
  std::snprintf(b, sizeof b, "%4ld", n);
  return b;
}

struct Program {
  THREADCTX* ctx;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> words;
  std::vector<bool> scanned;
  Names nm;
  Array* rows;

  std::vector<std::string>& wordsof(size_t l) {
    if (!scanned[l]) {
      stmtsplit(ctx, lines[l], words[l]);
      scanned[l] = true;
    }
    return words[l];
  }

  void headerscan(size_t from) {
    bool prevproc = false;
    size_t l = from;
    for (; l < lines.size() && !prevproc; l++) {
      ctx->compileline = int16_t(l);
      std::string t = lines[l];
      bool proc = !t.empty() && trim(t)[0] == ':';
      long amp = findoutside(t, "&&");
      if (amp >= 0) t.resize(size_t(amp));
      std::string tt = trim(t);
      if (!tt.empty() && tt[0] == '*') tt.clear();
      if (!tt.empty() && tt.find('=') == std::string::npos &&
          (begins(tt, "exte") || begins(tt, "para") || begins(tt, "publ") || begins(tt, "event"))) {
        size_t blank = tt.find(' ');
        std::string n = blank == std::string::npos ? "" : big5upper(tt.substr(blank + 1));
        std::string nb;
        for (char c : n)
          if (c != ' ') nb += c;
        if (begins(tt, "exte") || begins(tt, "publ")) {
          nm.externals += nb + ",";
        } else if (begins(tt, "para")) {
          nm.locals += nb + ",";
        } else {
          if (nm.locals != ",") {
            compileerror(ctx, TVM_BADARG, "EVENT");
            nm.locals += nb + ",";
          } else {
            long count = 1;
            for (char c : nb)
              if (c == ',') count++;
            char b[8];
            std::snprintf(b, sizeof b, "%2ld", count);
            nm.locals += std::string("THIS,") + b + "," + nb + ",";
          }
        }
        if (begins(tt, "publ")) tt = tt.substr(0, blank) + " " + nb;
        else tt.clear();
      }
      while (!tt.empty() && tt.back() == ';' && l + 1 < lines.size()) {
        tt.pop_back();
        tt += " " + trim(lines[l + 1]);
        lines[l + 1].clear();
        scanned[l + 1] = false;
      }
      lines[l] = tt;
      if (stmtsplit(ctx, tt, words[l])) compileerror(ctx, TVM_UNBALANCED, "'\"");
      scanned[l] = true;
      prevproc = proc;
    }
    if (nm.locals.find(",THIS,") == std::string::npos) nm.locals += "THIS,";
    ctx->compileline = int16_t(l);
  }

  Array* row(long r) { return arraynest(rows, r); }

  long syntaxmatch(const std::vector<std::string>& ws) {
    if (!rows) return 0;
    return long(synmatch(SYNLIST{&ws, uint32_t(ws.size()), wordat},
                         SYNROWS{rows, uint32_t(arraycount(rows)), syntaxrow}, synengine));
  }
  static const char* wordat(const void* p, uint32_t i) {
    return (*static_cast<const std::vector<std::string>*>(p))[i].c_str();
  }
  static const char* rowat(const void* p, uint32_t i) { return arraytext(static_cast<const Array*>(p), long(i)); }
  static bool syntaxrow(const void* p, uint32_t r, SYNLIST& words) {
    const Array* row = arraynest(static_cast<const Array*>(p), long(r));
    if (!row) return false;
    words = SYNLIST{row, uint32_t(arraycount(row)), rowat};
    return true;
  }

  // The target text of a statement line: the matched row r's ":" cell, or the line's first word
  // (r 0); false (reported) when the row has none.
  bool stmttarget(long r, const std::vector<std::string>& ws, std::string& target) {
    Array* rw = r ? row(r) : nullptr;
    if (!rw) {
      target = ws.empty() ? "" : ws[0];
      return true;
    }
    for (long k = 0; k < arraycount(rw); k++) {
      std::string x = arraytext(rw, k);
      if (!x.empty() && x[0] == ':') {
        target = x.substr(1);
        return true;
      }
    }
    compileerror(ctx, TVM_BADTARGET, width4(r + 1));
    return false;
  }

  // The "(" that opens the target's arguments (past a leading "&(...)"); npos when none.
  static size_t argopen(const std::string& target) {
    if (target.rfind("&(", 0) != 0) return target.find('(');
    int depth = 0;
    for (size_t i = 1; i < target.size(); i++) {
      if (target[i] == '(') depth++;
      else if (target[i] == ')' && --depth == 0) return target.find('(', i);
    }
    return std::string::npos;
  }

  static const char* linehead(void* p, uint32_t line, uint32_t k) {
    std::vector<std::string>& ws = static_cast<Program*>(p)->wordsof(line);
    return k < ws.size() ? ws[k].c_str() : "";
  }
  struct FAULTSINK {
    THREADCTX* ctx;
    long r;
  };
  static void fillfault(void* sink, FILLFAULT f, const char* text) {
    const FAULTSINK& s = *static_cast<FAULTSINK*>(sink);
    if (f == FILLFAULT::UNBALANCED) compileerror(s.ctx, TVM_UNBALANCED, text);
    else if (f == FILLFAULT::NOREST) compileerror(s.ctx, TVM_BADTARGET, width4(s.r + 1));
    else compileerror(s.ctx, TVM_BADLINE, "");
  }

  // The matched row r's template filled for line l; false (reported) when it cannot be.
  bool fillrow(long r, size_t l, const std::vector<std::string>& ws, std::string& target) {
    Array* rw = row(r);
    FAULTSINK sink{ctx, r};
    FILLSOURCE src;
    if (rw) src.pattern = SYNLIST{rw, uint32_t(arraycount(rw)), rowat};
    src.words = SYNLIST{&ws, uint32_t(ws.size()), wordat};
    src.line = uint32_t(l);
    src.lines = uint32_t(lines.size());
    src.p = this;
    src.head = linehead;
    src.text = lines[l];
    src.sink = &sink;
    src.fault = fillfault;
    return stmtfill(target, src, synengine);
  }

  // Line l as the call its matched syntax row r (0: the line itself) gives, appended to out.
  void stmtcompile(long r, size_t l, std::string& out) {
    const std::vector<std::string>& ws = wordsof(l);
    std::string target;
    if (!stmttarget(r, ws, target)) return;
    if (target.find('(') == std::string::npos || target.empty() || target.back() != ')') {
      compileerror(ctx, TVM_BADLINE, "");
      return;
    }
    target.pop_back();
    size_t br = argopen(target);
    if (br == std::string::npos) {
      compileerror(ctx, TVM_BADLINE, "");
      return;
    }
    if (br + 1 == target.size()) target.resize(br);
    else target[br] = ',';
    if (r && !fillrow(r, l, ws, target)) return;
    std::vector<std::string> tw;
    stmtsplit(ctx, target, tw);
    std::string name = big5upper(tw.empty() ? "" : tw[0]);
    int idx = keywordfind(name.c_str());
    if (!idx) {
      if (name.find('.') == std::string::npos) idx = compilename(ctx, name);
      else idx = compileobjref(ctx, name, &nm, 2);
    }
    out += std::to_string(idx) + "." + name;
    for (size_t k = 1; k < tw.size() && !tw[k].empty(); k++) {
      out += '\t';
      exprsplit(ctx, tw[k], out, &nm);
    }
  }
};

bool delim(char c) { return c == '\n' || c == '\t' || c == '\a' || c == ','; }

// The names of a name list (",A,B,"), in order; empty pieces keep their place.
std::vector<std::string> names(const std::string& list) {
  std::vector<std::string> r;
  std::string cur;
  for (size_t i = 1; i < list.size(); i++) {
    if (list[i] == ',') {
      r.push_back(cur);
      cur.clear();
    } else {
      cur += list[i];
    }
  }
  return r;
}

// The part's text from start to end rewritten in one pass: every name of list that stands
// after a delimiter and before a delimiter (or a dot, when dotonly before a dot only) becomes
// mark(i) plus, when keep, the name (the first name of the list at a place wins). The text past
// end is read, never written.
template <class Mark>
void markpass(std::string& out, size_t start, size_t end, const std::vector<std::string>& list,
              bool dotonly, bool keep, Mark mark) {
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < list.size(); i++)
    if (!list[i].empty() && !trim(list[i]).empty()) index.emplace(list[i], i);
  if (index.empty() || end <= start + 1) return;
  std::string done;
  done.reserve(end - start + end / 8);
  size_t copied = start;
  for (size_t p = start + 1; p < end; p++) {
    if (!delim(out[p - 1])) continue;
    // the candidates end at each dot or delimiter up to the next delimiter
    size_t best = std::string::npos, bestlen = 0;
    for (size_t e = p + 1; e < out.size(); e++) {
      char c = out[e];
      if (c == '.' || (!dotonly && delim(c))) {
        auto it = index.find(std::string_view(out).substr(p, e - p));
        if (it != index.end() && it->second < best) {
          best = it->second;
          bestlen = e - p;
        }
      }
      if (delim(c)) break;
    }
    if (best == std::string::npos || p + bestlen > end) continue;
    done.append(out, copied, p - copied);
    done += mark(best);
    if (keep) done.append(out, p, bestlen);
    copied = p + bestlen;
    p = copied - 1;
  }
  if (copied == start) return;
  done.append(out, copied, end - copied);
  out.replace(start, end - start, done);
}

void procclose(Names& nm, std::string& out, size_t start) {
  // The part's text is marked in one pass each; the name lists after it the old way, name by
  // name, as a name given twice marks its earlier mention there.
  size_t body = out.size();   // the name lists start here
  out += "2.NONE";
  std::string block;
  if (nm.locals.size() > 1) {
    std::vector<std::string> list = names(nm.locals);
    size_t lists = out.size();
    markpass(out, start, body, list, false, true,
             [](size_t i) { return "@" + std::to_string(i) + "."; });
    body += out.size() - lists;
    for (size_t i = 0; i < list.size(); i++) {
      const std::string& n = list[i];
      if (n.empty() || trim(n).empty()) {
        if (!n.empty()) out += "\t" + n;
        continue;
      }
      std::string mark = "@" + std::to_string(i) + ".";
      size_t p = body;
      while ((p = out.find(n, p)) != std::string::npos) {
        size_t e = p + n.size();
        bool before = p > start ? delim(out[p - 1]) : false;
        bool after = e < out.size() && (delim(out[e]) || out[e] == '.');
        if (before && after) {
          out.insert(p, mark);
          p += mark.size() + n.size();
        } else {
          p++;
        }
      }
      out += "\t" + n;
    }
  }
  out += "\n2.OBJ";
  if (nm.objects.size() > 1) {
    std::vector<std::string> list = names(nm.objects);
    size_t lists = out.size();
    markpass(out, start, body, list, true, false,
             [](size_t i) { return "%" + std::to_string(i); });
    body += out.size() - lists;
    for (size_t i = 0; i < list.size(); i++) {
      const std::string& n = list[i];
      std::string rep = "%" + std::to_string(i);
      size_t p = body;
      while ((p = out.find(n, p)) != std::string::npos) {
        size_t e = p + n.size();
        bool before = p > start && delim(out[p - 1]);
        if (before && e < out.size() && out[e] == '.') {
          out.replace(p, n.size(), rep);
          p += rep.size();
        } else {
          p++;
        }
      }
      out += "\t" + n;
    }
  }
}

// The source's lines (tabs as eight blanks, each cut at 512 bytes) into the program's lines.
static void programlines(const char* source, Program& p) {
  std::string src = source ? source : "";
  std::string t;
  for (char c : src) {
    if (c == '\t') t += "        ";
    else t += c;
  }
  compilelogic(t);
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t e = t.find_first_of("\r\n", pos);
    std::string line = t.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    if (line.size() > 512) line.resize(512);
    p.lines.push_back(line);
    if (e == std::string::npos) break;
    pos = e + 1;
    if (t[e] == '\r' && pos < t.size() && t[pos] == '\n') pos++;
    if (pos >= t.size()) break;
  }
  p.words.resize(p.lines.size());
  p.scanned.assign(p.lines.size(), false);
}

// An assignment line "name = value" (eq the place of its "="), an array element's by ASET; a
// plain new name becomes a local.
static void assigncompile(THREADCTX* ctx, Program& p, const std::vector<std::string>& ws, long eq,
                          std::string& out) {
  const std::string& w0 = ws[0];
  std::string name = trim(w0.substr(0, size_t(eq)));
  if (name.find(';') != std::string::npos) {
    compileerror(ctx, TVM_BADLINE, "");
    return;
  }
  std::string value = w0.substr(size_t(eq) + 1);
  if (trim(value).empty()) value = ws.size() > 1 ? ws[1] : "";
  size_t bracket = name.find('[');
  if (bracket == std::string::npos) {
    name = big5upper(name);
    std::string target = name;
    if (target.find('.') != std::string::npos && target[0] != '&')
      compileobjref(ctx, target, &p.nm, 1);
    out += "3.ASSIGN\t" + target + "\t";
    exprsplit(ctx, value, out, &p.nm);
  } else {
    std::string arr = big5upper(trim(name.substr(0, bracket)));
    size_t close = name.find(']', bracket);
    std::string subs = name.substr(bracket + 1, close == std::string::npos ? std::string::npos : close - bracket - 1);
    if (arr.find('.') != std::string::npos) compileobjref(ctx, arr, &p.nm, 1);
    out += "11.ASET\t" + arr + "\t";
    long comma = findoutside(subs, ",");
    if (comma >= 0) {
      exprsplit(ctx, subs.substr(0, size_t(comma)), out, &p.nm);
      out += '\t';
      exprsplit(ctx, subs.substr(size_t(comma) + 1), out, &p.nm);
    } else {
      exprsplit(ctx, subs, out, &p.nm);
    }
    out += '\t';
    exprsplit(ctx, value, out, &p.nm);
  }
  out += '\n';
  if (bracket == std::string::npos && name[0] != '_' && name[0] != '&' &&
      name.find("->") == std::string::npos && name.find('.') == std::string::npos &&
      p.nm.externals.find("," + name + ",") == std::string::npos &&
      p.nm.locals.find("," + name + ",") == std::string::npos)
    p.nm.locals += name + ",";
}

// One line of the program compiled into out: a matched syntax row, a procedure's start, an
// assignment, a ? or ?? output, or a call.
static void linecompile(THREADCTX* ctx, Program& p, size_t l, std::string& out, std::string& saved,
                        bool& havesaved, size_t& partstart) {
  std::vector<std::string>& ws = p.wordsof(l);
  std::string w0 = ws.empty() ? "" : ws[0];
  if (w0.empty()) {
    out += "2\n";
    return;
  }
  if (long r = p.syntaxmatch(ws)) {
    p.stmtcompile(r, l, out);
    out += '\n';
    return;
  }
  if (w0[0] == ':') {
    if (!havesaved) {
      saved = "," + p.nm.locals;
      havesaved = true;
    }
    out += "9." + big5upper(trim(w0)) + ",";
    procclose(p.nm, out, partstart);
    out += '\n';
    p.nm.externals = saved;
    p.nm.locals = ",";
    partstart = out.size();
    p.headerscan(l + 1);
    ctx->compileline = int16_t(l);
    return;
  }
  long eq = findoutside(w0, "=");
  size_t paren = w0.find('(');
  if (eq >= 0 && (paren == std::string::npos || size_t(eq) < paren || w0[0] == '&')) {
    assigncompile(ctx, p, ws, eq, out);
    return;
  }
  if (w0[0] == '?') {
    bool two = w0.rfind("??", 0) == 0;
    out += two ? "4.INTSAY\t|0\t|0\t|1\t" : "4.INTSAY\t|0\t|1\t|0\t";
    exprsplit(ctx, w0.substr(two ? 2 : 1), out, &p.nm);
    out += '\n';
    return;
  }
  if (w0.find('(') != std::string::npos && w0.find(')') != std::string::npos) {
    p.stmtcompile(0, l, out);
    out += '\n';
    return;
  }
  compileerror(ctx, TVM_BADLINE, "");
}

}  // namespace

void progcompile(THREADCTX* ctx, const char* source, std::string& out) {
  Program p;
  p.ctx = ctx;
  programlines(source, p);
  p.rows = defs().syntax;
  uint8_t entrymode = ctx->compilemode;
  if (ctx->compilemode != 1 && ctx->compilemode != 2) ctx->compilemode = 0;
  p.headerscan(0);
  std::string saved;
  bool havesaved = false;
  size_t partstart = out.size();
  for (size_t l = 0; l < p.lines.size(); l++) {
    ctx->compileline = int16_t(l);
    linecompile(ctx, p, l, out, saved, havesaved, partstart);
  }
  if (p.lines.size() > 1 || entrymode == 0) procclose(p.nm, out, partstart);
  ctx->compileline = -1;
}

}  // namespace tv
