// User menus, the menu bar pane and window zoom on the headless backend: how definition rows
// become items, the pane's exact button places and pages, keys and clicks that choose items,
// popups below or above the pane, maximize and restore, and the close command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/buttonbar.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/menubar.h"
#include "console/output.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "tests/console/screenprog.h"
#include "tests/console/menus/menuprog.h"
#include "tests/lang/langtest.h"

namespace {

std::string items(int n) {
  std::string t;
  for (int i = 1; i <= n; i++) {
    char p[8], a[16];
    std::snprintf(p, sizeof p, "Item%02d", i);
    std::snprintf(a, sizeof a, "CHOSE(%d)", 100 + i);
    t += menurow("1", p, a);
  }
  return t;
}

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    main = menuprogstart();
    uigoeson();
  }
  void TearDown() override {
    delete box;
    delete main;
    pfuiheadless();
    consolereset();
  }
  CTextViewWnd* open(const std::string& menu, int kind, int rows, int pos) { return box = menubox(menu, kind, rows, pos); }
  std::vector<PRECT> places() {
    std::vector<PRECT> v;
    CMenuBarWnd* b = box->m_menuBar;
    for (int i = 0; i < b->count(); i++)
      if (b->button(i).shown) v.push_back(b->button(i).rect);
    if (b->more().shown) v.push_back(b->more().rect);
    return v;
  }
  CTextViewWnd* main = nullptr;
  CTextViewWnd* box = nullptr;
};

TEST_F(Menu, DefinitionRowsBecomeItems) {
  struct CASE {
    std::string text;
    bool pulldown;
    std::vector<int> ids;          // per row
    std::vector<bool> popup;       // per row: opens a popup
  };
  std::string hidden = menurow("1", "File", "", ".F.") + menurow("2", "Open", "CHOSE(2)") + menurow("1", "Quit", "CHOSE(3)");
  std::string skipped = menurow("1", "", "") + menurow("7", "X", "CHOSE(1)") + menurow("4", "-", "") + menurow("1", "Quit", "CHOSE(4)");
  // A false condition below a hidden item does not bring its siblings back.
  std::string nested = menurow("1", "File", "", ".F.") + menurow("2", "Open", "CHOSE(2)", ".F.") +
                       menurow("2", "Save", "CHOSE(3)") + menurow("1", "Quit", "CHOSE(4)");
  std::vector<CASE> cases = {
      {MENU1221, false, {0, 2, 3, 4}, {true, false, false, false}},
      {hidden, false, {0, 0, 3}, {false, false, false}},
      {nested, false, {0, 0, 0, 4}, {false, false, false, false}},
      {skipped, false, {0, 0, 0, 4}, {false, false, false, false}},
  };
  for (auto& c : cases) {
    USERMENU* m = menubuild(c.text.c_str(), c.pulldown);
    ASSERT_EQ(m->rows.size(), c.ids.size()) << c.text;
    for (size_t i = 0; i < c.ids.size(); i++) {
      EXPECT_EQ(m->rows[i].id, c.ids[i]) << c.text << " row " << i;
      EXPECT_EQ(m->rows[i].submenu != 0, c.popup[i]) << c.text << " row " << i;
    }
    menufree(m);
  }
  // The bar of the 1,2,2,1 menu: two entries, the first a popup with the commands 2 and 3; in a
  // pull-down the popup item carries an id above 4096 that names its message.
  USERMENU* m = menubuild(MENU1221.c_str(), true);
  const HLMENU* bar = hlmenu(m->menu);
  ASSERT_EQ(bar->items.size(), 2u);
  EXPECT_TRUE(bar->items[0].flags & PMF_POPUP);
  const HLMENU* sub = hlmenu(bar->items[0].submenu);
  ASSERT_EQ(sub->items.size(), 2u);
  EXPECT_EQ(sub->items[0].id, 2);
  EXPECT_EQ(sub->items[1].id, 3);
  EXPECT_EQ(bar->items[1].id, 4);
  EXPECT_GT(m->rows[0].id, MENUPOPUPBASE);
  EXPECT_EQ(menurow(m, m->rows[0].id), &m->rows[0]);
  menufree(m);
}

