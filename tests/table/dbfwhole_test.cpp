// Whole-table commands: COPY TO (deletion marks and the count at offset 28, read by python3-dbf
// and Perl XBase), SDF text both ways byte for byte, APPEND FROM with number refits and field
// matching, TOTAL over runs of keys, PACK through a copy and in place (same records, memo blocks
// of removed records freed, the file cut without a phantom record), ZAP, and kill -9 at every
// write of PACK, ZAP and APPEND FROM: the table always opens with all or none of the change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/report.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfwhole.h"
#include "table/memo.h"
#include "tests/support/killat.h"
#include "tests/table/tablefixture.h"
#include "tests/table/xbasedump.h"

namespace {

uint32_t get32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint32_t get16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}

// The records of a table file as raw bytes, by its header.
std::vector<std::string> records(const std::string& file) {
  std::string b = readbytes(file);
  std::vector<std::string> out;
  if (b.size() < 32) return out;
  uint32_t n = get32(b, 4), hdr = get16(b, 8), len = get16(b, 10);
  for (uint32_t i = 0; i < n && hdr + (i + 1) * len <= b.size(); ++i)
    out.push_back(b.substr(hdr + i * len, len));
  return out;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// What python3-dbf prints for each record r of the table: the printed expression given.
std::vector<std::string> pyeach(const std::string& file, const std::string& expr) {
  std::string script =
      "import dbf, sys\n"
      "t = dbf.Table(sys.argv[1], codepage='cp950')\n"
      "t.open()\n"
      "for r in t:\n"
      "    print(" + expr + ")\n"
      "t.close()\n";
  return lines(runoutput(std::string(PYTHON) + " -c " + shellquote(script) + " " +
                         shellquote(file) + " 2>&1"));
}

// python3-dbf's reading of a people table (NAME, AGE, CITY): "D|name|age|city" per record.
std::vector<std::string> pypeople(const std::string& file) {
  return pyeach(file, "'%d|%s|%d|%s' % (dbf.is_deleted(r), r.name.strip(), r.age, r.city.strip())");
}

std::vector<FIXROW> people(int n, std::vector<int> deleted) {
  std::vector<FIXROW> rows = fixpeoplerows(n);
  for (int d : deleted) rows[size_t(d - 1)].deleted = true;
  return rows;
}

class Whole : public TableTest {
 protected:
  void TearDown() override {
    wholehooks = WHOLEHOOKS();
    TableTest::TearDown();
  }
  std::string peopletable(const char* name, int n, std::vector<int> deleted) {
    return writedbf(dir.file(name), 0x03, FIXPEOPLE, people(n, deleted));
  }
};

TEST_F(Whole, CopyToKeepsMarksAndCountsThemAtOffset28) {
  std::string src = peopletable("SRC.DBF", 10, {2, 5, 9});
  ASSERT_EQ(curuse(src.c_str()), 0);
  // Only the MTX edition counts marks at offset 28; elsewhere other programs read the byte as
  // the production-index flag, and a copy has no index.
  for (const EDITION* e : {&EDITION_MTX, &EDITION_CDX, &EDITION_MDX}) {
    SCOPED_TRACE(e->name);
    editionset(*e);
    std::string copy = dir.file(std::string("E") + e->name);
    EXPECT_EQ(dbfcopyto(arealist.cur, copy.c_str(), -1, KIND_TABLE), 10);
    EXPECT_EQ(get32(readbytes(copy + ".DBF"), 28), e == &EDITION_MTX ? 3u : 0u);
  }
  editionset(EDITION_MTX);
  std::string out = dir.file("OUT");
  EXPECT_EQ(dbfcopyto(arealist.cur, out.c_str(), -1, KIND_TABLE), 10);
  EXPECT_EQ(lasterror, 0);
  std::string b = readbytes(out + ".DBF");
  EXPECT_EQ(get32(b, 28), 3u);
  EXPECT_EQ(records(out + ".DBF"), records(src));
  EXPECT_EQ(b.size(), get16(b, 8) + 10u * get16(b, 10) + 1);
  EXPECT_EQ(b.back(), '\x1A');

  // DELETED on: the marked records are left out, and none is counted
  deletedset(1);
  std::string kept = dir.file("KEPT.DBF");
  EXPECT_EQ(dbfcopyto(arealist.cur, kept.c_str(), -1, KIND_TABLE), 7);
  EXPECT_EQ(get32(readbytes(kept), 28), 0u);
  EXPECT_EQ(records(kept).size(), 7u);

  // a field list takes only its fields; NEXT 2 from record 3
  deletedset(0);
  dbfselectfield(arealist.cur, "");
  dbfselectfield(arealist.cur, "CITY");
  curgoto(3);
  std::string part = dir.file("PART.DBF");
  EXPECT_EQ(dbfcopyto(arealist.cur, part.c_str(), 2, KIND_TABLE), 2);
  EXPECT_EQ(records(part), (std::vector<std::string>{" C3      ", " C4      "}));

  if (pydbfavailable()) {
    std::vector<std::string> py = pypeople(out + ".DBF");
    ASSERT_EQ(py.size(), 10u) << (py.empty() ? "" : py[0]);
    EXPECT_EQ(py[0], "0|P1|21|C1");
    EXPECT_EQ(py[1], "1|P2|22|C2");
    EXPECT_EQ(py[9], "0|P10|30|C10");
  }
  if (xbaseavailable()) {
    XBDUMP xb = xbasedump(out + ".DBF");
    ASSERT_FALSE(xb.refused) << xb.error;
    EXPECT_EQ(xb.records, records(src));
  }
}

// A copy larger than the write-back cache goes out in runs: the same bytes as its source, the
// count and the end mark; a write failing at any point is reported and leaves a copy whose
// count claims no record the file lacks, each record it holds whole.
TEST_F(Whole, CopyToInRunsAndAFailedWriteAnywhere) {
  const int n = 5000;
  std::string src = peopletable("BIG.DBF", n, {7, 4000});
  ASSERT_EQ(curuse(src.c_str()), 0);
  std::string out = dir.file("RUNS");
  pffaultset({});
  EXPECT_EQ(dbfcopyto(arealist.cur, out.c_str(), -1, KIND_TABLE), n);
  int64_t writes = pffaultwrites();
  pffaultclear();
  EXPECT_EQ(lasterror, 0);
  std::string b = readbytes(out + ".DBF");
  EXPECT_EQ(records(out + ".DBF"), records(src));
  EXPECT_EQ(b.size(), get16(b, 8) + size_t(n) * get16(b, 10) + 1);
  EXPECT_EQ(b.back(), '\x1A');
  EXPECT_LT(writes, n / 10);   // not one write a record
  std::vector<std::string> whole = records(src);
  for (int64_t nth = 1; nth <= writes; nth += std::max<int64_t>(1, writes / 12)) {
    SCOPED_TRACE(nth);
    std::string cut = dir.file(("CUT" + std::to_string(nth)).c_str());
    pffaultset({.nth = nth, .sticky = true});
    lasterror = 0;
    dbfcopyto(arealist.cur, cut.c_str(), -1, KIND_TABLE);
    int err = lasterror;
    pffaultclear();
    EXPECT_NE(err, 0);
    std::string c = readbytes(cut + ".DBF");
    if (c.size() < 32) continue;   // the header itself was not written
    size_t hdr = get16(c, 8), len = get16(c, 10);
    size_t physical = c.size() > hdr && len ? (c.size() - hdr) / len : 0;
    EXPECT_LE(get32(c, 4), physical);
    for (size_t i = 0; i < get32(c, 4) && i < physical; i++)
      ASSERT_EQ(c.substr(hdr + i * len, len), whole[i]) << i;
  }
}

// In the MTX edition the word at offset 28 may be another program's bytes (byte 28 the index
// flag, byte 29 the language driver) or the CDX edition's flag, whatever its value: the deleted
// records are the marks, before and after a mark of its own.
TEST_F(Whole, MtxDeletedCountIsTheMarksWhateverWord28Holds) {
  editionset(EDITION_MTX);
  for (uint32_t word28 : {0x4F01u, 0x4F00u, 11u, 10u, 2u, 1u, 0u}) {
    SCOPED_TRACE(word28);
    FIXOPTIONS opt;
    opt.word28 = word28;
    std::string file = writedbf(dir.file("OTHER.DBF"), 0x03, FIXPEOPLE, people(10, {2, 5, 9}), opt);
    WORKAREA* w = open(file, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dbfdelcount(w), 3u);
    dbfgoto(w, 1);
    ASSERT_EQ(dbfdelete(w), 0);
    EXPECT_EQ(dbfdelcount(w), 4u);
    close(w);
  }
}

TEST_F(Whole, CopyToWithMemoTextsIsReadByOthers) {
  if (!pydbfavailable() && !xbaseavailable()) GTEST_SKIP() << "neither python3-dbf nor Perl XBase";
  std::string src = dir.file("M.DBF");
  ASSERT_EQ(dbfcreatetext(src.c_str(), "NAME\tC\t8\t0\nNOTE\tM\t10\t0"), 0);
  ASSERT_EQ(curuse(src.c_str()), 0);
  const char* texts[] = {"first", "", "a longer text that crosses nothing", "\xA4\xA4\xA4\xE5"};
  for (const char* t : texts) {
    curappend();
    curreplace("NAME", "N");
    curreplace("NOTE", t);
  }
  std::string out = dir.file("MOUT.DBF");
  EXPECT_EQ(dbfcopyto(arealist.cur, out.c_str(), -1, KIND_COPYDBT), 4);
  EXPECT_EQ(uint8_t(readbytes(out)[0]), 0x83);
  if (pydbfavailable()) {
    std::vector<std::string> py = pyeach(out, "r.note.encode('cp950').hex() if r.note else '-'");
    ASSERT_EQ(py.size(), 4u) << (py.empty() ? "" : py[0]);
    EXPECT_EQ(py[0], "6669727374");
    EXPECT_EQ(py[1], "-");
    EXPECT_EQ(py[3], "a4a4a4e5");
  }
  if (xbaseavailable()) {
    XBDUMP xb = xbasedump(out);
    EXPECT_FALSE(xb.refused) << xb.error;
    EXPECT_EQ(xb.count, 4);
  }
}

TEST_F(Whole, SdfBothWays) {
  std::string src = dir.file("S.DBF");
  ASSERT_EQ(dbfcreatetext(src.c_str(), "NAME\tC\t5\t0\nAMT\tN\t6\t2\nDAY\tD\t8\t0\nOK\tL\t1\t0"), 0);
  ASSERT_EQ(curuse(src.c_str()), 0);
  curappend();
  curreplace("NAME", "ABC");
  curreplacenum("AMT", 1.5);
  curappend();
  curreplace("NAME", "\xA4\xA4X");
  curreplacenum("AMT", -12.25);
  curreplace("DAY", "20240229");
  curreplace("OK", "T");
  curdelete();   // the mark is not written
  std::string txt = dir.file("OUT");
  EXPECT_EQ(dbfcopysdf(arealist.cur, txt.c_str(), -1), 0);
  std::string want = fixpadded("ABC    1.50", 20) + "\r\n" + "\xA4\xA4X  -12.2520240229T\r\n\x1A";
  EXPECT_EQ(readbytes(txt + ".TXT"), want);

  // no record in scope: an empty file, no end mark
  std::string none = dir.file("NONE.SDF");
  EXPECT_EQ(dbfcopysdf(arealist.cur, none.c_str(), 0), 0);
  EXPECT_EQ(readbytes(none), "");

  // back in: the same records (marks blank); a short line leaves the rest blank
  std::string back = dir.file("BACK.DBF");
  curcopystru(back.c_str());
  std::string extra = dir.file("EXTRA.TXT");
  writebytes(extra, "XY\r\nLONGNAME99999.99\n\x1A" "after the end");
  selectno(2);
  ASSERT_EQ(curuse(back.c_str()), 0);
  EXPECT_EQ(dbfappendsdf(arealist.cur, txt.c_str()), 2);
  EXPECT_EQ(dbfappendsdf(arealist.cur, extra.c_str()), 2);
  EXPECT_EQ(curreccount(), 4);
  curclose();
  std::vector<std::string> r = records(back);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], fixpadded(" ABC    1.50", 21));
  EXPECT_EQ(r[1], " \xA4\xA4X  -12.2520240229T");
  EXPECT_EQ(r[2], fixpadded(" XY", 21));
  EXPECT_EQ(r[3], fixpadded(" LONGNAME99999.99", 21));
}

