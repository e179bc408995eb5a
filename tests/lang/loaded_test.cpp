// The loaded form: programs give their output, result and message, and leave the pool, the slot
// store and both step counters as they found them, names that change their meaning between two
// runs of one statement included; operator steps the decoded values cannot finish (texts
// joined, dates, fields, type errors) go on through the evaluator's operator; the debugger's
// stops; the loaded cache and the in-place number store.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/listout.h"
#include "lang/loaded.h"
#include "lang/memvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/workarea.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

std::string tablepath;   // the table OPENT() opens

void hidehandler() {   // a newer G hides the caller's, as PRIVATE does
  double two = 2;
  memvarset(memvarcount(), "G", &two, 'N');
}
void openhandler() { curuse(tablepath.c_str()); }
void opennumhandler() {   // OPENT() with the number 0 for a value
  curuse(tablepath.c_str());
  double zero = 0;
  setresult(&zero, 'N');
}
std::string otherpath;   // the table OPENU() opens: no field G
void openotherhandler() { curuse(otherpath.c_str()); }
std::string datepath;   // the table OPEND() opens: a date field DT
void opendatehandler() { curuse(datepath.c_str()); }
void area1handler() { selectno(1); }
void area2handler() { selectno(2); }

struct OUTCOME {
  std::string out;
  int rc = 0;
  int message = 0;
  std::string text;   // the message's short text
  bool kept = false;  // the pool, the slot store and both step counters as before the run
};

// status: the status text of the last message reported (module and line), when given;
// breakline: a break line of the module (the debugger's stop) for the run.
OUTCOME runwith(const std::string& source, std::string* status = nullptr, int32_t breakline = -1) {
  modulereset();
  arealistreset();
  static TempDir scratch;
  resolvereset();
  resolveset.tmpdir = scratch.path + "/";
  bindfunc("HIDE", 0, 'V', hidehandler);
  bindfunc("OPENT", 0, 'V', openhandler);
  bindfunc("OPENN", 0, 'N', opennumhandler);
  bindfunc("OPENU", 0, 'V', openotherhandler);
  bindfunc("OPEND", 0, 'V', opendatehandler);
  bindfunc("AREA1", 0, 'V', area1handler);
  bindfunc("AREA2", 0, 'V', area2handler);
  double one = 1;
  memvarset(memvarcount(), "G", &one, 'N');   // the global the programs see
  pfscriptkeys({'Y', 'Y', 'Y'});
  loadcacheclear();
  CTYPE obj;
  progcompile(source.c_str(), obj);
  EXPECT_EQ(compilestate.log.length, 0u) << ctypetext(compilestate.log);
  OUTCOME o;
  int32_t vars = memvarcount(), slots = memvar.slots.nextfree;
  lang.modstep = 4;
  lang.exprstep = 2;
  if (breakline >= 0) {
    memvar.breakline = breakline;
    ctypeset(memvar.breakmodule, "INT.TEST");
  }
  o.rc = runmodule(ctypetext(obj), "INT.TEST", "", 0, "");
  o.out = outtext();
  o.message = reportlog().num;
  o.text = reportlog().text;
  o.kept = memvarcount() == vars && memvar.slots.nextfree == slots && lang.modstep == 4 &&
           lang.exprstep == 2;
  if (status) *status = errorstate.statustext;
  memvar.breakline = -1;
  ctypefree(memvar.breakmodule);
  moduleclose();
  return o;
}

struct CASE {
  const char* source;
  const char* out;
  int rc;
  int message;
};

