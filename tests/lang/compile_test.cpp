// The module compiler: program text to object text byte for byte (a golden file), the syntax
// table's matching and placeholders, jump targets, local names and procedures, the compile log,
// definition rows and structure-list checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/report.h"
#include "core/textlist.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Object text with TAB shown as "^" and BEL as "~".
std::string shown(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = c == '\t' ? '^' : c == '\a' ? '~' : c;
  return out;
}

std::string compiled(const std::string& source) {
  CTYPE out;
  progcompile(source.c_str(), out);
  return shown(ctypetext(out));
}

std::string compilelog() { return ctypetext(compilestate.log); }

class Compile : public ::testing::Test {
 protected:
  void SetUp() override { modulereset(); }
  void TearDown() override {
    compilereset();
    errorreset();
    pfuiheadless();
  }
};

TEST_F(Compile, WorkedExampleMatchesGoldenFile) {
  std::string source = repofile("tests/lang/golden/doubles.prg");
  std::string golden = repofile("tests/lang/golden/doubles.obj");
  ASSERT_FALSE(golden.empty());
  CTYPE out;
  progcompile(source.c_str(), out);
  EXPECT_EQ(std::string(ctypetext(out)), golden);
  EXPECT_EQ(compilestate.log.length, 0u);
  EXPECT_EQ(compilestate.line, -1);

  CTYPE index;
  procindex(ctypetext(out), index);
  EXPECT_STREQ(ctypetext(index), "SUB\t4");
}

TEST_F(Compile, StatementForms) {
  struct CASE {
    const char* source;
    const char* object;
  } cases[] = {
      // no PARAMETERS, no assignment, no procedure: no header row
      {"MESSAGE('A',1,1)\n? 'B'", "192.MESSAGE^'A'^|1^|1\n4.INTSAY^|0^|1^|0^'B'\n"},
      {"?'B'\n??X", "4.INTSAY^|0^|1^|0^'B'\n4.INTSAY^|0^|0^|1^X\n"},
      {"A[2] = 5\nB = A", "11.ASET^A^|2^|5\n3.ASSIGN^@0.B^A\n2.NONE^B"},
      {"X= 1\n_DATE_TYPE = 2\nC->NAME = 'Z'",
       "3.ASSIGN^@0.X^|1\n3.ASSIGN^_DATE_TYPE^|2\n3.ASSIGN^C->NAME^'Z'\n2.NONE^X"},
      // EXTERNAL keeps a name global; PARAMETERS come first in the header
      {"EXTERNAL G\nPARAMETERS P, Q\nH = G\nG = P", "2\n2\n3.ASSIGN^@2.H^G\n3.ASSIGN^G^@0.P\n2.NONE^P^Q^H"},
      // a name assigned in the main part is the main part's in every procedure
      {"X = 1\n:SUB\nX = 2\nY = X", "3.ASSIGN^@0.X^|1\n9.:SUB,2.NONE^X\n3.ASSIGN^X^|2\n3.ASSIGN^@0.Y^X\n2.NONE^Y"},
      // a procedure without local names has no header row of its own
      {"A = 1\n:P1\n? A\n:P2\nB = 2",
       "3.ASSIGN^@0.A^|1\n9.:P1,2.NONE^A\n4.INTSAY^|0^|1^|0^A\n9.:P2,\n3.ASSIGN^@0.B^|2\n2.NONE^B"},
      // comments, "&&" and empty lines
      {"* note\n\n? 1 && shown", "2\n2\n4.INTSAY^|0^|1^|0^|1\n"},
      // a Big5 name whose second byte is a lower-case letter keeps it: the target, its
      // reference and the header name are the same bytes
      {"\xA9\x6D\xA6\x57 = 'x'\n? \xA9\x6D\xA6\x57",
       "3.ASSIGN^@0.\xA9\x6D\xA6\x57^'x'\n4.INTSAY^|0^|1^|0^@0.\xA9\x6D\xA6\x57\n2.NONE^\xA9\x6D\xA6\x57"},
  };
  for (const CASE& c : cases) {
    modulereset();
    EXPECT_EQ(compiled(c.source), c.object) << c.source;
    EXPECT_EQ(compilelog(), "") << c.source;
  }
}

TEST_F(Compile, NamesSwitchOff) {
  exprcomp.names = 0;
  EXPECT_EQ(compiled("X = LEN('AB')\n? X\nIF X > 1\nENDIF"),
            "3.^@0.X^\\0,175.,'AB'~\n4.^|0^|1^|0^@0.X\n7.^\\0,1,4,@0.X,|1~^|3\n2.\n2.NONE^X");
}

