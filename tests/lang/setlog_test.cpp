// SETLOG over a logged ITEMS table: the modes, a condition that picks the log records, the
// cascade rules an apply follows when asked, and printing and browsing the log in a work area
// of its own with everything put back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi/bi_log.h"
#include "lang/editioninstall.h"
#include "lang/eval.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbflog.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/fieldstore.h"
#include "table/rules.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

std::string field(const char* ref) {
  char* v = nullptr;
  char t = 0;
  int n = fieldvalue(ref, &v, &t);
  return n > 0 ? std::string(v, size_t(n)) : std::string();
}

char setlog(const char* args) { return evallogical((std::string("SETLOG(") + args + ")").c_str(), '&'); }

// What the stub runners saw.
struct SEEN {
  std::string what, letter, path, alias, header;
  int area = 0, order = -1;
  std::vector<std::string> keys;   // the records the filter lets through, from the top
};
SEEN seen;

void seerecords() {
  seen.letter = logarealetter;
  seen.area = areanum();
  seen.path = dbfpath(arealist.cur) ? dbfpath(arealist.cur) : "";
  seen.alias = curaliastext();
  seen.order = curordernum();
  for (; !cureof(); curskip(1)) seen.keys.push_back(field("ONO") + field("LINE") + field("LOG@TYPE"));
}
void stubreport(const char* name, const char* options) {
  seen.what = std::string(name) + " " + options;
  seerecords();
}
void stubbrowse(const DEFMODULE& m, const CTYPE&) {
  seen.what = "browse";
  seen.header = m.header;
  seerecords();
}

class SetLog : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    modulereset();
    arealistreset();
    rulesreset();
    resolvereset();
    resolveset.tmpdir = dir.path + "/";   // ERROR.LOG stays out of the working directory
    if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
    pfclockfake(1700000000, 0);
    make("ORDERS", "ONO\tC\t4\t0\nTOTAL\tN\t8\t2", "ONO\tONO\t0\t1\n", {{"O001", "0"}, {"O002", "0"}});
    make("ITEMS", "ONO\tC\t4\t0\nLINE\tC\t2\t0\nQTY\tN\t6\t2", "KEY\tONO+LINE\t0\t1\n", {});
    dictrulesfromtext("3\tORDERS\tONO\tTOTAL\tQTY\n", false, "");
    additem("O001", "01", 2);
    additem("O001", "02", 3);
    additem("O002", "01", 5);
    seen = SEEN();
  }
  void TearDown() override {
    logviewers = LOGVIEWERS();
    loghooks = LOGHOOKS();
    wholehooks = WHOLEHOOKS();
    talkset(0);
    rulesreset();
    arealistreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    pfclockreal();
    sysvarreset();
    resolvereset();
    enginereset();
  }
  void make(const char* name, const char* stru, const char* tags,
            const std::vector<std::vector<const char*>>& rows) {
    maketable(dir.file(std::string(name) + ".DBF"), stru, tags, rows);
  }
  void additem(const char* o, const char* l, double q) {
    areaselectalias("ITEMS");
    curappend();
    curreplace("ONO", o);
    curreplace("LINE", l);
    rulereplacenum("QTY", q, 0);
    ruleappend();
  }
  double total(const char* ono) {
    int home = areanum();
    areaselectalias("ORDERS");
    double x = -1;
    for (int32_t n = 1; n <= curreccount(); ++n) {
      curgoto(n);
      if (field("ONO") == ono) x = std::stod(field("TOTAL"));
    }
    areaselect(home);
    return x;
  }
  double qty(int32_t n) {
    curgoto(n);
    return std::stod(field("QTY"));
  }
};