TEST(Loaded, ProgramsGiveTheirOutputResultAndMessage) {
  TempDir dir;
  tablepath = dir.file("T.DBF");
  writebytes(tablepath, dbfbytes({{"G", 'N', 4}}, {{"7"}}));
  otherpath = dir.file("U.DBF");
  writebytes(otherpath, dbfbytes({{"H", 'N', 4}, {"GG", 'C', 2}}, {{"5", "ab"}}));
  datepath = dir.file("V.DBF");
  writebytes(datepath, dbfbytes({{"DT", 'D', 8}}, {{"19990102"}}));
  editionset(EDITION_CDX);
  const std::vector<CASE> cases = {
      {"S = 0\nI = 0\nDO WHILE I < 10\n  S = S + I\n  I = I + 1\nENDDO\n? S", "45\n", 0, 0},
      {"A = 'abc'\nB = A\nIF B = 'ab'\n  ? 'yes'\nENDIF\nC = B - 'x'\n? C", "yes\nabcx\n", 0, 0},
      {"L = .T.\nM = .NOT. L .OR. 1 < 2 .AND. 'ab' $ 'xaby'\n? M", "T\n", 0, 0},
      {"A = 3\nB = -A * 2\nD = 5 / 0\nE = A - 4.5\n? B\n? D\n? E", "-6\n0\n-1.5\n", 0, 0},
      {"A = 'b'\nB = A > 'a' .AND. A # 'c' .AND. A <= 'b' .AND. A == 'b'\n? B", "T\n", 0, 0},
      {"A = 1\n? A\nB = A + 'x'\n? 'not reached'", "1\n", 1, 90},
      {"A = .T.\nB = A + 1\n? 'not reached'", "", 1, 90},
      {"A = 1\nB = A .AND. .T.\n? 'not reached'", "", 1, 86},
      {"A = Q + 1\n? 'not reached'", "", 1, 82},
      {"I = 0\nDO WHILE I\n  I = 1\nENDDO\n? I", "0\n", 0, 0},
      {"I = 'T'\nN = 0\nDO WHILE I\n  I = 'F'\n  N = N + 1\nENDDO\n? N", "1\n", 0, 0},
      // a name changes its meaning between two runs of one statement
      {"EXTERNAL G\nK = 0\nDO WHILE K < 2\n  X = G + 0\n  ? X\n  K = K + 1\n  HIDE()\nENDDO",
       "1\n2\n", 0, 0},
      {"EXTERNAL G\nK = 0\nDO WHILE K < 2\n  X = G * 1\n  ? X\n  K = K + 1\n  OPENT()\nENDDO",
       "1\n7\n", 0, 0},
      {"M = 'K'\nK = 1\nN = 0\nDO WHILE N < 2\n  X = &M + 1\n  ? X\n  M = 'N'\n  N = N + 1\nENDDO",
       "2\n2\n", 0, 0},
      // the field G, then the variable in an empty area, the field again, another table
      // without it, the first table opened anew
      {"EXTERNAL G\nK = 0\nDO WHILE K < 6\n  X = G * 1 + K\n  ? X\n  K = K + 1\n"
       "  IF K = 1\n    OPENT()\n  ENDIF\n  IF K = 2\n    AREA2()\n  ENDIF\n"
       "  IF K = 3\n    AREA1()\n  ENDIF\n  IF K = 4\n    OPENU()\n  ENDIF\n"
       "  IF K = 5\n    OPENT()\n  ENDIF\nENDDO",
       "1\n8\n3\n10\n5\n12\n", 0, 0},
      // a field of text type and a field in a condition
      {"EXTERNAL G\nOPENT()\nK = 0\nDO WHILE K < G\n  K = K + 2\nENDDO\n? K\nOPENU()\n"
       "Y = H - 1\n? Y\nZ = GG + 'c'\n? Z", "8\n4\nabc\n", 0, 0},
      // a function inside an expression that opens a table with a field of a name used after it
      {"EXTERNAL G\nK = 0\nDO WHILE K < 2\n  X = K + OPENN() + G\n  ? X\n  K = K + 1\nENDDO",
       "7\n8\n", 0, 0},
      // RETURN ends the module with or without a value, from inside a loop as well
      {"? 1\nRETURN\n? 2", "1\n", 0, 0},
      {"A = 2\nDO WHILE .T.\n  RETURN A * 3\nENDDO\n? 'not reached'", "", 0, 0},
      {"RETURN .T.\n? 'not reached'", "", 0, 0},
      {"RETURN 'abc'\n? 'not reached'", "", 0, 0},
      {"A = 1\nRETURN A + 'x'\n? 'not reached'", "", 1, 90},
      // one step over numbers and locals: a logical into a local, a number over a text, a
      // condition that gives a number (not true: the loop is passed over)
      {"K = 1\nL = K < 2\nM = K * 3 > 4\n? L\n? M\nA = 'x'\nA = K + 2\n? A\n"
       "I = 0\nDO WHILE I + 1\n  I = 5\nENDDO\n? I",
       "T\nF\n3\n0\n", 0, 0},
      // built-ins inside expressions: texts joined from their results, a condition, a field
      // and a temporary for arguments, a built-in that changes its argument's variable, a
      // wrong argument type
      {"C = 'abcdef'\nN = 3.5\nX = UPPER(SUBSTR(C, 2, 3)) + STR(N * 2, 6, 2) - 'z'\n? X\n"
       "IF LEN(TRIM(X)) = 10 .AND. SUBSTR(X, 1, 1) = 'B'\n  ? 'yes'\nENDIF",
       "BCD  7.00z\nyes\n", 0, 0},
      {"EXTERNAL G\nOPENT()\nX = STR(G + 1, 3) + LTRIM(STR(G))\n? X", "  87\n", 0, 0},
      {"A = 'ABC'\nB = LOWER(A) + A\n? B", "abcabc\n", 0, 0},
      {"K = 0\nDO WHILE K < 2\n  X = SUBSTR('xyz', K + 1, 1) + STR(K, 1)\n  ? X\n  K = K + 1\n"
       "ENDDO", "x0\ny1\n", 0, 0},
      {"A = 5\nX = SUBSTR(A, 1, 1)\n? 'not reached'", "", 1, 121},
      // a step the decoded values cannot finish goes on through the evaluator's operator, and
      // the steps after it run decoded again: texts joined, dates from a field and a variable
      {"A = 'ab'\nB = 3\nC = (A + 'c' = 'abc') .AND. (B * 2 = 6)\n? C", "T\n", 0, 0},
      {"EXTERNAL DT\nOPEND()\nD = DT\nE = D + 30\nF = E - D\n? F\nX = DT + 1 - D\n? X\n"
       "IF E > D .AND. E - 29 > DT\n  ? 'later'\nENDIF", "30\n1\nlater\n", 0, 0},
      {"L = .T.\nM = L > .F.\n? 'not reached'", "", 1, 87},
      {"A = 1\nB = .NOT. A\n? 'not reached'", "", 1, 86},
  };
  for (const CASE& c : cases) {
    OUTCOME o = runwith(c.source);
    EXPECT_EQ(o.out, c.out) << c.source;
    EXPECT_EQ(o.rc, c.rc) << c.source;
    EXPECT_EQ(o.message, c.message) << c.source;
    EXPECT_TRUE(o.kept) << c.source;
  }
}

