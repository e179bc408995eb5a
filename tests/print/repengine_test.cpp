// The report engine: reports over tables written into print files, compared byte for byte with
// golden files; the grouped list's totals against python3-dbf's own sums; the guards that end a
// report that cannot be laid out; REPEND handing the file to a stand-in viewer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/report.h"
#include "core/textlist.h"
#include "core/uitext.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/args.h"
#include "lang/langstate.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "print/prtbi.h"
#include "print/prtjob.h"
#include "print/repengine.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Runs the report into a print file (REPBEGIN first, REPEND at the end, no delivery) and
// answers the file's bytes.
std::string runprint(REPDEF& def, const std::string& file, std::string options = "0011100") {
  sysvar.repdvi = 3;
  std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", file.c_str());
  reportrun(def, options.c_str());
  return readbytes(sysvar.repfname);
}

std::string golden(const std::string& name) { return repofile("tests/print/golden/" + name); }

// KST_GOLDEN_WRITE=1 writes the golden files afresh (then look at them before committing).
void checkgolden(const std::string& name, const std::string& got) {
  if (std::getenv("KST_GOLDEN_WRITE")) writebytes(std::string(KST_SOURCE) + "/tests/print/golden/" + name, got);
  EXPECT_EQ(hexbytes(got), hexbytes(golden(name))) << name << "\n" << got;
}

REPITEM item(char band, int line, int col, int width, const char* value, const char* picture = "",
             const char* tot = "0000") {
  return repitem(band, line, col, width, value, picture, tot);
}

class Report : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    uigoeson();
    arealistreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = "";
    prtjobreset();
    prtbiinstall();
    reportlogreset();
    lang.modstep = lang.exprstep = 0;   // no error of an earlier test stops the interpreter
  }
  void TearDown() override {
    prtjobreset();
    arealistreset();
    moduleclose();
  }
  // The catalogue SYSTEM.DBF with the loader, and REP.PEOPLE over the table: a list of the
  // people by group, to the text window (NO11 3).
  void peoplereport() {
    catalogue();
    // item rows as the generator compiles them: value, picture, title and condition are
    // expressions
    ARRAY rows;
    rowssplit("E\t1\t1\t20\t'People by group'\n"
              "1\t1\t1\t2\tGRP\n"
              "2\t1\t4\t10\tNAME\t\t'Name'\n"
              "2\t1\t15\t9\tAMT\t'99,999.99'\t'Amount'\t\t\t1100\n"
              "2\t1\t26\t3\tCODE\t\t\t\t.NOT.CODE='006'\n"
              "*\t1\t1\t3\tNOSUCH\n",
              rows);
    CTYPE obj;
    listcompile(rows, "____***_*_", obj, nullptr);
    ASSERT_EQ(modulewrite("REP.PEOPLE", "REMARK1", "", ctypetext(obj)), 0);
    catedit("REP.PEOPLE", [] {
      curreplace("REMARK2", "PEOPLE '' .NOT.EOF() PEOPLE GRP");
      curreplace("SIGN2", "'Total','Group'");
      curreplace("SIGN3", "03000");
      const std::pair<const char*, double> numbers[] = {{"NO3", 40}, {"NO4", 1},  {"NO5", 20},
                                                        {"NO6", 20}, {"NO8", 1},  {"NO9", 1},
                                                        {"NO10", 0}, {"NO11", 3}, {"NO12", 1}};
      for (const auto& [f, v] : numbers) curreplacenum(f, v);
    });
  }
  // A report of 40 columns driven by the program module INT.DRIVE of that source.
  REPDEF drivenreport(const std::string& source, int length, int body) {
    CTYPE obj;
    progcompile(source.c_str(), obj);
    EXPECT_EQ(modulewrite("INT.DRIVE", "REMARK3", source.c_str(), ctypetext(obj)), 0);
    REPDEF def;
    def.width = 40;
    def.length = length;
    def.body = body;
    def.source = "INTP('DRIVE')";
    def.seps = "01000";
    return def;
  }
  // The catalogue SYSTEM.DBF with the loader.
  void catalogue() {
    std::string cat = dir.file("SYSTEM.DBF");
    ASSERT_EQ(cataloguecreate(cat.c_str()), 0);
    ASSERT_EQ(catalogueopen(cat.c_str()), 0);
    modloadinstall();
  }
  // Runs edit on the catalogue record of key and commits it; the caller's area is put back.
  template <class EDIT>
  static void catedit(const char* key, EDIT edit) {
    int caller = areanum();
    selectno(CATAREA);
    for (curgotop(); !cureof(); curskip(1))
      if (std::string(ctypetext(fieldtext("MODULE"))).rfind(key, 0) == 0) break;
    ASSERT_FALSE(cureof()) << key;
    edit();
    curcommit();
    selectno(caller);
  }
  // Writes a field of a catalogue record.
  static void catreplace(const char* key, const char* field, const char* text) {
    catedit(key, [&] { curreplace(field, text); });
  }
  // The report module REP.<name>: one detail item over PEOPLE from the record of code 001 while
  // RECNO()<3, to the text window.
  static void catreport(const char* name, const char* value) {
    ARRAY rows;
    rowssplit((std::string("1\t1\t1\t40\t") + value + "\n").c_str(), rows);
    CTYPE obj;
    listcompile(rows, "____***_*_", obj, nullptr);
    std::string key = std::string("REP.") + name;
    ASSERT_EQ(modulewrite(key.c_str(), "REMARK1", "", ctypetext(obj)), 0);
    catedit(key.c_str(), [] {
      curreplace("REMARK2", "PEOPLE '001' RECNO()<3");
      const std::pair<const char*, double> numbers[] = {{"NO3", 40}, {"NO5", 20}, {"NO6", 20}, {"NO8", 1},
                                                        {"NO9", 1},  {"NO11", 3}, {"NO12", 1}};
      for (const auto& [f, v] : numbers) curreplacenum(f, v);
    });
  }
  // A table of 12 records: code, group, name and amount.
  void smalltable() {
    ASSERT_EQ(editioninstall("CDX"), 0);
    std::vector<std::vector<const char*>> rows;
    static const char* names[] = {"\xA4\xFD\xA4\x40", "\xA6\x7E\xB3\xF8", "Chen", "Lin", "Wang", "Wu",
                                  "Hsu", "Tsai", "Yang", "Kao", "Huang", "Lee"};
    static char codes[12][4], grps[12][3], amts[12][8];
    for (int i = 0; i < 12; i++) {
      std::snprintf(codes[i], sizeof codes[i], "%03d", i + 1);
      std::snprintf(grps[i], sizeof grps[i], "G%d", i / 4 + 1);
      std::snprintf(amts[i], sizeof amts[i], "%d.50", (i + 1) * 10);
      rows.push_back({codes[i], grps[i], names[i], amts[i]});
    }
    maketable(dir.file("PEOPLE.DBF"), "CODE\tC\t3\t0\nGRP\tC\t2\t0\nNAME\tC\t10\t0\nAMT\tN\t8\t2",
              "CODE\tCODE\t0\t0\n", rows);
    curgotop();
  }
};

// ---- The grouped list over a table python3-dbf wrote ---------------------------------------