TEST_F(Compile, JumpTargets) {
  struct CASE {
    const char* source;
    const char* object;
  } cases[] = {
      {"IF A\n? 1\nELSE\n? 2\nENDIF",
       "7.INTGOIF^A^|2\n4.INTSAY^|0^|1^|0^|1\n6.INTGO^|4\n4.INTSAY^|0^|1^|0^|2\n2.NONE\n"},
      // nested IF: the outer ELSE is found past the inner ENDIF; abbreviations
      {"IF A\nIF B\nENDI\nELSE\nENDIF",
       "7.INTGOIF^A^|3\n7.INTGOIF^B^|2\n2.NONE\n6.INTGO^|4\n2.NONE\n"},
      // a DO WHILE on line 0 loops back to line 0 (-1 + 1); LOOP and EXIT
      {"DO WHILE A\nLOOP\nEXIT\nENDDO",
       "7.INTGOIF^A^|3\n6.INTGO^|-1\n6.INTGO^|3\n6.INTGO^|-1\n"},
      {"DO WHIL A\nDO WHILE B\nENDDO\nEXIT\nENDDO",
       "7.INTGOIF^A^|4\n7.INTGOIF^B^|2\n6.INTGO^|0\n6.INTGO^|4\n6.INTGO^|-1\n"},
      // DO CASE: each CASE jumps to the line before the next CASE, or before ENDCASE
      {"DO CASE\nCASE A\nDO CASE\nCASE B\nENDCASE\nCASE C\nOTHERWISE\nENDCASE",
       "8.INTCASE^|1\n8.INTCASE^|3^A^|4^|6\n8.INTCASE^|1\n8.INTCASE^|3^B^|3^|3\n"
       "8.INTCASE^|2\n8.INTCASE^|3^C^|5^|6\n8.INTCASE^|4^.T.^|6^|6\n8.INTCASE^|2\n"},
      // an IF without its ENDIF jumps past the last line
      {"? 1\nIF A\n? 2", "4.INTSAY^|0^|1^|0^|1\n7.INTGOIF^A^|3\n4.INTSAY^|0^|1^|0^|2\n"},
  };
  for (const CASE& c : cases) {
    modulereset();
    EXPECT_EQ(compiled(c.source), c.object) << c.source;
    EXPECT_EQ(compilelog(), "") << c.source;
  }
}

TEST_F(Compile, ConditionsWithBlanksStayOneArgument) {
  EXPECT_EQ(compiled("IF N = 1 .AND. M <> 2\nENDIF"),
            "7.INTGOIF^\\0,1,6,N,|1~\\1,1,7,M,|2~\\0,1,1,\\0,\\1~^|1\n2.NONE\n");
}

TEST_F(Compile, ProcedureCallsAndMacros) {
  EXPECT_EQ(compiled("DO SUB WITH abc\nDO SUB\nDO SUB WITH &V"),
            "164.INTP^\"\"^\"SUB\"^\"abc\"\n164.INTP^\"\"^\"SUB\"^\"\"\n164.INTP^\"\"^\"SUB\"^V\n");
  EXPECT_EQ(compiled("RETURN\nRETURN X * 2"), "9.RETURN\n9.RETURN^\\0,1,14,X,|2~\n");
}

TEST_F(Compile, RestOfStatementAsTexts) {
  syntaxload(
      "one\ntwo\nthree\n"
      "REPLACE .. :REPLACE(..)\n"
      "CALL .. :CALL(..)\n"
      "BROKEN x :\n"
      "NOTEMPLATE x\n"
      "HALF x :HALF(y)\n");
  EXPECT_EQ(compiled("REPLACE name WITH 'Ab', &V\nCALL F WITH X"),
            "248.REPLACE^\"NAME\"^\"'Ab'\"^V\n53.CALL^F^X\n");
  EXPECT_EQ(compilelog(), "");
  // Big5 second bytes are no letters to upper-case
  EXPECT_EQ(compiled("REPLACE n\xA9\x6D WITH 1"), "248.REPLACE^\"N\xA9\x6D\"^\"1\"\n");
  compiled("NOTE x\nHALF z\nBROKEN q");
  EXPECT_EQ(compilelog(), "  1\tSyntax table row incomplete:    7\n"
                          "  2\tSyntax error y\n"
                          "  3\tSyntax error \n");
}

// Where the two runtimes' template fills differ (the engine's side is in the engine's compile
// tests): "? A, B" gives INTSAY each value of its comma list; a quoted placeholder whose value
// holds that quote becomes a text literal the quote cannot end; TRY is no structure here, so
// "endtry" is a placeholder its row lacks.
TEST_F(Compile, TemplateFillWhereTheRuntimesDiffer) {
  const char* rows =
      "one\ntwo\nthree\n"
      "? value; :INTSAY(0,1,0,value;)\n"
      "SHOW txt :INTSAY(0,1,0,'txt')\n"
      "TRY :INTTRY(1,endtry)\n";
  struct CASE {
    const char* source;
    const char* object;
    const char* log;
  } cases[] = {
      {"? A, B\n? 1", "4.INTSAY^|0^|1^|0^A^B\n4.INTSAY^|0^|1^|0^|1\n", ""},
      {"SHOW A'B'C\nSHOW AB", "4.INTSAY^|0^|1^|0^\"A'B'C\"\n4.INTSAY^|0^|1^|0^'AB'\n", ""},
      {"TRY\nTRY", "0.#103:endtry\n0.#103:endtry\n",
       "  1\tSyntax error endtry\n  2\tSyntax error endtry\n"},
  };
  for (const CASE& c : cases) {
    compilereset();
    syntaxload(rows);
    EXPECT_EQ(compiled(c.source), c.object) << c.source;
    EXPECT_EQ(compilelog(), c.log) << c.source;
  }
}

