// An ".MDX" our engine writes is read alike by Perl's XBase (index_dump): 10,000 records in
// three tags, then after random inserts and removes and a reopen; its trees, links, counts
// and free chain are sound; the table that names it as its production index opens in Perl's
// XBase and python3-dbf.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "tests/support/testsupport.h"
#include "tests/xindex/xipeople.h"
#include "tests/xindex/xitest.h"
#include "xindex/mdxint.h"

namespace {

// Records the model starts with. The tests derive their other amounts from it, such as N - 20
// removals and N / 4 returns.
constexpr uint32_t N = 10000;

// The length is given because a numeric key holds zero bytes: 10 is 36 29 10 followed by zeros,
// and a plain C string would end at the first of them.
std::string numkey(double v) {
  uint8_t b[12];
  mdxnumform(v, b);
  return std::string(reinterpret_cast<char*>(b), 12);
}

// A date key is the 8 raw bytes of the double, in the byte order of the machine running the test.
std::string datekey(double v) { return std::string(reinterpret_cast<char*>(&v), 8); }

// One line as index_dump prints it. The key goes in as raw bytes, so numeric and date keys are
// compared byte for byte too.
std::string line(const std::string& key, uint32_t rec) {
  return key + " " + std::to_string(rec) + "\n";
}

const uint8_t* u8(const std::string& s, size_t off) {
  return reinterpret_cast<const uint8_t*>(s.data()) + off;
}

// Every tree of the file: one depth, interior keys equal to their child's last key, leaf
// links to the previous leaf, counts within the node's room, the tag header's pages, first
// leaf and root; no block used twice or lost (free blocks included).
void checkfile(const std::string& file) {
  // Read from disk while the index is still open, so this sees what the engine has written so far.
  // The ASSERTs leave this function but not the test that called it.
  std::string b = readbytes(file);
  ASSERT_EQ(b.size() % MDX_BLOCK, 0u);
  ASSERT_EQ(mdxget16(u8(b, 22)), MDX_BLOCK);
  EXPECT_EQ(mdxget32(u8(b, 32)), b.size() / MDX_PAGE);
  // First pages of the blocks accounted for. 0 and 2 are the file header and the tag table. Tag
  // headers, nodes and free blocks join them below, and a failed insert means that two owners
  // claim one block.
  std::set<uint32_t> used{0, 2};
  uint32_t ntags = mdxget16(u8(b, 28));
  for (uint32_t k = 0; k < ntags; k++) {
    uint32_t hp = mdxget32(u8(b, MDX_SLOTOFF + k * MDX_SLOTLEN));
    ASSERT_TRUE(used.insert(hp).second);
    const uint8_t* h = u8(b, hp * MDX_PAGE);
    MDXTAG t;
    t.keylen = mdxget16(h + 12);
    t.maxkeys = mdxget16(h + 14);
    t.itemlen = mdxget16(h + 18);
    t.type = char(h[9]);
    t.descending = h[8] & MDX_DESC;
    // A node spends 8 bytes on its head and 4 on the pointer after the last item. Items of 16
    // bytes give 1012 / 16 = 63 keys, and items of 12 give 84.
    EXPECT_EQ(t.maxkeys, (MDX_BLOCK - 12) / t.itemlen);
    auto node = [&](uint32_t page, MDXNODE& n) {
      // Widened to 64 bits so that a wild page number cannot wrap round and look as if it lay
      // inside the file.
      EXPECT_LE(uint64_t(page) * MDX_PAGE + MDX_BLOCK, b.size());
      return mdxnodedecode(u8(b, page * MDX_PAGE), MDX_BLOCK, n, &t);
    };
    // Goes down the last pointers to a leaf and takes its last key, the value the parent must hold
    // for this child. A node that does not decode gives "?" and an empty leaf gives an empty
    // string. It is a std::function because it calls itself.
    std::function<std::string(uint32_t)> lastkey = [&](uint32_t page) -> std::string {
      MDXNODE n;
      if (!node(page, n)) return "?";
      if (!n.leaf) return lastkey(n.ptrs[n.n]);
      return n.n ? std::string(reinterpret_cast<const char*>(n.key(n.n - 1)), t.keylen) : "";
    };
    // prevleaf starts at 0, which is also the link the leftmost leaf must have.
    uint32_t root = mdxget32(h), nodes = 0, prevleaf = 0, firstleaf = 0;
    EXPECT_EQ(mdxget32(h + 252), root);
    // Goes level by level from left to right, so leaves come up in key order and each link can be
    // checked against the leaf just before it.
    std::vector<uint32_t> level{root};
    while (!level.empty()) {
      std::vector<uint32_t> next;
      bool leaves = false;
      for (size_t j = 0; j < level.size(); j++) {
        MDXNODE n;
        ASSERT_TRUE(node(level[j], n)) << level[j];
        // Also ends the walk in a damaged tree: a pointer back to a node already seen fails here,
        // where the loop would otherwise go on.
        ASSERT_TRUE(used.insert(level[j]).second) << "block used twice: " << level[j];
        nodes++;
        if (j == 0) leaves = n.leaf;
        ASSERT_EQ(n.leaf, leaves) << "leaves at two depths";
        if (n.leaf) {
          // An empty leaf is allowed as the root of a tag without keys, but nowhere else.
          if (level[j] != root) {
            EXPECT_GT(n.n, 0u);
          }
          if (!firstleaf) firstleaf = level[j];
          EXPECT_EQ(n.link, prevleaf);
          prevleaf = level[j];
          continue;
        }
        // The second word of an interior node repeats its last child pointer; in a leaf the same
        // place holds the link.
        EXPECT_EQ(mdxget32(u8(b, level[j] * MDX_PAGE + 4)), n.ptrs[n.n]);
        // n keys separate n + 1 children, so the last child has no key to compare.
        for (uint32_t i = 0; i <= n.n; i++) {
          next.push_back(n.ptrs[i]);
          if (i < n.n) {
            EXPECT_EQ(lastkey(n.ptrs[i]), std::string(reinterpret_cast<const char*>(n.key(i)), t.keylen));
          }
        }
      }
      level = next;
    }
    // The tag header counts pages, and a node takes two of them.
    EXPECT_EQ(mdxget32(h + 4), nodes * 2);
    EXPECT_EQ(mdxget32(h + 248), firstleaf);
  }
  uint32_t frees = 0;
  // The head is at 36, and the first word of a free block names the next one, with 0 as the end. A
  // chain that loops fails the insert on its second visit, so the loop ends.
  for (uint32_t f = mdxget32(u8(b, 36)); f; f = mdxget32(u8(b, f * MDX_PAGE)), frees++) {
    ASSERT_TRUE(used.insert(f).second) << "free block in use: " << f;
  }
  EXPECT_EQ(mdxget32(u8(b, 40)), frees);
  // With no block counted twice, equal totals mean none is missing. A new file with three one-leaf
  // tags has 2 + 3 + 3 = 8 blocks.
  EXPECT_EQ(used.size(), b.size() / MDX_BLOCK) << "blocks lost";
}

// The model m holds what the index should contain. Changes go to both through put, and agree
// compares them. x belongs to the fixture, and TearDown closes whatever it points to, so a test
// that reopens the file has to store the new handle there.
class MdxDump : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.file("PEOPLE.MDX");
  MODEL m;
  XINDEX* x = nullptr;

