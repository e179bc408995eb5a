// Big5 <-> UTF-8 at the platform edge.
#include <gtest/gtest.h>

#include "platform/big5conv.h"

TEST(Big5, RoundTripsCharacters) {
  struct CASE {
    const char* big5;
    const char* utf8;
  } cases[] = {
      {"\xA4\x6A", "大"},
      {"\xA4\xA4", "中"},
      {"\xB3\x5C", "許"},   // trail byte is "\"
      {"AB \xA4\x6A\xA4\xA4.DBF", "AB 大中.DBF"},
      {"", ""},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(big5toutf8(c.big5), c.utf8) << c.utf8;
    EXPECT_EQ(utf8tobig5(c.utf8), c.big5) << c.utf8;
  }
}

TEST(Big5, BadInputIsReplaced) {
  std::string out;
  EXPECT_FALSE(big5decode("A\xFF" "B", out));
  EXPECT_EQ(out, "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(big5toutf8("\xA4\x30" "X"), "\xEF\xBF\xBD" "0X");   // lead without a trail
  EXPECT_EQ(big5toutf8("X\xA4"), "X\xEF\xBF\xBD");              // cut at the end
  EXPECT_TRUE(big5decode("\xA4\x6A", out));
  EXPECT_EQ(utf8tobig5("a😀b"), "a?b");                          // not in Big5
  EXPECT_EQ(utf8tobig5("a\xC3" "b"), "a?b");                     // broken UTF-8
}

TEST(Big5, CharacterLength) {
  std::string_view s = "A\xA4\x6A\xB3\x5C\xA4";
  EXPECT_EQ(big5charlen(s, 0), 1u);
  EXPECT_EQ(big5charlen(s, 1), 2u);
  EXPECT_EQ(big5charlen(s, 3), 2u);
  EXPECT_EQ(big5charlen(s, 5), 1u);   // lead byte at the end
}
