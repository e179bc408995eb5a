// The window, chooser and dialog built-ins headless: GETFONT's dialog on its fixed starting
// font, GETCOLOR and GETCOLORN's chooser, GETFILE's mask handed to the pick list, WDIR's dialog
// in the directory given (its case kept, the current directory untouched), WCURSOR, WBOXHANDLE,
// COLORDSP, GETNAME, LASTMODULE, DEL, SETESC, UICHECK, CHANGE, FILEEDIT and WHLP.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/modrun.h"
#include "platform/big5conv.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "appbi/winbi.h"
#include "catalog/catalogue.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/lang/langtest.h"
#include "tests/appbi/win/winfixture.h"

namespace {

std::string b5(const char* utf8) { return utf8tobig5(utf8); }

class WinBi : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    if (IsSkipped()) return;
    uigoeson();   // message boxes go on
  }
};

TEST_F(WinBi, GetfontOpensTheDialogOnItsOwnStartingFont) {
  hlscriptfont(nullptr);   // Cancel
  keys({"?", "<ENTER>"});
  EXPECT_EQ(exprvalue("GETFONT('-20,0,0,0,700,0,0,0,0,3,2,1,49,Courier')"), "C:");
  const LOGFONT& asked = hlfontasked();
  EXPECT_EQ(asked.height, -16);
  EXPECT_EQ(asked.weight, 400);
  EXPECT_EQ(asked.charset, 136);
  EXPECT_EQ(asked.pitchfamily, 49);
  EXPECT_STREQ(asked.face, b5("細明體").c_str());
  // OK: the font chosen as a font text, the blanks inside its face name kept
  LOGFONT f = asked;
  f.height = -20;
  f.weight = 700;
  std::strcpy(f.face, "AR PL UMing TW");
  hlscriptfont(&f);
  keys({"?", "<ENTER>"});
  EXPECT_EQ(exprvalue("GETFONT()"), "C:-20,0,0,0,700,0,0,0,136,3,2,1,49,AR PL UMing TW");
  // a typed font text without "?" stands
  keys({"<ENTER>"});
  EXPECT_EQ(exprvalue("GETFONT('-16,0,0,0,400,0,0,0,136,3,2,1,49,X')"), "C:-16,0,0,0,400,0,0,0,136,3,2,1,49,X");
  EXPECT_EQ(win.getwidth, 0);   // the GET width put back
}

std::string g_picked;
int g_mode = -1;
std::string picker(int mode) {
  g_mode = mode;
  return g_picked;
}

TEST_F(WinBi, ColourFieldsAndTheirChooser) {
  // without the chooser: message 79, nothing picked
  int boxes = errorstate.boxes;
  keys({"<ENTER>"});
  exprvalue("GETCOLORN(0,1)");
  EXPECT_GT(errorstate.boxes, boxes);
  lang.modstep = lang.exprstep = 0;   // the report stopped the interpreter
  appwinhooks.colordefedit = picker;
  struct {
    const char* call;
    std::initializer_list<const char*> script;
    const char* picked;
    const char* value;
    int mode;
  } cases[] = {
      {"GETCOLORN(12,0)", {"<ENTER>"}, "7", "N:12", -1},   // a number in range stands
      {"GETCOLORN(0,1)", {"<ENTER>"}, "7", "N:7", 1},       // 0 opens the chooser
      {"GETCOLORN(30,0)", {"<ENTER>"}, "3", "N:3", 0},      // above 24 too
      {"GETCOLORN('5',0)", {"<ENTER>"}, "3", "N:5", -1},    // a text read as a number
      {"GETCOLOR('W/B',0)", {"<ENTER>"}, "X", "C:W/B", -1},
      {"GETCOLOR('',1)", {"?", "<ENTER>"}, "GR+/R", "C:GR+/R", 1},
  };
  for (auto& c : cases) {
    g_picked = c.picked;
    g_mode = -1;
    keys(c.script);
    EXPECT_EQ(exprvalue(c.call), c.value) << c.call;
    EXPECT_EQ(g_mode, c.mode) << c.call;
  }
  // Esc in the chooser: REPEAT for GETCOLOR, the last key cleared for GETCOLORN
  g_picked = "";
  sysvar.repeat = 0;
  keys({"?", "<ENTER>"});
  appwinhooks.colordefedit = [](int) {
    ::keys.lastkey = 27;
    return std::string();
  };
  EXPECT_EQ(exprvalue("GETCOLOR('',0)"), "C:");
  EXPECT_EQ(sysvar.repeat, 1);
  keys({"<ENTER>"});
  EXPECT_EQ(exprvalue("GETCOLORN(0,0)"), "N:0");
  EXPECT_EQ(::keys.lastkey, 0);
}

