// Tables other programs wrote, used through programs run by kstrun in the CDX, MDX and MTX
// editions: python3-dbf and Perl's XBase write them (a shape they do not write themselves, such
// as NUL-padded texts or lower-case names, is patched into their file), the program opens,
// indexes and changes them, and the same programs read back what it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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
//   logical PATH  CODE C(4), OK L
//   dbt64 PATH    the table's dBASE IV ".DBT" laid out again in blocks of 64 bytes
//   shapes PATH   CODE C(8), QTY N(6,0), OK L, NOTE M: NUL-padded codes, a left-aligned and a
//                 blank number, the names stored as code, Qty, Ok, note
//   cut PATH      the header cut after the descriptors (no 0x0D mark), the names in lower case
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

def make(path, fields, rows):
    t = dbf.Table(path, fields, dbf_type='db3')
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
    cut(path, False)

def negative(path):
    make(path, 'CODE C(4)', [('X1',)])
    with open(path, 'r+b') as f:
        f.seek(4)
        f.write((-5).to_bytes(4, 'little', signed=True))

def logical(path):
    make(path, 'CODE C(4); OK L', [('L1', True), ('L2', False), ('L3', True), ('L4', False)])

def dbt64(path):
    # the table's ".DBT" laid out again in blocks of 64 bytes (block size at bytes 20-21)
    memo = path[:-4] + '.DBT'
    b, hdr, rec = header(path)
    b = bytearray(b)
    with open(memo, 'rb') as f:
        m = f.read()
    out = bytearray(m[:512])
    out[20:22] = (64).to_bytes(2, 'little')
    memos, off, n = [], 1, 0
    while b[32 + 32 * n] != 0x0D:
        d = b[32 + 32 * n:64 + 32 * n]
        width = d[16] + (256 * d[17] if d[11:12] == b'C' else 0)
        if d[11:12] == b'M':
            memos.append(off)
        off, n = off + width, n + 1
    for i in range(int.from_bytes(b[4:8], 'little')):
        for at in memos:
            at += hdr + i * rec
            ref = b[at:at + 10].strip()
            if not ref:
                continue
            v = int(ref) * 512
            value = m[v:v + int.from_bytes(m[v + 4:v + 8], 'little')]
            b[at:at + 10] = str(len(out) // 64).rjust(10).encode()
            out += value + b'\0' * (-len(value) % 64)
    out[0:4] = (len(out) // 64).to_bytes(4, 'little')
    for name, data in ((path, b), (memo, out)):
        with open(name, 'wb') as f:
            f.write(data)

def shapes(path):
    # NUL-padded codes, a left-aligned and a blank number, lower- and mixed-case names
    make(path, 'CODE C(8); QTY N(6,0); OK L; NOTE M',
         [('K3', 30, True, 'three'), ('K1', 10, False, 'one'), ('K2', 0, True, ''),
          ('K4', 40, False, 'four')])
    b, hdr, rec = header(path)
    b = bytearray(b)
    for i in range(4):
        at = hdr + i * rec + 1
        b[at + 2:at + 8] = b'\0' * 6
    b[hdr + 9:hdr + 15] = b'30    '
    b[hdr + 2 * rec + 9:hdr + 2 * rec + 15] = b'      '
    with open(path, 'wb') as f:
        f.write(b)
    rename(path, ['code', 'Qty', 'Ok', 'note'])

def cut(path, lower=True):
    # the header cut after the descriptors (no 0x0D mark), the names in lower case
    b, hdr, rec = header(path)
    n = 0
    while b[32 + 32 * n] != 0x0D:
        n += 1
    b = bytearray(b[:32 + 32 * n] + b[hdr:])
    b[8:10] = (32 + 32 * n).to_bytes(2, 'little')
    for i in range(n if lower else 0):
        b[32 + 32 * i:43 + 32 * i] = bytes(b[32 + 32 * i:43 + 32 * i]).lower()
    with open(path, 'wb') as f:
        f.write(b)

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
 'logical': logical, 'dbt64': dbt64, 'shapes': shapes, 'cut': cut, 'dump': dump}[cmd](path)
)PY";

