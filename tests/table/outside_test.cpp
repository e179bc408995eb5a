// Tables shared with other programs: a table written by python3-dbf walked with the cur family,
// and tables changed through the cur family read back by python3-dbf and Perl's XBase, after
// COMMIT with the table still open and after close.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/report.h"
#include "platform/pclock.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"
#include "tests/table/xbasedump.h"

namespace {

// make PATH SEED N: a dBASE III table of N seeded rows, about one in five deleted.
// dump PATH: the header (count, date) and every record as texts, then the AMOUNT sums.
const char* const SCRIPT = R"PY(
import sys, random, datetime, decimal, dbf
FIELDS = 'NAME C(12); AMOUNT N(10,2); DAY D; OK L; QTY N(6,0); RATE N(7,3)'
def make(path, seed, n):
    rnd = random.Random(seed)
    t = dbf.Table(path, FIELDS, dbf_type='db3')
    t.open(dbf.READ_WRITE)
    letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '
    for k in range(n):
        tail = ''.join(rnd.choice(letters) for _ in range(rnd.randint(0, 11)))
        name = rnd.choice(letters[:52]) + tail
        amount = rnd.randint(-99999999, 999999999) / 100
        day = datetime.date(1901, 1, 1) + datetime.timedelta(days=rnd.randint(0, 72000))
        if rnd.random() < 0.1: day = None
        ok = rnd.choice([True, False, True, False, None])
        qty = rnd.randint(-99999, 999999)
        rate = rnd.randint(-99999, 999999) / 1000
        t.append((name, amount, day, ok, qty, rate))
    for r in t:
        if rnd.random() < 0.2:
            dbf.delete(r)
    t.close()
def text(v, dec):
    if v is None: return ''
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, (int, float)): return '%.*f' % (dec, v)
    if isinstance(v, datetime.date): return v.strftime('%Y%m%d')
    return str(v).rstrip()
def dump(path):
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    u = t.last_update
    print('H\t%d\t%d\t%d\t%d' % (len(t), u.year, u.month, u.day))
    decs = [tuple(t.field_info(n))[2] for n in t.field_names]
    cents = decimal.Decimal('0.01')
    total = kept = decimal.Decimal(0)
    for r in t:
        gone = dbf.is_deleted(r)
        print('R\t%d\t%s' % (gone, '\t'.join(text(r[i], decs[i]) for i in range(len(decs)))))
        if r[1] is not None:
            x = decimal.Decimal(repr(r[1])).quantize(cents)
            total += x
            if not gone: kept += x
    print('S\t%s\t%s' % (total.quantize(cents), kept.quantize(cents)))
    t.close()
if sys.argv[1] == 'make': make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else: dump(sys.argv[2])
)PY";

// One column as the comparisons see it: canon picks the text form by type and, for numbers, scales
// to dec decimals. Widths are kept apart in FIXFIELDS.
struct SHAPE {
  const char* name;
  char type;
  int dec;
};
// The order is shared by FIELDS in the script, by FIXFIELDS and by ROW::values, and code relies on
// the positions: amountsum reads values[1] as AMOUNT, and fixed picks entries 1, 4 and 5. A column
// added or moved has to change in all of these places.
const SHAPE SHAPES[] = {{"NAME", 'C', 0}, {"AMOUNT", 'N', 2}, {"DAY", 'D', 0},
                        {"OK", 'L', 0},   {"QTY", 'N', 0},    {"RATE", 'N', 3}};
// Must equal the length of SHAPES and FIXFIELDS. pydump also uses it to recognise a record line,
// which has 2 + 6 = 8 cells.
constexpr int NFIELDS = 6;

// The widths cut raw records in rawrow: 12 + 10 + 8 + 1 + 6 + 7 = 44 bytes after the deletion
// byte. The script's FIELDS declares the same widths, so one layout serves tables from either
// writer.
const std::vector<FIXFIELD> FIXFIELDS = {{"NAME", 'C', 12},  {"AMOUNT", 'N', 10, 2},
                                         {"DAY", 'D', 8},    {"OK", 'L', 1},
                                         {"QTY", 'N', 6, 0}, {"RATE", 'N', 7, 3}};

// One record as comparable texts: deletion flag, then each field in its canonical form.
struct ROW {
  bool deleted = false;
  std::vector<std::string> values;
  // Memberwise, so two rows are equal only if the flag and the texts match exactly. That works
  // across readers because each of them passes its texts through canon first.
  bool operator==(const ROW&) const = default;
};

