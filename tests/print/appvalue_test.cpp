// The application built-ins that need no window: CASE, DIVI, FIRSTDAY, GETREPL, DISKSPACE,
// ISREADY, DEVICE, EJECT, MEMOSUM, SEPASEEK, PEEK and POKE, OS, WMESSAGE and WQUIT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "lang/bi/databi.h"
#include "print/prtjob.h"
#include "lang/bi/sysbi.h"
#include "print/valuebi.h"
#include "table/arealist.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

class AppValue : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    uigoeson();
    valuebiinstall();
    databiinstall();
    sysbiinstall();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    peekareareset();
  }
  void TearDown() override {
    prtjobreset();
    resolvereset();
    peekareareset();
    moduleclose();
    enginereset();
  }
  // The number of the message a call reported in its box and whether the box names what,
  // "88 MEMOSUM()"; "" when no box came.
  static std::string boxed(const std::string& call, const char* what) {
    lang.modstep = lang.exprstep = 0;   // an earlier report does not stop the interpreter
    int before = errorstate.boxes;
    exprvalue(call);
    if (errorstate.boxes == before) return "";
    const std::string& t = errorstate.box.text;
    size_t hash = t.find('#');
    std::string num = hash == std::string::npos ? "?" : std::to_string(std::atoi(t.c_str() + hash + 1));
    return num + " " + (t.find(what) != std::string::npos ? what : t);
  }
  static std::string var(const char* name) {
    void* v = nullptr;
    char t = varvalue(memvarfind(name), &v);
    return t == 'C' ? static_cast<const char*>(v) : std::string(1, t);
  }
};

TEST_F(AppValue, SmallValues) {
  struct {
    const char *call, *value;
  } cases[] = {
      {"CASE(2,'a','b','c')", "C:b"},       {"CASE(0,'a','b')", "C:a"},
      {"CASE(5,'a','b')", "C:a"},           {"CASE(258,'a','b')", "C:b"},   // the low 8 bits
      {"CASE(255,'a','b')", "C:a"},         // -1 as a signed byte
      {"CASE(2,'a',7)", "N:7"},             {"CASE(1,STOD('20240215'))", "D:20240215"},
      {"DIVI(7,0)", "N:0"},                 {"DIVI(7,2)", "N:3.5"},
      {"FIRSTDAY(STOD('20240215'))", "D:20240201"},
      {"FIRSTDAY(STOD('        '))", "D:        "},
      {"GETREPL('aaaa','aa')", "N:2"},      {"GETREPL('abcabc','bc')", "N:2"},
      {"GETREPL('aaaa','')", "N:0"},        {"GETREPL('','a')", "N:0"},
      {"OS()", "N:2"},
  };
  coreset.datetype = 1;
  for (auto& c : cases) {
    int boxes = errorstate.boxes;
    EXPECT_EQ(exprvalue(c.call), c.value) << c.call;
    EXPECT_EQ(errorstate.boxes, boxes) << c.call << ": " << errorstate.box.text;
  }
}

TEST_F(AppValue, DrivesByTheirMapping) {
  std::string free = exprvalue("DISKSPACE(' ')");
  ASSERT_EQ(free.substr(0, 2), "N:");
  EXPECT_GT(std::atof(free.c_str() + 2), 0);
  EXPECT_EQ(exprvalue("ISREADY(' ')"), "L:T");
  unsetenv("KSTDRIVE_Q");
  EXPECT_EQ(exprvalue("ISREADY('q')"), "L:F");
  EXPECT_EQ(exprvalue("DISKSPACE('Q')"), "N:0");
  setenv("KSTDRIVE_Q", dir.path.c_str(), 1);
  EXPECT_EQ(exprvalue("ISREADY('q')"), "L:T");
  EXPECT_NE(exprvalue("DISKSPACE('q')"), "N:0");
  unsetenv("KSTDRIVE_Q");
}

