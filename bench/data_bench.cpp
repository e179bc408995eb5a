// Data built-ins over a table of 1,000,000 records (KEY C8, N N10.2, GRP C1; CDX tag on KEY):
//
// - BM_SumFiltered: a program sums N under the filter GRP = 'A' (a quarter of the records), as
//   records per second, against a plain C++ loop over the same file that reads it in blocks,
//   tests the deletion mark and GRP and parses N (vs_cpp: our time over its time); in natural
//   order (/0) and in the order of the KEY tag (/1);
// - BM_SeekRandom: a program SEEKs 100,000 keys in a pseudo-random order and counts the found
//   ones, as seeks per second, against the same seeks made from C++ through the table layer's
//   seek on the same tag (vs_cpp), and against SQLite's prepared look-ups of the same keys in
//   a table keyed by the same 1,000,000 keys (vs_sqlite: our time over SQLite's); in each
//   edition (/0 CDX, /1 MDX, /2 MTX), the table open exclusive (/x0), shared (/x1), or shared
//   and locked as a whole by FLOCK (/x2).
// Times are the thread's CPU time; each loop runs several times and its fastest run counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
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
#include "lang/memvar.h"
#include "lang/wholecmd.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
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

constexpr int32_t RECORDS = 1000000;
constexpr int32_t SEEKS = 100000;
constexpr int RUNS = 3;

// Record i (from 0): KEY the 8-digit number (i * 7919) mod RECORDS (every key once).
std::string key(int64_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08lld", static_cast<long long>((i * 7919) % RECORDS));
  return b;
}

bool writetable(const std::string& file) { return benchutil::writesumtable(file, RECORDS, key); }

struct SETUP {
  std::string dir, file;
  bool ok = false;
};

