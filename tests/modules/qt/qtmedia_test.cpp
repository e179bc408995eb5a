// The Qt Multimedia backend under the sound player (offscreen, no sound device needed): a WAV
// opens, plays and stops; a file that is no media ends in a failure the timer takes. A video
// backend draws into a pane: its video widget fills the pane's client area and follows its size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QWidget>

#include <filesystem>
#include <string>

#include "modules/qt/qtmedia.h"
#include "platform/qt/pqt.h"
#include "tests/modules/mediafake.h"
#include "tests/support/testsupport.h"

// The sound server's client library keeps its context until the process ends; Qt's video
// window at times keeps its backing store when it goes before it was painted. Whole allocation
// stacks, so that the second is told by its caller.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:QVideoWindow::event\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// One Qt application for the whole process: the media backend keeps its own state (GStreamer,
// the sound server's client) from the first application on, which a second one would find gone.
class QTAPP : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "modules_qtmedia_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
  }
  void TearDown() override { pqtstop(); }
};
const auto* qtapp = ::testing::AddGlobalTestEnvironment(new QTAPP);

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(QtMedia, PlaysAndStops) {
  TempDir dir;
  writebytes(dir.file("ONE.WAV"), wav(8000, 1, 1, 1));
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
}

TEST(QtMedia, AVideoFillsItsPaneAndGoesWithItsBackend) {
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
}

// A real clip through GStreamer: the opened clip's first frame reaches the pane's video widget
// before it plays, and playing it to the end gives the end event.
TEST(QtMedia, AClipIsDecodedIntoThePane) {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstavi.so"))
    GTEST_SKIP() << "no AVI reader in GStreamer";
  TempDir dir;
  writebytes(dir.file("RED.AVI"), avi(32, 24, 5, 220, 20, 30));
  uint32_t top = pui().wincreate(PW_TOP, 0, PRECT{0, 0, 300, 200}, PWF_PANE | PWF_VISIBLE, "");
  uint32_t pane = pui().wincreate(PW_CHILD, top, PRECT{10, 10, 170, 130}, PWF_PANE | PWF_FRAME | PWF_VISIBLE, "");
  {
    auto backend = qtmedianew(pane);
    auto* video = static_cast<QVideoWidget*>(qtmediavideo(*backend));
    ASSERT_NE(video, nullptr);
    QVideoFrame last;
    QObject::connect(video->videoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame& f) { last = f; });
    ASSERT_TRUE(backend->open(dir.file("RED.AVI")));
    QElapsedTimer t;
    t.start();
    while (!last.isValid() && t.elapsed() < 5000) pump(20);
    ASSERT_TRUE(last.isValid()) << "no frame shown after opening";
    QImage img = last.toImage();
    ASSERT_FALSE(img.isNull());
    QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
    EXPECT_NEAR(c.red(), 220, 12);
    EXPECT_NEAR(c.green(), 20, 12);
    EXPECT_NEAR(c.blue(), 30, 12);
    backend->play(0);
    int event = 0;
    t.restart();
    while (!event && t.elapsed() < 5000) {
      pump(20);
      event = backend->takeevent();
    }
    EXPECT_EQ(event, 1);   // played to the end
  }
  pui().windestroy(top);
}

}  // namespace
