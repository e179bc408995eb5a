// Character-cell windows on the headless backend: opening, stacking, coloured SAY text,
// scrolling, closing, repainting, the echo window and scripted input.
#include <gtest/gtest.h>

#include <string>

#include "console/app.h"
#include "console/colour.h"
#include "console/echo.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/textpane.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/console/screenprog.h"
#include "tests/support/testsupport.h"

namespace {

// The fixture gives each test a reset console and takes apart afterwards whatever the test left
// standing. A test may delete one of the windows in p itself, but must then set that pointer to
// null, because TearDown still hands p to screenfree. Windows a test creates outside p are its own
// to delete.
class Window : public ::testing::Test {
 protected:
  void SetUp() override { consolereset(); }
  void TearDown() override {
    // The windows go first, then the echo window and the work areas, and the console state they
    // were using is reset last.
    screenfree(p);
    echodelete();
    arealistreset();
    consolereset();
  }
  SCREENPROG p;
};

// The dumps count cells, not characters: a Chinese character fills two. The first row is 6 cells
// for the three characters, a blank, 4 for MAIN and 9 blanks, which makes the 20 columns asked of
// textdump.
const std::vector<std::string> MAINTEXT = {
    "主畫面 MAIN         ",
    "                    ",
    "    中文 ABC        ",
    "                    ",
};
// Each cell takes two characters here, so a row of 20 cells is 40 characters long. In the first
// row eleven pairs of 70 cover the 11 cells of the text above, its inner blank included, and nine
// pairs of .0 fill the rest.
const std::vector<std::string> MAINATTR = {
    "7070707070707070707070.0.0.0.0.0.0.0.0.0",
    ".0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0",
    ".0.0.0.0f1f1f1f1f1f1f1f1.0.0.0.0.0.0.0.0",
    ".0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0",
};
const std::vector<std::string> BOXTEXT = {
    "第一行      ",
    "LINE 2      ",
    "            ",
    " SAY 黃字   ",
    "            ",
};
// The fourth row pairs with the SAY line: one .0 for the leading blank, eight e4 for SAY, a blank
// and two double-width characters, then three .0, in all 12 cells.
const std::vector<std::string> BOXATTR = {
    "303030303030.0.0.0.0.0.0",
    "303030303030.0.0.0.0.0.0",
    ".0.0.0.0.0.0.0.0.0.0.0.0",
    ".0e4e4e4e4e4e4e4e4.0.0.0",
    ".0.0.0.0.0.0.0.0.0.0.0.0",
};
const std::vector<std::string> CHILDTEXT = {"子窗       ", "CHILD      "};
// The blanks after the first row's text read .4 and those of the second row .0, so the two rows
// differ in colour even where nothing is written.
const std::vector<std::string> CHILDATTR = {"e4e4e4e4.4.4.4.4.4.4.4", "0707070707.0.0.0.0.0.0"};
// After the child closed and SAY went below the box's last row.
const std::vector<std::string> SCROLLTEXT = {
    "LINE 2       ",
    "             ",
    " SAY 黃字    ",
    "             ",
    "SCROLLED 捲動",
};
// The box's earlier attribute rows appear one row higher, without the first, and the new bottom
// row has thirteen pairs of 40 for 8 letters, a blank and two double-width characters. The text
// and its colours must scroll together.
const std::vector<std::string> SCROLLATTR = {
    "303030303030.0.0.0.0.0.0.0",
    ".0.0.0.0.0.0.0.0.0.0.0.0.0",
    ".0e4e4e4e4e4e4e4e4.0.0.0.0",
    ".0.0.0.0.0.0.0.0.0.0.0.0.0",
    "40404040404040404040404040",
};

// Checks the shared screen program in two stages: the three windows as screenopen leaves them,
// then the box after screenclosescroll has closed the child and written one row too far.
TEST_F(Window, ProgramDrawsTheExpectedScreens) {
  screenopen(p);
  EXPECT_EQ(textdump(p.main->paneid(), 4, 20), MAINTEXT);
  EXPECT_EQ(attrdump(p.main->paneid(), 4, 20), MAINATTR);
  EXPECT_EQ(textdump(p.box->paneid(), 5, 12), BOXTEXT);
  EXPECT_EQ(attrdump(p.box->paneid(), 5, 12), BOXATTR);
  EXPECT_EQ(textdump(p.child->paneid(), 2, 11), CHILDTEXT);
  EXPECT_EQ(attrdump(p.child->paneid(), 2, 11), CHILDATTR);
  // The stack: child on top of the box on top of the main window.
  EXPECT_EQ(win.current, p.child);
  EXPECT_EQ(p.child->m_below, p.box);
  EXPECT_EQ(p.box->m_below, p.main);
  EXPECT_EQ(win.main, p.main);
  // The box keeps its cells: 5 rows of 28 columns inside the frame.
  EXPECT_EQ(p.box->m_viewBottom, 4);
  EXPECT_EQ(p.box->m_viewRight, 27);
  EXPECT_EQ(p.box->m_right, 40);
  EXPECT_EQ(p.box->m_textBottom, 10);
  // The style-6 child lies over the box's cells 1..2, 2..12.
  PRECT r = pui().winrect(p.child->frameid());
  // The frame's rectangle is in pixels, so cell positions are multiplied by the cell size, and the
  // vertical one also includes the line gap. Columns 2 to 12 and rows 1 to 2 give the 11 by 2
  // cells dumped for the child above.
  EXPECT_EQ(r.left, 2 * p.box->m_cellWidth);
  EXPECT_EQ(r.top, 1 * p.box->m_cellHeight + sysvar.linegap);

  screenclosescroll(p);
  EXPECT_EQ(win.current, p.box);
  // Closing the child must also cut the link from the window beneath it, or the box would still
  // point at a deleted window.
  EXPECT_EQ(p.box->m_above, nullptr);
  EXPECT_EQ(textdump(p.box->paneid(), 5, 13), SCROLLTEXT);
  EXPECT_EQ(attrdump(p.box->paneid(), 5, 13), SCROLLATTR);
  EXPECT_EQ(cursorrow(), 4) << "SAY below the last row lands on the last row";
}

// A view whose redisplay moves the record and the selection, as item code does.
class MOVINGVIEW : public CTextViewWnd {
 protected:
  // The order matters: curgoto works on the selected area, so the record moves before area 2 is
  // selected. The base class then paints with both the record and the selection changed.
  void DrawContent() override {
    curgoto(1);
    areaselect(2);
    CTextViewWnd::DrawContent();
  }
};

TEST_F(Window, ForcedRepaintLeavesScreenAreasAndCurrentWindow) {
  TempDir dir;
  std::string path = dir.file("ITEMS.DBF");
  ASSERT_EQ(dbfcreatetext(path.c_str(), "NAME\tC\t10\t0"), 0);
  arealistreset();
  ASSERT_EQ(areaselect(1), 0);
  ASSERT_EQ(curuse(path.c_str()), 0);
  // Three records are needed, because the view below starts at record 3 and the test later stands
  // on record 2.
  for (int i = 0; i < 3; i++) curappend();
  curgoto(3);

  screenopen(p);
  screenclosescroll(p);
  auto* bound = new MOVINGVIEW;
  // The first four numbers are the top, left, bottom and right of the box in cells, and the fifth
  // is the style. Rows 12 to 16 leave three rows between the borders, the number dumped below.
  bound->OpenWindow(12, 2, 16, 30, 1, 0, "", 0, 0, 0, "ITEMS", 0, 0, 0, 0, nullptr);
  CTYPE t("ROW");
  bound->CreateTextView(t, 1, nullptr, 512, 1, "ITEMS", 3, nullptr, 0);
  ASSERT_EQ(arearecnoof(1), 3) << "the window goes to its start record";
  setcolor("W+/G");
  sayvalue(2, 3, 'C', "ON TOP", nullptr, 0, 0);
  // Area 1 is left on record 2 and area 4 is selected. The paint goes to record 1 and selects area
  // 2, so neither value can match by accident if the state is not put back.
  areaselect(1);
  curgoto(2);
  areaselect(4);

  // Joins text and colours of all three windows into one string. It is called once before the
  // repaint and once after, so a single comparison covers every dumped cell.
  auto before = [&] {
    return joinrows(textdump(p.main->paneid(), 4, 20)) + joinrows(attrdump(p.main->paneid(), 4, 20)) +
           joinrows(textdump(p.box->paneid(), 5, 13)) + joinrows(attrdump(p.box->paneid(), 5, 13)) +
           joinrows(textdump(bound->paneid(), 3, 28)) + joinrows(attrdump(bound->paneid(), 3, 28));
  };
  std::string screen = before();
  int32_t views[4] = {p.box->m_viewTop, p.box->m_viewLeft, p.box->m_viewBottom, p.box->m_viewRight};
  CTextScreenWnd* current = win.current;
  int row = bound->m_cursorRow, col = bound->m_cursorCol;

  // Invalidating only marks the panes; the painting happens when pumpall handles the messages. The
  // checks must therefore come after it.
  for (auto* w : {(CTextScreenWnd*)p.main, (CTextScreenWnd*)p.box, (CTextScreenWnd*)bound})
    pui().invalidate(w->paneid(), false);
  pumpall();

  EXPECT_EQ(before(), screen);
  EXPECT_EQ(win.current, current);
  EXPECT_EQ(areanum(), 4);
  EXPECT_EQ(arearecnoof(1), 2) << "the paint moved the record; it is put back";
  EXPECT_EQ((std::vector<int32_t>{p.box->m_viewTop, p.box->m_viewLeft, p.box->m_viewBottom, p.box->m_viewRight}),
            (std::vector<int32_t>(views, views + 4)));
  EXPECT_EQ(bound->m_cursorRow, row);
  EXPECT_EQ(bound->m_cursorCol, col);
  EXPECT_EQ(win.repaintflag, 1);
  // The view is not part of p, so screenfree does not know it and the test deletes it here.
  delete bound;
}

TEST_F(Window, DefaultBoxesAndTheStack) {
  screenopen(p);
  auto* a = new CTextViewWnd;
  // A style-1 box of four zeros takes its top, bottom and right from the main window's view, as
  // the next checks show.
  a->OpenWindow(0, 0, 0, 0, 1, 0, "", 0, 0, 0, "A", 0, 0, 0, 0, nullptr);
  EXPECT_EQ(a->m_top, p.main->m_viewTop);
  EXPECT_EQ(a->m_bottom, p.main->m_viewBottom);
  EXPECT_EQ(a->m_right, p.main->m_viewRight);
  auto* s = new CTextViewWnd;
  s->OpenWindow(2, 3, 2, 9, 6, 0, "", 0, 0, 0, "", 0, 0, 0, 0, nullptr);
  EXPECT_EQ(s->m_top, 2) << "an empty style-6 box stays as given";
  EXPECT_EQ(s->m_bottom, 2);
  // The newest window goes first, so the stack unwinds in the reverse of the order it was built,
  // and the child ends up current again.
  delete s;
  delete a;
  EXPECT_EQ(win.current, p.child);
}

// Follows the order of the stack through each step: main, box, second; then main, second, box once
// the box is made current; then main, second; and finally main alone.
TEST_F(Window, ClosingAndMakingCurrentFlashAndRestore) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  auto* second = new CTextViewWnd;
  second->OpenWindow(6, 20, 12, 50, 1, 0, "", 0, 0, 0, "SECOND", 0, 0, 0, 0, nullptr);
  CTYPE t("2");
  second->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
  const auto& log = hlwindow(p.box->frameid())->log;
  ASSERT_FALSE(log.empty());
  // Nobody touched the box directly: opening and creating the second window is what made its frame
  // show as inactive.
  EXPECT_EQ(log.back(), "flash inactive");

