// The catalogue's own maintenance: SYSPACK packs it, SYSZAP takes the application's own modules
// out (templates and system records stay; a table's files go only after their own question),
// SYSCLEAR leaves the compiled objects that run the application; every No leaves the catalogue
// and the tables byte for byte as they were, and the catalogue comes back shared in area 51.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "generator/genmaint.h"
#include "lang/compile.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/listout.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/dbfcreate.h"
#include "tests/generator/maintfixture.h"

namespace {

class CatMaint : public CatalogueDir {
 protected:
  void SetUp() override {
    CatalogueDir::SetUp();
    resolveset.datadir = dir.path + "/";
    ASSERT_GT(syntaxload(repodata("INTSYX.txt").c_str()), 0u);
    userfuncadd("F", 1, 'N');
    ASSERT_EQ(dbfcreatetext(dir.file("CUST").c_str(), "CUSTNO\tC\t5\t0"), 0);
    add("INT.F", {{"SWT5", "0"}, {"REMARK", "notes"}, {"REMARK3", "PARAMETERS A\nRETURN A + 100\n"}});
    ASSERT_EQ(modulewrite("INT.F", nullptr, nullptr, compiled("PARAMETERS A\nRETURN A + 100\n").c_str()), 0);
    add("TAB.UI_TEMPLATE", {{"SWT5", "1"}});
    add("SYS.COLOR", {{"SWT5", "2"}, {"REMARK", "notes"}, {"REMARK3", "0,0,0"}});
    add("DBF.CUST", {{"SWT5", "0"}, {"REMARK3", "rules"}});
    add("TAB.OLD", {{"SWT5", "2"}});
    selectno(CATAREA);
    curgobottom();
    curdelete();   // TAB.OLD deleted
    curcommit();
    selectno(1);
  }
  void TearDown() override {
    pfuiheadless();
    CatalogueDir::TearDown();
  }
  static std::string compiled(const std::string& source) {
    CTYPE obj;
    progcompile(source.c_str(), obj);
    return ctypetext(obj);
  }
  std::string files() {
    selectno(CATAREA);
    curcommit();
    selectno(1);
    return readbytes(catalogue) + "|" + readbytes(dir.file("SYSTEM.DBX")) + "|" + readbytes(dir.file("CUST.DBF"));
  }
  // The catalogue's keys in natural order (deleted ones marked "*").
  std::string keys() {
    int caller = areanum();
    selectno(CATAREA);
    int order = curordernum();
    curorderset(0);
    std::string out;
    for (curgotop(); !cureof(); curskip(1)) {
      CTYPE m = fieldtext("MODULE");
      std::string k = ctypetext(m);
      out += (curdeleted() ? "*" : "") + k.substr(0, k.find(' ')) + " ";
    }
    curorderset(order);
    selectno(caller);
    return out;
  }
  void answer(const std::vector<int>& keys) {
    pfuiheadless();
    for (int k : keys) pfscriptkeys({k});
  }
  // What "? F(1)" prints.
  static std::string callf() {
    std::string caller = compiled("? F(1)\n");
    outreset();
    EXPECT_EQ(runmodule(caller.c_str(), "INT.CALLER", "", 0, ""), 0);
    return outtext();
  }
  void sharedagain(const char* name) {
    EXPECT_EQ(areanum(), 1) << name;
    selectno(CATAREA);
    ASSERT_NE(arealist.cur, nullptr) << name;
    EXPECT_FALSE(arealist.cur->exclusive) << name;
    EXPECT_EQ(exclget(), exclusive) << name;
    selectno(1);
  }
};

TEST_F(CatMaint, EveryNoLeavesAllFilesAsTheyWere) {
  std::string before = files();
  struct CASE {
    const char* command;
    std::vector<int> keys;
  } cases[] = {{"SYSPACK", {'N'}}, {"SYSZAP", {'N'}}, {"SYSZAP", {'Y', 'N'}}, {"SYSCLEAR", {'N'}},
               {"SYSCLEAR", {'Y', 27}}};
  for (const CASE& c : cases) {
    answer(c.keys);
    catalogmaint(c.command);
    EXPECT_FALSE(pfkeywaiting()) << c.command;
    EXPECT_EQ(files(), before) << c.command << " " << c.keys.size();
  }
}

TEST_F(CatMaint, PackDropsDeletedModules) {
  answer({'Y'});
  catalogmaint("SYSPACK");
  EXPECT_EQ(keys(), "INT.F TAB.UI_TEMPLATE SYS.COLOR DBF.CUST ");
  sharedagain("SYSPACK");
}

// SYSZAP answered Yes twice, then the table files' question.
class CatZap : public CatMaint, public ::testing::WithParamInterface<int> {};

TEST_P(CatZap, KeepsTemplatesAndSystemRecordsAndAsksBeforeTableFilesGo) {
  int beeps = pfbeepcount();
  answer({'Y', 'Y', GetParam()});
  catalogmaint("SYSZAP");
  EXPECT_FALSE(pfkeywaiting());
  EXPECT_GE(pfbeepcount() - beeps, 3);
  EXPECT_NE(errorstate.box.text.find("CUST.DBF"), std::string::npos);
  EXPECT_EQ(keys(), "TAB.UI_TEMPLATE SYS.COLOR ");
  EXPECT_EQ(pfexists(dir.file("CUST.DBF").c_str()), GetParam() == 'N');
  sharedagain("SYSZAP");
}

INSTANTIATE_TEST_SUITE_P(FilesAnswer, CatZap, ::testing::Values(int('N'), int('Y')));

// SYSZAP stops at a table whose files cannot go (open elsewhere): reported, that record and the
// ones after it kept, nothing packed, the table's files all there.
TEST_F(CatMaint, ZapStopsAtTheFirstFailureWithItsMessage) {
  selectno(3);
  ASSERT_EQ(curuse(dir.file("CUST.DBF").c_str()), 0);
  std::string table = readbytes(dir.file("CUST.DBF"));
  answer({'Y', 'Y', 'Y', 13});
  catalogmaint("SYSZAP");
  pfuiheadless();
  EXPECT_NE(errorstate.box.text.find("CUST"), std::string::npos) << errorstate.box.text;
  // INT.F went before the failure; DBF.CUST stays, and so does the deleted record (no pack)
  EXPECT_EQ(keys(), "*INT.F TAB.UI_TEMPLATE SYS.COLOR DBF.CUST *TAB.OLD ");
  selectno(3);
  curuse("");
  EXPECT_EQ(readbytes(dir.file("CUST.DBF")), table);
  selectno(1);
  sharedagain("SYSZAP");
}

TEST_F(CatMaint, ClearLeavesTheCompiledApplicationRunnable) {
  EXPECT_EQ(callf(), "101\n");
  answer({'Y', 'Y'});
  catalogmaint("SYSCLEAR");
  EXPECT_FALSE(pfkeywaiting());
  EXPECT_EQ(keys(), "INT.F SYS.COLOR DBF.CUST ");   // the template and the deleted record gone
  EXPECT_EQ(catfield("INT.F", "REMARK3"), "");
  EXPECT_EQ(catfield("INT.F", "REMARK"), "");
  EXPECT_NE(catfield("INT.F", "OBJ1"), "");
  EXPECT_EQ(catfield("SYS.COLOR", "REMARK3"), "0,0,0");   // settings records keep their lists
  EXPECT_EQ(catfield("SYS.COLOR", "REMARK"), "");
  EXPECT_EQ(catfield("DBF.CUST", "REMARK3"), "rules");
  sharedagain("SYSCLEAR");
  EXPECT_EQ(callf(), "101\n");
}

}  // namespace
