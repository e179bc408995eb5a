// MTX engine benchmarks, each next to its reference in the same run:
// - building one tag of 1,000,000 random 10-byte keys from a table, against std::sort of the
//   same keys (build_x_sort: times slower; goal at most 2, bound 3);
// - 1,000,000 random exact seeks through the engine, against SQLite's indexed point lookups of
//   the same keys (seek_over_sqlite: engine seeks per second over SQLite's; goal at least 1);
// - 1,000,000 random single-key inserts into an index held exclusively (write-back, the time
//   includes the close that writes it), against std::sort (insert_x_sort; goal at most 10).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"

namespace {

constexpr uint32_t N = 1000000;
constexpr int KEYLEN = 10;
using KEY = std::array<char, KEYLEN>;

// The table: record i is a deletion byte and its 10-byte key.
struct BENCHTABLE {
  std::vector<KEY> keys;
  std::vector<char> recs;
  KEYFIELD field;
  KEYTABLE kt;
  std::vector<uint32_t> probes;   // random records
  std::filesystem::path dir;

  BENCHTABLE() {
    std::mt19937_64 rng(12345);
    keys.resize(N);
    for (KEY& k : keys) {   // random upper-case words, some repeated
      uint64_t v = rng() % (uint64_t(N) * 4);
      for (int i = KEYLEN - 1; i >= 0; i--, v /= 26) k[size_t(i)] = char('A' + v % 26);
    }
    recs.assign(size_t(N) * (KEYLEN + 1), ' ');
    for (uint32_t i = 0; i < N; i++) std::copy(keys[i].begin(), keys[i].end(), recs.begin() + i * (KEYLEN + 1) + 1);
    field = {"KEY", 'C', KEYLEN, 1, nullptr};
    kt = {this, 1, &field, readrec};
    probes.resize(N);
    for (uint32_t& p : probes) p = uint32_t(rng() % N) + 1;
    dir = std::filesystem::temp_directory_path() / ("kst-mtx-bench-" + std::to_string(rng() % 1000000000));
    std::filesystem::create_directories(dir);
  }
  ~BENCHTABLE() { std::filesystem::remove_all(dir); }
  std::string file(const char* name) const { return (dir / name).string(); }

  static int readrec(void* owner, uint32_t recno, const uint8_t** bytes) {
    auto* t = static_cast<BENCHTABLE*>(owner);
    if (recno < 1 || recno > N) return 129;
    *bytes = reinterpret_cast<const uint8_t*>(t->recs.data() + size_t(recno - 1) * (KEYLEN + 1));
    return 0;
  }
  static uint32_t count(void*) { return N; }
};

BENCHTABLE& table() {
  static BENCHTABLE t;
  return t;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double sortsecs(const BENCHTABLE& t) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<KEY> sorted(t.keys);
  std::sort(sorted.begin(), sorted.end());
  benchmark::DoNotOptimize(sorted.data());
  return since(t0);
}

// A one-tag index of every record, built in bulk; false when it cannot be made.
bool buildindex(MTXINDEX* ix, BENCHTABLE& t, const std::string& path) {
  if (mtxcreate(ix, &t.kt, "BENCH", path.c_str(), 32, {{"KEY", "KEY", false, false}}, N)) return false;
  ix->nav.reccount = BENCHTABLE::count;
  return mtxtagselect(ix, 1) == 0;
}

void MtxBuildVsSort(benchmark::State& state) {
  BENCHTABLE& t = table();
  for (auto _ : state) {
    double sorting = sortsecs(t);
    MTXINDEX ix;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = buildindex(&ix, t, t.file("BUILD.MTX"));
    double building = since(t0);
    mtxfree(&ix);
    if (!ok) {
      state.SkipWithError("index not built");
      break;
    }
    state.counters["sort_keys_per_s"] = N / sorting;
    state.counters["build_keys_per_s"] = N / building;
    state.counters["build_x_sort"] = building / sorting;
  }
}

void MtxSeekVsSqlite(benchmark::State& state) {
  BENCHTABLE& t = table();
  MTXINDEX ix;
  if (!buildindex(&ix, t, t.file("SEEK.MTX"))) {
    state.SkipWithError("index not built");
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* get = nullptr;
  std::string dbfile = t.file("seek.db");
  bool ok = sqlite3_open(dbfile.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;"
                             "CREATE TABLE t(k BLOB, rec INTEGER);", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr) == SQLITE_OK;
  for (uint32_t i = 0; ok && i < N; i++) {
    sqlite3_bind_blob(ins, 1, t.keys[i].data(), KEYLEN, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 2, i + 1);
    ok = sqlite3_step(ins) == SQLITE_DONE && sqlite3_reset(ins) == SQLITE_OK;
  }
  ok = ok && sqlite3_exec(db, "COMMIT; CREATE INDEX tk ON t(k);", nullptr, nullptr, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "SELECT rec FROM t WHERE k = ? LIMIT 1", -1, &get, nullptr) == SQLITE_OK;
  for (auto _ : state) {
    if (!ok) {
      state.SkipWithError("SQLite table not made");
      break;
    }
    auto t0 = std::chrono::steady_clock::now();
    uint64_t found = 0;
    for (uint32_t rec : t.probes) {
      sqlite3_bind_blob(get, 1, t.keys[rec - 1].data(), KEYLEN, SQLITE_STATIC);
      if (sqlite3_step(get) == SQLITE_ROW) found++;
      sqlite3_reset(get);
    }
    double sqlitesecs = since(t0);
    t0 = std::chrono::steady_clock::now();
    uint64_t hits = 0;
    for (uint32_t rec : t.probes) {
      if (mtxseek(&ix, t.keys[rec - 1].data(), KEYLEN, 0, false, false)) break;
      hits += ix.recno != MTXEOF;
    }
    double seeksecs = since(t0);
    if (hits != N || found != N) {
      state.SkipWithError("a key was not found");
      break;
    }
    state.counters["sqlite_lookups_per_s"] = N / sqlitesecs;
    state.counters["seeks_per_s"] = N / seeksecs;
    state.counters["seek_over_sqlite"] = sqlitesecs / seeksecs;   // at least 1: as fast or faster
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(get);
  sqlite3_close(db);
  mtxfree(&ix);
}

void MtxInsertVsSort(benchmark::State& state) {
  BENCHTABLE& t = table();
  for (auto _ : state) {
    double sorting = sortsecs(t);
    MTXINDEX ix;
    if (mtxcreate(&ix, &t.kt, "BENCH", t.file("INSERT.MTX").c_str(), 32, {{"KEY", "KEY", false, false}}, 0) ||
        mtxtagselect(&ix, 1)) {
      state.SkipWithError("index file not created");
      break;
    }
    mtxcachewriteback(&ix, true);   // the table is held exclusively: nodes go out at the close
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t rec = 1; rec <= N; rec++)
      if (mtxkeyadd(&ix, rec)) {
        state.SkipWithError("insert failed");
        break;
      }
    if (mtxfree(&ix)) state.SkipWithError("index not written");
    double inserting = since(t0);   // with the writes at the close
    state.counters["sort_keys_per_s"] = N / sorting;
    state.counters["insert_keys_per_s"] = N / inserting;
    state.counters["insert_x_sort"] = inserting / sorting;   // times slower than the sort
  }
}

}  // namespace

BENCHMARK(MtxBuildVsSort)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(MtxSeekVsSqlite)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(MtxInsertVsSort)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