  p.box->MakeCurrent(false);   // a window below the top goes on top
  EXPECT_EQ(win.current, p.box);
  // Both directions of the link are checked, since moving a window to the top must rewrite the one
  // it passes as well as its own.
  EXPECT_EQ(p.box->m_below, second);
  EXPECT_EQ(second->m_above, p.box);
  delete p.box;   // back to the window that was current before it
  p.box = nullptr;
  EXPECT_EQ(win.current, second);
  EXPECT_EQ(second->m_above, nullptr);
  EXPECT_EQ(hlwindow(second->frameid())->log.back(), "flash active");
  delete second;
  EXPECT_EQ(win.current, p.main);
}

TEST_F(Window, ReferencesToADeadWindowAreCleared) {
  screenopen(p);
  auto* top = new CTextViewWnd;
  top->OpenWindow(6, 20, 12, 50, 1, 0, "", 0, 0, 0, "TOP", 0, 0, 0, 0, nullptr);
  CTYPE t("T");
  top->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
  // Sets every one of these global references to the same window, so that a single delete has to
  // clear them all.
  win.zoomed = win.switchtarget = win.modulewindow = win.escape = top;
  // The pane number is saved now because the window can no longer be asked for it after the
  // delete, when the late messages are made up.
  uint32_t pane = top->paneid();
  EXPECT_EQ(p.child->m_above, top);
  delete top;
  EXPECT_EQ(p.child->m_above, nullptr) << "a style-6 window below forgets the dead one";
  EXPECT_EQ(win.zoomed, nullptr);
  EXPECT_EQ(win.switchtarget, nullptr);
  EXPECT_EQ(win.modulewindow, nullptr);
  EXPECT_EQ(win.escape, nullptr);
  EXPECT_EQ(win.current, p.child);
  // Messages still queued for it are dropped.
  PMSG m;
  m.kind = PM_PAINT;
  m.window = pane;
  EXPECT_FALSE(consoledispatch(m));
  m.kind = PM_SIZE;
  EXPECT_FALSE(consoledispatch(m));
}

