// One table-layer suite over every edition's index binding: index building from tag-list
// texts, orders, SEEK, SKIP in both directions on ascending and descending tags, scopes,
// filters and DELETED, position fractions, REINDEX, key upkeep on REPLACE and APPEND, another
// process's changes, damaged index files, outside readers of the files we write, and builds
// sorted in runs past the sort memory budget.
// What differs between editions comes from the traits table, never from copies of tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "lang/keyword.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/arealist.h"
#include "table/bindxi.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/exprhooks.h"
#include "table/indexbind.h"
#include "table/tableerr.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"
#include "xindex/xindex.h"

namespace {

constexpr uint32_t END = RECPASTEND;

// What differs between the editions.
struct TRAITS {
  const char* name;
  const char* ext;           // production index extension
  int pastbound;             // SKIP forward over the bottom bound
  int beforebound;           // SKIP backward over the top bound
  bool descdupsreversed;     // equal keys of a descending tag come in falling record order
  const char* dumptype;      // index_dump's type for character tags; null: no outside reader
  bool tagnamesfold;         // tag names are found whatever their case
  bool seekasksfilter;       // SEEK passes over records the filter rejects with DELETED off
  bool scopeendsexact;       // positions at the ends of a scope are exactly 0 and 1
  bool uniquedropsdups;      // a unique tag holds one record per key
  bool refuses221;           // a key expression of 221 characters (blanks too) is refused
  bool rekeysaftercrash;     // key changes are written through: a crash is repaired record by record
};
const TRAITS EDITIONS[] = {
    {"CDX", ".CDX", 301, 302, true, "char", true, false, true, true, true, true},
    {"MDX", ".MDX", 301, 302, false, "char", true, false, true, true, true, true},
    // Tag names are compared byte for byte; steps and SEEK pass over filtered records; the
    // scope's ends are positions of the bound keys; every record has an entry in every tag;
    // expressions are stored without blanks, up to 255 characters.
    // Exclusive key changes wait in the index's own write-back cache.
    {"MTX", ".MTX", 304, 304, false, nullptr, false, true, false, false, false, false},
};

void PrintTo(const TRAITS& t, std::ostream* os) { *os << t.name; }

struct ROW {
  const char* name;
  const char* amount;
  const char* city;
};
// The 10-record fixture; record 5's amount is a negative zero, equal to record 3's.
const ROW ROWS[] = {
    {"Delta", "40.00", "TPE"},  {"alpha", "-5.00", "KHH"}, {"Echo", "0.00", "TPE"},
    {"bravo", "12.50", "TNN"},  {"Golf", "-0.00", "HSZ"},  {"charlie", "7.00", "KHH"},
    {"Foxtrot", "99.00", "ILA"}, {"hotel", "3.00", "TPE"},  {"India", "55.00", "PIF"},
    {"juliet", "20.00", "NTC"},
};
const std::vector<DBFCOL> COLS = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"CITY", 'C', 3}};
const char* TAGLIST = "NAME\tUPPER(NAME)\nAMT\tAMOUNT\t1\nCITY\tCITY\t0\t1\n";

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

class Editions : public ::testing::TestWithParam<TRAITS> {
 protected:
  TempDir dir;
  std::string table = dir.file("PEOPLE.DBF");
  WORKAREA* w = nullptr;

  void SetUp() override {
    enginereset();
    kwtable.rows[keywordfind("UPPER")].handler = testupper;
    arealistreset();
    resolveset.tmpdir = dir.path;
    if (editioninstall(GetParam().name) != 0) GTEST_SKIP() << GetParam().name << " not built in";
  }
  void TearDown() override {
    arealistreset();
    resolvereset();
    editionset(EDITION_CDX);
    indexfactoryset(nullptr);
    filtercompilerset(nullptr);
    enginereset();
  }

  void writetable(size_t n) {
    std::vector<std::vector<std::string>> cells;
    for (size_t i = 0; i < n; i++) cells.push_back({ROWS[i].name, ROWS[i].amount, ROWS[i].city});
    writebytes(table, dbfbytes(COLS, cells));
  }
  // The fixture table (n records) in area 1, indexed by TAGLIST.
  void build(size_t n = 10) {
    writetable(n);
    use();
    ASSERT_EQ(curindexbuild(w, TAGLIST, BUILDPROD), 0) << reportlog().num << reportlog().text;
  }
  void use(const char* tag = nullptr) {
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(table.c_str(), tag), 0);
    w = arealist.cur;
  }
  void reopen(const char* tag = nullptr) {
    curuse("");
    use(tag);
  }
  // Records from GO TOP to the end, or from GO BOTTOM to the start.
  std::vector<uint32_t> walk(bool backward = false) {
    std::vector<uint32_t> got;
    lasterror = 0;
    if (backward) dbfgobottom(w);
    else dbfgotop(w);
    while (w->recno != 0 && w->recno != END && got.size() < 50) {
      got.push_back(w->recno);
      dbfskip(w, backward ? -1 : 1);
    }
    return got;
  }
  // The expected order of a tag over the records of the model.
  std::vector<uint32_t> model(const std::vector<std::string>& names, const std::vector<double>& amounts,
                              int tag, std::vector<uint32_t> skip = {}) {
    std::vector<uint32_t> recs;
    for (uint32_t r = 1; r <= names.size(); r++)
      if (std::find(skip.begin(), skip.end(), r) == skip.end()) recs.push_back(r);
    if (tag == 1) {
      std::stable_sort(recs.begin(), recs.end(), [&](uint32_t a, uint32_t b) {
        return upper(names[a - 1]) < upper(names[b - 1]);
      });
    } else {
      bool rev = GetParam().descdupsreversed;
      std::stable_sort(recs.begin(), recs.end(), [&](uint32_t a, uint32_t b) {
        double x = amounts[a - 1], y = amounts[b - 1];
        if (x != y) return x > y;
        return rev ? a > b : a < b;
      });
    }
    return recs;
  }
  std::vector<std::string> names() {
    std::vector<std::string> v;
    for (const ROW& r : ROWS) v.push_back(r.name);
    return v;
  }
  std::vector<double> amounts() {
    std::vector<double> v;
    for (const ROW& r : ROWS) v.push_back(std::stod(r.amount));
    return v;
  }
  int seek(const char* key, int mode = SEEKEXACT) {
    SEEKKEY k;
    k.text = key;
    k.len = uint32_t(std::strlen(key));
    lasterror = 0;
    return dbfseekkey(w, k, mode);
  }
  int seeknum(double v) {
    SEEKKEY k;
    k.numeric = true;
    k.num = v;
    lasterror = 0;
    return dbfseekkey(w, k, SEEKEXACT);
  }
  std::string name(int i = 0) {
    char* v = nullptr;
    char t = 0;
    dbfreadrec(w, int32_t(w->recno));
    dbfgetfield(w, i, &v, &t);
    std::string s = v ? std::string(v, w->fields[i].width) : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Another station sharing the table: a forked process (pid 0 in it) that writes to ready[1]
  // and reads go[0]; the test's process the other ends.
  pid_t forkstation(int ready[2], int go[2]) {
    curuse("");
    arealist.exclusive = 0;
    if (pipe(ready) != 0 || pipe(go) != 0) return -1;
    pid_t pid = fork();
    close(pid == 0 ? ready[0] : ready[1]);
    close(pid == 0 ? go[1] : go[0]);
    return pid;
  }
  // The station's own open of the table, in area 1 in the order of tag.
  WORKAREA* stationuse(const char* tag) {
    selectno(1);
    curuse(table.c_str(), tag);
    return arealist.cur;
  }
  // Waits for the station: whether it ended with 0.
  bool stationdone(pid_t pid, int ready[2], int go[2]) {
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    close(go[1]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST_P(Editions, BuildFromTagListOrdersAndTagInformation) {
  build();
  EXPECT_TRUE(pfexists((dir.file("PEOPLE") + GetParam().ext).c_str()));
  EXPECT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbftagcount(w), 3);
  EXPECT_EQ(dbfordernum(w), 1);
  EXPECT_STREQ(ctypetext(dbftagname(w, 2)), "AMT");
  EXPECT_STREQ(ctypetext(dbftagexpr(w, 1)), "UPPER(NAME)");
  EXPECT_TRUE(dbftagattr(w, 2));
  EXPECT_FALSE(dbftagattr(w, 1));
  EXPECT_TRUE(dbftagunique(w, 3));
  EXPECT_FALSE(dbftagunique(w, 1));
  EXPECT_EQ(dbfuniquetag(w), 3);
  // Orders by number and by name; a bad one keeps the order.
  EXPECT_EQ(dbforderset(w, 4), 156);
  EXPECT_EQ(dbfordernum(w), 1);
  EXPECT_EQ(dbfordertag(w, GetParam().tagnamesfold ? "amt" : "AMT"), 0);
  EXPECT_EQ(dbfordernum(w), 2);
  EXPECT_EQ(dbfordertag(w, "NOSUCH"), 156);
  EXPECT_EQ(dbfordernum(w), 2);
  EXPECT_EQ(dbforderset(w, 0), 0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The tag map: each field carries the bits of the tags that use it.
  EXPECT_EQ(w->fields[0].tagbits[0], 1);
  EXPECT_EQ(w->fields[1].tagbits[0], 2);
  EXPECT_EQ(w->fields[2].tagbits[0], 4);
  // The production index opens with the table, in natural order or the order named.
  reopen();
  EXPECT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbfordernum(w), 0);
  reopen("AMT");
  EXPECT_EQ(dbfordernum(w), 2);
  EXPECT_EQ(w->fields[1].tagbits[0], 2);
}

TEST_P(Editions, SkipBothWaysOnAscendingAndDescendingTags) {
  build();
  std::vector<uint32_t> byname = model(names(), amounts(), 1);
  EXPECT_EQ(walk(), byname);
  std::reverse(byname.begin(), byname.end());
  EXPECT_EQ(walk(true), byname);
  dbfordertag(w, "AMT");
  std::vector<uint32_t> byamount = model(names(), amounts(), 2);
  EXPECT_EQ(walk(), byamount);
  std::reverse(byamount.begin(), byamount.end());
  EXPECT_EQ(walk(true), byamount);
  // SKIP n counts keys; past either end.
  dbfordertag(w, "NAME");
  dbfgotop(w);
  EXPECT_EQ(dbfskip(w, 3), 0);
  EXPECT_EQ(name(), "Delta");
  EXPECT_EQ(dbfskip(w, -2), 0);
  EXPECT_EQ(name(), "bravo");
  EXPECT_EQ(dbfskip(w, -5), DBF_BEFORETOP);
  EXPECT_EQ(w->recno, 0u);
  dbfgobottom(w);
  EXPECT_EQ(dbfskip(w, 1), DBF_PASTEND);
  EXPECT_EQ(w->recno, END);
}

// A key above the leaves that a cut left stale (an interior entry lower than its child's keys)
// misleads a SEEK though every leaf is whole and in order: the index check finds it, so the
// repair after a cut rebuilds the index.
TEST_P(Editions, AStaleKeyAboveTheLeavesFailsTheCheck) {
  if (std::string(GetParam().name) != "CDX") GTEST_SKIP() << "the page layout written here is the CDX one";
  std::vector<std::vector<std::string>> cells;
  for (int i = 0; i < 2000; i++) {
    char name[11];
    std::snprintf(name, sizeof name, "N%05d", i);
    cells.push_back({name, "1", "ABC"});
  }
  writebytes(table, dbfbytes(COLS, cells));
  use();
  ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0);
  EXPECT_EQ(dbfindexcheck(w), "");
  curuse("");
  const std::string cdx = dir.file("PEOPLE.CDX");
  std::string bytes = readbytes(cdx);
  size_t root = std::string::npos;   // the tag's root: the one interior page
  for (size_t p = 512; p + 512 <= bytes.size(); p += 512)
    if (uint8_t(bytes[p]) == 1 && bytes[p + 1] == 0 && uint8_t(bytes[p + 2]) >= 2) root = p;
  ASSERT_NE(root, std::string::npos);
  bytes.replace(root + 12, 6, "N00000");   // the first child's key lowered to the first key
  writebytes(cdx, bytes);
  use();
  EXPECT_NE(dbfindexcheck(w), "");
  curuse("");
}

TEST_P(Editions, SeekExactSoftNumericAndNegativeZero) {
  build();
  EXPECT_EQ(seek("ECHO"), 0);
  EXPECT_EQ(w->recno, 3u);
  EXPECT_EQ(seek("FO"), 0);   // a prefix
  EXPECT_EQ(w->recno, 7u);
  seek("EZ");
  EXPECT_EQ(w->recno, END);
  seek("EZ", SEEKSOFT);
  EXPECT_EQ(w->recno, 7u);
  seek("ZZ", SEEKSOFT);
  EXPECT_EQ(w->recno, END);
  dbfordertag(w, "AMT");
  seeknum(55);
  EXPECT_EQ(w->recno, 9u);
  seeknum(-0.0);   // -0 and +0 are one key
  uint32_t first = w->recno;
  EXPECT_TRUE(first == 3 || first == 5) << first;
  dbfskip(w, 1);
  EXPECT_EQ(w->recno, first == 3 ? 5u : 3u);
  seeknum(1);
  EXPECT_EQ(w->recno, END);
  // Natural order and no index.
  dbforderset(w, 0);
  EXPECT_EQ(seek("ECHO"), 155);
}

// Quirks of the moves, on the 10-record fixture.
TEST_P(Editions, QuirksTable) {
  build();
  dbfgoto(w, 4);
  dbfdelete(w);   // bravo: the only key BRAVO
  dbfgoto(w, 2);
  arealist.deleted = 0;
  seek("BRAVO");
  EXPECT_EQ(w->recno, 4u);   // DELETED off: the deleted match stands
  arealist.deleted = 1;
  seek("BRAVO");
  EXPECT_EQ(w->recno, END);  // DELETED on: past the end
  seek("BRAVO", SEEKSOFT);
  EXPECT_EQ(w->recno, 6u);   // soft: on to CHARLIE
  // SKIP 0 moves forward one key.
  seek("ALPHA");
  EXPECT_EQ(dbfskip(w, 0), 0);
  EXPECT_EQ(w->recno, 6u);   // bravo is deleted
  // NEXT 3 from record 0 takes two records.
  dbfgoto(w, 0);
  dbfscopestart(w, 3);
  std::vector<uint32_t> got;
  while (dbfscopenext(w) == 0) got.push_back(w->recno);
  EXPECT_EQ(got, (std::vector<uint32_t>{2, 6}));
  // A filter: only what it holds, in order.
  arealist.deleted = 0;
  ASSERT_EQ(dbfsetfilter(w, "AMOUNT > 10"), 0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{4, 1, 7, 9, 10}));   // bravo is deleted, DELETED off
  // The filter is not asked by SEEK while DELETED is off.
  seek("ECHO");
  EXPECT_EQ(w->recno, GetParam().seekasksfilter ? END : 3u);
  arealist.deleted = 1;
  seek("ECHO");
  EXPECT_EQ(w->recno, END);
}