TEST_F(WinBi, GetfileHandsTheMaskToThePickList) {
  module("TAB.DIR", "", "0\t0\t\"ROW\"\t30\tROW\t\"\"\n");
  for (const char* f : {"A1.DBF", "AB.DBF", "B1.DBF", "A12.DBF"}) writebytes(dir.file(f), "x");
  snapshotkey();
  keys({"<ENTER>", "<F2>", "<ENTER>"});
  std::string name = dir.path + "/A?.DBF";
  EXPECT_EQ(exprvalue("GETFILE('" + name + "')"), "C:" + dir.path + "/A1.DBF");
  ASSERT_EQ(snapshots.size(), 1u);
  std::string shown;
  for (const std::string& r : snapshots[0]) shown += r + "\n";
  // "A?" became "A*": A12.DBF is listed too, B1.DBF is not
  for (const char* f : {"A1.DBF", "AB.DBF", "A12.DBF"}) EXPECT_NE(shown.find(f), std::string::npos) << f << "\n" << shown;
  EXPECT_EQ(shown.find("B1.DBF"), std::string::npos) << shown;
  // a name without a mask is the answer as typed
  keys({"<ENTER>"});
  EXPECT_EQ(exprvalue("GETFILE('PLAIN.TXT')"), "C:PLAIN.TXT");
}

TEST_F(WinBi, WdirAsksTheDesktopInTheDirectoryGiven) {
  ASSERT_EQ(mkdir(dir.file("Data").c_str(), 0755), 0);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  hlscriptfile("/chosen/Path.TXT");
  EXPECT_EQ(exprvalue("WDIR('FILE.TXT','" + dir.path + "/Data','T')"), "C:/chosen/Path.TXT");
  hlscriptfile(nullptr);
  EXPECT_EQ(exprvalue("WDIR('OUT.TXT','" + dir.path + "/data')"), "C:");
  ASSERT_EQ(hlfileasks().size(), 2u);
  EXPECT_TRUE(hlfileasks()[0].open);
  EXPECT_EQ(hlfileasks()[0].dir, dir.path + "/Data");
  EXPECT_EQ(hlfileasks()[0].name, "FILE.TXT");
  EXPECT_FALSE(hlfileasks()[1].open);                   // Save As
  EXPECT_EQ(hlfileasks()[1].dir, dir.path + "/Data");   // found in any case, never upper-cased
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
}

TEST_F(WinBi, CursorHandleAndColour) {
  exprvalue("WCURSOR(0)");
  EXPECT_EQ(hlmousecursor(), 1);
  exprvalue("WCURSOR(1)");
  EXPECT_EQ(hlmousecursor(), 0);
  // only the main window: none of the program's own
  ASSERT_EQ(win.current, main);
  EXPECT_EQ(exprvalue("WBOXHANDLE()"), "N:0");
  EXPECT_EQ(exprvalue("WBOXHANDLE('',1)"), "N:0");
  EXPECT_EQ(exprvalue("WBOXHANDLE('NOSUCH')"), "N:0");
  CTextScreenWnd* current = win.current;
  win.current = nullptr;
  EXPECT_EQ(exprvalue("WBOXHANDLE()"), "N:0");
  win.current = current;
  win.colourchanged = 0;
  EXPECT_EQ(exprvalue("COLORDSP('abc','R/W')"), "C:abc");
  EXPECT_EQ(win.colourchanged, 1);
  EXPECT_EQ(exprvalue("COLORDSP(5,'W/N')"), "N:5");
}

