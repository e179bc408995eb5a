// A ".CDX" our engine writes is read alike by Perl's XBase (index_dump): 10,000 records in
// three tags, then after random inserts and removes and a reopen; and its tree is sound.
#include <gtest/gtest.h>

#include <charconv>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tests/support/testsupport.h"
#include "tests/xindex/xipeople.h"
#include "tests/xindex/xitest.h"
#include "xindex/cdxint.h"

namespace {

// Record numbers run from 1 to N, while the model's recs start at 0, so record r is recs[r - 1].
constexpr uint32_t N = 10000;

// index_dump's lines "value record" for a numeric tag.
std::vector<std::pair<double, uint32_t>> numlines(const std::string& out) {
  std::vector<std::pair<double, uint32_t>> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the last blank: "12.5 7" gives value 12.5 and record 7.
    size_t sp = line.rfind(' ');
    double d = 0;
    uint32_t r = 0;
    std::from_chars(line.data(), line.data() + sp, d);
    std::from_chars(line.data() + sp + 1, line.data() + line.size(), r);
    v.push_back({d, r});
  }
  return v;
}

// Every tree of the file: one depth, interior keys equal to their child's last entry,
// neighbour links along each level, no page used twice or lost (free pages included).
void checkfile(const std::string& file) {
  // Walks the directory tree, each tag's tree and the free list, noting every page in used.
  // Comparing its size with the file's at the end shows whether a page was lost.
  std::string bytes = readbytes(file);
  ASSERT_EQ(bytes.size() % CDX_PAGE, 0u);
  auto page = [&](uint32_t off) { return reinterpret_cast<const uint8_t*>(bytes.data()) + off; };
  // The file header takes the first two 512-byte pages.
  std::set<uint32_t> used{0, 512};
  // Goes down level by level, from left to right. A failed ASSERT leaves only this lambda, so the
  // remaining trees are still checked.
  auto tree = [&](uint32_t root, uint16_t kl, uint8_t pad) {
    std::vector<uint32_t> level{root};
    bool top = true;
    while (!level.empty()) {
      std::vector<uint32_t> next;
      std::vector<CDXNODE> nodes(level.size());
      for (size_t j = 0; j < level.size(); j++) {
        ASSERT_LE(level[j] + CDX_PAGE, bytes.size());
        // A page already claimed by this tree or another fails here, which also ends the walk if a
        // child points back up.
        ASSERT_TRUE(used.insert(level[j]).second) << "page used twice: " << level[j];
        CDXNODE& n = nodes[j];
        ASSERT_TRUE(cdxnodedecode(page(level[j]), n, kl, pad));
        EXPECT_EQ((n.attr & CDX_ROOT) != 0, top);
        // All nodes of a level must be leaves or none, which is what gives the tree one depth.
        EXPECT_EQ(n.leaf(), nodes[0].leaf());
        // level lists the children of all parents in order, so the links must also run across from
        // one parent's last child to the next parent's first.
        EXPECT_EQ(n.left, j ? level[j - 1] : CDX_NONE);
        EXPECT_EQ(n.right, j + 1 < level.size() ? level[j + 1] : CDX_NONE);
        // Only a root may be empty, as in a tag without keys.
        if (!top) {
          EXPECT_GT(n.count(), 0u);
        }
        for (uint32_t k : n.kids) next.push_back(k);
      }
      if (!next.empty()) {   // interior entries against the children's last entries
        // c runs on across the whole level, in the order next was filled: if the first node has 3
        // entries, the second node's first entry belongs to next[3].
        size_t c = 0;
        for (CDXNODE& n : nodes)
          for (uint32_t i = 0; i < n.count(); i++, c++) {
            CDXNODE child;
            ASSERT_TRUE(cdxnodedecode(page(next[c]), child, kl, pad));
            ASSERT_GT(child.count(), 0u);
            EXPECT_EQ(memcmp(n.key(i), child.key(child.count() - 1), kl), 0);
            EXPECT_EQ(n.recs[i], child.recs.back());
          }
      }
      level = next;
      top = false;
    }
  };
  // The directory is a tree itself, with 10-byte keys filled with blanks. Its root offset is at
  // the start of the file.
  tree(cdxget32(page(0)), 10, ' ');
  CDXNODE dir;
  ASSERT_TRUE(cdxnodedecode(page(cdxget32(page(0))), dir, 10, ' '));
  // In the directory, record numbers are the file offsets of the tag headers. Only the root page
  // is decoded, which is enough while the directory fits in one leaf.
  for (uint32_t rec : dir.recs) {
    used.insert(rec);
    used.insert(rec + 512);
    const uint8_t* h = page(rec);
    // A key length of 8 is taken to mean a numeric or date tag, filled with zero bytes. A text tag
    // checked here must therefore have another length.
    tree(cdxget32(h), cdxget16(h + 12), cdxget16(h + 12) == 8 ? 0 : ' ');
  }
  // The list starts at byte 4 of the file header, each free page begins with the offset of the
  // next, and 0 ends it.
  for (uint32_t f = cdxget32(page(0) + 4); f; f = cdxget32(page(f)))
    ASSERT_TRUE(used.insert(f).second) << "free page in use: " << f;
  EXPECT_EQ(used.size(), bytes.size() / CDX_PAGE) << "pages lost";
}

