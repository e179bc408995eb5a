// MTX navigation: seek, soft seek, skip across scope bounds, go top and bottom on ascending and
// descending tags of a small tree with branches; the entry at a fraction and the fraction of a
// key on a 99-key tree; walks over child links pointing back into the tree end with 150.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

// Record-count hook for the index: it counts afresh on each call, so records added later are
// included. The cast is unchecked, so the owner handed in has to be a TTABLE.
uint32_t countof(void* owner) { return uint32_t(static_cast<TTABLE*>(owner)->recs.size()); }

// Member order matters: path is built from dir, and since the destructor body frees the index
// before the members go in reverse order, the directory outlives the open file.
struct NAVFIX {
  TempDir dir;
  std::string path = dir.file("CUST.MTX");
  TTABLE t{{{"NAME", 'C', 3}}};
  MTXINDEX ix;
  MSGLOG log;

  // Records go in before mtxcreate, which is told how many there are to index. The tag must then
  // be selected, because creation leaves no tag current. The checks are EXPECT since a fatal gtest
  // assertion cannot return from a constructor.
  NAVFIX(const std::vector<std::string>& keys, int capacity, bool descending = false) {
    for (const std::string& k : keys) t.add({k});
    EXPECT_EQ(mtxcreate(&ix, &t.kt, "CUST", path.c_str(), capacity, {{"NAME", "NAME", descending, false}},
                        uint32_t(keys.size())),
              0);
    ix.nav.reccount = countof;
    EXPECT_EQ(mtxtagselect(&ix, 1), 0);
  }
  ~NAVFIX() { mtxfree(&ix); }
  // Record numbers start at 1 and the first byte of a stored record is not part of the field. Keys
  // come back padded to the field's three characters, so record 1 of KEYS reads "AC " and at()
  // gives "AC #1".
  std::string key(uint32_t rec) { return rec >= 1 && rec <= t.recs.size() ? t.recs[rec - 1].substr(1, 3) : "?"; }
  std::string at() { return ix.recno == MTXEOF ? "EOF" : ix.recno == 0 ? "BOF" : key(ix.recno) + "#" + std::to_string(ix.recno); }
};

// Keys of the case table: record numbers follow the order given.
const std::vector<std::string> KEYS = {"AC", "ABD", "CA", "AAA", "ABC", "AD", "ABD", "CC", "AAB", "AE", "CB", "AF", "AAC"};

