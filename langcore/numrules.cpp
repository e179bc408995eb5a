/*
 * Rounds numbers to whole values or to a number of decimals, and orders two values of one type.
 * numint and numroundaway share one tolerance, which absorbs small binary errors before floor or
 * ceil; numinta applies none.
 */
#include "langcore/numrules.h"

#include <cmath>
#include <cstring>

#include "langcore/dates.h"

namespace {
constexpr double TOLERANCE = 1e-10;   // a value a hair off a boundary still lands on it
}

double tenpower(int n) { return std::pow(10.0, n); }

double numint(double x) { return x > 0 ? std::floor(x + TOLERANCE) : std::ceil(x - TOLERANCE); }

double numinta(double x) { return x > 0 ? std::ceil(x) : std::floor(x); }

double numroundaway(double x, int d, bool up) {
  double p = tenpower(d), y = x * p;
  bool pos = x >= 0;
  // -1.25 at one decimal: y is -12.5, so away from zero floor gives -13 and -1.3, toward zero ceil
  // gives -12 and -1.2.
  double r = (pos == up ? std::ceil(y - TOLERANCE) : std::floor(y + TOLERANCE)) / p;
  if (!std::isfinite(r) && std::isfinite(x)) return d > 0 ? x : 0.0;   // the scale overflowed
  return r;
}

int valorder(char t, const void* a, const void* b) {
  switch (t) {
    case 'N': {
      double x, y;
      // Copied bytewise, so a and b need not be aligned as doubles.
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return x > y ? 1 : x < y ? -1 : 0;
    }
    case 'C': {
      int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));   // unsigned
      return c > 0 ? 1 : c < 0 ? -1 : 0;
    }
    default: {
      uint32_t x = datetoday(static_cast<const char*>(a)), y = datetoday(static_cast<const char*>(b));
      return x > y ? 1 : x < y ? -1 : 0;
    }
  }
}
