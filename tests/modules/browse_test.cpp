// Browse modules over a table another program wrote (python3-dbf, Big5 names), indexed in each
// edition, driven by scripted keys on the headless backend: paging by key group and the picked
// key, cell edits, appends and deletes with the totals against python3-dbf's sums, the lock
// rules of appends and write-backs against a second process, remembered layouts, bad catalogue
// input.
#include "modules/browse.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/colour.h"
#include "console/getedit.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/menubar.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "core/report.h"
#include "core/scramble.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "core/textfile.h"
#include "core/uitext.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/args.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "langcore/textrules.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/big5conv.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "print/prtbi.h"
#include "print/prtjob.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/support/station.h"
#include "tests/support/testsupport.h"

void cutbufferreset();   // the text editor's cut buffer, emptied (console/editrules.h)
std::vector<std::string> cliplines();             // the clipboard lines (console/editrules.h)
void clipset(std::vector<std::string> lines);

namespace {

// The customers as python3-dbf writes them: codes out of order, Big5 names, amounts.
const char* MAKECUST =
    "import dbf, sys\n"
    "t = dbf.Table(sys.argv[1], 'CODE C(4); NAME C(20); AMOUNT N(10,2)', codepage='cp950')\n"
    "t.open(dbf.READ_WRITE)\n"
    "rows = [('B201','基隆海產',760),('A102','台中機械',45210),('C301','高雄港務',88000),\n"
    "        ('A101','台北文具',12500.5),('C302','花蓮石材',3150.75),('B202','新竹電子',9900)]\n"
    "for r in rows: t.append(r)\n"
    "t.close()\n";

// AMOUNT summed over the records not deleted, as python3-dbf reads the file.
const char* SUMCUST =
    "import dbf, sys\n"
    "t = dbf.Table(sys.argv[1], codepage='cp950')\n"
    "t.open(dbf.READ_ONLY)\n"
    "print('%.2f' % sum(r.amount or 0 for r in t if not dbf.is_deleted(r)))\n"
    "t.close()\n";

std::string b5(const char* utf8) { return utf8tobig5(utf8); }

// The item rows of TAB.CUST: code, name, amount with a running total.
std::string custitems() {
  return "0\t0\t\"" + b5("代碼") + "\"\t4\tCODE\t\"\"\n"
         "0\t0\t\"" + b5("名稱") + "\"\t20\tNAME\t\"\"\n"
         "0\t1\t\"" + b5("金額") + "\"\t10\tAMOUNT\t\"9999999.99\"\n";
}

std::string compileitems(const std::string& text) {
  ARRAY rows;
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  rowssplit(t.c_str(), rows);
  CTYPE out;
  listcompile(rows, MASKTAB, out, nullptr);
  std::string obj = ctypetext(out);
  ctypefree(out);
  arrayfree(rows);
  return obj;
}

class Browse : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
    consolereset();
    modulereset();
    consoleinit();
    std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    wholecmdinstall();
    rulesinstall();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    browseset.lockwait = 1;
    modrunInstall();
    screeninstall();
    main = mainopen();
    ASSERT_EQ(cataloguecreate(dir.file("SYSTEM.DBF").c_str()), 0);
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    writebytes(dir.file("make.py"), MAKECUST);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("make.py") + " " + dir.file("CUST.DBF")).c_str()), 0);
    exclset(1);
    ASSERT_EQ(run("USE CUST\nINDEX ON CODE TAG CODE\nCLOSE\n"), 0);
    exclset(0);   // shared from here on, as at a station beside others
    writemodule("CUST", custitems(), 2, 5, 12, 60);
  }
  void TearDown() override {
    pfuiheadless();
    while (memvar.modnames.count > 0) {   // the windows a test left open
      std::string key = arraytext(memvar.modnames, memvar.modnames.count - 1);
      ::moduleclose(key.c_str(), 0, "");
    }
    ::moduleclose();
    delete main;
    browseset = BROWSESET();
    modwinhooks = MODWINHOOKS();
    arealistreset();
    exclset(0);
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    rulesreset();
    consolereset();
  }

  static int run(const std::string& source) {
    CTYPE obj;
    progcompile(source.c_str(), obj);
    EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
    int r = runmodule(ctypetext(obj), "INT.TEST", "", 0, "");
    ctypefree(obj);
    return r;
  }

  // The window fields of the module record kind.name: data file, caption, lines (screens),
  // cell rectangle, style 1.
  static void setwindow(const char* kind, const char* name, const char* file, const std::string& title,
                        const char* lines, int top, int left, int bottom, int right) {
    char buf[17] = {};
    std::strncpy(buf, name, 16);
    int area = areanum();
    MODSTATE st = modload(buf, kind, MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    ASSERT_TRUE(currlock(1));
    if (lines) curreplace("REMARK1", lines);
    curreplace("SIGN2", file);
    curreplace("NAME", ("\"" + title + "\"").c_str());
    for (auto [f, v] : {std::pair{"NO1", top}, {"NO2", left}, {"NO3", bottom}, {"NO4", right}, {"NO5", 1}})
      curreplacenum(f, v);
    curunlock();
    modrestore(st);
    selectno(area);
  }

  // TAB.<name> with its item rows, its data file and a cell rectangle.
  static void writemodule(const char* name, const std::string& items, int top, int left, int bottom,
                          int right, const char* file = "CUST") {
    std::string key = std::string("TAB.") + name;
    ASSERT_EQ(modulewrite(key.c_str(), "REMARK1", items.c_str(), compileitems(items).c_str()), 0);
    setwindow("TAB", name, file, b5("客戶"), nullptr, top, left, bottom, right);
  }

  // SCR.<name>: lines, items (code, name, amount) compiled into OBJ1, data file CUST.
  static void writescreen(const char* name, int top, int left, int bottom, int right) {
    std::string items = "0\t2\t10\t4\tCODE\n0\t3\t10\t20\tNAME\n0\t4\t10\t10\tAMOUNT\n";
    std::string lines = "\r\n " + b5("代碼") + "\r\n " + b5("名稱") + "\r\n " + b5("金額") + "\r\n";
    writescreen(name, items, lines, "CUST", top, left, bottom, right);
  }
  // SCR.<name> with the item rows and lines given over the data file (none: "").
  static void writescreen(const char* name, const std::string& items, const std::string& lines, const char* file,
                          int top, int left, int bottom, int right) {
    ARRAY rows;
    std::string t = items.substr(0, items.size() - 1);
    rowssplit(t.c_str(), rows);
    CTYPE obj;
    listcompile(rows, MASKSCR, obj, nullptr);
    arrayfree(rows);
    std::string key = std::string("SCR.") + name;
    ASSERT_EQ(modulewrite(key.c_str(), "REMARK3", items.c_str(), ctypetext(obj)), 0);
    ctypefree(obj);
    setwindow("SCR", name, file, "FORM", lines.c_str(), top, left, bottom, right);
  }
  // The system's own browse module TAB.<name> as kstmkcat makes it from its shipped file
  // (data/sysmod): its column rows and window fields, put into this catalogue.
  void shippedmodule(const char* name) {
    std::string key = std::string("TAB.") + name, ship = dir.file("ship");
    std::filesystem::create_directories(ship + "/none");
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(ship) + " -S " + shellquote(ship + "/none") + " " +
                      shellquote(std::string(KST_SOURCE) + "/data/sysmod/" + key + ".tab") + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int area = areanum();
    selectno(52);   // a catalogue table opens in a system area
    ASSERT_EQ(curuse((ship + "/SYSTEM.DBF").c_str()), 0);
    curgotop();
    while (!cureof() && rtrim(fieldbytes("MODULE")) != key) curskip(1);
    ASSERT_FALSE(cureof()) << key;
    const char* fields[] = {"NAME", "NO1", "NO2", "NO3", "NO4", "NO5"};
    std::vector<std::string> values;
    for (const char* f : fields) values.push_back(fieldbytes(f));
    CTYPE items = fieldtext("REMARK3");
    std::string rows = ctypetext(items);
    ctypefree(items);
    curuse("");
    selectno(area);
    ASSERT_EQ(modulewrite(key.c_str(), "REMARK3", rows.c_str(), compileitems(rows).c_str()), 0);
    char buf[17] = {};
    std::strncpy(buf, name, 16);
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    ASSERT_TRUE(currlock(1));
    for (size_t i = 0; i < values.size(); i++) curreplace(fields[i], values[i].c_str());
    curunlock();
    modrestore(st);
    selectno(area);
  }
  // TAB.<name> over rows of text handed in: one column of the first cell.
  static void writetextmodule(const char* name) {
    std::string items = "0\t0\t\"ROW\"\t30\tROW\t\"\"\n";
    std::string key = std::string("TAB.") + name;
    ASSERT_EQ(modulewrite(key.c_str(), "REMARK1", items.c_str(), compileitems(items).c_str()), 0);
  }

  // Built-in calls as expressions, outside a program: the windows they open stay open.
  static void calls(std::initializer_list<const char*> exprs) {
    for (const char* e : exprs) {
      std::string msgs;
      exprreported(e, &msgs);
      EXPECT_EQ(msgs, "") << e;
    }
  }

  void keys(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (n[0] == '<' && n[1]) hlscriptkey(n);
      else hlscripttext(n);
    }
  }

  std::string pysum() {
    run("CLOSE\n");
    writebytes(dir.file("sum.py"), SUMCUST);
    std::string out = runoutput("/usr/bin/python3 " + dir.file("sum.py") + " " + dir.file("CUST.DBF"));
    run("USE CUST ORDER CODE\n");
    return out.substr(0, out.find('\n'));
  }

  static std::string fmt(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
  }

  std::vector<std::string> screen(const CBrowseWnd* w) { return hlscreentext(w->paneid()); }

  // The code tag built again as one that keeps each code once.
  void uniquecodes() {
    ASSERT_EQ(run("CLOSE\n"), 0);
    exclset(1);
    ASSERT_EQ(run("USE CUST\n"), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, "CODE\tCODE\t0\t1\n", BUILDPROD), 0);
    ASSERT_EQ(run("CLOSE\n"), 0);
    exclset(0);
  }

  // The data dictionary DICT as python3-dbf writes it (two type entries, two others) and its
  // pick list TAB.DICT.
  void makedict() {
    writebytes(dir.file("dict.py"),
               "import dbf, sys\n"
               "t = dbf.Table(sys.argv[1], 'TYPE L; DESCRIP C(30)', codepage='cp950')\n"
               "t.open(dbf.READ_WRITE)\n"
               "for r in [(True, 'money'), (False, 'CUST->AMOUNT'), (False, 'CUST->NAME'), (True, 'text')]:\n"
               "    t.append(r)\n"
               "t.close()\n");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("dict.py") + " " + dir.file("DICT.DBF")).c_str()), 0);
    writemodule("DICT", "0\t0\t\"D\"\t30\tDESCRIP\t\"\"\n", 2, 2, 10, 40, "DICT");
  }
};

// TABSELE by key group of one character: one row per group, the cursor moved down twice,
// Enter picks the third group's first code.
TEST_P(Browse, PagesByKeyGroupAndReturnsThePickedKey) {
  std::string none;
  newvar("PICKED", none.c_str(), 'C');
  keys({"<DOWN>", "<DOWN>", "<ENTER>"});
  ASSERT_EQ(run("EXTERNAL PICKED\nUSE CUST ORDER CODE\nPICKED = TABSELE('CUST', '', '', '', '', 1)\n"), 0);
  void* v = nullptr;
  ASSERT_EQ(varvalue(memvarfind("PICKED"), &v), 'C');
  EXPECT_STREQ(static_cast<const char*>(v), "C301");
  EXPECT_EQ(modulefind("TAB.CUST"), -1);   // a pick closes the window it opened

  // without key groups every record is a row, in code order; Esc picks nothing
  keys({"<DOWN>", "<ESC>"});
  ASSERT_EQ(run("EXTERNAL PICKED\nPICKED = TABSELE('CUST')\n"), 0);
  ASSERT_EQ(varvalue(memvarfind("PICKED"), &v), 'C');
  EXPECT_STREQ(static_cast<const char*>(v), "");
}

// Item rows of two text cells A and B, six wide.
std::string twocells() { return "0\t0\t\"A\"\t6\tA\t\"\"\n0\t0\t\"B\"\t6\tB\t\"\"\n"; }