TEST_F(Whole, SdfIntoAMemoTableLeavesMemosWithoutValue) {
  std::string t = dir.file("MT.DBF");
  ASSERT_EQ(dbfcreatetext(t.c_str(), "A\tC\t3\t0\nNOTE\tM\t10\t0\nB\tC\t4\t0"), 0);
  writebytes(dir.file("IN.TXT"), "abcdefg\r\nxy\r\n");
  ASSERT_EQ(curuse(t.c_str()), 0);
  EXPECT_EQ(dbfappendsdf(arealist.cur, dir.file("IN").c_str()), 2);
  curclose();
  std::vector<std::string> r = records(t);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], " abc" + std::string(10, ' ') + "defg");
  EXPECT_EQ(r[1], fixpadded(" xy", 18));
}

TEST_F(Whole, AppendFromRefitsNumbersAndMatchesByNameAndType) {
  std::vector<FIXFIELD> from = {{"NAME", 'C', 12}, {"AMT", 'N', 8, 3}, {"CODE", 'C', 3},
                                {"ONLY", 'C', 2}, {"BIG", 'N', 8, 3}};
  std::vector<FIXROW> rows = {{{"Alpha", "12.345", "X1", "o", "1.000"}},
                              {{"Beta", "9999.000", "X2", "o", "1234.567"}, true},
                              {{"Gamma", "-1.500", "X3", "o", "-99.990"}}};
  std::string src = writedbf(dir.file("FROM.DBF"), 0x03, from, rows);
  std::vector<FIXFIELD> to = {{"AMT", 'N', 6, 1}, {"NAME", 'C', 6}, {"CODE", 'N', 3}, {"BIG", 'N', 4, 1}};
  std::string dst = writedbf(dir.file("TO.DBF"), 0x03, to, {{{"1", "old", "7", "1"}}});
  ASSERT_EQ(curuse(dst.c_str()), 0);
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "", KIND_PLAIN), 3);
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(curreccount(), 4);
  curclose();
  std::vector<std::string> r = records(dst);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1], "   12.3Alpha     1.0");   // CODE is N here: not matched
  EXPECT_EQ(r[2], " 9999.0Beta     ****");   // the mark is not copied; no room for 1234
  EXPECT_EQ(r[3], "   -1.5Gamma    ****");

  // DELETED on skips marked records
  ASSERT_EQ(curuse(dst.c_str()), 0);
  deletedset(1);
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "", KIND_PLAIN), 2);
  deletedset(0);

  // a FOR condition: compiled and evaluated through the hooks
  wholehooks.compile = [](const char* text, ARRAY& out) {
    arraysetstr(out, text, 0);
    return 1;
  };
  CONDHOOK prev = dbfcondhook([](const ARRAY& cond) {
    char* v = nullptr;
    char type = 0;
    int n = fieldvalue("CODE", &v, &type);
    return std::string(v, size_t(n)) == arraytext(cond, 0);
  });
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "X3 ", KIND_PLAIN), 1);
  dbfcondhook(prev);
  wholehooks.compile = [](const char*, ARRAY&) { return 0; };
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "BAD(", KIND_PLAIN), 0);
  EXPECT_EQ(lasterror, 147);
  EXPECT_EQ(curreccount(), 7);

  // no field in common: 138; a shared table: 127
  std::string other = writedbf(dir.file("OTHER.DBF"), 0x03, {{"ZZZ", 'C', 2}}, {{{"z"}}});
  EXPECT_EQ(dbfappendfrom(arealist.cur, other.c_str(), "", KIND_PLAIN), 0);
  EXPECT_EQ(lasterror, 138);
  curclose();
  exclset(0);
  ASSERT_EQ(curuse(dst.c_str()), 0);
  EXPECT_EQ(dbfappendfrom(arealist.cur, src.c_str(), "", KIND_PLAIN), 0);
  EXPECT_EQ(lasterror, 127);
}

