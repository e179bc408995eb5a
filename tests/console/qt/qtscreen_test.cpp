// A screen window over the demo's customer table on Qt (offscreen): its items show the first
// record in code order (a picture item as an empty frame), the screen is saved as a PNG for a
// person to look at, and the next record follows the code order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "console/itemframe.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/args.h"
#include "lang/editioninstall.h"
#include "lang/memvar.h"
#include "platform/big5conv.h"
#include "platform/pui.h"
#include "platform/qt/pqt.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// The demo's table description (FIELD, TAG and ROW lines, tab-separated, UTF-8) made into a
// table with its production index, open in area 1.
void demotable(const std::string& path) {
  std::stringstream all(repofile("demo/CUSTOMER.tbl"));
  std::string line, stru, tags;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(all, line)) {
    std::vector<std::string> cells;
    std::stringstream ls(line);
    std::string c;
    while (std::getline(ls, c, '\t')) cells.push_back(c);
    if (cells.empty()) continue;
    if (cells[0] == "FIELD" && cells.size() >= 5)
      stru += (stru.empty() ? "" : "\n") + cells[1] + "\t" + cells[2] + "\t" + cells[3] + "\t" + cells[4];
    else if (cells[0] == "TAG" && cells.size() >= 5)
      tags += cells[1] + "\t" + cells[2] + "\t" + cells[3] + "\t" + cells[4] + "\n";
    else if (cells[0] == "ROW")
      rows.emplace_back(cells.begin() + 1, cells.end());
  }
  ASSERT_EQ(dbfcreatetext(path.c_str(), stru.c_str()), 0);
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(curuse(path.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, tags.c_str(), BUILDPROD), 0);
  ASSERT_EQ(curorderset(1), 0);
  for (auto& r : rows) {
    curappend();
    for (size_t i = 0; i < r.size() && int(i) < arealist.cur->fieldcount; ++i)
      curreplace(arealist.cur->fields[i].name, utf8tobig5(r[i].c_str()).c_str());
  }
  curgotop();
}

class QtScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "console_qtscreen_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
  }
  static void TearDownTestSuite() { pqtstop(); }
  TempDir dir;
  CTextViewWnd* main = nullptr;
  CTextViewWnd* form = nullptr;
  // The demo table in area 1 and the main window; form opens the customer form over it.
  void start() {
    consolereset();
    modulereset();
    consoleinit();
    screeninstall();
    arealistreset();
    ASSERT_EQ(editioninstall("CDX"), 0);
    demotable(dir.file("CUSTOMER.DBF"));
    main = new CTextViewWnd;
    main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "KESTRA", 0, 0, 0, 0, nullptr);
    CTYPE none("");
    main->CreateTextView(none, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  }
  void openform(const std::string& page, const std::string& items) {
    form = new CTextViewWnd;
    form->OpenWindow(3, 6, 13, 60, 1, 0, "", 0, 0, 0, utf8tobig5("客戶資料").c_str(), 0, 0, 0, 0, nullptr);
    CTYPE p(utf8tobig5(page.c_str()).c_str()), it(items.c_str());
    form->CreateTextView(p, 1, &it, 512, 1, "CUSTOMER", 0, nullptr, 0);
    pumpall();
    form->RefreshWindow(1);
    pumpall();
  }
  void TearDown() override {
    delete form;
    delete main;
    arealistreset();
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    moduleclose();
    consolereset();
  }
};

TEST_F(QtScreen, CustomerFormOverTheDemoTable) {
  start();
  openform("\r\n 代號\r\n 名稱\r\n 城市\r\n 金額\r\n 相片",
           "0\t2\t8\t4\tCODE\n0\t3\t8\t20\tNAME\n0\t4\t8\t6\tCITY\n0\t5\t8\t10\tAMOUNT\n"
           "0\t6\t8\t12\tNAME\t\"@P,1,12\"\n");
  CTYPE code = fieldtext("CODE");
  EXPECT_STREQ(ctypetext(code), "A105");   // the first in code order
  for (int i = 0; i < 5; i++) pui().processevents();
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(main->frameid(), KST_ARTIFACTS "/console_customer_form.png"));
  form->SkipNextRecord();
  code = fieldtext("CODE");
  EXPECT_STREQ(ctypetext(code), "B230");
}

// The VALID condition of the edited item: the screen as it stands during the edit.
bool snapped = false;
void snap() {
  for (int i = 0; i < 5; i++) pui().processevents();
  snapped = pqtsavepng(win.main->frameid(), KST_ARTIFACTS "/console_item_list.png");
  resultlog(true);
}

// READ over a form: the OK/CANCEL/HELP bar stands at the top of the window and the city's
// value list in its double frame below the item.
TEST_F(QtScreen, ValueListAndButtonBarDuringRead) {
  start();
  bindfunc("SNAP", 0, 'L', snap);
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  openform("\r\n 代號\r\n 名稱\r\n 城市\r\n 金額",
           "0\t2\t8\t4\tCODE\n0\t3\t8\t20\tNAME\n0\t4\t8\t6\tCITY" + std::string(11, '\t') + "SNAP()\t\t'" +
               utf8tobig5("台北#台中#高雄") + "'\n0\t5\t8\t10\tAMOUNT\n");
  keyboardput("\r\r\x1b");   // through the name and the city (its list shown), Esc in the amount
  mkdir(KST_ARTIFACTS, 0755);
  snapped = false;
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
  EXPECT_TRUE(snapped);
  EXPECT_EQ(itemframe, nullptr);
  EXPECT_EQ(form->m_menuBar, nullptr);
}

}  // namespace
