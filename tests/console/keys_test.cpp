// The key-event reader, getkey, KEYBOARD and the key macro file, driven by scripted events of
// the headless backend on a virtual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/fileopen.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "tests/console/screenprog.h"
#include "tests/support/testsupport.h"

namespace {

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    keysreset();
    memvarinit();
    pfclockfakemonotonic(true);
    fileerrorquietset(0);
  }
  void TearDown() override {
    delete view;
    keysreset();
    consolereset();
    pfclockreal();
    fileerrorquietset(0);
    errorstate.debugrun = nullptr;
  }
  // A text window that takes the mouse; its pane's pixel position of a cell's middle.
  void openview() {
    view = new CTextViewWnd;
    view->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "KEYS", 0, 0, 0, 0, nullptr);
    CTYPE t("");
    view->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
    pumpall();
  }
  PMSG mouse(uint8_t kind, int row, int col, uint32_t window = 0) {
    PMSG m;
    m.kind = kind;
    m.window = window ? window : view->paneid();
    m.x = col * view->m_cellWidth + view->m_cellWidth / 2;
    m.y = row * view->m_cellHeight + view->m_cellHeight / 2;
    return m;
  }
  CTextViewWnd* view = nullptr;
};

// A macro word given on the command line, and its file opened.
bool macroopen(const std::string& word) { return keymacroword(word.c_str()) && keymacroopen() == 0; }

PMSG charmsg(int scan, int ch, int repeat) {
  PMSG m;
  m.kind = PM_CHAR;
  m.scan = scan;
  m.ch = ch;
  m.repeat = repeat;
  return m;
}

TEST(Inkeycode, EveryRowOfTheTable) {
  struct { KEYCODE code; int want; } cases[] = {
      {0x1E61, 'a'}, {0x1C0D, 13}, {0x0E08, 8}, {0x0F09, 9}, {0x011B, 27}, {0x1E01, 1},
      {0x1C0A, 10}, {0x0E7F, 127}, {0x00A4, 0xA4},
      {0x4700, 17}, {0x4800, 5}, {0x4900, 18}, {0x4B00, 19}, {0x4D00, 4}, {0x4F00, 26},
      {0x5000, 24}, {0x5100, 3}, {0x5200, 22}, {0x5300, 7},
      {0x4A00, 0}, {0x4C00, 0}, {0x4E00, 0},
      {0x3B00, 28},
      {0x0200, 258}, {0x1000, 272}, {0x2C00, 300}, {0x0F00, 271}, {0x3200, 306},
      {0x3C00, -1}, {0x4400, -9},
      {0x5400, -10}, {0x5D00, -19}, {0x5E00, -20}, {0x6700, -29}, {0x6800, -30}, {0x7100, -39},
      {0x7800, 376}, {0x8000, 384}, {0x8100, 385},
      {0x7300, 1}, {0x7400, 6}, {0x7500, 23}, {0x7600, 30}, {0x7700, 29}, {0x8400, 31},
      {0x0000, 0}, {0x0100, 0}, {0x3300, 0}, {0x3A00, 0}, {0x4500, 0},
      {0x7200, 0}, {0x8200, 0}, {0x8300, 0}, {0x8500, 0}, {0xFF00, 0},
  };
  for (auto& c : cases) EXPECT_EQ(inkeycode(c.code, 0), c.want) << std::hex << c.code;
}

