// Field lists and table files, items made from fields.
#include "generator/tabdef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "console/texteditor.h"
#include "console/winstate.h"
#include "generator/design/layout.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// python3-dbf's view: "NAME C 20 0" per field, then each record's values joined by "|"
// (texts decoded from Big5 and printed as UTF-8, trailing blanks cut).
const char* const PYSCRIPT = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp950')
t.open(dbf.READ_ONLY)
for n in t.field_names:
    i = tuple(t.field_info(n))
    print('F %s %s %d %d' % (n.upper(), chr(i[0]), i[1], i[2]))
for r in t:
    print('R ' + '|'.join(str(v).rstrip() if v is not None else '' for v in r))
t.close()
)PY";

std::vector<std::string> pyread(const std::string& path) {
  std::string out = runoutput("/usr/bin/python3 -c " + shellquote(PYSCRIPT) + " " + shellquote(path) + " 2>&1");
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class TabDef : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    resolveset.datadir = dir.path + "/";
    design = DESIGNSTATE();
    ASSERT_EQ(cataloguecreate(dir.file("SYSTEM.DBF").c_str()), 0);
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    areaselect(1);
  }
  void TearDown() override { moduleclose(); }

  // A DBF. record holding the field list, current in the catalogue.
  void definition(const char* name, const std::string& list) {
    std::string key = std::string("DBF.") + name;
    ASSERT_EQ(modulewrite(key.c_str(), "REMARK1", list.c_str(), nullptr), 0);
    char n[17];
    std::snprintf(n, sizeof n, "%s", name);
    MODSTATE s = modload(n, "DBF", MODMISS_QUIET);
    ASSERT_EQ(s.status, 0);
    areaselect(1);
  }
  std::string remark1() {
    int a = areanum();
    areaselect(CATAREA);
    std::string s = ctypetext(fieldtext("REMARK1"));
    areaselect(a);
    return s;
  }
};

const char* const BIG5 = "\xB4\xFA\xB8\xD5";   // 測試

}  // namespace

TEST(ItemRows, PictureWidths) {
  const struct {
    const char *picture, *caption;
    int width, want;
  } cases[] = {
      {"XXXXX", "", 10, 5},
      {"\"999.99\"", "", 6, 6},
      {"\"@M 5,20,30\"", "", 10, 30},        // the third piece of a memo picture
      {"@W 3,10,12", "", 10, 12},
      {"", "", 20, 20},                      // no picture: the field's width
      {"", "", 0, 1},
      {"XX", "\"A long caption\"", 2, 14},   // a quoted caption widens the item
      {"XXXXXXXXXXXXXXXX", "\"AB\"", 2, 16},
      {"@!", "", 120, 120},                  // a function without a template: three digits whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(picwidth(c.picture, c.caption, c.width), c.want);
  }
}

TEST(ItemRows, ItemsFromAFieldRow) {
  sysvarreset();
  DEFROW own = {"NAME", "C", "12", "0", "\"Name\"", "XXXXXXXXXXXX", "", "", "h8", "h9", "", "h11"};
  own.resize(17);
  DEFROW other = own;
  other[16] = "ORDERS";
  DEFROW sys = own;
  sys[16] = "SYSTEM";
  const struct {
    const DEFROW* source;
    int kind;
    const char* table;
    std::string kindcell, fieldcell, width, caption;
  } cases[] = {
      {&own, 0, "CUST", "0", "NAME", "12", ""},
      {&own, 1, "CUST", "0", "NAME", "12", "\"Name\""},       // browse caption in cell 2
      {&other, 1, "CUST", "1", "ORDERS->NAME", "12", "\"Name\""},
      {&other, 0, "", "0", "NAME", "12", ""},                 // no own table: as its own
      {&sys, 1, "CUST", "0", "NAME", "12", "\"Name\""},
      {&sys, 2, "CUST", "E", "NAME", "12", ""},
      {&own, 3, "CUST", "1", "NAME", "12", "\"Name\""},       // report caption in cell 6
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    DEFROWS rows(1);
    ASSERT_TRUE(itemfromdef(rows, 0, c.kind, c.table, c.source));
    EXPECT_EQ(rows[0][0], c.kindcell);
    EXPECT_EQ(rows[0][4], c.fieldcell);
    EXPECT_EQ(rows[0][3], c.width);
    EXPECT_EQ(rows[0][5], "XXXXXXXXXXXX");
    EXPECT_EQ(rows[0][c.kind == 1 ? 2 : 6], c.caption);
    if (c.kind <= 1) EXPECT_EQ(rows[0][9], "h8");   // source cell 8 goes to item cell 9
  }
  // a definition row copies its cells; single cells take the field's name
  DEFROWS rows(1);
  ASSERT_TRUE(itemfromdef(rows, 0, 4, "CUST", &other));
  EXPECT_EQ(rows[0][0], "NAME");
  EXPECT_EQ(rows[0][2], "12");
  ASSERT_TRUE(itemfromdef(rows, 0, 6, "CUST", &other));
  EXPECT_EQ(rows[0][0], "ORDERS");
  EXPECT_EQ(rows[0][1], "NAME");
  // a width of three digits is written whole
  DEFROW wide = {"NOTE", "C", "200", "0"};
  wide.resize(17);
  ASSERT_TRUE(itemfromdef(rows, 0, 0, "CUST", &wide));
  EXPECT_EQ(rows[0][3], "200");
  // nothing picked: nothing filled
  design.pickedrow.clear();
  EXPECT_FALSE(itemfromdef(rows, 0, 0, "CUST", nullptr));
}

