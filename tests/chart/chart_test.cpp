// The chart plug-in as KESTRA loads it: libkstchart.so through dlopen, its three exports fed
// from a 5-record table through the six callbacks, the charts checked in Qt's model, grabbed
// as PNGs into the artifacts folder and printed to PDF (offscreen).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chart/kstchart.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

// Qt's font look-ups leave fontconfig's patterns behind at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

// The records' layout on 64-bit: pointer-sized texts and callbacks, natural alignment.
static_assert(sizeof(void*) == 8);
// The plug-in reads these records as raw memory, so a member added, moved or resized on one side
// would shift what the other reads. These checks turn that into a build error. They hold for
// 8-byte pointers, hence the check before them. The total of 88 is a multiple of 8 because the
// record holds pointers, which leaves padding after the last bytes.
static_assert(offsetof(ChartDescription, view3d) == 8 && offsetof(ChartDescription, percent3d) == 12);
static_assert(offsetof(ChartDescription, pieradiusy) == 20 && offsetof(ChartDescription, bottomtitle) == 24);
static_assert(offsetof(ChartDescription, foot) == 48 && offsetof(ChartDescription, bottomgrid) == 56);
static_assert(offsetof(ChartDescription, legendpos) == 61 && offsetof(ChartDescription, legendtextcolor) == 64);
static_assert(offsetof(ChartDescription, legendstyle) == 72 && offsetof(ChartDescription, backcolor) == 76);
static_assert(offsetof(ChartDescription, buttonbar) == 82 && sizeof(ChartDescription) == 88);
static_assert(offsetof(SeriesDescription, marks) == 16 && offsetof(SeriesDescription, color) == 20);
static_assert(offsetof(SeriesDescription, labelfield) == 24 && offsetof(SeriesDescription, secondform) == 35);
static_assert(offsetof(SeriesDescription, title) == 40 && sizeof(SeriesDescription) == 48);
// Six pointers of 8 bytes make the 48, and eof is the fifth, at 4 * 8 = 32. The test that leaves
// out one callback at a time treats the record as an array of six pointers and depends on this.
static_assert(offsetof(ChartDataCallbacks, eof) == 32 && sizeof(ChartDataCallbacks) == 48);

