// KESTRA as a user starts it: the three programs on catalogues made by kstmkcat, headless, with
// their exit codes, echo lines and screen dumps; the command line and the settings loaders in
// process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "console/app.h"
#include "console/echo.h"
#include "console/keys.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/appexit.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "lang/memvar.h"
#include "console/textview.h"
#include "console/output.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

#ifndef KSTDEMO
#define KSTDEMO "demo"
#endif
#ifndef KSTARTIFACTS
#define KSTARTIFACTS "artifacts"
#endif
#ifndef KSTOUTLIBS
#define KSTOUTLIBS ""
#endif
#ifndef KSTLIBDIR
#define KSTLIBDIR ""
#endif
#ifndef KSTPARTLIBS
#define KSTPARTLIBS ""
#endif
#ifndef KSTLSANSUPP
#define KSTLSANSUPP ""
#endif

namespace fs = std::filesystem;

namespace {

// Boxes and questions of the code under test in this process: Esc, no, nothing shown.
void quietui() {
  PFUI ui;
  ui.getkey = [] { return 27; };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
}

// Boxes of the code under test read their keys through the console's reader (the script).
void consoleui() {
  PFUI ui;
  ui.getkey = [] { return getkey(0); };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
}

// KESTRA (CDX) on Qt offscreen in the catalogue folder, told to end while its keys have left a
// window open: the picture of that moment is written to png, a PNG file.
void midrunpicture(const TempDir& t, ENV env, const std::string& png, const std::string& err) {
  fs::remove(png);
  env["KST_SCREENSHOT"] = png;
  pid_t pid = spawn({program("CDX"), "U", "AR:keys.mac,0.2"}, t.file("cat"), env, t.file(err));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitexit(pid), 0) << readbytes(t.file(err));
  std::string bytes = readbytes(png);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

const char SYSVARSRC[] = "? \"SYSVAR RAN\"\n";
const char MAINSRC[] =
    "? \"HELLO KESTRA 你好\"\n? SYSTEM->MODULE\nUSE PRICE ORDER ITEM\nSEEK \"PEAR\"\n? ITEM + STR(COST, 7, 2)\nCLOSE\n"
    "RETURN .F.\n";
const char PRICETBL[] =
    "FIELD\tITEM\tC\t6\t0\nFIELD\tCOST\tN\t7\t2\nTAG\tITEM\tITEM\n"
    "ROW\tPLUM\t3.10\nROW\tPEAR\t12.75\nROW\tAPPLE\t8.00\n";

// The keys of an editing browse.
const char ORDERSKEYDEF[] =
    "0\t<CTRL-W>\n1\t<ESC>\n2\t<ENTER>\n3\t<RIGHT>\n4\t<LEFT>\n5\t<UP>\n6\t<DOWN>\n7\t<INS>\n8\t<DEL>\n9\t<BACK>\n";

class Editions : public ::testing::TestWithParam<const char*> {};

TEST_P(Editions, StartsBuildsTheCatalogueIndexRunsSysvarAndMainAndExits) {
  TempDir t;
  makecatalogue(t, GetParam(), SYSVARSRC, MAINSRC, {{"PRICE.tbl", PRICETBL}});
  RESULT r = run(t, GetParam(), {}, {{"KST_KEYS", "Y"}});   // Y: the exit question
  EXPECT_EQ(r.code, 0) << r.err;
  std::string ext = std::string(".") + GetParam();
  EXPECT_TRUE(fs::exists(t.file("cat/SYSTEM" + ext)));
  EXPECT_NE(r.err.find("SYSTEM" + ext + " Automatic Creating Now....\nReading Command Syntax....\n"
                       "Compile All Of Moudle....\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Module Checking"), std::string::npos);
  EXPECT_EQ(r.err.find("Version Updating"), std::string::npos);
  EXPECT_EQ(r.screen.substr(0, r.screen.find_last_not_of('\n') + 1), "\nSYSVAR RAN\nHELLO KESTRA 你好\nINT.MAIN\nPEAR    12.75");

  // A second start finds the index: nothing is built or compiled again, and the "$" files of
  // an update stay where they are, not run.
  writebytes(t.file("cat/$UPDATE.522"), "garbage that must never run");
  r = run(t, GetParam(), {}, {{"KST_KEYS", "Y"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("Automatic Creating"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(t.file("cat/$UPDATE.522")));
  EXPECT_NE(r.screen.find("HELLO KESTRA"), std::string::npos);
}

// A new application from nothing: the catalogue kstmkcat makes with no file at all starts in
// the generator (no password: the catalogue stores none) and for the user, with no error box
// and nothing in ERROR.LOG; the shipped main program says the application is empty, and G there
// opens the generator. A module of the application's own replaces the shipped one.
TEST_P(Editions, ANewApplicationFromNothingStartsInTheGeneratorAndForTheUser) {
  TempDir t;
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), "-e", GetParam()}, t.path, {}, t.file("mkcat.err"))), 0)
      << readbytes(t.file("mkcat.err"));
  struct CASE {
    std::vector<std::string> words;
    const char* keys;
    int code;   // 3: waiting for the next key
    std::vector<const char*> shown;
  } cases[] = {
      {{"G"}, "P", 3, {"== KESTRA 應用程式產生器", "== 模組清單", "INT.MAIN", "INT.SYSVAR", "INT.UGENMAIN"}},
      {{"U"}, "<ESC>", 0, {"這個應用程式還是空的", "kestra-cdx G"}},
      {{}, "G", 3, {"這個應用程式還是空的", "== KESTRA 應用程式產生器"}},
  };
  for (const CASE& c : cases) {
    RESULT r = run(t, GetParam(), c.words, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, c.code) << c.keys << r.err;
    for (const char* s : c.shown) EXPECT_NE(r.screen.find(s), std::string::npos) << c.keys << " " << s << "\n" << r.screen;
    for (const char* s : {"== ERROR", "== WARNING", "Error:", "Password", "Not Found"})
      EXPECT_EQ((r.screen + r.err).find(s), std::string::npos) << c.keys << " " << s << "\n" << r.screen << r.err;
    EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  }
  // a folder without a catalogue: asked, Y makes the same new application there
  RESULT made = run(t, GetParam(), {"G"}, {{"KST_KEYS", "Y P"}, {"KSTCFG", t.file("fresh")}});
  EXPECT_EQ(made.code, 3) << made.err;
  EXPECT_NE(made.err.find("Make a new, empty application here"), std::string::npos) << made.err;
  EXPECT_TRUE(fs::exists(t.file("fresh/SYSTEM.DBF")));
  EXPECT_NE(made.screen.find("INT.UGENMAIN"), std::string::npos) << made.screen;

  TempDir own;
  makecatalogue(own, GetParam(), "", "? \"OWN MAIN\"\nRETURN .F.\n");
  RESULT r = run(own, GetParam(), {"U"}, {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.screen.find("OWN MAIN"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("這個應用程式還是空的"), std::string::npos) << r.screen;
}

// A table defined in the generator by keys alone on a new application: the definition added by
// its name (Ins), its field list typed cell by cell (Enter and Tab go on, Down and Ins add a
// row, Ctrl+W in a cell saves; the table made after the questions), its tag list, its index.
TEST_P(Editions, ATableIsDefinedInTheGeneratorByKeys) {
  TempDir t;
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), "-e", GetParam()}, t.path, {}, t.file("mkcat.err"))), 0)
      << readbytes(t.file("mkcat.err"));
  std::string keys =
      "D <INS> CUST <ENTER> <ENTER> F CODE <ENTER> C <ENTER> 6 <ENTER> 0 <ENTER> 代碼 <DOWN> "
      "NAME <TAB> C <TAB> 20 <TAB> 0 <ENTER> <INS> AMOUNT <ENTER> N <ENTER> 10 <ENTER> 2 <DOWN> "
      "SINCE <ENTER> D <ENTER> 8 <CTRL-W> Y Y X CODE <ENTER> CODE <CTRL-W> I Y";
  RESULT r = run(t, GetParam(), {"G"}, {{"KST_KEYS", keys}});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.screen.find("表名：DBF.CUST"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("欄位：  4"), std::string::npos) << r.screen;
  std::string dbf = readbytes(t.file("cat/CUST.DBF"));
  ASSERT_GT(dbf.size(), 32u * 5) << r.screen;
  std::string fields;
  for (size_t at = 32; at + 32 <= dbf.size() && dbf[at] != '\r'; at += 32)
    fields += std::string(dbf.c_str() + at) + " " + dbf[at + 11] + std::to_string(uint8_t(dbf[at + 16])) + "." +
              std::to_string(uint8_t(dbf[at + 17])) + ";";
  EXPECT_EQ(fields, "CODE C6.0;NAME C20.0;AMOUNT N10.2;SINCE D8.0;");
  std::string ext = GetParam();
  EXPECT_TRUE(fs::exists(t.file("cat/CUST." + ext))) << r.screen;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
}

