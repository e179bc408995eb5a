// Memo files: ".DBT" and ".DBX" layouts, texts, block maps and allocation, lazy writes, locks,
// two copies of the program sharing one memo file, and the outside readers and writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "core/mem.h"
#include "core/report.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/tableerr.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"
#include "tests/table/xbasedump.h"

namespace {

namespace fs = std::filesystem;

// Eight two-byte characters with no 0x1A among them. Three of the second bytes are 0x5C, the ASCII
// backslash, and one is 0x41, the letter A, so code that handled these texts byte by byte as ASCII
// could go wrong here.
const std::string BIG5 = "\xA4\xA4\xA4\xE5\xB3\xC6\xB5\xF9\xA1\x41\xB3\x5C\xA5\x5C\xBB\x5C";

std::string blanks(size_t n) { return std::string(n, ' '); }

// The 10 bytes a record's memo field holds for this block. It goes through memorefset itself, so a
// test compares block numbers and does not depend on how a reference is laid out.
std::string ref(uint32_t block) {
  std::string r(10, ' ');
  memorefset(r.data(), block);
  return r;
}

// A text of n bytes that differs from every other (n, seed).
std::string text(size_t n, int seed = 0) {
  // Only the letters A to Z come out, so a text never holds a blank, a NUL or the end mark 0x1A.
  // With seed 0 it begins A, H, O, V, C. The i / 26 term moves each run of 26 letters on by one
  // (index 26 gives B, not A), so a block read from the wrong place does not look like the right
  // one.
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('A' + (i * 7 + size_t(seed) * 13 + i / 26) % 26);
  return s;
}

// The file is read anew on each call, so this shows what is on the disk now. A range that runs
// past the end gives fewer bytes, and a start past the end gives an empty string where substr
// alone would throw.
std::string slice(const std::string& path, size_t at, size_t n) {
  std::string b = readbytes(path);
  return at < b.size() ? b.substr(at, n) : std::string();
}

// Low byte first: 256 becomes 00 01 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// The map page of a group without values, for block size b. It is 8 * b bytes long: 8 header bytes
// with the block size in them, then one status character per block, '0' for free. The page fills
// the group's first 8 blocks, and a block's index in the group is also the offset of its status
// byte. For b = 32 that makes 256 bytes, 256 blocks, and 248 of them for values.
std::string emptypage(int b) {
  std::string head = std::string("\x93\x08", 2) + le32(uint32_t(b)) + "HH";
  return head + std::string(size_t(8 * b - 8), '0');
}

// Gives an empty string for a blank reference and for a failed read alike, so a test that must
// tell them apart also looks at lasterror or reportlog(). The buffer is freed here, on both ways.
std::string get(MEMOFILE* m, const std::string& r) {
  MEMOBUF buf;
  int32_t n = memoget(m, r.c_str(), &buf);
  std::string s = n > 0 ? std::string(buf.text, size_t(n)) : std::string();
  memfree(buf.text);
  return s;
}

// Empty words are kept: "a  b" gives three, and an empty string gives one. An empty memo leaves
// nothing between its blanks in a line of hex, and dropping it would shift the fields behind it.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> v;
  size_t at = 0;
  for (size_t sp; (sp = s.find(' ', at)) != std::string::npos; at = sp + 1)
    v.push_back(s.substr(at, sp - at));
  v.push_back(s.substr(at));
  return v;
}

// A newline at the end adds no empty last line, but an empty line inside the output stays, as it
// stands for a record whose memo is empty.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

// The memo texts of a table as Perl's XBase module reads them: one line per record, the memo
// fields' values in hex separated by blanks ("-" for none).
std::vector<std::string> perlmemos(const std::string& dbf) {
  // get_record gives the deletion flag first, which the shift drops. The values are printed in hex
  // so that line breaks and high bytes inside a memo cannot upset the split into lines and words.
  const char* script =
      "my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;"
      "my @n = $t->field_names; my @ty = $t->field_types;"
      "my @m = grep { $ty[$_] eq 'M' } 0..$#n;"
      "for my $i (0..$t->last_record) { my @r = $t->get_record($i, map { $n[$_] } @m);"
      " shift @r; print join(' ', map { defined $_ ? unpack('H*', $_) : '-' } @r), \"\\n\"; }";
  // Perl's error output is joined to the lines, so a failed run shows up as a wrong number of
  // records with its message in the first line.
  return lines(
      runoutput("perl -MXBase -e " + shellquote(script) + " " + shellquote(dbf) + " 2>&1"));
}

// Our memo texts of a table file parsed here (tables of other programs may hold field types the
// table layer refuses): one line per record as perlmemos gives them.
std::vector<std::string> ourmemos(const std::string& dbf) {
  // The header is read by hand: record count at bytes 4 to 7, header length at 8, record length at
  // 10, all low byte first. The memo layer is still the one under test, as each value goes through
  // get().
  std::string b = readbytes(dbf);
  auto u16 = [&](size_t at) { return size_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
  uint32_t count = uint32_t(u16(4) | u16(6) << 16);
  size_t hdrlen = u16(8), reclen = u16(10);
  std::vector<size_t> memooffsets;
  // Offset 0 of a record is the deletion flag, so the first field starts at 1.
  size_t off = 1;
  // Field descriptors are 32 bytes each and start at byte 32. The list ends at a 0x0D, or at the
  // header length if that comes first.
  for (size_t at = 32; at + 32 <= hdrlen && b[at] != '\x0D'; at += 32) {
    if (b[at + 11] == 'M') memooffsets.push_back(off);
    // A character field may be longer than 255 bytes, with the high part of its length in byte 17:
    // 44 and 1 there mean 44 + 256 = 300. For other types byte 17 is a count of decimals and must
    // not be added, or the offsets behind it would be wrong.
    off += uint8_t(b[at + 16]) + (b[at + 11] == 'C' ? 256 * uint8_t(b[at + 17]) : 0);
  }
  // This area has no open table. It only carries the format and the path for the memo file, and it
  // must outlive m, which is freed before the return.
  WORKAREA owner;
  owner.hdr.format = uint8_t(b[0]);
  owner.path = ctypenew(dbf.c_str());
  MEMOFILE* m = memoinit(&owner, dbf.c_str(), owner.hdr.format, 0);
  std::vector<std::string> out;
  for (uint32_t r = 0; r < count; ++r) {
    std::string line;
    for (size_t k = 0; k < memooffsets.size(); ++k) {
      // The reference is taken as the other program wrote it, without any clean-up.
      std::string refbytes = b.substr(hdrlen + r * reclen + memooffsets[k], 10);
      std::string t = get(m, refbytes);
      std::string hex;
      char two[3];
      for (unsigned char c : t) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
      }
      // The blank is added even when a value is empty, so that words() finds as many entries as
      // the table has memo fields.
      line += (k ? " " : "") + hex;
    }
    out.push_back(line);
  }
  memofree(m);
  return out;
}

// Fixture for tests that work on a memo file directly through create(), or through a table made by
// memotable() and opened with the base class's open().
class Memo : public TableTest {
 protected:
  // The memo files made by create(). The fixture owns them: a test may close and reopen one, but
  // must not free it, because TearDown does.
  std::vector<MEMOFILE*> memos;