namespace {

// The table behind the callbacks: five records of a label field NAME and a number field AMT.
struct ROW {
  // Raw bytes as the table would hold them, Big5 in the third record; the plug-in has to convert
  // them for Qt.
  const char* name;
  double amt;
};
// The amounts add up to 100, so a record's share in percent equals its amount: NORTH has 40 and is
// expected as "40%". Changing one amount changes the percentages the pie and line tests expect.
const ROW ROWS[5] = {{"EAST", 10}, {"WEST", 25}, {"\xA4\xA4\xA4\xE5", 5}, {"NORTH", 40}, {"SOUTH", 20}};

// The callbacks are plain functions without a context argument, so what they read and record has
// to be global. SetUp assigns a new TABLE before each test of the fixture.
struct TABLE {
  // Counted from 0. cbskip does not stop it at the end, so it may reach rows or go beyond; cbeof,
  // cblabel and cbvalue compare it with rows.
  int pos = 0;
  int rows = 5;           // the data area's records (0: at its end from the start)
  std::string selected;   // aliases selected, in order
  // Keeps the text cblabel returned alive after the call; the next call overwrites it.
  std::string buf;
} table;

// Gives "" for a field other than NAME and past the last record. The pointer leads into table.buf,
// so the receiver has to copy the text before asking for the next label.
const char* cblabel(const char* field) {
  table.buf = std::string(field) == "NAME" && table.pos < table.rows ? ROWS[table.pos].name : "";
  return table.buf.c_str();
}
double cbvalue(const char* field) { return std::string(field) == "AMT" && table.pos < table.rows ? ROWS[table.pos].amt : 0; }
// The separator makes repeated selections countable: one series leaves "SALES;", two leave
// "SALES;SALES;".
void cbselect(const char* alias) { table.selected += std::string(alias) + ";"; }
void cbskip(int32_t n) { table.pos += n; }
int32_t cbeof() { return table.pos >= table.rows; }
void cbtop() { table.pos = 0; }
// Filled by position, so the order has to be that of the record's members: label, value, select,
// skip, eof, top.
const ChartDataCallbacks CALLBACKS = {cblabel, cbvalue, cbselect, cbskip, cbeof, cbtop};

struct PLUGIN {
  void* lib = nullptr;
  CreateChartProc create = nullptr;
  CreateSeriesProc series = nullptr;
  ShowChartFormProc show = nullptr;
};

// The host's application, which the plug-in uses (it never makes one).
void application() {
  // QApplication takes argc by reference and uses argv for as long as it lives, so these are
  // static; locals would be gone when this function returns.
  static int argc = 1;
  static char name[] = "chart_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);   // lives to the end, as KESTRA's
}

// Loaded at the first call and kept for the rest of the process, so the tests of one run share the
// plug-in's state. That is why a window left open by one test would be met by the next.
PLUGIN& plugin() {
  static PLUGIN p = [] {
    PLUGIN q;
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load and
    // not a later call. RTLD_LOCAL keeps its names out of the look-ups of other libraries, which
    // leaves dlsym as the way to the exports.
    q.lib = dlopen(KSTCHARTLIB, RTLD_NOW | RTLD_LOCAL);
    q.create = reinterpret_cast<CreateChartProc>(dlsym(q.lib, "CreateChart"));
    q.series = reinterpret_cast<CreateSeriesProc>(dlsym(q.lib, "CreateSeries"));
    q.show = reinterpret_cast<ShowChartFormProc>(dlsym(q.lib, "ShowChartForm"));
    return q;
  }();
  return p;
}

// A valid starting point that the tests then alter. What is not set here stays zero or null, so
// 3D, zoom and the foot text are off, and percent3d has no visible effect until view3d is set.
ChartDescription description() {
  ChartDescription d = {};
  d.title = "SALES";
  d.percent3d = 30;
  d.bottomtitle = "REGION";
  d.lefttitle = "AMOUNT";
  d.righttitle = "RIGHT";
  d.bottomgrid = d.leftgrid = d.rightgrid = 1;
  d.legend = 1;
  d.legendpos = 1;
  d.legendcolor = 0xFFFFFF;
  d.backcolor = 0xFFFFFF;
  d.buttonbar = 1;
  return d;
}

// The colour has red in its low byte: 0x0000FF is red, 0x00FF00 green and 0xFF0000 blue. Marks
// stay off and both form bytes stay 0, which means upright bars, and bars in a combined chart.
SeriesDescription seriesof(uint32_t colour = 0x0000FF) {
  SeriesDescription s = {};
  s.dataarea = "SALES";
  s.valuefield = "AMT";
  s.labelfield = "NAME";
  s.color = colour;
  s.title = "AMT";
  s.linemode = 1;
  s.pointstyle = 1;
  return s;
}

// Finds the plug-in's window by its object name, as the exports used here hand out no pointer to
// it. Null means that no window exists, which the tests also use to prove that a closed one was
// freed.
QWidget* form() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "TChartFrm") return w;
  return nullptr;
}

// Looked up anew at each call, so a test does not hold on to the chart of a window closed in
// between. Null without a window or without a view in it.
QChart* chart() {
  QWidget* f = form();
  auto* v = f ? f->findChild<QChartView*>() : nullptr;
  return v ? v->chart() : nullptr;
}

// Marks the plug-in writes itself (labels and percentages on line and bar series), in order.
QStringList ownmarks() {
  QStringList out;
  // The plug-in tags its own texts with "mark" under data key 0, which tells them from the titles
  // and labels Qt puts in the chart. childItems() follows the stacking order, which at equal depth
  // is the order of insertion, so the marks come out in record order.
  if (QChart* c = chart())
    for (QGraphicsItem* i : c->childItems())
      if (auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(i); t && t->data(0) == "mark") out << t->text();
  return out;
}