class CdxDump : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.file("PEOPLE.CDX");
  MODEL m;
  XINDEX* x = nullptr;

  void TearDown() override { xiindexclose(x); }

  // Needed after a reopen only: at creation the types come from the tag definitions.
  void settypes() {
    xitagtype(xitag(x, "AMT"), 'N');
    xitagtype(xitag(x, "DAY"), 'D');
  }

  // Our walk and index_dump's against the model.
  void agree() {
    std::vector<XIENTRY> want;
    for (auto& [k, r] : m.names) want.push_back({k, r});
    std::vector<XIENTRY> names = xiwalk(xitag(x, "NAME"));
    ASSERT_EQ(names.size(), want.size());
    EXPECT_TRUE(names == want);
    // Stored keys are turned back into numbers, so our walk and index_dump's output can both be
    // held against one list from the model, order included.
    auto check = [&](const char* tag, const std::vector<std::pair<double, uint32_t>>& expect) {
      std::vector<std::pair<double, uint32_t>> ours;
      for (auto& e : xiwalk(xitag(x, tag))) ours.push_back({xinumvalue(e.key), e.rec});
      EXPECT_TRUE(ours == expect) << tag;
      if (haveindexdump()) {
        EXPECT_TRUE(numlines(indexdump(file, tag, "num")) == expect) << tag;
      }
    };
    check("AMT", {m.amts.begin(), m.amts.end()});
    std::vector<std::pair<double, uint32_t>> days;
    for (auto& [d, r] : m.days) days.push_back({d, r});
    check("DAY", days);
    if (haveindexdump()) {
      // names already matched the model above, so this checks the outside reader against it as
      // well.
      EXPECT_EQ(indexdump(file, "NAME", "char"), dumptext(names));
    }
  }
};

TEST_F(CdxDump, BuiltChangedAndReopenedFilesReadAlike) {
  if (!haveindexdump()) std::cout << "index_dump (Perl XBase) not installed: own checks only\n";
  std::mt19937 rng(2024);
  for (uint32_t i = 0; i < N; i++) m.recs.push_back(makerec(rng));
  for (uint32_t i = 1; i <= N; i++) m.add(i);
  XTAGDEF defs[3];
  defs[0].name = "NAME", defs[0].expr = "NAME", defs[0].type = 'C', defs[0].keylen = 12;
  defs[1].name = "AMT", defs[1].expr = "AMOUNT", defs[1].type = 'N', defs[1].descending = true;
  defs[2].name = "DAY", defs[2].expr = "DAY", defs[2].type = 'D', defs[2].unique = true;
  x = xiindexcreate(cdxengine(), file.c_str(), defs, 3, peoplefeed, &m);
  ASSERT_NE(x, nullptr);
  agree();
  // The file is read while x is still open, so this passes only if the engine has written its
  // pages by then.
  checkfile(file);

  XTAG* tags[3] = {xitag(x, "NAME"), xitag(x, "AMT"), xitag(x, "DAY")};
  auto put = [&](uint32_t rec, bool add) {
    for (XTAG* t : tags) {
      // The key is made from the model's record, so a removal must come before that record is
      // overwritten.
      XKEY k = keyof(m.recs[rec - 1], t);
      int rc = add ? xikeyinsert(t, rec, k) : xikeyremove(t, rec, k);
      // DAY is unique. If records 5 and 9 share a day and 5 is in the tag, inserting 9 answers
      // XI_UNIQUE, and removing 9 later answers XI_NOKEY. The other tags must always answer 0.
      ASSERT_TRUE(rc == 0 || (t == tags[2] && rc == (add ? XI_UNIQUE : XI_NOKEY))) << rc;
    }
    add ? m.add(rec) : m.drop(rec);
  };
  for (int step = 0; step < 3000; step++) {
    uint32_t pick = uint32_t(rng() % m.recs.size()) + 1;
    switch (rng() % 10) {
      case 0: case 1: case 2: case 3:   // a new record
        m.recs.push_back(makerec(rng));
        put(uint32_t(m.recs.size()), true);
        break;
      case 4: case 5: case 6:           // a record deleted
        if (!m.recs[pick - 1].live) break;
        put(pick, false);
        // The slot stays in recs, marked dead, so later record numbers do not shift.
        m.recs[pick - 1].live = false;
        break;
      default:                          // a record changed
        if (!m.recs[pick - 1].live) break;
        // The old keys go out while recs still holds the old values; the new ones go in after the
        // change.
        put(pick, false);
        m.recs[pick - 1] = makerec(rng);
        put(pick, true);
    }
  }
  agree();
  checkfile(file);
  xiindexclose(x);
  x = xiindexopen(cdxengine(), file.c_str());
  ASSERT_NE(x, nullptr);
  settypes();
  agree();
}

