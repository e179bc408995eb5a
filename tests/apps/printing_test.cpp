// Printing as a user meets it in KESTRA run headless: reports into the print file, read back
// from outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/big5conv.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char SYSVAR[] = "USE CUST\nRETURN .T.\n";
// The report over the table into the print file, without its range and printer screens.
const char MAIN[] = "REP(\"CUST\", \"0011110\")\nRETURN .F.\n";
const char CUST[] =
    "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nFIELD\tAMT\tN\t7\t2\n"
    "ROW\tA001\tWang\t1.25\nROW\tB002\tChen\t22.50\nROW\tC003\tLin\t3.00\n";

// A report of one record band: its item rows (band, line, column, width, expression, picture);
// its output (NO11): 3 the print file, 1 the printer (headless: the PDF printer).
std::string report(const std::vector<std::string>& items, int output = 3) {
  std::string r = "NAME\t\"Customers\"\nREMARK2\tCUST '' .NOT.EOF()\n";
  for (const std::string& i : items) r += "REMARK3\t" + i + "\n";
  return r + "NO3\t40\nNO5\t60\nNO6\t60\nNO8\t1\nNO9\t1\nNO10\t1\nNO11\t" + std::to_string(output) + "\nNO12\t1\n";
}

// The print file's lines, trailing blanks cut, up to the last line with text.
std::vector<std::string> lines(const std::string& prn) {
  std::vector<std::string> out;
  std::string l;
  for (char c : prn) {
    if (c == '\n' || c == '\x1a' || c == '\f') {
      while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
      out.push_back(l);
      l.clear();
    } else {
      l += c;
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A record band of two lines keeps each record's lines together, below the record before,
// whatever the columns of its items and the order they are listed in.
TEST(Printing, ABandOfTwoLinesNeverOverlapsTheNextRecord) {
  struct CASE {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::string> want;
  } cases[] = {
      {"name, then the amount under it",
       {"1\t1\t1\t10\tNAME\t", "1\t2\t15\t7\tAMT\t\"9999.99\""},
       {"Wang", "                 1.25", "Chen", "                22.50", "Lin", "                 3.00"}},
      {"code right of the name's line",
       {"1\t1\t12\t4\tCODE\t", "1\t2\t1\t10\tNAME\t"},
       {"           A001", "Wang", "           B002", "Chen", "           C003", "Lin"}},
      {"the second line listed first",
       {"1\t2\t15\t7\tAMT\t\"9999.99\"", "1\t1\t1\t10\tNAME\t"},
       {"Wang", "                 1.25", "Chen", "                22.50", "Lin", "                 3.00"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    makecatalogue(t, "CDX", SYSVAR, MAIN,
                  {{"INT.UGENMAIN.prg", MAIN}, {"CUST.tbl", CUST}, {"REP.CUST.fld", report(c.items)}});
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", ""}});
    EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
    EXPECT_EQ(readbytes(t.file("cat/ERROR.LOG")), "");
    std::vector<std::string> got = lines(readbytes(t.file("cat/TEMP01.PRN")));
    EXPECT_EQ(got, c.want);
  }
}

// A report printing to the PDF printer takes an Esc typed ahead of it: it stops, no file is
// written and the status line says so. Any other key typed ahead is not the report's: the
// report prints whole and the program reads the key after it.
TEST(Printing, EscStopsAPdfReportAndOtherKeysStayForWhatFollows) {
  const char main[] = "REP(\"CUST\", \"0011110\")\nK = INKEY(0)\n@ 5 1 SAY \"KEY \" + STR(K, 3)\nK = INKEY(0)\nRETURN .F.\n";
  struct CASE {
    const char* keys;
    size_t pdfs;
    const char* shown;
  } cases[] = {
      {"<ESC>", 0, "Printing stopped"},
      {"Q", 1, "KEY  81"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir t;
    makecatalogue(t, "CDX", SYSVAR, main,
                  {{"INT.UGENMAIN.prg", main}, {"CUST.tbl", CUST},
                   {"REP.CUST.fld", report({"1\t1\t1\t10\tNAME\t"}, 1)}});
    fs::create_directories(t.file("pdf"));
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", c.keys}, {"KSTTMP", t.file("pdf")}});
    EXPECT_EQ(r.code, 3) << r.err << r.screen;
    size_t pdfs = 0;
    for (const auto& e : fs::directory_iterator(t.file("pdf"))) pdfs += e.path().extension() == ".pdf";
    EXPECT_EQ(pdfs, c.pdfs);
    EXPECT_NE(big5toutf8(r.screen).find(c.shown), std::string::npos) << big5toutf8(r.screen);
  }
}

// A print file still open when the program ends, through its end or when the key script ran
// out, is closed: what was written is in it, then the end byte.
TEST(Printing, APrintFileOpenAtTheEndIsClosedWithItsEndByte) {
  for (const char* end : {"RETURN .F.\n", "K = INKEY(0)\nRETURN .F.\n"}) {
    SCOPED_TRACE(end);
    std::string main = std::string("DEVICE(4, \"OUT.PRN\")\n@ 1 1 SAY \"hello\"\n") + end;
    TempDir t;
    makecatalogue(t, "CDX", SYSVAR, main, {{"INT.UGENMAIN.prg", main}, {"CUST.tbl", CUST}});
    RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", ""}});
    EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
    std::string out = readbytes(t.file("cat/OUT.PRN"));
    EXPECT_NE(out.find("hello"), std::string::npos) << out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\x1a');
  }
}

// One table grouped by the first part of its tag's key (DOCTOR+DTOS(VDATE)): the loop's second
// level is the same table with the key DOCTOR, so each doctor prints once with the visits under
// it in date order, the first beside the name, then the doctor's total (more than one visit)
// and the grand total.
TEST(Printing, AReportGroupsOneTableByTheFirstPartOfAnExpressionKey) {
  TempDir t;
  makecatalogue(
      t, "CDX", "USE VISITS ORDER DV\nRETURN .F.\n", "REP(\"VISITS\", \"0011110\")\nRETURN .F.\n",
      {{"VISITS.tbl",
        "FIELD\tDOCTOR\tC\t8\t0\nFIELD\tVDATE\tD\t8\t0\nFIELD\tFEE\tN\t7\t2\nTAG\tDV\tDOCTOR+DTOS(VDATE)\n"
        "ROW\tLEE\t20240305\t300\nROW\tCHEN\t20240302\t200\nROW\tLEE\t20240301\t150\nROW\tCHEN\t20240310\t250\n"
        "ROW\tWU\t20240311\t100\n"},
       {"REP.VISITS.fld",
        "NAME\t\"Visits\"\nREMARK2\tVISITS \"\" .NOT.EOF() VISITS DOCTOR\nREMARK3\t1\t1\t1\t8\tDOCTOR\t\n"
        "REMARK3\t2\t1\t10\t8\tVDATE\t\nREMARK3\t2\t1\t20\t8\tFEE\t\"99999.99\"\t\t\t\t11\n"
        "SIGN2\t\"Total\",\"Subtotal\"\nNO3\t40\nNO5\t60\nNO6\t60\nNO8\t1\nNO9\t1\nNO10\t1\nNO11\t3\nNO12\t1\n"}});
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", ""}});
  EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
  EXPECT_EQ(readbytes(t.file("cat/ERROR.LOG")), "");
  EXPECT_EQ(lines(readbytes(t.file("cat/TEMP01.PRN"))),
            (std::vector<std::string>{"CHEN     03/02/24    200.00", "         03/10/24    250.00",
                                      "           Subtotal  450.00", "LEE      03/01/24    150.00",
                                      "         03/05/24    300.00", "           Subtotal  450.00",
                                      "WU       03/11/24    100.00", "              Total 1000.00"}));
}

}  // namespace
