// What a developer meets in the generator, by keys, headless, on catalogues kstmkcat made: list
// cells that take texts longer than their columns, a report's take-over that stays on its page,
// the table commands on a table the application's start-up opened. What KESTRA left is read
// afterwards from the catalogue and the table files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalogue.h"
#include "langcore/textrules.h"
#include "lang/memvar.h"
#include "platform/big5conv.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/apps/apprun.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// A field of a module record as KESTRA left the catalogue, in UTF-8 ("(none)" without the
// record).
std::string modulefield(const TempDir& t, const std::string& module, const char* field) {
  PFUI ui;
  ui.alert = [](const char*) {};
  ui.ask = [](const char*, int) { return 0; };
  pfuiinstall(ui);
  arealistreset();
  std::string found = "(none)";
  if (catalogueopen(t.file("cat/SYSTEM.DBF").c_str()) != 0) return found;
  selectno(CATAREA);
  for (curgotop(); !cureof(); curskip(1)) {
    if (curdeleted()) continue;
    CTYPE m = fieldtext("MODULE");
    std::string key = ctypetext(m);
    ctypefree(m);
    if (key.substr(0, key.find(' ')) != module) continue;
    CTYPE v = fieldtext(field);
    found = big5toutf8(ctypetext(v));
    ctypefree(v);
    break;
  }
  arealistreset();
  pfuiheadless();
  return found;
}

// Rows of TAB-separated cells (CR LF or LF between rows).
std::vector<std::vector<std::string>> rowsof(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : textsplitat(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) rows.push_back(textsplitat(line, '\t'));
  }
  return rows;
}

// KESTRA G in t's catalogue with the keys, ended when they ran out (the normal exit: what was
// saved stays), with nothing in ERROR.LOG.
void generator(const TempDir& t, const std::string& keys) {
  RESULT r = run(t, "CDX", {"G"}, {{"KST_KEYS", keys}});
  EXPECT_EQ(r.code, 3) << keys << "\n" << r.screen << r.err;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << keys << "\n" << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
}

const char TTBL[] = "FIELD\tN\tC\t10\t0\nFIELD\tQ\tN\t5\t0\n";

// A text longer than its column is typed whole into the cell (it scrolls there) and stored
// whole; the cells after it keep what they held: the report designer's expression cell (24
// wide) takes 40 characters, the menu designer's help cell (14 wide) 20.
TEST(Designers, AListCellTakesATextLongerThanItsColumn) {
  const std::string expr = "UPPER(TRIM(N))+\"-\"+LTRIM(STR(Q*100,9,2))";
  const std::string help = "在表單上新增一位客戶";
  struct CASE {
    const char* what;
    std::string made;   // keys that make the module
    std::string keys;   // keys that type the long text into the cell, then save
    const char* module;
    const char* field;
    size_t row, cell;
    std::string typed;
  } cases[] = {
      {"the report designer's expression", "R <INS> R1 <ENTER> <ESC> <ENTER> D T <ENTER> N <CTRL-W>",
       "R <ENTER> D <DOWN> <DOWN> <ENTER> <RIGHT> <RIGHT> <RIGHT> <RIGHT> " + expr + " <ENTER> <CTRL-W> <CTRL-W>",
       "REP.R1", "REMARK3", 0, 4, expr},
      {"the menu designer's help", "S <INS> F1 <ENTER> <ESC> <ENTER> U 1 <ENTER> 新增 <ENTER> 新增 <ENTER> A <ENTER> ADD() <CTRL-W>",
       "S <ENTER> U <RIGHT> <RIGHT> " + help + " <ENTER> <CTRL-W>", "SCR.F1", "REMARK2", 0, 2, help},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    makecatalogue(t, "CDX", "", "RETURN .F.\n", {{"T.tbl", TTBL}});
    generator(t, c.made);
    auto before = rowsof(modulefield(t, c.module, c.field));
    ASSERT_GT(before.size(), c.row);
    ASSERT_GT(before[c.row].size(), c.cell + 1);
    generator(t, c.keys);
    auto after = rowsof(modulefield(t, c.module, c.field));
    auto want = before;
    want[c.row][c.cell] = c.typed;
    EXPECT_EQ(after, want);
  }
}