// Ctrl-PgDn over key groups of one character: the last page ends with the last group's first
// record, each group once.
TEST_P(Browse, CtrlPgDnEndsThePageWithTheLastKeyGroup) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
  w->m_keyGroup = 1;
  w->FillBrowsePage(1);
  keys({"<CTRL-PGDN>", "<ENTER>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 13);
  ASSERT_EQ(w->m_rows.size(), 3u);
  EXPECT_EQ(w->m_cursor, 2);
  std::vector<std::string> rows = screen(w);
  const char* codes[] = {"A101", "B201", "C301"};
  for (int i = 0; i < 3; i++) EXPECT_EQ(rows[size_t(i + 1)].substr(0, 4), codes[i]);
  curgoto(w->cursorrecord());
  EXPECT_EQ(fieldbytes("CODE"), "C301");
}

// The mouse on a browse of code, name (20 wide) and amount: a click moves the row cursor, a
// double click picks; the name heading's right border dragged resizes it (its "@S" picture
// follows, the bar kept two columns past the start); a double click on a heading freezes the
// column and frees it again; a click on the totals row moves down a line; with a cell cursor
// a click edits the cell under it.
TEST_P(Browse, MouseMovesResizesFreezesAndPicks) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
  ASSERT_EQ(w->m_columns[1].col, 5);
  ASSERT_EQ(w->m_columns[1].width, 20);
  w->m_columns[1].pictext = "@S20";
  scriptmouse(w, PM_LBUTTONDOWN, 3, 1);     // the third row
  scriptmouse(w, PM_LBUTTONUP, 3, 1);
  scriptmouse(w, PM_LBUTTONDOWN, 0, 25);    // the name's right border to column 15
  scriptmouse(w, PM_MOUSEMOVE, 0, 18);
  scriptmouse(w, PM_MOUSEMOVE, 0, 15);
  scriptmouse(w, PM_LBUTTONUP, 0, 15);
  keys({"<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(w->m_cursor, 2);
  EXPECT_EQ(w->m_columns[1].width, 10);
  EXPECT_EQ(w->m_columns[1].pictext, "@S10");
  EXPECT_EQ(w->m_columns[2].col, 16);
  EXPECT_NE(screen(w)[0].find("金額"), std::string::npos);

  scriptmouse(w, PM_LBUTTONDOWN, 0, 15);    // dragged left past the start: two columns wide
  scriptmouse(w, PM_MOUSEMOVE, 0, 1);
  scriptmouse(w, PM_LBUTTONUP, 0, 1);
  scriptmouse(w, PM_LBUTTONDBL, 0, 10);     // the amount's heading: frozen, drawn first
  keys({"<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(w->m_columns[1].width, 2);
  EXPECT_EQ(w->m_frozen, "\x03");
  EXPECT_EQ(w->m_columns[2].col, 0);
  scriptmouse(w, PM_LBUTTONDBL, 0, 1);      // freed again
  scriptmouse(w, PM_LBUTTONDOWN, w->m_viewBottom - w->m_viewTop, 1);   // the totals row
  scriptmouse(w, PM_LBUTTONUP, w->m_viewBottom - w->m_viewTop, 1);
  scriptmouse(w, PM_LBUTTONDBL, 2, 1);      // the second row picked
  EXPECT_EQ(w->RunBrowse(0, 0), 13);
  EXPECT_EQ(w->m_frozen, "");
  EXPECT_EQ(w->m_cursor, 1);
  curgoto(w->cursorrecord());
  EXPECT_EQ(fieldbytes("CODE"), "A102");
  sysvar.mousemode = 0;

  CBrowseWnd* cells = nullptr;   // a cell cursor: the click edits the amount of the third row
  ::moduleclose("TAB.CUST", 0, "");
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &cells), 0);
  scriptmouse(cells, PM_LBUTTONDOWN, 3, cells->m_columns[2].col + 1);
  keys({"1", "<ENTER>", "<ESC>"});
  EXPECT_EQ(cells->RunBrowse(-1, 0), 0);
  sysvar.mousemode = 0;
  EXPECT_EQ(cells->m_curColumn, 2);
  curgoto(cells->cursorrecord());
  EXPECT_EQ(fieldbytes("CODE"), "B201");
  EXPECT_EQ(std::atof(fieldbytes("AMOUNT").c_str()), 1);
}

// The mouse wheel over a browse's pane (the line moves of its scroll bar, three a notch): down
// moves the row cursor three rows on and stops at the last record, up moves it back. A browse
// module without a title is captioned by its name.
TEST_P(Browse, TheWheelMovesTheCursor) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
  EXPECT_EQ(pui().wincaption(w->frameid()), b5("客戶"));
  auto wheel = [&](int code, int notches) {
    PMSG m;
    m.kind = PM_VSCROLL;
    m.window = w->paneid();
    m.key = code;
    m.repeat = 3 * notches;
    hlscriptmsg(m);
  };
  struct {
    int code, notches;
    const char* at;
  } turns[] = {{1, 1, "B202"}, {1, 2, "C302"}, {0, 1, "B201"}, {0, 3, "A101"}};
  for (const auto& t : turns) {
    wheel(t.code, t.notches);
    keys({"<ESC>"});
    EXPECT_EQ(w->RunBrowse(-1, 0), 0);
    curgoto(w->cursorrecord());
    EXPECT_EQ(fieldbytes("CODE"), t.at) << t.code << " " << t.notches;
  }
  ::moduleclose("TAB.CUST", 0, "");
  setwindow("TAB", "CUST", "CUST", "", nullptr, 2, 5, 12, 60);   // untitled
  ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
  EXPECT_EQ(pui().wincaption(w->frameid()), "CUST");
}

// Block copy and paste in a browse of text rows of two cells: the block from the first line
// to the second goes to the clipboard lines with character 7 between cells, and pastes back at
// the third line; a clipboard line of another cell count is not pasted.
TEST_P(Browse, BlockCopyAndPasteOfTextRows) {
  writemodule("ROWS", twocells(), 2, 5, 12, 40, "");
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("ROWS", "a1\tb1\na2\tb2\na3\tb3\n", "0000001", 0, &w), 0);
  ASSERT_EQ(w->m_text.size(), 3u);
  keys({"<F6>", "<DOWN>", "<F6>", "<DOWN>", "<F7>", "<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(cliplines(), (std::vector<std::string>{"a1\ab1", "a2\ab2"}));
  std::vector<std::vector<std::string>> want = {{"a1", "b1"}, {"a2", "b2"}, {"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}};
  EXPECT_EQ(w->m_text, want);
  EXPECT_TRUE(w->m_layoutChanged);

  clipset({"x\ay", "one cell", "p\aq\ar"});
  keys({"<CTRL-PGUP>", "<F7>", "<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  ASSERT_EQ(w->m_text.size(), 6u);
  EXPECT_EQ(w->m_text[0], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(w->m_text[1], (std::vector<std::string>{"a1", "b1"}));
  cutbufferreset();
}

// A hot key runs its action: a line to go to set there (as CMPMSG sets it) moves a text
// browse's cursor to it; a switch to another window made there ends the loop with -2.
TEST_P(Browse, HotKeyActionsMoveTheCursorOrSwitchWindows) {
  writetextmodule("LINES");
  setwindow("TAB", "LINES", "", "LINES", nullptr, 2, 5, 12, 40);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("LINES", "one\ntwo\nthree\nfour\n", "0000001", 0, &w), 0);
  HOTKEYTABLE* table = hotkeyinit();
  hotkeyset([] { modwin.gotoline = 2; }, -1, 0, "", nullptr, nullptr);    // F2
  static CTextScreenWnd* other = nullptr;
  other = main;
  hotkeyset([] { win.switchtarget = other; }, -2, 0, "", nullptr, nullptr);   // F3
  keys({"<F2>", "<ENTER>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 13);
  EXPECT_EQ(w->m_first + w->m_cursor, 2);
  EXPECT_EQ(modwin.gotoline, -1);
  keys({"<F3>"});
  lang.modstep = 7;   // the running statement's counters come back however the loop ended
  EXPECT_EQ(w->RunBrowse(-1, 0), -2);
  EXPECT_EQ(lang.modstep, 7);
  win.switchtarget = nullptr;
  hotkeyfree(table);
  intpstate.stepmode = 3;   // the debugger's step request: the loop ends, step mode stays
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(intpstate.stepmode, 1);
  intpstate.stepmode = 0;
}

// A key while the browse is minimized restores it and is not taken as a key.
TEST_P(Browse, AKeyRestoresAMinimizedBrowse) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
  w->OnSysCommand(PSC_MINIMIZE);
  ASSERT_EQ(w->m_zoom, 2);
  keys({"C", "<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(w->m_zoom, 0);
  EXPECT_EQ(w->m_cursor, 0);   // "C" searched nothing
}

// On the catalogue while the generator unwinds (GEN_SWT 2) the loop ends at once with Esc and
// hands the cursor row's module key to the generator as its return point.
TEST_P(Browse, EscOnTheCatalogueRemembersTheModuleForTheGenerator) {
  writemodule("MODS", "0\t0\t\"M\"\t20\tMODULE\t\"\"\n", 2, 5, 12, 40, "SYSTEM");
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("MODS", "", "0000001", 0, &w), 0);
  ASSERT_GT(w->cursorrecord(), 0);
  curgoto(w->cursorrecord());
  std::string want = fieldbytes("MODULE");
  want.erase(want.find_last_not_of(' ') + 1);
  static std::string marked;
  marked.clear();
  CBrowseWnd::hooks.genmarkset = [](const char* key) { marked = key; };
  sysvar.genswt = 2;
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  sysvar.genswt = 0;
  EXPECT_EQ(marked, want);
  EXPECT_FALSE(marked.empty());
  CBrowseWnd::hooks = CBrowseWnd::HOOKS();
}

// A definition template's keys: Down marks a column and swaps it with the one the cursor is on
// next, Enter answers the current column, Del deletes the column's definition (the last one
// gone ends the loop with 0), Esc answers -1; the generator's list is told of each change.
TEST_P(Browse, DefinitionTemplateKeysEditItsColumns) {
  writemodule("ROWS", twocells(), 2, 5, 12, 40, "");
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("ROWS", "a\tb\n", "0100001", 0, &w), 0);
  w->m_templateKind = 1;
  static std::string edits;
  edits.clear();
  CBrowseWnd::hooks.columnsedited = [](CBrowseWnd*, int kind, int a, int b) {
    edits += std::to_string(kind) + ":" + std::to_string(a) + std::to_string(b) + " ";
  };
  keys({"<RIGHT>", "<DOWN>", "<LEFT>", "<DOWN>", "<ENTER>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);   // the current column
  EXPECT_EQ(w->m_columns[0].headtext, "B");
  EXPECT_EQ(w->m_columns[1].headtext, "A");
  keys({"<RIGHT>", "<ENTER>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 1);
  keys({"<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), -1);
  keys({"<DEL>", "<DEL>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_TRUE(w->m_columns.empty());
  EXPECT_EQ(edits, "1:10 0:10 0:00 ");
  CBrowseWnd::hooks = CBrowseWnd::HOOKS();
}

// A cell edit, an append and a delete: the running total follows each and equals the sum
// python3-dbf reads from the file afterwards; the page shows Big5 names in code order.
TEST_P(Browse, EditsAppendsAndDeletesWithTheTotalsRight) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->m_columns.size(), 3u);
  EXPECT_EQ(fmt(w->m_columns[2].total), pysum());
  std::vector<std::string> rows = screen(w);
  ASSERT_GT(rows.size(), 3u);
  EXPECT_EQ(rows[1].substr(0, 4), "A101");
  EXPECT_NE(rows[1].find("台北文具"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2].substr(0, 4), "A102");

  // A102's amount becomes 500; a new row D401 with 77; B201 (760) deleted after its question
  keys({"<DOWN>", "<RIGHT>", "<RIGHT>", "500", "<ENTER>",
        "<INS>", "D401", "<RIGHT>", "<RIGHT>", "77", "<ENTER>",
        "<CTRL-PGUP>", "<DOWN>", "<DOWN>", "<DEL>", "<ESC>"});
  pfscriptkeys({'Y'});   // the delete's question
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  double expect = 12500.5 + 500 + 88000 + 3150.75 + 9900 + 77;
  EXPECT_EQ(fmt(w->m_columns[2].total), fmt(expect));
  ::moduleclose("TAB.CUST", 0, "");
  EXPECT_EQ(pysum(), fmt(expect));
  ASSERT_EQ(run("SET DELETED ON\n"), 0);
  // the totals computed again over the table agree
  CBrowseWnd* again = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &again), 0);
  EXPECT_EQ(fmt(again->m_columns[2].total), fmt(expect));
}

// A table python3-dbf writes (cp950) from its structure and rows ("('A1', 10), ..."), indexed
// on CODE by us.
void makecodetable(const TempDir& dir, const char* name, const char* structure, const char* rows) {
  std::string py = dir.file(std::string(name) + ".py");
  writebytes(py, std::string("import dbf, sys\n"
                             "t = dbf.Table(sys.argv[1], '") + structure + "', codepage='cp950')\n"
                             "t.open(dbf.READ_WRITE)\n"
                             "for r in [" + rows + "]: t.append(r)\n"
                             "t.close()\n");
  std::string file = dir.file(std::string(name) + ".DBF");
  ASSERT_EQ(std::system(("/usr/bin/python3 " + py + " " + file).c_str()), 0);
  exclset(1);
  CTYPE obj;
  progcompile((std::string("USE ") + name + "\nINDEX ON CODE TAG CODE\nCLOSE\n").c_str(), obj);
  EXPECT_EQ(runmodule(ctypetext(obj), "INT.MAKE", "", 0, ""), 0);
  ctypefree(obj);
  exclset(0);
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Code and amount with a running total.
std::string codeamountitems() {
  return "0\t0\t\"C\"\t4\tCODE\t\"\"\n0\t1\t\"A\"\t12\tAMOUNT\t\"999999999.99\"\n";
}

// The table at path, or the catalogue in its own area, as another station opens it.
std::function<bool()> stationtable(const std::string& path, bool catalogue) {
  return [path, catalogue] {
    return catalogue ? catalogueopen(path.c_str()) == 0 && selectno(CATAREA) == 0
                     : areaselect(0) == 0 && curuse(path.c_str()) == 0;
  };
}

// What the stand-in of the generator's file delete saw when it was called.
struct DELFILESSEEN {
  int calls = 0;
  int area = 0;
  bool deleted = false;
  std::string module;
} delfilesseen;

// A delete the user may not make (message 49) or that another station's busy mark refuses
// (message 115) leaves the record, the row and the totals; then it goes, and the busy mark this
// station set is taken off the deleted record.
TEST_P(Browse, ARefusedDeleteKeepsTheRecordAndTheTotals) {
  makecodetable(dir, "BUSY", "CODE C(4); AMOUNT N(12,2); TRS_SWT L", "('A1', 10, False), ('A2', 20, False)");
  writemodule("BUSY", codeamountitems(), 2, 5, 12, 60, "BUSY");
  ASSERT_EQ(run("USE BUSY ORDER CODE\n"), 0);
  int area = areanum();
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("BUSY", "", "1111001", 0, &w), 0);
  ASSERT_NE(w, nullptr);
  int32_t first = w->cursorrecord();
  ASSERT_GT(first, 0);
  auto busy = [&](const char* mark) {
    curgoto(first);
    ASSERT_TRUE(currlock(1));
    curreplace("TRS_SWT", mark);
    curunlock();
  };
  sysvar.lantype = 2;   // a network: stations mark the records they change
  arraysetstr(msgtab, "No right", 49);
  arraysetstr(msgtab, "Busy elsewhere", 115);
  struct CASE {
    const char* what;
    int msg;
    std::function<void()> set, undo;
  } cases[] = {
      {"no right: the record's OWNER is not the user", 49, [&] { arearightset(area, '3'); },
       [&] { arearightset(area, ' '); }},
      {"busy at another station", 115, [&] { busy("T"); }, [&] { busy("F"); }},
  };
  for (const CASE& c : cases) {
    c.set();
    pfscriptkeys({13});   // the warning's OK
    errorstate.box = BOXREC();
    EXPECT_FALSE(w->DeleteRow(false)) << c.what;
    EXPECT_NE(errorstate.box.text.find(msgtext(c.msg)), std::string::npos) << c.what << ": " << errorstate.box.text;
    curgoto(first);
    EXPECT_FALSE(curdeleted()) << c.what;
    EXPECT_EQ(w->cursorrecord(), first) << c.what;
    EXPECT_EQ(fmt(w->m_columns[1].total), "30.00") << c.what;
    c.undo();
  }
  EXPECT_TRUE(w->DeleteRow(false));
  EXPECT_EQ(fmt(w->m_columns[1].total), "20.00");
  EXPECT_NE(w->cursorrecord(), first);
  curgoto(first);
  EXPECT_TRUE(curdeleted());
  EXPECT_EQ(fieldbytes("TRS_SWT"), "F") << "the station's busy mark stayed";
  sysvar.lantype = 1;
  arraysetstr(msgtab, "", 49);
  arraysetstr(msgtab, "", 115);
}

// A delete runs the window's after-delete expression with its macro on the deleted record and
// gives back the slots it took; a window whose totals follow this one's (a parent whose TOTAL a
// post rule keeps) takes its current row out before the delete and counts it again after, so
// its total equals the parent's posted figure.
TEST_P(Browse, DeleteRunsItsAfterDeleteExpressionAndRecountsTheTotalsTargets) {
  makecodetable(dir, "TOT", "CODE C(4); AMOUNT N(12,2)", "('ALL', 159521.25)");
  writemodule("TOT", codeamountitems(), 14, 5, 20, 60, "TOT");
  ASSERT_EQ(run("SELECT 2\nUSE TOT ORDER CODE\nSELECT 1\nUSE CUST ORDER CODE\n"), 0);
  dictrulesfromtext("3\tTOT\t'ALL'\tAMOUNT\tAMOUNT\n", true, "");   // CUST's amounts post into TOT
  CBrowseWnd* parent = nullptr;
  ASSERT_EQ(tabopen("TOT", "", "1111001", 0, &parent), 0);
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(run("SELECT 1\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  ASSERT_NE(w, nullptr);
  w->m_totalTargets.push_back(parent);
  EXPECT_EQ(fmt(parent->m_columns[1].total), "159521.25");

  calls({"ARRAY('Q',1)"});
  std::string act = "ASET(Q,1,CODE)";
  newvar("ACT", act.c_str(), 'C');
  ASSERT_EQ(run("SET DELETED ON\nSELECT 1\n"), 0);
  // A101 without an after-delete expression, then B201 with one: the expression's slots go back
  int32_t slots = memvar.slots.nextfree;
  EXPECT_TRUE(w->DeleteRow(false));
  int32_t taken = memvar.slots.nextfree - slots;
  ctypeset(w->m_eraseAction, "&ACT");
  w->m_cursor = 1;   // B201, 760
  slots = memvar.slots.nextfree;
  EXPECT_TRUE(w->DeleteRow(false));
  EXPECT_EQ(memvar.slots.nextfree - slots, taken);
  EXPECT_EQ(exprvalue("AREAD(Q,1)"), "C:B201");
  EXPECT_EQ(fmt(w->m_columns[2].total), "146260.75");
  ASSERT_EQ(run("SELECT 2\n"), 0);
  EXPECT_EQ(fieldbytes("AMOUNT"), "   146260.75") << "the post rules took the amounts back";
  EXPECT_EQ(fmt(parent->m_columns[1].total), "146260.75");
  // the cursor on the same screen row, now the next record
  EXPECT_EQ(w->m_cursor, 1);
  ASSERT_TRUE(w->selectown());
  curgoto(w->cursorrecord());
  EXPECT_EQ(fieldbytes("CODE"), "B202");
}

// In the catalogue a DBF. module's table files go only once its record is deleted: while
// another station holds the record the delete is refused and the files are left alone.
TEST_P(Browse, CatalogueDeletesADbfModulesFilesOnlyAfterItsRecord) {
  std::string path = dir.file("SYSTEM.DBF");
  int area = areanum();
  selectno(CATAREA);   // the catalogue shared, as among stations
  curclose();
  selectno(area);
  ASSERT_EQ(catalogueopen(path.c_str()), 0);
  ASSERT_EQ(modulewrite("DBF.CUST", "REMARK1", "CODE\tC\t4\t0\n", nullptr), 0);
  writemodule("MODS", "0\t0\t\"M\"\t20\tMODULE\t\"\"\n", 2, 2, 12, 40, "SYSTEM");
  char name[17] = "CUST";
  MODSTATE st = modload(name, "DBF", MODMISS_QUIET);
  ASSERT_EQ(st.status, 0);
  int32_t rec = int32_t(currecno());
  modrestore(st);
  selectno(CATAREA);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("MODS", "", "1111001", rec, &w), 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->cursorrecord(), rec);
  delfilesseen = DELFILESSEEN();
  CBrowseWnd::genhooks.dbfdelfiles = [](bool ask) {
    delfilesseen.calls++;
    delfilesseen.area = areanum();
    delfilesseen.deleted = curdeleted();
    delfilesseen.module = fieldbytes("MODULE");
    EXPECT_TRUE(ask);
  };

  {
    OTHERSTATION other(stationtable(path, true), rec);
    ASSERT_TRUE(other.holding);
    pfclockfakemonotonic(true);   // the lock wait's seconds pass at once
    pfscriptanswers({0, 0, 0});   // stop waiting
    EXPECT_FALSE(w->DeleteRow(false));
    pfclockreal();
  }
  EXPECT_EQ(delfilesseen.calls, 0) << "the files went with the record still there";
  selectno(CATAREA);
  curgoto(rec);
  EXPECT_FALSE(curdeleted());

  EXPECT_TRUE(w->DeleteRow(false));
  EXPECT_EQ(delfilesseen.calls, 1);
  EXPECT_EQ(delfilesseen.area, CATAREA);
  EXPECT_TRUE(delfilesseen.deleted);
  EXPECT_EQ(delfilesseen.module.substr(0, 8), "DBF.CUST");
  CBrowseWnd::genhooks = CBrowseWnd::GENHOOKS();
}

// An append in a catalogue list makes a module of the kind the scope's top key names, with the
// name the user gives: it is the new cursor row. No name, or no scope, appends nothing.
TEST_P(Browse, CatalogueAppendMakesAModuleOfTheScopesKind) {
  writemodule("MODS", "0\t0\t\"M\"\t20\tMODULE\t\"\"\n", 2, 2, 12, 40, "SYSTEM");
  static std::string asked, answer;
  CBrowseWnd::genhooks.modulename = [](const char* kind) {
    asked = kind;
    return answer;
  };
  std::strcpy(sysvar.modswt, "0");
  struct CASE {
    const char* scope;
    const char* answer;
    const char* made;   // the key of the module made, "" none
  } cases[] = {{"HLP.", "NEWPAGE", "HLP.NEWPAGE"}, {"HLP.", "", ""}, {"", "OTHER", ""}};
  for (const CASE& c : cases) {
    selectno(CATAREA);
    curscope(c.scope, c.scope);
    int32_t count = curreccount();
    CBrowseWnd* w = nullptr;
    ASSERT_EQ(tabopen("MODS", "", "1010000", 0, &w), 0);
    ASSERT_NE(w, nullptr);
    asked = "";
    answer = c.answer;
    EXPECT_EQ(w->AppendRow(true, 0, false), *c.made != 0) << c.scope << " " << c.answer;
    EXPECT_EQ(asked, *c.scope ? "HLP" : "") << "the kind asked for";
    selectno(CATAREA);
    EXPECT_EQ(curreccount(), count + (*c.made ? 1 : 0));
    if (*c.made) {
      curgoto(w->cursorrecord());
      EXPECT_EQ(rtrim(fieldbytes("MODULE")), c.made);
      EXPECT_EQ(fieldbytes("SWT5").substr(0, 1), "0");
    }
    ::moduleclose("TAB.MODS", 0, "");
    selectno(CATAREA);
    curscope("", "");
  }
  CBrowseWnd::genhooks = CBrowseWnd::GENHOOKS();
}

// An appended record gets the table's append rules (a fill rule), as a screen's does; a row
// saved in row editing gets the change rules, a cell edit alone does not.
TEST_P(Browse, AppendsAndSavedRowsRunTheTablesRules) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  dictrulesfromtext("5\t\t\tNAME\t'NEW '+CODE\n", true, "");
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  keys({"<INS>", "E501", "<ESC>"});   // the code fills its field and ends the cell
  w->RunBrowse(-1, 0);
  curgobottom();
  EXPECT_EQ(fieldbytes("CODE"), "E501");
  EXPECT_EQ(rtrim(fieldbytes("NAME")), "NEW") << "filled when appended, while the code was blank";
  ::moduleclose("TAB.CUST", 0, "");

  ASSERT_EQ(tabopen("CUST", "", "1010B01", 0, &w), 0);
  keys({"<INS>", "D401", "<ENTER>", "5", "<ENTER>",   // a new row, saved
        "<ESC>", "<ESC>"});                           // the next new row left: deleted
  w->RunBrowse(-1, 0);
  ASSERT_EQ(run("SET DELETED ON\nSEEK 'D401'\n"), 0);
  EXPECT_EQ(fieldbytes("CODE"), "D401");
  EXPECT_EQ(rtrim(fieldbytes("NAME")), "NEW D401") << "the saved row's change rules";
  ::moduleclose("TAB.CUST", 0, "");

  // record items: the row's rules run when it is written whole
  writemodule("RCUST", "4\t0\t\"C\"\t4\tCODE\t\"\"\n4\t1\t\"A\"\t10\tAMOUNT\t\"9999999.99\"\n", 2, 5,
              12, 60);
  ASSERT_EQ(tabopen("RCUST", "", "1010B01", 0, &w), 0);
  ASSERT_EQ(w->m_keyMode, 2);
  keys({"<INS>", "D402", "6", "<ENTER>", "<ESC>", "<ESC>"});
  w->RunBrowse(-1, 0);
  ASSERT_EQ(run("SEEK 'D402'\n"), 0);
  EXPECT_EQ(rtrim(fieldbytes("NAME")), "NEW D402") << "the appended record's rules";
}

// The append holds the table lock only while the record is added: with the new row stored and
// the window still open, another process locks the whole table and writes.
TEST_P(Browse, AppendLeavesTheTableToOtherStations) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  keys({"<INS>", "E501", "<ESC>"});   // a full field ends by itself
  w->RunBrowse(-1, 0);
  std::string path = dir.file("CUST.DBF");
  int child = fork();
  if (child == 0) {
    arealistreset();
    exclset(0);
    int ok = areaselect(0) == 0 && curuse(path.c_str()) == 0 && curflock(0);
    if (ok) {
      curgoto(1);
      curreplace("NAME", "OTHER");
      curunlock();
    }
    curclose();
    _exit(ok ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the table stayed locked";
  curgoto(1);
  EXPECT_EQ(fieldbytes("NAME").substr(0, 5), "OTHER");
  curgobottom();
  EXPECT_EQ(fieldbytes("CODE"), "E501");
  EXPECT_GT(w->cursorrecord(), 6);
}

// Ins in a pick list over a table with a unique tag (switch "1411": append, cells kept editing,
// delete; the row edited whole): a row typed and saved is appended, the next new row left by
// Esc leaves no blank key behind, so a later Ins appends again; no key is left unread.
TEST_P(Browse, InsInAPickListOverAUniqueTagAppendsRows) {
  uniquecodes();
  std::string none;
  newvar("PICKED", none.c_str(), 'C');
  keys({"<INS>", "E501", "ONE", "<ENTER>", "5", "<ENTER>",   // saved; the next new row ...
        "<ESC>",                                           // ... left
        "<INS>", "E502", "TWO", "<ENTER>", "6", "<ENTER>", "<ESC>",
        "<ESC>"});                                         // the pick ends
  ASSERT_EQ(run("EXTERNAL PICKED\nUSE CUST ORDER CODE\nPICKED = TABSELE('CUST', '', '', '1411')\n"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(curreccount(), 8);
  const char* codes[] = {"E501", "E502"};
  for (int32_t r = 7; r <= 8; r++) {
    curgoto(r);
    EXPECT_EQ(fieldbytes("CODE"), codes[r - 7]);
    EXPECT_FALSE(curdeleted());
  }
}

// A write-back whose record lock another process holds asks message 131, keeps the edited
// amount in the field, and stores it when the lock comes free.
TEST_P(Browse, RefusedRecordLockKeepsTheEditedText) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  curgotop();
  int32_t first = int32_t(currecno());   // A101 in code order
  OTHERSTATION other(stationtable(dir.file("CUST.DBF"), false), first);
  ASSERT_TRUE(other.holding);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  // the lock wait's question: the other process lets go meanwhile, the user answers no
  std::string asked;
  PFUI ui;
  ui.getkey = [] { return 27; };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.beep = [] {};
  ui.ask = [&](const char* text, int) {
    asked = text;
    other.release();
    return 0;
  };
  pfuiinstall(ui);
  // the refusal puts the edited amount back into the field; Enter stores it
  keys({"<RIGHT>", "<RIGHT>", "4321", "<ENTER>", "<ENTER>", "<ESC>"});
  w->RunBrowse(-1, 0);
  pfuiheadless();
  EXPECT_EQ(asked.substr(0, 4), "131 ");
  curgoto(first);
  EXPECT_EQ(fieldbytes("AMOUNT"), "   4321.00");
}

// A number column without a picture shows its cells in the field's own width and decimals and
// edits them so (N10.2); the window's close button in the middle of a cell's edit keeps the
// digits typed, as Enter would, and ends the browse as Esc does.
TEST_P(Browse, ANumberCellInItsOwnDecimalsAndTheCloseButtonKeepsTheEdit) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  curgotop();
  int32_t first = int32_t(currecno());   // A101 in code order
  writemodule("CUSTN", "0\t0\t\"C\"\t4\tCODE\t\"\"\n0\t0\t\"A\"\t10\tAMOUNT\t\"\"\n", 2, 5, 12, 60);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUSTN", "", "1111001", 0, &w), 0);
  std::vector<std::string> rows = screen(w);
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[1].substr(0, 16), "A101   12500.50") << rows[1];
  EXPECT_EQ(rows[2].substr(0, 16), "A102   45210.00") << rows[2];
  PMSG close;
  close.kind = PM_SYSCOMMAND;
  close.window = w->frameid();
  close.key = PSC_CLOSE;
  keys({"<RIGHT>", "77.5"});
  hlscriptmsg(close);
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  curgoto(first);
  EXPECT_EQ(fieldbytes("AMOUNT"), "     77.50");
}

// Closing remembers the rectangle, the top row's record and the font; the next opening of the
// same module starts there.
TEST_P(Browse, ReopenedWindowKeepsItsLayout) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  keys({"<PGDN>", "<ESC>"});
  w->RunBrowse(-1, 0);
  ASSERT_FALSE(w->m_rows.empty());
  uint32_t top = w->m_rows[0];
  PRECT before = pui().winrect(w->frameid());
  ::moduleclose("TAB.CUST", 0, "");
  SCREENREGION r;
  scrregioninit(r);
  int32_t start = 0;
  ASSERT_TRUE(modulelayout("TAB.CUST", r, &start));
  EXPECT_EQ(start, int32_t(top));
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.left, 5);
  EXPECT_NE(std::string(ctypetext(r.text)).find(','), std::string::npos);
  scrregionfree(r);
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  EXPECT_EQ(w->m_rows[0], top);
  PRECT after = pui().winrect(w->frameid());
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.width(), before.width());
}

// Catalogue input read as blank and clipped: a layout template shorter than its fixed
// positions, negative, huge and non-numeric widths, a rectangle past the main window.
TEST_P(Browse, BadCatalogueInputIsReadAsBlankAndClipped) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  for (const char* text : {"TABBRW", "TABBRW,CUST", "TABBRW,CUST    title"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(tabopen("SHORT", text, "", 0, &w), 0);
    EXPECT_EQ(w->m_columns.size(), 0u);
    ::moduleclose("TAB.SHORT", 0, "");
  }
  std::string items = "0\t0\t\"A\"\t-5\tCODE\n"
                      "0\t0\t\"B\"\t99999999\tNAME\n"
                      "0\t0\t\"HEAD\"\txyz\tAMOUNT\n"
                      "0\n";
  writemodule("ODD", items, -40, 900, 999, -3);
  ASSERT_EQ(tabopen("ODD", "", "", 0, &w), 0);
  ASSERT_EQ(w->m_columns.size(), 3u);
  EXPECT_EQ(w->m_columns[0].width, 5);     // negative: drawn in that width only
  EXPECT_EQ(w->m_columns[1].width, 255);   // clipped
  EXPECT_EQ(w->m_columns[2].width, 4);     // not a number: the heading's width
  EXPECT_GE(w->m_top, 0);
  EXPECT_LE(w->m_right, main->m_viewRight);
  keys({"<RIGHT>", "<CTRL-RIGHT>", "<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
}

// A module whose object text is given as it is (cells past the compiler's mask, such as a
// computed total's expression in cell 24, reach the browse only this way).
void writeobject(const char* name, const std::string& items, const std::string& object) {
  std::string key = std::string("TAB.") + name;
  ASSERT_EQ(modulewrite(key.c_str(), "REMARK1", items.c_str(), object.c_str()), 0);
}

// Cells 6 to 24 of an item row: the colour cell, the width a mouse resize left (cell 23) and
// the computed total's expression.
std::string lookcells(const std::string& colour, const std::string& resized, const std::string& total) {
  return "\t" + colour + std::string(17, '\t') + resized + "\t" + total;
}

// A ".TXT" file browsed, a cell edited: closing writes the rows back (tabs, the file's line
// ends, its ^Z) through a new file; a write that fails leaves the old file whole, and a file that
// is there but cannot be read is never written over.
TEST_P(Browse, TxtFileRowsAreEditedAndWrittenBack) {
  std::string items = "0\t0\t\"C1\"\t6\tC1\t\"\"\n0\t0\t\"C2\"\t6\tC2\t\"\"\n";
  ASSERT_EQ(modulewrite("TAB.NOTES", "REMARK1", items.c_str(), compileitems(items).c_str()), 0);
  std::string path = dir.file("NOTES.TXT");
  writebytes(path, "A1\tB1\r\nA2\tB2\r\n\x1A");
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("NOTES", "NOTES.TXT", "1111001", 0, &w), 0);
  EXPECT_EQ(w->m_dataMode, 1);
  EXPECT_EQ(w->m_textName, "NOTES");
  ASSERT_EQ(w->m_text.size(), 2u);
  keys({"<DOWN>", "<RIGHT>", "XY", "<ENTER>", "<ESC>"});
  w->RunBrowse(-1, 0);
  std::string text;
  int first = -1;
  w->GetBrowseText(text, 3, &first);
  EXPECT_EQ(text, "A1\tB1\t\r\nA2\tXY\t");
  EXPECT_EQ(first, 1);
  ::moduleclose("TAB.NOTES", 0, "");
  EXPECT_EQ(readbytes(path), "A1\tB1\r\nA2\tXY\r\n\x1A");
  EXPECT_FALSE(pfexists((path + ".$$$").c_str()));

  // the write fails: the file stays as it was
  ASSERT_EQ(tabopen("NOTES", "NOTES.TXT", "1111001", 0, &w), 0);
  keys({"<RIGHT>", "ZZ", "<ENTER>", "<ESC>"});
  w->RunBrowse(-1, 0);
  PFFAULT f;
  f.nth = 1;
  pffaultset(f);
  pfscriptkeys({13});   // the disk error's box
  int boxes = errorstate.boxes;
  ::moduleclose("TAB.NOTES", 0, "");
  pffaultclear();
  EXPECT_EQ(errorstate.boxes, boxes + 1);
  EXPECT_EQ(errorstate.box.title, "ERROR");
  EXPECT_EQ(readbytes(path), "A1\tB1\r\nA2\tXY\r\n\x1A");
  EXPECT_FALSE(pfexists((path + ".$$$").c_str()));

  // too long to read: an empty browse that leaves the file alone
  std::string big(size_t(TEXTFILEMAX) + 10, 'x');
  writebytes(path, big);
  pfscriptkeys({13});   // message 106
  ASSERT_EQ(tabopen("NOTES", "NOTES.TXT", "1111001", 0, &w), 0);
  EXPECT_TRUE(w->m_text.empty());
  keys({"<RIGHT>", "Q", "<ENTER>", "<ESC>"});
  w->RunBrowse(-1, 0);
  ::moduleclose("TAB.NOTES", 0, "");
  EXPECT_EQ(readbytes(path), big);
}

// One cell edited in a file of other programs: every line not edited comes back byte for byte
// (a line far longer than a row's usual room, LF or CR LF ends, no ^Z or bytes after it), a
// row added takes the file's first line end and the last row keeps the file's last end.
TEST_P(Browse, TxtFileKeepsTheLinesNotEditedByteForByte) {
  std::string items = "0\t0\t\"C1\"\t6\tC1\t\"\"\n0\t0\t\"C2\"\t6\tC2\t\"\"\n";
  ASSERT_EQ(modulewrite("TAB.NOTES", "REMARK1", items.c_str(), compileitems(items).c_str()), 0);
  std::string path = dir.file("NOTES.TXT");
  std::string longline = "L\t" + std::string(6000, 'x');
  struct CASE {
    std::string before;
    std::vector<const char*> keys;
    std::string after;
  } cases[] = {
      {longline + "\nA\tB\n", {"<DOWN>", "<RIGHT>", "XY", "<ENTER>", "<ESC>"}, longline + "\nA\tXY\n"},
      {"A\tB\n" + longline, {"<RIGHT>", "XY", "<ENTER>", "<ESC>"}, "A\tXY\n" + longline},
      {"A\tB\r\nC\tD\nE\tF\r\n\x1A\x1Atail", {"<DOWN>", "<RIGHT>", "XY", "<ENTER>", "<ESC>"},
       "A\tB\r\nC\tXY\r\nE\tF\r\n\x1A\x1Atail"},
      {"A\tB\nC\tD", {"<DOWN>", "<INS>", "N", "<ENTER>", "<ESC>"}, "A\tB\nC\tD\nN\t"},
  };
  for (const CASE& c : cases) {
    writebytes(path, c.before);
    CBrowseWnd* w = nullptr;
    ASSERT_EQ(tabopen("NOTES", "NOTES.TXT", "1111001", 0, &w), 0);
    for (const char* k : c.keys) k[0] == '<' ? hlscriptkey(k) : hlscripttext(k);
    w->RunBrowse(-1, 0);
    ::moduleclose("TAB.NOTES", 0, "");
    EXPECT_EQ(hexbytes(readbytes(path)), hexbytes(c.after)) << c.before.substr(0, 20);
  }
}

// "=>SYSTEM" browses the item rows of the current catalogue record; an edited row goes back into
// that record's REMARK1 when the window closes, and an unchanged browse writes nothing.
TEST_P(Browse, SystemRowsAreWrittenBackToTheCatalogueRecord) {
  writetextmodule("LIST");
  ASSERT_EQ(modulewrite("TAB.ROWS", "REMARK1", "a\tb\r\nc\td", nullptr), 0);
  char buf[17] = "ROWS";
  MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
  int32_t rec = int32_t(currecno());
  modrestore(st);
  int area = areanum();
  selectno(CATAREA);
  curgoto(rec);
  selectno(area);
  auto remark = [&] {
    selectno(CATAREA);
    curgoto(rec);
    std::string v = fieldbytes("REMARK1");
    selectno(area);
    return v;
  };
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("LIST", "=>SYSTEM", "1111001", 0, &w), 0);
  EXPECT_EQ(w->m_textName, std::string(5 - std::to_string(rec).size(), ' ') + std::to_string(rec));
  ASSERT_EQ(w->m_text.size(), 2u);
  ::moduleclose("TAB.LIST", 0, "");
  EXPECT_EQ(remark(), "a\tb\r\nc\td");

  ASSERT_EQ(tabopen("LIST", "=>SYSTEM", "1111001", 0, &w), 0);
  keys({"<DOWN>", "e", "<ENTER>", "<ESC>"});
  w->RunBrowse(-1, 0);
  ::moduleclose("TAB.LIST", 0, "");
  EXPECT_EQ(remark(), "a\tb\r\ne\td");
}

// Text rows get the line-number gutter headed by SEQ_HEAD, the columns one column right of the
// heading; an empty SEQ_HEAD gives none. Table rows never have one.
TEST_P(Browse, TextRowsShowTheLineNumberGutter) {
  writetextmodule("LIST");
  struct CASE {
    const char* seqhead;
    std::vector<std::string> rows;
  } cases[] = {
      {"Seq", {"Seq ROW", "1   x", "2   y"}},
      {"No", {"No ROW", "1  x", "2  y"}},
      {"", {"ROW", "x", "y"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.seqhead);
    std::snprintf(sysvar.seqhead, sizeof sysvar.seqhead, "%s", c.seqhead);
    CBrowseWnd* w = nullptr;
    ASSERT_EQ(tabopen("LIST", "x\ny\n", "1111001", 0, &w), 0);
    ASSERT_EQ(w->m_text.size(), 2u);
    std::vector<std::string> shown = screen(w);
    ASSERT_GE(shown.size(), 3u);
    for (size_t r = 0; r < 3; r++) EXPECT_EQ(shown[r], c.rows[r]);
    ::moduleclose("TAB.LIST", 0, "");
  }
  std::snprintf(sysvar.seqhead, sizeof sysvar.seqhead, "Seq");
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  EXPECT_EQ(screen(w)[0].substr(0, 6), "代碼");
}

// The totals row: a running total without picture under nines of its width with its field's
// decimals (N10.2: 159521.25, not a rounded 159521), a computed total
// (cell 24) centred under "@N" and its width, the caption "Total:" ending one column before the
// first total that has room for it; a cell's colour from its colour expression, the row's
// colour again on the next cell.
TEST_P(Browse, TotalsRowAndCellColours) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  std::string items = "0\t0\t\"C\"\t4\tCODE\t\"\"\n"
                      "0\t0\t\"N\"\t20\tNAME\t\"\"\n"
                      "0\t1\t\"A\"\t10\tAMOUNT\t\"\"\n"
                      "0\t4\t\"K\"\t10\tCODE\t\"@N10\"\n"
                      "0\t0\t\"LONGHEAD\"\t3\tCODE\t\"\"\n"
                      "0\t0\t\"LONGHEAD\"\t3\tCODE\t\"\"\n";
  std::string obj = compileitems(items);
  std::vector<std::string> lines;
  for (size_t at = 0; at < obj.size();) {
    size_t lf = obj.find('\n', at);
    lines.push_back(obj.substr(at, lf - at));
    at = lf + 1;
  }
  ASSERT_EQ(lines.size(), 6u);
  lines[1] += lookcells("%IIF(AMOUNT>50000,\"R/W\",\"\")", "", "");
  lines[3] += lookcells("", "", "RECCOUNT()");
  lines[5] += lookcells("", "5", "");
  std::string object;
  for (const auto& l : lines) object += l + "\n";
  writeobject("TOT", items, object);
  setwindow("TAB", "TOT", "CUST", "T", nullptr, 2, 0, 12, 70);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("TOT", "", "1111001", 0, &w), 0);
  ASSERT_EQ(w->m_columns.size(), 6u);
  EXPECT_EQ(w->m_columns[4].width, 8);   // as wide as its heading
  EXPECT_EQ(w->m_columns[5].width, 3);   // resized with the mouse: its own width
  std::vector<std::string> shown = screen(w);
  int totalsrow = w->m_viewBottom - w->m_viewTop;
  ASSERT_GT(int(shown.size()), totalsrow);
  std::string totals = utf8tobig5(shown[size_t(totalsrow)]);   // a byte a cell
  int a = w->m_columns[2].col, k = w->m_columns[3].col;
  std::string head = uitext(UI_TOTAL);   // 合計: in the default language
  EXPECT_EQ(totals.substr(size_t(a) - head.size() - 1, head.size() + 1), head + " ");
  EXPECT_EQ(totals.substr(size_t(a), 10), " 159521.25");
  // "@N10" in 10 columns becomes "@N7" (9,999,999): the value stands clear of the right edge
  EXPECT_EQ(totals.substr(size_t(k)), "        6");

  // C301 (88000) is the fifth row in code order: its name red on white, its amount not
  const HLWINDOW* pane = hlwindow(w->paneid());
  ASSERT_NE(pane, nullptr);
  int n = w->m_columns[1].col;
  const HLCELL& red = pane->grid[5][size_t(n)];
  const HLCELL& plain = pane->grid[4][size_t(n)];
  const HLCELL& after = pane->grid[5][size_t(a)];
  EXPECT_EQ(red.fg, palettecolor(4));
  EXPECT_EQ(red.bg, palettecolor(7));
  EXPECT_NE(plain.fg, red.fg);
  EXPECT_EQ(after.fg, plain.fg);
  EXPECT_EQ(after.bg, plain.bg);
}

// A table the user may not change (no right) opens without appends, deletes, a cell cursor or
// row editing; the browse offers the font command on its system menu and sets its scroll bars.
TEST_P(Browse, ATableTheUserMayNotChangeTurnsEditingSwitchesOff) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  struct CASE {
    char right;
    const char* given;
    const char* used;
  } cases[] = {
      {'0', "1111001", "1111001"}, {'5', "1111001", "0001001"}, {'4', "1411001", "0001001"},
      {'2', "1311001", "0001M01"}, {'5', "1211001", "0001001"},
  };
  int area = areanum();
  char before = arearightget(area);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.given + std::string(" ") + c.right);
    arearightset(area, c.right);
    CBrowseWnd* w = nullptr;
    ASSERT_EQ(tabopen("CUST", "", c.given, 0, &w), 0);
    EXPECT_EQ(w->m_switch, c.used);
    ::moduleclose("TAB.CUST", 0, "");
  }
  arearightset(area, before);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  win.current = w;
  w->OnSysCommand(PSC_KEYMENU);
  const HLMENU* menu = hlmenu(w->m_sysMenu);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(std::any_of(menu->items.begin(), menu->items.end(),
                          [](const HLMENUITEM& i) { return i.id == PSC_FONT; }));
  // scroll bars: the column among the columns, the record's place in the order
  w->m_hScroll = w->m_vScroll = 1;
  const HLWINDOW* pane = hlwindow(w->paneid());
  ASSERT_NE(pane, nullptr);
  w->m_curColumn = 1;
  w->ShowBrowseCursor(1);
  EXPECT_EQ(pane->hpos, 5000);
  EXPECT_EQ(pane->vpos, 0);
  w->BrowseGotoRow(5);
  w->m_curColumn = 2;
  w->ShowBrowseCursor(1);
  EXPECT_EQ(pane->hpos, 10000);
  EXPECT_EQ(pane->vpos, 10000);
}

// Sideways paging in a narrow window: ScrollToColumn pages until the column shows and back,
// never for a frozen column; paging right at the last page and left with an empty history do
// nothing; moving right from the last column goes to the next row's first column when switch
// position 4 is "0".
TEST_P(Browse, ColumnsPageSidewaysToTheColumnAsked) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  std::string items = "0\t0\t\"C\"\t4\tCODE\t\"\"\n"
                      "0\t0\t\"N\"\t20\tNAME\t\"\"\n"
                      "0\t0\t\"A\"\t10\tAMOUNT\t\"\"\n"
                      "0\t0\t\"D\"\t10\tAMOUNT\t\"\"\n"
                      "0\t0\t\"E\"\t10\tCODE\t\"\"\n";
  writemodule("SIDE", items, 2, 0, 12, 30);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("SIDE", "", "1110001", 0, &w), 0);
  ASSERT_EQ(w->m_columns.size(), 5u);
  ASSERT_LT(w->m_lastColumn, 4);
  for (int n : {4, 0, 3, 1, 4}) {
    SCOPED_TRACE(n);
    w->ScrollToColumn(n);
    EXPECT_LE(w->m_firstColumn, n);
    EXPECT_GE(w->m_lastColumn, n);
    EXPECT_EQ(w->m_columns[size_t(n)].col >= 0, true);
  }
  w->BrowseColumnRight(0);   // the last column was cut: it starts the page
  EXPECT_EQ(w->m_firstColumn, 4);
  std::string history = w->m_history;
  w->BrowseColumnRight(0);   // the last page already
  EXPECT_EQ(w->m_firstColumn, 4);
  EXPECT_EQ(w->m_history, history);
  w->ScrollToColumn(0);
  EXPECT_EQ(w->m_firstColumn, 0);
  EXPECT_EQ(w->m_history, "");
  w->BrowseColumnLeft(0);    // no history
  EXPECT_EQ(w->m_firstColumn, 0);
  w->m_frozen = std::string(1, '\5');
  w->ScrollToColumn(4);      // frozen: shown already, no paging
  EXPECT_EQ(w->m_firstColumn, 0);
  w->m_frozen.clear();

  w->ScrollToColumn(4);
  w->m_curColumn = 4;
  w->m_cursor = 0;
  w->BrowseColumnRight(1);
  EXPECT_EQ(w->m_cursor, 1);
  EXPECT_EQ(w->m_curColumn, 0);
  EXPECT_EQ(w->m_firstColumn, 0);
}

// MODRELA links a screen over the same table to the browse: each row the cursor reaches is the
// record the screen shows next; unlinked, the screen stays; a name not open is message 83.
TEST_P(Browse, LinkedScreenFollowsTheCursorRow) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  auto* form = new CTextViewWnd;
  form->OpenWindow(14, 0, 20, 40, 1, 0, "", 0, 0, 0, "FORM", 0, 0, 0, 0, nullptr);
  CTYPE lines;
  ctypeset(lines, "");
  form->CreateTextView(lines, 1, nullptr, 0, 1, "CUST", 0, nullptr, 0);
  moduleregister("SCR.CUSTFORM", form);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  static std::vector<std::string> shown;
  shown.clear();
  winhooks.showitems = [](CTextScreenWnd*, bool) { shown.push_back(fieldbytes("CODE")); };
  uigoeson();   // the error boxes below go on
  std::string msgs;
  exprreported("MODRELA('CUST', 'CUSTFORM')", &msgs);
  EXPECT_EQ(msgs, "");
  keys({"<DOWN>", "<DOWN>", "<UP>", "<ESC>"});
  w->RunBrowse(-1, 0);
  EXPECT_EQ(shown, (std::vector<std::string>{"A101", "A102", "B201", "A102"}));
  exprreported("MODRELA('CUST', 'CUSTFORM', 0)", &msgs);
  keys({"<DOWN>", "<ESC>"});
  w->RunBrowse(-1, 0);
  EXPECT_EQ(shown.size(), 4u);
  exprreported("MODRELA('CUST', 'NOSUCH')", &msgs);
  EXPECT_EQ(msgs.substr(0, 3), "83 ");
  winhooks.showitems = nullptr;
}

// TABSELE as a GET's lookup (input context 3, a GET 4 wide): the key's last 4 characters are
// edited in place and sought without a window; "?" opens the browse on what stands before it;
// a key not there rings and asks for the GET again.
TEST_P(Browse, LookupInsideAGetSeeksOrOpensOnTheTypedPrefix) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  std::string none;
  newvar("PICKED", none.c_str(), 'C');
  win.inputcontext = 3;
  win.getwidth = 4;
  const char* pick = "EXTERNAL PICKED\nPICKED = TABSELE('CUST', 'A101')\n";
  auto picked = [] {
    void* v = nullptr;
    return varvalue(memvarfind("PICKED"), &v) == 'C' ? std::string(static_cast<const char*>(v)) : "?";
  };
  keys({"B201"});   // a full field ends by itself: found, no window
  ASSERT_EQ(run(pick), 0);
  EXPECT_EQ(picked(), "B201");
  EXPECT_EQ(sysvar.repeat, 0);
  EXPECT_EQ(modulefind("TAB.CUST"), -1);

  keys({"C3?", "<ENTER>", "<DOWN>", "<ENTER>"});   // the browse over C3..., the second picked
  ASSERT_EQ(run(pick), 0);
  EXPECT_EQ(picked(), "C302");

  keys({"Z999"});
  ASSERT_EQ(run(pick), 0);
  EXPECT_EQ(sysvar.repeat, 1);
  win.inputcontext = 0;
  win.getwidth = 0;
  sysvar.repeat = 0;
}


