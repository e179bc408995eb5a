// The default browse table and edit screen: item rows, screen text and header byte for byte
// from field lists, the pairing of short fields on tables of more than 11 fields, and the
// labels and title a dictionary record gives a real table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lang/defbrowse.h"
#include "lang/intp.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<DEFFIELD> mixed() {
  return {{"NAME", 'C', 50, 0, "", ""}, {"PRICE", 'N', 8, 2, "", ""}, {"OK", 'L', 1, 0, "", ""},
          {"DAY", 'D', 8, 0, "", ""},   {"NOTE", 'M', 10, 0, "", ""}, {"PIC", 'B', 10, 0, "", ""},
          {"QTY", 'N', 5, 0, "", ""}};
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST(DefBrowse, BrowseRowsAndHeader) {
  DEFMODULE m;
  defbuild(DEFBROWSE, mixed(), "ORDERS", "ORDERS", 80, m);
  EXPECT_EQ(m.rows,
            "0\t0\t\"NAME\"\t30\tNAME\t\"@S30\"\t\t\t1\n"
            "0\t0\t\"PRICE\"\t 8\tPRICE\t\"99999.99\"\t\t\t1\n"
            "0\t0\t\"OK\"\t 2\tOK\t\"L\"\t\t\t1\n"
            "0\t0\t\"DAY\"\t 8\tDAY\t\"\"\t\t\t1\n"
            "0\t0\t\"NOTE\"\t30\tNOTE\t\"@M,A,30,512\"\t\t\t1\n"
            "0\t0\t\"QTY\"\t 5\tQTY\t\"99999\"\t\t\t1\n");
  EXPECT_EQ(m.width, 31 + 9 + 3 + 9 + 31 + 6);
  EXPECT_EQ(m.header, "TABBRW,ORDERS  " + pad("ORDERS", 60) + "80.");
  defbuild(DEFBROWSERUN, mixed(), "ORDERS", "", 200, m);
  EXPECT_EQ(m.header.substr(m.header.size() - 3), "89.");

  // a long label widens a short column and can make it scroll
  std::vector<DEFFIELD> f = {{"A", 'C', 5, 0, "LABEL()", "Seven77"},
                             {"B", 'C', 10, 0, "X", std::string(35, 'x')}};
  defbuild(DEFBROWSE, f, "T", "T", 80, m);
  EXPECT_EQ(m.rows,
            "0\t0\tLABEL()\t 7\tA\t\"\"\t\t\t1\n"
            "0\t0\tX\t30\tB\t\"@S30\"\t\t\t1\n");
}

TEST(DefBrowse, EditRowsPromptAndHeader) {
  DEFMODULE m;
  defbuild(DEFEDIT, mixed(), "ORDERS", "Orders", 20, m);
  EXPECT_EQ(m.rows,
            "0\t 1\t 12\t40\tNAME\t\"@S40\"\t\t\t1\n"
            "0\t 2\t 12\t 8\tPRICE\t\"99999.99\"\t\t\t1\n"
            "0\t 3\t 12\t 1\tOK\t\"L\"\t\t\t1\n"
            "0\t 4\t 12\t 8\tDAY\t\"\"\t\t\t1\n"
            "0\t 5\t 12\t40\tNOTE\t\"@M,3,40,512\"\t\t\t1\n"
            "0\t 8\t 12\t 5\tQTY\t\"99999\"\t\t\t1\n");
  EXPECT_EQ(m.lines, 8);
  EXPECT_EQ(m.prompt,
            "      NAME:\n     PRICE:\n        OK:\n       DAY:\n      NOTE:\n\n\n       QTY:");
  EXPECT_EQ(m.header, "SCREDT,ORDERS  " + pad("Orders", 60) + " 8.");
  defbuild(DEFEDIT, mixed(), "ORDERS", "Orders", 6, m);
  EXPECT_EQ(m.header.substr(m.header.size() - 3), " 6.");   // the window's height caps it
}

// Lines and columns of each row of an edit screen.
std::vector<std::pair<int, int>> places(const std::string& rows) {
  std::vector<std::pair<int, int>> out;
  size_t at = 0;
  while (at < rows.size()) {
    size_t end = rows.find('\n', at);
    std::string r = rows.substr(at, end - at);
    at = end + 1;
    size_t t1 = r.find('\t'), t2 = r.find('\t', t1 + 1), t3 = r.find('\t', t2 + 1);
    out.push_back({std::stoi(r.substr(t1 + 1, t2 - t1 - 1)), std::stoi(r.substr(t2 + 1, t3 - t2 - 1))});
  }
  return out;
}

