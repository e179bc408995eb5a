// The picture readers against Pillow's decode of the fixtures in data/ (made by mkpics.py),
// their refusals, and damaged or cut-off data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "modules/gifread.h"
#include "modules/picread.h"
#include "tests/support/testsupport.h"

namespace {

using READER = int (*)(const uint8_t*, size_t, const PICOPTS&, std::vector<uint8_t>&);

std::string pic(const std::string& name) { return readbytes(std::string(KST_PICS) + "/" + name); }
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

READER readerof(const std::string& name) {
  switch (pictypeof(name)) {
    case PICBMP: return bmpread;
    case PICGIF: return gifreaddib;
    case PICPCX: return pcxread;
    case PICTIF: return tifread;
    case PICJPG: return jpgread;
  }
  return nullptr;
}

int decode(const std::string& name, std::vector<uint8_t>& dib) {
  std::string data = pic(name);
  return readerof(name)(bytes(data), data.size(), PICOPTS{}, dib);
}

struct KIND {
  const char* file;
  int bits;
  int colors;
  int tolerance;  // JPEG: rounding of the colour conversion
};

class Readers : public ::testing::TestWithParam<KIND> {};

TEST_P(Readers, PixelsEqualPillow) {
  const KIND& k = GetParam();
  std::vector<uint8_t> dib, rgb;
  ASSERT_EQ(decode(k.file, dib), PICOK) << k.file;
  DIBINFO info;
  ASSERT_EQ(dibrgb(dib.data(), dib.size(), false, rgb, &info), PICOK);
  EXPECT_EQ(info.bits, k.bits);
  EXPECT_EQ(info.colors, k.colors);
  std::string want = pic(std::string(k.file).substr(0, std::string(k.file).rfind('.')) + ".rgb");
  ASSERT_EQ(rgb.size(), want.size()) << k.file;
  size_t bad = 0;
  for (size_t i = 0; i < rgb.size(); ++i)
    if (std::abs(int(rgb[i]) - int(uint8_t(want[i]))) > k.tolerance) ++bad;
  EXPECT_EQ(bad, 0u) << k.file << ": bytes differing from Pillow's decode";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Readers,
    ::testing::Values(KIND{"b1.bmp", 1, 2, 0}, KIND{"b4.bmp", 4, 16, 0}, KIND{"b8.bmp", 8, 256, 0},
                      KIND{"bl.bmp", 8, 256, 0}, KIND{"b8u20.bmp", 8, 20, 0}, KIND{"b24.bmp", 24, 0, 0},
                      KIND{"p1.pcx", 1, 2, 0}, KIND{"p4packed.pcx", 4, 16, 0}, KIND{"p4planes.pcx", 4, 16, 0},
                      KIND{"p8.pcx", 8, 256, 0}, KIND{"p24.pcx", 24, 0, 0},
                      KIND{"g4.gif", 4, 16, 0}, KIND{"g16.gif", 4, 16, 0}, KIND{"g256.gif", 8, 256, 0},
                      KIND{"gext.gif", 8, 256, 0}, KIND{"glocal.gif", 4, 16, 0}, KIND{"ganim.gif", 8, 256, 0},
                      KIND{"t1.tif", 1, 2, 0}, KIND{"t1white.tif", 1, 2, 0}, KIND{"t8.tif", 8, 256, 0},
                      KIND{"t8white.tif", 8, 256, 0}, KIND{"tp.tif", 8, 256, 0}, KIND{"t4pal.tif", 4, 16, 0},
                      KIND{"t24.tif", 24, 0, 0}, KIND{"t24strips.tif", 24, 0, 0}, KIND{"ttiled.tif", 24, 0, 0},
                      KIND{"j24.jpg", 24, 0, 2}, KIND{"jgrey.jpg", 24, 0, 2}, KIND{"jprog.jpg", 24, 0, 2}),
    [](const auto& info) {
      std::string n = info.param.file;
      for (auto& c : n)
        if (c == '.') c = '_';
      return n;
    });

std::string gifstream(const std::vector<int>& codes, int localsize = -1, int w = 4, int h = 2);

TEST(Readers, RefusedKinds) {
  std::string p8 = pic("p8.pcx");
  p8[1] = 3;  // an 8-bit PCX of version 3
  std::string gif8 = gifstream({4, 1, 0, 5});
  gif8[10] = 0;  // no global colour table
  std::string bmp16 = pic("b24.bmp");
  bmp16[28] = 16;
  struct {
    std::string data;
    READER read;
    int rc;
  } cases[] = {
      {p8, pcxread, PICUNSUPPORTED},
      {pic("ginter.gif"), gifreaddib, PICUNSUPPORTED},
      {gif8, gifreaddib, PICUNSUPPORTED},
      {pic("tlzw.tif"), tifread, PICUNSUPPORTED},
      {pic("tpackbits.tif"), tifread, PICUNSUPPORTED},
      {pic("tmm.tif"), tifread, PICNOTKIND},
      {bmp16, bmpread, PICUNSUPPORTED},
      {pic("g4.gif"), bmpread, PICNOTKIND},
      {pic("b1.bmp"), jpgread, PICNOTKIND},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> dib;
    EXPECT_EQ(c.read(bytes(c.data), c.data.size(), PICOPTS{}, dib), c.rc);
  }
}

TEST(Readers, TifColourTables) {
  std::vector<uint8_t> dib;
  ASSERT_EQ(decode("t1white.tif", dib), PICOK);
  EXPECT_EQ(picget32(dib.data() + 40), 0xFFFFFFu);  // entry 0 white
  EXPECT_EQ(picget32(dib.data() + 44), 0u);                     // entry 1 black
  ASSERT_EQ(decode("t8.tif", dib), PICOK);
  EXPECT_EQ(picget32(dib.data() + 40), 0u);
  EXPECT_EQ(picget32(dib.data() + 40 + 255 * 4), 0xFFFFFFu);
}

// The interlaced picture: the shared decoder puts its rows in display order (the report
// viewer shows it); the main program's bitmap refuses it.
TEST(Gif, InterlacedInDisplayOrder) {
  std::string data = pic("ginter.gif"), want = pic("ginter.rgb");
  GIFIMAGE g;
  ASSERT_EQ(gifdecode(bytes(data), data.size(), g), GIFOK);
  EXPECT_TRUE(g.interlaced);
  ASSERT_EQ(g.pixels.size() * 3, want.size());
  for (size_t i = 0; i < g.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(g.global[g.pixels[i] * 3 + size_t(c)], uint8_t(want[i * 3 + size_t(c)])) << i;
}

// A GIF stream put together by hand: 2 colours, code size 2, the codes given in order.
std::string gifstream(const std::vector<int>& codes, int localsize, int w, int h) {
  std::string s = "GIF89a";
  std::string size{char(w), char(w >> 8), char(h), char(h >> 8)};
  s += size + std::string("\x80\x00\x00", 3);  // a global table of 2
  s += std::string("\x00\x00\x00\xff\xff\xff", 6);
  s += ",";
  s += std::string(4, '\0') + size + std::string(1, '\0');
  if (localsize >= 0) {
    s.back() = char(0x80 | localsize);
    for (int i = 0; i < (2 << localsize); ++i) s += std::string{char(i), char(i), char(i)};
  }
  s += char(2);
  std::string code;
  uint32_t acc = 0;
  int have = 0, width = 3, next = 6;
  bool first = true;  // the first code after a clear adds no entry
  for (int c : codes) {
    acc |= uint32_t(c) << have;
    have += width;
    while (have >= 8) {
      code += char(acc & 0xFF);
      acc >>= 8;
      have -= 8;
    }
    if (c == 4) {
      width = 3;
      next = 6;
      first = true;
    } else if (c != 5 && !std::exchange(first, false) && ++next == (1 << width) && width < 12) {
      ++width;
    }
  }
  if (have) code += char(acc);
  for (size_t at = 0; at < code.size(); at += 255) {  // sub-blocks of 255 bytes at most
    std::string part = code.substr(at, 255);
    s += char(part.size());
    s += part;
  }
  s += '\0';
  s += ';';
  return s;
}

TEST(Gif, CodeStreams) {
  struct {
    std::vector<int> codes;
    int rc;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {{4, 1, 0, 1, 0, 1, 0, 1, 0, 5}, GIFOK, {1, 0, 1, 0, 1, 0, 1, 0}},
      {{1, 0, 1, 0, 1, 0, 1, 0, 5}, GIFOK, {1, 0, 1, 0, 1, 0, 1, 0}},  // no clear code first
      {{4, 1, 7, 0}, GIFBADCODE, {1, 0, 0, 0, 0, 0, 0, 0}},              // above the next free code
      {{4, 1, 6, 7, 1, 0, 5}, GIFOK, {1, 1, 1, 1, 1, 1, 1, 0}},          // the code being defined
      {{4, 1, 0, 5}, GIFNODATA, {1, 0, 0, 0, 0, 0, 0, 0}},               // end before the last row
      {{4, 1, 0}, GIFNODATA, {1, 0, 0, 0, 0, 0, 0, 0}},                  // no end code
  };
  for (auto& c : cases) {
    std::string s = gifstream(c.codes);
    GIFIMAGE g;
    EXPECT_EQ(gifdecode(bytes(s), s.size(), g), c.rc);
    EXPECT_EQ(g.pixels, c.pixels);
  }
}

// A full table without a clear code: codes stay 12 bits wide and add no entries.
TEST(Gif, FullTableKeepsDecoding) {
  std::vector<int> codes{4};
  std::vector<uint8_t> want;
  for (int i = 0; i < 4200; ++i) {
    codes.push_back(i % 3 == 0);
    want.push_back(uint8_t(i % 3 == 0));
  }
  codes.push_back(4095);  // the last entry: its string is the two codes before it
  want.push_back(1);
  want.push_back(0);
  codes.push_back(5);
  std::string s = gifstream(codes, -1, 4202, 1);
  GIFIMAGE g;
  ASSERT_EQ(gifdecode(bytes(s), s.size(), g), GIFOK);
  EXPECT_EQ(g.pixels, want);
}

TEST(Gif, LocalTableLargerThanGlobal) {
  std::string s = gifstream({4, 1, 0, 1, 0, 1, 0, 1, 0, 5}, 7);  // 256 local entries, 2 global
  std::vector<uint8_t> dib;
  ASSERT_EQ(gifreaddib(bytes(s), s.size(), PICOPTS{}, dib), PICOK);
  EXPECT_EQ(picget32(dib.data() + 32), 2u);
  EXPECT_EQ(picget32(dib.data() + 44), 0x010101u);  // local entry 1 replaced the global white
}

TEST(Pcx, RunsAndPalettes) {
  std::string p = pic("p1.pcx");
  for (int i = 16; i < 64; ++i) p[size_t(i)] = char(0x55);  // a header palette the 2 colours ignore
  std::vector<uint8_t> dib;
  ASSERT_EQ(pcxread(bytes(p), p.size(), PICOPTS{}, dib), PICOK);
  EXPECT_EQ(picget32(dib.data() + 40), 0u);
  EXPECT_EQ(picget32(dib.data() + 44), 0xFFFFFFu);

  // 3 × 1 at 8 bits, code C3 7F: three bytes 7F; a run carried across the end of a scanline.
  std::string h(128, '\0');
  h[0] = 10, h[1] = 5, h[2] = 1, h[3] = 8, h[8] = 2, h[10] = 1, h[65] = 1, h[66] = 4;
  std::string img = h + "\xC3\x7F\xC5\x01" + std::string(769, '\x0C');
  ASSERT_EQ(pcxread(bytes(img), img.size(), PICOPTS{}, dib), PICOK);
  size_t px = dibpixels(dib);
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + long(px), dib.end()),
            (std::vector<uint8_t>{0x01, 0x01, 0x01, 0, 0x7F, 0x7F, 0x7F, 0}));

