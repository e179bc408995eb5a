// MTX B-tree: split and delete shapes, equal keys, refused duplicates, and randomized runs
// checked by the independent verifier against a model of the entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>

#include "mtxindex/mtxindex.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

struct TREEFIX {
  TempDir dir;
  std::string path = dir.file("CUST.MTX");
  TTABLE t{{{"NAME", 'C', 3}, {"NUM", 'N', 4}}};
  MTXINDEX ix;
  std::vector<TTAG> tags;

  TREEFIX(std::vector<TTAG> tagset, int capacity) : tags(std::move(tagset)) {
    EXPECT_EQ(mtxtestcreate(&ix, t, path, tags, capacity), 0);
    mtxtagcurrent(&ix, 1);
  }
  ~TREEFIX() { mtxstorefree(&ix); }

  // Adds a record and its key in every tag.
  uint32_t add(const std::string& name, const std::string& num = "0") {
    uint32_t rec = t.add({name, num});
    for (size_t i = 1; i <= tags.size(); i++) {
      mtxtagcurrent(&ix, int(i));
      EXPECT_EQ(mtxkeyadd(&ix, rec), 0) << "tag " << i << " record " << rec;
    }
    return rec;
  }
  int del(uint32_t rec) {
    int err = 0;
    for (size_t i = 1; i <= tags.size() && !err; i++) {
      mtxtagcurrent(&ix, int(i));
      err = mtxkeydel(&ix, rec);
    }
    return err;
  }
  VFILE verify() {
    VFILE v = mtxverifyfile(path);
    EXPECT_TRUE(v.ok()) << v.report();
    return v;
  }
};

std::vector<uint32_t> recsof(const VTAG& t) {
  std::vector<uint32_t> r;
  for (const VENTRY& e : t.entries) r.push_back(e.rec);
  return r;
}

std::string numbered(const char* prefix, int i) {
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  std::string n(buf, res.ptr);
  return prefix + std::string(2 - std::min<size_t>(2, n.size()), '0') + n;
}

TEST(MtxTree, SplitShapes) {
  struct CASE {
    int capacity, keys;
    std::vector<int> leaves;
    uint32_t upper;   // record of the root's one entry
  } cases[] = {{32, 33, {16, 16}, 17}, {5, 6, {3, 2}, 4}, {4, 5, {2, 2}, 3}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.capacity);
    TREEFIX f({{"NAME", "NAME"}}, c.capacity);
    for (int i = 1; i < c.keys; i++) f.add(numbered("A", i));
    VFILE before = f.verify();
    EXPECT_LT(before.tags[0].root, 0);   // still one leaf
    f.add(numbered("A", c.keys));
    VFILE v = f.verify();
    const VTAG& tag = v.tags[0];
    EXPECT_GT(tag.root, 0);   // the tag block names the new branch root
    EXPECT_EQ(tag.rootcount, 1);
    EXPECT_EQ(tag.leafsizes, c.leaves);
    EXPECT_EQ(tag.entries[size_t(c.leaves[0])].rec, c.upper);
  }
}

TEST(MtxTree, EqualKeysFollowRecordOrderInEveryTag) {
  TREEFIX f({{"ASC", "NAME"}, {"DESC", "NAME", true}, {"NUMD", "NUM", true}}, 4);
  f.add("BBB", "5");
  f.add("BBB", "10");
  f.add("AAA", "9");
  f.add("CCC", "10");
  f.add("BBB", "5");
  VFILE v = f.verify();
  EXPECT_EQ(recsof(v.tags[0]), (std::vector<uint32_t>{3, 1, 2, 5, 4}));
  EXPECT_EQ(recsof(v.tags[1]), (std::vector<uint32_t>{4, 1, 2, 5, 3}));
  EXPECT_EQ(recsof(v.tags[2]), (std::vector<uint32_t>{2, 4, 3, 1, 5}));   // 10 10 9 5 5
}

TEST(MtxTree, EmptyLeafStaysAndFillsAgain) {
  TREEFIX f({{"NAME", "NAME"}}, 4);
  for (int i = 1; i <= 5; i++) f.add(numbered("A", i));
  ASSERT_EQ(f.verify().tags[0].leafsizes, (std::vector<int>{2, 2}));
  EXPECT_EQ(f.del(4), 0);
  EXPECT_EQ(f.del(5), 0);
  EXPECT_EQ(f.verify().tags[0].leafsizes, (std::vector<int>{2, 0}));
  f.add("A06");
  EXPECT_EQ(f.verify().tags[0].leafsizes, (std::vector<int>{2, 1}));
}

