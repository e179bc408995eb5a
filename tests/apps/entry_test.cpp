// Data entry as a user meets it, headless by scripted keys: number cells and items in their
// fields' own widths and decimals (or their pictures'), forms that show their record when they
// open, memo and logical items, a report's numbers, a print of no copies; what was typed is read
// back from outside (python3-dbf).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/big5conv.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

namespace {

// Two records: A001 with a false logical, B002 with a true one.
const char ENTRYTBL[] =
    "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t5\t0\nFIELD\tPRICE\tN\t8\t2\nFIELD\tRATE\tN\t9\t2\nFIELD\tOK\tL\t1\t0\n"
    "ROW\tA001\t3\t1.50\t1.25\tF\nROW\tB002\t4\t84163\t2\tT\n";
const char NOTESTBL[] = "FIELD\tCODE\tC\t4\t0\nFIELD\tNOTE\tM\t10\t0\nROW\tN001\n";
// The items of an order, empty (the browse starts with a new row), and numbers to total: N6.1
// and N7.2 without a picture, an amount under its picture.
const char LINESTBL[] = "FIELD\tPRODUCT\tC\t20\t0\nFIELD\tQTY\tN\t5\t0\nFIELD\tPRICE\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\n";
const char SUMSTBL[] =
    "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t6\t1\nFIELD\tRATE\tN\t7\t2\nFIELD\tAMOUNT\tN\t10\t2\n"
    "ROW\tA105\t1.5\t2.25\t12500.50\nROW\tH450\t1.0\t2.45\t3150.75\nROW\tB230\t0.0\t0.00\t760.00\n";

// A browse of the table's columns under the pictures given (empty: none).
std::string browse(const char* qty, const char* price, const char* rate) {
  return std::string("SET\tNAME\t\"Entry\"\nSET\tSIGN2\tENTRY\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t70\n") +
         "ITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\nITEM\t0\t0\t\"Qty\"\t5\tQTY\t\"" + qty + "\"\n" +
         "ITEM\t0\t0\t\"Price\"\t9\tPRICE\t\"" + price + "\"\nITEM\t0\t0\t\"Rate\"\t9\tRATE\t\"" + rate + "\"\n" +
         "ITEM\t0\t0\t\"Ok\"\t2\tOK\t\"\"\n";
}

// A browse of the items: product, quantity and price (its amount totalled), date.
const char LINESTAB[] =
    "SET\tNAME\t\"Lines\"\nSET\tSIGN2\tLINES\nSET\tNO1\t3\nSET\tNO2\t2\nSET\tNO3\t12\nSET\tNO4\t70\n"
    "ITEM\t0\t0\t\"Product\"\t20\tPRODUCT\t\"\"\nITEM\t0\t0\t\"Qty\"\t5\tQTY\t\"\"\n"
    "ITEM\t0\t1\t\"Price\"\t7\tPRICE\t\"\"\nITEM\t0\t0\t\"Day\"\t8\tDAY\t\"\"\n";

// A browse of the numbers as wide as the window's right column (70: all shown) and the
// columns given: item rows after the code's.
std::string sums(int right, const std::string& items) {
  return "SET\tNAME\t\"Sums\"\nSET\tSIGN2\tSUMS\nSET\tNO1\t3\nSET\tNO2\t2\nSET\tNO3\t12\nSET\tNO4\t" +
         std::to_string(right) + "\nITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\n" + items;
}
const char SUMCOLUMNS[] = "ITEM\t0\t1\t\"Qty\"\t6\tQTY\t\"\"\nITEM\t0\t1\t\"Rate\"\t7\tRATE\t\"\"\n"
                          "ITEM\t0\t1\t\"Amount\"\t10\tAMOUNT\t\"9999999.99\"\n";

// A form of the same; menu rows when given (without: it edits the record it opens on).
std::string form(const char* qty, const char* price, const char* rate, const char* menu = "") {
  return std::string("SET\tNAME\t\"Entry\"\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t14\nSET\tNO4\t60\nSET\tNO5\t1\n") +
         "SET\tREMARK1\t Code:\nSET\tREMARK1\t Qty:\nSET\tREMARK1\t Price:\nSET\tREMARK1\t Rate:\nSET\tREMARK1\t Ok:\n" +
         menu + "ITEM\t0\t1\t10\t4\tCODE\t\"\"\nITEM\t0\t2\t10\t5\tQTY\t\"" + qty + "\"\n" +
         "ITEM\t0\t3\t10\t9\tPRICE\t\"" + price + "\"\nITEM\t0\t4\t10\t9\tRATE\t\"" + rate + "\"\n" +
         "ITEM\t0\t5\t10\t1\tOK\t\"\"\n";
}

// A form of the code, quantity and price, the price judged by VALID "PRICE > 0"; menu rows
// when given.
std::string validform(const char* menu = "") {
  return std::string("SET\tNAME\t\"Valid\"\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t14\nSET\tNO4\t60\nSET\tNO5\t1\n") +
         "SET\tREMARK1\t Code:\nSET\tREMARK1\t Qty:\nSET\tREMARK1\t Price:\n" + menu +
         "ITEM\t0\t1\t10\t4\tCODE\t\"\"\nITEM\t0\t2\t10\t5\tQTY\t\"\"\n"
         "ITEM\t0\t3\t10\t9\tPRICE\t\"\"" + std::string(10, '\t') + "PRICE > 0\t\"must be positive\"\n";
}

std::string notesform(const char* picture) {
  return std::string("SET\tNAME\t\"Notes\"\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t14\nSET\tNO4\t60\nSET\tNO5\t1\n") +
         "SET\tREMARK1\t Code:\nSET\tREMARK1\t Note:\nITEM\t0\t1\t10\t4\tCODE\t\"\"\n" +
         "ITEM\t0\t2\t10\t30\tNOTE\t\"" + picture + "\"\n";
}

// A report of the table: code, price, rate and quantity without pictures, as a print file
// shown in a window (output 3), with the copies given.
std::string report(int copies) {
  return "NAME\t\"Prices\"\nREMARK2\tENTRY '' .NOT.EOF()\nREMARK3\t1\t1\t1\t4\tCODE\t\n"
         "REMARK3\t1\t1\t6\t8\tPRICE\t\nREMARK3\t1\t1\t16\t9\tRATE\t\nREMARK3\t1\t1\t27\t5\tQTY\t\n"
         "NO3\t60\nNO5\t20\nNO6\t20\nNO8\t1\nNO9\t1\nNO10\t1\nNO11\t3\nNO12\t" + std::to_string(copies) + "\n";
}

// The user's program opens what the word after "P:" names.
const char UGENMAIN[] =
    "W = TRIM(_DOS_PARA)\n"
    "USE ENTRY\n"
    "IF W = \"B\"\n  TABSELE(\"ENTRY\", \"\", \"\", \"1111\")\nENDIF\n"
    "IF W = \"C\"\n  TABSELE(\"ENTRYP\", \"\", \"\", \"1111\")\nENDIF\n"
    "IF W = \"F\"\n  MSR(\"ENTRY\")\nENDIF\n"
    "IF W = \"E\"\n  GO BOTTOM\n  MSR(\"ENTRY\")\nENDIF\n"
    "IF W = \"G\"\n  MSR(\"ENTRYP\")\nENDIF\n"
    "IF W = \"A\"\n  MSR(\"ENTRYA\")\nENDIF\n"
    "IF W = \"U\"\n  MSR(\"ENTRYV\")\nENDIF\n"
    "IF W = \"X\"\n  MSR(\"ENTRYVA\")\nENDIF\n"
    "IF W = \"R\"\n  REP(\"PRICES\", \"0011110\")\nENDIF\n"
    "IF W = \"Z\"\n  REP(\"NOCOPY\", \"0011110\")\nENDIF\n"
    "IF W = \"S\"\n  REP(\"NOCOPY\", \"0111110\")\nENDIF\n"
    "CLOSE\n"
    "USE NOTES\n"
    "IF W = \"N\"\n  MSR(\"NOTES\")\n  MSR(\"NOTES\")\nENDIF\n"
    "IF W = \"M\"\n  MSR(\"NOTESM\")\n  MSR(\"NOTESM\")\nENDIF\n"
    "CLOSE\n"
    "USE LINES\n"
    "IF W = \"L\"\n  TABSELE(\"LINES\", \"\", \"\", \"1111\")\nENDIF\n"
    "CLOSE\n"
    "USE SUMS\n"
    "IF SUBSTR(W, 1, 1) = \"V\"\n  TABSELE(W, \"\", \"\", \"1111\")\nENDIF\n"
    "CLOSE\nRETURN .F.\n";

const char KEYDEF[] =
    "save\t<CTRL-W>\nescape\t<ESC>\nenter\t<ENTER>\nright\t<RIGHT>\nleft\t<LEFT>\nup\t<UP>\ndown\t<DOWN>\n"
    "insert\t<INS>\ndelete\t<DEL>\nback\t<BACKSPACE>\n";

class DataEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
    fresh();
  }
  // A new catalogue folder with the tables as they were made.
  void fresh() {
    t = std::make_unique<TempDir>();
    makecatalogue(*t, "CDX", "RETURN .T.\n", "RETURN .F.\n",
                  {{"INT.UGENMAIN.prg", UGENMAIN},
                   {"TAB.KEYDEF.txt", KEYDEF},
                   {"ENTRY.tbl", ENTRYTBL},
                   {"NOTES.tbl", NOTESTBL},
                   {"TAB.ENTRY.tab", browse("", "", "")},
                   {"TAB.ENTRYP.tab", browse("9999", "99,999.99", "999999.9")},
                   {"SCR.ENTRY.tab", form("", "", "")},
                   {"SCR.ENTRYP.tab", form("9999", "99,999.99", "999999.9")},
                   {"SCR.ENTRYA.tab", form("", "", "", "SET\tREMARK2\t1\tAdd A\tAdd\tA\tADD()\n")},
                   {"SCR.ENTRYV.tab", validform()},
                   {"SCR.ENTRYVA.tab", validform("SET\tREMARK2\t1\tAdd A\tAdd\tA\tADD()\n")},
                   {"SCR.NOTES.tab", notesform("")},
                   {"SCR.NOTESM.tab", notesform("@M,4,30")},
                   {"REP.PRICES.fld", report(1)},
                   {"REP.NOCOPY.fld", report(0)},
                   {"LINES.tbl", LINESTBL},
                   {"TAB.LINES.tab", LINESTAB},
                   {"SUMS.tbl", SUMSTBL},
                   // all shown; the window cuts the amounts, in their room or not; the amounts
                   // narrower than their picture, the rate widened by its heading
                   {"TAB.VALL.tab", sums(70, SUMCOLUMNS)},
                   {"TAB.VCUT9.tab", sums(33, SUMCOLUMNS)},
                   {"TAB.VCUT5.tab", sums(29, SUMCOLUMNS)},
                   {"TAB.VNARROW.tab", sums(70, "ITEM\t0\t1\t\"Amt\"\t6\tAMOUNT\t\"\"\n"
                                                "ITEM\t0\t1\t\"Rate of the day\"\t7\tRATE\t\"\"\n")}});
  }
  // KESTRA as the user with the word and keys; the screen dump in UTF-8.
  RESULT user(const char* word, const char* keys) {
    return run(*t, "CDX", {"U", std::string("P:") + word}, {{"KST_KEYS", keys}});
  }
  // The table's rows as python3-dbf reads them: code|qty|price|rate|ok a line.
  std::string rows() {
    return runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                     "t = dbf.Table(sys.argv[1], codepage='cp950'); t.open()\n"
                     "for r in t: print('|'.join(str(v).strip() for v in (r.code, r.qty, r.price, r.rate, r.ok)))\" " +
                     shellquote(t->file("cat/ENTRY.DBF")) + " 2>&1");
  }
  // The items' rows as python3-dbf reads them: product|qty|price|day a line.
  std::string lines() {
    return runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                     "t = dbf.Table(sys.argv[1], codepage='cp950'); t.open()\n"
                     "for r in t: print('|'.join(str(v).strip() for v in (r.product, r.qty, r.price, r.day)))\" " +
                     shellquote(t->file("cat/LINES.DBF")) + " 2>&1");
  }
  static bool shows(const RESULT& r, const std::string& text) { return r.screen.find(text) != std::string::npos; }
  std::unique_ptr<TempDir> t;
};

