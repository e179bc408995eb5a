// The calculator and the calendar on the shipped screens, by scripted keys and clicks: the
// display after "2+3=", "1/3=", "10/0=", the memory keys, Enter twice from a hot key during a
// GET typing the result into the field; the calendar's moves by month and year, DATE_TYPE 7,
// the click on a day and Enter typing the date.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/coreset.h"
#include "lang/memvar.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "appbi/calc.h"
#include "console/screenitem.h"
#include "modules/imgbutton.h"
#include "modules/itembutton.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/appbi/win/winfixture.h"

namespace {

TEST(CalcDisplay, EighteenCharactersRightAligned) {
  struct {
    double x;
    const char* shown;
  } cases[] = {
      {5, "                 5"},
      {0, "                 0"},
      {1.0 / 3, "        0.33333333"},
      {-2.5, "              -2.5"},
      {1234567.125, "       1234567.125"},
      {1234567890123456.0, "  1234567890123456"},   // whole: no point
      {12345678901234.0625, " 12345678901234.06"},   // longer than 17: the last decimals go
      {1e17, "ERROR             "},
      {-1e17, "ERROR             "},
  };
  for (auto& c : cases) EXPECT_EQ(calcdisplay(c.x), c.shown) << c.x;
}

class Calc : public WinTest {
 protected:
  // Row 0 of the calculator (memory mark, operator, display) after the keys, taken by F2; then
  // Esc ends it.
  static std::string after(std::initializer_list<const char*> script) {
    snapshotkey();
    keys(script);
    keys({"<F2>", "<ESC>"});
    calculatorrun();
    EXPECT_FALSE(snapshots.empty());
    return snapshots.empty() || snapshots.back().empty() ? "" : snapshots.back()[0];
  }
};

// Row 0 as the calculator writes it: the memory mark, the operator and the display, which ends
// in the keys' last column (SCR.CALCUTOR's right keys cover columns 21 to 26).
std::string row0(char memory, char op, const std::string& display) {
  std::string r = std::string(1, memory) + " " + std::string(1, op) + " " + std::string(27 - 4 - 18, ' ') + display;
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

TEST_F(Calc, DisplayAfterKeys) {
  const std::string err = "ERROR";
  struct {
    std::initializer_list<const char*> script;
    std::string row;
  } cases[] = {
      {{"2+3="}, row0(' ', '=', calcdisplay(5))},
      {{"1/3="}, row0(' ', '=', calcdisplay(1.0 / 3))},
      {{"10/0="}, row0(' ', '=', err)},
      {{"12"}, row0(' ', ' ', calcdisplay(12))},
      {{"12", "<BACKSPACE>"}, row0(' ', ' ', calcdisplay(1))},
      {{"7*6", "<ENTER>"}, row0(' ', '=', calcdisplay(42))},
      {{"9-12="}, row0(' ', '=', calcdisplay(-3))},
      {{"1.5+1.25="}, row0(' ', '=', calcdisplay(2.75))},
      {{"5", "<INS>"}, row0('M', ' ', calcdisplay(5))},   // the display went to the memory
      {{"5", "<INS>", "C", "C", "<HOME>"}, row0('M', ' ', calcdisplay(5))},
      {{"5", "<INS>", "<END>", "C", "C"}, row0(' ', ' ', calcdisplay(0))},
      {{"8+", "C", "C"}, row0(' ', ' ', calcdisplay(0))},
  };
  for (auto& c : cases) {
    calcstate = CALCSTATE();
    EXPECT_EQ(after(c.script), c.row) << *c.script.begin();
  }
  EXPECT_EQ(main, static_cast<CTextViewWnd*>(win.current));   // the window closed again
}

TEST_F(Calc, KeysAreClickedOnTheWindow) {
  // F3, run inside the calculator, clicks its keys "7" "+" "8" "=" and takes the display.
  snapshotkey();   // makes the hot-key table
  hotkeyset([] {
    CTextScreenWnd* w = win.current;
    struct {
      int row, col;
    } clicks[] = {{2, 2}, {8, 17}, {2, 7}, {8, 12}};   // [7] [+] [8] [=], one cell in
    for (auto& c : clicks) {
      scriptmouse(w, PM_LBUTTONDOWN, c.row, c.col);
      scriptmouse(w, PM_LBUTTONUP, c.row, c.col);
    }
    keys({"<F2>", "<ESC>"});
  }, KEY_F3, 0, "", nullptr, nullptr);
  keys({"<F3>"});
  calculatorrun();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back()[0], row0(' ', '=', calcdisplay(15)));
  EXPECT_EQ(snapshots.back()[2], " [  ] [  ] [  ] [  ] [    ]");   // the keys' frames (no buttons here)
}

// With the item buttons standing over the keys (as in the window), clicks on the buttons "7",
// "+", "8", "=" and "Ins" act as those keys.
TEST_F(Calc, TheButtonsTakeClicks) {
  imagebuttoninstall();
  itembuttoninstall();
  snapshotkey();
  hotkeyset([] {
    CTextScreenWnd* w = win.current;
    for (int item : {0, 18, 1, 17, 9}) {   // [7] [+] [8] [=] [Ins]
      CImageButton* b = itembutton(w, item);
      ASSERT_NE(b, nullptr) << item;
      for (PMSGKIND k : {PM_LBUTTONDOWN, PM_LBUTTONUP}) {
        PMSG m;
        m.kind = k;
        m.window = b->id();
        m.x = m.y = 2;
        hlscriptmsg(m);
      }
    }
    keys({"<F2>", "<ESC>"});
  }, KEY_F3, 0, "", nullptr, nullptr);
  keys({"<F3>"});
  calculatorrun();
  winhooks.button = nullptr;
  itembuttonhooks = ITEMBUTTONHOOKS();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back()[0], row0('M', '=', calcdisplay(15)));
  EXPECT_EQ(calcstate.memory, 15);
  EXPECT_EQ(win.keyloop, 0);   // put back
}

