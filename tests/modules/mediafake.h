// The media tests' scripted backend and RIFF WAVE files made in memory.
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

// A RIFF WAVE file: rate samples a second of bytes bytes, seconds long, with an optional
// LIST chunk before the data.
inline std::string wav(uint32_t rate, int channels, int bytes, uint32_t seconds, bool list = false) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  uint32_t byterate = rate * uint32_t(channels * bytes);
  std::string fmt = le(1, 2) + le(uint32_t(channels), 2) + le(rate, 4) + le(byterate, 4) +
                    le(uint32_t(channels * bytes), 2) + le(uint32_t(bytes * 8), 2);
  std::string body = "WAVEfmt " + le(16, 4) + fmt;
  if (list) body += "LIST" + le(5, 4) + "INFOx" + std::string(1, '\0');  // odd length, padded
  body += "data" + le(byterate * seconds, 4) + std::string(byterate * seconds, '\x80');
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}
