// Outside libraries bound by file name: stand-in libraries built beside the tests.
#include <gtest/gtest.h>

#include "console/outlibs.h"
#include "platform/pheadless.h"
#include "platform/plib.h"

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

}  // namespace
