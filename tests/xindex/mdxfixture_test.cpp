// Real ".MDX" files written by other programs open, our walk of every tag matches Perl's
// XBase index_dump byte for byte (numeric BCD keys included), and every entry is found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/mdxint.h"

namespace {

class MdxFixture : public ::testing::Test {
 protected:
  std::string fx = fixturesdir();
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests can rely on fx being a
    // folder name.
    if (fx.empty()) GTEST_SKIP() << "fixtures folder absent (KST_FIXTURES)";
    xicodesreset();
  }
  void TearDown() override { xierrorhook(nullptr); }
};

// Entries in the tag's physical order, as index_dump reads them.
std::vector<XIENTRY> physical(XTAG* t) { return xiwalktop(t); }

// Same line layout as index_dump: raw key bytes, a blank and the record number.
std::string rawdump(const std::vector<XIENTRY>& es) {
  std::string out;
  for (const XIENTRY& e : es) out += e.key + " " + std::to_string(e.rec) + "\n";
  return out;
}

// Turns the stored bytes of a key back into a key to search with. Numbers go through mdxnumvalue,
// as their stored form is BCD, and dates are a double as it stands. The tag's type decides, so the
// key must come from the same tag.
XKEY keyof(XTAG* t, const std::string& key) {
  XTAGINFO info = xitaginfo(t);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(key.data());
  if (info.type == 'N') return xikeynum(mdxnumvalue(p));
  if (info.type == 'D') {
    double v;
    // Copied because the string's bytes need not be aligned for a double.
    memcpy(&v, p, 8);
    return xikeydate(v);
  }
  return xikeytext(key.data(), uint32_t(key.size()));
}

std::vector<std::string> mdxfiles(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    // Lowered for the comparison, since the folder has both .mdx and .MDX names. The path that is
    // returned keeps its own case.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && ext == ".mdx") out.push_back(e.path().string());
  }
  // A directory is listed in no particular order; sorting makes runs and their messages
  // comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(MdxFixture, EveryTagWalksAsIndexDumpReadsIt) {
  if (!haveindexdump()) std::cout << "index_dump (Perl XBase) not installed: own checks only\n";
  std::vector<std::string> files = mdxfiles(fx);
  // Keeps the test from passing on an empty or half-filled folder, where the loop would have
  // little to check.
  EXPECT_GE(files.size(), 20u);
  size_t numeric = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    // Read-only, as these are the shared fixture files themselves.
    XINDEX* x = xiindexopen(mdxengine(), path.c_str(), XIO_READONLY);
    ASSERT_NE(x, nullptr);
    for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) {
      XTAGINFO info = xitaginfo(t);
      SCOPED_TRACE(info.name);
      std::vector<XIENTRY> walk = physical(t);
      EXPECT_FALSE(walk.empty());
      if (haveindexdump()) {
        EXPECT_EQ(indexdump(path, info.name, "char"), rawdump(walk));
      }
      if (info.type == 'N') {   // BCD keys in value order, whatever their digit byte
        numeric++;
        std::vector<double> v;
        for (auto& e : walk) v.push_back(mdxnumvalue(reinterpret_cast<const uint8_t*>(e.key.data())));
        // A descending tag is turned round so that one ascending check serves both directions.
        // Equal neighbours pass.
        if (info.descending) std::reverse(v.begin(), v.end());
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      }
      // Seeks the walked entries again. The callback makes the search key, because the stored
      // bytes alone do not tell a number from text.
      xifindall(t, walk, [&](const std::string& key) { return keyof(t, key); });
    }
    xiindexclose(x);
  }
  // The order check above runs just for numeric tags, so this makes sure that there were some.
  EXPECT_GE(numeric, 5u);
  EXPECT_TRUE(xicodes().empty());
}

TEST_F(MdxFixture, ExpressionsFlagsAndNumbersOfRealTags) {
  XINDEX* x = xiindexopen(mdxengine(), (fx + "/dbdemos/master.mdx").c_str(), XIO_READONLY);
  ASSERT_NE(x, nullptr);
  // Asked for in lower case here and in capitals in a later test: the lookup accepts both.
  XTAGINFO sym = xitaginfo(xitag(x, "symbol"));
  EXPECT_TRUE(sym.unique);
  EXPECT_FALSE(sym.descending);
  EXPECT_EQ(sym.keylen, 7);
  XTAG* down = xitag(x, "GROWTHDESC");
  XTAGINFO desc = xitaginfo(down);
  EXPECT_TRUE(desc.descending);
  EXPECT_EQ(desc.type, 'N');
  EXPECT_STREQ(desc.expr, "PROJ_GRTH");
  ASSERT_EQ(xitop(down), 0);   // the tag's direction: the highest growth first
  uint32_t len = 0;
  EXPECT_EQ(mdxnumvalue(xikey(down, &len)), 317);
  EXPECT_EQ(len, 12u);
  // An exact hit gives 0, while the value 207, which is missing, stops at its neighbour in the
  // tag's own direction.
  EXPECT_EQ(xiseek(down, xikeynum(206)), 0);
  EXPECT_EQ(xiseek(down, xikeynum(207)), XI_AFTER);   // the next lower value
  EXPECT_EQ(mdxnumvalue(xikey(down, nullptr)), 206);
  xiindexclose(x);

  // unique only through the key-format byte
  x = xiindexopen(mdxengine(), (fx + "/dbdemos/industry.mdx").c_str(), XIO_READONLY);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(xitaginfo(xitag(x, "IND_CODE")).unique);
  xiindexclose(x);

  x = xiindexopen(mdxengine(), (fx + "/blipper-dbase5/NAMES.MDX").c_str(), XIO_READONLY);
  ASSERT_NE(x, nullptr);
  std::vector<std::string> names;
  for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) names.push_back(xitaginfo(t).name);
  // The order in which the tags are handed out, which is not alphabetical.
  EXPECT_EQ(names, (std::vector<std::string>{"NAME", "CITY", "ZIP", "TRIMNAME"}));
  EXPECT_STREQ(xitaginfo(xitag(x, "TRIMNAME")).expr, "TRIM(Lastname)+Firstname");
  EXPECT_EQ(xitaginfo(xitag(x, "NAME")).keylen, 25);
  xiindexclose(x);
  EXPECT_TRUE(xicodes().empty());
}

