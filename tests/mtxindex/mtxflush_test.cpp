// Write-back of an index held exclusively: key updates stay in memory until a flush, and a
// flush cut short at any write leaves every key that was on disk before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

constexpr uint32_t BEFORE = 800;   // records in the index on disk
constexpr uint32_t ADDED = 200;    // records added in memory, then flushed

std::string randomkey(std::mt19937& rng) {
  std::string k(5, ' ');
  for (char& c : k) c = char('A' + rng() % 26);
  return k;
}

// Counts writes without failing any.
PFFAULT counting() {
  PFFAULT f;
  f.limit = int64_t(1) << 62;
  return f;
}

std::set<uint32_t> records(const VTAG& tag) {
  std::set<uint32_t> recs;
  for (const VENTRY& e : tag.entries) recs.insert(e.rec);
  return recs;
}

struct FLUSHFIX {
  TempDir dir;
  std::string base = dir.file("BASE.MTX"), path = dir.file("CUST.MTX");
  TTABLE t{{{"NAME", 'C', 5}}};

  FLUSHFIX() {
    std::mt19937 rng(77);
    for (uint32_t r = 1; r <= BEFORE; r++) t.add({randomkey(rng)});
    MTXINDEX ix;
    EXPECT_EQ(mtxtestcreate(&ix, t, base, {{"NAME", "NAME"}}, 8), 0);   // many leaf splits, some branch splits
    EXPECT_EQ(mtxtagselect(&ix, 1), 0);
    for (uint32_t r = 1; r <= BEFORE; r++) EXPECT_EQ(mtxkeyadd(&ix, r), 0);
    mtxfree(&ix);
    for (uint32_t r = 1; r <= ADDED; r++) t.add({randomkey(rng)});
  }

  // A copy of the file on disk, opened with the added keys in memory only; the writes they made.
  int64_t pending(MTXINDEX* ix) {
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(mtxtestopen(ix, t, path), 0);
    EXPECT_EQ(mtxtagselect(ix, 1), 0);
    mtxcachewriteback(ix, true);
    pffaultset(counting());
    for (uint32_t r = BEFORE + 1; r <= BEFORE + ADDED; r++) EXPECT_EQ(mtxkeyadd(ix, r), 0);
    int64_t writes = pffaultwrites();
    pffaultclear();
    return writes;
  }
};

TEST(MtxFlush, KeysStayInMemoryUntilTheFlush) {
  FLUSHFIX f;
  MTXINDEX ix;
  EXPECT_EQ(f.pending(&ix), 0);
  VFILE before = mtxverifyfile(f.path);
  ASSERT_TRUE(before.ok()) << before.report();
  EXPECT_EQ(before.tags[0].entries.size(), BEFORE);
  for (uint32_t r = 1; r <= BEFORE + ADDED; r++) EXPECT_EQ(mtxkeylocate(&ix, r), 0) << r;   // seen in memory
  ASSERT_EQ(mtxseek(&ix, f.t.recs[BEFORE + 9].data() + 1, 5, 0, false, false), 0);
  EXPECT_NE(ix.recno, MTXEOF);
  ASSERT_EQ(mtxflush(&ix), 0);
  VFILE after = mtxverifyfile(f.path);
  ASSERT_TRUE(after.ok()) << after.report();
  EXPECT_EQ(after.tags[0].entries.size(), BEFORE + ADDED);
  EXPECT_EQ(records(after.tags[0]).size(), BEFORE + ADDED);
  EXPECT_EQ(mtxfree(&ix), 0);
  // A file held shared is written through.
  MTXINDEX sh;
  ASSERT_EQ(mtxtestopen(&sh, f.t, f.path, true), 0);
  mtxcachewriteback(&sh, true);
  EXPECT_FALSE(sh.cache.writeback);
  mtxfree(&sh);
}

// A failed write at the k-th write of the flush, and every write after it (a crash): the file
// either keeps every key it held before, with the verifier passing or naming the damage, or is
// refused; never a whole-looking tree with keys missing.
TEST(MtxFlush, AFlushCutShortAtAnyWriteLosesNoKeyOnDisk) {
  FLUSHFIX f;
  int64_t total = 0;
  {
    MTXINDEX ix;
    ASSERT_EQ(f.pending(&ix), 0);
    pffaultset(counting());
    ASSERT_EQ(mtxflush(&ix), 0);
    total = pffaultwrites();
    pffaultclear();
    mtxfree(&ix);
  }
  ASSERT_GT(total, 50);   // many pending nodes
  int refused = 0, damaged = 0;
  for (int64_t k = 1; k <= total + 1; k++) {
    SCOPED_TRACE("failing write " + std::to_string(k) + " of " + std::to_string(total));
    {
      MSGLOG log;
      MTXINDEX ix;
      ASSERT_EQ(f.pending(&ix), 0);
      PFFAULT fault;
      fault.nth = k;
      fault.sticky = true;
      pffaultset(fault);
      EXPECT_EQ(mtxflush(&ix), k <= total ? 153 : 0);
      mtxfree(&ix);   // the close cannot write either
      pffaultclear();
    }
    MSGLOG log;
    VFILE v = mtxverifyfile(f.path);
    MTXINDEX ix;
    if (mtxtestopen(&ix, f.t, f.path) != 0) {
      refused++;
      mtxfree(&ix);
      continue;
    }
    ASSERT_EQ(mtxtagselect(&ix, 1), 0);
    bool error = false;
    for (uint32_t r = 1; r <= BEFORE + ADDED; r++) {
      size_t msgs = log.msgs.size();
      int err = mtxkeylocate(&ix, r);
      if (err && log.msgs.size() > msgs && log.msgs.back().second != "CUST") {   // the record is missing
        EXPECT_GT(r, BEFORE) << "record " << r << " lost; verifier: " << v.report();
      }
      error = error || (err && r <= BEFORE);
    }
    mtxfree(&ix);
    if (v.ok()) {   // a tree that passes holds every key it held before, once
      std::set<uint32_t> recs = records(v.tags[0]);
      EXPECT_EQ(recs.size(), v.tags[0].entries.size());
      for (uint32_t r = 1; r <= BEFORE; r++) EXPECT_TRUE(recs.count(r)) << "record " << r;
      EXPECT_FALSE(error);
      if (k > total) {
        EXPECT_EQ(recs.size(), BEFORE + ADDED);
      }
    } else {
      damaged++;
    }
  }
  // A write that fails once: the pending nodes stay, and the close writes them all.
  for (int64_t k = 1; k <= total; k += 7) {
    SCOPED_TRACE("failing write " + std::to_string(k) + " once");
    {
      MSGLOG log;
      MTXINDEX ix;
      ASSERT_EQ(f.pending(&ix), 0);
      PFFAULT fault;
      fault.nth = k;
      pffaultset(fault);
      EXPECT_EQ(mtxflush(&ix), 153);
      pffaultclear();
      EXPECT_EQ(mtxfree(&ix), 0);
    }
    VFILE v = mtxverifyfile(f.path);
    ASSERT_TRUE(v.ok()) << v.report();
    EXPECT_EQ(records(v.tags[0]).size(), BEFORE + ADDED);
    EXPECT_EQ(v.tags[0].entries.size(), BEFORE + ADDED);
  }
  RecordProperty("refused", refused);
  RecordProperty("damaged", damaged);
}

