// The debugger over a catalogue kstmkcat builds from the shipped WATCH and DEBUG modules and two
// programs of the same shape, driven by scripted keys on the headless backend: a break set with
// Enter inside a procedure stops at that procedure's step in that module only; the WATCH window's
// expressions and values, kept for the run but never written to the catalogue; STEP, RUN and Esc
// in step mode; the guards; the stored watch list edited and read back by python3-dbf; the
// user's screen shown from a stop, and a running report's page.
#include "generator/debugger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/resolve.h"
#include "catalog/catalogue.h"
#include "generator/genhandlers.h"
#include "catalog/modload.h"
#include "lang/bi/bi_whole.h"
#include "lang/compile.h"
#include "lang/editioninstall.h"
#include "platform/pwin.h"
#include "lang/errors.h"
#include "lang/intp.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "lang/wholecmd.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "appbi/appbi.h"
#include "print/prtjob.h"
#include "print/repengine.h"
#include "lang/bi/bi_sys.h"
#include "lang/eval.h"
#include "table/arealist.h"
#include "table/workarea.h"
#include "table/indexbind.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/generator/deskfixture.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

constexpr int KEY_F2 = -1, KEY_F3 = -2;   // INKEYCODEs of the hot keys used

// A procedure whose header stands on line 7; its line 12 is its step 4.
const char* PROGRAM =
    "X = 1\n"
    "DO PR\n"
    "* the main part ends before the procedure\n"
    "*\n"
    "*\n"
    "*\n"
    "*\n"
    ":PR\n"
    "A = 1\n"
    "A = 2\n"
    "A = 3\n"
    "A = 4\n"
    "A = 5\n"
    "A = 6\n";

// What a stop showed, taken by the F2 hot key inside it.
struct STOPSEEN {
  std::string module;
  int32_t step = 0;
  int cursorline = -1;                 // the DEBUG window's cursor line
  size_t lines = 0;                    // rows of the DEBUG window
  std::vector<std::string> watch;      // the WATCH window's rows, "expression=value"
  uint8_t debug = 1;                   // the system variable DEBUG during the stop
};
std::vector<STOPSEEN> seen;

CBrowseWnd* browse(const char* key) { return dynamic_cast<CBrowseWnd*>(windowbyname(key)); }

void snapshot() {
  STOPSEEN s;
  s.module = debugstate.module;
  s.step = lang.modstep;
  s.debug = sysvar.debug;
  if (CBrowseWnd* d = browse("TAB.DEBUG")) {
    s.cursorline = d->m_first + d->m_cursor;
    s.lines = d->m_text.size();
  }
  if (CBrowseWnd* w = browse("TAB.WATCH"))
    for (const auto& row : w->m_text) s.watch.push_back(row.at(0) + "=" + (row.size() > 1 ? row[1] : ""));
  seen.push_back(s);
}

// The generator's dispatcher rows of the debugger's commands.
void gencmd(const char* command, const char*) {
  std::string c = command;
  if (c == "BREAK") debugcmdbreak();
  else if (c == "RUN") debugcmdrun();
  else if (c == "STEP") debugcmdstep();
  else if (c == "WATCH") debugcmdwatch();
  else if (c == "WATCHSET") debugcmdwatchset();
  else if (c == "USERSCR") debugcmduserscr();
}

