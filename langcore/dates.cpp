// Date values: day numbers, validation, arithmetic and the DATE_TYPE layouts (pure: settings
// and rules come in as a CORESET, layouts go into the caller's buffer).
#include "langcore/dates.h"

#include <cstring>
#include <initializer_list>

namespace {

const DTYPE blankdate = {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0}};

// n characters read as a decimal number: leading blanks, then digits only; -1 otherwise.
int fieldnum(const char* s, int n) {
  int i = 0;
  while (i < n && s[i] == ' ') i++;
  if (i == n) return -1;
  int v = 0;
  for (; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The same with an optional "-" after the blanks (Minguo years). False when not a number.
bool signednum(const char* s, int n, int* out) {
  int i = 0;
  while (i < n && s[i] == ' ') i++;
  bool neg = i < n && s[i] == '-';
  if (neg) i++;
  int v = fieldnum(s + i, n - i);
  if (v < 0 || (i < n && s[i] == ' ')) return false;   // no blank between sign and digits
  *out = neg ? -v : v;
  return true;
}

// v in exactly w digits with leading zeros (v from 0 to 10^w - 1).
void putzero(char* out, int v, int w) {
  for (int i = w - 1; i >= 0; i--, v /= 10) out[i] = char('0' + v % 10);
}

// v right-aligned in w places with blanks in front; "*" in every place when it does not fit.
void putright(char* out, int v, int w) {
  char tmp[12];
  int n = 0;
  unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
  do {
    tmp[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) tmp[n++] = '-';
  if (n > w) {
    std::memset(out, '*', size_t(w));
    return;
  }
  std::memset(out, ' ', size_t(w - n));
  for (int i = 0; i < n; i++) out[w - 1 - i] = tmp[i];
}

bool isleap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthdays(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isleap(y) ? 29 : days[m - 1];
}

// floor((y - 1) * 365.25): day numbers before 1 January of year y.
int64_t yearbase(int64_t y) { return (y - 1) * 1461 / 4; }

struct LAYOUT {
  int ypos, ylen;   // year places; ylen 2 or 4, or 2 or 3 for a Minguo year
  int mpos, dpos;
  int len;
  char sep;         // fills every place that is not a field (display form only)
  bool minguo;
};

const LAYOUT layouts[8][2] = {
    {{6, 2, 0, 3, 8, '/', false}, {0, 2, 2, 4, 6, 0, false}},
    {{6, 4, 0, 3, 10, '/', false}, {0, 4, 4, 6, 8, 0, false}},
    {{6, 2, 3, 0, 8, '/', false}, {0, 2, 2, 4, 6, 0, false}},
    {{6, 4, 3, 0, 10, '/', false}, {0, 4, 4, 6, 8, 0, false}},
    {{0, 2, 3, 6, 8, '.', false}, {0, 2, 2, 4, 6, 0, false}},
    {{0, 4, 5, 8, 10, '.', false}, {0, 4, 4, 6, 8, 0, false}},
    {{0, 2, 3, 6, 8, '.', true}, {0, 2, 2, 4, 6, 0, true}},
    {{0, 3, 4, 7, 9, '.', true}, {0, 3, 3, 5, 7, 0, true}},
};

const LAYOUT& layoutof(int datetype, int mode) {
  int t = datetype >= 1 && datetype <= 8 ? datetype : 1;
  return layouts[t - 1][mode == 2 ? 1 : 0];
}

size_t textlen8(const char* s) { return s ? strnlen(s, 8) : 0; }

}  // namespace

DTYPE dateblank() { return blankdate; }

DTYPE datecopy(const char* text) {
  if (textlen8(text) < 8) return blankdate;
  DTYPE v;
  std::memcpy(v.d, text, 8);
  v.d[8] = 0;
  return v;
}

DTYPE datecheck(const char* text) {
  if (datetoday(text) == 0) return blankdate;
  DTYPE v = datecopy(text);
  if (v.d[4] == ' ') v.d[4] = '0';
  if (v.d[6] == ' ') v.d[6] = '0';
  return v;
}

namespace {

// Day numbers before 1 January of year y in the engine's count, which runs without gaps.
int64_t gaplessbase(int64_t y) { return 365 * (y - 1) + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400; }

// The engine's inverse: the year estimated, then one year either side.
DTYPE gaplessdate(uint32_t n) {
  int64_t y = int64_t((double(n) - 0.0027) / 365.2425) + 1;
  int64_t r = int64_t(n) - gaplessbase(y);
  if (r <= 0) {
    y--;
    r = int64_t(n) - gaplessbase(y);
  } else if (r > (isleap(int(y)) ? 366 : 365)) {
    y++;
    r = int64_t(n) - gaplessbase(y);
  }
  if (y < 1 || y > 9999) return blankdate;
  int m = 1;
  while (m < 12 && r > monthdays(int(y), m)) r -= monthdays(int(y), m++);
  char t[9];
  putzero(t, int(y), 4);
  putzero(t + 4, m, 2);
  putzero(t + 6, int(r), 2);
  t[8] = 0;
  return datecheck(t);
}

}  // namespace

uint32_t datetoday(const char* text, const VALRULES& rules) {
  if (textlen8(text) < 8) return 0;
  int y = fieldnum(text, 4), m = fieldnum(text + 4, 2), d = fieldnum(text + 6, 2);
  if (y <= 0 || m < 1 || m > 12 || d < 1 || d > monthdays(y, m)) return 0;
  int cut = 0;
  if (m > 2) cut = (isleap(y) ? 2 : 3) + (m > 4) + (m > 6) + (m > 9) + (m > 11);
  int64_t base = rules.daysgapless ? gaplessbase(y) : yearbase(y);
  return uint32_t(base + 31 * (m - 1) - cut + d);
}

DTYPE daytodate(uint32_t n, const VALRULES& rules) {
  if (n == 0) return blankdate;
  if (rules.daysgapless) return gaplessdate(n);
  int64_t y = (4 * int64_t(n) - 1) / 1461 + 1;   // floor((n - 0.25) / 365.25) + 1
  if (y > 9999) return blankdate;
  int d = int(n - yearbase(y));
  bool leap = isleap(int(y));
  if (d > 59 + leap) d += leap ? 2 : 3;
  for (int limit : {123, 185, 278, 340})
    if (d > limit) d++;
  int month = (d - 1) / 31 + 1, day = d % 31;
  if (day == 0) day = 31;
  char t[9];
  putzero(t, int(y), 4);
  putzero(t + 4, month, 2);   // 13 for a skipped number: refused below
  putzero(t + 6, day, 2);
  t[8] = 0;
  return datecheck(t);
}

int dateweekday(const char* text, const VALRULES& rules) {
  uint32_t n = datetoday(text, rules);
  if (!n) return 0;
  return rules.daysgapless ? int(n % 7 + 1) : int((n - 1) % 7 + 1);
}

DTYPE dateadd(const char* text, int64_t n, const VALRULES& rules) {
  int64_t r = int64_t(datetoday(text, rules)) + n;
  return r > 0 && r <= int64_t(UINT32_MAX) ? daytodate(uint32_t(r), rules) : blankdate;
}

DTYPE datesub(const char* text, int64_t n, const VALRULES& rules) {
  return n == INT64_MIN ? blankdate : dateadd(text, -n, rules);
}

int64_t datediff(const char* a, const char* b, const VALRULES& rules) {
  return int64_t(datetoday(a, rules)) - int64_t(datetoday(b, rules));
}

DTYPE monthlastday(const char* text) {
  char last[9] = "        ";
  if (text) std::memcpy(last, text, strnlen(text, 6));
  std::memcpy(last + 6, "01", 2);
  if (datetoday(last) == 0) return blankdate;   // blank or no such month
  putzero(last + 6, monthdays(fieldnum(last, 4), fieldnum(last + 4, 2)), 2);
  return datecheck(last);
}

int datelayout(char* out, const char* text, int mode, const CORESET& set) {
  if (textlen8(text) < 8) {
    std::memcpy(out, "        ", 9);
    return 8;
  }
  const LAYOUT& l = layoutof(set.datetype, mode);
  std::memset(out, l.sep ? l.sep : ' ', size_t(l.len));
  out[l.len] = 0;
  std::memcpy(out + l.mpos, text + 4, 2);
  std::memcpy(out + l.dpos, text + 6, 2);
  if (!l.minguo) {
    std::memcpy(out + l.ypos, text + 4 - l.ylen, size_t(l.ylen));
  } else {
    int r = fieldnum(text, 4);
    r = (r < 0 ? 0 : r) - 1911;
    if (mode != 2 && r <= 0) r--;   // no Minguo year 0: 1911 is -1
    if (r < (l.ylen == 2 ? -10 : -100))
      std::memset(out + l.ypos, ' ', size_t(l.ylen));
    else
      putright(out + l.ypos, r, l.ylen);
  }
  return l.len;
}

const char* centuryof(int yy, const CORESET& set) {
  return (set.rules.pivotfrom ? yy >= set.century : yy > set.century) ? "19" : "20";
}

DTYPE texttodate(const char* text, int mode, const CORESET& set) {
  size_t n = text ? std::strlen(text) : 0;
  if (n <= 5) return blankdate;
  const LAYOUT& l = layoutof(set.datetype, mode);
  char t[16];
  std::memset(t, ' ', sizeof t);
  std::memcpy(t, text, n < sizeof t ? n : sizeof t);

  char out[9] = "        ";
  std::memcpy(out + 4, t + l.mpos, 2);
  std::memcpy(out + 6, t + l.dpos, 2);
  const char* yp = t + l.ypos;
  if (l.ylen == 4) {
    std::memcpy(out, yp, 4);
  } else if (!l.minguo) {
    if (yp[0] != ' ') std::memcpy(out, centuryof(fieldnum(yp, 2), set), 2);
    std::memcpy(out + 2, yp, 2);
  } else {
    int r;
    if (signednum(yp, l.ylen, &r)) {
      int y = r + 1911;
      if (mode != 2 && y <= 1910) y++;   // the display form skips year 0
      putzero(out, y, 4);
    }                                    // blank or unreadable: the year stays blank
  }
  for (int i = 0; i < 8; i++)
    if (out[i] == '.' || out[i] == ' ' || out[i] == '/') out[i] = '0';
  return datecheck(out);
}

bool datevalid(const char* text, const CORESET& set) {
  const char* s = text ? text : "";
  if (s[std::strspn(s, " ./")] == 0) return true;
  DTYPE v = texttodate(s, std::strlen(s) == 6 ? 2 : 0, set);
  return v.d[0] != ' ';
}

int datefield(const char* text, int from, int n) {
  int v = 0;
  for (int i = from; i < from + n && text[i]; i++)
    if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
  return v;
}
