// Values of the engine: day numbers and date layouts, the object-text parser's tree, lists,
// numbers as texts, the field scrambler, PICTURE formatting and the system variables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "core/scramble.h"
#include "engine/tvint.h"
#include "tests/engine/fakehost.h"

namespace {

// The definitions outlive a single host, so they are reset before start() and again after each
// test. The host is declared before c because c takes the address of its context.
class TvValues : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::defsreset();
    host.start();
  }
  void TearDown() override { tv::defsreset(); }
  FakeHost host{nullptr};
  THREADCTX* c = &host.ctx;
};

// Walks every day from year 1 to year 9999 and compares both conversions and the weekday with
// std::chrono. The offset makes 1970-01-01, day 0 there, day 719163 here; 2000-01-01 is 10957 days
// later, so 730120.
TEST_F(TvValues, DayNumbersOfEveryDateAgreeWithTheProlepticCalendar) {
  using namespace std::chrono;
  // day 1 is 0001-01-01: the ordinal is sys_days + 719163
  const long offset = 719163;
  long checked = 0;
  for (sys_days d = sys_days{year{1} / 1 / 1}; d <= sys_days{year{9999} / 12 / 31}; d += days{1}) {
    year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    long n = long(d.time_since_epoch().count()) + offset;
    // ASSERT rather than EXPECT, so that a wrong rule stops at its first date instead of reporting
    // up to millions of them.
    ASSERT_EQ(long(tv::datetoday(text)), n) << text;
    ASSERT_EQ(tv::daytodate(uint32_t(n)), text);
    // c_encoding counts Sunday as 0, the engine counts it as 1, so Saturday is 7.
    ASSERT_EQ(tv::dateweekday(text), int(weekday{d}.c_encoding()) + 1) << text;
    checked++;
  }
  EXPECT_EQ(checked, 3652059);
  EXPECT_EQ(tv::datetoday("20000101"), 730120u);
  EXPECT_EQ(tv::dateweekday("20000101"), 7);
  EXPECT_EQ(tv::datetoday("19000301") - tv::datetoday("19000228"), 1u);
  // Day 0 stands for no valid date: impossible, short and blank texts all give it, and daytodate
  // turns it back into eight spaces.
  for (const char* bad : {"19000229", "20010229", "20011301", "20010100", "00000101", "2001", "        "})
    EXPECT_EQ(tv::datetoday(bad), 0u) << bad;
  EXPECT_EQ(tv::daytodate(0), "        ");
}

// With a pivot of 30, two-digit years below 30 fall in the 2000s and the rest in the 1900s: 29
// gives 2029, 30 gives 1930.
TEST_F(TvValues, DateLayoutsAndTheYearPivot) {
  EXPECT_EQ(tv::texttodate(1, 30, "01/02/29", 0), "20290102");
  EXPECT_EQ(tv::texttodate(1, 30, "01/02/30", 0), "19300102");
  // Layouts 7 and 8 count years from 1911, so 1999 is written 88 and the pivot plays no part in
  // reading it back; layout 8 pads the year to three places.
  struct Case {
    int layout;
    const char* text;
  } cases[] = {{1, "12/31/99"}, {2, "12/31/1999"}, {3, "31/12/99"}, {4, "31/12/1999"},
               {5, "99.12.31"}, {6, "1999.12.31"}, {7, "88.12.31"}, {8, " 88.12.31"}};
  for (const Case& k : cases) {
    EXPECT_EQ(tv::datetotext(k.layout, "19991231", 0), k.text) << k.layout;
    EXPECT_EQ(tv::texttodate(k.layout, 30, k.text, 0), "19991231") << k.layout;
  }
  EXPECT_EQ(tv::datetotext(1, "        ", 0), "  /  /  ");
}

