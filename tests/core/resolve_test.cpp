// File-name resolver: paths, aliases, table kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/fileopen.h"
#include "core/resolve.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "tests/support/testsupport.h"

namespace {

// Names are resolved against four separate temporary directories, so the start of a path shows
// which rule chose it: T for TEMP names, D for tables found or to be created, S as the fallback
// and L for the listed name CUST. The settings and lists in resolveset are shared by the whole
// program, so they are reset before and after each test. The resolve helper copies the name, calls
// resolvefile and returns the path as a string.
struct Resolve : ::testing::Test {
  TempDir tmp, data, second, listed;
  std::string T = tmp.path + "/", D = data.path + "/", S = second.path + "/", L = listed.path + "/";
  void SetUp() override {
    resolvereset();
    resolveset.tmpdir = T;
    resolveset.datadir = D;
    resolveset.seconddir = S;
    // The two lists run in parallel: entry 0 of pathdirs is the directory for entry 0 of
    // pathnames.
    arraysetstr(resolveset.pathnames, "CUST", 0);
    arraysetstr(resolveset.pathdirs, L.c_str(), 0);
    writebytes(data.file("ORDERS.DBF"), "");
    writebytes(data.file("Customer.dbf"), "");
    writebytes(data.file("DATA01.DBF"), "");
  }
  void TearDown() override { resolvereset(); }

  std::string resolve(const std::string& name, const char* ext, bool create) {
    std::string buf = name;
    CTYPE r = resolvefile(buf.data(), ext, create);
    return ctypetext(r);
  }
};

}  // namespace

TEST_F(Resolve, PathsByKindOfName) {
  // This text replaces the @ mark, so DATA@ becomes DATA01. The 01 in the TEMP names is the
  // station code instead, which has the same value by default.
  resolveset.dbfname = "01";
  // With a default extension, a TEMP name is cut to six bytes and gets the station code: tempabcd
  // gives TEMPAB01.DBF. With an empty or null one it keeps its own text, as in "TEMPX.". A name
  // with a separator is not joined to a directory. Other names go by the list first, then to D if
  // the file is there or create is true, otherwise to S.
  const struct {
    const char* name;
    const char* ext;
    bool create;
    std::string path;
  } cases[] = {
      {"tempabcd ", "DBF", false, T + "TEMPAB01.DBF"},
      {"TEMPABCD.NTX", "DBF", false, T + "TEMPAB01.NTX"},
      {"TEMP$", "CDX", false, T + "TEMP$01.CDX"},
      {"TEMPX", "", false, T + "TEMPX."},
      {"TEMPX", nullptr, false, T + "TEMPX."},
      {"TEMPX.TXT", "", false, T + "TEMPX.TXT"},
      {"sub\\a", "DBF", false, "SUB\\A.DBF"},
      {"SUB\\A.IDX", "DBF", false, "SUB\\A.IDX"},
      {"/work/a", "DBF", true, "/WORK/A.DBF"},   // a Linux path is a path too, never joined again
      {"cust", "DBF", false, L + "CUST.DBF"},
      {"CUST.IDX", "DBF", true, L + "CUST.IDX"},
      {"orders", "DBF", false, D + "ORDERS.DBF"},
      {"missing", "DBF", false, S + "MISSING.DBF"},
      {"missing", "DBF", true, D + "MISSING.DBF"},
      {"customer", "DBF", false, D + "CUSTOMER.DBF"},   // on disk as Customer.dbf
      {"DATA@", "DBF", false, D + "DATA01.DBF"},
      {"OTHER@", "DBF", false, S + "OTHER01.DBF"},
      {"", "DBF", false, ""},
      {"   ", "DBF", false, ""},
  };
  // Rows are independent, since resolving with create set only builds a path and makes no file.
  for (const auto& c : cases)
    EXPECT_EQ(resolve(c.name, c.ext, c.create), c.path) << c.name << " / " << (c.ext ? c.ext : "null");
}

// The path's name is trimmed and upper-cased; the caller's text is read only, to its length.
TEST_F(Resolve, NameIsTrimmedAndUpperCasedInThePathNotInTheCallersText) {
  // The literal is split after \xA4 because the letters a and e are hex digits and would otherwise
  // be read as part of the escape.
  const char name[] = "ord\xA4" "aers  ";   // a Big5 character whose second byte is "a"
  CTYPE r = resolvefile(name, "DBF", true);
  EXPECT_STREQ(name, "ord\xA4" "aers  ");
  EXPECT_EQ(std::string(ctypetext(r)), D + "ORD\xA4" "aERS.DBF");
  CTYPE part = resolvefile(std::string_view("ordersxyz", 6), "DBF", false);   // no zero after it
  EXPECT_EQ(std::string(ctypetext(part)), D + "ORDERS.DBF");
}