TEST_P(Editions, ScopesBoundTheMoves) {
  build();
  dbfsetscope(w, "C", "F");   // CHARLIE .. FOXTROT
  EXPECT_EQ(walk(), (std::vector<uint32_t>{6, 1, 3, 7}));
  EXPECT_EQ(walk(true), (std::vector<uint32_t>{7, 3, 1, 6}));
  dbfgobottom(w);
  EXPECT_EQ(dbfskip(w, 1), GetParam().pastbound);
  EXPECT_EQ(w->recno, END);
  dbfgotop(w);
  EXPECT_EQ(dbfskip(w, -1), GetParam().beforebound);
  EXPECT_EQ(w->recno, 0u);
  // Position within the scope: the ends are 0 and 1.
  dbfgotop(w);
  double top = dbfposition(w, 0);
  dbfgobottom(w);
  double bottom = dbfposition(w, 0);
  if (GetParam().scopeendsexact) {
    EXPECT_DOUBLE_EQ(top, 0);
    EXPECT_DOUBLE_EQ(bottom, 1);
  } else {
    EXPECT_LT(top, 0.2);
    EXPECT_GT(bottom, 0.8);
  }
  // Descending numeric tag: the bounds follow its direction.
  dbfordertag(w, "AMT");
  dbfsetscope(w, "40", "3");
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 10, 4, 6, 8}));
  dbfsetscope(w, nullptr, nullptr);
  // A scope nothing falls in.
  dbfordertag(w, "NAME");
  dbfsetscope(w, "X", "Y");
  dbfgotop(w);
  EXPECT_EQ(w->recno, END);
}

// Records appended without key upkeep (APPEND FROM) get their keys in one pass afterwards.
TEST_P(Editions, AddKeysAfterBulkAppend) {
  build();
  curuse("");
  arealist.indexopen = 0;   // appended without the index
  use();
  for (const char* n : {"Aaron", "Zed"}) {
    ASSERT_EQ(dbfappend(w), 0);
    ASSERT_EQ(dbfputfield(w, 0, n), 0);
    ASSERT_EQ(dbfputfield(w, 2, "ZZZ"), 0);
  }
  arealist.indexopen = 1;
  reopen("NAME");
  EXPECT_EQ(walk().size(), 10u);
  ASSERT_EQ(dbfaddkeys(w, 10), 0);
  std::vector<uint32_t> got = walk();
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got.front(), 11u);
  EXPECT_EQ(got.back(), 12u);
  dbfordertag(w, "CITY");
  dbfgobottom(w);
  EXPECT_EQ(w->recno, GetParam().uniquedropsdups ? 11u : 12u);   // unique: the first ZZZ
}

// Group steps of browse windows over a key prefix, and the current key.
TEST_P(Editions, GroupSteps) {
  build();
  dbfordertag(w, "CITY");   // unique: HSZ 5, ILA 7, KHH 2, NTC 10, PIF 9, TNN 4, TPE 1
  dbfgoto(w, 5);
  std::vector<uint32_t> got;
  while (w->recno != END && got.size() < 10) {
    skipkeygroup(w, 1, 0);
    got.push_back(w->recno);
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{7, 2, 10, 9, 4, END}));
  dbfgoto(w, 1);
  skipkeygroup(w, 1, 0x80);   // back into TNN's group, to its first record
  EXPECT_EQ(w->recno, 4u);
  skipkeygroup(w, 1, 0x80);
  EXPECT_EQ(w->recno, 9u);
  dbfordertag(w, "NAME");
  dbfgoto(w, 2);
  EXPECT_STREQ(ctypetext(dbfcurkey(w)), "ALPHA     ");
  EXPECT_EQ(dbfcommit(w), 0);
}

TEST_P(Editions, PositionFractions) {
  build();
  dbfgotop(w);
  EXPECT_DOUBLE_EQ(dbfposition(w, 0), 0);
  dbfgobottom(w);
  EXPECT_DOUBLE_EQ(dbfposition(w, 0), 1);
  seek("ECHO");   // fifth of ten keys
  double p = dbfposition(w, 0);
  EXPECT_GT(p, 0.3);
  EXPECT_LT(p, 0.6);
  int32_t r = dbfgoposition(w, 1);
  EXPECT_EQ(r, 10);   // JULIET, the last name
  EXPECT_EQ(dbfposition(w, 11), 1);
  EXPECT_EQ(dbfposition(w, -1), 0);
}

// In an order, fractions within 0.05 of either end are reported as the end.
TEST_P(Editions, FractionsNearTheEndsSnap) {
  std::vector<std::vector<std::string>> cells;
  for (int i = 0; i < 30; i++) cells.push_back({"N" + std::to_string(100 + i), "1", "TPE"});
  writebytes(table, dbfbytes(COLS, cells));
  use();
  ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0);
  EXPECT_DOUBLE_EQ(dbfposition(w, 2), 0);    // about 0.034
  EXPECT_DOUBLE_EQ(dbfposition(w, 29), 1);   // about 0.966
  EXPECT_NEAR(dbfposition(w, 15), 14.0 / 29, 0.05);
  dbforderset(w, 0);
  EXPECT_DOUBLE_EQ(dbfposition(w, 2), 1.0 / 29);   // natural order does not snap
}

TEST_P(Editions, EmptyAndOneRecordTables) {
  build(0);
  EXPECT_EQ(dbfgotop(w), 0);
  EXPECT_EQ(w->recno, 1u);   // EOF, not BOF
  EXPECT_TRUE(dbfeof(w));
  EXPECT_FALSE(dbfbof(w));
  dbfgobottom(w);
  EXPECT_EQ(w->recno, END);
  seek("A", SEEKSOFT);
  EXPECT_EQ(w->recno, END);
  curuse("");
  build(1);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(walk(true), (std::vector<uint32_t>{1}));
  EXPECT_DOUBLE_EQ(dbfposition(w, 1), 1);
}

// REPLACE and APPEND keep every tag in step; REINDEX gives what a fresh build gives.
TEST_P(Editions, KeysFollowChangesAndReindexEqualsFreshBuild) {
  build();
  std::vector<std::string> n = names();
  std::vector<double> a = amounts();
  dbfgoto(w, 2);
  ASSERT_EQ(dbfputfield(w, 0, "Zulu"), 0);
  n[1] = "Zulu";
  dbfgoto(w, 9);
  ASSERT_EQ(dbfputfield(w, 1, "-77"), 0);
  a[8] = -77;
  ASSERT_EQ(dbfappend(w), 0);
  ASSERT_EQ(dbfputfield(w, 0, "kilo"), 0);
  ASSERT_EQ(dbfputfield(w, 1, "8"), 0);
  ASSERT_EQ(dbfputfield(w, 2, "TPE"), 0);   // a city already held: the unique tag keeps record 1
  n.push_back("kilo");
  a.push_back(8);
  dbfordertag(w, "NAME");
  EXPECT_EQ(walk(), model(n, a, 1));
  dbfordertag(w, "AMT");
  EXPECT_EQ(walk(), model(n, a, 2));
  dbfordertag(w, "CITY");
  std::vector<uint32_t> cities = walk();
  EXPECT_EQ(cities.size(), GetParam().uniquedropsdups ? 7u : 11u);   // one record per city
  EXPECT_EQ(seek("TPE"), 0);
  EXPECT_EQ(w->recno, 1u);
  EXPECT_EQ(dbfindexcheck(w), "");

  ASSERT_EQ(dbfreindexall(w), 0);
  EXPECT_EQ(dbfindexcheck(w), "");
  for (const char* tag : {"NAME", "AMT", "CITY"}) {
    dbfordertag(w, tag);
    std::vector<uint32_t> after = walk();
    EXPECT_EQ(after, tag[0] == 'N' ? model(n, a, 1) : tag[0] == 'A' ? model(n, a, 2) : cities) << tag;
  }
  // REINDEX needs the table exclusive.
  curuse("");
  arealist.exclusive = 0;
  use();
  reportlogreset();
  EXPECT_EQ(dbfreindexall(w), 128);
}

// Writes to the index file the observer saw (files ending in indexext).
int indexwrites = 0;
std::string indexext;
void indexwriteobserver(const char* op, int h, const char*) {
  if (std::string(op) != "write" || h < 0) return;
  std::error_code ec;
  const std::string f = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(h), ec).string();
  indexwrites += f.size() >= indexext.size() && f.compare(f.size() - indexext.size(), indexext.size(), indexext) == 0;
}

// An exclusive run of APPEND and REPLACEs: every read of the index in between (SEEK, SKIP in a
// tag's order, another tag, the check of every tag) finds each record under its key, a record
// just appended under its blank keys, as the files hold them after COMMIT and a new open. The
// CDX and MDX indexes keep their changed pages until the COMMIT.
TEST_P(Editions, AnExclusiveAppendRunIsReadBeforeItsCommit) {
  arealist.exclusive = 1;
  build();
  std::vector<std::string> n = names();
  std::vector<double> a = amounts();
  indexext = GetParam().ext;
  indexwrites = 0;
  PFFAULT f;
  f.observer = indexwriteobserver;
  pffaultset(f);
  for (int i = 0; i < 30; i++) {
    ASSERT_EQ(dbfappend(w), 0);
    const uint32_t r = w->recno;
    n.push_back("");
    a.push_back(0);
    if (i % 10 == 3) {   // before its REPLACEs
      EXPECT_EQ(dbfindexcheck(w), "") << i;
      dbfordertag(w, "NAME");
      EXPECT_EQ(walk(), model(n, a, 1)) << i;
      dbfordertag(w, "AMT");
      EXPECT_EQ(walk(), model(n, a, 2)) << i;
      dbfgoto(w, int32_t(r));
    }
    const std::string name = std::string(1, char('a' + i * 7 % 26)) + std::to_string(i);
    ASSERT_EQ(dbfputfield(w, 0, name.c_str()), 0);
    ASSERT_EQ(dbfputfield(w, 1, std::to_string(i % 9 - 4).c_str()), 0);
    ASSERT_EQ(dbfputfield(w, 2, i % 3 ? "RUN" : "TPE"), 0);   // the unique tag keeps the first
    n.back() = name;
    a.back() = i % 9 - 4;
    dbfordertag(w, "NAME");
    EXPECT_EQ(seek(upper(name).c_str()), 0) << name;
    EXPECT_EQ(w->recno, r) << name;
    if (i % 10 == 7) {
      EXPECT_EQ(walk(), model(n, a, 1)) << i;
      dbfordertag(w, "AMT");
      EXPECT_EQ(walk(true), [v = model(n, a, 2)] { return std::vector<uint32_t>(v.rbegin(), v.rend()); }()) << i;
      EXPECT_EQ(dbfindexcheck(w), "") << i;
    }
  }
  if (std::string(GetParam().name) != "MTX") {
    EXPECT_EQ(indexwrites, 0);
  }
  ASSERT_EQ(dbfcommit(w), 0);
  EXPECT_GT(indexwrites, 0);
  pffaultclear();
  reopen("NAME");
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_EQ(walk(), model(n, a, 1));
}

