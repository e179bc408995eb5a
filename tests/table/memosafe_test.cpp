// Memo values survive failed and interrupted record writes: a value a new reference replaces is
// freed only after the record carrying the new reference is on disk (REPLACE, binary stores,
// the in-file moves of PACK, the write-back cache), writes made to fail part-way and processes
// killed at random moments never leave a record pointing at another record's text. Also the
// memo texts' limits: the 65499-byte cut at a character boundary, dBASE IV lengths that claim
// more than the file holds, ZAP of a ".DBT" with its own block size.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/tableerr.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

// The text record k holds at version v: its own head, then a length that moves the value
// between sizes (so REPLACEs both grow into new blocks and shrink in place).
std::string versiontext(int k, int v) {
  size_t len = size_t(30 + (k * 131 + v * 977) % 1500);
  std::string s = "R" + std::to_string(k) + "V" + std::to_string(v) + ":";
  for (size_t i = s.size(); i < len; ++i) s += char('a' + (i * 7 + size_t(k) + size_t(v)) % 26);
  return s;
}

// Record k's memo text as the table gives it.
std::string memoof(WORKAREA* w, int k) {
  dbfgoto(w, k);
  return fixfieldtext(w, 1);
}

class MemoSafe : public TableTest {
 protected:
  void TearDown() override {
    pffaultclear();
    TableTest::TearDown();
  }
  // A table (NAME C 10, NOTE M) with n records and an empty memo file of block size b.
  std::string memotable(const std::string& name, uint8_t format, int n, int b = 64) {
    std::vector<FIXROW> rows;
    for (int k = 1; k <= n; ++k) rows.push_back({{"R" + std::to_string(k), ""}});
    return writememodbf(dir.file(name), format, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, rows, b);
  }
  // Opens, writes version 0 of every record and closes.
  void fill(const std::string& file, int n) {
    WORKAREA* w = open(file, true);
    ASSERT_NE(w, nullptr);
    for (int k = 1; k <= n; ++k) {
      dbfgoto(w, k);
      ASSERT_EQ(dbfputfield(w, 1, versiontext(k, 0).c_str()), 0);
    }
    close(w);
  }
};

TEST_F(MemoSafe, AFailedRecordWriteKeepsTheOldTextAndItsBlocks) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    editionset(exclusive ? EDITION_MTX : EDITION_CDX);   // MTX: exclusive tables without a cache
    std::string file = memotable(exclusive ? "E.DBF" : "S.DBF", 0x93, 3);
    fill(file, 3);
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    dbfgoto(w, 1);
    if (!exclusive) ASSERT_EQ(dbfrlock(w, 1), 0);
    // The table file's writes fail from now on (a full disk); the memo file's still succeed.
    pffaultset({.nth = 1, .sticky = true, .handle = w->handle});
    std::string longer = versiontext(1, 0) + std::string(3000, 'x');
    lasterror = 0;
    EXPECT_EQ(dbfputfield(w, 1, longer.c_str()), 130);
    pffaultclear();
    EXPECT_EQ(memoof(w, 1), versiontext(1, 0)) << "the record keeps its text";
    // The next text written must not take record 1's blocks.
    dbfgoto(w, 2);
    if (!exclusive) ASSERT_EQ(dbfrlock(w, 1), 0);
    lasterror = 0;
    EXPECT_EQ(dbfputfield(w, 1, versiontext(2, 1).c_str()), 0);
    dbfgoto(w, 1);
    if (!exclusive) ASSERT_EQ(dbfrlock(w, 1), 0);
    lasterror = 0;
    EXPECT_EQ(dbfputfield(w, 1, longer.c_str()), 0) << "the retry succeeds";
    close(w);
    w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(memoof(w, 1), longer);
    EXPECT_EQ(memoof(w, 2), versiontext(2, 1));
    EXPECT_EQ(memoof(w, 3), versiontext(3, 0));
    close(w);
  }
  editionset(EDITION_CDX);
}

