// The catalogue commands' fixture (see catfixture.h).
#include "tests/generator/cat/catfixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "langcore/textrules.h"
#include "catalog/catalogue.h"
#include "generator/catreport.h"
#include "generator/modcopy.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "platform/big5conv.h"
#include "print/prtbi.h"
#include "print/prtjob.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "tests/support/testsupport.h"

// Runs the catalogue commands without windows or a printer: SetUp lends the generator the module
// runner and puts print devices in place that store each print file's bytes in delivered. Tests
// then write programs, records and memos as Big5, run a command, and compare delivered or the rows
// of a table file. The print, report and copy states are globals, so TearDown puts them back to
// their defaults before the base class cleans up.
std::vector<std::string> CatFixture::delivered;

void CatFixture::SetUp() {
  WinTest::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // tested here before the catalogue is used.
  if (IsSkipped() || HasFatalFailure()) return;
  msgtableload(readbytes(std::string(KST_SOURCE) + "/data/MESSAGE.txt").c_str());
  prtbiinstall();   // the print built-ins and the running report's services, as the start-up binds them
  catreportinstall(modulerun);
  biseam.screenedit = nullptr;   // no PRINTER screen in this catalogue
  sysvar.repeditor[0] = 0;
  delivered.clear();
  // No capture is needed because delivered is static; the bytes are read during the call, so they
  // outlast the file.
  auto keep = [](const char* file, const char*) { delivered.push_back(readbytes(file)); };
  prtdevices.textwindow = keep;
  prtdevices.preview = [](const char* file, const char*) {
    delivered.push_back(readbytes(file));
    return true;
  };
  modcopystate = MODCOPYSTATE();
  // the catalogue's unique tag, as the start-up builds it
  selectno(CATAREA);
  ASSERT_EQ(curindexbuild(arealist.cur, "SYSTEM\tMODULE\t0\t1\n", BUILDPROD), 0);
  curorderset(1);
  selectno(1);
}

void CatFixture::TearDown() {
  prtdevices = PRTDEVICES();
  prtjobreset();
  catreports = CATREPORTS();
  modcopystate = MODCOPYSTATE();
  WinTest::TearDown();
}

void CatFixture::program(const char* key, const std::string& source) {
  CTYPE obj;
  std::string big5 = utf8tobig5(source);
  progcompile(big5.c_str(), obj);
  // A compile fault is reported with its log, but the module is still written.
  EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
  ASSERT_EQ(modulewrite(key, "REMARK3", big5.c_str(), ctypetext(obj)), 0);
  ctypefree(obj);
  module(key, "SWT5\t0");
}

void CatFixture::module(const char* key, const std::string& fields, const std::string& items) {
  std::string f = fields;
  // With empty fields this gives "\nSWT5\t0", a blank line first.
  if (f.find("SWT5\t") == std::string::npos) f += "\nSWT5\t0";
  WinTest::module(key, f, items);
}

void CatFixture::memo(const char* key, const char* field, const std::string& text) {
  ASSERT_EQ(modulewrite(key, field, utf8tobig5(text).c_str(), nullptr), 0);
}

std::vector<std::string> CatFixture::dbfrows(const std::string& file, const char* fields) {
  std::string script = dir.file("rows.py");
  writebytes(script,
             "import sys, dbf\n"
             "t = dbf.Table(sys.argv[1], codepage='cp950')\n"
             "t.open(dbf.READ_ONLY)\n"
             "for r in t:\n"
             "    if dbf.is_deleted(r): continue\n"
             "    print('|'.join(str(r[f.lower()]).strip() for f in sys.argv[2].split(',')))\n"
             "t.close()\n");
  // Python's error output joins the rows, so a failed read shows up in the comparison.
  std::string cmd = "/usr/bin/python3 " + shellquote(script) + " " + shellquote(file) + " " + fields + " 2>&1";
  std::vector<std::string> rows;
  if (!pydbfavailable()) {
    ADD_FAILURE() << "python3-dbf is not installed";
    return rows;
  }
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return rows;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  for (const std::string& line : textsplitat(out, '\n'))
    if (!line.empty()) rows.push_back(line);
  // Byte order, whatever the record order: "|" sorts after letters and digits, so "INT.SUB|OPEN2"
  // precedes "INT.SUB||2".
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string CatFixture::rtrimmed(const char* s) {
  std::string t = s;
  // For an all-blank text npos + 1 wraps to 0 and everything is erased.
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}