TEST_F(WinBi, ModuleWindowsByName) {
  module("SCR.CUSTF", "NAME\t\"Customers\"\nNO1\t2\nNO2\t2\nNO3\t10\nNO4\t40\nNO5\t1\nREMARK1\tline");
  module("SCR.PLAIN", "NAME\t\nNO1\t3\nNO2\t3\nNO3\t9\nNO4\t30\nNO5\t1");
  EXPECT_EQ(exprvalue("LASTMODULE()"), "C:");
  ASSERT_EQ(scropen("CUSTF", nullptr, 0, false, nullptr), 0);
  CTextScreenWnd* custf = win.current;
  EXPECT_EQ(exprvalue("LASTMODULE()"), "C:SCR.CUSTF");
  EXPECT_EQ(exprvalue("WBOXHANDLE()"), "N:" + std::to_string(custf->frameid() & 0xFFFF));
  EXPECT_EQ(exprvalue("WBOXHANDLE('',1)"), "N:" + std::to_string(custf->paneid() & 0xFFFF));
  EXPECT_EQ(exprvalue("WBOXHANDLE('SCR.CUSTF')"), "N:" + std::to_string(custf->frameid() & 0xFFFF));
  EXPECT_EQ(exprvalue("GETNAME('SCR.CUSTF')"), "C:Customers");
  EXPECT_EQ(exprvalue("CHANGE()"), "L:F");   // no record items
  // SETESC: the window Alt+F10 switches to
  exprvalue("SETESC('CUSTF')");
  EXPECT_EQ(win.escape, custf);
  bool bound = false;
  for (const HOTKEYROW& r : hotkeyhead->rows) bound |= r.key == -39;
  EXPECT_TRUE(bound);
  // Alt+F10 runs ACTIVE, which then switches to the escape window
  win.switchtarget = nullptr;
  main->MakeCurrent(false);
  ::keys.lastkey = -39;
  exprvalue("ACTIVE()");
  EXPECT_EQ(win.switchtarget, custf);
  custf->MakeCurrent(false);
  int boxes = errorstate.boxes;
  exprvalue("SETESC('NOPE')");
  EXPECT_GT(errorstate.boxes, boxes);   // message 83
  lang.modstep = lang.exprstep = 0;
  boxes = errorstate.boxes;
  // a module with a blank name: the current window's caption, which is the module's name
  ASSERT_EQ(scropen("PLAIN", nullptr, 0, false, nullptr), 0);
  EXPECT_EQ(exprvalue("GETNAME('SCR.PLAIN')"), "C:PLAIN");
  EXPECT_EQ(std::string(ctypetext(win.current->m_caption)).substr(0, 5), "PLAIN");
  exprvalue("DEL('scr.plain')");
  EXPECT_EQ(modulefind("SCR.PLAIN"), -1);
  exprvalue("DEL('SCR.NOTOPEN')");   // nothing, no message
  EXPECT_EQ(errorstate.boxes, boxes);
  exprvalue("DEL('SCR.CUSTF')");
  EXPECT_EQ(win.escape, nullptr);   // the window died
  EXPECT_EQ(exprvalue("LASTMODULE()"), "C:");
}

TEST_F(WinBi, UicheckByArea) {
  appwinhooks.quickinfo = [](int area, APPWINHOOKS::QUICKINFO& q) {
    if (area != 2) return false;
    q.tags = q.browse = true;
    return true;
  };
  selectno(30);
  EXPECT_EQ(exprvalue("UICHECK('AREA')"), "L:F");
  selectno(2);
  EXPECT_EQ(exprvalue("UICHECK('AREA')"), "L:F");   // no table in it
  ASSERT_EQ(dbfcreatetext(dir.file("T.DBF").c_str(), "CODE\tC\t4\t0"), 0);
  ASSERT_EQ(curuse(dir.file("T.DBF").c_str()), 0);
  struct {
    const char* item;
    const char* answer;
  } cases[] = {{"AREA", "L:T"},   {"area", "L:T"},    {"TAG", "L:T"},     {"PRTSCR", "L:F"},
               {"PRTTAB", "L:T"}, {"PRTREP", "L:F"},  {"PRTLAB", "L:F"},  {"ANYTHING", "L:T"}};
  for (auto& c : cases) EXPECT_EQ(exprvalue(std::string("UICHECK('") + c.item + "')"), c.answer) << c.item;
  selectno(3);
  EXPECT_EQ(exprvalue("UICHECK('TAG')"), "L:F");   // no quick windows there
  appwinhooks.quickinfo = nullptr;
  selectno(2);
  EXPECT_EQ(exprvalue("UICHECK('PRTTAB')"), "L:F");
}

TEST_F(WinBi, FileeditEditsOrViewsTheFile) {
  std::string file = dir.file("NOTE.TXT");
  writebytes(file, "hello\r\n");
  keys({"X", "<CTRL-W>"});
  exprvalue("FILEEDIT('" + file + "')");
  EXPECT_EQ(readbytes(file), "Xello\r\n");   // typed over the first character
  keys({"Y", "<CTRL-W>", "<ESC>"});
  exprvalue("FILEEDIT('" + file + "',2,2,10,40,'F')");   // viewed: typing changes nothing
  EXPECT_EQ(readbytes(file), "Xello\r\n");
}

TEST_F(WinBi, WhlpShowsTheCataloguesHelpPage) {
  module("SCR.HLPGEN", "NO1\t2\nNO2\t2\nNO3\t12\nNO4\t60\nNO5\t1");
  ASSERT_EQ(modulewrite("HLP.PRINT", "REMARK1", "Printing help\r\n", ""), 0);
  snapshotkey();
  keys({"<F2>", "<ESC>"});
  exprvalue("WHLP('APP','PRINT   ')");
  ASSERT_EQ(snapshots.size(), 1u);
  ASSERT_FALSE(snapshots[0].empty());
  EXPECT_EQ(snapshots[0][0], "Printing help");
  EXPECT_EQ(modulefind("SCR.HLPGEN"), -1);
}

}  // namespace
