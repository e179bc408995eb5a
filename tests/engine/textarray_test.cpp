// The engine's own rows of the text and array built-ins beyond the value tables: arguments
// changed in place, the limits' messages, and host arrays reached through the element
// callbacks (the element key "[" and a 0-based 32-bit index).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace {

using Lines = std::vector<std::string>;

using TvTextArray = HostTest;

// Both built-ins rewrite the variable passed to them, so the program prints it again after the
// call: VAL leaves '1,234.5' without its comma, and GETENV leaves the name in upper case, which is
// how 'tvtestvar' finds TVTESTVAR. An unset name gives empty text.
TEST_F(TvTextArray, ValAndGetenvChangeTheirArgumentsVariable) {
  setenv("TVTESTVAR", "found", 1);
  EXPECT_EQ(run("V = '1,234.5'\n? STR(VAL(V),8,1)\n? V\n"
                "E = 'tvtestvar'\n? GETENV(E)\n? E\n? '['+GETENV('NO_SUCH_TV_VAR')+']'\n"),
            (Lines{"  1234.5", "1234.5", "found", "TVTESTVAR", "[]"}));
  unsetenv("TVTESTVAR");
}

TEST_F(TvTextArray, EmptyTypeAndLimits) {
  EXPECT_EQ(run("ARRAY('Q',1)\n? IIF(EMPTY(Q[1]),'T','F')\n? TYPE('NOSUCHVAR+1')\n? TYPE('DATE()')\n"),
            (Lines{"T", "U", "D"}));
  // Checked before the failing cases: TYPE answers U for an unknown variable without reporting an
  // error.
  EXPECT_TRUE(host->errors.empty());
  // The name in a message can differ from the built-in's: STRMID reports STDMID and STRTRAN
  // reports STRREPL.
  struct Case {
    const char* program;
    const char* error;
  } cases[] = {
      {"? CSUBSTR('abc',300000)\n", "106 CSUBSTR"},
      {"? REPLICATE('ab',200000)\n", "106 strreplicate"},
      {"? VAL(REPLICATE('1',36))\n", "80 VAL"},
      {"? AT('a')\n", "121 AT"},
      {"? STRMID(1,2)\n", "91 STDMID"},
      {"? STRTRAN('a',1)\n", "91 STRREPL"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(run(c.program).empty()) << c.program;
    EXPECT_EQ(errors(c.error), 1) << c.program;
  }
  // The accepted side of VAL's limit: 35 digits convert, while the 36 above are refused.
  EXPECT_EQ(run("? STR(LEN(VAL(REPLICATE('1',35))),2)\n"), Lines{" 0"});   // LEN of a number: no text
}

// ARRAY takes the variable's name as text, in either case, and turns the public number 5 into a
// two-element list whose new elements have type U.
TEST_F(TvTextArray, ArrayReplacesAVariableAndRefusesBadTargets) {
  EXPECT_EQ(run("PUBLIC Q\nQ = 5\nARRAY('q',2)\n? STR(LEN(Q),2)\n? TYPE('Q[1]')\n"), (Lines{" 2", "U"}));
  // The NEST messages come from a second index into an element that holds no list. Indexes in
  // programs start at 1, so ADEL at 0 is refused.
  struct Case {
    const char* program;
    const char* error;
  } cases[] = {
      {"X = 1\n? AREAD(X,1)\n", "75 ARRAY READ"},
      {"ARRAY('Q',2)\n? AREAD(Q,1,1)\n", "75 NEST ARRAY READ"},
      {"ARRAY('Q',2)\nASET(Q,1,'x')\nASET(Q,1,1,'y')\n", "75 NEST ARRAY SET"},
      {"X = 1\nAINS(X,1)\n", "75 AINS"},
      {"ARRAY('Q',2)\nADEL(Q,0)\n", "75 ADEL"},
      {"ARRAY('Q',2)\nAFILL(Q,1,0)\n", "75 AFILL()"},
      {"MTOA('a','b')\n", "75 MTOA()"},
      {"? ATOM('a')\n", "75 ATOM()"},
      {"ARRAY('Q',20000)\n", "106 ARRAY"},
  };
  for (const Case& c : cases) {
    run(c.program);
    EXPECT_EQ(errors(c.error), 1) << c.program;
  }
}

// A host array: elements through hostmember, hostitemset, hostitemcount, hostiteminsert and
// hostitemdelete, each keyed by "[" and the 0-based index.
TEST_F(TvTextArray, HostArraysGoThroughTheElementCallbacks) {
  std::vector<std::string> items = {"one", "two", "three"};
  std::vector<std::string> keys;
  // hostmember returns a pointer into this text, so it must outlive the callback; the next
  // hostmember call overwrites it.
  static std::string answer;
  // Decodes the four bytes after '[', lowest first, and records the index: element 2 arrives as 1,
  // 0, 0, 0 and gives 1.
  auto index = [&](intptr_t key) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    EXPECT_EQ(k[0], '[');
    keys.push_back(std::to_string(k[1] | k[2] << 8 | k[3] << 16 | k[4] << 24));
    return size_t(k[1] | k[2] << 8 | k[3] << 16 | k[4] << 24);
  };
  host->answer["hostitemcount"] = [&](const TvArgs&) -> intptr_t { return intptr_t(items.size()); };
  host->answer["hostmember"] = [&](const TvArgs& a) -> intptr_t {
    size_t i = index(a[1]);
    answer = "C" + (i < items.size() ? items[i] : std::string());
    return intptr_t(answer.c_str());
  };
  host->answer["hostitemset"] = [&](const TvArgs& a) -> intptr_t {
    size_t i = index(a[1]);
    if (i >= items.size()) items.resize(i + 1);
    items[i] = reinterpret_cast<const char*>(a[2]);
    return 0;
  };
  // Start and count come as plain numbers here, not as a '[' key; a count running past the end is
  // cut to it.
  host->answer["hostitemdelete"] = [&](const TvArgs& a) -> intptr_t {
    items.erase(items.begin() + a[1], items.begin() + std::min<intptr_t>(a[1] + a[2], intptr_t(items.size())));
    return 0;
  };
  host->answer["hostiteminsert"] = [&](const TvArgs& a) -> intptr_t {
    items.insert(items.begin() + std::min<intptr_t>(a[1], intptr_t(items.size())), "");
    return 0;
  };
  TV_CALL(&host->ctx, setvariable)(&host->ctx, "H", reinterpret_cast<void*>(intptr_t(77)), 'a');
  EXPECT_EQ(run("? STR(LEN(H),2)\n? AREAD(H,2)\nASET(H,1,'uno')\n? STRTRAN(ATOM(H),CHR(13)+CHR(10),'|')\n"),
            (Lines{" 3", "two", "uno|two|three|"}));
  // LEN asks hostitemcount and passes no key, so the first key is that of AREAD(H,2).
  EXPECT_EQ(keys.front(), "1");
  // Three items less two, plus one empty one, leave 2. ATOM ends each element with CR LF, the last
  // included, hence the closing bar.
  EXPECT_EQ(run("ADEL(H,1,2)\nAINS(H,1)\n? STR(LEN(H),2)\n"
                "MTOA('x'+CHR(10)+'y',H)\n? STRTRAN(ATOM(H),CHR(13)+CHR(10),'|')\n"),
            (Lines{" 2", "x|y|"}));
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
}

}  // namespace
