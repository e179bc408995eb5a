// Structure texts, tables created from them and from open tables, MODIFY STRUCTURE in place
// and by rebuild, and the record-buffer accessors; created files read by Perl's XBase and
// python3-dbf.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/report.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"
#include "tests/table/xbasedump.h"

namespace fs = std::filesystem;

namespace {

// SetUp fakes the clock with this value, so the date bytes in a created header can be predicted
// and two files made in one test can be compared byte for byte.
constexpr int64_t EPOCH = 1709640000;   // 2024-03-05, midday UTC

// Names, types, widths and decimals as python3-dbf reads them, one "F" line per field.
const char* const PYSCRIPT = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print('N\t%d' % len(t))
for n in t.field_names:
    i = tuple(t.field_info(n))
    print('F\t%s\t%s\t%d\t%d' % (n.upper(), chr(i[0]), i[1], i[2]))
t.close()
)PY";

// python3-dbf's view of a table: "NAME C 20 0" per field, or the error it printed.
std::vector<std::string> pythonfields(const std::string& path) {
  // Quoting lets the many-line script pass through the shell as one argument, and 2>&1 brings
  // Python's error text into the same output, where it can be shown.
  std::string cmd =
      std::string(PYTHON) + " -c " + shellquote(PYSCRIPT) + " " + shellquote(path) + " 2>&1";
  std::string out = runoutput(cmd);
  std::vector<std::string> fields;
  std::istringstream in(out);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    // The N line is printed only once the table is open, so it tells a table that was read from a
    // run that failed.
    if (line.rfind("N\t", 0) == 0) any = true;
    if (line.rfind("F\t", 0) != 0) continue;
    // Tabs become blanks and the leading "F " is cut, so a line with NAME, C, 20 and 0 ends as
    // "NAME C 20 0", the form xbasefields also gives.
    for (char& c : line) c = c == '\t' ? ' ' : c;
    fields.push_back(line.substr(2));
  }
  // Without an N line the whole output becomes an entry, so the comparison fails and shows
  // Python's own message.
  if (!any) fields.push_back("ERROR " + out);
  return fields;
}

// Gives the same "NAME C 20 0" form as pythonfields, so one expected list serves both readers. A
// refused file gives a single ERROR entry that matches no such list.
std::vector<std::string> xbasefields(const std::string& path) {
  XBDUMP d = xbasedump(path);
  if (d.refused) return {"ERROR " + d.error};
  std::vector<std::string> out;
  for (const XBFIELD& f : d.fields)
    out.push_back(f.name + " " + f.type + " " + std::to_string(f.len) + " " +
                  std::to_string(f.dec));
  return out;
}

// Expected file bytes of a created table: header, descriptors (bytes 12-15 given), 0x0D 0x1A.
struct XDESC {
  std::string name;
  char type;
  // The two descriptor bytes as stored, not the width in the structure text: a C field of 300 is
  // 44 and 1, since 44 + 1 * 256 = 300.
  int len, dec;
  // Zero for tables made from a text; structure copies store the field's full width here, 300 for
  // the example above.
  int width12 = 0;   // bytes 12-15
};

std::string expectheader(uint8_t format, const std::vector<XDESC>& fields, int reclen) {
  PFTIME t = pflocaltime(EPOCH);
  size_t n = fields.size();
  // A 32-byte header, 32 bytes for each field and two end bytes: 2 fields make 98. Starting from
  // zeros leaves the record count and all unused bytes at 0.
  std::string h(32 * (n + 1) + 2, '\0');
  h[0] = char(format);
  h[1] = char(t.year % 100);
  h[2] = char(t.month);
  h[3] = char(t.day);
  // The header length, low byte first, counts both end bytes, so the first record starts right
  // after the 0x1A.
  h[8] = char(h.size() & 0xFF);
  h[9] = char(h.size() >> 8);
  h[10] = char(reclen & 0xFF);
  h[11] = char(reclen >> 8);
  if (format == 0xA3) h[27] = 0x1A;
  for (size_t i = 0; i < n; ++i) {
    size_t d = 32 * (i + 1);
    // Replaces as many bytes as the name has, so the string keeps its length and the rest of the
    // name's place stays zero.
    h.replace(d, fields[i].name.size(), fields[i].name);
    h[d + 11] = fields[i].type;
    h[d + 12] = char(fields[i].width12 & 0xFF);
    h[d + 13] = char(fields[i].width12 >> 8);
    h[d + 16] = char(fields[i].len);
    h[d + 17] = char(fields[i].dec);
  }
  h[32 * (n + 1)] = 0x0D;
  h[32 * (n + 1) + 1] = 0x1A;
  return h;
}

// Joins the rows with a newline between them and none after the last, the form in which
// structure() gives its text back, so the two can be compared directly.
std::string rows(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : "\n") + l;
  return s;
}

class Create : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    pfclockfake(EPOCH, 0);
    pfclockfakemonotonic(true);
  }

  std::string file(const std::string& name) { return dir.file(name); }
  bool exists(const std::string& name) { return fs::exists(dir.file(name)); }

  // Files of the scratch directory, sorted.
  std::vector<std::string> listing() {
    // The directory iterator promises no order, hence the sort. Subdirectories are listed too, so
    // a test that creates one cannot expect a list of files alone.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Opens the table in area 1 (exclusively unless asked otherwise) and answers it.
  WORKAREA* use(const std::string& name, bool exclusive = true) {
    // Always area 1, whichever area the test had selected; a test that needs another area selects
    // it after this call.
    selectno(1);
    exclset(exclusive);
    EXPECT_EQ(curuse(file(name).c_str()), 0) << name;
    // Back to exclusive, so that a shared open in one step does not carry over to later opens in
    // the same test.
    exclset(1);
    // A failed open is recorded by the EXPECT above but does not stop the test, so callers that
    // use the pointer directly check it for null first.
    return arealist.cur;
  }

  // The structure text of the table in the selected area, empty when there is none. Tests compare
  // it with the text they created the table from.
  static std::string structure() {
    CTYPE t;
    curstructtext(t);
    return ctypetext(t);
  }
};

// ---- structure texts

TEST_F(Create, StructTextOfTable) {
  const std::string text = rows({"NAME\tC\t20\t0", "AMOUNT\tN\t10\t2", "NOTE\tM\t10\t0"});
  ASSERT_EQ(dbfcreatetext(file("T").c_str(), text.c_str()), 0);
  use("T");
  EXPECT_EQ(structure(), text);

  // A FIELDS list narrows it to the selected fields, in table order.
  curselectfield(nullptr);
  // Null cleared the selection; each further call adds a field. NOTE is chosen before NAME to show
  // that the answer follows the table and not the order of the calls.
  curselectfield("NOTE");
  curselectfield("NAME");
  EXPECT_EQ(structure(), rows({"NAME\tC\t20\t0", "NOTE\tM\t10\t0"}));

  curclose();
  EXPECT_EQ(structure(), "");   // neutral without a table
  EXPECT_EQ(lasterror, 0);
}

