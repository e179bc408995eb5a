// The MTX edition's table layer: tables opening their ".MTX" index, keys kept in step with
// REPLACE, APPEND and the bulk add, moves in tag order, the deleted-record counter, damaged
// and missing index files, two processes sharing a table, and nothing acknowledged lost after
// a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/editioninstall.h"
#include "lang/keyword.h"
#include "mtxindex/bindmtx.h"
#include "mtxindex/keycomp.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbffile.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/indexbind.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

// Key built-ins that count their evaluations per tag: SPYn(x) answers x.
int spycount[6] = {};
// The argument comes back unchanged, so a tag's key is the field's text. N picks the counter,
// which is why each tag needs its own function; slot 0 stays unused.
template <int N>
void spy() {
  spycount[N]++;
  setresult(argtext(1), 'C');
}
void spyreset() { std::fill(std::begin(spycount), std::end(spycount), 0); }

struct ROW {
  std::string name, city, day;
};

// In a forked child: the parent's open tables are left alone (closing them would release
// locks the two processes share through the inherited file descriptions).
void childstart() {
  // A temporary index file takes the station as its extension, so the child gets a station of its
  // own.
  resolveset.station = "02";
  for (auto& slot : arealist.slots) slot = nullptr;
  arealist.cur = nullptr;
}

const std::vector<DBFCOL> COLS = {{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"DAY", 'C', 8}};

// Describes one tag twice over: `expr` is what the program evaluates, `col` lets order() and
// checkfile() work out the expected keys without evaluating it. Both must name the same field.
struct TAGDEF {
  const char* name;
  const char* expr;
  bool descending;
  int col;   // the field the key is made of
};
// Tag numbers are positions here plus one, and SPYn stands in tag n, so spycount[t] belongs to tag
// t. NAME and CITY each feed two tags, so changing one of them must rekey both.
const std::vector<TAGDEF> TAGS = {
    {"BYNAME", "SPY1(NAME)", false, 0}, {"BYCITY", "SPY2(CITY)", false, 1},
    {"BYDAY", "SPY3(DAY)", false, 2},   {"NAMEDOWN", "SPY4(NAME)", true, 0},
    {"CITY2", "SPY5(CITY)", false, 1},
};

std::string pad(const std::string& s, size_t n) { return s.size() >= n ? s.substr(0, n) : s + std::string(n - s.size(), ' '); }

// One line per tag, fields parted by tabs: name, expression, 1 for descending or 0, and a last
// field that is 0 here.
std::string taglist() {
  std::string t;
  for (const TAGDEF& d : TAGS) t += std::string(d.name) + "\t" + d.expr + "\t" + (d.descending ? "1" : "0") + "\t0\n";
  return t;
}

// The fixed seed repeats the same rows on each run. Only 8 × 6 = 48 names exist, so a table of 80
// rows must hold equal keys, and the empty city gives blank ones. Days are any 8-digit number in
// the range, not necessarily a calendar date; as text they sort like numbers.
struct ROWGEN {
  std::mt19937 rng{20261214};
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  ROW next() {
    static const char* const names[] = {"Wang", "Li", "Chen", "Lin", "Huang", "Zhang", "Wu", "Liu"};
    static const char* const cities[] = {"Taipei", "Tainan", "Keelung", "Hsinchu", ""};
    ROW r;
    r.name = std::string(names[pick(0, 7)]) + char('a' + pick(0, 5));
    r.city = cities[pick(0, 4)];
    r.day = std::to_string(pick(19900101, 20301231));
    return r;
  }
};

// `rows` mirrors the table: record n is rows[n - 1]. A test that changes the table makes the same
// change in `rows`, and order() and checkfile() then derive from it what the index must hold.
class BindMtx : public ::testing::Test {
 protected:
  // Must stay ahead of the two paths, whose initialisers use it: members are initialised in the
  // order of their declaration.
  TempDir dir;
  std::string dbfpath = dir.file("CUST.DBF");
  std::string mtxpath = dir.file("CUST.MTX");
  std::vector<ROW> rows;
  ROWGEN gen;

