// Whole commands as a program runs them, each against its anchor in the same run:
//
// - BM_AppendReplace: APPEND BLANK and one REPLACE of 5 fields, 1,000,000 times, against SQLite's
//   1,000,000 inserts of rows alike in one transaction (vs_sqlite: our time over SQLite's;
//   vs_sqlite_cpu: the same over the thread's CPU times, for a loaded machine; vs_sqlite_median:
//   the median of the runs' ratios). The MTX edition keeps no record cache across statements,
//   each statement's change is in the file when it ends: its anchor is SQLite with each INSERT
//   its own transaction, written at its end without a sync (synchronous OFF, journal in memory);
// - BM_AppendComputed: the same appends with values the program computes per record (STRZERO,
//   STR, LTRIM, SUBSTR), against SQLite's prepared inserts of the same values computed in C
//   (snprintf), in one transaction in every edition (vs_sqlite, vs_sqlite_cpu, vs_sqlite_median);
// - BM_SumFor/n: SUM N TO S FOR GRP = 'A' over n records (KEY C8, N N10.2, GRP C1), against a
//   plain C++ loop that reads the same file in blocks, tests the deletion mark and GRP and parses
//   N (vs_cpp), both as the thread's CPU time (the file stays in the page cache); records per
//   second at each n shows whether the time grows linearly;
// - BM_CopyFor: COPY TO ... FOR GRP = 'A' from 1,000,000 records (a quarter copied), against
//   SQLite's CREATE TABLE ... AS SELECT ... WHERE grp = 'A' over the same rows (vs_sqlite).
// KST_BENCH_EDITION=MDX or MTX runs them in that edition (CDX without it).
// Other times are wall times (the file writes count); each loop runs several times and its
// fastest run counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "core/ctext.h"
#include "core/resolve.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/wholecmd.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"

#ifdef KST_SQLITE
#include <sqlite3.h>
#endif

#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace {

using benchutil::cpunow;
using benchutil::readfile;

constexpr int RUNS = 3;
constexpr int SUMRUNS = 5;
constexpr int RECLEN = benchutil::SUMRECLEN;
constexpr int HDRLEN = benchutil::SUMHDRLEN;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SETUP {
  std::string dir;
  bool ok = false;
};

SETUP& setup() {
  static SETUP s;
  if (!s.dir.empty()) return s;
  char tmpl[] = "/tmp/kstcmdXXXXXX";
  if (!mkdtemp(tmpl)) return s;
  s.dir = tmpl;
  errorinit();
  benchutil::headless();
  msgtableload(readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  syntaxload(readfile(std::string(KST_DATADIR) + "/INTSYX.txt").c_str());
  resolveset.tmpdir = s.dir + "/";
  resolveset.datadir = s.dir + "/";
  const char* edition = std::getenv("KST_BENCH_EDITION");   // CDX unless MDX or MTX is named
  if (editioninstall(edition && *edition ? edition : "CDX") != 0) return s;
  wholecmdinstall();
  rulesinstall();
  exclset(1);
  areaselect(1);
  s.ok = true;
  return s;
}

struct CLEANUP {
  ~CLEANUP() {
    std::error_code ec;
    if (!setup().dir.empty()) std::filesystem::remove_all(setup().dir, ec);
  }
} cleanup;

std::string compiled(const std::string& source) {
  CTYPE obj;
  progcompile(source.c_str(), obj);
  return compilestate.log.length ? std::string() : std::string(ctypetext(obj));
}

// Seconds of one run of the object text (wall time, or the thread's CPU time with cpu);
// negative when it failed or printed another text.
double runtime(const std::string& obj, const std::string& expected, bool cpu = false) {
  outreset();
  double start = cpu ? cpunow() : now();
  int rc = runmodule(obj.c_str(), "INT.BENCH", "", 0, "");
  double t = (cpu ? cpunow() : now()) - start;
  std::string out = outtext();
  size_t b = out.find_first_not_of(" \n"), e = out.find_last_not_of(" \n");
  out = b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
  return rc == 0 && out == expected ? t : -1;
}

// Record i (from 0): KEY the 8-digit number i.
std::string key(int64_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08d", int(i % 100000000));
  return b;
}

bool writetable(const std::string& file, int32_t records) {
  return benchutil::writesumtable(file, records, key);
}

std::string numtext(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", x);
  return b;
}

void BM_SumFor(benchmark::State& state) {
  SETUP& s = setup();
  const int32_t records = int32_t(state.range(0));
  std::string file = s.dir + "/SUM" + std::to_string(records) + ".DBF";
  if (!s.ok || !writetable(file, records) || curuse(file.c_str()) != 0) {
    state.SkipWithError("no table");
    return;
  }
  std::string obj = compiled("S = 0\nSUM N TO S FOR GRP = 'A'\n? STR(S, 20, 2)\n");
  const double expected = benchutil::expectedsum(records);
  for (auto _ : state) {
    double ours = 1e9, ref = 1e9;
    for (int run = 0; run < SUMRUNS; run++) {
      double t = runtime(obj, numtext(expected), true);
      if (t < 0) {
        state.SkipWithError(("the program printed " + outtext()).c_str());
        break;
      }
      double sum = 0;
      double c = benchutil::blocksum(file, records, sum);
      if (c < 0 || sum != expected) {
        state.SkipWithError("the C++ loop did not sum as expected");
        break;
      }
      ours = std::min(ours, t);
      ref = std::min(ref, c);
    }
    state.SetIterationTime(ours);
    state.counters["records_per_s"] = double(records) / ours;
    state.counters["cpp_records_per_s"] = double(records) / ref;
    state.counters["vs_cpp"] = ours / ref;
  }
  curclose();
  std::filesystem::remove(file);
}

BENCHMARK(BM_SumFor)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// An empty table of the 5 fields the appends fill.
bool writeempty(const std::string& path) {
  static const benchutil::BENCHFIELD fields[] = {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 12, 2},
                                                 {"DAY", 'D', 8, 0},   {"OK", 'L', 1, 0},
                                                 {"QTY", 'N', 8, 0}};
  return benchutil::writeempty(path, fields, int(std::size(fields)));
}