// Each row runs with capacity 4, where 13 keys need several nodes, and with 32, where they fit in
// one leaf. Equal keys stay in ascending record order on both tags: ABD#2 comes before ABD#7 even
// when descending. Scope keys may be partial, and on a descending tag the top scope is the higher
// key: with AD..AB, going to the bottom lands on ABC#5 and stepping back ends after AD #6.
TEST(MtxNav, SeekSkipAndScopesOnBothOrders) {
  struct CASE {
    bool descending;
    const char* top;      // scope keys, null: none
    const char* bottom;
    const char* op;       // "seek", "soft", "top", "bottom"
    const char* arg;
    std::vector<std::string> then;   // where each following step lands ("304" ends the walk)
    int steps;            // +1 forwards, -1 backwards
  } cases[] = {
      {false, nullptr, nullptr, "seek", "AB", {"ABC#5", "ABD#2", "ABD#7", "AC #1"}, 1},
      {false, nullptr, nullptr, "soft", "ABZ", {"AC #1", "AD #6"}, 1},
      {false, nullptr, nullptr, "seek", "B", {"EOF"}, 1},
      {false, nullptr, nullptr, "soft", "B", {"CA #3"}, 1},
      {false, nullptr, nullptr, "top", "", {"AAA#4", "AAB#9", "AAC#13", "ABC#5"}, 1},
      {false, nullptr, nullptr, "bottom", "", {"CC #8", "CB #11", "CA #3", "AF #12"}, -1},
      {false, "AB", "AC", "top", "", {"ABC#5", "ABD#2", "ABD#7", "AC #1", "304"}, 1},
      {false, "AB", "AC", "bottom", "", {"AC #1", "ABD#7", "ABD#2", "ABC#5", "304"}, -1},
      {true, nullptr, nullptr, "seek", "AB", {"ABD#2", "ABD#7", "ABC#5", "AAC#13"}, 1},
      {true, nullptr, nullptr, "soft", "ABZ", {"ABD#2"}, 1},
      {true, nullptr, nullptr, "seek", "B", {"EOF"}, 1},
      {true, nullptr, nullptr, "top", "", {"CC #8", "CB #11", "CA #3", "AF #12"}, 1},
      {true, nullptr, nullptr, "bottom", "", {"AAA#4", "AAB#9", "AAC#13", "ABC#5"}, -1},
      {true, "C", "C", "top", "", {"CC #8", "CB #11", "CA #3", "304"}, 1},
      {true, "AD", "AB", "bottom", "", {"ABC#5", "ABD#7", "ABD#2", "AC #1", "AD #6", "304"}, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.descending ? "descending " : "ascending ") + c.op + " " + c.arg +
                 (c.top ? std::string(" scope ") + c.top + ".." + c.bottom : ""));
    for (int capacity : {4, 32}) {
      NAVFIX f(KEYS, capacity, c.descending);
      if (c.top) f.ix.top = {true, c.top, 0};
      if (c.bottom) f.ix.bottom = {true, c.bottom, 0};
      std::string op = c.op;
      // A seek that finds nothing still returns 0; the miss shows only in recno, which is why the
      // rows seeking "B" expect "EOF" rather than an error.
      int r = op == "seek" || op == "soft" ? mtxseek(&f.ix, c.arg, int(strlen(c.arg)), 0, false, op == "soft")
              : op == "top"                ? mtxgotop(&f.ix)
                                           : mtxgobottom(&f.ix);
      ASSERT_EQ(r, 0);
      for (size_t i = 0; i < c.then.size(); i++) {
        if (i > 0) {
          r = mtxskip(&f.ix, c.steps);
          if (c.then[i] == "304") {
            // Leaving the scope is reported by the result, while recno tells the side: MTXEOF
            // going forwards, 0 going backwards. The text "304" is no key, so the comparison with
            // at() is skipped for it.
            EXPECT_EQ(r, 304);
            EXPECT_EQ(f.ix.recno, c.steps > 0 ? uint32_t(MTXEOF) : 0u);
            continue;
          }
          ASSERT_EQ(r, 0);
        }
        EXPECT_EQ(f.at(), c.then[i]) << "step " << i << ", capacity " << capacity;
      }
    }
  }
}

TEST(MtxNav, WholeWalksMatchTheSortedKeysAndSkipCountsOnlyVisibleRecords) {
  std::vector<std::string> keys;
  // The first letter repeats every 26 records and the second every 5, so there are 130 different
  // keys and each occurs two or three times in 300 records. The pairs in the model sort by key and
  // then by record, the order the index must give to duplicates.
  for (int i = 0; i < 300; i++) keys.push_back(std::string(1, char('A' + i * 7 % 26)) + char('A' + i % 5));
  NAVFIX f(keys, 5);
  std::vector<std::pair<std::string, uint32_t>> model;
  for (uint32_t r = 1; r <= keys.size(); r++) model.push_back({f.key(r), r});
  std::sort(model.begin(), model.end());
  ASSERT_EQ(mtxgotop(&f.ix), 0);
  for (size_t i = 0; i < model.size(); i++) {
    ASSERT_EQ(f.ix.recno, model[i].second) << i;
    // The last step leaves the final entry and still returns 0, with recno at MTXEOF; only a scope
    // bound gives 304.
    ASSERT_EQ(mtxskip(&f.ix, 1), 0);
  }
  EXPECT_EQ(f.ix.recno, uint32_t(MTXEOF));
  for (size_t i = model.size(); i-- > 0;) {
    // The first step back from MTXEOF must land on the last entry, so this loop needs no
    // mtxgobottom before it.
    ASSERT_EQ(mtxskip(&f.ix, -1), 0);
    ASSERT_EQ(f.ix.recno, model[i].second) << i;
  }
  // Odd records are passed over without counting.
  f.ix.nav.visible = [](void*, uint32_t rec) { return rec % 2 == 0; };
  ASSERT_EQ(mtxgotop(&f.ix), 0);
  size_t even = 0;
  while (model[even].second % 2) even++;
  // The twelve keys starting with A all belong to odd records, so GO TOP has to pass them and stop
  // at record 16, the first BA.
  EXPECT_EQ(f.ix.recno, model[even].second);
  ASSERT_EQ(mtxskip(&f.ix, 3), 0);
  // Counts by hand what the skip should do: from record 16 the next visible entries are 146, 276
  // and 42, so a skip of 3 ends on record 42.
  size_t want = even, n = 0;
  while (n < 3) n += model[++want].second % 2 == 0;
  EXPECT_EQ(f.ix.recno, model[want].second);
  // GO TOP on an empty table: record 1, the index untouched.
  NAVFIX empty({}, 4);
  EXPECT_EQ(mtxgotop(&empty.ix), 0);
  EXPECT_EQ(empty.ix.recno, 1u);
}

