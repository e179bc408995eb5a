// The window layer's headless backend: key names, the queue and poll, menus, dialogs and the
// waits that fail on an empty script.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/pwin.h"

namespace {

// The script, queue and windows are shared by the process, so they are reset on both sides of a
// test. The real clock is put back because the poll test switches to the fake one.
class Pwin : public ::testing::Test {
 protected:
  void SetUp() override { hlreset(); }
  void TearDown() override {
    hlreset();
    pfclockreal();
  }
};

// A name expands to a key-down and, where the key has a character, a CHAR after it. Ctrl-W gives
// 0x17, the low five bits of "W" (0x57); an Alt key comes as SYSKEYDOWN, and the digit as a CHAR
// alone.
TEST_F(Pwin, KeyNames) {
  struct {
    const char* name;
    const char* messages;
  } cases[] = {
      {"<CTRL-F3>", "KEYDOWN vk=72 scan=3D mods=2;"},
      {"<ALT-X>", "SYSKEYDOWN vk=58 scan=2D mods=4;"},
      {"<CTRL-W>", "KEYDOWN vk=57 scan=11 mods=2;CHAR 17 scan=11 mods=2;"},
      {"<ESC>", "KEYDOWN vk=1B scan=01 mods=0;CHAR 1B scan=01 mods=0;"},
      {"<SHIFT-TAB>", "KEYDOWN vk=09 scan=0F mods=1;CHAR 09 scan=0F mods=1;"},
      {"<PGDN>", "KEYDOWN vk=22 scan=51 mods=0;"},
      {"a", "KEYDOWN vk=41 scan=1E mods=0;CHAR 61 scan=1E mods=0;"},
      {"A", "KEYDOWN vk=41 scan=1E mods=1;CHAR 41 scan=1E mods=1;"},
      {"5", "CHAR 35 scan=00 mods=0;"},
  };
  for (auto& c : cases) {
    // Room for the key-down and its character.
    PMSG m[2];
    int n = 0;
    ASSERT_TRUE(pkeymessages(c.name, m, &n)) << c.name;
    std::string got;
    for (int i = 0; i < n; i++) got += pmsgdescribe(m[i]) + ";";
    EXPECT_EQ(got, c.messages) << c.name;
  }
  PMSG m[2];
  int n = 0;
  EXPECT_FALSE(pkeymessages("<F13>", m, &n));
  EXPECT_FALSE(pkeymessages("<NOSUCH>", m, &n));
  EXPECT_FALSE(pkeymessages("ab", m, &n));
}

TEST_F(Pwin, PollTakesOneEventAtATimeAndSleepsOnTheClock) {
  // With the fake clock the sleep of an empty poll can be measured exactly and costs no real time.
  pfclockfakemonotonic(true);
  int64_t t0 = pfmonotonicms();
  PMSG m;
  EXPECT_FALSE(pmsgpoll(m, 5));
  EXPECT_EQ(pfmonotonicms() - t0, 5) << "an empty poll sleeps its time on the fake clock";
  hlscriptkey("<F1>");
  hlscriptkey("b");
  ASSERT_TRUE(pmsgpoll(m, 1));
  EXPECT_EQ(m.key, PVK_F1);
  EXPECT_EQ(pmsgcount(), 0u);
  EXPECT_EQ(hlscriptsize(), 1u) << "one event moved into the queue";
  // "b" is one script entry but two messages: this poll takes its key-down, the next one its CHAR.
  ASSERT_TRUE(pmsgpoll(m, 1));
  ASSERT_TRUE(pmsgpoll(m, 1));
  EXPECT_EQ(m.kind, PM_CHAR);
  EXPECT_EQ(m.ch, 'b');
}

TEST_F(Pwin, MenusChooseOnlyLiveItems) {
  PUIBACKEND& ui = pui();
  uint32_t w = ui.wincreate(PW_TOP, 0, PRECT{0, 0, 200, 100}, PWF_CAPTION, "W");
  uint32_t bar = ui.menucreate(false), sub = ui.menucreate(true);
  // Items go in with their command number; the bar's "File" entry carries the handle of sub, which
  // links the pull-down to it.
  ui.menuappend(sub, 2, "Open", 0, 0);
  ui.menuappend(sub, 3, "Close", PMF_GRAYED, 0);
  ui.menuappend(sub, 0, "", PMF_SEPARATOR, 0);
  ui.menuappend(bar, 1, "File", PMF_POPUP, sub);
  ui.menuappend(bar, 4, "Quit", 0, 0);
  ui.winsetmenu(w, bar);
  EXPECT_EQ(hlwindowmenu(w), bar);
  EXPECT_TRUE(hlscriptchoose(w, 2));
  EXPECT_FALSE(hlscriptchoose(w, 3)) << "greyed";
  EXPECT_FALSE(hlscriptchoose(w, 1)) << "a popup is no command";
  ui.menuenable(sub, 3, true);
  EXPECT_TRUE(hlscriptchoose(w, 3));
  PMSG m;
  // Takes the command of the first accepted choice, 2. The later ones, 3 and 9, stay pending.
  ASSERT_TRUE(pmsgpoll(m, 0));
  EXPECT_EQ(m.kind, PM_COMMAND);
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.key, 2);
  uint32_t pop = ui.menucreate(true);
  ui.menuappend(pop, 9, "Copy", 0, 0);
  EXPECT_FALSE(hlscriptchoose(w, 9)) << "not shown yet";
  ui.menutrack(pop, w, 10, 10);
  EXPECT_TRUE(hlscriptchoose(w, 9));
  // by the pointer: a bar item with a pull-down opens it, an item of the open pull-down or of
  // the bar is chosen; a greyed one is not
  ui.menuenable(sub, 3, false);
  // Drains the choices still pending from above, so that what the polls below return comes from
  // the pointer script.
  while (pmsgpoll(m, 0)) {
  }
  hlscriptpoint("File");
  EXPECT_FALSE(pmsgpoll(m, 0)) << "opening the pull-down posts nothing";
  ASSERT_NE(hlmenu(sub), nullptr);
  EXPECT_TRUE(hlmenu(sub)->tracking);
  EXPECT_FALSE(hlmenu(pop)->tracking) << "one pull-down open at a time";
  EXPECT_EQ(hlmenurows(w), (std::vector<std::string>{"File  Quit", "  Open", "  Close", "  ----"}));
  hlscriptpoint("Close");
  hlscriptpoint("Open");
  hlscriptpoint("Quit");
  std::vector<int> chosen;
  // "Close" is greyed and gives nothing, "Open" gives 2 and closes the pull-down, and "Quit" gives
  // 4 from the bar, which can still be reached.
  for (int i = 0; i < 3; i++)   // one script entry a poll; the greyed one posts nothing
    if (pmsgpoll(m, 0) && m.kind == PM_COMMAND && m.window == w) chosen.push_back(m.key);
  EXPECT_EQ(chosen, (std::vector<int>{2, 4}));
  EXPECT_FALSE(hlmenu(sub)->tracking) << "closed by its choice";
  // Destroying the bar takes its pull-down with it, so the handle sub finds nothing afterwards.
  ui.menudestroy(bar);
  EXPECT_EQ(hlmenu(sub), nullptr);
}