// A chain of record locks writes each short text through while another station takes another
// block: after COMMIT each record reads its own text and exactly one block per record is used.
TEST_F(MemoSafe, AChainsShortValuesTakeOneBlockEachAndLeaveNoneBehind) {
  std::string file = memotable("C.DBF", 0x93, 40);   // blocks of 64 bytes: one per text
  auto text = [](const char* kind, int k) { return std::string(kind) + std::to_string(k); };
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  for (int k = 1; k <= 40; ++k) {
    dbfgoto(w, k);
    ASSERT_EQ(dbfputfield(w, 1, text("old", k).c_str()), 0);
  }
  close(w);
  w = open(file, false);
  WORKAREA* other = open(file, false);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(other, nullptr);
  for (int k = 1; k <= 20; ++k) {
    dbfgoto(w, k);
    ASSERT_EQ(dbfrlock(w, 1), 0);
    ASSERT_EQ(dbfputfield(w, 1, text("new", k).c_str()), 0);
  }
  dbfgoto(other, 30);
  ASSERT_EQ(dbfrlock(other, 1), 0);
  ASSERT_EQ(dbfputfield(other, 1, "theirs"), 0);
  ASSERT_EQ(dbfunlock(other), 0);
  EXPECT_EQ(dbfcommit(w), 0);
  EXPECT_EQ(dbfunlock(w), 0);
  close(other);
  close(w);
  w = open(file, true);
  ASSERT_NE(w, nullptr);
  for (int k = 1; k <= 40; ++k)
    EXPECT_EQ(memoof(w, k), k == 30 ? "theirs" : text(k <= 20 ? "new" : "old", k)) << k;
  close(w);
  std::string map = readbytes(dir.file("C.DBX")).substr(8, 512 - 8);
  EXPECT_EQ(std::count_if(map.begin(), map.end(), [](char c) { return c != '0'; }), 40)
      << "one block a record's text, none taken and kept by nobody";
}

TEST_F(MemoSafe, AFileSizeLimitPartWayThroughReplacesLosesNoText) {
  // Writes of the table file past its current end fail (a file-size limit): REPLACEs of existing
  // records succeed or fail whole; afterwards every record shows its own last stored text.
  std::string file = memotable("L.DBF", 0x93, 20);
  fill(file, 20);
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  std::vector<int> version(21, 0);
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    int k = int(rng() % 20) + 1;
    dbfgoto(w, k);
    ASSERT_EQ(dbfrlock(w, 1), 0);
    bool fail = rng() % 3 == 0;
    if (fail) pffaultset({.nth = 1, .handle = w->handle});   // this REPLACE's record write fails
    lasterror = 0;
    int r = dbfputfield(w, 1, versiontext(k, round + 1).c_str());
    pffaultclear();
    if (r == 0) version[size_t(k)] = round + 1;
  }
  close(w);
  w = open(file, false);
  ASSERT_NE(w, nullptr);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(memoof(w, k), versiontext(k, version[size_t(k)])) << k;
  close(w);
}

TEST_F(MemoSafe, BinaryStoresFreeTheOldValueAfterTheRecordWrite) {
  std::string file = writememodbf(dir.file("B.DBF"), 0x93, {{"NAME", 'C', 10}, {"PIC", 'B', 10}},
                                  {{{"A", ""}}, {{"B", ""}}});
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  std::string one(500, '1'), two(900, '2'), three(500, '3');
  dbfgoto(w, 1);
  ASSERT_EQ(dbfrlock(w, 1), 0);
  ASSERT_EQ(dbfbinput(w, 1, one.data(), int64_t(one.size())), 0);
  pffaultset({.nth = 1, .sticky = true, .handle = w->handle});
  lasterror = 0;
  EXPECT_EQ(dbfbinput(w, 1, two.data(), int64_t(two.size())), 130);
  pffaultclear();
  dbfgoto(w, 2);
  ASSERT_EQ(dbfrlock(w, 1), 0);
  ASSERT_EQ(dbfbinput(w, 1, three.data(), int64_t(three.size())), 0);
  close(w);
  w = open(file, false);
  ASSERT_NE(w, nullptr);
  dbfgoto(w, 1);
  int h = -1;
  int64_t off = 0, len = 0;
  ASSERT_EQ(dbfbinlocate(w, 1, &h, &off, &len), 0);
  std::string got(size_t(len), '\0');
  ASSERT_EQ(pfpread(h, got.data(), size_t(len), off), len);
  EXPECT_EQ(got, one) << "record 1 keeps its value, not record 2's";
  close(w);
}