// SCR opens the screen module over its table on the first record and leaves it current; NEXT
// shows the next record; closing remembers the record shown, and the next SCR starts there.
TEST_P(Browse, ScreenModuleOpensOverItsTableAndKeepsItsRecord) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  calls({"SCR('CUSTFORM')"});   // windows opened by a program close when it ends
  int32_t at = modulefind("SCR.CUSTFORM");
  ASSERT_GE(at, 0);
  auto* form = dynamic_cast<CTextViewWnd*>(static_cast<CTextScreenWnd*>(const_cast<void*>(arrayelem(memvar.modobjects, uint32_t(at)))));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(win.current, form);
  ASSERT_EQ(form->m_items.count, 3u);
  EXPECT_EQ(form->m_top, 3);
  std::string shown = joinrows(hlscreentext(form->paneid()));
  EXPECT_NE(shown.find("A101"), std::string::npos) << shown;
  EXPECT_NE(shown.find("台北文具"), std::string::npos) << shown;
  calls({"NEXT()", "NEXT()"});
  EXPECT_EQ(fieldbytes("CODE"), "B201");
  int32_t shownrec = form->m_openRecno;
  EXPECT_EQ(shownrec, int32_t(currecno()));
  // TABLOCK and TABCOPY are for browses: nothing happens on a screen
  calls({"TABLOCK()", "TABCOPY()"});
  ::moduleclose("SCR.CUSTFORM", 0, "");
  SCREENREGION r;
  scrregioninit(r);
  int32_t start = 0;
  ASSERT_TRUE(modulelayout("SCR.CUSTFORM", r, &start));
  scrregionfree(r);
  EXPECT_EQ(start, shownrec);
  curgoto(1);
  calls({"SCR('CUSTFORM')"});
  ASSERT_NE(win.current, nullptr);
  EXPECT_EQ(win.current->m_openRecno, shownrec);
  EXPECT_EQ(fieldbytes("CODE"), "B201");
}

