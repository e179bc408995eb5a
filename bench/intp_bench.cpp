// Module runner throughput: a program that sums into a variable in a DO WHILE loop, 10,000,000
// statements, as statements per second, and the same loop in Lua 5.4 run in this process, over
// local variables (vs_lua) and over globals (vs_lua_globals), as the ratios of the two times.
// Times are the thread's CPU time, so that other work on the machine does not weigh on one side,
// each the median of five runs taken in turn with Lua's.
//
// Module calls: 20,000 calls of a two-line user function found in a module catalogue, as the
// time per call over the time of 20 loop statements (goal at most 1), for catalogues of 30 and
// 300 modules and for a short and a long function module; the growth figures compare the time
// per call of the large catalogue with the small one, and of the long module with the short.
// Each loop runs several times and its fastest run counts; the long module's figure is also
// given for the first run alone, which loads it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "core/ctext.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/keyword.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"

#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace {

using benchutil::cpunow;
using benchutil::readfile;

constexpr long STATEMENTS = 10000000;
// Two assignments, then per pass DO WHILE, two assignments and ENDDO, then the last test.
constexpr long PASSES = (STATEMENTS - 3) / 4;

const std::string PROGRAM = "S = 0\nI = 0\nDO WHILE I < " + std::to_string(PASSES) +
                            "\n  S = S + I\n  I = I + 1\nENDDO\n? S\n";

const std::string LUALOOP = "local s, i = 0, 0\nwhile i < " + std::to_string(PASSES) +
                            " do\n  s = s + i\n  i = i + 1\nend\nresult = s\n";
const std::string LUAGLOBALS = "s, i = 0, 0\nwhile i < " + std::to_string(PASSES) +
                               " do\n  s = s + i\n  i = i + 1\nend\nresult = s\n";

