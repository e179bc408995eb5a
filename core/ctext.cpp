// Placeholder until the text operations land.
#include "core/ctext.h"
#include <cstdio>
const char* numtostr(double x, int width, int decimals, const CORESET&) {
  static char area[56];
  std::snprintf(area, sizeof area, "%*.*f", width, decimals, x);
  return area;
}
