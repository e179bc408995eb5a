// Programs over tables that python3-dbf made, run through kstrun in the CDX, MDX and MTX
// editions: two areas, selection by number and alias, a relation ORDERS -> CUSTOMER, indexes on
// a Big5 name and a number, SEEK and soft SEEK, LOCATE/CONTINUE, a filter, SUM and COUNT with
// FOR and WHILE, REPLACE ALL FOR, APPEND BLANK + REPLACE, DELETE + PACK and COPY TO ... FOR.
// Every edition prints the same; python3-dbf reads the changed and the copied table with exactly
// the expected records, and Perl's XBase walks the CDX and MDX tags in the expected order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/testsupport.h"

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif

namespace {

#define WANG "\xA4\xFD\xA4\x70\xA9\xFA"   // 王小明
#define LI "\xA7\xF5\xA4\x6A\xB5\xD8"     // 李大華
#define ZHANG "\xB1\x69\xA4\x54"          // 張三
#define ZH1 "\xB1\x69"                    // 張
#define CHEN "\xB3\xAF\xAC\xFC\xAC\xC2"   // 陳美玲

const char* PYTHON = "/usr/bin/python3";

// Output of a shell command line (stderr to the file err when given).
std::string shell(const std::string& cmd, int* code = nullptr) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int rc = pclose(f);
  if (code) *code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool havedbf() { return shell(std::string(PYTHON) + " -c 'import dbf; print(1)' 2>/dev/null") == "1\n"; }

// CUSTOMER and ORDERS as python3-dbf writes them (dBASE III, Big5 code page).
const char* MAKETABLES = R"PY(
import sys, dbf
d = sys.argv[1]
c = dbf.Table(d + '/CUSTOMER.DBF', 'CUSTNO C(4); NAME C(10); CITY C(6)', dbf_type='db3', codepage='cp950')
c.open(dbf.READ_WRITE)
for r in [('C001', '王小明', '台北'), ('C002', '李大華', '台中'), ('C003', '張三', '高雄'), ('C004', '陳美玲', '台北')]:
    c.append(r)
c.close()
o = dbf.Table(d + '/ORDERS.DBF', 'ONO C(4); CUSTNO C(4); AMOUNT N(8,2); QTY N(4,0); NOTE C(6)', dbf_type='db3', codepage='cp950')
o.open(dbf.READ_WRITE)
for r in [('O001', 'C001', 100.5, 2, ''), ('O002', 'C002', 200, 5, ''), ('O003', 'C001', 50.25, 1, ''),
          ('O004', 'C003', 300, 3, ''), ('O005', 'C002', 75, 4, ''), ('O006', 'C004', 20, 1, '')]:
    o.append(r)
o.close()
)PY";

// Every record of a table as python3-dbf reads it: fields joined by "|", a deleted record
// marked "*", one line each.
const char* READTABLE = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp950')
t.open(dbf.READ_ONLY)
for r in t:
    vals = []
    for f in t.field_names:
        v = r[f]
        vals.append(v.strip() if isinstance(v, str) else ('%g' % v if v is not None else ''))
    line = ('*' if dbf.is_deleted(r) else '') + '|'.join(vals) + '\n'
    sys.stdout.buffer.write(line.encode('cp950'))
t.close()
)PY";

struct EDITION {
  const char* name;
  const char* indexext;   // for Perl's XBase; null: no outside reader of the format
  const char* dumptype;
};

const EDITION EDITIONS[] = {{"CDX", ".CDX", "cdx"}, {"MDX", ".MDX", "mdx"}, {"MTX", nullptr, nullptr}};


class DataProgram : public ::testing::TestWithParam<EDITION> {
 protected:
  TempDir dir;
  void SetUp() override {
    if (access(PYTHON, X_OK) != 0 || !havedbf()) GTEST_SKIP() << "python3-dbf not installed";
    writebytes(dir.file("make.py"), MAKETABLES);
    writebytes(dir.file("read.py"), READTABLE);
    int code = -1;
    shell(std::string(PYTHON) + " '" + dir.file("make.py") + "' '" + dir.path + "' 2>&1", &code);
    ASSERT_EQ(code, 0);
  }
  // Runs the program through kstrun in the edition, in the tables' folder: stdout.
  std::string run(const std::string& program, int* code) {
    writebytes(dir.file("main.prg"), program);
    return shell("cd '" + dir.path + "' && '" + KSTRUN + "' -e " + GetParam().name +
                     " main.prg 2>'" + dir.file("err") + "'",
                 code);
  }
  std::string table(const char* name) {
    return shell(std::string(PYTHON) + " '" + dir.file("read.py") + "' '" + dir.file(name) +
                 "' 2>&1");
  }
  // The keys and record numbers of a tag as Perl's XBase walks it ("" without the reader).
  std::string walk(const char* table, const char* tag, const char* type = "char") {
    if (!GetParam().dumptype || access("/usr/bin/index_dump", X_OK) != 0) return "";
    std::string index = dir.file(table) + GetParam().indexext;
    std::string dump = shell(std::string("perl /usr/bin/index_dump -type=") + type +
                             " '" + index + "' " + tag + " 2>&1");
    std::string lines;   // one blank between a key and its record number
    for (size_t i = 0; i < dump.size(); i++)
      if (dump[i] != ' ' || (i + 1 < dump.size() && dump[i + 1] != ' ')) lines += dump[i];
    return lines;
  }
};

