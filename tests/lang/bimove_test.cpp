// The move, seek, order, relation and filter built-ins run as programs over an ORDERS and a
// CUSTOMER table, in each edition: the same program prints the same lines in CDX, MDX and
// MTX. Bad input (SEEK of other types, a bad index key, TOSEEK of an alias that is not open)
// leaves tables, indexes and the current area as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi_move.h"
#include "lang/compile.h"
#include "lang/edition.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/rights.h"
#include "lang/rules.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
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
    PFUI ui;   // the ERROR box goes on, questions answer no
    ui.getkey = [] { return int('Y'); };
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

INSTANTIATE_TEST_SUITE_P(Editions, Moves, ::testing::Values("CDX", "MDX", "MTX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
