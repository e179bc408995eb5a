// Key expressions: the segment form, key building, field marks, comparisons and the seam for
// compiled keys.
#include "mtxindex/keyexpr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/ctext.h"
#include "tests/mtxindex/mtxfixture.h"

namespace {

std::vector<TFIELD> custfields() {
  return {{"NAME", 'C', 20}, {"CITY", 'C', 15}, {"NUM", 'N', 6}, {"BORN", 'D', 8}, {"NOTES", 'M', 10}};
}

struct KEYFIX {
  TTABLE t{custfields()};
  KEYEXPR kx;
  KEYFIX() {
    keyexprinit(&kx, &t.kt);
    keyexprreset(&kx, 4);
  }
  ~KEYFIX() { keyexprfree(&kx); }
  // Compiles for tag 1 and makes it current.
  int compile(const char* text, int tag = 1, bool unique = false, bool desc = false) {
    int len = keyexprcompile(&kx, text, tag, unique);
    if (len) keyexprtagset(&kx, tag, len, desc, keyexprnumeric(&kx, tag));
    return len;
  }
  std::string build(uint32_t rec) {
    const uint8_t* k = keyexprbuild(&kx, rec);
    return k ? std::string(reinterpret_cast<const char*>(k), size_t(kx.keylen)) : std::string("<none>");
  }
};

TEST(KeyExpr, SegmentForms) {
  struct CASE {
    const char* expr;
    int keylen;                       // 0: refused (message 147 without an expression compiler)
    std::vector<KEYSEG> segs;
    bool numeric;
  } cases[] = {
      {"NAME+CITY", 35, {{0, 0, 20}, {1, 0, 15}}, false},
      {" NAME + CITY ", 35, {{0, 0, 20}, {1, 0, 15}}, false},
      {"SUBSTR(NAME,3,5)", 5, {{0, 2, 5}}, false},
      {"SUBS(NAME,-3)", 3, {{0, 17, 3}}, false},
      {"SUBSTR(NAME,18,10)", 3, {{0, 17, 3}}, false},
      {"SUBSTR(CITY,2)+NAME", 34, {{1, 1, 14}, {0, 0, 20}}, false},
      {"NUM", 8, {{2, 0, 6}}, true},
      {"SUBSTR(NUM,1,3)", 8, {{2, 0, 3}}, true},   // the whole number still
      {"NUM+NAME", 26, {{2, 0, 6}, {0, 0, 20}}, false},
      {"BORN", 8, {{3, 0, 8}}, false},
      {"SUBSTR(NAME,0,3)", 0, {}, false},
      {"SUBSTR(NAME,21)", 0, {}, false},   // starts past the field
      {"SUBSTR(NAME,-21)", 0, {}, false},
      {"SUBSTR(NAME,2,0)", 0, {}, false},
      {"UPPER(NAME)", 0, {}, false},
      {"NOTES+NAME", 0, {}, false},
      {"name", 0, {}, false},   // field names as written
      {"NAME+", 0, {}, false},
      {"NAME-CITY", 0, {}, false},
      {"", 0, {}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.expr);
    KEYFIX f;
    MSGLOG log;
    EXPECT_EQ(f.compile(c.expr), c.keylen);
    if (!c.keylen) {
      EXPECT_EQ(log.last(), 147);
      EXPECT_EQ(log.msgs.back().second, c.expr);
      EXPECT_EQ(f.kx.tags[0].first, -1);
      EXPECT_TRUE(f.kx.segs.empty());
      continue;
    }
    EXPECT_TRUE(log.msgs.empty());
    ASSERT_EQ(f.kx.tags[0].count, int(c.segs.size()));
    for (size_t i = 0; i < c.segs.size(); i++) {
      const KEYSEG& s = f.kx.segs[size_t(f.kx.tags[0].first) + i];
      EXPECT_EQ(s.field, c.segs[i].field);
      EXPECT_EQ(s.offset, c.segs[i].offset);
      EXPECT_EQ(s.length, c.segs[i].length);
    }
    EXPECT_EQ(keyexprnumeric(&f.kx, 1), c.numeric);
  }
}

TEST(KeyExpr, SegmentKeyOver256IsReportedThenCompiledAsAWhole) {
  KEYFIX f;
  MSGLOG log;
  std::string expr = "NAME";
  for (int i = 0; i < 12; i++) expr += "+NAME";   // 13 * 20 = 260 bytes
  EXPECT_EQ(f.compile(expr.c_str()), 0);
  ASSERT_EQ(log.msgs.size(), 2u);
  EXPECT_EQ(log.msgs[0].first, 149);
  EXPECT_EQ(log.msgs[1].first, 147);   // no expression compiler in this build
}

TEST(KeyExpr, BuildsKeysFromRecordBytes) {
  KEYFIX f;
  uint32_t r1 = f.t.add({"WANG", "TAIPEI", "-12.5", "19991231"});
  f.t.recs[r1 - 1][3] = '\0';   // a zero byte in NAME reads as a blank
  f.compile("SUBSTR(NAME,1,4)+CITY+BORN");
  EXPECT_EQ(f.build(r1), "WA G" + std::string("TAIPEI         ") + "19991231");
  f.compile("SUBS(CITY,-3)");
  EXPECT_EQ(f.build(r1), "   ");
  f.compile("NUM");
  double v;
  std::memcpy(&v, f.build(r1).data(), 8);
  EXPECT_EQ(v, -12.5);
  f.t.current = r1;
  std::memcpy(&v, f.build(0).data(), 8);   // 0: the current record
  EXPECT_EQ(v, -12.5);
  EXPECT_EQ(f.build(99), "<none>");
  EXPECT_EQ(f.kx.lasterr, 129);
}

TEST(KeyExpr, FieldMarksByIndexKind) {
  KEYFIX f;
  auto& d = f.t.descs;
  keyexprreset(&f.kx, 12);
  keyexprcompile(&f.kx, "NAME", 1, false);
  keyexprcompile(&f.kx, "SUBSTR(CITY,2)+NAME", 10, true);
  EXPECT_EQ(d[0][23], 0x01);   // tag 1
  EXPECT_EQ(d[0][24], 0x02);   // tag 10
  EXPECT_EQ(d[1][24], 0x02);
  EXPECT_EQ(d[0][18], 1);      // a unique tag uses it
  EXPECT_EQ(d[2][23] | d[2][18], 0);
  f.kx.temporary = 1;   // a temporary index's reset leaves the production marks alone
  keyexprreset(&f.kx, 1);
  keyexprcompile(&f.kx, "CITY", 1, false);
  EXPECT_EQ(d[1][22], 1);
  EXPECT_EQ(d[0][23], 0x01);
  f.kx.temporary = 0;
  keyexprreset(&f.kx, 2);
  EXPECT_EQ(d[0][23] | d[0][24] | d[0][18], 0);
  EXPECT_EQ(d[1][22], 1);
  keyexprreset(&f.kx, -1);   // a command key marks nothing
  keyexprcompile(&f.kx, "NUM", 1, true);
  EXPECT_EQ(d[2][23] | d[2][18], 0);
}

// Entry bytes: record number, then the key.
std::string entry(uint32_t rec, const std::string& key) {
  std::string e(4, '\0');
  std::memcpy(e.data(), &rec, 4);
  return e + key;
}

std::string numkey(double v) {
  std::string k(8, '\0');
  std::memcpy(k.data(), &v, 8);
  return k;
}

int cmp(KEYEXPR* kx, const std::string& e) { return keyexprcmp(kx, reinterpret_cast<const uint8_t*>(e.data())); }

void setkey(KEYEXPR* kx, const std::string& key, uint32_t rec, int mode) {
  keyexprsetkey(kx, reinterpret_cast<const uint8_t*>(key.c_str()), rec, mode);
}

TEST(KeyExpr, CompareSearchKeyWithEntries) {
  KEYFIX f;
  f.compile("SUBSTR(NAME,1,10)");
  struct CASE {
    const char* search;
    uint32_t rec;
    int mode;
    bool desc;
    const char* key;
    uint32_t entryrec;
    int want;
  } cases[] = {
      {"AB", 1, 0, false, "ABC       ", 9, 0},    // a short search text is a prefix
      {"AB", 1, 1, false, "ABC       ", 9, -1},   // equal keys: the record numbers decide
      {"AB", 9, 1, true, "ABC       ", 1, 1},    // ... never inverted
      {"AC", 1, 0, false, "ABC       ", 1, 1},
      {"AC", 1, 0, true, "ABC       ", 1, -1},   // a descending tag inverts the keys
      {"\xB0\xAA", 1, 0, false, "AB        ", 1, 1},   // unsigned bytes
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " vs " + c.key);
    f.kx.descending = c.desc;
    setkey(&f.kx, c.search, c.rec, c.mode);
    EXPECT_EQ(cmp(&f.kx, entry(c.entryrec, c.key)), c.want);
  }
  keyexprsetkey(&f.kx, nullptr, 0, 0);   // no text: blanks over the key length
  EXPECT_EQ(f.kx.cmplen, 10);
  EXPECT_EQ(cmp(&f.kx, entry(1, std::string(10, ' '))), 0);
}