TEST_F(Create, StructTextRoundTrip) {
  // Every type, the widths the reader ignores written as the writer gives them, and C fields
  // wide enough to use the decimals byte (also 1000 and more, written in full).
  const std::string text = rows({"CODE\tC\t1\t0", "TITLE\tC\t300\t0", "BODY\tC\t2000\t0",
                                 "AMOUNT\tN\t12\t3", "QTY\tN\t127\t0", "DAY\tD\t8\t0",
                                 "OK\tL\t1\t0", "NOTE\tM\t10\t0", "PIC\tB\t10\t0"});
  ASSERT_EQ(dbfcreatetext(file("R").c_str(), text.c_str()), 0);
  use("R");
  // TITLE and BODY come back as 300 and 2000 with 0 decimals, although the file splits such widths
  // over the width and decimals bytes.
  EXPECT_EQ(structure(), text);
  EXPECT_TRUE(curstructcheck(text.c_str()));
  curclose();
  ASSERT_EQ(dbfcreatetext(file("R2").c_str(), text.c_str()), 0);
  // Equal to the last byte only because the faked clock gives both headers the same date.
  EXPECT_EQ(readbytes(file("R2.DBF")), readbytes(file("R.DBF")));
}

// ---- creation from a structure text

TEST_F(Create, HeaderBytes) {
  struct CASE {
    const char* what;
    std::string text;
    // The format byte asked for if the table has memo fields; a table without any is written as
    // 0x03 whatever is passed here.
    uint8_t memoformat;
    uint8_t format;
    std::vector<XDESC> fields;
    int reclen;
  };
  // Record lengths include the deletion flag: the plain row is 1 + 20 + 10 + 8 + 1 = 40. In the
  // ignored-widths row D, L and B take 8, 1 and 10 whatever the text says, giving 20.
  const std::vector<CASE> cases = {
      {"plain", rows({"NAME\tC\t20\t0", "AMOUNT\tN\t10\t2", "DAY\tD\t8\t0", "OK\tL\t1\t0"}), 0x93,
       0x03, {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}},
       40},
      {"memo", rows({"NAME\tC\t20\t0", "AMOUNT\tN\t10\t2", "NOTE\tM\t10\t0"}), 0x93, 0x93,
       {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}}, 41},
      {"C 300", "TITLE\tC\t300\t0", 0x93, 0x03, {{"TITLE", 'C', 44, 1}}, 301},
      {"ignored widths", rows({"D1\tD\t3\t5", "L1\tL\t9\t9", "B1\tB\t1\t1"}), 0x93, 0x93,
       {{"D1", 'D', 8, 0}, {"L1", 'L', 1, 0}, {"B1", 'B', 10, 0}}, 20},
      {"system log", rows({"KEY\tC\t8\t0", "NOTE\tM\t10\t0"}), 0xA3, 0xA3,
       {{"KEY", 'C', 8, 0}, {"NOTE", 'M', 10, 0}}, 19},
      {"ten-letter name", "ABCDEFGHIJ\tN\t5\t0", 0x93, 0x03, {{"ABCDEFGHIJ", 'N', 5, 0}}, 6},
  };
  int k = 0;
  for (const CASE& c : cases) {
    // A new name for each row, so the check for a .DBX cannot be met or spoiled by the row before.
    std::string name = "H" + std::to_string(++k);
    ASSERT_EQ(dbfcreatefromtext(file(name).c_str(), c.text.c_str(), c.memoformat), 0) << c.what;
    EXPECT_EQ(readbytes(file(name + ".DBF")), expectheader(c.format, c.fields, c.reclen)) << c.what;
    EXPECT_EQ(exists(name + ".DBX"), c.format != 0x03) << c.what;
  }
}

TEST_F(Create, MemoTableGetsEmptyDbx) {
  ASSERT_EQ(dbfcreatetext(file("M").c_str(), "NOTE\tM\t10\t0"), 0);
  std::string dbx = readbytes(file("M.DBX"));
  ASSERT_GE(dbx.size(), 8u);
  // The length 8 is given because the expected bytes include zeros, at which a plain C string
  // would end.
  EXPECT_EQ(dbx.substr(0, 8), std::string("\x93\x08\x80\x00\x00\x00HH", 8));
  // After the first 8 bytes the memo file must hold nothing but the character '0'; npos means no
  // other byte was found.
  EXPECT_EQ(dbx.find_first_not_of('0', 8), std::string::npos);   // every block free
  EXPECT_FALSE(exists("M.DBT"));

  // A ".LBF" name makes a log table with its ".LBX".
  ASSERT_EQ(dbfcreatefromtext(file("L.LBF").c_str(), "NOTE\tM\t10\t0", 0x93), 0);
  EXPECT_TRUE(exists("L.LBF"));
  EXPECT_TRUE(exists("L.LBX"));
  EXPECT_FALSE(exists("L.DBF"));
}

