// PICTURE formatter: templates, text merging, number fitting, fill and centre, Big5 places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "langcore/coreset.h"
#include "core/ctype.h"
#include "core/report.h"
#include "lang/picture.h"

namespace {

// Two-byte characters: "中" and "文", one whose second byte is "a" and ones whose second byte
// is a template character ("X", "L").
#define ZH "\xA4\xA4"
#define WEN "\xA4\xE5"
#define TRAILA "\xA5\x61"
#define TRAILX "\xA4\x58"
#define TRAILL "\xA4\x4C"

struct Picture : ::testing::Test {
  void SetUp() override {
    coreset = CORESET();
    pictstate = PICTSTATE();
    reportlogreset();
  }
  void TearDown() override { coreset = CORESET(); }
};

TEST_F(Picture, Templates) {
  struct {
    const char* picture;
    const char* text;
    double number;
    const char* want;
  } cases[] = {
      // plain pictures are their own template
      {"999-99", nullptr, 0, "999-99"},
      {"", "abc", 0, ""},
      // repeated characters: the width, else the text's length
      {"@!", "abc", 0, "!!!"},
      {"@A3", nullptr, 0, "AAA"},
      {"@S5", "ab", 0, "XXXXX"},
      {"@L", "ab", 0, "XX"},
      {"@X", nullptr, 0, ""},
      // "@N" width and decimals, groups of three
      {"@N10.2", nullptr, 0, "9,999,999.99"},
      {"@N10", nullptr, 0, "9,999,999,999"},
      {"@N3", nullptr, 0, "999"},
      {"@N4", nullptr, 0, "9,999"},
      {"@N5.1", nullptr, 0, "999.9"},
      {"@N3.2", nullptr, 0, ".99"},
      {"@N2.5", nullptr, 0, ".9"},   // more decimals than places
      // dates in the layout of DATE_TYPE or the digit after "@D"
      {"@D", "20031225", 0, "##/##/##"},
      {"@D2", "20031225", 0, "##/##/####"},
      {"@D", "311225", 0, "######"},
      {"@D2", "311225", 0, "########"},
      {"@D7", "20031225", 0, "##.##.##"},
      {"@D8", nullptr, 0, "###.##.##"},
      // "@E": the said text, else the longest item (and the text's length but for "@EB")
      {"@ES,Yes,No", nullptr, 0, "XXXXXX"},
      {"@EM,Low,High", "2", 0, "XXXX"},
      {"@EM,Low,High", "123456", 0, "XXXXXX"},
      {"@EB,a,bb", "12345", 0, "XX"},
      {"@EM", nullptr, 0, ""},
      // other letters: the text after the blank, "X" per character, the number's own digits
      {"@R (999) 999-9999", "x", 0, "(999) 999-9999"},
      {"@R", "abc", 0, "XXX"},
      {"@R", "", 0, "XX"},
      {"@B", nullptr, 5, "9"},
      {"@B", nullptr, 0, "9"},
      {"@B", nullptr, 1.5, "9.9"},
      {"@B", nullptr, 1.3, "9.9"},
      {"@B", nullptr, 0.05, "9.99"},
      {"@B", nullptr, 123.25, "999.99"},
      {"@B", nullptr, 0.0001, "9"},
      {"@B", nullptr, 1e40, "99999999999999999999999999999999"},
      // sign decorations
      {"@C", nullptr, 5, "9 CR"},
      {"@C", nullptr, -5, "99   "},     // a place for the sign
      {"@B", nullptr, -1.5, "99.9"},
      {"@Y", nullptr, -1.5, "9.9 DB"},
      {"@Y", nullptr, -5, "9 DB"},
      {"@Y", nullptr, 5, "9   "},
      {"@(", nullptr, -5, "(9)"},
      {"@)", nullptr, 5, " 9 "},
      {"@C 99.9", nullptr, 0, "99.9   "},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(picturetemplate(c.picture, c.text, c.number), c.want)
        << c.picture << " / " << (c.text ? c.text : "null") << " / " << c.number;
}

TEST_F(Picture, TemplatesAreCutWithoutSplittingCharacters) {
  std::string plain = std::string(300, '9');
  EXPECT_EQ(std::string(picturetemplate(plain.c_str(), nullptr, 0)), std::string(256, '9'));
  std::string big5 = std::string(255, 'X') + ZH;
  EXPECT_EQ(std::string(picturetemplate(big5.c_str(), nullptr, 0)), std::string(255, 'X'));
  std::string after = "@R " + std::string(253, '9') + ZH;
  EXPECT_EQ(std::string(picturetemplate(after.c_str(), nullptr, 0)), std::string(253, '9'));
  EXPECT_EQ(std::string(picturetemplate("@!300", nullptr, 0)), std::string(256, '!'));
  EXPECT_EQ(std::string(picturetemplate("@R", std::string(300, 'a').c_str(), 0)),
            std::string(256, 'X'));
}

TEST_F(Picture, FormatText) {
  struct {
    const char* value;
    const char* picture;
    const char* want;
  } cases[] = {
      {"abcd", "@!", "ABCD"},
      {"abcd", "!XXX", "Abcd"},
      {"ab1-", "!!!!", "AB1-"},
      {"abcd", "@!2", "AB"},
      {"abcdef", "XXX", "abc"},       // cut to the template
      {"abc", "A#N9", "abc "},         // missing characters are blanks, under "!" too
      {"ab", "!!!!", "AB"},   // a conversion place past the value ends the result
      {"a", "XX!!", "a "},
      {"", "XX", "  "},
      {"", "L", ""},
      {"TFYNy", "LLLLL", "TFTFF"},
      {"TFYNy", "YYYYY", "YNYNN"},
      // literals: skip the value character under them, or go between them with "@R"
      {"123-45", "999-99", "123-45"},
      {"12345", "@R 999-99", "123-45"},
      {"12345", "999-99", "123-5 "},
      {"123", "999-99", "123-  "},
      {"123", "@R 999-99", "123-  "},
      {"5551234567", "@R (999) 999-9999", "(555) 123-4567"},
      {"abc", "@R", "abc"},
      {"", "@R", "  "},
      {"abc", "@A", "abc"},
      {"abc", "@X5", "abc  "},
      {"abcdef", "@S3", "abc"},
      {"abc", "@C", "abc   "},
      {nullptr, "XX", "  "},
      {"abc", nullptr, ""},
      // dates: DATE_TYPE 1 unless the picture names another; 6 characters are YYMMDD
      {"20031225", "@D", "12/25/03"},
      {"20031225", "@D2", "12/25/2003"},
      {"20031225", "@D4", "25/12/2003"},
      {"20031225", "@D6", "2003.12.25"},
      {"20031225", "@D7", "92.12.25"},
      {"20031225", "@D8", " 92.12.25"},
      {"        ", "@D", "  /  /  "},
      {"311225", "@D2", "19311225"},
      {"301225", "@D2", "20301225"},
      {"311225", "@D", "311225"},
      {"20031225", "@R 9999-99-99", "2003-12-25"},
      {"20031225", "9999-99-99", "2003-22-  "},
      // lists
      {"x", "@ES,Yes,No", "Yes No"},
      {"2", "@EM,Low,High", "High"},
      {"1", "@EM,Low,High", "Low"},
      {"0", "@EM,Low,High", " "},
      {"3", "@EM,Low,High", " "},
      {"2", "@EM,\"a,b\"", "b\""},       // quotes are not regarded
      {"1", "@EM", " "},
      {"ab", "@EB,abc,d", "ab "},
      // numbers
      {"1234567.891", "@N10.2", "1,234,567.89"},
      {" -12.5", "@N5.1", "-12.5"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(formatpicture(c.value, c.picture), c.want)
        << (c.value ? c.value : "null") << " / " << (c.picture ? c.picture : "null");
}

TEST_F(Picture, ResultKind) {
  struct {
    const char* picture;
    int kind;
    const char* want;
  } cases[] = {
      {"@ES,Yes,No", PICTESAY, "Yes No"}, {"XX", PICTNORMAL, "ab"},   {"@M", PICTEDITOR, ""},
      {"@P", PICTEDITOR, ""},             {"@V", PICTEDITOR, ""},     {"@W", PICTEDITOR, ""},
      {"@EM,a,b", PICTNORMAL, " "},       {"@N3", PICTNORMAL, "  0"},
  };
  for (const auto& c : cases) {
    pictstate.kind = -1;
    EXPECT_STREQ(formatpicture("ab", c.picture), c.want) << c.picture;
    EXPECT_EQ(pictstate.kind, c.kind) << c.picture;
  }
}

TEST_F(Picture, Numbers) {
  struct {
    double number;
    const char* picture;
    int list;
    const char* want;
  } cases[] = {
      {1234567.891, "@N10.2", 0, "1,234,567.89"},
      {0.5, "9.99", 0, "0.50"},
      {3.14159, "9.99", 0, "3.14"},
      {1234, "9,999", 0, "1,234"},
      {12, "9,999", 0, "   12"},
      {12.5, "$$$,$$9.99", 0, "$$$$$12.50"},
      {1234.5, "$$$,$$9.99", 0, "$$1,234.50"},
      {12.5, "***,**9.99", 0, "*****12.50"},
      {12, "##L9", 0, "  12"},
      // every digit place takes a decimal too (cheque pictures)
      {1234.56, "###,###.##", 0, "  1,234.56"},
      {1234.56, "$$$,$$$.$$", 0, "$$1,234.56"},
      {1234.56, "***,***.**", 0, "**1,234.56"},
      {0.5, "#.#L", 0, "0.50"},
      {12345.6, "###.##", 0, "***.**"},
      {12, "99 kg", 0, "12 kg"},
      {1.25, "9.99 %", 0, "1.25 %"},
      // negative numbers: the sign takes a digit place or a separator
      {-12, "999", 0, "-12"},
      {-12, "9,999", 0, "  -12"},
      {-123, "9,999", 0, " -123"},
      // overflow: stars, the point kept
      {12345678901, "999", 0, "***"},
      {-123, "999", 0, "***"},
      {-1234, "9,999", 0, "*****"},
      {123.45, "99.9", 0, "**.*"},
      {1e40, "@B", 0, "********************************"},   // 32 places
      // functions
      {0, "@Z 999", 0, "   "},
      {0, "@Z 9,999.99", 0, "        "},
      {5, "@Z 999", 0, "  5"},
      {12, "@B 9999", 0, "12  "},
      {5, "@C 999", 0, "  5 CR"},
      {-5, "@C 999", 0, " -5   "},
      {0, "@C 999", 0, "  0   "},
      {-5, "@Y 999", 0, "  5 DB"},
      {5, "@Y 999", 0, "  5   "},
      {-5, "@Y 999", 1, " -5 DB"},
      {-5, "@( 999", 0, "(  5)"},
      {5, "@( 999", 0, "   5 "},
      {-5, "@) 999", 0, "(5)  "},
      {5, "@) 999", 0, " 5   "},
      {2, "@EM,Low,High", 0, "High"},
      {0, "@EM,Low,High", 0, " "},
      {-1, "@EM,Low,High", 0, " "},
      {2, "@EM,Low,High", 1, " 2"},
      // the number's own template
      {5, "@B", 0, "5"},
      {0, "@B", 0, "0"},
      {1.5, "@B", 0, "1.5"},
      {0.05, "@B", 0, "0.05"},
      {123.25, "@C", 0, "123.25 CR"},
      {-5, "@B", 0, "-5"},
      {-1.5, "@B", 0, "-1.5"},
      {-5, "@(", 0, "(5)"},
      {-5, "@(", 1, "(-5)"},
      {5, "@(", 0, " 5 "},
      // the digits are the number's own, also where the number times 10^decimals is past 2^53
      {123456789012, "999999999999.99999999", 0, "123456789012.00000000"},
      {123456789012.345, "999,999,999,999.99", 0, "123,456,789,012.35"},
      {99999999999, "@B", 0, "99999999999"},
      {123456789012.25, "@B", 0, "123456789012.25"},
      {0.1 + 0.2, "@B", 0, "0.3"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(numpicture(c.number, c.picture, c.list), c.want)
        << c.number << " / " << c.picture << " / " << c.list;
}

TEST_F(Picture, NumberEdges) {
  EXPECT_STREQ(numpicture(5, nullptr, 0), "");
  EXPECT_STREQ(numpicture(0.5, "@N2.5", 0), ".*");   // no place for the integer "0"
  double inf = 1e308 * 10;
  EXPECT_STREQ(numpicture(inf, "999", 0), "***");
  EXPECT_STREQ(numpicture(inf - inf, "999", 0), "***");
  EXPECT_STREQ(numpicture(inf, "@B", 0), "*");

  // Templates wider than a STR() text still take the number, without an error.
  std::string wide = numpicture(1234567.891, "@N40.2", 0);
  EXPECT_EQ(wide.size(), 52u);
  EXPECT_EQ(wide, std::string(40, ' ') + "1,234,567.89");
  std::string many = numpicture(1.5, "@N40.35", 0);
  EXPECT_EQ(many.size(), 41u);
  EXPECT_EQ(many.substr(0, 7), "    1.5");
  EXPECT_EQ(many.substr(36), "00000");   // decimals past the widest text
  std::string widest = numpicture(-1, "@N300", 0);   // 256 places and 85 separators
  EXPECT_EQ(widest, std::string(339, ' ') + "-1");
  EXPECT_EQ(reportlog().num, 0);
}

TEST_F(Picture, Big5CharactersAreNeverSplit) {
  struct {
    const char* value;
    const char* picture;
    const char* want;
  } cases[] = {
      {ZH WEN, "XXXX", ZH WEN},
      {TRAILA "b", "@!", TRAILA "B"},    // the second byte "a" is not upper-cased
      {TRAILA, "!!", TRAILA},
      {ZH WEN, "XXX", ZH " "},             // no room for the second character
      {"a" ZH, "XX", "a "},
      {ZH, "X-X", " - "},                  // a literal between the places
      {ZH WEN, "@R X-XXX", " - " WEN},
      {ZH, "LL", "FF"},
      {ZH, "YX", "N "},
      {"123", "9" TRAILX, "1" TRAILX},     // a template character of two bytes is a literal
      {"12", "@R 9" TRAILX "9", "1" TRAILX "2"},
      {"ab" ZH, "XXXX" TRAILX, "ab" ZH TRAILX},
  };
  for (const auto& c : cases) EXPECT_STREQ(formatpicture(c.value, c.picture), c.want) << c.picture;

  EXPECT_STREQ(numpicture(5, "999" TRAILL, 0), "  5" TRAILL);
  EXPECT_STREQ(numpicture(12345, "999" TRAILL, 0), "***" "**");
}

// The result of a text keeps the template's width: a place past the value's end, or under a
// character that cannot be shown whole, is a blank. A conversion place ("!", "L", "Y") past the
// value's end ends KESTRA's result there; the engine shows a blank and keeps the width.
TEST_F(Picture, ConversionPlacesPastTheValueEndKestrasResultTheEnginesKeepTheWidth) {
  struct {
    const char* value;
    const char* picture;
    const char* ours;
    const char* engine;
  } cases[] = {
      {ZH WEN ZH, "XXXXX", ZH WEN " ", ZH WEN " "},
      {"a" ZH, "!!", "A ", "A "},
      {"a" ZH, "!!!!!", "A" ZH, "A" ZH "  "},
      {ZH, "YYY", "NN", "NN "},
      {"ab", "LL!!", "FF", "FF  "},
      {ZH, "X-!", " -", " - "},
      {"a", "@R !-!", "A-", "A- "},
      {"", "@!3", "", "   "},
      {"ab", "XXXX", "ab  ", "ab  "},
  };
  CORESET engine;
  engine.rules = ENGINERULES;
  for (const auto& c : cases) {
    PICTSTATE st;
    EXPECT_STREQ(formatpicture(c.value, c.picture), c.ours) << c.picture;
    std::string theirs = formatpicture(c.value, c.picture, st, engine);
    EXPECT_EQ(theirs, c.engine) << c.picture;
    EXPECT_EQ(theirs.size(), std::strlen(picturetemplate(c.picture, c.value, 0))) << c.picture;
  }
}

TEST_F(Picture, SettingsAndStateArePassedIn) {
  CORESET set;
  set.datetype = 2;
  set.century = 50;
  PICTSTATE st;
  EXPECT_STREQ(formatpicture("20031225", "@D", st, set), "12/25/2003");
  EXPECT_STREQ(formatpicture("311225", "@D", st, set), "20311225");
  EXPECT_STREQ(formatpicture("ab", "@ES,x", st, set), "x");
  EXPECT_EQ(st.kind, PICTESAY);
  EXPECT_EQ(pictstate.kind, PICTNORMAL);
  EXPECT_EQ(pictstate.result, "");

  // KESTRA's own formatter follows its DATE_TYPE and CENTURY; a digit after "@D" leaves them.
  coreset.datetype = 3;
  EXPECT_STREQ(formatpicture("20031225", "@D"), "25/12/03");
  EXPECT_STREQ(formatpicture("20031225", "@D6"), "2003.12.25");
  EXPECT_EQ(coreset.datetype, 3);
  coreset.century = 31;
  EXPECT_STREQ(formatpicture("311225", "@D2"), "20311225");
}

TEST_F(Picture, Fill) {
  struct {
    const char* picture;
    int width;
    const char* want;
  } cases[] = {
      {"@!", 5, "!!!!!"},  {"", 4, "XXXX"},       {nullptr, 2, "XX"},     {"   ", 3, "XXX"},
      {"@D", 6, "######"}, {"@D", 8, "##/##/##"}, {"@N5.1", 9, "999.9"},  {"@M", 3, "XXX"},
      {"99-9", 7, "99-9"}, {"@R", 0, "XX"},       {"@X", 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(ctypetext(picturefill(c.picture, c.width)), c.want)
        << (c.picture ? c.picture : "null") << " / " << c.width;
}

TEST_F(Picture, Centre) {
  struct {
    const char* picture;
    int width;
    const char* want;
  } cases[] = {
      {"@N10", 10, "@N7"},        // "9,999,999,999" is 13 wide
      {"@N12.2", 12, "@N10.2"},   // "999,999,999.99" is 14 wide
      {"@N5", 5, "@N4"},
      {"@N3", 3, "@N3"},
      {"@S5", 7, "@S5"},          // no occurrence
  };
  for (const auto& c : cases) {
    CTYPE p(c.picture);
    picturecentre(p, c.width);
    EXPECT_STREQ(ctypetext(p), c.want) << c.picture;
  }
}

}  // namespace
