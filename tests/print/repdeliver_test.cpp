// The viewer hand-off: a stand-in viewer records the argument vector it was started with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "print/repdeliver.h"
#include "tests/support/testsupport.h"

namespace {

// Quotes keep a program path with a blank as one argument and are dropped from it. The cases
// expect -TOL after the file name for tol-ven in either letter case, but not for mousepad.
TEST(ViewerHandOff, ArgumentVectorNamesTheFileAsOneArgument) {
  struct Case {
    const char* editor;
    std::vector<std::string> want;
  } cases[] = {
      {"/opt/tol-ven/tol-ven", {"/opt/tol-ven/tol-ven", "MY REPORT.PRN", "-TOL"}},
      {"\"/opt/my viewer/TOL-VEN\" -q", {"/opt/my viewer/TOL-VEN", "-q", "MY REPORT.PRN", "-TOL"}},
      {"mousepad", {"mousepad", "MY REPORT.PRN"}},
  };
  for (const Case& c : cases) EXPECT_EQ(viewerargv(c.editor, "MY REPORT.PRN"), c.want) << c.editor;
}

TEST(ViewerHandOff, StartsTheStandInWithoutAShell) {
  TempDir dir;
  std::string out = dir.file("args.txt");
  std::string viewer = dir.file("tol-ven stand-in");
  writebytes(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n");
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  // A shell would split this name at its blanks and run the part after the semicolon; the output
  // must show it whole, on one line.
  std::string fname = dir.file("sales report;rm -rf x.PRN");
  std::string editor = "\"" + viewer + "\"";
  ASSERT_TRUE(viewerstart(editor.c_str(), fname.c_str(), true));
  // Reading at once relies on viewerstart having returned only after the script ended.
  EXPECT_EQ(readbytes(out), fname + "\n-TOL\n");

  // An empty command and a program that does not exist must both be reported as false.
  EXPECT_FALSE(viewerstart("", fname.c_str(), true));
  EXPECT_FALSE(viewerstart(dir.file("missing").c_str(), fname.c_str(), true));
}

}  // namespace