// Scripted keyboard events through the reader and inkeycode.
TEST_F(Keys, ScriptedKeysGiveTheTablesValues) {
  struct { const char* name; std::vector<int> want; } cases[] = {
      {"a", {'a'}}, {"A", {'A'}}, {"1", {'1'}}, {"<ENTER>", {13}}, {"<ESC>", {27}},
      {"<TAB>", {9}}, {"<SHIFT-TAB>", {9}}, {"<BACKSPACE>", {8}}, {"<SPACE>", {32}},
      {"<CTRL-A>", {1}}, {"<CTRL-Z>", {26}}, {"<CTRL-ENTER>", {10}}, {"<CTRL-BACKSPACE>", {127}},
      {"<F1>", {28}}, {"<F2>", {-1}}, {"<F10>", {-9}}, {"<SHIFT-F1>", {28}}, {"<SHIFT-F5>", {-4}},
      {"<CTRL-F3>", {-22}}, {"<CTRL-F10>", {-29}}, {"<ALT-F1>", {-30}}, {"<ALT-F10>", {-39}},
      {"<HOME>", {17}}, {"<END>", {26}}, {"<PGUP>", {18}}, {"<PGDN>", {3}}, {"<LEFT>", {19}},
      {"<RIGHT>", {4}}, {"<UP>", {5}}, {"<DOWN>", {24}}, {"<INS>", {22}}, {"<DEL>", {7}},
      {"<CTRL-UP>", {5}}, {"<CTRL-DOWN>", {24}}, {"<CTRL-HOME>", {29}}, {"<CTRL-END>", {23}},
      {"<CTRL-PGUP>", {31}}, {"<CTRL-PGDN>", {30}}, {"<CTRL-LEFT>", {1}}, {"<CTRL-RIGHT>", {6}},
      {"<ALT-Q>", {272}}, {"<ALT-Z>", {300}}, {"<ALT-A>", {286}},
  };
  for (auto& c : cases) {
    hlscriptkey(c.name);
    for (int w : c.want) EXPECT_EQ(getkey(0), w) << c.name;
    EXPECT_EQ(keys.lastkey, c.want.back()) << c.name;
  }
  hlscripttext("中");   // a Big5 character: its lead and trail byte
  EXPECT_EQ(getkey(0), 0xA4);
  EXPECT_EQ(getkey(0), 0xA4);

  // Plain F10 as the keyboard sends it (a system key), Alt+digit (no code), a right click.
  PMSG f10;
  f10.kind = PM_SYSKEYDOWN;
  f10.key = PVK_F1 + 9;
  f10.scan = 0x44;
  hlscriptmsg(f10);
  EXPECT_EQ(getkey(0), -9);
  PMSG altdigit = f10;
  altdigit.key = '1';
  altdigit.scan = 0x02;
  altdigit.mods = PMOD_ALT;
  hlscriptmsg(altdigit);
  PMSG right;
  right.kind = PM_RBUTTONDOWN;
  hlscriptmsg(right);
  EXPECT_EQ(getkey(0), 27);
}

TEST_F(Keys, RepeatCountAndPeek) {
  hlscriptmsg(charmsg(0x1E, 'a', 3));
  EXPECT_EQ(ReadKeyEvent(0), 0x1E61);
  EXPECT_EQ(ReadKeyEvent(1), 0x1E61);   // a look uses no repeat
  EXPECT_EQ(ReadKeyEvent(1), 0x1E61);
  EXPECT_EQ(ReadKeyEvent(0), 0x1E61);
  EXPECT_EQ(ReadKeyEvent(0), 0x1E61);
  EXPECT_EQ(ReadKeyEvent(0), 0);
  EXPECT_EQ(ReadKeyEvent(2), 0);
  // A key down whose character follows gives nothing until the character is read.
  hlscriptkey("x");
  EXPECT_EQ(ReadKeyEvent(1), 0);
  EXPECT_EQ(pmsgcount(), 1u);
  EXPECT_EQ(ReadKeyEvent(1), 0x2D78);
  EXPECT_EQ(getkey(-1), 'x');
  EXPECT_EQ(getkey(-1), 0);
}

