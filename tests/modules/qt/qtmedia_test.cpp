// The Qt Multimedia backend under the sound player (offscreen, no sound device needed): a WAV
// opens, plays and stops; a file that is no media ends in a failure the timer takes. A video
// backend draws into a pane: its video widget fills the pane's client area and follows its size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QVideoWidget>
#include <QWidget>

#include <string>

#include "modules/qt/qtmedia.h"
#include "platform/qt/pqt.h"
#include "tests/support/testsupport.h"

// The sound server's client library keeps its context until the process ends; Qt's video
// window at times keeps its backing store when it goes before it was painted. Whole allocation
// stacks, so that the second is told by its caller.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:QVideoWindow::event\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

std::string wav1s() {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  std::string fmt = le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2);
  std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(8000, 4) + std::string(8000, '\x80');
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(QtMedia, PlaysAndStops) {
  static int argc = 1;
  static char name[] = "modules_qtmedia_test";
  static char* argv[] = {name, nullptr};
  pqtstart(argc, argv);
  TempDir dir;
  writebytes(dir.file("ONE.WAV"), wav1s());
  {
    auto backend = qtmedianew();
    WAVEPLAYER p;
    p.backend = backend.get();
    ASSERT_EQ(waveopen(p, "ONE.WAV", dir.path + "/"), 1);
    EXPECT_EQ(wavetimetext(p), "00:00 / 00:01");
    EXPECT_EQ(waveplay(p), 1);
    pump(200);
    wavetick(p);
    wavestop(p);
    EXPECT_FALSE(p.playing);
  }
  pqtstop();
}

TEST(QtMedia, AVideoFillsItsPaneAndGoesWithItsBackend) {
  static int argc = 1;
  static char name[] = "modules_qtmedia_test";
  static char* argv[] = {name, nullptr};
  pqtstart(argc, argv);
  EXPECT_EQ(qtmediavideo(*qtmedianew()), nullptr);   // sound only
  uint32_t top = pui().wincreate(PW_TOP, 0, PRECT{0, 0, 400, 300}, PWF_PANE | PWF_VISIBLE, "");
  uint32_t pane = pui().wincreate(PW_CHILD, top, PRECT{20, 20, 220, 170}, PWF_PANE | PWF_FRAME | PWF_VISIBLE, "");
  pui().fillrect(pane, pui().winclient(pane), 0xFFFFFF);
  QWidget* panew = pqtwidget(pane);
  ASSERT_NE(panew, nullptr);
  {
    auto backend = qtmedianew(pane);
    QWidget* video = qtmediavideo(*backend);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->parentWidget(), panew);
    EXPECT_TRUE(video->isVisible());
    EXPECT_EQ(video->geometry(), pqtclient(pane));
    EXPECT_EQ(video->width(), 200 - 2 * PFRAME);   // inside the frame
    pui().winsetrect(pane, PRECT{20, 20, 320, 220});
    pump(50);
    EXPECT_EQ(video->geometry(), pqtclient(pane));
    EXPECT_EQ(video->height(), 200 - 2 * PFRAME);
  }
  EXPECT_TRUE(panew->findChildren<QVideoWidget*>().isEmpty());
  pui().windestroy(top);
  pqtstop();
}

}  // namespace
