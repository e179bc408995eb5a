// The table file: formats, header checks and repairs, the log-area guard, the header date,
// COMMIT, the test lock, and real tables written by other programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/report.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfrec.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"
#include "tests/table/xbasedump.h"

namespace fs = std::filesystem;

namespace {

// Each record is 16 bytes: a deletion flag, 10 for NAME and 5 for NUM. With two descriptors the
// default header is 32 * 3 + 2 = 98 bytes. The tests below compute offsets from these sizes, so a
// change here means changing their numbers too.
const std::vector<FIXFIELD> FIELDS = {{"NAME", 'C', 10}, {"NUM", 'N', 5, 1}};

// Row i holds "ROWi" and "i.5", so a test can tell from the value which record it has read:
// rows(3) ends with "ROW3" and "3.5".
std::vector<FIXROW> rows(int n) {
  std::vector<FIXROW> r;
  for (int i = 1; i <= n; ++i) r.push_back({{"ROW" + std::to_string(i), std::to_string(i) + ".5"}});
  return r;
}

// Reads four bytes, lowest first, by starting at the highest one and shifting: 05 00 00 00 gives
// 5. The cast to uint8_t keeps a byte above 0x7F from being sign-extended into the result. The
// caller must make sure that at + 3 lies inside the string.
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// An empty memo file of each style: ".DBT" block 0 (next free block 1, then blanks) and a
// ".DBX" map page of block size 128.
void emptydbt(const std::string& path) {
  std::string b(512, ' ');
  // The explicit length 4 is needed because the text contains zero bytes; without it the string
  // would end after the first byte.
  b.replace(0, 4, std::string("\x01\0\0\0", 4));
  writebytes(path, b);
}

void emptydbx(const std::string& path) {
  std::string b(1024, '0');
  b.replace(0, 8, std::string("\x93\x08\x80\0\0\0HH", 8));
  writebytes(path, b);
}

// Adds a faked monotonic clock to the table fixture, so that the lock tests can compare elapsed
// milliseconds with exact figures (18000 and 0) instead of a tolerance.
class TableFile : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    pfclockfakemonotonic(true);
  }
};

// Opens one table of each accepted format in a work area of its own and checks header length,
// field layout, memo flag and a value read from record 2. No table is closed between cases, so the
// areas must differ.
TEST_F(TableFile, SystemHeaderAndFormatsOpen) {
  struct CASE {
    uint8_t format;
    const char* memo;   // memo file to create beside the table
    int area;
    uint8_t sysmark;
  };
  const CASE cases[] = {
      {0x03, nullptr, 1, 0}, {0x83, ".DBT", 2, 0}, {0x8B, ".DBT", 3, 0},
      {0x93, ".DBX", 4, 0},  {0xA3, ".DBX", 51, 0x1A},
  };
  areamaxset(1);
  for (const CASE& c : cases) {
    std::string stem = "T" + std::to_string(c.format);
    FIXOPTIONS opt;
    opt.sysmark = c.sysmark;
    std::string file = writedbf(dir.file(stem + ".DBF"), c.format, FIELDS, rows(3), opt);
    // Byte 8 is the low byte of the header length. 98 fits in one byte, so the high byte need not
    // be looked at.
    EXPECT_EQ(uint8_t(readbytes(file)[8]), 32 * 3 + 2);
    // The fourth character of the extension picks the memo style: 'T' in ".DBT", 'X' in ".DBX".
    // The null test must come first, as format 0x03 has no memo name.
    if (c.memo && c.memo[3] == 'T') emptydbt(dir.file(stem + c.memo));
    if (c.memo && c.memo[3] == 'X') emptydbx(dir.file(stem + c.memo));
    selectno(c.area);
    ASSERT_EQ(curuse(file.c_str()), 0) << int(c.format) << " message " << reportlog().num;
    WORKAREA* w = arealist.cur;
    EXPECT_EQ(w->fieldcount, 2);
    EXPECT_EQ(dbfhdrcount(w), 3);
    EXPECT_EQ(currecno(), 1u);
    EXPECT_EQ(dbfhasmemo(w), c.memo != nullptr);
    char* v = nullptr;
    char type = 0;
    curgoto(2);
    EXPECT_EQ(fieldvalue("NAME", &v, &type), 10);
    EXPECT_EQ(std::string(v, 10), "ROW2      ");
    // The deletion flag takes offset 0 and NAME offsets 1 to 10, so NUM starts at 11.
    EXPECT_EQ(w->fields[1].offset, 11);
  }
}

