// Byte-range locks of tables: the lock map, lock waits and questions, RLOCK/FLOCK/UNLOCK, and
// two copies of the program sharing one table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

// Copies the field's bytes straight out of recbuf, blanks included, so a test sees what the buffer
// holds at that moment without a read of the record in between.
std::string bufferfield(const WORKAREA* w, int i) {
  const FIELDDESC& f = w->fields[i];
  return std::string(reinterpret_cast<const char*>(w->recbuf) + f.offset, f.width);
}

// Whether another handle could take the one byte at offset (released again at once).
bool bytefree(int h, int64_t offset) {
  if (pflock(h, offset, 1) != 0) return false;
  // The probe is a real lock, so it has to go again: kept, it would make the next lock call
  // through the work area fail.
  pfunlock(h, offset, 1);
  return true;
}

// Gives the tests a table of ten records and two ways to reach it: open() for the work area under
// test and other() for a bare handle that plays the competing station.
class DbfLock : public TableTest {
 protected:
  std::string file;
  int raw = -1;   // a second handle on the file, as another station would hold it

  void SetUp() override {
    TableTest::SetUp();
    file = writedbf(dir.file("PEOPLE.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(10));
  }
  // The raw handle is closed before the base class cleans up; raw is still -1 when the test did
  // not call other().
  void TearDown() override {
    if (raw >= 0) pfclose(raw);
    TableTest::TearDown();
  }
  WORKAREA* open(bool exclusive) { return TableTest::open(file, exclusive); }
  // Opens the handle on the first call and hands out the same one later, so that a lock taken
  // through it can be released through it. PF_DENYNONE lets it stand beside the shared work area.
  // After a failed open raw stays negative and the next call tries again.
  int other() {
    if (raw < 0) raw = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
    return raw;
  }
};

// Takes one kind of lock per case and probes single bytes from the other handle, once while it is
// held and once after its release. The cases share one work area, so a lock left over from one
// would spoil the next.
TEST_F(DbfLock, LockMapSeenFromAnotherHandle) {
  // Records count down from LOCK_RECBASE: record 5 is at 0x7FFFFFEB, with record 6 just below at
  // 0x7FFFFFEA and record 4 just above at 0x7FFFFFEC, and both neighbours must stay free. The
  // table range starts at 0x5FFFFFF0 and takes in the append and header bytes, while 0x5FFFFFEF
  // and 0x7FFFFFF3 lie outside it.
  struct Case {
    const char* what;
    std::vector<int64_t> busy, freebytes;
  } cases[] = {
      {"RLOCK 5", {0x7FFFFFEB}, {0x7FFFFFEA, 0x7FFFFFEC, LOCK_APPEND, LOCK_HEADER, 0}},
      {"FLOCK",
       {0x5FFFFFF0, 0x6FFFFFFF, 0x7FFFFFEB, LOCK_APPEND, LOCK_HEADER},
       {0x5FFFFFEF, 0x7FFFFFF3, 0}},
      {"append", {LOCK_APPEND}, {LOCK_HEADER, 0x7FFFFFF0, 0x7FFFFFEF}},
      {"header", {LOCK_HEADER}, {LOCK_APPEND, 0x7FFFFFF3}},
  };
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  // Without lockcapable the calls keep flags but take no bytes, and the busy probes below would
  // find them free.
  ASSERT_TRUE(w->lockcapable);
  int h = other();
  ASSERT_GE(h, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lasterror = 0;
    std::string what = c.what;
    if (what == "RLOCK 5") {
      dbfgoto(w, 5);
      ASSERT_EQ(dbfrlock(w, 0), 0);
      EXPECT_EQ(w->lockedrec, 5);
    } else if (what == "FLOCK") {
      ASSERT_EQ(dbfflock(w, 0), 0);
      EXPECT_TRUE(w->tablelocked);
    } else {
      ASSERT_EQ(dbflockrange(w, what == "append" ? LOCK_APPEND : LOCK_HEADER, 1, 0), 0);
    }
    for (int64_t off : c.busy) EXPECT_FALSE(bytefree(h, off)) << std::hex << off;
    for (int64_t off : c.freebytes) EXPECT_TRUE(bytefree(h, off)) << std::hex << off;
    // The append and header bytes were locked as plain ranges, so they are released with the same
    // offset and length; dbfunlock is for the record and table locks.
    if (what == "append" || what == "header")
      EXPECT_EQ(unlockrange(w->handle, what == "append" ? LOCK_APPEND : LOCK_HEADER, 1), 0);
    else
      EXPECT_EQ(dbfunlock(w), 0);
    for (int64_t off : c.busy) EXPECT_TRUE(bytefree(h, off)) << "after unlock " << std::hex << off;
  }
  EXPECT_EQ(unlockrange(w->handle, LOCK_HEADER, 1), -1);   // nothing held there
}

// One record held elsewhere is enough to refuse FLOCK, because that record's byte lies inside the
// table range. With zero seconds the refusal comes back as 131, with no wait, no question and no
// report.
TEST_F(DbfLock, ZeroSecondsFailsAtOnceWithoutAQuestion) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(pflock(other(), LOCK_RECBASE - 3, 1), 0);
  pfclockfakemonotonic(true);
  int64_t t0 = pfmonotonicms();
  lasterror = 0;
  EXPECT_EQ(dbfflock(w, 0), 131);   // an empty script fails the test if anything asks
  EXPECT_EQ(lasterror, 131);
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_FALSE(w->tablelocked);
  // The fake clock has not moved at all, which shows that no wait took place.
  EXPECT_EQ(pfmonotonicms(), t0);
}

// When the seconds run out the user is asked: 1 starts another full wait, 0 gives up with 131. For
// "yes, then no" that makes 5000 ms, a yes, another 5000 ms and a no, so 10000 ms in all.
TEST_F(DbfLock, WaitThenAsk) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    int seconds;
    int64_t waited;   // fake milliseconds spent waiting
  } cases[] = {
      {"no at once", {0}, 5, 5000},
      {"yes, then no", {1, 0}, 5, 10000},
      {"18 seconds", {0}, 18, 18000},
  };
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(pflock(other(), LOCK_RECBASE - 3, 1), 0);
  pfclockfakemonotonic(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfuiheadless();
    for (int a : c.answers) pfscriptanswers({a});
    reportlogreset();
    lasterror = 0;
    int64_t t0 = pfmonotonicms();
    EXPECT_EQ(dbfflock(w, c.seconds), 131);
    int64_t waited = pfmonotonicms() - t0;
    EXPECT_GE(waited, c.waited);
    // The upper bound leaves room for the last retry step to overshoot, but not for another round,
    // which would add at least 5000 ms.
    EXPECT_LT(waited, c.waited + 100);
    EXPECT_EQ(lasterror, 131);
    EXPECT_NE(pflastalert().find("131"), std::string::npos);
    EXPECT_EQ(reportlog().count, 0);   // the question is the only message
    EXPECT_FALSE(w->tablelocked);
  }
}