// A tag on a text field alone holds what the expression gives for each record, a value with a
// NUL byte included, however the field's name is written.
TEST_P(Editions, AFieldAloneKeysAsItsExpression) {
  const std::vector<std::vector<std::string>> cells = {
      {"delta"}, {std::string("al\0pha", 6)}, {std::string("\0zz", 3)}, {"bravo"}, {"Al"}};
  writebytes(table, dbfbytes(COLS, cells));
  use();
  for (const char* expr : {"NAME", " name ", "Name"}) {
    ASSERT_EQ(curindexbuild(w, (std::string("N\t") + expr + "\n").c_str(), BUILDPROD), 0) << expr;
    EXPECT_EQ(dbfindexcheck(w), "") << expr;
    EXPECT_EQ(walk(), (std::vector<uint32_t>{3, 5, 2, 4, 1})) << expr;
  }
}

// A tag over a text field alone takes its keys from the records' bytes, the evaluator asked for
// the first record's key only (as a check): a field named in Big5 too, found by the name rule
// that upper-cases whole characters (a second byte 'a' stays).
const char* (*realtext)(ARRAY&) = nullptr;
int textcalls = 0;
const char* countedtext(ARRAY& code) {
  textcalls++;
  return realtext(code);
}

TEST_P(Editions, ALoneTextFieldIsKeyedFromTheRecords) {
  if (std::string(GetParam().name) == "MTX") GTEST_SKIP() << "its key compiler reads every key";
  realtext = exprhooks.text;
  struct Restore {
    ~Restore() { exprhooks.text = realtext; }
  } restore;
  exprhooks.text = countedtext;
  const std::string big5 = "\xAB\xC8\xA4\x61";
  const std::vector<std::vector<std::string>> cells = {{"delta"}, {"alpha"}, {"charlie"}, {"bravo"}};
  for (const std::string& field : {std::string("NAME"), big5}) {
    writebytes(table, dbfbytes({{field, 'C', 10}}, cells));
    use();
    for (const std::string& expr : {field, " " + field + " "}) {
      textcalls = 0;
      ASSERT_EQ(curindexbuild(w, ("N\t" + expr + "\n").c_str(), BUILDPROD), 0) << reportlog().text;
      EXPECT_EQ(textcalls, 1) << expr;
      EXPECT_EQ(dbfindexcheck(w), "") << expr;
      EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 4, 3, 1})) << expr;
    }
    curuse("");
  }
}

// The index check finds a key left behind, a record without keys and a record keyed twice;
// asked for every key, also a key a unique tag lost.
TEST_P(Editions, IndexCheckFindsWhatIsOutOfStep) {
  struct CASE {
    const char* what;
    void (*spoil)(WORKAREA* w);
    const char* finds;
    bool every = false;
  };
  const CASE cases[] = {
      {"field written past its keys",
       [](WORKAREA* w) {
         dbfgoto(w, 4);
         dbfwritefield(w, 0, "Aaron     ");
       },
       "(record 4): a key the record does not have"},
      {"keys removed", [](WORKAREA* w) {
         dbfgoto(w, 6);
         dbfupdkeys(w, 1, 0);
       },
       "record 6 has no entry"},
      {"keys of a change never written", [](WORKAREA* w) {
         dbfgoto(w, 5);
         dbfreadrec(w, 5);
         std::memcpy(dbffieldptr(w, 0), "Zed       ", 10);
         dbfupdkeys(w, 0, 1);
       },
       "(record 5): "},
      {"the only key of a city removed", [](WORKAREA* w) {
         dbfgoto(w, 5);
         dbfupdkeys(w, 2, 0);
       },
       "tag 3: record 5's key is held by no entry", true},
  };
  for (const CASE& c : cases) {
    if (c.every && !GetParam().uniquedropsdups) continue;
    build();
    EXPECT_EQ(dbfindexcheck(w, c.every), "") << c.what;
    dbfgoto(w, 1);
    c.spoil(w);
    std::string found = dbfindexcheck(w, c.every);
    EXPECT_NE(found.find(c.finds), std::string::npos) << c.what << ":\n" << found;
    curuse("");
  }
}

TEST_P(Editions, DamagedOrMissingIndexLeavesTheTableOpen) {
  build();
  curuse("");
  std::string index = dir.file("PEOPLE") + GetParam().ext;
  writebytes(index, std::string(1024, 'x'));
  reportlogreset();
  use();
  EXPECT_FALSE(dbfhasindex(w));
  EXPECT_EQ(reportlog().num, 150);
  EXPECT_EQ(walk().size(), 10u);
  curuse("");
  pfremove(index.c_str());
  reportlogreset();
  ASSERT_EQ(selectno(1), 0);
  EXPECT_EQ(curuse(table.c_str(), "NAME"), 0);
  w = arealist.cur;
  EXPECT_EQ(reportlog().num, 151);
  EXPECT_FALSE(dbfhasindex(w));
  // Key expressions: 220 characters build, 221 are refused with 148.
  std::string e220 = "NAME" + std::string(216, ' ');
  std::string e221 = e220 + " ";
  EXPECT_EQ(curindexbuild(w, ("LONG\t" + e220 + "\n").c_str(), BUILDPROD), 0);
  EXPECT_EQ(curindexbuild(w, ("LONG\t" + e221 + "\n").c_str(), BUILDPROD), GetParam().refuses221 ? 148 : 0);
  EXPECT_TRUE(dbfhasindex(w));   // the index built before stays
  EXPECT_STREQ(ctypetext(dbftagname(w, 1)), "LONG");
}

// The files the table layer makes beside a table are never opened through a link planted at
// their names (another station may plant one in a shared folder): the link's target stays as it
// was, and a change that cannot make its file is refused.
TEST_P(Editions, FilesBesideTheTableAreNeverOpenedThroughALink) {
  std::string victim = dir.file("VICTIM.TXT");
  std::string index = dir.file("PEOPLE") + GetParam().ext;
  struct CASE {
    const char* what;
    std::string link;
    std::function<int()> change;
  };
  auto replace = [&] {
    dbfgoto(w, 4);
    return dbfputfield(w, 0, "Zed");
  };
  auto pack = [&](int safe) {
    dbfgoto(w, 2);
    dbfdelete(w);
    arealist.safe = safe;
    int r = curpack(true);
    arealist.safe = 1;
    return r;
  };
  const CASE cases[] = {
      {"intent, exclusive", dir.file("PEOPLE.IXJ"), replace},
      {"intent, shared", dir.file("PEOPLE.IXJ"), [&] {
         curuse("");
         arealist.exclusive = 0;
         use();
         int r = currlock(1) ? replace() : -1;
         curunlock();
         return r;
       }},
      {"PACK through a copy", dir.file("PEOPLE.BAK"), [&] { return pack(1); }},
      {"PACK in place", dir.file("PEOPLE.PKJ"), [&] { return pack(0); }},
      {"INDEX ON", index + "$", [&] { return curindexbuild(w, TAGLIST, BUILDPROD); }},
  };
  for (const CASE& c : cases) {
    build();
    writebytes(victim, std::string(64, 'v'));
    ASSERT_EQ(symlink(victim.c_str(), c.link.c_str()), 0) << c.what;
    reportlogreset();
    int r = c.change();
    EXPECT_EQ(readbytes(victim), std::string(64, 'v')) << c.what;
    // Refused, or done after the link was taken away.
    if (r == 0) EXPECT_FALSE(std::filesystem::is_symlink(c.link)) << c.what;
    else EXPECT_NE(reportlog().num, 0) << c.what;
    curuse("");
    arealist.exclusive = 1;
    std::filesystem::remove(c.link);
    std::filesystem::remove(dir.file("PEOPLE.IXJ"));
  }
}

// PACK of a table with its own memo file under a file-size limit that its memo writes reach:
// the PACK stops with message 140 before its rebuild, leaves no index file half built, and the
// next open finds the table and index in step. A rebuild whose keys do not compile builds
// nothing and keeps the old index.
TEST_P(Editions, AFailedMemoWriteStopsPackBeforeItsRebuild) {
  for (int safe : {0, 1}) {
    SCOPED_TRACE(safe ? "through a copy" : "in place");
    std::string t = dir.file(safe ? "MC.DBF" : "MI.DBF"), base = t.substr(0, t.size() - 4);
    arealist.dbxblock = 32;   // groups of 8 KB: the values of removed records lie in several
    ASSERT_EQ(dbfcreatetext(t.c_str(), "NAME\tC\t6\t0\nNOTE\tM\t10\t0"), 0);
    ASSERT_EQ(selectno(1), 0);
    ASSERT_EQ(curuse(t.c_str(), nullptr), 0);
    w = arealist.cur;
    for (int i = 1; i <= 12; i++) {
      curappend();
      curreplace("NAME", ("R" + std::to_string(i)).c_str());
      curreplace("NOTE", std::string(4000, char('a' + i)).c_str());
      if (i % 3 == 0) curdelete();
    }
    ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0);
    ASSERT_EQ(dbfcommit(w), 0);
    PFFAULT f;
    f.limit = 20000;   // the table and its index lie below it, the memo file reaches past it
    pffaultset(f);
    arealist.safe = safe;
    reportlogreset();
    int r = curpack(true);
    pffaultclear();
    arealist.safe = 1;
    EXPECT_EQ(r, 140);
    EXPECT_EQ(reportlog().num, 140);
    curuse("");
    EXPECT_FALSE(pfexists((base + GetParam().ext + "$").c_str()));
    ASSERT_EQ(curuse(t.c_str(), nullptr), 0);
    w = arealist.cur;
    EXPECT_EQ(dbfreccount(w), 8);
    EXPECT_TRUE(dbfhasindex(w));
    EXPECT_EQ(dbfindexcheck(w), "");
    curuse("");
    EXPECT_FALSE(pfexists((base + ".IXJ").c_str()));
  }
  build();
  auto compile = exprhooks.compile;
  exprhooks.compile = [](const char*) -> ARRAY* { return nullptr; };
  dbfreindexall(w);
  exprhooks.compile = compile;
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_FALSE(pfexists((dir.file("PEOPLE") + GetParam().ext + "$").c_str()));
}

// The table cut short behind its index (records 7 to 10 gone, their keys kept): a walk meets an
// entry of no record and stops there with message 150, in either direction and for SEEK.
TEST_P(Editions, AnEntryOfNoRecordStopsTheWalkWithMessage150) {
  build();
  curuse("");
  writetable(6);
  use("NAME");
  struct CASE {
    const char* what;
    std::function<std::vector<uint32_t>()> run;
    std::vector<uint32_t> got;   // what the walk returned before the damage
  };
  const CASE cases[] = {
      {"forwards", [&] { return walk(); }, {2, 4, 6, 1, 3}},
      {"backwards", [&] { return walk(true); }, {}},
      {"SEEK", [&] {
         seek("FOX");
         return std::vector<uint32_t>{};
       }, {}},
  };
  for (const CASE& c : cases) {
    reportlogreset();
    EXPECT_EQ(c.run(), c.got) << c.what;
    EXPECT_EQ(reportlog().num, 150) << c.what;
    EXPECT_EQ(lasterror, 150) << c.what;
    EXPECT_TRUE(w->recno == END || w->recno == 0) << c.what << " " << w->recno;
  }
  // SEEK of a key whose record is there is not disturbed.
  EXPECT_EQ(seek("CHARLIE"), 0);
  EXPECT_EQ(w->recno, 6u);
}

