// Expressions: source text compiled to steps byte for byte, and evaluated over memory
// variables, the fields of a table, built-ins reached through the keyword table and macros;
// the typed entry points, type errors, Big5 names and number reading under another locale.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <string>

#include "core/report.h"
#include "core/textlist.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/workarea.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// Filled by recordcompileerror, which the fixture hooks in. count adds up over calls, while num
// and text hold only the latest error.
struct COMPILEERR {
  int count = 0;
  int num = 0;
  std::string text;
};
COMPILEERR cerr;

// The hook signature has no context argument, so the result goes to the file-wide cerr. A null
// text becomes an empty one, because assigning a null pointer to std::string is undefined.
void recordcompileerror(int num, const char* text) {
  cerr.count++;
  cerr.num = num;
  cerr.text = text ? text : "";
}

// A reporter that records and returns (also for the fatal numbers).
void quietreport(int num, const char* text) {
  // Writes to reportlog(), the same log that the other checks read, so a test can switch to this
  // reporter without changing how it looks at the outcome.
  reportlog().count++;
  reportlog().num = num;
  reportlog().text = text ? text : "";
}

// The hook is set after enginereset and the record is cleared last, so a test starts with this
// file's recorder in place and a count of 0.
void resetall() {
  enginereset();
  compileerrorhook(recordcompileerror);
  cerr = COMPILEERR();
}

// newvar takes a number by address and a text as a char pointer. This wrapper gives a literal such
// as 7 an address to pass.
void numvar(const char* name, double x) { newvar(name, &x, 'N'); }

// The compiled text, BEL written as "|", or "E<num> <text>" after a compile error.
std::string compiled(const char* text) {
  // The record is cleared first, so an error left by an earlier call can't be taken for this one.
  // An error counts even when exprsteps returns true: an unknown function name raises message 79
  // and still yields steps, and this helper then returns "E79 ...".
  CTYPE out;
  cerr = COMPILEERR();
  bool ok = exprsteps(text, out);
  if (!ok || cerr.count) return "E" + std::to_string(cerr.num) + " " + cerr.text;
  std::string s = ctypetext(out);
  for (char& c : s)
    if (c == '\a') c = '|';
  return s;
}

// std::to_chars gives the shortest text that reads back as the same double, with no regard to the
// locale, so 14 becomes "14" and 2.5 becomes "2.5". It writes no terminating zero, hence the
// string is built from the two ends.
std::string numtext(double x) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, end);
}

// The value at a position as "type:value"; "none" for 0.
std::string describe(int32_t pos) {
  // Position 0 means that the expression gave no value, which differs from a value of type U: the
  // first reads "none", the second "U".
  if (!pos) return "none";
  void* v = nullptr;
  char t = varvalue(pos, &v);
  std::string s(1, t);
  if (t == 'N') {
    double x;
    // Copied bytewise, so the value's address needs no alignment for a double.
    std::memcpy(&x, v, sizeof x);
    return s + ":" + numtext(x);
  }
  if (t == 'C' || t == 'D' || t == 'L') return s + ":" + static_cast<const char*>(v);
  return s;
}

// The value of source text; the slots it used are given back.
std::string value(const char* source) {
  // describe copies the result into a std::string before nextfree is set back. In the other order
  // the text could be read from a slot already free for reuse. Setting it back also lets each case
  // in a table start from the same slot.
  int32_t entry = memvar.slots.nextfree;
  std::string v = describe(exprun(source, '&'));
  memvar.slots.nextfree = entry;
  return v;
}

// Resets the engine on both sides of each test, because variables, keyword rows, switches and step
// counters are global and the tests change them freely.
class Expr : public ::testing::Test {
 protected:
  void SetUp() override { resetall(); }
  void TearDown() override {
    arealistreset();
    compileerrorhook(nullptr);
    resetall();
    // resetall has just hooked the recorder in again, so it is taken out a second time. Without
    // this line the recorder would stay active for tests outside this fixture.
    compileerrorhook(nullptr);
  }
};