  // The engine is reset before the SPY functions are bound, and they are bound before a test opens
  // a table whose tags name them.
  void SetUp() override {
    enginereset();
    bindfunc("SPY1", 1, 'C', spy<1>);
    bindfunc("SPY2", 1, 'C', spy<2>);
    bindfunc("SPY3", 1, 'C', spy<3>);
    bindfunc("SPY4", 1, 'C', spy<4>);
    bindfunc("SPY5", 1, 'C', spy<5>);
    mtxbindinstall();
    arealist.exclusive = 1;
    arealist.deleted = 0;
    spyreset();
  }
  // The work areas go first, while the index factory and key compiler that their tables use are
  // still installed. The area limit and the log guard are put back because the system area test
  // changes them.
  void TearDown() override {
    arealistreset();
    indexfactoryset(nullptr);
    keycompilerset(nullptr);
    editionset(EDITION_CDX);
    arealist.exclusive = 1;
    arealist.deleted = 0;
    arealist.logguard = 1;
    areamaxset(0);
    enginereset();
  }

  static std::string cell(const ROW& r, int col) { return col == 0 ? r.name : col == 1 ? r.city : r.day; }
  std::vector<std::vector<std::string>> cells() const {
    std::vector<std::vector<std::string>> c;
    for (const ROW& r : rows) c.push_back({r.name, r.city, r.day});
    return c;
  }
  // Writes a fresh table without an index and replaces `rows`. The generator runs on, so a second
  // call gives other rows.
  void writetable(int n) {
    rows.clear();
    for (int i = 0; i < n; i++) rows.push_back(gen.next());
    writebytes(dbfpath, dbfbytes(COLS, cells()));
  }
  // The checks only record a failure; the current area is returned either way, so it can be null
  // after a failed open.
  WORKAREA* open(int area = 1, const char* tag = nullptr) {
    EXPECT_EQ(selectno(area), 0);
    EXPECT_EQ(curuse(dbfpath.c_str(), tag), 0);
    return arealist.cur;
  }
  // A table of n rows with its five-tag production index, open in area 1.
  WORKAREA* built(int n) {
    writetable(n);
    WORKAREA* w = open();
    EXPECT_EQ(curindexbuild(w, taglist().c_str(), BUILDPROD), 0);
    EXPECT_EQ(reportlog().count, 0) << reportlog().num << " " << reportlog().text;
    return w;
  }

  // Records in the order of tag t (0-based), deleted ones left out when `skipdeleted`.
  std::vector<uint32_t> order(size_t t, const std::vector<bool>& deleted = {}) const {
    // Record numbers are listed ascending and sorted stably, so equal keys stay in record order,
    // in descending tags too: if records 3 and 8 have the same name, 3 comes before 8 in both
    // BYNAME and NAMEDOWN.
    std::vector<uint32_t> recs;
    for (uint32_t i = 0; i < rows.size(); i++)
      if (deleted.empty() || !deleted[i]) recs.push_back(i + 1);
    const TAGDEF& d = TAGS[t];
    std::stable_sort(recs.begin(), recs.end(), [&](uint32_t a, uint32_t b) {
      std::string ka = pad(cell(rows[a - 1], d.col), 10), kb = pad(cell(rows[b - 1], d.col), 10);
      return d.descending ? ka > kb : ka < kb;
    });
    return recs;
  }

  // Every tag of the file on disk holds exactly the rows' keys in order.
  void checkfile() {
    // Reads the file itself, not the open index, so changes made under exclusive use need
    // curcommit() or a close first. A failing ASSERT leaves only this helper; the calling test
    // runs on.
    VFILE v = mtxverifyfile(mtxpath);
    ASSERT_TRUE(v.ok()) << v.report();
    ASSERT_EQ(v.tags.size(), TAGS.size());
    for (size_t t = 0; t < TAGS.size(); t++) {
      SCOPED_TRACE(TAGS[t].name);
      std::vector<uint32_t> want = order(t);
      const VTAG& tag = v.tags[t];
      ASSERT_EQ(tag.entries.size(), want.size());
      for (size_t i = 0; i < want.size(); i++) {
        ASSERT_EQ(tag.entries[i].rec, want[i]) << "entry " << i;
        int width = COLS[size_t(TAGS[t].col)].len;
        ASSERT_EQ(tag.entries[i].key, pad(cell(rows[want[i] - 1], TAGS[t].col), size_t(width))) << "entry " << i;
      }
    }
  }