TEST_F(Window, ScreensOnShowsNewWindowsMaximised) {
  screenopen(p);
  win.windowdisplay = 3;
  auto* w = new CTextViewWnd;
  w->OpenWindow(3, 3, 9, 30, 1, 0, "", 0, 0, 0, "Z", 0, 0, 0, 0, nullptr);
  CTYPE t("Z");
  w->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(win.zoomed, w);
  EXPECT_EQ(w->m_zoom, 1);
  // The zoomed frame fills exactly the client area of the main window's pane, not the whole main
  // frame.
  EXPECT_EQ(pui().winrect(w->frameid()), pui().winclient(p.main->paneid()));
  SCREENREGION r = w->SaveScreenRegion();
  EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{3, 3, 9, 30}))
      << "the region keeps the normal box";
  // Between borders at rows 3 and 9 lie five rows, whose last index would be 4. A larger value
  // shows that the view was sized from the zoomed frame and not from the box.
  EXPECT_GT(w->m_viewBottom, 5);
  delete w;
  EXPECT_EQ(win.zoomed, nullptr);
}

TEST_F(Window, CaptionsOfOddLengthGetABlankUnderLanguageTwo) {
  screenopen(p);
  for (int lang : {1, 2}) {
    // The language is set before OpenWindow, which settles the caption. ABC has three bytes, so
    // language 2 adds one blank to make four, while language 1 leaves it alone. The window is a
    // local and is gone before the next pass.
    win.language = uint8_t(lang);
    CTextViewWnd w;
    w.OpenWindow(3, 3, 9, 30, 1, 0, "", 0, 0, 0, "ABC", 0, 0, 0, 0, nullptr);
    EXPECT_STREQ(ctypetext(w.m_caption), lang == 2 ? "ABC " : "ABC");
  }
}

