// The definition-table editor over a headless browse: field lists saved and applied to their
// table, Esc leaving the catalogue's bytes as they were, the memo-table editor, template picks.
#include "generator/design/deftab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/hotkeys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "generator/design/layout.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "generator/gendispatch.h"
#include "generator/genhandlers.h"
#include "generator/genstate.h"
#include "lang/bi/bi_whole.h"
#include "catalog/modload.h"
#include "generator/tabdef.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "modules/modwin.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/indexbind.h"
#include "table/arealist.h"
#include "platform/pfile.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "tests/generator/designenv.h"

namespace {

class DefTab : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;
  static inline void (*shown)(const BOXREC&) = nullptr;

  void SetUp() override {
    ASSERT_TRUE(designstart(dir.path));
    main = mainopen();
    asked().clear();
    shown = errorstate.boxshow;
    errorstate.boxshow = [](const BOXREC& box) {
      asked().push_back(box.text);
      if (shown) shown(box);
    };
    for (const char* t : {"DBFFIELD", "ROWS"}) {
      std::string items = columns(t[0] == 'D' ? 6 : 2);
      ASSERT_EQ(modulewrite((std::string("TAB.") + t).c_str(), "REMARK1", items.c_str(), compiled(items).c_str()), 0);
      settab(t);
    }
    areaselect(1);
  }
  void TearDown() override {
    errorstate.boxshow = shown;
    pfuiheadless();
    designstop();
    delete main;
    modtemplatepick = nullptr;
    arealistreset();
    consolereset();
  }

  static void settab(const char* name) {
    char buf[17] = {};
    std::strncpy(buf, name, 16);
    MODSTATE st = modload(buf, "TAB", MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    ASSERT_TRUE(currlock(1));
    for (auto [f, v] : {std::pair{"NO1", 2}, {"NO2", 2}, {"NO3", 14}, {"NO4", 70}, {"NO5", 1}}) curreplacenum(f, v);
    curunlock();
    modrestore(st);
  }

  // The DBF. record of name current in the catalogue, holding the list.
  void definition(const char* name, const std::string& list) {
    ASSERT_EQ(modulewrite((std::string("DBF.") + name).c_str(), "REMARK1", list.c_str(), nullptr), 0);
    char n[17] = {};
    std::strncpy(n, name, 16);
    ASSERT_EQ(modload(n, "DBF", MODMISS_QUIET).status, 0);
    areaselect(1);
  }
  std::string catfield(const char* f) {
    int a = areanum();
    areaselect(CATAREA);
    std::string s = ctypetext(fieldtext(f));
    areaselect(a);
    return s;
  }
  // The texts of the boxes shown since the last call.
  static std::vector<std::string>& asked() {
    static std::vector<std::string> texts;
    return texts;
  }
  static bool askedabout(const char* word) {
    for (const std::string& t : asked())
      if (t.find(word) != std::string::npos) return true;
    return false;
  }
  static void keys(std::initializer_list<const char*> names) { designkeys(names); }
  // The catalogue's files as written (the record cache flushed first).
  std::string catalogue() { return catalogbytes(dir.path); }
};

const char* const FIELDMASK = "    **  ** ***** ";

}  // namespace

TEST_F(DefTab, AFieldListSavedRestructuresItsTableAndCountsItsWidths) {
  definition("CUST2", "NAME\tC\t10\t0\t\"Name\"\r\nQTY\tN\t6\t2\r\nDAY\tD\t8\t0");
  // applied first (created after the question); the first row deleted; accepted; the
  // restructure's question names the field whose data goes
  keys({"<DEL>", "<CTRL-W>"});
  pfscriptkeys({'y', 'y', 'y', 'n'});   // create, delete, rebuild; the modules stay
  deftabedit("DBFFIELD", "REMARK1", "11120", FIELDMASK, 17, true);
  EXPECT_TRUE(askedabout("NAME"));
  EXPECT_EQ(catfield("NO1"), "  2");
  EXPECT_EQ(catfield("NO2"), " 14");
  EXPECT_EQ(catfield("REMARK1").substr(0, 9), "QTY\tN\t6\t2");
  ASSERT_EQ(curuse(dir.file("CUST2.DBF").c_str()), 0);
  CTYPE t;
  curstructtext(t);
  EXPECT_EQ(std::string(ctypetext(t)), "QTY\tN\t6\t2\nDAY\tD\t8\t0");
  ctypefree(t);
  curclose();
}