TEST_F(DbfLock, YesRetriesAndGetsTheLock) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  // The callback below is a lambda without captures, so what it needs must be static.
  static int holder;
  holder = other();
  ASSERT_EQ(pflock(holder, LOCK_RECBASE - 3, 1), 0);
  pfclockfakemonotonic(true);
  PFUI ui;
  static int asked;
  // A static keeps its value when the test is repeated in one process, so the count is set back
  // here.
  asked = 0;
  // The first two seconds fail because the byte is still held. The callback frees it before it
  // answers yes, so the next round succeeds and one question is enough.
  ui.ask = [](const char*, int) {
    ++asked;
    pfunlock(holder, LOCK_RECBASE - 3, 1);   // the other station lets go meanwhile
    return 1;
  };
  pfuiinstall(ui);
  lasterror = 0;
  EXPECT_EQ(dbfflock(w, 2), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w->tablelocked);
  EXPECT_FALSE(bytefree(holder, LOCK_RECBASE - 3));
}

// A work area holds one lock at a time: RLOCK drops the table lock or the lock on a different
// record before the new one counts.
TEST_F(DbfLock, RlockGivesUpTheTableLock) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  lasterror = 0;
  ASSERT_EQ(dbfflock(w, 0), 0);
  dbfgoto(w, 2);
  ASSERT_EQ(dbfrlock(w, 0), 0);
  EXPECT_FALSE(w->tablelocked);
  EXPECT_EQ(w->lockedrec, 2);
  EXPECT_FALSE(bytefree(other(), LOCK_RECBASE - 2));
  // Record 3 and the append byte were both covered by the table lock; finding them free proves the
  // whole range went, not just the flag.
  EXPECT_TRUE(bytefree(other(), LOCK_RECBASE - 3));
  EXPECT_TRUE(bytefree(other(), LOCK_APPEND));
  EXPECT_EQ(dbfrlock(w, 0), 0);   // the same record again: nothing changes
  EXPECT_EQ(w->lockedrec, 2);
  dbfgoto(w, 4);                  // another record: the first lock goes
  ASSERT_EQ(dbfrlock(w, 0), 0);
  EXPECT_TRUE(bytefree(other(), LOCK_RECBASE - 2));
  EXPECT_FALSE(bytefree(other(), LOCK_RECBASE - 4));
  EXPECT_EQ(dbfrunlock(w), 0);
  EXPECT_EQ(w->lockedrec, -1);
  EXPECT_TRUE(bytefree(other(), LOCK_RECBASE - 4));
}

