// The node cache over its limit keeps the nodes used last and drops the others; cursors whose
// nodes went find their place again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "xindex/cdxint.h"
#include "xindex/mdxint.h"
#include "xindex/xindex.h"

namespace {

constexpr int WORDS = 20000;

std::string word(int i) { return "W" + std::to_string(100000 + i); }

int feed(void*, XTAG*, const XISINK& sink) {
  for (int i = 0; i < WORDS; i++) {
    std::string k = word(i);
    if (int rc = sink.add(sink.self, uint32_t(i + 1), xikeytext(k.data(), uint32_t(k.size()))))
      return rc;
  }
  return 0;
}

// One engine's cache as the test sees it: its limit, its bytes, whether the leaf under the
// tag's cursor is held.
struct CACHEVIEW {
  const char* ext;
  const XIENGINE& (*engine)();
  void (*setlimit)(XTAG*, size_t);
  size_t (*bytes)(XTAG*);
  bool (*holdsleaf)(XTAG*, uint32_t);
  uint32_t (*leaf)(XTAG*);
  void (*full)(XTAG*);   // the file may not grow from now on
};

const CACHEVIEW views[] = {
    {"CDX", cdxengine, [](XTAG* t, size_t n) { cdxtag(t)->file->cachelimit = n; },
     [](XTAG* t) { return cdxtag(t)->file->cachebytes; },
     [](XTAG* t, uint32_t off) { return cdxtag(t)->file->cache.count(off) != 0; },
     [](XTAG* t) { return cdxtag(t)->path.back().node->off; },
     [](XTAG* t) { cdxtag(t)->file->size = 0xFFFFFE00; }},
    {"MDX", mdxengine, [](XTAG* t, size_t n) { mdxtag(t)->cachelimit = n; },
     [](XTAG* t) { return mdxtag(t)->cachebytes; },
     [](XTAG* t, uint32_t page) { return mdxtag(t)->cache.count(page) != 0; },
     [](XTAG* t) { return mdxtag(t)->path.back().node->page; },
     [](XTAG* t) { mdxtag(t)->file->size = 0x7FFFF000; }},
};

// The words' index in dir, one tag WORD.
XINDEX* words(const CACHEVIEW& v, const TempDir& dir, std::string* file) {
  *file = dir.file(std::string("WORDS.") + v.ext);
  XTAGDEF d;
  d.name = d.expr = "WORD";
  d.keylen = 7;
  return xiindexcreate(v.engine(), file->c_str(), &d, 1, feed, nullptr);
}

TEST(XICache, OverItsLimitTheNodesUsedLastStay) {
  for (const CACHEVIEW& v : views) {
    SCOPED_TRACE(v.ext);
    TempDir dir;
    std::string file;
    XINDEX* x = words(v, dir, &file);
    ASSERT_NE(x, nullptr);
    XTAG* t = xitag(x, "WORD");
    const size_t limit = 48 << 10;   // a few dozen nodes of the hundreds the tag has
    v.setlimit(t, limit);
    std::string hot = word(4321);
    ASSERT_EQ(xiseek(t, xikeytext(hot.data(), 7)), 0);
    uint32_t hotleaf = v.leaf(t);
    size_t most = 0;
    // seeks all over the tag, the hot key every tenth: its leaf is never the least used
    for (int j = 0; j < 3000; j++) {
      int i = int((int64_t(j) * 7919) % WORDS);
      std::string k = word(i);
      ASSERT_EQ(xiseek(t, xikeytext(k.data(), 7)), 0) << k;
      ASSERT_EQ(xirecno(t), i + 1);
      most = std::max(most, v.bytes(t));
      if (j % 10 == 9) {
        ASSERT_TRUE(v.holdsleaf(t, hotleaf)) << "after seek " << j;
        ASSERT_EQ(xiseek(t, xikeytext(hot.data(), 7)), 0);
      }
    }
    EXPECT_LE(most, limit + (8 << 10));   // a seek's own nodes beyond the limit at most
    EXPECT_GE(v.bytes(t), limit / 2);     // trimmed, not emptied
    // a trim under a standing cursor: its path goes, it finds its place again
    std::string k = word(777);
    ASSERT_EQ(xiseek(t, xikeytext(k.data(), 7)), 0);
    v.setlimit(t, 1);
    EXPECT_EQ(xiskip(t, 1), 1);
    EXPECT_EQ(xirecno(t), 779);
    EXPECT_LT(v.bytes(t), 8u << 10);
    xiindexclose(x);
  }
}

// Every key of the tag in its order.
std::vector<std::string> keys(XTAG* t) {
  std::vector<std::string> out;
  if (xitop(t) != 0) return out;
  do {
    uint32_t len = 0;
    const uint8_t* k = xikey(t, &len);
    out.emplace_back(reinterpret_cast<const char*>(k), len);
  } while (xiskip(t, 1) == 1);
  return out;
}

// With writeback the nodes that changes left in memory stay as those changes left them when a
// later change fails part-way (a split that may not grow the file, after its key went into the
// leaf): reads find every key before it and none of it, and so does a new open after the flush.
TEST(XICache, AChangeThatFailsKeepsTheChangesHeldBeforeIt) {
  for (const CACHEVIEW& v : views) {
    SCOPED_TRACE(v.ext);
    TempDir dir;
    std::string file;
    xiset.exclusive = true;
    XINDEX* x = words(v, dir, &file);
    ASSERT_NE(x, nullptr);
    XTAG* t = xitag(x, "WORD");
    ASSERT_EQ(xiwriteback(x, true), 0);
    std::vector<std::string> want = keys(t);
    int i = 0;
    auto next = [&] { return "X" + std::to_string(100000 + i); };
    for (; i < 5; i++) {   // held in the last leaf
      std::string k = next();
      ASSERT_EQ(xikeyinsert(t, uint32_t(WORDS + 1 + i), xikeytext(k.data(), 7)), 0);
      want.push_back(k);
    }
    v.full(t);
    int rc = 0;
    for (; i < 400 && rc == 0; i++) {
      std::string k = next();
      rc = xikeyinsert(t, uint32_t(WORDS + 1 + i), xikeytext(k.data(), 7));
      if (rc == 0) want.push_back(k);
    }
    ASSERT_LT(rc, 0);   // a split needed a page
    EXPECT_EQ(keys(t), want);
    std::string k = next();
    ASSERT_EQ(xikeyinsert(t, uint32_t(WORDS + 1 + i), xikeytext(k.data(), 7)), 0);   // the file grows again
    want.push_back(k);
    ASSERT_EQ(xiflush(x), 0);
    xiindexclose(x);
    xiset = XISET();
    x = xiindexopen(v.engine(), file.c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(keys(xitag(x, "WORD")), want);
    xiindexclose(x);
  }
  xierrorhook(nullptr);
}

}  // namespace
