// Text operations: blank tests, cuts, in-place edits, STR() number texts, Big5 guards, copies.
#include "core/ctext.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <string>

#include "core/msgno.h"
#include "core/report.h"

static size_t textlen(const char* s) { return s ? std::strlen(s) : 0; }
static bool isbig5lead(char c) { return static_cast<unsigned char>(c) >= 0x80; }
static bool isdigitbyte(char c) { return c >= '0' && c <= '9'; }

// The answer for a null buffer: an empty text the caller may write its NUL into.
static char* nullbufferanswer() {
  static thread_local char empty[1];
  empty[0] = 0;
  return empty;
}

// ---- Tests and pieces ----

bool isblanktext(const char* s) {
  if (!s) return true;
  for (; *s; s++)
    if (*s != ' ') return false;
  return true;
}

CTYPE spacetext(uint32_t n) { return ctypeblank(n); }

CTYPE ctypesubstr(const char* s, int start, int count) {
  size_t len = textlen(s);
  if (start < 1) start = 1;   // a cut never begins before the text
  if (count <= 0 || size_t(start) > len) return CTYPE();
  size_t from = size_t(start) - 1;
  size_t n = std::min(size_t(count), len - from);
  CTYPE c;
  char* p = ctyperesize(c, uint32_t(n), false);
  std::memcpy(p, s + from, n);
  p[n] = 0;
  return c;
}

const char* afterdot(const char* s) {
  if (!s) return emptytext;
  const char* dot = std::strchr(s, '.');
  return dot ? dot + 1 : s;
}

const char* nextword(const char* s) {
  if (!s) return nullptr;
  while (*s && *s != ' ') s++;
  while (*s == ' ') s++;
  return *s ? s : nullptr;
}

const char* chrtext(char c) {
  static thread_local char area[2];
  area[0] = c;
  area[1] = 0;
  return area;
}

int strcount(const char* s, const char* search) {
  size_t m = textlen(search);
  if (!s || m == 0) return 0;
  int n = 0;
  for (const char* p = std::strstr(s, search); p; p = std::strstr(p + m, search)) n++;
  return n;
}

// ---- In-place changes ----

char* strins(char* buf, int pos, const char* text) {
  size_t m = textlen(text);
  if (!buf || m == 0 || pos < 0) return buf;
  size_t len = std::strlen(buf);
  if (size_t(pos) > len) return buf;
  std::string keep;
  if (text >= buf && text <= buf + len) {   // a piece of the buffer itself moves below
    keep.assign(text, m);
    text = keep.c_str();
  }
  std::memmove(buf + pos + m, buf + pos, len - size_t(pos) + 1);
  std::memcpy(buf + pos, text, m);
  return buf;
}

char* strdel(char* buf, int pos, int count) {
  if (!buf || !*buf || pos < 0 || count <= 0) return buf;
  size_t len = std::strlen(buf);
  if (size_t(pos) >= len) return buf;
  size_t n = std::min(size_t(count), len - size_t(pos));
  std::memmove(buf + pos, buf + pos + n, len - size_t(pos) - n + 1);
  return buf;
}

char* strrepl(char* buf, int pos, int count, const char* text) {
  if (!buf) return nullbufferanswer();
  strdel(buf, pos, count);
  return strins(buf, pos, text);
}

char* strreplall(char* buf, const char* search, const char* repl) {
  if (!buf || textlen(search) == 0) return buf;
  std::string from(search), to(repl ? repl : "");   // either may lie in the buffer
  size_t m = from.size(), k = to.size();
  for (char* p = std::strstr(buf, from.c_str()); p; p = std::strstr(p + k, from.c_str())) {
    std::memmove(p + k, p + m, std::strlen(p + m) + 1);
    std::memcpy(p, to.data(), k);
  }
  return buf;
}

char* strrtrim(char* buf) {
  if (!buf) return nullbufferanswer();
  size_t n = std::strlen(buf);
  while (n && buf[n - 1] == ' ') n--;
  buf[n] = 0;
  return buf;
}

char* strtrim(char* buf) {
  if (!buf) return nullbufferanswer();
  strrtrim(buf);
  while (*buf == ' ') buf++;
  return buf;
}

