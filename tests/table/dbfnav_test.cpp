// Natural-order movement: GO, GO TOP, GO BOTTOM and SKIP with and without DELETED.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

// One field of six characters makes a record of 7 bytes with its deletion mark; the last test
// computes a file offset from that.
const std::vector<FIXFIELD> FIELDS = {{"NAME", 'C', 6}};
constexpr uint32_t END = RECPASTEND;

// Records 1 to n named R1..Rn; the listed ones carry the deletion mark.
std::vector<FIXROW> rows(int n, std::vector<int> deleted = {}) {
  std::vector<FIXROW> r;
  for (int i = 1; i <= n; ++i) r.push_back({{"R" + std::to_string(i)}});
  // The list holds record numbers, which start at 1, so each must lie between 1 and n.
  for (int d : deleted) r[size_t(d - 1)].deleted = true;
  return r;
}

struct Move {
  int32_t from;   // GO first (-1: leave where GO TOP of the open left it)
  char op;        // 'G' GO n, 'T' GO TOP, 'B' GO BOTTOM, 'S' SKIP n
  int32_t n;
  uint32_t recno;
  int result;
};

std::string describe(const Move& m) {
  return "from " + std::to_string(m.from) + " " + m.op + " " + std::to_string(m.n);
}

int run(WORKAREA* w, const Move& m) {
  if (m.from >= 0) dbfgoto(w, m.from);
  // Clears what the starting GO may have left, since a pending error would stop the move under
  // test.
  lasterror = 0;
  switch (m.op) {
    case 'G': return dbfgoto(w, m.n);
    case 'T': return dbfgotop(w);
    case 'B': return dbfgobottom(w);
    default: return dbfskip(w, m.n);
  }
}

// Owns one work area and replaces it on each open(), so a test can go through several tables in
// turn.
class DbfNav : public TableTest {
 protected:
  WORKAREA* w = nullptr;
  void TearDown() override {
    dbffree(w);
    TableTest::TearDown();
  }
  void open(const std::vector<FIXROW>& r, bool exclusive = false) {
    // The old work area is let go before its file is written anew under the same name; on the
    // first call w is still null.
    dbffree(w);
    w = fixopen(writedbf(dir.file("T.DBF"), 0x03, FIELDS, r), exclusive);
    ASSERT_NE(w, nullptr);
  }
  void check(const std::vector<Move>& moves) {
    for (const Move& m : moves) {
      SCOPED_TRACE(describe(m));
      EXPECT_EQ(run(w, m), m.result);
      EXPECT_EQ(w->recno, m.recno);
    }
  }
};

TEST_F(DbfNav, NaturalOrder) {
  open(rows(10));
  // SKIP 0 moves like SKIP 1. Leaving the table gives 301 at the end and 302 at the start: from 8,
  // SKIP 5 would reach 13 of 10 and stops at END. From there SKIP -2 gives 9, so END counts as
  // record 11. GO out of range lands on 0 or END without an error.
  check({
      {1, 'S', 0, 2, 0},          {1, 'S', 1, 2, 0},          {5, 'S', 3, 8, 0},
      {5, 'S', -4, 1, 0},         {1, 'S', -1, 0, 302},       {5, 'S', -5, 0, 302},
      {10, 'S', 1, END, 301},     {8, 'S', 5, END, 301},      {0, 'S', 1, 1, 0},
      {0, 'S', -1, 0, 302},       {11, 'S', 1, END, 301},     {11, 'S', -1, 10, 0},
      {11, 'S', -2, 9, 0},        {5, 'T', 0, 1, 0},          {5, 'B', 0, 10, 0},
      {5, 'G', 0, 0, 0},          {5, 'G', -7, 0, 0},         {5, 'G', 11, END, 0},
      {5, 'G', 10, 10, 0},
  });
}

