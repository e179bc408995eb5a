// Module runner throughput: a program that sums into a variable in a DO WHILE loop, 10,000,000
// statements, as statements per second, and the same loop in Lua 5.4 run in this process, as
// the ratio of the two times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/ctext.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"

#ifdef KST_LUA
#include <lua.hpp>
#endif

#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace {

constexpr long STATEMENTS = 10000000;
// Two assignments, then per pass DO WHILE, two assignments and ENDDO, then the last test.
constexpr long PASSES = (STATEMENTS - 3) / 4;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::string PROGRAM = "S = 0\nI = 0\nDO WHILE I < " + std::to_string(PASSES) +
                            "\n  S = S + I\n  I = I + 1\nENDDO\n? S\n";

const std::string LUALOOP = "local s, i = 0, 0\nwhile i < " + std::to_string(PASSES) +
                            " do\n  s = s + i\n  i = i + 1\nend\nresult = s\n";

// Seconds the Lua loop takes; negative when Lua is not part of this build.
double luatime(double& sum) {
#ifdef KST_LUA
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  auto start = std::chrono::steady_clock::now();
  int rc = luaL_dostring(L, LUALOOP.c_str());
  double t = seconds(start);
  lua_getglobal(L, "result");
  sum = lua_tonumber(L, -1);
  lua_close(L);
  return rc == LUA_OK ? t : -1;
#else
  sum = 0;
  return -1;
#endif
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
    outreset();
    auto start = std::chrono::steady_clock::now();
    int rc = runmodule(ctypetext(obj), "INT.BENCH", "", 0, "");
    double t = seconds(start);
    if (rc != 0 || outtext() != std::string(numtostr(expected, 0, 0)) + "\n") {
      state.SkipWithError("the loop did not sum as expected");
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
}

BENCHMARK(BM_IntpLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
