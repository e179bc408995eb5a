// Image buttons on the headless backend: when a press and a release send the command, the
// sunken drawing while pressed, text captions, bar buttons running their hot key, and the
// tool-tips on the status line (the status text kept once while the mouse goes from one
// button to the next); the message box's picture drawn in its mode.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/colour.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/statusbar.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/sysvar.h"
#include "modules/bitmap.h"
#include "modules/imgbutton.h"
#include "modules/picdib.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "tests/console/screenprog.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<std::pair<uint32_t, int>> posted;
int hotkeyran = 0;

void record(uint32_t parent, int id) { posted.emplace_back(parent, id); }
void hotkeyhandler() { hotkeyran++; }

// A message to a button's window, as the console passes it on.
void send(PMSGKIND kind, uint32_t window, int x = 2, int y = 2) {
  PMSG m;
  m.kind = kind;
  m.window = window;
  m.x = x;
  m.y = y;
  consoledispatch(m);
}

class ImageButton : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    imagebuttoninstall();
    imagebuttonpost = record;
    posted.clear();
    hotkeyran = 0;
    main = new CTextViewWnd;
    main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "MAIN", 0, 0, 0, 0, nullptr);
    CTYPE t("");
    main->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
    win.keyloop = win.switchpermit = 1;
  }
  void TearDown() override {
    delete main;
    imagebuttonpost = nullptr;
    hotkeyhooks = HOTKEYHOOKS();
    winhooks.button = nullptr;
    win.keyloop = win.switchpermit = 0;
    consolereset();
  }
  CTextViewWnd* main = nullptr;
};

TEST_F(ImageButton, PressAndReleaseSendTheCommand) {
  CImageButton b;
  ASSERT_TRUE(b.CreatePictureButton(main->paneid(), PRECT{10, 10, 50, 40}, "", 7, true, ""));
  uint32_t pane = main->paneid();
  send(PM_LBUTTONDOWN, b.id());
  EXPECT_EQ(b.pressed(), 1);
  EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, int>>{{pane, 0}}));   // id 0 at the press
  send(PM_LBUTTONUP, b.id());
  EXPECT_EQ(b.pressed(), 0);
  EXPECT_EQ(posted.back(), std::make_pair(pane, 7));
  // let go outside the button: no command
  posted.clear();
  send(PM_LBUTTONDOWN, b.id());
  send(PM_LBUTTONUP, b.id(), 100, 100);
  EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, int>>{{pane, 0}}));
  // without the release action the command goes at the press
  CImageButton now;
  ASSERT_TRUE(now.CreateTextButton(pane, PRECT{60, 10, 120, 40}, "OK", nullptr, 9, -1, false, ""));
  posted.clear();
  send(PM_LBUTTONDOWN, now.id());
  EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, int>>{{pane, 9}}));
  EXPECT_EQ(now.pressed(), 0);
  // without the activation flags a window's button does not react
  win.keyloop = 0;
  posted.clear();
  send(PM_LBUTTONDOWN, now.id());
  EXPECT_TRUE(posted.empty());
}

TEST_F(ImageButton, DrawnRaisedOrSunkenWithItsCaption) {
  CImageButton b;
  ASSERT_TRUE(b.CreateTextButton(main->paneid(), PRECT{0, 0, 80, 30}, "Save", nullptr, 1, -1, true, ""));
  auto edges = [&] {
    const auto& log = hlwindow(b.id())->log;
    std::vector<std::string> v;
    for (const std::string& l : log)
      if (l.rfind("line 0,0-79,0 ", 0) == 0) v.push_back(l);   // the top edge
    return v;
  };
  char light[32], dark[32];
  std::snprintf(light, sizeof light, "line 0,0-79,0 %06X", palettecolor(15));
  std::snprintf(dark, sizeof dark, "line 0,0-79,0 %06X", palettecolor(8));
  EXPECT_EQ(edges().back(), light);   // raised: the top edge light
  EXPECT_EQ(b.setpressed(true), 0);
  EXPECT_EQ(edges().back(), dark);    // sunken: dark
  EXPECT_EQ(b.setpressed(true), 1);
  EXPECT_EQ(b.setpressed(false), 2);
  EXPECT_EQ(b.setpressed(false), 1);
  EXPECT_EQ(edges().back(), light);
  // the caption, centred
  std::string row;
  for (const auto& r : hlwindow(b.id())->grid)
    for (const HLCELL& c : r)
      if (c.part == 1) row += c.bytes[0];
  EXPECT_EQ(row, "Save");
}