// With ten records, GO 11 stands past the end and GO 0 before the first record. RLOCK then reports
// success but locks nothing, so a result of 0 alone does not prove that a record is held;
// lockedrec does.
TEST_F(DbfLock, RlockWithoutACurrentRecordLocksNothing) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  for (int32_t where : {11, 0}) {
    SCOPED_TRACE(where);
    dbfgoto(w, where);
    lasterror = 0;
    reportlogreset();
    EXPECT_EQ(dbfrlock(w, 0), 0);
    EXPECT_EQ(w->lockedrec, -1);
    EXPECT_EQ(reportlog().count, 0);
    // Getting the entire range through the other handle proves that no byte in it is held. It is
    // released at once so that the second round starts free.
    EXPECT_EQ(pflock(other(), LOCK_TABLE, LOCK_TABLELEN), 0);   // no byte of the table is held
    pfunlock(other(), LOCK_TABLE, LOCK_TABLELEN);
  }
}

// With lockcapable at 0 the lock calls succeed and keep tablelocked and lockedrec as usual,
// including RLOCK clearing the table flag, but no byte is locked.
TEST_F(DbfLock, TablesWithoutByteLocksOnlyKeepFlags) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared, test lock failed");
    WORKAREA* w = open(exclusive);
    ASSERT_NE(w, nullptr);
    // Cleared by hand after the open, which gives both rounds the same state whatever the open
    // decided.
    w->lockcapable = 0;
    lasterror = 0;
    EXPECT_FALSE(dbfneedlock(w));
    EXPECT_EQ(dbfflock(w, 0), 0);
    EXPECT_TRUE(w->tablelocked);
    EXPECT_FALSE(pflockheld(w->handle, LOCK_TABLE, LOCK_TABLELEN));
    dbfgoto(w, 3);
    EXPECT_EQ(dbfrlock(w, 0), 0);
    EXPECT_FALSE(w->tablelocked);
    EXPECT_EQ(w->lockedrec, 3);
    EXPECT_FALSE(pflockheld(w->handle, LOCK_RECBASE - 3, 1));
    EXPECT_EQ(dbfunlock(w), 0);
    EXPECT_EQ(w->lockedrec, -1);
    EXPECT_EQ(dbfappend(w), 0);   // no append lock to take
    // The work area is freed inside the loop, so that the exclusive open is gone before the shared
    // one. It leaves the opened list first, so that no freed pointer stays there.
    std::erase(opened, w);
    dbffree(w);
  }
}

