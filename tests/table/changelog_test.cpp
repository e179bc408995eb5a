// Change-log tables in every edition: the exact log records after each change under a fixed
// clock, rollback to the original records, replay onto an earlier copy, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/bi/bi_log.h"
#include "mtxindex/bindmtx.h"
#include "lang/editioninstall.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbflog.h"
#include "table/dbflogrun.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

const std::vector<DBFCOL> COLS = {{"KEY", 'C', 3}, {"NAME", 'C', 6}, {"TRS_SWT", 'C', 1}};
const int64_t T0 = 1700000000;   // 2023-11-14 22:13:20 UTC

class ChangeLog : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table = dir.file("T.DBF");
  std::string index;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    enginereset();
    arealistreset();
    arealist.exclusive = 1;
    arealist.deleted = 0;
    if (std::string(GetParam()) == "MTX") mtxbindinstall();
    else if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    CTYPE ix = dbfindexname(dir.file("T").c_str(), KIND_TABLE);
    index = ctypetext(ix);
    ctypefree(ix);
    pfclockfake(T0, 0);
  }
  void TearDown() override {
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    pfclockreal();
    logchangekey = false;
    loghooks = LOGHOOKS();
    enginereset();
  }
  void make(const char* taglist = "KEY\tKEY\t0\t1\n") {
    writebytes(table, dbfbytes(COLS, {{"AAA", "one", ""}, {"BBB", "two", ""}}));
    ASSERT_EQ(curuse(table.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, taglist, BUILDPROD), 0) << reportlog().num;
    ASSERT_EQ(curorderset(1), 0);
  }
  // Every log record: deletion mark, fields, LOG@DATE, LOG@TIME, LOG@TYPE.
  std::vector<std::string> logrows() {
    std::vector<std::string> out;
    WORKAREA* log = arealist.cur->log;
    if (!log) return out;
    for (int32_t n = 1; n <= dbfreccount(log); ++n) {
      if (dbfreadrec(log, n) != 0) break;
      out.emplace_back(reinterpret_cast<const char*>(log->recbuf), size_t(dbfreclen(log)));
    }
    return out;
  }
  std::vector<std::string> tablerows() {
    std::vector<std::string> out;
    WORKAREA* w = arealist.cur;
    for (int32_t n = 1; n <= dbfreccount(w); ++n) {
      if (dbfreadrec(w, n) != 0) break;
      out.emplace_back(reinterpret_cast<const char*>(w->recbuf), size_t(dbfreclen(w)));
    }
    return out;
  }
  // The table's bytes without the header date and the header word at 28.
  std::string tablebytes() {
    std::string b = readbytes(table);
    for (int i : {1, 2, 3, 28, 29, 30, 31}) b[size_t(i)] = 0;
    return b;
  }
  // The changes every test walks, with the log after each.
  void changes(bool check) {
    const std::string D1 = "2023111422:13:20", D2 = "2023111422:13:25";
    ASSERT_EQ(curlog(true), 0) << reportlog().num;
    ASSERT_TRUE(pfexists(dir.file("T.LBF").c_str()));
    curgoto(1);
    curreplace("NAME", "uno");
    if (check) EXPECT_EQ(logrows(), (std::vector<std::string>{" AAAone    " + D1 + "O", " AAAuno    " + D1 + "N"}));
    if (check) curreplace("TRS_SWT", "Y");   // never logged, so never replayed
    pfclockfake(T0 + 5, 0);
    curreplace("NAME", "un2");
    if (check) EXPECT_EQ(logrows(), (std::vector<std::string>{" AAAone    " + D1 + "O", " AAAun2    " + D2 + "N"}));
    curappend();
    curreplace("KEY", "CCC");
    curreplace("NAME", "new");
    if (check) EXPECT_EQ(logrows().size(), 3u);
    if (check) EXPECT_EQ(logrows().back(), " CCCnew    " + D2 + "A");
    curdelete();
    if (check) EXPECT_EQ(logrows().back(), " CCCnew    " + D2 + "X");
    currecall();
    if (check) EXPECT_EQ(logrows().back(), " CCCnew    " + D2 + "A");
    curgoto(2);
    currecall();   // no entry: nothing logged
    if (check) EXPECT_EQ(logrows().size(), 3u);
    curdelete();
    if (check) EXPECT_EQ(logrows().back(), " BBBtwo    " + D2 + "D");
    currecall();
    if (check) EXPECT_EQ(logrows().back(), "*BBBtwo    " + D2 + "D");
    if (check) EXPECT_EQ(logrows().size(), 4u);
  }
};

