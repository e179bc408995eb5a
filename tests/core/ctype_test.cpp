// CTYPE values and the memory wrappers.
#include <gtest/gtest.h>

#include <cstring>

#include "core/ctype.h"
#include "core/mem.h"

// Checks how CTYPE values build, grow, copy and move their text, and how the memory wrappers
// resize a block and estimate free memory. One rule runs through the CTYPE tests: an empty value
// has a null text and length 0, and ctypetext turns that null into a readable empty string. The
// tests share no state, so they can run in any order.
TEST(Ctype, EmptyValuesHoldNoBlock) {
  CTYPE vals[] = {ctypenew(nullptr), ctypenew(""), ctypeblank(0), ctypejoin(nullptr, ""), ctypeempty()};
  for (const CTYPE& v : vals) {
    EXPECT_EQ(v.text, nullptr);
    EXPECT_EQ(v.length, 0u);
    EXPECT_STREQ(ctypetext(v), "");
    EXPECT_EQ(ctypetext(v), emptytext);
  }
}

TEST(Ctype, CatAndJoin) {
  CTYPE c;
  ctypecat(c, "ab", "cd");
  EXPECT_STREQ(c.text, "abcd");
  EXPECT_EQ(c.length, 4u);
  char* before = c.text;
  ctypecat(c, "", nullptr);
  EXPECT_EQ(c.text, before);
  EXPECT_EQ(c.length, 4u);
  ctypecat(c, c.text + 2);   // appending a piece of itself survives the block moving
  EXPECT_STREQ(c.text, "abcdcd");
  CTYPE j = ctypejoin("x", nullptr);
  EXPECT_STREQ(j.text, "x");
  for (int i = 0; i < 1000; i++) ctypecat(j, "y");
  EXPECT_EQ(j.length, 1001u);
}

TEST(Ctype, Resize) {
  CTYPE c;
  // Passing true fills a formerly empty value with blanks; passing false, as for e below, leaves a
  // NUL at the start.
  EXPECT_STREQ(ctyperesize(c, 5, true), "     ");
  CTYPE e;
  char* p = ctyperesize(e, 5, false);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[5], 0);
  CTYPE abc("abc");
  ctyperesize(abc, 5, true);
  EXPECT_EQ(abc.length, 5u);
  EXPECT_STREQ(abc.text, "abc");   // kept bytes; the caller fills the rest
  EXPECT_EQ(abc.text[5], 0);
  EXPECT_EQ(ctyperesize(abc, 0, false), nullptr);
  EXPECT_EQ(abc.text, nullptr);
}

TEST(Ctype, CopiesAndAssignments) {
  CTYPE a("hello");
  CTYPE b = ctypecopy(a);
  EXPECT_NE(a.text, b.text);
  EXPECT_STREQ(b.text, "hello");
  ctyperesize(a, 3, false);
  a.text[1] = 0;                  // copies measure by the NUL, not the length
  CTYPE c(a);
  EXPECT_STREQ(c.text, "h");
  EXPECT_EQ(c.length, 1u);
  CTYPE empty;
  ctypeassign(b, empty);
  EXPECT_EQ(b.text, nullptr);
  ctypeset(c, "xyz");
  ctypeset(c, c.text + 1);        // from a piece of itself
  EXPECT_STREQ(c.text, "yz");
  CTYPE m = std::move(c);
  EXPECT_STREQ(m.text, "yz");
  EXPECT_EQ(c.text, nullptr);
}

TEST(Mem, WrappersAndEstimate) {
  memfree(nullptr);
  void* p = memresize(nullptr, 16);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 16);
  p = memresize(p, 4096);
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 1);
  memfree(p);
  // Half of 128 MiB is 67108864, and the expected result is 65536 bytes more; likewise 32 MiB
  // gives 16384 + 64 = 16448 KB.
  EXPECT_EQ(freememoryof(128ull << 20, 50), 67174400u);
  EXPECT_EQ(freememoryof(32ull << 20, 50) >> 10, 16448u);
  EXPECT_LE(freememkb(), 65535u);
}
