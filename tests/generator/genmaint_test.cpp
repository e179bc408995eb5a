// Table and catalogue maintenance: PACK drops deleted records and rebuilds the tags the table's
// definition lists (read back by python3-dbf and, for CDX and MDX, by Perl XBase's index_dump);
// every refusal (an open table, a missing file, a "No") leaves every file as it was; SYSZAP keeps
// templates and system records and asks before table files go; SYSCLEAR keeps the application
// runnable from its compiled objects.
#include "generator/genmaint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/resolve.h"
#include "generator/gendispatch.h"
#include "generator/genstate.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/listout.h"
#include "lang/langstate.h"
#include "lang/loaded.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "tests/generator/maintfixture.h"

namespace {

constexpr int64_t EPOCH = 1709640000;   // 2024-03-05 12:00:00 UTC

class Maintenance : public CatalogueDir, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    CatalogueDir::SetUp();
    resolveset.datadir = dir.path + "/";
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    pfclockfake(EPOCH, 0);
  }
  void TearDown() override {
    pfuiheadless();
    pfclockreal();
    CatalogueDir::TearDown();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
  }
  std::string indexfile() {
    CTYPE n = dbfindexname(dir.file("CUST").c_str(), 0);
    return ctypetext(n);
  }
  // CUST with three customers, BOB deleted, indexed by an old tag the definition no longer has;
  // its definition lists the tags BYNO and BYNAME.
  void cust() {
    ASSERT_EQ(dbfcreatetext(dir.file("CUST").c_str(), "CUSTNO\tC\t5\t0\nNAME\tC\t10\t0"), 0);
    selectno(1);
    exclset(1);
    ASSERT_EQ(curuse(dir.file("CUST.DBF").c_str()), 0);
    for (auto [no, name] : {std::pair{"3", "CAROL"}, {"1", "ALICE"}, {"2", "BOB"}}) {
      curappend();
      curreplace("CUSTNO", no);
      curreplace("NAME", name);
    }
    curdelete();
    ASSERT_EQ(curindexbuild(arealist.cur, "OLD\tNAME\t0\t0\n", BUILDPROD), 0);
    curuse("");
    exclset(0);
    add("DBF.CUST", {{"SWT5", "0"}, {"REMARK2", "BYNO\tCUSTNO\t\t\nBYNAME\tNAME\t\t\n"}});
  }
  std::string files() {
    selectno(CATAREA);
    curcommit();
    std::string all;
    for (const char* f : {"CUST.DBF", "SYSTEM.DBF", "SYSTEM.DBX"}) all += readbytes(dir.file(f)) + "|";
    return all + readbytes(indexfile());
  }
  // The table's names in the order of a tag (0 natural), deleted ones marked "*".
  std::string names(int order) {
    selectno(2);
    EXPECT_EQ(curuse(dir.file("CUST.DBF").c_str()), 0);
    curorderset(order);
    std::string out;
    for (curgotop(); !cureof(); curskip(1)) {
      CTYPE v = fieldtext("NAME");
      std::string n = ctypetext(v);
      out += (curdeleted() ? "*" : "") + n.substr(0, n.find(' ')) + " ";
    }
    curuse("");
    return out;
  }
  std::vector<std::string> tags() {
    selectno(2);
    EXPECT_EQ(curuse(dir.file("CUST.DBF").c_str()), 0);
    std::vector<std::string> out;
    for (int i = 1; i <= curtagcount(); i++) {
      CTYPE t = curtagname(i);
      out.push_back(ctypetext(t));
    }
    curuse("");
    return out;
  }
};

