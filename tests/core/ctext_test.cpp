// Text operations, STR() number texts, refitting N fields and the Big5 guards.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "core/ctext.h"
#include "core/report.h"

// ---- Pieces and new values ----

TEST(Ctext, BlankTestsAndPieces) {
  EXPECT_TRUE(isblanktext(nullptr));
  EXPECT_TRUE(isblanktext(""));
  EXPECT_TRUE(isblanktext("   "));
  EXPECT_FALSE(isblanktext("  a"));
  EXPECT_FALSE(isblanktext("\t"));

  EXPECT_STREQ(ctypetext(spacetext(3)), "   ");
  EXPECT_EQ(spacetext(0).text, nullptr);

  EXPECT_STREQ(afterdot("SCR.MAIN"), "MAIN");
  EXPECT_STREQ(afterdot("A.B.C"), "B.C");
  EXPECT_STREQ(afterdot("MAIN"), "MAIN");
  EXPECT_STREQ(afterdot(nullptr), "");

  EXPECT_STREQ(nextword("ab  cd ef"), "cd ef");
  EXPECT_STREQ(nextword("  cd"), "cd");
  EXPECT_EQ(nextword("ab  "), nullptr);
  EXPECT_EQ(nextword(nullptr), nullptr);

  EXPECT_STREQ(chrtext('x'), "x");

  EXPECT_EQ(strcount("aaaa", "aa"), 2);
  EXPECT_EQ(strcount("aaa", "aa"), 1);
  EXPECT_EQ(strcount("abcabc", "bc"), 2);
  EXPECT_EQ(strcount(nullptr, "a"), 0);
  EXPECT_EQ(strcount("abc", ""), 0);
}

TEST(Ctext, Substr) {
  struct {
    const char* s;
    int start, count;
    const char* want;
  } cases[] = {
      {"abcde", 1, 3, "abc"},  {"abcde", 4, 10, "de"}, {"abcde", 6, 1, ""}, {"abcde", 5, 1, "e"},
      {"abcde", 2, 0, ""},     {"abcde", 2, -1, ""},   {nullptr, 1, 1, ""}, {"abcde", 0, 2, "ab"},
      {"abcde", -3, 2, "ab"},
  };
  for (const auto& c : cases) {
    CTYPE v = ctypesubstr(c.s, c.start, c.count);
    EXPECT_STREQ(ctypetext(v), c.want) << c.start << "," << c.count;
  }
}

TEST(Ctext, InPlaceInsertDeleteReplace) {
  char b[32];
  std::strcpy(b, "abc");
  EXPECT_STREQ(strins(b, 1, "XY"), "aXYbc");
  EXPECT_STREQ(strins(b, 5, "!"), "aXYbc!");
  EXPECT_STREQ(strins(b, 7, "?"), "aXYbc!");   // past the end
  EXPECT_STREQ(strins(b, 0, ""), "aXYbc!");
  EXPECT_EQ(strins(nullptr, 0, "x"), nullptr);
  std::strcpy(b, "abcd");
  EXPECT_STREQ(strins(b, 0, b + 2), "cdabcd");   // a piece of itself

  std::strcpy(b, "abcdef");
  EXPECT_STREQ(strdel(b, 2, 2), "abef");
  EXPECT_STREQ(strdel(b, 3, 10), "abe");
  EXPECT_STREQ(strdel(b, 3, 1), "abe");
  EXPECT_STREQ(strdel(b, 0, 0), "abe");

  std::strcpy(b, "abcdef");
  EXPECT_STREQ(strrepl(b, 1, 2, "XYZ"), "aXYZdef");
  EXPECT_STREQ(strrepl(b, 0, 1, ""), "XYZdef");
  EXPECT_STREQ(strrepl(nullptr, 0, 1, "x"), "");

  std::strcpy(b, "a.b.c");
  EXPECT_STREQ(strreplall(b, ".", "--"), "a--b--c");
  EXPECT_STREQ(strreplall(b, "--", ""), "abc");
  EXPECT_STREQ(strreplall(b, "", "x"), "abc");
  std::strcpy(b, "aaa");
  EXPECT_STREQ(strreplall(b, "a", "aa"), "aaaaaa");   // goes on after each inserted text
}

