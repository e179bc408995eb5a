// The generator's report designer, a report's record loop and the program editor, run by keys on
// the catalogue kstmkcat ships: every cell of a report item reached and rows added, a compile
// error shown with its row, the loop's levels, a program typed over many lines and compiled.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/hotkeys.h"
#include "console/sysinit.h"
#include "console/texteditor.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "generator/design/layout.h"
#include "generator/genentry.h"
#include "generator/genstate.h"
#include "generator/gendispatch.h"
#include "lang/errors.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "langcore/msgno.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "print/repengine.h"
#include "tests/console/screenprog.h"
#include "tests/generator/designenv.h"

namespace {

class GenDesign : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;
  std::optional<BOXCATCH> catcher;

  void SetUp() override {
    ASSERT_TRUE(designstart(dir.path));
    geninstall();   // GEN and the program editor's compile
    main = mainopen();
    catcher.emplace();
    arealistreset();
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(dir.path) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    modcompile(0, 0);
    loadkeydefs();   // the shipped keys: Ctrl+N and Ctrl+Y among them
    sysvar.genswt = 1;
    gen.running = true;
    areaselect(1);
  }
  void TearDown() override {
    gen.running = false;
    sysvar.genswt = 0;
    catcher.reset();
    if (hotkeyhead) hotkeyfree(hotkeyhead);
    pfuiheadless();
    designstop();
    delete main;
    arealistreset();
    consolereset();
  }

  static std::vector<std::string>& boxes() { return BOXCATCH::texts(); }
  static void keys(std::initializer_list<const char*> names) { designkeys(names); }
  // The module's record current in the catalogue.
  static void current(const char* kind, const char* name) {
    char n[17] = {};
    std::strncpy(n, name, 16);
    ASSERT_EQ(modload(n, kind, MODMISS_QUIET).status, 0);
    areaselect(1);
  }
  static std::string field(const char* f) {
    int a = areanum();
    areaselect(CATAREA);
    std::string s = ctypetext(fieldtext(f));
    areaselect(a);
    return s;
  }
  // A report over the table T (fields N C 10, Q N 5): its items taken over side by side.
  void report(const char* name) {
    ASSERT_EQ(modulewrite("DBF.T", "REMARK1", "N\tC\t10\t0\t\"\xA6\x57\xBA\xD9\"\r\nQ\tN\t5\t0\t\"Q\"", nullptr), 0);
    areaselect(CATAREA);
    auto pick = modtemplatepick;
    modtemplatepick = nullptr;   // no template offered
    ASSERT_EQ(modfromtemplate((std::string("REP.") + name).c_str(), "REP"), 0);
    modtemplatepick = pick;
    current("REP", name);
    keys({"T", "<ENTER>", "<CTRL-W>"});
    pfscriptkeys({'n'});   // side by side
    repdef();
    ASSERT_EQ(hlscriptsize(), 0u);
    current("REP", name);
  }

  // F2 notes the current window's key and, for a browse of rows, its cursor row and rows.
  struct SEEN {
    std::string window;
    int row = -1;    // a browse's cursor row, a text's cursor line
    int column = -1;  // a browse's cursor column
    int first = -1;   // a browse's first row on the page
    std::vector<std::vector<std::string>> rows;
  };
  static std::vector<SEEN>& seen() {
    static std::vector<SEEN> s;
    return s;
  }
  static void watch() {
    seen().clear();
    hotkeyinit();
    hotkeyset([] {
      SEEN s;
      s.window = windowkey(win.current);
      if (auto* b = dynamic_cast<CBrowseWnd*>(win.current)) {
        s.row = b->m_first + b->m_cursor;
        s.column = b->m_curColumn;
        s.first = b->m_first;
        s.rows = b->m_text;
      } else if (auto* t = dynamic_cast<CTextViewWnd*>(win.current)) {
        s.row = t->m_curLine;
      }
      seen().push_back(s);
    }, -1, 0, "", nullptr, nullptr);
  }
};

}  // namespace

