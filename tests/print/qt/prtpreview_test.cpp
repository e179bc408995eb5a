// The print preview on Qt (offscreen), driven by keys: the page counter, paging, zoom, the
// button states, closing, a grab of a page as a PNG artifact, printing from it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

#include <string>

#include "platform/pheadless.h"
#include "platform/qt/pqt.h"
#include "lang/sysvar.h"
#include "print/prtjob.h"
#include "print/qt/prtpreview.h"
#include "print/qt/prtqt.h"
#include "tests/print/qt/prtqtsupport.h"
#include "tests/support/testsupport.h"

namespace {

// n pages of report text, page k holding "第k頁" and a few lines; eject 2 glues each page end
// to the last line.
std::string pagesfile(int n, int eject = 1) {
  std::string s;
  for (int k = 1; k <= n; k++) {
    std::string page = b5("第") + std::to_string(k) + b5("頁") + "\r\nline two of page " +
                       std::to_string(k) + "\r\n~U2;under~U1;";
    s += page + (eject == 2 ? "" : "\r\n") + "\x0c";
  }
  return s + "\x1a";
}

void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

class Preview : public ::testing::Test {
 protected:
  TempDir dir;
  std::string prn = dir.file("REPORT.PRN");
  PRTPREVIEWSET set;

  void SetUp() override {
    prtqtteststart();
    printerlistinit({});   // the PDF printer alone
    printerdevmodesfree();
    prtqtpdfdir(dir.path);
    set.file = prn;
    set.printer = 1;
  }
  void TearDown() override { prtqtpdfdir(""); }
};

TEST_F(Preview, ThreePagesByKeys) {
  writebytes(prn, pagesfile(3));
  PRTPREVIEW* v = prtpreviewopen(set);
  ASSERT_NE(v, nullptr);
  QWidget* w = prtpreviewwidget(v);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  PRTPREVIEWSTATE st = prtpreviewstate(v);
  EXPECT_EQ(st.counter, "1 / 3");
  EXPECT_FALSE(st.previous);
  EXPECT_TRUE(st.next);
  EXPECT_FALSE(st.zoomout);
  EXPECT_TRUE(st.zoomin);
  EXPECT_EQ(st.lines, 3);

  key(w, Qt::Key_PageDown);
  st = prtpreviewstate(v);
  EXPECT_EQ(st.counter, "2 / 3");
  EXPECT_TRUE(st.previous);
  QApplication::processEvents();
  QImage shot = w->grab().toImage();
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(shot.save(KST_ARTIFACTS "/print-preview.png"));
  // Ink on the sheet: the page's text is drawn in the upper left of the white sheet.
  int dark = 0;
  for (int y = 0; y < shot.height(); y++)
    for (int x = 0; x < shot.width() / 2; x++) dark += qGray(shot.pixel(x, y)) < 80;
  EXPECT_GT(dark, 20);

  key(w, Qt::Key_PageDown);
  key(w, Qt::Key_PageDown);   // stops at the last page
  st = prtpreviewstate(v);
  EXPECT_EQ(st.counter, "3 / 3");
  EXPECT_FALSE(st.next);

  for (int i = 0; i < 8; i++) key(w, Qt::Key_Plus);
  st = prtpreviewstate(v);
  EXPECT_DOUBLE_EQ(st.zoom, 4.0);
  EXPECT_FALSE(st.zoomin);
  EXPECT_TRUE(st.zoomout);
  for (int i = 0; i < 8; i++) key(w, Qt::Key_Minus);
  st = prtpreviewstate(v);
  EXPECT_DOUBLE_EQ(st.zoom, 1.0);
  EXPECT_FALSE(st.zoomout);

  // Back to page 1 the file is read from its start again: a changed file shows.
  writebytes(prn, pagesfile(4));
  for (int i = 0; i < 3; i++) key(w, Qt::Key_PageUp);
  st = prtpreviewstate(v);
  EXPECT_EQ(st.counter, "1 / 4");

  key(w, Qt::Key_Escape);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(prtpreviewwidget(v), nullptr);
  prtpreviewclose(v);
}

// The white sheet's left edge on the window's middle row (-1: none).
int sheetleft(const QImage& shot) {
  int y = shot.height() / 2;
  for (int x = 0; x < shot.width(); x++)
    if (qGray(shot.pixel(x, y)) > 250) return x;
  return -1;
}

// A zoom makes the sheet larger without pushing it right: it fits in the middle at first, and
// zoomed it starts at the window's left (with its margin), its text in sight.
TEST_F(Preview, ZoomKeepsTheSheetInSight) {
  writebytes(prn, pagesfile(1));
  PRTPREVIEW* v = prtpreviewopen(set);
  ASSERT_NE(v, nullptr);
  QWidget* w = prtpreviewwidget(v);
  w->resize(1000, 700);
  QApplication::processEvents();
  int fitted = sheetleft(w->grab().toImage());
  ASSERT_GT(fitted, 0);
  for (int zoomin = 1; zoomin <= 6; zoomin++) {
    key(w, Qt::Key_Plus);
    QApplication::processEvents();
    QImage shot = w->grab().toImage();
    if (zoomin == 1) {
      mkdir(KST_ARTIFACTS, 0755);
      shot.save(KST_ARTIFACTS "/print-preview-zoomed.png");
    }
    int left = sheetleft(shot);
    EXPECT_GE(left, 0) << zoomin;
    EXPECT_LE(left, fitted) << zoomin;
  }
  prtpreviewclose(v);
}

TEST_F(Preview, PageCounts) {
  struct CASE {
    std::string file;
    int eject, ff;
    const char* counter;
  } cases[] = {
      {pagesfile(1), 1, 66, "1 / 1"},
      // the page-end byte right after the last line (REP_EJECT 2) still ends the page
      {pagesfile(3, 2), 2, 66, "1 / 3"},
      // padded pages: REP_FF lines each
      {"", 0, 10, "1 / 3"},   // 25 lines, below
      {"\x1a", 1, 66, "1 / 1"},   // an empty file: one empty page
  };
  for (int i = 0; i < 25; i++) cases[2].file += "row\r\n";
  for (const CASE& c : cases) {
    writebytes(prn, c.file);
    set.eject = c.eject;
    set.fflines = c.ff;
    PRTPREVIEW* v = prtpreviewopen(set);
    ASSERT_NE(v, nullptr);
    PRTPREVIEWSTATE st = prtpreviewstate(v);
    EXPECT_EQ(st.counter, c.counter) << c.file;
    if (std::string(c.counter) == "1 / 1") {
      EXPECT_FALSE(st.next);
      EXPECT_FALSE(st.previous);
    }
    prtpreviewclose(v);
  }
}

TEST_F(Preview, WrittenThroughThePreviewDevice) {
  // A report written to the preview's device while its preview is open: closing the device
  // ends the file and the preview reads it again.
  writebytes(prn, pagesfile(1));
  PRTPREVIEW* v = prtpreviewopen(set);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(prtpreviewstate(v).counter, "1 / 1");
  PRTDEST d;
  ASSERT_EQ(prtopen(d, prtpreviewdevice, prn.c_str()), 0);
  PAGEBUF b;
  PRTPAGESET s;
  for (int page = 1; page <= 3; page++) {
    ASSERT_TRUE(pagebufput(b, d, s, 0, 0, b5("第") + std::to_string(page) + b5("頁")));
    pageflush(b, d, s, false, false);
  }
  EXPECT_EQ(prtpreviewstate(v).counter, "1 / 1");
  ASSERT_EQ(prtclose(d), 0);
  EXPECT_EQ(prtpreviewstate(v).counter, "1 / 3");
  EXPECT_EQ(readbytes(prn).back(), '\x1a');
  prtpreviewclose(v);
}

bool setupa3landscape(PRINTSETUP& s, int& printer) {
  s.paper = 8;
  s.landscape = true;
  printer = 1;
  return true;
}
bool setupcancel(PRINTSETUP&, int&) { return false; }

TEST_F(Preview, SetupThenPrint) {
  NEED_POPPLER();
  // The setup button's choice is kept with the printer: the sheet shown and the sheets printed
  // follow it; a cancelled dialog changes nothing.
  writebytes(prn, pagesfile(2));
  PRTPREVIEW* v = prtpreviewopen(set);
  ASSERT_NE(v, nullptr);
  PRTPREVIEWSTATE st = prtpreviewstate(v);
  EXPECT_LT(st.sheetw, st.sheeth);
  auto was = prtpreviewsetup;
  prtpreviewsetup = setupcancel;
  prtpreviewcommand(v, PRV_SETUP);
  EXPECT_LT(prtpreviewstate(v).sheetw, prtpreviewstate(v).sheeth);
  prtpreviewsetup = setupa3landscape;
  prtpreviewcommand(v, PRV_SETUP);
  prtpreviewsetup = was;
  st = prtpreviewstate(v);
  EXPECT_NEAR(st.sheetw, 9921, 10);   // A3 across at 600 units an inch
  EXPECT_NEAR(st.sheeth, 7016, 10);
  prtpreviewcommand(v, PRV_PRINT);
  prtpreviewclose(v);
  std::string pdf = pdfindir(dir.path);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdfpages(pdf), 2);
  EXPECT_NEAR(pdfsize(pdf).first, 1190.6, 1.0);
  EXPECT_NEAR(pdfsize(pdf).second, 841.9, 1.0);
}

