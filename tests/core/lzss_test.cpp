// LZSS coder: hand-worked streams that pin the bit layout and the match rule, round trips,
// and damaged streams that must fail without reading past their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/lzss.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesof(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes compressed(const Bytes& in) {
  Bytes out(lzssbound(in.size()));
  int64_t n = lzsscompress(in.data(), in.size(), out.data(), out.size());
  EXPECT_GE(n, 4);
  out.resize(size_t(n));
  return out;
}

// Expands a coded form (length word first) through a stream buffer of exactly its size, so
// that a read past it is caught by the address checker.
int expanded(const Bytes& coded, Bytes& out) {
  uint32_t n = uint32_t(coded[0]) | uint32_t(coded[1]) << 8 | uint32_t(coded[2]) << 16 |
               uint32_t(coded[3]) << 24;
  Bytes stream(coded.begin() + 4, coded.end());
  out.assign(n, 0);
  return lzssexpand(stream.data(), stream.size(), out.data(), n);
}

struct TOKEN {
  bool match;
  uint32_t value;   // offset or literal byte
  uint32_t len;
};

// An independent walk over a stream's tokens until n bytes are covered.
std::vector<TOKEN> tokens(const Bytes& coded, size_t n) {
  std::vector<TOKEN> t;
  size_t bit = 32;
  auto take = [&](int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) v = v << 1 | ((coded.at(bit / 8) >> (7 - bit % 8)) & 1);
    return v;
  };
  for (size_t made = 0; made < n;) {
    if (take(1)) {
      uint32_t off = take(9);
      t.push_back({true, off, take(3)});
    } else {
      t.push_back({false, take(8), 1});
    }
    made += t.back().len;
  }
  return t;
}

}  // namespace

TEST(Lzss, HandWorkedStreams) {
  // Worked out on paper from the ring preset and the match rule.
  struct CASE {
    const char* input;
    Bytes coded;
  } cases[] = {
      // matches at 65 (len 2), then 505 and 506 (len 7), then 505 (len 4): among equal
      // lengths the position that entered the window first wins, not the lowest index
      {"ABABABABABABABABABAB", {0x14, 0, 0, 0, 0x90, 0x57, 0xEF, 0xFF, 0x1F, 0xF4, 0xC0}},
      // literals Z, Y, X, then matches of 7, 7 and a last one of 3
      {"ZYXZYXZYXZYXZYXZYXZY",
       {0x14, 0, 0, 0, 0x2D, 0x16, 0x4B, 0x1F, 0xB7, 0xFC, 0x3F, 0xD4, 0xC0}},
      // rising bytes match the preset ring: offset 97 three times, lengths 7, 7, 6
      {"abcdefghijklmnopqrst", {0x14, 0, 0, 0, 0x98, 0x7C, 0xC3, 0xE6, 0x1C}},
      // 0xFF then the zero-filled look-ahead matches 255, 256 for 2 bytes: a match of the
      // one byte left (offset 255, length 1)
      {"\xFF", {0x01, 0, 0, 0, 0xBF, 0xC8}},
  };
  for (const CASE& c : cases) {
    Bytes in = bytesof(c.input);
    EXPECT_EQ(compressed(in), c.coded) << c.input;
    Bytes back;
    ASSERT_EQ(expanded(c.coded, back), 0) << c.input;
    EXPECT_EQ(back, in) << c.input;
  }
}

TEST(Lzss, EqualBytesAreLengthSevenMatches) {
  Bytes in(10000, 'A');
  Bytes coded = compressed(in);
  std::vector<TOKEN> t = tokens(coded, in.size());
  // one literal (no two-byte run of 'A' in the preset window), then the look-ahead itself
  // repeats: 1428 matches of 7 and one of the last 3 bytes
  ASSERT_EQ(t.size(), 1430u);
  EXPECT_FALSE(t[0].match);
  EXPECT_EQ(t[0].value, uint32_t('A'));
  for (size_t i = 1; i + 1 < t.size(); ++i) ASSERT_TRUE(t[i].match && t[i].len == 7) << i;
  EXPECT_TRUE(t.back().match);
  EXPECT_EQ(t.back().len, 3u);
  EXPECT_EQ(coded.size(), 4u + (9 + 1429 * 13 + 7) / 8);
  Bytes back;
  ASSERT_EQ(expanded(coded, back), 0);
  EXPECT_EQ(back, in);
}

