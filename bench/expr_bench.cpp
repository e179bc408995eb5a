// Expression evaluation throughput: expressions over memory variables compiled and loaded once
// and evaluated 1,000,000 times, as evaluations per second, against the same condition written
// directly in C++ (vs_native) and in Lua 5.4 over globals run in this process (vs_lua_globals):
// one of operators only, one that calls built-ins (SUBSTR, UPPER, STR). Times are the thread's
// CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <cstring>
#include <string>

#include "bench/benchutil.h"
#include "core/report.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/langstate.h"
#include "lang/loaded.h"
#include "lang/memvar.h"

#ifdef KST_LUA
#include <lua.hpp>
#endif

namespace {

using benchutil::cpunow;

constexpr int EVALUATIONS = 1000000;

// Seconds Lua takes to evaluate the condition EVALUATIONS times over globals (the loop that
// counts the true answers included, as ours is); negative when Lua is not part of this build or
// the condition was not always true.
double luatime(const char* condition) {
#ifdef KST_LUA
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string chunk = "n1, n2, n3, c1, c2 = 7, 2.5, 1, 'ABC', 'abcdef'\n"
                      "local t = 0\nfor k = 1, " + std::to_string(EVALUATIONS) +
                      " do\n  if " + condition + " then t = t + 1 end\nend\nresult = t\n";
  double start = cpunow();
  int rc = luaL_dostring(L, chunk.c_str());
  double t = cpunow() - start;
  lua_getglobal(L, "result");
  bool right = lua_tointeger(L, -1) == EVALUATIONS;
  lua_close(L);
  return rc == LUA_OK && right ? t : -1;
#else
  (void)condition;
  return -1;
#endif
}

void setvars() {
  memvarinit();
  double n1 = 7, n2 = 2.5, n3 = 1;
  memvarset(memvarcount(), "N1", &n1, 'N');
  memvarset(memvarcount(), "N2", &n2, 'N');
  memvarset(memvarcount(), "N3", &n3, 'N');
  memvarset(memvarcount(), "C1", "ABC", 'C');
  memvarset(memvarcount(), "C2", "abcdef", 'C');
}

// Evaluates source EVALUATIONS times as a condition and native (answering true) as often;
// the time of the evaluations is the iteration's time, with the ratio to native beside it.
template <typename F>
void measure(benchmark::State& state, char* source, const char* lua, F native) {
  setvars();
  ARRAY steps;
  if (!exprcompile(source, steps)) {
    state.SkipWithError("the expression did not compile");
    return;
  }
  LEXPR loaded;
  exprload(steps, loaded);
  for (auto _ : state) {
    double start = cpunow();
    int trues = 0;
    for (int k = 0; k < EVALUATIONS; ++k) trues += evallogical(loaded) == 'T';
    double run = cpunow() - start;

    start = cpunow();
    int direct = 0;
    for (int k = 0; k < EVALUATIONS; ++k) direct += native();
    double nativetime = cpunow() - start;
    double luaglobals = luatime(lua);

    if (trues != EVALUATIONS || direct != EVALUATIONS) state.SkipWithError("wrong value");
    state.SetIterationTime(run);
    state.counters["evals_per_s"] = EVALUATIONS / run;
    state.counters["vs_native"] = nativetime > 0 ? run / nativetime : 0;
    state.counters["vs_lua_globals"] = luaglobals > 0 ? run / luaglobals : 0;
  }
}

// The numbers N1 to N3 read through their positions.
void numbers(double* n, int count) {
  void* v = nullptr;
  for (int i = 0; i < count; i++) {
    varvalue(i + 1, &v);
    std::memcpy(&n[i], v, sizeof(double));
  }
}

void BM_ExprEvaluate(benchmark::State& state) {
  char source[] = "N1*2+N2/4-(N3+1)*3>8 .AND. C1='AB'";
  // The same condition in C++, over values read through the same positions each time.
  measure(state, source, "n1*2+n2/4-(n3+1)*3>8 and c1:sub(1, 2) == 'AB'", [] {
    double n[3];
    numbers(n, 3);
    void* v = nullptr;
    varvalue(4, &v);
    benchmark::DoNotOptimize(v);
    return n[0] * 2 + n[1] / 4 - (n[2] + 1) * 3 > 8 && std::strncmp(static_cast<char*>(v), "AB", 2) == 0;
  });
}

BENCHMARK(BM_ExprEvaluate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ExprBuiltins(benchmark::State& state) {
  char source[] = "UPPER(SUBSTR(C2,2,3))+STR(N1*N2,8,2)='BCD   17.50'";
  // The same in C++: the cut, the upper-casing and the number text built as new strings.
  measure(state, source,
          "string.upper(string.sub(c2, 2, 4)) .. string.format('%8.2f', n1*n2) == 'BCD   17.50'",
          [] {
    double n[2];
    numbers(n, 2);
    void* v = nullptr;
    varvalue(5, &v);
    std::string cut(static_cast<const char*>(v) + 1, 3);
    for (char& c : cut)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    char num[32];
    auto res = std::to_chars(num, num + sizeof num, n[0] * n[1], std::chars_format::fixed, 2);
    std::string text = cut + std::string(8 - size_t(res.ptr - num), ' ') + std::string(num, res.ptr);
    benchmark::DoNotOptimize(text.data());
    return text == "BCD   17.50";
  });
}

BENCHMARK(BM_ExprBuiltins)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Seconds to compile an expression of n terms of one shape, best of five.
double compiletime(int shape, int n) {
  std::string text;
  for (int k = 0; k < n; k++) {
    switch (shape) {
      case 0: text += k ? "+N1" : "N1"; break;                    // a flat chain
      case 1: text += k ? " - -N2 " : "N2"; break;               // signs and blanks
      case 2: text += k ? "+N1)" : std::string(size_t(n), '(') + "N1)"; break;   // nested
      default: text += k ? "+'abcdefgh'" : "'abcdefgh'"; break;   // quoted texts
    }
  }
  double best = 1e9;
  for (int r = 0; r < 5; r++) {
    CTYPE out;
    double start = cpunow();
    bool ok = exprsteps(text.c_str(), out);
    best = std::min(best, cpunow() - start);
    if (!ok || !out.length) return -1;
  }
  return best;
}

// Expression compile time against the expression's length: the time per term of a long
// expression over that of one an eighth as long (1 when compiling is linear in the length, 8
// when quadratic).
void BM_ExprCompileLength(benchmark::State& state) {
  setvars();
  int shape = int(state.range(0));
  constexpr int SHORT = 2000, LONG = 16000;
  for (auto _ : state) {
    double s = compiletime(shape, SHORT), l = compiletime(shape, LONG);
    if (s <= 0 || l <= 0) {
      state.SkipWithError("the expression did not compile");
      return;
    }
    state.SetIterationTime(l);
    state.counters["long_ms"] = l * 1000;
    state.counters["per_term_vs_short"] = (l / LONG) / (s / SHORT);
  }
}

BENCHMARK(BM_ExprCompileLength)->DenseRange(0, 3)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
