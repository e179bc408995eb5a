// Bulk building: the order of the built tag and the leaves it writes, over keys that take each
// way the builder sorts (a shared prefix, keys longer than its sort numbers, records fed out of
// order, unique tags).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/cdxint.h"

namespace {

// Two parallel lists: recs[i] is the record that goes with keys[i]. The builder gets them through
// feed in list order, and the expected result is worked out from the same lists.
struct FED {
  std::vector<std::string> keys;
  std::vector<uint32_t> recs;
};

// Keys go in at their own length, not padded to the tag's key length. The first nonzero answer
// from the sink ends the feed and is handed back.
int feed(void* ctx, XTAG*, const XISINK& sink) {
  const FED& f = *static_cast<const FED*>(ctx);
  for (size_t i = 0; i < f.keys.size(); i++)
    if (int rc = sink.add(sink.self, f.recs[i], xikeytext(f.keys[i].data(),
                                                          uint32_t(f.keys[i].size()))))
      return rc;
  return 0;
}

struct CASE {
  const char* what;
  uint16_t keylen;
  const char* prefix;      // before every key
  uint32_t minlen, maxlen; // random part, bytes
  uint8_t lo, hi;          // its byte range
  bool shuffled;           // records fed out of order
  uint32_t recbase;        // first record number
  bool unique;
};

// In each row the prefix and maxlen add up to keylen, as 7 + 5 = 12 in the first, so the longest
// keys fill the tag and none is cut.
const CASE cases[] = {
    {"shared prefix, short rest", 12, "CUST-00", 0, 5, 'A', 'D', false, 1, false},
    {"sixteen bytes after the prefix", 20, "ABCD", 8, 16, 'A', 'C', true, 1, false},
    {"longer than the sort numbers", 60, "NAME ", 20, 55, 'a', 'b', true, 7, true},
    {"every byte value, Big5 high bytes", 6, "", 1, 6, 0x01, 0xFF, true, 1, false},
    {"wide record numbers", 10, "X", 2, 9, '0', '9', false, 0x7FFF0000, true},
};

// Every node of the subtree at off must read back and encode to the bytes the file holds.
void checknodes(const std::string& b, uint32_t off, uint16_t kl, uint8_t pad, int depth,
                size_t* leaves) {
  // Bounds the descent, so child pointers that form a loop fail here instead of recursing without
  // end.
  ASSERT_LT(depth, 16);
  ASSERT_LE(size_t(off) + CDX_PAGE, b.size());
  const uint8_t* page = reinterpret_cast<const uint8_t*>(b.data()) + off;
  CDXNODE n;
  ASSERT_TRUE(cdxnodedecode(page, n, kl, pad)) << off;
  uint8_t again[CDX_PAGE];
  cdxnodeencode(n, pad, again);
  // Comparing whole pages catches a node that holds the right keys but is packed differently from
  // what cdxnodeencode writes.
  ASSERT_EQ(memcmp(again, page, CDX_PAGE), 0) << "node at " << off;
  if (n.leaf()) {
    ++*leaves;
    ASSERT_GT(n.count(), 0u);
    return;
  }
  for (uint32_t kid : n.kids) checknodes(b, kid, kl, pad, depth + 1, leaves);
}

TEST(CdxBuild, TagsComeOutSortedAndEveryNodeEncodesAsTheNodeStoreWould) {
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A fixed seed for each row makes a failure repeatable.
    std::mt19937 rng(c.keylen);
    FED f;
    size_t n = 30000;
    for (size_t i = 0; i < n; i++) {
      std::string k = c.prefix;
      uint32_t len = c.minlen + rng() % (c.maxlen - c.minlen + 1);
      for (uint32_t j = 0; j < len; j++) k += char(c.lo + rng() % (c.hi - c.lo + 1u));
      // About one key in five copies an earlier one under a new record number. The test of i keeps
      // the first round from taking a remainder by zero.
      if (i && rng() % 5 == 0) k = f.keys[rng() % i];   // repeated keys
      f.keys.push_back(k);
      f.recs.push_back(c.recbase + uint32_t(i));
    }
    if (c.shuffled) std::shuffle(f.recs.begin(), f.recs.end(), rng);
    std::vector<XIENTRY> want;
    for (size_t i = 0; i < n; i++) {
      std::string k = f.keys[i].substr(0, c.keylen);
      // Short keys are filled with blanks before sorting, because a byte below 0x20 must sort
      // ahead of the fill.
      k.resize(c.keylen, ' ');
      want.push_back({k, f.recs[i]});
    }
    std::sort(want.begin(), want.end(), [](const XIENTRY& a, const XIENTRY& b) {
      return a.key != b.key ? a.key < b.key : a.rec < b.rec;   // unsigned bytes
    });
    // The list is sorted by key and then record, so the entry kept from each run of equal keys has
    // the lowest record: of records 9 and 4, 4 stays, whichever was fed first.
    if (c.unique)
      want.erase(std::unique(want.begin(), want.end(),
                             [](const XIENTRY& a, const XIENTRY& b) { return a.key == b.key; }),
                 want.end());

    TempDir dir;
    std::string file = dir.file("B.CDX");
    XTAGDEF d;
    d.name = d.expr = "K";
    d.keylen = c.keylen;
    d.unique = c.unique;
    XINDEX* x = xiindexcreate(cdxengine(), file.c_str(), &d, 1, feed, &f);
    ASSERT_NE(x, nullptr);
    XTAG* t = xitag(x, "K");
    std::vector<XIENTRY> got = xiwalk(t);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == want[i]) << i;
    // The root offset is copied while the index is open, since t belongs to x. The file's bytes
    // are read after the close.
    uint32_t root = cdxtag(t)->root;
    xiindexclose(x);
    size_t leaves = 0;
    checknodes(readbytes(file), root, c.keylen, ' ', 0, &leaves);
    // A lone root leaf would count 1, so this makes sure interior nodes were checked too.
    EXPECT_GT(leaves, 1u);
  }
}

TEST(CdxBuild, NoKeysAndOneKeyMakeARootLeaf) {
  for (size_t n : {0, 1}) {
    FED f;
    if (n) {
      f.keys.push_back("ONLY");
      f.recs.push_back(42);
    }
    TempDir dir;
    std::string file = dir.file("E.CDX");
    XTAGDEF d;
    d.name = d.expr = "K";
    d.keylen = 8;
    XINDEX* x = xiindexcreate(cdxengine(), file.c_str(), &d, 1, feed, &f);
    ASSERT_NE(x, nullptr);
    XTAG* t = xitag(x, "K");
    EXPECT_EQ(xiwalk(t).size(), n);
    uint32_t root = cdxtag(t)->root;
    xiindexclose(x);
    std::string b = readbytes(file);
    const uint8_t* page = reinterpret_cast<const uint8_t*>(b.data()) + root;
    // With so few keys one page is both root and leaf, so both bits are set, and it has no
    // neighbour on either side.
    EXPECT_EQ(cdxget16(page), CDX_ROOT | CDX_LEAF);
    EXPECT_EQ(cdxget16(page + 2), n);
    EXPECT_EQ(cdxget32(page + 4), CDX_NONE);
    EXPECT_EQ(cdxget32(page + 8), CDX_NONE);
  }
}

}  // namespace
