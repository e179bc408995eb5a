// The built-ins that ask about and choose the order of the current area, build index tags, set
// relations, load dictionary rules, and set or read the filter.
#include <cstring>
#include <string>

#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "lang/args.h"
#include "lang/bi/bi_move.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "table/tableerr.h"

namespace {

// Upper-cases text argument i in its own storage (a variable takes the new text too); a text
// the argument only borrows is left alone. Answers the upper-cased text.
std::string upperargument(uint32_t i, const char* s) {
  std::string u = big5upper(s);
  if (u == s) return u;
  if (argtype(i) == 'C') std::memcpy(const_cast<char*>(s), u.data(), u.size());
  if (int32_t pos = argvariable(i)) {
    void* v = nullptr;
    if (varvalue(pos, &v) == 'C') varset('C', u.c_str(), pos);
  }
  return u;
}

// Scope keys belong to one order: cleared before the order changes.
void scopeclear() {
  if (*curscopetop()) curscope("", "");
}

void busy(bool on) {
  if (movestate.mousecursor) movestate.mousecursor(on ? 1 : 0);
}

}  // namespace

void biindexkey() {
  int32_t n;
  if (!argint(1, n, 0)) return;
  CTYPE e = curtagexpr(n);
  resulttext(e.length ? ctypetext(e) : "\"\"");
}

void biindextag() {
  int32_t n;
  if (!argint(1, n, 0)) return;
  CTYPE t = curtagname(n);
  resulttext(ctypetext(t));
}

void biindexord() { resultnum(double(curordernum())); }

void biindexqty() { resultnum(double(curtagcount())); }

void bimtxexist() { resultlog(curhasindex()); }

void bisetorder() {
  int32_t n;
  if (!argint(1, n)) return;
  if (n != curordernum()) scopeclear();
  curorderset(n);
}

void bisetindex() {
  const char* s;
  if (!argstr(1, s)) return;
  std::string name = upperargument(1, s);
  CTYPE current = curtagname(0);
  if (name != ctypetext(current)) scopeclear();
  curordertag(name.c_str());
}

void biindexon() {
  int32_t mode;
  if (!argint(1, mode)) return;
  WORKAREA* w = arealist.cur;
  if (!w) {
    errorset(MSG_NOTABLE);
    return;
  }
  std::string list;
  if (mode == 2) {
    // Complete pairs of key expression and tag name; an incomplete last pair is left out.
    for (uint32_t i = 2; i + 1 <= callframe.argc; i += 2) {
      const char *expr, *tag;
      if (!argstr(i, expr) || !argstr(i + 1, tag)) return;
      list += upperargument(i + 1, tag) + "\t" + expr + "\t0\t0\n";
    }
    if (list.empty()) {   // no pair: the index keeps its tags
      argbad();
      return;
    }
  } else {
    const char* expr;
    if (!argstr(2, expr)) return;
    list = std::string("TEMP\t") + expr + "\t" + char('0' + mode) + "\t";
  }
  // The table's own index file is replaced by the build: not while other stations may use it.
  if (mode == 2 && !w->exclusive) {
    errorset(MSG_EXCLNEEDED, w->alias);
    return;
  }
  busy(true);
  scopeclear();
  if (mode == 2) {
    curindexbuild(w, list.c_str(), BUILDPROD);
  } else if (curindexbuild(w, list.c_str(), BUILDTEMP) == 0 && lasterror == 0) {
    // a build that failed leaves the orders as they were
    dbfusetemp(w);
    curorderset(1);
  }
  if (arealist.cur == w) curgotop();
  busy(false);
}

void birelation() {
  uint32_t n = callframe.argc;
  if (n < 2) {
    relationset("", "", '0');
    return;
  }
  const char *expr, *alias;
  if (n == 3 && argtype(3) == 'N') {
    if (!argstr(1, expr) || !argstr(2, alias)) return;
    relationset(expr, big5upper(alias).c_str(), argnum(3) == 2 ? '.' : '0');
    return;
  }
  // Complete pairs of key expression and alias; an incomplete last pair is left out.
  for (uint32_t i = 1; i + 1 <= n; i += 2) {
    if (!argstr(i, expr) || !argstr(i + 1, alias)) return;
    relationset(expr, big5upper(alias).c_str(), '0');
  }
}

void bidbfrela() {
  const char *name, *warn, *mask;
  if (!argstr(1, name, "") || !argstr(2, warn, "T") || !argstr(3, mask, "*")) return;
  dictrulesload(name, warn[0] == 'T', mask);
}

void birelafiles() {
  std::string out;
  int area = areanum();
  if (area >= 1 && area < RULEAREAS) {
    for (const RULEROW& r : rulelist(area)) {
      if (r.kind > '2') continue;
      if (!out.empty()) out += ",";
      out += r.alias + (r.kind == '.' || r.kind == '2' ? "[2]" : "[1]");
    }
  }
  resulttext(out.c_str());
}

void bifilter() {
  if (argtype(1) == 'U') {
    std::string text = curfiltertext();
    resulttext(text.c_str());
    return;
  }
  const char* s;
  if (!argstr(1, s)) return;
  std::string condition(s);
  if (conditiontry(condition)) curfilter(condition.c_str());
  resulttext("");
}