TEST_F(Expr, CompilesToTheStoredStepText) {
  // A step reads: target temporary, keyword row, then operands, closed by BEL. Row 1 is the
  // operators, with the operator code in front of the operands. A+B*C first multiplies (code 14) B
  // and C into \0, then adds (code 12) A and \0 into \0 again. A temporary is free once it is used
  // as an operand, so \1 appears only where two results wait together, as in (A+B)*(C+D).
  const struct {
    // A whole number of up to four characters, sign included, is marked with BEL, and a longer one
    // or one with a decimal point with "#": 1234 and -123 get BEL, while -1234, 12345 and 1.5 get
    // "#". A lone operand makes no step and is stored as it is.
    const char* source;
    const char* steps;   // BEL shown as "|"
  } cases[] = {
      {"A+B*C", "\\0,1,14,B,C|\\0,1,12,A,\\0|"},
      {"A*B+C", "\\0,1,14,A,B|\\0,1,12,\\0,C|"},
      {"-X+1", "\\0,1,12,|-X,|1|"},
      {"LEN(TRIM(NAME))", "\\0,324.TRIM,NAME|\\0,175.LEN,\\0|"},
      {"'A'='B'", "\\0,1,6,'A','B'|"},
      {"DATE()", "\\0,83.DATE|"},
      {"CUST->NAME", "CUST->NAME"},
      {"(A+B)*C", "\\0,1,12,A,B|\\0,1,14,\\0,C|"},
      {"12345", "#12345"},
      {"1234", "|1234"},
      {"-123", "|-123"},
      {"-1234", "#-1234"},
      {"1.5", "#1.5"},
      {"'it''s'", "'it''s'"},
      {"name", "NAME"},
      {".t.", ".T."},
      {"_date", "_DATE"},
      {"A^B", "\\0,1,1,A,B|"},
      {"A|B", "\\0,1,2,A,B|"},
      {"!A", "\\0,1,3,A|"},
      {"A>B", "\\0,1,4,A,B|"},
      {"A<B", "\\0,1,5,A,B|"},
      {"A=B", "\\0,1,6,A,B|"},
      {"A#B", "\\0,1,7,A,B|"},
      {"A}B", "\\0,1,8,A,B|"},
      {"A{B", "\\0,1,9,A,B|"},
      {"A$B", "\\0,1,10,A,B|"},
      {"A?B", "\\0,1,11,A,B|"},
      {"A-B", "\\0,1,13,A,B|"},
      {"A/B", "\\0,1,15,A,B|"},
      {" 'A' + \"B\" ", "\\0,1,12,'A',\"B\"|"},
      {"'(' + A", "\\0,1,12,'(',A|"},
      {"A|B^C", "\\0,1,2,A,B|\\0,1,1,\\0,C|"},             // same class: from the left
      {"!A^B", "\\0,1,3,A|\\0,1,1,\\0,B|"},                 // .NOT. binds tighter than .AND.
      {"!A>B", "\\0,1,4,A,B|\\0,1,3,\\0|"},                 // ... and looser than a comparison
      {"A^!B", "\\0,1,3,B|\\0,1,1,A,\\0|"},
      {"A*-B", "\\0,1,14,A,|-B|"},
      {"A--2", "\\0,1,13,A,|-2|"},
      {"A-B-C", "\\0,1,13,A,B|\\0,1,13,\\0,C|"},
      {"(A+B)*(C+D)", "\\0,1,12,A,B|\\1,1,12,C,D|\\0,1,14,\\0,\\1|"},
      {"ARR[I+1]", "\\0,1,12,I,|1|\\0,17.AREAD,ARR,\\0|"},
      {"SUBSTR(A,2,)", "\\0,307.SUBSTR,A,|2|"},
      {"-(A+B)", "\\0,1,12,A,B|\\0,1,13,|0,\\0|"},            // the sign before the bracket kept
      {"LEN(-(A+B))", "\\0,1,12,A,B|\\0,175.LEN,|-\\0|"},
      {"- LEN(A)", "\\0,175.LEN,A|\\0,1,13,|0,\\0|"},
      {"-(5)", "|-5"},
      {"()", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compiled(c.source), c.steps) << c.source;

  // exprcompile takes a writable buffer, so the sources here are char arrays instead of literals.
  char text[] = "A+B*C";
  ARRAY steps;
  ASSERT_TRUE(exprcompile(text, steps));
  // The same text as in the table above, now as nested lists: one inner list for each step. The
  // second holds \0, 1, 12, A, \0, so index 2 is the operator code and index 4 the temporary with
  // B*C.
  ASSERT_EQ(steps.count, 2u);
  ASSERT_EQ(arraytype(steps, 1), 'A');
  ARRAY& last = arraynest(steps, 1);
  ASSERT_EQ(last.count, 5u);
  EXPECT_STREQ(arraytext(last, 2), "12");
  EXPECT_STREQ(arraytext(last, 4), "\\0");
  char lone[] = "  x ";
  ARRAY one;
  ASSERT_TRUE(exprcompile(lone, one));
  // A single operand is stored as a text element ('C') rather than as a nested step ('A'), with
  // its blanks trimmed and its name in capitals.
  EXPECT_EQ(arraytype(one, 0), 'C');
  EXPECT_STREQ(arraytext(one, 0), "X");
  char empty[] = "  ";
  EXPECT_FALSE(exprcompile(empty, one));
  EXPECT_STREQ(arraytext(one, 0), "X") << "an empty text leaves the list alone";

  // A tab parts the cells and a line feed ends the row, so cell (0, 1) is "A.AND.B". It is
  // compiled in place: the returned pointer is the cell's own nested list, whose operator code at
  // index 2 is 1 for .AND. A second call finds a list where it needs a text and returns null.
  ARRAY rows;
  rowssplit("X\tA.AND.B\n", rows);
  ARRAY* cell = exprcompilecell(rows, 0, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell, &arraynest(arraynest(rows, 0), 1));
  EXPECT_STREQ(arraytext(arraynest(*cell, 0), 2), "1");
  EXPECT_EQ(exprcompilecell(rows, 0, 1), nullptr) << "a cell compiled already";
}

TEST_F(Expr, NamesSwitchAndCallsThatAreNoKeyword) {
  // With names off, the step keeps the row number and the dot but drops the name, giving "23."
  // instead of "23.ADD".
  exprcomp.names = 0;
  EXPECT_EQ(compiled("ADD(A,B)"), "\\0,23.,A,B|");
  EXPECT_EQ(compiled("ARR[2]"), "\\0,17.,ARR,|2|");
  exprcomp.names = 1;
  EXPECT_EQ(compiled("add(a,b)"), "\\0,23.ADD,A,B|");

  // a name that is no keyword: message 79 while errors are shown, and a step without a row
  cerr = COMPILEERR();
  CTYPE out;
  // exprsteps is called directly because compiled() would turn the recorded message 79 into an
  // error text. The call becomes a step with a target but an empty row, its argument is dropped,
  // and the addition after it is still compiled with \0 as its left operand.
  ASSERT_TRUE(exprsteps("NOFUNC(1)+2", out));
  EXPECT_EQ(cerr.num, 79);
  EXPECT_EQ(cerr.text, "NOFUNC");
  EXPECT_STREQ(ctypetext(out), "\\0,\a\\0,1,12,\\0,|2\a");
  lang.errordisplay = 0;
  EXPECT_EQ(compiled("NOFUNC(1)"), "\\0,|") << "quiet while the error display switch is off";
  EXPECT_EQ(describe(exprun("NOFUNC(1)", '&')), "U") << "at run time the ERROR row leaves U";
}

TEST_F(Expr, CompileErrors) {
  // Builds (A+0)*(A+1)*...*(A+16). Each bracket is worked out before the products are formed, so
  // each group holds its own temporary until the end.
  std::string groups;   // a product of 17 bracket groups needs a 17th temporary
  for (int i = 0; i < 17; i++) groups += (i ? "*(A+" : "(A+") + std::to_string(i) + ")";
  // Cutting before "*(A+13)" leaves the groups 0 to 12, thirteen in all, which use temporaries 0
  // to 12.
  std::string thirteen = groups.substr(0, groups.find("*(A+13)"));
  // 101 is raised for quotes or brackets that don't pair up, with the marks as its text, and 104
  // for an operand that is missing or unreadable. An empty argument in the middle, as in
  // SUBSTR(A,,2), is an error, although an empty last one compiles.
  const struct {
    std::string source;
    const char* error;
  } cases[] = {
      {"'ABC", "E101 '\""},
      {"A+'B", "E101 '"},
      {"SUBSTR(A,,2)", "E104 "},
      {"A+", "E104 "},
      {"A+()", "E104 "},
      {"A\\+B", "E104 "},
      {"(A+B", "E101 ()"},
      {"A+B)", "E101 ()"},
      {groups, "E80 EXP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.source.c_str()), c.error) << c.source;
    // A writable copy for exprcompile. The buffer must hold the longest case, groups, which has
    // 108 characters and the closing zero.
    char text[200];
    std::strcpy(text, c.source.c_str());
    ARRAY steps;
    // A marker in the caller's list shows that a failed compile leaves the list as it was, so
    // steps compiled earlier are not lost.
    arraysetstr(steps, "kept", 0);
    EXPECT_FALSE(exprcompile(text, steps)) << c.source;
    EXPECT_STREQ(arraytext(steps, 0), "kept");
  }
  // temporaries 12 to 15 are operator characters: they still compile and run
  numvar("A", 1);
  // A temporary is written as the character '0' plus its number, so number 12 is '<' (48 + 12 =
  // 60). The last product multiplies \0 by \<, and the '<' must not be read as a comparison.
  EXPECT_NE(compiled(thirteen.c_str()).find("\\0,1,14,\\0,\\<|"), std::string::npos);
  // With A = 1 the groups are 1 to 13, so the value is 13!, or 6227020800. That doesn't fit a
  // 32-bit int, and the 13.0 makes the last multiplication a double one.
  EXPECT_EQ(value(thirteen.c_str()), "N:" + numtext(1 * 2 * 3 * 4 * 5 * 6 * 7 * 8 * 9 * 10 * 11 * 12 * 13.0));

  lang.errordisplay = 0;
  cerr = COMPILEERR();
  CTYPE out;
  EXPECT_FALSE(exprsteps("(A+B", out));
  EXPECT_EQ(cerr.count, 0) << "unbalanced brackets are quiet while errors are not shown";
  EXPECT_EQ(out.length, 0u);
}

TEST_F(Expr, CompileErrorOutsideAModuleCompileShowsAWarningAndStops) {
  // Without a hook a compile error goes to the message box path. The scripted key 13 (Enter) is
  // there for the box, and pfuiheadless keeps the test from needing a screen.
  compileerrorhook(nullptr);
  pfuiheadless();
  pfscriptkeys({13});
  // The box count is compared with its value before the call, so the check doesn't depend on what
  // was shown earlier.
  int boxes = errorstate.boxes;
  char text[] = "A+";
  ARRAY steps;
  EXPECT_FALSE(exprcompile(text, steps));
  EXPECT_EQ(errorstate.boxes, boxes + 1);
  EXPECT_EQ(errorstate.box.title, "WARNING");
  // Both counters are pushed to the stop value, so neither the expression run nor the module goes
  // on after the error. The exprun below fails for this reason alone, since 1+1 is itself valid.
  EXPECT_GE(lang.exprstep, STEPSTOP);
  EXPECT_GE(lang.modstep, STEPSTOP);
  EXPECT_EQ(exprun("1+1", '&'), 0) << "a stopped run evaluates nothing";
}

TEST_F(Expr, OperatorWordsAndTheArrayAssignmentRewrite) {
  // Each operator word or pair shrinks to one character, such as .AND. to ^, <> and != to #, and
  // >= to }, while quoted text is left alone. ASSIGN becomes ASET only if its first argument is a
  // plain array element: ARR[3] is split into ARR and 3, but A+B[1] stays.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"A.AND.B .or. .Not.C", "A^B | !C"},
      {"A<>B.and.C!=D", "A#B^C#D"},
      {"A==B>=C<=D", "A?B}C{D"},
      {"'x.and.y'+\"<>\"", "'x.and.y'+\"<>\""},
      {"'a\nB.OR.C", "'a\nB|C"},   // the quote state ends at a line feed
      {"\xA4.AND.", "\xA4.AND."},   // a second byte is never the start of a word
      {"ASSIGN(ARR[3],X+1)", "ASET(ARR,3,X+1)"},
      {"ASSIGN(A+B[1],2)", "ASSIGN(A+B[1],2)"},
      {"ASSIGN(\xA4[X[2],1)", "ASET(\xA4[X,2,1)"},   // a second byte "[" is part of the name
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    opwords(s.data());
    // The rewrite works inside the string's own buffer and may end it early with a zero, while
    // s.size() keeps the old length. Hence the comparison goes through c_str().
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  // Here the separator also stands in place of the call's brackets, so ASSIGN is followed by a
  // comma and the last argument by nothing.
  char tmpl[] = "ASSIGN,ARR[I],V";
  asetrewrite(tmpl, ',');
  EXPECT_STREQ(tmpl, "ASET,ARR,I,V");

  // Brackets within quotes are skipped. The "(" at index 3 is quoted, so the search from 2 finds
  // the one at 6.
  EXPECT_EQ(quotefind("F('(',(1))", 2, '(', '['), 6);
  // The backward search from index 4 meets only the quoted ")" at 3 and returns -1. From index 10
  // it finds the bracket at its own starting place.
  EXPECT_EQ(quotefindlast("F(')')+G(1)", 4, ')', ']'), -1);
  EXPECT_EQ(quotefindlast("F(')')+G(1)", 10, ')', ']'), 10);
  EXPECT_EQ(quotesearch("'->'+A->B", "->", 0), 6);
}

TEST_F(Expr, ArithmeticTextsDatesAndLogicalsOverMemoryVariables) {
  numvar("N1", 7);
  numvar("N2", 2.5);
  newvar("C1", "ABC", 'C');
  newvar("C2", "AB", 'C');
  newvar("L1", "T", 'L');
  newvar("D1", "20240315", 'D');
  newvar("D2", "20240401", 'D');
  // Some results differ from what a C++ reader expects. Division by zero gives 0. "=", "#", ">="
  // and "<=" compare over the length of the right text, so 'ABC'='AB' holds and 'AB'='ABC'
  // doesn't, while "==" needs equal texts. Text minus drops the left side's trailing blanks before
  // joining. A date plus 1.9 moves one whole day, and the difference of two dates is a number of
  // days.
  const struct {
    const char* source;
    const char* value;
  } cases[] = {
      {"2+3*4", "N:14"},
      {"(2+3)*4", "N:20"},
      {"10/4", "N:2.5"},
      {"10/0", "N:0"},
      {"7-2-1", "N:4"},
      {"-N1+1", "N:-6"},
      {"2*-N1", "N:-14"},
      {"-(N1+1)", "N:-8"},
      {"N1*N2", "N:17.5"},
      {"12345+0.25", "N:12345.25"},
      {"'ABC'='AB'", "L:T"},
      {"'AB'='ABC'", "L:F"},
      {"'AB'=''", "L:T"},
      {"'ABC'=='AB'", "L:F"},
      {"'ABC'#'AB'", "L:F"},
      {"'B'$'ABC'", "L:T"},
      {"1$2", "L:F"},
      {"'A  '-'B'", "C:AB"},
      {"'A  '+'B'", "C:A  B"},
      {"C1+C2", "C:ABCAB"},
      {"C1>C2", "L:T"},
      {"'\xA4\x40'>'z'", "L:T"},   // bytes compare unsigned
      {"'AB'>='ABC'", "L:F"},
      {"'ABC'<='AB'", "L:T"},
      {"D1+1.9", "D:20240316"},
      {"D1-1", "D:20240314"},
      {"D1+31", "D:20240415"},
      {"D1-D2", "N:-17"},
      {"D2-D1", "N:17"},
      {"D1>'2024'", "L:T"},
      {"D1='202403'", "L:T"},
      {"D1<D2", "L:T"},
      {".T..AND..F.", "L:F"},
      {".T..OR..F.", "L:T"},
      {".NOT.L1", "L:F"},
      {"N1>5 .AND. C1='AB'", "L:T"},
      {"L1=.T.", "L:T"},
      {"L1#.F.", "L:T"},
      {"L1#.T.", "L:F"},
      {".F.=.F.", "L:T"},
      {".T.==.F.", "L:F"},
      {"N1='7'", "L:T"},                 // a text read as a number
      {"L1='Yes'", "L:T"},               // a text's first character
      {"D1>20240314", "L:T"},            // a number's text
      {".T.+.F.", "U"},                  // no value for logicals
      {"N1", "N:7"},
      {"'lit'", "C:lit"},
  };
  for (const auto& c : cases) EXPECT_EQ(value(c.source), c.value) << c.source;
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;

  // the result is the last step's slot; the next free slot follows it
  EXPECT_EQ(exprun("(N1+1)*(N1+2)", '&'), -1);
  // Slots have negative positions: temporary 0 is -1 and temporary 1 is -2. The product overwrites
  // 8 (N1+1) in temporary 0, and nextfree falls back to 2, just behind it. The 9 (N1+2) is still
  // readable at -2, but the next evaluation may write over it.
  EXPECT_EQ(memvar.slots.nextfree, 2);
  EXPECT_EQ(describe(-2), "N:9") << "temporary 1";
}

TEST_F(Expr, TypeErrorsEndTheExpressionWithoutAValue) {
  newvar("D1", "20240315", 'D');
  // The operator picks the number: 86 for .AND. and .NOT., 87 for comparisons, 92 for a product. A
  // plus gives 89 if the left operand is a date and 90 otherwise, and -D1 no longer counts as a
  // date. Texts are shown in double quotes, or in single ones if they contain a double quote.
  const struct {
    const char* source;
    int num;
    const char* text;
  } cases[] = {
      // the operands as written: literals without token marks, worked-out parts as values
      {".T..AND.1", 86, ".T.,1"},      {".NOT.1", 86, "1"},
      {"1<.T.", 87, "1,.T."},          {".T.>.F.", 87, ".T.,.F."},
      {"D1+'A'", 89, "D1,\"A\""},      {"'A'+1", 90, "\"A\",1"},
      {"1+D1", 90, "1,D1"},            {"'A'*2", 92, "\"A\",2"},
      {"'a\"b'*1.5", 92, "'a\"b',1.5"}, {"-D1+'A'", 90, "-D1,\"A\""},
      {"(1+2)*'A'", 92, "3,\"A\""},    {"('a'+'b')*2", 92, "\"ab\",2"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, or the number and text of the previous one could satisfy the checks.
    reportlogreset();
    EXPECT_EQ(exprun(c.source, '&'), 0) << c.source;
    EXPECT_EQ(reportlog().num, c.num) << c.source;
    EXPECT_EQ(reportlog().text, c.text) << c.source;
  }
  lang.errordisplay = 0;
  reportlogreset();
  EXPECT_EQ(exprun("'A'*2", '&'), 0);
  EXPECT_EQ(reportlog().count, 0) << "type errors are quiet while errors are not shown";
  EXPECT_EQ(exprun("NOSUCH+1", '&'), 0) << "a name that is nothing ends the expression";
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(Expr, FieldsOfATable) {
  TempDir dir;
  std::string path = dir.file("CUST.DBF");
  writebytes(path, dbfbytes({{"NAME", 'C', 6}, {"AMT", 'N', 8, 2}, {"DUE", 'D', 8}, {"OK", 'L', 1}},
                            {{"Wang", "12.50", "20240315", "T"}, {"Li", "3.00", "20231231", "F"}}));
  editionset(EDITION_CDX);
  ASSERT_EQ(curuse(path.c_str()), 0);
  // The row numbers are those the compiler writes for LEN and TRIM, as in "175.LEN" and
  // "324.TRIM", so the compiled steps reach these test handlers.
  kwtable.rows[175].handler = testlen;
  kwtable.rows[324].handler = testtrim;

  // Compiled once, before the loop. The steps hold the field names and not their contents, so the
  // same list gives T on record 1 (Wang, 12.50) and F on record 2 (Li, 3.00).
  char cond[] = "NAME='Wang'.AND.AMT>10";
  ARRAY steps;
  ASSERT_TRUE(exprcompile(cond, steps));
  // A text field arrives at its full width: NAME has 6 characters, so "Wang" carries two blanks
  // that "+" keeps and "-" drops. For the last case record 1 gives 4 * 10 + 12.5 = 52.5.
  const struct {
    const char* source;
    const char* first;    // on record 1
    const char* second;   // on record 2
  } cases[] = {
      {"AMT*2", "N:25", "N:6"},
      {"NAME-'!'", "C:Wang!", "C:Li!"},
      {"NAME+'!'", "C:Wang  !", "C:Li    !"},
      {"DUE+30", "D:20240414", "D:20240130"},
      {"CUST->AMT+1", "N:13.5", "N:4"},
      {"OK.OR.AMT<5", "L:T", "L:T"},
      {"LEN(TRIM(NAME))*10+AMT", "N:52.5", "N:23"},
  };
  for (int rec = 1; rec <= 2; rec++) {
    curgoto(rec);
    EXPECT_EQ(evallogical(steps), rec == 1 ? 'T' : 'F');
    EXPECT_EQ(evalcond(steps), rec == 1);
    for (const auto& c : cases) EXPECT_EQ(value(c.source), rec == 1 ? c.first : c.second) << c.source;
  }
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
}

TEST_F(Expr, NestedCallsThroughTheKeywordTable) {
  kwtable.rows[175].handler = testlen;
  kwtable.rows[324].handler = testtrim;
  kwtable.rows[327].handler = testupper;
  // bindfunc picks the row, at or above KWFREE, so the expected step text below is built from the
  // returned number instead of a fixed one.
  int twice = bindfunc("TWICE", 1, 'N', testtwice);
  ASSERT_GE(twice, KWFREE);
  numvar("N1", 7);
  newvar("C1", "ab ", 'C');
  EXPECT_EQ(compiled("TWICE(N1)"), "\\0," + std::to_string(twice) + ".TWICE,N1|");
  // Results pass from the inner call to the outer one through temporaries: TWICE(TWICE(N1+1)) goes
  // 8, 16, 32, and times LEN("ab ") = 3 gives 96.
  const struct {
    const char* source;
    const char* value;
  } cases[] = {
      {"LEN(TRIM(C1+'  '))", "N:2"},
      {"UPPER(C1)+'C'", "C:AB C"},
      {"UPPER(TRIM(C1))+UPPER('x')", "C:ABX"},
      {"TWICE(N1)+1", "N:15"},
      {"TWICE(TWICE(N1+1))*LEN(C1)", "N:96"},
      {"LEN(UPPER(TRIM(C1)))=2 .AND. TWICE(1)=2", "L:T"},
      {"TWICE(-(N1+1))", "N:-16"},
  };
  for (const auto& c : cases) EXPECT_EQ(value(c.source), c.value) << c.source;
  // The stack is back at its resting level of 1, so no nested call has left an entry behind.
  EXPECT_EQ(evalstack.top, 1u);
}

// A built-in that evaluates an expression of its own while it runs.
struct NESTSEEN {
  // A value of -1 means that the handler has not run, so a run that skips it can't pass the check
  // on base.
  int32_t base = -1;
  int32_t nextfree = -1;
} nestseen;

// With N1 = 7 the inner run gives 14 and the argument 7, so the result is 21. The argument is read
// after the inner run on purpose: it must survive an evaluation made in between.
void hnest() {
  double inner = evalnumber("N1*2", '&');
  // Read after the inner run has returned, so this is the base of the outer expression again.
  nestseen.base = evalstate.slotbase;
  nestseen.nextfree = memvar.slots.nextfree;
  double n = inner + argnum(1);
  setresult(&n, 'N');
}

TEST_F(Expr, ReentrantRunsAndMacros) {
  bindfunc("NEST", 1, 'N', hnest);
  numvar("N1", 7);
  newvar("M", "N1+1", 'C');
  newvar("T", "'ab'", 'C');
  // The outer run must start behind this slot instead of at its usual place, which makes its base
  // differ from 0 and lets the test tell a restored base from a cleared one.
  membuffset('C', "held", 3);   // a slot in use before the expression
  int32_t entry = memvar.slots.nextfree;

  // Temporary 0 holds 8 (N1+1) while the handler evaluates, and 8 * 21 = 168 comes out only if the
  // inner run keeps off the outer one's slots.
  EXPECT_EQ(value("(N1+1)*NEST(N1)"), "N:168");
  EXPECT_EQ(nestseen.base, entry) << "the handler's evaluation gave the slot base back";
  EXPECT_EQ(evalstate.slotbase, 0);
  EXPECT_EQ(evalstate.depth, 0);
  EXPECT_STREQ(static_cast<const char*>(membuffvalue(3)), "held");

  // A macro is worked out as an expression of its own and then used as one operand. M is "N1+1",
  // so &M*2 is 8 * 2 = 16, where pasting the text in would give 7 + 1 * 2 = 9.
  EXPECT_EQ(value("&M*2"), "N:16");
  EXPECT_EQ(value("N1*&M"), "N:56");
  EXPECT_STREQ(evaltext("&T", '&'), "ab");
  EXPECT_EQ(value("&T+&T"), "C:abab");

  // a macro that names itself ends with message 111 "STACK" instead of overflowing
  errorhook(quietreport);
  newvar("R", "&R", 'C');
  EXPECT_EQ(exprun("&R+1", '&'), 0);
  EXPECT_EQ(reportlog().num, 111);
  EXPECT_EQ(reportlog().text, "STACK");
  // The depth must unwind to 0 even when the run ends in an error, or later expressions would
  // start closer to the limit.
  EXPECT_EQ(evalstate.depth, 0);
}

TEST_F(Expr, TypedEntryPoints) {
  numvar("N1", 7);
  newvar("C1", "ABC", 'C');
  newvar("CT", "12.5abc", 'C');
  // Kept for the check at the end: these entry points give their slots back themselves, while a
  // caller of exprun has to do it.
  int32_t entry = memvar.slots.nextfree;

  EXPECT_EQ(evallogical("N1>1", '&'), 'T');
  EXPECT_EQ(evallogical("N1<1", '&'), 'F');
  reportlogreset();
  // A value of the wrong type yields 'F' and a message, where a missing value, tested next, sets
  // lasterror instead.
  EXPECT_EQ(evallogical("N1", '&'), 'F');
  EXPECT_EQ(reportlog().num, 86);
  EXPECT_EQ(reportlog().text, "RETURN");

  // no value: lasterror 147 while errors are shown
  lang.errordisplay = 0;
  lasterror = 0;
  EXPECT_EQ(evallogical("NOSUCH", '&'), 'F');
  EXPECT_EQ(lasterror, 0);
  lang.errordisplay = 1;
  EXPECT_EQ(evallogical("NOSUCH", '&'), 'F');
  EXPECT_EQ(lasterror, 147);

  EXPECT_STREQ(evaltext("C1+'D'", '&'), "ABCD");
  EXPECT_STREQ(evaltext("'lit'", 'C'), "lit") << "a literal in mode C is not evaluated";
  EXPECT_STREQ(evaltext("C1", 'C'), "ABC") << "mode C: one operand token";
  reportlogreset();
  EXPECT_STREQ(evaltext("N1", '&'), "");
  EXPECT_EQ(reportlog().num, 88);
  lang.errordisplay = 0;
  EXPECT_STREQ(evaltext("NAME", 'C'), "NAME") << "no value in mode C: the code itself";
  EXPECT_STREQ(evaltext("NAME", 'X'), "");
  lang.errordisplay = 1;

  EXPECT_EQ(evalnumber("N1*2", '&'), 14);
  EXPECT_EQ(evalnumber("CT", '&'), 12.5) << "the leading number of a text";
  EXPECT_EQ(*evalnumref("N1+0.5", '&'), 7.5);
  lasterror = 0;
  errorhook(quietreport);
  EXPECT_EQ(evalnumber("NOSUCH", '&'), 0);
  EXPECT_EQ(lasterror, 147);

  reportlogreset();
  char type = 0;
  // The third argument chooses what a missing value returns: false gives the source text itself as
  // type C, true gives an empty text. The error display is off only during the call and is 1 again
  // afterwards.
  EXPECT_STREQ(static_cast<const char*>(evalquiet("NOSUCH", '&', false, &type)), "NOSUCH");
  EXPECT_EQ(type, 'C');
  EXPECT_STREQ(static_cast<const char*>(evalquiet("NOSUCH", '&', true)), "");
  EXPECT_EQ(reportlog().count, 0) << "quiet: no message 82";
  EXPECT_EQ(lang.errordisplay, 1);
  const void* v = evalquiet("N1*3", '&', false, &type);
  EXPECT_EQ(type, 'N');
  EXPECT_EQ(*static_cast<const double*>(v), 21);

  // Starts at -1, so both 0 and 1 prove that the call wrote it. The flag is 0 for a plain variable
  // and 1 for a worked-out value, and the length is 3 for the text "ABC" but 10 for the number.
  int flag = -1;
  EXPECT_EQ(evaltypelen("C1", '&', &flag), 3);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(evaltypelen("N1+1", '&', &flag), 10);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(evaltypelen("NOSUCH", '&', &flag), 0);
  EXPECT_EQ(exprtype("C1"), 'C');
  EXPECT_EQ(exprtype("N1>1"), 'L');
  EXPECT_EQ(exprtype("NOSUCH"), 'U');
  EXPECT_EQ(reportlog().count, 0);

  CTYPE out1, out2;
  // The name before the bracket is not called. The first two arguments are evaluated and copied
  // out, here the literal MOD and the contents of C1.
  evalvoid("INTP('MOD',C1,3)", out1, out2);
  EXPECT_STREQ(ctypetext(out1), "MOD");
  EXPECT_STREQ(ctypetext(out2), "ABC");
  CTYPE none1, none2;
  evalvoid("INTP(3,N1)", none1, none2);
  EXPECT_EQ(none1.length + none2.length, 0u) << "only texts are copied";
  evalvoid("NOBRACKET", none1, none2);
  EXPECT_EQ(keepswitch, 1);

  ARRAY empty;
  // A condition without steps counts as fulfilled.
  EXPECT_TRUE(evalcond(empty));
  EXPECT_EQ(memvar.slots.nextfree, entry);
  EXPECT_EQ(lang.errordisplay, 1);
}

TEST_F(Expr, TextMinusLeavesItsVariableAndQuotedStepsRunAgain) {
  newvar("C3", "A  ", 'C');
  // The blanks are cut from the left operand for the result only. Cutting them in the variable
  // itself would change C3 for later expressions.
  EXPECT_EQ(value("C3-'B'"), "C:AB");
  EXPECT_STREQ(evaltext("C3", '&'), "A  ") << "the variable keeps its blanks";

  newvar("C1", "x", 'C');
  char text[] = "'ab'+C1+'\xA5\x60'";   // a Big5 character whose second byte is a backquote
  ARRAY steps;
  ASSERT_TRUE(exprcompile(text, steps));
  // Running a literal removes its quotes, so the same list is run three times to show that later
  // passes neither cut again nor lose characters. The backquote byte inside the literal must come
  // through unchanged.
  for (int pass = 0; pass < 3; pass++) EXPECT_STREQ(evaltext(steps), "abx\xA5\x60") << pass;
}

TEST_F(Expr, StoppedStepCounter) {
  numvar("N1", 7);
  // A counter that already stands at the stop value makes a valid expression return no value, and
  // lasterror stays 0, because a stop is not an error of the expression.
  lang.exprstep = STEPSTOP;
  EXPECT_EQ(exprun("N1+1", '&'), 0);
  lasterror = 0;
  EXPECT_EQ(evallogical("N1>1", '&'), 'F') << "neither T nor F would read as true";
  EXPECT_EQ(lasterror, 0);
  EXPECT_STREQ(evaltext("N1", 'C'), "");
  lang.exprstep = 0;

  // a stop while the steps run (an error, a RETURN) ends the expression without a value
  bindfunc("STOPIT", 0, 'N', [] {
    // The handler still sets a result after the stop, and the run must drop it instead of adding 1
    // to it.
    stepstopall();
    double n = 1;
    setresult(&n, 'N');
  });
  EXPECT_EQ(exprun("STOPIT()+1", '&'), 0);
  EXPECT_EQ(lang.exprstep, 0) << "the counter the run found is put back";
  // The stop reaches the module counter as well, so it is cleared by hand before the next
  // expression is expected to work.
  lang.modstep = 0;
  EXPECT_EQ(value("N1+1"), "N:8");
}

TEST_F(Expr, Big5NamesAreNeverSplit) {
  // a name of two-byte characters whose second bytes are operator, bracket and quote-like
  // characters, and one whose second byte is a small letter (not upper-cased)
  const char* const trails[] = {"^", "|", "{", "}", "[", "]", "\\", "@", "`", "a"};
  for (const char* t : trails) {
    // The name is joined at run time because a literal "\xA4a" would read the a as another hex
    // digit. It ends in \x5C, a backslash byte, which is also the mark of a temporary in the step
    // text.
    std::string name = std::string("\xA4") + t + "\xB3\x5C";
    SCOPED_TRACE(std::string("second byte ") + t);
    // Clears the variables, so only the current name exists and a wrongly split name can't find
    // one from an earlier round.
    memvarinit();
    numvar(name.c_str(), 3);
    std::string expr = name + "*2+" + name;
    EXPECT_EQ(compiled(expr.c_str()), "\\0,1,14," + name + ",|2|\\0,1,12,\\0," + name + "|");
    // 3 * 2 + 3 = 9 needs the name to be found both in front of an operator and at the end of the
    // text.
    EXPECT_EQ(value(expr.c_str()), "N:9");
    EXPECT_EQ(value(("-" + name + "+1").c_str()), "N:-2");
    EXPECT_EQ(value(("(" + name + ")").c_str()), "N:3");
  }
  memvarinit();
  kwtable.rows[175].handler = testlen;
  newvar("\xA4\x5D", "abcd", 'C');
  EXPECT_EQ(compiled("ARR[\xA4\x5D]"), "\\0,17.AREAD,ARR,\xA4\x5D|");
  EXPECT_EQ(compiled("LEN(\xA4\x5B)"), "\\0,175.LEN,\xA4\x5B|");
  EXPECT_EQ(value("LEN(\xA4\x5D)"), "N:4");
  // The same two bytes stand once as a variable name and once within quotes. Only the first is
  // looked up.
  EXPECT_EQ(value("\xA4\x5D+'\xA4\x5D'"), "C:abcd\xA4\x5D");
}

TEST_F(Expr, LongExpressionsCompileWithTheirTemporariesReused) {
  // a chain of 5,000 terms, one of 2,000 nested brackets and one of 3,000 texts: one temporary
  // each (the time they take is measured in bench/expr_bench)
  std::string chain = "1", nested = "1", texts = "'a'";
  // Odd k adds 2, which happens 2500 times, and even k takes away 1, 2499 times, so the chain is
  // worth 1 + 5000 - 2499 = 2502.
  for (int k = 1; k < 5000; k++) chain += k % 2 ? " + 2" : "-1";
  // Runs 1999 times from "1", so the value is 2000. The texts below likewise get 2999 more parts
  // and come to 3000 characters.
  for (int k = 1; k < 2000; k++) nested = "(" + nested + "+1)";
  for (int k = 1; k < 3000; k++) texts += "+'a'";
  EXPECT_EQ(evalnumber(chain.c_str(), '&'), 1 + 2500 * 2 - 2499);
  EXPECT_EQ(evalnumber(nested.c_str(), '&'), 2000);
  EXPECT_EQ(std::strlen(evaltext(texts.c_str(), '&')), 3000u);
  CTYPE out;
  ASSERT_TRUE(exprsteps(chain.c_str(), out));
  // Temporary 1 never appears: each step writes its result back to \0, so the length of a chain is
  // not bound by the number of temporaries.
  EXPECT_EQ(std::string(ctypetext(out)).find("\\1"), std::string::npos);
}

TEST_F(Expr, NumbersAreReadWithoutTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the string that setlocale returns may be overwritten by the next call
  // to it.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  newvar("CT", "2.25", 'C');
  // German uses a decimal comma. A reader that followed the locale would stop at the point and
  // take 1.5 as 1, giving 2 here, and 1.5<1.75 below would compare 1 with 1.
  EXPECT_EQ(evalnumber("1.5*2", '&'), 3);
  EXPECT_EQ(evalnumber("12345.5+0.5", '&'), 12346);
  EXPECT_EQ(evalnumber("CT", '&'), 2.25);
  EXPECT_EQ(value("1.5<1.75"), "L:T");
  // The checks above are EXPECT and not ASSERT, so a failure still reaches this line and the
  // locale doesn't leak into other tests.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
