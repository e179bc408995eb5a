// The batch module runner: a transactions table posted into a new summary table by key in
// each edition (python3-dbf reads the totals back), the summary's TEMP tag, a WHILE false at
// the start, an existing key, Esc, an error in a row, and a target locked by another station.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "appbi/appbi.h"
#include "appbi/batchrun.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

class Batch : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::map<std::string, std::pair<double, double>> sums;   // CUST: amount, quantity
  void SetUp() override {
    modulereset();
    uigoeson();
    arealistreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = "";
    appbiinstall();
    lang.modstep = lang.exprstep = 0;
    ASSERT_EQ(editioninstall(GetParam()), 0);
    // 50 lines over 7 customers
    std::vector<std::vector<const char*>> rows;
    static char cust[50][5], amt[50][10], qty[50][6];
    for (int i = 0; i < 50; i++) {
      std::snprintf(cust[i], sizeof cust[i], "C%03d", (i * 3) % 7 + 1);
      double a = (i * 37 % 1000) / 4.0 + 0.25;
      std::snprintf(amt[i], sizeof amt[i], "%.2f", a);
      std::snprintf(qty[i], sizeof qty[i], "%d", i % 9 + 1);
      rows.push_back({cust[i], "IT", amt[i], qty[i]});
      sums[cust[i]].first += a;
      sums[cust[i]].second += i % 9 + 1;
    }
    maketable(dir.file("TRANS.DBF"), "CUST\tC\t4\t0\nITEM\tC\t4\t0\nAMT\tN\t10\t2\nQTY\tN\t6\t0",
              "CUST\tCUST\t0\t0\n", rows);
    std::string cat = dir.file("SYSTEM.DBF");
    ASSERT_EQ(cataloguecreate(cat.c_str()), 0);
    ASSERT_EQ(catalogueopen(cat.c_str()), 0);
    modloadinstall();
    double zero = 0;
    newvar("NROWS", &zero, 'N');
    batset.lockwait = 1;
  }
  void TearDown() override {
    batset = BATSET();
    arealistreset();
    moduleclose();
  }
  // The module BAT.<name> with its settings and assignment rows (compiled as the generator does).
  void batmodule(const char* name, const char* words, const char* target, const char* key, int mode,
                 const char* steps) {
    ARRAY rows;
    rowssplit(steps, rows);
    CTYPE obj;
    listcompile(rows, MASKBAT, obj, nullptr);
    std::string k = std::string("BAT.") + name;
    ASSERT_EQ(modulewrite(k.c_str(), "REMARK3", steps, ctypetext(obj)), 0);
    int caller = areanum();
    selectno(CATAREA);
    for (curgotop(); !cureof(); curskip(1))
      if (std::string(ctypetext(fieldtext("MODULE"))).rfind(k, 0) == 0) break;
    ASSERT_FALSE(cureof());
    curreplace("REMARK2", words);
    curreplace("SIGN3", target);
    curreplace("SIGN2", key);
    curreplacenum("NO1", mode);
    curcommit();
    selectno(caller);
  }
  std::string nrows() { return exprvalue("NROWS"); }
};

const char* POSTING = "2\tAMT\tTRANS->AMT\n2\tQTY\tTRANS->QTY\n3\tNROWS\tNROWS+1\n1\tITEM\t'NEW'\n*\tAMT\t1000\n";

