// The work-area built-ins in process (USE, SELECT, ALIAS, CLOSE, CLOSEALL, USED over tables in a
// scratch data directory: failures that leave the files as they were, TEMP tables, rights,
// relation rows of a table that goes, the data settings) and end to end through kstrun in
// each edition (the command forms, an exclusive table refused to a second process).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/bi/bi_area.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "platform/big5conv.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif
#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace {

const std::vector<DBFCOL> CUSTCOLS = {{"CODE", 'C', 4}, {"NAME", 'C', 10}};
const std::vector<std::vector<std::string>> CUSTROWS = {{"C001", "Alpha"}, {"C002", "Beta"}};

class Area : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    enginereset();
    msgtableload(readbytes(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
    arealistreset();
    rulesreset();
    rightsreset();
    areastacksreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    exclset(0);
    writebytes(dir.file("CUSTOMER.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));
    writebytes(dir.file("ORDERS.DBF"),
               dbfbytes({{"ONO", 'C', 4}, {"CODE", 'C', 4}}, {{"O1", "C002"}}));
  }
  void TearDown() override {
    arealistreset();
    rulesreset();
    rightsreset();
    areastacksreset();
    resolvereset();
    enginereset();
  }

  // The value of source text as "type:value", "none" for no value.
  static std::string value(const std::string& source) { return exprvalue(source); }
  // Runs source and answers the messages it reported as "num text;" each.
  static std::string run(const std::string& source, std::string* result = nullptr) {
    reportlogreset();
    std::string v = value(source);
    if (result) *result = v;
    const REPORTLOG& l = reportlog();
    return l.count ? std::to_string(l.num) + " " + l.text : "";
  }
};

TEST_F(Area, UseSelectAliasAndUsedAcrossAreas) {
  EXPECT_EQ(run("USE('customer')"), "");
  EXPECT_EQ(value("ALIAS()"), "C:CUSTOMER");
  EXPECT_EQ(value("SELECT()"), "N:1");
  EXPECT_EQ(value("USED()"), "L:T");
  value("SELECT('2')");
  EXPECT_EQ(value("USED()"), "L:F");
  EXPECT_EQ(value("ALIAS()"), "C:");
  EXPECT_EQ(run("USE('ORDERS','','T ALIAS ORD')"), "");
  EXPECT_EQ(value("ALIAS()"), "C:ORD");
  EXPECT_EQ(value("USED('ord')"), "L:T");
  EXPECT_EQ(value("USED('ORDERS')"), "L:F");

  // SELECT by alias, by number text, by letter; ALIAS of another area leaves the area current
  value("SELECT('customer')");
  EXPECT_EQ(value("SELECT()"), "N:1");
  EXPECT_EQ(value("ALIAS(2)"), "C:ORD");
  EXPECT_EQ(value("ALIAS(0)"), "C:CUSTOMER");
  EXPECT_EQ(value("SELECT()"), "N:1");
  value("SELECT(' 2 ')");
  EXPECT_EQ(value("SELECT()"), "N:2");
  value("SELECT('a')");
  EXPECT_EQ(value("SELECT()"), "N:1");
  value("SELECT('0')");   // the first free area
  EXPECT_EQ(value("SELECT()"), "N:3");
  EXPECT_EQ(value("ALIAS(7)"), "C:");

  // bad selections are the area list's messages and leave the area as it was
  EXPECT_EQ(run("SELECT('NOSUCH')"), "124 NOSUCH");
  EXPECT_EQ(run("SELECT('54')").substr(0, 3), "123");
  EXPECT_EQ(value("SELECT()"), "N:3");

  // another alias already in use is refused and the new table is not kept
  writebytes(dir.file("ITEMS.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));
  value("SELECT(3)");
  EXPECT_EQ(run("USE('ITEMS','','T ALIAS ORD')").substr(0, 3), "136");
  EXPECT_EQ(value("USED()"), "L:F");
  // a table open in another area is selected there and keeps its alias
  EXPECT_EQ(run("USE('CUSTOMER','','T ALIAS CU')"), "");
  EXPECT_EQ(value("SELECT()"), "N:1");
  EXPECT_EQ(value("ALIAS()"), "C:CUSTOMER");
  value("SELECT(3)");

  // a Big5 name whose second byte looks like a small letter keeps it in the alias
  const std::string wu = "\xA4\x61\xAA\xED";   // two characters, the first ends in "a"
  writebytes(dir.file(big5toutf8(wu) + ".DBF"), dbfbytes(CUSTCOLS, CUSTROWS));
  value("SELECT(4)");
  EXPECT_EQ(run("USE('" + wu + "','','F')"), "");
  EXPECT_EQ(value("ALIAS()"), "C:" + wu);
  value("SELECT(1)");
  value("SELECT('" + wu + "')");
  EXPECT_EQ(value("SELECT()"), "N:4");
  EXPECT_EQ(value("USED('" + wu + "')"), "L:T");

  // USE() closes
  value("SELECT(2)");
  EXPECT_EQ(run("USE()"), "");
  EXPECT_EQ(value("USED('ORD')"), "L:F");
}

TEST_F(Area, FailedOpensReportOrAnswerAndLeaveTheFilesIntact) {
  std::string r;
  // missing: quiet mode answers 71 with nothing shown; loud mode shows 71 and answers 0
  EXPECT_EQ(run("USE('NOSUCH','','F')", &r), "");
  EXPECT_EQ(r, "N:71");
  EXPECT_EQ(run("USE('NOSUCH')", &r).substr(0, 3), "71 ");
  EXPECT_EQ(r, "N:0");

  // a damaged header: reported in either mode, never answered as success; bytes unchanged
  std::string bad = dbfbytes(CUSTCOLS, CUSTROWS);
  bad[0] = 0x47;   // no table format
  writebytes(dir.file("BROKEN.DBF"), bad);
  std::string msg = run("USE('BROKEN','','F')", &r);
  EXPECT_FALSE(msg.empty());
  EXPECT_NE(r, "N:0");
  EXPECT_EQ(value("USED()"), "L:F");
  EXPECT_EQ(readbytes(dir.file("BROKEN.DBF")), bad);
  std::string shortfile = bad.substr(0, 40);
  shortfile[0] = 0x03;
  writebytes(dir.file("SHORT.DBF"), shortfile);
  EXPECT_FALSE(run("USE('SHORT','','F')", &r).empty());
  EXPECT_NE(r, "N:0");
  EXPECT_EQ(readbytes(dir.file("SHORT.DBF")), shortfile);

  // a tag without an index file: 151, the table stays open in natural order
  EXPECT_EQ(run("USE('CUSTOMER','name')", &r).substr(0, 3), "151");
  EXPECT_EQ(value("USED()"), "L:T");

  // a system area: 93 with the area in two digits, its table untouched
  areamaxset(1);
  value("SELECT(51)");
  EXPECT_EQ(run("USE('CUSTOMER')"), "93 51");
  EXPECT_EQ(value("USED()"), "L:F");
  EXPECT_EQ(run("CLOSE()"), "93 51");
  value("SELECT(1)");
  EXPECT_EQ(value("USED()"), "L:T");
  EXPECT_EQ(readbytes(dir.file("CUSTOMER.DBF")), dbfbytes(CUSTCOLS, CUSTROWS));
}

TEST_F(Area, TempTablesAndTheExclusiveOptionOpenExclusiveOnlyThatOnce) {
  writebytes(dir.file("TEMPX01.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));   // the station's TEMPX
  value("USE('tempx')");
  ASSERT_NE(arealist.cur, nullptr);
  EXPECT_TRUE(arealist.cur->exclusive);
  EXPECT_EQ(exclget(), 0);
  value("SELECT(2)");
  value("USE('CUSTOMER')");
  EXPECT_FALSE(arealist.cur->exclusive);
  value("USE('ORDERS','','T EXCL')");
  EXPECT_TRUE(arealist.cur->exclusive);
  EXPECT_EQ(exclget(), 0);
}

TEST_F(Area, ATableThatGoesTakesTheRuleRowsNamingItsAlias) {
  // area 1 relates to ORDERS and CUSTOMER, area 3 to ORDERS
  value("USE('CUSTOMER')");
  value("SELECT(2)");
  value("USE('ORDERS')");
  auto row = [](const char* alias) {
    RULEROW r;
    r.alias = alias;
    r.key = "CODE";
    return r;
  };
  rulelist(1) = {row("ORDERS"), row("CUSTOMER"), row("ORDERS")};
  rulelist(3) = {row("ORDERS")};
  rulelist(2) = {row("CUSTOMER")};
  value("CLOSE()");
  EXPECT_TRUE(rulelist(2).empty());   // the area's own rules go with it
  ASSERT_EQ(rulelist(1).size(), 1u);
  EXPECT_EQ(rulelist(1)[0].alias, "CUSTOMER");
  EXPECT_TRUE(rulelist(3).empty());

  // opening the same table again keeps the rows that relate to it
  value("SELECT(2)");
  value("USE('ORDERS')");
  rulelist(3) = {row("ORDERS")};
  value("USE('ORDERS')");
  EXPECT_EQ(rulelist(3).size(), 1u);

  // USE over a table in an area drops the rows naming the table it replaces
  value("SELECT(2)");
  value("USE()");
  value("SELECT(1)");
  rulelist(3) = {row("CUSTOMER"), row("OTHER")};
  value("USE('ORDERS')");
  EXPECT_TRUE(rulelist(1).empty());
  ASSERT_EQ(rulelist(3).size(), 1u);
  EXPECT_EQ(rulelist(3)[0].alias, "OTHER");
}

TEST_F(Area, CloseAllEndsInArea50) {
  value("USE('CUSTOMER')");
  value("SELECT(7)");
  value("USE('ORDERS')");
  value("CLOSEALL()");
  EXPECT_EQ(value("SELECT()"), "N:50");
  EXPECT_EQ(arearecnoof(1), -1);
  EXPECT_EQ(arearecnoof(7), -1);
}

TEST_F(Area, RightLettersFollowTheTableAndItsOwnerField) {
  rightsaddacs("CUSTOMER:3\nOWNED:4\nORDERS:5");
  writebytes(dir.file("OWNED.DBF"), dbfbytes({{"OWNER", 'C', 8}}, {{"ME"}}));
  value("USE('CUSTOMER')");   // no OWNER field: every record
  EXPECT_EQ(arearightget(1), '0');
  value("SELECT(2)");
  value("USE('OWNED')");
  EXPECT_EQ(arearightget(2), '4');
  value("USE('ORDERS')");
  EXPECT_EQ(arearightget(2), '5');
  value("CLOSE()");
  EXPECT_EQ(arearightget(2), ' ');
}

TEST_F(Area, DataSettings) {
  struct CASE {
    const char* set;
    const char* get;
    const char* want;
  } cases[] = {
      {"SETEXCL(1)", "SETEXCL()", "L:T"},   {"SETEXCL(0)", "SETEXCL()", "L:F"},
      {"SETEXCL(-2)", "SETEXCL()", "L:T"},  {"SETDELE(1)", "SETDELE()", "L:T"},
      {"SETDELE(0)", "SETDELE()", "L:F"},   {"SETTALK(5)", "SETTALK()", "L:T"},
      {"SETSAFE('T')", "SETSAFE()", "L:T"}, {"SETSAFE('x')", "SETSAFE()", "L:F"},
      {"SETMTXBK(250)", "SETMTXBK()", "N:250"}, {"SETDBXBK(512)", "SETDBXBK()", "N:512"},
      {"SETDFT('C:\\DATA')", "SETDFT()", "C:C:\\DATA\\"}, {"SETDFT('C:')", "SETDFT()", "C:C:"},
      {"SETDFT('D:\\X\\')", "SETDFT()", "C:D:\\X\\"}, {"SETDFT('')", "SETDFT()", "C:"},
      {"SETSND('E:\\S')", "SETSND()", "C:E:\\S\\"},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(run(c.set), "") << c.set;
    EXPECT_EQ(value(c.get), c.want) << c.set;
  }
  EXPECT_EQ(deletedget(), 0);
  EXPECT_EQ(resolveset.seconddir, "E:\\S\\");

  // out of range: 121 with the number in five characters, the setting kept
  EXPECT_EQ(run("SETDBXBK(16)"), "121    16");
  EXPECT_EQ(value("SETDBXBK()"), "N:512");
  EXPECT_EQ(run("SETMTXBK(3)"), "121     3");
  EXPECT_EQ(run("SETMTXBK(251)"), "121   251");
  EXPECT_EQ(value("SETMTXBK()"), "N:250");
  // a wrong argument type is never read as another
  EXPECT_EQ(run("SETEXCL('1')").substr(0, 3), "121");
  EXPECT_EQ(run("SETSAFE(1)").substr(0, 3), "121");
  EXPECT_EQ(value("SETSAFE()"), "L:F");

  EXPECT_EQ(value("PATH()"), "C:" + std::filesystem::current_path().string());
}

TEST_F(Area, PushAndPopSaveAreasAndCataloguePlaces) {
  // eleven area pushes: the eleventh is refused and the first ten come back in reverse
  for (int i = 1; i <= 11; i++) {
    value("SELECT(" + std::to_string(i) + ")");
    EXPECT_EQ(run("PUSH('slt')"), i <= 10 ? "" : "80 PUSH('SLT')") << i;
  }
  EXPECT_EQ(areastackdepth('L'), 10);
  for (int i = 10; i >= 1; i--) {
    EXPECT_EQ(run("POP('SLT')"), "");
    EXPECT_EQ(value("SELECT()"), "N:" + std::to_string(i));
  }
  value("SELECT(4)");
  EXPECT_EQ(run("POP('SLT')"), "80 PUSH('SLT')<0");
  EXPECT_EQ(value("SELECT()"), "N:4");
  EXPECT_EQ(run("PUSH('SCR')"), "");
  EXPECT_EQ(run("POP('scr')"), "");
  EXPECT_EQ(run("PUSH('XYZ')"), "121 XYZ");
  EXPECT_EQ(run("POP('SYS')"), "80 PUSH('SYS')<0");

  // the catalogue: PUSH leaves area 51 on the key, POP goes back to the area and the record
  writebytes(dir.file("SYSTEM.DBF"),
             dbfbytes({{"MODULE", 'C', 20}}, {{"INT.AAA"}, {"INT.MAIN"}, {"SCR.MAIN"}}));
  areamaxset(1);
  value("SELECT(51)");
  arealist.logguard = 0;   // a plain table in the system area
  ASSERT_EQ(curuse(dir.file("SYSTEM.DBF").c_str()), 0);
  curgoto(3);
  areamaxset(0);
  value("SELECT(4)");
  EXPECT_EQ(run("PUSH('SYS','INT.MAIN')"), "");
  EXPECT_EQ(value("SELECT()"), "N:51");
  EXPECT_EQ(currecno(), 2u);
  curgoto(1);
  EXPECT_EQ(run("POP('SYS')"), "");
  EXPECT_EQ(value("SELECT()"), "N:4");
  EXPECT_EQ(arearecnoof(51), 3);
  EXPECT_EQ(run("PUSH('SYS','NONE')"), "");
  EXPECT_TRUE(cureof());
  EXPECT_EQ(run("POP('SYS')"), "");
  EXPECT_EQ(arearecnoof(51), 3);
}

// Windows as PUSH('BOX') sees them: ids of a fake window stack.
uint32_t fakecurrent = 0;
std::vector<uint32_t> fakealive;

TEST_F(Area, PopOfAWindowClosedSinceItsPushChangesNothing) {
  AREAWINHOOKS h;
  h.current = [] { return fakecurrent; };
  h.activate = [](uint32_t id) {
    if (std::find(fakealive.begin(), fakealive.end(), id) == fakealive.end()) return false;
    fakecurrent = id;
    return true;
  };
  areawinhooksset(h);
  fakealive = {7, 9};
  fakecurrent = 7;
  run("PUSH('BOX')");
  fakecurrent = 9;
  run("PUSH('BOX')");
  fakealive = {7};   // window 9 closed
  fakecurrent = 7;
  EXPECT_EQ(run("POP('BOX')"), "80 PUSH('BOX')<0");
  EXPECT_EQ(fakecurrent, 7u);
  fakecurrent = 0;
  EXPECT_EQ(run("POP('BOX')"), "");
  EXPECT_EQ(fakecurrent, 7u);
  EXPECT_EQ(run("POP('BOX')"), "80 PUSH('BOX')<0");
  areawinhooksset(AREAWINHOOKS());
}

// ---- end to end ----

struct RUN {
  int code = -1;
  std::string out, err;
};

RUN kstrun(const TempDir& dir, const std::string& program, const std::string& edition) {
  writebytes(dir.file("main.prg"), program);
  std::string cmd = "cd '" + dir.path + "' && '" + KSTRUN + "' -e " + edition + " '" +
                    dir.file("main.prg") + "' >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
  int status = std::system(cmd.c_str());
  RUN r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readbytes(dir.file("out"));
  r.err = readbytes(dir.file("err"));
  return r;
}

class AreaPrograms : public ::testing::TestWithParam<const char*> {};

TEST_P(AreaPrograms, CommandFormsOpenSelectAndClose) {
  TempDir dir;
  writebytes(dir.file("customer.dbf"), dbfbytes(CUSTCOLS, CUSTROWS));
  writebytes(dir.file("orders.dbf"), dbfbytes({{"ONO", 'C', 4}, {"CODE", 'C', 4}}, {{"O1", "C002"}}));
  RUN r = kstrun(dir, R"(SET EXCLUSIVE OFF
USE CUSTOMER
? ALIAS()
SELECT 2
USE ORDERS ALIAS ORD EXCLUSIVE
? ALIAS()
? SETEXCL()
SELECT CUSTOMER
? SELECT()
SELECT ORD
? SELECT()
? USE("NOSUCH","","F")
? USED()
SELECT 1
CLOSE
SELECT 0
? SELECT()
USE CUSTOMER ALIAS CU
? ALIAS()
CLOSE
? USED()
CLOSE ALL
? SELECT()
SET DELETED ON
? SETDELE()
SET DELETED OFF
? SETDELE()
SET DEFAULT TO C:\DATA
? SETDFT()
SET DEFAULT TO
? SETDFT()
SELECT 3
PUSH("SYS","INT.MAIN")
? SELECT()
? ALIAS()
POP("SYS")
? SELECT()
USE NOSUCH
? "not here"
)",
                 GetParam());
  EXPECT_EQ(r.out, "CUSTOMER\nORD\nF\n1\n2\n71\nF\n1\nCU\nF\n50\nT\nF\nC:\\DATA\\\n\n51\nSYSTEM\n3\n");
  EXPECT_NE(r.err.find("#71"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 1);
}

TEST_P(AreaPrograms, AnExclusiveTableIsRefusedToAnotherProcess) {
  TempDir dir;
  writebytes(dir.file("CUSTOMER.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));
  arealistreset();
  resolvereset();
  resolveset.datadir = dir.path + "/";
  exclset(1);
  ASSERT_EQ(curuse(dir.file("CUSTOMER.DBF").c_str()), 0);
  RUN r = kstrun(dir, "? USE('CUSTOMER','','F')\n? USED()\nSET EXCLUSIVE OFF\nUSE CUSTOMER\n",
                 GetParam());
  EXPECT_EQ(r.out, "74\nF\n");
  EXPECT_NE(r.err.find("#74"), std::string::npos) << r.err;
  curclose();
  r = kstrun(dir, "? USE('CUSTOMER','','F')\n? USED()\n", GetParam());
  EXPECT_EQ(r.out, "0\nT\n");
  arealistreset();
  resolvereset();
}

// USE with a tag makes it the controlling order in each edition's index file.
TEST_P(AreaPrograms, UseWithATagTakesItsOrder) {
  TempDir dir;
  enginereset();
  arealistreset();
  resolvereset();
  resolveset.datadir = dir.path + "/";
  if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
  writebytes(dir.file("CUSTOMER.DBF"), dbfbytes(CUSTCOLS, {{"C002", "Beta"}, {"C001", "Alpha"}}));
  ASSERT_EQ(curuse(dir.file("CUSTOMER.DBF").c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "CODE\tCODE\nNAME\tUPPER(NAME)\n", BUILDPROD), 0);
  curclose();
  for (const char* tag : {"name", "CODE"}) {
    reportlogreset();
    EXPECT_EQ(exprvalue(std::string("USE('CUSTOMER','") + tag + "')"), "N:0");
    EXPECT_EQ(reportlog().count, 0) << reportlog().num;
    EXPECT_EQ(curordernum(), tag[0] == 'n' ? 2 : 1);
    EXPECT_EQ(currecno(), 2u);   // the first key in either order
  }
  reportlogreset();
  exprvalue("USE('CUSTOMER','NOSUCH')");
  EXPECT_NE(reportlog().count, 0);
  arealistreset();
  resolvereset();
  indexfactoryset(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Editions, AreaPrograms, ::testing::Values("CDX", "MDX", "MTX"));

}  // namespace
