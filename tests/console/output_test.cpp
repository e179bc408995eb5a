// Colour codes and the output primitives over a headless window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/colour.h"
#include "console/output.h"
#include "console/winstate.h"
#include "lang/listout.h"
#include "print/prtjob.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "tests/console/screenprog.h"

namespace {

// The tests act through the shared console state (win, outscreen, print) and read the result back:
// text from the headless pane's grid, colours from win.colorattr, printer output from print.buf,
// caret and frame from the backend's window record. A test that draws must call screenopen first,
// because row reads whatever window is win.current. The windows are freed before the console is
// reset.
class Output : public ::testing::Test {
 protected:
  void SetUp() override { consolereset(); }
  void TearDown() override {
    screenfree(p);
    // A failed ASSERT leaves the printer test with the device still 1; clearing it here lets the
    // next test draw on its window.
    outscreen.device = 0;
    consolereset();
  }
  SCREENPROG p;
  // Rows 0 to r are dumped and the last one is taken. The width counts cells, so a Chinese
  // character uses two of the 20.
  std::string row(int r, int cols = 20) { return textdump(win.current->paneid(), r + 1, cols)[r]; }
  std::string attr(int r, int cols = 20) { return attrdump(win.current->paneid(), r + 1, cols)[r]; }
};

TEST_F(Output, ColourSpecifications) {
  // The high byte is the standard pair and the low byte the enhanced one, each background * 16 +
  // foreground: 14 on 3 is 0x3E and 7 on 4 is 0x47.
  struct {
    const char* spec;
    uint16_t attr;
  } cases[] = {
      {"W+/B", 0x1F1F},         // standard and enhanced alike when no "," is given
      {"W*/B", 0x9F9F},         // blinking: the background made bright
      {"GR+/BG,W/R", 0x3E47},   // 14 on 3, enhanced 7 on 4
      {"14/1", 0x1E1E},
      {"I", 0x7070},            // black on 7 for both pairs
      {"w+/b", 0x1F1F},         // case does not matter
      {"XYZ/W", 0x7777},        // an unknown code gives 7
      {"/", 0x0000},            // empty parts give 0
      {"RB+*/N", 0x0D0D},       // a fourth character is cut
  };
  for (auto& c : cases) {
    winstatereset();
    char spec[16];
    std::strcpy(spec, c.spec);
    setcolor(spec);
    EXPECT_EQ(win.colorattr, c.attr) << c.spec;
    EXPECT_STREQ(spec, c.spec) << "the caller's text is not changed";
  }
  winstatereset();
  // setcolor returns the specification in force before the call, each code padded to three
  // characters, so the next line reads back what this one set.
  EXPECT_STREQ(ctypetext(setcolor("W+/B")), "W  /N  ,N  /W  ") << "the start specification";
  EXPECT_STREQ(ctypetext(setcolor(nullptr)), "W+ /B  ,W+ /B  ");
  EXPECT_EQ(win.colorattr, 0x1F1F) << "an empty specification only reads";
  // 23 is 7, the number of W, plus 16, which shows as the star.
  EXPECT_STREQ(colorname(23), "W* ");
}

TEST_F(Output, ColourSettingNumbers) {
  win.colorlist = {"W/N", "GR+/B"};
  // Settings count from 1, so 2 picks GR+/B; the return value is the number in force before, 0 at
  // the start.
  EXPECT_EQ(setcolorno(2), 0);
  EXPECT_EQ(win.colorattr, 0x1E1E);
  EXPECT_EQ(setcolorno(0), 2) << "0 only reads";
  EXPECT_EQ(win.colorattr, 0x1E1E);
  screenopen(p);
  // The child is the current window after screenopen; deleting it makes another window current.
  // The pointer is cleared because TearDown hands p to screenfree.
  delete p.child;
  p.child = nullptr;
  EXPECT_EQ(setcolorno(-1), 2);
  puttext(0, 0, "HIDDEN", nullptr, 0);
  EXPECT_EQ(row(0), "第一行              ") << "nothing is drawn while the number is -1";
  setcolorno(1);
  puttext(0, 0, "SHOWN", nullptr, 0);
  EXPECT_EQ(row(0), "SHOWN               ");
}

TEST_F(Output, TypedValuesAndPictures) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  setcolor("W/N");
  clearregion(0, 0, 4, 27);
  EXPECT_EQ(row(0), std::string(20, ' '));
  EXPECT_EQ(cursorrow(), 0);
  sayvalue(0, 0, 'L', "T", "Y", 0, 0);
  sayvalue(0, 2, 'L', "F", nullptr, 0, 0);
  sayvalue(0, 4, 'L', "Y", nullptr, 0, 0);
  double n = 12.5;
  // Six places right-aligned: columns 6 to 11 hold a blank and 12.50.
  sayvalue(0, 6, 'N', &n, "999.99", 0, 0);
  // No value and a width of 3 fill columns 13 to 15 with blanks, which leaves the cursor at 16.
  sayvalue(0, 13, 'U', nullptr, nullptr, 3, 0);
  EXPECT_EQ(row(0), "Y F T  12.50        ");
  EXPECT_EQ(cursorcol(), 16);
  sayvalue(1, 0, 'C', "abc", "@!", 0, 0);
  EXPECT_EQ(row(1), "ABC                 ");
  sayvalue(2, 0, 'D', "20031225", nullptr, 0, 0);
  EXPECT_NE(row(2).find("12/25/03"), std::string::npos) << row(2);
  // A bottom above 0 stands for the last row for the time of the call.
  sayvalue(3, 0, 'C', "LOW", nullptr, 0, 2);
  // Row 3 lies beyond the bottom of 2, so the text lands on row 2, over the date.
  EXPECT_EQ(row(2).substr(0, 3), "LOW");
  EXPECT_EQ(win.current->m_viewBottom, 4);
}

