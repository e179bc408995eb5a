// Contract of the lower index interface, run on every engine listed at the end of the file.
// It checks what the table layer relies on through typed keys and record numbers only, never
// through an engine's byte forms. Engines differ in one convention: whether skip follows a
// descending tag's direction or the physical order; the factory says which.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/xindex.h"

namespace {

// Runs the same tests on each index engine through typed keys and record numbers. A test fills a
// small table in memory, builds an index file from it by a feed callback, then seeks, skips and
// changes keys and compares the record numbers with lists worked out by hand or with a sorted
// model. The fixture holds the table, the open index and its temporary folder, and puts the global
// settings back after each test. Helpers hide the one difference between engines, the direction of
// skip on a descending tag.
struct XIFACTORY {
  const char* name;
  const XIENGINE* engine;
  const char* ext;
  bool skipbydirection;   // skip follows a descending tag's direction
};
// The test framework finds this by argument type and prints the engine's name for a parameter
// instead of its raw bytes.
void PrintTo(const XIFACTORY& f, std::ostream* os) { *os << f.name; }

// A small table: the tag "NAME" keys the text, "AMT" the number, "DAY" the date.
struct ROW {
  std::string name;
  double amt;
  double day;
};

// A row's record number is its index plus one, because record numbers start at 1.
struct TABLE {
  std::vector<ROW> rows;
  // May be shorter than rows: a record beyond its end counts as present.
  std::vector<bool> gone;   // records left out of the feed
};

// The key depends on the tag's name, not on its type. Names other than "AMT" and "DAY", such as
// "DOWN", take the text.
XKEY keyof(const ROW& r, XTAG* t) {
  std::string n = xitaginfo(t).name;
  if (n == "AMT") return xikeynum(r.amt);
  if (n == "DAY") return xikeydate(r.day);
  return xikeytext(r.name.data(), uint32_t(r.name.size()));
}

// The feed callback for create and rebuild: gives one tag's keys in record order, not sorted. A
// nonzero answer from the sink ends the feed and is passed on.
int feedtable(void* ctx, XTAG* t, const XISINK& sink) {
  TABLE* tb = static_cast<TABLE*>(ctx);
  for (size_t i = 0; i < tb->rows.size(); i++) {
    if (i < tb->gone.size() && tb->gone[i]) continue;
    if (int rc = sink.add(sink.self, uint32_t(i + 1), keyof(tb->rows[i], t))) return rc;
  }
  return 0;
}

// Length 0 leaves the key size of numbers and dates to the engine. Name and expression are the
// same pointer, so the string must live until the index is created.
XTAGDEF deftag(const char* name, char type, uint16_t len = 0, bool desc = false,
               bool uniq = false) {
  XTAGDEF d;
  d.name = name;
  d.expr = name;
  d.type = type;
  d.keylen = len;
  d.descending = desc;
  d.unique = uniq;
  return d;
}

// Record numbers of a tag in physical order.
std::vector<uint32_t> recs(XTAG* t) {
  // Walks by xiwalk, so a descending tag also comes out in ascending key order.
  std::vector<uint32_t> out;
  for (auto& e : xiwalk(t)) out.push_back(e.rec);
  return out;
}

// Holds one index per test in a fresh folder. The folder is a member, so it is still there when
// TearDown closes the index.
class XIContract : public ::testing::TestWithParam<XIFACTORY> {
 protected:
  TempDir dir;
  XINDEX* x = nullptr;
  TABLE tb;