TEST_F(Create, BadTextsCreateNothing) {
  // One row more than the 1024 allowed; the last row is cut off again further down to show that
  // the limit itself passes.
  std::string many;
  for (int i = 0; i < 1025; ++i)
    many += (i ? "\n" : "") + std::string("F") + std::to_string(i) + "\tL\t1\t0";
  // 65000 + 510 + 1 and the deletion flag make 65512, past the longest record of 65510. Each width
  // alone is allowed, so the record is refused with 134 and not a field with 121.
  std::string wide = rows({"A\tC\t65000\t0", "B\tC\t510\t0", "C\tC\t1\t0"});   // 65512 bytes
  struct CASE {
    const char* what;
    std::string text;
    int msg;
    // The field name expected in the report; an empty string stands for the file name, which the
    // loop fills in since it differs for NEW and OLD.
    std::string msgtext;
  };
  const std::vector<CASE> cases = {
      {"name of 11 characters", rows({"OK\tC\t5\t0", "ABCDEFGHIJK\tC\t5\t0"}), 121, "ABCDEFGHIJK"},
      {"empty name", rows({"OK\tC\t5\t0", "\tC\t5\t0"}), 121, ""},
      {"unknown type", "PRICE\tF\t8\t2", 121, "PRICE"},
      {"lower-case type", "PRICE\tn\t8\t2", 121, "PRICE"},
      {"two-letter type", "PRICE\tNN\t8\t2", 121, "PRICE"},
      {"C width 0", "NAME\tC\t0\t0", 121, "NAME"},
      {"C width without digits", "NAME\tC\t\t0", 121, "NAME"},
      {"C width 65536 (low bits 0)", "NAME\tC\t65536\t0", 121, "NAME"},
      {"C width 70000", "NAME\tC\t70000\t0", 121, "NAME"},
      {"C width 65511", "NAME\tC\t65511\t0", 121, "NAME"},
      {"N width 0", "QTY\tN\t0\t0", 121, "QTY"},
      {"N width 128", "QTY\tN\t128\t0", 121, "QTY"},
      {"N width 257", "QTY\tN\t257\t0", 121, "QTY"},
      {"N decimals 128", "QTY\tN\t10\t128", 121, "QTY"},
      {"1025 rows", many, 133, ""},
      {"record of 65512 bytes", wide, 134, ""},
  };
  // An existing table of the name stays as it was, its index too.
  ASSERT_EQ(dbfcreatetext(file("OLD").c_str(), "KEEP\tC\t4\t0"), 0);
  writebytes(file("OLD.CDX"), "index");
  const std::string before = readbytes(file("OLD.DBF"));
  for (const CASE& c : cases) {
    // NEW shows that a refused text leaves no file behind, OLD that it does not touch a table
    // already there. The text must therefore be checked before the target is opened or its index
    // removed.
    for (const char* name : {"NEW", "OLD"}) {
      reportlogreset();
      EXPECT_EQ(dbfcreatefromtext(file(name).c_str(), c.text.c_str(), 0x93), c.msg) << c.what;
      EXPECT_EQ(lasterror, c.msg) << c.what;
      EXPECT_EQ(reportlog().num, c.msg) << c.what;
      std::string expect = c.msgtext.empty() ? file(name) : c.msgtext;
      EXPECT_EQ(reportlog().text, expect) << c.what;
    }
    EXPECT_FALSE(exists("NEW.DBF")) << c.what;
    EXPECT_FALSE(exists("NEW.DBX")) << c.what;
    EXPECT_EQ(readbytes(file("OLD.DBF")), before) << c.what;
    EXPECT_EQ(readbytes(file("OLD.CDX")), "index") << c.what;
  }
  // 1024 rows and a record of exactly 65510 bytes are accepted.
  std::string most = many.substr(0, many.rfind('\n'));
  EXPECT_EQ(dbfcreatefromtext(file("MOST").c_str(), most.c_str(), 0x93), 0);
  // 65000 + 509 + 1 = 65510, exactly the longest record allowed.
  std::string full = rows({"A\tC\t65000\t0", "B\tC\t509\t0"});
  EXPECT_EQ(dbfcreatefromtext(file("FULL").c_str(), full.c_str(), 0x93), 0);
  WORKAREA* w = use("FULL");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(dbfreclen(w), 65510);
}

TEST_F(Create, EmptyNameOrTextAndOpenTable) {
  EXPECT_EQ(dbfcreatetext("", "A\tC\t1\t0"), 132);
  EXPECT_EQ(dbfcreatetext(file("E").c_str(), ""), 132);
  EXPECT_EQ(reportlog().text, file("E"));
  // The two entry points differ: an empty name or text gives 132 from dbfcreatetext and 121 from
  // dbfcreatefromtext, which also takes a null name.
  EXPECT_EQ(dbfcreatefromtext(file("E").c_str(), "", 0x93), 121);
  EXPECT_EQ(dbfcreatefromtext(nullptr, "A\tC\t1\t0", 0x93), 121);
  EXPECT_FALSE(exists("E.DBF"));

  ASSERT_EQ(dbfcreatetext(file("OPEN").c_str(), "A\tC\t1\t0"), 0);
  use("OPEN");
  // The table stays open in area 1 while area 2 is selected, so the 136 below must come from a
  // look through other areas, not just the current one.
  selectno(2);
  const std::string before = readbytes(file("OPEN.DBF"));
  EXPECT_EQ(dbfcreatetext(file("OPEN").c_str(), "B\tC\t2\t0"), 136);
  EXPECT_EQ(reportlog().text, file("OPEN"));
  EXPECT_EQ(readbytes(file("OPEN.DBF")), before);
}

// ---- structure copies

class Copy : public Create {
 protected:
  // S: NAME C 20, AMOUNT N 10.2, NOTE M, TITLE C 300; format byte as created.
  WORKAREA* source(uint8_t memoformat = 0x93) {
    // The fields cover the cases a copy must handle: a memo field that calls for a second file,
    // and a C width above 255 that spills into the decimals byte.
    const std::string text =
        rows({"NAME\tC\t20\t0", "AMOUNT\tN\t10\t2", "NOTE\tM\t10\t0", "TITLE\tC\t300\t0"});
    EXPECT_EQ(dbfcreatefromtext(file("S").c_str(), text.c_str(), memoformat), 0);
    return use("S");
  }
};

TEST_F(Copy, CopyStructureOfSelectedFields) {
  source();
  curselectfield(nullptr);
  // TITLE is chosen first, yet AMOUNT is expected first in the copy: the table's own order is
  // kept.
  curselectfield("TITLE");
  curselectfield("AMOUNT");
  curcopystru(file("C").c_str());
  ASSERT_EQ(lasterror, 0);
  // Unlike a table made from a text, the copy has the widths 10 and 300 in bytes 12-15 too. Its
  // record is 1 + 10 + 300 = 311 bytes, and without a memo field the format falls to 0x03.
  EXPECT_EQ(readbytes(file("C.DBF")),
            expectheader(0x03, {{"AMOUNT", 'N', 10, 2, 10}, {"TITLE", 'C', 44, 1, 300}}, 311));
  EXPECT_FALSE(exists("C.DBX"));

  // Added to TITLE and AMOUNT, which are still selected; the second copy replaces the C.DBF made
  // above.
  curselectfield("NOTE");   // a memo field: S's format byte and a new ".DBX"
  curcopystru(file("C").c_str());
  EXPECT_EQ(readbytes(file("C.DBF")).substr(0, 1), "\x93");
  EXPECT_TRUE(exists("C.DBX"));

  curselectfield(nullptr);   // nothing selected: 138, no file
  curcopystru(file("NONE").c_str());
  EXPECT_EQ(lasterror, 138);
  // The report names the source table, since its selection is at fault, not the target.
  EXPECT_EQ(reportlog().text, dbfpath(arealist.cur));
  EXPECT_FALSE(exists("NONE.DBF"));

  curcopystru(file("S").c_str());   // the open table itself
  // The answer is 136 even though no field has been selected since the call with null.
  EXPECT_EQ(lasterror, 136);

  curclose();
  curcopystru(file("X").c_str());
  EXPECT_EQ(lasterror, 135);
}

