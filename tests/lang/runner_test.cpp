// The module runner: programs of the language compiled and run, in process (the pool's mark,
// parameters and locals, RETURN into the caller's slot, errors, the work area) and end to end
// through the kstrun tool over a scratch module catalogue (flow statements, procedures, user
// functions, compile errors, runaway loops, the stored object text).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/exprcomp.h"
#include "lang/getlist.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

#ifndef KSTRUN
#define KSTRUN "kstrun"
#endif

namespace {

// ---- in process ----

// What the PROBE() statement saw while the module ran.
struct PROBE {
  int calls = 0;
  int32_t count = 0;        // variables in the pool
  int32_t mark = 0;
  std::string types;        // type letters of the variables from the mark on
  int area = 0;
  std::string params;       // INTPARA()
};
PROBE probe;

void probehandler() {
  probe.calls++;
  probe.count = memvarcount();
  probe.mark = memvar.mark;
  probe.types.clear();
  for (int32_t p = memvar.mark; p < memvarcount(); p++) {
    void* v = nullptr;
    probe.types += varvalue(p, &v);
  }
  probe.area = areanum();
  probe.params = intpparam("");
}

void resetall() {
  modulereset();
  arealistreset();
  static TempDir scratch;   // ERROR.LOG and TEMP files stay out of the working directory
  resolvereset();
  resolveset.tmpdir = scratch.path + "/";
  bindfunc("PROBE", 0, 'V', probehandler);
  probe = PROBE();
}

std::string objectof(const std::string& source) {
  CTYPE out;
  progcompile(source.c_str(), out);
  EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
  return ctypetext(out);
}

int runsource(const std::string& source, const char* params = "", int32_t resultslot = 0) {
  std::string obj = objectof(source);
  return runmodule(obj.c_str(), "INT.TEST", params, resultslot, "");
}

double globalnum(const char* name) {
  int32_t pos = varresolve(name);
  void* v = nullptr;
  double x = 0;
  if (varvalue(pos, &v) == 'N') std::memcpy(&x, v, sizeof x);
  return x;
}

class Runner : public ::testing::Test {
 protected:
  void SetUp() override { resetall(); }
  void TearDown() override { moduleclose(); }
};

TEST_F(Runner, LocalsLiveUntilTheModuleEnds) {
  double ten = 10;
  memvarset(memvarcount(), "G", &ten, 'N');   // a global the module sees and changes
  int32_t vars = memvarcount(), slots = memvar.slots.nextfree;
  EXPECT_EQ(runsource("EXTERNAL G\nA = 1\nB = 'x'\nG = G + A\nPROBE()"), 0);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.mark, vars);                   // the locals begin at the pool's mark
  EXPECT_EQ(probe.types, "NC");
  EXPECT_EQ(memvarcount(), vars);                // released at the end
  EXPECT_EQ(memvar.slots.nextfree, slots);
  EXPECT_EQ(memvar.mark, 0);
  EXPECT_EQ(globalnum("G"), 11);
  EXPECT_EQ(intpstate.current, nullptr);
  EXPECT_EQ(memvar.modnames.count, 0u);
}

TEST_F(Runner, ParametersBindTheCallArgumentsTheRestUndefined) {
  double five = 5;
  std::vector<void*> argv = {nullptr, &five, const_cast<char*>("ab")};
  std::vector<char> argt = {'U', 'N', 'C'};
  callframe.argc = 2;
  callframe.argv = argv.data();
  callframe.argt = argt.data();
  EXPECT_EQ(runsource("PARAMETERS A, B, C\nD = A\nPROBE()", "P1"), 0);
  EXPECT_EQ(probe.types, "NCUN");   // A, B bound; C a parameter without argument; D a local
  EXPECT_EQ(probe.params, "P1");
  callframe = CALLFRAME();
}

// A user function's handler: runs the compiled module with the call's arguments.
std::string calledobject;
void callmodule() { runmodule(calledobject.c_str(), "INT.F", "", callframe.resultslot, ""); }
std::string seenargs;
void seenhandler() { seenargs = std::string(argtext(1)) + argtext(2); }

