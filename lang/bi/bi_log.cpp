// SETLOG and the log's printing and browsing.
#include "lang/bi/bi_log.h"

#include <string>
#include <vector>

#include "core/msgno.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/editioninstall.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/rules.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflog.h"
#include "table/dbfnav.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/ownerat.h"
#include "table/tableerr.h"

LOGVIEWERS logviewers;
char logarealetter[2] = "";

namespace {

constexpr int BROWSEWIDTH = 80;   // the browse window's width the default browse is laid out for

// A condition over the log records: evaluated with the log as the current area.
struct LOGPICK {
  ARRAY* steps = nullptr;
};

bool pick(WORKAREA* log, void* ctx) {
  LOGPICK* p = static_cast<LOGPICK*>(ctx);
  if (!p->steps) return false;   // a condition that does not compile picks nothing
  int32_t entry = memvar.slots.nextfree;
  bool yes = false;
  {
    OWNERAT at(log, 0);
    if (at.ok) yes = evallogical(*p->steps) == 'T';
  }
  memvar.slots.nextfree = entry;
  return yes;
}

bool cascaderun(int mode) { return rulecascade(mode); }

// The pieces of a key expression at its "+" signs outside brackets and quotes.
std::vector<std::string> keysplit(const char* expr) {
  std::vector<std::string> out(1);
  int depth = 0;
  char quote = 0;
  for (const char* p = expr; *p; ++p) {
    char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'' || c == '[') {
      quote = c == '[' ? ']' : c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '+' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

bool keytext(WORKAREA* w, const char* expr, std::string& key) {
  key.clear();
  OWNERAT at(w, 0);
  if (!at.ok) return false;
  int32_t entry = memvar.slots.nextfree;
  bool ok = true;
  for (const std::string& piece : keysplit(expr)) {
    char type = 0;
    const void* v = evalquiet(piece.c_str(), '&', true, &type);
    std::string text = type == 'C' && v ? static_cast<const char*>(v) : std::string();
    if (text.find_first_not_of(' ') == std::string::npos) {
      ok = false;
      break;
    }
    key += text;
  }
  memvar.slots.nextfree = entry;
  if (!ok) key.clear();
  return ok;
}

// Any area, the system areas above the user's range too.
void select(int n) {
  arealist.current = n;
  arealist.cur = arealist.slots[n];
}

int logrun(bool redo, const char* condition, bool rules) {
  if (!condition || !*condition) return redo ? curreplay(nullptr, nullptr, rules) : currollback(nullptr, nullptr, rules);
  LOGPICK p;
  p.steps = exprnew(condition);
  int r = redo ? curreplay(pick, &p, rules) : currollback(pick, &p, rules);
  if (p.steps) arraydispose(p.steps);
  return r;
}

}  // namespace

void loginstall() {
  loghooks.cascade = cascaderun;
  loghooks.keytext = keytext;
}

int curlogprint(const char* condition, int mode) {
  WORKAREA* w = arealist.cur;
  if (!w) return 0;
  lasterror = 0;
  std::string name = dbflogname(w);
  int from = arealist.current;
  int order = dbfordernum(w);
  uint8_t guard = arealist.logguard;
  arealist.logguard = 0;
  // Detached for the time in both modes: an exclusive log opens only once.
  bool detached = w->log != nullptr;
  if (detached) dbflogopen(w, false);
  int r = fileprobe(name.c_str()) ? areaselect(0) : errorset(MSG_NOLOG, dbfpath(w));
  if (r == 0) {
    int area = arealist.current;
    logarealetter[0] = char('A' + area - 1);
    logarealetter[1] = 0;
    // The log beside the table's own file, never a name resolved from the alias.
    r = curuse(name.c_str());
    if (r == 0 && arealist.current == area && arealist.cur) {
      curorderset(1);
      lasterror = 0;
      if (condition && *condition && dbfsetfilter(arealist.cur, condition) != 0) r = lasterror;
      if (r == 0) {
        curgotop();
        lasterror = 0;
        if (mode == 1) {
          if (logviewers.report) logviewers.report("PRTLOG", "111111");
        } else if (mode == 2) {
          DEFMODULE module;
          CTYPE compiled;
          if (defbrowsetext(DEFBROWSERUN, BROWSEWIDTH, module, compiled) && logviewers.browse)
            logviewers.browse(module, compiled);
          ctypefree(compiled);
        }
      }
      int keep = lasterror;
      curuse("");
      lasterror = keep;
    }
    logarealetter[0] = 0;
  }
  int keep = r ? r : lasterror;
  select(from);
  if (arealist.cur == w && dbfordernum(w) != order) dbforderset(w, order);
  arealist.logguard = guard;
  if (detached) dbflogopen(w, true);
  return lasterror = keep;
}

void bisetlog() {
  loginstall();
  if (callframe.argc == 0) {
    resultlog(curhaslog());
    return;
  }
  int32_t mode = 0;
  const char* condition = "";
  if (!argint(1, mode) || !argstr(2, condition, "")) return;
  char t = argtype(3);
  const char* flag = (t == 'C' || t == 'L') ? static_cast<const char*>(callframe.argv[3]) : "";
  bool rules = flag && flag[0] == 'T' && !rulelist(areanum()).empty();
  int32_t mark = memvar.mark;
  switch (mode) {
    case 0: curlog(false); break;
    case 1: curlog(true); break;
    case 2: logrun(true, condition, rules); break;
    case 3: logrun(false, condition, rules); break;
    case 4: curlogclear(false); break;
    case 5: curlogprint(condition, 2); break;
    case 6: curlogprint(condition, 1); break;
    case 7: curlogapply(true); break;
    case 8: curlogapply(false); break;
    case 9: curlogclear(true); break;
    default: break;
  }
  memvar.mark = mark;
  resultlog(false);
}
