// Colour reduction: the fixed table, the dither and the header of the reduced copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "modules/picdib.h"

namespace {

// Builds a 24-bit DIB filled with one colour as a known source for dibreduce. Pixels start at byte
// 40, straight after the header, since 24 bits need no colour table. `important` goes into the
// header at byte 36, so a test can look for it in the reduced copy.
std::vector<uint8_t> flat(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint32_t important = 0) {
  std::vector<uint8_t> dib;
  EXPECT_EQ(dibmake(w, h, 24, 0, PICOPTS{}, dib), PICOK);
  picput32(dib.data() + 36, important);
  size_t row = dibrowbytes(uint32_t(w), 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = dib.data() + 40 + size_t(y) * row + size_t(x) * 3;
      p[0] = b, p[1] = g, p[2] = r;
    }
  return dib;
}

// Collects the w × h colour indexes row by row in stored order and drops the padding, so entry i
// belongs to row i / w, column i % w.
std::vector<uint8_t> indexes(const std::vector<uint8_t>& red, int w, int h) {
  std::vector<uint8_t> v;
  size_t row = dibrowbytes(uint32_t(w), 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(red[dibpixels(red) + size_t(y) * row + size_t(x)]);
  return v;
}

TEST(Reduce, FlatColours) {
  struct {
    uint8_t v;
    // An index is 8 + 36·red + 6·green + blue with levels 0 to 5 in steps of 51: 255 gives 8 + 180
    // + 30 + 5 = 223.
    int want;  // the index everywhere, or -1: the grey 26 mix
  } cases[] = {{255, 223}, {0, 8}, {51, 8 + 36 + 6 + 1}, {26, -1}};
  for (auto& c : cases) {
    auto src = flat(4, 4, c.v, c.v, c.v);
    std::vector<uint8_t> red;
    ASSERT_EQ(dibreduce(src.data(), src.size(), false, red), PICOK);
    auto ix = indexes(red, 4, 4);
    for (size_t i = 0; i < ix.size(); ++i) {
      int want = c.want;
      // 26 lies between levels 0 and 51, so the DITHER cell at the pixel's place decides: a cell
      // of 26 or less lifts all three channels to level 1, index 51, otherwise black, 8.
      if (want < 0) want = DITHER[i / 4][i % 4] <= 26 ? 8 + 36 + 6 + 1 : 8;
      EXPECT_EQ(ix[i], want) << int(c.v) << " at " << i;
    }
  }
  auto grey = flat(4, 4, 26, 26, 26);
  std::vector<uint8_t> red;
  ASSERT_EQ(dibreduce(grey.data(), grey.size(), false, red), PICOK);
  auto ix = indexes(red, 4, 4);
  // 26 is about half of 51, so half of the 16 pixels take the brighter entry.
  EXPECT_EQ(std::count(ix.begin(), ix.end(), uint8_t(51)), 8);
}

TEST(Reduce, HeaderTableAndRows) {
  for (int w = 1; w <= 5; ++w) {  // row padding of the source and the copy
    auto src = flat(w, 3, 255, 0, 102, 7);
    std::vector<uint8_t> red;
    ASSERT_EQ(dibreduce(src.data(), src.size(), false, red), PICOK);
    DIBINFO info;
    ASSERT_EQ(dibcheck(red.data(), red.size(), false, info), PICOK);
    EXPECT_EQ(info.bits, 8);
    EXPECT_EQ(red.size(), 40 + 1024 + dibrowbytes(uint32_t(w), 8) * 3);
    EXPECT_EQ(picget32(red.data() + 32), 256u);
    EXPECT_EQ(picget32(red.data() + 36), 7u);
    EXPECT_EQ(picget32(red.data() + 24), 0u);
    auto ix = indexes(red, w, 3);
    // Red 255 is level 5, green 0 level 0 and blue 102 level 2: 8 + 180 + 0 + 2 = 190.
    for (uint8_t i : ix) EXPECT_EQ(i, 8 + 36 * 5 + 2);
    for (size_t y = 0; y < 3; ++y)  // the pad bytes of each row stay 0
      for (size_t x = size_t(w); x < dibrowbytes(uint32_t(w), 8); ++x)
        EXPECT_EQ(red[dibpixels(red) + y * dibrowbytes(uint32_t(w), 8) + x], 0);
  }
  auto src = flat(2, 2, 0, 0, 0);
  std::vector<uint8_t> red;
  ASSERT_EQ(dibreduce(src.data(), src.size(), false, red), PICOK);
  const uint8_t* t = red.data() + 40;
  EXPECT_EQ(picget32(t + 4 * (8 + 36 * 1 + 6 * 2 + 3)), 51u << 16 | 102u << 8 | 153u);  // red 51, green 102, blue 153
  EXPECT_EQ(picget32(t + 4 * 230), 0xFFFFFFu);
  EXPECT_EQ(picget32(t + 4 * 7), 0xC0C0C0u);
  EXPECT_EQ(picget32(t + 4 * 249), 0xFF0000u);  // bright red (stored blue, green, red)
  std::vector<uint8_t> eight;
  ASSERT_EQ(dibreduce(red.data(), red.size(), false, eight), PICUNSUPPORTED);
}

}  // namespace
