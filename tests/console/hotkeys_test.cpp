// Hot-key tables and hotkeyrun, key names, and the keyboard layout switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"

namespace {

// Zero is the answer for a name that gives no key: null, empty, a missing bracket or a modifier
// the key does not take. Function keys run downwards in blocks of ten, with F1 apart at 28: F2 to
// F10 are -1 to -9, then SHIFT from -10, CTRL from -20 and ALT from -30. Matching is loose in
// places: "<ENDX>" still gives END's 26, and "<F0>" falls back to the code of its letter F, 70.
TEST(KeyName, Codes) {
  struct { const char* name; int want; } cases[] = {
      {"<ALT-Q>", 272}, {"<ALT-Z>", 300}, {"<ALT-A>", 286}, {"<ALT-M>", 306}, {"<ALT-0>", 385},
      {"<ALT-1>", 376}, {"<ALT-9>", 384},
      {"<F1>", 28}, {"<F2>", -1}, {"<F10>", -9}, {"<SHIFT-F1>", -10}, {"<SHIFT-F10>", -19},
      {"<CTRL-F1>", -20}, {"<CTRL-F10>", -29}, {"<ALT-F1>", -30}, {"<ALT-F10>", -39},
      {"<SHIFT-TAB>", 271}, {"<TAB>", 9}, {"<CTRL-TAB>", 0},
      {"<CTRL-A>", 1}, {"<CTRL-Z>", 26}, {"<A>", 65}, {"<SHIFT-A>", 65}, {"<a>", 65},
      {"<ctrl-y>", 25}, {"<Alt-q>", 272},
      {"<->", 45}, {"<5>", 53}, {"<CTRL-5>", 0}, {"<SHIFT-5>", 53}, {"<+>", 43}, {"<CTRL-+>", 0},
      {"<WIN-A>", 0}, {"CTRL-A", 0}, {"<CTRL-A", 0}, {"", 0}, {"<>", 0}, {nullptr, 0},
      {"<F0>", 70}, {"<F11>", 0}, {"<F15>", 0},
      {"<ENTER>", 13}, {"<RETURN>", 13}, {"<CTRL-ENTER>", 10}, {"<ALT-ENTER>", 0},
      {"<BACK>", 8}, {"<BACKSPACE>", 8}, {"<CTRL-BACK>", 127},
      {"<HOME>", 17}, {"<CTRL-HOME>", 29}, {"<END>", 26}, {"<CTRL-END>", 23},
      {"<PGUP>", 18}, {"<CTRL-PGUP>", 31}, {"<PGDN>", 3}, {"<CTRL-PGDN>", 30},
      {"<LEFT>", 19}, {"<CTRL-LEFT>", 1}, {"<RIGHT>", 4}, {"<CTRL-RIGHT>", 6},
      {"<UP>", 5}, {"<CTRL-UP>", 0}, {"<DOWN>", 24}, {"<ESC>", 27}, {"<ESCAPE>", 27},
      {"<INS>", 22}, {"<DEL>", 7}, {"<SPACE>", 32}, {"<SHIFT-SPACE>", 0},
      {"<E>", 69}, {"<ENDX>", 26}, {"<CONTROL-A>", 0}, {"<CTRLX-A>", 1},
  };
  for (auto& c : cases) EXPECT_EQ(keynamecode(c.name), c.want) << (c.name ? c.name : "null");
  // A Big5 character's trail byte is never case-changed: 弋 (A4 61) stays itself.
  EXPECT_EQ(keynamecode("<\xA4\x61>"), 0xA4);
}

// What a handler saw, and what it does.
struct SEEN {
  int runs = 0;
  uint32_t argc = 0;
  char argt = 0;
  double num = 0;
  std::string text;
  // These start at -1 because the tests expect 0 or more, so a handler that never ran cannot pass
  // for one that saw a zero.
  int stdmode = -1, editflag = -1, caret = -1, nested = -1, keyword = -1;
  int context = -1;
  uint8_t nesting = 0;
};
SEEN seen;
// The key the handler asks for again from inside its own run; 0 asks for nothing.
int runkey = 0;
// An extra step run at the very end of the handler. A plain function pointer, so only lambdas
// without captures fit.
void (*action)() = nullptr;

// Records the state first and spoils it afterwards; the order matters, since the values seen must
// be those hotkeyrun set up, not the handler's own.
void handler() {
  seen.runs++;
  seen.argc = callframe.argc;
  seen.argt = argtype(1);
  seen.num = argnum(1);
  seen.text = argtext(1);
  seen.stdmode = sysvar.stdmode;
  seen.editflag = keys.editflag;
  seen.caret = caretstate();
  seen.keyword = callframe.keyword;
  seen.nesting = hotkeyhead ? hotkeyhead->nesting : 0;
  seen.context = hotkeyhead ? hotkeyhead->context : -1;
  // If the running row could be found here, the handler would call itself without end.
  seen.nested = hotkeyrun(runkey);   // the row is out of service meanwhile
  // Values unlike both the caller's and the ones seen on entry, so that a missing restore shows up
  // in the test.
  sysvar.stdmode = 7;
  keys.editflag = 9;
  setcursor(20, 30);
  // Comes last because the action may free the table that hotkeyhead points to.
  if (action) action();
}
// Adds 100 where the other handler adds 1, so one counter tells who ran: 101 means one run of
// each.
void other() { seen.runs += 100; }

class HotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    keysreset();
    enginereset();
    intpreset();
    seen = SEEN();
    action = nullptr;
    runkey = 0;
    base = hotkeyinit();
  }
  // The tables go before the hooks are reset, so that buttons still held by rows are closed by the
  // hook that belongs to them. The loop relies on hotkeyfree moving hotkeyhead on to the next
  // table.
  void TearDown() override {
    while (hotkeyhead) hotkeyfree(hotkeyhead);
    hotkeyhooks = HOTKEYHOOKS();
    delete view;
    consolereset();
    imeswitchreset();
  }
  // Freed through hotkeyhead in TearDown, not through this pointer; a test that frees the table
  // itself sets it to null.
  HOTKEYTABLE* base = nullptr;
  CTextViewWnd* view = nullptr;
};