TEST_F(Menu, HotKeysFromPromptsAndNames) {
  std::string t = menurow("1", "  File", "CHOSE(1)") + menurow("1", "quit", "CHOSE(2)") + menurow("1", "Run", "CHOSE(3)", "", "<F5>");
  USERMENU* m = menubuild(t.c_str(), true);
  EXPECT_EQ(menuhotkey(m, 'f'), 1);
  EXPECT_EQ(menuhotkey(m, 'F'), 1);
  EXPECT_EQ(menuhotkey(m, 'q'), 2);
  EXPECT_EQ(menuhotkey(m, keynamecode("<F5>")), 3);
  EXPECT_EQ(menuhotkey(m, 'R'), 0);
  EXPECT_EQ(menurunitem(nullptr, m, 1), 1);
  EXPECT_EQ(menurunitem(nullptr, m, 99), 0);
  EXPECT_EQ(chosen, std::vector<int>{1});
  menufree(m);
}

TEST_F(Menu, GreyConditionShowsTheAlternateText) {
  std::string t = menurow("1", "Post", "CHOSE(1)", "", "", ".F.", "'NOT NOW'");
  USERMENU* m = menubuild(t.c_str(), true);
  for (int hidden : {0, 1}) {
    sysvar.menuhidden = uint8_t(hidden);
    menugrey(m);
    const HLMENU* bar = hlmenu(m->menu);
    EXPECT_EQ((bar->items[0].flags & PMF_GRAYED) != 0, hidden == 1);
    pfscriptkeys({13});
    EXPECT_EQ(menurunitem(nullptr, m, 1), 1);
    EXPECT_EQ(errorstate.box.title, "WARNING");
    EXPECT_EQ(errorstate.box.text, "NOT NOW");
    errorstate.box = BOXREC();
  }
  EXPECT_TRUE(chosen.empty());
  menufree(m);
}

TEST_F(Menu, MenuLoopTimesOut) {
  pfclockfakemonotonic(true);
  open(MENU1221, 2, 1, 2);
  EXPECT_EQ(menuloop(box, 5, false), 255);
  hlscriptkey("<ESC>");
  EXPECT_EQ(menuloop(box, 5, false), 0);
  pfclockreal();
}

TEST_F(Menu, ThreeItemsFitInOneRow) {
  open(menurow("1", "File", "CHOSE(1)") + menurow("1", "Edit", "CHOSE(2)") + menurow("1", "Help", "CHOSE(3)"), 2, 1, 1);
  CMenuBarWnd* b = box->m_menuBar;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pui().winclient(b->id()), (PRECT{0, 0, 296, 22}));
  // Texts 32 + 10 wide; 170 left over: gaps of 2 (twice n - 1 taken), 55 each, the first 1 more.
  EXPECT_EQ(places(), (std::vector<PRECT>{{0, 0, 98, 22}, {100, 0, 197, 22}, {199, 0, 296, 22}}));
  EXPECT_FALSE(b->m_moreShown);
  // The pane is at the top; the text pane below it.
  EXPECT_EQ(pui().winrect(box->paneid()).top, 22);
}

TEST_F(Menu, TenItemsPageWithMoreAndCycleBack) {
  open(items(10), 2, 1, 2);
  CMenuBarWnd* b = box->m_menuBar;
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->m_moreShown);
  // Four buttons of 58 and the ">>" button of 22: 42 left, gaps 2, shares 6, the first 4 more.
  EXPECT_EQ(places(), (std::vector<PRECT>{{0, 0, 68, 22}, {70, 0, 134, 22}, {136, 0, 200, 22}, {202, 0, 266, 22},
                                          {268, 0, 296, 22}}));
  EXPECT_EQ(box->m_menuBar->more().text, ">>");
  std::vector<std::pair<int, int>> pages;
  for (int i = 0; i < 4; i++) {
    pages.push_back({b->m_first, b->m_last});
    PRECT more = b->more().rect;
    hlscriptclick(b->id(), more.left + 2, more.top + 2);
    PMSG m;
    while (pmsgpoll(m, 0)) consoledispatch(m);
  }
  EXPECT_EQ(pages, (std::vector<std::pair<int, int>>{{0, 3}, {4, 7}, {8, 9}, {0, 3}}));
  EXPECT_TRUE(chosen.empty());
}

