// A change log under stress in every edition: two stations (processes) change and append
// records of one shared table and its log under locks, and a process killed at every write of
// logged REPLACEs leaves a table and a log that open and agree.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/report.h"
#include "mtxindex/bindmtx.h"
#include "lang/editioninstall.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflog.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/killat.h"
#include "tests/support/testsupport.h"

namespace {

const std::vector<DBFCOL> COLS = {{"KEY", 'C', 3}, {"NAME", 'C', 6}};
constexpr int ROWS = 12;

std::string key(int i) {
  std::string k = "K" + std::to_string(100 + i).substr(1);
  return k;
}

// Records as (deletion mark + fields) texts.
std::vector<std::string> recordsof(WORKAREA* w) {
  std::vector<std::string> out;
  for (int32_t n = 1; w && n <= dbfreccount(w); ++n) {
    if (dbfreadrec(w, n) != 0) break;
    out.emplace_back(reinterpret_cast<const char*>(w->recbuf), size_t(dbfreclen(w)));
  }
  return out;
}

class LogShare : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table = dir.file("T.DBF");
  std::string index;

  void SetUp() override {
    enginereset();
    arealistreset();
    arealist.deleted = 0;
    if (std::string(GetParam()) == "MTX") mtxbindinstall();
    else if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    CTYPE ix = dbfindexname(dir.file("T").c_str(), KIND_TABLE);
    index = ctypetext(ix);
    ctypefree(ix);
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= ROWS; ++i) rows.push_back({key(i), "orig"});
    writebytes(table, dbfbytes(COLS, rows));
    arealist.exclusive = 1;
    ASSERT_EQ(curuse(table.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tKEY\t0\t1\n", BUILDPROD), 0) << reportlog().num;
    ASSERT_EQ(curlog(true), 0);   // the log exists before the stations start
    ASSERT_EQ(curuse(""), 0);
  }
  void TearDown() override {
    pffaultclear();
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    enginereset();
  }
  // The table and its log opened here: records of each, the log's as key, name and letter.
  void snapshot(std::vector<std::string>& recs, std::vector<std::string>& log) {
    ASSERT_EQ(curuse(table.c_str()), 0) << reportlog().num;
    ASSERT_EQ(curorderset(1), 0);
    ASSERT_EQ(curlog(true), 0) << reportlog().num;
    recs = recordsof(arealist.cur);
    log.clear();
    for (const std::string& r : recordsof(arealist.cur->log)) log.push_back(r.substr(1, 9) + r.back());
  }
};

// Station s: rounds of changes over every record (station 1 upwards, station 2 downwards, each
// record under its lock) and appends of its own keys; 0 when every step went through.
int station(const std::string& table, int s) {
  arealist.exclusive = 0;
  if (curuse(table.c_str()) != 0 || curorderset(1) != 0 || curlog(true) != 0) return 10;
  for (int round = 0; round < 3; ++round) {
    for (int j = 1; j <= ROWS; ++j) {
      int n = s == 1 ? j : ROWS + 1 - j;
      curgoto(n);
      if (!currlock(LOGWAIT)) return 11;
      std::string name = "S" + std::to_string(s) + "r" + std::to_string(round) + std::to_string(n % 10);
      curreplace("NAME", name.c_str());
      if (lasterror) return 12;
      if (curunlock() != 0) return 13;
    }
    curappend();
    if (lasterror) return 14;
    if (!currlock(LOGWAIT)) return 15;
    std::string k = std::string(1, char('a' + s)) + std::to_string(round) + "x";
    curreplace("KEY", k.c_str());
    curreplace("NAME", ("new" + std::to_string(s)).c_str());
    if (lasterror) return 16;
    curunlock();
  }
  curuse("");
  return lasterror ? 17 : 0;
}

TEST_P(LogShare, TwoStationsLogOneTable) {
  std::string dbf0 = readbytes(table), ix0 = readbytes(index);
  pid_t pids[2];
  for (int s = 1; s <= 2; ++s) {
    pids[s - 1] = fork();
    if (pids[s - 1] == 0) _exit(station(table, s));
  }
  for (pid_t p : pids) {
    int status = 0;
    waitpid(p, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  arealist.exclusive = 1;
  std::vector<std::string> recs, log;
  snapshot(recs, log);
  ASSERT_EQ(recs.size(), size_t(ROWS + 6));
  // One O entry with the original values per changed record, one latest entry per record that
  // matches the table: N for the changed ones, A for the appended ones.
  std::map<std::string, std::string> latest;
  std::map<std::string, int> olds;
  for (const std::string& e : log) {
    char t = e.back();
    std::string k = e.substr(0, 3);
    if (t == 'O') {
      ++olds[k];
      EXPECT_EQ(e.substr(3, 6), "orig  ");
    } else {
      ASSERT_TRUE(t == 'N' || t == 'A') << e;
      EXPECT_EQ(latest.count(k), 0u) << "one latest entry per record: " << e;
      latest[k] = e.substr(0, 9) + t;
    }
  }
  EXPECT_EQ(log.size(), size_t(ROWS * 2 + 6));
  for (const std::string& r : recs) {
    std::string k = r.substr(1, 3);
    bool appended = k[1] >= '0' && k[1] <= '9' && k[0] != 'K';
    EXPECT_EQ(latest[k], r.substr(1, 9) + (appended ? 'A' : 'N')) << k;
    if (!appended) EXPECT_EQ(olds[k], 1) << k;
  }
  ASSERT_EQ(curuse(""), 0);
  // Replayed onto the first copy, the log reaches the records both stations left.
  writebytes(table, dbf0);
  writebytes(index, ix0);
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curreplay(), 0) << reportlog().num;
  std::vector<std::string> replayed = recordsof(arealist.cur);
  std::sort(replayed.begin(), replayed.end());
  std::sort(recs.begin(), recs.end());
  EXPECT_EQ(replayed, recs);
}

// Two stations whose first SETLOG finds no log, at the same moment (rounds of it): one makes the
// log while the other waits, then attaches; both log their change.
TEST_P(LogShare, TwoStationsStartingALogAtOnceBothGetIt) {
  const std::string log = dir.file("T.LBF");
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CTYPE ix = dbfindexname(dir.file("T").c_str(), KIND_LOG);
    pfremove(ctypetext(ix));
    ctypefree(ix);
    pfremove(log.c_str());
    pfremove(dir.file("T.LBX").c_str());
    const std::string go = dir.file("GO");
    pfremove(go.c_str());
    pid_t pids[2];
    for (int s = 1; s <= 2; ++s) {
      pids[s - 1] = fork();
      if (pids[s - 1] != 0) continue;
      arealist.exclusive = 0;
      if (curuse(table.c_str()) != 0 || curorderset(1) != 0) _exit(10);
      while (!pfexists(go.c_str())) usleep(200);
      if (curlog(true) != 0) _exit(20 + int(lasterror % 200));
      curgoto(s);
      if (!currlock(LOGWAIT)) _exit(11);
      curreplace("NAME", ("S" + std::to_string(s)).c_str());
      if (lasterror || curunlock() != 0) _exit(12);
      curuse("");
      _exit(lasterror ? 13 : 0);
    }
    usleep(20000);
    writebytes(go, "go");
    for (pid_t p : pids) {
      int status = 0;
      waitpid(p, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    arealist.exclusive = 1;
    std::vector<std::string> recs, entries;
    snapshot(recs, entries);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const std::string& e) { return e.back() == 'N'; }), 2);
    ASSERT_EQ(curuse(""), 0);
  }
}

