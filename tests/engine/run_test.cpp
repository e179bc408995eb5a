// Running programs and expressions through the recording host: flow statements, procedures,
// DO CASE, TRY across modules, RETURN, events, the error reporter's location, the exprun
// modes, the services, two contexts running at once on two threads, and values by the rules
// shared with KESTRA.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace {

const std::string DEFS = std::string(TV_DATA) + "/app.def";

class TvRun : public HostTest {
 protected:
  std::vector<std::string> run(const std::string& source) {
    host->said.clear();
    EXPECT_TRUE(host->runprogram(source)) << (host->compileerrors.empty() ? "" : host->compileerrors[0]);
    return host->said;
  }
  std::vector<std::string> fixture(const char* name) { return run(readfile(std::string(TV_DATA) + "/" + name + ".prg")); }
};

using Lines = std::vector<std::string>;

TEST_F(TvRun, FixturePrograms) {
  EXPECT_EQ(fixture("flow"), (Lines{"55", "big", "3"}));
  EXPECT_EQ(fixture("case"), (Lines{"one", "two", "many"}));
  EXPECT_EQ(fixture("try"), (Lines{"caught  90", "2"}));
  EXPECT_EQ(fixture("procs"), (Lines{"8", "a", "b"}));
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
}

TEST_F(TvRun, BlanksAroundAnOperatorKeepTheOperandWhole) {
  // syntax rows take one word per placeholder ("IF cond"): the condition is not cut at "="
  Lines said = run("N = 3\nI = 1\nA = 2\nB = 5\nIF N = 3\n  ? 'if'\nENDIF\nDO CASE\nCASE I = 2\n"
                   "  ? 'two'\nCASE I = 1\n  ? 'one'\nENDCASE\n? 2 = 2\n? A + B\n? -A + 1\n"
                   "DO WHILE N > 0 .AND. N # 1\n  N = N - 1\nENDDO\n? N\n");
  EXPECT_EQ(said, (Lines{"if", "one", "T", "7", "-1", "1"}));
  EXPECT_TRUE(host->compileerrors.empty()) << host->compileerrors[0];
}

TEST_F(TvRun, UncaughtErrorEndsEveryModuleAndTellsTheHostOnce) {
  int hooked = 0;
  host->answer["useronerror"] = [&](const TvArgs& a) { return hooked = int(a[0]), intptr_t(0); };
  host->ctx.entry[TV_useronerror] = host->ctx.entry[TV_hostsync];   // any recording stub
  Lines said = run("? 'before'\nINNER()\n? 'after'\n:INNER\nX = 1\nY = X + 'A'\n? 'inner after'\nRETURN");
  EXPECT_EQ(said, (Lines{"before"}));
  ASSERT_EQ(host->errors.size(), 1u);
  // the innermost module's name and statement number (counted from 1)
  EXPECT_EQ(host->errors[0], "90 1,A MAIN.INNER(#   6)");
  EXPECT_EQ(host->ctx.errcode, 90);
  EXPECT_EQ(host->count("hostsync("), 1);   // the user hook, called after hosterror
  EXPECT_EQ(host->ctx.modules, nullptr);
}