TEST_P(Maintenance, PackDropsDeletedRecordsAndRebuildsTheDefinitionsTags) {
  cust();
  EXPECT_EQ(names(0), "CAROL ALICE *BOB ");
  selectno(5);
  tablemaint("PACK", "cust");
  EXPECT_EQ(areanum(), 5);
  EXPECT_EQ(names(0), "CAROL ALICE ");
  EXPECT_EQ(tags(), (std::vector<std::string>{"BYNO", "BYNAME"}));
  EXPECT_EQ(names(1), "ALICE CAROL ");   // by CUSTNO: 1, 3
  EXPECT_EQ(names(2), "ALICE CAROL ");
  EXPECT_EQ(catfield("DBF.CUST", "SIGN2").substr(0, 8), "20240305");
  EXPECT_EQ(catfield("DBF.CUST", "SIGN3").substr(0, 3).size(), 3u);
  EXPECT_EQ(catfield("DBF.CUST", "SIGN3")[2], ':');

  if (pydbfavailable()) {
    std::string out = runoutput("/usr/bin/python3 -c " +
                                shellquote("import dbf\nt = dbf.Table(" + shellquote(dir.file("CUST.DBF")) +
                                           ")\nt.open()\nprint(len(t), [r.name.strip() for r in t])"));
    EXPECT_EQ(out, "2 ['CAROL', 'ALICE']\n");
  }
  std::string edition = GetParam();
  if (edition != "MTX" && pfexists("/usr/bin/index_dump")) {
    std::string out = runoutput("/usr/bin/perl /usr/bin/index_dump -type=char " +
                                shellquote(indexfile()) + " BYNAME 2>/dev/null");
    EXPECT_NE(out.find("ALICE"), std::string::npos) << out;
    EXPECT_EQ(out.find("BOB"), std::string::npos) << out;
    EXPECT_LT(out.find("ALICE"), out.find("CAROL")) << out;
  }
}

TEST_P(Maintenance, MtxRebuildsTagsAfterItsQuestionAndKeepsRecords) {
  cust();
  pfscriptkeys({'Y'});
  tablemaint("MTX", "CUST");
  EXPECT_EQ(tags(), (std::vector<std::string>{"BYNO", "BYNAME"}));
  EXPECT_EQ(names(0), "CAROL ALICE *BOB ");   // nothing packed
  EXPECT_EQ(catfield("DBF.CUST", "SIGN2").find_first_not_of(' '), std::string::npos);   // no stamp
}

TEST_P(Maintenance, RefusalsLeaveEveryFileAsItWas) {
  cust();
  add("DBF.USER");
  add("DBF.GONE");
  struct CASE {
    const char* name;
    const char* command;
    const char* table;
    bool open;               // CUST open in area 3 meanwhile
    std::vector<int> keys;   // answers to the boxes
    const char* box;         // text of the last box, "" none
  } cases[] = {
      {"open table", "PACK", "CUST", true, {13}, "File in use:"},
      {"MTX answered no", "MTX", "CUST", false, {'N'}, "the edition"},
      {"PACKS answered no", "PACKS", "CUST", false, {'N'}, "the edition"},
      {"missing file", "PACK", "GONE", false, {13}, "File not found: "},
      {"missing system table", "PACK", "USER", false, {}, ""},
      {"no definition", "PACK", "NOSUCH", false, {}, ""},
      {"the catalogue", "PACK", "SYSTEM", false, {}, ""},
  };
  for (const CASE& c : cases) {
    if (c.open) {
      selectno(3);
      ASSERT_EQ(curuse(dir.file("CUST.DBF").c_str()), 0);
    }
    std::string before = files();
    int boxes = errorstate.boxes;
    pfuiheadless();
    for (int k : c.keys) pfscriptkeys({k});
    selectno(4);
    tablemaint(c.command, c.table);
    EXPECT_EQ(areanum(), 4) << c.name;
    EXPECT_FALSE(pfkeywaiting()) << c.name;
    // the question names the edition's index: "(CDX)", "(MDX)" or "(MTX)"
    std::string box = std::string(c.box) == "the edition" ? "(" + std::string(GetParam()) + ")" : c.box;
    if (*c.box) {
      EXPECT_EQ(errorstate.boxes, boxes + 1) << c.name;
      EXPECT_NE(errorstate.box.text.find(box), std::string::npos) << c.name << ": " << errorstate.box.text;
    } else {
      EXPECT_EQ(errorstate.boxes, boxes) << c.name;
    }
    if (c.open) {
      selectno(3);
      curuse("");
    }
    EXPECT_EQ(files(), before) << c.name;
  }
}

