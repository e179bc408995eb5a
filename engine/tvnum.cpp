// Number built-ins: ABS, INT, INTA, MOD, DIVI, POW, SQRT, EXP, LOG, the ROUND family, MAX, MIN
// and RANDOM. The rules are the language's shared ones (langcore/numrules).
#include <cmath>
#include <ctime>
#include <mutex>
#include <random>

#include "core/numtext.h"
#include "engine/tvint.h"
#include "langcore/apprules.h"
#include "langcore/numrules.h"

namespace tv {

static void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }

// A whole-number argument: cut toward zero, held to 32 bits.
static int32_t argwhole(THREADCTX* ctx, int i, double def = 0) {
  double x = std::trunc(argnum(ctx, i, def));
  if (!(x == x)) return 0;
  if (x > INT32_MAX) return INT32_MAX;
  if (x < INT32_MIN) return INT32_MIN;
  return int32_t(x);
}

void h_abs(THREADCTX* ctx) {
  numunary(ctx, "ABS", [](double x) { return x < 0 ? -x : x; });
}
void h_int(THREADCTX* ctx) { numunary(ctx, "INT", numint); }
void h_inta(THREADCTX* ctx) { numunary(ctx, "INTA", numinta); }
void h_sqrt(THREADCTX* ctx) {
  numunary(ctx, "SQRT", [](double x) { return std::sqrt(x); });
}
void h_exp(THREADCTX* ctx) {
  numunary(ctx, "EXP", [](double x) { return std::exp(x); });
}
void h_log(THREADCTX* ctx) {
  numunary(ctx, "LOG", [](double x) { return std::log(x); });
}

void h_mod(THREADCTX* ctx) {
  number(ctx, checkargs(ctx, 2, "NN", "MOD") ? nummod(argwhole(ctx, 1), argwhole(ctx, 2)) : 0);
}

void h_divi(THREADCTX* ctx) {
  number(ctx, checkargs(ctx, 2, "NN", "DIVI") ? numdivi(argnum(ctx, 1), argnum(ctx, 2)) : 0);
}

void h_pow(THREADCTX* ctx) {
  number(ctx, checkargs(ctx, 2, "NN", "POW") ? std::pow(argnum(ctx, 1), argnum(ctx, 2)) : 0);
}

void h_round(THREADCTX* ctx) {
  number(ctx, checkargs(ctx, 1, "NN", "ROUND") ? roundnum(argnum(ctx, 1), argwhole(ctx, 2)) : 0);
}

static void rounded(THREADCTX* ctx, const char* name, bool up) {
  if (!checkargs(ctx, 2, "NN", name)) return number(ctx, 0);
  number(ctx, numroundaway(argnum(ctx, 1), argwhole(ctx, 2), up));
}
void h_rounda(THREADCTX* ctx) { rounded(ctx, "ROUNDA", true); }
void h_roundd(THREADCTX* ctx) { rounded(ctx, "ROUNDD", false); }

// MAX (more) and MIN: the first argument's type decides; the first wins a tie. A second
// argument of another type, or without a value, cannot be compared: the first stands (an empty
// text for texts).
static void pick(THREADCTX* ctx, bool more) {
  char t = argt(ctx, 1);
  if (t != 'N' && t != 'C' && t != 'D') return;
  const void* a = ctx->argc >= 1 ? argv(ctx)[1] : nullptr;
  const void* b = ctx->argc >= 2 ? argv(ctx)[2] : nullptr;
  if (!a || !b || argt(ctx, 2) != t) {
    if (t == 'C') setresult(ctx, "", 'C');
    else if (a) setresult(ctx, a, t);
    return;
  }
  int order = valorder(t, a, b);
  setresult(ctx, (more ? order < 0 : order > 0) ? b : a, t);
}
void h_max(THREADCTX* ctx) { pick(ctx, true); }
void h_min(THREADCTX* ctx) { pick(ctx, false); }

// One generator for the process, seeded from the clock at the first call.
void h_random(THREADCTX* ctx) {
  static std::mutex lock;
  static std::minstd_rand gen;
  static bool seeded = false;
  long long n = ctx->argc >= 1 && argt(ctx, 1) == 'N' ? argwhole(ctx, 1) : 32767;
  long long v;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!seeded) {
      gen.seed(uint32_t(std::time(nullptr)));
      seeded = true;
    }
    v = (long long)(gen() % 32768u);
  }
  number(ctx, n == 0 ? 0 : double(v % n));
}

}  // namespace tv
