// Date and time built-ins: today, the time, the host's server date and time, dates to and
// from texts in the context's DATE_TYPE layout, the parts and names of a date, the first and
// last day of its month, and day numbers (the engine's, without gaps).
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "langcore/dates.h"
#include "engine/tvint.h"
#include "langcore/apprules.h"
#include "langcore/pieces.h"

namespace tv {

// Dates travel as 8 characters, year first, and a missing date is 8 blanks, so failing callers
// pass a blank string instead of an empty one.
static void datevalue(THREADCTX* ctx, const std::string& d) { setresult(ctx, d.c_str(), 'D'); }
static void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }
static void text(THREADCTX* ctx, const std::string& s) { setresult(ctx, s.c_str(), 'C'); }

// Argument 1 as a date of 8 characters ("" after a failed check); a shorter one is blank.
static bool argdate(THREADCTX* ctx, const char* name, std::string& d) {
  if (!checkargs(ctx, 1, "D", name)) return false;
  const char* v = static_cast<const char*>(argv(ctx)[1]);
  // strnlen looks at 8 bytes at most, so a value without a terminator right after its 8 characters
  // can still be read. A value such as "2024" stops at 4 and becomes 8 blanks.
  d = v && strnlen(v, 8) == 8 ? std::string(v, 8) : std::string(8, ' ');
  return true;
}

static bool blank(const std::string& d) { return d.find_first_not_of(' ') == std::string::npos; }

void h_date(THREADCTX* ctx) { datevalue(ctx, sysdate()); }

void h_serverdate(THREADCTX* ctx) {
  // The host may answer null, which is passed on as an empty text. The date goes through datecheck
  // before it becomes a result.
  const char* s = TV_CALL(ctx, hostserverdate)(ctx);
  datevalue(ctx, datecheck(s ? s : ""));
}

void h_servertime(THREADCTX* ctx) {
  const char* s = TV_CALL(ctx, hostservertime)(ctx);
  text(ctx, s ? s : "");
}

// The local time of day now, with the hundredths.
static std::tm daytime(double* hundredths) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::time_t now = tv.tv_sec;
  std::tm tm{};
  localtime_r(&now, &tm);
  // Integer division cuts to whole hundredths: 987654 microseconds give 98, never 100.
  if (hundredths) *hundredths = double(tv.tv_usec / 10000);
  return tm;
}

void h_time(THREADCTX* ctx) {
  std::tm tm = daytime(nullptr);
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  text(ctx, b);
}

// Seconds since local midnight with two decimals: 13:05:09 and 27 hundredths give 46800 + 300 + 9
// + 0.27 = 47109.27.
void h_seconds(THREADCTX* ctx) {
  double h;
  std::tm tm = daytime(&h);
  number(ctx, tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + h * 0.01);
}

// Shared by both CTOD forms, which differ only in the mode handed to texttodate. A failed argument
// check still sets a result, the blank date.
static void todate(THREADCTX* ctx, const char* name, int mode) {
  if (!checkargs(ctx, 1, "C", name)) return datevalue(ctx, std::string(8, ' '));
  datevalue(ctx, texttodate(ctx->datetype, ctx->yearpivot, argtext(ctx, 1).c_str(), mode));
}
void h_ctod(THREADCTX* ctx) { todate(ctx, "CTOD", 0); }
void h_ctod2(THREADCTX* ctx) { todate(ctx, "CTOD2", 2); }

static void totext(THREADCTX* ctx, const char* name, int mode) {
  std::string d;
  // The empty text is for a failed check only; a blank date still goes through datetotext and gets
  // what the layout makes of it.
  text(ctx, argdate(ctx, name, d) ? datetotext(ctx->datetype, d.c_str(), mode) : "");
}
void h_dtoc(THREADCTX* ctx) { totext(ctx, "DTOC", 0); }
void h_dtoc2(THREADCTX* ctx) { totext(ctx, "DTOC2", 2); }

void h_dtos(THREADCTX* ctx) {
  std::string d;
  // The stored 8 characters are the result, without the DATE_TYPE layout, so a blank date gives 8
  // blanks and not "".
  text(ctx, argdate(ctx, "DTOS", d) ? d : "");
}

void h_stod(THREADCTX* ctx) {
  datevalue(ctx, checkargs(ctx, 1, "C", "STOD") ? datecheck(argtext(ctx, 1).c_str()) : std::string(8, ' '));
}

// from counts from 0 within the 8 characters: for "20240315", offset 4 with length 2 picks "03",
// the month.
static void part(THREADCTX* ctx, const char* name, int from, int n) {
  std::string d;
  number(ctx, argdate(ctx, name, d) ? datefield(d.c_str(), from, n) : 0);
}
void h_year(THREADCTX* ctx) { part(ctx, "YEAR", 0, 4); }
void h_month(THREADCTX* ctx) { part(ctx, "MONTH", 4, 2); }
void h_day(THREADCTX* ctx) { part(ctx, "DAY", 6, 2); }

void h_dow(THREADCTX* ctx) {
  std::string d;
  number(ctx, argdate(ctx, "DOW", d) ? dateweekday(d.c_str()) : 0);
}

// Piece n (from 1) of the host's message text number, "" for 0.
static std::string hostname(THREADCTX* ctx, int number, int n) {
  // Weekday and month numbers start at 1, while piecetext is called with an index from 0: month 3
  // asks for piece 2 of the comma-separated names.
  if (n <= 0) return "";
  const char* names = TV_CALL(ctx, hostmsgtext)(ctx, number);
  return names ? piecetext(names, n - 1, ',') : "";
}

void h_cdow(THREADCTX* ctx) {
  std::string d;
  text(ctx, argdate(ctx, "CDOW", d) ? hostname(ctx, 65, dateweekday(d.c_str())) : "");
}

void h_cmonth(THREADCTX* ctx) {
  std::string d;
  // A blank date is turned away here before its month is read; CDOW has no such test and relies on
  // hostname's answer for 0.
  text(ctx, argdate(ctx, "CMONTH", d) && !blank(d) ? hostname(ctx, 66, datefield(d.c_str(), 4, 2)) : "");
}

void h_firstday(THREADCTX* ctx) {
  std::string d;
  datevalue(ctx, argdate(ctx, "FIRSTDAY", d) ? std::string(datefirstday(d.c_str()).d) : std::string(8, ' '));
}

void h_lastday(THREADCTX* ctx) {
  std::string d;
  datevalue(ctx, argdate(ctx, "LASTDAY", d) ? std::string(monthlastday(d.c_str()).d) : std::string(8, ' '));
}

void h_dton(THREADCTX* ctx) {
  std::string d;
  number(ctx, argdate(ctx, "DTON", d) ? datetoday(d.c_str()) : 0);
}

void h_ntod(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "NTOD")) return datevalue(ctx, std::string(8, ' '));
  // The fraction is dropped, so 45000.9 means day 45000.
  double n = std::trunc(argnum(ctx, 1));
  // The range is tested before the cast because converting a double outside uint32_t is undefined
  // in C++. Zero, negative, too large and NaN values all fail the test and become day 0.
  datevalue(ctx, daytodate(n >= 1 && n <= 4294967295.0 ? uint32_t(n) : 0));
}

}  // namespace tv
