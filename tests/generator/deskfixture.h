// The console and the module runner headless for the generator's window tests: a main window,
// the editing keys, the CDX edition, data and temporary files in the test's folder, and the
// quick windows' and settings pickers' hooks; everything closed and put back afterwards.
#pragma once
#include <algorithm>
#include <string>

#include "console/app.h"
#include "console/hotkeys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "generator/quickwin.h"
#include "generator/settings.h"
#include "lang/editioninstall.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/wholecmd.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "generator/quickrun.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"

// The main window, or null when the CDX edition is not built in.
inline CTextViewWnd* deskopen(const std::string& dir) {
  consolereset();
  consoleinit();
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  if (editioninstall("CDX") != 0) return nullptr;
  wholecmdinstall();
  rulesinstall();
  resolveset.datadir = dir + "/";
  resolveset.tmpdir = dir + "/";
  modrunInstall();
  quickrunInstall();
  quickbiinstall();
  return mainopen();
}

// The main window over the module runner, the screen windows and the hot keys, with the modules
// and the paths reset first; null when the CDX edition is not built in.
inline CTextViewWnd* windowsopen(const std::string& dir) {
  consolereset();
  modulereset();
  consoleinit();
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  if (editioninstall("CDX") != 0) return nullptr;
  wholecmdinstall();
  rulesinstall();
  resolvereset();
  resolveset.datadir = dir + "/";
  resolveset.tmpdir = dir + "/";
  modrunInstall();
  screeninstall();
  hotkeyinit();
  return mainopen();
}

// The module windows a test left open, closed last first.
inline void leftwindowsclose() {
  while (memvar.modnames.count > 0) {
    std::string key = arraytext(memvar.modnames, memvar.modnames.count - 1);
    ::moduleclose(key.c_str(), 0, "");
  }
}

// What windowsopen set up, closed and put back: the windows, the hot keys, the main window, the
// areas, the edition, the rules, the paths and the console.
inline void windowsclose(CTextViewWnd* main) {
  pfuiheadless();
  leftwindowsclose();
  while (hotkeyhead) hotkeyfree(hotkeyhead);
  ::moduleclose();
  app.mainwnd = nullptr;
  delete main;
  arealistreset();
  exclset(0);
  editionset(EDITION_CDX);
  indexfactoryset(nullptr);
  rulesreset();
  resolvereset();
  consolereset();
}

// headless: the headless backend first (a test on another backend puts it back itself).
inline void deskclose(CTextViewWnd* main, bool headless = true) {
  if (headless) pfuiheadless();
  leftwindowsclose();
  delete main;
  for (QUICKAREA& q : quickareas) q = QUICKAREA();
  settingshooks = SETTINGSHOOKS();
  modwinhooks = MODWINHOOKS();
  rulesreset();
  arealistreset();
  editionset(EDITION_CDX);
  indexfactoryset(nullptr);
  consolereset();
}
