// The error reporter: status text, ERROR.LOG records, fatal messages, the ERROR, WARNING and
// SURE boxes with scripted keys, message popups, areastatus, nomemory and fileerror.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/appexit.h"
#include "lang/errors.h"
#include "lang/langstate.h"
#include "lang/sysvar.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

constexpr int64_t MARCH5 = 1709646307;   // 2024-03-05 13:45:07 UTC

// The message record as SYS "MESSAGE" holds it: line n, second TAB field is message n.
std::string messages() {
  std::string text;
  for (int n = 1; n <= 140; n++) {
    std::string msg;
    if (n == 36) msg = "Error: ";
    if (n == 71) msg = "File not found ";
    if (n == 73) msg = "Too many files open ";
    if (n == 80) msg = "Too many ";
    if (n == 82) msg = "Variable not found ";
    if (n == 99) msg = "Inner failure ";
    if (n == 137) msg = "Field not found ";
    text += std::to_string(n) + "\t" + msg + "\r\n";
  }
  return text;
}

unsigned fixedkb() { return 1234; }

struct Errors : ::testing::Test {
  TempDir dir;
  std::string log = dir.file("ERROR.LOG");

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("TZ", "UTC", 1);
    tzset();
    langreset();
    sysvarreset();
    resolvereset();
    resolveset.tmpdir = dir.path + "/";
    arealistreset();
    errorreset();
    errorinit();
    errorstate.freekb = fixedkb;
    pfuiheadless();
    pfclockfake(MARCH5, 0);
    reportlogreset();
    msgtableload(messages().c_str());
    lang.modname = "INT.MAIN";
    lang.modstep = 11;
  }
  void TearDown() override {
    errorhook(nullptr);
    errorreset();
    arealistreset();
    pfclockreal();
    pfuiheadless();
    sysvarreset();
    resolvereset();
    langreset();
  }
};

bool exists(const std::string& path) { return !readbytes(path).empty(); }

const std::string NOTABLE = "[ 1]        ( 0),Rec:     0/     0,Mem: 1234,Tag:";

}  // namespace

TEST_F(Errors, StatusText) {
  const struct {
    int num;
    const char* text;
    const char* module;
    int32_t step;
    uint8_t context;
    const char* status;
  } cases[] = {
      {137, "NAME", "INT.MAIN", 11, CTX_REPL, "<REPL>NAME #137[INT.MAIN]/ 12"},
      {137, "NAME", "INT.MAIN", 998, CTX_NONE, "NAME #137[INT.MAIN]/999"},
      {137, "NAME", "INT.MAIN", 999, CTX_NONE, "NAME #137[INT.MAIN]/****"},
      {137, "NAME", "INT.MAIN", 1000, CTX_NONE, "NAME #137[INT.MAIN]"},
      {137, "NAME", "INT.MAIN", STEPSTOP, CTX_NONE, "NAME #137[INT.MAIN]"},
      {5, nullptr, "", 0, CTX_PWHIL, "<PWHIL> #5[]/  1"},
      {82, "X", "SCR.EDIT", 2, CTX_RELA, "<RELA>X #82[SCR.EDIT]/  3"},
      {82, "X", "", 2, CTX_RSCR, "<RSCR>X #82[]/  3"},
      {82, "X", "", 2, 10, "X #82[]/  3"},   // no tag for an unknown context
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    lang.modname = c.module;
    lang.modstep = c.step;
    lang.errorcontext = c.context;
    EXPECT_EQ(errorstatusbuild(c.num, c.text), c.status);
  }
  // errorreport shows the same text, and puts it in the ERROR box after the message
  lang.modname = "INT.MAIN";
  lang.modstep = 11;
  lang.errorcontext = CTX_REPL;
  pfscriptkeys({'Y'});
  errorreport(137, "NAME");
  EXPECT_EQ(errorstate.statustext, "<REPL>NAME #137[INT.MAIN]/ 12");
  EXPECT_EQ(errorstate.box.text, "Error: Field not found <REPL>NAME #137[INT.MAIN]/ 12");
  EXPECT_NE(echotext().find("Field not found <REPL>NAME #137[INT.MAIN]/ 12\n"), std::string::npos);
}