  void SetUp() override { xicodesreset(); }
  void TearDown() override {
    xiindexclose(x);
    // Tests change these global settings; without the reset a quiet open or exclusive mode would
    // carry over into the next test.
    xiset = XISET();
    xierrorhook(nullptr);
  }
  const XIENGINE& eng() { return *GetParam().engine; }
  std::string path(const char* base) { return dir.file(std::string(base) + "." + GetParam().ext); }
  // Uses EXPECT because a function that returns a value cannot use ASSERT; after a failure the
  // caller goes on with a null tag.
  XTAG* tag(const char* name) {
    XTAG* t = xitag(x, name);
    EXPECT_NE(t, nullptr) << name;
    return t;
  }
  // Gives each tag its key type by name. It is called after an open, where no tag definitions are
  // passed that would carry the types.
  void settypes() {
    for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) {
      std::string n = xitaginfo(t).name;
      xitagtype(t, n == "AMT" ? 'N' : n == "DAY" ? 'D' : 'C');
    }
  }
  // Closes and opens the file again, so that what follows is read from disk and not from the old
  // handle. Tag pointers taken before this call are no longer valid.
  void reopen() {
    std::string name = path("T");
    xiindexclose(x);
    x = xiindexopen(eng(), name.c_str());
    ASSERT_NE(x, nullptr);
    settypes();
  }
  // Indexes whatever rows the table holds at this moment; with no rows the tags start empty.
  void build(std::vector<XTAGDEF> defs) {
    std::string name = path("T");
    x = xiindexcreate(eng(), name.c_str(), defs.data(), int(defs.size()), feedtable, &tb);
    ASSERT_NE(x, nullptr);
  }
  // Appends rows that differ in their text, so the place in the list gives the record number.
  void names(std::vector<std::string> ns) {
    for (auto& n : ns) tb.rows.push_back({n, 0, 0});
  }
  // n keys on in the tag's own direction.
  long forward(XTAG* t, long n) {
    // An engine that skips in physical order must go backwards to advance on a descending tag. The
    // count is negated both ways: one key on is xiskip(t, -1), which answers -1, and the caller
    // gets 1.
    bool back = xitaginfo(t).descending && !GetParam().skipbydirection;
    return back ? -xiskip(t, -n) : xiskip(t, n);
  }
  // Record numbers in the tag's own direction.
  std::vector<uint32_t> inorder(XTAG* t) {
    std::vector<uint32_t> out;
    // A nonzero answer from top means an empty tag and gives an empty list. The walk leaves the
    // tag's position on its last key.
    if (xitop(t)) return out;
    do out.push_back(uint32_t(xirecno(t)));
    while (forward(t, 1) == 1);
    return out;
  }
};

TEST_P(XIContract, TagsByNameAndInFileOrder) {
  build({deftag("name", 'C', 10), deftag("AMT", 'N', 0, true), deftag("Day", 'D', 0, false, true)});
  std::vector<std::string> order;
  for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) order.push_back(xitaginfo(t).name);
  // Names come back in upper case and in the order of their definitions, not sorted, and still do
  // after a reopen.
  EXPECT_EQ(order, (std::vector<std::string>{"NAME", "AMT", "DAY"}));
  XTAGINFO amt = xitaginfo(tag("amt"));
  EXPECT_TRUE(amt.descending);
  EXPECT_FALSE(amt.unique);
  EXPECT_STREQ(amt.expr, "AMT");
  EXPECT_TRUE(xitaginfo(tag("DAY")).unique);
  EXPECT_EQ(xitaginfo(tag("NAME")).keylen, 10);

  EXPECT_EQ(xitag(x, "NOSUCH"), nullptr);
  EXPECT_EQ(xicodes(), std::vector<int>{XIE_NOTAG});
  // With tagerror off an unknown tag still answers null but reports nothing, so the list of codes
  // keeps its one entry.
  xiset.tagerror = false;
  EXPECT_EQ(xitag(x, "NOSUCH"), nullptr);
  EXPECT_EQ(xicodes().size(), 1u);

  reopen();
  order.clear();
  for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) order.push_back(xitaginfo(t).name);
  EXPECT_EQ(order, (std::vector<std::string>{"NAME", "AMT", "DAY"}));
  EXPECT_TRUE(xitaginfo(tag("AMT")).descending);
  EXPECT_TRUE(xitaginfo(tag("DAY")).unique);
}

