// The engine's own rows of its value built-ins: what it reports where KESTRA's built-ins say
// nothing, names from the host's message texts, and arguments it changes in place.
#include <gtest/gtest.h>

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
