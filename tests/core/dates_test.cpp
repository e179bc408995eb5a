// Date values: day numbers, validation, arithmetic and the DATE_TYPE layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/datetext.h"
#include "langcore/dates.h"

namespace {

// Checks dates held as eight-character yyyymmdd texts: their conversion to day numbers and back,
// arithmetic on them, and writing and reading them in the eight DATE_TYPE layouts. A date that is
// invalid or out of range comes back as eight blanks, or as 0 where a number is returned, and the
// cases rely on that throughout. The layout tests pass a CORESET holding the layout, the century
// limit and the rule set, while the day-number functions take the rule set as an argument.
std::string str(const DTYPE& v) { return v.d; }
// Goes through ctypetext because an empty CTYPE has a null text, which std::string must not be
// built from.
std::string str(const CTYPE& c) { return ctypetext(c); }

CORESET layout(int datetype, int century = 30) {
  CORESET s;
  s.datetype = datetype;
  s.century = century;
  return s;
}

}  // namespace

TEST(Dates, DayNumbersAndWeekdays) {
  // The plain Gregorian count for this date is 731464; the 15 extra are the numbers skipped after
  // the non-leap century years 100 to 1900.
  EXPECT_EQ(datetoday("20030906"), 731479u);
  // Weekdays run from Sunday as 1 to Saturday as 7. 731479 is a multiple of 7 and gives 7, and the
  // next number gives 1.
  EXPECT_EQ(dateweekday("20030906"), 7);
  EXPECT_EQ(dateweekday("20030907"), 1);
  EXPECT_EQ(datetoday("00010101"), 1u);
  EXPECT_EQ(str(daytodate(1)), "00010101");
  EXPECT_EQ(str(daytodate(731479)), "20030906");
  EXPECT_EQ(datediff("20030907", "20030906"), 1);
  // The result is the first date minus the second, so it is negative here; the span holds 29
  // February 2004, hence 366.
  EXPECT_EQ(datediff("20030906", "20040906"), -366);
}

TEST(Dates, InvalidTextsGiveZero) {
  // Covers leap years, year, month and day zero, values too high, texts under eight characters,
  // and blanks or letters among the digits. In "20001 01" and "2000011 " the blank stands in the
  // units place, unlike the blank tens that datecheck accepts in CheckAndCopy.
  const char* bad[] = {"19000229", "20010229", "00000101", "20001301", "20000001", "20000100",
                       "20000431", "2000010",  "        ", "20001 01", "2000011 ", "2000-1-1",
                       "20O00101", nullptr};
  for (const char* t : bad) {
    EXPECT_EQ(datetoday(t), 0u) << (t ? t : "null");
    EXPECT_EQ(dateweekday(t), 0) << (t ? t : "null");
    EXPECT_EQ(str(datecheck(t)), "        ") << (t ? t : "null");
  }
  EXPECT_NE(datetoday("20000229"), 0u);
  EXPECT_NE(datetoday("20000229xyz"), 0u);   // only the first 8 characters count
}

TEST(Dates, SkippedNumberAfterNonLeapCentury) {
  // 19001231 is 693974 and 19010101 is 693976, so 693975 belongs to no date. Arithmetic that lands
  // on it gives blanks, and adding 2 steps over it.
  uint32_t dec31 = datetoday("19001231"), jan1 = datetoday("19010101");
  EXPECT_EQ(jan1, dec31 + 2);
  EXPECT_EQ(str(daytodate(dec31 + 1)), "        ");
  EXPECT_EQ(str(daytodate(datetoday("21001231") + 1)), "        ");
  EXPECT_EQ(datetoday("20010101"), datetoday("20001231") + 1);   // 2000 is a leap year
  EXPECT_EQ(str(dateadd("19001231", 1)), "        ");
  EXPECT_EQ(str(dateadd("19001231", 2)), "19010101");
}

