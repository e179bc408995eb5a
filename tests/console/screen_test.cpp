// Screen windows bound to a table, on the headless backend with scripted keys: READ saving the
// fields (read back by python3-dbf), ADD against a unique key, ERASE, record moves in order and
// scope, the busy mark, password items, and query by form's filter texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/conbi.h"
#include "console/getread.h"
#include "console/itemframe.h"
#include "console/keys.h"
#include "console/menubar.h"
#include "console/screenitem.h"
#include "console/statusbar.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/coreset.h"
#include "core/report.h"
#include "core/scramble.h"
#include "lang/args.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/support/station.h"
#include "tests/support/testsupport.h"

namespace {

// The customer table as another program makes it: Big5 names (code page 950), a password
// field, an amount and the busy mark.
bool pymake(const std::string& path) {
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], 'CODE C(4); NAME C(10); PASS C(8); QTY N(6,2); TRS_SWT L', "
      "codepage='cp950', dbf_type='db3'); t.open(dbf.READ_WRITE)\n"
      "for c, n, q in (('A001', u'\\u738b\\u5c0f\\u660e', 1), ('B002', u'\\u9673\\u5927\\u6587', 2), "
      "('C003', u'\\u674e\\u56db', 3)):\n"
      "  t.append((c, n, '', q, False))\n"
      "t.close()\" " + shellquote(path) + " 2>&1";
  return runoutput(cmd).empty();
}

// Records as python3-dbf reads them: code, name (UTF-8, trimmed), amount and busy mark (the
// scrambled password is no text of the code page); deleted ones start with "*".
std::string pyrecords(const std::string& path) {
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], codepage='cp950'); t.open()\n"
      "for r in t:\n"
      "  print(('*' if dbf.is_deleted(r) else '') + r.code.strip() + '|' + r.name.strip() + '|' + "
      "str(r.qty) + '|' + str(r.trs_swt))\" " +
      shellquote(path) + " 2>&1";
  return runoutput(cmd);
}

std::string b5(const char* utf8) { return utf8tobig5(utf8); }

// The busy mark of the current record, as an item's action sees it.
std::string peeked;
void peek() {
  CTYPE t = fieldtext("TRS_SWT");
  peeked += ctypetext(t);
}

// A click on button barbutton of the current window's OK/CANCEL/HELP bar, scripted once when
// armed from an item's WHEN condition (true).
int barbutton = 0, barclicks = 0;
bool bararmed = false;
void clickbar() {
  CMenuBarWnd* bar = win.current ? win.current->m_menuBar : nullptr;
  if (bararmed && bar && barbutton < bar->count()) {
    bararmed = false;
    PRECT b = bar->button(barbutton).rect;
    hlscriptclick(bar->id(), b.left + 3, b.top + 3);
    barclicks++;
  }
  resultlog(true);
}

// The value list frame standing while an item is edited, seen from its VALID condition.
std::string listshown;
PRECT listrect;
void listseen() {
  listshown.clear();
  if (itemframe) {
    for (const std::string& l : itemframe->lines()) listshown += (listshown.empty() ? "" : "\n") + l;
    listrect = pui().winrect(itemframe->id());
  }
  resultlog(true);
}

// A picker of a custom GET action: each run answers its step's text, leaves its key as the
// last key, may raise the edit-again flag and EDIT_GET; it notes what the editor published.
struct PICKSTEP {
  const char* text;
  int key;
  bool again, editget;
};
std::vector<PICKSTEP> picksteps;
int pickruns = 0, pickedlen = 0;
std::string pickedpicture;
void pick() {
  const PICKSTEP& s = picksteps[size_t(std::min(pickruns, int(picksteps.size()) - 1))];
  pickruns++;
  pickedlen = screenstate.pickerlen;
  pickedpicture = screenstate.pickerpicture;
  keys.lastkey = s.key;
  screenstate.editagain = s.again;
  sysvar.editget = s.editget;
  std::string v = s.text;
  v.resize(10, ' ');
  resulttext(v.c_str());
}
void pickn() { resultnum(5); }

// The form: code (the unique key), name, password, amount.
std::string formtext() {
  auto row = [](const char* kind, int r, int c, int w, const char* name, const char* option) {
    std::string s = std::string(kind) + "\t" + std::to_string(r) + "\t" + std::to_string(c) + "\t" +
                    std::to_string(w) + "\t" + name + "\t\t\t\t" + option;
    return s + "\n";
  };
  return "* the customer form\n" + row("0", 2, 10, 4, "CODE", "3") + row("0", 3, 10, 10, "NAME", "1") +
         row("2", 4, 10, 8, "PASS", "") + row("0", 5, 10, 6, "QTY", "4") + "\n";
}

class Screen : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  std::string table;
  CTextViewWnd* main = nullptr;
  CTextViewWnd* form = nullptr;

  void SetUp() override {
    consolereset();
    modulereset();
    consoleinit();
    screeninstall();
    arealistreset();
    rulesreset();
    std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
    if (editioninstall(GetParam()) != 0) GTEST_SKIP() << GetParam() << " not built in";
    rulesinstall();
    if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
    for (int n : {24, 25, 27, 29, 30, 41, 49, 115})
      arraysetstr(msgtab, ("M" + std::to_string(n)).c_str(), uint32_t(n));
    table = dir.file("CUST.DBF");
    ASSERT_TRUE(pymake(table));
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(table.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, "CODE\tCODE\t0\t1\nNAME\tNAME\n", BUILDPROD), 0);
    ASSERT_EQ(curorderset(1), 0);
    curuse("");
    exclset(0);
    ASSERT_EQ(curuse(table.c_str(), "CODE"), 0);
    curgotop();
    main = mainopen();
  }
  void TearDown() override {
    delete form;
    delete main;
    std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
    sysvar.genswt = sysvar.promptscore = 0;
    sysvar.genrecn = 0;
    modseam.recordstamp = nullptr;
    errorstate.debugrun = nullptr;
    intpstate.stepmode = 0;
    memvar.breakrow = -1;
    getstate = GETSTATE();
    screenstate = SCREENSTATE();
    arealistreset();
    rulesreset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    moduleclose();
    consolereset();
  }
  void open(uint32_t record = 0) {
    form = new CTextViewWnd;
    form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
    CTYPE text(""), items(formtext().c_str());
    form->CreateTextView(text, 1, &items, 512, 1, "CUST", int32_t(record), nullptr, 0);
    pumpall();
  }
  // A form of the given item rows on the customer table, on a record.
  void openitems(const std::string& items, int32_t record = 1) {
    delete form;
    form = new CTextViewWnd;
    form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
    CTYPE text(""), it(items.c_str());
    form->CreateTextView(text, 1, &it, 512, 1, "CUST", record, nullptr, 0);
  }
  void keys(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (n[0] == '<' && n[1]) hlscriptkey(n);
      else hlscripttext(n);
    }
  }
  std::string shown() { return joinrows(hlscreentext(form->paneid())); }
  std::string field(const char* name) {
    CTYPE t = fieldtext(name);
    return ctypetext(t);
  }
  void closetable() {
    delete form;
    form = nullptr;
    arealistreset();
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, Screen, ::testing::Values("CDX", "MDX", "MTX"));

TEST_P(Screen, ItemsShowTheRecordAndAPasswordOnlyAsAMask) {
  ASSERT_EQ(selectno(1), 0);
  curgoto(1);
  std::string pass = "secret  ";
  fieldencode(pass.data());
  ASSERT_TRUE(currlock(1));
  curreplace("PASS", pass.c_str());
  curunlock();
  open(1);
  ASSERT_EQ(form->m_items.count, 4u);   // the comment and the blank row are dropped
  EXPECT_STREQ(itemcell(form->m_items, 3, IC_PICTURE), "");   // compiled: a step list
  EXPECT_EQ(std::string(itemcell(form->m_items, 0, IC_KEY)), "1");   // the unique tag's field
  EXPECT_EQ(form->m_keyMode, 1);
  form->ShowItems(false);
  std::string s = shown();
  EXPECT_NE(s.find("A001"), std::string::npos) << s;
  EXPECT_NE(s.find("王小明"), std::string::npos) << s;
  EXPECT_NE(s.find("********"), std::string::npos) << s;
  EXPECT_EQ(s.find("secret"), std::string::npos) << s;
  EXPECT_NE(s.find("  1.00"), std::string::npos) << s;
}