// Enter on an empty cell not typed into goes on to the next cell as Tab does, so the next text
// typed lands there: past a field's empty caption to its picture, past a menu row's empty help
// to its hot key.
TEST(Designers, EnterOnAnEmptyCellGoesOnAsTab) {
  struct CASE {
    const char* what;
    const char* keys;
    const char* module;
    const char* field;
    std::vector<std::string> row;   // the first row's first cells as stored
  } cases[] = {
      {"a field list", "D <INS> T2 <ENTER> <ENTER> F CODE <ENTER> C <ENTER> 6 <ENTER> 0 <ENTER> <ENTER> \"@!\" <CTRL-W> Y Y",
       "DBF.T2", "REMARK1", {"CODE", "C", "6", "0", "", "\"@!\""}},
      {"menu rows", "S <INS> F1 <ENTER> <ESC> <ENTER> U 1 <ENTER> 新增 <ENTER> <ENTER> A <ENTER> ADD() <CTRL-W>",
       "SCR.F1", "REMARK2", {"1", "新增", "", "A", "ADD()"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    makecatalogue(t, "CDX", "", "RETURN .F.\n");
    generator(t, c.keys);
    auto rows = rowsof(modulefield(t, c.module, c.field));
    ASSERT_FALSE(rows.empty());
    rows[0].resize(c.row.size());
    EXPECT_EQ(rows[0], c.row);
  }
}

// The report designer's take-over of a table's fields side by side ends every item and every
// layout line at the page's last column at most: the last item stretched to it, not past it,
// and an item wider than the room left cut to it.
TEST(Designers, TheReportTakeOverStaysOnThePage) {
  struct CASE {
    const char* what;
    const char* table;
    const char* fields;
    const char* width;   // keys that set the page's width before the take-over ("": 80)
    int page;
  } cases[] = {
      {"a number last", "LOANS",
       "FIELD\tMEMBER\tC\t6\t0\nFIELD\tTITLE\tC\t30\t0\nFIELD\tLOANED\tD\t8\t0\nFIELD\tDUE\tD\t8\t0\n"
       "FIELD\tFINE\tN\t7\t2\n",
       "", 80},
      {"a field wider than the page", "WIDE", "FIELD\tCODE\tC\t6\t0\nFIELD\tNOTE\tC\t100\t0\nFIELD\tQ\tN\t5\t0\n",
       "E <ENTER> <ENTER> 42 <CTRL-W> ", 42},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string table = c.table;
    makecatalogue(t, "CDX", "", "RETURN .F.\n", {{table + ".tbl", c.fields}});
    generator(t, "R <INS> R1 <ENTER> <ESC> <ENTER> " + std::string(c.width) + "D " + table + " <ENTER> N <CTRL-W>");
    EXPECT_EQ(std::atoi(modulefield(t, "REP.R1", "NO3").c_str()), c.page);
    auto items = rowsof(modulefield(t, "REP.R1", "REMARK3"));
    ASSERT_GE(items.size(), 3u);
    int last = 0;
    for (const auto& item : items) {
      ASSERT_GE(item.size(), 5u);
      int end = std::atoi(item[2].c_str()) + std::atoi(item[3].c_str()) - 1;
      EXPECT_LE(end, c.page) << item[4] << " at " << item[2] << ", " << item[3] << " wide";
      last = std::max(last, end);
    }
    EXPECT_EQ(last, c.page);   // the last item reaches the page's end
    std::string layout = utf8tobig5(modulefield(t, "REP.R1", "REMARK1"));
    for (std::string line : textsplitat(layout, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(int(line.size()), c.page) << big5toutf8(line);
    }
  }
}

// The report designer's layout shows each item where it prints, named, whatever its band: a
// page head's, the first record level's (the detail line's first item), the second's, one
// after a level's records; a note row stands nowhere.
TEST(Designers, TheReportLayoutShowsTheItemsOfEveryBand) {
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n",
                {{"T.tbl", TTBL},
                 {"REP.R2.fld", "NAME\t\"Bands\"\nNO3\t40\nNO5\t10\nNO6\t8\nREMARK2\tT \"\" .NOT.EOF()\n"
                                "REMARK3\tE\t1\t1\t8\tDATE()\t\nREMARK3\t*\t2\t1\t10\tNOTE\t\n"
                                "REMARK3\t1\t3\t1\t10\tN\t\nREMARK3\t2\t3\t12\t5\tQ\t\n"
                                "REMARK3\tA\t4\t12\t5\tQ*2\t\n"}});
  RESULT r = run(t, "CDX", {"G"}, {{"KST_KEYS", "R <ENTER> D"}});
  EXPECT_EQ(r.code, 3) << r.err;
  size_t at = r.screen.find("== Bands");   // the layout window: its rows after its pane's mark
  at = at == std::string::npos ? at : r.screen.find("\n== \n", at);
  ASSERT_NE(at, std::string::npos) << r.screen;
  std::vector<std::string> shown;
  for (std::string line : textsplitat(r.screen.substr(at + 5), '\n')) {
    if (line.rfind("== ", 0) == 0) break;
    line.erase(line.find_last_not_of(' ') + 1);
    shown.push_back(line);
  }
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  EXPECT_EQ(shown, (std::vector<std::string>{"DATE()", "", "N          Q", "           Q*2"})) << r.screen;
}

// The generator's field list, pack and index rebuild of a table that the application's
// start-up (INT.SYSVAR) opened: each does its work, and the application finds its table open
// again as it was (alias, order, record); a restructure leaves no index, and the index built
// after it gives the table its order back. MAIN (F10) writes what it finds. In each edition.
TEST(Designers, TableCommandsWorkOnATableTheStartUpOpened) {
  const char TBL[] =
      "FIELD\tN\tC\t10\t0\nFIELD\tQ\tN\t5\t0\nTAG\tN\tN\n"
      "ROW\tPLUM\t7\nROW\tAPPLE\t5\nROW\tMANGO\t3\nROW\tBANANA\t1\n";
  const char DEF[] = "REMARK1\tN\tC\t10\t0\nREMARK1\tQ\tN\t5\t0\nREMARK2\tN\tN\nREMARK2\tQ\tQ\n";
  // the start-up: the table in its order N, APPLE deleted once, on record 3 (MANGO)
  const char SYSVAR[] = "USE T ORDER N\nIF RECCOUNT() = 4\nGOTO 2\nDELETE\nENDIF\nGOTO 3\nRETURN .F.\n";
  // alias, order, tags, records, the new field's type, the current record's N, the first's
  const char MAIN[] =
      "X = ALIAS() + \",\" + STR(INDEXORD(),1) + \",\" + STR(INDEXQTY(),1) + \",\" + STR(RECCOUNT(),1)\n"
      "X = X + \",\" + TYPE(\"R\") + \",\" + TRIM(N)\nGO TOP\nX = X + \",\" + TRIM(N)\n"
      "MEMOWRITE(\"AFTER.TXT\", X)\nRETURN .F.\n";
  const std::string field = "D <ENTER> F <DOWN> <DOWN> R <ENTER> C <ENTER> 4 <CTRL-W> Y Y ";
  struct CASE {
    const char* what;
    std::string keys;
    const char* found;
  } cases[] = {
      {"nothing", "", "T,1,1,4,U,MANGO,BANANA"},
      {"the field list: a field added", field, "T,0,0,4,C,MANGO,PLUM"},
      {"the field list, then the index", field + "I Y ", "T,1,2,4,C,MANGO,BANANA"},
      {"pack", "D <ENTER> P ", "T,1,2,3,U,BANANA,BANANA"},
      {"index rebuild", "D <ENTER> I Y ", "T,1,2,4,U,MANGO,BANANA"},
  };
  for (const char* edition : {"CDX", "MDX", "MTX"}) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(edition) + ": " + c.what);
      TempDir t;
      makecatalogue(t, edition, SYSVAR, MAIN, {{"T.tbl", TBL}, {"DBF.T.fld", DEF}});
      RESULT r = run(t, edition, {"G"}, {{"KST_KEYS", c.keys + "<F10>"}});
      EXPECT_EQ(r.code, 3) << r.err;   // the exit question waits
      EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
      std::string found = readbytes(t.file("cat/AFTER.TXT"));
      if (!found.empty() && found.back() == '\x1A') found.pop_back();
      EXPECT_EQ(found, c.found) << r.screen;
    }
  }
}