TEST_F(Menu, ArrowsWrapAndBringThePage) {
  open(items(10), 2, 1, 2);
  CMenuBarWnd* b = box->m_menuBar;
  b->SetMenuActive(true);
  EXPECT_EQ(b->MenuBarKey(19), 0);   // Left on the first: the last, on its page
  EXPECT_EQ(b->hilited(), 9);
  EXPECT_EQ(b->m_first, 8);
  EXPECT_TRUE(b->button(9).hilite);
  EXPECT_EQ(b->MenuBarKey(4), 0);    // Right on the last: the first
  EXPECT_EQ(b->hilited(), 0);
  EXPECT_EQ(b->m_first, 0);
  EXPECT_EQ(b->MenuBarKey(24), 0);   // Down: the next
  EXPECT_EQ(b->hilited(), 1);
  EXPECT_EQ(b->MenuBarKey(13), 1);   // Enter runs it
  EXPECT_EQ(chosen, std::vector<int>{102});
  // Shrinking the pane keeps the highlighted item on the page shown.
  b->MenuBarKey(19);
  b->MenuBarKey(19);   // item 9
  pui().winsetrect(b->id(), PRECT{0, 0, 150, 22});
  b->OnSize();
  EXPECT_LE(b->m_first, 9);
  EXPECT_GE(b->m_last, 9);
  EXPECT_TRUE(b->button(9).shown);
}

TEST_F(Menu, SubMenuHotKeyReturnsOneAndSendsNothing) {
  open(MENU1221, 2, 1, 1);
  CMenuBarWnd* b = box->m_menuBar;
  ASSERT_EQ(b->count(), 2);
  EXPECT_EQ(b->MenuBarKey('o'), 1);   // Open stands in File's popup: no button of its own
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(hlmenu(box->m_userMenu->rows[0].submenu)->tracking);
  EXPECT_EQ(b->MenuBarKey('q'), 1);
  EXPECT_EQ(chosen, std::vector<int>{4});
}

TEST_F(Menu, PopupOpensBelowATopPaneAndAboveABottomOne) {
  for (int pos : {1, 2}) {
    open(MENU1221, 2, 1, pos);
    CMenuBarWnd* b = box->m_menuBar;
    PRECT file = b->button(0).rect;
    hlscriptclick(b->id(), file.left + 5, file.top + 5);
    PMSG m;
    while (pmsgpoll(m, 0)) consoledispatch(m);
    const HLMENU* pop = hlmenu(box->m_userMenu->rows[0].submenu);
    ASSERT_TRUE(pop->tracking);
    EXPECT_EQ(pop->x, file.left);
    // Two items of "X" height 16 + 2.
    EXPECT_EQ(pop->y, pos == 1 ? file.bottom : file.top - 36) << pos;
    int below = pui().winrect(b->id()).top;
    EXPECT_EQ(below, pos == 1 ? 0 : pui().winclient(box->frameid()).height() - 22);
    delete box;
    box = nullptr;
  }
}

// The 1,2,2,1 menu chosen from keys and clicks in the window's own menu loop, as a menu bar
// pane and as the main window's pull-down menu.
TEST_F(Menu, ChosenActionsRunFromKeysAndClicks) {
  open(MENU1221, 2, 1, 2);
  CMenuBarWnd* b = box->m_menuBar;
  PRECT file = b->button(0).rect, quit = b->button(1).rect;
  hlscriptclick(b->id(), quit.left + 3, quit.top + 3);      // Quit
  hlscriptclick(b->id(), file.left + 3, file.top + 3);      // File's popup ...
  PMSG save;
  save.kind = PM_COMMAND;
  save.window = b->id();
  save.key = 3;
  hlscriptmsg(save);                                        // ... Save
  hlscriptkey("<RIGHT>");
  hlscriptkey("<ENTER>");                                   // Quit again from the highlight
  hlscriptkey("<ESC>");
  EXPECT_EQ(box->RunWindow(0), 0);
  EXPECT_EQ(chosen, (std::vector<int>{4, 3, 4}));
  EXPECT_FALSE(b->button(1).hilite);   // menu mode ends with the loop
  delete box;
  box = nullptr;

  chosen.clear();
  open(MENU1221, 1, 0, 2);
  EXPECT_EQ(box->m_menuBar, nullptr);
  uint32_t frame = main->frameid();
  EXPECT_EQ(hlwindowmenu(frame), box->m_userMenu->menu);
  ASSERT_TRUE(hlscriptchoose(frame, 2));   // Open, from the main window's menu bar
  hlscriptkey("q");                          // Quit by its hot key
  ASSERT_TRUE(hlscriptchoose(frame, 3));
  hlscriptkey("<ESC>");
  EXPECT_EQ(box->RunWindow(0), 0);
  EXPECT_EQ(chosen, (std::vector<int>{2, 4, 3}));
  delete box;
  box = nullptr;
  EXPECT_EQ(hlwindowmenu(frame), 0u);   // the menu went with its window
}

