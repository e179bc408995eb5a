// Programs run by kstrun that reach outside: a user library whose function faults (the program
// goes on), and ERRORLEVEL as the exit code of the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/testsupport.h"

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif
#ifndef KSTDLLTDIR
#define KSTDLLTDIR "."
#endif

namespace {

TEST(OutsidePrograms, AFaultingLibraryFunctionLetsTheProgramGoOn) {
  TempDir dir;
  writebytes(dir.file("main.prg"),
             "LOAD('KSTDLLT')\n"
             "? CALL('kadd','4NNN',40,2)\n"
             "? CALL('kfault','4NN',1)\n"
             "? 'after'\n"
             "ERRORLEVEL(3)\n");
  std::string cmd = std::string("LD_LIBRARY_PATH='") + KSTDLLTDIR + "' '" + KSTRUN + "' '" +
                    dir.file("main.prg") + "' >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << readbytes(dir.file("err"));
  EXPECT_EQ(readbytes(dir.file("out")), "42\n0\nafter\n");
}

}  // namespace
