// Engine values: typed element lists (ARRAY) and the parser that turns object text into a tree
// of lines, cells, steps and fields; the text helpers, numbers as texts, the field scrambler
// and dates with the engine's day numbers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/tvint.h"

namespace tv {

// ---------------------------------------------------------------- ARRAY

Array* arraynew() { return new Array; }

void elemclear(Elem& el) {
  if (el.own && el.w) {
    if (el.t == 'A') arrayfree(reinterpret_cast<Array*>(el.w));
    else std::free(reinterpret_cast<void*>(el.w));
  }
  el = Elem{};
}

void arrayclear(Array* a) {
  for (Elem& el : a->e) elemclear(el);
  a->e.clear();
}

void arrayfree(Array* a) {
  if (!a) return;
  arrayclear(a);
  std::free(a->src);
  delete a;
}


int arraygrow(THREADCTX* ctx, Array* a, long i) {
  if (i > ARRAYMAX) {
    report(ctx, 106, "ARRAY");
    i = ARRAYMAX;
  }
  if (i < 0) i = 0;
  if (long(a->e.size()) <= i) a->e.resize(size_t(i) + 1);
  return int(i);
}

static char* dupbytes(const void* p, size_t n) {
  char* d = static_cast<char*>(std::malloc(n + 1));
  if (!d) throw std::bad_alloc();
  if (n) std::memcpy(d, p, n);
  d[n] = 0;
  return d;
}

void arrayset(THREADCTX* ctx, Array* a, long i, char letter, const void* value) {
  int k = arraygrow(ctx, a, i);
  Elem& el = a->e[size_t(k)];
  Elem n;
  n.t = letter;
  switch (letter) {
    case 'C': {
      const char* s = value ? static_cast<const char*>(value) : "";
      n.w = uintptr_t(dupbytes(s, std::strlen(s)));
      n.own = true;
      break;
    }
    case 'N': {
      double x = 0;
      if (value) std::memcpy(&x, value, sizeof x);
      n.w = uintptr_t(dupbytes(&x, sizeof x));
      n.own = true;
      break;
    }
    case 'D': {
      char d[9];
      std::memset(d, ' ', 8);
      d[8] = 0;
      if (value) {
        const char* s = static_cast<const char*>(value);
        size_t l = strnlen(s, 8);
        std::memcpy(d, s, l);
      }
      n.w = uintptr_t(dupbytes(d, 8));
      n.own = true;
      break;
    }
    case 'L': {
      const char* s = static_cast<const char*>(value);
      n.w = (s && (*s == 'T' || *s == 't' || *s == 'Y' || *s == 'y')) ? 'T' : 'F';
      break;
    }
    case 'A': case 'P': case 'a':
      n.w = uintptr_t(value);
      break;
    case 'I':
      n.w = uintptr_t(value);
      break;
    case 'B':
      n.t = 'C';
      n.w = uintptr_t(dupbytes("", 0));
      n.own = true;
      break;
    default:
      n.t = 'U';
  }
  elemclear(el);
  el = n;
}

void arraysetptr(THREADCTX* ctx, Array* a, long i, const void* ptr, char letter) {
  int k = arraygrow(ctx, a, i);
  elemclear(a->e[size_t(k)]);
  a->e[size_t(k)].w = uintptr_t(ptr);
  a->e[size_t(k)].t = letter;
}

void arraysetnum(THREADCTX* ctx, Array* a, long i, double x) { arrayset(ctx, a, i, 'N', &x); }
void arraysetstr(THREADCTX* ctx, Array* a, long i, const char* s) { arrayset(ctx, a, i, 'C', s); }

const void* arrayvalue(const Array* a, long i) {
  if (!a || i < 0 || i >= long(a->e.size())) return nullptr;
  const Elem& el = a->e[size_t(i)];
  switch (el.t) {
    case 'L': case 'I': return &el.w;   // the byte itself, little-endian
    default: return reinterpret_cast<const void*>(el.w);
  }
}

// Splits at sep outside single or double quotes (quotes only when quoted is set).
static std::vector<char*> cut(char* s, char sep, bool quoted) {
  std::vector<char*> parts{s};
  char q = 0;
  for (char* p = s; *p; p++) {
    if (quoted && (*p == '\'' || *p == '"')) {
      if (!q) q = *p;
      else if (q == *p) q = 0;
    } else if (*p == sep && !q) {
      *p = 0;
      parts.push_back(p + 1);
    }
  }
  return parts;
}

static void parsecell(THREADCTX* ctx, Array* line, long j, char* cell) {
  bool bel = std::strchr(cell, 7) != nullptr;
  bool comma = false;
  {
    char q = 0;
    for (char* p = cell; *p; p++) {
      if (*p == '\'' || *p == '"') {
        if (!q) q = *p;
        else if (q == *p) q = 0;
      } else if (*p == ',' && !q) comma = true;
    }
  }
  if (!bel && !comma) {
    arraysetptr(ctx, line, j, cell, 'P');
    return;
  }
  Array* steps = arraynew();
  arrayset(ctx, line, j, 'A', steps);
  line->e[size_t(j)].own = true;
  std::vector<char*> parts = bel ? cut(cell, 7, false) : std::vector<char*>{cell};
  if (bel && parts.size() > 1 && !*parts.back()) parts.pop_back();   // the final BEL
  for (size_t s = 0; s < parts.size(); s++) {
    std::vector<char*> fields = cut(parts[s], ',', true);
    if (fields.size() == 1) {
      arraysetptr(ctx, steps, long(s), parts[s], 'P');
    } else {
      Array* f = arraynew();
      arrayset(ctx, steps, long(s), 'A', f);
      steps->e[s].own = true;
      for (size_t k = 0; k < fields.size(); k++) arraysetptr(ctx, f, long(k), fields[k], 'P');
    }
  }
}

void arrayparse(THREADCTX* ctx, Array* a, const char* text) {
  arrayclear(a);
  std::free(a->src);
  a->src = nullptr;
  if (!text) return;
  a->src = dupbytes(text, std::strlen(text));
  char* p = a->src;
  long k = 0;
  while (true) {
    char* start = p;
    while (*p && *p != '\r' && *p != '\n') p++;
    char end = *p;
    *p = 0;
    if (*start) {
      Array* line = arraynew();
      arrayset(ctx, a, k, 'A', line);
      a->e[size_t(k)].own = true;
      std::vector<char*> cells = cut(start, '\t', false);
      for (size_t j = 0; j < cells.size(); j++) parsecell(ctx, line, long(j), cells[j]);
    } else {
      arraygrow(ctx, a, k);
    }
    k++;
    if (!end) break;
    p++;
    if (end == '\r' && *p == '\n') p++;
    if (!*p) break;
  }
}

// ---------------------------------------------------------------- text helpers

bool big5lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string upper(const std::string& s) {
  std::string r = s;
  for (size_t i = 0; i < r.size(); i++) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (big5lead(c) && i + 1 < r.size()) {
      i++;
      continue;
    }
    if (c >= 'a' && c <= 'z') r[i] = char(c - 32);
  }
  return r;
}