TEST_F(DefTab, EscLeavesTheCatalogueAsItWas) {
  definition("CUST3", "NAME\tC\t10\t0\r\nQTY\tN\t6\t2");
  pfscriptkeys({'y'});   // created, nothing else changed
  keys({"<CTRL-W>"});
  deftabedit("DBFFIELD", "REMARK1", "11120", FIELDMASK, 17, true);
  ASSERT_TRUE(pfexists(dir.file("CUST3.DBF").c_str()));
  const struct {
    const char* what;
    std::initializer_list<const char*> keys;
    std::initializer_list<int> answers;
  } cases[] = {
      {"Esc", {"<ESC>"}, {}},
      {"a row deleted, then Esc and leave", {"<DEL>", "<ESC>"}, {'y', 'y'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = catalogue();
    keys(c.keys);
    pfscriptkeys(c.answers);
    deftabedit("DBFFIELD", "REMARK1", "11120", FIELDMASK, 17, true);
    EXPECT_TRUE(catalogue() == before);
  }
}

TEST_F(DefTab, MemoTableEditsTheCurrentTablesField) {
  ASSERT_EQ(dbfcreatetext(dir.file("NOTES.DBF").c_str(), "ID\tC\t4\t0\nNOTE\tM\t10\t0"), 0);
  ASSERT_EQ(curuse(dir.file("NOTES.DBF").c_str()), 0);
  curappend();
  curreplace("NOTE", "a\tb\r\nc\td");
  keys({"<DEL>", "<CTRL-W>"});
  pfscriptkeys({'y'});
  EXPECT_EQ(exprvalue("GEN(\"MEMOTAB\",\"ROWS\",\"NOTE\")"), "C:");
  EXPECT_EQ(std::string(ctypetext(fieldtext("NOTE"))), "c\td");
  curclose();
}

TEST_F(DefTab, NewModulesCopyTheirTemplate) {
  ASSERT_EQ(modulewrite("SCR.UI_TEMPLATE", "REMARK1", "layout", nullptr), 0);
  design.designmode = 1;
  areaselect(CATAREA);
  ASSERT_EQ(modfromtemplate("SCR.NEW", "SCR"), 0);
  EXPECT_EQ(std::string(ctypetext(fieldtext("REMARK1"))), "layout");
  EXPECT_EQ(std::string(ctypetext(fieldtext("MODULE"))).substr(0, 7), "SCR.NEW");
  // a help module never has one
  ASSERT_EQ(modfromtemplate("HLP.X", "HLP"), 0);
  EXPECT_EQ(std::string(ctypetext(fieldtext("REMARK1"))), "");
  areaselect(1);
}

namespace {

const char* const FONT = "-16,0,0,0,400,0,0,0,136,3,2,1,49,Noto Sans Mono CJK TC";

class Designers : public DefTab {
 protected:
  void SetUp() override {
    DefTab::SetUp();
    sysvar.genswt = 1;   // run from the generator: its own item lists
    for (auto [t, n] : {std::pair{"SCRFIELD", 18}, {"TABFIELD", 18}, {"REPFIELD", 10}}) {
      std::string items = columns(n);
      ASSERT_EQ(modulewrite((std::string("TAB.") + t).c_str(), "REMARK1", items.c_str(), compiled(items).c_str()), 0);
      settab(t);
    }
    ASSERT_EQ(dbfcreatetext(dir.file("CUST2.DBF").c_str(), "NAME\tC\t10\t0\nQTY\tN\t6\t2"), 0);
    areaselect(1);
    ASSERT_EQ(curuse(dir.file("CUST2.DBF").c_str()), 0);   // the designs' table, open
    // a screen whose items were entered out of order, a browse and a report of the table
    ASSERT_EQ(modulewrite("SCR.CUST2", "REMARK3", "0\t3\t8\t6\tQTY\r\n0\t2\t8\t10\tNAME", nullptr), 0);
    ASSERT_EQ(modulewrite("TAB.CUST2", "REMARK3", "0\t0\t\"Name\"\t10\tNAME\t\"\"", nullptr), 0);
    ASSERT_EQ(modulewrite("REP.CUST2", "REMARK3", "1\t1\t0\t10\tNAME", nullptr), 0);
    for (const char* kind : {"SCR", "TAB", "REP"}) {
      char n[17] = "CUST2";
      MODSTATE st = modload(n, kind, MODMISS_QUIET);
      ASSERT_EQ(st.status, 0);
      ASSERT_TRUE(currlock(1));
      curreplace("SIGN2", "CUST2");
      curreplace("REMARK1", " Name\r\n Qty");
      curreplace("REMARK4", FONT);
      for (auto [f, v] : {std::pair{"NO1", 3}, {"NO2", 3}, {"NO3", 12}, {"NO4", 60}, {"NO6", 60}})
        curreplacenum(f, v);
      curreplacenum("NO5", kind[0] == 'R' ? 6 : 1);   // a report's lines, a window's style
      curunlock();
      modrestore(st);
    }
  }
  // The module record current in the catalogue.
  void current(const char* kind) {
    char n[17] = "CUST2";
    ASSERT_EQ(modload(n, kind, MODMISS_QUIET).status, 0);
    areaselect(1);
  }
};

}  // namespace

TEST_F(Designers, EscInEveryDesignerLeavesTheCatalogueAsItWas) {
  const struct {
    const char* kind;
    void (*run)();
  } cases[] = {{"SCR", scrdef}, {"TAB", tabdef}, {"REP", repdef}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    current(c.kind);
    std::string before = catalogue();
    keys({"<ESC>"});
    c.run();
    EXPECT_TRUE(catalogue() == before);
    EXPECT_EQ(design.designmode, 0);
  }
}

TEST_F(Designers, AScreenDesignIsSavedSortedWithItsPlacementAndFont) {
  current("SCR");
  current("SCR");
  keys({"<CTRL-W>"});
  scrdef();
  EXPECT_EQ(catfield("REMARK3").substr(0, 16), "0\t2\t8\t10\tNAME\t\t\t");
  EXPECT_EQ(catfield("REMARK3").find("QTY") > catfield("REMARK3").find("NAME"), true);
  EXPECT_EQ(catfield("REMARK4"), FONT);   // the face keeps its blanks
  EXPECT_NE(std::atoi(catfield("NO23").c_str()), 0);
  // read back into the window's font when the screen opens again
  LOGFONT f = logfontparse(catfield("REMARK4").c_str());
  EXPECT_STREQ(f.face, "Noto Sans Mono CJK TC");
}

// A column inserted in the browse designer's view: its row is filled in the item list at its
// place and saved there; one left without a field goes again, and an answer of no to the
// question at the last column adds none.
TEST_F(Designers, AColumnInsertedInTheBrowseViewIsFilledInItsItemList) {
  const struct {
    const char* name;
    std::initializer_list<const char*> keys;
    char answer;   // to the question at the last column, 0 none
    const char* fields;   // cell 4 of each saved row; nullptr: nothing saved
  } cases[] = {
      {"inserted before the first", {"<INS>", "QTY", "<ENTER>", "<CTRL-W>", "<CTRL-W>"}, 0, "QTY,NAME"},
      {"added at the end", {"<RIGHT>", "QTY", "<ENTER>", "<CTRL-W>", "<CTRL-W>"}, 'y', "NAME,QTY"},
      {"declined at the end", {"<RIGHT>", "<CTRL-W>"}, 'n', nullptr},
      {"left without a field", {"<INS>", "<CTRL-W>", "<CTRL-W>"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(modulewrite("TAB.CUST2", "REMARK3", "0\t0\t\"Name\"\t10\tNAME\t\"\"", nullptr), 0);
    current("TAB");
    std::string before = catalogue();
    for (const char* k : c.keys) keys({k});
    if (c.answer) pfscriptkeys({c.answer});
    asked().clear();
    tabdef();
    EXPECT_EQ(askedabout("column at the end"), c.answer != 0);
    current("TAB");
    if (!c.fields) {
      EXPECT_TRUE(catalogue() == before);
      continue;
    }
    std::string saved;
    for (const DEFROW& r : defrowsread(catfield("REMARK3").c_str())) saved += (saved.empty() ? "" : ",") + r[4];
    EXPECT_EQ(saved, c.fields);
    EXPECT_FALSE(catfield("OBJ1").empty());
  }
}

// An empty browse in the generator takes over a table's fields as its columns (captions as
// texts) and becomes that table's browse; Esc at the question adds them one by one as before.
TEST_F(Designers, AnEmptyBrowseTakesOverATablesFieldsAsItsColumns) {
  const struct {
    const char* name;
    std::initializer_list<const char*> keys;
    const char* rows;    // REMARK3 afterwards; nullptr: the catalogue as it was
    const char* sign2;
  } cases[] = {
      {"declined", {"<ESC>", "<ESC>", "<ESC>"}, nullptr, ""},   // the question, a first column, the view
      {"taken over", {"<ENTER>", "<CTRL-W>"},
       "0\t\t\"NAME\"\t10\tNAME\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n"
       "0\t\t\"QTY\"\t 6\tQTY\t\t\t\t\t\t\t\t\t\t\t\t\t", "CUST2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(modulewrite("TAB.EMPTY", "REMARK3", "", nullptr), 0);
    char n[17] = "EMPTY";
    ASSERT_EQ(modload(n, "TAB", MODMISS_QUIET).status, 0);
    areaselect(1);   // CUST2 current: offered
    std::string before = catalogue();
    for (const char* k : c.keys) keys({k});
    tabdef();
    EXPECT_EQ(arealookup("CUST2"), 1);   // the design's table stays open
    ASSERT_EQ(modload(n, "TAB", MODMISS_QUIET).status, 0);
    areaselect(1);
    if (!c.rows) {
      EXPECT_TRUE(catalogue() == before);
      continue;
    }
    EXPECT_EQ(catfield("REMARK3"), c.rows);
    EXPECT_EQ(alltrim(catfield("SIGN2")), c.sign2);
    EXPECT_FALSE(catfield("OBJ1").empty());
  }
}

// An empty report takes over a table's fields side by side: the captions as the heading over a
// rule, the detail line under it (a number with decimals printing them all), and a record loop
// over the table from its first record; a report made without a template is a list on an
// 80 x 66 page.
TEST_F(Designers, AnEmptyReportTakesOverATablesFieldsWithItsHeadingAndLoop) {
  areaselect(CATAREA);
  auto pick = modtemplatepick;
  modtemplatepick = nullptr;   // no template offered
  ASSERT_EQ(modfromtemplate("REP.NEWR", "REP"), 0);
  modtemplatepick = pick;
  for (auto [f, v] : {std::pair{"NO3", " 80"}, {"NO5", " 66"}, {"NO6", " 60"}, {"NO8", "  1"}, {"NO11", "  1"}})
    EXPECT_EQ(catfield(f), v) << f;
  areaselect(1);
  keys({"CUST2", "<ENTER>", "<CTRL-W>"});   // the table taken over, side by side (no to one a line)
  pfscriptkeys({'n'});
  char n[17] = "NEWR";
  ASSERT_EQ(modload(n, "REP", MODMISS_QUIET).status, 0);
  areaselect(1);
  repdef();
  ASSERT_EQ(modload(n, "REP", MODMISS_QUIET).status, 0);
  areaselect(1);
  // the heading centred over each column (the last one stretched to the page's edge), a rule,
  // the detail line
  std::vector<std::string> lines;
  for (std::string t = catfield("REMARK1"); !t.empty();) {
    size_t e = t.find("\r\n");
    lines.push_back(t.substr(0, e));
    t = e == std::string::npos ? "" : t.substr(e + 2);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 12), "   NAME     ");
  EXPECT_NE(lines[0].find("QTY"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 13), "---------- --");
  EXPECT_EQ(lines[2], "");
  DEFROWS rows = defrowsread(catfield("REMARK3").c_str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0] + "," + rows[0][1] + "," + rows[0][2] + "," + rows[0][4] + "," + rows[0][6], "1,3,1,NAME,\"NAME\"");
  EXPECT_EQ(rows[1][1] + "," + rows[1][2] + "," + rows[1][4] + "," + rows[1][5], "3,12,QTY,\"999.99\"");
  EXPECT_EQ(alltrim(catfield("REMARK2")), "CUST2 \"\" .NOT.EOF()");
  EXPECT_FALSE(catfield("OBJ1").empty());
}

// Columns swapped (Down on one, Down on the other) or deleted (Del) in the browse designer's
// view: the item list follows and is saved in the view's order.
TEST_F(Designers, ColumnsSwappedOrDeletedInTheBrowseViewFollowInItsItemList) {
  const struct {
    const char* name;
    std::initializer_list<const char*> keys;
    const char* fields;   // cell 4 of each saved row
  } cases[] = {
      {"swapped", {"<DOWN>", "<RIGHT>", "<DOWN>", "<CTRL-W>"}, "QTY,NAME"},
      {"deleted", {"<DEL>", "<CTRL-W>"}, "QTY"},
      {"the second deleted", {"<RIGHT>", "<DEL>", "<CTRL-W>"}, "NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(modulewrite("TAB.CUST2", "REMARK3",
                          "0\t0\t\"Name\"\t10\tNAME\t\"\"\r\n0\t0\t\"Qty\"\t6\tQTY\t\"\"", nullptr), 0);
    current("TAB");
    for (const char* k : c.keys) keys({k});
    tabdef();
    current("TAB");
    std::string saved;
    for (const DEFROW& r : defrowsread(catfield("REMARK3").c_str())) saved += (saved.empty() ? "" : ",") + r[4];
    EXPECT_EQ(saved, c.fields);
  }
}

// Reports follow a saved field list by the places their tables take: the items of the kinds
// of each place the table holds, else only items written with the table's name; in a design
// only the table's own report and labels.
TEST_F(Designers, ReportsFollowAFieldListByTheirTables) {
  const struct {
    const char* module;
    const char* tables;   // REMARK2
    const char* items;
    bool design;
    const char* widths;   // cell 3 of each item afterwards
  } cases[] = {
      {"REP.CUST2", "\"CUST2\",_REP_FM,.T.", "1\t1\t0\t10\tNAME\r\n2\t2\t0\t10\tNAME", false, "20,10"},
      {"REP.ORDERS", "\"ORDERS\",\"\",.T.,CUST2", "1\t1\t0\t10\tNAME\r\n2\t2\t0\t10\tNAME", false, "10,20"},
      {"REP.OTHER", "\"ORDERS\"", "1\t1\t0\t10\tNAME\r\n1\t2\t0\t10\tCUST2->NAME", false, "10,20"},
      {"REP.CUST2_LAB", "", "1\t1\t0\t10\tNAME", true, "20"},
      {"REP.OTHER", "\"CUST2\"", "1\t1\t0\t10\tNAME", true, "10"},
  };
  DEFROWS fields = defrowsread("NAME\tC\t20\t0\t\"Name\"");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + (c.design ? " in a design" : ""));
    ASSERT_EQ(modulewrite(c.module, "REMARK3", c.items, nullptr), 0);
    ASSERT_EQ(modulewrite(c.module, "REMARK2", c.tables, nullptr), 0);
    design.designmode = c.design ? 1 : 0;
    if (!c.design) pfscriptkeys({'y'});   // the modules follow
    fieldsync(fields, "CUST2");
    design.designmode = 0;
    char n[17] = {};
    std::strncpy(n, c.module + 4, 16);
    ASSERT_EQ(modload(n, "REP", MODMISS_QUIET).status, 0);
    std::string widths;
    for (const DEFROW& r : defrowsread(catfield("REMARK3").c_str()))
      widths += (widths.empty() ? "" : ",") + alltrim(r[3]);
    EXPECT_EQ(widths, c.widths);
    if (std::string(c.widths).find("20") != std::string::npos) EXPECT_FALSE(catfield("OBJ1").empty());
  }
}