constexpr int32_t APPENDS = 1000000;

#ifdef KST_SQLITE
// APPENDS rows into a new SQLite table file through one prepared statement (bind sets row i's
// values), after setup (a transaction begun, or the journal's settings) and, with commit, in
// one transaction: wall seconds (the thread's CPU seconds into cpu), negative on failure.
template <typename BIND>
double sqliterows(const std::string& file, const char* table, const char* setup, bool commit,
                  BIND bind, double* cpu) {
  std::filesystem::remove(file);
  double start = now(), cpustart = cpunow();
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_exec(db, table, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, setup, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &st, nullptr) == SQLITE_OK;
  for (int32_t i = 0; ok && i < APPENDS; ++i) {
    bind(st, i);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  if (commit) ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  double t = now() - start;
  *cpu = cpunow() - cpustart;
  std::filesystem::remove(file);
  return ok ? t : -1;
}
#endif

// 1,000,000 inserts of rows alike into a SQLite table (a prepared statement) in one transaction
// with the default journal, or each its own transaction without a sync (each): wall seconds,
// negative on failure.
double sqliteinserts(const std::string& dir, bool each, double* cpu) {
#ifdef KST_SQLITE
  const char* mode = each ? "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY" : "BEGIN";
  return sqliterows(dir + "/ins.sqlite", "CREATE TABLE t(name TEXT, amount REAL, day TEXT, ok INTEGER, qty INTEGER)",
                    mode, !each, [](sqlite3_stmt* st, int32_t i) {
                      sqlite3_bind_text(st, 1, "CUSTOMER", -1, SQLITE_STATIC);
                      sqlite3_bind_double(st, 2, double(i) / 100);
                      sqlite3_bind_text(st, 3, "20240229", -1, SQLITE_STATIC);
                      sqlite3_bind_int(st, 4, 1);
                      sqlite3_bind_int(st, 5, i % 100000);
                    }, cpu);
#else
  (void)dir;
  (void)each;
  (void)cpu;
  return -1;
#endif
}

// The appends' runs: each on a fresh table made by fresh, then its anchor (wall seconds, the
// thread's CPU seconds into cpu; negative on failure); the counters of the fastest runs and the
// median of the runs' ratios.
template <typename FRESH, typename ANCHOR>
void appendruns(benchmark::State& state, const std::string& file, const std::string& obj,
                const std::string& expected, FRESH fresh, ANCHOR anchor) {
  for (auto _ : state) {
    double ours = 1e9, lite = 1e9, ourcpu = 1e9, litecpu = 1e9;
    std::vector<double> ratios;
    for (int run = 0; run < RUNS; run++) {
      if (!fresh(file) || curuse(file.c_str()) != 0) {
        state.SkipWithError("no table");
        return;
      }
      double start = now(), cpustart = cpunow();
      double t = runtime(obj, expected);
      curclose();
      ourcpu = std::min(ourcpu, cpunow() - cpustart);
      t = t < 0 ? t : now() - start;
      if (t < 0) {
        state.SkipWithError(("the program printed " + outtext()).c_str());
        return;
      }
      ours = std::min(ours, t);
      double lc = 0;
      double l = anchor(&lc);
      if (l > 0) lite = std::min(lite, l), litecpu = std::min(litecpu, lc), ratios.push_back(t / l);
    }
    std::sort(ratios.begin(), ratios.end());
    state.SetIterationTime(ours);
    state.counters["appends_per_s"] = double(APPENDS) / ours;
    if (lite < 1e9) {
      state.counters["sqlite_inserts_per_s"] = double(APPENDS) / lite;
      state.counters["vs_sqlite"] = ours / lite;
      state.counters["vs_sqlite_cpu"] = ourcpu / litecpu;
      state.counters["vs_sqlite_median"] = ratios[ratios.size() / 2];
    }
  }
  std::filesystem::remove(file);
}

void BM_AppendReplace(benchmark::State& state) {
  SETUP& s = setup();
  if (!s.ok) {
    state.SkipWithError("no set-up");
    return;
  }
  std::string file = s.dir + "/APP.DBF";
  std::string obj = compiled(
      "D = STOD('20240229')\nI = 0\nDO WHILE I < " + std::to_string(APPENDS) +
      "\n  APPEND BLANK\n"
      "  REPLACE NAME WITH 'CUSTOMER', AMOUNT WITH I / 100, DAY WITH D, OK WITH .T., QTY WITH MOD(I, 100000)\n"
      "  I = I + 1\nENDDO\n? RECCOUNT()\n");
  if (obj.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
  const bool each = std::strcmp(edition().name, "MTX") == 0;
  appendruns(state, file, obj, std::to_string(APPENDS), writeempty,
             [&](double* cpu) { return sqliteinserts(s.dir, each, cpu); });
}

BENCHMARK(BM_AppendReplace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// An empty table of the fields the computed appends fill.
bool writecomputed(const std::string& path) {
  static const benchutil::BENCHFIELD fields[] = {{"CODE", 'C', 8, 0}, {"NAME", 'C', 20, 0},
                                                 {"AMOUNT", 'N', 12, 2}, {"GRP", 'C', 2, 0},
                                                 {"QTY", 'N', 8, 0}};
  return benchutil::writeempty(path, fields, int(std::size(fields)));
}

// The computed rows inserted into SQLite from C (their texts made by snprintf) in one
// transaction: wall seconds (the thread's CPU seconds into cpu), negative on failure.
double sqlitecomputed(const std::string& dir, double* cpu) {
#ifdef KST_SQLITE
  char code[16], name[32];   // bound as they stand until the row is stepped
  return sqliterows(dir + "/comp.sqlite", "CREATE TABLE t(code TEXT, name TEXT, amount REAL, grp TEXT, qty INTEGER)",
                    "BEGIN", true, [&](sqlite3_stmt* st, int32_t i) {
                      std::snprintf(code, sizeof code, "%08d", int(i));
                      int n = std::snprintf(name, sizeof name, "CUSTOMER %d", int(i));
                      sqlite3_bind_text(st, 1, code, 8, SQLITE_STATIC);
                      sqlite3_bind_text(st, 2, name, n, SQLITE_STATIC);
                      sqlite3_bind_double(st, 3, double(i) / 100);
                      sqlite3_bind_text(st, 4, code + 6, 2, SQLITE_STATIC);
                      sqlite3_bind_int(st, 5, i % 100000);
                    }, cpu);
#else
  (void)dir;
  (void)cpu;
  return -1;
#endif
}

void BM_AppendComputed(benchmark::State& state) {
  SETUP& s = setup();
  if (!s.ok) {
    state.SkipWithError("no set-up");
    return;
  }
  std::string file = s.dir + "/COMP.DBF";
  std::string obj = compiled(
      "I = 0\nDO WHILE I < " + std::to_string(APPENDS) +
      "\n  K = STRZERO(I, 8)\n  APPEND BLANK\n"
      "  REPLACE CODE WITH K, NAME WITH 'CUSTOMER ' + LTRIM(STR(I)), AMOUNT WITH I / 100, "
      "GRP WITH SUBSTR(K, 7, 2), QTY WITH MOD(I, 100000)\n"
      "  I = I + 1\nENDDO\n? TRIM(NAME) + '/' + CODE + '/' + GRP + '/' + LTRIM(STR(RECCOUNT()))\n");
  // the last record's values: what the loop computed reached the fields
  const std::string last = "CUSTOMER " + std::to_string(APPENDS - 1) + "/" + key(APPENDS - 1) + "/" +
                           key(APPENDS - 1).substr(6) + "/" + std::to_string(APPENDS);
  if (obj.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
  appendruns(state, file, obj, last, writecomputed,
             [&](double* cpu) { return sqlitecomputed(s.dir, cpu); });
}

BENCHMARK(BM_AppendComputed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int32_t COPIED = 1000000;

#ifdef KST_SQLITE
// The anchor's source table: the same rows; its copy made by CREATE TABLE ... AS SELECT.
struct COPYREF {
  sqlite3* db = nullptr;
  ~COPYREF() { sqlite3_close(db); }
  bool open(const std::string& file) {
    std::filesystem::remove(file);
    sqlite3_stmt* ins = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "CREATE TABLE t(k TEXT, n REAL, grp TEXT); BEGIN", nullptr, nullptr,
                           nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK;
    for (int32_t i = 0; ok && i < COPIED; i++) {
      char k[16];
      std::snprintf(k, sizeof k, "%08d", int(i));
      sqlite3_bind_text(ins, 1, k, 8, SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 2, double(i % 1000) / 4);
      sqlite3_bind_text(ins, 3, &"ABCD"[i % 4], 1, SQLITE_TRANSIENT);
      ok = sqlite3_step(ins) == SQLITE_DONE && sqlite3_reset(ins) == SQLITE_OK;
    }
    sqlite3_finalize(ins);
    return ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  double run() {
    sqlite3_exec(db, "DROP TABLE IF EXISTS o", nullptr, nullptr, nullptr);
    double start = now();
    bool ok = sqlite3_exec(db, "CREATE TABLE o AS SELECT * FROM t WHERE grp = 'A'", nullptr, nullptr,
                           nullptr) == SQLITE_OK;
    double t = now() - start;
    return ok ? t : -1;
  }
};
#endif

void BM_CopyFor(benchmark::State& state) {
  SETUP& s = setup();
  std::string file = s.dir + "/SRC.DBF";
  if (!s.ok || !writetable(file, COPIED) || curuse(file.c_str()) != 0) {
    state.SkipWithError("no table");
    return;
  }
  std::string out = s.dir + "/OUT";
  std::string obj = compiled("COPY TO OUT FOR GRP = 'A'\n? 'done'\n");
#ifdef KST_SQLITE
  COPYREF ref;
  if (!ref.open(s.dir + "/copy.sqlite")) {
    state.SkipWithError("the SQLite table cannot be made");
    return;
  }
#endif
  for (auto _ : state) {
    double ours = 1e9, lite = 1e9;
    for (int run = 0; run < RUNS; run++) {
      std::filesystem::remove(out + ".DBF");
      double t = runtime(obj, "done");
      std::error_code ec;
      size_t size = std::filesystem::file_size(out + ".DBF", ec);
      if (t < 0 || size != size_t(HDRLEN) + size_t(COPIED / 4) * RECLEN + 1) {
        state.SkipWithError(("the program printed " + outtext() + ", the copy has " +
                             std::to_string(size) + " bytes").c_str());
        return;
      }
      ours = std::min(ours, t);
#ifdef KST_SQLITE
      double l = ref.run();
      if (l > 0) lite = std::min(lite, l);
#endif
    }
    state.SetIterationTime(ours);
    state.counters["records_per_s"] = double(COPIED) / ours;
    if (lite < 1e9) {
      state.counters["sqlite_records_per_s"] = double(COPIED) / lite;
      state.counters["vs_sqlite"] = ours / lite;
    }
  }
  curclose();
}

BENCHMARK(BM_CopyFor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