// Lets gtest print a differing row as readable text, with a leading * for a deleted one.
std::ostream& operator<<(std::ostream& os, const ROW& r) {
  os << (r.deleted ? "*" : " ");
  for (const std::string& v : r.values) os << "|" << v;
  return os;
}

// The script's dump output, parsed. The other members are meaningful only when ok is true; after a
// failure, output holds what the script printed, and rows may be partly filled.
struct PYDUMP {
  bool ok = false;
  std::string output;   // the whole output, for failure messages
  int count = -1;
  int year = 0, month = 0, day = 0;
  std::vector<ROW> rows;
  std::string sum, sumkept;
};

// Strips spaces only, not tabs or zero bytes. An all-blank text gives an empty string.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// A numeric text as an integer scaled by 10^dec; false when it is not a plain decimal number.
bool scaled(const std::string& text, int dec, int64_t* out) {
  // Works in integers so that no reader's rounding enters the comparison. With dec 2, "-765.4"
  // collects 7654 with one decimal seen, is padded once to 76540 and gives -76540.
  std::string t = trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  int64_t v = 0;
  // Decimals seen so far; -1 until the point is met. A second point therefore falls through to the
  // digit test and makes the text invalid.
  int frac = -1;
  bool digits = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && frac < 0) {
      frac = 0;
      continue;
    }
    if (t[i] < '0' || t[i] > '9') return false;
    digits = true;
    // The count goes up for skipped digits too, so the surplus is cut, not rounded: "1.259" with
    // dec 2 gives 125, and the padding loop below then has nothing to add.
    if (frac >= 0 && frac++ >= dec) continue;   // digits beyond the field's decimals
    v = v * 10 + (t[i] - '0');
  }
  // Refuses texts such as "", "-" and ".", which pass the loop without a digit.
  if (!digits) return false;
  for (int k = frac < 0 ? 0 : frac; k < dec; ++k) v *= 10;
  *out = neg ? -v : v;
  return true;
}

// The reverse of scaled. For -5 with dec 2 the digits "5" are padded to "005", the point goes in
// before the last two, and the result is "-0.05". Zero has no sign here, so "-0.00" and "0.00" end
// up the same.
std::string scaledtext(int64_t v, int dec) {
  bool neg = v < 0;
  std::string digits = std::to_string(neg ? -v : v);
  if (dec > 0) {
    if (digits.size() <= size_t(dec)) digits.insert(0, size_t(dec) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(dec), ".");
  }
  return (neg ? "-" : "") + digits;
}

