// ARRAY slots, list changes, parse and join, and BTYPE values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/array.h"
#include "core/report.h"

namespace {

// The tree as text: U, P'x', C'x', N3.5, L'T', I7, A[..,..]
std::string dump(const ARRAY& a) {
  std::string s = "[";
  for (uint32_t i = 0; i < a.count; i++) {
    if (i) s += ",";
    char t = arraytype(a, i);
    s += t;
    if (t == 'A') s += dump(*static_cast<const ARRAY*>(arrayelem(a, i)));
    else if (t == 'C' || t == 'P' || t == 'L' || t == 'D') s += "'" + std::string(arraytext(a, i)) + "'";
    else if (t == 'N') s += std::to_string(int(arraynum(a, i)));
    else if (t == 'I') s += std::to_string(arrayint(a, i));
  }
  return s + "]";
}

}  // namespace

TEST(Array, InitAndGrowPastTheEnd) {
  ARRAY a(0);
  EXPECT_EQ(a.count, 0u);
  EXPECT_NE(a.words, nullptr);   // one entry always allocated
  arraysetstr(a, "x", 4);
  EXPECT_EQ(a.count, 5u);
  EXPECT_EQ(dump(a), "[U,U,U,U,C'x']");
  arrayinit(a, 3);
  EXPECT_EQ(dump(a), "[U,U,U]");
  for (int32_t i = 0; i < 5000; i++) arraysetint(a, i, uint32_t(i));
  EXPECT_EQ(arraylen(a, ARRAYSELF), 5000u);
  EXPECT_EQ(arrayint(a, 4999), 4999);
  arraydelete(a, 2, 0);
  EXPECT_EQ(dump(a), "[I0,I1]");
}

TEST(Array, StorageKindTransitions) {
  ARRAY a;
  char outside[] = "not owned";
  arraysetstr(a, "hello", 0);
  arraysetnum(a, 3.5, 0);           // C -> N: the block is reused and resized
  EXPECT_EQ(arraytype(a, 0), 'N');
  EXPECT_EQ(arraynum(a, 0), 3.5);
  arraysetdate(a, "20240229", 0);   // N -> D
  EXPECT_STREQ(arraytext(a, 0), "20240229");
  arraysetstr(a, "a longer text than a date", 0);
  EXPECT_STREQ(arraytext(a, 0), "a longer text than a date");
  ARRAY& n = arraynest(a, 0);       // C -> A: the text is freed (ASan checks the leak)
  arraysetstr(n, "inner", 0);
  arraysetstr(arraynest(n, 1), "deeper", 2);
  arraybin(n, 2);
  arraysetbin(n, "\x01\x02", 2, 2);
  EXPECT_EQ(arraylen(a, 0), 3u);
  arraysetstr(a, "back", 0);        // A -> C: the whole nested tree is freed
  EXPECT_EQ(dump(a), "[C'back']");
  arraysetptr(a, outside, 0);       // C -> P frees the text; P -> C frees nothing
  arraysetstr(a, "again", 0);
  arraysetlog(a, 'T', 0);
  EXPECT_STREQ(arraytext(a, 0), "T");
  EXPECT_EQ(arraylogical(a, 0), 'T');
  arraysetint(a, -7, 0);
  EXPECT_EQ(arrayint(a, 0), -7);
  EXPECT_EQ(*static_cast<const int32_t*>(arrayelem(a, 0)), -7);
  arraysetbin(a, "abc", 3, 0);      // I -> B
  EXPECT_EQ(static_cast<const BTYPE*>(arrayelem(a, 0))->length, 3);
  EXPECT_STREQ(arraytext(a, 0), "");   // a binary value is no text
  arraysetnum(a, 1, 0);             // B -> N frees the binary value
  EXPECT_EQ(arraynum(a, 0), 1);
  EXPECT_STREQ(outside, "not owned");
}