TEST_F(Window, DrawCellsCutsBlanksAndObeysTheSuppressedColour) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  setcolor("W/N");
  // The fourth argument is the width in cells: eight letters are cut to four here, and the two
  // letters of the next call are drawn in a field of six.
  p.box->DrawCells(2, 0, "ABCDEFGH", 4, 0);
  p.box->DrawCells(4, 0, "XY", 6, 0);
  EXPECT_EQ(textdump(p.box->paneid(), 5, 8)[2], "ABCD    ");
  EXPECT_EQ(textdump(p.box->paneid(), 5, 8)[4], "XY      ");
  // With colour number -1 DrawCells draws nothing, so the row must still show ABCD rather than
  // ZZZZ.
  setcolorno(-1);
  p.box->DrawCells(2, 0, "ZZZZ", 4, 0);
  EXPECT_EQ(textdump(p.box->paneid(), 5, 8)[2], "ABCD    ");
  // Kind 1 frames the cells: up colour then down colour.
  win.colorno = 0;
  // The log already holds entries from earlier drawing, so its size is taken first and the new
  // entries are counted from there: four lines, one for each side of the frame.
  size_t before = hlwindow(p.box->paneid())->log.size();
  p.box->DrawCells(1, 1, "OK", 2, 1);
  const auto& log = hlwindow(p.box->paneid())->log;
  ASSERT_EQ(log.size(), before + 4);
  int ch = p.box->m_cellHeight;
  // Row 1 covers the pixels from ch to 2*ch-1. The line runs upwards with both ends one pixel
  // lower, from 2*ch to ch+1.
  EXPECT_EQ(log[before], "line 7," + std::to_string(ch + ch - 1 + 1) + "-7," + std::to_string(ch + 1) + " 000000");
  EXPECT_EQ(log[before + 2].substr(log[before + 2].size() - 6), "FFFFFF");
}