TEST_F(Preview, NoSuchPrinter) {
  // Without the printer's metrics the preview does not open; the message says why.
  writebytes(prn, pagesfile(1));
  set.printer = 9;
  puiinstall(nullptr);   // the headless window layer records the message box
  PRTPREVIEW* v = prtpreviewopen(set);
  puiinstall(&qtbackend());
  EXPECT_EQ(v, nullptr);
  ASSERT_FALSE(hlmsgboxes().empty());
  EXPECT_EQ(hlmsgboxes().back(), b5("印表機資訊錯誤!"));
}

TEST_F(Preview, RunUntilClosedAndPrint) {
  NEED_POPPLER();
  writebytes(prn, pagesfile(3));
  PRTPREVIEW* v = prtpreviewopen(set);
  ASSERT_NE(v, nullptr);
  prtpreviewcommand(v, PRV_PRINT);   // all pages to the PDF printer
  prtpreviewclose(v);
  std::string pdf = pdfindir(dir.path);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdfpages(pdf), 3);

  // The modal form returns once the frame is closed by its key.
  bool closed = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QMainWindow")) {
        key(w, Qt::Key_PageDown);
        key(w, Qt::Key_Escape);
        closed = true;
      }
  });
  EXPECT_TRUE(prtpreviewrun(set));
  EXPECT_TRUE(closed);
}


