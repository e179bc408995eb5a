// Text lists and the statement tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/textlist.h"

namespace {

// The tree as text: 'x' for a text slot, [..,..] for a nested list, U for an empty slot.
std::string dump(const ARRAY& a) {
  std::string s = "[";
  for (uint32_t i = 0; i < a.count; i++) {
    if (i) s += ",";
    if (arraytype(a, i) == 'A') s += dump(*static_cast<const ARRAY*>(arrayelem(a, i)));
    else if (arraytype(a, i) == 'U') s += "U";
    else s += "'" + std::string(arraytext(a, i)) + "'";
  }
  return s + "]";
}

std::vector<std::string> texts(const ARRAY& a) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < a.count; i++) v.push_back(arraytext(a, i));
  return v;
}

CORESET tabs4() {
  CORESET set;
  set.edittabsize = 4;
  return set;
}

}  // namespace

TEST(Stmtsplit, Words) {
  struct Case { const char* line; std::vector<std::string> words; bool open; } cases[] = {
      {"SKIP -1", {"SKIP", "-1"}, false},
      {"X - 1", {"X - 1"}, false},
      {"? X", {"?", "X"}, false},
      {"USE A ALIAS B", {"USE", "A", "ALIAS", "B"}, false},
      {"X= 1", {"X=", "1"}, false},
      {"   USE  A   ", {"USE", "A"}, false},
      {"return -1", {"return", "-1"}, false},           // a negative value after RETU...
      {"@ 1,2 SAY -X", {"@", "1", "2", "SAY", "-X"}, false},
      {"X -1", {"X -1"}, false},                        // a minus between operands
      {"IF A > B", {"IF", "A > B"}, false},
      // a value after "?", "??", IF, CASE and DO WHILE may begin with a minus
      {"? -A + 1", {"?", "-A +", "1"}, false},          // "? value;" joins the rest
      {"?? -1", {"??", "-1"}, false},
      {"IF -X + 1 < 0", {"IF", "-X + 1 < 0"}, false},
      {"if -X", {"if", "-X"}, false},
      {"CASE -X > 1", {"CASE", "-X > 1"}, false},
      {"DO WHILE -N < 0", {"DO", "WHILE", "-N < 0"}, false},
      {"do whil -N", {"do", "whil", "-N"}, false},
      {"IF A ? -1", {"IF", "A ? -1"}, false},           // "==" further on stays a subtraction's
      {"IFX -1", {"IFX -1"}, false},                    // ... as does a name that begins so
      {"X = CASE -1", {"X =", "CASE -1"}, false},
      {"? .5", {"?", ".5"}, false},                     // a number that begins with its point
      {"REPLACE N WITH N+1, M WITH 2", {"REPLACE", "N", "WITH", "N+1", "M", "WITH", "2"}, false},
      {"DO P WITH A ,B", {"DO", "P", "WITH", "A", "B"}, false},
      {"A,,B", {"A", "", "B"}, false},
      {"A\tB", {"A", "B"}, false},
      {"X = F(A, B) + [C D]", {"X =", "F(A, B) + [C D]"}, false},   // no break inside brackets
      {"REPLACE L WITH .T.", {"REPLACE", "L", "WITH", ".T."}, false},
      {"X 'A B' \"C 'D\"", {"X", "'A B'", "\"C 'D\""}, false},
      // an embedded literal after = > < $ inside a double-quoted part
      {"SET FILTER TO \"NAME=\"A B\"\"", {"SET", "FILTER", "TO", "\"NAME=\"A B\"\""}, false},
      {"LOCATE FOR \"X=\" Y", {"LOCATE", "FOR", "\"X=\"", "Y"}, false},   // no later quote
      {"X \"\" Y\"", {"X", "\"\"", "Y\""}, true},
      {"? 'abc", {"?", "'abc"}, true},
      {"? \"A=\"B\"", {"?", "\"A=\"B\""}, true},        // the embedded literal closed, the outer not
      {"", {}, false},
      // Big5 characters whose second byte is "|", "\", "[" or "^" are no operators or brackets
      {"X\xA6\x7C Y", {"X\xA6\x7C", "Y"}, false},
      {"\xB3\x5C \xA5\x5C", {"\xB3\x5C", "\xA5\x5C"}, false},
      {"A\xA5\x5B B", {"A\xA5\x5B", "B"}, false},
      {"\xA4\x5E !X", {"\xA4\x5E", "!X"}, false},
      {"'\xA6\x7C' \xA6\x7C", {"'\xA6\x7C'", "\xA6\x7C"}, false},
  };
  for (const Case& c : cases) {
    ARRAY words(3);
    EXPECT_EQ(stmtsplit(c.line, words), c.open) << c.line;
    EXPECT_EQ(texts(words), c.words) << c.line;
  }
}

TEST(Stmtsplit, SyntaxText) {
  CTYPE syntax("USE A\r\nSKIP -1\n\nX\t= 1");
  ARRAY list;
  syntaxsplit(syntax, list);
  EXPECT_EQ(dump(list), "[['USE','A'],['SKIP','-1'],[],['X','=','1']]");
  EXPECT_EQ(syntax.text, nullptr);
}

