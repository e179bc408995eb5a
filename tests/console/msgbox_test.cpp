// The message box and the progress bar on the headless backend: the layout rules, the bar's
// text and repaints, and the error reporter's ERROR, WARNING and SURE boxes answered by keys and
// by clicks on their buttons; the progress popups of long commands.
#include "console/msgbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/controls.h"
#include "console/keys.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/report.h"
#include "core/uitext.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"

namespace {

TEST(BoxLayout, InputWidthLinesRowsPicturesAndButtons) {
  BOXSPEC s;
  s.textlen = 10;
  s.total = 0;
  EXPECT_EQ(boxlayout(s).inputwidth, 6);    // total 0
  s.total = 100;
  s.progstyle = 0;
  EXPECT_EQ(boxlayout(s).inputwidth, 13);   // a total and a style below 10
  s.progstyle = 10;
  EXPECT_EQ(boxlayout(s).inputwidth, 0);
  s.total = -1;
  s.progstyle = -1;
  EXPECT_EQ(boxlayout(s).lines, 2);         // -1 lines become 1, then at least 2

  s.main = true;
  s.row = 30;
  EXPECT_EQ(boxlayout(s).y, 29 * s.mainch + s.linegap);   // a row above 26 is one less
  s.row = 5;
  EXPECT_EQ(boxlayout(s).y, 5 * s.mainch + s.linegap);
  s.row = -1;
  BOXLAYOUT l = boxlayout(s);
  EXPECT_EQ(l.y, (s.parenth - l.height) / 2);             // centred
  s.col = -1;
  EXPECT_EQ(boxlayout(s).x, (s.parentw - l.width) / 2);

  BOXLAYOUT plain = boxlayout(s);
  int room = plain.height - 8 - 2 * (s.ch / 3);
  s.picturew = 40;
  s.pictureh = 2 * room;
  l = boxlayout(s);
  EXPECT_EQ(l.pictureh, room);               // drawn at half its size
  EXPECT_EQ(l.picturew, 20);
  EXPECT_EQ(l.width, plain.width + 20);      // the box widened by the half width
  EXPECT_EQ(l.textx, l.picturex + 20 + s.cw);

  BOXSPEC b;
  b.textlen = 3;
  b.buttons = 4;
  const char* texts[4] = {"YES", "NO", "DEBUG", "LIST"};
  for (int i = 0; i < 4; i++) b.buttontext[i] = texts[i];
  l = boxlayout(b);
  EXPECT_GE(l.lines, 4);
  int need = 5 + (3 + 2) + (2 + 2) + (5 + 2) + (4 + 2);   // gaps and the buttons' cells
  EXPECT_GE(l.width, need * b.cw);
  for (int i = 1; i < 4; i++) EXPECT_GT(l.buttons[i].left, l.buttons[i - 1].right);
  EXPECT_LE(l.buttons[3].right, l.width - 8);
}

class Box : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    errorreset();
    errorinit();
    controlsinstall();
    boxinstall();
    arraysetstr(msgtab, "ERROR ", 1);   // a loaded message table
    PFUI ui;
    ui.getkey = [this] {
      if (onkey) onkey();
      return getkey(0);
    };
    ui.keywaiting = [] { return false; };
    ui.beep = [] {};
    pfuiinstall(ui);
    main = mainopen();
  }
  void TearDown() override {
    boxesclose();
    delete main;
    errorstate = ERRORSTATE();
    errorreset();
    errorhook(nullptr);
    pfuiheadless();
    consolereset();
  }
  // The next key read clicks button i of the box then open.
  void clickbutton(int i) {
    onkey = [i, this] {
      CMessageBoxWnd* b = boxtop();
      ASSERT_NE(b, nullptr);
      hlscriptclick(b->m_buttons[i], 3, 3);
      onkey = nullptr;
    };
  }
  std::function<void()> onkey;
  CTextViewWnd* main = nullptr;
};

