// The cost of durable changes (CDX edition, a table of five fields indexed on NAME), each beside
// SQLite in its default journal mode doing the same to a table indexed the same way, as the
// ratio of wall times in one run:
// - per change: APPEND BLANK + five REPLACEs, and a REPLACE of the keyed field, each made
//   durable on its own (shared: RLOCK ... UNLOCK; exclusive: COMMIT after each) against one
//   INSERT or UPDATE per transaction;
// - per run, exclusive: the same changes many times and one COMMIT, against one transaction
//   (the goal: APPEND BLANK + REPLACE at most 3x SQLite's inserts);
// - shared, a REPLACE of the keyed field and of a memo per record: each under its own RLOCK ...
//   UNLOCK against SQLite's UPDATEs of both, each its own transaction (lock_each, at most 1.5x);
//   under one FLOCK with COMMIT every 25 changes against SQLite's transactions of 25
//   (flock_commit25, at most 1.5x); SQLite with its default rollback journal and full sync.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bench/benchutil.h"
#include "lang/editioninstall.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"

#include <sqlite3.h>

namespace {

constexpr int SINGLES = 200;     // changes made durable one by one
constexpr int RUN = 100000;      // changes of one run
constexpr int32_t BASE = 1000;   // records before the changes

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void nameof(char (&name)[21], int k, int round) { std::snprintf(name, sizeof name, "R%d NAME %08d", round, k); }

bool build(const std::string& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  for (const char* ext : {".CDX", ".MDX", ".MTX"}) std::filesystem::remove(file.substr(0, file.size() - 4) + ext, ec);
  exclset(1);
  if (dbfcreatetext(file.c_str(), "NAME\tC\t20\t0\nAMOUNT\tN\t12\t2\nDAY\tD\t8\t0\nOK\tL\t1\t0\nQTY\tN\t8\t0") != 0 ||
      curuse(file.c_str()) != 0)
    return false;
  FIELDHANDLE h;
  if (fieldhandle("NAME", &h) != 0) return false;
  char n[21];
  for (int32_t k = 0; k < BASE; ++k) {
    curappend();
    nameof(n, k, 0);
    curreplaceat(h, n);
  }
  bool ok = curindexbuild(arealist.cur, "NAME\tNAME\n", BUILDPROD) == 0;
  curclose();
  return ok;
}

// n changes: appends (APPEND BLANK + five REPLACEs) or keyed REPLACEs of records 1..n (mod the
// base), shared or exclusive, durable each (or once at the end when `each` is off). Wall time,
// negative on a failure.
double ours(const std::string& file, bool shared, bool append, bool each, int n) {
  if (!build(file)) return -1;
  exclset(shared ? 0 : 1);
  auto start = std::chrono::steady_clock::now();
  if (curuse(file.c_str()) != 0) return -1;
  FIELDHANDLE h[5];
  const char* names[] = {"NAME", "AMOUNT", "DAY", "OK", "QTY"};
  for (int i = 0; i < 5; i++)
    if (fieldhandle(names[i], &h[i]) != 0) return -1;
  char name[21];
  for (int k = 0; k < n; ++k) {
    if (append) curappend();
    else curgoto(k % BASE + 1);
    if (shared && !currlock(1)) return -1;
    nameof(name, k, 1);
    curreplaceat(h[0], name);
    if (append) {
      curreplacenumat(h[1], double(k % 10000) / 4);
      curreplaceat(h[2], (k & 1) ? "20240229" : "19991231");
      curreplaceat(h[3], (k & 2) ? "T" : "F");
      curreplacenumat(h[4], double(k % 100000));
    }
    if (shared) curunlock();
    else if (each) curcommit();
  }
  if (!shared && !each) curcommit();
  curclose();
  return seconds(start);
}

// The same in SQLite: one statement per transaction, or all in one.
double theirs(const std::string& dir, bool append, bool each, int n) {
  std::string file = dir + "/sync.sqlite";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  bool ok = sqlite3_exec(db, "CREATE TABLE t(name TEXT, amount REAL, day TEXT, ok INTEGER, qty INTEGER);"
                             "CREATE INDEX tn ON t(name)", nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  char name[21];
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t(name) VALUES(?)", -1, &st, nullptr) == SQLITE_OK;
  for (int k = 0; ok && k < BASE; ++k) {
    nameof(name, k, 0);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const char* sql = append ? "INSERT INTO t VALUES(?,?,?,?,?)" : "UPDATE t SET name=? WHERE rowid=?";
  auto start = std::chrono::steady_clock::now();
  ok = ok && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
  if (!each) ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (int k = 0; ok && k < n; ++k) {
    nameof(name, k, 1);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
    if (append) {
      sqlite3_bind_double(st, 2, double(k % 10000) / 4);
      sqlite3_bind_text(st, 3, (k & 1) ? "20240229" : "19991231", -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 4, (k & 2) ? 1 : 0);
      sqlite3_bind_int(st, 5, k % 100000);
    } else {
      sqlite3_bind_int(st, 2, k % BASE + 1);
    }
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  if (!each) ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  double t = seconds(start);
  sqlite3_close(db);
  return ok ? t : -1;
}

constexpr int LOCKS = 200;    // changes of the lock-by-lock case, each durable on its own
constexpr int BATCHES = 500;  // changes of the batch case
constexpr int BATCH = 25;     // changes per COMMIT

// The shared table of the durable-change cases: NAME (indexed) and NOTE (memo).
bool notetable(const std::string& file) {
  std::error_code ec;
  for (const char* ext : {".DBF", ".CDX", ".MDX", ".MTX", ".FPT", ".DBT"})
    std::filesystem::remove(file.substr(0, file.size() - 4) + ext, ec);
  exclset(1);
  FIELDHANDLE h[2];
  if (dbfcreatetext(file.c_str(), "NAME\tC\t20\t0\nNOTE\tM\t10\t0") != 0 || curuse(file.c_str()) != 0 ||
      fieldhandle("NAME", &h[0]) != 0 || fieldhandle("NOTE", &h[1]) != 0)
    return false;
  char name[21];
  for (int32_t k = 0; k < BASE; ++k) {
    curappend();
    nameof(name, k, 0);
    curreplaceat(h[0], name);
    curreplaceat(h[1], "a note of the record");
  }
  bool ok = curindexbuild(arealist.cur, "NAME\tNAME\n", BUILDPROD) == 0;
  curclose();
  return ok;
}

// Ours, shared: n REPLACEs of NAME and NOTE, each record under its own RLOCK ... UNLOCK (batch
// 0), or all under one FLOCK with COMMIT every `batch` changes. Wall time, negative on failure.
double notesours(const std::string& file, int n, int batch) {
  if (!notetable(file)) return -1;
  exclset(0);
  auto start = std::chrono::steady_clock::now();
  FIELDHANDLE h[2];
  if (curuse(file.c_str()) != 0 || fieldhandle("NAME", &h[0]) != 0 || fieldhandle("NOTE", &h[1]) != 0) return -1;
  if (batch > 0 && !curflock(1)) return -1;
  char name[21];
  for (int k = 0; k < n; ++k) {
    curgoto(k % BASE + 1);
    if (batch == 0 && !currlock(1)) return -1;
    nameof(name, k, 1);
    curreplaceat(h[0], name);
    curreplaceat(h[1], name);
    if (batch == 0) curunlock();
    else if ((k + 1) % batch == 0) curcommit();
  }
  curunlock();
  curclose();
  return seconds(start);
}

// The same in SQLite (rollback journal, full sync): each UPDATE its own transaction (batch 0)
// or transactions of `batch` UPDATEs.
double notestheirs(const std::string& dir, int n, int batch) {
  std::string file = dir + "/notes.sqlite";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  bool ok = sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE t(name TEXT, note TEXT); CREATE INDEX tn ON t(name); BEGIN",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  char name[21];
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, 'a note of the record')", -1, &st, nullptr) == SQLITE_OK;
  for (int k = 0; ok && k < BASE; ++k) {
    nameof(name, k, 0);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  auto start = std::chrono::steady_clock::now();
  ok = ok && sqlite3_prepare_v2(db, "UPDATE t SET name=?1, note=?1 WHERE rowid=?2", -1, &st, nullptr) == SQLITE_OK;
  for (int k = 0; ok && k < n; ++k) {
    if (batch > 0 && k % batch == 0) ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    nameof(name, k, 1);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, k % BASE + 1);
    ok = ok && sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    if (batch > 0 && (k + 1) % batch == 0) ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  double t = seconds(start);
  sqlite3_close(db);
  return ok ? t : -1;
}

void BM_Sync(benchmark::State& state) {
  char tmpl[] = "/tmp/kst_sync_bench.XXXXXX";
  // KST_SYNC_EDITION=MDX or MTX: the same cases in that edition (the anchors are the CDX one's).
  const char* edition = getenv("KST_SYNC_EDITION");
  if (!mkdtemp(tmpl) || editioninstall(edition && *edition ? edition : "CDX") != 0) {
    state.SkipWithError("no temporary directory or no such edition");
    return;
  }
  benchutil::headless();
  const std::string dir = tmpl, file = dir + "/SYNC.DBF";
  struct CASE {
    const char* name;
    bool shared, append, each;
    int n;
  };
  const CASE cases[] = {
      {"shared_append", true, true, true, SINGLES},     {"shared_keyed", true, false, true, SINGLES},
      {"excl_append_commit", false, true, true, SINGLES}, {"excl_keyed_commit", false, false, true, SINGLES},
      {"excl_append_run", false, true, false, RUN},      {"excl_keyed_run", false, false, false, RUN / 100},
  };
  // KST_SYNC_PRICE=1: the two cases of a memo and a keyed field alone (for counting syscalls).
  const char* only = getenv("KST_SYNC_PRICE");
  const bool priceonly = only && *only == '1';
  // KST_SYNC_CASE=name: that case alone (for profiling).
  const char* one = getenv("KST_SYNC_CASE");
  for (auto _ : state) {
    for (const CASE& c : cases) {
      if (priceonly) break;
      if (one && *one && std::string(one) != c.name) continue;
      double a = ours(file, c.shared, c.append, c.each, c.n), b = theirs(dir, c.append, c.each, c.n);
      if (a < 0 || b < 0) {
        state.SkipWithError(c.name);
        break;
      }
      state.counters[std::string(c.name) + "_ms_per_change"] = a * 1000 / c.n;
      state.counters[std::string(c.name) + "_vs_sqlite"] = a / b;
    }
    // Syncs wait on a shared disk: three runs of each case, taken in turn with SQLite's, and
    // the medians of both.
    const struct {
      const char* name;
      int n, batch;
    } notes[] = {{"lock_each", LOCKS, 0}, {"flock_commit25", BATCHES, BATCH}};
    for (const auto& c : notes) {
      if (one && *one && std::string(one) != c.name) continue;
      std::vector<double> as, bs;
      for (int k = 0; k < 3; ++k) {
        as.push_back(notesours(file, c.n, c.batch));
        bs.push_back(notestheirs(dir, c.n, c.batch));
      }
      std::sort(as.begin(), as.end());
      std::sort(bs.begin(), bs.end());
      double a = as.front() < 0 ? -1 : as[1], b = bs.front() < 0 ? -1 : bs[1];
      if (a < 0 || b < 0) state.SkipWithError(c.name);
      state.counters[std::string(c.name) + "_ms_per_change"] = a * 1000 / c.n;
      state.counters[std::string(c.name) + "_vs_sqlite"] = a / b;
    }
    state.SetIterationTime(1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_Sync)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
