// Table writes that another station or a failure can catch half-way: the count repair of a
// shared open, the MTX deleted count when the header lock is refused, appends that must not
// trust a stale last error or a count they could not read, the write-back cache flush after a
// failed write, and the lock waits' pauses.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/mem.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/tableerr.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

int32_t headercount(const std::string& file) {
  int32_t n = 0;
  std::memcpy(&n, readbytes(file).data() + 4, 4);
  return n;
}

class DbfSafe : public TableTest {
 protected:
  void TearDown() override {
    pffaultclear();
    editionset(EDITION_CDX);
    TableTest::TearDown();
  }
};

TEST_F(DbfSafe, CountRepairWaitsForTheAppendLockAndWritesOnlyTheCount) {
  // A station is appending: it holds the append lock and has written records 4 and 5, not yet
  // the count. An open meanwhile must leave the header alone.
  std::string file = writedbf(dir.file("P.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(3));
  std::string two = fixrecord(FIXPEOPLE, {{"P4", "24", "C4"}}) + fixrecord(FIXPEOPLE, {{"P5", "25", "C5"}});
  std::string bytes = readbytes(file);
  bytes.insert(bytes.size() - 1, two);   // before the end mark
  writebytes(file, bytes);
  int other = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pflock(other, LOCK_APPEND, 1), 0);
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(readbytes(file), bytes) << "nothing written while the append lock is held";
  close(w);
  // The appender finishes: its count and a header word another station set after our read.
  pfunlock(other, LOCK_APPEND, 1);
  pfclose(other);

  // With nobody appending, the open repairs the count, and only the count: bytes 4 to 7.
  std::string hdr = bytes;
  hdr[28] = 'W';   // a header word that must survive
  writebytes(file, hdr);
  w = open(file, false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(dbfreccount(w), 5);
  close(w);
  std::string after = readbytes(file);
  EXPECT_EQ(headercount(file), 5);
  EXPECT_EQ(after.substr(0, 4), hdr.substr(0, 4));
  EXPECT_EQ(after.substr(8), hdr.substr(8));
}

TEST_F(DbfSafe, MtxDeletedCountStaysWhenTheHeaderLockIsRefused) {
  editionset(EDITION_MTX);
  pfclockfakemonotonic(true);
  std::string file = writedbf(dir.file("M.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(3));
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->lockcapable);
  int other = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pflock(other, LOCK_HEADER, 1), 0);
  dbfgoto(w, 2);
  ASSERT_EQ(dbfrlock(w, 1), 0);
  pfscriptanswers({0});   // "Lock refused: retry?" no
  lasterror = 0;
  EXPECT_EQ(dbfdelete(w), 131);
  EXPECT_FALSE(dbfisdeleted(w, 2)) << "no mark without its count";
  EXPECT_EQ(readbytes(file)[size_t(fixhdrlen(3) + 32)], ' ');
  pfunlock(other, LOCK_HEADER, 1);
  pfclose(other);
  lasterror = 0;
  EXPECT_EQ(dbfdelete(w), 0);
  uint32_t word = 0;
  std::memcpy(&word, readbytes(file).data() + 28, 4);
  EXPECT_EQ(word, 1u);
  EXPECT_TRUE(dbfisdeleted(w, 2));
  close(w);
  pfclockreal();
}

TEST_F(DbfSafe, AppendAnswersItsOwnResultNotAStaleError) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string file = writedbf(dir.file(exclusive ? "E.DBF" : "S.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    lasterror = 137;   // left by an earlier, unrelated failure
    EXPECT_EQ(dbfappend(w), 0);
    EXPECT_EQ(w->recno, 3u);
    close(w);
  }
}

TEST_F(DbfSafe, AppendStopsWhenTheCountCannotBeRead) {
  std::string file = writedbf(dir.file("C.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  // The table's handle now reads nothing (an empty file): the count re-read fails.
  std::string empty = dir.file("EMPTY.DAT");
  writebytes(empty, "");
  int h = w->handle;
  w->handle = pfopen(empty.c_str(), PF_RDWR, PF_DENYNONE);
  w->lockcapable = 0;
  lasterror = 0;
  EXPECT_EQ(dbfappend(w), 129);
  EXPECT_EQ(readbytes(empty), "") << "no record 1 written as if the count were 0";
  pfclose(w->handle);
  w->handle = h;
  close(w);
}

TEST_F(DbfSafe, AnAppendWhoseWriteFailsLeavesTheCount) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string file = writedbf(dir.file(exclusive ? "E.DBF" : "S.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
    int64_t size = int64_t(readbytes(file).size());
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    pffaultset({.limit = size, .handle = w->handle});   // the file cannot grow
    lasterror = 0;
    EXPECT_EQ(dbfappend(w), 130);
    EXPECT_EQ(w->lastappended, 0u);
    pffaultclear();
    EXPECT_EQ(headercount(file), 2);
    EXPECT_EQ(dbfreccount(w), 2);
    lasterror = 0;
    EXPECT_EQ(dbfappend(w), 0);
    EXPECT_EQ(w->recno, 3u);
    close(w);
    EXPECT_EQ(headercount(file), 3);
    EXPECT_EQ(readbytes(file).size(), size_t(size + 32));
  }
}

TEST_F(DbfSafe, AFailedCacheFlushKeepsTheMemoValuesItsImagesLeft) {
  // Exclusive with the write-back cache: the images reach the file only at the flush; a flush
  // that fails must not free the values the records on disk still point at.
  std::string file = writememodbf(dir.file("F.DBF"), 0x93, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}},
                                  {{{"A", ""}}, {{"B", ""}}}, 32);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  ASSERT_GT(w->cache.capacity, 0);
  dbfgoto(w, 1);
  ASSERT_EQ(dbfputfield(w, 1, std::string(100, 'a').c_str()), 0);
  ASSERT_EQ(dbfcommit(w), 0);
  ASSERT_EQ(dbfputfield(w, 1, std::string(400, 'b').c_str()), 0);   // moves to new blocks
  pffaultset({.nth = 1, .sticky = true, .handle = w->handle});
  lasterror = 0;
  EXPECT_EQ(dbfcacheflush(w), 130);
  pffaultclear();
  dbfgoto(w, 2);
  lasterror = 0;
  ASSERT_EQ(dbfputfield(w, 1, std::string(100, 'c').c_str()), 0);   // must not take A's blocks
  ASSERT_EQ(dbfcommit(w), 0);
  close(w);
  w = open(file, true);
  ASSERT_NE(w, nullptr);
  dbfgoto(w, 1);
  EXPECT_EQ(fixfieldtext(w, 1), std::string(100, 'a'));
  close(w);
}

TEST(LockWait, PausesGrowToATenthOfASecond) {
  TempDir dir;
  std::string file = dir.file("L.DAT");
  writebytes(file, "x");
  int a = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE), b = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_EQ(pflock(a, 10, 1), 0);
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  int64_t start = pfmonotonicms();
  EXPECT_EQ(locktimed(b, 10, 1, 1), -1);
  int64_t took = pfmonotonicms() - start;
  getrusage(RUSAGE_THREAD, &after);
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 1500);
  long sleeps = after.ru_nvcsw - before.ru_nvcsw;
  EXPECT_LT(sleeps, 60) << "a try every millisecond would sleep about 1000 times";
  pfclose(a);
  pfclose(b);
}

}  // namespace
