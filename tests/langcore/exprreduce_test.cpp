// The expression reducer through its pure interface: each policy row, the keyword, operand,
// binding and error callbacks, and what an error leaves appended.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "langcore/exprreduce.h"

namespace {

struct SINK {
  std::vector<std::pair<int, std::string>> errors;
};

void sinkerror(void* ctx, int num, const char* text) {
  static_cast<SINK*>(ctx)->errors.emplace_back(num, text);
}
int fewkeywords(void*, const char* name) {
  if (!std::strcmp(name, "LEN")) return 40;
  if (!std::strcmp(name, "&")) return 18;
  return std::strcmp(name, "SUBSTR") ? 0 : 41;
}

struct RESULT {
  bool ok;
  std::string out;
  SINK sink;
};

RESULT reduce(const std::string& text, const SYNPOLICY& pol, bool names = true) {
  RESULT r{false, "prefix:", {}};
  EXPRHOST host{&r.sink, sinkerror, fewkeywords, names, true};
  r.ok = exprreduce(text, pol, host, r.out);
  return r;
}

TEST(Exprreduce, StepsUnderEachPolicy) {
  struct Case {
    const char* text;
    const SYNPOLICY* pol;
    bool names;
    const char* out;
  } cases[] = {
      {"A+B*2", &synkestra, true, "\\0,1,14,B,|2\a\\0,1,12,A,\\0\a"},
      {"A+B*2", &synengine, true, "\\A,1,14,B,|2\a\\A,1,12,A,\\A\a"},
      {"LEN(a)+substr(b,1,2)", &synengine, true, "\\A,40.LEN,A\a\\B,41.SUBSTR,B,|1,|2\a\\A,1,12,\\A,\\B\a"},
      {"LEN(a)", &synkestra, false, "\\0,40.,A\a"},
      {"ARR[2]", &synkestra, false, "\\0,17.,ARR,|2\a"},
      {"-(A+B)", &synkestra, true, "\\0,1,12,A,B\a\\0,1,13,|0,\\0\a"},
      {"'a\\0'+C", &synkestra, true, "\\0,1,12,'a\\0',C\a"},   // a quoted backslash is no temporary
      {".5", &synengine, true, "#.5"},
      {"x->y", &synkestra, true, "X->Y"},
  };
  for (const Case& c : cases) {
    RESULT r = reduce(c.text, *c.pol, c.names);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.out, std::string("prefix:") + c.out) << c.text;
    EXPECT_TRUE(r.sink.errors.empty()) << c.text;
  }
}

// Errors go to the sink with their number, and nothing of the expression is appended.
TEST(Exprreduce, ErrorsToTheSink) {
  struct Case {
    const char* text;
    int num;
    const char* msg;
  } cases[] = {
      {"(A+B", 101, "()"},   {"A+B)", 101, "()"},  {"'abc", 101, "'\""},
      {"A+", 104, ""},       {"LEN(,A)", 104, ""},   {"NOFUNC(1)", 79, "NOFUNC"},
      // a number literal is read whole or refused: no tail that is not an exponent
      {"1e", 103, "1e"},     {"1d5", 103, "1d5"},    {"0x10", 103, "0x10"},
      {"1.2.3", 103, "1.2.3"}, {"A+-2q", 103, "-2q"},
  };
  for (const Case& c : cases) {
    RESULT r = reduce(c.text, synkestra);
    ASSERT_EQ(r.sink.errors.size(), 1u) << c.text;
    EXPECT_EQ(r.sink.errors[0].first, c.num) << c.text;
    EXPECT_EQ(r.sink.errors[0].second, c.msg) << c.text;
    if (c.num != 79) {
      EXPECT_FALSE(r.ok) << c.text;
      EXPECT_EQ(r.out, "prefix:") << c.text;
    }
  }
}

// The policy's count of temporaries: the one past the last is message 80; KESTRA stops there,
// the engine goes on from the first temporary.
TEST(Exprreduce, TemporariesRunOut) {
  for (const SYNPOLICY* pol : {&synkestra, &synengine}) {
    auto chain = [](int calls) {
      std::string t = "A";
      for (int i = 0; i < calls; i++) t = "LEN(" + t + ")+LEN(B)";
      return t;
    };
    // each "LEN(t)+LEN(B)" keeps the left's temporary and takes one more for LEN(B)
    RESULT fits = reduce(chain(pol->temps - 1), *pol);
    EXPECT_TRUE(fits.ok) << pol->temps;
    EXPECT_TRUE(fits.sink.errors.empty()) << pol->temps;
    RESULT over = reduce(chain(pol->temps), *pol);
    ASSERT_EQ(over.sink.errors.size(), 1u);
    EXPECT_EQ(over.sink.errors[0].first, 80);
    EXPECT_EQ(over.ok, pol->tempwrap) << pol->temps;
    if (pol->tempwrap) {   // the temporary after the last is the first again
      std::string again = std::string("\\") + pol->temp0 + ",40.LEN,B\a";
      EXPECT_NE(over.out.find(again, fits.out.size()), std::string::npos);
    } else {
      EXPECT_EQ(over.out, "prefix:");
    }
  }
}

// A host that records the names it binds and the operands it is asked for.
struct BINDER {
  SINK sink;
  std::vector<std::string> bound;
  int row = 0;
};
int recordbind(void* ctx, std::string& name, char bracket) {
  BINDER& b = *static_cast<BINDER*>(ctx);
  b.bound.push_back(std::string(1, bracket) + name);
  if (name == "O.F") name = "MAIN.O.F";   // a binding may rewrite the name
  return b.row;
}
bool bracketoperand(void* ctx, std::string_view op, std::string& out) {
  if (op == "BAD") {
    sinkerror(&static_cast<BINDER*>(ctx)->sink, 101, "'");
    return false;
  }
  out = "<" + std::string(op) + ">";
  return true;
}
void binderror(void* ctx, int num, const char* text) { sinkerror(&static_cast<BINDER*>(ctx)->sink, num, text); }

