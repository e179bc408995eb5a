// Relations and dictionary rules over ORDERS, CUSTOMER and ITEMS: relations follow the parent,
// one-to-many scope and the right letter that hides every item, post rules on change, delete
// and recall, count rules, a missing parent asked for and appended, cascade delete taking back
// the children's posts, the rule switch, the row mask, and cyclic rules that stop. After every
// rule the current area and each area's record, scope and lock equal what they were before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "lang/edition.h"
#include "lang/intp.h"
#include "lang/rights.h"
#include "lang/rules.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

struct SNAP {
  int current;
  std::vector<std::string> areas;   // record, scope and lock of areas 1 to 3
  bool operator==(const SNAP&) const = default;
};

SNAP snapshot() {
  SNAP s{areanum(), {}};
  for (int a = 1; a <= 3; ++a) {
    WORKAREA* w = arealist.slots[a];
    if (!w) continue;
    s.areas.push_back(std::to_string(w->recno) + "|" + scopekeytext(w->scopetop) + "|" +
                      scopekeytext(w->scopebot) + "|" + std::to_string(w->lockedrec) + "|" +
                      std::to_string(w->tablelocked));
  }
  return s;
}

std::string field(const char* ref) {
  char* v = nullptr;
  char t = 0;
  int n = fieldvalue(ref, &v, &t);
  return n > 0 ? std::string(v, size_t(n)) : std::string();
}

class Rules : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    arealistreset();
    rightsreset();
    rulesreset();
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    make("CUSTOMER", "CUSTNO\tC\t4\t0\nNAME\tC\t8\t0\nORDERS\tN\t4\t0", "CUSTNO\tCUSTNO\n",
         {{"C001", "ANN", "0"}, {"C002", "BOB", "0"}});
    make("ORDERS", "ONO\tC\t4\t0\nCUSTNO\tC\t4\t0\nTOTAL\tN\t8\t2\nLINES\tN\t4\t0",
         "ONO\tONO\n", {{"O001", "C001", "0", "0"}, {"O002", "C002", "0", "0"},
                        {"O003", "C009", "0", "0"}});
    make("ITEMS", "ONO\tC\t4\t0\nLINE\tC\t2\t0\nQTY\tN\t6\t2", "KEY\tONO+LINE\n", {});
    areaselect(1);
  }
  void TearDown() override {
    rulesreset();
    scopemovedset(nullptr);
    wholehooks = WHOLEHOOKS();
    modseam = MODSEAM();
    arealistreset();
    rightsreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    sysvarreset();
    enginereset();
  }
  void make(const char* name, const char* stru, const char* tags,
            std::vector<std::vector<const char*>> rows) {
    std::string path = dir.file(std::string(name) + ".DBF");
    ASSERT_EQ(dbfcreatetext(path.c_str(), stru), 0);
    ASSERT_EQ(areaselect(0), 0);
    ASSERT_EQ(curuse(path.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, tags, BUILDPROD), 0) << reportlog().num;
    ASSERT_EQ(curorderset(1), 0);
    for (auto& r : rows) {
      curappend();
      for (size_t i = 0; i < r.size(); ++i) curreplace(arealist.cur->fields[i].name, r[i]);
    }
  }
  // An item for order o, line l, quantity q appended with its rules.
  void additem(const char* o, const char* l, const char* q) {
    areaselectalias("ITEMS");
    curappend();
    curreplace("ONO", o);
    curreplace("LINE", l);
    rulereplacenum("QTY", std::stod(q), 0);
    ruleappend();
  }
  // A numeric field of the record whose first field is key, found by reading every record.
  double num(const char* alias, const char* key, const char* name) {
    int home = areanum();
    areaselectalias(alias);
    WORKAREA* w = arealist.cur;
    uint32_t keep = w->recno;
    double x = -1;
    int keepdel = deletedget();
    deletedset(0);
    for (int32_t n = 1; n <= curreccount(); ++n) {
      curgoto(n);
      if (field(w->fields[0].name) == key) x = std::stod(field(name));
    }
    deletedset(keepdel);
    curgoto(int32_t(keep));
    areaselect(home);
    return x;
  }
};