// CR LF, a lone LF and a lone CR each end one line; tabs part cells, the bell character ends a
// step, and commas part fields. A cell without commas, such as C, stays plain text instead of
// becoming a list of steps.
TEST_F(TvValues, ObjectTextParsesIntoLinesCellsStepsAndFields) {
  tv::Array* a = tv::arraynew();
  tv::arrayparse(c, a, "A,B\tC\r\n\n3.X\t\\A,1,12,'a,b',|1\a\\B,5.F\a\rLAST");
  ASSERT_EQ(tv::arraycount(a), 4);
  tv::Array* l0 = tv::arraynest(a, 0);
  tv::Array* steps = tv::arraynest(l0, 0);
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(tv::arraycount(steps), 1);
  tv::Array* fields = tv::arraynest(steps, 0);
  EXPECT_STREQ(tv::arraytext(fields, 0), "A");
  EXPECT_STREQ(tv::arraytext(fields, 1), "B");
  EXPECT_STREQ(tv::arraytext(l0, 1), "C");
  EXPECT_EQ(tv::arraytype(a, 1), 'U');   // the empty line
  tv::Array* l2 = tv::arraynest(a, 2);
  tv::Array* s2 = tv::arraynest(l2, 1);
  // The bell after 5.F closes the second step and does not open an empty third.
  ASSERT_EQ(tv::arraycount(s2), 2);
  EXPECT_STREQ(tv::arraytext(tv::arraynest(s2, 0), 3), "'a,b'");   // a comma inside quotes
  EXPECT_STREQ(tv::arraytext(tv::arraynest(s2, 1), 1), "5.F");
  EXPECT_STREQ(tv::arraytext(tv::arraynest(a, 3), 0), "LAST");
  tv::arrayfree(a);
}

TEST_F(TvValues, ListsCapTheirIndexAndFreeReplacedValues) {
  tv::Array* a = tv::arraynew();
  // Index 20000 is reported and then cut to the highest one, 16384, so the value is still stored
  // and the count becomes 16385.
  tv::arraysetstr(c, a, 20000, "x");
  EXPECT_EQ(tv::arraycount(a), 16385);
  EXPECT_STREQ(tv::arraytext(a, 16384), "x");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "106 ARRAY ");
  tv::Array* nested = tv::arraynew();
  tv::arraysetstr(c, nested, 0, "inner");
  tv::arrayset(c, a, 1, 'A', nested);
  // The flag hands the nested list over to its element; without it, replacing the element would
  // leave the list unfreed.
  a->e[1].own = true;
  tv::arraysetstr(c, a, 1, "text");   // the nested list is freed (ASan)
  // Type 'a' is a host's handle, not the engine's own list 'A'. This address is made up, so any
  // attempt to free it would fail.
  tv::arraysetptr(c, a, 2, reinterpret_cast<void*>(0x1234), 'a');
  EXPECT_EQ(tv::arraytype(a, 2), 'a');
  EXPECT_EQ(tv::arraytype(a, 99999), 'U');
  tv::arrayfree(a);   // the host handle is not freed
}

TEST_F(TvValues, NumbersAsTexts) {
  EXPECT_EQ(tv::numtostr(c, 1234.5, 10, 2), "   1234.50");
  // Without decimals the number takes four characters, one more than the width, so four stars come
  // back and not three.
  EXPECT_EQ(tv::numtostr(c, 1234.5, 3, 0), "****");   // as long as the text
  EXPECT_EQ(tv::numtostr(c, 2.5, 0, 0), "2.5");
  EXPECT_EQ(tv::numtostr(c, -0.0001, 5, 2), "-0.00");
  // the default form: a large number's whole part, not its eight decimals, meets the limit
  EXPECT_EQ(tv::numtostr(c, 12345678901234, 0, 0), "12345678901234");
  EXPECT_EQ(tv::numtostr(c, 1e20, 0, 0), "100000000000000000000");
  EXPECT_EQ(tv::numtostr(c, 0.125, 0, 0), "0.125");
  host.errors.clear();
  // 1e20 has 21 digits and passes above; 1e21 has 22, which gives empty text and an error.
  EXPECT_EQ(tv::numtostr(c, 1e21, 0, 0), "");
  ASSERT_EQ(host.errors.size(), 1u);
  host.errors.clear();
  EXPECT_EQ(tv::numtostr(c, 1, 35, 0), "*");
  // The 26 digits would fit the width of 30, but the number is refused all the same, with a second
  // error.
  EXPECT_EQ(tv::numtostr(c, 1e25, 30, 0), "");
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[0], "80 STR() ");
}