// An answer of 0 means the key matched over the length given, XI_AFTER that the position is on the
// next higher key, and XI_EOF that there is none. For example "bz" passes "bravo" and stops on
// "charlie", record 3. At the end the record number is -1 and the key is null, and the loop checks
// these together.
TEST_P(XIContract, SeekFindsEqualOrNextKey) {
  names({"delta", "alpha", "charlie", "bravo", "alpha", "echo"});
  build({deftag("NAME", 'C', 8)});
  XTAG* t = tag("NAME");
  struct CASE {
    const char* key;
    int rc;
    int64_t rec;
  } cases[] = {
      {"alpha", 0, 2},        // the first record of equal keys
      {"alp", 0, 2},          // a shorter key is a prefix
      {"b", 0, 4},
      {"bz", XI_AFTER, 3},    // stands on the next higher key
      {"", 0, 2},
      {"zulu", XI_EOF, -1},   // past the last key
      {"alpha   x", 0, 2},    // longer than the key: cut to the key length
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(xiseek(t, xikeytext(c.key, uint32_t(strlen(c.key)))), c.rc) << c.key;
    EXPECT_EQ(xirecno(t), c.rec) << c.key;
    EXPECT_EQ(xieof(t), c.rec < 0) << c.key;
    EXPECT_EQ(xikey(t, nullptr) == nullptr, c.rec < 0) << c.key;
  }
}

TEST_P(XIContract, SkipMovesPhysicallyAndStopsAtTheEnds) {
  names({"c", "a", "e", "b", "d"});
  build({deftag("NAME", 'C', 4), deftag("DOWN", 'C', 4, true)});
  XTAG* t = tag("NAME");
  ASSERT_EQ(xitop(t), 0);
  EXPECT_EQ(xirecno(t), 2);
  // Skip answers the number of keys really moved, with the sign of the direction. From "a" two
  // steps lead over "b" to "c", record 1.
  EXPECT_EQ(xiskip(t, 2), 2);
  EXPECT_EQ(xirecno(t), 1);              // a b [c]
  // Two keys are left after "c". A skip that runs out stays on the last key and is not at the end,
  // unlike a seek past the last key.
  EXPECT_EQ(xiskip(t, 10), 2);           // stops on the last key
  EXPECT_EQ(xirecno(t), 3);
  EXPECT_FALSE(xieof(t));
  EXPECT_EQ(xiskip(t, -10), -4);
  EXPECT_EQ(xirecno(t), 2);
  EXPECT_EQ(xiskip(t, 0), 0);
  ASSERT_EQ(xibottom(t), 0);
  EXPECT_EQ(xirecno(t), 3);
  xiseek(t, xikeytext("z", 1));          // at the end
  // No step forward is possible from the end, but one step back must land on the last key and
  // count as a move.
  EXPECT_EQ(xiskip(t, 1), 0);
  EXPECT_EQ(xiskip(t, -1), -1);          // from the end backwards: the last key
  EXPECT_EQ(xirecno(t), 3);

  XTAG* d = tag("DOWN");                 // descending: top is the highest key
  ASSERT_EQ(xitop(d), 0);
  EXPECT_EQ(xirecno(d), 3);
  EXPECT_EQ(forward(d, 1), 1);
  EXPECT_EQ(xirecno(d), 5);
  ASSERT_EQ(xibottom(d), 0);
  EXPECT_EQ(xirecno(d), 2);
  // "a" is the last key of a descending tag, so one step on in its own direction moves nothing.
  EXPECT_EQ(forward(d, 1), 0);           // the end of its direction
  EXPECT_EQ(inorder(d), (std::vector<uint32_t>{3, 5, 1, 4, 2}));
}

TEST_P(XIContract, DescendingSeekTakesTheTagsDirection) {
  names({"b", "d", "b", "f"});
  build({deftag("DOWN", 'C', 2, true)});
  XTAG* t = tag("DOWN");
  // Engines may order the two equal "b" keys differently, so records 1 and 3 are taken from the
  // walk and not written down as fixed numbers.
  std::vector<uint32_t> order = inorder(t);   // f4 d2, then both b in the engine's order
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 2), (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(xiseek(t, xikeytext("b", 1)), 0);
  EXPECT_EQ(xirecno(t), order[2]);       // the first of the equal keys in the tag's order
  EXPECT_EQ(forward(t, 1), 1);
  EXPECT_EQ(xirecno(t), order[3]);
  // Descending, the key after the missing "e" is the lower "d", record 2. For the same reason "a"
  // is past the end, while "z" comes before the first key and stands on "f".
  EXPECT_EQ(xiseek(t, xikeytext("e", 1)), XI_AFTER);
  EXPECT_EQ(xirecno(t), 2);              // next key in the tag's direction: "d"
  EXPECT_EQ(xiseek(t, xikeytext("a", 1)), XI_EOF);
  EXPECT_EQ(xiseek(t, xikeytext("z", 1)), XI_AFTER);
  EXPECT_EQ(xirecno(t), 4);
}

