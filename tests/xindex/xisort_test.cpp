// Sorting in runs: entries come back in the order of their bytes and records whatever the
// budget, again when read a second time; a CDX or MDX build that stops part-way leaves no run
// file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "tests/support/testsupport.h"
#include "xindex/xindex.h"
#include "xindex/xisort.h"

namespace {

int runfiles(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".SRT";
  return n;
}

struct BUDGET {   // the sort budget and temporary directory of one test
  size_t keep = xiset.sortmem;
  BUDGET(const std::string& dir, size_t bytes) {
    resolveset.tmpdir = dir;
    xiset.sortmem = bytes;
  }
  ~BUDGET() {
    xiset.sortmem = keep;
    resolvereset();
  }
};

TEST(XISort, RunsMergeInOrderAndReadAgain) {
  TempDir dir;
  for (size_t budget : {size_t(64) << 20, size_t(8192)}) {
    BUDGET b(dir.path, budget);
    std::vector<uint32_t> recs(20000);
    std::iota(recs.begin(), recs.end(), 1u);
    std::mt19937 rng(7);
    std::shuffle(recs.begin(), recs.end(), rng);
    std::vector<std::string> want;
    {
      XISORT s(5, 3);
      for (uint32_t rec : recs) {
        uint8_t* e = xisortadd(s, rec);
        ASSERT_NE(e, nullptr);
        for (int i = 0; i < 5; i++) e[i] = uint8_t(i < 3 ? 'A' + rng() % 4 : rng());   // many equal keys
        for (int i = 0; i < 3; i++) e[9 + i] = uint8_t(rec >> (8 * i));
        want.emplace_back(reinterpret_cast<char*>(e), 12);
      }
      std::sort(want.begin(), want.end());
      for (int pass = 0; pass < 2; pass++) {
        ASSERT_EQ(xisortstart(s), 0);
        std::vector<std::string> got;
        while (const uint8_t* e = xisortnext(s)) got.emplace_back(reinterpret_cast<const char*>(e), 12);
        EXPECT_FALSE(s.failed);
        EXPECT_TRUE(got == want) << "budget " << budget << ", pass " << pass;
        EXPECT_EQ(xisortrec(s, reinterpret_cast<const uint8_t*>(want[0].data())),
                  uint32_t(uint8_t(want[0][9]) | uint8_t(want[0][10]) << 8 | uint8_t(want[0][11]) << 16));
      }
      EXPECT_EQ(s.path.empty(), budget > 8192) << "runs on disk only past the budget";
      EXPECT_EQ(runfiles(dir.path), s.path.empty() ? 0 : 1);
    }
    EXPECT_EQ(runfiles(dir.path), 0);
  }
}

// Two sorters fed in turn share the budget: whichever sorts its entries out, each keeps to
// the budget (blocks it no longer fills go to the other), and each reads back its own entries
// in order, none of another run's left in its blocks.
TEST(XISort, SortersSharingTheBudgetKeepToItAndToTheirOwnEntries) {
  TempDir dir;
  for (size_t budget : {size_t(8192), size_t(65536), size_t(1) << 20}) {
    BUDGET b(dir.path, budget);
    XISORT a(4, 0), c(9, 2);
    XISORT* sorts[] = {&a, &c};
    std::vector<std::string> want[2];
    std::mt19937 rng(11);
    size_t most = 0;
    for (uint32_t rec = 1; rec <= 30000; rec++) {
      int k = rng() % 3 == 0;   // a third of the entries to c
      XISORT& s = *sorts[k];
      uint8_t* e = xisortadd(s, rec);
      ASSERT_NE(e, nullptr);
      for (uint32_t i = 0; i < s.cmplen - 4; i++) e[i] = uint8_t('A' + rng() % 8);
      for (uint32_t i = s.cmplen; i < s.esize; i++) e[i] = uint8_t(rec + i);
      want[k].emplace_back(reinterpret_cast<char*>(e), s.esize);
      size_t blockbytes = 0;
      for (XISORT* o : sorts) blockbytes += (o->blocks.size() << o->bits) * o->esize;
      most = std::max(most, blockbytes);
    }
    EXPECT_LE(most, budget) << "budget " << budget;
    for (int k = 0; k < 2; k++) {
      std::sort(want[k].begin(), want[k].end());
      ASSERT_EQ(xisortstart(*sorts[k]), 0);
      std::vector<std::string> got;
      while (const uint8_t* e = xisortnext(*sorts[k]))
        got.emplace_back(reinterpret_cast<const char*>(e), sorts[k]->esize);
      EXPECT_TRUE(got == want[k]) << "budget " << budget << ", sorter " << k;
    }
  }
}

// Key shapes the sorter takes different ways (buckets of the first two bytes large and small,
// one bucket holding nearly all, a prefix every key shares, one key for all, records not
// rising, keys longer than the numbers it compares), with bytes kept after the record and
// without, in memory and in runs: each comes back in the order of its key bytes and then its
// record, again when read a second time.
TEST(XISort, EveryKeyShapeComesBackInOrder) {
  struct SHAPE {
    const char* name;
    uint32_t keybytes;
    bool shuffled;                                          // records not added rising
    uint8_t (*byte)(std::mt19937& rng, uint32_t i, uint32_t at);   // key byte `at` of entry i
  };
  const SHAPE shapes[] = {
      {"few first bytes", 10, false, [](std::mt19937& r, uint32_t, uint32_t at) {
         return uint8_t(at < 2 ? 'A' + r() % 3 : 'A' + r() % 26); }},
      {"spread first bytes, many equal keys", 10, false, [](std::mt19937& r, uint32_t, uint32_t at) {
         return uint8_t(at < 2 ? r() % 32 : at == 9 ? 'A' + r() % 2 : 'A'); }},
      {"shared prefix, one big bucket", 10, false, [](std::mt19937& r, uint32_t i, uint32_t at) {
         return uint8_t(at < 3 ? 'P' : at < 5 && i % 10 ? 'Q' : 'A' + r() % 26); }},
      {"records shuffled", 6, true, [](std::mt19937& r, uint32_t, uint32_t) { return uint8_t('A' + r() % 5); }},
      {"one key", 10, false, [](std::mt19937&, uint32_t, uint32_t) { return uint8_t('K'); }},
      {"one key, records shuffled", 10, true, [](std::mt19937&, uint32_t, uint32_t) { return uint8_t('K'); }},
      {"long keys", 17, false, [](std::mt19937& r, uint32_t, uint32_t at) {
         return uint8_t(at < 14 ? 'K' : 'A' + r() % 3); }},
  };
  TempDir dir;
  for (const SHAPE& sh : shapes)
    for (uint32_t extra : {0u, 2u})
      for (size_t budget : {size_t(64) << 20, size_t(1) << 20}) {
        BUDGET b(dir.path, budget);
        std::mt19937 rng(5);
        std::vector<uint32_t> recs(60000);
        std::iota(recs.begin(), recs.end(), 1u);
        if (sh.shuffled) std::shuffle(recs.begin(), recs.end(), rng);
        XISORT s(sh.keybytes, extra);
        std::vector<std::string> want;
        for (uint32_t i = 0; i < recs.size(); i++) {
          uint8_t* e = xisortadd(s, recs[i]);
          ASSERT_NE(e, nullptr);
          for (uint32_t at = 0; at < sh.keybytes; at++) e[at] = sh.byte(rng, i, at);
          for (uint32_t x = 0; x < extra; x++) e[s.cmplen + x] = uint8_t(i >> (8 * x));
          want.emplace_back(reinterpret_cast<char*>(e), s.esize);
        }
        std::sort(want.begin(), want.end());
        for (int pass = 0; pass < 2; pass++) {
          ASSERT_EQ(xisortstart(s), 0);
          std::vector<std::string> got;
          while (const uint8_t* e = xisortnext(s)) got.emplace_back(reinterpret_cast<const char*>(e), s.esize);
          EXPECT_TRUE(got == want) << sh.name << ", extra " << extra << ", budget " << budget << ", pass " << pass;
        }
        EXPECT_EQ(s.path.empty(), budget > (size_t(1) << 20)) << sh.name;
      }
}

// A feed that stops after its keys went to runs: no index and no run file.
int stoppingfeed(void*, XTAG*, const XISINK& sink) {
  for (uint32_t r = 1; r <= 5000; r++) {
    char key[8];
    std::snprintf(key, sizeof key, "%07u", (r * 7919u) % 100000u);
    if (int rc = sink.add(sink.self, r, xikeytext(key, 7))) return rc;
  }
  return 77;
}

TEST(XISort, StoppedBuildsLeaveNoRunFile) {
  TempDir dir;
  BUDGET b(dir.path, 8192);
  xiset.exclusive = true;
  for (const XIENGINE* eng : {&cdxengine(), &mdxengine()}) {
    XTAGDEF def;
    def.name = def.expr = "K";
    def.keylen = 7;
    std::string file = dir.file(std::string("STOP.") + eng->name);
    EXPECT_EQ(xiindexcreate(*eng, file.c_str(), &def, 1, stoppingfeed, nullptr), nullptr) << eng->name;
    EXPECT_EQ(runfiles(dir.path), 0) << eng->name;
  }
  xiset.exclusive = false;
}

}  // namespace
