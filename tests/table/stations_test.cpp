// Several stations (processes) on one shared table at full speed: record and table locks taken
// in turn, so that no station is refused while the others progress; a reader station whose
// SEEKs meet another station's renames never lands on a record that does not hold the key it
// sought, and never meets a half-written index. In each edition.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/keyword.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbflog.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/tableerr.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

struct EDITIONNAME {
  const char* name;
};
const EDITIONNAME EDITIONS[] = {{"CDX"}, {"MDX"}, {"MTX"}};
void PrintTo(const EDITIONNAME& e, std::ostream* os) { *os << e.name; }

// What a station reports when it ends: its count of refused locks or wrong answers, and the
// longest single lock wait in milliseconds.
struct REPORT {
  int64_t refused = 0;
  int64_t wrong = 0;
  int64_t longest = 0;
  int64_t done = 0;
};

double nowms() { return double(pfmonotonicms()); }

// Whether the machine is quiet enough for a bound on wait times: its load below its cores.
bool quiet() {
  double load[1] = {0};
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return getloadavg(load, 1) == 1 && load[0] < double(cores > 0 ? cores : 1);
}

class Stations : public ::testing::TestWithParam<EDITIONNAME> {
 protected:
  TempDir dir;
  std::string table = dir.file("SHARED.DBF");

  void SetUp() override {
    enginereset();
    kwtable.rows[keywordfind("UPPER")].handler = testupper;
    arealistreset();
    resolveset.tmpdir = dir.path;
    if (editioninstall(GetParam().name) != 0) GTEST_SKIP() << GetParam().name << " not built in";
  }
  void TearDown() override {
    arealistreset();
    resolvereset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    enginereset();
  }
  // The table with rows of NAME and N, indexed on UPPER(NAME) (and on the unique N with a
  // change log, made here); closed, to be shared.
  void make(const std::vector<std::vector<std::string>>& rows, bool logged = false) {
    writebytes(table, dbfbytes({{"NAME", 'C', 10}, {"N", 'N', 10}}, rows));
    arealist.exclusive = 1;
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(table.c_str(), nullptr), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, logged ? "NAME\tUPPER(NAME)\nN\tN\t0\t1\n" : "NAME\tUPPER(NAME)\n", BUILDPROD), 0);
    if (logged) {
      ASSERT_EQ(curlog(true), 0);
    }
    curuse("");
    arealist.exclusive = 0;
  }
  // Runs body(station, report) in n processes at once, each with the table open shared in
  // area 1 and questions answered no; their reports, summed (longest: the largest).
  REPORT run(int n, void (*body)(int station, WORKAREA* w, REPORT& r)) {
    std::vector<pid_t> pids;
    std::vector<int> reads;
    int go[2];
    if (pipe(go) != 0) return {};
    for (int s = 0; s < n; s++) {
      int out[2];
      if (pipe(out) != 0) break;
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        close(out[0]);
        PFUI ui;
        ui.ask = [](const char*, int) { return 0; };
        ui.alert = [](const char*) {};
        pfuiinstall(ui);
        REPORT r;
        char c;
        if (read(go[0], &c, 1) != 1 || selectno(1) != 0 || curuse(table.c_str(), "NAME") != 0) _exit(3);
        body(s, arealist.cur, r);
        curuse("");
        _exit(write(out[1], &r, sizeof r) == sizeof r ? 0 : 3);
      }
      close(out[1]);
      pids.push_back(pid);
      reads.push_back(out[0]);
    }
    close(go[0]);
    for (size_t s = 0; s < pids.size(); s++)   // all start together
      if (write(go[1], "g", 1) != 1) break;
    close(go[1]);
    REPORT sum;
    for (size_t s = 0; s < pids.size(); s++) {
      REPORT r;
      bool got = read(reads[s], &r, sizeof r) == sizeof r;
      close(reads[s]);
      int status = 0;
      waitpid(pids[s], &status, 0);
      EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station " << s;
      sum.refused += r.refused;
      sum.wrong += r.wrong;
      sum.done += r.done;
      sum.longest = std::max(sum.longest, r.longest);
    }
    EXPECT_EQ(int(pids.size()), n);
    return sum;
  }
  // The table opened again alone: its index check and its records in natural order.
  std::vector<std::string> reopen(std::string* check) {
    arealist.exclusive = 1;
    EXPECT_EQ(selectno(1), 0);
    EXPECT_EQ(curuse(table.c_str(), "NAME"), 0);
    WORKAREA* w = arealist.cur;
    *check = dbfindexcheck(w, true);
    std::vector<std::string> rows;
    for (int32_t r = 1; r <= dbfreccount(w); r++) {
      dbfgoto(w, uint32_t(r));
      char* v = nullptr;
      char t = 0;
      dbfgetfield(w, 0, &v, &t);
      std::string name = v ? std::string(v, 10) : "";
      dbfgetfield(w, 1, &v, &t);
      rows.push_back(name + "|" + (v ? std::string(v, 10) : ""));
    }
    curuse("");
    return rows;
  }

  void readerseeks(int tries);
};