TEST_F(TableFile, MissingMemoFileRefusesTheTable) {
  std::string file = writedbf(dir.file("M.DBF"), 0x83, FIELDS, rows(1));
  EXPECT_EQ(curuse(file.c_str()), 139);
  EXPECT_EQ(reportlog().num, 139);
  EXPECT_EQ(arealist.cur, nullptr);
  std::string x = writedbf(dir.file("X.DBF"), 0x93, FIELDS, rows(1));
  // These two bytes are the correct start of such a file, so it is only the length that causes the
  // refusal with 139.
  writebytes(dir.file("X.DBX"), "\x93\x08");
  EXPECT_EQ(curuse(x.c_str()), 139) << "a short own-style memo file";
  // Here all eight bytes are present and only the first is wrong, which leads to 143 instead of
  // 139.
  writebytes(dir.file("X.DBX"), std::string("\x03\x08\x80\0\0\0HH", 8));
  EXPECT_EQ(curuse(x.c_str()), 143) << "a memo file that does not start with 0x93, 8";
}

// With the guard on, area 52 takes only a table that has both format 0xA3 and the mark 0x1A, while
// area 5 refuses a table that has the mark. With the guard off, both kinds of mismatch open. A
// refusal is message 93 with the file path as its text.
TEST_F(TableFile, LogAreaGuard) {
  struct CASE {
    uint8_t format, sysmark;
    int area;
    bool guard;
    int result;
  };
  const CASE cases[] = {
      {0xA3, 0x1A, 5, true, 93},  {0x03, 0x1A, 5, true, 93},  {0x03, 0, 52, true, 93},
      {0xA3, 0, 52, true, 93},    {0x93, 0x1A, 52, true, 93}, {0xA3, 0x1A, 52, true, 0},
      {0x03, 0, 5, true, 0},      {0xA3, 0x1A, 5, false, 0},  {0x03, 0, 52, false, 0},
  };
  areamaxset(1);
  int k = 0;
  for (const CASE& c : cases) {
    std::string stem = "G" + std::to_string(k++);
    FIXOPTIONS opt;
    opt.sysmark = c.sysmark;
    std::string file = writedbf(dir.file(stem + ".DBF"), c.format, FIELDS, rows(1), opt);
    // Gives the memo formats their companion file, so that a missing one cannot be the cause of a
    // refusal.
    if (c.format != 0x03) emptydbx(dir.file(stem + ".DBX"));
    arealist.logguard = c.guard;
    selectno(c.area);
    // A successful open is expected to leave message number 0, so the message of the preceding
    // case has to be cleared first.
    reportlogreset();
    EXPECT_EQ(curuse(file.c_str()), c.result) << stem;
    EXPECT_EQ(reportlog().num, c.result) << stem;
    if (c.result) {
      EXPECT_EQ(reportlog().text, file) << stem;
    }
    curclose();
  }
}