// An append needs the append byte for its duration. While another handle holds it, the call waits
// LOCKWAIT seconds, asks, and on a no returns 131 with the file unchanged.
TEST_F(DbfLock, AppendWaitsForTheAppendLock) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  std::string before = readbytes(file);
  ASSERT_EQ(pflock(other(), LOCK_APPEND, 1), 0);
  pfclockfakemonotonic(true);
  pfscriptanswers({0});
  int64_t t0 = pfmonotonicms();
  lasterror = 0;
  EXPECT_EQ(dbfappend(w), 131);
  EXPECT_GE(pfmonotonicms() - t0, LOCKWAIT * 1000);
  EXPECT_EQ(readbytes(file), before);
  pfunlock(other(), LOCK_APPEND, 1);
  lasterror = 0;
  EXPECT_EQ(dbfappend(w), 0);
  EXPECT_EQ(w->recno, 11u);
  EXPECT_TRUE(bytefree(other(), LOCK_APPEND));   // released after the append
}

// ---- two copies of the program

// The other station: opens the table shared and runs one command per byte it reads, answering
// 'k' (done) or 'e' (failed).
int station(int in, int out, void* arg) {
  WORKAREA* w = fixopen(static_cast<const char*>(arg), false);
  if (!w) return 10;
  for (;;) {
    char cmd = fixrecv(in);
    // An error left by the previous command could stop the next one, so each command starts clean.
    lasterror = 0;
    bool ok = true;
    // Capitals such as R, A, H and T take a lock and a, h and U release one. The locks are tried
    // with zero seconds, so this station answers at once instead of waiting or asking.
    switch (cmd) {
      case 'R': ok = dbfgoto(w, 5) == 0 && dbfrlock(w, 0) == 0; break;
      case 'A': ok = dbflockrange(w, LOCK_APPEND, 1, 0) == 0; break;
      case 'H': ok = dbflockrange(w, LOCK_HEADER, 1, 0) == 0; break;
      case 'T': ok = dbfflock(w, 0) == 0; break;
      case 'a': ok = unlockrange(w->handle, LOCK_APPEND, 1) == 0; break;
      case 'h': ok = unlockrange(w->handle, LOCK_HEADER, 1) == 0; break;
      case 'U': ok = dbfunlock(w) == 0; break;
      case 'C':   // change record 3 under its lock and let go
        ok = dbfgoto(w, 3) == 0 && dbfrlock(w, 0) == 0 && dbfputfield(w, 0, "B-NAME") == 0 &&
             dbfputfield(w, 2, "BCITY") == 0 && dbfunlock(w) == 0;
        break;
      case 'D':   // change record 3 and keep its lock
        ok = dbfgoto(w, 3) == 0 && dbfrlock(w, 0) == 0 && dbfputfield(w, 2, "HELD") == 0;
        break;
      // Any other byte, such as the 'Q' from TearDown, ends the station with exit code 0 and sends
      // no answer.
      default:
        dbffree(w);
        return 0;
    }
    fixsend(out, ok ? 'k' : 'e');
  }
}

// Runs station() as a second process on the same table and drives it through ask(), so locks are
// tested between processes and not just between two handles of one.
class TwoStations : public DbfLock {
 protected:
  FIXCHILD child;
  // The table must be written before the child starts, since opening it is the first thing the
  // child does.
  void SetUp() override {
    DbfLock::SetUp();
    child = fixspawn(station, const_cast<char*>(file.c_str()));
    ASSERT_GT(child.pid, 0);
  }
  void TearDown() override {
    if (child.pid > 0) {
      // No answer is read for 'Q'; the exit code takes its place. It is 0 after a normal end and
      // 10 if the child could not open the table.
      fixsend(child.to, 'Q');
      EXPECT_EQ(fixwait(child), 0);
    }
    DbfLock::TearDown();
  }
  // Returns after the answer has arrived, so the other station has finished the command before the
  // test goes on. Each command needs its answer read, or the next call would get the old one.
  char ask(char cmd) {
    fixsend(child.to, cmd);
    return fixrecv(child.from);
  }
};