TEST(Textlist, SplitWith) {
  struct Case { const char* text; char sep; const char* pieces; } cases[] = {
      {"A,'B,C',D", ',', "['A',''B,C'','D']"},
      {"A,,B,", ',', "['A','','B']"},       // nothing after the last separator: no piece
      {"AB", ',', "['AB']"},
      {"", ',', "[]"},
      {"'A\tB'\tC", '\t', "[''A','B'','C']"},   // a TAB is never inside quotes
      {"\"it's\",x", ',', "['\"it's\"','x']"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ARRAY list(2);
    EXPECT_EQ(splitwith(text.data(), list, c.sep), list.count);
    EXPECT_EQ(dump(list), c.pieces) << c.text;
  }
  EXPECT_STREQ(splitpiece("A,'B,C',D", 1, ',').text, "'B,C'");
  EXPECT_STREQ(splitpiece("A,'B,C',D", 1, ',', 2).text, "'B");
  EXPECT_STREQ(splitpiece("A,'B,C',D", 2, ',').text, "D");
  EXPECT_EQ(splitpiece("A,'B,C',D", 3, ',').text, nullptr);
}

TEST(Textlist, InQuotes) {
  const char* t = "A'B\"C'D\tE";
  EXPECT_EQ(inquotes(t, t + 0), 0);
  EXPECT_EQ(inquotes(t, t + 1), '\'');   // the opening quote itself
  EXPECT_EQ(inquotes(t, t + 3), '\'');   // the other kind inside is ordinary
  EXPECT_EQ(inquotes(t, t + 5), 0);      // the closing quote
  EXPECT_EQ(inquotes(t, nullptr), 0);
  const char* tab = "'A\tB'";
  EXPECT_EQ(inquotes(tab, tab + 2), 0);
  EXPECT_EQ(inquotes(tab, tab + 3), '\'');
}

TEST(Textlist, CountLines) {
  struct Case { const char* text; int lines; } cases[] = {
      {"", 0}, {nullptr, 0}, {"A", 1}, {"A\n", 1}, {"A\nB", 2}, {"\n", 1}, {"A\r\nB\r\n", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(countlines(c.text), c.lines) << (c.text ? c.text : "null");
}

TEST(Textlist, SplitArray) {
  CORESET set = tabs4();
  struct Case { const char* text; int width, mode, result; const char* lines; } cases[] = {
      {"A\tB\r\nCC\n\nD", 0, 0, 4, "['A    B','CC','','D']"},
      {"A\tB\r\nCC\n\nD", 0, 1, 6, "['A    B','CC','','D']"},   // longest line
      {"A\tB\r\nCC\n\nD", 0, 2, 4, "['A\tB','CC','','D']"},     // TABs kept
      {"A\tB\nABCDE", 3, 1, 5, "['A  ','ABC']"},               // a plain line counts uncut
      {"A\n", 0, 0, 1, "['A']"},                                // a final break: no empty line
      {"A\n\r", 0, 0, 2, "['A','']"},                           // LF CR: two breaks
      {"", 0, 0, 1, "['']"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ARRAY list;
    EXPECT_EQ(splitarray(text.data(), list, c.width, c.mode, set), c.result) << c.text;
    EXPECT_EQ(dump(list), c.lines) << c.text << " mode " << c.mode;
  }
  std::string long8(600, 'x');
  ARRAY list;
  splitarray(long8.data(), list);
  EXPECT_EQ(std::string(arraytext(list, 0)).size(), 512u);   // width 0 is 512
  EXPECT_EQ(long8[512], 0);                                  // cut in place
  EXPECT_EQ(std::string(splitline("A\tB\nC", 1, 0, set).text), "A    B");
  EXPECT_STREQ(splitline("A\tB\r\nC", 2, 0, set).text, "C");
  EXPECT_EQ(splitline("A\tB\nC", 3, 0, set).text, nullptr);
  EXPECT_STREQ(splitline("A\tBCD", 1, 3, set).text, "A  ");
}

TEST(Textlist, StepsAndCells) {
  struct Case { bool tab; const char* text; const char* tree; } cases[] = {
      {false, "ABC", "['ABC']"},
      {false, "A,B", "['A,B']"},   // no BEL: the text is the only item
      {false, "A\aB,C\a'D\aE'", "['A',['B','C'],''D\aE'']"},
      {false, "", "['']"},
      {true, "A\tB\aC,D\tE", "['A',['B',['C','D']],'E']"},
      {true, "A\aB", "['A\aB']"},   // no TAB: the text is the only item
      {true, "\tX", "['','X']"},
  };
  for (const Case& c : cases) {
    ARRAY list(4);
    if (c.tab) splittab(c.text, list);
    else splitbel(c.text, list);
    EXPECT_EQ(dump(list), c.tree) << c.text;
  }
}

TEST(Textlist, RowsRoundTrip) {
  struct Case { const char* text; int count; } cases[] = {
      {"A\tB\r\nC\tD\aE,F", 0},   // CR LF between rows without a cell count
      {"A\tB\nC\tD\aE,F", 2},     // LF with one
      {"ONE\r\nTWO", 0},
  };
  for (const Case& c : cases) {
    ARRAY rows;
    rowssplit(c.text, rows);
    CTYPE out("old");
    rowsjoin(rows, out, c.count);
    EXPECT_STREQ(ctypetext(out), c.text);
  }
}

TEST(Textlist, RowsSplitAndJoin) {
  ARRAY rows;
  rowssplit("A  \tB \n\n  \tX\nC", rows);
  EXPECT_EQ(dump(rows), "[['A  ','B '],'',['  ','X'],['C']]");   // row numbers follow lines
  CTYPE out;
  rowsjoin(rows, out);
  EXPECT_STREQ(out.text, "A\tB\r\nC");   // blank first cells skipped, trailing blanks cut
  EXPECT_STREQ(arraysubtext(rows, 0, 0), "A");   // in place
  rowsjoin(rows, out, 0, true);
  EXPECT_STREQ(out.text, "A\tB\r\n\tX\r\nC");
  rowsjoin(rows, out, 3);
  EXPECT_STREQ(out.text, "A\tB\t\nC\t\t");
  ARRAY none;
  rowsjoin(none, out);
  EXPECT_EQ(out.text, nullptr);
}
