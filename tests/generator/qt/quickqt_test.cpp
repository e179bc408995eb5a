// The quick windows' menus on Qt (offscreen): the order menu over the tag titles of the table's
// definition (Big5), the open-as menu and the window pick list, each saved as a PNG while it
// waits for its key, and the desk they opened (a browse of Big5 names).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/msgbox.h"
#include "console/textpane.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "generator/quickwin.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/big5conv.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "platform/qt/pqt.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/screenprog.h"
#include "tests/generator/deskfixture.h"
#include "tests/generator/maintfixture.h"

namespace {

// The PNGs of the menus shown, in order; each is taken once the menu stands, then its key goes.
struct SNAPS {
  std::vector<std::string> names;   // artifact names still to take
  std::vector<std::string> taken;
  std::vector<std::string> prompts;   // the menu window's prompt at each
  std::vector<int> columns;           // and its width in cells
};
SNAPS snaps;

void snapnext() {
  if (snaps.names.empty() || !win.current || win.current == win.main || win.keytext[0]) return;
  for (int i = 0; i < 5; i++) {
    pui().processevents();
    pumpall();
  }
  std::string path = std::string(KST_ARTIFACTS) + "/" + snaps.names.front();
  if (pqtsavepng(win.main->frameid(), path.c_str())) snaps.taken.push_back(snaps.names.front());
  if (auto* b = dynamic_cast<CMessageBoxWnd*>(win.current)) {
    snaps.prompts.push_back(b->m_baseText);
    snaps.columns.push_back(b->m_viewRight + 1);
  }
  snaps.names.erase(snaps.names.begin());
  keyboardput("\r");   // the preselected choice; the paint wakes the key wait
  if (win.current->m_pane) pmsgpostpaint(win.current->m_pane->id(), false);
}

class QuickQt : public CatalogueDir {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "generator_quickqt_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
  }
  static void TearDownTestSuite() { pqtstop(); }
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    CatalogueDir::SetUp();
    main = deskopen(dir.path);
    if (!main) GTEST_SKIP() << "CDX not built in";
    ASSERT_GT(msgtableload(repodata("MESSAGE.txt").c_str()), 0u);   // the menus' prompts
    add("TAB.BROWSE", {{"SWT5", "2"}});
    add("SCR.EDIT", {{"SWT5", "2"}});
    add("SYS.COLOR", {{"REMARK1", "Normal\tW/N\tN/W\r\nBox\tN/W\tW+/B\r\nTitle\tW+/B\tGR+/B"}});
    loadcolors();
    ASSERT_EQ(dbfcreatetext(dir.file("CUST").c_str(), "CUSTNO\tC\t5\t0\nNAME\tC\t10\t0\nCITY\tC\t6\t0"), 0);
    selectno(20);
    exclset(1);
    ASSERT_EQ(curuse((dir.file("CUST") + ".DBF").c_str()), 0);
    const char* rows[][3] = {{"1", "王大明", "台北"}, {"2", "陳小華", "高雄"}, {"3", "林美玲", "台中"}};
    for (const auto& r : rows) {
      curappend();
      curreplace("CUSTNO", r[0]);
      curreplace("NAME", utf8tobig5(r[1]).c_str());
      curreplace("CITY", utf8tobig5(r[2]).c_str());
    }
    ASSERT_EQ(curindexbuild(arealist.cur, "CUSTNO\tCUSTNO\t0\t0\nBYNAME\tNAME\t0\t0\n", BUILDPROD), 0);
    curuse("");
    exclset(0);
    add("DBF.CUST", {{"REMARK2", utf8tobig5("CUSTNO\tCUSTNO\t\t依客戶代號\nBYNAME\tNAME\t\t依客戶名稱\n")}});
  }
  void TearDown() override {
    if (main) {
      quickcloseall();
      deskclose(main, false);
    }
    CatalogueDir::TearDown();
  }
};

TEST_F(QuickQt, MenusAreSavedWhileTheyWait) {
  mkdir(KST_ARTIFACTS, 0755);
  snaps = SNAPS();
  snaps.names = {"quick_order_menu.png", "quick_open_menu.png", "quick_window_menu.png"};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [] { snapnext(); });
  timer.start(300);
  selectno(3);
  quickopen("CUST", "", 0);                    // order 1, then BROWSE
  ASSERT_NE(windowbyname("TAB.BROWSE 3"), nullptr);
  EXPECT_EQ(quickareas[3].tagtitles, (std::vector<std::string>{utf8tobig5("依客戶代號"), utf8tobig5("依客戶名稱")}));
  quickopen("CUST", "", 2);                    // the form beside it
  ASSERT_NE(windowbyname("SCR.EDIT 3"), nullptr);
  EXPECT_TRUE(quickcommand("ACTIVE"));         // browse, then the form marked (S)
  timer.stop();
  EXPECT_EQ(snaps.taken, (std::vector<std::string>{"quick_order_menu.png", "quick_open_menu.png",
                                                   "quick_window_menu.png"}));
  EXPECT_EQ(snaps.prompts, (std::vector<std::string>{"Order", "Open as", "Window"}));
  // each box holds its prompt and its longest item whole, with "n." before it
  ASSERT_EQ(snaps.columns.size(), 3u);
  EXPECT_GE(snaps.columns[0], int(std::string("Order").size() + 2 + utf8tobig5("依客戶代號").size()));
  EXPECT_GE(snaps.columns[2], int(std::string("Window").size() + 2 + std::string("TAB.BROWSE 3").size()));
  for (int i = 0; i < 5; i++) pui().processevents();
  EXPECT_TRUE(pqtsavepng(main->frameid(), KST_ARTIFACTS "/quick_desk.png"));
}

}  // namespace
