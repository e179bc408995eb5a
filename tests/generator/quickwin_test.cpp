// Quick windows and environment files over the module runner (headless): the golden ".ENV" bytes
// of a desk with a form and a browse on CUST in area 3 and a browse on ORDERS in area 4 related
// many-to-one; ENVOPEN of that file restores the same windows, rectangles, orders and relation;
// a file with any other line is refused whole and nothing in it runs; the totals of COUNT, SUM
// and AVERAGE (0 over no records); a quick close moving to the next window; PRTSCR and PRTTAB
// printing inside the generator.
#include "generator/quickwin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/conbi.h"
#include "modules/browse.h"
#include "lang/langstate.h"
#include "lang/errors.h"
#include "langcore/msgno.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/array.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "lang/boxpos.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/editioninstall.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "generator/quickrun.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "print/prtbi.h"
#include "print/prtjob.h"
#include "table/dbfcreate.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/generator/deskfixture.h"
#include "tests/generator/maintfixture.h"

namespace {

class Quick : public CatalogueDir {
 protected:
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    CatalogueDir::SetUp();
    main = deskopen(dir.path);
    if (!main) GTEST_SKIP() << "CDX not built in";
    add("TAB.BROWSE", {{"SWT5", "2"}});
    add("SCR.EDIT", {{"SWT5", "2"}});
    table("CUST", "CUSTNO\tC\t5\t0\nNAME\tC\t10\t0\nAMT\tN\t8\t2", "CUSTNO\tCUSTNO\t0\t0\nBYNAME\tNAME\t0\t0\n",
          {{"1", "ALICE", "10.5"}, {"2", "BOB", "4"}});
    table("ORDERS", "ORDNO\tC\t5\t0\nCUSTNO\tC\t5\t0", "ORDNO\tORDNO\t0\t0\n", {{"9", "2"}});
    add("DBF.CUST", {{"REMARK2", "CUSTNO\tCUSTNO\t\tBy number\n"}});
    add("DBF.ORDERS", {{"REMARK2", "ORDNO\tORDNO\t\t\n"}});
  }
  void TearDown() override {
    quickcloseall();
    deskclose(main);
    CatalogueDir::TearDown();
  }
  void table(const char* name, const char* structure, const char* tags,
             const std::vector<std::vector<const char*>>& rows) {
    ASSERT_EQ(dbfcreatetext(dir.file(name).c_str(), structure), 0);
    int caller = areanum();
    selectno(20);
    exclset(1);
    ASSERT_EQ(curuse((dir.file(name) + ".DBF").c_str()), 0);
    std::vector<std::string> fields;
    for (const std::string& line : {std::string(structure)}) {
      size_t at = 0;
      while (at < line.size()) {
        size_t end = line.find('\n', at);
        std::string row = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        fields.push_back(row.substr(0, row.find('\t')));
        at = end == std::string::npos ? line.size() : end + 1;
      }
    }
    for (const auto& r : rows) {
      curappend();
      for (size_t i = 0; i < r.size(); i++) curreplace(fields[i].c_str(), r[i]);
    }
    ASSERT_EQ(curindexbuild(arealist.cur, tags, BUILDPROD), 0);
    curuse("");
    exclset(0);
    selectno(caller);
  }
  static void rect(const char* module, int32_t t, int32_t l, int32_t b, int32_t r) {
    const int32_t v[4] = {t, l, b, r};
    boxposset(module, v);
  }
  // The desk: form and browse on CUST in area 3, a browse on ORDERS in area 4 related
  // many-to-one to CUST's browse.
  void desk() {
    rect("SCR.EDIT 3", 2, 0, 12, 39);
    rect("TAB.BROWSE 3", 2, 40, 12, 79);
    rect("TAB.BROWSE 4", 13, 0, 23, 79);
    selectno(3);
    quickopen("CUST", "CUSTNO", 2);
    quickopen("CUST", "CUSTNO", 1);
    selectno(4);
    quickopen("ORDERS", "ORDNO", 1);
    ASSERT_NE(windowbyname("TAB.BROWSE 4"), nullptr);
    quickrelate(windowbyname("TAB.BROWSE 4"), windowbyname("TAB.BROWSE 3"), "CUSTNO", "MANY2ONE");
  }
  std::string region(const char* module) {
    CTextScreenWnd* w = windowbyname(module);
    if (!w) return "closed";
    SCREENREGION r = w->SaveScreenRegion();
    std::string s = std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) +
                    "," + std::to_string(r.right);
    scrregionfree(r);
    return s;
  }
  static std::string tagof(int area) {
    int caller = areanum();
    selectno(area);
    CTYPE t = curtagname(0);
    std::string s = arealist.cur ? ctypetext(t) : "no table";
    selectno(caller);
    return s;
  }
};