class Debugger : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;

  void SetUp() override {
    main = windowsopen(dir.path);
    if (!main) GTEST_SKIP() << "CDX not built in";
    writebytes(dir.file("INT.P1.prg"), PROGRAM);
    writebytes(dir.file("INT.P2.prg"), PROGRAM);
    writebytes(dir.file("INT.SHORT.prg"), "X = 1\nY = 2\n");
    writebytes(dir.file("INT.CALLS.prg"), "X = 1\nDEBUG()\nY = 2\nZ = 3\n");
    // a table with a relation rule to another, a form, a browse and a report over it
    writebytes(dir.file("CUST.tbl"), "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nROW\tA1\tONE\nROW\tB2\tTWO\n");
    writebytes(dir.file("ORD.tbl"), "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t4\t0\nTAG\tCODE\tCODE\nROW\tA1\t5\n");
    writebytes(dir.file("DBF.CUST.fld"), "REMARK3\t* the order of the customer\nREMARK3\t0\tORD\tCODE+NOSUCH\t\t\n");
    writebytes(dir.file("SCR.FORM.fld"),
               "SIGN2\tCUST\nNO1\t2\nNO2\t2\nNO3\t10\nNO4\t50\nREMARK1\tCode:\nREMARK1\tName:\n"
               "REMARK3\t0\t1\t8\t4\tCODE\t\"XXXX\"\nREMARK3\t* note\nREMARK3\t*\n"
               "REMARK3\t0\t2\t8\t10\tNAME\t\"XXXXXXXXXX\"\n");
    writebytes(dir.file("TAB.CUSTB.tab"), "SET\tSIGN2\tCUST\nSET\tNO1\t2\nSET\tNO2\t2\nSET\tNO3\t10\nSET\tNO4\t50\n"
                                           "SET\tNO5\t1\nITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\n"
                                           "ITEM\t0\t0\t\"Name\"\t10\tNAME\t\"\"\n");
    writebytes(dir.file("REP.CUSTREP.fld"), "REMARK2\tCUST\nNO3\t40\nNO5\t20\nNO6\t20\nNO11\t3\nNO12\t1\n"
                                             "REMARK3\t1\t1\t1\t4\tCODE\nREMARK3\t*\nREMARK3\t1\t1\t6\t10\tNAME\n");
    writebytes(dir.file("INT.OPEN.prg"), "SELECT 2\nUSE ORD ORDER CODE\nSELECT 1\nUSE CUST\n");
    writebytes(dir.file("INT.RULES.prg"), "SELECT 1\nDBFRELA('CUST')\nSKIP(1)\n");
    std::string sys = std::string(KST_SOURCE) + "/data/sysmod/";
    std::filesystem::create_directory(dir.file("none"));   // no other system module
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(dir.path) + " -S " + shellquote(dir.file("none")) +
                      " " + shellquote(sys + "TAB.WATCH.tab") + " " + shellquote(sys + "TAB.DEBUG.tab") + " " +
                      shellquote(dir.file("INT.P1.prg")) + " " + shellquote(dir.file("INT.P2.prg")) + " " +
                      shellquote(dir.file("INT.SHORT.prg")) + " " + shellquote(dir.file("INT.CALLS.prg"));
    for (const char* f : {"CUST.tbl", "ORD.tbl", "DBF.CUST.fld", "SCR.FORM.fld", "TAB.CUSTB.tab", "REP.CUSTREP.fld",
                          "INT.OPEN.prg", "INT.RULES.prg"})
      cmd += " " + shellquote(dir.file(f));
    cmd += " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    exclset(0);   // shared, as at a station beside others: the record lock is a real one
    ASSERT_EQ(catalogueopen(dir.file("SYSTEM.DBF").c_str()), 0);
    modloadinstall();
    modcompile(0, 0);
    ASSERT_TRUE(compilestate.modfaults.empty());
    selectno(1);
    debuggerreset();
    debuggerinstall();
    wholegen.gencmd = gencmd;
    seen.clear();
    hotkeyset(snapshot, KEY_F2, 0, "", nullptr, nullptr);
  }
  void TearDown() override {
    windowsclose(main);
    wholegen.gencmd = nullptr;
    biseam.reporting = nullptr;
    print.buf.lines.clear();
    errorstate.debugrun = nullptr;
    debuggerreset();
    intpstate.stepmode = 0;
    memvar.breakline = memvar.breakrow = memvar.breakoffset = -1;
    ctypefree(memvar.breakmodule);
  }

  static void keys(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (n[0] == '<' && n[1]) hlscriptkey(n);
      else hlscripttext(n);
    }
  }
  static int call(const char* name) { return intpcall(name, "", "", 0); }
};