TEST_F(Runner, LogicalVariablesPassedAsArgumentsSurviveTheCalleesLocals) {
  // four variables fill the pool's list: binding the first parameter moves it
  newvar("L1", "T", 'L');
  newvar("L2", "F", 'L');
  newvar("L3", "T", 'L');
  ASSERT_EQ(memvarcount(), 4);
  bindfunc("SEEN", 2, 'V', seenhandler);
  calledobject = objectof("PARAMETERS A, B\nSEEN(A, B)");
  int row = bindfunc("F", 2, 'V', callmodule);
  ARRAY a;
  rowssplit((std::to_string(row) + ".F\tL1\tL2").c_str(), a);
  seenargs.clear();
  ASSERT_EQ(execstmt(arraynest(a, 0), 0, 0, 0), 0);
  EXPECT_EQ(seenargs, "TF");
  EXPECT_EQ(memvarcount(), 4);
}

TEST_F(Runner, ReturnFillsTheCallersSlotWhichOutlivesTheModule) {
  int32_t slot = memvar.slots.nextfree + 3;   // a slot the module's own temporaries reach
  EXPECT_EQ(runsource("A = 6\nB = A * 7 + 0\nRETURN B\n? 'not reached'", "", slot), 0);
  EXPECT_EQ(membufftype(slot), 'N');
  double x = 0;
  std::memcpy(&x, membuffvalue(slot), sizeof x);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(outtext(), "");
}

TEST_F(Runner, AnErrorEndsTheModuleReleasesItAndRestoresTheCounters) {
  pfscriptkeys({'Y'});
  lang.modstep = 7;
  lang.exprstep = 3;
  int32_t vars = memvarcount();
  EXPECT_EQ(runsource("A = 1\n? A\nB = A + 'x'\n? 'not reached'"), 1);
  EXPECT_EQ(reportlog().num, 90);
  EXPECT_EQ(outtext(), "1\n");
  EXPECT_EQ(memvarcount(), vars);
  EXPECT_EQ(lang.modstep, 7);
  EXPECT_EQ(lang.exprstep, 3);
}

TEST_F(Runner, CaseOutsideDoCaseIsAnError) {
  pfscriptkeys({'Y'});
  EXPECT_EQ(runmodule("8.INTCASE\t|3\t.T.\t|1\t|1\n4.INTSAY\t|0\t|1\t|0\t|1\n", "INT.T", "", 0, ""), 1);
  EXPECT_EQ(reportlog().num, 101);
  EXPECT_EQ(outtext(), "");
}

TEST_F(Runner, RebasedTargetsOfAProcedure) {
  // a procedure cut out after its "9.:" line 3: the ENDDO's target 3 becomes -1
  intpstate.rebase = 3;
  double zero = 0;
  memvarset(memvarcount(), "K", &zero, 'N');
  std::string obj = "7.INTGOIF\t\\0,1,5,K,|3\a\t|6\n3.ASSIGN\tK\t\\0,1,12,K,|1\a\n6.INTGO\t|3\n"
                    "4.INTSAY\t|0\t|1\t|0\tK\n";
  EXPECT_EQ(runmodule(obj.c_str(), "INT.T", "", 0, "SUB"), 0);
  intpstate.rebase = -1;
  EXPECT_EQ(outtext(), "3\n");
}

TEST_F(Runner, SystemAreaGivesWayToAreaOneForTheRun) {
  areamaxset(1);
  selectno(51);
  EXPECT_EQ(runsource("PROBE()\nX = 1"), 0);
  EXPECT_EQ(probe.area, 1);
  EXPECT_EQ(areanum(), 51);
}