  void TearDown() override {
    // The memo files go first, before the base class takes down what it set up.
    for (MEMOFILE* m : memos) memofree(m);
    TableTest::TearDown();
  }
  // A new memo file for the table file name (no owner: exclusive, SAFE on).
  MEMOFILE* create(const std::string& table, uint8_t format, int blocksize = 0) {
    // There is no path yet, so memoinit opens nothing; memocreate makes the file and leaves it
    // open for the test.
    MEMOFILE* m = memoinit(nullptr, nullptr, format, 0);
    EXPECT_EQ(memocreate(m, dir.file(table).c_str(), format, 0, blocksize), 0);
    memos.push_back(m);
    return m;
  }
  // A table with a NAME and a NOTE field, n records with blank memos, and its empty memo file.
  std::string memotable(const std::string& name, uint8_t format, int n, int blocksize = 0) {
    std::vector<FIXROW> rows;
    // The record names run from R1 to Rn. With n = 0 the table is empty, which the two-station
    // tests use.
    for (int k = 1; k <= n; ++k) rows.push_back({{"R" + std::to_string(k), ""}});
    std::string file =
        writedbf(dir.file(name), format, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, rows);
    // The memo file is made through a MEMOFILE of its own, which is freed before the return, so
    // the caller opens the table and its memo like any existing pair.
    MEMOFILE* m = memoinit(nullptr, nullptr, format, 0);
    EXPECT_EQ(memocreate(m, file.c_str(), format, 0, blocksize), 0);
    memofree(m);
    return file;
  }
};

// ---- names and layouts

TEST_F(Memo, FileNamesByKind) {
  // The rows show which inputs decide the extension. Kind 4 gives .$$$ except when a .DBT is being
  // created. Kind 1 gives the backup names whether the table is a .DBF or a .LBF. In D\X.Y\A the
  // dot belongs to a folder, so the name gets an extension added and the folder is left alone.
  struct CASE {
    const char* table;
    bool dbt;
    int kind;
    bool creating;
    const char* name;
  } cases[] = {
      {"A.DBF", false, 0, false, "A.DBX"},   {"A.DBF", true, 0, false, "A.DBT"},
      {"A.BAK", false, 1, false, "A.BKX"},   {"A.BAK", true, 1, true, "A.BKT"},
      {"A.DBF", false, 4, false, "A.$$$"},   {"A.DBF", true, 4, false, "A.$$$"},
      {"A.DBF", true, 4, true, "A.DBT"},     {"A.LBF", false, 6, false, "A.LBX"},
      {"A.LBF", true, 0, false, "A.LBT"},    {"A.LBF", false, 1, false, "A.BKX"},
      {"A.LBF", false, 4, false, "A.$$$"},   {"D\\X.Y\\A", false, 0, false, "D\\X.Y\\A.DBX"},
      {"A.DBF", false, 5, false, "A.DBX"},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(std::string(ctypetext(memofilename(c.table, c.dbt, c.kind, c.creating))), c.name)
        << c.table << " kind " << c.kind;
}

TEST_F(Memo, NewFilesAndValuesByteForByte) {
  MEMOFILE* t = create("T.DBF", 0x83);
  std::string dbt = dir.file("T.DBT");
  // A new .DBT is one block of 512 bytes: the 4-byte number of the next free block, then these 508
  // zeros.
  const std::string zeros(508, '\0');
  EXPECT_EQ(readbytes(dbt), le32(1) + zeros);
  std::string r = blanks(10);
  // The tests read memoput's result as "the reference changed": true when the 10 bytes are new or
  // were blanked, false when the text stayed in its block, when there was nothing to do, or when
  // the write failed.
  EXPECT_TRUE(memoput(t, r.data(), "HELLO"));
  EXPECT_EQ(r, ref(1));
  // The next free block moves from 1 to 2. The text starts at byte 512 and the file ends right
  // after its two end marks; the last block is not filled up.
  EXPECT_EQ(readbytes(dbt), le32(2) + zeros + "HELLO\x1A\x1A");

  // dBASE IV form: the block size at bytes 20-21, a text after its block header
  MEMOFILE* f = create("F.DBF", 0x8B);
  std::string dbt4 = dir.file("F.DBT"), head = zeros;
  // head starts at byte 4 of the file, so index 17 is byte 21, the high byte of the two-byte block
  // size: 0x0200 = 512.
  head[17] = 0x02;   // 512 at byte 20 of the file
  EXPECT_EQ(readbytes(dbt4), le32(1) + head);
  std::string q = blanks(10);
  EXPECT_TRUE(memoput(f, q.data(), "HELLO"));
  EXPECT_EQ(q, ref(1));
  // The length in the header counts the header too: 8 + 5 = 13, or 0x0D. This form has no end
  // marks.
  EXPECT_EQ(readbytes(dbt4), le32(2) + head + std::string("\xFF\xFF\x08\x00\x0D\x00\x00\x00", 8) + "HELLO");

  MEMOFILE* x = create("X.DBF", 0x93, 128);
  std::string dbx = dir.file("X.DBX");
  EXPECT_EQ(readbytes(dbx), emptypage(128));
  std::string a = blanks(10), b = blanks(10);
  EXPECT_TRUE(memoput(x, a.data(), "HELLO"));
  EXPECT_TRUE(memoput(x, b.data(), text(200).c_str()));   // (200 + 4) / 128 + 1 = 2 blocks
  EXPECT_EQ(a, ref(8)) << "the first value sits right after the map page";
  EXPECT_EQ(b, ref(9));
  std::string page = emptypage(128);
  // Status bytes of blocks 8 to 10. '9' marks the last block of a value and '1' a block that is
  // followed by more of the same value, so "9" is HELLO and "19" the two blocks of the longer
  // text.
  page.replace(8, 3, "919");
  EXPECT_EQ(slice(dbx, 0, 1024), page);
  // The stored length counts the end mark: 5 + 1 = 6. The same rule gives 201 for the text of 200
  // characters.
  EXPECT_EQ(slice(dbx, 8 * 128, 10), le32(6) + "HELLO\x1A");
  EXPECT_EQ(slice(dbx, 9 * 128, 205), le32(201) + text(200) + "\x1A");

  arealist.dbxblock = 64;   // block size 0: the memo block setting
  create("S.DBF", 0x93, 0);
  EXPECT_EQ(readbytes(dir.file("S.DBX")), emptypage(64));
}

TEST_F(Memo, CreatingOverAnOpenFileIsRefused) {
  MEMOFILE* t = create("T.DBF", 0x83);
  // The refusal tells the style of the file that is open, 306 for a .DBT and 307 for a .DBX, and
  // comes before anything is created for the new name.
  EXPECT_EQ(memocreatedbt(t, dir.file("U.DBF").c_str(), 0), 306);
  MEMOFILE* x = create("X.DBF", 0x93, 32);
  EXPECT_EQ(memocreatedbt(x, dir.file("U.DBF").c_str(), 0), 307);
  EXPECT_FALSE(fs::exists(dir.file("U.DBT")));
}

// ---- texts

TEST_F(Memo, TextsRoundTripInBothStyles) {
  // The order matters, since each text replaces the one before it and so makes the value grow and
  // shrink by turns. 65499 is the longest text stored whole, and the empty one comes last so that
  // the reference must end up blank.
  const std::vector<std::string> texts = {"A",        BIG5,         text(3000, 1), text(10, 2),
                                          text(511, 3), text(65499, 4), text(700, 5), ""};
  struct STYLE {
    const char* name;
    uint8_t format;
    // At 8191 bytes a block, the longest text needs (65499 + 4) / 8191 + 1 = 8 blocks; at 128 it
    // needs 512, still within the 1016 that a group has for values.
    int blocksize;
  } styles[] = {{"D.DBF", 0x83, 0}, {"X.DBF", 0x93, 128}, {"Y.DBF", 0x93, 8191}};
  for (const STYLE& s : styles) {
    SCOPED_TRACE(s.name);
    MEMOFILE* m = create(s.name, s.format, s.blocksize);
    std::string r = blanks(10), other = blanks(10);
    // A second value is stored first and read again after each write, so a write that runs into
    // blocks it does not own is noticed.
    memoput(m, other.data(), "NEIGHBOUR");
    for (const std::string& t : texts) {
      SCOPED_TRACE(t.size());
      memoput(m, r.data(), t.c_str());
      EXPECT_EQ(get(m, r), t);
      EXPECT_EQ(get(m, other), "NEIGHBOUR");
      EXPECT_EQ(lasterror, 0);
    }
    EXPECT_EQ(r, blanks(10)) << "an empty text leaves no reference";
    // A text over the limit is cut to 65499 characters, the cut told (106) while the text is
    // stored; the value reads back after reopening.
    std::string big = text(65600, 6);
    // Clears what earlier texts may have reported, so that 106 can only come from the write below.
    reportlogreset();
    EXPECT_TRUE(memoput(m, r.data(), big.c_str()));
    EXPECT_EQ(reportlog().num, 106);
    // The cut is told but is no error: lasterror stays 0, and a caller that checks it goes on.
    EXPECT_EQ(lasterror, 0);
    // Closing and opening again makes the reads below take the text from the file and not from
    // anything m still holds.
    memoclose(m);
    memoopen(m, dir.file(s.name).c_str(), 0);
    EXPECT_EQ(get(m, r), big.substr(0, 65499));
    EXPECT_EQ(get(m, other), "NEIGHBOUR");
  }
}

TEST_F(Memo, DbtTextsStayInPlaceOrTakeNewBlocks) {
  MEMOFILE* m = create("T.DBF", 0x83);
  std::string dbt = dir.file("T.DBT");
  std::string r = blanks(10);
  // Texts end with two 0x1A: 510 characters fill one block, 511 take two.
  std::string s = blanks(10);
  EXPECT_TRUE(memoput(m, s.data(), text(510).c_str()));
  EXPECT_EQ(s, ref(1));
  EXPECT_EQ(slice(dbt, 0, 4), le32(2));
  EXPECT_TRUE(memoput(m, r.data(), text(511).c_str()));
  EXPECT_EQ(r, ref(2));
  EXPECT_EQ(slice(dbt, 0, 4), le32(4));
  // 500 + 2 bytes fit one block, so the text goes over the old one. The record needs no write,
  // since its reference is still right.
  EXPECT_FALSE(memoput(m, r.data(), text(500, 1).c_str())) << "500 characters fit the old block";
  EXPECT_EQ(r, ref(2));
  EXPECT_EQ(slice(dbt, 0, 4), le32(4));
  EXPECT_EQ(get(m, r), text(500, 1));
  // The text and its end marks need 514 bytes. Blocks 2 and 3 were once given to this value, but
  // they hold only 502 bytes of text now, which counts as one block, so the value moves to the end
  // of the file.
  EXPECT_TRUE(memoput(m, r.data(), text(512, 2).c_str()));
  EXPECT_EQ(r, ref(4)) << "512 characters and the end marks take 2 new blocks at the end";
  EXPECT_EQ(slice(dbt, 0, 4), le32(6));
  EXPECT_EQ(get(m, r), text(512, 2));
  // Byte 1024 is the start of block 2, where the last text before the move still stands.
  EXPECT_EQ(slice(dbt, 1024, 502), text(500, 1) + "\x1A\x1A") << "old blocks are never reused";
  EXPECT_EQ(get(m, s), text(510));

  // Emptying a memo in this style only blanks the reference. The file has no list of free blocks,
  // so not a byte of it changes.
  std::string before = readbytes(dbt);
  EXPECT_TRUE(memoput(m, r.data(), ""));
  EXPECT_EQ(r, blanks(10));
  EXPECT_FALSE(memoput(m, r.data(), ""));
  EXPECT_EQ(readbytes(dbt), before);
}

// A shared station's ".DBX" text that needs as many blocks as the one it replaces, written
// inside one sector, goes over it in place: the reference stays, no record write waits for a
// sync of the memo. Any other text, and every text of an exclusive table, takes new blocks.
TEST_F(Memo, SharedDbxTextOfTheSameBlocksInOneSectorIsWrittenInPlace) {
  // In the cases below, "first text" takes (10 + 4) / 128 + 1 = 1 block. "second" also takes 1 and
  // may stay when shared, while 200 characters take 2 and must move.
  struct CASE {
    bool exclusive;
    const char* text;
    bool inplace;
  };
  const std::string two(200, 'x');   // (200 + 4) / 128 + 1 = 2 blocks
  const CASE cases[] = {{false, "second", true}, {false, two.c_str(), false}, {true, "second", false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.exclusive ? "exclusive " : "shared ") + c.text);
    std::string file = memotable("T.DBF", 0x93, 1, 128);
    WORKAREA* w = open(file, c.exclusive);
    ASSERT_NE(w, nullptr);
    dbfgoto(w, 1);
    // In a shared table the record must be locked before its field is written.
    if (!c.exclusive) ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
    ASSERT_EQ(dbfputfield(w, 1, "first text"), 0);
    // The reference as it stands in the record buffer after the first write. Comparing it with the
    // later one tells whether the text stayed in its blocks.
    const std::string ref(reinterpret_cast<char*>(w->recbuf) + w->fields[1].offset, 10);
    ASSERT_EQ(dbfputfield(w, 1, c.text), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w->recbuf) + w->fields[1].offset, 10) == ref, c.inplace);
    EXPECT_EQ(fixfieldtext(w, 1), c.text);
    close(w);
    // Opened a second time so that both the reference and the text come from the files, not from
    // the buffers of the area that wrote them.
    WORKAREA* again = open(file, true);
    ASSERT_NE(again, nullptr);
    dbfgoto(again, 1);
    EXPECT_EQ(fixfieldtext(again, 1), c.text) << "as the file holds it";
    close(again);
  }
}

