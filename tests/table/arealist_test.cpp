// The work-area list: settings, selection by number and alias, field references, opening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

// Drives the work-area list through its own calls and checks three things together: the code a
// call returns, the message left in the report log and the area that is current afterwards. Tables
// are small two-record files written into the scratch directory. The list, the current area and
// the log are shared state, so the steps inside a test build on each other, and the case loops
// clear the log before each call so that an old message can't pass for a new one.
class AreaList : public TableTest {
 protected:
  // NAME is field 0 and NUM field 1, the indexes that the field reference cases expect. The result
  // is used as the path to open.
  std::string table(const std::string& name) {
    std::vector<FIXROW> rows = {{{"ONE", "1"}}, {{"TWO", "2"}}};
    return writedbf(dir.file(name), 0x03, {{"NAME", 'C', 10}, {"NUM", 'N', 5}}, rows);
  }
};

TEST_F(AreaList, SettingsStartValuesAndRanges) {
  EXPECT_EQ(talkget(), 0);
  EXPECT_EQ(safetyget(), 1);
  EXPECT_EQ(exclget(), 1);
  EXPECT_EQ(deletedget(), 0);
  EXPECT_FALSE(areamaxget());
  EXPECT_EQ(arealist.logguard, 1);
  EXPECT_EQ(areanum(), 1);

  struct CASE {
    void (*set)(int);
    int (*get)();
    int value, expect;
    const char* msg;   // text of message 121, null for none
  };
  // Order matters, because a refused value must leave the one before it: 31 keeps 128, 8192 keeps
  // 8191, 251 keeps 250. The accepted ends are 32 and 8191 for the first setting, 4 and 250 for
  // the second. The message text is the refused number padded to five places.
  const CASE cases[] = {
      {dbxbkset, dbxbkget, 128, 128, nullptr}, {dbxbkset, dbxbkget, 31, 128, "   31"},
      {dbxbkset, dbxbkget, 32, 32, nullptr},   {dbxbkset, dbxbkget, 8191, 8191, nullptr},
      {dbxbkset, dbxbkget, 8192, 8191, " 8192"}, {mtxbkset, mtxbkget, 3, 32, "    3"},
      {mtxbkset, mtxbkget, 4, 4, nullptr},     {mtxbkset, mtxbkget, 250, 250, nullptr},
      {mtxbkset, mtxbkget, 251, 250, "  251"},
  };
  for (const CASE& c : cases) {
    reportlogreset();
    c.set(c.value);
    EXPECT_EQ(c.get(), c.expect) << c.value;
    EXPECT_EQ(reportlog().num, c.msg ? 121 : 0) << c.value;
    if (c.msg) {
      EXPECT_EQ(reportlog().text, c.msg);
    }
  }
  talkset(5);
  exclset(0);
  EXPECT_EQ(talkget(), 1);
  EXPECT_EQ(exclget(), 0);
  areamaxset(1);
  EXPECT_TRUE(areamaxget());
}

TEST_F(AreaList, SelectByNumber) {
  struct CASE {
    int n;
    int result;
    const char* text;
    int area;   // current area afterwards
  };
  // Areas 51 and -1 are refused with 123 and leave area 50 current, which the row before them
  // selected.
  const CASE cases[] = {
      {7, 0, "", 7}, {50, 0, "", 50}, {51, 123, " 51", 50}, {-1, 123, " -1", 50}, {1, 0, "", 1},
  };
  for (const CASE& c : cases) {
    reportlogreset();
    EXPECT_EQ(selectno(c.n), c.result) << c.n;
    EXPECT_EQ(lasterror, c.result) << c.n;
    EXPECT_EQ(reportlog().text, c.text) << c.n;
    EXPECT_EQ(areanum(), c.area) << c.n;
  }
}

TEST_F(AreaList, LowestFreeAreaAndFullList) {
  // Fills the slots directly, without files, so that selectno(0), which looks for the lowest free
  // area, finds none up to 50.
  for (int i = 1; i <= 50; ++i) arealist.slots[i] = dbfinit(nullptr, nullptr, 0);
  EXPECT_EQ(selectno(0), 125);
  EXPECT_EQ(reportlog().num, 125);
  areamaxset(1);
  EXPECT_EQ(selectno(0), 0);
  EXPECT_EQ(areanum(), 51);
  dbffree(arealist.slots[7]);
  // The slot must be nulled after the free: a null slot is what counts as free, and a stale
  // pointer would keep area 7 taken.
  arealist.slots[7] = nullptr;
  EXPECT_EQ(selectno(0), 0);
  EXPECT_EQ(areanum(), 7);
  EXPECT_EQ(selectno(51), 0) << "usable while the highest area is 53";
}

