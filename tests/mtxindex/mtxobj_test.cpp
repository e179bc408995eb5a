// MTX index object and building: the tag-list reader, tag questions, creation and REINDEX
// against the independent verifier, key updates that fail part-way, and splits whose
// allocation fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/resolve.h"
#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"
#include "xindex/xindex.h"

namespace {

// Everything significant in a file: per tag its descriptor, entries and tree shape.
// The entries of every tag, in tag order.
std::string entries(const VFILE& v) {
  // Leaves out descriptors and node sizes, so two files with the same entries in differently
  // shaped trees compare equal. The failure tests need this, since taking a key out and putting it
  // back may reshape the tree.
  std::string s;
  for (const VTAG& t : v.tags) {
    for (const VENTRY& e : t.entries) s += e.key + "#" + std::to_string(e.rec) + " ";
    s += "\n";
  }
  return s;
}

// Includes the branch count and the size of each leaf, so trees with equal entries but another
// layout differ. Free lists are not part of the text. The three flags are written as digits: a
// unique, descending character tag gives 110.
std::string canonical(const VFILE& v) {
  std::string s = std::to_string(v.tagcount) + "/" + std::to_string(v.capacity) + "\n";
  for (const VTAG& t : v.tags) {
    s += t.name + "|" + t.expr + "|" + std::to_string(t.unique) + std::to_string(t.descending) +
         std::to_string(t.numeric) + "|" + std::to_string(t.keylen) + "|" + std::to_string(t.branches) + "|";
    for (int n : t.leafsizes) s += std::to_string(n) + ",";
    for (const VENTRY& e : t.entries) s += e.key + "#" + std::to_string(e.rec) + " ";
    s += "\n";
  }
  return s;
}

TEST(MtxBuild, TagListReader) {
  MSGLOG log;
  std::vector<MTXTAGLINE> tags;
  std::string many;
  // One line more than the 64 tags a list may have.
  for (int i = 0; i < 65; i++) many += "T" + std::to_string(i) + "\tNAME\t0\t0\n";
  struct CASE {
    std::string text;
    int want;
    size_t tags;
  } cases[] = {
      {many, 121, 0},
      {many.substr(0, many.size() - many.rfind('T') + many.rfind('T') - 12), 0, 64},   // 64 lines
      {"NAME\t\t0\t0\n", 147, 0},
      {"\tNAME\t0\t0", 147, 0},
      {"NAME\tNAME\n", 147, 0},
      {"A\tNAME\t0\nB\tNAME\t0\t0", 147, 0},   // three columns only on the last line
      {"SYSHLP\tMODULE\t0\n", 0, 1},
      {"A\tNAME\t1\t1\nB\tUPPER(NAME)\t0\t0", 0, 2},
  };
  // Replaces the text of row 1 with the lines T0 to T63, the largest list accepted; the row's
  // expected result and count stay in force.
  cases[1].text.clear();
  for (int i = 0; i < 64; i++) cases[1].text += "T" + std::to_string(i) + "\tNAME\t0\t0\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(mtxtaglist(c.text.c_str(), "CUST", &tags), c.want);
    if (c.want) {
      // A refused list is both returned as an error and reported as a message. The contents of
      // tags are not looked at in that case.
      EXPECT_EQ(log.last(), c.want);
      continue;
    }
    // The same vector serves every row, so this also checks that the reader replaces old contents:
    // the row expecting one tag runs after one that filled in 64.
    EXPECT_EQ(tags.size(), c.tags);
  }
  ASSERT_EQ(mtxtaglist("SYSHLP\tMODULE\t0\n", "CUST", &tags), 0);
  EXPECT_EQ(tags[0].name, "SYSHLP");
  EXPECT_EQ(tags[0].expr, "MODULE");
  EXPECT_FALSE(tags[0].descending);
  EXPECT_FALSE(tags[0].unique);
  ASSERT_EQ(mtxtaglist("A\tNAME\t1\t1\nB\tUPPER(NAME)\t0\t0", "CUST", &tags), 0);
  EXPECT_TRUE(tags[0].descending && tags[0].unique);
}