TEST_F(HotKeys, RunSavesAndRestoresTheState) {
  view = new CTextViewWnd;
  view->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "HOT", 0, 0, 0, 0, nullptr);
  CTYPE t("");
  view->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
  double fortyone = 41;
  memvarset(memvarcount(), "X", &fortyone, 'N');

  // Takes the first place, so the row under test is the second and hotkeyrun answers 2, the row's
  // position counted from one.
  hotkeyset(kwnothing, -2, 0, "", nullptr, nullptr);
  // The argument is an expression evaluated when the key is run: X is 41, so the handler gets the
  // number 42.
  hotkeyset(handler, -1, 55, "X+1", nullptr, nullptr);
  runkey = -1;
  sysvar.stdmode = 1;
  keys.editflag = 1;
  win.inputcontext = 3;
  setcursor(4, 5);
  caretshape(1);
  // Compared after the run: evaluating the argument must leave no variable slot taken.
  int32_t slots = memvar.slots.nextfree;
  callframe.argc = 2;
  callframe.declared = 'C';
  callframe.resultslot = 17;
  uint8_t depth = 0;

  EXPECT_EQ(hotkeyrun(-1), 2);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.argc, 1u);
  EXPECT_EQ(seen.argt, 'N');
  EXPECT_EQ(seen.num, 42);
  EXPECT_EQ(seen.stdmode, 0);
  EXPECT_EQ(seen.editflag, 0);
  EXPECT_EQ(seen.caret, 0);
  EXPECT_EQ(seen.keyword, 55);
  EXPECT_EQ(seen.nested, 0);
  EXPECT_EQ(seen.nesting, 1);
  EXPECT_EQ(seen.context, 3);
  // Everything is back, the row in service again.
  EXPECT_EQ(sysvar.stdmode, 1);
  EXPECT_EQ(keys.editflag, 1);
  EXPECT_EQ(cursorrow(), 4);
  EXPECT_EQ(cursorcol(), 5);
  EXPECT_EQ(caretstate(), 1);
  EXPECT_EQ(callframe.argc, 2u);
  EXPECT_EQ(callframe.declared, 'C');
  EXPECT_EQ(callframe.resultslot, 17);
  EXPECT_EQ(callframe.keyword, 55);   // the keyword row is not put back
  EXPECT_EQ(memvar.slots.nextfree, slots);
  EXPECT_EQ(base->nesting, depth);
  EXPECT_EQ(hotkeyrun(-1), 2);
  EXPECT_EQ(seen.runs, 2);

  // A text argument; no argument; no row; nothing asked.
  hotkeyset(handler, -1, 0, "\"AB\"+\"C\"", nullptr, nullptr);
  EXPECT_EQ(hotkeyrun(-1), 2);
  EXPECT_EQ(seen.argt, 'C');
  EXPECT_EQ(seen.text, "ABC");
  // A null expression passes no argument at all, so argc is 0. Setting a key that already has a
  // row replaces it in place, which keeps the table at two rows.
  hotkeyset(handler, -1, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(hotkeyrun(-1), 2);
  EXPECT_EQ(seen.argc, 0u);
  EXPECT_EQ(base->rows.size(), 2u);
  EXPECT_EQ(hotkeyrun(-3), 0);
  EXPECT_EQ(hotkeyrun(0), 0);
}

