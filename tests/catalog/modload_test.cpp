// The module catalogue and its loader: an empty catalogue's structure, lookups by kind and name
// with the shared TAB.BROWSE and SCR.EDIT records, the miss modes, the return to the caller's
// area and record, stamps, module records written and modules created.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "langcore/coreset.h"
#include "core/report.h"
#include "langcore/big5text.h"
#include "core/resolve.h"
#include "core/uitext.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/workarea.h"
#include "tests/support/testsupport.h"

namespace {

constexpr int64_t EPOCH = 1709640000;   // 2024-03-05

std::string pad(const std::string& key) { return key + std::string(20 - key.size(), ' '); }

std::string two(int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }

std::string field(const char* name) { return ctypetext(fieldtext(name)); }

class Catalogue : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.file("SYSTEM.DBF");

  void SetUp() override {
    resolvereset();
    arealistreset();
    langreset();
    sysvarreset();
    memvarinit();
    errorreset();
    errorhook(nullptr);
    reportlogreset();
    pfuiheadless();
    pfclockfake(EPOCH, 0);
    runkind = 0;
    ASSERT_EQ(cataloguecreate(file.c_str()), 0);
    ASSERT_EQ(catalogueopen(file.c_str()), 0);
  }
  void TearDown() override {
    arealistreset();
    pfclockreal();
    runkind = 0;
  }

  // Appends a record to the catalogue in natural order; the caller's area stays current.
  void add(const std::string& key, bool deleted = false) {
    int caller = areanum();
    selectno(CATAREA);
    curappend();
    curreplace("MODULE", key.c_str());
    curreplace("NAME", key.c_str());
    if (deleted) curdelete();
    selectno(caller);
  }

  // The MODULE of the current catalogue record after a lookup, "" at end of file.
  std::string current() {
    selectno(CATAREA);
    return cureof() ? "" : field("MODULE");
  }
};

TEST_F(Catalogue, AnEmptyCatalogueHasTheModuleFieldsAndOpensInAreaFiftyOne) {
  EXPECT_EQ(areanum(), 1);   // the caller's area again
  ASSERT_GE(arearecnoof(CATAREA), 0);
  const WORKAREA* w = arealist.slots[CATAREA];
  EXPECT_EQ(w->hdr.format, 0xA3);
  EXPECT_EQ(w->hdr.sysmark, 0x1A);
  EXPECT_EQ(w->fieldcount, 47);
  selectno(CATAREA);
  EXPECT_EQ(curreccount(), 0);
  const struct {
    const char* name;
    char type;
    int len;
  } fields[] = {{"MODULE", 'C', 20}, {"NAME", 'C', 60},    {"DATE", 'C', 8},    {"TIME", 'C', 8},
                {"OWNER", 'C', 20},  {"REMARK", 'M', 10},  {"NAME1", 'C', 16},  {"SIGN2", 'C', 60},
                {"SIGN5", 'C', 60},  {"NO1", 'N', 3},      {"NO20", 'N', 3},    {"NO21", 'N', 5},
                {"NO24", 'N', 5},    {"SWT1", 'C', 1},     {"SWT5", 'C', 1},    {"REMARK1", 'M', 10},
                {"REMARK4", 'M', 10}, {"OBJ1", 'M', 10},   {"OBJ3", 'M', 10}};
  for (const auto& f : fields) {
    int len = 0, dec = -1;
    EXPECT_EQ(fieldinfo(f.name, &len, &dec), f.type) << f.name;
    EXPECT_EQ(len, f.len) << f.name;
    EXPECT_EQ(dec, 0) << f.name;
  }
}

