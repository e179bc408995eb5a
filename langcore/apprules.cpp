// Rules of the application built-ins both runtimes share.
#include "langcore/apprules.h"

#include <cmath>
#include <cstring>

double numdivi(double a, double b) { return b == 0 ? 0 : a / b; }

DTYPE datefirstday(const char* text) {
  DTYPE d = datecopy(text ? text : "");   // a short date is blank
  d.d[6] = '0';
  d.d[7] = '1';
  return datecheck(d.d);
}

bool areapeek(const unsigned char* area, size_t size, int64_t at, int* out) {
  *out = 0;
  if (!area || at < 0 || uint64_t(at) >= size) return false;
  *out = int8_t(area[at]);
  return true;
}

bool areapoke(unsigned char* area, size_t size, int64_t at, int64_t value) {
  if (!area || at < 0 || uint64_t(at) >= size) return false;
  area[at] = static_cast<unsigned char>(uint64_t(value) & 0xFF);
  return true;
}

uint8_t wcursorflag(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return 0;
  return uint8_t(uint64_t(int64_t(std::trunc(x))) & 0xFF);
}