// A text rewritten in its old ".DBT" block writes no record: the table's change count still
// moves (the caches keyed on it see the change), and the header is written again at close.
TEST_F(Memo, DbtTextRewrittenInPlaceMovesTheChangeCount) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string file = memotable("T.DBF", 0x83, 1);
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    dbfgoto(w, 1);
    if (!exclusive) ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
    ASSERT_EQ(dbfputfield(w, 1, "first text"), 0);
    std::string ref(reinterpret_cast<char*>(w->recbuf) + w->fields[1].offset, 10);
    // Both marks are taken or cleared after the first write, which does change the record, so that
    // only the rewrite in place can move them.
    uint32_t changes = w->changes;
    w->changed = 0;
    ASSERT_EQ(dbfputfield(w, 1, "second"), 0);
    // Makes sure the case under test really happened. With a new reference the record would change
    // anyway and the checks below would prove nothing.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w->recbuf) + w->fields[1].offset, 10), ref)
        << "the text stays in its block";
    EXPECT_NE(w->changes, changes);
    EXPECT_EQ(w->changed, 1);
    EXPECT_EQ(fixfieldtext(w, 1), "second");
    close(w);
  }
}

TEST_F(Memo, DbxValuesGrowAndShrink) {
  MEMOFILE* m = create("X.DBF", 0x93, 128);
  std::string dbx = dir.file("X.DBX");
  std::string r = blanks(10);
  EXPECT_TRUE(memoput(m, r.data(), text(5000).c_str()));
  EXPECT_EQ(r, ref(8));
  int blocks = 0;
  EXPECT_EQ(memovalueblocks(m, 8, &blocks), 0);
  EXPECT_EQ(blocks, 40) << "(5000 + 4) / 128 + 1";
  // 40 blocks make 39 times '1' and a closing '9'. The '0' behind them shows that no more was
  // marked.
  EXPECT_EQ(slice(dbx, 8, 41), std::string(39, '1') + "9" + "0");

  // a shorter text takes new blocks too: a write over the old text could be cut part-way
  EXPECT_TRUE(memoput(m, r.data(), text(1200, 1).c_str())) << "10 blocks, after the old 40";
  // The old value still holds blocks 8 to 47, so the new one starts at 48. Until the record on the
  // disk has the new reference, the old one must still lead to a whole text.
  EXPECT_EQ(r, ref(48));
  EXPECT_EQ(slice(dbx, 8, 51), std::string(39, '1') + "9" + std::string(9, '1') + "9" + "0")
      << "the old value is kept until the record is written";
  // Gives back the blocks of replaced values. In these tests the call stands for the moment after
  // the record is written; made earlier, it would free blocks that a record on the disk still
  // points to.
  EXPECT_EQ(memopendingfree(m, false), 0);
  EXPECT_EQ(slice(dbx, 8, 51), std::string(40, '0') + std::string(9, '1') + "9" + "0");
  EXPECT_EQ(get(m, r), text(1200, 1));

  EXPECT_TRUE(memoput(m, r.data(), text(5000, 2).c_str())) << "grows into new blocks";
  // The freed run from 8 to 47 is exactly the 40 blocks needed, so the text goes there and not
  // behind block 57.
  EXPECT_EQ(r, ref(8));
  EXPECT_EQ(slice(dbx, 48, 10), std::string(9, '1') + "9") << "kept until the record is written";
  EXPECT_EQ(memopendingfree(m, false), 0);
  EXPECT_EQ(slice(dbx, 8, 51), std::string(39, '1') + "9" + std::string(11, '0'));
  EXPECT_EQ(get(m, r), text(5000, 2));

  EXPECT_TRUE(memoput(m, r.data(), ""));
  EXPECT_EQ(r, blanks(10));
  EXPECT_EQ(memopendingfree(m, false), 0);
  // With the last value gone, the page is the same as in a new file.
  EXPECT_EQ(slice(dbx, 0, 1024), emptypage(128));
  std::string before = readbytes(dbx);
  // A blank reference with an empty text is nothing to do: no change is reported and the file is
  // not touched.
  EXPECT_FALSE(memoput(m, r.data(), ""));
  EXPECT_EQ(readbytes(dbx), before);
}