// INDEX ON builds the production index of its one tag; INDEXON builds several at once.
// Conditions inside a command row's double-quoted argument use single quotes; LOCATE and SET
// FILTER put theirs in single quotes, so their conditions use double quotes.
const char* PROGRAM =
    "N = 0\nS = 0\nW = 0\nQ = 0\n"
    "SELECT 1\n"
    "USE CUSTOMER\n"
    "INDEX ON NAME TAG NAME\n"
    "INDEXON(2,'NAME','NAME','CUSTNO','CUSTNO')\n"
    "SELECT 2\n"
    "USE ORDERS\n"
    "INDEXON(2,'AMOUNT','AMOUNT','ONO','ONO')\n"
    "SELECT CUSTOMER\n"
    "SET ORDER TO TAG NAME\n"
    "GO TOP\n"
    "? NAME\n"
    "SEEK \"" ZH1 "\"\n"
    "? NAME\n"
    "SET ORDER TO TAG CUSTNO\n"
    "SELECT ORDERS\n"
    "SET RELATION TO CUSTNO INTO CUSTOMER\n"
    "SET ORDER TO TAG AMOUNT\n"
    "SEEK 200\n"
    "? ONO + ' ' + CUSTOMER->NAME\n"
    "SOFTSEEK(150)\n"
    "? ONO + STR(AMOUNT,8,2)\n"
    "SEEK 999\n"
    "? EOF()\n"
    "LOCATE FOR QTY > 2\n"
    "? ONO\n"
    "CONTINUE\n"
    "? ONO\n"
    "SELECT 1\n"
    "? ALIAS()\n"
    "SELECT 2\n"
    "SET FILTER TO CUSTNO = \"C001\"\n"
    "COUNT TO N\n"
    "? N\n"
    "SET FILTER TO\n"
    "SUM AMOUNT TO S FOR QTY >= 3\n"
    "? S\n"
    "SET ORDER TO TAG ONO\n"
    "SEEK 'O002'\n"
    "COUNT TO W WHILE ONO <= 'O004'\n"
    "? W\n"
    "GO TOP\n"
    "SUM QTY TO Q WHILE ONO = 'O00'\n"
    "? Q\n"
    "REPLACE ALL NOTE WITH 'BIG' FOR AMOUNT > 100\n"
    "APPEND BLANK\n"
    "REPLACE ONO WITH 'O007' CUSTNO WITH 'C003' AMOUNT WITH 99 QTY WITH 9\n"
    "DELETE FOR QTY = 1\n"
    "PACK\n"
    "? RECCOUNT()\n"
    "COPY TO BIGORD FOR AMOUNT >= 100\n"
    "SEEK 'O007'\n"
    "? CUSTOMER->NAME\n";

const char* EXPECTED =
    WANG "\n"
    ZHANG "\n"
    "O002 " LI "\n"
    "O002  200.00\n"
    "T\n"
    "O005\n"
    "O002\n"
    "CUSTOMER\n"
    "2\n"
    "575\n"
    "3\n"
    "16\n"
    "5\n"
    ZHANG "\n";

TEST_P(DataProgram, OrdersAndCustomers) {
  int code = -1;
  std::string out = run(PROGRAM, &code);
  EXPECT_EQ(code, 0) << readbytes(dir.file("err"));
  EXPECT_EQ(out, EXPECTED) << readbytes(dir.file("err"));
  // what the program left: the changed table and the copy, as python3-dbf reads them
  EXPECT_EQ(table("ORDERS.DBF"),
            "O001|C001|100.5|2|BIG\n"
            "O002|C002|200|5|BIG\n"
            "O004|C003|300|3|BIG\n"
            "O005|C002|75|4|\n"
            "O007|C003|99|9|\n");
  EXPECT_EQ(table("BIGORD.DBF"),
            "O001|C001|100.5|2|BIG\n"
            "O002|C002|200|5|BIG\n"
            "O004|C003|300|3|BIG\n");
  EXPECT_EQ(table("CUSTOMER.DBF"),
            "C001|" WANG "|\xA5\x78\xA5\x5F\n"
            "C002|" LI "|\xA5\x78\xA4\xA4\n"
            "C003|" ZHANG "|\xB0\xAA\xB6\xAF\n"
            "C004|" CHEN "|\xA5\x78\xA5\x5F\n");
  // Perl's XBase walks the tags the program built, after the changes and the PACK
  if (GetParam().dumptype) {
    std::string amount = walk("ORDERS", "AMOUNT", "num");
    if (!amount.empty()) {
      EXPECT_EQ(walk("ORDERS", "ONO"), "O001 1\nO002 2\nO004 3\nO005 4\nO007 5\n");
      EXPECT_EQ(amount.size() > 0 && amount.find(" 4\n") < amount.find(" 5\n") &&
                    amount.find(" 5\n") < amount.find(" 1\n") &&
                    amount.find(" 1\n") < amount.find(" 2\n") &&
                    amount.find(" 2\n") < amount.find(" 3\n"),
                true)
          << amount;
      // XBase decodes CDX numeric keys (MDX keeps its own number form: the order is checked)
      if (std::string(GetParam().name) == "CDX")
        EXPECT_EQ(amount, "75 4\n99 5\n100.5 1\n200 2\n300 3\n");
      EXPECT_EQ(walk("CUSTOMER", "NAME"),
                WANG " 1\n" LI " 2\n" ZHANG " 3\n" CHEN " 4\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, DataProgram, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<EDITION>& i) { return std::string(i.param.name); });

}  // namespace
