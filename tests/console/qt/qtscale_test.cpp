// The console on Qt at a device pixel ratio of 2 (QT_SCALE_FACTOR=2 before the application
// starts): a pane holds the device's pixels, so its text is drawn at that resolution, not doubled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "console/winstate.h"
#include "lang/sysvar.h"
#include "platform/qt/pqt.h"
#include "tests/console/screenprog.h"

namespace {

TEST(QtScaled, PanesDrawAtTheDevicePixelRatio) {
  qputenv("QT_SCALE_FACTOR", "2");
  static int argc = 1;
  static char name[] = "console_qtscale_test";
  static char* argv[] = {name, nullptr};
  pqtstart(argc, argv);
  consolereset();
  SCREENPROG p;
  screenopen(p);
  for (int i = 0; i < 5; i++) {
    QCoreApplication::processEvents();
    pumpall();
  }
  QWidget* pane = pqtwidget(p.main->paneid());
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->devicePixelRatioF(), 2.0);
  QImage shot = pane->grab().toImage();
  ASSERT_EQ(shot.width(), 2 * pane->width());
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(p.main->frameid(), KST_ARTIFACTS "/console_scale2.png"));

  // "中文 ABC" at row 2, column 4: a doubled picture has every aligned 2 x 2 block of one colour.
  int cw = p.main->m_cellWidth, ch = p.main->m_cellHeight, gap = sysvar.linegap;
  int mixed = 0;
  for (int y = 2 * (2 * ch + gap); y < 2 * (3 * ch + gap); y += 2)
    for (int x = 2 * 4 * cw; x < 2 * 12 * cw; x += 2) {
      QRgb a = shot.pixel(x, y);
      mixed += shot.pixel(x + 1, y) != a || shot.pixel(x, y + 1) != a || shot.pixel(x + 1, y + 1) != a;
    }
  EXPECT_GT(mixed, 40);
  screenfree(p);
  consolereset();
  pqtstop();
}

}  // namespace