TEST_P(Screen, ReadSavesTheFieldsAndPythonDbfReadsThemBack) {
  app.historydepth = 20;
  app.history.assign(20, '\n');
  open(2);
  // CODE is a key item: READ passes it over; name, password and amount are edited
  keys({"<CTRL-Y>", "林", "<ENTER>", "pw9", "<ENTER>", "12.5", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  std::string s = shown();
  EXPECT_EQ(s.find("pw9"), std::string::npos) << s;
  EXPECT_NE(app.history.find(b5("林")), std::string::npos);   // the name is offered again ...
  EXPECT_EQ(app.history.find("pw9"), std::string::npos);      // ... the password never
  app.history.clear();
  app.historydepth = 0;
  EXPECT_EQ(field("NAME"), b5("林") + std::string(8, ' '));
  std::string pass = field("PASS");
  EXPECT_NE(pass, "pw9     ");
  fielddecode(pass.data());
  EXPECT_EQ(pass, "pw9     ");
  closetable();
  EXPECT_EQ(readbytes(table).find("pw9"), std::string::npos);
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|林|12.5|False\nC003|李四|3.0|False\n");
}

// An edited item goes through the one store of edited values: with another station on the
// record, the lock wait's question (answered no) is the only report and the field keeps its
// value; a table lock the program holds is still held after an item was stored under it.
TEST_P(Screen, AStoredItemTakesAndGivesBackOnlyItsOwnLock) {
  {
    OTHERSTATION other([this] { return curuse(table.c_str()) == 0; }, 2);
    ASSERT_TRUE(other.holding);
    open(2);
    pfclockfakemonotonic(true);   // the lock wait's seconds pass at once
    pfscriptanswers({0});
    reportlogreset();
    keys({"<CTRL-Y>", "林", "<ENTER>", "<ESC>"});
    EXPECT_FALSE(form->ReadScreen(true, 0, 255));
    pfclockreal();
    EXPECT_EQ(pflastalert().substr(0, 4), "131 ");
    EXPECT_EQ(reportlog().count, 0) << reportlog().num;
    delete form;
    form = nullptr;
  }
  curgoto(2);
  EXPECT_EQ(field("NAME"), b5("陳大文") + "    ");

  open(2);
  ASSERT_TRUE(curflock(0));
  keys({"<CTRL-Y>", "林", "<ENTER>", "<ESC>"});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_TRUE(arealist.cur->tablelocked);
  curunlock();
  curgoto(2);
  EXPECT_EQ(field("NAME"), b5("林") + std::string(8, ' '));
}

// A key on a number field: the duplicate-key check and the new record's key field take the
// number as the key expression writes it (12345678 whole, not "1.23457e"), for the field
// itself and for a STR() of it.
TEST_P(Screen, ANumberKeyTakesTheKeyExpressionsNumberText) {
  closetable();
  std::string nums = dir.file("NUMS.DBF");
  ASSERT_EQ(runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                      "t = dbf.Table(sys.argv[1], 'NO N(8,0); NAME C(10)', dbf_type='db3'); t.open(dbf.READ_WRITE)\n"
                      "t.append((12345678, 'one')); t.append((2, 'two'))\n"
                      "t.close()\" " + shellquote(nums) + " 2>&1"),
            "");
  struct Case {
    const char* tag;
    const char* added;
  } cases[] = {{"NO", "87654321"}, {"STR(NO,12,2)", "87654322"}};
  for (const Case& c : cases) {
    const char* tag = c.tag;
    arealistreset();
    ASSERT_EQ(selectno(1), 0);
    exclset(1);
    ASSERT_EQ(curuse(nums.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, (std::string("NO\t") + tag + "\t0\t1\n").c_str(), BUILDPROD), 0) << tag;
    curuse("");
    exclset(0);
    ASSERT_EQ(curuse(nums.c_str(), "NO"), 0);
    curgotop();
    delete form;
    form = new CTextViewWnd;
    form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "NUMS", 0, 0, 0, 0, nullptr);
    CTYPE text(""), items("0\t2\t10\t8\tNO\t\t\t\t3\n0\t3\t10\t10\tNAME\t\t\t\t1\n");
    form->CreateTextView(text, 1, &items, 512, 1, "NUMS", 1, nullptr, 0);
    ASSERT_EQ(form->m_keyMode, 1) << tag;
    int32_t count = curreccount();
    errorstate.box = BOXREC();
    keys({"12345678"});
    pfscriptkeys({' '});
    keys({"<ESC>"});
    EXPECT_FALSE(form->AddRecordCmd(0, 0)) << tag;
    EXPECT_NE(errorstate.box.text.find("M27"), std::string::npos) << tag << errorstate.box.text;
    EXPECT_EQ(curreccount(), count) << tag;
    keys({c.added, "<CTRL-Y>", "new", "<ENTER>"});
    EXPECT_TRUE(form->AddRecordCmd(0, 0)) << tag;
    EXPECT_EQ(field("NO"), c.added) << tag;
    EXPECT_EQ(curreccount(), count + 1) << tag;
  }
  closetable();
}