TEST(DefBrowse, TwelveShortFieldsArePaired) {
  std::vector<DEFFIELD> f;
  for (int i = 1; i <= 12; ++i) f.push_back({"F" + std::to_string(100 + i).substr(1), 'C', 5, 0, "", ""});
  DEFMODULE m;
  std::vector<DEFFIELD> eleven(f.begin(), f.begin() + 11);
  defbuild(DEFEDIT, eleven, "T", "T", 25, m);
  EXPECT_EQ(m.lines, 11);
  for (auto [line, col] : places(m.rows)) EXPECT_EQ(col, 12) << line;

  defbuild(DEFEDIT, f, "T", "T", 25, m);
  EXPECT_EQ(m.lines, 6);
  std::vector<std::pair<int, int>> want;
  for (int l = 1; l <= 6; ++l) want.insert(want.end(), {{l, 12}, {l, 46}});
  EXPECT_EQ(places(m.rows), want);
  EXPECT_EQ(m.prompt.substr(0, m.prompt.find('\n')), "       F01:" + std::string(30, ' ') + "F02:");

  // long labels: the first from column 0, the second from column 34; a wide field or a memo
  // keeps its own line
  f[1].label = "LONGLABEL123";
  f[3].len = 23;   // 23 > 32 - 10
  f[4].type = 'M';
  defbuild(DEFEDIT, f, "T", "T", 25, m);
  auto p = places(m.rows);
  EXPECT_EQ(p[1], std::make_pair(1, 48));   // 12 + 36
  EXPECT_EQ(p[2], std::make_pair(2, 12));
  EXPECT_EQ(p[3], std::make_pair(3, 12));   // too wide to share
  EXPECT_EQ(p[4], std::make_pair(4, 12));   // a memo never shares and takes three lines
  EXPECT_EQ(p[5], std::make_pair(7, 12));
  EXPECT_EQ(p[6], std::make_pair(7, 46));
  EXPECT_EQ(m.prompt.substr(0, m.prompt.find('\n')),
            "       F01:" + std::string(23, ' ') + "LONGLABEL123:");
}

// A fake catalogue: the dictionary record is record 1 of the table in area 5.
MODPLACE fakeload(char*, const char* kind, int) {
  MODPLACE p;
  p.area = int16_t(areanum());
  p.missing = std::string(kind) == "DBF" ? 0 : 1;
  selectno(5);
  curgoto(1);
  return p;
}
void fakerestore(const MODPLACE& p) { selectno(p.area); }

TEST(DefBrowse, LabelsAndTitleFromTheDictionary) {
  enginereset();
  arealistreset();
  TempDir dir;
  std::string table = dir.file("ORDERS.DBF"), dict = dir.file("DICT.DBF");
  ASSERT_EQ(dbfcreatetext(table.c_str(), "NO\tN\t6\t1\nPRICE\tN\t8\t2\nMEMO\tM\t10\t0"), 0);
  ASSERT_EQ(dbfcreatetext(dict.c_str(), "NAME\tC\t60\t0\nREMARK1\tM\t10\t0"), 0);

  ASSERT_EQ(curuse(table.c_str()), 0);
  DEFMODULE m;
  CTYPE compiled;
  ASSERT_TRUE(defbrowsetext(DEFBROWSE, 80, m, compiled));   // no catalogue: names
  EXPECT_EQ(m.rows.substr(0, m.rows.find('\n')), "0\t0\t\"NO\"\t 6\tNO\t\"9999.9\"\t\t\t1");
  EXPECT_EQ(m.header.substr(0, 15), "TABBRW,ORDERS  ");
  EXPECT_EQ(std::count(ctypetext(compiled), ctypetext(compiled) + compiled.length, '\n'), 3);

  selectno(5);
  ASSERT_EQ(curuse(dict.c_str()), 0);
  curappend();
  curreplace("NAME", "'Orders of '+'May'");
  curreplace("REMARK1", "NO\ta\tb\tc\t\nPRICE\ta\tb\tc\t\"Unit \"+\"price\"\nOTHER\ta\tb\tc\t\"x\"");
  selectno(1);
  MODSEAM saved = modseam;
  modseam.load = fakeload;
  modseam.restore = fakerestore;
  std::vector<DEFFIELD> fields;
  std::string title;
  ASSERT_TRUE(deffields(fields, title));
  modseam = saved;
  EXPECT_EQ(areanum(), 1);
  EXPECT_EQ(title, "Orders of May");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].label, "");
  EXPECT_EQ(fields[1].labelexpr, "\"Unit \"+\"price\"");
  EXPECT_EQ(fields[1].label, "Unit price");
  EXPECT_EQ(fields[2].type, 'M');

  // no table: nothing
  selectno(9);
  EXPECT_FALSE(defbrowsetext(DEFEDIT, 25, m, compiled));
  arealistreset();
}

}  // namespace