// Damaged or foreign headers: each refused with its message, nothing crashes, the area stays
// empty.
TEST_F(TableFile, DamagedHeadersAreRefused) {
  struct CASE {
    const char* what;
    std::vector<FIXFIELD> fields;
    FIXOPTIONS opt;
    size_t at;      // bytes written over the file at this offset afterwards (none when empty)
    std::string patch;
    uint8_t format;
    int result;
  };
  // Builds the options for one row of the case table in the order header length, record length,
  // count.
  auto opt = [](int hdrlen, int reclen, int64_t count) {
    FIXOPTIONS o;
    o.hdrlen = hdrlen;
    o.reclen = reclen;
    o.count = count;
    return o;
  };
  const int SYS = FIXHDR_SYSTEM;
  // Patches in file byte order, lowest byte first: FB FF FF FF is -5 as a signed 32-bit count, 88
  // 13 is 0x1388 = 5000, and 41 80 is 0x8041 = 32833. Less the 32 bytes before the descriptors,
  // the last leaves 32801, just above the limit of 32800.
  const std::string minus5("\xFB\xFF\xFF\xFF", 4), len5000("\x88\x13", 2), len32833("\x41\x80", 2);
  const std::vector<FIXFIELD> badtype = {{"NAME", 'C', 10}, {"AMT", 'Y', 8}};
  // Several cases sit one step from a valid value. The fields need 16 bytes, so record lengths 17
  // and 15 miss on either side; the second descriptor ends at byte 96, so a header length of 95
  // cuts off its last byte. Offset 4 holds the record count and offset 8 the header length.
  const CASE cases[] = {
      {"no fields", {}, opt(SYS, 10, -1), 0, "", 0x03, 132},
      {"bad type letter", badtype, opt(SYS, 19, -1), 0, "", 0x03, 132},
      {"negative count", FIELDS, opt(SYS, -1, -1), 4, minus5, 0x03, 132},
      {"header length 32", FIELDS, opt(32, -1, -1), 0, "", 0x03, 132},
      {"record length 1", FIELDS, opt(SYS, 1, -1), 0, "", 0x03, 132},
      {"record longer than the fields", FIELDS, opt(SYS, 17, -1), 0, "", 0x03, 133},
      {"field past the record", FIELDS, opt(SYS, 15, -1), 0, "", 0x03, 133},
      {"header ending inside a descriptor", FIELDS, opt(95, -1, -1), 0, "", 0x03, 133},
      {"header longer than the file", FIELDS, opt(SYS, -1, -1), 8, len5000, 0x03, 133},
      {"descriptor area above 32800", FIELDS, opt(SYS, -1, -1), 8, len32833, 0x03, 133},
      {"Visual FoxPro format", FIELDS, opt(SYS, -1, -1), 0, "", 0x30, 132},
      {"FoxPro 2 format", FIELDS, opt(SYS, -1, -1), 0, "", 0xF5, 132},
      {"dBASE 7 format", FIELDS, opt(SYS, -1, -1), 0, "", 0x8C, 132},
  };
  int k = 0;
  for (const CASE& c : cases) {
    std::string file = dir.file("D" + std::to_string(k++) + ".DBF");
    std::string bytes = fixdbf(c.format, c.fields, rows(2), c.opt);
    // Overwrites as many bytes as the patch has, so the file size stays the same; an empty patch
    // changes nothing.
    bytes.replace(c.at, c.patch.size(), c.patch);
    writebytes(file, bytes);
    reportlogreset();
    EXPECT_EQ(curuse(file.c_str()), c.result) << c.what;
    EXPECT_EQ(reportlog().num, c.result) << c.what;
    EXPECT_EQ(arealist.cur, nullptr) << c.what;
    EXPECT_EQ(readbytes(file), bytes) << c.what << ": the file is left as it was";
  }
  reportlogreset();
  std::string file = dir.file("E.DBF");
  // Neither an empty file nor one of 20 bytes can hold the 32-byte start of a header, and both
  // give 129 rather than a message about the header's contents.
  for (const std::string& bytes : {std::string(), std::string(20, '\x03')}) {
    writebytes(file, bytes);
    EXPECT_EQ(curuse(file.c_str()), 129) << bytes.size() << " bytes";
  }
}