TEST_P(Batch, PostsTransactionsIntoANewSummaryByKey) {
  batmodule("POST", "'TRANS' '' '.NOT.EOF()' ''", "SUMMARY", "CUST", 3, POSTING);
  ASSERT_EQ(batrun("POST", "1"), 0);
  EXPECT_EQ(nrows(), "N:50");
  EXPECT_EQ(errorstate.popuptop, -1) << "the count window is gone";
  // the summary read by another program: one record a customer, the sums of its lines
  if (pydbfavailable()) {
    std::string out = runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                                "t = dbf.Table(sys.argv[1]); t.open()\n"
                                "for r in t: print(r.cust.strip(), '%.2f' % r.amt, int(r.qty), r.item.strip())\" " +
                                shellquote(dir.file("SUMMARY.DBF")) + " 2>&1");
    std::string want;
    for (const auto& [cust, s] : sums) {
      char line[64];
      std::snprintf(line, sizeof line, "%s %.2f %d NEW\n", cust.c_str(), s.first, int(s.second));
      want += line;
    }
    std::multiset<std::string> a, b;
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) a.insert(out.substr(at, out.find('\n', at) - at));
    for (size_t at = 0; at < want.size(); at = want.find('\n', at) + 1) b.insert(want.substr(at, want.find('\n', at) - at));
    EXPECT_EQ(a, b) << out;
  }
  // the summary's TEMP tag seeks
  ASSERT_EQ(areaselect(0), 0);
  ASSERT_EQ(curuse(dir.file("SUMMARY").c_str()), 0);
  ASSERT_EQ(curordertag("TEMP"), 0);
  curseek("C004");
  ASSERT_FALSE(cureof());
  EXPECT_NEAR(fieldnum("AMT"), sums["C004"].first, 0.001);
  curclose();

  // posted again into the summary as it stands (mode 1): the sums double, ITEM (no "->") stays
  ASSERT_EQ(areaselect(0), 0);
  ASSERT_EQ(curuse(dir.file("SUMMARY").c_str()), 0);
  ASSERT_EQ(curordertag("TEMP"), 0);
  batmodule("AGAIN", "'TRANS' '' '' ''", "SUMMARY", "CUST", 1,
            "2\tAMT\tTRANS->AMT\n1\tITEM\t'LATE'\n1\tSUMMARY->ITEM\t'SEEN'\n");
  ASSERT_EQ(batrun("AGAIN", "0"), 0);
  selectalias("SUMMARY");
  curordertag("TEMP");
  curseek("C004");
  EXPECT_NEAR(fieldnum("AMT"), 2 * sums["C004"].first, 0.001);
  EXPECT_EQ(std::string(ctypetext(fieldtext("ITEM"))), "SEEN");
}

// A Big5 target name whose second byte is a lower-case letter names the table as written.
TEST_P(Batch, Big5TargetKeepsItsSecondBytes) {
  const std::string target = "\xA4\x6A" "sum";   // 大 (second byte "j") + SUM
  batmodule("BIG", "'TRANS' '' '' ''", target.c_str(), "CUST", 3, "2\tAMT\tTRANS->AMT\n");
  ASSERT_EQ(batrun("BIG", "0"), 0);
  EXPECT_TRUE(pfexists(dir.file("\xA4\x6A" "SUM.DBF").c_str()));
  EXPECT_FALSE(pfexists(dir.file("\xA4\x4A" "SUM.DBF").c_str())) << "a table of another name";
}

TEST_P(Batch, StopsOnWhileEscAnErrorAndALockedTarget) {
  batmodule("NONE", "'TRANS' '' '.F.' ''", "", "", 1, "3\tNROWS\tNROWS+1\n");
  EXPECT_EQ(batrun("NONE", "1"), 0);
  EXPECT_EQ(nrows(), "N:0");

  // without a target the rows work on the source; Esc stops after the current record
  batmodule("COUNT", "'TRANS' '' '' 'QTY>0'", "", "", 1, "3\tNROWS\tNROWS+1\n2\tQTY\t1\n");
  hlscriptkey("<ESC>");
  EXPECT_EQ(batrun("COUNT", "0"), 0);
  EXPECT_EQ(nrows(), "N:1");
  selectalias("TRANS");
  curgotop();
  EXPECT_EQ(fieldnum("QTY"), 2) << "the first line changed";

  // an error in the second row names the row
  batmodule("BAD", "'TRANS' '' '' ''", "", "", 1, "3\tNROWS\tNROWS+1\n3\tNROWS\tNROWS+'X'\n");
  EXPECT_EQ(batrun("BAD", "0"), 1);
  EXPECT_NE(errorstate.statustext.find("[BAT.BAD]/  2"), std::string::npos) << errorstate.statustext;
  lang.modstep = lang.exprstep = 0;

  // a target another station holds locked: nothing is posted, result 1
  maketable(dir.file("TOTALS.DBF"), "CUST\tC\t4\t0\nAMT\tN\t10\t2", "CUST\tCUST\t0\t0\n", {});
  curclose();
  arealist.exclusive = 0;   // shared, so that the other station can open it
  ASSERT_EQ(curuse(dir.file("TOTALS").c_str()), 0);
  ASSERT_EQ(curorderset(1), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t kid = fork();
  if (kid == 0) {   // a station of its own: its own opening of the table
    arealistreset();
    arealist.exclusive = 0;
    areaselect(0);
    char ok = curuse(dir.file("TOTALS").c_str()) == 0 && curflock(0) ? 'Y' : 'N';
    (void)!write(fds[1], &ok, 1);
    sleep(5);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(fds[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'Y');
  batmodule("HELD", "'TRANS' '' '' ''", "TOTALS", "CUST", 1, "2\tAMT\tTRANS->AMT\n");
  selectalias("TOTALS");
  EXPECT_EQ(batrun("HELD", "0"), 1);
  kill(kid, SIGKILL);
  waitpid(kid, nullptr, 0);
  selectalias("TOTALS");
  EXPECT_EQ(curreccount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Editions, Batch, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