const char* const GOLDEN =
    "SELE  3\r\n"
    "SETBOXPOS(\"SCR.EDIT 3\",  2,  0, 12, 39)\r\n"
    "GENOPEN(\"CUST\",\"CUSTNO\",2)\r\n"
    "SETBOXPOS(\"TAB.BROWSE 3\", 2,40,12,79)\r\n"
    "GENOPEN(\"CUST\",\"CUSTNO\",1)\r\n"
    "SELE  4\r\n"
    "SETBOXPOS(\"TAB.BROWSE 4\",13, 0,23,79)\r\n"
    "GENOPEN(\"ORDERS\",\"ORDNO\",1)\r\n"
    "SELE  4\r\n"
    "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"CUSTNO\",\"MANY2ONE\")\r\n"
    "\x1A";

TEST_F(Quick, EnvSaveWritesTheDeskAndEnvOpenRestoresIt) {
  desk();
  EXPECT_EQ(quickareas[3].form, "SCR.EDIT 3");
  EXPECT_EQ(quickareas[3].browse, "TAB.BROWSE 3");
  EXPECT_EQ(quickareas[3].tagtitles, (std::vector<std::string>{"By number", "BYNAME"}));
  EXPECT_EQ(quickareas[4].tagtitles, std::vector<std::string>{"ORDNO"});   // no title: the tag's name
  std::string file = dir.file("DESK");
  envsave(file.c_str());
  EXPECT_EQ(readbytes(file + ".ENV"), GOLDEN);

  quickcloseall();
  for (const char* m : {"SCR.EDIT 3", "TAB.BROWSE 3", "TAB.BROWSE 4"}) EXPECT_EQ(region(m), "closed") << m;
  EXPECT_EQ(tagof(3), "no table");
  selectno(1);
  // a named file: its windows are worked in at once (Esc leaves them open); the error context
  // of the caller is cleared for the run and comes back
  lang.errorcontext = CTX_REPL;
  hlscriptkey("<ESC>");
  envopen((file + ".ENV").c_str());
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(lang.errorcontext, CTX_REPL);
  lang.errorcontext = CTX_NONE;
  EXPECT_EQ(areanum(), 1);
  EXPECT_EQ(region("SCR.EDIT 3"), "2,0,12,39");
  EXPECT_EQ(region("TAB.BROWSE 3"), "2,40,12,79");
  EXPECT_EQ(region("TAB.BROWSE 4"), "13,0,23,79");
  EXPECT_EQ(tagof(3), "CUSTNO");
  EXPECT_EQ(tagof(4), "ORDNO");
  ASSERT_EQ(quickareas[4].relations.size(), 1u);
  EXPECT_EQ(quickareas[4].relations[0].alias, "CUST");
  EXPECT_EQ(quickareas[4].relations[0].mode, "MANY2ONE");
  std::string again = dir.file("AGAIN.ENV");
  envsave(again.c_str());
  EXPECT_EQ(readbytes(again), GOLDEN);
}

// The desk's staging file (NAME.ENV$) is made fresh: a link another user planted at its name is
// refused with a message naming it, its target keeps its bytes and the desk file is not moved
// onto it; a staging file a save cut short left behind is made afresh.
TEST_F(Quick, ALinkAtTheStagingNameIsRefusedAndAStaleOneReplaced) {
  desk();
  std::string file = dir.file("DESK"), victim = dir.file("VICTIM");
  writebytes(victim, "victim bytes");
  ASSERT_EQ(symlink(victim.c_str(), (file + ".ENV$").c_str()), 0);
  pfscriptkeys({13});   // the error box's key
  envsave(file.c_str());
  EXPECT_NE(errorstate.statustext.find("DESK.ENV$"), std::string::npos) << errorstate.statustext;
  EXPECT_EQ(readbytes(victim), "victim bytes");
  EXPECT_FALSE(pfexists((file + ".ENV").c_str()));
  ::unlink((file + ".ENV$").c_str());
  writebytes(file + ".ENV$", "stale");
  envsave(file.c_str());
  EXPECT_EQ(readbytes(file + ".ENV"), GOLDEN);
  EXPECT_FALSE(pfexists((file + ".ENV$").c_str()));
}