// Every date of the four-digit years converts to its number and back; numbers run without
// gaps except for the one skipped after each non-leap century year.
TEST(Dates, RoundTripEveryDate) {
  // Starting at 0 makes the loop expect number 1 for 00010101.
  uint32_t prev = 0;
  int bad = 0;
  for (int y = 1; y <= 9999; y++) {
    for (int m = 1; m <= 12; m++) {
      int last = m == 2 ? ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 29 : 28)
                        : (m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31);
      for (int d = 1; d <= last; d++) {
        // Builds yyyymmdd digit by digit, with leading zeros and a closing NUL.
        char t[9] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                     char('0' + y % 10),   char('0' + m / 10),       char('0' + m % 10),
                     char('0' + d / 10),   char('0' + d % 10),       0};
        uint32_t n = datetoday(t);
        // The step is 2 on 1 January 1901, as 1900 % 400 is 300, but 1 in 2001, as 2000 % 400 is
        // 0. Year 1 also gets 1, because 0 % 400 is 0.
        uint32_t step = (m == 1 && d == 1 && y % 100 == 1 && (y - 1) % 400 != 0) ? 2 : 1;
        // Comparing nine bytes checks the NUL after the eight digits too.
        if (n != prev + step || std::memcmp(daytodate(n).d, t, 9) != 0) {
          // Only the first four mismatches are printed, while bad goes on counting them for the
          // check after the loops.
          if (++bad < 5) ADD_FAILURE() << t << " -> " << n;
        }
        // Following the actual number, even after a mismatch, keeps one wrong value from failing
        // every later date.
        prev = n;
      }
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(str(daytodate(prev + 1)), "        ");   // past 99991231
  EXPECT_EQ(str(daytodate(UINT32_MAX)), "        ");
}

TEST(Dates, CheckAndCopy) {
  EXPECT_EQ(str(datecheck("2003 9 6")), "20030906");   // blank tens of month and day
  EXPECT_EQ(str(datecheck("20031231rest")), "20031231");
  // datecopy takes the first eight characters without checking that they form a date, but a
  // shorter text gives blanks.
  EXPECT_EQ(str(datecopy("abcdefghij")), "abcdefgh");
  EXPECT_EQ(str(datecopy("abcdefg")), "        ");
  EXPECT_EQ(str(datecopy(nullptr)), "        ");
  EXPECT_EQ(str(dateblank()), "        ");
}

TEST(Dates, Arithmetic) {
  struct {
    const char* date;
    int64_t n;
    const char* sum;
  } cases[] = {
      {"20000228", 1, "20000229"}, {"20000228", 2, "20000301"}, {"20031231", 1, "20040101"},
      {"20040301", -1, "20040229"}, {"00010101", -1, "        "}, {"99991231", 1, "        "},
      {"20030906", 0, "20030906"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(dateadd(c.date, c.n)), c.sum) << c.date << " + " << c.n;
    // Subtracting the negated count must match the addition, so each row tests both functions.
    EXPECT_EQ(str(datesub(c.date, -c.n)), c.sum) << c.date << " - " << -c.n;
  }
  // INT64_MIN has no positive counterpart in int64_t, so turning this subtraction into an addition
  // by negating the count would overflow; the expected answer is blanks.
  EXPECT_EQ(str(datesub("20030906", INT64_MIN)), "        ");
}

TEST(Dates, MonthLastDay) {
  // Stepping back one day from the next month's first would fail for December 1900: 693976 - 1 is
  // the skipped 693975. December 9999 has no next month in range at all.
  struct {
    const char* date;
    const char* last;
  } cases[] = {
      {"20000215", "20000229"}, {"19000201", "19000228"}, {"20010210", "20010228"},
      {"20031205", "20031231"}, {"20030430", "20030430"}, {"99991201", "99991231"},
      {"19001215", "19001231"}, {"21001201", "21001231"},   // next to a skipped day number
      {"2000 215", "20000229"}, {"200302",   "20030228"},   // the day is not read
      {"        ", "        "}, {"20031301", "        "}, {"2003", "        "}, {nullptr, "        "},
  };
  for (const auto& c : cases) EXPECT_EQ(str(monthlastday(c.date)), c.last) << (c.date ? c.date : "null");
}

