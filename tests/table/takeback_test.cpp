// What a station that dies after appending leaves, in every edition: every record that reached
// the file whole stays, whoever wrote it, however long its batch, and whichever station changes
// it next; another station never sees those records without their keys or a gap in the count.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "tests/table/editionfixture.h"

namespace {

constexpr int BASE = 50;

std::string recname(int r) { return "R" + std::to_string(10000 + r); }

class Takeback : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table = dir.file("T.DBF");
  WORKAREA* w = nullptr;

  void SetUp() override {
    if (!editionstart(GetParam(), dir.path)) GTEST_SKIP() << GetParam() << " not built in";
  }
  void TearDown() override { editionend(); }
  // A table of n records NAME, AMT, CITY at path, indexed on NAME.
  void make(const std::string& path, int n, int from = 1) {
    std::vector<std::vector<std::string>> rows;
    for (int r = from; r < from + n; r++) rows.push_back({recname(r), std::to_string(r), "TAIPEI"});
    writebytes(path, dbfbytes({{"NAME", 'C', 10}, {"AMT", 'N', 8}, {"CITY", 'C', 10}}, rows));
    open(path, true);
    ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0) << reportlog().num;
    curuse("");
  }
  void open(const std::string& path, bool exclusive, int area = 1) {
    arealist.exclusive = exclusive ? 1 : 0;
    ASSERT_EQ(selectno(area), 0);
    ASSERT_EQ(curuse(path.c_str(), "NAME"), 0) << reportlog().num;
    w = arealist.cur;
  }
  std::string field(int i) { return editionfield(w, i); }
  bool seekfinds(const std::string& key, uint32_t rec) { return editionseekfinds(w, key, rec); }
  // A station in a forked process: body runs with the table open in area 2, then it is killed.
  template <class F>
  int station(bool exclusive, F body) {
    pid_t pid = fork();
    if (pid == 0) {
      for (auto& s : arealist.slots) s = nullptr;   // the parent's tables stay the parent's
      arealist.exclusive = exclusive ? 1 : 0;
      if (selectno(2) != 0 || curuse(table.c_str(), "NAME") != 0) _exit(3);
      body(arealist.cur);
      kill(getpid(), SIGKILL);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  // Appends n records numbered from `from` with three REPLACEs each: false on an error.
  static bool appendn(WORKAREA* s, int from, int n) {
    for (int r = from; r < from + n; r++)
      if (dbfappend(s) != 0 || dbfputfield(s, 0, recname(r).c_str()) != 0 ||
          dbfputfield(s, 1, std::to_string(r).c_str()) != 0 || dbfputfield(s, 2, "APPENDED") != 0)
        return false;
    return true;
  }
  // After a restart: the table opened exclusive holds `count` records, its index in step, every
  // record's name under its key, and python3-dbf reads as many.
  void expectwhole(int count) {
    pfbootset("after the kill");
    open(table, true);
    pfbootset("");
    EXPECT_EQ(dbfreccount(w), count);
    EXPECT_EQ(dbfindexcheck(w), "");
    for (int r = 1; r <= count; r += 37) {
      dbfgoto(w, uint32_t(r));
      EXPECT_TRUE(seekfinds(field(0), uint32_t(r))) << "record " << r;
    }
    curuse("");
    if (pydbfavailable()) {
      std::string n = runoutput("/usr/bin/python3 -c 'import dbf,sys; t=dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY); "
                                "print(len(t), sum(1 for r in t if r.name.strip()==\"\"))' " + shellquote(table));
      EXPECT_EQ(n, std::to_string(count) + " 0\n");
    }
  }
};

// A finished APPEND FROM of 1,500 records, then a kill before the table is closed.
TEST_P(Takeback, AFinishedAppendFromSurvivesAKill) {
  make(table, 1500);
  const std::string src = dir.file("SRC.DBF");
  make(src, 1500, 1501);
  static std::string from;
  from = src;
  int status = station(true, [](WORKAREA* s) {
    if (dbfappendfrom(s, from.c_str(), "", 5) != 1500) _exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  expectwhole(3000);
}

// Station D appends a batch under FLOCK and dies with no COMMIT; station L, open before, then
// changes D's last record under RLOCK and releases it. Every appended record stays, with L's change.
TEST_P(Takeback, ADeadBatchKeepsItsRecordsAndALaterReleasedChange) {
  for (int n : {20, 400}) {
    SCOPED_TRACE(std::to_string(n) + " appends");
    make(table, BASE);
    open(table, false);   // station L
    static int batch;
    batch = n;
    int status = station(false, [](WORKAREA* s) {
      if (dbfflock(s, LOCKWAIT) != 0 || !appendn(s, BASE + 1, batch)) _exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    dbfgoto(w, uint32_t(BASE + n));
    ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0) << reportlog().num;
    ASSERT_EQ(dbfputfield(w, 2, "L CHANGED"), 0) << reportlog().num;
    ASSERT_EQ(dbfunlock(w), 0);
    curuse("");
    expectwhole(BASE + n);
    open(table, true);
    dbfgoto(w, uint32_t(BASE + n));
    EXPECT_EQ(field(2), "L CHANGED");
    EXPECT_EQ(field(0), recname(BASE + n));
    curuse("");
  }
}

// An exclusive station appends after its last COMMIT and dies. A shared station then appends
// after those records, never into a gap; changes one of them under RLOCK; and sees each with its key.
TEST_P(Takeback, AnExclusiveStationsRecordsAfterItsLastCommitStay) {
  make(table, BASE);
  int status = station(true, [](WORKAREA* s) {
    if (!appendn(s, BASE + 1, 100) || dbfcommit(s) != 0 || !appendn(s, BASE + 101, 117)) _exit(4);
    if (dbfappendflush(s) != 0) _exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const int dead = BASE + 217;
  pfbootset("another machine");
  open(table, false);
  // (c) a shared station finds every record the file holds under its key
  EXPECT_EQ(dbfreccount(w), dead);
  for (int r = BASE + 101; r <= dead; r += 29) {
    dbfgoto(w, uint32_t(r));
    EXPECT_TRUE(seekfinds(recname(r), uint32_t(r))) << "record " << r;
  }
  // (b) a change of one of them, released
  dbfgoto(w, uint32_t(BASE + 150));
  ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
  ASSERT_EQ(dbfputfield(w, 2, "SHARED"), 0) << reportlog().num;
  ASSERT_EQ(dbfunlock(w), 0);
  // (a) an append after them
  ASSERT_EQ(dbfappend(w), 0) << reportlog().num;
  EXPECT_EQ(dbfrecno(w), uint32_t(dead + 1));
  ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
  ASSERT_EQ(dbfputfield(w, 0, recname(dead + 1).c_str()), 0);
  ASSERT_EQ(dbfunlock(w), 0);
  curuse("");
  pfbootset("");
  expectwhole(dead + 1);
  open(table, true);
  dbfgoto(w, uint32_t(BASE + 150));
  EXPECT_EQ(field(2), "SHARED");
  curuse("");
}

// A shared FLOCK batch on a table without an index writes its appends through: another station
// reads them at once, and a kill of the batch's station loses none.
TEST_P(Takeback, APlainTablesBatchReachesTheFileAsItIsMade) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= BASE; r++) rows.push_back({recname(r), std::to_string(r), "TAIPEI"});
  writebytes(table, dbfbytes({{"NAME", 'C', 10}, {"AMT", 'N', 8}, {"CITY", 'C', 10}}, rows));
  static std::string path;
  path = table;
  int status = [] {
    pid_t pid = fork();
    if (pid == 0) {
      for (auto& s : arealist.slots) s = nullptr;
      arealist.exclusive = 0;
      if (selectno(2) != 0 || curuse(path.c_str()) != 0) _exit(3);
      WORKAREA* s = arealist.cur;
      if (dbfflock(s, LOCKWAIT) != 0 || !appendn(s, BASE + 1, 20)) _exit(4);
      // another station reads the batch's last record while the batch goes on
      for (auto& a : arealist.slots) a = nullptr;
      arealist.exclusive = 0;
      if (selectno(3) != 0 || curuse(path.c_str()) != 0 || dbfreccount(arealist.cur) != BASE + 20) _exit(5);
      kill(getpid(), SIGKILL);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return st;
  }();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  arealist.exclusive = 1;
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(curuse(table.c_str()), 0);
  w = arealist.cur;
  EXPECT_EQ(dbfreccount(w), BASE + 20);
  dbfgoto(w, BASE + 20);
  EXPECT_EQ(field(0), recname(BASE + 20));
  curuse("");
}

// A keyed REPLACE whose N-th write of the intent file fails once (N = 1..8): the REPLACE reports
// the error or is made; either way the record stands under the key of the value it holds.
TEST_P(Takeback, AKeyedReplaceWhoseIntentWriteFailsLeavesTheRecordUnderItsKey) {
  for (int n = 1; n <= 8; n++) {
    SCOPED_TRACE("intent write " + std::to_string(n));
    make(table, BASE);
    open(table, false);
    dbfgoto(w, 3);   // the intent file opened by a first change
    ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
    ASSERT_EQ(dbfputfield(w, 0, "FIRST"), 0);
    ASSERT_EQ(dbfunlock(w), 0);
    dbfgoto(w, 7);
    ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
    PFFAULT f;
    f.nth = n;
    f.handle = w->intenthandle;
    pffaultset(f);
    lasterror = 0;
    const int r = dbfputfield(w, 0, "NEWV");
    pffaultclear();
    dbfunlock(w);
    lasterror = 0;
    const std::string now = (dbfgoto(w, 7), field(0));
    EXPECT_TRUE(now == (r == 0 ? "NEWV" : recname(7))) << "REPLACE answered " << r << ", the record holds " << now;
    EXPECT_TRUE(seekfinds(now, 7));
    EXPECT_EQ(dbfindexcheck(w), "");
    curuse("");
    expectwhole(BASE);
  }
}

// Every slot of the intent file held by others (stuck stations, or another program): a change is
// refused as a lock is, naming the file whose lock was not obtained, and nothing of it is made.
TEST_P(Takeback, AChangeWhoseIntentSlotsAreAllHeldIsRefusedAsALock) {
  make(table, BASE);
  const std::string intent = dir.file("T.IXJ");
  pfclose(pfcreateplain(intent.c_str(), PF_DENYNONE));
  int held = pfopen(intent.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(held, 0);
  ASSERT_EQ(pflock(held, INTENTLOCK, INTENTSLOTS), 0);
  open(table, false);
  dbfgoto(w, 7);
  ASSERT_EQ(dbfrlock(w, LOCKWAIT), 0);
  reportlogreset();
  lasterror = 0;
  EXPECT_NE(dbfputfield(w, 0, "NEWV"), 0);
  EXPECT_EQ(reportlog().num, MSG_LOCKREFUSED);
  EXPECT_EQ(reportlog().text, intent);
  dbfunlock(w);
  lasterror = 0;
  dbfgoto(w, 7);
  EXPECT_EQ(field(0), recname(7));
  EXPECT_TRUE(seekfinds(recname(7), 7));
  EXPECT_EQ(dbfindexcheck(w), "");
  curuse("");
  pfunlock(held, INTENTLOCK, INTENTSLOTS);
  pfclose(held);
  expectwhole(BASE);
}

INSTANTIATE_TEST_SUITE_P(All, Takeback, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
