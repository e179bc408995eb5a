// Number built-ins: ABS, INT, INTA, MOD, the ROUND family, EXP, LOG, SQRT, POW, and MAX/MIN,
// which also compare texts and dates.
#include <cmath>
#include <cstring>

#include "core/ctext.h"
#include "core/dates.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/keyword.h"

namespace {

constexpr double TOLERANCE = 1e-10;   // a value a hair off a boundary still lands on it

// Argument 1 through f.
template <typename F>
void unary(F f) {
  double x;
  if (argreal(1, x)) resultnum(f(x));
}

// ROUNDA (up true) and ROUNDD: rounded away from or toward zero to d decimals, with tolerance.
double roundaway(double x, int32_t d, bool up) {
  double p = tenpower(d), y = x * p;
  bool pos = x >= 0;
  double r = (pos == up ? std::ceil(y - TOLERANCE) : std::floor(y + TOLERANCE)) / p;
  if (!std::isfinite(r) && std::isfinite(x)) return d > 0 ? x : 0.0;   // the scale overflowed
  return r;
}

void rounded(bool up) {
  double x;
  int32_t d;
  if (argreal(1, x) && argint(2, d, 0)) resultnum(roundaway(x, d, up));
}

// -1, 0 or 1 as argument 1 compares with argument 2 (same type); false when the types cannot
// be compared (no result is then set).
bool compare(int& order) {
  char t1 = argtype(1), t2 = argtype(2);
  if (t1 == 'P') t1 = 'C';
  if (t2 == 'P') t2 = 'C';
  if (t1 != 'N' && t1 != 'C' && t1 != 'D') {
    setresult(nullptr, 'U');
    return false;
  }
  if (t1 != t2) {
    argbad();
    return false;
  }
  const void* a = callframe.argv[1];
  const void* b = callframe.argv[2];
  switch (t1) {
    case 'N': {
      double x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      order = x > y ? 1 : x < y ? -1 : 0;
      return true;
    }
    case 'C': {
      int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));   // unsigned
      order = c > 0 ? 1 : c < 0 ? -1 : 0;
      return true;
    }
    default: {
      uint32_t x = datetoday(static_cast<const char*>(a)), y = datetoday(static_cast<const char*>(b));
      order = x > y ? 1 : x < y ? -1 : 0;
      return true;
    }
  }
}

}  // namespace

double tenpower(int n) { return std::pow(10.0, n); }

void biabs() {
  unary([](double x) { return x < 0 ? -x : x; });
}

void biint() {
  unary([](double x) { return x > 0 ? std::floor(x + TOLERANCE) : std::ceil(x - TOLERANCE); });
}

void biinta() {
  unary([](double x) { return x > 0 ? std::ceil(x) : std::floor(x); });
}

void bimod() {
  int32_t a, b;
  if (!argint(1, a) || !argint(2, b)) return;
  // a zero divisor, and the one quotient that does not fit 32 bits, give 0
  resultnum(b == 0 || (a == INT32_MIN && b == -1) ? 0 : a % b);
}

void biround() {
  double x;
  int32_t d;
  if (argreal(1, x) && argint(2, d, 0)) resultnum(roundnum(x, d));
}

void biroundA() { rounded(true); }

void biroundD() { rounded(false); }

void biexp() {
  unary([](double x) { return std::exp(x); });
}

void bilog() {
  unary([](double x) { return std::log(x); });
}

void bisqrt() {
  unary([](double x) { return std::sqrt(x); });
}

void bipow() {
  double x, y;
  if (argreal(1, x) && argreal(2, y)) resultnum(std::pow(x, y));
}

void bimax() {
  int order;
  if (compare(order)) resultarg(order < 0 ? 2 : 1);
}

void bimin() {
  int order;
  if (compare(order)) resultarg(order > 0 ? 2 : 1);
}
