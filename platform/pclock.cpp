// Wall clock and monotonic clock, each replaceable by a fake for tests.
#include "platform/pclock.h"

#include <ctime>
#include <time.h>

namespace {
struct CLOCKSTATE {
  bool fakewall = false;
  int64_t epoch = 0;
  int millis = 0;
  bool fakemono = false;
  int64_t mono = 0;
};
CLOCKSTATE g;
}  // namespace

PFTIME pfnow() {
  int64_t secs;
  int ms;
  if (g.fakewall) {
    secs = g.epoch;
    ms = g.millis;
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    secs = ts.tv_sec;
    ms = int(ts.tv_nsec / 1000000);
  }
  // pflocaltime leaves millis at 0, so the reading's own are filled in afterwards.
  PFTIME t = pflocaltime(secs);
  t.millis = ms;
  return t;
}

PFTIME pflocaltime(int64_t epoch) {
  time_t t = time_t(epoch);
  tm lt{};
  localtime_r(&t, &lt);
  // tm counts years from 1900 and months from 0: 103 and 0 become 2003 and 1.
  return PFTIME{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, 0, epoch};
}

int64_t pfmonotonicms() {
  if (g.fakemono) return g.mono;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void pfsleepms(int ms) {
  if (ms <= 0) return;
  if (g.fakemono) {
    g.mono += ms;
    return;
  }
  // Split so that tv_nsec stays below one second: 1500 ms gives 1 s and 500000000 ns.
  timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void pfclockfake(int64_t epoch, int millis) {
  g.fakewall = true;
  g.epoch = epoch;
  g.millis = millis;
}
// Leaves mono as it is, so switching the fake on does not restart its count.
void pfclockfakemonotonic(bool on) { g.fakemono = on; }
void pfclockadvance(int64_t ms) { g.mono += ms; }
// Drops both fakes and sets mono back to 0.
void pfclockreal() { g = CLOCKSTATE(); }
bool pfmonotonicfake() { return g.fakemono; }