// Picks the series by their Qt class, in the order the chart lists them. QBarSeries and
// QHorizontalBarSeries are siblings, so asking for one does not find the other. The chart owns the
// pointers, and CreateChart may draw the series again, so fetch them anew after it.
template <class T>
std::vector<T*> seriesoftype() {
  std::vector<T*> out;
  if (QChart* c = chart())
    for (QAbstractSeries* s : c->series())
      if (auto* t = qobject_cast<T*>(s)) out.push_back(t);
  return out;
}

// Shows the window (ShowChartForm), grabs it into artifacts/chart-<name>.png, closes it.
void showandgrab(const std::string& name) {
  fs::create_directories(KST_ARTIFACTS);
  std::string file = std::string(KST_ARTIFACTS) + "/chart-" + name + ".png";
  // A picture left by an earlier run would otherwise satisfy the check at the end even if nothing
  // was saved now.
  fs::remove(file);
  // Has to be set before show(), which does not return until the window closes; the timer fires
  // inside the window's own event loop. The file name is captured by copy.
  QTimer::singleShot(300, [file] {
    QWidget* f = form();
    if (!f) return;
    f->grab().save(QString::fromStdString(file), "PNG");
    // Ends the loop that show() waits in. Without it the test would hang.
    static_cast<QDialog*>(f)->reject();
  });
  plugin().show();
  EXPECT_EQ(form(), nullptr) << "the window is freed when it closes";
  EXPECT_TRUE(fs::exists(file) && fs::file_size(file) > 2000) << file;
}

class Chart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application has to exist before the plug-in is used, otherwise the plug-in would make
    // its own, which is the case ChartHost tests in a separate process.
    application();
    ASSERT_NE(plugin().lib, nullptr) << dlerror();
    ASSERT_TRUE(plugin().create && plugin().series && plugin().show);
    table = TABLE();
  }
  void TearDown() override {
    // The window and its series belong to the plug-in, not to the fixture, so they would carry
    // over: the next test would find extra series, and the one that expects no window would fail.
    if (form()) {   // a test that left its window open: close it through the export
      QTimer::singleShot(0, [] {
        if (QWidget* f = form()) static_cast<QDialog*>(f)->reject();
      });
      plugin().show();
    }
  }
};

TEST_F(Chart, APieHasASliceAndLabelPerRecord) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof();
  s.marks = 1;
  s.marksstyle = 3;   // label and percent
  plugin().series(KSTCHART_PIE, &s);
  // One selection for the whole series, not one per record.
  EXPECT_EQ(table.selected, "SALES;");
  auto pies = seriesoftype<QPieSeries>();
  ASSERT_EQ(pies.size(), 1u);
  ASSERT_EQ(pies[0]->count(), 5);
  EXPECT_EQ(pies[0]->slices()[1]->value(), 25);
  EXPECT_EQ(pies[0]->slices()[3]->label(), "NORTH 40%");
  EXPECT_EQ(pies[0]->slices()[2]->label(), QString::fromUtf8("中文 5%")) << "Big5 arrives intact";
  EXPECT_EQ(chart()->title(), "SALES");
  EXPECT_EQ(chart()->axes().size(), 0);
  showandgrab("pie");
}

TEST_F(Chart, ALineIsNumberedOneToNWithTheLabelsAlongTheAxis) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof(0x00FF00);
  s.marks = 1;
  s.marksstyle = 7;   // label and percent of total
  plugin().series(KSTCHART_LINE, &s);
  EXPECT_EQ(ownmarks(), (QStringList{"EAST 10%", "WEST 25%", QString::fromUtf8("中文 5%"), "NORTH 40%", "SOUTH 20%"}));
  auto lines = seriesoftype<QLineSeries>();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0]->count(), 5);
  for (int i = 0; i < 5; i++) {
    // A plain line counts its points from 1, unlike the line over bars in the combined chart,
    // which counts from 0.
    EXPECT_EQ(lines[0]->at(i).x(), i + 1);
    EXPECT_EQ(lines[0]->at(i).y(), ROWS[i].amt);
  }
  EXPECT_EQ(lines[0]->color(), QColor(0, 255, 0));
  // value(0) gives null for an empty list, where an index would go out of bounds, so a missing
  // axis ends in the failed assertion below and not in a crash.
  auto* along = qobject_cast<QCategoryAxis*>(chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(along, nullptr);
  EXPECT_EQ(along->categoriesLabels(), (QStringList{"EAST", "WEST", QString::fromUtf8("中文"), "NORTH", "SOUTH"}));
  EXPECT_EQ(along->titleText(), "REGION");
  showandgrab("line");
}

