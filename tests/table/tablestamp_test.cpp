// The change stamp of a table: it holds while nothing writes the table and never after a write,
// whether this process or another station wrote, and whatever the clock tick of the write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/pfile.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/tablestamp.h"
#include "tests/table/tablefixture.h"

namespace {

// Lets the clock move past the tick of the file's last change.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

class TableStamp : public TableTest {
 protected:
  std::string file;

  void SetUp() override {
    TableTest::SetUp();
    file = writedbf(dir.file("PEOPLE.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(5));
  }
};

TEST_F(TableStamp, HoldsUntilTheTableIsWritten) {
  struct Case {
    const char* what;
    bool exclusive;
    bool memo;     // the ".DBT" memo table, its record 1 holding a text
    char action;   // 0 nothing; 'O' this process writes a field; 'S' another station rewrites
                   // bytes of a record; 'M' this process, 'N' another station rewrites record
                   // 1's text with the same text (in place); 'R' the table opened again;
                   // 'T' another table; 'U' the file's change time ahead of the clock
    bool holds;
  } cases[] = {
      {"exclusive, nothing written", true, false, 0, true},
      {"shared, nothing written", false, false, 0, true},
      {"shared memo table, nothing written", false, true, 0, true},
      {"exclusive, this process writes", true, false, 'O', false},
      {"shared, this process writes", false, false, 'O', false},
      {"shared, another station rewrites bytes in place", false, false, 'S', false},
      {"exclusive, this process rewrites a memo text in place", true, true, 'M', false},
      {"shared, this process rewrites a memo text in place", false, true, 'M', false},
      {"shared, another station rewrites a memo text in place", false, true, 'N', false},
      {"exclusive, opened again", true, false, 'R', false},
      {"shared, opened again", false, false, 'R', false},
      {"shared, another table", false, false, 'T', false},
      {"shared, not settled", false, false, 'U', false},
  };
  std::string other = writedbf(dir.file("OTHER.DBF"), 0x03, FIXPEOPLE, fixpeoplerows(5));
  std::string memofile = writememodbf(dir.file("NOTES.DBF"), 0x83, {{"NAME", 'C', 20}, {"NOTE", 'M', 10}},
                                      {{{"A", ""}}, {{"B", ""}}});
  WORKAREA* m = open(memofile, true);
  ASSERT_NE(m, nullptr);
  dbfgoto(m, 1);
  ASSERT_EQ(dbfputfield(m, 1, "a note"), 0);
  close(m);
  // record 1's text again, under the record lock in shared use
  auto rewrite = [](WORKAREA* t, int field, const char* text) {
    dbfgoto(t, 1);
    if (!t->exclusive) {
      ASSERT_EQ(dbfrlock(t, 0), 0);
    }
    ASSERT_EQ(dbfputfield(t, field, text), 0);
    if (!t->exclusive) dbfunlock(t);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settle();
    const std::string& path = c.memo ? memofile : file;
    WORKAREA* w = open(path, c.exclusive);
    ASSERT_NE(w, nullptr);
    std::string before = c.memo ? readbytes(path) : "";
    if (c.action == 'U') {
      timespec ahead[2] = {{time(nullptr) + 5, 0}, {time(nullptr) + 5, 0}};
      ASSERT_EQ(futimens(w->handle, ahead), 0);
    }
    TABLESTAMP kept;
    ASSERT_TRUE(tablestamp(w, kept));
    EXPECT_EQ(kept.settled, c.action != 'U');
    WORKAREA* t = w;
    switch (c.action) {
      case 'O': rewrite(w, 0, "P1"); break;
      case 'M': rewrite(w, 1, "a note"); break;
      case 'N': {
        WORKAREA* b = open(path, false);
        ASSERT_NE(b, nullptr);
        rewrite(b, 1, "a note");
        close(b);
        break;
      }
      case 'S': {
        int h = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
        ASSERT_GE(h, 0);
        ASSERT_EQ(pfpwrite(h, "P", 1, fixhdrlen(3) + 1), 1);   // record 1's NAME, as it was
        pfclose(h);
        break;
      }
      case 'R':
        close(w);
        t = open(path, c.exclusive);
        break;
      case 'T': t = open(other, c.exclusive); break;
      default: break;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(stampholds(kept, t), c.holds);
    if (c.action == 'U') {   // back behind the clock for the cases after it
      timespec back[2] = {{time(nullptr) - 1, 0}, {time(nullptr) - 1, 0}};
      ASSERT_EQ(futimens(w->handle, back), 0);
    }
    // a table opened again may come back at the same address: it is closed all the same
    if (c.action == 'R' || t != w) close(t);
    if (c.action != 'R') close(w);
    if (c.memo) {
      EXPECT_EQ(readbytes(path), before) << "the table file itself is not written";
    }
  }
}

// Another station rewrites one byte (the file's size stays) right after each stamp, mostly in
// the stamp's own clock tick; now and then the clock is let move on first, so that the kept
// stamp is settled. No rewrite leaves the kept stamp holding.
TEST_F(TableStamp, NeverHoldsAcrossASameSizeRewrite) {
  WORKAREA* w = open(file, false);
  ASSERT_NE(w, nullptr);
  int h = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h, 0);
  int settled = 0;
  for (int i = 0; i < 300; i++) {
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(i % 20 ? 2 : 20));
    TABLESTAMP kept;
    ASSERT_TRUE(tablestamp(w, kept));
    settled += kept.settled;
    char byte = char('A' + i % 26);
    ASSERT_EQ(pfpwrite(h, &byte, 1, fixhdrlen(3) + 1), 1);
    EXPECT_FALSE(stampholds(kept, w)) << i;
  }
  EXPECT_GT(settled, 0);
  pfclose(h);
}

// A file's stamp is settled only when its change time lies before the clock's tick; a time of
// whole seconds stands for the whole second.
TEST_F(TableStamp, SettledOnlyForAChangeTimeBeforeTheTick) {
  int h = pfopen(file.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h, 0);
  struct Case {
    const char* what;
    int64_t sec;   // from the clock's second
    long nsec;
    bool settled;
  } cases[] = {
      {"a second before, whole", -1, 0, true},
      {"a second before, to the nanosecond", -1, 999999999, true},
      {"this second, whole", 0, 0, false},
      {"a second ahead", 1, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (;;) {   // again when the clock's second turned meanwhile
      timespec before{}, after{};
      clock_gettime(CLOCK_REALTIME_COARSE, &before);
      timespec times[2] = {{before.tv_sec + c.sec, c.nsec}, {before.tv_sec + c.sec, c.nsec}};
      ASSERT_EQ(futimens(h, times), 0);
      PFSTAMP s;
      bool settled = !c.settled;
      ASSERT_TRUE(pfstamp(h, s, &settled));
      clock_gettime(CLOCK_REALTIME_COARSE, &after);
      if (after.tv_sec != before.tv_sec) continue;
      EXPECT_EQ(s.sec, before.tv_sec + c.sec);
      EXPECT_EQ(settled, c.settled);
      break;
    }
  }
  pfclose(h);
}

}  // namespace