TEST_F(SetLog, ModesAndACondition) {
  areaselectalias("ITEMS");
  EXPECT_EQ(setlog(""), 'F');
  EXPECT_EQ(setlog("1"), 'F');
  ASSERT_NE(arealist.cur->log, nullptr);
  EXPECT_EQ(setlog(""), 'T');
  curgoto(1);
  curreplace("QTY", "7");
  curgoto(2);
  curreplace("QTY", "8");
  curgoto(3);
  curreplace("QTY", "9");
  int32_t mark = memvar.mark;
  // Rollback of the entries the condition picks, over the log's own fields.
  EXPECT_EQ(setlog("3, 'LINE=\"01\"'"), 'F');
  EXPECT_EQ(memvar.mark, mark);
  EXPECT_EQ(setlog(""), 'F') << "a rollback leaves the table without its log";
  EXPECT_EQ(qty(1), 2);
  EXPECT_EQ(qty(2), 8);
  EXPECT_EQ(qty(3), 5);
  // Replay redoes every N entry, those the rollback left alone too.
  EXPECT_EQ(setlog("2"), 'F');
  EXPECT_EQ(qty(1), 7);
  EXPECT_EQ(qty(2), 8);
  EXPECT_EQ(qty(3), 9);
  // Empty, pack, detach; an unknown mode does nothing.
  EXPECT_EQ(setlog("1"), 'F');
  EXPECT_EQ(dbfreccount(arealist.cur->log), 6);
  EXPECT_EQ(setlog("4"), 'F');
  EXPECT_EQ(dbfreccount(arealist.cur->log), 0);
  curgoto(3);
  curdelete();
  currecall();
  EXPECT_EQ(dbfreccount(arealist.cur->log), 1);
  EXPECT_EQ(setlog("9"), 'F');
  EXPECT_EQ(dbfreccount(arealist.cur->log), 0) << "the recalled D entry is packed away";
  EXPECT_EQ(setlog("12"), 'F');
  EXPECT_EQ(setlog(""), 'T');
  EXPECT_EQ(setlog("0"), 'F');
  EXPECT_EQ(setlog(""), 'F');
  EXPECT_TRUE(pfexists(dir.file("ITEMS.LBF").c_str()));
}

// The cascade rules follow an applied change only when the third argument asks for them.
TEST_F(SetLog, RulesFollowTheAppliedChangeWhenAsked) {
  for (const char* flag : {"'T'", ".T.", "'F'", ""}) {
    SCOPED_TRACE(std::string("rules argument ") + flag);
    bool rules = std::string(flag) == "'T'" || std::string(flag) == ".T.";
    areaselectalias("ITEMS");
    ASSERT_EQ(setlog("1"), 'F');
    ASSERT_EQ(setlog("4"), 'F');
    curgoto(1);
    rulereplacenum("QTY", 6, 0);   // posts +4
    ASSERT_EQ(total("O001"), 9);
    curappend();
    curreplace("ONO", "O002");
    curreplace("LINE", "02");
    rulereplacenum("QTY", 1, 0);
    ruleappend();
    ASSERT_EQ(total("O002"), 6);
    std::string args = std::string("3, '', ") + (*flag ? flag : "''");
    EXPECT_EQ(setlog(args.c_str()), 'F');
    EXPECT_EQ(qty(1), 2);
    curgoto(4);
    EXPECT_TRUE(curdeleted());
    EXPECT_EQ(total("O001"), rules ? 5 : 9);
    EXPECT_EQ(total("O002"), rules ? 5 : 6);
    // Put the totals and the table back for the next round.
    areaselectalias("ITEMS");
    curgoto(4);
    ASSERT_EQ(curpack(true), 0);
    areaselectalias("ORDERS");
    curgoto(1);
    curreplace("TOTAL", "5");
    curgoto(2);
    curreplace("TOTAL", "5");
  }
}

TEST_F(SetLog, PrintingAndBrowsingTheLogPutEverythingBack) {
  logviewers.report = stubreport;
  logviewers.browse = stubbrowse;
  areaselectalias("ITEMS");
  ASSERT_EQ(setlog("1"), 'F');
  curgoto(1);
  curreplace("QTY", "7");
  curgoto(3);
  curreplace("QTY", "9");
  curorderset(0);
  curgoto(2);
  int area = areanum();
  WORKAREA* items = arealist.cur;
  arealist.logguard = 1;
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "print" : "browse");
    seen = SEEN();
    EXPECT_EQ(setlog(mode == 1 ? "6, 'LOG@TYPE=\"N\"'" : "5"), 'F');
    EXPECT_EQ(seen.what, mode == 1 ? "PRTLOG 111111" : "browse");
    EXPECT_EQ(seen.letter, "C") << "the first free area";
    EXPECT_EQ(seen.area, 3);
    EXPECT_EQ(seen.order, 1);
    if (mode == 1) {
      EXPECT_EQ(seen.keys, (std::vector<std::string>{"O00101N", "O00201N"}));
    } else {
      EXPECT_EQ(seen.keys, (std::vector<std::string>{"O00101O", "O00101N", "O00201O", "O00201N"}));
      EXPECT_EQ(seen.header.substr(0, 7), "TABBRW,");
    }
    EXPECT_EQ(areanum(), area);
    EXPECT_EQ(arealist.cur, items);
    EXPECT_EQ(curordernum(), 0);
    EXPECT_EQ(currecno(), 2u);
    EXPECT_EQ(arealist.slots[3], nullptr) << "the log's area is closed again";
    EXPECT_EQ(std::string(logarealetter), "");
    EXPECT_EQ(arealist.logguard, 1);
    EXPECT_NE(items->log, nullptr) << "a log detached for the browse is attached again";
  }
  // Without runners nothing is shown and nothing changes; without a log file: message 159.
  logviewers = LOGVIEWERS();
  EXPECT_EQ(curlogprint("", 2), 0);
  EXPECT_NE(items->log, nullptr);
  areaselectalias("ORDERS");
  pfscriptkeys({13});
  EXPECT_EQ(curlogprint("", 1), MSG_NOLOG);
  ASSERT_EQ(selectno(5), 0);
  EXPECT_EQ(curlogprint("", 1), 0) << "no table: nothing";
}