namespace {

// python3-dbf's view of a table's fields: "NAME C 20 0" each.
std::string pyfields(const std::string& path) {
  const char* script =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], codepage='cp950'); t.open(dbf.READ_ONLY)\n"
      "for n in t.field_names:\n"
      "    i = tuple(t.field_info(n)); print('%s %s %d %d' % (n.upper(), chr(i[0]), i[1], i[2]))\n"
      "for r in t: print('|'.join(str(v).rstrip() for v in r))\n";
  return runoutput("/usr/bin/python3 -c " + shellquote(script) + " " + shellquote(path) + " 2>&1");
}

// The catalogue kstmkcat builds from the system's own modules (the definition tables among
// them), compiled as at start-up.
class Shipped : public DefTab {
 protected:
  void SetUp() override {
    DefTab::SetUp();
    arealistreset();
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(dir.path) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    modcompile(0, 0);
    sysvar.genswt = 1;
    areaselect(1);
  }
};

}  // namespace

// A table defined through the shipped field-list editor, then a screen made from its fields
// in the screen designer: the items sorted, the placement and font stored.
TEST_F(Shipped, ATableAndAScreenFromItsFields) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  definition("CUST2", "NAME\tC\t20\t0\t\"\xA6\x57\xBA\xD9\"\r\nQTY\tN\t8\t2\t\"Qty\"\r\nDAY\tD\t8\t0");   // 名稱
  pfscriptkeys({'y'});   // create the table
  keys({"<CTRL-W>"});
  dbffed("1");
  std::string dbf = dir.file("CUST2.DBF");
  ASSERT_TRUE(pfexists(dbf.c_str()));
  ASSERT_EQ(curuse(dbf.c_str()), 0);
  curappend();
  curreplace("NAME", "\xB4\xFA\xB8\xD5");   // 測試
  curreplace("QTY", "3.5");
  curreplace("DAY", "20240305");
  curcommit();
  EXPECT_EQ(pyfields(dbf), "NAME C 20 0\nQTY N 8 2\nDAY D 8 0\n測試|3.5|2024-03-05\n");

  // the screen: an empty layout takes over the table's fields, then accepted
  ASSERT_EQ(modulewrite("SCR.CUST2", "SIGN2", "CUST2", nullptr), 0);
  char n[17] = "CUST2";
  ASSERT_EQ(modload(n, "SCR", MODMISS_QUIET).status, 0);
  areaselect(1);
  keys({"CUST2", "<ENTER>", "<CTRL-W>"});
  scrdef();
  // QTY renamed in the list (its caption names it), then DAY's row deleted: the renamed field
  // keeps its data, and the question names the field whose data goes
  curclose();
  ASSERT_EQ(modload(n, "DBF", MODMISS_QUIET).status, 0);
  areaselect(1);
  keys({"<DOWN>", "AMOUNT", "<ENTER>", "<DOWN>", "<DEL>", "<CTRL-W>"});
  pfscriptkeys({'y', 'y', 'y'});   // delete, rebuild, the screen follows
  dbffed("1");
  EXPECT_TRUE(askedabout("DAY"));
  EXPECT_EQ(pyfields(dbf), "NAME C 20 0\nAMOUNT N 8 2\n測試|3.5\n");
  EXPECT_EQ(catfield("REMARK1").substr(0, 6), "NAME\tC");
  EXPECT_NE(catfield("REMARK1").find("AMOUNT\tN\t8\t2"), std::string::npos);
  ASSERT_EQ(modload(n, "SCR", MODMISS_QUIET).status, 0);
  areaselect(1);
  std::string items = catfield("REMARK3");
  DEFROWS rows = defrowsread(items.c_str());
  ASSERT_EQ(rows.size(), 3u) << items;
  EXPECT_EQ(rows[0][4], "NAME");
  EXPECT_EQ(rows[1][4], "AMOUNT");   // the renamed field's item follows
  EXPECT_EQ(rows[0][3], "20");
  EXPECT_NE(catfield("REMARK1").find("\xA6\x57\xBA\xD9"), std::string::npos);   // its caption line
  EXPECT_EQ(catfield("REMARK4").find(',') != std::string::npos, true);
  EXPECT_GT(std::atoi(catfield("NO23").c_str()), 0);
}