// A call that fails inside an expression is the one error: the steps that would read its value
// do not run, so the host and the user's hook hear of it once and ERR_CODE names it.
TEST_F(TvRun, AFailedCallInsideAnExpressionIsOneError) {
  host->ctx.entry[TV_useronerror] = host->ctx.entry[TV_hostsync];   // any recording stub
  struct Case {
    const char* program;
    const char* error;
  } cases[] = {
      {"X = 1 + ABS(Q)\n? 'after'", "82 Q MAIN(#   1)"},
      {"? 'a' + UPPER(Q) + 'b'\n? 'after'", "82 Q MAIN(#   1)"},
      {"IF 1 < LEN(UPPER(Q)) + 1\n  ? 'in'\nENDIF\n? 'after'", "82 Q MAIN(#   1)"},
  };
  for (const Case& c : cases) {
    host->log.clear();
    host->errors.clear();
    Lines said = run(c.program);
    EXPECT_TRUE(said.empty()) << c.program;
    ASSERT_EQ(host->errors.size(), 1u) << c.program << ": " << host->errors.back();
    EXPECT_EQ(host->errors[0], c.error);
    EXPECT_EQ(host->ctx.errcode, 82) << c.program;
    EXPECT_EQ(host->count("hostsync("), 1) << c.program;
  }
  // a TRY continues after it with the real error; an expression the host evaluates is one error
  host->errors.clear();
  EXPECT_EQ(run("TRY\n  X = 1 + ABS(Q)\nERROR\n  ? STR(_ERR_CODE,2)\nENDTRY"), (Lines{"82"}));
  EXPECT_TRUE(host->errors.empty());
  EXPECT_EQ(host->run("1 + ABS(Q)", '&'), 0);
  EXPECT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->ctx.errcode, 82);
}

TEST_F(TvRun, TryInTheCallerCatchesAnErrorOfTheCallee) {
  Lines said = run(
      "TRY\n  INNER()\n  ? 'not here'\nERROR\n  ? 'caught '+STR(_ERR_CODE,2)\nENDTRY\n"
      "? 'then'\nY = 1 + .T.\n? 'not either'\n:INNER\nX = 1 / 'Q'\n? 'inner not here'\nRETURN");
  EXPECT_EQ(said, (Lines{"caught 92", "then"}));
  ASSERT_EQ(host->errors.size(), 1u) << "the caught error is not reported";
  EXPECT_EQ(host->errors[0], "90 1,.T. MAIN(#   8)");
}

TEST_F(TvRun, ReturnValuesAndDefaults) {
  Lines said = run("? ONE()\n? TWO(5)\n:ONE\nRETURN\n:TWO\nPARAMETERS N\nRETURN N * N + 1");
  EXPECT_EQ(said, (Lines{"T", "26"}));
}

// Statements are decoded once and run many times: each call's locals stay its own through a
// recursion, literals and temporaries read alike on every pass, and a number assigned over a
// number leaves the variable it was copied to alone.
TEST_F(TvRun, DecodedStatementsRunAlikeOnEveryPass) {
  const std::string source =
      "? FACT(5)\nN = 0\nDO WHILE N < 3\n  N = N + 1\n  X = N * -2 + 0.5\n  ? X\nENDDO\n"
      "B = N\nN = N + 1\n? B\n? N\nN = 'T'\nN = 7\n? N\n"
      ":FACT\nPARAMETERS K\nIF K <= 1\n  RETURN 1\nENDIF\nM = K\nR = FACT(K - 1)\nRETURN M * R";
  const Lines want{"120", "-1.5", "-3.5", "-5.5", "3", "4", "7"};
  EXPECT_EQ(run(source), want);
  EXPECT_EQ(run(source), want);
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
}

