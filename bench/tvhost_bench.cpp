// The script engine as an outside C host drives it, through the public entries only.
//   BM_HostLoop: a program compiled to object text and run as a module (100,000,000 statements:
//     a counter, an IF, one character appended every 1000th pass), in thread CPU time, beside
//     the same loop in Lua 5.4 over locals run in this process (vs_lua, ours over Lua's).
//   BM_HostLoad: programs compiled to object text (1,000 and 100,000 lines) and loaded as step
//     lists (1,000 and 16,000 lines); each per_line_ratio is the time per line of the long
//     program over the short one's (1 is linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "engine/tarvik32.h"

namespace {

using benchutil::cpunow;

// Per pass DO WHILE, the counter, the IF, the ENDIF and ENDDO: five statements.
constexpr long PASSES = 20000000;
const std::string LOOP = "S = \"\"\nI = 0\nDO WHILE I < " + std::to_string(PASSES) +
                         "\n  I = I + 1\n  IF MOD(I, 1000) = 0\n    S = S + \"x\"\n  ENDIF\n"
                         "ENDDO\n? LEN(S)\n";
const std::string LUALOOP = "local s, i = \"\", 0\nwhile i < " + std::to_string(PASSES) +
                            " do\n  i = i + 1\n  if i % 1000 == 0 then s = s .. \"x\" end\n"
                            "end\nresult = #s\n";

std::string said;
int errors = 0;
std::string firsterror;

intptr_t nothing(THREADCTX*) { return 0; }
void say(THREADCTX*, const char* line) { said += std::string(line) + "\n"; }
void error(THREADCTX*, int32_t code, const char* text, const char*, TVHANDLE, intptr_t, intptr_t) {
  if (!errors++) firsterror = std::to_string(code) + " " + (text ? text : "");
}
int32_t compileerr(THREADCTX*, int32_t code, int32_t line, const char* text) {
  if (!errors++) firsterror = std::to_string(code) + " line " + std::to_string(line) + " " + (text ? text : "");
  return 0;
}

// A context with the shipped definition file and quiet host entries.
struct Host {
  THREADCTX ctx{};
  Host() {
    ctx.level = TARVIK_LEVEL;
    ctx.path = const_cast<char*>(KST_DATADIR "/TARVIK.DEF");
    for (int i = 0; i < TV_NENTRIES; i++) ctx.entry[i] = reinterpret_cast<TVENTRY>(nothing);
    ctx.entry[TV_useronerror] = nullptr;
    ctx.entry[TV_hostsay] = reinterpret_cast<TVENTRY>(say);
    ctx.entry[TV_hosterror] = reinterpret_cast<TVENTRY>(error);
    ctx.entry[TV_hostcompileerr] = reinterpret_cast<TVENTRY>(compileerr);
    newthread(&ctx);
  }
  ~Host() { delthread(&ctx); }
};

double luatime(long& result) {
#ifdef KST_LUA
  double x = 0;
  double t = benchutil::luarun(LUALOOP, x);
  result = long(x);
  return t;
#else
  result = 0;
  return -1;
#endif
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_HostLoop(benchmark::State& state) {
  Host h;
  const std::string want = std::to_string(PASSES / 1000) + "\n";
  for (auto _ : state) {
    std::vector<double> ours, lua;
    for (int r = 0; r < 5; r++) {   // alternately, medians: the machine may be loaded
      said.clear();
      double start = cpunow();
      const char* obj = TV_CALL(&h.ctx, compiletotext)(&h.ctx, LOOP.c_str(), "MAIN", 0);
      std::string text = obj ? obj : "";
      TV_CALL(&h.ctx, runmodule)(&h.ctx, "MAIN", text.c_str(), "MAIN", LOOP.c_str());
      ours.push_back(cpunow() - start);
      if (said != want) {
        state.SkipWithError(("the loop did not count as expected: " + said).c_str());
        return;
      }
      long result = 0;
      double t = luatime(result);
      if (t > 0 && result != PASSES / 1000) state.SkipWithError("the Lua loop did not count as expected");
      if (t > 0) lua.push_back(t);
    }
    double t = median(ours);
    state.SetIterationTime(t);
    state.counters["lua_ms"] = lua.empty() ? 0 : median(lua) * 1000;
    state.counters["vs_lua"] = lua.empty() ? 0 : t / median(lua);
  }
}

// A program of n lines: assignments over 200 names, IF blocks, loops, output and calls.
std::string program(long n) {
  std::string s;
  long lines = 0;
  for (long i = 0; lines < n; i++) {
    std::string v = "V" + std::to_string(i % 200);
    s += v + " = " + std::to_string(i) + "\n";
    s += "IF " + v + " > 5\n  W = " + v + " + LEN(\"ab\")\nENDIF\n";
    s += "DO WHILE W < 3\n  W = W + 1\nENDDO\n";
    s += "? " + v + ", W\n";
    lines += 8;
  }
  return s;
}

// Compiling to object text, and with steps also loading it as a step list.
double loadtime(Host& h, const std::string& source, bool steps) {
  double start = cpunow();
  if (steps) {
    void* list = TV_CALL(&h.ctx, compileprogram)(&h.ctx, source.c_str(), "MAIN");
    double t = cpunow() - start;
    TV_CALL(&h.ctx, freeprogram)(list);
    return t;
  }
  const char* obj = TV_CALL(&h.ctx, compiletotext)(&h.ctx, source.c_str(), "MAIN", 0);
  double t = cpunow() - start;
  if (!obj || !*obj) errors++;
  return t;
}

// Time per line of a long program over a short one's, medians of 3 taken alternately.
double perline(benchmark::State& state, Host& h, long shortn, long longn, bool steps, const char* name) {
  const std::string shortp = program(shortn), longp = program(longn);
  std::vector<double> s, l;
  for (int r = 0; r < 3; r++) {
    s.push_back(loadtime(h, shortp, steps));
    l.push_back(loadtime(h, longp, steps));
  }
  double ts = median(s), tl = median(l);
  state.counters[std::string(name) + "_short_ms"] = ts * 1000;
  state.counters[std::string(name) + "_long_ms"] = tl * 1000;
  double ratio = (tl / double(longn)) / (ts / double(shortn));
  state.counters[std::string(name) + "_per_line_ratio"] = ratio;
  return tl;
}

// Object text of 1,000 and 100,000 lines; step lists of 1,000 and 16,000 lines (a list holds
// at most 16,385 elements, so a longer program does not load whole).
void BM_HostLoad(benchmark::State& state) {
  Host h;
  for (auto _ : state) {
    double t = perline(state, h, 1000, 100000, false, "compile");
    perline(state, h, 1000, 16000, true, "load");
    if (errors) {
      state.SkipWithError(("the programs did not load cleanly: " + firsterror).c_str());
      return;
    }
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_HostLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