// A field's stored or reported text in the form every reader is compared in.
std::string canon(const SHAPE& f, const std::string& text) {
  switch (f.type) {
    case 'N': {
      int64_t v = 0;
      // A blank number stays distinct from zero; the script prints an empty cell for None, which
      // lands here as well.
      if (trim(text).empty()) return std::string();
      // The "?" mark keeps an unreadable text from equalling a valid number while still showing it
      // in the failure message.
      return scaled(text, f.dec, &v) ? scaledtext(v, f.dec) : "?" + text;
    }
    case 'L': {
      // Unknown logicals become "?", whether the reader gave a blank, a "?" or the script's empty
      // cell for None.
      std::string t = trim(text);
      char c = t.empty() ? '?' : t[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return "T";
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return "F";
      return "?";
    }
    case 'D': return trim(text);
    default: {
      // Leading spaces are part of a character value, so only trailing ones go. For an all-blank
      // text find_last_not_of gives npos, npos + 1 wraps to 0, and the whole text is erased.
      std::string t = text;
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    }
  }
}

// A raw record (deletion byte first) cut into its fields.
ROW rawrow(const std::string& rec) {
  ROW r;
  r.deleted = !rec.empty() && rec[0] == '*';
  // Starts past the deletion byte; the fields follow without separators.
  size_t at = 1;
  for (int i = 0; i < NFIELDS; ++i) {
    size_t w = size_t(fixwidth(FIXFIELDS[size_t(i)]));
    // A record that is too short yields empty texts for the missing fields instead of substr
    // throwing, so the mismatch is reported as an ordinary row difference.
    r.values.push_back(canon(SHAPES[i], at < rec.size() ? rec.substr(at, w) : std::string()));
    at += w;
  }
  return r;
}

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  // getline reports no cell after a final tab, so a record whose last field is empty would come
  // out one cell short and pydump would take it for an error line.
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

// Little-endian, built from the highest byte down. The uint8_t cast keeps bytes above 0x7F from
// being sign-extended. The caller must have checked that the bytes exist.
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

uint32_t get16(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

// Runs the script as a separate process on files in the test's directory, and reads the same
// tables in this process through the cur family. Both paths deliver ROWs, so a test can compare
// them directly.
class Outside : public TableTest {
 protected:
  std::string script;
  PFTIME today{};

  void SetUp() override {
    if (!pydbfavailable())
      GTEST_SKIP() << PYTHON << " cannot import dbf (python3-dbf is not installed)";
    TableTest::SetUp();
    pfclockfakemonotonic(true);
    // A wall clock away from the real date, so the header date shows it was written now.
    pfclockfake(1941883200, 0);   // 15 July 2031, noon UTC
    // Taken after the clock is faked, so the header checks expect the faked day. The script's
    // process does not see the fake clock.
    today = pfnow();
    script = dir.file("pydbf.py");
    writebytes(script, SCRIPT);
  }
  std::string python(const std::string& args) {
    // stderr is merged in so that a traceback reaches the callers: pymake then sees output where
    // it expects none, and pydump meets a line it does not know.
    return runoutput(std::string(PYTHON) + " " + shellquote(script) + " " + args + " 2>&1");
  }

  // The ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well. The same seed and n repeat the same random choices.
  void pymake(const std::string& path, int seed, int n) {
    std::string out = python("make " + shellquote(path) + " " + std::to_string(seed) + " " +
                             std::to_string(n));
    ASSERT_EQ(out, "") << "python3-dbf failed to write the table";
  }

  // Lines are told apart by their first cell and their cell count: H has 5, R has 8, S has 3.
  PYDUMP pydump(const std::string& path) {
    PYDUMP d;
    d.output = python("dump " + shellquote(path));
    std::istringstream in(d.output);
    std::string line;
    bool ended = false;
    while (std::getline(in, line)) {
      std::vector<std::string> c = cells(line);
      if (c.size() == 5 && c[0] == "H") {
        d.count = std::stoi(c[1]);
        d.year = std::stoi(c[2]);
        d.month = std::stoi(c[3]);
        d.day = std::stoi(c[4]);
      } else if (c.size() == 2 + NFIELDS && c[0] == "R") {
        ROW r;
        r.deleted = c[1] == "1";
        for (int i = 0; i < NFIELDS; ++i) r.values.push_back(canon(SHAPES[i], c[size_t(2 + i)]));
        d.rows.push_back(r);
      } else if (c.size() == 3 && c[0] == "S") {
        d.sum = c[1];
        d.sumkept = c[2];
        ended = true;
      } else {
        return d;   // anything else is a failure (a traceback): ok stays false
      }
    }
    // S is the last line dump prints, so having seen it means the script got through all the
    // records.
    d.ok = ended;
    return d;
  }

  // The current record through fieldvalue and curdeleted.
  static ROW current() {
    ROW r;
    r.deleted = curdeleted();
    for (const SHAPE& f : SHAPES) {
      char* v = nullptr;
      char type = 0;
      int n = fieldvalue(f.name, &v, &type);
      EXPECT_EQ(type, f.type) << f.name;
      // The value is taken by its reported length, not up to a terminator; a null pointer counts
      // as empty and is left to canon.
      r.values.push_back(canon(f, v ? std::string(v, size_t(n)) : std::string()));
    }
    return r;
  }

  // Walks the current table from the top: every record the DELETED setting lets through.
  static std::vector<ROW> walk() {
    std::vector<ROW> rows;
    // Leaves the table at its end, so a caller that goes on to change a record has to position
    // again first.
    for (curgotop(); !cureof(); curskip(1)) rows.push_back(current());
    return rows;
  }
};

// A number as the canonical text of a field with dec decimals.
std::string fixed(double x, int dec) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, dec);
  // dec serves only to find a column with the same decimals: 2 gives AMOUNT, 3 gives RATE and
  // anything else QTY. to_chars writes no terminator, hence the string built up to r.ptr.
  return canon(SHAPES[dec == 2 ? 1 : dec == 3 ? 5 : 4], std::string(buf, r.ptr));
}

// Scaled AMOUNT sum of the rows, deleted ones included or not.
std::string amountsum(const std::vector<ROW>& rows, bool withdeleted) {
  // Adds whole cents, so the total is exact. Rows with a blank amount add nothing, as in the
  // script, which skips None.
  int64_t sum = 0;
  for (const ROW& r : rows) {
    int64_t v = 0;
    if ((withdeleted || !r.deleted) && scaled(r.values[1], 2, &v)) sum += v;
  }
  return scaledtext(sum, 2);
}

