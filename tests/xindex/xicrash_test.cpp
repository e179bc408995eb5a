// An index change cut off after any of its writes (a failed write, a killed process) never loses
// a key acknowledged before it, in every engine: splits write the new node and the parent before
// the shrunken node, merges write the grown node before the parent drops the emptied one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/pfile.h"
#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/xindex.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t KEYLEN = 40;   // about ten entries a leaf, ten an interior node

// Key i: distinct, in an order that spreads inserts over the whole tree.
std::string keyof(int i) {
  uint32_t h = uint32_t(i) * 2654435761u;
  std::string k = "K" + std::to_string(h % 1000000007u) + "-" + std::to_string(i);
  k.resize(KEYLEN, 'x');
  return k;
}

XKEY xkey(const std::string& k) { return xikeytext(k.data(), uint32_t(k.size())); }

struct ENGINE {
  const char* name;
  const XIENGINE* engine;
};
void PrintTo(const ENGINE& e, std::ostream* os) { *os << e.name; }

XINDEX* create(const XIENGINE& eng, const std::string& file) {
  XTAGDEF d;
  d.name = d.expr = "KEY";
  d.keylen = KEYLEN;
  return xiindexcreate(eng, file.c_str(), &d, 1);
}

// The entries a fresh handle on the file walks (as a set: a change cut off part-way may leave an
// entry reachable twice, never none).
std::set<std::pair<std::string, uint32_t>> walk(const XIENGINE& eng, const std::string& file) {
  std::set<std::pair<std::string, uint32_t>> out;
  XINDEX* x = xiindexopen(eng, file.c_str());
  if (!x) return out;
  for (const XIENTRY& e : xiwalk(xitag(x, "KEY"))) out.insert({e.key, e.rec});
  xiindexclose(x);
  return out;
}

// Missing entries of want in have, as a text for the failure message ("" when none).
std::string missing(const std::set<std::pair<std::string, uint32_t>>& want,
                    const std::set<std::pair<std::string, uint32_t>>& have) {
  std::string out;
  size_t n = 0;
  for (const auto& e : want)
    if (!have.count(e) && n++ < 3) out += " " + std::to_string(e.second);
  return n ? std::to_string(n) + " missing:" + out : "";
}

class XICrash : public ::testing::TestWithParam<ENGINE> {
 protected:
  TempDir dir;
  void TearDown() override { pffaultclear(); }
  const XIENGINE& eng() { return *GetParam().engine; }
  std::string path(const std::string& base) { return dir.file(base + "." + GetParam().name); }
  std::set<std::pair<std::string, uint32_t>> entries(const std::string& file) { return walk(eng(), file); }

  // Applies one change to a copy of file whose writes fail from write k on, for every k until
  // the change completes; after each, a fresh handle must find every entry of keep.
  void cutatevery(const std::string& file, const std::set<std::pair<std::string, uint32_t>>& keep,
                  bool add, int i) {
    std::string trial = path("TRIAL");
    for (int k = 1; k < 64; ++k) {
      fs::copy_file(file, trial, fs::copy_options::overwrite_existing);
      XINDEX* x = xiindexopen(eng(), trial.c_str(), 0);
      ASSERT_NE(x, nullptr);
      XTAG* t = xitag(x, "KEY");
      pffaultset({.nth = k, .sticky = true});
      std::string key = keyof(i);
      int rc = add ? xikeyinsert(t, uint32_t(i + 1), xkey(key))
                   : xikeyremove(t, uint32_t(i + 1), xkey(key));
      pffaultclear();
      xiindexclose(x);
      std::string lost = missing(keep, entries(trial));
      ASSERT_EQ(lost, "") << (add ? "insert " : "remove ") << i << " cut at write " << k;
      if (rc == 0) return;   // every write done
    }
    FAIL() << "the change never completed";
  }
};

TEST_P(XICrash, InsertsCutAfterAnyWriteKeepEveryEarlierKey) {
  std::string file = path("IDX");
  XINDEX* x = create(eng(), file);
  ASSERT_NE(x, nullptr);
  xiindexclose(x);
  std::set<std::pair<std::string, uint32_t>> keep;
  for (int i = 0; i < 260; ++i) {
    cutatevery(file, keep, true, i);
    if (HasFatalFailure()) return;
    x = xiindexopen(eng(), file.c_str(), 0);
    ASSERT_EQ(xikeyinsert(xitag(x, "KEY"), uint32_t(i + 1), xkey(keyof(i))), 0);
    xiindexclose(x);
    keep.insert({keyof(i), uint32_t(i + 1)});
  }
  EXPECT_EQ(entries(file), keep);
}

TEST_P(XICrash, RemovesCutAfterAnyWriteKeepEveryOtherKey) {
  std::string file = path("IDX");
  XINDEX* x = create(eng(), file);
  ASSERT_NE(x, nullptr);
  std::set<std::pair<std::string, uint32_t>> keep;
  for (int i = 0; i < 260; ++i) {
    ASSERT_EQ(xikeyinsert(xitag(x, "KEY"), uint32_t(i + 1), xkey(keyof(i))), 0);
    keep.insert({keyof(i), uint32_t(i + 1)});
  }
  xiindexclose(x);
  std::vector<int> order(260);
  for (int i = 0; i < 260; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int i : order) {
    keep.erase({keyof(i), uint32_t(i + 1)});
    cutatevery(file, keep, false, i);
    if (HasFatalFailure()) return;
    x = xiindexopen(eng(), file.c_str(), 0);
    ASSERT_EQ(xikeyremove(xitag(x, "KEY"), uint32_t(i + 1), xkey(keyof(i))), 0);
    xiindexclose(x);
  }
  EXPECT_TRUE(entries(file).empty());
}

// A child inserting keys 0, 1, 2 ... and acknowledging each (one byte) once inserted.
[[noreturn]] void inserter(const XIENGINE& eng, const std::string& file, int out) {
  XINDEX* x = xiindexopen(eng, file.c_str(), 0);
  if (!x) _exit(2);
  XTAG* t = xitag(x, "KEY");
  for (int i = 0;; ++i) {
    if (xikeyinsert(t, uint32_t(i + 1), xkey(keyof(i))) != 0) _exit(3);
    char a = 'a';
    if (write(out, &a, 1) != 1) _exit(4);
  }
}

TEST_P(XICrash, KilledInsertersLeaveEveryAcknowledgedKey) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    std::string file = path("K" + std::to_string(round));
    XINDEX* x = create(eng(), file);
    ASSERT_NE(x, nullptr);
    xiindexclose(x);
    int up[2];
    ASSERT_EQ(pipe(up), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(up[0]);
      inserter(eng(), file, up[1]);
    }
    close(up[1]);
    usleep(useconds_t(5000 + rng() % 60000));
    kill(pid, SIGKILL);
    int acked = 0;
    char c;
    while (read(up[0], &c, 1) == 1) ++acked;
    close(up[0]);
    waitpid(pid, nullptr, 0);
    std::set<std::pair<std::string, uint32_t>> want;
    for (int i = 0; i < acked; ++i) want.insert({keyof(i), uint32_t(i + 1)});
    ASSERT_EQ(missing(want, entries(file)), "") << "round " << round << ", " << acked << " acknowledged";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, XICrash,
                         ::testing::Values(ENGINE{"CDX", &cdxengine()}, ENGINE{"MDX", &mdxengine()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