TEST_F(Output, PrinterDeviceWritesThePageBuffer) {
  screenopen(p);
  prtjobreset();
  outscreen.device = 1;
  puttext(3, 5, "abc", "@!", 0);
  // The length 2 cuts xyz to xy. It starts at column 9, one blank after ABC in columns 5 to 7, and
  // row 3 makes the buffer four lines long.
  puttext(3, 9, "xyz", nullptr, 2);
  ASSERT_EQ(print.buf.lines.size(), 4u);
  EXPECT_EQ(print.buf.lines[3], "     ABC xy");
  EXPECT_EQ(print.buf.line, 3);
  outscreen.device = 0;
  prtjobreset();
  EXPECT_EQ(row(1, 5), "CHILD") << "nothing was drawn";
  EXPECT_EQ(row(0, 5), "子窗 ");
}

TEST_F(Output, LeadAndTrailBytesMakeOneCharacter) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  setcolor("W/N");
  putcharcell(2, 4, '\xA4', 1);
  EXPECT_EQ(row(2, 8), "        ") << "a lead byte is only held";
  // The trail byte completes the pair held since column 4: A4 E5 is one Big5 character, drawn over
  // columns 4 and 5.
  putcharcell(2, 5, '\xE5', 0);
  EXPECT_EQ(row(2, 8), "    文  ");
  putcharcell(2, 0, 'Z', 0);
  EXPECT_EQ(row(2, 8), "Z   文  ");
}

TEST_F(Output, CaretFollowsTheCursor) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  CTextScreenWnd* w = win.current;
  EXPECT_EQ(caretshape(1), 1);
  // This points at the backend's own record, so the later caret calls show through it without
  // another lookup.
  const HLWINDOW* pane = hlwindow(w->paneid());
  EXPECT_TRUE(pane->caretshown);
  EXPECT_EQ(pane->careth, 8);
  EXPECT_EQ(pane->caretw, w->m_cellWidth);
  setcursor(2, 3);
  EXPECT_EQ(pane->caretx, 3 * w->m_cellWidth);
  // The caret stands on the bottom edge of row 2, which ends at three cell heights; its own height
  // of 8 is taken off.
  EXPECT_EQ(pane->carety, 3 * w->m_cellHeight - 8);
  EXPECT_EQ(caretshape(2), 1);
  EXPECT_EQ(pane->careth, 3);
  EXPECT_EQ(caretstate(), 2);
  EXPECT_EQ(caretshape(0), 2);
  EXPECT_FALSE(pane->caretmade);
  EXPECT_EQ(w->m_hasCaret, 0);
}

TEST_F(Output, MouseCursorStack) {
  // A number other than 0 is pushed and 0 pops: after 1 and 10, the first 0 brings back 1.
  setmousecursor(1);
  setmousecursor(10);
  EXPECT_EQ(hlmousecursor(), 10);
  setmousecursor(0);
  EXPECT_EQ(hlmousecursor(), 1);
  setmousecursor(0);
  setmousecursor(0);   // an empty stack stays empty
  EXPECT_EQ(hlmousecursor(), 0);
}

TEST_F(Output, BlockPictureWrapsAndFrames) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  setcolor("W/N");
  // Taken before the clearing, so the four entries counted at the end are all that clearregion and
  // puttext log.
  size_t lines = hlwindow(win.current->paneid())->log.size();
  clearregion(0, 0, 4, 27);
  puttext(1, 2, "ONE\r\nTWO", "@M,2,6", 0);
  EXPECT_EQ(row(1, 10), "  ONE     ");
  EXPECT_EQ(row(2, 10), "  TWO     ");
  EXPECT_EQ(hlwindow(win.current->paneid())->log.size(), lines + 4) << "the sunken frame";
}

}  // namespace