TEST_F(Report, GroupedListWithRulesTotalsHeadersAndFootersMatchesPythonSums) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  std::string script =
      "import dbf\n"
      "t = dbf.Table('" + dir.file("SALES.DBF") + "', 'GRP C(4); ITEM C(12); QTY N(5,0); AMT N(9,2)', codepage='cp950')\n"
      "t.open(dbf.READ_WRITE)\n"
      "rows = []\n"
      "for i in range(30):\n"
      "    g = 'N%d' % (i // 7 + 1)\n"
      "    rows.append((g, ('\\u5e74\\u8ca8 %02d' % i), (i * 7) % 13 + 1, round(((i * 37) % 101) * 1.25 + 0.05, 2)))\n"
      "for r in rows: t.append(r)\n"
      "t.close()\n"
      "t.open(dbf.READ_ONLY)\n"
      "sums = {}\n"
      "for r in t:\n"
      "    s = sums.setdefault(r.grp.strip(), [0, 0.0])\n"
      "    s[0] += r.qty; s[1] += float(r.amt)\n"
      "out = open('" + dir.file("sums.txt") + "', 'w')\n"
      "for g in sorted(sums): out.write('%s %d %.2f\\n' % (g, sums[g][0], sums[g][1]))\n"
      "out.write('ALL %d %.2f\\n' % (sum(s[0] for s in sums.values()), sum(s[1] for s in sums.values())))\n"
      "t.close()\n";
  writebytes(dir.file("make.py"), script);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("make.py")).c_str()), 0);
  ASSERT_EQ(exprvalue("USE('SALES')"), "N:0");

  REPDEF def;
  def.layout = "Sales by group\r\n";
  def.width = 60;
  def.length = 30;
  def.body = 26;
  def.source = "SALES '' .NOT.EOF() SALES GRP";
  def.seps = "33000";           // a "-" rule under each group and at the end
  def.titles = "'Total',' Subtotal'";
  def.items = {
      item('E', 2, 40, 12, "'Page '+STR(_PAGE,2)"),
      item('H', 3, 1, 40, "'Group Item         Qty       Amount'"),
      item('1', 1, 1, 4, "GRP"),
      item('2', 1, 6, 12, "ITEM"),
      item('2', 1, 20, 5, "QTY", "99999", "1100"),
      item('2', 1, 27, 10, "AMT", "999,999.99", "1100"),
      item('A', 1, 6, 20, "'end of '+GRP"),
      item('G', 30, 1, 20, "'-- footer --'"),
      item('L', 4, 1, 20, "'** summary **'"),
  };
  std::string got = runprint(def, dir.file("grouped"));
  checkgolden("grouped.prn", got);

  // every group total and the report total equal python3-dbf's sums
  std::ifstream sums(dir.file("sums.txt"));
  std::string g;
  long qty;
  double amt;
  int checked = 0;
  while (sums >> g >> qty >> amt) {
    // the totals line holds the quantity and the amount (999,999.99) in the detail columns
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", amt);
    std::string digits = buf, amount;
    size_t point = digits.find('.');
    for (size_t i = 0; i < point; i++) {
      amount += digits[i];
      if ((point - i - 1) % 3 == 0 && i + 1 != point) amount += ',';
    }
    amount += digits.substr(point);
    std::snprintf(buf, sizeof buf, "%5ld", qty);
    std::string line = std::string(buf) + "  " + std::string(10 - amount.size(), ' ') + amount;
    EXPECT_NE(got.find(line), std::string::npos) << g << ": " << line;
    checked++;
  }
  EXPECT_EQ(checked, 6);
}

// ---- Layout features -----------------------------------------------------------------------

TEST_F(Report, LabelsAcrossAndDown) {
  smalltable();
  for (int order : {1, 2}) {
    REPDEF def;
    def.type = 2;
    def.width = 60;
    def.perrow = 3;
    def.order = order;
    def.length = 12;
    def.body = 12;
    def.source = "PEOPLE '' .NOT.EOF()";
    def.seps = "02000";
    def.items = {item('1', 1, 1, 18, "NAME"), item('1', 2, 1, 18, "'No. '+CODE"),
                 item('1', 3, 3, 10, "AMT", "99,999.99")};
    curgotop();
    std::string name = order == 1 ? "labels-across.prn" : "labels-down.prn";
    checkgolden(name, runprint(def, dir.file(order == 1 ? "la" : "ld")));
  }
}

TEST_F(Report, PagesAcrossPutTheSecondPageBesideTheFirst) {
  smalltable();
  REPDEF def;
  def.width = 30;
  def.across = 2;
  def.length = 8;
  def.body = 8;
  def.layout = "| layout";
  def.source = "PEOPLE '' .NOT.EOF()";
  def.seps = "01000";
  def.items = {item('E', 2, 1, 10, "'p'+LTRIM(STR(_PAGE))"), item('1', 1, 1, 4, "CODE"),
               item('1', 1, 6, 10, "NAME")};
  sysvar.pageto = 3;
  print.taken = true;
  sysvar.pagefm = 1;
  // pages up to 4 print: PAGE_TO rounds up to whole sheets
  checkgolden("across.prn", runprint(def, dir.file("across")));
}

TEST_F(Report, MemoLinesContinueOnTheNextPage) {
  smalltable();
  std::string memo;
  for (int i = 1; i <= 10; i++) memo += "memo line " + std::to_string(i) + "\r\n";
  newvar("MEMOTEXT", memo.c_str(), 'C');
  for (const char* pic : {"@M3", "@MA"}) {
    REPDEF def;
    def.width = 40;
    def.length = 8;
    def.body = 7;
    def.source = "PEOPLE '' RECNO()<3";
    def.seps = "01000";
    def.items = {item('E', 1, 1, 10, "'head'"), item('1', 1, 1, 4, "CODE"),
                 item('1', 1, 6, 20, "MEMOTEXT", pic), item('G', 8, 1, 10, "'foot'")};
    curgotop();
    checkgolden(std::string("memo-") + (pic[2] == '3' ? "3" : "all") + ".prn",
                runprint(def, dir.file(pic[2] == '3' ? "m3" : "ma")));
  }
}

// GETTOT while the report runs: an item row's (from 1) total of a level, the totals' sum taken
// since the last take (level 0), the sum last taken (level 6); 0 for a row without totals.
TEST_F(Report, GettotAnswersTheRunningReportsTotals) {
  smalltable();
  REPDEF def;
  def.width = 70;
  def.length = 30;
  def.body = 30;
  def.source = "PEOPLE '' .NOT.EOF()";
  def.seps = "00000";
  def.items = {item('1', 1, 1, 8, "AMT", "9999.99", "2000"),
               item('L', 1, 1, 60,
                    "'T'+STR(GETTOT(1,1),8,2)+STR(GETTOT(1),8,2)+STR(GETTOT(1,0),8,2)+STR(GETTOT(1,0),8,2)"
                    "+STR(GETTOT(1,6),8,2)+STR(GETTOT(2,1),5)+STR(GETTOT(9,1),5)")};
  std::string out = runprint(def, dir.file("tot"));
  EXPECT_NE(out.find("T  786.00  786.00  786.00    0.00  786.00    0    0"), std::string::npos) << out;
}

TEST_F(Report, PageRangeDropsTheOtherPages) {
  smalltable();
  REPDEF def;
  def.width = 30;
  def.length = 6;
  def.body = 6;
  def.source = "PEOPLE '' .NOT.EOF()";
  def.seps = "01000";
  def.items = {item('E', 1, 1, 10, "'page'+STR(_PAGE,2)"), item('1', 1, 1, 4, "CODE")};
  print.taken = true;   // the range is the caller's
  sysvar.pagefm = 2;
  sysvar.pageto = 2;
  checkgolden("pagerange.prn", runprint(def, dir.file("range")));
}