TEST_F(ImageButton, ToolTipsStandOnTheStatusLine) {
  CStatusCellWnd* k = statuscell(1);
  ASSERT_NE(k, nullptr);
  k->SetStatusText("Ready", STATUSFORMAT);
  CImageButton a, b;
  ASSERT_TRUE(a.CreateTextButton(main->paneid(), PRECT{0, 0, 40, 20}, "A", nullptr, 1, -1, true, "First"));
  ASSERT_TRUE(b.CreateTextButton(main->paneid(), PRECT{50, 0, 90, 20}, "B", nullptr, 2, -1, true, "Second"));
  send(PM_MOUSEMOVE, a.id());
  EXPECT_EQ(k->text(), "First");
  send(PM_MOUSEMOVE, a.id());   // again: nothing more kept
  EXPECT_EQ(k->depth(), 1u);
  // the key reader ends the hover when the mouse leaves; the next button keeps nothing more
  keys.hover = 0;
  if (keys.hoverleave) keys.hoverleave();
  EXPECT_EQ(k->text(), "Ready");
  send(PM_MOUSEMOVE, b.id());
  EXPECT_EQ(k->text(), "Second");
  EXPECT_EQ(k->depth(), 1u);
  keys.hover = 0;
  keys.hoverleave();
  EXPECT_EQ(k->text(), "Ready");
  EXPECT_EQ(k->depth(), 0u);
}

TEST_F(ImageButton, BarButtonsRunTheirHotKey) {
  hotkeyinit();
  hotkeyset(hotkeyhandler, -1, 0, "", "", "");
  auto* b = new CImageButton;
  // a picture of 20 x 10 (a bare DIB handed to the holder)
  std::vector<uint8_t> bmp(14 + 40 + 20 * 10 * 3 + 20, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 20;
  bmp[22] = 10;
  bmp[26] = 1;
  bmp[28] = 24;
  bitmapinit(b->m_picture);
  ASSERT_EQ(bitmapdecode(b->m_picture, bmp.data(), bmp.size(), PICBMP, true), 1);
  b->m_hasPicture = true;
  hotkeyhead->rows[0].button = b;
  ASSERT_TRUE(b->CreateBarButton(main->frameid(), 3, "Run"));
  PRECT r = pui().winrect(b->id());
  EXPECT_EQ(r, (PRECT{3, 1, 3 + 20 + 5, 1 + sysvar.bmpheight - 1}));
  buttonclickflag = 0;   // a progress box is up: bar buttons do not react
  send(PM_LBUTTONDOWN, b->id());
  EXPECT_EQ(b->pressed(), 0);
  buttonclickflag = 1;
  send(PM_LBUTTONDOWN, b->id());
  send(PM_LBUTTONUP, b->id());
  EXPECT_EQ(hotkeyran, 1);
  while (hotkeyhead) hotkeyfree(hotkeyhead);   // closes the button through the hook
}

// A picture of 8 x 96 pixels, 24 bits: the upper half red, the lower half blue.
std::vector<uint8_t> tallbmp() {
  const int w = 8, h = 96;
  std::vector<uint8_t> bmp(14 + 40 + size_t(w * h * 3), 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[2] = uint8_t(bmp.size() & 0xFF);
  bmp[3] = uint8_t(bmp.size() >> 8);
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = w;
  bmp[22] = h;
  bmp[26] = 1;
  bmp[28] = 24;
  for (int row = 0; row < h; row++)   // rows bottom up, pixels as blue, green, red
    for (int x = 0; x < w; x++) bmp[54 + size_t((row * w + x) * 3) + (row < h / 2 ? 0 : 2)] = 255;
  return bmp;
}

void* tallload(const char*, int& width, int& height) {
  static const std::vector<uint8_t> bmp = tallbmp();
  auto* h = new BITMAPHOLDER;
  bitmapinit(*h);
  EXPECT_EQ(bitmapdecode(*h, bmp.data(), bmp.size(), PICBMP, true), 1);
  width = bitmapwidth(*h);
  height = bitmapheight(*h);
  return h;
}

// A message box draws its picture in the box's mode: scaled down into its room, the whole
// picture stretched shows both halves; at natural size only its corner (one colour) shows.
TEST_F(ImageButton, MessageBoxPictureFollowsItsMode) {
  boxpicturehooks.load = tallload;
  std::vector<PCOLOR> whole;
  for (int mode : {BOXPICWHOLE, BOXPICNATURAL}) {
    auto* b = new CMessageBoxWnd;
    ASSERT_TRUE(b->CreateBox(main, 0, "Saved", -1, -1, -1, -1, -1, -1, 0, nullptr, "", "TALL", 0, mode));
    const BOXLAYOUT& l = b->m_layout;
    ASSERT_LT(l.pictureh, 96);   // scaled into the room
    const HLWINDOW* pane = hlwindow(b->paneid());
    ASSERT_NE(pane, nullptr);
    ASSERT_FALSE(pane->pictures.empty());
    const HLPICTURE& p = pane->pictures.back();
    EXPECT_EQ(p.x, l.picturex);
    EXPECT_EQ(p.y, l.picturey);
    EXPECT_EQ(p.width, l.picturew);
    EXPECT_EQ(p.height, l.pictureh);
    PCOLOR first = p.pixels.front(), last = p.pixels.back();
    if (mode == BOXPICWHOLE) {
      EXPECT_NE(first, last);
      whole = {first, last};
    } else {
      for (PCOLOR c : p.pixels) ASSERT_EQ(c, first);
      EXPECT_TRUE(first == whole[0] || first == whole[1]);
    }
    delete b;
  }
  boxpicturehooks = BOXPICTUREHOOKS();
}

}  // namespace