// A handler that changes its own table: rows removed before it, its own key set again, its own
// row removed, the table freed. The row is found again by its id afterwards.
TEST_F(HotKeys, HandlerChangesItsTable) {
  hotkeyset(other, 10, 0, "", nullptr, nullptr);
  hotkeyset(other, 11, 0, "", nullptr, nullptr);
  hotkeyset(handler, 12, 0, "", nullptr, nullptr);
  runkey = 12;
  // A null handler removes the row. Key 12 moves from third place to second during its own run,
  // yet the answer is 3, the place where it was found.
  action = [] { hotkeyset(nullptr, 10, 0, nullptr, nullptr, nullptr); };
  EXPECT_EQ(hotkeyrun(12), 3);
  ASSERT_EQ(base->rows.size(), 2u);
  EXPECT_EQ(base->rows[0].key, 11);
  EXPECT_FALSE(base->rows[0].running);
  EXPECT_EQ(base->rows[1].key, 12);
  EXPECT_FALSE(base->rows[1].running);

  action = [] { hotkeyset(other, 12, 0, "", nullptr, nullptr); };   // SETKEY of itself
  EXPECT_EQ(hotkeyrun(12), 2);
  EXPECT_EQ(base->rows.size(), 2u);
  seen.runs = 0;
  EXPECT_EQ(hotkeyrun(12), 2);
  // Exactly 100: the replacement set during the previous run is called, and the old handler is
  // not.
  EXPECT_EQ(seen.runs, 100);

  hotkeyset(handler, 12, 0, "", nullptr, nullptr);
  action = [] { hotkeyset(nullptr, 12, 0, nullptr, nullptr, nullptr); };
  EXPECT_EQ(hotkeyrun(12), 2);
  EXPECT_EQ(base->rows.size(), 1u);
  EXPECT_EQ(hotkeyrun(12), 0);

  hotkeyset(handler, 12, 0, "", nullptr, nullptr);
  action = [] { hotkeyfree(hotkeyhead); };
  // The position is still answered although the table that held the row no longer exists.
  EXPECT_EQ(hotkeyrun(12), 2);
  EXPECT_EQ(hotkeyhead, nullptr);   // the table is gone (ASan: no use after free)
  base = nullptr;
}

TEST_F(HotKeys, TablesStack) {
  hotkeyset(other, 5, 0, "", nullptr, nullptr);
  HOTKEYTABLE* gen = hotkeyinit();
  EXPECT_EQ(hotkeyhead, gen);
  EXPECT_EQ(gen->link, base);
  EXPECT_EQ(hotkeyrun(5), 0);   // only the head is consulted
  hotkeyset(handler, 5, 0, "", nullptr, nullptr);
  EXPECT_EQ(hotkeyrun(5), 1);
  EXPECT_EQ(seen.runs, 1);
  hotkeyfree(gen);
  EXPECT_EQ(hotkeyhead, base);
  EXPECT_EQ(hotkeyrun(5), 1);
  EXPECT_EQ(seen.runs, 101);
}