// One key change (adding or removing record r) on the file `state`, written straight through (a
// shared file, or no write-back): made once to count its writes, then cut short at each of them
// (that write and every later one fail); after each cut the file must still hold every record of
// `keep`. The completed change becomes the new state; its number of writes is the result.
int64_t cutatevery(FLUSHFIX& f, const std::string& state, uint32_t r, bool add, const std::set<uint32_t>& keep) {
  namespace fs = std::filesystem;
  auto change = [&](MTXINDEX* ix) { return add ? mtxkeyadd(ix, r) : mtxkeydel(ix, r); };
  std::string done = f.dir.file("DONE.MTX");
  int64_t writes = 0;
  {
    MTXINDEX ix;
    fs::copy_file(state, done, fs::copy_options::overwrite_existing);
    EXPECT_EQ(mtxtestopen(&ix, f.t, done), 0);
    EXPECT_EQ(mtxtagselect(&ix, 1), 0);
    pffaultset(counting());
    EXPECT_EQ(change(&ix), 0);
    writes = pffaultwrites();
    pffaultclear();
    EXPECT_EQ(mtxfree(&ix), 0);
  }
  for (int64_t k = 1; k <= writes; k++) {
    SCOPED_TRACE("record " + std::to_string(r) + ", failing write " + std::to_string(k) + " of " +
                 std::to_string(writes));
    fs::copy_file(state, f.path, fs::copy_options::overwrite_existing);
    {
      MSGLOG log;
      MTXINDEX ix;
      EXPECT_EQ(mtxtestopen(&ix, f.t, f.path), 0);
      EXPECT_EQ(mtxtagselect(&ix, 1), 0);
      PFFAULT fault;
      fault.nth = k;
      fault.sticky = true;
      pffaultset(fault);
      EXPECT_EQ(change(&ix), 153);
      mtxfree(&ix);
      pffaultclear();
    }
    std::set<uint32_t> recs = records(mtxverifyfile(f.path).tags[0]);
    for (uint32_t q : keep)
      if (!recs.count(q)) {
        ADD_FAILURE() << "record " << q << " lost";
        return -1;
      }
  }
  fs::copy_file(done, state, fs::copy_options::overwrite_existing);
  return writes;
}

// An insert cut short at any write keeps every key acknowledged before it, whatever splits it
// was making, from the leaf up through the branches to a new root.
TEST(MtxFlush, AnInsertCutShortAtAnyWriteLosesNoEarlierKey) {
  FLUSHFIX f;
  std::string state = f.dir.file("STATE.MTX");
  std::filesystem::copy_file(f.base, state);
  std::set<uint32_t> keep;
  for (uint32_t r = 1; r <= BEFORE; r++) keep.insert(r);
  int branchsplits = 0;
  for (uint32_t r = BEFORE + 1; r <= BEFORE + ADDED; r++) {
    int64_t writes = cutatevery(f, state, r, true, keep);
    ASSERT_GT(writes, 0);
    if (writes > 6) branchsplits++;
    keep.insert(r);
  }
  EXPECT_GT(branchsplits, 0);
  EXPECT_EQ(records(mtxverifyfile(state).tags[0]), keep);
}

// A removal cut short at any write keeps every other key, whatever empty leaves and branches it
// was taking out of the tree.
TEST(MtxFlush, ARemovalCutShortAtAnyWriteLosesNoOtherKey) {
  FLUSHFIX f;
  std::string state = f.dir.file("STATE.MTX");
  std::filesystem::copy_file(f.base, state);
  std::vector<uint32_t> order(BEFORE);
  for (uint32_t r = 1; r <= BEFORE; r++) order[r - 1] = r;
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  std::set<uint32_t> keep(order.begin(), order.end());
  for (uint32_t r : order) {
    keep.erase(r);
    ASSERT_GT(cutatevery(f, state, r, false, keep), 0);
  }
  EXPECT_TRUE(records(mtxverifyfile(state).tags[0]).empty());
}

}  // namespace
