// The bitmap holder: SYSBMP and binary fields (a compressed value expands), files with the
// base-path retry, decoding, sizes by the file-header flag.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/app.h"
#include "modules/bitmap.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/dbfnav.h"
#include "table/cur.h"
#include "tests/modules/picstable.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

std::string pic(const std::string& name) { return readbytes(std::string(KST_PICS) + "/" + name); }

// A 24-bit BMP file image of 100 × 40 (12,054 bytes: stored compressed).
std::string bigbmp() {
  std::vector<uint8_t> dib;
  EXPECT_EQ(dibmake(100, 40, 24, 0, PICOPTS{}, dib), PICOK);
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = uint8_t(i * 7 / 300);
  std::string f = "BM" + std::string(12, '\0');
  picput32(reinterpret_cast<uint8_t*>(f.data()) + 2, uint32_t(14 + dib.size()));
  f[10] = 54;
  return f + std::string(dib.begin(), dib.end());
}

class Bitmap : public TableTest {
 protected:
  // PICS.DBF with a binary field BMP; record 1 a BMP (stored compressed), 2 a GIF.
  void table() {
    writebytes(dir.file("B8.BMP"), bigbmp());
    writebytes(dir.file("G.GIF"), pic("g16.gif"));
    picstable(dir, dir.file("B8.BMP"), dir.file("G.GIF"));
  }
};

TEST_F(Bitmap, FromFields) {
  table();
  BITMAPHOLDER h;
  bitmapinit(h);
  int64_t n = 0;
  ASSERT_EQ(bitmapfromfield(h, "PICS->BMP  ", &n), 1);
  EXPECT_EQ(n, 12054);
  EXPECT_EQ(std::string(h.block.begin(), h.block.end()), bigbmp());
  EXPECT_EQ(bitmapwidth(h), 100);
  EXPECT_EQ(bitmapheight(h), 40);
  dbfgoto(arealist.cur, 2);
  EXPECT_EQ(bitmapfromfield(h, "BMP"), 0);  // a GIF is no BMP image
  EXPECT_TRUE(h.block.empty());
  EXPECT_EQ(bitmapwidth(h), 0);
  // SYSBMP not open: 0, the current area kept.
  EXPECT_EQ(bitmapsysload(h, "LOGO"), 0);
  EXPECT_EQ(areanum(), 2);
}

TEST_F(Bitmap, FilesAndDecoding) {
  writebytes(dir.file("LOGO.BMP"), pic("b24.bmp"));
  writebytes(dir.file("P.PCX"), pic("p8.pcx"));
  std::string base = app.basepath;
  app.basepath = dir.path + "/";
  BITMAPHOLDER h;
  int kind = 9;
  int64_t n = 0;
  EXPECT_EQ(bitmapfileload(h, "LOGO.BMP", &kind, &n), 1);  // found under the base path
  EXPECT_EQ(kind, PICBMP);
  EXPECT_EQ(n, int64_t(pic("b24.bmp").size()));
  EXPECT_EQ(bitmapfileload(h, "SUB\\LOGO.BMP"), 0);  // not a bare name: no retry
  // a name in the system's form, in another case than the file's
  std::filesystem::create_directories(dir.file("sub"));
  writebytes(dir.file("sub/logo.bmp"), pic("b24.bmp"));
  EXPECT_EQ(bitmapfileload(h, (dir.path + "\\SUB\\LOGO.BMP").c_str(), &kind), 1);
  EXPECT_EQ(kind, PICBMP);
  EXPECT_EQ(bitmapfileload(h, ""), 0);
  int fd = fileopenpath("LOGO.BMP", app.basepath);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  ASSERT_EQ(bitmapfileload(h, "P.PCX", &kind), 1);
  std::vector<uint8_t> src = h.block;
  ASSERT_EQ(bitmapdecode(h, src.data(), src.size(), kind, false), 1);
  EXPECT_FALSE(h.fileheader);
  EXPECT_EQ(bitmapwidth(h), 19);
  std::string gif = pic("g16.gif");
  EXPECT_EQ(bitmapdecode(h, reinterpret_cast<const uint8_t*>(gif.data()), gif.size(), PICBMP, true), 0);
  EXPECT_EQ(bitmapwidth(h), 19);  // unchanged
  app.basepath = base;
}

}  // namespace
