// The move, seek, order, relation and filter built-ins run as programs over an ORDERS and a
// CUSTOMER table, in each edition: the same program prints the same lines in CDX, MDX and
// MTX. Bad input (SEEK of other types, a bad index key, TOSEEK of an alias that is not open)
// leaves tables, indexes and the current area as they were.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi/bi_move.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "table/workarea.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Big5 names (byte order: B2 < B4 < B3 < B1) and a prefix between B3's and B1's.
#define B1 "\xB3\xAF\xA4\x40"
#define B2 "\xA4\xFD\xA4\xA4"
#define B3 "\xB3\x5C\xA5\x5C"   // second bytes that look like "\"
#define B4 "\xAA\x4C\xA4\x6A"

const std::vector<DBFCOL> CUSTCOLS = {{"CUSTNO", 'C', 4}, {"NAME", 'C', 8}, {"CITY", 'C', 3}};
const std::vector<std::vector<std::string>> CUSTROWS = {
    {"C001", B1, "TPE"}, {"C002", B2, "KHH"}, {"C003", B3, "TPE"}, {"C004", B4, "TNN"}};
const std::vector<DBFCOL> ORDCOLS = {{"ORDNO", 'N', 4}, {"CUSTNO", 'C', 4}, {"AMOUNT", 'N', 8, 2}};
const std::vector<std::vector<std::string>> ORDROWS = {
    {"1", "C001", "40.00"}, {"2", "C003", "12.50"}, {"3", "C002", "99.00"},
    {"4", "C001", "7.00"},  {"5", "C009", "55.00"}, {"6", "C001", "20.00"}};

int answerkey = 'Y';   // every key the program waits for

void areahandler() {
  double n = 0;
  if (argreal(1, n)) selectno(int(n));
}

class Moves : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;

  void SetUp() override {
    modulereset();
    arealistreset();
    rulesreset();
    rightsreset();
    movereset();
    resolvereset();
    resolveset.tmpdir = dir.path + "/";
    resolveset.datadir = dir.path + "/";
    answerkey = 'Y';
    PFUI ui;   // the ERROR box goes on
    ui.getkey = [] { return answerkey; };
    ui.keywaiting = [] { return false; };
    ui.alert = [](const char*) {};
    ui.ask = [](const char*, int) { return 0; };
    ui.beep = [] {};
    pfuiinstall(ui);
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    rulesinstall();
    bindfunc("AREA", 1, 'V', areahandler);
    writebytes(dir.file("CUSTOMER.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));
    writebytes(dir.file("ORDERS.DBF"), dbfbytes(ORDCOLS, ORDROWS));
    writebytes(dir.file("ITEMS.DBF"), dbfbytes(CUSTCOLS, {CUSTROWS[0], CUSTROWS[1]}));
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(dir.file("ORDERS.DBF").c_str()), 0);
    ASSERT_EQ(selectno(2), 0);
    ASSERT_EQ(curuse(dir.file("CUSTOMER.DBF").c_str()), 0);
    ASSERT_EQ(selectno(1), 0);
    reportlogreset();
  }
  void TearDown() override {
    rulesreset();
    scopemovedset(nullptr);
    arealistreset();
    rightsreset();
    movereset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    resolvereset();
    compilereset();
    intpreset();
    errorreset();
    pfuiheadless();
    sysvarreset();
    enginereset();
  }

  // Compiles and runs a program; answers what it printed.
  std::string run(const std::string& source, int want = 0) {
    CTYPE obj;
    progcompile(source.c_str(), obj);
    EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
    outreset();
    lang.modstep = lang.exprstep = 0;
    EXPECT_EQ(runmodule(ctypetext(obj), "INT.TEST", "", 0, ""), want) << outtext();
    return outtext();
  }

  std::string bytesof(const char* name) { return readbytes(dir.file(name)); }
};