// From the layout (Enter on an item) the item list is in front; Down, Right and Enter move in it
// without leaving it, so action, condition and totals are typed as any other cell; Ins adds an
// item, typing over a filled cell replaces its text, Ctrl+W goes back to the layout, whose
// Ctrl+W saves every cell.
TEST_F(GenDesign, TheItemListReachesEveryCellAndAddsRows) {
  report("R1");
  watch();
  keys({"<DOWN>", "<DOWN>", "<ENTER>",                          // the layout's item N: its row
        "<F2>", "<DOWN>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<F2>",   // Q's expression
        "<RIGHT>", "<RIGHT>", "<RIGHT>", "X=1", "<ENTER>", "Q>0", "<ENTER>", "11", "<ENTER>",
        "<INS>", "2", "<ENTER>", "4", "<ENTER>", "1", "<ENTER>", "12", "<ENTER>", "Q*2", "<ENTER>",
        "<UP>", "<UP>", "<LEFT>", "NN", "<ENTER>",                     // typed over N
        "<F2>", "<CTRL-W>", "<F2>", "<CTRL-W>"});
  repdef();
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen().size(), 4u);
  EXPECT_EQ(seen()[0].window, "TAB.REPFIELD");
  EXPECT_EQ(seen()[0].row, 0);
  EXPECT_EQ(seen()[1].window, "TAB.REPFIELD");   // Down and Right stay in the list
  EXPECT_EQ(seen()[1].row, 1);
  EXPECT_EQ(seen()[2].row, 0);
  EXPECT_NE(seen()[3].window, "TAB.REPFIELD");   // Ctrl+W: the layout again
  DEFROWS rows = defrowsread(field("REMARK3").c_str());
  ASSERT_EQ(rows.size(), 3u) << field("REMARK3");
  for (DEFROW& r : rows) r.resize(10);
  EXPECT_EQ(rows[0][4], "NN");
  EXPECT_EQ(rows[1][4], "Q");
  EXPECT_EQ(rows[1][7] + "|" + rows[1][8] + "|" + rows[1][9], "X=1|Q>0|11");
  EXPECT_EQ(rows[2][0] + "|" + rows[2][1] + "|" + rows[2][2] + "|" + rows[2][3] + "|" + rows[2][4], "2|4|1|12|Q*2");
  EXPECT_FALSE(field("OBJ1").empty());
}

// The item list's keys over more rows than a page: Tab goes on to the next cell, PgDn shows the
// next page and PgUp the one before, the cursor on the page's first row; Down on the last row
// adds one.
TEST_F(GenDesign, TheItemListIsNavigatedByTabAndPages) {
  report("R4");
  std::string items = "1\t3\t1\t10\tN\t\"\"\t\"N\"\r\n";
  for (int i = 1; i < 30; i++) items += "1\t4\t1\t5\tQ+" + std::to_string(i) + "\t\"\"\t\"Q\"\r\n";
  ASSERT_EQ(modulewrite("REP.R4", "REMARK3", items.c_str(), nullptr), 0);
  current("REP", "R4");
  watch();
  keys({"<DOWN>", "<DOWN>", "<ENTER>", "<F2>",        // the list on N's row
        "<TAB>", "<F2>", "<TAB>", "<F2>",              // two cells on
        "<PGDN>", "<F2>", "<PGDN>", "<F2>", "<PGUP>", "<F2>",
        "<CTRL-PGDN>", "<DOWN>", "<F2>",               // a row added after the last
        "<CTRL-W>", "<ESC>"});
  pfscriptkeys({'y'});   // left unsaved
  repdef();
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen().size(), 7u);
  for (const SEEN& s : seen()) EXPECT_EQ(s.window, "TAB.REPFIELD");
  EXPECT_EQ(seen()[0].row, 0);
  EXPECT_EQ(seen()[1].column, seen()[0].column + 1);   // Tab: the next cell
  EXPECT_EQ(seen()[2].column, seen()[0].column + 2);
  int page = seen()[3].row;
  EXPECT_GT(page, 0);                                  // PgDn: the next page, on its first row
  EXPECT_EQ(seen()[3].first, page);
  EXPECT_EQ(seen()[4].row, 2 * page);
  EXPECT_EQ(seen()[5].row, page);                      // PgUp: the one before
  EXPECT_EQ(seen()[3].column, seen()[2].column);       // in the same cell
  EXPECT_EQ(seen()[6].rows.size(), 31u);
  EXPECT_EQ(seen()[6].row, 30);
  EXPECT_EQ(field("REMARK3"), items);                   // Esc: nothing saved
}