TEST(Array, TextSetters) {
  ARRAY a;
  arraysetstr(a, "abc", 0);
  arraysetstr(a, "", 0);   // empty text: a "C" slot with word 0
  EXPECT_EQ(arraytype(a, 0), 'C');
  EXPECT_EQ(a.words[0], 0u);
  EXPECT_EQ(arraytext(a, 0), emptytext);
  EXPECT_TRUE(arrayempty(a, 0));
  arraysetstr(a, "abcdef", 0);
  arraysetstr(a, arraytext(a, 0) + 2, 0);   // a piece of its own text
  EXPECT_STREQ(arraytext(a, 0), "cdef");
  arraysubsetstr(a, "in", 1, 0);
  arraysetstr(a, arraysubtext(a, 1, 0), 1);   // a text of the nested list it replaces
  EXPECT_STREQ(arraytext(a, 1), "in");
  EXPECT_STREQ(arraysetbuf(a, 3, 2, true), "   ");
  char* buf = arraysetbuf(a, 6, 0, false);   // an old text keeps its bytes
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(buf[6], 0);
  double x = 2;
  arrayset(a, 'N', &x, 3);
  arrayset(a, 'L', "F", 4);
  arrayset(a, 'A', nullptr, 5);
  arrayset(a, 'X', "ignored", 7);
  EXPECT_EQ(dump(a), "[C'cdef',C'in',C'   ',N2,L'F',A[],U,U]");
  arraysubsetint(a, 9, 5, 1);
  EXPECT_EQ(arraysubint(a, 5, 1), 9);
  EXPECT_EQ(arraysubint(a, 0, 1), 0);
  EXPECT_STREQ(arraysubtext(a, 99, 0), "");
}

TEST(Array, ReadersOutOfRange) {
  ARRAY a(1);
  arraysetstr(a, "x", 0);
  for (uint32_t i : {1u, 2u, 1000u, ARRAYSELF}) {
    EXPECT_EQ(arraytext(a, i), emptytext);
    EXPECT_EQ(arrayelem(a, i), nullptr);
    EXPECT_EQ(arraynum(a, i), 0);
    EXPECT_EQ(arraylogical(a, i), 0);
    EXPECT_EQ(arrayint(a, i), 0);
    EXPECT_EQ(arraytype(a, i), 'U');
    EXPECT_TRUE(arrayempty(a, i));
  }
  EXPECT_EQ(arraylen(a, ARRAYSELF), 1u);
  EXPECT_EQ(arraylen(a, 0), 0u);   // a "C" slot holds no list
  EXPECT_EQ(arraylen(a, 5), 0u);
  a.types[0] = 'c';
  EXPECT_EQ(arraytype(a, 0), 'C');
}

TEST(Array, EmptyRule) {
  ARRAY a;
  char blanks[] = "   ";
  arraysetstr(a, "  ", 0);
  arraysetptr(a, blanks, 1);
  arraysetdate(a, "        ", 2);
  arraysetlog(a, 'F', 3);
  arraysetlog(a, ' ', 4);
  arraysetnum(a, 0, 5);
  arraynest(a, 6);
  arraygrow(a, 7, 'U');
  for (uint32_t i = 0; i < 8; i++) EXPECT_TRUE(arrayempty(a, i)) << i;
  arraysetstr(a, " x", 0);
  arraysetptr(a, "y", 1);
  arraysetdate(a, "20000101", 2);
  arraysetlog(a, 'T', 3);
  arraysetint(a, 1, 4);
  arraysetnum(a, -1, 5);
  arraysetstr(arraynest(a, 6), "", 0);   // a list with one slot is not empty
  arraysetbin(a, "b", 1, 7);
  for (uint32_t i = 0; i < 8; i++) EXPECT_FALSE(arrayempty(a, i)) << i;
}