// Outside the generator a table open in the application is not set aside: the application's
// own pack of it is refused (in use) and the table keeps its records.
TEST(Designers, AnApplicationsPackOfItsOwnOpenTableIsRefused) {
  TempDir t;
  makecatalogue(t, "CDX", "", "USE T\nGOTO 2\nDELETE\nGEN(\"PACK\", \"T\")\nRETURN .F.\n",
                {{"T.tbl", "FIELD\tN\tC\t10\t0\nROW\tPLUM\nROW\tAPPLE\n"},
                 {"DBF.T.fld", "REMARK1\tN\tC\t10\t0\n"}});
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", ""}});
  EXPECT_EQ(r.code, 3) << r.err;   // the warning waits for its key
  EXPECT_NE(r.screen.find("File in use:  T"), std::string::npos) << r.screen;
  std::string dbf = readbytes(t.file("cat/T.DBF"));
  ASSERT_GT(dbf.size(), 8u);
  EXPECT_EQ(uint8_t(dbf[4]), 2) << "two records";
}

// Labels as a developer reaches them: the quick form builder (CREATE) over a table the start-up
// opened with its rules keeps the field and tag lists, makes the label report from its setup
// screen (page, labels, two a row, across) and its layout taken over from the table, and the
// report prints two labels side by side; the application finds its table open as it was.
TEST(Designers, TheQuickFormBuilderMakesALabelReportOverAnOpenTable) {
  const char ITEMS[] =
      "FIELD\tCODE\tC\t6\t0\nFIELD\tNAME\tC\t20\t0\nFIELD\tSTOCK\tN\t6\t0\nTAG\tCODE\tCODE\n"
      "ROW\tA1\tPen\t5\nROW\tB2\tInk\t7\n";
  const char DEF[] = "REMARK1\tCODE\tC\t6\t0\nREMARK1\tNAME\tC\t20\t0\nREMARK1\tSTOCK\tN\t6\t0\nREMARK2\tCODE\tCODE\n";
  const char MAIN[] =
      "GEN(\"CREATE\",\"ITEMS\")\nMEMOWRITE(\"AFTER.TXT\", ALIAS() + STR(INDEXORD(),1))\n"
      "REP(\"ITEMS_LAB\")\nRETURN .F.\n";
  TempDir t;
  makecatalogue(t, "CDX", "USE ITEMS ORDER CODE\nDBFRELA()\nRETURN .F.\n", MAIN,
                {{"ITEMS.tbl", ITEMS}, {"DBF.ITEMS.fld", DEF}});
  // title, field list, tag list kept; choice 4, the label report made; its setup: width 30,
  // length and body 12, labels, 2 a row, across; the layout of ITEMS one field a line; saved,
  // the menu left; the print settings: output 3 (the print file)
  const std::string keys =
      "<ENTER> <CTRL-W> <CTRL-W> 4 <ENTER> Y 30 <ENTER> 12 <ENTER> 12 <ENTER> 2 <ENTER> 2 <ENTER> 1 "
      "ITEMS <ENTER> Y <CTRL-W> <ESC> <ENTER> 3 <ENTER> <ENTER>";
  RESULT r = run(t, "CDX", {"U"}, {{"KST_KEYS", keys}});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.screen.find("File in use"), std::string::npos) << r.screen;
  EXPECT_FALSE(fs::exists(t.file("cat/ERROR.LOG"))) << big5toutf8(readbytes(t.file("cat/ERROR.LOG")));
  EXPECT_EQ(readbytes(t.file("cat/AFTER.TXT")), "ITEMS1\x1A");
  std::vector<std::string> got;
  for (std::string line : textsplitat(readbytes(t.file("cat/TEMP01.PRN")), '\n')) {
    line.erase(line.find_last_not_of(" \r\x0C\x1A") + 1);
    if (!line.empty()) got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"        CODE:", "        NAME:", "       STOCK:",
                                           "             A1             B2",
                                           "             Pen            Ink",
                                           "                  5              7"}));
}