TEST_F(Copy, KindsAndFormats) {
  struct CASE {
    const char* what;
    uint8_t sformat;
    int kind;
    const char* target;
    const char* table;   // file expected
    const char* memo;
    uint8_t format;
  };
  // A backup keeps the source's format and takes .BAK, with .BKX or .BKT for the memo file
  // depending on that format. The two copy kinds set the format to 0x93 or 0x83, except that a
  // 0xA3 source stays 0xA3 with a .DBX.
  const std::vector<CASE> cases = {
      {"backup", 0x93, KIND_BACKUP, "S", "S.BAK", "S.BKX", 0x93},
      {"backup of a DBT table", 0x83, KIND_BACKUP, "S", "S.BAK", "S.BKT", 0x83},
      {"own memo copy", 0x83, KIND_COPYDBX, "K2", "K2.DBF", "K2.DBX", 0x93},
      {"DBT copy", 0x93, KIND_COPYDBT, "K3", "K3.DBF", "K3.DBT", 0x83},
      {"plain kind", 0x93, KIND_PLAIN, "K5", "K5.DBF", "K5.DBX", 0x93},
      {"log table", 0x93, KIND_PLAIN, "K6.LBF", "K6.LBF", "K6.LBX", 0x93},
      {"system table", 0xA3, KIND_COPYDBT, "KA", "KA.DBF", "KA.DBX", 0xA3},
  };
  for (const CASE& c : cases) {
    // The table of the previous row is still open here, so the areas are reset before its files
    // are deleted. The empty directory makes sure each expected file comes from this row.
    arealistreset();
    arealist.logguard = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
    WORKAREA* s = source(c.sformat);
    ASSERT_NE(s, nullptr) << c.what;
    // Planted for every row, though only the K2 row writes a table of that name; the others show
    // that an unrelated index is left alone.
    writebytes(file("K2.CDX"), "index");
    EXPECT_EQ(dbfcreatefile(s, file(c.target).c_str(), c.kind, 0), 0) << c.what;
    std::string bytes = readbytes(file(c.table));
    ASSERT_GE(bytes.size(), 32u) << c.what;
    EXPECT_EQ(uint8_t(bytes[0]), c.format) << c.what;
    EXPECT_EQ(bytes[27], c.format == 0xA3 ? 0x1A : 0) << c.what;
    EXPECT_TRUE(exists(c.memo)) << c.what;
    // Compared from byte 32 on, so this covers the field descriptors and the two end bytes; the
    // format byte and byte 27 are checked above.
    EXPECT_EQ(bytes.substr(32), expectheader(c.format,
                                             {{"NAME", 'C', 20, 0, 20},
                                              {"AMOUNT", 'N', 10, 2, 10},
                                              {"NOTE", 'M', 10, 0, 10},
                                              {"TITLE", 'C', 44, 1, 300}},
                                             341)
                                    .substr(32))
        << c.what;
    EXPECT_EQ(exists("K2.CDX"), c.kind != KIND_COPYDBX) << c.what;   // the target's index goes
  }
}

TEST_F(Copy, OutsideReadersAgree) {
  // Skipped only if both readers are missing; with one present, the test still runs that reader's
  // checks.
  if (!xbaseavailable() && !pydbfavailable())
    GTEST_SKIP() << "neither Perl XBase nor python3-dbf (/usr/bin/python3) is installed";
  const std::string text =
      rows({"NAME\tC\t20\t0", "AMOUNT\tN\t10\t2", "DAY\tD\t8\t0", "OK\tL\t1\t0", "NOTE\tM\t10\t0"});
  const std::vector<std::string> plain = {"NAME C 20 0", "AMOUNT N 10 2", "DAY D 8 0", "OK L 1 0"};
  std::vector<std::string> memo = plain;
  memo.push_back("NOTE M 10 0");

  // A table without memo fields (0x03) created from a text, and a DBT copy (0x83) of a table
  // with one.
  std::string nomemo = rows({"NAME\tC\t20\t0", "AMOUNT\tN\t10\t2", "DAY\tD\t8\t0", "OK\tL\t1\t0"});
  ASSERT_EQ(dbfcreatetext(file("P").c_str(), nomemo.c_str()), 0);
  ASSERT_EQ(dbfcreatetext(file("Q").c_str(), text.c_str()), 0);
  WORKAREA* q = use("Q");
  // Q itself is created as 0x93 with a .DBX; the outside readers are given only this copy, which
  // is 0x83 with a .DBT.
  ASSERT_EQ(dbfcreatefile(q, file("QCOPY").c_str(), KIND_COPYDBT, 0), 0);
  EXPECT_EQ(readbytes(file("QCOPY.DBF"))[0], '\x83');
  ASSERT_TRUE(exists("QCOPY.DBT"));

  if (xbaseavailable()) {
    EXPECT_EQ(xbasefields(file("P.DBF")), plain);
    EXPECT_EQ(xbasefields(file("QCOPY.DBF")), memo);
  }
  if (pydbfavailable()) {
    EXPECT_EQ(pythonfields(file("P.DBF")), plain);
    EXPECT_EQ(pythonfields(file("QCOPY.DBF")), memo);
  } else {
    // A printed note and not a skip, because by now the XBase checks have run and their result
    // should count.
    std::printf("python3-dbf (/usr/bin/python3) missing: its check is skipped\n");
  }
}

// ---- structure changes

class Modify : public Create {
 protected:
  // Seven fields, so CODE has the descriptor at 32 * 7. NOTE starts at byte 28 of a record: 1 for
  // the deletion flag, then 10 + 8 + 8 + 1. Tests below rely on both positions.
  const std::string TEXT =
      rows({"NAME\tC\t10\t0", "AMOUNT\tN\t8\t2", "DAY\tD\t8\t0", "OK\tL\t1\t0",
            "NOTE\tM\t10\t0", "PIC\tB\t10\t0", "CODE\tC\t6\t0"});

  // Table T of 5 records: values by k, record 3 deleted.
  void filled() {
    ASSERT_EQ(dbfcreatetext(file("T").c_str(), TEXT.c_str()), 0);
    use("T");
    for (int k = 1; k <= 5; ++k) {
      curappend();
      std::string s = std::to_string(k);
      curreplace("NAME", ("Name " + s).c_str());
      curreplacenum("AMOUNT", k * 1001.255);
      curreplace("DAY", ("2024010" + s).c_str());
      curreplace("OK", k % 2 ? "T" : "F");
      // Each memo is 100 bytes longer than the last, up to over 500 in record 5, so a memo
      // attached to the wrong record or cut short shows up. The tests that break off a rebuild
      // therefore look at record 5.
      curreplace("NOTE", ("memo text " + s + std::string(size_t(k) * 100, 'x')).c_str());
      std::string bin = "bin\0" + s;
      // Field 5 counted from 0 is PIC. The length is passed along, so the value does not depend on
      // a terminating zero.
      ASSERT_EQ(dbfbinput(arealist.cur, 5, bin.data(), int64_t(bin.size())), 0);
      curreplace("CODE", ("00" + s + "99").c_str());
      ASSERT_EQ(lasterror, 0);
    }
    curgoto(3);
    curdelete();
  }