// A type error names its operands as the program wrote them, a part already worked out as its
// value.
TEST(Loaded, TypeErrorsShowTheOperands) {
  struct {
    const char* source;
    int message;
    const char* text;
  } cases[] = {
      {"A = 1\nB = A + 'x'", 90, "A,\"x\""},
      {"A = 1\nB = A * 2 + 'x'", 90, "2,\"x\""},
      {"A = 'ab'\nB = (A + 'c') * 2", 92, "\"abc\",2"},
      {"A = 1\nB = -A .AND. .T.", 86, "-A,.T."},
      {"L = .T.\nM = L > .F.", 87, "L,.F."},
      {"A = 2\nB = A > 1 > 0", 87, ".T.,0"},
      {"A = 1\nB = .NOT. A", 86, "A"},
  };
  for (const auto& c : cases) {
    OUTCOME o = runwith(c.source);
    EXPECT_EQ(o.message, c.message) << c.source;
    EXPECT_EQ(o.text, c.text) << c.source;
    EXPECT_EQ(o.rc, 1) << c.source;
  }
}

std::string stops;   // the rows the debugger stopped before
void debugstop() { stops += std::to_string(lang.modstep) + ","; }

// The debugger stops before every row in step mode, and before the break line each time it
// comes round, lane rows included.
TEST(Loaded, TheDebuggerStopsBeforeItsRows) {
  const char* source = "S = 0\nI = 0\nDO WHILE I < 3\n  S = S + I\n  I = I + 1\nENDDO\n? S";
  const char* want[2] = {"0,1,2,3,4,5,2,3,4,5,2,3,4,5,2,6,7,", "4,4,4,"};
  for (int mode = 0; mode < 2; mode++) {
    modulereset();
    loadcacheclear();
    CTYPE obj;
    progcompile(source, obj);
    stops.clear();
    errorstate.debugrun = debugstop;
    if (mode == 0) {
      intpstate.stepmode = 1;
    } else {
      memvar.breakline = 4;
      ctypeset(memvar.breakmodule, "INT.TEST");
    }
    EXPECT_EQ(runmodule(ctypetext(obj), "INT.TEST", "", 0, ""), 0);
    EXPECT_EQ(outtext(), "3\n");
    EXPECT_EQ(stops, want[mode]);
    intpstate.stepmode = 0;
    errorstate.debugrun = nullptr;
    intpreset();
    errorreset();
  }
}

