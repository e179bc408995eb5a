// The compiled parts a built-in keeps with the statement's loaded row: the first hold takes the
// lent store, a hold meanwhile (the same row run again) works apart, and a part compiles again
// for another text or once a user function's name was bound.
#include <gtest/gtest.h>

#include <string>

#include "lang/keyword.h"
#include "lang/loaded.h"
#include "lang/stmtparts.h"
#include "tests/lang/langtest.h"

namespace {

class StmtParts : public ::testing::Test {
 protected:
  void SetUp() override { enginereset(); }
  void TearDown() override {
    stmtlend(nullptr);
    enginereset();
  }
};

// The steps as one text: steps joined by "|", fields by ",".
std::string stepstext(ARRAY& code) {
  std::string s;
  for (uint32_t i = 0; i < code.count; i++) {
    if (i) s += "|";
    if (arraytype(code, i) != 'A') {
      s += arraytext(code, i);
      continue;
    }
    ARRAY& step = arraynest(code, i);
    for (uint32_t f = 0; f < step.count; f++) s += (f ? "," : "") + std::string(arraytext(step, f));
  }
  return s;
}

TEST_F(StmtParts, TheLentStoreKeepsPartsAndANestedHoldWorksApart) {
  STMTPARTS row;
  stmtlend(&row);
  ARRAY* first = nullptr;
  {
    STMTHOLD outer;
    first = outer.compiled(0, "A + 1");
    ASSERT_NE(first, nullptr);
    std::string before = stepstext(*first);
    {
      stmtlend(&row);   // the same row run again from inside the built-in
      STMTHOLD inner;
      ARRAY* other = inner.compiled(0, "B * 2");
      ASSERT_NE(other, nullptr);
      EXPECT_NE(other, first);
    }
    EXPECT_EQ(stepstext(*first), before);   // the outer run's part is untouched
    EXPECT_EQ(outer.compiled(0, "A + 1"), first);
  }
  stmtlend(&row);
  STMTHOLD again;
  EXPECT_EQ(again.compiled(0, "A + 1"), first);   // kept with the row: not compiled again
  EXPECT_NE(again.decoded(0, "A + 1"), nullptr);
  EXPECT_EQ(again.compiled(1, ""), nullptr);
}

TEST_F(StmtParts, APartCompilesAgainForAnotherTextOrNamesBoundAnew) {
  STMTPARTS row;
  stmtlend(&row);
  STMTHOLD hold;
  userfuncadd("QQF", 1, 'N');
  const std::string first = std::to_string(KWFREE) + ".QQF";
  ARRAY* code = hold.compiled(0, "QQF(1)");
  ASSERT_NE(code, nullptr);
  EXPECT_NE(stepstext(*code).find(first), std::string::npos) << stepstext(*code);
  // the function bound again after another one: its call names its new row
  userfuncreset();
  userfuncadd("QQG", 1, 'N');
  userfuncadd("QQF", 1, 'N');
  code = hold.compiled(0, "QQF(1)");
  ASSERT_NE(code, nullptr);
  EXPECT_NE(stepstext(*code).find(std::to_string(KWFREE + 1) + ".QQF"), std::string::npos)
      << stepstext(*code);
  code = hold.compiled(0, "QQF(2)");
  ASSERT_NE(code, nullptr);
  EXPECT_NE(stepstext(*code).find(",|2"), std::string::npos) << stepstext(*code);
}

}  // namespace
