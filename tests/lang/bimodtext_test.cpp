// GETSCR and GETTAB over a small module catalogue behind the loader's seam, and GETBOX with no
// report running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "core/uitext.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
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
               {"TAB.LIST", "", "1\t0\tT1\t4\t'ab'\t\n1\t0\tT2\t3\t'long text'\t\n*\t0\tT3\t2\t'x'\t\n1\t1\tT4\t5\t1+2\t\n", "1111"}});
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

// Rows of a drawing, split at its line feeds.
std::vector<std::string> drawn(const BOXMODULE& b) {
  std::vector<std::string> rows;
  std::string out = boxdraw(b, [](const std::string& e) { return e; });   // values: the text itself
  size_t at = 0;
  for (size_t e; (e = out.find('\n', at)) != std::string::npos; at = e + 1) rows.push_back(out.substr(at, e - at));
  return rows;
}

TEST(BoxDraw, FramesTitlesTextItemsAndTotals) {
  uint8_t setfont = sysvar.setfont;
  sysvar.setfont = 1;
  arraysetstr(msgtab, "++--++||++--++||<<-->>", 2);   // styles 1 and 3
  // a screen box of style 1: frame, centred title, the text from the row below the top
  BOXMODULE b;
  b.top = 1, b.left = 0, b.bottom = 5, b.right = 10, b.style = 1, b.titlepos = 1, b.screen = true;
  b.title = "AB";
  b.text = "hello\r\nworld";
  b.items = {{"1", "2", "4", "2", "", "xy"}};
  std::vector<std::string> r = drawn(b);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "");
  EXPECT_EQ(r[1], "++--AB----++");
  EXPECT_EQ(r[2], "||hello   ||");
  EXPECT_EQ(r[3], "||worxy   ||");   // the item at its line 2, column 4 of the inner area
  EXPECT_EQ(r[5], "++--------++");
  // style 3: a separator under the title row, the text starts at top + 3
  b.style = 3;
  r = drawn(b);
  EXPECT_EQ(r[3], "<<-------->>");
  EXPECT_EQ(r[4], "||hello   ||");
  // a table box: titles, values down to the last row, the total column after "Total:"
  BOXMODULE t;
  t.top = 0, t.left = 0, t.bottom = 6, t.right = 30, t.style = 1, t.keep = 2;
  t.items = {{"1", "0", "NAME", "9", "", "abc"}, {"1", "1", "SUM", "5", "", "12"}};
  uilanguage = 2;
  r = drawn(t);
  ASSERT_EQ(r.size(), 7u);
  // the separator at s = 6 - 2 - 1 ends the item area: the total stands on it
  EXPECT_EQ(r[1].substr(2, 15), "NAME      SUM  ");
  EXPECT_EQ(r[2].substr(2, 15), "abc       12   ");
  EXPECT_EQ(r[3], "<<----Total:12   ------------->>");
  uilanguage = 1;   // the caption in the language in force
  EXPECT_EQ(drawn(t)[3], "<<-----\xA6X\xADp:12   ------------->>");
  sysvar.setfont = setfont;
  arraysetstr(msgtab, "", 2);
}

TEST(BoxDraw, TotalEndsBeforeItsColumn) {
  BOXMODULE t;
  t.top = 0, t.left = 0, t.bottom = 5, t.right = 40, t.style = 5;   // unframed: the inner area is the box
  t.items = {{"1", "0", "A", "9", "", "a"}, {"1", "1", "T", "4", "", "9"}};
  uilanguage = 2;
  std::vector<std::string> r = drawn(t);
  uilanguage = 1;
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].substr(0, 14), "A         T   ");
  EXPECT_EQ(r[5].substr(4, 10), "Total:9   ");   // offset 10: "Total:" in columns 4 to 9
}

TEST_F(ModText, GetBoxDrawsOnlyWhileAReportRuns) {
  EXPECT_EQ(exprvalue("GETBOX('SCR ANY')"), "C:");
  EXPECT_EQ(reportlog().count, 0);
  biseam.reporting = [] { return true; };
  EXPECT_EQ(exprvalue("GETBOX('SCR NONE')"), "C:");   // a missing module: message 83
  EXPECT_EQ(reportlog().num, 83);
  biseam.reporting = nullptr;
}

}  // namespace
