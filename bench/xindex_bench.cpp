// CDX engine benchmark: builds a tag over 1,000,000 keys and seeks 1,000,000 random keys,
// printing keys per second next to std::sort of the same keys in the same run.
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
  std::string file = (dir / "BENCH.CDX").string();
  xiset.exclusive = true;
  XTAGDEF def;
  def.name = def.expr = "WORD";
  def.keylen = KEYLEN;

  t = std::chrono::steady_clock::now();
  XINDEX* x = xiindexcreate(cdxengine(), file.c_str(), &def, 1, feed, &keys);
  double buildsecs = seconds(t);
  if (!x) {
    std::cerr << "index not built: " << xilasterror() << "\n";
    return 1;
  }
  XTAG* tag = xitag(x, "WORD");
  t = std::chrono::steady_clock::now();
  uint32_t found = 0;
  for (const KEY& k : probes) found += xiseek(tag, xikeytext(k.data(), KEYLEN)) == 0;
  double seeksecs = seconds(t);
  std::cout << "std::sort: " << uint64_t(N / sortsecs) << " keys/s\n";
  line("build (sort + write)", buildsecs, sortsecs);
  line("seek", seeksecs, sortsecs);
  std::cout << "found " << found << " of " << N << ", file "
            << std::filesystem::file_size(file) / 1024 << " KiB\n";
  xiindexclose(x);
  std::filesystem::remove_all(dir);
  return found == N ? 0 : 1;
}
