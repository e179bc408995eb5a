// The catalogue reports headless over a fixture catalogue that kstmkcat builds with the system's
// own modules (the report modules and TAB.MODLIST): the rows each command leaves in TEMP.DBF,
// read back by python3-dbf, and the print files the report engine delivers; MODMAP's print file
// also in the report viewer on a real X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/winstate.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/catreport.h"
#include "catalog/modload.h"
#include "langcore/textrules.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "platform/big5conv.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "print/prtjob.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/generator/cat/catfixture.h"
#include "tests/support/testsupport.h"

namespace {

// A walk through every tree command and the rows of TEMP afterwards.
class CatReport : public CatFixture {
 protected:
  void SetUp() override {
    CatFixture::SetUp();
    if (IsSkipped()) return;
    // INT.MAIN calls itself, SCR.CUST twice (also through INT.SUB), a module that is missing
    // and INT.SUB; SCR.CUST's lookup opens TAB.ORDERS, whose menu goes back to SCR.CUST (a
    // cycle); SCR.CUST's help module is HLP.CUSTHELP, whose text would call INT.IDLE
    program("INT.MAIN",
            "SCR('CUST')\nINTP('MAIN','PART')\nINTP('SUB')\nTAB('NOSUCH')\nRETURN\n:PART\nSCR('CUST')\nRETURN\n");
    program("INT.SUB", "SELECT(2)\nUSE('CUSTOMER','','T ALIAS CU')\n:OPEN2\nUSE('ORDERS','CODE')\nSCR('CUST')\n");
    program("INT.IDLE", "RETURN\n");
    program("INT.MYFUN", "RETURN\n");
    module("SCR.CUST", "NAME\t'Cust'+'omers'\nNAME1\tCUSTHELP\nSWT5\t0",
           "1\t1\t1\t10\tCODE\t\t\t\t\t\tTAB('ORDERS')\n");
    module("TAB.ORDERS", "NAME\t'Orders'\nSWT5\t0\nREMARK2\t1\tBack to the customers\t\t\tSCR('CUST')");
    module("HLP.CUSTHELP", "NAME\tHelp\nSWT5\t0\nREMARK3\tINTP('IDLE')");
    module("DBF.CUSTOMER", "NAME\tcustomers\nSWT5\t0");
    module("SCR.TEMPL", "NAME\ta template\nSWT5\t1");
    userfuncadd("MYFUNCTION", 0, 'C');
  }
};

std::string pad(std::string s, size_t n) {
  s.resize(std::max(s.size(), n), ' ');
  return s;
}

TEST_F(CatReport, ModmapListsEachModuleOnceBelowItsFirstCallerAndEndsOnTheCycle) {
  pfscriptkeys({'Y'});   // start at INT.MAIN
  ASSERT_TRUE(catreportcommand("MODMAP", ""));
  // MODULE|LABEL|LADER|TYPE|TITLE in the order of the tag (MODULE+LABEL)
  std::vector<std::string> want = {
      "HLP.CUSTHELP||3|0|Help",
      // the program calls itself: listed, not followed; its title is the shipped INT.MAIN's
      // (the fixture writes only the program text of the new application's main program)
      "INT.MAIN|PART|2|0|空的應用程式",
      "INT.MAIN||1|0|空的應用程式",
      "INT.SUB||2|0|",
      "SCR.CUST||2|0|Customers",   // followed once, below INT.MAIN
      "SCR.CUST||2|0|Customers",
      "SCR.CUST||3|0|Customers",   // from INT.SUB
      "SCR.CUST||4|1|Customers",   // from TAB.ORDERS's menu: the cycle ends here
      "TAB.NOSUCH||2|0|--------------> Not Found",
      "TAB.ORDERS||3|0|Orders",
  };
  EXPECT_EQ(temprows("MODULE,LABEL,LADER,TYPE,TITLE"), want);
  ASSERT_EQ(delivered.size(), 1u);
  std::string text = big5toutf8(delivered[0]);
  EXPECT_NE(text.find("INT.MAIN"), std::string::npos) << text;
  EXPECT_NE(text.find("Not Found"), std::string::npos) << text;
  EXPECT_EQ(catreports.lader, 0);
  EXPECT_EQ(areanum(), 1);
}

// Every tree command ends on the cycle SCR.CUST -> TAB.ORDERS -> SCR.CUST, also the ones that
// write no row for a screen (MODMENU) and the ones that print each module (MODLIST, MODMANUAL).
TEST_F(CatReport, EveryTreeCommandEndsOnACycle) {
  struct Case {
    const char* command;
    bool yes;           // the question where the tree starts
    size_t reports;     // print files delivered
    const char* holds;  // a text the print file holds
  } cases[] = {{"MODMAP", true, 1, "TAB.NOSUCH"},  {"MODMENU", true, 1, "Back to the customers"},
               {"MODIDLE", false, 1, "INT.IDLE"},  {"MODLIST", true, 1, "TAB.ORDERS"},
               {"MODMANUAL", true, 1, "MENUGEN"}};
  for (const Case& c : cases) {
    delivered.clear();
    if (c.yes) pfscriptkeys({'Y'});
    ASSERT_TRUE(catreportcommand(c.command, "")) << c.command;
    ASSERT_EQ(delivered.size(), c.reports) << c.command;
    EXPECT_NE(delivered[0].find(c.holds), std::string::npos) << c.command << "\n" << big5toutf8(delivered[0]);
    EXPECT_EQ(catreports.lader, 0) << c.command;
    EXPECT_FALSE(aliasarea("TEMP")) << c.command;
  }
}

TEST_F(CatReport, ModmenuListsTheMenuRowsOfTheTree) {
  pfscriptkeys({'Y'});
  ASSERT_TRUE(catreportcommand("MODMENU", ""));
  std::vector<std::string> rows = temprows("MODULE,LABEL,TYPE,TITLE");
  std::vector<std::string> menus;
  for (const std::string& r : rows)
    if (r.find("|1|") != std::string::npos) menus.push_back(r);
  EXPECT_EQ(menus, (std::vector<std::string>{"TAB.ORDERS||1|Back to the customers"}));
}

// MODIDLE: what nothing calls, without tables, templates and programs named as user functions.
TEST_F(CatReport, ModidleListsTheModulesNothingCalls) {
  ASSERT_TRUE(catreportcommand("MODIDLE", ""));
  std::vector<std::string> rows = temprows("MODULE");
  std::vector<std::string> idle;
  for (const std::string& r : rows)
    if (r.compare(0, 4, "REP.") != 0 && r.compare(0, 4, "TAB.") != 0 && r.compare(0, 4, "SCR.") != 0 &&
        r.compare(0, 4, "SYS.") != 0)
      idle.push_back(r);
  // INT.IDLE is only named by a help module's text, which is never followed; the system's own
  // modules (the generator's main program among them) are not the application's, but the
  // programs a new application starts with and replaces (its settings and user's-mode programs,
  // which the start calls by name) are
  EXPECT_EQ(idle, (std::vector<std::string>{"INT.IDLE", "INT.SYSVAR", "INT.UGENMAIN"}));
  for (const std::string& r : rows) {
    EXPECT_NE(r, "SCR.TEMPL");
    EXPECT_NE(r, "SCR.CUST");
    EXPECT_NE(r, "TAB.ORDERS");
  }
}

TEST_F(CatReport, ModdbfGivesTheProcedureAndTheAreaOfEachUse) {
  ASSERT_TRUE(catreportcommand("MODDBF", ""));
  std::vector<std::string> want = {"INT.SUB|OPEN2|*|ORDERS|CODE", "INT.SUB||2|CUSTOMER|"};
  EXPECT_EQ(temprows("MODULE,LABEL,AREA,ALIAS,TAG"), want);
  ASSERT_EQ(delivered.size(), 1u);
}

// The search text is compared upper case on both sides: a text typed in lower case finds the
// modules whose texts hold it in upper case.
TEST_F(CatReport, ModsearchFindsALowerCaseText) {
  struct Case {
    const char* typed;
    std::vector<std::string> rows;
  } cases[] = {
      {"orders", {"INT.SUB|0100000000", "SCR.CUST|0100000000", "TAB.ORDERS|0000001000"}},
      {"custhelp", {"SCR.CUST|0000000100"}},
  };
  for (const Case& c : cases) {
    delivered.clear();
    keys({c.typed, "<ENTER>"});
    ASSERT_TRUE(catreportcommand("MODSEARCH", ""));
    std::vector<std::string> rows;
    for (const std::string& r : temprows("MODULE,FLAG"))
      if (r.compare(0, 4, "REP.") != 0) rows.push_back(r);   // the report modules hold "MOD..." texts
    EXPECT_EQ(rows, c.rows) << c.typed;
    EXPECT_EQ(rtrimmed(sysvar.modsearch), c.typed);
    EXPECT_EQ(delivered.size(), 1u);
  }
  // Esc: nothing listed, no report
  delivered.clear();
  keys({"<ESC>"});
  catreportcommand("MODSEARCH", "");
  EXPECT_TRUE(delivered.empty());
}

TEST_F(CatReport, ModrelaLeavesOutRulesOfKindFive) {
  module("DBF.ORDERS", "SWT5\t0");
  memo("DBF.ORDERS", "REMARK3", "1\tCUSTOMER\tCODE\t\t\n5\tX\tY\t\t\n2\tCUSTOMER\tCODE\tAMOUNT\tAMOUNT+1");
  ASSERT_TRUE(catreportcommand("MODRELA", ""));
  std::vector<std::string> want = {"DBF.ORDERS|1|CUSTOMER|CODE||", "DBF.ORDERS|2|CUSTOMER|CODE|AMOUNT|AMOUNT+1"};
  EXPECT_EQ(temprows("MODULE,TYPE,ALIAS,KEY,REPLACE,WITH"), want);
}

// A kind list: "yes" prints every module of the kind at once; "no" opens the module list
// (TAB.MODLIST over the kind's keys), where each module picked is printed through the built-in
// MODLIST until Esc.
TEST_F(CatReport, KindListsPrintTheDefinitionTablesOfTheModules) {
  pfscriptkeys({'Y'});
  ASSERT_TRUE(catreportcommand("SCRLIST", "TAB.SCRFIELD"));
  EXPECT_EQ(rtrimmed(sysvar.modlist), "TAB.SCRFIELD");
  ASSERT_EQ(delivered.size(), 1u);
  std::string all = big5toutf8(delivered[0]);
  EXPECT_NE(all.find("SCRFIELD"), std::string::npos) << all;   // SCR.CUST's item rows
  EXPECT_NE(all.find("CODE"), std::string::npos) << all;

  delivered.clear();
  pfscriptkeys({'N'});
  keys({"<ENTER>", "<ESC>"});
  ASSERT_TRUE(catreportcommand("SCRLIST", "TAB.SCRFIELD"));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(big5toutf8(delivered[0]), all.substr(0, all.find('\f') + 1) + "\x1A");   // the first module's page
  EXPECT_EQ(areanum(), 1);
}

// The built-in MODMAP picks a module; from a hot key during input its key is typed in.
TEST_F(CatReport, ModmapBuiltInTypesThePickedKeyDuringInput) {
  struct Case {
    uint8_t context;
    const char* typed;
  } cases[] = {{0, ""}, {3, "INT.SUB"}};
  for (const Case& c : cases) {
    keyboardput("");
    selectno(CATAREA);
    curgotop();
    uint32_t rec = currecno();
    selectno(1);
    hotkeyhead->context = c.context;
    keys({"<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<ENTER>"});   // the sixth ordinary module
    EXPECT_EQ(run("MODMAP()"), 0);
    EXPECT_STREQ(win.keytext, c.typed);
    EXPECT_EQ(arearecnoof(CATAREA), int64_t(rec));
  }
  hotkeyhead->context = 0;
}

// The tree reads the calls in a program's text as literals: a call whose argument is code is
// not followed and nothing of it runs, though the program never reaches that line.
TEST_F(CatReport, TreeReportsRunNothingOfTheCallsTheyRead) {
  std::string mark = dir.file("MARK"), run = "RUN('touch " + mark + "')";
  program("INT.SUB", "RETURN\nINTP(" + run + ")\nSCR(" + run + ",'A')\nX=TABSELE(" + run + ")\nREP(" + run +
                         ")\nINTP('IDLE')\n");
  for (const char* command : {"MODMAP", "MODLIST", "MODMANUAL"}) {
    delivered.clear();
    pfscriptkeys({'Y'});
    ASSERT_TRUE(catreportcommand(command, "")) << command;
    EXPECT_FALSE(pfexists(mark.c_str())) << command;
  }
  pfscriptkeys({'Y'});
  ASSERT_TRUE(catreportcommand("MODMAP", ""));
  std::vector<std::string> rows = temprows("MODULE,LADER");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "INT.IDLE|3"), rows.end());   // a literal call still followed
}

