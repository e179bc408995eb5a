// The bytes our CDX engine writes: key forms, headers, compressed leaves, the change counter
// and the free list.
#include <gtest/gtest.h>

#include "platform/pfile.h"
#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/cdxint.h"

namespace {

// Creates index files through the public calls, then reads their raw bytes and compares them with
// hex strings and numbers at fixed offsets. The file header is at 0, the tag directory at 1024 and
// the first tag's header at 1536. The fixture owns one open index and closes it after the test; a
// test that closes it earlier sets the pointer to null or opens another. Later tests make many
// changes and look at the change counter, the free list and the splitting of a full leaf.
std::string hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  // The high half of the byte comes first, so 0x0A gives "0A" and bytes appear in file order.
  for (size_t i = 0; i < n; i++) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

// Points into the string's own buffer, so the string must outlive the pointer. A temporary from
// readbytes() is good until the end of the full expression that uses it.
const uint8_t* at(const std::string& b, size_t off) {
  return reinterpret_cast<const uint8_t*>(b.data()) + off;
}

struct CdxFormat : ::testing::Test {
  TempDir dir;
  std::string file = dir.file("F.CDX");
  XINDEX* x = nullptr;
  void TearDown() override { xiindexclose(x); }
  // A failed ASSERT returns from this helper but not from the test that called it.
  void make(std::vector<XTAGDEF> defs) {
    x = xiindexcreate(cdxengine(), file.c_str(), defs.data(), int(defs.size()));
    ASSERT_NE(x, nullptr);
  }
};

// The definition keeps the name and expression as pointers, so the caller's strings must live
// until the index is created. Length 0 is used for numbers and dates, whose keys are 8 bytes.
XTAGDEF tagdef(const char* name, const char* expr, char type, uint16_t len) {
  XTAGDEF d;
  d.name = name;
  d.expr = expr;
  d.type = type;
  d.keylen = len;
  return d;
}

// Bytes are stored high end first so that a plain byte comparison sorts by value. A positive
// double gets its sign bit flipped: 1 is 3FF0..., stored as BFF0.... A negative one has all bits
// inverted: -1 is BFF0..., stored as 400FFF.... Minus zero must give the same bytes as zero, or
// the two would be different keys.
TEST_F(CdxFormat, NumbersAndDatesTakeTheSortableDoubleForm) {
  make({tagdef("N", "AMOUNT", 'N', 0), tagdef("D", "DAY", 'D', 0)});
  struct CASE {
    double v;
    const char* bytes;
  } cases[] = {
      {1, "BFF0000000000000"},  {-1, "400FFFFFFFFFFFFF"}, {0, "8000000000000000"},
      {-0.0, "8000000000000000"}, {0.5, "BFE0000000000000"},
      {2451545, "C142B42C80000000"},   // 2000-01-01 as a Julian day
  };
  uint8_t out[8];
  uint32_t len = 0;
  for (const CASE& c : cases) {
    ASSERT_EQ(xikeyform(xitag(x, "N"), xikeynum(c.v), out, &len), 0);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(hex(out, 8), c.bytes) << c.v;
  }
  // A date key takes the same form as the number of its Julian day.
  ASSERT_EQ(xikeyform(xitag(x, "D"), xikeydate(2451545), out, &len), 0);
  EXPECT_EQ(hex(out, 8), "C142B42C80000000");
}

TEST_F(CdxFormat, HeadersSayWhatTheTagsAre) {
  XTAGDEF u = tagdef("cust", "UPPER(CUST)", 'C', 10);
  u.unique = true;
  XTAGDEF d = tagdef("AMT", "AMOUNT", 'N', 0);
  d.descending = true;
  make({u, d});
  // Closed before the bytes are read; the null pointer keeps TearDown from closing it again.
  xiindexclose(x);
  x = nullptr;
  std::string b = readbytes(file);
  ASSERT_EQ(b.size() % 512, 0u);
  EXPECT_EQ(cdxget32(at(b, 0)), 1024u);   // directory root
  // The key length is stored low byte first, so 0A00 is 10, the width of a tag name in the
  // directory.
  EXPECT_EQ(hex(at(b, 12), 4), "0A00E001");
  // Five 16-bit numbers: the descending flag, then position and length of the FOR text, then of
  // the key expression. An empty text still counts its ending zero byte, hence the lengths of 1.
  EXPECT_EQ(hex(at(b, 502), 10), "00000100010000000100");
  // directory: a root leaf, names sorted, records = tag header offsets in file order
  CDXNODE dirnode;
  ASSERT_TRUE(cdxnodedecode(at(b, 1024), dirnode, 10, ' '));
  EXPECT_EQ(dirnode.attr, 3);
  ASSERT_EQ(dirnode.count(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dirnode.key(0)), 10), "AMT       ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dirnode.key(1)), 10), "CUST      ");
  uint32_t cust = dirnode.recs[1], amt = dirnode.recs[0];
  // The first tag header follows the directory's 512-byte leaf at 1024. The name order puts AMT
  // first, but CUST was defined first and so lies earlier in the file.
  EXPECT_EQ(cust, 1536u);
  EXPECT_LT(cust, amt);
  EXPECT_EQ(hex(at(b, cust + 12), 4), "0A006101");   // key length 10, unique compact compound
  EXPECT_EQ(hex(at(b, cust + 502), 10), "00000C00010000000C00" /* lengths 12, 1, 12 */);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(b, cust + 512)), 12),
            std::string("UPPER(CUST)\0", 12));
  // The definition gave length 0; the header holds the real 8. The options byte is 60 here and 61
  // for the unique tag, so uniqueness is its lowest bit.
  EXPECT_EQ(hex(at(b, amt + 12), 4), "08006001");
  EXPECT_EQ(cdxget16(at(b, amt + 502)), 1);          // descending
}

