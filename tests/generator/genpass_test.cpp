// The generator password: stored padded and scrambled (never in clear in the catalogue), checked
// by its scrambled form, and the PASSWORD command's masked questions, with nothing typed shown on
// a window, kept in the field history or written into a key recording; every refused change
// leaves the catalogue's bytes as they were.
#include "generator/genpass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/keys.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "core/scramble.h"
#include "lang/errors.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "platform/pwin.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/generator/maintfixture.h"

namespace {

// The headless backend with every text drawn, every caption and every alert kept.
class SPY final : public PUIBACKEND {
 public:
  PUIBACKEND& hl = headlessbackend();
  std::string seen;
  const char* name() const override { return "spy"; }
  uint32_t wincreate(PWINKIND k, uint32_t parent, PRECT r, uint32_t flags, const char* c) override {
    seen += std::string(c ? c : "") + "\n";
    return hl.wincreate(k, parent, r, flags, c);
  }
  void windestroy(uint32_t w) override { hl.windestroy(w); }
  void winshow(uint32_t w, PSHOW s) override { hl.winshow(w, s); }
  bool winvisible(uint32_t w) override { return hl.winvisible(w); }
  void winsetcaption(uint32_t w, const char* c) override {
    seen += std::string(c ? c : "") + "\n";
    hl.winsetcaption(w, c);
  }
  std::string wincaption(uint32_t w) override { return hl.wincaption(w); }
  void winsetrect(uint32_t w, PRECT r) override { hl.winsetrect(w, r); }
  PRECT winrect(uint32_t w) override { return hl.winrect(w); }
  PRECT winclient(uint32_t w) override { return hl.winclient(w); }
  void winflash(uint32_t w, bool a) override { hl.winflash(w, a); }
  void winraise(uint32_t w) override { hl.winraise(w); }
  void winscrollbar(uint32_t w, bool v, int a, int b, int p) override { hl.winscrollbar(w, v, a, b, p); }
  void screensize(int* w, int* h) override { hl.screensize(w, h); }
  void drawcells(uint32_t w, int x, int y, int cw, int ch, const char* t, int n, PCOLOR fg, PCOLOR bg,
                 const LOGFONT& f) override {
    seen += std::string(t, size_t(n)) + "\n";
    hl.drawcells(w, x, y, cw, ch, t, n, fg, bg, f);
  }
  void fillrect(uint32_t w, PRECT r, PCOLOR c) override { hl.fillrect(w, r, c); }
  void drawline(uint32_t w, int a, int b, int c, int d, PCOLOR col) override { hl.drawline(w, a, b, c, d, col); }
  PRECT scrollup(uint32_t w, int dy) override { return hl.scrollup(w, dy); }
  void invalidate(uint32_t w, bool e) override { hl.invalidate(w, e); }
  void setcellsize(uint32_t w, int cw, int ch) override { hl.setcellsize(w, cw, ch); }
  void measure(const LOGFONT& f, const char* t, int* w, int* h) override { hl.measure(f, t, w, h); }
  void caret(uint32_t w, PCARET op, int x, int y, int a, int b) override { hl.caret(w, op, x, y, a, b); }
  void processevents() override { hl.processevents(); }
  void waitms(int ms) override { hl.waitms(ms); }
  void msgbox(const char* t) override {
    seen += std::string(t) + "\n";
    hl.msgbox(t);
  }
  void mousecursor(int k) override { hl.mousecursor(k); }
  bool fontdialog(LOGFONT& f) override { return hl.fontdialog(f); }
  bool colordialog(PCOLOR& c) override { return hl.colordialog(c); }
  uint32_t menucreate(bool popup) override { return hl.menucreate(popup); }
  void menuappend(uint32_t m, int id, const char* t, uint32_t f, uint32_t s) override { hl.menuappend(m, id, t, f, s); }
  void menuenable(uint32_t m, int id, bool on) override { hl.menuenable(m, id, on); }
  void menudestroy(uint32_t m) override { hl.menudestroy(m); }
  void winsetmenu(uint32_t w, uint32_t m) override { hl.winsetmenu(w, m); }
  void menutrack(uint32_t m, uint32_t w, int x, int y) override { hl.menutrack(m, w, x, y); }
};

class Password : public CatalogueDir {
 protected:
  SPY spy;
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    CatalogueDir::SetUp();
    consolereset();
    keysreset();
    puiinstall(&spy);
    main = mainopen();
    if (colour) add("SYS.COLOR");
    syssettings.password.clear();
    app.history.clear();
    app.historydepth = 10;
    std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  }
  void TearDown() override {
    delete main;
    keysreset();
    puiinstall(nullptr);
    consolereset();
    app.historydepth = 0;
    app.history.clear();
    std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
    CatalogueDir::TearDown();
  }
  void type(std::initializer_list<const char*> steps) {
    for (const char* s : steps) {
      if (s[0] == '<') hlscriptkey(s);
      else hlscripttext(s);
    }
  }
  bool colour = true;   // the catalogue has SYS.COLOR
  // Everything the catalogue holds on disk.
  std::string bytes() {
    selectno(CATAREA);
    curcommit();
    return readbytes(catalogue) + readbytes(dir.file("SYSTEM.DBX"));
  }
};

