// Record changes, locks and key numbering run as programs in the three editions: REPLACE of
// typed and expression pairs, APPEND BLANK with the OWNER stamp, DELETE and RECALL, CHANGEKEY,
// AUTONO's letter numbers under the whole-table lock, bad input that leaves the table as it
// was, rights that refuse a change, and two processes contending for record and table locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ctype.h"
#include "core/mem.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi_change.h"
#include "lang/compile.h"
#include "lang/edition.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/rights.h"
#include "lang/rules.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbflog.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<std::pair<int, std::string>> reported;
void recordreport(int num, const char* text) { reported.emplace_back(num, text ? text : ""); }

// PUT(x): what the program hands back, as text.
std::vector<std::string> seen;
void puthandler() {
  char t = argtype(1);
  if (t == 'N') seen.push_back(std::to_string(argnum(1)));
  else seen.push_back(std::string(1, t) + ":" + argtext(1));
}

std::string field(const char* ref) {
  char* v = nullptr;
  char t = 0;
  int n = fieldvalue(ref, &v, &t);
  std::string s = n > 0 && v ? std::string(v, size_t(n)) : std::string();
  if (t == 'M') memfree(v);
  return s;
}

// Every record's fields joined with "|", "*" in front of a deleted one, in record order.
std::vector<std::string> records() {
  WORKAREA* w = arealist.cur;
  uint32_t keep = w->recno;
  int keepdel = deletedget();
  deletedset(0);
  std::vector<std::string> out;
  for (int32_t n = 1; n <= curreccount(); ++n) {
    curgoto(n);
    std::string r = curdeleted() ? "*" : "";
    for (int i = 0; i < w->fieldcount; ++i) {
      if (w->fields[i].type == 'M') continue;
      if (i) r += "|";
      r += field(w->fields[i].name);
    }
    out.push_back(r);
  }
  deletedset(keepdel);
  curgoto(int32_t(keep));
  return out;
}

const char* const KEYSTRU = "KEY\tC\t4\t0\nNAME\tC\t8\t0\nQTY\tN\t6\t2\nDAY\tD\t8\t0\nOK\tL\t1\t0\nNOTE\tM\t10\t0";