TEST(KeyExpr, NumericKeysCompareAsNumbers) {
  KEYFIX f;
  f.compile("NUM", 1, true, false);
  std::string nine = numkey(9), ten = numkey(10);
  keyexprsetkey(&f.kx, reinterpret_cast<const uint8_t*>(nine.data()), 3, KEYCMPREC);
  EXPECT_LT(cmp(&f.kx, entry(1, ten)), 0);   // 9 before 10, whatever the bytes
  EXPECT_GT(cmp(&f.kx, entry(1, nine)), 0);  // same number, record 3 after record 1
  const uint8_t* k9 = reinterpret_cast<const uint8_t*>(nine.data());
  std::string e = entry(1, nine);
  const uint8_t* ep = reinterpret_cast<const uint8_t*>(e.data());
  EXPECT_EQ(keyexprcmprec(&f.kx, 3, k9, ep), 0);   // unique numeric tag: equal numbers are equal
  f.compile("NUM", 2, false, false);
  EXPECT_EQ(keyexprcmprec(&f.kx, 3, k9, ep), 1);   // not unique: the records decide
  EXPECT_EQ(keyexprcmpval(&f.kx, "", 0, 9.5, reinterpret_cast<const uint8_t*>(ten.data())), -1);
  f.kx.descending = 1;
  EXPECT_EQ(keyexprcmpval(&f.kx, "", 0, 9.5, reinterpret_cast<const uint8_t*>(ten.data())), 1);
}