// Big5 second bytes "\" (0x5C) and "@" (0x40) are part of their character, not a directory
// separator or the DBFNAME mark.
TEST_F(Resolve, Big5SecondBytesAreNoSeparatorsOrMarks) {
  resolveset.dbfname = "01";
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"\xB3\x5C", D + "\xB3\x5C.DBF"},
      {"\xA4\x40", D + "\xA4\x40.DBF"},
      {"DATA@\xA4\x40", D + "DATA01\xA4\x40.DBF"},
      {"SUB\\\xB3\x5C", "SUB\\\xB3\x5C.DBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.name, "DBF", true), c.path) << c.name;
  char out[10];
  EXPECT_STREQ(aliasname(out, "C:\\DIR\\\xB3\x5C\xA4\x40.DBF", false), "\xB3\x5C\xA4\x40");
  EXPECT_STREQ(aliasname(out, "\xA4\x40@.DBF", false), "\xA4\x40" "01");
  CTYPE txt;
  txtname(txt, "R.\xB3\x5C");   // the extension is the Big5 character
  EXPECT_STREQ(ctypetext(txt), "R.\xB3\x5C");
}

TEST_F(Resolve, DirectoryWithoutClosingSeparatorIsJoined) {
  resolveset.datadir = data.path;
  // The resolver supplies a backslash of its own, even though the directory is written with
  // forward slashes.
  EXPECT_EQ(resolve("orders", "DBF", false), data.path + "\\ORDERS.DBF");
}

TEST_F(Resolve, DriveNames) {
  // The variable makes drive Q ready. The path still keeps its drive letter and is not rewritten
  // to the directory behind it.
  setenv("KSTDRIVE_Q", data.path.c_str(), 1);
  EXPECT_EQ(resolve("q:\\orders", "DBF", false), "Q:\\ORDERS.DBF");
  unsetenv("KSTDRIVE_Q");
  pfscriptanswers({1, 0});   // not ready: try again, then give up
  // Giving up on a drive yields an empty path, so a caller has to test for that before opening.
  EXPECT_EQ(resolve("Q:\\ORDERS", "DBF", false), "");
  EXPECT_EQ(pflastalert(), "Q:");
}

TEST_F(Resolve, AliasNames) {
  resolveset.dbfname = "1234";
  // With station set, the code is dropped only from a TEMP name that ends in this station's own
  // number: TEMPAB01 becomes TEMPAB, while TEMPAB02 and DATAAB01 stay whole.
  const struct {
    const char* name;
    bool station;
    const char* alias;
  } cases[] = {
      {"C:\\DIR\\CUSTOMER.DBF", false, "CUSTOMER"},
      {"/tmp/x/ORDERS.DBF", false, "ORDERS"},
      {"LONGNAME12.DBF", false, "LONGNAME1"},
      {"DATA@.DBF", false, "DATA1234"},
      {"ABCDEFG@", false, "ABCDEFG1"},
      {"TEMPAB01.DBF", true, "TEMPAB"},
      {"TEMPAB01.DBF", false, "TEMPAB01"},
      {"TEMPAB02.DBF", true, "TEMPAB02"},
      {"DATAAB01.DBF", true, "DATAAB01"},
  };
  // The buffer holds nine bytes and the closing zero. A plain name may use all nine, as LONGNAME1
  // does, but a name with the mark is filled only to eight, so ABCDEFG@ takes just the first digit
  // of 1234.
  char out[10];
  for (const auto& c : cases) EXPECT_STREQ(aliasname(out, c.name, c.station), c.alias) << c.name;
  resolveset.dbfname = "01";
  EXPECT_STREQ(aliasname(out, "DATA@", false), "DATA01");
}