TEST_F(TabDef, HeadingLinesOfItems) {
  DEFROWS rows = {{"1", "1", "1", "6", "A", "", "\"AB\""},
                  {"1", "1", "8", "4", "B", "", "\"CDEF\""},
                  {"0", "1", "14", "4", "C", "", "\"NO\""},   // not a table item
                  {"2", "2", "1", "6", "D", "", "\"X\""}};
  const struct {
    char fill;
    bool centre;
    const char* want;
  } cases[] = {
      {' ', true, "  AB   CDEF\n  X"},
      {' ', false, "AB     CDEF\nX"},
      {'-', true, "  AB   CDEF\n------ ----\n  X\n------"},
  };
  for (const auto& c : cases) EXPECT_EQ(gettabcols(rows, c.fill, c.centre), c.want) << c.fill << c.centre;
}

// A caption longer than its column is cut at a whole Big5 character (訂單號碼 over 6 or 7
// columns gives 訂單號), never into the next column's heading.
TEST_F(TabDef, AHeadingLongerThanItsColumnIsCutAtAWholeCharacter) {
  const std::string four = "\"\xAD\x71\xB3\xE6\xB8\xB9\xBD\x58\"", three = "\xAD\x71\xB3\xE6\xB8\xB9";
  for (const char* width : {"6", "7"}) {
    SCOPED_TRACE(width);
    DEFROWS rows = {{"1", "1", "1", width, "A", "", four}, {"1", "1", "9", "4", "B", "", "\"XY\""}};
    EXPECT_EQ(gettabcols(rows, ' ', false), three + "  XY");
    EXPECT_EQ(gettabcols(rows, '-', true).substr(0, 10), three + "   X");
  }
}

// Insert in a screen layout takes the field picked from a field list: its label, its width and
// an item row made from the field (another table's field gets kind "1" and "TABLE->FIELD");
// the pick is used up; without one nothing is offered.
TEST_F(TabDef, ALayoutsInsertTakesThePickedField) {
  layoutinstall();
  ASSERT_NE(edithooks.fieldpick, nullptr);
  ASSERT_EQ(modulewrite("SCR.CUSTF", "SIGN2", "CUST", nullptr), 0);
  char n[] = "CUSTF";
  MODSTATE st = modload(n, "SCR", MODMISS_QUIET);
  ASSERT_EQ(st.status, 0);
  areaselect(1);
  std::string label;
  int width = 0;
  std::vector<std::string> cells;
  design.pickedrow.clear();
  EXPECT_FALSE(edithooks.fieldpick(&label, &width, &cells));
  design.pickedrow = {"QTY", "N", "6", "2", "\"Qty\""};
  design.pickedrow.resize(FIELDCELLS);
  design.pickedrow[16] = "ORD";
  uint8_t mode = win.editormode;
  win.editormode = 0;   // a screen's layout
  ASSERT_TRUE(edithooks.fieldpick(&label, &width, &cells));
  win.editormode = mode;
  EXPECT_NE(label.find("Qty"), std::string::npos) << label;
  EXPECT_EQ(width, 6);
  ASSERT_GT(cells.size(), 4u);
  EXPECT_EQ(cells[0], "1");
  EXPECT_EQ(cells[4], "ORD->QTY");
  EXPECT_TRUE(design.pickedrow.empty());
  modrestore(st);
  edithooks.fieldpick = nullptr;
}

