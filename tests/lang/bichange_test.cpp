// Record changes, locks and key numbering run as programs in the three editions: REPLACE of
// typed and expression pairs, APPEND BLANK with the OWNER stamp, DELETE and RECALL, CHANGEKEY,
// AUTONO's letter numbers under the whole-table lock, bad input that leaves the table as it
// was, rights that refuse a change, and two processes contending for record and table locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "lang/bi/bi_change.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflog.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/rules.h"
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
      {"REPLACE QTY WITH 1, NAME WITH 5", 121, "NAME"},        // a later pair of the wrong type:
                                                               // nothing written at all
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

// The records of a table file as bytes (the header, whose date and count a close writes, left
// out).
std::string recordbytes(const std::string& path) {
  std::string b = readbytes(path);
  size_t hdrlen = b.size() >= 10 ? size_t(uint8_t(b[8])) | size_t(uint8_t(b[9])) << 8 : b.size();
  return b.substr(std::min(hdrlen, b.size()));
}

// A REPLACE of several fields of a table that writes each change through (the MTX edition)
// reaches the file in one write of the record's changed span before the statement ends; a field
// the index key uses writes what waits first and then itself, and a value that may reach a
// table (RECNO()) finds the fields before it written. The records are those of the same
// values replaced one field at a time, and the index stays in step.
TEST_P(Change, AReplaceOfSeveralFieldsGoesToTheFileInOneWrite) {
  const bool through = std::string(GetParam()) == "MTX";
  struct CASE {
    const char* statement;
    std::vector<std::pair<const char*, const char*>> fields;   // the same, one field at a time
    int64_t writes;                                            // the table's writes (MTX)
  } cases[] = {
      {"REPLACE NAME WITH 'abc', QTY WITH MOD(7, 4) * 1.5, DAY WITH STOD('20240229'), OK WITH .T.",
       {{"NAME", "abc"}, {"QTY", "4.5"}, {"DAY", "20240229"}, {"OK", "T"}}, 1},
      {"REPLACE OK WITH .F., KEY WITH 'B002', NAME WITH UPPER('xy')",
       {{"OK", "F"}, {"KEY", "B002"}, {"NAME", "XY"}}, 3},
      {"REPLACE QTY WITH 1, NAME WITH 'r' + STR(RECNO(), 1), DAY WITH STOD('20240301')",
       {{"QTY", "1"}, {"NAME", "r2"}, {"DAY", "20240301"}}, 2},
      {"REPLACE OK WITH .T., NAME WITH 'far', QTY WITH 2",   // out of field order: one span
       {{"OK", "T"}, {"NAME", "far"}, {"QTY", "2"}}, 1},
  };
  const std::string keys = table, ref = dir.file("REF.DBF");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.statement);
    table = keys;
    make({"A001", "A002"});
    curgoto(2);
    pffaultset({.nth = int64_t(1) << 40, .handle = arealist.cur->handle});   // counts the writes
    run(std::string(c.statement) + "\n");
    int64_t writes = pffaultwrites();
    std::string atend = recordbytes(table);
    pffaultclear();
    EXPECT_TRUE(reported.empty()) << reported[0].first << " " << reported[0].second;
    EXPECT_EQ(dbfindexcheck(arealist.cur, true), "");
    curuse("");
    std::string closed = recordbytes(table);

    table = ref;
    make({"A001", "A002"});
    curgoto(2);
    for (auto& [name, value] : c.fields) {
      if (std::string(name) == "QTY") curreplacenum(name, std::stod(value));
      else curreplace(name, value);
    }
    curuse("");
    EXPECT_EQ(closed, recordbytes(ref));
    if (through) {
      EXPECT_EQ(writes, c.writes);
      EXPECT_EQ(atend, closed) << "on the file when the statement ended";
    }
    for (const std::string& t : {keys, ref}) std::remove(t.c_str());
  }
  table = keys;
}

