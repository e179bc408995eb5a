// Key upkeep: 20,000 REPLACEs of an indexed field (every record's NAME, in a table indexed on
// NAME and on AMOUNT), per edition (CDX, MDX, MTX), as replaces per second:
// - in shared use, each record locked, replaced and unlocked (the key change recorded in the
//   intent file first);
// - in exclusive use, one COMMIT at the end (the changed records listed in the intent file).
// shared_vs_excl: the shared run's time over the exclusive run's, in the same process.
// Times are wall clock (the file writes count); each run repeats RUNS times and the fastest
// counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "lang/editioninstall.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"

namespace {

constexpr int32_t RECORDS = 20000;
constexpr int RUNS = 3;
const char* const EDITIONNAMES[] = {"CDX", "MDX", "MTX"};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The name of record k (from 0) in round r: every round gives every record a new key.
void nameof(char (&name)[21], int32_t k, int r) {
  std::snprintf(name, sizeof name, "R%d NAME %08d", r, int((int64_t(k) * 7919) % RECORDS));
}

// An empty table of NAME C20 and AMOUNT N12.2 filled with RECORDS records and indexed; false on
// a failure.
bool build(const std::string& file) {
  std::string text = "NAME\tC\t20\t0\nAMOUNT\tN\t12\t2";
  exclset(1);
  if (dbfcreatetext(file.c_str(), text.c_str()) != 0 || curuse(file.c_str()) != 0) return false;
  FIELDHANDLE name, amount;
  if (fieldhandle("NAME", &name) != 0 || fieldhandle("AMOUNT", &amount) != 0) return false;
  char n[21];
  for (int32_t k = 0; k < RECORDS; ++k) {
    curappend();
    nameof(n, k, 0);
    curreplaceat(name, n);
    curreplacenumat(amount, double(k % 1000) / 4);
  }
  bool ok = curindexbuild(arealist.cur, "NAME\tNAME\nAMT\tAMOUNT\n", BUILDPROD) == 0;
  curclose();
  return ok;
}

// Every record's NAME replaced once (round r), shared or exclusive: the wall time, negative on
// a failure.
double replaceall(const std::string& file, bool shared, int r) {
  exclset(shared ? 0 : 1);
  auto start = std::chrono::steady_clock::now();
  if (curuse(file.c_str()) != 0) return -1;
  FIELDHANDLE name;
  if (fieldhandle("NAME", &name) != 0) return -1;
  char n[21];
  for (int32_t k = 0; k < RECORDS; ++k) {
    curgoto(k + 1);
    if (shared && !currlock(1)) return -1;
    nameof(n, k, r);
    curreplaceat(name, n);
    if (shared) curunlock();
  }
  if (!shared) curcommit();
  curclose();
  return seconds(start);
}

void BM_KeyUpkeep(benchmark::State& state) {
  const char* edition = EDITIONNAMES[state.range(0)];
  char tmpl[] = "/tmp/kst_keyupkeep.XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  const std::string file = dir + "/UPKEEP.DBF";
  pfuiheadless();
  for (auto _ : state) {
    if (editioninstall(edition) != 0) {
      state.SkipWithError("edition not built in");
      break;
    }
    areaselect(1);
    if (!build(file)) {
      state.SkipWithError("the table was not built");
      break;
    }
    double shared = 1e9, exclusive = 1e9;
    int round = 1;
    for (int run = 0; run < RUNS; ++run) {
      double s = replaceall(file, true, round++), e = replaceall(file, false, round++);
      if (s < 0 || e < 0) {
        state.SkipWithError("a replace failed");
        break;
      }
      shared = std::min(shared, s);
      exclusive = std::min(exclusive, e);
    }
    state.SetIterationTime(shared + exclusive);
    state.counters["shared_rep_per_s"] = RECORDS / shared;
    state.counters["excl_rep_per_s"] = RECORDS / exclusive;
    state.counters["shared_vs_excl"] = shared / exclusive;
  }
  exclset(1);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_KeyUpkeep)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
