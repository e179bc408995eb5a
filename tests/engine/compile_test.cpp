// The compilers: fixture programs to object text byte for byte, expression steps, the
// tokenizer and syntax rows, and the routing of compile errors to the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"
#include "tests/tools/tvprocs.h"

namespace {

const std::string DEFS = std::string(TV_DATA) + "/app.def";

std::string shown(const std::string& s) {
  std::string r;
  for (char c : s) r += c == '\t' ? std::string("<T>") : c == '\a' ? std::string("<B>") : std::string(1, c);
  return r;
}

class TvCompile : public HostTest {
 protected:
  std::string expr(const std::string& text) {
    std::string out, t = text;
    tv::compilelogic(t);
    tv::exprsplit(&host->ctx, t, out, nullptr);
    return shown(out);
  }
};

TEST_F(TvCompile, FixtureProgramsCompileToTheirObjectTextByteForByte) {
  for (const char* name : {"flow", "case", "try", "procs", "event", "defs"}) {
    std::string src = readfile(std::string(TV_DATA) + "/" + name + ".prg");
    std::string expected = readfile(std::string(TV_DATA) + "/" + name + ".obj");
    ASSERT_FALSE(src.empty()) << name;
    for (const std::string& p : tvprocnames(src)) host->procs[p] = "";
    host->compileerrors.clear();
    EXPECT_EQ(shown(host->compile(src.c_str())), shown(expected)) << name;
    EXPECT_TRUE(host->compileerrors.empty()) << name << ": " << host->compileerrors[0];
  }
}

TEST_F(TvCompile, StatementForms) {
  struct Case {
    const char* source;
    const char* object;
  } cases[] = {
      // a program without PARAMETERS still has THIS
      {"X = 5", "3.ASSIGN<T>@1.X<T>|5\n2.NONE<T>THIS<T>X\n2.OBJ"},
      // blanks around "=" and "+": the value is the second word
      {"X = 5 + 1", "3.ASSIGN<T>@1.X<T><A,1,12,|5,|1<B>\n2.NONE<T>THIS<T>X\n2.OBJ"},
      // "?" and "??" written before the expression
      {"?X\n??X", "4.INTSAY<T>|0<T>|1<T>|0<T>X\n4.INTSAY<T>|0<T>|0<T>|1<T>X\n2.NONE<T>THIS\n2.OBJ"},
      // a DO WHILE on line 0: ENDDO jumps to -1
      {"DO WHILE .T.\nENDDO", "7.INTGOIF<T>.T.<T>|1\n6.INTGO<T>|-1\n2.NONE<T>THIS\n2.OBJ"},
      // two subscripts, an array element is no local
      {"A[1,2] = 3", "11.ASET<T>A<T>|1<T>|2<T>|3\n2.NONE<T>THIS\n2.OBJ"},
      // a continuation line compiles to "2" so line numbers stay
      {"X = 1 + ;\n 2\n? X", "3.ASSIGN<T>@1.X<T><A,1,12,|1,|2<B>\n2\n4.INTSAY<T>|0<T>|1<T>|0<T>@1.X\n"
                            "2.NONE<T>THIS<T>X\n2.OBJ"},
      // EXTERNAL names are not locals; system variables neither
      {"EXTERNAL G\nG = 1\n_DECIMAL = 2", "2\n3.ASSIGN<T>G<T>|1\n3.ASSIGN<T>_DECIMAL<T>|2\n2.NONE<T>THIS\n2.OBJ"},
      // SKIP -1 splits, A -1 stays one word
      {"Y = A -1", "3.ASSIGN<T>@1.Y<T><A,1,13,A,|1<B>\n2.NONE<T>THIS<T>Y\n2.OBJ"},
  };
  for (const Case& c : cases) {
    std::string expected = c.object;
    for (size_t p; (p = expected.find("<A")) != std::string::npos;) expected.replace(p, 2, "\\A");
    EXPECT_EQ(shown(host->compile(c.source)), expected) << c.source;
  }
  EXPECT_TRUE(host->compileerrors.empty()) << host->compileerrors[0];
}

TEST_F(TvCompile, ExpressionSteps) {
  struct Case {
    const char* text;
    const char* steps;
  } cases[] = {
      {"X+Y*2", "\\A,1,14,Y,|2<B>\\A,1,12,X,\\A<B>"},
      {"X*Y+2", "\\A,1,14,X,Y<B>\\A,1,12,\\A,|2<B>"},
      {"-5+X", "\\A,1,12,|-5,X<B>"},
      {".NOT. X", "\\A,1,3,X<B>"},
      {"A[I,J]", "\\A,17.AREAD,A,I,J<B>"},
      {"A[I+1]", "\\A,1,12,I,|1<B>\\A,17.AREAD,A,\\A<B>"},
      {"(X)", "X"},
      {"12345", "#12345"},
      {"1.5", "#1.5"},
      {"-X", "|-X"},
      {"'abc'", "'abc'"},
      {"A >= B .AND. C <> D", "\\A,1,8,A,B<B>\\B,1,7,C,D<B>\\A,1,1,\\A,\\B<B>"},
      {"UPPER(N) == 'X'", "\\A,176.UPPER,N<B>\\A,1,11,\\A,'X'<B>"},
      {"&(X).M", "\\A,18.&,X,\"M\"<B>"},
      {"F(1,)", "\\A,5.F,|1<B>"},
  };
  host->ctx.curalias = nullptr;
  for (const Case& c : cases) EXPECT_EQ(expr(c.text), c.steps) << c.text;
}

// The engine's operand tokens: [DEFINE] names replaced, its number rule (".5" and "+5" are no
// numbers, five characters make a "#" number), a negated name as written, object references
// bound through the host; its call names with "." and a leading "&", written whatever they
// bind to; array reads with two subscripts.
// Locals are marked where they stand whole between delimiters (or before a dot), never inside a
// longer name or a quoted text.
TEST_F(TvCompile, LocalMarks) {
  struct Case {
    const char* source;
    const char* object;
  } cases[] = {
      {"A = 1\nAB = 2\n? A + AB",
       "3.ASSIGN<T>@1.A<T>|1\n3.ASSIGN<T>@2.AB<T>|2\n4.INTSAY<T>|0<T>|1<T>|0<T><A,1,12,@1.A,@2.AB<B>\n"
       "2.NONE<T>THIS<T>A<T>AB\n2.OBJ"},
      {"B = 1\nBB = B\n? B+BB-B",
       "3.ASSIGN<T>@1.B<T>|1\n3.ASSIGN<T>@2.BB<T>@1.B\n"
       "4.INTSAY<T>|0<T>|1<T>|0<T><A,1,12,@1.B,@2.BB<B><A,1,13,<A,@1.B<B>\n2.NONE<T>THIS<T>B<T>BB\n2.OBJ"},
      {"P = 1\nQ = P.R", "3.ASSIGN<T>@1.P<T>|1\n3.ASSIGN<T>@2.Q<T>@1.P.R\n2.NONE<T>THIS<T>P<T>Q\n2.OBJ"},
      {"S = \"S\"\nT = S + \"T\"",
       "3.ASSIGN<T>@1.S<T>\"S\"\n3.ASSIGN<T>@2.T<T><A,1,12,@1.S,\"T\"<B>\n2.NONE<T>THIS<T>S<T>T\n2.OBJ"},
  };
  for (const Case& c : cases) {
    std::string expected = c.object;
    for (size_t p; (p = expected.find("<A")) != std::string::npos;) expected.replace(p, 2, "\\A");
    EXPECT_EQ(shown(host->compile(c.source)), expected) << c.source;
  }
  // A long part marks every mention, the last as the first.
  std::string src, want;
  for (int i = 0; i < 3000; i++) {
    src += "V" + std::to_string(i % 7) + " = W\n";
    want += "3.ASSIGN<T>@" + std::to_string(i % 7 + 1) + ".V" + std::to_string(i % 7) + "<T>W\n";
  }
  std::string got = shown(host->compile(src.c_str()));
  EXPECT_EQ(got.substr(0, want.size()), want);
  EXPECT_TRUE(host->compileerrors.empty()) << host->compileerrors[0];
}

TEST_F(TvCompile, EngineOperandsAndNames) {
  struct Case {
    const char* text;
    const char* steps;
  } cases[] = {
      {"PI*2", "\\A,1,14,#3.14159,|2<B>"},
      {"SUBSTR(TITLE,1,2)", "\\A,166.SUBSTR,\"Totals\",|1,|2<B>"},
      {".5", "#.5"},   // numbers by the rule KESTRA shares: a point first, a sign, a long literal
      {"+5", "|5"},
      {"X+.5", "\\A,1,12,X,#.5<B>"},
      {"1234", "|1234"},
      {"-abc", "|-abc"},
      {"1abcde", ""},   // a literal with a tail that is no exponent is refused
      {"-(-7)", "|7"},
      {"5e9", "#5e9"},
      {"-1abc", ""},
      {"O.X+1", "\\A,1,12,O.NONE.X,|1<B>"},
      {"Q.F(1)", "\\A,15.Q.F,|1<B>"},
      {"&F(1)", "\\A,5.&F,|1<B>"},
      {"\xA4\x40X(1)", "\\A,5.\xA4\x40X,|1<B>"},
      {"A[,2]", "\\A,17.AREAD,A,,|2<B>"},
      {"A[1,2,3]", "\\A,17.AREAD,A,|1,|2<B>"},
      {"&(X).M+1", "\\A,18.&,X,\"M+1\"<B>"},
  };
  host->ctx.curalias = nullptr;
  host->answer["hostfind"] = [](const TvArgs& a) -> intptr_t {
    return std::string(reinterpret_cast<const char*>(a[0])) == "O" &&
                   std::string(reinterpret_cast<const char*>(a[1])) == "NONE" ? 7 : 0;
  };
  host->answer["hostobjcall"] = [](const TvArgs& a) -> intptr_t { return a[0] == 7; };
  for (const Case& c : cases) EXPECT_EQ(expr(c.text), c.steps) << c.text;
  // a name that binds to nothing is message 79 and is still written
  static char scope[] = "MAIN";
  host->ctx.curalias = scope;
  host->ctx.compileline = 0;
  EXPECT_EQ(expr("NOSUCH(1)"), "\\A,0.NOSUCH,|1<B>");
  EXPECT_EQ(host->compileerrors, (std::vector<std::string>{"79 0 NOSUCH"}));
}

// A sign before a bracket or a call negates its value, and an open quote after an operator is
// message 101 once; the steps written before an error stay.
TEST_F(TvCompile, NegatedBracketsAndOpenQuotes) {
  host->ctx.curalias = nullptr;
  EXPECT_EQ(expr("-(A+B)"), "\\A,1,12,A,B<B>\\A,1,13,|0,\\A<B>");
  EXPECT_EQ(expr("-LEN(X)"), "\\A,101.LEN,X<B>\\A,1,13,|0,\\A<B>");
  host->ctx.compileline = 0;
  for (const char* text : {"A+'", "LEN(X)+'"}) {
    host->compileerrors.clear();
    expr(text);
    EXPECT_EQ(host->compileerrors, (std::vector<std::string>{"101 0 '"})) << text;
  }
  host->compileerrors.clear();
  EXPECT_EQ(expr("LEN(X)+(Y+)"), "\\A,101.LEN,X<B>");
  EXPECT_EQ(host->compileerrors, (std::vector<std::string>{"104 0 "}));
  // through the exports: the negation is computed
  host->said.clear();
  host->run("? -(2+3)", '&');
  EXPECT_EQ(host->said, (std::vector<std::string>{"-5"}));
}

// A second byte of a two-byte character is no bracket, operator or backslash, and a quoted
// backslash is no temporary.
TEST_F(TvCompile, TwoByteCharactersAndQuotesStayWhole) {
  struct Case {
    const char* text;
    const char* steps;
  } cases[] = {
      {"UPPER(\xA4\x5BX)", "\\A,176.UPPER,\xA4\x5BX<B>"},
      {"\xA4\x7CX+1", "\\A,1,12,\xA4\x7CX,|1<B>"},
      {"\xA4\x5BX[2]+1", "\\A,17.AREAD,\xA4\x5BX,|2<B>\\A,1,12,\\A,|1<B>"},
      {"'a\\B'+X*2", "\\A,1,14,X,|2<B>\\A,1,12,'a\\B',\\A<B>"},
  };
  host->ctx.curalias = nullptr;
  for (const Case& c : cases) EXPECT_EQ(expr(c.text), c.steps) << c.text;
  host->compile("ASSIGN(\xA4\x5BX[2],1)");
  EXPECT_TRUE(host->compileerrors.empty()) << host->compileerrors[0];
}

TEST_F(TvCompile, TwentySevenTemporariesAreMessage80) {
  std::string sum = "F(1)";
  for (int i = 2; i <= 26; i++) sum += "+F(" + std::to_string(i) + ")";
  host->ctx.curalias = nullptr;
  host->ctx.compileline = 0;
  expr(sum);
  EXPECT_TRUE(host->compileerrors.empty());
  expr(sum + "+F(27)");
  ASSERT_EQ(host->compileerrors.size(), 1u);
  EXPECT_EQ(host->compileerrors[0], "80 0 EXP");
}

// Where the two runtimes' template fills differ (KESTRA's side is in its compile tests), over
// KESTRA's "?" row: "? A,B" gives the row's placeholder the words joined by blanks, which the
// call's split at blanks makes a list again; a quoted placeholder takes its value as written; TRY and ERROR jump to the ERROR or
// ENDTRY line at their depth. A CASE whose structure has no ENDCASE is reported once, by the
// ENDCASE jump.
TEST_F(TvCompile, TemplateFillWhereTheRuntimesDiffer) {
  std::string defs = readfile(DEFS);
  const std::string say = "? val :INTSAY(0,1,0,val)\n";
  size_t at = defs.find(say);
  ASSERT_NE(at, std::string::npos);
  defs.replace(at, say.size(), "? val; :INTSAY(0,1,0,val;)\nSHOW txt :INTSAY(0,1,0,'txt')\n");
  std::string path = ::testing::TempDir() + "tvfill" + std::to_string(getpid()) + ".def";
  std::ofstream(path, std::ios::binary) << defs;
  host.reset();
  tv::defsreset();
  host = std::make_unique<FakeHost>(path.c_str());
  host->start();
  struct Case {
    const char* source;
    const char* object;
  } cases[] = {
      {"? A,B", "4.INTSAY<T>|0<T>|1<T>|0<T>A<T>B\n"},
      {"SHOW A'B'C", "4.INTSAY<T>|0<T>|1<T>|0<T>'A'B'C'\n"},
      {"TRY\nTRY\nERROR\nENDTRY\nERROR\nENDTRY",
       "223.INTTRY<T>|1<T>|4\n223.INTTRY<T>|1<T>|2\n"
       "178.VOID<T>\\A,223.INTTRY,|0<B><T>\\A,6.INTGO,|3<B>\n223.INTTRY<T>|0\n"
       "178.VOID<T>\\A,223.INTTRY,|0<B><T>\\A,6.INTGO,|5<B>\n223.INTTRY<T>|0\n"},
  };
  for (const Case& c : cases) {
    host->compileerrors.clear();
    std::string obj = shown(host->compile(c.source));
    EXPECT_EQ(obj.substr(0, obj.find("2.NONE")), c.object) << c.source;
    EXPECT_TRUE(host->compileerrors.empty()) << c.source << ": " << host->compileerrors[0];
  }
  host->compileerrors.clear();
  host->compile("DO CASE\nCASE A\n? 1");
  EXPECT_EQ(host->compileerrors, std::vector<std::string>{"101 1 DO CASE/ENDCASE"});
  std::remove(path.c_str());
}

TEST_F(TvCompile, CompileErrorsReachTheHostWithTheirLineIndexes) {
  host->compile("X = 1\nIF X > 0\n  ? 'a'\nFROBNICATE\nY = F(,1)\nPARAMETERS A\nEVENT B\nZ = 'open");
  // F is no keyword and no procedure: 79; the open quote is found by the line scan and again by
  // the expression compiler
  std::vector<std::string> expected = {"101 1 IF/ENDIF", "103 3 ", "104 4 ", "79 4 F",
                                       "121 6 EVENT", "101 7 '\"", "101 7 '\""};
  std::vector<std::string> got = host->compileerrors;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(host->ctx.compileline, -1);
}

TEST_F(TvCompile, DotPromptErrorsGoToTheMessageCallbackAndAbort) {
  TV_CALL(&host->ctx, dotprompt)(&host->ctx, "FROBNICATE", "MAIN");
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0], "103 ");
  EXPECT_TRUE(host->compileerrors.empty());
  // the dot prompt puts the abort state back when it ends; an assignment creates its variable
  EXPECT_EQ(host->ctx.abortstate, 0);
  TV_CALL(&host->ctx, dotprompt)(&host->ctx, "Q = 7", "MAIN");
  EXPECT_EQ(host->value(tv::memvarfind(tv::memvarof(&host->ctx), "Q")), "7");
}

