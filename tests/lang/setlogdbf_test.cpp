// SETLOG(1) as another program sees it: the ".LBF" log table it creates beside the table holds
// the change made after it, readable by python3-dbf.
#include <gtest/gtest.h>

#include <string>

#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "platform/pclock.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/workarea.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Makes one logged change to a two-record table and has a Python script print the log table, so
// the file is judged by a reader that shares no code with the engine. Logging must be on before
// the change, and the areas must be closed before the script starts, as it sees only what is on
// disk. The test is skipped where Python's dbf module or the CDX edition is missing.
TEST(SetLogFile, TheLogTableReadsInAnotherProgram) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  TempDir dir;
  modulereset();
  arealistreset();
  resolvereset();
  resolveset.tmpdir = dir.path + "/";
  if (editioninstall("CDX") != 0) GTEST_SKIP() << "CDX not built in";
  maketable(dir.file("ITEMS.DBF"), "ONO\tC\t4\t0\nQTY\tN\t6\t2", "ONO\tONO\t0\t1\n", {{"O001", "2"}, {"O002", "5"}});
  EXPECT_EQ(exprvalue("SETLOG()"), "L:F");
  // The call returns the state from before it, so switching on still answers false; the next query
  // shows true.
  EXPECT_EQ(exprvalue("SETLOG(1)"), "L:F");
  EXPECT_EQ(exprvalue("SETLOG()"), "L:T");
  curgoto(2);
  curreplace("QTY", "7");
  curcommit();
  arealistreset();   // closed: everything on disk
  writebytes(dir.file("read.py"),
             "import dbf, shutil, sys\n"
             "shutil.copy(sys.argv[1], sys.argv[1] + '.dbf')   # the reader wants its own extension\n"
             "t = dbf.Table(sys.argv[1] + '.dbf')\n"
             "t.open(dbf.READ_ONLY)\n"
             "names = [n.upper() for n in t.field_names]\n"
             "print(len(t), 'LOG@TYPE' in names)\n"
             "for r in t:\n"
             "    print(r[names.index('LOG@TYPE')].strip(), r[names.index('ONO')].strip(), r[names.index('QTY')])\n");
  // Error output is joined to the normal output, so a Python traceback lands in the failure
  // message.
  std::string out = runoutput("/usr/bin/python3 " + dir.file("read.py") + " " + dir.file("ITEMS.LBF") + " 2>&1");
  EXPECT_EQ(out.substr(0, out.find('\n')), "2 True") << out;   // before and after the change
  EXPECT_NE(out.find("O002 5.0"), std::string::npos) << out;
  EXPECT_NE(out.find("O002 7.0"), std::string::npos) << out;
  arealistreset();
  editionset(EDITION_CDX);
  indexfactoryset(nullptr);
  resolvereset();
  enginereset();
}

}  // namespace
