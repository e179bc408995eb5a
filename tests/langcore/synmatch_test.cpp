// The command syntax matcher over a small table, under both runtimes' first rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "langcore/synmatch.h"

namespace {

using Words = std::vector<std::string>;

const char* at(const void* p, uint32_t i) { return (*static_cast<const Words*>(p))[i].c_str(); }

bool rowof(const void* p, uint32_t r, SYNLIST& words) {
  const Words& row = (*static_cast<const std::vector<Words>*>(p))[r];
  if (row.empty()) return false;   // stands for a row that holds no word list
  words = SYNLIST{&row, uint32_t(row.size()), at};
  return true;
}

const std::vector<Words> TABLE = {
    {"head0"}, {"head1"},
    {"SKIP", ":SKIP(1)"},                               // 2: only the engine reaches it
    {"USE", "f", ":USE(\"f\")"},                        // 3
    {"USE", "f", "ALIAS", "a", ":USE(\"f\",\"a\")"},    // 4
    {"IF", "cond;", ":INTGOIF(cond;,endif)"},           // 5
    {"COPY", "TO", "f", "FIELDS", "..", ":COPY(..)"},   // 6
    {},                                                 // 7
    {"REPLACE", "f", "WITH", "v", ":REPLACE(f,v)"},     // 8
};

uint32_t match(const Words& w, const SYNPOLICY& policy) {
  return synmatch(SYNLIST{&w, uint32_t(w.size()), at}, SYNROWS{&TABLE, uint32_t(TABLE.size()), rowof},
                  policy);
}

}  // namespace

TEST(Synmatch, RowsOfATable) {
  struct Case {
    Words words;
    uint32_t kestra, engine;
  } cases[] = {
      {{"SKIP"}, 0, 2},                            // the first matched row differs
      {{"use", "X"}, 3, 3},
      {{"USE", "X", "ALIA", "Y"}, 4, 4},           // four letters abbreviate a literal
      {{"USE", "X", "ALI", "Y"}, 0, 0},            // three do not
      {{"USE", "X", "Y"}, 0, 0},                   // more words than any USE row
      {{"IF", "N =", "3"}, 5, 5},                  // ";" takes the rest
      {{"COPY", "TO", "X", "FIELDS", "A", "B"}, 6, 6},
      {{"REPLACE", "N", "WITH", "1"}, 8, 8},       // a row without words is passed over
      {{"USE(X)"}, 0, 0},                          // a call
      {{"USE", "X", ":USE(\"f\",\"a\")"}, 0, 0},   // the call word is no pattern word
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += w + "|";
    EXPECT_EQ(match(c.words, synkestra), c.kestra) << shown;
    EXPECT_EQ(match(c.words, synengine), c.engine) << shown;
  }
}