// SCRSELE as a GET's lookup (input context 3, a GET 4 wide): a typed code that is there is
// taken without a window; "?" opens the screen on the records under the typed prefix, READ runs
// and Ctrl-W picks the record shown; Esc there picks nothing and asks for the GET again.
TEST_P(Browse, ScreenLookupInsideAGetPicksTheRecordShown) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  std::string none;
  newvar("PICKED", none.c_str(), 'C');
  auto picked = [] {
    void* v = nullptr;
    return varvalue(memvarfind("PICKED"), &v) == 'C' ? std::string(static_cast<const char*>(v)) : "?";
  };
  win.inputcontext = 3;
  win.getwidth = 4;
  const char* pick = "EXTERNAL PICKED\nPICKED = SCRSELE('CUSTFORM', 'A101')\n";
  keys({"C302"});
  ASSERT_EQ(run(pick), 0);
  EXPECT_EQ(picked(), "C302");
  EXPECT_EQ(modulefind("SCR.CUSTFORM"), -1);

  // the window opens on B2...: READ goes over the name and the amount, Ctrl-W ends it
  static std::vector<std::string> seen;
  seen.clear();
  winhooks.showitems = [](CTextScreenWnd* w, bool r) {
    seen.push_back(fieldbytes("CODE"));
    w->ShowItems(r);
  };
  keys({"B2?", "<ENTER>", "<CTRL-W>"});
  ASSERT_EQ(run(pick), 0);
  EXPECT_EQ(picked(), "B201");
  EXPECT_EQ(sysvar.repeat, 0);
  EXPECT_EQ(modulefind("SCR.CUSTFORM"), -1);

  keys({"C3?", "<ENTER>", "<ESC>"});
  ASSERT_EQ(run(pick), 0);
  EXPECT_EQ(picked(), "");
  winhooks.showitems = nullptr;
  screeninstall();
  win.inputcontext = 0;
  win.getwidth = 0;
  sysvar.repeat = 0;

  // outside a GET the screen is scoped to the whole key and the current tag's key is answered
  keys({"<CTRL-W>"});
  ASSERT_EQ(run("EXTERNAL PICKED\nPICKED = SCRSELE('CUSTFORM', 'C3')\n"), 0);
  EXPECT_EQ(picked(), "C301");
}

