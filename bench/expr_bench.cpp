// Expression evaluation throughput: one expression over memory variables compiled once and
// evaluated 1,000,000 times, as evaluations per second and against the same condition written
// directly in C++.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "core/report.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"

namespace {

constexpr int EVALUATIONS = 1000000;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void setvars() {
  memvarinit();
  double n1 = 7, n2 = 2.5, n3 = 1;
  memvarset(memvarcount(), "N1", &n1, 'N');
  memvarset(memvarcount(), "N2", &n2, 'N');
  memvarset(memvarcount(), "N3", &n3, 'N');
  memvarset(memvarcount(), "C1", "ABC", 'C');
}

void BM_ExprEvaluate(benchmark::State& state) {
  setvars();
  char source[] = "N1*2+N2/4-(N3+1)*3>8 .AND. C1='AB'";
  ARRAY steps;
  if (!exprcompile(source, steps)) {
    state.SkipWithError("the expression did not compile");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int trues = 0;
    for (int k = 0; k < EVALUATIONS; ++k) trues += evallogical(steps) == 'T';
    double run = seconds(start);

    // The same condition in C++, over values read through the same positions each time.
    start = std::chrono::steady_clock::now();
    int direct = 0;
    for (int k = 0; k < EVALUATIONS; ++k) {
      double n[3];
      void* v = nullptr;
      for (int i = 0; i < 3; i++) {
        varvalue(i + 1, &v);
        std::memcpy(&n[i], v, sizeof(double));
      }
      varvalue(4, &v);
      benchmark::DoNotOptimize(v);
      direct += n[0] * 2 + n[1] / 4 - (n[2] + 1) * 3 > 8 && std::strncmp(static_cast<char*>(v), "AB", 2) == 0;
    }
    double native = seconds(start);

    if (trues != EVALUATIONS || direct != EVALUATIONS) state.SkipWithError("wrong value");
    state.SetIterationTime(run);
    state.counters["evals_per_s"] = EVALUATIONS / run;
    state.counters["vs_native"] = native > 0 ? run / native : 0;
  }
}

BENCHMARK(BM_ExprEvaluate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    auto start = std::chrono::steady_clock::now();
    bool ok = exprsteps(text.c_str(), out);
    best = std::min(best, seconds(start));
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