// Adds only records; the index file comes into being when a test calls create(), which covers the
// records present at that moment. Later additions need their own key updates.
struct OBJFIX {
  TempDir dir;
  std::string path = dir.file("CUST.MTX");
  TTABLE t{{{"NAME", 'C', 4}, {"CITY", 'C', 3}, {"NUM", 'N', 5}}};
  MTXINDEX ix;
  MSGLOG log;
  std::vector<MTXTAGLINE> tags = {{"Name", "name", false, false}, {"CITY", "CITY+NAME", true, true},
                                  {"NUM", "NUM", false, false}, {"NUMD", "NUM", true, false}};
  explicit OBJFIX(int records, int capacity = 4) {
    for (int i = 0; i < records; i++)
      t.add({std::string(1, char('A' + i * 7 % 26)) + char('A' + i % 3), std::string(1, char('P' + i % 4)),
             std::to_string((i * 37) % 101)});
  }
  // Several tests free ix themselves or never build it, so mtxfree has to accept an index that is
  // already freed or was never opened.
  ~OBJFIX() { mtxfree(&ix); }
  int create(int capacity = 4) {
    return mtxcreate(&ix, &t.kt, "CUST", path.c_str(), capacity, tags, uint32_t(t.recs.size()));
  }
  void checkall() {
    VFILE v = mtxverifyfile(path);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(v.ok()) << v.report();
    // Holds for the unique tag too. CITY+NAME repeats every 156 records, so among 200 records
    // number 157 has the key of number 1, and both entries are still expected.
    for (const VTAG& g : v.tags) EXPECT_EQ(g.entries.size(), t.recs.size()) << g.name;
  }
};

TEST(MtxBuild, CreateTagsAndQuestions) {
  OBJFIX f(200);
  ASSERT_EQ(f.create(), 0);
  f.checkall();
  EXPECT_EQ(f.ix.curtag, 0);
  EXPECT_EQ(mtxtagfind(&f.ix, "NAME"), 156);   // names compare byte for byte
  EXPECT_EQ(mtxtagfind(&f.ix, "Name"), 0);
  EXPECT_EQ(f.ix.curtag, 1);
  EXPECT_EQ(mtxtagfind(&f.ix, "CITYLONGER"), 156);
  // Changes only the caller's list. The index must go on answering CITY, which shows that it does
  // not read names through the list it was created from.
  f.tags[1].name = "CITYLONG";
  EXPECT_STREQ(ctypetext(mtxtagname(&f.ix, 2)), "CITY");
  EXPECT_STREQ(ctypetext(mtxtagexpr(&f.ix, 2)), "CITY+NAME");
  EXPECT_STREQ(ctypetext(mtxtagexpr(&f.ix, 1)), "NAME");
  EXPECT_EQ(mtxtagunique(&f.ix, 2), 1);
  EXPECT_EQ(mtxtagdescending(&f.ix, 2), 1);
  // The answer is the number of the unique tag, and 0 when no tag is unique, as the second fixture
  // shows.
  EXPECT_EQ(mtxuniquetag(&f.ix), 2);
  EXPECT_EQ(mtxtagselect(&f.ix, 5), 156);
  EXPECT_EQ(mtxtagselect(&f.ix, 0), 0);
  EXPECT_EQ(mtxtagunique(&f.ix, 0), 0);
  EXPECT_STREQ(ctypetext(mtxtagname(&f.ix, 0)), "");
  f.tags[1].unique = false;
  OBJFIX g(10);
  g.tags[1].unique = false;
  ASSERT_EQ(g.create(), 0);
  EXPECT_EQ(mtxuniquetag(&g.ix), 0);
}

// A key that cannot be read stops a build whose keys went to runs on disk: the build fails
// and its run file goes.
TEST(MtxBuild, StoppedBuildLeavesNoRunFile) {
  OBJFIX f(3000);
  // Sends the run files to the test's own directory, where the loop at the end looks for them.
  resolveset.tmpdir = f.dir.path;
  size_t keep = xiset.sortmem;
  // Lowered so that the keys no longer fit in memory and go to disk. The old value is put back
  // straight after the build, and the check between is an EXPECT, so a failure cannot leave the
  // setting changed for later tests.
  xiset.sortmem = 8192;
  // Asks for 3001 records where the table has 3000; the key of the last one cannot be read, which
  // stops the build after runs were written.
  EXPECT_EQ(mtxbuildindex(&f.ix, &f.t.kt, "CUST", f.path.c_str(), true, "A\tNAME\t0\t0", 4, 3001), 129);
  xiset.sortmem = keep;
  resolvereset();
  for (const auto& e : std::filesystem::directory_iterator(f.dir.path))
    EXPECT_NE(e.path().extension(), ".SRT") << e.path();
}