TEST_F(Keys, InputBlockAndKeyboardText) {
  std::string text(200, 'k');
  text[0] = '0';   // the debug key's code: never compared for queued keys
  int debugs = 0;
  static int* counter;
  counter = &debugs;
  errorstate.debugrun = [] { ++*counter; };
  keyboardput(text.c_str());
  EXPECT_EQ(std::string(win.keytext), text.substr(0, 127));
  hlscriptkey("z");
  EXPECT_EQ(ReadKeyEvent(0), 0);        // blocked: the scripted key stays
  EXPECT_EQ(hlscriptsize(), 1u);
  EXPECT_EQ(getkey(0), '0');
  for (int i = 1; i < 127; i++) ASSERT_EQ(getkey(-1), 'k');
  EXPECT_EQ(win.keytext[0], 0);
  EXPECT_EQ(getkey(0), 'z');
  EXPECT_EQ(debugs, 0);
  keyboardput(nullptr);
  EXPECT_EQ(win.keytext[0], 0);
  keys.editflag = 1;
  keyboardput("\x1B");
  EXPECT_EQ(keys.editflag, 0);
  EXPECT_EQ(getkey(0), 27);
}

TEST_F(Keys, DebugKeyRunsTheDebugger) {
  int debugs = 0;
  static int* counter;
  counter = &debugs;
  errorstate.debugrun = [] { ++*counter; };
  hlscripttext("0");   // the default DEBUG_KEY 48 is a character: typed, never taken
  EXPECT_EQ(getkey(0), '0');
  EXPECT_EQ(debugs, 0);
  sysvar.debugkey = 31;   // Ctrl-PgUp
  hlscriptkey("<CTRL-PGUP>");
  hlscriptkey("<CTRL-PGUP>");
  EXPECT_EQ(getkey(0), 0);
  EXPECT_EQ(debugs, 1);
  sysvar.debug = 0;
  EXPECT_EQ(getkey(0), 31);
  EXPECT_EQ(debugs, 1);
  sysvar.debug = 1;
  sysvar.debugkey = 48;
}

TEST_F(Keys, GeneratorStopAndTimeOut) {
  sysvar.genswt = 2;
  EXPECT_EQ(getkey(0), 27);   // at once, on an empty script
  EXPECT_EQ(keys.lastkey, 27);
  sysvar.genswt = 0;
  int64_t t0 = pfmonotonicms();
  EXPECT_EQ(getkey(2), 0);
  int64_t spent = pfmonotonicms() - t0;
  EXPECT_GE(spent, 2000);
  EXPECT_LT(spent, 2100);
  EXPECT_EQ(keys.lastkey, 27);   // a time-out is no key
  EXPECT_EQ(getkey(-1), 0);
}

TEST_F(Keys, MouseEventsInTheCurrentWindow) {
  openview();
  hlscriptmsg(mouse(PM_LBUTTONDOWN, 5, 10));
  EXPECT_EQ(getkey(0), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 1);
  EXPECT_EQ(keys.mouserow, 5);
  EXPECT_EQ(keys.mousecol, 10);
  hlscriptmsg(mouse(PM_MOUSEMOVE, 5, 10));   // the same cell: nothing
  EXPECT_EQ(getkey(-1), 0);
  for (int c = 11; c <= 13; c++) {
    hlscriptmsg(mouse(PM_MOUSEMOVE, 6, c));
    EXPECT_EQ(getkey(0), KEYMOUSE);
    EXPECT_EQ(sysvar.mousemode, 4);
    EXPECT_EQ(keys.mouserow, 6);
    EXPECT_EQ(keys.mousecol, c);
    EXPECT_EQ(keys.dragrow, 5);   // where the press was
    EXPECT_EQ(keys.dragcol, 10);
  }
  hlscriptmsg(mouse(PM_LBUTTONUP, 7, 14));
  EXPECT_EQ(getkey(0), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 0);
  EXPECT_EQ(keys.mouserow, 7);
  hlscriptmsg(mouse(PM_MOUSEMOVE, 8, 1));   // no button: nothing
  hlscriptmsg(mouse(PM_LBUTTONUP, 8, 1));   // no press: nothing
  hlscriptmsg(mouse(PM_LBUTTONDBL, 2, 3));
  EXPECT_EQ(getkey(0), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 2);
  EXPECT_EQ(keys.mouserow, 2);
  EXPECT_EQ(keys.mousecol, 3);
  EXPECT_EQ(keys.lastkey, KEYMOUSE);

  // A click on another window is no mouse event, unless the field editor takes any click.
  sysvar.mousemode = 0;
  hlscriptmsg(mouse(PM_LBUTTONDOWN, 1, 1, view->frameid()));
  EXPECT_EQ(getkey(-1), 0);
  EXPECT_EQ(sysvar.mousemode, 0);
  keys.outsideclick = 1;
  hlscriptmsg(mouse(PM_LBUTTONDOWN, 1, 2, view->frameid()));
  EXPECT_EQ(getkey(-1), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 2);
  // A right click anywhere is Esc.
  PMSG right = mouse(PM_RBUTTONDOWN, 3, 3, 12345);
  hlscriptmsg(right);
  EXPECT_EQ(getkey(0), 27);
}