// The log printed is the one beside the table's file, whatever the alias or the data directory
// would name: a quote in the file name changes nothing.
TEST_F(SetLog, PrintingOpensTheLogBesideTheTable) {
  logviewers.report = stubreport;
  std::string sub = dir.file("sub");
  ASSERT_EQ(pfmkdir(sub.c_str()), 0);
  std::string path = sub + "/O'K.DBF";
  ASSERT_EQ(dbfcreatetext(path.c_str(), "ONO\tC\t4\t0\nLINE\tC\t2\t0\nNOTE\tC\t4\t0"), 0);
  ASSERT_EQ(areaselect(0), 0);
  ASSERT_EQ(curuse(path.c_str()), 0);
  ASSERT_EQ(curindexbuild(arealist.cur, "KEY\tONO+LINE\t0\t1\n", BUILDPROD), 0);
  ASSERT_EQ(curlog(true), 0);
  curappend();
  curreplace("ONO", "Q001");
  curreplace("LINE", "01");
  curreplace("NOTE", "x");
  ASSERT_EQ(curlog(false), 0);
  EXPECT_EQ(curlogprint("", 1), 0) << reportlog().num;
  EXPECT_EQ(seen.what, "PRTLOG 111111");
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"Q00101A"})) << seen.path << " " << seen.area << " " << seen.order;
}

// With TALK on a rollback shows its progress over the log records: opened with message 58 and
// the count, one step per record, closed.
std::vector<std::string> progresscalls;
void stubprogress(int msg, const char*, int32_t value, int32_t total) {
  progresscalls.push_back(std::to_string(msg) + ":" + std::to_string(value) + "/" + std::to_string(total));
}

TEST_F(SetLog, RollbackShowsItsProgressWithTalkOn) {
  wholehooks.progress = stubprogress;
  areaselectalias("ITEMS");
  ASSERT_EQ(setlog("1"), 'F');
  curgoto(1);
  curreplace("QTY", "7");
  progresscalls.clear();
  ASSERT_EQ(setlog("3"), 'F');
  EXPECT_TRUE(progresscalls.empty()) << "TALK off";
  ASSERT_EQ(setlog("1"), 'F');
  talkset(1);
  ASSERT_EQ(setlog("2"), 'F');
  EXPECT_EQ(progresscalls, (std::vector<std::string>{"58:0/2", "0:1/0", "0:2/0", "-1:0/0"}));
}

// A condition over the log that closes a table: the log borrowed into a free area for the
// evaluation, or the table being walked. Neither closes; the walk ends normally.
void closehere() {
  curclose();
  resultlog(true);
}
void closeitems() {
  areaselectalias("ITEMS");
  curclose();
  resultlog(true);
}

TEST_F(SetLog, AConditionCannotCloseTheLogOrTheTableItWalks) {
  bindfunc("CLOSEHERE", 0, 'L', closehere);
  bindfunc("CLOSEITEMS", 0, 'L', closeitems);
  uigoeson();
  for (const char* cond : {"CLOSEHERE()", "CLOSEITEMS()"}) {
    SCOPED_TRACE(cond);
    lang.modstep = lang.exprstep = 0;   // the error before stopped them
    areaselectalias("ITEMS");
    WORKAREA* items = arealist.cur;
    ASSERT_EQ(setlog("1"), 'F');
    ASSERT_EQ(setlog("4"), 'F');
    curgoto(1);
    curreplace("QTY", cond[5] == 'H' ? "7" : "8");
    reportlogreset();
    EXPECT_EQ(setlog((std::string("3, '") + cond + "'").c_str()), 'F');
    EXPECT_EQ(reportlog().num, MSG_TABLEINUSE);
    lasterror = 0;
    ASSERT_EQ(areaselectalias("ITEMS"), 0);
    EXPECT_EQ(arealist.cur, items);
    for (int a = 51; a <= AREAS; ++a) EXPECT_EQ(arealist.slots[a], nullptr) << "area " << a;
    EXPECT_EQ(curreccount(), 3);
  }
  pfuiheadless();
}

