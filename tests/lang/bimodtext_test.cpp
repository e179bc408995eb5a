// GETSCR and GETTAB over a small module catalogue behind the loader's seam, and GETBOX with no
// report running.
#include <gtest/gtest.h>

#include <string>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/bi/bi_sys.h"
#include "lang/editioninstall.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

class ModText : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    enginereset();
    arealistreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    maketable(dir.file("CAT.DBF"),
              "MODULE\tC\t20\t0\nREMARK1\tM\t10\t0\nREMARK3\tM\t10\t0\nSIGN4\tC\t20\t0", "MOD\tMODULE\t0\t0\n",
              {{"SCR.FORM", "Line one\r\n\xA4\xA4\xA4\xE5 two\r\nthree", "", ""},
               {"TAB.LIST", "", "1\t0\t'ab'\t4\tT1\t\n1\t0\t'long text'\t3\tT2\t\n*\t0\t'x'\t2\tT3\t\n1\t1\t1+2\t5\tT4\t\n", "1111"}});
    catalogueseam(areanum());
    selectno(1);
    reportlogreset();
  }
  void TearDown() override {
    modseam = MODSEAM();
    arealistreset();
    resolvereset();
    enginereset();
  }
};

TEST_F(ModText, ScreenLinesAndTableColumns) {
  struct Case {
    const char* expr;
    std::string value;
  } cases[] = {
      {"GETSCR('form')", "C:Line one\n\xA4\xA4\xA4\xE5 two\nthree\n"},
      {"GETSCR('FORM',2)", "C:\xA4\xA4\xA4\xE5 two\nthree\n"},
      {"GETSCR(' ')", "C:"},
      // the starred column is passed over; widths grow to the value; numbers as SAY writes them
      {"GETTAB('list')", "C:ab   long text 3     "},
      {"GETTAB('LIST','0100')", "C:long text "},
      {"GETTAB('LIST','1')", "C:ab   "},   // missing switches are 0 when some are given
      {"GETBOX('ANY')", "C:"},            // no report running
  };
  for (const Case& c : cases) EXPECT_EQ(exprvalue(c.expr), c.value) << c.expr;
  EXPECT_EQ(areanum(), 1);
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_EQ(exprvalue("GETSCR('NONE')"), "C:");
  EXPECT_EQ(reportlog().num, 83);
  EXPECT_EQ(reportlog().text, "SCR.NONE");
}

}  // namespace