TEST(Array, Find) {
  ARRAY a;
  arraysetstr(a, "ALPHA", 0);
  arraysetnum(a, 4, 1);
  arraysetptr(a, "ALP", 2);
  arraysetstr(a, "", 3);
  arraysetnum(a, 4, 4);
  EXPECT_EQ(arrayfind(a, "ALP", 0, true), 2u);
  EXPECT_EQ(arrayfind(a, "ALP", 0, false), 0u);
  EXPECT_EQ(arrayfind(a, "ALP", 3, false), 5u);   // none: the count
  EXPECT_EQ(arrayfind(a, "", 1, true), 3u);       // word 0 reads as the empty text
  EXPECT_EQ(arrayfindnum(a, 4, 0), 1u);
  EXPECT_EQ(arrayfindnum(a, 4, 2), 4u);
  EXPECT_EQ(arrayfindnum(a, 5, 0), 5u);
  EXPECT_EQ(arrayfindptr(a, a.words[2], 0), 2u);
  EXPECT_EQ(arrayfindptr(a, 0, 0), 3u);
}

TEST(Array, Delete) {
  struct Case { uint32_t start, n; const char* left; } cases[] = {
      {1, 0, "[C'a']"},
      {3, 10, "[C'a',C'b',C'c']"},
      {5, 1, "[C'a',C'b',C'c',C'd',C'e']"},
      {1, 2, "[C'a',C'd',C'e']"},
      {0, 0, "[]"},
      {4, 1, "[C'a',C'b',C'c',C'd']"},
  };
  for (const Case& c : cases) {
    ARRAY a;
    for (uint32_t i = 0; i < 5; i++) arraysetstr(a, std::string(1, char('a' + i)).c_str(), i);
    arraydelete(a, c.start, c.n);
    EXPECT_EQ(dump(a), c.left) << c.start << " " << c.n;
  }
  ARRAY owned;   // deleted slots free their values
  arraysetstr(arraynest(owned, 0), "x", 0);
  arraysetnum(owned, 1, 1);
  arraydelete(owned, 0, 0);
  EXPECT_EQ(owned.count, 0u);
}

// A list pushed and cut at its end around calls, through block sizes (4, 8, 16 ...) and back:
// the same slots as arraysetptr/arraysetint and arraydelete give, owned values freed (the
// sanitizer build sees a leak or a double free).
TEST(Array, PushAndTruncateAtTheEnd) {
  static const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  for (uint32_t keep : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 11u, 12u}) {
    ARRAY pushed, set;
    for (uint32_t i = 0; i < 12; i++) {
      if (i % 3 == 2) {
        arraypush(pushed, 'I', uintptr_t(i));
        arraysetint(set, int32_t(i), i);
      } else {
        arraypush(pushed, 'P', reinterpret_cast<uintptr_t>(names[i]));
        arraysetptr(set, names[i], i);
      }
    }
    EXPECT_EQ(dump(pushed), dump(set));
    arraytruncate(pushed, keep);
    arraydelete(set, keep, 0);
    EXPECT_EQ(dump(pushed), dump(set)) << keep;
    arraypush(pushed, 'P', reinterpret_cast<uintptr_t>("z"));   // the blocks still take a slot
    arraysetptr(set, "z", set.count);
    EXPECT_EQ(dump(pushed), dump(set)) << keep;
  }
  ARRAY owned;   // slots that own values go through the general delete
  arraysetptr(owned, "p", 0);
  arraysetstr(owned, "text", 1);
  arraysetnum(owned, 2, 2);
  arraysetstr(arraynest(owned, 3), "x", 0);
  arraytruncate(owned, 1);
  EXPECT_EQ(dump(owned), "[P'p']");
  arraytruncate(owned, 5);   // past the end: nothing
  EXPECT_EQ(owned.count, 1u);
}

