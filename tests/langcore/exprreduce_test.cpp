// The expression reducer through its pure interface: the policy's temporaries, the keyword and
// error callbacks, and that an error appends nothing.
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

// The policy's count of temporaries: the one past the last is message 80.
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
    RESULT over = reduce(chain(pol->temps), *pol);
    EXPECT_FALSE(over.ok) << pol->temps;
    ASSERT_EQ(over.sink.errors.size(), 1u);
    EXPECT_EQ(over.sink.errors[0].first, 80);
  }
}

}  // namespace