TEST_F(Menu, MaximizeAndRestoreGiveBackTheGeometry) {
  open(MENU1221, 2, 1, 2);
  PRECT before = pui().winrect(box->frameid());
  int box0[5] = {box->m_top, box->m_left, box->m_bottom, box->m_right, box->m_textBottom};
  int view0[2] = {box->m_viewBottom, box->m_viewRight};
  box->OnSysCommand(PSC_MAXIMIZE);
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(box->m_zoom, 1);
  EXPECT_EQ(win.zoomed, box);
  PRECT pane = pui().winclient(main->paneid());
  EXPECT_EQ(pui().winrect(box->frameid()), pane);
  EXPECT_GT(box->m_viewRight, view0[1]);
  EXPECT_EQ(pui().winrect(box->m_menuBar->id()).width(), pui().winclient(box->frameid()).width());
  // A maximized window follows the main window's size, and ignores move and size.
  PRECT mf = pui().winrect(main->frameid());
  pui().winsetrect(main->frameid(), PRECT{mf.left, mf.top, mf.right - 80, mf.bottom - 40});
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(pui().winrect(box->frameid()), pui().winclient(main->paneid()));
  int tracks = hlwindow(box->frameid())->tracks;
  box->OnSysCommand(PSC_MOVE);
  EXPECT_EQ(hlwindow(box->frameid())->tracks, tracks);

  box->ToggleZoom();
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(box->m_zoom, 0);
  EXPECT_EQ(win.zoomed, nullptr);
  EXPECT_EQ(pui().winrect(box->frameid()), before);
  int box1[5] = {box->m_top, box->m_left, box->m_bottom, box->m_right, box->m_textBottom};
  EXPECT_EQ(std::vector<int>(box1, box1 + 5), std::vector<int>(box0, box0 + 5));
  EXPECT_EQ(box->m_viewBottom, view0[0]);
  EXPECT_EQ(box->m_viewRight, view0[1]);
  box->OnSysCommand(PSC_MOVE);   // normal again: a mouse move is allowed
  EXPECT_EQ(hlwindow(box->frameid())->tracks, tracks + 1);

  // A fixed window ignores maximize, minimize and size.
  box->m_fixed = 1;
  for (int code : {PSC_MAXIMIZE, PSC_MINIMIZE, PSC_SIZE}) box->OnSysCommand(code);
  EXPECT_EQ(box->m_zoom, 0);
  EXPECT_EQ(hlwindow(box->frameid())->tracks, tracks + 1);
}

TEST_F(Menu, MinimizeThenRestore) {
  open(MENU1221, 2, 1, 2);
  PRECT before = pui().winrect(box->frameid());
  box->OnSysCommand(PSC_MINIMIZE);
  EXPECT_EQ(box->m_zoom, 2);
  EXPECT_EQ(hlwindow(box->frameid())->state, PS_MINIMIZE);
  box->OnSysCommand(PSC_MAXIMIZE);
  EXPECT_EQ(box->m_zoom, 1);
  box->OnSysCommand(PSC_RESTORE);
  EXPECT_EQ(box->m_zoom, 0);
  EXPECT_EQ(pui().winrect(box->frameid()), before);
}