// The ERROR box's LIST: the help records of the message's number from SYSERR.DBF, in the
// browse module SYSERR over that table in an area of its own; Esc leaves the browse, the
// program's area comes back.
std::vector<std::string> helpseen;
ERRHELPVIEW helpview;

TEST_P(Browse, TheErrorBoxsListShowsTheMessagesHelpRecords) {
  helpseen.clear();
  syssettings.cfgdir = dir.path + "/";
  exclset(1);
  maketable(dir.file("SYSERR.DBF"), "ERR_CODE\tC\t3\t0\nERR_SUB\tC\t3\t0\nTEXT\tC\t12\t0",
            "SYSERR\tERR_CODE+ERR_SUB\t0\n",
            {{" 90", "  2", "types two"}, {" 71", "  1", "not found"}, {" 90", "  1", "types one"}});
  curclose();
  exclset(0);
  writemodule("SYSERR", "0\t0\t\"T\"\t12\tTEXT\t\"\"\n", 2, 5, 12, 40, "SYSERR");
  helpview = errhelpview;   // the browse as installed, its rows noted before its key loop runs
  errhelpview.run = [] {
    if (auto* b = dynamic_cast<CBrowseWnd*>(win.current); b && b->selectown())
      for (uint32_t r : b->m_rows) {
        curgoto(int32_t(r));
        helpseen.push_back(fieldbytes("TEXT"));
      }
    helpview.run();
  };
  ASSERT_EQ(run("USE CUST\n"), 0);
  int area = areanum();
  pfscriptkeys({'L'});
  keys({"<ESC>"});
  EXPECT_EQ(run("? 1 + 'a'\n"), 1);
  errhelpview = helpview;
  EXPECT_EQ(reportlog().num, 90);
  EXPECT_EQ(helpseen, (std::vector<std::string>{"types one   ", "types two   "}));
  EXPECT_EQ(hlscriptsize(), 0u) << "Esc left the help browse";
  EXPECT_EQ(areanum(), area);
  EXPECT_EQ(modulefind("TAB.SYSERR"), -1) << "the help browse is closed";
  syssettings.cfgdir.clear();
}

// SETLOG 5 browses the current table's change log (the default browse of the log table in an
// area of its own); Esc leaves it and the table's area, order and log come back.
TEST_P(Browse, SetlogFiveBrowsesTheChangeLog) {
  exclset(1);
  ASSERT_EQ(run("USE CUST\n"), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "CODE\tCODE\t0\t1\n", BUILDPROD), 0);
  ASSERT_EQ(curorderset(1), 0);
  ASSERT_EQ(run("SETLOG(1)\nGO TOP\nRLOCK()\nREPLACE NAME WITH 'changed'\nUNLOCK\n"), 0);
  ASSERT_TRUE(curhaslog());
  int area = areanum();
  auto opened = [] {
    int n = 0;
    for (int a = 1; a <= 50; a++) n += arealist.slots[a] != nullptr;
    return n;
  };
  int before = opened();
  keys({"<ESC>"});
  EXPECT_EQ(run("SETLOG(5)\n"), 0);
  EXPECT_EQ(hlscriptsize(), 0u) << "Esc left the log's browse";
  EXPECT_EQ(areanum(), area);
  EXPECT_EQ(curordernum(), 1);
  EXPECT_TRUE(curhaslog());
  EXPECT_EQ(opened(), before) << "the log's area is closed again";
  ASSERT_EQ(run("SETLOG(0)\n"), 0);
  exclset(0);
}

// GETTOT over the current browse window: the running total of a column row (from 1), 0 for a
// column without total or a row it does not have; no browse current, 0 again.
TEST_P(Browse, GettotAnswersTheCurrentBrowsesColumnTotal) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  calls({"TAB('CUST')"});
  ASSERT_NE(dynamic_cast<CBrowseWnd*>(win.current), nullptr);
  EXPECT_EQ(exprvalue("GETTOT(3)"), "N:159521.25");
  EXPECT_EQ(exprvalue("GETTOT(1)"), "N:0");
  EXPECT_EQ(exprvalue("GETTOT(4)"), "N:0");
  main->MakeCurrent(false);
  EXPECT_EQ(exprvalue("GETTOT(3)"), "N:0");
}

// A browse linked to a screen on the same table (MODRELA) keeps in step both ways: the screen
// moved by NEXT puts the browse's cursor row on its record; the browse moved by its keys makes
// the screen show the cursor row's record.
TEST_P(Browse, BrowseAndScreenLinkedByModrelaKeepInStep) {
  writescreen("CUSTFORM", 14, 0, 22, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  calls({"TAB('CUST')", "SCR('CUSTFORM')", "MODRELA('CUSTFORM', 'CUST')", "MODRELA('CUST', 'CUSTFORM')"});
  auto* b = dynamic_cast<CBrowseWnd*>(static_cast<CTextScreenWnd*>(
      const_cast<void*>(arrayelem(memvar.modobjects, uint32_t(modulefind("TAB.CUST"))))));
  ASSERT_NE(b, nullptr);
  CTextScreenWnd* form = win.current;
  calls({"NEXT()", "NEXT()", "NEXT()"});   // the screen: A101 -> B202
  EXPECT_EQ(fieldbytes("CODE"), "B202");
  ASSERT_GT(b->cursorrecord(), 0);
  EXPECT_EQ(b->cursorrecord(), int32_t(currecno()));
  EXPECT_EQ(form->m_openRecno, int32_t(currecno()));
  b->MakeCurrent(false);
  keys({"<DOWN>", "<ESC>"});   // the browse: B202 -> C301
  b->RunBrowse(-1, 0);
  EXPECT_EQ(form->m_openRecno, b->cursorrecord());
  curgoto(form->m_openRecno);
  EXPECT_EQ(fieldbytes("CODE"), "C301");
  std::string shown = joinrows(hlscreentext(form->paneid()));
  EXPECT_NE(shown.find("C301"), std::string::npos) << shown;
  // closing the browse unlinks it from the screen
  ::moduleclose("TAB.CUST", 0, "");
  EXPECT_EQ(form->m_details.count, 0u);
  form->MakeCurrent(false);
  calls({"PREVIOUS()"});
  EXPECT_EQ(fieldbytes("CODE"), "B202");
}

// The current window's browse or nothing (the built-ins act on the current window).
CBrowseWnd* openbrowse(const char* name) {
  CBrowseWnd* w = nullptr;
  EXPECT_EQ(tabopen(name, "", "1111001", 0, &w), 0);
  return w;
}

// INDEXON builds under the busy mouse cursor and gives the normal one back.
TEST_P(Browse, IndexonShowsTheBusyCursorWhileItBuilds) {
  if (std::string(GetParam()) != "CDX") GTEST_SKIP() << "the cursor is the language's: one edition shows it";
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  static std::vector<int> seen;
  seen.clear();
  int row = keywordfind("TRS");
  ASSERT_GT(row, 0);
  KWHANDLER trs = kwtable.rows[row].handler;
  kwtable.rows[row].handler = [] {   // a key expression's call sees the cursor of the build
    seen.push_back(hlmousecursor());
    resulttext("");
  };
  ASSERT_EQ(hlmousecursor(), 0);
  calls({"INDEXON(0, 'NAME+TRS()')"});
  kwtable.rows[row].handler = trs;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(hlmousecursor(), 0);
  EXPECT_EQ(exprvalue("INDEXTAG(1)"), "C:TEMP");
}

// A child browse follows its parent: with a one-to-many relation from the customers to their
// orders, the orders' browse shows the orders of the customer the user left the customers'
// browse on, each time the user goes over to it.
TEST_P(Browse, AChildBrowseFollowsItsParentWhenItBecomesCurrent) {
  writebytes(dir.file("orders.py"),
             "import dbf, sys\n"
             "t = dbf.Table(sys.argv[1], 'CODE C(4); ITEM C(10)', codepage='cp950')\n"
             "t.open(dbf.READ_WRITE)\n"
             "for r in [('A101','pens'),('A102','bolts'),('A101','paper'),('B201','fish'),('A102','nuts')]:\n"
             "    t.append(r)\n"
             "t.close()\n");
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("orders.py") + " " + dir.file("ORDERS.DBF")).c_str()), 0);
  exclset(1);
  ASSERT_EQ(run("SELECT 2\nUSE ORDERS\nINDEX ON CODE TAG CODE\nCLOSE\n"), 0);
  exclset(0);
  writemodule("ORDERS", "0\t0\t\"ITEM\"\t10\tITEM\t\"\"\n", 14, 0, 22, 40, "ORDERS");
  ASSERT_EQ(run("SELECT 2\nUSE ORDERS ORDER CODE\nSELECT 1\nUSE CUST ORDER CODE\n"), 0);
  calls({"RELATION('CODE', 'ORDERS', 2)"});
  CBrowseWnd* cust = openbrowse("CUST");
  ASSERT_NE(cust, nullptr);
  CBrowseWnd* orders = openbrowse("ORDERS");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(cust->m_relationCode, 1);
  auto shown = [&] {
    std::string items;
    for (const std::string& r : screen(orders))
      for (const char* i : {"pens", "paper", "bolts", "nuts", "fish"})
        if (r.find(i) != std::string::npos) items += std::string(i) + " ";
    return items;
  };
  EXPECT_EQ(shown(), "pens paper bolts nuts fish ") << "every order before the customers' browse was left";
  struct {
    int down;
    const char* want;
  } steps[] = {{0, "pens paper "}, {1, "bolts nuts "}, {-1, "pens paper "}, {2, "fish "}, {1, ""}};
  for (auto& step : steps) {
    cust->MakeCurrent(false);
    for (int i = 0; i < std::abs(step.down); i++) keys({step.down > 0 ? "<DOWN>" : "<UP>"});
    keys({"<ESC>"});
    cust->RunBrowse(-1, 0);
    orders->MakeCurrent(false);
    consoleupdate(orders);
    EXPECT_EQ(win.current, orders);
    EXPECT_EQ(shown(), step.want) << step.down;
  }
  calls({"RELATION()"});
}

// TABLOCK freezes the column Enter is pressed on; TABFIELD starts with every column marked when
// the module's SIGN4 is blank, toggles columns with Enter and writes the marks back into SIGN4,
// where the next TABFIELD starts from.
TEST_P(Browse, TablockAndTabfieldChooseColumns) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = openbrowse("CUST");
  ASSERT_NE(w, nullptr);
  keys({"<RIGHT>", "<ENTER>", "<ESC>"});
  calls({"TABLOCK()"});
  EXPECT_EQ(w->m_frozen, std::string(1, '\2'));
  keys({"<ENTER>", "<ESC>"});
  calls({"TABLOCK()"});   // Enter again on it: no longer frozen
  EXPECT_EQ(w->m_frozen, "");
  auto sign4 = [] {
    char buf[17] = "CUST";
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    std::string v = fieldbytes("SIGN4");
    modrestore(st);
    return v.substr(0, v.find_last_not_of(' ') + 1);
  };
  keys({"<LEFT>", "<ENTER>", "<RIGHT>", "<RIGHT>", "<ENTER>", "<ESC>"});
  calls({"TABFIELD()"});
  EXPECT_EQ(sign4(), "010");
  EXPECT_EQ(w->m_colMarks, "");   // cleared from the window at the end
  keys({"<ENTER>", "<CTRL-W>"});   // the cursor stayed on the third column
  calls({"TABFIELD()"});
  EXPECT_EQ(sign4(), "011");
}

// TABCOPY marks the cursor row; the next appended row starts as a copy of its record, and the
// running total counts the copy at once (python3-dbf reads the same sum).
TEST_P(Browse, TabcopyMakesTheNextAppendACopy) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = openbrowse("CUST");
  ASSERT_NE(w, nullptr);
  keys({"<DOWN>", "<ESC>"});
  w->RunBrowse(-1, 0);
  calls({"TABCOPY()"});
  ASSERT_GT(w->m_marked, 0);
  keys({"<INS>", "D501", "<ESC>"});   // the copy's code typed over, the rest kept
  w->RunBrowse(-1, 0);
  EXPECT_EQ(w->m_marked, -1);
  curgobottom();
  EXPECT_EQ(fieldbytes("CODE"), "D501");
  EXPECT_EQ(fieldbytes("NAME").substr(0, 8), b5("台中機械"));
  double total = w->m_columns[2].total;
  ::moduleclose("TAB.CUST", 0, "");
  EXPECT_EQ(fmt(total), pysum());
  EXPECT_EQ(fmt(total), fmt(12500.5 + 45210 * 2 + 88000 + 760 + 3150.75 + 9900));
}

// HISTTAB picks from the input history without the line-number gutter; CMPMSG picks a compiler
// message and sets the line to go to, starting on the row picked last while the list is the
// same.
TEST_P(Browse, HisttabAndCmpmsgPickFromTheirTexts) {
  shippedmodule("GETHIST");
  shippedmodule("CMPMSG");
  app.history = "first\nsecond  \nthird\n";
  keys({"<DOWN>", "<ENTER>"});
  EXPECT_EQ(exprvalue("HISTTAB()"), "C:second");
  EXPECT_STREQ(sysvar.seqhead, "Seq");
  keys({"<ESC>"});
  EXPECT_EQ(exprvalue("HISTTAB()"), "C:");
  EXPECT_EQ(modulefind("TAB.GETHIST"), -1);
  app.history.clear();

  ctypeset(compilestate.log, "  5\tbad\n 12\tworse\n 30\tworst\n");
  keys({"<DOWN>", "<ENTER>"});
  calls({"CMPMSG()"});
  EXPECT_EQ(modwin.gotoline, 11);
  keys({"<DOWN>", "<ENTER>"});   // the same list: from row 2 on
  calls({"CMPMSG()"});
  EXPECT_EQ(modwin.gotoline, 29);
  keys({"<ESC>"});
  calls({"CMPMSG()"});
  EXPECT_EQ(modwin.gotoline, -1);
  ctypeset(compilestate.log, "");
  calls({"CMPMSG()"});   // nothing to pick from
  EXPECT_EQ(modwin.gotoline, -1);
  modwin = MODWINSTATE();
}