TEST_F(AreaList, SelectByAlias) {
  selectno(4);
  ASSERT_EQ(curuse(table("ORDERS.DBF").c_str()), 0);
  selectno(1);
  struct CASE {
    const char* name;
    int result;
    int area;
  };
  // A single capital letter names an area by position, C for 3 and Z for 26, even when nothing is
  // open there. ORD fails because an alias must match whole, and a failed selection keeps the area
  // of the row before.
  const CASE cases[] = {
      {"C", 0, 3}, {"ORDERS", 0, 4}, {"NOPE", 124, 4}, {"", 135, 4}, {"Z", 0, 26}, {"ORD", 124, 26},
  };
  for (const CASE& c : cases) {
    reportlogreset();
    EXPECT_EQ(selectalias(c.name), c.result) << c.name;
    EXPECT_EQ(areanum(), c.area) << c.name;
    if (c.result == 124) {
      EXPECT_EQ(reportlog().text, c.name);
    }
  }
  EXPECT_EQ(aliasarea("ORDERS"), true);
  EXPECT_EQ(int(aliasarea("ORDERS")), 1) << "a truth value, not the area number 4";
  EXPECT_FALSE(aliasarea("NOPE"));
  EXPECT_FALSE(aliasarea(""));
  EXPECT_EQ(arealookup("ORDERS"), 4);
  selectno(4);
  EXPECT_STREQ(curaliastext(), "ORDERS");
  selectno(5);
  EXPECT_STREQ(curaliastext(), "");
}

TEST_F(AreaList, FieldReferences) {
  selectno(5);
  ASSERT_EQ(curuse(table("b.dbf").c_str()), 0);   // alias "b"
  selectno(1);
  ASSERT_EQ(curuse(table("ITEMS.DBF").c_str()), 0);
  struct CASE {
    const char* ref;
    int result, area, field;
  };
  // The alias in area 5 is a lower-case "b", so "b->NAME" finds it, while "B->NAME" means area 2,
  // still empty, and answers 135. A known area with a missing or unknown field answers 137.
  const CASE before[] = {
      {"NUM", 0, 1, 1},       {"b->NAME", 0, 5, 0},  {"B->NAME", 135, 0, 0},
      {"ITEMS->NUM", 0, 1, 1}, {"ZZ->NAME", 135, 0, 0}, {"b->", 137, 0, 0},
      {"b->NOPE", 137, 0, 0}, {"NOPE", 137, 0, 0},   {"A->NAME", 0, 1, 0},
  };
  for (const CASE& c : before) {
    reportlogreset();
    int area = 0, field = 0;
    EXPECT_EQ(fieldref(c.ref, &area, &field), c.result) << c.ref;
    EXPECT_EQ(reportlog().count, 0) << c.ref << ": answered, not reported";
    if (c.result == 0) {
      EXPECT_EQ(area, c.area) << c.ref;
      EXPECT_EQ(field, c.field) << c.ref;
    }
  }
  selectno(2);
  ASSERT_EQ(curuse(table("OTHER.DBF").c_str()), 0);
  int area = 0, field = 0;
  EXPECT_EQ(fieldref("B->NUM", &area, &field), 0) << "a capital letter names area 2";
  EXPECT_EQ(area, 2);
  EXPECT_EQ(areanum(), 2) << "the current area is not changed";
  reportlogreset();
  EXPECT_EQ(fieldref("", &area, &field), 137);
  EXPECT_EQ(reportlog().num, 137) << "an empty reference is reported";
  selectno(3);
  EXPECT_EQ(fieldref("NAME", &area, &field), 135) << "empty current area";
}

TEST_F(AreaList, OpeningAnOpenFileSelectsItsArea) {
  std::string a = table("A.DBF");
  std::string x = table("X.DBF");
  selectno(1);
  ASSERT_EQ(curuse(a.c_str()), 0);
  // Kept to show that the second open returns to this same work area instead of building a new
  // one.
  WORKAREA* first = arealist.cur;
  selectno(2);
  ASSERT_EQ(curuse(x.c_str()), 0);
  EXPECT_EQ(curuse(a.c_str()), 0);
  EXPECT_EQ(areanum(), 1);
  EXPECT_EQ(arealist.cur, first);
  EXPECT_EQ(arealist.slots[2], nullptr) << "area 2's table was closed first and stays empty";
  EXPECT_EQ(areafind(x.c_str()), 0);
}

TEST_F(AreaList, FailedOpenLeavesTheAreaEmpty) {
  selectno(3);
  // A table is open here first, so the empty slot at the end shows that a failed open also loses
  // the table that was there.
  ASSERT_EQ(curuse(table("A.DBF").c_str()), 0);
  std::string missing = dir.file("MISSING.DBF");
  EXPECT_EQ(curuse(missing.c_str()), 2) << "the run-time error number of the open";
  EXPECT_EQ(lasterror, 2);
  EXPECT_EQ(reportlog().num, 71);
  EXPECT_EQ(arealist.slots[3], nullptr);
  EXPECT_EQ(arealist.cur, nullptr);
}

}  // namespace