// The file size decides the count, whether the header says too few, too many or the right number.
// For a 300-byte header and 4 rows, 64 bytes of records follow; 64 / 16 = 4, and a single end mark
// byte after them does not make another record. The corrected count must be in the file while the
// table is still open.
TEST_F(TableFile, CountIsDerivedFromTheFile) {
  struct CASE {
    int64_t count;   // in the header
    int rows;
    int hdrlen;
    bool endmark;
    int expect;
  };
  const CASE cases[] = {
      {7, 9, FIXHDR_SYSTEM, true, 9},  {12, 9, FIXHDR_SYSTEM, true, 9},
      {9, 9, FIXHDR_SYSTEM, true, 9},  {7, 9, FIXHDR_OTHER, false, 9},
      {3, 0, FIXHDR_SYSTEM, true, 0},  {0, 4, 300, true, 4},
  };
  int k = 0;
  for (const CASE& c : cases) {
    FIXOPTIONS opt;
    opt.count = c.count;
    opt.hdrlen = c.hdrlen;
    opt.endmark = c.endmark;
    std::string file = writedbf(dir.file("C" + std::to_string(k++) + ".DBF"), 0x03, FIELDS, rows(c.rows), opt);
    // k was already incremented when the file name was built, so a failure reported as 1 belongs
    // to C0.DBF.
    ASSERT_EQ(curuse(file.c_str()), 0) << k;
    EXPECT_EQ(curreccount(), c.expect) << k;
    EXPECT_EQ(get32(readbytes(file), 4), uint32_t(c.expect)) << k << ": written back at once";
    curgobottom();
    // An empty table still stands on record 1 after going to the bottom, not on 0.
    EXPECT_EQ(currecno(), uint32_t(c.expect ? c.expect : 1)) << k;
    curclose();
  }
}

TEST_F(TableFile, SharedHelpTableIsReadOnly) {
  FIXOPTIONS opt;
  // The header says 7 while the file has 9 rows, so the open has a repair to make that it cannot
  // write to this file.
  opt.count = 7;
  std::string file = writedbf(dir.file("SYSHLP.DBF"), 0x03, FIELDS, rows(9), opt);
  std::string before = readbytes(file);
  exclset(0);
  ASSERT_EQ(curuse(file.c_str()), 0) << "a count that cannot be written back does not fail the open";
  // The record lock is granted even here, so the error 130 below comes from the write itself and
  // not from a missing lock.
  ASSERT_TRUE(currlock(0));
  curreplace("NAME", "X");
  EXPECT_EQ(lasterror, 130);
  curclose();
  EXPECT_EQ(readbytes(file), before);
}

TEST_F(TableFile, RecordLengthLimit) {
  // The deletion flag adds one byte to the width: 65509 makes a record of 65510 bytes, the longest
  // accepted, and 65510 makes 65511, which is refused with 134.
  for (int len : {65509, 65510}) {
    std::string file = writedbf(dir.file("L" + std::to_string(len) + ".DBF"), 0x03,
                                {{"BIG", 'C', len}}, {{{"X"}}});
    reportlogreset();
    int r = curuse(file.c_str());
    if (len == 65509) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(dbfreclen(arealist.cur), 65510);
      char* v = nullptr;
      char type = 0;
      EXPECT_EQ(fieldvalue("BIG", &v, &type), 65509);
    } else {
      EXPECT_EQ(r, 134);
      EXPECT_EQ(reportlog().text, file);
    }
    curclose();
  }
}

TEST_F(TableFile, CharacterFieldWidthTakesTheDecimalsByte) {
  std::string text(300, 'w');
  // A different last character shows up a value that is cut short or shifted, which 300 equal
  // letters would hide.
  text[299] = 'z';
  std::string file = writedbf(dir.file("W.DBF"), 0x03, {{"WIDE", 'C', 300}, {"N", 'N', 3}},
                              {{{text, "7"}}});
  std::string bytes = readbytes(file);
  // The first descriptor starts at byte 32, with the width at its offset 16 and the decimals at
  // 17. For a character field the two form one number, low byte first: 44 + 1 * 256 = 300.
  EXPECT_EQ(uint8_t(bytes[32 + 16]), 44);
  EXPECT_EQ(uint8_t(bytes[32 + 17]), 1);
  ASSERT_EQ(curuse(file.c_str()), 0);
  WORKAREA* w = arealist.cur;
  EXPECT_EQ(w->fields[0].width, 300);
  EXPECT_EQ(w->fields[1].offset, 301);
  EXPECT_EQ(dbffieldsize(w, 0), 300);
  char* v = nullptr;
  char type = 0;
  ASSERT_EQ(fieldvalue("WIDE", &v, &type), 300);
  EXPECT_EQ(std::string(v, 300), text);
}