// DIR lists the files of a mask (any case) as rows of name, size and time, and answers the
// mask's directory with the name picked; a mask that matches nothing is warning 24 and "".
TEST_P(Browse, DirPicksAFileOfTheMask) {
  writetextmodule("DIR");
  writebytes(dir.file("b.dbf"), "12345");
  writebytes(dir.file("A.DBF"), "1");
  writebytes(dir.file("c.txt"), "1");
  std::string mask = dir.path + "/*.DBF";
  keys({"<DOWN>", "<ENTER>"});
  EXPECT_EQ(exprvalue("DIR('" + mask + "')"), "C:" + dir.path + "/b.dbf");
  pfscriptkeys({13});   // the warning's OK
  EXPECT_EQ(exprvalue("DIR('" + dir.path + "/*.XYZ')"), "C:");
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_NE(errorstate.box.text.find("*.XYZ"), std::string::npos) << errorstate.box.text;
  EXPECT_EQ(modulefind("TAB.DIR"), -1);
}

// SCREDT edits the browse's current record with a screen: the browse on the same table keeps
// its totals right (python3-dbf reads the same sum); ERASE deletes the browse's cursor row.
TEST_P(Browse, ScreditAndEraseKeepTheBrowseTotalsRight) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = openbrowse("CUST");
  ASSERT_NE(w, nullptr);
  keys({"<ENTER>", "<ENTER>", "100", "<ENTER>"});   // A101's amount becomes 100
  EXPECT_EQ(exprvalue("SCREDT('CUSTFORM')"), "L:T");
  EXPECT_EQ(modulefind("SCR.CUSTFORM"), -1);
  EXPECT_EQ(win.current, w);
  double expect = 100 + 45210 + 88000 + 760 + 3150.75 + 9900;
  EXPECT_EQ(fmt(w->m_columns[2].total), fmt(expect));
  keys({"<DOWN>", "<ESC>"});
  w->RunBrowse(-1, 0);
  EXPECT_EQ(exprvalue("ERASE('F')"), "L:T");   // A102 without a question
  expect -= 45210;
  EXPECT_EQ(fmt(w->m_columns[2].total), fmt(expect));
  ::moduleclose("TAB.CUST", 0, "");
  EXPECT_EQ(pysum(), fmt(expect));
}

// REPINIT shows a report's key-range screen (NAME1) through the screen runner over the caller's
// record: Esc there answers "F" and clears the settings taken; a READ ended otherwise "T".
TEST_P(Browse, RepinitShowsTheRangeScreen) {
  prtbiinstall();
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(modulewrite("REP.CUSTREP", "REMARK1", "", ""), 0);
  char name[17] = "CUSTREP";
  int area = areanum();
  MODSTATE st = modload(name, "REP", MODMISS_QUIET);
  ASSERT_EQ(st.status, 0);
  ASSERT_TRUE(currlock(1));
  curreplace("NAME1", "CUSTFORM");
  curreplace("REMARK2", "CUST '' .NOT.EOF()");
  curreplacenum("NO12", 1);   // one copy
  curunlock();
  modrestore(st);
  selectno(area);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  struct Case {
    std::initializer_list<const char*> keys;
    const char* want;
  } cases[] = {{{"<ESC>"}, "L:F"}, {{"<ENTER>", "<ENTER>", "<ENTER>"}, "L:T"}};
  for (const Case& c : cases) {
    keys(c.keys);
    print.taken = false;
    EXPECT_EQ(exprvalue("REPINIT('CUSTREP','F')"), c.want);
    EXPECT_EQ(modulefind("SCR.CUSTFORM"), -1);
    EXPECT_EQ(std::string(sysvar.repfm) + "-" + sysvar.repto, "A101-C302");
    EXPECT_EQ(print.taken, c.want[2] == 'T');
  }
  print.cancel = false;
  print.taken = false;
}

// Switching windows: without a key and without close requests nothing is chosen; with close
// requests the next open module window is; a key not open is message 83. MENUTO runs the named
// window and makes the one before current again; MESSAGETO runs the current one until Esc.
TEST_P(Browse, WindowsAreChosenAndRunByName) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = openbrowse("CUST");
  calls({"SCR('CUSTFORM')"});
  CTextScreenWnd* form = win.current;
  ASSERT_NE(form, w);
  calls({"ACTIVE()"});
  EXPECT_EQ(win.switchtarget, nullptr);
  win.closerequests = 1;
  calls({"ACTIVE()"});
  EXPECT_EQ(win.switchtarget, w);
  win.closerequests = 0;
  win.switchtarget = nullptr;
  calls({"ACTIVE('TAB.CUST')"});
  EXPECT_EQ(win.current, w);
  keys({"<CTRL-W>"});   // READ over the screen ends at once
  EXPECT_EQ(exprvalue("MENUTO('CUSTFORM')"), "N:0");
  EXPECT_EQ(win.current, w);
  // MESSAGETO runs the browse again after each Ctrl-W until Esc
  keys({"<CTRL-W>", "<DOWN>", "<CTRL-W>", "<ESC>"});
  calls({"MESSAGETO()"});
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(win.current, w);
  EXPECT_GE(modulefind("TAB.CUST"), 0);
  std::string msgs;
  uigoeson();
  exprreported("ACTIVE('NOSUCH')", &msgs);
  EXPECT_EQ(msgs.substr(0, 3), "83 ");
}

// Without a key, ACTIVE chooses among the windows the running module level opened (from the
// open-module lists' mark on), round after round; the windows of an enclosing level stay.
TEST_P(Browse, WindowSwitchingCyclesTheRunningLevelsWindows) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* outer = openbrowse("CUST");
  int32_t base = memvar.stackbase;
  memvar.stackbase = int32_t(memvar.modnames.count);   // a module level begins here
  writemodule("CUST2", custitems(), 3, 6, 12, 60);
  CBrowseWnd* inner = openbrowse("CUST2");
  calls({"SCR('CUSTFORM')"});
  CTextScreenWnd* form = win.current;
  win.closerequests = 1;
  modwin.lastchosen = -1;
  for (CTextScreenWnd* want : {static_cast<CTextScreenWnd*>(inner), form, static_cast<CTextScreenWnd*>(inner)}) {
    win.switchtarget = nullptr;
    calls({"ACTIVE()"});   // the current window is passed over
    ASSERT_EQ(win.switchtarget, want);
    want->MakeCurrent(false);
  }
  memvar.stackbase = 0;   // back at the outer level every window takes its turn
  std::vector<CTextScreenWnd*> chosen;
  for (int i = 0; i < 3; i++) {
    win.switchtarget = nullptr;
    calls({"ACTIVE()"});
    chosen.push_back(win.switchtarget);
  }
  EXPECT_NE(std::find(chosen.begin(), chosen.end(), outer), chosen.end());
  win.closerequests = 0;
  win.switchtarget = nullptr;
  memvar.stackbase = base;
}

// The runner's own rules: a second menu level anywhere in the menu text makes a two-level
// menu; a start expression of the action kind runs on every Enter until Esc and leaves no
// slot behind; the generator's picks do nothing while its error display is off.
TEST_P(Browse, ModuleRunnerMenuKindActionsAndQuietGenerator) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  struct {
    const char* menu;
    int kind;
  } menus[] = {{"", 0},
               {"1\tFile\t\t\tX()\t\t\t\r\n", 1},
               {"1\tFile\t\t\tX()\t\t\t\r\n2\tOpen\t\t\tX()\t\t\t\r\n", 2},
               {"1\tFile\t\t\tX()\t\t\t\r\n1\tEdit\t\t\tX()\t\t\t\r\n2\tCopy\t\t\tX()\t\t\t\r\n", 2}};
  for (auto& c : menus) {
    SCOPED_TRACE(c.menu);
    char buf[17] = "CUST";
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    ASSERT_TRUE(currlock(1));
    curreplace("REMARK2", c.menu);
    curunlock();
    modrestore(st);
    CBrowseWnd* w = openbrowse("CUST");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_menuKind, c.kind);
    ::moduleclose("TAB.CUST", 0, "");
  }

  // HLP( is an action: Enter runs it and the browse goes on; Esc ends with nothing picked
  int32_t slots = memvar.slots.nextfree;
  keys({"<DOWN>", "<ENTER>", "<ENTER>", "<ESC>"});
  EXPECT_EQ(modulerun("CUST", "", "", "0000001", false, "HLP('NOSUCH')", 0, false), "");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(memvar.slots.nextfree, slots);
  EXPECT_EQ(modulefind("TAB.CUST"), -1);

  // the generator running quietly: no window, no key read, an empty answer
  sysvar.genswt = 1;
  uint8_t shown = lang.errordisplay;
  lang.errordisplay = 0;
  keys({"<ENTER>"});
  EXPECT_EQ(modulerun("CUST", "", "", "0000001", false, "", 0, false), "");
  EXPECT_EQ(hlscriptsize(), 1u);
  lang.errordisplay = shown;
  sysvar.genswt = 0;
  EXPECT_EQ(modulerun("CUST", "", "", "0000001", false, "", 0, false), "A101");
  EXPECT_EQ(hlscriptsize(), 0u);
}

// A multiple selection (switch position 2 "3"): Enter marks and unmarks rows, Ctrl-W ends; the
// answer is each marked record's start expression, else its code, in the order marked; none
// marked answers an empty text.
TEST_P(Browse, MultipleSelectionAnswersTheMarkedRecordsInTurn) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  std::string none;
  newvar("PICKED", none.c_str(), 'C');
  struct {
    std::vector<const char*> keys;
    const char* expr;
    const char* want;
  } cases[] = {
      {{"<DOWN>", "<DOWN>", "<ENTER>", "<UP>", "<UP>", "<ENTER>", "<CTRL-W>"}, "", "B201,A101"},
      {{"<ENTER>", "<DOWN>", "<ENTER>", "<UP>", "<ENTER>", "<CTRL-W>"}, "TRIM(CODE)+'!'", "A102!"},
      {{"<CTRL-W>"}, "", ""},
      {{"<ENTER>", "<ESC>"}, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    for (const char* k : c.keys) keys({k});
    std::string prog = std::string("EXTERNAL PICKED\nPICKED = TABSELE('CUST', '', '', '03', \"") + c.expr + "\")\n";
    ASSERT_EQ(run(prog), 0);
    void* v = nullptr;
    ASSERT_EQ(varvalue(memvarfind("PICKED"), &v), 'C');
    EXPECT_STREQ(static_cast<const char*>(v), c.want);
    EXPECT_EQ(hlscriptsize(), 0u);
  }
}

// The open-module lists: a running BROWSE* module that is open runs in its window, any other
// opens a second window and entry. Layouts: only ordinary windows store one (a SYSTEM browse
// with start record 0), and a template window ignores the one remembered.
TEST_P(Browse, OpenModuleListsAndLayoutsFollowTheModuleKind) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  writemodule("BROWSE1", custitems(), 2, 5, 12, 60);
  for (const char* name : {"BROWSE1", "CUST"}) {
    SCOPED_TRACE(name);
    std::string key = std::string("TAB.") + name;
    CBrowseWnd* w = openbrowse(name);
    ASSERT_NE(w, nullptr);
    uint32_t entries = memvar.modnames.count;
    keys({"<DOWN>", "<ENTER>"});
    EXPECT_EQ(modulerun(name, "", "", "0000001", false, "", 0, false), "A102");
    EXPECT_EQ(memvar.modnames.count, entries);
    ASSERT_EQ(modulefind(key.c_str()), int32_t(entries - 1));
    EXPECT_EQ(arrayelem(memvar.modobjects, entries - 1), w);
    // the reused window moved its cursor; the second window was closed, the first stayed
    EXPECT_EQ(w->m_cursor, std::string(name) == "CUST" ? 0 : 1);
    ::moduleclose(key.c_str(), 0, "");
  }

  // a template window neither stores a layout nor takes the remembered one
  SCREENREGION r;
  scrregioninit(r);
  int32_t start = -1;
  CBrowseWnd* w = nullptr;
  ASSERT_TRUE(modulelayout("TAB.CUST", r, &start));   // stored by the run above
  EXPECT_EQ(r.top, 2);
  setwindow("TAB", "CUST", "CUST", b5("客戶"), nullptr, 4, 6, 12, 60);
  for (const char* text : {"TABDEF", "TABCNT"}) {
    ASSERT_EQ(tabopen("CUST", text, "0000001", 0, &w), 0);
    EXPECT_EQ(w->m_top, 4) << text;
    EXPECT_EQ(w->m_templateKind, text[3] == 'D' ? 1 : 2);
    ::moduleclose("TAB.CUST", 0, "");
    ASSERT_TRUE(modulelayout("TAB.CUST", r, &start));
    EXPECT_EQ(r.top, 2) << text;
  }
  w = openbrowse("CUST");
  EXPECT_EQ(w->m_top, 2);   // the ordinary window keeps the remembered rectangle
  ::moduleclose("TAB.CUST", 0, "");

  // a browse of the catalogue itself remembers no record
  writemodule("SYSBR", "0\t0\t\"M\"\t20\tMODULE\t\"\"\n", 2, 5, 12, 60, "SYSTEM");
  w = openbrowse("SYSBR");
  ASSERT_NE(w, nullptr);
  keys({"<PGDN>", "<ESC>"});
  w->RunBrowse(-1, 0);
  ::moduleclose("TAB.SYSBR", 0, "");
  ASSERT_TRUE(modulelayout("TAB.SYSBR", r, &start));
  EXPECT_EQ(start, 0);
  scrregionfree(r);
}

// The list of all help pages (TAB.HLPLIST over the catalogue's "HLP." records): Enter shows the
// page picked, Esc there goes back to the list; without help pages nothing opens.
TEST_P(Browse, AllHelpListsTheHelpPagesAndShowsThePicked) {
  writemodule("HLPLIST", "0\t0\t\"M\"\t20\tMODULE\t\"\"\n", 2, 5, 12, 60, "SYSTEM");
  keys({"<ESC>"});
  helplist("ALLHLP");
  EXPECT_EQ(hlscriptsize(), 1u);   // no help pages: no list
  EXPECT_EQ(getkey(0), GK_ESC);
  ASSERT_EQ(modulewrite("SCR.HLPGEN", "REMARK3", "", ""), 0);
  ASSERT_EQ(modulewrite("HLP.ORDERS", "REMARK1", "Orders help\r\n", ""), 0);
  ASSERT_EQ(modulewrite("HLP.STOCK", "REMARK1", "Stock help\r\n", ""), 0);
  sysvar.gentitle[0] = 0;
  keys({"<CTRL-PGDN>", "<ENTER>", "<ESC>", "<ESC>"});   // the last page listed
  helplist("ALLHLP");
  EXPECT_STREQ(sysvar.gentitle, "STOCK");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(modulefind("TAB.HLPLIST"), -1);
  EXPECT_EQ(modulefind("SCR.HLPGEN"), -1);
}

// DICT picks an entry of the data dictionary (the table DICT, opened for the pick and closed
// again) that is not a type entry, and starts the next pick on the entry shown last; the pick
// list is read only when asked, else its cells are edited in place.
TEST_P(Browse, DictPicksADictionaryEntry) {
  makedict();
  keys({"<DOWN>", "<ENTER>"});   // read only: Enter picks
  EXPECT_EQ(exprvalue("DICT('', 'F')"), "C:CUST->NAME");
  EXPECT_FALSE(aliasarea("DICT"));
  keys({"<CTRL-W>"});   // editable: Enter edits the cell, Ctrl-W picks
  EXPECT_EQ(exprvalue("DICT()"), "C:CUST->NAME");
  keys({"<ESC>"});
  EXPECT_EQ(exprvalue("DICT()"), "C:");
  modwin = MODWINSTATE();
}

