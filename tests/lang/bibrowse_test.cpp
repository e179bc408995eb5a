// BROWSE and EDIT over a table that python3-dbf wrote: the default modules handed to the window
// layer, the field selection, the move to the top at the end of the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/resolve.h"
#include "lang/bi/bi_sys.h"
#include "lang/defbrowse.h"
#include "lang/errors.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// What the window layer was last asked to show. The kind of -1 and the count of 0 mean that no
// call has come yet.
struct SHOWN {
  int kind = -1;
  std::string header, rows;
  uint32_t recno = 0;
  int count = 0;
} g_shown;

// Called through biseam.defrun in place of opening a window. It reads currecno() during the call,
// so recno tells where the table stood when the module was handed over, and it expects the
// compiled module not to be empty.
void recordrun(int kind, const DEFMODULE& m, const CTYPE& compiled) {
  g_shown.kind = kind;
  g_shown.header = m.header;
  g_shown.rows = m.rows;
  g_shown.recno = currecno();
  g_shown.count++;
  EXPECT_NE(std::string(ctypetext(compiled)), "");
}

class Browse : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    uigoeson();
    arealistreset();
    resolvereset();
    resolveset.datadir = dir.path + "/";
    resolveset.tmpdir = dir.path + "/";
    g_shown = SHOWN();
    biseam.defrun = recordrun;
  }
  void TearDown() override {
    // Puts the default hooks back, so that no later test in this process reaches recordrun.
    biseam = BISEAM();
    arealistreset();
    resolvereset();
    enginereset();
  }
};

TEST_F(Browse, DefaultModulesOverAnotherProgramsTable) {
  if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-dbf not installed";
  std::string script = "import dbf\n"
                       "t = dbf.Table('" + dir.file("GOODS.DBF") +
                       "', 'CODE C(4); NOTE C(50); PRICE N(8,2); ONSALE L', codepage='cp950')\n"
                       "t.open(dbf.READ_WRITE)\n"
                       "for r in [('G1','first',1.5,True),('G2','second',22,False)]: t.append(r)\n"
                       "t.close()\n";
  writebytes(dir.file("make.py"), script);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("make.py")).c_str()), 0);

  EXPECT_EQ(exprvalue("USE('GOODS')"), "N:0") << errorstate.box.text;
  curgobottom();
  curskip(1);   // at the end: BROWSE goes to the top first
  exprvalue("BROWSE()");
  ASSERT_EQ(g_shown.count, 1) << errorstate.box.text;
  EXPECT_EQ(g_shown.kind, DEFBROWSERUN);
  // Record 1 shows that the move to the top came before the hand-over, not after it.
  EXPECT_EQ(g_shown.recno, 1u);
  // The module name and comma take 7 characters and the table name is padded to 8, which makes the
  // 15 compared.
  EXPECT_EQ(g_shown.header.substr(0, 15), "TABBRW,GOODS   ");
  EXPECT_NE(g_shown.rows.find("\"@S30\""), std::string::npos) << g_shown.rows;   // NOTE, 50 wide
  // PRICE is N(8,2): the width of 8 counts the point and two decimals, which leaves five digits
  // before the point.
  EXPECT_NE(g_shown.rows.find("\"99999.99\""), std::string::npos) << g_shown.rows;
  EXPECT_NE(g_shown.rows.find("\"L\""), std::string::npos) << g_shown.rows;

  exprvalue("EDIT()");
  EXPECT_EQ(g_shown.kind, DEFEDIT);
  EXPECT_EQ(g_shown.header.substr(0, 15), "SCREDT,GOODS   ");
  // The same 50-wide NOTE gets 40 here, against 30 in BROWSE.
  EXPECT_NE(g_shown.rows.find("\"@S40\""), std::string::npos) << g_shown.rows;

  // named fields only; the selection is given back afterwards
  exprvalue("BROWSE('code','PRICE')");
  EXPECT_NE(g_shown.rows.find("CODE"), std::string::npos);
  EXPECT_NE(g_shown.rows.find("PRICE"), std::string::npos);
  EXPECT_EQ(g_shown.rows.find("NOTE"), std::string::npos) << g_shown.rows;
  exprvalue("BROWSE()");
  EXPECT_NE(g_shown.rows.find("NOTE"), std::string::npos);

  // no table: nothing shown
  selectno(2);
  // g_shown keeps the values of the last call, so only an unchanged count proves that EDIT handed
  // nothing over.
  int before = g_shown.count;
  exprvalue("EDIT()");
  EXPECT_EQ(g_shown.count, before);
}

}  // namespace