  // Sizes that are no picture.
  std::string bad = img;
  bad[8] = 0, bad[4] = 5;  // Xmax below Xmin
  EXPECT_EQ(pcxread(bytes(bad), bad.size(), PICOPTS{}, dib), PICBADSIZE);
  bad = img;
  bad[66] = 2;  // bytes per line shorter than the width
  EXPECT_EQ(pcxread(bytes(bad), bad.size(), PICOPTS{}, dib), PICBADSIZE);
  EXPECT_EQ(pcxread(bytes(img), 128 + 500, PICOPTS{}, dib), PICSHORT);  // no room for the palette
  bad = img;
  bad[8] = char(0xFE), bad[9] = char(0xFF), bad[10] = char(0xFF), bad[11] = char(0xFF);
  bad[66] = char(0xFF), bad[67] = char(0xFF);
  EXPECT_EQ(pcxread(bytes(bad), bad.size(), PICOPTS{}, dib), PICTOOBIG);
}

TEST(Tif, BrokenDirectories) {
  std::string t = pic("t24.tif");
  std::vector<uint8_t> dib;
  struct {
    uint16_t tag;
    uint32_t value;
    int rc;
  } cases[] = {
      {273, 0xFFFFFF00u, PICBADDATA},  // strip offset past the end
      {279, 0x7FFFFFFFu, PICBADDATA},  // strip byte count past the end
      {278, 0, PICOK},                 // rows per strip 0: one strip
      {256, 0, PICBADSIZE},
  };
  for (auto& c : cases) {
    std::string s = t;
    uint32_t ifd = picget32(bytes(s) + 4);
    uint16_t n = picget16(bytes(s) + ifd);
    for (uint16_t e = 0; e < n; ++e) {
      uint8_t* en = reinterpret_cast<uint8_t*>(s.data()) + ifd + 2 + e * 12;
      if (picget16(en) != c.tag) continue;
      picput16(en + 2, 4);
      picput32(en + 4, 1);
      picput32(en + 8, c.value);
    }
    EXPECT_EQ(tifread(bytes(s), s.size(), PICOPTS{}, dib), c.rc) << c.tag;
  }
  // Tile offsets without a tile width: refused, no division by 0.
  std::string s = pic("ttiled.tif");
  uint32_t ifd = picget32(bytes(s) + 4);
  for (uint16_t e = 0; e < picget16(bytes(s) + ifd); ++e) {
    uint8_t* en = reinterpret_cast<uint8_t*>(s.data()) + ifd + 2 + e * 12;
    if (picget16(en) == 322) picput16(en, 999);
  }
  EXPECT_EQ(tifread(bytes(s), s.size(), PICOPTS{}, dib), PICBADDATA);
}

