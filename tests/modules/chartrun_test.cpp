// The chart module runner over a small catalogue behind the loader's seam, with a stand-in
// plug-in in the process that keeps every description and the points it reads; the plug-in
// binding at start-up with a library that lacks an export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/outlibs.h"
#include "console/winstate.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "modules/chartrun.h"
#include "platform/pheadless.h"
#include "platform/plib.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// The stand-in plug-in: what it was given, and the points it read.
struct SERIESSEEN {
  int kind;
  std::vector<std::string> texts;   // area, value field, label field, title
  // The texts above are copied during the call, so checks made after the run do not depend on how
  // long the description's own texts live.
  SeriesDescription d;
  std::vector<std::string> points;  // "label|value"
};
// Global because the plug-in entry points are plain functions with no context argument; assigning
// a fresh SEEN() is what separates one run from the next.
struct SEEN {
  std::vector<ChartDescription> charts;
  std::vector<std::string> titles, foots, axes;
  std::vector<SERIESSEEN> series;
  int shown = 0;
  ChartDataCallbacks cb = {};
} seen;

void fakecreate(const ChartDescription* d, const ChartDataCallbacks* cb) {
  seen.charts.push_back(*d);
  seen.titles.emplace_back(d->title);
  seen.foots.emplace_back(d->foot);
  seen.axes.push_back(std::string(d->bottomtitle) + "|" + d->lefttitle + "|" + d->righttitle);
  // fakeseries reads its data through this copy, so the chart must be created before a series is
  // added; without callbacks the members stay null.
  if (cb) seen.cb = *cb;
}
// Walks the data area as a plug-in would, through the callbacks alone: select, go to the top, then
// read and skip until the end.
void fakeseries(int32_t kind, const SeriesDescription* d) {
  SERIESSEEN s{kind, {d->dataarea, d->valuefield, d->labelfield, d->title}, *d, {}};
  seen.cb.select(d->dataarea);
  seen.cb.top();
  // The cap of 100 ends the walk even if eof never turns true, so a broken callback fails a check
  // instead of hanging the test.
  for (int n = 0; !seen.cb.eof() && n < 100; n++) {
    std::string label = seen.cb.labeltext(d->labelfield);
    s.points.push_back(label + "|" + std::to_string(int(seen.cb.value(d->valuefield))));
    seen.cb.skip(1);
  }
  seen.series.push_back(s);
}
void fakeshow() { seen.shown++; }

// One line per field: name, type, width, decimals. There is no NO13, so in the rows below the
// value after NO12 belongs to NO14.
const char CATSTRUCT[] =
    "MODULE\tC\t20\t0\nNAME\tC\t60\t0\nSIGN2\tC\t60\t0\nSIGN3\tC\t60\t0\nSIGN4\tC\t60\t0\n"
    "NO1\tN\t3\t0\nNO2\tN\t3\t0\nNO3\tN\t3\t0\nNO4\tN\t3\t0\nNO5\tN\t3\t0\nNO6\tN\t3\t0\nNO7\tN\t3\t0\n"
    "NO8\tN\t3\t0\nNO9\tN\t3\t0\nNO10\tN\t3\t0\nNO11\tN\t3\t0\nNO12\tN\t3\t0\nNO14\tN\t3\t0\n"
    "NO15\tN\t3\t0\nNO16\tN\t3\t0\nNO21\tN\t5\t0\nNO22\tN\t5\t0\nREMARK1\tM\t10\t0\nREMARK3\tM\t10\t0";