TEST(MtxNav, GoTopTwiceWithATopScopeLandsOnTheSameEntry) {
  std::vector<std::string> keys;
  // The keys KA0 to KF9 are made in sorted order without duplicates, so a record number is the
  // key's position plus one. The partial scope "KB" therefore means KB0, record 11, and "KZ" lies
  // past every key and must give MTXEOF.
  for (int i = 0; i < 60; i++) keys.push_back("K" + std::string(1, char('A' + i / 10)) + char('0' + i % 10));
  for (const char* scope : {"KB3", "KB", "KC0", "KA0", "KF9", "KZ"}) {
    SCOPED_TRACE(scope);
    NAVFIX f(keys, 4);
    f.ix.top = {true, scope, 0};
    ASSERT_EQ(mtxgotop(&f.ix), 0);
    uint32_t first = f.ix.recno;
    ASSERT_EQ(mtxgotop(&f.ix), 0);   // may be answered from the remembered leaf
    EXPECT_EQ(f.ix.recno, first);
    // Forgets the remembered leaf, so that the next call cannot take the short way and its result
    // checks the remembered one.
    f.ix.shortleaf = 0;
    ASSERT_EQ(mtxgotop(&f.ix), 0);   // a new descent
    EXPECT_EQ(f.ix.recno, first);
    auto it = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return k >= scope; });
    EXPECT_EQ(first, it == keys.end() ? uint32_t(MTXEOF) : uint32_t(it - keys.begin() + 1));
  }
}

TEST(MtxNav, FractionsOnANinetyNineKeyTree) {
  std::vector<std::string> keys;
  for (int i = 1; i <= 99; i++) keys.push_back(std::to_string(100 + i).substr(1));   // "01".."99"
  NAVFIX f(keys, 33);   // one branch over three leaves: 33, 32 and 32 entries
  VFILE v = mtxverifyfile(f.path);
  ASSERT_TRUE(v.ok()) << v.report();
  // The leaves hold 97 of the 99 entries; the other two, records 34 and 67, are separators kept in
  // the branch itself. Since record n has key n, the expected record numbers below can be read as
  // keys.
  ASSERT_EQ(v.tags[0].leafsizes, (std::vector<int>{33, 32, 32}));
  EXPECT_EQ(mtxkeyatfrac(&f.ix, 0.5f), 51u);          // the middle leaf's middle entry
  EXPECT_EQ(mtxkeyatfrac(&f.ix, 1.0f / 3.0f), 34u);   // a separator within 0.001
  EXPECT_EQ(mtxkeyatfrac(&f.ix, 0.0f), 1u);
  EXPECT_EQ(mtxkeyatfrac(&f.ix, 1.0f), 99u);
  // Passes the full three bytes of the padded key together with its record number, as the key
  // length argument demands.
  auto pos = [&](uint32_t rec) {
    std::string k = f.key(rec);
    return mtxkeypos(&f.ix, reinterpret_cast<const uint8_t*>(k.data()), rec, 3);
  };
  EXPECT_FLOAT_EQ(pos(1), 0.0f);
  EXPECT_FLOAT_EQ(pos(99), 1.0f);
  EXPECT_FLOAT_EQ(pos(34), 1.0f / 3.0f);
  EXPECT_NEAR(pos(51), 0.5f, 0.01f);
  EXPECT_EQ(mtxposition(&f.ix, 2), 0.0f);    // below 0.05
  EXPECT_EQ(mtxposition(&f.ix, 98), 1.0f);   // above 0.95
  EXPECT_NEAR(mtxposition(&f.ix, 51), 0.5f, 0.01f);
  EXPECT_EQ(mtxgoposition(&f.ix, 0.5f), 51u);
  // With scope keys the fraction is taken inside them.
  f.ix.top = {true, "20", 0};
  f.ix.bottom = {true, "29", 0};
  // A record before the top scope is clamped to 0 and one after the bottom scope to MTXEOF, the
  // same two values a skip leaves at either end.
  EXPECT_EQ(mtxscopeclamp(&f.ix, 5), 0u);
  EXPECT_EQ(mtxscopeclamp(&f.ix, 35), uint32_t(MTXEOF));
  uint32_t mid = mtxgoposition(&f.ix, 0.5f);
  EXPECT_GE(mid, 20u);
  EXPECT_LE(mid, 29u);
}

