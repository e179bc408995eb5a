// The help module editor (HLP) over a catalogue kstmkcat builds from the shipped SCR.HLPGEN and a
// help page, and the bitmap table's browse with its preview window (SYSBMP, BMPSHOW), driven by
// scripted keys on the headless backend.
#include "generator/genhelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/hotkeys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "appbi/appbi.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/picdib.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfnav.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "table/workarea.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/generator/deskfixture.h"
#include "tests/lang/langtest.h"
#include "tests/support/station.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

constexpr int KEY_F2 = -1;   // INKEYCODE of the hot key used

// A 24-bit BMP file image of 6 x 4.
std::string smallbmp() {
  std::vector<uint8_t> dib;
  EXPECT_EQ(dibmake(6, 4, 24, 0, PICOPTS{}, dib), PICOK);
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = uint8_t(i * 11);
  std::string f = "BM" + std::string(12, '\0');
  picput32(reinterpret_cast<uint8_t*>(f.data()) + 2, uint32_t(14 + dib.size()));
  f[10] = 54;
  return f + std::string(dib.begin(), dib.end());
}

// What the preview showed at each F2 (BMPSHOW first).
struct SEEN {
  uint32_t window = 0;
  bool alive = false;
  uint32_t parent = 0;
  PRECT rect;
  std::string caption;
  bool flashed = false;
  size_t pictures = 0;
  int width = 0, height = 0;   // the latest picture's
  int area = 0;
};
std::vector<SEEN> seen;

void scriptkey(const std::string& n) {
  if ((n[0] == '<' && n.size() > 1) || n.size() == 1) hlscriptkey(n);
  else hlscripttext(n);
}

void showsnapshot() {
  SEEN s;
  s.area = areanum();
  EXPECT_EQ(genbmpshowcmd("BMPSHOW", ""), 0);
  s.window = bmppreviewwindow();
  if (const HLWINDOW* w = hlwindow(s.window)) {
    s.alive = true;
    s.parent = w->parent;
    s.rect = w->rect;
    s.caption = w->caption;
    for (const auto& l : w->log) s.flashed = s.flashed || l == "flash active";
    s.pictures = w->pictures.size();
    if (!w->pictures.empty()) {
      s.width = w->pictures.back().width;
      s.height = w->pictures.back().height;
    }
  }
  seen.push_back(s);
}

class GenHelp : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    main = windowsopen(dir.path);
    if (!main) GTEST_SKIP() << "CDX not built in";
    app.mainwnd = main;
    writebytes(dir.file("HLP.INTRO.txt"), "Intro page\n");
    writebytes(dir.file("TAB.SYSBMP.tab"),
               "SET\tNAME\t\"Pictures\"\nSET\tSIGN2\tSYSBMP\nSET\tNO1\t1\nSET\tNO2\t1\nSET\tNO3\t10\nSET\tNO4\t40\n"
               "SET\tNO5\t1\nITEM\t0\t0\t\"File\"\t12\tFILE_NAME\t\"\"\n");
    std::string sys = std::string(KST_SOURCE) + "/data/sysmod/";
    std::filesystem::create_directory(dir.file("none"));   // no other system module
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(dir.path) + " -S " + shellquote(dir.file("none")) +
                      " " + shellquote(sys + "SCR.HLPGEN.tab") + " " + shellquote(dir.file("HLP.INTRO.txt")) + " " +
                      shellquote(dir.file("TAB.SYSBMP.tab")) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    exclset(0);   // shared: the record lock is a real one
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    modcompile(0, 0);
    ASSERT_TRUE(compilestate.modfaults.empty());
    selectno(1);
    seen.clear();
    hotkeyset(showsnapshot, KEY_F2, 0, "", nullptr, nullptr);
  }
  void TearDown() override {
    EXPECT_FALSE(pfkeywaiting());
    windowsclose(main);
  }

  // Key names ("<ESC>", one character as a key, longer texts typed); "?Y" and "?N" answer the
  // questions, which read the console's own keys.
  static void keys(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (n[0] == '?') pfscriptkeys({n[1]});
      else scriptkey(n);
    }
  }
  // A help page's REMARK1, OBJ1 and its text compiled on its record; all "" when it is missing.
  struct PAGE {
    std::string text, object, compiled;
  };
  static PAGE page(const char* name) {
    char buf[MODNAMEW + 1] = {};
    std::snprintf(buf, sizeof buf, "%s", name);
    MODSTATE st = modload(buf, "HLP", MODMISS_QUIET);
    PAGE p;
    if (st.status == 0) {
      p.text = fieldbytes("REMARK1");
      p.object = fieldbytes("OBJ1");
      CTYPE o;
      helpcompile(p.text.c_str(), o);
      p.compiled = ctypetext(o);
      ctypefree(o);
    }
    modrestore(st);
    return p;
  }
};