TEST_F(CatReport, ModuleCallsParsed) {
  struct Case {
    const char* text;
    int kind;
    const char* name;
    const char* second;
  } cases[] = {
      {"INTP('MAIN','PART')", 1, "INT.MAIN", "PART"},
      {"scr('cust')", 2, "SCR.CUST", ""},
      {"TAB('ORDERS') && comment", 3, "TAB.ORDERS", ""},
      {"X=TABSELE('ORDERS','A')", 3, "TAB.ORDERS", "A"},
      {"VOID(TABSELE('ORDERS'))", 0, "", ""},
      {"HLP('Guide')", 6, "HLP.Guide", ""},
      {"INTP('')", 0, "", ""},
      {"? 1", 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, second;
    EXPECT_EQ(modcallkind(c.text, name, true, &second), c.kind) << c.text;
    if (c.kind == 0) continue;
    EXPECT_EQ(name, pad(c.name, 20)) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
  }
}

}  // namespace

namespace {

// The system's report modules and module list compile as the start-up compiles every module.
TEST_F(CatReport, ShippedModulesCompile) {
  modcompile(0, 0);
  for (const COMPILEFAULT& f : compilestate.modfaults) ADD_FAILURE() << f.module << " " << f.line << " " << f.num;
  for (const char* key : {"REP.MODMAP", "REP.MODSEARCH", "REP.MODDBF", "REP.MODTAB", "TAB.MODLIST"}) {
    char name[17] = {};
    std::snprintf(name, sizeof name, "%s", key + 4);
    MODSTATE st = modload(name, std::string(key, 3).c_str(), MODMISS_QUIET);
    EXPECT_EQ(st.status, 0) << key;
    modrestore(st);
  }
}

}  // namespace