TEST_F(Report, SampleModePrintsPicturesAndEvaluatesNothing) {
  smalltable();
  REPDEF def;
  def.width = 40;
  def.length = 20;
  def.body = 20;
  def.source = "PEOPLE '' .NOT.EOF()";
  def.seps = "03000";
  def.items = {item('1', 1, 1, 4, "NOSUCHNAME"), item('1', 1, 6, 9, "1/0", "999.99", "1000"),
               item('1', 1, 17, 8, "UNDEFINED()", "@S")};
  def.items[1].cond = "NOSUCHFLAG";
  checkgolden("sample.prn", runprint(def, dir.file("sample"), "0011101"));
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
}

TEST_F(Report, PageEndsForEachEjectAndCtrl) {
  smalltable();
  struct Case {
    int eject;
    bool ctrl;
    const char* file;
  } cases[] = {{0, true, "eject0.prn"}, {1, true, "eject1-ctrl.prn"}, {1, false, "eject1-noctrl.prn"},
               {2, true, "eject2-ctrl.prn"}, {2, false, "eject2-noctrl.prn"}};
  for (const Case& c : cases) {
    REPDEF def;
    def.width = 20;
    def.length = 5;
    def.body = 5;
    def.fixed = c.eject == 0 ? 5 : 0;
    def.source = "PEOPLE '' RECNO()<8";
    def.seps = "01000";
    def.items = {item('1', 1, 1, 4, "CODE"), item('1', 1, 6, 6, "GRP")};
    sysvar.repeject = static_cast<uint8_t>(c.eject);
    sysvar.repctrl = c.ctrl;
    curgotop();
    checkgolden(c.file, runprint(def, dir.file(c.file)));
  }
}

TEST_F(Report, PrinterStringsFramePrintedPages) {
  smalltable();
  REPDEF def;
  def.width = 20;
  def.length = 4;
  def.body = 4;
  def.size = 1;
  def.style = 1;
  def.printers = "Laser\tLPT1\t~I;~Z2;\t~I;";
  def.source = "PEOPLE '' RECNO()<6";
  def.seps = "01000";
  def.items = {item('1', 1, 1, 4, "CODE")};
  sysvar.repno = 1;
  std::string got = runprint(def, dir.file("pon"));
  EXPECT_EQ(got, "~I;~Z2;001\r\n002\r\n003\r\n004~I;\r\n\x0c~I;~Z2;005~I;\r\n\x0c\x1a");
}

// ---- Guards --------------------------------------------------------------------------------

TEST_F(Report, ReportsThatCannotBeLaidOutEndWithTheirMessage) {
  smalltable();
  struct Case {
    const char* what;
    REPDEF def;
    int msg;
  };
  std::vector<Case> cases;
  {
    REPDEF d;   // no pages across, no labels per row: taken as one
    d.type = 2;
    d.across = 0;
    d.perrow = 0;
    d.length = 10;
    d.body = 10;
    d.source = "PEOPLE '' RECNO()<3";
    d.items = {item('1', 1, 1, 4, "CODE")};
    cases.push_back({"counts of 0", std::move(d), 0});
  }
  {
    REPDEF d;   // a header item below the page: it never fits
    d.length = 10;
    d.body = 10;
    d.source = "PEOPLE '' RECNO()<3";
    d.items = {item('E', 12, 1, 4, "'head'"), item('1', 1, 1, 4, "CODE")};
    cases.push_back({"header below the page", std::move(d), 80});
  }
  {
    REPDEF d;   // a detail line below the body: retried once on a fresh page, then dropped
    d.length = 10;
    d.body = 6;
    d.source = "PEOPLE '' RECNO()<3";
    d.items = {item('1', 1, 1, 4, "CODE"), item('1', 9, 10, 4, "GRP")};
    cases.push_back({"detail below the body", std::move(d), 80});
  }
  {
    REPDEF d;   // a wrapped value 300 wide
    d.width = 400;
    d.length = 10;
    d.body = 10;
    d.source = "PEOPLE '' RECNO()<2";
    d.items = {item('1', 1, 1, 300, "REPLICATE('ab ',150)", "@S")};
    cases.push_back({"width 300", std::move(d), 0});
  }
  for (Case& c : cases) {
    reportlogreset();
    lang.modstep = lang.exprstep = 0;   // the message of the case before stopped the interpreter
    curgotop();
    std::string got = runprint(c.def, dir.file("guard"));
    EXPECT_EQ(got.empty() ? 0 : static_cast<unsigned char>(got.back()), 0x1A) << c.what;
    EXPECT_EQ(reportlog().num, c.msg) << c.what;
    EXPECT_EQ(runningreport, nullptr);
  }
}

TEST(TextWrapLine, CutsAtBlanksWithinTheWidth) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"the quick brown fox", 10, {"the quick", "brown fox"}},
      {"", 10, {}},
      // a Big5 character is never cut: 年 (A6 7E) holds "~" as its second byte
      {"\xA6\x7E\xA6\x7E\xA6\x7E", 5, {"\xA6\x7E\xA6\x7E", "\xA6\x7E"}},
      // a line that would waste 23 or more columns is cut at the width
      {"a " + std::string(40, 'x'), 30, {"a " + std::string(28, 'x'), std::string(12, 'x')}},
      {std::string(300, 'y') + " z", 300, {std::string(300, 'y'), "z"}},
      {"line one\r\nline two", 20, {"line one", "line two"}},
      // a character wider than the width takes a line of its own
      {"\xA4\xA4", 1, {"\xA4\xA4"}},
      {"a\xA4\xA4" "b \xA4\xE5", 1, {"a", "\xA4\xA4", "b", "\xA4\xE5"}},
      {"ab\xA4\xA4", 3, {"ab", "\xA4\xA4"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textwrapline(c.text, 0, c.width), (c.lines.size() < 10 ? "  " : " ") + std::to_string(c.lines.size()))
        << c.text;
    for (size_t i = 0; i < c.lines.size(); i++)
      EXPECT_EQ(textwrapline(c.text, static_cast<int>(i + 1), c.width), c.lines[i]) << c.text;
  }
  EXPECT_EQ(textwrapline("abc", 1, 0), "a");   // a width below 1 is 1
}