TEST_F(Compile, ErrorsGoToTheLogAndCompilingGoesOn) {
  // the lines are split (and quotes checked) before any is compiled
  std::string obj = compiled("X = 1\nFOO BAR\nIF X\nIF Y\nZ = 'open\nW;2 = 1\nY = NOFUNC(1)\n? 2");
  EXPECT_EQ(compilelog(),
            "  5\tUnbalanced: '\"\n"
            "  2\tSyntax error \n"
            "  3\tUnbalanced: IF/ENDIF\n"
            "  6\tSyntax error W;2\n"
            "  7\tNot a keyword: NOFUNC\n");   // the name as written, no token marks
  EXPECT_NE(obj.find("4.INTSAY^|0^|1^|0^|2\n"), std::string::npos);   // the last line compiled
  EXPECT_EQ(errorstate.boxes, 0);
  EXPECT_FALSE(stepstopped());
  EXPECT_EQ(compilestate.line, -1);
}

TEST_F(Compile, OneLineProgramErrorShowsWarningAndStops) {
  pfscriptkeys({13});
  compiled("FOO BAR");
  EXPECT_EQ(compilelog(), "");
  EXPECT_EQ(errorstate.box.title, "WARNING");
  EXPECT_TRUE(stepstopped());
  EXPECT_EQ(compilestate.quiet, 1);
}

TEST_F(Compile, ModSwitchOneCompilesNothing) {
  std::strcpy(sysvar.modswt, "1");
  EXPECT_EQ(compiled("X = 1\n? X"), "");
}

TEST_F(Compile, SyntaxMatch) {
  syntaxload(
      "a\nb\nc\n"
      "DO WHILE cond; :INTGOIF(cond;,enddo)\n"   // row 3
      "DO CASE :INTCASE(1)\n"                     // row 4
      "DO name :INTP(\"\",\"name\")\n"            // row 5
      "SET TALK ON :SETTALK(.T.)\n"               // row 6
      "SET TALK OFF :SETTALK(.F.)\n"              // row 7
      "USE .. :USE(..)\n");                       // row 8
  struct CASE {
    const char* statement;
    uint32_t row;
  } cases[] = {
      {"DO WHILE X", 3}, {"do whil X", 3}, {"DO CASE", 4}, {"DO SUB", 5}, {"DO", 3},
      {"SET TALK OFF", 7}, {"SET TALK ON", 6}, {"SET TALK MAYBE", 0}, {"SET TAL ON", 0},
      {"USE A ALIAS B", 8}, {"USE(A)", 0}, {"DOWN", 0}, {"a", 0},
  };
  for (const CASE& c : cases) {
    ARRAY words;
    stmtsplit(c.statement, words);
    EXPECT_EQ(syntaxmatch(words), c.row) << c.statement;
  }
}

TEST_F(Compile, DefinitionRows) {
  ARRAY rows;
  rowssplit("A\tB\tX+1\tD\tE\tF\tG\n\n a \t\t 'x' ", rows);
  CTYPE out;
  listcompile(rows, MASKBAT, out, nullptr);
  EXPECT_EQ(shown(ctypetext(out)), "A^B^\\0,1,12,X,|1~^D^E\n\na^^'x'\n");
  EXPECT_EQ(compilestate.line, -1);
}

TEST_F(Compile, FieldListCheck) {
  ARRAY rows;
  rowssplit("NAME\tC\t10\t0\nNAME\tN\t5\t2\n1X\tC\t1\t0\nA-B\tC\t1\t0\nT\tQ\t1\t0\nL\tC\t0\t0\n"
            "D\tC\t8\t2",
            rows);
  fieldlistcheck(rows);
  EXPECT_EQ(compilelog(),
            "  1\tField name twice: NAME\n"
            "  3\tBad argument: 1X\n"
            "  4\tBad argument: A-B\n"
            "  5\tBad argument: FIELD TYPE:Q\n"
            "  6\tBad argument: FIELD LENGTH:0\n"
            "  7\tBad argument: FIELD DEC:2\n");
  EXPECT_EQ(compilestate.line, 7);
}

}  // namespace
