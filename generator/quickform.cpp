// The quick form builder (CREATE): a table's title, fields and orders, then its forms,
// browses and reports designed one after another.
#include "generator/quickwin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/hotkeys.h"
#include "console/msgbox.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "generator/design/deftab.h"
#include "generator/design/layout.h"
#include "generator/gendispatch.h"
#include "generator/genhandlers.h"
#include "generator/genmaint.h"
#include "catalog/modload.h"
#include "generator/quickint.h"
#include "generator/tabdef.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/big5text.h"
#include "langcore/textrules.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"

namespace {

// The key run in place of the one hot key while a form is built, and afterwards.
void hotkeybind(const char* keyword) {
  int row = keywordfind(keyword);
  if (row <= 0 || !kwtable.rows[row].handler) return;
  hotkeyset(kwtable.rows[row].handler, -1, 0, "", keyword, keyword);
}

std::string quoted(const std::string& s) { return !s.empty() && s[0] == '"' ? s : "\"" + s + "\""; }

// A new module of the table (the catalogue's current record) takes GEN_TITLE and the table.
void formstamp(const char* kind, const std::string& table, bool label) {
  std::string remark1, remark3;
  bool report = std::strcmp(kind, "REP") == 0;
  if (report && !label && alltrim(fieldbytes("REMARK3")).empty()) {
    char tpl[] = "UI_TEMPLATE";
    MODSTATE t = modload(tpl, "REP", MODMISS_QUIET);
    if (t.status == 0) {
      remark1 = fieldbytes("REMARK1");
      remark3 = fieldbytes("REMARK3");
    }
    modrestore(t);
    selectno(CATAREA);
  }
  catrecordwrite([&] {
    curreplace("NAME", quoted(alltrim(sysvar.gentitle)).c_str());
    if (!report) {
      curreplace("SIGN2", table.c_str());
      return;
    }
    curreplace("REMARK2", reportloopover(table).c_str());
    if (!remark3.empty()) {
      curreplace("REMARK1", remark1.c_str());
      curreplace("REMARK3", remark3.c_str());
    }
  });
}

// One module of the table: loaded or made (after the question), stamped when new, designed.
void formmodule(const char* kind, const std::string& name, const std::string& table, int raise) {
  std::string n = name, probe = name;   // modload upper-cases in place
  MODSTATE had = modload(probe.data(), kind, MODMISS_QUIET);
  bool existed = had.status == 0;
  modrestore(had);
  designraise(raise);
  MODSTATE st = modload(n.data(), kind, MODMISS_CREATE);
  if (st.status == 0) {
    selectno(CATAREA);
    int32_t recno = int32_t(currecno());
    if (raise) {
      // a report's settings first (over its record), then its stamp and layout
      sysvar.genrecn = recno;
      screenedit("UREPGEN", 1);
      selectno(CATAREA);
      curgoto(recno);
    }
    if (!existed) formstamp(kind, table, raise == 40);
    // the designers work over the table open in an area: opened for the design when closed
    int caller = areanum(), opened = 0;
    if (arealookup(table.c_str()) == 0) {
      CTYPE path = resolvefile(table, "DBF", false);
      if (*ctypetext(path) && areaselect(0) == 0 && curuse(ctypetext(path)) == 0) opened = areanum();
    }
    selectno(CATAREA);
    if (std::strcmp(kind, "SCR") == 0) scrdef();
    else if (std::strcmp(kind, "TAB") == 0) tabdef();
    else repdef();
    if (opened) {
      selectno(opened);
      curclose();
    }
    selectno(caller);
    if (raise) sysvar.genrecn = 0;
  }
  modrestore(st);
  designraise(-raise);
}

}  // namespace

uint8_t gen_create(const char*, const char* argument) {
  std::string table = big5upper(alltrim(argument ? argument : ""));
  if (table.empty())   // the table picked from the module list of table definitions
    table = big5upper(alltrim(
        modulerun("MODLIST", "DBF.", MODFILTER, "10101", false, "SUBS(MODULE,5,8)", 0, false)));
  if (table.empty() || !tablenamecheck(table)) return 0;
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  design.designmode = 1;
  std::string name = table;
  MODSTATE st = modload(name.data(), "DBF", MODMISS_REPORT);
  if (st.status == 0) {
    selectno(CATAREA);
    std::string title = fieldbytes("NAME");
    title.resize(60, ' ');
    if (boxask(msgpiece(67, 3).c_str(), title, "@S40", 40)) {
      catrecordwrite([&] { curreplace("NAME", title.c_str()); });
      selectno(CATAREA);
      dbffed("1");
      if (design.designmode < 100) {
        selectno(CATAREA);
        gencmd("DBFMTX", "1");
      }
      if (design.designmode > 1) tablemaint("PACK", table.c_str());
      if (design.designmode < 100) {
        hotkeybind("DBFSTRU");
        const std::vector<std::string> items = {"[SCR]", "[TAB]", "[REP]", "[REP]-(LABLE)"};
        for (int pick = 1; (pick = quickmenu(msgpiece(67, 4), items, pick)) != 0;) {
          switch (pick) {
            case 1: formmodule("SCR", table, table, 0); break;
            case 2: formmodule("TAB", table, table, 0); break;
            case 3: formmodule("REP", table, table, 30); break;
            case 4: formmodule("REP", table + "_LAB", table, 40); break;
            default: pick = 0; break;
          }
          if (!pick) break;
        }
        hotkeybind("CALCULATO");
      }
    }
  }
  design.designmode = 0;
  win.switchpermit = permit;
  modrestore(st);
  return 0;
}