// The editor's exits: a changed text saved with Ctrl-W is written with its compiled links; Esc
// on a changed text asks first and goes back to editing on No; nothing else writes. Whatever
// the exit, the editor's window is closed and GEN_RECN, window switching and the caller's area
// are as before, and no record lock is left.
TEST_F(GenHelp, HelpEditorExits) {
  PAGE before = page("INTRO");
  const std::string original = before.text;
  ASSERT_EQ(original.substr(0, 10), "Intro page");
  struct CASE {
    const char* what;
    std::vector<const char*> keys;
    const char* typed;   // typed over the text's start (overwrite), null: nothing written
  };
  const CASE cases[] = {
      {"Esc without a change", {"<ESC>"}, nullptr},
      {"Ctrl-W without a change", {"<CTRL-W>"}, nullptr},
      {"a change saved", {"AB", "<CTRL-W>"}, "AB"},
      {"a change dropped after Yes", {"X", "<ESC>", "?Y"}, nullptr},
      {"No goes back to editing, then saved", {"Q", "<ESC>", "?N", "R", "<CTRL-W>"}, "QR"},
  };
  std::string expect = original;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* k : c.keys) keys({k});
    sysvar.genrecn = 7;
    win.switchpermit = 1;
    selectno(2);
    EXPECT_EQ(genhlpcmd("HLP", " INTRO "), 0);
    EXPECT_EQ(hlscriptsize(), 0u);
    EXPECT_EQ(modulefind("SCR.HLPGEN"), -1);
    EXPECT_EQ(sysvar.genrecn, 7);
    EXPECT_EQ(win.switchpermit, 1);
    EXPECT_EQ(areanum(), 2);
    EXPECT_EQ(helpgenkey, "HLP.INTRO");
    EXPECT_EQ(std::string(sysvar.gentitle), "INTRO           ");
    ASSERT_NE(arealist.slots[CATAREA], nullptr);
    EXPECT_EQ(arealist.slots[CATAREA]->lockedrec, -1);
    if (c.typed) expect = c.typed + expect.substr(std::strlen(c.typed));
    PAGE now = page("INTRO");
    EXPECT_EQ(now.text.substr(0, expect.find_first_of("\r\n")), expect.substr(0, expect.find_first_of("\r\n")));
    if (c.typed) EXPECT_EQ(now.object, now.compiled);
    else EXPECT_EQ(now.object, before.object);
    before = now;
  }
}

