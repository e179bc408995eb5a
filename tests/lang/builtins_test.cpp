// The value built-ins: tables of calls run as programs through the kstrun tool (texts with Big5
// characters whose second bytes look like ASCII, number texts, rounding, MOD, dates in every
// DATE_TYPE layout, arrays, macros), and in process the wrong arguments, the sizes over their
// limits and the numbers under a decimal-comma locale.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ctext.h"
#include "langcore/amounts.h"
#include "langcore/numrules.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/bi/builtins.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

#ifndef KSTRUN
// Used when the build gives no path: the bare name leaves the shell in runprogram to find the tool
// on PATH.
#define KSTRUN "kstrun"
#endif
#ifndef KST_DATADIR
// A relative fallback, so the Builtins tests then find MESSAGE.txt only when started from the
// directory that holds "data".
#define KST_DATADIR "data"
#endif

namespace {

// Big5 characters whose second byte is an ASCII character.
#define XU "\xB3\x5C"    // 許, second byte "\"
// Each of these is a complete string literal that joins its neighbours at compile time. The end of
// the literal also ends the \x escape: WU "a" is three bytes, while "\xA4\x61a" would read the
// last "a" as one more hex digit.
#define GONG "\xA5\x5C"  // 功, "\"
#define YI "\xA4\x40"    // 一, "@"
#define YIK "\xA4\x7C"   // 弋, "|"
#define WANG "\xA4\x60"  // 亡, "`"
#define WU "\xA4\x61"    // 兀, "a"
#define YII "\xA4\x41"   // 乙, "A"
#define ZH "\xA4\xA4"    // 中
#define WEN "\xA4\xE5"   // 文

using CASES = std::vector<std::pair<std::string, std::string>>;

// code keeps -1 unless the command exited normally, so a test that expects 0 or 1 can't pass by
// accident.
struct RUN {
  int code = -1;
  std::string out, err;
};

// Runs one program in a process of its own, so variables and settings such as _DATE_TYPE never
// carry over from one call to the next. The output goes to files in the temporary directory, which
// keeps stdout and stderr apart. The single quotes let the paths hold blanks.
RUN runprogram(const std::string& program) {
  TempDir dir;
  writebytes(dir.file("main.prg"), program);
  std::string cmd = std::string("'") + KSTRUN + "' '" + dir.file("main.prg") + "' >'" +
                    dir.file("out") + "' 2>'" + dir.file("err") + "'";
  // std::system returns a wait status, not an exit code, hence the two macros. If the shell can't
  // find the tool it exits with 127 itself, which then shows up as the program's code.
  int status = std::system(cmd.c_str());
  RUN r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readbytes(dir.file("out"));
  r.err = readbytes(dir.file("err"));
  return r;
}

// Splits at each newline and drops it. A newline at the end gives one more, empty, element:
// "a\nb\n" becomes "a", "b", "". An empty text gives one empty element, so the result is never an
// empty vector.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  size_t at = 0;
  // The comparison must include s.size(): after a closing newline "at" equals the size, and that
  // pass adds the last empty element. When no newline is left, nl is the size, "at" becomes one
  // more, and the loop ends.
  while (at <= s.size()) {
    size_t nl = s.find('\n', at);
    if (nl == std::string::npos) nl = s.size();
    v.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

// Runs setup, then "? expression" for each case, and compares each printed line.
void expectprinted(const std::string& setup, const CASES& cases) {
  // The cases are appended directly to setup, so setup must be empty or end with a newline. It
  // must also print nothing, because the first printed line is compared with the first case.
  std::string program = setup;
  // All cases share one program, so each expression sees the variables as the whole setup left
  // them, and whatever an earlier case changed.
  for (const auto& [expr, want] : cases) program += "? " + expr + "\n";
  RUN r = runprogram(program);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got = lines(r.out);
  for (size_t k = 0; k < cases.size(); k++) {
    // A program that stops halfway prints fewer lines than there are cases; the marker then fails
    // each remaining case under its own expression instead of reading past the vector.
    std::string line = k < got.size() ? got[k] : "<missing>";
    EXPECT_EQ(line, cases[k].second) << cases[k].first;
  }
}

// Some answers need working out. RAT('aa','aaaa') is 2: it counts two matches without overlap,
// then takes the second match as AT numbers them, with overlap, which begins at 2. For 'aaa' the
// count is one, so the answer is 1. CSUBSTR of two characters for 3 bytes gives one character,
// since byte 3 is half of the next. RIGHT and a negative SUBSTR start that reach further than the
// text give nothing, not the whole text. DESCEND('a') is 255 - 97 = 158.
TEST(BuiltinPrograms, TextsWithBig5SecondBytesThatLookLikeAscii) {
  expectprinted("",
                {
                    // searches: overlapping AT, non-overlapping count for RAT; no match begins
                    // on the second byte of a character
                    {"AT('aa','aaa',2)", "2"},
                    {"RAT('aa','aaa')", "1"},
                    {"RAT('aa','aaaa')", "2"},
                    {"AT('x','abc')", "0"},
                    {"AT('','abc')", "0"},
                    {"AT('a','abc',0)", "0"},
                    {"AT('\\','" XU GONG "')", "0"},
                    {"AT('" GONG "','" XU GONG "')", "3"},
                    {"AT('@','" YI "@')", "3"},
                    {"AT('a','" WU "a')", "3"},
                    {"AT('|','" YIK "|" YIK "|',2)", "6"},
                    {"RAT('\\','a\\" XU "\\')", "5"},
                    {"AT('\\','a\\" XU "\\',2)", "5"},
                    {"AT('" XU "','" XU XU "',2)", "3"},
                    {"RAT('" GONG "','" GONG GONG GONG "',3)", "1"},
                    // cuts: SUBSTR and RIGHT count bytes, CSUBSTR never ends inside a character
                    {"'['+SUBSTR('abcde',-2)+']'", "[de]"},
                    {"'['+SUBSTR('abcde',-10)+']'", "[]"},
                    {"SUBSTR('abcde',2,3)", "bcd"},
                    {"SUBSTR('abcde',4,100)", "de"},
                    {"'['+SUBSTR('abcde',9)+']'", "[]"},
                    {"SUBSTR('" XU GONG YI "',3,2)", GONG},
                    {"SUBSTR('" XU GONG YI "',-2)", YI},
                    {"'['+RIGHT('abcde',7)+']'", "[]"},
                    {"RIGHT('abcde',2)", "de"},
                    {"'['+RIGHT('abcde',0)+']'", "[]"},
                    {"RIGHT('" XU GONG "',2)", GONG},
                    {"CSUBSTR('" ZH WEN "',1,3)", ZH},
                    {"CSUBSTR('a" ZH WEN "',2,10)", ZH WEN},
                    {"CSUBSTR('" XU GONG YI "',1,5)", XU GONG},
                    {"CSUBSTR('" XU GONG YI "',3)", GONG YI},
                    {"CSUBSTR('ab" YIK "',3,1)", ""},
                    // case over whole characters: second bytes a-z and A-Z stay
                    {"UPPER('ab" WU "c')", "AB" WU "C"},
                    {"LOWER('" YII "AB')", YII "ab"},
                    {"UPPER('" XU "x" GONG "')", XU "X" GONG},
                    // trims, pads, repeats
                    {"'['+ALLTRIM('  a " XU "  ')+']'", "[a " XU "]"},
                    {"'['+LTRIM('  " YI " ')+']'", "[" YI " ]"},
                    {"'['+TRIM(' " GONG "  ')+']'", "[ " GONG "]"},
                    {"'['+STRMID('" XU "',6)+']'", "[  " XU "  ]"},
                    {"STRMID('abcdef',3)", "abc"},
                    {"'['+STRMID('" XU GONG "',3)+']'", "[" XU " ]"},
                    {"'['+STRMID(' " XU GONG " ',4)+']'", "[" XU GONG "]"},
                    {"REPLICATE('" XU "',3)", XU XU XU},
                    {"CREPL('ab',2)", "abab"},
                    {"'['+REPLICATE('ab',-1)+']'", "[]"},
                    {"'['+SPACE(3)+']'", "[   ]"},
                    {"'['+SPACE(-3)+']'", "[]"},
                    // lengths and codes
                    {"LEN('" XU GONG "')", "4"},
                    {"ASC('A')", "65"},
                    {"ASC('" XU "')", "179"},
                    {"ASC('')", "0"},
                    {"CHR(66)", "B"},
                    {"LEN(CHR(0))", "0"},
                    // replacements and STUFF
                    {"STRTRAN('a,b,c',',',';')", "a;b;c"},
                    {"STRREPL('aXbX','X')", "ab"},
                    {"STRTRAN('" XU GONG XU "','" XU "','" YI "')", YI GONG YI},
                    {"STUFF('abcdef',3,0,'XY')", "abXYcdef"},
                    {"STUFF('abcdef',3,2)", "abef"},
                    {"STUFF('abc',2,1,'" GONG "')", "a" GONG "c"},
                    {"STUFF('abc',10,1,'Z')", "abcZ"},
                    // DESCEND flips every bit; 0xFF becomes the end
                    {"ASC(DESCEND('a'))", "158"},
                    {"LEN(DESCEND('ab'+CHR(255)+'c'))", "2"},
                    // TRANSFORM, TYPE, EMPTY, IIF
                    {"TRANSFORM(1234.5,'9,999.99')", "1,234.50"},
                    {"TRANSFORM('abc','@!')", "ABC"},
                    // a character the picture would cut: a blank in its place, the width kept
                    {"'['+TRANSFORM('" ZH WEN ZH "','XXXXX')+']'", "[" ZH WEN " ]"},
                    {"'['+TRANSFORM('a" ZH "','!!')+']'", "[A ]"},
                    {"TYPE('NOSUCHVAR')", "U"},
                    {"TYPE('1+1')", "N"},
                    {"TYPE('UPPER(\"x\")')", "C"},
                    {"EMPTY(.F.)", "T"},
                    {"EMPTY('   ')", "T"},
                    {"EMPTY(' x')", "F"},
                    {"EMPTY(0)", "T"},
                    {"EMPTY(STOD('        '))", "T"},
                    {"IIF(.T.,'yes',1)", "yes"},
                    {"IIF(.F.,'yes',1)", "1"},
                    {"IF(1>2,'a','b')", "b"},
                });
}

// X is printed after Y = LOWER(X) has run, and shows the lowered text: LOWER writes its result
// back into the variable it is given. U keeps its small letters after UPPER(U). The second byte of
// the Big5 character is "A" and must stay through both. The loop runs LOWER on the same literal
// twice, so the second pass reads that program text again.
TEST(BuiltinPrograms, LowerChangesItsVariableUpperDoesNot) {
  expectprinted("X = 'ABC" YII "'\nY = LOWER(X)\nU = 'abc'\nV = UPPER(U)\n"
                "N = 0\nDO WHILE N < 2\n  N = N + 1\n  W = LOWER('KEEP')\nENDDO\n",
                {{"X", "abc" YII}, {"Y", "abc" YII}, {"U", "abc"}, {"V", "ABC"}, {"W", "keep"}});
}

// STR and ROUND take halves away from zero, so -2.5 gives -3. ROUND(1.005,2) is 1.01 although the
// stored double lies a little below 1.005, so a plain scale and round would give 1;
// INT(2.99999999999) and ROUNDA(1.2000000000001,1) need a like tolerance. INTA and ROUNDA go away
// from zero, ROUNDD towards it. MOD cuts its arguments to integers first (7.9 and 2 give 1) and
// takes the sign of the dividend. The smallest 32-bit integer divided by -1 overflows in C++, so
// that MOD needs an answer of its own.
TEST(BuiltinPrograms, NumberTextsRoundingAndArithmetic) {
  expectprinted("",
                {
                    {"STR(3.14159,8,2)", "    3.14"},
                    {"STR(-2.5,5)", "   -3"},
                    {"STR(2.5,3)", "  3"},
                    {"STR(0.125,6,2)", "  0.13"},
                    {"STR(7,1)", "7"},
                    {"STR(99999999999999,14)", "99999999999999"},
                    {"LEN(STR(-1,34,30))", "34"},
                    {"STR(-0.5,2)", "-1"},
                    {"STR(123.456,7,3)", "123.456"},
                    {"STRZERO(5,4)", "0005"},
                    {"STRZERO(3.5,6,1)", "0003.5"},
                    {"VAL('  -1.5e2xyz')", "-150"},
                    {"VAL('12abc')", "12"},
                    {"VAL('abc')", "0"},
                    {"VAL('0.5')+VAL('.5')", "1"},
                    {"VAL('+7')", "7"},
                    {"VAL('1,5')", "1"},
                    {"VAL(STR(-12.25,8,2))", "-12.25"},
                    {"INT(2.99999999999)", "3"},
                    {"INT(2.5)", "2"},
                    {"INT(-2.5)", "-2"},
                    {"INT(0)", "0"},
                    {"INTA(2.1)", "3"},
                    {"INTA(-2.1)", "-3"},
                    {"MOD(7,-3)", "1"},
                    {"MOD(-7,3)", "-1"},
                    {"MOD(-7,-3)", "-1"},
                    {"MOD(7,0)", "0"},
                    {"MOD(7.9,2)", "1"},
                    {"MOD(-2147483648,-1)", "0"},
                    {"ROUND(2.5,0)", "3"},
                    {"ROUND(-2.5,0)", "-3"},
                    {"ROUND(0.125,2)", "0.13"},
                    {"ROUND(1.005,2)", "1.01"},
                    {"ROUND(1234.5,-2)", "1200"},
                    {"ROUNDA(1.21,1)", "1.3"},
                    {"ROUNDD(1.29,1)", "1.2"},
                    {"ROUNDA(-1.21,1)", "-1.3"},
                    {"ROUNDD(-1.29,1)", "-1.2"},
                    {"ROUNDA(1.2000000000001,1)", "1.2"},
                    {"ABS(-3)", "3"},
                    {"SQRT(16)", "4"},
                    {"POW(2,10)", "1024"},
                    {"EXP(0)", "1"},
                    {"LOG(EXP(2))", "2"},
                    {"MAX(1,2)", "2"},
                    {"MIN(1,2)", "1"},
                    {"MAX('a','" XU "')", XU},
                    {"MIN('ab','a')", "a"},
                    {"DTOS(MAX(STOD('20240301'),STOD('20231231')))", "20240301"},
                    {"DTOS(MIN(STOD('20240301'),STOD('20231231')))", "20231231"},
                });
}

// Cases as users write them: VAL of words that begin like a number name, cheque pictures with
// decimals written as "#", "*" or "$", conversion places past the value's end, "$" with an
// empty or Big5 search, and a negated bracket.
TEST(BuiltinPrograms, ValuesAsUsersWriteThem) {
  // The C library's strtod accepts "inf", "infinity" and "nan", so VAL must not hand such words to
  // it unchecked. Picture places past the end of the value differ by kind: 'ab' under '!!!!' is
  // two characters long, under 'XXXX' it is filled to four. In 'Y-YY' the single letter uses up
  // the first Y, the dash is still copied, and the rest gives nothing. In a number picture the
  // fill sign takes the place of unused digits and of their comma: "**1,234.56".
  expectprinted("X = 3\n",
                {
                    {"VAL('Info desk')", "0"},
                    {"VAL('INF')", "0"},
                    {"VAL('-Infinity')", "0"},
                    {"VAL('nan')", "0"},
                    {"VAL(' -.5e1x')", "-5"},
                    {"TRANSFORM(1234.56,'###,###.##')", "  1,234.56"},
                    {"TRANSFORM(1234.56,'***,***.**')", "**1,234.56"},
                    {"TRANSFORM(1234.56,'$$$,$$$.$$')", "$$1,234.56"},
                    {"TRANSFORM(5,'999.#9')", "  5.00"},
                    {"TRANSFORM(-7.25,'##.##')", "-7.25"},
                    {"'['+TRANSFORM('ab','!!!!')+']'", "[AB]"},
                    {"'['+TRANSFORM('T','Y-YY')+']'", "[Y-]"},
                    {"'['+TRANSFORM('f','LLL')+']'", "[F]"},
                    {"'['+TRANSFORM('ab','XXXX')+']'", "[ab  ]"},
                    {"'' $ 'abc'", "F"},
                    {"'b' $ 'abc'", "T"},
                    {"'\\' $ '" XU GONG "'", "F"},
                    {"'" GONG "' $ '" XU GONG "'", "T"},
                    {"'a' $ ''", "F"},
                    {"-(-10)", "10"},
                    {"-(-X)", "3"},
                    {"2-(-X)", "5"},
                });
}

TEST(BuiltinPrograms, DatesInEveryLayoutAndArithmetic) {
  // DTOC and DTOC2 of 29 February 2008 (Minguo 97) in layouts 1 to 8, and both read back by
  // CTOD/CTOD2
  const char* shown[8] = {"02/29/08", "02/29/2008", "29/02/08", "29/02/2008",
                          "08.02.29", "2008.02.29", "97.02.29", " 97.02.29"};
  // The packed texts put the year first in every layout, so layouts 1, 3 and 5 agree, as do 2, 4
  // and 6. Layouts 7 and 8 count years from 1911, 2008 - 1911 = 97, and layout 8 keeps three
  // columns for the year, hence the leading blank.
  const char* packed[8] = {"080229", "20080229", "080229", "20080229",
                           "080229", "20080229", "970229", " 970229"};
  // Y1 and Y2 are worked out here, while layout 1 with its two-digit years is in force. The cases
  // are printed only after the whole setup has run, under the layout set last, so anything that
  // depends on another layout has to be stored in a variable first.
  std::string setup =
      "D = STOD('20080229')\n_DATE_TYPE = 1\nY1 = DTOS(CTOD('12/31/99'))\nY2 = DTOS(CTOD('01/01/29'))\n";
  CASES cases;
  // For each layout, S and P hold the shown and the packed text, and R and Q the same texts read
  // back. All four are made before the next pass changes _DATE_TYPE.
  for (int t = 1; t <= 8; t++) {
    std::string n = std::to_string(t);
    setup += "_DATE_TYPE = " + n + "\nS" + n + " = DTOC(D)\nP" + n + " = DTOC2(D)\nR" + n +
             " = DTOS(CTOD(S" + n + "))\nQ" + n + " = DTOS(CTOD2(P" + n + "))\n";
    cases.push_back({"S" + n, shown[t - 1]});
    cases.push_back({"P" + n, packed[t - 1]});
    cases.push_back({"R" + n, "20080229"});
    cases.push_back({"Q" + n, "20080229"});
  }
  // 2024 is year 113 in layout 8, which fills all three year columns. The return to layout 2 must
  // come last: the expressions below, such as CTOD('12/31/1999') and the '@D' picture, are written
  // for four-digit years with the month first.
  setup += "_DATE_TYPE = 8\nM8 = DTOC(STOD('20240229'))\nN8 = DTOS(CTOD('113.02.29'))\n"
           "_DATE_TYPE = 2\n";
  cases.push_back({"M8", "113.02.29"});
  cases.push_back({"N8", "20240229"});
  // The day sums cross the ends of February in 2000 (a leap year), 2100 (not one), 2023 and 2024;
  // the span of 366 days contains 29 February 2024. A day that doesn't exist gives the blank date.
  // DOW answers 5 for a Thursday, so Sunday is 1 and 0 is left for the blank date. TIME, DATE and
  // SECONDS depend on the clock, so just their form, range or round trip is checked.
  CASES more = {
      {"DTOS(STOD('20240131')+1)", "20240201"},
      {"DTOS(STOD('20231231')+1)", "20240101"},
      {"DTOS(STOD('20240228')+1)", "20240229"},
      {"DTOS(STOD('20230228')+1)", "20230301"},
      {"DTOS(STOD('20240301')-1)", "20240229"},
      {"DTOS(STOD('21000228')+1)", "21000301"},
      {"DTOS(STOD('20000228')+1)", "20000229"},
      {"DTOS(STOD('20240101')-1)", "20231231"},
      {"STOD('20240301')-STOD('20230301')", "366"},
      {"STOD('20230301')-STOD('20220301')", "365"},
      {"DTOC(CTOD('12/31/1999')+1)", "01/01/2000"},
      {"Y1", "19991231"},   // two-digit years on either side of the CENTURY pivot
      {"Y2", "20290101"},
      {"TRANSFORM(STOD('20240229'),'@D')", "02/29/2024"},
      {"'['+DTOS(STOD('20230229'))+']'", "[        ]"},
      {"'['+DTOS(STOD('        '))+']'", "[        ]"},
      {"DTOS(STOD('2024 2 5'))", "20240205"},
      {"'['+DTOC(CTOD('13/45/2024'))+']'", "[  /  /    ]"},
      {"YEAR(STOD('20240229'))", "2024"},
      {"MONTH(STOD('20240229'))", "2"},
      {"DAY(STOD('20240229'))", "29"},
      {"DAY('2024')", "0"},
      {"YEAR(STOD('        '))", "0"},
      {"DOW(STOD('20240229'))", "5"},
      {"DOW(STOD('        '))", "0"},
      {"CDOW(STOD('20240303'))", "Sunday"},
      {"'['+CDOW()+']'", "[]"},
      {"CMONTH(STOD('20240315'))", "March"},
      {"'['+CMONTH(STOD('        '))+']'", "[]"},
      {"LEN(TIME())", "8"},
      {"SUBSTR(TIME(),3,1)", ":"},
      {"DATE() = CTOD(DTOC(DATE()))", "T"},
      {"SECONDS() >= 0 .AND. SECONDS() < 86400", "T"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  expectprinted(setup, cases);
}

// ASET at 5 grows the array from 3 to 5 and leaves element 4 without a value. AINS(a, 0) appends a
// sixth element, while AINS(a, 1) moves the others up and drops the last, so the length stays 6
// and the first text is now in a[2]. AFILL asks for 10 elements from 4 and is cut to 4, 5 and 6.
// ADEL(a, 3, 0) removes everything from 3 on. ASET(m, 1, m) makes m an element of itself, and a
// write through that element must be readable through it. The last name holds a byte "a" that must
// not be raised with the letter before it.
TEST(BuiltinPrograms, ArraysWithBig5AndMixedTypes) {
  expectprinted(
      "ARRAY('a', 3)\n"
      "ASET(a, 1, '" XU GONG "')\n"
      "a[2] = 5\n"
      "ASET(a, 3, STOD('20240229'))\n"
      "N1 = LEN(a)\n"
      "T4 = TYPE('AREAD(a,5)')\n"
      "ASET(a, 5, .T.)\n"
      "N2 = LEN(a)\n"
      "T5 = TYPE('a[4]')\n"
      "AINS(a, 0)\n"
      "N3 = LEN(a)\n"
      "AINS(a, 1)\n"
      "N4 = LEN(a)\n"
      "E2 = a[2]\n"
      "AFILL(a, '" YI "', 4, 10)\n"
      "F = a[4] + a[5] + a[6]\n"
      "ADEL(a, 3, 0)\n"
      "N5 = LEN(a)\n"
      "ARRAY('m', 2)\n"
      "ASET(m, 1, m)\n"
      "ASET(AREAD(m, 1), 2, '" GONG "')\n"
      "DECLARE b 4\n"
      "STORE 7 TO b[2]\n"
      "V = 1\n"
      "STORE '" YIK "' TO V\n"
      "ARRAY('e')\n"
      "ARRAY('c" WU "', 1)\n",
      {
          {"N1", "3"},
          {"TYPE('a[1]')", "U"},   // element 1 was emptied by AINS(a, 1)
          {"E2", XU GONG},
          {"T4", "U"},
          {"N2", "5"},
          {"T5", "U"},
          {"N3", "6"},
          {"N4", "6"},
          {"F", YI YI YI},
          {"N5", "2"},
          {"a[2]", XU GONG},
          {"LEN(m)", "2"},
          {"TYPE('m[1]')", "A"},
          {"LEN(AREAD(m,1))", "2"},
          {"AREAD(AREAD(m,1),2)", GONG},
          {"LEN(b)", "4"},
          {"b[2]", "7"},
          {"V", YIK},
          {"LEN(e)", "0"},
          {"EMPTY(a)", "F"},
          {"LEN(C" WU ")", "1"},
      });
}

// A macro evaluates its text once: &Y gives the value of X, the text 1+2, and not 3. TYPE(X)
// likewise judges the text held in X, hence N and not C.
TEST(BuiltinPrograms, Macros) {
  expectprinted("X = '1+2'\nY = 'X'\nZ = '" XU "'\nQ = 'Z'\n",
                {{"&X", "3"}, {"&('2*3')", "6"}, {"&Y", "1+2"}, {"&Q", XU}, {"TYPE(X)", "N"}});
}

// Three things are checked for each statement: exit code 1, the function's name in the error
// output, and that the next line never ran.
TEST(BuiltinPrograms, AWrongArgumentStopsTheProgramWithItsMessage) {
  struct BAD {
    const char* statement;
    const char* shown;   // the short text of the message
  };
  const BAD bad[] = {
      {"? SUBSTR(5,1)", "SUBSTR()"}, {"? STR('x')", "STR()"},   {"? UPPER(1)", "UPPER()"},
      {"? MOD('a',1)", "MOD()"},     {"? CTOD(5)", "CTOD()"},   {"? AT('a')", "AT()"},
      {"? SPACE(100000)", "SPACE()"}, {"? STR(1,40)", "STR()"}, {"ARRAY('Z', 1000000000000)", "ARRAY()"},
      {"X = 1\nASET(X, 1, 2)", "ASET"},
  };
  // A program per statement, since the first error ends the run. The ASET row needs a line before
  // it that makes X a number, not an array.
  for (const BAD& b : bad) {
    RUN r = runprogram(std::string(b.statement) + "\n? 'after'\n");
    EXPECT_EQ(r.code, 1) << b.statement << "\n" << r.err;
    EXPECT_NE(r.err.find(b.shown), std::string::npos) << b.statement << "\n" << r.err;
    EXPECT_EQ(r.out.find("after"), std::string::npos) << b.statement;
  }
}

// ---- in process ----

class Builtins : public ::testing::Test {
 protected:
  // The engine's state is global to the process, so it is cleared on both sides of a test. The
  // message table is loaded after the reset and anew each time, which also undoes the changed
  // table of the day and month names test.
  void SetUp() override {
    enginereset();
    msgtableload(messages().c_str());
  }
  void TearDown() override { enginereset(); }

  static std::string messages() { return readbytes(std::string(KST_DATADIR) + "/MESSAGE.txt"); }

  // The value of source text as "type:value", "none" for no value.
  static std::string value(const std::string& source) { return exprvalue(source); }
};

// The expected text also fixes the type of the empty value: "C:" an empty text, "D:" eight blanks,
// "N:0" and "L:F". IIF, MAX and the macro have no fixed result type, so they give no value at all.
TEST_F(Builtins, WrongArgumentsQuietGiveTheEmptyValueOfTheRow) {
  // error display on: message 121 with the name; off: no message, the row's empty value
  const std::pair<const char*, const char*> calls[] = {
      {"SUBSTR(5,1)", "C:"},   {"LEN(5)", "N:0"},      {"UPPER(.T.)", "C:"},
      {"STR('x',3)", "C:"},    {"MOD(1,'x')", "N:0"},  {"DTOC(5)", "C:"},
      {"CTOD(.T.)", "D:        "}, {"EMPTY()", "L:F"}, {"VAL()", "N:0"},
      {"TRANSFORM(1,2)", "C:"}, {"IIF(1,2,3)", "none"}, {"MAX(1,'a')", "none"},
      {"TYPE(3)", "C:"},       {"&(4)", "none"},      {"STUFF('a','b')", "C:"},
  };
  for (const auto& [call, empty] : calls) {
    lang.errordisplay = 1;
    // The log is cleared before each call, so that message 121 can't be left from the row before.
    reportlogreset();
    value(call);
    EXPECT_EQ(reportlog().num, 121) << call;
    lang.errordisplay = 0;
    // Cleared again, because the count of 0 below must cover the quiet call alone and not the
    // message just provoked.
    reportlogreset();
    EXPECT_EQ(value(call), empty) << call;
    EXPECT_EQ(reportlog().count, 0) << call;
  }
}

// The limit is 65530 bytes. REPLICATE of two bytes 32766 times would make 65532 and is refused,
// 32765 times makes exactly 65530 and passes. STUFF adds one byte to a full text, and STRTRAN
// would double 60000 blanks to 120000. A refused size gives message 80 and an empty text, not a
// shortened one.
TEST_F(Builtins, SizesOverTheirLimitsNeverOverrun) {
  const std::pair<const char*, const char*> calls[] = {
      {"SPACE(65531)", "C:"},
      {"REPLICATE('ab',2000000000)", "C:"},
      {"REPLICATE('ab',32766)", "C:"},
      {"STRMID('a',100000)", "C:"},
      {"STUFF(SPACE(65530),1,0,'x')", "C:"},
      {"STRTRAN(SPACE(60000),' ','ab')", "C:"},
  };
  for (const auto& [call, empty] : calls) {
    reportlogreset();
    EXPECT_EQ(value(call), empty) << call;
    EXPECT_EQ(reportlog().num, 80) << call;
  }
  // at the limit still made
  EXPECT_EQ(value("LEN(SPACE(65530))"), "N:65530");
  EXPECT_EQ(value("LEN(REPLICATE('ab',32765))"), "N:65530");
  // extreme positions and counts answer within the text
  reportlogreset();
  // Positions below 1 count as 1 in the CSUBSTR and STUFF rows, and counts are cut to what the
  // text holds: STUFF('abc',-5,999999999,'x') replaces everything. CSUBSTR of one byte of a
  // two-byte character gives nothing. CHR(-1) keeps the low byte, 255. MOD(10000000000,7) is -2
  // because a number outside 32 bits becomes -2147483648, which is 7 * -306783378 - 2. The
  // smallest integer as a start or count is there because negating it overflows.
  const std::pair<const char*, const char*> edges[] = {
      {"SUBSTR('abc',-2147483648)", "C:"},
      {"SUBSTR('abc',0,2)", "C:ab"},
      {"SUBSTR('abc',2,-5)", "C:"},
      {"SUBSTR('abc',1000000000000000)", "C:"},
      {"CSUBSTR('" ZH "',1,2147483647)", "C:" ZH},
      {"CSUBSTR('" ZH "',0,1)", "C:"},
      {"CSUBSTR('" ZH "',3)", "C:"},
      {"CSUBSTR('ab',-7,1)", "C:a"},
      {"STUFF('abc',-5,999999999,'x')", "C:x"},
      {"STUFF('abc',2,-4,'x')", "C:axbc"},
      {"RIGHT('abc',-1)", "C:"},
      {"AT('a','aaa',-2147483648)", "N:0"},
      {"RAT('a','aaa',-5)", "N:0"},
      {"RAT('a','aaa',2147483647)", "N:0"},
      {"CHR(-1)", "C:\xFF"},
      {"MOD(10000000000,7)", "N:-2"},
      {"MOD(-2147483648,-1)", "N:0"},
      {"ROUND(1.5,400)", "N:1.5"},
      {"ROUNDA(1.5,400)", "N:1.5"},
      {"ROUNDD(1.5,-400)", "N:0"},
      {"ROUNDA(1,-2147483648)", "N:0"},
      {"INT(10000000000.5)", "N:1e+10"},
  };
  for (const auto& [call, want] : edges) EXPECT_EQ(value(call), want) << call;
  // The log was cleared before the table, so this one check covers every row of it: odd positions
  // and counts are answered, not reported.
  EXPECT_EQ(reportlog().count, 0);
  // STR with odd widths and decimals gives some text of its own limit, never more
  for (const char* call : {"STR(5,-3)", "STR(-1e300,34,30)", "STR(1,10,-5)", "STR(SQRT(-1),8)",
                           "STR(LOG(0),8)", "STRZERO(1,-1)", "STR(1e-300,30,30)"}) {
    std::string v = value(call);
    EXPECT_EQ(v.substr(0, 2), "C:") << call;
    // The 2 taken off is the "C:" that value() puts in front; NUMTEXTMAX bounds the text alone.
    EXPECT_LE(v.size() - 2, size_t(NUMTEXTMAX)) << call;
  }
}

TEST_F(Builtins, DomainErrorsShowNothing) {
  reportlogreset();
  // Only the type is compared: the printed sign of a NaN differs between platforms, while the
  // minus infinity of LOG(0) has one form.
  EXPECT_EQ(value("SQRT(-1)").substr(0, 2), "N:");
  EXPECT_EQ(value("LOG(0)"), "N:-inf");
  EXPECT_EQ(value("LOG(-1)").substr(0, 2), "N:");
  // Checked before MAX and MIN below, so the count covers just SQRT and LOG. Logical values have
  // no order, so those two give no value.
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_EQ(value("MAX(.T.,.F.)"), "none");
  EXPECT_EQ(value("MIN(.T.,.F.)"), "none");
}

TEST_F(Builtins, NumbersIgnoreADecimalCommaLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The pointer from setlocale may be overwritten by the next call, so the name is copied before
  // the locale is changed.
  std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  EXPECT_EQ(value("STR(3.25,6,2)"), "C:  3.25");
  EXPECT_EQ(value("STR(-1234.5,9,1)"), "C:  -1234.5");
  EXPECT_EQ(value("VAL('  -1.5e2xyz')"), "N:-150");
  EXPECT_EQ(value("VAL('2.75')"), "N:2.75");
  // The comma ends the number even where the locale would take it as the decimal sign, so the
  // answer is 2 and not 2.75.
  EXPECT_EQ(value("VAL('2,75')"), "N:2");
  EXPECT_EQ(value("STRZERO(1.5,6,2)"), "C:001.50");
  EXPECT_EQ(value("TRANSFORM(1234.5,'9999.99')"), "C:1234.50");
  EXPECT_EQ(value("ROUND(2.345,2)"), "N:2.35");
  // The locale belongs to the whole process and would otherwise stay for the tests that follow.
  // The checks above are EXPECT, which don't return early, so this line is reached even when one
  // fails.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(Builtins, ArrayCallsRefusedQuietlyWhenErrorsAreOff) {
  double one = 1;
  // X is a plain number and A a real array of 3, so the table below can pair each call with a
  // value that isn't an array, or with an element number or count of zero.
  newvar("X", &one, 'N');
  ASSERT_EQ(value("ARRAY('A', 3)"), "none");
  const char* refused[] = {"AREAD(X,1)", "AREAD(A,0)", "ASET(A,0,1)", "ASET(X,1,1)",
                           "AINS(X)",    "ADEL(A,0)",  "ADEL(X,1)",   "AFILL(A,1,0)",
                           "AFILL(X,1)"};
  for (const char* call : refused) {
    lang.errordisplay = 1;
    reportlogreset();
    value(call);
    EXPECT_EQ(reportlog().num, 75) << call;
    lang.errordisplay = 0;
    reportlogreset();
    EXPECT_EQ(value(call), "none") << call;
    EXPECT_EQ(reportlog().count, 0) << call;
    // The refused calls include ones that insert, delete and fill; the length shows that a refusal
    // left the array alone.
    EXPECT_EQ(value("LEN(A)"), "N:3") << call;
  }
  EXPECT_EQ(reportlog().count, 0);
  // an element number past the largest array is message 80, not a huge allocation
  lang.errordisplay = 1;
  reportlogreset();
  value("ASET(A,1000000000,1)");
  EXPECT_EQ(reportlog().num, 80);
  EXPECT_EQ(value("LEN(A)"), "N:3");
  // a slot that is only a letter "A" (no list behind it) is no array
  membuffset('A', nullptr, 5);
  // The type letter alone is not enough: arrayvalue must also look at the pointer behind it, or a
  // caller would follow null.
  EXPECT_EQ(arrayvalue(membuffvalue(5)), nullptr);
  membuffclear(1);
}

TEST_F(Builtins, DayAndMonthNamesComeFromTheMessageTable) {
  // Big5 names, the second bytes of some looking like "\" "@" and "|"
  std::string table = messages();
  // Replaces the text of one numbered line of the table. The newline before and the tab after the
  // number make the match exact, so "60" isn't found inside a longer number. ASSERT_NE returns
  // from the lambda alone, not from the test.
  auto put = [&](const char* num, const std::string& text) {
    size_t at = table.find(std::string("\n") + num + "\t");
    ASSERT_NE(at, std::string::npos) << table.size() << " " << num;
    size_t end = table.find('\n', at + 1);
    // The range runs from after the newline in front to just before the one behind, so both stay
    // and the neighbouring lines are untouched.
    table.replace(at + 1, end - at - 1, std::string(num) + "\t" + text);
  };
  // The names are separated by commas with Sunday first: 3 March 2024 is a Sunday and takes entry
  // 0, 6 March a Wednesday and takes entry 3.
  put("60", "D" XU "0,D" GONG "1,D" YI "2,D" YIK "3,D4,D5,D6");
  // Months begin with January as the first name, so March takes the third and December the last.
  put("61", "M" XU "1,M2,M" YI "3,M4,M5,M6,M7,M8,M9,M10,M11,M" GONG "12");
  msgtableload(table.c_str());
  EXPECT_EQ(value("CDOW(STOD('20240303'))"), "C:D" XU "0");
  EXPECT_EQ(value("CDOW(STOD('20240306'))"), "C:D" YIK "3");
  EXPECT_EQ(value("CMONTH(STOD('20240315'))"), "C:M" YI "3");
  EXPECT_EQ(value("CMONTH(STOD('20241215'))"), "C:M" GONG "12");
  // A text too short to be a date has no month, and gives an empty name rather than an error
  // value.
  EXPECT_EQ(value("CMONTH('2024')"), "C:");
}

TEST_F(Builtins, AmountsInWordsStayInRangeAndWhole) {
  // message 62: 零一二三四五六七八九十百千萬億
  const std::string table =
      "\xB9\x73\xA4\x40\xA4\x47\xA4\x54\xA5\x7C\xA4\xAD\xA4\xBB\xA4\x43\xA4\x4B\xA4\x45"
      "\xA4\x51\xA6\xCA\xA4\x64\xB8\x55\xBB\xF5";
  // Each code character picks a two-byte numeral by its distance from "0". After "9" ASCII goes on
  // with : ; < = > for ten, hundred, thousand, ten thousand and hundred million, so n("1;2:3") is
  // the text for 123.
  auto n = [&](const char* codes) {   // numerals by code, "0" to ">"
    std::string out;
    for (const char* c = codes; *c; c++) out += table.substr(size_t(*c - '0') * 2, 2);
    return out;
  };
  // A gap of zeros is written as one zero: 1005 is "1<05". A zero at the end is left out, as in
  // 1050. The fraction is cut, not rounded, so 999999999.6 still fits the nine digits, while
  // 1000000000, negative numbers and NaN give an empty text.
  const std::pair<double, std::string> chin[] = {
      {0, n("0")},          {10, n("1:")},        {1005, n("1<05")},    {1050, n("1<05:")},
      {10005, n("1=05")},   {123, n("1;2:3")},    {100000000, n("1>")}, {100050000, n("1>05=")},
      {110000000, n("1>1<=")}, {999999999, n("9>9<9;9:9=9<9;9:9")},
      {-1, ""},             {1000000000, ""},     {0.4, n("0")},        {999999999.6, n("9>9<9;9:9=9<9;9:9")},
      {1e300, ""},          {NAN, ""},            {12.9, n("1:2")},
  };
  for (const auto& [x, want] : chin) EXPECT_EQ(chinnumtext(x, table.c_str()), want) << x;
  // a table too short leaves the missing numerals out, never reads past it
  EXPECT_EQ(chinnumtext(10, table.substr(0, 4).c_str()), table.substr(2, 2));

  // Amounts are rounded to whole cents first: 1.995 becomes 2.00 and loses its cents part, 12.994
  // keeps 99. An amount below one gives the cents number alone. HUNDRED and MILLION leave a blank
  // behind them at the end of the text, and it is part of the expected result. Anything negative,
  // NaN, or from 100000000 up gives an empty text.
  const std::pair<double, const char*> say[] = {
      {1234.56, "ONE THOUSAND TWO HUNDRED THIRTY FOUR AND CENTS FIFTY SIX"},
      {0.5, "FIFTY"},
      {12, "TWELVE"},
      {200, "TWO HUNDRED "},
      {1000000, "ONE MILLION "},
      {99999999.99, "NINETY NINE MILLION NINE HUNDRED NINETY NINE THOUSAND NINE HUNDRED NINETY "
                    "NINE AND CENTS NINETY NINE"},
      {1.995, "TWO"},
      {12.994, "TWELVE AND CENTS NINETY NINE"},
      {100000000, ""},
      {100000000.25, ""},
      {-5.25, ""},
      {-0.25, ""},
      {NAN, ""},
  };
  for (const auto& [a, want] : say) EXPECT_EQ(saytotaltext(a), want) << a;
  // through the keyword rows, with the numerals of the message table
  EXPECT_EQ(value("CHINNUM(1005)"), "C:" + n("1<05"));
  EXPECT_EQ(value("SAYTOTAL(0.5)"), "C:FIFTY");
}

TEST_F(Builtins, LengthAndEmptinessOfABinaryField) {
  TempDir dir;
  std::string name = dir.file("PICS.DBF");
  // One field per line, with name, type, length and decimals separated by tabs.
  ASSERT_EQ(dbfcreatetext(name.c_str(), "NAME\tC\t10\t0\r\nIMG\tB\t10\t0\r\nPIC\tB\t10\t0"), 0);
  arealist.exclusive = 1;
  selectno(1);
  ASSERT_EQ(curuse(name.c_str()), 0);
  curappend();
  EXPECT_EQ(value("LEN(IMG)"), "N:0");
  EXPECT_EQ(value("EMPTY(IMG)"), "L:T");
  // Far longer than the declared field length of 10, so LEN has to answer with the size of the
  // stored data. For the text field NAME it answers with the declared width.
  const std::string bytes(300, '\x5C');
  ASSERT_EQ(fieldputbin("IMG", bytes.data(), int64_t(bytes.size())), 0);
  EXPECT_EQ(value("LEN(IMG)"), "N:300");
  EXPECT_EQ(value("EMPTY(IMG)"), "L:F");
  EXPECT_EQ(value("LEN(NAME)"), "N:10");
  // the field named last is measured (both IIF values are resolved before the call)
  EXPECT_EQ(value("LEN(IIF(.T.,PIC,IMG))"), "N:300");
  // The open table and the area list, with the exclusive setting, are shared by the whole process,
  // so they are given back here while the directory of the table still exists.
  curuse("");
  arealistreset();
}

// Places are bytes: "0 1" over "1111110" sets places 1 and 3 and leaves the second, giving
// "0111110". A Big5 character takes two places, so the "5" after it lands on the third. Digits
// past the end of the default are dropped, so the text never grows.
TEST(DigitOverlay, DigitsOfTheGivenTextReplaceTheDefaultsAtTheirPlaces) {
  const struct {
    const char* src;
    const char* dflt;
    const char* want;
  } cases[] = {
      {"0 1", "1111110", "0111110"}, {"", "1111110", "1111110"},   {"00000000000", "111", "000"},
      {"x9", "11", "19"},            {"2", "", ""},                {"\xA4\x40" "5", "1111", "1151"},
  };
  for (const auto& c : cases) {
    // The overlay is written into the buffer passed as the second argument, so each case works on
    // its own writable copy of the default.
    std::string dst = c.dflt;
    EXPECT_EQ(std::string(digitoverlay(c.src, dst.data())), c.want) << c.src;
  }
  EXPECT_EQ(digitoverlay(nullptr, nullptr), nullptr);
}

// The fraction is cut towards zero before the range is judged, so 2147483647.9 still fits and
// 2147483648.0 doesn't. C++ leaves the conversion of a double outside the range of int undefined;
// INT32_MIN is the fixed answer for that, for NaN and for infinity, and the MOD(10000000000,7) row
// earlier rests on it.
TEST_F(Builtins, NumberToIntegerHasAFixedAnswerOutOfRange) {
  EXPECT_EQ(numtoint(2.9), 2);
  EXPECT_EQ(numtoint(-2.9), -2);
  EXPECT_EQ(numtoint(2147483647.9), 2147483647);
  EXPECT_EQ(numtoint(-2147483648.9), INT32_MIN);
  EXPECT_EQ(numtoint(2147483648.0), INT32_MIN);
  EXPECT_EQ(numtoint(-1e300), INT32_MIN);
  EXPECT_EQ(numtoint(std::nan("")), INT32_MIN);
  EXPECT_EQ(numtoint(INFINITY), INT32_MIN);
  EXPECT_EQ(tenpower(3), 1000.0);
  // Compared exactly, so the result must be the very double that the literal 0.01 stands for, not
  // just one close to it.
  EXPECT_EQ(tenpower(-2), 0.01);
}

}  // namespace
