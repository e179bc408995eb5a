// The screen, table and box built-ins on module windows, headless: SAY into a screen's client
// area only, the box settings of the current window, BOXGET, SETBOXPOS, the switch texts of TAB
// and TABSELE, UPDATE on a screen and a browse, and BOXSAVE's record read back by python3-dbf.
#include <gtest/gtest.h>

#include <string>

#include "console/keys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "appbi/appbi.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Runs the built-ins on real module windows over a small CUST table. SetUp writes a screen and a
// browse module, both named CUST, into a fresh catalogue, and the tests open them with SCR('CUST')
// and TAB('CUST').
class Box : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;
  void SetUp() override {
    consolereset();
    keysreset();
    modulereset();
    uigoeson();
    consoleinit();
    std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
    ASSERT_EQ(editioninstall("CDX"), 0);
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    modrunInstall();
    screeninstall();
    appbiinstall();
    main = mainopen();
    // The catalogue has to exist and be open before module() is called, since that writes its
    // records there.
    ASSERT_EQ(cataloguecreate(dir.file("SYSTEM.DBF").c_str()), 0);
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    maketable(dir.file("CUST.DBF"), "CODE\tC\t4\t0\nNAME\tC\t10\t0\nAMOUNT\tN\t10\t2", "CODE\tCODE\t0\t0\n",
              {{"A101", "Stationery", "125.50"}, {"B201", "Seafood", "760.00"}});
    curcommit();
    // SCR.CUST: three items; TAB.CUST: three columns
    std::string items = "0\t2\t10\t4\tCODE\n0\t3\t10\t10\tNAME\n0\t4\t10\t10\tAMOUNT\n3\t5\t10\t5\tQTY";
    // The items are numbered from 0. QTY, item 3, is no field of CUST: the BOXGET test creates it
    // as a variable. A screen keeps its items in REMARK3 and its text lines in REMARK1.
    module("SCR", items.c_str(), MASKSCR, "REMARK3", "\r\n Code\r\n Name\r\n Amount\r\n", 2, 5, 10, 40);
    // A browse keeps its columns in REMARK1 itself, so no text lines are passed, as they would
    // overwrite the columns.
    module("TAB", "0\t0\t\"Code\"\t4\tCODE\t\"\"\n0\t0\t\"Name\"\t10\tNAME\t\"\"\n0\t1\t\"Amount\"\t10\tAMOUNT\t\"\"",
           MASKTAB, "REMARK1", nullptr, 3, 2, 12, 50);
  }
  void TearDown() override {
    pfuiheadless();
    // Modules are closed from the last opened back to the first. The name is copied into a string
    // because the close changes the list it comes from, and the count is read again on each turn.
    while (memvar.modnames.count > 0) {
      std::string key = arraytext(memvar.modnames, memvar.modnames.count - 1);
      ::moduleclose(key.c_str(), 0, "");
    }
    ::moduleclose();
    delete main;
    arealistreset();
    keysreset();
    consolereset();
  }
  // Compiles the item rows, writes the source and the compiled text as one catalogue record, then
  // loads that record again to fill in the table name and the placement. The caller's work area is
  // selected again at the end.
  void module(const char* kind, const char* items, const char* mask, const char* field, const char* lines, int top,
              int left, int bottom, int right) {
    ARRAY rows;
    rowssplit(items, rows);
    CTYPE obj;
    listcompile(rows, mask, obj, nullptr);
    std::string key = std::string(kind) + ".CUST";
    ASSERT_EQ(modulewrite(key.c_str(), field, items, ctypetext(obj)), 0);
    ctypefree(obj);
    char buf[17] = "CUST";
    int area = areanum();
    MODSTATE st = modload(buf, kind, MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    // The record must be locked before its fields are replaced.
    ASSERT_TRUE(currlock(1));
    if (lines) curreplace("REMARK1", lines);
    curreplace("SIGN2", "CUST");
    // NO1 to NO4 hold top, left, bottom and right. The first element names std::pair so that the
    // others can be written as plain braces.
    for (auto [f, v] : {std::pair{"NO1", top}, {"NO2", left}, {"NO3", bottom}, {"NO4", right}, {"NO5", 1}})
      curreplacenum(f, v);
    curunlock();
    modrestore(st);
    selectno(area);
  }
  // Sets both step counters back after the expression, because a reported error would otherwise
  // stop the expressions that follow.
  static std::string value(const std::string& e) {
    std::string v = exprvalue(e);
    lang.modstep = lang.exprstep = 0;
    return v;
  }
};