int strpad(char* buf, int n) {
  if (!buf) return 0;
  int len = int(std::strlen(buf));
  if (len < n) {
    std::memset(buf + len, ' ', size_t(n - len));
    buf[n] = 0;
    len = n;
  }
  return len;
}

// ---- New values ----

CTYPE strreplace(const char* s, const char* search, const char* repl) {
  if (!s) return CTYPE();
  size_t m = textlen(search), k = textlen(repl);
  if (m == 0) return CTYPE(s);
  std::string out;
  if (k > m) out.reserve(std::strlen(s) + size_t(strcount(s, search)) * (k - m));
  const char* p = s;
  for (const char* q; (q = std::strstr(p, search)); p = q + m) {
    out.append(p, size_t(q - p));
    if (k) out.append(repl, k);
  }
  out.append(p);
  return CTYPE(out.c_str());
}

CTYPE strreplicate(const char* s, int n) {
  size_t m = textlen(s);
  if (m == 0 || n <= 0) return CTYPE();
  uint64_t total = uint64_t(m) * uint64_t(n);
  if (total >= UINT32_MAX) return CTYPE();   // past what a text value can hold
  CTYPE c;
  char* p = ctyperesize(c, uint32_t(total), false);
  for (int i = 0; i < n; i++) std::memcpy(p + size_t(i) * m, s, m);
  p[total] = 0;
  return c;
}

CTYPE strcenter(char* buf, int width) {
  if (!buf) return CTYPE();
  const char* t = strtrim(buf);
  if (width <= 0) return CTYPE();
  size_t len = std::strlen(t), w = size_t(width);
  if (len >= w) return ctypesubstr(t, 1, width);
  CTYPE c = ctypeblank(uint32_t(w));
  std::memcpy(c.text + (w - len) / 2, t, len);
  return c;
}

// ---- Numbers ----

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

