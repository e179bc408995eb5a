// User libraries: LOAD, RELEASE, DLLDEF and CALL over the test library (tests/lang/dll), every
// declaration letter, refused declarations, calls after RELEASE, missing arguments and a callee
// that faults.
#include <gtest/gtest.h>

#include <string>

#include "core/report.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "platform/pheadless.h"
#include "platform/plib.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

#ifndef KSTDLLTDIR
#define KSTDLLTDIR "."
#endif
#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

namespace {

class Dll : public ::testing::Test {
 protected:
  void SetUp() override {
    enginereset();
    hlreset();
    dllreset();
    plibsetdir(KSTDLLTDIR);
  }
  void TearDown() override {
    dllreset();
    plibsetdir("");
    enginereset();
  }
};

const char FAULTTEXT[] = "DLL\xA8\xE7\xBC\xC6\xA9\x49\xA5\x73\xBF\xF9\xBB\x7E!";

TEST_F(Dll, LoadEntersOneBaseName) {
  std::string msgs;
  exprreported("LOAD('kstdllt')", &msgs);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(userdllname(0), "KSTDLLT");
  exprreported("LOAD('KSTDLLT.DLL')", &msgs);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(userdllname(1), "");
  exprreported("LOAD('NOSUCHLB')", &msgs);
  EXPECT_EQ(msgs.substr(0, 3), "71 ");
  exprreported("RELEASE('KSTDLLT.DLL')", &msgs);   // the base name only
  EXPECT_EQ(msgs, "83 KSTDLLT.DLL");
  exprreported("RELEASE('kstdllt')", &msgs);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(userdllname(0), "");
}

TEST_F(Dll, CallEveryDeclarationLetter) {
  exprreported("LOAD('KSTDLLT')");
  struct Case {
    std::string call, value;
  } cases[] = {
      // conventions 1, 3, 4 and any other all call; results: 32 bits, "I" 16, "C" 8, "*" text
      {"CALL('kadd','1NNN',2,3)", "N:5"},
      {"CALL('kadd','3NNN',2,3)", "N:5"},
      {"CALL('kadd','4NNN',2,3)", "N:5"},
      {"CALL('kadd','5NNN',-2,-3)", "N:-5"},
      {"CALL('ktimes','4IC',300)", "N:-21536"},   // 300 cut to 44; 44000's low 16 bits, signed
      {"CALL('kecho','4CN',200)", "N:-56"},
      {"CALL('kecho','4IN',40000)", "N:-25536"},
      {"CALL('kecho','4NI',40000)", "N:-25536"},
      {"CALL('kecho','4NN',3000000000)", "N:-2147483648"},   // beyond 32 bits
      {"CALL('kecho','4NN',-7.9)", "N:-7"},
      {"CALL('kgreet','4**','\xA4\xA4\xA4\xE5')", "C:hi \xA4\xA4\xA4\xE5"},
      {"CALL('knull','4*')", "C:"},
      {"CALL('klen','4N*','abc')", "N:3"},
      {"CALL('ksum20','4NNNNNNNNNNNNNNNNNNNNN',1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20)",
       "N:210"},
      // missing arguments pass 0 and a null text
      {"CALL('ksum20','4NNNNNNNNNNNNNNNNNNNNN',1,2)", "N:3"},
      {"CALL('klen','4N*')", "N:-1"},
      {"CALL('klen','4N*',12)", "N:-1"},   // a number for a text passes no text
  };
  for (const Case& c : cases) {
    std::string msgs;
    EXPECT_EQ(exprreported(c.call, &msgs), c.value) << c.call;
    EXPECT_EQ(msgs, "") << c.call;
  }
  // convention 2 with arguments calls nothing; without argument letters every convention calls
  std::string before = exprreported("CALL('kcalls','4N')");
  EXPECT_EQ(exprreported("CALL('kecho','2NN',5)"), "N:0");
  EXPECT_EQ(exprreported("CALL('kgreet','2**','x')"), "C:");
  EXPECT_EQ(exprreported("CALL('kcalls','4N')"), before);
  EXPECT_NE(exprreported("CALL('kcount','2N')"), "N:0");
  EXPECT_NE(exprreported("CALL('kcalls','4N')"), before);

  std::string msgs;
  exprreported("CALL('nosuch','4N')", &msgs);
  EXPECT_EQ(msgs, "79 nosuch");
  exprreported("CALL('kadd')", &msgs);
  EXPECT_EQ(msgs, "121 CALL()");
}

TEST_F(Dll, DlldefBindsRowsAndRefusesWhatWouldBreakTheTable) {
  exprreported("LOAD('KSTDLLT')");
  userfuncadd("KTIMES", 1, 'N');
  std::string msgs;
  exprreported("DLLDEF('ktimes','4IC')", &msgs);
  EXPECT_EQ(msgs, "");
  int row = keywordfind("KTIMES");
  ASSERT_GT(row, 0);
  EXPECT_EQ(kwtable.rows[row].count, 2);
  EXPECT_EQ(kwtable.rows[row].letter, '4');
  EXPECT_EQ(exprreported("KTIMES(300)"), "N:-21536");

  // empty, one-character and "X" declarations are refused: the table keeps every row
  for (const char* decl : {"", "4", "XN", "xN"}) {
    exprreported(std::string("DLLDEF('ktimes','") + decl + "')", &msgs);
    EXPECT_EQ(msgs, "121 DLLDEF()") << decl;
  }
  EXPECT_EQ(kwtable.rows[row].letter, '4');
  EXPECT_EQ(keywordfind("WHOAMI"), 339);
  exprreported("DLLDEF('ktimes')", &msgs);
  EXPECT_EQ(msgs, "121 DLLDEF()");
  exprreported("DLLDEF('nosuch','4N')", &msgs);
  EXPECT_EQ(msgs, "79 nosuch IN User Define");
  userfuncadd("KNONE", 0, 'N');
  exprreported("DLLDEF('knone','4N')", &msgs);
  EXPECT_EQ(msgs, "79 knone IN .DLL");

  // a built-in row keeps its handler and the letter it answers with
  int abs = keywordfind("ABS");
  exprreported("DLLDEF('abs','4NNN')", &msgs);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(kwtable.rows[abs].count, 3);
  EXPECT_EQ(kwtable.rows[abs].letter, 'N');
  EXPECT_EQ(exprreported("ABS(-3)"), "N:3");

  // after RELEASE the bound row is refused, never called
  exprreported("RELEASE('KSTDLLT')");
  exprreported("KTIMES(3)", &msgs);
  EXPECT_EQ(msgs, "79 KTIMES");
  // loaded again, the row is bound again only by a new DLLDEF
  exprreported("LOAD('KSTDLLT')");
  exprreported("KTIMES(3)", &msgs);
  EXPECT_EQ(msgs, "79 KTIMES");
  exprreported("DLLDEF('KTIMES','4NN')", &msgs);   // exports are found by their own spelling
  EXPECT_EQ(msgs, "79 KTIMES IN .DLL");
  exprreported("DLLDEF('ktimes','4NN')");
  EXPECT_EQ(exprreported("KTIMES(3)"), "N:3000");
}

TEST_F(Dll, FaultInsideTheCalleeIsCaught) {
  exprreported("LOAD('KSTDLLT')");
  std::string msgs;
  EXPECT_EQ(exprreported("CALL('kfault','4NN',1)", &msgs), "N:0");
  ASSERT_EQ(hlmsgboxes().size(), 1u);
  EXPECT_EQ(hlmsgboxes()[0], FAULTTEXT);
  EXPECT_EQ(exprreported("CALL('kfault','4**',1)"), "C:");
  EXPECT_EQ(hlmsgboxes().size(), 2u);
  // a text result read from where it points, under the same guard
  EXPECT_EQ(exprreported("CALL('kbadtext','4*')"), "C:");
  ASSERT_EQ(hlmsgboxes().size(), 3u);
  EXPECT_EQ(hlmsgboxes()[2], FAULTTEXT);
  // the program goes on: later calls work
  EXPECT_EQ(exprreported("CALL('kadd','4NNN',20,22)"), "N:42");
}

// A callee writing into a text argument writes into a buffer with room for the longest text;
// one that writes past that room into the guard behind it has its result discarded, with the
// fault box, and the program's memory is untouched (the ASan build sees every byte).
TEST_F(Dll, WritingPastATextArgumentIsCaughtByTheGuard) {
  exprreported("LOAD('KSTDLLT')");
  const struct {
    const char* call;
    const char* value;
    bool box;
  } cases[] = {
      {"CALL('kfill','4N*N',SPACE(10),10)", "N:10", false},
      {"CALL('kfill','4N*N','abc',200)", "N:200", false},      // past the text, within the room
      {"CALL('kfill','4N*N','abc',65530)", "N:65530", false},  // the whole room
      {"CALL('kfill','4N*N','abc',65531)", "N:65531", false},  // and its NUL's byte
      {"CALL('kfill','4N*N','abc',65532)", "N:0", true},       // one byte into the guard
      {"CALL('kfill','4N*N','abc',65600)", "N:0", true},
      {"CALL('ktfill','4**N','abc',65600)", "C:", true},
      {"CALL('ktfill','4**N','abc',3)", "C:XXX", false},
  };
  size_t boxes = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(exprreported(c.call), c.value) << c.call;
    boxes += c.box;
    ASSERT_EQ(hlmsgboxes().size(), boxes) << c.call;
    if (c.box) EXPECT_EQ(hlmsgboxes().back(), FAULTTEXT) << c.call;
  }
  int32_t pos = newvar("T", "abc", 'C');   // the caller's variable keeps its value
  EXPECT_EQ(exprreported("CALL('kfill','4N*N',T,3)"), "N:3");
  void* v = nullptr;
  varvalue(pos, &v);
  EXPECT_STREQ(static_cast<const char*>(v), "abc");
}

}  // namespace