// STEP into the procedure, Enter on line 12 (header on line 7): the break is step 4 of that
// procedure of INT.P1, where the run stops next. The same line of INT.P2 and the main part's own
// step 4 never stop; INT.P1 stops there again on its next run.
TEST_F(Debugger, ABreakSetInAProcedureStopsThereInThatModuleOnly) {
  intpstate.stepmode = 1;
  keys({"<F2>", "<ALT-S>",                                      // line 0
        "<F2>", "<ALT-S>",                                      // line 1: DO PR
        "<F2>", "<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<ENTER>",   // line 8: PR's first step
        "<F2>", "<ESC>"});                                      // the break
  EXPECT_EQ(call("P1"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 4u);
  struct WANT {
    int32_t step;
    int line;
  };
  const WANT want[] = {{0, 0}, {1, 1}, {0, 8}, {4, 12}};
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].module, "INT.P1");
    EXPECT_EQ(seen[i].step, want[i].step);
    EXPECT_EQ(seen[i].cursorline, want[i].line);
    EXPECT_EQ(seen[i].lines, 14u);   // a program shows every line
    EXPECT_EQ(seen[i].debug, 0);     // no stop inside a stop
  }
  EXPECT_EQ(memvar.breakline, 4);
  EXPECT_EQ(memvar.breakoffset, 7);
  EXPECT_EQ(std::string(ctypetext(memvar.breakmodule)), "INT.P1");
  EXPECT_EQ(intpstate.stepmode, 0);
  EXPECT_EQ(sysvar.debug, 1);
  EXPECT_FALSE(debugstate.open);
  EXPECT_EQ(modulefind("TAB.DEBUG"), -1);
  EXPECT_EQ(modulefind("TAB.WATCH"), -1);

  EXPECT_EQ(call("P2"), 0);   // another module with the same line: no stop
  EXPECT_EQ(seen.size(), 4u);

  keys({"<F2>", "<ESC>"});
  EXPECT_EQ(call("P1"), 0);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].step, 4);
  EXPECT_EQ(seen[4].cursorline, 12);
  EXPECT_EQ(hlscriptsize(), 0u);
}