// An error part-way through a REPLACE (a value that cannot be computed, a number too wide for
// its field): the fields replaced before it are on the file when the error is reported, whatever
// the report then does, and the statement goes no further.
TEST_P(Change, FieldsReplacedBeforeAnErrorAreOnTheFileWhenItIsReported) {
  const bool through = std::string(GetParam()) == "MTX";
  errorinit();   // the reporter itself: its box may end the program
  ASSERT_GT(msgtableload(repofile("data/MESSAGE.txt").c_str()), 155u);
  static std::string atbox, path;
  errorstate.boxshow = [](const BOXREC&) { atbox = recordbytes(path); };
  struct CASE {
    const char* statement;
    int message;
  } cases[] = {
      {"REPLACE NAME WITH 'kept', QTY WITH VAL(NOSUCH), OK WITH .T.", 82},
      {"REPLACE NAME WITH 'kept', QTY WITH 12345678, OK WITH .T.", 80},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.statement);
    make({"A001"});
    path = table;
    curreplacenum("QTY", 0);
    atbox.clear();
    errorstate.boxes = 0;
    reportlogreset();
    pfscriptkeys({'Y'});   // the box's YES: the program stops at the statement
    run(std::string(c.statement) + "\n? 'not here'\n");
    EXPECT_EQ(reportlog().num, c.message);
    EXPECT_EQ(errorstate.boxes, 1);
    if (through) {
      EXPECT_EQ(atbox.substr(0, 13), " A001kept    ") << "on the file at the report";
    }
    EXPECT_EQ(field("NAME") + "|" + field("QTY") + "|" + field("OK"), "kept    |  0.00| ");
    curuse("");
    EXPECT_EQ(recordbytes(table).substr(0, 13), " A001kept    ");
    std::remove(table.c_str());
  }
}

// One REPLACE statement run many times in a loop: its values' types are kept from run to run,
// so a value whose type changes is still refused, and the field keeps the last good value.
TEST_P(Change, ARepeatedReplaceRefusesAValueWhoseTypeChanged) {
  struct CASE {
    const char* field;
    const char* good;   // the value of the first two runs
    const char* bad;    // the value of the third run
    const char* kept;   // the field afterwards
  } cases[] = {
      {"NAME", "'ab' + STR(I, 1)", "I", "ab2     "},
      {"QTY", "I * 2", "'x'", "  4.00"},
      {"OK", ".T.", "'T'", "T"},
      {"DAY", "STOD('20240229')", "'20240229'", "20240229"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.field);
    make({"A001"});
    reported.clear();
    run(std::string("I = 0\nDO WHILE I < 3\n  I = I + 1\n  IF I < 3\n    V = ") + c.good +
        "\n  ELSE\n    V = " + c.bad + "\n  ENDIF\n  REPLACE KEY WITH 'B00' + STR(I, 1), " + c.field +
        " WITH V\nENDDO\n");
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0], (std::pair<int, std::string>{121, c.field}));
    EXPECT_EQ(field(c.field), c.kept);
    curuse("");
    std::remove(table.c_str());
  }
}

// Pairs naming fields of this area and of another (ALIAS->NAME) in one statement, run again
// after the other table was opened anew with its fields in another order.
TEST_P(Change, ReplaceWritesFieldsOfThisAndAnotherArea) {
  make({"A001"});
  std::string other = dir.file("OTHER.DBF");
  ASSERT_EQ(dbfcreatetext(other.c_str(), "QTY\tN\t4\t0\nNAME\tC\t6\t0"), 0);
  ASSERT_EQ(selectno(2), 0);
  ASSERT_EQ(curuse(other.c_str()), 0);
  curappend();
  ASSERT_EQ(selectno(1), 0);
  const std::string program = "REPLACE NAME WITH 'here', OTHER->NAME WITH 'there', QTY WITH 2, OTHER->QTY WITH 7\n";
  run(program);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(field("NAME") + field("QTY") + field("OTHER->NAME") + field("OTHER->QTY"), "here      2.00there    7");
  selectno(2);
  curuse("");
  ASSERT_EQ(dbfcreatetext(other.c_str(), "NAME\tC\t6\t0\nQTY\tN\t4\t0"), 0);
  ASSERT_EQ(curuse(other.c_str()), 0);
  curappend();
  selectno(1);
  run(program);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(field("OTHER->NAME") + field("OTHER->QTY"), "there    7");
  // One statement run in area 1, then in area 2, whose NAME and QTY stand elsewhere.
  run("I = 0\nDO WHILE I < 2\n  I = I + 1\n  IF I = 2\n    SELECT 2\n  ENDIF\n"
      "  REPLACE NAME WITH 'run' + STR(I, 1), QTY WITH I\nENDDO\nSELECT 1\n");
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(field("NAME") + field("QTY") + field("OTHER->NAME") + field("OTHER->QTY"), "run1      1.00run2     2");
}