long findoutside(const std::string& s, const std::string& pat, size_t from) {
  char q = 0;
  for (size_t i = from; i < s.size(); i++) {
    char c = s[i];
    if (q) {
      if (c == q) q = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      q = c;
      continue;
    }
    if (s.compare(i, pat.size(), pat) == 0) return long(i);
  }
  return -1;
}

double texttonum(const char* s) {
  if (!s) return 0;
  while (*s == ' ') s++;
  return std::strtod(s, nullptr);
}

std::string numtobuf(double x, int width, int decimals) {
  if (width >= 35 || decimals >= 21) return "*";
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(x)) return "*";
  if (std::fabs(x) * std::pow(10.0, decimals) >= 1e21) return "";
  char buf[128];
  double r = x >= 0 ? x + 0.5 * std::pow(10.0, -decimals) * 1e-9 : x;
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  std::string t = buf;
  if (t == "-0" || t.rfind("-0.", 0) == 0) {
    bool zero = t.find_first_not_of("-0.") == std::string::npos;
    if (zero) t.erase(0, 1);
  }
  if (width == 0) return t;
  if (int(t.size()) > width) {
    std::string stars(size_t(width), '*');
    size_t dot = t.find('.');
    if (dot != std::string::npos && int(dot) < width) stars[dot] = '.';
    return stars;
  }
  return std::string(size_t(width) - t.size(), ' ') + t;
}

