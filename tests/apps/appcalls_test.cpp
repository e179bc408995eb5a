// What an application's programs reach through KESTRA, run headless as a user runs them: the
// table and catalogue maintenance of the generator's commands, the built-ins that open the
// system's own modules (file and dictionary picks, the field history, printing a form, a browse
// and a change log), print files named in the system's form and kept whole, INQUIRY's two
// queries, assignments to fields, CREATE and MODIFY, a text browse written back, and on Qt
// pictures named in the system's form. Files are read back from outside: python3-dbf, the bytes on the disk, the
// screen picture's pixels.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "core/ctype.h"
#include "lang/memvar.h"
#include "platform/big5conv.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

#ifndef KSTOUTLIBS
#define KSTOUTLIBS ""
#endif
#ifndef KSTLSANSUPP
#define KSTLSANSUPP ""
#endif
#ifndef KSTARTIFACTS
#define KSTARTIFACTS "artifacts"
#endif

namespace fs = std::filesystem;

namespace {

bool has(const RESULT& r, const std::string& text) { return r.screen.find(text) != std::string::npos; }

// python3-dbf's reading of a table: one line a record, the values trimmed and parted by "|".
std::string pyrows(const std::string& table) {
  std::string script =
      "import dbf, sys\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "for r in t: print('|'.join(str(v).strip() for v in r))\n";
  return runoutput("/usr/bin/python3 -c " + shellquote(script) + " " + shellquote(table));
}

// A field of a catalogue record, read by the catalogue's own code.
std::string catfield(const std::string& dir, const char* kind, const char* name, const char* field) {
  arealistreset();
  if (catalogueopen((dir + "/SYSTEM.DBF").c_str()) != 0) return "(no catalogue)";
  char key[32] = {};
  std::snprintf(key, sizeof key, "%s", name);
  MODSTATE s = modload(key, kind, MODMISS_QUIET);
  std::string out = "(missing)";
  if (s.status == 0) {
    CTYPE v = fieldtext(field);
    out = ctypetext(v);
    ctypefree(v);
  }
  modrestore(s);
  arealistreset();
  return out;
}

std::string today() {
  std::time_t now = std::time(nullptr);
  char t[16];
  std::strftime(t, sizeof t, "%Y%m%d", std::localtime(&now));
  return t;
}

const char STOCKTBL[] =
    "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t5\t0\nTAG\tCODE\tCODE\t0\t1\nROW\tA1\t1\nROW\tB2\t2\nROW\tC3\t3\nROW\tD4\t4\n";
const char STOCKDEF[] = "NAME\t存貨\nREMARK1\tCODE\tC\t4\t0\nREMARK1\tQTY\tN\t5\t0\nREMARK2\tCODE\tCODE\t0\t1\n";

class Maintenance : public ::testing::TestWithParam<const char*> {};

// The generator's table and catalogue maintenance run from an application's own program, each
// question answered: PACK drops the deleted record and stamps the definition, MTX rebuilds the
// index, SYSPACK, CLEARALL and RESTORE of the table run, USER runs the program USER; PACKS
// without a name lists the definitions (TAB.DBFPACKS) and packs the one picked.
TEST_P(Maintenance, GeneratorCommandsRunFromAnApplication) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir t;
  const char* main =
      "USE STOCK\nGOTO 2\nDEL_RECALL(0, 1)\nCLOSE\n"
      "GEN(\"PACK\", \"STOCK\")\n"
      "GEN(\"MTX\", \"STOCK\")\n"
      "GEN(\"SYSPACK\")\n"
      "GEN(\"CLEARALL\")\n"
      "GEN(\"RESTORE\", \"STOCK\")\n"
      "GEN(\"USER\")\n"
      "USE STOCK ORDER CODE\nSEEK \"C3\"\n? \"FOUND \" + CODE\nGOTO 1\nDEL_RECALL(0, 1)\nCLOSE\n"
      "PACKS()\n"
      "? \"DONE\"\nRETURN .F.\n";
  makecatalogue(t, GetParam(), "", main,
                {{"STOCK.tbl", STOCKTBL}, {"DBF.STOCK.fld", STOCKDEF}, {"INT.USER.prg", "? \"USER RAN\"\n"}});
  // MTX and SYSPACK ask; the pack list: Enter packs the table under the cursor (asked), Esc ends
  RESULT r = run(t, GetParam(), {}, {{"KST_KEYS", "Y Y <ENTER> Y <ESC> Y"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  for (const char* s : {"USER RAN", "FOUND C3", "DONE"}) EXPECT_TRUE(has(r, s)) << s << "\n" << r.screen;
  EXPECT_FALSE(has(r, "Bad argument")) << r.screen;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  EXPECT_EQ(pyrows(t.file("cat/STOCK.DBF")), "C3|3\nD4|4\n");
  std::string packed = catfield(t.file("cat"), "DBF", "STOCK", "SIGN2");
  EXPECT_EQ(packed.substr(0, packed.find(' ')), today());
}

INSTANTIATE_TEST_SUITE_P(Kestra, Maintenance, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

// The built-ins that open the system's own modules, in a catalogue kstmkcat made: DIR and
// GETFILE pick from TAB.DIR, DICT from TAB.DICT over DICT.DBF; no module is missing.
TEST(SystemModules, PicksOfFilesAndOfTheDictionary) {
  TempDir t;
  const char* main =
      "X = DIR(\"*.TXT\")\n? \"DIR[\" + X + \"]\"\n"
      "Y = GETFILE(\"*.TXT\")\n? \"GETFILE[\" + TRIM(Y) + \"]\"\n"
      "Z = DICT(\"\", \"F\")\n? \"DICT[\" + Z + \"]\"\nRETURN .F.\n";
  makecatalogue(t, "CDX", "", main,
                {{"DICT.tbl", "FIELD\tTYPE\tL\t1\t0\nFIELD\tDESCRIP\tC\t30\t0\n"
                              "ROW\tT\tmoney\nROW\tF\tCUST->AMOUNT\nROW\tF\tCUST->NAME\n"}});
  writebytes(t.file("cat/A.TXT"), "a");
  writebytes(t.file("cat/b.txt"), "bb");
  // DIR: the second file; GETFILE: the mask kept (Enter), then the second file; DICT: the type
  // rows left out, the second entry
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "<DOWN> <ENTER> <ENTER> <DOWN> <ENTER> <DOWN> <ENTER> Y"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  for (const char* s : {"DIR[b.txt]", "GETFILE[b.txt]", "DICT[CUST->NAME]"}) EXPECT_TRUE(has(r, s)) << s << "\n" << r.screen;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  // the lists themselves, as the user sees them
  r = run(t, "CDX", {}, {{"KST_KEYS", "<DOWN>"}});
  for (const char* s : {"== 選擇檔案", "A.TXT", "b.txt"}) EXPECT_TRUE(has(r, s)) << s << "\n" << r.screen;
}

// The field-entry history is picked from the shipped TAB.GETHIST: Alt+H in a GET types the entry
// picked into the field, Alt+H in the text editor into the text, and HISTTAB() answers it ("" after
// Esc); the newest entry is first.
TEST(SystemModules, TheFieldHistoryIsPickedInAFieldTheEditorAndHisttab) {
  TempDir t;
  const char* main =
      "A = SPACE(10)\n@ 2, 2 SAY 'A' GET A\nREAD\n"
      "B = SPACE(10)\n@ 3, 2 SAY 'B' GET B\nREAD\n"
      "C = SPACE(10)\n@ 4, 2 SAY 'C' GET C\nREAD\n"
      "? 'C[' + TRIM(C) + ']'\n"
      "T = ''\nMEMOEDIT(T, 6, 2, 12, 40)\n? 'T[' + TRIM(T) + ']'\n"
      "? 'H1[' + HISTTAB() + ']'\n? 'H2[' + HISTTAB() + ']'\nRETURN .F.\n";
  makecatalogue(t, "CDX", "", main);
  // C: the second entry (FIRST); the editor: the second entry then (SECOND); Esc; the first (FIRST)
  const char* keys = "FIRST <ENTER> SECOND <ENTER> <ALT-H> <DOWN> <ENTER> <ENTER> "
                     "<ALT-H> <DOWN> <ENTER> <CTRL-W> <ESC> <ENTER> Y";
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", keys}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  for (const char* s : {"C[FIRST]", "T[SECOND", "H1[]", "H2[FIRST]"}) EXPECT_TRUE(has(r, s)) << s << "\n" << r.screen;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  // the pick list as the user sees it, the newest entry first
  r = run(t, "CDX", {}, {{"KST_KEYS", "FIRST <ENTER> SECOND <ENTER> <ALT-H>"}});
  EXPECT_EQ(r.code, 3) << r.err;
  size_t list = r.screen.find("== 輸入記錄");
  ASSERT_NE(list, std::string::npos) << r.screen;
  size_t second = r.screen.find("SECOND", list), first = r.screen.find("FIRST", list);
  ASSERT_NE(first, std::string::npos) << r.screen;
  EXPECT_LT(second, first) << r.screen;
}

// A number typed into an "@N" text field stays out of the field history; a date goes in as
// typed (01/15/24), and picked into another date field fills it.
TEST(SystemModules, TheFieldHistoryKeepsNoNumbersAndDatesAsTyped) {
  TempDir t;
  const char* main =
      "W = SPACE(8)\n@ 2, 2 SAY 'W' GET W PICTURE '@N'\nREAD\n"
      "D = CTOD('')\n@ 3, 2 SAY 'D' GET D\nREAD\n"
      "E = CTOD('')\n@ 4, 2 SAY 'E' GET E\nREAD\n"
      "? 'E[' + DTOC(E) + ']'\n? 'H1[' + HISTTAB() + ']'\n? 'H2[' + HISTTAB() + ']'\nRETURN .F.\n";
  makecatalogue(t, "CDX", "", main);
  // E: the history's entry picked; H1 the first entry, H2 the one below it (none)
  RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "123 <ENTER> 011524 <ALT-H> <ENTER> <ENTER> <DOWN> <ENTER> Y"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  for (const char* s : {"E[01/15/24]", "H1[01/15/24]", "H2["}) EXPECT_TRUE(has(r, s)) << s << "\n" << r.screen;
  EXPECT_FALSE(has(r, "123]")) << r.screen;
}

// BOXPRINT prints the current form through REP.PRTSCR (its lines with the record's values) and
// the current browse through REP.PRTTAB (its columns, their heading and total); SETLOG(6)
// prints a table's change log through REP.PRTLOG. The viewer of the print files copies them
// out, where they are read.
TEST(SystemModules, FormsBrowsesAndChangeLogsPrint) {
  TempDir t;
  fs::create_directories(t.file("out"));
  std::string viewer = "cp -t " + t.file("out");
  std::string main = "_REP_EDITOR = \"" + viewer +
                     "\"\nUSE STOCK ORDER CODE\nMSR(\"SFORM\")\nTABSELE(\"SLIST\")\nRETURN .F.\n";
  makecatalogue(t, "CDX", "", main,
                {{"STOCK.tbl", STOCKTBL},
                 {"SCR.SFORM.fld", "NAME\t\"存貨表單\"\nSIGN2\tSTOCK\nNO1\t3\nNO2\t4\nNO3\t10\nNO4\t60\nNO5\t1\n"
                                   "REMARK1\t 代碼:\nREMARK1\t 數量:\nREMARK2\t1\t列印 P\t列印\tP\tBOXPRINT()\n"
                                   "REMARK3\t0\t1\t8\t4\tCODE\t\"\"\nREMARK3\t0\t2\t8\t5\tQTY\t\"\"\n"},
                 {"TAB.SLIST.tab", "SET\tNAME\t\"存貨清單\"\nSET\tSIGN2\tSTOCK\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t15\n"
                                   "SET\tNO4\t60\nSET\tNO5\t1\nSET\tREMARK2\t1\t列印 P\t列印\tP\tBOXPRINT()\n"
                                   "ITEM\t0\t0\t\"代碼\"\t4\tCODE\t\"\"\nITEM\t0\t1\t\"數量\"\t5\tQTY\t\"\"\n"}});
  auto printed = [&] {
    std::string out = big5toutf8(readbytes(t.file("out/TEMP01.PRN")));
    fs::remove(t.file("out/TEMP01.PRN"));
    return out;
  };
  // the form: its print settings accepted (Ctrl+W)
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "P <CTRL-W>"}});
  EXPECT_EQ(printed(), " 代碼: A1  \r\n 數量:     1\r\n\x0c\x1a") << r.screen;
  // the browse: the question of the columns answered no
  r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<ESC> P N <CTRL-W>"}});
  std::string list = printed();
  for (const char* s : {"存貨清單\r\n", "代碼 ", " 數量", "---- ----", "A1       1\r\n", "D4       4\r\n", "\r\n     10\r\n"})
    EXPECT_NE(list.find(s), std::string::npos) << s << "\n" << list;

  // a change log printed
  TempDir l;
  main = "_REP_EDITOR = \"" + viewer +
         "\"\nUSE STOCK ORDER CODE\nSETLOG(1)\nSEEK \"B2\"\nREPLACE QTY WITH 9\nSETLOG(6)\n? \"LOGGED\"\nRETURN .F.\n";
  makecatalogue(l, "CDX", "", main, {{"STOCK.tbl", STOCKTBL}});
  r = run(l, "CDX", {"U"}, {{"KST_KEYS", "<CTRL-W>"}});
  EXPECT_TRUE(has(r, "LOGGED")) << r.screen;
  std::string log = printed();
  for (const char* s : {"異動記錄 STOCK", "O  " , "N  ", " B2 "}) EXPECT_NE(log.find(s), std::string::npos) << s << "\n" << log;
  EXPECT_FALSE(fs::exists(l.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(l.file("cat/ERROR.LOG")));
}

// A print file named in the system's form goes through the one file-name rule: a folder in
// another case, a drive of KSTDRIVE_D, a Big5 name written in UTF-8 on the disk.
TEST(PrintFiles, NamesInTheSystemsForm) {
  TempDir t;
  const char* main =
      "_REP_DVI = 3\n"
      "_REP_FNAME = \"SUB\\OUT\"\nREPBEGIN()\n? \"TO SUB\"\nREPEND()\n"
      "_REP_FNAME = \"D:\\OUT\"\nREPBEGIN()\n? \"TO DRIVE\"\nREPEND()\n"
      "_REP_FNAME = \"報表\"\nREPBEGIN()\n? \"TO BIG5\"\nREPEND()\nRETURN .F.\n";
  makecatalogue(t, "CDX", "", main);
  fs::create_directories(t.file("cat/sub"));
  fs::create_directories(t.file("drive"));
  // each print file is shown in the text window, which Esc leaves
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<ESC> <ESC> <ESC>"}, {"KSTDRIVE_D", t.file("drive")}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  struct CASE {
    std::string file, text;
  } cases[] = {{t.file("cat/sub/OUT.PRN"), "TO SUB"}, {t.file("drive/OUT.PRN"), "TO DRIVE"},
               {t.file("cat/報表.PRN"), "TO BIG5"}};
  for (const CASE& c : cases) {
    ASSERT_TRUE(fs::exists(c.file)) << c.file;
    EXPECT_NE(readbytes(c.file).find(c.text), std::string::npos) << c.file;
  }
  for (const auto& e : fs::directory_iterator(t.file("cat")))
    EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();
}

// The lines written while output goes to a print file reach it when output leaves it: DEVICE(0)
// writes the page, which a later DEVICE(4) goes on after; DEVICE(0, name) closes the file with its
// lines and the end byte, as the program's end closes a file left open. What the screen shows
// meanwhile stays out of the file.
TEST(PrintFiles, LinesWrittenToAPrintFileAreKeptWhenOutputLeavesIt) {
  struct CASE {
    const char* program;
    std::vector<const char*> lines;   // in this order in A.PRN
  } cases[] = {
      {"DEVICE(4, 'A.PRN')\n? 'ONE'\n? 'TWO'\nDEVICE(0)\n", {"ONE\r\n", "TWO\r\n"}},
      {"DEVICE(4, 'A.PRN')\n? 'ONE'\n? 'TWO'\nDEVICE(0, 'B.PRN')\n", {"ONE\r\n", "TWO\r\n"}},
      {"DEVICE(4, 'A.PRN')\n? 'ONE'\nDEVICE(0)\n? 'SCREEN'\nDEVICE(4)\n? 'TWO'\nDEVICE(0, 'A.PRN')\n",
       {"ONE\r\n", "TWO\r\n"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir t;
    makecatalogue(t, "CDX", "", std::string(c.program) + "? 'DONE'\nRETURN .F.\n");
    RESULT r = run(t, "CDX", {}, {{"KST_KEYS", "Y"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r, "DONE")) << r.screen;
    std::string out = readbytes(t.file("cat/A.PRN"));
    size_t at = 0;
    for (const char* l : c.lines) {
      at = out.find(l, at);
      EXPECT_NE(at, std::string::npos) << l << "\n" << out;
    }
    EXPECT_EQ(out.find("SCREEN"), std::string::npos) << out;
    EXPECT_TRUE(!out.empty() && out.back() == '\x1A') << out;
    EXPECT_FALSE(fs::exists(t.file("cat/B.PRN")));
  }
}

// A program that ends while output still goes to a print file leaves its lines in the file,
// whichever way it ends: the exit question answered, QUIT, the key script run out (exit code 3)
// and SIGTERM in a loop that reads no keys.
TEST(PrintFiles, LinesWrittenToAPrintFileAreKeptWhenTheProgramEnds) {
  const std::string lines = "DEVICE(4, 'A.PRN')\n? 'ONE'\n? 'TWO'\nMEMOWRITE('READY.TXT', 'x')\n";
  struct CASE {
    const char* name;
    std::string program;
    const char* keys;   // null: no key script, ended by SIGTERM once the lines are written
    int code;
  } cases[] = {
      {"exit question", lines + "RETURN .F.\n", "Y", 0},
      {"QUIT", lines + "QUIT()\n", "Y", 0},
      {"keys run out", lines + "RETURN .F.\n", "", 3},
      {"SIGTERM", lines + "DO WHILE .T.\nENDDO\n", nullptr, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    makecatalogue(t, "CDX", "", c.program);
    int code;
    if (c.keys) {
      code = run(t, "CDX", {}, {{"KST_KEYS", c.keys}}).code;
    } else {
      pid_t pid = spawn({program("CDX")}, t.file("cat"), {{"KST_UI", "headless"}, {"XDG_RUNTIME_DIR", t.path}},
                        t.file("run.err"));
      for (int i = 0; i < 1500 && !fs::exists(t.file("cat/READY.TXT")); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(pid, SIGTERM);
      code = waitexit(pid);
    }
    EXPECT_EQ(code, c.code);
    std::string out = readbytes(t.file("cat/A.PRN"));
    EXPECT_NE(out.find("ONE\r\nTWO\r\n"), std::string::npos) << out;
  }
}

// INQUIRY(-2) asks the key first and then the filter query: a key left empty goes on to the
// filter query (the record of the name typed there); a key found is the record the filter query
// starts from; Esc gives up on the record shown before. S writes the code shown and the filter.
TEST(QueryByForm, InquiryGoesOnToTheFilterQueryUnlessEsc) {
  TempDir t;
  makecatalogue(t, "CDX", "", "USE CUST ORDER CODE\nMSR(\"CUSTQ\")\nRETURN .F.\n",
                {{"CUST.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nTAG\tCODE\tCODE\t0\t1\n"
                              "ROW\tC001\tALICE\nROW\tC002\tBOB\nROW\tC003\tCAROL\n"},
                 {"SCR.CUSTQ.fld", "NAME\t\"Customers\"\nSIGN2\tCUST\nNO1\t3\nNO2\t4\nNO3\t10\nNO4\t60\nNO5\t1\n"
                                   "REMARK1\t Code:\nREMARK1\t Name:\n"
                                   "REMARK2\t1\tQuery Q\t\tQ\tINQUIRY(-2)\n"
                                   "REMARK2\t1\tShow S\t\tS\tMEMOWRITE(\"Q.TXT\", CODE + \"|\" + FILTER())\n"
                                   "REMARK3\t0\t1\t8\t4\tCODE\t\"\"\t\t\t3\n"
                                   "REMARK3\t0\t2\t8\t10\tNAME\t\"\"\t\t\t1\n"}});
  struct CASE {
    const char* keys;
    const char* shown;   // Q.TXT without its end byte
  } cases[] = {
      {"Q <ENTER> <ENTER> BOB <ENTER> S", "C002|\"BOB\"$NAME"},
      {"Q C003 <ENTER> <ENTER> S", "C003|"},
      {"Q <ESC> S", "C001|"},
  };
  for (const CASE& c : cases) {
    fs::remove(t.file("cat/Q.TXT"));
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", c.keys}});
    EXPECT_EQ(r.code, 3) << c.keys << r.err;   // the form waits for the next key
    EXPECT_EQ(readbytes(t.file("cat/Q.TXT")), std::string(c.shown) + "\x1A") << c.keys << "\n" << r.screen;
    EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << c.keys;
  }
}

// An assignment to a field runs the field's dictionary rules as REPLACE does: the order's kept
// total follows each change of an item's quantity, also when another area is current and the
// field is named with its alias.
TEST(Fields, AnAssignmentRunsTheRulesOfTheField) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir t;
  const char* main =
      "EXTERNAL QTY\n_SYS_RELATION = .T.\nSELECT 2\nUSE ORDERS ORDER ONO\nSELECT 1\nUSE ITEMS\nDBFRELA()\n"
      "GOTO 1\nREPLACE QTY WITH 9\nQTY = 10\nSELECT 2\nITEMS->QTY = 4\n? \"TOTAL\", ORDERS->TOTAL\nRETURN .F.\n";
  makecatalogue(t, "CDX", "", main,
                {{"ORDERS.tbl", "FIELD\tONO\tC\t4\t0\nFIELD\tTOTAL\tN\t6\t0\nTAG\tONO\tONO\nROW\tA\t5\n"},
                 {"ITEMS.tbl", "FIELD\tONO\tC\t4\t0\nFIELD\tQTY\tN\t5\t0\nROW\tA\t2\nROW\tA\t3\n"},
                 {"DBF.ITEMS.fld", "NAME\titems\nREMARK1\tONO\tC\t4\t0\nREMARK1\tQTY\tN\t5\t0\n"
                                   "REMARK3\t3\tORDERS\tONO\tTOTAL\tQTY\n"}});
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<ESC>"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  EXPECT_EQ(pyrows(t.file("cat/ITEMS.DBF")), "A|4\nA|3\n");
  EXPECT_EQ(pyrows(t.file("cat/ORDERS.DBF")), "A|7\n");   // the items' sum
}

// COUNT, SUM and STORE TO a field name made EXTERNAL write where an assignment writes: the
// current record's field. COUNT and SUM over the whole table leave it past the last record, where
// no record holds the value: refused with message 30 (the error box, ERROR.LOG), the table's
// records and size as they were.
TEST(Fields, CountAndSumToAFieldWriteTheCurrentRecordOrAreRefused) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf is not installed";
  struct CASE {
    const char* lines;
    const char* rows;   // python3-dbf's reading of T afterwards
    bool refused;
  } cases[] = {
      {"GO TOP\nCOUNT TO N", "1|a\n2|b\n", true},
      {"GO TOP\nCOUNT TO N FOR NAME = 'b'", "1|a\n2|b\n", true},
      {"GO TOP\nSUM N TO N", "1|a\n2|b\n", true},
      {"GOTO 2\nSUM N * 10 TO N NEXT 1", "1|a\n20|b\n", false},
      {"GO TOP\nSTORE 7 TO N", "7|a\n2|b\n", false},
      {"GO BOTTOM\nSKIP\nN = 9", "1|a\n2|b\n", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir t;
    makecatalogue(t, "CDX", "", std::string("USE T\nEXTERNAL N\n") + c.lines + "\nCLOSE\n? 'DONE'\nRETURN .F.\n",
                  {{"T.tbl", "FIELD\tN\tN\t5\t0\nFIELD\tNAME\tC\t8\t0\nROW\t1\ta\nROW\t2\tb\n"}});
    uintmax_t size = fs::file_size(t.file("cat/T.DBF"));
    // the error box stops the program's module (Y), then Y ends the program
    RESULT r = run(t, "CDX", {}, {{"KST_KEYS", c.refused ? "Y Y" : "Y"}});
    EXPECT_EQ(r.code, 0) << r.err << r.screen;
    EXPECT_EQ(has(r, "DONE"), !c.refused) << r.err << r.screen;
    EXPECT_EQ(pyrows(t.file("cat/T.DBF")), c.rows);
    EXPECT_EQ(fs::file_size(t.file("cat/T.DBF")), size);
    std::string log = big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
    EXPECT_EQ(log.find("#30") != std::string::npos, c.refused) << log;
  }
}

// CREATE of a table that has no file makes it from the rows typed in the structure editor;
// MODIFY of a table the catalogue holds no definition of rebuilds it in its own folder.
TEST(Tables, CreateAndModifyWithoutADefinition) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir t;
  makecatalogue(t, "CDX", "", "CREATE(\"NEWT\")\n? \"MADE\", FILE(\"NEWT.DBF\")\nRETURN .F.\n");
  // the row, Ctrl+W, the question whether to make the file
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "CODE <ENTER> C <ENTER> 4 <ENTER> 0 <ENTER> <CTRL-W> Y"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  EXPECT_TRUE(has(r, "MADE T")) << r.screen;
  EXPECT_EQ(runoutput("/usr/bin/python3 -c " + shellquote("import dbf,sys; t=dbf.Table(sys.argv[1]); t.open(); print(t.structure())") +
                      " " + shellquote(t.file("cat/NEWT.DBF"))),
            "['code C(4)']\n");
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));

  TempDir m;
  makecatalogue(m, "CDX", "", "SETEXCL(1)\nUSE NEWT\nMODIFY()\nCLOSE\nUSE NEWT\n? \"NAME \" + TYPE(\"NAME\")\nRETURN .F.\n");
  fs::copy_file(t.file("cat/NEWT.DBF"), m.file("cat/NEWT.DBF"));
  // a second row, Ctrl+W, the question whether to rebuild the table
  r = run(m, "CDX", {"U"}, {{"KST_KEYS", "<DOWN> NAME <ENTER> C <ENTER> 10 <ENTER> 0 <ENTER> <CTRL-W> Y"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  EXPECT_TRUE(has(r, "NAME C")) << r.screen;
  EXPECT_FALSE(fs::exists(m.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(m.file("cat/ERROR.LOG")));
}

// A browse over a text file of another program: one cell edited, every other line comes back
// byte for byte (a line of 6,000 bytes, LF ends, no end-of-file mark added).
TEST(TextBrowse, OneCellEditedLeavesTheOtherLinesAsTheyWere) {
  TempDir t;
  makecatalogue(t, "CDX", "", "X = TABSELE(\"NOTES\", \"\", \"\", \"1111001\")\nRETURN .F.\n",
                {{"TAB.NOTES.tab", "SET\tNAME\t\"NOTES\"\nSET\tSIGN2\tNOTES.TXT\nSET\tNO1\t3\nSET\tNO2\t2\nSET\tNO3\t15\n"
                                   "SET\tNO4\t70\nSET\tNO5\t1\nITEM\t0\t0\t\"C1\"\t10\tC1\t\"\"\nITEM\t0\t0\t\"C2\"\t10\tC2\t\"\"\n"}});
  std::string longline = "L\t" + std::string(6000, 'x');
  writebytes(t.file("cat/NOTES.TXT"), longline + "\nA\tB\nC\tD\n");
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", "<DOWN> <RIGHT> XY <ENTER> <ESC>"}});
  EXPECT_EQ(r.code, 0) << r.err << r.screen;
  EXPECT_EQ(hexbytes(readbytes(t.file("cat/NOTES.TXT"))), hexbytes(longline + "\nA\tXY\nC\tD\n"));
}

// On Qt (offscreen): a screen's background picture (SIGN5 "PIC\BACK.BMP") drawn under its items,
// and a picture item whose value is "SUB\LOGO.BMP", both files lying in folders of another case
// ("pic/back.bmp", "sub/Logo.bmp"). The screen's picture is an artifact.
TEST(Pictures, ABackgroundAndAPictureItemNamedInTheSystemsForm) {
  if (runoutput("/usr/bin/python3 -c 'import PIL; print(1)'") != "1\n") GTEST_SKIP() << "python3-pil is not installed";
  TempDir t;
  makecatalogue(t, "CDX", "", "LOGO = \"SUB\\LOGO.BMP\"\nUSE STOCK\nMSR(\"BACK\")\nRETURN .F.\n",
                {{"STOCK.tbl", STOCKTBL},
                 {"SCR.BACK.fld", "NAME\t\"背景\"\nSIGN2\tSTOCK\nSIGN5\tPIC\\BACK.BMP\nNO1\t2\nNO2\t2\nNO3\t18\nNO4\t70\n"
                                  "NO5\t1\nREMARK1\t 代碼:\nREMARK3\t0\t1\t8\t4\tCODE\t\"\"\n"
                                  "REMARK3\t3\t9\t30\t20\tLOGO\t\"@P6,20,1\"\n"
                                  "REMARK2\t1\t代碼 C\t代碼\tC\tCODE\n"}});   // a menu: the form waits
  fs::create_directories(t.file("cat/pic"));
  fs::create_directories(t.file("cat/sub"));
  std::string make =
      "from PIL import Image, ImageDraw\nimport sys\n"
      "im = Image.new('RGB', (240, 120), (200, 30, 30)); im.save(sys.argv[1] + '/pic/back.bmp')\n"
      "im = Image.new('RGB', (120, 60), (30, 160, 30)); ImageDraw.Draw(im).ellipse([10, 10, 110, 50], fill=(250, 220, 0))\n"
      "im.save(sys.argv[1] + '/sub/Logo.bmp')\n";
  runoutput("/usr/bin/python3 -c " + shellquote(make) + " " + shellquote(t.file("cat")));
  std::string png = t.file("screen.png");
  ENV env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", t.path}, {"KST_SCREENSHOT", png},
             {"LD_LIBRARY_PATH", KSTOUTLIBS}, {"LSAN_OPTIONS", "suppressions=" KSTLSANSUPP}};
  pid_t pid = spawn({program("CDX"), "U"}, t.file("cat"), env, t.file("qt.err"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  waitidle(pid);   // the form is open and waits for a key
  kill(pid, SIGTERM);
  EXPECT_EQ(waitexit(pid), 0) << readbytes(t.file("qt.err"));
  ASSERT_TRUE(fs::exists(png)) << readbytes(t.file("qt.err"));
  fs::create_directories(KSTARTIFACTS);
  fs::copy_file(png, std::string(KSTARTIFACTS) + "/kestra-background-picture.png", fs::copy_options::overwrite_existing);
  // the pixels of each picture's colours
  std::string count =
      "from PIL import Image\nimport sys\nim = Image.open(sys.argv[1]).convert('RGB')\n"
      "px = list(im.getdata())\n"
      "print(sum(p == (200, 30, 30) for p in px), sum(p == (250, 220, 0) for p in px))\n";
  std::string got = runoutput("/usr/bin/python3 -c " + shellquote(count) + " " + shellquote(png));
  int red = 0, yellow = 0;
  ASSERT_EQ(std::sscanf(got.c_str(), "%d %d", &red, &yellow), 2) << got;
  EXPECT_GT(red, 240 * 100) << "the background picture";   // most of it, items drawn over it
  EXPECT_GT(yellow, 1000) << "the picture item";
}

}  // namespace
