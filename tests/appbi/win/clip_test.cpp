// The clipboard and media built-ins headless: Big5 text to the clipboard and back, pictures from
// the clipboard into a binary field as BMP file images and back with every header check, the
// argument refusals; WSCRSEND's controls and WPLAY's wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/textview.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "modules/bitmap.h"
#include "modules/itemctl.h"
#include "modules/picdib.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/workarea.h"
#include "tests/lang/langtest.h"
#include "tests/modules/mediafake.h"
#include "tests/appbi/win/winfixture.h"
#include "modules/modrun.h"
#include "console/app.h"

namespace {

// A bitmap of width × height at bits (1, 8 or 24) with a pattern; colours used as given.
std::string dib(int width, int height, int bits, int used = 0) {
  std::vector<uint8_t> d;
  int colours = bits <= 8 ? (used ? used : 1 << bits) : 0;
  EXPECT_EQ(dibmake(width, height, bits, colours, PICOPTS{}, d), PICOK);
  if (!used && bits <= 8) picput32(d.data() + 32, 0);   // colours used 0: by the bits
  for (size_t i = 40; i < d.size(); i++) d[i] = uint8_t(i * 13);
  return std::string(d.begin(), d.end());
}

// The file image of a bitmap: "BM", its size, the pixel offset behind header and table plus gap.
std::string bmp(const std::string& d, uint32_t gap = 0) {
  DIBINFO info;
  EXPECT_EQ(dibcheck(reinterpret_cast<const uint8_t*>(d.data()), d.size(), false, info), PICOK);
  std::string f(14, '\0');
  f[0] = 'B';
  f[1] = 'M';
  std::string body = d.substr(0, info.pixels) + std::string(gap, '\x55') + d.substr(info.pixels);
  picput32(reinterpret_cast<uint8_t*>(f.data()) + 2, uint32_t(14 + body.size()));
  picput32(reinterpret_cast<uint8_t*>(f.data()) + 10, uint32_t(14 + info.pixels + gap));
  return f + body;
}

class Clip : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    if (IsSkipped()) return;
    uigoeson();
    exclset(1);
    ASSERT_EQ(dbfcreatetext(dir.file("PICS.DBF").c_str(), "NAME\tC\t8\t0\nPHOTO\tB\t10\t0"), 0);
    selectno(1);
    ASSERT_EQ(curuse(dir.file("PICS.DBF").c_str()), 0);
    curappend();
  }
  void TearDown() override {
    exclset(0);
    WinTest::TearDown();
  }
  static std::string field() {
    int64_t n = 0;
    GBLOCK* g = binloadvalue("PHOTO", &n);
    std::string v = g ? std::string(reinterpret_cast<char*>(g->bytes), size_t(n)) : "";
    gblockfree(g);
    return v;
  }
  static void store(const std::string& v) { ASSERT_EQ(fieldputbin("PHOTO", v.data(), int64_t(v.size())), 0); }
  // The number of the message a call reported, 0 when none.
  static int reported(const std::string& call) {
    lang.modstep = lang.exprstep = 0;
    int boxes = errorstate.boxes;
    exprvalue(call);
    lang.modstep = lang.exprstep = 0;
    return errorstate.boxes == boxes ? 0 : 1;
  }
};

TEST_F(Clip, Big5TextBothWays) {
  std::string text = utf8tobig5("中文 ABC 年外");
  EXPECT_EQ(exprvalue("WCLIPWRITE(1,'" + text + "')"), "L:T");
  EXPECT_TRUE(hlclipboard().hastext);
  EXPECT_EQ(hlclipboard().text, text);
  EXPECT_EQ(exprvalue("WCLIPREAD(1)"), "C:" + text);
  // a picture only: no text
  hlclipboard() = HLCLIP{};
  hlclipboard().hasdib = true;
  hlclipboard().dib = dib(4, 2, 24);
  EXPECT_EQ(exprvalue("WCLIPREAD(1)"), "C:");
  hlclipboard().locked = true;   // a clipboard that cannot be filled
  EXPECT_EQ(exprvalue("WCLIPWRITE(1,'x')"), "L:F");
}

