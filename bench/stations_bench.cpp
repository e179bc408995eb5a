// Stations appending to one shared table at once, in each edition (CDX, MDX, MTX): eight
// processes, each n times FLOCK, APPEND BLANK, REPLACE of the indexed NAME and of N, UNLOCK
// (each append durable when its lock goes), beside eight processes each making n INSERTs into
// one SQLite table indexed the same way, each its own transaction (rollback journal, full sync,
// a busy wait): the wall time of each edition's run as a ratio to SQLite's, and MDX's and MTX's
// to CDX's. KST_STATIONS_APPENDS sets n (500), KST_STATIONS_EDITION runs one edition alone.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "lang/editioninstall.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

#include <sqlite3.h>

namespace {

constexpr int STATIONS = 8;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The table with one record, indexed on NAME; closed, to be shared.
bool build(const std::string& file) {
  std::error_code ec;
  for (const char* ext : {".DBF", ".CDX", ".MDX", ".MTX", ".IXJ"})
    std::filesystem::remove(file.substr(0, file.size() - 4) + ext, ec);
  exclset(1);
  FIELDHANDLE h;
  if (dbfcreatetext(file.c_str(), "NAME\tC\t10\t0\nN\tN\t10\t0") != 0 || curuse(file.c_str()) != 0 ||
      fieldhandle("NAME", &h) != 0)
    return false;
  curappend();
  curreplaceat(h, "FIRST");
  bool ok = curindexbuild(arealist.cur, "NAME\tNAME\n", BUILDPROD) == 0;
  curclose();
  return ok;
}

// One station's appends: 0, or a code for what failed.
int ourstation(const std::string& file, int s, int n) {
  exclset(0);
  FIELDHANDLE name, num;
  if (curuse(file.c_str()) != 0 || fieldhandle("NAME", &name) != 0 || fieldhandle("N", &num) != 0) return 3;
  char text[16];
  for (int k = 0; k < n; k++) {
    lasterror = 0;
    const bool locked = curflock(60);
    if (locked) {
      curappend();
      std::snprintf(text, sizeof text, "S%d-%05d", s, k);
      curreplaceat(name, text);
      curreplacenumat(num, double(k));
    }
    if (!locked || curunlock() != 0 || lasterror != 0) {
      std::fprintf(stderr, "station %d, append %d: %s, message %d\n", s, k, locked ? "failed" : "no lock", int(lasterror));
      return 4;
    }
  }
  curclose();
  return 0;
}

int theirstation(const std::string& file, int s, int n) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 3;
  sqlite3_busy_timeout(db, 60000);
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr) == SQLITE_OK;
  char text[16];
  for (int k = 0; ok && k < n; k++) {
    std::snprintf(text, sizeof text, "S%d-%05d", s, k);
    sqlite3_bind_text(st, 1, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, k);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok ? 0 : 4;
}

// The stations started together: wall time until all have ended, negative when one failed.
template <class F>
double together(F station) {
  auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int s = 0; s < STATIONS; s++) {
    pid_t pid = fork();
    if (pid == 0) _exit(station(s));
    if (pid < 0) return -1;
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  double t = seconds(start);
  return ok ? t : -1;
}

double theirs(const std::string& dir, int n) {
  std::string file = dir + "/stations.sqlite";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  bool ok = sqlite3_exec(db, "CREATE TABLE t(name TEXT, n INTEGER); CREATE INDEX tn ON t(name);"
                             "INSERT INTO t VALUES('FIRST', 0)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok ? together([&](int s) { return theirstation(file, s, n); }) : -1;
}

double ours(const std::string& file, int n) {
  if (!build(file)) return -1;
  return together([&](int s) { return ourstation(file, s, n); });
}

void BM_Stations(benchmark::State& state) {
  char tmpl[] = "/tmp/kst_stations_bench.XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  benchutil::headless();
  const std::string dir = tmpl, file = dir + "/SHARED.DBF";
  const char* count = getenv("KST_STATIONS_APPENDS");
  const int n = count && std::atoi(count) > 0 ? std::atoi(count) : 500;
  const char* one = getenv("KST_STATIONS_EDITION");
  for (auto _ : state) {
    double cdx = 0;
    for (const char* edition : {"CDX", "MDX", "MTX"}) {
      if (one && *one && std::string(one) != edition) continue;
      if (editioninstall(edition) != 0) {
        state.SkipWithError(edition);
        break;
      }
      double a = ours(file, n), b = theirs(dir, n);
      if (a < 0 || b < 0) {
        state.SkipWithError(edition);
        break;
      }
      std::string e = edition;
      state.counters[e + "_s"] = a;
      state.counters[e + "_vs_sqlite"] = a / b;
      if (e == "CDX") cdx = a;
      else if (cdx > 0) state.counters[e + "_vs_cdx"] = a / cdx;
    }
    state.SetIterationTime(1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_Stations)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