TEST_P(ChangeLog, EntriesAndRollback) {
  make();
  std::vector<std::string> before = tablerows();
  changes(true);
  ASSERT_EQ(currollback(), 0) << reportlog().num;
  EXPECT_EQ(arealist.cur->log, nullptr);
  std::vector<std::string> after = tablerows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], "*CCCnew    ");
  ASSERT_EQ(curlog(true), 0);
  std::vector<std::string> log = logrows();
  ASSERT_EQ(log.size(), 4u);
  std::string letters;
  for (auto& r : log) letters += r.back();
  EXPECT_EQ(letters, "uNdD");
  // Applied entries are not applied again.
  ASSERT_EQ(currollback(), 0);
  EXPECT_EQ(tablerows(), after);
}

TEST_P(ChangeLog, ReplayOntoAnEarlierCopyReachesTheFinalBytes) {
  make();
  ASSERT_EQ(curuse(""), 0);
  std::string dbf0 = readbytes(table), ix0 = readbytes(index);
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curorderset(1), 0);
  changes(false);
  ASSERT_EQ(curuse(""), 0);
  std::string final = tablebytes();
  writebytes(table, dbf0);
  writebytes(index, ix0);
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curreplay(), 0) << reportlog().num;
  ASSERT_EQ(curuse(""), 0);
  EXPECT_EQ(tablebytes(), final);
}

TEST_P(ChangeLog, Refusals) {
  make("KEY\tKEY\t0\t0\n");
  EXPECT_EQ(curlog(true), MSG_NOUNIQUE);
  EXPECT_FALSE(pfexists(dir.file("T.LBF").c_str()));
  EXPECT_EQ(currollback(), MSG_NOLOG);
  ASSERT_EQ(curuse(""), 0);
  EXPECT_EQ(curlog(true), 135);
}

TEST_P(ChangeLog, ClearEmptiesAndKeepsTheLogAttached) {
  make();
  changes(false);
  ASSERT_EQ(curlogclear(true), 0);
  EXPECT_EQ(logrows().size(), 3u);   // the recalled D entry is gone
  ASSERT_EQ(curlogclear(false), 0);
  ASSERT_NE(arealist.cur->log, nullptr);
  EXPECT_EQ(logrows().size(), 0u);
  curgoto(1);
  curreplace("NAME", "x");
  EXPECT_EQ(logrows().size(), 2u);
}

TEST_P(ChangeLog, ALogWithoutItsIndexIsKeptAndIndexedAgain) {
  make();
  changes(false);
  ASSERT_EQ(curlog(false), 0);
  CTYPE ix = dbfindexname(dir.file("T").c_str(), KIND_LOG);
  std::string logindex = ctypetext(ix);
  ctypefree(ix);
  ASSERT_TRUE(pfexists(logindex.c_str()));
  ASSERT_EQ(pfremove(logindex.c_str()), 0);
  ASSERT_EQ(curlog(true), 0) << reportlog().num;
  EXPECT_TRUE(pfexists(logindex.c_str()));
  EXPECT_EQ(logrows().size(), 4u);
  curgoto(1);
  curreplace("NAME", "un3");   // finds its N entry again through the new index
  EXPECT_EQ(logrows().size(), 4u);
  EXPECT_EQ(logrows()[1].substr(0, 10), " AAAun3   ");
}

