// PUSH('BOX') and POP('BOX') over real windows: the window saved last becomes current again,
// and one closed since its PUSH is never touched.
#include <gtest/gtest.h>

#include "console/textview.h"
#include "console/winstate.h"
#include "core/report.h"
#include "lang/bi/bi_area.h"
#include "lang/eval.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "tests/console/screenprog.h"

namespace {

// Evaluates PUSH('BOX') and POP('BOX') as source text against real text-view windows. Each check
// reads win.current and the error number that run() returns. The fixture resets the console,
// variables and area stacks around the test, and deletes the windows still held in a and b.
class BoxStack : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    memvarinit();
    areastacksreset();
    consoleinit();
  }
  void TearDown() override {
    delete a;
    delete b;
    areastacksreset();
    areawinhooksset(AREAWINHOOKS());
    consolereset();
  }
  static CTextViewWnd* open(const char* caption) {
    auto* w = new CTextViewWnd;
    w->OpenWindow(2, 2, 10, 30, 0, 0, "", 0, 0, 0, caption, 0, 0, 0, 0, nullptr);
    CTYPE t("");
    w->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
    return w;
  }
  // Clears the report log first, so the number returned belongs to this source alone; 0 means
  // nothing was reported. Putting nextfree back drops the variable slots the evaluation took.
  static int run(const char* source) {
    reportlogreset();
    int32_t entry = memvar.slots.nextfree;
    exprun(source, '&');
    memvar.slots.nextfree = entry;
    return reportlog().count ? reportlog().num : 0;
  }
  CTextViewWnd* a = nullptr;
  CTextViewWnd* b = nullptr;
};

TEST_F(BoxStack, PopMakesTheSavedWindowCurrentUnlessItWasClosed) {
  a = open("A");
  ASSERT_EQ(win.current, a);
  EXPECT_EQ(run("PUSH('BOX')"), 0);
  b = open("B");
  ASSERT_EQ(win.current, b);
  EXPECT_EQ(run("PUSH('BOX')"), 0);
  EXPECT_EQ(run("POP('box')"), 0);   // b is current already
  EXPECT_EQ(win.current, b);
  EXPECT_EQ(run("POP('BOX')"), 0);
  EXPECT_EQ(win.current, a);

  b->MakeCurrent(true);
  EXPECT_EQ(run("PUSH('BOX')"), 0);
  a->MakeCurrent(true);
  // The pushed entry for b is still on the stack here. Clearing the pointer afterwards keeps
  // TearDown from deleting b twice.
  delete b;
  b = nullptr;
  EXPECT_EQ(run("POP('BOX')"), 80);
  EXPECT_EQ(win.current, a);
  EXPECT_EQ(run("POP('BOX')"), 80);
}

}  // namespace