TEST_F(AppValue, EjectByPageLengthAndDevice) {
  sysvar.repff = 66;
  struct {
    const char *call, *value;
    bool ejected;
  } cases[] = {{"EJECT(10)", "L:F", false}, {"EJECT(70)", "L:T", true}, {"EJECT(0)", "L:T", true},
               {"EJECT()", "L:T", true},    {"EJECT(66)", "L:T", true}};
  for (auto& c : cases) {
    print.ejected = false;
    EXPECT_EQ(exprvalue(c.call), c.value) << c.call;
    EXPECT_EQ(print.ejected, c.ejected) << c.call;
  }
  // DEVICE opens the print file in mode 4, any other mode closes it
  std::string file = dir.file("OUT.PRN");
  exprvalue("DEVICE(4,'" + file + "')");
  EXPECT_EQ(outscreen.device, 4);
  exprvalue("DEVICE(0,'" + file + "')");
  EXPECT_EQ(outscreen.device, 0);
  EXPECT_EQ(readbytes(file), "\x1A");
}

TEST_F(AppValue, MemosumInBothLayouts) {
  newvar("M", "", 'C');
  newvar("N", "", 'C');
  exprvalue("MEMOSUM('m','APPLE',10)");
  EXPECT_EQ(var("M"), "APPLE     10\r\n");
  exprvalue("MEMOSUM('M','APPLE',5)");
  EXPECT_EQ(var("M"), "APPLE     15\r\n");
  // the key APP is its own line: the line of APPLE is not touched
  exprvalue("MEMOSUM('M','APP',1000,'999,999')");
  EXPECT_EQ(var("M"), "APPLE     15\r\nAPP  1,000\r\n");
  exprvalue("MEMOSUM('M','APP',1,'999,999')");
  EXPECT_EQ(var("M"), "APPLE     15\r\nAPP  1,001\r\n");
  // layout 2: the amount, a blank and the key
  exprvalue("MEMOSUM('N','APPLE',10,'999,999',2)");
  EXPECT_EQ(var("N"), "     10 APPLE\r\n");
  exprvalue("MEMOSUM('N','APPLE',5,'999,999',2)");
  EXPECT_EQ(var("N"), "     15 APPLE\r\n");
  exprvalue("MEMOSUM('N','APP',2,'999,999',2)");
  EXPECT_EQ(var("N"), "     15 APPLE\r\n      2 APP\r\n");
  // a blank last line is taken for the new line
  memvarset(memvarfind("N"), "", "     15 APPLE\r\n   \r\n", 'C');
  exprvalue("MEMOSUM('N','PEAR',3,'999,999',2)");
  EXPECT_EQ(var("N"), "     15 APPLE\r\n      3 PEAR\r\n");
  exprvalue("MEMOSUM('N','PEA',1,'999,999',2)");
  EXPECT_EQ(var("N"), "     15 APPLE\r\n      3 PEAR\r\n      1 PEA\r\n");
}

TEST_F(AppValue, MemosumFindsLinesWrittenOtherwise) {
  // the key's line by its start and a word's end: a line typed by hand or written under another
  // picture takes the amount, the line of a longer key never does, and no second line is made
  struct {
    const char *text, *call, *want;
  } cases[] = {
      {"PEAR 7\r\n", "MEMOSUM('T','PEAR',3)", "PEAR     10\r\n"},
      {"APP  1,000,000\r\n", "MEMOSUM('T','APP',5,'9,999,999')", "APP1,000,005\r\n"},
      {"APPLE 3\r\n", "MEMOSUM('T','APP',1)", "APPLE 3\r\nAPP      1\r\n"},
      {"A12     5\r\n", "MEMOSUM('T','A1',1)", "A12     5\r\nA1      1\r\n"},
      {"B\r\nA\r\n", "MEMOSUM('T','A',2)", "B\r\nA      2\r\n"},
      {"X      1\r\nX      4\r\n", "MEMOSUM('T','X',1)", "X      2\r\nX      4\r\n"},
  };
  for (auto& c : cases) {
    if (memvarfind("T") > 0) memvarset(memvarfind("T"), "", c.text, 'C');
    else newvar("T", c.text, 'C');
    exprvalue(c.call);
    EXPECT_EQ(var("T"), c.want) << c.text << " " << c.call;
  }
}