TEST_F(Calc, EnterTwiceFromAHotKeyTypesTheResultIntoTheField) {
  newvar("X", "        ", 'C');
  keys({"<F4>", "2+3=", "<ENTER>", "<ENTER>", "<ENTER>"});
  ASSERT_EQ(run("EXTERNAL X\nSETKEY(-3, 'CALCULATOR')\n@ 1,1 SAY 'X' GET X\nREAD\n"), 0);
  void* v = nullptr;
  ASSERT_EQ(varvalue(memvarfind("X"), &v), 'C');
  EXPECT_STREQ(static_cast<const char*>(v), "5       ");
  // called outside input, Enter twice types nothing
  keys({"4", "<ENTER>", "<ENTER>"});
  calculatorrun();
  EXPECT_EQ(win.keytext[0], 0);
}

class Calendar : public WinTest {
 protected:
  // The calendar's rows after the keys from the date, taken by F2 before Esc.
  static std::vector<std::string> after(const char* date, std::initializer_list<const char*> script) {
    calcstate.date = datecheck(date);
    snapshotkey();
    keys(script);
    keys({"<F2>", "<ESC>"});
    calendarrun();
    return snapshots.empty() ? std::vector<std::string>() : snapshots.back();
  }
};

TEST_F(Calendar, MovesByDayMonthAndYear) {
  coreset.datetype = 2;   // the year in four digits
  struct {
    const char* from;
    std::initializer_list<const char*> script;
    const char* to;
  } cases[] = {
      {"20240131", {"<PGDN>"}, "20240229"},   // a day the month lacks: its last
      {"20230131", {"<PGDN>"}, "20230228"},
      {"20240315", {"<HOME>"}, "20230315"},
      {"20240315", {"<END>"}, "20250315"},
      {"20240229", {"<END>"}, "20250228"},
      {"20240115", {"<PGUP>"}, "20231215"},   // over the year's end
      {"20241215", {"<PGDN>"}, "20250115"},
      {"20240625", {"<DOWN>"}, "20240625"},   // June has 30 days
      {"20240623", {"<DOWN>"}, "20240630"},
      {"20240605", {"<UP>"}, "20240605"},
      {"20240615", {"<UP>", "<LEFT>", "<LEFT>"}, "20240606"},
      {"20240630", {"<RIGHT>"}, "20240630"},
      {"20240601", {"<LEFT>"}, "20240601"},
  };
  for (auto& c : cases) {
    after(c.from, c.script);
    EXPECT_STREQ(calcstate.date.d, c.to) << c.from;
  }
}

TEST_F(Calendar, TheMonthsGridAndHeader) {
  coreset.datetype = 7;
  std::vector<std::string> r = after("20030131", {"<PGDN>"});
  ASSERT_GE(r.size(), 10u);
  // February 2003 begins on a Saturday; the year 2003 is 92 under DATE_TYPE 7
  EXPECT_EQ(r[1], "  日期   92  年      2 月   28 日");
  EXPECT_EQ(r[4], "                            01");
  EXPECT_EQ(r[5], "    02  03  04  05  06  07  08");
  EXPECT_EQ(r[8], "    23  24  25  26  27  28");
  EXPECT_EQ(r[9], "");   // the sixth week blanked
}

TEST_F(Calendar, AClickPicksADayAndEnterTypesTheDateIntoTheField) {
  coreset.datetype = 1;
  calcstate.date = datecheck("20030131");
  // F3 inside the calendar double-clicks the 14th (a Tuesday on the grid's third row)
  hotkeyset([] {
    scriptmouse(win.current, PM_LBUTTONDBL, 6, 12);
    keys({"<ENTER>"});   // ends the READ
  }, KEY_F3, 0, "", nullptr, nullptr);
  newvar("D", "        ", 'C');
  keys({"<F4>", "<F3>"});
  ASSERT_EQ(run("EXTERNAL D\nSETKEY(-3, 'CALENDAR')\n@ 1,1 SAY 'D' GET D\nREAD\n"), 0);
  EXPECT_STREQ(calcstate.date.d, "20030114");
  void* v = nullptr;
  ASSERT_EQ(varvalue(memvarfind("D"), &v), 'C');
  EXPECT_STREQ(static_cast<const char*>(v), "011403  ");
}

}  // namespace

namespace {

// The double click that picks a day and ends the calendar is the calendar's: its release does not
// reach the program's next key read, which gets the key typed after it.
TEST_F(Calendar, TheDoubleClickThatEndsItIsItsOwn) {
  calcstate.date = datecheck("20030131");
  hotkeyset([] {
    scriptmouse(win.current, PM_LBUTTONDBL, 6, 12);
    scriptmouse(win.current, PM_LBUTTONUP, 6, 12);
    keys({"x"});
  }, KEY_F3, 0, "", nullptr, nullptr);
  keys({"<F3>"});
  calendarrun();
  EXPECT_STREQ(calcstate.date.d, "20030114");
  EXPECT_EQ(getkey(0), 'x');
}

}  // namespace
