// The window built-ins' test fixture (see winfixture.h).
#include "tests/appbi/win/winfixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/app.h"
#include "console/conbi.h"
#include "console/hotkeys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/coreset.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "langcore/textrules.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/wholecmd.h"
#include "modules/itemctl.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "appbi/calc.h"
#include "appbi/appbi.h"
#include "appbi/winbi.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "table/workarea.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"

// Gives each window test a fresh application over a catalogue built in the test's own folder, and
// puts the process-wide state back afterwards. Set-up resets, installs the built-ins, opens the
// main window and then builds, opens and compiles the catalogue. The helpers rely on that order
// being complete: they run program text, script keys, write module records and read panes. Callers
// pass UTF-8, which becomes Big5 before it reaches the compiler or a record.
std::vector<std::vector<std::string>> WinTest::snapshots;

void WinTest::SetUp() {
  consolereset();
  modulereset();
  consoleinit();
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  // The skip returns from here, yet googletest still calls TearDown, which then meets a null main
  // and no open catalogue.
  if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
  wholecmdinstall();
  rulesinstall();
  resolvereset();
  resolveset.datadir = dir.path + "/";
  resolveset.tmpdir = dir.path + "/";
  app.basepath = dir.path + "/";
  modrunInstall();
  screeninstall();
  itemctlinstall(nullptr);
  conbiinstall();
  appbiinstall();
  calcstate = CALCSTATE();
  snapshots.clear();
  hotkeyinit();   // the start-up's table
  main = mainopen();
  std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(dir.path) + " -d 19990909 " +
                    shellquote(std::string(KST_SOURCE) + "/data/sysmod/SCR.CALCUTOR.tab") + " " +
                    shellquote(std::string(KST_SOURCE) + "/data/sysmod/SCR.CALENDAR.tab") + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
  modloadinstall();
  modcompile(0, 0);
  selectno(1);
}

void WinTest::TearDown() {
  pfuiheadless();
  // Closes from the last entry back. The count is read again on each pass, so the loop ends only
  // because a close takes its name off the list.
  while (memvar.modnames.count > 0) {   // the windows a test left open
    std::string key = arraytext(memvar.modnames, memvar.modnames.count - 1);
    ::moduleclose(key.c_str(), 0, "");
  }
  while (hotkeyhead) hotkeyfree(hotkeyhead);
  ::moduleclose();
  delete main;
  appwinhooks = APPWINHOOKS();
  arealistreset();
  editionset(EDITION_CDX);
  indexfactoryset(nullptr);
  rulesreset();
  resolvereset();
  consolereset();
}

// A compile error is a non-fatal failure, so the object text is still run. obj is freed only after
// the run, which reads its text.
int WinTest::run(const std::string& source) {
  CTYPE obj;
  progcompile(utf8tobig5(source).c_str(), obj);
  EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
  int r = runmodule(ctypetext(obj), "INT.TEST", "", 0, "");
  ctypefree(obj);
  return r;
}

void WinTest::keys(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    // A lone "<" has nothing after it and is typed as text, while "<F2>" goes in as a key name.
    if (n[0] == '<' && n[1]) hlscriptkey(n);
    else hlscripttext(n);
  }
}

std::vector<std::string> WinTest::rows(const CTextScreenWnd* w) {
  std::vector<std::string> r = hlscreentext(w->paneid());
  // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased; "AB  " is cut at 2.
  for (std::string& s : r) s.erase(s.find_last_not_of(' ') + 1);
  return r;
}

void WinTest::snapshotkey() {
  // The window is looked up when the key is pressed, not here. With no current window an empty
  // entry is still added, keeping one snapshot per press.
  hotkeyset([] { snapshots.push_back(win.current ? rows(win.current) : std::vector<std::string>()); }, KEY_F2, 0, "",
            nullptr, nullptr);
}

void WinTest::module(const char* key, const std::string& fields, const std::string& items) {
  ASSERT_EQ(modulewrite(key, items.empty() ? nullptr : "REMARK3", items.empty() ? nullptr : utf8tobig5(items).c_str(),
                        nullptr), 0);
  std::string k = key;
  char name[MODNAMEW + 1] = {};
  // In "SCR.CUST" the name starts at offset 4, after the kind and the dot. The zeroed extra byte
  // keeps a full-width name terminated.
  std::strncpy(name, k.c_str() + 4, MODNAMEW);
  int area = areanum();
  MODSTATE st = modload(name, k.substr(0, 3).c_str(), MODMISS_QUIET);
  ASSERT_EQ(st.status, 0) << key;
  ASSERT_TRUE(currlock(1));
  std::vector<std::pair<std::string, std::string>> memos;
  for (const std::string& line : textsplitat(utf8tobig5(fields), '\n')) {
    size_t tab = line.find('\t');
    // Also passes over the empty piece after a final newline.
    if (tab == std::string::npos) continue;
    // Only the first tab splits, so a value may hold tabs itself.
    std::string f = line.substr(0, tab), v = line.substr(tab + 1);
    char t = fieldtypeof(f.c_str());
    if (t == 'N') curreplacenum(f.c_str(), std::atof(v.c_str()));
    else if (t == 'M') memos.emplace_back(f, v);
    else curreplace(f.c_str(), v.c_str());
  }
  curunlock();
  modrestore(st);
  // Memo values wait until the lock is released and the earlier state restored, as modulewrite
  // finds the record by key itself.
  for (auto& [f, v] : memos) ASSERT_EQ(modulewrite(key, f.c_str(), v.c_str(), nullptr), 0);
  if (!items.empty()) {
    MODSTATE s2 = modload(name, k.substr(0, 3).c_str(), MODMISS_QUIET);
    modcompile(2, 0);
    modrestore(s2);
  }
  selectno(area);
}