TEST_F(Password, StoredPaddedAndScrambledAndCheckedByItsScrambledForm) {
  EXPECT_FALSE(genpassset());
  EXPECT_TRUE(genpasscheck("anything"));   // none set: the generator is open

  ASSERT_EQ(genpassstore("abc"), 0);
  EXPECT_TRUE(genpassset());
  std::string sign3 = catfield("SYS.COLOR", "SIGN3").substr(0, 8);
  std::string padded = "ABC     ";
  EXPECT_EQ(sign3, genpassscramble("abc"));
  EXPECT_NE(sign3, padded);
  std::vector<char> back(sign3.begin(), sign3.end());
  back.push_back(0);
  fielddecode(back.data());
  EXPECT_EQ(std::string(back.data()), padded);   // padded to 8 before it was scrambled
  std::vector<char> again(sign3.begin(), sign3.end());
  again.push_back(0);
  fieldencode(again.data());
  EXPECT_EQ(catfield("SYS.COLOR", "SIGN2").substr(0, 8), std::string(again.data()));
  EXPECT_EQ(bytes().find("ABC"), std::string::npos);

  struct CASE {
    const char* typed;
    bool accepted;
  } cases[] = {{"ABC", true}, {"abc", true}, {"ABC     ", true}, {"AB", false}, {"ABCD", false},
               {"", false},   {"XYZ", false}, {"ABC     Z", true}};   // cut to 8 characters
  for (const CASE& c : cases) EXPECT_EQ(genpasscheck(c.typed), c.accepted) << c.typed;

  ASSERT_EQ(genpassstore(""), 0);   // blank: none again
  EXPECT_FALSE(genpassset());
}

// A catalogue kstmkcat made has no SYS.COLOR: storing a password or colours there makes the
// record, and the password in force stays the one that opened the generator until it is changed.
class PasswordNoRecord : public Password {
 protected:
  PasswordNoRecord() { colour = false; }
  void gone(const char* key) {   // the record renamed out of the way
    selectno(CATAREA);
    for (curgotop(); !cureof(); curskip(1)) {
      CTYPE m = fieldtext("MODULE");
      if (std::string(ctypetext(m)).compare(0, std::strlen(key), key) == 0) {
        curreplace("MODULE", "SYS.GONE");
        curcommit();
        break;
      }
    }
  }
};

TEST_F(PasswordNoRecord, TheRecordIsMadeWithThePasswordInForce) {
  struct CASE {
    const char* setting;   // KSTGENPASS, null: not set
    const char* opens;
    bool set;
  } cases[] = {{nullptr, "", false}, {"OTHER", "OTHER", true}, {"", "", false}};
  for (const CASE& c : cases) {
    if (c.setting) setenv("KSTGENPASS", c.setting, 1);
    else unsetenv("KSTGENPASS");
    EXPECT_EQ(catfield("SYS.COLOR", "MODULE"), "");
    EXPECT_EQ(genpassset(), c.set);
    ASSERT_EQ(genpassrecord(), 0);
    EXPECT_EQ(catfield("SYS.COLOR", "MODULE").substr(0, 9), "SYS.COLOR");
    EXPECT_EQ(genpassset(), c.set) << (c.setting ? c.setting : "(none)");
    EXPECT_TRUE(genpasscheck(c.opens));
    if (c.set) EXPECT_FALSE(genpasscheck("WRONG"));
    if (c.opens[0]) EXPECT_EQ(bytes().find(c.opens), std::string::npos) << "in clear";
    // a second call leaves the record as it is
    ASSERT_EQ(genpassstore("NEW"), 0);
    ASSERT_EQ(genpassrecord(), 0);
    EXPECT_TRUE(genpasscheck("NEW"));
    gone("SYS.COLOR");
  }
  unsetenv("KSTGENPASS");
  ASSERT_EQ(genpassstore("ABC"), 0);   // the password command on such a catalogue
  EXPECT_TRUE(genpasscheck("ABC"));
  EXPECT_FALSE(genpasscheck("KESTRA"));
}