// A change of the unique key's field is one record's change: a rollback brings back the one
// record with its old key, a replay after it gives that record the new key again.
TEST_P(ChangeLog, AKeyChangeRollsBackAndReplaysAsOneRecord) {
  make();
  std::vector<std::string> before = tablerows();
  ASSERT_EQ(curlog(true), 0) << reportlog().num;
  curgoto(1);
  curreplace("KEY", "ZZZ");
  curreplace("NAME", "zed");
  curgoto(2);
  curreplace("NAME", "deux");
  std::vector<std::string> changed = tablerows();
  ASSERT_EQ(changed[0], " ZZZzed    ");
  ASSERT_EQ(currollback(), 0) << reportlog().num;
  EXPECT_EQ(tablerows(), before);
  ASSERT_EQ(curreplay(), 0) << reportlog().num;
  EXPECT_EQ(tablerows(), changed);
  // The keys follow: each record is found under the key it holds.
  for (const char* k : {"ZZZ", "BBB"}) {
    curseek(k);
    EXPECT_FALSE(cureof()) << k;
  }
  curseek("AAA");
  EXPECT_TRUE(cureof());
}

// A field the log cannot hold (its structure is older than the table's): message 137, and
// neither the table nor the log changes.
TEST_P(ChangeLog, AChangeTheLogCannotRecordIsNotMade) {
  make();
  ASSERT_EQ(curlog(true), 0) << reportlog().num;
  ASSERT_EQ(curuse(""), 0);
  std::vector<DBFCOL> wider = COLS;
  wider.push_back({"EXTRA", 'C', 4});
  writebytes(table, dbfbytes(wider, {{"AAA", "one", "", "old"}, {"BBB", "two", "", ""}}));
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tKEY\t0\t1\n", BUILDPROD), 0);
  ASSERT_EQ(curlog(true), 0) << reportlog().num;
  std::vector<std::string> before = tablerows();
  curgoto(1);
  reportlogreset();
  curreplace("EXTRA", "new");
  EXPECT_EQ(reportlog().num, MSG_NOFIELD);
  EXPECT_EQ(tablerows(), before);
  EXPECT_EQ(logrows().size(), 0u);
  curreplace("NAME", "uno");   // a field the log holds is logged and changed
  EXPECT_EQ(logrows().size(), 2u);
  EXPECT_EQ(tablerows()[0].substr(0, 10), " AAAuno   ");
}

// The letter of log record n of a log open in the current area.
std::string letterat(int32_t n) {
  curgoto(n);
  char* v = nullptr;
  char t = 0;
  int len = fieldvalue("LOG@TYPE", &v, &t);
  return len > 0 ? std::string(v, size_t(len)) : std::string();
}

