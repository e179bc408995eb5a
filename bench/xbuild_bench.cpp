// Index build over a table of 4,000,000 records (KEY C10, random upper-case words, some
// repeated), in each edition (CDX, MDX, MTX): INDEX ON KEY through the table layer, in a child
// process of its own, three times. Prints the builds' median time over the median of three
// std::sorts of the same 4,000,000 keys in the same run (at most 2), and the highest peak memory
// of the process above its state after the table's open (getrusage; at most 64 MB). The same
// ratio of CPU times (the build's process, the sorting thread) is printed beside it, for a
// loaded machine. An edition named as the argument (CDX, MDX or MTX) is built alone.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/benchutil.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/wholecmd.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"

#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace {

constexpr uint32_t RECORDS = 4000000;
constexpr int KEYLEN = 10;
constexpr int RECLEN = 1 + KEYLEN;
using KEY = std::array<char, KEYLEN>;

// The keys in record order, from a fixed seed.
struct KEYGEN {
  std::mt19937_64 rng{12345};
  KEY next() {
    KEY k;
    uint64_t v = rng() % (uint64_t(RECORDS) * 4);
    for (int i = KEYLEN - 1; i >= 0; i--, v /= 26) k[size_t(i)] = char('A' + v % 26);
    return k;
  }
};

// The table file written directly: dBASE III header, one descriptor, the records.
bool writetable(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  uint8_t hdr[64] = {0x03, 126, 12, 15};
  std::memcpy(hdr + 4, &RECORDS, 4);
  uint16_t hlen = 32 + 32 + 1, rlen = RECLEN;
  std::memcpy(hdr + 8, &hlen, 2);
  std::memcpy(hdr + 10, &rlen, 2);
  std::memcpy(hdr + 32, "KEY", 3);
  hdr[32 + 11] = 'C';
  hdr[32 + 16] = KEYLEN;
  bool ok = std::fwrite(hdr, 1, 64, f) == 64 && std::fputc(0x0D, f) != EOF;
  KEYGEN gen;
  std::vector<char> block;
  for (uint32_t r = 0; r < RECORDS && ok; r++) {
    KEY k = gen.next();
    block.push_back(' ');
    block.insert(block.end(), k.begin(), k.end());
    if (block.size() >= 1 << 20 || r + 1 == RECORDS) {
      ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
      block.clear();
    }
  }
  ok = ok && std::fputc(0x1A, f) != EOF;
  return std::fclose(f) == 0 && ok;
}

long maxrsskb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double cpusecs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct RESULT {
  double secs = -1;
  double cpu = 0;
  long basekb = 0, peakkb = 0;
  int64_t bytes = 0;
};

// In the child: opens the table, builds the index, answers through the pipe.
RESULT buildin(const std::string& dir, const char* edition) {
  RESULT r;
  errorinit();
  benchutil::headless();
  msgtableload(benchutil::readfile(std::string(KST_DATADIR) + "/MESSAGE.txt").c_str());
  resolveset.tmpdir = dir + "/";
  if (editioninstall(edition) != 0) return r;
  wholecmdinstall();
  rulesinstall();
  areaselect(1);
  std::string file = dir + "/BIG.DBF";
  if (curuse(file.c_str()) != 0) return r;
  r.basekb = maxrsskb();
  auto t = std::chrono::steady_clock::now();
  double c = cpusecs(CLOCK_PROCESS_CPUTIME_ID);
  if (curindexbuild(arealist.cur, "KEY\tKEY\n", BUILDPROD) != 0) return r;
  r.cpu = cpusecs(CLOCK_PROCESS_CPUTIME_ID) - c;
  r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  r.peakkb = maxrsskb();
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (ext == std::string(".") + edition) r.bytes = int64_t(e.file_size());
  }
  return r;
}

RESULT measure(const std::string& dir, const char* edition) {
  int fds[2];
  RESULT r;
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RESULT c = buildin(dir, edition);
    ssize_t w = write(fds[1], &c, sizeof c);
    _exit(w == ssize_t(sizeof c) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0 && read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = RESULT();
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kstxbuildXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  if (!writetable(dir + "/BIG.DBF")) {
    std::fprintf(stderr, "table not written\n");
    return 1;
  }
  constexpr int RUNS = 3;
  const char* editions[] = {"CDX", "MDX", "MTX"};
  RESULT res[3];
  for (int e = 0; e < 3; e++) {
    if (argc > 1 && std::strcmp(argv[1], editions[e]) != 0) continue;
    std::vector<double> secs, cpus;
    for (int run = 0; run < RUNS; run++) {
      RESULT r = measure(dir, editions[e]);
      if (r.secs < 0) {
        res[e] = r;
        break;
      }
      secs.push_back(r.secs);
      cpus.push_back(r.cpu);
      long peak = std::max(res[e].peakkb - res[e].basekb, r.peakkb - r.basekb);
      res[e] = r;
      res[e].basekb = 0;
      res[e].peakkb = peak;
    }
    if (secs.size() == RUNS) {
      std::sort(secs.begin(), secs.end());
      std::sort(cpus.begin(), cpus.end());
      res[e].secs = secs[RUNS / 2];
      res[e].cpu = cpus[RUNS / 2];
    }
  }

  // The anchor: std::sort of the same keys, after the builds (their peaks stay their own).
  std::vector<double> sorts, sortcpus;
  for (int run = 0; run < RUNS; run++) {
    std::vector<KEY> keys(RECORDS);
    KEYGEN gen;
    for (KEY& k : keys) k = gen.next();
    auto t = std::chrono::steady_clock::now();
    double c = cpusecs(CLOCK_THREAD_CPUTIME_ID);
    std::sort(keys.begin(), keys.end());
    sortcpus.push_back(cpusecs(CLOCK_THREAD_CPUTIME_ID) - c);
    sorts.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(sorts.begin(), sorts.end());
  std::sort(sortcpus.begin(), sortcpus.end());
  double sortsecs = sorts[RUNS / 2], sortcpu = sortcpus[RUNS / 2];
  std::printf("std::sort of %u keys: %.3f s, CPU %.3f s (medians of %d)\n", RECORDS, sortsecs, sortcpu, RUNS);
  int rc = 0;
  for (int e = 0; e < 3; e++) {
    const RESULT& r = res[e];
    if (argc > 1 && std::strcmp(argv[1], editions[e]) != 0) continue;
    if (r.secs < 0) {
      std::printf("%s: not built\n", editions[e]);
      rc = 1;
      continue;
    }
    double mb = double(r.peakkb - r.basekb) / 1024;
    std::printf("%s INDEX ON: %.3f s (median), %.2f x std::sort's time (at most 2), CPU %.3f s, %.2f x "
                "std::sort's CPU time; peak %.1f MB above the open (at most 64); file %lld KiB\n",
                editions[e], r.secs, r.secs / sortsecs, r.cpu, r.cpu / sortcpu, mb,
                static_cast<long long>(r.bytes / 1024));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
