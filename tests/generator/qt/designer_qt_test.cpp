// The screen designer on Qt (offscreen) over a screen made from a table's fields: the layout
// with its Big5 captions and the item list beside it, grabbed while the designer runs and
// saved as a PNG for a person to look at; Esc then leaves the catalogue as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/design/deftab.h"
#include "generator/design/layout.h"
#include "catalog/modload.h"
#include "generator/tabdef.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "modules/modrun.h"
#include "platform/big5conv.h"
#include "platform/pui.h"
#include "platform/qt/pqt.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "tests/generator/designenv.h"

namespace {

// Builds a catalogue around the table CUST2, then lets scrdef run on keys queued beforehand. The
// first queued key fires the hot key, whose callback snap grabs the main window while the designer
// is still up; the second, Esc, ends the designer. The flag snapped carries the outcome back to
// the test, which also compares the catalogue's bytes from before and after. Qt is started once
// for the suite, ahead of any window.
constexpr int SNAPKEY = 2;   // a key no editor uses: the hot key that grabs the screen

bool snapped = false;
// Handles pending events several times first, so that outstanding paints reach the window before
// it is saved. A hot key callback returns nothing, hence the result in snapped.
void snap() {
  for (int i = 0; i < 5; i++) pui().processevents();
  snapped = pqtsavepng(win.main->frameid(), KST_ARTIFACTS "/designer-screen.png");
}

class QtDesigner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to precede pqtstart, since Qt picks its platform at start; the 0 keeps a value already
    // set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because Qt's application object refers to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "generator_designer_qt_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
  }
  static void TearDownTestSuite() { pqtstop(); }
  TempDir dir;
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    ASSERT_TRUE(designstart(dir.path));
    main = mainopen();
    sysvar.genswt = 1;
    std::string items = columns(18);
    ASSERT_EQ(modulewrite("TAB.SCRFIELD", "REMARK1", items.c_str(), compiled(items).c_str()), 0);
    numbers("TAB", "SCRFIELD", {{"NO1", 12}, {"NO2", 2}, {"NO3", 22}, {"NO4", 78}, {"NO5", 1}});
    // CUST2's fields, captions in Big5, and a screen made from them
    std::string fields = utf8tobig5("NAME\tC\t20\t0\t\"客戶名稱\"\r\nQTY\tN\t8\t2\t\"數量\"\r\nDAY\tD\t8\t0\t\"日期\"");
    ASSERT_EQ(modulewrite("DBF.CUST2", "REMARK1", fields.c_str(), nullptr), 0);
    ASSERT_EQ(dbfcreatetext(dir.file("CUST2.DBF").c_str(), "NAME\tC\t20\t0\nQTY\tN\t8\t2\nDAY\tD\t8\t0"), 0);
    DEFROWS made;
    std::vector<std::string> lines;
    // One call yields both halves of the screen: the item rows, stored in REMARK3, and the layout
    // lines, joined by CR LF and stored in REMARK1.
    moditemlist(made, 0, "CUST2", lines, 60);
    ASSERT_EQ(made.size(), 3u);
    std::string layout;
    for (size_t i = 0; i < lines.size(); i++) layout += (i ? "\r\n" : "") + lines[i];
    ASSERT_EQ(modulewrite("SCR.CUST2", "REMARK3", defrowstext(made).c_str(), nullptr), 0);
    ASSERT_EQ(modulewrite("SCR.CUST2", "REMARK1", layout.c_str(), nullptr), 0);
    ASSERT_EQ(modulewrite("SCR.CUST2", "SIGN2", "CUST2", nullptr), 0);
    numbers("SCR", "CUST2", {{"NO1", 2}, {"NO2", 2}, {"NO3", 9}, {"NO4", 40}, {"NO5", 1}});
    areaselect(1);
    ASSERT_EQ(curuse(dir.file("CUST2.DBF").c_str()), 0);
    char n[17] = "CUST2";
    // Not paired with modrestore, so the catalogue stays on SCR.CUST2 for the designer; area 1
    // with the open table is then selected again.
    ASSERT_EQ(modload(n, "SCR", MODMISS_QUIET).status, 0);
    areaselect(1);
  }
  void TearDown() override {
    hotkeyfree(hotkeyhead);
    designstop();
    // Still null when SetUp stopped at designstart, which delete accepts.
    delete main;
    arealistreset();
    consolereset();
  }
  static void numbers(const char* kind, const char* name, std::initializer_list<std::pair<const char*, int>> values) {
    char buf[17] = {};
    // Copies at most 16 characters into 17 zeroed bytes, so the name stays terminated.
    std::strncpy(buf, name, 16);
    MODSTATE st = modload(buf, kind, MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    ASSERT_TRUE(currlock(1));
    for (auto [f, v] : values) curreplacenum(f, v);
    curunlock();
    modrestore(st);
  }
  std::string catalogue() { return catalogbytes(dir.path); }
};

TEST_F(QtDesigner, TheScreenDesignerOverATablesFieldsIsGrabbed) {
  mkdir(KST_ARTIFACTS, 0755);
  hotkeyinit();
  hotkeyset(snap, SNAPKEY, 0, "", nullptr, nullptr);
  std::string before = catalogue();
  // Cleared here so that only a grab made during this run of scrdef counts.
  snapped = false;
  // The order matters: with Esc first, the designer would be gone before the grab. The 0 ends the
  // string.
  const char script[] = {char(SNAPKEY), 27, 0};
  keyboardput(script);
  scrdef();
  EXPECT_TRUE(snapped);
  // Compared inside EXPECT_TRUE so that a failure does not print the catalogue's raw bytes.
  EXPECT_TRUE(catalogue() == before);
}

}  // namespace