// One program over both tables: index tags on a Big5 name and a number, SEEK and soft SEEK,
// LOCATE/CONTINUE in an order, a filter, a relation from ORDERS to CUSTOMER.
const char* TOUR =
    "AREA(2)\n"
    "INDEXON(2,'NAME','byname','CUSTNO','custno')\n"
    "? INDEXQTY()\n"
    "? INDEXORD()\n"
    "? INDEXTAG() + ' ' + INDEXTAG(2) + ' ' + INDEXKEY(2)\n"
    "? CUSTNO\n"
    "GO BOTTOM\n"
    "? CUSTNO\n"
    "SEEK '" "\xB3\x5C" "'\n"
    "? FOUND()\n"
    "? CUSTNO\n"
    "SEEK 'ZZ'\n"
    "? EOF()\n"
    "? RECNO()\n"
    "SOFTSEEK('" "\xB3\x60" "')\n"
    "? CUSTNO\n"
    "? GETRECN('" "\xB3" "')\n"
    "? RECNO()\n"
    "AREA(1)\n"
    "INDEX ON AMOUNT TAG AMT\n"
    "SEEK 40\n"
    "? RECNO()\n"
    "SEEK 41\n"
    "? FOUND()\n"
    "SOFTSEEK(41)\n"
    "? RECNO()\n"
    "LOCATE FOR CUSTNO = \"C001\"\n"
    "? RECNO()\n"
    "CONTINUE\n"
    "? RECNO()\n"
    "CONTINUE\n"
    "? RECNO()\n"
    "CONTINUE\n"
    "? EOF()\n"
    "SET FILTER TO AMOUNT > 20\n"
    "N = 0\n"
    "GO TOP\n"
    "DO WHILE .NOT. EOF()\n"
    "N = N + 1\n"
    "? ORDNO\n"
    "SKIP\n"
    "ENDDO\n"
    "? N\n"
    "? FILTER()\n"
    "SET FILTER TO\n"
    "SET ORDER TO 0\n"
    "AREA(2)\n"
    "SET ORDER TO TAG custno\n"
    "AREA(1)\n"
    "SET RELATION TO CUSTNO INTO customer\n"
    "? RELAFILES()\n"
    "GO TOP\n"
    "? CUSTOMER->NAME\n"
    "SKIP 2\n"
    "? CUSTOMER->NAME\n"
    "GO 5\n"
    "AREA(2)\n"
    "? EOF()\n"
    "AREA(1)\n"
    "SKIP -1\n"
    "? CUSTOMER->CUSTNO\n"
    "? TOSEEK('CUSTOMER','C004','CITY')\n"
    "? RECNO()\n"
    "? RECCOUNT() + LASTREC('customer ') + RECCOUNT('ITEMS')\n";

const char* TOURPRINTS =
    "2\n1\nBYNAME CUSTNO CUSTNO\nC002\nC001\nT\nC003\nT\n5\nC001\n2\n1\n"
    "1\nF\n5\n4\n6\n1\nT\n"
    "1\n5\n3\n3\nAMOUNT > 20\n"
    "CUSTOMER[1]\n" B1 "\n" B2 "\nT\nC001\nTNN\n4\n12\n";

TEST_P(Moves, OneProgramPrintsTheSameInEveryEdition) {
  EXPECT_EQ(run(TOUR), TOURPRINTS);
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
}

