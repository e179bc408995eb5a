// The main window's status bar on the headless backend: where it lies for MSG_LINE, which
// cells the mask shows and their exact places, the cells' text stacks, the message line of
// the error reporter, menu item messages, the insert mark and editing inside a cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "console/menubar.h"
#include "console/sysinit.h"
#include "console/output.h"
#include "console/statusbar.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "tests/console/getkeys.h"
#include "tests/console/menus/menuprog.h"
#include "tests/console/screenprog.h"

namespace {

// The text a cell shows (its first row with text), blanks at the end cut.
std::string shown(const CStatusCellWnd* k) {
  const HLWINDOW* w = k ? hlwindow(k->id()) : nullptr;
  if (!w) return "";
  for (const auto& row : w->grid) {
    std::string s;
    for (const HLCELL& c : row)
      if (c.part != 3) s += c.part == 2 ? std::string(c.bytes, 2) : std::string(1, c.bytes[0]);
    s.erase(s.find_last_not_of(' ') + 1);
    if (!s.empty()) return s;
  }
  return "";
}

bool visible(const CStatusCellWnd* k) { return k && pui().winvisible(k->id()); }

class StatusBar : public ::testing::Test {
 protected:
  void SetUp() override {
    main = menuprogstart();
    for (int i = 0; i < EDITKEYCOUNT && i < 34; i++) syssettings.editkeys[i] = TESTKEYS[i];
  }
  void TearDown() override {
    delete box;
    delete main;
    sysvar.msgline = 24;
    pfuiheadless();
    consolereset();
  }
  CTextViewWnd* reopen(int msgline) {
    delete main;
    sysvar.msgline = uint8_t(msgline);
    main = new CTextViewWnd;
    main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "MAIN", 0, 0, 0, 0, nullptr);
    CTYPE t("");
    main->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
    return main;
  }
  CTextViewWnd* main = nullptr;
  CTextViewWnd* box = nullptr;
};

TEST_F(StatusBar, LiesAtTheBottomAtTheTopOrNowhereByMsgLine) {
  const int h = CStatusBarWnd::StatusBarHeight();
  EXPECT_EQ(h, 17 + 2 + 2 * PFRAME);   // the headless font: 16 + the line gap
  for (int line : {24, 0, 25}) {
    SCOPED_TRACE(line);
    reopen(line);
    PRECT c = pui().winclient(main->frameid());
    PRECT pane = pui().winrect(main->paneid());
    if (line == 25) {
      EXPECT_EQ(main->m_statusBar, nullptr);
      EXPECT_FALSE(errorstate.statuscell);
      EXPECT_EQ(pane, (PRECT{0, 0, c.width(), c.height()}));
      continue;
    }
    ASSERT_NE(main->m_statusBar, nullptr);
    EXPECT_TRUE(errorstate.statuscell);
    PRECT bar = pui().winrect(main->m_statusBar->id());
    if (line == 0) {
      EXPECT_EQ(bar, (PRECT{0, 0, c.width(), h}));
      EXPECT_EQ(pane, (PRECT{0, h, c.width(), c.height()}));
    } else {
      EXPECT_EQ(bar, (PRECT{0, c.height() - h, c.width(), c.height()}));
      EXPECT_EQ(pane, (PRECT{0, 0, c.width(), c.height() - h}));
    }
  }
}

TEST_F(StatusBar, TheMaskShowsItsCellsInTheirPlaces) {
  CStatusBarWnd* bar = main->m_statusBar;
  ASSERT_NE(bar, nullptr);
  const int cw = bar->m_cellWidth, f = PFRAME;
  const int right = pui().winclient(bar->id()).right - f;
  struct CASE {
    const char* mask;
    bool cells[4];
  };
  const CASE cases[] = {{"1001", {true, false, false, true}},
                        {"1111", {true, true, true, true}},
                        {"0", {false, false, false, false}},
                        {"11", {true, true, false, false}}};
  EXPECT_STREQ(bar->GetStatusMask(), "1001");
  std::string before = "1001";
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.mask);
    EXPECT_EQ(bar->SetStatusMask(k.mask), before);
    before = bar->GetStatusMask();
    for (int n = 1; n <= 4; n++) EXPECT_EQ(visible(bar->cell(n)), k.cells[n - 1]) << n;
  }
  // All four: placed from the right, cell 4 five cells wide (less 2), 3 and 2 four each.
  bar->SetStatusMask("1111");
  PRECT c4 = pui().winrect(bar->cell(4)->id()), c3 = pui().winrect(bar->cell(3)->id()),
        c2 = pui().winrect(bar->cell(2)->id()), c1 = pui().winrect(bar->cell(1)->id());
  EXPECT_EQ(c4.right, right);
  EXPECT_EQ(c4.left, right - cw * 5 + 2);
  EXPECT_EQ(c3.right, c4.left - 2 * f);
  EXPECT_EQ(c3.width(), cw * 4);
  EXPECT_EQ(c2.right, c3.left - f);
  EXPECT_EQ(c2.width(), cw * 4);
  EXPECT_EQ(c1.left, f);
  EXPECT_EQ(c1.right, c2.left - 2 * f);
  EXPECT_EQ(c1.top, f);
  EXPECT_EQ(c1.bottom, pui().winclient(bar->id()).bottom - f);
}