TEST_F(Pwin, DialogsAnswerFromTheScript) {
  LOGFONT f;
  f.height = -20;
  hlscriptfont(&f);
  // A null entry stands for the user cancelling, so the second dialog returns false and leaves got
  // as it was.
  hlscriptfont(nullptr);
  LOGFONT got;
  EXPECT_TRUE(pui().fontdialog(got));
  EXPECT_EQ(got.height, -20);
  EXPECT_FALSE(pui().fontdialog(got));
  EXPECT_EQ(got.height, -20) << "a cancel leaves the font";
  PCOLOR c = prgb(1, 2, 3);
  hlscriptcolor(&c);
  PCOLOR out = 0;
  EXPECT_TRUE(pui().colordialog(out));
  EXPECT_EQ(out, prgb(1, 2, 3));
}

// EXPECT_DEATH runs each call in a child process and matches the text against its error output, so
// the test program itself survives. The reset makes sure that no earlier script entry answers the
// dialogs.
TEST(PwinDeath, DialogsAndWaitsFailOnAnEmptyScript) {
  hlreset();
  LOGFONT f;
  PCOLOR c;
  EXPECT_DEATH(pui().fontdialog(f), "font dialog with an empty script");
  EXPECT_DEATH(pui().colordialog(c), "colour dialog with an empty script");
  EXPECT_DEATH(pui().waitms(-1), "input wait with an empty script");
}

TEST_F(Pwin, TheMingFaceMapsToTheInstalledFont) {
  LOGFONT f;
  EXPECT_EQ(pfontfamily(f), "AR PL UMing TW");
  // Seven bytes: the six of the name and the closing NUL. The default face gives the same family.
  std::memcpy(f.face, "\xB2\xD3\xA9\xFA\xC5\xE9", 7);
  EXPECT_EQ(pfontfamily(f), "AR PL UMing TW");
  // A face without a mapping is passed through unchanged. The eighth byte is the NUL, which also
  // cuts off the rest of the earlier name.
  std::memcpy(f.face, "Courier", 8);
  EXPECT_EQ(pfontfamily(f), "Courier");
}

}  // namespace