TEST_F(Catalogue, ModloadFindsRecordsByKindAndName) {
  add("TAB.BROWSE2");   // before TAB.BROWSE in natural order, after it in key order
  add("TAB.BROWSE");
  add("SCR.EDIT");
  add("INT.MAIN");
  add("HLP.Help");
  add("INT.OLD", true);
  add("INT.ABCDEFGHIJKLMNOP");
  const struct {
    const char* name;
    const char* kind;
    const char* found;    // "" when missing
    const char* buffer;   // the caller's name afterwards
  } cases[] = {
      {"main", "INT", "INT.MAIN", "MAIN"},
      {"BROWSE7", "TAB", "TAB.BROWSE", "BROWSE7"},          // shared browse record
      {"BROWSE", "TAB", "TAB.BROWSE", "BROWSE"},
      {"BROWSE/", "TAB", "TAB.BROWSE", "BROWSE/"},
      {"BROWSE\xA4\x40", "TAB", "TAB.BROWSE", "BROWSE\xA4\x40"},   // a Big5 byte counts as "up to 9"
      {"BROWSE2", "TAB", "TAB.BROWSE", "BROWSE2"},          // cut too: the first key that begins so
      {"browsex", "TAB", "", "BROWSEX"},                    // not cut, missing
      {"EDIT 3", "SCR", "SCR.EDIT", "EDIT 3"},
      {"Help", "HLP", "HLP.Help", "Help"},                  // help names keep their case
      {"help", "HLP", "", "help"},
      {"OLD", "INT", "INT.OLD", "OLD"},                     // DELETED off: deleted records count
      {"abcdefghijklmnopq", "INT", "INT.ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ"},   // cut at 16
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    MODSTATE st = modload(name.data(), c.kind, MODMISS_QUIET);
    EXPECT_EQ(st.status, *c.found ? 0 : 1) << c.name;
    EXPECT_EQ(areanum(), CATAREA) << c.name;
    EXPECT_EQ(current(), *c.found ? pad(c.found) : "") << c.name;
    EXPECT_EQ(name, c.buffer) << c.name;
    modrestore(st);
  }
  EXPECT_EQ(reportlog().count, 0);   // quiet mode

  deletedset(1);
  char old[] = "OLD";
  MODSTATE st = modload(old, "INT", MODMISS_QUIET);
  EXPECT_EQ(st.status, 1);
  modrestore(st);
}

// Under language 2 a system module (SWT5 "2") loads its English form "KIND.NAME@2" where the
// catalogue has one; language 1, an application module and a module without the form load the
// record itself. The caller's name gets no suffix.
TEST_F(Catalogue, ASystemModuleLoadsItsFormOfTheLanguageInForce) {
  auto addswt = [&](const std::string& key, const char* swt5) {
    add(key);
    selectno(CATAREA);
    curreplace("SWT5", swt5);
    selectno(1);
  };
  addswt("SCR.GENMAIN", "2");
  addswt("SCR.GENMAIN@2", "2");
  addswt("SCR.GENTOOL", "2");
  addswt("SCR.MINE", "0");
  addswt("SCR.MINE@2", "2");
  struct CASE {
    int language;
    const char* name;
    const char* loaded;
  } cases[] = {{1, "GENMAIN", "SCR.GENMAIN"}, {2, "GENMAIN", "SCR.GENMAIN@2"}, {2, "genmain", "SCR.GENMAIN@2"},
               {2, "GENTOOL", "SCR.GENTOOL"}, {2, "MINE", "SCR.MINE"}};
  for (const CASE& c : cases) {
    uilanguage = c.language;
    char name[32];
    std::snprintf(name, sizeof name, "%s", c.name);
    selectno(1);
    MODSTATE st = modload(name, "SCR", MODMISS_QUIET);
    EXPECT_EQ(st.status, 0) << c.name;
    EXPECT_EQ(current(), pad(c.loaded)) << c.language << " " << c.name;
    EXPECT_STREQ(name, big5upper(c.name).c_str());
    modrestore(st);
    EXPECT_EQ(areanum(), 1);
  }
  uilanguage = 1;
}

