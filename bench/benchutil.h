// Helpers the benchmarks share: the thread's CPU clock, the language's data files and a
// headless UI.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/pfile.h"
#include "platform/pui.h"

namespace benchutil {

// The calling thread's CPU time in seconds.
inline double cpunow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A whole file's bytes ("" when it cannot be read).
inline std::string readfile(const std::string& path) {
  std::string bytes;
  pfreadwhole(path, bytes);
  return bytes;
}

// Headless: an error box goes on, questions answer no, alerts go to stderr.
inline void headless() {
  PFUI ui;
  ui.getkey = [] { return int('Y'); };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
}

}  // namespace benchutil
