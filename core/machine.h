// Clock readings (today, time of day, the stopwatch, the header date stamp) and the machine
// queries: timed byte-range locks, free disk space, drive ready and the bell.
//
// Every reading takes the platform clock in local time. When the clock reads a negative number
// of seconds, dates are taken from the local time of (seconds + 2117428096) with the year
// counted from 1969 instead of 1900; times of day use the reading as it is.
#pragma once
#include <cstdint>

#include "langcore/coreset.h"
#include "core/ctype.h"
#include "langcore/dates.h"
#include "platform/pclock.h"

DTYPE clockdate(const PFTIME& t);   // the date of one clock reading (negative-clock rule applied)
DTYPE sysdate();                    // today
void todaytext(char* buf);          // today as YYYYMMDD in 8 bytes, no NUL
void nowtext(char* buf);            // the time as HH:MM:SS in 8 bytes, no NUL
double timenow();                   // seconds since midnight, milliseconds as the fraction
CTYPE timetext();                   // HH:MM:SS
int64_t clockms();                  // milliseconds since midnight

void stopwatchstart();              // stores clockms in the stopwatch cell
int64_t stopwatchlap();             // milliseconds since the cell was stored; stores it again

// Header date stamp (year mod 100, month, day): rewritten with today when it differs; true then.
bool daychanged(uint8_t* ymd);

// Locks length bytes at offset, waiting in turn (platform/plock.h) until it is granted (0) or
// the given seconds have passed (-1; at once for 0 seconds, a bad handle or range).
int locktimed(int handle, int64_t offset, int64_t length, int seconds);
// A refused lock that another holder causes (worth waiting for), by errno.
bool lockconflict(int err);

uint64_t diskfree(char drive);           // free bytes; not a letter A-Z/a-z: the current drive
bool driveexists(char drive, bool ask);  // drive readable; with ask, offers retries while yes
void bell(const CORESET& set = coreset); // the message beep when BELL_SWT is on