// A browse and a form show every value as they open, numbers in their fields' own widths and
// decimals or under their pictures (N5, N8.2, N9.2), a logical as T or F. The script is empty:
// the program ends at its first wait for a key (exit code 3) with the screen as it stood.
TEST_F(DataEntry, EveryValueIsShownAsTheWindowOpens) {
  struct CASE {
    const char* word;
    std::vector<const char*> lines;
  } cases[] = {
      {"B", {"Code Qty   Price     Rate      Ok", "A001     3     1.50       1.25 F", "B002     4 84163.00       2.00 T"}},
      {"C", {"A001    3       1.50      1.3  F", "B002    4  84,163.00      2.0  T"}},
      {"F", {" Code:   A001", " Qty:        3", " Price:      1.50", " Rate:        1.25", " Ok:     F"}},
      {"G", {" Qty:       3", " Price:       1.50", " Rate:        1.3"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.word);
    auto start = std::chrono::steady_clock::now();
    RESULT r = user(c.word, "");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    for (const char* line : c.lines) EXPECT_TRUE(shows(r, line)) << line << "\n" << r.screen;
  }
}

// Digits typed into number cells of a browse and items of a form, with and without pictures,
// are stored: Enter ends a cell or an item, a digit past the picture's decimals is refused.
TEST_F(DataEntry, NumbersTypedInABrowseAndAFormAreStored) {
  struct CASE {
    const char* word;
    const char* keys;
    const char* shown;   // the record's row or its price item afterwards
  } cases[] = {
      {"B", "<RIGHT> 7<ENTER> <RIGHT> 12.5<ENTER> <RIGHT> 3.75", "A001     7    12.50       3.75 F"},
      {"C", "<RIGHT> 7<ENTER> <RIGHT> 12.5<ENTER> <RIGHT> 3.75", "A001    7      12.50      3.7  F"},
      {"F", "<DOWN> 7<ENTER> 12.5<ENTER> 3.75<UP>", " Price:     12.50"},
      {"G", "<DOWN> 7<ENTER> 12.5<ENTER> 3.75<UP>", " Price:      12.50"},
  };
  std::vector<std::string> stored = {"A001|7|12.5|3.75|False", "A001|7|12.5|3.7|False",
                                     "A001|7|12.5|3.75|False", "A001|7|12.5|3.7|False"};
  for (size_t i = 0; i < std::size(cases); i++) {
    const CASE& c = cases[i];
    SCOPED_TRACE(c.word);
    fresh();
    RESULT r = user(c.word, c.keys);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(shows(r, c.shown)) << c.shown << "\n" << r.screen;
    EXPECT_EQ(rows(), stored[i] + "\nB002|4|84163.0|2.0|True\n") << r.screen;
  }
}

// In an editing browse a value typed to its cell's full width ends the cell by itself; the
// Enter typed next (the README's keys: the value, Enter, Right to the next cell) ends that cell
// as it ends a shorter one: it neither picks the row nor closes the browse, and what is typed
// after it lands in the cells it was meant for. A date always fills its cell; so does the
// product, quantity or price typed to its width.
TEST_F(DataEntry, AValueTypedToItsCellsWidthThenTheReadmesKeysStoresEveryValue) {
  auto row = [](const std::string& product, const char* qty, const char* price) {
    return product + " <ENTER> <RIGHT> " + qty + " <ENTER> <RIGHT> " + price + " <ENTER> <RIGHT> ";
  };
  const std::string second = "<INS> " + row("pad", "3", "20.25") + "020324 <ENTER>";
  struct CASE {
    const char* name;
    std::string keys, rows;
  } cases[] = {
      {"shorter values", row("pen", "2", "35") + "011524 <ENTER> " + second,
       "pen|2|35.0|2024-01-15\npad|3|20.25|2024-02-03\n"},
      {"a product of 20", row("ABCDEFGHIJKLMNOPQRST", "2", "35") + "011524 <ENTER> " + second,
       "ABCDEFGHIJKLMNOPQRST|2|35.0|2024-01-15\npad|3|20.25|2024-02-03\n"},
      {"a quantity of 5", row("pen", "12345", "35") + "011524 <ENTER> " + second,
       "pen|12345|35.0|2024-01-15\npad|3|20.25|2024-02-03\n"},
      {"a price of 7", row("pen", "2", "1234.50") + "011524 <ENTER> " + second,
       "pen|2|1234.5|2024-01-15\npad|3|20.25|2024-02-03\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    RESULT r = user("L", c.keys.c_str());
    EXPECT_EQ(r.code, 3) << "the browse closed\n" << r.err << r.screen;   // still open, waiting
    EXPECT_EQ(lines(), c.rows) << r.screen;
  }
}

// The totals row of number columns without a picture shows their decimals (N6.1 and N7.2), as
// the window opens and after a cell changed; an amount's under its picture.
TEST_F(DataEntry, BrowseTotalsWithoutAPictureKeepTheirDecimals) {
  struct CASE {
    const char* keys;
    const char* totals;
  } cases[] = {
      {"", "        2.5    4.70   16411.25"},
      {"<RIGHT> 2.7<ENTER> <RIGHT> 1.3<ENTER>", "        3.7    3.75   16411.25"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.keys);
    fresh();
    RESULT r = user("VALL", c.keys);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(shows(r, std::string("\n") + c.totals + "\n")) << r.screen;
  }
}

// A number column cut at the window's edge, or narrower than its numbers, shows each number
// whole or the overflow mark, never its first digits; its totals row stays. Moving the cell
// cursor onto a cut column brings it into view.
TEST_F(DataEntry, ACutNumberColumnNeverShowsAnotherNumber) {
  struct CASE {
    const char* word;
    const char* keys;
    std::vector<const char*> lines;
  } cases[] = {
      {"VCUT9", "", {"A105    1.5    2.25  12500.50", "H450    1.0    2.45   3150.75", "B230    0.0    0.00    760.00",
                     "        2.5    4.70  16411.25"}},
      {"VCUT5", "", {"A105    1.5    2.25 *****", "H450    1.0    2.45 *****", "B230    0.0    0.00 *****",
                     "        2.5    4.70 *****"}},
      {"VCUT5", "<RIGHT> <RIGHT> <RIGHT>", {"Amount", "  12500.50", "   3150.75", "    760.00", "  16411.25"}},
      {"VNARROW", "", {"Code Amt    Rate of the day", "A105 ******    2.25", "H450 ******    2.45", "B230 760.00    0.00",
                       "     ***.**            4.70"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.keys);
    RESULT r = user(c.word, c.keys);
    EXPECT_EQ(r.code, 3) << r.err;
    for (const char* line : c.lines) EXPECT_TRUE(shows(r, std::string("\n") + line + "\n")) << line << "\n" << r.screen;
  }
}

// Logical items and cells take T, F, Y and N, in either case, whichever pair they show, in new
// records too: a new record's blank reads as F, and an F or N typed into it is stored all the same.
TEST_F(DataEntry, LogicalsTakeTheLettersTheyShowInNewAndOldRecords) {
  const std::string a001 = "A001|3|1.5|1.25|", b002 = "B002|4|84163.0|2.0|";
  struct CASE {
    const char* name;
    const char* word;   // F: the form on A001 (F), E: on B002 (T), A: a new record, B: the browse
    const char* keys;
    std::string rows;
  } cases[] = {
      {"old record, Y", "F", "<DOWN> <DOWN> <DOWN> <DOWN> Y", a001 + "True\n" + b002 + "True\n"},
      {"old record, t", "F", "<DOWN> <DOWN> <DOWN> <DOWN> t", a001 + "True\n" + b002 + "True\n"},
      {"old record, N", "E", "<DOWN> <DOWN> <DOWN> <DOWN> N", a001 + "False\n" + b002 + "False\n"},
      {"old record, f", "E", "<DOWN> <DOWN> <DOWN> <DOWN> f", a001 + "False\n" + b002 + "False\n"},
      {"new record, N", "A", "A C003 <ENTER> <ENTER> <ENTER> N", a001 + "False\n" + b002 + "True\nC003|None|None|None|False\n"},
      {"new record, F", "A", "A C003 <ENTER> <ENTER> <ENTER> F", a001 + "False\n" + b002 + "True\nC003|None|None|None|False\n"},
      {"new record, y", "A", "A C003 <ENTER> <ENTER> <ENTER> y", a001 + "False\n" + b002 + "True\nC003|None|None|None|True\n"},
      {"new record, T", "A", "A C003 <ENTER> <ENTER> <ENTER> T", a001 + "False\n" + b002 + "True\nC003|None|None|None|True\n"},
      {"new record, n", "A", "A C003 <ENTER> <ENTER> <ENTER> n", a001 + "False\n" + b002 + "True\nC003|None|None|None|False\n"},
      {"new record, passed", "A", "A C003 <ENTER> <ENTER> <ENTER> <ENTER>",
       a001 + "False\n" + b002 + "True\nC003|None|None|None|None\n"},
      {"browse cell, T", "B", "<RIGHT> <RIGHT> <RIGHT> <RIGHT> T", a001 + "True\n" + b002 + "True\n"},
      {"browse cell, y", "B", "<RIGHT> <RIGHT> <RIGHT> <RIGHT> y", a001 + "True\n" + b002 + "True\n"},
      {"browse cell, N", "B", "<DOWN> <RIGHT> <RIGHT> <RIGHT> <RIGHT> N", a001 + "False\n" + b002 + "False\n"},
      {"browse cell, f", "B", "<DOWN> <RIGHT> <RIGHT> <RIGHT> <RIGHT> f", a001 + "False\n" + b002 + "False\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    RESULT r = user(c.word, c.keys);
    EXPECT_TRUE(r.code == 3 || r.code == 0) << r.err;
    EXPECT_EQ(rows(), c.rows) << r.screen;
  }
}

// VALID judges the value typed, not the one the field held: on the record shown (1.50) and
// on a new one (blank), 55 is taken and -5 refused with the message, the field keeping what
// it held.
TEST_F(DataEntry, ValidJudgesTheValueTyped) {
  const std::string b002 = "B002|4|84163.0|2.0|True\n";
  struct CASE {
    const char* name;
    const char* word;   // U: the form on A001, X: a new record (A)
    const char* keys;
    bool refused;
    std::string rows;
  } cases[] = {
      {"record shown, 55", "U", "<DOWN> <DOWN> 55<ENTER>", false, "A001|3|55.0|1.25|False\n" + b002},
      {"record shown, -5", "U", "<DOWN> <DOWN> -5<ENTER>", true, "A001|3|1.5|1.25|False\n" + b002},
      {"new record, 55", "X", "A C003 <ENTER> 55<ENTER>", false,
       "A001|3|1.5|1.25|False\n" + b002 + "C003|None|55.0|None|None\n"},
      {"new record, -5", "X", "A C003 <ENTER> -5<ENTER>", true,
       "A001|3|1.5|1.25|False\n" + b002 + "C003|None|None|None|None\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    RESULT r = user(c.word, c.keys);
    EXPECT_TRUE(r.code == 3 || r.code == 0) << r.err;   // 0: the form's last item ended it
    EXPECT_EQ(shows(r, "must be positive"), c.refused) << r.screen;
    EXPECT_EQ(rows(), c.rows) << r.screen;
  }
}

// A memo item of a form waits at its place: a typed character opens the memo window with that
// character in it, Enter opens it, Down goes on without it; an empty memo is entered too. The
// memo is stored as typed (a line end between lines, none added after the last). The form
// opened again shows the memo's first line, or under an "@M" picture the mark MEMO.
TEST_F(DataEntry, AMemoItemIsEnteredAndShownInAForm) {
  struct CASE {
    const char* name;
    const char* word;
    const char* keys;
    const char* note;    // as python3-dbf reads it, "-" none
    const char* shown;   // the second opening's memo item
  } cases[] = {
      {"a typed key", "N", "<ENTER> hello<SPACE>memo<ENTER>more<CTRL-W> <ENTER>", "hello memo\r\nmore",
       " Note:   hello memo"},
      {"Enter", "N", "<ENTER> <ENTER> one<CTRL-W> <ENTER>", "one", " Note:   one"},
      {"Down passes it", "N", "<ENTER> <DOWN> <ENTER>", "-", " Note:\n"},
      {"under @M", "M", "<ENTER> <ENTER> x<CTRL-W> <ENTER>", "x", " Note:   MEMO"},
      {"under @M, empty", "M", "<ENTER> <DOWN> <ENTER>", "-", " Note:   memo"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    RESULT r = user(c.word, c.keys);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(shows(r, c.shown)) << r.screen;
    std::string note = std::string(c.note) == "-" ? "-" : hexbytes(c.note);
    EXPECT_EQ(pymemos(t->file("cat/NOTES.DBF"), t->file("cat/NOTES.DBX")), note + "\n");
  }
}

// A report prints a number field without a picture in its own decimals (1.50, 84163.00); one of
// no copies prints nothing and says so; the copies typed on the print-settings screen, which
// shows the report's settings, hold for that run.
TEST_F(DataEntry, ReportNumbersAndCopies) {
  RESULT r = user("R", "");
  EXPECT_EQ(r.code, 3) << r.err;
  std::string printed = readbytes(t->file("cat/TEMP01.PRN"));
  EXPECT_NE(printed.find("A001     1.50       1.25      3"), std::string::npos) << printed;
  EXPECT_NE(printed.find("B002 84163.00       2.00      4"), std::string::npos) << printed;

  struct CASE {
    const char* name;
    const char* word;
    const char* keys;
    bool printed;
  } cases[] = {
      {"no copies", "Z", "", false},
      {"the settings screen shows 0 copies", "S", "", false},
      {"0 copies confirmed there", "S", "<ENTER> <ENTER> <ENTER>", false},
      {"2 copies typed there", "S", "<ENTER> <ENTER> 2<ENTER>", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(t->file("cat/TEMP01.PRN").c_str());
    r = user(c.word, c.keys);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(readbytes(t->file("cat/TEMP01.PRN")).find("A001") != std::string::npos, c.printed) << r.screen;
    if (*c.keys == 0 && c.word[0] == 'S') {
      EXPECT_TRUE(shows(r, " 份數：    0")) << r.screen;
    } else if (!c.printed) {
      EXPECT_TRUE(shows(r, "Nothing printed: the number of copies is 0")) << r.screen;
    }
  }
}

// A browse over a table with a unique tag writes whole rows from a buffer: a memo typed into
// its cell, in place or in the memo window, and a number with every digit its field holds are
// stored as an ordinary browse stores them, in each edition.
TEST(WholeRows, AMemoAndEveryDigitOfANumberAreStored) {
  const char* keyed = "FIELD\tCODE\tC\t4\t0\nFIELD\tNOTE\tM\t10\t0\nFIELD\tAMT\tN\t12\t2\n"
                      "TAG\tCODE\tCODE\t0\t1\nROW\tA001\t\t1.50\n";
  auto columns = [](const char* notepic) {
    return std::string("SET\tNAME\t\"Keyed\"\nSET\tSIGN2\tKEYED\nSET\tNO1\t3\nSET\tNO2\t2\nSET\tNO3\t12\n"
                       "SET\tNO4\t70\nITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\nITEM\t0\t0\t\"Note\"\t10\tNOTE\t\"") +
           notepic + "\"\nITEM\t0\t0\t\"Amount\"\t12\tAMT\t\"\"\n";
  };
  struct CASE {
    const char* name;
    const char* keys;
    const char* note;
  } cases[] = {
      {"typed in the cell", "<RIGHT> hello <ENTER> <RIGHT> 123456789.25 <ENTER> <ESC>", "hello"},
      {"in the memo window", "<RIGHT> hello <CTRL-W> <RIGHT> 123456789.25 <ENTER> <ESC>", "hello"},
  };
  for (const char* edition : {"CDX", "MDX", "MTX"})
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(edition) + ": " + c.name);
      TempDir t;
      bool window = std::string(c.name) == "in the memo window";
      makecatalogue(t, edition, "", "USE KEYED ORDER CODE\nTABSELE(\"KEYED\", \"\", \"\", \"1111\")\nRETURN .F.\n",
                    {{"TAB.KEYDEF.txt", KEYDEF}, {"KEYED.tbl", keyed}, {"TAB.KEYED.tab", columns(window ? "@M" : "")}});
      RESULT r = run(t, edition, {"U"}, {{"KST_KEYS", c.keys}});
      EXPECT_TRUE(r.code == 0 || r.code == 3) << r.err << r.screen;
      EXPECT_EQ(pymemos(t.file("cat/KEYED.DBF"), t.file("cat/KEYED.DBX")), hexbytes(c.note) + "\n");
      EXPECT_NE(readbytes(t.file("cat/KEYED.DBF")).find("123456789.25"), std::string::npos) << r.screen;
    }
}

// A new record left with Esc in a form goes again, and the form shows the record it was on,
// with no warning: a key that sorts last (Z999) used to move past the end of the table and warn
// of it, the dropped record shown behind the box. A form of the table (its unique key read
// first, the record added then) and a form without a table of its own (a blank record added
// at once).
TEST(Forms, ANewRecordLeftWithEscGoesWithoutAWarning) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  auto form = [](const char* table) {
    return std::string("SET\tNAME\t\"Codes\"\nSET\tSIGN2\t") + table +
           "\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t10\nSET\tNO4\t50\n"
           "SET\tNO5\t1\nSET\tREMARK1\t Code:\nSET\tREMARK1\t Name:\nSET\tREMARK2\t1\tAdd\tAdd\tA\tADD()\n"
           "ITEM\t0\t1\t10\t4\tCODE\t\"\"\nITEM\t0\t2\t10\t10\tNAME\t\"\"\n";
  };
  TempDir t;
  makecatalogue(t, "CDX", "USE CODES ORDER CODE\nRETURN .F.\n", "MSR(TRIM(_DOS_PARA))\nRETURN .F.\n",
                {{"TAB.KEYDEF.txt", KEYDEF},
                 {"CODES.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nTAG\tCODE\tCODE\t0\t1\n"
                               "ROW\tA001\tAnn\nROW\tB002\tBob\n"},
                 {"SCR.CODES.tab", form("CODES")},
                 {"SCR.LOOSE.tab", form("")}});
  for (const char* which : {"CODES", "LOOSE"})
    for (const char* keys : {"A Z999 <ESC>", "A Z999 Zed <ESC>"}) {
      SCOPED_TRACE(std::string(which) + ": " + keys);
      RESULT r = run(t, "CDX", {"U", std::string("P:") + which}, {{"KST_KEYS", keys}});
      EXPECT_EQ(r.code, 3) << r.err;
      EXPECT_EQ(r.screen.find("End of the table"), std::string::npos) << r.screen;
      EXPECT_NE(r.screen.find("Code:   A001"), std::string::npos) << r.screen;
      EXPECT_EQ(r.screen.find("Z999"), std::string::npos) << r.screen;
    }
  std::string kept = runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                               "t = dbf.Table(sys.argv[1]); t.open()\n"
                               "print(' '.join(r.code.strip() for r in t if not dbf.is_deleted(r)))\" " +
                               shellquote(t.file("cat/CODES.DBF")) + " 2>&1");
  EXPECT_EQ(kept, "A001 B002\n");
}

}  // namespace