  // The records met going top to bottom in the current order.
  std::vector<uint32_t> walk(WORKAREA* w) {
    std::vector<uint32_t> seen;
    dbfgotop(w);
    // The size limit ends a walk that runs in a circle. It then returns one record more than the
    // table has, which fails the comparison instead of hanging.
    while (w->recno != RECPASTEND && seen.size() <= rows.size()) {
      seen.push_back(w->recno);
      dbfskip(w, 1);
    }
    return seen;
  }
  // Goes from the bottom up and reverses the list at the end, so the result compares directly with
  // order(). Record 0 is the place before the top, where the walk stops.
  std::vector<uint32_t> walkback(WORKAREA* w) {
    std::vector<uint32_t> seen;
    dbfgobottom(w);
    while (w->recno != 0 && w->recno != RECPASTEND && seen.size() <= rows.size()) {
      seen.push_back(w->recno);
      dbfskip(w, -1);
    }
    std::reverse(seen.begin(), seen.end());
    return seen;
  }

  // The deleted-record counter as it stands on disk, in header bytes 28 to 31, read past the
  // program's own copy of the header.
  uint32_t word28() {
    std::string b = readbytes(dbfpath);
    uint32_t v;
    std::memcpy(&v, b.data() + 28, 4);
    return v;
  }
};

TEST_F(BindMtx, OrdersMovesAndSeeksFollowTheTags) {
  WORKAREA* w = built(80);
  ASSERT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbftagcount(w), 5);
  EXPECT_EQ(dbfordernum(w), 1);
  EXPECT_STREQ(ctypetext(dbftagname(w, 3)), "BYDAY");
  EXPECT_TRUE(dbftagattr(w, 4));
  EXPECT_EQ(dbfuniquetag(w), 0) << "no unique tag: 0 in this edition";
  for (size_t t = 0; t < TAGS.size(); t++) {
    SCOPED_TRACE(TAGS[t].name);
    ASSERT_EQ(dbforderset(w, int(t + 1)), 0);
    EXPECT_EQ(walk(w), order(t));
    EXPECT_EQ(walkback(w), order(t));
  }
  ASSERT_EQ(dbforderset(w, 1), 0);
  std::vector<uint32_t> byname = order(0);
  // ends of the order
  dbfgobottom(w);
  EXPECT_EQ(w->recno, byname.back());
  EXPECT_EQ(dbfskip(w, 1), DBF_PASTEND);
  EXPECT_EQ(w->recno, RECPASTEND);
  dbfgotop(w);
  EXPECT_EQ(dbfskip(w, -1), DBF_BEFORETOP);
  EXPECT_EQ(w->recno, 0u);
  // positions
  EXPECT_EQ(dbfposition(w, int32_t(byname.front())), 0.0);
  EXPECT_EQ(dbfposition(w, int32_t(byname.back())), 1.0);

  // exact and soft seeks: a prefix finds the first key that begins with it
  const ROW& some = rows[byname[byname.size() / 2] - 1];
  // The expected record comes from a plain scan of the sorted list: the first name that begins
  // with these three letters.
  std::string prefix = some.name.substr(0, 3);
  SEEKKEY k;
  k.text = prefix.c_str();
  k.len = uint32_t(prefix.size());
  ASSERT_EQ(dbfseekkey(w, k, SEEKEXACT), 0);
  uint32_t first = 0;
  for (uint32_t r : byname)
    if (rows[r - 1].name.compare(0, 3, prefix) == 0) {
      first = r;
      break;
    }
  EXPECT_EQ(w->recno, first);
  // Generated names end in a to f, so this key is absent. The exact seek goes past the end; the
  // soft one stops at the next greater key, or past the end if there is none.
  std::string none = "Wangz";   // sorts after every Wang?, before Wu
  k.text = none.c_str();
  k.len = uint32_t(none.size());
  ASSERT_EQ(dbfseekkey(w, k, SEEKEXACT), 0);
  EXPECT_EQ(w->recno, RECPASTEND);
  ASSERT_EQ(dbfseekkey(w, k, SEEKSOFT), 0);
  uint32_t next = RECPASTEND;
  for (uint32_t r : byname)
    if (pad(rows[r - 1].name, 10) > pad(none, 10)) {
      next = r;
      break;
    }
  EXPECT_EQ(w->recno, next);
  // The key stays numeric for the seek in natural order further down, which returns 155 because no
  // tag is selected.
  k.numeric = true;
  k.num = 5;
  ASSERT_EQ(dbfseekkey(w, k, SEEKEXACT), 0);
  EXPECT_EQ(w->recno, RECPASTEND) << "a number on a text tag";

  // DELETED on: deleted records are passed over in tag order
  std::vector<bool> deleted(rows.size());
  // Marks records 3, 10, 17 and so on up to 80, twelve in all. dbfdelete works on the current
  // record, hence the dbfgoto before it.
  for (uint32_t r = 3; r <= rows.size(); r += 7) {
    dbfgoto(w, int32_t(r));
    ASSERT_EQ(dbfdelete(w), 0);
    deleted[r - 1] = true;
  }
  arealist.deleted = 1;
  ASSERT_EQ(dbforderset(w, 4), 0);
  EXPECT_EQ(walk(w), order(3, deleted));
  EXPECT_EQ(walkback(w), order(3, deleted));
  arealist.deleted = 0;

  // natural order and bad orders
  ASSERT_EQ(dbforderset(w, 0), 0);
  std::vector<uint32_t> natural(rows.size());
  for (uint32_t i = 0; i < natural.size(); i++) natural[i] = i + 1;
  EXPECT_EQ(walk(w), natural);
  EXPECT_EQ(dbfseekkey(w, k, SEEKEXACT), 155);
  // The index has five tags, so 6 is refused with 156 and natural order stays.
  EXPECT_EQ(dbforderset(w, 6), 156);
  EXPECT_EQ(dbfordernum(w), 0) << "order unchanged";
  lasterror = 0;
  EXPECT_EQ(dbfordertag(w, "CITY2"), 0);
  EXPECT_EQ(dbfordernum(w), 5);

  // the tag named at open becomes current
  curclose();
  w = open(1, "BYDAY");
  EXPECT_EQ(dbfordernum(w), 3);
  EXPECT_EQ(w->recno, order(2).front()) << "the table starts at the top of the order";
}