TEST_F(Outside, PythonWrittenTableWalksTheSame) {
  std::string file = dir.file("PYDBF.DBF");
  ASSERT_NO_FATAL_FAILURE(pymake(file, 20240611, 200));
  PYDUMP py = pydump(file);
  ASSERT_TRUE(py.ok) << py.output;
  ASSERT_EQ(py.rows.size(), 200u);
  int deleted = 0;
  for (const ROW& r : py.rows) deleted += r.deleted;
  ASSERT_GT(deleted, 10) << "the seed gives a fair share of deleted records";

  exclset(0);
  ASSERT_EQ(curuse(file.c_str()), 0) << reportlog().num << " " << reportlog().text;
  EXPECT_EQ(curreccount(), 200);
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "SET DELETED ON" : "SET DELETED OFF");
    deletedset(hide);
    std::vector<ROW> ours = walk();
    std::vector<ROW> expect;
    for (const ROW& r : py.rows)
      if (!hide || !r.deleted) expect.push_back(r);
    // Fatal, because the loop below indexes expect by the positions of ours.
    ASSERT_EQ(ours.size(), expect.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], expect[i]) << "row " << i;
    // With DELETED on, walk has already left out the deleted rows, so adding up all of ours must
    // give the script's sum of kept records.
    EXPECT_EQ(amountsum(ours, true), hide ? py.sumkept : py.sum);
  }
  EXPECT_EQ(lasterror, 0);
  EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  curclose();
}