// The tight run of quick rows (counted loops over number locals) answers as the rows run one
// by one: the same output, result, message, message text and status text (module and line).
// A break line the run never reaches turns the tight run off, which gives the rows one by one.
TEST(Loaded, TightLoopsAnswerAsTheRowsOneByOne) {
  TempDir dir;
  tablepath = dir.file("T.DBF");
  writebytes(tablepath, dbfbytes({{"I", 'N', 4}, {"G", 'N', 4}}, {{"7", "7"}}));
  editionset(EDITION_CDX);
  const std::vector<CASE> cases = {
      {"S = 0\nI = 0\nDO WHILE I < 1000\n  S = S + I * 1\n  I = I + 1\nENDDO\n? S", "499500\n", 0, 0},
      // x / 0 is 0; precision and overflow as the evaluator's numbers
      {"X = 0\nI = 0\nDO WHILE I < 3\n  X = 10 / I\n  Y = I / 0\n  I = I + 1\nENDDO\n? X\n? Y",
       "5\n0\n", 0, 0},
      {"S = 0\nI = 0\nDO WHILE I < 10\n  S = S + 0.1\n  I = I + 1\nENDDO\n? STR(S, 20, 17)\n? S = 1",
       " 0.99999999999999990\nF\n", 0, 0},
      {"X = 1\nI = 0\nDO WHILE I < 400\n  X = X * 10\n  I = I + 1\nENDDO\nZ = X - X\n? X > 1\n? I",
       "T\n400\n", 0, 0},
      {"X = 0\nI = 0\nDO WHILE 3 > I\n  X = X - 0.5\n  I = 1 + I\nENDDO\n? X", "-1.5\n", 0, 0},
      // every comparison, the bound a local that changes inside the loop
      {"N = 3\nI = 0\nDO WHILE I < N\n  I = I + 1\n  N = N + 0.5\nENDDO\n? I\n? N", "6\n6\n", 0, 0},
      {"I = 0\nDO WHILE I <= 4\n  I = I + 1\nENDDO\nDO WHILE I >= 2\n  I = I - 1\nENDDO\n"
       "DO WHILE I # 7\n  I = I + 1\nENDDO\nDO WHILE I = 7\n  I = I * 2\nENDDO\n"
       "DO WHILE I > 1\n  I = I / 2\nENDDO\nDO WHILE I == 1\n  I = I - 1\nENDDO\n? I",
       "0.875\n", 0, 0},
      // a local shadows the open table's field of its name
      {"OPENT()\nI = 0\nDO WHILE I < 3\n  I = I + 1\nENDDO\n? I", "3\n", 0, 0},
      // a variable that is not local (the field comes first)
      {"EXTERNAL G\nOPENT()\nK = 0\nDO WHILE K < G\n  K = K + 1\nENDDO\n? K", "7\n", 0, 0},
      // the local changes its type inside the loop and back
      {"I = 0\nN = 0\nDO WHILE I < 4\n  I = I + 1\n  IF I = 2\n    I = 'x'\n    I = 2\n  ENDIF\n"
       "  N = N + I\nENDDO\n? N", "10\n", 0, 0},
      // EXIT, LOOP and RETURN out of the loop; loops one in another
      {"I = 0\nDO WHILE .T.\n  I = I + 1\n  IF I > 5\n    EXIT\n  ENDIF\nENDDO\n? I", "6\n", 0, 0},
      {"S = 0\nI = 0\nDO WHILE I < 10\n  I = I + 1\n  IF I > 3\n    LOOP\n  ENDIF\n  S = S + I\n"
       "ENDDO\n? S", "6\n", 0, 0},
      {"I = 0\nDO WHILE I < 10\n  I = I + 1\n  IF I = 4\n    ? I\n    RETURN\n  ENDIF\nENDDO\n? 'x'",
       "4\n", 0, 0},
      {"S = 0\nI = 0\nDO WHILE I < 3\n  J = 0\n  DO WHILE J < 3\n    S = S + J\n    J = J + 1\n"
       "  ENDDO\n  I = I + 1\nENDDO\n? S", "9\n", 0, 0},
      // a jump on MOD compared with a number: either side, whole numbers cut as MOD cuts them,
      // MOD by 0, negative numbers, numbers past 32 bits, a text argument (an error)
      {"N = 0\nI = 0\nDO WHILE I < 100\n  I = I + 1\n  IF MOD(I, 7) = 0\n    N = N + 1\n  ENDIF\n"
       "ENDDO\n? N", "14\n", 0, 0},
      {"N = 0\nK = 3\nJ = 1\nI = -10\nDO WHILE I < 10\n  I = I + 0.5\n  IF J < MOD(I, K)\n"
       "    N = N + I\n  ENDIF\n  IF MOD(I, 0) > 0\n    N = N + 1000\n  ENDIF\nENDDO\n? N",
       "31.5\n", 0, 0},
      {"N = 0\nI = 4294967290\nDO WHILE I < 4294967300\n  I = I + 1\n  IF MOD(I, 4) <= 1\n"
       "    N = N + 1\n  ENDIF\nENDDO\n? N", "10\n", 0, 0},
      {"N = 0\nI = 0\nDO WHILE I < 5\n  I = I + 1\n  IF I = 3\n    I = 'x'\n  ENDIF\n"
       "  IF MOD(I, 2) = 0\n    N = N + 1\n  ENDIF\nENDDO\n? 'not reached'", "", 1, 121},
      // a type error inside the loop: the same message, at the same line
      {"I = 0\nDO WHILE I < 3\n  I = I + 1\n  IF I = 2\n    I = 'x'\n  ENDIF\nENDDO\n? 'not reached'",
       "", 1, 87},
      {"I = 0\nS = 0\nDO WHILE I < 3\n  S = S + I\n  I = I + 1\n  IF I = 2\n    S = .T.\n  ENDIF\n"
       "ENDDO\n? 'not reached'", "", 1, 90},
  };
  for (const CASE& c : cases) {
    std::string status[2];
    for (int oneby = 0; oneby < 2; oneby++) {
      OUTCOME o = runwith(c.source, &status[oneby], oneby ? 9999 : -1);
      EXPECT_EQ(o.out, c.out) << c.source << (oneby ? " (one by one)" : "");
      EXPECT_EQ(o.rc, c.rc) << c.source;
      EXPECT_EQ(o.message, c.message) << c.source;
      EXPECT_TRUE(o.kept) << c.source;
    }
    EXPECT_EQ(status[0], status[1]) << c.source;
    if (c.message) EXPECT_NE(status[0].find("[INT.TEST]/  "), std::string::npos) << status[0];
  }
}