TEST_F(Window, LogFontTextRoundTrips) {
  // A null text gives the default font, as does a text without a comma further down.
  LOGFONT d = logfontparse(nullptr);
  EXPECT_EQ(d.height, -16);
  EXPECT_EQ(d.charset, 136);
  EXPECT_EQ(d.pitchfamily, 49);
  EXPECT_STREQ(d.face, "\xB2\xD3\xA9\xFA\xC5\xE9");
  EXPECT_STREQ(ctypetext(logfonttext(d, false)), PDEFAULTFONT);
  // With true the numbers are right-aligned in fixed widths, five characters for the first five
  // and three for the other eight. With false the same font gives exactly the default font's text.
  EXPECT_STREQ(ctypetext(logfonttext(d, true)), "  -16,    0,    0,    0,  400,  0,  0,  0,136,  3,  2,  1, 49,\xB2\xD3\xA9\xFA\xC5\xE9");
  LOGFONT z = logfontparse("0,x,0,0,700,1,0,0,136,3,2,1,49,Mono");
  EXPECT_EQ(z.height, -16) << "height 0 becomes -16";
  EXPECT_EQ(z.width, 0) << "a piece that is no number gives 0";
  EXPECT_EQ(z.weight, 700);
  EXPECT_STREQ(z.face, "Mono");
  EXPECT_EQ(logfontparse("Arial").height, -16) << "no comma: the default";
  // The padded form must be readable again: the leading blanks before 700 may not turn it into a
  // piece that is no number.
  EXPECT_EQ(logfontparse(ctypetext(logfonttext(z, true))).weight, 700);
}