// The first stop shows the six default expressions with their values; one changed in the WATCH
// window is there with its value at the next stop, and the catalogue's bytes stay as they were.
// STEP then Esc keeps step mode; RUN clears it and both breaks.
TEST_F(Debugger, WatchListStepAndRun) {
  std::string before = readbytes(dir.file("SYSTEM.DBX"));
  intpstate.stepmode = 1;
  memvar.breakrow = 3;
  keys({"<F2>", "<ALT-W>", "2+3", "<CTRL-Y>", "<ENTER>", "<ESC>", "<ALT-S>",   // line 0: the watch list changed
        "<F2>", "<ESC>",                                           // line 1: Esc keeps stepping
        "<F2>", "<ALT-R>"});                                       // the header row: run freely
  EXPECT_EQ(call("SHORT"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 3u);
  std::vector<std::string> first;
  for (const std::string& w : seen[0].watch) first.push_back(w.substr(0, w.find('=')));
  EXPECT_EQ(first, (std::vector<std::string>{"MEMORY()", "SELECT()", "ALIAS()", "INDEXORD()", "INDEXKEY(0)",
                                              "RECNO()"}));
  EXPECT_EQ(seen[0].watch[1], "SELECT()=1");
  ASSERT_EQ(seen[1].watch.size(), 6u);
  EXPECT_EQ(seen[1].watch[0], "2+3=5");
  EXPECT_EQ(seen[1].watch[1], "SELECT()=1");
  EXPECT_EQ(seen[1].step, 1);
  EXPECT_EQ(seen[2].step, 2);
  EXPECT_EQ(intpstate.stepmode, 0);
  EXPECT_EQ(memvar.breakrow, -1);
  EXPECT_EQ(memvar.breakline, -1);
  EXPECT_EQ(debugstate.watchlist.substr(0, 4), "2+3\n");
  EXPECT_EQ(readbytes(dir.file("SYSTEM.DBX")), before);
}

// BREAK runs to the DEBUG window's cursor line (step mode ends); RUN there clears the break.
TEST_F(Debugger, BreakRunsToTheCursorLine) {
  intpstate.stepmode = 1;
  keys({"<DOWN>", "<ALT-B>",    // line 0
        "<F2>", "<ALT-R>"});   // line 1, then freely through the procedure
  EXPECT_EQ(call("P1"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].step, 1);
  EXPECT_EQ(seen[0].cursorline, 1);
  EXPECT_EQ(intpstate.stepmode, 0);
  EXPECT_EQ(memvar.breakline, -1);
}

// A break set in a stop that DEBUG() opened inside a statement holds for the rest of that run.
TEST_F(Debugger, ABreakSetInADebugCallHoldsForTheRun) {
  keys({"<DOWN>", "<DOWN>", "<ENTER>",   // line 1, DEBUG(): to line 3
        "<F2>", "<ESC>"});
  EXPECT_EQ(call("CALLS"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].step, 3);
  EXPECT_EQ(seen[0].cursorline, 3);
}

// The module in context as the system sets it while it works. At a screen item: the screen's
// item rows without its "*" and blank lines, Enter there the break row where READ stops next.
// At a browse cell, a report band row and a relation rule: that module's rows; an error in the
// rule names the table's definition module. A module missing from the catalogue: message 83
// and no lines.
TEST_F(Debugger, TheModuleInContextAtEveryKindOfStep) {
  ASSERT_EQ(call("OPEN"), 0);   // the tables open; the rule is loaded last
  seen.clear();
  selectno(1);
  curgotop();

  // screen items: step mode stops at item 0; Enter on line 1 breaks at item 1
  CTextViewWnd* form = nullptr;
  ASSERT_EQ(scropen("FORM", "", 0, false, nullptr, &form), 0);
  ASSERT_NE(form, nullptr);
  intpstate.stepmode = 1;
  keys({"<F2>", "<DOWN>", "<ENTER>",   // item 0's stop
        "<ENTER>",                     // item 0 edited
        "<F2>", "<ESC>",               // item 1's stop
        "<ESC>"});                     // item 1 edited: Esc ends READ
  form->ReadScreen(false, 0, 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 2u);
  for (const STOPSEEN& s : seen) {
    EXPECT_EQ(s.module, "SCR.FORM");
    EXPECT_EQ(s.lines, 2u);
  }
  EXPECT_EQ(seen[0].cursorline, 0);
  EXPECT_EQ(seen[1].cursorline, 1);
  EXPECT_EQ(intpstate.stepmode, 0);
  ::moduleclose("SCR.FORM", 0, "");

  // a browse cell: Enter edits the current cell, the stop comes first
  seen.clear();
  selectno(1);
  CBrowseWnd* b = nullptr;
  ASSERT_EQ(tabopen("CUSTB", "", "11110", 0, &b), 0);
  ASSERT_NE(b, nullptr);
  intpstate.stepmode = 1;
  keys({"<ENTER>", "<F2>", "<ALT-R>", "<ESC>", "<ESC>"});
  b->RunBrowse(-1, 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].module, "TAB.CUSTB");
  EXPECT_EQ(seen[0].lines, 2u);
  EXPECT_EQ(seen[0].cursorline, 0);
  EXPECT_EQ(runkind, RUN_PROGRAM);   // put back
  ::moduleclose("TAB.CUSTB", 0, "");

  // a report's band row: the break row 1 (NAME, the row after the "*" line), then run freely
  seen.clear();
  intpstate.stepmode = 0;
  memvar.breakrow = 1;
  keys({"<F2>", "<ALT-R>"});
  reportform("CUSTREP", "0011100", nullptr, nullptr);
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].module, "REP.CUSTREP");
  EXPECT_EQ(seen[0].lines, 2u);
  EXPECT_EQ(seen[0].cursorline, 1);
  EXPECT_EQ(memvar.breakrow, -1);
  EXPECT_EQ(modulefind("REP.CUSTREP"), -1);

  // a relation rule: its break row stops the move that follows it; the rule's error names
  // DBF.CUST (its key names no variable)
  seen.clear();
  memvar.breakrow = 0;
  int boxes = errorstate.boxes;
  keys({"<F2>", "<ALT-R>"});
  pfscriptkeys({13});   // the error's box
  call("RULES");
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].module, "DBF.CUST");
  EXPECT_EQ(seen[0].lines, 1u);
  EXPECT_EQ(seen[0].cursorline, 0);
  EXPECT_GT(errorstate.boxes, boxes);
  EXPECT_NE(errorstate.statustext.find("[DBF.CUST]"), std::string::npos) << errorstate.statustext;
  EXPECT_EQ(runkind, RUN_PROGRAM);

  // no such module in the catalogue: message 83, an empty list
  seen.clear();
  boxes = errorstate.boxes;
  lang.modname = "INT.NONE";
  lang.modstep = 0;
  keys({"<F2>", "<ESC>"});
  pfscriptkeys({13});   // message 83's box
  debugstop();
  lang.modname.clear();
  EXPECT_EQ(hlscriptsize(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].lines, 0u);
  EXPECT_EQ(errorstate.boxes - boxes, 1);
}