// Loops over numbers run statement forms decided once; a value of another type, an operator
// the form does not take, or an error reads and reports as the general run does, on any pass.
TEST_F(TvRun, LoopFormsGiveWayToTheGeneralRun) {
  struct Case {
    const char* source;
    Lines said;
    const char* error;   // the first error reported, "" for none
  };
  const Case cases[] = {
      {"S = 0\nI = 0\nDO WHILE I < 5\n  S = S + I\n  I = I + 1\nENDDO\n? S\n? I", {"10", "5"}, ""},
      {"I = 0\nDO WHILE I < 4\n  I = I + 1\n  IF I = 2\n    I = 'X'\n  ENDIF\nENDDO\n? I", {},
       "87 X,4 MAIN(#   2)"},
      {"X = 5 / 0\nY = 7 - 10\nZ = 2 * 3.5\n? X\n? Y\n? Z", {"0", "-3", "7"}, ""},
      {"I = 10\nDO WHILE 3 < I\n  I = I - 2\nENDDO\n? I", {"2"}, ""},
      {"S = 'A'\nDO WHILE S < 'AAAA'\n  S = S + 'A'\nENDDO\n? S", {"AAAA"}, ""},
      {"I = 0\nDO WHILE I <= 2\n  I = I + 1\nENDDO\nDO WHILE I # 0\n  I = I - 1\nENDDO\n? I\n"
       "DO WHILE .NOT. I = 2\n  I = I + 1\nENDDO\n? I",
       {"0", "2"}, ""},
      {"F = .T.\nN = 0\nDO WHILE F\n  N = N + 1\n  F = N < 3\nENDDO\n? N", {"3"}, ""},
      {"I = 0\nDO WHILE I < 3\n  I = I + .T.\nENDDO\n? I", {}, "90 0,.T. MAIN(#   3)"},
      {"A = 1\nB = A + 1\nA = 'x'\nC = A + 'y'\n? B\n? C", {"2", "xy"}, ""},
      {"I = 0\nN = 0\nDO WHILE I < 10\n  I = I + 1\n  IF MOD(I, 3) = 0\n    N = N + I\n  ENDIF\nENDDO\n"
       "? N",
       {"18"}, ""},
      {"I = 0\nN = 0\nDO WHILE I < 6\n  I = I + 1\n  IF MOD(I, 2) = 0 .AND. I > 2\n    N = N + 1\n"
       "  ENDIF\nENDDO\n? N",
       {"2"}, ""},
      {"I = 0\nDO WHILE I < 3\n  I = I + 1\n  IF MOD(I, 2) = 0\n    I = 'X'\n  ENDIF\nENDDO\n? I", {},
       "87 X,3 MAIN(#   2)"},
  };
  for (const Case& c : cases) {
    host->errors.clear();
    for (int pass = 0; pass < 2; pass++) {
      EXPECT_EQ(run(c.source), c.said) << c.source;
      EXPECT_EQ(host->errors.empty() ? "" : host->errors[0], std::string(c.error)) << c.source;
      host->errors.clear();
    }
  }
  // an event parameter assigned from a one-step list, or counted on itself, goes to the host
  host->log.clear();
  EXPECT_EQ(run("PUBLIC TOTAL\nTOTAL = 0\nCLICK()\n? TOTAL\n:CLICK\nEXTERNAL TOTAL\nEVENT X, Y\n"
                "X = 1 + 2\nX = X + 1\nTOTAL = 5\nRETURN"),
            (Lines{"5"}));
  EXPECT_EQ(host->count("hostsetevent(0)"), 2);
}

// A compiled list runs from forms decoded once: running it leaves its texts as compiled, and a
// change of a list nested in it (here the second operand of a one-step sum) runs as changed.
TEST_F(TvRun, CompiledListsStayAsCompiledAndRunChangesOfNestedLists) {
  THREADCTX* ctx = &host->ctx;
  void* code = TV_CALL(ctx, compileprogram)(ctx, "X = 1 + 2\n? X\n? 'abc'", "MAIN");
  auto* prog = static_cast<tv::Array*>(code);
  ASSERT_NE(prog, nullptr);
  tv::Array* sum = tv::arraynest(tv::arraynest(tv::arraynest(prog, 0), 2), 0);
  ASSERT_EQ(tv::arraycount(sum), 5);
  ASSERT_STREQ(tv::arraytext(sum, 4), "|2");
  ASSERT_STREQ(tv::arraytext(tv::arraynest(prog, 2), 4), "'abc'");
  const struct {
    const char* right;   // the operand set before the run, null for none
    const char* x;
  } runs[] = {{nullptr, "3"}, {nullptr, "3"}, {"|5", "6"}, {"#0.5", "1.5"}, {"'Q'", ""}};
  for (const auto& r : runs) {
    if (r.right) tv::arraysetstr(ctx, sum, 4, r.right);
    host->said.clear();
    host->errors.clear();
    host->api.exprun(ctx, prog, 'A');
    if (*r.x) {
      EXPECT_EQ(host->said, (Lines{r.x, "abc"})) << r.x;
      EXPECT_TRUE(host->errors.empty()) << host->errors[0];
    } else {
      EXPECT_EQ(host->errors, (Lines{"90 1,Q PROGRAM(#   1)"}));
    }
    EXPECT_STREQ(tv::arraytext(tv::arraynest(prog, 2), 4), "'abc'");
  }
  TV_CALL(ctx, freeprogram)(prog);
}