// The given characters are laid from the left over the default 1111001, so "2" gives 2111001. A
// character that is no switch, such as x, keeps the default in its place, and a 3 in the second
// place turns that switch to 0.
TEST(BoxSwitch, TabAndTabseleLayTheirTextsOverTheDefaults) {
  const struct {
    const char* given;
    const char* tab;
  } tab[] = {{"2", "2111001"}, {"x3", "1011001"}, {"", "1111001"}, {"0000000", "0000000"}, {"13", "1011001"}};
  for (const auto& c : tab) EXPECT_EQ(tabswitch(c.given), c.tab) << c.given;
  // The second argument decides the sixth switch: a number other than 0 makes it 2, even over a 1
  // given in the text, so "0000011" with 3 gives 0000021.
  EXPECT_EQ(tabseleswitch("", 5), "0000021");
  EXPECT_EQ(tabseleswitch("", 0), "0000001");
  EXPECT_EQ(tabseleswitch("11", 0), "1100001");
  EXPECT_EQ(tabseleswitch("0000011", 3), "0000021");
}

TEST_F(Box, ScrsayWritesInsideTheClientAreaOnly) {
  value("SCR('CUST')");
  auto* w = dynamic_cast<CTextViewWnd*>(win.current);
  ASSERT_NE(w, nullptr);
  // The main window is a CTextViewWnd too, so the cast alone does not prove that the screen
  // opened.
  ASSERT_NE(w, main);
  pumpall();
  int rows = w->textrows(), cols = w->textcols();
  // The whole client area is kept, so a text that slipped to another row or column would show up
  // as well. pumpall() runs before a dump so that pending output has been drawn.
  std::vector<std::string> before = textdump(w->paneid(), rows, cols);
  for (const char* e : {"SCRSAY(-1, 1, 'XX')", "SCRSAY(1, -1, 'XX')", "SCRSAY(900, 1, 'XX')",
                        "SCRSAY(1, 900, 'XX')"}) {
    value(e);
    pumpall();
    EXPECT_EQ(textdump(w->paneid(), rows, cols), before) << e;
  }
  // Three columns are left from cols - 3, so of the seven letters ABC is written and the rest is
  // cut.
  value("SCRSAY(0, " + std::to_string(cols - 3) + ", 'ABCDEFG')");   // cut at the right edge
  value("SCRSAY(1, 2, 42, '9999')");
  pumpall();
  std::vector<std::string> after = textdump(w->paneid(), rows, cols);
  EXPECT_EQ(after[0].substr(size_t(cols - 3)), "ABC");
  EXPECT_EQ(after[1].substr(2, 4), "  42");
}