TEST(Lzss, RoundTrips) {
  std::mt19937 rng(108);
  auto randombytes = [&](size_t n, int range) {
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng() % range);
    return b;
  };
  std::string text;
  while (text.size() < 30000) text += "The quick brown fox jumps over the lazy dog. 資料庫系統\r\n";
  Bytes all(256 * 3);
  for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
  struct CASE {
    const char* name;
    Bytes in;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"seven", bytesof("1234567")},
      {"eight", bytesof("12345678")},
      {"random", randombytes(70000, 256)},
      {"random, four values", randombytes(20000, 4)},
      {"equal zeros", Bytes(12345, 0)},
      {"equal 0xFF", Bytes(9999, 0xFF)},
      {"text", bytesof(text)},
      {"every byte value", all},
  };
  for (const CASE& c : cases) {
    Bytes coded = compressed(c.in);
    EXPECT_LE(coded.size(), lzssbound(c.in.size())) << c.name;
    EXPECT_LE(c.in.size(), lzssmaxout(coded.size() - 4)) << c.name;
    Bytes back;
    ASSERT_EQ(expanded(coded, back), 0) << c.name;
    EXPECT_EQ(back, c.in) << c.name;
  }
}

TEST(Lzss, BoundCoversALastByteSentAsAMatch) {
  // short inputs ending in 0xFF end with a 13-bit match for one byte
  for (size_t n = 1; n <= 40; ++n) {
    Bytes in(n, 0xFF);
    for (size_t i = 0; i + 1 < n; ++i) in[i] = uint8_t(i * 37 + 11);
    Bytes out(lzssbound(n));
    int64_t k = lzsscompress(in.data(), n, out.data(), out.size());
    ASSERT_GT(k, 0) << n;
    out.resize(size_t(k));
    Bytes back;
    ASSERT_EQ(expanded(out, back), 0) << n;
    EXPECT_EQ(back, in) << n;
  }
}

TEST(Lzss, OutputAreaTooSmallFails) {
  Bytes in = bytesof("ZYXZYXZYXZYXZYXZYXZY");   // 13 coded bytes
  for (size_t cap : {0, 3, 4, 12}) {
    Bytes out(cap + 1, 0xEE);
    EXPECT_EQ(lzsscompress(in.data(), in.size(), out.data(), cap), -1) << cap;
    EXPECT_EQ(out[cap], 0xEE) << "written past the area, cap " << cap;
  }
}

TEST(Lzss, DamagedStreamsFailInsideTheirBytes) {
  std::mt19937 rng(7);
  Bytes in(5000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i % 97 < 50 ? rng() % 256 : 'x');
  Bytes coded = compressed(in);
  Bytes stream(coded.begin() + 4, coded.end());
  // every cut of the stream runs out of bits before the 5000 bytes
  for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 8) {
    Bytes part(stream.begin(), stream.begin() + long(cut));
    Bytes out(in.size());
    EXPECT_EQ(lzssexpand(part.data(), part.size(), out.data(), out.size()), -1) << cut;
  }
  // a length word beyond what the stream holds fails too
  Bytes big(in.size() + 100);
  EXPECT_EQ(lzssexpand(stream.data(), stream.size(), big.data(), big.size()), -1);
  // flipped bits give other bytes or a failure, never a read or write outside the buffers
  for (int i = 0; i < 200; ++i) {
    Bytes bad = stream;
    bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
    Bytes out(in.size());
    int rc = lzssexpand(bad.data(), bad.size(), out.data(), out.size());
    EXPECT_TRUE(rc == 0 || rc == -1);
  }
}

TEST(Lzss, BitWriterAndReader) {
  uint8_t buf[4] = {};
  LZSSWRITER w{buf, sizeof buf};
  EXPECT_TRUE(lzsswritebits(w, 1, 1));
  EXPECT_TRUE(lzsswritebits(w, 0x141, 9));    // 1 0100 0001
  EXPECT_TRUE(lzsswritebits(w, 0x5, 3));
  EXPECT_EQ(w.len, 1u);                        // 13 bits: one byte done, 5 pending
  EXPECT_TRUE(lzsswritebits(w, 0, -1));        // flush pads with zero bits
  ASSERT_EQ(w.len, 2u);
  EXPECT_EQ(buf[0], 0xD0);                     // 1 1010 000
  EXPECT_EQ(buf[1], 0x68);                     // 01 101 000 (padding)
  LZSSREADER r{buf, 2};
  uint32_t v;
  ASSERT_TRUE(lzssreadbits(r, 1, v));
  EXPECT_EQ(v, 1u);
  ASSERT_TRUE(lzssreadbits(r, 9, v));
  EXPECT_EQ(v, 0x141u);
  ASSERT_TRUE(lzssreadbits(r, 3, v));
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(lzssreadbits(r, 3, v));          // the padding
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(lzssreadbits(r, 1, v));         // nothing past the two bytes
}
