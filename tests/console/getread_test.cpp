// SAY ... GET and READ run by the module runner in a window of the headless backend, with
// scripted keys and clicks: the values stored, the screen, date faults, pick lists, the history.
#include "console/conbi.h"
#include "console/getread.h"
#include "console/hotkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/app.h"
#include "console/output.h"
#include "console/sysinit.h"
#include "console/texteditor.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/coreset.h"
#include "langcore/dates.h"
#include "lang/bi/bi_whole.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/getlist.h"
#include "lang/intp.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "print/prtjob.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"

void cutbufferreset();   // the text editor's cut buffer, emptied (console/editrules.h)

namespace {

class Read : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    modulereset();
    consoleinit();
    std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
    app.historydepth = 20;
    app.history.assign(20, '\n');
    coreset.datetype = 1;
    main = mainopen();
  }
  void TearDown() override {
    delete main;
    std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
    app.history.clear();
    app.historydepth = 0;
    getstate = GETSTATE();
    readhook = nullptr;
    moduleclose();
    consolereset();
  }

  int run(const std::string& source) {
    CTYPE obj;
    progcompile(source.c_str(), obj);
    EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
    return runmodule(ctypetext(obj), "INT.TEST", "", 0, "");
  }
  void keys(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (n[0] == '<' && n[1]) hlscriptkey(n);
      else hlscripttext(n);
    }
  }
  void click(int row, int col) {
    hlscriptclick(main->paneid(), col * main->m_cellWidth + 2, row * main->m_cellHeight + 4);
  }
  std::string row(int r) { return hlscreentext(main->paneid())[size_t(r)]; }
  CTextViewWnd* main = nullptr;
};

int32_t textvar(const char* name, const std::string& value) {
  return newvar(name, value.c_str(), 'C');
}

std::string text(const char* name) {
  void* v = nullptr;
  return varvalue(memvarfind(name), &v) == 'C' ? static_cast<const char*>(v) : "?";
}

double number(const char* name) {
  void* v = nullptr;
  return varvalue(memvarfind(name), &v) == 'N' ? *static_cast<const double*>(v) : -1;
}

std::string date(const char* name) {
  void* v = nullptr;
  return varvalue(memvarfind(name), &v) == 'D' ? static_cast<const DTYPE*>(v)->d : "?";
}

const char* THREEGETS =
    "EXTERNAL NAME, QTY, DAY\n"
    "@ 2,1 SAY 'Name' GET NAME\n"
    "@ 3,1 SAY 'Qty' GET QTY PICTURE '9999.99'\n"
    "@ 4,1 SAY 'Day' GET DAY\n"
    "READ\n";

void threevars() {
  textvar("NAME", utf8tobig5("中文") + "    ");
  double zero = 0;
  newvar("QTY", &zero, 'N');
  DTYPE d = datecopy("20261215");
  newvar("DAY", &d, 'D');
}

TEST_F(Read, ThreeGetsTextNumberDate) {
  threevars();
  keys({"文", "<ENTER>", "12.5", "<ENTER>", "010203"});
  ASSERT_EQ(run(THREEGETS), 0);
  EXPECT_EQ(big5toutf8(text("NAME")), "文文    ");
  EXPECT_EQ(text("NAME").size(), 8u);
  EXPECT_DOUBLE_EQ(number("QTY"), 12.5);
  EXPECT_EQ(date("DAY"), "20030102");
  EXPECT_EQ(row(2), " Name 文文");
  EXPECT_EQ(row(3), " Qty   12.50");
  EXPECT_EQ(row(4), " Day 01/02/03");
  EXPECT_EQ(memvar.getlist, nullptr);
  EXPECT_EQ(sysvar.editget, 0);
}

TEST_F(Read, MovesByKeysAndClicks) {
  threevars();
  // Up on the first of several stays; a click on the third GET goes there; leaving it forward
  // ends READ
  keys({"<UP>", "x"});
  click(4, 8);
  keys({"<CTRL-PGUP>", "<CTRL-PGDN>", "0102", "03"});
  ASSERT_EQ(run(THREEGETS), 0);
  EXPECT_EQ(big5toutf8(text("NAME")), "x文     ");
  EXPECT_DOUBLE_EQ(number("QTY"), 0);
  EXPECT_EQ(date("DAY"), "20030102");
}