// A report's screen shows its record loop as it was saved: blank for a new report, the loop's
// levels once L saved them, at once.
TEST(Kestra, TheReportScreenShowsTheLoopSaved) {
  TempDir t;
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat")}, t.path, {}, t.file("mkcat.err"))), 0)
      << readbytes(t.file("mkcat.err"));
  RESULT r = run(t, "CDX", {"G"}, {{"KST_KEYS", "R <INS> R1 <ENTER> <ESC> <ENTER>"}});
  EXPECT_EQ(r.code, 3) << r.err;
  auto loopline = [](const std::string& screen) {
    size_t at = screen.find("迴圈：");
    if (at == std::string::npos) return std::string("(none)");
    std::string line = screen.substr(at, screen.find('\n', at) - at);
    return line.erase(line.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(loopline(r.screen), "迴圈：") << r.screen;
  r = run(t, "CDX", {"G"}, {{"KST_KEYS", "R <ENTER> L ORDERS <ENTER> <RIGHT> .NOT.EOF() <DOWN> ITEMS <ENTER> ORDNO <CTRL-W>"}});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(loopline(r.screen), "迴圈：ORDERS \"\" .NOT.EOF() ITEMS ORDNO") << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Kestra, Editions, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Kestra, UsageErrorMissingCatalogueAndUserMode) {
  TempDir t;
  makecatalogue(t, "CDX", SYSVARSRC, MAINSRC,
                {{"INT.UGENMAIN.prg", "? \"USER MODE\"\n"}, {"PRICE.tbl", PRICETBL}});
  // an unknown word: the usage text, a key, exit code 1
  RESULT r = run(t, "CDX", {"XYZ"}, {{"KST_KEYS", "<ENTER>"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Syntax: KST5 [G/U] [S:Station] [AS:File/AR:File,Seconds] [L1/L2] [P:Parameters]\n"
                       "   G/U: roRuz Or UserInterface.    S: Network Station No.\n"
                       "    AS: Auto-Save keys to File.   AR: Auto-Run keys from File(timeout=Seconds).\n"
                       " L1/L2: Language 1 or 2.           P: User define Parameters.\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(t.file("cat/SYSTEM.CDX")));   // nothing was opened

  // a station code with one character is no station code
  r = run(t, "CDX", {"S=1"}, {{"KST_KEYS", "<ENTER>"}});
  EXPECT_EQ(r.code, 1);

  // no catalogue where KSTCFG points: its message, N to the question to make one, a key, exit
  // code 2
  r = run(t, "CDX", {}, {{"KST_KEYS", "N <ENTER>"}, {"KSTCFG", t.file("none")}});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("System File : " + t.file("none") + "/SYSTEM.DBF Not Found !"), std::string::npos) << r.err;

  // user mode: UGENMAIN once, no exit question (no key is scripted)
  r = run(t, "CDX", {"u"}, {{"KST_KEYS", ""}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.screen.find("USER MODE"), std::string::npos);
  EXPECT_EQ(r.screen.find("HELLO"), std::string::npos);
}

// A line that fails the start-up's compile of every module is reported then, with its module,
// line and message, in the echo window and in ERROR.LOG; when the program reaches it, the
// ERROR box says so again and nothing after it runs.
TEST(Kestra, CompileErrorsAtStartUpAreReportedAndStopTheProgramThere) {
  TempDir t;
  makecatalogue(t, "CDX", "", "? \"before\"\nX = SUBSTR(\"abc\", 1\n? \"after\"\nRETURN .F.\n");
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y Y"}});   // the ERROR box, the exit question
  EXPECT_EQ(r.code, 0) << r.err;
  size_t compiled = r.err.find("Compile All Of Moudle....\n");
  ASSERT_NE(compiled, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unbalanced: ", compiled), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("#101[INT.MAIN]/  2\n", compiled), std::string::npos) << r.err;
  std::string log = readbytes(t.file("cat/ERROR.LOG"));   // at start-up, and when reached
  size_t first = log.find("MOUDLE :INT.MAIN ,  LINE NO.:  2\r\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("MOUDLE :INT.MAIN ,  LINE NO.:  2\r\n", first + 1), std::string::npos) << log;
  EXPECT_NE(r.screen.find("before"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("after"), std::string::npos) << r.screen;
}

// A module whose stored text holds a NUL byte (another program wrote it) reads up to the byte and
// cannot compile: the start names it and goes on, the first time and the next; its last line
// failing once stopped the catalogue's own index from opening (message 151).
TEST(Kestra, AModuleThatCannotCompileAtStartUpIsNamedAndTheStartGoesOn) {
  TempDir t;
  makecatalogue(t, "CDX", SYSVARSRC, "? \"aQQb\"\n");
  std::string memo = readbytes(t.file("cat/SYSTEM.DBX"));
  size_t at = memo.find("aQQb");
  ASSERT_NE(at, std::string::npos);
  memo[at + 1] = '\0';
  writebytes(t.file("cat/SYSTEM.DBX"), memo);
  for (int start = 1; start <= 2; start++) {
    SCOPED_TRACE(start);
    RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y Y"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("System Error"), std::string::npos) << r.err;
    EXPECT_NE(r.screen.find("SYSVAR RAN"), std::string::npos) << r.screen;
  }
  EXPECT_NE(readbytes(t.file("cat/ERROR.LOG")).find("MOUDLE :INT.MAIN ,  LINE NO.:  1\r\n"), std::string::npos);
}

// An error inside a screen item, a report row or a browse cell names that module and the item
// (row, column) that failed, not the line of the program that opened it (line 5 here): in the
// box, which shows the message and its status text, and in ERROR.LOG. The keys end in the box
// (the character typed into the browse cell waits for its edit: it used to close the box).
TEST(Kestra, AnErrorInAnItemNamesItsModuleAndItem) {
  const std::string call = "K = INKEY(0)\nK = 2\nK = 3\nUSE PRICE\n";   // a key taken first
  struct CASE {
    const char* what;
    std::string main, file, text, keys, named;
  } cases[] = {
      {"screen item 3", call + "SCR(\"BAD\")\n", "SCR.BAD.fld",
       "NAME\t\"Bad\"\nNO1\t3\nNO2\t4\nNO3\t10\nNO4\t60\nNO5\t1\nREMARK1\t Item\n"
       "REMARK3\t0\t1\t2\t6\tITEM\t\"\"\nREMARK3\t0\t2\t2\t7\tCOST\t\"\"\nREMARK3\t0\t3\t2\t6\tITEM\tNOSUCH\n",
       "X", "SCR.BAD]/  3"},
      {"report row 3 (a note row not counted)", call + "REP(\"BAD\")\n", "REP.BAD.fld",
       "REMARK2\tPRICE\nNO3\t40\nNO5\t20\nNO6\t20\nNO11\t3\nNO12\t1\nREMARK3\t1\t1\t1\t6\tITEM\n"
       "REMARK3\t*\nREMARK3\t1\t1\t10\t7\tCOST\nREMARK3\t1\t1\t20\t6\tITEM\t\t\t\tNOSUCH\n",
       "X <ENTER> <ENTER> <ENTER>", "REP.BAD]/  3"},
      {"browse column 2", call + "X = TABSELE(\"BAD\", \"\", \"\", \"1111\")\n", "TAB.BAD.tab",
       "SET\tSIGN2\tPRICE\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t15\nSET\tNO4\t60\nSET\tNO5\t1\n"
       "ITEM\t0\t0\t\"Item\"\t6\tITEM\t\"\"\nITEM\t0\t0\t\"Cost\"\t7\tCOST\t\"\"\t\t\t\t\t\tNOSUCH\n",
       "X <RIGHT> 5", "TAB.BAD]/  2"},
  };
  for (const CASE& c : cases) {
    TempDir t;
    makecatalogue(t, "CDX", "", c.main + "? \"after\"\nRETURN .F.\n",
                  {{"PRICE.tbl", PRICETBL}, {c.file, c.text}, {"TAB.KEYDEF.txt", ORDERSKEYDEF}});
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, 3) << c.what << r.err;   // waiting in the box
    EXPECT_NE(r.screen.find("Error: Variable not defined: NOSUCH #82[" + c.named), std::string::npos)
        << c.what << "\n" << r.screen;
    std::string log = readbytes(t.file("cat/ERROR.LOG"));
    std::string module = c.named.substr(0, c.named.find(']'));
    std::string line = c.named.substr(c.named.size() - 3);
    EXPECT_NE(log.find("MOUDLE :" + module + " ,  LINE NO.:" + line + "\r\n"), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(r.screen.find("after"), std::string::npos) << c.what;
  }
}

// A form's menu rows of level 2 are a pull-down of the main window's menu bar: the pointer on
// the bar's item opens it, and the screen dump shows it under the bar; an item of it is chosen.
TEST(Kestra, APullDownOpenedByThePointerIsInTheScreenDump) {
  TempDir t;
  makecatalogue(t, "CDX", "", "USE PRICE\nMSR(\"M\")\nRETURN .F.\n",
                {{"PRICE.tbl", PRICETBL},
                 {"SCR.M.fld", "NAME\t\"Menu\"\nSIGN2\tPRICE\nNO1\t3\nNO2\t4\nNO3\t10\nNO4\t60\nNO5\t1\nREMARK1\t Item:\n"
                               "REMARK2\t1\tFile\t\t<F5>\t\nREMARK2\t2\tAdd\t\t\tADD()\nREMARK2\t2\tQuit\t\t\tESC()\n"
                               "REMARK2\t1\tHelp\t\t<F6>\t\nREMARK3\t0\t1\t8\t6\tITEM\t\"\"\n"}});
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "[Help]"}});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.screen.find("== menu\nFile  Help\n=="), std::string::npos) << r.screen;
  r = run(t, "CDX", {"U"}, {{"KST_KEYS", "[File]"}});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.screen.find("== menu\nFile  Help\n  Add\n  Quit\n"), std::string::npos) << r.screen;
  r = run(t, "CDX", {"U"}, {{"KST_KEYS", "[File] [Quit]"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;   // the form left, the program at its end
}

TEST(Kestra, ExitQuestionAnsweredNoRunsAnotherPass) {
  TempDir t;
  makecatalogue(t, "MTX", "", "? \"PASS\"\nRETURN .F.\n");
  RESULT r = run(t, "MTX", {}, {{"KST_KEYS", "N Y"}});
  EXPECT_EQ(r.code, 0) << r.err;
  size_t first = r.screen.find("PASS");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.screen.find("PASS", first + 4), std::string::npos) << r.screen;
}

// A program argument is one word even with a blank in it: a macro file "my keys.mac" replays
// (its one record answers the exit question).
TEST(Kestra, MacroFileNameWithABlank) {
  TempDir t;
  makecatalogue(t, "MTX", "", "? \"PASS\"\nRETURN .F.\n");
  writebytes(t.file("cat/my keys.mac"), std::string("\x00Y", 2));
  RESULT r = run(t, "MTX", {"AR:my keys.mac,0"}, {{"KST_KEYS", "<ENTER>"}});   // Enter: the usage wait
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.screen.find("PASS"), std::string::npos) << r.screen;
}

TEST(Kestra, SecondInstanceIsRefusedAndSigtermClosesCleanly) {
  TempDir t;
  makecatalogue(t, "CDX", SYSVARSRC, MAINSRC, {{"PRICE.tbl", PRICETBL}});
  fs::create_directories(t.file("tmp"));
  for (const char* f : {"TEMP0101.DBF", "TEMP0102.DBF", "TEMPAB01"}) writebytes(t.file("tmp/") + f, "x");
  ENV env = {{"KST_UI", "headless"}, {"XDG_RUNTIME_DIR", t.path}, {"KSTTMP", t.file("tmp")},
             {"KST_SCREENDUMP", t.file("first.txt")}};
  // the first copy waits at the exit question (no key script: it idles)
  pid_t first = spawn({program("CDX"), "E"}, t.file("cat"), env, t.file("first.err"));
  for (int i = 0; i < 500 && readbytes(t.file("first.err")).find("Compile All") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  RESULT r = run(t, "CDX", {"e"}, {{"KST_KEYS", "<ENTER>"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("KESTRA32 不能執行兩次"), std::string::npos) << r.err;   // in the locale's encoding
  // without E any number of copies run
  r = run(t, "CDX", {}, {{"KST_KEYS", "Y"}});
  EXPECT_EQ(r.code, 0) << r.err;

  kill(first, SIGTERM);
  EXPECT_EQ(waitexit(first), 0) << readbytes(t.file("first.err"));
  EXPECT_FALSE(fs::exists(t.file("tmp/TEMP0101.DBF")));
  EXPECT_TRUE(fs::exists(t.file("tmp/TEMP0102.DBF")));
  EXPECT_FALSE(fs::exists(t.file("tmp/TEMPAB01")));
  EXPECT_NE(readbytes(t.file("first.txt")).find("HELLO KESTRA"), std::string::npos);
  // the lock went with the first copy
  r = run(t, "CDX", {"E"}, {{"KST_KEYS", "Y"}});
  EXPECT_EQ(r.code, 0) << r.err;
}

// SIGHUP and SIGINT end the program through the normal exit as SIGTERM does: exit code 0, the
// station's temporary files swept, the screen written at the end.
TEST(Kestra, HangupAndInterruptCloseCleanly) {
  TempDir t;
  makecatalogue(t, "CDX", SYSVARSRC, MAINSRC, {{"PRICE.tbl", PRICETBL}});
  fs::create_directories(t.file("tmp"));
  for (int sig : {SIGHUP, SIGINT}) {
    writebytes(t.file("tmp/TEMP0101.DBF"), "x");
    ENV env = {{"KST_UI", "headless"}, {"XDG_RUNTIME_DIR", t.path}, {"KSTTMP", t.file("tmp")},
               {"KST_SCREENDUMP", t.file("screen.txt")}};
    fs::remove(t.file("screen.txt"));
    fs::remove(t.file("run.err"));
    pid_t pid = spawn({program("CDX")}, t.file("cat"), env, t.file("run.err"));
    for (int i = 0; i < 500 && readbytes(t.file("run.err")).find("Compile All") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waitidle(pid);   // the main program's output shown, the program waiting
    kill(pid, sig);
    EXPECT_EQ(waitexit(pid), 0) << sig << readbytes(t.file("run.err"));
    EXPECT_FALSE(fs::exists(t.file("tmp/TEMP0101.DBF"))) << sig;
    EXPECT_NE(readbytes(t.file("screen.txt")).find("HELLO KESTRA"), std::string::npos) << sig;
  }
}

// On Qt, a termination request while start-up shows the box of an outside library that did not
// load (a chart plug-in without CreateSeries, found first on the library path) ends the program
// through the normal exit, not at once by the signal.
TEST(Kestra, TerminationDuringTheStartUpBoxes) {
  TempDir t;
  makecatalogue(t, "CDX", SYSVARSRC, MAINSRC, {{"PRICE.tbl", PRICETBL}});
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path}, {"LD_LIBRARY_PATH", KSTPARTLIBS},
             {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  pid_t pid = spawn({program("CDX")}, t.file("cat"), env, t.file("qt.err"));
  // a signal before the program catches it would end it at once, whatever the load
  bool caught = false;
  for (int i = 0; i < 1500 && !caught; i++) {
    std::string status = readbytes("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    caught = at != std::string::npos &&
             (std::strtoull(status.c_str() + at + 7, nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(caught);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitexit(pid), 0) << readbytes(t.file("qt.err"));
}

// A fresh install: the program with the outside libraries the build makes beside it and its
// data files in ../share/kestra, nothing on the library path. On Qt a message box for a
// library that did not load would wait for a person; the program runs to its end instead.
TEST(Kestra, AFreshInstallStartsWithoutALibraryBox) {
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n", {{"INT.UGENMAIN.prg", "? 'FRESH'\n"}});
  fs::create_directories(t.file("inst/bin"));
  fs::create_directories(t.file("inst/share/kestra"));
  auto place = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to);
  };
  place(program("CDX"), t.file("inst/bin/kestra-cdx"));
  for (const char* lib : {"libkstchart.so", "libkstmail.so", "liborv32v3c.so"})
    place(std::string(KSTLIBDIR) + "/" + lib, t.file(std::string("inst/bin/") + lib));
  for (const char* f : {"MESSAGE.txt", "INTSYX.txt"})
    fs::copy_file(std::string(KST_DATADIR) + "/" + f, t.file(std::string("inst/share/kestra/") + f));
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path}, {"LD_LIBRARY_PATH", ""},
             {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  int code = waitexit(spawn({t.file("inst/bin/kestra-cdx"), "U"}, t.file("cat"), env, t.file("qt.err")), 90);
  EXPECT_EQ(code, 0) << readbytes(t.file("qt.err"));
}

// The build's own program, nothing on the library path: it finds the outside libraries the
// build made in the folder its run path names (under the sanitizers too), so no box waits.
TEST(Kestra, TheBuildsProgramFindsTheBuildsLibraries) {
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n", {{"INT.UGENMAIN.prg", "? 'BUILT'\n"}});
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path}, {"LD_LIBRARY_PATH", ""},
             {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  int code = waitexit(spawn({program("CDX"), "U"}, t.file("cat"), env, t.file("qt.err")), 90);
  EXPECT_EQ(code, 0) << readbytes(t.file("qt.err"));
}

// A catalogue that comes without its index, with the "$" files of an update: modules carrying
// the system-module date are appended (SCR.UGENMAIN replaced), others not; the update program
// runs; the consumed files go, a stray "$" file of the catalogue directory stays, the
// station's own temporary directory is swept.
TEST(Kestra, ShippedUpdateAppliesOnlyWithARebuiltIndex) {
  TempDir t;
  makecatalogue(t, "CDX", "", "? \"MAIN\"\nRETURN .F.\n", {{"SCR.UGENMAIN.txt", "OLD"}});
  std::string src = t.file("src");
  writebytes(src + "/INT.NEWMOD.prg", "? \"NEW\"\n");
  writebytes(src + "/SCR.UGENMAIN.txt", "SHIPPED");
  writebytes(src + "/INT.LATE.prg", "? \"LATE\"\n");
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), "-t", "$UPDATE.DBF", "-d", SYSMODDATE,
                            src + "/INT.NEWMOD.prg", src + "/SCR.UGENMAIN.txt", src + "/INT.MAIN.prg",
                            "-d", "20200101", src + "/INT.LATE.prg"},
                           t.path, {}, t.file("mkcat.err"))),
            0)
      << readbytes(t.file("mkcat.err"));
  writebytes(t.file("cat/$UPDATE.522"), "4.INTSAY\t|0\t|1\t|0\t\"UPD\"\n");   // ? "UPD"
  writebytes(t.file("cat/$STRAY.TXT"), "kept");
  fs::create_directories(t.file("tmp"));
  writebytes(t.file("tmp/$OLD.TMP"), "x");

  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "<ENTER> Y"}, {"KSTTMP", t.file("tmp")}});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* line : {"Module Checking Now....\n", "Append Moudel :INT.NEWMOD\n",
                           "Append Moudel :SCR.UGENMAIN\n", "Version Updating Now....\n",
                           "Compile All Of Module....\n", "Version Update OK !\n    ....Press Any Key\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  EXPECT_EQ(r.err.find("Append Moudel :INT.LATE"), std::string::npos);
  EXPECT_EQ(r.err.find("Append Moudel :INT.MAIN"), std::string::npos);
  for (const char* gone : {"cat/$UPDATE.DBF", "cat/$UPDATE.DBX", "cat/$UPDATE.522", "tmp/$OLD.TMP"})
    EXPECT_FALSE(fs::exists(t.file(gone))) << gone;
  EXPECT_TRUE(fs::exists(t.file("cat/$STRAY.TXT")));

  // the catalogue now: NEWMOD there, LATE not, one live SCR.UGENMAIN, the shipped one
  quietui();
  modloadinstall();
  arealistreset();
  std::string cat = t.file("cat/SYSTEM.DBF");
  ASSERT_EQ(catalogueopen(cat.c_str()), 0);
  selectno(CATAREA);
  std::vector<std::string> live;
  // the system's own modules every catalogue carries (data/sysmod), TAB.KEYDEF aside
  std::set<std::string> sysmods;
  for (const auto& e : fs::directory_iterator(std::string(KST_DATADIR) + "/sysmod")) {
    std::string f = e.path().filename().string();
    sysmods.insert(f.substr(0, f.rfind('.')));
  }
  sysmods.erase("TAB.KEYDEF");
  sysmods.erase("INT.MAIN");     // the catalogue brings its own, which the shipped ones
  sysmods.erase("INT.SYSVAR");   // for a new application never replace
  for (curgotop(); !cureof(); curskip(1))
    if (!curdeleted()) {
      CTYPE m = fieldtext("MODULE"), d = fieldtext("REMARK1");
      std::string module = ctypetext(m);
      if (sysmods.count(module.substr(0, module.find(' ')))) {
        ctypefree(m);
        ctypefree(d);
        continue;
      }
      live.push_back(module.substr(0, module.find(' ')) + (module.compare(0, 3, "SCR") == 0 ? "=" + std::string(ctypetext(d)) : ""));
      ctypefree(m);
      ctypefree(d);
    }
  // besides the system's own modules (SYS.MESSAGE among them) the catalogue carries
  for (const char* kept : {"INT.MAIN", "INT.NEWMOD", "INT.SYSVAR", "SCR.UGENMAIN=SHIPPED", "TAB.INTSYX", "TAB.KEYDEF"})
    EXPECT_EQ(std::count(live.begin(), live.end(), kept), 1) << kept;
  EXPECT_EQ(std::count_if(live.begin(), live.end(), [](const std::string& m) { return m.compare(0, 12, "SCR.UGENMAIN") == 0; }), 1);
  EXPECT_EQ(std::count(live.begin(), live.end(), "INT.LATE"), 0);
  arealistreset();
  pfuiheadless();
}

// A program with a GET and READ in a catalogue that kstmkcat made with no KEYDEF source: the
// system's key definitions end the READ, Enter keeping the typed text and Esc dropping it. With
// the system's modules left out (an empty folder) the catalogue has no TAB.KEYDEF: start-up says
// so in one echo line and runs on the same keys.
TEST(Kestra, ReadEndsWithEnterAndEscWithTheSystemsKeyDefinitions) {
  const char* source = "N = SPACE(10)\n@ 2 2 SAY 'Name' GET N\nREAD\n? '[' + TRIM(N) + ']' + STR(LASTKEY(), 3)\nRETURN .F.\n";
  struct CASE {
    bool sysmods;
    const char* keys;
    const char* shown;
  } cases[] = {{true, "NEW <ENTER> Y", "[NEW] 13"}, {true, "NEW <ESC> Y", "[NEW] 27"},
               {false, "NEW <ENTER> Y", "[NEW] 13"}, {false, "NEW <ESC> Y", "[NEW] 27"}};
  for (const CASE& c : cases) {
    TempDir t;
    fs::create_directories(t.file("none"));
    makecatalogue(t, "CDX", "", source, {}, c.sysmods ? std::vector<std::string>{} : std::vector<std::string>{"-S", t.file("none")});
    RESULT r = run(t, "CDX", {}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, 0) << c.keys << r.err;
    EXPECT_NE(r.screen.find(c.shown), std::string::npos) << c.keys << r.screen;
    EXPECT_EQ(r.err.find("TAB.KEYDEF Not Found : Default Keys In Use.") != std::string::npos, !c.sysmods) << r.err;
  }
}

// While output goes to a print file, SAY writes into the print page at its line and column as
// "?" writes its lines, and the screen shows neither; the screen has the SAY again afterwards.
TEST(Kestra, SayToAPrintFileArrivesAsTheListingDoes) {
  const char* source =
      "DEVICE(4, 'OUT.PRN')\n@ 2, 5 SAY 'HELLO'\n? 'WORLD'\n@ 5, 2 SAY 123 PICTURE '9,999'\nEJECT()\n"
      "DEVICE(0, 'OUT.PRN')\n@ 3, 1 SAY 'SCREEN'\n? 'DONE'\nRETURN .F.\n";
  TempDir t;
  makecatalogue(t, "CDX", "", source);
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y"}});
  EXPECT_EQ(r.code, 0) << r.err;
  std::string out = readbytes(t.file("cat/OUT.PRN"));
  EXPECT_EQ(out.substr(0, out.find('\x0c')), "\r\n\r\n     HELLO\r\nWORLD\r\n\r\n    123\r\n") << out;
  EXPECT_EQ(r.screen.find("HELLO"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("WORLD"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("SCREEN"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("DONE"), std::string::npos) << r.screen;
}

// kstmkcat adds the system's modules a catalogue lacks, stamped with the system-module date, and
// keeps a module the files bring; an update table made by it carries them too, so that a
// catalogue made without them gets them at its next start.
TEST(Kestra, SystemModulesReachEveryCatalogue) {
  TempDir t;
  fs::create_directories(t.file("none"));
  makecatalogue(t, "CDX", "", "RETURN .F.\n", {}, {"-S", t.file("none")});
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), "-t", "$UPDATE.DBF"}, t.path, {}, t.file("mkcat.err"))), 0)
      << readbytes(t.file("mkcat.err"));
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Append Moudel :TAB.KEYDEF\n"), std::string::npos) << r.err;

  TempDir own;
  makecatalogue(own, "CDX", "", "RETURN .F.\n", {{"TAB.KEYDEF.txt", "0\t<F2>\n"}});
  quietui();
  modloadinstall();
  for (const auto& [dir, remark, date] : {std::tuple{t.file("cat"), std::string("\t<CTRL-W>"), std::string(SYSMODDATE)},
                                          std::tuple{own.file("cat"), std::string("0\t<F2>"), std::string()}}) {
    arealistreset();
    ASSERT_EQ(catalogueopen((dir + "/SYSTEM.DBF").c_str()), 0);
    char name[] = "KEYDEF    ";
    MODSTATE s = modload(name, "TAB", MODMISS_QUIET);
    ASSERT_EQ(s.status, 0) << dir;
    CTYPE text = fieldtext("REMARK1"), stamp = fieldtext("DATE");
    std::string first = ctypetext(text);
    first = first.substr(0, first.find('\n'));
    EXPECT_NE(first.find(remark), std::string::npos) << first;
    if (!date.empty()) EXPECT_EQ(std::string(ctypetext(stamp)), date);
    else EXPECT_NE(std::string(ctypetext(stamp)), SYSMODDATE);
    ctypefree(text);
    ctypefree(stamp);
    modrestore(s);
  }
  arealistreset();
  pfuiheadless();
}

