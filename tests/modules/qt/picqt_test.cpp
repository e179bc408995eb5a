// The picture window on Qt (offscreen): a BMP block from a binary field and a JPEG file in
// panes, read back at a few pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modules/picwin.h"
#include "platform/qt/pqt.h"
#include "tests/modules/qt/qtpixels.h"
#include "tests/support/testsupport.h"

namespace {

TEST(PicQt, BmpBlockAndJpegFile) {
  static int argc = 1;
  static char name[] = "modules_picqt_test";
  static char* argv[] = {name, nullptr};
  pqtstart(argc, argv);
  uint32_t top = pui().wincreate(PW_TOP, 0, PRECT{0, 0, 300, 200}, PWF_VISIBLE | PWF_PANE, "pictures");
  ASSERT_NE(top, 0u);

  PICTUREWND bmp;
  ASSERT_NE(piccreate(bmp, PRECT{10, 10, 70, 50}, top, 0xFFFFFF, false, false), 0u);
  std::string s = readbytes(std::string(KST_PICS) + "/b24.bmp");
  ASSERT_EQ(picloadmemory(bmp, std::vector<uint8_t>(s.begin(), s.end()), PICBMP, true), 1);
  PRECT c = pui().winclient(bmp.window);
  int x0 = (c.width() - 11) / 2, y0 = (c.height() - 5) / 2;
  EXPECT_EQ(pqtpanepixel(bmp.window, x0, y0), refpixel("b24.rgb", 11, 0, 0));
  EXPECT_EQ(pqtpanepixel(bmp.window, x0 + 10, y0 + 4), refpixel("b24.rgb", 11, 10, 4));
  EXPECT_EQ(pqtpanepixel(bmp.window, 0, 0), 0xFFFFFFu);

  PICTUREWND jpg;
  ASSERT_NE(piccreate(jpg, PRECT{100, 10, 146, 44}, top, 0xFFFFFF, true, true), 0u);
  ASSERT_EQ(picloadfile(jpg, (std::string(KST_PICS) + "/j24.jpg").c_str()), 1);
  PRECT j = pui().winclient(jpg.window);
  ASSERT_GE(j.width(), 23);
  EXPECT_TRUE(near(pqtpanepixel(jpg.window, 0, 0), refpixel("j24.rgb", 23, 0, 0), 2));  // stretched over the pane
  EXPECT_TRUE(near(pqtpanepixel(jpg.window, j.width() - 1, j.height() - 1), refpixel("j24.rgb", 23, 22, 16), 2));
  // Resized, the stretched picture is read again from its file and fills the new size.
  pui().winsetrect(jpg.window, PRECT{100, 10, 170, 60});
  PMSG size;
  size.kind = PM_SIZE;
  size.window = jpg.window;
  EXPECT_TRUE(picmessage(jpg, size));
  j = pui().winclient(jpg.window);
  EXPECT_TRUE(near(pqtpanepixel(jpg.window, j.width() - 1, j.height() - 1), refpixel("j24.rgb", 23, 22, 16), 2));
  // A scroll message of the BMP pane: page right.
  PMSG scroll;
  scroll.kind = PM_HSCROLL;
  scroll.window = bmp.window;
  scroll.key = 3;
  EXPECT_TRUE(picmessage(bmp, scroll));
  EXPECT_EQ(bmp.hscroll, 10);
  scroll.window = top;
  EXPECT_FALSE(picmessage(bmp, scroll));
  picdestroy(jpg);
  picdestroy(bmp);
  pui().windestroy(top);
  pqtstop();
}

}  // namespace
