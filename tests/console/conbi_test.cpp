// The console built-ins through the evaluator, headless: queued keys, colours with a blank for a
// comma, hot keys bound and unbound, the cursor without a window, WAIT, and the listings' pause.
#include <gtest/gtest.h>

#include <string>

#include "console/colour.h"
#include "console/conbi.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/winstate.h"
#include "core/report.h"
#include "lang/bi/bi_sys.h"
#include "lang/keyword.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"

namespace {

class ConBi : public ::testing::Test {
 protected:
  HOTKEYTABLE* table = nullptr;
  void SetUp() override {
    consolereset();
    keysreset();
    enginereset();
    conbiinstall();
    table = hotkeyinit();
  }
  void TearDown() override {
    hotkeyfree(table);
    biseam = BISEAM();
    keysreset();
    consolereset();
    enginereset();
  }
};

TEST_F(ConBi, QueuedKeys) {
  exprvalue("KEYBOARD('AB')");
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {{"NEXTKEY()", "N:65"}, {"INKEY()", "N:65"}, {"LASTKEY()", "N:65"},
               {"NEXTKEY()", "N:66"}, {"INKEY(-1)", "N:66"}, {"INKEY()", "N:0"},
               {"NEXTKEY()", "N:0"}};
  for (const Case& c : cases) EXPECT_EQ(exprvalue(c.expr), c.value) << c.expr;
  // WAIT reads one key
  exprvalue("KEYBOARD('x')");
  exprvalue("WAIT()");
  EXPECT_EQ(exprvalue("NEXTKEY()"), "N:0");
}

TEST_F(ConBi, ColoursCursorAndHotKeys) {
  CTYPE spec = setcolor("W/N,N/W");
  uint16_t want = win.colorattr;
  ctypefree(spec);
  spec = setcolor("N/W,W/N");
  ctypefree(spec);
  EXPECT_EQ(exprvalue("SETCOLOR('w/n n/w')"), "C:N  /W  ,W  /N  ");   // the former colours
  EXPECT_EQ(win.colorattr, want);
  EXPECT_EQ(exprvalue("SETCOLOR()"), "C:W  /N  ,N  /W  ");
  EXPECT_EQ(win.colorattr, want);

  EXPECT_EQ(exprvalue("ROW()"), "N:0");   // no window
  EXPECT_EQ(exprvalue("COL()"), "N:0");
  EXPECT_EQ(exprvalue("ISCOLOR()"), "L:T");

  exprvalue("SETKEY(-1,'time')");
  ASSERT_EQ(table->rows.size(), 1u);
  EXPECT_EQ(table->rows[0].key, -1);
  EXPECT_EQ(table->rows[0].keyword, 0);   // a built-in: no row number
  int row = bindfunc("MYFUNC", 0, 'C', userrowcall);
  exprvalue("SETKEY(-2,'myfunc','arg')");
  ASSERT_EQ(table->rows.size(), 2u);
  EXPECT_EQ(table->rows[1].keyword, row);   // a user function keeps its row
  exprvalue("SETKEY(-1,' ')");
  EXPECT_EQ(table->rows.size(), 1u);
  reportlogreset();
  exprvalue("SETKEY(-3,'NOSUCHWORD')");
  EXPECT_EQ(reportlog().num, 79);
  EXPECT_EQ(table->rows.size(), 1u);
}

TEST_F(ConBi, ListingsPauseWithWait) {
  ASSERT_NE(biseam.listwait, nullptr);
  ASSERT_NE(biseam.listrows, nullptr);
  EXPECT_EQ(biseam.listrows(), 0);   // no window: no pause
}

}  // namespace
