// The REFORM rule both runtimes share: KESTRA's reflow and the engine's form of it.
#include <gtest/gtest.h>

#include <string>

#include "langcore/textrules.h"

TEST(Reform, KestrasLinesBreakAtWordsAndNeverSplitACharacter) {
  struct Case {
    const char* text;
    long width;
    bool join;
    int indent;
    const char* want;
  } cases[] = {
      {"aaa bbb ccc", 7, false, 0, "aaa bbb\r\nccc\r\n"},
      // the cut falls on the lead byte of the third character: the line is one byte shorter
      {"\xA4\x40\xA4\x47\xA4\x54\xA5\x7C", 5, false, 0, "\xA4\x40\xA4\x47\r\n\xA4\x54\xA5\x7C\r\n"},
      {"ab\ncd", 40, true, 0, "abcd\r\n"},
      {"ab\ncd", 40, false, 0, "ab cd\r\n"},
      {"ab\r\n  cd\r\n", 40, true, 0, "abcd\r\n"},   // the blanks after a line feed go too
      {"a  b", 40, true, 0, "ab\r\n"},                // and those after the first character
      {"abcdefghij", 4, false, 0, "abcd\r\nefgh\r\nij\r\n"},
      {"aaa bbb ccc ddd", 10, false, -4, "    aaa\r\nbbb ccc\r\nddd\r\n"},
      {"aaa bbb ccc ddd", 10, false, 4, "aaa bbb\r\n    ccc\r\n    ddd\r\n"},
      {"aaaa bbbb cccc", 9, false, 0, "aaaa bbbb\r\ncccc\r\n"},
      {"", 10, false, 0, ""},
      {"   ", 10, false, 0, "\r\n"},
      {"\xA4\x40\xA4\x47", 1, false, 0, "\xA4\x40\r\n\xA4\x47\r\n"},   // width 1: whole characters
      // a long word is cut at the width, never at a break that wastes the line
      {"ab cdefghijklmnopqrstuvwxyz", 12, false, 0, "ab\r\ncdefghijklmn\r\nopqrstuvwxyz\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reformtext(c.text, c.width, c.join, c.indent), c.want) << c.text << " " << c.width;
}

TEST(Reform, TheEnginesFormKeepsItsOwnBreakAndBlanks) {
  const REFORMPOLICY engine{true};
  struct Case {
    const char* text;
    long width;
    bool join;
    const char* want;
  } cases[] = {
      // a word ending exactly at the width moves to the next line
      {"aaaa bbbb cccc", 9, false, "aaaa\r\nbbbb cccc\r\n"},
      {"ab\ncd", 40, false, "ab cd\r\n"},
      {"ab\n  cd", 40, true, "ab  cd\r\n"},   // no blanks removed when joining
      {"abcdefghij", 4, false, "abcd\r\nefgh\r\nij\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(reformtext(c.text, c.width, c.join, 0, engine), c.want) << c.text;
  EXPECT_EQ(reformtext("aaa bbb ccc", 10, false, -4, engine), "aaa bbb\r\nccc\r\n") << "no indent";
}