// REPEND through the installed devices: direct printing draws the pages on the PDF printer as
// they are written; REP_DVI 2 shows the print file in the preview until it is closed.
TEST_F(Preview, RependDeliversToThePrinterAndThePreview) {
  NEED_POPPLER();
  prtqtinstall();
  prtjobreset();
  sysvar.repno = static_cast<uint8_t>(printerfind(PRTPDFNAME));
  ASSERT_GT(sysvar.repno, 0);
  sysvar.repdvi = 1;
  repbegin();
  ASSERT_NE(print.dest.dev, nullptr);
  prtput(0, 0, "first line");
  prtput(1, 4, b5("中文 second"));
  reportdeliver("000011");
  std::string pdf = pdfindir(dir.path);
  ASSERT_FALSE(pdf.empty());
  std::string text = runoutput("pdftotext " + pdf + " -");
  EXPECT_NE(text.find("first line"), std::string::npos) << text;
  EXPECT_NE(text.find("中文"), std::string::npos) << text;
  EXPECT_EQ(print.dest.dev, nullptr);

  sysvar.repdvi = 2;
  sysvar.repeditor[0] = 0;
  std::snprintf(sysvar.repfname, sizeof sysvar.repfname, "%s", dir.file("shown").c_str());
  repbegin();
  prtput(0, 0, "page one");
  prtput(sysvar.repff, 0, "page two");   // past the page: a second page
  PRTPREVIEWSTATE seen;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QMainWindow")) {
        seen.total = -1;
        key(w, Qt::Key_Escape);
      }
  });
  reportdeliver("000011");   // returns once the preview is closed
  EXPECT_EQ(seen.total, -1);
  EXPECT_EQ(readbytes(dir.file("SHOWN.PRN")), "page one\r\n\x0cpage two\r\n\x0c\x1a");
  prtdevices = PRTDEVICES{};
  prtescape = nullptr;
  sysvar.repdvi = 1;
  sysvar.repno = 0;
}

}  // namespace