std::string numtostr(THREADCTX* ctx, double x, int width, int decimals) {
  if (width >= 35 || decimals >= 21) {
    report(ctx, 80, "STR()");
    return "*";
  }
  if (std::isfinite(x) && std::fabs(x) * std::pow(10.0, width == 0 ? ctx->decimals : decimals) >= 1e21) {
    report(ctx, 80, "STR()");
    return "";
  }
  if (width == 0) {
    std::string t = numtobuf(x, 0, ctx->decimals > 20 ? 20 : ctx->decimals);
    if (t.find('.') != std::string::npos) {
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
    return t;
  }
  return numtobuf(x, width, decimals);
}

void scramble(unsigned char* buf, size_t len, const unsigned char key[10], bool encode) {
  // Each byte is combined with a key byte by exclusive-or (a byte equal to its key byte passes
  // unchanged, so no NUL appears) and rotated left by a count that starts at the length mod 8.
  int r = int(len % 8);
  for (size_t i = 0; i < len; i++, r = (r + 1) % 8) {
    unsigned char k = key[i % 10];
    unsigned char b = buf[i];
    if (encode) {
      if (b != k) b ^= k;
      buf[i] = static_cast<unsigned char>((b << r) | (b >> ((8 - r) % 8)));
    } else {
      unsigned char c = static_cast<unsigned char>((b >> r) | (b << ((8 - r) % 8)));
      if (c != k) c ^= k;
      buf[i] = c;
    }
  }
}

void fieldcode(THREADCTX* ctx, char* text, const char* key, bool encode) {
  if (!text || !*text) return;
  size_t len = std::strlen(text);
  if (std::strspn(text, " ") == len) return;
  unsigned char k[10];   // per call: two contexts on two threads never share a key
  size_t kl = key ? strnlen(key, 10) : 0;
  for (size_t i = 0; i < 10; i++) k[i] = i < kl ? static_cast<unsigned char>(key[i]) : ctx->keypad[i];
  scramble(reinterpret_cast<unsigned char*>(text), len, k, encode);
}

// ---------------------------------------------------------------- dates

static bool leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
static int monthlen(long y, int m) {
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : len[m - 1];
}

static bool digits(const char* s, int n, long* out) {
  long v = 0;
  for (int i = 0; i < n; i++) {
    char c = s[i] == ' ' ? '0' : s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

static uint32_t daynumber(long y, long m, long d) {
  long n = 365 * (y - 1) + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + 31 * (m - 1) + d;
  if (m > 2) n -= leap(y) ? 2 : 3;
  if (m > 4) n--;
  if (m > 6) n--;
  if (m > 9) n--;
  if (m > 11) n--;
  return uint32_t(n);
}

uint32_t datetoday(const char* d) {
  if (!d || strnlen(d, 8) < 8) return 0;
  long y, m, dd;
  if (!digits(d, 4, &y) || !digits(d + 4, 2, &m) || !digits(d + 6, 2, &dd)) return 0;
  if (y == 0 || m < 1 || m > 12 || dd < 1 || dd > monthlen(y, int(m))) return 0;
  return daynumber(y, m, dd);
}

std::string daytodate(uint32_t n) {
  if (n == 0) return "        ";
  auto before = [](long y) { return y >= 1 ? long(daynumber(y, 12, 31)) : 0L; };
  long y = long((double(n) - 0.0027) / 365.2425) + 1;
  long r = long(n) - before(y - 1);
  if (r <= 0) {
    y--;
    r = long(n) - before(y - 1);
  } else if (r > (leap(y) ? 366 : 365)) {
    y++;
    r = long(n) - before(y - 1);
  }
  if (y < 1 || y > 9999) return "        ";
  int m = 1;
  while (m < 12 && r > monthlen(y, m)) r -= monthlen(y, m++);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04ld%02d%02ld", y, m, r);
  return datecheck(buf);
}

std::string datecheck(const char* d) {
  if (!d || strnlen(d, 8) < 8) return "        ";
  std::string s(d, 8);
  if (s[4] == ' ') s[4] = '0';
  if (s[6] == ' ') s[6] = '0';
  return datetoday(s.c_str()) ? s : "        ";
}

int dateweekday(const char* d) {
  uint32_t n = datetoday(d);
  return n ? int(n % 7) + 1 : 0;
}

std::string datetotext(int layout, const char* d, int mode) {
  if (layout < 1 || layout > 8) layout = 1;
  std::string s = d && strnlen(d, 8) >= 8 ? std::string(d, 8) : std::string(8, ' ');
  bool blank = s == "        ";
  std::string y4 = s.substr(0, 4), y2 = s.substr(2, 2), mm = s.substr(4, 2), dd = s.substr(6, 2);
  std::string r2 = "  ", r3 = "   ";
  if (!blank && (layout == 7 || layout == 8)) {
    long y = std::atol(y4.c_str()) - 1911;
    char b[16];
    std::snprintf(b, sizeof b, "%02ld", y % 100 < 0 ? 0 : y % 100);
    r2 = b;
    std::snprintf(b, sizeof b, "%03ld", y < 0 ? 0 : y % 1000);
    r3 = b;
  }
  bool sep = mode != 2;
  auto j = [&](const std::string& a, const std::string& b, const std::string& c, char ch) {
    return sep ? a + ch + b + ch + c : a + b + c;
  };
  switch (layout) {
    case 1: return sep ? j(mm, dd, y2, '/') : y2 + mm + dd;
    case 2: return sep ? j(mm, dd, y4, '/') : y4 + mm + dd;
    case 3: return sep ? j(dd, mm, y2, '/') : y2 + mm + dd;
    case 4: return sep ? j(dd, mm, y4, '/') : y4 + mm + dd;
    case 5: return j(y2, mm, dd, '.');
    case 6: return j(y4, mm, dd, '.');
    case 7: return j(r2, mm, dd, '.');
    default: return j(r3, mm, dd, '.');
  }
}

std::string texttodate(int layout, int pivot, const char* text, int mode) {
  if (layout < 1 || layout > 8) layout = 1;
  std::string t = text ? text : "";
  std::string dig;
  for (char c : t)
    if (c >= '0' && c <= '9') dig += c;
    else if (c == ' ') dig += '0';
  auto num = [&](size_t at, size_t n) { return std::atol(dig.substr(at, n).c_str()); };
  long y = 0, m = 0, d = 0;
  bool two = layout == 1 || layout == 3 || layout == 5;
  size_t need = (layout == 2 || layout == 4 || layout == 6) ? 8 : layout == 8 ? 7 : 6;
  if (dig.size() < need) return "        ";
  if (mode == 2 || layout >= 5) {   // year first
    size_t yl = need - 4;
    y = num(0, yl), m = num(yl, 2), d = num(yl + 2, 2);
  } else if (layout == 1 || layout == 2) {
    m = num(0, 2), d = num(2, 2), y = num(4, need - 4);
  } else {
    d = num(0, 2), m = num(2, 2), y = num(4, need - 4);
  }
  if (layout == 7 || layout == 8) y += 1911;
  else if (two) y += y >= pivot ? 1900 : 2000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04ld%02ld%02ld", y, m, d);
  return datecheck(buf);
}

std::string sysdate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return datecheck(buf);
}

}  // namespace tv
