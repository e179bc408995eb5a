// GRAPH: the chart description files byte for byte, the argument checks, and the outside chart
// program started with the file as its one argument (a stand-in PLOTVUE on PATH).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/resolve.h"
#include "platform/pheadless.h"
#include "print/graph.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Runs graphrun and the GRAPH() call against a shell script placed first on PATH under the
// plotter's name, and compares the description file with its expected bytes. SetUp points the
// temporary and data directories at one TempDir, so the description and the table it names both
// lie there. The script copies its input to copy.txt and records its arguments in args.txt, which
// started() waits for. A test that starts the plotter again must first remove args.txt, or
// started() answers from the earlier run.
class Graph : public ::testing::Test {
 protected:
  void SetUp() override {
    enginereset();
    hlreset();
    graphinstall();
    resolveset.tmpdir = t.path + "/";
    resolveset.datadir = t.path + "/";
    fs::create_directories(t.file("bin"));
    // Zero bytes are enough: the expected descriptions hold the table's path and nothing read from
    // it.
    writebytes(t.file("SALES.DBF"), "");
    // The stand-in records its arguments and a copy of the file it was given.
    writebytes(t.file("bin/PLOTVUE"),
               "#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/copy.txt\"\n"
               "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
               "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    chmod(t.file("bin/PLOTVUE").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate getenv's pointer; a null must not reach
    // std::string.
    oldpath = path ? path : "";
    // The old PATH stays behind the new entry because the script itself needs cp, dirname and mv.
    setenv("PATH", (t.file("bin") + ":" + oldpath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldpath.c_str(), 1);
    resolvereset();
    enginereset();
  }
  // The stand-in's record: its argument count and first argument, once it has run.
  std::string started() {
    // At most 250 waits of 20 ms, about 5 seconds. The script renames args.tmp to args.txt as its
    // last step, so once that name exists both records are complete.
    for (int i = 0; i < 250 && !fs::exists(t.file("bin/args.txt")); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(t.file("bin/args.txt")) ? readbytes(t.file("bin/args.txt")) : "";
  }
  TempDir t;
  std::string oldpath;
};

std::string head(const std::string& dir) {
  return "DATA FILE = \"" + dir + "/SALES.DBF\r\nTITLE     = \"Sales\"\r\nSUBTITLE  = \"1999\"\r\n";
}

TEST_F(Graph, ABarChartIsWrittenAndThePlotterGetsTheFileAsOneArgument) {
  std::string file;
  // Seven arguments leave out the amount picture, so 9,999,999,999 is expected; "EAST,WEST"
  // becomes two quoted names.
  ASSERT_EQ(graphrun({"bar", "sales", "MONTH", "EAST,WEST", "AMOUNT", "Sales", "1999"}, &file), 0);
  const std::string golden = head(t.path) +
                             "ITEM FIELD= MONTH\r\n"
                             "AMOUNT PIC= \"9,999,999,999\"\r\n"
                             "ITEM NAME = \"EAST\",\"WEST\"\r\n"
                             "X = FIELD:AMOUNT\r\n"
                             "Y = GRID:ON\r\n"
                             "BAR  CHART = SUM:ON, FRAME:ON\r\n\x1A";
  EXPECT_EQ(readbytes(file), golden);
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(t.path));
  // Must come before copy.txt is read, since started() does the waiting.
  EXPECT_EQ(started(), "1\n" + file + "\n");
  EXPECT_EQ(readbytes(t.file("bin/copy.txt")), golden);
}

TEST_F(Graph, DescriptionsOfEachKind) {
  // The tail is what follows the three head lines. DPIE adds DIM:10 to PIE's chart line, and in
  // DIS "PRICE,Unit price" splits at the comma into field and axis title.
  struct CASE {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{"DPIE", "SALES", "REGION", "NAME", "E", "Sales", "1999", "999,999"},
       "ITEM FIELD= REGION\r\nAMOUNT PIC= \"999,999\"\r\nITEM NAME = NAME\r\nENHANCE   = E\r\n"
       "DEF PERCENT=ROW:23,UNDERLINE:0,REACH\r\nPIE CHART  = SUM:ON, RATIO:27/38,DIM:10\r\n"},
      {{"PIE", "SALES", "REGION", "NAME", "E", "Sales", "1999", "999"},
       "ITEM FIELD= REGION\r\nAMOUNT PIC= \"999\"\r\nITEM NAME = NAME\r\nENHANCE   = E\r\n"
       "DEF PERCENT=ROW:23,UNDERLINE:0,REACH\r\nPIE CHART  = SUM:ON, RATIO:27/38\r\n"},
      {{"HBAR", "SALES", "M", "A", "X", "Sales", "1999"},
       "ITEM FIELD= M\r\nAMOUNT PIC= \"9,999,999,999\"\r\nITEM NAME = \"A\"\r\nX = FIELD:X\r\n"
       "Y = GRID:ON\r\nHBAR  CHART = SUM:ON, FRAME:ON\r\n"},
      {{"LINE", "SALES", "M", "A,B,C", "X", "Sales", "1999"},
       "ITEM FIELD= M\r\nAMOUNT PIC= \"9,999,999,999\"\r\nITEM NAME = \"A\",\"B\",\"C\"\r\nX = FIELD:X\r\n"
       "Y = GRID:ON\r\nLINE CHART = SUM:ON, FRAME:ON\r\n"},
      {{"DIS", "SALES", "PRICE,Unit price", "QTY,Count", "", "Sales", "1999"},
       "X = GRID:ON,FIELD:PRICE,TITLE:\"Unit price\"\r\n\r\n"
       "Y = GRID:ON,FIELD:QTY,TITLE:\"Count\"\r\nDIS CHART = SUM:OFF, FRAME:ON\r\n"},
  };
  for (const CASE& c : cases) {
    std::string file;
    ASSERT_EQ(graphrun(c.args, &file), 0) << c.args[0];
    EXPECT_EQ(readbytes(file), head(t.path) + c.tail + "\x1A") << c.args[0];
    EXPECT_FALSE(started().empty());
    // Removed so that the next case waits for its own run.
    fs::remove(t.file("bin/args.txt"));
  }
}

TEST_F(Graph, BadKindsAndShortArgumentListsAreRefused) {
  // An empty msg means the call is accepted. Seven arguments are enough for BAR but not for PIE or
  // DPIE, which take the picture as an eighth.
  struct CASE {
    const char* call;
    const char* msg;
  } cases[] = {
      {"GRAPH('PIE','SALES','A','B','C','T','S')", "121 GRAPH()"},
      {"GRAPH('DPIE','SALES','A','B','C','T','S')", "121 GRAPH()"},
      {"GRAPH('AR','SALES','A','B','C','T','S')", "121 GRAPH()"},   // a part of a kind's name
      {"GRAPH('','SALES','A','B','C','T','S')", "121 GRAPH()"},
      {"GRAPH('BAR','SALES','A','B','C','T')", "121 GRAPH()"},
      {"GRAPH('Bar','SALES','A','B','C','T','S')", ""},
  };
  for (const CASE& c : cases) {
    std::string msg;
    exprreported(c.call, &msg);
    EXPECT_EQ(msg, c.msg) << c.call;
  }
  EXPECT_FALSE(started().empty()) << "only the accepted call starts the plotter";
  // The copied description comes from the 'Bar' call, which also shows that the kind's case does
  // not matter.
  EXPECT_NE(readbytes(t.file("bin/copy.txt")).find("BAR  CHART"), std::string::npos);
}

}  // namespace