// One statement run again and again while the table under it changes: another table opened in
// the same area with the same names at other places and widths (then the first again), names
// in small letters, a field named through a macro that names another field on the next run,
// and a memory variable that a field of the other table hides while that table is open.
TEST_P(Change, ARepeatedReplaceFollowsTheTableUnderIt) {
  make({"A001"});
  resolveset.datadir = dir.path + "/";
  std::string other = dir.file("OTHER.DBF");
  ASSERT_EQ(dbfcreatetext(other.c_str(), "OK\tL\t1\t0\nQTY\tN\t8\t3\nDAY\tD\t8\t0\nKEY\tC\t3\t0\n"
                                         "NAME\tC\t12\t0\nZONE\tC\t4\t0"), 0);
  reported.clear();
  run("ZONE = 'mv'\nI = 0\nDO WHILE I < 4\n  I = I + 1\n"
      "  IF I = 3\n    USE OTHER\n  ENDIF\n  IF I = 4\n    USE KEYS\n  ENDIF\n"
      "  F = IIF(I = 1, 'name', 'Key')\n"
      "  APPEND BLANK\n"
      "  replace Qty with I / 8, name with 'r' + STR(I, 1) + TRIM(ZONE) + '.', &F with 'm' + STR(I, 1)\n"
      "ENDDO\nUSE\n");
  EXPECT_TRUE(reported.empty()) << reported[0].first << " " << reported[0].second;
  ASSERT_EQ(curuse(table.c_str()), 0);
  EXPECT_EQ(records(), (std::vector<std::string>{"A001|        |      |        | ",
                                                 "    |m1      |  0.13|        | ",
                                                 "m2  |r2mv.   |  0.25|        | ",
                                                 "m4  |r4mv.   |  0.50|        | "}));
  ASSERT_EQ(curuse(other.c_str()), 0);
  EXPECT_EQ(records(), (std::vector<std::string>{" |   0.375|        |m3 |r3.         |    "}));
}

