// The bytes an index file ends with after a run of changes that splits, merges and widens its
// leaves: the same in exclusive use as in shared use, and the same as the engine has always
// written them (the sums below).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/xindex.h"

namespace {

struct ENGINE {
  const char* name;
  const XIENGINE* engine;
  const char* ext;
  uint64_t sum;   // FNV-1a of the file after run()
};
void PrintTo(const ENGINE& e, std::ostream* os) { *os << e.name; }

// The file's sum, the dates an MDX file holds (created at bytes 1 to 3, changed at 44 to 46) left out.
uint64_t fnv(const std::string& b, bool mdx) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < b.size(); i++)
    if (!mdx || ((i < 1 || i > 3) && (i < 44 || i > 46))) h = (h ^ uint8_t(b[i])) * 1099511628211ull;
  return h;
}

std::string name(const char* form, int k) {
  char b[24];
  std::snprintf(b, sizeof b, form, k);
  std::string s = b;
  s.resize(20, ' ');
  return s;
}

int basefeed(void* ctx, XTAG* t, const XISINK& sink) {
  std::string n;
  for (int k = 0; k < 1000; k++) {
    n = name("R0 NAME %08d", k);
    XKEY key = xitaginfo(t).type == 'N' ? xikeynum(k / 4.0) : xikeytext(n.data(), 20);
    if (int rc = sink.add(sink.self, uint32_t(k + 1), key)) return rc;
  }
  return 0;
}

XKEY text(const std::string& s) { return xikeytext(s.data(), uint32_t(s.size())); }

class XIBytes : public ::testing::TestWithParam<ENGINE> {
 protected:
  TempDir dir;
  void TearDown() override { xiset.exclusive = false; }

  // Appends as a program makes them (a blank key, then the name: leaves split at the end and
  // the first leaf takes and gives up a key each time), removes that thin and merge leaves,
  // scattered keys of every length and records past 65,535 (wider entries). The walk of both
  // tags before the file closes, and the file's bytes after.
  std::string run(bool exclusive, std::vector<XIENTRY>* walk) {
    std::string sub = dir.file(exclusive ? "excl" : "shared"), file = sub + "/RUN" + GetParam().ext;
    std::filesystem::create_directories(sub);
    xiset.exclusive = exclusive;
    XTAGDEF d[2];
    d[0].name = d[0].expr = "NAME";
    d[0].keylen = 20;
    d[1].name = d[1].expr = "NUM";
    d[1].type = 'N';
    XINDEX* x = xiindexcreate(*GetParam().engine, file.c_str(), d, 2, basefeed);
    EXPECT_NE(x, nullptr);
    if (!x) return "";
    XTAG* t = xitag(x, "NAME");
    XTAG* n = xitag(x, "NUM");
    xitagtype(n, 'N');
    const std::string blank(20, ' ');
    for (int k = 0; k < 6000; k++) {
      uint32_t rec = uint32_t(1001 + k);
      EXPECT_EQ(xikeyinsert(t, rec, text(blank)), 0);
      EXPECT_EQ(xikeyremove(t, rec, text(blank)), 0);
      EXPECT_EQ(xikeyinsert(t, rec, text(name("R1 NAME %08d", k))), 0);
      EXPECT_EQ(xikeyinsert(n, rec, xikeynum(k % 1000 / 4.0)), 0);
    }
    std::mt19937 mt(73);
    for (int k = 0; k < 3000; k++) {   // every other of a stretch, then stretches whole
      int i = k < 1500 ? 2 * k : 3000 + k;
      EXPECT_EQ(xikeyremove(t, uint32_t(1001 + i), text(name("R1 NAME %08d", i))), 0);
    }
    for (int k = 0; k < 4000; k++) {
      std::string s(1 + mt() % 20, 'A');
      for (char& c : s) c = char('A' + mt() % 3);
      s.resize(20, ' ');
      uint32_t rec = k % 2 ? uint32_t(60000 + 7 * k) : uint32_t(1 + mt() % 1000);
      int rc = xikeyinsert(t, rec, text(s));
      EXPECT_TRUE(rc == 0 || rc == XI_EXISTS) << rc;
      if (k % 3 == 0) {
        EXPECT_EQ(xikeyremove(t, rec, text(s)), 0);
      }
    }
    for (int k = 0; k < 500; k++) EXPECT_EQ(xikeyremove(n, uint32_t(1001 + k), xikeynum(k % 1000 / 4.0)), 0);
    *walk = xiwalk(t);
    std::vector<XIENTRY> nums = xiwalk(n);
    walk->insert(walk->end(), nums.begin(), nums.end());
    xiindexclose(x);
    return readbytes(file);
  }
};

TEST_P(XIBytes, ExclusiveAndSharedRunsEndInTheSameBytesAsAlways) {
  std::vector<XIENTRY> exclwalk, sharedwalk;
  std::string excl = run(true, &exclwalk), shared = run(false, &sharedwalk);
  ASSERT_FALSE(excl.empty());
  EXPECT_EQ(exclwalk, sharedwalk);
  EXPECT_EQ(excl.size(), shared.size());
  EXPECT_TRUE(excl == shared);
  uint64_t sum = fnv(shared, GetParam().ext == std::string(".MDX"));
  EXPECT_EQ(sum, GetParam().sum) << std::hex << sum;
}

INSTANTIATE_TEST_SUITE_P(Engines, XIBytes,
                         ::testing::Values(ENGINE{"cdx", &cdxengine(), ".CDX", 0x43e154ed8df31e1aull},
                                           ENGINE{"mdx", &mdxengine(), ".MDX", 0x8413d2db76fd0ebdull}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