// Seconds the Lua loop takes; negative when Lua is not part of this build.
double luatime(const std::string& loop, double& sum) {
#ifdef KST_LUA
  return benchutil::luarun(loop, sum);
#else
  (void)loop;
  sum = 0;
  return -1;
#endif
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_IntpLoop(benchmark::State& state) {
  errorinit();
  msgtableload(readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  syntaxload(readfile(std::string(KST_DATADIR) + "/INTSYX.txt").c_str());
  CTYPE obj;
  progcompile(PROGRAM.c_str(), obj);
  if (compilestate.log.length) {
    state.SkipWithError(ctypetext(compilestate.log));
    return;
  }
  const double expected = double(PASSES) * double(PASSES - 1) / 2;
  for (auto _ : state) {
    std::vector<double> ours, locals, globals;
    for (int r = 0; r < 5; r++) {   // alternately, medians: the machine may be loaded
      outreset();
      double start = cpunow();
      int rc = runmodule(ctypetext(obj), "INT.BENCH", "", 0, "");
      ours.push_back(cpunow() - start);
      if (rc != 0 || outtext() != std::string(numtostr(expected, 0, 0)) + "\n") {
        state.SkipWithError("the loop did not sum as expected");
        return;
      }
      double luasum = 0, globalsum = 0;
      locals.push_back(luatime(LUALOOP, luasum));
      globals.push_back(luatime(LUAGLOBALS, globalsum));
      if ((locals.back() > 0 && luasum != expected) || (globals.back() > 0 && globalsum != expected))
        state.SkipWithError("the Lua loop did not sum as expected");
    }
    double t = median(ours), lua = median(locals), luaglobals = median(globals);
    state.SetIterationTime(t);
    state.counters["stmt_per_s"] = double(STATEMENTS) / t;
    state.counters["lua_ms"] = lua > 0 ? lua * 1000 : 0;
    state.counters["vs_lua"] = lua > 0 ? t / lua : 0;
    state.counters["vs_lua_globals"] = luaglobals > 0 ? t / luaglobals : 0;
  }
}

BENCHMARK(BM_IntpLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int CALLS = 20000;
constexpr int RUNS = 5;   // runs of each loop; the fastest counts

std::string compiled(const std::string& source) {
  CTYPE obj;
  progcompile(source.c_str(), obj);
  return compilestate.log.length ? std::string() : std::string(ctypetext(obj));
}

// Seconds of one run of the program's object text; negative when it did not print expected.
double runtime(const std::string& obj, const std::string& expected) {
  outreset();
  double start = cpunow();
  int rc = runmodule(obj.c_str(), "INT.BENCH", "", 0, "");
  double t = cpunow() - start;
  return rc == 0 && outtext() == expected ? t : -1;
}

// Seconds per call of F<modules/2>() in a catalogue of `modules` function modules, each of
// `extra` more lines after its RETURN; the loop without the call is taken off. Negative on a
// failure. perstatement: the time of one statement of the loop without the call; first: the
// time per call of the first run alone (the module loaded in it).
double percall(const std::string& dir, int modules, int extra, double& perstatement,
               double& first) {
  resolvereset();
  arealistreset();
  langreset();
  sysvarreset();
  memvarinit();
  pfuiheadless();
  keywordreset();
  std::string file = dir + "/CAT" + std::to_string(modules) + "_" + std::to_string(extra) + ".DBF";
  if (cataloguecreate(file.c_str()) || catalogueopen(file.c_str())) return -1;
  std::string body = "PARAMETERS A\nRETURN A + 1\n";
  for (int k = 0; k < extra; k++) body += "B = A * 2 + " + std::to_string(k) + "\n";
  std::string fn = compiled(body);
  if (fn.empty()) return -1;
  for (int k = 0; k < modules; k++)
    if (modulewrite(("INT.F" + std::to_string(k)).c_str(), nullptr, nullptr, fn.c_str())) return -1;
  modloadinstall();
  std::string name = "F" + std::to_string(modules / 2);
  userfuncadd(name.c_str(), 1, 'N');
  std::string loop = "S = 0\nI = 0\nDO WHILE I < " + std::to_string(CALLS) + "\n";
  std::string base = compiled(loop + "  S = S + I + 1\n  I = I + 1\nENDDO\n? S\n");
  std::string calls = compiled(loop + "  S = S + " + name + "(I)\n  I = I + 1\nENDDO\n? S\n");
  std::string expected = std::string(numtostr(double(CALLS) * (CALLS + 1) / 2, 0, 0)) + "\n";
  // the least of several runs of each, taken in turn, so that a busy machine weighs on neither
  double tbase = 1e9, tcalls = 1e9;
  for (int run = 0; run < RUNS; run++) {
    double b = runtime(base, expected), c = runtime(calls, expected);
    if (run == 0) first = (c - b) / CALLS;
    tbase = std::min(tbase, b);
    tcalls = std::min(tcalls, c);
  }
  modseam = MODSEAM();
  arealistreset();
  if (tbase <= 0 || tcalls <= 0) return -1;
  perstatement = tbase / (3 + 4.0 * CALLS);
  return (tcalls - tbase) / CALLS;
}

void BM_ModuleCalls(benchmark::State& state) {
  errorinit();
  msgtableload(readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  syntaxload(readfile(std::string(KST_DATADIR) + "/INTSYX.txt").c_str());
  char tmpl[] = "/tmp/kstcallsXXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::string dir = tmpl;
  for (auto _ : state) {
    double stmt = 0, stmtsmall = 0, stmtlong = 0, bigfirst = 0, smallfirst = 0, longfirst = 0;
    double big = percall(dir, 300, 0, stmt, bigfirst);
    double small = percall(dir, 30, 0, stmtsmall, smallfirst);
    double longer = percall(dir, 300, 1000, stmtlong, longfirst);
    if (big <= 0 || small <= 0 || longer <= 0) {
      state.SkipWithError("the calls did not sum as expected");
      break;
    }
    state.SetIterationTime(big * CALLS);
    state.counters["call_us"] = big * 1e6;
    state.counters["stmt_ns"] = stmt * 1e9;
    state.counters["call_vs_20_stmts"] = big / (20 * stmt);
    state.counters["300_vs_30_modules"] = big / small;
    state.counters["long_vs_short_module"] = longer / big;
    // the first run of each: the long module's one load falls in it
    state.counters["long_vs_short_first_run"] = bigfirst > 0 ? longfirst / bigfirst : 0;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_ModuleCalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