TEST_F(Errors, ErrorLogRecordsAreByteExact) {
  strcpy(sysvar.username, "MARY");
  lang.errorcontext = CTX_REPL;
  pfscriptkeys({'Y', 'Y'});
  errorreport(137, "NAME");
  pfclockfake(MARCH5 + 3600 * 11 + 60 + 1, 0);   // 00:46:08 the next day
  lang.errorcontext = CTX_NONE;
  lang.modname = "";
  lang.modstep = 1500;
  resolveset.station = "02";
  errorreport(82, nullptr);
  const std::string dashes(80, '-');
  EXPECT_EQ(readbytes(log),
            "DATE:20240305   ,TIME:13:45:07  ,USER:MARY  ,STATION:01\r\n"
            "ERROR MESSAGE:Field not found   ,SUB MESSAGE:<REPL>NAME #137[INT.MAIN]/ 12\r\n"
            "MOUDLE :INT.MAIN ,  LINE NO.: 12\r\n" +
                NOTABLE + "\r\n" + dashes +
                "\r\n"
                "DATE:20240306   ,TIME:00:46:08  ,USER:MARY  ,STATION:02\r\n"
                "ERROR MESSAGE:Variable not found   ,SUB MESSAGE: #82[]\r\n"
                "MOUDLE : ,  LINE NO.:****\r\n" +   // 1501 does not fit in three places
                NOTABLE + "\r\n" + dashes + "\x1A");
}

// A message raised outside a running module (a compile at start-up) is logged for the module
// and line it names, without a box; the running module's counters stay.
TEST_F(Errors, LoggedOnlyForAModuleAndLine) {
  int boxes = errorstate.boxes;
  EXPECT_EQ(errorlogonly(99, "()", "INT.SUB", 2), "() #99[INT.SUB]/  3");
  EXPECT_EQ(errorstate.boxes, boxes);
  EXPECT_EQ(lang.modstep, 11);
  EXPECT_EQ(readbytes(log),
            "DATE:20240305   ,TIME:13:45:07  ,USER:  ,STATION:01\r\n"
            "ERROR MESSAGE:Inner failure   ,SUB MESSAGE:() #99[INT.SUB]/  3\r\n"
            "MOUDLE :INT.SUB ,  LINE NO.:  3\r\n" +
                NOTABLE + "\r\n" + std::string(80, '-') + "\x1A");
  sysvar.errorlog = 0;
  errorlogonly(99, "", "INT.SUB", 4);
  EXPECT_EQ(readbytes(log).find("LINE NO.:  5"), std::string::npos);
}

TEST_F(Errors, WhatIsNotLogged) {
  pfscriptkeys({'Y', 'Y'});
  errorreport(73, "A.DBF");   // too many open files: never logged
  sysvar.errorlog = 0;
  errorreport(137, "NAME");
  EXPECT_FALSE(exists(log));
  EXPECT_EQ(errorstate.boxes, 2);   // both were reported all the same
}