// A catalogue of an older structure (no NO21 to NO24) without its index, shipped with an update
// table of the new structure: the catalogue takes the new structure, keeps every module, and the
// screen and browse modules get their new fields' values; no file of the change is left behind.
TEST(Kestra, OldCatalogueStructureIsUpdated) {
  TempDir t;
  makecatalogue(t, "MDX", "", "? \"MAIN AFTER UPDATE\"\nRETURN .F.\n",
                {{"SCR.FORM.txt", "F"}, {"TAB.LIST.txt", "L"}});
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), "-t", "$UPDATE.DBF"}, t.path, {},
                           t.file("mkcat.err"))),
            0);
  quietui();
  arealistreset();
  std::string old = CATALOGUESTRUCT;
  old.erase(old.find("NO21"), old.find("SWT1") - old.find("NO21"));
  std::string cat = t.file("cat/SYSTEM.DBF"), olddbf = t.file("cat/OLD.DBF");
  ASSERT_EQ(dbfcreatefromtext(olddbf.c_str(), old.c_str(), 0xA3), 0);
  areamaxset(1);
  selectno(52);   // a system-area table
  ASSERT_EQ(curuse(olddbf.c_str()), 0);
  int modules = dbfappendfrom(arealist.cur, cat.c_str(), nullptr, 5);
  EXPECT_GE(modules, 7);   // the demo's own and the system's modules
  curclose();
  fs::rename(olddbf, cat);
  fs::rename(t.file("cat/OLD.DBX"), t.file("cat/SYSTEM.DBX"));

  RESULT r = run(t, "MDX", {}, {{"KST_KEYS", "Y"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("SYSTEM.MDX Automatic Creating Now....\nSYSTEM.DBF Modify structure Now....\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.screen.find("MAIN AFTER UPDATE"), std::string::npos) << r.screen;
  for (const char* gone : {"$SYSTEM.DBF", "$SYSTEM.DBX", "$SYSOLD.DBF", "$SYSOLD.DBX", "$UPDATE.DBF"})
    EXPECT_FALSE(fs::exists(t.file("cat/") + gone)) << gone;

  ASSERT_EQ(catalogueopen(cat.c_str()), 0);
  selectno(CATAREA);
  FIELDHANDLE h;
  EXPECT_EQ(fieldhandle("NO24", &h), 0);
  std::vector<std::string> rows;
  for (curgotop(); !cureof(); curskip(1)) {
    CTYPE m = fieldtext("MODULE");
    std::string module = ctypetext(m);
    ctypefree(m);
    rows.push_back(module.substr(0, module.find(' ')) + " " + std::to_string(int(fieldnum("NO14"))) +
                   std::to_string(int(fieldnum("NO15"))) + std::to_string(int(fieldnum("NO16"))) +
                   std::to_string(int(fieldnum("NO17"))));
  }
  EXPECT_EQ(int(rows.size()), modules);
  for (const char* kept : {"INT.MAIN 0000", "INT.SYSVAR 0000", "SCR.FORM 1021", "SYS.MESSAGE 0000",
                           "TAB.INTSYX 1120", "TAB.KEYDEF 1120", "TAB.LIST 1120"})
    EXPECT_NE(std::find(rows.begin(), rows.end(), kept), rows.end()) << kept;
  arealistreset();
  pfuiheadless();
}

// kstmkcat writes numbers into numeric fields as REPLACE does, right-aligned with the field's
// decimals, in a table's rows and in a module's fields; a blank cell stays blank; a number too
// wide for its field stops the build.
TEST(Kstmkcat, NumbersAreRightAligned) {
  struct CASE {
    const char* cell;
    const char* amt;   // N 7 2
  } cases[] = {{"3.1", "   3.10"}, {"12.75", "  12.75"}, {" 8 ", "   8.00"}, {"-4.5", "  -4.50"},
               {"0", "   0.00"}, {"", "       "}};
  std::string tbl = "FIELD\tITEM\tC\t4\t0\nFIELD\tAMT\tN\t7\t2\nFIELD\tQTY\tN\t5\t0\n";
  for (const CASE& c : cases) tbl += std::string("ROW\tX\t") + c.cell + "\t42\n";
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n", {{"NUMS.tbl", tbl}, {"CHT.SALES.fld", "NO1\t4\nNO3\t20\n"}});
  quietui();
  arealistreset();
  auto raw = [](const char* field) {
    char* v = nullptr;
    char type = 0;
    int width = fieldvalue(field, &v, &type);
    return std::string(v ? v : "", size_t(width > 0 ? width : 0));
  };
  ASSERT_EQ(curuse(t.file("cat/NUMS.DBF").c_str()), 0);
  curgotop();
  for (const CASE& c : cases) {
    EXPECT_EQ(raw("AMT"), c.amt) << "[" << c.cell << "]";
    EXPECT_EQ(raw("QTY"), "   42");
    curskip(1);
  }
  curclose();
  modloadinstall();
  ASSERT_EQ(catalogueopen(t.file("cat/SYSTEM.DBF").c_str()), 0);
  char name[] = "SALES     ";
  MODSTATE s = modload(name, "CHT", MODMISS_QUIET);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(raw("NO1"), "  4");
  EXPECT_EQ(raw("NO3"), " 20");
  modrestore(s);
  arealistreset();
  pfuiheadless();

  TempDir wide;
  writebytes(wide.file("W.tbl"), "FIELD\tQTY\tN\t3\t0\nROW\t12345\n");
  EXPECT_EQ(waitexit(spawn({KSTMKCAT, "-o", wide.file("cat"), wide.file("W.tbl")}, wide.path, {}, wide.file("err"))), 2);
  EXPECT_NE(readbytes(wide.file("err")).find("W.tbl: QTY does not take 12345 (message 80"), std::string::npos)
      << readbytes(wide.file("err"));
}

// kstmkcat refuses what it cannot store as given, naming the file (its line, the module): a NUL
// byte, bytes that are not UTF-8, a character Big5 lacks, a text too long for its field, a
// table name that is no file name. It exits with code 2 and makes nothing.
TEST(Kstmkcat, RefusesWhatItCannotStoreNamingTheFileAndLine) {
  struct CASE {
    const char* file;
    std::string text;
    const char* says;
  } cases[] = {
      {"INT.MAIN.prg", std::string("? 1\n? \"a") + '\0' + "b\"\nRETURN .F.\n", "INT.MAIN.prg:2: a NUL byte"},
      {"CUST.tbl", "FIELD\tAREA\tC\t4\t0\nROW\t\xA5\x5F\xB0\xCF\n", "CUST.tbl:2: bytes that are not UTF-8"},
      {"CUST.tbl", "FIELD\tNAME\tC\t4\t0\n# 我們\nROW\t我们\n", "CUST.tbl:3: bytes that are not UTF-8 or a character Big5 lacks"},
      {"SCR.MENU.fld", "NAME\t\"選單\"\nREMARK1\t\xFF\n", "SCR.MENU.fld:2: bytes that are not UTF-8"},
      {"INT.BIG.prg", std::string(70000, '*'), "INT.BIG.prg: module INT.BIG not written (message 106"},
      {"a b;c.tbl", "FIELD\tX\tC\t1\t0\n", "a b;c.tbl: a table's name is 1 to 8 letters, digits or _"},
      {"..tbl", "FIELD\tX\tC\t1\t0\n", "..tbl: a table's name is"},
      {"CUSTOMERS.tbl", "FIELD\tX\tC\t1\t0\n", "CUSTOMERS.tbl: a table's name is"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir t;
    writebytes(t.file(c.file), c.text);
    int code = waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), t.file(c.file)}, t.path, {}, t.file("err")));
    std::string err = readbytes(t.file("err"));
    EXPECT_EQ(code, 2) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find("System Error"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(t.file("cat"))) << "nothing made";
  }
}