// Another process's key change is seen by this process's next SEEK and SKIP.
TEST_P(Editions, AnotherProcessChangesKeys) {
  build();
  int ready[2], go[2];
  pid_t pid = forkstation(ready, go);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WORKAREA* c = stationuse("NAME");
    SEEKKEY k;
    k.text = "ALPHA";
    k.len = 5;
    dbfseekkey(c, k, SEEKEXACT);
    char b = c->recno == 2 ? 'r' : 'x';
    if (write(ready[1], &b, 1) != 1) _exit(3);
    if (read(go[0], &b, 1) != 1) _exit(3);
    k.text = "ZULU";
    k.len = 4;
    dbfseekkey(c, k, SEEKEXACT);
    bool seen = c->recno == 2;
    dbfgotop(c);   // ALPHA is gone: BRAVO leads
    bool skipped = c->recno == 4;
    _exit(seen && skipped ? 0 : 1);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  EXPECT_EQ(b, 'r');
  use("NAME");
  dbfgoto(w, 2);
  ASSERT_TRUE(currlock(1));
  ASSERT_EQ(dbfputfield(w, 0, "Zulu"), 0);
  curunlock();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_TRUE(stationdone(pid, ready, go));
}

// A station that holds the table locked, or the index's lock for its own key changes, reads
// the index as it stands when the hold begins: what another station changed between two of
// its holds, or before its own change, is seen by its next SEEK, never a stale answer.
TEST_P(Editions, AnotherStationsChangesBetweenHoldsAreSeen) {
  build();
  int ready[2], go[2];
  pid_t pid = forkstation(ready, go);
  ASSERT_GE(pid, 0);
  if (pid == 0) {   // this station; the test's process is the other
    WORKAREA* c = stationuse("NAME");
    auto found = [c](const char* key) {
      SEEKKEY k;
      k.text = key;
      k.len = uint32_t(std::strlen(key));
      dbfseekkey(c, k, SEEKEXACT);
      return c->recno == END ? 0u : c->recno;
    };
    auto handover = [&](char step) {   // the other station changes a key meanwhile
      char b = step;
      return write(ready[1], &b, 1) == 1 && read(go[0], &b, 1) == 1;
    };
    std::string fails;
    auto expect = [&](bool ok, const char* what) {
      if (!ok) fails += std::string(what) + "; ";
    };
    // Held twice: record 2 becomes ZULU between the holds.
    expect(dbfflock(c, 1) == 0 && found("ALPHA") == 2 && found("ALPHA") == 2, "first hold");
    dbfunlock(c);
    if (!handover('1')) _exit(3);
    expect(dbfflock(c, 1) == 0, "second lock");
    expect(found("ZULU") == 2, "ZULU in the second hold");
    expect(found("ALPHA") == 0, "ALPHA gone in the second hold");
    dbfgotop(c);
    expect(c->recno == 4, "BRAVO leads in the second hold");
    dbfunlock(c);
    // Record 3 becomes XRAY; then this station's own change of record 4 under the index's lock.
    if (!handover('2')) _exit(3);
    dbfgoto(c, 4);
    expect(dbfrlock(c, 1) == 0 && dbfputfield(c, 0, "Yankee") == 0, "own change");
    dbfunlock(c);
    expect(found("XRAY") == 3, "XRAY after the own change");
    expect(found("YANKEE") == 4, "YANKEE after the own change");
    expect(found("ECHO") == 0, "ECHO gone after the own change");
    if (!fails.empty()) std::fprintf(stderr, "%s: %s\n", GetParam().name, fails.c_str());
    _exit(fails.empty() ? 0 : 1);
  }
  use("NAME");
  const struct {
    uint32_t rec;
    const char* name;
  } changes[] = {{2, "Zulu"}, {3, "Xray"}};
  for (const auto& ch : changes) {
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    dbfgoto(w, ch.rec);
    ASSERT_TRUE(currlock(1));
    ASSERT_EQ(dbfputfield(w, 0, ch.name), 0);
    curunlock();
    ASSERT_EQ(write(go[1], "g", 1), 1);
  }
  EXPECT_TRUE(stationdone(pid, ready, go));
  curuse("");
  use("NAME");
  std::vector<std::string> keys;
  for (uint32_t r : walk()) {
    dbfgoto(w, r);
    keys.push_back(upper(name()));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"CHARLIE", "DELTA", "FOXTROT", "GOLF", "HOTEL", "INDIA",
                                            "JULIET", "XRAY", "YANKEE", "ZULU"}));
}

// RLOCK of another record gives up the one held before, its change written and durable first:
// in a chain of record locks (no UNLOCK between them) another station finds each change at once,
// under its key, and may lock the records given up.
TEST_P(Editions, RlockOfAnotherRecordGivesUpTheOneBefore) {
  build();
  int ready[2], go[2];
  pid_t pid = forkstation(ready, go);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WORKAREA* c = stationuse("NAME");
    std::string fails;
    auto at = [&](const char* key, uint32_t rec, const char* held) {
      SEEKKEY k;
      k.text = key;
      k.len = uint32_t(std::strlen(key));
      dbfseekkey(c, k, SEEKEXACT);
      uint32_t got = c->recno == END ? 0u : c->recno;
      std::string now;
      if (got != 0) {
        char* v = nullptr;
        char t = 0;
        dbfrefresh(c);
        dbfgetfield(c, 0, &v, &t);
        now = v ? std::string(v, 10) : "";
        while (!now.empty() && now.back() == ' ') now.pop_back();
      }
      if (got != rec || (rec != 0 && now != held)) fails += std::string(key) + " at " + std::to_string(got) + " " + now + "; ";
    };
    char step = '0';
    if (write(ready[1], &step, 1) != 1 || read(go[0], &step, 1) != 1) _exit(3);
    at("KILO", 1, "Kilo");
    at("ZULU", 2, "Zulu");
    at("ALPHA", 0, "");
    at("XRAY", 3, "Xray");
    for (uint32_t r : {1u, 2u, 3u}) {   // 1 and 2 given up by the other station's next RLOCKs
      dbfgoto(c, r);
      if ((dbfrlock(c, 0) == 0) != (r != 3)) fails += "record " + std::to_string(r) + " lock; ";
    }
    dbfunlock(c);
    if (!fails.empty()) std::fprintf(stderr, "%s: %s\n", GetParam().name, fails.c_str());
    _exit(fails.empty() ? 0 : 1);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  use("NAME");
  const struct {
    uint32_t rec;
    const char* name;
  } changes[] = {{1, "Kilo"}, {2, "Zulu"}, {3, "Xray"}};
  for (const auto& ch : changes) {
    dbfgoto(w, ch.rec);
    ASSERT_TRUE(currlock(1));
    EXPECT_EQ(w->lockedrec, int32_t(ch.rec)) << "one lock per table";
    ASSERT_EQ(dbfputfield(w, 0, ch.name), 0);
  }
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_TRUE(stationdone(pid, ready, go));
  EXPECT_EQ(curunlock(), 0);
  reopen("NAME");
  EXPECT_EQ(dbfindexcheck(w, true), "");
}

// Two stations that change records in opposite orders without UNLOCK both get their locks at
// once: each RLOCK gives up the record its station held.
TEST_P(Editions, TwoStationsLockingInOppositeOrdersBothGetTheirLocks) {
  build();
  int ready[2], go[2];
  pid_t pid = forkstation(ready, go);
  ASSERT_GE(pid, 0);
  auto lockthen = [](WORKAREA* t, uint32_t rec, const char* name) {
    dbfgoto(t, rec);
    return dbfrlock(t, 5) == 0 && dbfputfield(t, 0, name) == 0;
  };
  auto since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  if (pid == 0) {
    WORKAREA* c = stationuse(nullptr);
    char step = lockthen(c, 1, "One") ? 'r' : 'x';
    if (write(ready[1], &step, 1) != 1 || read(go[0], &step, 1) != 1) _exit(3);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = lockthen(c, 2, "Two");
    double waited = since(t0);
    dbfunlock(c);
    _exit(ok && waited < 2 ? 0 : 1);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 'r');
  use();
  ASSERT_TRUE(lockthen(w, 2, "Deux"));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(lockthen(w, 1, "Un"));
  EXPECT_LT(since(t0), 2.0);
  EXPECT_EQ(curunlock(), 0);
  EXPECT_TRUE(stationdone(pid, ready, go)) << "the other station's RLOCK waited or failed";
  reopen();
  dbfgoto(w, 1);
  EXPECT_EQ(name(), "Un");
  dbfgoto(w, 2);
  EXPECT_TRUE(name() == "Two" || name() == "Deux") << name();
}

// A chain of record locks longer than a cache of 107-byte records, and a short chain followed by
// a scan of the whole table (COUNT): after COMMIT every record is found by its own key and the
// index is whole.
TEST_P(Editions, ChainsOfRenamesLeaveEveryRecordUnderItsKey) {
  const std::vector<DBFCOL> cols = {{"NAME", 'C', 100}, {"CODE", 'C', 6}};
  std::vector<std::vector<std::string>> cells;
  for (int i = 1; i <= 100; i++) cells.push_back({"N" + std::to_string(1000 + i), std::to_string(i)});
  for (int renames : {60, 2}) {
    SCOPED_TRACE(std::to_string(renames) + " renames");
    curuse("");
    arealist.exclusive = 1;
    writebytes(table, dbfbytes(cols, cells));
    use();
    ASSERT_EQ(w->hdr.reclen, 107);
    ASSERT_EQ(curindexbuild(w, "NAME\tNAME\n", BUILDPROD), 0);
    curuse("");
    arealist.exclusive = 0;
    use("NAME");
    for (int r = 1; r <= renames; r++) {
      dbfgoto(w, uint32_t(r));
      ASSERT_TRUE(currlock(1));
      ASSERT_EQ(dbfputfield(w, 0, ("Z  " + std::to_string(r)).c_str()), 0);
    }
    int32_t count = 0;
    for (uint32_t r = 1; r <= uint32_t(dbfreccount(w)); r++)
      if (dbfgoto(w, r) == 0 && dbfreadrec(w, int32_t(r)) == 0) count++;
    EXPECT_EQ(count, 100);
    EXPECT_EQ(dbfcommit(w), 0);
    EXPECT_EQ(curunlock(), 0);
    reopen("NAME");
    EXPECT_EQ(dbfindexcheck(w, true), "");
    for (int r = 1; r <= 100; r++) {
      std::string key = r <= renames ? "Z  " + std::to_string(r) : "N" + std::to_string(1000 + r);
      EXPECT_EQ(seek(key.c_str()), 0) << key;
      EXPECT_EQ(w->recno, uint32_t(r)) << key;
    }
  }
}

// The file descriptor this process holds on the named file, or -1.
int fdof(const std::string& path) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == std::filesystem::path(path))
      return std::atoi(e.path().filename().c_str());
  }
  return -1;
}

// A chain of 120 renames that split the tag's nodes leaves the index whole and in order; a
// rename whose index writes fail fails its REPLACE, and the next open finds the index in step.
TEST_P(Editions, AChainsKeysReachTheIndexOrTheChangeFails) {
  std::vector<std::vector<std::string>> cells;
  for (int i = 0; i < 200; i++) cells.push_back({"N" + std::to_string(1000 + i), "1.00", "TPE"});
  writebytes(table, dbfbytes(COLS, cells));
  use();
  ASSERT_EQ(curindexbuild(w, TAGLIST, BUILDPROD), 0) << reportlog().num << reportlog().text;
  curuse("");
  arealist.exclusive = 0;
  use("NAME");
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) names.push_back("N" + std::to_string(1000 + i));
  for (int r = 1; r <= 120; r++) {   // each into the gaps of the first keys: their nodes split
    names[size_t(r - 1)] = "N1000" + std::to_string(r);
    dbfgoto(w, uint32_t(r));
    ASSERT_TRUE(currlock(1));
    ASSERT_EQ(dbfputfield(w, 0, names[size_t(r - 1)].c_str()), 0);
  }
  EXPECT_EQ(dbfcommit(w), 0);
  EXPECT_EQ(curunlock(), 0);
  EXPECT_EQ(dbfindexcheck(w, true), "");
  std::vector<std::string> sorted = names, got;
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t r : walk()) {
    dbfgoto(w, r);
    got.push_back(name());
  }
  EXPECT_EQ(got.size(), 50u) << "walk() stops at 50";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), sorted.begin()));

  for (int r = 1; r <= 3; r++) {
    names[size_t(r - 1)] = "Z" + std::to_string(r);
    dbfgoto(w, uint32_t(r));
    ASSERT_TRUE(currlock(1));
    ASSERT_EQ(dbfputfield(w, 0, names[size_t(r - 1)].c_str()), 0);
  }
  PFFAULT f;
  f.nth = 1;
  f.sticky = true;
  f.handle = fdof(dir.file("PEOPLE") + GetParam().ext);
  ASSERT_GE(f.handle, 0);
  pffaultset(f);
  dbfgoto(w, 4);
  ASSERT_TRUE(currlock(1));
  EXPECT_NE(dbfputfield(w, 0, "Z4"), 0) << "the keys did not reach the index";
  pffaultclear();
  dbfcommit(w);
  curunlock();
  curuse("");
  arealist.exclusive = 1;
  use("NAME");
  EXPECT_EQ(dbfindexcheck(w, true), "");
  EXPECT_EQ(seek("Z2"), 0);
  EXPECT_EQ(w->recno, 2u);
}

