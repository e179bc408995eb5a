// The application built-ins' rules both runtimes share: DIVI, FIRSTDAY, the bounded byte
// area of PEEK and POKE and WCURSOR's flag.
#include "langcore/apprules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A zero divisor gives 0 instead of an infinity, and -0.0 counts as zero too. FIRSTDAY keeps year
// and month and sets the day to 01; a short, empty or impossible date (month 13) gives eight
// blanks.
TEST(AppRules, DiviAndFirstDay) {
  EXPECT_EQ(numdivi(7, 0), 0);
  EXPECT_EQ(numdivi(7, 2), 3.5);
  EXPECT_EQ(numdivi(-1, -0.0), 0);
  struct {
    const char *in, *out;
  } days[] = {{"20240215", "20240201"}, {"20241231", "20241201"}, {"        ", "        "},
              {"202402", "        "},   // short: blank
              {"20241315", "        "}, {"", "        "}};
  for (auto& d : days) EXPECT_STREQ(datefirstday(d.in).d, d.out) << d.in;
}

TEST(AppRules, BytesInsideTheAreaOnly) {
  // Bytes are read back signed: 0x80 comes out as -128, 0x7F as 127.
  unsigned char area[4] = {0, 0x80, 0x7F, 0};
  int b = 99;
  EXPECT_TRUE(areapeek(area, 4, 1, &b));
  EXPECT_EQ(b, -128);
  EXPECT_TRUE(areapeek(area, 4, 2, &b));
  EXPECT_EQ(b, 127);
  for (int64_t at : {int64_t(-1), int64_t(4), std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    // Reset on each pass, so the 0 checked below must have been written by the refused read
    // itself.
    b = 99;
    EXPECT_FALSE(areapeek(area, 4, at, &b)) << at;
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(areapoke(area, 4, at, 65)) << at;
  }
  // 321 is 0x141, so 0x41 (65) is stored.
  EXPECT_TRUE(areapoke(area, 4, 3, 321));   // the low byte
  EXPECT_EQ(area[3], 321 & 0xFF);
  EXPECT_TRUE(areapoke(area, 4, 0, -1));
  EXPECT_EQ(area[0], 0xFF);
  EXPECT_FALSE(areapeek(nullptr, 0, 0, &b));
}

TEST(AppRules, CursorFlagIsTheLowByte) {
  // The fraction is dropped before the low byte is taken: 2.9 gives 2, 256 wraps to 0, -1 gives
  // 255. NAN and 1e300 fit no integer and give 0.
  struct {
    double x;
    int flag;
  } cases[] = {{0, 0}, {1, 1}, {2.9, 2}, {256, 0}, {-1, 255}, {NAN, 0}, {1e300, 0}};
  for (auto& c : cases) EXPECT_EQ(wcursorflag(c.x), c.flag) << c.x;
}

}  // namespace