std::vector<std::string> made, closed;
// Stands in for the real button maker: the "button" is a heap integer holding its serial number,
// which must never be used as a CImageButton. "MISSING" plays a picture that yields no button and
// uses up no number.
CImageButton* makebutton(const char* picture, const char*) {
  if (std::string(picture) == "MISSING") return nullptr;
  made.push_back(picture);
  return reinterpret_cast<CImageButton*>(new int(int(made.size())));
}
// Frees the integer, so each button must be closed exactly once and a null one never passed in.
void closebutton(CImageButton* b) {
  closed.push_back(std::to_string(*reinterpret_cast<int*>(b)));
  delete reinterpret_cast<int*>(b);
}

TEST_F(HotKeys, ImageButtons) {
  made.clear();
  closed.clear();
  hotkeyhooks.buttonmake = makebutton;
  hotkeyhooks.buttonclose = closebutton;
  hotkeyset(handler, -5, 0, "", "SAVE", "Save it");
  hotkeyset(handler, -6, 0, "", "MISSING", "Nothing");
  ASSERT_EQ(base->rows.size(), 2u);
  CImageButton* b = base->rows[0].button;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(base->rows[0].tooltip, "Save it");
  EXPECT_EQ(base->rows[1].button, nullptr);
  // The handler is replaced but the button is kept, so "OTHER" is never made.
  hotkeyset(other, -5, 0, "", "OTHER", "x");   // an existing button stays
  EXPECT_EQ(base->rows[0].button, b);
  EXPECT_EQ(made, std::vector<std::string>{"SAVE"});
  EXPECT_EQ(hotkeyrun(0, b), 1);   // by its button
  EXPECT_EQ(seen.runs, 100);
  EXPECT_EQ(base->rows[0].button, b);
  hotkeyset(nullptr, -5, 0, nullptr, nullptr, nullptr);   // clearing closes the button
  EXPECT_EQ(closed, std::vector<std::string>{"1"});
  hotkeyset(handler, -7, 0, "", "PRINT", "");
  hotkeyfree(base);   // every button of a freed table is closed
  base = nullptr;
  // PRINT was the second button made, hence "2"; the row without a button adds nothing to the
  // list.
  EXPECT_EQ(closed, (std::vector<std::string>{"1", "2"}));
}

TEST_F(HotKeys, KeyboardLayoutSwitch) {
  // Each pair is a layout's number and whether it is an input method; the last argument is the
  // active layout.
  hlsetlayouts({{1, false}, {2, true}}, 1);
  sysvar.chinese = 0;
  imeswitch(1);
  EXPECT_EQ(hlactivelayout(), 1u);   // only while CHINESE is on
  sysvar.chinese = 1;
  imeswitch(1);
  EXPECT_EQ(hlactivelayout(), 2u);
  imeswitch(0);
  EXPECT_EQ(hlactivelayout(), 1u);
  imeswitch(1);
  EXPECT_EQ(hlactivelayout(), 2u);
  imeswitch(3);
  EXPECT_EQ(hlactivelayout(), 1u);

  // The input method active when switching to the plain layout is the one remembered.
  imeswitchreset();
  // Two input methods, with 5 active: after the switch to plain layout 4, mode 1 must return to 5
  // and not to 3, the first in the list.
  hlsetlayouts({{3, true}, {4, false}, {5, true}}, 5);
  imeswitch(0);
  EXPECT_EQ(hlactivelayout(), 4u);
  imeswitch(1);
  EXPECT_EQ(hlactivelayout(), 5u);
  // No input method installed: mode 1 changes nothing.
  imeswitchreset();
  hlsetlayouts({{1, false}}, 1);
  imeswitch(1);
  EXPECT_EQ(hlactivelayout(), 1u);
}

}  // namespace