// A binding that only claims an order, so TOTAL runs in natural order.
struct ORDERED : FIXKEYS {
  int ordernum(WORKAREA*) override { return 1; }
};

TEST_F(Whole, TotalSumsRunsOfEqualKeys) {
  std::vector<FIXFIELD> f = {{"KEY", 'C', 3}, {"AMT", 'N', 7, 2}, {"QTY", 'N', 4}, {"NOTE", 'C', 4}};
  std::string src = writedbf(dir.file("T.DBF"), 0x03, f,
                             {{{"A", "1.25", "1", "n1"}}, {{"A", "2.5", "2", "n2"}}, {{"B", "5", "3", "n3"}}});
  ASSERT_EQ(curuse(src.c_str()), 0);
  std::string out = dir.file("TOT.DBF");
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "KEY", -1), 155);   // no order
  arealist.cur->binding = new ORDERED;
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "KEY", -1), 147);   // no compiler
  wholehooks.compile = [](const char* text, ARRAY& out) {
    arraysetstr(out, text, 0);
    return 1;
  };
  wholehooks.keyvalue = [](ARRAY& code, double*, std::string* text) {
    char* v = nullptr;
    char type = 0;
    int n = fieldvalue(arraytext(code, 0), &v, &type);
    *text = std::string(v, size_t(n));
    return 'C';
  };
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "KEY", -1), 0);
  EXPECT_EQ(records(out), (std::vector<std::string>{" A     3.75   3n1  ", " B     5.00   3n3  "}));

  // with a field list: the listed numeric fields are summed, listed others stay blank, the
  // rest are copied as stored
  dbfselectfield(arealist.cur, "");
  dbfselectfield(arealist.cur, "QTY");
  dbfselectfield(arealist.cur, "NOTE");
  EXPECT_EQ(dbftotal(arealist.cur, out.c_str(), "KEY", -1), 0);
  EXPECT_EQ(records(out), (std::vector<std::string>{" A     1.25   3    ", " B        5   3    "}));
}