TEST_F(BindMtx, ScopeBoundsEndSkipsWith304) {
  WORKAREA* w = built(60);
  ASSERT_EQ(dbforderset(w, 2), 0);   // by city
  // Both bounds act as prefixes: "Keel" as the upper one still lets "Keelung" in.
  ASSERT_EQ(dbfsetscope(w, "Hsin", "Keel"), 0);   // blank cities sort before, Tainan and Taipei after
  std::vector<uint32_t> inscope;
  for (uint32_t r : order(1))
    if (rows[r - 1].city == "Hsinchu" || rows[r - 1].city == "Keelung") inscope.push_back(r);
  // At least three records must be in scope, or the walk below would prove little.
  ASSERT_GT(inscope.size(), 2u);
  dbfgotop(w);
  EXPECT_EQ(w->recno, inscope.front());
  std::vector<uint32_t> seen = {w->recno};
  int r = 0;
  while ((r = dbfskip(w, 1)) == 0) seen.push_back(w->recno);
  // Leaving the scope gives 304, where the end of a whole order gives DBF_PASTEND. The record
  // number is RECPASTEND in both cases.
  EXPECT_EQ(r, 304);
  EXPECT_EQ(w->recno, RECPASTEND);
  EXPECT_EQ(seen, inscope);
  dbfgobottom(w);
  EXPECT_EQ(w->recno, inscope.back());
  dbfgotop(w);
  EXPECT_EQ(dbfskip(w, -1), 304);
  EXPECT_EQ(w->recno, 0u);
  // a seek is not limited by the table's scope
  SEEKKEY k;
  k.text = "Tain";
  k.len = 4;
  ASSERT_EQ(dbfseekkey(w, k, SEEKEXACT), 0);
  ASSERT_NE(w->recno, RECPASTEND);
  EXPECT_EQ(rows[w->recno - 1].city, "Tainan");
}

TEST_F(BindMtx, UniqueFromADefinitionGoesToTheTagDescriptor) {
  WORKAREA* w = built(10);
  curcommit();
  // Taken after a commit, as is the second copy, so the two differ only by what mtxbindsetunique
  // writes.
  std::string before = readbytes(mtxpath);
  ASSERT_EQ(mtxbindsetunique(w, 2), 0);
  EXPECT_TRUE(dbftagunique(w, 2));
  EXPECT_EQ(dbfuniquetag(w), 2);
  EXPECT_EQ(w->fields[1].keymark, 1) << "CITY carries the unique key mark";
  EXPECT_EQ(w->fields[0].keymark, 0);
  curcommit();
  std::string after = readbytes(mtxpath);
  size_t at = size_t(mtxblockoffset(2)) + 20;
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[at], 1);
  // Making the one expected change in the old copy turns the comparison into a check of every
  // other byte of the file.
  before[at] = 1;
  EXPECT_EQ(after, before) << "nothing else changes (the name bytes at 15 stay)";
  EXPECT_EQ(mtxbindsetunique(w, 9), 156);
  // Reopening shows that the mark is read back from the file and was not just kept in memory.
  curclose();
  w = open();
  EXPECT_TRUE(dbftagunique(w, 2));
  EXPECT_FALSE(dbftagunique(w, 1));
}