// A tag that cannot be found is reported as 151 but is not an error of the open: the result and
// lasterror stay 0, and the table is left in record order at record 1.
TEST_F(TableFile, TagWithoutIndexFileKeepsTheTableOpen) {
  std::string file = writedbf(dir.file("A.DBF"), 0x03, FIELDS, rows(2));
  EXPECT_EQ(curuse(file.c_str(), "BYNAME"), 0);
  EXPECT_EQ(reportlog().num, 151);
  ASSERT_NE(arealist.cur, nullptr);
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(curordernum(), 0);
  EXPECT_EQ(currecno(), 1u);
}

TEST_F(TableFile, HeaderDateRewrittenOnlyWhenWrittenAndNotToday) {
  pfclockfake(1714996800, 0);   // 6 May 2024, noon UTC
  PFTIME now = pfnow();
  // The header stores the date as three binary bytes, year within the century first: 24, 5, 6.
  // They are taken from pfnow() so that the expected bytes follow the same clock as the code under
  // test.
  const std::string today = {char(now.year % 100), char(now.month), char(now.day)};
  struct CASE {
    bool write;
    bool shared;
    bool storedtoday;
    bool rewritten;
  };
  const CASE cases[] = {
      {false, false, false, false}, {true, false, false, true}, {true, true, false, true},
      {false, true, false, false},  {true, false, true, false},
  };
  int k = 0;
  for (const CASE& c : cases) {
    FIXOPTIONS opt;
    if (c.storedtoday) {
      opt.year = uint8_t(today[0]);
      opt.month = uint8_t(today[1]);
      opt.day = uint8_t(today[2]);
    }
    std::string file = writedbf(dir.file("H" + std::to_string(k++) + ".DBF"), 0x03, FIELDS, rows(2), opt);
    std::string before = readbytes(file);
    // A shared open needs the record lock taken below before it may replace a field; the exclusive
    // cases go through the same call.
    exclset(!c.shared);
    ASSERT_EQ(curuse(file.c_str()), 0);
    if (c.write) {
      ASSERT_TRUE(currlock(0));
      curreplace("NAME", "CHANGED");
      ASSERT_EQ(lasterror, 0);
    }
    curclose();
    std::string expect = before;
    // Seven bytes are replaced, "ROW1" and three of its padding blanks, so the expected file keeps
    // its length and later offsets do not move.
    if (c.write) expect.replace(before.find("ROW1"), 7, "CHANGED");
    if (c.rewritten) expect.replace(1, 3, today);
    EXPECT_EQ(readbytes(file), expect) << k << ": the date and the field, nothing else";
  }
}