TEST_F(Clip, PicturesIntoAndOutOfABinaryField) {
  struct {
    int width, height, bits, used;
  } pictures[] = {{5, 3, 24, 0}, {9, 4, 8, 0}, {17, 2, 1, 0}, {3, 3, 8, 16}};
  for (auto& p : pictures) {
    std::string d = dib(p.width, p.height, p.bits, p.used);
    for (int mode : {2, 3}) {
      hlclipboard() = HLCLIP{};
      hlclipboard().hasdib = true;
      hlclipboard().dib = d;
      EXPECT_EQ(exprvalue("WCLIPREAD(" + std::to_string(mode) + ",'photo ')"), "L:T") << p.bits;
      std::string v = field();
      ASSERT_GE(v.size(), 54u);
      EXPECT_EQ(v, bmp(d)) << p.width << "x" << p.height << "x" << p.bits << " mode " << mode;
      EXPECT_EQ(picget32(reinterpret_cast<const uint8_t*>(v.data()) + 2), v.size());   // the stored size
      BITMAPHOLDER h;
      bitmapinit(h);
      EXPECT_EQ(bitmapfromfield(h, "PHOTO"), 1);
      // and back onto the clipboard, the bitmap as it was
      hlclipboard() = HLCLIP{};
      EXPECT_EQ(exprvalue("WCLIPWRITE(" + std::to_string(mode) + ",'PHOTO')"), "L:T");
      EXPECT_TRUE(hlclipboard().hasdib);
      EXPECT_EQ(hlclipboard().dib, d);
    }
  }
  // nothing on the clipboard: nothing stored
  hlclipboard() = HLCLIP{};
  store("keep");
  EXPECT_EQ(exprvalue("WCLIPREAD(3,'PHOTO')"), "L:F");
  EXPECT_EQ(field(), "keep");
}

TEST_F(Clip, ValuesThatAreNoBitmapAreRefused) {
  std::string d = dib(6, 5, 8);
  std::string good = bmp(d);
  // the pixels where the file header says, past a gap: the colour table is not taken for more
  store(bmp(d, 10));
  EXPECT_EQ(exprvalue("WCLIPWRITE(3,'PHOTO')"), "L:T");
  EXPECT_EQ(hlclipboard().dib, d);
  auto with = [&](size_t at, uint32_t v) {
    std::string s = good;
    picput32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
    return s;
  };
  std::string cases[] = {
      good.substr(0, 30),                    // shorter than the headers
      "GIF89a" + good.substr(6),             // not "BM"
      good.substr(0, good.size() - 1),       // the last row cut
      with(10, 14 + 40),                     // the pixels inside the colour table
      with(10, uint32_t(good.size()) + 4),   // the pixels past the end
      with(14, 400),                         // a header larger than the value
      with(14, 8),                           // a header too small
      with(14 + 32, 300),                    // more colours than there are
  };
  for (const std::string& bad : cases) {
    store(bad);
    hlclipboard() = HLCLIP{};
    EXPECT_EQ(exprvalue("WCLIPWRITE(2,'PHOTO')"), "L:F");
    EXPECT_EQ(exprvalue("WCLIPWRITE(3,'PHOTO')"), "L:F");
    EXPECT_FALSE(hlclipboard().hasdib);
  }
  // an empty field
  curappend();
  EXPECT_EQ(exprvalue("WCLIPWRITE(2,'PHOTO')"), "L:F");
}

// A bitmap two pixels wide and one high of the kind given, with what follows its header.
std::string kind2x1(int bits, uint32_t compression, const std::string& after, uint32_t colours = 0,
                    uint32_t image = 0) {
  std::string d(40, '\0');
  auto* b = reinterpret_cast<uint8_t*>(d.data());
  picput32(b, 40);
  picput32(b + 4, 2);
  picput32(b + 8, 1);
  picput16(b + 12, 1);
  picput16(b + 14, uint16_t(bits));
  picput32(b + 16, compression);
  picput32(b + 20, image);
  picput32(b + 32, colours);
  return d + after;
}

// The file image of a bitmap whose rows begin at pixels.
std::string fileof(const std::string& d, size_t pixels) {
  std::string f(14, '\0');
  f[0] = 'B';
  f[1] = 'M';
  picput32(reinterpret_cast<uint8_t*>(f.data()) + 2, uint32_t(14 + d.size()));
  picput32(reinterpret_cast<uint8_t*>(f.data()) + 10, uint32_t(14 + pixels));
  return f + d;
}