TEST(MtxBuild, IndexFromATagListNeedsAnExclusiveTable) {
  OBJFIX f(30);
  std::string many;
  for (int i = 0; i < 65; i++) many += "T" + std::to_string(i) + "\tNAME\t0\t0\n";
  EXPECT_EQ(mtxbuildindex(&f.ix, &f.t.kt, "CUST", f.path.c_str(), false, "A\tNAME\t0\t0", 4, 30), 128);
  EXPECT_EQ(mtxbuildindex(&f.ix, &f.t.kt, "CUST", f.path.c_str(), true, many.c_str(), 4, 30), 121);
  EXPECT_FALSE(pfexists(f.path.c_str()));   // refused before any file is touched
  ASSERT_EQ(mtxbuildindex(&f.ix, &f.t.kt, "CUST", f.path.c_str(), true, "SYSHLP\tNAME\t0\n", 4, 30), 0);
  // Building from a tag list makes tag 1 current, whereas mtxcreate leaves the current tag at 0.
  EXPECT_EQ(f.ix.curtag, 1);
  EXPECT_STREQ(ctypetext(mtxtagname(&f.ix, 1)), "SYSHLP");
  EXPECT_EQ(mtxtagdescending(&f.ix, 1) + mtxtagunique(&f.ix, 1), 0);
  mtxfree(&f.ix);
  std::string base = f.dir.file("CUST");
  MTXINDEX tmp;
  // The two flags are passed as characters, '1' for descending here and '0' for the other. The
  // base name has no extension; the station code 01 supplies it.
  ASSERT_EQ(mtxbuildtemp(&tmp, &f.t.kt, base.c_str(), true, "NAME", "TEMP", '0' + 1, '0', 4, 30), 0);
  EXPECT_STREQ(ctypetext(mtxtagname(&tmp, 1)), "TEMP");
  EXPECT_EQ(mtxtagdescending(&tmp, 1), 1);
  EXPECT_TRUE(mtxverifyfile(base + ".01").ok());
  // Freeing a temporary index deletes its file, so the verification has to come first.
  mtxfree(&tmp);
  EXPECT_FALSE(pfexists((base + ".01").c_str()));
}

TEST(MtxBuild, FailedBuildLeavesAFileRefusedOnOpen) {
  OBJFIX f(50);
  // The second tag's expression names no field, so creation fails once the file exists. What
  // remains can be opened as a file but must be refused as an index.
  f.tags[1].expr = "NOSUCH";
  EXPECT_NE(f.create(), 0);
  mtxfree(&f.ix);
  int h = pfopen(f.path.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h, 0);
  MTXINDEX ix;
  EXPECT_EQ(mtxopen(&ix, &f.t.kt, "CUST", h, false), 150);
  mtxfree(&ix);
}

TEST(MtxBuild, ReindexEqualsAFreshBuildAndTheTemporaryFileGoes) {
  for (int capacity : {4, 5, 32}) {
    SCOPED_TRACE(capacity);
    OBJFIX f(700);
    ASSERT_EQ(f.create(capacity), 0);
    // Key-by-key changes: the tree drifts from the bulk-built shape.
    for (uint32_t r = 1; r <= 300; r += 3) {
      // Keys are built from the record's present values, so the old ones must come out before
      // put() changes the field and the new ones go in after it. The argument 0 is the changed
      // field; -1, used for the new records below, covers every tag.
      ASSERT_EQ(mtxupdkeys(&f.ix, r, 0, false), 0);
      f.t.put(r, 0, "ZZ" + std::to_string(r % 10));
      ASSERT_EQ(mtxupdkeys(&f.ix, r, 0, true), 0);
    }
    for (int i = 0; i < 100; i++) {
      uint32_t r = f.t.add({"NEW", "Q", std::to_string(i)});
      ASSERT_EQ(mtxupdkeys(&f.ix, r, -1, true), 0);
    }
    f.checkall();
    std::string drifted = canonical(mtxverifyfile(f.path));
    ASSERT_EQ(mtxreindex(&f.ix, uint32_t(f.t.recs.size())), 0);
    f.checkall();
    std::string reindexed = canonical(mtxverifyfile(f.path));
    // Makes sure the updates really changed the shape; otherwise the comparison with a fresh build
    // would pass even if REINDEX did nothing.
    EXPECT_NE(reindexed, drifted);
    std::string fresh = f.dir.file("FRESH.MTX");
    MTXINDEX g;
    ASSERT_EQ(mtxcreate(&g, &f.t.kt, "CUST", fresh.c_str(), capacity, f.tags, uint32_t(f.t.recs.size())), 0);
    mtxfree(&g);
    EXPECT_EQ(reindexed, canonical(mtxverifyfile(fresh)));
    // Stricter than the line before, which gives a readable difference when the trees do not
    // agree; this one covers every byte.
    EXPECT_EQ(readbytes(f.path), readbytes(fresh));
  }
  OBJFIX f(20);
  resolveset.station = "07";
  std::string base = f.dir.file("CUST");
  MTXINDEX tmp;
  // Without a path the index is temporary, and its file is the base name with the station code as
  // extension, here CUST.07.
  ASSERT_EQ(mtxcreate(&tmp, &f.t.kt, base.c_str(), nullptr, 4, {{"TEMP", "NAME", true, false}}, 20), 0);
  EXPECT_TRUE(pfexists((base + ".07").c_str()));
  EXPECT_TRUE(mtxverifyfile(base + ".07").ok());
  mtxfree(&tmp);
  EXPECT_FALSE(pfexists((base + ".07").c_str()));
  // The station code is a global setting, so it is put back for the code that follows.
  resolveset.station = "01";
  // REINDEX of a file shared with other stations is refused.
  OBJFIX s(10);
  ASSERT_EQ(s.create(), 0);
  mtxfree(&s.ix);
  ASSERT_EQ(mtxopen(&s.ix, &s.t.kt, "CUST", pfopen(s.path.c_str(), PF_RDWR, PF_DENYNONE), true), 0);
  EXPECT_EQ(mtxreindex(&s.ix, 10), 128);
}

