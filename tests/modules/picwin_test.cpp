// The picture window without a screen: loads by kind, the reduction rule, placement,
// scrolling and the painted area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/picread.h"
#include "modules/picwin.h"
#include "tests/support/testsupport.h"

namespace {

// Reads a whole sample picture into bytes, so that the memory loads can be given an image, or a
// part of one, without its path.
std::vector<uint8_t> pic(const std::string& name) {
  std::string s = readbytes(std::string(KST_PICS) + "/" + name);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Answers the colour depth of the bitmap the window holds: the converted one if there is one, else
// the block as it was handed over. Only the handed block can start with a file header, so the flag
// is masked for a converted one. A block that dibcheck refuses gives 0, which matches no expected
// depth.
int bitsof(const PICTUREWND& w) {
  const auto& b = w.converted.empty() ? w.handed : w.converted;
  DIBINFO info;
  return dibcheck(b.data(), b.size(), w.converted.empty() && w.fileheader, info) == PICOK ? info.bits : 0;
}

TEST(PicWin, LoadsAndTheReductionRule) {
  struct {
    const char* file;
    int depth;
    int bits;
  } cases[] = {{"b24.bmp", 24, 24}, {"b24.bmp", 8, 8}, {"p24.pcx", 8, 8}, {"t24.tif", 16, 24},
               {"j24.jpg", 8, 8},   {"j24.jpg", 24, 24}, {"g16.gif", 8, 4}, {"b4.bmp", 8, 4}};
  for (auto& c : cases) {
    PICTUREWND w;
    // The depth is set before the load because the reduction happens there: at 8 the 24-bit
    // pictures come out with 8 bits while the 4-bit ones keep 4, and at 16 the TIFF stays at 24.
    w.depth = c.depth;
    EXPECT_EQ(picloadfile(w, (std::string(KST_PICS) + "/" + c.file).c_str()), 1) << c.file;
    EXPECT_TRUE(w.haspicture);
    EXPECT_EQ(bitsof(w), c.bits) << c.file << " at depth " << c.depth;
  }
  PICTUREWND w;
  EXPECT_EQ(picloadfile(w, (std::string(KST_PICS) + "/tlzw.tif").c_str()), 0);
  EXPECT_FALSE(w.haspicture);
  EXPECT_EQ(picloadfile(w, (std::string(KST_PICS) + "/j24.jpeg").c_str()), 0);  // kind -1
  EXPECT_EQ(picloadfile(w, "/nonexistent/A.BMP"), 0);
}

TEST(PicWin, MemoryBlocks) {
  PICTUREWND w;
  auto bmp = pic("b8.bmp");
  ASSERT_EQ(picloadmemory(w, bmp, PICBMP, true), 1);  // a BMP file image from a binary field
  EXPECT_TRUE(w.fileheader);
  EXPECT_EQ(bitsof(w), 8);
  // A BMP file header takes 14 bytes; what follows it is the bare bitmap.
  std::vector<uint8_t> bare(bmp.begin() + 14, bmp.end());
  ASSERT_EQ(picloadmemory(w, bare, PICOTHER, false), 1);  // a bare bitmap
  EXPECT_FALSE(w.fileheader);
  // The window still holds the bare bitmap here, so this also shows that a refused load drops the
  // earlier picture.
  EXPECT_EQ(picloadmemory(w, bmp, PICOTHER, false), 0);   // a file image taken as bare: refused
  EXPECT_FALSE(w.haspicture);
  ASSERT_EQ(picloadmemory(w, pic("g256.gif"), PICGIF, false), 1);
  std::vector<uint8_t> cut = pic("p8.pcx");
  cut.resize(200);
  EXPECT_EQ(picloadmemory(w, cut, PICPCX, false), 0);
}

TEST(PicWin, PlacementAndScroll) {
  PICTUREWND w;
  // Smaller than the area: centred.
  PICPLACE p = picplace(w, 10, 6, 30, 20);
  EXPECT_EQ(p.dest, (PRECT{10, 7, 20, 13}));
  // 300 pixels wider than the area at scroll 50: drawing starts 150 pixels in.
  w.hscroll = 50;
  p = picplace(w, 400, 50, 100, 50);
  EXPECT_EQ(p.srcx, 150);
  EXPECT_EQ(p.width, 250);
  w.stretch = true;
  EXPECT_EQ(picplace(w, 400, 50, 100, 50).dest, (PRECT{0, 0, 100, 50}));
  // Positions stay within 0 to 100, and the answer tells whether the position moved: code 3 takes
  // 95 to 100, then answers false at 100. The thumb value counts for code 4 but not for code 5,
  // which leaves 40 as it is.
  struct {
    int from, code, thumb, to;
    bool changed;
  } steps[] = {{95, 3, 0, 100, true}, {100, 3, 0, 100, false}, {5, 2, 0, 0, true}, {0, 2, 0, 0, false},
               {40, 1, 0, 41, true},  {40, 0, 0, 39, true},    {40, 4, 77, 77, true}, {40, 5, 77, 40, false},
               {40, 6, 0, 0, true},   {40, 7, 0, 100, true}};
  for (auto& s : steps) {
    w.vscroll = s.from;
    EXPECT_EQ(picscroll(w, true, s.code, s.thumb), s.changed) << s.from << " " << s.code;
    EXPECT_EQ(w.vscroll, s.to);
  }
}

TEST(PicWin, RenderedArea) {
  PICTUREWND w;
  w.background = 0x123456;
  ASSERT_EQ(picloadmemory(w, pic("b24.bmp"), PICBMP, true), 1);  // 11 × 5
  std::string rgb = readbytes(std::string(KST_PICS) + "/b24.rgb");
  // The .rgb file holds the expected pixels from the top row down, three bytes each, 11 to a row.
  auto at = [&](int x, int y) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(rgb.data()) + (y * 11 + x) * 3;
    return prgb(c[0], c[1], c[2]);
  };
  std::vector<PCOLOR> px;
  picrender(w, 21, 9, px);  // margins of 5 and 2
  EXPECT_EQ(px[0], 0x123456u);
  EXPECT_EQ(px[2 * 21 + 5], at(0, 0));
  // The picture covers columns 5 to 15 and rows 2 to 6, so this is its last pixel and the one
  // below it is background.
  EXPECT_EQ(px[6 * 21 + 15], at(10, 4));
  EXPECT_EQ(px[7 * 21 + 15], 0x123456u);
  w.stretch = true;
  picrender(w, 22, 10, px);  // twice the size
  EXPECT_EQ(px[0], at(0, 0));
  EXPECT_EQ(px[9 * 22 + 21], at(10, 4));
  // Halving column 5 and row 3 gives source pixel 2, 1.
  EXPECT_EQ(px[3 * 22 + 5], at(2, 1));
  picclear(w);
  picrender(w, 4, 4, px);
  EXPECT_EQ(px[5], 0x123456u);
}

}  // namespace