TEST_F(Keys, MacroWordKeepsTheFileNamesCase) {
  EXPECT_TRUE(keymacroword("AS:Dir/Keys.Mac"));
  EXPECT_EQ(keys.macromode, MACRORECORD);
  EXPECT_EQ(keys.macroname, "Dir/Keys.Mac");
  keysreset();
  EXPECT_TRUE(keymacroword("ar=Run.mac,2.5"));
  EXPECT_EQ(keys.macromode, MACROREPLAY);
  EXPECT_EQ(keys.macroname, "Run.mac");
  EXPECT_FLOAT_EQ(keys.macrowait, 2.5f);
  keysreset();
  EXPECT_TRUE(keymacroword("AR:f"));
  EXPECT_FLOAT_EQ(keys.macrowait, 1000.0f);
  EXPECT_TRUE(keymacroword("AS=x"));
  EXPECT_FALSE(keymacroword("ASX"));
  EXPECT_FALSE(keymacroword("AB:x"));
  EXPECT_FALSE(keymacroword("AS"));
  EXPECT_FALSE(keymacroword(nullptr));
}

// The bytes of one recorded session: F2, "A", a press at row 5 column 10 and its release, a
// click past row 31 and a mouse event read without waiting (both as the key value 341), Ctrl+F3.
const std::string SESSION = std::string("\x02\x01\x00\x41\x32\x8A\x12\x8A\x01\x55\x01\x55\x02\x16", 14);