TEST_F(Rules, RelationsFollowTheParent) {
  areaselectalias("ORDERS");
  relationset("CUSTNO", "CUSTOMER", '0');
  relationset("ONO", "ITEMS", '2');
  additem("O001", "01", "2");
  additem("O001", "02", "3");
  additem("O002", "01", "5");
  areaselectalias("ORDERS");
  struct CASE {
    int32_t order;
    const char* customer;   // CUSTOMER's CUSTNO after the move (blank at the end or record 0)
    bool customereof;
    const char* scope;
    const char* item;       // ITEMS' first line in scope, "" when none
  } cases[] = {
      {1, "C001", false, "O001", "O00101"},
      {2, "C002", false, "O002", "O00201"},
      {3, "    ", true, "O003", ""},
      {0, "    ", false, "\n", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.order);
    curgoto(c.order);
    SNAP before = snapshot();
    relationsync(false, 0, true);
    EXPECT_EQ(snapshot().current, before.current);
    EXPECT_EQ(snapshot().areas[1], before.areas[1]);   // ORDERS
    EXPECT_EQ(field("CUSTOMER->CUSTNO"), c.customer);
    areaselectalias("CUSTOMER");
    EXPECT_EQ(cureof(), c.customereof);
    if (c.order == 0) {
      EXPECT_EQ(currecno(), 0u);
    }
    areaselectalias("ITEMS");
    EXPECT_STREQ(scopekeytext(arealist.cur->scopetop), c.scope);
    EXPECT_STREQ(scopekeytext(arealist.cur->scopebot), c.scope);
    EXPECT_EQ(cureof() ? std::string() : field("ONO") + field("LINE"), c.item);
    areaselectalias("ORDERS");
  }
  // a one-to-many child with right letter 5 shows nothing
  arearightset(3, '5');
  curgoto(1);
  relationsync(false, 0, true);
  areaselectalias("ITEMS");
  EXPECT_TRUE(cureof());
  arearightset(3, '0');

  // the rule switch off: kind 2 is not followed, kind 0 still is
  areaselectalias("ORDERS");
  sysvar.sysrelation = 0;
  curgoto(2);
  relationsync(false, 0, true);
  EXPECT_EQ(arealist.slots[1]->recno, 2u);   // CUSTOMER
  EXPECT_STREQ(scopekeytext(arealist.slots[3]->scopetop), "\n");
  sysvar.sysrelation = 1;

  // an empty expression drops the first relation
  relationset("", "CUSTOMER", '0');
  ASSERT_EQ(rulelist(areanum()).size(), 1u);
  EXPECT_EQ(rulelist(areanum())[0].alias, "ITEMS");
}

TEST_F(Rules, PostRulesOnChangeDeleteAndRecall) {
  areaselectalias("ITEMS");
  dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n3\tORDERS\tONO\tLINES\t1\n", true, "");
  ASSERT_EQ(rulelist(areanum()).size(), 2u);
  EXPECT_EQ(rulelist(areanum())[0].refs, "ONO       ,QTY       ,");
  areaselectalias("ORDERS");
  curgoto(2);
  SNAP before = snapshot();
  additem("O001", "01", "2");
  additem("O001", "02", "3");
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 5);
  EXPECT_EQ(num("ORDERS", "O001", "LINES"), 2);

  // a change subtracts the old quantity and adds the new one
  areaselectalias("ITEMS");
  curgoto(1);
  before = snapshot();
  rulereplacenum("QTY", 7, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 10);

  before = snapshot();
  ruledelete();
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(curdeleted());
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 3);
  EXPECT_EQ(num("ORDERS", "O001", "LINES"), 1);

  before = snapshot();
  EXPECT_TRUE(rulerecall());
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(curdeleted());
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 10);
  EXPECT_EQ(num("ORDERS", "O001", "LINES"), 2);

  // the rule switch off: no rule runs
  sysvar.sysrelation = 0;
  rulereplacenum("QTY", 1, 0);
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 10);
  sysvar.sysrelation = 1;
}

TEST_F(Rules, MissingParentIsAskedForAndAppended) {
  areaselectalias("ITEMS");
  dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n", true, "");
  pfscriptkeys({'y'});
  additem("O777", "01", "4");
  EXPECT_EQ(num("ORDERS", "O777", "TOTAL"), 4);
  EXPECT_EQ(curreccount(), 1);
  areaselectalias("ORDERS");
  EXPECT_EQ(curreccount(), 4);

  // no: the post fails and nothing is appended
  pfscriptkeys({'n'});
  additem("O888", "01", "4");
  areaselectalias("ORDERS");
  EXPECT_EQ(curreccount(), 4);

  // a key with a blank piece fails without asking
  additem("    ", "01", "4");
  areaselectalias("ORDERS");
  EXPECT_EQ(curreccount(), 4);
  EXPECT_FALSE(pfkeywaiting());
}