TEST_F(Quick, ATextHoldingADoubleQuoteIsWrittenInSingleQuotesAndReadBack) {
  desk();
  quickrelate(windowbyname("TAB.BROWSE 4"), windowbyname("TAB.BROWSE 3"), "CUSTNO+\"\"", "MANY2ONE");
  std::string file = dir.file("QUOTES.ENV");
  envsave(file.c_str());
  std::string text = readbytes(file);
  EXPECT_NE(text.find("GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",'CUSTNO+\"\"',\"MANY2ONE\")\r\n"), std::string::npos)
      << text;
  quickcloseall();
  pfscriptkeys({13});   // a key that is no field names: the file is refused (the error box's key)
  envopen(file.c_str());
  EXPECT_NE(errorstate.statustext.find("#381"), std::string::npos) << errorstate.statustext;
  EXPECT_FALSE(quickareas[4].open);
}

// GENOPEN and GENRELA from a program: the windows stay while modules keep their windows open
// (as an environment runs), else they close, newest first, when the program ends.
TEST_F(Quick, GenOpenAndGenRelaAreTheLanguagesRows) {
  ASSERT_GT(syntaxload(repodata("INTSYX.txt").c_str()), 0u);
  CTYPE obj;
  progcompile("SELECT 3\nGENOPEN(\"CUST\",\"CUSTNO\",1)\nGENOPEN(\"CUST\",\"CUSTNO\",2)\n"
              "SELECT 4\nGENOPEN(\"ORDERS\",\"ORDNO\",1)\n"
              "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"CUSTNO\",\"ONE2MANY\")\n"
              "GENRELA(\"TAB.BROWSE 4\",\"TAB.NOSUCH\",\"CUSTNO\",\"MANY2ONE\")\n",
              obj);
  ASSERT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
  for (uint8_t keep : {1, 0}) {
    quickcloseall();
    memvar.keepopen = keep;
    EXPECT_EQ(runmodule(ctypetext(obj), "INT.DESK", "", 0, ""), 0);
    memvar.keepopen = 0;
    for (const char* m : {"TAB.BROWSE 3", "SCR.EDIT 3", "TAB.BROWSE 4"})
      EXPECT_EQ(windowbyname(m) != nullptr, keep == 1) << m << " " << int(keep);
    ASSERT_EQ(quickareas[4].relations.size(), 1u);   // a window not open relates nothing
    EXPECT_EQ(quickareas[4].relations[0].mode, "ONE2MANY");
  }
}

TEST_F(Quick, WithoutAModeTheOrderAndTheWindowAreAsked) {
  struct CASE {
    const char* name;
    std::initializer_list<const char*> keys;
    const char* form;   // the form's module name, "" none
    const char* tag;
  } cases[] = {
      {"second order, then EDIT", {"<RIGHT>", "<ENTER>", "<RIGHT>", "<ENTER>"}, "SCR.EDIT 3", "BYNAME"},
      {"first order, then Esc", {"<ENTER>", "<ESC>"}, "", "no table"},
  };
  for (const CASE& c : cases) {
    selectno(3);
    for (const char* k : c.keys) hlscriptkey(k);
    quickopen("CUST", "", 0);
    EXPECT_EQ(hlscriptsize(), 0u) << c.name;
    EXPECT_EQ(quickareas[3].form, c.form) << c.name;
    EXPECT_EQ(windowbyname("SCR.EDIT 3") != nullptr, *c.form != 0) << c.name;
    EXPECT_EQ(windowbyname("TAB.BROWSE 3"), nullptr) << c.name;
    EXPECT_EQ(tagof(3), c.tag) << c.name;
    quickcloseall();
  }
}