TEST_F(Read, EscAbandonsAndReadZeroDiscards) {
  threevars();
  GETLIST list;
  addget(2, 6, 'C', memvarfind("NAME"), "@!");
  auto* pending = static_cast<GETLIST*>(memvar.getlist);
  ASSERT_NE(pending, nullptr);
  keys({"ab", "<ESC>"});
  EXPECT_EQ(readgets(*pending), 0);
  EXPECT_EQ(big5toutf8(text("NAME")), "AB      ");   // the Big5 character blanked whole
  getlistfree(memvar.getlist);
  // INTREAD(0): the pending list goes without a key read
  ASSERT_EQ(run("EXTERNAL NAME\n@ 2,1 SAY 'Name' GET NAME\nINTREAD(0)\n"), 0);
  EXPECT_EQ(memvar.getlist, nullptr);
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(readgets(list), 0);   // nothing queued
}

TEST_F(Read, DateFaultKeepsTheUserInTheField) {
  arraysetstr(msgtab, "Not a date", 116);
  DTYPE d = datecopy("20261215");
  newvar("DAY", &d, 'D');
  pfscriptkeys({' '});   // the WARNING box's key
  keys({"13", "<ENTER>", "<CTRL-U>", "<ENTER>"});
  ASSERT_EQ(run("EXTERNAL DAY\n@ 1,1 SAY 'Day' GET DAY\nREAD\n"), 0);
  EXPECT_EQ(errorstate.boxes, 1);
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_EQ(date("DAY"), "20261215");
}

TEST_F(Read, PickListStoresTheItem) {
  CTYPE v("01");
  keys({"<RIGHT>", "<ENTER>"});
  EXPECT_EQ(editfield(2, 5, v, "@EM,Apple,Banana,Cherry", 0, 24), 0);
  EXPECT_STREQ(ctypetext(v), "02");
  CTYPE w("Ap");
  keys({"<RIGHT>", "<RIGHT>", "<ESC>"});
  EXPECT_EQ(editfield(2, 5, w, "@EB,Apple,Banana,Cherry", 0, 24), 6);
  EXPECT_STREQ(ctypetext(w), "Ap");
  // the field editor takes a click anywhere (MOUSE_MODE 2): the list ends with code 2
  keys({"<RIGHT>"});
  click(20, 40);
  EXPECT_EQ(editfield(2, 5, w, "@EB,Apple,Banana,Cherry", 0, 24), 2);
  EXPECT_EQ(sysvar.mousemode, 1);
  EXPECT_STREQ(ctypetext(w), "Ba");   // cut to the variable's length
}

TEST_F(Read, PromptsEditTheirAnswerInABox) {
  arraysetstr(msgtab, "File:", 17);
  std::string name = "old";
  keys({"<CTRL-Y>", "new.txt", "<ENTER>"});
  ASSERT_TRUE(editask(msgtext(17), name, 12));
  EXPECT_EQ(name, "new.txt");
  EXPECT_EQ(win.current, main);   // the box is gone, the window below is current again
  keys({"x", "<ESC>"});
  EXPECT_FALSE(editask(msgtext(17), name, 12));
  EXPECT_EQ(name, "new.txt");
}

TEST_F(Read, HistoryKeepsTextsButNotNumbersOrPasswords) {
  CTYPE a("abc   ");
  keys({"xyz", "<ENTER>"});
  editfield(1, 1, a, "", 0, 24);
  EXPECT_EQ(app.history.substr(0, 5), "xyz\n\n");
  std::string before = app.history;
  getstate.secret = true;
  CTYPE p("secret");
  keys({"hidden"});   // the last place typed ends the field
  editfield(1, 1, p, "", 0, 24);
  EXPECT_EQ(app.history, before);
  getstate.secret = false;
  double x = 1;
  keys({"7", "<ENTER>"});
  getwithpicture(1, 1, &x, "99");
  EXPECT_DOUBLE_EQ(x, 7);
  EXPECT_EQ(app.history, before);
}

// An "@M" GET edits its variable in a memo window: the saved text is cut to the variable's
// length at a whole character (文 would end past it) and padded; Esc leaves it; the memo never
// enters the history.
TEST_F(Read, MemoGetCutsTheTextToTheVariable) {
  const std::string prog = "EXTERNAL NOTE\n@ 2,1 SAY 'Note' GET NOTE PICTURE '@M,3,30'\nREAD\n";
  textvar("NOTE", "abc       ");
  std::string history = app.history;
  keys({"123456789文", "<CTRL-W>"});
  ASSERT_EQ(run(prog), 0);
  EXPECT_EQ(text("NOTE"), "123456789 ");
  EXPECT_EQ(app.history, history);
  EXPECT_EQ(sysvar.editget, 0);
  textvar("NOTE", "ab\r\n      ");
  keys({"12", "<CTRL-W>"});
  ASSERT_EQ(run(prog), 0);
  EXPECT_EQ(text("NOTE"), "12\r\n      ");   // the lines joined by line ends, none after the last
  keys({"xyz", "<ESC>"});
  pfscriptkeys({'Y'});   // message 39: leave without saving
  ASSERT_EQ(run(prog), 0);
  EXPECT_EQ(text("NOTE"), "12\r\n      ");
  EXPECT_EQ(hlscriptsize(), 0u);
}