// The line list: a program keeps every line; any other step list drops the lines that begin
// with "*" or a blank, so that its line numbers are item numbers. Tabs show as blanks.
TEST_F(Debugger, LineLists) {
  struct CASE {
    std::string source;
    bool program;
    std::vector<std::string> lines;
  } cases[] = {
      {"X = 1\r\n* note\r\n Y = 2\r\n", true, {"X = 1", "* note", " Y = 2"}},
      {"0\t1\r\n* note\r\n 2\r\n3\r\n", false, {"0        1", "3"}},
      {"", false, {}},
      {std::string(600, 'x'), true, {std::string(512, 'x')}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(debuglines(c.source, c.program), c.lines);
  }
}

// No stop while DEBUG is off (the debug key included), while a step counter has stopped, before
// the message table is loaded, without a current window, or inside another stop.
TEST_F(Debugger, NoStopWhereTheGuardsSayNone) {
  struct CASE {
    const char* name;
    void (*setup)();
    bool bykey;
    bool stops;
  } cases[] = {
      {"on", [] {}, false, true},
      {"debug key", [] {}, true, true},
      {"DEBUG off", [] { sysvar.debug = 0; }, false, false},
      {"DEBUG off, debug key", [] { sysvar.debug = 0; }, true, false},
      {"module stopped", [] { lang.modstep = STEPSTOP; }, false, false},
      {"expression stopped", [] { lang.exprstep = STEPSTOP; }, false, false},
      {"no message table", [] { msgtablereset(); }, false, false},
      {"no window", [] { win.current = nullptr; }, false, false},
  };
  std::string messages = readbytes(std::string(KST_SOURCE) + "/data/MESSAGE.txt");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    size_t stops = seen.size();
    c.setup();
    if (c.bykey) {
      sysvar.debugkey = 31;   // Ctrl-PgUp
      keys({"<CTRL-PGUP>", "<F2>", "<ESC>"});   // then what a stop would take
      int k = getkey(0);
      EXPECT_EQ(k, c.stops ? 0 : 31);
      sysvar.debugkey = 48;
    } else {
      keys({"<F2>", "<ESC>"});
      debugstop();
    }
    EXPECT_EQ(seen.size() - stops, c.stops ? 1u : 0u);
    EXPECT_FALSE(debugstate.open);
    sysvar.debug = 1;
    lang.modstep = lang.exprstep = 0;
    if (msgtableempty()) msgtableload(messages.c_str());
    win.current = main;
    for (int i = 0; i < 100 && (hlscriptsize() > 0 || pmsgcount() > 0); i++) getkey(-1);   // keys no stop took
  }

  // a stop asked for inside a stop (F3) opens nothing more
  static size_t windows;
  hotkeyset([] {
    windows = memvar.modnames.count;
    debugstop();
    windows = memvar.modnames.count - windows;
  }, KEY_F3, 0, "", nullptr, nullptr);
  windows = 99;
  keys({"<F3>", "<ESC>"});
  debugstop();
  EXPECT_EQ(windows, 0u);
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(modulefind("TAB.DEBUG"), -1);
}