// kstmkcat takes an empty cell of a ROW line as the field's empty value, a binary field's too.
// A build that fails, by a value a field does not take or by a line of no known kind, leaves
// the folder as it was: the catalogue made before keeps its bytes, and nothing of the failed
// build is there.
TEST(Kstmkcat, AnEmptyCellIsAnEmptyValueAndAFailedBuildLeavesTheFolderAsItWas) {
  TempDir t;
  writebytes(t.file("PICS.tbl"), "FIELD\tNAME\tC\t4\t0\nFIELD\tIMG\tB\t10\t0\nFIELD\tQTY\tN\t3\t0\n"
                                 "FIELD\tDAY\tD\t8\t0\nFIELD\tOK\tL\t1\t0\nROW\tONE\t\t\t\t\nROW\tTWO\t\t7\n");
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), t.file("PICS.tbl")}, t.path, {}, t.file("err"))), 0)
      << readbytes(t.file("err"));
  std::string pics = readbytes(t.file("cat/PICS.DBF"));
  ASSERT_GT(pics.size(), 32u);
  size_t hdr = uint8_t(pics[8]) | uint8_t(pics[9]) << 8, len = uint8_t(pics[10]) | uint8_t(pics[11]) << 8;
  EXPECT_EQ(pics[4], 2);
  ASSERT_GE(pics.size(), hdr + 2 * len);
  EXPECT_EQ(pics.substr(hdr, 18), " ONE" + std::string(14, ' '));   // no binary value, no number
  EXPECT_EQ(pics.substr(hdr + len, 18), " TWO" + std::string(11, ' ') + "  7");
  auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(t.file("cat"))) names.insert(e.path().filename().string());
    return names;
  };
  std::set<std::string> files = listing();
  std::string catalogue = readbytes(t.file("cat/SYSTEM.DBF"));
  const char* bad[] = {"FIELD\tQTY\tN\t3\t0\nROW\t12345\n", "FIELD\tQTY\tN\t3\t0\nOOPS\n"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    writebytes(t.file("BAD.tbl"), b);
    writebytes(t.file("INT.EXTRA.prg"), "RETURN .F.\n");
    EXPECT_NE(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), t.file("INT.EXTRA.prg"), t.file("PICS.tbl"),
                              t.file("BAD.tbl")},
                             t.path, {}, t.file("err"))),
              0);
    EXPECT_EQ(listing(), files);
    EXPECT_EQ(readbytes(t.file("cat/SYSTEM.DBF")), catalogue);
  }
}

// The demo catalogue as the build made it: the customers in code order, a typed key found and
// one not found, Esc ends the program (user mode: no exit question). Headless, the screen rows;
// on Qt (offscreen, keys replayed from a macro file), the first screen's picture, written into
// the build's artifacts folder.
TEST(Demo, ListsInIndexOrderAndSeeksTypedKeys) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/cdx", t.file("cat"), fs::copy_options::recursive);
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "k z <ESC>"}});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> rows;
  size_t p = 0;
  while (p < r.screen.size()) {
    size_t e = r.screen.find('\n', p);
    rows.push_back(r.screen.substr(p, e - p));
    p = e + 1;
  }
  ASSERT_GE(rows.size(), 15u);
  std::vector<std::string> codes;
  for (int i = 2; i < 10; i++) codes.push_back(rows[size_t(i)].substr(2, 4));
  EXPECT_EQ(codes, (std::vector<std::string>{"A105", "B230", "C120", "H450", "K210", "M520", "P610", "T330"}));
  EXPECT_EQ(rows[2], "  A105  台北文具行            台北      12500.50");
  EXPECT_EQ(rows[13], "  沒有 Z 開頭的代碼");   // the last key typed
}