// Slot 24 copies the field into the cut buffer as a piece of a line and runs the clipboard;
// slot 25 types that piece in, the rest of it dropped when the field fills; slots 32 and 33
// type in what the history and the dictionary pickers chose; slot 23 types a character by its
// code. A password is never copied.
int clipboards = 0;
std::string dictcond;

TEST_F(Read, CopyPastePickersAndCharacterCodes) {
  arraysetstr(msgtab, "Code:", 17);
  clipboards = 0;
  getpickers.clipboard = [] { clipboards++; };
  getpickers.history = [] { return std::string("hi"); };
  getpickers.dictionary = [](const char* cond) {
    dictcond = cond;
    return utf8tobig5("字");
  };
  std::strcpy(sysvar.dictwhile, "TYPE='A'");
  CTYPE a("hello  ");
  keys({"<F6>", "<ENTER>"});
  EXPECT_EQ(editfield(1, 1, a, "", 0, 24), 0);
  EXPECT_EQ(clipboards, 1);

  CTYPE b("       x  ");
  keys({"<F7>", "<ENTER>"});   // the piece fills seven places, the Enter ends the field
  EXPECT_EQ(editfield(1, 1, b, "", 0, 24), 0);
  EXPECT_STREQ(ctypetext(b), "hello  x  ");
  CTYPE c("abc");
  keys({"<F7>"});              // the field ends at its third place: the rest is dropped
  EXPECT_EQ(editfield(1, 1, c, "", 0, 24), 0);
  EXPECT_STREQ(ctypetext(c), "hel");
  EXPECT_EQ(win.keytext[0], 0);

  CTYPE d("      ");
  keys({"<F8>", "<F9>", "<F5>", "65", "<ENTER>", "<ENTER>"});
  EXPECT_EQ(editfield(1, 1, d, "", 0, 24), 0);
  EXPECT_EQ(ctypetext(d), "hi" + utf8tobig5("字") + "A ");
  EXPECT_EQ(dictcond, "TYPE='A'");
  EXPECT_EQ(win.current, main);   // the code's box is gone

  getstate.secret = true;
  CTYPE p("secret");
  keys({"<F6>", "<ENTER>"});
  editfield(1, 1, p, "", 0, 24);
  getstate.secret = false;
  EXPECT_EQ(clipboards, 1);
  CTYPE e("       ");
  keys({"<F7>", "<ENTER>"});   // still the first piece
  editfield(1, 1, e, "", 0, 24);
  EXPECT_STREQ(ctypetext(e), "hello  ");
  getpickers = GETPICKERS();
  cutbufferreset();
}

// UPDATED answers whether the last READ changed a value; MEMOEDIT edits a variable's text in
// a text window and stores it back when the window accepted a changed text.
// GETPRN and GETTITLEN ask for a number under "99"; GETPRN's 0 chooses the printer in the
// print dialog, GETTITLEN's 0 or 10 the title in the generator's list (the number typed stands
// without the generator).
TEST_F(Read, NumbersAskedForPrintersAndTitles) {
  conbiinstall();
  prtdevices.choose = [] { return 3; };
  sysvar.repno = 1;
  struct CASE {
    const char* call;
    std::vector<const char*> keys;
    double want;
    int repno;
  } cases[] = {{"N = GETPRN(1)\n", {"4", "<ENTER>"}, 4, 1},
               {"N = GETPRN(1)\n", {"0", "<ENTER>"}, 3, 3},
               {"N = GETTITLEN(1)\n", {"7", "<ENTER>"}, 7, 3},
               {"N = GETTITLEN(1)\n", {"0", "<ENTER>"}, 0, 3}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.call);
    double zero = -1;
    newvar("N", &zero, 'N');
    for (const char* k : c.keys) keys({k});
    ASSERT_EQ(run(std::string("EXTERNAL N\n") + c.call), 0);
    void* v = nullptr;
    ASSERT_EQ(varvalue(memvarfind("N"), &v), 'N');
    EXPECT_DOUBLE_EQ(*static_cast<const double*>(v), c.want);
    EXPECT_EQ(sysvar.repno, c.repno);
  }
  // with the generator, GETTITLEN's 0 or 10 chooses the number in its title list
  static std::string command;
  wholegen.gencmd = [](const char* c, const char* a) {
    command = std::string(c) + "(" + a + ")";
    wholegen.titleno = 4;
  };
  for (const char* typed : {"10", "0"}) {
    command.clear();
    double zero = -1;
    newvar("N", &zero, 'N');
    keys({typed, "<ENTER>"});
    ASSERT_EQ(run("EXTERNAL N\nN = GETTITLEN(1)\n"), 0);
    void* v = nullptr;
    ASSERT_EQ(varvalue(memvarfind("N"), &v), 'N');
    EXPECT_DOUBLE_EQ(*static_cast<const double*>(v), 4) << typed;
    EXPECT_EQ(command, "TITLE()");
  }
  wholegen = WHOLEGEN();
  prtdevices = PRTDEVICES{};
  sysvar.repno = 0;
}