TEST_F(TvRun, NestedDoCaseAndLoops) {
  Lines said = run(
      "I = 0\nDO WHILE I < 4\n  I = I + 1\n  DO CASE\n  CASE I=1\n    DO CASE\n    CASE .F.\n"
      "      ? 'no'\n    OTHERWISE\n      ? 'inner'\n    ENDCASE\n  CASE I=2\n    ? 'two'\n"
      "  OTHERWISE\n    IF I=3\n      ? 'three'\n    ELSE\n      ? 'four'\n    ENDIF\n  ENDCASE\nENDDO");
  EXPECT_EQ(said, (Lines{"inner", "two", "three", "four"}));
}

TEST_F(TvRun, EventParametersComeFromTheHost) {
  double x = 3, y = 4;
  host->answer["hostgetevent"] = [&](const TvArgs& a) {
    *reinterpret_cast<char*>(a[1]) = 'N';
    return reinterpret_cast<intptr_t>(a[0] == 0 ? &x : &y);
  };
  Lines said = fixture("event");
  EXPECT_EQ(said, (Lines{"7"}));
  EXPECT_EQ(host->count("hostgetevent(0)"), 1);
  EXPECT_EQ(host->count("hostgetevent(1)"), 1);
}

TEST_F(TvRun, PublicVariablesOutliveTheModule) {
  Lines said = run("SETG()\n? G\n:SETG\nPUBLIC G\nG = 'kept'\nRETURN");
  EXPECT_EQ(said, (Lines{"kept"}));
}

TEST_F(TvRun, EvaluationBuiltIns) {
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"CASE(2,'x','y','z')", "y"}, {"CASE(0,'x','y')", "x"}, {"CASE(5,'x','y')", "x"},
      {"VOID(1,'x')", "x"},          {"IIF(.T.,1,2)", "1"},    {"IF(1>2,'a','b')", "b"},
      {"&('1+2')", "3"},             {"'AB' $ 'XABY'", "T"},   {"'ABC' = 'AB'", "T"},
      {"'AB' = 'ABC'", "F"},         {"'ABC' == 'AB'", "F"},   {"1 + 'A'", ""},
      {"TRANSFORM(1234.5,'@N10.2')", "    1,234.50"}, {"TRANSFORM('abc','@!')", "ABC"},
      {"TRANSFORM(123,'@R (999)')", "(123)"}, {"STR(3.14159,6,2)", "  3.14"},
      {"PCOUNT()", "0"},             {"'ab'-'c'", "abc"},      {"_LF", "\r\n"},
  };
  for (const Case& c : cases) {
    host->errors.clear();
    host->said.clear();
    host->run((std::string("? ") + c.expr).c_str(), '&');
    if (!*c.value) {
      EXPECT_TRUE(host->said.empty()) << c.expr;
      EXPECT_FALSE(host->errors.empty()) << c.expr;
      TV_CALL(&host->ctx, clearabort)(&host->ctx);
      continue;
    }
    EXPECT_TRUE(host->errors.empty()) << c.expr << " " << host->errors[0];
    EXPECT_EQ(host->said, (Lines{c.value})) << c.expr;
  }
}