  // Copies n bytes out of the loaded block before freeing it, as the block belongs to the caller.
  // A null block gives an empty string.
  std::string bin(const char* ref) {
    int64_t n = 0;
    GBLOCK* g = binloadvalue(ref, &n);
    std::string s = g ? std::string(reinterpret_cast<char*>(g->bytes), size_t(n)) : std::string();
    gblockfree(g);
    return s;
  }
};

TEST_F(Modify, InPlaceRenameAndTypeChange) {
  filled();
  // Closed before the bytes are read, so that records and count still in the cache are in the
  // file; then opened again for the change.
  curclose();
  const std::string before = readbytes(file("T.DBF"));
  use("T");
  // NAME renamed, CODE C 6 becomes N 6: the descriptors change, nothing else.
  std::string text = TEXT;
  text.replace(0, 4, "TITLE");
  // Type and name may change in place because CODE keeps its width of 6 and its 0 decimals, so no
  // record has to move.
  text.replace(text.find("CODE\tC"), 6, "CODE\tN");
  EXPECT_EQ(curmodstruct(text.c_str()), 0);
  EXPECT_EQ(structure(), text);
  // No backup shows that the table was changed in place and not rebuilt.
  EXPECT_FALSE(exists("T.BAK"));
  curgoto(2);
  EXPECT_EQ(fixvalue("TITLE"), "Name 2    ");
  // The characters stay as they were typed into the C field, left-aligned; only their type has
  // changed.
  EXPECT_EQ(fixvalue("CODE"), "00299 ");
  curclose();
  std::string after = readbytes(file("T.DBF"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Byte ranges allowed to differ: the 11 bytes of the first field's name, and the name and type
    // of the seventh descriptor at 224 to 235. Bytes 1 to 3, the header's date, are left out below
    // as well.
    bool name = i >= 32 && i < 43, code = i >= 32 * 7 && i < 32 * 7 + 12;
    if (!name && !code && !(i >= 1 && i <= 3)) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // All 11 bytes are compared, so nothing but zeros may follow the new name.
  EXPECT_EQ(after.substr(32, 11), std::string("TITLE\0\0\0\0\0\0", 11));
  EXPECT_EQ(after[32 * 7 + 11], 'N');
}

TEST_F(Modify, StructUpdateRefusals) {
  filled();
  WORKAREA* w = arealist.cur;
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = TEXT;
    // The searched text must occur in TEXT: otherwise find gives npos and replace throws. Only the
    // first occurrence is changed.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Changes that cannot be made by rewriting descriptors alone: other widths, decimals or row
  // counts, and type changes to or from M and B even where the width of 10 stays the same.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unknown letter", with("CODE\tC", "CODE\tX")},
      {"C to B", with("CODE\tC\t6", "CODE\tB\t10")},
      {"M to C 10", with("NOTE\tM", "NOTE\tC")},
      {"B to M", with("PIC\tB", "PIC\tM")},
      {"C to M", with("NAME\tC", "NAME\tM")},
      {"width", with("NAME\tC\t10", "NAME\tC\t12")},
      {"decimals", with("AMOUNT\tN\t8\t2", "AMOUNT\tN\t8\t1")},
      {"long name", with("NAME", "NAMEISTOOLONG")},
      {"fewer rows", TEXT.substr(0, TEXT.rfind('\n'))},
  };
  const std::string before = readbytes(file("T.DBF"));
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(structupdate(w, text.c_str(), false)) << what;
    // After each refusal the open table must still describe itself by the old text, so a row that
    // fails late may not leave earlier rows applied.
    EXPECT_EQ(structure(), TEXT) << what;
  }
  EXPECT_EQ(readbytes(file("T.DBF")), before);

  // A C field whose width uses the decimals byte keeps its bytes but not its width as N.
  curclose();
  ASSERT_EQ(dbfcreatetext(file("W").c_str(), "WIDE\tC\t300\t0"), 0);
  w = use("W");
  // 300 is stored as 44 and 1, which read as an N field would be exactly N 44.1. The text fits the
  // stored bytes, yet it must be refused, since the field would shrink from 300 bytes to 44.
  EXPECT_FALSE(structupdate(w, "WIDE\tN\t44\t1", false));
  EXPECT_TRUE(structupdate(w, "BROAD\tC\t300\t0", false));
  EXPECT_EQ(structure(), "BROAD\tC\t300\t0");
}

TEST_F(Modify, StructureCheck) {
  filled();
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = TEXT;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // A changed type, width, decimals or row count gives false, but only up to the first renamed
  // row. CODE with width 7 is thus refused on its own and accepted after DAY has become WHEN.
  const std::vector<std::pair<std::string, bool>> cases = {
      {TEXT, true},
      {with("AMOUNT\tN\t8\t2", "AMOUNT\tN\t8\t3"), false},
      {with("CODE\tC", "CODE\tN"), false},
      {TEXT.substr(0, TEXT.rfind('\n')), false},
      // The first renamed row ends the comparison: what follows is not looked at.
      {with("DAY\tD\t8\t0\nOK\tL\t1\t0\nNOTE\tM\t10\t0\nPIC\tB\t10\t0\nCODE\tC\t6",
            "WHEN\tD\t8\t0\nOK\tL\t1\t0\nNOTE\tM\t10\t0\nPIC\tB\t10\t0\nCODE\tC\t7"),
       true},
      {with("CODE\tC\t6", "CODE\tC\t7"), false},
      // Names compare over the row's first 10 characters.
      {with("NAME\t", "NAMEXYZ\t"), true},
  };
  // A value the check would not produce, to prove that neither a match nor a mismatch touches
  // lasterror.
  lasterror = 77;
  for (const auto& [text, match] : cases) EXPECT_EQ(curstructcheck(text.c_str()), match) << text;
  EXPECT_EQ(lasterror, 77);   // keeps lasterror
  curclose();
  EXPECT_FALSE(curstructcheck(TEXT.c_str()));
}