TEST(Array, Insert) {
  struct Case { const char* slots; uint32_t p; const char* result; } cases[] = {
      {"abU", 1, "[C'a',U,C'b']"},              // the unassigned last slot falls off
      {"abc", 1, "[C'a',U,C'b',C'c']"},
      {"abc", 3, "[C'a',C'b',C'c',U]"},
      {"abc", 4, "[C'a',C'b',C'c',U,U]"},
      {"abc", 5, "[C'a',C'b',C'c']"},           // past count + 1: nothing
      {"abU", 3, "[C'a',C'b',U,U]"},            // at the end the list grows
      {"", 0, "[U]"},
  };
  for (const Case& c : cases) {
    ARRAY a(0);
    for (uint32_t i = 0; c.slots[i]; i++)
      if (c.slots[i] == 'U') arraygrow(a, i, 'U');
      else arraysetstr(a, std::string(1, c.slots[i]).c_str(), i);
    arrayinsert(a, c.p);
    EXPECT_EQ(dump(a), c.result) << c.slots << " at " << c.p;
  }
}

TEST(Array, Swap) {
  ARRAY a;
  arraysetstr(a, "x", 0);
  arraysetnum(a, 2, 1);
  arrayswap(a, 0, 1);
  EXPECT_EQ(dump(a), "[N2,C'x']");
  arrayswap(a, 0, 2);
  EXPECT_EQ(dump(a), "[N2,C'x']");
}

TEST(Array, Parse) {
  struct Case { const char* text; const char* tree; } cases[] = {
      {"A\tB\aC,D\r\nE", "[A[P'A',A[P'B',A[P'C',P'D']]],A[P'E']]"},
      {"a,'b,c'", "[A[A[A[P'a',P''b,c'']]]]"},
      {"A\r\nB\nC\rD", "[A[P'A'],A[P'B'],A[P'C'],A[P'D']]"},   // CR LF is one line end
      {"A\n\nB", "[A[P'A'],U,A[P'B']]"},                       // an empty line gives no row
      {"A\n", "[A[P'A']]"},                                    // a last line end ends the parse
      {"A\n\r", "[A[P'A']]"},                                  // LF CR: an empty second line
      {"'x\"y,z'", "[A[P''x\"y,z'']]"},                        // the other quote is ordinary
      {"'a\ab'", "[A[A[P''a',P'b'']]]"},                       // BEL splits inside quotes
      {"a,,b", "[A[A[A[P'a',U,P'b']]]]"},                      // an empty item keeps its number
      {"\tB", "[A[U,P'B']]"},
      {"A\a", "[A[A[P'A']]]"},
      {"", "[]"},
  };
  for (const Case& c : cases) {
    ARRAY a;
    arrayparse(a, c.text);
    EXPECT_EQ(dump(a), c.tree) << c.text;
  }
  ARRAY a;
  arrayparse(a, nullptr);
  EXPECT_EQ(a.source, nullptr);
  arrayparse(a, "X\tY");
  arrayparse(a, "Z");   // a new text replaces the earlier parse
  EXPECT_EQ(dump(a), "[A[P'Z']]");
  arrayparse(a, "X\tY");
  arrayparse(a, arraysubtext(a, 0, 1));   // a piece of the earlier parse itself
  EXPECT_EQ(dump(a), "[A[P'Y']]");
}

TEST(Array, ParseThenJoin) {
  const char* texts[] = {
      "A\tB\aC,D\nE\n",
      "MODULE\tNAME\t17.AREAD,X\a3.ASSIGN\n\nNEXT\n",
      "a,'b,c'\n",
  };
  for (const char* t : texts) {
    ARRAY a;
    arrayparse(a, t);
    CTYPE out;
    arrayjoin(a, out);
    EXPECT_STREQ(ctypetext(out), t);
  }
  ARRAY b;
  arraysetstr(arraynest(b, 0), "'open", 0);
  arraysetstr(arraynest(b, 0), "\"shut\"", 1);
  CTYPE out("head:");   // appended to
  arrayjoin(b, out);
  EXPECT_STREQ(out.text, "head:'open'\t\"shut\"\n");
  CTYPE q("\"abc");
  quoteclose(q);
  EXPECT_STREQ(q.text, "\"abc\"");
}