// WATCHSET edits TAB.WATCH's REMARK: saved, it is written to the record (python3-dbf reads it)
// and the record lock is given back; a later run's first stop shows it. Esc writes nothing.
TEST_F(Debugger, WatchsetWritesTheStoredList) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf not installed";
  std::string before = readbytes(dir.file("SYSTEM.DBX"));
  keys({"<ESC>"});   // left without a change
  EXPECT_FALSE(debugcmdwatchset());
  EXPECT_EQ(readbytes(dir.file("SYSTEM.DBX")), before);

  keys({"RECNO()", "<ENTER>", "ALIAS()", "<CTRL-W>"});
  EXPECT_TRUE(debugcmdwatchset());
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(areanum(), 1);
  ASSERT_NE(arealist.slots[CATAREA], nullptr);
  EXPECT_EQ(arealist.slots[CATAREA]->lockedrec, -1);   // the record lock given back
  // python3-dbf reads the catalogue (a copy whose format byte drops the system-area mark it does
  // not know) and the memo reference; the value is taken from the ".DBX" block it names
  writebytes(dir.file("read.py"),
             "import dbf, sys\n"
             "from dbf import ver_33 as v\n"
             "b = bytearray(open(sys.argv[1] + '/SYSTEM.DBF', 'rb').read()); b[0] = 0x83\n"
             "open(sys.argv[1] + '/COPY.DBF', 'wb').write(b)\n"
             "t = dbf.Table(sys.argv[1] + '/COPY.DBF', codepage='cp950', ignore_memos=True)\n"
             "t.open(dbf.READ_ONLY)\n"
             "x = open(sys.argv[1] + '/SYSTEM.DBX', 'rb').read()\n"
             "size = int.from_bytes(x[2:6], 'little')\n"
             "f = t._meta['remark']\n"
             "for r in t:\n"
             "    if r.module.strip() != 'TAB.WATCH': continue\n"
             "    at = int(bytes(r._data[f[v.START]:f[v.END]])) * size\n"
             "    n = int.from_bytes(x[at:at + 4], 'little')\n"
             "    sys.stdout.write(repr(x[at + 4:at + 4 + n]))\n"
             "t.close()\n");
  std::string out = runoutput("/usr/bin/python3 " + dir.file("read.py") + " " + dir.path);
  EXPECT_EQ(out, "b'RECNO()\\r\\nALIAS()\\r\\n\\x1a'");

  debuggerreset();   // a new run: the stored list at the first stop
  keys({"<F2>", "<ESC>"});
  debugstop();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].watch.size(), 2u);
  EXPECT_EQ(seen[0].watch[0].substr(0, 8), "RECNO()=");
  EXPECT_EQ(seen[0].watch[1], "ALIAS()=");
}