TEST_F(BindMtx, DeletedCounterChangesOnlyWithTheMark) {
  writetable(6);
  WORKAREA* w = open();
  // The counter runs 3 after these, 3 after deleting record 3 again, 2 after recalling record 1, 2
  // after recalling record 5, and 0 once 2 and 3 are recalled.
  for (int r : {1, 2, 3}) {
    dbfgoto(w, r);
    ASSERT_EQ(dbfdelete(w), 0);
  }
  dbfgoto(w, 3);
  ASSERT_EQ(dbfdelete(w), 0);   // already deleted: no change
  EXPECT_EQ(dbfdelcount(w), 3u);
  dbfgoto(w, 1);
  ASSERT_EQ(dbfrecall(w), 0);
  dbfgoto(w, 5);
  ASSERT_EQ(dbfrecall(w), 0);   // never deleted: no change
  EXPECT_EQ(dbfdelcount(w), 2u);
  EXPECT_EQ(word28(), 2u);
  for (int r : {2, 3}) {
    dbfgoto(w, r);
    ASSERT_EQ(dbfrecall(w), 0);
  }
  dbfgoto(w, 2);
  ASSERT_EQ(dbfrecall(w), 0);
  EXPECT_EQ(word28(), 0u) << "recalling at 0 stays 0";
}