// REINDEX and INDEX ON build the new file under another name and rename it over the old one:
// at every write, removal and rename the index file is there with its tags, and it is never
// removed.
std::string watched;
std::vector<std::string> gaps;
void watchindex(const char* op, int, const char* name) {
  std::string what = std::string(op) + " " + (name ? name : "");
  if (!pfexists(watched.c_str())) gaps.push_back(what + ": index missing");
  if (name && std::string(op) == "remove" && pfpath(name) == pfpath(watched.c_str()))
    gaps.push_back(what + ": index removed");
}

TEST_P(Editions, RebuildsReplaceTheIndexWhole) {
  build();
  watched = dir.file("PEOPLE") + GetParam().ext;
  gaps.clear();
  PFFAULT f;
  f.observer = watchindex;
  pffaultset(f);
  EXPECT_EQ(dbfreindexall(w), 0);
  EXPECT_EQ(curindexbuild(w, "CITY\tCITY\nNAME\tUPPER(NAME)\n", BUILDPROD), 0);
  pffaultclear();
  EXPECT_TRUE(gaps.empty()) << gaps.front();
  EXPECT_STREQ(ctypetext(dbftagname(w, 1)), "CITY");
  EXPECT_EQ(dbftagcount(w), 2);
}

// What a command wrote on stdout (arguments single-quoted; the test's own paths only).
std::string output(const std::vector<std::string>& args) {
  std::string cmd;
  for (const std::string& a : args) cmd += "'" + a + "' ";
  cmd += "2>/dev/null";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

bool have(const char* probe) { return access(probe, X_OK) == 0; }

bool havexbase() { return have("/usr/bin/index_dump") && have("/usr/bin/perl"); }

// Perl's XBase walk of an index tag: one line per entry, the key and its record.
std::string xbasewalk(const std::string& index, const char* type, const char* tag) {
  std::string dump = output({"/usr/bin/perl", "/usr/bin/index_dump", std::string("-type=") + type, index, tag});
  std::string lines;   // keys as index_dump pads them, one blank before the record
  for (size_t i = 0; i < dump.size(); i++)
    if (dump[i] != ' ' || (i + 1 < dump.size() && dump[i + 1] != ' ')) lines += dump[i];
  return lines;
}

// ---- crashes and failed writes part-way through changes the index must follow

// The files of a directory, to put back before each round.
using SNAPSHOT = std::vector<std::pair<std::string, std::string>>;
SNAPSHOT snapshot(const std::string& dir) {
  SNAPSHOT files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back({e.path().string(), readbytes(e.path().string())});
  return files;
}
void restore(const std::string& dir, const SNAPSHOT& files) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) std::filesystem::remove(e.path());
  for (const auto& [name, bytes] : files) writebytes(name, bytes);
}

// Moments the file layer shows (writes, commits, renames, removals); the child kills itself at
// moment `killat`.
int64_t moments = 0, killat = 0;
int killhandle = -1;
void momentobserver(const char*, int, const char*) {
  if (++moments == killat) kill(getpid(), SIGKILL);
}

// The changes, each on the fixture table open in area 1 (records 2, 5 and 7 deleted),
// exclusively unless shared. 0 when the change reports success.
struct CHANGE {
  const char* name;
  int (*run)(WORKAREA* w, const std::string& dir);
  bool shared = false;
  bool dropsindex = false;   // the changed table has no index
};
int replacesome(WORKAREA* w, const std::string&) {
  const char* names[] = {"Quebec", "romeo", "Sierra", "tango", "Uniform"};
  int r = 0;
  for (uint32_t i = 0; i < 5 && !r; i++) {
    dbfgoto(w, int32_t(9 - 2 * i));
    r = dbfputfield(w, 0, names[i]);
    if (!r) r = dbfputfield(w, 1, std::to_string(i * 11).c_str());
  }
  for (int i = 0; i < 3 && !r; i++) {
    r = dbfappend(w);
    if (!r) r = dbfputfield(w, 0, names[i]);
  }
  return r ? r : dbfcommit(w);
}
// The same in shared use: each record locked while it changes.
int replaceshared(WORKAREA* w, const std::string&) {
  const char* names[] = {"Quebec", "romeo", "Sierra", "tango", "Uniform"};
  int r = 0;
  for (uint32_t i = 0; i < 5 && !r; i++) {
    dbfgoto(w, int32_t(9 - 2 * i));
    if (!currlock(1)) return 1;
    r = dbfputfield(w, 0, names[i]);
    if (!r) r = dbfputfield(w, 1, std::to_string(i * 11).c_str());
    curunlock();
  }
  for (int i = 0; i < 3 && !r; i++) {
    r = dbfappend(w);
    if (!r && !currlock(1)) return 1;
    if (!r) r = dbfputfield(w, 0, names[i]);
    curunlock();
  }
  return r;
}
// An exclusive run of appends, each new key sought before the next APPEND, then COMMIT.
int appendrun(WORKAREA* w, const std::string&) {
  int r = dbfordertag(w, "NAME");
  for (int i = 0; i < 30 && !r; i++) {
    const std::string name = std::string(1, char('a' + i * 7 % 26)) + std::to_string(i), key = upper(name);
    r = dbfappend(w);
    if (!r) r = dbfputfield(w, 0, name.c_str());
    if (!r) r = dbfputfield(w, 2, "RUN");
    SEEKKEY k;
    k.text = key.c_str();
    k.len = uint32_t(key.size());
    if (!r) r = dbfseekkey(w, k, SEEKEXACT);
    if (!r && w->recno != uint32_t(dbfreccount(w))) r = 1;
  }
  return r ? r : dbfcommit(w);
}
const CHANGE CHANGES[] = {
    {"key upkeep", replacesome},
    {"appended run", appendrun},
    {"key upkeep, shared", replaceshared, true},
    {"REINDEX", [](WORKAREA* w, const std::string&) { return dbfreindexall(w); }},
    {"INDEX ON", [](WORKAREA* w, const std::string&) {
       return curindexbuild(w, "CITY\tCITY\nNAME\tUPPER(NAME)\t1\n", BUILDPROD);
     }},
    {"PACK through a copy", [](WORKAREA*, const std::string&) {
       arealist.safe = 1;
       return curpack(true);
     }},
    {"PACK in place", [](WORKAREA*, const std::string&) {
       arealist.safe = 0;
       int r = curpack(true);
       arealist.safe = 1;
       return r;
     }},
    {"ZAP", [](WORKAREA* w, const std::string&) { return dbfzap(w); }},
    {"APPEND FROM", [](WORKAREA* w, const std::string& dir) {
       dbfappendfrom(w, (dir + "/SOURCE.DBF").c_str(), nullptr, KIND_PLAIN);
       return int(lasterror);
     }},
    {"MODIFY STRUCTURE", [](WORKAREA*, const std::string&) {
       return curmodstruct("NAME\tC\t10\t0\nAMOUNT\tN\t8\t2\nCITY\tC\t3\t0\nNOTE\tC\t5\t0");
     }, false, true},
};

class Crashes : public Editions {
 protected:
  SNAPSHOT before;
  int32_t countbefore = 0;