// The station that runs a rollback or applies an entry keeps the locks it held: a table lock,
// or a record lock; the table lock the log code took for itself is given back.
TEST_F(SetLog, LogCommandsGiveBackOnlyTheirOwnLocks) {
  std::string path = dir.file("ITEMS.DBF");
  arealist.exclusive = 0;
  areaselectalias("ITEMS");
  ASSERT_EQ(curuse(path.c_str()), 0);
  ASSERT_EQ(curorderset(1), 0);
  WORKAREA* other = dbfinit(nullptr, nullptr, KIND_TABLE);   // another station's open
  ASSERT_EQ(dbfopen(other, path.c_str(), nullptr, KIND_TABLE, true), 0);
  struct CASE {
    const char* held;   // "" none, "F" FLOCK, "R" RLOCK of record 2
    const char* mode;
  };
  const CASE cases[] = {{"F", "3"}, {"R", "3"}, {"", "3"}, {"F", "2"}, {"R", "2"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " SETLOG " + c.mode);
    areaselectalias("ITEMS");
    ASSERT_EQ(setlog("1"), 'F');
    curgoto(1);
    ASSERT_EQ(curflock(LOCKWAIT), true);
    curreplace("QTY", "7");
    curunlock();
    if (*c.held == 'F') {
      ASSERT_TRUE(curflock(LOCKWAIT));
    } else if (*c.held == 'R') {
      curgoto(2);
      ASSERT_TRUE(currlock(LOCKWAIT));
    }
    EXPECT_EQ(setlog(c.mode), 'F');
    EXPECT_EQ(arealist.cur->tablelocked != 0, *c.held == 'F');
    EXPECT_EQ(arealist.cur->lockedrec, *c.held == 'R' ? 2 : -1);
    lasterror = 0;
    if (*c.held) {
      EXPECT_NE(dbfflock(other, 0), 0) << "another station gets no table lock";
    } else {
      EXPECT_EQ(dbfflock(other, 0), 0);
      dbfunlock(other);
    }
    curunlock();
  }
  // SETLOG 8 and 7 over the record current in the log's own area.
  areaselectalias("ITEMS");
  WORKAREA* items = arealist.cur;
  ASSERT_EQ(setlog("1"), 'F');
  ASSERT_TRUE(curflock(LOCKWAIT));
  curgoto(1);
  curreplace("QTY", "9");
  curunlock();
  ASSERT_EQ(setlog("0"), 'F');
  lasterror = 0;
  ASSERT_EQ(areaselect(0), 0);
  ASSERT_EQ(curuse(dir.file("ITEMS.LBF").c_str()), 0);
  int logarea = areanum();
  for (const char* held : {"F", "R", ""}) {
    for (const char* mode : {"8", "7"}) {
      SCOPED_TRACE(std::string(held) + " SETLOG " + mode);
      areaselectalias("ITEMS");
      if (*held == 'F') {
        ASSERT_TRUE(curflock(LOCKWAIT));
      } else if (*held == 'R') {
        curgoto(2);
        ASSERT_TRUE(currlock(LOCKWAIT));
      }
      lasterror = 0;
      ASSERT_EQ(areaselect(logarea), 0);
      curgoto(1);
      EXPECT_EQ(setlog(mode), 'F');
      EXPECT_EQ(items->tablelocked != 0, *held == 'F');
      EXPECT_EQ(items->lockedrec, *held == 'R' ? 2 : -1);
      lasterror = 0;
      if (*held) {
        EXPECT_NE(dbfflock(other, 0), 0) << "another station gets no table lock";
      } else {
        EXPECT_EQ(dbfflock(other, 0), 0);
        dbfunlock(other);
      }
      dbfunlock(items);
    }
  }
  dbffree(other);
}

}  // namespace