TEST_F(Box, TheBoxSettingsOfTheCurrentWindow) {
  EXPECT_EQ(value("BOXALIAS()"), "C:") << "no window";
  value("SCR('CUST')");
  CTextScreenWnd* w = win.current;
  EXPECT_EQ(value("BOXALIAS()"), "C:CUST");
  // No read is running, so the current item is set by hand.
  w->m_curItem = 0;
  EXPECT_EQ(value("BOXFIELD()"), "C:CODE");
  value("SKIPEDIT(1)");
  EXPECT_EQ(value("BOXFIELD()"), "C:NAME");
  // From item 1 a skip of 10 would reach 11, and it stops at 3, the last of the four items.
  value("SKIPEDIT(10)");
  EXPECT_EQ(w->m_curItem, 3) << "kept among the items";
  value("BOXBATSAVE('T')");
  EXPECT_EQ(w->m_batchSave, 1);
  value("BOXBATSAVE()");
  EXPECT_EQ(w->m_batchSave, 0);
  value("BOXUNIQUE(3)");
  EXPECT_EQ(w->m_keyGroup, 3);
  value("BOXVALID('AMOUNT>0', 'Amount?')");
  EXPECT_STREQ(ctypetext(w->m_readValid), "AMOUNT>0");
  EXPECT_STREQ(ctypetext(w->m_readValidMsg), "Amount?");
  value("BOXERASE('X=1')");
  EXPECT_STREQ(ctypetext(w->m_eraseAction), "X=1");
  // BOXWHILE: the key expression's value scopes the window's table (the filter stays)
  value("BOXWHILE(\"'B2'\")");
  // The window keeps the expression with its quotes, while the table's scope gets its value, B2.
  // The key B201 begins with B2, so the table stands on that record.
  EXPECT_STREQ(ctypetext(w->m_scopeExpr), "'B2'");
  selectalias("CUST");
  EXPECT_STREQ(curscopetop(), "B2");
  EXPECT_STREQ(curscopebot(), "B2");
  EXPECT_STREQ(ctypetext(fieldtext("CODE")), "B201");
  EXPECT_STREQ(curfiltertext(), "");
  // Takes the scope off again, so that the rest of the test works on the whole table.
  curscope("", "");
  value("BOXMENURC(1, 2)");

  // BOXGET: the value of an item's variable (bound as READ binds it), a value given to it, an
  // unknown variable and window
  double three = 3;
  newvar("QTY", &three, 'N');
  // An empty window name means the current window. The variable has to be bound to item 3 before
  // BOXGET can find it, and its name is matched without regard to case.
  w->BindItemVariable(3);
  EXPECT_EQ(value("BOXGET('', 'QTY')"), "N:3");
  value("BOXGET('', 'qty', 7)");
  EXPECT_EQ(value("BOXGET('CUST', 'QTY')"), "N:7");
  std::string msgs;
  exprreported("BOXGET('', 'NAME2')", &msgs);
  EXPECT_EQ(msgs, "82 NAME2");
  lang.modstep = lang.exprstep = 0;
  exprreported("BOXGET('NOSUCH', 'NAME')", &msgs);
  EXPECT_EQ(msgs, "83 NOSUCH");
  lang.modstep = lang.exprstep = 0;
  // with error display off both stay quiet, and a value for no item is stored nowhere
  lang.errordisplay = 0;
  for (const char* call : {"BOXGET('', 'NAME2')", "BOXGET('', 'NAME2', 5)", "BOXGET('NOSUCH', 'NAME')"}) {
    // A text that is not empty goes in first, so the empty one afterwards shows that no message
    // was reported.
    msgs = "none";
    exprreported(call, &msgs);
    EXPECT_EQ(msgs, "") << call;
    lang.modstep = lang.exprstep = 0;
  }
  lang.errordisplay = 1;
  msgs.clear();
  exprreported("BOXGET('', 'NAME2', 5)", &msgs);
  EXPECT_EQ(msgs, "82 NAME2");
  lang.modstep = lang.exprstep = 0;

  // SCRON and SCROFF act only while the system variable SCRON is set
  value("SCRON()");
  EXPECT_EQ(win.windowdisplay, 1);
  sysvar.scron = 1;
  value("SCRON()");
  EXPECT_EQ(win.windowdisplay, 3);
  value("SCROFF()");
  EXPECT_EQ(win.windowdisplay, 1);
  sysvar.scron = 0;
}

TEST_F(Box, SetboxposPlacesTheNextWindow) {
  value("SETBOXPOS('SCR.CUST', 4, 6, 9, 30)");
  SCREENREGION r;
  scrregioninit(r);
  int32_t start = -1;
  // Reading the layout does not use up the placement: SCR still opens at 4, 6 afterwards, not at
  // the 2, 5 of its record. The width is 0 because SETBOXPOS gives rows and columns, no pixel
  // size.
  ASSERT_TRUE(modulelayout("SCR.CUST", r, &start));
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.left, 6);
  EXPECT_EQ(r.bottom, 9);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.width, 0);
  scrregionfree(r);
  value("SCR('CUST')");
  EXPECT_EQ(win.current->m_top, 4);
  EXPECT_EQ(win.current->m_left, 6);
}