TEST(Loaded, AFieldComesBeforeTheVariableOnceTheTableIsOpen) {
  TempDir dir;
  tablepath = dir.file("T.DBF");
  writebytes(tablepath, dbfbytes({{"G", 'N', 4}}, {{"7"}}));
  editionset(EDITION_CDX);
  const char* source =
      "EXTERNAL G\nK = 0\nDO WHILE K < 2\n  X = G * 1\n  ? X\n  K = K + 1\n  OPENT()\nENDDO";
  OUTCOME o = runwith(source);
  EXPECT_EQ(o.out.substr(0, 2), "1\n");
  EXPECT_NE(o.out.find('7', 2), std::string::npos) << o.out;
}

TEST(Loaded, TheSameTextLoadsOnce) {
  loadcacheclear();
  std::string text = "3.ASSIGN\t@0.A\t|1\n2.NONE\tA\n";
  auto a = loadcached("INT.X\n", text.c_str(), -1);
  auto b = loadcached("INT.X\n", text.c_str(), -1);
  EXPECT_EQ(a.get(), b.get());
  auto c = loadcached("INT.X\n", "3.ASSIGN\t@0.A\t|2\n2.NONE\tA\n", -1);
  EXPECT_NE(a.get(), c.get()) << "a changed text loads anew";
  auto d = loadcached("INT.X\n", "3.ASSIGN\t@0.A\t|2\n2.NONE\tA\n", 3);
  EXPECT_NE(c.get(), d.get()) << "a procedure's rebased targets are another section";
  ASSERT_EQ(a->rows.size(), 2u);
  EXPECT_EQ(a->rows[0].kind, LR_ASSIGN);
  loadcacheclear();
}