// Changes through the family on a table written by python3-dbf or by the fixture writer, in an
// exclusive (write-back cache, deferred count) and a shared table: the outside readers see them
// after COMMIT while the table is open, and again after close.
TEST_F(Outside, ChangesReadBackInPythonAndXBase) {
  bool perl = xbaseavailable();
  struct CASE {
    bool bypython;
    bool exclusive;
  };
  const CASE cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.bypython ? "python3-dbf table, " : "fixture table, ") +
                 (c.exclusive ? "exclusive" : "shared"));
    std::string file = dir.file("CHG" + std::to_string(++n) + ".DBF");
    // The expected content, in record order: record n is model[n - 1]. Each change to the table
    // below is made here too, and check compares every reader with it.
    std::vector<ROW> model;
    if (c.bypython) {
      // n has already been counted up, so the two python tables use seeds 8 and 9.
      ASSERT_NO_FATAL_FAILURE(pymake(file, 7 + n, 12));
      PYDUMP py = pydump(file);
      ASSERT_TRUE(py.ok) << py.output;
      model = py.rows;
    } else {
      std::vector<FIXROW> rows;
      for (int k = 1; k <= 12; ++k) {
        std::string kt = std::to_string(k);
        // Record 12, for example, becomes "FIX12", 12.25, 20230212, "F", 1200 and -0.125. Records
        // 5 and 10 are marked deleted, so the search below finds 5 in these tables.
        FIXROW r{{"FIX" + kt, kt + ".25", "2023021" + std::to_string(k % 10), k % 2 ? "T" : "F",
                  kt + "00", "-0.125"}};
        r.deleted = k % 5 == 0;
        rows.push_back(r);
      }
      writedbf(file, 0x03, FIXFIELDS, rows);
      // Expected rows come from the record image by way of rawrow, so they are already in
      // canonical form.
      for (const FIXROW& r : rows) model.push_back(rawrow(fixrecord(FIXFIELDS, r)));
    }
    int recall = -1;   // a deleted record to recall
    for (size_t i = 0; i < model.size() && recall < 0; ++i)
      if (model[i].deleted) recall = int(i) + 1;
    ASSERT_GT(recall, 0);

    exclset(c.exclusive);
    ASSERT_EQ(curuse(file.c_str()), 0) << reportlog().num << " " << reportlog().text;

    // The texts go into the model as given, so name, day and ok must be passed in canonical form:
    // no trailing spaces, and T or F. The numbers are brought into it by fixed.
    auto append = [&](const char* name, double amount, const char* day, const char* ok, double qty,
                      double rate) {
      curappend();
      ASSERT_EQ(lasterror, 0);
      ASSERT_TRUE(currlock(0));
      curreplace("NAME", name);
      curreplacenum("AMOUNT", amount);
      curreplace("DAY", day);
      curreplace("OK", ok);
      curreplacenum("QTY", qty);
      curreplacenum("RATE", rate);
      ASSERT_EQ(lasterror, 0) << reportlog().num << " " << reportlog().text;
      model.push_back(ROW{false, {name, fixed(amount, 2), day, ok, fixed(qty, 0), fixed(rate, 3)}});
    };
    // Moves to the record and locks it before handing out its model row, so the cur call that
    // follows acts on that record. The pointer is good only until the next append, whose push_back
    // may move the rows.
    auto at = [&](int recno) {
      curgoto(recno);
      EXPECT_TRUE(currlock(0));
      return &model[size_t(recno - 1)];
    };

    // Several values fill their column to the last character: 1234567.89 takes all 10 of AMOUNT,
    // -99999 all 6 of QTY, and 999.999 all 7 of RATE.
    ASSERT_NO_FATAL_FAILURE(append("Appended one", 1234567.89, "20310715", "T", -99999, 999.999));
    ASSERT_NO_FATAL_FAILURE(append("Two", -0.05, "19991231", "F", 0, -99.999));
    ASSERT_NO_FATAL_FAILURE(append("Three", 0, "20000229", "T", 42, 0.001));
    ROW* r = at(2);
    curreplace("NAME", "Replaced");
    curreplacenum("AMOUNT", -765.4);
    r->values[0] = "Replaced";
    r->values[1] = "-765.40";
    at(1)->deleted = true;
    curdelete();
    at(recall)->deleted = false;
    currecall();
    // The last record is "Three", number 15 after the three appends.
    at(int(model.size()))->deleted = true;
    curdelete();
    ASSERT_EQ(lasterror, 0) << reportlog().num << " " << reportlog().text;

    // Compares the file with the model in layers: first the raw header and records, then
    // python3-dbf, then XBase. An ASSERT in here ends only this check, and the case goes on.
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      std::string bytes = readbytes(file);
      // Guards the header reads below, which reach up to byte 11.
      ASSERT_GE(bytes.size(), 32u);
      uint32_t hdrlen = get16(bytes, 8), reclen = get16(bytes, 10);
      EXPECT_EQ(get32(bytes, 4), model.size()) << "header record count";
      EXPECT_EQ(uint8_t(bytes[1]), today.year % 100) << "header date: year modulo 100";
      EXPECT_EQ(uint8_t(bytes[2]), today.month);
      EXPECT_EQ(uint8_t(bytes[3]), today.day);
      // Fatal, since rawrow cuts records by the widths in FIXFIELDS and would misread any other
      // length.
      ASSERT_EQ(reclen, uint32_t(fixrecord(FIXFIELDS, {}).size()));
      // At the first check this is the header plus 15 records of 45 bytes plus 1. Missing records
      // and leftover bytes both break the equality.
      ASSERT_EQ(bytes.size(), hdrlen + model.size() * reclen + 1) << "one end mark at the end";
      EXPECT_EQ(bytes.back(), '\x1A');
      for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(rawrow(bytes.substr(hdrlen + i * reclen, reclen)), model[i])
            << "file bytes of record " << i + 1;

      PYDUMP py = pydump(file);
      ASSERT_TRUE(py.ok) << py.output;
      EXPECT_EQ(py.count, int(model.size()));
      EXPECT_EQ(py.year % 100, today.year % 100);
      EXPECT_EQ(py.month, today.month);
      EXPECT_EQ(py.day, today.day);
      ASSERT_EQ(py.rows.size(), model.size());
      for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(py.rows[i], model[i]) << "python3-dbf record " << i + 1;
      // The script's first sum includes deleted records, hence true.
      EXPECT_EQ(py.sum, amountsum(model, true));

      if (!perl) return;
      XBDUMP xb = xbasedump(file);
      ASSERT_FALSE(xb.refused) << xb.error;
      EXPECT_EQ(xb.count, int(model.size()));
      ASSERT_EQ(xb.records.size(), model.size());
      // XBase hands over whole raw records, so they are cut by rawrow like the file's own bytes.
      for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(rawrow(xb.records[i]), model[i]) << "XBase record " << i + 1;
    };

    curcommit();
    ASSERT_EQ(lasterror, 0) << reportlog().num << " " << reportlog().text;
    check("after COMMIT, still open");

    // Still usable after COMMIT: more changes, then close.
    ASSERT_NO_FATAL_FAILURE(append("After commit", 10.5, "20310716", "F", 7, 1.5));
    at(3)->values[0] = "Third again";
    curreplace("NAME", "Third again");
    ASSERT_EQ(lasterror, 0) << reportlog().num << " " << reportlog().text;
    // The model keeps deleted rows, so the walk must show them too or the two would differ in
    // length.
    deletedset(0);
    EXPECT_EQ(walk(), model) << "our own walk before close";
    curclose();
    check("after close");
    EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
  }
  // Placed last so that the checks with python3-dbf have all run before the test is marked as
  // skipped.
  if (!perl) GTEST_SKIP() << "Perl's XBase module is not installed: checked with python3-dbf only";
}

}  // namespace