class ChartRun : public ::testing::Test {
 protected:
  TempDir dir;
  CHARTLIB lib;
  int catarea = 0;
  void SetUp() override {
    enginereset();
    hlreset();
    arealistreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    seen = SEEN();
    // Fields: MODULE NAME SIGN2-4 NO1-12 NO14-16 NO21 NO22 REMARK1 REMARK3.
    maketable(dir.file("CAT.DBF"), CATSTRUCT, "MOD\tMODULE\t0\t0\n",
              {{"CHT.SALES", "'Sales ' + 'by region'", "Region", "Amount", "Right", "3", "2", "150", "0", "1", "3", "1",
                "4", "2", "4", "1", "2", "2", "1", "0", "40", "30", "'Foot'",
                "x\tSALES\tAMT\t2\t5\t1\tREGION\t2\t8\t1\t3\tAmount\r\n"
                "x\tSALES\tAMT\r\n"
                "\r\n"
                "x\tNOSUCH\tAMT\t\t\t\tREGION\r\n"},
               {"CHT.FLAT", "'Flat'", "", "", "", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                "0", "0", "0", "0", "", "x\tSALES\tAMT\r\n"}});
    // Kept because the seam needs the catalogue's area number, and one test selects that area
    // again to edit a record.
    catarea = areanum();
    catalogueseam(catarea);
    selectno(2);
    // The tag on AMT puts the rows in the order 5, 10, 20, 25, 40, which differs from the order
    // they are entered in.
    maketable(dir.file("SALES.DBF"), "REGION\tC\t6\t0\nAMT\tN\t6\t0", "AMT\tAMT\t0\t0\n",
              {{"EAST", "10"}, {"WEST", "25"}, {"\xA4\xA4\xA4\xE5", "5"}, {"NORTH", "40"}, {"SOUTH", "20"}});
    // The run starts from an area that holds neither table, so a selection left behind by the
    // runner or the callbacks shows up as a number other than 3.
    selectno(3);
    win.colorlist = {"W+/B", "R/G", "GR+/N", "N/W"};
    // Every entry is a different colour, and entry 4, prgb(64, 4, 251), has unequal red and blue,
    // so a wrong index or swapped channels is noticed.
    for (int i = 0; i < 16; i++) win.palette[i] = prgb(i * 16, i, 255 - i);
    lib.CreateChart = reinterpret_cast<void*>(fakecreate);
    lib.CreateSeries = reinterpret_cast<void*>(fakeseries);
    lib.ShowChartForm = reinterpret_cast<void*>(fakeshow);
    outsidelibs.chart = &lib;
    chartinstall();
    reportlogreset();
  }
  void TearDown() override {
    // The global points at a member of this fixture, so it is cleared before the fixture is
    // destroyed. This also runs after a skipped SetUp.
    outsidelibs.chart = nullptr;
    modseam = MODSEAM();
    arealistreset();
    resolvereset();
    enginereset();
  }
};

// Swaps the red and blue bytes and leaves green in place: 0x123456 becomes 0x563412.
uint32_t chartform(PCOLOR c) { return (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16; }

TEST_F(ChartRun, TheRecordBecomesTheDescription) {
  const uint16_t attr = win.colorattr;
  // The record is stored as CHT.SALES; the lower-case name must find it too.
  EXPECT_EQ(exprvalue("CHT('sales')"), "L:T");
  ASSERT_EQ(seen.charts.size(), 1u);
  const ChartDescription& d = seen.charts[0];
  // The catalogue's NAME holds an expression, 'Sales ' + 'by region', and the title is its result;
  // the axis titles are stored without quotes and arrive as they stand.
  EXPECT_EQ(seen.titles[0], "Sales by region");
  EXPECT_EQ(seen.foots[0], "Foot");
  EXPECT_EQ(d.view3d, 0);      // NO2 = 2
  EXPECT_EQ(d.percent3d, 150);  // passed on; the plug-in keeps 1..100
  EXPECT_EQ(d.pieradiusx, 40);
  EXPECT_EQ(d.pieradiusy, 30);
  EXPECT_EQ(seen.axes[0], "Region|Amount|Right");
  EXPECT_EQ(d.footalign, 0);    // NO4 = 0
  EXPECT_EQ(d.legend, 1);
  EXPECT_EQ(d.legendpos, 2);    // NO6 = 3
  EXPECT_EQ(d.legendtextcolor, chartform(win.palette[15])) << "setting 1, W+/B";
  EXPECT_EQ(d.legendcolor, chartform(win.palette[1]));
  // Choices count from 1 in the record and from 0 in the description: a stored 4 becomes 3.
  EXPECT_EQ(d.legendstyle, 3);
  EXPECT_EQ(d.backcolor, chartform(win.palette[4])) << "setting 2, R/G";
  EXPECT_EQ(d.panning, 3);
  EXPECT_EQ(d.zoom, 1);
  EXPECT_EQ(d.buttonbar, 0);    // NO12 = 2
  EXPECT_EQ(d.bottomgrid, 0);   // NO14 = 2
  EXPECT_EQ(d.leftgrid, 1);
  EXPECT_EQ(d.rightgrid, 1);    // NO16 = 0
  EXPECT_EQ(win.colorattr, attr) << "the current colours stay";
  EXPECT_EQ(seen.shown, 1);
}

TEST_F(ChartRun, RowsBecomeSeriesReadThroughTheCallbacks) {
  EXPECT_EQ(exprvalue("CHT('SALES')"), "L:T");
  ASSERT_EQ(seen.series.size(), 3u) << "the blank row is no series";
  const SERIESSEEN& a = seen.series[0];
  EXPECT_EQ(a.kind, KSTCHART_BAR);   // NO1 = 3
  EXPECT_EQ(a.texts, (std::vector<std::string>{"SALES", "AMT", "REGION", "Amount"}));
  EXPECT_EQ(a.d.marks, 0);        // 2 = off
  // The row's cells 5, 2, 8, 1 and 3 each arrive one lower, as style 4, line mode 1, point style
  // 7, bar direction 0 and second form 2.
  EXPECT_EQ(a.d.marksstyle, 4);
  EXPECT_EQ(a.d.color, chartform(win.palette[15])) << "setting 1, W+/B";
  EXPECT_EQ(a.d.linemode, 1);
  EXPECT_EQ(a.d.pointstyle, 7);
  EXPECT_EQ(a.d.bardirection, 0);
  EXPECT_EQ(a.d.secondform, 2);
  // Labels keep the field's full width of 6, so the shorter regions end in blanks.
  EXPECT_EQ(a.points, (std::vector<std::string>{"\xA4\xA4\xA4\xE5  |5", "EAST  |10", "SOUTH |20", "WEST  |25",
                                                "NORTH |40"}))
      << "in the data area's order";
  // A short row: empty texts and 0 for the missing cells.
  const SERIESSEEN& b = seen.series[1];
  EXPECT_EQ(b.texts, (std::vector<std::string>{"SALES", "AMT", "", ""}));
  EXPECT_EQ(b.d.marks, 1);
  EXPECT_EQ(b.d.marksstyle + b.d.linemode + b.d.pointstyle + b.d.bardirection + b.d.secondform, 0);
  EXPECT_EQ(b.points.size(), 5u);
  EXPECT_EQ(b.points[0], "|5") << "no label field: empty labels";
  // A data area that is not open ends at once, whatever area was current.
  EXPECT_TRUE(seen.series[2].points.empty());
  EXPECT_EQ(areanum(), 3) << "the caller's area comes back";
}

TEST_F(ChartRun, KindsOutsideOneToFourShowTheWindowWithoutSeries) {
  for (const char* no1 : {"0", "5"}) {
    // Cleared for each pass, so that shown must be exactly 1 after every run.
    seen = SEEN();
    selectno(catarea);
    curgotop();
    curskip(1);
    curreplace("NO1", no1);
    selectno(3);
    EXPECT_EQ(exprvalue("CHT('FLAT')"), "L:T");
    // CHT.FLAT does have a series row, so the empty list comes from the kind and not from missing
    // rows.
    EXPECT_TRUE(seen.series.empty()) << no1;
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.charts[0].footalign, 0) << "NO4 = 1";
  }
}

