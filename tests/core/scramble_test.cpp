// Field scrambler: round trips, rotation, the key setting and frozen vectors of the default key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scramble.h"

namespace {

// The scrambler works in place on zero-ended text, so two wrappers take a string by value and
// return the changed copy. Encoding combines each byte with a key byte by exclusive-or and then
// rotates it left by a count that depends on the length and position; decoding undoes this. The
// length never changes. The key is shared state, so the fixture restores the default around each
// test.
std::string encoded(std::string s) {
  fieldencode(s.data());
  return s;
}

std::string decoded(std::string s) {
  fielddecode(s.data());
  return s;
}

class Scramble : public ::testing::Test {
 protected:
  void SetUp() override { fieldkeyset(FIELDKEYDEFAULT); }
  void TearDown() override { fieldkeyset(FIELDKEYDEFAULT); }
};

}  // namespace

TEST_F(Scramble, BlankEmptyAndNullStay) {
  EXPECT_EQ(fieldencode(nullptr), nullptr);
  EXPECT_EQ(fielddecode(nullptr), nullptr);
  for (const char* t : {"", "   "}) {
    EXPECT_EQ(encoded(t), t);
    EXPECT_EQ(decoded(t), t);
  }
}

TEST_F(Scramble, RoundTripEveryLength) {
  for (size_t n = 1; n <= 20; n++) {
    for (int kind = 0; kind < 3; kind++) {
      std::string plain(n, ' ');
      for (size_t i = 0; i < n; i++) {
        // A byte equal to its key byte would become zero and cut the text short, so it is rotated
        // without the exclusive-or. Decoding stays unambiguous, because only a zero byte could
        // otherwise give that result. The other two kinds contain no zero either.
        unsigned char b = kind == 0 ? FIELDKEYDEFAULT[i % FIELDKEYLEN]     // equal to the key byte
                        : kind == 1 ? static_cast<unsigned char>(0x21 + (i * 37) % 0xDE)
                                    : static_cast<unsigned char>(0xFF - i);
        plain[i] = static_cast<char>(b);
      }
      std::string enc = encoded(plain);
      EXPECT_EQ(enc.size(), n);
      EXPECT_EQ(std::strlen(enc.c_str()), n) << "NUL in the scrambled text, length " << n;
      EXPECT_EQ(decoded(enc), plain) << "length " << n << " kind " << kind;
    }
  }
}

TEST_F(Scramble, RotationStartsAtLengthModEight) {
  const unsigned char zero[FIELDKEYLEN] = {};
  fieldkeyset(zero);   // no exclusive-or: only the rotation shows
  // The count for byte i is (length + i) mod 8, so eight bytes start at 0 and nine start at 1.
  std::string e8 = encoded(std::string(8, 'A'));
  std::string e9 = encoded(std::string(9, 'A'));
  EXPECT_EQ(static_cast<unsigned char>(e8[0]), 0x41);   // rotated by 0
  EXPECT_EQ(static_cast<unsigned char>(e8[1]), 0x82);   // by 1
  EXPECT_EQ(static_cast<unsigned char>(e9[0]), 0x82);   // rotated by 1
  EXPECT_EQ(static_cast<unsigned char>(e9[7]), 0x41);   // the count wraps to 0 after 7
}

// Scrambled texts are stored in table files: these bytes must never change.
TEST_F(Scramble, DefaultKeyVectors) {
  // PASSWORD has eight bytes and starts at rotation 0: P is 50, and 50^4B=1B stays as it is; A is
  // 41, and 41^53=12 rotated by 1 gives 24.
  struct {
    const char* plain;
    const char* scrambled;
  } cases[] = {
      {"AB", "\x28\x88"},   // A^4B=0A rotated by 2, B^53=11 rotated by 3
      {"K", "\x96"},        // equal to its key byte: only rotated by 1
      {"PASSWORD", "\x1B\x24\x37\xA3\x69\x44\x1A\x5B"},
      {"admin", "\x45\xCD\xF9\x4E\x5F"},
      {"\xA4\xA4\xA4\xE5", "\xFE\xFE\x8E\x61"},
      {"DLOCK 2003/09/06", "\x0F\x3E\x47\x23\xA8\xA9\x02\x61\xB5\x5E\x91\x1B\x7A\x01\x7C\xAD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(c.plain), c.scrambled) << c.plain;
    EXPECT_EQ(decoded(c.scrambled), c.plain) << c.plain;
  }
}

TEST_F(Scramble, KeySetting) {
  unsigned char k[FIELDKEYLEN];
  // A key text needs exactly two hex digits for each key byte, in either case. One digit less, one
  // character more, a G or a null pointer is refused.
  EXPECT_TRUE(fieldkeyparse("4b539E27C16D3AF2851C", k));
  EXPECT_EQ(std::memcmp(k, FIELDKEYDEFAULT, FIELDKEYLEN), 0);
  EXPECT_FALSE(fieldkeyparse("4B539E27C16D3AF2851", k));
  EXPECT_FALSE(fieldkeyparse("4B539E27C16D3AF2851CX", k));
  EXPECT_FALSE(fieldkeyparse("4B539E27C16D3AF2851G", k));
  EXPECT_FALSE(fieldkeyparse(nullptr, k));

  const char* old = std::getenv("KSTKEY");
  // The text is copied because a later setenv may invalidate the pointer from getenv.
  std::string keep = old ? old : "";
  std::string plain = "SECRET";
  std::string bydefault = encoded(plain);

  setenv("KSTKEY", "00112233445566778899", 1);
  EXPECT_TRUE(fieldkeyinit());
  std::string byenv = encoded(plain);
  EXPECT_NE(byenv, bydefault);
  EXPECT_EQ(decoded(byenv), plain);

  setenv("KSTKEY", "not a key", 1);
  // The key from the previous step is still active here, so a refused setting must actively put
  // the default back, not just return false.
  EXPECT_FALSE(fieldkeyinit());   // the default key is used
  EXPECT_EQ(encoded(plain), bydefault);

  unsetenv("KSTKEY");
  // A missing variable is a normal state and gives true, unlike a malformed one.
  EXPECT_TRUE(fieldkeyinit());
  EXPECT_EQ(encoded(plain), bydefault);

  if (old) setenv("KSTKEY", keep.c_str(), 1);
}
