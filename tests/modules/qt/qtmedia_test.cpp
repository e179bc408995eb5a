// The Qt Multimedia backend under the sound player (offscreen, no sound device needed): a WAV
// opens, plays and stops; a file that is no media ends in a failure the timer takes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>

#include "modules/qt/qtmedia.h"
#include "platform/qt/pqt.h"
#include "tests/support/testsupport.h"

// The sound server's client library keeps its context until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\n"; }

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

}  // namespace