TEST_F(Keys, RecordingWritesTheRecords) {
  openview();
  TempDir dir;
  std::string name = dir.file("Session.Mac");
  ASSERT_TRUE(macroopen("AS:" + name));
  hlscriptkey("<F2>");
  hlscriptkey("A");
  hlscriptmsg(mouse(PM_LBUTTONDOWN, 5, 10));
  hlscriptmsg(mouse(PM_LBUTTONUP, 5, 10));
  hlscriptmsg(mouse(PM_LBUTTONDOWN, 40, 3));
  hlscriptmsg(mouse(PM_LBUTTONUP, 40, 3));
  std::vector<int> got;
  for (int i = 0; i < 5; i++) got.push_back(getkey(0));
  got.push_back(0);
  while ((got.back() = getkey(-1)) == 0) {}   // the release, read without waiting
  hlscriptkey("<CTRL-F3>");
  got.push_back(getkey(0));
  EXPECT_EQ(got, (std::vector<int>{-1, 'A', KEYMOUSE, KEYMOUSE, KEYMOUSE, KEYMOUSE, -22}));
  keyboardput("q");   // queued keys are not recorded
  EXPECT_EQ(getkey(0), 'q');
  keymacroclose();
  EXPECT_EQ(readbytes(name), SESSION);
  struct stat sb {};
  ASSERT_EQ(stat(name.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(Keys, ReplayGivesTheSessionBackAndRewinds) {
  TempDir dir;
  std::string name = dir.file("Session.Mac");
  writebytes(name, SESSION);
  ASSERT_TRUE(macroopen("AR:" + name + ",0"));
  const int want[] = {-1, 'A', KEYMOUSE, KEYMOUSE, KEYMOUSE, KEYMOUSE, -22, 0, -1};
  const int modes[] = {-1, -1, 1, 0, -1, -1, -1, -1, -1};
  for (size_t i = 0; i < std::size(want); i++) {
    EXPECT_EQ(getkey(0), want[i]) << i;
    if (modes[i] >= 0) {
      EXPECT_EQ(sysvar.mousemode, modes[i]) << i;
    }
    if (i == 2) {
      EXPECT_EQ(keys.mouserow, 5);
      EXPECT_EQ(keys.mousecol, 10);
    }
  }
  EXPECT_EQ(keys.lastkey, -1);

  // Three records, then 0 once, then the first again.
  keysreset();
  writebytes(name, std::string("\x00\x0D\x02\x01\x00\x1B", 6));
  ASSERT_TRUE(macroopen("AR:" + name + ",0"));
  std::vector<int> got;
  for (int i = 0; i < 5; i++) got.push_back(getkey(0));
  EXPECT_EQ(got, (std::vector<int>{13, -1, 27, 0, 13}));
  // An odd byte at the end is too short for a record: it rewinds.
  keysreset();
  writebytes(name, std::string("\x00\x0D\x00", 3));
  ASSERT_TRUE(macroopen("AR:" + name + ",0"));
  EXPECT_EQ(getkey(0), 13);
  EXPECT_EQ(getkey(0), 0);
  EXPECT_EQ(getkey(0), 13);
}

TEST_F(Keys, ReplayWaitsAndALiveKeyCutsTheWaitShort) {
  TempDir dir;
  std::string name = dir.file("w.mac");
  writebytes(name, std::string("\x00\x41\x00\x42", 4));
  ASSERT_TRUE(macroopen("AR:" + name + ",0.5"));
  int64_t t0 = pfmonotonicms();
  int waits = hlwaits();
  EXPECT_EQ(getkey(0), 'A');
  EXPECT_GE(pfmonotonicms() - t0, 500);
  EXPECT_LE(hlwaits() - waits, 4) << "the wait sleeps on the backend, not in 1 ms polls";
  t0 = pfmonotonicms();
  hlscriptkey("x");   // dropped: only ends the wait
  EXPECT_EQ(getkey(0), 'B');
  EXPECT_LT(pfmonotonicms() - t0, 100);
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_F(Keys, RecordedSessionReplaysAlike) {
  openview();
  TempDir dir;
  std::string name = dir.file("Again.mac");
  auto script = [&] {
    hlscripttext("ab中");
    hlscriptkey("<ALT-F5>");
    hlscriptmsg(mouse(PM_LBUTTONDOWN, 3, 4));
    hlscriptmsg(mouse(PM_MOUSEMOVE, 3, 6));
    hlscriptmsg(mouse(PM_LBUTTONUP, 4, 6));
    hlscriptmsg(mouse(PM_LBUTTONDBL, 31, 127));
    hlscriptkey("<PGDN>");
  };
  struct EV { int key, mode, row, col; bool operator==(const EV&) const = default; };
  auto take = [&](int count) {
    std::vector<EV> v;
    for (int i = 0; i < count; i++) {
      int k = getkey(0);
      v.push_back({k, k == KEYMOUSE ? sysvar.mousemode : -1, k == KEYMOUSE ? keys.mouserow : -1,
                   k == KEYMOUSE ? keys.mousecol : -1});
    }
    return v;
  };
  ASSERT_TRUE(macroopen("AS:" + name));
  script();
  std::vector<EV> live = take(10);
  keymacroclose();
  ASSERT_EQ(readbytes(name).size(), 20u);
  sysvar.mousemode = 0;
  ASSERT_TRUE(macroopen("AR:" + name + ",0"));
  EXPECT_EQ(take(10), live);
}

TEST_F(Keys, MacroFileFailures) {
  TempDir dir;
  fileerrorquietset(1);
  ASSERT_TRUE(keymacroword(("AR:" + dir.file("missing.mac")).c_str()));
  EXPECT_EQ(keymacroopen(), -1);
  EXPECT_EQ(keys.macromode, MACRONONE);
  EXPECT_EQ(fileerrorquiet(), 71);

  // A failed write stops recording for good and is reported once.
  std::string name = dir.file("full.mac");
  ASSERT_TRUE(macroopen("AS:" + name));
  fileerrorquietset(1);
  PFFAULT f;
  f.nth = 2;
  f.sticky = true;
  pffaultset(f);
  hlscripttext("abc");
  EXPECT_EQ(getkey(0), 'a');
  EXPECT_EQ(getkey(0), 'b');
  EXPECT_EQ(keys.macromode, MACRONONE);
  EXPECT_EQ(keys.macrofile, -1);
  EXPECT_EQ(fileerrorquiet(), 76);
  EXPECT_EQ(getkey(0), 'c');
  EXPECT_EQ(pffaultwrites(), 2);
  pffaultclear();
  EXPECT_EQ(readbytes(name), std::string("\x00\x61", 2));
}

// Recording never writes through a symbolic link: the link is refused, its target keeps its
// bytes and mode; a file recording makes is its owner's alone.
TEST_F(Keys, RecordingRefusesALinkAndKeepsItsFilePrivate) {
  TempDir dir;
  std::string target = dir.file("target.txt"), link = dir.file("link.mac");
  writebytes(target, "keep");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  fileerrorquietset(1);
  ASSERT_TRUE(keymacroword(("AS:" + link).c_str()));
  EXPECT_EQ(keymacroopen(), -1);
  EXPECT_EQ(keys.macromode, MACRONONE);
  EXPECT_GT(fileerrorquiet(), 1) << "the refusal is reported";
  EXPECT_EQ(readbytes(target), "keep");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  std::string own = dir.file("own.mac");
  writebytes(own, "old");
  ASSERT_EQ(chmod(own.c_str(), 0666), 0);
  ASSERT_TRUE(macroopen("AS:" + own));
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(Keys, AnErrorReportEndsRecording) {
  TempDir dir;
  errorreset();
  errorinit();
  consoleinit();
  ASSERT_TRUE(macroopen("AS:" + dir.file("err.mac")));
  errorreport(60, "X");   // dropped before the message table is loaded, yet recording ends
  EXPECT_EQ(keys.macromode, MACRONONE);
  EXPECT_EQ(keys.macrofile, -1);
  errorreset();
  errorhook(nullptr);
}

using KeysDeath = Keys;

TEST_F(KeysDeath, AltQEndsRecordingAndReplay) {
  GTEST_FLAG_SET(death_test_style, "fast");   // the child writes into the parent's folder
  TempDir dir;
  resolveset.tmpdir = dir.path + "/";   // the exit tidies the temporary directory
  std::string name = dir.file("q.mac");
  EXPECT_EXIT(
      {
        keymacroword(("AS:" + name).c_str());
        keymacroopen();
        hlscriptkey("<F2>");
        hlscriptkey("<ALT-Q>");
        getkey(0);
        getkey(0);
        std::exit(9);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readbytes(name), std::string("\x02\x01", 2));   // Alt+Q itself is not written

  writebytes(name, std::string("\x00\x41\x00\x42", 4));
  EXPECT_EXIT(
      {
        keymacroword(("AR:" + name + ",5").c_str());
        keymacroopen();
        hlscriptkey("<ALT-Q>");   // a live Alt+Q during the wait
        getkey(0);
        std::exit(9);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