// Values left in two map pages, in no block order, are freed together: every block of each is
// free on the disk and taken again by the next values.
TEST_F(Memo, ValuesFreedTogetherInTwoGroupsAreAllFree) {
  // With 32-byte blocks a takes 7004 / 32 + 1 = 219 blocks and b takes 248, a whole group. So b
  // does not fit behind a and opens group 1, while c needs 4 and still fits into group 0.
  MEMOFILE* m = create("X.DBF", 0x93, 32);
  std::string dbx = dir.file("X.DBX");
  std::string a = blanks(10), b = blanks(10), c = blanks(10);
  EXPECT_TRUE(memoput(m, a.data(), text(7000, 1).c_str()));
  EXPECT_TRUE(memoput(m, b.data(), text(7931, 2).c_str()));
  EXPECT_EQ(b, ref(256 + 8)) << "group 1";
  EXPECT_TRUE(memoput(m, c.data(), text(100, 3).c_str()));
  EXPECT_EQ(c, ref(8 + 219)) << "behind a in group 0";
  // All three wait for the same memopendingfree, in the order group 1, end of group 0, start of
  // group 0, so the freeing cannot rely on rising block numbers.
  for (std::string* r : {&b, &c, &a}) EXPECT_TRUE(memoput(m, r->data(), ""));
  EXPECT_EQ(memopendingfree(m, false), 0);
  std::string bytes = readbytes(dbx);
  EXPECT_EQ(bytes.substr(8, 248), std::string(248, '0'));
  // The map page of group 1 starts at block 256, byte 8192, and its status bytes start 8 bytes
  // later.
  EXPECT_EQ(bytes.substr(256 * 32 + 8, 248), std::string(248, '0'));
  std::string d = blanks(10), e = blanks(10);
  EXPECT_TRUE(memoput(m, d.data(), text(7931, 4).c_str()));
  EXPECT_TRUE(memoput(m, e.data(), text(7931, 5).c_str()));
  EXPECT_NE(d, e);
  // Either group may be taken first. What counts is that each value gets a whole one.
  for (const std::string* r : {&d, &e}) EXPECT_TRUE(*r == ref(8) || *r == ref(264)) << *r;
  // 4 + 7931 + 1 = 7936 bytes is exactly 248 blocks, so the file ends with the last block of group
  // 1.
  EXPECT_EQ(readbytes(dbx).size(), size_t(512 * 32)) << "no group added";
}

TEST_F(Memo, AFullGroupRunIsFoundAndFreedBlocksAreReused) {
  // B = 32: a group has 256 blocks, 248 for values; 7931 characters need all 248.
  MEMOFILE* m = create("X.DBF", 0x93, 32);
  std::string dbx = dir.file("X.DBX");
  std::string a = blanks(10), b = blanks(10), c = blanks(10), d = blanks(10);
  EXPECT_TRUE(memoput(m, a.data(), text(7931, 1).c_str()));
  EXPECT_EQ(a, ref(8));
  EXPECT_TRUE(memoput(m, b.data(), text(7931, 2).c_str()));
  EXPECT_EQ(b, ref(256 + 8)) << "group 0 is full: group 1 is added";
  EXPECT_TRUE(memoput(m, c.data(), text(100, 3).c_str()));
  // Groups 0 and 1 are both full, so even a value of 4 blocks needs group 2.
  EXPECT_EQ(c, ref(512 + 8));
  EXPECT_TRUE(memoput(m, a.data(), ""));
  EXPECT_EQ(memopendingfree(m, false), 0);   // the record with the blank reference is written
  EXPECT_TRUE(memoput(m, d.data(), text(7931, 4).c_str()));
  EXPECT_EQ(d, ref(8)) << "the freed run of group 0 is used again";
  // The file ends with c at block 520: 4 length bytes, 100 characters and the end mark make 105
  // bytes, again without filling the block.
  EXPECT_EQ(readbytes(dbx).size(), size_t(520 * 32 + 105)) << "no group was added";
  EXPECT_EQ(get(m, b), text(7931, 2));
  EXPECT_EQ(get(m, c), text(100, 3));
  EXPECT_EQ(get(m, d), text(7931, 4));

  // One block more than a group holds: message 144, nothing written, the reference kept.
  std::string before = readbytes(dbx);
  reportlogreset();
  // (7932 + 4) / 32 + 1 = 249 blocks, the number given in the message. A value has to lie within
  // one group, so adding groups would not help.
  EXPECT_FALSE(memoput(m, c.data(), text(7932).c_str()));
  EXPECT_EQ(reportlog().num, 144);
  EXPECT_EQ(reportlog().text, "  249");
  EXPECT_EQ(c, ref(520));
  EXPECT_EQ(readbytes(dbx), before);
  // Set to 1 beforehand, so that the 0 below is seen to come from the call: asking for no blocks
  // succeeds and gives block 0.
  uint32_t none = 1;
  EXPECT_EQ(memoalloc(m, 0, 0, &none), 0);
  EXPECT_EQ(none, 0u);
}

