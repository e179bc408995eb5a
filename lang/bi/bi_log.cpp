// SETLOG and the log's printing and browsing.
#include "lang/bi/bi_log.h"

#include <string>

#include "langcore/msgno.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflog.h"
#include "table/dbflogrun.h"
#include "table/dbfnav.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "table/tableerr.h"

LOGVIEWERS logviewers;
char logarealetter[2] = "";

namespace {

constexpr int BROWSEWIDTH = 80;   // the browse window's width the default browse is laid out for

// Any area, the system areas above the user's range too.
void select(int n) {
  arealist.current = n;
  arealist.cur = arealist.slots[n];
}

}  // namespace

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
    WORKAREA* log = arealist.cur;
    if (r == 0 && arealist.current == area && log) {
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
      // the log shares its table's alias: a viewer that selects by alias may leave the
      // table's area current, so the log's own area is closed by its number
      int keep = lasterror;
      if (arealist.slots[area] == log) {
        select(area);
        curuse("");
      }
      lasterror = keep;
    }
    logarealetter[0] = 0;
  }
  int keep = r ? r : lasterror;
  select(from);
  bool alive = arealist.slots[from] == w;   // a viewer may have closed the table
  if (alive && dbfordernum(w) != order) dbforderset(w, order);
  arealist.logguard = guard;
  if (detached && alive) {
    // attached again even after an error in the report or browse stopped the run: the log's
    // key is compiled again, and a stopped run compiles nothing
    int32_t modstep = lang.modstep, exprstep = lang.exprstep;
    lang.modstep = lang.exprstep = 0;
    dbflogopen(w, true);
    lang.modstep = modstep;
    lang.exprstep = exprstep;
  }
  return lasterror = keep;
}

void bisetlog() {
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
    case 2: curlogrun(true, condition, rules); break;
    case 3: curlogrun(false, condition, rules); break;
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