TEST(Loaded, NumbersAreStoredInPlace) {
  enginereset();
  double x = 1;
  int32_t pos = newvar("N", &x, 'N');
  const void* cell = arrayelem(memvar.values, uint32_t(pos));
  x = 2.5;
  memvarset(pos, "", &x, 'N');
  EXPECT_EQ(arrayelem(memvar.values, uint32_t(pos)), cell);
  void* v = nullptr;
  ASSERT_EQ(varvalue(pos, &v), 'N');
  EXPECT_EQ(*static_cast<double*>(v), 2.5);
  memvarset(pos, "", "text", 'C');   // another type replaces the cell
  ASSERT_EQ(varvalue(pos, &v), 'C');
  EXPECT_STREQ(static_cast<char*>(v), "text");
}

TEST(Loaded, DecodedExpressionsAnswerAsTheEvaluator) {
  enginereset();
  double seven = 7;
  newvar("N1", &seven, 'N');
  newvar("C1", "ABC", 'C');
  struct { const char* source; char answer; } cases[] = {
      {"N1*2>8 .AND. C1='AB'", 'T'}, {"N1/0=0", 'T'}, {"-N1<0 .AND. .NOT. C1$'xy'", 'T'},
      {"C1>'ABD'", 'F'},             {"N1='7'", 'T'},  // a text against a number
      {"UPPER(SUBSTR(LOWER(C1),2,2))+STR(N1,3)='BC  7'", 'T'}, {"LEN(C1+'xy'-'z')=6", 'T'},
      {"SUBSTR(N1,1)='7'", 'F'},     {"STR(N1)", 'F'},  // a wrong argument; no logical
      {"(N1>1)=(N1>2)", 'T'},        {"(N1>1)#(N1<2)", 'T'}, {"(N1<1)==(N1<2)", 'T'}, {".F. .OR. (N1<1)==(N1>2)", 'F'},
      {"(N1>1)#(N1>2)", 'F'},        // logicals compared
  };
  for (const auto& c : cases) {
    std::string text = c.source;
    ARRAY steps;
    ASSERT_TRUE(exprcompile(text.data(), steps)) << c.source;
    LEXPR e;
    exprload(steps, e);
    lang.errordisplay = 0;
    char decoded = evallogical(e);
    char general = evallogical(steps);   // the evaluator over the step list's cells
    lang.errordisplay = 1;
    lang.modstep = lang.exprstep = 0;
    EXPECT_EQ(decoded, c.answer) << c.source;
    EXPECT_EQ(general, c.answer) << c.source;
  }
}