TEST_F(Chart, BarsStandOnTheirLabelsInTheSeriesColour) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof(0x0000FF);   // red in the low byte
  plugin().series(KSTCHART_BAR, &s);
  auto bars = seriesoftype<QBarSeries>();
  ASSERT_EQ(bars.size(), 1u);
  ASSERT_EQ(bars[0]->count(), 1);
  QBarSet* set = bars[0]->barSets()[0];
  ASSERT_EQ(set->count(), 5);
  EXPECT_EQ(set->at(3), 40);
  EXPECT_EQ(set->color(), QColor(255, 0, 0));
  EXPECT_EQ(set->label(), "AMT");
  auto* cats = qobject_cast<QBarCategoryAxis*>(chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(cats, nullptr);
  EXPECT_EQ(cats->categories().size(), 5);
  EXPECT_EQ(cats->categories()[4], "SOUTH");
  auto* values = qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  // The largest amount, NORTH's 40, is exactly the end of the scale; no headroom is added above
  // it.
  EXPECT_EQ(values->max(), 40) << "the scale takes the bars";
  showandgrab("bar");
}

TEST_F(Chart, HorizontalBarsTakeTheValuesAsX) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof(0xFF0000);
  // Swaps the axes: the categories are looked for on the vertical axis below and the values on the
  // horizontal one. marksstyle stays 0, so the marks show the bare value, 10 as "10".
  s.bardirection = 1;
  s.marks = 1;   // the value, which is X here
  plugin().series(KSTCHART_BAR, &s);
  EXPECT_EQ(ownmarks(), (QStringList{"10", "25", "5", "40", "20"}));
  auto bars = seriesoftype<QHorizontalBarSeries>();
  ASSERT_EQ(bars.size(), 1u);
  QBarSet* set = bars[0]->barSets()[0];
  ASSERT_EQ(set->count(), 5);
  EXPECT_EQ(set->at(1), 25);
  auto* cats = qobject_cast<QBarCategoryAxis*>(chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(cats, nullptr);
  EXPECT_EQ(cats->categories()[0], "EAST");
  EXPECT_NE(qobject_cast<QValueAxis*>(chart()->axes(Qt::Horizontal).value(0)), nullptr);
  showandgrab("hbar");
}

TEST_F(Chart, BarAndLineShareTheCategoriesWithTheLineOnTheRightAxis) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription bar = seriesof(0xC08000);
  plugin().series(KSTCHART_BARLINE, &bar);
  SeriesDescription line = seriesof(0x0000FF);
  // Both calls pass the same kind; this byte makes the second series a line, while 0 made the
  // first one bars.
  line.secondform = 1;
  line.title = "LINE";
  line.pointstyle = 7;
  plugin().series(KSTCHART_BARLINE, &line);
  auto bars = seriesoftype<QBarSeries>();
  auto lines = seriesoftype<QLineSeries>();
  ASSERT_EQ(bars.size(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(bars[0]->barSets()[0]->count(), 5);
  ASSERT_EQ(lines[0]->count(), 5);
  // A bar category axis places its first category at 0, so the line has to count 0 to 4 here to
  // stand over the bars.
  for (int i = 0; i < 5; i++) EXPECT_EQ(lines[0]->at(i).x(), i) << "point i + 1 sits on bar i";
  auto vertical = chart()->axes(Qt::Vertical);
  ASSERT_EQ(vertical.size(), 2);
  QList<QAbstractAxis*> lineaxes = lines[0]->attachedAxes();
  bool right = false;
  // The line is attached to two axes, the shared categories and its own values; only the vertical
  // one tells the side.
  for (QAbstractAxis* a : lineaxes)
    if (a->orientation() == Qt::Vertical) right = a->alignment() == Qt::AlignRight;
  EXPECT_TRUE(right);
  EXPECT_EQ(table.selected, "SALES;SALES;");
  showandgrab("barline");
}

// Faces of the 3D view drawn by the plug-in (bars only).
int faces() {
  int n = 0;
  // Uses the same data key as the marks with another tag, so marks and faces are not counted for
  // each other. The comparison adds 1 or 0.
  if (QChart* c = chart())
    for (QGraphicsItem* i : c->childItems()) n += i->data(0) == "3d";
  return n;
}

TEST_F(Chart, BarsIn3DGetATopAndAnEndFaceEach) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof(0x0000FF);
  plugin().series(KSTCHART_BAR, &s);
  EXPECT_EQ(faces(), 0) << "3D off";
  d.view3d = 1;
  d.percent3d = 40;
  // The window is still open, so this redraws the existing series with the new description; no
  // series call follows. Five bars with two faces each make the 10 expected below.
  plugin().create(&d, nullptr);
  EXPECT_EQ(faces(), 10);
  showandgrab("bar3d");

  // showandgrab closed the window and its series went with it, so this starts an empty chart. The
  // later pie count of 0 depends on the same: no bars are left to draw faces for.
  plugin().create(&d, &CALLBACKS);
  s.bardirection = 1;
  plugin().series(KSTCHART_BAR, &s);
  EXPECT_EQ(faces(), 10);
  showandgrab("hbar3d");

  plugin().create(&d, &CALLBACKS);
  plugin().series(KSTCHART_PIE, &s);
  EXPECT_EQ(faces(), 0) << "a pie stays flat";
}