TEST_F(Catalogue, MissingModulesInReportMode) {
  add("INT.MAIN");
  const struct {
    const char* name;
    const char* kind;
    uint8_t kind5;
    const char* dbfname;
    int reports;
    const char* text;
    bool stopped;
  } cases[] = {
      {"NOSUCH", "INT", 0, "", 1, "INT.NOSUCH          ", false},
      {"BROWSEX", "TAB", 0, "", 1, "TAB.BROWSEX         ", false},
      {"BROWSE1", "TAB", 0, "", 1, "TAB.BROWSE", false},   // the cut key is reported
      {"MAIN", "SCR", 0, "", 0, "", true},                 // the running module stops, silently
      {"CUST", "DBF", 5, "", 0, "", false},                // rules of a table, DBFNAME blank
      {"CUST", "DBF", 5, "01", 1, "DBF.CUST            ", false},
  };
  for (const auto& c : cases) {
    reportlogreset();
    langreset();
    runkind = c.kind5;
    resolveset.dbfname = c.dbfname;
    std::string name = c.name;
    MODSTATE st = modload(name.data(), c.kind, MODMISS_REPORT);
    EXPECT_EQ(st.status, 1) << c.name;
    EXPECT_TRUE(cureof()) << c.name;
    EXPECT_EQ(reportlog().count, c.reports) << c.name;
    if (c.reports) {
      EXPECT_EQ(reportlog().num, 83) << c.name;
      EXPECT_EQ(reportlog().text, c.text) << c.name;
    }
    EXPECT_EQ(lang.modstep == STEPSTOP, c.stopped) << c.name;
    modrestore(st);
  }
}

TEST_F(Catalogue, ModrestoreReturnsToTheCallersAreaAndRecord) {
  for (const char* key : {"INT.A", "INT.B", "INT.C", "INT.D"}) add(key);
  selectno(CATAREA);
  curgoto(2);
  selectno(3);

  char name[] = "D";
  MODSTATE st = modload(name, "INT", MODMISS_REPORT);
  EXPECT_EQ(st.area, 3);
  EXPECT_EQ(st.recno, 2u);
  EXPECT_EQ(currecno(), 4u);
  selectno(7);   // the caller moves on between the pair
  modrestore(st);
  EXPECT_EQ(areanum(), 3);
  EXPECT_EQ(arearecnoof(CATAREA), 2);

  // Without a name: area 51 current, nothing sought
  st = modload(nullptr, "INT", MODMISS_REPORT);
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(areanum(), CATAREA);
  EXPECT_EQ(currecno(), 2u);
  modrestore(st);
  EXPECT_EQ(areanum(), 3);
  EXPECT_EQ(reportlog().count, 0);

  // System areas not usable: the caller's area is left alone
  areamaxset(0);
  st = modload(name, "INT", MODMISS_QUIET);
  EXPECT_EQ(st.status, 1);
  EXPECT_EQ(reportlog().num, 123);
  EXPECT_EQ(areanum(), 3);
  modrestore(st);
  EXPECT_EQ(areanum(), 3);
  EXPECT_EQ(arearecnoof(CATAREA), 2);
}

TEST_F(Catalogue, TheModuleRunnerReachesTheCatalogueThroughTheLoader) {
  add("INT.A");
  add("INT.MAIN");
  modloadinstall();
  selectno(4);
  char name[] = "main";
  MODPLACE place = modloadcall(name, "INT", 0);
  EXPECT_EQ(place.missing, 0);
  EXPECT_EQ(current(), pad("INT.MAIN"));
  EXPECT_STREQ(name, "MAIN");
  modrestorecall(place);
  EXPECT_EQ(areanum(), 4);
  char other[] = "NONE";
  EXPECT_EQ(modloadcall(other, "INT", 2).missing, 1);
  modseam = MODSEAM();
}

TEST_F(Catalogue, ALookupKeepsTheCallersOwnCatalogueLock) {
  add("INT.A");
  add("INT.B");
  selectno(CATAREA);
  curgoto(1);
  ASSERT_TRUE(currlock(1));
  char name[] = "B";
  modrestore(modload(name, "INT", MODMISS_REPORT));
  EXPECT_EQ(arealist.slots[CATAREA]->lockedrec, 1);
  EXPECT_FALSE(arealist.slots[CATAREA]->tablelocked);

  curunlock();
  modrestore(modload(name, "INT", MODMISS_REPORT));   // its own lock is given back
  EXPECT_EQ(arealist.slots[CATAREA]->lockedrec, -1);
  EXPECT_FALSE(arealist.slots[CATAREA]->tablelocked);
}

TEST_F(Catalogue, StampWritesDateTimeAndUserCode) {
  add("INT.A");
  std::strcpy(sysvar.usercode, "ADM");
  selectno(CATAREA);
  curgoto(1);
  modstamp();
  PFTIME t = pfnow();
  std::string date = std::to_string(t.year * 10000 + t.month * 100 + t.day);
  std::string time = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
  EXPECT_EQ(field("DATE"), date);
  EXPECT_EQ(field("TIME"), time);
  EXPECT_EQ(field("OWNER"), pad("ADM"));
}