// The kinds the desktop's clipboard takes besides 1, 4, 8 and 24 bits: 16 and 32 bits (with bit
// fields) and run-length pictures go onto it and come back whole; a kind it does not take, or
// run-length rows that pass the value's end, do not.
TEST_F(Clip, SixteenThirtyTwoBitAndRunLengthPictures) {
  std::string masks("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12);
  std::string table("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  struct {
    std::string dib;
    size_t pixels;
  } good[] = {
      {kind2x1(16, 3, masks + std::string("\x00\xF8\xE0\x07", 4)), 52},
      {kind2x1(16, 0, std::string("\x00\x7C\xE0\x03", 4)), 40},
      {kind2x1(32, 0, std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8)), 40},
      {kind2x1(32, 3, std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12) +
                          std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8)),
       52},
      {kind2x1(8, 1, table + std::string("\x01\x00\x01\x01\x00\x00\x00\x01", 8), 2, 8), 48},
      {kind2x1(4, 2, table + std::string("\x02\x01\x00\x00\x00\x01", 6), 2, 6), 48},
  };
  for (auto& g : good) {
    store(fileof(g.dib, g.pixels));
    for (int mode : {2, 3}) {
      hlclipboard() = HLCLIP{};
      EXPECT_EQ(exprvalue("WCLIPWRITE(" + std::to_string(mode) + ",'PHOTO')"), "L:T") << g.pixels;
      EXPECT_EQ(hlclipboard().dib, g.dib);
    }
    // and back into the field as the same file image
    store("");
    EXPECT_EQ(exprvalue("WCLIPREAD(3,'PHOTO')"), "L:T");
    EXPECT_EQ(field(), fileof(g.dib, g.pixels));
  }
  std::string bad[] = {
      kind2x1(16, 1, std::string(4, '\0')),                                    // run-length at 16 bits
      kind2x1(2, 0, std::string(4, '\0')),                                     // 2 bits a pixel
      kind2x1(8, 1, table + std::string("\x00\x01", 2), 2, 0),                // no image size
      kind2x1(8, 1, table + std::string("\x00\x01", 2), 2, 400),              // rows past the end
      kind2x1(32, 0, std::string(7, '\0')),                                    // the row cut
      kind2x1(16, 3, std::string("\x00\xF8\x00\x00", 4)),                   // masks cut
  };
  for (const std::string& d : bad) {
    store(fileof(d, d.size() > 48 ? 48 : 40));
    hlclipboard() = HLCLIP{};
    EXPECT_EQ(exprvalue("WCLIPWRITE(2,'PHOTO')"), "L:F");
    EXPECT_EQ(exprvalue("WCLIPWRITE(3,'PHOTO')"), "L:F");
    EXPECT_FALSE(hlclipboard().hasdib);
  }
}

TEST_F(Clip, BadArguments) {
  for (const char* call : {"WCLIPREAD(2)", "WCLIPREAD(3,'')", "WCLIPREAD(4,'PHOTO')", "WCLIPREAD(0)",
                           "WCLIPWRITE(2)", "WCLIPWRITE(3,'  ')", "WCLIPWRITE(5,'x')"})
    EXPECT_EQ(reported(call), 1) << call;
  EXPECT_EQ(reported("WCLIPREAD(1)"), 0);
}

// Plays until told the end: play() reports the end at once when ending is set.
struct ENDING : FAKEMEDIA {
  bool ending = false;
  void play(uint32_t from) override {
    FAKEMEDIA::play(from);
    if (ending) event = 1;
  }
};
ENDING g_media;

TEST_F(Clip, ScreenSendAndPlay) {
  g_media = ENDING();
  itemctlinstall([]() -> MEDIABACKEND* { return &g_media; });
  module("SCR.VIEW", "NO1\t2\nNO2\t2\nNO3\t12\nNO4\t50\nNO5\t1");
  CTextViewWnd* w = nullptr;
  ASSERT_EQ(scropen("VIEW", nullptr, 0, false, nullptr, &w), 0);
  ASSERT_NE(w, nullptr);
  writebytes(dir.file("PIC.BMP"), bmp(dib(8, 8, 24)));
  writebytes(dir.file("TUNE.WAV"), wav(8000, 1, 1, 2));
  struct {
    std::string call;
    char kind;
  } sends[] = {
      {"WSCRSEND('VIEW','NOSUCH.BMP','P')", ' '},   // a missing file: no control
      {"WSCRSEND('VIEW','PIC.BMP','P')", 'P'},
      {"WSCRSEND('VIEW','TUNE.WAV','p')", ' '},     // a sound is no picture: the old one gone
      {"WSCRSEND('','TUNE.WAV','W')", 'W'},          // blank: the current window
      {"WSCRSEND('VIEW','PIC.BMP','X')", ' '},       // any other kind only removes it
      {"WSCRSEND('VIEW','TUNE.WAV','A')", 'W'},      // hidden, a sound player
  };
  for (auto& c : sends) {
    exprvalue(c.call);
    EXPECT_EQ(char(w->m_mediaKind), c.kind) << c.call;
  }
  exprvalue("WSCRSEND('NOSUCH','PIC.BMP','P')");   // no such window: nothing
  EXPECT_EQ(char(w->m_mediaKind), 'W');
  // WPLAY with no wait returns at once; with one it reads keys until the end or Esc
  g_media.calls.clear();
  exprvalue("WPLAY('VIEW',0)");
  EXPECT_EQ(g_media.calls.size(), 2u);   // open, play
  EXPECT_EQ(g_media.calls.back(), "play 0");
  hlscriptkey("<ESC>");
  exprvalue("WPLAY('VIEW')");
  EXPECT_EQ(hlscriptsize(), 0u);   // Esc ended the wait
  g_media.ending = true;
  exprvalue("WPLAY('VIEW',1)");    // the end stops it: no key needed
  exprvalue("WSCRSEND('VIEW','','X')");
  EXPECT_EQ(char(w->m_mediaKind), ' ');
  itemctlinstall(nullptr);
}

}  // namespace