TEST(DateLayouts, BothModesEveryLayout) {
  // Layouts 7 and 8 show Minguo years, 2003 - 1911 = 92, in two and three places. From 1911 back
  // the display form has no year 0 and runs one lower than the plain form: 1905 is -7 in mode 0
  // and -6 in mode 2. So the two forms run out of places in different years.
  struct {
    int type;
    const char* date;
    const char* shown;   // mode 0
    const char* plain;   // mode 2
  } cases[] = {
      {1, "20030906", "09/06/03", "030906"},
      {2, "20030906", "09/06/2003", "20030906"},
      {3, "20030906", "06/09/03", "030906"},
      {4, "20030906", "06/09/2003", "20030906"},
      {5, "20030906", "03.09.06", "030906"},
      {6, "20030906", "2003.09.06", "20030906"},
      {7, "20030906", "92.09.06", "920906"},
      {8, "20030906", " 92.09.06", " 920906"},
      {8, "20110101", "100.01.01", "1000101"},
      {7, "19120101", " 1.01.01", " 10101"},
      {7, "19110101", "-1.01.01", " 00101"},   // no Minguo year 0 in the display form
      {8, "19110101", " -1.01.01", "  00101"},
      {8, "19050101", " -7.01.01", " -60101"},
      {7, "19020101", "**.01.01", "-90101"},   // -10 does not fit two places
      {7, "19010101", "  .01.01", "**0101"},   // below -10: blank in the display form
      {7, "19000101", "  .01.01", "  0101"},
      {8, "18110101", "   .01.01", "***0101"},
      {8, "18100101", "   .01.01", "   0101"},
      {7, "20110101", "**.01.01", "**0101"},   // Minguo 100 needs three places
      {1, "        ", "  /  /  ", "      "},
      {7, "        ", "  .  .  ", "      "},
      {0, "20030906", "09/06/03", "030906"},   // outside 1 to 8: layout 1
      {9, "20030906", "09/06/03", "030906"},
  };
  for (const auto& c : cases) {
    CORESET s = layout(c.type);
    EXPECT_EQ(str(datetotext(c.date, 0, s)), c.shown) << c.type << " " << c.date;
    EXPECT_EQ(str(datedisplay(c.date, s)), c.shown) << c.type << " " << c.date;
    EXPECT_EQ(str(datetotext(c.date, 2, s)), c.plain) << c.type << " " << c.date;
  }
  // A text under eight characters or a null gives eight blanks in either mode, whereas a blank
  // date of full length keeps the layout's separators in mode 0.
  EXPECT_EQ(str(datetotext("2003090", 0, layout(2))), "        ");
  EXPECT_EQ(str(datetotext(nullptr, 2, layout(2))), "        ");
}

TEST(DateLayouts, ReadBackEveryLayout) {
  const char* dates[] = {"20030906", "19310101", "20291231", "19120229", "19110101", "19050101",
                         "18130315", "20991231"};
  for (int type = 1; type <= 8; type++) {
    CORESET s = layout(type);
    for (const char* d : dates) {
      int y = std::atoi(std::string(d, 4).c_str());
      bool twodigit = type == 1 || type == 3 || type == 5;
      // With CENTURY at 30, two digits can only mean 1931 to 2030, so other years cannot survive
      // the round trip.
      if (twodigit && (y < 1931 || y > 2030)) continue;      // outside the CENTURY window
      // The display form sets the lower limit: 1903 is -9 and fits, 1902 is -10 and does not. At
      // the top, 2010 is 99.
      if (type == 7 && (y < 1903 || y > 2010)) continue;     // outside two Minguo places
      // With three places the same limits are 1813, shown as -99, and 2910, shown as 999.
      if (type == 8 && (y < 1813 || y > 2910)) continue;
      for (int mode : {0, 2}) {
        CTYPE shown = datetotext(d, mode, s);
        EXPECT_EQ(str(texttodate(shown.text, mode, s)), d)
            << "type " << type << " mode " << mode << " " << ctypetext(shown);
      }
    }
  }
}