TEST_F(Window, EchoLinesBeforeTheMainWindow) {
  CEchoWnd* e = echocreate();
  EXPECT_FALSE(e->visible()) << "created hidden";
  // The result counts the formatted text before the line is stored: 33 bytes including the newline
  // and the tab. Both are dropped from the stored line, which keeps 31.
  EXPECT_EQ(echoprintf(e, "%s", "SYSTEM.MTX Automatic\nCreating\tNow"), 33);
  EXPECT_TRUE(e->visible());
  ASSERT_EQ(e->lines().size(), 1u);
  EXPECT_EQ(e->lines()[0], "SYSTEM.MTX AutomaticCreatingNow");
  puttext(0, 0, "\xA4\xA4\xA4\xE5", nullptr, 0);   // SAY with no window goes to the echo window
  EXPECT_EQ(e->lines().back(), "\xA4\xA4\xA4\xE5");
  // Lines are numbered from 0, so 1 is the line just added: the selection moves along with the
  // newest line.
  EXPECT_EQ(e->selected(), 1);
  std::string longline(3000, 'x');
  // One call yields at most 1023 bytes; the remainder of the 3000 is cut off, not carried to
  // another line. A null format returns 0 and adds no line, so the count stays at three.
  EXPECT_EQ(echoprintf(e, "%s", longline.c_str()), 1023);
  EXPECT_EQ(e->lines().back().size(), 1023u);
  EXPECT_EQ(echoprintf(e, nullptr), 0);
  EXPECT_EQ(e->lines().size(), 3u);
  // The list shows its last lines; the selected one stands out.
  auto text = hlscreentext(e->listid());
  EXPECT_NE(text[1].find("中文"), std::string::npos);
  EXPECT_EQ(pui().wincaption(e->id()), "Echo Message Window");
  EXPECT_EQ(pui().winclient(e->id()).width(), 50 * e->cellwidth());
  EXPECT_EQ(pui().winclient(e->id()).height(), 15 * e->lineheight());
  EXPECT_EQ(win.main, nullptr);
  e->OnCommand(0x2000);
  EXPECT_STREQ(win.keytext, "\x1B");
  e->OnCommand(0x3000);
  EXPECT_STREQ(win.keytext, "Y");
}

// The list scrolls both ways (a line wider than the list shows its end, older lines come back);
// the OK button answers Esc only when enabled; the close box hides the window and answers Esc.
TEST_F(Window, EchoListScrollsAndItsButtonsAnswer) {
  CEchoWnd* e = echocreate();
  // Ten short lines and a long one are more than the list can show at once in either direction,
  // which is what makes both scroll ranges greater than zero.
  for (int i = 0; i < 10; i++) echoprintf(e, "LINE %d", i);
  echoprintf(e, "%s", "System File : /home/user/kestra/catalogue/SYSTEM.DBF Not Found !");
  uint32_t list = e->listid();
  // Puts a bar after each row, so a search can also tell where a row ends.
  auto shown = [&] {
    std::string all;
    for (const std::string& r : hlscreentext(list)) all += r + "|";
    return all;
  };
  EXPECT_NE(shown().find("System File : /home"), std::string::npos) << "the last line shows";
  EXPECT_EQ(shown().find("Not Found !"), std::string::npos);
  const HLWINDOW* lw = hlwindow(list);
  ASSERT_NE(lw, nullptr);
  EXPECT_GT(lw->hmax, 0);
  EXPECT_GT(lw->vmax, 0);
  EXPECT_EQ(lw->vpos, lw->vmax);
  // Queues one scroll message for the list and lets getkey take it. The message is used up without
  // giving a key, hence the 0.
  auto scroll = [&](uint8_t kind, int code) {
    PMSG m;
    m.kind = kind;
    m.window = list;
    m.key = code;
    hlscriptmsg(m);
    EXPECT_EQ(getkey(-1), 0);
  };
  scroll(PM_HSCROLL, 7);   // to the right end
  // The bar directly after the text shows that the line's last character stands at the end of the
  // row, so the list has scrolled exactly to its right end.
  EXPECT_NE(shown().find("Not Found !|"), std::string::npos) << shown();
  EXPECT_EQ(hlwindow(list)->hpos, e->listleft());
  scroll(PM_VSCROLL, 6);   // to the top
  // The list is still at its right end after going to the top, so it must return to the left
  // before a row can begin with LINE.
  scroll(PM_HSCROLL, 6);
  EXPECT_EQ(shown().substr(0, 6), "LINE 0");
  scroll(PM_VSCROLL, 1);
  EXPECT_EQ(shown().substr(0, 6), "LINE 1");

  PRECT b = e->buttonrect();
  // A click is two messages, press and release, so two getkey calls are needed to use it up. Once
  // the button is enabled the press gives 27 and only the release gives 0.
  hlscriptclick(e->id(), b.left + 4, b.top + 4);   // disabled: nothing
  EXPECT_EQ(getkey(-1), 0);
  EXPECT_EQ(getkey(-1), 0);
  e->EnableButton(true);
  hlscriptclick(e->id(), b.left + 4, b.top + 4);
  EXPECT_EQ(getkey(0), 27);
  EXPECT_EQ(getkey(-1), 0);   // the button's release
  PMSG close;
  close.kind = PM_CLOSE;
  close.window = e->id();
  hlscriptmsg(close);
  EXPECT_EQ(getkey(0), 27);
  EXPECT_FALSE(e->visible());
}