TEST_F(Menu, CloseQueuesEscAndKeepsTheWindow) {
  open(MENU1221, 2, 1, 2);
  PMSG close;
  close.kind = PM_SYSCOMMAND;
  close.window = box->frameid();
  close.key = PSC_CLOSE;
  hlscriptmsg(close);
  EXPECT_EQ(box->RunWindow(0), 0);   // the menu loop ends on the Esc it queued
  EXPECT_EQ(win.closerequests, 1);
  EXPECT_TRUE(pui().winvisible(box->frameid()));
  // The command window gets Esc, QUIT, Enter.
  box->setviewkind(1);
  box->OnSysCommand(PSC_CLOSE);
  EXPECT_STREQ(win.keytext, "\x1bQUIT\r");
  // Requests that nobody takes stop counting at the top instead of wrapping to none.
  win.keytext[0] = 0;
  for (int i = 0; i < 300; i++) {
    box->OnSysCommand(PSC_CLOSE);
    win.keytext[0] = 0;
  }
  EXPECT_EQ(win.closerequests, 255);
}

TEST_F(Menu, ClickOnAnotherWindowSwitchesOnlyWhenAllowed) {
  open(MENU1221, 2, 1, 2);
  CTextViewWnd* second = new CTextViewWnd;
  second->OpenWindow(14, 10, 20, 40, 1, 0, "", 0, 0, 0, "TWO", 0, 0, 0, 0, nullptr);
  CTYPE t("");
  second->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  ASSERT_EQ(win.current, second);
  PMSG m;
  hlscriptclick(box->paneid(), 5, 5);
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(win.current, second);   // no switching while the flags are clear
  win.switchpermit = 1;
  hlscriptclick(box->paneid(), 5, 5);
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(win.current, box);
  EXPECT_EQ(win.switchtarget, box);
  delete second;
}

}  // namespace

namespace {

// The scroll bars of a text view's pane: view moves within the content, or keys for a window
// that scrolls by keys.
TEST_F(Menu, ScrollBarsMoveTheViewOrSendKeys) {
  std::string lines;
  for (int i = 0; i < 30; i++) lines += "LINE " + std::to_string(i) + std::string(60, '.') + "\r\n";
  box = new CTextViewWnd;
  box->OpenWindow(4, 10, 12, 49, 1, 0, "", 0, 0, 0, "SCROLL", 0, 1, 1, 0, nullptr);
  CTYPE t(lines.c_str());
  box->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  int vb = box->m_viewBottom, vr = box->m_viewRight;
  ASSERT_GT(vb, 0);
  auto send = [&](PMSGKIND kind, int code, int pos = 0) {
    PMSG m;
    m.kind = kind;
    m.window = box->paneid();
    m.key = code;
    m.ch = pos;
    consoledispatch(m);
  };
  struct STEP {
    int code, pos, first;
  };
  std::vector<STEP> vsteps = {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}, {3, 0, vb}, {7, 0, 30 - vb}, {1, 0, 30 - vb},
                              {2, 0, 30 - 2 * vb}, {6, 0, 0}, {4, 5, 5}};
  for (auto& s : vsteps) {
    send(PM_VSCROLL, s.code, s.pos);
    EXPECT_EQ(box->m_firstLine, s.first) << "vertical code " << s.code;
  }
  int longest = box->m_longest;
  std::vector<STEP> hsteps = {{1, 0, 1}, {0, 0, 0}, {7, 0, longest - vr}, {3, 0, longest - vr}, {6, 0, 0}};
  for (auto& s : hsteps) {
    send(PM_HSCROLL, s.code, s.pos);
    EXPECT_EQ(box->m_firstCol, s.first) << "horizontal code " << s.code;
  }
  // Vertical scrolling waits while it is switched off.
  box->m_scrollEnabled = 0;
  send(PM_VSCROLL, 1);
  EXPECT_EQ(box->m_firstLine, 5);
  box->m_scrollEnabled = 1;
  // A window that scrolls by keys: the lower arrow is the Down key, the right page PgDn's
  // horizontal key.
  box->m_scrollKeys = 1;
  send(PM_VSCROLL, 1);
  send(PM_HSCROLL, 3);
  EXPECT_EQ(getkey(-1), 24);
  EXPECT_EQ(getkey(-1), 17);
  EXPECT_EQ(box->m_firstLine, 5);
}

}  // namespace