TEST_F(Box, SureAndWarningAnswerKeysAndClicks) {
  struct ANSWER {
    const char* key;   // a key name, or "" for a click on button `button`
    int button;
    int defanswer;
    int result;
  };
  for (ANSWER a : std::vector<ANSWER>{{"Y", 0, 0, 1}, {"n", 0, 1, 0}, {"<ESC>", 0, 1, 0},
                                      {"<SPACE>", 0, 1, 1}, {"<SPACE>", 0, 0, 0},
                                      {"<ENTER>", 0, 1, 1}, {"", 0, 0, 1}, {"", 1, 1, 0},
                                      {"<RIGHT>", 0, 1, -1}}) {
    SCOPED_TRACE(std::string(a.key) + "/" + std::to_string(a.button));
    if (*a.key) hlscriptkey(a.key);
    else clickbutton(a.button);
    if (a.result < 0) hlscriptkey("<SPACE>");   // Right moved the focus to No
    onkey = onkey ? onkey : [this] {
      ASSERT_NE(boxtop(), nullptr);   // the box is drawn while its keys are read
      EXPECT_EQ(pui().wincaption(boxtop()->frameid()), uitext(UI_SURE));
      onkey = nullptr;
    };
    EXPECT_EQ(surebox("Go on?", a.defanswer), a.result < 0 ? 0 : a.result);
    EXPECT_EQ(boxtop(), nullptr);   // gone when answered
  }
  hlscriptkey("<SPACE>");
  EXPECT_EQ(warnbox("Careful"), ' ');
  clickbutton(0);
  EXPECT_EQ(warnbox("Careful"), ' ');   // OK puts its key, Space
}