class Change : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table;
  void SetUp() override {
    modulereset();
    arealistreset();
    rightsreset();
    rulesreset();
    resolvereset();
    resolveset.tmpdir = dir.path + "/";
    errorhook(recordreport);
    reported.clear();
    seen.clear();
    bindfunc("PUT", 1, 'V', puthandler);
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    wholecmdinstall();
    rulesinstall();
    table = dir.file("KEYS.DBF");
  }
  void TearDown() override {
    pfclockreal();
    screenseam = SCREENSEAM();
    rulesreset();
    scopemovedset(nullptr);
    wholehooks = WHOLEHOOKS();
    arealistreset();
    rightsreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    sysvarreset();
    compilereset();
    intpreset();
    errorreset();
    errorhook(nullptr);
    pfuiheadless();
    keywordreset();
    enginereset();
  }
  // The table KEYS with a tag on KEY and one record per key, open in area 1.
  void make(std::vector<const char*> keys, const char* stru = KEYSTRU) {
    ASSERT_EQ(dbfcreatetext(table.c_str(), stru), 0);
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(table.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tKEY\n", BUILDPROD), 0);
    ASSERT_EQ(curorderset(1), 0);
    for (const char* k : keys) {
      curappend();
      curreplace("KEY", k);
    }
    curgoto(1);
  }
  // Reopens the table shared (EXCLUSIVE off) in area 1 with its tag as the order.
  void useshared() {
    selectno(1);
    curuse("");
    exclset(0);
    ASSERT_EQ(curuse(table.c_str(), "KEY"), 0);
  }
  // Compiles and runs the program; the compile must be clean.
  int run(const std::string& source) {
    CTYPE out;
    progcompile(source.c_str(), out);
    EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
    std::string obj = ctypetext(out);
    lang.modstep = lang.exprstep = 0;
    return runmodule(obj.c_str(), "INT.TEST", "", 0, "");
  }
  std::vector<int> numbers() const {
    std::vector<int> n;
    for (auto& r : reported) n.push_back(r.first);
    return n;
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, Change, ::testing::Values("CDX", "MDX", "MTX"));

TEST(AutonoNumbers, LettersStandForLeadingValuesFromTen) {
  struct CASE {
    double n;
    int width;
    std::string text;
  };
  for (const CASE& c : std::vector<CASE>{{1, 3, "001"},
                                         {99, 3, "099"},
                                         {100, 3, "100"},
                                         {999, 3, "999"},
                                         {1000, 3, "A00"},
                                         {1005, 3, "A05"},
                                         {1100, 3, "B00"},
                                         {3599, 3, "Z99"},
                                         {3600, 3, "[00"},
                                         {9, 1, "9"},
                                         {10, 1, "A"},
                                         {35, 1, "Z"},
                                         {200, 1, std::string(1, char(255))},
                                         {201, 1, ""},
                                         {-1, 3, ""}}) {
    const std::string& t = c.text;
    EXPECT_EQ(autonoformat(c.n, c.width), t) << c.n << " in " << c.width;
    if (!t.empty()) EXPECT_EQ(autonoparse(t), c.n) << t;
  }
  EXPECT_EQ(autonoparse(" 12"), 12);   // blanks read as nothing
  EXPECT_EQ(autonoparse("AA0"), 1000 + 0);
}

TEST_P(Change, AutonoGivesTheNextKeyAndKeepsTheLockUnlessTold) {
  make({"A050", "A099", "B999", "C005", "CA01"});
  curgoto(3);
  run("PUT(AUTONO('A', 3))\n"
      "PUT(FLOCK(0))\n");
  EXPECT_TRUE(arealist.cur->tablelocked);   // kept for the caller
  EXPECT_EQ(currecno(), 3u);                // back on the record it started from
  run("UNLOCK()\n"
      "PUT(AUTONO('B', 3, 'F'))\n"
      "PUT(AUTONO('D', 3, 'F'))\n"
      "PUT(AUTONO('C', 3, 'F', 1, 5))\n"
      "PUT(AUTONO('CA', 2, 'F', 7, 2))\n"
      "PUT(AUTONO('', 3, 'F'))\n");
  EXPECT_FALSE(arealist.cur->tablelocked);
  EXPECT_EQ(currecno(), 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"C:A100", "L:T", "C:BA00", "C:D001", "C:CA06",
                                            "C:CA03", "C:C01"}))
      << "the empty prefix reads the last key CA01 in width 3: C0 is 1200";
  EXPECT_TRUE(reported.empty()) << reported[0].first;
  // after A999 comes AA00
  curappend();
  curreplace("KEY", "A999");
  seen.clear();
  run("PUT(AUTONO('A', 3, 'F'))\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"C:AA00"}));
}