// The value built-ins' rules on the decoded path give what their calls give through the
// dispatcher, byte for byte (number texts' widths, rounding and stars, cuts at and past the
// ends, a Big5 character cut, empty texts), and decline where the call reports, reporting
// nothing themselves; texts joined of 256 bytes or more are left to the evaluator as well.
TEST(Loaded, ValueBuiltinsAnswerAsTheirCalls) {
  modulereset();
  uigoeson();
  double seven = 7, neg = -2.5;
  newvar("N1", &seven, 'N');
  newvar("NEG", &neg, 'N');
  newvar("C1", "  ab c  ", 'C');
  newvar("E", "", 'C');
  newvar("B5", "x\xA5" "ay", 'C');   // a Big5 character whose second byte is "a"
  newvar("DT", "20240229", 'D');
  newvar("L200", std::string(200, 'w').c_str(), 'C');
  struct {
    const char* source;
    const char* value;   // what the call gives through the dispatcher
    int message;         // what it reports (the rule declines)
  } cases[] = {
      {"STR(N1)", "C:7", 0},                {"STR(NEG, 8, 3)", "C:  -2.500", 0},
      {"STR(2.675, 6, 2)", "C:  2.68", 0},  {"STR(-0.001, 6, 2)", "C: -0.00", 0},
      {"STR(123456, 4)", "C:******", 0},    {"STR(1234.5, 6, 2)", "C:****.**", 0},
      {"STR(N1, 5.9)", "C:    7", 0},       {"STR(N1, -3)", "C:*", 0},
      {"STR(N1, 5, 1)", "C:  7.0", 0},      {"STR(N1, 40)", "none", 80},
      {"STR('x')", "none", 121},            {"STR(N1, 'x')", "none", 121},
      {"STRZERO(42, 6)", "C:000042", 0},    {"STRZERO(NEG, 7, 2)", "C:00-2.50", 0},
      {"STRZERO(5)", "C:5", 0},             {"STRZERO(N1, 35)", "none", 80},
      {"STRZERO(MOD(N1 * 9973, 1000), 8)", "C:00000811", 0},
      {"LTRIM(C1)", "C:ab c  ", 0},         {"TRIM(C1)", "C:  ab c", 0},
      {"ALLTRIM(C1)", "C:ab c", 0},         {"ALLTRIM('   ')", "C:", 0},
      {"LTRIM(E)", "C:", 0},                {"LTRIM(N1)", "none", 121},
      {"TRIM(DT)", "none", 121},
      {"SUBSTR(B5, 2, 1)", "C:\xA5", 0},    {"UPPER(SUBSTR(B5, 2))", "C:\xA5" "aY", 0},
      {"UPPER(SUBSTR(B5, 3))", "C:AY", 0},  {"UPPER(B5)", "C:X\xA5" "aY", 0},
      {"SUBSTR(C1, -3)", "C:c  ", 0},       {"SUBSTR(C1, 0, 3)", "C:  a", 0},
      {"SUBSTR(C1, 9)", "C:", 0},           {"SUBSTR(C1, 3, -1)", "C:", 0},
      {"SUBSTR(C1, 3, 100)", "C:ab c  ", 0}, {"SUBSTR(C1, -20, 2)", "C:", 0},
      {"SUBSTR(C1, 2)", "C: ab c  ", 0},    {"SUBSTR(N1, 1)", "none", 121},
      {"SUBSTR(STRZERO(N1, 8), 7, 2)", "C:07", 0},
      {"RIGHT(C1, 3)", "C:c  ", 0},         {"RIGHT(C1, 0)", "C:", 0},
      {"RIGHT(C1, 9)", "C:", 0},            {"UPPER(E)", "C:", 0},
      {"LEN(B5)", "N:4", 0},                {"LEN(E)", "N:0", 0},
      {"LEN(DT)", "none", 121},
      {"MOD(-7, 3)", "N:-1", 0},            {"MOD(7, 0)", "N:0", 0},
      {"MOD(4294967296, 3)", "N:-2", 0},    {"INT(-2.7)", "N:-2", 0},
      {"ABS(NEG)", "N:2.5", 0},
      {"'CUSTOMER ' + LTRIM(STR(N1))", "C:CUSTOMER 7", 0},
      {"C1 - 'x'", "C:  ab cx", 0},         {"E + E", "C:", 0},
  };
  for (const auto& c : cases) {
    std::string msgs;
    std::string general = exprreported(c.source, &msgs);
    lang.modstep = lang.exprstep = 0;   // a message stops the run
    EXPECT_EQ(general, c.value) << c.source;
    EXPECT_EQ(msgs.empty() ? 0 : std::stoi(msgs), c.message) << c.source << ": " << msgs;
    std::string text = c.source;
    ARRAY steps;
    if (!exprcompile(text.data(), steps)) continue;
    LEXPR e;
    exprload(steps, e);
    reportlogreset();
    LVAL v;
    bool fast = exprfast(e, v);
    EXPECT_EQ(reportlog().count, 0) << c.source;
    EXPECT_EQ(fast, c.message == 0 && general != "none") << c.source;
    if (!fast) continue;
    std::string decoded = std::string(1, v.type) + ":";
    if (v.type == 'N') {
      char buf[40];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.num);
      decoded += std::string(buf, end);
    } else {
      decoded += v.text;
    }
    EXPECT_EQ(decoded, general) << c.source;
  }
  // a join of 256 bytes or more: the evaluator's (its slot holds it as a memo)
  std::string text = "L200 + L200";
  ARRAY steps;
  ASSERT_TRUE(exprcompile(text.data(), steps));
  LEXPR e;
  exprload(steps, e);
  LVAL v;
  EXPECT_FALSE(exprfast(e, v));
  EXPECT_EQ(exprvalue("LEN(L200 + L200)"), "N:400");
  moduleclose();
}