// A missing page is offered for creation: No opens nothing; Yes creates it and edits it.
TEST_F(GenHelp, MissingPageOfferedForCreation) {
  keys({"?N"});
  EXPECT_EQ(genhlpcmd("HLP", "NEWPAGE"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(page("NEWPAGE").text, "");
  EXPECT_EQ(modulefind("SCR.HLPGEN"), -1);

  keys({"?Y", "Fresh", "<CTRL-W>"});
  EXPECT_EQ(genhlpcmd("HLP", "NEWPAGE"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  PAGE p = page("NEWPAGE");
  EXPECT_EQ(p.text.substr(0, 5), "Fresh");
  EXPECT_EQ(p.object, p.compiled);
}

// A save while another station holds the page's record lock is refused and editing goes on with
// the text kept: saved again once the lock is let go (F2), it is written whole.
TEST_F(GenHelp, ASaveRefusedByALockKeepsTheText) {
  char name[MODNAMEW + 1] = "INTRO";
  MODSTATE st = modload(name, "HLP", MODMISS_QUIET);
  int32_t rec = int32_t(currecno());
  modrestore(st);
  const std::string original = page("INTRO").text;
  static OTHERSTATION* other = nullptr;
  OTHERSTATION station([&] { return catalogueopen(dir.file("SYSTEM.DBF").c_str()) == 0 && selectno(CATAREA) == 0; },
                       rec);
  ASSERT_TRUE(station.holding);
  other = &station;
  hotkeyset([] { other->release(); }, KEY_F2, 0, "", nullptr, nullptr);
  pfclockfakemonotonic(true);   // the lock wait's seconds pass at once
  pfscriptanswers({0, 0, 0});   // stop waiting
  keys({"KL", "<CTRL-W>", "<F2>", "<CTRL-W>"});
  EXPECT_EQ(genhlpcmd("HLP", "INTRO"), 0);
  pfclockreal();
  EXPECT_EQ(hlscriptsize(), 0u);
  PAGE p = page("INTRO");
  EXPECT_EQ(p.text.substr(0, 10), "KL" + original.substr(2, 8));
  EXPECT_EQ(p.object, p.compiled);
  EXPECT_EQ(arealist.slots[CATAREA]->lockedrec, -1);
}

// BOXSAVE pressed in the help editor stores the window's placement and font on the help page
// shown, never on the editor's own screen module.
TEST_F(GenHelp, BoxSaveInTheHelpEditorStoresOnTheHelpPage) {
  boxbiinstall();
  hotkeyset([] { exprvalue("BOXSAVE()"); }, KEY_F2, 0, "", nullptr, nullptr);
  auto placement = [](const char* kind, const char* name) {
    char buf[MODNAMEW + 1] = {};
    std::snprintf(buf, sizeof buf, "%s", name);
    MODSTATE st = modload(buf, kind, MODMISS_QUIET);
    std::string s;
    if (st.status == 0)
      for (const char* f : {"NO21", "NO22", "NO23", "NO24"}) s += std::to_string(std::atoi(fieldbytes(f).c_str())) + ",";
    if (st.status == 0) s += fieldbytes("REMARK4");
    modrestore(st);
    return s;
  };
  const std::string editor = placement("SCR", "HLPGEN");
  ASSERT_EQ(placement("HLP", "INTRO").substr(0, 8), "0,0,0,0,");
  keys({"<F2>", "<ESC>"});
  EXPECT_EQ(genhlpcmd("HLP", "INTRO"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  std::string page = placement("HLP", "INTRO");
  EXPECT_NE(page.substr(0, 8), "0,0,0,0,") << page;
  EXPECT_NE(page.find(','), std::string::npos);
  EXPECT_GT(std::atoi(page.substr(page.find(',', page.find(',') + 1) + 1).c_str()), 0) << "a width: " << page;
  EXPECT_EQ(placement("SCR", "HLPGEN"), editor);
  EXPECT_EQ(arealist.slots[CATAREA]->lockedrec, -1);
}

// SYSBMP browses the bitmap table beside a 150 x 150 preview in the bottom right corner of the
// main window, titled as the browse; BMPSHOW draws the record's picture there (a record without
// one: nothing drawn); the preview is gone afterwards and the caller's area selected again.
// Without the table open, neither does anything.
TEST_F(GenHelp, BitmapTablePreview) {
  EXPECT_EQ(gensysbmpcmd("SYSBMP", ""), 0);
  EXPECT_EQ(modulefind("TAB.SYSBMP"), -1);
  EXPECT_EQ(genbmpshowcmd("BMPSHOW", ""), 0);
  EXPECT_EQ(bmppreviewwindow(), 0u);

  writebytes(dir.file("P.BMP"), smallbmp());
  writememodbf(dir.file("SYSBMP.DBF"), 0x93, {{"FILE_NAME", 'C', 12}, {"BMP", 'B', 10}},
               {{{"P.BMP", ""}}, {{"NONE", ""}}});
  selectno(3);
  exclset(1);   // the picture stored without a lock
  ASSERT_EQ(curuse(dir.file("SYSBMP.DBF").c_str()), 0);
  exclset(0);
  dbfgoto(arealist.cur, 1);
  ASSERT_EQ(binstorefile("BMP", dir.file("P.BMP").c_str()), 0);
  selectno(2);

  keys({"<F2>", "<DOWN>", "<F2>", "<ESC>"});
  EXPECT_EQ(gensysbmpcmd("SYSBMP", ""), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 2u);
  PRECT client = pui().winclient(main->frameid());
  for (const SEEN& s : seen) {
    EXPECT_TRUE(s.alive);
    EXPECT_EQ(s.area, 3);
    EXPECT_EQ(s.parent, main->frameid());
    EXPECT_EQ(s.rect.right, client.right);
    EXPECT_EQ(s.rect.bottom, client.bottom);
    EXPECT_EQ(s.rect.width(), 150);
    EXPECT_EQ(s.rect.height(), 150);
    EXPECT_TRUE(s.flashed);
  }
  EXPECT_EQ(seen[0].pictures, 1u);   // record 1's picture, stretched over the client
  EXPECT_GT(seen[0].width, 6);
  EXPECT_EQ(seen[1].pictures, 1u);   // record 2 has none: nothing more drawn
  EXPECT_EQ(hlwindow(seen[0].window), nullptr);
  EXPECT_EQ(bmppreviewwindow(), 0u);
  EXPECT_EQ(modulefind("TAB.SYSBMP"), -1);
  EXPECT_EQ(areanum(), 2);
  EXPECT_EQ(genbmpshowcmd("BMPSHOW", ""), 0);   // no preview: nothing
}

}  // namespace
