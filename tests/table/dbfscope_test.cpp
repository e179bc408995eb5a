// Filters, scope bounds, scoped record loops, natural-order fractions and the command scope,
// over a 10-record table in natural order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "tests/table/tablefixture.h"

namespace {

constexpr uint32_t END = RECPASTEND;

// Conditions the test compiler knows: "EVEN", "ODD", "ALL"; anything else does not compile.
struct COND {
  int kind;
};
int released = 0;
void* compilecond(const char* text) {
  if (std::strcmp(text, "EVEN") == 0) return new COND{0};
  if (std::strcmp(text, "ODD") == 0) return new COND{1};
  if (std::strcmp(text, "ALL") == 0) return new COND{2};
  return nullptr;
}
void releasecond(void* c) {
  released++;
  delete static_cast<COND*>(c);
}
bool holdscond(void* c, WORKAREA* w) {
  int kind = static_cast<COND*>(c)->kind;
  return kind == 2 || int(w->recno % 2) == (kind == 0 ? 0 : 1);
}
const FILTERCOMPILER CONDS = {compilecond, releasecond, holdscond};

std::vector<FIXROW> tenrows(std::vector<int> deleted = {}) {
  std::vector<FIXROW> r = fixpeoplerows(10);
  for (int d : deleted) r[size_t(d - 1)].deleted = true;
  return r;
}

class DbfScope : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    filtercompilerset(&CONDS);
    released = 0;
  }
  void TearDown() override {
    arealistreset();
    TableTest::TearDown();
    filtercompilerset(nullptr);
  }
  // The table in area 1, current.
  WORKAREA* use(const std::vector<FIXROW>& rows) {
    std::string path = writedbf(dir.file("T.DBF"), 0x03, FIXPEOPLE, rows);
    EXPECT_EQ(selectno(1), 0);
    EXPECT_EQ(curuse(path.c_str()), 0);
    return arealist.cur;
  }
  // The records a scoped command processes: n from record `from`.
  std::vector<uint32_t> loop(WORKAREA* w, int32_t from, int32_t n, int* last = nullptr) {
    dbfgoto(w, from);
    dbfscopestart(w, n);
    std::vector<uint32_t> got;
    int r;
    while ((r = dbfscopenext(w)) == 0 && got.size() < 100) got.push_back(w->recno);
    if (last) *last = r;
    return got;
  }
};

TEST_F(DbfScope, FilterPassesOverRecordsInEveryMove) {
  WORKAREA* w = use(tenrows());
  ASSERT_EQ(dbfsetfilter(w, "EVEN"), 0);
  EXPECT_STREQ(dbffiltertext(w), "EVEN");
  dbfgoto(w, 2);
  EXPECT_EQ(dbfskip(w, 2), 0);
  EXPECT_EQ(w->recno, 6u);
  EXPECT_EQ(dbfgotop(w), 0);
  EXPECT_EQ(w->recno, 2u);
  EXPECT_EQ(dbfgobottom(w), 0);
  EXPECT_EQ(w->recno, 10u);
  EXPECT_EQ(dbfskip(w, 1), DBF_PASTEND);
  EXPECT_EQ(w->recno, END);
  // Recompiled in place; an empty text removes it.
  ASSERT_EQ(dbfsetfilter(w, "ODD"), 0);
  EXPECT_EQ(released, 1);
  dbfgotop(w);
  EXPECT_EQ(w->recno, 1u);
  dbfsetfilter(w, "");
  EXPECT_EQ(w->filter, nullptr);
  EXPECT_EQ(released, 2);
}

TEST_F(DbfScope, ConditionThatDoesNotCompileLeavesNoFilter) {
  WORKAREA* w = use(tenrows());
  dbfsetfilter(w, "EVEN");
  EXPECT_EQ(dbfsetfilter(w, "NAME ="), 147);
  EXPECT_EQ(lasterror, 147);
  EXPECT_EQ(w->filter, nullptr);
  EXPECT_TRUE(filtertest(w));
}

