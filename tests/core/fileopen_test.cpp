// The shared file opener, the raw writer and the file error mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/fileopen.h"
#include "core/report.h"
#include "platform/pfile.h"
#include "tests/support/testsupport.h"

namespace {

// Each test starts with a three-byte DATA.TXT in its own temporary directory, an empty report log
// and the quiet cell at 0. The tests open through fileopen, which gives a handle or -1, and then
// hand the name to fileerror, which turns the failure into a message number. That number goes to
// the report log, or into the quiet cell when the cell was set beforehand.
struct FileOpen : ::testing::Test {
  TempDir dir;
  std::string name = dir.file("DATA.TXT");
  void SetUp() override {
    reportlogreset();
    fileerrorquietset(0);
    writebytes(name, "ABC");
  }
  void TearDown() override { fileerrorquietset(0); }
};

}  // namespace

TEST(FileError, MapsErrnoToMessages) {
  const struct {
    int err, num;
  } cases[] = {
      {ENOENT, 71}, {ENOTDIR, 71}, {EAGAIN, 77}, {EBUSY, 77},  {ETXTBSY, 77},
      {EACCES, 74}, {EPERM, 74},   {EROFS, 74},  {EXDEV, 76},  {ENOSPC, 76},
      {EDQUOT, 76}, {EMFILE, 73},  {ENFILE, 73}, {EINVAL, 78}, {ENAMETOOLONG, 78},
  };
  for (const auto& c : cases) EXPECT_EQ(fileerrornum(c.err), c.num) << "errno " << c.err;
}

TEST_F(FileOpen, MissingFileReportsMessage71WithTheName) {
  std::string missing = dir.file("NONE.TXT");
  EXPECT_EQ(fileopen(missing.c_str(), 0x8042), -1);
  EXPECT_EQ(fileerror(missing.c_str()), 71);
  EXPECT_EQ(reportlog().num, 71);
  EXPECT_EQ(reportlog().text, missing);
}

TEST_F(FileOpen, DenyAllRefusesASecondOpenAsMessage74) {
  // The share code is in the middle digit: 0x10 denies all other opens and 0x40 denies none. The
  // last digit is the access, 0 for reading and 2 for reading and writing.
  int h = fileopen(name.c_str(), 0x8010);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fileopen(name.c_str(), 0x8040), -1);
  EXPECT_EQ(fileerror(name.c_str()), 74);
  EXPECT_EQ(reportlog().num, 74);
  pfclose(h);
  int again = fileopen(name.c_str(), 0x8040);   // the share code went with the handle
  EXPECT_GE(again, 0);
  pfclose(again);
}

TEST_F(FileOpen, DenyNoneHandlesShareAndKeepTheirOpenMode) {
  int rw = fileopen(name.c_str(), 0x8042);
  int ro = fileopen(name.c_str(), 0x8040);
  ASSERT_GE(rw, 0);
  ASSERT_GE(ro, 0);
  // Writing starts at the beginning of the file, so XY replaces AB and leaves the C. The refused Z
  // must not change a byte.
  EXPECT_EQ(filewrite(rw, "XY", 2), 2);
  EXPECT_EQ(filewrite(ro, "Z", 1), -1);   // read only
  pfclose(rw);
  pfclose(ro);
  EXPECT_EQ(readbytes(name), "XYC");
}

TEST_F(FileOpen, QuietCellTakesTheNumberInsteadOfAReport) {
  fileerrorquietset(1);
  std::string missing = dir.file("NONE.TXT");
  ASSERT_EQ(fileopen(missing.c_str(), 0x8040), -1);
  EXPECT_EQ(fileerror(missing.c_str()), 71);
  EXPECT_EQ(fileerrorquiet(), 71);
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(FileOpen, NameThatDoesNotFitTheBufferIsRefused) {
  // The directory comes on top of FILENAMEMAX letters, so the path is too long wherever the
  // temporary directory lies.
  std::string longname = dir.path + "/" + std::string(FILENAMEMAX, 'A');
  EXPECT_EQ(fileopen(longname.c_str(), 0x8040), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(fileerror(longname.c_str()), 78);
}