// Tries five locks against each of four held by the other station. While it holds record 5, this
// one is refused record 5 and the table but gets record 6, the append byte and the header byte.
TEST_F(TwoStations, LocksExcludeEachOther) {
  struct Try {
    const char* what;
    int (*take)(WORKAREA*);
    int (*drop)(WORKAREA*);
  };
  // The order must match the columns of busy below, as both are indexed by t.
  const Try tries[] = {
      {"record 5", [](WORKAREA* w) { dbfgoto(w, 5); return dbfrlock(w, 0); }, dbfunlock},
      {"record 6", [](WORKAREA* w) { dbfgoto(w, 6); return dbfrlock(w, 0); }, dbfunlock},
      {"append", [](WORKAREA* w) { return dbflockrange(w, LOCK_APPEND, 1, 0); },
       [](WORKAREA* w) { return unlockrange(w->handle, LOCK_APPEND, 1); }},
      {"header", [](WORKAREA* w) { return dbflockrange(w, LOCK_HEADER, 1, 0); },
       [](WORKAREA* w) { return unlockrange(w->handle, LOCK_HEADER, 1); }},
      {"table", [](WORKAREA* w) { return dbfflock(w, 0); }, dbfunlock},
  };
  struct Held {
    char take, drop;
    const char* what;
    bool busy[5];   // record 5, record 6, append, header, table
  } held[] = {
      {'R', 'U', "record 5", {true, false, false, false, true}},
      {'A', 'a', "append", {false, false, true, false, true}},
      {'H', 'h', "header", {false, false, false, true, true}},
      {'T', 'U', "table", {true, true, true, true, true}},
  };
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  for (const Held& h : held) {
    ASSERT_EQ(ask(h.take), 'k') << h.what;
    for (int t = 0; t < 5; ++t) {
      SCOPED_TRACE(std::string("other holds ") + h.what + ", this takes " + tries[t].what);
      lasterror = 0;
      int r = tries[t].take(w);
      EXPECT_EQ(r, h.busy[t] ? 131 : 0);
      // A lock that was granted is dropped before the next try, so that the following result
      // depends on the other station alone.
      EXPECT_EQ(r == 0 ? tries[t].drop(w) : 0, 0);
    }
    ASSERT_EQ(ask(h.drop), 'k') << h.what;
  }
  // And the other way round: this station's table lock keeps the other out.
  lasterror = 0;
  ASSERT_EQ(dbfflock(w, 0), 0);
  for (char c : {'R', 'A', 'H', 'T'}) EXPECT_EQ(ask(c), 'e') << c;
  dbfunlock(w);
}

// A refused RLOCK leaves no lock, and without it REPLACE and DELETE return 126 and write nothing.
// The second half repeats the wait with a yes.
TEST_F(TwoStations, WaitRetriesForItsSecondsThenAsks) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ask('R'), 'k');
  std::string before = readbytes(file);
  pfclockfakemonotonic(true);
  pfscriptanswers({0});
  dbfgoto(w, 5);
  lasterror = 0;
  int64_t t0 = pfmonotonicms();
  EXPECT_EQ(dbfrlock(w, 3), 131);
  EXPECT_GE(pfmonotonicms() - t0, 3000);
  EXPECT_EQ(w->lockedrec, -1);
  // A refused lock leaves the record as it was: REPLACE and DELETE are refused too.
  lasterror = 0;
  EXPECT_EQ(dbfputfield(w, 0, "CHANGED"), 126);
  lasterror = 0;
  EXPECT_EQ(dbfdelete(w), 126);
  EXPECT_EQ(readbytes(file), before);

  // Asked again, the other station lets go before the answer: yes retries and gets the lock.
  static FIXCHILD* other;
  other = &child;
  PFUI ui;
  // Waiting for the 'k' matters: by the time the answer is yes the record is really free, so the
  // retry cannot come too early.
  ui.ask = [](const char*, int) {
    fixsend(other->to, 'U');
    return fixrecv(other->from) == 'k' ? 1 : 0;
  };
  pfuiinstall(ui);
  lasterror = 0;
  EXPECT_EQ(dbfrlock(w, 3), 0);
  EXPECT_EQ(w->lockedrec, 5);
  EXPECT_EQ(dbfputfield(w, 0, "CHANGED"), 0);
  EXPECT_EQ(dbfunlock(w), 0);
}