TEST_F(Rules, CascadeDeleteTakesBackTheChildrensPosts) {
  areaselectalias("ITEMS");
  dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n", true, "");
  additem("O001", "01", "2");
  additem("O001", "02", "3");
  additem("O002", "01", "5");
  areaselectalias("ORDERS");
  dictrulesfromtext("2\tITEMS\tONO\t\t\n", true, "");
  ASSERT_EQ(rulelist(areanum()).size(), 1u);
  areaselectalias("ITEMS");
  curgoto(3);
  areaselectalias("ORDERS");
  curgoto(1);
  SNAP before = snapshot();
  ruledelete();
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(curdeleted());
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 0);
  EXPECT_EQ(num("ORDERS", "O002", "TOTAL"), 5);
  areaselectalias("ITEMS");
  std::string marks;
  for (int32_t n = 1; n <= 3; ++n) {
    curgoto(n);
    marks += curdeleted() ? '*' : ' ';
  }
  EXPECT_EQ(marks, "** ");
  curgoto(3);

  areaselectalias("ORDERS");
  before = snapshot();
  EXPECT_TRUE(rulerecall());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 5);
}

TEST_F(Rules, MaskAndCyclicRules) {
  areaselectalias("ITEMS");
  // the first row's target is not open and is kept (a post); the mask drops the second
  dictrulesfromtext("3\tNOWHERE\tONO\tTOTAL\tQTY\n3\tORDERS\tONO\tTOTAL\tQTY\n"
                    "3\tORDERS\tONO\tLINES\t1\n",
                    false, "101");
  ASSERT_EQ(rulelist(areanum()).size(), 2u);
  EXPECT_EQ(rulelist(areanum())[1].field, "LINES");
  // relation rows whose target is not open are dropped; the mask still pairs by row
  dictrulesfromtext("0\tNOWHERE\tONO\t\t\n0\tORDERS\tONO\t\t\n0\tCUSTOMER\tONO\t\t\n",
                    false, "101");
  ASSERT_EQ(rulelist(areanum()).size(), 1u);
  EXPECT_EQ(rulelist(areanum())[0].alias, "CUSTOMER");

  // two replace rules feeding each other stop at the depth limit
  areaselectalias("ORDERS");
  dictrulesfromtext("4\t\tONO\tLINES\tTOTAL+1\n4\t\tONO\tTOTAL\tLINES+1\n", false, "");
  curgoto(1);
  SNAP before = snapshot();
  rulereplacenum("TOTAL", 1, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_GT(num("ORDERS", "O001", "TOTAL"), 1);
}

// The record loop of a scoped command brings CUSTOMER along with ORDERS.
TEST_F(Rules, ScopeLoopMovesRelatedAreas) {
  rulesinstall();
  areaselectalias("ORDERS");
  relationset("CUSTNO", "CUSTOMER", '0');
  std::string seen;
  ASSERT_EQ(dbfscopestart(arealist.cur, -1), 0);
  while (dbfscopenext(arealist.cur) == 0) seen += field("CUSTOMER->NAME") + "|";
  EXPECT_EQ(seen, "ANN     |BOB     |        |");
  EXPECT_EQ(curaliastext(), std::string("ORDERS"));
}

// The rows come from the catalogue's dictionary record; a missing record changes nothing.
std::string catalogue;   // REMARK3 of the stub's only record "DBF.ITEMS"
int catarea = 0;
MODPLACE stubload(char* name, const char* kind, int) {
  MODPLACE p;
  p.area = int16_t(areanum());
  if (std::string(kind) + "." + name != "DBF.ITEMS") return p;
  areaselect(catarea);
  p.missing = 0;
  curgoto(1);
  curreplace("REMARK3", catalogue.c_str());
  return p;
}
void stubrestore(const MODPLACE& p) { areaselect(p.area); }

TEST_F(Rules, LoadFromTheCatalogue) {
  make("SYSTEM", "MODULE\tC\t20\t0\nREMARK3\tC\t200\t0", "MODULE\tMODULE\n",
       {{"DBF.ITEMS", ""}});
  catarea = areanum();
  modseam.load = stubload;
  modseam.restore = stubrestore;
  catalogue = "3\tORDERS\tONO\tTOTAL\tQTY\n2\tNOWHERE\tONO\t\t\n";
  areaselectalias("ITEMS");
  EXPECT_EQ(dictrulesload("", true, ""), 0);
  EXPECT_EQ(curaliastext(), std::string("ITEMS"));
  ASSERT_EQ(rulelist(areanum()).size(), 1u);
  EXPECT_EQ(rulelist(areanum())[0].kind, '3');
  catalogue = "";
  EXPECT_EQ(dictrulesload("ITEMS", true, ""), 0);
  EXPECT_EQ(rulelist(areanum()).size(), 1u);
  EXPECT_EQ(dictrulesload("OTHER", true, ""), 1);
  EXPECT_EQ(rulelist(areanum()).size(), 1u);
  dictrulesfree();
  EXPECT_TRUE(rulelist(areanum()).empty());
}

}  // namespace
