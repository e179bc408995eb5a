// Real ".CDX" and ".IDX" files written by other programs open, and our walk of every tag
// matches Perl's XBase index_dump and finds every entry again by seek and go.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/xindex.h"

namespace {

// Opens sample index files read-only and walks each tag in physical order, once with text padding
// and once with zero padding, since the test learns which kind a tag holds by comparing both walks
// with the dump of index_dump. The entries are then turned back into typed keys and found again. A
// table gives the expected tags and key counts for each file, and later tests check chosen
// expressions, record numbers and refusals. A fixture class skips the tests when the samples are
// absent and resets the recorded error codes before each one, so a test can compare the whole list
// of codes.
struct SAMPLE {
  // Path below the fixtures folder; it also labels failures through SCOPED_TRACE.
  const char* file;
  std::map<std::string, size_t> keys;   // tag: number of keys
  // Visual FoxPro tags whose keys are not the field's bytes (collation weights, keys of
  // nullable dates): walked and compared, not sought with typed keys.
  std::set<std::string> foreign = {};
};

const SAMPLE samples[] = {
    {"dbd-xbase/rooms.cdx",
     {{"AUDIO", 13}, {"FACILITY", 42}, {"FILM", 6}, {"MAIN", 21}, {"ROOMNAME", 42}}},
    {"blipper-clipper/CDATA.CDX", {{"BYCODE", 3}, {"BYNVAL", 3}}},
    {"php-xbase/issue115.cdx", {{"COD", 1}, {"DENUMIRE", 1}}},
    {"go-dbase/employees.CDX",
     {{"DEPARTMENT", 3}, {"EMAILNAME", 3}, {"LASTNAME", 3}, {"POSTALCODE", 3}, {"PRIMARYKEY", 3}}},
    {"go-dbase/expense_details.CDX", {{"EXPENSECAT", 6}, {"EXPREPID", 6}, {"PRIMARYKEY", 6}}},
    {"harbour-customer/customer.cdx", {{"FIRST", 483}, {"STATE", 483}, {"ZIP", 483}}},
    {"infused-dbf/foxprodb/calls.CDX", {{"CALL_ID", 16}, {"CONTACT_ID", 16}}},
    {"infused-dbf/foxprodb/contacts.CDX", {{"CONTACT_ID", 5}, {"TYPE_ID", 5}}},
    {"infused-dbf/foxprodb/setup.CDX", {{"KEY_NAME", 3}}},
    {"infused-dbf/foxprodb/types.CDX", {{"TYPE_ID", 2}}},
    {"infused-dbf/foxprodb/FOXPRO-DB-TEST.DCX", {{"OBJECTNAME", 56}, {"OBJECTTYPE", 56}}},
    {"vfpx-samples/SavedCovLog.cdx",
     {{"AVG", 274}, {"CODE", 274}, {"FILETYPE", 274}, {"FIRST", 274}, {"HITS", 274},
      {"LINE", 274}, {"METHOD", 274}, {"OBJCLASS", 274}, {"PLINE", 274}, {"SOURCE", 274},
      {"TOTAL", 274}},
     {"CODE", "FILETYPE", "METHOD", "OBJCLASS", "SOURCE"}},
    {"vfpx-samples/data_customer.cdx",
     {{"COMPANY", 92}, {"CONTACT", 92}, {"COUNTRY", 92}, {"CUST_ID", 92}, {"POSTALCODE", 92}}},
    {"vfpx-samples/data_orders.cdx", {{"CUST_ID", 1078}, {"EMP_ID", 1078}, {"ORDER_ID", 1078}}},
    {"vfpx-samples/data_orditems.cdx", {{"ORDER_ID", 2820}, {"PRODUCT_ID", 2820}}},
    {"vfpx-samples/northwind_orders.cdx",
     {{"CUSTOMERID", 830}, {"EMPLOYEEID", 830}, {"ORDERDATE", 830}, {"ORDERID", 830},
      {"SHIPPEDDAT", 830}, {"SHIPPERID", 830}},
     {"ORDERDATE", "SHIPPEDDAT"}},
};

// Shared set-up of the tests on sample files. The temporary folder takes the copy that index_dump
// needs under another extension.
class CdxFixture : public ::testing::Test {
 protected:
  std::string fx = fixturesdir();
  TempDir dir;
  void SetUp() override {
    // A skip in SetUp also leaves out the test body, so no test runs with an empty folder name.
    if (fx.empty()) GTEST_SKIP() << "fixtures folder absent (KST_FIXTURES)";
    xicodesreset();
  }
  void TearDown() override { xierrorhook(nullptr); }
};

// Seeks each walked entry by a key rebuilt from its stored bytes. A numeric key is decoded to a
// double and encoded again, so the round trip is tested as well; a text key goes in with its full
// padded length.
void findall(XTAG* t, const std::vector<XIENTRY>& walk, bool numeric) {
  xifindall(t, walk, [=](const std::string& key) {
    return numeric ? xikeynum(xinumvalue(key)) : xikeytext(key.data(), uint32_t(key.size()));
  });
}

TEST_F(CdxFixture, EveryTagWalksAsIndexDumpReadsIt) {
  if (!haveindexdump()) std::cout << "index_dump (Perl XBase) not installed: own checks only\n";
  for (const SAMPLE& s : samples) {
    SCOPED_TRACE(s.file);
    std::string path = fx + "/" + s.file;
    // A ".DCX" file is copied under a ".cdx" name for the tool, while our engine still opens the
    // original.
    std::string dumpable = path;   // index_dump knows a compound file by its extension
    if (path.ends_with(".DCX")) {
      dumpable = dir.file("dcx.cdx");
      std::filesystem::copy_file(path, dumpable, std::filesystem::copy_options::overwrite_existing);
    }
    XINDEX* x = xiindexopen(cdxengine(), path.c_str(), XIO_READONLY);
    ASSERT_NE(x, nullptr);
    size_t ntags = 0;
    for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t), ntags++) {
      XTAGINFO info = xitaginfo(t);
      SCOPED_TRACE(info.name);
      // Must stop the test here, because keys.at() below throws for a name that is not in the
      // table.
      ASSERT_TRUE(s.keys.count(info.name));
      std::vector<XIENTRY> text = xiwalk(t);
      EXPECT_EQ(text.size(), s.keys.at(info.name));
      xitagtype(t, 'N');   // binary keys pad with 0, text keys with blanks
      std::vector<XIENTRY> binary = xiwalk(t);
      // Back to text, since the text search below needs the type that the first walk had.
      xitagtype(t, 'C');
      // Stays true without index_dump, so each tag not listed as foreign is then sought by its raw
      // bytes as text.
      bool istext = true;
      if (haveindexdump()) {
        std::string dump = indexdump(dumpable, info.name, "char");
        istext = dump == dumptext(text);
        // One of the two walks must equal the dump; a tag that matches neither fails here.
        EXPECT_TRUE(istext || dump == dumptext(binary, '\0'));
      }
      if (s.foreign.count(info.name)) continue;
      // Numeric seeks are limited to 8-byte keys, the size of a double. A binary tag of another
      // length is compared with the dump but not sought.
      if (istext) findall(t, text, false);
      else if (info.keylen == 8) {
        xitagtype(t, 'N');
        findall(t, binary, true);
      }
    }
    // The name check above catches a tag too many, this count catches one too few.
    EXPECT_EQ(ntags, s.keys.size());
    xiindexclose(x);
  }
  EXPECT_TRUE(xicodes().empty());
}