// Every prefix of every fixture: an answer, no read past the data (ASan watches).
TEST(Readers, CutOffData) {
  for (const char* f : {"b8.bmp", "b24.bmp", "p4planes.pcx", "p8.pcx", "p24.pcx", "g256.gif", "gext.gif",
                        "t24strips.tif", "ttiled.tif", "tp.tif", "j24.jpg", "jprog.jpg"}) {
    std::string data = pic(f);
    for (size_t n = 0; n < data.size(); ++n) {
      std::vector<uint8_t> cut(data.begin(), data.begin() + long(n)), dib;
      int rc = readerof(f)(cut.data(), n, PICOPTS{}, dib);
      if (rc == PICOK) {
        DIBINFO info;
        EXPECT_EQ(dibcheck(dib.data(), dib.size(), false, info), PICOK) << f << " " << n;
      }
    }
  }
}

TEST(Dib, SizesAndKinds) {
  uint8_t h[40] = {40};
  h[14] = 24;
  EXPECT_EQ(dibcolorcount(h, 40), 0);
  h[14] = 8;
  EXPECT_EQ(dibcolorcount(h, 40), 256);
  h[32] = 20;
  EXPECT_EQ(dibcolorcount(h, 40), 20);
  EXPECT_EQ(dibpalettesize(h, 40), 80u);
  uint8_t core[12] = {12, 0, 0, 0, 4, 0, 4, 0, 1, 0, 4, 0};
  EXPECT_EQ(dibpalettesize(core, 12), 48u);
  EXPECT_EQ(dibcolorcount(h, 39), 0);
  struct {
    const char* name;
    int kind;
  } names[] = {{"CHART.bmp", PICBMP}, {"A.Tif", PICTIF}, {"A.JPEG", PICOTHER}, {"A.TIF   ", PICTIF},
               {"x.gif", PICGIF}, {"P.PCX", PICPCX}, {"P.jpg", PICJPG}, {"GF", PICOTHER}};
  for (auto& n : names) EXPECT_EQ(pictypeof(n.name), n.kind) << n.name;
}

}  // namespace