TEST_P(XIContract, NumbersAndDatesSortAsValues) {
  double amts[] = {1, -1, 0, 1e9, -0.5, -1e9, 0.25};
  // The dates are the same amounts moved by one Julian day number, so both tags must give the same
  // order. The fractions show that parts of a day count too.
  for (double a : amts) tb.rows.push_back({"", a, 2451545 + a});
  build({deftag("AMT", 'N'), deftag("DAY", 'D')});
  EXPECT_EQ(recs(tag("AMT")), (std::vector<uint32_t>{6, 2, 5, 3, 7, 1, 4}));
  EXPECT_EQ(recs(tag("DAY")), (std::vector<uint32_t>{6, 2, 5, 3, 7, 1, 4}));
  XTAG* t = tag("AMT");
  // Minus zero has to find the zero of record 3, although the two doubles differ in their sign
  // bit.
  EXPECT_EQ(xiseek(t, xikeynum(-0.0)), 0);
  EXPECT_EQ(xirecno(t), 3);
  EXPECT_EQ(xiseek(t, xikeynum(0.3)), XI_AFTER);
  EXPECT_EQ(xirecno(t), 1);
  // A key of the wrong kind is an error code, not merely a key that is not found.
  EXPECT_EQ(xiseek(t, xikeytext("1", 1)), XIE_BADFILE);   // a text key on a numeric tag
}