TEST_F(Password, CommandAsksMaskedTwiceAndNeverShowsOrRecordsIt) {
  std::string macro = dir.file("KEYS.MAC");
  keys.macromode = MACRORECORD;
  keys.macroname = macro;
  ASSERT_EQ(keymacroopen(), 0);

  type({"abc", "<ENTER>", "abc", "<ENTER>"});
  genpassword();
  keymacroclose();
  EXPECT_TRUE(genpasscheck("ABC"));
  EXPECT_EQ(syssettings.password, "ABC");

  // the old one first at the next change
  type({"abc", "<ENTER>", "def", "<ENTER>", "def", "<ENTER>"});
  genpassword();
  EXPECT_TRUE(genpasscheck("DEF"));
  EXPECT_FALSE(genpasscheck("ABC"));

  for (const char* secret : {"abc", "ABC", "def", "DEF"}) {
    EXPECT_EQ(spy.seen.find(secret), std::string::npos) << secret;
    EXPECT_EQ(app.history.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(spy.seen.find("\n*\n"), std::string::npos);   // the mask was drawn
  std::string recorded = readbytes(macro);
  for (size_t i = 0; i + 1 < recorded.size(); i += 2)
    for (char c : std::string("abcABC")) EXPECT_FALSE(recorded[i] == 0 && recorded[i + 1] == c);
}

TEST_F(Password, RefusedChangesLeaveTheCatalogueAsItWas) {
  ASSERT_EQ(genpassstore("OLD"), 0);
  std::string before = bytes();
  struct CASE {
    const char* name;
    std::initializer_list<const char*> steps;
  } cases[] = {
      {"wrong old password", {"bad", "<ENTER>"}},
      {"new ones differ", {"old", "<ENTER>", "one", "<ENTER>", "two", "<ENTER>"}},
      {"Esc at the old one", {"<ESC>"}},
      {"Esc at the new one", {"old", "<ENTER>", "<ESC>"}},
      {"Esc at the second", {"old", "<ENTER>", "new", "<ENTER>", "<ESC>"}},
  };
  for (const CASE& c : cases) {
    pfscriptkeys({13});   // the warning's key, where one comes
    type(c.steps);
    genpassword();
    EXPECT_EQ(hlscriptsize(), 0u) << c.name;
    pfuiheadless();   // no answer left over
    EXPECT_EQ(bytes(), before) << c.name;
    EXPECT_TRUE(genpasscheck("OLD")) << c.name;
  }
}

// A write the disk refuses: reported, and neither the stored password nor the one in memory
// changes.
TEST_F(Password, AFailedWriteChangesNeitherTheStoredNorTheRememberedPassword) {
  ASSERT_EQ(genpassstore("OLD"), 0);
  syssettings.password = "OLD";
  std::string before = bytes();
  int boxes = errorstate.boxes;
  pfscriptkeys({13, 13, 13});   // the error's keys
  type({"old", "<ENTER>", "new", "<ENTER>", "new", "<ENTER>"});
  PFFAULT fault;
  fault.nth = 1;
  fault.sticky = true;
  pffaultset(fault);
  genpassword();
  pffaultclear();
  pfuiheadless();
  EXPECT_GT(errorstate.boxes, boxes) << "the failure is reported";
  EXPECT_EQ(syssettings.password, "OLD");
  EXPECT_EQ(bytes(), before);   // a later flush of the record writes no new password either
  EXPECT_TRUE(genpasscheck("OLD"));
  EXPECT_FALSE(genpasscheck("NEW"));
}

}  // namespace
