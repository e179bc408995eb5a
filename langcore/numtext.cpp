// Number texts: STR()'s digits, rounding, widths and stars, and the readers of numbers in texts.
#include "langcore/numtext.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "langcore/msgno.h"

static bool isdigitbyte(char c) { return c >= '0' && c <= '9'; }


static double tenpow(int n) {
  static const double table[NUMDECMAX + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
                                              1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30};
  return n >= 0 && n <= NUMDECMAX ? table[n] : std::pow(10.0, n);
}

int decdigits(double x, int count, char* digits) {
  count = std::clamp(count, 1, DECDIGITSMAX);
  char sci[DECDIGITSMAX + 16];   // d[.<count - 1 digits>]e<sign><exponent>
  auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific,
                           count - 1);
  digits[0] = sci[0];
  if (count > 1) std::memcpy(digits + 1, sci + 2, size_t(count) - 1);
  const char* e = sci + (count > 1 ? count + 1 : 1) + 1;   // the exponent's sign
  int exp = 0;
  std::from_chars(e + 1, res.ptr, exp);
  return *e == '-' ? -exp : exp;
}

constexpr double ROUNDADD = 0.50000000001;
constexpr int STRBUF = 1 + 310 + 1 + NUMDECMAX + 1;   // sign, integer digits (a carry too), point,
                                                      // decimals, NUL
// A remainder from this (in units of the last place kept) up rounds away from zero: the 1e-11
// over one half lifts x.xx4999... as the addend ROUNDADD does in roundnum.
constexpr char ROUNDFROM[] = "49999999999";
constexpr int ROUNDPLACES = sizeof ROUNDFROM - 1;

int shortdigits(double x, char* digits, int* count) {
  char sci[40];   // d[.ddd]e<sign><exponent>: at most 17 digits
  auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  const char* e = std::find(sci, res.ptr, 'e');
  int n = 0;
  for (const char* p = sci; p < e; p++)
    if (*p != '.') digits[n++] = *p;
  while (n > 1 && digits[n - 1] == '0') n--;
  *count = n;
  int exp = 0;
  std::from_chars(e + 2, res.ptr, exp);
  return e[1] == '-' ? -exp : exp;
}

// strtext for a number with at most n decimals and at most 15 digits (a count, an amount in
// cents): those digits are its shortest ones (two texts of 15 digits never read as one double)
// and nothing rounds. -1 for any other number.
static int strtextexact(double x, int n, bool trim, char* out) {
  if (n > 15) return -1;
  double r = std::rint(x * tenpow(n));   // nearbyint's result; no floating-point state saved
  if (!(std::fabs(r) < 1e15) || r / tenpow(n) != x) return -1;
  char d[24];   // the digits of |r|, the first one first
  int k = int(std::to_chars(d, d + sizeof d, uint64_t(std::fabs(r))).ptr - d);
  char* o = out;
  if (x < 0) *o++ = '-';
  if (k > n) {   // the whole part, then the decimals: the last n digits, zeros before them
    std::memcpy(o, d, size_t(k - n));
    o += k - n;
  } else {
    *o++ = '0';
  }
  if (n > 0) {
    *o++ = '.';
    for (int z = n - k; z > 0; z--) *o++ = '0';
    int from = std::max(k - n, 0);
    std::memcpy(o, d + from, size_t(k - from));
    o += k - from;
    if (trim) {
      while (o[-1] == '0') o--;
      if (o[-1] == '.') o--;
    }
  }
  *o = 0;
  return int(o - out);
}

