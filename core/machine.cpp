// Clock readings, the stopwatch, the header date stamp, timed locks and the machine queries.
#include "core/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <time.h>

#include "platform/pfile.h"
#include "platform/plock.h"
#include "platform/pui.h"

namespace {

// Turns platform clock readings into dates, times of day and elapsed milliseconds, and wraps the
// lock, disk, drive and beep calls. Dates go through clockdate; times of day come straight from
// pfnow, so the negative-clock rule does not touch them. The stopwatch keeps its one start value
// in this cell, shared by its callers, so a lap taken in one place restarts it for the others.
int64_t stopwatchcell = 0;

constexpr int64_t negativeclockshift = 2117428096;
constexpr int64_t daymillis = 86400000;

void put2(char* out, int v) {
  out[0] = char('0' + v / 10 % 10);
  out[1] = char('0' + v % 10);
}

void timefields(char* out, const PFTIME& t) {
  put2(out, t.hour);
  out[2] = ':';
  put2(out + 3, t.minute);
  out[5] = ':';
  put2(out + 6, t.second);
}

char driveletter(char drive) {   // upper case; 0 (the current drive) for anything else
  if (drive >= 'a' && drive <= 'z') return char(drive - 'a' + 'A');
  return drive >= 'A' && drive <= 'Z' ? drive : 0;
}

}  // namespace

bool lockconflict(int err) { return err == EACCES || err == EAGAIN || err == EINTR; }

DTYPE clockdate(const PFTIME& t) {
  int year = t.year, month = t.month, day = t.day;
  if (t.epoch < 0) {
    // A shifted reading that falls in 2037 gives the year 2037 - 1900 + 1969 = 2106.
    PFTIME lt = pflocaltime(t.epoch + negativeclockshift);
    year = lt.year - 1900 + 1969;
    month = lt.month;
    day = lt.day;
  }
  if (year < 1 || year > 9999) return dateblank();
  char text[9];
  // Filled from the right, so a short year gets leading zeros: 987 becomes 0987.
  for (int i = 3, y = year; i >= 0; i--, y /= 10) text[i] = char('0' + y % 10);
  put2(text + 4, month);
  put2(text + 6, day);
  text[8] = 0;
  return datecheck(text);
}

DTYPE sysdate() { return clockdate(pfnow()); }

void todaytext(char* buf) { std::memcpy(buf, sysdate().d, 8); }

void nowtext(char* buf) { timefields(buf, pfnow()); }

double timenow() {
  PFTIME t = pfnow();
  return t.hour * 3600 + t.minute * 60 + t.second + t.millis / 1000.0;
}

CTYPE timetext() {
  char text[9];
  timefields(text, pfnow());
  text[8] = 0;
  return ctypenew(text);
}

int64_t clockms() {
  PFTIME t = pfnow();
  return int64_t(t.hour * 3600 + t.minute * 60 + t.second) * 1000 + t.millis;
}

void stopwatchstart() { stopwatchcell = clockms(); }

int64_t stopwatchlap() {
  int64_t now = clockms();
  int64_t lap = now - stopwatchcell;
  // Started at 86399000 and read at 500, the difference of -86398500 becomes 1500. Whole days are
  // lost, so a lap must stay under 24 hours.
  if (lap < 0) lap += daymillis;   // passed midnight
  stopwatchcell = now;
  return lap;
}

bool daychanged(uint8_t* ymd) {
  DTYPE today = sysdate();
  // Without a valid date the stamp stays as it was.
  if (today.d[0] == ' ') return false;
  // 20240315 gives 24, 3 and 15, stored as numbers rather than digits.
  uint8_t now[3] = {uint8_t((today.d[2] - '0') * 10 + (today.d[3] - '0')),
                    uint8_t((today.d[4] - '0') * 10 + (today.d[5] - '0')),
                    uint8_t((today.d[6] - '0') * 10 + (today.d[7] - '0'))};
  if (std::memcmp(ymd, now, 3) == 0) return false;
  std::memcpy(ymd, now, 3);
  return true;
}

int locktimed(int handle, int64_t offset, int64_t length, int seconds) {
  // A negative wait counts as 0; widening before the multiplication keeps large second counts from
  // overflowing.
  return pflockwait(handle, offset, length, int64_t(std::max(seconds, 0)) * 1000);
}

uint64_t diskfree(char drive) { return pfdiskfree(driveletter(drive)); }

bool driveexists(char drive, bool ask) {
  char letter = driveletter(drive);
  // The prompt shows a non-letter as given, though 0 is what gets tested then.
  char question[3] = {letter ? letter : drive, ':', 0};
  for (;;) {
    if (pfdriveready(letter)) return true;
    if (!ask || pfask(question, 1) != 1) return false;
  }
}

void bell(const CORESET& set) {
  if (set.bell) pfbeep();
}
