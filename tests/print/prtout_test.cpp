// The page buffer and the print file: what reaches the file byte for byte, the page ends, the
// column limit, Big5 characters overwritten by halves, and failures that must not pass as success.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "print/prtout.h"
#include "tests/support/testsupport.h"

namespace {

const std::string nian = "\xA6\x7E";   // 年

PRTPAGESET pageset(int eject, bool ctrl, int ff, int vcnt = 1) {
  PRTPAGESET s;
  s.end = REPPAGEEND{eject, ctrl, ff, 12};
  s.vcnt = vcnt;
  return s;
}

class PrintFile : public ::testing::Test {
 protected:
  TempDir dir;
  PAGEBUF b;
  PRTDEST d;
  std::string name = dir.file("OUT.PRN");

  void SetUp() override { ASSERT_EQ(prtopen(d, prtfiledevice, name.c_str()), 0); }
  std::string closed() {
    EXPECT_EQ(prtclose(d), 0);
    return readbytes(name);
  }
};

TEST_F(PrintFile, LinePastThePageFlushesAndStartsOnLineZero) {
  PRTPAGESET s = pageset(1, true, 3);
  ASSERT_TRUE(pagebufput(b, d, s, 0, 2, "ab"));
  ASSERT_TRUE(pagebufput(b, d, s, 0, 0, "X"));
  ASSERT_TRUE(pagebufput(b, d, s, 2, 1, "2024" + nian));
  EXPECT_EQ(b.col, 7);
  ASSERT_TRUE(pagebufput(b, d, s, 3, 0, "next"));   // line REP_FF: a new page
  EXPECT_EQ(b.line, 0);
  pageflush(b, d, s, false, false);
  EXPECT_EQ(closed(), "X ab\r\n\r\n 2024" + nian + "\r\n\x0cnext\r\n\x0c\x1a");
}

TEST_F(PrintFile, ColumnLimitAndCount) {
  PRTPAGESET s = pageset(2, true, 66);
  EXPECT_FALSE(pagebufput(b, d, s, 0, 1025, "x"));
  EXPECT_TRUE(b.lines.empty());
  EXPECT_TRUE(pagebufput(b, d, s, 0, 1024, "y"));
  EXPECT_EQ(b.lines[0].size(), 1025u);
  // count cuts at a whole character: 3 bytes of "a年b" keep "a年", 2 keep "a"
  EXPECT_TRUE(pagebufput(b, d, s, 1, 0, "a" + nian + "b", 3));
  EXPECT_EQ(b.lines[1], "a" + nian);
  EXPECT_TRUE(pagebufput(b, d, s, 2, 0, "a" + nian + "b", 2));
  EXPECT_EQ(b.lines[2], "a");
}

TEST_F(PrintFile, TextOverHalfACharacterBlanksTheOtherHalf) {
  PRTPAGESET s = pageset(1, true, 66);
  pagebufput(b, d, s, 0, 0, nian + nian + nian);
  pagebufput(b, d, s, 0, 1, "xy");   // covers the trail of the first, the lead of the second
  EXPECT_EQ(b.lines[0], " xy " + nian);
  pagebufput(b, d, s, 1, 0, nian + nian);
  pagebufput(b, d, s, 1, 1, "Q");
  EXPECT_EQ(b.lines[1], " Q" + nian);
  pagebufput(b, d, s, 2, 0, nian + nian);
  pagebufput(b, d, s, 2, 2, "Q");
  EXPECT_EQ(b.lines[2], nian + "Q ");
}

TEST_F(PrintFile, KeepLeavesThePageOpenAndAbortOrModeZeroWriteNothing) {
  PRTPAGESET s = pageset(1, true, 66);
  pagebufput(b, d, s, 1, 0, "a");
  pageflush(b, d, s, false, true);
  EXPECT_EQ(b.kept, 2);
  pagebufput(b, d, s, 0, 0, "b");
  b.abort = true;
  pageflush(b, d, s, false, false);
  EXPECT_EQ(b.lines.size(), 1u);   // kept while aborted
  b.abort = false;
  pageflush(b, d, s, true, false);   // discarded
  EXPECT_TRUE(b.lines.empty());
  PRTDEST none;
  pagebufput(b, none, s, 0, 0, "c");
  pageflush(b, none, s, false, false);
  EXPECT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(closed(), "\r\na\r\n\x1a");
}

// A device that is the print file except for the end of a printer job, which it counts.
int jobsended = 0;
int countjob(PRTDEST&) {
  jobsended++;
  return 0;
}

TEST_F(PrintFile, PaddedPagesEndTheJobEveryVcntPages) {
  PRTDEVICE counting = prtfiledevice;
  counting.endjob = countjob;
  prtclose(d);
  ASSERT_EQ(prtopen(d, counting, name.c_str()), 0);
  jobsended = 0;
  PRTPAGESET s = pageset(0, true, 66, 2);
  for (int page = 0; page < 5; page++) {
    for (int l = 0; l < 3; l++) pagebufput(b, d, s, l, 0, "r");
    pageflush(b, d, s, false, false);
  }
  EXPECT_EQ(jobsended, 2);
  std::string file = closed();
  std::string page = "r\r\nr\r\nr\r\n";
  for (int i = 3; i < 66; i++) page += "\r\n";
  EXPECT_EQ(file, page + page + page + page + page + "\x1a");
}

TEST(PrintFileFailure, OpenAndWriteFailuresAreReported) {
  PRTDEST d;
  EXPECT_NE(prtopen(d, prtfiledevice, "/nonexistent-dir/OUT.PRN"), 0);
  EXPECT_EQ(d.dev, nullptr);
  TempDir dir;
  std::string name = dir.file("OUT.PRN");
  ASSERT_EQ(prtopen(d, prtfiledevice, name.c_str()), 0);
  PAGEBUF b;
  PRTPAGESET s = pageset(1, true, 66);
  pagebufput(b, d, s, 0, 0, "lost");
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit two = was;
  two.rlim_cur = 2;   // the file may not grow past two bytes
  auto sig = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &two), 0);
  pageflush(b, d, s, false, false);
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, sig);
  EXPECT_EQ(d.err, EFBIG);
  EXPECT_EQ(prtclose(d), EFBIG);
}

// The print file lies in the folder every station writes to: a link or a device planted at its
// name is refused, and what it points to keeps its bytes.
TEST(PrintFileFailure, ALinkOrDeviceAtTheNameIsRefused) {
  TempDir dir;
  std::string victim = dir.file("VICTIM"), link = dir.file("TEMP01.PRN");
  writebytes(victim, "victim bytes");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  for (const std::string& name : {link, std::string("/dev/null")}) {
    PRTDEST d;
    EXPECT_EQ(prtopen(d, prtfiledevice, name.c_str()), name == link ? ELOOP : EINVAL) << name;
    EXPECT_EQ(d.dev, nullptr);
  }
  EXPECT_EQ(readbytes(victim), "victim bytes");
}

}  // namespace