TEST_P(Change, AutonoInAQueryStateAnswersBlanksAndTouchesNothing) {
  make({"A001"});
  screenseam.window = [] { return true; };
  screenseam.query = [] { return true; };
  run("PUT(AUTONO('AB', 3))\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"C:     "}));
  EXPECT_FALSE(arealist.cur->tablelocked);
}

TEST_P(Change, AppendBlankAndReplaceTypedAndExpressionPairs) {
  make({"A001"});
  run("APPEND BLANK\n"
      "REPLACE KEY WITH 'A002', NAME WITH \"ab\" + 'c', QTY WITH 2.5 * 2, OK WITH .T.\n"
      "REPLACE QTY WITH QTY + 1\n"
      "REPLACE DAY WITH STOD('20240229'), NOTE WITH 'a memo text'\n"
      "REPLACE NOTE WITH 'first pair memo'\n");
  EXPECT_TRUE(reported.empty()) << reported[0].first << " " << reported[0].second;
  EXPECT_EQ(records(), (std::vector<std::string>{"A001|        |      |        | ",
                                                 "A002|abc     |  6.00|20240229|T"}));
  EXPECT_EQ(field("NOTE"), "first pair memo");
}

TEST_P(Change, BadReplacesAreRefusedAndLeaveTheTableAsItWas) {
  make({"A001", "A002"});
  run("REPLACE QTY WITH 5\n");
  std::vector<std::string> before = records();
  std::string bytes = readbytes(table);
  struct CASE {
    const char* statement;
    int message;
    const char* text;
  } cases[] = {
      {"REPLACE NOSUCH WITH 'x'", 121, "NOSUCH"},              // no such field
      {"REPLACE NAME WITH 5", 121, "NAME"},                    // a number for a text field
      {"REPLACE QTY WITH 'x'", 121, "QTY"},                    // a text for a number field
      {"REPLACE OK WITH 'T'", 121, "OK"},                      // a text for a logical field
      {"REPLACE DAY WITH '20240101'", 121, "DAY"},             // a text for a date field
      {"REPLACE QTY WITH 5, NAME WITH 5", 121, "NAME"},        // a later pair of the wrong type
      {"REPLACE QTY WITH 1, NOSUCH WITH 1", 82, "NOSUCH"},     // a later pair without its field:
                                                               // nothing written at all
  };
  for (const CASE& c : cases) {
    reported.clear();
    run(std::string(c.statement) + "\n");
    ASSERT_FALSE(reported.empty()) << c.statement;
    EXPECT_EQ(reported[0].first, c.message) << c.statement;
    EXPECT_EQ(reported[0].second, c.text) << c.statement;
    EXPECT_EQ(records(), before) << c.statement;
  }
  EXPECT_EQ(readbytes(table).substr(32), bytes.substr(32));   // the header date may be today's
}

TEST_P(Change, DeleteAndRecallTheCurrentRecord) {
  make({"A001", "A002", "A003"});
  curgoto(2);
  run("DELETE\n");
  EXPECT_EQ(records()[1], "*A002|        |      |        | ");
  run("RECALL\nDEL_RECA(0)\nDEL_RECA(1)\n");
  EXPECT_FALSE(curdeleted());
  curgoto(3);
  run("DEL_RECA(0)\n");
  EXPECT_TRUE(curdeleted());
  EXPECT_TRUE(reported.empty()) << reported[0].first;
}

TEST_P(Change, ChangekeyGivesThePrefixedKeysTheNewKey) {
  const char* stru = "GRP\tC\t2\t0\nNO\tC\t2\t0\nNAME\tC\t4\t0";
  ASSERT_EQ(dbfcreatetext(table.c_str(), stru), 0);
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tGRP+NO\n", BUILDPROD), 0);
  ASSERT_EQ(curorderset(1), 0);
  for (const char* k : {"AA01", "AB01", "AA02", "BB01"}) {
    curappend();
    curreplace("GRP", std::string(k, 2).c_str());
    curreplace("NO", k + 2);
  }
  curgoto(4);
  run("CHANGEKEY('AA', 'CC')\n");
  EXPECT_EQ(records(), (std::vector<std::string>{"CC|01|    ", "AB|01|    ", "CC|02|    ",
                                                 "BB|01|    "}));
  EXPECT_FALSE(arealist.cur->tablelocked);
  run("CHANGEKEY('ZZ', 'DD')\n");   // nothing has the prefix: nothing changes, unlocked
  EXPECT_EQ(records()[0], "CC|01|    ");
  EXPECT_FALSE(arealist.cur->tablelocked);
  EXPECT_TRUE(reported.empty()) << reported[0].first;
}

TEST_P(Change, RightsRefuseChangesToOtherUsersRecords) {
  make({"A001"}, "KEY\tC\t4\t0\nOWNER\tC\t6\t0");
  curreplace("OWNER", "BOB");
  std::strcpy(sysvar.usercode, "ANN");
  arearightset(1, '3');
  run("REPLACE KEY WITH 'X001'\n");
  ASSERT_EQ(numbers(), (std::vector<int>{74}));
  EXPECT_EQ(reported[0].second, "KEYS");
  run("DELETE\n");
  EXPECT_FALSE(curdeleted());
  reported.clear();
  run("APPEND BLANK\nREPLACE KEY WITH 'A002'\n");   // the new record is the user's own
  EXPECT_TRUE(reported.empty()) << reported[0].first;
  EXPECT_EQ(records(), (std::vector<std::string>{"A001|BOB   ", "A002|ANN   "}));
  arearightset(1, '5');
  run("APPEND BLANK\n");
  EXPECT_EQ(curreccount(), 2);
  EXPECT_EQ(numbers(), (std::vector<int>{74}));
}

TEST_P(Change, AppendFromATableWithACondition) {
  make({"A001"});
  std::string src = dir.file("SRC.DBF");
  ASSERT_EQ(dbfcreatetext(src.c_str(), "KEY\tC\t4\t0\nQTY\tN\t6\t2"), 0);
  selectno(2);
  ASSERT_EQ(curuse(src.c_str()), 0);
  for (const char* k : {"B001", "B002", "B003"}) {
    curappend();
    curreplace("KEY", k);
    curreplacenum("QTY", k[3] - '0');
  }
  curuse("");
  selectno(1);
  run("APPEND('" + src + "', 'QTY > 1')\n");
  EXPECT_TRUE(reported.empty()) << reported[0].first;
  EXPECT_EQ(curreccount(), 3);
  EXPECT_EQ(records()[2], "B003|        |  3.00|        | ");
}

// ---- two processes

// A child that runs its own program on the table and reports through its exit code.
template <typename F>
pid_t child(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    // the parent's tables stay as they are: their locks belong to the parent's descriptors
    for (int a = 1; a <= AREAS; ++a) arealist.slots[a] = nullptr;
    arealist.cur = nullptr;
    _exit(body());
  }
  return pid;
}