// A macro file that is not there: the error is answered (Enter: YES) and the run goes on as
// without the switch, the index of the demo's table working.
TEST(Demo, AMissingReplayFileLeavesTheRunWhole) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/cdx", t.file("cat"), fs::copy_options::recursive);
  RESULT r = run(t, "CDX", {"U", "AR:nosuch.mac"}, {{"KST_KEYS", "<ENTER> <ESC>"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("nosuch.mac"), std::string::npos) << r.err;
  EXPECT_NE(r.screen.find("  A105  台北文具行            台北      12500.50"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("#15"), std::string::npos) << r.screen;
}

// Enter in the demo opens the browse of its customers (TAB.CUSTOMER) in code order with the
// amounts' total; Down and Enter pick the second code, which the program shows.
TEST(Demo, BrowsesTheCustomersAndPicks) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/cdx", t.file("cat"), fs::copy_options::recursive);
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<ENTER> <DOWN> <ENTER> <ESC>"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.screen.find("選了 B230"), std::string::npos) << r.screen;
}

// A customer added in the demo's browse (Enter on the new row's last cell saves it) leaves the
// browse open on the new row's first cell: a clerk adds the next one, or Enter picks it.
TEST(Demo, ANewCustomerSavedKeepsTheBrowseOpen) {
  struct CASE {
    const char* keys;
    int code;
    const char* shown;
  } cases[] = {
      {"<ENTER> <INS> A1 <ENTER> 名稱 <ENTER> 台南 <ENTER> 12.5 <ENTER>", 3, "== cursor 10,1"},
      {"<ENTER> <INS> A1 <ENTER> 名稱 <ENTER> 台南 <ENTER> 12.5 <ENTER> <INS> A2 <ENTER> 次 <ENTER> <ENTER> 1 <ENTER> "
       "<ENTER> <ESC>", 0, "選了 A2"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir t;
    fs::copy(std::string(KSTDEMO) + "/cdx", t.file("cat"), fs::copy_options::recursive);
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, c.code) << r.err << r.screen;
    EXPECT_EQ(r.screen.find("選了 A1"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
  }
}

// The README's walk through the demo, headless by scripted keys: a seek; in the browse a cell
// edited and left with Enter (kept) and one left with Esc (dropped); an append; a delete (its
// question answered); the menu by keys (Tab, Right, Enter: to the last customer) and by the
// pointer (a click on an item: to the first); each pick shown on the list, which is drawn again
// after every browse; Esc ends the program.
TEST(Demo, TheReadmeWalkByScriptedKeys) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/cdx", t.file("cat"), fs::copy_options::recursive);
  auto rowsof = [](const std::string& screen) {
    std::vector<std::string> rows;
    for (size_t p = 0; p < screen.size();) {
      size_t e = screen.find('\n', p);
      rows.push_back(screen.substr(p, e - p));
      p = e + 1;
    }
    rows.resize(std::max<size_t>(rows.size(), 14));
    return rows;
  };
  const char* keys =
      "k <ENTER> <RIGHT> 甲 <ENTER> <DOWN> <DOWN> 乙 <ESC> <INS> Z999 <CTRL-W> <ENTER> "   // edit, drop, append, pick
      "<ENTER> <DOWN> <DEL> Y <ESC> "                                        // delete B230
      "<ENTER> <TAB> <RIGHT> <ENTER> <ESC> <ENTER> <ESC>";                   // menu by keys: the last
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", keys}});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> rows = rowsof(r.screen);
  EXPECT_EQ(rows[2], "  A105  甲北文具行            台北      12500.50") << r.screen;   // Enter kept it
  EXPECT_EQ(rows[3], "  C120  新竹電子              新竹       9900.00");   // Esc dropped; B230 deleted
  EXPECT_EQ(rows[9], "  Z999                                      0.00");   // appended
  EXPECT_EQ(rows[13], "  選了 Z999");
  EXPECT_EQ(r.screen.find("基隆"), std::string::npos);

  // the second part on the same tables: the menu by the pointer, to the last and back to the first
  r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<ENTER> [最後一筆(E)] [第一筆(T)] <DOWN> <ENTER> <ESC>"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(rowsof(r.screen)[13], "  選了 C120") << r.screen;
}

// The browse on Qt offscreen, stopped while it is open: its picture is an artifact.
TEST(Demo, BrowseOnQtOffscreen) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/cdx", t.file("cat"), fs::copy_options::recursive);
  writebytes(t.file("cat/keys.mac"), std::string("\x00\r", 2));   // Enter
  fs::create_directories(KSTARTIFACTS);
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path},
             {"LD_LIBRARY_PATH", KSTOUTLIBS}, {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  midrunpicture(t, env, std::string(KSTARTIFACTS) + "/kestra-demo-browse.png", "qt.err");
}

TEST(Demo, FirstScreenOnQtOffscreen) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/mtx", t.file("cat"), fs::copy_options::recursive);
  writebytes(t.file("cat/keys.mac"), std::string("\x00k\x00\x1b", 4));   // k, Esc
  fs::create_directories(KSTARTIFACTS);
  std::string png = std::string(KSTARTIFACTS) + "/kestra-demo.png";
  fs::remove(png);
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KST_SCREENSHOT", png}, {"XDG_RUNTIME_DIR", t.path},
             {"LD_LIBRARY_PATH", KSTOUTLIBS}, {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  int code = waitexit(spawn({program("MTX"), "U", "AR:keys.mac,0.2"}, t.file("cat"), env, t.file("qt.err")));
  EXPECT_EQ(code, 0) << readbytes(t.file("qt.err"));
  std::string bytes = readbytes(png);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(readbytes(t.file("qt.err")).find("no Chinese font"), std::string::npos);
}

// With no face that holds Chinese characters the program says so, once, and runs on.
TEST(Demo, NoChineseFaceIsReportedOnce) {
  TempDir t;
  fs::copy(std::string(KSTDEMO) + "/mtx", t.file("cat"), fs::copy_options::recursive);
  writebytes(t.file("cat/keys.mac"), std::string("\x00k\x00\x1b", 4));   // k, Esc
  fs::create_directories(t.file("fccache"));
  writebytes(t.file("fonts.conf"),
             "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
             "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" + t.file("fccache") +
             "</cachedir>\n</fontconfig>\n");
  fs::create_directories(KSTARTIFACTS);
  std::string png = std::string(KSTARTIFACTS) + "/kestra-nochinesefont.png";
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KST_SCREENSHOT", png}, {"XDG_RUNTIME_DIR", t.path},
             {"FONTCONFIG_FILE", t.file("fonts.conf")}, {"LD_LIBRARY_PATH", KSTOUTLIBS},
             {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  int code = waitexit(spawn({program("MTX"), "U", "AR:keys.mac,0.2"}, t.file("cat"), env, t.file("qt.err")));
  std::string err = readbytes(t.file("qt.err"));
  EXPECT_EQ(code, 0) << err;
  size_t at = err.find("KESTRA: no Chinese font is installed (AR PL UMing TW");
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("KESTRA: no Chinese font", at + 1), std::string::npos) << "once";
}

// A program with three GETs (Big5 text, number, date) on Qt offscreen, typed from a key macro
// file: the values reach a table that python3-dbf reads back. A second run stopped while the
// first field is being typed leaves a picture of the edit.
TEST(Demo, ThreeGetsOnQtFromAKeyMacroFile) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir t;
  const char* source =
      "N = SPACE(10)\nQ = 0\nD = CTOD('')\n"
      "@ 2 2 SAY '名稱' GET N\n@ 3 2 SAY 'Qty' GET Q PICTURE '9999.99'\n@ 4 2 SAY 'Day' GET D\nREAD\n"
      "USE ORDERS\nAPPEND BLANK\nREPLACE NAME WITH N, QTY WITH Q, DAY WITH D\nCLOSE\nRETURN .F.\n";
  const char* keydef =
      "0\t<CTRL-W>\n1\t<ESC>\n2\t<ENTER>\n3\t<RIGHT>\n4\t<LEFT>\n5\t<UP>\n6\t<DOWN>\n7\t<INS>\n8\t<DEL>\n"
      "9\t<BACK>\n";
  makecatalogue(t, "CDX", "", "RETURN .F.\n",
                {{"INT.UGENMAIN.prg", source}, {"TAB.KEYDEF.txt", keydef},
                 {"ORDERS.tbl", "FIELD\tNAME\tC\t10\t0\nFIELD\tQTY\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\n"}});
  auto macro = [](const std::string& keys) {   // one 2-byte record a key, high byte first
    std::string m;
    for (unsigned char c : keys) m += std::string{'\0', char(c)};
    return m;
  };
  std::string zh = utf8tobig5("中");
  writebytes(t.file("cat/keys.mac"), macro(zh + "x\r" + "12.5\r" + "010203"));
  fs::create_directories(KSTARTIFACTS);
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path},
             {"LD_LIBRARY_PATH", KSTOUTLIBS}, {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  int code = waitexit(spawn({program("CDX"), "U", "AR:keys.mac,0.2"}, t.file("cat"), env, t.file("qt.err")));
  ASSERT_EQ(code, 0) << readbytes(t.file("qt.err"));
  std::string cmd = "/usr/bin/python3 -c \"import sys, dbf\n"
                    "t = dbf.Table(sys.argv[1], codepage='cp950'); t.open()\n"
                    "for r in t: print(r.name.rstrip() + '|' + str(r.qty) + '|' + str(r.day))\" '" +
                    t.file("cat/ORDERS.DBF") + "' 2>&1";
  EXPECT_EQ(runoutput(cmd), "中x|12.5|2003-01-02\n");

  // mid-edit: the macro types into the first field until the program is told to end
  writebytes(t.file("cat/keys.mac"), macro(zh + "x"));
  midrunpicture(t, env, std::string(KSTARTIFACTS) + "/kestra-get-midedit.png", "qt2.err");
}

// The table of the entry tests: a text, a number, a date and a logical, indexed on the text.
const char ORDERSTBL[] =
    "FIELD\tNAME\tC\t6\t0\nFIELD\tQTY\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\nFIELD\tOK\tL\t1\t0\nTAG\tNAME\tNAME\n";
const char ORDERSTAB[] =
    "SET\tNAME\t\"Orders\"\nSET\tSIGN2\tORDERS\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\n"
    "ITEM\t0\t0\t\"Name\"\t6\tNAME\t\"\"\nITEM\t0\t0\t\"Qty\"\t7\tQTY\t\"9999.99\"\n"
    "ITEM\t0\t0\t\"Day\"\t8\tDAY\t\"\"\nITEM\t0\t0\t\"Ok\"\t2\tOK\t\"\"\n";

// The rows of a table as python3-dbf reads them: name|qty|day|ok a line.
std::string ordersread(const std::string& dbf) {
  return runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                   "t = dbf.Table(sys.argv[1], codepage='cp950'); t.open()\n"
                   "for r in t: print(r.name.rstrip() + '|' + str(r.qty) + '|' + str(r.day) + '|' + str(r.ok))\" " +
                   shellquote(dbf) + " 2>&1");
}

// The table closed cleanly: its index in step with it, and no intent left in its intent file.
std::string closedcleanly(const std::string& dbf) {
  std::string ixj = readbytes(dbf.substr(0, dbf.size() - 4) + ".IXJ"), faults;
  for (size_t at = 0; at + 16 <= ixj.size() && at < 16 * 256; at += 16)
    if (ixj.compare(at, 4, "KIXJ") == 0 && ixj[at + 4] != 0) faults += "intent left in slot " + std::to_string(at / 16) + "\n";
  arealistreset();
  if (editioninstall("CDX") != 0) return "no edition";
  if (curuse(dbf.c_str()) != 0) return "cannot be opened";
  faults += dbfindexcheck(arealist.cur);
  curclose();
  arealistreset();
  return faults;
}

// A browse over a table of every field type, typed into headless: the key loop starts by
// appending; a text longer than its cell keeps its first six characters (the cell ends when it
// is full, the characters typed on are refused); a number; a date; a logical; Down appends a
// second row. The script ends inside the browse: the program ends by the
// normal exit (code 3) and python3-dbf finds both rows, the index in step.
TEST(Entry, EveryCellTypeTypedInABrowseReachesTheTable) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n",
                {{"INT.UGENMAIN.prg", "USE ORDERS\nX = TABSELE(\"ORDERS\", \"\", \"\", \"1111\")\nCLOSE\nRETURN .F.\n"},
                 {"TAB.KEYDEF.txt", ORDERSKEYDEF}, {"ORDERS.tbl", ORDERSTBL}, {"TAB.ORDERS.tab", ORDERSTAB}});
  RESULT r = run(t, "CDX", {"U"},
                 {{"KST_KEYS", "ABCDEFGH<RIGHT> 12.5<ENTER> <RIGHT> 010203 <RIGHT> Y <DOWN> ZZ <ENTER>"}});
  EXPECT_EQ(r.code, 3) << r.err << r.screen;   // waiting for the next key when the script ended
  EXPECT_NE(r.screen.find("ABCDEF"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("GHCDEF"), std::string::npos) << r.screen;
  EXPECT_EQ(ordersread(t.file("cat/ORDERS.DBF")), "ABCDEF|12.5|2003-01-02|True\nZZ|None|None|None\n");
  EXPECT_EQ(closedcleanly(t.file("cat/ORDERS.DBF")), "");
}

// A memo column is edited in its cell as text (the whole memo) or, with an "@M" picture, in a
// memo window over the cell: either way the typed text reaches the memo file and the record
// points at it; Esc in the window, its edits dropped, keeps the memo as it was. An empty memo is
// edited too (its cell had no width and its window never opened).
TEST(Entry, AMemoCellTypedInABrowseReachesTheMemoFile) {
  static const char NOTESTBL[] = "FIELD\tNAME\tC\t6\t0\nFIELD\tNOTE\tM\t10\t0\n";
  struct CASE {
    const char* name;
    const char* picture;
    const char* keys;
    const char* rows;   // name|note a line
  } cases[] = {
      {"in the cell", "\"\"", "AB<ENTER><RIGHT>hello<SPACE>memo<ENTER><DOWN>CD<ENTER>", "AB|hello memo\nCD|\n"},
      {"in a memo window", "\"@M\"", "AB<ENTER><RIGHT>first<SPACE>line<ENTER>second<CTRL-W>",
       "AB|first line\r\nsecond\n"},
      {"Esc in the memo window", "\"@M\"", "AB<ENTER><RIGHT>gone<ESC>Y", "AB|\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string tab = std::string("SET\tNAME\t\"Notes\"\nSET\tSIGN2\tNOTES\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\n"
                                  "SET\tNO4\t60\nITEM\t0\t0\t\"Name\"\t6\tNAME\t\"\"\nITEM\t0\t0\t\"Note\"\t20\tNOTE\t") +
                      c.picture + "\n";
    makecatalogue(t, "CDX", "", "RETURN .F.\n",
                  {{"INT.UGENMAIN.prg", "USE NOTES\nX = TABSELE(\"NOTES\", \"\", \"\", \"1111\")\nCLOSE\nRETURN .F.\n"},
                   {"TAB.KEYDEF.txt", ORDERSKEYDEF}, {"NOTES.tbl", NOTESTBL}, {"TAB.NOTES.tab", tab}});
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, 3) << r.err << r.screen;
    std::string got;   // the memo format python3-dbf does not read: read through the table layer
    arealistreset();
    ASSERT_EQ(editioninstall("CDX"), 0);
    ASSERT_EQ(curuse(t.file("cat/NOTES.DBF").c_str()), 0);
    for (curgotop(); !cureof(); curskip(1)) {
      std::string name = fieldbytes("NAME"), note = fieldbytes("NOTE");
      got += name.substr(0, name.find_last_not_of(' ') + 1) + "|" + note + "\n";
    }
    curclose();
    arealistreset();
    EXPECT_EQ(got, c.rows) << r.screen;
  }
}