SETUP& setup() {
  static SETUP s;
  if (!s.dir.empty()) return s;
  char tmpl[] = "/tmp/kstdataXXXXXX";
  if (!mkdtemp(tmpl)) return s;
  s.dir = tmpl;
  s.file = s.dir + "/BIG.DBF";
  errorinit();
  benchutil::headless();
  msgtableload(readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  syntaxload(readfile(std::string(KST_DATADIR) + "/INTSYX.txt").c_str());
  resolveset.tmpdir = s.dir + "/";
  if (!writetable(s.file) || editioninstall("CDX") != 0) return s;
  wholecmdinstall();
  rulesinstall();
  areaselect(1);
  if (curuse(s.file.c_str()) != 0) return s;
  if (curindexbuild(arealist.cur, "KEY\tKEY\n", BUILDPROD) != 0 || curorderset(1) != 0) return s;
  s.ok = true;
  return s;
}

// The table open again in an edition with its KEY tag (built once per edition) as the order:
// exclusive (0), shared (1), or shared and locked (2).
bool openedition(const char* edition, int64_t mode) {
  const bool shared = mode != 0;
  SETUP& s = setup();
  static std::string built = "CDX";
  curuse("");
  if (editioninstall(edition) != 0) return false;
  wholecmdinstall();
  rulesinstall();
  exclset(1);
  if (curuse(s.file.c_str()) != 0) return false;
  if (built.find(edition) == std::string::npos) {
    if (curindexbuild(arealist.cur, "KEY\tKEY\n", BUILDPROD) != 0) return false;
    built += edition;
  }
  if (shared) {
    curuse("");
    exclset(0);
    if (curuse(s.file.c_str(), "KEY") != 0) return false;
    if (mode == 2 && dbfflock(arealist.cur, 0) != 0) return false;
  }
  return curorderset(1) == 0;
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

// Seconds of one run of the object text; negative when it did not print the number expected.
double runtime(const std::string& obj, double expected) {
  outreset();
  double start = cpunow();
  int rc = runmodule(obj.c_str(), "INT.BENCH", "", 0, "");
  double t = cpunow() - start;
  std::string out = outtext();
  size_t b = out.find_first_not_of(" \n");
  double x = -1;
  if (b != std::string::npos) std::from_chars(out.data() + b, out.data() + out.size(), x);
  return rc == 0 && x == expected ? t : -1;
}

// order 0: natural order, as the C++ loop reads; 1: the KEY tag, whose order visits the records
// in a scattered order (one read of the table file per record).
void BM_SumFiltered(benchmark::State& state) {
  SETUP& s = setup();
  if (!s.ok) {
    state.SkipWithError("no table");
    return;
  }
  curorderset(int(state.range(0)));
  std::string obj = compiled("S = 0\nSUM N TO S\n? S\n");
  const double expected = benchutil::expectedsum(RECORDS);
  for (auto _ : state) {
    dbfsetfilter(arealist.cur, "GRP = 'A'");
    double ours = 1e9, ref = 1e9;
    for (int run = 0; run < RUNS; run++) {
      double t = runtime(obj, expected);
      if (t < 0) {
        state.SkipWithError(("the program printed " + outtext()).c_str());
        return;
      }
      double sum = 0;
      double c = benchutil::blocksum(s.file, RECORDS, sum);
      if (c < 0 || sum != expected) {
        state.SkipWithError("the C++ loop did not sum as expected");
        return;
      }
      ours = std::min(ours, t);
      ref = std::min(ref, c);
    }
    dbfsetfilter(arealist.cur, "");
    curorderset(1);
    state.SetIterationTime(ours);
    state.counters["records_per_s"] = double(RECORDS) / ours;
    state.counters["cpp_records_per_s"] = double(RECORDS) / ref;
    state.counters["vs_cpp"] = ours / ref;
  }
}

BENCHMARK(BM_SumFiltered)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The seek keys: the 8-digit numbers (j * 9973) mod RECORDS for j = 0 .. SEEKS-1; every
// number below RECORDS is some record's key.
double cppseeks(int32_t& found) {
  double start = cpunow();
  found = 0;
  for (int32_t j = 0; j < SEEKS; j++) {
    char k8[16];
    std::snprintf(k8, sizeof k8, "%08d", int((int64_t(j) * 9973) % RECORDS));
    std::string k = k8;
    SEEKKEY sk;
    sk.text = k.c_str();
    sk.len = uint32_t(k.size());
    if (dbfseekkey(arealist.cur, sk, SEEKEXACT) == 0 && !cureof()) found++;
  }
  return cpunow() - start;
}

#ifdef KST_SQLITE
// The anchor: the same keys as the primary key of a SQLite table without row ids (one tree to
// descend), one prepared statement bound and stepped per look-up. Negative when a key is not found.
struct LOOKUPS {
  sqlite3* db = nullptr;
  sqlite3_stmt* get = nullptr;
  ~LOOKUPS() {
    sqlite3_finalize(get);
    sqlite3_close(db);
  }
  bool open(const std::string& file) {
    sqlite3_stmt* ins = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144; "
                           "CREATE TABLE t(k TEXT PRIMARY KEY, rec INTEGER) WITHOUT ROWID; BEGIN",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr) == SQLITE_OK;
    for (int32_t i = 0; ok && i < RECORDS; i++) {
      std::string k = key(i);
      sqlite3_bind_text(ins, 1, k.c_str(), int(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 2, i + 1);
      ok = sqlite3_step(ins) == SQLITE_DONE && sqlite3_reset(ins) == SQLITE_OK;
    }
    sqlite3_finalize(ins);
    return ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "SELECT rec FROM t WHERE k = ?", -1, &get, nullptr) == SQLITE_OK;
  }
  double run() {
    double start = cpunow();
    int32_t found = 0;
    for (int32_t j = 0; j < SEEKS; j++) {
      char k8[16];
      std::snprintf(k8, sizeof k8, "%08d", int((int64_t(j) * 9973) % RECORDS));
      sqlite3_bind_text(get, 1, k8, 8, SQLITE_STATIC);
      if (sqlite3_step(get) == SQLITE_ROW) found++;
      sqlite3_reset(get);
    }
    double t = cpunow() - start;
    return found == SEEKS ? t : -1;
  }
};
#endif

void BM_SeekRandom(benchmark::State& state) {
  SETUP& s = setup();
  static const char* const editions[] = {"CDX", "MDX", "MTX"};
  if (!s.ok || !openedition(editions[state.range(0)], state.range(1))) {
    state.SkipWithError("no table");
    return;
  }
  // the same keys computed in the program
  std::string obj = compiled(
      "F = 0\nI = 0\nDO WHILE I < " + std::to_string(SEEKS) +
      "\n  SEEK(STRZERO(MOD(I * 9973, 1000000), 8))\n"
      "  IF FOUND()\n    F = F + 1\n  ENDIF\n  I = I + 1\nENDDO\n? F\n");
  if (obj.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
#ifdef KST_SQLITE
  static LOOKUPS sql;
  if (!sql.db && !sql.open(s.dir + "/seek.sqlite")) {
    state.SkipWithError("the SQLite table cannot be made");
    return;
  }
#endif
  for (auto _ : state) {
    double ours = 1e9, ref = 1e9, lite = 1e9;
    for (int run = 0; run < RUNS; run++) {
#ifdef KST_SQLITE
      double l = sql.run();
      if (l < 0) {
        state.SkipWithError("the SQLite look-ups did not find every key");
        return;
      }
      lite = std::min(lite, l);
#endif
      double t = runtime(obj, SEEKS);
      if (t < 0) {
        state.SkipWithError(("the program printed " + outtext()).c_str());
        return;
      }
      int32_t found = 0;
      double c = cppseeks(found);
      if (found != SEEKS) {
        state.SkipWithError("the C++ seeks did not find every key");
        return;
      }
      ours = std::min(ours, t);
      ref = std::min(ref, c);
    }
    state.SetIterationTime(ours);
    state.counters["seeks_per_s"] = double(SEEKS) / ours;
    state.counters["cpp_seeks_per_s"] = double(SEEKS) / ref;
    state.counters["vs_cpp"] = ours / ref;
    if (lite < 1e9) {
      state.counters["sqlite_lookups_per_s"] = double(SEEKS) / lite;
      state.counters["vs_sqlite"] = ours / lite;
    }
  }
}

BENCHMARK(BM_SeekRandom)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
