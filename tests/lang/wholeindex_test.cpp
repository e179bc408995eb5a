// Whole-table commands on indexed tables in every edition that has an index binding: TOTAL in
// the order of a tag, PACK both ways and ZAP rebuilding the index, APPEND FROM adding the new
// records' keys; the order after each is the order of the records that are left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/report.h"
#include "lang/editioninstall.h"
#include "lang/wholecmd.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfnav.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

const std::vector<DBFCOL> COLS = {{"KEY", 'C', 3}, {"AMT", 'N', 6, 1}};

class WholeIndex : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table = dir.file("T.DBF");

  void SetUp() override {
    enginereset();
    arealistreset();
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    wholecmdinstall();
  }
  void TearDown() override {
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    wholehooks = WHOLEHOOKS();
    dbfcondhook(nullptr);
    enginereset();
  }
  // Keys "E", "B", "D", "A", "C", "B" with amounts 1 to 6; deleted records as given; indexed on
  // KEY, order 1.
  void make(std::vector<int> deleted) {
    std::vector<std::vector<std::string>> rows;
    const char* keys[] = {"E", "B", "D", "A", "C", "B"};
    for (int i = 0; i < 6; ++i) rows.push_back({keys[i], std::to_string(i + 1) + ".0"});
    writebytes(table, dbfbytes(COLS, rows));
    ASSERT_EQ(curuse(table.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tKEY\n", BUILDPROD), 0) << reportlog().num;
    for (int d : deleted) {
      curgoto(d);
      curdelete();
    }
    ASSERT_EQ(curorderset(1), 0);
  }
  // KEY and AMT of every record in the current order.
  std::vector<std::string> walk() {
    std::vector<std::string> out;
    for (curgotop(); !cureof() && out.size() < 50; curskip(1)) {
      char* v = nullptr;
      char t = 0;
      int n = fieldvalue("KEY", &v, &t);
      std::string row(v, size_t(n));
      n = fieldvalue("AMT", &v, &t);
      out.push_back(row + std::string(v, size_t(n)));
    }
    return out;
  }
};

TEST_P(WholeIndex, TotalInTheOrderOfATag) {
  make({});
  std::string out = dir.file("TOT.DBF");
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "KEY", -1), 0);
  selectno(2);
  ASSERT_EQ(curuse(out.c_str()), 0);
  EXPECT_EQ(walk(), (std::vector<std::string>{"A     4.0", "B     8.0", "C     5.0", "D     3.0",
                                              "E     1.0"}));
}

TEST_P(WholeIndex, PackBothWaysRebuildsTheIndex) {
  for (int safe : {1, 0}) {
    SCOPED_TRACE(safe ? "through a copy" : "in place");
    make({2, 3});
    char flag = readbytes(table)[28];   // the production-index flag stays
    safetyset(safe);
    EXPECT_EQ(curpack(true), 0);
    EXPECT_EQ(curordernum(), 1);
    EXPECT_EQ(walk(), (std::vector<std::string>{"A     4.0", "B     6.0", "C     5.0", "E     1.0"}));
    curclose();
    EXPECT_EQ(readbytes(table)[28], flag);
    ASSERT_EQ(curuse(table.c_str()), 0);
    ASSERT_EQ(curorderset(1), 0);
    EXPECT_EQ(walk(), (std::vector<std::string>{"A     4.0", "B     6.0", "C     5.0", "E     1.0"}));
    curclose();
  }
}

TEST_P(WholeIndex, ZapThenAppendFrom) {
  std::string src = dir.file("SRC.DBF");
  writebytes(src, dbfbytes(COLS, {{"Q", "1.0"}, {"C", "2.0"}, {"M", "3.0"}}));
  make({});
  EXPECT_EQ(curzap(), 0);
  EXPECT_EQ(walk(), std::vector<std::string>{});
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "", KIND_PLAIN), 3);
  EXPECT_EQ(walk(), (std::vector<std::string>{"C     2.0", "M     3.0", "Q     1.0"}));
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "AMT > 1", KIND_PLAIN), 2);
  EXPECT_EQ(walk(), (std::vector<std::string>{"C     2.0", "C     2.0", "M     3.0", "M     3.0",
                                              "Q     1.0"}));
}

INSTANTIATE_TEST_SUITE_P(Editions, WholeIndex, ::testing::Values("CDX", "MDX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