// A key word that names no key is refused before anything runs: a message and exit code 2,
// alone or glued to text; one glued to a known key's word too.
TEST(Entry, AnUnknownKeyWordIsAClearErrorNotACore) {
  TempDir t;
  makecatalogue(t, "CDX", SYSVARSRC, MAINSRC, {{"PRICE.tbl", PRICETBL}});
  for (const char* keys : {"<FOO>", "Y <NOSUCHKEY>", "abc<FOO>", "<ENTER><FOO>"}) {
    RESULT r = run(t, "CDX", {}, {{"KST_KEYS", keys}});
    EXPECT_EQ(r.code, 2) << keys << r.err;
    EXPECT_NE(r.err.find("KST_KEYS: no key is named <"), std::string::npos) << keys << r.err;
    EXPECT_EQ(r.err.find("SYSVAR RAN"), std::string::npos) << keys << r.err;
  }
}

// Every way out of a running program keeps what it saved and closes its tables: a row is
// written, then the program loops without reading keys (SIGTERM, SIGINT: seen between
// statements), waits for a key (Esc), or meets an error whose box is answered NO.
TEST(Entry, EveryWayOutKeepsTheSavedRowsAndClosesTheTables) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  static const char LOOP[] = "MEMOWRITE(\"LOOPING.TXT\", \"1\")\nX = 0\nDO WHILE .T.\n  X = X + 1\nENDDO\n";
  struct CASE {
    const char* name;
    const char* tail;   // after the row is written
    const char* keys;   // null: no script (the program idles when it waits)
    int sig;
  } cases[] = {
      {"SIGTERM in a loop", LOOP, nullptr, SIGTERM},
      {"SIGINT in a loop", LOOP, nullptr, SIGINT},
      {"Esc", "K = INKEY(0)\nRETURN .F.\n", "<ESC>", 0},
      {"the error box's NO", "X = NOSUCHVAR + 1\nRETURN .F.\n", "N", 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string source = std::string("USE ORDERS\nAPPEND BLANK\n") +
                         "REPLACE NAME WITH \"SAVED\", QTY WITH 7, DAY WITH STOD(\"20240315\"), OK WITH .T.\n" + c.tail;
    makecatalogue(t, "CDX", "", "RETURN .F.\n", {{"INT.UGENMAIN.prg", source}, {"ORDERS.tbl", ORDERSTBL}});
    ENV env = {{"KST_UI", "headless"}, {"XDG_RUNTIME_DIR", t.path}};
    if (c.keys) env["KST_KEYS"] = c.keys;
    pid_t pid = spawn({program("CDX"), "U"}, t.file("cat"), env, t.file("run.err"));
    if (c.sig) {   // once the loop runs
      for (int i = 0; i < 1000 && !fs::exists(t.file("cat/LOOPING.TXT")); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(pid, c.sig);
    }
    EXPECT_EQ(waitexit(pid, 30), 0) << readbytes(t.file("run.err"));
    EXPECT_EQ(ordersread(t.file("cat/ORDERS.DBF")), "SAVED|7.0|2024-03-15|True\n");
    EXPECT_EQ(closedcleanly(t.file("cat/ORDERS.DBF")), "");
  }
}

// --- in process -------------------------------------------------------------------------------

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    app = APPSTATE();
    keysreset();
    sysvarreset();
    resolvereset();
    langreset();
  }
  void TearDown() override {
    keysreset();
    sysvarreset();
    resolvereset();
    app = APPSTATE();
  }
};

TEST_F(Shell, CommandLineWords) {
  struct CASE {
    const char* line;
    int result, mode, language;
  } cases[] = {
      {"g", CMDOK, STARTGEN, 1},        {"GEN", CMDOK, STARTGEN, 1},   // language 1 by default
      {"GX L2", CMDOK, STARTGEN, 2},    {"u L2", CMDOK, STARTUSER, 2},
      {"  G    U  ", CMDOK, STARTUSER, 1}, {"Q", CMDBADWORD, STARTNORMAL, 1},
      {"L1 XYZ", CMDBADWORD, STARTNORMAL, 1},
      // eleven words: the eleventh is never read
      {"L1 L1 L1 L1 L1 L1 L1 L1 L1 L1 XYZ", CMDOK, STARTNORMAL, 1},
  };
  for (const CASE& c : cases) {
    app = APPSTATE();
    EXPECT_EQ(cmdlineapply(c.line), c.result) << c.line;
    EXPECT_EQ(app.startmode, c.mode) << c.line;
    EXPECT_EQ(app.language, c.language) << c.line;
  }
}

TEST_F(Shell, MacroStationAndParameterWords) {
  EXPECT_EQ(cmdlineapply("ar:Keys/Run.mac,2.5 s:0a p=abcdefghijklmnopqrstuvwxy"), CMDOK);
  EXPECT_EQ(keys.macromode, MACROREPLAY);
  EXPECT_EQ(keys.macroname, "Keys/Run.mac");   // the file name keeps its case
  EXPECT_FLOAT_EQ(keys.macrowait, 2.5f);
  EXPECT_EQ(resolveset.station, "0A");
  EXPECT_STREQ(sysvar.dospara, "ABCDEFGHIJKLMNOPQRST");
  keysreset();
  EXPECT_EQ(cmdlineapply("AR=plain.mac"), CMDOK);
  EXPECT_FLOAT_EQ(keys.macrowait, 1000.0f);
  EXPECT_EQ(cmdlineapply("AS:Rec.mac"), CMDOK);
  EXPECT_EQ(keys.macromode, MACRORECORD);
  EXPECT_EQ(keys.macroname, "Rec.mac");
}

// The command window: a variable assigned at the prompt lives on to later lines and goes with
// the window; a line that does not compile reports and the window stays.
TEST_F(Shell, CommandWindowKeepsPromptVariablesUntilQuit) {
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n");
  consoleui();
  errorreset();
  errorinit();
  modloadinstall();
  keywordreset();
  memvarinit();
  arealistreset();
  winstatereset();
  hlreset();
  pmsgclear();
  consoleinit();
  std::string cat = t.file("cat/SYSTEM.DBF");
  ASSERT_EQ(catalogueopen(cat.c_str()), 0);
  mainwindowopen();
  ASSERT_TRUE(win.main);
  for (const char* line : {"A=5", "A = A + 1", "? (", "quit"}) {
    hlscripttext(line);
    hlscriptkey("<ENTER>");
    if (std::string(line) == "? (") hlscripttext("Y");   // the WARNING box of the bad line
  }
  static std::vector<std::string> seen;   // A's value as each line is asked for
  seen.clear();
  app.lineedit = [](CTextViewWnd* w, std::string& line) {
    int32_t pos = memvarfind("A");
    void* v = nullptr;
    char type = pos ? varvalue(pos, &v) : 'U';
    seen.push_back(type == 'N' ? std::to_string(int(*static_cast<double*>(v))) : std::string(1, type));
    return commandlineread(w, line);
  };
  int before = memvarcount();
  runmainmodule();
  EXPECT_EQ(seen, (std::vector<std::string>{"U", "5", "6", "6"}));
  EXPECT_EQ(memvarfind("A"), 0);
  EXPECT_EQ(memvarcount(), before);
  EXPECT_EQ(hlscriptsize(), 0u);
  delete app.mainwnd;
  app.mainwnd = nullptr;
  arealistreset();
  winstatereset();
  errorreset();
  pfuiheadless();
}

// Before the main window exists, an error's text and its box go to the echo window, and the
// box's answer is the next key.
TEST_F(Shell, AnErrorBeforeTheMainWindowIsAskedInTheEchoWindow) {
  TempDir t;
  consoleui();
  errorreset();
  errorinit();
  winstatereset();
  hlreset();
  pmsgclear();
  consoleinit();
  std::string messages;
  for (int n = 1; n <= 80; n++) messages += std::to_string(n) + "\t" + (n == 36 ? "Error: " : n == 71 ? "File not found " : "") + "\n";
  msgtableload(messages.c_str());
  CEchoWnd* e = echocreate();
  echoconsoleinstall();
  std::string missing = t.file("nosuch.mac");
  ASSERT_TRUE(keymacroword(("AR:" + missing).c_str()));
  hlscripttext("Y");
  EXPECT_EQ(keymacroopen(), -1);
  EXPECT_EQ(hlscriptsize(), 0u) << "the answer was read";
  EXPECT_EQ(errorstate.box.key, 'Y');
  EXPECT_TRUE(e->visible());
  std::string all;
  for (const std::string& l : e->lines()) all += l + "|";
  EXPECT_NE(all.find("File not found " + missing), std::string::npos) << all;
  EXPECT_NE(all.find("ERROR: YES(Y)  NO(N)  DEBUG(D)  LIST(L)|"), std::string::npos) << all;
  echosinkset(nullptr);
  echodelete();
  keysreset();
  winstatereset();
  errorreset();
  pfuiheadless();
}

TEST_F(Shell, DirectoriesKeepTheirCase) {
  EXPECT_EQ(dirclose("/tmp/Lower"), "/tmp/Lower/");
  EXPECT_EQ(dirclose("/tmp/x/"), "/tmp/x/");
  EXPECT_EQ(dirclose("C:"), "C:");
  EXPECT_EQ(dirclose(""), "");
}

TEST_F(Shell, SettingsRecordsLoad) {
  TempDir t;
  quietui();
  errorinit();
  modloadinstall();
  keywordreset();
  arealistreset();
  std::string cat = t.file("SYSTEM.DBF");
  ASSERT_EQ(cataloguecreate(cat.c_str()), 0);
  ASSERT_EQ(catalogueopen(cat.c_str()), 0);
  modulewrite("TAB.USERFUN", "REMARK1", "int.AB\t2\tC\nINT.\t1\tN\nSCR.X\t1\tN\n", nullptr);
  modulewrite("TAB.KEYDEF", "REMARK1", "0\t<CTRL-Y>  \n1\t<F2>\n2\t\n", nullptr);
  std::string messages;   // line n is message n
  for (int n = 1; n <= 65; n++) {
    const char* text = n == 1 ? "    [[Ovr " : n == 24 ? "NOT FOUND" : n == 47 ? "ANY KEY" : n == 65 ? "A,NOW,B" : "";
    messages += std::to_string(n) + "\t" + text + "\n";
  }
  modulewrite("SYS.MESSAGE", "REMARK2", messages.c_str(), nullptr);
  modulewrite("SYS.COLOR", "REMARK1", "1\tW/N\tN/W\n2\tGR+/B\tW+/R\n", nullptr);
  modulewrite("SYS.COLOR", "REMARK3", "255,65280,16711680,0,0,0,0,0,0,0,0,0,0,0,0,8421504", nullptr);

  loaduserfuns();
  int row = keywordfind("AB");
  ASSERT_GT(row, 0);
  EXPECT_STREQ(keywordname(row), "AB  ");
  EXPECT_EQ(kwtable.rows[row].count, 2);
  EXPECT_EQ(kwtable.rows[row].letter, 'C');

  loadkeydefs();
  EXPECT_EQ(syssettings.editkeys[0], 25);
  EXPECT_EQ(syssettings.editkeys[1], -1);
  EXPECT_EQ(syssettings.editkeys[2], 0);

  app.language = 2;
  loadsysmessages();
  EXPECT_EQ(syssettings.menumark, "[[");
  EXPECT_EQ(syssettings.insmark, "Ovr ");
  EXPECT_STREQ(msgtext(24), "NOT FOUND");
  EXPECT_STREQ(sysvar.notfnd, "NOT FOUND");
  EXPECT_STREQ(sysvar.anykey, "ANY KEY");
  EXPECT_STREQ(sysvar.procnow, "NOW");

  loadcolors();
  EXPECT_EQ(win.colorlist, (std::vector<std::string>{"W/N,N/W", "GR+/B,W+/R"}));
  loadpalette();
  EXPECT_EQ(win.palette[0], prgb(255, 0, 0));   // red in the low byte
  EXPECT_EQ(win.palette[1], prgb(0, 255, 0));
  EXPECT_EQ(win.palette[2], prgb(0, 0, 255));
  EXPECT_EQ(syssettings.rawpalette[15], 8421504);
  arealistreset();
  winstatereset();
  keywordreset();
  errorreset();
  pfuiheadless();
}

}  // namespace

TEST_F(Shell, CatalogueNameTexts) {
  struct Case { int id; const char* text; } cases[] = {
      {9201, "SYSTEM->MODULE"}, {9207, "SYSTEM->NAME1"}, {9245, "SYSTEM->OBJ1"},
      {9246, "MODULE"}, {9290, "OBJ1"}, {9200, ""}, {9291, ""}};
  for (const Case& c : cases) EXPECT_STREQ(catfieldtext(c.id), c.text) << c.id;
}