TEST_F(BindMtx, AFieldChangeRekeysOnlyTheTagsThatUseIt) {
  WORKAREA* w = built(40);
  ASSERT_EQ(dbforderset(w, 2), 0);
  struct {
    const char* field;
    int col;
    // Tag numbers from 1, as in spycount: NAME feeds BYNAME and NAMEDOWN, CITY feeds BYCITY and
    // CITY2, DAY only BYDAY.
    std::vector<int> tags;   // tags whose keys are built
  } cases[] = {{"DAY", 2, {3}}, {"NAME", 0, {1, 4}}, {"CITY", 1, {2, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    for (int n = 0; n < 5; n++) {
      uint32_t rec = uint32_t(gen.pick(1, int(rows.size())));
      ROW fresh = gen.next();
      dbfgoto(w, int32_t(rec));
      // Cleared after the move to the record, so that only evaluations made by the replace are
      // counted.
      spyreset();
      curreplace(c.field, cell(fresh, c.col).c_str());
      ASSERT_EQ(lasterror, 0);
      (c.col == 0 ? rows[rec - 1].name : c.col == 1 ? rows[rec - 1].city : rows[rec - 1].day) = cell(fresh, c.col);
      for (int t = 1; t <= 5; t++) {
        bool used = std::find(c.tags.begin(), c.tags.end(), t) != c.tags.end();
        EXPECT_EQ(spycount[t] > 0, used) << "tag " << t;
      }
    }
  }
  EXPECT_EQ(dbfordernum(w), 2) << "the order is kept";
  curappend();   // a blank record: every tag takes its key
  ASSERT_EQ(lasterror, 0);
  // The appended record is blank and gets the highest number, so its mirror row goes to the end.
  rows.push_back({"", "", ""});
  curcommit();
  checkfile();
  EXPECT_EQ(walk(w), order(1));
}

TEST_F(BindMtx, BulkAddAfterAppendsOnePassPerTag) {
  WORKAREA* w = built(10);
  // records written without key updates, as APPEND FROM writes them
  INDEXBINDING* b = w->binding;
  // With no binding on the area, the appends and replaces below leave the index alone. It must be
  // put back before dbfaddkeys, which works through it.
  w->binding = nullptr;
  for (int i = 0; i < 1000; i++) {
    rows.push_back(gen.next());
    ASSERT_EQ(dbfappend(w), 0);
    curreplace("NAME", rows.back().name.c_str());
    curreplace("CITY", rows.back().city.c_str());
    curreplace("DAY", rows.back().day.c_str());
  }
  w->binding = b;
  spyreset();
  // 10 is the number of records that already have keys, so records 11 to 1010 are added: 1000
  // evaluations for each tag.
  ASSERT_EQ(dbfaddkeys(w, 10), 0);
  for (int t = 1; t <= 5; t++) EXPECT_EQ(spycount[t], 1000) << "tag " << t << ": one key per record";
  curcommit();
  checkfile();
  ASSERT_EQ(dbforderset(w, 3), 0);
  EXPECT_EQ(walk(w), order(2));
}

TEST_F(BindMtx, ReindexEqualsAFreshBuildAndNeedsExclusiveUse) {
  WORKAREA* w = built(50);
  ASSERT_EQ(dbforderset(w, 4), 0);
  // Renames records 1, 6, 11 up to 46 through the live index, so the rebuild starts from a tree
  // that has seen updates.
  for (uint32_t r = 1; r <= 50; r += 5) {
    dbfgoto(w, int32_t(r));
    rows[r - 1].name = gen.next().name;
    curreplace("NAME", rows[r - 1].name.c_str());
  }
  ASSERT_EQ(dbfreindexall(w), 0);
  EXPECT_EQ(dbfordernum(w), 4) << "the tag is selected again";
  curcommit();
  checkfile();
  std::string once = readbytes(mtxpath);
  ASSERT_EQ(dbfreindexall(w), 0);
  curcommit();
  EXPECT_EQ(readbytes(mtxpath), once) << "a rebuild of the same records writes the same file";
  EXPECT_FALSE(pfexists((mtxpath + "$").c_str())) << "no staging file left";
  curclose();

  arealist.exclusive = 0;
  w = open();
  // The table is now open shared, and a reindex must refuse with 128 and leave the file byte for
  // byte as it was.
  reportlogreset();
  EXPECT_EQ(dbfreindexall(w), 128);
  EXPECT_EQ(readbytes(mtxpath), once);
}

// PACK's use of the binding: natural order while the records move, then both indexes rebuilt
// and their tags selected again.
TEST_F(BindMtx, PackRebuildsBothIndexesAndKeepsTheirTags) {
  WORKAREA* w = built(30);
  ASSERT_EQ(curindexbuild(w, "TMPDAY\tSPY3(DAY)\t1\t0\n", BUILDTEMP), 0);
  ASSERT_EQ(dbfordernum(w), 1);
  dbftempclose(w);   // the production index current again, the temporary one closed
  ASSERT_EQ(curindexbuild(w, "TMPDAY\tSPY3(DAY)\t1\t0\n", BUILDTEMP), 0);
  MTXINDEX* prod = mtxbindprod(w);
  // Selects BYDAY in the production index while the temporary one is current, so the two have
  // different tags to restore after the pack.
  ASSERT_EQ(mtxtagselect(prod, 3), 0);
  std::vector<bool> deleted(rows.size());
  // Covers two neighbouring records and the last one, so the copy below meets a gap of two and a
  // shortened end.
  for (uint32_t r : {2u, 9u, 10u, 30u}) {
    dbfgoto(w, int32_t(r));
    ASSERT_EQ(dbfdelete(w), 0);
    deleted[r - 1] = true;
  }
  // Turns both indexes to natural order. With a tag still selected, moves would follow keys that
  // no longer match the records being shifted.
  mtxbindpackbefore(w);
  EXPECT_EQ(mtxbindprod(w)->curtag, 0);
  EXPECT_EQ(mtxbindtemp(w)->curtag, 0);
  // the records that stay move down, as PACK copies them
  std::vector<ROW> kept;
  int32_t n = 0;
  for (uint32_t r = 1; r <= rows.size(); r++) {
    if (deleted[r - 1]) continue;
    ASSERT_EQ(dbfreadrec(w, int32_t(r)), 0);
    // The target number is never above the source, so no record is overwritten before it is read:
    // record 3 goes to 2, and record 11 to 8.
    ASSERT_EQ(dbfwriterec(w, ++n), 0);
    kept.push_back(rows[r - 1]);
  }
  // The buffer holds a record under its old number; -1 marks it as belonging to none, so the next
  // access does not take it for a current one.
  w->bufrec = -1;
  w->hdr.count = n;
  ASSERT_EQ(dbfwritecount(w, true), 0);
  rows = kept;
  ASSERT_EQ(mtxbindpackafter(w, true), 0);
  EXPECT_EQ(mtxbindprod(w)->curtag, 3);
  EXPECT_EQ(mtxbindtemp(w)->curtag, 1);
  EXPECT_EQ(dbfordernum(w), 1) << "the temporary index stays current";
  std::vector<uint32_t> byday = order(2);
  // Reversing also turns round records with equal days, so the top record is compared by its day
  // below and not by its number.
  std::reverse(byday.begin(), byday.end());   // descending, equal days by record
  EXPECT_EQ(walk(w).size(), rows.size());
  EXPECT_EQ(w->recno, RECPASTEND);
  dbfgotop(w);
  EXPECT_EQ(rows[w->recno - 1].day, rows[byday.front() - 1].day);
  curcommit();
  checkfile();
  // The temporary index lies beside the table, with the station as its extension.
  VFILE t = mtxverifyfile(dir.file("CUST.") + resolveset.station);
  ASSERT_TRUE(t.ok()) << t.report();
  ASSERT_EQ(t.tags.size(), 1u);
  EXPECT_EQ(t.tags[0].entries.size(), rows.size());
  curclose();
  EXPECT_FALSE(pfexists((dir.file("CUST.") + resolveset.station).c_str())) << "the temporary index goes with the table";
}

TEST_F(BindMtx, DamagedOrMissingIndexLeavesTheTableInNaturalOrder) {
  built(12);
  curclose();
  std::string good = readbytes(mtxpath);
  std::string bad = good;
  // Damaging the first byte makes the index unreadable. The open still succeeds with lasterror 0;
  // error 150 appears in the report log only.
  bad[0] = 9;   // format byte
  writebytes(mtxpath, bad);
  reportlogreset();
  WORKAREA* w = open(1, "BYNAME");
  EXPECT_EQ(lasterror, 0);
  EXPECT_FALSE(dbfhasindex(w));
  EXPECT_EQ(reportlog().num, 150);
  EXPECT_EQ(w->recno, 1u);
  curdelete();
  EXPECT_EQ(lasterror, 0) << "key updates without an index";
  curclose();

  pfremove(mtxpath.c_str());
  reportlogreset();
  w = open(1, "BYNAME");
  EXPECT_EQ(lasterror, 0);
  EXPECT_FALSE(dbfhasindex(w));
  EXPECT_EQ(reportlog().num, 151);
  curclose();

  writebytes(mtxpath, good);   // a tag name that is not there: the index stays, unordered
  reportlogreset();
  // The index itself is sound here, so it stays attached with no tag selected, and 156 is logged
  // for the name.
  w = open(1, "NOSUCH");
  EXPECT_EQ(lasterror, 0);
  EXPECT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbfordernum(w), 0);
  EXPECT_EQ(reportlog().num, 156);
}

TEST_F(BindMtx, TableInASystemAreaOpensItsIndex) {
  built(20);
  curclose();
  // Area 52 lies above the limit of 1 set here. TearDown restores this limit and the log guard.
  areamaxset(1);
  arealist.logguard = 0;
  WORKAREA* w = open(52, "BYCITY");
  ASSERT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbfordernum(w), 2);
  dbfgoto(w, 7);
  // rows[6] is record 7. "Zuoying" sorts after the generated cities, so the record has to move to
  // the end of BYCITY.
  rows[6].city = "Zuoying";
  curreplace("CITY", "Zuoying");
  ASSERT_EQ(lasterror, 0);
  EXPECT_EQ(walk(w), order(1));
  curcommit();
  checkfile();
}