TEST_F(Read, UpdatedAndMemoEdit) {
  conbiinstall();
  const std::string prog = std::string(THREEGETS) + "U = UPDATED()\n";
  struct CASE {
    std::vector<const char*> keys;
    bool updated;
  };
  const CASE cases[] = {{{"<ENTER>", "<ENTER>", "<ENTER>"}, false},
                        {{"<ENTER>", "7", "<ENTER>", "<ENTER>"}, true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.updated);
    threevars();
    newvar("U", "F", 'L');
    for (const char* k : c.keys) keys({k});
    ASSERT_EQ(run("EXTERNAL U\n" + prog), 0);
    void* v = nullptr;
    ASSERT_EQ(varvalue(memvarfind("U"), &v), 'L');
    EXPECT_EQ(*static_cast<const char*>(v), c.updated ? 'T' : 'F');
  }

  SCOPED_TRACE("memo");
  textvar("M", "memo");
  newvar("R", "F", 'L');
  keys({"<END>", "!", "<CTRL-W>"});
  ASSERT_EQ(run("EXTERNAL M, R\nR = MEMOEDIT(M, 2, 2, 10, 40)\n"), 0);
  EXPECT_EQ(text("M"), "memo!\r\n");   // lines joined as the editor saves them
  void* v = nullptr;
  varvalue(memvarfind("R"), &v);
  EXPECT_EQ(*static_cast<const char*>(v), 'T');
  keys({"<ESC>"});   // left unchanged: the variable keeps its text
  ASSERT_EQ(run("EXTERNAL M, R\nR = MEMOEDIT(M, 2, 2, 10, 40)\n"), 0);
  EXPECT_EQ(text("M"), "memo!\r\n");   // lines joined as the editor saves them
  varvalue(memvarfind("R"), &v);
  EXPECT_EQ(*static_cast<const char*>(v), 'F');
}

}  // namespace
namespace {

std::vector<std::string> shownrows;
int shownrow = 0;
void showrow() { shownrows.push_back(hlscreentext(win.current->paneid())[size_t(shownrow)]); }

// A field at the window's right edge, seen while it is edited (a hot key takes the row) and
// after READ: whole characters only, the cut half of a choice item or of a scrolled text
// shown as a blank.
TEST_F(Read, FieldsAtTheWindowsEdgeShowWholeCharacters) {
  hotkeyinit();
  hotkeyset(showrow, -1, 0, "", nullptr, nullptr);   // F2
  int cols = main->textcols();
  struct Case {
    const char* picture;
    const char* value;
    int room;                      // columns from the field to the window's edge
    const char* editing;           // the field as it is edited
  } cases[] = {
      {"@ES,甲乙丙,丁戊己", "丁戊己", 8, "甲乙丙"},   // the current item cut at its first half
      {"@ES,甲乙丙,丁戊己", "丁戊己", 9, "甲乙丙 丁"},
      {"@S5", "a中文字中文字", 4, "a中"},
      {"@S5", "中文字中文字", 5, "中文"},
  };
  for (const Case& c : cases) {
    shownrow = int(&c - cases) + 2;
    shownrows.clear();
    textvar("V", utf8tobig5(c.value));
    keys({"<F2>", "<RIGHT>", "<F2>", "<ENTER>"});
    int at = cols - c.room;
    ASSERT_EQ(run("EXTERNAL V\n@ " + std::to_string(shownrow) + "," + std::to_string(at - 2) +
                  " SAY 'x' GET V PICTURE '" + utf8tobig5(c.picture) + "'\nREAD\n"),
              0);
    showrow();
    ASSERT_EQ(shownrows.size(), 3u);
    std::string field = shownrows[0].substr(shownrows[0].find('x') + 2);
    EXPECT_EQ(field, c.editing) << c.picture;
    for (const std::string& r : shownrows) EXPECT_EQ(r.find("\xEF\xBF\xBD"), std::string::npos) << c.picture << r;
  }
}

}  // namespace