TEST_F(Shell, ErrorHelpShowsTheRecordsOfOneNumber) {
  TempDir t;
  quietui();
  errorinit();
  arealistreset();
  ASSERT_EQ(editioninstall("CDX"), 0);
  syssettings.cfgdir = t.file("");
  std::string file = t.file("SYSERR.DBF");
  lookuperrtext(71);   // no file: nothing happens
  EXPECT_EQ(areanum(), 1);
  ASSERT_EQ(dbfcreatefromtext(file.c_str(), "ERR_CODE\tC\t3\t0\nERR_SUB\tC\t3\t0\nTEXT\tC\t20\t0", 0x83), 0);
  arealist.exclusive = 1;
  ASSERT_EQ(curuse(file.c_str()), 0);
  const char* rows[][3] = {{" 74", "  1", "locked"}, {" 71", "  2", "second"},
                           {" 71", "  1", "first"}, {"710", "  1", "other"}};
  for (auto& r : rows) {
    curappend();
    curreplace("ERR_CODE", r[0]);
    curreplace("ERR_SUB", r[1]);
    curreplace("TEXT", r[2]);
  }
  curclose();
  arealist.exclusive = 0;
  ASSERT_EQ(selectno(2), 0);   // the caller's area
  static std::vector<std::string> seen;
  static std::string opened, closed;
  seen.clear();
  errhelpview.open = [](const char* m, const char* sw) {
    opened = std::string(m) + " " + sw;
    return true;
  };
  errhelpview.run = [] {
    for (curgotop(); !cureof(); curskip(1)) {
      char* v = nullptr;
      char type = 0;
      int width = fieldvalue("TEXT", &v, &type);
      seen.emplace_back(v, size_t(width > 0 ? width : 0));
    }
  };
  errhelpview.close = [](const char* m) { closed = m; };
  lookuperrtext(71);
  errhelpview = ERRHELPVIEW();
  EXPECT_EQ(opened, "SYSERR 020001");
  EXPECT_EQ(closed, "TAB.SYSERR");
  EXPECT_EQ(seen, (std::vector<std::string>{"first               ", "second              "}));
  EXPECT_EQ(areanum(), 2);
  EXPECT_EQ(arealist.exclusive, 0) << "the EXCLUSIVE setting comes back";
  EXPECT_TRUE(std::filesystem::exists(t.file("SYSERR.CDX")));
  for (int a = 1; a <= 50; ++a) EXPECT_EQ(arealist.slots[a], nullptr) << a;
  arealistreset();
  indexfactoryset(nullptr);
}

// A chart module over a table written by python3-dbf: MAIN selects another area and calls
// CHT; the chart's data area is the table's. Headless the recording stand-in plug-in shows
// what KESTRA handed over and the points it read (the catalogue has no colour settings: the
// current colours, the legend black on white); on Qt offscreen the real plug-in draws it.
#ifdef KSTCHARTREC
namespace {

const char CHARTMAIN[] = "SELECT 2\nUSE SALES\nSELECT 1\n? CHT('SALES')\n? SELECT()\nRETURN .F.\n";
const char CHARTFIELDS[] =
    "NAME\t'Sales by ' + 'region'\nNO1\t4\nNO2\t1\nNO3\t20\nNO5\t1\nNO6\t2\nNO12\t1\nSIGN2\tRegion\n"
    "SIGN3\tAmount\nREMARK1\t'Foot'\n"
    "REMARK3\tx\tSALES\tAMT\t1\t1\t\tREGION\t\t\t\t1\tBars\n"
    "REMARK3\tx\tSALES\tAMT\t2\t\t\tREGION\t2\t3\t\t2\tLine\n";

void makesales(const TempDir& t) {
  std::string py = t.file("sales.py");
  writebytes(py,
             "import sys, dbf\n"
             "s = dbf.Table(sys.argv[1] + '/SALES.DBF', 'REGION C(6); AMT N(6,0)', dbf_type='db3', codepage='cp950')\n"
             "s.open(dbf.READ_WRITE)\n"
             "for r in [('EAST', 10), ('WEST', 25), ('中文', 5), ('NORTH', 40), ('SOUTH', 20)]:\n"
             "    s.append(r)\n"
             "s.close()\n");
  ASSERT_EQ(runoutput("/usr/bin/python3 '" + py + "' '" + t.file("cat") + "' 2>&1"), "");
}

TEST(Chart, AChartModuleHandsItsRecordsToThePlugin) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir t;
  makecatalogue(t, "CDX", "", CHARTMAIN, {{"CHT.SALES.fld", CHARTFIELDS}});
  makesales(t);
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y"}, {"LD_LIBRARY_PATH", KSTCHARTREC}, {"KST_CHARTLOG", t.file("chart.log")}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.screen.substr(0, r.screen.find_last_not_of('\n') + 1), "\nT\n1") << "the caller's area is back";
  EXPECT_EQ(big5toutf8(readbytes(t.file("chart.log"))),
            "CreateChart title=Sales by region 3d=1 depth=20 radii=0,0 axes=Region|Amount| foot=Foot grids=111 "
            "footalign=0 legend=1 at 1 colours=000000,ffffff style=0 back=c0c0c0 pan=0 zoom=1 bar=1\n"
            "CreateSeries 3 area=SALES value=AMT marks=1,0 colour=c0c0c0 label=REGION line=0,0 direction=0 form=0 title=Bars\n"
            "  EAST  |10\n  WEST  |25\n  中文  |5\n  NORTH |40\n  SOUTH |20\n"
            "CreateSeries 3 area=SALES value=AMT marks=0,0 colour=c0c0c0 label=REGION line=1,2 direction=0 form=1 title=Line\n"
            "  EAST  |10\n  WEST  |25\n  中文  |5\n  NORTH |40\n  SOUTH |20\n"
            "ShowChartForm\n");
}

TEST(Chart, APluginMissingAnExportLeavesCharts) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir t;
  makecatalogue(t, "CDX", "", CHARTMAIN, {{"CHT.SALES.fld", CHARTFIELDS}});
  makesales(t);
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y"}, {"LD_LIBRARY_PATH", KSTPARTLIBS}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.screen.substr(0, r.screen.find_last_not_of('\n') + 1), "\nF\n1") << "runs on without charts";
}

TEST(Chart, AChartModuleOnQtOffscreen) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir t;
  makecatalogue(t, "CDX", "", CHARTMAIN, {{"CHT.SALES.fld", CHARTFIELDS}});
  makesales(t);
  writebytes(t.file("cat/keys.mac"), std::string("\x00Y", 2));   // the exit question
  fs::create_directories(KSTARTIFACTS);
  std::string png = std::string(KSTARTIFACTS) + "/kestra-chart.png";
  fs::remove(png);
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path}, {"KST_CHARTSHOT", png},
             {"LD_LIBRARY_PATH", std::string(KSTCHARTDIR) + ":" + KSTOUTLIBS},
             {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  int code = waitexit(spawn({program("CDX"), "AR:keys.mac,0.5"}, t.file("cat"), env, t.file("qt.err")));
  EXPECT_EQ(code, 0) << readbytes(t.file("qt.err"));
  std::string bytes = readbytes(png);
  ASSERT_GT(bytes.size(), 5000u) << readbytes(t.file("qt.err"));
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
}


// The generator behind its password on a fresh catalogue, in each edition: a wrong password (or
// Esc) ends in the application with no command window (its exit question takes the last key); the
// right one, the default or the one the setting gives, opens the main menu; the module list of a
// kind; F10 three windows deep runs the application, and when it asks for the generator again the
// same windows open on the same module without the password asked again.
class Generator : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir t;
  void SetUp() override {
    makecatalogue(t, GetParam(), "? \"SYSVAR\"\n", "? \"APPLICATION RAN\"\nRETURN .F.\n");
  }
  static bool has(const RESULT& r, const std::string& text) { return r.screen.find(text) != std::string::npos; }
};

TEST_P(Generator, WrongPasswordEndsInTheApplication) {
  struct CASE {
    const char* keys;
    const char* setting;   // KSTGENPASS, null: not set
  };
  const CASE cases[] = {{"WRONG <ENTER> Y", "KESTRA"}, {"<ESC> Y", "KESTRA"}, {"KESTRA <ENTER> Y", "OTHER"}};
  for (const CASE& c : cases) {
    ENV env = {{"KST_KEYS", c.keys}};
    if (c.setting) env["KSTGENPASS"] = c.setting;
    RESULT r = run(t, GetParam(), {"G"}, env);
    EXPECT_EQ(r.code, 0) << c.keys << r.err;   // 3 would be a command window waiting for a line
    EXPECT_TRUE(has(r, "APPLICATION RAN")) << c.keys << r.screen;
    EXPECT_FALSE(has(r, "應用程式產生器")) << c.keys;
  }
}

TEST_P(Generator, RightPasswordOpensTheMainMenuAndTheModuleList) {
  struct CASE {
    const char* keys;
    const char* setting;
    std::vector<const char*> shown, notshown;
  };
  const CASE cases[] = {
      {"KESTRA <ENTER>", "KESTRA", {"== KESTRA 應用程式產生器", "選一種模組看它的清單", "== menu\n程式 P  螢幕 S  瀏覽 B"},
       {"APPLICATION RAN"}},
      {"T", "", {"== menu\n報表 P  清單 A  維護 M  設定 S  剪貼簿 X\n"}, {}},   // the tools menu in the bar's place
      {"kestra <ENTER>", "KESTRA", {"== KESTRA 應用程式產生器"}, {}},   // typed letters are upper-cased
      {"OTHER <ENTER>", "other", {"== KESTRA 應用程式產生器"}, {}},
      // a catalogue storing no password, without the setting or with it empty: no question
      {"P", "", {"== KESTRA 應用程式產生器", "== 模組清單"}, {"Password"}},
      {"P", nullptr, {"== 模組清單", "INT.MAIN", "INT.SYSVAR"}, {"SYS.MESSAGE", "TAB.INTSYX", "INT.GENMAIN"}},
      {"P <ENTER>", nullptr, {"== 程式模組", "模組：INT.MAIN"}, {}},
  };
  for (const CASE& c : cases) {
    ENV env = {{"KST_KEYS", c.keys}};
    if (c.setting) env["KSTGENPASS"] = c.setting;
    RESULT r = run(t, GetParam(), {"G"}, env);
    EXPECT_EQ(r.code, 3) << c.keys << r.err;   // the generator waits for the next key
    for (const char* s : c.shown) EXPECT_TRUE(has(r, s)) << c.keys << " " << s << "\n" << r.screen;
    for (const char* s : c.notshown) EXPECT_FALSE(has(r, s)) << c.keys << " " << s;
    EXPECT_FALSE(has(r, std::string("Password") + "KESTRA")) << "typed in clear";
  }
}

INSTANTIATE_TEST_SUITE_P(Kestra, Generator, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

// The generator's own screens and menus follow the language: a catalogue with the shipped system
// modules and messages (no -m), the main menu, the module list and a program's generator screen
// in Chinese under L1 (the default) and in English under L2.
TEST(Generator, ScreensAndMenusFollowTheLanguage) {
  TempDir t;
  std::string src = t.file("src");
  fs::create_directories(src);
  writebytes(src + "/INT.SYSVAR.prg", "RETURN .T.\n");
  writebytes(src + "/INT.MAIN.prg", "RETURN .F.\n");
  ASSERT_EQ(waitexit(spawn({KSTMKCAT, "-o", t.file("cat"), "-e", "CDX", src + "/INT.SYSVAR.prg", src + "/INT.MAIN.prg"},
                           t.path, {}, t.file("mkcat.err"))),
            0)
      << readbytes(t.file("mkcat.err"));
  struct CASE {
    std::vector<std::string> words;
    std::vector<const char*> shown, notshown;
  } cases[] = {
      {{"G"},
       {"== KESTRA 應用程式產生器", "選一種模組看它的清單", "== 模組清單", "== 程式模組", "模組：INT.MAIN"},
       {"application generator", "Module list"}},
      {{"G", "L2"},
       {"== KESTRA application generator", "Pick a kind of module", "== Module list", "== Program module",
        "Key:  INT.MAIN"},
       {"應用程式產生器", "模組清單", "程式模組", "@2"}},
  };
  for (const CASE& c : cases) {
    RESULT r = run(t, "CDX", c.words, {{"KST_KEYS", "P <ENTER>"}, {"KSTGENPASS", ""}});
    EXPECT_EQ(r.code, 3) << r.err;
    for (const char* s : c.shown) EXPECT_NE(r.screen.find(s), std::string::npos) << c.words.size() << " " << s << "\n" << r.screen;
    for (const char* s : c.notshown) EXPECT_EQ(r.screen.find(s), std::string::npos) << c.words.size() << " " << s;
  }
}

TEST(Generator, RunTheApplicationAndComeBackToTheSameWindows) {
  TempDir t;
  makecatalogue(t, "CDX", "? \"SYSVAR\"\n", "? \"APPLICATION RAN\"\nRETURN .T.\n");
  // the program list, its first module's screen, F10; the application asks for the generator
  RESULT r = run(t, "CDX", {"G"}, {{"KST_KEYS", "KESTRA <ENTER> P <ENTER> <F10>"}, {"KSTGENPASS", "KESTRA"}});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.screen.find("APPLICATION RAN"), std::string::npos) << r.screen;
  size_t app = r.screen.find("APPLICATION RAN");
  size_t menu = r.screen.find("== KESTRA 應用程式產生器"), list = r.screen.find("== 模組清單"),
         form = r.screen.find("== 程式模組");
  ASSERT_NE(menu, std::string::npos) << r.screen;
  ASSERT_NE(list, std::string::npos) << r.screen;
  ASSERT_NE(form, std::string::npos) << r.screen;
  EXPECT_LT(menu, list);
  EXPECT_LT(list, form);
  EXPECT_NE(r.screen.find("模組：INT.MAIN", form), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("Password", app), std::string::npos) << "asked again";
}