// The pointer: a press on the item list while the layout is edited brings the list in front
// with its cursor on the cell pressed; a press on the layout takes it back; what was typed in
// the list meanwhile is saved with the design.
TEST_F(GenDesign, APressOnTheItemListReachesTheCellPressed) {
  report("R5");
  watch();
  static CTextScreenWnd* layout = nullptr;
  // F3: a press on the list's second data row, in its expression cell; F4 on the layout
  hotkeyset([] {
    layout = win.current;
    auto* list = dynamic_cast<CBrowseWnd*>(modulewindow("TAB.REPFIELD"));
    if (!list || list->m_columns.size() < 5) return;
    PMSG m;
    m.kind = PM_LBUTTONDOWN;
    m.window = list->paneid();
    m.x = (list->m_columns[4].col + 1) * list->m_cellWidth;
    m.y = 2 * list->m_cellHeight + list->m_cellHeight / 2;   // under the heading: row 1
    pmsgpost(m);
    m.kind = PM_LBUTTONUP;
    pmsgpost(m);
  }, -2, 0, "", nullptr, nullptr);
  hotkeyset([] {
    if (!layout) return;
    PMSG m;
    m.kind = PM_LBUTTONDOWN;
    m.window = layout->paneid();
    m.x = m.y = 4;
    pmsgpost(m);
    m.kind = PM_LBUTTONUP;
    pmsgpost(m);
  }, -3, 0, "", nullptr, nullptr);
  keys({"<F2>", "<F3>", "<F2>",          // the layout; the press: the list on Q's expression
        "Q+5", "<ENTER>", "<F4>", "<F2>",  // typed over it; back on the layout
        "<F3>", "<F2>", "<F4>", "<CTRL-W>"});
  repdef();
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen().size(), 4u);
  EXPECT_NE(seen()[0].window, "TAB.REPFIELD");
  EXPECT_EQ(seen()[1].window, "TAB.REPFIELD");
  EXPECT_EQ(seen()[1].row, 1);
  EXPECT_EQ(seen()[1].column, 4);
  EXPECT_EQ(seen()[2].window, seen()[0].window);
  EXPECT_EQ(seen()[3].window, "TAB.REPFIELD");
  ASSERT_GE(seen()[3].rows.size(), 2u);
  EXPECT_EQ(seen()[3].rows[1][4], "Q+5");   // kept in the list
  DEFROWS rows = defrowsread(field("REMARK3").c_str());
  ASSERT_EQ(rows.size(), 2u) << field("REMARK3");
  EXPECT_EQ(rows[1][4], "Q+5");
  layout = nullptr;
}

// A row that does not compile: Ctrl+W in the layout shows the compiler's messages, each with
// the item's row, then the list on that row with the edit kept; mended, the design is saved.
TEST_F(GenDesign, ACompileErrorShowsItsRowAndKeepsTheEdit) {
  report("R2");
  std::string before = field("REMARK3");
  watch();
  keys({"<DOWN>", "<DOWN>", "<ENTER>", "<DOWN>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "<RIGHT>", "(Q",
        "<ENTER>", "<CTRL-W>", "<CTRL-W>",
        "<F2>", "<ESC>",                                                  // the messages
        "<F2>", "<LEFT>", "Q+1", "<ENTER>", "<CTRL-W>", "<CTRL-W>"});   // the list on the row
  repdef();
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].window, "TAB.CMPMSG");
  ASSERT_FALSE(seen()[0].rows.empty());
  EXPECT_EQ(alltrim(seen()[0].rows[0][0]), "2");   // the item's row
  EXPECT_EQ(seen()[1].window, "TAB.REPFIELD");
  EXPECT_EQ(seen()[1].row, 1);
  ASSERT_GE(seen()[1].rows.size(), 2u);
  EXPECT_EQ(seen()[1].rows[1][4], "(Q");            // the edit kept
  EXPECT_NE(field("REMARK3"), before);
  EXPECT_NE(field("REMARK3").find("\tQ+1\t"), std::string::npos) << field("REMARK3");
}

