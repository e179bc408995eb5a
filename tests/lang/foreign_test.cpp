// Tables other programs wrote, used through programs run by kstrun in the CDX, MDX and MTX
// editions: python3-dbf and Perl's XBase write them (a shape they do not write themselves, such
// as NUL-padded texts or lower-case names, is patched into their file), the program opens,
// indexes and changes them, and the same programs read back what it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tests/support/testsupport.h"

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif

namespace {

const char* PYTHON = "/usr/bin/python3";

// python3-dbf: tables made (then patched into the shape another program leaves) and read back.
//   nulpad PATH   CODE C(10), NAME C(8); each code padded with NULs
//   lower PATH    CODE C(6), NAME C(10), QTY N(5,0), the names stored as Code, name, Qty
//   upper PATH    the same fields, their names in upper case
//   noend PATH    CODE C(4), NAME C(8); the header cut after the descriptors (no 0x0D mark)
//   negative PATH CODE C(4); the header's record count -5
//   dump PATH     every record: fields joined by "|", blanks and NULs cut, "*" first when deleted
const char* PYSCRIPT = R"PY(
import sys, dbf
cmd, path = sys.argv[1], sys.argv[2]

def header(path):
    with open(path, 'rb') as f:
        b = f.read()
    hdr = int.from_bytes(b[8:10], 'little')
    rec = int.from_bytes(b[10:12], 'little')
    return b, hdr, rec

def make(path, spec, rows):
    t = dbf.Table(path, spec, dbf_type='db3')
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()

def nulpad(path):
    make(path, 'CODE C(10); NAME C(8)',
         [('R003', 'three'), ('R001', 'one'), ('R004', 'four'), ('R002', 'two')])
    b, hdr, rec = header(path)
    b = bytearray(b)
    n = int.from_bytes(b[4:8], 'little')
    for i in range(n):
        at = hdr + i * rec + 1
        b[at + 4:at + 10] = b'\0' * 6
    with open(path, 'wb') as f:
        f.write(b)

def rename(path, names):
    b, hdr, rec = header(path)
    b = bytearray(b)
    for i, n in enumerate(names):
        b[32 + 32 * i:43 + 32 * i] = n.encode().ljust(11, b'\0')
    with open(path, 'wb') as f:
        f.write(b)

def lower(path):
    make(path, 'CODE C(6); NAME C(10); QTY N(5,0)', [('A2', 'second', 2), ('A1', 'first', 1)])
    rename(path, ['Code', 'name', 'Qty'])

def upper(path):
    make(path, 'CODE C(6); NAME C(10); QTY N(5,0)', [('B1', 'own', 9)])

def noend(path):
    make(path, 'CODE C(4); NAME C(8)', [('N1', 'one'), ('N2', 'two')])
    b, hdr, rec = header(path)
    n = 0
    while b[32 + 32 * n] != 0x0D:
        n += 1
    b = bytearray(b[:32 + 32 * n] + b[hdr:])
    b[8:10] = (32 + 32 * n).to_bytes(2, 'little')
    with open(path, 'wb') as f:
        f.write(b)

def negative(path):
    make(path, 'CODE C(4)', [('X1',)])
    with open(path, 'r+b') as f:
        f.seek(4)
        f.write((-5).to_bytes(4, 'little', signed=True))

def text(v):
    if v is None: return ''
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, (int, float)): return '%g' % v
    if hasattr(v, 'strftime'): return v.strftime('%Y%m%d')
    return str(v).rstrip(' \0')

def dump(path):
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    for r in t:
        print(('*' if dbf.is_deleted(r) else '') + '|'.join(text(v) for v in r))
    t.close()

{'nulpad': nulpad, 'lower': lower, 'upper': upper, 'noend': noend, 'negative': negative,
 'dump': dump}[cmd](path)
)PY";

// Perl's XBase: every record of a table, memo texts included, as the python dump prints it.
const char* PLSCRIPT = R"PL(
use strict; use XBase;
my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
  my ($del, @v) = $t->get_record($i);
  for (@v) { $_ = '' unless defined; s/[ \0]+$//; s/\n/\\n/g; }
  print(($del ? '*' : ''), join('|', @v), "\n");
}
)PL";

struct EDITION {
  const char* name;
};
const EDITION EDITIONS[] = {{"CDX"}, {"MDX"}, {"MTX"}};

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

bool haveperlxbase() { return std::system("perl -MXBase -e 1 >/dev/null 2>&1") == 0; }