RESULT reducebound(const std::string& text, const SYNPOLICY& pol, BINDER& b, bool operand) {
  RESULT r{false, "prefix:", {}};
  EXPRHOST host{&b, binderror, nullptr, true, true, operand ? bracketoperand : nullptr, recordbind};
  r.ok = exprreduce(text, pol, host, r.out);
  r.sink = b.sink;
  return r;
}

// The runtime's operand rule and name binding: every operand token comes from the callback,
// a call's name is written whatever row it binds to, an array's name as bound; an error from
// the callback stops the reduction.
TEST(Exprreduce, OperandAndBindingCallbacks) {
  BINDER b;
  RESULT r = reducebound("f(x,-1)+a[2]", synengine, b, true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "prefix:\\A,0.F,<x>,<-1>\a\\B,17.AREAD,A,<2>\a\\A,1,12,<\\A>,<\\B>\a");
  EXPECT_EQ(b.bound, (std::vector<std::string>{"(F", "[A"}));
  BINDER bad;
  r = reducebound("F(1)+BAD", synkestra, bad, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "prefix:");
  ASSERT_EQ(r.sink.errors.size(), 1u);
  EXPECT_EQ(r.sink.errors[0].first, 101);
}

// The engine's call names take in ".", two-byte characters and a leading "&"; KESTRA's stop
// at them.
TEST(Exprreduce, WideCallNames) {
  struct Case {
    const char* text;
    const char* engine;   // the names bound under each policy
    const char* kestra;
  } cases[] = {
      {"O.F(1)", "(O.F", "(F"},
      {"&F(1)", "(&F", "(F"},
      {"&(X)", "(&", "(&"},
      {"\xA4\x40X(1)", "(\xA4\x40X", "(X"},
      {"X\xA4\xA1(1)", "(X\xA4\xA1", ""},    // KESTRA: a grouping bracket after a character
      {"X\xA4\x40(1)", "", ""},                // a second byte that is no name character
  };
  for (const Case& c : cases) {
    for (const SYNPOLICY* pol : {&synengine, &synkestra}) {
      BINDER b;
      b.row = 5;
      reducebound(c.text, *pol, b, false);
      std::string want = pol == &synengine ? c.engine : c.kestra;
      EXPECT_EQ(b.bound, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want})
          << c.text << (pol == &synengine ? " engine" : " kestra");
    }
  }
  BINDER b;
  RESULT r = reducebound("O.F(1)", synengine, b, false);
  EXPECT_EQ(r.out, "prefix:\\A,0.MAIN.O.F,|1\a");
}

// Array reads: the engine writes the first two subscripts, empty ones too; KESTRA reads them
// as call arguments. The engine reads "&(X).M" as "&(X,"M")".
TEST(Exprreduce, ArrayReadsAndMacroMembers) {
  struct Case {
    const char* text;
    const char* engine;
    const char* kestra;   // null: message 104
  } cases[] = {
      {"A[1,2,3]", "\\A,17.AREAD,A,|1,|2\a", "\\0,17.AREAD,A,|1,|2,|3\a"},
      {"A[]", "\\A,17.AREAD,A,\a", "\\0,17.AREAD,A\a"},
      {"A[1,]", "\\A,17.AREAD,A,|1,\a", "\\0,17.AREAD,A,|1\a"},
      {"A[,2]", "\\A,17.AREAD,A,,|2\a", nullptr},
      {"&(X).M", "\\A,18.&,X,\"M\"\a", "\\0,18.&,X\a"},
      {"&(X).M+1", "\\A,18.&,X,\"M+1\"\a", "\\0,18.&,X\a\\0,1,12,\\0.M,|1\a"},
  };
  for (const Case& c : cases) {
    RESULT e = reduce(c.text, synengine);
    EXPECT_TRUE(e.ok) << c.text;
    EXPECT_EQ(e.out, std::string("prefix:") + c.engine) << c.text;
    RESULT k = reduce(c.text, synkestra);
    EXPECT_EQ(k.ok, c.kestra != nullptr) << c.text;
    EXPECT_EQ(k.out, std::string("prefix:") + (c.kestra ? c.kestra : "")) << c.text;
  }
}

// On an error the engine keeps the steps written before it; KESTRA appends nothing. A lone
// operand's open quote is reported under the engine's policy only when errors are displayed.
TEST(Exprreduce, ErrorsKeepStepsAndQuietQuotes) {
  RESULT e = reduce("LEN(A)+(C+)", synengine);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.out, "prefix:\\A,40.LEN,A\a");
  RESULT k = reduce("LEN(A)+(C+)", synkestra);
  EXPECT_FALSE(k.ok);
  EXPECT_EQ(k.out, "prefix:");
  for (const SYNPOLICY* pol : {&synengine, &synkestra}) {
    for (bool display : {true, false}) {
      RESULT r{false, "prefix:", {}};
      EXPRHOST host{&r.sink, sinkerror, fewkeywords, true, display};
      r.ok = exprreduce("'abc", *pol, host, r.out);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.out, "prefix:");
      EXPECT_EQ(r.sink.errors.size(), display || !pol->quietquote ? 1u : 0u) << display;
    }
  }
}

}  // namespace
