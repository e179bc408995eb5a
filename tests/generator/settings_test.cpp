// The colour pickers over the shipped TAB.COLORDEF and TAB.COLORSET modules (a catalogue kstmkcat
// builds from the system's own modules): the definition's row number, the set's first cell, the
// set row remembered for the next pick, Esc picking nothing; the editors answer message 79 while
// the definition-table editor is missing.
#include "generator/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/modreg.h"
#include "lang/wholecmd.h"
#include "modules/modrun.h"
#include "generator/quickrun.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/generator/deskfixture.h"
#include "tests/generator/maintfixture.h"
#include "tests/support/testsupport.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    languagereset();
    ASSERT_GT(msgtableload(repodata("MESSAGE.txt").c_str()), 0u);
    main = deskopen(dir.path);
    if (!main) GTEST_SKIP() << "CDX not built in";
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(dir.path) + " -S " +
                      shellquote(std::string(KST_SOURCE) + "/data/sysmod") + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    ASSERT_EQ(modulewrite("SYS.COLOR", "REMARK1", "Normal\tW/N\tN/W\r\nTitle\tW+/B\tGR+/B\r\nAlert\tW/R\tN/W", nullptr), 0);
    modcompile(0, 0);
    selectno(1);
    syssettings.colour = true;
  }
  void TearDown() override { deskclose(main); }
  static void keys(std::initializer_list<const char*> names) {
    for (const char* k : names) hlscriptkey(k);
  }
};

TEST_F(Settings, PickersAnswerTheRowTheyWereLeftOn) {
  struct CASE {
    const char* name;
    int mode;
    std::initializer_list<const char*> keys;
    const char* picked;
  } cases[] = {
      {"second definition", 1, {"<DOWN>", "<ENTER>"}, " 2"},
      {"definition, Esc", 1, {"<DOWN>", "<ESC>"}, ""},
      {"third set", 0, {"<DOWN>", "<DOWN>", "<ENTER>"}, "W+/B"},
      {"the set picked last comes first", 0, {"<ENTER>"}, "W+/B"},
      {"one further", 0, {"<DOWN>", "<ENTER>"}, "GR+/B"},
      {"set, Esc", 0, {"<ESC>"}, ""},
  };
  for (const CASE& c : cases) {
    keys(c.keys);
    selectno(2);
    EXPECT_EQ(colordefedit(c.mode), c.picked) << c.name;
    EXPECT_EQ(hlscriptsize(), 0u) << c.name;
    EXPECT_EQ(areanum(), 2) << c.name;
    EXPECT_EQ(memvar.modnames.count, 0u) << c.name << ": the picker's window closed";
  }
}

// No other window is activated while a picker or an editor runs (the editors show it, the
// pickers run the same guard); switching comes back after.
TEST_F(Settings, WindowSwitchingIsBlockedWhilePicking) {
  static int seen;
  settingshooks.deftabedit = [](const char*, const char*, const char*, int) { seen = win.switchpermit; };
  for (int mode : {0, 1, 2, 3}) {
    seen = -1;
    win.switchpermit = 1;
    if (mode < 2) keys({"<ESC>"});
    EXPECT_EQ(colordefedit(mode), "") << mode;
    if (mode >= 2) {
      EXPECT_EQ(seen, 0) << mode;
    }
    EXPECT_EQ(hlscriptsize(), 0u) << mode;
    EXPECT_EQ(win.switchpermit, 1) << mode;
  }
}

TEST_F(Settings, EditorsWaitForTheDefinitionTableEditor) {
  struct CASE {
    const char* name;
    void (*run)();
  } cases[] = {{"COLOR", [] { colorcommand("1"); }},
               {"COLOR 2", [] { colorcommand("2"); }},
               {"MESSAGE", [] { messageedit("1"); }}};
  auto editor = settingshooks.deftabedit;
  settingshooks.deftabedit = nullptr;   // as before the generator installs it
  for (const CASE& c : cases) {
    int boxes = errorstate.boxes;
    pfuiheadless();
    pfscriptkeys({13});
    c.run();
    EXPECT_EQ(errorstate.boxes, boxes + 1) << c.name;
    EXPECT_NE(errorstate.statustext.find("#79"), std::string::npos) << c.name << ": " << errorstate.statustext;
  }
  settingshooks.deftabedit = editor;
}

}  // namespace

namespace {

// COLOR edits the colour sets (SYS.COLOR's REMARK2) for an argument that begins with "2", the
// colour definitions (REMARK1) for any other.
TEST_F(Settings, ColorEditsTheSetsForAnArgumentBeginningWith2) {
  static std::string field;
  settingshooks.deftabedit = [](const char*, const char* f, const char*, int) { field = f ? f : ""; };
  const struct {
    const char* argument;
    const char* field;
  } cases[] = {{"2", "REMARK2"}, {"21", "REMARK2"}, {"2 ", "REMARK2"}, {"1", "REMARK1"}, {"", "REMARK1"},
               {"12", "REMARK1"}, {" 2", "REMARK1"}};
  for (const auto& c : cases) {
    field.clear();
    colorcommand(c.argument);
    EXPECT_EQ(field, c.field) << "[" << c.argument << "]";
  }
  settingshooks.deftabedit = nullptr;
}

}  // namespace

namespace {

// A catalogue made with the system's modules ships the error help empty (SYSERR.DBF with its
// index beside the catalogue) and its browse TAB.SYSERR: the error box's LIST opens it (no
// message 83) and Esc leaves it.
TEST_F(Settings, TheErrorHelpShipsEmptyWithItsBrowse) {
  std::string file = dir.file("SYSERR.DBF");
  ASSERT_TRUE(pfexists(file.c_str()));
  selectno(5);
  ASSERT_EQ(curuse(file.c_str()), 0);
  EXPECT_EQ(curreccount(), 0);
  EXPECT_EQ(fieldtypeof("ERR_CODE"), 'C');
  EXPECT_TRUE(curhasindex());
  curappend();
  curreplace("ERR_CODE", " 71");
  curreplace("ERR_SUB", "  1");
  curreplace("ERR_TEXT", "the file is missing");
  curclose();
  char name[] = "SYSERR";
  MODSTATE st = modload(name, "TAB", MODMISS_QUIET);
  EXPECT_EQ(st.status, 0);
  modrestore(st);

  syssettings.cfgdir = dir.path + "/";
  int boxes = errorstate.boxes;
  selectno(1);
  keys({"<ESC>"});
  lookuperrtext(71);
  EXPECT_EQ(errorstate.boxes, boxes) << errorstate.statustext;
  EXPECT_EQ(hlscriptsize(), 0u) << "the browse ran and took Esc";
  EXPECT_EQ(modulefind("TAB.SYSERR"), -1);
  EXPECT_EQ(areanum(), 1);
}

}  // namespace
