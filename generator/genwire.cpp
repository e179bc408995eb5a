// The generator commands served by the files that do their work: each handler hands the command
// and its argument on.
#include <strings.h>

#include <string>

#include "generator/design/deftab.h"
#include "generator/design/layout.h"
#include "generator/catreport.h"
#include "generator/debugger.h"
#include "generator/genhandlers.h"
#include "generator/genhelp.h"
#include "generator/genmaint.h"
#include "generator/genpass.h"
#include "generator/quickwin.h"
#include "generator/settings.h"
#include "generator/tabdef.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "modules/modwin.h"

namespace {

// The catalogue commands by their own spelling (the command row ignores case).
uint8_t catalogue(const char* command) {
  for (const char* name : {"SYSPACK", "SYSZAP", "SYSCLEAR"})
    if (strcasecmp(command, name) == 0) catalogmaint(name);
  return 0;
}

// The generator screen a design was started from shows what was saved (its stamp, its table).
void designshown() {
  if (sysvar.genswt && design.designmode == 0) modulewinrefresh(nullptr, 0);
}

}  // namespace

// ======== layout designers and the field list editor

uint8_t gen_scrdef(const char*, const char*) {
  scrdef();
  designshown();
  return 0;
}

uint8_t gen_tabdef(const char*, const char*) {
  tabdef();
  designshown();
  return 0;
}

uint8_t gen_repdef(const char*, const char*) {
  repdef();
  designshown();
  return 0;
}

uint8_t gen_reploop(const char*, const char*) {
  reploop();
  designshown();
  return 0;
}

uint8_t gen_dbffed(const char*, const char* argument) {
  dbffed(argument);
  return 0;
}

// ======== debugger (each does nothing while no stop is open; WATCHSET edits the stored list)

uint8_t gen_break(const char*, const char*) {
  debugcmdbreak();
  return 0;
}

uint8_t gen_run(const char*, const char*) {
  debugcmdrun();
  return 0;
}

uint8_t gen_step(const char*, const char*) {
  debugcmdstep();
  return 0;
}

uint8_t gen_watch(const char*, const char*) {
  debugcmdwatch();
  return 0;
}

uint8_t gen_watchset(const char*, const char*) {
  debugcmdwatchset();
  return 0;
}

// ======== catalogue reports (MODSEARCH, the module trees, MODDBF, MODRELA, the kind lists)

namespace {

uint8_t catreport(const char* command, const char* argument) {
  catreportcommand(command, argument);
  return 0;
}

}  // namespace

uint8_t gen_modsearch(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_modmap(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_modmenu(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_modidle(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_modlist(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_modmanual(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_moddbf(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_modrela(const char* command, const char* argument) { return catreport(command, argument); }
uint8_t gen_kindlist(const char* command, const char* argument) { return catreport(command, argument); }

// ======== quick windows and environment files

// OPEN: the table picked from the module list of table definitions opens in the quick windows.
uint8_t gen_open(const char*, const char*) {
  std::string table = modulerun("MODLIST", "DBF.", MODFILTER, "00001", false, "SUBS(MODULE,5,8)", 0, false);
  table.erase(table.find_last_not_of(' ') + 1);
  if (!table.empty()) quickopen(table.c_str(), "", 0);
  return 0;
}

uint8_t gen_envopen(const char*, const char* argument) {
  envopen(argument);
  return 0;
}

uint8_t gen_envsave(const char*, const char* argument) {
  envsave(argument);
  return 0;
}

uint8_t gen_inquiry(const char*, const char* argument) {
  quickinquiry(argument);
  return 0;
}

uint8_t gen_quick(const char* command, const char*) {
  quickcommand(command);
  return 0;
}

// ======== settings editors, generator password, table and catalogue maintenance

uint8_t gen_mtx(const char* command, const char* argument) {
  tablemaint(command, argument);
  return 0;
}

uint8_t gen_pack(const char* command, const char* argument) {
  tablemaint(command, argument);
  return 0;
}

uint8_t gen_syspack(const char* command, const char*) { return catalogue(command); }
uint8_t gen_syszap(const char* command, const char*) { return catalogue(command); }
uint8_t gen_sysclear(const char* command, const char*) { return catalogue(command); }

uint8_t gen_password(const char*, const char*) {
  genpassword();
  return 0;
}

uint8_t gen_color(const char*, const char* argument) {
  colorcommand(argument);
  return 0;
}

uint8_t gen_message(const char*, const char* argument) {
  messageedit(argument);
  return 0;
}

// ======== help module editor and bitmap table

uint8_t gen_hlp(const char* command, const char* argument) { return genhlpcmd(command, argument); }
uint8_t gen_sysbmp(const char* command, const char* argument) { return gensysbmpcmd(command, argument); }
uint8_t gen_bmpshow(const char* command, const char* argument) { return genbmpshowcmd(command, argument); }