// The STR() text of x with n decimals, unpadded; trailing zero decimals dropped when trim. The
// digits are the shortest ones that read back as x, rounded half away from zero at the last
// decimal kept. Answers its length, or -1 when x is not a finite number.
static int strtext(double x, int n, bool trim, char* out) {
  if (!std::isfinite(x)) return -1;
  if (int len = strtextexact(x, n, trim, out); len >= 0) return len;
  char d[SHORTDIGITSMAX];
  int k = 0;
  int exp = shortdigits(x, d, &k);   // d[i] stands for 10^(exp - i)
  auto digitat = [&](int place) {    // the digit at 10^place
    int i = exp - place;
    return i >= 0 && i < k ? d[i] : '0';
  };
  int top = std::max(exp, 0);
  char a[STRBUF];   // places 10^top down to 10^-n
  int len = top + 1 + n;
  for (int i = 0; i < len; i++) a[i] = digitat(top - i);
  char rest[ROUNDPLACES];
  for (int i = 0; i < ROUNDPLACES; i++) rest[i] = digitat(-n - 1 - i);
  int first = 0;   // a carry past the top place lands before it
  if (std::memcmp(rest, ROUNDFROM, ROUNDPLACES) >= 0) {
    int i = len - 1;
    for (; i >= 0 && a[i] == '9'; i--) a[i] = '0';
    if (i >= 0) {
      a[i]++;
    } else {
      std::memmove(a + 1, a, size_t(len));
      a[0] = '1';
      len++;
    }
  }
  int intlen = len - n;
  while (first < intlen - 1 && a[first] == '0') first++;
  char* o = out;
  if (x < 0) *o++ = '-';   // also when the digits round to zero
  std::memcpy(o, a + first, size_t(intlen - first));
  o += intlen - first;
  if (n > 0) {
    *o++ = '.';
    std::memcpy(o, a + intlen, size_t(n));
    o += n;
    if (trim) {
      while (o[-1] == '0') o--;
      if (o[-1] == '.') o--;
    }
  }
  *o = 0;
  return int(o - out);
}

int numtextinto(char* out, double x, int width, int decimals, const CORESET& set) {
  out[0] = 0;
  if (width > STRWIDTHMAX) return MSG_OVERLIMIT;
  int n = std::clamp(width == 0 ? set.decimals : decimals, 0, NUMDECMAX);
  char text[STRBUF];
  int len = strtext(x, n, width == 0, text);
  if (len < 0) {   // no digits to show
    len = std::clamp(width, 1, NUMTEXTMAX);
    std::memset(out, '*', size_t(len));
    out[len] = 0;
    return 0;
  }
  if (width == 0 && len <= NUMTEXTMAX) {
    std::memcpy(out, text, size_t(len) + 1);
  } else if (len > width) {   // overflow: stars, the point kept where it fits
    int stars = std::min(len, NUMTEXTMAX);
    std::memset(out, '*', size_t(stars));
    out[stars] = 0;
    const char* dot = std::strchr(text, '.');
    if (dot && dot - text < width) out[dot - text] = '.';
  } else {
    std::memset(out, ' ', size_t(width - len));
    std::memcpy(out + (width - len), text, size_t(len) + 1);
  }
  return 0;
}

int strzerointo(char* out, double x, int width, int decimals, const CORESET& set) {
  int rc = numtextinto(out, x, width, decimals, set);
  for (char* p = out; *p == ' '; p++) *p = '0';
  return rc;
}

double roundnum(double x, int decimals) {
  double scale = tenpow(decimals);
  double y = x * scale;
  double r = (x >= 0 ? std::floor(y + ROUNDADD) : std::ceil(y - ROUNDADD)) / scale;
  if (!std::isfinite(r) && std::isfinite(x)) return decimals > 0 ? x : 0.0;   // scale out of range
  return r;
}

// A number that from_chars finds out of range: huge or vanishing, by the place of its first
// significant digit.
static double outofrange(const char* p, const char* end) {
  bool neg = *p == '-';
  if (neg) p++;
  long place = 0;   // decimal exponent of the first significant digit, plus one
  bool point = false, seen = false;
  for (; p < end && (isdigitbyte(*p) || *p == '.'); p++) {
    if (*p == '.') point = true;
    else if (*p != '0') seen = true;
    if (*p != '.' && !point && seen) place++;
    if (*p == '0' && point && !seen) place--;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    long e = 0;
    bool eneg = p + 1 < end && p[1] == '-';
    p += (p + 1 < end && (p[1] == '-' || p[1] == '+')) ? 2 : 1;
    for (; p < end && isdigitbyte(*p); p++) e = std::min(e * 10 + (*p - '0'), 100000L);
    place += eneg ? -e : e;
  }
  double v = place > 0 ? HUGE_VAL : 0.0;
  return neg ? -v : v;
}

static const char* skipsign(const char* p, const char* end) {
  while (p < end && *p == ' ') p++;
  if (p + 1 < end && *p == '+' && p[1] != '-') p++;   // from_chars takes no "+"
  return p;
}