// The STR() text of x with n decimals, unpadded; trailing zero decimals dropped when trim. The
// digits are the shortest ones that read back as x, rounded half away from zero at the last
// decimal kept. Answers its length, or -1 when x is not a finite number.
static int strtext(double x, int n, bool trim, char* out) {
  if (!std::isfinite(x)) return -1;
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

static char* numtext(double x, int width, int decimals, const CORESET& set) {
  static thread_local char area[NUMTEXTMAX + 1];
  area[0] = 0;
  if (width > 34) {
    errorreport(MSG_OVERLIMIT, "STR()");
    return area;
  }
  int n = std::clamp(width == 0 ? set.decimals : decimals, 0, NUMDECMAX);
  char text[STRBUF];
  int len = strtext(x, n, width == 0, text);
  if (len < 0) {   // no digits to show
    len = std::clamp(width, 1, NUMTEXTMAX);
    std::memset(area, '*', size_t(len));
    area[len] = 0;
    return area;
  }
  if (width == 0 && len <= NUMTEXTMAX) {
    std::memcpy(area, text, size_t(len) + 1);
  } else if (len > width) {   // overflow: stars, the point kept where it fits
    int stars = std::min(len, NUMTEXTMAX);
    std::memset(area, '*', size_t(stars));
    area[stars] = 0;
    const char* dot = std::strchr(text, '.');
    if (dot && dot - text < width) area[dot - text] = '.';
  } else {
    std::memset(area, ' ', size_t(width - len));
    std::memcpy(area + (width - len), text, size_t(len) + 1);
  }
  return area;
}

const char* numtostr(double x, int width, int decimals, const CORESET& set) {
  return numtext(x, width, decimals, set);
}

const char* strzero(double x, int width, int decimals, const CORESET& set) {
  char* t = numtext(x, width, decimals, set);
  for (char* p = t; *p == ' '; p++) *p = '0';
  return t;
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

static double readfloat(const char* s, size_t len) {
  const char* end = s + len;
  const char* p = skipsign(s, end);
  double v = 0;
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

double strtodn(const char* s, int n) { return readfloat(s, prefixlen(s, n)); }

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

// ---- Big5 and words ----

// The index where the character holding byte i starts, walking from the start of s.
static int big5charstart(const char* s, int i) {
  int j = 0, start = 0;
  while (j <= i && s[j]) {
    start = j;
    j += (isbig5lead(s[j]) && s[j + 1]) ? 2 : 1;
  }
  return j <= i ? i : start;
}

int big5cutend(const char* s, int i) {
  if (!s || i < 0) return i;
  int j = 0;
  while (j < i && s[j]) j += (isbig5lead(s[j]) && s[j + 1]) ? 2 : 1;
  return (j == i && isbig5lead(s[i])) ? i - 1 : i;
}

static bool iswordbyte(char c) { return isdigitbyte(c) || static_cast<unsigned char>(c) >= 0x40; }

const char* wordscan(const char* p, int mode, const char* start) {
  if (!p) return p;
  if (mode == 1 || mode == 2) {
    if (iswordbyte(*p)) {
      while (iswordbyte(*p)) p++;
      if (mode == 2) {
        while (*p == '(' || *p == ')') p++;
        return p;
      }
    }
    while (*p && !iswordbyte(*p)) p++;
    return p;
  }
  if (mode != -1 && mode != 255) return p;
  const char* s = start;
  std::ptrdiff_t k = p - s - 1;
  while (k >= 0 && !iswordbyte(s[k])) k--;
  if (k < 0) return s - 1;   // no word before p
  std::ptrdiff_t top = k;
  while (k > 0 && top - k < 24 && iswordbyte(s[k])) k--;
  if (!iswordbyte(s[k])) return s + k + 1;   // stopped at a separator
  if (k == 0) return s;
  std::ptrdiff_t r = k + 1;                  // stopped by the limit: step off a second byte
  int c = big5charstart(s, int(r));
  return s + (c == r ? r : c + 2);
}

// ---- Other copies ----

int copyuntil(char* dst, const char* src, int n, char stop) {
  int k = 0;
  if (src)
    while (k < n && src[k] && src[k] != stop) {
      if (isbig5lead(src[k]) && src[k + 1]) {   // a two-byte character goes whole or not at all
        if (k + 2 > n) break;
        dst[k] = src[k];
        dst[k + 1] = src[k + 1];
        k += 2;
      } else {
        dst[k] = src[k];
        k++;
      }
    }
  dst[k] = 0;
  return k;
}

int memindex(const char* bytes, int n, char c) {
  if (!bytes || n <= 0) return n;
  const void* hit = std::memchr(bytes, c, size_t(n));
  return hit ? int(static_cast<const char*>(hit) - bytes) : n;
}

void padcopy(char* dst, const char* src, int width) {
  int k = 0;
  if (src)
    while (k < width && src[k] && src[k] != '\r' && src[k] != '\n') {
      if (isbig5lead(src[k]) && src[k + 1]) {
        if (k + 2 > width) break;
        dst[k] = src[k];
        k++;
      }
      dst[k] = src[k];
      k++;
    }
  if (k < width) std::memset(dst + k, ' ', size_t(width - k));
}

void namecopyup(char* dst, const char* src, int n) {
  int k = 0;
  if (src)
    for (const char* p = src; *p && *p != '\t' && k <= n; p++) {
      if (*p == ' ') continue;
      if (isbig5lead(*p) && p[1]) {   // both bytes as they are: the second may look like a-z
        if (k + 1 > n) break;
        dst[k++] = *p++;
        dst[k++] = *p;
        continue;
      }
      dst[k++] = (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
    }
  if (k <= n) dst[k] = 0;
}

bool allblankzero(const char* s, int n) {
  if (!s) return true;
  for (int i = 0; i < n; i++)
    if (s[i] != ' ' && s[i] != '0') return false;
  return true;
}

int lflinecount(const char* s) {
  int n = 1;
  if (s)
    for (; *s; s++)
      if (*s == '\n' && s[1]) n++;
  return n;
}

uint32_t blockref(const char* ref10) {
  int i = 0;
  while (i < 10 && ref10[i] == ' ') i++;
  uint64_t v = 0;   // the digits after the blanks, up to the first other byte
  for (; i < 10 && ref10[i] >= '0' && ref10[i] <= '9'; i++) v = v * 10 + uint64_t(ref10[i] - '0');
  return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);   // past any file: readers reject it
}

void blockreftext(uint32_t block, char* ref10) {
  std::memset(ref10, ' ', 10);
  for (int i = 9; block && i >= 0; i--, block /= 10) ref10[i] = char('0' + block % 10);
}
