// The current-work-area operations: the common protocol, movement answers, changes, fields by
// reference, and tables changed through the family read back by Perl's XBase.
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <string>
#include <vector>

#include "core/report.h"
#include "platform/pclock.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"
#include "tests/table/xbasedump.h"

namespace {

// Widths add up to 10 + 8 + 8 + 1 + 5 = 32, so with the deletion flag a record takes 33 bytes, the
// figure the size check in ChangesReadBackInXBase uses. The rows built in table() list their
// values in this order.
const std::vector<FIXFIELD> FIELDS = {
    {"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}, {"SMALL", 'N', 5, 1}};

class Cur : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    pfclockfakemonotonic(true);
  }

  // A table of n records: NAME "Rk", AMOUNT k * 1.25, every third record deleted.
  std::string table(const std::string& name, int n) {
    std::vector<FIXROW> rows;
    for (int k = 1; k <= n; ++k) {
      // Record 2, for example, holds R2, 2.50, 20240102, F and 1.0, and is not deleted; the
      // expected values in the tests are worked out from this pattern.
      FIXROW r{{"R" + std::to_string(k), numtext(k * 1.25), "2024010" + std::to_string(k % 10),
                k % 2 ? "T" : "F", "1.0"}};
      r.deleted = k % 3 == 0;
      rows.push_back(r);
    }
    return writedbf(dir.file(name), 0x03, FIELDS, rows);
  }

  static std::string numtext(double x) {
    char buf[32];
    // to_chars writes no terminating zero, so the string is cut at r.ptr. Two decimals match
    // AMOUNT: 3 * 1.25 gives "3.75".
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
  }
};

TEST_F(Cur, EmptyAreaProtocol) {
  // Nothing is opened in this test, so area 9 has no table; the arearecnoof row below asks about
  // the same number.
  selectno(9);
  // Operations that need a table: message 135, lasterror 135.
  const std::vector<std::pair<const char*, std::function<void()>>> needing = {
      {"curgotop", [] { curgotop(); }},
      {"curgobottom", [] { curgobottom(); }},
      {"curgoto", [] { curgoto(1); }},
      {"curskip", [] { curskip(1); }},
      {"curappend", [] { curappend(); }},
      {"curappendcopy", [] { curappendcopy(""); }},
      {"curdelete", [] { curdelete(); }},
      {"currecall", [] { currecall(); }},
      {"curreplace", [] { curreplace("NAME", "X"); }},
      {"curreplacenum", [] { curreplacenum("AMOUNT", 1); }},
      {"curcommit", [] { curcommit(); }},
      {"curunlock", [] { curunlock(); }},
      {"curflock", [] { EXPECT_FALSE(curflock(0)); }},
      {"currlock", [] { EXPECT_FALSE(currlock(0)); }},
      {"curorderset", [] { curorderset(1); }},
      {"curordertag", [] { curordertag("T"); }},
      {"curtempclose", [] { curtempclose(); }},
      {"curselectfield", [] { curselectfield("NAME"); }},
  };
  for (const auto& [name, op] : needing) {
    reportlogreset();
    // A value no operation here should leave behind: finding 135 afterwards proves the operation
    // set lasterror itself, not that an earlier row did.
    lasterror = 99;
    op();
    EXPECT_EQ(reportlog().num, 135) << name;
    EXPECT_EQ(reportlog().text, "") << name;
    EXPECT_EQ(lasterror, 135) << name;
  }
  // Neutral operations: no message, a neutral answer, lasterror cleared (or kept where marked).
  struct NEUTRAL {
    const char* name;
    std::function<int64_t()> op;
    // True where lasterror must still be 99 after the call, false where the call must clear it to
    // 0.
    bool keeps;
  };
  // Every answer is widened to int64_t and compared with 0. arearecnoof answers -1 for an area
  // without a table, so its row adds 1 to fit the same check.
  const NEUTRAL neutral[] = {
      {"cureof", [] { return int64_t(cureof()); }, false},
      {"curbof", [] { return int64_t(curbof()); }, false},
      {"currecno", [] { return int64_t(currecno()); }, false},
      {"curreccount", [] { return int64_t(curreccount()); }, false},
      {"curdeleted", [] { return int64_t(curdeleted()); }, false},
      {"curdelcount", [] { return int64_t(curdelcount()); }, false},
      {"curordernum", [] { return int64_t(curordernum()); }, false},
      {"curtagcount", [] { return int64_t(curtagcount()); }, false},
      {"curtagname", [] { return int64_t(curtagname(0).length); }, false},
      {"curtagexpr", [] { return int64_t(curtagexpr(0).length); }, false},
      {"curtagunique", [] { return int64_t(curtagunique(1)); }, false},
      {"curtagdescending", [] { return int64_t(curtagdescending(1)); }, false},
      {"curhasindex", [] { return int64_t(curhasindex()); }, true},
      {"curfilesize", [] { return curfilesize(); }, true},
      {"arearecnoof", [] { return arearecnoof(9) + 1; }, true},
  };
  for (const NEUTRAL& c : neutral) {
    reportlogreset();
    lasterror = 99;
    EXPECT_EQ(c.op(), 0) << c.name;
    EXPECT_EQ(reportlog().count, 0) << c.name;
    EXPECT_EQ(lasterror, c.keeps ? 99 : 0) << c.name;
  }
}

TEST_F(Cur, PositionAnswers) {
  ASSERT_EQ(curuse(table("TEN.DBF", 10).c_str()), 0);
  curgobottom();
  EXPECT_EQ(currecno(), 10u);
  // One step past the last of 10 records gives position 11, the record count plus one, which is
  // where end of file stands.
  curskip(1);
  EXPECT_EQ(currecno(), 11u);
  // At end of file arearecnoof answers this fixed number and not 11; at the beginning of file it
  // answers 0, and for an area without a table -1.
  EXPECT_EQ(arearecnoof(1), 536870912);
  EXPECT_TRUE(cureof());
  EXPECT_FALSE(curbof());
  curgoto(0);
  EXPECT_TRUE(curbof());
  EXPECT_EQ(arearecnoof(1), 0);
  EXPECT_EQ(arearecnoof(2), -1);

  // A second area keeps TEN.DBF open in area 1 while the empty table is tried.
  selectno(2);
  ASSERT_EQ(curuse(table("NONE.DBF", 0).c_str()), 0);
  // Just after opening, an empty table stands at 0; going to the top moves it to 1, again the
  // count plus one, and so to end of file.
  EXPECT_EQ(currecno(), 0u);
  curgotop();
  EXPECT_EQ(currecno(), 1u);
  EXPECT_TRUE(cureof()) << "an empty table is at its end even on record 1";
  EXPECT_FALSE(curbof());
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(Cur, ReplaceNumberThatDoesNotFit) {
  ASSERT_EQ(curuse(table("N.DBF", 2).c_str()), 0);
  struct CASE {
    const char* name;
    double x;
    int msg;
    const char* text;    // message text
    const char* field;   // SMALL afterwards
  };
  // The rows run in order on the same record, and a refused value leaves the field alone, so the
  // last column is whatever the latest accepted row wrote. SMALL is 5 wide with one decimal: 999.9
  // just fits, while 1000.0 needs 6 characters and gives 80. A character field and an unknown name
  // both give 137.
  const CASE cases[] = {
      {"SMALL", 12345.6, 80, "NUMBER", "  1.0"}, {"SMALL", 7.5, 0, "", "  7.5"},
      {"SMALL", 999.9, 0, "", "999.9"},          {"SMALL", 1000, 80, "NUMBER", "999.9"},
      {"NAME", 1, 137, "NAME", "999.9"},         {"NOPE", 1, 137, "NOPE", "999.9"},
  };
  for (const CASE& c : cases) {
    reportlogreset();
    curreplacenum(c.name, c.x);
    EXPECT_EQ(reportlog().num, c.msg) << c.x;
    EXPECT_EQ(reportlog().text, c.text) << c.x;
    EXPECT_EQ(lasterror, c.msg) << c.x;
    EXPECT_EQ(fixvalue("SMALL"), c.field) << c.x;
  }
}

TEST_F(Cur, ReplaceByName) {
  ASSERT_EQ(curuse(table("R.DBF", 2).c_str()), 0);
  curreplace("NOPE", "x");
  EXPECT_EQ(reportlog().num, 137);
  EXPECT_EQ(reportlog().text, "NOPE");
  curreplace("NAME", nullptr);
  // The successful replace clears the 137 left by the unknown name; a null value counts as empty
  // text and blanks the whole field.
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(fixvalue("NAME"), std::string(10, ' '));
  curreplace("NAME", "ABC");
  EXPECT_EQ(fixvalue("NAME"), "ABC       ");
}

TEST_F(Cur, OrdersWithoutIndexAreNaturalOrder) {
  ASSERT_EQ(curuse(table("O.DBF", 2).c_str()), 0);
  struct CASE {
    int n;
    int msg;
  };
  // Only the low byte counts: 256 becomes 0, natural order, and is accepted, while 257 becomes 1,
  // an order this table lacks, and gives 151.
  const CASE cases[] = {{0, 0}, {256, 0}, {257, 151}, {1, 151}};   // the number is one byte
  for (const CASE& c : cases) {
    reportlogreset();
    EXPECT_EQ(curorderset(c.n), c.msg) << c.n;
    EXPECT_EQ(reportlog().num, c.msg) << c.n;
    EXPECT_EQ(curordernum(), 0) << c.n;
  }
  // Left by the last row, order 1: a refused number is reported with the table's name, a refused
  // tag with the tag's own text.
  EXPECT_EQ(reportlog().text, "O");
  EXPECT_EQ(curordertag("BYNAME"), 151);
  EXPECT_EQ(reportlog().text, "BYNAME");
  EXPECT_FALSE(curhasindex());
  EXPECT_EQ(curtagcount(), 0);
}

TEST_F(Cur, FieldsByReference) {
  // The table is opened in area 3 and area 1 is then selected, still empty. So C->, the third
  // letter, reaches ITEMS, and a bare NAME finds no field.
  selectno(3);
  ASSERT_EQ(curuse(table("ITEMS.DBF", 3).c_str()), 0);
  curgoto(2);
  selectno(1);
  struct CASE {
    const char* ref;
    char type;
    int len, dec;
  };
  const CASE cases[] = {
      {"ITEMS->NAME", 'C', 10, 0}, {"C->AMOUNT", 'N', 8, 2}, {"ITEMS->DAY", 'D', 8, 0},
      {"ITEMS->OK", 'L', 1, 0},    {"U->NAME", 'U', 0, 0},   {"NOALIAS->NAME", 'U', 0, 0},
      {"ITEMS->NOPE", 'U', 0, 0},  {"NAME", 'U', 0, 0},
  };
  for (const CASE& c : cases) {
    reportlogreset();
    EXPECT_EQ(fieldtypeof(c.ref), c.type) << c.ref;
    // Zeroed for each row, so that a width left over from the row before cannot pass as the answer
    // to a bad reference.
    int len = 0, dec = 0;
    EXPECT_EQ(fieldinfo(c.ref, &len, &dec), c.type) << c.ref;
    EXPECT_EQ(len, c.len) << c.ref;
    EXPECT_EQ(dec, c.dec) << c.ref;
    EXPECT_EQ(curfieldmark(c.ref), 0) << c.ref;
    EXPECT_EQ(reportlog().count, 0) << c.ref << ": a bad reference is answered silently";
  }
  // Area 3 still stands on record 2, whose amount 2 * 1.25 is right-aligned in 8 characters.
  // Reading through a reference leaves area 1 selected, as the next check shows.
  EXPECT_EQ(fixvalue("ITEMS->NAME"), "R2        ");
  EXPECT_EQ(fixvalue("C->AMOUNT"), "    2.50");
  EXPECT_EQ(areanum(), 1);
  char* v = nullptr;
  char type = 0;
  EXPECT_EQ(fieldvalue("U->NAME", &v, &type), 0);
  EXPECT_EQ(type, 'U');
  EXPECT_EQ(fieldmemolen("U->NAME"), 0);
  EXPECT_EQ(reportlog().num, 135) << "the memo length reports a bad reference";
  EXPECT_EQ(reportlog().text, "U->NAME");
  EXPECT_EQ(lasterror, 135);
}

TEST_F(Cur, WalkAndSum) {
  ASSERT_EQ(curuse(table("W.DBF", 12).c_str()), 0);
  for (bool deleted : {false, true}) {
    // With the setting on, the top and skip movements pass over deleted records, so the same loop
    // visits 8 records where it visited 12 before.
    deletedset(deleted);
    double sum = 0;
    int records = 0;
    for (curgotop(); !cureof(); curskip(1)) {
      std::string amount = fixvalue("AMOUNT");
      double x = 0;
      // Numbers are stored right-aligned and from_chars does not skip blanks, so parsing has to
      // start at the first other character.
      size_t at = amount.find_first_not_of(' ');
      std::from_chars(amount.data() + at, amount.data() + amount.size(), x);
      sum += x;
      ++records;
      EXPECT_EQ(curdeleted(), currecno() % 3 == 0);
    }
    // 1.25 * (1 + ... + 12) = 97.5; records 3, 6, 9, 12 (sum 30 * 1.25) are deleted
    EXPECT_EQ(records, deleted ? 8 : 12);
    // Multiples of 1.25 this small are exact in binary, so the sums come out exactly: 97.5 over
    // all records, 60 without the deleted ones.
    EXPECT_DOUBLE_EQ(sum, deleted ? 97.5 - 37.5 : 97.5);
  }
}

// Tables changed through the family read back the same in Perl's XBase, exclusive (cache and
// deferred count) and shared (record locks, field writes).
TEST_F(Cur, ChangesReadBackInXBase) {
  if (!xbaseavailable()) GTEST_SKIP() << "Perl's XBase module is not installed";
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::string file = table(shared ? "S.DBF" : "X.DBF", 2);
    // Decides how the curuse that follows opens the table, so it has to come first.
    exclset(!shared);
    ASSERT_EQ(curuse(file.c_str()), 0);
    curappend();
    // Locks the current record before its fields are written, as the shared pass needs; the
    // exclusive pass makes the same calls so that both run one sequence. The lock is taken again
    // after each move because it belongs to a record.
    ASSERT_TRUE(currlock(0));
    curreplace("NAME", "APPENDED");
    curreplacenum("AMOUNT", -12.5);
    curreplace("DAY", "20240506");
    curreplace("OK", "T");
    curgoto(1);
    ASSERT_TRUE(currlock(0));
    curreplace("NAME", "CHANGED");
    curdelete();
    curgoto(2);
    ASSERT_TRUE(currlock(0));
    curdelete();   // was not deleted: record 2 of 2 is not a third
    currecall();
    ASSERT_EQ(lasterror, 0);
    // Closing comes before the outside reader, because an exclusive table may still hold records
    // and its count in the cache.
    curclose();

    // Fields not replaced keep their old values, such as 1.25 in record 1. SMALL was never set in
    // the appended record, so it is expected blank.
    std::vector<FIXROW> expect = {
        {{"CHANGED", "1.25", "20240101", "T", "1.0"}, true},
        {{"R2", "2.50", "20240102", "F", "1.0"}, false},
        {{"APPENDED", "-12.50", "20240506", "T", ""}, false},
    };
    XBDUMP d = xbasedump(file);
    ASSERT_FALSE(d.refused) << d.error;
    EXPECT_EQ(d.count, 3);
    ASSERT_EQ(d.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(d.records[i], fixrecord(FIELDS, expect[i])) << i;
    std::string bytes = readbytes(file);
    EXPECT_EQ(bytes.back(), '\x1A');
    // Header, three records of 33 bytes and the single end mark: a longer file would mean a
    // leftover or doubled mark.
    EXPECT_EQ(bytes.size(), size_t(fixhdrlen(5)) + 3 * 33 + 1);
  }
}

}  // namespace
