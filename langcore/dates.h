// Date values: YYYYMMDD texts, day numbers, the DATE_TYPE display layouts and date arithmetic.
//
// A date is 8 characters YYYYMMDD and a NUL (DTYPE); a blank date is 8 blanks. Stored dates may
// have a blank in place of the tens digit of the month or the day and still read as valid.
//
// Day numbers: 0 for a blank or invalid date, 1 for 1 January of year 1, then
// floor((year - 1) * 365.25) plus the day of the year. Every fourth year counts 366 numbers, so
// after 31 December of a year divisible by 100 and not by 400 (1900, 2100) one number is
// skipped: it maps to no date. Within that rule every date 00010101 to 99991231 converts to its
// number and back unchanged; numbers beyond 99991231 give blank dates.
//
// Display layouts (DATE_TYPE; mode 0 display, mode 2 without separators):
//   1 MM/DD/YY    YYMMDD     5 YY.MM.DD    YYMMDD
//   2 MM/DD/YYYY  YYYYMMDD   6 YYYY.MM.DD  YYYYMMDD
//   3 DD/MM/YY    YYMMDD     7 RR.MM.DD    RRMMDD    (R: Minguo year = year - 1911)
//   4 DD/MM/YYYY  YYYYMMDD   8 RRR.MM.DD   RRRMMDD
// A DATE_TYPE outside 1 to 8 is read as 1.
#pragma once
#include <cstdint>

#include "langcore/coreset.h"

struct DTYPE {
  char d[9];   // YYYYMMDD and NUL; ARRAY slots store exactly these 9 bytes
};
static_assert(sizeof(DTYPE) == 9, "DTYPE is stored as a 9-byte block");

DTYPE dateblank();                          // 8 blanks
DTYPE datecheck(const char* text);          // first 8 characters when valid (blank tens -> "0"), else blank
DTYPE datecopy(const char* text);           // first 8 characters when there are 8, else blank

// Day numbers by KESTRA's rule unless rules say the engine's (see VALRULES).
uint32_t datetoday(const char* text, const VALRULES& rules = {});   // 0 when short, blank or invalid
DTYPE daytodate(uint32_t n, const VALRULES& rules = {});   // blank for 0, a skipped number or one past 99991231
int dateweekday(const char* text, const VALRULES& rules = {});   // 1 Sunday .. 7 Saturday; 0 when invalid
// The date n days later or earlier (a blank date counts as day 0); datetoday(a) - datetoday(b)
DTYPE dateadd(const char* text, int64_t n, const VALRULES& rules = {});
DTYPE datesub(const char* text, int64_t n, const VALRULES& rules = {});
int64_t datediff(const char* a, const char* b, const VALRULES& rules = {});
// Characters [from, from + n) of the date as a decimal number; blanks read as 0.
int datefield(const char* text, int from, int n);
DTYPE monthlastday(const char* text);       // last day of the date's month; blank when no month

// Layouts (as text values: core/datetext.h). Mode 2 writes and reads the form without
// separators, any other mode the display form. datelayout writes into out (DATETEXTMAX + 1
// bytes) and answers the length; a two-digit year read by texttodate gets its century by
// CENTURY and the pivot rule of set.rules.
constexpr int DATETEXTMAX = 10;
int datelayout(char* out, const char* text, int mode, const CORESET& set);
const char* centuryof(int yy, const CORESET& set);          // "19" or "20"
DTYPE texttodate(const char* text, int mode, const CORESET& set = coreset);   // CTOD
bool datevalid(const char* text, const CORESET& set = coreset);