TEST_F(Runner, SayWritesAtItsPlace) {
  EXPECT_EQ(runsource("? 'A'\n?? 'B'\n@ 3, 4 SAY 'C'\n@ 3, 6 SAY 12 PICTURE '9999'"), 0);
  EXPECT_EQ(outtext(), "A B\n\n    C   12\n");
  EXPECT_EQ(sysvar.setprc, 2);
}

// ? and ?? print a list of values one blank apart, each as it prints alone.
TEST_F(Runner, SayPrintsAListOneBlankApart) {
  EXPECT_EQ(runsource("A = 'x'\nB = 2\n? A, B\n? 'y', 1, 'w', 3, 'v', 5\n?? 'z', 3\n?'p',4\n? 'a,b', \"c\"\n"), 0);
  EXPECT_EQ(outtext(), "x 2\ny 1 w 3 v 5 z 3\np 4\na,b c\n");
}

// Every GET form of the syntax table queues its GET one column right of the SAY text (of none
// without SAY), with its picture or none.
GETLIST gets;
void probegets() {
  if (memvar.getlist) gets = *static_cast<GETLIST*>(memvar.getlist);
}

TEST_F(Runner, EveryGetFormQueuesItsGet) {
  bindfunc("GETS", 0, 'V', probegets);
  gets = GETLIST();
  EXPECT_EQ(runsource("V = 'abc'\n@ 3, 0 GET V\n@ 4, 2 SAY 'Q' GET V\n@ 5, 1 GET V PICTURE '!!!'\n"
                      "@ 6, 0 SAY 'RS' GET V PICTURE 'XX'\nGETS()"),
            0);
  struct WANT {
    int row, col;
    const char* picture;
  } want[] = {{3, 1, ""}, {4, 4, ""}, {5, 2, "!!!"}, {6, 3, "XX"}};
  ASSERT_EQ(gets.gets.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    EXPECT_EQ(gets.gets[i].row, want[i].row) << i;
    EXPECT_EQ(gets.gets[i].col, want[i].col) << i;
    EXPECT_EQ(gets.gets[i].picture, want[i].picture) << i;
    EXPECT_EQ(gets.gets[i].type, 'C') << i;
  }
  EXPECT_EQ(outtext(), "\n\n\n  Q\n\nRS\n");
}

// A text ending in "=" before a call of three arguments: the assignment compiles and runs.
TEST_F(Runner, AQuotedEqualsBeforeACallOfThreeArguments) {
  EXPECT_EQ(runsource("Z5 = \"e=\" + SUBSTR(\"abc\", 1, 2)\n? Z5\n"
                      "Z6 = \"<\" + STR(12, 4, 1) + \">\"\n? Z6\n"),
            0);
  EXPECT_EQ(outtext(), "e=ab\n<12.0>\n");
}

// A line that did not compile stops the module when it is reached, with its message: the
// lines before it ran, the rest did not, and nothing of the line itself ran.
TEST_F(Runner, ALineThatDidNotCompileStopsTheModuleWithItsMessage) {
  const char* cases[][2] = {
      {"? 'before'\nX = SUBSTR('abc', 1\n? 'after'", "101"},
      {"? 'before'\nX = 'open\n? 'after'", "101"},
      {"? 'before'\nNOSUCH STATEMENT HERE\n? 'after'", "103"},
  };
  for (auto& c : cases) {
    outreset();
    CTYPE obj;
    progcompile(c[0], obj);
    EXPECT_NE(compilestate.log.length, 0u) << c[0];
    ctypefree(compilestate.log);
    std::string text = ctypetext(obj);
    EXPECT_NE(text.find("\n0.#" + std::string(c[1]) + ":"), std::string::npos) << text;
    pfscriptkeys({'Y'});
    reportlogreset();
    EXPECT_EQ(runmodule(text.c_str(), "INT.TEST", "", 0, ""), 1) << c[0];
    EXPECT_EQ(reportlog().num, std::atoi(c[1])) << c[0];
    EXPECT_EQ(outtext(), "before\n") << c[0];
  }
}

