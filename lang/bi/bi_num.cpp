// Number built-ins: ABS, INT, INTA, MOD, the ROUND family, EXP, LOG, SQRT, POW, and MAX/MIN,
// which also compare texts and dates.
#include <cmath>
#include <cstring>

#include "core/ctext.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/bi/bivalue.h"
#include "lang/keyword.h"
#include "langcore/numrules.h"

namespace {

// Argument 1 through f.
template <typename F>
void unary(F f) {
  double x;
  if (argreal(1, x)) resultnum(f(x));
}

void rounded(bool up) {
  double x;
  int32_t d;
  if (argreal(1, x) && argint(2, d, 0)) resultnum(numroundaway(x, d, up));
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
  order = valorder(t1, callframe.argv[1], callframe.argv[2]);
  return true;
}

}  // namespace

void biabs() {
  if (bivaluecall(biabs)) return;
  unary([](double x) { return x < 0 ? -x : x; });
}

void biint() {
  if (bivaluecall(biint)) return;
  unary(numint);
}

void biinta() {
  unary(numinta);
}

void bimod() {
  if (bivaluecall(bimod)) return;
  int32_t a, b;
  if (!argint(1, a) || !argint(2, b)) return;
  resultnum(nummod(a, b));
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