TEST_F(TvCompile, TokenizerAndSyntaxRows) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"X = 5 + 1", {"X =", "5 + 1"}},
      {"SKIP -1", {"SKIP", "-1"}},
      {"A -1", {"A -1"}},
      {"? X", {"?", "X"}},
      {"IF A > 5", {"IF", "A > 5"}},
      {"USE X,Y", {"USE", "X", "Y"}},
      {"F(1, 2)", {"F(1, 2)"}},
      {"X = \"a b\"", {"X =", "\"a b\""}},
      // the engine's own: a comma after a blank begins the next word; a placeholder's operand
      // is not cut at the blanks after its operator
      {"DO P WITH A ,B", {"DO", "P", "WITH", "A", ",B"}},
      {"IF N = 3", {"IF", "N = 3"}},
      {"? A + B", {"?", "A + B"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> w;
    EXPECT_FALSE(tv::stmtsplit(&host->ctx, c.line, w)) << c.line;
    EXPECT_EQ(w, c.words) << c.line;
  }
  std::vector<std::string> w;
  EXPECT_TRUE(tv::stmtsplit(&host->ctx, "X = 'open", w));
}

TEST_F(TvCompile, KeywordTableLookup) {
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"AT", "AT"},         {"REPL", "REPLICATE"},     {"DEL_", "DEL_RECA"},
      {"DEL_RECA", "DEL_RECA"}, {"DEL_RECALL", "DEL_RECALL"}, {"MEMOAPPEND", "ERROR"},
      {"upper", "ERROR"},   {"&", "&"},                {"SUBSTRINGXY", "ERROR"},
      {"DEL_RECALLXY", "DEL_RECALL"}, {"", "ERROR"},
  };
  for (const Case& c : cases) EXPECT_STREQ(tv::keywords[tv::keywordfind(c.name)].name, c.found) << c.name;
  EXPECT_EQ(tv::keywordcount, 271);
  EXPECT_STREQ(tv::keywords[270].name, "GETDIR");
  EXPECT_EQ(tv::keywords[271].result, ' ');
  struct Row {
    int index;
    const char* name;
  } rows[] = {{3, "ASSIGN"}, {14, "USERDLL"}, {18, "&"}, {29, "AUTONO"}, {44, "COPY"},
              {56, "DEL_RECALL"}, {91, "INDEXON"}, {100, "LASTREC"}, {132, "RECCOUNT"},
              {137, "REPLALL"}, {167, "SUM"}, {172, "TOTAL"}, {203, "DISPLAY"}, {244, "ACCGROUP"},
              {251, "GETGROUP"}};
  for (const Row& r : rows) EXPECT_STREQ(tv::keywords[r.index].name, r.name);
}

