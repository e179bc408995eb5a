// Index engine benchmark: each engine (CDX, MDX) builds a tag over 1,000,000 keys and seeks
// 1,000,000 random keys, printing keys per second next to std::sort of the same keys in the
// same run, the seeks of each engine side by side and, with SQLite, each engine's seek time
// over SQLite's prepared look-ups of the same keys in an indexed table (at most 1: as fast).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "xindex/xindex.h"

#ifdef KST_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr uint32_t N = 1000000;
constexpr uint16_t KEYLEN = 10;
using KEY = std::array<char, KEYLEN>;

int feed(void* ctx, XTAG*, const XISINK& sink) {
  const auto& keys = *static_cast<const std::vector<KEY>*>(ctx);
  for (uint32_t i = 0; i < keys.size(); i++)
    if (int rc = sink.add(sink.self, i + 1, xikeytext(keys[i].data(), KEYLEN))) return rc;
  return 0;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void line(const char* what, double secs, double refsecs) {
  std::cout << what << ": " << uint64_t(N / secs) << " keys/s, " << secs / refsecs
            << " x std::sort's time\n";
}

// Seconds of SQLite's look-ups of the probes in a table of the keys, indexed; negative when
// the table cannot be made or a key is not found.
double sqliteseeks(const std::vector<KEY>& keys, const std::vector<KEY>& probes,
                   const std::string& file) {
#ifdef KST_SQLITE
  sqlite3* db = nullptr;
  sqlite3_stmt *ins = nullptr, *get = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144; "
                         "CREATE TABLE t(k BLOB, rec INTEGER); BEGIN",
                         nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr) == SQLITE_OK;
  for (uint32_t i = 0; ok && i < keys.size(); i++) {
    sqlite3_bind_blob(ins, 1, keys[i].data(), KEYLEN, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 2, i + 1);
    ok = sqlite3_step(ins) == SQLITE_DONE && sqlite3_reset(ins) == SQLITE_OK;
  }
  ok = ok && sqlite3_exec(db, "COMMIT; CREATE INDEX tk ON t(k)", nullptr, nullptr, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "SELECT rec FROM t WHERE k = ? LIMIT 1", -1, &get, nullptr) == SQLITE_OK;
  double secs = 0;
  uint32_t found = 0;
  for (int pass = 0; pass < 2; pass++) {   // the second, over a warm page cache, counts
    auto t = std::chrono::steady_clock::now();
    found = 0;
    for (size_t i = 0; ok && i < probes.size(); i++) {
      sqlite3_bind_blob(get, 1, probes[i].data(), KEYLEN, SQLITE_STATIC);
      found += sqlite3_step(get) == SQLITE_ROW;
      sqlite3_reset(get);
    }
    secs = seconds(t);
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(get);
  sqlite3_close(db);
  return ok && found == probes.size() ? secs : -1;
#else
  (void)keys, (void)probes, (void)file;
  return -1;
#endif
}

}  // namespace

int main() {
  std::mt19937_64 rng(12345);
  std::vector<KEY> keys(N);
  for (KEY& k : keys) {   // random upper-case words, some repeated
    uint64_t v = rng() % (uint64_t(N) * 4);
    for (int i = KEYLEN - 1; i >= 0; i--, v /= 26) k[size_t(i)] = char('A' + v % 26);
  }
  std::vector<KEY> probes(keys);
  std::shuffle(probes.begin(), probes.end(), rng);

  auto t = std::chrono::steady_clock::now();
  std::vector<KEY> sorted(keys);
  std::sort(sorted.begin(), sorted.end());
  double sortsecs = seconds(t);

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kst-xindex-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  xiset.exclusive = true;
  XTAGDEF def;
  def.name = def.expr = "WORD";
  def.keylen = KEYLEN;
  std::cout << "std::sort: " << uint64_t(N / sortsecs) << " keys/s\n";
  double sqlitesecs = sqliteseeks(keys, probes, (dir / "seek.sqlite").string());
  if (sqlitesecs > 0) std::cout << "SQLite look-ups: " << uint64_t(N / sqlitesecs) << " keys/s\n";
  int rc = 0;
  double seekrate[2] = {0, 0};
  const XIENGINE* engines[2] = {&cdxengine(), &mdxengine()};
  for (int e = 0; e < 2; e++) {
    const XIENGINE& eng = *engines[e];
    std::string file = (dir / (std::string("BENCH.") + eng.name)).string();
    t = std::chrono::steady_clock::now();
    XINDEX* x = xiindexcreate(eng, file.c_str(), &def, 1, feed, &keys);
    double buildsecs = seconds(t);
    if (!x) {
      std::cerr << eng.name << " index not built: " << xilasterror() << "\n";
      return 1;
    }
    XTAG* tag = xitag(x, "WORD");
    t = std::chrono::steady_clock::now();
    uint32_t found = 0;
    for (const KEY& k : probes) found += xiseek(tag, xikeytext(k.data(), KEYLEN)) == 0;
    double seeksecs = seconds(t);
    seekrate[e] = N / seeksecs;
    std::cout << eng.name << "\n";
    line("  build (sort + write)", buildsecs, sortsecs);   // goal: 2, at most 3
    line("  seek", seeksecs, sortsecs);
    if (sqlitesecs > 0) std::cout << "  seek: " << seeksecs / sqlitesecs << " x SQLite's time\n";
    std::cout << "  found " << found << " of " << N << ", file "
              << std::filesystem::file_size(file) / 1024 << " KiB\n";
    xiindexclose(x);
    if (found != N) rc = 1;
  }
  std::cout << "seeks: MDX " << uint64_t(seekrate[1]) << "/s, CDX " << uint64_t(seekrate[0])
            << "/s (MDX/CDX " << seekrate[1] / seekrate[0] << ")\n";
  std::filesystem::remove_all(dir);
  return rc;
}