namespace {

// Alt+Space opens the current window's system menu; its items are the system commands.
TEST_F(Menu, SystemMenuCarriesTheSystemCommands) {
  open(MENU1221, 2, 1, 2);
  uint32_t frame = box->frameid();
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  hlscriptkey("<ALT-SPACE>");
  EXPECT_EQ(getkey(-1), 0);
  const HLMENU* sys = nullptr;
  for (uint32_t id = 1; id < 64; id++)
    if (const HLMENU* m = hlmenu(id); m && m->tracking && m->window == frame) sys = m;
  ASSERT_NE(sys, nullptr);
  std::vector<int> ids;
  for (auto& i : sys->items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<int>{PSC_RESTORE, PSC_MOVE, PSC_SIZE, PSC_MINIMIZE, PSC_MAXIMIZE, 0, PSC_CLOSE, PSC_FONT}));
  EXPECT_TRUE(sys->items[0].flags & PMF_GRAYED);   // Restore, while normal
  ASSERT_TRUE(hlscriptchoose(frame, PSC_MAXIMIZE));
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(box->m_zoom, 1);
  box->OnSysCommand(PSC_KEYMENU);
  ASSERT_TRUE(hlscriptchoose(frame, PSC_CLOSE));
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(getkey(-1), 27);
}

}  // namespace

namespace {

// The program losing the desktop's focus keeps the caret state and ends a mouse mode; getting
// it back restores the caret.
TEST_F(Menu, ActivationSavesAndRestoresTheCaret) {
  caretshape(1);
  int before = caretstate();
  sysvar.mousemode = 4;
  PMSG m;
  m.kind = PM_ACTIVATE;
  m.window = main->frameid();
  m.key = 0;
  consoledispatch(m);
  EXPECT_EQ(win.appactive, 0);
  EXPECT_EQ(sysvar.mousemode, 0);
  EXPECT_EQ(caretstate(), 0);
  m.key = 1;
  win.eventflag = 0;
  consoledispatch(m);
  EXPECT_EQ(win.appactive, 1);
  EXPECT_EQ(caretstate(), before);
}

}  // namespace

namespace {

std::vector<std::string> placed;
CImageButton* makebutton(const char*, const char*) { return reinterpret_cast<CImageButton*>(new int(24)); }
void closebutton(CImageButton* b) { delete reinterpret_cast<int*>(b); }
int placebutton(CImageButton* b, uint32_t window, int x, int y) {
  placed.push_back(std::to_string(window) + ":" + std::to_string(x) + "," + std::to_string(y));
  return *reinterpret_cast<int*>(b);
}
void nothing() {}

// Image buttons of the hot keys stand on a bar at the top of the main window, above its pane.
TEST_F(Menu, ButtonBarHoldsTheImageButtons) {
  delete main;
  main = nullptr;
  placed.clear();
  hotkeyhooks.buttonmake = makebutton;
  hotkeyhooks.buttonclose = closebutton;
  hotkeyhooks.buttonplace = placebutton;
  hotkeyinit();
  hotkeyset(nothing, -1, 0, "", "SAVE", "Save");
  hotkeyset(nothing, -2, 0, "", "", "");   // no picture: no button
  hotkeyset(nothing, -3, 0, "", "PRINT", "Print");
  main = new CTextViewWnd;
  main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "MAIN", 0, 0, 0, 0, nullptr);
  CTYPE t("");
  main->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  ASSERT_NE(main->m_buttonBar, nullptr);
  uint32_t bar = main->m_buttonBar->id();
  PRECT c = pui().winclient(main->frameid());
  EXPECT_EQ(pui().winrect(bar), (PRECT{0, 0, c.width(), 30}));
  EXPECT_EQ(pui().winrect(main->paneid()).top, 30);
  // From BMP_GAP + 1, each the picture's width + 7 + BMP_GAP further.
  std::string id = std::to_string(bar);
  EXPECT_EQ(placed, (std::vector<std::string>{id + ":3,1", id + ":36,1"}));
  const auto& log = hlwindow(bar)->log;
  char top[64], bottom[64];
  std::snprintf(top, sizeof top, "line 0,0-%d,0 FFFFFF", c.width());
  std::snprintf(bottom, sizeof bottom, "line 0,29-%d,29 808080", c.width());
  EXPECT_NE(std::find(log.begin(), log.end(), top), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), bottom), log.end());
  delete main;
  main = nullptr;
  while (hotkeyhead) hotkeyfree(hotkeyhead);
  hotkeyhooks = HOTKEYHOOKS();
}

}  // namespace