TEST_F(MemoSafe, AShorterTextNeverOverwritesTheOldOne) {
  MEMOFILE* m = memoinit(nullptr, nullptr, 0x93, 0);
  ASSERT_EQ(memocreate(m, dir.file("S.DBF").c_str(), 0x93, 0, 32), 0);
  std::string dbx = dir.file("S.DBX");
  std::string r(10, ' ');
  std::string big(300, 'b');
  memoput(m, r.data(), big.c_str());   // 10 blocks at 8
  std::string map = readbytes(dbx).substr(8, 12);
  EXPECT_EQ(map, "111111111900");
  std::string old = r;
  pffaultset({.nth = 1, .handle = m->ownhandle});   // the shorter text's write fails
  EXPECT_FALSE(memoput(m, r.data(), "small"));
  pffaultclear();
  EXPECT_EQ(r, old);
  EXPECT_EQ(readbytes(dbx).substr(8, 12), map) << "no block freed";
  MEMOBUF buf;
  EXPECT_EQ(memoget(m, r.c_str(), &buf), 300);
  EXPECT_EQ(std::string(buf.text, 300), big) << "the old text is whole";
  EXPECT_TRUE(memoput(m, r.data(), "small"));
  EXPECT_GE(memorefblock(r.c_str()), 18u) << "new blocks";
  EXPECT_EQ(memoget(m, old.c_str(), &buf), 300) << "the old text stays until the record is written";
  EXPECT_EQ(memopendingfree(m, false), 0);
  EXPECT_EQ(readbytes(dbx).substr(8, 10), "0000000000") << "the old blocks are free";
  EXPECT_EQ(memoget(m, r.c_str(), &buf), 5);
  memfree(buf.text);
  memofree(m);
}

TEST_F(MemoSafe, InFileMovesWaitForTheRecord) {
  // PACK's move of a text (memomovedown) and of a binary value (memocopyvalue within one file)
  // leave the old blocks in use until the caller has written the record.
  MEMOFILE* m = memoinit(nullptr, nullptr, 0x93, 0);
  ASSERT_EQ(memocreate(m, dir.file("P.DBF").c_str(), 0x93, 0, 32), 0);
  std::string a(10, ' '), b(10, ' '), c(10, ' ');
  memoput(m, a.data(), std::string(100, 'a').c_str());   // 8 to 11
  memoput(m, b.data(), std::string(100, 'b').c_str());   // 12 to 15
  ASSERT_EQ(memofreevalue(m, memorefblock(a.c_str())), 0);
  MEMOBUF buf;
  ASSERT_EQ(memomovedown(m, b.data(), &buf), 0);
  EXPECT_EQ(memorefblock(b.c_str()), 8u);
  int blocks = 0;
  EXPECT_EQ(memovalueblocks(m, 12, &blocks), 0) << "the old value is still whole";
  memoput(m, c.data(), std::string(100, 'c').c_str());
  EXPECT_EQ(memorefblock(c.c_str()), 16u) << "its blocks are not handed out";
  EXPECT_EQ(memopendingfree(m, false), 0) << "the record is written: now they go";
  std::string d(10, ' ');
  memoput(m, d.data(), std::string(100, 'd').c_str());
  EXPECT_EQ(memorefblock(d.c_str()), 12u);
  memfree(buf.text);
  memofree(m);
}

// ---- processes killed at random moments

struct KILLARG {
  const char* file;
  bool exclusive;
  bool safe;
};

// REPLACEs versions of 12 records in turn, forever: shared, each acknowledged once written
// (one byte per REPLACE); exclusive, a COMMIT every 10 REPLACEs acknowledges them.
int replacer(int, int out, void* arg) {
  const KILLARG* a = static_cast<const KILLARG*>(arg);
  arealist.safe = a->safe;
  WORKAREA* w = fixopen(a->file, a->exclusive);
  if (!w) return 10;
  fixsend(out, 'r');
  for (int i = 0;; ++i) {
    int k = i % 12 + 1;
    int v = i / 12 + 1;
    lasterror = 0;
    if (dbfgoto(w, k) != 0) return 11;
    if (!a->exclusive && dbfrlock(w, LOCKWAIT) != 0) return 12;
    if (dbfputfield(w, 1, versiontext(k, v).c_str()) != 0) return 13;
    if (!a->exclusive) {
      dbfunlock(w);
      fixsend(out, 'a');
    } else if (i % 10 == 9) {
      if (dbfcommit(w) != 0) return 14;
      for (int j = 0; j < 10; ++j) fixsend(out, 'a');
    }
  }
}

// 0 shared; 1 exclusive with the write-back cache; 2 the same with SAFE off (lazy map writes).
class MemoKill : public MemoSafe, public ::testing::WithParamInterface<int> {};

