// Table layer throughput: 1,000,000 appends to a 5-field table and a scan back (fields by handle,
// and again by name), each as records per second; the scans against the time `cat` takes to
// read the same file, the appends against SQLite's 1,000,000 inserts of the same rows in one
// transaction (when built with SQLite).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "table/arealist.h"
#include "table/cur.h"

#ifdef KST_SQLITE
#include <sqlite3.h>
#endif

extern char** environ;

namespace {

constexpr int RECORDS = 1000000;

using FIELD = benchutil::BENCHFIELD;
const FIELD FIELDS[] = {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 12, 2}, {"DAY", 'D', 8, 0},
                        {"OK", 'L', 1, 0},    {"QTY", 'N', 8, 0}};

void writeempty(const std::string& path) {
  benchutil::writeempty(path, FIELDS, int(std::size(FIELDS)));
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wall time of `cat path > /dev/null`; negative when cat could not run.
double cattime(const std::string& path) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  char cat[] = "cat";
  std::string file = path;
  char* argv[] = {cat, file.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double t = seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Wall time of 1,000,000 inserts of the same rows into a SQLite table in one transaction (a
// prepared statement, default journal); negative without SQLite or on failure.
double sqlitetime(const std::string& dir) {
#ifdef KST_SQLITE
  std::string file = dir + "/bench.sqlite";
  sqlite3* db = nullptr;
  auto start = std::chrono::steady_clock::now();
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_exec(db, "CREATE TABLE t(name TEXT, amount REAL, day TEXT, ok INTEGER, qty INTEGER)",
                         nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &st, nullptr) == SQLITE_OK;
  uint32_t seed = 12345;
  char name[21] = "CUSTOMER 0000000";
  for (int k = 0; ok && k < RECORDS; ++k) {
    seed = seed * 1664525u + 1013904223u;
    for (int d = 15, v = k; d >= 9; --d, v /= 10) name[d] = char('0' + v % 10);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 2, double(int32_t(seed >> 8) % 10000000) / 100);
    sqlite3_bind_text(st, 3, (seed & 1) ? "20240229" : "19991231", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 4, (seed & 2) ? 1 : 0);
    sqlite3_bind_int(st, 5, int(seed % 100000));
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  double t = seconds(start);
  std::filesystem::remove(file);
  return ok ? t : -1;
#else
  (void)dir;
  return -1;
#endif
}

// Handles of the five fields in the current area, resolved once.
bool handles(FIELDHANDLE (&h)[std::size(FIELDS)]) {
  for (size_t i = 0; i < std::size(FIELDS); ++i)
    if (fieldhandle(FIELDS[i].name, &h[i]) != 0) return false;
  return true;
}

void BM_TableAppendScan(benchmark::State& state) {
  char tmpl[] = "/tmp/kst_table_bench.XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  const std::string file = dir + "/BENCH.DBF";
  for (auto _ : state) {
    writeempty(file);
    exclset(1);
    deletedset(0);

    // Appends: APPEND BLANK and five REPLACEs per record, then close (cache and count out).
    auto start = std::chrono::steady_clock::now();
    if (curuse(file.c_str()) != 0) {
      state.SkipWithError("the table did not open");
      break;
    }
    FIELDHANDLE h[std::size(FIELDS)];
    if (!handles(h)) {
      state.SkipWithError("the fields did not resolve");
      break;
    }
    uint32_t seed = 12345;
    char name[21] = "CUSTOMER 0000000";
    for (int k = 0; k < RECORDS; ++k) {
      seed = seed * 1664525u + 1013904223u;
      curappend();
      for (int d = 15, v = k; d >= 9; --d, v /= 10) name[d] = char('0' + v % 10);
      curreplaceat(h[0], name);
      curreplacenumat(h[1], double(int32_t(seed >> 8) % 10000000) / 100);
      curreplaceat(h[2], (seed & 1) ? "20240229" : "19991231");
      curreplaceat(h[3], (seed & 2) ? "T" : "F");
      curreplacenumat(h[4], double(seed % 100000));
    }
    curclose();
    double append = seconds(start);

    // The same file through cat, once to settle the page cache and once timed.
    cattime(file);
    double cat = cattime(file);

    // Scan: every record, every field's value.
    start = std::chrono::steady_clock::now();
    curuse(file.c_str());
    int64_t records = 0, bytes = 0;
    if (!handles(h)) {
      state.SkipWithError("the fields did not resolve");
      break;
    }
    for (curgotop(); !cureof(); curskip(1)) {
      for (const FIELDHANDLE& f : h) {
        char* value = nullptr;
        char type = 0;
        int n = fieldvalueat(f, &value, &type);
        benchmark::DoNotOptimize(value);
        bytes += n;
      }
      ++records;
    }
    curclose();
    double scan = seconds(start);

    // The same scan with each field looked up by name on every access.
    start = std::chrono::steady_clock::now();
    curuse(file.c_str());
    for (curgotop(); !cureof(); curskip(1)) {
      for (const FIELD& f : FIELDS) {
        char* value = nullptr;
        char type = 0;
        bytes += fieldvalue(f.name, &value, &type);
        benchmark::DoNotOptimize(value);
      }
    }
    curclose();
    double byname = seconds(start);
    double sqlite = sqlitetime(dir);

    if (records != RECORDS) state.SkipWithError("the scan did not see every record");
    state.SetIterationTime(append + scan);
    state.counters["append_rec_per_s"] = RECORDS / append;
    state.counters["scan_rec_per_s"] = double(records) / scan;
    state.counters["cat_ms"] = cat * 1000;
    state.counters["scan_vs_cat"] = cat > 0 ? scan / cat : 0;
    state.counters["byname_vs_cat"] = cat > 0 ? byname / cat : 0;
    state.counters["append_vs_cat"] = cat > 0 ? append / cat : 0;
    state.counters["sqlite_ms"] = sqlite * 1000;
    state.counters["append_vs_sqlite"] = sqlite > 0 ? append / sqlite : 0;
    state.counters["file_mb"] = double(std::filesystem::file_size(file)) / 1e6;
    benchmark::DoNotOptimize(bytes);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_TableAppendScan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
