// KESTRA's installers, in start-up order: the edition's index engine, the whole-table commands
// and rules, the catalogue loader, the built-ins of every layer and the console.
#include "apps/main.h"

#include "console/app.h"
#include "generator/catreport.h"
#include "generator/debugger.h"
#include "generator/design/deftab.h"
#include "generator/genentry.h"
#include "generator/genhandlers.h"
#include "catalog/modload.h"
#include "generator/quickwin.h"
#include "generator/settings.h"
#include "lang/editioninstall.h"
#include "lang/wholecmd.h"
#include "modules/chartrun.h"
#include "modules/imgbutton.h"
#include "modules/itembutton.h"
#include "modules/modrun.h"
#include "generator/quickrun.h"
#include "appbi/appbi.h"
#include "print/graph.h"
#include "table/rules.h"

void kestrainstall(const char* edition, void (*afterinit)()) {
  editioninstall(edition);
  wholecmdinstall();
  rulesinstall();
  modloadinstall();
  chartinstall();
  imagebuttoninstall();
  itembuttoninstall();
  graphinstall();
  appinit();
  // In main.cpp this step installs the printing backend, headless or Qt, and sets prtqtpdfdone, so
  // both are in place before the module and generator installers below run.
  if (afterinit) afterinit();
  modrunInstall();
  gendesigninstall();
  debuggerinstall();
  // The built-ins bind by keyword name, and a name with no row in kwtable is passed over silently,
  // so the rows must exist by now.
  appbiinstall();
  geninstall();
  quickrunInstall();
  quickbiinstall();
  appwinhooks.colordefedit = colordefedit;
  // Until this is set, UICHECK answers false for TAG, PRTSCR, PRTTAB, PRTREP and PRTLAB.
  appwinhooks.quickinfo = quickinfo;
  // The hook takes four arguments; the lambda supplies deftabedit's fourth and sixth itself.
  settingshooks.deftabedit = [](const char* name, const char* field, const char* switches, int exitmode) {
    deftabedit(name, field, switches, "", exitmode, true);
  };
  catreportinstall(modulerun);
}