TEST_F(Window, ScriptedKeysAndBig5ArriveAsMessages) {
  hlscriptkey("<CTRL-F3>");
  hlscripttext("中文");
  hlscriptkey("<ENTER>");
  std::vector<std::string> got;
  PMSG m;
  while (pmsgpoll(m, 1)) got.push_back(pmsgdescribe(m));
  // Seven messages from three script calls. CTRL-F3 gives a key-down alone, the two Chinese
  // characters arrive as four Big5 bytes with one CHAR each and no scan code, and ENTER gives a
  // key-down followed by its character.
  EXPECT_EQ(got, (std::vector<std::string>{"KEYDOWN vk=72 scan=3D mods=2", "CHAR A4 scan=00 mods=0",
                                           "CHAR A4 scan=00 mods=0", "CHAR A4 scan=00 mods=0",
                                           "CHAR E5 scan=00 mods=0", "KEYDOWN vk=0D scan=1C mods=0",
                                           "CHAR 0D scan=1C mods=0"}));
}

TEST_F(Window, InterpreterSayDrawsInTheCurrentWindow) {
  screenopen(p);
  consoleinit();
  ::sayvalue(0, 6, 'C', "LANG", nullptr, 0);   // the language's SAY
  // The output writer is global, so the test leaves it empty instead of set for the tests that
  // follow.
  outscreen.writer = nullptr;
  // The child's own text fills cells 0 to 3, so a SAY at column 6 leaves two blanks before LANG
  // and one after it in the 11 columns.
  EXPECT_EQ(textdump(p.child->paneid(), 1, 11)[0], "子窗  LANG ");
}

// CLEAR and a SCROLL of a region do to the window's lines what they do to its cells: a repaint
// (the window sized, its font changed) shows the same screen, not the text SAY wrote before.
TEST_F(Window, ClearAndScrollOfARegionHoldThroughARepaint) {
  // Only the main window is opened here; storing it in p leaves its release to TearDown.
  p.main = mainopen();
  CTextViewWnd* w = p.main;
  consoleinit();
  for (int row = 0; row < 6; row++) ::sayvalue(row, 2, 'C', ("LINE " + std::to_string(row)).c_str(), nullptr, 0);
  clearregion(1, 0, 1, 79);         // CLEAR(1, 0, 1, 79)
  scrollregion(3, 0, 5, 79, 1, 0);  // SCROLL(3, 0, 5, 79, 1): a region, not the whole view
  pumpall();
  const std::vector<std::string> shown = {"  LINE 0  ", "          ", "  LINE 2  ", "  LINE 4  ", "  LINE 5  ",
                                          "          "};
  EXPECT_EQ(textdump(w->paneid(), 6, 10), shown);
  pui().invalidate(w->paneid(), true);
  pumpall();
  EXPECT_EQ(textdump(w->paneid(), 6, 10), shown);
  outscreen.writer = nullptr;
}

TEST_F(Window, ResizedBoxesSpringBackToThreeRowsAndTitleWidth) {
  screenopen(p);
  delete p.child;
  p.child = nullptr;
  PRECT r = pui().winrect(p.box->frameid());
  // A frame's height is the caption, two borders and the text rows, so this asks for a view of
  // exactly two rows.
  r.bottom = r.top + PCAPTION + 2 * PFRAME + 2 * p.box->m_cellHeight;   // two rows
  pui().winsetrect(p.box->frameid(), r);
  pumpall();
  // Rows count from 0, so 2 means three rows. The box's bottom follows the corrected size: three
  // rows and one for the border below the top.
  EXPECT_EQ(p.box->m_viewBottom, 2);
  EXPECT_EQ(p.box->m_textBottom, p.box->m_top + 3 + 1);
  // The rectangle is read again because the window has corrected its own height; reusing the old
  // one would ask for two rows a second time.
  r = pui().winrect(p.box->frameid());
  r.right = r.left + 2 * PFRAME + 5 * p.box->m_cellWidth;   // five columns
  pui().winsetrect(p.box->frameid(), r);
  pumpall();
  // Five columns are fewer than the title width, so the view gets that width, its last column
  // being one less. The box's right edge moves with it.
  EXPECT_EQ(p.box->m_viewRight, sysvar.titlewidth - 1);
  EXPECT_EQ(p.box->m_right, p.box->m_left + sysvar.titlewidth + 2);
  EXPECT_TRUE(p.box->m_geometryChanged);
}

