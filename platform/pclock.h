// Platform clock: wall-clock readings in local time and a monotonic millisecond counter,
// both replaceable so that tests and time-outs never depend on the real time.
#pragma once
#include <cstdint>

struct PFTIME {             // local time of one clock reading
  int year, month, day;     // full year (e.g. 2003), 1-12, 1-31
  int hour, minute, second; // 0-23, 0-59, 0-59
  int millis;               // 0-999
  int64_t epoch;            // seconds since 1970 (may be negative)
};

PFTIME pfnow();             // the wall clock in local time
PFTIME pflocaltime(int64_t epoch);   // any epoch second in local time (millis 0)
int64_t pfmonotonicms();    // milliseconds from an arbitrary start, never going back
void pfsleepms(int ms);     // sleeps; with a fake clock, advances it instead

// Test hooks: a fixed wall clock (epoch seconds and millis; local time from the process zone)
// and a fake monotonic clock that moves only when slept on or advanced.
void pfclockfake(int64_t epoch, int millis);
void pfclockfakemonotonic(bool on);
void pfclockadvance(int64_t ms);
void pfclockreal();
bool pfmonotonicfake();       // the fake monotonic clock is on