// SEEK of a logical searches nothing and still brings the relation along; in natural order and
// without index the seeks report 155 and 151 and end the program where they stand.
TEST_P(Moves, SeekOfOtherTypesAndWithoutOrder) {
  EXPECT_EQ(run("? RECNO()\nGO 3\nSEEK .T.\n? RECNO()\n"), "1\n3\n");
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_EQ(run("AREA(1)\nSEEK 'C001'\n? 'not here'\n", 1), "");
  EXPECT_EQ(reportlog().num, 151);
  EXPECT_EQ(currecno(), 3u);
  reportlogreset();
  run("AREA(2)\nINDEXON(2,'CUSTNO','custno')\nGO 2\nSET ORDER TO 0\nSEEK 'C003'\n", 1);
  EXPECT_EQ(reportlog().num, 155);
  reportlogreset();
  // the relation follows a SEEK of any type
  EXPECT_EQ(run("AREA(2)\nSET ORDER TO 1\nAREA(1)\nRELATION('CUSTNO','CUSTOMER')\nGO 2\n"
                "AREA(2)\n? CUSTNO\nGO 4\nAREA(1)\nSEEK .T.\nAREA(2)\n? RECNO()\n"),
            "C003\n3\n");
  EXPECT_EQ(reportlog().count, 0);
  // a date is sought as its YYYYMMDD text
  EXPECT_EQ(run("AREA(2)\nINDEXON(2,'CITY+CUSTNO','city')\nSEEK CTOD('')\n? EOF()\n"
                "SEEK 'TNN'\n? CUSTNO\n"),
            "T\nC004\n");
}

// A key expression that cannot be evaluated is refused with the index's message; the table,
// its index file and its orders stay as they were.
TEST_P(Moves, IndexOnABadExpressionLeavesTableAndIndex) {
  run("AREA(2)\nINDEXON(2,'NAME','byname','CUSTNO','custno')\nSET ORDER TO 2\nGO 3\n");
  std::string ext = std::string(".") + GetParam();
  std::string table = bytesof("CUSTOMER.DBF"), index = bytesof(("CUSTOMER" + ext).c_str());
  ASSERT_FALSE(index.empty());
  reportlogreset();
  run("AREA(2)\nINDEXON(2,'NOSUCH+1','bad')\n", 1);
  EXPECT_NE(reportlog().count, 0);
  EXPECT_EQ(bytesof("CUSTOMER.DBF"), table);
  EXPECT_EQ(bytesof(("CUSTOMER" + ext).c_str()), index);
  reportlogreset();
  run("AREA(2)\nINDEXON(2,'NAME')\n", 1);   // no complete pair: the tags stay
  EXPECT_EQ(reportlog().num, 121);
  EXPECT_EQ(bytesof(("CUSTOMER" + ext).c_str()), index);
  reportlogreset();
  EXPECT_EQ(run("AREA(2)\n? INDEXQTY()\n? INDEXTAG(1)\n? INDEXORD()\nSEEK 'C004'\n? RECNO()\n"),
            "2\nBYNAME\n2\n4\n");
  run("AREA(2)\nINDEXON(0,'NOSUCH+1')\n", 1);
  EXPECT_NE(reportlog().count, 0);
  reportlogreset();
  EXPECT_EQ(run("AREA(2)\n? INDEXQTY()\n? INDEXORD()\nSEEK 'C002'\n? RECNO()\n"), "2\n2\n2\n");
  EXPECT_EQ(bytesof("CUSTOMER.DBF"), table);
  EXPECT_EQ(bytesof(("CUSTOMER" + ext).c_str()), index);
}