// A text variable's value ("?" when it is no text).
std::string textof(const char* name) {
  void* v = nullptr;
  return varvalue(memvarfind(name), &v) == 'C' ? static_cast<const char*>(v) : "?";
}

// In a GET, the history slot opens the history's pick list and the dictionary slot the data
// dictionary's (read only): the entry picked second is typed into the field, and the history
// takes the new value first.
TEST_P(Browse, GetSlotsTypeInWhatThePickListsChose) {
  shippedmodule("GETHIST");
  makedict();
  app.historydepth = 20;
  app.history = "first\nsecond\nthird\n";
  std::string blank(14, ' ');
  newvar("NAME", blank.c_str(), 'C');
  newvar("WHAT", blank.c_str(), 'C');
  keys({"<F8>", "<DOWN>", "<ENTER>", "<ENTER>", "<F9>", "<DOWN>", "<ENTER>", "<ENTER>"});
  ASSERT_EQ(run("EXTERNAL NAME, WHAT\n@ 2,1 SAY 'Name' GET NAME\n@ 3,1 SAY 'What' GET WHAT\nREAD\n"), 0);
  EXPECT_EQ(textof("NAME"), "second        ");
  EXPECT_EQ(textof("WHAT"), "CUST->NAME    ");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(app.history.substr(0, 18), "CUST->NAME\nsecond\n");
  EXPECT_EQ(modulefind("TAB.GETHIST"), -1);
  EXPECT_EQ(modulefind("TAB.DICT"), -1);
  EXPECT_FALSE(aliasarea("DICT"));
  app.history.clear();
  app.historydepth = 0;
  modwin = MODWINSTATE();
}

// The copy slot of a GET shows the field's text in the clipboard window; the text edited there
// and saved is what the paste slot types in afterwards.
TEST_P(Browse, GetCopyOpensTheClipboardWindowOnTheField) {
  newvar("NAME", "hello     ", 'C');
  // copy; in the window: to the line's end, " world", save; in the field: clear, paste
  keys({"<F6>", "<END>", " world", "<CTRL-W>", "<CTRL-Y>", "<F7>"});
  ASSERT_EQ(run("EXTERNAL NAME\n@ 2,1 SAY 'Name' GET NAME\nREAD\n"), 0);
  EXPECT_EQ(textof("NAME"), "hello worl");   // the field filled ends READ; the rest dropped
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(win.keytext[0], 0);
  cutbufferreset();
}

// EDIT shows the current record in the default edit screen built from the table (the screen
// EDIT and the area number): an amount typed there is stored, as python3-dbf reads it.
TEST_P(Browse, EditOpensTheDefaultScreenAndStoresTheEdit) {
  keys({"<ENTER>", "<ENTER>", "100", "<ENTER>"});
  ASSERT_EQ(run("USE CUST ORDER CODE\nEDIT()\n"), 0);   // on A101
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(modulefind("SCR.EDIT01"), -1);
  EXPECT_EQ(fieldbytes("CODE"), "A101");
  EXPECT_EQ(pysum(), fmt(100 + 45210 + 88000 + 760 + 3150.75 + 9900));
}

// GETUSER asks on the login screen SCR.GETUSER (name and password as system variables): a
// blank name and a wrong password are refused, the right one logs in; USER_CODE is the user
// record's, and the typed password is gone, never kept in the field-entry history.
TEST_P(Browse, GetuserLogsInThroughItsLoginScreen) {
  auto scrambled = [](const char* s) {
    std::string t = s;
    t.resize(10, ' ');
    fieldencode(t.data());
    return t;
  };
  std::string n1 = scrambled("ALICE"), p1 = scrambled("apple");
  exclset(1);
  maketable(dir.file("USER.DBF"), "USER_CODE\tC\t4\t0\nUSER_NAME\tC\t10\t0\nUSER_PASS\tC\t10\t0\nUSER_ACS\tC\t40\t0",
            "USER1\tUSER_CODE\t0\t0\nUSER2\tUSER_NAME\t0\t0\n",
            {{"U001", n1.c_str(), p1.c_str(), "CUST:3"}, {"G01", "", "", "CUST:1"}});
  maketable(dir.file("GROUP.DBF"), "GROUP\tC\t4\t0\nUSER_CODE\tC\t4\t0\nPRIORITY\tC\t1\t0", "GROUP\tGROUP\t0\t0\n",
            {{"G01", "U001", "B"}});
  exclset(0);
  // name and password: ten blanks when the variable is empty (the password after each check)
  std::string init = "\t\"\"\t\t\t\t\t\t\t\tSPACE(10)\n";
  writescreen("GETUSER", "3\t1\t10\t10\t_USER_NAME" + init + "3\t2\t10\t10\t_USER_PASS" + init,
              "Name:\r\nPassword:\r\n", "", 5, 10, 9, 40);
  std::strcpy(sysvar.usercode, "G01");   // what a screen might leave there
  app.historydepth = 20;
  app.history.assign(20, '\n');
  keys({"<ENTER>", "<ENTER>",            // a blank name
        "ALICE", "<ENTER>", "pear", "<ENTER>",
        "<ENTER>", "apple", "<ENTER>"});
  pfscriptkeys({13, 13});   // the warnings of message 64: the unknown user, the wrong password
  calls({"GETUSER('T')"});
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(errorstate.box.text, "Wrong password");
  EXPECT_STREQ(sysvar.usercode, "U001");
  EXPECT_STREQ(sysvar.userpass, "");
  EXPECT_EQ(std::string(sysvar.username).substr(0, 5), "ALICE");
  EXPECT_EQ(exprvalue("GETRIGHT('CUST')"), "C:1");
  EXPECT_EQ(modulefind("SCR.GETUSER"), -1);
  EXPECT_EQ(win.loginscreen, 0);
  // the name typed enters the field-entry history, the passwords never
  EXPECT_EQ(app.history.substr(0, 6), "ALICE\n");
  EXPECT_EQ(app.history.find("pear"), std::string::npos);
  EXPECT_EQ(app.history.find("apple"), std::string::npos);
  app.history.clear();
  app.historydepth = 0;
}

// HLP shows a help page of the catalogue in the screen HLPGEN, in the page's own rectangle:
// read only while HLP_EDIT is off; with it on, the page edited and saved goes back into the
// help record.
TEST_P(Browse, HelpPagesAreViewedOrEditedAndSaved) {
  ASSERT_EQ(modulewrite("SCR.HLPGEN", "REMARK3", "", ""), 0);
  ASSERT_EQ(modulewrite("HLP.ORDERS", "REMARK1", "Orders help\r\nline two\r\n", ""), 0);
  auto page = [] {
    char buf[17] = "ORDERS";
    MODSTATE st = modload(buf, "HLP", MODMISS_QUIET);
    std::string v = fieldbytes("REMARK1");
    modrestore(st);
    return v;
  };
  {   // the page's own rectangle for the help screen
    char buf[17] = "ORDERS";
    MODSTATE st = modload(buf, "HLP", MODMISS_QUIET);
    ASSERT_TRUE(currlock(1));
    for (auto [f, v] : {std::pair{"NO1", 5}, {"NO2", 6}, {"NO3", 15}, {"NO4", 60}}) curreplacenum(f, v);
    curunlock();
    modrestore(st);
  }
  keys({"X", "<CTRL-W>"});
  calls({"HLP('ORDERS')"});
  EXPECT_EQ(page(), "Orders help\r\nline two\r\n");
  EXPECT_EQ(modulefind("SCR.HLPGEN"), -1);
  SCREENREGION r;
  scrregioninit(r);
  ASSERT_TRUE(modulelayout("SCR.HLPGEN", r, nullptr));
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 60);
  scrregionfree(r);
  sysvar.hlpedit = 1;
  keys({"X", "<CTRL-W>"});
  calls({"HLP('ORDERS')"});
  sysvar.hlpedit = 0;
  EXPECT_EQ(page().substr(0, 11), "Xrders help");   // typed over: insert is off
  EXPECT_STREQ(sysvar.gentitle, "ORDERS");
}

// The codes shown on the data rows, and the row the totals stand on (-1: none).
std::vector<std::string> shownrows(const std::vector<std::string>& screen, int rows) {
  std::vector<std::string> codes;
  for (int i = 1; i <= rows && i < int(screen.size()); i++) codes.push_back(screen[size_t(i)].substr(0, 4));
  return codes;
}
int totalsrow(const std::vector<std::string>& screen) {
  for (size_t i = 0; i < screen.size(); i++)
    if (screen[i].find(big5toutf8(uitext(UI_TOTAL))) != std::string::npos) return int(i);
  return -1;
}

void pumpmessages() {
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
}

// A frame made smaller and then larger by the window system: the page gives up rows and takes
// records again, and the totals row is drawn on the new bottom row each time (a backend repaints
// only what a size uncovers).
TEST_P(Browse, ASizedBrowseRefillsItsPageAndMovesItsTotalsRow) {
  writemodule("CUST", custitems(), 2, 5, 14, 60);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  const std::vector<std::string> all = {"A101", "A102", "B201", "B202", "C301", "C302"};
  ASSERT_GE(w->pagerows(), 6);
  EXPECT_EQ(shownrows(screen(w), 6), all);
  EXPECT_EQ(totalsrow(screen(w)), w->m_viewBottom - w->m_viewTop);

  int ch = w->m_cellHeight;
  for (int step : {-(w->pagerows() - 3), w->pagerows() - 3 + 1}) {
    PRECT r = pui().winrect(w->frameid());
    r.bottom += step * ch;
    pui().winsetrect(w->frameid(), r);
    pumpmessages();
    int page = w->pagerows();
    SCOPED_TRACE("page of " + std::to_string(page));
    size_t expect = size_t(std::min(page, 6));
    EXPECT_EQ(w->m_rows.size(), expect);
    std::vector<std::string> codes = shownrows(screen(w), int(expect));
    EXPECT_EQ(codes, std::vector<std::string>(all.begin(), all.begin() + long(expect)));
    EXPECT_EQ(totalsrow(screen(w)), w->m_viewBottom - w->m_viewTop);
  }
}

// The window's menu (a menu bar pane of one row): its hot key runs an item, and TAB_MENUKEY opens
// the menu's own loop; an action that moves the record (GOBOTTOM(), GOTOP()) moves the cursor and
// the page with it.
TEST_P(Browse, MenuActionsThatMoveTheRecordMoveTheCursor) {
  writemodule("CUST", custitems(), 2, 5, 8, 60);
  {
    int area = areanum();
    char buf[17] = "CUST";
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    ASSERT_TRUE(currlock(1));
    curreplace("REMARK2", "1\tBottom\t\t\tGOBOTTOM()\t\t\t\r\n1\tTop\t\t\tGOTOP()\t\t\t\r\n");
    curreplacenum("NO7", 1);
    curunlock();
    modrestore(st);
    selectno(area);
  }
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
  ASSERT_NE(w->m_userMenu, nullptr);
  ASSERT_LT(w->pagerows(), 6) << "the last record must start off the page";
  int page = w->pagerows();

  keys({"B", "<ESC>"});   // Bottom's hot key
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  ASSERT_GT(w->cursorrecord(), 0);
  curgoto(w->cursorrecord());
  EXPECT_EQ(fieldbytes("CODE"), "C302");
  EXPECT_EQ(w->m_cursor, page - 1);   // the page ends with it
  EXPECT_EQ(screen(w)[size_t(page)].substr(0, 4), "C302");

  keys({"<TAB>", "T", "<ESC>", "<ESC>"});   // the menu's loop: Top, then out of the menu and the browse
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  curgoto(w->cursorrecord());
  EXPECT_EQ(fieldbytes("CODE"), "A101");
  EXPECT_EQ(w->m_cursor, 0);
  EXPECT_EQ(screen(w)[1].substr(0, 4), "A101");

  // Each way of picking Bottom shows the last row before any other key: the probe key (the debug
  // key, read as no key) looks at the screen right after the pick.
  static std::vector<std::string> seen;
  static const CBrowseWnd* probed = nullptr;
  probed = w;
  uint8_t debug = sysvar.debug, debugkey = sysvar.debugkey;
  auto run = errorstate.debugrun;
  sysvar.debug = 1;
  sysvar.debugkey = 31;   // Ctrl+PgUp
  errorstate.debugrun = [] { seen = hlscreentext(probed->paneid()); };
  const MBBUTTON& bottom = w->m_menuBar->button(0);
  int bx = (bottom.rect.left + bottom.rect.right) / 2, by = (bottom.rect.top + bottom.rect.bottom) / 2;
  struct {
    const char* way;
    std::function<void()> pick;
    int escapes;
  } ways[] = {
      {"hot key", [&] { keys({"B"}); }, 1},
      {"tab and hot key", [&] { keys({"<TAB>", "B"}); }, 2},
      {"tab, arrow and enter", [&] { keys({"<TAB>", "<RIGHT>", "<ENTER>"}); }, 2},   // from Top
      {"click", [&] { hlscriptclick(w->m_menuBar->id(), bx, by); }, 1},
  };
  for (auto& c : ways) {
    SCOPED_TRACE(c.way);
    keys({"T"});   // Top first
    c.pick();
    keys({"<CTRL-PGUP>"});
    for (int i = 0; i < c.escapes; i++) keys({"<ESC>"});
    seen.clear();
    EXPECT_EQ(w->RunBrowse(-1, 0), 0);
    ASSERT_GT(seen.size(), size_t(page));
    EXPECT_EQ(seen[size_t(page)].substr(0, 4), "C302");
  }
  sysvar.debug = debug;
  sysvar.debugkey = debugkey;
  errorstate.debugrun = run;
}

// A browse with a menu bar pane opened and closed again and again keeps the frame it was first
// given: the remembered frame holds the pane already and does not grow by it each time.
TEST_P(Browse, AMenuPaneBrowseReopensAtTheSameSize) {
  writemodule("CUST", custitems(), 2, 5, 8, 60);
  {
    int area = areanum();
    char buf[17] = "CUST";
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    ASSERT_TRUE(currlock(1));
    curreplace("REMARK2", "1\tBottom\t\t\tGOBOTTOM()\t\t\t\r\n1\tTop\t\t\tGOTOP()\t\t\t\r\n");
    curreplacenum("NO7", 1);
    curunlock();
    modrestore(st);
    selectno(area);
  }
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  PRECT first{};
  int rows = 0;
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    CBrowseWnd* w = nullptr;
    ASSERT_EQ(tabopen("CUST", "", "0000001", 0, &w), 0);
    ASSERT_NE(w->m_menuBar, nullptr);
    PRECT r = pui().winrect(w->frameid());
    if (i == 0) first = r, rows = w->pagerows();
    EXPECT_EQ(r.height(), first.height());
    EXPECT_EQ(r.width(), first.width());
    EXPECT_EQ(w->pagerows(), rows);
    ::moduleclose("TAB.CUST", 0, "");
    SCREENREGION saved;
    scrregioninit(saved);
    ASSERT_TRUE(modulelayout("TAB.CUST", saved, nullptr));
    EXPECT_EQ(saved.height, first.height());
    EXPECT_EQ(saved.bottom, 8);
    scrregionfree(saved);
  }
}

