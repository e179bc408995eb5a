// Damaged ".CDX" files give the engine's error, never a crash or a read past the data.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/cdxint.h"

namespace {

using BYTES = std::string;
uint8_t* at(BYTES& b, size_t off) { return xibyteat(b, off); }
std::string key(int i) { return xidamagekey(i); }

// Each test builds a sound file once and keeps its bytes in base. Tests harm a copy of those bytes
// and write it to bad, so one case's damage never reaches the next. dir must stay declared before
// the two paths, which are made from it.
class CdxDamage : public ::testing::Test {
 protected:
  TempDir dir;
  std::string good = dir.file("GOOD.CDX");
  std::string bad = dir.file("BAD.CDX");
  BYTES base;
  uint32_t ktag = 0, kroot = 0;   // header and root of tag K

  void SetUp() override {
    XTAGDEF d[2];
    d[0].name = d[0].expr = "K";
    d[0].keylen = 20;
    d[1].name = d[1].expr = "N";
    d[1].type = 'N';
    XINDEX* x = xiindexcreate(cdxengine(), good.c_str(), d, 2, xidamagefeed, nullptr);
    ASSERT_NE(x, nullptr);
    xiindexclose(x);
    base = readbytes(good);
    ktag = CDX_HEADER + CDX_PAGE;   // one directory page, then tag K's header
    kroot = cdxget32(at(base, ktag));
    // The damage cases write to child pointers inside this page, which exist only if the root is
    // not a leaf.
    ASSERT_EQ(cdxget16(at(base, kroot)), CDX_ROOT);   // an interior root
    // Codes are cleared after the build, so that a test sees only what its own damage raised.
    xicodesreset();
  }
  void TearDown() override { xierrorhook(nullptr); }

  // Opens the damaged bytes and exercises every tag; answers whether it opened.
  bool exercise(const BYTES& bytes) {
    writebytes(bad, bytes);
    XINDEX* x = xiindexopen(cdxengine(), bad.c_str());
    if (!x) return false;
    for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) {
      // Damage may have changed the tag's name or key length, so the numeric probe is used only
      // while the tag still looks like an 8-byte numeric one.
      bool num = xitaginfo(t).name[0] == 'N' && xitaginfo(t).keylen == 8;
      if (num) xitagtype(t, 'N');
      std::string k = key(777);
      XKEY probe = num ? xikeynum(388.5) : xikeytext(k.data(), uint32_t(k.size()));
      int steps = 0;
      // The cap ends the walk even if damage makes it go round. Tag K holds 2000 keys, so a sound
      // walk of it stops well before 5000.
      for (int rc = xitop(t); rc == 0 && steps < 5000 && xiskip(t, 1) == 1;) steps++;
      // The answers of these calls are not checked: damage may make any of them fail. Callers
      // judge by the error codes gathered meanwhile.
      xibottom(t);
      xiskip(t, -3000);
      xiseek(t, probe);
      xiposition(t);
      xigoposition(t, 0.7);
      xigo(t, probe, 778);
      if (xikeyinsert(t, 5000, probe) == 0) xikeyremove(t, 5000, probe);
      xikeyremove(t, 778, probe);
    }
    xiindexclose(x);
    return true;
  }
};

// The first leaf of tag K.
uint32_t firstleaf(BYTES& b, uint32_t root) {
  // An interior entry of K is 20 key bytes, a 4-byte record number and a 4-byte child offset,
  // after a 12-byte node header. The loop follows the first child down and has no limit, so it
  // must run before the tree is harmed.
  uint32_t off = root;
  while (!(cdxget16(at(b, off)) & CDX_LEAF)) off = cdxgetbe32(at(b, off + 12 + 20 + 4));
  return off;
}