TEST_F(Errors, NoRecursionWhileLogging) {
  // A report raised while the record is being built is shown but not logged.
  static std::string innerpicture;
  static int inner;
  inner = 0;
  errorstate.freekb = [] {
    if (inner++ == 0) {
      errorreport(99, "INNER");
      innerpicture = errorstate.box.picture + "/" + std::to_string(errorstate.nesting);
    }
    return 1234u;
  };
  pfscriptkeys({'Y', 'Y'});
  errorreport(137, "NAME");
  std::string bytes = readbytes(log);
  EXPECT_EQ(bytes.find("INNER"), std::string::npos);
  EXPECT_NE(bytes.find("SUB MESSAGE:NAME #137"), std::string::npos);
  EXPECT_EQ(bytes.find("DATE:", 1), std::string::npos);   // one record
  EXPECT_EQ(innerpicture, "/1");         // the nested box has no picture
  EXPECT_EQ(errorstate.box.picture, "ERROR");
  EXPECT_EQ(errorstate.box.text, "Error: Field not found NAME #137[INT.MAIN]/ 12");
  EXPECT_FALSE(errorstate.logging);
  EXPECT_EQ(errorstate.nesting, 0);
  // the flag is clear again: the next report is logged
  pfscriptkeys({'Y'});
  errorreport(82, "X");
  EXPECT_NE(readbytes(log).find("SUB MESSAGE:X #82"), std::string::npos);
}