TEST_F(MdxFixture, ChangesToARealFileKeepItsOrder) {
  TempDir dir;
  std::string file = dir.file("master.mdx");
  // The changes go to a copy, so the fixture stays as it is for other tests.
  writebytes(file, readbytes(fx + "/dbdemos/master.mdx"));
  XINDEX* x = xiindexopen(mdxengine(), file.c_str());
  ASSERT_NE(x, nullptr);
  XTAG* up = xitag(x, "GROWTHASC");
  XTAG* down = xitag(x, "GROWTHDESC");
  XTAG* sym = xitag(x, "SYMBOL");
  for (uint32_t rec = 200; rec < 260; rec++) {   // values the file has, and new ones
    // Records divisible by 3 get a value of their own, such as 201 * 1.5 = 301.5, and the rest get
    // 206, which the file already has. That gives a run of 40 equal keys to be kept in record
    // order.
    double v = rec % 3 ? 206 : rec * 1.5;
    ASSERT_EQ(xikeyinsert(up, rec, xikeynum(v)), 0);
    ASSERT_EQ(xikeyinsert(down, rec, xikeynum(v)), 0);
    std::string k = "Z" + std::to_string(rec);
    ASSERT_EQ(xikeyinsert(sym, rec, xikeytext(k.data(), uint32_t(k.size()))), 0);
  }
  std::vector<XIENTRY> before = xiwalktop(sym);
  ASSERT_FALSE(before.empty());
  // The key already exists in a unique tag, so record 999 is refused and the count expected below
  // leaves it out.
  EXPECT_EQ(xikeyinsert(sym, 999, xikeytext(before[0].key.data(), 7)), XI_UNIQUE);
  // Taken from the middle of the walk. The removal names the record as well as the key, because
  // other records can share the value.
  XIENTRY gone = xiwalktop(down)[5];
  ASSERT_EQ(xikeyremove(down, gone.rec, keyof(down, gone.key)), 0);
  xiindexclose(x);
  x = xiindexopen(mdxengine(), file.c_str(), XIO_READONLY);
  ASSERT_NE(x, nullptr);
  for (const char* name : {"GROWTHASC", "GROWTHDESC", "SYMBOL"}) {
    SCOPED_TRACE(name);
    XTAG* t = xitag(x, name);
    std::vector<XIENTRY> walk = xiwalktop(t);
    // Sixty entries were added to each tag, and one was taken from GROWTHDESC afterwards.
    EXPECT_EQ(walk.size(), std::string(name) == "GROWTHDESC" ? 169u : 170u);
    for (size_t i = 1; i < walk.size(); i++) {   // the tag's order, equal keys by record
      // BCD keys do not sort by their bytes, so numbers need mdxnumcmp, while text compares as it
      // is.
      int c = xitaginfo(t).type == 'N'
                  ? mdxnumcmp(reinterpret_cast<const uint8_t*>(walk[i - 1].key.data()),
                              reinterpret_cast<const uint8_t*>(walk[i].key.data()))
                  : walk[i - 1].key.compare(walk[i].key);
      // Turns the key order for a descending tag. Equal keys stay at 0, so their records must
      // still rise.
      if (xitaginfo(t).descending) c = -c;
      EXPECT_TRUE(c < 0 || (c == 0 && walk[i - 1].rec < walk[i].rec)) << i;
    }
    if (haveindexdump()) {
      EXPECT_EQ(indexdump(file, name, "char"), rawdump(walk));
    }
  }
  xiindexclose(x);
  EXPECT_TRUE(xicodes().empty());
}

TEST_F(MdxFixture, OtherIndexKindsAreRefused) {
  for (const char* f : {"dbd-xbase/ndx-char.ndx", "dbd-xbase/rooms.cdx"}) {
    xicodesreset();
    EXPECT_EQ(xiindexopen(mdxengine(), (fx + "/" + f).c_str(), XIO_READONLY), nullptr) << f;
    // Exactly one error for each file: a second report for the same refusal would fail as well.
    EXPECT_EQ(xicodes(), std::vector<int>{XIE_BADFILE}) << f;
  }
}

}  // namespace
