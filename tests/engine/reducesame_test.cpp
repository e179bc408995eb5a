// One reducer for both runtimes: the same expressions through KESTRA's compiler and the
// engine's give the same steps but for the temporaries' names, the keyword rows and the rows
// where the two runtimes' rules differ on purpose.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/ctype.h"
#include "engine/tvint.h"
#include "lang/exprcomp.h"
#include "langcore/opwords.h"
#include "tests/engine/hosttest.h"

namespace {

// Temporaries numbered from "\A", call rows left out ("#.NAME"), steps shown with "<B>".
std::string normal(const std::string& steps, char temp0, int temps) {
  std::string r;
  for (size_t i = 0; i < steps.size(); i++) {
    char c = steps[i];
    if (c == '\\' && i + 1 < steps.size() && steps[i + 1] >= temp0 && steps[i + 1] < temp0 + temps) {
      r += '\\';
      r += char('A' + (steps[++i] - temp0));
    } else {
      r += c == '\a' ? std::string("<B>") : std::string(1, c);
    }
  }
  return std::regex_replace(r, std::regex(R"((^|<B>)(\\[A-Z]),[0-9]+\.)"), "$1$2,#.");
}

class ReduceSame : public HostTest {
 protected:
  std::string engine(const std::string& text) {
    std::string t = text, out;
    tv::compilelogic(t);
    tv::exprsplit(&host->ctx, t, out, nullptr);
    return normal(out, synengine.temp0, synengine.temps);
  }
  static std::string kestra(const std::string& text) {
    std::string t = text;
    opwords(t.data());
    CTYPE out;
    EXPECT_TRUE(exprsteps(t.c_str(), out)) << text;
    return normal(ctypetext(out), synkestra.temp0, synkestra.temps);
  }
};

TEST_F(ReduceSame, BothRuntimesWriteTheSameSteps) {
  const char* same[] = {
      "X+Y*2", "X*Y+2", "-5+X", ".NOT. X", "A[I,J]", "A[I+1]", "(X)", "12345", "1234", "1.5",
      "-X", "'abc'", "A >= B .AND. C <> D", "UPPER(N) == 'X'", "UPPER(a)+lower(b)", "-(A+B)",
      "-LEN(X)", "((A+B)*(C-D))/E", "A->B+C->D", "A=1", "A==B", "A#B", "A$B", "A^B|C", "!A",
      "A*-1", "A--1", "A/ -B", "LEN(SUBSTR(X,1,2))+AT('a',Y)", "IIF(A>1,'x','y')",
      "A[1]+B[2]", "A[I,J]+1", "X[1] = 2", "-A*B", "-A+-B", "(-A)", ".T.",
      ".F. .OR. .T.", "DATE()", "CTOD('01/01/90')", "\"a,b\"+C", "'a\\B'+X*2",
      "UPPER(\xA4\x5BX)", "\xA4\x7CX+1", "  X + Y  ", "SUBSTR(X,1,)",
      "A+B+C+D+E+F+G+H+I+J+K+L+M+N+O+P+Q+R+S+T+U+V+W+X+Y+Z+AA+AB+AC",
      // one number and sign rule: signs fold, a number is read whole
      ".5", "+5", "-(-(A))", "-(-10)", "1+-(-1)", "ABS(-(-4))", "5e9", "2*1E-3", "1.5e+2-X",
  };
  host->ctx.curalias = nullptr;
  for (const char* text : same) EXPECT_EQ(engine(text), kestra(text)) << text;
}

// The rows the runtimes' policies and operand rules make different, each side as it reads them.
TEST_F(ReduceSame, PolicyRowsDiffer) {
  struct Case {
    const char* text;
    const char* engine;
    const char* kestra;
  } cases[] = {
      {"-abc", "|-abc", "|-ABC"},           // the engine keeps a negated name as written
      {"PI*2", "\\A,1,14,#3.14159,|2<B>", "\\A,1,14,PI,|2<B>"},   // [DEFINE] names
      {"A[1,2,3]", "\\A,#.AREAD,A,|1,|2<B>", "\\A,#.AREAD,A,|1,|2,|3<B>"},   // two subscripts
      {"A[]", "\\A,#.AREAD,A,<B>", "\\A,#.AREAD,A<B>"},
      {"&(X).M", "\\A,#.&,X,\"M\"<B>", "\\A,#.&,X<B>"},                   // "&(X).M"
      // the engine's names take in two-byte characters
      {"\xA4\x40LEN(1)+1", "\\A,#.\xA4\x40LEN,|1<B>\\A,1,12,\\A,|1<B>",
       "\\A,#.LEN,|1<B>\\A,1,12,\xA4\x40\\A,|1<B>"},
      {"\xA4\x5BX[2]+1", "\\A,#.AREAD,\xA4\x5BX,|2<B>\\A,1,12,\\A,|1<B>",
       "\\A,#.AREAD,X,|2<B>\\A,1,12,\xA4\x5B\\A,|1<B>"},
  };
  host->ctx.curalias = nullptr;
  for (const Case& c : cases) {
    EXPECT_EQ(engine(c.text), c.engine) << c.text;
    EXPECT_EQ(kestra(c.text), c.kestra) << c.text;
  }
}

}  // namespace
