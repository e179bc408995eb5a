// User rights: access lists merged to the lowest letter, groups and priorities, the user list
// built from group members, work-area letters at USE, and the record right of a table with an
// OWNER field for every letter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lang/rights.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

class Rights : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    enginereset();
    arealistreset();
    rightsreset();
  }
  void TearDown() override {
    arealistreset();
    rightsreset();
    sysvarreset();
  }
};

TEST_F(Rights, AccessListsKeepTheLowestLetter) {
  rightsaddacs(" orders : 3 \r\nCUSTOMER:5\nITEMS:2\n\nBAD\n:4\nNOLETTER:");
  rightsaddacs("ORDERS:1\nCUSTOMER:9\nNEW:4");
  EXPECT_EQ(rightlookup("ORDERS"), '1');
  EXPECT_EQ(rightlookup("CUSTOMER"), '5');
  EXPECT_EQ(rightlookup("ITEMS"), '2');
  EXPECT_EQ(rightlookup("NEW"), '4');
  EXPECT_EQ(rightlookup("orders"), '0');   // names are matched exactly, as upper-cased
  EXPECT_EQ(rightlookup("BAD"), '0');
  EXPECT_EQ(rightlookup("NOLETTER"), '0');
  EXPECT_EQ(rightlookup(""), '0');
  EXPECT_EQ(rights.rights.size(), 4u);
}

TEST_F(Rights, AccessListUpperCasesWithoutTouchingBig5) {
  // 兀 is A4 61: its second byte is "a" and must stay
  rightsaddacs("\xA4\x61x:3");
  EXPECT_EQ(rightlookup("\xA4\x61X"), '3');
  EXPECT_EQ(rightlookup("\xA4\x41X"), '0');
}

TEST_F(Rights, BuildFromUserAndGroupRecords) {
  std::vector<USERREC> users = {
      {"ANN", "ORDERS:3\nITEMS:4"},
      {"SALES", "ORDERS:1\nCUSTOMER:3"},
      {"STORE", "ITEMS:2"},
      {"BOB", ""},
  };
  std::vector<GROUPREC> groups = {
      {"SALES", "BOB", 'A'},  {"SALES", "ANN", 'B'}, {"SALES", "CAL", 'C'},
      {"SALES", "DAN", 'B'},  {"STORE", "ANN", 'X'}, {"STORE", "EVE", 'X'},
      {"STORE", "FAY", 'Y'},  {"NOREC", "ANN", 'A'}, {"NOREC", "GUS", 'Z'},
  };
  rightsbuild("ANN", users, groups);
  EXPECT_EQ(usergroupstext(), "SALES,STORE,NOREC");
  EXPECT_EQ(rightlookup("ORDERS"), '1');     // 3 from her own list, 1 from SALES
  EXPECT_EQ(rightlookup("ITEMS"), '2');
  EXPECT_EQ(rightlookup("CUSTOMER"), '3');
  EXPECT_EQ(rightlookup("STOCK"), '0');
  // SALES: members at or below her priority B; STORE with X: only above X; NOREC has no record
  EXPECT_STREQ(userlisttext(), "ANN,CAL,DAN,FAY,");
  EXPECT_TRUE(accgroup("SALES", nullptr));
  EXPECT_TRUE(accgroup("SALES", "C"));
  EXPECT_TRUE(accgroup("SALES", "B"));
  EXPECT_FALSE(accgroup("SALES", "A"));
  EXPECT_FALSE(accgroup("SALE", nullptr));
  EXPECT_FALSE(accgroup("OTHER", ""));

  // a code that begins with a blank gets no groups
  rightsbuild(" ANN", users, groups);
  EXPECT_EQ(usergroupstext(), "");
  EXPECT_EQ(rightlookup("ORDERS"), '3');
  EXPECT_STREQ(userlisttext(), "ANN,");

  // a new build replaces the old state
  rightsbuild("BOB", users, groups);
  EXPECT_EQ(rightlookup("ITEMS"), '0');
  EXPECT_EQ(rightlookup("ORDERS"), '1');
  EXPECT_STREQ(userlisttext(), "BOB,ANN,CAL,DAN,");
}

TEST_F(Rights, UserListEntriesAreWholeCodes) {
  userlistset("ABC1,XY,");
  EXPECT_TRUE(userlisthas("ABC1"));
  EXPECT_TRUE(userlisthas(" XY "));
  EXPECT_FALSE(userlisthas("ABC"));
  EXPECT_FALSE(userlisthas("ABC12"));
  EXPECT_FALSE(userlisthas("BC1"));
  EXPECT_FALSE(userlisthas(""));
  userlistadd("ABC1");
  userlistadd("ABC2");
  EXPECT_STREQ(userlisttext(), "ABC1,XY,ABC2,");
}

// ORDERS (with OWNER) and NOTES (without); the letter of each comes from the rights at USE.
TEST_F(Rights, RecordRightsByAreaLetter) {
  std::string orders = dir.file("ORDERS.DBF"), notes = dir.file("NOTES.DBF");
  ASSERT_EQ(dbfcreatetext(orders.c_str(), "NO\tN\t4\t0\nOWNER\tC\t8\t0"), 0);
  ASSERT_EQ(dbfcreatetext(notes.c_str(), "TEXT\tC\t8\t0"), 0);
  ASSERT_EQ(curuse(orders.c_str()), 0);
  for (const char* owner : {"ABC1", "ABC2", "ABC", "TEAM", ""}) {
    curappend();
    curreplace("OWNER", owner);
  }
  std::strcpy(sysvar.usercode, "ABC1");
  userlistset("ABC1,TEAM,");

  struct CASE {
    char letter;
    const char* expect;   // ownercheck on records 1 to 5
  } cases[] = {
      {' ', "TTTTT"}, {'0', "TTTTT"}, {'2', "TTTTT"}, {'3', "TFFTF"},
      {'4', "TFFTF"}, {'5', "FFFFF"}, {'7', "TFFTF"},
  };
  for (const CASE& c : cases) {
    arearightset(areanum(), c.letter);
    std::string got;
    for (int r = 1; r <= 5; ++r) {
      curgoto(r);
      got += ownercheck() ? 'T' : 'F';
    }
    EXPECT_EQ(got, c.expect) << "letter " << c.letter;
  }

  // USE: the alias's letter; 3 or 4 on a table without OWNER becomes 0; close blanks it
  rightsaddacs("ORDERS:4\nNOTES:3");
  arearightuse();
  EXPECT_EQ(arearightget(1), '4');
  selectno(2);
  ASSERT_EQ(curuse(notes.c_str()), 0);
  arearightuse();
  EXPECT_EQ(arearightget(2), '0');
  arearightclose(2);
  EXPECT_EQ(arearightget(2), ' ');
  EXPECT_EQ(arearightget(0), ' ');
  EXPECT_EQ(arearightget(99), ' ');
}

}  // namespace
