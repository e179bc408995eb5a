// Relations and dictionary rules over ORDERS, CUSTOMER and ITEMS: relations follow the parent,
// one-to-many scope and the right letter that hides every item, post rules on change, delete
// and recall, count rules, a missing parent asked for and appended, cascade delete taking back
// the children's posts, children duplicated for a copied parent, fill rules, the rule switch,
// the row mask, cyclic rules that stop, and a parent record another process holds locked. After
// every rule the current area and each area's record, scope and lock equal what they were
// before. Every test runs in the three editions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/editioninstall.h"
#include "lang/intp.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbflock.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/fieldstore.h"
#include "table/rules.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

struct SNAP {
  int current;
  std::vector<std::string> areas;   // record, scope and lock of each open area
  bool operator==(const SNAP&) const = default;
};

SNAP snapshot() {
  SNAP s{areanum(), {}};
  for (int a = 1; a <= AREAS; ++a) {
    WORKAREA* w = arealist.slots[a];
    if (!w) continue;
    s.areas.push_back(std::to_string(w->recno) + "|" + scopekeytext(w->scopetop) + "|" +
                      scopekeytext(w->scopebot) + "|" + std::to_string(dbfscopenone(w)) + "|" +
                      std::to_string(w->lockedrec) + "|" + std::to_string(w->tablelocked));
  }
  return s;
}

std::string field(const char* ref) {
  char* v = nullptr;
  char t = 0;
  int n = fieldvalue(ref, &v, &t);
  return n > 0 ? std::string(v, size_t(n)) : std::string();
}