TEST_F(Errors, ErrorBoxKeys) {
  static int debugs;
  debugs = 0;
  errorstate.debugrun = [] { debugs++; };
  const struct {
    std::initializer_list<int> keys;
    int key;      // the choice
    int focus;    // the button focused at the end
    int debugs;
  } cases[] = {
      {{'Y'}, 'Y', 0, 0},
      {{'y'}, 'Y', 0, 0},
      {{13}, 'Y', 0, 0},             // Enter on the focused YES
      {{19, 13}, 'L', 3, 0},         // Left from YES wraps to LIST
      {{4, 4, 4, 13}, 'L', 3, 0},
      {{9, 9, 9, 9, 32}, 'Y', 0, 0}, // Tab from LIST wraps to YES
      {{4, 4, 32}, 'D', 2, 1},       // DEBUG runs the debugger
      {{'d'}, 'D', 0, 1},
      {{'l'}, 'L', 0, 0},
      {{27}, 27, 0, 0},              // Esc goes on like YES
      {{'q'}, 'Q', 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    debugs = 0;
    errorstate.errhelp.clear();
    lang.modstep = 3;
    lang.exprstep = 4;
    pfscriptkeys(c.keys);
    errorreport(137, "NAME");
    EXPECT_EQ(errorstate.box.title, "ERROR");
    EXPECT_EQ(errorstate.box.buttons, (std::vector<std::string>{"YES", "NO", "DEBUG", "LIST"}));
    EXPECT_FALSE(errorstate.box.open);
    EXPECT_EQ(errorstate.box.key, c.key);
    EXPECT_EQ(errorstate.box.focus, c.focus);
    EXPECT_EQ(debugs, c.debugs);
    EXPECT_EQ(errorstate.errhelp, c.key == 'L' ? "Field not found " : "");
    EXPECT_EQ(lang.modstep, STEPSTOP);   // the running module and expression stop
    EXPECT_EQ(lang.exprstep, STEPSTOP);
    EXPECT_FALSE(pfkeywaiting());
  }
}

TEST_F(Errors, ReportRestoresSettingsAndSoundsTheBell) {
  sysvar.screenbtm = 20;
  sysvar.msgline = 22;
  int beeps = pfbeepcount();
  pfscriptkeys({'Y'});
  errorreport(137, "NAME");
  EXPECT_EQ(sysvar.screenbtm, 20);
  EXPECT_EQ(sysvar.msgline, 22);
  EXPECT_EQ(errorstate.nesting, 0);
  EXPECT_EQ(pfbeepcount(), beeps + 1);
  coreset.bell = false;
  pfscriptkeys({'Y'});
  errorreport(137, "NAME");
  EXPECT_EQ(pfbeepcount(), beeps + 1);
}

TEST_F(Errors, StatusCellPushesAndPops) {
  errorstate.statuscell = true;
  errorstate.status = "Ready";
  pfscriptkeys({'Y'});
  errorreport(82, "X");
  EXPECT_EQ(errorstate.box.text, "Error: Variable not found X #82[INT.MAIN]/ 12");   // and on the status line
  EXPECT_EQ(errorstate.status, "Ready");
  EXPECT_TRUE(errorstate.statussaved.empty());
  errorstatus(0, 71, "A.DBF");
  EXPECT_EQ(errorstate.status, "File not found A.DBF");
  errorstatus(0, 0, nullptr);
  EXPECT_EQ(errorstate.status, "Ready");
  sysvar.msgline = 25;   // off the screen: nothing happens
  errorstatus(0, 71, "A.DBF");
  EXPECT_EQ(errorstate.status, "Ready");
}

TEST_F(Errors, ReportingSwitchedOff) {
  errorstate.reporting = false;
  lang.modstep = 3;
  errorreport(137, "NAME");   // an empty key script would fail the test
  EXPECT_EQ(errorstate.boxes, 0);
  EXPECT_EQ(lang.modstep, 3);
  EXPECT_FALSE(exists(log));
  EXPECT_EQ(reportlog().num, 137);
}

TEST_F(Errors, BeforeTheMessageTableIsLoaded) {
  msgtablereset();
  lang.modstep = 5;
  lang.exprstep = 6;
  errorreport(69, "X");   // below 70: dropped
  EXPECT_EQ(errorstate.boxes, 0);
  EXPECT_EQ(lang.modstep, 0);
  EXPECT_EQ(lang.exprstep, 0);
  EXPECT_FALSE(exists(log));
  // 81 shows the line and goes on to the box
  pfscriptkeys({'Y'});
  errorreport(81, "X");
  EXPECT_NE(echotext().find("\nSystem Error ! Error Code : 81 , Press 'Y'\n"), std::string::npos);
  EXPECT_EQ(errorstate.boxes, 1);
}

TEST_F(Errors, FatalBeforeTheMessageTableIsLoaded) {
  msgtablereset();
  EXPECT_EXIT(errorreport(75, "Z.DBF"), ::testing::ExitedWithCode(1),
              "\nSystem Error ! Error Code : 75 , Z.DBF #75\\[INT.MAIN\\]/ 12\n");
}

TEST_F(Errors, FatalMessagesEndTheProgram) {
  EXPECT_EXIT(errorreport(111, "STACK"), ::testing::ExitedWithCode(1),
              "STACK #111\\[INT.MAIN\\]/ 12");
  EXPECT_EXIT(errorreport(70, "LOCAL"), ::testing::ExitedWithCode(1),
              "LOCAL #70\\[INT.MAIN\\]/ 12");
  lang.errorlevel = 3;   // ERRORLEVEL, when set, is the exit code
  EXPECT_EXIT(errorreport(70, "MEMVAR"), ::testing::ExitedWithCode(3), "MEMVAR #70");
  EXPECT_EXIT(nomemory(), ::testing::ExitedWithCode(3), " Free :1234  #70\\[INT.MAIN\\]");
}

TEST_F(Errors, NoEndsTheProgramWithErrorlevel) {
  EXPECT_EXIT(
      {
        pfscriptkeys({'n'});
        errorreport(137, "NAME");
      },
      ::testing::ExitedWithCode(0), "");
  lang.errorlevel = 4;
  EXPECT_EXIT(
      {
        pfscriptkeys({4, 13});
        errorreport(137, "NAME");
      },
      ::testing::ExitedWithCode(4), "");
}

TEST_F(Errors, SureBox) {
  const struct {
    int defanswer;
    std::initializer_list<int> keys;
    int answer;
  } cases[] = {
      {1, {13}, 1},          // Enter takes the focused default
      {0, {13}, 0},
      {1, {32}, 1},
      {1, {4, 13}, 0},       // Right moves to the other button
      {0, {9, 32}, 1},
      {0, {5, 24, 19, 13}, 1},
      {1, {27}, 0},          // Esc is No
      {0, {'y'}, 1},
      {0, {'Y'}, 1},
      {1, {'n'}, 0},
      {1, {'N'}, 0},
      {1, {'x', 'q', 19, 13}, 0},   // other keys do nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.defanswer << " " << *c.keys.begin());
    pfscriptkeys(c.keys);
    EXPECT_EQ(surebox("Delete it?", c.defanswer), c.answer);
    EXPECT_EQ(errorstate.box.title, "SURE");
    EXPECT_EQ(errorstate.box.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_FALSE(pfkeywaiting());
  }
  pfscriptkeys({'y'});
  EXPECT_EQ(suremsg(71, 0, "A.DBF"), 1);
  EXPECT_EQ(errorstate.box.text, "File not found  A.DBF");
  EXPECT_EQ(errorstate.box.focus, 1);   // opened on No
  int boxes = errorstate.boxes;
  EXPECT_EQ(surebox("", 1), 0);
  EXPECT_EQ(errorstate.boxes, boxes);
}

TEST_F(Errors, WarningBox) {
  EXPECT_EQ(warnbox(""), 0);
  EXPECT_EQ(errorstate.boxes, 0);
  pfscriptkeys({'q'});
  EXPECT_EQ(warnbox("Disk full"), 'q');
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_EQ(errorstate.box.picture, "WARNING");
  EXPECT_EQ(errorstate.box.buttons, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(errorstate.box.text, "Disk full");
  pfscriptkeys({13});
  EXPECT_EQ(warnmsg(82, "TOTAL"), 13);
  EXPECT_EQ(errorstate.box.text, "Variable not found  TOTAL");
}

TEST_F(Errors, MessagePopups) {
  for (int i = 1; i <= MSGPOPUPS; i++) msgwindow(0, ("P" + std::to_string(i)).c_str(), -1, 0);
  EXPECT_EQ(errorstate.popuptop, MSGPOPUPS - 1);
  pfscriptkeys({'Y'});
  msgwindow(0, "P7", 0, 0);   // a seventh: refused
  EXPECT_EQ(reportlog().num, 80);
  EXPECT_EQ(reportlog().text, "MESSAGE(1)");
  EXPECT_EQ(errorstate.popuptop, MSGPOPUPS - 1);
  EXPECT_EQ(errorstate.popups[MSGPOPUPS - 1].text, "P6");
  msgwindow(5, "Q", 0, 0);    // no progress total: the text is replaced
  EXPECT_EQ(errorstate.popups[MSGPOPUPS - 1].text, "Q");
  for (int i = 0; i < MSGPOPUPS; i++) msgwindow(0, nullptr, 0, 0);
  EXPECT_EQ(errorstate.popuptop, -1);
  msgwindow(0, nullptr, 0, 0);   // none open: nothing

  msgwindow(0, "Copying", 100, 1);
  EXPECT_EQ(errorstate.popups[0].bar, 1);
  msgwindow(40, " A.DBF", 0, 0);   // with a total: appended, progress moves
  EXPECT_EQ(errorstate.popups[0].text, "Copying A.DBF");
  EXPECT_EQ(errorstate.popups[0].value, 40);

  msgwindow(-1, "Indexing", 500, 0);
  msgwindow(-1, "Sorting", 300, 0);
  EXPECT_TRUE(errorstate.progressopen);
  EXPECT_EQ(errorstate.progress.text, "Sorting");
  EXPECT_EQ(errorstate.progress.total, 300);
  msgprogressclose();
  EXPECT_FALSE(errorstate.progressopen);

  msgtablereset();   // before start-up has loaded the messages: nothing
  msgwindow(0, "Early", 0, 0);
  EXPECT_EQ(errorstate.popuptop, 0);
}

TEST_F(Errors, MsgPopup) {
  pfscriptkeys({'Y'});
  msgpopup("", 0, 1, 2, 3);   // none open
  EXPECT_EQ(reportlog().num, 80);
  EXPECT_EQ(reportlog().text, "MESSAGE(0)");
  msgpopup("Wait", 0, 5, 10, 3);
  msgpopup(" please", 1, 0, 0, 0);
  EXPECT_EQ(errorstate.popuptop, 0);
  EXPECT_EQ(errorstate.popups[0].text, "Wait please");
  EXPECT_EQ(errorstate.popups[0].row, 5);
  EXPECT_EQ(errorstate.popups[0].column, 10);
  for (int i = 1; i < MSGPOPUPS; i++) msgpopup("More", 0, 0, 0, 0);
  reportlogreset();
  pfscriptkeys({'Y'});
  msgpopup("Seventh", 0, 0, 0, 0);
  EXPECT_EQ(reportlog().text, "MESSAGE(1)");
  EXPECT_EQ(errorstate.popuptop, MSGPOPUPS - 1);
  msgpopup("", 0, 0, 0, 0);
  EXPECT_EQ(errorstate.popuptop, MSGPOPUPS - 2);
}

TEST_F(Errors, MessageTable) {
  EXPECT_EQ(msgtableload("1\tFirst\n2\t\n3\tThird\tmore\r\nnotab\n5\tFifth"), 156u);
  EXPECT_STREQ(msgtext(1), "First");
  EXPECT_STREQ(msgtext(2), "");
  EXPECT_STREQ(msgtext(3), "Third");
  EXPECT_STREQ(msgtext(4), "");
  EXPECT_STREQ(msgtext(5), "Fifth");
  EXPECT_STREQ(msgtext(0), "");
  EXPECT_STREQ(msgtext(-1), "");
  EXPECT_STREQ(msgtext(9999), "");
  EXPECT_FALSE(msgtableempty());
  std::string many;
  for (int i = 1; i <= 600; i++) many += "x\tm" + std::to_string(i) + "\n";
  EXPECT_EQ(msgtableload(many.c_str()), 513u);   // at most 512 lines are read
  EXPECT_STREQ(msgtext(512), "m512");
  EXPECT_STREQ(msgtext(513), "");
}

TEST_F(Errors, MessagePieces) {
  msgtableload("1\tUnknown user,Wrong password\n2\tDon't, \"stop\",\n3\t");
  struct {
    int num, n;
    const char* want;
  } cases[] = {
      {1, 0, "Unknown user"}, {1, 1, "Wrong password"}, {1, 2, ""}, {1, -1, ""},
      {2, 0, "Don't"},        {2, 1, " \"stop\""},     {2, 2, ""},  // quotes are text
      {3, 0, ""},             {99, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(msgpiece(c.num, c.n), c.want) << c.num << "/" << c.n;
}

// The messages the commands report or show while they work, as the repository's message table
// gives them: none is only a number. The change-log menu takes two comma pieces of 118.
TEST_F(Errors, ShippedMessagesHaveTheirTexts) {
  ASSERT_GT(msgtableload(repofile("data/MESSAGE.txt").c_str()), 155u);
  for (int n : {40, 55, 56, 57, 58, 118, 126, 127, 138, 155}) {
    SCOPED_TRACE(n);
    std::string text = msgtext(n);
    EXPECT_NE(text.find_first_not_of(' '), std::string::npos);
  }
  std::string menu = msgtext(118);
  size_t comma = menu.find(',');
  ASSERT_NE(comma, std::string::npos);
  EXPECT_GT(comma, 0u);
  EXPECT_LT(comma + 1, menu.size());
}

TEST_F(Errors, AreaStatus) {
  EXPECT_STREQ(ctypetext(areastatus()), NOTABLE.c_str());

  // a table of two records, the second deleted
  std::string dbf(32, '\0');
  dbf[0] = 0x03;
  dbf[1] = 124, dbf[2] = 1, dbf[3] = 2;
  dbf[4] = 2;                  // records
  dbf[8] = 66;                 // header length
  dbf[10] = 6;                 // record length
  std::string field(32, '\0');
  field.replace(0, 4, "NAME");
  field[11] = 'C';
  field[16] = 5;
  dbf += field + "\r\x1A" + " ALPHA" + "*BETA " + "\x1A";
  writebytes(dir.file("CUST.DBF"), dbf);
  ASSERT_EQ(curuse(dir.file("CUST.DBF").c_str()), 0);
  curgoto(2);
  EXPECT_STREQ(ctypetext(areastatus()),
               "[ 1]CUST    ( 0),Rec:     2/     2,Mem: 1234,DEL,Tag:");
  curgobottom();
  curskip(1);
  EXPECT_STREQ(ctypetext(areastatus()),
               "[ 1]CUST    ( 0),Rec:     3/     2,Mem: 1234,EOF,Tag:");
  lasterror = 42;
  areastatus();
  EXPECT_EQ(lasterror, 42);   // kept for the caller
}

TEST_F(Errors, FileErrorsAreReportedWithTheName) {
  const struct {
    int err;
    int num;
  } cases[] = {{ENOENT, 71}, {EAGAIN, 77}, {EACCES, 74}, {ENOSPC, 76}, {EMFILE, 73}, {EIO, 78}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    pfscriptkeys({'Y'});
    errno = c.err;
    EXPECT_EQ(fileerror("A.DBF"), c.num);
    EXPECT_EQ(reportlog().num, c.num);
    EXPECT_EQ(reportlog().text, "A.DBF");
    EXPECT_NE(errorstate.statustext.find("A.DBF #"), std::string::npos);
  }
  int boxes = errorstate.boxes;
  fileerrorquietset(1);   // quiet: the number only goes into the cell
  errno = EACCES;
  EXPECT_EQ(fileerror("B.DBF"), 74);
  EXPECT_EQ(fileerrorquiet(), 74);
  EXPECT_EQ(errorstate.boxes, boxes);
  fileerrorquietset(0);
}

// Every message number the program names (langcore/msgno.h, and the numbers named beside their
// callers) has a text in the shipped message file, except the text rows whose empty text keeps
// a built-in default or is the application's own data, and a code never shown. Message 68 is
// the script engine's numeral table.
TEST(MessageFile, EveryNamedMessageHasItsText) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  std::error_code ec;
  for (fs::path up = fs::current_path(ec); !fs::exists(root / "langcore/msgno.h", ec) && !up.empty();
       up = up.parent_path()) {
    root = up;
    if (up == up.parent_path()) break;
  }
  ASSERT_TRUE(fs::exists(root / "langcore/msgno.h"));
  msgtablereset();
  ASSERT_GT(msgtableload(repofile("data/MESSAGE.txt").c_str()), 300u);
  const std::set<int> untold = {
      0,           // no message
      2, 3, 4,     // the box-drawing sets: the application's own characters
      65,          // its second piece is PROC_NOW only when given
      66,          // the value lists of the query options: the application's data
      304,         // an answer of the MTX moves, never shown
  };
  const std::regex named(R"(\bMSG_[A-Z0-9_]+ = (\d+))");
  std::map<int, std::string> numbers;   // number -> where it is named
  for (const char* dir : {"apps", "chart", "console", "core", "generator", "lang", "langcore", "modules",
                          "mtxindex", "platform", "print", "table", "viewer", "xindex"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::string text = readbytes(e.path().string());
      for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m)
        numbers.emplace(std::stoi((*m)[1]), e.path().filename().string() + ": " + (*m)[0].str());
    }
  }
  ASSERT_GT(numbers.size(), 100u);
  for (const auto& [n, where] : numbers)
    if (!untold.count(n)) EXPECT_STRNE(msgtext(n), "") << where;
  EXPECT_STREQ(msgtext(68), "\xB9\x73\xA4\x40\xA4\x47\xA4\x54\xA5\x7C\xA4\xAD\xA4\xBB\xA4\x43\xA4\x4B\xA4\x45"
                            "\xA4\x51\xA6\xCA\xA4\x64\xB8\x55\xBB\xF5");
  EXPECT_STREQ(msgtext(MSG_INDEXREAD), "Index read error: ");
  msgtablereset();
}