TEST_F(Memo, BadBlocksAndStoredLengthsAreRefused) {
  MEMOFILE* m = create("X.DBF", 0x93, 32);
  // Some of the messages name the table, which they take from the owner's path; that is the "X"
  // expected below. The owner is a local, so m must let go of it before the test ends.
  WORKAREA owner;
  owner.path = ctypenew("X");
  m->owner = &owner;
  std::string dbx = dir.file("X.DBX");
  std::string r = blanks(10);
  ASSERT_TRUE(memoput(m, r.data(), "KEEP"));   // block 8; then stored lengths written by hand
  // Closed before the file is changed by hand and opened again afterwards, so that m works on the
  // changed bytes.
  memoclose(m);
  std::string bytes = readbytes(dbx);
  // Group 0 at its full length of 8192 bytes, plus room for the map page of group 1.
  bytes.resize(256 * 32 + 256, '\0');
  auto putlen = [&](uint32_t block, uint32_t len) { bytes.replace(block * 32, 4, le32(len)); };
  putlen(20, 0);
  putlen(21, 70000);
  // 8000 bytes need over 250 blocks, and from block 22 only 234 are left in the group.
  putlen(22, 8000);     // would run past the end of its group
  // 300 + 4 bytes need 10 blocks, but from index 250 there are 6 left before the group ends at
  // 256.
  putlen(250, 300);     // 10 blocks from status index 250
  bytes.replace(256 * 32, 256, std::string(256, 'J'));   // group 1: no map page
  writebytes(dbx, bytes);
  ASSERT_EQ(memoopen(m, dbx.c_str(), 0), 0);

  struct CASE {
    // Each call gives 0 or less when it is refused. The reads give the length of the text they
    // got, and the others negate the error code they return, so one check fits all the rows.
    const char* what;
    std::function<int()> call;
    int num;
    std::string text;
  } cases[] = {
      {"read: length 0", [&] { return int(get(m, ref(20)).size()); }, 139, "X"},
      {"read: length over 65500", [&] { return int(get(m, ref(21)).size()); }, 143, "     21"},
      {"read: longer than its group", [&] { return int(get(m, ref(22)).size()); }, 143, "     22"},
      {"read: past the group's end", [&] { return int(get(m, ref(250)).size()); }, 143, "    250"},
      {"read: a map-page block", [&] { return int(get(m, ref(3)).size()); }, 142, "      3"},
      {"read: past the end of the file", [&] { return int(get(m, ref(5000)).size()); }, 139, "X"},
      {"size: a map-page block", [&] { int c = 0; return -memovalueblocks(m, 3, &c); }, 142, "      3"},
      {"size: too long", [&] { int c = 0; return -memovalueblocks(m, 22, &c); }, 143, "     22"},
      {"free: a map-page block", [&] { return -memoblockfree(m, 3, 0); }, 142, "      3"},
      {"free: a free block", [&] { return -memoblockfree(m, 100, 0); }, 142, "    100"},
      {"free: a bad map page", [&] { return -memoblockfree(m, 264, 0); }, 143, "X"},
      {"free: past the end of the file", [&] { return -memoblockfree(m, 5000, 0); }, 142,
       "   5000"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    reportlogreset();
    // Cleared for each case, or an error left by the row before could pass for this one's.
    lasterror = 0;
    EXPECT_LE(c.call(), 0);
    EXPECT_EQ(reportlog().num, c.num);
    EXPECT_EQ(reportlog().text, c.text);
    EXPECT_EQ(lasterror, c.num);
  }
  EXPECT_EQ(get(m, r), "KEEP");
  EXPECT_EQ(readbytes(dbx).size(), bytes.size()) << "no map page made for a block past the end";
  // A refused call must leave the file as it was, down to the last byte, even where it was asked
  // to free something.
  EXPECT_TRUE(readbytes(dbx) == bytes);
  // owner ends with this test, but m is freed later in TearDown.
  m->owner = nullptr;
}

TEST_F(Memo, KeepingBlocksNeverFreesTheNextValue) {
  MEMOFILE* m = create("X.DBF", 0x93, 32);
  std::string a = blanks(10), b = blanks(10);
  memoput(m, a.data(), text(100).c_str());   // 4 blocks: 8 to 11
  memoput(m, b.data(), text(100).c_str());   // 12 to 15
  // The last argument is how many blocks to keep from the start of the value. The value has 4, so
  // keeping 4 frees none, and keeping 6 must stop at the value's own '9' and not run on into block
  // 12.
  EXPECT_EQ(memoblockfree(m, 8, 4), 0);
  EXPECT_EQ(memoblockfree(m, 8, 6), 0);
  EXPECT_EQ(slice(dir.file("X.DBX"), 8, 9), "111911190");
  EXPECT_EQ(memoblockfree(m, 8, 1), 0);
  // Block 8 turns from '1' to '9', since it is now the last block of its value, and blocks 9 to 11
  // are free. The neighbour's "1119" is unchanged.
  EXPECT_EQ(slice(dir.file("X.DBX"), 8, 9), "900011190");
}

TEST_F(Memo, ZapEmptiesBothStyles) {
  MEMOFILE* t = create("T.DBF", 0x83);
  MEMOFILE* x = create("X.DBF", 0x93, 64);
  std::string r = blanks(10);
  // The references are thrown away at each turn, as a zap leaves no records that could hold them.
  // At 64 bytes a block, 9000 characters take 141 blocks, so the three values fit into one group.
  for (int i = 0; i < 3; ++i) {
    std::string s = blanks(10), u = blanks(10);
    memoput(t, s.data(), text(900, i).c_str());
    memoput(x, u.data(), text(9000, i).c_str());
  }
  EXPECT_EQ(memozap(t), 0);
  EXPECT_EQ(readbytes(dir.file("T.DBT")), le32(1) + std::string(508, '\0'));
  EXPECT_EQ(memozap(x), 0);
  // The file is cut back to its one map page of 8 * 64 = 512 bytes; the old texts do not stay
  // behind it.
  EXPECT_EQ(readbytes(dir.file("X.DBX")), emptypage(64));
  EXPECT_TRUE(memoput(t, r.data(), "AGAIN"));
  EXPECT_EQ(r, ref(1));
  // r still holds a block number of the .DBT. Passed on as it is, it would be taken for an old
  // value of the .DBX.
  r = blanks(10);
  EXPECT_TRUE(memoput(x, r.data(), "AGAIN"));
  EXPECT_EQ(r, ref(8));
}

TEST_F(Memo, PackMovesTextsDownAndTrims) {
  MEMOFILE* m = create("X.DBF", 0x93, 32);
  std::string dbx = dir.file("X.DBX");
  // memolastblock gives the first block behind the last used one, not the last used one itself: 8
  // for an empty file, and 13 further down when block 12 is in use.
  uint32_t last = 0;
  EXPECT_EQ(memolastblock(m, &last), 0);
  EXPECT_EQ(last, 8u) << "no block used";
  std::string a = blanks(10), b = blanks(10), c = blanks(10);
  memoput(m, a.data(), text(100, 1).c_str());   // 8 to 11
  memoput(m, b.data(), "B");                    // 12
  memoput(m, c.data(), text(100, 3).c_str());   // 13 to 16
  // Opens a gap of 4 blocks, 8 to 11, just large enough for c. No memopendingfree is called before
  // the move, so the blocks must be free at once.
  EXPECT_EQ(memofreevalue(m, memorefblock(a.c_str())), 0);
  MEMOBUF buf;
  // Copies the value into the gap and changes the reference. Its old blocks 13 to 16 stay marked
  // until the memopendingfree below.
  EXPECT_EQ(memomovedown(m, c.data(), &buf), 0);
  EXPECT_EQ(c, ref(8));
  EXPECT_EQ(memopendingfree(m, false), 0);   // the record with the new reference is written
  EXPECT_EQ(memomovedown(m, b.data(), &buf), 0);
  EXPECT_EQ(b, ref(12)) << "no free block below it: it stays";
  memfree(buf.text);
  EXPECT_EQ(memolastblock(m, &last), 0);
  EXPECT_EQ(last, 13u);
  EXPECT_EQ(memotrim(m), 0);
  // 13 blocks of 32 bytes are left: the map page in blocks 0 to 7, c in 8 to 11 and b in 12.
  EXPECT_EQ(readbytes(dbx).size(), size_t(13 * 32));
  // "1119" is c in its new place and "9" is b. The zeros behind them show that c's old blocks were
  // given back.
  EXPECT_EQ(slice(dbx, 8, 10), "1119900000");
  EXPECT_EQ(get(m, c), text(100, 3));
  EXPECT_EQ(get(m, b), "B");
  std::string d = blanks(10);
  memoput(m, d.data(), "NEXT");
  // A value stored after the trim makes the file grow again from the cut.
  EXPECT_EQ(d, ref(13));
}

// ---- through tables: lazy writes and locks

TEST_F(Memo, ExclusiveWithSafeOffWritesTheMapAndCellAtClose) {
  for (bool safe : {false, true}) {
    for (uint8_t format : {uint8_t(0x83), uint8_t(0x93)}) {
      SCOPED_TRACE(std::string(safe ? "SAFE on " : "SAFE off ") + (format == 0x83 ? "DBT" : "DBX"));
      std::string file = memotable(format == 0x83 ? "T.DBF" : "X.DBF", format, 2, 128);
      std::string memo = dir.file(format == 0x83 ? "T.DBT" : "X.DBX");
      // Only the part that tracks free space is compared: the first block of a .DBT, or the map
      // page of a .DBX, 8 * 128 = 1024 bytes. The texts behind it may be on the disk earlier.
      std::string empty = readbytes(memo).substr(0, format == 0x83 ? 512 : 1024);
      arealist.safe = safe;
      WORKAREA* w = open(file, true);
      ASSERT_NE(w, nullptr);
      dbfgoto(w, 1);
      EXPECT_EQ(dbfputfield(w, 1, "FIRST"), 0);
      dbfgoto(w, 2);
      EXPECT_EQ(dbfputfield(w, 1, text(600).c_str()), 0);
      // With SAFE on, this part has to be on the disk after each write. With SAFE off an exclusive
      // table may keep it in memory, as no other station needs to see it yet.
      std::string now = readbytes(memo).substr(0, empty.size());
      if (safe)
        EXPECT_NE(now, empty);
      else
        EXPECT_EQ(now, empty) << "written at close";
      EXPECT_EQ(dbfcommit(w), 0);
      EXPECT_NE(readbytes(memo).substr(0, empty.size()), empty) << "COMMIT writes it";
      dbfgoto(w, 1);
      // A further change after COMMIT, so that the close has something left to write in the SAFE
      // off case.
      EXPECT_EQ(dbfputfield(w, 1, text(900).c_str()), 0);
      // The area is freed by hand on the next line, so it is taken off the fixture's list first.
      opened.clear();
      dbffree(w);
      w = open(file, true);
      ASSERT_NE(w, nullptr);
      char* v = nullptr;
      char type = 0;
      dbfgoto(w, 1);
      int n = dbfgetfield(w, 1, &v, &type);
      EXPECT_EQ(std::string(v ? v : "", size_t(n)), text(900));
      memfree(v);
      dbfgoto(w, 2);
      n = dbfgetfield(w, 1, &v, &type);
      EXPECT_EQ(std::string(v ? v : "", size_t(n)), text(600));
      memfree(v);
      if (format == 0x83) {
        EXPECT_EQ(slice(memo, 0, 4), le32(6)) << "block 0, then 1 + 2 + 2 blocks";
      }
      opened.clear();
      dbffree(w);
    }
  }
}

TEST_F(Memo, SharedWritersWaitForTheLockThenAsk) {
  // The lock wait is measured on this clock, so the test can pass through the whole LOCKWAIT
  // seconds without taking that long.
  pfclockfakemonotonic(true);
  for (uint8_t format : {uint8_t(0x83), uint8_t(0x93)}) {
    SCOPED_TRACE(format == 0x83 ? "DBT next-free cell" : "DBX map page 0");
    std::string file = memotable(format == 0x83 ? "T.DBF" : "X.DBF", format, 1, 32);
    std::string memo = dir.file(format == 0x83 ? "T.DBT" : "X.DBX");
    WORKAREA* w = open(file, false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->lockcapable);
    // A second handle on the memo file plays the other station. A lock taken through it has to
    // hold off the table's own handle, although both are in one process.
    int other = pfopen(memo.c_str(), PF_RDWR, PF_DENYNONE);
    ASSERT_GE(other, 0);
    ASSERT_EQ(pflock(other, MEMOLOCK, 1), 0);
    std::string before = readbytes(memo);
    // The answer is set up beforehand, because the write below ends in an alert that waits for
    // one.
    pfscriptanswers({0});
    std::string r = blanks(10);
    int64_t t0 = pfmonotonicms();
    lasterror = 0;
    EXPECT_FALSE(memoput(w->memo, r.data(), "WAITING"));
    // LOCKWAIT is in seconds and the clock in milliseconds. The writer has to try for the whole
    // time before it gives up.
    EXPECT_GE(pfmonotonicms() - t0, LOCKWAIT * 1000);
    EXPECT_EQ(lasterror, 141);
    EXPECT_EQ(pflastalert().substr(0, 4), "141 ");
    // Without the lock nothing may be allocated: the reference stays blank and the file keeps its
    // bytes, so the same call can be made again once the lock is free.
    EXPECT_EQ(r, blanks(10));
    EXPECT_EQ(readbytes(memo), before);
    pfunlock(other, MEMOLOCK, 1);
    lasterror = 0;
    EXPECT_TRUE(memoput(w->memo, r.data(), "WAITING"));
    EXPECT_EQ(lasterror, 0);
    // The other handle gets the lock at once, so the writer holds it only while it takes blocks
    // and not until the table is closed.
    EXPECT_TRUE(pflock(other, MEMOLOCK, 1) == 0) << "released after the allocation";
    pfunlock(other, MEMOLOCK, 1);
    pfclose(other);
  }
}

// ---- two copies of the program

struct STATIONARG {
  const char* file;
  // The letter that starts the station's record names and texts. checktexts() uses it to tell who
  // wrote a record.
  char mark;
};

// The text record k of station s holds after version v.
std::string stationtext(char s, int k, int v) {
  // Lengths run from 20 to 719. The version shifts them by 101 and may wrap: record 2 grows from
  // 94 to 195, record 17 shrinks from 649 to 50. So replaced values both grow and shrink.
  size_t len = size_t(20 + (k * 37 + v * 101) % 700);
  // Station, record and version stand at the front, so a memo that got another one's text is
  // recognised at once.
  std::string head = std::string(1, s) + "-" + std::to_string(k) + "-" + std::to_string(v) + ":";
  return head + text(len, k + v);
}

// Appends 200 records with memos; every fifth record's memo is replaced afterwards by a
// longer or shorter one. Starts at the 'G' from the parent.
int memostation(int in, int out, void* arg) {
  // Runs as a child process, where a failed EXPECT would not reach the parent's test. Each step
  // has its own return code instead, which the parent gets from fixwait.
  const STATIONARG* a = static_cast<const STATIONARG*>(arg);
  WORKAREA* w = fixopen(a->file, false);
  if (!w || !w->lockcapable) return 10;
  // Sent once the table is open. The parent waits for this letter from both stations before it
  // sends 'G', so neither is done before the other begins.
  fixsend(out, 'r');
  if (fixrecv(in) != 'G') return 11;
  std::vector<uint32_t> mine;
  for (int k = 0; k < 200; ++k) {
    lasterror = 0;
    if (dbfappend(w) != 0 || dbfrlock(w, LOCKWAIT) != 0) return 12;
    // The other station appends to the same table, so record numbers have gaps. They are kept here
    // for going back to a record later.
    mine.push_back(w->recno);
    std::string name = std::string(1, a->mark) + std::to_string(k);
    if (dbfputfield(w, 0, name.c_str()) != 0) return 13;
    if (dbfputfield(w, 1, stationtext(a->mark, k, 0).c_str()) != 0) return 14;
    if (k % 5 == 4) {
      // At k = 4 record 2 is rewritten, at k = 9 record 7, and at the end record 197. These are
      // the numbers with k % 5 == 2, and checktexts() expects version 1 for them.
      int j = k - 2;
      if (dbfgoto(w, int32_t(mine[size_t(j)])) != 0 || dbfrlock(w, LOCKWAIT) != 0) return 15;
      if (dbfputfield(w, 1, stationtext(a->mark, j, 1).c_str()) != 0) return 16;
    }
    // Released at each turn, so that the other station gets in between and the allocations really
    // mix.
    if (dbfunlock(w) != 0) return 17;
  }
  dbffree(w);
  return 0;
}

class MemoStations : public Memo {
 protected:
  // Both stations write at once; then every record's memo must read back as its writer left it.
  void runboth(const std::string& file) {
    STATIONARG one{file.c_str(), 'P'}, two{file.c_str(), 'Q'};
    FIXCHILD p = fixspawn(memostation, &one);
    FIXCHILD q = fixspawn(memostation, &two);
    ASSERT_GT(p.pid, 0);
    ASSERT_GT(q.pid, 0);
    // Both children must report before either is started; see memostation.
    EXPECT_EQ(fixrecv(p.from), 'r');
    EXPECT_EQ(fixrecv(q.from), 'r');
    fixsend(p.to, 'G');
    fixsend(q.to, 'G');
    EXPECT_EQ(fixwait(p), 0);
    EXPECT_EQ(fixwait(q), 0);
  }
  // Each record's memo against its writer's last version; the references of all records.
  std::vector<uint32_t> checktexts(WORKAREA* w) {
    std::vector<uint32_t> refs;
    // 200 records from each of the two stations.
    EXPECT_EQ(dbfreccount(w), 400);
    for (int32_t n = 1; n <= dbfreccount(w); ++n) {
      dbfgoto(w, n);
      char* v = nullptr;
      char type = 0;
      dbfgetfield(w, 0, &v, &type);
      std::string name(v, 10);
      char s = name[0];
      // stoi stops at the blanks that fill the field: "P17" and seven blanks give station P and
      // record 17.
      int k = std::stoi(name.substr(1));
      // The same rule as in memostation: record k was rewritten at turn k + 2, provided that turn
      // was still within the 200.
      int version = k % 5 == 2 && k + 2 < 200 ? 1 : 0;
      int len = dbfgetfield(w, 1, &v, &type);
      EXPECT_EQ(std::string(v ? v : "", size_t(len)), stationtext(s, k, version)) << name;
      memfree(v);
      refs.push_back(memorefblock(reinterpret_cast<char*>(w->recbuf) + w->fields[1].offset));
    }
    return refs;
  }
};

TEST_F(MemoStations, TwoWritersNeverShareADbxBlock) {
  std::string file = memotable("X.DBF", 0x93, 0, 32);
  runboth(file);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  std::vector<uint32_t> refs = checktexts(w);
  // Walk the block maps: every value's run is marked "1 ... 9", no block belongs to two values,
  // and no other block is marked used.
  std::string bytes = readbytes(dir.file("X.DBX"));
  // M is the number of blocks in a group, 8 * B, as one map page of 8 blocks has one status byte
  // per block.
  const size_t B = 32, M = 256;
  std::set<uint32_t> used;
  for (uint32_t a : refs) {
    // The first 8 blocks of a group are its map page, so no value may start there.
    ASSERT_GE(a % M, 8u);
    int c = 0;
    EXPECT_EQ(memovalueblocks(w->memo, a, &c), 0);
    ASSERT_GT(c, 0);
    // Byte offset of the map page of the group a lies in. For a = 264 that is 1 * 256 * 32 = 8192.
    size_t page = size_t(a / M) * M * B;
    for (int i = 0; i < c; ++i) {
      // insert tells whether the block was new to the set, so a block held by two values fails
      // here, even if both texts happen to read back right.
      EXPECT_TRUE(used.insert(a + uint32_t(i)).second) << "block " << a + i << " used twice";
      EXPECT_EQ(bytes[page + (a + i) % M], i + 1 < c ? '1' : '9') << "block " << a + i;
    }
  }
  size_t marked = 0;
  for (size_t g = 0; g * M * B < bytes.size(); ++g) {
    ASSERT_EQ(bytes.substr(g * M * B, 8), std::string("\x93\x08", 2) + le32(32) + "HH");
    // Counts the used blocks over the maps of all groups. Comparing that with the blocks the
    // values hold also finds those a replaced value left marked.
    for (size_t i = 8; i < M; ++i) marked += bytes[g * M * B + i] != '0';
  }
  EXPECT_EQ(marked, used.size()) << "blocks marked used that no value holds";
}

TEST_F(MemoStations, TwoWritersNeverShareADbtBlock) {
  std::string file = memotable("T.DBF", 0x83, 0);
  runboth(file);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  checktexts(w);
  std::string bytes = readbytes(dir.file("T.DBT"));
  std::set<uint32_t> starts;
  for (int32_t n = 1; n <= 400; ++n) {
    dbfgoto(w, n);
    dbfreadrec(w, n);
    const char* r = reinterpret_cast<char*>(w->recbuf) + w->fields[1].offset;
    // A start block found twice would mean that both stations read the same next free number
    // before either moved it on.
    EXPECT_TRUE(starts.insert(memorefblock(r)).second);
  }
  uint32_t cell = uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8 | uint8_t(bytes[2]) << 16;
  // Rounded up, because the last block is not filled: a file of 519 bytes has its last text in
  // block 1, and the next free block is 2.
  EXPECT_EQ(cell, (bytes.size() + 511) / 512) << "the cell points past the last text";
}

// ---- other programs

class MemoOutside : public Memo {};

TEST_F(MemoOutside, PerlAndPythonReadOurDbtMemos) {
  // Each program is checked only if it is installed; the test is skipped when both are missing.
  if (!xbaseavailable() && !pydbfavailable()) GTEST_SKIP() << "neither Perl XBase nor python3-dbf";
  std::string file = memotable("OURS.DBF", 0x83, 5);
  arealist.exclusive = 1;
  ASSERT_EQ(curuse(file.c_str()), 0);
  const std::vector<std::string> texts = {"Short text", text(1500, 1), BIG5, "",
                                          "Line 1\r\nLine 2"};
  for (int k = 1; k <= 5; ++k) {
    curgoto(k);
    // Record 2 gets a short text first, so its final text of 1500 characters has to move, and the
    // other programs must follow the new reference past the block left behind.
    curreplace("NOTE", k == 2 ? "first a short one" : "");
    curreplace("NOTE", texts[size_t(k - 1)].c_str());   // record 2: replaced by a longer text
  }
  // Closed first, so that all is on the disk when the other programs open the files.
  curclose();
  if (xbaseavailable()) {
    std::vector<std::string> perl = perlmemos(file);
    ASSERT_EQ(perl.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(perl[i] == "-" ? "" : perl[i], hexbytes(texts[i])) << "Perl, record " << i + 1;
  }
  if (pydbfavailable()) {
    // The table is opened as cp950 and each text is encoded back to it, so the hex shows the bytes
    // in the file. An empty memo prints as '-'.
    std::string script =
        "import dbf, sys\n"
        "t = dbf.Table(sys.argv[1], codepage='cp950')\n"
        "t.open()\n"
        "for r in t:\n"
        "    v = r.note\n"
        "    print(v.encode('cp950').hex() if v else '-')\n"
        "t.close()\n";
    std::vector<std::string> py =
        lines(runoutput(std::string(PYTHON) + " -c " + shellquote(script) + " " +
                        shellquote(file) + " 2>&1"));
    ASSERT_EQ(py.size(), texts.size()) << (py.empty() ? "" : py[0]);
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(py[i], texts[i].empty() ? "-" : hexbytes(texts[i])) << "python3-dbf, record " << i + 1;
  }
}

TEST_F(MemoOutside, DbtWrittenByPythonReadsBack) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf is not installed";
  std::string file = dir.file("py.dbf");
  std::string script =
      "import dbf, sys\n"
      "t = dbf.Table(sys.argv[1], 'NAME C(10); NOTE M', dbf_type='db3', codepage='cp950')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('a', 'hello'))\n"
      "t.append(('b', ''))\n"
      "t.append(('c', 'x' * 1500))\n"
      "t.append(('d', bytes.fromhex(sys.argv[2]).decode('cp950')))\n"
      "t.close()\n";
  // The text goes to Python as hex digits, since raw high bytes in an argument might be changed on
  // their way through the shell and Python's decoding.
  std::string big5hex;
  char two[3];
  for (unsigned char c : BIG5) {
    std::snprintf(two, sizeof two, "%02x", c);
    big5hex += two;
  }
  std::string out = runoutput(std::string(PYTHON) + " -c " + shellquote(script) + " " +
                              shellquote(file) + " " + big5hex + " 2>&1");
  // Python names its memo file with a small extension, so opening the table below also has to find
  // "py.dbt".
  ASSERT_TRUE(fs::exists(dir.file("py.dbt"))) << out;
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> texts = {"hello", "", std::string(1500, 'x'), BIG5};
  for (size_t i = 0; i < texts.size(); ++i) {
    dbfgoto(w, int32_t(i + 1));
    char* v = nullptr;
    char type = 0;
    int n = dbfgetfield(w, 1, &v, &type);
    EXPECT_EQ(std::string(v ? v : "", size_t(n)), texts[i]) << "record " << i + 1;
    memfree(v);
  }
  EXPECT_EQ(lasterror, 0);
}

TEST_F(MemoOutside, FixtureDbtsReadAsPerlReadsThem) {
  std::string fx = fixturesdir();
  if (fx.empty()) GTEST_SKIP() << "the shared fixtures folder is absent";
  if (!xbaseavailable()) GTEST_SKIP() << "Perl XBase is not installed";
  const char* tables[] = {
      "infused-dbf/dbase_83",        "dbd-xbase/test",           "blipper-clipper/FMEMO",
      "ndbfreaderex/BDE_TEST_3_512", "ndbfreaderex/TEST4D",      "php-xbase/dBaseIII",
      "infused-dbf/dbase_8b",        "blipper-dbase5/CLIENT",    "blipper-dbase5/CONTENTS",
      "blipper-dbase5/ORDERS",       "blipper-dbase5-oracle/TESTGEN", "ndbfreaderex/BDE_TEST_4_512",
      "ndbfreaderex/BDE_TEST_4_64",  "php-xbase/dBaseIV",
  };
  size_t texts = 0;
  for (const char* t : tables) {
    SCOPED_TRACE(t);
    fs::path src = fs::path(fx) / t;
    std::string dbf, dbt;
    // The fixtures come from several sources and differ in upper and lower case, so the pair is
    // searched for without regard to it. The length check keeps out longer names that start the
    // same way.
    for (const auto& e : fs::directory_iterator(src.parent_path())) {
      std::string n = e.path().filename().string(), stem = src.filename().string();
      if (n.size() != stem.size() + 4 || strncasecmp(n.c_str(), stem.c_str(), stem.size()) != 0)
        continue;
      if (strcasecmp(n.c_str() + stem.size(), ".dbf") == 0) dbf = n;
      if (strcasecmp(n.c_str() + stem.size(), ".dbt") == 0) dbt = n;
    }
    ASSERT_FALSE(dbf.empty() || dbt.empty());
    // The work is done on copies, so the shared fixtures stay as they are.
    TempDir copy;
    fs::copy_file(src.parent_path() / dbf, copy.file(dbf));
    fs::copy_file(src.parent_path() / dbt, copy.file(dbt));
    reportlogreset();
    size_t before = texts;
    std::vector<std::string> perl = perlmemos(copy.file(dbf));
    std::vector<std::string> ours = ourmemos(copy.file(dbf));
    // If the counts differ, the first line of Perl's output is shown, which holds its error
    // message when the script failed.
    ASSERT_EQ(ours.size(), perl.size()) << (perl.empty() ? "" : perl[0]);
    // Values holding 0x1A (pictures stored in memo fields of the older style) are not texts: a
    // text ends at its first 0x1A.
    for (size_t i = 0; i < perl.size(); ++i) {
      std::vector<std::string> want = words(perl[i]), got = words(ours[i]);
      ASSERT_EQ(got.size(), want.size()) << "record " << i + 1;
      for (size_t k = 0; k < want.size(); ++k) {
        // Perl tells "no value" from an empty text, but get() gives an empty string for both, so
        // they are made equal here.
        if (want[k] == "-") want[k].clear();
        bool text = want[k].size() % 2 == 0;
        // Steps by two digits to look at whole bytes: in "21a3" the digits "1a" lie across two
        // bytes and do not count.
        for (size_t at = 0; at < want[k].size(); at += 2) text &= want[k].compare(at, 2, "1a") != 0;
        if (!text) continue;
        EXPECT_EQ(got[k], want[k]) << "record " << i + 1 << " field " << k + 1;
        texts += !want[k].empty();
      }
    }
    // Reading files of other programs must not raise a single message, even for the values skipped
    // above.
    EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
    if (std::strstr(t, "ORDERS") == nullptr) {   // a memo file of 24 bytes: no value
      EXPECT_GT(texts, before) << "texts compared";
    }
  }
  // Guards against a run in which nearly all values were empty or skipped and the comparisons
  // proved little.
  EXPECT_GT(texts, 100u);
}

}  // namespace