// Reading record 3 works while the other station has it locked, shows the change already made
// there and leaves no lock behind. Writing it returns 126.
TEST_F(TwoStations, ReadersTakeNoLocksWritersNeedTheirs) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ask('D'), 'k');   // the other station holds record 3 and changed it
  dbfgoto(w, 3);
  lasterror = 0;
  EXPECT_EQ(fixfieldtext(w, 2), fixpadded("HELD", 8));
  EXPECT_EQ(fixfieldtext(w, 0), fixpadded("P3", 20));
  EXPECT_EQ(lasterror, 0);
  EXPECT_FALSE(pflockheld(w->handle, LOCK_RECBASE - 3, 1));
  EXPECT_EQ(dbfputfield(w, 0, "MINE"), 126);
  EXPECT_EQ(ask('U'), 'k');
}

// RLOCK must replace a buffer read before the lock. Otherwise the change to NAME would be made
// over the old CITY, and the index would be told to remove a key that is no longer there.
TEST_F(TwoStations, RlockReadsTheRecordAgain) {
  WORKAREA* w = open(false);
  ASSERT_NE(w, nullptr);
  dbfgoto(w, 3);
  EXPECT_EQ(fixfieldtext(w, 2), fixpadded("C3", 8));   // this station has read record 3
  ASSERT_EQ(ask('C'), 'k');                       // the other changes NAME and CITY under its lock
  // Installed after the first read and the other station's change, so the calls it records come
  // from this station's REPLACE alone.
  FIXKEYS* keys = fixkeys(w);
  lasterror = 0;
  ASSERT_EQ(dbfrlock(w, 0), 0);
  EXPECT_EQ(w->bufrec, 3);
  EXPECT_EQ(bufferfield(w, 2), fixpadded("BCITY", 8));
  ASSERT_EQ(dbfputfield(w, 0, "A-NAME"), 0);
  // The buffer the index keys are computed from holds this change over the other's values.
  EXPECT_EQ(bufferfield(w, 0), fixpadded("A-NAME", 20));
  EXPECT_EQ(bufferfield(w, 1), " 23");
  EXPECT_EQ(bufferfield(w, 2), fixpadded("BCITY", 8));
  // The key removed is the one of the record as the other station left it.
  ASSERT_EQ(keys->calls.size(), 2u);
  EXPECT_EQ(keys->calls[0].record, fixrecord(FIXPEOPLE, {{"B-NAME", "23", "BCITY"}}));
  EXPECT_EQ(keys->calls[1].record, fixrecord(FIXPEOPLE, {{"A-NAME", "23", "BCITY"}}));
  ASSERT_EQ(dbfunlock(w), 0);
  std::string bytes = readbytes(file);
  // A record is 32 bytes: the deletion mark and fields of 20, 3 and 8. Two records come before
  // record 3, so it starts 64 bytes after the header.
  EXPECT_EQ(bytes.substr(size_t(fixhdrlen(3) + 2 * 32), 32),
            fixrecord(FIXPEOPLE, {{"A-NAME", "23", "BCITY"}}));
}

}  // namespace
