// The engine's own rows of its value built-ins: what it reports where KESTRA's built-ins say
// nothing, names from the host's message texts, and arguments it changes in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace {

using Lines = std::vector<std::string>;

using TvBuiltins = HostTest;

// A reported error ends the program (no TRY): each case is a program of its own.
TEST_F(TvBuiltins, OutOfRangeAndBadDigitsAreReported) {
  for (const char* p : {"? CHINNUM(-1)\n", "? CHINNUM(1000000000)\n"}) {
    EXPECT_TRUE(run(p).empty()) << p;
    EXPECT_EQ(errors("80 CHINNUM"), 1) << p;
  }
  run("H = '1g'\n? HEXTODEC(H)\n");
  EXPECT_EQ(errors("121 HEXTODEC"), 1);
  EXPECT_EQ(run("H = 'f0'\n? STR(HEXTODEC(H),4)\n? H\n"), (Lines{" 240", "F0"}));
  EXPECT_EQ(errors("121"), 0);
}

TEST_F(TvBuiltins, DayAndMonthNamesComeFromTheHost) {
  static const char days[] = "Sun,Mon,Tue,Wed,Thu,Fri,Sat", months[] = "Jan,Feb";
  host->answer["hostmsgtext"] = [](const TvArgs& a) -> intptr_t {
    return a[0] == 65 ? intptr_t(days) : a[0] == 66 ? intptr_t(months) : 0;
  };
  EXPECT_EQ(run("? CDOW(STOD('20240106'))\n? CMONTH(STOD('20240229'))\n"
                "? '['+CMONTH(STOD('20240315'))+']'\n"),
            (Lines{"Sat", "Feb", "[]"}));   // fewer pieces than the month: empty
}

// MAX and MIN of values they cannot compare keep to the first argument's type.
TEST_F(TvBuiltins, MaxMinOfMixedTypesStayInTheFirstType) {
  EXPECT_EQ(run("? STR(MAX(3,'x'),2)\n? '['+MIN('a',2)+']'\n? STR(MIN(5,4),2)\n"),
            (Lines{" 3", "[]", " 4"}));
}

}  // namespace

// A number built-in over literals, locals and temporaries is worked out without the general
// call; over public variables it takes the general call. Both give the same value, and a value
// of another type or a missing argument is reported alike.
TEST_F(TvBuiltins, NumberBuiltInsGiveTheSameOverEveryKindOfArgument) {
  struct Case {
    const char* call;   // over A and B
    const char *a, *b;
    Lines said;
    const char* error;   // the first error reported, "" for none
  };
  const Case cases[] = {
      {"MOD(A, B)", "7", "3", {"1.000"}, ""},
      {"MOD(A, B)", "-7", "3", {"-1.000"}, ""},
      {"MOD(A, B)", "7.9", "-2", {"1.000"}, ""},
      {"MOD(A, B)", "7", "0", {"0.000"}, ""},
      {"MOD(A, B)", "1000000000000", "7", {"1.000"}, ""},
      {"MOD(A, B)", "2147483647.5", "10", {"7.000"}, ""},
      {"MOD(A, B)", "-2147483648.5", "10", {"-8.000"}, ""},
      {"MOD(A, B)", "-3000000000", "10", {"-8.000"}, ""},
      {"MOD(A, B)", "-2147483648", "-1", {"0.000"}, ""},
      {"MOD(A, B)", "'7'", "3", {}, "91 MOD"},
      {"MOD(A, B)", "7", ".T.", {}, "91 MOD"},
      {"MOD(A)", "7", "3", {}, "121 MOD"},
      {"DIVI(A, B)", "7", "0", {"0.000"}, ""},
      {"DIVI(A, B)", "-7", "2", {"-3.500"}, ""},
      {"POW(A, B)", "2", "-2", {"0.250"}, ""},
      {"INT(A)", "-2.5", "0", {"-2.000"}, ""},
      {"INT(A)", "2.9999999999999", "0", {"3.000"}, ""},
      {"INTA(A)", "-2.1", "0", {"-3.000"}, ""},
      {"ABS(A)", "-3.25", "0", {"3.250"}, ""},
      {"SQRT(A)", "2", "0", {"1.414"}, ""},
      {"EXP(A)", "1", "0", {"2.718"}, ""},
      {"LOG(A)", "10", "0", {"2.303"}, ""},
      {"ABS(A)", "'x'", "0", {}, "91 ABS"},
      {"MOD(A, 4) + B * ABS(A)", "-7", "2", {"11.000"}, ""},
      {"MOD(A, 4) + B", "7", "'x'", {}, "90 "},
  };
  for (const Case& c : cases) {
    const std::string show = std::string("? STR(") + c.call + ", 12, 3)\n";
    const std::string forms[] = {
        std::string("A = ") + c.a + "\nB = " + c.b + "\n" + show,                           // locals
        std::string("A = ") + c.a + "\nB = " + c.b + "\nX = 0\nX = " + c.call + "\n? STR(X, 12, 3)\n",
        std::string("PUBLIC A, B\nA = ") + c.a + "\nB = " + c.b + "\n" + show,              // general
    };
    for (const std::string& p : forms) {
      Lines said = run(p);
      for (std::string& s : said) s.erase(0, s.find_first_not_of(' '));
      EXPECT_EQ(said, c.said) << p;
      std::string first = host->errors.empty() ? "" : host->errors[0];
      EXPECT_EQ(first.compare(0, std::strlen(c.error), c.error), 0) << p << " gave " << first;
      EXPECT_EQ(host->errors.empty(), !*c.error) << p;
    }
  }
  // conditions over such calls, worked out directly or (a text in a step) by the general run
  for (const char* b : {"2", "'x'"}) {
    const std::string cond = std::string("B = ") + b +
                             "\nI = 0\nDO WHILE I < 6\n  I = I + 1\n  IF MOD(I, 3) + B = 2\n    ? I\n  ENDIF\nENDDO\n";
    Lines local = run("A = 0\n" + cond);
    std::vector<std::string> localerrors = host->errors;
    EXPECT_EQ(run("PUBLIC I, B\n" + cond), local) << cond;
    EXPECT_EQ(host->errors, localerrors) << cond;
    if (*b == '2') EXPECT_EQ(local, (Lines{"3", "6"}));
    else EXPECT_EQ(localerrors.size(), 1u);
  }
  // literals and temporaries
  EXPECT_EQ(run("? STR(MOD(7, 0), 4)\n? STR(MOD(17, 5) + MOD(-9, 4), 4)\n? STR(MOD(ABS(-9), 4), 4)\n"),
            (Lines{"   0", "   1", "   1"}));
  EXPECT_TRUE(host->errors.empty());
}