TEST_F(CdxDump, ThinningAndRegrowingKeepTheTreeSound) {
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < N; i++) m.recs.push_back(makerec(rng));
  for (uint32_t i = 1; i <= N; i++) m.add(i);
  XTAGDEF d[2];
  d[0].name = "NAME", d[0].expr = "NAME", d[0].type = 'C', d[0].keylen = 12;
  d[1].name = "AMT", d[1].expr = "AMOUNT", d[1].type = 'N';
  x = xiindexcreate(cdxengine(), file.c_str(), d, 2, peoplefeed, &m);
  ASSERT_NE(x, nullptr);
  XTAG* tags[2] = {xitag(x, "NAME"), xitag(x, "AMT")};
  std::vector<uint32_t> order(N);
  for (uint32_t i = 0; i < N; i++) order[i] = i + 1;
  // A random order takes keys from all over the tree rather than emptying it from one end.
  std::shuffle(order.begin(), order.end(), rng);
  auto put = [&](uint32_t rec, bool add) {
    for (XTAG* t : tags) {
      XKEY k = keyof(m.recs[rec - 1], t);
      // Neither tag is unique here, so each call has to succeed.
      ASSERT_EQ(add ? xikeyinsert(t, rec, k) : xikeyremove(t, rec, k), 0);
    }
    add ? m.add(rec) : m.drop(rec);
  };
  for (uint32_t i = 0; i < N - 20; i++) put(order[i], false);   // down to 20 keys
  checkfile(file);
  std::vector<XIENTRY> want;
  for (auto& [k, r] : m.names) want.push_back({k, r});
  EXPECT_TRUE(xiwalk(tags[0]) == want);
  // These 5000 were all among the 9980 removed, and their records are unchanged, so the same keys
  // return: 5020 with the 20 that stayed.
  for (uint32_t i = 0; i < N / 2; i++) put(order[i], true);     // and up again
  checkfile(file);
  want.clear();
  for (auto& [k, r] : m.names) want.push_back({k, r});
  EXPECT_TRUE(xiwalk(tags[0]) == want);
  EXPECT_EQ(xiwalk(tags[1]).size(), m.amts.size());
}

TEST_F(CdxDump, LongKeysAndLargeRecordNumbers) {
  // 200-byte keys: two or three to an interior node, record numbers past 2^24
  XTAGDEF d;
  d.name = "LONG", d.expr = "LONG", d.type = 'C', d.keylen = 200;
  struct FEED {
    static int run(void*, XTAG* t, const XISINK& sink) {
      for (uint32_t i = 0; i < 600; i++) {
        // 7919 has no factor in common with 600, so the leading numbers are 0 to 599, each once
        // and out of order: 0, 119, 238 and so on.
        std::string k = std::to_string(i * 7919 % 600) + std::string(150, 'k') + std::to_string(i);
        if (int rc = sink.add(sink.self, 20000000 + i, xikeytext(k.data(), uint32_t(k.size()))))
          return rc;
      }
      return 0;
    }
  };
  x = xiindexcreate(cdxengine(), file.c_str(), &d, 1, FEED::run, nullptr);
  ASSERT_NE(x, nullptr);
  XTAG* t = xitag(x, "LONG");
  for (uint32_t i = 0; i < 300; i += 3) {
    // The key must be rebuilt exactly as it was fed for the removal to find it.
    std::string k = std::to_string(i * 7919 % 600) + std::string(150, 'k') + std::to_string(i);
    ASSERT_EQ(xikeyremove(t, 20000000 + i, xikeytext(k.data(), uint32_t(k.size()))), 0);
  }
  std::vector<XIENTRY> ours = xiwalk(t);
  // i takes 0, 3, up to 297, so 100 of the 600 keys are gone.
  EXPECT_EQ(ours.size(), 500u);
  EXPECT_TRUE(std::is_sorted(ours.begin(), ours.end(), [](auto& a, auto& b) { return a.key < b.key; }));
  checkfile(file);
  if (haveindexdump()) {
    EXPECT_EQ(indexdump(file, "LONG", "char"), dumptext(ours));
  }
}

}  // namespace
