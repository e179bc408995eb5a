// System variables: the row table, lookup by name, start values, storing by type letter and
// the settings the core helpers read.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "langcore/coreset.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/slots.h"
#include "lang/sysvar.h"

namespace {

// Checks the variable table along the path a name takes: sysvarfind turns it into a row number,
// and sysvarset, sysvarvalue or sysvarget then work on that row. Row 0 stands for "not found"
// throughout. Variables, resolve settings, report log and shadow hook are global state, so the
// fixture resets them around the tests. Some variables live in coreset and resolveset, and tests
// check both directions of that link.
struct SysVar : ::testing::Test {
  void SetUp() override {
    langreset();
    sysvarreset();
    resolvereset();
    reportlogreset();
    // A hook left in place would divert sysvarget for the names it claims in later tests.
    sysvarshadowset(nullptr);
  }
  void TearDown() override {
    sysvarreset();
    resolvereset();
    sysvarshadowset(nullptr);
  }
};

// The rows as index, name and type letter, in row order; row 31 has no name.
const char* const ROWS =
    "0 NULL I; 1 REP_GAP C; 2 SYS_FONT C; 3 SET_FONT I; 4 ADD I; 5 ANY_KEY C; 6 BATCH_MODE L; "
    "7 BELL_SWT L; 8 BMP_GAP I; 9 BMP_HEIGHT I; 10 BOX_UPCOLOR I; 11 BOX_DNCOLOR I; "
    "12 CND_DATE D; 13 CHINESE L; 14 CONFIRM L; 15 DATE_TYPE I; 16 DBFNAME C; 17 DECIMAL I; "
    "18 DEBUG L; 19 DEBUG_KEY I; 20 DICT_WHILE C; 21 DOS_PARA C; 22 EDIT_TAB_SIZE I; "
    "23 EDIT_OK I; 24 EM_UPDOWN L; 25 ERROR_LOG L; 26 ERROR_MSG C; 27 GEN_RECN N; 28 GEN_SWT L; "
    "29 GEN_TITLE C; 30 HLP_EDIT L; 31 - I; 32 INQ_GETTING L; 33 INS_SWT L; 34 INSTANCE N; "
    "35 LAN_TYPE I; 36 LAST_PROW I; 37 LINE_GAP I; 38 LF C; 39 LOFF C; 40 LOG_ALIAS C; 41 LON C; "
    "42 MEM_BUFF I; 43 MENU_GAP I; 44 MENU_HIDDEN L; 45 MOD_SEARCH C; 46 MOD_MAP C; "
    "47 MOD_NAME C; 48 MOD_LIST C; 49 MOD_SWT C; 50 MSG_LINE I; 51 MOUSE_MODE I; 52 NOT_FND C; "
    "53 NO_RIGHT C; 54 PAGE N; 55 PAGE_FM N; 56 PAGE_TO N; 57 PICT_STOL I; 58 POFF C; 59 PON C; "
    "60 POST_CONFIRM L; 61 PROC_NOW C; 62 PROMPT_SCORE L; 63 REP_COPY I; 64 REP_CTRL L; "
    "65 REP_DVI I; 66 REP_DROP L; 67 REP_EDITOR C; 68 REP_FF N; 69 REP_EJECT I; "
    "70 REP_FF_CODE I; 71 REP_FM C; 72 REP_FNAME C; 73 REP_LENGTH N; 74 REP_NO I; 75 REP_TO C; "
    "76 REP_TOTALN C; 77 REP_VCNT I; 78 REP_L1 L; 79 REP_WID N; 80 REPEAT L; 81 SCORE_H L; "
    "82 SCORE_V L; 83 SCREEN_TOP I; 84 SCREEN_LEFT I; 85 SCREEN_BTM I; 86 SCREEN_RIGHT I; "
    "87 SCRON L; 88 SETPRC L; 89 SEQ_HEAD C; 90 SHADOW I; 91 STATION C; 92 STD_MODE I; "
    "93 SYS_DATE D; 94 SYS_RELATION L; 95 TAB_MENUKEY I; 96 TAB_MENUSWT L; 97 TABSELE_COLOR I; "
    "98 TITLE_MARK C; 99 TITLE_WIDTH I; 100 TOTAL_HEAD C; 101 UI_SWT C; 102 UNSWAP_MAX N; "
    "103 UOFF C; 104 UON C; 105 USER_CODE C; 106 USER_CN C; 107 USER_NAME C; 108 USER_PASS C; "
    "109 XMS_STATUS I; 110 EDIT_GET L; 111 CENTURY I; 112 SLEEP I; 113 REP_RUN_WAIT I";

// Row names of one to three characters are held blank-filled to four, so "LF" becomes "LF  ". An
// empty name stays empty, which is what the nameless row must give.
std::string padded(std::string name) {
  while (!name.empty() && name.size() < 4) name += ' ';
  return name;
}

// An unknown name leads to row 0, so the result then has type 0 rather than a value.
SYSVALUE valueof(const char* name) { return sysvarvalue(sysvarfind(name)); }

}  // namespace