TEST(Array, ToLines) {
  ARRAY a;
  char shared[] = "keep  ";
  arraysetstr(a, "one  ", 0);
  arraysetptr(a, shared, 1);
  arraysetstr(a, "", 2);
  CTYPE out;
  arraytolines(a, out);
  EXPECT_STREQ(out.text, "one\r\nkeep\r\n\r\n");
  EXPECT_EQ(out.length, 5u + 2 + 6 + 2 + 0 + 2 + 1);   // sized to the untrimmed total
  EXPECT_STREQ(arraytext(a, 0), "one");                // own texts are trimmed in place
  EXPECT_STREQ(shared, "keep  ");                      // texts of others are not
}

TEST(Array, SlotPutText) {
  ARRAY a;
  EXPECT_EQ(slotputtext(a, 0, 3, "ab", 0), 2u);
  EXPECT_STREQ(arraytext(a, 0), "   ab");
  EXPECT_EQ(slotputtext(a, 0, 1, "XYZW", 2), 2u);
  EXPECT_STREQ(arraytext(a, 0), " XY" "ab");
  EXPECT_EQ(slotputtext(a, 0, 4, "123", 0), 3u);
  EXPECT_STREQ(arraytext(a, 0), " XYa123");
  EXPECT_EQ(slotputtext(a, 0, 0, "", 0), 0u);
  EXPECT_EQ(slotputtext(a, 0, 0, nullptr, 0), 0u);
  EXPECT_EQ(slotputtext(a, 0, 0, arraytext(a, 0) + 1, 2), 2u);   // a piece of itself
  EXPECT_STREQ(arraytext(a, 0), "XYYa123");
  arraysetnum(a, 5, 1);
  EXPECT_EQ(slotputtext(a, 1, 1, "n", 0), 1u);   // a number slot becomes a text
  EXPECT_STREQ(arraytext(a, 1), " n");
}

TEST(Array, MoveKeepsOwnership) {
  ARRAY a;
  arrayparse(a, "A\tB");
  ARRAY b(std::move(a));
  EXPECT_EQ(a.count, 0u);
  EXPECT_STREQ(arraysubtext(b, 0, 1), "B");
  ARRAY* heap = new ARRAY(2);
  arraysetstr(arraynest(*heap, 1), "x", 0);
  *heap = std::move(b);
  EXPECT_STREQ(arraysubtext(*heap, 0, 0), "A");
  arraydispose(heap);
}

TEST(Btype, Values) {
  BTYPE e = btypenew(nullptr, 5);
  EXPECT_EQ(e.data, nullptr);
  EXPECT_EQ(btypenew("ab", 0).length, 0);
  BTYPE b = btypenew("a\0b", 3);
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(std::memcmp(b.data, "a\0b", 3), 0);
  EXPECT_TRUE(btypeappend(b, b.data, 3));   // a piece of itself
  EXPECT_EQ(std::memcmp(b.data, "a\0ba\0b", 6), 0);
  EXPECT_TRUE(btypeappend(b, nullptr, 4));
  EXPECT_EQ(b.length, 6);
  btypeset(b, b.data + 1, 2);
  EXPECT_EQ(b.length, 2);
  btypeset(b, "x", -1);
  EXPECT_EQ(b.data, nullptr);
  BTYPE c = btypenew("xyz", 3);
  BTYPE d(c);
  btypeclear(c);
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(d.length, 3);
  btypeinit(d);
  EXPECT_EQ(d.data, nullptr);
  btypedispose(new BTYPE(btypenew("q", 1)));
}

TEST(Btype, AppendLimit) {
  std::string big(65525, 'z');
  BTYPE b = btypenew(big.data(), 65525);
  reportlogreset();
  EXPECT_FALSE(btypeappend(b, "0123456789", 10));
  EXPECT_EQ(reportlog().num, 106);
  EXPECT_EQ(reportlog().text, "_BTYPE");
  EXPECT_EQ(b.length, 65525);
  reportlogreset();
  EXPECT_TRUE(btypeappend(b, "01234", 5));   // exactly the limit
  EXPECT_EQ(b.length, BTYPEMAX);
  EXPECT_EQ(reportlog().count, 0);
}
