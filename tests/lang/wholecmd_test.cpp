// The whole-table commands with the language's expressions: APPEND FROM with a FOR condition,
// TOTAL over text and numeric key expressions, keys that compile to nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/wholecmd.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Claims an order and nothing else: the commands walk in natural order.
struct ORDERED : INDEXBINDING {
  int open(WORKAREA*, const char*, const char*) override { return 0; }
  void close(WORKAREA*) override {}
  int commit(WORKAREA*) override { return 0; }
  int updkeys(WORKAREA*, int, int) override { return 0; }
  int orderset(WORKAREA*, int) override { return 0; }
  int ordertag(WORKAREA*, const char*) override { return 0; }
  // Answers that order 1 is in force for whatever area is asked, with hasindex and tagcount
  // agreeing. No key stands behind it, since tagexpr and tagname return empty values.
  int ordernum(WORKAREA*) override { return 1; }
  void tempclose(WORKAREA*) override {}
  bool hasindex(const WORKAREA*) override { return true; }
  int tagcount(WORKAREA*) override { return 1; }
  CTYPE tagexpr(WORKAREA*, int) override { return CTYPE(); }
  CTYPE tagname(WORKAREA*, int) override { return CTYPE(); }
  bool tagunique(WORKAREA*, int) override { return false; }
  bool tagattr(WORKAREA*, int) override { return false; }
};

class WholeCmd : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    enginereset();
    arealistreset();
    wholecmdinstall();
  }
  void TearDown() override {
    arealistreset();
    // These hooks outlive the fixture, so they are emptied for tests that run later in the same
    // process.
    wholehooks = WHOLEHOOKS();
    dbfcondhook(nullptr);
  }
  std::string table(const char* name, const char* stru,
                    const std::vector<std::vector<std::string>>& rows) {
    std::string file = dir.file(name);
    EXPECT_EQ(dbfcreatetext(file.c_str(), stru), 0);
    // The file is filled in area 20 and the caller's area is selected again afterwards, so a
    // test's own curuse opens in the area it started from.
    int area = areanum();
    selectno(20);
    EXPECT_EQ(curuse(file.c_str()), 0);
    for (const auto& r : rows) {
      curappend();
      const char* names[] = {"KEY", "N", "NOTE"};
      for (size_t i = 0; i < r.size(); ++i) {
        // Column 1 is the numeric field N and goes in as a number; the other two go in as text.
        if (i == 1) curreplacenum(names[i], std::stod(r[i]));
        else curreplace(names[i], r[i].c_str());
      }
    }
    curclose();
    selectno(area);
    return file;
  }
  // Returns each record as its fields joined by "|", at full stored width, so blanks count in the
  // expected texts. It reads through area 21 and then goes back to the caller's area.
  std::vector<std::string> values(const std::string& file) {
    std::vector<std::string> out;
    int area = areanum();
    selectno(21);
    EXPECT_EQ(curuse(file.c_str()), 0);
    for (curgotop(); !cureof(); curskip(1)) {
      std::string row;
      for (const char* f : {"KEY", "N", "NOTE"}) {
        char* v = nullptr;
        char t = 0;
        int n = fieldvalue(f, &v, &t);
        // The field's length is taken from the return value, not from a closing zero.
        row += (row.empty() ? "" : "|") + (v ? std::string(v, size_t(n)) : std::string());
      }
      out.push_back(row);
    }
    curclose();
    selectno(area);
    return out;
  }
};

// One field per line: name, type, width and decimals. N is six wide with one decimal, so 3.5 reads
// as "   3.5".
const char* STRU = "KEY\tC\t3\t0\nN\tN\t6\t1\nNOTE\tC\t4\t0";

TEST_F(WholeCmd, TotalOverKeyExpressions) {
  std::string src = table("T.DBF", STRU, {{"A", "1.5", "a1"}, {"A", "2", "a2"}, {"B", "4", "b1"},
                                          {"b", "1", "b2"}, {"C", "3", "c1"}});
  ASSERT_EQ(curuse(src.c_str()), 0);
  arealist.cur->binding = new ORDERED;
  std::string out = dir.file("OUT.DBF");
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "UPPER(KEY)", -1), 0);
  // UPPER puts "B" and "b" in one group, giving 4 + 1 = 5.0, and A gives 1.5 + 2 = 3.5. NOTE comes
  // from the first record of each group.
  EXPECT_EQ(values(out), (std::vector<std::string>{"A  |   3.5|a1  ", "B  |   5.0|b1  ", "C  |   3.0|c1  "}));
  // a numeric key: 0 0 1 0 1
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "INT(N/3)", -1), 0);
  // Only neighbours with equal keys are added up. The first two records share key 0, while the
  // later 0 of "b" starts a group of its own.
  EXPECT_EQ(values(out), (std::vector<std::string>{"A  |   3.5|a1  ", "B  |   4.0|b1  ",
                                                   "b  |   1.0|b2  ", "C  |   3.0|c1  "}));
  // a bare field name is a key too
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "KEY", -1), 0);
  // Without UPPER the keys "B" and "b" differ, which leaves four groups.
  EXPECT_EQ(values(out).size(), 4u);
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "", -1), 147);
}

TEST_F(WholeCmd, AppendFromWithACondition) {
  std::string src = table("S.DBF", STRU, {{"A", "1", "x"}, {"B", "2", "y"}, {"C", "3", "x"}});
  std::string dst = table("D.DBF", STRU, {});
  ASSERT_EQ(curuse(dst.c_str()), 0);
  // The result is the number of records added. A has the right NOTE but fails N > 1, and B fails
  // on NOTE, so only C is taken.
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "NOTE = 'x' .AND. N > 1", KIND_PLAIN), 1);
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "N <= 2", KIND_PLAIN), 2);
  EXPECT_EQ(areanum(), 1);
  curclose();
  // C stands first because the first append took it; A and B follow in source order.
  EXPECT_EQ(values(dst), (std::vector<std::string>{"C  |   3.0|x   ", "A  |   1.0|x   ", "B  |   2.0|y   "}));
}

}  // namespace
