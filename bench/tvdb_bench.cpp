// The script engine's SUM with a FOR condition over 1,000,000 records (KEY C8, N N10.2, GRP C1;
// a quarter with GRP "A"), run through libtarvik32.so's exports with tarvikrun's data back end
// (our table layer, CDX edition), beside the same SUM N TO S FOR GRP = 'A' through KESTRA's
// language in this process: vs_kestra is the engine's time over the language's, both as the
// thread's CPU time (the file stays in the page cache), the fastest of several runs each.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/benchutil.h"
#include "core/ctext.h"
#include "core/resolve.h"
#include "engine/tarvik32.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/wholecmd.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"
#include "tests/tools/tvhostdb.h"

namespace {

constexpr int32_t RECORDS = 1000000;
constexpr int RUNS = 5;

std::string g_said;

std::string key(int64_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08d", int(i % 100000000));
  return b;
}

// KESTRA's language: the fastest of RUNS runs of the SUM command, or -1 when a run printed
// another total.
double kestrasum(const std::string& dir, const std::string& file, double expected) {
  errorinit();
  benchutil::headless();
  msgtableload(benchutil::readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  syntaxload(benchutil::readfile(std::string(KST_DATADIR) + "/INTSYX.txt").c_str());
  resolveset.tmpdir = dir + "/";
  resolveset.datadir = dir + "/";
  if (editioninstall("CDX") != 0) return -1;
  wholecmdinstall();
  rulesinstall();
  exclset(1);
  areaselect(1);
  if (curuse(file.c_str()) != 0) return -1;
  CTYPE obj;
  progcompile("S = 0\nSUM N TO S FOR GRP = 'A'\n? STR(S, 20, 2)\n", obj);
  std::string code = ctypetext(obj);
  char want[64];
  std::snprintf(want, sizeof want, "%.2f", expected);
  double best = 1e9;
  for (int run = 0; run < RUNS; run++) {
    outreset();
    double start = benchutil::cpunow();
    int rc = runmodule(code.c_str(), "INT.BENCH", "", 0, "");
    double t = benchutil::cpunow() - start;
    std::string out = outtext();
    if (rc != 0 || out.find(want) == std::string::npos) return -1;
    best = std::min(best, t);
  }
  curclose();
  arealistfree();
  return best;
}

void say(THREADCTX*, const char* line) { g_said = line ? line : ""; }
void error(THREADCTX*, int32_t code, const char* text, const char*, TVHANDLE, intptr_t, intptr_t) {
  std::fprintf(stderr, "engine error %d %s\n", code, text ? text : "");
}

// The engine: SUM(-1, 'N', "GRP = 'A'") over the same table, the fastest of RUNS runs.
double enginesum(const std::string& dir, double expected) {
  void* so = dlopen(TV_SO, RTLD_NOW | RTLD_LOCAL);
  if (!so) return -1;
  auto nt = reinterpret_cast<TVF_newthread>(dlsym(so, "newthread"));
  auto run = reinterpret_cast<TVF_exprun>(dlsym(so, "exprun"));
  auto dt = reinterpret_cast<TVF_delthread>(dlsym(so, "delthread"));
  THREADCTX ctx{};
  std::string defs = std::string(TV_DATA) + "/app.def";
  tvhostctx(&ctx, defs.data(), say, error);
  nt(&ctx);
  tvdbinstall(&ctx, "");
  ctx.defaultdir = strdup((dir + "/").c_str());
  double best = -1;
  void* use = TV_CALL(&ctx, compileprogram)(&ctx, "USE('SUM')\n", "BENCH");
  void* sum = TV_CALL(&ctx, compileprogram)(&ctx, "S = SUM(-1, 'N', \"GRP = 'A'\")\n? S\n", "BENCH");
  ctx.curalias = const_cast<char*>("BENCH");   // the scope key of the work areas
  run(&ctx, use, 'A');
  for (int r = 0; r < RUNS; r++) {
    g_said.clear();
    double start = benchutil::cpunow();
    run(&ctx, sum, 'A');
    double t = benchutil::cpunow() - start;
    if (std::fabs(std::strtod(g_said.c_str(), nullptr) - expected) > 0.005) {
      best = -1;
      break;
    }
    best = best < 0 ? t : std::min(best, t);
  }
  TV_CALL(&ctx, freeprogram)(use);
  TV_CALL(&ctx, freeprogram)(sum);
  tvdbend();
  dt(&ctx);
  dlclose(so);
  return best;
}

void BM_EngineSumFor(benchmark::State& state) {
  char tmpl[] = "/tmp/kstvdbXXXXXX";
  if (!mkdtemp(tmpl)) return state.SkipWithError("no directory");
  std::string dir = tmpl, file = dir + "/SUM.DBF";
  const double expected = benchutil::expectedsum(RECORDS);
  if (!benchutil::writesumtable(file, RECORDS, key)) return state.SkipWithError("no table");
  for (auto _ : state) {
    double kestra = kestrasum(dir, file, expected);
    double engine = enginesum(dir, expected);
    if (kestra < 0 || engine < 0) {
      state.SkipWithError(kestra < 0 ? "KESTRA's SUM failed" : ("the engine's SUM printed " + g_said).c_str());
      break;
    }
    state.SetIterationTime(engine);
    state.counters["records_per_s"] = RECORDS / engine;
    state.counters["kestra_ms"] = kestra * 1000;
    state.counters["vs_kestra"] = engine / kestra;
    std::printf("SUM FOR over %d records: engine %.1f ms, KESTRA %.1f ms, ratio %.2f (goal 1.5)\n",
                int(RECORDS), engine * 1000, kestra * 1000, engine / kestra);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_EngineSumFor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