TEST_F(BindMtx, TemporaryIndexRefusingARemovalLeavesTheFieldAndTheProductionKeys) {
  WORKAREA* w = built(20);
  ASSERT_EQ(curindexbuild(w, "TMPNAME\tSPY1(NAME)\t0\t0\n", BUILDTEMP), 0);
  MTXINDEX* temp = mtxbindtemp(w);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(w->fields[0].tempkey, 1) << "NAME marks the temporary key";
  // record 5 loses its entry in the temporary index: its removal there fails
  dbfgoto(w, 5);
  mtxtagselect(temp, 1);
  // Takes the entry out of the temporary index only. The replace later tries to remove the same
  // entry, fails with 150, and must then undo what it did to the production keys.
  ASSERT_EQ(mtxkeydel(temp, 5), 0);
  reportlogreset();
  curreplace("NAME", "Zzz");
  EXPECT_EQ(lasterror, 150);
  lasterror = 0;
  char* value = nullptr;
  char type = 0;
  // Reads the record again from the table, so the check sees what is stored and not a changed
  // buffer.
  dbfreadrec(w, 5);
  ASSERT_GT(dbfgetfield(w, 0, &value, &type), 0);
  EXPECT_EQ(std::string(value, 10), pad(rows[4].name, 10)) << "the field is unchanged";
  dbftempclose(w);
  EXPECT_EQ(mtxbindtemp(w), nullptr);
  curcommit();
  checkfile();   // the production keys of record 5 are all back
}