TEST_F(CdxFixture, ExpressionsFlagsAndNumbersOfRealTags) {
  XINDEX* x = xiindexopen(cdxengine(), (fx + "/dbd-xbase/rooms.cdx").c_str());
  ASSERT_NE(x, nullptr);
  XTAGINFO audio = xitaginfo(xitag(x, "audio"));
  EXPECT_STREQ(audio.expr, "roomname");
  EXPECT_STREQ(audio.forexpr, "TRIM(UPPER(facility))==\"AUDIO\"");
  EXPECT_STREQ(xitaginfo(xitag(x, "ROOMNAME")).forexpr, "");
  XTAG* t = xitag(x, "ROOMNAME");
  // A shorter key matches as a prefix, so "Mix" answers 0 and stands on record 18.
  EXPECT_EQ(xiseek(t, xikeytext("Mix", 3)), 0);
  EXPECT_EQ(xirecno(t), 18);
  xiindexclose(x);

  x = xiindexopen(cdxengine(), (fx + "/blipper-clipper/CDATA.CDX").c_str());
  ASSERT_NE(x, nullptr);
  t = xitag(x, "BYNVAL");
  // The type has to be set before the walk and the seek, which both work on numeric keys here.
  xitagtype(t, 'N');
  std::vector<std::pair<double, uint32_t>> got;
  for (auto& e : xiwalk(t)) got.push_back({xinumvalue(e.key), e.rec});
  EXPECT_EQ(got, (std::vector<std::pair<double, uint32_t>>{{-3.25, 2}, {10.5, 1}, {99.99, 3}}));
  // 10 lies between -3.25 and 10.5, so the seek stands on the next higher key, record 1.
  EXPECT_EQ(xiseek(t, xikeynum(10)), XI_AFTER);
  EXPECT_EQ(xirecno(t), 1);
  xiindexclose(x);
}

TEST_F(CdxFixture, CompactIdxReadsAsOneTagAndStaysUnchanged) {
  std::string path = fx + "/blipper-clipper/BYCODE.IDX";
  XINDEX* x = xiindexopen(cdxengine(), path.c_str());
  ASSERT_NE(x, nullptr);
  XTAG* t = xitagnext(x, nullptr);
  ASSERT_NE(t, nullptr);
  // A compact ".IDX" offers its single key list as one tag, and the lookup below finds it under
  // the file's base name.
  EXPECT_EQ(xitagnext(x, t), nullptr);
  EXPECT_EQ(xitag(x, "BYCODE"), t);
  EXPECT_STREQ(xitaginfo(t).expr, "CODE");
  // Keys come back at full length: "ALPHA" is followed by five blanks to make 10 bytes.
  std::vector<XIENTRY> want = {
      {"ALPHA     ", 2}, {"BRAVO     ", 4}, {"CHARLIE   ", 3}, {"DELTA     ", 1}};
  EXPECT_TRUE(xiwalk(t) == want);
  EXPECT_EQ(xiseek(t, xikeytext("C", 1)), 0);
  EXPECT_EQ(xirecno(t), 3);
  // The file was opened without XIO_READONLY, yet the insert is refused and reports one error.
  EXPECT_EQ(xikeyinsert(t, 5, xikeytext("ECHO", 4)), XIE_BADFILE);
  EXPECT_EQ(xicodes(), std::vector<int>{XIE_BADFILE});
  xiindexclose(x);
}

TEST_F(CdxFixture, OldUncompressedIndexIsRefused) {
  // an NDX-shaped header has no compact option: refused, not misread
  std::string path = fx + "/dbd-xbase/ndx-char.ndx";
  // A refused open answers null, so there is no handle to close.
  EXPECT_EQ(xiindexopen(cdxengine(), path.c_str()), nullptr);
  EXPECT_EQ(xicodes(), std::vector<int>{XIE_BADFILE});
}

}  // namespace