TEST_F(Box, UpdateReadsTheScreenOrEditsTheRow) {
  value("SCR('CUST')");
  // The keys are scripted before the call because UPDATE reads them before it returns. Esc gives
  // up and yields .F.
  hlscriptkey("<ESC>");
  EXPECT_EQ(value("UPDATE()"), "L:F");
  // Z is typed over the first character of A101, and Ctrl-W stores the record as Z101 and yields
  // .T.
  hlscripttext("Z");
  hlscriptkey("<CTRL-W>");
  EXPECT_EQ(value("UPDATE('T', 1, 1)"), "L:T");
  selectalias("CUST");
  EXPECT_STREQ(ctypetext(fieldtext("CODE")), "Z101");
  EXPECT_EQ(sysvar.add, 0);
  value("TAB('CUST')");
  ASSERT_NE(dynamic_cast<CBrowseWnd*>(win.current), nullptr);
  hlscriptkey("<ESC>");
  EXPECT_EQ(value("UPDATE()"), "L:F");
}

TEST_F(Box, BoxsaveStoresThePlacementInTheModuleRecord) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  value("TAB('CUST')");
  auto* b = dynamic_cast<CBrowseWnd*>(win.current);
  ASSERT_NE(b, nullptr);
  b->m_frozen = "\x01";
  SCREENREGION r = b->SaveScreenRegion();
  ASSERT_GT(r.width, 0);
  CTYPE font = logfonttext(b->m_logFont, false);
  std::string wantfont = ctypetext(font);
  ctypefree(font);
  // The line as Python will print it: position and size, then the frozen columns as repr() writes
  // them, with the backslash form of the byte.
  std::string want = std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
                     std::to_string(r.height) + " '\\x01'\n";
  scrregionfree(r);
  value("BOXSAVE()");
  // A placement set for the next window must not reach the stored record, which is still compared
  // with the region taken before BOXSAVE.
  value("SETBOXPOS('TAB.CUST', 1, 1, 5, 20)");
  ::moduleclose("TAB.CUST", 0, "");
  selectno(CATAREA);
  // The file is read from disk below, so the changes are written out first.
  curcommit();
  // the font text through our reader (the catalogue's memos are its own format)
  char key[17] = "CUST";
  MODSTATE st = modload(key, "TAB", MODMISS_QUIET);
  ASSERT_EQ(st.status, 0);
  std::string remark4 = ctypetext(fieldtext("REMARK4"));
  modrestore(st);
  // the numbers and the frozen columns by python3-dbf, over a copy marked as a dBASE III table
  std::string bytes = readbytes(dir.file("SYSTEM.DBF"));
  // 0x83 marks a dBASE III table with a memo file, so a .DBT has to lie beside it. One 512-byte
  // header block, with block 1 as the next free one, makes an empty memo file.
  bytes[0] = char(0x83);
  writebytes(dir.file("CAT.DBF"), bytes);
  std::string dbt(512, '\0');
  dbt[0] = 1;
  writebytes(dir.file("CAT.DBT"), dbt);
  std::string out = runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                              "t = dbf.Table(sys.argv[1]); t.open()\n"
                              "for x in t:\n"
                              "  if x.module.strip() == 'TAB.CUST': print(int(x.no21), int(x.no22), int(x.no23), "
                              "int(x.no24), repr(x.sign3.strip()))\" " +
                              shellquote(dir.file("CAT.DBF")) + " 2>&1");
  EXPECT_EQ(out, want);
  EXPECT_EQ(remark4.substr(0, remark4.find_last_not_of(' ') + 1), wantfont);
  EXPECT_EQ(wantfont.find(' '), std::string::npos);
}

}  // namespace