TEST(MtxTree, LastRootEntryOverAnEmptyLeafCollapsesTheRoot) {
  TREEFIX f({{"NAME", "NAME"}}, 4);
  for (int i = 1; i <= 5; i++) f.add(numbered("A", i));
  EXPECT_EQ(f.del(1), 0);
  EXPECT_EQ(f.del(2), 0);
  EXPECT_EQ(f.del(3), 0);   // the root's only entry, its left child empty
  VFILE v = f.verify();
  EXPECT_LT(v.tags[0].root, 0);   // the right leaf is the root now
  EXPECT_EQ(recsof(v.tags[0]), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(v.tags[0].freebranches, 1);
  EXPECT_EQ(v.tags[0].freeleaves, 1);
  size_t size = readbytes(f.path).size();
  for (int i = 6; i <= 8; i++) f.add(numbered("A", i));   // the next split reuses both
  v = f.verify();
  EXPECT_GT(v.tags[0].root, 0);
  EXPECT_EQ(v.tags[0].freebranches + v.tags[0].freeleaves, 0);
  EXPECT_EQ(readbytes(f.path).size(), size);
}

TEST(MtxTree, PredecessorReplacesADeletedSeparator) {
  TREEFIX f({{"NAME", "NAME"}}, 4);
  for (int i = 1; i <= 5; i++) f.add(numbered("A", i));
  EXPECT_EQ(f.del(3), 0);   // root entry: record 2 moves up from the left leaf
  VFILE v = f.verify();
  EXPECT_EQ(recsof(v.tags[0]), (std::vector<uint32_t>{1, 2, 4, 5}));
  EXPECT_EQ(v.tags[0].leafsizes, (std::vector<int>{1, 2}));
}

TEST(MtxTree, SameRecordTwiceIsRefusedAndChangesNothing) {
  TREEFIX f({{"NAME", "NAME"}}, 4);
  for (int i = 1; i <= 5; i++) f.add(numbered("A", i));
  std::string before = readbytes(f.path);
  for (uint32_t rec : {1u, 3u}) {   // 3 is the root's separator, not in a leaf
    SCOPED_TRACE(rec);
    MSGLOG log;
    EXPECT_EQ(mtxkeyadd(&f.ix, rec), 150);
    EXPECT_EQ(log.last(), 150);
    EXPECT_EQ(readbytes(f.path), before);
  }
}

// A record whose key changed while its entry stayed (a crash between the two): the entry goes
// by the key it holds, in a leaf or as the root's separator; the record's new key finds none.
TEST(MtxTree, AStaleEntryGoesByItsStoredKey) {
  const struct {
    uint32_t rec;
    const char* stored;
    std::vector<uint32_t> left;
  } cases[] = {{1, "A01", {2, 3, 4, 5}}, {3, "A03", {1, 2, 4, 5}}};   // 3: the root's separator
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rec);
    TREEFIX f({{"NAME", "NAME"}}, 4);
    for (int i = 1; i <= 5; i++) f.add(numbered("A", i));
    f.t.put(c.rec, 0, "Z99");
    MSGLOG log;
    EXPECT_EQ(mtxkeydel(&f.ix, c.rec), 150);
    EXPECT_EQ(mtxentrydel(&f.ix, c.rec, reinterpret_cast<const uint8_t*>("A09")), 150);   // no such entry
    EXPECT_EQ(mtxentrydel(&f.ix, c.rec, reinterpret_cast<const uint8_t*>(c.stored)), 0);
    EXPECT_EQ(recsof(f.verify().tags[0]), c.left);
  }
}