TEST_P(XIContract, UniqueTagKeepsTheFirstRecord) {
  names({"x", "y", "x", "z", "y"});
  build({deftag("NAME", 'C', 2, false, true)});
  XTAG* t = tag("NAME");
  // Records 3 and 5 repeat "x" and "y" and are left out, since the feed gives records 1 and 2
  // first.
  EXPECT_EQ(recs(t), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(xikeyinsert(t, 9, xikeytext("x", 1)), XI_UNIQUE);
  EXPECT_EQ(xikeyinsert(t, 9, xikeytext("w", 1)), 0);
  EXPECT_EQ(recs(t), (std::vector<uint32_t>{9, 1, 2, 4}));
  // Turning uniqueness off lets later duplicates in but does not bring back those left out: record
  // 3 appears because it is inserted next, and record 5 stays missing.
  EXPECT_EQ(xitagunique(t, false), 0);
  EXPECT_EQ(xikeyinsert(t, 3, xikeytext("x", 1)), 0);
  reopen();
  EXPECT_FALSE(xitaginfo(tag("NAME")).unique);
  EXPECT_EQ(recs(tag("NAME")), (std::vector<uint32_t>{9, 1, 3, 2, 4}));
}

// Makes 6000 random inserts and removals on two tags and keeps sorted sets beside them as the
// model. The sets order pairs by key and then by record number, which is the order the engine must
// keep among equal keys.
TEST_P(XIContract, InsertAndRemoveKeepTheOrder) {
  build({deftag("NAME", 'C', 24), deftag("AMT", 'N')});
  XTAG* n = tag("NAME");
  XTAG* a = tag("AMT");
  // A fixed seed makes a failing run repeatable.
  std::mt19937 rng(7);
  std::set<std::pair<std::string, uint32_t>> byname;
  std::set<std::pair<double, uint32_t>> byamt;
  std::map<uint32_t, std::pair<std::string, double>> live;
  for (uint32_t step = 0; step < 6000; step++) {
    // About two steps in three insert, so the tree grows while removals go on throughout.
    if (live.empty() || rng() % 3 != 0) {
      uint32_t rec = step + 1;
      std::string k = "K" + std::to_string(rng() % 700) + std::string(rng() % 12, 'x');
      // Eighths between -125 and 125 are exact in a double, so the same value finds its key again
      // at removal.
      double v = double(int(rng() % 2001) - 1000) / 8;
      ASSERT_EQ(xikeyinsert(n, rec, xikeytext(k.data(), uint32_t(k.size()))), 0);
      ASSERT_EQ(xikeyinsert(a, rec, xikeynum(v)), 0);
      // The model pads to the tag's 24 bytes as the index does, so both sort the same bytes. The
      // longest key made here has 15 characters.
      byname.insert({k + std::string(24 - k.size(), ' '), rec});
      byamt.insert({v, rec});
      live[rec] = {k, v};
    } else {
      auto it = std::next(live.begin(), long(rng() % live.size()));
      const auto& [k, v] = it->second;
      ASSERT_EQ(xikeyremove(n, it->first, xikeytext(k.data(), uint32_t(k.size()))), 0);
      ASSERT_EQ(xikeyremove(a, it->first, xikeynum(v)), 0);
      // A second removal of the same key and record must find nothing, even if other records hold
      // an equal value.
      EXPECT_EQ(xikeyremove(a, it->first, xikeynum(v)), XI_NOKEY);
      // The sets are updated before the map entry goes, because k and v are references into that
      // entry.
      byname.erase({k + std::string(24 - k.size(), ' '), it->first});
      byamt.erase({v, it->first});
      live.erase(it);
    }
  }
  // The same key with the same record is refused, whereas equal keys of different records are
  // accepted.
  EXPECT_EQ(xikeyinsert(n, live.begin()->first, xikeytext(live.begin()->second.first.data(),
                        uint32_t(live.begin()->second.first.size()))), XI_EXISTS);
  // Looks the tags up anew each time, because the reopen between the two calls replaces the
  // handle.
  auto check = [&] {
    std::vector<uint32_t> want;
    for (auto& e : byname) want.push_back(e.second);
    EXPECT_EQ(recs(tag("NAME")), want);
    want.clear();
    for (auto& e : byamt) want.push_back(e.second);
    EXPECT_EQ(recs(tag("AMT")), want);
  };
  check();
  reopen();
  check();
  for (auto& [rec, kv] : live) {   // then everything goes
    ASSERT_EQ(xikeyremove(tag("NAME"), rec, xikeytext(kv.first.data(), uint32_t(kv.first.size()))), 0);
    ASSERT_EQ(xikeyremove(tag("AMT"), rec, xikeynum(kv.second)), 0);
  }
  // An emptied tag must behave like a new one: top fails, the position is at the end, and the next
  // insert works.
  EXPECT_NE(xitop(tag("NAME")), 0);
  EXPECT_TRUE(xieof(tag("NAME")));
  EXPECT_EQ(xikeyinsert(tag("NAME"), 1, xikeytext("again", 5)), 0);
  EXPECT_EQ(recs(tag("NAME")), std::vector<uint32_t>{1});
  // Answers such as XI_NOKEY and XI_EXISTS are normal results and must not reach the error hook.
  EXPECT_TRUE(xicodes().empty());
}

// With writeback the pages of changes wait in memory: every read sees each change, the file
// keeps its bytes until xiflush, and then holds what the same changes written through leave,
// byte for byte; close writes what waits since.
TEST_P(XIContract, WritebackHoldsThePagesUntilTheFlush) {
  // Set before either index is created, so both handles work under the same mode.
  xiset.exclusive = true;
  TempDir other;
  // Both files have the same name in different folders, so a difference in their bytes cannot come
  // from the name.
  const std::string held = path("T"), through = other.file(std::string("T.") + GetParam().ext);
  std::vector<XTAGDEF> defs = {deftag("NAME", 'C', 24), deftag("AMT", 'N')};
  build(defs);
  settypes();
  XINDEX* y = xiindexcreate(eng(), through.c_str(), defs.data(), int(defs.size()), feedtable, &tb);
  ASSERT_NE(y, nullptr);
  xitagtype(xitag(y, "AMT"), 'N');
  // Writeback is turned on for x alone; y goes on writing each change through and serves as the
  // reference.
  ASSERT_EQ(xiwriteback(x, true), 0);
  // The state of the file before the changes, to which it is compared after 5000 steps.
  const std::string before = readbytes(held);
  std::mt19937 rng(11);
  std::map<uint32_t, std::pair<std::string, double>> live;
  // Draws the random values once and then makes the change on both indexes. Byte equality at the
  // end depends on both getting the same changes in the same order.
  auto step = [&](uint32_t n) {
    if (live.empty() || rng() % 3 != 0) {
      std::string k = "K" + std::to_string(rng() % 900) + std::string(rng() % 12, 'x');
      double v = double(int(rng() % 2001) - 1000) / 8;
      for (XINDEX* i : {x, y}) {
        ASSERT_EQ(xikeyinsert(xitag(i, "NAME"), n, xikeytext(k.data(), uint32_t(k.size()))), 0);
        ASSERT_EQ(xikeyinsert(xitag(i, "AMT"), n, xikeynum(v)), 0);
      }
      live[n] = {k, v};
    } else {
      auto it = std::next(live.begin(), long(rng() % live.size()));
      const auto& [k, v] = it->second;
      for (XINDEX* i : {x, y}) {
        ASSERT_EQ(xikeyremove(xitag(i, "NAME"), it->first, xikeytext(k.data(), uint32_t(k.size()))), 0);
        ASSERT_EQ(xikeyremove(xitag(i, "AMT"), it->first, xikeynum(v)), 0);
      }
      live.erase(it);
    }
  };
  for (uint32_t n = 1; n <= 5000; n++) {
    step(n);
    if (n % 97 == 0) {   // reads in between find what the file written through holds
      EXPECT_EQ(recs(tag("NAME")), recs(xitag(y, "NAME"))) << n;
      const auto& [rec, kv] = *std::next(live.begin(), long(rng() % live.size()));
      ASSERT_EQ(xiseek(tag("AMT"), xikeynum(kv.second)), 0) << n;
    }
  }
  EXPECT_EQ(recs(tag("AMT")), recs(xitag(y, "AMT")));
  // Neither the changes nor the reads in between may have written a page.
  EXPECT_EQ(readbytes(held), before);
  ASSERT_EQ(xiflush(x), 0);
  EXPECT_EQ(readbytes(held), readbytes(through));
  // Another 400 changes without a flush, so the next comparison shows that closing writes what is
  // waiting.
  for (uint32_t n = 5001; n <= 5400; n++) step(n);
  xiindexclose(y);
  xiindexclose(x);
  x = nullptr;
  EXPECT_EQ(readbytes(held), readbytes(through));
  // Exclusive mode is off for the last check, so fresh handles read both files in the shared mode.
  xiset.exclusive = false;
  reopen();
  y = xiindexopen(eng(), through.c_str());
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(recs(tag("NAME")), recs(xitag(y, "NAME")));
  xiindexclose(y);
  EXPECT_TRUE(xicodes().empty());
}

TEST_P(XIContract, GoPlacesOnKeyAndRecord) {
  names({"m", "m", "m", "a"});
  build({deftag("NAME", 'C', 1), deftag("DOWN", 'C', 1, true)});
  XTAG* t = tag("NAME");
  EXPECT_EQ(xigo(t, xikeytext("m", 1), 2), 0);
  EXPECT_EQ(xirecno(t), 2);
  EXPECT_EQ(xiskip(t, 1), 1);
  EXPECT_EQ(xirecno(t), 3);
  // Entries are ordered by key and then record. "a" with record 7 falls behind "a" with record 4,
  // so the next entry is "m" with record 1; "m" with record 4 falls behind the last one.
  EXPECT_EQ(xigo(t, xikeytext("a", 1), 7), XI_AFTER);   // no such record: the next entry
  EXPECT_EQ(xirecno(t), 1);
  EXPECT_EQ(xigo(t, xikeytext("m", 1), 4), XI_EOF);
  XTAG* d = tag("DOWN");                                 // whatever the tag's direction
  // Each record is reached exactly, in an order that follows neither direction, so a search that
  // depended on the tag's direction would show.
  for (uint32_t rec : {3u, 1u, 2u}) {
    EXPECT_EQ(xigo(d, xikeytext("m", 1), rec), 0);
    EXPECT_EQ(xirecno(d), rec);
  }
}

// A position runs from 0 at the top to 1 at the bottom of the tag's own order. The amounts equal
// the record number less one, so a fraction f should land near amount f * 1999.
TEST_P(XIContract, PositionIsAFractionInTheTagsDirection) {
  for (int i = 0; i < 2000; i++) tb.rows.push_back({"", double(i), 0});
  build({deftag("AMT", 'N'), deftag("DOWN", 'C', 4, true)});
  XTAG* t = tag("AMT");
  xitop(t);
  EXPECT_EQ(xiposition(t), 0);
  xibottom(t);
  EXPECT_EQ(xiposition(t), 1);
  xiseek(t, xikeynum(500));   // estimated from the path: near, not exact
  EXPECT_NEAR(xiposition(t), 0.25, 0.1);
  for (double f : {0.0, 0.1, 0.5, 0.9, 1.0}) {
    ASSERT_EQ(xigoposition(t, f), 0);
    // 200 records is a tenth of the table. The reading taken back is held to 0.02, so a get and a
    // set must agree more closely than either agrees with the true place.
    EXPECT_NEAR(xirecno(t) - 1, f * 1999, 200) << f;
    EXPECT_NEAR(xiposition(t), f, 0.02) << f;   // and it reads back what was set
  }
  xiseek(t, xikeynum(5000));
  EXPECT_EQ(xiposition(t), 1);   // the end

  XTAG* d = tag("DOWN");   // fractions count from the top of the tag's own order
  // The names are all empty, so the keys are equal and the engine decides their order. The test
  // therefore compares places in the walked order and not record numbers.
  std::vector<uint32_t> order = inorder(d);
  xitop(d);
  EXPECT_EQ(xiposition(d), 0);
  xigoposition(d, 0.25);
  long at = std::find(order.begin(), order.end(), uint32_t(xirecno(d))) - order.begin();
  EXPECT_NEAR(at, 500, 200);
}

// Each call must answer plainly on a tag without keys: no move, no record, end reached. None of
// these answers is reported as an error.
TEST_P(XIContract, EmptyTags) {
  build({deftag("NAME", 'C', 5), deftag("AMT", 'N')});
  XTAG* t = tag("NAME");
  EXPECT_NE(xitop(t), 0);
  EXPECT_NE(xibottom(t), 0);
  EXPECT_TRUE(xieof(t));
  EXPECT_EQ(xirecno(t), -1);
  EXPECT_EQ(xiskip(t, 1), 0);
  EXPECT_EQ(xiskip(t, -1), 0);
  EXPECT_EQ(xiseek(t, xikeytext("a", 1)), XI_EOF);
  EXPECT_EQ(xigoposition(t, 0.5), XI_EOF);
  EXPECT_EQ(xikeyremove(t, 1, xikeytext("a", 1)), XI_NOKEY);
  EXPECT_TRUE(xicodes().empty());
}

TEST_P(XIContract, RebuildTakesTheFeedsKeys) {
  names({"b", "a", "c"});
  build({deftag("NAME", 'C', 3)});
  // This key belongs to no row, so the rebuild must drop it.
  xikeyinsert(tag("NAME"), 7, xikeytext("zz", 2));
  tb.rows[0].name = "d";
  tb.gone = {false, true, false};
  ASSERT_EQ(xirebuild(x, feedtable, &tb), 0);
  // Record 2 is left out and record 1 now has "d", so "c" of record 3 comes first. The reopen
  // shows that the file holds the same.
  EXPECT_EQ(recs(tag("NAME")), (std::vector<uint32_t>{3, 1}));
  reopen();
  EXPECT_EQ(recs(tag("NAME")), (std::vector<uint32_t>{3, 1}));
}

TEST_P(XIContract, LockExcludesOtherHandles) {
  build({deftag("NAME", 'C', 3)});
  std::string name = path("T");
  XINDEX* other = xiindexopen(eng(), name.c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(xilock(x), 0);
  // Locks are counted: two locks by one handle need two unlocks, and the other handle is still
  // refused after the first. The lock belongs to the handle and not to the process, since both
  // handles are in this one.
  EXPECT_EQ(xilock(x), 0);     // again by the holder
  EXPECT_NE(xilock(other), 0);
  xiunlock(x);
  EXPECT_NE(xilock(other), 0);
  xiunlock(x);
  EXPECT_EQ(xilock(other), 0);
  xiunlock(other);
  xiindexclose(other);
}

TEST_P(XIContract, OtherHandlesChangesAreSeenBeforeSeekAndSkip) {
  names({"a", "c", "e"});
  build({deftag("NAME", 'C', 3)});
  std::string name = path("T");
  XINDEX* other = xiindexopen(eng(), name.c_str());
  ASSERT_NE(other, nullptr);
  XTAG* mine = tag("NAME");
  XTAG* theirs = xitag(other, "NAME");
  // Puts a position and its pages into this handle before the other one changes the file.
  ASSERT_EQ(xiseek(mine, xikeytext("c", 1)), 0);
  ASSERT_EQ(xikeyinsert(theirs, 4, xikeytext("d", 1)), 0);
  // The inserted "d" lies between "c" and "e", so a skip from old pages would land on record 3
  // instead of 4.
  EXPECT_EQ(xiskip(mine, 1), 1);
  EXPECT_EQ(xirecno(mine), 4);
  ASSERT_EQ(xikeyremove(theirs, 2, xikeytext("c", 1)), 0);
  EXPECT_EQ(xiseek(mine, xikeytext("c", 1)), XI_AFTER);
  EXPECT_EQ(xirecno(mine), 4);
  ASSERT_EQ(xikeyremove(theirs, 4, xikeytext("d", 1)), 0);
  // The current key was removed through the other handle, so refresh moves on to "e", record 3.
  EXPECT_EQ(xirefresh(mine), 0);     // its key went: on the next one
  EXPECT_EQ(xirecno(mine), 3);
  xiindexclose(other);
}

TEST_P(XIContract, OpenAndCreateFailures) {
  std::string missing = path("NONE");
  EXPECT_EQ(xiindexopen(eng(), missing.c_str()), nullptr);
  EXPECT_EQ(xicodes(), std::vector<int>{XIE_OPEN});
  xiset.quietopen = true;
  EXPECT_EQ(xiindexopen(eng(), missing.c_str()), nullptr);
  // A quiet open still leaves a code for the caller to ask for, though the hook hears nothing.
  EXPECT_EQ(xilasterror(), XIE_QUIET);
  EXPECT_EQ(xicodes().size(), 1u);
  xiset.quietopen = false;

  std::string longexpr(255, 'A');
  XTAGDEF bad = deftag("LONG", 'C', 4);
  bad.expr = longexpr.c_str();
  std::string name = path("T");
  EXPECT_EQ(xiindexcreate(eng(), name.c_str(), &bad, 1), nullptr);
  // Names are compared without regard to case, so "A" and "a" clash and the whole create is
  // refused.
  XTAGDEF twice[] = {deftag("A", 'C', 4), deftag("a", 'C', 4)};
  EXPECT_EQ(xiindexcreate(eng(), name.c_str(), twice, 2), nullptr);
  EXPECT_EQ(xicodes(), (std::vector<int>{XIE_OPEN, XIE_BADFILE, XIE_BADFILE}));
}

// Create accepts a longer expression than open does: 220 characters pass both, 221 can be written
// but not opened again.
TEST_P(XIContract, ExpressionLengthLimits) {
  std::string e220(220, 'E'), e221(221, 'E');
  XTAGDEF d = deftag("E", 'C', 4);
  d.expr = e220.c_str();
  std::string name = path("T");
  x = xiindexcreate(eng(), name.c_str(), &d, 1);
  ASSERT_NE(x, nullptr);
  reopen();
  EXPECT_EQ(xitaginfo(tag("E")).expr, e220);
  xiindexclose(x);
  d.expr = e221.c_str();   // created, but refused when opened
  x = xiindexcreate(eng(), name.c_str(), &d, 1);
  ASSERT_NE(x, nullptr);
  xiindexclose(x);
  x = xiindexopen(eng(), name.c_str());
  // The failed open leaves x null, so TearDown does not meet the handle that was closed just
  // before.
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(xicodes(), std::vector<int>{XIE_EXPR});
}

// Each engine adds its factory here.
INSTANTIATE_TEST_SUITE_P(Engines, XIContract,
                         ::testing::Values(XIFACTORY{"CDX", &cdxengine(), "CDX", false},
                                           XIFACTORY{"MDX", &mdxengine(), "MDX", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