// Numbers written to fields of several widths and decimals by a REPLACE run in a loop: each
// field holds STR()'s text of the value in its width; a value too wide for the field is
// refused (message 80) and leaves the field as it was.
TEST_P(Change, ReplacedNumbersAreTheirStrTexts) {
  make({"A001"}, "KEY\tC\t4\t0\nA\tN\t6\t2\nB\tN\t4\t0\nC\tN\t12\t5\nD\tN\t1\t0");
  const char* values[] = {"1 / 8", "-0.004", "123.456", "-2.5", "2.5", "9999", "0.000005", "-7", "1234.5", "1E15"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    reported.clear();
    run(std::string("I = 0\nDO WHILE I < 2\n  I = I + 1\n  V = ") + v +
        "\n  REPLACE A WITH 0, A WITH V, B WITH V, C WITH V, D WITH V\n"
        "  PUT(STR(V, 6, 2) + '|' + STR(V, 4, 0) + '|' + STR(V, 12, 5) + '|' + STR(V, 1, 0))\nENDDO\n");
    ASSERT_FALSE(seen.empty());
    std::string want = seen.back().substr(2);   // "C:" first
    std::string got;
    for (const char* f : {"A", "B", "C", "D"}) {
      std::string s = field(f);
      std::string w = want.substr(0, want.find('|'));
      want.erase(0, w.size() + 1);
      if (w.find('*') != std::string::npos) {   // too wide: refused, the field as before
        EXPECT_NE(std::find_if(reported.begin(), reported.end(), [](auto& r) { return r.first == 80; }),
                  reported.end()) << f;
        continue;
      }
      EXPECT_EQ(s, w) << f;
    }
  }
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

TEST_P(Change, AppendBlankOnASharedTableStampsTheOwnerUnderItsOwnLock) {
  make({"A001"}, "KEY\tC\t4\t0\nOWNER\tC\t6\t0");
  useshared();
  std::strcpy(sysvar.usercode, "ANN");
  run("APPEND BLANK\n");
  EXPECT_TRUE(reported.empty()) << reported[0].first;
  EXPECT_EQ(arealist.cur->lockedrec, -1);
  EXPECT_FALSE(arealist.cur->tablelocked);
  EXPECT_EQ(records(), (std::vector<std::string>{"A001|      ", "    |ANN   "}));
  run("REPLACE KEY WITH 'A002'\n");   // a shared table's record needs its lock
  EXPECT_EQ(numbers(), (std::vector<int>{126}));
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

TEST_P(Change, ATableLockGivesUpAfterItsSecondsAndAutonoAndChangekeyDoNothing) {
  make({"A099"});
  useshared();
  ASSERT_TRUE(curflock(0));
  pid_t pid = child([&] {
    exclset(0);
    selectno(1);
    if (curuse(table.c_str(), "KEY") != 0) return 3;
    pfclockfakemonotonic(true);   // the waits pass at once
    pfscriptanswers({0, 0, 0, 0});   // "go on waiting?" no
    run("PUT(FLOCK(5))\nPUT(RLOCK())\nPUT(AUTONO('A', 3))\nCHANGEKEY('A0', 'B0')\n");
    bool ok = seen == std::vector<std::string>{"L:F", "L:F", "C:"} &&
              !arealist.cur->tablelocked && arealist.cur->lockedrec == -1;
    return ok && reported.empty() ? 0 : 1;   // no 126 for a change tried without the lock
  });
  EXPECT_EQ(waitexit(pid), 0);
  curunlock();
  curgoto(1);
  EXPECT_EQ(field("KEY"), "A099");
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

namespace {

// The key and LOG@TYPE of every record of the attached change log.
std::vector<std::string> logentries() {
  std::vector<std::string> out;
  WORKAREA* log = arealist.cur->log;
  if (!log) return out;
  for (int32_t n = 1; n <= dbfreccount(log); ++n) {
    if (dbfreadrec(log, n) != 0) break;
    std::string rec(reinterpret_cast<const char*>(log->recbuf), size_t(dbfreclen(log)));
    out.push_back(rec.substr(1, 4) + rec.back());
  }
  return out;
}

TEST_P(Change, ChangekeyOnALoggedTableLogsADeletionAndAnAddition) {
  ASSERT_EQ(dbfcreatetext(table.c_str(), "GRP\tC\t2\t0\nNO\tC\t2\t0\nNAME\tC\t4\t0"), 0);
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tGRP+NO\t0\t1\n", BUILDPROD), 0);
  ASSERT_EQ(curorderset(1), 0);
  for (const char* k : {"AA01", "AB01", "AC01"}) {
    curappend();
    curreplace("GRP", std::string(k, 2).c_str());
    curreplace("NO", k + 2);
  }
  ASSERT_EQ(curlog(true), 0);
  run("CHANGEKEY('AA', 'ZZ')\n");
  EXPECT_EQ(logentries(), (std::vector<std::string>{"AA01D", "ZZ01A"}));
  EXPECT_FALSE(logchangekey);
  curgoto(2);
  run("REPLACE NAME WITH 'x'\n");   // an ordinary change logs the values before and after
  EXPECT_EQ(logentries(), (std::vector<std::string>{"AA01D", "ZZ01A", "AB01O", "AB01N"}));
  EXPECT_TRUE(reported.empty()) << reported[0].first;
}

TEST_P(Change, AppendFromASystemAreaLogTableAddsNothing) {
  make({"A001"});
  std::string src = dir.file("SYSLOG.DBF");
  std::string bytes;
  {
    ASSERT_EQ(dbfcreatetext(src.c_str(), "KEY\tC\t4\t0\nNOTE\tM\t10\t0"), 0);
    selectno(2);
    ASSERT_EQ(curuse(src.c_str()), 0);
    curappend();
    curreplace("KEY", "S001");
    curuse("");
    bytes = readbytes(src);
    bytes[0] = char(0xA3);   // the format byte of a system area's table
    bytes[27] = 0x1A;
    writebytes(src, bytes);
  }
  selectno(1);
  run("APPEND('" + src + "')\n");   // the log-area guard refuses it as any open does
  EXPECT_EQ(numbers(), (std::vector<int>{93}));
  reported.clear();
  arealist.logguard = 0;             // as while the log printer works
  run("APPEND('" + src + "')\n");
  EXPECT_EQ(curreccount(), 1);
  EXPECT_TRUE(reported.empty()) << reported[0].first;
  EXPECT_FALSE(appendfrommark);
  // the table layer's own APPEND FROM still reads it
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "", KIND_PLAIN), 1);
}

TEST_P(Change, CarryEvaluatesOnTheScreenWindowsPreviousRecord) {
  make({"A001", "A002", "A003"});
  curgoto(2);
  run("CARRY('KEY')\n");   // no screen window: nothing happens
  EXPECT_EQ(currecno(), 2u);
  screenseam.window = [] { return true; };
  screenseam.query = [] { return false; };
  screenseam.previous = [] { return int32_t(1); };
  screenseam.itemexpr = [] { return std::string("KEY + '!'"); };
  curgoto(3);
  run("PUT(CARRY('KEY'))\nPUT(CARRY())\n");
  EXPECT_EQ(currecno(), 3u);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "C:A001");
  EXPECT_EQ(seen[1], "C:A001!");
}

}  // namespace