// A module whose row of local names passes 4,096 bytes runs with all of them.
TEST_F(Runner, LocalsPastAFourKilobyteHeaderRow) {
  std::string source = "EXTERNAL OUT\n";
  for (int i = 1; i <= 2000; i++) source += "V" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  source += "OUT = V1 + V841 + V2000\n";
  double zero = 0;
  memvarset(memvarcount(), "OUT", &zero, 'N');
  EXPECT_EQ(runsource(source), 0);
  EXPECT_EQ(globalnum("OUT"), 1 + 841 + 2000);
}

TEST_F(Runner, DamagedObjectTextNamingALocalPastTheHeaderEndsOnlyTheModule) {
  // the header row makes one local (@0); "@5" names none: the module ends with a message
  pfscriptkeys({'Y', 'Y'});
  std::string obj = "3.ASSIGN\t@0.A\t|1\n3.ASSIGN\t@5.Z\t|2\n4.INTSAY\t|0\t|1\t|0\t|9\n2.NONE\tA\n";
  int32_t vars = memvarcount();
  EXPECT_EQ(runmodule(obj.c_str(), "INT.T", "", 0, ""), 1);
  EXPECT_EQ(reportlog().num, 82);
  EXPECT_EQ(reportlog().text, "@5.Z");
  EXPECT_EQ(outtext(), "");
  EXPECT_EQ(memvarcount(), vars);
  EXPECT_EQ(runmodule("4.INTSAY\t|0\t|1\t|0\t@0.A\n", "INT.T", "", 0, ""), 1)
      << "no header row: no locals at all";
  EXPECT_EQ(reportlog().num, 82);
}

// ---- end to end through the tool ----

struct RUN {
  int code = -1;
  std::string out, err;
};

RUN kstrun(const TempDir& dir, const std::string& program, const std::vector<std::string>& modules = {},
           const char* option = "") {
  std::string files;
  auto put = [&](const std::string& name, const std::string& text) {
    writebytes(dir.file(name), text);
    files += " '" + dir.file(name) + "'";
  };
  put("main.prg", program);
  for (const std::string& m : modules) {
    size_t nl = m.find('\n');
    put(m.substr(0, nl), m.substr(nl + 1));   // first line: the file name
  }
  std::string cmd = std::string("'") + KSTRUN + "' " + option + files + " >'" + dir.file("out") +
                    "' 2>'" + dir.file("err") + "'";
  int status = std::system(cmd.c_str());
  RUN r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readbytes(dir.file("out"));
  r.err = readbytes(dir.file("err"));
  return r;
}

