// Image button items of a screen on the headless backend: the button over the item's cells
// (a text button, or three blanks for a missing picture), hidden with its item, and its click
// running the item's action unless the VALID condition refuses it.
#include "modules/itembutton.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screenitem.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "modules/imgbutton.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"

namespace {

int clicked = 0;
void clickaction() { clicked++; }

void send(PMSGKIND kind, uint32_t window) {
  PMSG m;
  m.kind = kind;
  m.window = window;
  m.x = m.y = 2;
  consoledispatch(m);
}

class ItemButton : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    modulereset();
    consoleinit();
    screeninstall();
    imagebuttoninstall();
    itembuttoninstall();
    bindfunc("CLICKED", 0, 'V', clickaction);
    clicked = 0;
    main = mainopen();
    win.keyloop = win.switchpermit = 1;
  }
  void TearDown() override {
    delete form;
    delete main;
    itembuttonhooks = ITEMBUTTONHOOKS();
    winhooks.button = nullptr;
    win.keyloop = win.switchpermit = 0;
    moduleclose();
    consolereset();
  }
  // Item 0: a button labelled by its expression at row 2, column 5, 6 wide; item 1 a variable.
  void open(const std::string& label, const std::string& valid, const std::string& msg) {
    newvar("OK", "T", 'L');
    form = new CTextViewWnd;
    form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "FORM", 0, 0, 0, 0, nullptr);
    std::string items = "6\t2\t5\t6\t" + label + "\t\t\t\t\t\tCLICKED()\t\t\t\t\t" + valid + "\t" + msg +
                        "\t'tip'\n3\t4\t5\t1\tOK\n";
    CTYPE text(""), it(items.c_str());
    form->CreateTextView(text, 1, &it, 512, 1, nullptr, 0, nullptr, 0);
    form->MakeCurrent(false);
    form->ShowItems(false);
  }
  void click() {
    CImageButton* b = itembutton(form, 0);
    ASSERT_NE(b, nullptr);
    send(PM_LBUTTONDOWN, b->id());
    send(PM_LBUTTONUP, b->id());
    pumpall();
  }
  CTextViewWnd* main = nullptr;
  CTextViewWnd* form = nullptr;
};

TEST_F(ItemButton, TheButtonStandsOverTheItemAndItsClickRunsTheAction) {
  open("'Save'", "", "");
  ASSERT_EQ(std::string(itemcell(form->m_items, 0, IC_CTLKIND)), "B");
  CImageButton* b = itembutton(form, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_caption, "Save");
  EXPECT_EQ(b->m_tooltip, "tip");
  int cw = form->m_cellWidth, ch = form->m_cellHeight;
  EXPECT_EQ(pui().winrect(b->id()), (PRECT{4 * cw, ch, 10 * cw, 2 * ch}));
  EXPECT_TRUE(pui().winvisible(b->id()));
  click();
  EXPECT_EQ(clicked, 1);
  // scrolled out of the viewport the button hides
  form->m_firstLine = 3;
  form->ShowItems(false);
  EXPECT_FALSE(pui().winvisible(b->id()));
}

TEST_F(ItemButton, AFalseValidRefusesTheClick) {
  open("'Go'", "OK", "'not now'");
  click();
  EXPECT_EQ(clicked, 1);
  void* v = nullptr;
  int32_t pos = memvarfind("OK");
  varvalue(pos, &v);
  varset('L', "F", pos);
  pfscriptkeys({' '});
  click();
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(errorstate.box.text, "not now");
}

TEST_F(ItemButton, AMissingPictureGivesATextButtonOfBlanks) {
  open("'&NOSUCHBMP'", "", "");
  CImageButton* b = itembutton(form, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_kind, 3);
  EXPECT_EQ(b->m_caption, "   ");
  EXPECT_EQ(b->m_tooltip, "tip");
}

}  // namespace