// TOSEEK looks up a record in another area and answers a field there; an alias that is not
// open stops it in place, and the calling area keeps its table, record and records.
TEST_P(Moves, ToseekLooksUpInAnotherAreaAndStopsOnABadAlias) {
  run("AREA(2)\nINDEXON(2,'CUSTNO','custno')\nGO 2\nAREA(1)\nGO 4\n");
  EXPECT_EQ(run("AREA(1)\n? TOSEEK('CUSTOMER','C003','NAME')\n? RECNO()\n"
                "? TOSEEK('CUSTOMER','C009')\nAREA(2)\n? RECNO()\nAREA(1)\n"
                "? TOSEEK('CUSTOMER','C004','CITY','F','T')\nAREA(2)\n? RECNO()\n"),
            B3 "\n4\nF\n5\nTNN\n5\n");
  // with POST_CONFIRM on the append waits for a yes, and a no adds nothing
  answerkey = 'N';
  EXPECT_EQ(run("AREA(1)\n? TOSEEK('CUSTOMER','C888','','T')\n? RECCOUNT('CUSTOMER')\n"),
            "F\n4\n");
  answerkey = 'Y';
  EXPECT_EQ(run("AREA(1)\n? TOSEEK('CUSTOMER','C888','','T')\n? RECCOUNT('CUSTOMER')\n"),
            "T\n5\n");
  std::string orders = bytesof("ORDERS.DBF");
  sysvar.postconfirm = 0;
  reportlogreset();
  run("AREA(1)\nTOSEEK('NOSUCH','C777','CUSTNO','T')\n", 1);
  EXPECT_EQ(reportlog().num, 124);
  EXPECT_EQ(areanum(), 1);
  EXPECT_EQ(currecno(), 4u);
  EXPECT_EQ(bytesof("ORDERS.DBF"), orders);
  reportlogreset();
  run("AREA(1)\nTOSEEK('Z','C777','CUSTNO','T')\n", 1);   // area 26 holds no table
  EXPECT_EQ(reportlog().num, 135);
  EXPECT_EQ(areanum(), 1);
  EXPECT_EQ(currecno(), 4u);
  EXPECT_EQ(bytesof("ORDERS.DBF"), orders);
  // append by key: a missing key adds the record, a blank key adds nothing
  EXPECT_EQ(run("AREA(1)\n? TOSEEK('CUSTOMER','C777','CUSTNO','T')\n"
                "? TOSEEK('CUSTOMER','    ','','T')\n? RECCOUNT('CUSTOMER')\n? RECNO()\n"),
            "C777\nF\n6\n4\n");
  areaselect(2);
  curcommit();
  EXPECT_NE(bytesof("CUSTOMER.DBF").find("C777"), std::string::npos);
}

// LOCATE that finds nothing ends at end of file; each area CONTINUEs its own condition.
TEST_P(Moves, LocateAndContinueKeepOneConditionPerArea) {
  EXPECT_EQ(run("LOCATE FOR AMOUNT > 500\n? EOF()\nLOCATE FOR AMOUNT > 30\n? RECNO()\n"
                "AREA(2)\nLOCATE FOR CITY = \"TPE\"\n? RECNO()\nAREA(1)\nCONTINUE\n? RECNO()\n"
                "AREA(2)\nCONTINUE\n? RECNO()\nCONTINUE\n? EOF()\n"),
            "T\n1\n1\n3\n3\nT\n");
  // the table's own filter is set aside for the search and given back after
  EXPECT_EQ(run("AREA(1)\nFILTER('AMOUNT < 10')\nLOCATE FOR ORDNO = 3\n? RECNO()\n? FILTER()\n"),
            "3\nAMOUNT < 10\n");
  // FOUND is "not at end of file", after any move
  EXPECT_EQ(run("GO 2\n? FOUND()\nGO BOTTOM\nSKIP\n? FOUND()\n"), "T\nF\n");
}