// ---- programs run by kstrun, two at a time on one table

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif

namespace {

std::string slurp(const std::string& path) {
  std::string s = readbytes(path);
  return s;
}

// Starts kstrun on the program in the background; its stdout, stderr and exit code go to
// NAME.out, NAME.err and NAME.rc in dir.
void kstrunstart(const TempDir& dir, const std::string& name, const std::string& program,
                 const std::string& edition) {
  writebytes(dir.file(name + ".prg"), program);
  std::string cmd = "cd '" + dir.path + "' && ( '" + KSTRUN + "' -e " + edition + " '" +
                    dir.file(name + ".prg") + "' >'" + dir.file(name + ".out") + "' 2>'" +
                    dir.file(name + ".err") + "'; echo $? >'" + dir.file(name + ".rc") + "' ) &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Waits (at most about a minute) until the file holds text.
bool waitfor(const std::string& path, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (slurp(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

struct DONE {
  int code;
  std::string out, err;
};

DONE kstrunwait(const TempDir& dir, const std::string& name) {
  if (!waitfor(dir.file(name + ".rc"), "\n")) return {-1, "", ""};
  return {std::stoi(slurp(dir.file(name + ".rc"))), slurp(dir.file(name + ".out")),
          slurp(dir.file(name + ".err"))};
}

DONE kstrunone(const TempDir& dir, const std::string& program, const std::string& edition) {
  kstrunstart(dir, "one", program, edition);
  DONE d = kstrunwait(dir, "one");
  std::remove(dir.file("one.rc").c_str());
  return d;
}

bool havepythondbf() {
  return std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0;
}

// The table as python3-dbf reads it: one line per record, KEY and NAME trimmed, "*" for deleted.
std::string pythonrecords(const std::string& table) {
  std::string cmd = "/usr/bin/python3 -c \"import sys, dbf\n"
                    "t = dbf.Table(sys.argv[1]); t.open()\n"
                    "for r in t: print(('*' if dbf.is_deleted(r) else '') + r.key.strip() + ' ' + r.name.strip())\" '" +
                    table + "' 2>&1";
  return runoutput(cmd);
}

// Tables of the programs: no memo field, so that python3-dbf reads them.
const char* const PLAINSTRU = "KEY\tC\t4\t0\nNAME\tC\t8\t0\nQTY\tN\t6\t2";

class ChangePrograms : public Change {};

TEST_P(ChangePrograms, TwoRunsNumberKeysUnderTheLockNeverTwice) {
  make({"A095"}, PLAINSTRU);
  curuse("");
  const int each = 15;
  auto program = [&](const char* who) {
    return std::string("SET EXCLUSIVE OFF\nUSE KEYS ORDER KEY\nI = 1\nDO WHILE I <= ") +
           std::to_string(each) +
           "\n  K = AUTONO('A', 3)\n  APPEND BLANK\n  REPLACE KEY WITH K, NAME WITH '" + who +
           "'\n  UNLOCK()\n  I = I + 1\nENDDO\n? 'done'\n";
  };
  kstrunstart(dir, "p1", program("P1"), GetParam());
  kstrunstart(dir, "p2", program("P2"), GetParam());
  DONE a = kstrunwait(dir, "p1"), b = kstrunwait(dir, "p2");
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(a.out, "done\n");
  EXPECT_EQ(b.out, "done\n");
  ASSERT_EQ(curuse(table.c_str(), "KEY"), 0);
  std::set<std::string> keys;
  for (const std::string& r : records()) keys.insert(r.substr(0, 4));
  std::set<std::string> want;
  for (int n = 95; n <= 95 + 2 * each; ++n) {
    char k[8];
    std::snprintf(k, sizeof k, "A%03d", n);
    want.insert(k);
  }
  EXPECT_EQ(curreccount(), 1 + 2 * each);
  EXPECT_EQ(keys, want);
  curuse("");
  if (!havepythondbf()) GTEST_SKIP() << "python3-dbf not installed";
  std::string read = pythonrecords(table);
  for (const std::string& k : want) EXPECT_NE(read.find(k + " "), std::string::npos) << k << read;
  EXPECT_EQ(std::count(read.begin(), read.end(), '\n'), 1 + 2 * each) << read;
}

TEST_P(ChangePrograms, ARunWaitsForTheOthersRecordLock) {
  make({"A001", "A002"}, PLAINSTRU);
  curuse("");
  kstrunstart(dir, "holder",
              // The holder lets go only once the waiter has been refused, however slowly either starts.
              "SET EXCLUSIVE OFF\nUSE KEYS\n? RLOCK()\n? 'locked'\nT = SECONDS()\n"
              "DO WHILE .NOT. FILE('GO') .AND. SECONDS() < T + 60\nENDDO\nT = SECONDS()\n"
              "DO WHILE SECONDS() < T + 0.5\nENDDO\nREPLACE NAME WITH 'first'\nUNLOCK()\n? 'free'\n",
              GetParam());
  ASSERT_TRUE(waitfor(dir.file("holder.out"), "T\n"));
  kstrunstart(dir, "waiter",
              "SET EXCLUSIVE OFF\nUSE KEYS\nT = SECONDS()\n? RLOCK(0)\n? FLOCK(0)\nMEMOWRITE('GO', 'X')\n"
              "? RLOCK(20)\n"
              "? SECONDS() - T > 0.3\n? NAME\nREPLACE NAME WITH 'second'\nUNLOCK()\n",
              GetParam());
  DONE h = kstrunwait(dir, "holder"), w = kstrunwait(dir, "waiter");
  EXPECT_EQ(h.code, 0) << h.err;
  EXPECT_EQ(h.out, "T\nlocked\nfree\n");
  EXPECT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(w.out, "F\nF\nT\nT\nfirst\n");
  ASSERT_EQ(curuse(table.c_str()), 0);
  EXPECT_EQ(field("NAME"), "second  ");
}

TEST_P(ChangePrograms, AppendReplaceAndBadInputThatStopsTheProgram) {
  make({"A001"}, PLAINSTRU);
  curuse("");
  DONE d = kstrunone(dir,
                     "USE KEYS ORDER KEY\nAPPEND BLANK\n"
                     "REPLACE KEY WITH 'B001', NAME WITH 'new', QTY WITH 3 * 4\n"
                     "? KEY + NAME\n? QTY\nCOMMIT\n",
                     GetParam());
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.out, "B001new\n12\n");
  std::string bytes = readbytes(table);
  for (const char* bad : {"REPLACE NOSUCH WITH 1", "REPLACE NAME WITH 5", "REPLACE QTY WITH 1, NAME WITH 2"}) {
    d = kstrunone(dir, std::string("USE KEYS\n") + bad + "\n? 'not here'\n", GetParam());
    EXPECT_EQ(d.code, 1) << bad;
    EXPECT_EQ(d.out, "") << bad;
    EXPECT_NE(d.err.find("#121"), std::string::npos) << bad << ": " << d.err;
    EXPECT_EQ(readbytes(table).substr(32), bytes.substr(32)) << bad;
  }
  if (!havepythondbf()) GTEST_SKIP() << "python3-dbf not installed";
  EXPECT_EQ(pythonrecords(table), "A001 \nB001 new\n");
}

// A memo text longer than a memo holds (65,499 characters) is stored cut at that length, and the
// cut is told (message 106 with the table): python3-dbf reads the text cut, nothing else lost.
TEST_P(ChangePrograms, AMemoTextOverTheLimitIsStoredCutAndTold) {
  if (!havepythondbf()) GTEST_SKIP() << "python3-dbf not installed";
  std::string make = "cd '" + dir.path + "' && /usr/bin/python3 -c \"import dbf\n"
                     "t = dbf.Table('NOTES.DBF', 'KEY C(4); NOTE M'); t.open(dbf.READ_WRITE)\n"
                     "t.append(('A001', 'short')); t.close()\" 2>&1";
  ASSERT_EQ(runoutput(make), "");
  DONE d = kstrunone(dir, "USE NOTES\nGOTO 1\nREPLACE NOTE WITH REPLICATE('x', 65530)\n? 'not here'\n",
                     GetParam());
  EXPECT_EQ(d.code, 1) << d.err;
  EXPECT_EQ(d.out, "");
  EXPECT_NE(d.err.find("#106"), std::string::npos) << d.err;
  std::string read = runoutput("cd '" + dir.path + "' && /usr/bin/python3 -c \"import dbf\n"
                               "t = dbf.Table('NOTES.DBF'); t.open()\n"
                               "print(t[0].key, len(t[0].note), set(t[0].note))\" 2>&1");
  EXPECT_EQ(read, "A001 65499 {'x'}\n");
}

INSTANTIATE_TEST_SUITE_P(Editions, ChangePrograms, ::testing::Values("CDX", "MDX", "MTX"));

}  // namespace