// Perl's XBase:
//   dump PATH          every record, memo texts included, as the python dump prints it
//   make PATH VERSION  CODE C(4), NOTE M, three records, as dBASE III (3) or dBASE IV (4)
const char* PLSCRIPT = R"PL(
use strict; use XBase;
my ($cmd, $path, $version) = @ARGV;
(my $dbt = $path) =~ s/\.DBF$/.DBT/;
my @memo = -e $dbt ? (memofile => $dbt) : ();
if ($cmd eq 'make') {   # create names the table "*.dbf": renamed, then opened with its memo file
  (my $base = $path) =~ s/\.DBF$//;
  XBase->create(name => $base, memofile => $dbt, version => $version eq '4' ? 0x0B : 3,
                field_names => ['CODE', 'NOTE'], field_types => ['C', 'M'],
                field_lengths => [4, 10], field_decimals => [0, 0]);
  rename("$base.dbf", $path) or die "rename: $!";
  my $t = XBase->new(name => $path, memofile => $dbt) or die XBase->errstr;
  $t->set_record(0, 'M1', 'first text');
  $t->set_record(1, 'M2', 'second text ' . ('x' x 600));
  $t->set_record(2, 'M3', '');
  $t->close;
  exit 0;
}
my $t = XBase->new(name => $path, @memo) or die XBase->errstr;
my @types = $t->field_types;
for my $i (0 .. $t->last_record) {
  my ($del, @v) = $t->get_record($i);
  for my $k (0 .. $#v) {
    $v[$k] = $v[$k] ? 'T' : 'F' if $types[$k] eq 'L' && defined $v[$k];
    $v[$k] = '' unless defined $v[$k];
    $v[$k] =~ s/[ \0]+$//;
    $v[$k] =~ s/\n/\\n/g;
  }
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
  std::string perl(const std::string& cmd, const std::string& file, const std::string& arg = "") {
    return shell("perl " + shellquote(dir.file("t.pl")) + " " + cmd + " " + shellquote(dir.file(file)) +
                 " " + arg + " 2>&1");
  }
  std::string xbase(const std::string& file) { return perl("dump", file); }
  // The tables (names without extension) as LibreOffice converts them to CSV, one text each
  // (empty where it is not installed). It looks for a memo file named in lower case: the table
  // and its memo file are copied under such names first.
  std::vector<std::string> localc(const std::vector<std::string>& tables) {
    std::vector<std::string> out(tables.size());
    if (access("/usr/bin/soffice", X_OK) != 0) return out;
    std::string cmd = "cd " + shellquote(dir.path) + " && rm -rf lo && mkdir lo";
    for (const std::string& t : tables) {
      std::string low;
      for (char c : t) low += char(std::tolower(static_cast<unsigned char>(c)));
      cmd += " && cp " + t + ".DBF lo/" + low + ".dbf && (! test -e " + t + ".DBT || cp " + t +
             ".DBT lo/" + low + ".dbt)";
    }
    cmd += " && cd lo && soffice -env:UserInstallation=file://" + dir.file("lo/profile") +
           " --headless --convert-to csv --outdir csv *.dbf >/dev/null 2>&1";
    shell(cmd);
    for (size_t i = 0; i < tables.size(); i++) {
      std::string low;
      for (char c : tables[i]) low += char(std::tolower(static_cast<unsigned char>(c)));
      out[i] = readbytes(dir.file("lo/csv/" + low + ".csv"));
    }
    return out;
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

// A tag on a logical field, alone and among others: built, kept in step by REPLACE, DELETE and
// PACK, found by SEEK.
TEST_P(Foreign, LogicalFieldTags) {
  ASSERT_EQ(py("logical", "T.DBF"), "");
  const std::string walk =
      "S = ''\n"
      "GO TOP\n"
      "DO WHILE .NOT. EOF()\n"
      "  S = S + TRIM(CODE) + ' '\n"
      "  SKIP\n"
      "ENDDO\n"
      "? S\n";
  int code = -1;
  std::string out = run(
      "USE T\n"
      "INDEX ON OK TAG OK\n" + walk +
      "INDEXON(2,'CODE','CODE','OK','OK')\n"
      "USE\n"
      "USE T\n"
      "SET ORDER TO TAG OK\n" + walk +
      "SEEK 'T'\n"
      "? CODE\n"
      "REPLACE OK WITH .F.\n"
      "DELETE FOR CODE = 'L3'\n"
      "PACK\n" + walk +
      "SET ORDER TO TAG CODE\n" + walk +
      "USE\n",
      &code);
  EXPECT_EQ(code, 0) << err();
  EXPECT_EQ(out, "L2 L4 L1 L3\nL2 L4 L1 L3\nL1\nL1 L2 L4\nL1 L2 L4\n") << err();
  EXPECT_EQ(py("dump", "T.DBF"), "L1|F\nL2|F\nL4|F\n");
  EXPECT_EQ(xbase("T.DBF"), "L1|F\nL2|F\nL4|F\n");
}

// Memo texts in tables XBase wrote: dBASE III (0x83) and dBASE IV (0x8B, blocks of 512 and of
// 64 bytes). Texts replaced, added, kept through PACK and COPY TO read the same in XBase (and in
// LibreOffice where it is installed) as in the program; a memo file PACK or COPY TO makes keeps
// the dBASE IV form and block size, and zero bytes after block 0's next-free number.
TEST_P(Foreign, MemoTextsStayReadable) {
  const std::vector<std::string> rows = {"M1|changed", "M2|second text " + std::string(600, 'x'),
                                         "M3|new on three", "M4|" + std::string(700, 'y')};
  std::string dump, csv = "\"CODE,C,4\",\"NOTE,M\"\n";
  for (const std::string& r : rows) {
    dump += r + "\n";
    csv += r.substr(0, 2) + "," + r.substr(3) + "\n";
  }
  struct CASE {
    const char* version;
    bool blocks64;
    int blocksize;   // of the memo files PACK and COPY TO leave; 0: a dBASE III file
  };
  for (const CASE& c : {CASE{"3", false, 0}, CASE{"4", false, 512}, CASE{"4", true, 64}}) {
    SCOPED_TRACE(std::string("dBASE ") + c.version + (c.blocks64 ? ", 64-byte blocks" : ""));
    for (const char* f : {"M.DBF", "M.DBT", "C.DBF", "C.DBT", "M.CDX", "M.MDX", "M.MTX"})
      std::remove(dir.file(f).c_str());
    ASSERT_EQ(perl("make", "M.DBF", c.version), "");
    if (c.blocks64) {
      ASSERT_EQ(py("dbt64", "M.DBF"), "");
    }
    int code = -1;
    std::string out = run(
        "USE M\n"
        "? NOTE\n"
        "REPLACE NOTE WITH 'changed'\n"
        "GO 3\n"
        "REPLACE NOTE WITH 'new on three'\n"
        "APPEND BLANK\n"
        "REPLACE CODE WITH 'M4', NOTE WITH REPLICATE('y', 700)\n"
        "APPEND BLANK\n"
        "REPLACE CODE WITH 'M5', NOTE WITH 'gone'\n"
        "DELETE\n"
        "PACK\n"
        "COPY TO C\n"
        "GO 2\n"
        "? LTRIM(STR(LEN(NOTE)))\n"
        "USE\n",
        &code);
    EXPECT_EQ(code, 0) << err();
    EXPECT_EQ(out, "first text\n612\n") << err();
    for (const char* t : {"M", "C"}) {
      SCOPED_TRACE(t);
      EXPECT_EQ(xbase(std::string(t) + ".DBF"), dump);
      std::string dbt = readbytes(dir.file(std::string(t) + ".DBT"));
      ASSERT_GE(dbt.size(), 512u);
      EXPECT_EQ(uint8_t(dbt[20]) | uint8_t(dbt[21]) << 8, c.blocksize) << "block size";
      EXPECT_EQ(dbt.substr(4, 16), std::string(16, '\0'));
    }
    if (std::string(GetParam().name) != "CDX") continue;   // the files are the same in every edition
    for (const std::string& text : localc({"M", "C"})) {
      if (!text.empty()) {
        EXPECT_EQ(text, csv) << "LibreOffice";
      }
    }
  }
}

// The round trip: a table of the shapes other programs leave (python3-dbf's dBASE III table with
// NUL-padded codes, a left-aligned and a blank number, logicals, memo texts, lower- and mixed-case
// names) and two of XBase's dBASE IV tables (blocks of 512 bytes; of 64 bytes with a header
// without the 0x0D mark and lower-case names), put through open, INDEX ON each field, SEEK,
// REPLACE, APPEND, DELETE + PACK, COPY TO, APPEND FROM and a reopen, each step read back by
// python3-dbf (the dBASE III tables) and XBase after it.
TEST_P(Foreign, RoundTripThroughEveryStep) {
  ASSERT_EQ(py("shapes", "S.DBF"), "");
  ASSERT_EQ(perl("make", "IV.DBF", "4"), "");
  ASSERT_EQ(perl("make", "IW.DBF", "4"), "");
  ASSERT_EQ(py("dbt64", "IW.DBF"), "");
  ASSERT_EQ(py("cut", "IW.DBF"), "");
  std::vector<std::string> s = {"K3|30|T|three", "K1|10|F|one", "K2||T|", "K4|40|F|four"};
  const std::string x600 = "second text " + std::string(600, 'x');
  std::vector<std::string> iv = {"M1|first text", "M2|" + x600, "M3|"};
  std::vector<std::string> iw = iv, sc, ivc;
  auto text = [](const std::vector<std::string>& rows) {
    std::string t;
    for (const std::string& r : rows) t += r + "\n";
    return t;
  };
  auto check = [&](const char* table, const std::vector<std::string>& rows, bool python) {
    SCOPED_TRACE(table);
    if (python) {
      EXPECT_EQ(py("dump", table), text(rows)) << "python3-dbf";
    }
    EXPECT_EQ(xbase(table), text(rows)) << "XBase";
  };
  const std::string walk =
      "R = ''\n"
      "GO TOP\n"
      "DO WHILE .NOT. EOF()\n"
      "  R = R + TRIM(code) + ' '\n"
      "  SKIP\n"
      "ENDDO\n"
      "? R\n";
  // Each step runs on the three tables (areas 1 to 3) and prints what it found.
  struct STEP {
    const char* name;
    std::string program;
    std::string out;
    std::function<void()> model;
  };
  const std::string open = "SELECT 1\nUSE S\nSELECT 2\nUSE IV\nSELECT 3\nUSE IW\n";
  const STEP steps[] = {
      {"open",
       open + "SELECT 1\n" + walk + "GO 1\n? LTRIM(STR(Qty)) + '|' + note\nSELECT 3\n" + walk +
           "GO 1\n? note\n",
       "K3 K1 K2 K4\n30|three\nM1 M2 M3\nfirst text\n", [] {}},
      {"INDEX ON each field",
       open + "SELECT 1\nINDEXON(2,'code','CODE','Qty','QTY','Ok','OK')\nSELECT 2\n"
              "INDEX ON CODE TAG CODE\nSELECT 3\nINDEX ON code TAG CODE\n" + walk,
       "M1 M2 M3\n", [] {}},
      {"SEEK",
       open + "SELECT 1\nSET ORDER TO TAG CODE\nSEEK 'K2'\n? RECNO()\nSET ORDER TO TAG QTY\n"
              "SEEK 40\n? RECNO()\nSET ORDER TO TAG OK\nSEEK 'T'\n? RECNO()\nSELECT 3\n"
              "SET ORDER TO TAG CODE\nSEEK 'M2'\n? RECNO()\n",
       "3\n4\n1\n2\n", [] {}},
      {"REPLACE",
       open + "SELECT 1\nGO 3\nREPLACE Qty WITH 25, note WITH 'two', Ok WITH .F.\nSELECT 2\n"
              "GO 3\nREPLACE NOTE WITH 'third'\nSELECT 3\nGO 1\nREPLACE note WITH 'changed'\n",
       "",
       [&] {
         s[2] = "K2|25|F|two";
         iv[2] = "M3|third";
         iw[0] = "M1|changed";
       }},
      {"APPEND",
       open + "SELECT 1\nAPPEND BLANK\nREPLACE code WITH 'K5', Qty WITH 50, Ok WITH .T., "
              "note WITH 'five'\nSELECT 2\nAPPEND BLANK\nREPLACE CODE WITH 'M4', NOTE WITH "
              "REPLICATE('y', 700)\nSELECT 3\nAPPEND BLANK\nREPLACE code WITH 'M4', note WITH 'four'\n",
       "",
       [&] {
         s.push_back("K5|50|T|five");
         iv.push_back("M4|" + std::string(700, 'y'));
         iw.push_back("M4|four");
       }},
      {"DELETE + PACK",
       open + "SELECT 1\nGO 2\nDELETE\nPACK\nSELECT 2\nGO 1\nDELETE\nPACK\nSELECT 3\nGO 3\n"
              "DELETE\nPACK\n",
       "",
       [&] {
         s.erase(s.begin() + 1);
         iv.erase(iv.begin());
         iw.erase(iw.begin() + 2);
       }},
      {"COPY TO", open + "SELECT 1\nCOPY TO SC\nSELECT 2\nCOPY TO IVC\n", "",
       [&] {
         sc = s;
         ivc = iv;
       }},
      {"APPEND FROM", "USE SC\nAPPEND FROM S\nUSE IVC\nAPPEND FROM IW\nUSE\n", "",
       [&] {
         sc.insert(sc.end(), s.begin(), s.end());
         ivc.insert(ivc.end(), iw.begin(), iw.end());
       }},
      {"reopen",
       open + "SELECT 1\nSET ORDER TO TAG QTY\n" + walk + "SET ORDER TO TAG OK\n" + walk +
           "SET ORDER TO TAG CODE\n" + walk + "SELECT 3\nSET ORDER TO TAG CODE\n" + walk,
       "K2 K3 K4 K5\nK2 K4 K3 K5\nK2 K3 K4 K5\nM1 M2 M4\n", [] {}},
  };
  for (const STEP& st : steps) {
    SCOPED_TRACE(st.name);
    int code = -1;
    std::string out = run(st.program, &code);
    EXPECT_EQ(code, 0) << err();
    EXPECT_EQ(err(), "");
    EXPECT_EQ(out, st.out);
    st.model();
    check("S.DBF", s, true);
    check("IV.DBF", iv, false);
    check("IW.DBF", iw, false);
    if (!sc.empty()) check("SC.DBF", sc, true);
    if (!ivc.empty()) check("IVC.DBF", ivc, false);
  }
  if (std::string(GetParam().name) != "CDX") return;   // the files are the same in every edition
  // LibreOffice: the memo texts, the last column, of every record
  const std::vector<std::string> tables = {"S", "IV", "IW", "SC", "IVC"};
  const std::vector<std::vector<std::string>*> models = {&s, &iv, &iw, &sc, &ivc};
  std::vector<std::string> csv = localc(tables);
  for (size_t i = 0; i < tables.size(); i++) {
    if (csv[i].empty()) continue;
    SCOPED_TRACE(tables[i] + " in LibreOffice");
    std::string memos, want;
    size_t at = csv[i].find('\n') + 1;
    for (size_t end; (end = csv[i].find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = csv[i].substr(at, end - at);
      memos += line.substr(line.rfind(',') + 1) + "\n";
    }
    for (const std::string& r : *models[i]) want += r.substr(r.rfind('|') + 1) + "\n";
    EXPECT_EQ(memos, want);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Foreign, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<EDITION>& i) { return std::string(i.param.name); });

}  // namespace
