// The variable pool and the typed slots: values of each type, positions, name resolution,
// the module mark's release and the fatal full pool and full slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/report.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/slots.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/workarea.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Reads the value as C text, so it suits types kept as characters; a number is stored as a raw
// double and goes through number() instead. Positive positions are pool variables, negative ones
// are slots: -9 is slot 9.
std::string text(int32_t pos) {
  void* v = nullptr;
  varvalue(pos, &v);
  return static_cast<const char*>(v);
}

// Gives -999 for anything that is not type 'N', so a test can tell a wrong type from a stored 0.
// The double's bytes are copied out, which asks no alignment of the storage.
double number(int32_t pos) {
  void* v = nullptr;
  if (varvalue(pos, &v) != 'N') return -999;
  double x;
  std::memcpy(&x, v, sizeof x);
  return x;
}

char type(int32_t pos) {
  void* v = nullptr;
  return varvalue(pos, &v);
}

class MemVar : public ::testing::Test {
 protected:
  void SetUp() override { enginereset(); }
  // Work areas are reset here as well as by curclose(), because a failed ASSERT leaves a test
  // before it gets there.
  void TearDown() override {
    arealistreset();
    enginereset();
  }
};

// All cases go to the same slot, so each write must also replace the type and text left by the one
// before. Length 0 takes the whole string, while 3 cuts "abcdef" to "abc".
TEST_F(MemVar, SlotsHoldEachTypeOfValue) {
  double x = 2.5;
  struct CASE {
    char type;
    const void* value;
    uint32_t length;
    char stored;
    const char* text;   // the slot's text (C, D, L)
  } cases[] = {
      {'C', "abc", 0, 'C', "abc"},       {'C', "abcdef", 3, 'C', "abc"},
      {'C', nullptr, 0, 'C', ""},        {'D', "20240102", 0, 'D', "20240102"},
      {'D', nullptr, 0, 'D', "        "}, {'L', "Y", 0, 'L', "T"},
      {'L', "T", 0, 'L', "T"},           {'L', "no", 0, 'L', "F"},
      {'L', nullptr, 0, 'L', "F"},       {'B', "ignored", 0, 'B', ""},
      {'M', nullptr, 0, 'C', ""},        {'Q', "x", 0, 'Q', ""},
  };
  int32_t slot = 3;
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + (c.value ? static_cast<const char*>(c.value) : "null"));
    membuffset(c.type, c.value, slot, c.length);
    EXPECT_EQ(membufftype(slot), c.stored);
    EXPECT_STREQ(static_cast<const char*>(membuffvalue(slot)), c.text);
    // One past the slot just written, here 4, although slots 1 and 2 were never used.
    EXPECT_EQ(memvar.slots.nextfree, slot + 1);
  }
  membuffset('N', &x, slot);
  EXPECT_EQ(number(-slot), 2.5);
  membuffset('N', nullptr, slot);
  EXPECT_EQ(number(-slot), 0);

  // a memo text is taken over as it is, not copied
  char* memo = static_cast<char*>(memalloc(6));
  // Six bytes take in the closing NUL; the length passed to membuffset leaves it out.
  std::memcpy(memo, "lines", 6);
  membuffset('M', memo, slot, 5);
  EXPECT_EQ(membufftype(slot), 'C');
  EXPECT_EQ(membuffvalue(slot), memo);

  // the slot's own text as the new value
  membuffset('C', static_cast<char*>(membuffvalue(slot)) + 2, slot);
  // The source lies inside the text being replaced ("lines" from offset 2), so the slot must not
  // release or overwrite its old text before the new one is taken.
  EXPECT_STREQ(static_cast<const char*>(membuffvalue(slot)), "nes");

  membuffset('C', "zero", 0);
  EXPECT_EQ(membufftype(0), 'U') << "slot 0 is never written";
  EXPECT_STREQ(static_cast<const char*>(membuffvalue(0)), "");
}

TEST_F(MemVar, ClearingSlotsStopsAtTwoFreeSlotsInARow) {
  for (int32_t s : {1, 2, 3, 8}) membuffset('C', "v", s);
  membuffset('N', nullptr, 5);   // slot 4 stays free: one free slot does not end the scan
  membuffclear(1);
  for (int32_t s : {1, 2, 3, 4, 5}) EXPECT_EQ(membufftype(s), 'U') << s;
  EXPECT_EQ(membufftype(8), 'C') << "slots 6 and 7 are free: the scan ended there";
  // The next free slot falls back to where clearing began, even though slot 8 still holds a value.
  EXPECT_EQ(memvar.slots.nextfree, 1);
  membuffclear(8);
  EXPECT_EQ(membufftype(8), 'U');
}