TEST_F(TvCompile, DefinitionTextSections) {
  tv::defsreset();
  std::string text = "[DLL FUNCTION]\nFOO  A.DLL\n[COMMAND SYNTAX]\nhead\nSAY x :INTSAY(0,1,0,x)\n";
  text.resize(300, ' ');   // 256 characters or more: the text itself
  tv::loaddefs(&host->ctx, text.c_str());
  const tv::Defs& d = tv::defs();
  EXPECT_EQ(tv::arraycount(d.define), 0);
  EXPECT_EQ(tv::arraycount(d.dll), 2);
  EXPECT_STREQ(tv::arraytext(tv::arraynest(d.dll, 1), 0), "FOO");
  EXPECT_STREQ(tv::arraytext(tv::arraynest(d.syntax, 2), 0), "SAY");
  EXPECT_TRUE(d.definenames.empty());
  // a second load in the same process does nothing
  tv::loaddefs(&host->ctx, DEFS.c_str());
  EXPECT_EQ(tv::arraycount(tv::defs().define), 0);

  tv::defsreset();
  tv::loaddefs(&host->ctx, DEFS.c_str());
  EXPECT_EQ(tv::defs().definenames, "PI          ,TITLE       ,");
  tv::defsreset();
  host->errors.clear();
  tv::loaddefs(&host->ctx, "/nonexistent/app.def");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0], "71 /nonexistent/app.def ");
}

}  // namespace