TEST(MtxBuild, BulkAddAfterAppendEqualsKeyByKey) {
  OBJFIX f(300);
  ASSERT_EQ(f.create(5), 0);
  for (int i = 0; i < 500; i++) f.t.add({"AP" + std::to_string(i % 7), "R", std::to_string(i % 13)});
  // The two numbers are the record counts before and after the append: records 301 to 800 get
  // their keys added.
  ASSERT_EQ(mtxreindexsel(&f.ix, 300, 800), 0);
  f.checkall();
  OBJFIX g(300);
  g.path = g.dir.file("G.MTX");
  ASSERT_EQ(g.create(5), 0);
  for (int i = 0; i < 500; i++) {
    // The values must match those of the first fixture exactly. canonical() compares leaf sizes as
    // well, so the bulk add has to produce the same tree shape as adding key by key.
    uint32_t r = g.t.add({"AP" + std::to_string(i % 7), "R", std::to_string(i % 13)});
    ASSERT_EQ(mtxupdkeys(&g.ix, r, -1, true), 0);
  }
  EXPECT_EQ(canonical(mtxverifyfile(f.path)), canonical(mtxverifyfile(g.path)));
}

TEST(MtxUpdate, OnlyTheTagsOfTheChangedFieldChange) {
  OBJFIX f(120);
  ASSERT_EQ(f.create(), 0);
  VFILE before = mtxverifyfile(f.path);
  ASSERT_EQ(mtxupdkeys(&f.ix, 7, 2, false), 0);   // NUM: tags 3 and 4
  // Record 7 had 20 in this field, so its entry moves to the far end of tags 3 and 4.
  f.t.put(7, 2, "99999");
  ASSERT_EQ(mtxupdkeys(&f.ix, 7, 2, true), 0);
  VFILE after = mtxverifyfile(f.path);
  ASSERT_TRUE(after.ok()) << after.report();
  EXPECT_EQ(after.tags[0].entries, before.tags[0].entries);
  EXPECT_EQ(after.tags[1].entries, before.tags[1].entries);
  EXPECT_NE(after.tags[2].entries, before.tags[2].entries);
  EXPECT_NE(after.tags[3].entries, before.tags[3].entries);
}