  void TearDown() override { xiindexclose(x); }

  // Feeds from m, so the model has to be filled first. DAY is unique: of several records with the
  // same day it holds one.
  void build() {
    XTAGDEF defs[3];
    defs[0].name = "NAME", defs[0].expr = "NAME", defs[0].type = 'C', defs[0].keylen = 12;
    defs[1].name = "AMT", defs[1].expr = "AMOUNT", defs[1].type = 'N', defs[1].descending = true;
    defs[2].name = "DAY", defs[2].expr = "DAY", defs[2].type = 'D', defs[2].unique = true;
    x = xiindexcreate(mdxengine(), file.c_str(), defs, 3, peoplefeed, &m);
    ASSERT_NE(x, nullptr);
  }

  // Our walks and index_dump's against the model.
  void agree() {
    std::vector<XIENTRY> names, amts, days;
    for (auto& [k, r] : m.names) names.push_back({k, r});
    for (auto& [v, r] : m.amts) amts.push_back({numkey(v), r});
    for (auto& [d, r] : m.days) days.push_back({datekey(d), r});
    std::vector<XIENTRY> down;   // descending: the highest first, equal amounts by record
    // Sorting by the negated amount puts the highest first and still leaves equal amounts in
    // record order. Amounts 5, 2, 5 in records 1, 2, 3 sort as (-5,1), (-5,3), (-2,2). Reading
    // amts backwards would put record 3 before record 1.
    std::set<std::pair<double, uint32_t>> byvalue;
    for (auto& [v, r] : m.amts) byvalue.insert({-v, r});
    for (auto& [v, r] : byvalue) down.push_back({numkey(-v), r});
    EXPECT_TRUE(xiwalktop(xitag(x, "NAME")) == names);
    EXPECT_TRUE(xiwalktop(xitag(x, "AMT")) == down);
    EXPECT_TRUE(xiwalktop(xitag(x, "DAY")) == days);
    if (!haveindexdump()) return;
    std::string want;
    for (auto& e : names) want += line(e.key, e.rec);
    EXPECT_EQ(indexdump(file, "NAME", "char"), want);
    want.clear();
    for (auto& e : down) want += line(e.key, e.rec);
    EXPECT_EQ(indexdump(file, "AMT", "char"), want);
    want.clear();
    for (auto& e : days) want += line(e.key, e.rec);
    EXPECT_EQ(indexdump(file, "DAY", "char"), want);
  }