// Counts of tables that are not open are read once; a name never matches inside another.
TEST_P(Moves, CountsOfClosedTablesAreRememberedByWholeName) {
  writebytes(dir.file("XITEMS.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));
  EXPECT_EQ(run("? RECCOUNT('XITEMS')\n? RECCOUNT('ITEMS')\n? DELCOUNT('ITEMS')\n"), "4\n2\n0\n");
  EXPECT_EQ(movestate.countcache, "XITEMS,     4.     0.ITEMS,     2.     0.");
  writebytes(dir.file("ITEMS.DBF"), dbfbytes(CUSTCOLS, CUSTROWS));   // grown: still 2
  EXPECT_EQ(run("? LASTREC('items')\n? RECCOUNT('NOTHERE')\n? RECNO()\n"), "2\n0\n1\n");
  EXPECT_EQ(areanum(), 1);
  for (int a = 3; a <= AREAS; a++) EXPECT_EQ(arealist.slots[a], nullptr) << a;
  countcacheremove("items");
  EXPECT_EQ(movestate.countcache, "XITEMS,     4.     0.");
  EXPECT_EQ(run("? RECCOUNT('ITEMS')\n"), "4\n");
  countcacheclear();
  EXPECT_EQ(movestate.countcache, "");
  // a table open under another alias is counted where it is, and stays open
  areaselect(2);
  curclose();
  ASSERT_EQ(curuse(dir.file("CUSTOMER.DBF").c_str()), 0);
  std::strcpy(arealist.cur->alias, "CU");
  areaselect(1);
  EXPECT_EQ(run("? RECCOUNT('CUSTOMER')\n"), "4\n");
  ASSERT_NE(arealist.slots[2], nullptr);
  EXPECT_STREQ(arealist.slots[2]->alias, "CU");
}

// Orders: the scope stays with the same order and goes with another; a temporary index
// becomes the controlling order with the pointer on its first record.
TEST_P(Moves, OrdersScopesAndTheTemporaryIndex) {
  areaselect(2);   // each program starts here and the selection comes back here
  EXPECT_EQ(run("? INDEXKEY()\n? INDEXTAG() + '|'\n? MTXEXIST()\n"), "\"\"\n|\nF\n");
  run("INDEXON(2,'CUSTNO','custno','CITY','city')\n");
  curscope("C002", "C003");
  run("SETORDER(1)\n");
  EXPECT_STREQ(curscopetop(), "C002");
  run("SETINDEX('custno')\n");
  EXPECT_STREQ(curscopetop(), "C002");
  EXPECT_EQ(run("SETORDER(2)\n? INDEXORD()\n"), "2\n");
  EXPECT_STREQ(curscopetop(), "");
  curscope("T", "T");
  EXPECT_EQ(run("SETINDEX('custno')\n? INDEXORD()\n? MTXEXIST()\n"), "1\nT\n");
  EXPECT_STREQ(curscopetop(), "");
  // a variable's tag name is upper-cased in place
  EXPECT_EQ(run("T = 'city'\nSETINDEX(T)\n? T\n? INDEXORD()\n"), "CITY\n2\n");
  EXPECT_EQ(run("GO 2\nINDEXON(0,'NAME')\n? INDEXORD()\n? INDEXTAG()\n? INDEXKEY()\n? CUSTNO\n"
                "SKIP\n? CUSTNO\n"),
            "1\nTEMP\nNAME\nC002\nC004\n");
}

// Relations in their three forms, RELAFILES, and the filter set, read and cleared.
TEST_P(Moves, RelationsAndFilters) {
  run("AREA(2)\nINDEXON(2,'CUSTNO','custno')\nAREA(1)\n");
  EXPECT_EQ(run("RELATION('CUSTNO','customer',2)\n? RELAFILES()\n"), "CUSTOMER[2]\n");
  EXPECT_EQ(run("RELATION('CUSTNO','customer',1)\n? RELAFILES()\n"), "CUSTOMER[1]\n");
  EXPECT_EQ(run("RELATION()\n? RELAFILES() + '|'\n"), "|\n");
  EXPECT_EQ(run("RELATION('CUSTNO','CUSTOMER','CUSTNO')\n? RELAFILES()\nGO 3\n? CUSTOMER->NAME\n"),
            "CUSTOMER[1]\n" B2 "\n");
  EXPECT_EQ(run("FILTER('AMOUNT >= 40')\n? FILTER()\nGO TOP\n? RECNO()\nSKIP\n? RECNO()\n"),
            "AMOUNT >= 40\n1\n3\n");
  // a condition that does not compile stops the statement and leaves the filter
  run("FILTER('AMOUNT >')\n", 1);
  EXPECT_EQ(run("? FILTER()\n"), "AMOUNT >= 40\n");
  EXPECT_EQ(run("SET FILTER TO\n? FILTER() + '|'\nGO TOP\nSKIP\n? RECNO()\n"), "|\n2\n");
}

// INDEX ON into the table's own index needs exclusive use: while another process has the
// table and its index open, both keep their index and find their keys.
TEST_P(Moves, IndexOnWhileAnotherProcessHoldsTheIndex) {
  run("AREA(2)\nINDEXON(2,'CUSTNO','custno')\n");
  arealistreset();
  arealist.exclusive = 0;
  std::string table = dir.file("CUSTOMER.DBF");
  std::string indexfile = dir.file(std::string("CUSTOMER.") + GetParam());
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    selectno(1);
    int r = curuse(table.c_str());
    char b = r == 0 && curhasindex() && curorderset(1) == 0 ? 'r' : 'x';
    if (write(ready[1], &b, 1) != 1) _exit(3);
    if (read(go[0], &b, 1) != 1) _exit(3);
    curseek("C003");
    _exit(currecno() == 3 && lasterror == 0 ? 0 : 1);
  }
  close(ready[1]);
  close(go[0]);
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  EXPECT_EQ(b, 'r');
  areaselect(2);
  ASSERT_EQ(curuse(table.c_str()), 0);
  std::string before = bytesof(("CUSTOMER." + std::string(GetParam())).c_str());
  reportlogreset();
  run("AREA(2)\nINDEXON(2,'NAME','byname')\n? INDEXTAG()\n", 1);
  EXPECT_EQ(reportlog().num, 128);
  EXPECT_EQ(readbytes(indexfile), before);
  EXPECT_EQ(run("AREA(2)\nSET ORDER TO 1\nSEEK 'C004'\n? RECNO()\n"), "4\n");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);
  close(go[1]);
}