TEST_F(TvRun, ExprunModes) {
  // "#5" as one operand, and as the first element of a step list
  int32_t pos = host->run("#5", 0);
  ASSERT_LT(pos, 0);
  EXPECT_EQ(host->type(pos), 'N');
  EXPECT_EQ(host->value(pos), "5");
  tv::Array* list = static_cast<tv::Array*>(TV_CALL(&host->ctx, arraycreate)(&host->ctx));
  tv::arraysetstr(&host->ctx, list, 0, "#5");
  pos = host->run(reinterpret_cast<const char*>(list), 'A');
  EXPECT_EQ(host->value(pos), "5");
  TV_CALL(&host->ctx, arraydestroy)(&host->ctx, list);
  // empty text and null code run nothing and call nobody
  size_t calls = host->log.size();
  EXPECT_EQ(host->run("", '&'), 0);
  EXPECT_EQ(host->api.exprun(&host->ctx, nullptr, '&'), 0);
  EXPECT_EQ(host->log.size(), calls);
  // an aborted context runs nothing until the abort is cleared
  TV_CALL(&host->ctx, setabort)(&host->ctx);
  host->said.clear();
  EXPECT_EQ(host->run("? 1+1", '&'), 0);
  EXPECT_TRUE(host->said.empty());
  TV_CALL(&host->ctx, clearabort)(&host->ctx);
  host->run("? 1+1", '&');
  EXPECT_EQ(host->said, (Lines{"2"}));
  // a compiled program as a statement list
  void* prog = TV_CALL(&host->ctx, compileprogram)(&host->ctx, "X = 2\n? X*21", "MAIN");
  host->said.clear();
  host->run(static_cast<const char*>(prog), 'A');
  TV_CALL(&host->ctx, freeprogram)(prog);
  EXPECT_EQ(host->said, (Lines{"42"}));
}

// Mode '&' compiles the whole text as statements: one line or a program of several.
TEST_F(TvRun, ExprunRunsStatementText) {
  struct Case {
    const char* text;
    Lines said;
  } cases[] = {
      {"? \"hi\"", {"hi"}},
      {"X = 2\nIF X > 1\n  ? 'big'\nENDIF\n? X*3", {"big", "6"}},
      {"N = 0\nDO WHILE N < 2\n  N = N + 1\n  ? N\nENDDO", {"1", "2"}},
  };
  for (const Case& c : cases) {
    host->said.clear();
    host->errors.clear();
    host->api.exprun(&host->ctx, c.text, '&');
    EXPECT_EQ(host->said, c.said) << c.text;
    EXPECT_TRUE(host->errors.empty()) << c.text << " " << host->errors[0];
  }
}

// Statement text that does not compile runs nothing: an ERROR without its TRY (the line a fuzz
// run hung on) jumped to an unresolved target and ran its first line for ever.
TEST_F(TvRun, ExprunRunsNothingAfterACompileError) {
  for (const char* text : {"\rERRO", "? 1\nERROR", "? 1\nDO WHILE .T."}) {
    host->said.clear();
    host->compileerrors.clear();
    EXPECT_EQ(host->api.exprun(&host->ctx, text, '&'), 0) << text;
    EXPECT_TRUE(host->said.empty()) << text;
    EXPECT_FALSE(host->compileerrors.empty()) << text;
  }
  host->said.clear();
  host->run("? 1+1", '&');   // the next text runs
  EXPECT_EQ(host->said, (Lines{"2"}));
}

// A date plus or minus a count of days no date can hold gives a blank date (a fuzz run found
// the count converted to a whole number out of its range).
TEST_F(TvRun, DateArithmeticBeyondEveryDateIsBlank) {
  for (const char* text : {"? DTOS(DATE()+333333333333333202701173)", "? DTOS(DATE()-333333333333333202701173)",
                           "? DTOS(DATE()+4000000000)"}) {
    host->said.clear();
    host->api.exprun(&host->ctx, text, '&');
    EXPECT_EQ(host->said, (Lines{"        "})) << text;
  }
}

