// MTX engine benchmark: inserts 1,000,000 random 10-byte keys one by one into a tag and finds
// 1,000,000 random entries again, each next to std::sort of the same keys in the same run
// (keys per second, and the tree's time as a multiple of the sort's).
#include <benchmark/benchmark.h>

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
  std::vector<char> recs;
  KEYFIELD field;
  KEYTABLE kt;
};

int readrec(void* owner, uint32_t recno, const uint8_t** bytes) {
  auto* t = static_cast<BENCHTABLE*>(owner);
  if (recno < 1 || recno > N) return 129;
  *bytes = reinterpret_cast<const uint8_t*>(t->recs.data() + size_t(recno - 1) * (KEYLEN + 1));
  return 0;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void MtxInsertAndSeek(benchmark::State& state) {
  std::mt19937_64 rng(12345);
  std::vector<KEY> keys(N);
  for (KEY& k : keys) {   // random upper-case words, some repeated
    uint64_t v = rng() % (uint64_t(N) * 4);
    for (int i = KEYLEN - 1; i >= 0; i--, v /= 26) k[size_t(i)] = char('A' + v % 26);
  }
  BENCHTABLE t;
  t.recs.assign(size_t(N) * (KEYLEN + 1), ' ');
  for (uint32_t i = 0; i < N; i++) std::copy(keys[i].begin(), keys[i].end(), t.recs.begin() + i * (KEYLEN + 1) + 1);
  t.field = {"KEY", 'C', KEYLEN, 1, nullptr};
  t.kt = {&t, 1, &t.field, readrec};
  std::vector<uint32_t> probes(N);
  for (uint32_t& p : probes) p = uint32_t(rng() % N) + 1;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kst-mtx-bench-" + std::to_string(rng() % 1000000000));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "BENCH.MTX").string();

  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<KEY> sorted(keys);
    std::sort(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(sorted.data());
    double sortsecs = since(t0);

    MTXINDEX ix;
    mtxstoreinit(&ix, &t.kt, "BENCH");
    int h = pfcreate(file.c_str(), PF_DENYALL);
    if (h < 0 || mtxfilenew(&ix, h, 1, 32) || mtxtagdefine(&ix, 1, "KEY", "KEY", false, false) ||
        mtxtagnewroot(&ix, 1, true) || mtxheaderwrite(&ix)) {
      state.SkipWithError("index file not created");
      break;
    }
    t0 = std::chrono::steady_clock::now();
    for (uint32_t rec = 1; rec <= N; rec++)
      if (mtxkeyadd(&ix, rec)) {
        state.SkipWithError("insert failed");
        break;
      }
    double insertsecs = since(t0);
    t0 = std::chrono::steady_clock::now();
    for (uint32_t rec : probes)
      if (mtxkeylocate(&ix, rec)) {
        state.SkipWithError("seek failed");
        break;
      }
    double seeksecs = since(t0);
    mtxstorefree(&ix);

    state.counters["sort_keys_per_s"] = N / sortsecs;
    state.counters["insert_keys_per_s"] = N / insertsecs;
    state.counters["seek_keys_per_s"] = N / seeksecs;
    state.counters["insert_x_sort"] = insertsecs / sortsecs;   // times slower than the sort
    state.counters["seek_x_sort"] = seeksecs / sortsecs;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(MtxInsertAndSeek)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