TEST(DateLayouts, Reading) {
  // The mode decides what a negative Minguo year means: -1 is 1911 in the display form but 1910 in
  // the plain form, where 0 stands for 1911.
  struct {
    int type, mode;
    const char* text;
    const char* date;
  } cases[] = {
      {1, 0, "12/31/31", "19311231"},   // above CENTURY: 19yy
      {1, 0, "12/31/30", "20301231"},   // CENTURY itself: 20yy
      {1, 0, "12/31/00", "20001231"},
      {1, 0, "12/31/ 5", "00051231"},   // blank year start: the century stays blank
      {1, 0, "12/31/  ", "        "},
      {1, 0, " 1/ 5/03", "20030105"},
      {1, 2, "031231", "20031231"},
      {3, 0, "31/12/99", "19991231"},
      {5, 0, "99.12.31", "19991231"},
      {2, 0, "02/29/1900", "        "},
      {4, 0, "29/02/2000", "20000229"},
      {6, 0, "2003.09.06", "20030906"},
      {7, 0, "92.09.06", "20030906"},
      {7, 0, "-1.01.01", "19110101"},   // Minguo -1 is 1911
      {7, 2, " 00101", "19110101"},
      {7, 2, "-10101", "19100101"},
      {8, 0, " -7.01.01", "19050101"},
      {8, 2, " 920906", "20030906"},
      {7, 0, "  .09.06", "        "},   // no year
      {7, 0, "**.09.06", "        "},
      {7, 0, "9x.09.06", "        "},
      {2, 0, "12/31", "        "},       // 5 characters or fewer
      {2, 0, "12/31/", "        "},     // missing places read as blanks: year 0
      {1, 0, "13/01/03", "        "},
      {1, 0, "ab/cd/ef", "        "},
  };
  for (const auto& c : cases) {
    CORESET s = layout(c.type);
    EXPECT_EQ(str(texttodate(c.text, c.mode, s)), c.date) << c.type << " " << c.text;
  }
  // Raising CENTURY to 60 moves year 50 below the limit, giving 2050; under the default of 30 it
  // would be 1950.
  EXPECT_EQ(str(texttodate("12/31/50", 0, layout(1, 60))), "20501231");
  EXPECT_EQ(str(texttodate(nullptr, 0, layout(1))), "        ");
}

TEST(DateLayouts, Valid) {
  // datevalid takes no mode, so separated and plain texts must both pass. Null, empty and
  // separators-only texts count as valid, although they hold no date.
  struct {
    int type;
    const char* text;
    bool valid;
  } cases[] = {
      {1, "  /  /  ", true}, {1, "", true},          {1, nullptr, true},     {7, "  .  .  ", true},
      {1, "12/31/03", true}, {1, "02/30/03", false}, {1, "031231", true},    {1, "033112", false},
      {2, "12/31/2003", true}, {7, "92.09.06", true}, {8, " 92.09.06", true}, {8, "1/1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(datevalid(c.text, layout(c.type)), c.valid) << c.type << " " << (c.text ? c.text : "null");
}

// The engine's rules beside KESTRA's: day numbers without the skipped number after 1900, and the
// two-digit year equal to CENTURY read as 19yy.
TEST(DateRules, EngineRulesBesideKestras) {
  struct {
    const char* date;
    uint32_t kestra, engine;
    int kweekday, eweekday;
  } days[] = {
      {"00010101", 1, 1, 1, 2},
      {"19001231", 693974, 693960, 1, 2},
      {"19010101", 693976, 693961, 3, 3},   // KESTRA skips one number after 1900
      {"20000101", 730135, 730120, 7, 7},
  };
  for (const auto& d : days) {
    // Without a rules argument the KESTRA numbering applies, so the other tests in this file
    // depend on that default.
    EXPECT_EQ(datetoday(d.date), d.kestra) << d.date;
    EXPECT_EQ(datetoday(d.date, ENGINERULES), d.engine) << d.date;
    EXPECT_EQ(str(daytodate(d.engine, ENGINERULES)), d.date);
    EXPECT_EQ(dateweekday(d.date), d.kweekday) << d.date;
    // The two rule sets disagree on weekdays before 1901, as 00010101 shows with 1 against 2, and
    // agree on the rows from 19010101 on, where the 15 skipped numbers shift KESTRA's count by two
    // weeks and a day.
    EXPECT_EQ(dateweekday(d.date, ENGINERULES), d.eweekday) << d.date;
  }
  EXPECT_EQ(str(dateadd("19001231", 1, ENGINERULES)), "19010101");
  EXPECT_EQ(datediff("19010101", "19001231", ENGINERULES), 1);

  CORESET engine = layout(1);
  // Reading text takes its rule set from the CORESET. Only year 30, equal to CENTURY, changes:
  // 2030 under KESTRA's rules and 1930 under the engine's.
  engine.rules = ENGINERULES;
  struct {
    const char* text;
    const char* kestra;
    const char* engine;
  } years[] = {{"12/31/29", "20291231", "20291231"},
               {"12/31/30", "20301231", "19301231"},
               {"12/31/31", "19311231", "19311231"}};
  for (const auto& y : years) {
    EXPECT_EQ(str(texttodate(y.text, 0, layout(1))), y.kestra) << y.text;
    EXPECT_EQ(str(texttodate(y.text, 0, engine)), y.engine) << y.text;
  }
}