class Foreign : public ::testing::TestWithParam<EDITION> {
 protected:
  TempDir dir;
  void SetUp() override {
    if (access(PYTHON, X_OK) != 0 || !pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
    if (!haveperlxbase()) GTEST_SKIP() << "Perl's XBase module not installed";
    writebytes(dir.file("t.py"), PYSCRIPT);
    writebytes(dir.file("t.pl"), PLSCRIPT);
  }
  // python3-dbf's script on a file of the folder: its output (an error's text too).
  std::string py(const std::string& cmd, const std::string& file) {
    return shell(std::string(PYTHON) + " " + shellquote(dir.file("t.py")) + " " + cmd + " " +
                 shellquote(dir.file(file)) + " 2>&1");
  }
  std::string xbase(const std::string& file) {
    return shell("perl " + shellquote(dir.file("t.pl")) + " " + shellquote(dir.file(file)) + " 2>&1");
  }
  // The program run through kstrun in the edition, in the tables' folder: what it printed.
  std::string run(const std::string& program, int* code) {
    writebytes(dir.file("main.prg"), program);
    return shell("cd " + shellquote(dir.path) + " && " + KSTRUN + " -e " + GetParam().name +
                     " main.prg 2>" + shellquote(dir.file("err")),
                 code);
  }
  std::string err() { return readbytes(dir.file("err")); }
};

// Codes padded with NUL bytes: a tag on them is built, the table opens again with it, SEEK finds
// a code, and the changes reach the file as python3-dbf and XBase read it.
TEST_P(Foreign, NulPaddedTextsIndexAndReopen) {
  ASSERT_EQ(py("nulpad", "T.DBF"), "");
  int code = -1;
  std::string out = run(
      "USE T\n"
      "INDEX ON CODE TAG CODE\n"
      "USE\n"
      "USE T\n"
      "SET ORDER TO TAG CODE\n"
      "GO TOP\n"
      "? CODE + '|' + NAME\n"
      "SEEK 'R003'\n"
      "? LTRIM(STR(RECNO()))\n"
      "REPLACE NAME WITH 'changed'\n"
      "APPEND BLANK\n"
      "REPLACE CODE WITH 'R000', NAME WITH 'new'\n"
      "GO TOP\n"
      "? CODE\n"
      "SKIP\n"
      "? CODE\n"
      "USE\n",
      &code);
  EXPECT_EQ(code, 0) << err();
  EXPECT_EQ(out, "R001|one\n1\nR000\nR001\n") << err();
  const char* rows = "R003|changed\nR001|one\nR004|four\nR002|two\nR000|new\n";
  EXPECT_EQ(py("dump", "T.DBF"), rows);
  EXPECT_EQ(xbase("T.DBF"), rows);
}

// Field names stored in lower or mixed case are the fields of those names: in expressions, a tag,
// REPLACE and APPEND FROM (into a table with the names in upper case); a real file with such
// names (a fixture) is indexed and changed as well.
TEST_P(Foreign, LowerCaseFieldNamesAreUsable) {
  ASSERT_EQ(py("lower", "LOW.DBF"), "");
  ASSERT_EQ(py("upper", "UP.DBF"), "");
  int code = -1;
  std::string out = run(
      "USE LOW\n"
      "? Code + '|' + NAME + '|' + LTRIM(STR(qty))\n"
      "INDEX ON CODE TAG CODE\n"
      "SEEK 'A1'\n"
      "? LTRIM(STR(RECNO()))\n"
      "REPLACE Name WITH 'changed'\n"
      "USE UP\n"
      "APPEND FROM LOW\n"
      "? LTRIM(STR(RECCOUNT()))\n"
      "USE\n",
      &code);
  EXPECT_EQ(code, 0) << err();
  EXPECT_EQ(out, "A2    |second    |2\n2\n3\n") << err();
  EXPECT_EQ(py("dump", "LOW.DBF"), "A2|second|2\nA1|changed|1\n");
  EXPECT_EQ(xbase("LOW.DBF"), "A2|second|2\nA1|changed|1\n");
  EXPECT_EQ(py("dump", "UP.DBF"), "B1|own|9\nA2|second|2\nA1|changed|1\n");

  std::string fixtures = fixturesdir();
  if (fixtures.empty()) GTEST_SKIP() << "no fixtures folder";
  writebytes(dir.file("PTS.DBF"), readbytes(fixtures + "/infused-dbf/dbase_03.dbf"));
  out = run(
      "USE PTS\n"
      "? Point_ID\n"
      "INDEX ON POINT_ID TAG PID\n"
      "SEEK '0507121'\n"
      "? LTRIM(STR(RECNO()))\n"
      "REPLACE Type WITH 'changed'\n"
      "USE\n",
      &code);
  EXPECT_EQ(code, 0) << err();
  EXPECT_EQ(out, "0507121\n1\n") << err();
  std::string rows = xbase("PTS.DBF");
  EXPECT_EQ(rows.substr(0, rows.find('\n')).substr(0, 24), "0507121|changed|circular") << rows.substr(0, 200);
}

// A header whose field descriptors fill it, without the 0x0D mark after them: the table opens,
// is indexed and appended to, and XBase reads every field of it.
TEST_P(Foreign, HeaderWithoutEndMarkOpens) {
  ASSERT_EQ(py("noend", "NOEND.DBF"), "");
  int code = -1;
  std::string out = run(
      "USE NOEND\n"
      "? CODE + NAME\n"
      "INDEX ON CODE TAG CODE\n"
      "APPEND BLANK\n"
      "REPLACE CODE WITH 'N0', NAME WITH 'zero'\n"
      "GO TOP\n"
      "? CODE\n"
      "USE\n",
      &code);
  EXPECT_EQ(code, 0) << err();
  EXPECT_EQ(out, "N1  one\nN0\n") << err();
  EXPECT_EQ(xbase("NOEND.DBF"), "N1|one\nN2|two\nN0|zero\n");
}

// A negative record count in the header: the table is refused with one message.
TEST_P(Foreign, NegativeCountIsOneMessage) {
  ASSERT_EQ(py("negative", "NEG.DBF"), "");
  int code = -1;
  std::string out = run("USE NEG\n? 'not reached'\n", &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "");
  std::string e = err();
  EXPECT_NE(e.find("#132"), std::string::npos) << e;
  EXPECT_EQ(e.find('#'), e.rfind('#')) << "one message: " << e;
}

INSTANTIATE_TEST_SUITE_P(All, Foreign, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<EDITION>& i) { return std::string(i.param.name); });

}  // namespace