TEST_F(SysVar, RowsNamesAndResourcesComeFromOneTable) {
  std::istringstream in(ROWS);
  std::string item;
  int rows = 0;
  // Splitting at ";" leaves a blank before each later item; the >> reads below skip it, so " 2
  // SYS_FONT C" gives 2, SYS_FONT and C.
  while (std::getline(in, item, ';')) {
    std::istringstream f(item);
    int index;
    std::string name, type;
    f >> index >> name >> type;
    // The dash holds the place of the missing name, because >> cannot read an empty field and
    // would take the type letter as the name.
    if (name == "-") name.clear();
    SCOPED_TRACE(item);
    EXPECT_EQ(index, rows);
    EXPECT_EQ(sysvartype(index), type[0]);
    EXPECT_EQ(std::string(sysvarname(index)), padded(name));
    const char* res = sysvarresource(SYSVARRES + index);
    // Resources carry the name without blank filling. A null result counts as an empty name here,
    // as the nameless row needs.
    EXPECT_EQ(res ? std::string(res) : std::string(), name);
    rows++;
  }
  // Catches a table that grew at its end, which the comparisons inside the loop would not notice.
  EXPECT_EQ(rows, SYSVARROWS);
  EXPECT_EQ(sysvartype(SYSVARROWS), 0);   // the end row
  EXPECT_EQ(sysvarresource(SYSVARRES + SYSVARROWS), nullptr);
  EXPECT_EQ(sysvarresource(SYSVARRES - 1), nullptr);
}

