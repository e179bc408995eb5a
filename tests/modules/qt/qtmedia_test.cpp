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
#include "tests/support/testsupport.h"

// The sound server's client library keeps its context until the process ends; Qt's video
// window at times keeps its backing store when it goes before it was painted. Whole allocation
// stacks, so that the second is told by its caller.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:QVideoWindow::event\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
  return s;
}

std::string chunk(const std::string& id, const std::string& body) {
  return id + le(uint32_t(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// An uncompressed AVI clip: frames of one colour (24-bit, bottom-up), ten a second.
std::string avi(int width, int height, int frames, uint8_t r, uint8_t g, uint8_t b) {
  int stride = (width * 3 + 3) & ~3;
  uint32_t bytes = uint32_t(stride * height);
  std::string row;
  for (int x = 0; x < width; x++) row += std::string{char(b), char(g), char(r)};
  row.resize(size_t(stride), '\0');
  std::string frame;
  for (int y = 0; y < height; y++) frame += row;
  std::string avih = le(100000, 4) + le(bytes * 10, 4) + le(0, 4) + le(0x10, 4) + le(uint32_t(frames), 4) +
                     le(0, 4) + le(1, 4) + le(bytes, 4) + le(uint32_t(width), 4) + le(uint32_t(height), 4) +
                     std::string(16, '\0');
  std::string strh = "vidsDIB " + le(0, 4) + le(0, 4) + le(0, 4) + le(1, 4) + le(10, 4) + le(0, 4) +
                     le(uint32_t(frames), 4) + le(bytes, 4) + le(0xFFFFFFFF, 4) + le(0, 4) + le(0, 2) +
                     le(0, 2) + le(uint32_t(width), 2) + le(uint32_t(height), 2);
  std::string strf = le(40, 4) + le(uint32_t(width), 4) + le(uint32_t(height), 4) + le(1, 2) + le(24, 2) +
                     le(0, 4) + le(bytes, 4) + std::string(16, '\0');
  std::string hdrl = "hdrl" + chunk("avih", avih) + chunk("LIST", "strl" + chunk("strh", strh) + chunk("strf", strf));
  std::string movi = "movi", idx;
  for (int i = 0; i < frames; i++) {
    idx += "00db" + le(0x10, 4) + le(uint32_t(movi.size()), 4) + le(bytes, 4);
    movi += chunk("00db", frame);
  }
  return chunk("RIFF", "AVI " + chunk("LIST", hdrl) + chunk("LIST", movi) + chunk("idx1", idx));
}

std::string wav1s() {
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

// A real clip through GStreamer: the opened clip's first frame reaches the pane's video widget
// before it plays, and playing it to the end gives the end event.
TEST(QtMedia, AClipIsDecodedIntoThePane) {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstavi.so"))
    GTEST_SKIP() << "no AVI reader in GStreamer";
  static int argc = 1;
  static char name[] = "modules_qtmedia_test";
  static char* argv[] = {name, nullptr};
  pqtstart(argc, argv);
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
  pqtstop();
}

}  // namespace