// The wait for a lock, timed: whether it was granted.
bool timedlock(REPORT& r, int (*take)(WORKAREA*), WORKAREA* w) {
  double t0 = nowms();
  bool ok = take(w) == 0;
  r.longest = std::max(r.longest, int64_t(nowms() - t0));
  if (!ok) r.refused++;
  return ok;
}

// Eight stations, each 2,000 times: RLOCK of record 1, its counter read and written back one
// higher, UNLOCK. Every increment counts and no station is refused.
TEST_P(Stations, EightStationsIncrementOneCounterUnderRecordLocks) {
  if (std::string(GetParam().name) != "CDX") GTEST_SKIP() << "record locks are the table's own";
  make({{"COUNTER", "0"}, {"OTHER", "0"}});
  REPORT sum = run(8, [](int, WORKAREA* w, REPORT& r) {
    for (int k = 0; k < 2000; k++) {
      dbfgoto(w, 1);
      if (!timedlock(r, [](WORKAREA* t) { return dbfrlock(t, LOCKWAIT); }, w)) continue;
      char* v = nullptr;
      char type = 0;
      dbfgetfield(w, 1, &v, &type);
      long n = v ? std::strtol(std::string(v, 10).c_str(), nullptr, 10) : -1;
      if (dbfputfield(w, 1, std::to_string(n + 1).c_str()) != 0) r.wrong++;
      if (dbfunlock(w) != 0) r.wrong++;
      r.done++;
    }
  });
  std::printf("8 stations x 2000 increments: longest single wait %lld ms\n", (long long)sum.longest);
  EXPECT_EQ(sum.refused, 0);
  EXPECT_EQ(sum.wrong, 0);
  std::string check;
  std::vector<std::string> rows = reopen(&check);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, 11), "COUNTER   |");
  EXPECT_EQ(std::strtol(rows[0].c_str() + 11, nullptr, 10), 16000) << rows[0];
  if (quiet()) EXPECT_LT(sum.longest, 2000);
}

// Eight stations, each 500 times: FLOCK, APPEND BLANK, REPLACE of the keyed NAME, UNLOCK. Every
// record is there once, under its key, and no station is refused.
TEST_P(Stations, EightStationsAppendUnderTableLocks) {
  make({{"FIRST", "0"}});
  REPORT sum = run(8, [](int s, WORKAREA* w, REPORT& r) {
    for (int k = 0; k < 500; k++) {
      if (!timedlock(r, [](WORKAREA* t) { return dbfflock(t, LOCKWAIT); }, w)) continue;
      char name[16];
      std::snprintf(name, sizeof name, "S%d-%03d", s, k);
      if (dbfappend(w) != 0 || dbfputfield(w, 0, name) != 0 || dbfputfield(w, 1, "1") != 0) r.wrong++;
      if (dbfunlock(w) != 0) r.wrong++;
      r.done++;
    }
  });
  std::printf("%s, 8 stations x 500 appends: longest single wait %lld ms\n", GetParam().name,
              (long long)sum.longest);
  EXPECT_EQ(sum.refused, 0);
  EXPECT_EQ(sum.wrong, 0);
  std::string check;
  std::vector<std::string> rows = reopen(&check);
  EXPECT_EQ(check, "");
  EXPECT_EQ(rows.size(), 4001u);
  std::set<std::string> names(rows.begin() + 1, rows.end());
  EXPECT_EQ(names.size(), 4000u) << "each record appended once";
  if (quiet()) EXPECT_LT(sum.longest, 2000);
}