// The DEBUG window's menu reaches USERSCR by Alt-U: the key after it ends the user's screen, and
// the stop goes on until Alt-R runs freely.
TEST_F(Debugger, TheDebugMenuShowsTheUsersScreen) {
  static std::vector<std::string> commands;
  commands.clear();
  wholegen.gencmd = [](const char* command, const char* argument) {
    commands.push_back(command);
    gencmd(command, argument);
  };
  intpstate.stepmode = 1;
  keys({"<ALT-U>", "X", "<ALT-R>"});
  EXPECT_EQ(call("SHORT"), 0);
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(commands, (std::vector<std::string>{"USERSCR", "RUN"}));
  EXPECT_FALSE(debugstate.open);
}

// USERSCR at a stop (given from the WATCH window): both windows hidden while it waits for a key,
// that key taken, then both shown again with DEBUG current. With a report running it shows the
// page buffer's lines in a viewer instead, in editor mode 255, leaving the windows alone.
TEST_F(Debugger, UserScreen) {
  struct SEEN {
    bool watch = false, debug = false;   // visible
    bool debugcurrent = false;
    uint8_t editormode = 0;
    std::vector<std::string> lines;      // the viewer's
    std::string title;
  };
  static SEEN during, after;
  during = after = SEEN();
  static auto visible = [](const char* key) {
    CBrowseWnd* w = browse(key);
    const HLWINDOW* h = w ? hlwindow(w->frameid()) : nullptr;
    return h && h->visible;
  };
  static auto look = [](SEEN& s) {
    s.watch = visible("TAB.WATCH");
    s.debug = visible("TAB.DEBUG");
    s.debugcurrent = browse("TAB.DEBUG") && win.current == browse("TAB.DEBUG");
    s.editormode = win.editormode;
    if (win.current) s.title = ctypetext(win.current->m_caption);
    if (auto* v = dynamic_cast<CTextViewWnd*>(win.current))
      for (uint32_t i = 0; i < v->m_lines.count; i++) s.lines.push_back(arraytext(v->m_lines, i));
  };
  // the debug key, read by the wait itself, looks at the screen then
  sysvar.debugkey = 31;   // Ctrl-PgUp
  hotkeyset([] {
    browse("TAB.WATCH")->MakeCurrent(false);
    sysvar.debug = 1;
    errorstate.debugrun = [] { look(during); };
    wholegen.gencmd("USERSCR", "");
    errorstate.debugrun = debugstop;
    sysvar.debug = 0;
    look(after);
  }, KEY_F3, 0, "", nullptr, nullptr);
  keys({"<F3>", "<CTRL-PGUP>", "<ESC>"});
  debugstop();
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_FALSE(during.watch);
  EXPECT_FALSE(during.debug);
  EXPECT_TRUE(after.watch);
  EXPECT_TRUE(after.debug);
  EXPECT_TRUE(after.debugcurrent);
  EXPECT_FALSE(debugstate.open);

  // a report running: its page so far in the viewer under GETNAME()'s title, Esc closes it
  winbiinstall();
  char type = 'U';
  const void* name = evalquiet("GETNAME()", '&', true, &type);
  ASSERT_EQ(type, 'C');
  std::string title = static_cast<const char*>(name);
  biseam.reporting = [] { return true; };
  print.buf.lines = {"TOTAL    12", "", "  PAGE 1"};
  during = SEEN();
  errorstate.debugrun = [] { look(during); };
  win.editormode = 0;
  int boxes = errorstate.boxes;
  keys({"<CTRL-PGUP>", "<ESC>"});
  EXPECT_EQ(gen_userscr("USERSCR", ""), 0);
  errorstate.debugrun = debugstop;
  sysvar.debugkey = 48;
  EXPECT_EQ(hlscriptsize(), 0u);
  EXPECT_EQ(errorstate.boxes, boxes);
  EXPECT_EQ(during.editormode, 255);
  EXPECT_EQ(during.title, title);
  EXPECT_EQ(during.lines, (std::vector<std::string>{"TOTAL    12", "", "  PAGE 1"}));
  EXPECT_EQ(win.editormode, 0);
  EXPECT_EQ(win.current, main);
}

}  // namespace