  // Uses the values now in m.recs[rec - 1], so a new record must be stored there before its keys
  // are added, and an old one must stay until its keys are removed.
  void put(XTAG* const* tags, uint32_t rec, bool add) {
    for (int i = 0; i < 3; i++) {
      XKEY k = keyof(m.recs[rec - 1], tags[i]);
      int rc = add ? xikeyinsert(tags[i], rec, k) : xikeyremove(tags[i], rec, k);
      // The unique tag, at index 2, may refuse a day it already has. The record that was refused
      // has no key there, so removing it later gives XI_NOKEY.
      ASSERT_TRUE(rc == 0 || (i == 2 && rc == (add ? XI_UNIQUE : XI_NOKEY))) << rc;
    }
    // The model follows after the three tags, with the record's values still in place.
    add ? m.add(rec) : m.drop(rec);
  }
};

TEST_F(MdxDump, BuiltChangedAndReopenedFilesReadAlike) {
  if (!haveindexdump()) std::cout << "index_dump (Perl XBase) not installed: own checks only\n";
  // A fixed seed gives the same records and steps on each run, so a failure can be repeated.
  std::mt19937 rng(2024);
  for (uint32_t i = 0; i < N; i++) m.recs.push_back(makerec(rng));
  for (uint32_t i = 1; i <= N; i++) m.add(i);
  build();
  agree();
  checkfile(file);

  XTAG* tags[3] = {xitag(x, "NAME"), xitag(x, "AMT"), xitag(x, "DAY")};
  for (int step = 0; step < 3000; step++) {
    uint32_t pick = uint32_t(rng() % m.recs.size()) + 1;
    switch (rng() % 10) {
      case 0: case 1: case 2: case 3:   // a new record
        m.recs.push_back(makerec(rng));
        put(tags, uint32_t(m.recs.size()), true);
        break;
      case 4: case 5: case 6:           // a record deleted
        // The keys of a dead record are already gone from the tags and the model.
        if (!m.recs[pick - 1].live) break;
        put(tags, pick, false);
        m.recs[pick - 1].live = false;
        break;
      default:                          // a record changed
        if (!m.recs[pick - 1].live) break;
        // Old keys out, record replaced, new keys in. In another order put would look for keys
        // that were never entered.
        put(tags, pick, false);
        m.recs[pick - 1] = makerec(rng);
        put(tags, pick, true);
    }
  }
  agree();
  checkfile(file);
  xiindexclose(x);
  // From here the answers come from the file alone. agree looks the tags up again, because the
  // handles in tags belonged to the closed index.
  x = xiindexopen(mdxengine(), file.c_str());
  ASSERT_NE(x, nullptr);
  agree();
}

TEST_F(MdxDump, ThinningAndRegrowingReuseFreeBlocks) {
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < N; i++) m.recs.push_back(makerec(rng));
  for (uint32_t i = 1; i <= N; i++) m.add(i);
  build();
  XTAG* tags[3] = {xitag(x, "NAME"), xitag(x, "AMT"), xitag(x, "DAY")};
  std::vector<uint32_t> order(N);
  for (uint32_t i = 0; i < N; i++) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  // m.recs keeps the values of removed records, which lets the loop further down put them back.
  for (uint32_t i = 0; i < N - 20; i++) put(tags, order[i], false);   // down to 20 keys
  checkfile(file);
  agree();
  // Emptied blocks stay in the file on the free chain, so this size is what regrowing must not
  // exceed.
  size_t thin = readbytes(file).size();
  for (uint32_t i = 0; i < N / 4; i++) put(tags, order[i], true);     // and up again
  checkfile(file);
  agree();
  EXPECT_EQ(readbytes(file).size(), thin);   // from the free chain
}