TEST_F(Window, AStyleSixPaneChangesOnlyItsView) {
  screenopen(p);
  int32_t box[4] = {p.child->m_top, p.child->m_left, p.child->m_bottom, p.child->m_right};
  PRECT r = pui().winrect(p.child->frameid());
  r.right += 4 * p.child->m_cellWidth;
  pui().winsetrect(p.child->frameid(), r);
  pumpall();
  // Four more cells take the last column from 10 to 14. The box coordinates must stay as they were
  // opened, unlike those of the framed box in the test before.
  EXPECT_EQ(p.child->m_viewRight, 14);
  EXPECT_EQ((std::vector<int32_t>{p.child->m_top, p.child->m_left, p.child->m_bottom, p.child->m_right}),
            std::vector<int32_t>(box, box + 4));
}

TEST(WindowDeath, AWaitOnAnEmptyScriptFailsAtOnce) {
  // A wait of -1 has no time limit, so with nothing scripted it could never end; the headless
  // backend stops the process with a message instead. The death test runs the call in a child
  // process and matches that message.
  EXPECT_DEATH(pui().waitms(-1), "empty script");
}

}  // namespace

namespace {

TEST_F(Window, TheEndOfTheSessionAsksAndClosesTheWorkAreasOnYes) {
  TempDir dir;
  std::string table = dir.file("S.DBF");
  ASSERT_EQ(dbfcreatefromtext(table.c_str(), "NAME\tC\t10\t0", 0x03), 0);
  screenopen(p);
  areaselect(2);
  ASSERT_EQ(curuse(table.c_str()), 0);
  // No: the program goes on with its tables.
  const int boxes = errorstate.boxes;
  // The answer is queued before the message is sent, because the question is asked and answered
  // inside the dispatch.
  pfscriptkeys({'N'});
  PMSG m;
  m.kind = PM_QUERYENDSESSION;
  EXPECT_FALSE(consoledispatch(m));
  EXPECT_FALSE(appterminating());
  // areafind gives the number of the area holding the table, so 2 means it is still open where it
  // was. After Yes the same call gives 0.
  EXPECT_EQ(areafind(table.c_str()), 2);
  EXPECT_EQ(errorstate.boxes, boxes + 1);
  // Yes: every work area closed, and the program agrees to end.
  pfscriptkeys({'Y'});
  EXPECT_TRUE(p.main->OnQueryEndSession());
  EXPECT_EQ(areafind(table.c_str()), 0);
  EXPECT_EQ(errorstate.boxes, boxes + 2);
}

// An input method the user selects is the desktop's business: the report is taken by the
// window and changes nothing, whatever its code.
TEST_F(Window, AnInputMethodSelectedChangesNothing) {
  screenopen(p);
  CTextScreenWnd* current = win.current;
  // One message is sent three times: without a window, then to the child's pane, then with another
  // code. The current window is compared after the last.
  PMSG m;
  m.kind = PM_IMEREPORT;
  m.key = PIMR_SELECT;
  m.ch = 1;
  EXPECT_FALSE(consoledispatch(m));
  m.window = p.child->paneid();
  EXPECT_FALSE(consoledispatch(m));
  m.key = 0x131;
  EXPECT_FALSE(consoledispatch(m));
  EXPECT_EQ(win.current, current);
}

}  // namespace