// Item rows read from module text, as a damaged or hand-written module holds them: a band byte
// past the band table is passed over; a line past any page, a column of 0 and a "@P" column
// inside a Big5 character go through the page buffer's placing rule; a width-1 "@S" item of one
// Big5 character ends.
TEST_F(Report, ItemRowsFromOutsideTextArePlacedByThePageBuffer) {
  struct Case {
    const char* what;
    std::string rows;
    std::string want;   // the print file
    int msg;
  } cases[] = {
      {"band byte 0x80", "\x80\t1\t1\t4\t'odd'\n", "X\xA4\xA4\xA4\xE5\r\nrow\r\n\x0c\x1a", 0},
      // an item that fits on no page ends the report with its message
      {"line past every page", "E\t99999999999\t1\t4\t'far'\n", "\x1a", MSG_OVERLIMIT},
      {"@P at column 0", "E\t1\t0\t10\t'pic.bmp'\t'@P,3,10'\n", "\x1a", MSG_OVERLIMIT},
      {"@P inside a character", "E\t1\t3\t10\t'pic.bmp'\t'@P,3,10'\n",
       "X ~@P,3,10,1,C,pic.bmp; \xA4\xE5\r\nrow\r\n\x0c\x1a", 0},
      // the character takes its line and the page buffer cuts no character: nothing shows
      {"@S of width 1", "1\t1\t6\t1\t'\xA4\xA4'\t'@S'\n", "X\xA4\xA4\xA4\xE5\r\nrow  \r\n\x0c\x1a", 0},
  };
  for (const Case& c : cases) {
    reportlogreset();
    lang.modstep = lang.exprstep = 0;
    REPDEF def;
    def.width = 20;
    def.length = 10;
    def.body = 10;
    def.layout = "X\xA4\xA4\xA4\xE5";   // X中文
    def.seps = "01000";
    reportitems("1\t1\t1\t4\t'row'\n" + c.rows, def.items);
    def.withdata = true;
    EXPECT_EQ(hexbytes(runprint(def, dir.file("outside"))), hexbytes(c.want)) << c.what;
    EXPECT_EQ(reportlog().num, c.msg) << c.what;
    EXPECT_EQ(runningreport, nullptr);
  }
  // a negative width in sample mode, where pictures stand for the values
  REPDEF def;
  def.width = 20;
  def.length = 10;
  def.body = 10;
  reportitems("1\t1\t1\t-3\t'x'\n1\t2\t1\t-3\t'x'\t'@S'\n", def.items);
  def.withdata = true;
  std::string got = runprint(def, dir.file("sample"), "0011101");
  EXPECT_EQ(got.empty() ? 0 : static_cast<unsigned char>(got.back()), 0x1A);
}

// ---- A report module of the catalogue -------------------------------------------------------

TEST_F(Report, ReportModuleOfTheCatalogueRunsThroughRep) {
  smalltable();
  peoplereport();
  resolveset.tmpdir = dir.path + "/";
  curgotop();
  REPDEF loaded;
  ASSERT_TRUE(reportload("PEOPLE", loaded));
  EXPECT_EQ(loaded.items.size(), 5u);
  exprvalue("REP('PEOPLE','0011100')");
  EXPECT_EQ(std::string(sysvar.repfname), dir.file("TEMP01.PRN"));
  checkgolden("catalogue.prn", readbytes(sysvar.repfname));
  reportlogreset();
  exprvalue("REP('NOSUCH','0011100')");   // a missing module: the loader's message, nothing run
  EXPECT_EQ(reportlog().num, 83);
  modseam = MODSEAM();
}

// SETLOG 6 prints the current table's change log through the report module PRTLOG, over the
// log table in an area of its own; without the module the loader says so. The table's area
// comes back either way.
TEST_F(Report, SetlogSixPrintsTheChangeLogThroughPrtlog) {
  ASSERT_EQ(editioninstall("CDX"), 0);
  catalogue();
  maketable(dir.file("ITEMS.DBF"), "CODE\tC\t3\t0\nNOTE\tC\t4\t0", "CODE\tCODE\t0\t1\n",
            {{"001", "a"}, {"002", "b"}});
  resolveset.tmpdir = dir.path + "/";
  int area = areanum();
  ASSERT_EQ(exprvalue("SETLOG(1)"), "L:F");
  curgoto(2);
  ASSERT_TRUE(currlock(1));
  curreplace("NOTE", "c");
  curunlock();
  reportlogreset();
  exprvalue("SETLOG(6)");
  EXPECT_EQ(reportlog().num, 83);
  EXPECT_EQ(areanum(), area);
  EXPECT_EQ(exprvalue("SETLOG()"), "none") << "the error stopped the run";
  lang.modstep = lang.exprstep = 0;
  EXPECT_EQ(exprvalue("SETLOG()"), "L:T") << "the log is attached again";

  catreport("PRTLOG", "'LOG'+STR(RECCOUNT(),2)+' '+CODE+NOTE");
  catreplace("REP.PRTLOG", "REMARK2", "");
  reportlogreset();
  exprvalue("SETLOG(6)");
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  std::string out = readbytes(sysvar.repfname);
  EXPECT_NE(out.find("LOG 2 002b"), std::string::npos) << sysvar.repfname << "\n" << out;
  EXPECT_EQ(areanum(), area);
  EXPECT_EQ(exprvalue("SETLOG()"), "L:T");
  exprvalue("SETLOG(0)");
  modseam = MODSEAM();
}

TEST_F(Report, ProgramModuleDrivesTheReportThroughPrtwhile) {
  smalltable();
  std::string cat = dir.file("SYSTEM.DBF");
  ASSERT_EQ(cataloguecreate(cat.c_str()), 0);
  ASSERT_EQ(catalogueopen(cat.c_str()), 0);
  modloadinstall();
  const char* source = "PRTTITLE('People')\r\nPRTWHILE('PEOPLE','GRP=\"G2\"')\r\nRETURN\r\n";
  REPDEF def = drivenreport(source, 10, 10);
  def.items = {item('1', 1, 3, 4, "CODE"), item('1', 1, 8, 10, "NAME")};
  curgoto(5);
  std::string got = runprint(def, dir.file("drive"));
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  EXPECT_EQ(got, "       People\r\n       ======\r\n  005  Wang      \r\n  006  Wu        \r\n"
                 "  007  Hsu       \r\n  008  Tsai      \r\n\x0c\x1a");
  EXPECT_EQ(currecno(), 5u);   // PRTWHILE puts the record back

  // without a title: the running module's name as GETNAME gives it
  int row = keywordfind("GETNAME");
  ASSERT_GT(row, 0);
  KWHANDLER getname = kwtable.rows[row].handler;
  kwtable.rows[row].handler = [] {
    const char* key = nullptr;
    if (argstr(1, key, "")) resulttext(("Name of " + std::string(key)).c_str());
  };
  def = drivenreport("PRTTITLE()\r\nPRTWHILE('PEOPLE','GRP=\"G2\"')\r\nRETURN\r\n", 10, 10);
  def.items = {item('1', 1, 3, 4, "CODE")};
  got = runprint(def, dir.file("drive2"));
  kwtable.rows[row].handler = getname;
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  EXPECT_EQ(got.substr(0, got.find("  005")), " Name of INT.DRIVE\r\n =================\r\n") << got;
  modseam = MODSEAM();
}

// ---- Data rows, GETTAB columns and a stopped interpreter ------------------------------------

// A data text runs the detail band once per row instead of a table loop; "%n" reads cell n of
// the row being printed ("" past its cells); without rows the report prints one empty row.
TEST_F(Report, DataTextRowsAndCellReferences) {
  smalltable();
  struct Case {
    const char* data;
    const char* want;
  } cases[] = {{"a1\tb1\r\na2\r\n\xA6\x7E\t(x\t'q\n", "a1  b1  |\r\na2      |\r\n\xA6\x7E  (x  '\r\n\x0c\x1a"},
               {"", "        |\r\n\x0c\x1a"}};
  for (const Case& c : cases) {
    REPDEF def;
    def.width = 20;
    def.length = 10;
    def.body = 10;
    def.source = "PEOPLE '' .NOT.EOF()";   // not walked: the rows stand for it
    def.seps = "01000";
    def.items = {item('1', 1, 1, 3, "%1"), item('1', 1, 5, 3, "%2"), item('1', 1, 9, 1, "%3+'|'")};
    def.withdata = true;
    def.data = c.data;
    EXPECT_EQ(runprint(def, dir.file("data")), c.want) << c.data;
    EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  }
  // outside a report "%1" is no variable
  EXPECT_EQ(exprreported("%1", nullptr), "none");
  lang.modstep = lang.exprstep = 0;

  // REP's fourth argument: with an empty layout file the module keeps its own layout
  peoplereport();
  resolveset.tmpdir = dir.path + "/";
  catreplace("REP.PEOPLE", "REMARK1", "\r\nown layout\r\n");
  exprvalue("REP('PEOPLE','0011100','','G7'+CHR(9)+'x')");
  std::string got = readbytes(sysvar.repfname);
  EXPECT_EQ(got, "People by group\r\nown layout\r\nG1\r\n\x0c\x1a");   // one row, one record
  modseam = MODSEAM();
}