class Rules : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    arealistreset();
    rightsreset();
    rulesreset();
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    make("CUSTOMER", "CUSTNO\tC\t4\t0\nNAME\tC\t8\t0\nORDERS\tN\t4\t0", "CUSTNO\tCUSTNO\n",
         {{"C001", "ANN", "0"}, {"C002", "BOB", "0"}});
    make("ORDERS", "ONO\tC\t4\t0\nCUSTNO\tC\t4\t0\nTOTAL\tN\t8\t2\nLINES\tN\t4\t0",
         "ONO\tONO\n", {{"O001", "C001", "0", "0"}, {"O002", "C002", "0", "0"},
                        {"O003", "C009", "0", "0"}});
    make("ITEMS", "ONO\tC\t4\t0\nLINE\tC\t2\t0\nQTY\tN\t6\t2\nCUSTNO\tC\t4\t0\nOWNER\tC\t4\t0",
         "KEY\tONO+LINE\n", {});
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
    pfclockreal();
    pfuiheadless();
  }
  void make(const char* name, const char* stru, const char* tags,
            const std::vector<std::vector<const char*>>& rows) {
    maketable(dir.file(std::string(name) + ".DBF"), stru, tags, rows);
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
  // Items 2 and 3 of O001 and 5 of O002 posting into the orders' TOTAL; ORDERS deletes,
  // recalls and copies its items.
  void ordersanditems() {
    areaselectalias("ITEMS");
    dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n", true, "");
    additem("O001", "01", "2");
    additem("O001", "02", "3");
    additem("O002", "01", "5");
    areaselectalias("ORDERS");
    dictrulesfromtext("2\tITEMS\tONO\t\t\n", true, "");
    ASSERT_EQ(rulelist(areanum()).size(), 1u);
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

TEST_P(Rules, RelationsFollowTheParent) {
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
    bool none;              // ITEMS' scope holds no record
    const char* item;       // ITEMS' first line in scope, "" when none
  } cases[] = {
      {1, "C001", false, "O001", false, "O00101"},
      {2, "C002", false, "O002", false, "O00201"},
      {3, "    ", true, "O003", false, ""},
      {4, "    ", true, "    ", false, ""},   // past the end: the blank record's key
      {0, "    ", false, "", true, ""},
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
    EXPECT_EQ(dbfscopenone(arealist.cur), c.none);
    EXPECT_EQ(cureof() ? std::string() : field("ONO") + field("LINE"), c.item);
    areaselectalias("ORDERS");
  }
  // a one-to-many child with right letter 5 shows nothing
  arearightset(3, '5');
  curgoto(1);
  relationsync(false, 0, true);
  areaselectalias("ITEMS");
  EXPECT_TRUE(dbfscopenone(arealist.cur));
  EXPECT_TRUE(cureof());
  curgobottom();
  EXPECT_TRUE(cureof());
  curgoto(1);   // GO n is not limited by the scope
  EXPECT_EQ(currecno(), 1u);
  arearightset(3, '0');
  // a one-to-one target whose records the user may not change goes to record 0
  arearightset(1, '5');
  areaselectalias("ORDERS");
  relationsync(false, 0, true);
  EXPECT_EQ(arealist.slots[1]->recno, 0u);
  arearightset(1, '0');

  // the rule switch off: kind 2 is not followed, kind 0 still is
  areaselectalias("ORDERS");
  sysvar.sysrelation = 0;
  curgoto(2);
  relationsync(false, 0, true);
  EXPECT_EQ(arealist.slots[1]->recno, 2u);   // CUSTOMER
  EXPECT_STREQ(scopekeytext(arealist.slots[3]->scopetop), "O001");   // not moved to O002
  sysvar.sysrelation = 1;

  // an empty expression drops the first relation
  relationset("", "CUSTOMER", '0');
  ASSERT_EQ(rulelist(areanum()).size(), 1u);
  EXPECT_EQ(rulelist(areanum())[0].alias, "ITEMS");

  // with the rule switch off "." is followed and "1" is not
  dictrulesfromtext("1\tCUSTOMER\tCUSTNO\t\t\n.\tITEMS\tONO\t\t\n", false, "");
  arealist.slots[1]->recno = 1;
  sysvar.sysrelation = 0;
  curgoto(2);
  relationsync(false, 0, true);
  EXPECT_EQ(arealist.slots[1]->recno, 1u);
  EXPECT_STREQ(scopekeytext(arealist.slots[3]->scopetop), "O002");
  sysvar.sysrelation = 1;
  relationsync(false, 0, true);
  EXPECT_EQ(arealist.slots[1]->recno, 2u);
}

TEST_P(Rules, PostRulesOnChangeDeleteAndRecall) {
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

TEST_P(Rules, MissingParentIsAskedForAndAppended) {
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

  // a parent that the filter and scope of ORDERS hide is still found: nothing is appended
  ASSERT_EQ(dbfsetfilter(arealist.cur, "ONO <> 'O001'"), 0);
  dbfsetscope(arealist.cur, "O002", "O002");
  additem("O001", "02", "1");
  areaselectalias("ORDERS");
  EXPECT_EQ(curreccount(), 4);
  EXPECT_STREQ(dbffiltertext(arealist.cur), "ONO <> 'O001'");
  EXPECT_STREQ(scopekeytext(arealist.cur->scopetop), "O002");
  dbfsetfilter(arealist.cur, nullptr);
  dbfsetscope(arealist.cur, nullptr, nullptr);
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 1);
}

TEST_P(Rules, CascadeDeleteTakesBackTheChildrensPosts) {
  ordersanditems();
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

TEST_P(Rules, MaskAndCyclicRules) {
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
TEST_P(Rules, ScopeLoopMovesRelatedAreas) {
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

TEST_P(Rules, LoadFromTheCatalogue) {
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

// The scope that holds no record hides every record of a numeric tag too, those keyed 0
// included, and ends when a bound is set again.
TEST_P(Rules, NoRecordScopeOnANumericTag) {
  make("NUMS", "N\tN\t4\t0", "N\tN\n", {{"0"}, {"3"}, {"0"}});
  WORKAREA* w = arealist.cur;
  dbfsetscopenone(w);
  curgotop();
  EXPECT_TRUE(cureof());
  curgobottom();
  EXPECT_TRUE(cureof());
  curgoto(1);
  curskip(1);
  EXPECT_TRUE(cureof());
  curgoto(3);
  curskip(-1);
  EXPECT_EQ(currecno(), 0u);
  SEEKKEY k;
  k.numeric = true;
  dbfseekkey(w, k, SEEKEXACT);
  EXPECT_TRUE(cureof());
  ASSERT_EQ(dbfscopestart(w, -1), 0);
  EXPECT_EQ(dbfscopenext(w), 301);
  dbfsetscope(w, nullptr, nullptr);
  EXPECT_FALSE(dbfscopenone(w));
  curgotop();
  EXPECT_EQ(currecno(), 1u);
}

// Fill rules complete a new or saved record from its parent; an append also counts and stamps
// the record with the user's code.
TEST_P(Rules, FillRulesAndTheOwnerStamp) {
  std::strcpy(sysvar.usercode, "ANN1");
  areaselectalias("ITEMS");
  // the target field written as a quoted name is evaluated to the name
  dictrulesfromtext("5\tORDERS\tONO\t'CUSTNO'\tCUSTNO\n3\tORDERS\tONO\tLINES\t1\n", true, "");
  curappend();
  curreplace("ONO", "O002");
  curreplace("LINE", "01");
  SNAP before = snapshot();
  ruleappend(1);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(field("CUSTNO"), "C002");
  EXPECT_EQ(field("OWNER"), "ANN1");
  EXPECT_EQ(num("ORDERS", "O002", "LINES"), 1);

  // a save fills again, without counting or stamping
  curreplace("ONO", "O001");
  curreplace("OWNER", "");
  ruleappend(0);
  EXPECT_EQ(field("CUSTNO"), "C001");
  EXPECT_EQ(field("OWNER"), "    ");
  EXPECT_EQ(num("ORDERS", "O002", "LINES"), 1);
  EXPECT_EQ(num("ORDERS", "O001", "LINES"), 0);

  // a fill without a target reads the record itself
  dictrulesfromtext("5\t\t\tCUSTNO\tLINE+ONO\n", true, "");
  ruleappend(0);
  EXPECT_EQ(field("CUSTNO"), "01O0");

  // a fill may store into another area's current record
  areaselectalias("ORDERS");
  curgoto(2);
  areaselectalias("ITEMS");
  dictrulesfromtext("5\t\t\tORDERS->LINES\t7\n", true, "");
  before = snapshot();
  ruleappend(0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(num("ORDERS", "O002", "LINES"), 7);

  // the rule switch off: no rule runs
  sysvar.sysrelation = 0;
  curreplace("LINE", "02");
  ruleappend(1);
  EXPECT_EQ(field("CUSTNO"), "01O0");
  sysvar.sysrelation = 1;
}

// A copied parent gets copies of its children with the new key, which post into the copy;
// a copy that keeps the old key copies each child once.
TEST_P(Rules, CopiedParentGetsCopiesOfItsChildren) {
  ordersanditems();
  relationset("CUSTNO", "CUSTOMER", '0');
  auto items = [&] {
    int home = areanum();
    areaselectalias("ITEMS");
    uint32_t keep = currecno();
    std::string out;
    for (int32_t n = 1; n <= curreccount(); ++n) {
      curgoto(n);
      out += field("ONO") + field("LINE") + "=" + field("QTY") + "|";
    }
    curgoto(int32_t(keep));
    areaselect(home);
    return out;
  };
  curgoto(1);
  curappendcopy("");
  curreplace("ONO", "O004");
  curreplacenum("TOTAL", 0);
  areaselectalias("ITEMS");
  curgoto(3);
  areaselectalias("ORDERS");
  SNAP before = snapshot();
  EXPECT_FALSE(rulescope(1));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(items(), "O00101=  2.00|O00102=  3.00|O00201=  5.00|O00401=  2.00|O00402=  3.00|");
  EXPECT_EQ(num("ORDERS", "O004", "TOTAL"), 5);
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 5);

  curgoto(2);
  curappendcopy("");
  before = snapshot();
  EXPECT_FALSE(rulescope(2));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(items(), "O00101=  2.00|O00102=  3.00|O00201=  5.00|O00401=  2.00|O00402=  3.00|"
                     "O00201=  5.00|");

  // the rule switch off: nothing is copied
  sysvar.sysrelation = 0;
  EXPECT_FALSE(rulescope(1));
  EXPECT_EQ(curreccount(), 5);
  areaselectalias("ITEMS");
  EXPECT_EQ(curreccount(), 6);
  sysvar.sysrelation = 1;
}

// Another process holds the parent record: the post waits, is refused when the user stops
// waiting, and goes through once the record is free. A refused post keeps a recalled item
// deleted; the record lock the parent table held before is back after every rule.
TEST_P(Rules, ParentLockedByAnotherProcess) {
  std::string orders = dir.file("ORDERS.DBF"), items = dir.file("ITEMS.DBF");
  areaselectalias("ORDERS");
  int oarea = areanum();
  curuse("");
  areaselectalias("ITEMS");
  int iarea = areanum();
  curuse("");
  arealist.exclusive = 0;
  areaselect(oarea);
  ASSERT_EQ(curuse(orders.c_str()), 0);
  curorderset(1);
  areaselect(iarea);
  ASSERT_EQ(curuse(items.c_str()), 0);
  curorderset(1);
  dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n", true, "");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    int fd = open(orders.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_RECBASE - 1;   // record 1, O001
    fl.l_len = 1;
    char b = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'r' : 'x';
    if (write(ready[1], &b, 1) != 1) _exit(3);
    if (read(go[0], &b, 1) != 1) _exit(3);
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 'r');
  pfclockfakemonotonic(true);   // the lock wait's seconds pass at once

  areaselect(oarea);
  curgoto(2);
  ASSERT_TRUE(currlock(1));
  areaselect(iarea);
  ASSERT_TRUE(curflock(1));
  curappend();
  curreplace("ONO", "O001");
  curreplace("LINE", "01");
  SNAP before = snapshot();
  pfscriptanswers({0});   // stop waiting
  rulereplacenum("QTY", 2, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(pflastalert().rfind("131", 0), 0u) << pflastalert();
  EXPECT_EQ(field("QTY"), "  2.00");
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 0);

  curdelete();
  pfscriptanswers({0});
  EXPECT_FALSE(rulerecall());
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(curdeleted());

  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);
  close(go[1]);
  EXPECT_TRUE(rulerecall());
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(curdeleted());
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 2);
  EXPECT_EQ(arealist.slots[oarea]->lockedrec, 2);
  curunlock();
}

// The one store of edited values: a value of another type is message 121; the record lock is
// taken and given back, while a record or table lock held before stays held; a record another
// open file holds is one refusal (message 131 without a wait, the wait's question with one)
// and nothing is written.
TEST_P(Rules, FieldstoreTakesAndGivesBackOnlyItsOwnLock) {
  std::string orders = dir.file("ORDERS.DBF");
  areaselectalias("ORDERS");
  int area = areanum();
  curuse("");
  arealist.exclusive = 0;
  areaselect(area);
  ASSERT_EQ(curuse(orders.c_str()), 0);
  WORKAREA* w = arealist.cur;
  auto total = [](double x) {
    RULEVALUE v;
    v.type = 'N';
    v.num = x;
    return v;
  };
  auto stored = [&] { return std::stod(field("TOTAL")); };

  curgoto(2);
  EXPECT_TRUE(fieldstore("TOTAL", total(5), 0));
  EXPECT_EQ(stored(), 5);
  EXPECT_EQ(w->lockedrec, -1);   // taken and given back

  curgoto(1);
  ASSERT_TRUE(currlock(0));
  curgoto(2);
  EXPECT_TRUE(fieldstore("ORDERS->TOTAL", total(6), 0));
  EXPECT_EQ(stored(), 6);
  EXPECT_EQ(w->lockedrec, 1);    // the program's own record lock stays
  ASSERT_TRUE(curflock(0));
  EXPECT_TRUE(fieldstore("TOTAL", total(7), 0));
  EXPECT_EQ(stored(), 7);
  EXPECT_TRUE(w->tablelocked);   // and its table lock
  curunlock();

  reportlogreset();
  pfscriptkeys({' '});   // the message box's key
  RULEVALUE text;
  text.type = 'C';
  text.text = "x";
  EXPECT_FALSE(fieldstore("TOTAL", text, 0));
  EXPECT_EQ(reportlog().num, MSG_BADARG);

  // record 3 held through another open file of the table
  int fd = ::open(orders.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = LOCK_RECBASE - 3;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  curgoto(3);
  reportlogreset();
  pfscriptkeys({' '});
  EXPECT_FALSE(fieldstore("TOTAL", total(8), 0));
  EXPECT_EQ(reportlog().count, 1);
  EXPECT_EQ(reportlog().num, MSG_LOCKREFUSED);
  pfclockfakemonotonic(true);   // the lock wait's seconds pass at once
  pfscriptanswers({0});         // its question answered: stop waiting
  reportlogreset();
  EXPECT_FALSE(fieldstore("TOTAL", total(8), 1));
  EXPECT_EQ(pflastalert().rfind("131", 0), 0u) << pflastalert();
  EXPECT_EQ(reportlog().count, 0);
  ::close(fd);
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(w->lockedrec, -1);
}

// A number written into a field whose tag's key calls STR() keeps its digits: the key's
// evaluation and the write each use a number text of their own.
TEST_P(Rules, ANumberFieldUnderAStrKeyKeepsItsValue) {
  areaselectalias("ORDERS");
  ASSERT_EQ(curindexbuild(arealist.cur, "TOT\tSTR(TOTAL,12,2)\n", BUILDPROD), 0);
  curgoto(1);
  ASSERT_TRUE(currlock(0));
  curreplacenum("TOTAL", 1234.5);
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(field("TOTAL"), " 1234.50");
  curunlock();
  ASSERT_EQ(curorderset(1), 0);
  EXPECT_EQ(curseek("     1234.50"), 0);
  EXPECT_EQ(currecno(), 1u);
}

// Posts reach a parent whose table the user may not change: rules keep data consistent
// whatever the user's right letter.
TEST_P(Rules, PostsIgnoreTheParentsRightLetter) {
  areaselectalias("ITEMS");
  dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n", true, "");
  arearightset(2, '5');   // ORDERS
  additem("O001", "01", "4");
  EXPECT_EQ(num("ORDERS", "O001", "TOTAL"), 4);
  arearightset(2, '0');
}

// A one-to-many rule on the table itself: the records whose codes extend the current record's
// code are its children; deleting and recalling the parent takes them along (their own
// cascade runs only their posts).
TEST_P(Rules, SelfRelationTakesLongerCodesAlong) {
  make("ACCTS", "CODE\tC\t4\t0\nAMT\tN\t6\t0", "CODE\tCODE\n",
       {{"10", "1"}, {"1001", "2"}, {"1002", "3"}, {"11", "4"}});
  dictrulesfromtext("2\tACCTS\tTRIM(CODE)\t\t\n", false, "");
  ASSERT_EQ(rulelist(areanum()).size(), 1u);
  auto marks = [] {
    std::string m;
    uint32_t keep = currecno();
    for (int32_t n = 1; n <= curreccount(); ++n) {
      curgoto(n);
      m += curdeleted() ? '*' : ' ';
    }
    curgoto(int32_t(keep));
    return m;
  };
  curgoto(1);
  SNAP before = snapshot();
  EXPECT_TRUE(ruledelete());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(marks(), "*** ");
  EXPECT_TRUE(rulerecall());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(marks(), "    ");
  // a child has no children of its own here
  curgoto(2);
  EXPECT_TRUE(ruledelete());
  EXPECT_EQ(marks(), " *  ");
}

// A replace rule copies the new value into every record of the target with the key; a value
// of another type than the field is refused with message 121.
TEST_P(Rules, ReplaceRulesCopyIntoEveryRecordWithTheKey) {
  additem("O001", "01", "2");
  additem("O001", "02", "3");
  additem("O002", "01", "5");
  areaselectalias("ORDERS");
  dictrulesfromtext("4\tITEMS\tONO\tCUSTNO\tCUSTNO\n", true, "");
  curgoto(1);
  SNAP before = snapshot();
  rulereplacetext("CUSTNO", "C002");
  EXPECT_EQ(snapshot(), before);
  std::string seen;
  areaselectalias("ITEMS");
  for (int32_t n = 1; n <= 3; ++n) {
    curgoto(n);
    seen += field("CUSTNO") + "|";
  }
  EXPECT_EQ(seen, "C002|C002|    |");
  areaselectalias("ORDERS");
  dictrulesfromtext("4\tITEMS\tONO\tQTY\tCUSTNO\n", true, "");
  reportlogreset();
  pfscriptkeys({13});   // the error box
  rulereplacetext("CUSTNO", "C001");
  EXPECT_EQ(reportlog().num, 121);
  EXPECT_EQ(num("ITEMS", "O001", "QTY"), 3);
}

INSTANTIATE_TEST_SUITE_P(Editions, Rules, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
