// Expression evaluation throughput: one expression over memory variables compiled once and
// evaluated 1,000,000 times, as evaluations per second and against the same condition written
// directly in C++.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