// MODRELA on the same table: a screen made current after its parent browse moved stays on the
// browse's record (the one it shows); a child browse whose page was empty takes its page from
// the parent's record, from the first column, and appends nothing.
TEST_P(Browse, ModrelaOnTheSameTableKeepsTheParentsRecord) {
  writescreen("CUSTFORM", 14, 0, 22, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  calls({"TAB('CUST')", "SCR('CUSTFORM')", "MODRELA('CUST', 'CUSTFORM')"});
  auto* b = dynamic_cast<CBrowseWnd*>(static_cast<CTextScreenWnd*>(
      const_cast<void*>(arrayelem(memvar.modobjects, uint32_t(modulefind("TAB.CUST"))))));
  ASSERT_NE(b, nullptr);
  auto* form = dynamic_cast<CTextViewWnd*>(win.current);
  ASSERT_NE(form, nullptr);
  b->MakeCurrent(false);
  keys({"<DOWN>", "<DOWN>", "<ESC>"});   // A101 -> B201
  b->RunBrowse(-1, 0);
  int32_t rec = b->cursorrecord();
  form->MakeCurrent(false);
  EXPECT_EQ(int32_t(currecno()), rec);
  EXPECT_EQ(form->m_openRecno, rec);
  calls({"NEXT()"});
  EXPECT_EQ(fieldbytes("CODE"), "B202");
  ::moduleclose("TAB.CUST", 0, "");

  // a child browse opened on an empty scope, linked under the screen, run on the screen's record
  uint32_t count = curreccount();
  writemodule("CUSTKID", custitems(), 2, 52, 12, 79);
  curscope("Z", "Z");
  curgotop();
  CBrowseWnd* child = nullptr;
  ASSERT_EQ(tabopen("CUSTKID", "", "1111001", 0, &child), 0);
  ASSERT_EQ(child->cursorrecord(), 0);
  curscope("", "");
  form->MakeCurrent(false);
  curgoto(rec);
  calls({"MODRELA('CUSTFORM', 'CUSTKID')"});
  curgoto(rec);
  hlonemptywait([] {   // an append would wait for the new row's cells
    ADD_FAILURE() << "the child browse waited in a row it appended";
    pfscriptkeys({27, 27});
  });
  child->m_curColumn = 2;
  keys({"<ESC>"});
  child->RunBrowse(-1, 0);
  EXPECT_EQ(child->cursorrecord(), rec);
  EXPECT_EQ(child->m_curColumn, 0);
  EXPECT_EQ(curreccount(), count);
}

// Pointing at an item: on a browse the column chosen gives its field; on a screen the item
// Enter is pressed on (the text editor's item pointer) gives its field; Esc gives nothing.
TEST_P(Browse, PickItemTextGivesTheFieldPointedAt) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = openbrowse("CUST");
  ASSERT_NE(w, nullptr);
  keys({"<RIGHT>", "<RIGHT>", "<ENTER>"});
  EXPECT_EQ(pickitemtext(), "AMOUNT");
  EXPECT_EQ(w->m_colMarks, "");
  keys({"<ESC>"});
  EXPECT_EQ(pickitemtext(), "");
  calls({"SCR('CUSTFORM')"});
  auto* form = dynamic_cast<CTextViewWnd*>(win.current);
  ASSERT_NE(form, nullptr);
  keys({"<ENTER>", "<TAB>", "<TAB>", "<ENTER>"});   // Enter off an item only moves down
  EXPECT_EQ(pickitemtext(), "NAME");
  keys({"<TAB>", "<ESC>"});
  EXPECT_EQ(pickitemtext(), "");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(win.current, form);
}

// MENUTO and MESSAGETO put back the main window's menu: a screen they ran leaves its pull-down
// menu in the main window's menu bar no longer once the window before it is current again.
TEST_P(Browse, MenutoAndMessagetoPutTheMainMenuBack) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  {
    char buf[17] = "CUSTFORM";
    MODSTATE st = modload(buf, "SCR", MODMISS_QUIET);
    ASSERT_TRUE(currlock(1));
    curreplace("REMARK2", "1\tForm\t\t\tRET()\t\t\t\r\n");
    curunlock();
    modrestore(st);
  }
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  calls({"SCR('CUSTFORM')"});
  CTextScreenWnd* form = win.current;
  ASSERT_TRUE(form->m_userMenu && form->m_userMenu->pulldown);
  main->m_userMenu = menubuild("1\tMain\t\t\tRET()\t\t\t\r\n", true);
  main->MakeCurrent(false);
  const uint32_t mainmenu = main->m_userMenu->menu;
  ASSERT_EQ(hlwindowmenu(main->frameid()), mainmenu);
  CBrowseWnd* w = openbrowse("CUST");   // no menu of its own: the main window's stays
  ASSERT_NE(w, nullptr);
  keys({"<ESC>"});
  EXPECT_EQ(exprvalue("MENUTO('CUSTFORM')"), "N:0");
  EXPECT_EQ(win.current, w);
  EXPECT_EQ(hlwindowmenu(main->frameid()), mainmenu);
  // MESSAGETO: the user goes to the screen (the press alone ends the browse's loop), whose menu
  // loop ends with Esc
  hlscriptclick(form->frameid(), 5, 5);
  keys({"<ESC>"});
  calls({"MESSAGETO()"});
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(win.current, form);
  EXPECT_EQ(hlwindowmenu(main->frameid()), mainmenu);
}

// MESSAGETO under an escape window: the window the user closes goes (through the quick windows
// of its work area when that area has them), and the next window runs.
TEST_P(Browse, MessagetoClosesTheWindowTheUserCloses) {
  writescreen("CUSTFORM", 3, 4, 12, 50);
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  calls({"SCR('CUSTFORM')"});
  CTextScreenWnd* form = win.current;
  win.escape = form;
  static int quickarea;
  for (bool quick : {false, true}) {
    SCOPED_TRACE(quick);
    quickarea = 0;
    modwinhooks.quickclose = nullptr;
    if (quick)
      modwinhooks.quickclose = [](int area) {
        quickarea = area;
        ::moduleclose("TAB.CUST", 0, "");
        return true;
      };
    CBrowseWnd* w = openbrowse("CUST");
    ASSERT_NE(w, nullptr);
    PMSG close;
    close.kind = PM_SYSCOMMAND;
    close.window = w->frameid();
    close.key = PSC_CLOSE;
    hlscriptmsg(close);
    keys({"<CTRL-W>"});   // then the escape window's READ
    calls({"MESSAGETO()"});
    EXPECT_EQ(hlscriptsize(), 0u);
    EXPECT_EQ(modulefind("TAB.CUST"), -1);
    EXPECT_EQ(win.current, form);
    EXPECT_EQ(quickarea, quick ? arealookup("CUST") : 0);
  }
}

// A help page's jump words (its compiled OBJ1): Enter on one shows that page; Esc there shows
// the first page again where the cursor was; Ctrl-W there leaves every help page at once.
TEST_P(Browse, HelpJumpsAndCtrlWEndsEveryLevel) {
  ASSERT_EQ(modulewrite("SCR.HLPGEN", "REMARK3", "", ""), 0);
  ASSERT_EQ(modulewrite("HLP.SHIPPING", "REMARK1", "Shipping page\r\n", ""), 0);
  ASSERT_EQ(modulewrite("HLP.ORDERS", "REMARK1", "Orders help\r\nsee SHIPPING\r\n", ""), 0);
  {
    char buf[17] = "ORDERS";
    MODSTATE st = modload(buf, "HLP", MODMISS_QUIET);
    CTYPE obj;
    helpcompile(fieldbytes("REMARK1").c_str(), obj);
    ASSERT_TRUE(currlock(1));
    curreplace("OBJ1", ctypetext(obj));
    curunlock();
    ctypefree(obj);
    modrestore(st);
  }
  hlonemptywait([] { FAIL() << "a help page waited for a key the script does not have"; pfscriptkeys({27}); });
  auto run = [this](std::initializer_list<const char*> k) {
    keys(k);
    calls({"HLP('ORDERS')"});
    EXPECT_EQ(hlscriptsize(), 0u);
    EXPECT_EQ(modulefind("SCR.HLPGEN"), -1);
    EXPECT_EQ(modwin.helplevels, 0);
    return std::string(sysvar.gentitle);
  };
  // the jump, Esc on its page, then the first page again (the cursor still on the jump)
  EXPECT_EQ(run({"<DOWN>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<ENTER>", "<ESC>", "<ENTER>", "<ESC>", "<ESC>"}),
            "ORDERS");
  // Ctrl-W on the page jumped to leaves both
  EXPECT_EQ(run({"<DOWN>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<ENTER>", "<CTRL-W>"}), "SHIPPING");
  // Enter off a jump word only moves the cursor
  EXPECT_EQ(run({"<ENTER>", "<ESC>"}), "ORDERS");
}

// Row editing ("B" at switch position 5): Enter edits the row's cells in turn (Up goes back a
// cell) and stores the row; Ins appends a row edited at once and, once it is saved, the next
// one, until Esc on a new row deletes it. The totals follow, and agree with python3-dbf's sum.
TEST_P(Browse, RowEditingEditsTheCellsInTurnAndAppendsRowsUntilEsc) {
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1010B01", 0, &w), 0);
  ASSERT_NE(w, nullptr);
  keys({"<ENTER>",                       // the row of A101
        "<ENTER>", "<UP>", "<ENTER>",    // code, back from the name, code again
        "<ENTER>", "7", "<ENTER>",       // the name kept, the amount 7: stored
        "<INS>", "D401", "NEW", "<ENTER>", "5", "<ENTER>",   // a new row, saved
        "<ESC>",                         // the next new row left at once: deleted
        "<ESC>"});
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  double expect = 7 + 45210 + 760 + 88000 + 3150.75 + 9900 + 5;
  EXPECT_EQ(fmt(w->m_columns[2].total), fmt(expect));
  ::moduleclose("TAB.CUST", 0, "");
  EXPECT_EQ(pysum(), fmt(expect));
  ASSERT_EQ(run("SET DELETED ON\nGO TOP\n"), 0);
  EXPECT_EQ(fieldbytes("CODE"), "A101");
  EXPECT_EQ(fieldbytes("AMOUNT").substr(fieldbytes("AMOUNT").find_first_not_of(' ')), "7.00");
  int live = 0;
  bool blank = false;
  for (curgotop(); !cureof(); curskip(1)) {
    live++;
    if (fieldbytes("CODE") == "    ") blank = true;
  }
  EXPECT_EQ(live, 7);
  EXPECT_FALSE(blank) << "a cancelled new row stayed";
  curgobottom();
  EXPECT_EQ(fieldbytes("CODE"), "D401");
  EXPECT_EQ(fieldbytes("NAME").substr(0, 3), "NEW");
}

// Record items (kind "4"): a row is edited in a buffer and written whole when saved. An
// appended row is written only then (Esc leaves the table as it was: no deleted record); a
// key another record holds, even one the filter hides, is refused with message 27 and the row
// edited again with what was typed. CHANGE edits the cursor row the same way.
TEST_P(Browse, RecordItemsWriteWholeRowsWithUniqueKeys) {
  uniquecodes();
  writemodule("RCUST", "4\t0\t\"C\"\t4\tCODE\t\"\"\n"
                       "4\t0\t\"N\"\t20\tNAME\t\"\"\n"
                       "4\t1\t\"A\"\t10\tAMOUNT\t\"9999999.99\"\n", 2, 5, 12, 60);
  ASSERT_EQ(run("USE CUST ORDER CODE\nSET FILTER TO CODE <> 'B201'\nGO TOP\n"), 0);
  std::string filter = curfiltertext();
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("RCUST", "", "1010B01", 0, &w), 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_keyMode, 2);
  double before = w->m_columns[2].total;   // B201 filtered out
  EXPECT_EQ(fmt(before), fmt(12500.5 + 45210 + 88000 + 3150.75 + 9900));

  // Ins: B201 (hidden by the filter) refused; D401 saved; the next new row left by Esc
  keys({"<INS>", "B201", "NEW", "<ENTER>", "5", "<ENTER>",
        "<CTRL-Y>", "D401", "<ENTER>", "<ENTER>",
        "<ESC>", "<ESC>"});
  pfscriptkeys({' '});   // the refusal's OK
  EXPECT_EQ(w->RunBrowse(-1, 0), 0);
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_NE(errorstate.box.text.find("B201"), std::string::npos) << errorstate.box.text;
  EXPECT_EQ(curfiltertext(), filter);   // lifted only while the row was edited
  EXPECT_EQ(curreccount(), 7);   // one record appended, none taken back
  EXPECT_EQ(fmt(w->m_columns[2].total), fmt(before + 5));
  ASSERT_EQ(w->cursorrecord(), 7);
  curgoto(7);
  EXPECT_EQ(fieldbytes("CODE"), "D401");
  EXPECT_EQ(fieldbytes("NAME").substr(0, 3), "NEW");

  // CHANGE on A102: A101 refused, A109 with the amount 1 stored; the totals follow
  ASSERT_EQ(run("GO TOP\nSKIP\n"), 0);
  int32_t a102 = int32_t(currecno());
  EXPECT_EQ(fieldbytes("CODE"), "A102");
  w->FillBrowsePage(1);
  errorstate.box = BOXREC();
  keys({"<CTRL-Y>", "A101", "<ENTER>", "<ENTER>", "<CTRL-Y>", "A109", "<ENTER>", "1", "<ENTER>"});
  pfscriptkeys({' '});
  // at the refusal the row shows what was typed, and the record still holds its own code;
  // a name another station writes meanwhile stays, as the user did not change it
  static std::vector<std::string> atbox;
  static CBrowseWnd* shown;
  static std::string stored;
  shown = w;
  errorstate.boxshow = [](const BOXREC&) {
    atbox = hlscreentext(shown->paneid());
    stored = fieldbytes("CODE");
    if (currlock(0)) curreplace("NAME", "OTHER"), curunlock();
  };
  EXPECT_TRUE(w->ChangeRows());
  errorstate.boxshow = nullptr;
  EXPECT_NE(errorstate.box.text.find("A101"), std::string::npos) << errorstate.box.text;
  ASSERT_GT(atbox.size(), 2u);
  EXPECT_EQ(atbox[1].substr(0, 4), "A101");
  EXPECT_EQ(stored, "A102");
  curgoto(a102);
  EXPECT_EQ(fieldbytes("CODE"), "A109");
  EXPECT_EQ(fieldbytes("NAME").substr(0, 6), "OTHER ");
  EXPECT_EQ(fmt(w->m_columns[2].total), fmt(before + 5 - 45210 + 1));
  // Esc changes nothing
  keys({"<CTRL-Y>", "Z999", "<ESC>"});
  EXPECT_FALSE(w->ChangeRows());
  curgoto(a102);
  EXPECT_EQ(fieldbytes("CODE"), "A109");
  EXPECT_EQ(hlscriptsize(), 0u);

  // the row validity sees the typed values (fields named in literals stay as they are): an
  // amount of 0 is refused, 3 taken
  ctypeset(w->m_readValid, "CUST->AMOUNT > 0 .AND. \"NAME\" $ 'A NAME'");
  ctypeset(w->m_readValidMsg, "NO AMOUNT");
  errorstate.box = BOXREC();
  keys({"E501", "V", "<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>", "3", "<ENTER>"});
  pfscriptkeys({' '});
  EXPECT_TRUE(w->AppendRow(true, 0, false));
  EXPECT_EQ(errorstate.box.text, "NO AMOUNT");
  EXPECT_EQ(fieldbytes("CODE"), "E501");
  EXPECT_EQ(fieldbytes("AMOUNT"), "      3.00");
  EXPECT_EQ(hlscriptsize(), 0u);
  ctypeset(w->m_readValid, "");

  ::moduleclose("TAB.RCUST", 0, "");
  ASSERT_EQ(run("SET FILTER TO\n"), 0);
  EXPECT_EQ(pysum(), fmt(before + 760 + 5 - 45210 + 1 + 3));
  ASSERT_EQ(run("CLOSE\n"), 0);
  writebytes(dir.file("codes.py"),
             "import dbf, sys\n"
             "t = dbf.Table(sys.argv[1], codepage='cp950')\n"
             "t.open(dbf.READ_ONLY)\n"
             "print(','.join(('*' if dbf.is_deleted(r) else '') + r.code.strip() for r in t))\n");
  EXPECT_EQ(runoutput("/usr/bin/python3 " + dir.file("codes.py") + " " + dir.file("CUST.DBF")),
            "B201,A109,C301,A101,C302,B202,D401,E501\n");
}

// Plain columns over a table whose unique tag is among them: a cell edit writes the record
// only with a code no other record holds; a refused code stays in the cell for another try.
TEST_P(Browse, AUniqueKeyAmongTheColumnsRefusesATakenCodeInACell) {
  uniquecodes();
  ASSERT_EQ(run("USE CUST ORDER CODE\n"), 0);
  CBrowseWnd* w = nullptr;
  ASSERT_EQ(tabopen("CUST", "", "1111001", 0, &w), 0);
  EXPECT_EQ(w->m_keyMode, 1);
  int32_t first = w->cursorrecord();   // A101
  // A101 becomes C301: refused, the cell again with C301 in it; then C309 stored
  keys({"<ENTER>", "<CTRL-Y>", "C301", "<CTRL-Y>", "C309", "<ESC>"});
  pfscriptkeys({' '});
  w->RunBrowse(-1, 0);
  EXPECT_NE(errorstate.box.text.find("C301"), std::string::npos) << errorstate.box.text;
  curgoto(first);
  EXPECT_EQ(fieldbytes("CODE"), "C309");
  EXPECT_EQ(curreccount(), 6);
  char type = 0;   // OLDVALUE() answers the cell's value before its edit
  EXPECT_STREQ(static_cast<const char*>(evalquiet("OLDVALUE()", '&', true, &type)), "A101");
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(hlscriptsize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Editions, Browse, ::testing::Values("CDX", "MDX", "MTX"));

}  // namespace