TEST_F(AppValue, MemosumRefusals) {
  newvar("M", "APPLE     10\r\n", 'C');
  double n = 4;
  newvar("K", &n, 'N');
  struct {
    const char* call;
    uint8_t display;
    const char* msg;
  } cases[] = {{"MEMOSUM()", 1, "88 MEMOSUM()"},        {"MEMOSUM()", 0, "88 MEMOSUM()"},
               {"MEMOSUM('NOSUCH','A',1)", 1, "88 MEMOSUM()"}, {"MEMOSUM('NOSUCH','A',1)", 0, ""},
               {"MEMOSUM('K','A',1)", 1, "88 MEMOSUM()"},      // not a text variable
               {"MEMOSUM('M',5,1)", 1, "92 MEMOSUM()"},      {"MEMOSUM('M',5,1)", 0, ""},
               {"MEMOSUM('M','APPLE','x')", 1, "92 MEMOSUM()"}};
  for (auto& c : cases) {
    lang.errordisplay = c.display;
    EXPECT_EQ(boxed(c.call, "MEMOSUM()"), c.msg) << c.call << " display " << int(c.display);
  }
  lang.errordisplay = 1;
  EXPECT_EQ(var("M"), "APPLE     10\r\n");
}

TEST_F(AppValue, SepaseekJoinsTheNamesFound) {
  if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
  maketable(dir.file("CUST.DBF"), "CODE\tC\t3\t0\nNAME\tC\t10\t0", "CODE\tCODE\t0\t0\n",
            {{"A01", "Alpha"}, {"B02", "Beta"}, {"C03", ""}, {"XA0", "Prefixed"}});
  selectno(5);
  struct {
    const char *call, *value;
  } cases[] = {{"SEPASEEK('CUST','A01B02',3,'NAME')", "C:Alpha,Beta"},
               {"SEPASEEK('CUST','A01ZZZB02',3,'NAME')", "C:Alpha,Beta"},   // not found: left out
               {"SEPASEEK('CUST','C03A01',3,'NAME')", "C:Alpha"},           // empty value: left out
               {"SEPASEEK('CUST','A01B02',0,'NAME')", "C:"},
               {"SEPASEEK('CUST','A0',2,'NAME','X')", "C:Prefixed"},
               {"SEPASEEK('CUST','A01B0',3,'NAME')", "C:Alpha,Beta"}};         // a short last piece
  for (auto& c : cases) EXPECT_EQ(exprvalue(c.call), c.value) << c.call;
  EXPECT_EQ(areanum(), 5);   // the caller's area again
  EXPECT_EQ(boxed("SEPASEEK('NOSUCH','A01',3,'NAME')", "NOSUCH"), "124 NOSUCH");
  EXPECT_EQ(areanum(), 5);
}

TEST_F(AppValue, PeekAndPokeStayInTheirOwnArea) {
  EXPECT_EQ(exprvalue("PEEK(0,100)"), "N:0");
  exprvalue("POKE(0,100,65)");
  EXPECT_EQ(exprvalue("PEEK(0,100)"), "N:65");
  exprvalue("POKE(15,65535,200)");   // the last byte: signed
  EXPECT_EQ(exprvalue("PEEK(15,65535)"), "N:-56");
  exprvalue("POKE(1,-1,7)");         // segment 1 less one is segment 0's last byte
  EXPECT_EQ(exprvalue("PEEK(0,65535)"), "N:7");
  // any other address: nothing written, 0 read, no crash
  for (const char* at : {"16,0", "-1,0", "0,-1", "4294967295,0", "1E300,1E300", "0,1048576", "-32768,-32768"}) {
    exprvalue(std::string("POKE(") + at + ",1)");
    EXPECT_EQ(exprvalue(std::string("PEEK(") + at + ")"), "N:0") << at;
  }
  EXPECT_EQ(exprvalue("PEEK(0,100)"), "N:65");
}

TEST_F(AppValue, MessageWindowsAndQuitQuestion) {
  exprvalue("WMESSAGE(0,'Step')");
  EXPECT_EQ(errorstate.popuptop, 0);
  exprvalue("WMESSAGE(0)");
  EXPECT_EQ(errorstate.popuptop, -1);
  PFUI ui;   // the exit question answered No
  ui.getkey = [] { return int('N'); };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
  int boxes = errorstate.boxes;
  EXPECT_EQ(exprvalue("WQUIT(0)"), "none");   // back to the program
  EXPECT_EQ(exprvalue("WQUIT(2)"), "none");
  EXPECT_EQ(errorstate.boxes, boxes + 2);
  EXPECT_EQ(errorstate.box.title, "SURE");
}

}  // namespace