TEST_F(TvRun, ExprunWithEveryResultSlotTakenRunsNothing) {
  // Results a host never lets go fill the context's slots; the next run in any mode is
  // reported and answers 0 (a statement list used to read past the slot table). The statement
  // is the one a fuzz run stopped on.
  const std::string crashed = "? ' ,,. nnnnnnnn1A'T.";
  int32_t last = 0;
  for (int i = 0; i < tv::SLOTS; i++) last = host->run("#5", 0);
  EXPECT_EQ(last, 0);
  struct { const char* code; int mode; } cases[] = {{"#5", 0}, {"? 1+1", '&'}, {nullptr, 'A'}};
  for (const auto& c : cases) {
    host->errors.clear();
    void* prog = c.code ? nullptr : TV_CALL(&host->ctx, compileprogram)(&host->ctx, crashed.c_str(), "MAIN");
    const char* code = c.code ? c.code : static_cast<const char*>(prog);
    EXPECT_EQ(host->run(code, c.mode), 0) << c.mode;
    EXPECT_FALSE(host->errors.empty()) << c.mode;
    if (prog) TV_CALL(&host->ctx, freeprogram)(prog);
  }
}

TEST_F(TvRun, ProgramWithALongDigitRunRunsWithoutOverflow) {
  // A compiled line whose statement counts come from a digit run longer than a number holds (a
  // fuzz finding), and plain forms of it.
  const std::string crashed =
      "publ " + std::string(20, '\x07') + "[" + std::string(4, '\x07') + "V" + std::string(26, '1') +
      "\xCC" + std::string(27, '1') + "," + std::string(24, '1') + std::string(12, '\x07') +
      "2CD('A3\xFF\xFF\xFF\xFFR(\xDFk*111";
  for (const std::string& text : {crashed, "publ V" + std::string(30, '1'), "X = " + std::string(30, '9')}) {
    void* prog = TV_CALL(&host->ctx, compileprogram)(&host->ctx, text.c_str(), "MAIN");
    ASSERT_NE(prog, nullptr);
    host->run(static_cast<const char*>(prog), 'A');
    TV_CALL(&host->ctx, freeprogram)(prog);
    TV_CALL(&host->ctx, clearabort)(&host->ctx);
  }
  host->said.clear();
  host->run("? 2*3", '&');
  EXPECT_EQ(host->said, (Lines{"6"})) << "the context runs on";
}

TEST_F(TvRun, Services) {
  THREADCTX* c = &host->ctx;
  EXPECT_STREQ(TV_CALL(c, evaltext)(c, "'abc'", 'C'), "abc");
  EXPECT_STREQ(TV_CALL(c, evaltext)(c, "'abc", 'C'), "abc");
  EXPECT_EQ(TV_CALL(c, evalnumber)(c, "6*7", '&'), 42.0);
  EXPECT_EQ(TV_CALL(c, evallogical)(c, "1<2", '&'), 'T');
  host->errors.clear();
  TV_CALL(c, evallogical)(c, "1+2", '&');
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0], "86 RETURN ");
  host->errors.clear();
  const void* out = nullptr;
  char t = TV_CALL(c, getvalue)(c, "1+'A'", '$', &out, "MAIN", 0);
  EXPECT_TRUE(t == 'E' || t == 'U');
  EXPECT_TRUE(host->errors.empty());
  EXPECT_EQ(TV_CALL(c, levelof)(c), 211);
  double five = 5;
  TV_CALL(c, setvariable)(c, "five", &five, 'N');
  EXPECT_EQ(TV_CALL(c, evalnumber)(c, "FIVE+1", '&'), 6.0);
  TV_CALL(c, setvariable)(c, "LIST", "a,,c", 'A');   // one element an item, the empty one too
  EXPECT_EQ(TV_CALL(c, evalnumber)(c, "LEN(LIST)", '&'), 3.0);
  EXPECT_STREQ(TV_CALL(c, evaltext)(c, "LIST[1]+'|'+LIST[2]+'|'+LIST[3]", '&'), "a||c");
  TV_CALL(c, setvariable)(c, "_STATION", "12345", 'C');
  EXPECT_STREQ(TV_CALL(c, evaltext)(c, "_STATION", '&'), "1234");
  host->procs["A"] = "";
  host->procs["B"] = "";
  EXPECT_STREQ(TV_CALL(c, compiletotext)(c, "A(1)\nB(2)", "MAIN", 1), "MAIN.A,MAIN.B");
  // stackcall with a bad signature letter runs nothing
  host->errors.clear();
  TV_CALL(c, stackcall)(c, "MAIN", "A", "CX", 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0], "121 A ");
  // stackeval of a procedure that returns its number argument doubled
  host->procs["DBL"] = std::string("2.NONE\t") + "" ;
  std::string obj = host->compile("PARAMETERS N\nRETURN N*2", "MAIN");
  host->procs["DBL"] = obj;
  unsigned char block[64] = {};
  uint32_t off = 8;
  std::memcpy(block + 4, &off, 4);
  double n = 21;
  std::memcpy(block + 8, &n, 8);
  int32_t len = 0;
  const char* r = TV_CALL(c, stackeval)(c, "MAIN", "DBL", "NN", block, &len);
  ASSERT_EQ(len, 12);
  EXPECT_EQ(r[0], 'N');
  double got;
  std::memcpy(&got, r + 1, 8);
  EXPECT_EQ(got, 42.0);
}