TEST_F(Catalogue, ModulewriteAddsOrReplacesTheRecordAndPutsTheCallerBack) {
  add("INT.OTHER");
  selectno(CATAREA);
  curgoto(1);
  selectno(2);
  std::strcpy(sysvar.usercode, "DEV");

  ASSERT_EQ(modulewrite("INT.main", "REMARK3", "? 1\r\nRETURN", "4.INTSAY\t|1"), 0);
  ASSERT_EQ(modulewrite("TAB.INTSYX", "REMARK1", "IF cond :INTGOIF(cond,endi)", nullptr), 0);
  EXPECT_EQ(areanum(), 2);
  EXPECT_EQ(arearecnoof(CATAREA), 1);

  char name[] = "MAIN";
  MODSTATE st = modload(name, "INT", MODMISS_REPORT);
  ASSERT_EQ(st.status, 0);
  EXPECT_EQ(field("REMARK3"), "? 1\r\nRETURN");
  EXPECT_EQ(field("OBJ1"), "4.INTSAY\t|1");
  EXPECT_EQ(field("OWNER"), pad("DEV"));
  EXPECT_EQ(field("DATE").size(), 8u);
  modrestore(st);

  // Written again: the same record, a null object keeps OBJ1
  ASSERT_EQ(modulewrite("INT.MAIN", "REMARK3", "RETURN", nullptr), 0);
  selectno(CATAREA);
  EXPECT_EQ(curreccount(), 3);
  st = modload(name, "INT", MODMISS_REPORT);
  EXPECT_EQ(field("REMARK3"), "RETURN");
  EXPECT_EQ(field("OBJ1"), "4.INTSAY\t|1");
  modrestore(st);

  // A shared name is written under its own key, never into TAB.BROWSE
  add("TAB.BROWSE");
  ASSERT_EQ(modulewrite("TAB.BROWSE7", "REMARK3", "x", nullptr), 0);
  selectno(CATAREA);
  EXPECT_EQ(curreccount(), 5);

  EXPECT_EQ(modulewrite("INTMAIN", "REMARK3", "x", nullptr), 48);
}

TEST_F(Catalogue, MissingModulesCreatedOnRequest) {
  add("SCR.OLD");
  const struct {
    const char* modswt;
    const char* name;
    const char* kind;
    std::initializer_list<int> keys;   // the SURE box's answer
    uint8_t status;
    int beeps;
  } cases[] = {
      {"0", "NEW", "SCR", {'Y'}, 0, 1},    // the SURE box beeps
      {"0", "OTHER", "SCR", {'N'}, 1, 1},
      {"2", "NEW2", "SCR", {'Y'}, 1, 2},   // only help modules may be added: the bell
      {"2", "Page", "HLP", {'Y'}, 0, 1},
  };
  coreset.bell = true;
  for (const auto& c : cases) {
    std::strcpy(sysvar.modswt, c.modswt);
    std::strcpy(sysvar.usercode, "DEV");
    pfscriptkeys(c.keys);
    int beeps = pfbeepcount();
    std::string name = c.name;
    MODSTATE st = modload(name.data(), c.kind, MODMISS_CREATE);
    EXPECT_EQ(st.status, c.status) << c.name;
    EXPECT_EQ(pfbeepcount() - beeps, c.beeps) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(field("MODULE"), pad(std::string(c.kind) + "." + c.name)) << c.name;
      EXPECT_EQ(field("SWT5"), c.modswt) << c.name;
      EXPECT_EQ(field("OWNER"), pad("DEV")) << c.name;
    }
    modrestore(st);
  }
  selectno(CATAREA);
  EXPECT_EQ(curreccount(), 3);

  // An existing key is warning 27; the catalogue stays where it was
  curgoto(1);
  std::strcpy(sysvar.modswt, "0");
  pfscriptkeys({13});
  EXPECT_EQ(modfromtemplate("SCR.NEW", "SCR"), 1);
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_NE(errorstate.box.text.find(pad("SCR.NEW")), std::string::npos);
  EXPECT_EQ(currecno(), 1u);
  EXPECT_EQ(curreccount(), 3);
}

}  // namespace
