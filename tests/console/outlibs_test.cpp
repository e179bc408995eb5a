// Outside libraries bound by file name: stand-in libraries built beside the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/outlibs.h"
#include "imaging/jpegdib.h"
#include "modules/picread.h"
#include "platform/pheadless.h"
#include "platform/plib.h"
#include "tests/support/testsupport.h"

namespace {

const std::string B5ERROR = "\xB8\xFC\xA4\x4A\xBF\xF9\xBB\x7E!";   // "載入錯誤!"

class OutsideLibs : public ::testing::Test {
 protected:
  void SetUp() override { hlreset(); }
  void TearDown() override {
    freeoutsidelibs();
    plibsetdir("");
    hlreset();
  }
};

TEST_F(OutsideLibs, ACompleteSetIsBoundWithoutMessages) {
  plibsetdir(KST_OUTLIBS "/full");
  outsidelibsload();
  EXPECT_TRUE(hlmsgboxes().empty());
  ASSERT_NE(outsidelibs.image, nullptr);
  ASSERT_NE(outsidelibs.chart, nullptr);
  ASSERT_NE(outsidelibs.mail, nullptr);
  EXPECT_NE(outsidelibs.serial, nullptr);
  auto create = reinterpret_cast<int (*)()>(outsidelibs.chart->CreateSeries);
  EXPECT_EQ(create(), 1);
  EXPECT_NE(outsidelibs.mail->SendMail, nullptr);
  freeoutsidelibs();
  EXPECT_EQ(outsidelibs.image, nullptr);
  EXPECT_EQ(outsidelibs.chart, nullptr);
  EXPECT_EQ(outsidelibs.mail, nullptr);
  EXPECT_EQ(outsidelibs.serial, nullptr);
}

TEST_F(OutsideLibs, MissingLibrariesAreReportedAndSkipped) {
  plibsetdir(KST_OUTLIBS "/none");
  outsidelibsload();
  EXPECT_EQ(hlmsgboxes(), (std::vector<std::string>{"orv32v32.dll" + B5ERROR, "kstchart.dll" + B5ERROR,
                                                    "kstmail.dll" + B5ERROR}))
      << "the serial library is skipped silently";
  EXPECT_EQ(outsidelibs.image, nullptr);
  EXPECT_EQ(outsidelibs.chart, nullptr);
  EXPECT_EQ(outsidelibs.mail, nullptr);
  EXPECT_EQ(outsidelibs.serial, nullptr);
}

TEST_F(OutsideLibs, AChartLibraryWithoutCreateSeriesIsDiscardedWhole) {
  plibsetdir(KST_OUTLIBS "/partial");
  EXPECT_EQ(chartlibload("kstchart.dll"), nullptr);
  plibsetdir(KST_OUTLIBS "/full");
  CHARTLIB* c = chartlibload("KSTCHART.DLL");   // the name in any case finds the file
  ASSERT_NE(c, nullptr);
  outsidelibs.chart = c;
}

TEST_F(OutsideLibs, NamesNeverReachOutsideTheLibraryFolders) {
  plibsetdir(KST_OUTLIBS "/full");
  EXPECT_EQ(plibopen("../full/kstchart.dll"), nullptr);
  EXPECT_EQ(plibopen("/tmp/x.dll"), nullptr);
  EXPECT_EQ(plibopen(""), nullptr);
}

// The imaging and mail libraries the build makes bind by name (the chart plug-in's own test
// loads it; the program's test starts with all three), and the imaging library reads a JPEG
// file and JPEG data into the same bitmap as the program's own reader.
TEST_F(OutsideLibs, TheBuiltImagingAndMailLibrariesBind) {
  plibsetdir(KST_LIBDIR);
  outsidelibs.image = imagelibload("orv32v3c.dll");
  ASSERT_NE(outsidelibs.image, nullptr);
  outsidelibs.mail = maillibload("kstmail.dll");
  ASSERT_NE(outsidelibs.mail, nullptr);
  EXPECT_NE(outsidelibs.mail->SendMail, nullptr);

  std::string jpg = readbytes(KST_PICS "/j24.jpg");
  std::vector<uint8_t> own;
  ASSERT_EQ(jpgread(reinterpret_cast<const uint8_t*>(jpg.data()), jpg.size(), PICOPTS{}, own), PICOK);
  auto file = reinterpret_cast<decltype(&rdjpgfiledib)>(outsidelibs.image->rdjpgfiledib);
  auto stream = reinterpret_cast<decltype(&rdjpgstreamdib)>(outsidelibs.image->rdjpgstreamdib);
  void* handle = nullptr;
  ASSERT_EQ(file(KST_PICS "/j24.jpg", 24, 1, 0, &handle, 0, 0, 1), 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(std::memcmp(handle, own.data(), own.size()), 0);
  std::free(handle);
  handle = nullptr;
  ASSERT_EQ(stream(jpg.data(), long(jpg.size()), 24, 1, 0, &handle, 0, 0, 1), 1);
  EXPECT_EQ(std::memcmp(handle, own.data(), own.size()), 0);
  std::free(handle);
  // not a JPEG, a missing file, another depth: 0 and no block
  handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream("BM", 2, 24, 1, 0, &handle, 0, 0, 1), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(file(KST_PICS "/none.jpg", 24, 1, 0, &handle, 0, 0, 1), 0);
  EXPECT_EQ(file(KST_PICS "/j24.jpg", 8, 1, 0, &handle, 0, 0, 1), 0);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