// ---- kill -9 at every write of logged REPLACEs

// Whatever the moment of the kill, the table and its log open; a change in the table always has
// its log entry (the log is written first), and the log's index finds every entry it holds.
TEST_P(LogShare, KilledDuringALoggedReplace) {
  std::string dbf0 = readbytes(table), ix0 = readbytes(index), lbf0 = readbytes(dir.file("T.LBF"));
  CTYPE lx = dbfindexname(dir.file("T").c_str(), KIND_LOG);
  std::string logindex = ctypetext(lx);
  ctypefree(lx);
  std::string lix0 = readbytes(logindex);
  for (int shared : {0, 1}) {
    for (int k = 1; k < 200; ++k) {
      SCOPED_TRACE(std::string(shared ? "shared" : "exclusive") + ", killed at write " + std::to_string(k));
      writebytes(table, dbf0);
      writebytes(index, ix0);
      writebytes(dir.file("T.LBF"), lbf0);
      writebytes(logindex, lix0);
      bool killed = killedat(k, [&] {
        arealist.exclusive = uint8_t(!shared);
        curuse(table.c_str());
        curorderset(1);
        curlog(true);
        for (int n : {1, 2}) {
          curgoto(n);
          currlock(LOGWAIT);
          curreplace("NAME", "first");    // O + N
          curreplace("NAME", "second");   // N only
          curunlock();
        }
        curappend();
        currlock(LOGWAIT);
        curreplace("KEY", "NEW");
        curreplace("NAME", "added");      // A
        curunlock();
        curuse("");
      });
      arealist.exclusive = 1;
      std::vector<std::string> recs, log;
      snapshot(recs, log);
      ASSERT_GE(recs.size(), size_t(ROWS));
      // Per key: the letters of its entries (an entry cut short by the kill has none and is
      // passed over) and the values of its O entries and of its latest entry.
      std::map<std::string, std::string> letters, latest;
      for (const std::string& e : log) {
        std::string k = e.substr(0, 3);
        char t = e.back();
        if (t == ' ') continue;
        letters[k] += t;
        if (t == 'O') EXPECT_EQ(e.substr(3, 6), "orig  ") << k;
        else latest[k] = e.substr(3, 6);
      }
      for (int n : {1, 2}) {
        std::string k = key(n), name = recs[size_t(n - 1)].substr(4, 6);
        if (name == "orig  ") continue;   // the log may be one step ahead: nothing to check
        EXPECT_NE(letters[k].find('O'), std::string::npos) << "a changed record has its O entry";
        EXPECT_EQ(letters[k].back(), 'N');
        EXPECT_TRUE(latest[k] == name || (name == "first " && latest[k] == "second"))
            << "the N entry holds the table's value, or the next one when the kill fell between "
               "the log and the table: "
            << latest[k] << " / " << name;
      }
      if (recs.size() > size_t(ROWS) && recs.back().substr(1, 9) == "NEWadded ") {
        EXPECT_EQ(letters["NEW"], "A");
        EXPECT_EQ(latest["NEW"], "added ");
      }
      // A change now lands on the latest entry (an entry the index had not yet recorded when
      // the kill fell is passed over: a fresh O with the values the table holds, still the
      // original ones, comes after it), and a rollback brings back the original records.
      curgoto(1);
      curreplace("NAME", "again");
      std::string l1, last;
      for (const std::string& r : recordsof(arealist.cur->log)) {
        if (r.substr(1, 3) != key(1) || r.back() == ' ') continue;
        l1 += r.back();
        last = r.substr(4, 6);
        if (r.back() == 'O') EXPECT_EQ(r.substr(4, 6), "orig  ");
      }
      EXPECT_EQ(l1.back(), 'N') << l1;
      EXPECT_EQ(last, "again ");
      // The MTX engine holds an exclusive table's index changes back: a kill after the records
      // reached the file can leave a key out of the table's own index, which REINDEX mends.
      if (std::string(GetParam()) == "MTX") ASSERT_EQ(dbfreindexall(arealist.cur), 0);
      ASSERT_EQ(currollback(), 0) << reportlog().num;
      std::vector<std::string> back = recordsof(arealist.cur);
      for (int n = 1; n <= ROWS; ++n) EXPECT_EQ(back[size_t(n - 1)], " " + key(n) + "orig  ") << n;
      // An appended record is logged once its key is whole and another field changes: one
      // that got its NAME is taken back, one the kill stopped before that stays as it is.
      for (size_t n = ROWS; n < back.size(); ++n)
        EXPECT_TRUE(back[n] == "*NEWadded " || back[n].substr(4, 6) == "      ") << back[n];
      ASSERT_EQ(curuse(""), 0);
      if (!killed) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, LogShare, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& i) { return std::string(i.param); });

}  // namespace