TEST(MtxTree, MissingEntriesAreReportedWithTheRecordNumber) {
  TREEFIX f({{"NAME", "NAME"}}, 4);
  for (int i = 1; i <= 5; i++) f.add(numbered("A", i));
  f.t.add({"A09"});
  f.t.add({"A03"});   // record 7: the key of record 3, not in the tag
  MSGLOG log;
  EXPECT_EQ(mtxkeylocate(&f.ix, 6), 150);
  EXPECT_EQ(log.msgs.back(), std::make_pair(150, std::string("      6")));
  EXPECT_EQ(mtxkeydel(&f.ix, 7), 150);
  EXPECT_EQ(mtxkeylocate(&f.ix, 3), 0);
  EXPECT_EQ(f.ix.pos.rec, 3u);
  EXPECT_GT(f.ix.pos.node, 0);   // found in the root
  EXPECT_EQ(mtxkeylocate(&f.ix, 99), 129);   // a record that cannot be read
}

// Randomized runs: 20,000 keys inserted over four tags (5,000 records), changed and deleted
// again; the keys of every tag equal a model after every batch.
class MtxTreeRandom : public ::testing::TestWithParam<int> {};

std::string keyof(const VTAG& tag, const std::string& name, const std::string& num) {
  if (tag.numeric) {
    double v = 0;
    std::string s = num.substr(num.find_first_not_of(' '));
    std::from_chars(s.data(), s.data() + s.size(), v);
    std::string k(8, '\0');
    std::memcpy(k.data(), &v, 8);
    return k;
  }
  if (tag.expr == "SUBSTR(NAME,2)+NUM") return name.substr(1) + num;
  return name;
}

TEST_P(MtxTreeRandom, KeysMatchAModelAfterEveryBatch) {
  int capacity = GetParam();
  TREEFIX f({{"NAME", "NAME"}, {"NAMED", "NAME", true}, {"UNIQ", "SUBSTR(NAME,2)+NUM", false, true}, {"NUMD", "NUM", true}},
            capacity);
  f.ix.exclusive = false;   // descriptors reload after each forget below
  std::mt19937 rng{uint32_t(capacity)};
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  auto name = [&]() {
    std::string s(3, 'A');
    for (char& c : s) c = char('A' + pick(3));
    return s;
  };
  auto num = [&]() { return std::to_string(pick(41) - 20); };
  std::vector<uint32_t> present;
  const int records = 20000 / int(f.tags.size());
  int inserted = 0, ops = 0;
  bool uneven = false;
  while (inserted < records || !present.empty()) {
    for (int k = 0; k < 1000 && (inserted < records || !present.empty()); k++, ops++) {
      int roll = pick(100);
      if (inserted < records && (present.empty() || roll < 60)) {
        present.push_back(f.add(name(), num()));
        inserted++;
      } else if (inserted < records && roll < 70) {   // a changed field: out, then in again
        uint32_t rec = present[size_t(pick(int(present.size())))];
        ASSERT_EQ(f.del(rec), 0);
        f.t.put(rec, 0, name());
        for (size_t t = 1; t <= f.tags.size(); t++) {
          mtxtagcurrent(&f.ix, int(t));
          ASSERT_EQ(mtxkeyadd(&f.ix, rec), 0);
        }
      } else {
        size_t i = size_t(pick(int(present.size())));
        ASSERT_EQ(f.del(present[i]), 0) << "record " << present[i];
        present[i] = present.back();
        present.pop_back();
      }
      if (ops % 97 == 0) mtxforget(&f.ix);   // as after another station's lock period
    }
    VFILE v = mtxverifyfile(f.path);
    ASSERT_TRUE(v.ok()) << "after " << ops << " operations\n" << v.report();
    for (const VTAG& tag : v.tags) {
      std::vector<VENTRY> model;
      model.reserve(present.size());
      for (uint32_t rec : present) {
        const std::string& r = f.t.recs[rec - 1];
        model.push_back({keyof(tag, r.substr(1, 3), r.substr(4, 4)), rec});
      }
      std::sort(model.begin(), model.end(), [&](const VENTRY& a, const VENTRY& b) { return ventrycmp(tag, a, b) < 0; });
      ASSERT_TRUE(tag.entries == model) << "tag " << tag.name << " after " << ops << " operations";
      uneven = uneven || tag.mindepth != tag.maxdepth;
    }
  }
  if (capacity == 4) {
    EXPECT_TRUE(uneven);   // collapses below the root happened
  }
}

INSTANTIATE_TEST_SUITE_P(Capacities, MtxTreeRandom, ::testing::Values(4, 5, 32));

}  // namespace