// The record loop as rows of levels: each level's table and key, level 1's WHILE; a cell with a
// blank outside brackets becomes one word; a level without its key is refused with its row and
// nothing is written.
TEST_F(GenDesign, TheRecordLoopIsEditedAsLevels) {
  report("R3");
  EXPECT_EQ(alltrim(field("REMARK2")), "T \"\" .NOT.EOF()");
  keys({"<DOWN>", "ITEMS", "<ENTER>", "ORDNO", "<ENTER>",        // Down on the last row: level 2
        "<CTRL-PGUP>", ".NOT. EOF()", "<ENTER>", "<CTRL-W>"});   // over level 1's WHILE
  reploop();
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(alltrim(field("REMARK2")), "T \"\" (.NOT. EOF()) ITEMS ORDNO");
  // the words read back as the rows they were
  std::vector<std::string> w = reportloopwords(field("REMARK2"));
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[2], "(.NOT. EOF())");

  std::string stamp = field("TIME") + field("DATE"), loop = field("REMARK2");
  boxes().clear();
  keys({"<DOWN>", "<DOWN>", "LINES", "<CTRL-W>",   // level 3 without its key
        "<ESC>"});                                   // then left, the change dropped
  pfscriptkeys({'\r', 'y'});                        // the warning seen, yes to leave
  reploop();
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_FALSE(boxes().empty());
  EXPECT_NE(boxes()[0].find("LINE:3"), std::string::npos) << boxes()[0];
  EXPECT_EQ(field("REMARK2"), loop);
  EXPECT_EQ(field("TIME") + field("DATE"), stamp);
}

// A report whose design was never saved says so when it is printed, before any question.
TEST_F(GenDesign, AReportNeverDesignedSaysSoWhenPrinted) {
  areaselect(CATAREA);
  auto pick = modtemplatepick;
  modtemplatepick = nullptr;   // no template offered
  ASSERT_EQ(modfromtemplate("REP.EMPTY", "REP"), 0);
  modtemplatepick = pick;
  areaselect(1);
  pfscriptkeys({'\r'});
  reportform("EMPTY", "0", nullptr, nullptr);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("EMPTY"), std::string::npos);
  EXPECT_NE(boxes()[0].find(msgtext(MSG_REPNOITEMS)), std::string::npos) << boxes()[0];
}

// The program text in the generator's editor (a memo of the program screen): in insert mode
// Enter splits a line and Ctrl+N opens one; many lines typed, saved with Ctrl+W and compiled into
// the module; a line that does not compile shows the compiler's message with its line, the
// editor stays on it, and a text left after the question is not written.
TEST_F(GenDesign, AProgramIsTypedSplitSavedAndCompiled) {
  ASSERT_EQ(modulewrite("INT.P1", "REMARK3", "RETURN .T.\r\n", nullptr), 0);
  current("INT", "P1");
  watch();
  struct PROGRAM {   // as the program screen's E edits it
    uint8_t mode = win.editormode, insert = sysvar.insswt;
    PROGRAM() { win.editormode = GENPROGRAM, sysvar.insswt = 1; }
    ~PROGRAM() { win.editormode = mode, sysvar.insswt = insert; }
  } program;
  auto edit = [](const std::string& text) {
    ctypeset(edittextresult, "");
    int code = opentextwindow(text.c_str(), 3, 1, 20, 76, EDITMEMO, 254, 5, nullptr, "", 1, 1, 0, 0);
    return code == EDITSAVE ? std::string(ctypetext(edittextresult)) : std::string();
  };
  std::string first = field("REMARK3");
  for (const char* k : {"<CTRL-N>", "A = 1", "<ENTER>", "B = A + 1", "<ENTER>", "IF B = 2", "<ENTER>", "C = 3",
                        "<ENTER>", "ENDIF", "<HOME>", "<ENTER>",   // split before ENDIF: an empty line
                        "<CTRL-W>"})
    keys({k});
  EXPECT_EQ(edit(first), "A = 1\r\nB = A + 1\r\nIF B = 2\r\nC = 3\r\n\r\nENDIF\r\nRETURN .T.\r\n");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(field("REMARK3"), "A = 1\r\nB = A + 1\r\nIF B = 2\r\nC = 3\r\n\r\nENDIF\r\nRETURN .T.\r\n");
  EXPECT_FALSE(field("OBJ1").empty());

  std::string text = field("REMARK3"), obj = field("OBJ1");
  keys({"<DOWN>", "<DOWN>", "<CTRL-N>", "D = (", "<CTRL-W>",
        "<F2>", "<ENTER>",   // the messages: line 3
        "<F2>", "<ESC>"});   // the editor on it; left after the question
  pfscriptkeys({'y'});
  EXPECT_EQ(edit(text), "");
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].window, "TAB.CMPMSG");
  ASSERT_FALSE(seen()[0].rows.empty());
  EXPECT_EQ(alltrim(seen()[0].rows[0][0]), "3");
  EXPECT_EQ(seen()[1].row, 2);   // the cursor on the faulty line
  EXPECT_EQ(field("REMARK3"), text);
  EXPECT_EQ(field("OBJ1"), obj);
}