TEST_F(Modify, RebuildKeepsEveryRecord) {
  filled();
  writebytes(file("T.CDX"), "stale index");
  // NAME wider, AMOUNT refitted, DAY renamed in its place, OK dropped, NEW added: a rebuild.
  const std::string text =
      rows({"NAME\tC\t15\t0", "AMOUNT\tN\t10\t3", "WHEN\tD\t8\t0", "NOTE\tM\t10\t0",
            "PIC\tB\t10\t0", "CODE\tC\t6\t0", "NEW\tC\t5\t0"});
  // Old values by record, read before the change.
  std::vector<std::vector<std::string>> old;
  // Read through the same calls as afterwards, memo and binary contents included, so the
  // comparison is by value and does not depend on where the new memo file puts its blocks.
  for (int k = 1; k <= 5; ++k) {
    curgoto(k);
    old.push_back({fixvalue("NAME"), fixvalue("AMOUNT"), fixvalue("DAY"), fixvalue("NOTE"),
                   bin("PIC"), fixvalue("CODE"), curdeleted() ? "*" : " "});
  }
  ASSERT_EQ(curmodstruct(text.c_str()), 0);
  EXPECT_EQ(structure(), text);
  EXPECT_EQ(curreccount(), 5);
  // The new table is built under a temporary name, so the alias is checked to be the old one after
  // the reopen.
  EXPECT_EQ(std::string(arealist.cur->alias), "T");
  for (int k = 1; k <= 5; ++k) {
    curgoto(k);
    const auto& o = old[size_t(k - 1)];
    // NAME grew from 10 to 15 characters, so five blanks follow the old text.
    EXPECT_EQ(fixvalue("NAME"), o[0] + "     ") << k;
    // Compared as numbers because the text changes with the third decimal, for example from
    // 1001.26 to 1001.260 with other padding.
    EXPECT_DOUBLE_EQ(std::stod(fixvalue("AMOUNT")), std::stod(o[1])) << k;
    EXPECT_EQ(fixvalue("AMOUNT").size(), 10u);
    // DAY became WHEN at the same place in the list with the same type and width, and its values
    // must follow the new name.
    EXPECT_EQ(fixvalue("WHEN"), o[2]) << k;
    EXPECT_EQ(fixvalue("NOTE"), o[3]) << k;
    EXPECT_EQ(bin("PIC"), o[4]) << k;
    EXPECT_EQ(fixvalue("CODE"), o[5]) << k;
    EXPECT_EQ(fixvalue("NEW"), "     ") << k;
    EXPECT_EQ(curdeleted() ? "*" : " ", o[6]) << k;
  }
  // The old files are the backup; no temporary file and no index remain.
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.BAK", "T.BKX", "T.DBF", "T.DBX"}));
  if (xbaseavailable()) {
    XBDUMP bak = xbasedump(file("T.BAK"));
    ASSERT_FALSE(bak.refused) << bak.error;
    EXPECT_EQ(bak.count, 5);
    EXPECT_EQ(bak.fields.size(), 7u);
  }

  // A second rebuild replaces the backup.
  ASSERT_EQ(curmodstruct(rows({"NAME\tC\t15\t0", "NOTE\tM\t10\t0"}).c_str()), 0);
  curgoto(5);
  EXPECT_EQ(fixvalue("NOTE"), old[4][3]);
  EXPECT_EQ(readbytes(file("T.BAK")).substr(32, 4), "NAME");
  // The second descriptor starts at byte 64. The newest table has NOTE there, so AMOUNT shows that
  // the backup holds the table as it was before this change.
  EXPECT_EQ(readbytes(file("T.BAK")).substr(64, 6), "AMOUNT");
}

// Shared by the observer and the test, because the observer is a plain function with no argument
// for its own data. The test clears it once the table is filled.
std::vector<std::string> fileops;
void recordop(const char* op, int, const char* name) {
  // Operations reported without a name, such as commit, are stored as the bare word; the others
  // read like "syncdir" followed by the path.
  fileops.push_back(std::string(op) + (name ? std::string(" ") + name : ""));
}

TEST_F(Modify, RebuildFlushesTheNewFilesBeforeRenamingThem) {
  filled();
  fileops.clear();
  pffaultset({.observer = recordop});
  ASSERT_EQ(curmodstruct(rows({"NAME\tC\t15\t0", "NOTE\tM\t10\t0"}).c_str()), 0);
  pffaultclear();
  // Index of the first rename. Everything after it is ignored, since the test is about what must
  // be on the disk before any file changes its name.
  size_t rename = 0;
  while (rename < fileops.size() && fileops[rename].rfind("rename", 0) != 0) ++rename;
  ASSERT_LT(rename, fileops.size());
  // Before the first rename: the new table and memo file on the disk, their directory entries,
  // then the marker naming the renames and its directory entry.
  auto at = [&](const std::string& op) {
    // Searches only the operations before the first rename and answers rename itself when there is
    // no match, so the EXPECT_LT checks below also fail if the operation is missing.
    return size_t(std::find(fileops.begin(), fileops.begin() + long(rename), op) - fileops.begin());
  };
  size_t newdir = at("syncdir " + file("T$$.DBF")), markerdir = at("syncdir " + file("T.MSR"));
  EXPECT_LT(newdir, rename) << "the new files' directory entries reach the disk first";
  EXPECT_LT(markerdir, rename) << "and the marker";
  // The marker must come last: it tells a later open to finish the renames, which works only if
  // the new files are already certain to exist.
  EXPECT_LT(newdir, markerdir);
  int commits = 0;
  // Counts flushes before the new files' directory entry is synced; fewer than two would leave the
  // table or its memo file unflushed.
  for (size_t i = 0; i < newdir; ++i) commits += fileops[i] == "commit";
  EXPECT_GE(commits, 2) << "the new table and memo file are flushed";
}

int killat = 0, renames = 0;
// Ends the process when the killat-th rename is announced, so killat 1 stops before any rename is
// done. _exit runs no destructors or exit handlers, so nothing is tidied up or flushed on the way
// out, as in a crash.
void killonrename(const char* op, int, const char*) {
  if (std::string(op).rfind("rename", 0) == 0 && ++renames == killat) _exit(0);
}