// Programs whose values come from the value built-ins: a text assigned from a piece of the
// variable itself, texts written into fields (a field holding a NUL byte read up to it).
TEST(Loaded, ValueBuiltinsInProgramsAndFields) {
  TempDir dir;
  tablepath = dir.file("T.DBF");
  writebytes(tablepath, dbfbytes({{"NM", 'C', 6}, {"Q", 'N', 4}}, {{std::string("AB\0CD ", 6), "1"}}));
  editionset(EDITION_CDX);
  const std::vector<CASE> cases = {
      {"K = '  xy'\nK = LTRIM(K)\n? K + '|'", "xy|\n", 0, 0},
      {"K = 'ab'\nK = K + SUBSTR(K, 2)\n? K", "abb\n", 0, 0},
      {"K = STRZERO(7, 4)\nK = UPPER(SUBSTR(K, 3)) + 'x'\n? K", "07x\n", 0, 0},
      {"OPENT()\nX = LTRIM(NM) + '|'\n? X\n? LEN(NM)", "AB|\n2\n", 0, 0},
      {"OPENT()\nI = 0\nDO WHILE I < 3\n  REPLACE NM WITH SUBSTR(STRZERO(I, 5), 2) + 'x', Q WITH MOD(I + 7, 5)\n"
       "  I = I + 1\nENDDO\n? NM + STR(Q, 2)", "0002x  4\n", 0, 0},
      {"I = 0\nDO WHILE I < 3\n  X = STR(I, 40)\n  I = I + 1\nENDDO\n? 'not reached'", "", 1, 80},
      // table statements with computed arguments; a field for an argument: the dispatcher's
      {"OPENT()\nAPPEND BLANK\nREPLACE NM WITH LTRIM(STR(RECNO())), Q WITH 2\nGOTO Q - 1\n? RECNO()\n"
       "SKIP ABS(-1)\n? TRIM(NM) + STR(RECNO(), 2)\nGOTO 2\nGOTO Q\n? RECNO()", "1\n2 2\n2\n", 0, 0},
      {"OPENT()\nGOTO SUBSTR('12', 2)\n? 'not reached'", "", 1, 121},
  };
  for (const CASE& c : cases) {
    OUTCOME o = runwith(c.source);
    EXPECT_EQ(o.out, c.out) << c.source;
    EXPECT_EQ(o.rc, c.rc) << c.source;
    EXPECT_EQ(o.message, c.message) << c.source;
    EXPECT_TRUE(o.kept) << c.source;
  }
}

// A quiet expression reaches no table, file or window: no calls, or only the number, text and
// date built-ins; a call of any other built-in or of a user function is not quiet.
TEST(Loaded, QuietExpressionsCallOnlyValueBuiltins) {
  enginereset();
  struct { const char* source; bool quiet; } cases[] = {
      {"N1 * 2 + 1", true},
      {"ABS(N1) + INT(N1) + LEN(C1) + MAX(N1, 2) + MIN(N1, 2) + MOD(N1, 3) + ROUND(N1, 1) + VAL(C1)", true},
      {"ALLTRIM(C1) + LOWER(C1) + LTRIM(C1) + REPLICATE(C1, 2) + RIGHT(C1, 1) + SPACE(2)", true},
      {"STR(N1, 3) + SUBSTR(C1, 2) + TRIM(C1) + UPPER(C1) + DTOC(STOD(C1)) + DTOS(STOD(C1))", true},
      {"MOD(RECNO(), 3)", false}, {"STR(RECCOUNT())", false}, {"FILE(C1)", false},
  };
  for (const auto& c : cases) {
    std::string text = c.source;
    ARRAY steps;
    ASSERT_TRUE(exprcompile(text.data(), steps)) << c.source;
    LEXPR e;
    exprload(steps, e);
    EXPECT_EQ(exprquiet(e), c.quiet) << c.source;
  }
}

}  // namespace