// The boxes' captions and buttons in each language; their keys stay the letters.
TEST_F(Box, CaptionsAndButtonsFollowTheLanguage) {
  struct {
    int language;
    std::function<void()> open;
    const char* caption;
    std::vector<std::string> buttons;
  } cases[] = {
      {1, [] { surebox("?", 1); }, "\xBDT\xBB{", {"\xACO(Y)", "\xA7_(N)"}},   // 確認: 是(Y) 否(N)
      {2, [] { surebox("?", 1); }, "SURE", {"Yes", "No"}},
      {1, [] { warnbox("!"); }, "\xC4\xB5\xA7i", {"\xBDT\xA9w"}},             // 警告: 確定
      {2, [] { warnbox("!"); }, "WARNING", {"OK"}},
      {1, [] { errorreport(73, "x"); }, "\xBF\xF9\xBB~",                         // 錯誤
       {"\xACO(Y)", "\xA7_(N)", "\xB0\xA3\xBF\xF9(D)", "\xA6" "C\xA5X(L)"}},
      {2, [] { errorreport(73, "x"); }, "ERROR", {"YES", "NO", "DEBUG", "LIST"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.caption);
    uilanguage = c.language;
    onkey = [&] {
      CMessageBoxWnd* b = boxtop();
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(pui().wincaption(b->frameid()), c.caption);
      std::vector<std::string> shown;
      for (size_t i = 0; i < c.buttons.size(); i++) shown.push_back(b->m_buttonTexts[i]);
      EXPECT_EQ(shown, c.buttons);
      onkey = nullptr;
    };
    hlscriptkey("<ESC>");
    c.open();
  }
  uilanguage = 1;
}

TEST_F(Box, ErrorBoxButtonsAndKeys) {
  static int debugs;
  debugs = 0;
  errorstate.debugrun = [] { debugs++; };
  std::vector<std::string> texts;
  clickbutton(2);   // DEBUG
  errorreport(73, "first");
  EXPECT_EQ(debugs, 1);
  EXPECT_EQ(errorstate.box.key, 'D');
  hlscriptkey("y");   // YES goes on
  errorreport(73, "second");
  EXPECT_EQ(errorstate.box.key, 'Y');
  hlscriptkey("<ESC>");
  errorreport(73, "third");
  EXPECT_EQ(errorstate.box.key, 27);
  EXPECT_EQ(boxtop(), nullptr);
}

// Stand-in pictures: each 40 by 400 pixels (the name "NONE" does not load).
std::vector<std::string> picsloaded;
std::vector<PRECT> picsdrawn;
int picsfreed = 0;
void* picload(const char* name, int& w, int& h) {
  if (std::string(name) == "NONE") return nullptr;
  picsloaded.push_back(name);
  w = 40;
  h = 400;
  return new std::string(name);
}
int picmode = -1;
void picdraw(void*, uint32_t, PRECT r, int mode) {
  picsdrawn.push_back(r);
  picmode = mode;
}
void picfree(void* p) {
  delete static_cast<std::string*>(p);
  picsfreed++;
}

int lines(uint32_t window) {
  int n = 0;
  for (const std::string& l : hlwindow(window)->log) n += l.rfind("line ", 0) == 0 && l.size() > 6 && l.substr(l.size() - 6) == "000000";
  return n;
}

// A picture taller than its room is scaled into it, drawn one pixel inside its black frame,
// and freed with the box; the reporter's boxes ask for theirs by name and draw it whole.
TEST_F(Box, PictureScaledIntoItsFrameAndFreedWithTheBox) {
  boxpicturehooks = {picload, picdraw, picfree};
  picsloaded.clear();
  picsdrawn.clear();
  picsfreed = 0;
  auto* b = new CMessageBoxWnd;
  b->CreateBox(main, 0, "Saved", -1, -1, -1, -1, -1, -1, 0, nullptr, "", "DISK", 1, 0);
  const BOXLAYOUT& l = b->m_layout;
  int room = l.height - 8 - 2 * (b->m_cellHeight / 3);
  EXPECT_EQ(l.pictureh, room);
  EXPECT_EQ(l.picturew, 40 * room / 400);
  ASSERT_FALSE(picsdrawn.empty());
  EXPECT_EQ(picsdrawn.back(), (PRECT{l.picturex + 1, l.picturey + 1, l.picturex + l.picturew - 1,
                                     l.picturey + l.pictureh - 1}));
  EXPECT_GE(lines(b->paneid()), 4);   // the frame
  delete b;
  EXPECT_EQ(picsfreed, 1);

  b = new CMessageBoxWnd;   // unframed: the whole rectangle; one that does not load: none
  b->CreateBox(main, 0, "Saved", -1, -1, -1, -1, -1, -1, 0, nullptr, "", "DISK", 0, 0);
  EXPECT_EQ(picsdrawn.back(), (PRECT{b->m_layout.picturex, b->m_layout.picturey,
                                     b->m_layout.picturex + b->m_layout.picturew,
                                     b->m_layout.picturey + b->m_layout.pictureh}));
  delete b;
  b = new CMessageBoxWnd;
  b->CreateBox(main, 0, "Saved", -1, -1, -1, -1, -1, -1, 0, nullptr, "", "NONE", 1, 0);
  EXPECT_EQ(b->m_layout.picturex, -1);
  delete b;
  EXPECT_EQ(picsfreed, 2);

  picsloaded.clear();
  hlscriptkey("<SPACE>");
  warnbox("Careful");
  EXPECT_EQ(picsloaded, std::vector<std::string>{"WARNING"});
  EXPECT_EQ(picmode, BOXPICWHOLE);   // scaled into its room, it shows whole
  EXPECT_EQ(picsfreed, 3);
  boxpicturehooks = BOXPICTUREHOOKS();
}

// The background of a button's text.
PCOLOR buttonbg(uint32_t button) {
  for (const auto& row : hlwindow(button)->grid)
    for (const HLCELL& c : row)
      if (c.part) return c.bg;
  return 0xFFFFFFFF;
}

// The focused button is drawn in the enhanced pair in a black frame, and the highlight follows
// the focus as the keys move it.
TEST_F(Box, TheFocusedButtonIsHighlighted) {
  std::vector<int> focused;   // the highlighted button at each key read
  onkey = [&] {
    CMessageBoxWnd* b = boxtop();
    ASSERT_NE(b, nullptr);
    PCOLOR yes = buttonbg(b->m_buttons[0]), no = buttonbg(b->m_buttons[1]);
    EXPECT_NE(yes, no);
    focused.push_back(b->m_focus);
    EXPECT_EQ(lines(b->m_buttons[b->m_focus]) > 0, true);
    EXPECT_EQ(buttonbg(b->m_buttons[b->m_focus]), b->m_focus == 0 ? yes : no);
  };
  hlscriptkey("<RIGHT>");
  hlscriptkey("<SPACE>");
  EXPECT_EQ(surebox("Go on?", 0), 1);   // No first, Right moves to Yes
  EXPECT_EQ(focused, (std::vector<int>{1, 0}));
  onkey = nullptr;
}

// A click anywhere on the box starts moving it and is no mouse event for its reader, also
// while a value is edited in the box.
TEST_F(Box, AClickMovesTheBox) {
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  CMessageBoxWnd b;
  b.CreateBox(main, 0, "Name", -1, 5, 5, -1, 10, -1, 0, nullptr, "");
  hlscriptclick(b.paneid(), 3, 3);
  while (hlscriptsize() || pmsgcount()) EXPECT_EQ(getkey(-1), 0);
  EXPECT_EQ(hlwindow(b.frameid())->tracks, 1);
  EXPECT_EQ(win.eventflag, 1);
  hlscriptclick(b.paneid(), 30, 3);
  hlscripttext("ab");
  hlscriptkey("<ENTER>");
  CTYPE v("          ");
  EXPECT_EQ(b.RunBox(v, "", false, 0), 0);
  EXPECT_STREQ(ctypetext(v), "ab        ");
  EXPECT_EQ(hlwindow(b.frameid())->tracks, 2);
  b.CloseBox();
  std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
}

TEST_F(Box, TheSystemCloseIsIgnored) {
  CMessageBoxWnd b;
  b.CreateBox(main, 0, "Name", -1, 5, 5, -1, 10, -1, 0, nullptr, "");
  win.keytext[0] = 0;
  uint8_t requests = win.closerequests;
  b.OnSysCommand(PSC_CLOSE);
  EXPECT_STREQ(win.keytext, "");   // no Esc queued for the value being edited
  EXPECT_EQ(win.closerequests, requests);
  b.CloseBox();
}

TEST_F(Box, ProgressBarRepaintsOnlyWhenThePercentChanges) {
  CProgressBarWnd bar;
  bar.Create(main->paneid(), PRECT{0, 0, 200, 17}, 0, -1, 0, 200, LOGFONT(), 8, 17);
  EXPECT_EQ(bar.text(), "0%");
  EXPECT_EQ(bar.m_paints, 1);
  bar.setprogress(100, -1);
  EXPECT_EQ(bar.text(), "50%");
  EXPECT_EQ(bar.donewidth(), 100);
  EXPECT_EQ(bar.m_paints, 2);
  bar.setprogress(101, -1);
  EXPECT_EQ(bar.m_paints, 2);   // still 50%
  EXPECT_EQ(bar.m_count, 101);
  bar.setprogress(0, 0);        // a total of 0: an empty bar, no division
  EXPECT_EQ(bar.donewidth(), 0);
  EXPECT_EQ(bar.text(), "0%");
  CProgressBarWnd counts;
  counts.Create(main->paneid(), PRECT{0, 20, 200, 37}, 1, -1, 5, 10, LOGFONT(), 8, 17);
  EXPECT_EQ(counts.text(), "5/10");
  EXPECT_EQ(hlscreentext(counts.id())[0].find("5/10") != std::string::npos, true);
}

TEST_F(Box, ProgressBoxSuspendsSwitchingUntilItCloses) {
  win.switchpermit = win.keyloop = 1;
  buttonclickflag = 1;
  auto* b = new CMessageBoxWnd;
  b->CreateBox(main, 0, "Packing", 0, -1, -1, -1, -1, 0, 0, nullptr, "");
  ASSERT_NE(b->m_bar, nullptr);
  EXPECT_EQ(b->m_bar->donewidth(), 0);   // total 0: an empty bar
  EXPECT_EQ(b->m_layout.inputwidth, 6);
  delete b;
  EXPECT_EQ(win.switchpermit, 1);        // total 0 suspends nothing
  b = new CMessageBoxWnd;
  b->CreateBox(main, 0, "Packing", 200, -1, -1, -1, -1, 0, 0, nullptr, "");
  EXPECT_EQ(win.switchpermit, 0);
  EXPECT_EQ(win.keyloop, 0);
  EXPECT_EQ(buttonclickflag, 0);
  b->SetBoxProgress(100);
  EXPECT_EQ(b->m_bar->text(), "50%");
  delete b;
  EXPECT_EQ(win.switchpermit, 1);
  EXPECT_EQ(win.keyloop, 1);
  EXPECT_EQ(buttonclickflag, 1);
}

TEST_F(Box, ProgressPopupsOfLongCommands) {
  msgwindow(0, "INDEX ON", 200, 1);
  CMessageBoxWnd* b = popupbox(0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->m_bar, nullptr);
  msgwindow(100, "", 0, 1);
  EXPECT_EQ(b->m_bar->text(), "50%");
  int paints = b->m_bar->m_paints;
  msgwindow(101, "", 0, 1);
  EXPECT_EQ(b->m_bar->m_paints, paints);
  msgwindow(0, nullptr, 0, 0);
  EXPECT_EQ(popupbox(0), nullptr);
  msgwindow(0, "COUNT", 0, 1);   // a total of 0: numbers, no bar
  ASSERT_NE(popupbox(0), nullptr);
  EXPECT_EQ(popupbox(0)->m_bar, nullptr);
  msgwindow(0, nullptr, 0, 0);
}

}  // namespace
