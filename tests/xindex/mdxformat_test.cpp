// The ".MDX" bytes we write and read: numeric BCD keys as dBASE writes them and as other
// writers vary them, and a fresh file's header, tag table, tag headers and nodes.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/mdxint.h"

namespace {

// Two capital digits per byte with blanks between, so n bytes give 3n - 1 characters. That is why
// the first 16 bytes of a longer dump are its first 47 characters.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Fills up to the 12 bytes of a numeric key with zeros. The list may hold at most 12 values.
std::vector<uint8_t> bytes(std::initializer_list<int> head) {
  std::vector<uint8_t> b(12, 0);
  size_t i = 0;
  for (int v : head) b[i++] = uint8_t(v);
  return b;
}

// The rows pair a number with its first six bytes: 10 and 125 differ by one in the first byte,
// having two and three digits before the point, and the negative number has A9 where the positive
// ones have 29. Each form is also read back.
TEST(MdxFormat, NumbersAsDbaseWritesThem) {
  struct CASE {
    double v;
    const char* form;   // bytes 0-5
  } cases[] = {
      {0, "34 01 00 00 00 00"},     {10, "36 29 10 00 00 00"},   {125, "37 29 12 50 00 00"},
      {-200, "37 A9 20 00 00 00"},  {1000, "38 29 10 00 00 00"}, {1, "35 29 10 00 00 00"},
      {0.05, "33 29 50 00 00 00"},  {-0.0, "34 01 00 00 00 00"},
      {1234567.125, "3B 29 12 34 56 71"},
  };
  for (const CASE& c : cases) {
    uint8_t b[12];
    mdxnumform(c.v, b);
    EXPECT_EQ(hex(b, 6), c.form) << c.v;
    EXPECT_EQ(mdxnumvalue(b), c.v == 0 ? 0 : c.v) << c.v;
  }
  // Ten digits do not fit in the first six bytes of the form. The final 25 lands in byte 6, which
  // the table does not look at.
  uint8_t b[12];
  mdxnumform(1234567.125, b);
  EXPECT_EQ(hex(b + 6, 6), "25 00 00 00 00 00");
}

TEST(MdxFormat, OtherWritersDigitBytesReadAsNumbers) {
  struct CASE {
    std::vector<uint8_t> key;
    double v;
  } cases[] = {
      {bytes({0x35, 0x29, 0x10}), 1},
      {bytes({0x36, 0xFD, 0x16}), -16},
      {bytes({0x3A, 0x29, 0x43, 0x54, 0x34}), 435434},
      {bytes({0x3B, 0x21, 0x10, 0x23, 0x49, 0x50}), 1023495},
      {bytes({0x38, 0x41, 0x35, 0x73}), 3573},
      {bytes({0x38, 0x29, 0x45, 0x32}), 4532},
      {bytes({0x37, 0x0D, 0x01, 0x25}), 12.5},   // not normalised: a leading zero digit
  };
  for (const CASE& c : cases) EXPECT_EQ(mdxnumvalue(c.key.data()), c.v);
  // sorted as numbers, not as bytes
  EXPECT_LT(mdxnumcmp(cases[4].key.data(), cases[5].key.data()), 0);
  // 1 is above -16 although its first byte, 35, is below 36: a plain byte comparison would get the
  // pair before this and this one wrong.
  EXPECT_GT(mdxnumcmp(cases[0].key.data(), cases[1].key.data()), 0);
  uint8_t ours[12];
  mdxnumform(1, ours);
  EXPECT_EQ(mdxnumcmp(ours, cases[0].key.data()), 0);
  mdxnumform(12.5, ours);
  // The stored forms differ, 37 0D 01 25 against one without the leading zero digit, yet they must
  // count as the same key.
  EXPECT_EQ(mdxnumcmp(ours, cases[6].key.data()), 0);
  mdxnumform(-16.5, ours);
  EXPECT_LT(mdxnumcmp(ours, cases[1].key.data()), 0);
}

// Hands over three records per tag, out of key order, so the engine has to sort them. The amount 5
// comes twice, for records 1 and 3, which tests the unique tag. A nonzero answer from the sink
// stops the feed and is passed on.
int feed(void*, XTAG* t, const XISINK& sink) {
  std::string n = xitaginfo(t).name;
  const char* names[] = {"bravo", "alpha", "charlie"};
  double amts[] = {5, -2.5, 5};
  for (uint32_t i = 0; i < 3; i++) {
    XKEY k = n == "NAME" ? xikeytext(names[i], uint32_t(strlen(names[i])))
             : n == "AMT" ? xikeynum(amts[i]) : xikeydate(2460000 + i);
    if (int rc = sink.add(sink.self, i + 1, k)) return rc;
  }
  return 0;
}

TEST(MdxFormat, FreshFileBytes) {
  TempDir dir;
  std::string file = dir.file("orders.mdx");
  XTAGDEF d[3];
  // The name is given in lower case; the slot bytes and the feed expect it in capitals.
  d[0].name = "name", d[0].expr = "NAME", d[0].keylen = 10;
  d[1].name = "AMT", d[1].expr = "-AMOUNT", d[1].type = 'N', d[1].descending = true;
  d[1].unique = true;
  d[2].name = "ZDAY", d[2].expr = "DAY", d[2].type = 'D', d[2].forexpr = "AMOUNT > 0";
  XINDEX* x = xiindexcreate(mdxengine(), file.c_str(), d, 3, feed, nullptr);
  ASSERT_NE(x, nullptr);
  xiindexclose(x);
  std::string s = readbytes(file);
  auto b = [&](size_t off) { return reinterpret_cast<const uint8_t*>(s.data()) + off; };
  // 4 header pages, 3 tag headers, one leaf per tag: 8 blocks
  ASSERT_EQ(s.size(), 8u * 1024);
  EXPECT_EQ(b(0)[0], 2);
  EXPECT_EQ(std::string(s.data() + 4, 16), std::string("ORDERS\0\0\0\0\0\0\0\0\0\0", 16));
  // Numbers are stored low byte first: 00 04 at 22 is the block size 1024, 20 00 at 26 the slot
  // length 32, and 03 00 at 28 the tag count.
  EXPECT_EQ(hex(b(20), 12), "02 00 00 04 01 30 20 00 03 00 00 00");
  // Size in pages, 8192 / 512 = 16, then an empty free chain and its count of 0.
  EXPECT_EQ(hex(b(32), 12), "10 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(hex(b(512), 32).substr(0, 47), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(b(529)[0], 1);
  // slots: header page, name, field flag, threads (AMT left of NAME, ZDAY right), 2, type
  EXPECT_EQ(hex(b(544), 21), "04 00 00 00 4E 41 4D 45 00 00 00 00 00 00 00 10 02 03 00 02 43");
  EXPECT_EQ(hex(b(576), 21), "06 00 00 00 41 4D 54 00 00 00 00 00 00 00 00 00 00 00 01 02 4E");
  EXPECT_EQ(hex(b(608), 21), "08 00 00 00 5A 44 41 59 00 00 00 00 00 00 00 10 00 00 01 02 44");
  // tag headers: root, pages, format, type, 0, 1B, key length, keys per node, date flag,
  // item length, counter, 0, unique
  EXPECT_EQ(hex(b(4 * 512), 24),
            "0A 00 00 00 02 00 00 00 10 43 00 1B 0A 00 3F 00 00 00 10 00 01 00 00 00");
  // The key length 0C is 12. With the 4-byte record number an item takes 16 bytes, and 1012 / 16 =
  // 63 keys is the 3F. The last byte marks the tag as unique.
  EXPECT_EQ(hex(b(6 * 512), 24),
            "0C 00 00 00 02 00 00 00 48 4E 00 1B 0C 00 3F 00 00 00 10 00 01 00 00 01");
  // Date keys have 8 bytes, so an item takes 12 and a node holds 1012 / 12 = 84 keys, hex 54.
  EXPECT_EQ(hex(b(8 * 512), 24),
            "0E 00 00 00 02 00 00 00 10 44 00 1B 08 00 54 00 01 00 0C 00 01 00 00 00");
  EXPECT_EQ(std::string(s.data() + 6 * 512 + 24), "-AMOUNT");
  // From 248 come the first leaf and the root. They are both page 0E, as the tree is a single
  // leaf.
  EXPECT_EQ(hex(b(8 * 512 + 245), 11), "01 01 00 0E 00 00 00 0E 00 00 00");
  // The FOR expression starts on the second page of the tag header block.
  EXPECT_EQ(std::string(s.data() + 8 * 512 + 512), "AMOUNT > 0");
  // NAME's leaf: 3 keys, no previous leaf, items of record and key, then a zero pointer
  EXPECT_EQ(hex(b(10 * 512), 8), "03 00 00 00 00 00 00 00");
  // Record 2 was fed as alpha. The key is padded with blanks to 10 bytes, and two zero bytes bring
  // the item of 14 up to 16.
  EXPECT_EQ(std::string(s.data() + 10 * 512 + 8, 16), std::string("\2\0\0\0alpha     \0\0", 16));
  EXPECT_EQ(mdxget32(b(10 * 512 + 8 + 16)), 1u);
  EXPECT_EQ(mdxget32(b(10 * 512 + 8 + 32)), 3u);
  // The zero after the last item is what tells a leaf from an interior node.
  EXPECT_EQ(mdxget32(b(10 * 512 + 8 + 48)), 0u);
  // AMT (descending, unique): 5 from record 1, then -2.5
  EXPECT_EQ(hex(b(12 * 512), 8), "02 00 00 00 00 00 00 00");
  EXPECT_EQ(hex(b(12 * 512 + 8), 10), "01 00 00 00 35 29 50 00 00 00");
  // The second item, at 8 + 16. There is no third one: record 3 repeats the amount of record 1,
  // and the unique tag kept the earlier record.
  EXPECT_EQ(hex(b(12 * 512 + 24), 10), "02 00 00 00 35 A9 25 00 00 00");

  x = xiindexopen(mdxengine(), file.c_str());
  ASSERT_NE(x, nullptr);
  XTAGINFO z = xitaginfo(xitag(x, "ZDAY"));
  EXPECT_STREQ(z.forexpr, "AMOUNT > 0");
  EXPECT_EQ(z.type, 'D');
  EXPECT_EQ(xitagtype(xitag(x, "ZDAY"), 'D'), 0);
  EXPECT_EQ(xitagtype(xitag(x, "ZDAY"), 'N'), 0);   // dates arrive as numbers
  xicodesreset();
  EXPECT_EQ(xitagtype(xitag(x, "ZDAY"), 'C'), XIE_BADFILE);   // the file says otherwise
  // Done by hand, as these plain tests have no TearDown to remove the hook.
  xierrorhook(nullptr);
  xiindexclose(x);
}

TEST(MdxFormat, EngineRegistryAndExtensions) {
  EXPECT_EQ(xiengine("MDX"), &mdxengine());
  EXPECT_EQ(xiengine("CDX"), &cdxengine());
  EXPECT_EQ(xiengine("NTX"), nullptr);
  TempDir dir;
  XTAGDEF d;
  d.name = d.expr = "A";
  d.keylen = 4;
  // Without a feed the tag starts empty. XIO_LOG makes the extension .LDX; the same call without
  // it, further down, gives .MDX.
  XINDEX* x = xiindexcreate(mdxengine(), dir.file("LOG").c_str(), &d, 1, nullptr, nullptr, XIO_LOG);
  ASSERT_NE(x, nullptr);
  xiindexclose(x);
  // Header, tag table, one tag header and one empty leaf: four blocks.
  EXPECT_EQ(readbytes(dir.file("LOG.LDX")).size(), 4u * 1024);
  x = xiindexcreate(mdxengine(), dir.file("T").c_str(), &d, 1);
  ASSERT_NE(x, nullptr);
  xiindexclose(x);
  EXPECT_EQ(readbytes(dir.file("T.MDX")).size(), 4u * 1024);
  std::vector<XTAGDEF> many(48, d);
  // Sized in full before the pointers are taken. The definitions hold bare pointers into these
  // strings, so the vector must neither grow nor go away before the create calls are done.
  std::vector<std::string> names(48);
  for (int i = 0; i < 48; i++) {
    names[size_t(i)] = "T" + std::to_string(i);
    many[size_t(i)].name = names[size_t(i)].c_str();
  }
  xicodesreset();
  // 47 tags is the limit: one more is refused with an error, and 47 are created below.
  EXPECT_EQ(xiindexcreate(mdxengine(), dir.file("M").c_str(), many.data(), 48), nullptr);
  EXPECT_EQ(xicodes(), std::vector<int>{XIE_BADFILE});
  x = xiindexcreate(mdxengine(), dir.file("M").c_str(), many.data(), 47);
  ASSERT_NE(x, nullptr);
  xiindexclose(x);
  x = xiindexopen(mdxengine(), dir.file("M").c_str());
  ASSERT_NE(x, nullptr);
  // The last of the 47 tags, so the table is read to its end after reopening.
  EXPECT_NE(xitag(x, "T46"), nullptr);
  xiindexclose(x);
  xierrorhook(nullptr);
}

}  // namespace