// After COMMIT the file on disk must be complete although the table is still open: count, date,
// records and end mark. Closing after one more append must do the same without a COMMIT. Both run
// once for each of the two editions.
TEST_F(TableFile, CommitLeavesACompleteFileWhileOpen) {
  pfclockfake(1714996800, 0);
  PFTIME now = pfnow();
  for (const EDITION* ed : {&EDITION_CDX, &EDITION_MTX}) {
    editionset(*ed);
    std::string file = writedbf(dir.file(std::string("K") + ed->name + ".DBF"), 0x03, FIELDS, rows(2));
    ASSERT_EQ(curuse(file.c_str()), 0);
    WORKAREA* w = arealist.cur;
    for (int i = 0; i < 3; ++i) {
      curappend();
      curreplace("NAME", ("NEW" + std::to_string(i)).c_str());
    }
    curgoto(1);
    curreplace("NAME", "FIRST");
    curdelete();
    curcommit();
    ASSERT_EQ(lasterror, 0) << ed->name;
    std::string bytes = readbytes(file);
    // Two original rows and three appended ones make 98 + 5 * 16 + 1 = 179 bytes, the last being
    // the end mark. The append after the commit brings that to 195.
    size_t hdr = 32 * 3 + 2, rec = 16;
    EXPECT_EQ(get32(bytes, 4), 5u) << ed->name;
    EXPECT_EQ(bytes.substr(1, 3), std::string({char(now.year % 100), char(now.month), char(now.day)}));
    ASSERT_EQ(bytes.size(), hdr + 5 * rec + 1) << ed->name;
    EXPECT_EQ(bytes.back(), '\x1A') << ed->name;
    // Eleven bytes cover the deletion flag and NAME: '*' marks the deleted record 1, a blank the
    // live record 5.
    EXPECT_EQ(bytes.substr(hdr, 11), "*FIRST     ") << ed->name;
    EXPECT_EQ(bytes.substr(hdr + 4 * rec, 11), " NEW2      ") << ed->name;
    EXPECT_EQ(w->countdeferred, 0) << ed->name;
    if (xbaseavailable()) {
      XBDUMP d = xbasedump(file);
      ASSERT_FALSE(d.refused) << d.error;
      EXPECT_EQ(d.count, 5);
      ASSERT_EQ(d.records.size(), 5u);
      EXPECT_EQ(d.records[0], bytes.substr(hdr, rec));
    }
    curappend();
    curclose();
    bytes = readbytes(file);
    EXPECT_EQ(get32(bytes, 4), 6u) << ed->name;
    EXPECT_EQ(bytes.size(), hdr + 6 * rec + 1) << ed->name;
    EXPECT_EQ(bytes.back(), '\x1A') << ed->name;
  }
}

// A station (or another program) holding the test byte never switches locking off for the
// others: their shared opens wait for it, then are refused "in use"; once it is free two stations
// open the table and exclude each other's record locks.
TEST_F(TableFile, AHeldTestByteIsWaitedForThenRefusedInUse) {
  std::string file = writedbf(dir.file("S.DBF"), 0x03, FIELDS, rows(2));
  exclset(0);
  // A separate handle on the same file plays the other program; its lock on byte 0 is what the
  // opens below run into.
  int third = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(third, 0);
  ASSERT_EQ(pflock(third, 0, 1), 0);
  for (int station = 1; station <= 2; station++) {
    SCOPED_TRACE(station);
    reportlogreset();
    int64_t start = pfmonotonicms();
    EXPECT_EQ(curuse(file.c_str()), 77);
    EXPECT_EQ(reportlog().num, 77);
    EXPECT_EQ(reportlog().text, file);
    // Ten tries have nine pauses of one second between them, so two rounds take 2 * 9 * 1000 ms on
    // the faked clock.
    EXPECT_EQ(pfmonotonicms() - start, 18000) << "ten tries a second apart, twice";
    EXPECT_EQ(arealist.cur, nullptr);
  }
  pfunlock(third, 0, 1);
  ASSERT_EQ(curuse(file.c_str()), 0);
  EXPECT_TRUE(arealist.cur->lockcapable);
  int other = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);   // the second station's handle
  ASSERT_GE(other, 0);
  EXPECT_TRUE(currlock(0));
  // A record's lock byte lies at LOCK_RECBASE minus its number, so for record 1 this is the byte
  // that currlock has just taken, and the second handle must fail to get it.
  EXPECT_NE(pflock(other, LOCK_RECBASE - int64_t(arealist.cur->recno), 1), 0) << "its record lock holds";
  curclose();
  // The same byte can be taken once the table is closed, which shows that closing releases the
  // record lock. The number is written out because the work area is no longer open.
  EXPECT_EQ(pflock(other, LOCK_RECBASE - 1, 1), 0);
  pfclose(other);
  pfclose(third);
}

TEST_F(TableFile, SharedOpenWithoutTestLockTakesNoLocks) {
  // A lock the handle can never take (a shared help table is opened read-only) is not waited for.
  std::string help = writedbf(dir.file("SYSHLP.DBF"), 0x03, FIELDS, rows(2));
  int64_t start = pfmonotonicms();
  ASSERT_EQ(curuse(help.c_str()), 0);
  EXPECT_FALSE(arealist.cur->lockcapable);
  EXPECT_EQ(pfmonotonicms() - start, 0);
  curclose();
}

