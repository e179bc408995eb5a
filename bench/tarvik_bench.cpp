// Script engine throughput: the module runner benchmark's loop (sums into a variable in a DO
// WHILE loop, 10,000,000 statements) compiled by libtarvik32's compile service and run through
// its exprun export, as statements per second, beside the same loop in Lua 5.4 run in this
// process, as the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/benchutil.h"
#include "engine/tarvik32.h"

namespace {

constexpr long STATEMENTS = 10000000;
// Two assignments, then per pass DO WHILE, two assignments and ENDDO, then the last test.
constexpr long PASSES = (STATEMENTS - 3) / 4;

const std::string PROGRAM = "S = 0\nI = 0\nDO WHILE I < " + std::to_string(PASSES) +
                            "\n  S = S + I\n  I = I + 1\nENDDO\n? S\n";
const std::string LUALOOP = "local s, i = 0, 0\nwhile i < " + std::to_string(PASSES) +
                            " do\n  s = s + i\n  i = i + 1\nend\nresult = s\n";
const char* SYNTAX =
    "[COMMAND SYNTAX]\n*\nDO WHILE cond :INTGOIF(cond,enddo)\nENDDO :INTGO(do)\n"
    "? val :INTSAY(0,1,0,val)\n";

std::string said;

// Thread CPU time: the figure holds on a loaded machine.
using benchutil::cpunow;

double luatime(double& sum) {
#ifdef KST_LUA
  return benchutil::luarun(LUALOOP, sum);
#else
  sum = 0;
  return -1;
#endif
}

intptr_t nothing(THREADCTX*) { return 0; }
void say(THREADCTX*, const char* line) { said += std::string(line) + "\n"; }

void BM_TarvikLoop(benchmark::State& state) {
  THREADCTX ctx{};
  std::string defs = SYNTAX;
  defs.resize(300, ' ');   // a definition text of 256 characters or more is the text itself
  ctx.level = TARVIK_LEVEL;
  ctx.path = const_cast<char*>(defs.c_str());
  for (int i = 0; i < TV_NENTRIES; i++) ctx.entry[i] = reinterpret_cast<TVENTRY>(nothing);
  ctx.entry[TV_useronerror] = nullptr;
  ctx.entry[TV_hostsay] = reinterpret_cast<TVENTRY>(say);
  newthread(&ctx);
  void* prog = TV_CALL(&ctx, compileprogram)(&ctx, PROGRAM.c_str(), "BENCH");
  const double expected = double(PASSES) * double(PASSES - 1) / 2;
  char want[64];
  std::snprintf(want, sizeof want, "%.0f\n", expected);
  for (auto _ : state) {
    said.clear();
    double start = cpunow();
    exprun(&ctx, prog, 'A');
    double t = cpunow() - start;
    if (said != want) {
      state.SkipWithError(("the loop did not sum as expected: " + said).c_str());
      break;
    }
    double luasum = 0;
    double lua = luatime(luasum);
    if (lua > 0 && luasum != expected) state.SkipWithError("the Lua loop did not sum as expected");
    state.SetIterationTime(t);
    state.counters["stmt_per_s"] = double(STATEMENTS) / t;
    state.counters["lua_ms"] = lua > 0 ? lua * 1000 : 0;
    state.counters["vs_lua"] = lua > 0 ? t / lua : 0;
  }
  TV_CALL(&ctx, freeprogram)(prog);
  delthread(&ctx);
}

BENCHMARK(BM_TarvikLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