// A dBASE IV table whose header names its production index (byte 28 = 1).
std::string table(const MODEL& m) {
  std::string h(32, '\0');
  h[0] = char(0x03);
  h[1] = 126, h[2] = 12, h[3] = 14;
  uint32_t n = uint32_t(m.recs.size());
  mdxput32(reinterpret_cast<uint8_t*>(h.data()) + 4, n);
  // Header length: 32 bytes for the head and for each of three fields, and the closing byte, 129
  // in all. The next line is the record length: the deletion flag and the fields, 33.
  mdxput16(reinterpret_cast<uint8_t*>(h.data()) + 8, 32 * 4 + 1);
  mdxput16(reinterpret_cast<uint8_t*>(h.data()) + 10, 1 + 12 + 12 + 8);
  h[28] = 1;
  // Appends a 32-byte field entry. The three lengths passed below have to add up to the record
  // length written above.
  auto field = [&](const char* name, char type, int len, int dec) {
    std::string f(32, '\0');
    memcpy(f.data(), name, strlen(name));
    f[11] = type;
    f[16] = char(len);
    f[17] = char(dec);
    h += f;
  };
  field("NAME", 'C', 12, 0);
  field("AMOUNT", 'N', 12, 2);
  field("DAY", 'D', 8, 0);
  h += '\r';
  for (const REC& r : m.recs) {
    char amt[32], day[32];
    snprintf(amt, sizeof amt, "%12.2f", r.amt);
    // Turns the day number into a calendar date with whole-number arithmetic. Months are counted
    // from March, so mm = 10 stands for January: 10 + 3 - 12 = 1, and mm / 10 adds the one year.
    int jd = int(r.day) + 32044, a = (4 * jd + 3) / 146097, c = jd - 146097 * a / 4;
    int d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, mm = (5 * e + 2) / 153;
    snprintf(day, sizeof day, "%04d%02d%02d", 100 * a + d - 4800 + mm / 10, mm + 3 - 12 * (mm / 10),
             e - (153 * mm + 2) / 5 + 1);
    // The leading blank marks the record as not deleted. With the 12, 12 and 8 characters that
    // follow it makes 33 bytes.
    h += ' ' + MODEL::padded(r.name) + amt + day;
  }
  h += '\x1A';
  return h;
}

TEST_F(MdxDump, ProductionIndexOfATableOpensInOutsideReaders) {
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < N; i++) m.recs.push_back(makerec(rng));
  for (uint32_t i = 1; i <= N; i++) m.add(i);
  build();
  std::string hdr = readbytes(file).substr(0, 48);
  EXPECT_EQ(hdr[0], 2);
  // Seven bytes, so the comparison takes in the zero that ends the name.
  EXPECT_EQ(hdr.substr(4, 7), std::string("PEOPLE\0", 7));
  EXPECT_EQ(hdr[24], 1);   // production index
  // Has the same base name and folder as the index, which is how a reader finds the production
  // index.
  std::string dbf = dir.file("PEOPLE.DBF");
  writebytes(dbf, table(m));
  char amt[32];
  snprintf(amt, sizeof amt, "%.2f", m.recs[0].amt);
  if (access("/usr/bin/perl", X_OK) == 0) {
    // XBase puts the deletion flag first in a record, so $r[2] is AMOUNT. Its last_record counts
    // from 0, hence the + 1.
    std::string out = xirun({"/usr/bin/perl", "-MXBase", "-e",
                             "my $t = XBase->new($ARGV[0]) or die XBase->errstr; "
                             "my @r = $t->get_record(0); printf '%d %.2f', $t->last_record + 1, $r[2]",
                             dbf});
    EXPECT_EQ(out, std::to_string(N) + " " + amt);
  }
  if (access("/usr/bin/python3", X_OK) == 0) {
    std::string out = xirun({"/usr/bin/python3", "-c",
                             "import sys, dbf\n"
                             "t = dbf.Table(sys.argv[1]); t.open()\n"
                             "print(len(t), '%.2f' % t[0].amount)",
                             dbf});
    // print ends its line, unlike the printf in the Perl script, so a newline is expected here.
    EXPECT_EQ(out, std::to_string(N) + " " + amt + "\n");
  }
}

}  // namespace