// A null date is stored as eight blanks and so counts as empty, like blank text, a false logical,
// zero and type 'U'.
TEST_F(MemVar, EmptyRuleOfASlot) {
  double zero = 0, one = 1;
  struct CASE {
    char type;
    const void* value;
    bool empty;
  } cases[] = {
      {'C', "   ", true}, {'C', " a", false}, {'D', nullptr, true}, {'D', "20240101", false},
      {'L', "F", true},   {'L', "T", false},  {'N', &zero, true},   {'N', &one, false},
      {'U', nullptr, true},
  };
  for (const CASE& c : cases) {
    membuffset(c.type, c.value, 4);
    EXPECT_EQ(membuffempty(4), c.empty) << c.type;
  }
}

TEST_F(MemVar, MemoryVariablesHoldEachTypeOfValue) {
  double x = -3.25;
  int32_t c = newvar("NAME", "Chen", 'C');
  int32_t n = newvar("AMOUNT", &x, 'N');
  int32_t d = newvar("DUE", "20241231", 'D');
  int32_t l = newvar("OK", "T", 'L');
  int32_t m = newvar("NOTE", "memo text", 'M');
  int32_t a = newvar("LIST", nullptr, 'A');
  int32_t u = newvar("NOTHING", nullptr, 'U');
  // Seven variables plus the "__null" entry that holds position 0, so the first new variable gets
  // position 1.
  EXPECT_EQ(memvarcount(), 8);
  EXPECT_EQ(text(c), "Chen");
  EXPECT_EQ(number(n), -3.25);
  EXPECT_EQ(type(d), 'D');
  EXPECT_EQ(text(d), "20241231");
  EXPECT_EQ(type(l), 'L');
  EXPECT_EQ(text(l), "T");
  EXPECT_EQ(type(m), 'C') << "a memo text is kept as text";
  EXPECT_EQ(text(m), "memo text");
  EXPECT_EQ(type(a), 'A');
  EXPECT_EQ(type(u), 'U');
  EXPECT_EQ(text(u), "");
  EXPECT_EQ(std::string(memvarname(n).text), "AMOUNT");
  // Names sit in one text at a fixed width: ten characters padded with blanks, then a comma. Entry
  // n therefore starts at n * MEMENTRYW.
  EXPECT_EQ(std::string(memvar.names.text, 2 * MEMENTRYW), "__null    ,NAME      ,");

  EXPECT_STREQ(static_cast<char*>(varset('C', "new", c)), "new");
  EXPECT_EQ(number(c), -999);
  EXPECT_EQ(text(-9), "");
  varset('L', "Y", -9);
  EXPECT_EQ(text(-9), "T");
  EXPECT_EQ(type(0), 'U');
  EXPECT_EQ(type(99), 'U');
}