// One station renames records back and forth (RLOCK, REPLACE of the keyed NAME, UNLOCK) as
// fast as it can for a few seconds while another SEEKs their keys: a record found holds the
// key sought, and no index error is reported. tries: a seek's tries before its last, under the
// index lock (1: each seek under the lock at once).
void Stations::readerseeks(int tries) {
  dbfseektries = tries;
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 200; i++) {
    char name[11];
    std::snprintf(name, sizeof name, "A%04d", i);
    rows.push_back({name, std::to_string(i)});
  }
  make(rows);
  REPORT sum = run(2, [](int s, WORKAREA* w, REPORT& r) {
    std::mt19937 rng(unsigned(s + 1));
    const double until = nowms() + 3000;
    while (nowms() < until) {
      int i = int(rng() % 200) + 1;
      if (s == 0) {   // the renamer: A to B and back
        dbfgoto(w, uint32_t(i));
        if (dbfrlock(w, LOCKWAIT) != 0) {
          r.refused++;
          continue;
        }
        char* v = nullptr;
        char t = 0;
        dbfgetfield(w, 0, &v, &t);
        char name[11];
        std::snprintf(name, sizeof name, "%c%04d", v && v[0] == 'A' ? 'B' : 'A', i);
        if (dbfputfield(w, 0, name) != 0 || dbfunlock(w) != 0) r.wrong++;
        r.done++;
        continue;
      }
      char key[11];   // the reader: either name of record i
      std::snprintf(key, sizeof key, "%c%04d", rng() % 2 ? 'A' : 'B', i);
      SEEKKEY k;
      k.text = key;
      k.len = 5;
      reportlogreset();
      lasterror = 0;
      dbfseekkey(w, k, SEEKEXACT);
      if (reportlog().num != 0 || lasterror != 0) r.refused++;   // an index error
      if (w->recno == RECPASTEND || w->recno == 0) continue;
      char* v = nullptr;
      char t = 0;
      dbfgetfield(w, 0, &v, &t);
      if (w->recno != uint32_t(i) || !v || std::strncmp(v, key, 5) != 0) r.wrong++;
      r.done++;
    }
  });
  std::printf("%s: %lld renames and finds, %lld wrong, %lld errors\n", GetParam().name, (long long)sum.done,
              (long long)sum.wrong, (long long)sum.refused);
  EXPECT_EQ(sum.wrong, 0) << "records found that do not hold the key sought";
  EXPECT_EQ(sum.refused, 0) << "index errors or refused locks";
  EXPECT_GT(sum.done, 200);
  std::string check;
  reopen(&check);
  EXPECT_EQ(check, "");
  dbfseektries = 8;
}

TEST_P(Stations, AReaderSeeksKeysAnotherStationRenames) { readerseeks(8); }

// A writer flips record 1's NAME between AAA and AAB under record locks, each change written
// into the change log; two readers SEEK "AA" meanwhile: every seek finds record 1, which holds
// AA* whenever it is read.
TEST_P(Stations, LoggedKeyChangesLeaveEverySeekItsRecord) {
  std::vector<std::vector<std::string>> rows = {{"AAA", "1"}};
  for (int i = 2; i <= 60; i++) rows.push_back({"B" + std::to_string(1000 + i), std::to_string(i)});
  make(rows, true);
  REPORT sum = run(3, [](int s, WORKAREA* w, REPORT& r) {
    const double until = nowms() + 3000;
    if (s == 0 && curlog(true) != 0) r.refused++;
    while (nowms() < until) {
      if (s == 0) {   // the writer
        dbfgoto(w, 1);
        if (dbfrlock(w, LOCKWAIT) != 0) {
          r.refused++;
          continue;
        }
        char* v = nullptr;
        char t = 0;
        w->bufrec = -1;
        dbfgetfield(w, 0, &v, &t);
        if (dbfputfield(w, 0, v && v[2] == 'A' ? "AAB" : "AAA") != 0 || dbfunlock(w) != 0) r.wrong++;
        r.done++;
        continue;
      }
      SEEKKEY k;
      k.text = "AA";
      k.len = 2;
      reportlogreset();
      lasterror = 0;
      dbfseekkey(w, k, SEEKEXACT);
      if (reportlog().num != 0 || lasterror != 0) r.refused++;
      char* v = nullptr;
      char t = 0;
      if (w->recno == 1) dbfgetfield(w, 0, &v, &t);
      if (w->recno != 1 || !v || std::strncmp(v, "AA", 2) != 0) r.wrong++;   // a miss or a stale record
      r.done++;
    }
  });
  std::printf("%s: %lld logged changes and seeks, %lld wrong, %lld errors\n", GetParam().name, (long long)sum.done,
              (long long)sum.wrong, (long long)sum.refused);
  EXPECT_EQ(sum.wrong, 0) << "seeks that missed record 1 or found it without AA";
  EXPECT_EQ(sum.refused, 0);
  EXPECT_GT(sum.done, 100);
  std::string check;
  reopen(&check);
  EXPECT_EQ(check, "");
}

// Every seek at once under the index lock, nested in the engine's own locks of a seek: each
// finds its key, with no index error and no lock refused, while the other station renames.
TEST_P(Stations, ASeekUnderTheIndexLockFindsOnlyItsKey) { readerseeks(1); }

INSTANTIATE_TEST_SUITE_P(All, Stations, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<EDITIONNAME>& i) { return std::string(i.param.name); });

}  // namespace