// ---- end to end: kstrun on tables python3-dbf wrote

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif

bool have(const char* path) { return access(path, X_OK) == 0; }

std::string shell(const std::string& cmd, int* code = nullptr) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = pclose(f);
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return out;
}

// The tour's tables written by python3-dbf (Big5 names through code page 950).
bool pythontables(const TempDir& dir) {
  std::string script =
      "import dbf, sys\n"
      "def names(h): return bytes.fromhex(h).decode('cp950')\n"
      "c = dbf.Table('CUSTOMER.DBF', 'CUSTNO C(4); NAME C(8); CITY C(3)', codepage='cp950')\n"
      "c.open(dbf.READ_WRITE)\n"
      "for r in [('C001','b3afa440','TPE'),('C002','a4fda4a4','KHH'),('C003','b35ca55c','TPE'),"
      "('C004','aa4ca46a','TNN')]: c.append((r[0], names(r[1]), r[2]))\n"
      "c.close()\n"
      "o = dbf.Table('ORDERS.DBF', 'ORDNO N(4,0); CUSTNO C(4); AMOUNT N(8,2)', codepage='cp950')\n"
      "o.open(dbf.READ_WRITE)\n"
      "for r in [(1,'C001',40),(2,'C003',12.5),(3,'C002',99),(4,'C001',7),(5,'C009',55),"
      "(6,'C001',20)]: o.append(r)\n"
      "o.close()\n"
      "i = dbf.Table('ITEMS.DBF', 'CUSTNO C(4); NAME C(8); CITY C(3)', codepage='cp950')\n"
      "i.open(dbf.READ_WRITE)\n"
      "i.append(('C001', names('b3afa440'), 'TPE')); i.append(('C002', names('a4fda4a4'), 'KHH'))\n"
      "i.close()\n";
  writebytes(dir.file("make.py"), script);
  int code = -1;
  shell("cd '" + dir.path + "' && /usr/bin/python3 make.py 2>&1", &code);
  return code == 0;
}