TEST_F(CdxFormat, LeavesStoreOnlyWhatDiffers) {
  make({tagdef("NAME", "NAME", 'C', 10)});
  XTAG* t = xitag(x, "NAME");
  ASSERT_EQ(xikeyinsert(t, 3, xikeytext("ABCD", 4)), 0);
  ASSERT_EQ(xikeyinsert(t, 7, xikeytext("ABXY", 4)), 0);
  ASSERT_EQ(xikeyinsert(t, 200, xikeytext("", 0)), 0);
  std::string b = readbytes(file);
  // A tag header begins with the offset of its root page, which is the only leaf here.
  const uint8_t* leaf = at(b, cdxget32(at(b, 1536)));
  EXPECT_EQ(hex(leaf, 4), "03000300");                 // root leaf, 3 keys
  // Record 200 needs 8 bits and a count up to 10 needs 4, so an entry takes 8 + 4 + 4 = 16 bits.
  EXPECT_EQ(hex(leaf + 14, 10), "FF0000000F0F08040402");   // R 8, D 4, T 4, 2 bytes an entry
  // "" (all blank): nothing stored; "ABCD": 4 bytes, 6 trailing; "ABXY": 2 shared, 2 stored
  EXPECT_EQ(hex(leaf + 24, 6), "C8A0036007" "62");
  // Key bytes fill the page from its end backwards, so the later key's "XY" stands before "ABCD".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leaf + 506), 6), "XYABCD");
  EXPECT_EQ(cdxget16(leaf + 12), 488 - 6 - 6);         // free bytes
}

TEST_F(CdxFormat, EveryChangeMovesTheCounter) {
  make({tagdef("NAME", "NAME", 'C', 10)});
  XTAG* t = xitag(x, "NAME");
  // The counter is stored high byte first, unlike the offsets in the same header.
  uint32_t before = cdxgetbe32(at(readbytes(file), 8));
  xikeyinsert(t, 1, xikeytext("A", 1));
  xikeyinsert(t, 2, xikeytext("B", 1));
  xikeyremove(t, 1, xikeytext("A", 1));
  EXPECT_EQ(cdxgetbe32(at(readbytes(file), 8)), before + 3);
  xikeyremove(t, 1, xikeytext("A", 1));   // nothing removed, nothing written
  EXPECT_EQ(cdxgetbe32(at(readbytes(file), 8)), before + 3);
}