TEST_F(Chart, SeriesKindsAndFormBytesOutsideTheListMakeNoSeries) {
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof();
  // One valid series first, so that the refused calls below are seen to add nothing and to leave
  // its five points alone.
  plugin().series(KSTCHART_LINE, &s);
  struct CASE {
    int kind;
    // Each byte is tried with the kind that uses it: direction 2 for bars, form 5 for bars with a
    // line. Both accept 0 and 1 in the tests above.
    uint8_t bardirection, secondform;
  } cases[] = {{4, 0, 0}, {-1, 0, 0}, {KSTCHART_BAR, 2, 0}, {KSTCHART_BARLINE, 0, 5}};
  for (const CASE& c : cases) {
    s.bardirection = c.bardirection;
    s.secondform = c.secondform;
    plugin().series(c.kind, &s);
    EXPECT_EQ(chart()->series().size(), 1) << c.kind;
  }
  plugin().series(KSTCHART_PIE, nullptr);
  ASSERT_EQ(chart()->series().size(), 1);
  EXPECT_EQ(qobject_cast<QLineSeries*>(chart()->series()[0])->count(), 5) << "the earlier series is untouched";
}

TEST_F(Chart, EachMissingCallbackShowsTheMessageAndAddsNoPoints) {
  for (int slot = 0; slot < 6; slot++) {
    ChartDataCallbacks cb = CALLBACKS;
    // Clears one callback by its position, which works because the record is six pointers without
    // gaps.
    reinterpret_cast<void**>(&cb)[slot] = nullptr;
    ChartDescription d = description();
    plugin().create(&d, &cb);
    SeriesDescription s = seriesof();
    QString shown;
    // The message box is modal and holds up the series call below, so its reader and closer has to
    // be queued first. If no box appears, shown stays empty and the comparison fails.
    QTimer::singleShot(50, [&shown] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        box->accept();
      }
    });
    plugin().series(KSTCHART_LINE, &s);
    EXPECT_EQ(shown, "Can not load necessary procedures!") << slot;
    auto lines = seriesoftype<QLineSeries>();
    // CreateChart keeps the series of an open window, so they pile up over the rounds: 1 after
    // slot 0, 6 after slot 5.
    ASSERT_EQ(lines.size(), size_t(slot + 1)) << "the series stays, empty";
    EXPECT_EQ(lines.back()->count(), 0);
  }
  // The check comes before the first use: even with only the last callback missing, cbselect is
  // present but not reached.
  EXPECT_EQ(table.selected, "") << "nothing was called";
}

