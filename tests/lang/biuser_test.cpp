// The login and the rights built-ins over USER and GROUP tables written with the program's own
// scrambler, with a scripted login screen: wrong and right passwords, blank names, LAN_TYPE 2,
// USER_CODE taken from the user's record, the typed password wiped, and the rights read back.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "core/report.h"
#include "core/resolve.h"
#include "core/scramble.h"
#include "lang/bi/bi_sys.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

struct TRY {
  const char* name;
  const char* pass;
  const char* code;   // what the screen leaves in USER_CODE
  int key;
};
std::deque<TRY> g_script;
int g_screens = 0;

int fakescreen(const char* name, int) {
  g_screens++;
  if (g_script.empty()) {
    ADD_FAILURE() << "login screen shown with no answer scripted";
    return 27;
  }
  TRY t = g_script.front();
  g_script.pop_front();
  std::strcpy(sysvar.username, t.name);
  std::strcpy(sysvar.userpass, t.pass);
  std::strcpy(sysvar.usercode, t.code);
  return t.key;
}

// A text scrambled over a field's width, as the USER table stores it.
std::string scrambled(const char* s, size_t width) {
  std::string t = s;
  t.resize(width, ' ');
  fieldencode(t.data());
  return t;
}

class Login : public ::testing::Test {
 protected:
  TempDir dir;
  std::string n1 = scrambled("ALICE", 10), p1 = scrambled("apple", 10);
  std::string n2 = scrambled("BOB", 10), p2 = scrambled("bean", 10);

  void SetUp() override {
    modulereset();
    uigoeson();
    std::string msgs = repofile("data/MESSAGE.txt");
    size_t at = msgs.find("\n64\t") + 4;
    msgs.replace(at, msgs.find('\n', at) - at, "Unknown user,Wrong password");
    msgtablereset();
    msgtableload(msgs.c_str());
    arealistreset();
    rulesreset();
    rightsreset();
    resolvereset();
    sysvarreset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    maketable(dir.file("USER.DBF"),
              "USER_CODE\tC\t4\t0\nUSER_NAME\tC\t10\t0\nUSER_PASS\tC\t10\t0\nUSER_ACS\tC\t40\t0",
              "USER1\tUSER_CODE\t0\t0\nUSER2\tUSER_NAME\t0\t0\n",
              {{"U001", n1.c_str(), p1.c_str(), "cust : 3\r\nORDERS:2"},
               {"U002", n2.c_str(), p2.c_str(), "CUST:4"},
               {"G01", "", "", "CUST:1\r\nITEMS:4"}});   // a group: blank name and password
    maketable(dir.file("GROUP.DBF"), "GROUP\tC\t4\t0\nUSER_CODE\tC\t4\t0\nPRIORITY\tC\t1\t0",
              "GROUP\tGROUP\t0\t0\n", {{"G01", "U002", "C"}, {"G01", "U001", "B"}});
    for (int a = 1; a <= 2; a++) {
      selectno(a);
      curclose();
    }
    selectno(1);
    g_script.clear();
    g_screens = 0;
    biseam.screenedit = fakescreen;
  }
  void TearDown() override {
    biseam = BISEAM();
    arealistreset();
    rulesreset();
    rightsreset();
    sysvarreset();
    resolvereset();
    enginereset();
  }
};

TEST_F(Login, RightPasswordAfterAWrongOneBuildsTheRights) {
  g_script = {{"ALICE", "pear", "", 13}, {"ALICE", "apple", "U002", 13}};
  std::string v = exprvalue("GETUSER('T')");
  EXPECT_EQ(g_screens, 2);
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_EQ(errorstate.box.text, "Wrong password");
  // USER_CODE is the matched record's, not what the screen left in it
  EXPECT_STREQ(sysvar.usercode, "U001");
  EXPECT_STREQ(sysvar.userpass, "");
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"GETRIGHT('CUST')", "C:1"},    // own 3, the group's 1: the lowest
      {"GETRIGHT('orders')", "C:2"},  {"GETRIGHT('ITEMS')", "C:4"},
      {"GETRIGHT('NOSUCH')", "C:0"},  {"GETGROUP()", "C:G01"},
      {"GETGROUP(1)", "C:U001,U002,"},   // U002's priority C is at or above B
      {"ACCGROUP('G01')", "L:T"},     {"ACCGROUP('G01','C')", "L:T"},
      {"ACCGROUP('G01','A')", "L:F"}, {"ACCGROUP('G02')", "L:F"},
      {"USED()", "L:F"},
  };
  for (const Case& c : cases) EXPECT_EQ(exprvalue(c.expr), c.value) << c.expr;
  selectno(2);
  EXPECT_EQ(exprvalue("USED()"), "L:F");   // every area closed
  exprvalue("GETGROUP('X1,')");
  EXPECT_EQ(exprvalue("GETGROUP(0)"), "C:X1,");

  // mode F after a login shows nothing; T logs in again
  exprvalue("GETUSER()");
  EXPECT_EQ(g_screens, 2);
  g_script = {{"BOB", "bean", "", 13}};
  exprvalue("GETUSER('T')");
  EXPECT_STREQ(sysvar.usercode, "U002");
  EXPECT_EQ(exprvalue("GETRIGHT('CUST')"), "C:1");
}

TEST_F(Login, ThePasswordIsWipedAndNeverLogged) {
  g_script = {{"ALICE", "apple", "", 13}};
  exprvalue("GETUSER('T')");
  EXPECT_STREQ(sysvar.userpass, "");
  // stored passwords are the scrambler's form; DLOCK and DUNLOCK are that scrambler
  EXPECT_EQ(exprvalue("DLOCK('apple     ')"), "C:" + p1);
  EXPECT_EQ(exprvalue("DUNLOCK(DLOCK('apple'))"), "C:apple");
  errorreport(78, "X");
  std::string log = readbytes(dir.file("ERROR.LOG"));
  EXPECT_NE(log.find("ALICE"), std::string::npos);
  EXPECT_EQ(log.find("apple"), std::string::npos);
}

// Runs GETUSER('T') over the script; exits with 9 should it come back.
void loginwith(const std::deque<TRY>& script, int lantype) {
  sysvar.lantype = uint8_t(lantype);
  g_script = script;
  exprvalue("GETUSER('T')");
  std::exit(9);
}

TEST_F(Login, FailuresEndTheProgram) {
  const struct {
    std::deque<TRY> script;
    int lantype;
  } cases[] = {
      // a blank name would match the group record's blank name and password: never a login
      {{{"", "", "G01", 13}, {"  ", "", "", 13}, {" ", " ", "", 13}}, 1},
      {{{"ALICE", "x", "", 13}, {"ALICE", "y", "", 13}, {"ALICE", "z", "", 13}}, 1},
      {{{"ALICE", "x", "", 27}}, 1},
      {{{"CAROL", "", "", 13}}, 2},   // LAN_TYPE 2: an unknown name ends after one warning
      {{{"", "", "", 13}}, 2},
  };
  for (const auto& c : cases) EXPECT_EXIT(loginwith(c.script, c.lantype), ::testing::ExitedWithCode(0), "");
  // LAN_TYPE 2: a known name needs no password
  sysvar.lantype = 2;
  g_script = {{"BOB", "", "", 13}};
  exprvalue("GETUSER('T')");
  EXPECT_STREQ(sysvar.usercode, "U002");
}

}  // namespace