// Plain digits with at most one point and no exponent, up to 2^53 as an integer: that integer
// over an exact power of ten, one correctly rounded division, as from_chars answers. A NUL ends
// the digits as the end does. False when the text needs the full reader.
static bool plainnum(const char* p, const char* end, double& out) {
  bool neg = p < end && *p == '-';
  if (neg) p++;
  uint64_t m = 0;
  int digits = 0, frac = -1;   // frac: the digits after the point, -1 before one
  for (; p < end; p++) {
    char c = *p;
    if (isdigitbyte(c)) {
      m = m * 10 + uint64_t(c - '0');
      if (m > (uint64_t(1) << 53)) return false;
      digits++;
      if (frac >= 0) frac++;
    } else if (c == '.' && frac < 0) {
      frac = 0;
    } else {
      break;
    }
  }
  if (digits == 0 || frac > 22 || (p < end && (*p == 'e' || *p == 'E'))) return false;
  double v = frac > 0 ? double(m) / tenpow(frac) : double(m);
  out = neg ? -v : v;
  return true;
}

// A number text begins with a digit, or a point and a digit, after its sign: from_chars would
// read "INF", "NAN" and "Infinity" too (VAL("Info desk") is 0).
static bool numstart(const char* p, const char* end) {
  if (p < end && *p == '-') p++;
  if (p < end && *p == '.') p++;
  return p < end && isdigitbyte(*p);
}

static double readfloat(const char* s, size_t len) {
  const char* end = s + len;
  const char* p = skipsign(s, end);
  double v = 0;
  if (plainnum(p, end, v)) return v;
  if (!numstart(p, end)) return 0.0;
  auto res = std::from_chars(p, end, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) return outofrange(p, res.ptr);
  return res.ec == std::errc() ? v : 0.0;
}

static double readint(const char* s, size_t len) {
  const char* end = s + len;
  const char* p = skipsign(s, end);
  long long v = 0;
  auto res = std::from_chars(p, end, v);
  if (res.ec == std::errc::result_out_of_range) return readfloat(s, len);
  return res.ec == std::errc() ? double(v) : 0.0;
}

static size_t prefixlen(const char* s, int n) { return s && n > 0 ? strnlen(s, size_t(n)) : 0; }

double prefixnum(const char* s, int n) {
  size_t len = prefixlen(s, n);
  if (len == 0) return 0.0;
  if (n > 4 || std::memchr(s, '.', len)) return readfloat(s, len);
  return readint(s, len);
}

double strtodn(const char* s, int n) {
  double v = 0;   // plain digits end at a NUL: no length needed first
  if (s && n > 0 && plainnum(skipsign(s, s + n), s + n, v)) return v;
  return readfloat(s, prefixlen(s, n));
}

double numread(const char* s, size_t max) {
  if (!s) return 0.0;
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\f' || *s == '\v') s++;
  return strtodn(s, int(std::min({std::strlen(s), max, size_t(INT_MAX)})));
}

int digitsread(const char* s, int* out) {
  int k = 0;
  long long v = 0;
  if (s)
    for (; isdigitbyte(s[k]); k++) v = std::min<long long>(v * 10 + (s[k] - '0'), INT_MAX);
  if (out) *out = int(v);
  return k;
}

int smallnumtext(int v, char* out) {
  if (v < 0 || v > 999) return 0;
  int n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
  for (int i = n - 1; i >= 0; i--, v /= 10) out[i] = char('0' + v % 10);
  return n;
}

void numrefit(char* dst, int dwidth, int ddec, const char* src, int swidth, int sdec) {
  if (dwidth <= 0) return;
  if (dwidth == swidth && ddec == sdec) {
    std::memcpy(dst, src, size_t(dwidth));
    return;
  }
  int dint = ddec > 0 ? dwidth - ddec - 1 : dwidth;
  if (dint < 0) {   // no room for the point and the decimals
    std::memset(dst, '*', size_t(dwidth));
    return;
  }
  if (ddec > 0) {
    char* d = dst + dwidth - ddec;
    const char* s = src + std::max(swidth - sdec, 0);
    int take = std::min(std::clamp(sdec, 0, ddec), std::max(swidth, 0));
    std::memcpy(d, s, size_t(take));
    std::memset(d + take, '0', size_t(ddec - take));
    d[-1] = '.';
    if (dint == 0) return;
  }
  int sint = std::max(sdec > 0 ? swidth - sdec - 1 : swidth, 0);
  if (sint > dint) {   // the excess must be blanks or leading zeros
    int excess = sint - dint;
    if (!allblankzero(src, excess)) {
      std::memset(dst, '*', size_t(dwidth));
      return;
    }
    src += excess;
    sint = dint;
  }
  std::memset(dst, ' ', size_t(dint - sint));
  std::memcpy(dst + (dint - sint), src, size_t(sint));
}

bool allblankzero(const char* s, int n) {
  if (!s) return true;
  for (int i = 0; i < n; i++)
    if (s[i] != ' ' && s[i] != '0') return false;
  return true;
}