// A memo table of 12 records, 5 of them marked; every record has a memo text.
class Pack : public Whole {
 protected:
  std::string table;
  std::vector<std::string> keptnames;
  void make(const char* name, bool dbt = false) {
    table = dir.file(name);
    if (dbt)
      writememodbf(table, 0x83, {{"NAME", 'C', 6}, {"NOTE", 'M', 10}, {"N", 'N', 4}}, {});
    else
      ASSERT_EQ(dbfcreatetext(table.c_str(), "NAME\tC\t6\t0\nNOTE\tM\t10\t0\nN\tN\t4\t0"), 0);
    ASSERT_EQ(curuse(table.c_str()), 0);
    keptnames.clear();
    for (int i = 1; i <= 12; ++i) {
      curappend();
      std::string nm = "R" + std::to_string(i);
      curreplace("NAME", nm.c_str());
      curreplace("NOTE", (std::string(40 * i, char('a' + i))).c_str());
      curreplacenum("N", i);
      if (i % 3 == 0 || i == 1) curdelete();
      else keptnames.push_back(nm);
    }
    curclose();
  }
  // The memo blocks the marked records point at.
  std::vector<uint32_t> deletedblocks() {
    std::vector<uint32_t> out;
    for (const std::string& r : records(table))
      if (r[0] == '*') out.push_back(uint32_t(std::stoul(r.substr(7, 10))));
    return out;
  }
  void expectpacked() {
    ASSERT_EQ(curreccount(), int32_t(keptnames.size()));
    for (size_t i = 0; i < keptnames.size(); ++i) {
      curgoto(int32_t(i + 1));
      EXPECT_EQ(fixvalue("NAME"), fixpadded(keptnames[i], 6));
      int k = std::stoi(keptnames[i].substr(1));
      EXPECT_EQ(fixvalue("NOTE"), std::string(40 * k, char('a' + k)));
      EXPECT_FALSE(curdeleted());
    }
  }
};

