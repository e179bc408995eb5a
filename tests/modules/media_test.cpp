// The slider, the sound player and the video item over a scripted backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "modules/media.h"
#include "tests/modules/mediafake.h"
#include "tests/support/testsupport.h"

namespace {

TEST(Media, WavLength) {
  struct {
    std::string file;
    bool ok;
    uint32_t ms;
  } cases[] = {
      {wav(8000, 1, 1, 3), true, 3000},  {wav(8000, 2, 2, 2), true, 2000},
      {wav(11025, 1, 2, 1, true), true, 1000}, {"RIFF\0\0\0\0WAVX", false, 0},
      {wav(8000, 1, 1, 2).substr(0, 30), false, 0},
  };
  for (auto& c : cases) {
    uint32_t ms = 0;
    auto d = reinterpret_cast<const uint8_t*>(c.file.data());
    EXPECT_EQ(wavlength(d, c.file.size(), c.file.size(), ms), c.ok);
    if (c.ok) EXPECT_EQ(ms, c.ms);
  }
  std::string cut = wav(8000, 1, 1, 3);  // the data chunk cut to half a second
  cut.resize(44 + 4000);
  uint32_t ms = 0;
  EXPECT_TRUE(wavlength(reinterpret_cast<const uint8_t*>(cut.data()), 44, cut.size(), ms));
  EXPECT_EQ(ms, 500u);
}

TEST(Media, SliderRules) {
  SLIDER s;
  slidersize(s, 116, 24);  // track 8 to 108
  EXPECT_EQ(s.pos, 50);
  EXPECT_EQ(sliderthumbx(s, 0), 8);
  EXPECT_EQ(sliderthumbx(s, 50), 8 + 101 * 50 / 100);
  EXPECT_EQ(sliderposat(s, 58), 50);
  EXPECT_EQ(sliderposat(s, 500), 100);
  EXPECT_EQ(sliderposat(s, -5), 0);
  EXPECT_EQ(slidersetpos(s, 150), 50);  // outside the range: unchanged
  EXPECT_EQ(slidersetpos(s, 70), 70);
  SLIDER empty;
  empty.min = empty.max = 5;
  slidersize(empty, 116, 24);
  EXPECT_EQ(sliderthumbx(empty, 5), 8);
  SLIDER none;
  slidersize(none, 16, 24);
  EXPECT_EQ(sliderposat(none, 30), 0);
  int p = -1;
  sliderdown(s, 20, 12);  // beside the thumb: no drag
  EXPECT_FALSE(slidermove(s, 30, &p));
  sliderdown(s, sliderthumbx(s, 70) + 3, 12 + 8);
  EXPECT_TRUE(slidermove(s, 8 + 25, &p));
  EXPECT_EQ(p, 25);
  sliderup(s);
  EXPECT_FALSE(slidermove(s, 40, &p));
}

TEST(Media, WavePlayer) {
  TempDir dir;
  writebytes(dir.file("SONG.WAV"), wav(8000, 1, 1, 125));
  FAKEMEDIA fake;
  WAVEPLAYER p;
  p.backend = &fake;
  ASSERT_EQ(waveopen(p, "SONG.WAV  ", dir.path + "/"), 1);
  EXPECT_EQ(wavetimetext(p), "00:00 / 02:05");
  EXPECT_EQ(p.slider.max, 125);
  ASSERT_EQ(waveplay(p), 1);
  EXPECT_TRUE(p.playing);
  fake.at = 63400;
  wavetick(p);
  EXPECT_EQ(wavetimetext(p), "01:03 / 02:05");
  EXPECT_EQ(p.slider.pos, 63);
  wavedrag(p, 100);  // a drag while playing restarts there
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(fake.calls.back(), "play 100000");
  fake.event = 1;  // the end of the sound
  wavetick(p);
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(wavetimetext(p), "00:00 / 02:05");
  waveclick(p);  // the button plays again
  EXPECT_TRUE(p.playing);
  waveclick(p);
  EXPECT_FALSE(p.playing);
  wavedrag(p, 125);  // at the end, play starts from 0
  waveplay(p);
  EXPECT_EQ(fake.calls.back(), "play 0");
  wavestop(p);
  fake.canopen = false;  // no device: play fails
  EXPECT_EQ(waveplay(p), 0);
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(waveopen(p, "MISSING.WAV", dir.path + "/"), 0);
  EXPECT_EQ(wavetimetext(p), "00:00 / 00:00");
}

TEST(Media, VideoOpen) {
  TempDir dir;
  writebytes(dir.file("CLIP.AVI"), "RIFF");
  FAKEMEDIA fake;
  VIDEOPLAYER v;
  v.backend = &fake;
  std::string base = dir.path + "/";
  EXPECT_EQ(videoopen(v, "", base), 0);
  EXPECT_EQ(videoopen(v, "CLIP.AVI", base), 1);
  EXPECT_EQ(videoopen(v, "CLIP.AVI\r\n", base), 0);  // already open
  EXPECT_EQ(videoopen(v, "NONE.AVI", base), 0);      // a missing file is a failure
  fake.canopen = false;
  EXPECT_EQ(videoopen(v, (base + "CLIP.AVI").c_str(), base), 0);
  EXPECT_EQ(mediapath("SUB\\A.WAV", base), "SUB/A.WAV");
  EXPECT_EQ(mediapath("A.WAV", base), base + "A.WAV");
  // the system's form in another case than the file's finds the file
  std::filesystem::create_directories(dir.file("sub"));
  writebytes(dir.file("sub/Logo.bmp"), "x");
  EXPECT_EQ(mediapath((base + "SUB\\LOGO.BMP").c_str(), base), dir.file("sub/Logo.bmp"));
  EXPECT_EQ(mediapath("Q:\\LOGO.BMP", base), "");   // an unmapped drive
}

}  // namespace