// MODIFY's structure editor over the table open in the current area: a row deleted and the
// change confirmed rebuild the table, and its definition's field list follows.
TEST_F(Shipped, ModifyEditsTheStructureAndTheDefinitionFollows) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  std::string dbf = dir.file("CUST4.DBF");
  ASSERT_EQ(dbfcreatetext(dbf.c_str(), "CODE\tC\t4\t0\nNAME\tC\t20\t0\nQTY\tN\t8\t2"), 0);
  ASSERT_EQ(modulewrite("DBF.CUST4", "REMARK1", "CODE\tC\t4\t0\t\"Code\"\r\nNAME\tC\t20\t0\t\"Name\"\r\nQTY\tN\t8\t2", nullptr), 0);
  exclset(1);
  ASSERT_EQ(curuse(dbf.c_str()), 0);
  curappend();
  curreplace("CODE", "A1");
  curreplace("QTY", "2");
  keys({"<DOWN>", "<DEL>", "<CTRL-W>"});
  pfscriptkeys({'y', 'y'});   // the row's delete, the rebuild
  exprvalue("MODIFY()");
  EXPECT_NE(errorstate.box.text.find("NAME"), std::string::npos) << errorstate.box.text;
  curclose();
  exclset(0);
  EXPECT_EQ(pyfields(dbf), "CODE C 4 0\nQTY N 8 2\nA1|2.0\n");
  char n[17] = "CUST4";
  ASSERT_EQ(modload(n, "DBF", MODMISS_QUIET).status, 0);
  areaselect(1);
  DEFROWS rows = defrowsread(catfield("REMARK1").c_str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][4], "\"Code\"");   // the caption of the field that stays
  EXPECT_EQ(rows[1][0], "QTY");
}