TEST_F(StatusBar, EachCellKeepsAStackOfTexts) {
  CStatusCellWnd* k = main->m_statusBar->cell(1);
  k->SetStatusText("first", 0);
  k->PushStatusText(false);
  k->SetStatusText("second", STATUSFORMAT);
  k->PushStatusText(true);
  EXPECT_EQ(k->text(), "");
  k->SetStatusText("third", STATUSFORMAT);
  EXPECT_EQ(shown(k), "third");
  k->PopStatusText();
  EXPECT_EQ(k->text(), "second");
  k->PopStatusText();
  EXPECT_EQ(k->text(), "first");
  EXPECT_EQ(k->format(), 0);
  k->PopStatusText();   // empty: nothing changes
  EXPECT_EQ(k->text(), "first");
  EXPECT_EQ(k->depth(), 0u);
}

TEST_F(StatusBar, TheFirstCellIsTheMessageLine) {
  msgtableload("1\tmessage one\n2\tFile not found \n");
  CStatusCellWnd* k = statuscell(1);
  ASSERT_NE(k, nullptr);
  errorstate.status = "Ready";
  errorstatus(0, 0, nullptr);
  EXPECT_EQ(shown(k), "Ready");
  errorstatus(0, 2, "A.DBF");   // pushed and shown
  EXPECT_EQ(shown(k), "File not found A.DBF");
  errorstatus(0, 0, nullptr);   // put back
  EXPECT_EQ(shown(k), "Ready");
  // a text wider than the cell is cut at a whole character
  std::string wide;
  for (int i = 0; i < 200; i++) wide += "\xA4\xA4";
  k->SetStatusText(("x" + wide).c_str(), STATUSFORMAT);
  std::string s = shown(k);
  EXPECT_EQ(s.size() % 2, 1u);
  EXPECT_EQ(s.substr(0, 3), "x\xA4\xA4");
}

TEST_F(StatusBar, MenuItemsShowTheirMessages) {
  // a pull-down menu: pointing at an item shows its message once pushed; closing puts back
  box = menubox(menurow("1", "Open", "CHOSE(1)") + menurow("1", "Save", "CHOSE(2)"), 1, 0, 2);
  ASSERT_TRUE(box->m_userMenu && box->m_userMenu->pulldown);
  box->m_userMenu->rows[0].message = "Open a table";
  box->m_userMenu->rows[1].message = "Save it";
  CStatusCellWnd* k = statuscell(1);
  k->SetStatusText("Ready", STATUSFORMAT);
  PMSG m;
  m.kind = PM_MENUSELECT;
  m.window = main->frameid();
  m.key = box->m_userMenu->rows[1].id;
  windowmessage(m);
  EXPECT_EQ(shown(k), "Save it");
  m.key = box->m_userMenu->rows[0].id;
  windowmessage(m);
  EXPECT_EQ(shown(k), "Open a table");
  EXPECT_EQ(k->depth(), 1u);   // pushed once
  m.key = 0;
  windowmessage(m);
  EXPECT_EQ(shown(k), "Ready");
  EXPECT_EQ(k->depth(), 0u);
  // pointed at, then the window closed with its menu (no closing of the pop-up came): put back
  m.key = box->m_userMenu->rows[1].id;
  windowmessage(m);
  EXPECT_EQ(shown(k), "Save it");
  delete box;
  box = nullptr;
  EXPECT_EQ(shown(k), "Ready");
  EXPECT_EQ(k->depth(), 0u);
}

// The menu bar pane shows the highlighted item's message; when its window closes the line shows
// what it showed before the pane's first message.
TEST_F(StatusBar, TheMenuBarPaneShowsTheHighlightedItemsMessage) {
  statuscell(1)->SetStatusText("Ready", STATUSFORMAT);
  box = menubox(menurow("1", "Open", "CHOSE(1)") + menurow("1", "Save", "CHOSE(2)"), 2, 1, 1);
  CMenuBarWnd* b = box->m_menuBar;
  ASSERT_NE(b, nullptr);
  box->m_userMenu->rows[0].message = "Open a table";
  box->m_userMenu->rows[1].message = "Save it";
  b->SelectItem(b->indexof(box->m_userMenu->rows[1].id), true);
  EXPECT_EQ(shown(statuscell(1)), "Save it");
  b->SelectItem(b->indexof(box->m_userMenu->rows[0].id), true);
  EXPECT_EQ(shown(statuscell(1)), "Open a table");
  delete box;
  box = nullptr;
  EXPECT_EQ(shown(statuscell(1)), "Ready");
  EXPECT_EQ(statuscell(1)->depth(), 0u);
}

TEST_F(StatusBar, EditingInACellUsesTheFieldEditor) {
  CStatusCellWnd* k = main->m_statusBar->cell(1);
  k->SetStatusText("Ready", STATUSFORMAT);
  hlscripttext("ab");
  hlscriptkey("<LEFT>");
  hlscripttext("\xE4\xB8\xAD");   // 中, over the "b" (INS_SWT off) and the blank after it
  hlscriptkey("<ENTER>");
  std::string value(10, ' ');
  EXPECT_EQ(k->EditInCell(value, 0), 0);   // Enter's exit code
  EXPECT_EQ(value, "a\xA4\xA4" "       ");
  EXPECT_EQ(k->text(), "Ready");   // the text in the cell comes back
  EXPECT_EQ(k->m_editing, 0);
}

TEST_F(StatusBar, TheInsertCellFollowsTheInsertSetting) {
  statusinsert(true);
  EXPECT_EQ(statuscell(4)->text(), "Ins ");
  statusinsert(false);
  EXPECT_EQ(statuscell(4)->text(), "    ");
  // cells 2 and 3 are hidden under "1001": the cursor figures go nowhere
  statuscursor(12, 7);
  EXPECT_EQ(main->m_statusBar->cell(2)->text(), "");
  main->m_statusBar->SetStatusMask("1111");
  statuscursor(12, 7);
  EXPECT_EQ(statuscell(2)->text(), "  12");
  EXPECT_EQ(statuscell(3)->text(), "   7");
}

}  // namespace
