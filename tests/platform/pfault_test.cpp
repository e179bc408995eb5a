// The file layer's fault hook: the k-th write fails (alone or with every later one), writes past
// an offset stop there, one handle only, and the observer sees writes, commits and renames.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/pfile.h"
#include "tests/support/testsupport.h"

namespace {

// The observer is a plain function with no context argument, so it leaves the operations here for
// the test to read. A test that uses it must clear the list first.
std::vector<std::string> seen;
void observe(const char* op, int, const char*) { seen.push_back(op); }

struct FaultHook : ::testing::Test {
  TempDir dir;
  // Runs after a failed assertion as well, so an armed fault does not reach the next test.
  void TearDown() override { pffaultclear(); }
};

TEST_F(FaultHook, NthWriteStickyAndOneHandle) {
  std::string a = dir.file("A"), b = dir.file("B");
  writebytes(a, "");
  writebytes(b, "");
  int ha = pfopen(a.c_str(), PF_RDWR, PF_DENYNONE), hb = pfopen(b.c_str(), PF_RDWR, PF_DENYNONE);
  pffaultset({.nth = 2});
  EXPECT_EQ(pfpwrite(ha, "1", 1, 0), 1);
  EXPECT_EQ(pfpwrite(ha, "2", 1, 1), -1) << "the second write fails";
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(pfpwrite(ha, "3", 1, 2), 1) << "and only that one";
  // The failed write is counted too: three calls, two of them successful.
  EXPECT_EQ(pffaultwrites(), 3);
  pffaultset({.nth = 1, .sticky = true, .handle = ha});
  EXPECT_EQ(pfwrite(ha, "x", 1), -1);
  EXPECT_EQ(pfpwrite(ha, "y", 1, 0), -1);
  EXPECT_EQ(pfpwrite(hb, "z", 1, 0), 1) << "another handle writes";
  pffaultclear();
  EXPECT_EQ(pfpwrite(ha, "4", 1, 3), 1);
  pfclose(ha);
  pfclose(hb);
  // The literal is split because "\034" would be read as one octal escape. The length 4 keeps the
  // NUL, which is byte 1, where the failed write should have gone.
  EXPECT_EQ(readbytes(a), std::string("1\0" "34", 4)) << "the failed write left a hole";
  EXPECT_EQ(readbytes(b), "z");
}

TEST_F(FaultHook, WritesPastALimitStopThere) {
  std::string a = dir.file("A");
  writebytes(a, "");
  int h = pfopen(a.c_str(), PF_RDWR, PF_DENYNONE);
  pffaultset({.limit = 10});
  // Bytes 0 to 9 reach the file although the call returns -1. The write of "abc" at offset 2 then
  // replaces "234", which gives 01abc56789.
  EXPECT_EQ(pfpwrite(h, "0123456789ABCDEF", 16, 0), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(pfpwrite(h, "abc", 3, 2), 3) << "below the limit";
  // Offset 10 is the first one refused; 9 is the last that can be written.
  EXPECT_EQ(pfpwrite(h, "Z", 1, 10), -1);
  pffaultclear();
  pfclose(h);
  EXPECT_EQ(readbytes(a), "01abc56789") << "the part before the limit is written";
}

TEST_F(FaultHook, TheObserverSeesWritesCommitsAndRenames) {
  std::string a = dir.file("A"), c = dir.file("C");
  writebytes(a, "");
  seen.clear();
  pffaultset({.observer = observe});
  // Opening and closing leave no entry, so four names are expected from the six calls.
  int h = pfopen(a.c_str(), PF_RDWR, PF_DENYNONE);
  pfwrite(h, "x", 1);
  pfcommit(h);
  pfclose(h);
  pfsyncdir(a.c_str());
  pfrename(a.c_str(), c.c_str());
  pffaultclear();
  EXPECT_EQ(seen, (std::vector<std::string>{"write", "commit", "syncdir", "rename"}));
  EXPECT_EQ(readbytes(c), "x");
}

}  // namespace