// An item whose value is a GETTAB(...) call is replaced while the report is laid out by the
// browse module's used columns, placed from its line and column, wrapping at the page width; a
// total column adds up at every level; every column keeps its own width.
TEST_F(Report, GettabItemsAddTheBrowseColumns) {
  smalltable();
  catalogue();
  ASSERT_EQ(modulewrite("TAB.COLS", "REMARK3",
                        "1\t0\t'Code'\t4\tCODE\t\n"
                        "1\t0\t'Name'\t10\tNAME\t\n"
                        "0\t0\t'Grp'\t2\tGRP\t\n"
                        "*\t0\t'Grp'\t2\tGRP\t\n"
                        "1\t1\t'Amount'\t8\tAMT\t'999.99'\n",
                        nullptr),
            0);
  catreplace("TAB.COLS", "SIGN4", "11011");
  REPDEF def;
  def.width = 24;
  def.length = 20;
  def.body = 20;
  def.source = "PEOPLE '' RECNO()<4";
  def.seps = "11000";
  def.titles = "'Sum'";
  def.items = {item('1', 1, 3, 0, "GETTAB('COLS')")};
  std::string got = runprint(def, dir.file("tab"));
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  // CODE and NAME on the first line from column 3; AMT passes column 24 and goes on the next
  // line at column 11 (3 + 8); its total is printed at the end
  EXPECT_EQ(got,
            "  001  \xA4\xFD\xA4\x40      \r\n           10.50\r\n"
            "  002  \xA6\x7E\xB3\xF8      \r\n           20.50\r\n"
            "  003  Chen      \r\n           30.50\r\n"
            "       Sum 61.50\r\n\x0c\x1a");
  EXPECT_EQ(runningreport, nullptr);

  // the item after the columns stays where it was
  def = REPDEF();
  def.width = 40;
  def.length = 20;
  def.body = 20;
  def.source = "PEOPLE '' RECNO()<2";
  def.items = {item('1', 1, 1, 0, "GETTAB('COLS','1')"), item('1', 1, 30, 3, "GRP")};
  curgotop();
  EXPECT_EQ(runprint(def, dir.file("tab2")), "001                          G1\r\n\x0c\x1a");

  // a GETTAB in a heading's title answers the columns' title expressions themselves
  def.items = {item('E', 1, 1, 30, "GETHEAD(' ','F')"), item('1', 1, 1, 4, "CODE")};
  def.items[1].title = "GETTAB('COLS','11')";
  curgotop();
  EXPECT_EQ(runprint(def, dir.file("tab3")), "'Code' 'Name'\r\n001\r\n\x0c\x1a");
  modseam = MODSEAM();
}

int stopcalls = 0;
// STOPAT(n): true; on record n the interpreter stops as an error stops it.
void stopat() {
  stopcalls++;
  int32_t n = 0;
  if (!argint(1, n)) return;
  if (currecno() == static_cast<uint32_t>(n)) stepstopall();
  resultlog(true);
}

// An error that stops the interpreter while a report prints (both step counters at 65530) ends
// the report: nothing more is evaluated and the partly filled page is not written.
TEST_F(Report, AStoppedInterpreterEndsTheReport) {
  smalltable();
  bindfunc("STOPAT", 1, 'L', stopat);
  struct Case {
    const char* source;
    const char* cond;
    int calls;
  } cases[] = {{"PEOPLE '' .NOT.EOF()", "STOPAT(3)", 3}, {"PEOPLE '' STOPAT(2)", "", 2}};
  for (const Case& c : cases) {
    stopcalls = 0;
    REPDEF def;
    def.width = 20;
    def.length = 20;
    def.body = 20;
    def.source = c.source;
    def.items = {item('1', 1, 1, 4, "CODE")};
    def.items[0].cond = c.cond;
    curgotop();
    EXPECT_EQ(runprint(def, dir.file("stop")), "\x1a") << c.source;
    EXPECT_EQ(stopcalls, c.calls) << c.source;
    EXPECT_EQ(runningreport, nullptr);
    lang.modstep = lang.exprstep = 0;
  }
}

std::string shown;       // the print file the text window was given
int winkind = 0;         // the current window: 1 a screen, 2 a browse
int columnchoices = 0;   // TABFIELD's runs
int answer = 'Y';        // the key that answers the SURE box

// BOXPRINT prints the current window's table through PRTSCR (a screen) or PRTTAB (a browse);
// on a browse the user is asked whether to choose the columns first: yes runs TABFIELD and
// GETTAB takes the module's stored switches, no prints every column. The record is put back.
// BOXPRINT prints nothing in the generator, where boxprint still prints.
TEST_F(Report, BoxprintPrintsTheCurrentWindowsTable) {
  smalltable();
  catalogue();
  resolveset.tmpdir = dir.path + "/";
  catreport("PRTSCR", "'scr '+CODE");
  catreport("PRTTAB", "GETTAB('COLS')");
  ASSERT_EQ(modulewrite("TAB.COLS", "REMARK3", "1\t0\t'Code'\t4\tCODE\t\n1\t0\t'Grp'\t2\tGRP\t\n", nullptr), 0);
  catreplace("TAB.COLS", "SIGN4", "1");
  prtdevices.textwindow = [](const char* file, const char*) { shown = readbytes(file); };
  biseam.winkind = [] { return winkind; };
  int row = keywordfind("TABFIELD");
  ASSERT_GT(row, 0);
  KWHANDLER was = kwtable.rows[row].handler;
  kwtable.rows[row].handler = [] { columnchoices++; };
  PFUI ui;
  ui.getkey = [] { return answer; };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
  std::string msgs;   // message 44's first piece is the question
  for (int i = 1; i <= 44; i++) msgs += std::to_string(i) + "\t" + (i == 44 ? "Choose the columns?,Columns" : "m") + "\r\n";
  msgtableload(msgs.c_str());
  struct Case {
    int kind, genswt;
    int answer;
    const char* want;   // null: nothing printed
    int choices;
    bool direct = false;   // boxprint, as the generator's quick windows print
  } cases[] = {{1, 0, 'Y', "scr 001\r\nscr 002\r\n\x0c\x1a", 0},
               {2, 0, 'Y', "001\r\n002\r\n\x0c\x1a", 1},
               {2, 0, 'N', "001  G1\r\n002  G1\r\n\x0c\x1a", 0},
               {0, 0, 'Y', nullptr, 0},
               {1, 1, 'Y', nullptr, 0},
               {1, 1, 'Y', "scr 001\r\nscr 002\r\n\x0c\x1a", 0, true},
               {2, 1, 'N', "001  G1\r\n002  G1\r\n\x0c\x1a", 0, true},
               {0, 1, 'Y', nullptr, 0, true}};
  for (const Case& c : cases) {
    shown.clear();
    columnchoices = 0;
    winkind = c.kind;
    answer = c.answer;
    sysvar.genswt = static_cast<uint8_t>(c.genswt);
    curgoto(5);
    if (c.direct) boxprint();
    else exprvalue("BOXPRINT()");
    EXPECT_EQ(shown, c.want ? c.want : "") << c.kind << char(c.answer) << c.genswt << c.direct;
    EXPECT_EQ(columnchoices, c.choices) << c.kind << char(c.answer);
    EXPECT_EQ(gettabswitch, 1);
    EXPECT_EQ(currecno(), 5u);
  }
  sysvar.genswt = 0;
  msgtablereset();
  kwtable.rows[row].handler = was;
  biseam.winkind = nullptr;
  prtdevices = PRTDEVICES{};
  uigoeson();
  modseam = MODSEAM();
}