// A row matches when its blank-filled name begins with the text asked for, and the lowest such row
// wins. So "LO" stops at LOFF in row 39 although LON in row 41 fits too, and moving rows changes
// what short names find.
TEST_F(SysVar, FindTakesTheFirstRowBeginningWithTheName) {
  const struct {
    const char* name;
    int row;
  } cases[] = {
      {"DATE", 15},          // DATE_TYPE
      {"DATE_TYPE", 15},
      {"LF", 38},            // "LF  "
      {"LON", 41},
      {"LO", 39},            // LOFF comes first
      {"ADD", 4},
      {"ADD ", 4},           // blank padding takes part in the comparison
      {"REP_FF", 68},        // REP_FF before REP_FF_CODE
      {"REP_FF_", 70},
      {"CENTURY", 111},
      {"REP_RUN_WAIT", 113},
      {"STATIONS", 0},       // longer than the row's name
      {"date_type", 0},      // names are compared as given
      {"NULL", 0},           // row 0 holds no setting
      {"", 0},
      {"XYZ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reportlogreset();
    EXPECT_EQ(sysvarfind(c.name), c.row);
    // A miss reports error 82 with the name as its text; a hit must leave the log as the reset
    // left it.
    EXPECT_EQ(reportlog().num, c.row ? 0 : 82);
    EXPECT_EQ(reportlog().text, c.row ? "" : c.name);
  }
  // With error display off a miss still returns 0 but adds no report.
  lang.errordisplay = 0;
  reportlogreset();
  EXPECT_EQ(sysvarfind("XYZ"), 0);
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(SysVar, StartValues) {
  const struct {
    const char* name;
    char type;
    double num;
    const char* text;
  } cases[] = {
      {"MEM_BUFF", 'N', 128, ""},
      {"REP_FF_CODE", 'N', 12, ""},
      {"DATE_TYPE", 'N', 1, ""},
      {"CENTURY", 'N', 30, ""},
      {"DECIMAL", 'N', 8, ""},
      {"EDIT_TAB_SIZE", 'N', 8, ""},
      {"REP_LENGTH", 'N', 66, ""},
      {"SCREEN_RIGHT", 'N', 79, ""},
      {"ADD", 'N', 0, ""},
      {"GEN_RECN", 'N', 0, ""},
      {"BELL_SWT", 'L', 0, "T"},
      {"DEBUG", 'L', 0, "T"},
      {"CHINESE", 'L', 0, "F"},
      {"LF", 'C', 0, "\r\n"},
      {"UI_SWT", 'C', 0, "111"},
      {"REP_TOTALN", 'C', 0, "0000"},
      {"STATION", 'C', 0, "01"},
      {"DBFNAME", 'C', 0, ""},
      {"SYS_FONT", 'C', 0, "-16,0,0,0,400,0,0,0,136,3,2,1,49,\xB2\xD3\xA9\xFA\xC5\xE9"},
      {"CND_DATE", 'D', 0, "        "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SYSVALUE v = valueof(c.name);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.num, c.num);
    EXPECT_EQ(v.text, c.text);
  }
}

TEST_F(SysVar, SetStoresByTypeLetter) {
  // Both texts are longer than their targets: ANY_KEY keeps 20 of the 30 characters, the other
  // texts keep 250 of the 300. A text that is cut still counts as stored.
  const std::string thirty(30, 'x'), threehundred(300, 'y');
  // The values sit at the edges of the number rules. For TITLE_WIDTH 255.9 is cut to 255 and
  // accepted, while 300 and -1 are refused. REP_WID takes 5e9 as the largest 32-bit value, where
  // MEM_BUFF refuses 1e12.
  double n37 = 3.7, n300 = 300, nneg = -1, big = 1e12, huge = 5e9, m = 100000, half = 255.9;
  const struct {
    const char* name;
    const void* value;
    char vtype;
    int stored;
    char type;
    double num;
    std::string text;
  } cases[] = {
      {"ANY_KEY", thirty.c_str(), 'C', 1, 'C', 0, std::string(20, 'x')},
      {"SYS_FONT", threehundred.c_str(), 'C', 1, 'C', 0, std::string(250, 'y')},
      {"REP_GAP", threehundred.c_str(), 'C', 1, 'C', 0, std::string(250, 'y')},
      {"REP_EDITOR", threehundred.c_str(), 'C', 1, 'C', 0, std::string(250, 'y')},
      {"UI_SWT", nullptr, 'C', 1, 'C', 0, ""},                 // null empties a text
      {"UI_SWT", &n37, 'N', 0, 'C', 0, "111"},                 // a number is no text
      {"DATE_TYPE", &n37, 'N', 1, 'N', 3, ""},                 // the whole part
      {"TITLE_WIDTH", &half, 'N', 1, 'N', 255, ""},
      {"TITLE_WIDTH", &n300, 'N', 0, 'N', 12, ""},             // out of 0 to 255: kept
      {"TITLE_WIDTH", &nneg, 'N', 0, 'N', 12, ""},
      {"TITLE_WIDTH", "5", 'C', 0, 'N', 12, ""},
      {"SET_FONT", "F", 'L', 1, 'N', 0, ""},                   // takes a logical
      {"SET_FONT", "T", 'L', 1, 'N', 1, ""},
      {"MEM_BUFF", &m, 'N', 1, 'N', 100000, ""},               // a 32-bit cell
      {"MEM_BUFF", &nneg, 'N', 0, 'N', 128, ""},
      {"MEM_BUFF", &big, 'N', 0, 'N', 128, ""},
      {"CONFIRM", "T", 'L', 1, 'L', 0, "T"},
      {"DEBUG", "F", 'L', 1, 'L', 0, "F"},
      {"DEBUG", "TRUE", 'C', 1, 'L', 0, "T"},
      {"DEBUG", "yes", 'C', 1, 'L', 0, "F"},
      {"DEBUG", &n37, 'N', 0, 'L', 0, "T"},
      {"REP_WID", &n37, 'N', 1, 'N', 3, ""},
      {"REP_WID", nullptr, 'N', 1, 'N', 0, ""},                // null stores 0
      {"REP_WID", &huge, 'N', 1, 'N', 2147483647, ""},         // saturates
      {"PAGE", &nneg, 'N', 1, 'N', -1, ""},
      {"CND_DATE", "20240305", 'D', 1, 'D', 0, "20240305"},
      {"CND_DATE", "2024", 'C', 1, 'D', 0, "        "},         // too short: blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.vtype);
    // Each case starts from the start values, so a refused store shows them unchanged, such as 12
    // for TITLE_WIDTH or 128 for MEM_BUFF.
    sysvarreset();
    int row = sysvarfind(c.name);
    // The result is 1 when the value was taken, even if cut or saturated, and 0 when it was
    // refused and the old value kept.
    EXPECT_EQ(sysvarset(row, c.value, c.vtype), c.stored);
    SYSVALUE v = sysvarvalue(row);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.num, c.num);
    EXPECT_EQ(v.text, c.text);
  }
}

TEST_F(SysVar, NeighboursKeepTheirValues) {
  // Every row written with an out-of-range or over-long value leaves every other row as it was.
  const std::string longtext(400, 'z');
  double n = 1e6;
  std::string before[SYSVARROWS];
  for (int row = 0; row < SYSVARROWS; row++) {
    SYSVALUE v = sysvarvalue(row);
    // Type, number and text are joined so one comparison covers the whole value; DECIMAL at its
    // start value gives "N8.000000".
    before[row] = std::string(1, v.type) + std::to_string(v.num) + v.text;
  }
  for (int row = 0; row < SYSVARROWS; row++) {
    // Both kinds are tried on each row because a row may refuse one of them. The results are not
    // checked: refusals are expected, and only the other rows matter here.
    sysvarset(row, longtext.c_str(), 'C');
    sysvarset(row, &n, 'N');
    for (int other = 0; other < SYSVARROWS; other++) {
      if (other == row) continue;
      SYSVALUE v = sysvarvalue(other);
      ASSERT_EQ(std::string(1, v.type) + std::to_string(v.num) + v.text, before[other])
          << "row " << row << " changed row " << other;
    }
    // The start values must be back before the next row is written, or the values in before would
    // no longer fit the row just tested.
    sysvarreset();
    resolvereset();
  }
}

TEST_F(SysVar, RowsWithoutSettingDoNothing) {
  double x = 5;
  // These are the empty first row, the nameless row, the end row, a negative index and the number
  // sysvarget returns for a shadowed name. A caller passing that last number on as a row therefore
  // stores nothing.
  for (int row : {0, 31, SYSVARROWS, -1, SYSVARITEM}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(sysvarset(row, &x, 'N'), 0);
    EXPECT_EQ(sysvarset(row, "TEXT", 'C'), 0);
    EXPECT_EQ(sysvarvalue(row).type, 0);
  }
  EXPECT_STREQ(sysvar.repgap, "");   // the shadow marker never reaches REP_GAP
}

TEST_F(SysVar, CoreSettingsFollowTheirVariables) {
  double d = 3, c = 50, dec = 2, tab = 4, ff = 35;
  sysvarset(sysvarfind("DATE_TYPE"), &d, 'N');
  sysvarset(sysvarfind("CENTURY"), &c, 'N');
  sysvarset(sysvarfind("DECIMAL"), &dec, 'N');
  sysvarset(sysvarfind("EDIT_TAB_SIZE"), &tab, 'N');
  sysvarset(sysvarfind("REP_FF_CODE"), &ff, 'N');
  sysvarset(sysvarfind("BELL_SWT"), "F", 'L');
  sysvarset(sysvarfind("DBFNAME"), "SHOP", 'C');
  sysvarset(sysvarfind("STATION"), "07", 'C');
  // The stores are visible in the core's own structures at once, with no separate step to carry
  // them over.
  EXPECT_EQ(coreset.datetype, 3);
  EXPECT_EQ(coreset.century, 50);
  EXPECT_EQ(coreset.decimals, 2);
  EXPECT_EQ(coreset.edittabsize, 4);
  EXPECT_EQ(coreset.ffcode, 35);
  EXPECT_FALSE(coreset.bell);
  EXPECT_EQ(resolveset.dbfname, "SHOP");
  EXPECT_EQ(resolveset.station, "07");
  // and the other way round: what the core holds is what the language reads
  coreset.century = 60;
  resolveset.station = "09";
  EXPECT_EQ(valueof("CENTURY").num, 60);
  EXPECT_EQ(valueof("STATION").text, "09");
  // Resetting the variables also resets the core fields behind them: date type 1, bell on and an
  // empty table name.
  sysvarreset();
  EXPECT_EQ(coreset.datetype, 1);
  EXPECT_TRUE(coreset.bell);
  EXPECT_EQ(resolveset.dbfname, "");
}

TEST_F(SysVar, GetStoresIntoTheNextFreeSlot) {
  memvarinit();
  // Read before the first call, because each successful sysvarget takes this slot and moves the
  // number on by one.
  int32_t first = memvar.slots.nextfree;
  int32_t pos = 0;
  EXPECT_EQ(sysvarget("MEM_BUFF", &pos), 42);
  // A position is the negated slot number: with 5 as the first free slot, the first call gives -5
  // and the second -6.
  EXPECT_EQ(pos, -first);
  EXPECT_EQ(membufftype(first), 'N');
  EXPECT_EQ(*static_cast<double*>(membuffvalue(first)), 128);

  EXPECT_EQ(sysvarget("LF", &pos), 38);
  EXPECT_EQ(pos, -(first + 1));
  EXPECT_STREQ(static_cast<char*>(membuffvalue(first + 1)), "\r\n");

  EXPECT_EQ(sysvarget("DEBUG", &pos), 18);
  EXPECT_STREQ(static_cast<char*>(membuffvalue(-pos)), "T");

  reportlogreset();
  EXPECT_EQ(sysvarget("NOSUCH", &pos), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(reportlog().num, 82);
  // Three successful calls took three slots; the failed lookup took none and set the position to
  // 0.
  EXPECT_EQ(memvar.slots.nextfree, first + 3);
}

TEST_F(SysVar, ShadowedNameGivesTheItemsSlot) {
  memvarinit();
  // The hook returns 0 for a name it does not claim and otherwise the position to hand back.
  sysvarshadowset([](const char* name) -> int32_t { return std::strcmp(name, "PAGE") ? 0 : -7; });
  int32_t next = memvar.slots.nextfree;
  int32_t pos = 0;
  // PAGE is also row 54, so this result shows that the hook is asked ahead of the table.
  EXPECT_EQ(sysvarget("PAGE", &pos), SYSVARITEM);
  EXPECT_EQ(pos, -7);
  EXPECT_EQ(memvar.slots.nextfree, next);   // nothing stored
  // The hook compares the whole name, so PAGE_FM is not claimed and goes to its own row.
  EXPECT_EQ(sysvarget("PAGE_FM", &pos), 55);
}
