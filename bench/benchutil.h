// Helpers the benchmarks share: the thread's CPU clock and the language's data files.
#pragma once
#include <ctime>
#include <string>

#include "platform/pfile.h"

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

}  // namespace benchutil