// Copies the bytes because an offset in the file need not be aligned for an int32_t. There is no
// bounds check: off + 4 must lie within bytes.
int32_t at32(const std::string& bytes, int64_t off) {
  int32_t v;
  std::memcpy(&v, bytes.data() + off, 4);
  return v;
}

// Walks the whole tag one SKIP at a time, at most `limit` steps: the error that ended it.
int walkall(MTXINDEX* ix, bool forward, size_t limit) {
  // Reaching an end and running out of steps both return 0, so a caller expecting 150 also fails
  // when a looping link is followed without being noticed.
  int r = forward ? mtxgotop(ix) : mtxgobottom(ix);
  for (size_t i = 0; !r && i < limit && ix->recno != 0 && ix->recno != uint32_t(MTXEOF); i++)
    r = mtxskip(ix, forward ? 1 : -1);
  return r;
}

TEST(MtxNav, AChildLinkBackIntoTheTreeEndsEveryWalkWithItsMessage) {
  std::vector<std::string> keys;
  // 7 and 3000 share no factor, so the numbers 0 to 2999 each come up once; keeping three digits
  // makes every key from 000 to 999 occur three times.
  for (int i = 0; i < 3000; i++) keys.push_back(std::to_string(1000 + i * 7 % 3000).substr(1));
  // Node addresses of the file: the root, the first branch over leaves (x) and its owner.
  struct CASE {
    const char* what;
    int32_t (*target)(int32_t root, int32_t x, int32_t xowner, int32_t xchild0);
  } cases[] = {
      {"the link's own node", [](int32_t, int32_t x, int32_t, int32_t) { return x; }},
      {"a sibling leaf", [](int32_t, int32_t, int32_t, int32_t c0) { return c0; }},
      {"the node's owner", [](int32_t, int32_t, int32_t o, int32_t) { return o; }},
      {"the root", [](int32_t r, int32_t, int32_t, int32_t) { return r; }},
  };
  for (const CASE& c : cases) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (forward ? ", forward" : ", backward"));
      NAVFIX f(keys, 6);
      // The index is closed before its file is patched and opened anew afterwards, so that no node
      // held in memory hides the changed link.
      mtxfree(&f.ix);
      std::string bytes = readbytes(f.path);
      int32_t root = at32(bytes, 6), owner = root, x = root;
      // Branches have positive addresses and leaves negative ones, so the descent stops at the
      // first branch whose child 0 is a leaf.
      while (at32(bytes, x + 8) > 0) {   // child 0 a branch: go down
        owner = x;
        x = at32(bytes, x + 8);
      }
      // The tree needs a branch level below the root; otherwise x, its owner and the root would be
      // one node and the cases would not differ.
      ASSERT_NE(x, root);
      int32_t link = c.target(root, x, owner, at32(bytes, x + 8));
      int h = pfopen(f.path.c_str(), PF_RDWR, PF_DENYNONE);
      ASSERT_EQ(pfpwrite(h, &link, 4, x + 12 + 4 + 3), 4);   // child 1 (key length 3)
      pfclose(h);
      ASSERT_EQ(mtxtestopen(&f.ix, f.t, f.path), 0);
      f.ix.nav.reccount = countof;
      ASSERT_EQ(mtxtagselect(&f.ix, 1), 0);
      auto start = std::chrono::steady_clock::now();
      // The limit of 9000 steps is three times the number of entries, enough for a whole walk
      // while still ending one that circles.
      EXPECT_EQ(walkall(&f.ix, forward, 3 * keys.size()), 150);
      EXPECT_EQ(f.log.last(), 150);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
  }
}

}  // namespace
