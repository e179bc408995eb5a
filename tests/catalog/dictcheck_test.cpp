// UNIQUE of the generator: a table definition's unique marks reach the table's index file in
// each edition; a missing table file is a warning (except the system's own tables).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/report.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/dictcheck.h"
#include "catalog/modload.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "tests/catalog/gentest.h"
#include "tests/support/testsupport.h"

namespace {

class DictCheck : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;

  void SetUp() override {
    languagereset();
    resolveset.datadir = dir.path + "/";
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    ASSERT_EQ(cataloguecreate(dir.file("SYSTEM.DBF").c_str()), 0);
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
  }
  void TearDown() override {
    modseam = MODSEAM();
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
  }

  // PEOPLE with tags NAME and CITY, neither unique in the file.
  void people() {
    ASSERT_EQ(dbfcreatetext(dir.file("PEOPLE").c_str(), "NAME\tC\t10\t0\nCITY\tC\t10\t0"), 0);
    selectno(1);
    ASSERT_EQ(curuse(dir.file("PEOPLE.DBF").c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, "NAME\tNAME\nCITY\tCITY\n", BUILDPROD), 0);
    curuse("");
  }
  bool unique(int tag) {
    selectno(1);
    EXPECT_EQ(curuse(dir.file("PEOPLE.DBF").c_str()), 0);
    bool on = dbftagunique(arealist.cur, tag);
    curuse("");
    return on;
  }
};

TEST_P(DictCheck, UniqueRowsOfTheDefinitionReachTheIndexFile) {
  people();
  // The definition's empty cells read as "0": only CITY is unique.
  ASSERT_EQ(modulewrite("DBF.PEOPLE", "REMARK2", "NAME\tNAME\t\t\nCITY\tCITY\t\t1", nullptr), 0);
  selectno(3);
  EXPECT_EQ(dbfdictcheck("people"), 0);
  EXPECT_EQ(areanum(), 3);
  EXPECT_FALSE(unique(1));
  EXPECT_TRUE(unique(2));
  reportlogreset();
  EXPECT_EQ(dbfdictcheck("NOSUCH"), 0);   // no definition: nothing
  EXPECT_EQ(dbfdictcheck("SYSTEM"), 0);
  EXPECT_EQ(reportlog().count, 0);
}

TEST_P(DictCheck, AMissingTableFileIsAWarningExceptForTheSystemTables) {
  ASSERT_EQ(modulewrite("DBF.GONE", "REMARK2", "NAME\tNAME\t0\t1", nullptr), 0);
  ASSERT_EQ(modulewrite("DBF.USER", "REMARK2", "NAME\tNAME\t0\t1", nullptr), 0);
  EXPECT_EQ(dbfdictcheck("USER"), 0);   // a warning box here would find no key and fail
  pfscriptkeys({13});                    // the key that closes the warning
  EXPECT_EQ(dbfdictcheck("GONE"), 0);
  EXPECT_FALSE(pfkeywaiting()) << "the warning was shown";
}

INSTANTIATE_TEST_SUITE_P(Editions, DictCheck, ::testing::Values("CDX", "MDX", "MTX"));

}  // namespace