// Positions here are X 1, Y 2, then P 3 and the second X 4 after the mark. "@n" counts from the
// mark, so "@0" is 3 and "@1" is 4; the part after the dot in "@0.P" does not change that.
TEST_F(MemVar, NamesResolveToTheNewestVariableAndMarkedParameters) {
  int32_t global = newvar("X", "global", 'C');
  newvar("Y", "y", 'C');
  // a module begins: its parameters and locals come after the mark
  memvar.mark = memvarcount();
  // Slots from this one on belong to the module and are freed by memvarrelease().
  memvar.releasemark = memvar.slots.nextfree;
  int32_t param = newvar("P", "first parameter", 'C');
  int32_t local = newvar("X", "local", 'C');
  membuffset('C', "module's slot", memvar.slots.nextfree);

  EXPECT_EQ(varresolve("X"), local);
  EXPECT_EQ(varresolve("Y"), 2);
  EXPECT_EQ(varresolve("@0.P"), param);
  EXPECT_EQ(varresolve("@1"), local);
  EXPECT_EQ(varresolve("LONGERNAMEXYZ"), 0);
  // A name that does not resolve gives position 0 and report 82 with the name as its text.
  EXPECT_EQ(reportlog().num, 82);
  EXPECT_EQ(reportlog().text, "LONGERNAMEXYZ");

  memvarrelease();
  // The count is back at the mark: "__null", X and Y remain, and the older X is visible again.
  EXPECT_EQ(memvarcount(), 3);
  EXPECT_EQ(varresolve("X"), global);
  EXPECT_EQ(text(global), "global");
  EXPECT_EQ(membufftype(1), 'U') << "the module's slots are freed";
  EXPECT_EQ(std::strlen(memvar.names.text), size_t(3 * MEMENTRYW));

  // With errordisplay at 0 a failed lookup still returns 0 but reports nothing.
  lang.errordisplay = 0;
  reportlogreset();
  EXPECT_EQ(varresolve("P"), 0);
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(MemVar, ReleaseCutsTheOpenModuleListsBackToTheBase) {
  for (const char* key : {"INT.MAIN", "SCR.CUST", "TAB.ITEMS"}) {
    // The three lists are parallel: one index describes one module, so they must grow and be cut
    // together.
    uint32_t i = memvar.modnames.count;
    arraysetstr(memvar.modnames, key, i);
    arraysetptr(memvar.modobjects, nullptr, i);
    arraysetint(memvar.modextras, 0, i);
  }
  memvar.stackbase = 1;
  memvar.keepopen = 1;
  memvarrelease();
  EXPECT_EQ(memvar.modnames.count, 3u) << "kept while environment files run";
  memvar.keepopen = 0;
  memvarrelease();
  EXPECT_EQ(memvar.modnames.count, 1u);
  EXPECT_EQ(memvar.modobjects.count, 1u);
  EXPECT_EQ(memvar.modextras.count, 1u);
  EXPECT_STREQ(arraytext(memvar.modnames, 0), "INT.MAIN");
}

TEST_F(MemVar, FieldsOfTheCurrentTableComeBeforeVariables) {
  TempDir dir;
  std::string path = dir.file("CUST.DBF");
  writebytes(path, dbfbytes({{"NAME", 'C', 6}, {"AMT", 'N', 8, 2}, {"DUE", 'D', 8}, {"OK", 'L', 1}},
                            {{"Wang", "12.50", "20240315", "T"}}));
  // Shares its name with a field, so the lookups below show which one wins while the table is open
  // and after it is closed.
  newvar("NAME", "variable", 'C');
  editionset(EDITION_CDX);
  ASSERT_EQ(curuse(path.c_str()), 0);

  int32_t pos = varresolve("NAME");
  ASSERT_LT(pos, 0) << "the field, copied into a slot";
  EXPECT_EQ(text(pos), "Wang  ");
  EXPECT_EQ(number(varresolve("AMT")), 12.5);
  int32_t due = varresolve("DUE");
  EXPECT_EQ(type(due), 'D');
  EXPECT_EQ(text(due), "20240315");
  EXPECT_EQ(text(varresolve("OK")), "T");
  EXPECT_EQ(text(varresolve("CUST->NAME")), "Wang  ");
  // Five lookups filled slots 1 to 5. NAME was resolved twice and took two slots; an earlier copy
  // is not reused.
  EXPECT_EQ(memvar.slots.nextfree, 6) << "each resolved field took the next free slot";

  CTYPE out;
  EXPECT_EQ(fieldstr("AMT", out), 'N');
  // The number comes back at the field's full width of 8, right-aligned with its 2 decimals.
  EXPECT_STREQ(out.text, "   12.50");
  EXPECT_EQ(fieldnum("AMT"), 12.5);
  EXPECT_EQ(fieldstr("NOSUCH", out), 'U');
  EXPECT_EQ(reportlog().num, 137);
  EXPECT_EQ(reportlog().text, "NOSUCH");
  // Cleared so that the next 137 can come from fieldnum() alone.
  reportlogreset();
  EXPECT_EQ(fieldnum("NOSUCH"), 0);
  EXPECT_EQ(reportlog().num, 137);

  curclose();
  EXPECT_EQ(text(varresolve("NAME")), "variable");
}

// Stands in for the reporter that ends the program, so the checks after a fatal report can run.
// Null text becomes "", since a std::string cannot be built from null.
void quiet(int num, const char* text) {
  reportlog().num = num;
  reportlog().text = text ? text : "";
}

TEST_F(MemVar, FullPoolAndFullSlotsReportedToAReporterThatReturns) {
  errorhook(quiet);
  // The next position to append is memvarcount() itself; one further would leave a gap, and the
  // pool stays as it was.
  memvarset(memvarcount() + 1, "GAP", "x", 'C');
  EXPECT_EQ(reportlog().num, 70);
  EXPECT_EQ(reportlog().text, "MEMVAR");
  EXPECT_EQ(memvarcount(), 1);

  sysvar.membuff = 16;
  // The new size takes effect with this reset. Sixteen slots are numbered 0 to 15, so a next free
  // slot of 16 means full.
  membuffreset();
  EXPECT_EQ(membuffsize(), 16);
  membuffset('C', "last", 15);
  EXPECT_EQ(memvar.slots.nextfree, 16);
  reportlogreset();
  membuffset('C', "beyond", 16);
  EXPECT_EQ(reportlog().num, 70);
  EXPECT_EQ(reportlog().text, "LOCAL");
  EXPECT_EQ(memvar.slots.nextfree, 16);
}

TEST(MemVarDeathTest, AFullPoolEndsTheProgram) {
  // The "threadsafe" style runs the test program afresh for the child process instead of carrying
  // on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enginereset();
  EXPECT_EXIT(memvarset(memvarcount() + 1, "GAP", "x", 'C'), ::testing::ExitedWithCode(1),
              "70 , MEMVAR");
}

TEST(MemVarDeathTest, FullSlotsEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enginereset();
  EXPECT_EXIT(
      {
        for (int32_t s = 1; s <= membuffsize(); s++) membuffset('N', nullptr, s);
      },
      ::testing::ExitedWithCode(1), "70 , LOCAL");
}

}  // namespace