TEST_F(CdxDamage, EachKindOfDamageIsReportedAsABadFile) {
  auto child0 = kroot + 12 + 20 + 4;   // first interior entry's child (big-endian)
  // opens tells where the damage is found: headers and the directory are checked when the file is
  // opened, while a bad node shows up only once a tag is used.
  struct CASE {
    const char* what;
    std::function<void(BYTES&)> harm;
    bool opens;
  } cases[] = {
      {"empty file", [](BYTES& b) { b.clear(); }, false},
      {"truncated header", [](BYTES& b) { b.resize(700); }, false},
      {"not a compact index", [](BYTES& b) { b[14] = 0; }, false},
      {"directory root outside", [](BYTES& b) { cdxput32(at(b, 0), 0x100000); }, false},
      {"directory key length", [](BYTES& b) { cdxput16(at(b, 12), 0); }, false},
      {"tag headers cut off", [](BYTES& b) { b.resize(CDX_HEADER + CDX_PAGE); }, false},
      {"tag root outside", [&](BYTES& b) { cdxput32(at(b, ktag), 0xFFFFFE00); }, false},
      {"tag key length", [&](BYTES& b) { cdxput16(at(b, ktag + 12), 900); }, false},
      {"expression without end", [&](BYTES& b) { memset(at(b, ktag + 512), 'A', 512); }, false},
      {"child outside", [&](BYTES& b) { cdxputbe32(at(b, child0), 0x7FFFFE00); }, true},
      {"child not on a page", [&](BYTES& b) { cdxputbe32(at(b, child0), 1030); }, true},
      {"child loops to the root", [&](BYTES& b) { cdxputbe32(at(b, child0), kroot); }, true},
      {"leaf overwritten", [&](BYTES& b) { memset(at(b, firstleaf(b, kroot)), 0xFF, CDX_PAGE); },
       true},
      {"leaf entry size", [&](BYTES& b) { at(b, firstleaf(b, kroot))[23] = 1; }, true},
      {"leaf key data overlaps", [&](BYTES& b) {
         // Bytes 22 and 19 are the width and the mask of the trailing count, cleared together so
         // that they agree. Keys then claim more room than the page has, and their data runs into
         // the entry table.
         uint8_t* leaf = at(b, firstleaf(b, kroot));
         leaf[22] = 0;   // no trailing counts: every key stored in full
         leaf[19] = 0; }, true},
      {"empty interior root", [&](BYTES& b) { cdxput16(at(b, kroot + 2), 0); }, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES b = base;
    c.harm(b);
    xicodesreset();
    EXPECT_EQ(exercise(b), c.opens);
    // At least one error must have been reported, or the loop below would pass with nothing to
    // check.
    ASSERT_FALSE(xicodes().empty());
    for (int code : xicodes()) EXPECT_EQ(code, XIE_BADFILE);
  }
}

// A child pointing back at its parent: the walk reports the loop at the first node met twice
// on its path, before any record comes back a second time.
TEST_F(CdxDamage, ALoopIsReportedAtTheFirstNodeMetTwice) {
  uint32_t n = cdxget16(at(base, kroot + 2));
  ASSERT_GT(n - 1, 0u);   // two children at least
  struct CASE {
    const char* what;
    uint32_t child;
    bool backward;
  } cases[] = {{"last child, forwards", n - 1, false}, {"first child, backwards", 0, true}};
  // The looping child is the last one the walk reaches in its direction, so the records of the
  // other children have come back before the loop is met.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES b = base;
    // Entries are 28 bytes and the child offset is the last 4 of them: child 1 has its pointer at
    // kroot + 12 + 28 + 24 = kroot + 64.
    cdxputbe32(at(b, kroot + 12 + c.child * 28 + 24), kroot);
    writebytes(bad, b);
    xiexpectloopreported(cdxengine(), bad, c.backward);
  }
}

TEST_F(CdxDamage, UnsoundFreeListIsLeftAlone) {
  // The first value lies on a page boundary but far past the end of the file, the second is off
  // any boundary (2 * 512 + 6), and 0 means an empty list.
  for (uint32_t free : {0x7FFFFE00u, 1030u, 0u}) {
    BYTES b = base;
    cdxput32(at(b, 4), free);
    writebytes(bad, b);
    XINDEX* x = xiindexopen(cdxengine(), bad.c_str());
    ASSERT_NE(x, nullptr);
    XTAG* t = xitag(x, "K");
    ASSERT_EQ(xikeyinsert(t, 9999, xikeytext("A", 1)), 0);
    xiindexclose(x);
    x = xiindexopen(cdxengine(), bad.c_str());
    // The 2000 built keys and the one just inserted, read after a reopen so that the file itself
    // is tested.
    EXPECT_EQ(xiwalk(xitag(x, "K")).size(), 2001u);
    xiindexclose(x);
  }
  // An unsound list is not even reported as an error.
  EXPECT_TRUE(xicodes().empty());
}

TEST_F(CdxDamage, RandomDamageNeverCrashes) {
  // Codes are not compared here, since a random change may fall where it does no harm.
  EXPECT_GT(xirandomdamage(base, 150, [&](const BYTES& b) { return exercise(b); }), 0);
}

}  // namespace