// DBFSTRU lists the table definitions; Enter shows the chosen table's fields and Enter there
// picks one, with the table's name in cell 16.
TEST_F(Shipped, DbfstruPicksAFieldOfAChosenTable) {
  definition("CUST5", "CODE\tC\t4\t0\t\"Code\"\r\nQTY\tN\t8\t2\t\"Qty\"");
  keys({"<ENTER>", "<DOWN>", "<ENTER>"});
  exprvalue("DBFSTRU()");
  ASSERT_EQ(design.pickedrow.size(), size_t(FIELDCELLS));
  EXPECT_EQ(design.pickedrow[0], "QTY");
  EXPECT_EQ(design.pickedrow[4], "\"Qty\"");
  EXPECT_EQ(design.pickedrow[16], "CUST5");
}

// A new screen module outside a design: the developer picks its template from the shipped
// TAB.TEMPLATE list (Enter) or starts blank (Esc).
TEST_F(Shipped, NewModulesPickTheirTemplate) {
  ASSERT_EQ(modulewrite("SCR.TPL1", "REMARK1", "template layout", nullptr), 0);
  char n[17] = "TPL1";
  ASSERT_EQ(modload(n, "SCR", MODMISS_QUIET).status, 0);
  ASSERT_TRUE(currlock(1));
  curreplace("SWT5", "1");
  curreplace("NAME", "\"Template\"");   // a copy's title starts empty
  curunlock();
  const struct {
    const char* key;
    const char* pick;
    const char* layout;
  } cases[] = {{"SCR.NEW1", "<ENTER>", "template layout"}, {"SCR.NEW2", "<ESC>", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    keys({c.pick});
    areaselect(CATAREA);
    ASSERT_EQ(modfromtemplate(c.key, "SCR"), 0);
    EXPECT_EQ(std::string(ctypetext(fieldtext("MODULE"))).substr(0, 8), c.key);
    EXPECT_EQ(std::string(ctypetext(fieldtext("REMARK1"))), c.layout);
    EXPECT_EQ(std::string(ctypetext(fieldtext("NAME"))).find_first_not_of(' '), std::string::npos);
  }
  areaselect(1);
}

// The quick form builder over a table definition, on the catalogue as kstmkcat ships it (its
// design-mode lists, tag list and report setup screen): the title stored, the field list
// applied to a new table file; then, over the open table, the modules of the design menu.
class QuickForm : public Shipped {
 protected:
  void SetUp() override {
    Shipped::SetUp();
    screeninstall();   // the report setup screen's items
    definition("NEWT", "NAME\tC\t20\t0\r\nQTY\tN\t8\t2");
  }
  // A field of the catalogue record KIND.name ("" when it is missing).
  std::string modfield(const char* kind, const char* name, const char* field) {
    char n[17] = {};
    std::strncpy(n, name, 16);
    MODSTATE st = modload(n, kind, MODMISS_QUIET);
    std::string v = st.status == 0 ? std::string(ctypetext(fieldtext(field))) : std::string();
    modrestore(st);
    return v;
  }
};

TEST_F(QuickForm, CreateMakesTheTableFromItsFieldList) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  keys({"Stock", "<ENTER>", "<CTRL-W>", "<ESC>", "<ESC>"});   // title, fields, tags, menu
  pfscriptkeys({'y', 'y'});
  gen_create("CREATE", "newt");
  EXPECT_EQ(design.designmode, 0);
  EXPECT_EQ(pyfields(dir.file("NEWT.DBF")), "NAME C 20 0\nQTY N 8 2\n");
  char n[17] = "NEWT";
  ASSERT_EQ(modload(n, "DBF", MODMISS_QUIET).status, 0);
  EXPECT_EQ(catfield("NAME").substr(0, 5), "Stock");
  areaselect(1);
}

