// Help modules: the catalogue look-up by key prefix and the link table a help text compiles to.
#include <gtest/gtest.h>

#include <string>

#include "core/resolve.h"
#include "generator/catalogue.h"
#include "generator/modload.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/support/testsupport.h"

namespace {

// Runs the help look-up and the help compiler against a throwaway catalogue. Each test writes its
// modules as catalogue records, calls modfindcall, modcompile or helpcompile, and checks the
// result and that the catalogue's record stayed put. The catalogue sits in area CATAREA, so the
// tests switch there to read its position.
class HelpModules : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must stay declared after it.
  std::string file = dir.file("SYSTEM.DBF");

  void SetUp() override {
    resolvereset();
    arealistreset();
    langreset();
    sysvarreset();
    memvarinit();
    errorreset();
    pfuiheadless();
    ASSERT_EQ(cataloguecreate(file.c_str()), 0);
    ASSERT_EQ(catalogueopen(file.c_str()), 0);
    modloadinstall();
  }
  void TearDown() override {
    modseam = MODSEAM();
    arealistreset();
  }

  // Records are numbered in the order of these calls, on which curgoto(2) and curgoto(5) below
  // rely.
  void add(const char* key, const char* text = "") {
    ASSERT_EQ(modulewrite(key, "REMARK1", text, nullptr), 0);
  }
};

TEST_F(HelpModules, FindMatchesKeyPrefixesAndLeavesAreaAndRecord) {
  add("HLP.PRINT");
  add("HLP.PRINTER");
  add("INT.MAIN");
  selectno(3);
  // A blank ends the name: "HLP.PRINTS " finds nothing, while "HLP.PRINTE" matches the start of
  // PRINTER. Case counts.
  struct CASE {
    const char* key;
    bool found;
  } cases[] = {
      {"HLP.PRINT ", true},   {"HLP.PRINTE", true},  {"HLP.PRINTER ", true},
      {"HLP.PRINTS ", false}, {"HLP.print ", false}, {"INT.", true},
      {"HLP.PRINTER         X", false},   // longer than MODULE
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(modfindcall(c.key, int(std::string(c.key).size())), c.found);
    EXPECT_EQ(areanum(), 3);
  }
  // INT.MAIN is record 3, so a look-up that moved the catalogue would no longer show 2.
  selectno(CATAREA);
  curgoto(2);
  selectno(3);
  EXPECT_TRUE(modfindcall("INT.MAIN", 8));
  selectno(CATAREA);
  EXPECT_EQ(currecno(), 2u);
}

TEST_F(HelpModules, AHelpTextCompilesToItsLinkTable) {
  add("HLP.PRINT");
  add("HLP.PRINTER");
  add("HLP.\xA6\x4C");
  add("HLP.INDEX",
      "See PRINT and Index,\r\nALLHLP or INDEX\r\n  print PRINTER; PRINT2\r\n"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0 \xA6\x4C:PRINT");
  add("INT.MAIN");
  char name[] = "INDEX";
  MODSTATE state = modload(name, "HLP", MODMISS_QUIET);
  ASSERT_EQ(state.status, 0);
  uint32_t record = currecno();
  modcompile(2, 1);
  selectno(CATAREA);
  EXPECT_EQ(currecno(), record);
  EXPECT_EQ(ctypetext(fieldtext("OBJ1")), std::string("\t  1\t  5\t  5\tPRINT\n"
                                                       "\t  2\t  1\t  6\tALLHLP\n"
                                                       "\t  3\t  9\t  7\tPRINTER\n"
                                                       "\t  4\t 29\t  2\t\xA6\x4C\n"
                                                       "\t  4\t 32\t  5\tPRINT\n"));
  modrestore(state);

  // the text alone, from another record: its own name is INT.MAIN's, so INDEX links as well
  selectno(CATAREA);
  curgoto(5);
  CTYPE out;
  helpcompile("INDEX PRINT", out);
  EXPECT_EQ(ctypetext(out), std::string("\t  1\t  1\t  5\tINDEX\n\t  1\t  7\t  5\tPRINT\n"));
  EXPECT_EQ(currecno(), 5u);
}

}  // namespace