// The tour's program with the command forms that open and select the tables.
std::string tourprogram() {
  std::string p = std::string("USE ORDERS\nSELECT 2\nUSE CUSTOMER\nSELECT 1\n") + TOUR;
  for (auto [from, to] : {std::pair<std::string, std::string>{"AREA(2)", "SELECT 2"},
                          std::pair<std::string, std::string>{"AREA(1)", "SELECT 1"}}) {
    for (size_t at = p.find(from); at != std::string::npos; at = p.find(from, at))
      p.replace(at, from.size(), to);
  }
  return p;
}

TEST(MovePrograms, TheTourRunsAlikeInEveryEditionOnTablesOfAnotherProgram) {
  if (!have("/usr/bin/python3") || shell("/usr/bin/python3 -c 'import dbf; print(1)'") != "1\n")
    GTEST_SKIP() << "python3-dbf not installed";
  for (const char* edition : {"CDX", "MDX", "MTX"}) {
    SCOPED_TRACE(edition);
    TempDir dir;
    ASSERT_TRUE(pythontables(dir));
    writebytes(dir.file("main.prg"), tourprogram());
    int code = -1;
    std::string out = shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e " + edition +
                                " main.prg 2>&1",
                            &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, TOURPRINTS);
    // python3-dbf reads the tables after our indexes were built on them
    std::string read = shell("cd '" + dir.path +
                             "' && /usr/bin/python3 -c \"import dbf\n"
                             "t = dbf.Table('ORDERS.DBF'); t.open()\n"
                             "print(len(t), t[4].custno, t[2].amount)\" 2>&1");
    EXPECT_EQ(read, "6 C009 99.0\n");
    // Perl XBase walks the name tag of our CDX and MDX files in our order
    std::string ext = edition;
    if (ext != "MTX" && have("/usr/bin/perl") && have("/usr/bin/index_dump")) {
      std::string dump = shell("cd '" + dir.path + "' && /usr/bin/perl /usr/bin/index_dump -type=char CUSTOMER." +
                               ext + " BYNAME 2>&1");
      std::string records;
      for (size_t at = 0; at < dump.size();) {
        size_t nl = dump.find('\n', at);
        if (nl == std::string::npos) nl = dump.size();
        std::string line = dump.substr(at, nl - at);
        size_t sp = line.find_last_of(' ');
        if (!line.empty()) records += line.substr(sp + 1) + " ";
        at = nl + 1;
      }
      EXPECT_EQ(records, "2 4 3 1 ") << dump;
    }
  }
}

// DELCOUNT counts the deleted records in every edition: after DELETE and RECALL, and of the
// table closed; python3-dbf finds the same marks. Every edition counts the marks of a table
// another program wrote.
TEST(MovePrograms, DelcountCountsTheDeletedRecordsInEveryEdition) {
  if (!have("/usr/bin/python3") || shell("/usr/bin/python3 -c 'import dbf; print(1)'") != "1\n")
    GTEST_SKIP() << "python3-dbf not installed";
  for (const char* edition : {"CDX", "MDX", "MTX"}) {
    SCOPED_TRACE(edition);
    TempDir dir;
    writebytes(dir.file("make.py"),
               "import dbf\n"
               "for name, marks in (('T', ()), ('M', (1, 3))):\n"
               "    t = dbf.Table(name + '.DBF', 'NAME C(4)'); t.open(dbf.READ_WRITE)\n"
               "    for n in ['a', 'b', 'c', 'd', 'e']: t.append((n,))\n"
               "    for i in marks:\n"
               "        with t[i] as r: dbf.delete(r)\n"
               "    t.close()\n");
    int code = -1;
    shell("cd '" + dir.path + "' && /usr/bin/python3 make.py 2>&1", &code);
    ASSERT_EQ(code, 0);
    writebytes(dir.file("main.prg"),
               std::string("USE T\nGOTO 2\nDELETE\nGOTO 4\nDELETE\n? DELCOUNT()\nGOTO 1\nDELETE\n? DELCOUNT()\n"
                           "GOTO 2\nRECALL\n? DELCOUNT()\nCLOSE\n? DELCOUNT('T')\n? DELCOUNT('M')\n"));
    std::string out = shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e " + edition + " main.prg 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "2\n3\n2\n2\n2\n");
    std::string marks = shell("cd '" + dir.path + "' && /usr/bin/python3 -c \"import dbf\n"
                              "t = dbf.Table('T.DBF'); t.open()\n"
                              "print(''.join('*' if dbf.is_deleted(r) else r.name.strip() for r in t))\" 2>&1");
    EXPECT_EQ(marks, "*bc*e\n");
  }
}