// A table is open in one work area at a time: opening it again goes to its area.
TEST_F(Quick, TheSameTableAgainGoesToItsAreaAndAnOpenWindowRingsTheBell) {
  selectno(3);
  quickopen("CUST", "CUSTNO", 1);
  EXPECT_EQ(quickareas[3].browse, "TAB.BROWSE 3");
  EXPECT_NE(windowbyname("TAB.BROWSE 3"), nullptr);
  selectno(5);
  ASSERT_EQ(curuse((dir.file("ORDERS") + ".DBF").c_str()), 0);
  int bells = pfbeepcount();
  quickopen("CUST", "CUSTNO", 1);   // open already: the bell
  EXPECT_EQ(pfbeepcount(), bells + 1);
  EXPECT_EQ(areanum(), 3);
  quickopen("CUST", "", 2);          // the form joins it in area 3
  EXPECT_EQ(quickareas[3].form, "SCR.EDIT 3");
  EXPECT_NE(windowbyname("SCR.EDIT 3"), nullptr);
  for (int a : {1, 2, 4, 5}) EXPECT_FALSE(quickareas[a].open) << a;
  quickclose();
  EXPECT_EQ(windowbyname("SCR.EDIT 3"), nullptr);
  EXPECT_EQ(windowbyname("TAB.BROWSE 3"), nullptr);
  EXPECT_EQ(tagof(3), "no table");
}

// quickopen leaves window switching as the caller had it (a menu that may not switch goes on);
// a quick close makes the next open module window current, and leaves the current window alone
// when none is left.
TEST_F(Quick, AQuickCloseMovesToTheNextWindow) {
  win.switchpermit = 0;
  selectno(3);
  quickopen("CUST", "CUSTNO", 1);
  EXPECT_EQ(win.switchpermit, 0);
  selectno(4);
  quickopen("ORDERS", "ORDNO", 1);
  struct CASE {
    const char* name;
    int area;
    const char* current;   // module window current afterwards, "" the main window
  } cases[] = {{"ORDERS closed", 4, "TAB.BROWSE 3"}, {"CUST closed, none left", 3, ""}};
  for (const CASE& c : cases) {
    main->MakeCurrent(false);
    selectno(c.area);
    quickclose();
    CTextScreenWnd* want = *c.current ? windowbyname(c.current) : main;
    ASSERT_NE(want, nullptr) << c.name;
    EXPECT_EQ(win.current, want) << c.name;
  }
}

// PRTSCR and PRTTAB print the area's form and browse inside the generator, where BOXPRINT
// itself prints nothing.
TEST_F(Quick, PrintCommandsPrintInsideTheGenerator) {
  for (const auto& [name, value] : {std::pair{"PRTSCR", "'scr '+CUSTNO"}, std::pair{"PRTTAB", "'tab '+CUSTNO"}}) {
    ARRAY rows;
    rowssplit((std::string("1\t1\t1\t40\t") + value + "\n").c_str(), rows);
    CTYPE obj;
    listcompile(rows, "____***_*_", obj, nullptr);
    arrayfree(rows);
    add(std::string("REP.") + name, {{"REMARK1", ""}, {"OBJ1", ctypetext(obj)}, {"REMARK2", "CUST '1' RECNO()<3"},
                                     {"NO3", "40"}, {"NO5", "20"}, {"NO6", "20"}, {"NO8", "1"}, {"NO9", "1"},
                                     {"NO11", "3"}, {"NO12", "1"}});
    ctypefree(obj);
  }
  conbiinstall();
  prtbiinstall();
  auto screenedit = biseam.screenedit;   // the printer settings stand (no SCR.PRINTER here)
  biseam.screenedit = nullptr;
  static std::string shown;
  prtdevices.textwindow = [](const char* file, const char*) { shown = readbytes(file); };
  desk();
  sysvar.genswt = 1;
  static std::string keys;   // then Y to every question and box
  PFUI ui;
  ui.getkey = [] {
    int k = keys.empty() ? 'Y' : keys[0];
    if (!keys.empty()) keys.erase(0, 1);
    return k;
  };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
  struct CASE {
    const char* command;
    const char* keys;   // a browse first asks whether to choose its columns
    const char* want;
  } cases[] = {{"PRTSCR", "", "scr 1    \r\nscr 2    \r\n\x0c\x1a"},
               {"PRTTAB", "N", "tab 1    \r\ntab 2    \r\n\x0c\x1a"}};
  for (const CASE& c : cases) {
    shown.clear();
    keys = c.keys;
    selectno(3);
    curgoto(2);
    EXPECT_TRUE(quickcommand(c.command));
    EXPECT_EQ(shown, c.want) << c.command;
    EXPECT_EQ(currecno(), 2u) << c.command;
  }
  sysvar.genswt = 0;
  prtdevices = PRTDEVICES{};
  biseam.screenedit = screenedit;
  pfuiheadless();
}