// The generator's report screen shows and edits a report's layout type, labels a row and their
// order (E, after the totals' titles), kept in the catalogue.
TEST(Designers, TheReportScreenEditsTheLabelSettings) {
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n");
  generator(t, "R <INS> L <ENTER> <ESC> <ENTER> E <ENTER> <ENTER> <ENTER> <ENTER> <ENTER> <ENTER> 2 <ENTER> 3 <ENTER> 1 <CTRL-W>");
  std::string got;
  for (const char* f : {"NO8", "NO9", "SWT1"}) got += alltrim(modulefield(t, "REP.L", f)) + ",";
  EXPECT_EQ(got, "2,3,1,");
}

// The heading of a report's layout is text of the layout: Home goes to the start of its line,
// and what is typed replaces what stood there (a Big5 word over a field's caption); Ctrl+W
// keeps it.
TEST(Designers, TheLayoutsHeadingIsTypedOverFromHome) {
  TempDir t;
  makecatalogue(t, "CDX", "", "RETURN .F.\n", {{"T.tbl", TTBL}});
  generator(t, "R <INS> L <ENTER> <ESC> <ENTER> D T <ENTER> N <CTRL-W>");
  generator(t, "R <ENTER> D <RIGHT> <RIGHT> <HOME> 名稱 <SPACE> <SPACE> <CTRL-W>");
  std::vector<std::string> layout;
  for (std::string line : textsplitat(modulefield(t, "REP.L", "REMARK1"), '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    layout.push_back(line);
  }
  ASSERT_GE(layout.size(), 2u);
  // the first caption typed over, the second where it stood
  std::string head = layout[0];
  head.erase(head.find_last_not_of(' ') + 1);
  EXPECT_EQ(head.rfind("名稱 ", 0), 0u) << head;
  EXPECT_EQ(head.find('N'), std::string::npos) << head;
  EXPECT_EQ(head.back(), 'Q') << head;
}

}  // namespace