// Two copies of the program share the table: a key one changes is what the other's next
// SEEK and SKIP meet.
TEST_F(BindMtx, AnotherProcessSeesChangedKeys) {
  built(30);
  curclose();
  arealist.exclusive = 0;
  WORKAREA* w = open(1, "BYNAME");
  ASSERT_FALSE(w->exclusive);
  ASSERT_TRUE(dbfhasindex(w));
  SEEKKEY k;
  // No generated name is "Aaron". Seeking it before the fork makes this process read index nodes
  // that the child's change will outdate.
  k.text = "Aaron";
  k.len = 5;
  ASSERT_EQ(dbfseekkey(w, k, SEEKEXACT), 0);
  ASSERT_EQ(w->recno, RECPASTEND);

  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child opens the table afresh, locks record 17 and renames it. The byte it sends names the
  // step that failed: 1 open, 2 lock, 3 replace, 0 none.
  if (pid == 0) {
    close(pipefd[0]);
    childstart();
    int rc = 0;
    if (selectno(1) || curuse(dbfpath.c_str(), "BYNAME")) rc = 1;
    WORKAREA* c = arealist.cur;
    if (!rc) {
      dbfgoto(c, 17);
      if (!currlock(0)) rc = 2;
    }
    if (!rc) {
      curreplace("NAME", "Aaron");
      if (lasterror) rc = 3;
      curunlock();
      curclose();
    }
    char b = char(rc);
    (void)!write(pipefd[1], &b, 1);
    // Ends the child without running destructors, so its copy of the fixture does not delete the
    // directory that the parent still uses.
    _exit(rc);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 and the
  // test fail, where it would otherwise wait forever.
  close(pipefd[1]);
  char b = 9;
  ASSERT_EQ(read(pipefd[0], &b, 1), 1);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(b, 0) << "child step " << int(b);
  rows[16].name = "Aaron";
  ASSERT_EQ(dbfseekkey(w, k, SEEKEXACT), 0);
  EXPECT_EQ(w->recno, 17u);
  EXPECT_EQ(walk(w), order(0));
  ASSERT_EQ(dbforderset(w, 4), 0);
  EXPECT_EQ(walkback(w), order(3));
}

// Exclusive use writes index nodes back lazily; COMMIT puts them on the disk, so a kill right
// after it loses nothing.
TEST_F(BindMtx, KillAfterCommitLosesNoAcknowledgedKey) {
  built(200);
  curclose();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WORKAREA* c = open(1, "BYNAME");
    // Without write-back caching the test would pass whether or not COMMIT flushed anything, so
    // the child gives up with 1 if it is off.
    if (!c || !mtxbindprod(c) || !mtxbindprod(c)->cache.writeback) _exit(1);
    for (uint32_t r = 1; r <= 200; r += 3) {
      dbfgoto(c, int32_t(r));
      curreplace("NAME", ("Q" + std::to_string(r)).c_str());
      curreplace("CITY", ("C" + std::to_string(r % 7)).c_str());
    }
    for (int i = 0; i < 150; i++) curappend();
    curcommit();
    if (lasterror) _exit(2);
    // SIGKILL cannot be caught, so no close or destructor gets to write anything more; only what
    // COMMIT put out is left. Exit code 3 would mean that the kill itself failed.
    kill(getpid(), SIGKILL);
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  // The child changed only its own copy of memory, so the parent repeats the same changes in its
  // rows before comparing them with the file.
  for (uint32_t r = 1; r <= 200; r += 3) {
    rows[r - 1].name = "Q" + std::to_string(r);
    rows[r - 1].city = "C" + std::to_string(r % 7);
  }
  for (int i = 0; i < 150; i++) rows.push_back({"", "", ""});
  checkfile();
}

// COMMIT flushes in place: the whole-table lock it was given stays held.
TEST_F(BindMtx, CommitKeepsTheTableLock) {
  built(5);
  curclose();
  arealist.exclusive = 0;
  open(1, "BYNAME");
  // Takes the whole-table lock in shared use; the replace and commit that follow run under it, and
  // the child then tries for the same lock.
  ASSERT_TRUE(curflock(0));
  curreplace("NAME", "Kept");
  curcommit();
  ASSERT_EQ(lasterror, 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    childstart();
    if (selectno(1) || curuse(dbfpath.c_str())) _exit(1);
    // 2 means the child got the lock, 1 that it could not open the table; 0 is the wanted refusal.
    _exit(curflock(0) ? 2 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other copy must not get the table lock";
}

}  // namespace