TEST_F(ChartRun, AMissingModuleOrPluginAnswersF) {
  std::string msg;
  EXPECT_EQ(exprreported("CHT('NONE')", &msg), "L:F");
  EXPECT_EQ(msg, "83 CHT.NONE");
  // The module exists this time, so only the missing plug-in can cause the F, and unlike a missing
  // module it reports no message.
  outsidelibs.chart = nullptr;
  EXPECT_EQ(exprreported("CHT('SALES')", &msg), "L:F") << "nothing can be shown";
  EXPECT_EQ(msg, "");
  EXPECT_EQ(seen.shown, 0);
  EXPECT_EQ(areanum(), 3);
}

TEST_F(ChartRun, RulesOfTheNumbers) {
  struct CASE {
    double n;
    int choice, yesno;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 0}, {3, 2, 1}, {257, 0, 1}, {-1, 254, 1}};
  for (const CASE& c : cases) {
    EXPECT_EQ(chartchoice(c.n), c.choice) << c.n;
    EXPECT_EQ(chartyesno(c.n), c.yesno) << c.n;
  }
  EXPECT_STREQ(chartlabeltext(""), "");
  EXPECT_STREQ(chartlabeltext(nullptr), "");
  EXPECT_EQ(chartvalue(""), 0);
}

// A plug-in without CreateSeries is discarded whole at start-up, with one message.
TEST(ChartLib, APluginMissingAnExportIsReportedOnceAndNotBound) {
  hlreset();
  plibsetdir(KST_PARTLIBS);
  outsidelibsload();
  const std::string msg = "kstchart.dll\xB8\xFC\xA4\x4A\xBF\xF9\xBB\x7E!";
  int count = 0;
  // Counts only boxes with exactly this text, so a box with another text does not disturb the
  // result.
  for (const std::string& b : hlmsgboxes()) count += b == msg;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(outsidelibs.chart, nullptr);
  EXPECT_EQ(chartrun("SALES"), 1) << "no catalogue loader here: the module is missing";
  freeoutsidelibs();
  // The library directory is global, so it is put back for the tests that follow.
  plibsetdir("");
  hlreset();
}

}  // namespace
