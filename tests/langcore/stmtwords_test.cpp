// The statement tokenizer under both runtimes' policies: the lines where they part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "langcore/stmtwords.h"

namespace {

using Words = std::vector<std::string>;

Words split(const char* line, const SYNPOLICY& policy, bool* open = nullptr) {
  Words w;
  bool o = stmtwords(line, w, policy);
  if (open) *open = o;
  return w;
}

}  // namespace

TEST(Stmtwords, WhereTheRuntimesPart) {
  struct Case {
    const char* line;
    Words kestra, engine;
  } cases[] = {
      // the comma rule: after a blank or a word end a comma begins the next word
      {"DO P WITH A ,B", {"DO", "P", "WITH", "A", "B"}, {"DO", "P", "WITH", "A", ",B"}},
      {"A,,B", {"A", "", "B"}, {"A", ",B"}},
      {"A \tB", {"A", "B"}, {"A", "", "B"}},
      // a double quote followed by a comma closes the part, no embedded literal opens
      {"X \"A=\",\"B\"", {"X", "\"A=\",\"B\""}, {"X", "\"A=\"", "\"B\""}},
      // blanks after an operator: KESTRA's rows take the rest of the line ("cond;"), the
      // engine's one word per placeholder
      {"IF N = 3", {"IF", "N =", "3"}, {"IF", "N = 3"}},
      {"CASE I = 1", {"CASE", "I =", "1"}, {"CASE", "I = 1"}},
      {"? 2 = 2", {"?", "2 =", "2"}, {"?", "2 = 2"}},
      {"? A + B", {"?", "A +", "B"}, {"?", "A + B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.line, synkestra), c.kestra) << c.line;
    EXPECT_EQ(split(c.line, synengine), c.engine) << c.line;
  }
}

TEST(Stmtwords, TheSameUnderBothPolicies) {
  struct Case {
    const char* line;
    Words words;
    bool open;
  } cases[] = {
      {"X = 5 + 1", {"X =", "5 + 1"}, false},   // an assignment's value stays its second word
      {"X = A + B = C", {"X =", "A + B =", "C"}, false},
      {"USE X,Y", {"USE", "X", "Y"}, false},
      {"IF -X + 1 < 0", {"IF", "-X + 1 < 0"}, false},
      {"DO WHILE -N < 0", {"DO", "WHILE", "-N < 0"}, false},
      {"SKIP -1", {"SKIP", "-1"}, false},
      {"A -1", {"A -1"}, false},
      {"? .5", {"?", ".5"}, false},
      // a Big5 character is taken whole: its second byte "[" or "|" is no bracket or operator
      {"A\xA5\x5B B", {"A\xA5\x5B", "B"}, false},
      {"IF \xA6\x7C X", {"IF", "\xA6\x7C", "X"}, false},
      {"X = 'open", {"X =", "'open"}, true},
      // a quote after "=" that closes its text, then a call of three arguments: no embedded
      // literal (it would leave a bracket open); one that closes everything stays embedded
      {"Z5 = \"e=\" + SUBSTR(\"abc\", 1, 2)", {"Z5 =", "\"e=\" + SUBSTR(\"abc\", 1, 2)"}, false},
      {"SET FILTER TO \"N=\"A B\"\"", {"SET", "FILTER", "TO", "\"N=\"A B\"\""}, false},
      {"  ", {}, false},
  };
  for (const Case& c : cases)
    for (const SYNPOLICY* p : {&synkestra, &synengine}) {
      bool open = false;
      EXPECT_EQ(split(c.line, *p, &open), c.words) << c.line;
      EXPECT_EQ(open, c.open) << c.line;
    }
}