TEST(ResolveNames, TableKindAndTextName) {
  // Kind 6 depends on an extension that begins with LBF in either case, so .LBFX counts too. The
  // stem is cut at the dot of the last component, never at the one in D.IR.
  const struct {
    const char* name;
    int kind;
    const char* stem;
  } kinds[] = {
      {"x.lbf", 6, "x"},
      {"C:\\D.IR\\LOG.LBFX", 6, "C:\\D.IR\\LOG"},
      {"A.DBF", 0, "A"},
      {"C:\\D.IR\\NOEXT", 0, "C:\\D.IR\\NOEXT"},
  };
  CTYPE out;
  for (const auto& k : kinds) {
    EXPECT_EQ(tablekind(out, k.name), k.kind) << k.name;
    EXPECT_STREQ(ctypetext(out), k.stem);
  }
  const struct {
    const char* name;
    const char* txt;
  } txts[] = {
      {"REPORT", "REPORT.TXT"},
      {"REPORT.PRN", "REPORT.PRN"},
      {"C:\\D.IR\\REPORT", "C:\\D.IR\\REPORT.TXT"},
  };
  for (const auto& t : txts) {
    txtname(out, t.name);
    EXPECT_STREQ(ctypetext(out), t.txt);
  }
}

TEST_F(Resolve, ProbeOpensAndClosesAgain) {
  std::string orders = data.file("ORDERS.DBF");
  EXPECT_TRUE(fileprobe(orders.c_str()));
  // The disk has Customer.dbf, so the probe has to match names without regard to case.
  EXPECT_TRUE(fileprobe((D + "CUSTOMER.DBF").c_str()));
  EXPECT_FALSE(fileprobe((D + "NONE.DBF").c_str()));
  int h = fileopen(orders.c_str(), 0x8010);
  ASSERT_GE(h, 0);
  // The file exists but is held with deny-all, so false means that it cannot be opened now, not
  // that it is missing.
  EXPECT_FALSE(fileprobe(orders.c_str()));
  pfclose(h);
  EXPECT_TRUE(fileprobe(orders.c_str()));
}

TEST_F(Resolve, StationAndReset) {
  EXPECT_EQ(stationnum(), 1);
  // The same text serves as a number in stationnum and as the code in TEMP names, so TEMPABCD now
  // ends in 12.
  resolveset.station = "12";
  EXPECT_EQ(stationnum(), 12);
  char name[] = "TEMPABCD";
  EXPECT_STREQ(ctypetext(resolvefile(name, "DBF", false)), (T + "TEMPAB12.DBF").c_str());
  // A reset also empties the directories and lists, which is why SetUp resets first and fills them
  // afterwards.
  resolvereset();
  EXPECT_EQ(resolveset.station, "01");
  EXPECT_TRUE(resolveset.tmpdir.empty());
  EXPECT_EQ(arraylen(resolveset.pathnames, ARRAYSELF), 0u);
}

TEST_F(Resolve, ShortenedNamesNeverEndInHalfACharacter) {
  resolveset.dbfname = "01";
  char out[10];
  // 8 bytes, then a character whose second byte would be the tenth: the alias stops before it.
  EXPECT_STREQ(aliasname(out, "ABCDEFGH\xA4\x40.DBF", false), "ABCDEFGH");
  // Seven letters and a two-byte character make exactly nine bytes, so the character stays and
  // only the X is dropped.
  EXPECT_STREQ(aliasname(out, "ABCDEFG\xA4\x40X.DBF", false), "ABCDEFG\xA4\x40");
  resolveset.dbfname = "\xA4\xA4\xA4\xE5";
  // Five letters and the first character make seven bytes. The second would need bytes eight and
  // nine, past the limit of eight, so it is left out whole.
  EXPECT_STREQ(aliasname(out, "ABCDE@", false), "ABCDE\xA4\xA4") << "DBFNAME cut before 8 bytes";
  // TEMP names keep six bytes of their own before the station code.
  resolveset.dbfname = "01";
  // The sixth byte would be the first half of the character, so the name is cut to five bytes. In
  // the next case the character ends at byte six and is kept.
  EXPECT_EQ(resolve("TEMPA\xA4\x40", "DBF", false), T + "TEMPA01.DBF");
  EXPECT_EQ(resolve("TEMP\xA4\x40X", "DBF", false), T + "TEMP\xA4\x40" "01.DBF");
}

TEST_F(Resolve, OnlyTheLastPathComponentDecidesTheExtension) {
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {".\\DATA\\CUST", ".\\DATA\\CUST.DBF"},
      {"C:\\MY.DIR\\CUST", "C:\\MY.DIR\\CUST.DBF"},
      {"..\\CUST", "..\\CUST.DBF"},
      {"SUB.D\\CUST.IDX", "SUB.D\\CUST.IDX"},
  };
  // The row with C: needs a ready drive, otherwise the resolver would ask whether to retry.
  setenv("KSTDRIVE_C", data.path.c_str(), 1);
  for (const auto& c : cases) EXPECT_EQ(resolve(c.name, "DBF", false), c.path) << c.name;
  unsetenv("KSTDRIVE_C");
}