TEST_F(Pack, BothPathsGiveTheSameRecordsAndFreeTheMemoBlocks) {
  std::vector<std::string> results;
  for (int safe : {1, 0}) {
    SCOPED_TRACE(safe ? "through a copy" : "in place");
    make(safe ? "PC.DBF" : "PI.DBF");
    std::vector<uint32_t> blocks = deletedblocks();
    ASSERT_EQ(blocks.size(), 5u);
    safetyset(safe);
    ASSERT_EQ(curuse(table.c_str()), 0);
    EXPECT_EQ(curpack(true), 0);
    EXPECT_EQ(currecno(), 1u);
    expectpacked();
    EXPECT_EQ(std::string(curaliastext()), safe ? "PC" : "PI");
    curclose();
    std::string b = readbytes(table);
    EXPECT_EQ(b.size(), get16(b, 8) + 7u * get16(b, 10) + 1);
    EXPECT_EQ(get32(b, 4), 7u);
    EXPECT_FALSE(pfexists((table.substr(0, table.size() - 4) + ".BAK").c_str()));
    EXPECT_FALSE(pfexists(dbfpackjournal(table.c_str()).c_str()));
    std::string memo = readbytes(table.substr(0, table.size() - 4) + ".DBX");
    for (uint32_t a : blocks) {
      ASSERT_LT(a, memo.size());
      EXPECT_EQ(memo[a], '0') << "block " << a << " of a removed record is free";
    }
    std::vector<std::string> r = records(table);
    for (std::string& rec : r) rec.replace(7, 10, "");   // memo blocks may differ
    results.push_back(std::string());
    for (const std::string& rec : r) results.back() += rec;
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(Pack, DbtMemoIsCopiedAndShrinks) {
  make("DT.DBF", true);
  std::string memofile = table.substr(0, table.size() - 4) + ".DBT";
  size_t before = readbytes(memofile).size();
  ASSERT_EQ(curuse(table.c_str()), 0);
  EXPECT_EQ(curpack(true), 0);
  expectpacked();
  EXPECT_EQ(std::string(curaliastext()), "DT");
  curclose();
  EXPECT_LT(readbytes(memofile).size(), before);
  for (const char* ext : {".BAK", ".BKT", ".PKR"})
    EXPECT_FALSE(pfexists((table.substr(0, table.size() - 4) + ext).c_str())) << ext;
  if (pydbfavailable()) {
    std::vector<std::string> py = pyeach(table, "'%s %d' % (r.name.strip(), len(r.note))");
    EXPECT_EQ(py, (std::vector<std::string>{"R2 80", "R4 160", "R5 200", "R7 280", "R8 320",
                                            "R10 400", "R11 440"}));
  }
}

TEST_F(Pack, PlainTablesBothWaysReadByPython) {
  std::vector<std::vector<std::string>> seen;
  for (int safe : {1, 0}) {
    std::string t = peopletable(safe ? "A.DBF" : "B.DBF", 9, {1, 4, 5, 9});
    safetyset(safe);
    ASSERT_EQ(curuse(t.c_str()), 0);
    EXPECT_EQ(curpack(false), 0);
    EXPECT_EQ(curreccount(), 5);
    curclose();
    std::string b = readbytes(t);
    EXPECT_EQ(b.size(), get16(b, 8) + 5u * get16(b, 10) + 1);
    seen.push_back(records(t));
    if (pydbfavailable()) {
      std::vector<std::string> py = pypeople(t);
      EXPECT_EQ(py, (std::vector<std::string>{"0|P2|22|C2", "0|P3|23|C3", "0|P6|26|C6",
                                              "0|P7|27|C7", "0|P8|28|C8"}));
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(Pack, RefusalsAndEdges) {
  EXPECT_EQ(curpack(true), 135);
  std::string t = peopletable("E.DBF", 3, {});
  exclset(0);
  ASSERT_EQ(curuse(t.c_str()), 0);
  EXPECT_EQ(curpack(true), 128);
  EXPECT_EQ(curzap(), 128);
  curclose();
  exclset(1);
  // nothing marked: the file stays byte for byte
  std::string before = readbytes(t);
  for (int safe : {1, 0}) {
    safetyset(safe);
    ASSERT_EQ(curuse(t.c_str()), 0);
    EXPECT_EQ(curpack(true), 0);
    EXPECT_EQ(curreccount(), 3);
    curclose();
    EXPECT_EQ(readbytes(t).substr(4), before.substr(4));
  }
  // every record marked: an empty table, pointer 0
  for (int safe : {1, 0}) {
    std::string all = peopletable(safe ? "ALL1.DBF" : "ALL0.DBF", 4, {1, 2, 3, 4});
    safetyset(safe);
    ASSERT_EQ(curuse(all.c_str()), 0);
    EXPECT_EQ(curpack(true), 0);
    EXPECT_EQ(curreccount(), 0);
    EXPECT_TRUE(cureof());
    curclose();
    std::string b = readbytes(all);
    EXPECT_EQ(b.size(), get16(b, 8) + 1u);
  }
  // record length 2: the cut leaves no phantom record for the next open
  std::string tiny = writedbf(dir.file("TINY.DBF"), 0x03, {{"F", 'C', 1}},
                              {{{"a"}}, {{"b"}, true}, {{"c"}}, {{"d"}, true}});
  safetyset(0);
  ASSERT_EQ(curuse(tiny.c_str()), 0);
  EXPECT_EQ(curpack(true), 0);
  curclose();
  ASSERT_EQ(curuse(tiny.c_str()), 0);
  EXPECT_EQ(curreccount(), 2);
  curclose();
  EXPECT_EQ(records(tiny), (std::vector<std::string>{" a", " c"}));
}

TEST_F(Pack, ZapEmptiesTableAndMemo) {
  make("Z.DBF");
  ASSERT_EQ(curuse(table.c_str()), 0);
  std::string memofile = table.substr(0, table.size() - 4) + ".DBX";
  int64_t memobefore = int64_t(readbytes(memofile).size());
  EXPECT_EQ(curzap(), 0);
  EXPECT_EQ(curreccount(), 0);
  EXPECT_TRUE(cureof());
  curclose();
  std::string b = readbytes(table);
  EXPECT_EQ(b.size(), get16(b, 8) + 1u);
  EXPECT_EQ(get32(b, 4), 0u);
  EXPECT_EQ(b.back(), '\x1A');
  EXPECT_LT(int64_t(readbytes(memofile).size()), memobefore);
  ASSERT_EQ(curuse(table.c_str()), 0);
  curappend();
  curreplace("NOTE", "new");
  EXPECT_EQ(fixvalue("NOTE"), "new");
  EXPECT_EQ(curzap(), 0);
  EXPECT_EQ(curzap(), 0);   // again on an empty table
  EXPECT_EQ(curreccount(), 0);
  EXPECT_EQ(lasterror, 0);
}

TEST_F(Pack, FailedPackInPlaceLeavesTheTableAsItWas) {
  for (bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "every write fails: undone at the next open" : "one write fails: undone at once");
    make("J.DBF");
    std::string before = readbytes(table);
    safetyset(0);
    ASSERT_EQ(curuse(table.c_str()), 0);
    PFFAULT f;
    f.nth = 2;   // the journal is written, moving the records fails
    f.sticky = sticky;
    pffaultset(f);
    EXPECT_NE(curpack(true), 0);
    pffaultclear();
    curclose();
    ASSERT_EQ(curuse(table.c_str()), 0);
    EXPECT_EQ(curreccount(), 12);
    curclose();
    EXPECT_EQ(readbytes(table).substr(4), before.substr(4));
    EXPECT_FALSE(pfexists(dbfpackjournal(table.c_str()).c_str()));
  }
}

// ---- kill -9 at every write

TEST_F(Pack, KilledAnywhereAllOrNothing) {
  for (int safe : {2, 1, 0}) {   // 2: a ".DBT" memo, through a copy
    for (int k = 1; k < 400; ++k) {
      SCOPED_TRACE(std::string(safe == 2 ? "DBT copy" : safe ? "copy" : "in place") +
                   ", killed at " + std::to_string(k));
      make("K.DBF", safe == 2);
      std::string before = readbytes(table);
      safetyset(safe != 0);
      bool killed = killedat(k, [&] {
        curuse(table.c_str());
        curpack(true);
        curclose();
      });
      ASSERT_EQ(curuse(table.c_str()), 0) << lasterror;
      int32_t n = curreccount();
      if (n == 12) {
        for (int i = 1; i <= 12; ++i) {
          curgoto(i);
          EXPECT_EQ(fixvalue("NAME"), fixpadded("R" + std::to_string(i), 6));
          EXPECT_EQ(fixvalue("NOTE"), std::string(40 * i, char('a' + i)));
        }
      } else {
        ASSERT_EQ(n, 7);
        expectpacked();
      }
      curclose();
      EXPECT_FALSE(pfexists(dbfpackjournal(table.c_str()).c_str()));
      if (!killed) break;
    }
  }
}

TEST_F(Whole, KilledZapAndAppendFrom) {
  for (int k = 1; k < 100; ++k) {
    SCOPED_TRACE("ZAP killed at " + std::to_string(k));
    std::string t = peopletable("ZK.DBF", 20, {3});
    bool killed = killedat(k, [&] {
      curuse(t.c_str());
      curzap();
      curclose();
    });
    ASSERT_EQ(curuse(t.c_str()), 0);
    int32_t n = curreccount();
    EXPECT_TRUE(n == 0 || n == 20) << n;
    if (n == 20) {
      curgoto(20);
      EXPECT_EQ(fixvalue("NAME"), fixpadded("P20", 20));
    }
    curclose();
    if (!killed) break;
  }
  std::string src = peopletable("FROM.DBF", 60, {});
  std::vector<std::string> srcrecs = records(src);
  for (int k = 1; k < 200; k += 3) {
    SCOPED_TRACE("APPEND FROM killed at " + std::to_string(k));
    std::string t = peopletable("AK.DBF", 5, {});
    bool killed = killedat(k, [&] {
      curuse(t.c_str());
      dbfappendfrom(arealist.cur, src.c_str(), "", KIND_PLAIN);
      curclose();
    });
    ASSERT_EQ(curuse(t.c_str()), 0);
    int32_t n = curreccount();
    curclose();
    ASSERT_GE(n, 5);
    std::vector<std::string> r = records(t);
    ASSERT_EQ(r.size(), size_t(n));
    for (int32_t i = 5; i < n; ++i) EXPECT_EQ(r[size_t(i)], srcrecs[size_t(i - 5)]) << "record " << i + 1;
    if (!killed) {
      EXPECT_EQ(n, 65);
      break;
    }
  }
}

}  // namespace
