// Compiled index keys: MTX tags whose keys are evaluated expressions over a real table, built
// through the engine and read back by the independent verifier; the field references of
// compiled expressions; key maintenance when a field changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/report.h"
#include "lang/editioninstall.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "mtxindex/keycomp.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/keyuses.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

void resetall() { enginereset(); }

int compileerrors = 0;
void countcompileerror(int, const char*) { compileerrors++; }

// Test built-ins on the rows of UPPER, STR, DTOS and TRIM.
void hstr() {   // STR(n, width, decimals)
  char buf[64];
  int decimals = int(argnum(3));
  auto res = std::to_chars(buf, buf + sizeof buf, argnum(1), std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  size_t width = size_t(argnum(2));
  s = s.size() > width ? std::string(width, '*') : std::string(width - s.size(), ' ') + s;
  setresult(s.c_str(), 'C');
}
void hdtos() { setresult(argtext(1), 'C'); }

void bindbuiltins() {
  kwtable.rows[keywordfind("UPPER")].handler = testupper;
  kwtable.rows[keywordfind("STR")].handler = hstr;
  kwtable.rows[keywordfind("DTOS")].handler = hdtos;
  kwtable.rows[keywordfind("TRIM")].handler = testtrim;
}

// One record of the test table as the test knows it.
struct ROW {
  std::string name;   // up to 10 characters, mixed case
  int cents;          // AMOUNT * 100
  std::string day;    // YYYYMMDD or blank
  std::string city;
};

std::string amounttext(int cents) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, cents / 100.0, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

std::string pad(std::string s, size_t n, bool right = false) {
  if (s.size() >= n) return s.substr(0, n);
  std::string fill(n - s.size(), ' ');
  return right ? fill + s : s + fill;
}

struct ROWGEN {
  std::mt19937 rng{20240315};
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  ROW next() {
    static const char* const stems[] = {"wang", "Li", "chen", "LIN", "Huang",
                                        "zhang", "wu", "Liu", "cai", "YANG"};
    ROW r;
    r.name = stems[pick(0, 9)];
    if (pick(0, 2)) r.name += char('a' + pick(0, 25));   // some names repeat exactly
    r.cents = pick(0, 4) ? pick(-99999, 9999999) : pick(0, 3) * 2500;   // equal amounts too
    if (pick(0, 9)) {
      char d[9];
      int y = pick(1990, 2030), m = pick(1, 12), dd = pick(1, 28);
      int v = y * 10000 + m * 100 + dd;
      for (int i = 7; i >= 0; i--, v /= 10) d[i] = char('0' + v % 10);
      d[8] = 0;
      r.day = d;
    }
    r.city = pick(0, 1) ? "Taipei" : "";
    return r;
  }
};

const std::vector<DBFCOL> COLS = {
    {"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8}, {"CITY", 'C', 6}};

struct TAGDEF {
  const char* name;
  const char* expr;
  bool descending;
  int keylen;
  std::vector<const char*> fields;   // the fields whose marks carry the tag's bit
};

const std::vector<TAGDEF> TAGS = {
    {"UPNAME", "UPPER(NAME)", false, 10, {"NAME"}},
    {"AMTNAME", "STR(AMOUNT,10,2)+NAME", false, 20, {"AMOUNT", "NAME"}},
    {"DAY", "DTOS(DAY)", false, 8, {"DAY"}},
    {"NEGAMT", "-AMOUNT", false, 10, {"AMOUNT"}},   // a lone operand
    {"DBLAMT", "AMOUNT*2", true, 10, {"AMOUNT"}},
};

// The key the test expects for a row: text bytes, or the number of a numeric tag.
std::string textkey(size_t tag, const ROW& r) {
  std::string up = r.name;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  switch (tag) {
    case 0: return pad(up, 10);
    case 1: return pad(amounttext(r.cents), 10, true) + pad(r.name, 10);
    case 2: return pad(r.day, 8);
    default: return "";
  }
}
double numkey(size_t tag, const ROW& r) { return tag == 3 ? -r.cents / 100.0 : r.cents / 50.0; }

double keynum(const std::string& key) {
  double v;
  std::memcpy(&v, key.data(), sizeof v);
  return v;
}

// The key table of an open work area, as an index binding gives it to the engine.
int readrec(void* owner, uint32_t recno, const uint8_t** bytes) {
  WORKAREA* w = static_cast<WORKAREA*>(owner);
  int err = dbfreadrec(w, int32_t(recno ? recno : w->recno));
  if (err) return err == DBF_NORECORD ? 129 : err;
  *bytes = w->recbuf;
  return 0;
}

// A binding that keeps one MTX file and maintains its keys the way the engine's binding does:
// the tags whose bit a changed field carries (every tag for field -1).
struct MTXBIND : INDEXBINDING {
  std::vector<KEYFIELD> fields;
  KEYTABLE kt;
  MTXINDEX ix;
  int tags = 0;

  explicit MTXBIND(WORKAREA* w) {
    for (int i = 0; i < w->fieldcount; i++) {
      FIELDDESC& f = w->fields[i];
      fields.push_back({f.name, f.type, f.width, f.offset, reinterpret_cast<uint8_t*>(&f)});
    }
    kt.owner = w;
    kt.fieldcount = w->fieldcount;
    kt.fields = fields.data();
    kt.readrec = readrec;
  }
  ~MTXBIND() override { mtxstorefree(&ix); }

  int create(const std::string& path, int capacity) {
    mtxstoreinit(&ix, &kt, "CUST");
    int h = pfcreate(path.c_str(), PF_DENYNONE);
    if (h < 0) return -1;
    tags = int(TAGS.size());
    if (int err = mtxfilenew(&ix, h, tags, capacity)) return err;
    for (int t = 1; t <= tags; t++) {
      const TAGDEF& d = TAGS[size_t(t - 1)];
      if (int err = mtxtagdefine(&ix, t, d.expr, d.name, d.descending, false)) return err;
      if (int err = mtxtagnewroot(&ix, t, true)) return err;
    }
    mtxtagcurrent(&ix, 0);
    return mtxheaderwrite(&ix);
  }
  int addall(uint32_t rec) {
    for (int t = 1; t <= tags; t++) {
      mtxtagcurrent(&ix, t);
      if (int err = mtxkeyadd(&ix, rec)) return err;
    }
    return 0;
  }

  int updkeys(WORKAREA* w, int field, int phase) override {
    for (int t = 1; t <= tags; t++) {
      if (field >= 0 && !(w->fields[field].tagbits[(t - 1) / 8] & (1 << ((t - 1) % 8)))) continue;
      mtxtagcurrent(&ix, t);
      int err = phase ? mtxkeyadd(&ix, w->recno) : mtxkeydel(&ix, w->recno);
      if (err) return lasterror = err;
    }
    return 0;
  }
  int open(WORKAREA*, const char*, const char*) override { return 0; }
  void close(WORKAREA*) override { mtxstorefree(&ix); }
  int commit(WORKAREA*) override { return 0; }
  int orderset(WORKAREA*, int) override { return 0; }
  int ordertag(WORKAREA*, const char*) override { return 0; }
  int ordernum(WORKAREA*) override { return 0; }
  void tempclose(WORKAREA*) override {}
  bool hasindex(const WORKAREA*) override { return true; }
  int tagcount(WORKAREA*) override { return tags; }
  CTYPE tagexpr(WORKAREA*, int) override { return CTYPE(); }
  CTYPE tagname(WORKAREA*, int) override { return CTYPE(); }
  bool tagunique(WORKAREA*, int) override { return false; }
  bool tagattr(WORKAREA*, int) override { return false; }
};

class KeyComp : public ::testing::Test {
 protected:
  TempDir dir;
  std::string mtxpath = dir.file("CUST.MTX");
  std::vector<ROW> rows;
  ROWGEN gen;

  void SetUp() override {
    resetall();
    bindbuiltins();
    filtercompilerinstall();
    keycompilerinstall();
    compileerrors = 0;
    compileerrorhook(countcompileerror);
  }
  void TearDown() override {
    arealistreset();   // the bindings go with their tables
    keycompilerset(nullptr);
    compileerrorhook(nullptr);
    editionset(EDITION_CDX);
    resetall();
  }

  // The table with n generated rows, opened in area `area`.
  WORKAREA* opentable(int n, int area) {
    std::vector<std::vector<std::string>> cells;
    for (int i = 0; i < n; i++) {
      rows.push_back(gen.next());
      const ROW& r = rows.back();
      cells.push_back({r.name, amounttext(r.cents), r.day, r.city});
    }
    std::string path = dir.file("CUST.DBF");
    writebytes(path, dbfbytes(COLS, cells));
    EXPECT_EQ(selectno(area), 0);
    EXPECT_EQ(curuse(path.c_str()), 0);
    return arealist.cur;
  }

  // Every tag of the file holds exactly the expected keys of the rows, in key order.
  void checkfile() {
    VFILE v = mtxverifyfile(mtxpath);
    ASSERT_TRUE(v.ok()) << v.report();
    ASSERT_EQ(v.tags.size(), TAGS.size());
    for (size_t t = 0; t < TAGS.size(); t++) {
      SCOPED_TRACE(TAGS[t].expr);
      const VTAG& tag = v.tags[t];
      EXPECT_EQ(tag.keylen, TAGS[t].keylen);
      EXPECT_EQ(tag.numeric, t >= 3);
      std::vector<VENTRY> model;
      for (size_t i = 0; i < rows.size(); i++) {
        std::string key = textkey(t, rows[i]);
        if (tag.numeric) {
          double x = numkey(t, rows[i]);
          key.assign(size_t(tag.keylen), '\0');
          std::memcpy(key.data(), &x, sizeof x);
        }
        model.push_back({key, uint32_t(i + 1)});
      }
      std::stable_sort(model.begin(), model.end(),
                       [&](const VENTRY& a, const VENTRY& b) { return ventrycmp(tag, a, b) < 0; });
      ASSERT_EQ(tag.entries.size(), model.size());
      for (size_t i = 0; i < model.size(); i++) {
        const VENTRY& got = tag.entries[i];
        ASSERT_EQ(got.rec, model[i].rec) << "entry " << i;
        if (tag.numeric) ASSERT_NEAR(keynum(got.key), keynum(model[i].key), 1e-9) << "entry " << i;
        else ASSERT_EQ(got.key, model[i].key) << "entry " << i;
      }
    }
  }
};

TEST_F(KeyComp, CompiledTagsBuiltRecordByRecordHoldTheEvaluatedKeysInOrder) {
  editionset(EDITION_MTX);
  WORKAREA* w = opentable(300, 2);
  auto* b = new MTXBIND(w);
  w->binding = b;
  curgoto(7);
  ASSERT_EQ(b->create(mtxpath, 5), 0);
  EXPECT_EQ(compileerrors, 0);

  // the field marks come from the compiled expressions' field references
  for (size_t t = 0; t < TAGS.size(); t++) {
    for (int i = 0; i < w->fieldcount; i++) {
      const auto& uses = TAGS[t].fields;
      bool want = std::any_of(uses.begin(), uses.end(),
                              [&](const char* f) { return std::strcmp(f, w->fields[i].name) == 0; });
      bool bit = w->fields[i].tagbits[t / 8] & (1 << (t % 8));
      EXPECT_EQ(bit, want) << TAGS[t].expr << " " << w->fields[i].name;
    }
  }

  ASSERT_EQ(selectno(1), 0);   // built from another area: the key's area is made current
  for (uint32_t rec = 1; rec <= rows.size(); rec++) ASSERT_EQ(b->addall(rec), 0) << rec;
  EXPECT_EQ(arealist.current, 1) << "the current area is put back";
  EXPECT_EQ(w->recno, 7u) << "the table's record is put back";
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  checkfile();
}

TEST_F(KeyComp, FieldChangesMoveTheKeysOfTheTagsThatUseTheField) {
  for (const EDITION* e : {&EDITION_MTX, &EDITION_CDX}) {   // CDX: exclusive write-back cache
    SCOPED_TRACE(e->name);
    editionset(*e);
    rows.clear();
    WORKAREA* w = opentable(200, 3);
    auto* b = new MTXBIND(w);
    w->binding = b;
    curgoto(1);
    ASSERT_EQ(b->create(mtxpath, 4), 0);
    for (uint32_t rec = 1; rec <= rows.size(); rec++) ASSERT_EQ(b->addall(rec), 0);

    for (int k = 0; k < 150; k++) {
      uint32_t rec = uint32_t(gen.pick(1, int(rows.size())));
      ROW fresh = gen.next();
      ROW& r = rows[rec - 1];
      curgoto(int32_t(rec));
      switch (k % 4) {
        case 0: curreplace("NAME", fresh.name.c_str()); r.name = fresh.name; break;
        case 1: curreplacenum("AMOUNT", fresh.cents / 100.0); r.cents = fresh.cents; break;
        case 2: curreplace("DAY", fresh.day.c_str()); r.day = fresh.day; break;
        case 3: curreplace("CITY", fresh.city.c_str()); r.city = fresh.city; break;
      }
      ASSERT_EQ(lasterror, 0) << "change " << k;
      ASSERT_EQ(w->recno, rec);
    }
    curappend();   // every tag takes the blank record's keys
    ASSERT_EQ(lasterror, 0);
    rows.push_back({"", 0, "", ""});
    EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
    checkfile();
    curclose();
  }
}

TEST_F(KeyComp, FieldReferencesOfCompiledExpressions) {
  const struct {
    const char* expr;
    const char* uses;   // of NAME AMOUNT OK CITY, the names the expression refers to
  } cases[] = {
      {"UPPER(NAME)", "NAME"},
      {"STR(AMOUNT,10,2)+NAME", "NAME AMOUNT"},
      {"NAME+'CITY'", "NAME"},                      // a quoted text is no reference
      {".NOT.OK", "OK"},                            // the one operand of .NOT.
      {"IIF(OK,NAME,CITY)", "NAME OK CITY"},
      {"UPPER(TRIM(NAME))+CITY", "NAME CITY"},      // through a temporary
      {"SUBSTR(NAME,0,3)", "NAME"},
      {"AMOUNT*-AMOUNT", "AMOUNT"},                 // a negated name
      {"-AMOUNT", "AMOUNT"},                        // a lone operand
      {"CITY", "CITY"},
      {"NAMEX+AMOUNTS", ""},                        // whole names only
      {"A->NAME", ""},                              // another area's field
      {"'NAME'", ""},
  };
  const char* names[] = {"NAME", "AMOUNT", "OK", "CITY"};
  for (const auto& c : cases) {
    std::string text = c.expr;
    ARRAY steps;
    ASSERT_TRUE(exprcompile(text.data(), steps)) << c.expr;
    std::string uses = std::string(" ") + c.uses + " ";
    for (const char* n : names)
      EXPECT_EQ(keyexprusesfield(steps, n), uses.find(std::string(" ") + n + " ") != std::string::npos)
          << c.expr << " " << n;
    EXPECT_FALSE(keyexprusesfield(steps, "")) << c.expr;
  }
  ARRAY none;
  EXPECT_FALSE(keyexprusesfield(none, "NAME"));
}

TEST_F(KeyComp, KeysThatCannotBeMade) {
  editionset(EDITION_MTX);
  WORKAREA* w = opentable(3, 1);
  const char* cities[] = {"Taipei", "Hualien", ""};
  for (int rec = 1; rec <= 3; rec++) {
    curgoto(rec);
    curreplace("CITY", cities[rec - 1]);
  }
  auto* b = new MTXBIND(w);
  w->binding = b;
  KEYEXPR& kx = b->ix.keys;
  keyexprinit(&kx, &b->kt);
  ASSERT_TRUE(keyexprreset(&kx, 3));

  // a value of length 0 on the current record, a compile error: message 147, no tag
  curgoto(3);
  reportlogreset();
  EXPECT_EQ(keyexprcompile(&kx, "TRIM(CITY)", 1, false), 0);
  EXPECT_EQ(reportlog().num, 147);
  EXPECT_EQ(reportlog().text, "TRIM(CITY)");
  reportlogreset();
  EXPECT_EQ(keyexprcompile(&kx, "UPPER(NAME", 1, false), 0);
  EXPECT_EQ(compileerrors, 1);
  EXPECT_EQ(reportlog().num, 147);

  // a text key whose value is empty for a record: no key, 147 without a message
  curgoto(1);
  ASSERT_EQ(keyexprcompile(&kx, "TRIM(CITY)", 2, false), 6);
  keyexprtagset(&kx, 2, 6, false, false);
  const uint8_t* key = keyexprbuild(&kx, 2);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 6), "Hualie");
  reportlogreset();
  EXPECT_EQ(keyexprbuild(&kx, 3), nullptr);
  EXPECT_EQ(kx.lasterr, 147);
  EXPECT_EQ(lasterror, 147);
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_EQ(w->recno, 1u);

  // a table outside the area list has no fields to evaluate
  WORKAREA stray;
  KEYTABLE kt = b->kt;
  kt.owner = &stray;
  KEYEXPR other;
  keyexprinit(&other, &kt);
  ASSERT_TRUE(keyexprreset(&other, -1));
  reportlogreset();
  EXPECT_EQ(keyexprcompile(&other, "UPPER(NAME)", 1, false), 0);
  EXPECT_EQ(reportlog().num, 147);
  keyexprfree(&other);
}

}  // namespace