TEST_P(MemoKill, KilledWritersLeaveEveryAcknowledgedText) {
  bool exclusive = GetParam() > 0;
  std::mt19937 rng(uint32_t(11 + GetParam()));
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string file = memotable("K" + std::to_string(round) + ".DBF", 0x93, 12, 32);
    fill(file, 12);
    KILLARG arg{file.c_str(), exclusive, GetParam() != 2};
    FIXCHILD c = fixspawn(replacer, &arg);
    ASSERT_GT(c.pid, 0);
    ASSERT_EQ(fixrecv(c.from), 'r');
    usleep(useconds_t(10000 + rng() % 60000));
    kill(c.pid, SIGKILL);
    int acked = 0;
    while (fixrecv(c.from) == 'a') ++acked;
    ASSERT_EQ(fixwait(c), -SIGKILL) << "the writer stopped by itself";
    // Every record holds its last acknowledged version or a later one, whole.
    WORKAREA* w = open(file, true);
    ASSERT_NE(w, nullptr);
    for (int k = 1; k <= 12; ++k) {
      int last = 0;   // the last acknowledged version of record k
      for (int i = 0; i < acked; ++i)
        if (i % 12 + 1 == k) last = i / 12 + 1;
      std::string t = memoof(w, k);
      std::string head = "R" + std::to_string(k) + "V";
      ASSERT_EQ(t.compare(0, head.size(), head), 0) << "record " << k << " shows " << t.substr(0, 20);
      int v = std::stoi(t.substr(head.size()));
      EXPECT_GE(v, last) << "record " << k;
      EXPECT_EQ(t, versiontext(k, v)) << "record " << k;
    }
    close(w);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MemoKill, ::testing::Values(0, 1, 2), [](const auto& i) {
  return std::string(i.param == 0 ? "Shared" : i.param == 1 ? "Exclusive" : "ExclusiveSafeOff");
});

// ---- limits of the texts

TEST_F(MemoSafe, TheTextLimitCutsAtACharacterBoundary) {
  for (uint8_t format : {uint8_t(0x83), uint8_t(0x93)}) {
    SCOPED_TRACE(format == 0x83 ? "DBT" : "DBX");
    MEMOFILE* m = memoinit(nullptr, nullptr, format, 0);
    ASSERT_EQ(memocreate(m, dir.file(format == 0x83 ? "C.DBF" : "D.DBF").c_str(), format, 0, 512), 0);
    std::string big5;
    for (int i = 0; i < 32768; ++i) big5 += "\xB3\x5C";   // 65536 bytes
    std::string r(10, ' ');
    memoput(m, r.data(), big5.c_str());
    MEMOBUF buf;
    int32_t n = memoget(m, r.c_str(), &buf);
    EXPECT_EQ(n, 65498) << "the last whole character before 65499 bytes";
    EXPECT_EQ(std::string(buf.text, size_t(n)), big5.substr(0, 65498));
    std::string ascii(70000, 'A');
    memoput(m, r.data(), ascii.c_str());
    EXPECT_EQ(memoget(m, r.c_str(), &buf), 65499);
    memfree(buf.text);
    memofree(m);
  }
}

TEST_F(MemoSafe, ADbase4LengthPastTheFileIsAReadError) {
  std::string file = writedbf(dir.file("F.DBF"), 0x8B, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}},
                              {{{"A", "         1"}}, {{"B", "         2"}}});
  std::string block0(512, '\0');
  block0[0] = 3;
  auto value = [](uint32_t len, const std::string& text) {
    std::string v("\xFF\xFF\x08\x00", 4);
    for (int i = 0; i < 4; ++i) v += char(len >> (8 * i));
    v += text;
    v.resize(512, '\0');
    return v;
  };
  writebytes(dir.file("F.DBT"), block0 + value(0x7FFFFFFF, "FIRST") + value(8 + 6, "SECOND"));
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  lasterror = 0;
  EXPECT_EQ(memoof(w, 1), "") << "never record 2's text as part of record 1's";
  EXPECT_EQ(lasterror, 139);
  lasterror = 0;
  EXPECT_EQ(memoof(w, 2), "SECOND");
  EXPECT_EQ(lasterror, 0);
  close(w);
}

TEST_F(MemoSafe, ZapKeepsTheDbtBlockSize) {
  std::string file = writedbf(dir.file("Z.DBF"), 0x8B, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, {});
  std::string block0(1024, '\0');
  block0[0] = 3;
  block0[20] = 0x00;
  block0[21] = 0x04;   // 1024-byte blocks
  writebytes(dir.file("Z.DBT"), block0 + std::string(2048, 'x'));
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->memo->dbtblock, 1024);
  EXPECT_EQ(memozap(w->memo), 0);
  close(w);
  std::string after = readbytes(dir.file("Z.DBT"));
  ASSERT_EQ(after.size(), 1024u) << "block 0 whole, in its own size";
  EXPECT_EQ(after.substr(20, 2), block0.substr(20, 2));
}

}  // namespace