TEST_F(QuickForm, CreateMakesTheScreenOfTheTable) {
  std::snprintf(sysvar.gentitle, sizeof sysvar.gentitle, "Stock list");   // a new module's title
  keys({"Stock", "<ENTER>", "<CTRL-W>", "<ESC>",   // title, fields, tags
        "<ENTER>", "<ESC>", "<RIGHT>", "<ENTER>",  // the screen made, its designer left
        "<ESC>", "<ESC>"});                        // the menu left
  pfscriptkeys({'y', 'y', 'y', 'y', 'y', 'y', 'y'});
  gen_create("CREATE", "newt");
  EXPECT_EQ(design.designmode, 0);
  EXPECT_EQ(arealookup("NEWT"), 0);   // the table opened for the design is closed again
  char n[17] = "NEWT";
  ASSERT_EQ(modload(n, "SCR", MODMISS_QUIET).status, 0);
  EXPECT_EQ(alltrim(catfield("SIGN2")), "NEWT");
  EXPECT_EQ(catfield("NAME").substr(0, 12), "\"Stock list\"");
  areaselect(1);
  sysvar.gentitle[0] = 0;
}

// CREATE without a table: the table definitions' list; the one picked goes to the builder, Esc
// there builds nothing.
TEST_F(QuickForm, CreateWithoutATablePicksItFromTheDefinitions) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  definition("ZED", "CODE\tC\t4\t0");
  areaselect(CATAREA);   // the catalogue's unique tag, as the start-up builds it
  ASSERT_EQ(curindexbuild(arealist.cur, "SYSTEM\tMODULE\t0\t1\n", BUILDPROD), 0);
  curorderset(1);
  areaselect(1);
  std::string before = catalogue();
  keys({"<ESC>"});
  gen_create("CREATE", "");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_TRUE(catalogue() == before);
  keys({"<DOWN>", "<ENTER>",                                    // the second definition: ZED
        "Codes", "<ENTER>", "<CTRL-W>", "<ESC>", "<ESC>"});    // title, fields, tags, menu
  pfscriptkeys({'y', 'y'});
  gen_create("CREATE", "");
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_FALSE(pfexists(dir.file("NEWT.DBF").c_str()));
  EXPECT_EQ(pyfields(dir.file("ZED.DBF")), "CODE C 4 0\n");
  char n[17] = "ZED";
  ASSERT_EQ(modload(n, "DBF", MODMISS_QUIET).status, 0);
  EXPECT_EQ(catfield("NAME").substr(0, 5), "Codes");
  EXPECT_EQ(modulefind("TAB.MODLIST"), -1);
  areaselect(1);
}