TEST_F(Quick, AFileWithAnyOtherLineIsRefusedWholeAndRunsNothing) {
  std::string file = dir.file("BAD.ENV");
  struct CASE {
    const char* name;
    const char* text;
  } cases[] = {
      {"a RUN line", "SELE  4\r\nGENOPEN(\"ORDERS\",\"ORDNO\",1)\r\nRUN touch X\r\n\x1A"},
      {"one more statement", "SELE  4\r\nGENOPEN(\"ORDERS\",\"ORDNO\",1);ERASE(\"CUST.DBF\")\r\n\x1A"},
      {"a generator command", "SELE  4\r\nGEN(\"SYSZAP\")\r\n\x1A"},
      {"an expression for a text", "SELE  4\r\nGENOPEN(CHR(67)+\"UST\",\"ORDNO\",1)\r\n\x1A"},
      {"a macro", "SELE  4\r\nGENOPEN(&X,\"ORDNO\",1)\r\n\x1A"},
      {"a mode out of range", "SELE  4\r\nGENOPEN(\"ORDERS\",\"ORDNO\",7)\r\n\x1A"},
      {"an area out of range", "SELE 30\r\n\x1A"},
      {"another relation mode", "GENRELA(\"A\",\"B\",\"X\",\"MANY2MANY\")\r\n\x1A"},
      {"a text left open", "GENOPEN(\"ORDERS,\"ORDNO\",1)\r\n\x1A"},
  };
  selectno(3);
  quickopen("CUST", "CUSTNO", 1);
  for (const CASE& c : cases) {
    writebytes(file, c.text);
    int boxes = errorstate.boxes;
    pfuiheadless();
    pfscriptkeys({13});   // the error box's key
    selectno(1);
    envopen(file.c_str());
    EXPECT_EQ(errorstate.boxes, boxes + 1) << c.name;
    EXPECT_NE(errorstate.statustext.find("#381"), std::string::npos) << c.name << ": " << errorstate.statustext;
    EXPECT_NE(windowbyname("TAB.BROWSE 3"), nullptr) << c.name << ": the desk stays";
    EXPECT_FALSE(quickareas[4].open) << c.name;
    EXPECT_EQ(tagof(4), "no table") << c.name;
    EXPECT_FALSE(pfexists(dir.file("X").c_str())) << c.name;
    EXPECT_TRUE(pfexists(dir.file("CUST.DBF").c_str())) << c.name;
  }
  std::vector<ENVLINE> lines;
  std::string bad;
  EXPECT_TRUE(envparse(GOLDEN, lines, bad));
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_TRUE(envparse("GENOPEN('ORDERS','O\"K',3)\r\n", lines, bad));   // the other quote
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].texts[1], "O\"K");
}

