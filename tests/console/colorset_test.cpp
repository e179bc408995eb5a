// The palette dialog of the COLOR command on the headless backend: a colour's button opens the
// colour dialog, OK writes the palette into REMARK3 of SYS COLOR byte-exact, Cancel nothing.
#include "console/colorset.h"

#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/ctext.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "platform/pheadless.h"
#include "table/arealist.h"
#include "tests/console/screenprog.h"
#include "tests/support/testsupport.h"

namespace {

class ColorSet : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    consoleinit();
    modloadinstall();
    arealistreset();
    ASSERT_EQ(cataloguecreate(t.file("SYSTEM.DBF").c_str()), 0);
    ASSERT_EQ(catalogueopen(t.file("SYSTEM.DBF").c_str()), 0);
    modulewrite("SYS.COLOR", "REMARK3", "255,65280,16711680,0,0,0,0,0,0,0,0,0,0,0,0,8421504", nullptr);
    loadpalette();
    main = mainopen();
  }
  void TearDown() override {
    delete main;
    arealistreset();
    consolereset();
  }
  std::string remark3() {
    char name[] = "COLOR";
    MODPLACE p = modloadcall(name, "SYS", 2);
    CTYPE v = fieldtext("REMARK3");
    std::string s = ctypetext(v);
    modrestorecall(p);
    return s;
  }
  // The dialog's windows are made in order: the dialog, each colour's button and swatch, OK
  // and Cancel; a probe window tells the first id.
  uint32_t nextid() {
    uint32_t probe = pui().wincreate(PW_CHILD, main->paneid(), PRECT{}, 0, "");
    pui().windestroy(probe);
    return probe + 1;
  }
  TempDir t;
  CTextViewWnd* main = nullptr;
};

TEST_F(ColorSet, OkWritesRemark3ByteExact) {
  uint32_t dialog = nextid();
  PCOLOR chosen = prgb(0x12, 0x34, 0x56);
  hlscriptcolor(&chosen);
  hlscriptclick(dialog + 1 + 2 * 3, 3, 3);   // colour 3's button
  hlscriptclick(dialog + 1 + 32, 3, 3);      // OK
  EXPECT_EQ(colorcommand(), 1);
  EXPECT_EQ(win.palette[3], chosen);
  std::string want;
  const long values[16] = {255, 65280, 16711680, 0x563412, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8421504};
  for (long v : values) want += numtostr(double(v), 9, 0) + std::string(",");
  EXPECT_EQ(want.size(), 160u);
  EXPECT_EQ(remark3(), want);
  EXPECT_EQ(syssettings.rawpalette[3], 0x563412);
}

TEST_F(ColorSet, CancelChangesNothing) {
  std::string before = remark3();
  PCOLOR keep = win.palette[3];
  uint32_t dialog = nextid();
  PCOLOR chosen = prgb(1, 2, 3);
  hlscriptcolor(&chosen);
  hlscriptclick(dialog + 1 + 2 * 3, 3, 3);
  hlscriptkey("<ESC>");
  EXPECT_EQ(colorcommand(), 0);
  EXPECT_EQ(win.palette[3], keep);
  EXPECT_EQ(remark3(), before);
}

}  // namespace