// A table the CDX edition indexed holds its index flag in the header word the MTX edition keeps
// a count in: the MTX edition's DELCOUNT still counts the deleted records, before and after a
// DELETE of its own, and the CDX edition counts the same afterwards.
TEST(MovePrograms, DelcountInTheMtxEditionOfATableTheCdxEditionIndexed) {
  TempDir dir;
  writebytes(dir.file("T.DBF"), dbfbytes({{"NAME", 'C', 4}}, {{"a"}, {"b"}, {"c"}}));
  writebytes(dir.file("make.prg"), "USE T EXCLUSIVE\nINDEX ON NAME TAG NAME\nCLOSE\n");
  writebytes(dir.file("mtx.prg"), "USE T\n? DELCOUNT()\nGOTO 2\nDELETE\n? DELCOUNT()\nCLOSE\n? DELCOUNT('T')\n");
  writebytes(dir.file("cdx.prg"), "USE T\n? DELCOUNT()\n");
  int code = -1;
  std::string out = shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e CDX make.prg 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  ASSERT_EQ(readbytes(dir.file("T.DBF"))[28], 1) << "the CDX edition's index flag";
  out = shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e MTX mtx.prg 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "0\n1\n1\n");
  out = shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e CDX cdx.prg 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "1\n");
}

// An MTX index whose child link was changed to point back at its own node: COUNT and a SKIP
// loop, forwards and backwards, end within a second with the index error (150) instead of
// walking round for ever.
TEST(MovePrograms, WalksOverAnMtxLinkBackIntoTheTreeEndWithTheIndexError) {
  TempDir dir;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; i++) rows.push_back({std::to_string(100000 + i * 7 % 3000).substr(1)});
  writebytes(dir.file("BIG.DBF"), dbfbytes({{"CODE", 'C', 5}}, rows));
  writebytes(dir.file("make.prg"), "USE BIG EXCLUSIVE\nINDEX ON CODE TAG CODE\nCLOSE\n");
  int code = -1;
  std::string out = shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e MTX make.prg 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  std::string mtx = readbytes(dir.file("BIG.MTX"));
  auto at32 = [&](size_t off) {
    int32_t v;
    std::memcpy(&v, mtx.data() + off, 4);
    return v;
  };
  int32_t x = at32(6);   // the root; down the first children to a branch over leaves
  while (at32(size_t(x) + 8) > 0) x = at32(size_t(x) + 8);
  std::memcpy(mtx.data() + x + 12 + 4 + 5, &x, 4);   // its child 1 (key length 5): itself
  writebytes(dir.file("BIG.MTX"), mtx);
  const char* walks[] = {"USE BIG ORDER CODE\nCOUNT TO N\n? N\n",
                         "USE BIG ORDER CODE\nN = 0\nDO WHILE .NOT. EOF()\nN = N + 1\nSKIP\nENDDO\n? N\n",
                         "USE BIG ORDER CODE\nN = 0\nGO BOTTOM\nDO WHILE .NOT. BOF()\nN = N + 1\nSKIP -1\nENDDO\n? N\n"};
  for (const char* walk : walks) {
    SCOPED_TRACE(walk);
    writebytes(dir.file("walk.prg"), walk);
    auto start = std::chrono::steady_clock::now();
    out = shell("cd '" + dir.path + "' && timeout 60 '" + KSTRUN + "' -e MTX walk.prg 2>&1", &code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the program's own start included";
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("BIG #150"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, Moves, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