TEST_F(Modify, ARebuildKilledBetweenItsRenamesIsFinishedAtTheNextOpen) {
  // A crash after any rename: the next open finds the new table with its own memo file (never
  // no table file, never the old memo under the new table).
  filled();
  curgoto(5);
  const std::string note = fixvalue("NOTE");
  const std::string after = rows({"NAME\tC\t15\t0", "NOTE\tM\t10\t0"});
  // Closed so that the saved copies are complete and the child does not inherit an open table.
  curclose();
  const std::string saved = dir.path + "/saved";
  std::filesystem::create_directory(saved);
  for (const char* f : {"T.DBF", "T.DBX"}) std::filesystem::copy_file(file(f), saved + "/" + f);
  for (killat = 1; killat <= 4; ++killat) {
    SCOPED_TRACE("killed after rename " + std::to_string(killat - 1));
    // Each round starts again from the old table and memo file, as the round before left the
    // rebuilt ones in their place.
    for (const char* f : {"T.DBF", "T.DBX"})
      std::filesystem::copy_file(saved + "/" + f, file(f), std::filesystem::copy_options::overwrite_existing);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit on every path, or it would carry on running the parent's
    // tests. Code 3 means the rebuild ended before reaching rename killat.
    if (pid == 0) {
      renames = 0;
      use("T");
      pffaultset({.observer = killonrename});
      curmodstruct(after.c_str());
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the rebuild made fewer renames";
    use("T");
    ASSERT_NE(arealist.cur, nullptr);
    // The new structure is expected even for killat 1, where nothing was renamed: once the marker
    // is on the disk the change counts as decided, and the open completes it.
    EXPECT_EQ(structure(), after);
    EXPECT_EQ(curreccount(), 5);
    curgoto(5);
    EXPECT_EQ(fixvalue("NOTE"), note);
    curclose();
    // The recovery must also remove its marker and the temporary table; a marker left behind would
    // call for the same renames at a later open.
    EXPECT_FALSE(pfexists(file("T.MSR").c_str()));
    EXPECT_FALSE(pfexists(file("T$$.DBF").c_str()));
  }
}

TEST_F(Modify, ARebuildCutByAFailedWriteLeavesTheTable) {
  filled();
  const std::string after = rows({"NAME\tC\t15\t0", "NOTE\tM\t10\t0"});
  curgoto(5);
  const std::string note = fixvalue("NOTE");
  int k = 1;
  // Moves the first failing write on by 9 each time, which samples the stages of the rebuild
  // without trying every write, until a rebuild needs fewer than k writes and succeeds. The bound
  // only keeps a rebuild that never succeeds from looping on.
  for (; k < 2000; k += 9) {
    SCOPED_TRACE("writes fail from write " + std::to_string(k));
    pffaultset({.nth = k, .sticky = true});
    lasterror = 0;
    int r = curmodstruct(after.c_str());
    pffaultclear();
    if (r == 0) break;
    // Depending on where it broke off, a failed rebuild may leave no table in the area; the files
    // must then still open as the old table.
    if (!arealist.cur) use("T");
    ASSERT_NE(arealist.cur, nullptr);
    EXPECT_EQ(structure(), TEXT);
    EXPECT_EQ(curreccount(), 5);
    curgoto(5);
    EXPECT_EQ(fixvalue("NOTE"), note);
  }
  // At least the first round must have failed, otherwise the loop would have tested no broken
  // rebuild at all.
  EXPECT_GT(k, 1);
  EXPECT_EQ(structure(), after);
  curgoto(5);
  EXPECT_EQ(fixvalue("NOTE"), note);
}

TEST_F(Modify, RebuildFromPlainTableAddsMemo) {
  ASSERT_EQ(dbfcreatetext(file("P").c_str(), "NAME\tC\t5\t0"), 0);
  // A memo file that does not belong to P, which has no memo fields. The rebuild needs this name
  // for its new memo file, and the missing P.BKX in the list below shows the orphan is not taken
  // for part of the backup.
  writebytes(file("P.DBX"), "orphan");
  use("P");
  curappend();
  curreplace("NAME", "abc");
  ASSERT_EQ(curmodstruct(rows({"NAME\tC\t5\t0", "NOTE\tM\t10\t0"}).c_str()), 0);
  EXPECT_EQ(readbytes(file("P.DBF"))[0], '\x93');
  curgoto(1);
  curreplace("NOTE", "now with memo");
  EXPECT_EQ(fixvalue("NOTE"), "now with memo");
  EXPECT_EQ(fixvalue("NAME"), "abc  ");
  EXPECT_EQ(listing(), (std::vector<std::string>{"P.BAK", "P.DBF", "P.DBX"}));

  // Without memo fields again: a plain table, the memo file goes to the backup.
  ASSERT_EQ(curmodstruct("NAME\tC\t8\t0"), 0);
  EXPECT_EQ(readbytes(file("P.DBF"))[0], '\x03');
  curgoto(1);
  EXPECT_EQ(fixvalue("NAME"), "abc     ");
  // Now the old table did own a memo file, so it moves to P.BKX and no P.DBX remains beside the
  // plain table.
  EXPECT_EQ(listing(), (std::vector<std::string>{"P.BAK", "P.BKX", "P.DBF"}));
}

TEST_F(Modify, RebuildLogTable) {
  const std::string text = rows({"KEY\tC\t4\t0", "NOTE\tM\t10\t0"});
  ASSERT_EQ(dbfcreatefromtext(file("L.LBF").c_str(), text.c_str(), 0x93), 0);
  use("L.LBF");
  curappend();
  curreplace("KEY", "k1");
  curreplace("NOTE", "logged");
  ASSERT_EQ(curmodstruct(rows({"KEY\tC\t6\t0", "NOTE\tM\t10\t0"}).c_str()), 0);
  ASSERT_NE(arealist.cur, nullptr);
  // The rebuilt table must be opened as a log table again, with its .LBF and .LBX names, while the
  // backup uses the ordinary .BAK and .BKX.
  EXPECT_EQ(arealist.cur->kind, KIND_LOG);
  curgoto(1);
  EXPECT_EQ(fixvalue("KEY"), "k1    ");
  EXPECT_EQ(fixvalue("NOTE"), "logged");
  EXPECT_EQ(listing(), (std::vector<std::string>{"L.BAK", "L.BKX", "L.LBF", "L.LBX"}));
}

TEST_F(Modify, FailuresLeaveTheTable) {
  filled();
  curclose();
  // Not const, unlike dbx: the last step damages it on purpose, and unchanged() holds it by
  // reference, so it then compares with the damaged bytes.
  std::string dbf = readbytes(file("T.DBF"));
  const std::string dbx = readbytes(file("T.DBX"));
  auto unchanged = [&](const char* what) {
    EXPECT_NE(arealist.cur, nullptr) << what;
    EXPECT_EQ(structure(), TEXT) << what;
    EXPECT_EQ(curreccount(), 5) << what;
    // Closes the table to read the final bytes, so every step that follows must open it again. The
    // list check also catches temporary files or backups left by a refused change.
    curclose();
    EXPECT_EQ(readbytes(file("T.DBF")), dbf) << what;
    EXPECT_EQ(readbytes(file("T.DBX")), dbx) << what;
    EXPECT_EQ(listing(), (std::vector<std::string>{"T.DBF", "T.DBX"})) << what;
  };

  // Bad texts: refused before anything changes.
  use("T");
  EXPECT_EQ(curmodstruct(rows({"NAME\tC\t10\t0", "PRICE\tF\t8\t2"}).c_str()), 121);
  EXPECT_EQ(reportlog().text, "PRICE");
  unchanged("bad type");
  use("T");
  EXPECT_EQ(curmodstruct(""), 121);
  EXPECT_EQ(reportlog().text, "T");
  unchanged("empty text");

  // Needs a table, opened exclusively.
  EXPECT_EQ(curmodstruct(TEXT.c_str()), 135);
  use("T", false);
  EXPECT_EQ(curmodstruct(rows({"NAME\tC\t20\t0"}).c_str()), 128);
  EXPECT_EQ(reportlog().text, "T");
  unchanged("shared");

  // The old backup cannot be removed: nothing is renamed, the table is open again.
  fs::create_directories(file("T.BAK") + "/inside");
  use("T");
  EXPECT_EQ(curmodstruct(rows({"NAME\tC\t20\t0"}).c_str()), 130);
  EXPECT_NE(arealist.cur, nullptr);
  EXPECT_EQ(structure(), TEXT);
  curclose();
  EXPECT_EQ(readbytes(file("T.DBF")), dbf);
  EXPECT_EQ(readbytes(file("T.DBX")), dbx);
  EXPECT_FALSE(exists("T$$.DBF"));
  EXPECT_FALSE(exists("T$$.DBX"));
  fs::remove_all(file("T.BAK"));

  // The new table cannot be completed: a record refers to a memo block past the memo file.
  size_t hdrlen = size_t(uint8_t(dbf[8])) | size_t(uint8_t(dbf[9])) << 8;
  // 28 is the offset of NOTE in the record, 1 + 10 + 8 + 8 + 1, and the new text fills its 10
  // characters exactly, so the file keeps its size.
  dbf.replace(hdrlen + 28, 10, "    999999");   // record 1's NOTE
  writebytes(file("T.DBF"), dbf);
  use("T");
  // The new structure keeps NOTE, so copying record 1 has to read the bad block. The failure comes
  // after the new files were begun, and the check below wants them gone.
  EXPECT_EQ(curmodstruct(rows({"NAME\tC\t20\t0", "NOTE\tM\t10\t0"}).c_str()), 139);
  EXPECT_EQ(reportlog().num, 139);
  unchanged("memo read fails");
}

// ---- record-buffer accessors

TEST_F(Create, FieldAccessors) {
  const std::string text = rows({"NAME\tC\t6\t0", "AMOUNT\tN\t7\t2", "BIG\tN\t40\t3"});
  ASSERT_EQ(dbfcreatetext(file("A").c_str(), text.c_str()), 0);
  WORKAREA* w = use("A");
  ASSERT_NE(w, nullptr);
  dbfblankrec(w);
  // A record is 1 + 6 + 7 + 40 = 54 bytes. The blank includes the deletion flag, and the buffer
  // holds an end mark just behind the record.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w->recbuf), 54), std::string(54, ' '));
  EXPECT_EQ(w->recbuf[54], 0x1A);
  EXPECT_EQ(dbffieldptr(w, 1) - reinterpret_cast<char*>(w->recbuf), 7);
  EXPECT_EQ(dbffieldwidth(w, 2), 40);

  dbffieldset(w, 0, "ABCDEFGH");   // the first width bytes
  dbffieldset(w, 1, "12");         // a short text is blank-filled
  // Thirteen bytes cover NAME and AMOUNT side by side, which shows that the text too long for NAME
  // did not run into its neighbour.
  EXPECT_EQ(std::string(dbffieldptr(w, 0), 13), "ABCDEF12     ");
  struct NUM {
    double x;
    int field;
    std::string text;
  };
  // 123456.00 needs 9 characters where AMOUNT has 7, so the field fills with asterisks. 1234.500
  // takes 8 of the 40 in BIG and is right-aligned behind 32 blanks.
  for (const NUM& c : std::vector<NUM>{{3.14159, 1, "   3.14"},
                                       {-12.5, 1, " -12.50"},
                                       {123456.0, 1, "*******"},
                                       {1234.5, 2, std::string(32, ' ') + "1234.500"}}) {
    dbffieldsetnum(w, c.field, c.x);
    size_t width = size_t(dbffieldwidth(w, c.field));
    EXPECT_EQ(std::string(dbffieldptr(w, c.field), width), c.text) << c.x;
  }
  dbffieldsetnum(w, 1, -12.5);
  EXPECT_DOUBLE_EQ(dbffieldnum(w, 1), -12.5);
  EXPECT_EQ(dbfrecoffset(w, 1), 32 * 4 + 2);
  // Records are numbered from 1: the header for three fields is 32 * 4 + 2 = 130 bytes, and record
  // 3 starts two records of 54 later, at 238.
  EXPECT_EQ(dbfrecoffset(w, 3), 32 * 4 + 2 + 2 * 54);
}

TEST_F(Create, EvalCondSeam) {
  ASSERT_EQ(dbfcreatetext(file("A").c_str(), "NAME\tC\t6\t0"), 0);
  WORKAREA* a = use("A");
  for (const char* v : {"one", "two"}) {
    curappend();
    curreplace("NAME", v);
  }
  // Selects an empty area, so the test can tell whether the evaluation selects a's area for the
  // condition and goes back afterwards.
  selectno(2);
  ARRAY empty, cond(1);
  // An empty condition holds without asking an evaluator; one with an element needs an evaluator,
  // and without one counts as false.
  EXPECT_TRUE(dbfevalcond(a, empty, 1));
  EXPECT_FALSE(dbfevalcond(a, cond, 1));   // no evaluator installed
  // Static so that the lambda below can write to them without capturing anything.
  static WORKAREA* seen;
  static uint32_t seenrec;
  CONDHOOK prev = dbfcondhook([](const ARRAY&) {
    seen = arealist.cur;
    // Records the area and position the evaluator finds: it is given only the condition, so
    // dbfevalcond has to select the table and move to the record first.
    seenrec = arealist.cur ? arealist.cur->recno : 0;
    return fixvalue("NAME") == "two   ";
  });
  EXPECT_TRUE(dbfevalcond(a, cond, 2));
  EXPECT_EQ(seen, a);
  EXPECT_EQ(seenrec, 2u);
  EXPECT_FALSE(dbfevalcond(a, cond, 1));
  EXPECT_EQ(arealist.cur, nullptr);   // area 2 is empty again
  EXPECT_EQ(areanum(), 2);
  // The evaluator is shared by the whole program, so the previous one is put back for the tests
  // that follow.
  dbfcondhook(prev);
}

TEST_F(Create, FileFailedPtr) {
  errno = ENOENT;
  int32_t* p = filefailedptr("NOFILE.DBF");
  // The answer points at the global lasterror itself, so a caller reading through it sees the
  // error number stored from errno; the report is numbered 71 and names the file.
  EXPECT_EQ(p, &lasterror);
  EXPECT_EQ(*p, ENOENT);
  EXPECT_EQ(reportlog().num, 71);
  EXPECT_EQ(reportlog().text, "NOFILE.DBF");
}

}  // namespace

