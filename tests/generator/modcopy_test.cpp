// Module copy headless: within the own catalogue, over an existing module, and from another
// directory's catalogue (the list module stood in for, so that the test sees which catalogue
// area 51 holds at each pick).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "catalog/catalogue.h"
#include "catalog/catkey.h"
#include "generator/catreport.h"
#include "generator/modcopy.h"
#include "catalog/modload.h"
#include "lang/eval.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfwhole.h"
#include "table/workarea.h"
#include "table/indexbind.h"
#include "platform/pui.h"
#include "tests/generator/cat/catfixture.h"

namespace {

// The fields of a catalogue record by name (memos whole).
std::map<std::string, std::string> record(const char* key) {
  std::map<std::string, std::string> out;
  int caller = areanum();
  selectno(CATAREA);
  MODKEY k = modkeymake(std::string(key, 3).c_str(), key + 4, false);
  if (catseek(k)) {
    for (int i = 0; i < arealist.cur->fieldcount; i++) {
      CTYPE t;
      fieldstr(arealist.cur->fields[i].name, t);
      out[arealist.cur->fields[i].name] = ctypetext(t);
      ctypefree(t);
    }
  }
  selectno(caller);
  return out;
}

// The table file open in area 51.
std::string catalogueinarea() {
  int caller = areanum();
  selectno(CATAREA);
  std::string f = arealist.cur ? ctypetext(arealist.cur->path) : "";
  selectno(caller);
  return f;
}

class ModCopy : public CatFixture {
 protected:
  void SetUp() override {
    CatFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module("SCR.CUST", "NAME\t'Customers'\nNAME1\tCUSTHELP\nDATE\t19990101\nTIME\t10:00:00\nOWNER\tOLD\nNO3\t17\n"
                       "REMARK1\tCode: ____",
           "1\t1\t1\t10\tCODE\n");
  }
  static void pickcust() {
    selectno(CATAREA);
    MODKEY k = modkeymake("SCR", "CUST", false);
    ASSERT_TRUE(catseek(k));
  }
};

TEST_F(ModCopy, CopyWithinTheCatalogueDiffersOnlyInKeyStampAndTemplateSwitch) {
  std::snprintf(sysvar.modswt, sizeof sysvar.modswt, "1");
  pickcust();
  keys({"CUST2", "<ENTER>"});
  modcopyas();
  std::map<std::string, std::string> a = record("SCR.CUST"), b = record("SCR.CUST2");
  ASSERT_FALSE(b.empty());
  for (const auto& [field, value] : a) {
    if (field == "MODULE" || field == "DATE" || field == "TIME" || field == "OWNER" || field == "SWT5") continue;
    EXPECT_EQ(b[field], value) << field;
  }
  EXPECT_EQ(b["MODULE"], "SCR.CUST2           ");
  EXPECT_EQ(b["SWT5"], "1");
  EXPECT_NE(b["DATE"], "19990101");
  EXPECT_EQ(a["SWT5"], "0");
  EXPECT_EQ(talkget(), 0);
}

// An existing module: "no" asks for another name, "yes" overwrites the record in place (the
// catalogue keeps one record of the key, found by the loader).
TEST_F(ModCopy, ReplacingAnExistingModuleOverwritesItsRecord) {
  module("SCR.OLD", "NAME\t'Old one'\nNO3\t5");
  selectno(CATAREA);
  int32_t count = curreccount();
  uint32_t oldrec = 0;
  {
    MODKEY k = modkeymake("SCR", "OLD", false);
    ASSERT_TRUE(catseek(k));
    oldrec = currecno();
  }
  pickcust();
  // OLD exists: no, then another name that exists, yes
  keys({"OLD ", "<ENTER>", "<ENTER>"});
  pfscriptkeys({'N', 'Y'});
  modcopyas();
  selectno(CATAREA);
  EXPECT_EQ(curreccount(), count);
  EXPECT_EQ(record("SCR.OLD")["NAME"], record("SCR.CUST")["NAME"]);
  EXPECT_EQ(record("SCR.OLD")["NO3"], record("SCR.CUST")["NO3"]);
  char name[17] = "OLD";
  MODSTATE st = modload(name, "SCR", MODMISS_QUIET);
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(currecno(), oldrec);
  modrestore(st);
}

TEST_F(ModCopy, HelpModuleNamesKeepTheirCaseAndEscCopiesNothing) {
  module("HLP.Guide", "NAME\tGuide");
  selectno(CATAREA);
  {
    MODKEY k = modkeymake("HLP", "Guide", false);
    ASSERT_TRUE(catseek(k));
  }
  keys({"Tips ", "<ENTER>"});
  modcopyas();
  EXPECT_FALSE(record("HLP.Tips").empty());
  int32_t count = (selectno(CATAREA), curreccount());
  pickcust();
  keys({"<ESC>"});
  modcopyas();
  EXPECT_EQ((selectno(CATAREA), curreccount()), count);
}

// From another directory: each pick sees the source catalogue in area 51, after a copy and
// after Esc at the name prompt; afterwards the own catalogue is back with its change log.
struct OTHERSEEN {
  std::string source, own;
  std::vector<std::string> before, after;   // area 51's table at each pick, and after it
  std::vector<std::string> filters;
};
OTHERSEEN seen;

std::string otherlist(const char*, const char*, const char*, const char*, bool, const char* expr, int, bool) {
  for (int pick = 0; pick < 2; pick++) {
    selectno(CATAREA);
    MODKEY k = modkeymake("SCR", "FOREIGN", false);
    if (!catseek(k)) return "";
    seen.before.push_back(catalogueinarea());
    evalquiet(expr, '&', true);
    seen.after.push_back(catalogueinarea());
    selectno(CATAREA);
    seen.filters.push_back(curfiltertext());
    seen.filters.push_back(std::string(ctypetext(fieldtext("MODULE"))));
  }
  return "";
}

TEST_F(ModCopy, CopyFromAnotherDirectoryPutsTheOwnCatalogueBack) {
  // the other catalogue, in a directory of a short name (the prompt holds 40 characters)
  char other[] = "/tmp/kcXXXXXX";
  ASSERT_NE(mkdtemp(other), nullptr);
  writebytes(dir.file("SCR.FOREIGN.fld"), "NAME\t'From afar'\nSWT5\t0\n");
  std::string empty = dir.file("nosys");
  ASSERT_EQ(system(("mkdir -p " + shellquote(empty)).c_str()), 0);
  std::string cmd = std::string(KST_MKCAT) + " -o " + other + " -S " + shellquote(empty) + " " +
                    shellquote(dir.file("SCR.FOREIGN.fld")) + " >/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  module("SYS.COLOR", "NO6\t1");
  std::string own = catalogueinarea();
  catreports.modulerun = otherlist;
  seen = OTHERSEEN();
  // the directory, then the name kept (Enter) at the first pick and Esc at the second
  keys({other, "<ENTER>", "<ENTER>", "<ESC>"});
  modcopy();
  ASSERT_EQ(seen.before.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_NE(seen.before[i], own) << i;
    EXPECT_EQ(seen.after[i], seen.before[i]) << i;
    EXPECT_EQ(seen.filters[2 * i], "SWT5=_MOD_SWT") << i;
    EXPECT_EQ(seen.filters[2 * i + 1], "SCR.FOREIGN         ") << i;
  }
  EXPECT_EQ(catalogueinarea(), own);
  EXPECT_EQ(CatFixture::rtrimmed(record("SCR.FOREIGN")["NAME"].c_str()), "'From afar'");
  selectno(CATAREA);
  EXPECT_TRUE(curhaslog());
  EXPECT_EQ(modcopystate.sourcedir, other);
  // a directory without a catalogue: warning 71, the own catalogue stays
  keys({"/nonexistent/dir", "<ENTER>"});
  pfscriptkeys({13});   // the warning's OK
  modcopy();
  EXPECT_EQ(catalogueinarea(), own);
  system((std::string("rm -rf ") + other).c_str());
}

// The same through the module list itself (TAB.MODLIST of the other catalogue, which shows its
// one ordinary module): a copy, then Esc at the name prompt, then Esc in the list.
TEST_F(ModCopy, TheModuleListGoesOnOverTheOtherCatalogue) {
  char other[] = "/tmp/kcXXXXXX";
  ASSERT_NE(mkdtemp(other), nullptr);
  writebytes(dir.file("SCR.FOREIGN.fld"), "NAME\t'From afar'\nSWT5\t0\n");
  std::string cmd = std::string(KST_MKCAT) + " -o " + other + " " + shellquote(dir.file("SCR.FOREIGN.fld")) +
                    " >/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string own = catalogueinarea();
  keys({other, "<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>", "<ESC>", "<ESC>"});
  modcopy();
  EXPECT_EQ(catalogueinarea(), own);
  EXPECT_EQ(CatFixture::rtrimmed(record("SCR.FOREIGN")["NAME"].c_str()), "'From afar'");
  EXPECT_EQ(areanum(), 1);
  system((std::string("rm -rf ") + other).c_str());
}

}  // namespace