TEST_P(Screen, AVariableItemEditsItsMemoryVariableNotAField) {
  newvar("NOTE", "abc  ", 'C');
  form = new CTextViewWnd;
  form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
  CTYPE text(""), it("0\t3\t10\t10\tNAME\n3\t6\t10\t5\tNOTE\n");
  form->CreateTextView(text, 1, &it, 512, 1, "CUST", 1, nullptr, 0);
  keys({"<ENTER>", "<CTRL-Y>", "xy", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  void* v = nullptr;
  ASSERT_EQ(varvalue(memvarfind("NOTE"), &v), 'C');
  EXPECT_STREQ(static_cast<const char*>(v), "xy   ");
  EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
}

// A memo field's item ("@M") is edited in a memo window over it; the whole text as typed (no
// line end after its one line), longer than the field held, goes into the memo file
// (python3-dbf reads it back), the character item next to it keeps its length.
TEST_P(Screen, AMemoItemSavesItsWholeTextIntoTheMemoFile) {
  closetable();
  std::string notes = dir.file("NOTES.DBF");
  ASSERT_EQ(dbfcreatefromtext(notes.c_str(), "NAME\tC\t6\t0\nNOTE\tM\t10\t0", 0x83), 0);
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(curuse(notes.c_str()), 0);
  curappend();
  curreplace("NAME", "memo");
  curreplace("NOTE", "one");
  form = new CTextViewWnd;
  form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "NOTES", 0, 0, 0, 0, nullptr);
  CTYPE text(""), it("0\t2\t3\t6\tNAME\n0\t3\t3\t20\tNOTE\t\"@M,3,20,512\"\n");
  form->CreateTextView(text, 1, &it, 512, 1, "NOTES", 1, nullptr, 0);
  // the memo item waits: Enter opens its window (End twice there: a key without a character
  // right before typed text, all queued at once, is taken for that text's key)
  keys({"<ENTER>", "<ENTER>", "<END>", "<END>", " two 三 four five six", "<CTRL-W>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(hlscriptsize(), 0u);
  closetable();
  EXPECT_EQ(pymemos(notes, "-"), hexbytes("one two " + b5("三") + " four five six") + "\n");
}

TEST_P(Screen, AClickOnAnItemMovesReadThere) {
  sysvar.mousemode = 2;
  open(1);
  // in the name, a click on the amount (page row 5, column 10: cell 4, 9 of the window)
  hlscriptclick(form->paneid(), 10 * form->m_cellWidth + 2, 4 * form->m_cellHeight + 4);
  keys({"5", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
  EXPECT_EQ(field("QTY"), "  5.00");
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_P(Screen, EscLeavesTheRecordAndAnEmptyTableIsNotRead) {
  open(1);
  keys({"xyz", "<ESC>"});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
  closetable();
  // a table without records: READ edits nothing (no key is read)
  ASSERT_EQ(selectno(1), 0);
  ASSERT_EQ(curuse(table.c_str(), "CODE"), 0);
  curgoto(1);
  ruledelete();
  curgoto(2);
  ruledelete();
  curgoto(3);
  ruledelete();
  deletedset(1);
  curgotop();
  open(0);
  EXPECT_TRUE(cureof());
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(hlscriptsize(), 0u);
}

// A code fills its item: the field ends there without Enter (CONFIRM off).
TEST_P(Screen, AddWithAnExistingKeyShows27AndLeavesNoLiveBlankRecord) {
  open(1);
  // key entry: an existing code (message 27 in a WARNING box), then Esc
  keys({"B002"});
  pfscriptkeys({' '});
  keys({"<ESC>"});
  EXPECT_FALSE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_NE(errorstate.box.text.find("M27"), std::string::npos) << errorstate.box.text;
  EXPECT_NE(errorstate.box.text.find("B002"), std::string::npos) << errorstate.box.text;
  EXPECT_EQ(currecno(), 1u);   // back on the record of entry
  EXPECT_EQ(curreccount(), 3);
  EXPECT_EQ(hlscriptsize(), 0u);
  // a new code makes the record; READ then edits the other items
  keys({"D004", "<CTRL-Y>", "new", "<ENTER>", "<ENTER>", "7", "<ENTER>"});
  EXPECT_TRUE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(curreccount(), 4);
  EXPECT_EQ(field("CODE"), "D004");
  // Esc in the second READ takes the new record back
  keys({"E005", "<ESC>"});
  pfscriptkeys({' '});   // message 30: the record taken back was the last
  EXPECT_FALSE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(field("CODE"), "D004");
  closetable();
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|陳大文|2.0|False\nC003|李四|3.0|False\n"
                              "D004|new|7.0|None\n*E005||None|None\n");
}

TEST_P(Screen, ChangeRefusesAnExistingKeyThenTakesANewOne) {
  open(3);
  keys({"<CTRL-Y>", "A001"});
  pfscriptkeys({' '});
  keys({"<CTRL-Y>", "Z009"});
  EXPECT_TRUE(form->ChangeRecordCmd());
  EXPECT_NE(errorstate.box.text.find("M27"), std::string::npos);
  EXPECT_EQ(currecno(), 3u);
  EXPECT_EQ(field("CODE"), "Z009");
  EXPECT_EQ(curreccount(), 3);
  closetable();
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|陳大文|2.0|False\nZ009|李四|3.0|False\n");
}

TEST_P(Screen, EraseDeletesAndMovesOnTheLastLeavesTheOneBefore) {
  deletedset(1);
  open(2);
  pfscriptkeys({'N'});   // message 41 declined: nothing happens
  EXPECT_FALSE(form->DeleteRecordCmd(true));
  EXPECT_EQ(errorstate.box.title, "SURE");
  EXPECT_FALSE(curdeleted());
  EXPECT_TRUE(form->DeleteRecordCmd(false));
  EXPECT_EQ(currecno(), 3u);
  EXPECT_NE(shown().find("C003"), std::string::npos);
  pfscriptkeys({' '});   // message 30: past the end
  EXPECT_TRUE(form->DeleteRecordCmd(false));
  EXPECT_EQ(currecno(), 1u);
  EXPECT_NE(errorstate.box.text.find("M30"), std::string::npos);
  EXPECT_NE(shown().find("A001"), std::string::npos);
  closetable();
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\n*B002|陳大文|2.0|False\n*C003|李四|3.0|False\n");
}

TEST_P(Screen, NextAndPreviousFollowTheOrderAndTheScope) {
  ASSERT_EQ(curorderset(2), 0);   // by name: 王小明 (A001), 李四 (C003), 陳大文 (B002) in Big5
  curgotop();
  open(0);
  std::vector<std::string> seen;
  for (int i = 0; i < 2; i++) {
    form->SkipNextRecord();
    seen.push_back(field("CODE"));
  }
  pfscriptkeys({' '});
  form->SkipNextRecord();   // at the end: message 30, the record stays
  EXPECT_NE(errorstate.box.text.find("M30"), std::string::npos);
  seen.push_back(field("CODE"));
  form->SkipPrevRecord();
  seen.push_back(field("CODE"));
  EXPECT_EQ(seen, (std::vector<std::string>{"C003", "B002", "B002", "C003"}));
  // a scope on the code order: one record, and the moves stay inside it
  ASSERT_EQ(curorderset(1), 0);
  ctypeset(form->m_scopeExpr, "'B'");
  form->ApplyWindowFilter(false);
  EXPECT_EQ(field("CODE"), "B002");
  pfscriptkeys({' '});
  form->SkipNextRecord();
  EXPECT_EQ(field("CODE"), "B002");
  pfscriptkeys({' '});
  form->SkipPrevRecord();
  EXPECT_NE(errorstate.box.text.find("M29"), std::string::npos);
  EXPECT_EQ(field("CODE"), "B002");
}

TEST_P(Screen, TheBusyMarkRefusesAClaimedRecordAndIsReleasedAfterRead) {
  sysvar.lantype = 2;
  open(2);
  // a record another station edits
  curgoto(2);
  ASSERT_TRUE(currlock(1));
  curreplace("TRS_SWT", "T");
  curunlock();
  pfscriptkeys({' '});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_NE(errorstate.box.text.find("M115"), std::string::npos);
  EXPECT_EQ(field("TRS_SWT"), "T");   // not this station's: left as it is
  // a free record: marked while READ runs (seen by the name item's action), released after
  curgoto(1);
  bindfunc("BUSYSEEN", 0, 'V', peek);
  arraysubsetstr(form->m_items, "BUSYSEEN()", 1, IC_ACTION);
  exprcompilecell(form->m_items, 1, IC_ACTION);
  peeked.clear();
  keys({"<ENTER>", "<ESC>"});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(peeked, "T");
  EXPECT_EQ(field("TRS_SWT"), "F");
  EXPECT_EQ(screenclaims(), 0);
  // LAN_TYPE 1: nothing is written
  sysvar.lantype = 1;
  curgoto(3);
  keys({"<ESC>"});
  form->ReadScreen(true, 0, 255);
  EXPECT_EQ(field("TRS_SWT"), "F");
  closetable();
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|陳大文|2.0|True\nC003|李四|3.0|False\n");
}

TEST_P(Screen, LoadingKeeps254ItemsAndGivesNumberFieldsAPicture) {
  std::string text = "* a comment\n\n";
  for (int i = 0; i < 300; i++) text += "3\t" + std::to_string(i + 1) + "\t1\t4\tX" + std::to_string(i) + "\n";
  CTextViewWnd w;
  CTYPE t(text.c_str());
  w.LoadItems(t);
  EXPECT_EQ(w.m_items.count, 254u);
  EXPECT_STREQ(itemcell(w.m_items, 0, IC_NAME), "X0");
  EXPECT_STREQ(ctypetext(t), "");   // the text is consumed
  // a number field without picture: nines with the decimal point where the field has it
  CTYPE q("0\t1\t1\t6\tQTY\n0\t2\t1\t4\tCODE\n3\t3\t1\t4\tABCDEFGHIJK\n");
  w.LoadItems(q);
  ASSERT_EQ(w.m_items.count, 3u);
  EXPECT_EQ(itemeval(w.m_items, 0, IC_PICTURE), "999.99");
  EXPECT_EQ(itemeval(w.m_items, 1, IC_PICTURE), "");
  // a screen variable is found by its first 10 characters
  int32_t slot = memvar.slots.nextfree;
  membuffset('C', "v", slot);
  itemslotset(w.m_items, 2, -slot, 4);
  EXPECT_EQ(w.FindItemSlot("ABCDEFGHIJZ", nullptr, 'C'), slot);
  EXPECT_EQ(w.FindItemSlot("ABCDEFGHI", nullptr, 'C'), 0);
  EXPECT_EQ(w.FindItemSlot("ABCDEFGHIJ", "new", 'C'), slot);
  EXPECT_STREQ(static_cast<const char*>(membuffvalue(slot)), "new");
  w.ClearItemSlots();
  EXPECT_STREQ(itemcell(w.m_items, 2, IC_SLOT), "");
}

TEST_P(Screen, CopyMakesTheNewRecordFromTheOneShownAndAddRepeats) {
  open(2);
  // SCRCOPY: the copy's code (it fills the item: no Enter), then READ over its other items
  keys({"F006", "<ENTER>", "<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->AddRecordCmd(2, 0));
  EXPECT_EQ(field("CODE"), "F006");
  EXPECT_EQ(field("NAME"), b5("陳大文") + "    ");
  EXPECT_EQ(field("QTY"), "  2.00");
  // ADD repeats until Esc in the key entry
  keys({"G007", "<CTRL-Y>", "g", "<ENTER>", "<ENTER>", "<ENTER>", "H008", "<CTRL-Y>", "h", "<ENTER>",
        "<ENTER>", "<ENTER>", "<ESC>"});
  EXPECT_TRUE(form->AddRecordCmd(1, 0));
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(field("CODE"), "H008");
  closetable();
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|陳大文|2.0|False\nC003|李四|3.0|False\n"
                              "F006|陳大文|2.0|False\nG007|g|None|None\nH008|h|None|None\n");
}

TEST_P(Screen, AFormWithoutAKeyAddsABlankRecordAndReadsIt) {
  form = new CTextViewWnd;
  form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
  CTYPE text(""), it("0\t3\t10\t10\tNAME\n0\t5\t10\t6\tQTY\n");
  form->CreateTextView(text, 1, &it, 512, 1, "CUST", 1, nullptr, 0);
  EXPECT_EQ(form->m_keyMode, 0);
  keys({"<CTRL-Y>", "k", "<ENTER>", "4", "<ENTER>"});
  EXPECT_TRUE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(field("NAME"), "k         ");
  EXPECT_EQ(field("QTY"), "  4.00");
  keys({"<ESC>"});
  pfscriptkeys({' '});   // message 30: the record taken back was the last
  EXPECT_FALSE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(currecno(), 4u);   // the record of entry
  closetable();
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|陳大文|2.0|False\nC003|李四|3.0|False\n"
                              "|k|4.0|None\n*||None|None\n");
}

// A form without a menu run over a table without records takes new records until Esc (READ
// alone would have nothing to edit); over records it READs the one shown. With a unique key the
// key is asked first; without one each new record starts blank, the one left by Esc deleted,
// also by a form without a table of its own (it adds to, deletes from and moves over the current
// table).
TEST_P(Screen, AFormWithoutAMenuOverAnEmptyTableTakesItsFirstRecords) {
  closetable();
  std::string empty = dir.file("EMPTY.DBF");
  ASSERT_EQ(runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                      "t = dbf.Table(sys.argv[1], 'CODE C(4); NAME C(10); QTY N(6,2)', dbf_type='db3')\n"
                      "t.close()\" " + shellquote(empty) + " 2>&1"),
            "");
  struct Case {
    const char* index;   // the tag CODE, unique or not
    const char* alias;   // the form's table
    const char* items;
    std::vector<const char*> keys;
    const char* records;   // as python3-dbf reads them
  } cases[] = {
      {"CODE\tCODE\t0\t1\n", "EMPTY", "0\t2\t10\t4\tCODE\n0\t3\t10\t10\tNAME\n0\t4\t10\t6\tQTY\n",
       {"B002", "b", "<ENTER>", "2", "<ENTER>", "A001", "a", "<ENTER>", "1", "<ENTER>", "<ESC>"},
       "B002|b|2.0\nA001|a|1.0\n"},
      {"CODE\tCODE\n", "EMPTY", "0\t2\t10\t4\tCODE\n0\t3\t10\t10\tNAME\n0\t4\t10\t6\tQTY\n",
       {"B002", "b", "<ENTER>", "2", "<ENTER>", "A001", "a", "<ENTER>", "1", "<ENTER>", "<ESC>"},
       "B002|b|2.0\nA001|a|1.0\n*||None\n"},
      {"CODE\tCODE\n", "", "0\t2\t10\t4\tCODE\n0\t3\t10\t10\tNAME\n0\t4\t10\t6\tQTY\n",
       {"B002", "b", "<ENTER>", "2", "<ENTER>", "A001", "a", "<ENTER>", "1", "<ENTER>", "<ESC>"},
       "B002|b|2.0\nA001|a|1.0\n*||None\n"},
  };
  for (const Case& c : cases) {
    std::remove(dir.file("EMPTY.CDX").c_str());
    std::remove(dir.file("EMPTY.MDX").c_str());
    std::remove(dir.file("EMPTY.MTX").c_str());
    ASSERT_EQ(runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                        "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE); t.zap(); t.close()\" " +
                        shellquote(empty) + " 2>&1"),
              "");
    arealistreset();
    ASSERT_EQ(selectno(1), 0);
    exclset(1);
    ASSERT_EQ(curuse(empty.c_str()), 0);
    ASSERT_EQ(curindexbuild(arealist.cur, c.index, BUILDPROD), 0) << c.index;
    curuse("");
    exclset(0);
    ASSERT_EQ(curuse(empty.c_str(), "CODE"), 0);
    curgotop();
    delete form;
    form = new CTextViewWnd;
    form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, c.alias, 0, 0, 0, 0, nullptr);
    CTYPE text(""), items(c.items);
    form->CreateTextView(text, 1, &items, 512, 1, c.alias, 0, nullptr, 0);
    ASSERT_EQ(form->m_userMenu, nullptr);
    for (const char* k : c.keys) keys({k});
    pfscriptkeys({' ', ' '});   // message 30 after a record taken back, if shown
    form->RunWindow(0);
    EXPECT_EQ(hlscriptsize(), 0u) << c.index;
    // over records the form READs the one shown: nothing is added; it moves in the tag's order
    curgotop();
    keys({"<ESC>"});
    form->RunWindow(0);
    curgotop();
    while (curdeleted()) curskip(1);   // the blank record left by Esc sorts first
    form->SkipNextRecord();
    EXPECT_EQ(field("CODE"), "B002") << c.index << c.alias;
    form->SkipPrevRecord();
    EXPECT_EQ(field("CODE"), "A001") << c.index << c.alias;
    delete form;
    form = nullptr;
    arealistreset();
    std::string got = runoutput("/usr/bin/python3 -c \"import sys, dbf\n"
                                "t = dbf.Table(sys.argv[1]); t.open()\n"
                                "for r in t: print(('*' if dbf.is_deleted(r) else '') + r.code.strip() + '|' + "
                                "r.name.strip() + '|' + str(r.qty))\" " + shellquote(empty) + " 2>&1");
    EXPECT_EQ(got, c.records) << c.index;
  }
}

// CARRY as an item's initial value gives ADD's new record the value on the record of entry;
// in the query state of the window AUTONO answers blanks and moves nothing.
TEST_P(Screen, CarryTakesTheRecordOfEntryAndAutonoKnowsTheQueryState) {
  form = new CTextViewWnd;
  form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
  CTYPE text(""), it(("0\t3\t10\t10\tNAME" + std::string(9, '\t') + "CARRY('NAME')\n0\t5\t10\t6\tQTY\n").c_str());
  form->CreateTextView(text, 1, &it, 512, 1, "CUST", 1, nullptr, 0);
  keys({"<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(currecno(), 4u);
  EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
  EXPECT_EQ(form->m_entryRecno, 0);

  CTextScreenWnd* was = win.current;
  win.current = form;
  curgoto(2);
  form->m_editState = 2;
  EXPECT_EQ(exprvalue("AUTONO('A', 3)"), "C:    ");
  EXPECT_EQ(currecno(), 2u);
  form->m_editState = 0;
  win.current = was;
}

TEST_P(Screen, AnInitialValueFillsAnEmptyFieldAndALowItemScrollsIntoView) {
  form = new CTextViewWnd;
  form->OpenWindow(2, 2, 6, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
  CTYPE text(""), it(("0\t2\t10\t10\tNAME" + std::string(9, '\t') + "'dflt'\n0\t12\t10\t6\tQTY\n").c_str());
  form->CreateTextView(text, 1, &it, 512, 1, "CUST", 1, nullptr, 0);
  ASSERT_LT(form->textrows(), 12);
  // ADD's READ takes the items inside the window; the name gets its initial value
  keys({"<ENTER>"});
  EXPECT_TRUE(form->AddRecordCmd(0, 0));
  EXPECT_EQ(field("NAME"), "dflt      ");
  EXPECT_EQ(field("QTY"), "      ");
  EXPECT_EQ(hlscriptsize(), 0u);
  // READ over all items brings the amount's row into the window, and scrolls back after
  keys({"<ENTER>", "8", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("QTY"), "  8.00");
  EXPECT_EQ(form->m_firstLine, 0);
}

TEST_P(Screen, ValidWhenTheReadConditionAndBatchEdits) {
  // NAME is passed over (WHEN false); QTY refuses every value (VALID false) until Esc
  std::string items = "0\t2\t10\t4\tCODE\n0\t3\t10\t10\tNAME" + std::string(7, '\t') + ".F.\n" +
                      "0\t5\t10\t6\tQTY" + std::string(11, '\t') + ".F.\t'too small'\n";
  form = new CTextViewWnd;
  form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
  CTYPE text(""), it(items.c_str());
  form->CreateTextView(text, 1, &it, 512, 1, "CUST", 1, nullptr, 0);
  keys({"5", "<ENTER>", "6", "<ENTER>", "<ESC>"});
  pfscriptkeys({' ', ' '});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(errorstate.box.text, "too small");
  EXPECT_EQ(field("QTY"), "  1.00");
  EXPECT_EQ(hlscriptsize(), 0u);
  delete form;
  form = nullptr;
  // the READ condition: false after the last item, its message, and the items again
  open(1);
  ctypeset(form->m_readValid, "QTY>5");
  ctypeset(form->m_readValidMsg, "more");
  keys({"<ENTER>", "<ENTER>", "3", "<ENTER>", "<ENTER>", "<ENTER>", "9", "<ENTER>"});
  pfscriptkeys({' '});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(errorstate.box.text, "more");
  EXPECT_EQ(field("QTY"), "  9.00");
  ctypeset(form->m_readValid, "");
  // batch edit: values stay in slots; Esc after a change asks (message 39), no keeps editing
  sysvar.batchmode = 1;
  arraysetstr(msgtab, "M39", 39);
  keys({"<CTRL-Y>", "x", "<ENTER>", "<ESC>", "<ESC>"});
  pfscriptkeys({'N', 'Y'});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(errorstate.box.title, "SURE");
  EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
  keys({"<CTRL-Y>", "y", "<ENTER>", "<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("NAME"), "y         ");
  EXPECT_EQ(field("QTY"), "  9.00");
  EXPECT_EQ(hlscriptsize(), 0u);
}

// The window's close button during an item's edit: what was typed is kept as the accept key
// keeps it (the rest of the form only shown, READ accepted), then the window's own loop reads
// Esc. A value that VALID refuses keeps the window: the close is dropped, the item edited again.
TEST_P(Screen, TheCloseButtonDuringAnEditKeepsWhatWasTyped) {
  open(1);
  PMSG close;
  close.kind = PM_SYSCOMMAND;
  close.window = form->frameid();
  close.key = PSC_CLOSE;
  keys({"<ENTER>", "<ENTER>", "7"});   // the name, the password, then the amount
  hlscriptmsg(close);
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("QTY"), "  7.00");
  EXPECT_EQ(getkey(-1), 27);   // the window closes as by Esc
  EXPECT_EQ(getkey(-1), 0);
  delete form;
  form = nullptr;
  std::string items = "0\t3\t10\t10\tNAME\n0\t5\t10\t6\tQTY" + std::string(11, '\t') + ".F.\n";
  openitems(items);
  keys({"<ENTER>", "8"});
  hlscriptmsg(close);
  keys({"<ESC>"});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("QTY"), "  7.00");
  EXPECT_EQ(getkey(-1), 0);   // no Esc left for the window
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_P(Screen, TheOkCancelHelpBarStandsDuringReadAndItsButtonsEndIt) {
  conbiinstall();
  open(1);
  PRECT frame = pui().winrect(form->frameid()), pane = pui().winrect(form->paneid());
  int rows = form->textrows();
  // on and off: the window grows by one menu row, its text keeps its rows, then springs back
  form->BuildButtonBar(true);
  ASSERT_NE(form->m_menuBar, nullptr);
  EXPECT_EQ(form->m_menuBar->count(), 3);
  EXPECT_EQ(form->m_menuBar->button(2).text, "HELP");
  EXPECT_EQ(pui().winrect(form->frameid()).height(), frame.height() + form->m_cellHeight + 6);
  EXPECT_EQ(pui().winrect(form->paneid()).top, pane.top + CMenuBarWnd::heightfor(form->m_cellHeight, 1));
  EXPECT_EQ(form->textrows(), rows);
  form->BuildButtonBar(false);
  EXPECT_EQ(form->m_menuBar, nullptr);
  EXPECT_EQ(pui().winrect(form->frameid()), frame);
  EXPECT_EQ(pui().winrect(form->paneid()), pane);
  // EDIT_OK 1 leaves help out; message 69 names the buttons
  sysvar.editok = 1;
  arraysetstr(msgtab, "Save,Drop,Help", 69);
  form->BuildButtonBar(true);
  ASSERT_EQ(form->m_menuBar->count(), 2);
  EXPECT_EQ(form->m_menuBar->button(0).text, "Save");
  form->BuildButtonBar(false);
  sysvar.editok = 2;
  // during READ a click on OK saves and leaves, on CANCEL abandons (the name's WHEN clicks)
  barbutton = 0;
  barclicks = 0;
  bindfunc("CLICKBAR", 0, 'L', clickbar);
  arraysubsetstr(form->m_items, "CLICKBAR()", 1, IC_WHEN);
  exprcompilecell(form->m_items, 1, IC_WHEN);
  keys({"<CTRL-Y>", "ok"});
  bararmed = true;
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("NAME"), "ok        ");
  barbutton = 1;
  keys({"<CTRL-Y>", "gone"});
  bararmed = true;
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("NAME"), "ok        ");
  EXPECT_EQ(barclicks, 2);
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(form->m_menuBar, nullptr);
  EXPECT_EQ(pui().winrect(form->frameid()), frame);
}

TEST_P(Screen, AnItemsValueListStandsBelowItWhileItIsEdited) {
  // the name's list, seen by its VALID condition while the edit runs; the amount's list calls
  // HLP: it is the item's help, not a list
  bindfunc("LISTSEEN", 0, 'L', listseen);
  std::string items = "0\t3\t10\t10\tNAME" + std::string(11, '\t') + "LISTSEEN()\t\t'Red#Green#Blue'\n" +
                      "0\t5\t10\t6\tQTY" + std::string(13, '\t') + "HLP('QTY')\n";
  openitems(items);
  listshown.clear();
  keys({"<ENTER>", "<ESC>"});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  // from two rows below the item, at its column, as wide as the longest line and one more
  int cw = form->m_cellWidth, ch = form->m_cellHeight, gap = sysvar.linegap;
  PRECT cells{9 * cw - 5, 4 * ch + gap - 5, 15 * cw + 5, 7 * ch + gap + 5};
  EXPECT_EQ(listrect.width(), cells.width());
  EXPECT_EQ(listrect.height(), cells.height());
  EXPECT_EQ(listshown, "Red\nGreen\nBlue") << listshown;
  EXPECT_EQ(itemframe, nullptr);   // gone with the edit
  EXPECT_EQ(form->m_itemHelp, nullptr);
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_P(Screen, ACustomGetActionPicksTheValueInPlaceOfTheEditor) {
  bindfunc("PICK", 0, 'C', pick);
  bindfunc("PICKN", 0, 'N', pickn);
  auto form1 = [&](const char* action) {
    openitems("0\t3\t10\t10\tNAME\t\"@!\"" + std::string(9, '\t') + action + "\n");
  };
  struct CASE {
    const char* action;
    std::vector<PICKSTEP> steps;   // what each run of the picker answers
    bool read;                     // READ's result
    const char* name;              // the field afterwards
    int runs;
  };
  const CASE cases[] = {
      // a text: stored; EDIT_GET left false ends the item, READ goes on and ends
      {"PICK()", {{"chosen", 13, false, false}}, true, "chosen    ", 1},
      // asked to run again, then Esc: nothing is stored
      {"PICK()", {{"first", 13, true, false}, {"second", 27, false, false}}, false, "",  2},
      // EDIT_GET true keeps the item editable; Ctrl+W saves and leaves
      {"PICK()", {{"one", 23, false, true}}, true, "one       ", 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.action + std::to_string(c.runs));
    form1(c.action);
    picksteps = c.steps;
    pickruns = 0;
    EXPECT_EQ(form->ReadScreen(true, 0, 255), c.read);
    EXPECT_EQ(pickruns, c.runs);
    EXPECT_EQ(field("NAME"), *c.name ? c.name : b5("王小明") + "    ");
    EXPECT_EQ(pickedlen, 10);
    EXPECT_EQ(pickedpicture, "@!");
    EXPECT_EQ(screenstate.pickerlen, 0);   // put back after the edit
    EXPECT_EQ(sysvar.editget, 0);
    if (c.read) {   // the next READ starts from the stored name
      curgoto(1);
      ASSERT_TRUE(currlock(1));
      curreplace("NAME", b5("王小明").c_str());
      curunlock();
    }
  }
  // a picker answering another type: message 91 "GETTING", the field unchanged
  form1("PICKN()");
  arraysetstr(msgtab, "M91", 91);
  reportlogreset();
  pfscriptkeys({' '});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(reportlog().num, 91);
  EXPECT_EQ(reportlog().text, "GETTING");
  EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
  EXPECT_EQ(hlscriptsize(), 0u);
  // the same on a password item: its masking ends with the item
  openitems("2\t3\t10\t10\tNAME\t\"@!\"" + std::string(9, '\t') + "PICKN()\n");
  pfscriptkeys({' '});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(reportlog().num, 91);
  EXPECT_FALSE(getstate.secret);
  EXPECT_FALSE(getstate.mask);
}

TEST_P(Screen, AnItemOffToTheSideComesInWithTitleWidthColumnsToItsLeft) {
  // the name at page column 60, the amount at column 5, on a window of fewer columns
  openitems("0\t3\t60\t10\tNAME\n0\t5\t5\t6\tQTY\n");
  int cols = form->textcols();
  ASSERT_LT(cols, 69);
  keys({"<CTRL-Y>", "far", "<ENTER>", "3", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(field("NAME"), "far       ");
  EXPECT_EQ(field("QTY"), "  3.00");
  EXPECT_EQ(form->m_firstCol, 0);   // READ over a range scrolls back
  // one item at a time: column 59 less TITLE_WIDTH; back at column 4 the view returns to 0
  uint8_t editable = 1, code = 0;
  keys({"<ENTER>"});
  form->EditItem(0, editable, code, true, true);
  EXPECT_EQ(form->m_firstCol, 59 - 12);
  keys({"<ENTER>"});
  form->EditItem(1, editable, code, true, true);
  EXPECT_EQ(form->m_firstCol, 0);
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_P(Screen, QueryByFormStartsEachFilterFromTheWindowsBaseFilter) {
  ASSERT_EQ(curfilter("QTY<3"), 0);
  open(1);
  EXPECT_STREQ(ctypetext(form->m_baseFilter), "QTY<3");
  keys({"A001", "<ENTER>", "<ENTER>", "<ENTER>"});   // the code fills its item
  EXPECT_TRUE(form->QueryByForm(-1));
  EXPECT_STREQ(curfiltertext(), "QTY<3.AND.CODE=\"A001\"");
  keys({"B002", "<ENTER>", "<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->QueryByForm(-1));
  EXPECT_STREQ(curfiltertext(), "QTY<3.AND.CODE=\"B002\"");
  EXPECT_EQ(field("CODE"), "B002");
}

TEST_P(Screen, QueryByFormOffersTheFormAgainAndKeepsTheScopeOfOrder127) {
  open(1);
  // a name nobody has: message 25 and the form again; Esc there changes nothing
  keys({"<ENTER>", "<CTRL-Y>", "zz", "<ENTER>", "<ENTER>", "<ENTER>"});
  pfscriptkeys({' '});
  keys({"<ESC>"});
  EXPECT_FALSE(form->QueryByForm(0));
  EXPECT_NE(errorstate.box.text.find("M25"), std::string::npos);
  EXPECT_STREQ(curfiltertext(), "");
  EXPECT_EQ(currecno(), 1u);
  // order 127 on a scoped order: the scope is lifted for the search and is the key after
  curscope("A", "A");
  curgotop();
  keys({"C003"});
  EXPECT_TRUE(form->QueryByForm(127));
  EXPECT_EQ(field("CODE"), "C003");
  EXPECT_STREQ(curscopetop(), "C003");
  EXPECT_STREQ(curscopebot(), "C003");
  // "*" the first record of the order
  curscope("", "");
  keys({"*", "<ENTER>"});
  EXPECT_TRUE(form->QueryByForm(126));
  EXPECT_EQ(field("CODE"), "A001");
  // another tag while the area is scoped: message 52
  curscope("A", "A");
  pfscriptkeys({' '});
  EXPECT_FALSE(form->QueryByForm(2));
  EXPECT_EQ(hlscriptsize(), 0u);
}

// Waits (at most about a minute) until the file holds text.
bool waitfor(const std::string& path, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (readbytes(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// Two stations: the record another process edits is refused here (message 115) and is free
// again however that process leaves it: READ ended by Esc, its window closed, the program ended
// from an ERROR box, or by Alt+Q while keys are recorded.
TEST_P(Screen, AnotherStationsRecordIsRefusedAndReleasedOnEveryWayOut) {
  sysvar.lantype = 2;
  struct CASE {
    const char* mode;
    bool readback;   // READ came back in the other process
  } cases[] = {{"read", true}, {"close", true}, {"error", false}, {"altq", false}};
  for (const CASE& c : cases) {
    std::string go = dir.file(std::string("go-") + c.mode), out = dir.file(std::string(c.mode) + ".out"),
                rc = dir.file(std::string(c.mode) + ".rc");
    std::string cmd = "cd " + shellquote(dir.path) + " && ( ASAN_OPTIONS=detect_leaks=0 " +
                      shellquote(KST_SCREENSTATION) + " " + GetParam() + " " + shellquote(table) + " " +
                      c.mode + " " + shellquote(go) + " >" + shellquote(out) + " 2>" +
                      shellquote(out + ".err") + "; echo $? >" + shellquote(rc) + " ) &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(waitfor(out, "claimed")) << c.mode << readbytes(out + ".err");
    curgoto(2);
    ASSERT_TRUE(currlock(1));   // a fresh read of the record
    EXPECT_EQ(field("TRS_SWT"), "T") << c.mode;
    curunlock();
    open(2);
    pfscriptkeys({' '});
    EXPECT_FALSE(form->ReadScreen(true, 0, 255)) << c.mode;
    EXPECT_NE(errorstate.box.text.find("M115"), std::string::npos) << c.mode;
    delete form;
    form = nullptr;
    writebytes(go, "");
    ASSERT_TRUE(waitfor(rc, "\n")) << c.mode;
    EXPECT_EQ(readbytes(rc), "0\n") << c.mode << readbytes(out + ".err");
    EXPECT_EQ(readbytes(out), c.readback ? "claimed\nreleased 0\n" : "claimed\n") << c.mode;
    curgoto(2);
    ASSERT_TRUE(currlock(1));
    EXPECT_EQ(field("TRS_SWT"), "F") << c.mode;
    curunlock();
  }
}

TEST_P(Screen, QueryByFormFiltersOnTheFilledItemsAndLocatesAKey) {
  open(1);
  // filter query: name contains, amount from 2 to 3 (the code, option 3, left empty)
  keys({"<ENTER>", "<CTRL-Y>", "大", "<ENTER>", "2", "<ENTER>", "3", "<ENTER>"});
  EXPECT_TRUE(form->QueryByForm(0));
  EXPECT_EQ(std::string(curfiltertext()), "\"" + b5("大") + "\"$NAME.AND.QTY>=2.AND.QTY<=3");
  EXPECT_EQ(field("CODE"), "B002");
  // a second query starts again from the base filter; Esc changes nothing
  keys({"<ESC>"});
  EXPECT_FALSE(form->QueryByForm(-1));
  EXPECT_EQ(field("CODE"), "B002");
  // locate query on the code tag: "#" the last, a missing key message 24, then a found one
  keys({"#", "<ENTER>"});
  EXPECT_TRUE(form->QueryByForm(126));
  EXPECT_EQ(field("CODE"), "C003");
  EXPECT_EQ(std::string(curfiltertext()), "");
  keys({"Q", "<ENTER>"});
  pfscriptkeys({' '});
  keys({"A", "<ENTER>"});
  EXPECT_TRUE(form->QueryByForm(1));
  EXPECT_NE(errorstate.box.text.find("M24"), std::string::npos);
  EXPECT_EQ(field("CODE"), "A001");
}

// The generator's own records: a window on the catalogue's area shows and edits the record
// GEN_RECN names, and READ stamps it instead of running the after-save rules; the status bar
// shows the area's status while READ runs and after it.
int stamps = 0;
std::string statusseen;
void statusseenfn() {
  CStatusCellWnd* k = statuscell(1);
  statusseen = k ? k->text() : "(none)";
  resultlog(true);
}
TEST_P(Screen, ReadOnTheCatalogueEditsTheGeneratorsRecordAndStampsIt) {
  closetable();
  areamaxset(1);
  arealist.logguard = 0;   // the customer table stands for the catalogue
  ASSERT_EQ(selectno(CATAREA), 0);
  ASSERT_EQ(curuse(table.c_str(), "CODE"), 0);
  ASSERT_NE(win.main->m_statusBar, nullptr);
  sysvar.genrecn = 3;
  sysvar.promptscore = 1;
  stamps = 0;
  modseam.recordstamp = [] { stamps++; };
  bindfunc("STATUSSEEN", 0, 'L', statusseenfn);
  openitems("0\t3\t10\t10\tNAME" + std::string(7, '\t') + "STATUSSEEN()\n", 1);
  form->ShowItems(false);
  EXPECT_EQ(currecno(), 3u);   // shown: the generator's record
  curgoto(1);
  sysvar.genswt = 1;
  keys({"<CTRL-Y>", "gen", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  sysvar.genswt = 0;
  EXPECT_EQ(currecno(), 3u);
  EXPECT_EQ(field("NAME"), "gen       ");
  EXPECT_EQ(stamps, 1);
  EXPECT_NE(statusseen.find("[51]CUST"), std::string::npos) << statusseen;
  EXPECT_NE(statusseen.find(",Rec:     3/     3"), std::string::npos) << statusseen;
  EXPECT_NE(statuscell(1)->text().find(",Rec:     3/     3"), std::string::npos);
  // outside the generator the rules run and nothing is stamped
  keys({"<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(stamps, 1);
  sysvar.promptscore = 0;
  modseam.recordstamp = nullptr;
  sysvar.genrecn = 0;
  EXPECT_EQ(hlscriptsize(), 0u);
  closetable();
  areamaxset(0);
  EXPECT_EQ(pyrecords(table), "A001|王小明|1.0|False\nB002|陳大文|2.0|False\nC003|gen|3.0|False\n");
}

// The debugger runs before an item in step mode or at its break row (the item's number in the
// step counter); READ clears a break row left from before.
std::vector<int> debugsteps;
void debugstop() {
  debugsteps.push_back(lang.modstep);
  if (debugsteps.size() == 1) {   // go on to item 3
    intpstate.stepmode = 0;
    memvar.breakrow = 3;
  }
}
TEST_P(Screen, TheDebuggerStopsBeforeAnItemInStepModeOrAtItsBreakRow) {
  open(1);
  debugsteps.clear();
  errorstate.debugrun = debugstop;
  lang.modstep = 7;
  intpstate.stepmode = 1;
  keys({"<ENTER>", "<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(debugsteps, (std::vector<int>{1, 3}));
  EXPECT_EQ(lang.modstep, 7);
  debugsteps = {0};   // a break row from before is reset: no stop
  memvar.breakrow = 2;
  keys({"<ENTER>", "<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(debugsteps, std::vector<int>{0});
  EXPECT_EQ(memvar.breakrow, -1);
  errorstate.debugrun = nullptr;
  lang.modstep = 0;
  EXPECT_EQ(hlscriptsize(), 0u);
}

// A click on any row of a memo item's area moves READ there; below the area is the next item.
TEST_P(Screen, AClickOnAnotherRowOfAMemoAreaEditsTheMemo) {
  std::string items = "0\t3\t10\t10\tNAME\n3\t5\t10\t20\tNOTE\t\"@M,3,20,512\"\n0\t8\t10\t6\tQTY\n";
  struct CASE {
    int row;           // the page row clicked
    const char* note;  // the memo afterwards
    const char* qty;
  } cases[] = {{7, "X     ", "  1.00"}, {8, "      ", "  9.00"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.row);
    newvar("NOTE", "      ", 'C');
    openitems(items);
    sysvar.mousemode = 2;
    hlscriptclick(form->paneid(), 10 * form->m_cellWidth + 2, (c.row - 1) * form->m_cellHeight + 4);
    if (c.row == 7) keys({"X", "<CTRL-W>", "<ENTER>"});   // the memo, then the amount
    else keys({"9", "<ENTER>"});
    EXPECT_TRUE(form->ReadScreen(true, 0, 255));
    void* v = nullptr;
    ASSERT_EQ(varvalue(memvarfind("NOTE"), &v), 'C');
    EXPECT_EQ(std::string(static_cast<const char*>(v)), c.note);
    EXPECT_EQ(field("QTY"), c.qty);
    EXPECT_EQ(field("NAME"), b5("王小明") + "    ");
    EXPECT_EQ(hlscriptsize(), 0u);
  }
}

// A window with key groups moves over them: the next group's first record, or back to the
// first record of the group before.
TEST_P(Screen, NextAndPreviousMoveOverTheWindowsKeyGroups) {
  curappend();
  ASSERT_TRUE(currlock(1));
  curreplace("CODE", "A002");
  curreplace("NAME", "a2");
  curunlock();
  ASSERT_EQ(curorderset(1), 0);
  open(1);
  form->m_keyGroup = 1;
  std::vector<std::string> seen;
  auto note = [&] { seen.push_back(field("CODE")); };
  form->SkipNextRecord();
  note();
  form->SkipNextRecord();
  note();
  pfscriptkeys({' '});
  form->SkipNextRecord();   // past the last group: message 30, the record stays
  EXPECT_NE(errorstate.box.text.find("M30"), std::string::npos);
  note();
  form->SkipPrevRecord();
  note();
  form->SkipPrevRecord();   // into the group of A: its first record
  note();
  pfscriptkeys({' '});
  form->SkipPrevRecord();
  EXPECT_NE(errorstate.box.text.find("M29"), std::string::npos);
  note();
  EXPECT_EQ(seen, (std::vector<std::string>{"B002", "C003", "C003", "B002", "A001", "A001"}));
  EXPECT_NE(shown().find("A001"), std::string::npos);
  EXPECT_EQ(hlscriptsize(), 0u);
}

// Items of array elements and window variables: shown, edited and written back where they
// live; an array element always takes its initial value, padded to the item's width.
TEST_P(Screen, ArrayElementAndWindowVariableItems) {
  double two = 2;
  newvar("N", &two, 'N');
  int32_t pos = memvarcount();
  memvarset(pos, "ARR", nullptr, 'A');
  ARRAY& arr = arraynest(memvar.values, uint32_t(pos));
  arrayinit(arr, 3);
  arraysetstr(arr, "old  ", 1);
  arraysetstr(arr, "x", 2);
  std::string items = "3\t2\t10\t5\tARR[N]\n3\t3\t10\t8\t%2\n3\t4\t10\t6\tARR[3]" + std::string(9, '\t') +
                      "'ini'\n";
  openitems(items);
  arraysetstr(form->m_vars, "v1", 0);
  arraysetstr(form->m_vars, "win", 1);
  form->ShowItems(false);
  std::string s = shown();
  EXPECT_NE(s.find("old"), std::string::npos) << s;
  EXPECT_NE(s.find("win"), std::string::npos) << s;
  keys({"<CTRL-Y>", "new", "<ENTER>", "<CTRL-Y>", "window", "<ENTER>", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_STREQ(arraytext(arraynest(memvar.values, uint32_t(pos)), 1), "new  ");
  EXPECT_STREQ(arraytext(arraynest(memvar.values, uint32_t(pos)), 2), "ini   ");
  EXPECT_STREQ(arraytext(form->m_vars, 1), "window");
  EXPECT_STREQ(arraytext(form->m_vars, 0), "v1");
  // the reference compiled: its first step names the array and the index
  ASSERT_NE(exprcompilecell(form->m_items, 0, IC_NAME), nullptr);
  keys({"<CTRL-Y>", "cmp", "<ENTER>", "<ESC>"});
  EXPECT_FALSE(form->ReadScreen(true, 0, 255));
  EXPECT_STREQ(arraytext(arraynest(memvar.values, uint32_t(pos)), 1), "cmp  ");
  EXPECT_EQ(hlscriptsize(), 0u);
}

// A room of -1 (a browse cell): the item's full width, not the columns left beside it (a text
// item with fewer than 4 columns left is read-only), the item counting one column narrower (an
// initial value is padded to that).
TEST_P(Screen, ARoomOfMinusOneEditsTheItemsFullWidth) {
  newvar("TAG", "", 'C');
  std::string items = "0\t3\t35\t10\tNAME\n3\t4\t2\t6\tTAG" + std::string(9, '\t') + "'ab'\n";
  openitems(items);
  int col = 34 - form->m_firstCol;
  ASSERT_LT(form->textcols() - col, 4);   // too narrow: read-only in READ
  ASSERT_GT(form->textcols() - col, 0);
  bool changed = false;
  EXPECT_EQ(editscreenget(form, 0, 2, col, form->textcols() - col, changed), 0);   // reads no key
  EXPECT_FALSE(changed);
  keys({"<ESC>"});   // the whole width: the field is edited
  EXPECT_EQ(editscreenget(form, 0, 2, col, -1, changed), 6);
  EXPECT_EQ(hlscriptsize(), 0u);
  keys({"<ENTER>"});
  editscreenget(form, 1, 3, 1, -1, changed);
  void* v = nullptr;
  ASSERT_EQ(varvalue(memvarfind("TAG"), &v), 'C');
  EXPECT_STREQ(static_cast<const char*>(v), "ab   ");
  EXPECT_EQ(hlscriptsize(), 0u);
}

// OLDVALUE() answers the value the item being edited had before its edit.
std::string oldseen;
void oldvalueseen() {
  int32_t level = memvar.slots.nextfree;
  void* p = nullptr;
  int32_t pos = exprun("OLDVALUE()", '&');
  char t = pos ? varvalue(pos, &p) : 'U';
  if (t == 'N') oldseen += std::to_string(int(*static_cast<const double*>(p)));
  else if (t == 'C') oldseen += static_cast<const char*>(p);
  oldseen += std::string(1, t) + "|";
  membuffclear(level);
  resultlog(true);
}
TEST_P(Screen, OldValueAnswersTheItemsValueBeforeTheEdit) {
  bindfunc("OLDSEEN", 0, 'L', oldvalueseen);
  std::string valid = std::string(11, '\t') + "OLDSEEN()\n";
  openitems("0\t3\t10\t10\tNAME" + valid + "0\t5\t10\t6\tQTY" + valid, 2);
  oldseen.clear();
  keys({"<CTRL-Y>", "x", "<ENTER>", "7", "<ENTER>"});
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(oldseen, b5("陳大文") + "    C|2N|");
  EXPECT_EQ(evalnumber("OLDVALUE()", '&'), 2);
  EXPECT_EQ(field("QTY"), "  7.00");
  EXPECT_EQ(hlscriptsize(), 0u);
}

// The filter texts of query by form, and typed values that hold quotes or brackets: the filter
// built from them finds exactly the record holding that text, whatever the text says.
TEST(ItemNarrow, PicturesForFewerColumns) {
  struct CASE {
    char type;
    const char* pic;
    int width, visible;
    double num;
    const char* out;
    bool readonly;
  };
  const CASE cases[] = {
      {'C', "", 20, 8, 0, "@S8", false},
      {'C', "", 20, 3, 0, "", true},
      {'N', "", 10, 4, 123, "9999", false},
      {'N', "", 10, 4, 0, "9999", false},
      {'N', "", 10, 4, -5, "", true},
      {'N', "", 10, 2, 12345, "", true},
      {'L', "", 3, 1, 0, "L", false},
      {'D', "", 10, 6, 0, "", true},
      {'C', "@M,3,40,512", 40, 20, 0, "@M,3,20,512,0,0,1", false},
      {'C', "@MA,,254,1,1", 76, 70, 0, "@M,A,70,254,1,1,1", false},
      {'C', "@M5,40", 40, 20, 0, "@M,5,20,40,0,0,1", false},
      {'C', "@P,2,30", 30, 12, 0, "@P,2,12,30,0,0,1", false},
      {'C', "@M,3,40", 40, 9, 0, "@M,3,40", true},
      {'C', "@S30", 30, 10, 0, "@S10", false},
      {'C', "@L", 30, 3, 0, "@L", true},
      {'C', "@! XXXX", 30, 6, 0, "@! XXXX", false},
      {'C', "@! XXXXXXXX", 30, 6, 0, "@! XXXXXXXX", true},
      {'C', "@X", 30, 6, 0, "@X", true},
      {'C', "@R (999)", 30, 6, 0, "@R (999)", true},
      {'C', "XXXX", 30, 6, 0, "XXXX", false},
      {'C', "XXXXXXXX", 30, 6, 0, "XXXXXXXX", true},
  };
  for (const CASE& c : cases) {
    bool ro = false;
    EXPECT_EQ(itemnarrow(c.type, c.pic, c.width, c.visible, c.num, ro), c.out) << c.type << " " << c.pic;
    EXPECT_EQ(ro, c.readonly) << c.type << " " << c.pic << " " << c.visible;
  }
}

TEST(QueryByFormText, ConditionsByTypeAndOption) {
  struct CASE {
    const char* name;
    char option, type;
    const char* value;
    const char* want;
  } cases[] = {
      {"NAME", '4', 'C', "A  ", "NAME>=\"A\""},
      {"NAME", '5', 'C', "M", "NAME<=\"M\""},
      {"NAME", '1', 'C', "ab   ", "\"ab\"$NAME"},
      {"UPPER(NAME)", '2', 'C', "ab", "\"ab\"$UPPER(NAME)"},
      {"NAME", '3', 'C', "say \"hi\"", "NAME='say \"hi\"'"},
      {"DAY", '4', 'D', "20261215", "DAY>=\"20261215\""},
      {"PAID", '3', 'L', "T", "PAID"},
      {"PAID", '3', 'L', "F", "!PAID"},
      {"QTY", '3', 'N', " 12.5", "QTY=12.5"},
      {"NAME", '3', 'C', "a\"'b", "NAME=\"a\"+'\"'+\"'b\""},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(qbfcondition(c.name, c.option, c.type, c.value), c.want) << c.value;
}

class QueryData : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    modulereset();
    arealistreset();
    ASSERT_EQ(editioninstall("CDX"), 0);
  }
  void TearDown() override {
    arealistreset();
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    moduleclose();
  }
};

TEST_F(QueryData, TypedQuotesAndBracketsAreData) {
  const std::vector<std::string> values = {
      "a\"'.OR.'x'='x", "a\"'.OR.RUN(\"x\").OR.'", "]", "x]+[y", "&NAME", "'.OR..T..OR.'", "\"",
  };
  std::vector<std::vector<const char*>> rows;
  for (const std::string& v : values) rows.push_back({v.c_str()});
  rows.push_back({"plain"});
  maketable(dir.file("T.DBF"), "NAME\tC\t30\t0", "NAME\tNAME\n", rows);
  for (size_t i = 0; i < values.size(); i++) {
    std::string filter = qbfcondition("NAME", '3', 'C', values[i]);
    ASSERT_EQ(curfilter(filter.c_str()), 0) << filter;
    std::vector<uint32_t> found;
    for (curgotop(); !cureof(); curskip(1)) found.push_back(currecno());
    EXPECT_EQ(found, std::vector<uint32_t>{uint32_t(i + 1)}) << filter;
    filter = qbfcondition("NAME", '1', 'C', values[i]);
    ASSERT_EQ(curfilter(filter.c_str()), 0) << filter;
    found.clear();
    for (curgotop(); !cureof(); curskip(1)) found.push_back(currecno());
    EXPECT_EQ(std::count(found.begin(), found.end(), uint32_t(i + 1)), 1) << filter;
    EXPECT_EQ(std::count(found.begin(), found.end(), uint32_t(values.size() + 1)), 0) << filter;
  }
}

}  // namespace