TEST_F(DbfNav, DeletedRecordsArePassedOverWhileDeletedIsOn) {
  open(rows(10, {1, 3, 4, 10}));
  check({{-1, 'S', 0, 2, 0}});   // with DELETED off the open left record 1 current
  arealist.deleted = 1;
  // Records 2 and 5 to 9 remain visible. Passed-over records do not count as steps: SKIP 3 from 2
  // goes to 5, 6 and 7. SKIP -2 from 5 finds 2 and then nothing, hence 302.
  check({
      {5, 'T', 0, 2, 0},          {5, 'B', 0, 9, 0},          {2, 'S', 1, 5, 0},
      {2, 'S', 0, 5, 0},          {5, 'S', -1, 2, 0},         {5, 'S', -2, 0, 302},
      {9, 'S', 1, END, 301},      {11, 'S', -1, 9, 0},        {2, 'S', 3, 7, 0},
      {3, 'S', 1, 5, 0},          {0, 'S', 1, 2, 0},
  });
  arealist.deleted = 0;
  check({{2, 'S', 1, 3, 0}, {5, 'B', 0, 10, 0}});
}

TEST_F(DbfNav, EveryRecordDeleted) {
  open(rows(3, {1, 2, 3}));
  arealist.deleted = 1;
  check({
      {2, 'T', 0, END, 301}, {2, 'B', 0, END, 301},
      {0, 'S', 1, END, 301}, {11, 'S', -1, 0, 302},
  });
}

// GO TOP and a forward SKIP leave recno at 1, one more than the record count, while GO BOTTOM and
// GO 1 give END.
TEST_F(DbfNav, EmptyTable) {
  open({});
  EXPECT_EQ(w->recno, 0u);
  check({{0, 'T', 0, 1, 0}});
  EXPECT_TRUE(dbfeof(w));
  EXPECT_FALSE(dbfbof(w));
  EXPECT_EQ(dbfrecno(w), 1u);
  check({
      {0, 'B', 0, END, 0},  {0, 'S', 1, 1, 301},    {0, 'S', 0, 1, 301},
      {0, 'S', -1, 0, 302}, {0, 'G', 1, END, 0},    {0, 'G', 0, 0, 0},
  });
}

TEST_F(DbfNav, PendingErrorStopsTheMove) {
  open(rows(5));
  dbfgoto(w, 2);
  for (int32_t n : {1, -1}) {
    lasterror = 129;
    // Called directly because run() clears lasterror first. The pending error comes back and the
    // position stays.
    EXPECT_EQ(dbfskipcore(w, n), 129);
    EXPECT_EQ(w->recno, 2u);
  }
  lasterror = 0;
}

// While others can write to the table, a move must drop the buffered record so the next read
// fetches it again. A table lock or exclusive use keeps them out, and the buffer may stay.
TEST_F(DbfNav, MovesForgetTheRecordOfAnUnlockedSharedTable) {
  struct Case {
    const char* what;
    bool exclusive, flock;
    bool forgets;
  } cases[] = {
      {"shared", false, false, true},
      {"shared, locked as a whole", false, true, false},
      {"exclusive", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(rows(5), c.exclusive);
    ASSERT_EQ(c.flock ? dbfflock(w, 0) : 0, 0);
    lasterror = 0;
    ASSERT_EQ(dbfreadrec(w, 4), 0);
    for (char op : {'G', 'T', 'B', 'S'}) {
      // Set again for each move, because the one before may have dropped it.
      w->bufrec = 4;
      run(w, {-1, op, 4, 0, 0});
      EXPECT_EQ(w->bufrec == -1, c.forgets) << op;
    }
  }
  // Another station's change shows after the next move.
  open(rows(5));
  int h = pfopen(dir.file("T.DBF").c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h, 0);
  dbfgoto(w, 4);
  char* v = nullptr;
  char type = 0;
  dbfgetfield(w, 0, &v, &type);
  EXPECT_EQ(std::string(v, 6), "R4    ");
  // Record 4 follows three records of 7 bytes, and the 1 steps over its deletion mark: 22 bytes
  // after the header.
  ASSERT_EQ(pfpwrite(h, "NEW4", 4, fixhdrlen(1) + 3 * 7 + 1), 4);
  pfclose(h);
  dbfgoto(w, 4);
  dbfgetfield(w, 0, &v, &type);
  EXPECT_EQ(std::string(v, 6), "NEW4  ");
}

}  // namespace