// ---- Built-ins and delivery ----------------------------------------------------------------

TEST_F(Report, PrintPositionBuiltIns) {
  smalltable();
  REPDEF def;
  def.width = 40;
  def.length = 10;
  def.body = 10;
  def.source = "PEOPLE '' RECNO()<2";
  def.items = {item('1', 1, 1, 4, "CODE"),
               item('1', 1, 6, 0, "MSAY(5,3,'at 5,3')"),
               item('1', 1, 6, 0, "PRTMEMO('m1'+CHR(13)+CHR(10)+'m2',10)"),
               item('1', 1, 6, 0, "SETPRC(7,0)")};
  def.items[3].tot = "0000";
  std::string got = runprint(def, dir.file("pos"));
  // MSAY writes at its line and column; the memo goes on from there, one line under another
  EXPECT_EQ(got, "001\r\n\r\n\r\n\r\n  at 5,3  m1\r\n          m2\r\n\x0c\x1a");
  EXPECT_EQ(exprvalue("PROW()"), "N:0");
  print.buf.line = 4;
  print.buf.col = 9;
  EXPECT_EQ(exprvalue("PROW()"), "N:4");
  EXPECT_EQ(exprvalue("MROW()"), "N:4");
  EXPECT_EQ(exprvalue("PCOL()"), "N:9");
  exprvalue("SETPRC(2,3)");
  EXPECT_EQ(exprvalue("PCOL()"), "N:3");
  EXPECT_EQ(sysvar.setprc, 1);
  reportlogreset();
  exprvalue("MSAY(0,1,'x')");   // no report runs: nothing
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(Report, MsayOutsideThePageIsReported) {
  smalltable();
  REPDEF def;
  def.length = 10;
  def.body = 10;
  def.source = "PEOPLE '' RECNO()<2";
  def.items = {item('1', 1, 1, 0, "MSAY(0,1,'x')")};
  runprint(def, dir.file("msay"));
  EXPECT_EQ(reportlog().num, 80);
  EXPECT_EQ(reportlog().text, "MSAY()");
}

TEST_F(Report, ListingsGoToThePrintFileBetweenRepbeginAndRepend) {
  sysvar.repdvi = 3;
  std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", dir.file("list").c_str());
  exprvalue("REPBEGIN()");
  listsay(1, 0, 'C', "first");   // ? "first", "second"
  listsay(0, 1, 'C', "second");
  listsay(1, -5, 'C', "at 5");
  EXPECT_EQ(outtext(), "");      // nothing on the screen
  exprvalue("REPEND('000000')");   // the last page is written before the file closes
  EXPECT_EQ(readbytes(dir.file("LIST.PRN")), "\r\nfirst second\r\n     at 5\r\n\x0c\x1a");
  listsay(1, 0, 'C', "screen");
  EXPECT_EQ(outtext(), "screen\n");
}

TEST_F(Report, RependStartsTheViewerWithTheFileAsOneArgument) {
  std::string out = dir.file("args.txt");
  std::string viewer = dir.file("tol-ven stand-in");
  writebytes(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n");
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  std::snprintf(sysvar.repeditor, sizeof sysvar.repeditor, "\"%s\"", viewer.c_str());
  std::string fname = dir.file("my report");
  std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", fname.c_str());
  sysvar.repdvi = 2;
  sysvar.reprunwait = 1;
  exprvalue("REPBEGIN()");
  EXPECT_EQ(outscreen.device, 4);
  EXPECT_EQ(std::string(sysvar.repfname), dir.file("MY REPORT.PRN"));
  exprvalue("REPEND('000000')");   // closes, delivers nothing
  EXPECT_EQ(readbytes(dir.file("MY REPORT.PRN")), "\x1a");
  struct stat st;
  EXPECT_NE(stat(out.c_str(), &st), 0);
  exprvalue("REPBEGIN()");
  exprvalue("REPEND()");
  EXPECT_EQ(readbytes(out), dir.file("MY REPORT.PRN") + "\n-TOL\n");
  EXPECT_EQ(outscreen.device, 0);
}


// ---- The report built-ins --------------------------------------------------------------------

TEST_F(Report, TitlesHeadingsAndLayoutFromTheDrivingModule) {
  smalltable();
  peoplereport();
  ASSERT_EQ(modulewrite("TAB.TITLE", "REMARK1", "Acme Trading\t\xA4\xBD\xA5\x71\r\nBranch\tBR\r\n", nullptr), 0);
  // without a report the language's piece (1); a line or piece past the end is empty
  EXPECT_EQ(exprvalue("GETTITLE(1)"), "C:Acme Trading");
  EXPECT_EQ(exprvalue("GETTITLE(2)"), "C:Branch");
  EXPECT_EQ(exprvalue("GETTITLE(3)"), "C:");
  uilanguage = 2;   // the language's piece: the second
  EXPECT_EQ(exprvalue("GETTITLE(1)"), "C:\xA4\xBD\xA5\x71");
  EXPECT_EQ(exprvalue("GETTITLE(2)"), "C:BR");
  uilanguage = 1;

  writebytes(dir.file("LAY.TXT"), "from the\r\n\r\n\r\nlayout file\r\n\x1a");
  std::string source = "MCREATE('" + dir.file("LAY.TXT") +
                       "')\r\nPRTCO(1)\r\nPRTFHED('-')\r\nPRTWHILE('PEOPLE','GRP=\"G1\"')\r\nRETURN\r\n";
  REPDEF def = drivenreport(source, 12, 12);
  def.size = 2;   // the titles' second piece
  def.layout = "layout of the report";
  def.items = {item('1', 1, 3, 4, "CODE"), item('1', 1, 8, 10, "NAME")};
  def.items[0].title = "'Code'";
  def.items[1].title = "'Name'";
  std::string got = runprint(def, dir.file("titles"));
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  // PRTCO centres "公司" in half the width; PRTFHED puts the titles centred over their items
  // and a rule under them, from column 0 (the items' columns less the first's); the layout
  // file's lines go only where the program printed nothing
  EXPECT_EQ(got,
            "        \xA4\xBD\xA5\x71\r\n"
            "Code    Name\r\n"
            "---- ----------\r\n"
            "layout file\r\n"
            "  001  \xA4\xFD\xA4\x40      \r\n  002  \xA6\x7E\xB3\xF8      \r\n  003  Chen      \r\n  004  Lin       \r\n"
            "\x0c\x1a");
  // none of them does anything without a running report
  reportlogreset();
  for (const char* call : {"PRTCO(1)", "PRTFHED('-')", "MCREATE('LAY.TXT')"}) {
    exprvalue(call);
    EXPECT_TRUE(print.buf.lines.empty()) << call;
  }
  EXPECT_EQ(reportlog().count, 0);
  modseam = MODSEAM();
}

TEST_F(Report, RepTakesALayoutFileAndRepinitShowsTheReportScreens) {
  smalltable();
  peoplereport();
  resolveset.tmpdir = dir.path + "/";
  writebytes(dir.file("OTHER.TXT"), "\r\nother layout\r\n\x1a");   // under the page header
  exprvalue("REP('PEOPLE','0011100','" + dir.file("OTHER.TXT") + "')");
  std::string got = readbytes(sysvar.repfname);
  EXPECT_EQ(got.substr(0, 34), "People by group\r\nother layout\r\nG1 ") << got;
  exprvalue("REP('PEOPLE','0011100','')");   // an empty name: no layout lines
  got = readbytes(sysvar.repfname);
  EXPECT_EQ(got.find("layout"), std::string::npos) << got;

  // the range screen NAME1 over the key range of the current order, then the PRINTER screen on
  // the report record; Esc on either prints nothing
  catreplace("REP.PEOPLE", "NAME1", "RANGE");
  static std::vector<std::string> screens;
  static std::string range;
  static int esc;   // the screen number (from 1) left with Esc
  screens.clear();
  biseam.screenedit = [](const char* name, int) {
    screens.emplace_back(name);
    if (screens.size() == 1) range = std::string(sysvar.repfm) + "-" + sysvar.repto;
    return static_cast<int>(screens.size()) == esc ? 27 : 13;
  };
  struct Case {
    int esc;
    const char* flag;
    const char* want;
    std::vector<std::string> shown;
  } cases[] = {{0, "T", "L:T", {"RANGE", "PRINTER"}},
               {0, "F", "L:T", {"RANGE"}},
               {1, "T", "L:F", {"RANGE"}},
               {2, "T", "L:F", {"RANGE", "PRINTER"}}};
  for (const Case& c : cases) {
    screens.clear();
    esc = c.esc;
    print.taken = false;
    print.cancel = false;
    EXPECT_EQ(exprvalue(std::string("REPINIT('PEOPLE','") + c.flag + "')"), c.want) << c.esc << c.flag;
    EXPECT_EQ(screens, c.shown) << c.esc << c.flag;
    EXPECT_EQ(range, "001-012");
    EXPECT_EQ(sysvar.repcopy, c.esc == 2 ? 0 : 1);
    EXPECT_EQ(sysvar.repdvi, 3);   // NO11 taken
    sysvar.repcopy = 1;
  }
  // REP with its default options shows both screens; Esc on the range screen prints nothing
  esc = 1;
  screens.clear();
  print.taken = false;
  std::remove(sysvar.repfname);
  exprvalue("REP('PEOPLE','111110')");
  struct stat st;
  EXPECT_NE(stat(sysvar.repfname, &st), 0);
  esc = 0;
  screens.clear();
  exprvalue("REP('PEOPLE','111100')");
  EXPECT_EQ(screens, (std::vector<std::string>{"RANGE", "PRINTER"}));
  EXPECT_EQ(stat(sysvar.repfname, &st), 0);
  biseam.screenedit = nullptr;
  modseam = MODSEAM();
}

TEST_F(Report, PrinterNamesAndSetprint) {
  printerlistinit({"LaserJet", "office"});
  struct Case {
    const char* call;
    const char* want;
  } names[] = {{"GETPRINT(0)", "C:LaserJet"}, {"GETPRINT(99)", "C:LaserJet"}, {"GETPRINT(-1)", "C:LaserJet"},
               {"GETPRINT(2)", "C:office"}};
  for (const Case& c : names) EXPECT_EQ(exprvalue(c.call), c.want) << c.call;
  EXPECT_EQ(exprvalue("GETPRINT(3)"), std::string("C:") + PRTPDFNAME);   // the PDF printer

  sysvar.repno = 0;
  EXPECT_EQ(exprvalue("SETPRINT('OFFICE','a4',2,3)"), "L:T");
  EXPECT_EQ(sysvar.repno, 2);
  const PRINTSETUP& s = *printerentry(1)->setup;
  EXPECT_EQ(s.paper, 9);
  EXPECT_TRUE(s.landscape);
  EXPECT_EQ(s.copies, 3);
  EXPECT_EQ(exprvalue("SETPRINT('LaserJet','',1,0,2970,2100)"), "L:T");
  EXPECT_EQ(sysvar.repno, 1);
  const PRINTSETUP& u = *printerentry(0)->setup;
  EXPECT_EQ(u.paper, PAPER_USER);
  EXPECT_FALSE(u.landscape);
  EXPECT_EQ(u.copies, 1);
  EXPECT_EQ(u.length, 2970);
  EXPECT_EQ(u.width, 2100);
  EXPECT_FALSE(printerentry(1)->setup.has_value());   // the others were freed
  EXPECT_EQ(exprvalue("SETPRINT('nosuch','a4')"), "L:F");
  EXPECT_EQ(sysvar.repno, 1);
  printerlistinit({});
}

TEST_F(Report, LabelsOfTheDrivingModuleRunAtTheirPlaces) {
  smalltable();
  peoplereport();
  const char* source =
      "PRTWHILE('PEOPLE','GRP<=\"G2\"')\r\nRETURN\r\n"
      ":TOPFEED\r\nMSAY(1,25,'top')\r\nRETURN\r\n"
      ":HEDFEED\r\nMSAY(2,25,'head')\r\nRETURN\r\n"
      ":LEADING-1\r\nMSAY(PROW()+2,18,'<'+CODE)\r\nRETURN\r\n"
      ":AFTER-1\r\nMSAY(PROW()+1,32,CODE+'>')\r\nRETURN\r\n"
      ":BTMFEED\r\nMSAY(9,25,'bottom')\r\nRETURN\r\n";
  REPDEF def = drivenreport(source, 10, 8);
  def.items = {item('1', 1, 3, 4, "CODE")};
  std::string got = runprint(def, dir.file("labels"));
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  // TOPFEED after the page header, HEDFEED after the column heading, LEADING-1 before each
  // record (the first one before the page opened), AFTER-1 after it, BTMFEED at the end of
  // every page but the last
  EXPECT_EQ(got,
            "                        top\r\n"
            "                 <001   head\r\n"
            "  001                          001>\r\n"
            "  002            <002          002>\r\n"
            "  003            <003          003>\r\n"
            "  004            <004          004>\r\n"
            "  005            <005          005>\r\n"
            "  006            <006          006>\r\n"
            "                 <007   bottom\r\n"
            "\f                        top\r\n"
            "                        head\r\n"
            "  007                          007>\r\n"
            "  008            <008          008>\r\n"
            "\f\x1a");
  modseam = MODSEAM();
}

// ---- Delivery through the device table ------------------------------------------------------

// A stand-in printer: the print file's device writing to a file named after the printer, and
// counting its opens.
struct FAKEPRINTER {
  std::string dir;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::string>> shown;   // (hook, file)
  PRTJOBSET job;
  int chosen = 0;
} fake;

const PRTDEVICE fakeprinter = [] {
  PRTDEVICE d = prtfiledevice;
  d.name = "FAKE";
  d.open = [](PRTDEST& dest, const char* name) {
    fake.opened.emplace_back(name);
    return prtfiledevice.open(dest, (fake.dir + "/" + name + ".out").c_str());
  };
  return d;
}();

class Delivery : public Report {
 protected:
  void SetUp() override {
    Report::SetUp();
    fake = FAKEPRINTER{};
    fake.dir = dir.path;
    printerlistinit({"lp", "office"});
    prtdevices.printer = &fakeprinter;
    prtdevices.jobset = [](const PRTJOBSET& s) { fake.job = s; };
    prtdevices.choose = [] { return fake.chosen; };
    prtdevices.defaultprinter = [] { return 2; };
    prtdevices.preview = [](const char* file, const char*) {
      fake.shown.emplace_back("preview", file);
      return true;
    };
    prtdevices.textwindow = [](const char* file, const char*) { fake.shown.emplace_back("text", file); };
    std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", dir.file("out").c_str());
  }
  void TearDown() override {
    prtdevices = PRTDEVICES{};
    printerlistinit({});
    Report::TearDown();
  }
  REPDEF listing() {
    REPDEF def;
    def.width = 20;
    def.length = 4;
    def.body = 4;
    def.source = "PEOPLE '' RECNO()<4";
    def.paper = "A3";
    def.landscape = true;
    def.font = "0,0,0,0,400,0,0,0,136,1,2,1,49,Ming";
    def.name = "PEOPLE";
    def.items = {item('1', 1, 1, 3, "CODE")};
    return def;
  }
};

TEST_F(Delivery, DirectPrintingDrawsThePagesOnThePrinterOfRepNo) {
  smalltable();
  REPDEF def = listing();
  sysvar.repdvi = 1;
  sysvar.repcopy = 2;
  sysvar.repno = 1;
  EXPECT_TRUE(reportrun(def, "0011100"));
  EXPECT_EQ(fake.opened, std::vector<std::string>{"lp"});
  EXPECT_EQ(readbytes(dir.file("lp.out")), "001\r\n002\r\n003\r\n\x0c\x1a");
  EXPECT_EQ(fake.job.page.paper, "A3");
  EXPECT_TRUE(fake.job.page.landscape);
  EXPECT_EQ(fake.job.page.copies, 2);
  EXPECT_EQ(fake.job.fonttext, def.font);
  EXPECT_EQ(fake.job.docname, "PEOPLE");
  struct stat st;
  EXPECT_NE(stat(dir.file("OUT.PRN").c_str(), &st), 0);   // no print file
  EXPECT_TRUE(fake.shown.empty());
  EXPECT_EQ(outscreen.device, 0);
  EXPECT_EQ(print.dest.dev, nullptr);

  // REP_NO 0: the dialog's printer, or the default one without a dialog; a cancelled dialog
  // prints nothing
  struct Case {
    int chosen;
    bool dialog;
    const char* want;
  } cases[] = {{1, true, "lp"}, {0, true, nullptr}, {0, false, "office"}};
  for (const Case& c : cases) {
    fake.opened.clear();
    fake.chosen = c.chosen;
    prtdevices.choose = c.dialog ? +[] { return fake.chosen; } : nullptr;
    sysvar.repno = 0;
    def = listing();
    bool printed = reportrun(def, "0011100");
    EXPECT_EQ(printed, c.want != nullptr) << c.chosen << c.dialog;
    EXPECT_EQ(fake.opened, c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{});
  }
}

TEST_F(Delivery, CopiesPreviewAndTextWindowTakeThePrintFile) {
  smalltable();
  sysvar.repno = 2;
  sysvar.repcopy = 3;
  sysvar.repdvi = 4;
  REPDEF def = listing();
  EXPECT_TRUE(reportrun(def, "0011110"));
  std::string page = "001\r\n002\r\n003\r\n\x0c";
  EXPECT_EQ(readbytes(dir.file("OUT.PRN")), page + "\x1a");
  EXPECT_EQ(readbytes(dir.file("office.out")), page + page + page + "\x1a");   // one job, three copies
  EXPECT_EQ(fake.job.page.copies, 3);

  struct Case {
    int dvi;
    const char* options;
    const char* hook;   // null: nothing shown
  } cases[] = {{2, "0011110", "preview"}, {3, "0011110", "text"}, {7, "0011110", "text"},
               {2, "0011100", nullptr},   {3, "0011100", nullptr}};
  for (const Case& c : cases) {
    fake.shown.clear();
    fake.opened.clear();
    sysvar.repdvi = static_cast<uint8_t>(c.dvi);
    def = listing();
    reportrun(def, c.options);
    if (c.hook) {
      ASSERT_EQ(fake.shown.size(), 1u) << c.dvi;
      EXPECT_EQ(fake.shown[0], std::make_pair(std::string(c.hook), dir.file("OUT.PRN")));
    } else {
      EXPECT_TRUE(fake.shown.empty()) << c.dvi;
    }
    EXPECT_TRUE(fake.opened.empty());
  }
  EXPECT_FALSE(printerentry(1)->setup.has_value());   // the settings are freed after delivery
}

// Esc while the records are written stops the report: the partly filled page is not written
// and REPEND delivers nothing; with option 3 "0" Esc cannot stop it.
TEST_F(Delivery, EscStopsTheReportUnlessSwitchedOff) {
  smalltable();
  for (const char* options : {"0011110", "0001110"}) {
    static int polls;
    polls = 0;
    PFUI ui;
    ui.peekkey = [] { return ++polls == 2 ? 27 : 0; };
    ui.keywaiting = [] { return polls == 2; };
    ui.getkey = [] { return 27; };
    ui.alert = [](const char*) {};
    ui.ask = [](const char*, int) { return 0; };
    ui.beep = [] {};
    pfuiinstall(ui);
    fake.shown.clear();
    sysvar.repdvi = 2;
    REPDEF def = listing();
    bool stopped = options[2] == '1';
    EXPECT_EQ(reportrun(def, options), !stopped) << options;
    EXPECT_EQ(readbytes(dir.file("OUT.PRN")), stopped ? "\x1a" : "001\r\n002\r\n003\r\n\x0c\x1a");
    EXPECT_EQ(fake.shown.size(), stopped ? 0u : 1u);
  }
  uigoeson();
}

#ifdef TOLVEN
// REPEND hands a listing's print file to the real report viewer (REP_EDITOR "tol-ven -A",
// waiting for it): the viewer prints the file's lines to the PDF printer.
TEST_F(Report, RependStartsTheRealViewer) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils missing";
  std::string jobs = dir.file("jobs");
  ASSERT_EQ(mkdir(jobs.c_str(), 0755), 0);
  setenv("KSTTMP", jobs.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LSAN_OPTIONS", "suppressions=" KST_LSANSUPP, 1);
  std::snprintf(sysvar.repeditor, sizeof sysvar.repeditor, "%s -A", TOLVEN);
  std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", dir.file("listing").c_str());
  sysvar.repdvi = 2;
  sysvar.reprunwait = 1;
  exprvalue("REPBEGIN()");
  listsay(1, 0, 'C', "first line");
  listsay(1, 0, 'C', "\xA4\xA4\xA4\xE5 second");   // 中文
  exprvalue("REPEND()");
  unsetenv("KSTTMP");
  unsetenv("LSAN_OPTIONS");
  std::string text = runoutput("pdftotext " + jobs + "/*.pdf -");
  size_t a = text.find("first line"), b = text.find("\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b) << text;
}
#endif

}  // namespace
