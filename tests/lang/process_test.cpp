// Starting programs and ending this one: runexec directly and through the interpreter, the
// command-line splitter, this station's TEMP files at exit, ERRORLEVEL as the exit code, the
// key wait after an error stop, and a log that cannot be created ending through the exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "core/textfile.h"
#include "lang/appexit.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/process.h"
#include "lang/sysvar.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/support/testsupport.h"

namespace {

bool exists(const std::string& path) { return pfexists(path.c_str()); }

class Process : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    langreset();
    sysvarreset();
    resolvereset();
    arealistreset();
    memvarinit();
    errorreset();
    echowindowset(false);
    pfuiheadless();
    resolveset.tmpdir = dir.path + "/";
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    arealistreset();
    unsetenv("COMSPEC");
  }

  // A program that writes its arguments, each in brackets, to ARGS.
  std::string argsdumper() {
    std::string script = dir.file("args.sh");
    writebytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                           dir.file("ARGS") + "'\n");
    chmod(script.c_str(), 0755);
    return script;
  }
};

TEST_F(Process, RunexecStartsProgramsAndWaitsForThem) {
  std::string done = dir.file("DONE");
  const struct {
    std::string command;
    int direct, wait, hidemain;
    bool started;
  } cases[] = {
      {"/bin/true", 1, 1, 1, true},
      {"/bin/sh -c \"exit 3\"", 1, 1, 1, true},        // started: the program's own code is its own
      {"true", 1, 1, 1, true},                          // a bare name is looked up on PATH
      {"/no/such/program", 1, 1, 1, false},
      {"", 1, 1, 1, false},
      {"exit 3", 0, 0, 0, true},
      {"/bin/sh -c \"sleep 0.1; echo x > '" + done + "'\"", 1, 1, 1, true},
      {"sleep 0.1; echo y >> '" + done + "'", 0, 0, 0, true},   // the interpreter is waited for
  };
  for (const auto& c : cases)
    EXPECT_EQ(runexec(c.command.c_str(), c.direct, c.wait, c.hidemain, 0), c.started) << c.command;
  EXPECT_EQ(readbytes(done), "x\ny\n");
}

TEST_F(Process, InterpreterAndDirectArgumentVectors) {
  std::string dumper = argsdumper();
  setenv("COMSPEC", dumper.c_str(), 1);
  const struct {
    std::string command;
    int direct;
    const char* args;
  } cases[] = {
      {"dir  *.*", 0, "[-c][dir  *.*]"},
      {"", 0, ""},   // the interpreter alone
      {dumper + " \"two words\" x\\\"y 'q r'", 1, "[two words][x\"y]['q][r']"},
  };
  for (const auto& c : cases) {
    std::remove(dir.file("ARGS").c_str());
    EXPECT_TRUE(runexec(c.command.c_str(), c.direct, 1, 1, 0)) << c.command;
    EXPECT_EQ(readbytes(dir.file("ARGS")), c.args) << c.command;
  }
}

TEST(CommandLine, SplitsIntoWords) {
  using V = std::vector<std::string>;
  const struct {
    const char* line;
    V words;
  } cases[] = {
      {"", V{}},
      {"  a\tb  c ", V{"a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" -a", V{"C:\\Program Files\\x.exe", "-a"}},
      {"a\"b c\"d", V{"ab cd"}},
      {"\"say \"\"hi\"\"\"", V{"say \"hi\""}},
      {"a\\\\\"b c\"", V{"a\\b c"}},       // 2n backslashes: n, and the quote groups
      {"a\\\\\\\"b", V{"a\\\"b"}},         // 2n + 1: n and a literal quote
      {"c:\\dir\\ x", V{"c:\\dir\\", "x"}},
      {"\"\xB3\x5C\" b", V{"\xB3\x5C", "b"}},   // a Big5 character ending in 0x5C
  };
  for (const auto& c : cases) EXPECT_EQ(cmdsplit(c.line), c.words) << c.line;
}

TEST_F(Process, OnlyThisStationsTempFilesAreDeleted) {
  const char* deleted[] = {"TEMP0101.DBF", "TEMP0101.DBX", "temp0101.dbt", "TEMP01", "TEMP01.01.TXT"};
  const char* kept[] = {"TEMP0102.DBF", "TEMP02", "TEMP.DBF", "OTHER01.DBF", "ERROR.LOG"};
  for (const char* f : deleted) writebytes(dir.file(f), "x");
  for (const char* f : kept) writebytes(dir.file(f), "x");
  EXPECT_EQ(tempfilesdelete(), 5);
  for (const char* f : deleted) EXPECT_FALSE(exists(dir.file(f))) << f;
  for (const char* f : kept) EXPECT_TRUE(exists(dir.file(f))) << f;

  resolveset.station = "02";
  EXPECT_EQ(tempfilesdelete(), 2);
  EXPECT_FALSE(exists(dir.file("TEMP0102.DBF")));
}

TEST_F(Process, ExitClosesTablesDeletesTempFilesAndEndsWithErrorlevel) {
  std::string mine = dir.file("TEMP0101.DBF");
  std::string theirs = dir.file("TEMP0102.DBF");
  ASSERT_EQ(dbfcreatetext(mine.c_str(), "NAME\tC\t10\t0"), 0);
  ASSERT_EQ(dbfcreatetext(theirs.c_str(), "NAME\tC\t10\t0"), 0);
  lang.errorlevel = 3;
  EXPECT_EXIT(
      {
        curuse(mine.c_str());   // still open: the exit closes it before deleting
        if (arearecnoof(1) < 0) std::_Exit(90);
        appexit(0);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_FALSE(exists(mine));
  EXPECT_TRUE(exists(theirs));

  lang.errorlevel = 0;
  EXPECT_EXIT(appexit(1), ::testing::ExitedWithCode(0), "");
}

TEST_F(Process, AfterAnErrorStopTheExitWaitsForAKeyFromThirteenTo127) {
  lang.errorlevel = 2;
  echowindowset(true);
  EXPECT_EXIT(
      {
        pfscriptkeys({1, 200, 'A'});
        appexit(1);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(
      {
        pfonemptyscript([](const char*) { std::_Exit(99); });
        pfscriptkeys({1, 12, 128, 300});
        appexit(1);
      },
      ::testing::ExitedWithCode(99), "");
  EXPECT_EXIT(appexit(0), ::testing::ExitedWithCode(2), "");   // no wait without the flag
}

TEST_F(Process, AnErrorLogThatCannotBeCreatedEndsThroughTheExit) {
  std::string log = dir.file("NODIR/ERROR.LOG");
  writebytes(dir.file("TEMP0101.DBF"), "x");
  EXPECT_EXIT(fileappendtext(log.c_str(), "X"), ::testing::ExitedWithCode(1),
              "Can't Create ERROR.LOG !");
  EXPECT_FALSE(exists(dir.file("TEMP0101.DBF")));
  lang.errorlevel = 5;
  EXPECT_EXIT(fileappendtext(log.c_str(), "X"), ::testing::ExitedWithCode(5), "");
}

}  // namespace