TEST_F(QuickForm, CreateLeftAtItsFirstStepChangesNothing) {
  const struct {
    const char* what;
    const char* table;
  } cases[] = {{"Esc at the title", "NEWT"}, {"no definition of the table", "NOSUCH"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = catalogue();
    keys({"<ESC>"});
    pfscriptkeys({13});
    gen_create("CREATE", c.table);
    EXPECT_TRUE(catalogue() == before);
    EXPECT_FALSE(pfexists(dir.file("NEWT.DBF").c_str()));
    EXPECT_EQ(design.designmode, 0);
  }
}

// A tag typed in CREATE's tag list is stored with the tag count, and the new table is packed and
// indexed by it.
TEST_F(QuickForm, CreateIndexesTheNewTableByItsTags) {
  keys({"Stock", "<ENTER>", "<CTRL-W>",                                  // title, fields
        "BYNAME", "<ENTER>", "NAME", "<ENTER>", "<CTRL-W>",   // one tag, Enter to the next cell
        "<ESC>"});                                                        // the menu left
  pfscriptkeys({'y'});   // the table made
  gen_create("CREATE", "NEWT");
  EXPECT_FALSE(askedabout("Module not found:"));
  char n[17] = "NEWT";
  ASSERT_EQ(modload(n, "DBF", MODMISS_QUIET).status, 0);
  EXPECT_EQ(catfield("REMARK2").substr(0, 12), "BYNAME\tNAME\t");
  EXPECT_EQ(catfield("NO3"), "  1");
  areaselect(1);
  ASSERT_EQ(curuse(dir.file("NEWT.DBF").c_str()), 0);
  EXPECT_EQ(curtagcount(), 1);
  CTYPE tag = curtagname(1), expr = curtagexpr(1);
  EXPECT_EQ(std::string(ctypetext(tag)), "BYNAME");
  EXPECT_EQ(std::string(ctypetext(expr)), "NAME");
  ctypefree(tag);
  ctypefree(expr);
  curclose();
}

// Each choice of the design menu makes the table's module from a blank record, stamped with the
// quoted title and the table (a report: its data table, start and while condition); a report's
// setup screen comes first and keeps what was typed. Esc at the designer saves no design.
TEST_F(QuickForm, EachDesignChoiceMakesAStampedModule) {
  std::snprintf(sysvar.gentitle, sizeof sysvar.gentitle, "Stock");   // the new modules' title
  keys({"Stock", "<ENTER>", "<CTRL-W>", "<ESC>", "<ESC>"});   // the table made, the menu left
  pfscriptkeys({'y', 'y'});
  gen_create("CREATE", "NEWT");
  ASSERT_TRUE(pfexists(dir.file("NEWT.DBF").c_str()));
  const std::string reportsource = "NEWT \"\" .NOT.EOF()";   // every record, as a report runs it
  const struct {
    const char* kind;
    const char* name;
    std::vector<const char*> menu;     // to the choice
    std::vector<const char*> design;   // the setup screen and the designer
    const char* sign2;
    const char* remark2;
    const char* settings;   // a report's NO3, NO5, NO6, NO8 after its setup screen
  } cases[] = {
      // an empty layout first offers another module's (a browse: its first column): Esc, then
      // Esc leaves the designer
      {"SCR", "NEWT", {}, {"<ESC>", "<ESC>"}, "NEWT", "", nullptr},
      {"TAB", "NEWT", {"<RIGHT>"}, {"<ESC>", "<ESC>"}, "NEWT", "", nullptr},
      {"REP", "NEWT", {"<RIGHT>", "<RIGHT>"},
       {"80", "<ENTER>", "66", "<ENTER>", "60", "<ENTER>", "1", "<CTRL-W>", "<ESC>", "<ESC>"}, "",
       reportsource.c_str(), " 80, 66, 60,  1"},
      {"REP", "NEWT_LAB", {"<RIGHT>", "<RIGHT>", "<RIGHT>"}, {"<ESC>", "<ESC>", "<ESC>"}, "",
       reportsource.c_str(), " 80, 66, 60,  1"},   // Esc at the setup screen: a new report's page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "." + c.name);
    asked().clear();
    keys({"<ENTER>", "<CTRL-W>", "<ESC>"});   // the title and field list kept, no tags
    for (const char* k : c.menu) keys({k});
    keys({"<ENTER>"});
    for (const char* k : c.design) keys({k});
    keys({"<ESC>"});   // the menu left
    pfscriptkeys({'y', 'y'});   // the empty tag list left, the module made
    gen_create("CREATE", "NEWT");
    EXPECT_FALSE(askedabout("Module not found:"));
    EXPECT_EQ(design.designmode, 0);
    EXPECT_EQ(sysvar.genrecn, 0);
    std::string key = modfield(c.kind, c.name, "MODULE");
    ASSERT_EQ(alltrim(key), std::string(c.kind) + "." + c.name);
    EXPECT_EQ(alltrim(modfield(c.kind, c.name, "NAME")), "\"Stock\"");
    EXPECT_EQ(alltrim(modfield(c.kind, c.name, "SIGN2")), c.sign2);
    EXPECT_EQ(modfield(c.kind, c.name, "REMARK2"), c.remark2);
    // Esc at the designer: no item rows, compiled items or layout
    for (const char* f : {"REMARK1", "REMARK3", "OBJ1"}) EXPECT_EQ(modfield(c.kind, c.name, f), "") << f;
    if (c.settings) {
      std::string s;
      for (const char* f : {"NO3", "NO5", "NO6", "NO8"})
        s += std::string(s.empty() ? "" : ",") + modfield(c.kind, c.name, f);
      EXPECT_EQ(s, c.settings);
    }
  }
  EXPECT_EQ(arealookup("NEWT"), 0);
  sysvar.gentitle[0] = 0;
}

// The settings lists of the catalogue kstmkcat ships: each opens over its own record, whatever
// module is current (here a table definition), and a row typed there and kept lands in that
// record (TITLE also picks the title number); the tag list edits the current table definition.
TEST_F(Shipped, SettingsListsOpenOverTheirOwnRecords) {
  definition("SETT", "NAME\tC\t20\t0");
  std::string before = catfield("REMARK2");
  struct RUNNING {   // USERFUN and DBFMTX are the generator's
    RUNNING() { gen.running = true; }
    ~RUNNING() { gen.running = false; }
  } running;
  const struct {
    const char* command;
    const char* argument;
    const char* kind;
    const char* record;
    const char* field;
    const char* typed;
    const char* stored;   // the field's beginning afterwards
  } cases[] = {
      {"PHRASE", "", "TAB", "PHRASE", "REMARK2", "Hello", "Hello"},   // the generator's phrases
      {"TITLE", "", "TAB", "TITLE", "REMARK1", "ACME", "ACME\t"},
      {"PRINTER", "", "TAB", "PRINTER", "REMARK1", "Laser", "Laser\t"},
      {"USERFUN", "", "TAB", "USERFUN", "REMARK1", "INT.F1", "INT.F1\t"},
      {"DBFMTX", "1", "DBF", "SETT", "REMARK2", "BYNAME", "BYNAME\t\t\t\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    asked().clear();
    wholegen.titleno = 0;
    keys({c.typed, "<ENTER>", "<CTRL-W>"});   // the empty list's new row filled, kept
    gencmd(c.command, c.argument);
    EXPECT_FALSE(askedabout("Module not found:"));
    char n[17] = {};
    std::strncpy(n, c.record, 16);
    MODSTATE st = modload(n, c.kind, MODMISS_QUIET);
    ASSERT_EQ(st.status, 0);
    std::string stored = ctypetext(fieldtext(c.field));
    modrestore(st);
    EXPECT_EQ(stored.substr(0, std::strlen(c.stored)), c.stored) << stored;
    if (std::strcmp(c.command, "TITLE") == 0) {
      EXPECT_EQ(wholegen.titleno, 1);
    }
    if (std::strcmp(c.command, "DBFMTX") != 0) {
      EXPECT_EQ(catfield("REMARK2"), before);   // the current module's
    }
  }
  EXPECT_EQ(catfield("NO3"), "  1");   // the tag count
}

// The user functions' list: leaving it for another window on a row opens that row's program in
// its generator screen, then the list runs again until Esc; Esc and Ctrl+W open nothing.
TEST_F(Shipped, AUserFunctionsRowOpensItsProgram) {
  ASSERT_EQ(modulewrite("TAB.USERFUN", "REMARK1", "INT.F1\t1\tC\r\nINT.F2\t0\tN", nullptr), 0);
  ASSERT_EQ(modulewrite("INT.F2", "REMARK3", "RETURN 1\r\n", nullptr), 0);
  char n[17] = "F2";
  ASSERT_EQ(modload(n, "INT", MODMISS_QUIET).status, 0);
  const std::string program = "SCR.INTPGEN " + std::to_string(currecno());
  areaselect(1);
  static std::vector<std::string> shown;   // the current window and GEN_RECN at each F2
  hotkeyinit();
  hotkeyset([] { shown.push_back(windowkey(win.current) + " " + std::to_string(sysvar.genrecn)); }, -1, 0, "",
            nullptr, nullptr);
  struct RUNNING {
    RUNNING() { gen.running = true; }
    ~RUNNING() { gen.running = false; }
  } running;
  CTextViewWnd* other = nullptr;
  ASSERT_EQ(scropen("PRINTER", nullptr, 0, false, nullptr, &other), 0);
  ASSERT_NE(other, nullptr);
  const struct {
    const char* what;
    const char* leave;   // null: a click on the other window
    std::vector<std::string> shown;
  } cases[] = {
      {"another window", nullptr, {"SCR.INTPGEN", "TAB.USERFUN"}},
      {"Esc", "<ESC>", {}},
      {"Ctrl+W", "<CTRL-W>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    keys({"<DOWN>"});   // INT.F2's row
    if (c.leave) {
      keys({c.leave});
    } else {
      hlscriptclick(other->frameid(), 5, 5);
      keys({"<HOME>",          // the click is taken with the next key
            "<F2>", "<ESC>",   // the program's screen
            "<F2>", "<ESC>"});  // the list again
    }
    gencmd("USERFUN", "");
    EXPECT_EQ(hlscriptsize(), 0u);
    std::vector<std::string> windows;
    for (const std::string& s : shown) windows.push_back(s.substr(0, s.find(' ')));
    EXPECT_EQ(windows, c.shown);
    if (!shown.empty()) EXPECT_EQ(shown[0], program);   // on INT.F2's record
    EXPECT_EQ(modulefind("SCR.INTPGEN"), -1);
    EXPECT_EQ(modulefind("TAB.USERFUN"), -1);
  }
  ::moduleclose("SCR.PRINTER", 0, "");
  hotkeyfree(hotkeyhead);
}

// The syntax table and the key definitions as shipped: each browse holds its own record's rows,
// whatever module is current (here a table definition whose field list begins NAME).
TEST_F(Shipped, SyntaxAndKeyListsShowTheirOwnRecords) {
  definition("SETT", "NAME\tC\t20\t0");
  static std::string window, page;
  hotkeyinit();
  hotkeyset([] {
    window = windowkey(win.current);
    page.clear();
    if (auto* b = dynamic_cast<CBrowseWnd*>(win.current))
      for (const auto& row : b->m_text) {
        for (const std::string& cell : row) page += cell + "\t";
        page += "\n";
      }
  }, -1, 0, "", nullptr, nullptr);
  struct RUNNING {   // INTSYX is the generator's
    RUNNING() { gen.running = true; }
    ~RUNNING() { gen.running = false; }
  } running;
  const struct {
    const char* command;
    const char* shows;   // the record's first row
  } cases[] = {{"INTSYX", "KESTRA command syntax table"}, {"KEYDEF", "<CTRL-W>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    asked().clear();
    window.clear();
    keys({"<F2>", "<ESC>"});
    gencmd(c.command, "");
    EXPECT_EQ(hlscriptsize(), 0u);
    EXPECT_FALSE(askedabout("Module not found:"));
    EXPECT_EQ(window, std::string("TAB.") + c.command);
    EXPECT_NE(page.substr(0, page.find('\n')).find(c.shows), std::string::npos) << page.substr(0, 200);
    EXPECT_EQ(page.find("NAME\tC"), std::string::npos);
    EXPECT_EQ(alltrim(catfield("MODULE")), "DBF.SETT");
  }
  hotkeyfree(hotkeyhead);
}

// The bitmap table's list over SYSBMP: its menu's R reads the current record's file (a missing
// one is warning 24 with its name).
TEST_F(Shipped, BitmapListOpensOverTheBitmapTable) {
  std::string path = dir.file("SYSBMP.DBF");
  ASSERT_EQ(dbfcreatetext(path.c_str(), "FUN_NAME\tC\t10\t0\nFILE_NAME\tC\t30\t0"), 0);
  areaselect(5);
  ASSERT_EQ(curuse(path.c_str()), 0);
  curappend();
  curreplace("FUN_NAME", "LOGO");
  curreplace("FILE_NAME", "LOGO.BMP");
  curcommit();
  areaselect(1);
  gendispatchinstall();   // the menu's GEN
  asked().clear();
  keys({"R", "<ESC>"});
  pfscriptkeys({13});   // the warning seen
  gencmd("SYSBMP", "");
  EXPECT_FALSE(askedabout("Module not found:"));
  EXPECT_TRUE(askedabout("LOGO.BMP"));
  EXPECT_EQ(areanum(), 1);
  areaselect(5);
  curclose();
  areaselect(1);
}