TEST(ItemRows, SortByRowThenColumnKeepsFixedRows) {
  DEFROWS rows = {{"0", "3", "5"}, {"0", "1", "9"}, {"4", "9", "1"}, {"0", "1", "2"}};
  itemsort(rows, true);
  // kind "4" is never compared first: the rows before it sort, it keeps its place ahead of them
  EXPECT_EQ(defrowstext(rows, 3), "0\t1\t9\r\n0\t3\t5\r\n4\t9\t1\r\n0\t1\t2");
  itemsort(rows, false);
  EXPECT_EQ(defrowstext(rows, 3), "0\t1\t2\r\n0\t1\t9\r\n0\t3\t5\r\n4\t9\t1");
}

TEST(FieldLists, RowsFollowAStructureText) {
  const struct {
    const char* text;
    const char* rows;
    const char* want;   // cells 0 to 4
  } cases[] = {
      {"A\tC\t5\t0\nB\tN\t8\t2", "A\tC\t4\t0\tcapA\nB\tN\t8\t2\tcapB", "A C 5 0 capA|B N 8 2 capB"},
      {"B\tN\t8\t2\nA\tC\t5\t0", "A\tC\t5\t0\tcapA\nB\tN\t8\t2\tcapB", "B N 8 2 capB|A C 5 0 capA"},
      {"A\tC\t5\t0\nX\tD\t8\t0", "A\tC\t5\t0\tcapA\nB\tN\t8\t2\tcapB", "A C 5 0 capA|X D 8 0 "},
      {"A\tC\t5\t0", "A\tC\t5\t0\tcapA\nB\tN\t8\t2\tcapB", "A C 5 0 capA"},
      {"A\tC\t5\t0\nB\tN\t8\t2", "", "A C 5 0 |B N 8 2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DEFROWS rows = defrowsread(c.rows);
    rowsmerge(c.text, rows);
    std::string got;
    for (const DEFROW& r : rows) {
      if (!got.empty()) got += "|";
      for (int i = 0; i < 5; i++) got += (i ? " " : "") + (i < int(r.size()) ? r[size_t(i)] : "");
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(FieldLists, RenamesByCaption) {
  const struct {
    const char *before, *after, *want;
  } cases[] = {
      {"A\tC\t5\t0\tcapA\nB\tN\t8\t2\tcapB", "A\tC\t5\t0\tcapA\nBB\tN\t8\t2\tcapB", "BB\tB"},
      // a field inserted above a renamed one: its caption still names it
      {"A\tC\t5\t0\tcapA\nB\tN\t8\t2\tcapB", "X\tC\t1\t0\t\nA\tC\t5\t0\tcapA\nBB\tN\t8\t2\tcapB", "BB\tB"},
      // a new field of the same type in a dropped field's place is a new field, not that one
      {"A\tC\t5\t0\nB\tN\t8\t2", "A\tC\t5\t0\nC\tN\t8\t2", ""},
      {"A\tC\t5\t0\tcapA\nB\tN\t8\t2\tcapB", "A\tC\t5\t0\tcapA\nC\tN\t8\t2\tcapC", ""},
      {"A\tC\t5\t0\nB\tN\t8\t2", "A\tC\t5\t0\nB\tN\t8\t2\nC\tD\t8\t0", ""},
      {"A\tC\t5\t0\nB\tN\t8\t2", "A\tC\t5\t0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(fieldrenames(defrowsread(c.before), defrowsread(c.after)), c.want);
  }
  EXPECT_EQ(fieldsdropped("A\tC\t5\t0\nB\tN\t8\t2\nC\tD\t8\t0", "A\tC\t5\t0\nBB\tN\t8\t2", "BB\tB"), "C");
}

TEST(FieldLists, TableNames) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"CUST2", true}, {"A_1", true}, {"ABCDEFGH", true}, {"ABCDEFGHI", false},
               {"", false},     {"../X", false}, {"A/B", false}, {"..", false}, {"A B", false},
               {"C:X", false},  {"A\\B", false}, {"\xA4\x40", false}};
  for (const auto& c : cases) EXPECT_EQ(tablenameok(c.name), c.ok) << c.name;
}

TEST_F(TabDef, CreateRestructureAndRenameKeepData) {
  std::string list = std::string("NAME\tC\t10\t0\t\"Name\"\r\nQTY\tN\t6\t2\t\"Qty\"\r\nDAY\tD\t8\t0\t\"Day\"");
  definition("CUST2", list);
  pfscriptkeys({'y'});
  EXPECT_EQ(dbfmodsync("CUST2", nullptr), 0);
  std::string dbf = dir.file("CUST2.DBF");
  ASSERT_TRUE(fileprobe(dbf.c_str()));
  // records: a Big5 name, a quantity and a date
  areaselect(1);
  ASSERT_EQ(curuse(dbf.c_str()), 0);
  curappend();
  curreplace("NAME", BIG5);
  curreplace("QTY", "12.50");
  curreplace("DAY", "20240305");
  curclose();
  if (pydbfavailable()) {
    EXPECT_EQ(pyread(dbf), (std::vector<std::string>{"F NAME C 10 0", "F QTY N 6 2", "F DAY D 8 0",
                                                     "R 測試|12.5|2024-03-05"}));
  }
  // QTY renamed to AMOUNT and a field inserted above it, DAY dropped: the question names DAY
  DEFROWS before = defrowsread(list.c_str());
  DEFROWS after = defrowsread("NAME\tC\t10\t0\t\"Name\"\r\nCODE\tC\t3\t0\t\r\nAMOUNT\tN\t6\t2\t\"Qty\"");
  std::string renames = fieldrenames(before, after);
  EXPECT_EQ(renames, "AMOUNT\tQTY");
  std::string text = "NAME\tC\t10\t0\nCODE\tC\t3\t0\nAMOUNT\tN\t6\t2";
  pfscriptkeys({'y'});
  EXPECT_EQ(dbfsync("CUST2", text.c_str(), &after, false, renames.c_str()), 0);
  EXPECT_NE(errorstate.box.text.find("DAY"), std::string::npos) << errorstate.box.text;
  if (pydbfavailable()) {
    EXPECT_EQ(pyread(dbf), (std::vector<std::string>{"F NAME C 10 0", "F CODE C 3 0",
                                                     "F AMOUNT N 6 2", "R 測試||12.5"}));
  }
  // declined: the table stays and the rows follow it
  DEFROWS rows = defrowsread("NAME\tC\t10\t0\r\nAMT2\tN\t6\t2");
  pfscriptkeys({'n'});
  EXPECT_EQ(dbfsync("CUST2", "NAME\tC\t10\t0\nAMT2\tN\t6\t2", &rows, false), 1);
  EXPECT_EQ(defrowstext(rows, 4), "NAME\tC\t10\t0\r\nCODE\tC\t3\t0\r\nAMOUNT\tN\t6\t2");
  // a table in use is left alone
  areaselect(2);
  ASSERT_EQ(curuse(dbf.c_str()), 0);
  areaselect(1);
  pfscriptkeys({13});
  EXPECT_EQ(dbfsync("CUST2", "NAME\tC\t10\t0", nullptr, false), 1);
  EXPECT_EQ(errorstate.box.text.rfind("File in use", 0), 0u) << errorstate.box.text;
  areaselect(2);
  curclose();
}

// A field deleted and a new field of the same type put in its place: the new field is empty
// (no old data reaches it) and the restructure question names the field whose data goes.
TEST_F(TabDef, ANewFieldInADeletedFieldsPlaceGetsNoneOfItsData) {
  std::string list = "NAME\tC\t10\t0\t\"Name\"\r\nQTY\tN\t6\t2\t\"Qty\"";
  definition("CUST3", list);
  pfscriptkeys({'y'});
  ASSERT_EQ(dbfmodsync("CUST3", nullptr), 0);
  std::string dbf = dir.file("CUST3.DBF");
  areaselect(1);
  ASSERT_EQ(curuse(dbf.c_str()), 0);
  curappend();
  curreplace("NAME", "ONE");
  curreplace("QTY", "12.50");
  curclose();
  DEFROWS before = defrowsread(list.c_str());
  DEFROWS after = defrowsread("NAME\tC\t10\t0\t\"Name\"\r\nPRICE\tN\t6\t2\t\"Price\"");
  std::string renames = fieldrenames(before, after);
  EXPECT_EQ(renames, "");
  pfscriptkeys({'y'});
  EXPECT_EQ(dbfsync("CUST3", "NAME\tC\t10\t0\nPRICE\tN\t6\t2", &after, false, renames.c_str()), 0);
  EXPECT_NE(errorstate.box.text.find("QTY"), std::string::npos) << errorstate.box.text;
  if (pydbfavailable()) {
    std::vector<std::string> got = pyread(dbf);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "F PRICE N 6 2");
    EXPECT_EQ(got[2].find("12.5"), std::string::npos) << got[2];
  }
  areaselect(1);
  ASSERT_EQ(curuse(dbf.c_str()), 0);
  EXPECT_EQ(alltrim(fieldbytes("PRICE")), "");
  curclose();
}

// The screens of a table follow its changed field list after message 42's second piece is
// answered yes: the item's width follows, the record carries the stamp (OWNER the user), and the
// message window, opened on a blank PROC_NOW, closes only itself: a popup open before stays.
// The restructure question is message 42's first piece with the table's name.
TEST_F(TabDef, ScreensFollowTheFieldsUnderTheStampAndTheirOwnMessageWindow) {
  ASSERT_EQ(modulewrite("SCR.CUSTF", "SIGN2", "CUST4", nullptr), 0);
  ASSERT_EQ(modulewrite("SCR.CUSTF", "REMARK3", "0\t1\t8\t4\tCODE\t\"@!\"", nullptr), 0);
  std::snprintf(sysvar.usercode, sizeof sysvar.usercode, "ZQ");
  sysvar.procnow[0] = 0;
  msgpopup("OTHER", 0, -1, -1, 1);
  int top = errorstate.popuptop;
  DEFROWS fields = defrowsread("CODE\tC\t6\t0");
  pfscriptkeys({'y'});
  fieldsync(fields, "CUST4");
  EXPECT_EQ(errorstate.box.text.rfind(msgpiece(MSG_TABLEASKS, 1), 0), 0u) << errorstate.box.text;
  EXPECT_EQ(errorstate.popuptop, top);
  ASSERT_GE(top, 0);
  EXPECT_EQ(errorstate.popups[top].text, "OTHER");
  msgpopup(nullptr, 0, -1, -1, 0);
  char n[17] = "CUSTF";
  MODSTATE st = modload(n, "SCR", MODMISS_QUIET);
  ASSERT_EQ(st.status, 0);
  EXPECT_NE(fieldbytes("REMARK3").find("\t 6\tCODE"), std::string::npos) << fieldbytes("REMARK3");
  EXPECT_EQ(alltrim(fieldbytes("OWNER")), "ZQ");
  EXPECT_FALSE(alltrim(fieldbytes("DATE")).empty());
  modrestore(st);
  sysvar.usercode[0] = 0;

  // the restructure question: message 42's first piece, then the name
  definition("CUST4", "CODE\tC\t4\t0");
  pfscriptkeys({'y'});
  ASSERT_EQ(dbfmodsync("CUST4", nullptr), 0);
  DEFROWS rows = defrowsread("CODE\tC\t6\t0");
  pfscriptkeys({'n'});
  EXPECT_EQ(dbfsync("CUST4", "CODE\tC\t6\t0", &rows, false), 1);
  EXPECT_EQ(errorstate.box.text.rfind(msgpiece(MSG_TABLEASKS, 0) + " CUST4", 0), 0u) << errorstate.box.text;
}

TEST_F(TabDef, DeletedDefinitionsRemoveOnlyTableFiles) {
  uigoeson();   // the refusals' error boxes go on
  writebytes(dir.file("ORDERS.DBF"), "x");
  writebytes(dir.file("ORDERS.MTX"), "x");
  writebytes(dir.file("KEEP.DBF"), "x");
  const struct {
    const char* module;
    bool gone;
  } cases[] = {{"DBF.../KEEP", false}, {"DBF.A/B", false}, {"DBF...", false}, {"DBF.ORDERS", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    areaselect(CATAREA);
    curappend();
    curreplace("MODULE", c.module);
    areaselect(1);
    dbfdelfiles(false);
    EXPECT_EQ(fileprobe(dir.file("ORDERS.DBF").c_str()), !c.gone);
    EXPECT_EQ(fileprobe(dir.file("ORDERS.MTX").c_str()), !c.gone);
    EXPECT_TRUE(fileprobe(dir.file("KEEP.DBF").c_str()));
  }
}

TEST_F(TabDef, DefaultItemsStopAtTheLimit) {
  std::string list;
  for (int i = 0; i < 300; i++) list += "F" + std::to_string(i) + "\tC\t5\t0\r\n";
  definition("WIDE", list);
  DEFROWS rows;
  std::vector<std::string> lines;
  moditemlist(rows, 0, "WIDE", lines, 80);
  EXPECT_EQ(rows.size(), size_t(FIELDROWSMAX));
  EXPECT_EQ(lines.size(), size_t(FIELDROWSMAX));
  EXPECT_EQ(rows[0][4], "F0");
  EXPECT_EQ(rows[1][1], "2");
  // side by side: wrapped at the width
  rows.clear();
  lines.clear();
  definition("TWO", "A\tC\t30\t0\r\nB\tC\t30\t0\r\nC\tC\t30\t0");
  moditemlist(rows, 3, "TWO", lines, 70);
  ASSERT_EQ(rows.size(), size_t(3));
  EXPECT_EQ(rows[0][1] + "," + rows[0][2], "1,1");
  EXPECT_EQ(rows[1][1] + "," + rows[1][2], "1,32");
  EXPECT_EQ(rows[2][1] + "," + rows[2][2], "2,32");
}