// One log record applied by hand from a work area that holds the log, in either order of the
// log's and the table's areas; the table area keeps its unique order and loses its log.
TEST_P(ChangeLog, ApplyingOneLogRecordByHand) {
  for (bool loglower : {false, true}) {
    SCOPED_TRACE(loglower ? "log in the lower area" : "table in the lower area");
    make();
    changes(false);   // O AAA one, N AAA un2, A CCC new, D (recalled) BBB
    ASSERT_EQ(curorderset(0), 0);
    ASSERT_EQ(curlog(false), 0);   // the log is exclusive: one handle at a time
    int tarea = loglower ? 2 : 1, larea = loglower ? 1 : 2;
    if (loglower) {
      ASSERT_EQ(curuse(""), 0);
      ASSERT_EQ(areaselect(2), 0);
      ASSERT_EQ(curuse(table.c_str()), 0);
    }
    ASSERT_EQ(areaselect(larea), 0);
    ASSERT_EQ(curuse(dir.file("T.LBF").c_str()), 0) << reportlog().num;
    auto tablename = [&](int32_t n) {
      areaselect(tarea);
      curgoto(n);
      char* v = nullptr;
      char t = 0;
      int len = fieldvalue("NAME", &v, &t);
      std::string out = len > 0 ? std::string(v, size_t(len)) : std::string();
      areaselect(larea);
      return out;
    };
    struct STEP {
      int32_t logrec;
      bool redo;
      int32_t tablerec;
      const char* name;   // the table record's NAME afterwards
      const char* letter;
      bool deleted;
    };
    const STEP steps[] = {
        {1, false, 1, "one   ", "u", false},   // undo O: the old values come back
        {2, true, 1, "un2   ", "u", false},    // redo N: the latest values again
        {1, false, 1, "un2   ", "u", false},   // an applied record is not applied again
        {3, false, 3, "new   ", "d", true},    // undo A: the appended record is deleted
        {3, true, 3, "new   ", "d", true},     // lower-case: nothing
        {4, false, 2, "two   ", "*D", false},  // a recalled D entry cancels out
    };
    for (const STEP& st : steps) {
      SCOPED_TRACE("log record " + std::to_string(st.logrec));
      curgoto(st.logrec);
      ASSERT_EQ(curlogapply(st.redo), 0) << reportlog().num;
      EXPECT_EQ(areanum(), larea);
      EXPECT_EQ(currecno(), uint32_t(st.logrec));
      EXPECT_EQ(tablename(st.tablerec), st.name);
      std::string letter = letterat(st.logrec);
      if (curdeleted()) letter = "*" + letter;
      EXPECT_EQ(letter, st.letter);
      areaselect(tarea);
      curgoto(st.tablerec);
      EXPECT_EQ(curdeleted(), st.deleted);
      EXPECT_EQ(curordernum(), 1);
      areaselect(larea);
      EXPECT_EQ(curreccount(), 4) << "the applied change is not logged again";
    }
    arealistreset();
    arealist.exclusive = 1;
    pfremove(dir.file("T.LBF").c_str());
  }
}

TEST_P(ChangeLog, ApplyingByHandNeedsTheTableUnderTheAlias) {
  make();
  changes(false);
  ASSERT_EQ(curuse(""), 0);
  ASSERT_EQ(curuse(dir.file("T.LBF").c_str()), 0);
  curgoto(1);
  EXPECT_EQ(curlogapply(false), 124);
  EXPECT_EQ(letterat(1), "O");
  ASSERT_EQ(curuse(""), 0);
  EXPECT_EQ(curlogapply(true), 0);   // no table: nothing
}

// A unique key of more than character fields: its pieces are evaluated and joined; a record
// with a blank piece is not logged.
TEST_P(ChangeLog, ComputedKeyPieces) {
  loginstall();
  const std::vector<DBFCOL> cols = {{"KEY", 'C', 3}, {"DAY", 'D', 8}, {"NAME", 'C', 6}};
  writebytes(table, dbfbytes(cols, {{"AAA", "20231114", "one"}, {"AAA", "20231115", "two"},
                                    {"BBB", "", "three"}}));
  ASSERT_EQ(curuse(table.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "KD\tKEY+DTOS(DAY)\t0\t1\n", BUILDPROD), 0) << reportlog().num;
  ASSERT_EQ(curorderset(1), 0);
  std::vector<std::string> before = tablerows();
  ASSERT_EQ(curlog(true), 0) << reportlog().num;
  for (int32_t n : {1, 2, 3}) {
    curgoto(n);
    curreplace("NAME", "new");
  }
  curgoto(2);
  curreplace("NAME", "newer");
  std::vector<std::string> log = logrows();
  ASSERT_EQ(log.size(), 4u) << "two records, O and N each; the blank date is no key";
  EXPECT_EQ(log[0].substr(0, 18) + log[0].back(), " AAA20231114one   O");
  EXPECT_EQ(log[1].substr(0, 18) + log[1].back(), " AAA20231114new   N");
  EXPECT_EQ(log[3].substr(0, 18) + log[3].back(), " AAA20231115newer N");
  ASSERT_EQ(currollback(), 0) << reportlog().num;
  std::vector<std::string> after = tablerows();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2].substr(0, 12), " BBB        ");
}

INSTANTIATE_TEST_SUITE_P(Editions, ChangeLog, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& i) { return std::string(i.param); });

}  // namespace
