// Block reads and flushed runs: records read 64 KiB at a time while the table is exclusive or
// locked as a whole, the write-back cache written in runs with the end mark and the count, and
// what a failed flush, a killed process and another station leave behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pclock.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/tableerr.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

class DbfBlock : public TableTest {
 protected:
  void TearDown() override {
    pffaultclear();
    TableTest::TearDown();
  }
  std::string people(int rows) { return writedbf(dir.file("PEOPLE.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(rows)); }
};

std::string name(const std::string& s) { return fixpadded(s, 20); }

// Record n of a table of `fields` fields and record length len, as the file holds it.
std::string recordbytes(const std::string& file, int fields, int len, int32_t n) {
  return readbytes(file).substr(size_t(fixhdrlen(fields) + (n - 1) * len), size_t(len));
}

int32_t headercount(const std::string& file) {
  int32_t n = 0;
  std::memcpy(&n, readbytes(file).data() + 4, 4);
  return n;
}

TEST_F(DbfBlock, ReadsFollowTheTablesOwnWrites) {
  // Exclusive (cached writes) and shared under FLOCK (straight writes): a record read through
  // the block, changed, then read again after moving away shows the change, both ways round.
  for (bool exclusive : {true, false}) {
    std::string file = people(300);
    WORKAREA* w = open(file, exclusive);
    ASSERT_NE(w, nullptr);
    lasterror = 0;
    if (!exclusive) {
      ASSERT_EQ(dbfflock(w, 0), 0);
    }
    dbfgoto(w, 5);
    EXPECT_EQ(fixfieldtext(w, 0), name("P5"));
    EXPECT_GT(w->block.count, 1) << exclusive;
    ASSERT_EQ(dbfputfield(w, 0, "CHANGED"), 0);
    ASSERT_EQ(dbfcommit(w), 0);
    dbfgoto(w, 6);
    EXPECT_EQ(fixfieldtext(w, 0), name("P6"));
    dbfgoto(w, 5);
    EXPECT_EQ(fixfieldtext(w, 0), name("CHANGED")) << exclusive;
    // Backwards over the whole table, across block edges.
    int32_t seen = 0;
    for (dbfgobottom(w); !dbfbof(w); dbfskip(w, -1)) {
      int32_t n = int32_t(w->recno);
      ASSERT_EQ(fixfieldtext(w, 0), name(n == 5 ? "CHANGED" : "P" + std::to_string(n))) << n;
      ++seen;
    }
    EXPECT_EQ(seen, 300);
    if (!exclusive) {
      ASSERT_EQ(dbfunlock(w), 0);
      EXPECT_EQ(w->block.count, 0) << "dropped at UNLOCK";
    }
    close(w);
    EXPECT_EQ(recordbytes(file, 3, 32, 5).substr(1, 7), "CHANGED");
  }
}

TEST_F(DbfBlock, AFlushWritesRunsWithEndMarkAndCount) {
  std::string file = people(2);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  lasterror = 0;
  for (int k = 3; k <= 12; ++k) {
    ASSERT_EQ(dbfappend(w), 0);   // the first blank record written at once, the run cached
    ASSERT_EQ(dbfputfield(w, 0, ("A" + std::to_string(k)).c_str()), 0);
  }
  EXPECT_EQ(headercount(file), 2) << "deferred";
  EXPECT_EQ(readbytes(file).size(), size_t(fixhdrlen(3) + 3 * 32 + 1));
  pffaultset({.nth = int64_t(1) << 40, .handle = w->handle});   // counts the table's writes
  ASSERT_EQ(dbfcacheflush(w), 0);
  EXPECT_EQ(pffaultwrites(), 2) << "one run with its end mark, then the count";
  EXPECT_EQ(headercount(file), 12);
  std::string bytes = readbytes(file);
  EXPECT_EQ(bytes.size(), size_t(fixhdrlen(3) + 12 * 32 + 1));
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(recordbytes(file, 3, 32, 12).substr(1, 3), "A12");
  close(w);
}

TEST_F(DbfBlock, AFailedFlushReportsAndLosesNothingCommitted) {
  // The k-th write of the flush at COMMIT fails (and every later one): what the earlier COMMIT
  // acknowledged is whole, the count never claims records the file lacks, and the records past
  // it are each whole.
  for (int nth = 1; nth <= 3; ++nth) {   // the run of record 2, the appended run, the count
    std::string file = people(3);
    WORKAREA* w = open(file, true);
    ASSERT_NE(w, nullptr);
    lasterror = 0;
    for (int k = 4; k <= 150; ++k) {
      ASSERT_EQ(dbfappend(w), 0);
      ASSERT_EQ(dbfputfield(w, 0, ("A" + std::to_string(k)).c_str()), 0);
    }
    ASSERT_EQ(dbfcommit(w), 0);
    for (int k = 151; k <= 170; ++k) {
      ASSERT_EQ(dbfappend(w), 0);
      ASSERT_EQ(dbfputfield(w, 0, ("A" + std::to_string(k)).c_str()), 0);
    }
    dbfgoto(w, 2);
    ASSERT_EQ(dbfputfield(w, 0, "LATER"), 0);
    pffaultset({.nth = nth, .sticky = true, .handle = w->handle});
    lasterror = 0;
    EXPECT_EQ(dbfcommit(w), 130) << nth;
    pffaultclear();
    int32_t held = (int32_t(readbytes(file).size()) - fixhdrlen(3)) / 32;
    EXPECT_LE(dbfhdrcount(w), held) << nth;
    close(w);

    w = open(file, true);
    ASSERT_NE(w, nullptr);
    int32_t count = dbfreccount(w);
    EXPECT_GE(count, 150) << nth;
    for (int32_t n = 1; n <= count; ++n) {
      dbfgoto(w, n);
      std::string got = fixfieldtext(w, 0);
      std::string want = n <= 3 ? "P" + std::to_string(n) : "A" + std::to_string(n);
      bool lost = n > 150 && got == name("");   // named only in the images the flush lost
      EXPECT_TRUE(got == name(want) || lost || (n == 2 && got == name("LATER"))) << nth << " " << n << ": " << got;
    }
    close(w);
  }
}

// ---- runs of appends

// Appends `count` records named A<n> after the table's records; between two appends, apart
// reads record 1, so that every APPEND begins a run of its own (the write-through path).
void appendnamed(WORKAREA* w, int count, bool apart) {
  for (int k = 0; k < count; ++k) {
    if (apart && k > 0) {
      dbfgoto(w, 1);
      fixfieldtext(w, 0);
    }
    lasterror = 0;
    ASSERT_EQ(dbfappend(w), 0);
    ASSERT_EQ(dbfputfield(w, 0, ("A" + std::to_string(w->recno)).c_str()), 0);
  }
}

TEST_F(DbfBlock, ARunOfAppendsReachesTheFileInOneWriteAndTheSameBytes) {
  pfclockfake(1709640000, 0);
  // the run: the first APPEND writes through, the others wait in the cache for one write
  std::string runfile = writedbf(dir.file("RUN.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
  std::string size0 = readbytes(runfile);
  WORKAREA* w = open(runfile, true);
  ASSERT_NE(w, nullptr);
  ASSERT_GT(w->cache.capacity, 8);
  pffaultset({.nth = int64_t(1) << 40, .handle = w->handle});   // counts the table's writes
  appendnamed(w, 6, false);
  EXPECT_EQ(pffaultwrites(), 1) << "the first APPEND of the run alone reached the file";
  EXPECT_EQ(readbytes(runfile).size(), size0.size() + 32);
  EXPECT_EQ(dbfreccount(w), 8);
  dbfgoto(w, 7);   // the records of the run read back from the cache
  EXPECT_EQ(fixfieldtext(w, 0), name("A7"));
  int64_t before = pffaultwrites();
  ASSERT_EQ(dbfcommit(w), 0);
  EXPECT_LE(pffaultwrites() - before, 3) << "records, count and date";
  pffaultclear();
  close(w);

  // the same records appended one run each, and through a shared table under FLOCK
  std::string apartfile = writedbf(dir.file("APART.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
  w = open(apartfile, true);
  ASSERT_NE(w, nullptr);
  appendnamed(w, 6, true);
  ASSERT_EQ(dbfcommit(w), 0);
  close(w);
  // under FLOCK a table without an index writes each APPEND through, as an indexed one does:
  // other stations see every record as soon as it is made
  std::string sharedfile = writedbf(dir.file("SHARED.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
  w = open(sharedfile, false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(dbfflock(w, 0), 0);
  pffaultset({.nth = int64_t(1) << 40, .handle = w->handle});
  appendnamed(w, 6, false);
  EXPECT_EQ(pffaultwrites(), 18) << "per APPEND: the record, the count and its name";
  EXPECT_EQ(headercount(sharedfile), 8);
  ASSERT_EQ(dbfunlock(w), 0);
  pffaultclear();
  EXPECT_EQ(headercount(sharedfile), 8);
  EXPECT_EQ(w->cache.capacity, 0);
  ASSERT_EQ(dbfcommit(w), 0);
  close(w);
  std::string run = readbytes(runfile);
  EXPECT_EQ(run, readbytes(apartfile));
  EXPECT_EQ(run, readbytes(sharedfile));
  EXPECT_EQ(headercount(runfile), 8);
  EXPECT_EQ(recordbytes(runfile, 3, 32, 8).substr(1, 2), "A8");
  EXPECT_EQ(run.back(), '\x1A');
}

TEST_F(DbfBlock, ALongRunOfAppendsGoesOutARecordBlockAtATime) {
  // 2,100 records of 32 bytes: a 4 KB cache would write 16 runs and 16 counts; the run's cache
  // holds a read block (2,048 records), so one flush comes before COMMIT
  pfclockfake(1709640000, 0);
  std::string runfile = writedbf(dir.file("RUN.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
  WORKAREA* w = open(runfile, true);
  ASSERT_NE(w, nullptr);
  pffaultset({.nth = int64_t(1) << 40, .handle = w->handle});
  appendnamed(w, 2100, false);
  EXPECT_EQ(pffaultwrites(), 4) << "the first APPEND, one run of 2,048 images, the count and the "
                                   "APPEND after the flush (the first of the next run)";
  EXPECT_EQ(headercount(runfile), 2050);
  dbfgoto(w, 2102);
  EXPECT_EQ(fixfieldtext(w, 0), name("A2102"));
  dbfgoto(w, 1000);
  EXPECT_EQ(fixfieldtext(w, 0), name("A1000"));
  ASSERT_EQ(dbfputfield(w, 0, "LATER"), 0);   // a record the file holds, changed in the cache
  ASSERT_EQ(dbfcommit(w), 0);
  pffaultclear();
  close(w);

  std::string apartfile = writedbf(dir.file("APART.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(2));
  w = open(apartfile, true);
  ASSERT_NE(w, nullptr);
  appendnamed(w, 2100, true);
  dbfgoto(w, 1000);
  ASSERT_EQ(dbfputfield(w, 0, "LATER"), 0);
  ASSERT_EQ(dbfcommit(w), 0);
  close(w);
  std::string run = readbytes(runfile);
  EXPECT_EQ(run, readbytes(apartfile));
  EXPECT_EQ(headercount(runfile), 2102);
  EXPECT_EQ(run.back(), '\x1A');
}

TEST_F(DbfBlock, AFailedFlushOfARunReports130AndKeepsWhatTheFileHeld) {
  struct CASE {
    const char* how;
    int (*flush)(WORKAREA*);
  } cases[] = {
      {"commit", [](WORKAREA* w) { return dbfcommit(w); }},
      {"an APPEND after another operation", [](WORKAREA* w) {
         dbfgoto(w, 1);
         fixfieldtext(w, 0);
         return dbfappend(w);
       }},
      {"unlock", [](WORKAREA* w) { return dbfunlock(w); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.how);
    std::string file = people(2);
    WORKAREA* w = open(file, true);
    ASSERT_NE(w, nullptr);
    appendnamed(w, 5, false);   // record 3 on the disk (blank), 4 to 7 in the cache
    pffaultset({.nth = 1, .sticky = true, .handle = w->handle});
    lasterror = 0;
    EXPECT_EQ(c.flush(w), 130);
    pffaultclear();
    lasterror = 0;
    EXPECT_EQ(dbfreccount(w), 3) << "the count claims no record the file lacks";
    close(w);
    EXPECT_EQ(headercount(file), 3);
    w = open(file, true);
    ASSERT_NE(w, nullptr);
    for (int32_t n : {1, 2}) {
      dbfgoto(w, n);
      EXPECT_EQ(fixfieldtext(w, 0), name("P" + std::to_string(n)));
    }
    close(w);
  }
}

int appendrunthenwait(int in, int out, void* arg) {
  WORKAREA* w = fixopen(static_cast<const char*>(arg), true);
  if (!w) return 10;
  for (int i = 0; i < 40; ++i) {
    lasterror = 0;
    if (dbfappend(w) != 0) return 11;
    if (dbfputfield(w, 0, ("K" + std::to_string(w->recno)).c_str()) != 0) return 12;
  }
  fixsend(out, 'r');
  fixrecv(in);   // killed while waiting here
  return 0;
}

TEST_F(DbfBlock, AProcessKilledInARunOfAppendsLeavesATableThatOpens) {
  std::string file = people(5);
  std::string before = readbytes(file);
  std::string path = file;
  FIXCHILD child = fixspawn(appendrunthenwait, path.data());
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(fixrecv(child.from), 'r');
  kill(child.pid, SIGKILL);
  EXPECT_EQ(fixwait(child), -SIGKILL);
  ::close(child.to);
  ::close(child.from);
  WORKAREA* w = open(file, true);
  ASSERT_NE(w, nullptr);
  int32_t count = dbfreccount(w);
  EXPECT_GE(count, 5);
  EXPECT_LE(count, 45);
  for (int32_t n = 1; n <= 5; ++n) {
    dbfgoto(w, n);
    EXPECT_EQ(fixfieldtext(w, 0), name("P" + std::to_string(n)));
  }
  close(w);
  std::string after = readbytes(file);
  EXPECT_EQ(after.substr(32, size_t(fixhdrlen(3) + 5 * 32) - 32),
            before.substr(32, size_t(fixhdrlen(3) + 5 * 32) - 32))
      << "the records before the run stay byte for byte";
}

// ---- a process killed at any moment after COMMIT

int commitforever(int in, int out, void* arg) {
  (void)in;
  WORKAREA* w = fixopen(static_cast<const char*>(arg), true);
  if (!w) return 10;
  for (int i = 1;; ++i) {
    lasterror = 0;
    if (dbfappend(w) != 0) return 11;
    std::string nm = "K" + std::to_string(w->recno);
    if (dbfputfield(w, 0, nm.c_str()) != 0) return 12;
    if (i % 37 == 0) {
      if (dbfcommit(w) != 0) return 13;
      int32_t n = dbfhdrcount(w);
      if (write(out, &n, 4) != 4) return 14;   // acknowledged: records 1..n
    }
  }
}

TEST_F(DbfBlock, KilledAfterCommitLosesNothingAcknowledged) {
  std::string file = people(0);
  std::string path = file;
  int32_t acked = 0;
  std::vector<std::string> seen;   // each record as the rounds before found it
  for (int round = 0; round < 8; ++round) {
    FIXCHILD child = fixspawn(commitforever, path.data());
    ASSERT_GT(child.pid, 0);
    int want = 1 + round * 3;   // commits before the kill, more each round
    for (int c = 0; c < want; ++c) {
      int32_t n = 0;
      ASSERT_EQ(read(child.from, &n, 4), 4) << round;
      acked = n;
    }
    kill(child.pid, SIGKILL);
    int32_t n = 0;
    while (read(child.from, &n, 4) == 4) acked = n;   // acknowledged before the kill landed
    EXPECT_EQ(fixwait(child), -SIGKILL);
    ::close(child.to);
    ::close(child.from);

    WORKAREA* w = open(file, true);
    ASSERT_NE(w, nullptr);
    int32_t count = dbfreccount(w);
    ASSERT_GE(count, acked) << round;
    for (int32_t k = 1; k <= count; ++k) {
      dbfgoto(w, k);
      std::string got = fixfieldtext(w, 0);
      if (size_t(k) <= seen.size()) {   // earlier rounds' records stay as they were
        ASSERT_EQ(got, seen[size_t(k - 1)]) << round << " " << k;
        continue;
      }
      bool blank = k > acked && got == name("");   // appended; its name still in the cache
      ASSERT_TRUE(got == name("K" + std::to_string(k)) || blank) << round << " " << k << ": " << got;
      seen.push_back(got);
    }
    close(w);
  }
}

// ---- another station

int changer(int in, int out, void* arg) {
  WORKAREA* w = fixopen(static_cast<const char*>(arg), false);
  if (!w) return 10;
  for (char c; (c = fixrecv(in)) != 0;) {
    lasterror = 0;
    dbfgoto(w, c - '0');
    if (dbfrlock(w, LOCKWAIT) != 0) return 11;
    if (dbfputfield(w, 0, (std::string("STATION") + c).c_str()) != 0) return 12;
    if (dbfunlock(w) != 0) return 13;
    fixsend(out, 'd');
  }
  return 0;
}

TEST_F(DbfBlock, ASharedReaderSeesAnotherStationsChange) {
  std::string file = people(50);
  std::string path = file;
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  FIXCHILD child = fixspawn(changer, path.data());
  ASSERT_GT(child.pid, 0);

  // Without a lock: each read goes to the file.
  lasterror = 0;
  dbfgoto(w, 4);
  EXPECT_EQ(fixfieldtext(w, 0), name("P4"));
  EXPECT_EQ(w->block.count, 0);
  // The other station changes record n; read elsewhere, then n again.
  auto changed = [&](int32_t n) {
    fixsend(child.to, char('0' + n));
    if (fixrecv(child.from) != 'd') return std::string("no answer");
    dbfgoto(w, n + 1);
    fixfieldtext(w, 0);
    dbfgoto(w, n);
    return fixfieldtext(w, 0);
  };
  EXPECT_EQ(changed(4), name("STATION4"));

  // Under FLOCK the block holds record 5; UNLOCK drops it before the other station writes.
  ASSERT_EQ(dbfflock(w, 0), 0);
  dbfgoto(w, 5);
  EXPECT_EQ(fixfieldtext(w, 0), name("P5"));
  EXPECT_GT(w->block.count, 1);
  ASSERT_EQ(dbfunlock(w), 0);
  EXPECT_EQ(changed(5), name("STATION5"));
  ASSERT_EQ(dbfflock(w, 0), 0);   // locked again: read afresh
  dbfgoto(w, 4);
  EXPECT_EQ(fixfieldtext(w, 0), name("STATION4"));
  dbfgoto(w, 5);
  EXPECT_EQ(fixfieldtext(w, 0), name("STATION5"));
  ASSERT_EQ(dbfunlock(w), 0);

  ::close(child.to);
  EXPECT_EQ(fixwait(child), 0);
  ::close(child.from);
}

// ---- fields by handle

TEST_F(DbfBlock, FieldHandlesResolveOnceAndLapseWithTheirTable) {
  std::string file = people(3);
  exclset(1);
  ASSERT_EQ(curuse(file.c_str()), 0);
  FIELDHANDLE age, bad;
  ASSERT_EQ(fieldhandle("AGE", &age), 0);
  EXPECT_EQ(fieldhandle("NOSUCH", &bad), 137);
  EXPECT_FALSE(fieldhandleok(bad));
  curgoto(2);
  char* value = nullptr;
  char type = 0;
  EXPECT_EQ(fieldvalueat(age, &value, &type), 3);
  EXPECT_EQ(type, 'N');
  EXPECT_EQ(std::string(value, 3), " 22");
  curreplacenumat(age, 77);
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(fixvalue("AGE"), " 77");
  curclose();
  ASSERT_EQ(curuse(file.c_str()), 0);   // the same file again: a new table
  EXPECT_FALSE(fieldhandleok(age));
  EXPECT_EQ(fieldvalueat(age, &value, &type), 0);
  EXPECT_EQ(type, 'U');
  curreplaceat(age, "1");
  EXPECT_EQ(lasterror, 137);
  curclose();
}

}  // namespace
