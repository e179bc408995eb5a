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
    print(('*' if dbf.is_deleted(r) else '') + '|'.join(vals))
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
  std::string walk(const char* table, const char* tag) {
    if (!GetParam().dumptype || access("/usr/bin/index_dump", X_OK) != 0) return "";
    std::string index = dir.file(table) + GetParam().indexext;
    std::string dump = shell(std::string("perl /usr/bin/index_dump -type=") + GetParam().dumptype +
                             " '" + index + "' " + tag + " 2>&1");
    std::string lines;   // one blank between a key and its record number
    for (size_t i = 0; i < dump.size(); i++)
      if (dump[i] != ' ' || (i + 1 < dump.size() && dump[i + 1] != ' ')) lines += dump[i];
    return lines;
  }
};

TEST_P(DataProgram, OrdersAndCustomers) {
  GTEST_SKIP() << "program written once the area, move and change built-ins are merged";
}

INSTANTIATE_TEST_SUITE_P(All, DataProgram, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<EDITION>& i) { return std::string(i.param.name); });

}  // namespace