TEST(Generator, TheProgramEditorCompilesAndStoresWhatTheApplicationRuns) {
  TempDir t;
  makecatalogue(t, "CDX", "? \"SYSVAR\"\n", "? \"APPLICATION RAN\"\nRETURN .T.\n");
  // INT.MAIN's screen, its program editor: a new first line, saved; Esc out of the generator
  RESULT r = run(t, "CDX", {"G"},
                 {{"KST_KEYS", "P <ENTER> E <CTRL-N> ?\"EDITED\" <CTRL-W> <ESC> <ESC> "
                               "<ESC> <ESC> <ESC>"}});
  EXPECT_EQ(r.code, 3) << r.err;   // MAIN answers true: the generator again, waiting
  EXPECT_NE(r.screen.find("EDITED\nAPPLICATION RAN"), std::string::npos) << r.screen;
}

// The generator screen of every module kind on a fresh catalogue with one module of each kind
// and two table definitions, PRICE (opened by SYSVAR, so that a browse over it runs) and STOCK
// (closed): the module list of the kind, the module chosen, its screen over the catalogue
// record, each menu command reaching its editor; the tools menu and a catalogue report through
// the print settings screen. No step may end in a missing module (message 83) or an error box.
class GeneratorKinds : public ::testing::Test {
 protected:
  TempDir t;
  void SetUp() override {
    const char* stocktbl = "FIELD\tCODE\tC\t4\t0\nTAG\tCODE\tCODE\nROW\tA1\nROW\tB2\n";
    makecatalogue(t, "CDX", "USE PRICE\n", "RETURN .F.\n",
                  {{"PRICE.tbl", PRICETBL},
                   {"STOCK.tbl", stocktbl},
                   {"DBF.PRICE.fld", "NAME\t價目表\nREMARK1\tITEM\tC\t6\t0\nREMARK1\tCOST\tN\t7\t2\nREMARK2\tITEM\tITEM\t0\t0\n"},
                   {"DBF.STOCK.fld", "NAME\t存貨\nREMARK1\tCODE\tC\t4\t0\nREMARK2\tCODE\tCODE\t0\t0\n"},
                   {"SCR.ACUST.fld", "NAME\t\"客戶畫面\"\nNO1\t3\nNO2\t4\nNO3\t10\nNO4\t60\nNO5\t1\nREMARK1\t 客戶：\n"
                                     "REMARK2\t1\t結束 Q\t\tQ\tESC()\nREMARK3\t0\t1\t8\t6\tCUST\t\"\"\n"},
                   {"TAB.ACUST.fld", "NAME\t\"價目瀏覽\"\nSIGN2\tPRICE\nNO1\t3\nNO2\t4\nNO3\t15\nNO4\t60\nNO5\t1\n"
                                     "REMARK3\t0\t0\t\"品名\"\t6\tITEM\t\"\"\n"},
                   {"REP.ACUST.fld", "NAME\t\"價目報表\"\nNO3\t60\nNO5\t20\n"},
                   {"BAT.ACUST.fld", "NAME\t價目過帳\n"},
                   {"CHT.ACUST.fld", "NAME\t價目圖\nNO1\t3\n"}});
  }
  RESULT generator(const std::string& keys) {
    fs::remove(t.file("cat/ERROR.LOG"));
    return run(t, "CDX", {"G"}, {{"KST_KEYS", keys}});
  }
  // No error box, warning or missing module on the screen or in ERROR.LOG.
  void clean(const RESULT& r, const std::string& keys) {
    EXPECT_EQ(r.code, 3) << keys << r.err;   // the generator waits for the next key
    for (const char* s : {"== ERROR", "== WARNING", "Module not found"})
      EXPECT_EQ(r.screen.find(s), std::string::npos) << keys << " " << s << "\n" << r.screen;
    EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << keys << "\n" << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  }
  static bool has(const RESULT& r, const std::string& text) { return r.screen.find(text) != std::string::npos; }
};

TEST_F(GeneratorKinds, EveryKindOpensItsScreenAndEveryMenuCommandItsEditor) {
  struct CASE {
    const char* keys;
    std::vector<const char*> shown;
  };
  const CASE cases[] = {
      // screens: the menu rows editor, the layout designer, the screen run, compiling
      {"S <ENTER>", {"== 畫面模組", "模組：SCR.ACUST", "標題：\"客戶畫面\""}},
      {"S <ENTER> U", {"== 畫面模組", "== 功能表", "結束 Q"}},
      {"S <ENTER> D", {"== 畫面項目", "CUST"}},
      {"S <ENTER> R", {"== 客戶畫面", " 客戶："}},
      {"S <ENTER> M", {"== 畫面模組"}},
      // browses: the column designer with its live view, the browse run, the menu rows editor
      {"B <ENTER>", {"== 瀏覽模組", "模組：TAB.ACUST", "資料：PRICE"}},
      {"B <ENTER> D", {"== 瀏覽欄位", "== 價目瀏覽", "PEAR"}},
      {"B <ENTER> R", {"== 價目瀏覽", "PLUM"}},
      {"B <ENTER> U", {"== 功能表"}},
      {"B <ENTER> M", {"== 瀏覽模組"}},
      // reports, batches and charts: their designer or definition table
      {"R <ENTER>", {"== 報表模組", "模組：REP.ACUST", "寬度： 60"}},
      {"R <ENTER> D", {"== 報表項目"}},
      {"R <ENTER> M", {"== 報表模組"}},
      {"A <ENTER>", {"== 批次模組", "模組：BAT.ACUST", "標題：價目過帳"}},
      {"A <ENTER> D", {"== 批次步驟", "欄位或變數"}},
      {"A <ENTER> M", {"== 批次模組"}},
      {"G <ENTER>", {"== 圖表模組", "模組：CHT.ACUST", "種類：  3"}},
      {"G <ENTER> D", {"== 圖表數列", "數值", "標題"}},
      {"G <ENTER> M", {"== 圖表模組"}},
      // table definitions: relation rules and tag list of PRICE; field list, index, file and
      // browse of the closed STOCK
      {"D <ENTER>", {"== 資料表定義", "表名：DBF.PRICE", "標題：價目表"}},
      {"D <ENTER> L", {"== 關聯規則", "鍵值運算式"}},
      {"D <ENTER> X", {"== 索引標籤", "ITEM"}},
      {"D <DOWN> <ENTER> F", {"表名：DBF.STOCK", "== 欄位定義", "CODE"}},
      {"D <DOWN> <ENTER> I", {"(CDX)"}},   // the edition's index
      {"D <DOWN> <ENTER> T", {"表名：DBF.STOCK"}},
      {"D <DOWN> <ENTER> B", {"A1", "B2"}},
      // the tools: its menu, the message texts, the catalogue pack's question
      {"T", {"== 產生器工具"}},
      {"T E", {"== 訊息文字", "Arrows move"}},
      {"T K", {"(SYSTEM PACK)"}},
      // the settings lists on a catalogue without SYS.COLOR (made on the first colour edit)
      {"T C", {"== 顏色定義"}},
      {"T H", {"== 片語"}},
      {"T J", {"== 自訂函數"}},
      {"T Q", {"== 印表機定義"}},
      {"T V", {"== 公司抬頭"}},
  };
  for (const CASE& c : cases) {
    RESULT r = generator(c.keys);
    clean(r, c.keys);
    for (const char* s : c.shown) EXPECT_TRUE(has(r, s)) << c.keys << " " << s << "\n" << r.screen;
  }
}

TEST_F(GeneratorKinds, TheEditCommandStoresTheScreensFields) {
  // the batch's target typed on its screen, saved, and shown again when the module is reopened
  std::string keys = "A <ENTER> E <ENTER> STOCK <CTRL-W> <ESC> <ENTER>";
  RESULT r = generator(keys);
  clean(r, keys);
  size_t second = r.screen.rfind("== 批次模組");
  ASSERT_NE(second, std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("目標：STOCK", second), std::string::npos) << r.screen;

  // a table definition's directory, typed on its screen, is where the table is found from then on
  fs::create_directories(t.file("cat/SUB"));
  std::string stock = readbytes(t.file("cat/STOCK.DBF"));
  size_t header = size_t(static_cast<unsigned char>(stock[8])) | size_t(static_cast<unsigned char>(stock[9])) << 8;
  stock.replace(header + 1, 2, "Z9");   // the first record's CODE in the copy
  writebytes(t.file("cat/SUB/STOCK.DBF"), stock);
  fs::copy_file(t.file("cat/STOCK.CDX"), t.file("cat/SUB/STOCK.CDX"));
  keys = "D <DOWN> <ENTER> E <ENTER> SUB <CTRL-W> B";
  r = generator(keys);
  clean(r, keys);
  EXPECT_TRUE(has(r, "目錄：SUB")) << r.screen;
  EXPECT_TRUE(has(r, "Z9")) << r.screen;
  EXPECT_FALSE(has(r, "A1")) << r.screen;
}

TEST_F(GeneratorKinds, ACatalogueReportPrintsThroughThePrintSettingsScreen) {
  // the modules nothing calls, into the print file of the preview
  RESULT r = generator("T I");
  clean(r, "T I");
  EXPECT_TRUE(has(r, "== 列印設定")) << r.screen;
  r = generator("T I <CTRL-W>");
  clean(r, "T I <CTRL-W>");
  std::string printed;
  for (const auto& e : fs::directory_iterator(t.file("cat")))
    if (e.path().extension() == ".PRN") printed += big5toutf8(readbytes(e.path().string()));
  EXPECT_NE(printed.find("未被呼叫的模組"), std::string::npos) << printed;
  EXPECT_NE(printed.find("BAT.ACUST"), std::string::npos) << printed;
}

// PACK from the table-definition screen stamps the definition and the screen shows the stamp at
// once; a table in use is refused (warning 77) and keeps its stamp empty.
TEST_F(GeneratorKinds, PackOnTheTableDefinitionScreenShowsItsNewStamp) {
  std::time_t now = std::time(nullptr);
  char today[16];
  std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
  RESULT r = generator("D <DOWN> <ENTER> P");
  clean(r, "pack STOCK");
  EXPECT_TRUE(has(r, "表名：DBF.STOCK")) << r.screen;   // the items drawn again, not blanked
  EXPECT_TRUE(has(r, std::string("重整：") + today)) << r.screen;

  // PRICE, which the start-up opened, is packed too: set aside while it runs
  r = generator("D <ENTER> P");
  clean(r, "pack PRICE");
  EXPECT_FALSE(has(r, "File in use")) << r.screen;
  EXPECT_TRUE(has(r, "表名：DBF.PRICE")) << r.screen;
  EXPECT_TRUE(has(r, std::string("重整：") + today)) << r.screen;
}

// The table-definition screen on Qt offscreen: its picture is an artifact.
TEST_F(GeneratorKinds, TheTableDefinitionScreenOnQtOffscreen) {
  std::string macro;
  // the file is replayed from its start when it ends: keys no window takes keep it from that
  for (unsigned char c : std::string("D\r") + std::string(40, 'Z')) macro += std::string{'\0', char(c)};
  writebytes(t.file("cat/keys.mac"), macro);
  fs::create_directories(KSTARTIFACTS);
  std::string png = std::string(KSTARTIFACTS) + "/kestra-generator-dbfgen.png";
  fs::remove(png);
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KST_SCREENSHOT", png}, {"XDG_RUNTIME_DIR", t.path},
             {"LD_LIBRARY_PATH", KSTOUTLIBS}, {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  pid_t pid = spawn({program("CDX"), "G", "AR:keys.mac,0.2"}, t.file("cat"), env, t.file("qt.err"));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitexit(pid), 0) << readbytes(t.file("qt.err"));
  std::string bytes = readbytes(png);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
#endif