TEST_F(Chart, DescriptionRules) {
  // Values from 1 to 100 are kept and others become 15. The pairs try both ends of the range and a
  // value beyond each.
  for (auto [given, kept] : std::vector<std::pair<int, int>>{{0, 15}, {150, 15}, {1, 1}, {100, 100}, {-3, 15}}) {
    ChartDescription d = description();
    d.view3d = 1;
    d.percent3d = given;
    plugin().create(&d, &CALLBACKS);
    EXPECT_EQ(chart()->property("percent3d").toInt(), kept) << given;
    EXPECT_TRUE(chart()->property("view3d").toBool());
  }
  // A null callbacks pointer keeps the first ones.
  ChartDescription d = description();
  d.legend = 0;
  d.buttonbar = 0;
  plugin().create(&d, nullptr);
  EXPECT_FALSE(chart()->legend()->isVisible());
  // isHidden() tells whether the panel itself was hidden. isVisible() would be false anyway,
  // because the window has not been shown yet.
  EXPECT_TRUE(form()->findChild<QWidget*>("Panel1")->isHidden());
  SeriesDescription s = seriesof();
  plugin().series(KSTCHART_BAR, &s);
  ASSERT_EQ(seriesoftype<QBarSeries>().size(), 1u);
  EXPECT_EQ(seriesoftype<QBarSeries>()[0]->barSets()[0]->count(), 5);
}

TEST_F(Chart, LegendStylesZoomAndEsc) {
  ChartDescription d = description();
  d.legendstyle = 1;   // series names: a pie shows one entry, its title
  d.zoom = 1;
  d.panning = 3;
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof();
  plugin().series(KSTCHART_PIE, &s);
  auto pies = seriesoftype<QPieSeries>();
  ASSERT_EQ(pies.size(), 1u);
  QList<QLegendMarker*> markers = chart()->legend()->markers(pies[0]);
  // Qt makes one marker per slice. For the single entry, the first takes the series title and the
  // other four are hidden, not removed.
  ASSERT_EQ(markers.size(), 5);
  EXPECT_EQ(markers[0]->label(), "AMT");
  for (int i = 1; i < 5; i++) EXPECT_FALSE(markers[i]->isVisible()) << i;
  EXPECT_EQ(form()->findChild<QChartView*>()->rubberBand(), QChartView::RectangleRubberBand);

  d.legendstyle = 3;   // last values
  d.zoom = 0;
  plugin().create(&d, nullptr);
  plugin().series(KSTCHART_LINE, &s);
  auto lines = seriesoftype<QLineSeries>();
  ASSERT_EQ(lines.size(), 1u);
  // The last value of a line is its last record's, SOUTH with 20. In the pie each slice has its
  // own value, hence "WEST 25".
  EXPECT_EQ(chart()->legend()->markers(lines[0]).value(0)->label(), "AMT 20");
  pies = seriesoftype<QPieSeries>();   // the chart was drawn again
  ASSERT_EQ(pies.size(), 1u);
  EXPECT_EQ(chart()->legend()->markers(pies[0]).value(1)->label(), "WEST 25");
  EXPECT_EQ(form()->findChild<QChartView*>()->rubberBand(), QChartView::NoRubberBand);

  QTimer::singleShot(100, [] {
    if (QWidget* f = form()) {
      // sendEvent delivers at once and does not take ownership, so the event can live on the
      // stack; postEvent would need one from the heap.
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(f, &esc);
    }
  });
  plugin().show();
  EXPECT_EQ(form(), nullptr) << "Esc ends the window";
}

TEST_F(Chart, AnEmptyDataAreaGivesNoPointsButAnEntryInTheLegend) {
  // cbeof is true at position 0 already, so reading stops before the first record.
  table.rows = 0;
  ChartDescription d = description();
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof();
  plugin().series(KSTCHART_LINE, &s);
  plugin().series(KSTCHART_BAR, &s);
  auto lines = seriesoftype<QLineSeries>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->count(), 0);
  EXPECT_EQ(chart()->legend()->markers(lines[0]).size(), 1);
  auto bars = seriesoftype<QBarSeries>();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(chart()->legend()->markers(bars[0]).size(), 1);
}

