// The media tests' scripted backend, and RIFF WAVE files and AVI clips made in memory.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/media.h"

// Plays nothing: a clock the test sets, and the calls it was given.
class FAKEMEDIA : public MEDIABACKEND {
 public:
  bool canopen = true;
  uint32_t at = 0;
  int event = 0;
  std::vector<std::string> calls;
  bool open(const std::string& path) override {
    calls.push_back("open " + path.substr(path.rfind('/') + 1));
    return canopen;
  }
  void close() override { calls.push_back("close"); }
  void play(uint32_t from) override {
    at = from;
    calls.push_back("play " + std::to_string(from));
  }
  void stop() override { calls.push_back("stop"); }
  uint32_t position() override { return at; }
  int takeevent() override { return std::exchange(event, 0); }
};

// Little-endian bytes and RIFF chunks (padded to an even length).
inline std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
  return s;
}

inline std::string chunk(const std::string& id, const std::string& body) {
  return id + le(uint32_t(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// An uncompressed AVI clip: frames of one colour (24-bit, bottom-up), ten a second.
inline std::string avi(int width, int height, int frames, uint8_t r, uint8_t g, uint8_t b) {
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

// A RIFF WAVE file: rate samples a second of bytes bytes, seconds long, with an optional
// LIST chunk before the data.
inline std::string wav(uint32_t rate, int channels, int bytes, uint32_t seconds, bool list = false) {
  uint32_t byterate = rate * uint32_t(channels * bytes);
  std::string fmt = le(1, 2) + le(uint32_t(channels), 2) + le(rate, 4) + le(byterate, 4) +
                    le(uint32_t(channels * bytes), 2) + le(uint32_t(bytes * 8), 2);
  std::string body = "WAVEfmt " + le(16, 4) + fmt;
  if (list) body += "LIST" + le(5, 4) + "INFOx" + std::string(1, '\0');  // odd length, padded
  body += "data" + le(byterate * seconds, 4) + std::string(byterate * seconds, '\x80');
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}