// Real tables written by other programs: every one we accept reads as Perl's XBase reads it;
// the others are refused with a message.
TEST_F(TableFile, RealTablesReadAsXBaseReadsThem) {
  std::string root = fixturesdir();
  if (root.empty()) GTEST_SKIP() << "../shared/fixtures is absent";
  if (!xbaseavailable()) GTEST_SKIP() << "Perl's XBase module is not installed";
  exclset(0);
  int opened = 0, refused = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
    if (!e.is_regular_file() || ext != ".DBF") continue;
    std::string rel = fs::relative(e.path(), root).string();
    SCOPED_TRACE(rel);
    // A copy of the table and its companions, so that nothing is ever written into the set.
    fs::path sub = fs::path(dir.path) / std::to_string(opened + refused);
    fs::create_directories(sub);
    for (const fs::directory_entry& m : fs::directory_iterator(e.path().parent_path()))
      if (m.path().stem() == e.path().stem())
        writebytes((sub / m.path().filename()).string(), readbytes(m.path().string()));
    std::string copy = (sub / e.path().filename()).string();
    std::string original = readbytes(copy);
    uint8_t format = uint8_t(original[0]);
    // A table should open only if its format is one of these three, XBase can read it and its
    // field types are all in the list below. If one condition fails, a refusal with 132 or 133 is
    // expected and the copy must stay unchanged.
    bool known = format == 0x03 || format == 0x83 || format == 0x8B;
    XBDUMP xb = xbasedump(e.path().string());
    bool types = std::all_of(xb.fields.begin(), xb.fields.end(),
                             [](const XBFIELD& f) { return std::strchr("BCDLMN", f.type) != nullptr; });
    reportlogreset();
    int r = curuse(copy.c_str());
    if (!known || xb.refused || !types) {
      ++refused;
      EXPECT_NE(r, 0) << "format " << int(format);
      int msg = reportlog().num;
      EXPECT_TRUE(msg == 132 || msg == 133) << "message " << msg;
      if (!known && format != 0x02) {   // dBASE II has a header of another layout: 133
        EXPECT_EQ(msg, 132) << "format " << int(format);
      }
      EXPECT_EQ(readbytes(copy), original);
      continue;
    }
    ++opened;
    EXPECT_EQ(r, 0) << "message " << reportlog().num << " " << reportlog().text;
    if (r != 0) continue;
    WORKAREA* w = arealist.cur;
    EXPECT_EQ(dbfhdrcount(w), xb.count);
    ASSERT_EQ(size_t(w->fieldcount), xb.fields.size());
    for (int i = 0; i < w->fieldcount; ++i) {
      const FIELDDESC& f = w->fields[i];
      // The name may fill all 10 bytes with no terminator, so its length is bounded. It is then
      // cut at the first blank and put into capitals to match the form in which XBase gives it.
      std::string name(f.name, strnlen(f.name, 10));
      name = name.substr(0, name.find(' '));
      std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
      EXPECT_EQ(name, xb.fields[size_t(i)].name);
      EXPECT_EQ(f.type, xb.fields[size_t(i)].type);
      EXPECT_EQ(int(f.width), xb.fields[size_t(i)].len) << name;
    }
    // Stops at the shorter of the two record lists, so a difference in count, reported above, does
    // not lead to reading past the end of xb.records.
    for (int32_t n = 1; n <= dbfhdrcount(w) && size_t(n) <= xb.records.size(); ++n) {
      EXPECT_EQ(dbfreadrec(w, n), 0) << n;
      // Compares the raw record, deletion flag included, so padding and number formatting must
      // match byte for byte.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(w->recbuf), w->hdr.reclen), xb.records[size_t(n) - 1])
          << "record " << n;
    }
    curclose();
  }
  // These lower bounds keep the test from passing when the directory holds hardly any tables or
  // when nearly all of them fall on one side.
  EXPECT_GT(opened, 20);
  EXPECT_GT(refused, 10);
}

}  // namespace