TEST_F(CdxFormat, FreedPagesAreReused) {
  make({tagdef("NAME", "NAME", 'C', 30)});
  XTAG* t = xitag(x, "NAME");
  // 7919 and 5000 have no common factor, so the keys for i below 5000 are distinct and arrive
  // scattered: i = 1 gives 2919, i = 2 gives 838. That spreads the splits over the tree.
  auto k = [](int i) { return "KEY" + std::to_string(i * 7919 % 5000) + std::string(20, 'q'); };
  for (int i = 0; i < 3000; i++) {
    std::string s = k(i);
    ASSERT_EQ(xikeyinsert(t, uint32_t(i + 1), xikeytext(s.data(), uint32_t(s.size()))), 0);
  }
  size_t grown = readbytes(file).size();
  for (int i = 0; i < 2500; i++) {
    std::string s = k(i);
    ASSERT_EQ(xikeyremove(t, uint32_t(i + 1), xikeytext(s.data(), uint32_t(s.size()))), 0);
  }
  std::string b = readbytes(file);
  uint32_t free = cdxget32(at(b, 4));
  EXPECT_NE(free, 0u);
  int freepages = 0;
  // The header points to the first free page, and each free page begins with the offset of the
  // next. The bound of 1000 ends the loop if the chain runs in a circle.
  for (uint32_t f = free; f && freepages < 1000; f = cdxget32(at(b, f))) freepages++;
  EXPECT_GT(freepages, 50);
  for (int i = 0; i < 2500; i++) {
    std::string s = k(i);
    ASSERT_EQ(xikeyinsert(t, uint32_t(i + 1), xikeytext(s.data(), uint32_t(s.size()))), 0);
  }
  // The second filling may split pages differently, so eight pages of growth are allowed.
  EXPECT_LE(readbytes(file).size(), grown + 512 * 8);
  EXPECT_EQ(xiwalk(t).size(), 3000u);
}

TEST_F(CdxFormat, ExtensionsAndTheUniqueBit) {
  XTAGDEF d = tagdef("NAME", "NAME", 'C', 10);
  std::string log = dir.file("LOGTABLE");
  x = xiindexcreate(cdxengine(), log.c_str(), &d, 1, nullptr, nullptr, XIO_LOG);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(pfexists((log + ".LDX").c_str()));
  xiindexclose(x);
  // Opened with XIO_LOG again, so that the same extension is added to the bare name.
  x = xiindexopen(cdxengine(), log.c_str(), XIO_LOG);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(xitagunique(xitag(x, "NAME"), true), 0);
  xiindexclose(x);
  x = nullptr;
  std::string b = readbytes(log + ".LDX");
  // The options byte of the first tag header: changing uniqueness on an open tag must reach the
  // file.
  EXPECT_EQ(b[1536 + 14], 0x61);
  x = xiindexopen(cdxengine(), (dir.file("F")).c_str());   // ".CDX" added: not there
  EXPECT_EQ(x, nullptr);
}

TEST_F(CdxFormat, SplitOfALeafWhoseEntriesWidenKeepsEveryPieceInItsPage) {
  // 162 keys that store almost nothing fill a leaf of 240-byte keys (3 bytes an entry); a
  // long key goes into the middle with a record number that widens every entry to 4 bytes
  make({tagdef("K", "K", 'C', 240)});
  XTAG* t = xitag(x, "K");
  // Equal keys store nothing after the first, so the leaf holds 162 * 3 entry bytes and one byte
  // each for "X" and "Y": 488, exactly its room.
  for (uint32_t r = 1; r <= 81; r++) ASSERT_EQ(xikeyinsert(t, r, xikeytext("X", 1)), 0);
  for (uint32_t r = 82; r <= 162; r++) ASSERT_EQ(xikeyinsert(t, r, xikeytext("Y", 1)), 0);
  std::string big = "X" + std::string(239, 'Z');
  // Record 300 needs 9 bits, and 9 + 8 + 8 = 25 bits take 4 bytes. The long key stores 239 bytes
  // of its own, so together with the 81 entries on either side it exceeds 488 bytes, and no cut
  // into two pages fits.
  ASSERT_EQ(xikeyinsert(t, 300, xikeytext(big.data(), 240)), 0);
  std::vector<XIENTRY> all = xiwalk(t);
  ASSERT_EQ(all.size(), 163u);
  // The 81 "X" keys take places 0 to 80, and blanks sort before "Z", so the long key is at 81.
  EXPECT_EQ(all[81].key, big);
  EXPECT_EQ(all[81].rec, 300u);
  xiindexclose(x);
  x = xiindexopen(cdxengine(), file.c_str());
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(xiwalk(xitag(x, "K")) == all);
}

}  // namespace