int waitexit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + status;
}

TEST_P(Change, ARecordLockIsWaitedForThenGot) {
  make({"A001", "A002"});
  useshared();
  curgoto(1);
  ASSERT_TRUE(currlock(0));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = child([&] {
    close(ready[0]);
    exclset(0);
    selectno(1);
    if (curuse(table.c_str(), "KEY") != 0) return 3;
    curgoto(1);
    int64_t start = pfmonotonicms();
    if (write(ready[1], "r", 1) != 1) return 3;
    run("PUT(RLOCK(0))\nPUT(RLOCK(10))\nREPLACE NAME WITH 'child'\nUNLOCK()\n");
    int64_t waited = pfmonotonicms() - start;
    bool ok = seen.size() == 2 && seen[0] == "L:F" && seen[1] == "L:T" && waited >= 200;
    return ok && reported.empty() ? 0 : 1;
  });
  close(ready[1]);
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  pfsleepms(400);
  curunlock();
  EXPECT_EQ(waitexit(pid), 0);
  close(ready[0]);
  curgoto(1);
  EXPECT_EQ(field("NAME"), "child   ");
}

TEST_P(Change, ATableLockGivesUpAfterItsSecondsAndAutonoGivesNoKey) {
  make({"A099"});
  useshared();
  ASSERT_TRUE(curflock(0));
  pid_t pid = child([&] {
    exclset(0);
    selectno(1);
    if (curuse(table.c_str(), "KEY") != 0) return 3;
    pfclockfakemonotonic(true);   // the waits pass at once
    pfscriptanswers({0, 0, 0});   // "go on waiting?" no
    run("PUT(FLOCK(5))\nPUT(RLOCK())\nPUT(AUTONO('A', 3))\n");
    bool ok = seen == std::vector<std::string>{"L:F", "L:F", "C:"} &&
              !arealist.cur->tablelocked && arealist.cur->lockedrec == -1;
    return ok ? 0 : 1;
  });
  EXPECT_EQ(waitexit(pid), 0);
  curunlock();
}

TEST_P(Change, TwoProcessesNeverGetTheSameAutonoKey) {
  make({"A095"});
  selectno(1);
  curuse("");
  const int each = 12;
  auto numbering = [&] {
    exclset(0);
    selectno(1);
    if (curuse(table.c_str(), "KEY") != 0) return 3;
    std::string program;
    for (int i = 0; i < each; ++i)
      program += "K = AUTONO('A', 3)\nAPPEND BLANK\nREPLACE KEY WITH K\nUNLOCK()\n";
    run(program);
    return reported.empty() ? 0 : 1;
  };
  pid_t a = child(numbering);
  pid_t b = child(numbering);
  EXPECT_EQ(waitexit(a), 0);
  EXPECT_EQ(waitexit(b), 0);
  exclset(1);
  selectno(1);
  ASSERT_EQ(curuse(table.c_str(), "KEY"), 0);
  std::set<std::string> keys;
  for (const std::string& r : records()) keys.insert(r.substr(0, 4));
  EXPECT_EQ(curreccount(), 1 + 2 * each);
  EXPECT_EQ(keys.size(), size_t(1 + 2 * each));
  EXPECT_EQ(*keys.rbegin(), "A" + std::to_string(95 + 2 * each));
}

}  // namespace
