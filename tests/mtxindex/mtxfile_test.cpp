// MTX file format: the bytes of a fresh file, tag block places, and the checks that refuse a
// damaged header or tag block.
#include <gtest/gtest.h>

#include <string>

#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

// Checks the file format from both sides: the bytes a creation writes and the bytes an open
// accepts. goldenfile() assembles a complete two-tag file by hand with hex() and zeros(). One test
// compares a newly created file with it, and two more open it, either whole or with a few bytes
// altered. A step yields 0 or a message number, and MSGLOG shows whether that number was also
// reported. FILEFIX holds the directory, table and index a test works on.
std::string hex(const char* h) {
  std::string out;
  for (const char* p = h; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out += char(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

std::vector<TFIELD> fields() { return {{"NAME", 'C', 10}, {"NUM", 'N', 6}}; }
// The second expression is lower case with blanks inside, yet the golden file holds "NUM", so the
// byte comparison also covers the clean-up of the text.
std::vector<TTAG> twotags() { return {{"NAME", "name", false, false}, {"NUMD", "n u m", true, true}}; }

// The file a two-tag creation must write, capacity 4: nodes from 2 * 283 + 6 = 572.
std::string goldenfile() {
  // Format 1, a reserved byte, then the tag count 2 and the capacity 4 as two-byte numbers, low
  // byte first.
  std::string header = hex("01 00 02 00 04 00");
  // A tag block is root (4), zeros (8), blank-padded name (8), three flag bytes, key length (2),
  // expression length (2) and 256 bytes of text: 283 in all. Roots are stored negated.
  std::string tag1 = hex("C4 FD FF FF 00 00 00 00 00 00 00 00") + "NAME    " + hex("00 00 00 0A 00 04 00") +
                     "NAME" + zeros(252);   // root -572; key length 10; expression "NAME"
  std::string tag2 = hex("84 FD FF FF 00 00 00 00 00 00 00 00") + "NUMD    " + hex("01 01 01 08 00 03 00") +
                     "NUM" + zeros(253);    // root -636; unique, descending, numeric, key 8
  // An 8-byte head, then room for 4 entries of record number plus key: 8 + 4 * 14 = 64 bytes,
  // which puts the second leaf at 572 + 64 = 636. The owner is the offset of the tag's block.
  std::string leaf1 = hex("06 00 00 00 01 00 01 00") + zeros(4 * 14);   // owner 6, written once
  std::string leaf2 = hex("21 01 00 00 01 00 01 00") + zeros(4 * 12);   // owner 289
  return header + tag1 + tag2 + leaf1 + leaf2;
}

struct FILEFIX {
  TempDir dir;
  std::string path = dir.file("CUST.MTX");
  TTABLE t{fields()};
  MTXINDEX ix;
  // Runs before the members are destroyed, so the table and the directory still exist while the
  // index is released.
  ~FILEFIX() { mtxstorefree(&ix); }
};

TEST(MtxFile, FreshTwoTagFileMatchesGoldenBytes) {
  FILEFIX f;
  mtxstoreinit(&f.ix, &f.t.kt, "CUST");
  int h = pfcreate(f.path.c_str(), PF_DENYNONE);
  ASSERT_EQ(mtxfilenew(&f.ix, h, 2, 4), 0);
  EXPECT_EQ(pfsize(h), 2 * 283 + 6);   // tag blocks only, before the first node
  std::vector<TTAG> tags = twotags();
  for (int t = 1; t <= 2; t++) {
    const TTAG& g = tags[size_t(t - 1)];
    ASSERT_EQ(mtxtagdefine(&f.ix, t, g.expr.c_str(), g.name.c_str(), g.descending, g.unique), 0);
    // Roots are made in tag order, which is what places tag 1 at 572 and tag 2 at 636.
    ASSERT_EQ(mtxtagnewroot(&f.ix, t, true), 0);
  }
  ASSERT_EQ(mtxheaderwrite(&f.ix), 0);
  std::string bytes = readbytes(f.path);
  // 572 bytes of header and tag blocks, then leaves of 64 and 8 + 4 * 12 = 56 bytes.
  EXPECT_EQ(bytes.size(), 692u);
  EXPECT_EQ(bytes, goldenfile());
  VFILE v = mtxverify(bytes);
  EXPECT_TRUE(v.ok()) << v.report();
}

TEST(MtxFile, TagBlocksSitAtFixedOffsets) {
  EXPECT_EQ(mtxblockoffset(1), 6);
  EXPECT_EQ(mtxblockoffset(2), 289);
  // 6 + 63 * 283, the last block a file can have: 64 tags are accepted below and 65 give message
  // 150.
  EXPECT_EQ(mtxblockoffset(64), 17835);
  FILEFIX f;
  std::vector<TTAG> tags;
  for (int i = 1; i <= 64; i++) tags.push_back({"T" + std::to_string(i), "NAME"});
  ASSERT_EQ(mtxtestcreate(&f.ix, f.t, f.path, tags, 32), 0);
  std::string bytes = readbytes(f.path);
  EXPECT_EQ(bytes.substr(17835 + 12, 8), "T64     ");
  VFILE v = mtxverify(bytes);
  EXPECT_TRUE(v.ok()) << v.report();
  EXPECT_EQ(v.tags.size(), 64u);
  tags.push_back({"T65", "NAME"});
  MSGLOG log;
  EXPECT_EQ(mtxtestcreate(&f.ix, f.t, f.dir.file("BIG.MTX"), tags, 32), 150);
}

TEST(MtxFile, TagDefinitionsStoreTheExpressionAsTheFileKeepsIt) {
  FILEFIX f;
  MSGLOG log;
  mtxstoreinit(&f.ix, &f.t.kt, "CUST");
  ASSERT_EQ(mtxfilenew(&f.ix, pfcreate(f.path.c_str(), PF_DENYNONE), 1, 32), 0);
  ASSERT_EQ(mtxtagdefine(&f.ix, 1, "subs( name , 2 )", "LongTagName", false, false), 0);
  MTXTAGDESC* d = mtxdesc(&f.ix, 1);
  // The text starts 27 bytes into the block, and reading it as a C string relies on the zero after
  // it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d) + 27), "SUBS(NAME,2)");
  EXPECT_EQ(int(d->exprlen), 12);
  EXPECT_EQ(std::string(d->name, 8), "LongTagN");
  // NAME is 10 wide and the key starts at its second character, which leaves 9.
  EXPECT_EQ(int(d->keylen), 9);
  struct CASE {
    std::string expr;
    int msg;
  } cases[] = {{"", 148}, {"   ", 148}, {std::string(256, 'N'), 148}, {"NAMEX", 147}};
  for (const CASE& c : cases) {
    EXPECT_EQ(mtxtagdefine(&f.ix, 1, c.expr.c_str(), "X", false, false), c.msg) << c.expr;
    EXPECT_EQ(log.last(), c.msg);
  }
}

TEST(MtxFile, DamagedHeadersAndTagBlocksAreRefused) {
  struct CASE {
    const char* what;
    size_t at;           // byte to change
    std::string bytes;   // new bytes there; empty: cut the file at `at`
    int msg;             // 0: opens
  } cases[] = {
      {"reserved byte set", 1, hex("07"), 0},
      {"format 2", 0, hex("02"), 150},
      {"no tags", 2, hex("00 00"), 150},
      {"65 tags", 2, hex("41 00"), 150},
      {"negative tag count", 2, hex("FF FF"), 150},
      {"capacity 3", 4, hex("03 00"), 150},
      {"capacity 251", 4, hex("FB 00"), 150},
      {"short header", 5, "", 152},
      {"short tag block", 289 + 100, "", 152},
      {"key length not what the expression gives", 6 + 23, hex("0C 00"), 150},
      {"numeric flag lost", 289 + 22, hex("00"), 150},
      {"expression length 0", 6 + 25, hex("00 00"), 150},
      {"expression length 300", 6 + 25, hex("2C 01"), 150},
      {"key length 0", 289 + 23, hex("00 00"), 150},
      {"expression names no field", 6 + 27, "NAMX", 147},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FILEFIX f;
    std::string bytes = goldenfile();
    // Zero bytes count towards the length of a hex() string, so "00 00" still replaces two bytes
    // and only "" cuts the file.
    if (c.bytes.empty())
      bytes.resize(c.at);
    else
      bytes.replace(c.at, c.bytes.size(), c.bytes);
    writebytes(f.path, bytes);
    MSGLOG log;
    EXPECT_EQ(mtxtestopen(&f.ix, f.t, f.path), c.msg);
    // last() is 0 when nothing was reported, so the case that opens must also stay silent.
    EXPECT_EQ(log.last(), c.msg);
    if (c.msg == 150 || c.msg == 152) {
      EXPECT_EQ(log.msgs.back().second, "CUST");
    }
  }
}

TEST(MtxFile, OpenReadsTheTagsBack) {
  FILEFIX f;
  writebytes(f.path, goldenfile());
  ASSERT_EQ(mtxtestopen(&f.ix, f.t, f.path), 0);
  EXPECT_EQ(f.ix.hdr.capacity, 4);
  EXPECT_EQ(f.ix.slottag, 2);
  MTXTAGDESC* d = mtxdesc(&f.ix, 2);
  EXPECT_EQ(std::string(d->name, 8), "NUMD    ");
  EXPECT_EQ(int(d->root), -636);
  EXPECT_EQ(d->descending + d->unique + d->numeric, 3);
  // Sized by the longest key of the two tags, 10 rather than 8: 18 * 5 + 12 = 102 bytes.
  EXPECT_EQ(f.ix.buf.size(), size_t((10 + 8) * 5 + 12));   // one entry over the capacity
}

}  // namespace