TEST_F(TvRun, FieldsOfTheHostHideVariables) {
  host->answer["hostarea"] = [](const TvArgs&) { return intptr_t(7); };
  host->answer["hostfieldtype"] = [](const TvArgs& a) {
    return intptr_t(std::strcmp(reinterpret_cast<const char*>(a[1]), "NAME") == 0 ? 'C' : 'U');
  };
  static const char name[] = "Chen";
  host->answer["hostfieldget"] = [](const TvArgs& a) {
    *reinterpret_cast<const void**>(a[2]) = name;
    *reinterpret_cast<char*>(a[3]) = 'C';
    return intptr_t(0);
  };
  Lines said = run("EXTERNAL NAME, AGE\n? NAME\nNAME = 'Wu'\nAGE = 3");
  EXPECT_EQ(said, (Lines{"Chen"}));
  EXPECT_EQ(host->count("hostfieldset(7,NAME)"), 1);
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0], "137 AGE MAIN(#   4)");
}

TEST_F(TvRun, WrongLevelGivesMessage63OnceAndStillRuns) {
  FakeHost h(nullptr, 210);
  h.start();
  ASSERT_EQ(h.messages, (Lines{"63 TARVIK.DLL"}));
  EXPECT_EQ(h.log.back(), "hostmessage(63,TARVIK.DLL)");
  h.run("? 2+3", '&');
  EXPECT_EQ(h.said, (Lines{"5"}));
}

TEST_F(TvRun, OnInitSeesTheServicesAndKeepsItsHook) {
  static bool sawservices = false;
  FakeHost h(nullptr);
  h.ctx.oninit = reinterpret_cast<TVENTRY>(+[](THREADCTX* c) {
    sawservices = c->entry[TV_stackeval] != nullptr && c->entry[TV_useronerror] == nullptr;
    c->entry[TV_useronerror] = c->entry[TV_hostsync];
  });
  h.start();
  EXPECT_TRUE(sawservices);
  EXPECT_NE(h.ctx.entry[TV_useronerror], nullptr);
}