TEST(MtxUpdate, AFailureOnOneTagLeavesEveryTagAsItWas) {
  OBJFIX f(120);
  ASSERT_EQ(f.create(), 0);
  std::string before = entries(mtxverifyfile(f.path));
  // Removal: tag 3 lost the entry of record 9 (a damaged tag): nothing is removed anywhere.
  mtxtagselect(&f.ix, 3);
  ASSERT_EQ(mtxkeydel(&f.ix, 9), 0);
  std::string damaged = entries(mtxverifyfile(f.path));
  // Tags 1 and 2 come before the damaged one and still hold record 9, so a removal that simply
  // worked through the tags would already have changed them when it failed.
  EXPECT_EQ(mtxupdkeys(&f.ix, 9, -1, false), 150);
  EXPECT_EQ(entries(mtxverifyfile(f.path)), damaged);
  // Works on the current tag, which is still tag 3 after the failed update.
  ASSERT_EQ(mtxkeyadd(&f.ix, 9), 0);
  EXPECT_EQ(entries(mtxverifyfile(f.path)), before);
  // Insertion: tag 4 already holds record 9 (tags 1 to 3 do not): the added entries go again.
  mtxtagselect(&f.ix, 2);
  ASSERT_EQ(mtxupdkeys(&f.ix, 9, 1, false), 0);   // CITY: tag 2 only
  for (int t : {1, 3}) {
    mtxtagselect(&f.ix, t);
    ASSERT_EQ(mtxkeydel(&f.ix, 9), 0);
  }
  // Tag 2 is neither the first nor the last one the update goes through, so the check at the end
  // can tell a restored current tag from a leftover one.
  mtxtagselect(&f.ix, 2);
  std::string without = entries(mtxverifyfile(f.path));
  EXPECT_EQ(mtxupdkeys(&f.ix, 9, -1, true), 150);
  EXPECT_EQ(entries(mtxverifyfile(f.path)), without);
  EXPECT_EQ(f.ix.curtag, 2);   // the current tag is given back
}

// A split whose new node cannot be had: before the change the left half was already written,
// and the upper half of the leaf was lost.
TEST(MtxSplit, AFailedAllocationKeepsEveryKey) {
  for (bool branch : {false, true}) {
    SCOPED_TRACE(branch ? "branch split" : "leaf split");
    OBJFIX f(0);
    f.tags = {{"NAME", "NAME", false, false}};
    ASSERT_EQ(f.create(4), 0);
    mtxtagselect(&f.ix, 1);
    uint32_t added = 0;
    // The record stays in the table even when its key is refused, so record numbers run on; added
    // counts only the keys that went in.
    auto add = [&](const std::string& k) {
      uint32_t r = f.t.add({k});
      int err = mtxkeyadd(&f.ix, r);
      if (!err) added++;
      return err;
    };
    // Four keys fill the root leaf at capacity 4, so the next key must split it. Fourteen cannot
    // fit in one leaf, which makes the root a branch. The even numbers leave gaps for the odd keys
    // added later.
    for (int i = 0; i < (branch ? 14 : 4); i++) ASSERT_EQ(add("K" + std::to_string(10 + i * 2)), 0);
    // A free list headed by a live node (not a free cell): the next allocation of that kind fails.
    MTXTAGDESC* d = mtxdesc(&f.ix, 1);
    if (branch)
      d->freebranch = d->root;
    else
      d->freeleaf = d->root;
    int err = 0;
    for (int i = 0; i < 40 && !err; i++) err = add("K" + std::to_string(11 + i * 2));
    EXPECT_NE(err, 0);
    VFILE v = mtxverifyfile(f.path);
    std::vector<uint32_t> recs;
    for (const VENTRY& e : v.tags[0].entries) recs.push_back(e.rec);
    // Each record counts once, so a key lost in the split cannot be made up for by another one
    // present twice.
    std::sort(recs.begin(), recs.end());
    recs.erase(std::unique(recs.begin(), recs.end()), recs.end());
    EXPECT_EQ(recs.size(), added) << v.report();
    EXPECT_TRUE(v.ok()) << v.report();
  }
}

}  // namespace

namespace {

// A station's read byte stays inside its tag's 65536-byte range whatever the station code.
TEST(MtxLocks, StationBytesStayInsideTheirTagsRange) {
  // The wanted numbers follow from the first two bytes, each less '0', as first * 16 + second:
  // "ZZ" gives 42 * 16 + 42 = 714. Different codes may share a number, as "0A" and "11" both give
  // 17, and negative results such as that of "-1" become 0.
  struct CASE {
    const char* code;
    int want;
  } cases[] = {{"01", 1}, {"0A", 17}, {"11", 17}, {"ZZ", 714}, {"-1", 0}, {"", 0}, {"\x7F\x7F", 1343}};
  for (const CASE& c : cases) EXPECT_EQ(mtxstationnum(c.code), c.want) << c.code;
  // Bytes above 0x7F count as unsigned: 207 * 16 + 207 = 3519, the largest number two bytes can
  // give and far below 65536.
  EXPECT_EQ(mtxstationnum("\xFF\xFF"), 3519);
}

}  // namespace
