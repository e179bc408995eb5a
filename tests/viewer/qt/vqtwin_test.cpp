// The viewer's window offscreen, driven by keys and clicks: zoom limits, pages, the height ratio,
// edit mode with its questions, saving; the preview is kept as a PNG artifact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QAction>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/big5conv.h"
#include "platform/pui.h"
#include "print/prtlist.h"
#include "print/qt/prtqt.h"
#include "viewer/qt/vqtwin.h"

#include "tests/viewer/qt/vqttest.h"

namespace fs = std::filesystem;

// Font configuration caches that Qt leaves to the process end (the CJK fallback fonts too).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:FcFontRenderPrepare\nleak:QFontEngineMultiFontConfig\nleak:libexpat\n";
}

namespace {

std::string readall(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void application() {
  static int argc = 1;
  static char name[] = "viewer_vqtwin_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = nullptr;
  if (!app) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
  }
}

class ViewerWindow : public ::testing::Test {
 protected:
  fs::path dir;
  VIEWER v;
  std::unique_ptr<VWINDOW> w;
  void SetUp() override {
    application();
    dir = fs::temp_directory_path() / ("vqtwin-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // 300 lines: "~B2;" bold on the first, Big5 text, a user-defined character, a lone lead byte.
    std::string text = "~B2;\xAB\xC8\xA4\xE1 title~I;\r\n";
    for (int i = 1; i < 300; i++) text += "line " + std::to_string(i) + (i == 7 ? " \x8E\x40 \xA4" : "") + "\r\n";
    text += "\x1a";
    std::ofstream(dir / "r.prn", std::ios::binary) << text;
    ASSERT_TRUE(vqtopenreport(v, (dir / "r.prn").string()));
    w = std::make_unique<VWINDOW>(v, std::vector<std::string>{PRTPDFNAME}, 0);
    w->resize(1000, 800);
    w->show();
  }
  void TearDown() override {
    w.reset();
    fs::remove_all(dir);
  }
};

TEST_F(ViewerWindow, ZoomNavigateRatioAndSave) {
  EXPECT_EQ(w->lastpreview.width(), 564);   // zoom 0.4 × 1410
  for (int i = 0; i < 7; i++) QTest::mouseClick(w->image, Qt::LeftButton);
  EXPECT_EQ(v.zoom.value(), 1.0);
  EXPECT_EQ(w->lastpreview.width(), 1410);
  for (int i = 0; i < 9; i++) QTest::mouseClick(w->image, Qt::RightButton);
  EXPECT_EQ(v.zoom.value(), 0.2);
  QTest::mouseClick(w->image, Qt::LeftButton);
  QTest::mouseClick(w->image, Qt::LeftButton);   // back to 0.4

  int pages = v.pagecount();
  ASSERT_GT(pages, 2);
  w->pagebox->setFocus();
  w->pagebox->selectAll();
  QTest::keyClicks(w->pagebox, "9999");
  QTest::keyClick(w->pagebox, Qt::Key_Return);
  EXPECT_EQ(v.curpage, pages);
  w->pagebox->selectAll();
  QTest::keyClicks(w->pagebox, "x2");
  QTest::keyClick(w->pagebox, Qt::Key_Return);
  EXPECT_EQ(v.curpage, pages);   // not a number: the page stays
  w->tbprev->trigger();
  EXPECT_EQ(v.curpage, pages - 1);
  EXPECT_EQ(w->panels[1]->text().toStdString(), "\xE7\xAC\xAC " + std::to_string(pages - 1) + "/" +
                                                    std::to_string(pages) + " \xE9\xA0\x81");

  // Height 50: half the line height, twice the lines on a page.
  int first = v.pageends[1];
  w->hratio->lineEdit()->selectAll();
  QTest::keyClicks(w->hratio->lineEdit(), "50");
  QTest::keyClick(w->hratio->lineEdit(), Qt::Key_Return);
  EXPECT_NEAR(v.pageends[1], 2 * first, 1);
  EXPECT_LT(v.pagecount(), pages);
  // 250 is refused; the box shows the current percentage again.
  w->hratio->lineEdit()->selectAll();
  QTest::keyClicks(w->hratio->lineEdit(), "250");
  QTest::keyClick(w->hratio->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(w->hratio->currentText(), "50");

  fs::create_directories(KST_ARTIFACTS);
  w->pagechanged(1);
  EXPECT_TRUE(w->lastpreview.save(QString::fromStdString((fs::path(KST_ARTIFACTS) / "viewer-preview.png").string())));
  QImage img = w->lastpreview;
  int dark = 0;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++) dark += qGray(img.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50);   // the text was drawn

  // Unedited, a save is the CR LF normal form of the file, byte for byte.
  w->save((dir / "same.rep").string());
  std::string want = readall(dir / "r.prn");
  want.pop_back();   // the end-of-file byte
  EXPECT_EQ(readall(dir / "same.rep"), want);
}

// A ratio typed out of range is refused with its one message and never joins the list; a ratio
// of the list typed is taken.
TEST_F(ViewerWindow, ARefusedRatioIsToldOnceAndNotListed) {
  int listed = w->wratio->count();
  std::string said = big5toutf8(vstring(32017, v.opt.langoffset));
  ::testing::internal::CaptureStderr();
  w->wratio->lineEdit()->selectAll();
  QTest::keyClicks(w->wratio->lineEdit(), "500");
  QTest::keyClick(w->wratio->lineEdit(), Qt::Key_Return);
  std::string err = ::testing::internal::GetCapturedStderr();
  size_t times = 0;
  for (size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1)) times++;
  EXPECT_EQ(times, 1u) << err;
  EXPECT_EQ(w->wratio->count(), listed);
  EXPECT_EQ(w->wratio->findText("500"), -1);
  EXPECT_EQ(w->wratio->currentText(), "100");
  w->wratio->lineEdit()->selectAll();
  QTest::keyClicks(w->wratio->lineEdit(), "50");
  QTest::keyClick(w->wratio->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(vwidthpct(v), 50);
  EXPECT_EQ(w->wratio->count(), listed);
}

// The page lies in the scroll box with its shadows and frame, centred while it fits and 30 from
// the left when it does not; the up-down steps through the pages within their range.
TEST_F(ViewerWindow, PageShadowsAndTheUpDown) {
  QCoreApplication::processEvents();
  int box = w->scroll->viewport()->width();
  VPAGELAYOUT want = vpagelayout(v, box);
  EXPECT_EQ(w->image->geometry(), QRect(want.page.x, want.page.y, want.page.w, want.page.h));
  EXPECT_EQ(w->canvas->size(), QSize(want.rangew, want.rangeh));
  EXPECT_GT(want.page.x, 30);   // centred in a box wider than the page
  QImage shot = w->canvas->grab().toImage();
  fs::create_directories(KST_ARTIFACTS);
  EXPECT_TRUE(w->scroll->grab().save(QString::fromStdString((fs::path(KST_ARTIFACTS) / "viewer-shadows.png").string())));
  auto at = [&](int x, int y) { return shot.pixelColor(x, y).rgb() & 0xFFFFFF; };
  const VBOX& p = want.page;
  int s = want.rightshadow.w;
  ASSERT_EQ(s, 12);
  EXPECT_EQ(at(p.x + p.w + s / 2, p.y + p.h / 2), 0u);     // right shadow
  EXPECT_EQ(at(p.x + p.w / 2, p.y + p.h + s / 2), 0u);     // bottom shadow
  EXPECT_EQ(at(p.x - 1, p.y + p.h / 2), 0u);               // frame
  EXPECT_EQ(at(p.x + p.w + s / 2, p.y + s / 2 - 1), 0xABABABu);   // the shadow starts s below the top
  EXPECT_EQ(at(p.x + p.w - 5, p.y + p.h - 5), 0xFFFFFFu);  // the page
  QImage whole = w->scroll->viewport()->grab().toImage();
  EXPECT_EQ(whole.pixelColor(whole.width() - 2, 2).rgb() & 0xFFFFFF, 0xABABABu);   // beside the canvas too
  // At zoom 1.0 the page is wider than the box: 30 from the left, a horizontal range to scroll.
  for (int i = 0; i < 6; i++) w->zoom(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->image->x(), 30);
  EXPECT_EQ(w->canvas->width(), 30 + 1410 + 30);
  EXPECT_GT(w->scroll->horizontalScrollBar()->maximum(), 0);
  // A page change keeps the place the box was scrolled to.
  w->scroll->verticalScrollBar()->setValue(100);
  w->pagechanged(2);
  EXPECT_EQ(w->scroll->verticalScrollBar()->value(), 100);

  int pages = v.pagecount();
  w->pagechanged(1);
  EXPECT_TRUE(w->pageup->isVisible());
  w->setupbar->grab().save(QString::fromStdString((fs::path(KST_ARTIFACTS) / "viewer-setupbar.png").string()));
  QTest::mouseClick(w->pageup, Qt::LeftButton);
  EXPECT_EQ(v.curpage, 2);
  EXPECT_EQ(w->pagebox->text(), "2");
  EXPECT_TRUE(w->tbprev->isEnabled());
  QTest::mouseClick(w->pagedown, Qt::LeftButton);
  QTest::mouseClick(w->pagedown, Qt::LeftButton);
  EXPECT_EQ(v.curpage, 1);   // the lowest position holds
  EXPECT_FALSE(w->tbprev->isEnabled());
  w->pagechanged(pages);
  QTest::mouseClick(w->pageup, Qt::LeftButton);
  EXPECT_EQ(v.curpage, pages);
  EXPECT_FALSE(w->tbnext->isEnabled());
  EXPECT_EQ(w->panels[1]->text().toStdString(),
            "\xE7\xAC\xAC " + std::to_string(pages) + "/" + std::to_string(pages) + " \xE9\xA0\x81");
}

// The page keys on the page shown, where the window starts: PgDn and PgUp a page on and back,
// End the last page, Home the first. The first line's characters stand below the picture's top
// edge (off it as the text is off its left edge), at every zoom.
TEST_F(ViewerWindow, PageKeysAndTheFirstLinesTop) {
  QCoreApplication::processEvents();
  struct {
    int key, page;   // page 0: the last
  } keys[] = {{Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageUp, 2}, {Qt::Key_End, 0},
              {Qt::Key_PageDown, 0}, {Qt::Key_Home, 1}, {Qt::Key_PageUp, 1}};
  for (const auto& k : keys) {
    QTest::keyClick(w->scroll, Qt::Key(k.key));
    EXPECT_EQ(v.curpage, k.page ? k.page : v.pagecount()) << k.key;
    EXPECT_EQ(w->pagebox->text().toStdString(), std::to_string(v.curpage));
  }
  EXPECT_TRUE(vallpages(v));   // End found them all
  auto firstinkrow = [](const QImage& img) {
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++)
        if (qGray(img.pixel(x, y)) < 200) return y;
    return -1;
  };
  for (int zoom = 0; zoom < 7; zoom++) {
    EXPECT_GE(firstinkrow(w->lastpreview), 3) << zoom;
    w->zoom(true);
  }
}

// Paginating shows the progress window: its caption, the pages found so far, a bar over the
// lines; it is gone when pagination ends.
TEST_F(ViewerWindow, PaginationShowsItsProgressWindow) {
  std::vector<std::string> counts;
  int bars = 0, lines = 0, visible = 0, calls = 0;
  v.progress = [&](int line, int total, int pages, bool found) {
    vqtpaginating(line, total, pages, found);
    QWidget* win = vqtshowprocess();
    if (line >= total && !found) {
      EXPECT_EQ(win, nullptr);
      return;
    }
    ASSERT_NE(win, nullptr);
    calls++;
    visible += win->isVisible();
    EXPECT_EQ(win->windowTitle().toStdString(), "Velmora\xE5\xA0\xB1\xE8\xA1\xA8\xE5\x88\x97\xE5\x8D\xB0\xE7\xA8\x8B\xE5\xBC\x8F");
    auto* bar = win->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bars = bar->maximum();
    lines = total;
    if (!found) EXPECT_EQ(bar->value(), line);
    if (found) {
      auto labels = win->findChildren<QLabel*>();
      ASSERT_EQ(labels.size(), 3);
      counts.push_back(labels[2]->text().toStdString());
      if (pages == 2) {
        fs::create_directories(KST_ARTIFACTS);
        win->grab().save(QString::fromStdString((fs::path(KST_ARTIFACTS) / "viewer-paginating.png").string()));
      }
    }
  };
  vrepaginate(v);
  int pages = v.pagecount();
  ASSERT_GT(pages, 2);
  EXPECT_EQ(calls, visible);
  EXPECT_EQ(lines, 300);
  EXPECT_EQ(bars, 300);
  ASSERT_EQ(int(counts.size()), pages);
  EXPECT_EQ(counts.front(), "1    ");
  EXPECT_EQ(counts.back(), std::to_string(pages) + "    ");
  EXPECT_EQ(vqtshowprocess(), nullptr);
}

TEST_F(ViewerWindow, EditModeQuestionsAndSave) {
  std::string before = vsavetext(v.lines);
  w->tbedit->trigger();
  ASSERT_TRUE(w->editing());
  EXPECT_FALSE(w->tbsave->isEnabled());
  // Changes, then the button: Cancel keeps the old text.
  QTest::keyClicks(w->editor, "NEW ");
  pfscriptanswers({0});
  w->tbedit->trigger();
  EXPECT_FALSE(w->editing());
  EXPECT_EQ(vsavetext(v.lines), before);

  // Changes, Esc, OK: dropped without a second question.
  w->tbedit->trigger();
  QTest::keyClicks(w->editor, "GONE ");
  pfscriptanswers({1});
  QTest::keyClick(w->editor, Qt::Key_Escape);
  EXPECT_FALSE(w->editing());
  EXPECT_EQ(vsavetext(v.lines), before);

  // Changes, Ctrl+W, OK: the pages come from the edited text, and a save reads back.
  w->tbedit->trigger();
  QTest::keyClicks(w->editor, "EDITED ");
  pfscriptanswers({1});
  QTest::keyClick(w->editor, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(w->editing());
  EXPECT_EQ(v.lines[0].substr(0, 7), "EDITED ");
  EXPECT_EQ(v.lines[1], "line 1");
  EXPECT_EQ(v.lines[7], "line 7 \x8E\x40 \xA4");   // untouched: its bytes kept
  w->save((dir / "edited.rep").string());
  auto back = vloadlines(readall(dir / "edited.rep"));
  EXPECT_EQ(back, v.lines);
}

TEST_F(ViewerWindow, PrintsARangeTurnedRoundInCopies) {
  fs::create_directories(dir / "jobs");
  qputenv("TMPDIR", QByteArray::fromStdString((dir / "jobs").string()));
  w->copies->setValue(2);
  QTimer::singleShot(0, [&] {
    ASSERT_NE(w->rangeopen, nullptr);
    w->rangefrom->setValue(3);   // pages 3 to 2: printed as 2 to 3
    w->rangeto->setValue(2);
    w->rangeopen->accept();
  });
  w->tbprint->trigger();
  EXPECT_TRUE(w->toolbar->isEnabled());
  std::vector<fs::path> jobs;
  for (auto& e : fs::directory_iterator(dir / "jobs"))
    if (e.path().extension() == ".pdf") jobs.push_back(e.path());
  ASSERT_EQ(jobs.size(), 2u);   // one job a copy
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils missing";
  for (const auto& j : jobs) {
    std::string out = (dir / "out.txt").string();
    ASSERT_EQ(std::system(("pdftotext -layout '" + j.string() + "' '" + out + "'").c_str()), 0);
    std::string text = squeezed(readall(out));
    // Pages 2 and 3 in order, nothing of pages 1 or 4.
    auto line = [](int i) { return "line " + std::to_string(i); };
    size_t a = text.find(line(v.pageends[1])), b = text.find(line(v.pageends[3] - 1));
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_NE(b, std::string::npos);
    EXPECT_EQ(text.find(line(v.pageends[1] - 1)), std::string::npos);
    EXPECT_EQ(text.find(line(v.pageends[3])), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);   // two pages
  }
  qunsetenv("TMPDIR");
}

TEST_F(ViewerWindow, CancelledRangePrintsNothing) {
  fs::create_directories(dir / "jobs");
  qputenv("TMPDIR", QByteArray::fromStdString((dir / "jobs").string()));
  QTimer::singleShot(0, [&] { w->rangeopen->reject(); });
  w->tbprint->trigger();
  EXPECT_TRUE(fs::is_empty(dir / "jobs"));
  qunsetenv("TMPDIR");
}

TEST_F(ViewerWindow, EnglishCaptions) {
  v.opt.langoffset = 5000;
  VWINDOW en(v, {PRTPDFNAME}, 0);
  EXPECT_EQ(en.windowTitle(), "Preview");
  EXPECT_EQ(en.tbnext->text(), "Next");
  EXPECT_EQ(en.tbload->text(), "Open");
  EXPECT_EQ(en.panels[0]->text().toStdString(), "Total Pages: " + std::to_string(v.pagecount()));
  EXPECT_EQ(en.panels[1]->text().toStdString(), "Page: 1/" + std::to_string(v.pagecount()));
  EXPECT_EQ(en.panels[2]->text().toStdString(), std::string("Output: ") + PRTPDFNAME);
  // Chinese: the designed captions.
  EXPECT_EQ(w->tbnext->text().toStdString(), "\xE4\xB8\x8B\xE9\xA0\x81");   // 下頁
}

// The page range box speaks the language in use: its label and its buttons.
TEST_F(ViewerWindow, RangeBoxInTheLanguageInUse) {
  struct Case {
    int offset;
    std::string words;
  } cases[] = {
      {0, "[\xE8\xAB\x8B\xE9\x81\xB8\xE6\x93\x87\xE5\x88\x97\xE5\x8D\xB0\xE7\xAF\x84\xE5\x9C\x8D]"
          "[\xE7\xA2\xBA\xE5\xAE\x9A][\xE5\x8F\x96\xE6\xB6\x88]"},   // 請選擇列印範圍, 確定, 取消
      {5000, "[Pages to print][OK][Cancel]"},
  };
  for (const Case& c : cases) {
    v.opt.langoffset = c.offset;
    VWINDOW win(v, {PRTPDFNAME}, 0);
    std::string words;
    QTimer::singleShot(0, [&] {
      ASSERT_NE(win.rangeopen, nullptr);
      words += "[" + win.rangeopen->findChildren<QLabel*>().front()->text().toStdString() + "]";
      for (QPushButton* b : win.rangeopen->findChildren<QPushButton*>()) words += "[" + b->text().toStdString() + "]";
      win.rangeopen->reject();
    });
    win.tbprint->trigger();
    EXPECT_EQ(words, c.words) << c.offset;
  }
}

// The font box names the family the pages are drawn with: the face of TOL-VEN.INI when it is
// installed, else the Chinese face that stands in for it, never just the list's first family.
TEST_F(ViewerWindow, FontBoxNamesTheFaceInUse) {
  QString shown = w->fontbox->currentText();
  EXPECT_EQ(shown.toStdString(), prtqtfacefamily(v.fontinuse));
  EXPECT_TRUE(QFontDatabase::families().contains(shown)) << shown.toStdString();
  QString face = QString::fromStdString(big5toutf8(v.fontinuse));
  if (QFontDatabase::families().contains("AR PL UMing TW") && !QFontDatabase::families().contains(face))
    EXPECT_EQ(shown.toStdString(), "AR PL UMing TW");
}

TEST_F(ViewerWindow, FaceKeptInTheUsersConfiguration) {
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.string()));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
  w->fontbox->setCurrentIndex(0);
  vpickfont(v, "\xBC\xD0\xB7\xA2\xC5\xE9");   // 標楷體
  vqtkeepfont(v);
  std::string ini = readall(dir / "Corvale" / "TOL-VEN.ini");
  EXPECT_NE(ini.find("\xE6\xA8\x99\xE6\xA5\xB7\xE9\xAB\x94"), std::string::npos) << ini;
}

}  // namespace