TEST_F(TvRun, ContextsOnTwoThreadsRunAtOnceWithoutSharingState) {
  std::string source = "S = 0\nI = 0\nDO WHILE I < 20000\n  S = S + I\n  I = I + 1\nENDDO\n? S\n";
  auto work = [&](int k, std::string* result) {
    FakeHost h(DEFS.c_str());
    h.start();
    double key = k;
    TV_CALL(&h.ctx, setvariable)(&h.ctx, "K", &key, 'N');
    std::memcpy(h.ctx.keypad, k == 1 ? "ABCDEFGHIJ" : "0123456789", 10);
    char text[] = "secret";
    TV_CALL(&h.ctx, svcencode)(&h.ctx, text, "k");
    std::string enc = text;
    TV_CALL(&h.ctx, svcdecode)(&h.ctx, text, "k");
    h.runprogram(source + "? K\n");
    *result = (h.said.size() == 2 ? h.said[0] + "/" + h.said[1] : "?") + "/" + text + "/" + enc;
  };
  std::string a, b;
  std::thread t1(work, 1, &a), t2(work, 2, &b);
  t1.join();
  t2.join();
  EXPECT_EQ(a.substr(0, a.find("/secret")), "199990000/1");
  EXPECT_EQ(b.substr(0, b.find("/secret")), "199990000/2");
  EXPECT_NE(a.substr(a.rfind('/')), b.substr(b.rfind('/'))) << "different key padding, different bytes";
}

TEST_F(TvRun, CallTraceNamesEveryRunningModule) {
  std::string trace;
  host->answer["hostwhoami"] = [&](const TvArgs&) {
    trace = TV_CALL(&host->ctx, calltrace)(&host->ctx);
    return intptr_t(0);
  };
  run("X = 1\nINNER()\n:INNER\nY = 2\nZ = WHOAMI()");
  EXPECT_EQ(trace, "MAIN.INNER  (5)\r\nMAIN  (2)\r\n");
}

// Values by the rules shared with KESTRA: STR()'s rounding and signs (TRANSFORM through them),
// PICTURE places that never split a Big5 character, numbers without the host's locale.
struct Row {
  const char* expr;
  const char* said;
};

void expectrows(const std::vector<Row>& rows, const Lines& said) {
  ASSERT_EQ(said.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(said[i], rows[i].said) << rows[i].expr;
}

// A program of "? expression" lines, one a row.
std::string sayeach(const std::vector<Row>& rows) {
  std::string source;
  for (const Row& r : rows) source += std::string("? ") + r.expr + "\n";
  return source;
}

TEST_F(TvRun, StrRoundsHalfAwayAndKeepsTheSignOfANegativeZero) {
  std::vector<Row> rows = {
      {"STR(1234567.125,12,2)", "  1234567.13"},
      {"STR(-0.001,6,2)", " -0.00"},
      {"STR(2.675,5,2)", " 2.68"},
      {"STR(-1.5,4)", "  -2"},
      {"TRANSFORM(1234567.125,'9999999.99')", "1234567.13"},
      {"TRANSFORM(-0.001,'99.99')", "-0.00"},
  };
  expectrows(rows, run(sayeach(rows)));
}

TEST_F(TvRun, PicturePlacesNeverSplitABig5Character) {
  // A4A4 and A4 61 (a second byte that looks like "a") are two-byte characters.
  std::vector<Row> rows = {
      {"TRANSFORM('a\xA4\xA4','!!')", "A "},
      {"TRANSFORM('a\xA4\xA4','@!')", "A\xA4\xA4"},
      {"TRANSFORM('\xA4\x61z','@!')", "\xA4\x61Z"},
      {"TRANSFORM('ab\xA4\xA4','XXX')", "ab "},
      {"TRANSFORM('\xA4\xA4\xA4\xA4','X-XX')", " -\xA4\xA4"},
  };
  expectrows(rows, run(sayeach(rows)));
}

// The host runs under a decimal-comma locale: the engine still reads "1.5" and writes a point.
TEST_F(TvRun, NumbersIgnoreTheHostsLocale) {
  struct Restore {
    ~Restore() { std::setlocale(LC_ALL, "C"); }
  } restore;
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup.sh makes the locale";
  EXPECT_EQ(run("X = 1.5\n? X+1\n? STR(3.25,8,2)\n? TRANSFORM(1234.5,'@N10.2')"),
            (Lines{"2.5", "    3.25", "    1,234.50"}));
}

}  // namespace