TEST(KeyExpr, ScopeKeysCompareOverTheShorterLength) {
  KEYFIX f;
  f.compile("SUBSTR(NAME,1,4)");
  const uint8_t* key = reinterpret_cast<const uint8_t*>("ABCD");
  EXPECT_EQ(keyexprcmpval(&f.kx, "AB", 2, 0, key), 0);
  EXPECT_EQ(keyexprcmpval(&f.kx, "ABCDE", 5, 0, key), 0);
  EXPECT_EQ(keyexprcmpval(&f.kx, "AC", 2, 0, key), 1);
  f.kx.descending = 1;
  EXPECT_EQ(keyexprcmpval(&f.kx, "AC", 2, 0, key), -1);
}

// A stand-in for the expression layer: UPPER(NAME) as text, LEN(NAME) as a number.
struct FAKESTEPS {
  bool numeric;
};
KEYCOMPILER fakecompiler() {
  KEYCOMPILER c;
  c.compile = [](const char* text) -> void* {
    if (!std::strcmp(text, "UPPER(NAME)")) return new FAKESTEPS{false};
    if (!std::strcmp(text, "LEN(NAME)")) return new FAKESTEPS{true};
    return nullptr;
  };
  c.release = [](void* s) { delete static_cast<FAKESTEPS*>(s); };
  c.typelen = [](void* s, void*, char* type) {
    *type = static_cast<FAKESTEPS*>(s)->numeric ? 'N' : 'C';
    return 12;
  };
  c.usesfield = [](void*, const char* name) { return !std::strcmp(name, "NAME"); };
  c.evalnum = [](void*, void*, uint32_t rec, double* out) {
    *out = rec;
    return true;
  };
  c.evaltext = [](void*, void*, uint32_t rec) { return CTYPE(rec == 2 ? "" : "ab"); };
  return c;
}

TEST(KeyExpr, CompiledKeysThroughTheExpressionSeam) {
  KEYCOMPILER c = fakecompiler();
  keycompilerset(&c);
  {
    KEYFIX f;
    MSGLOG log;
    EXPECT_EQ(f.compile("UPPER(NAME)"), 12);
    EXPECT_EQ(f.kx.tags[0].first, -1);
    EXPECT_EQ(f.t.descs[0][23], 1);   // the fields it uses are marked
    EXPECT_EQ(f.build(1), "ab          ");   // short values are blank-padded to the key length
    EXPECT_EQ(f.build(2), "<none>");         // an empty value gives no key
    EXPECT_EQ(f.kx.lasterr, 147);
    EXPECT_EQ(f.compile("LEN(NAME)", 2), 10);
    EXPECT_TRUE(keyexprnumeric(&f.kx, 2));
    double v;
    std::memcpy(&v, f.build(7).data(), 8);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(f.compile("NOSUCH(NAME)", 3), 0);
    EXPECT_EQ(log.last(), 147);
  }
  keycompilerset(nullptr);
}

}  // namespace