// A definition whose name leaves the folder (stored so by another tool) names no file: RESTORE,
// PACK, MTX, UNIQUE and CLEARALL refuse it with message 332; no file changes, inside the folder
// or beside it.
TEST_P(Maintenance, ANameThatLeavesTheFolderNamesNoFile) {
  cust();
  add("DBF.../OUTSD", {{"SWT5", "0"}, {"REMARK1", "CODE\tC\t5\t0\r\n"}});
  selectno(CATAREA);   // RESTORE and CLEARALL seek the definitions by key
  ASSERT_EQ(curindexbuild(arealist.cur, "MODULE\tMODULE\t0\t1\n", BUILDPROD), 0);
  curorderset(1);
  const std::string outside = dir.path + "/../OUTSD.DBF";
  ASSERT_FALSE(pfexists(outside.c_str()));
  struct CASE {
    const char* command;
    const char* argument;
  } cases[] = {{"RESTORE", ""},         {"RESTORE", "../OUTSD"}, {"PACK", "../OUTSD"},
               {"MTX", "../OUTSD"},     {"UNIQUE", "../OUTSD"},  {"CLEARALL", ""}};
  gen.running = true;   // the rows of the generator's own commands
  for (const CASE& c : cases) {
    std::string label = std::string(c.command) + " " + c.argument;
    std::string before = files();
    pfuiheadless();
    pfscriptkeys({'Y', 13, 13});   // yes to the question, then the boxes
    errorstate.statustext.clear();
    selectno(4);
    gencmd(c.command, c.argument);
    // UNIQUE has no row in MTX
    bool row = std::string(c.command) != "UNIQUE" || std::string(GetParam()) != "MTX";
    if (row) {
      EXPECT_NE(errorstate.statustext.find("#332"), std::string::npos) << label << ": " << errorstate.statustext;
    }
    EXPECT_FALSE(pfexists(outside.c_str())) << label;
    EXPECT_FALSE(pfexists(dir.file("OUTSD.DBF").c_str())) << label;
    EXPECT_EQ(files(), before) << label;
  }
  gen.running = false;
}

// A pack that fails (a write refused by the disk) is reported and stamps nothing: the catalogue,
// the table and its index stay byte for byte as they were, and the table opens in step.
TEST_P(Maintenance, APackThatFailsLeavesTheStampAsItWas) {
  cust();
  selectno(CATAREA);
  curcommit();
  std::string catalogue = readbytes(dir.file("SYSTEM.DBF")) + readbytes(dir.file("SYSTEM.DBX"));
  int boxes = errorstate.boxes;
  pfuiheadless();
  pfscriptkeys({13, 13, 13, 13, 13, 13, 13, 13});   // every box the failing writes raise
  std::string table = readbytes(dir.file("CUST.DBF")), index = readbytes(indexfile());
  PFFAULT fault;
  fault.nth = 1;
  fault.sticky = true;
  pffaultset(fault);
  selectno(4);
  tablemaint("PACK", "CUST");
  pffaultclear();
  lang.modstep = lang.exprstep = 0;   // the error stopped the command; the next one starts afresh
  EXPECT_EQ(readbytes(dir.file("CUST.DBF")), table);
  EXPECT_EQ(readbytes(indexfile()), index);
  pfuiheadless();
  pfscriptkeys({13, 13, 13, 13});
  EXPECT_EQ(areanum(), 4);
  EXPECT_GT(errorstate.boxes, boxes) << "the failure is reported";
  selectno(CATAREA);
  curcommit();
  EXPECT_EQ(readbytes(dir.file("SYSTEM.DBF")) + readbytes(dir.file("SYSTEM.DBX")), catalogue);
  EXPECT_EQ(catfield("DBF.CUST", "SIGN2").find_first_not_of(' '), std::string::npos);   // no stamp
  EXPECT_EQ(names(0), "CAROL ALICE *BOB ");   // nothing lost
  int seen = errorstate.boxes;
  EXPECT_EQ(names(1), "ALICE *BOB CAROL ");   // the old tag, in step again
  EXPECT_EQ(errorstate.boxes, seen);
}

INSTANTIATE_TEST_SUITE_P(Editions, Maintenance, ::testing::Values("CDX", "MDX", "MTX"));

}  // namespace