TEST_F(TvValues, ScramblerMatchesTheSharedAlgorithmAndUsesTheContextsPadding) {
  std::memcpy(c->keypad, "\x4B\x53\x9E\x27\xC1\x6D\x3A\xF2\x85\x1C", 10);
  for (const char* text : {"secret", "A", "\xA4\x40\xA4\x48 12345678901234567890"}) {
    char ours[64], theirs[64];
    std::strcpy(ours, text);
    std::strcpy(theirs, text);
    tv::fieldcode(c, ours, "", true);   // the whole key from the padding
    // fieldencode takes no key argument, so the same padding has to be set first for the two
    // results to agree.
    fieldkeyset(reinterpret_cast<const unsigned char*>(c->keypad));
    fieldencode(theirs);
    EXPECT_STREQ(ours, theirs) << text;
    tv::fieldcode(c, ours, "", false);
    EXPECT_STREQ(ours, text);
  }
  // Text of spaces only stays as it is, even with a key given.
  char blank[] = "    ";
  tv::fieldcode(c, blank, "K", true);
  EXPECT_STREQ(blank, "    ");
}

TEST_F(TvValues, PictureFormatting) {
  // With @R the picture's brackets are added around the text; without it they use up its
  // characters, so '(' replaces the 1 and only 23 is left for three places. @N10.2 counts the
  // point and decimals in its 10, leaving seven whole digits; the commas widen the result to 12.
  // @D leaves a text that is not eight digits alone.
  struct Case {
    const char* value;
    bool number;
    const char* picture;
    const char* out;
  } cases[] = {
      {"abc", false, "@!", "ABC"},
      {"123", false, "@R (999)", "(123)"},
      {"123", false, "(999)", "(23 )"},
      {"1234.5", true, "@N10.2", "    1,234.50"},
      {"123456789", true, "@N5", "******"},   // template 99,999
      {"12", true, "@C 999", " 12 CR"},
      {"-12", true, "@Y 999", " 12 DB"},
      {"0", true, "@Z 999", "   "},
      {"991231", false, "@D", "991231"},
      {"19991231", false, "@D", "12/31/99"},
      {"T", false, "L", "T"},
  };
  for (const Case& k : cases) {
    std::string r = k.number ? tv::numpicture(c, std::strtod(k.value, nullptr), k.picture, 0)
                             : tv::formatpicture(c, k.value, k.picture);
    EXPECT_EQ(r, k.out) << k.value << " " << k.picture;
  }
  EXPECT_EQ(tv::picturetemplate(c, "@N10.2", nullptr, 0), "9,999,999.99");
  // pictureread goes the other way: it drops the brackets @R added and turns the shown date back
  // into its stored form.
  EXPECT_EQ(tv::pictureread(c, "(123)", "@R (999)", 0), "123");
  EXPECT_EQ(tv::pictureread(c, "12/31/99", "@D", 0), "19991231");
}

TEST_F(TvValues, SystemVariables) {
  // A successful sysvarget sets pos to where the value lies, for host.value and host.type to read;
  // a failed one returns 0 and reports error 82 with the name.
  int32_t pos;
  EXPECT_GT(tv::sysvarget(c, "LF", &pos), 0);
  EXPECT_EQ(host.value(pos), "\r\n");
  host.errors.clear();
  EXPECT_EQ(tv::sysvarget(c, "ERR_MSG1", &pos), 0);   // no error yet
  EXPECT_EQ(tv::sysvarget(c, "L", &pos), 0);    // finds LAN_TYPE's row, but no value source
  EXPECT_EQ(host.errors, (std::vector<std::string>{"82 ERR_MSG1 ", "82 L "}));
  EXPECT_GT(tv::sysvarget(c, "ERR_MSG2", &pos), 0);
  EXPECT_EQ(host.value(pos), "");
  host.answer["hostsysvarget"] = [](const TvArgs& a) {
    return reinterpret_cast<intptr_t>(a[0] == 1 ? "U01" : "20240102");
  };
  EXPECT_GT(tv::sysvarget(c, "USER_CODE", &pos), 0);
  EXPECT_EQ(host.value(pos), "U01");
  EXPECT_GT(tv::sysvarget(c, "SYS_DATE", &pos), 0);
  EXPECT_EQ(host.type(pos), 'D');
  // Only four characters of the station are kept, so the 5 is dropped.
  tv::sysvarset(c, 4, "12345");
  EXPECT_STREQ(reinterpret_cast<const char*>(c->station), "1234");
  host.errors.clear();
  tv::membuffset(c, 'C', "x", 128);
  EXPECT_EQ(host.errors, (std::vector<std::string>{"70 LOCAL "}));
  // Slot 5 is read back at position -5, where it is an empty text and not the value passed.
  tv::membuffset(c, 'B', "anything", 5);
  EXPECT_EQ(host.type(-5), 'C');
  EXPECT_EQ(host.value(-5), "");
}

}  // namespace