TEST_F(DbfScope, ScopeLoopCounts) {
  WORKAREA* w = use(tenrows({8}));
  int last = 0;
  EXPECT_EQ(loop(w, 5, 3, &last), (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(last, DBF_NOSCOPE);
  EXPECT_EQ(loop(w, 0, 3), (std::vector<uint32_t>{1, 2}));   // the place before record 1 counts
  std::vector<uint32_t> all = loop(w, 6, -1, &last);
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(last, DBF_PASTEND);
  EXPECT_EQ(w->recno, END);
  // DELETED on: record 8 is passed over without counting.
  arealist.deleted = 1;
  EXPECT_EQ(loop(w, 7, 2), (std::vector<uint32_t>{7, 9}));
  // A filtered record counts but is not taken.
  dbfsetfilter(w, "ODD");
  EXPECT_EQ(loop(w, 5, 3), (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(loop(w, 9, 5, &last), (std::vector<uint32_t>{9}));
  EXPECT_EQ(last, DBF_PASTEND);
}

TEST_F(DbfScope, NaturalOrderFractions) {
  WORKAREA* w = use(tenrows());
  struct {
    int32_t n;
    double f;
  } cases[] = {{1, 0}, {10, 1}, {0, 0}, {-3, 0}, {11, 1}, {4, 3.0 / 9}};
  dbfgoto(w, 0);
  for (auto c : cases) EXPECT_DOUBLE_EQ(dbfposition(w, c.n), c.f) << c.n;
  dbfgoto(w, 6);
  EXPECT_DOUBLE_EQ(dbfposition(w, 0), 5.0 / 9);
  EXPECT_EQ(dbfgoposition(w, 0), 1);
  EXPECT_EQ(dbfgoposition(w, 1), 10);
  EXPECT_EQ(dbfgoposition(w, 5.0 / 9), 6);
  EXPECT_EQ(w->recno, 6u);   // the caller moves
}

TEST_F(DbfScope, OneRecordTableAndEmptyTable) {
  WORKAREA* w = use(fixpeoplerows(1));
  EXPECT_DOUBLE_EQ(dbfposition(w, 1), 1);
  curuse("");
  std::string path = writedbf(dir.file("E.DBF"), 0x03, FIXPEOPLE, {});
  ASSERT_EQ(curuse(path.c_str()), 0);
  w = arealist.cur;
  EXPECT_EQ(dbfgotop(w), 0);
  EXPECT_EQ(w->recno, 1u);   // EOF, not BOF
  EXPECT_EQ(dbfgoposition(w, 0.5), 0);
}

TEST_F(DbfScope, ScopeBoundsByPrefix) {
  auto u = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
  // A two-character bottom bound: every key beginning with it lies inside.
  EXPECT_TRUE(keyinbottom(u("ABZZ"), 4, u("AB"), 2, false));
  EXPECT_TRUE(keyinbottom(u("AA99"), 4, u("AB"), 2, false));
  EXPECT_FALSE(keyinbottom(u("AC00"), 4, u("AB"), 2, false));
  EXPECT_TRUE(keyintop(u("AB00"), 4, u("AB"), 2, false));
  EXPECT_FALSE(keyintop(u("AA99"), 4, u("AB"), 2, false));
  // Descending tags turn both around.
  EXPECT_TRUE(keyinbottom(u("AC00"), 4, u("AB"), 2, true));
  EXPECT_FALSE(keyintop(u("AC00"), 4, u("AB"), 2, true));
  EXPECT_TRUE(keyintop(u("AA00"), 4, u("AB"), 2, true));

  WORKAREA* w = use(tenrows());
  dbfsetscope(w, "B", "D");
  EXPECT_STREQ(scopekeytext(w->scopetop), "B");
  EXPECT_STREQ(scopekeytext(w->scopebot), "D");
  w->scopetop->numcached = 1;
  dbfsetscopetop(w, "C");
  EXPECT_EQ(w->scopetop->numcached, 0);
  dbfsetscopebot(w, nullptr);
  EXPECT_EQ(w->scopebot, nullptr);
  EXPECT_STREQ(scopekeytext(w->scopebot), "");
}

// The command's loans come back whatever way the command leaves.
TEST_F(DbfScope, CommandScopeRestoresAfterFailure) {
  WORKAREA* w = use(tenrows());
  dbfsetfilter(w, "EVEN");
  dbfsetscope(w, "A", "Z");
  dbfselectfield(w, nullptr);
  dbfselectfield(w, "AGE");
  auto command = [&](bool fail) -> int {
    CMDSCOPE s;
    cmdscopeinit(s);
    cmdscopefor(s, "ODD");
    cmdscopekeys(s, nullptr, "M");
    cmdscopefields(s, "NAME");
    if (cmdscopefields(s, "NOSUCH") != 137) return -1;
    EXPECT_STREQ(dbffiltertext(w), "ODD");
    EXPECT_EQ(w->scopetop, nullptr);
    EXPECT_STREQ(scopekeytext(w->scopebot), "M");
    EXPECT_EQ(w->fields[0].selected, 1);
    EXPECT_EQ(w->fields[1].selected, 0);
    if (fail) return 1;   // the guard gives everything back on the way out
    cmdscopeend(s);
    return 0;
  };
  for (bool fail : {false, true}) {
    EXPECT_GE(command(fail), 0);
    EXPECT_STREQ(dbffiltertext(w), "EVEN");
    EXPECT_STREQ(scopekeytext(w->scopetop), "A");
    EXPECT_STREQ(scopekeytext(w->scopebot), "Z");
    EXPECT_EQ(w->fields[0].selected, 0);
    EXPECT_EQ(w->fields[1].selected, 1);
  }
  // A command without a condition runs without any filter.
  {
    CMDSCOPE s;
    cmdscopeinit(s);
    cmdscopefor(s, nullptr);
    EXPECT_EQ(w->filter, nullptr);
  }
  EXPECT_STREQ(dbffiltertext(w), "EVEN");
}

TEST_F(DbfScope, CommandScopeOutlivingItsTable) {
  WORKAREA* w = use(tenrows());
  dbfsetfilter(w, "EVEN");
  {
    CMDSCOPE s;
    cmdscopeinit(s);
    cmdscopefor(s, "ODD");
    cmdscopekeys(s, "A", "B");
    curuse("");   // the table goes while the command runs
  }
  EXPECT_EQ(released, 2);   // both conditions freed, nothing touched after the close
  // No table current: nothing is lent.
  CMDSCOPE s;
  cmdscopeinit(s);
  EXPECT_EQ(cmdscopefor(s, "ODD"), 0);
  EXPECT_EQ(s.lentfilter, 0);
}

}  // namespace
