// Other programs and the environment: RUN through the shell and WRUN without one, both waited
// for, answering 1 or 0 and leaving the exit code ERRORLEVEL set; WRUN's " -TOL"; ERRORLEVEL's
// byte; GETENV.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "lang/langstate.h"
#include "lang/process.h"
#include "platform/pfile.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

class Proc : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { enginereset(); }
  void TearDown() override { enginereset(); }
};

// The started program's exit code is not the program's: ERRORLEVEL keeps what it set.
TEST_F(Proc, RunAndWrunWaitAndLeaveTheExitCode) {
  struct Case {
    std::string call, value;
  } cases[] = {
      {"RUN('exit 3')", "N:1"},
      {"RUN('true',640,'T')", "N:1"},
      {"WRUN('/bin/sh -c \"exit 5\"',1)", "N:1"},
      {"WRUN('kst-no-such-program',1)", "N:0"},
  };
  for (int level : {0, 7}) {
    lang.errorlevel = level;
    for (const Case& c : cases) {
      EXPECT_EQ(exprvalue(c.call), c.value) << c.call;
      EXPECT_EQ(exprvalue("ERRORLEVEL()"), "N:" + std::to_string(level)) << c.call;
    }
  }
  // the shell really ran the command, and WRUN passed its words without a shell
  std::string out = dir.file("ran.txt");
  exprvalue("RUN('echo $((6*7)) > " + out + "')");
  EXPECT_EQ(readbytes(out), "42\n");
  exprvalue("WRUN('/bin/sh -c \"echo $0 > " + out + "\"',1)");
  EXPECT_EQ(readbytes(out), "/bin/sh\n");
  // without waiting WRUN comes back at once
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(exprvalue("WRUN('sleep 3')"), "N:1");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(Proc, WrunAppendsTolToTheViewer) {
  std::string script = dir.file("TOL-ARGS");
  writebytes(script, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
  chmod(script.c_str(), 0755);
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path + ":" + path).c_str(), 1);
  EXPECT_EQ(exprvalue("WRUN('TOL-ARGS REPORT.PRN',1)"), "N:1");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(readbytes(dir.file("args.txt")), "REPORT.PRN -TOL\n");
}

// WRUN's words go to the program as written (no shell), Big5 in the locale's encoding (UTF-8
// here), and the program is found whatever the case of its name on disk.
TEST_F(Proc, WrunPassesWordsToTheProgramFoundInAnyCase) {
  std::string script = dir.file("tol-ven"), out = dir.file("args.txt"), pwned = dir.file("PWNED");
  writebytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + "'\n");
  chmod(script.c_str(), 0755);
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path + ":" + path).c_str(), 1);
  struct Case {
    std::string call, want;
  } cases[] = {
      {"WRUN('TOL-VEN REPORT.PRN',1)", "[REPORT.PRN][-TOL]"},
      {"WRUN('Tol-Ven a;touch " + pwned + "',1)", "[a;touch][" + pwned + "][-TOL]"},
      {"WRUN('tol-ven \"$(touch " + pwned + ")\" |x',1)", "[$(touch " + pwned + ")][|x][-TOL]"},
      {"WRUN('TOL-VEN \xA4\xA4\xA4\xE5.PRN',1)", "[\xE4\xB8\xAD\xE6\x96\x87.PRN][-TOL]"},
  };
  for (const Case& c : cases) {
    std::remove(out.c_str());
    EXPECT_EQ(exprvalue(c.call), "N:1") << c.call;
    EXPECT_EQ(readbytes(out), c.want) << c.call;
  }
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(pfexists(pwned.c_str()));
}

TEST_F(Proc, ErrorlevelAndEnvironment) {
  EXPECT_EQ(exprvalue("ERRORLEVEL(3)"), "N:3");
  EXPECT_EQ(lang.errorlevel, 3);
  EXPECT_EQ(exprvalue("ERRORLEVEL(300)"), "N:44");   // its low byte
  EXPECT_EQ(exprvalue("ERRORLEVEL(200)"), "N:-56");  // answered as a signed byte
  EXPECT_EQ(exprvalue("ERRORLEVEL('x')"), "N:-56");  // only a number sets it
  setenv("KST_T_ENV", "value 1", 1);
  EXPECT_EQ(exprvalue("GETENV('kst_t_env')"), "C:value 1");
  EXPECT_EQ(exprvalue("GETENV('KST_T_NONE')"), "C:");
  EXPECT_EQ(exprvalue("SAVESCREEN(0,0,24,79)"), "C:");
  EXPECT_EQ(exprvalue("ISPRINTER()"), "L:T");
  EXPECT_EQ(exprvalue("PCOUNT()"), "N:0");
  std::string m = exprvalue("MEMORY()");
  EXPECT_EQ(m.substr(0, 2), "N:");
  EXPECT_NE(m, "N:0");
}

}  // namespace

namespace {

std::string g_shown;

// A program waited for runs with the main window hidden; one not waited for leaves it alone.
TEST_F(Proc, TheMainWindowIsHiddenWhileAProgramIsWaitedFor) {
  prochooks.mainwindow = [](bool show) { g_shown += show ? "S" : "H"; };
  struct {
    const char* call;
    const char* shown;
  } cases[] = {{"WRUN('true',1)", "HS"}, {"WRUN('true')", ""}, {"RUN('true')", "HS"},
               {"WRUN('kst-no-such-program',1)", "HS"}};
  for (auto& c : cases) {
    g_shown.clear();
    exprvalue(c.call);
    EXPECT_EQ(g_shown, c.shown) << c.call;
  }
  prochooks = PROCHOOKS();
}

}  // namespace