TEST_F(Chart, WithoutCreateChartSeriesDoNothingAndTheFormShowsEmpty) {
  SeriesDescription s = seriesof();
  plugin().series(KSTCHART_PIE, &s);
  EXPECT_EQ(form(), nullptr);
  EXPECT_EQ(table.selected, "");
  // Stays -1 if the timer finds no chart, which keeps that case apart from a chart with 0 series.
  int seen = -1;
  QString caption;
  // Capturing by reference works because show() does not return until the click on ExitBtn, so the
  // locals are still there when the timer fires.
  QTimer::singleShot(100, [&] {
    if (QChart* c = chart()) seen = int(c->series().size());
    if (QWidget* f = form()) {
      caption = f->windowTitle();
      f->findChild<QPushButton*>("ExitBtn")->click();
    }
  });
  plugin().show();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(caption, QString::fromUtf8("統計圖表"));
  EXPECT_EQ(form(), nullptr);
}

TEST_F(Chart, PrintingGivesAOnePagePdf) {
  if (std::system("pdfinfo -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdfinfo";
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer queue would print on paper";
  TempDir t;
  QByteArray old = qgetenv("TMPDIR");
  // With no printer queue the plug-in prints to a PDF in TMPDIR. A fresh directory means that the
  // file found afterwards is this run's and can be counted.
  qputenv("TMPDIR", QByteArray::fromStdString(t.path));
  ChartDescription d = description();
  d.foot = "FOOT";
  d.footalign = 2;
  plugin().create(&d, &CALLBACKS);
  SeriesDescription s = seriesof();
  plugin().series(KSTCHART_BAR, &s);
  QTimer::singleShot(300, [] {
    if (QWidget* f = form()) {
      f->findChild<QPushButton*>("PrintBtn")->click();
      static_cast<QDialog*>(f)->reject();
    }
  });
  plugin().show();
  // qgetenv gives an empty value for an unset variable too, so an empty one is restored by
  // unsetting it.
  if (old.isEmpty()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", old);
  std::vector<fs::path> pdfs;
  for (const auto& e : fs::directory_iterator(t.path))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
  ASSERT_EQ(pdfs.size(), 1u);
  std::string info = t.file("info.txt");
  ASSERT_EQ(std::system(("pdfinfo '" + pdfs[0].string() + "' > '" + info + "'").c_str()), 0);
  // The line end after the 1 matters: without it, 10 pages or more would match as well.
  EXPECT_NE(readbytes(info).find("Pages:           1\n"), std::string::npos) << readbytes(info);
  fs::copy_file(pdfs[0], std::string(KST_ARTIFACTS) + "/chart-print.pdf", fs::copy_options::overwrite_existing);
}

// A host without a Qt application (the terminal console): the plug-in makes one and draws. Run
// in a fresh process, as the other tests' application lives to the end of theirs.
TEST(ChartHost, WithoutAnApplicationThePluginMakesOne) {
  // This style starts the test program again for the child instead of just forking, so the child
  // does not inherit the QApplication made by the Chart tests. For the same reason this is a plain
  // TEST: the fixture's SetUp would make one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(KST_ARTIFACTS);
  const std::string png = std::string(KST_ARTIFACTS) + "/chart-noapp.png";
  fs::remove(png);
  // The exit code names the step that failed: 3 an application existed already, 4 the plug-in made
  // none, 5 there is no chart with exactly one series, 6 the window remains or the picture is
  // missing or too small. No timer is set here, so show() has to save the picture named in
  // KST_CHARTSHOT and return by itself.
  EXPECT_EXIT(
      {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("KST_CHARTSHOT", png.c_str(), 1);
        if (QCoreApplication::instance()) std::_Exit(3);
        ChartDescription d = description();
        plugin().create(&d, &CALLBACKS);
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) std::_Exit(4);
        SeriesDescription s = seriesof();
        plugin().series(KSTCHART_BAR, &s);
        QChart* c = chart();
        if (!c || c->series().size() != 1) std::_Exit(5);
        plugin().show();
        std::_Exit(form() == nullptr && fs::exists(png) && fs::file_size(png) > 2000 ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(png)) << png;
}

}  // namespace