TEST(Ctext, TrimAndPad) {
  char b[16];
  std::strcpy(b, "  ab  ");
  char* t = strtrim(b);
  EXPECT_EQ(t, b + 2);
  EXPECT_STREQ(b, "  ab");
  std::strcpy(b, "   ");
  EXPECT_STREQ(strrtrim(b), "");
  std::strcpy(b, "a\t ");
  EXPECT_STREQ(strrtrim(b), "a\t");   // only blanks
  EXPECT_STREQ(strtrim(nullptr), "");
  EXPECT_STREQ(strrtrim(nullptr), "");

  std::strcpy(b, "ab");
  EXPECT_EQ(strpad(b, 5), 5);
  EXPECT_STREQ(b, "ab   ");
  EXPECT_EQ(strpad(b, 3), 5);
  EXPECT_STREQ(b, "ab   ");
}

TEST(Ctext, ReplaceReplicateCenter) {
  struct {
    const char *s, *from, *to, *want;
  } repl[] = {
      {"a-b-c", "-", "+-", "a+-b+-c"}, {"abab", "ab", "ab", "abab"}, {"aXbXc", "X", "", "abc"},
      {"abc", "b", nullptr, "ac"},     {"abc", "", "x", "abc"},      {"abc", "z", "x", "abc"},
      {nullptr, "a", "b", ""},         {"aaa", "a", "aa", "aaaaaa"},
  };
  for (const auto& c : repl)
    EXPECT_STREQ(ctypetext(strreplace(c.s, c.from, c.to)), c.want) << c.want;

  EXPECT_STREQ(ctypetext(strreplicate("ab", 3)), "ababab");
  EXPECT_STREQ(ctypetext(strreplicate("", 3)), "");
  EXPECT_STREQ(ctypetext(strreplicate("ab", 0)), "");

  char b[16];
  std::strcpy(b, "ab");
  EXPECT_STREQ(ctypetext(strcenter(b, 5)), " ab  ");
  std::strcpy(b, "  ab  ");
  EXPECT_STREQ(ctypetext(strcenter(b, 6)), "  ab  ");
  EXPECT_STREQ(b, "  ab");   // trailing blanks go from the caller's buffer too
  std::strcpy(b, "abcdef");
  EXPECT_STREQ(ctypetext(strcenter(b, 3)), "abc");
  std::strcpy(b, "");
  EXPECT_STREQ(ctypetext(strcenter(b, 4)), "    ");
}

// ---- Number texts ----

