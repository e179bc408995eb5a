// Programs run by kstrun that reach outside: a user library whose function faults (the program
// goes on), libraries loaded by their paths, ERRORLEVEL as the exit code of the program, and a
// line too long to compile.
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

// LOAD takes a library by its file name with a folder, as a Linux path (its case kept) or in the
// system's form ("\\" separators, the name's case and ".DLL" mapped as for a bare name).
TEST(OutsidePrograms, LoadTakesALibraryByItsPath) {
  TempDir dir;
  std::string lib = std::string(KSTDLLTDIR) + "/libkstdllt.so";
  std::string sysform = std::string(KSTDLLTDIR);
  for (char& c : sysform)
    if (c == '/') c = '\\';
  writebytes(dir.file("main.prg"),
             "LOAD('" + lib + "')\n? CALL('kadd','4NNN',40,2)\nRELEASE('LIBKSTDLLT')\n"
             "LOAD('" + sysform + "\\KSTDLLT')\n? CALL('kadd','4NNN',1,2)\nRELEASE('KSTDLLT')\n"
             "LOAD('" + sysform + "\\NOSUCH.DLL')\n");
  std::string cmd = std::string("'") + KSTRUN + "' '" + dir.file("main.prg") + "' >'" + dir.file("out") +
                    "' 2>'" + dir.file("err") + "'";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);   // the last one is not there
  EXPECT_EQ(readbytes(dir.file("out")), "42\n3\n");
  EXPECT_NE(readbytes(dir.file("err")).find("NOSUCH.DLL #71"), std::string::npos) << readbytes(dir.file("err"));
}

// A program line is at most 512 characters: a longer one is told as too long (message 106), not
// compiled cut (which read as an unbalanced quote), and nothing runs.
TEST(OutsidePrograms, ALineOverItsLimitIsToldAsTooLong) {
  TempDir dir;
  writebytes(dir.file("main.prg"), "? 'first'\nX = '" + std::string(600, 'a') + "'\n? LEN(X)\n");
  std::string cmd = std::string("'") + KSTRUN + "' '" + dir.file("main.prg") + "' >'" + dir.file("out") +
                    "' 2>'" + dir.file("err") + "'";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::string err = readbytes(dir.file("err"));
  EXPECT_NE(err.find("  2\tText too long: LINE>512"), std::string::npos) << err;
  EXPECT_EQ(err.find("Unbalanced"), std::string::npos) << err;
  EXPECT_EQ(readbytes(dir.file("out")), "");
}

}  // namespace
