// A report over a one-to-many relation (orders and their items, a total per order and for the
// report), printed by KESTRA headless in each edition: after an order was added in the
// orders' form in the same run, it prints what a fresh start prints; with separator codes or
// without them, an order's items on its own lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

namespace {

// The items first, then the orders with their rule: kind 2, the items of the order's number.
const char SYSVAR[] = "USE ITEMS ORDER ORDNO\nDBFRELA()\nSELECT 2\nUSE ORDERS ORDER ORDNO\nDBFRELA()\nRETURN .T.\n";
// With the word A the orders' form first; then the report, without its range and printer screens.
const char MAIN[] = "W = TRIM(_DOS_PARA)\nIF W = \"A\"\n  MSR(\"ORDERS\")\nENDIF\nREP(\"ORDERS\", \"0011110\")\nRETURN .F.\n";

const char ORDERS[] = "FIELD\tORDNO\tC\t4\t0\nFIELD\tCUST\tC\t10\t0\nTAG\tORDNO\tORDNO\nROW\tA001\tWang\nROW\tB002\tChen\n";
const char ITEMS[] =
    "FIELD\tORDNO\tC\t4\t0\nFIELD\tPRODUCT\tC\t10\t0\nFIELD\tAMT\tN\t7\t2\nTAG\tORDNO\tORDNO\n"
    "ROW\tA001\tpen\t1.25\nROW\tA001\tink\t2.50\nROW\tB002\tpad\t3.00\nROW\tB002\tcup\t4.75\n";
const char RULES[] = "NAME\torders\nREMARK1\tORDNO\tC\t4\t0\nREMARK1\tCUST\tC\t10\t0\nREMARK3\t2\tITEMS\tORDNO\n";
// The form: A adds an order (its number, then its customer and Enter).
const char FORM[] =
    "SET\tNAME\t\"Orders\"\nSET\tSIGN2\tORDERS\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t10\nSET\tNO4\t60\nSET\tNO5\t1\n"
    "SET\tREMARK1\t Order:\nSET\tREMARK1\t Customer:\nSET\tREMARK2\t1\tAdd A\tAdd\tA\tADD()\n"
    "ITEM\t0\t1\t12\t4\tORDNO\t\"\"\nITEM\t0\t2\t12\t10\tCUST\t\"\"\n";
// Each order, under it its items (level 2) with their amounts, totalled per order and for the
// report when totals is "11"; the separator codes seps; into the print file (output 3).
std::string report(const std::string& seps, const std::string& totals) {
  return "NAME\t\"Orders\"\nREMARK2\tORDERS '' .NOT.EOF() ITEMS ORDNO\nREMARK3\t1\t1\t1\t4\tORDNO\t\n"
         "REMARK3\t2\t1\t6\t10\tPRODUCT\t\nREMARK3\t2\t1\t17\t7\tAMT\t\"9999.99\"\t\t\t\t" + totals +
         "\nSIGN2\t\"Total\",\"Sub\"\nSIGN3\t" + seps +
         "\nNO3\t40\nNO5\t60\nNO6\t60\nNO8\t1\nNO9\t1\nNO10\t1\nNO11\t3\nNO12\t1\n";
}

class ReportAfterAdd : public ::testing::TestWithParam<const char*> {
 protected:
  // A new catalogue folder with the tables as they were made and the report's text.
  void fresh(const std::string& rep) {
    t = std::make_unique<TempDir>();
    makecatalogue(*t, GetParam(), SYSVAR, MAIN,
                  {{"INT.UGENMAIN.prg", MAIN},
                   {"ORDERS.tbl", ORDERS},
                   {"ITEMS.tbl", ITEMS},
                   {"DBF.ORDERS.fld", RULES},
                   {"SCR.ORDERS.tab", FORM},
                   {"REP.ORDERS.fld", rep}});
  }
  // One run as the user: the word, the keys; the print file it wrote ("" none).
  std::string printed(const char* word, const std::string& keys) {
    std::remove(t->file("cat/TEMP01.PRN").c_str());
    RESULT r = run(*t, GetParam(), {"U", std::string("P:") + word}, {{"KST_KEYS", keys}});
    EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
    EXPECT_EQ(readbytes(t->file("cat/ERROR.LOG")), "");
    return readbytes(t->file("cat/TEMP01.PRN"));
  }
  std::unique_ptr<TempDir> t;
};

// An order added in the form, its number sorting among the others or after them: the report
// printed next in the same run has every item of every order and each order's total, and is
// byte for byte what KESTRA started afresh prints. Without separator codes (no line between
// records) an order's first item is on the order's line, never on the line of an order before
// it that has no items, and the next order starts below the items of the one before.
TEST_P(ReportAfterAdd, PrintsWhatAFreshStartPrints) {
  struct CASE {
    const char* order;
    const char* seps;
    const char* totals;
    std::vector<const char*> lines;
  } cases[] = {
      {"C003", "01100", "11",
       {"A001 pen           1.25", "     ink           2.50", "             Sub   3.75", "B002 pad           3.00",
        "     cup           4.75", "             Sub   7.75", "C003", "           Total  11.50"}},
      {"A500", "01100", "11",
       {"A001 pen           1.25", "     ink           2.50", "             Sub   3.75", "A500", "B002 pad           3.00",
        "     cup           4.75", "             Sub   7.75", "           Total  11.50"}},
      {"A500", "", "11",
       {"A001 pen           1.25", "     ink           2.50", "             Sub   3.75", "A500", "B002 pad           3.00",
        "     cup           4.75", "             Sub   7.75", "           Total  11.50"}},
      {"A500", "", "00",
       {"A001 pen           1.25", "     ink           2.50", "A500", "B002 pad           3.00", "     cup           4.75"}},
      {"C003", "00000", "00",
       {"A001 pen           1.25", "     ink           2.50", "B002 pad           3.00", "     cup           4.75", "C003"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " seps '" + c.seps + "' totals " + c.totals);
    fresh(report(c.seps, c.totals));
    std::string added = printed("A", std::string("A ") + c.order + " Li<ENTER> <ESC>");
    std::string fresh = printed("R", "");
    std::string want;
    for (const char* l : c.lines) want += std::string(l) + "\r\n";
    EXPECT_EQ(fresh.substr(0, want.size()), want) << fresh;
    EXPECT_EQ(added, fresh);
  }
}

INSTANTIATE_TEST_SUITE_P(Kestra, ReportAfterAdd, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