  // The fixture with three deleted records and a source table for APPEND FROM, closed.
  void prepare() {
    build();
    for (int32_t r : {2, 5, 7}) {
      dbfgoto(w, r);
      ASSERT_EQ(dbfdelete(w), 0);
    }
    curuse("");
    std::vector<std::vector<std::string>> cells;
    for (const ROW& r : ROWS) cells.push_back({r.name, r.amount, "SRC"});
    writebytes(dir.file("SOURCE.DBF"), dbfbytes(COLS, cells));
    before = snapshot(dir.path);
    use();
    countbefore = dbfreccount(w);
    curuse("");
  }
  void sectorcut(bool shared);
  // Records appended to the open table until the first whose name crosses a 512-byte sector is
  // there: its number.
  int32_t fillacross() {
    int32_t across = 1;
    while (int64_t(w->hdr.hdrlen + (across - 1) * w->hdr.reclen + 1) % 512 <= 502) across++;
    while (dbfreccount(w) <= across) {
      EXPECT_EQ(dbfappend(w), 0);
      EXPECT_EQ(dbfputfield(w, 0, ("Rec" + std::to_string(dbfreccount(w))).c_str()), 0);
      if (lasterror) break;
    }
    return across;
  }
  // After the change was cut: the next open finds the index in step with the table, whose
  // records are those before or after the change, and Perl's XBase walks the name tag as we do.
  // A change that drops the index may leave its new table without one.
  void expectinstep(const std::string& round, bool dropsindex = false) {
    reportlogreset();
    use();
    std::string index = dir.file("PEOPLE") + GetParam().ext;
    if (dropsindex && !dbfhasindex(w)) {
      EXPECT_NE(w->fieldcount, int(COLS.size())) << round << ": the old table without its index";
      EXPECT_FALSE(pfexists(index.c_str())) << round;
      curuse("");
      return;
    }
    ASSERT_TRUE(dbfhasindex(w)) << round;
    EXPECT_EQ(dbfindexcheck(w), "") << round;
    std::string walked;
    int tag = 0;
    for (int n = 1; n <= dbftagcount(w); n++)
      if (std::string(ctypetext(dbftagname(w, n))) == "NAME") tag = n;
    TAGWALK walk;
    if (tag) w->binding->tagwalk(w, tag, walk);
    for (const TAGENTRY& e : walk.entries)
      walked += e.key.substr(0, e.key.find_last_not_of(' ') + 1) + " " + std::to_string(e.rec) + "\n";
    curuse("");
    if (tag && GetParam().dumptype && havexbase())
      EXPECT_EQ(xbasewalk(index, GetParam().dumptype, "NAME"), walked) << round;
  }
  // Another station opens the table in a process of its own: 0 when it finds the index in step
  // (1 when not), with the number of file writes its open made in *writes.
  int station(bool exclusive, int64_t* writes) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t p = fork();
    if (p == 0) {
      moments = 0;
      killat = 0;
      PFFAULT f;
      f.observer = [](const char* op, int, const char*) { moments += std::string(op) == "write"; };
      pffaultset(f);
      arealist.slots[1] = nullptr;   // this process's table stays its own
      arealist.exclusive = exclusive ? 1 : 0;
      if (selectno(2) != 0 || curuse(table.c_str(), nullptr) != 0) _exit(3);
      pffaultclear();
      int64_t n = moments;
      if (write(out[1], &n, sizeof n) != sizeof n) _exit(3);
      _exit(dbfindexcheck(arealist.cur).empty() ? 0 : 1);
    }
    close(out[1]);   // a station that ends before it writes leaves the pipe empty
    int st = 0;
    waitpid(p, &st, 0);
    if (read(out[0], writes, sizeof *writes) != sizeof *writes) *writes = -1;
    close(out[0]);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// kill -9 at random moments of each change: the next open finds the index in step. Rounds per
// change and edition: KST_KILLROUNDS (default 12).
TEST_P(Crashes, KilledAtAnyMomentTheNextOpenFindsTheIndexInStep) {
  const char* env = std::getenv("KST_KILLROUNDS");
  int rounds = env ? std::atoi(env) : 12;
  prepare();
  std::mt19937 random(20261215);
  int total = 0;
  for (const CHANGE& c : CHANGES) {
    // The moments of an uncut run, counted in a child.
    restore(dir.path, before);
    int counted[2];
    ASSERT_EQ(pipe(counted), 0);
    pid_t pid = fork();
    arealist.exclusive = c.shared ? 0 : 1;
    if (pid == 0) {
      use();
      moments = 0;
      killat = 0;
      PFFAULT f;
      f.observer = momentobserver;
      pffaultset(f);
      c.run(w, dir.path);
      pffaultclear();
      int64_t n = moments;
      _exit(write(counted[1], &n, sizeof n) == sizeof n ? 0 : 3);
    }
    int64_t span = 0;
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(read(counted[0], &span, sizeof span), ssize_t(sizeof span)) << c.name;
    close(counted[0]);
    close(counted[1]);
    ASSERT_GT(span, 0) << c.name;
    for (int round = 0; round < rounds; round++) {
      restore(dir.path, before);
      int64_t at = std::uniform_int_distribution<int64_t>(1, span)(random);
      pid = fork();
      if (pid == 0) {
        use();
        moments = 0;
        killat = at;
        PFFAULT f;
        f.observer = momentobserver;
        pffaultset(f);
        c.run(w, dir.path);
        _exit(0);
      }
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name << " " << at;
      expectinstep(std::string(c.name) + ", killed at moment " + std::to_string(at) + " of " +
                   std::to_string(span), c.dropsindex);
      total++;
    }
  }
  std::cout << total << " kill rounds\n";
}

// The k-th write of each change fails, for every k: the change reports it, and the next open
// finds the index in step.
TEST_P(Crashes, EveryFailedWriteIsReportedAndTheNextOpenFindsTheIndexInStep) {
  prepare();
  for (const CHANGE& c : CHANGES) {
    restore(dir.path, before);
    arealist.exclusive = c.shared ? 0 : 1;
    use();
    pffaultset(PFFAULT());
    c.run(w, dir.path);
    int64_t writes = pffaultwrites();
    pffaultclear();
    curuse("");
    for (int64_t k = 1; k <= writes; k++) {
      restore(dir.path, before);
      arealist.exclusive = c.shared ? 0 : 1;
      use();
      reportlogreset();
      PFFAULT f;
      f.nth = k;
      pffaultset(f);
      int r = c.run(w, dir.path);
      pffaultclear();
      std::string round = std::string(c.name) + ", write " + std::to_string(k) + " of " + std::to_string(writes);
      EXPECT_TRUE(r != 0 || reportlog().num != 0) << round << ": not reported";
      curuse("");
      expectinstep(round, c.dropsindex);
    }
  }
}

// A station dies part-way through a shared key change while another works on: the next open
// repairs the record's keys, once.
TEST_P(Crashes, AStationDiesWhileAnotherWorksOnTheNextOpenRepairsOnce) {
  prepare();
  arealist.exclusive = 0;
  use();   // the station that works on
  int32_t before = dbfreccount(w);
  pid_t pid = fork();
  if (pid == 0) {
    arealist.slots[1] = nullptr;   // a station of its own, with its own handles
    if (selectno(2) != 0 || curuse(table.c_str(), nullptr) != 0) _exit(3);
    WORKAREA* c = arealist.cur;
    dbfgoto(c, 4);
    if (!currlock(1)) _exit(3);
    killhandle = c->handle;   // the name's key removed, the field not yet written
    PFFAULT f;
    f.observer = [](const char* op, int h, const char*) {
      if (std::string(op) == "write" && h == killhandle) kill(getpid(), SIGKILL);
    };
    pffaultset(f);
    dbfputfield(c, 0, "Zulu");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_NE(dbfindexcheck(w), "");   // record 4 lost its name key
  dbfgoto(w, 6);
  ASSERT_TRUE(currlock(1));
  ASSERT_EQ(dbfputfield(w, 2, "XYZ"), 0);   // work goes on
  curunlock();
  int64_t writes = 0;
  EXPECT_EQ(station(false, &writes), 0);   // the next open repairs
  EXPECT_GT(writes, 0);
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_EQ(station(false, &writes), 0);   // the one after it finds nothing to do
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(dbfreccount(w), before);
}

// A station dies in a batch under FLOCK, part-way through a key change after three whole ones
// and an append: nothing it wrote is lost, and the next shared open puts every key of the batch
// in step under the table lock, once.
TEST_P(Crashes, AStationDiesInABatchTheNextSharedOpenRepairsIt) {
  prepare();
  arealist.exclusive = 0;
  use();   // a station that stays open
  pid_t pid = fork();
  if (pid == 0) {
    arealist.slots[1] = nullptr;
    if (selectno(2) != 0 || curuse(table.c_str(), nullptr) != 0) _exit(3);
    WORKAREA* c = arealist.cur;
    if (!curflock(1)) _exit(3);
    const std::pair<uint32_t, const char*> changes[] = {{1, "Kilo"}, {3, "lima"}, {6, "Mike"}};
    for (const auto& [r, n] : changes) {
      dbfgoto(c, r);
      if (dbfputfield(c, 0, n) != 0) _exit(3);
    }
    if (dbfappend(c) != 0 || dbfputfield(c, 0, "November") != 0) _exit(3);
    dbfgoto(c, 4);
    killhandle = c->handle;   // the name's keys removed, the field not yet written
    PFFAULT f;
    f.observer = [](const char* op, int h, const char*) {
      if (std::string(op) == "write" && h == killhandle) kill(getpid(), SIGKILL);
    };
    pffaultset(f);
    dbfputfield(c, 0, "Oscar");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_NE(dbfindexcheck(w), "");   // record 4 lost its name key
  int64_t writes = 0;
  EXPECT_EQ(station(false, &writes), 0);   // the next shared open repairs
  EXPECT_GT(writes, 0);
  EXPECT_EQ(station(false, &writes), 0);   // once
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(dbfindexcheck(w), "");
  ASSERT_EQ(dbfreccount(w), countbefore + 1);
  const std::pair<uint32_t, const char*> kept[] = {{1, "Kilo"}, {3, "lima"}, {6, "Mike"}, {4, "bravo"},
                                                   {uint32_t(countbefore + 1), "November"}};
  for (const auto& [r, n] : kept) {
    dbfgoto(w, r);
    EXPECT_EQ(name(0), n) << r;
  }
}

// A station dies at the table write of a name that crosses a 512-byte sector: shared, after its
// RLOCK, the name waits in its intent as a redo; exclusive, the name goes out from the
// write-back cache at COMMIT (CDX, MDX) or is written through (MTX). The next open writes it
// whole, after a restart (another boot id: a power cut may have kept half of the write) and in
// the same boot alike (a boot id tells neither a cut nor another machine); every key is in step
// with the record.
void Crashes::sectorcut(bool shared) {
  prepare();
  arealist.exclusive = 1;
  use();
  const int32_t across = fillacross();   // the first record whose name crosses a sector
  dbfgoto(w, uint32_t(across));
  const std::string old = name(0);
  curuse("");
  const SNAPSHOT filled = snapshot(dir.path);
  arealist.exclusive = shared ? 0 : 1;
  for (bool restart : {true, false}) {
    restore(dir.path, filled);
    pid_t pid = fork();
    if (pid == 0) {
      use();
      dbfgoto(w, uint32_t(across));
      if (shared && !currlock(1)) _exit(3);
      killhandle = w->handle;
      PFFAULT f;
      f.observer = [](const char* op, int h, const char*) {
        if (std::string(op) == "write" && h == killhandle) kill(getpid(), SIGKILL);
      };
      pffaultset(f);
      dbfputfield(w, 0, "Papa");
      dbfcommit(w);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    if (restart) pfbootset("a restart");
    use();
    pfbootset("");
    dbfgoto(w, uint32_t(across));
    EXPECT_EQ(name(0), "Papa") << restart << " (was " << old << ")";
    EXPECT_EQ(dbfindexcheck(w), "") << restart;
    curuse("");
  }
}

TEST_P(Crashes, AWriteAcrossASectorIsWrittenAgainAfterARestart) { sectorcut(true); }

TEST_P(Crashes, AnExclusiveWriteAcrossASectorIsWrittenAgainAfterARestart) { sectorcut(false); }

// A power cut in a table without an index, exclusive and shared: an append of which the disk
// kept the count and the file's length but not the record's sectors, and a name written over a
// record across a sector of which the disk kept the first sector only. The open after the
// restart takes an exclusive run's appended record back (nothing promised it) and writes a
// shared station's whole from its redo, and writes the name whole; nothing else changes.
TEST_P(Crashes, ACutInATableWithoutAnIndexLeavesItWhole) {
  writetable(10);
  arealist.exclusive = 1;
  use();
  const int32_t across = fillacross();   // the first record whose name crosses a sector
  ASSERT_FALSE(dbfhasindex(w));
  const int32_t count = dbfreccount(w);
  const size_t at = size_t(dbfrecoffset(w, across)) + 1, hdrlen = w->hdr.hdrlen, reclen = w->hdr.reclen;
  dbfgoto(w, uint32_t(across));
  const std::string old = name(0), papa = "PapaQuebec";   // the field's whole width
  curuse("");
  const SNAPSHOT filled = snapshot(dir.path);
  struct CUT {
    const char* what;
    bool shared, append;
  };
  for (const CUT& c : {CUT{"append, exclusive", false, true}, CUT{"append, shared", true, true},
                       CUT{"rewrite, exclusive", false, false}, CUT{"rewrite, shared", true, false}}) {
    restore(dir.path, filled);
    arealist.exclusive = c.shared ? 0 : 1;
    pid_t pid = fork();
    if (pid == 0) {
      use();
      dbfgoto(w, uint32_t(across));
      if (!c.append && c.shared && !currlock(1)) _exit(3);
      killhandle = w->handle;   // killed at the table write: what the disk keeps of it follows
      PFFAULT f;
      f.observer = [](const char* op, int h, const char*) {
        if (std::string(op) == "write" && h == killhandle) kill(getpid(), SIGKILL);
      };
      pffaultset(f);
      if (c.append) dbfappend(w);
      else dbfputfield(w, 0, papa.c_str());
      dbfcommit(w);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " " << status;
    std::string bytes = readbytes(table);
    if (c.append) {
      const int32_t more = count + 1;
      bytes.replace(4, 4, reinterpret_cast<const char*>(&more), 4);
      bytes.resize(hdrlen + size_t(more) * reclen + 1, '\0');
    } else {
      const size_t first = 512 - at % 512;
      bytes.replace(at, first, papa.substr(0, first));
    }
    writebytes(table, bytes);
    pfbootset("a restart");
    use();
    pfbootset("");
    const int32_t kept = c.append && c.shared ? count + 1 : count;
    EXPECT_EQ(dbfreccount(w), kept) << c.what;
    dbfgoto(w, uint32_t(across));
    EXPECT_EQ(name(0), c.append ? old : papa) << c.what;
    dbfgoto(w, 1);
    EXPECT_EQ(name(0), ROWS[0].name) << c.what;
    if (kept > count) {   // whole: blank, as appended
      dbfgoto(w, uint32_t(kept));
      EXPECT_EQ(name(0), "") << c.what;
      EXPECT_FALSE(dbfisdeleted(w, kept)) << c.what;
    }
    curuse("");
    EXPECT_EQ(readbytes(table).size(), hdrlen + size_t(kept) * reclen + 1) << c.what;
    EXPECT_FALSE(pfexists((dir.file("PEOPLE") + ".IXJ").c_str())) << c.what;   // the last close removes it
  }
}

// Records appended to a table without an index and not yet committed, then PACK, then a
// restart: the records PACK kept stay (a run taken back whole after a cut never reaches over
// what a whole-table command moved).
TEST_P(Crashes, PackKeepsTheRecordsAppendedBeforeItInATableWithoutAnIndex) {
  writetable(10);
  const SNAPSHOT start = snapshot(dir.path);
  arealist.exclusive = 1;
  for (int safe : {1, 0}) {
    restore(dir.path, start);
    pid_t pid = fork();
    if (pid == 0) {
      arealist.safe = uint8_t(safe);
      use();
      dbfgoto(w, 2);
      bool ok = dbfdelete(w) == 0;
      for (const char* n : {"Kilo", "Lima"}) ok = ok && dbfappend(w) == 0 && dbfputfield(w, 0, n) == 0;
      _exit(ok && curpack(true) == 0 ? 0 : 3);   // no close: the cut comes now
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << safe << " " << status;
    pfbootset("a restart");
    use();
    pfbootset("");
    EXPECT_EQ(dbfreccount(w), 11) << safe;
    dbfgoto(w, 11);
    EXPECT_EQ(name(0), "Lima") << safe;
    curuse("");
  }
}

// Two shared stations write a table without an index: the intent file stays while one of them
// has it open, and the last close removes it.
TEST_P(Crashes, TheIntentFileGoesWithTheLastStation) {
  writetable(10);
  const std::string ixj = dir.file("PEOPLE") + ".IXJ";
  arealist.exclusive = 0;
  auto append = [&](const char* name) {
    return dbfappend(w) == 0 && currlock(1) && dbfputfield(w, 0, name) == 0 && curunlock() == 0;
  };
  use();
  ASSERT_TRUE(append("Lima"));
  pid_t pid = fork();
  if (pid == 0) {   // another station writes and closes while this one holds the file
    arealist.slots[1] = nullptr;
    use();
    _exit(append("Kilo") && curuse("") == 0 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(pfexists(ixj.c_str()));
  curuse("");
  EXPECT_FALSE(pfexists(ixj.c_str()));
  arealist.exclusive = 1;
  use();
  EXPECT_EQ(dbfreccount(w), 12);
}

// Every entry of every tag in its order: record and stored key bytes.
std::vector<std::vector<std::pair<uint32_t, std::string>>> entries(WORKAREA* w) {
  std::vector<std::vector<std::pair<uint32_t, std::string>>> tags(size_t(dbftagcount(w)));
  for (int n = 1; n <= dbftagcount(w); n++) {
    TAGWALK walk;
    w->binding->tagwalk(w, n, walk);
    for (const TAGENTRY& e : walk.entries) tags[size_t(n - 1)].push_back({e.rec, e.key});
  }
  return tags;
}

std::vector<std::string> renames;
void renameobserver(const char* op, int, const char* name) {
  if (std::string(op) == "rename") renames.push_back(name ? name : "");
}

// An exclusive station dies with changes in the table's write-back cache (and, in the CDX and
// MDX editions, their keys in the index's): the next open that may write the index (a shared one
// under the table lock, or an exclusive one) re-keys the records its intent names, without a
// rebuild, and every tag then holds what a fresh build holds, byte for byte; a rebuild waits for
// an exclusive open.
TEST_P(Crashes, AfterAnExclusiveCrashTheNamedRecordsAreReKeyed) {
  struct CASE {
    const char* what;
    void (*change)(WORKAREA* w);
  };
  const CASE cases[] = {
      {"fields replaced", [](WORKAREA* w) {
         dbfgoto(w, 9);
         dbfputfield(w, 0, "Quebec");
         dbfputfield(w, 1, "-3");
         dbfgoto(w, 3);
         dbfputfield(w, 2, "AAA");
         dbfgoto(w, 9);
         dbfputfield(w, 0, "romeo");   // a second change of the same record
       }},
      {"records appended", [](WORKAREA* w) {
         for (const char* n : {"Sierra", "tango", "Uniform"}) {
           dbfappend(w);
           dbfputfield(w, 0, n);
           dbfputfield(w, 2, "ZZZ");
         }
       }},
      {"both", [](WORKAREA* w) {
         dbfgoto(w, 1);
         dbfputfield(w, 0, "Victor");
         dbfappend(w);
         dbfputfield(w, 0, "whiskey");
         dbfgoto(w, 6);
         dbfputfield(w, 1, "123");
         dbfappend(w);
         dbfputfield(w, 0, "Xray");
       }},
  };
  prepare();
  for (const CASE& c : cases) {
    restore(dir.path, before);
    arealist.exclusive = 1;
    pid_t pid = fork();
    if (pid == 0) {
      use();
      c.change(w);
      kill(getpid(), SIGKILL);   // nothing committed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
    arealist.exclusive = 0;
    use();
    if (GetParam().rekeysaftercrash) {
      EXPECT_EQ(dbfindexcheck(w), "") << c.what;
    }
    curuse("");
    EXPECT_NE(pfexists((dir.file("PEOPLE") + ".IXJ").c_str()), GetParam().rekeysaftercrash) << c.what;
    arealist.exclusive = 1;
    renames.clear();
    PFFAULT f;
    f.observer = renameobserver;
    pffaultset(f);
    use();
    pffaultclear();
    EXPECT_EQ(renames.empty(), GetParam().rekeysaftercrash) << c.what;   // a rebuild renames
    EXPECT_EQ(dbfindexcheck(w), "") << c.what;
    auto repaired = entries(w);
    ASSERT_EQ(dbfreindexall(w), 0);
    EXPECT_EQ(repaired, entries(w)) << c.what;
    curuse("");
  }
}

// An exclusive station dies with changes in its write-back cache: the first shared station re-keys
// its records where the keys are written through; where only a rebuild repairs the index, shared
// stations open and work on, and the next exclusive open repairs it, once.
TEST_P(Crashes, ASharedOpenRepairsWhatItMayAndLeavesARebuildToTheNextExclusiveOpen) {
  const bool rekeys = GetParam().rekeysaftercrash;
  prepare();
  arealist.exclusive = 1;
  pid_t pid = fork();
  if (pid == 0) {
    use();
    dbfgoto(w, 9);
    if (dbfputfield(w, 0, "Quebec") != 0 || dbfappend(w) != 0 || dbfputfield(w, 0, "romeo") != 0) _exit(3);
    kill(getpid(), SIGKILL);   // nothing committed
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  arealist.exclusive = 0;
  use();   // a shared station that works on
  EXPECT_EQ(dbfindexcheck(w).empty(), rekeys);   // a rebuild is left for the exclusive open
  dbfgoto(w, 6);
  ASSERT_TRUE(currlock(1));
  ASSERT_EQ(dbfputfield(w, 2, "XYZ"), 0);
  curunlock();
  int64_t writes = 0;
  EXPECT_EQ(station(false, &writes), rekeys ? 0 : 1);   // another shared station leaves it too
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(station(true, &writes), 3);   // no exclusive open while the table is shared
  curuse("");
  EXPECT_EQ(station(true, &writes), 0);   // the exclusive open repairs what is left
  EXPECT_EQ(writes > 0, !rekeys);
  EXPECT_EQ(station(true, &writes), 0);   // once
  EXPECT_EQ(writes, 0);
  arealist.exclusive = 1;
  use();
  dbfgoto(w, 6);
  EXPECT_EQ(name(2), "XYZ");   // the shared station's change stands
  curuse("");
  EXPECT_FALSE(pfexists((dir.file("PEOPLE") + ".IXJ").c_str()));   // nothing left to repair
}

// A station killed in the middle of a shared key change whose node write was torn (an MTX node
// may span a page boundary): the record's keys come back, the index check finds the rest
// damaged, and the next exclusive open rebuilds it; a shared open leaves it to that one.
TEST_P(Crashes, ATornNodeIsRebuiltByTheNextExclusiveOpen) {
  if (std::string(GetParam().name) != "MTX") GTEST_SKIP() << "index nodes are whole blocks";
  prepare();
  arealist.exclusive = 0;
  pid_t pid = fork();
  if (pid == 0) {
    use();
    dbfgoto(w, 4);
    if (!currlock(1)) _exit(3);
    killhandle = w->handle;   // the name's key removed, the field not yet written
    PFFAULT f;
    f.observer = [](const char* op, int h, const char*) {
      if (std::string(op) == "write" && h == killhandle) kill(getpid(), SIGKILL);
    };
    pffaultset(f);
    dbfputfield(w, 0, "Zulu");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // The tear: record 5's entry of the name tag also stands where record 8's was.
  std::string mtx = dir.file("PEOPLE.MTX"), bytes = readbytes(mtx);
  std::string golf = std::string("\x05\0\0\0GOLF      ", 14), hotel = std::string("\x08\0\0\0HOTEL     ", 14);
  size_t at = bytes.find(golf);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.compare(at + 14, 14, hotel), 0);
  bytes.replace(at + 14, 14, golf);
  writebytes(mtx, bytes);
  use();   // shared
  EXPECT_NE(dbfindexcheck(w), "");
  curuse("");
  arealist.exclusive = 1;
  use();
  EXPECT_EQ(dbfindexcheck(w), "");
  curuse("");
  EXPECT_FALSE(std::filesystem::exists(dir.file("PEOPLE.IXJ")));   // nothing left to repair
}

INSTANTIATE_TEST_SUITE_P(All, Crashes, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<TRAITS>& i) { return std::string(i.param.name); });

// A counting copy of the edition's engine: every key inserted or removed, by tag name.
std::vector<std::string> keyops;
XIENGINE spy;
const XIENGINE* spied = nullptr;
int spyinsert(XTAG* t, uint32_t rec, const XKEY& k) {
  keyops.push_back(std::string("+") + xitaginfo(t).name);
  return spied->insert(t, rec, k);
}
int spyremove(XTAG* t, uint32_t rec, const XKEY& k) {
  keyops.push_back(std::string("-") + xitaginfo(t).name);
  return spied->remove(t, rec, k);
}
// Handles opened or created through the spy keep calling it.
XINDEX* spyopen(const char* name, int flags) {
  XINDEX* x = spied->open(name, flags);
  if (x) x->engine = &spy;
  return x;
}
XINDEX* spycreate(const char* name, int flags, const XTAGDEF* defs, int n, XIFEED feed, void* ctx) {
  XINDEX* x = spied->create(name, flags, defs, n, feed, ctx);
  if (x) x->engine = &spy;
  return x;
}

TEST_P(Editions, ChangesReKeyExactlyTheTagsThatUseTheField) {
  spied = xiengine(GetParam().name);
  if (!spied) GTEST_SKIP() << "not an engine of the lower index interface";
  spy = *spied;
  spy.insert = spyinsert;
  spy.remove = spyremove;
  spy.open = spyopen;
  spy.create = spycreate;
  xibindengine(&spy);
  build();
  keyops.clear();
  dbfgoto(w, 3);
  ASSERT_EQ(dbfputfield(w, 2, "XYZ"), 0);
  EXPECT_EQ(keyops, (std::vector<std::string>{"-CITY", "+CITY"}));
  keyops.clear();
  ASSERT_EQ(dbfputfield(w, 1, "1.25"), 0);
  EXPECT_EQ(keyops, (std::vector<std::string>{"-AMT", "+AMT"}));
  keyops.clear();
  ASSERT_EQ(dbfappend(w), 0);   // exclusive: the keys wait for the REPLACE or the next read
  EXPECT_TRUE(keyops.empty());
  ASSERT_EQ(dbfputfield(w, 0, "kilo"), 0);   // the blank name never goes in
  EXPECT_EQ(keyops, (std::vector<std::string>{"+NAME"}));
  keyops.clear();
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_EQ(keyops, (std::vector<std::string>{"+AMT", "+CITY"}));
  keyops.clear();
  ASSERT_EQ(dbfdelete(w), 0);   // the deletion mark is no key
  EXPECT_TRUE(keyops.empty());
  curuse("");
  arealist.exclusive = 0;
  use();
  keyops.clear();
  ASSERT_EQ(dbfappend(w), 0);   // shared: every key at once
  EXPECT_EQ(keyops, (std::vector<std::string>{"+NAME", "+AMT", "+CITY"}));
  xibindengine(spied);
}

// UPPER as the tests have it, failing for a name that starts with "boom".
void boomupper() {
  if (std::strncmp(argtext(1), "boom", 4) == 0) {
    errorset(MSG_TYPES, "boom");
    setresult("", 'C');
    return;
  }
  testupper();
}

// A key that cannot be computed fails the REPLACE with the evaluation's message, the table and
// its index staying as they were; a rebuild over such a record stops and keeps the old index.
TEST_P(Editions, AKeyThatCannotBeComputedFailsTheWrite) {
  if (!xiengine(GetParam().name)) GTEST_SKIP() << "not an engine of the lower index interface";
  kwtable.rows[keywordfind("UPPER")].handler = boomupper;
  build();
  dbfordertag(w, "NAME");
  dbfgoto(w, 4);
  reportlogreset();
  EXPECT_EQ(dbfputfield(w, 0, "boom"), MSG_TYPES);
  EXPECT_EQ(reportlog().num, MSG_TYPES);
  EXPECT_EQ(name(), "bravo");
  EXPECT_EQ(dbfindexcheck(w), "");
  EXPECT_EQ(seek("BRAVO"), 0);
  EXPECT_EQ(w->recno, 4u);

  dbfgoto(w, 4);
  dbfwritefield(w, 0, "boom      ");   // past its keys
  dbfgoto(w, 1);   // the tags' keys are learnt again from the current record
  reportlogreset();
  EXPECT_NE(dbfreindexall(w), 0);
  EXPECT_EQ(reportlog().num, MSG_TYPES);
  ASSERT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbftagcount(w), 3);
  dbfordertag(w, "NAME");
  EXPECT_EQ(seek("BRAVO"), 0);   // the old keys, none blank
  EXPECT_EQ(w->recno, 4u);
  EXPECT_EQ(seek("DELTA"), 0);
  EXPECT_EQ(w->recno, 1u);
}

// A station's key change, made or failed, leaves the index free for the next station's: a
// change that waited on a lock left held would take the whole lock wait and be refused.
TEST_P(Editions, AKeyChangeMadeOrFailedLeavesTheIndexFree) {
  if (!xiengine(GetParam().name)) GTEST_SKIP() << "not an engine of the lower index interface";
  kwtable.rows[keywordfind("UPPER")].handler = boomupper;
  build();
  int ready[2], go[2];
  pid_t pid = forkstation(ready, go);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WORKAREA* c = stationuse("NAME");
    dbfgoto(c, 3);
    bool made = currlock(1) && dbfputfield(c, 0, "Xray") == 0;
    dbfgoto(c, 4);
    bool failed = currlock(1) && dbfputfield(c, 0, "boom") == MSG_TYPES;   // its record stays locked
    char b = made && failed ? 'r' : 'x';
    if (write(ready[1], &b, 1) != 1) _exit(3);
    if (read(go[0], &b, 1) != 1) _exit(3);
    _exit(0);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  EXPECT_EQ(b, 'r');
  use("NAME");
  dbfgoto(w, 6);
  ASSERT_TRUE(currlock(1));
  const double start = double(pfmonotonicms());
  EXPECT_EQ(dbfputfield(w, 0, "Yankee"), 0);
  EXPECT_LT(double(pfmonotonicms()) - start, 5000);
  curunlock();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_TRUE(stationdone(pid, ready, go));
  EXPECT_EQ(seek("YANKEE"), 0);
  EXPECT_EQ(w->recno, 6u);
  EXPECT_EQ(seek("XRAY"), 0);
  EXPECT_EQ(w->recno, 3u);
  EXPECT_EQ(dbfindexcheck(w), "");
}

// The temporary index: built beside the production index, current until closed, kept in step.
TEST_P(Editions, TemporaryIndex) {
  build();
  dbfordertag(w, "AMT");
  ASSERT_EQ(selectno(2), 0);   // built from another area
  ASSERT_EQ(curindexbuild(w, "BYCITY\tCITY+UPPER(NAME)\n", BUILDTEMP), 0);
  ASSERT_EQ(selectno(1), 0);
  EXPECT_NE(w->tempindex, nullptr);
  EXPECT_EQ(dbftagcount(w), 1);
  EXPECT_EQ(dbfordernum(w), 1);
  EXPECT_EQ(w->fields[2].tempkey, 1);
  EXPECT_EQ(w->fields[1].tempkey, 0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{5, 7, 2, 6, 10, 9, 4, 1, 3, 8}));
  dbfgoto(w, 8);
  ASSERT_EQ(dbfputfield(w, 2, "AAA"), 0);   // hotel leads now, in both indexes' upkeep
  dbfgotop(w);
  EXPECT_EQ(w->recno, 8u);
  EXPECT_EQ(dbfappendcopy(w, w->alias), 157);   // no appended copies while it is open
  dbftempclose(w);
  EXPECT_EQ(w->tempindex, nullptr);
  EXPECT_EQ(dbftagcount(w), 3);
  EXPECT_EQ(dbfordernum(w), 2);   // the production index's order is back
  dbfusetemp(w);                  // none left: nothing changes
  EXPECT_EQ(dbftagcount(w), 3);
}

// The change log's index keeps every entry of its unique tag.
TEST_P(Editions, LogIndexKeepsDuplicatesOfItsUniqueTag) {
  writetable(10);
  use();
  ASSERT_EQ(curindexbuild(w, "K\tCITY\t0\t1\n", BUILDLOG), 0);
  EXPECT_TRUE(dbftagunique(w, 1));
  EXPECT_EQ(dbfuniquetag(w), 1);
  EXPECT_EQ(walk().size(), 10u);
  dbfgoto(w, 4);
  ASSERT_EQ(dbfputfield(w, 2, "TPE"), 0);
  EXPECT_EQ(seek("TPE"), 0);
  std::vector<uint32_t> tpe;
  while (w->recno != END && name(2) == "TPE" && tpe.size() < 10) {
    tpe.push_back(w->recno);
    dbfskip(w, 1);
  }
  EXPECT_EQ(tpe, (std::vector<uint32_t>{1, 3, 4, 8}));
}

// UNIQUE from a table definition flags the rows' tags, in the file too.
TEST_P(Editions, DefinitionMarksUniqueTags) {
  build();
  EXPECT_FALSE(dbftagunique(w, 1));
  ASSERT_EQ(dbfdictunique(w, "NAME\tUPPER(NAME)\t0\t1\nAMT\tAMOUNT\t0\t0\n"), 0);
  EXPECT_TRUE(dbftagunique(w, 1));
  EXPECT_EQ(dbfuniquetag(w), 1);
  reopen();
  EXPECT_TRUE(dbftagunique(w, 1));
  EXPECT_FALSE(dbftagunique(w, 2));
  EXPECT_EQ(dbfdictunique(w, "A\tX\nB\tY\nC\tZ\nD\tW\t0\t1\n"), 156);
}

// Engine errors become the program's messages; none is fatal.
TEST_P(Editions, EngineErrorsBecomeMessages) {
  struct {
    int code;
    int num;
    const char* text;
  } cases[] = {{-310, 150, "B C"}, {-330, 156, "B C"}, {-422, 148, "B C"}, {70, 78, "B C"},
               {-920, -920, "B C( -920)"}, {-5, -5, "B C(   -5)"}};
  for (auto c : cases) {
    reportlogreset();
    lasterror = 0;
    kiterrorhook(c.code, "A", "B", "C");
    EXPECT_EQ(reportlog().num, c.num) << c.code;
    EXPECT_EQ(reportlog().text, c.text) << c.code;
    EXPECT_EQ(lasterror, c.num) << c.code;
  }
  reportlogreset();
  kiterrorhook(255, "A", "B", "C");   // the quiet open answer is not reported
  EXPECT_EQ(reportlog().count, 0);
  // An index another copy holds deny-all costs the index only.
  build();
  curuse("");
  std::string index = dir.file("PEOPLE") + GetParam().ext;
  int h = pfopen(index.c_str(), 2, PF_DENYALL);
  ASSERT_GE(h, 0);
  arealist.exclusive = 0;
  reportlogreset();
  use();
  EXPECT_FALSE(dbfhasindex(w));
  EXPECT_NE(reportlog().num, 0);
  EXPECT_EQ(walk().size(), 10u);
  pfclose(h);
  // A rebuild while another copy has the index open replaces nothing and keeps the old one.
  reopen();
  ASSERT_TRUE(dbfhasindex(w));
  h = pfopen(index.c_str(), 0, PF_DENYNONE);
  ASSERT_GE(h, 0);
  EXPECT_NE(curindexbuild(w, "ONLY\tCITY\n", BUILDPROD), 0);
  EXPECT_TRUE(dbfhasindex(w));
  EXPECT_EQ(dbftagcount(w), 3);
  EXPECT_FALSE(pfexists((index + "$").c_str()));
  pfclose(h);
}

// After REPLACE, APPEND and DELETE through the binding, Perl's XBase walks our tag in our order
// with our records, and python3-dbf reads the table.
TEST_P(Editions, OutsideReadersAgree) {
  if (!GetParam().dumptype) GTEST_SKIP() << "no outside reader of this index format";
  build();
  dbfgoto(w, 3);
  ASSERT_EQ(dbfputfield(w, 0, "Mike"), 0);
  ASSERT_EQ(dbfappend(w), 0);
  ASSERT_EQ(dbfputfield(w, 0, "Able"), 0);
  dbfgoto(w, 6);
  ASSERT_EQ(dbfdelete(w), 0);
  dbfordertag(w, "NAME");
  std::string want;
  dbfgotop(w);
  while (w->recno != END) {
    want += upper(name()) + " " + std::to_string(w->recno) + "\n";
    dbfskip(w, 1);
  }
  curuse("");
  std::string index = dir.file("PEOPLE") + GetParam().ext;
  if (havexbase()) {
    EXPECT_EQ(xbasewalk(index, GetParam().dumptype, "NAME"), want);
  }
  else
    std::cout << "index_dump (Perl XBase) not installed\n";
  if (have("/usr/bin/python3")) {
    std::string out = output({"/usr/bin/python3", "-c",
                              "import sys, dbf\n"
                              "t = dbf.Table(sys.argv[1]); t.open()\n"
                              "print(len(t), t[10].name.strip(), dbf.is_deleted(t[5]))",
                              table});
    if (output({"/usr/bin/python3", "-c", "import dbf; print(1)"}) == "1\n")
      EXPECT_EQ(out, "11 Able True\n");
    else
      std::cout << "python3-dbf not installed\n";
  }
}

// ---- builds past the sort memory budget

int runremoves = 0;   // run files of index builds removed
void runobserver(const char* op, int, const char* name) {
  std::string n = name ? name : "";
  if (std::strcmp(op, "remove") == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".SRT") == 0) runremoves++;
}

// 3,000 records: names with repeats (some sharing long prefixes), amounts with negatives and
// repeats, dates with blanks; six tags: text, unique, descending, number, descending number,
// date. The sort budget a few hundred keys a run; run files are counted as they go.
struct SORTSETUP {
  size_t keep = xiset.sortmem;
  static constexpr const char* TAGS =
      "NAME\tNAME\nUNAME\tNAME\t0\t1\nDNAME\tNAME\t1\nAMT\tAMT\nDAMT\tAMT\t1\nWHEN\tWHEN\n";
  explicit SORTSETUP(const std::string& table) {
    std::mt19937 rng(31);
    std::vector<std::vector<std::string>> cells;
    for (size_t i = 0; i < 3000; i++) {
      std::string name = i % 7 == 0 ? "SAMEPREFIX" : "";
      for (size_t c = name.size(); c < 12; c++) name += char('A' + rng() % (i % 3 ? 26 : 3));
      char amt[16], when[16] = "";
      std::snprintf(amt, sizeof amt, "%.2f", double(int(rng() % 4001) - 2000) / 4);
      if (i % 11)
        std::snprintf(when, sizeof when, "%04u%02u%02u", unsigned(1990 + rng() % 40),
                      unsigned(1 + rng() % 12), unsigned(1 + rng() % 28));
      cells.push_back({name, amt, when});
    }
    writebytes(table, dbfbytes({{"NAME", 'C', 12}, {"AMT", 'N', 9, 2}, {"WHEN", 'D', 8}}, cells));
    runremoves = 0;
    pffaultset({.observer = runobserver});
  }
  ~SORTSETUP() {
    pffaultclear();
    xiset.sortmem = keep;
  }
};

int runfiles(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".SRT";
  return n;
}

TEST_P(Editions, BuildsInRunsWriteTheBytesOfTheBuildInMemory) {
  SORTSETUP s(table);
  use();
  std::string index = dir.file(std::string("PEOPLE") + GetParam().ext);
  ASSERT_EQ(curindexbuild(w, SORTSETUP::TAGS, BUILDPROD), 0) << reportlog().text;
  std::string inmemory = readbytes(index);
  EXPECT_EQ(runremoves, 0);
  xiset.sortmem = 16384;
  ASSERT_EQ(curindexbuild(w, SORTSETUP::TAGS, BUILDPROD), 0) << reportlog().text;
  EXPECT_GT(runremoves, 0);
  EXPECT_TRUE(readbytes(index) == inmemory) << "INDEX ON in runs differs";
  runremoves = 0;
  ASSERT_EQ(dbfreindexall(w), 0) << reportlog().text;
  EXPECT_GT(runremoves, 0);
  EXPECT_TRUE(readbytes(index) == inmemory) << "REINDEX in runs differs";
  EXPECT_EQ(runfiles(dir.path), 0);
}

// Every write from the k-th on fails (the run files' and the index's alike): the build fails
// there and leaves no run file; once k passes every write the build completes.
TEST_P(Editions, BuildsInRunsCutAtAnyWriteLeaveNoRunFile) {
  SORTSETUP s(table);
  use();
  xiset.sortmem = 16384;
  bool done = false;
  for (int64_t k = 1; k < 100000 && !done; k += k / 2 + 1) {
    pffaultset({.nth = k, .sticky = true, .observer = runobserver});
    done = curindexbuild(w, SORTSETUP::TAGS, BUILDPROD) == 0;
    int64_t writes = pffaultwrites();
    pffaultset({.observer = runobserver});
    EXPECT_EQ(runfiles(dir.path), 0) << "cut at write " << k;
    if (!done) EXPECT_GE(writes, k) << "failed before the cut at write " << k;
  }
  EXPECT_TRUE(done);
}

INSTANTIATE_TEST_SUITE_P(All, Editions, ::testing::ValuesIn(EDITIONS),
                         [](const ::testing::TestParamInfo<TRAITS>& i) { return std::string(i.param.name); });

}  // namespace