TEST(Ctext, NumToStr) {
  CORESET set;   // DECIMAL 8
  struct {
    double x;
    int width, dec;
    const char* want;
  } cases[] = {
      {3.14159, 8, 2, "    3.14"},
      {-1.5, 4, 0, "  -2"},
      {0, 5, 2, " 0.00"},
      {123456, 3, 0, "******"},
      {2.5, 3, 0, "  3"},
      {-2.5, 3, 0, " -3"},
      {-1.25, 6, 1, "  -1.3"},
      {1.005, 6, 2, "  1.01"},      // the addend's extra 1e-11 lifts x.xx4999...
      {-0.004, 6, 2, " -0.00"},     // the sign stays when the digits round to zero
      {42, 2, 0, "42"},
      {1234.5, 5, 2, "****.**"},    // overflow keeps the point within the width
      {12345.5, 5, 2, "********"},  // ... and not past it
      {-12, 2, 0, "***"},
      {1, 34, 2, "                              1.00"},
      // the shortest digits that read back as the number, then zeros; never digits that
      // x * 10^decimals invents
      {std::ldexp(1.0, 70), 30, 0, "        1180591620717411300000"},
      {99999999999, 20, 8, "99999999999.00000000"},
      {123456789012, 21, 8, "123456789012.00000000"},
      {1e15, 25, 8, "1000000000000000.00000000"},
      {1e22, 25, 0, "  10000000000000000000000"},
      {123456789012.345, 16, 2, " 123456789012.35"},
      {2.675, 6, 2, "  2.68"},      // read as written, not as 2.67499999...
      {0.125, 5, 2, " 0.13"},       // half away from zero
      {-0.125, 5, 2, "-0.13"},
      {999.995, 7, 2, "1000.00"},   // the carry adds a digit
      {9.9999999999999, 6, 2, " 10.00"},
      {0.0049999999999, 6, 2, "  0.01"},   // the 1e-11 over one half
      {0.004999999999, 6, 2, "  0.00"},
      {5e-324, 6, 2, "  0.00"},
      {0.1, 25, 20, "   0.10000000000000000000"},
      {2.6, 4, -3, "   3"},         // negative decimals count as none
      {1, 10, 100, "*.******************************"},   // decimals capped at 30
      {INFINITY, 5, 0, "*****"},
      {NAN, 3, 1, "***"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(numtostr(c.x, c.width, c.dec, set), c.want) << c.x << " " << c.width;
}

TEST(Ctext, NumToStrWidthZeroUsesDecimal) {
  CORESET set;
  struct {
    double x;
    int decimal;
    const char* want;
  } cases[] = {
      {3.5, 8, "3.5"}, {10, 8, "10"},    {0.125, 8, "0.125"}, {-0.5, 8, "-0.5"},
      {0, 8, "0"},     {3.14159, 2, "3.14"}, {2.5, 0, "3"},   {1.0 / 3, 8, "0.33333333"},
      {99999999999, 8, "99999999999"},           {123456789012, 8, "123456789012"},
      {1e15, 8, "1000000000000000"},             {0.1 + 0.2, 8, "0.3"},
      {0.1 + 0.2, 20, "0.30000000000000004"},    {-123456789012.5, 8, "-123456789012.5"},
  };
  for (const auto& c : cases) {
    set.decimals = c.decimal;
    EXPECT_STREQ(numtostr(c.x, 0, 99, set), c.want) << c.x;
  }
}

// A number of d decimals shown with n >= d of them: its own digits, zeros after, nothing
// rounded; up to 15 digits, negative ones and the widths around them.
TEST(Ctext, NumToStrOfAFewDecimalsShowsItsDigits) {
  CORESET set;
  const int64_t ks[] = {0, 1, 7, 10, 99, 105, 1005, 123456, 999999999, 100000000000000, 999999999999999,
                        314159265358979, 4503599627370497, 2000000000000001};
  for (int64_t k0 : ks)
    for (int64_t k : {k0, -k0, k0 + 3, k0 * 7 + 1})
      for (int d = 0; d <= 4; d++)
        for (int n = d; n <= d + 3; n++) {
          double x = double(k) / std::pow(10.0, d);
          if (double(int64_t(x * std::pow(10.0, d))) != double(k) || std::fabs(double(k)) >= 9e15) continue;
          std::string digits = std::to_string(k < 0 ? -k : k) + std::string(size_t(n - d), '0');
          if (digits.size() <= size_t(n)) digits.insert(0, size_t(n) + 1 - digits.size(), '0');
          std::string want = (k < 0 ? "-" : "") + digits.substr(0, digits.size() - size_t(n));
          if (n > 0) want += "." + digits.substr(digits.size() - size_t(n));
          if (want.size() > 30) continue;
          int width = int(want.size()) + 2;
          EXPECT_EQ(std::string(numtostr(x, width, n, set)), "  " + want) << k << " / 10^" << d << ", " << n;
        }
}

TEST(Ctext, NumToStrStaysInItsArea) {
  CORESET set;
  set.decimals = 1000;
  const double xs[] = {1, -1, 1e23, -1e55, 1e60, 1e300, -1e308};
  const int widths[] = {0, 1, 10, 34};
  for (double x : xs)
    for (int w : widths) {
      const char* t = numtostr(x, w, 100, set);
      EXPECT_LE(std::strlen(t), size_t(NUMTEXTMAX)) << x << " " << w;
    }
  set.decimals = 0;
  EXPECT_STREQ(numtostr(1e60, 0, 0, set), std::string(NUMTEXTMAX, '*').c_str());
  EXPECT_STREQ(numtostr(1e20, 0, 0, set), "100000000000000000000");
}

TEST(Ctext, NumToStrWidthLimit) {
  reportlogreset();
  EXPECT_EQ(std::strlen(numtostr(1, 34, 0)), 34u);
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_STREQ(numtostr(1, 35, 0), "");
  EXPECT_EQ(reportlog().num, 80);
  EXPECT_EQ(reportlog().text, "STR()");
  reportlogreset();
  EXPECT_STREQ(strzero(1, 35, 0), "");
  EXPECT_EQ(reportlog().num, 80);
}

TEST(Ctext, StrZero) {
  EXPECT_STREQ(strzero(-5, 4, 0), "00-5");
  EXPECT_STREQ(strzero(5, 4, 1), "05.0");
  EXPECT_STREQ(strzero(3.14159, 8, 2), "00003.14");
  EXPECT_STREQ(strzero(123456, 3, 0), "******");
}

TEST(Ctext, ResultAreaIsPerThread) {
  const char* mine = numtostr(7, 3, 0);
  std::string other;
  std::thread t([&] { other = numtostr(8, 3, 0); });
  t.join();
  EXPECT_STREQ(mine, "  7");
  EXPECT_EQ(other, "  8");
}

TEST(Ctext, RoundNum) {
  struct {
    double x;
    int dec;
    double want;
  } cases[] = {
      {2.5, 0, 3},         {-2.5, 0, -3},      {2.4, 0, 2},      {1.005, 2, 1.01},
      {-1.005, 2, -1.01},  {1234.5678, -2, 1200}, {-1250, -2, -1300}, {1, 400, 1},
      {1e300, -400, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundnum(c.x, c.dec), c.want) << c.x << " " << c.dec;
}

TEST(Ctext, ReadingNumbers) {
  struct {
    const char* s;
    int n;
    double prefix, strtod;
  } cases[] = {
      {"  12", 4, 12, 12},           {"12.5", 4, 12.5, 12.5},      {"-3", 2, -3, -3},
      {"12345678", 3, 123, 123},     {"  1.5xyz", 6, 1.5, 1.5},    {"+7", 2, 7, 7},
      {"abc", 3, 0, 0},              {"    ", 4, 0, 0},            {"12.75", 2, 12, 12},
      {"1,5", 3, 1, 1},              {"1.25e2", 6, 125, 125},      {"  -0.5", 6, -0.5, -0.5},
      {"1e2", 3, 1, 100},            // short without "." reads as an integer
      {nullptr, 4, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(prefixnum(c.s, c.n), c.prefix) << (c.s ? c.s : "null");
    EXPECT_DOUBLE_EQ(strtodn(c.s, c.n), c.strtod) << (c.s ? c.s : "null");
  }
  EXPECT_EQ(strtodn("1e400", 5), HUGE_VAL);
  EXPECT_EQ(strtodn("-1e400", 6), -HUGE_VAL);
  EXPECT_EQ(strtodn("1e-400", 6), 0.0);

  int v = -1;
  EXPECT_EQ(digitsread("123abc", &v), 3);
  EXPECT_EQ(v, 123);
  EXPECT_EQ(digitsread("x1", &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(digitsread("99999999999999", &v), 14);
  EXPECT_EQ(v, INT_MAX);

  struct {
    int v, n;
    const char* want;
  } small[] = {{0, 1, "0"},     {7, 1, "7"},     {42, 2, "42"},
               {999, 3, "999"}, {1000, 0, ""},   {-1, 0, ""}};
  for (const auto& c : small) {
    char out[5] = "####";
    EXPECT_EQ(smallnumtext(c.v, out), c.n);
    EXPECT_EQ(std::string(out, size_t(c.n)), c.want);
    EXPECT_EQ(out[c.n], '#');   // no NUL
  }
}

// from_chars over the text after its spaces (and a "+"), the reader's answer on texts it reads
// without an exponent out of range.
static double fromchars(const std::string& t) {
  const char* p = t.data();
  const char* end = p + strnlen(p, t.size());
  while (p < end && *p == ' ') p++;
  if (p + 1 < end && *p == '+' && p[1] != '-') p++;
  double v = 0;
  auto r = std::from_chars(p, end, v);
  return r.ec == std::errc() ? v : 0.0;
}

static bool samedouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Ctext, FieldNumbersReadAsFromChars) {
  const std::string cases[] = {
      "   1234.56", "-0.00", "    -0", "     -.5", "0000000001", "1.", ".", "-", "-.", "12 34",
      "1.2.3", "12-3", "0.1", "0.3", "  123456789012.345", "99999999999999.99",
      "9007199254740992", "9007199254740993", "18014398509481985", "123456789012345678901234",
      "0.0000000000000000000001", "0.00000000000000000000001", "1.5e3", "1.5E3", "7e", "+12.5",
      "+-3", std::string("3\0 9", 4), "  4.25  ", "2.675", "1.005", "0.000001",
      "4503599627370497.5", "-9007199254740991", "1234567890.123456789",
  };
  for (const std::string& c : cases) {
    EXPECT_TRUE(samedouble(strtodn(c.data(), int(c.size())), fromchars(c))) << '"' << c << '"';
  }
  // field texts as tables store them: widths 1 to 20, signs, points, leading zeros
  uint64_t seed = 12345;
  auto next = [&](uint64_t m) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % m;
  };
  for (int i = 0; i < 200000; i++) {
    int width = 1 + int(next(20));
    std::string t(size_t(width), ' ');
    int digits = 1 + int(next(uint64_t(width)));
    int at = width - digits;
    for (int k = at; k < width; k++) t[size_t(k)] = char('0' + next(10));
    if (digits > 1 && next(3)) t[size_t(at + int(next(uint64_t(digits))))] = '.';
    if (at > 0 && next(4) == 0) t[size_t(at - 1)] = '-';
    ASSERT_TRUE(samedouble(strtodn(t.data(), width), fromchars(t))) << '"' << t << '"';
  }
}

TEST(Ctext, DecimalDigits) {
  const struct {
    double x;
    int count;
    const char* digits;
    int exp;
  } cases[] = {
      {1234.5, 5, "12345", 3},   {-1234.5, 3, "123", 3},   // the sign is left out
      {0.00125, 2, "13", -3},    {9.96, 2, "10", 1},      // rounding carries into the exponent
      {7, 1, "7", 0},            {0, 4, "0000", 0},
      {1e300, 3, "100", 300},    {1.5e-300, 2, "15", -300},
  };
  for (const auto& c : cases) {
    char digits[DECDIGITSMAX];
    int exp = decdigits(c.x, c.count, digits);
    EXPECT_EQ(std::string(digits, size_t(c.count)), c.digits) << c.x;
    EXPECT_EQ(exp, c.exp) << c.x;
  }
}

// Decimal-comma locales change nothing.
TEST(Ctext, NumbersIgnoreLocale) {
  std::string keep = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  CORESET set;
  EXPECT_STREQ(numtostr(3.14159, 8, 2, set), "    3.14");
  EXPECT_STREQ(numtostr(-0.5, 0, 0, set), "-0.5");
  EXPECT_DOUBLE_EQ(strtodn("12.5", 4), 12.5);
  EXPECT_DOUBLE_EQ(strtodn("1,5", 3), 1.0);
  EXPECT_DOUBLE_EQ(prefixnum(" 1.25", 5), 1.25);
  std::setlocale(LC_ALL, keep.c_str());
}

TEST(Ctext, NumRefit) {
  struct {
    int dw, dd;
    const char* src;
    int sw, sd;
    const char* want;
  } cases[] = {
      {6, 2, "  1.50", 6, 2, "  1.50"},   // same shape
      {6, 1, "  1.25", 6, 2, "   1.2"},   // fewer decimals: cut, not rounded
      {7, 3, "  1.5", 5, 1, "  1.500"},   // more decimals: zeros
      {8, 2, "12", 2, 0, "   12.00"},
      {4, 0, "  12.50", 7, 2, "  12"},
      {3, 0, "00123", 5, 0, "123"},       // excess leading zeros and blanks drop
      {3, 0, "  123", 5, 0, "123"},
      {3, 0, "12345", 5, 0, "***"},       // digits that do not fit
      {5, 1, "12345", 5, 0, "*****"},
      {3, 2, "  1.50", 6, 2, ".50"},      // no room for an integer part
      {2, 2, "1.5", 3, 1, "**"},          // not even for the point
      {1, 2, "1.5", 3, 1, "*"},
  };
  for (const auto& c : cases) {
    char dst[16];
    std::memset(dst, '#', sizeof dst);
    numrefit(dst, c.dw, c.dd, c.src, c.sw, c.sd);
    EXPECT_EQ(std::string(dst, size_t(c.dw)), c.want) << c.src << " -> " << c.dw << "," << c.dd;
    EXPECT_EQ(dst[c.dw], '#');
  }
}

// ---- Big5 guards and words ----

// 大 A4 6A, 許 B3 5C, 中 A4 A4, 文 A4 E5: second bytes may look like "j", "\" or a lead byte.
#define DA "\xA4\x6A"
#define XU "\xB3\x5C"
#define ZH "\xA4\xA4"
#define WEN "\xA4\xE5"

TEST(Ctext, Big5CutEnd) {
  struct {
    const char* s;
    int i, want;
  } cases[] = {
      {"abc" ZH, 3, 2}, {"abc" ZH, 4, 4},   // first or second byte
      {ZH WEN, 0, -1},  {ZH WEN, 1, 1},  {ZH WEN, 2, 1}, {ZH WEN, 3, 3},     // second bytes >= 0x80
      {"a" XU "b", 1, 0}, {"a" XU "b", 2, 2}, {"a" XU "b", 3, 3},
      {"ab", 1, 1},     {"ab", 5, 5},    {"a\xA4", 1, 0},   // a lone first byte at the end
  };
  for (const auto& c : cases) EXPECT_EQ(big5cutend(c.s, c.i), c.want) << c.i;
}

TEST(Ctext, Big5CopiesKeepCharactersWhole) {
  char d[16];
  std::memset(d, '#', sizeof d);
  namecopyup(d, DA "j", 10);
  EXPECT_STREQ(d, DA "J");   // the "j" of 大 is not upper-cased
  namecopyup(d, "a " XU " b\tzz", 10);
  EXPECT_STREQ(d, "A" XU "B");
  namecopyup(d, "ab" DA, 2);   // the character does not fit after AB
  EXPECT_STREQ(d, "AB");
  std::memset(d, '#', sizeof d);
  namecopyup(d, "abcdef", 3);   // n + 1 characters, no room for the NUL
  EXPECT_EQ(std::string(d, 5), "ABCD#");

  EXPECT_EQ(copyuntil(d, XU "\\x", 10, '\\'), 2);   // the second byte is no "\"
  EXPECT_STREQ(d, XU);
  EXPECT_EQ(copyuntil(d, "\xA5\x7C|x", 10, '|'), 2);
  EXPECT_STREQ(d, "\xA5\x7C");
  EXPECT_EQ(copyuntil(d, "a" DA, 2, 0), 1);
  EXPECT_STREQ(d, "a");
  EXPECT_EQ(copyuntil(d, "abc:d", 10, ':'), 3);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(copyuntil(d, "abcdef", 4, ':'), 4);
  EXPECT_STREQ(d, "abcd");

  std::memset(d, '#', sizeof d);
  padcopy(d, "ab\r\ncd", 5);
  EXPECT_EQ(std::string(d, 6), "ab   #");
  padcopy(d, "a" DA, 2);
  EXPECT_EQ(std::string(d, 2), "a ");
  padcopy(d, "a" DA, 3);
  EXPECT_EQ(std::string(d, 3), "a" DA);
}

TEST(Ctext, Big5UpperKeepsSecondBytes) {
  struct {
    std::string in, want;
  } cases[] = {
      {"abc_9z", "ABC_9Z"},
      {"t" DA "b", "T" DA "B"},   // 大: second byte "j" stays
      {DA DA "x", DA DA "X"},
      {XU "a", XU "A"},           // 許: second byte "\\"
      {"a\xA4", "A\xA4"},         // a lone first byte at the end
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(big5upper(c.in), c.want) << c.in;
  char buf[] = "n" DA "m";
  big5case(buf, true);
  EXPECT_EQ(std::string(buf), big5upper("n" DA "m"));
}

TEST(Ctext, WordScan) {
  const char* t = "ab  cd(x) ef";   // a0 b1 _2 _3 c4 d5 (6 x7 )8 _9 e10 f11
  EXPECT_EQ(wordscan(t, 1, t) - t, 4);
  EXPECT_EQ(wordscan(t + 2, 1, t) - t, 4);
  EXPECT_EQ(wordscan(t + 4, 1, t) - t, 7);
  EXPECT_EQ(wordscan(t + 10, 1, t) - t, 12);   // the end when no word follows
  const char* f = "fn() x";
  EXPECT_EQ(wordscan(f, 2, f) - f, 4);          // past the word and its brackets
  EXPECT_EQ(wordscan(f, 1, f) - f, 5);
  EXPECT_EQ(wordscan(f + 4, 2, f) - f, 5);

  const char* b = " ab cd";
  EXPECT_EQ(wordscan(b + 6, -1, b) - b, 4);
  EXPECT_EQ(wordscan(b + 4, -1, b) - b, 1);
  EXPECT_EQ(wordscan(b + 4, 255, b) - b, 1);
  EXPECT_EQ(wordscan(t + 2, -1, t), t);         // the scan ends at the start
  EXPECT_LT(wordscan(b + 1, -1, b), b);         // no word before
  EXPECT_EQ(wordscan(b, -1, b), b - 1);

  std::string a30(30, 'a');
  EXPECT_EQ(wordscan(a30.c_str() + 30, -1, a30.c_str()) - a30.c_str(), 6);   // 24 bytes back

  // Big5: second bytes are word bytes (許 ends in "\"); the 24-byte limit never lands on one.
  const char* x = "x " XU;
  EXPECT_EQ(wordscan(x + 4, -1, x) - x, 2);
  EXPECT_EQ(wordscan(x, 1, x) - x, 2);
  std::string z;
  for (int i = 0; i < 12; i++) z += ZH;
  z += "a" ZH;   // 中 x 12 (0-23), a (24), 中 (25-26): the scan stops at byte 2, a first byte
  EXPECT_EQ(wordscan(z.c_str() + z.size(), -1, z.c_str()) - z.c_str(), 4);
}

// ---- Other copies and block references ----

TEST(Ctext, SmallHelpers) {
  EXPECT_EQ(memindex("abc", 3, 'c'), 2);
  EXPECT_EQ(memindex("abc", 2, 'c'), 2);
  EXPECT_EQ(memindex("a\0c", 3, 'c'), 2);

  EXPECT_TRUE(allblankzero(" 0 0x", 4));
  EXPECT_FALSE(allblankzero(" 01", 3));
  EXPECT_TRUE(allblankzero("x", 0));

  struct {
    const char* s;
    int lines;
  } lf[] = {{"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"", 1}, {nullptr, 1}, {"a\n\n", 2}, {"\n\nb", 3}};
  for (const auto& c : lf) EXPECT_EQ(lflinecount(c.s), c.lines) << (c.s ? c.s : "null");
}

TEST(Ctext, BlockReferences) {
  EXPECT_EQ(blockref("          "), 0u);
  EXPECT_EQ(blockref("       123"), 123u);
  EXPECT_EQ(blockref("0000000042"), 42u);
  EXPECT_EQ(blockref("  1x2     "), 1u);          // digits up to the first other byte
  EXPECT_EQ(blockref("123       "), 123u);        // as the memo layer reads its references
  EXPECT_EQ(blockref("9999999999"), UINT32_MAX);

  char r[11] = {};
  blockreftext(0, r);
  EXPECT_STREQ(r, "          ");
  blockreftext(123, r);
  EXPECT_STREQ(r, "       123");
  EXPECT_EQ(blockref(r), 123u);
  blockreftext(UINT32_MAX, r);
  EXPECT_STREQ(r, "4294967295");
}