namespace {

bool onpath(const char* prog) { return std::system((std::string("command -v ") + prog + " >/dev/null 2>&1").c_str()) == 0; }

pid_t spawnquiet(const std::vector<std::string>& args, const char* dir = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    if (dir && chdir(dir) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// MODMAP's print file as the tree its walk made, each module below its caller, Big5 inside; then
// in the report viewer on a real X server (Xvfb, openbox), its window grabbed as an artifact.
TEST_F(CatReport, ModmapReportShowsTheTreeInTheViewerUnderXvfb) {
  // a title one byte off the double-byte grid, longer than its 38 columns
  module("TAB.ORDERS", "NAME\t'X訂單一覽客戶的訂購紀錄與出貨及付款的明細資料'");
  pfscriptkeys({'Y'});
  ASSERT_TRUE(catreportcommand("MODMAP", ""));
  ASSERT_EQ(delivered.size(), 1u);
  auto row = [](int lader, const char* module, const char* title) {
    return rtrimmed((pad(std::string(size_t(2 * lader - 2), ' ') + module, 41) + title).c_str());
  };
  std::vector<std::string> want = {
      "模組呼叫圖：INT.MAIN",
      row(1, "INT.MAIN", "空的應用程式"),
      row(2, "SCR.CUST", "Customers"),
      row(3, "TAB.ORDERS", "X訂單一覽客戶的訂購紀錄與出貨及付款的"),   // cut on a whole character
      row(4, "SCR.CUST", "Customers"),
      row(3, "HLP.CUSTHELP", "Help"),
      row(2, "INT.MAIN :PART", "空的應用程式"),
      row(2, "INT.SUB", ""),
      row(3, "SCR.CUST", "Customers"),
      row(2, "TAB.NOSUCH", "--------------> Not Found"),
      row(2, "SCR.CUST", "Customers"),
  };
  std::vector<std::string> lines;
  for (const std::string& l : textsplitat(delivered[0], '\n')) {
    std::string t = l;
    if (!t.empty() && t.back() == '\r') t.pop_back();
    EXPECT_LE(t.size(), 80u) << big5toutf8(t);
    lines.push_back(big5toutf8(rtrimmed(t.c_str())));
  }
  ASSERT_GE(lines.size(), want.size()) << big5toutf8(delivered[0]);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(want.size())), want)
      << big5toutf8(delivered[0]);
  for (size_t i = want.size(); i < lines.size(); i++)
    EXPECT_EQ(lines[i].find_first_not_of(" \f\x1A"), std::string::npos) << i << ": " << lines[i];

  for (const char* p : {"Xvfb", "openbox", "xdotool", "scrot"})
    if (!onpath(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs it)";
  std::string display;
  pid_t xvfb = startxvfb("1280x1024", &display);
  if (xvfb <= 0) GTEST_SKIP() << "Xvfb did not start";
  const char* olddisplay = std::getenv("DISPLAY");
  std::string keepdisplay = olddisplay ? olddisplay : "";
  setenv("DISPLAY", display.c_str(), 1);
  pid_t wm = spawnquiet({"openbox"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  std::string report = dir.file("MODMAP.PRN");
  writebytes(report, delivered[0]);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  pid_t viewer = spawnquiet({TOLVEN, report}, dir.path.c_str());
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("LSAN_OPTIONS");
  // the preview window (預覽列印) mapped, up to a minute under load, then time to draw its page
  std::string window;
  for (int i = 0; i < 600 && window.empty(); i++) {
    window = runoutput("xdotool search --onlyvisible --name '預覽列印' 2>/dev/null | head -1");
    while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string shot = dir.file("modtree-viewer.png");
  if (!window.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(std::system(("scrot " + shellquote(shot)).c_str()), 0);
    mkdir(KST_ARTIFACTS, 0755);
    writebytes(std::string(KST_ARTIFACTS) + "/modtree-viewer.png", readbytes(shot));
  }
  bool running = waitpid(viewer, nullptr, WNOHANG) == 0;
  stopchild(viewer);
  stopchild(wm);
  stopchild(xvfb);
  if (olddisplay) setenv("DISPLAY", keepdisplay.c_str(), 1);
  else unsetenv("DISPLAY");
  ASSERT_FALSE(window.empty()) << "the viewer showed no preview window";
  EXPECT_TRUE(running) << "the viewer ended on its own";
  EXPECT_GT(readbytes(shot).size(), 1000u);
}

}  // namespace