// A name a section assigns to (=, STORE, COUNT TO) is a local of the section from its first
// line: it hides the field of that name, which the alias or EXTERNAL reaches; the main part's
// names are EXTERNAL in a procedure, where a field's name is the field.
TEST(Kstrun, ANameASectionAssignsHidesTheFieldThatTheAliasOrExternalReaches) {
  struct CASE {
    const char *program, *prints;
  } cases[] = {
      {"USE CUST\n? NAME\nNAME = 'Wu'\n? NAME\n? CUST->NAME\n", "\nWu\nalpha\n"},
      {"USE CUST\n? QTY\nSTORE 3 TO QTY\n? QTY\n? CUST->QTY\n", "\n3\n5\n"},
      {"USE CUST\n? QTY\nCOUNT TO QTY\n? QTY\nGOTO 1\n? CUST->QTY\n", "\n2\n5\n"},
      {"EXTERNAL NAME, QTY\nUSE CUST\nNAME = 'Wu'\nSTORE 9 TO QTY\nCLOSE\nUSE CUST\n? CUST->NAME\n? CUST->QTY\n",
       "Wu\n9\n"},
      {"USE CUST\nNAME = 'main'\nDO P WITH 1\n? NAME\n:P\nPARAMETERS A\n? NAME\n", "alpha\nmain\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    writebytes(dir.file("CUST.DBF"), dbfbytes({{"NAME", 'C', 6}, {"QTY", 'N', 4}}, {{"alpha", "5"}, {"beta", "7"}}));
    writebytes(dir.file("main.prg"), c.program);
    std::string cmd = "cd '" + dir.path + "' && '" + KSTRUN + "' main.prg >out 2>err";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readbytes(dir.file("err"));
    EXPECT_EQ(readbytes(dir.file("out")), c.prints);
  }
}

TEST(Kstrun, FlowStatements) {
  TempDir dir;
  RUN r = kstrun(dir, R"(* the sum of 1 to 100, a CASE choice, IF/ELSE, LOOP and EXIT
S = 0
I = 1
DO WHILE I <= 100
  S = S + I
  I = I + 1
ENDDO
? S
N = 2
DO CASE
CASE N = 1
  ? 'one'
CASE N = 2
  ? 'two'
  DO CASE
  CASE N > 5
    ? 'inner big'
  OTHERWISE
    ? 'inner other'
  ENDCASE
CASE N = 2
  ? 'not twice'
OTHERWISE
  ? 'other'
ENDCASE
IF S > 5000 .AND. N # 3
  ? 'big'
ELSE
  ? 'small'
ENDIF
K = 0
J = 0
DO WHILE .T.
  K = K + 1
  IF K > 10
    EXIT
  ENDIF
  IF K = 2 .OR. K = 4
    LOOP
  ENDIF
  J = J + K
ENDDO
? J
)");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "5050\ntwo\ninner other\nbig\n49\n");
  EXPECT_EQ(r.err, "");
}

TEST(Kstrun, ProceduresParametersReturnAndLocals) {
  TempDir dir;
  RUN r = kstrun(dir, R"(G = 1
DO GREET WITH World
X = INTP('', 'TWICE', 'ab')
? X
? INTP('', 'COUNT', 'outer')
? G
? TRIPLE(7, 1)
Y = INTP('', 'FAILS', '')
? 'after'
:GREET
L = 'greet'
? 'Hello ' + INTPARA()
:TWICE
L = INTPARA()
RETURN L + L
:COUNT
DO WHILE G < 3
  G = G + 1
ENDDO
? INTPARA()
RETURN 'counted'
:FAILS
RETURN UNDEFINED
)",
                 {"triple.prg\nPARAMETERS A, B\nT = A * 3 + B\nRETURN T\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Hello World\nabab\nouter\ncounted\n3\n22\nafter\n");
  EXPECT_NE(r.err.find("Variable not defined: UNDEFINED"), std::string::npos) << r.err;
}

TEST(Kstrun, ProcedureWithABig5Name) {
  // the second byte of the name's first character is "m": the call finds the procedure's line
  TempDir dir;
  RUN r = kstrun(dir, "DO \xA9\x6D\xA6\x57 WITH abc\n:\xA9\x6D\xA6\x57\n? INTPARA()\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "abc\n");
}

TEST(Kstrun, CompileErrorRunsNothing) {
  TempDir dir;
  RUN r = kstrun(dir, "? 'first'\nX = 1\nIF X\nFOO BAR\n? 'last'\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "  4\tSyntax error \n");
}

TEST(Kstrun, RunawayLoopStopsAtTheError) {
  TempDir dir;
  RUN r = kstrun(dir, "N = 0\nDO WHILE .T.\n  N = N + 1\n  ? N\n  IF N = 3\n    N = N + 'x'\n  ENDIF\nENDDO\n? 'never'\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "1\n2\n3\n");
  EXPECT_NE(r.err.find("#90[INT.MAIN]/  6"), std::string::npos) << r.err;
}

// RUN and WRUN answer whether the program started; the process ends with the code ERRORLEVEL
// set last, whatever the programs they ran ended with.
TEST(Kstrun, RunAndWrunLeaveTheExitCodeErrorlevelSet) {
  TempDir dir;
  const struct {
    const char* program;
    const char* out;
    int code;
  } cases[] = {
      {"ERRORLEVEL(7)\n? RUN('exit 3')\n", "1\n", 7},
      {"? RUN('exit 3')\n", "1\n", 0},
      {"ERRORLEVEL(7)\n? WRUN('/bin/sh -c \"exit 5\"', 1)\n", "1\n", 7},
      {"ERRORLEVEL(7)\n? RUN('true')\nERRORLEVEL(4)\n? WRUN('/bin/sh -c \"exit 0\"', 1)\n", "1\n1\n", 4},
      {"ERRORLEVEL(2)\n? WRUN('kst-no-such-program', 1)\n", "0\n", 2},
  };
  for (const auto& c : cases) {
    RUN r = kstrun(dir, c.program);
    EXPECT_EQ(r.code, c.code) << c.program << r.err;
    EXPECT_EQ(r.out, c.out) << c.program;
  }
}

TEST(Kstrun, RunawayRecursionEndsTheProgram) {
  TempDir dir;
  RUN r = kstrun(dir, "DO DEEP\n:DEEP\nDO DEEP\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("STACK"), std::string::npos) << r.err;
}

TEST(Kstrun, StoredObjectTextAndProcedureIndex) {
  TempDir dir;
  std::string source = repofile("tests/lang/golden/doubles.prg");
  RUN obj = kstrun(dir, source, {}, "-c");
  EXPECT_EQ(obj.code, 0) << obj.err;
  EXPECT_EQ(obj.out, repofile("tests/lang/golden/doubles.obj"));
  RUN index = kstrun(dir, source + ":LAST\n? 1\n", {}, "-i");
  EXPECT_EQ(index.code, 0) << index.err;
  EXPECT_EQ(index.out, "SUB\t4\nLAST\t6");
}

TEST(Kstrun, LocalNamesInsideQuotedTextsStayAsWritten) {
  TempDir dir;
  RUN r = kstrun(dir, "T = 'v'\n? 'a,T,b'\n? \"T,\" + T\nDO P\n:P\nT = 'w'\n? \"x,T\" + ',T,' + T\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "a,T,b\nT,v\nx,T,T,w\n");
}

TEST(Kstrun, Big5ParameterNamesMatchTheirUses) {
  // the second byte of the name's first character is "m", of the external's "a"
  TempDir dir;
  RUN r = kstrun(dir, "\xA4\x61 = 5\n? TWICE(21)\n",
                 {"twice.prg\nPARAMETERS \xA9\x6D\nEXTERNAL \xA4\x61\nRETURN \xA9\x6D * 2 + \xA4\x61\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "47\n");
}

TEST(Kstrun, ArgumentsOfVariablesSurviveALaterArgumentThatAssignsThem) {
  // SETXX() assigns X a longer text while INTP holds X's value: INTP runs MAIN's procedure P
  // all the same (under ASan the old value read was freed memory)
  TempDir dir;
  RUN r = kstrun(dir, "X = 'MAIN'\nINTP(X, SETXX(), '')\n? X\nRETURN\n:P\n? 'P ran'\n",
                 {"setxx.prg\nEXTERNAL X\nX = 'A TEXT MUCH LONGER THAN THE ONE BEFORE IT, SURELY'\n"
                  "RETURN 'P'\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "P ran\nA TEXT MUCH LONGER THAN THE ONE BEFORE IT, SURELY\n");
  EXPECT_EQ(r.err, "");
  // a number argument whose variable becomes a text
  r = kstrun(dir, "N = 1\n@ 1, 1 SAY N PICTURE SETNN()\n? N\n",
             {"setnn.prg\nEXTERNAL N\nN = 'now a text'\nRETURN '999'\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "   1\nnow a text\n");
}

TEST(Kstrun, ValuesThatBeginWithAMinusOrAPoint) {
  TempDir dir;
  RUN r = kstrun(dir, R"(A = 4
X = 2
? -A + 1
IF -X + 1 < 0
  ? 'if'
ENDIF
DO CASE
CASE -X > 1
  ? 'wrong'
CASE -X < -1
  ? 'case'
ENDCASE
N = 0
DO WHILE -N > -3
  N = N + 1
ENDDO
? N
?? -N
? .5
PRICE = 200
TAX = PRICE * .05
? TAX
? +5
? -.25 + 1
? 3 - +2
)");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "-3\nif\ncase\n3 -3\n0.5\n10\n5\n0.75\n1\n");
  EXPECT_EQ(r.err, "");
}

TEST(Kstrun, NumberTextsShowTheNumbersOwnDigits) {
  TempDir dir;
  RUN r = kstrun(dir, "? 99999999999\n? 123456789012\n? 1000000000000000\n? 0.1 + 0.2\n"
                      "? 123456789012.25\n@ 9, 0 SAY 123456789012.345 PICTURE '999,999,999,999.99'\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "99999999999\n123456789012\n1000000000000000\n0.3\n123456789012.25\n\n\n\n"
                   "123,456,789,012.35\n");
}

TEST(Kstrun, TextsPastWhatAModuleRecordHoldsAreRefused) {
  TempDir dir;
  // a source past 65,499 bytes: refused when stored, nothing runs
  std::string big = "? 'start'\n";
  while (big.size() <= 72000) big += "* a comment line that makes the source longer and longer\n";
  big += "? 'end'\n";
  RUN r = kstrun(dir, big);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Text too long: REMARK3"), std::string::npos) << r.err;
  // a source that fits whose object text does not: refused when the object is stored
  std::string many;
  for (int i = 0; i < 2200; i++) many += "ABCDEFGH = ABCDEFGH + 1\n";
  ASSERT_LT(many.size(), 65499u);
  r = kstrun(dir, many);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Text too long: OBJ1 INT.MAIN"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Variable not defined"), std::string::npos) << r.err;
}

TEST(Kstrun, MessagesShowWhatTheProgramSays) {
  TempDir dir;
  RUN r = kstrun(dir, "? 'a' + 1\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Types do not match: \"a\",1 #90[INT.MAIN]/  1"), std::string::npos) << r.err;
  r = kstrun(dir, "Y = NOSUCHFN(1)\n? Y\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "  1\tNot a keyword: NOSUCHFN\n");
  r = kstrun(dir, "X = 1\nY = X + 'a'\n");
  EXPECT_NE(r.err.find("Types do not match: X,\"a\" #90"), std::string::npos) << r.err;
  // an error in a procedure run by DO names the module
  r = kstrun(dir, "DO P\n:P\n? 1\nX = 1 + 'a'\n");
  EXPECT_NE(r.err.find("#90[INT.MAIN]/"), std::string::npos) << r.err;
  r = kstrun(dir, "? 'before'\nDO DEEP\n:DEEP\nDO DEEP\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("#111[INT.MAIN]"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "before\n") << "output before a fatal error is kept";
}

TEST(Kstrun, MacroErrorsAreReported) {
  TempDir dir;
  const struct {
    const char* program;
    const char* message;
  } cases[] = {
      {"E = '1 +'\n? &E\n? 'not reached'\n", "Empty argument or operation"},
      {"X = 5\n? &X\n? 'not reached'\n", "Not a text: &X"},
      {"X = 5\nY = &X + 1\n? 'not reached'\n", "Not a text: &X"},
  };
  for (const auto& c : cases) {
    RUN r = kstrun(dir, c.program);
    EXPECT_EQ(r.code, 1) << c.program;
    EXPECT_EQ(r.out, "") << c.program;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.program << r.err;
  }
}

TEST(Kstrun, EveryModuleFileIsAFunctionOfItsOwn) {
  TempDir dir;
  RUN r = kstrun(dir, "? FACT(5)\n? DOUBLE(4)\n",
                 {"fact.prg\nPARAMETERS N\nIF N <= 1\n  RETURN 1\nENDIF\nRETURN N * FACT(N - 1)\n",
                  "double.prg\nPARAMETERS N\nRETURN N * 2\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "120\n8\n");
}

}  // namespace