// A relation key is field names of its window's table joined by "+": code, a field that table
// lacks or a window the file does not place refuses the file whole, and nothing in it runs.
TEST_F(Quick, ARelationKeyIsFieldNamesOfItsTableElseTheFileIsRefused) {
  std::string file = dir.file("KEY.ENV"), mark = dir.file("MARK");
  const std::string places =
      "SELE  3\r\nSETBOXPOS(\"TAB.BROWSE 3\", 2,40,12,79)\r\nGENOPEN(\"CUST\",\"CUSTNO\",1)\r\n"
      "SELE  4\r\nSETBOXPOS(\"TAB.BROWSE 4\",13, 0,23,79)\r\nGENOPEN(\"ORDERS\",\"ORDNO\",1)\r\nSELE  4\r\n";
  struct CASE {
    const char* name;
    std::string relate;   // the GENRELA line
    const char* key;      // the relation set, null: the file refused
  } cases[] = {
      {"a program started", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",'RUN(\"touch " + mark + "\")',\"MANY2ONE\")",
       nullptr},
      {"code after a field", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",'CUSTNO+RUN(\"touch " + mark + "\")',\"ONE2MANY\")",
       nullptr},
      {"a macro", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"&M\",\"MANY2ONE\")", nullptr},
      {"a function of a field", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"TRIM(CUSTNO)\",\"MANY2ONE\")", nullptr},
      {"a field of the other table", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"NAME\",\"MANY2ONE\")", nullptr},
      {"a name left out", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"CUSTNO+\",\"MANY2ONE\")", nullptr},
      {"a window not placed", "GENRELA(\"TAB.BROWSE 5\",\"TAB.BROWSE 3\",\"CUSTNO\",\"MANY2ONE\")", nullptr},
      // good keys, after the refusals: the tables open with their indexes, no box
      {"a field", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\"CUSTNO\",\"MANY2ONE\")", "CUSTNO"},
      {"two fields", "GENRELA(\"TAB.BROWSE 4\",\"TAB.BROWSE 3\",\" custno + ORDNO\",\"MANY2ONE\")", " custno + ORDNO"},
  };
  EXPECT_EQ(envkeynames(" custno + ORDNO"), (std::vector<std::string>{"CUSTNO", "ORDNO"}));   // a good key
  selectno(4);
  quickopen("ORDERS", "ORDNO", 2);   // the desk before: a form on ORDERS
  for (const CASE& c : cases) {
    writebytes(file, places + c.relate + "\r\n\x1A");
    int boxes = errorstate.boxes;
    pfuiheadless();
    pfscriptkeys({13});   // the error box's key
    if (c.key) hlscriptkey("<ESC>");   // a good file's windows are worked in at once: Esc leaves them
    lang.modstep = lang.exprstep = 0;   // each file opened by a command of its own
    envopen(file.c_str());
    for (int a : {3, 4}) {   // the records move under the relation
      selectno(a);
      if (arealist.cur) curgotop(), curskip(1);
    }
    EXPECT_FALSE(pfexists(mark.c_str())) << c.name;
    if (!c.key) {
      EXPECT_EQ(errorstate.boxes, boxes + 1) << c.name;
      EXPECT_NE(errorstate.statustext.find("#381"), std::string::npos) << c.name << ": " << errorstate.statustext;
      EXPECT_NE(windowbyname("SCR.EDIT 4"), nullptr) << c.name << ": the desk stays";
      EXPECT_EQ(windowbyname("TAB.BROWSE 4"), nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(errorstate.boxes, boxes) << c.name << ": " << errorstate.statustext;
    EXPECT_EQ(windowbyname("SCR.EDIT 4"), nullptr) << c.name << ": the file's desk in its place";
    ASSERT_EQ(quickareas[4].relations.size(), 1u) << c.name;
    EXPECT_EQ(quickareas[4].relations[0].expr, c.key) << c.name;
    EXPECT_EQ(tagof(3), "CUSTNO") << c.name;
    EXPECT_EQ(tagof(4), "ORDNO") << c.name;
  }
}

// Names as long as the old buffers or longer (the sanitizer build watches): a desk file holding
// one is refused whole, GENOPEN's argument is message 332; nothing opens, nothing is cut into
// another name.
TEST_F(Quick, LongNamesAreRefusedNeverCut) {
  std::string file = dir.file("LONG.ENV");
  for (size_t n : {9u, 63u, 64u, 70u}) {
    std::string table = "CUST" + std::string(n - 4, 'X'), window = "TAB." + std::string(n - 4, 'W');
    std::vector<std::string> texts = {
        "SELE  3\r\nGENOPEN(\"" + table + "\",\"CUSTNO\",1)\r\n\x1A",
        "SELE  3\r\nSETBOXPOS(\"" + window + "\", 2,40,12,79)\r\nGENOPEN(\"CUST\",\"CUSTNO\",1)\r\n\x1A",
        "SELE  3\r\nSETBOXPOS(\"TAB.BROWSE 3\", 2,40,12,79)\r\nGENOPEN(\"CUST\",\"CUSTNO\",1)\r\n"
        "GENRELA(\"" + window + "\",\"TAB.BROWSE 3\",\"CUSTNO\",\"MANY2ONE\")\r\n\x1A",
    };
    if (n <= 20) texts.resize(1);   // a window name fits the catalogue's key
    for (const std::string& text : texts) {
      writebytes(file, text);
      pfuiheadless();
      pfscriptkeys({13});
      selectno(1);
      envopen(file.c_str());
      EXPECT_NE(errorstate.statustext.find("#381"), std::string::npos) << n << ": " << errorstate.statustext;
      EXPECT_FALSE(quickareas[3].open) << n;
    }
    pfuiheadless();
    pfscriptkeys({13});
    selectno(3);
    quickopen(table, "", 1);
    EXPECT_NE(errorstate.statustext.find("#332"), std::string::npos) << n << ": " << errorstate.statustext;
    EXPECT_FALSE(quickareas[3].open) << n;
    EXPECT_EQ(tagof(3), "no table") << n;
  }
}

// MANY2ONE gives the item of the relation's field its lookup call: a browse cell of CUSTNO takes
// the customer picked in CUST's browse (TABSELE) instead of being typed; a form's item gets the
// call as its GET action.
TEST_F(Quick, ManyToOneGivesTheFieldsItemItsLookup) {
  screeninstall();   // forms load their items
  desk();
  auto* orders = dynamic_cast<CBrowseWnd*>(windowbyname("TAB.BROWSE 4"));
  ASSERT_NE(orders, nullptr);
  const BRCOLUMN* custno = nullptr;
  for (const BRCOLUMN& c : orders->m_columns)
    if (c.field == "CUSTNO") custno = &c;
  ASSERT_NE(custno, nullptr);
  EXPECT_EQ(custno->lookup, "TABSELE(\"BROWSE 3\",CUSTNO)");

  selectno(4);
  quickopen("ORDERS", "ORDNO", 2);
  CTextScreenWnd* form = windowbyname("SCR.EDIT 4");
  ASSERT_NE(form, nullptr);
  quickrelate(form, windowbyname("TAB.BROWSE 3"), "CUSTNO", "MANY2ONE");
  std::string action;
  for (uint32_t i = 0; i < form->m_items.count; i++)
    if (std::string(itemcell(form->m_items, int(i), IC_NAME)).find("CUSTNO") != std::string::npos)
      action = itemcell(form->m_items, int(i), IC_GETACT);
  EXPECT_EQ(action, "TABSELE(\"BROWSE 3\",CUSTNO)");
}

// COUNT's message window shows message 58 and the count so far, and ends with the whole count.
TEST_F(Quick, CountShowsARunningCount) {
  selectno(6);
  ASSERT_EQ(curuse((dir.file("CUST") + ".DBF").c_str()), 0);
  msgpopup("X", 0, -1, -1, 1);
  QUICKTOTAL t = quicktotal(nullptr, true);
  EXPECT_EQ(t.count, 2);
  ASSERT_GE(errorstate.popuptop, 0);
  EXPECT_EQ(errorstate.popups[errorstate.popuptop].text, std::string(msgtext(MSG_COUNTING)) + " 2");
  msgpopup(nullptr, 0, -1, -1, 0);
  curuse("");
}

TEST_F(Quick, TotalsOfCountSumAndAverage) {
  struct CASE {
    const char* name;
    bool empty;
    int32_t count;
    double sum, average;
  } cases[] = {{"two customers", false, 2, 14.5, 7.25}, {"no records", true, 0, 0, 0}};
  for (const CASE& c : cases) {
    selectno(6);
    exclset(1);
    ASSERT_EQ(curuse((dir.file("CUST") + ".DBF").c_str()), 0);
    if (c.empty) curzap();
    curgobottom();
    uint32_t at = currecno();
    QUICKTOTAL t = quicktotal("AMT");
    EXPECT_EQ(t.count, c.count) << c.name;
    EXPECT_DOUBLE_EQ(t.sum, c.sum) << c.name;
    EXPECT_DOUBLE_EQ(t.average, c.average) << c.name;
    EXPECT_EQ(currecno(), at) << c.name;
    curuse("");
    exclset(0);
  }
}

}  // namespace
