// Number built-ins: ABS, INT, INTA, MOD, DIVI, POW, SQRT, EXP, LOG, the ROUND family, MAX, MIN
// and RANDOM. The rules are the language's shared ones (langcore/numrules).
#include <cmath>
#include <ctime>
#include <mutex>
#include <random>

#include "langcore/numtext.h"
#include "engine/tvint.h"
#include "langcore/apprules.h"
#include "langcore/numrules.h"

namespace tv {

static void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }

// A whole number: cut toward zero, held to 32 bits.
static int32_t whole(double x) {
  if (x >= -2147483648.0 && x < 2147483648.0) return int32_t(x);   // the conversion cuts
  if (!(x == x)) return 0;
  return x > 0 ? INT32_MAX : INT32_MIN;
}
static int32_t argwhole(THREADCTX* ctx, int i, double def = 0) { return whole(argnum(ctx, i, def)); }

// The rules of the built-ins below that take only numbers and give a number.
static double absrule(const double* x) { return x[0] < 0 ? -x[0] : x[0]; }
static double intrule(const double* x) { return numint(x[0]); }
static double intarule(const double* x) { return numinta(x[0]); }
static double sqrtrule(const double* x) { return std::sqrt(x[0]); }
static double exprule(const double* x) { return std::exp(x[0]); }
static double logrule(const double* x) { return std::log(x[0]); }
static double modrule(const double* x) { return nummod(whole(x[0]), whole(x[1])); }
static double divirule(const double* x) { return numdivi(x[0], x[1]); }
static double powrule(const double* x) { return std::pow(x[0], x[1]); }

static const NumBuiltin numbuiltins[] = {
    {h_abs, "ABS", 1, absrule},    {h_int, "INT", 1, intrule},    {h_inta, "INTA", 1, intarule},
    {h_sqrt, "SQRT", 1, sqrtrule}, {h_exp, "EXP", 1, exprule},    {h_log, "LOG", 1, logrule},
    {h_mod, "MOD", 2, modrule},    {h_divi, "DIVI", 2, divirule}, {h_pow, "POW", 2, powrule},
};

const NumBuiltin* numbuiltin(Handler h) {
  for (const NumBuiltin& b : numbuiltins)
    if (b.handler == h) return &b;
  return nullptr;
}

// Such a built-in's handler: its arguments checked, the rule over them, else 0.
static void numbuiltincall(THREADCTX* ctx, Handler h) {
  const NumBuiltin& b = *numbuiltin(h);
  double x = 0;
  if (checkargs(ctx, b.argc, b.argc == 1 ? "N" : "NN", b.name)) {
    double a[2] = {argnum(ctx, 1), argnum(ctx, 2)};
    x = b.rule(a);
  }
  number(ctx, x);
}
void h_abs(THREADCTX* ctx) { numbuiltincall(ctx, h_abs); }
void h_int(THREADCTX* ctx) { numbuiltincall(ctx, h_int); }
void h_inta(THREADCTX* ctx) { numbuiltincall(ctx, h_inta); }
void h_sqrt(THREADCTX* ctx) { numbuiltincall(ctx, h_sqrt); }
void h_exp(THREADCTX* ctx) { numbuiltincall(ctx, h_exp); }
void h_log(THREADCTX* ctx) { numbuiltincall(ctx, h_log); }
void h_mod(THREADCTX* ctx) { numbuiltincall(ctx, h_mod); }
void h_divi(THREADCTX* ctx) { numbuiltincall(ctx, h_divi); }
void h_pow(THREADCTX* ctx) { numbuiltincall(ctx, h_pow); }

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
