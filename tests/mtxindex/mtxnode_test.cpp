// MTX node store: nodes kept across lock periods and re-read when another station changed
// them, allocation from the free lists, build mode, and damaged nodes refused without harm.
#include <gtest/gtest.h>

#include <cstring>

#include "mtxindex/mtxindex.h"
#include "platform/pfile.h"
#include "tests/mtxindex/mtxfixture.h"
#include "tests/mtxindex/mtxverify.h"
#include "tests/support/testsupport.h"

namespace {

std::string le32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

int32_t at32(const std::string& bytes, int64_t off) {
  int32_t v;
  std::memcpy(&v, bytes.data() + off, 4);
  return v;
}

void poke(const std::string& path, int64_t off, const std::string& bytes) {
  int h = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_EQ(pfpwrite(h, bytes.data(), bytes.size(), off), int64_t(bytes.size()));
  pfclose(h);
}

struct STOREFIX {
  TempDir dir;
  std::string path = dir.file("CUST.MTX");
  TTABLE t{{{"NAME", 'C', 3}}};
  MTXINDEX ix;
  // One tag over records A01..An, capacity 4.
  explicit STOREFIX(int records = 5) {
    EXPECT_EQ(mtxtestcreate(&ix, t, path, {{"NAME", "NAME"}}, 4), 0);
    mtxtagcurrent(&ix, 1);
    for (int i = 1; i <= records; i++) {
      std::string name = "A" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      EXPECT_EQ(mtxkeyadd(&ix, t.add({name})), 0);
    }
  }
  ~STOREFIX() { mtxstorefree(&ix); }
  int64_t size() { return pfsize(ix.handle); }
};

// Node addresses of the two-leaf tree of five records: root branch, left and right leaf.
struct SHAPE {
  int32_t root, left, right;
};
SHAPE shapeof(const std::string& bytes) {
  int32_t root = at32(bytes, 6);
  return {root, at32(bytes, root + 8), at32(bytes, root + 12 + 4 + 3)};   // key length 3
}

TEST(MtxNode, NodesAreReadAgainOnlyWhenAnotherStationChangedThem) {
  struct CASE {
    const char* what;
    bool root;       // the held root copy, or a leaf in the node buffer
    bool rewrite;    // the other station writes the node in between
  } cases[] = {{"leaf kept", false, false}, {"leaf changed", false, true},
               {"root kept", true, false}, {"root changed", true, true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    STOREFIX a;
    a.ix.exclusive = false;
    SHAPE s = shapeof(readbytes(a.path));
    int32_t node = c.root ? s.root : s.left;
    int32_t owner = c.root ? mtxblockoffset(1) : s.root;
    ASSERT_EQ(mtxnoderead(&a.ix, mtxblockoffset(1), s.root), 0);
    ASSERT_EQ(mtxnoderead(&a.ix, s.root, s.left), 0);
    mtxforget(&a.ix);   // a lock period ends
    int64_t keybyte = (c.root ? s.root + 12 + 4 : -s.left + 8 + 4);
    poke(a.path, keybyte, "Z");   // entry bytes change behind a header that stays the same
    if (c.rewrite) {   // the other station reads and writes the node: its counter moves
      MTXINDEX b;
      ASSERT_EQ(mtxtestopen(&b, a.t, a.path, true), 0);
      mtxtagcurrent(&b, 1);
      ASSERT_EQ(mtxnoderead(&b, owner, node), 0);
      ASSERT_EQ(mtxnodewrite(&b, node), 0);
      mtxstorefree(&b);
    }
    ASSERT_NE(mtxrootaddr(&a.ix), 0);   // the next operation reloads the tag block first
    if (c.root) {
      ASSERT_EQ(mtxnoderead(&a.ix, s.root, s.right), 0);   // the buffer moves on
    }
    ASSERT_EQ(mtxnoderead(&a.ix, owner, node), 0);
    int64_t inbuf = c.root ? 12 + 4 : 8 + 4;
    EXPECT_EQ(a.ix.buf[size_t(inbuf)], c.rewrite ? 'Z' : 'A');
  }
}

TEST(MtxNode, ChangeCounterWrapsAtSixteenBits) {
  STOREFIX f(3);
  f.ix.exclusive = false;
  int32_t root = at32(readbytes(f.path), 6);
  poke(f.path, -root + 6, "\xFF\xFF");
  mtxforget(&f.ix);
  mtxcacheclear(&f.ix);   // the poke went behind the engine's back
  ASSERT_EQ(mtxnoderead(&f.ix, mtxblockoffset(1), root), 0);
  ASSERT_EQ(mtxnodewrite(&f.ix, root), 0);
  EXPECT_EQ(readbytes(f.path).substr(size_t(-root + 6), 2), std::string("\0\0", 2));
}

TEST(MtxNode, AllocationAtTheEndAndFromTheFreeLists) {
  STOREFIX f(0);
  int64_t end = f.size();
  EXPECT_EQ(mtxnodealloc(&f.ix, true), -end);   // twice without a write: the same place
  EXPECT_EQ(mtxnodealloc(&f.ix, true), -end);
  EXPECT_EQ(mtxnodewrite(&f.ix, -end), 0);      // the first write covers the whole node
  EXPECT_EQ(f.size(), end + 8 + 4 * 7);
  int32_t l1 = int32_t(-end), l2 = mtxnodealloc(&f.ix, true);
  ASSERT_EQ(mtxnodewrite(&f.ix, l2), 0);
  int32_t b1 = mtxnodealloc(&f.ix, false);
  EXPECT_EQ(b1, f.size());
  ASSERT_EQ(mtxnodewrite(&f.ix, b1), 0);
  ASSERT_EQ(mtxnodefree(&f.ix, l1), 0);
  ASSERT_EQ(mtxnodefree(&f.ix, l2), 0);
  ASSERT_EQ(mtxnodefree(&f.ix, b1), 0);
  std::string bytes = readbytes(f.path);
  EXPECT_EQ(at32(bytes, 6 + 4), b1);   // heads on disk
  EXPECT_EQ(at32(bytes, 6 + 8), l2);
  EXPECT_EQ(bytes.substr(size_t(-l2), 5), le32(l1) + "\x03");
  EXPECT_EQ(bytes.substr(size_t(b1), 5), le32(0) + "\x02");
  VFILE v = mtxverify(bytes);
  EXPECT_TRUE(v.ok()) << v.report();
  EXPECT_EQ(v.tags[0].freeleaves, 2);
  int64_t size = f.size();
  EXPECT_EQ(mtxnodealloc(&f.ix, true), l2);   // reused before the file grows
  EXPECT_EQ(at32(readbytes(f.path), 6 + 8), l1);   // the head moved to the cell's next
  EXPECT_EQ(mtxnodealloc(&f.ix, false), b1);
  EXPECT_EQ(at32(readbytes(f.path), 6 + 4), 0);
  EXPECT_EQ(f.size(), size);
}

TEST(MtxNode, BadFreeCellsAreRefused) {
  struct CASE {
    const char* what;
    std::string cell;   // written over the freed leaf; NEXT marks the other freed leaf
    int msg;
  } cases[] = {
      {"next with the wrong sign", le32(64) + "\x03", 150},
      {"branch cell on the leaf list", le32(0) + "\x02", 150},
      {"next past the end of the file", le32(-900000) + "\x03", 152},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    STOREFIX f(0);
    int32_t l1 = mtxnodealloc(&f.ix, true);
    ASSERT_EQ(mtxnodewrite(&f.ix, l1), 0);
    ASSERT_EQ(mtxnodefree(&f.ix, l1), 0);
    poke(f.path, -l1, c.cell);
    MSGLOG log;
    int32_t got = mtxnodealloc(&f.ix, true);
    if (c.msg == 152) {   // the bad next is taken off the list; the read of it fails later
      ASSERT_EQ(got, l1);
      ASSERT_EQ(mtxnodewrite(&f.ix, l1), 0);
      got = mtxnodealloc(&f.ix, true);
    }
    EXPECT_EQ(got, 0);
    EXPECT_EQ(log.last(), c.msg);
    if (c.msg == 150) {
      EXPECT_EQ(int32_t(mtxdesc(&f.ix, 1)->freeleaf), l1);   // nothing popped
    }
  }
}

TEST(MtxNode, LoopInAFreeListIsRefused) {
  STOREFIX f(0);
  int32_t l1 = mtxnodealloc(&f.ix, true);
  ASSERT_EQ(mtxnodewrite(&f.ix, l1), 0);
  int32_t l2 = mtxnodealloc(&f.ix, true);
  ASSERT_EQ(mtxnodewrite(&f.ix, l2), 0);
  ASSERT_EQ(mtxnodefree(&f.ix, l1), 0);
  ASSERT_EQ(mtxnodefree(&f.ix, l2), 0);
  poke(f.path, -l1, le32(l2));   // l2 -> l1 -> l2
  EXPECT_FALSE(mtxverifyfile(f.path).ok());
  MSGLOG log;
  for (int32_t want : {l2, l1}) {   // each allocation is written before the next
    ASSERT_EQ(mtxnodealloc(&f.ix, true), want);
    ASSERT_EQ(mtxnodewrite(&f.ix, want), 0);
  }
  EXPECT_EQ(mtxnodealloc(&f.ix, true), 0);   // l2 again: a node in use, not a free cell
  EXPECT_EQ(log.last(), 150);
}

TEST(MtxNode, BuildModeKeepsRootWritesInMemory) {
  STOREFIX f(2);
  int32_t root = at32(readbytes(f.path), 6);
  std::string before = readbytes(f.path);
  mtxbuildbegin(&f.ix);
  EXPECT_EQ(mtxkeyadd(&f.ix, f.t.add({"A03"})), 0);
  EXPECT_EQ(readbytes(f.path), before);   // the root leaf changed in memory only
  EXPECT_EQ(f.ix.heldstate, HELDCHANGED);
  EXPECT_EQ(mtxbuildend(&f.ix), 0);
  std::string after = readbytes(f.path);
  EXPECT_EQ(after[size_t(-root + 5)], 3);
  EXPECT_TRUE(mtxverify(after).ok());
  mtxbuildbegin(&f.ix);   // a root split during a build: the new root reaches the file
  EXPECT_EQ(mtxkeyadd(&f.ix, f.t.add({"A04"})), 0);
  EXPECT_EQ(mtxkeyadd(&f.ix, f.t.add({"A05"})), 0);
  EXPECT_EQ(mtxbuildend(&f.ix), 0);
  VFILE v = mtxverifyfile(f.path);
  EXPECT_TRUE(v.ok()) << v.report();
  EXPECT_EQ(v.tags[0].entries.size(), 5u);
}

TEST(MtxNode, FailedWritesLeaveNothingTrusted) {
  STOREFIX made(3);
  mtxstorefree(&made.ix);
  MTXINDEX ix;
  mtxstoreinit(&ix, &made.t.kt, "CUST");
  ASSERT_EQ(mtxfileload(&ix, pfopen(made.path.c_str(), PF_RDONLY, PF_DENYNONE)), 0);
  mtxtagcurrent(&ix, 1);
  MSGLOG log;
  EXPECT_EQ(mtxkeyadd(&ix, made.t.add({"A04"})), 153);
  EXPECT_EQ(log.msgs.back(), std::make_pair(153, std::string("CUST")));
  EXPECT_EQ(ix.bufaddr, 0);
  EXPECT_EQ(mtxnodefree(&ix, mtxrootaddr(&ix)), 153);
  mtxstorefree(&ix);
}

TEST(MtxNode, ExpressionSlotHoldsOneTagAtATime) {
  STOREFIX f(0);
  mtxstorefree(&f.ix);
  ASSERT_EQ(mtxtestcreate(&f.ix, f.t, f.path, {{"ONE", "NAME"}, {"TWO", "SUBS(NAME,2)"}}, 4), 0);
  EXPECT_EQ(f.ix.slottag, 2);
  EXPECT_STREQ(mtxexprload(&f.ix, 2), "SUBS(NAME,2)");
  EXPECT_STREQ(mtxexprload(&f.ix, 1), "NAME");
  EXPECT_EQ(f.ix.slottag, 1);
  poke(f.path, mtxblockoffset(1) + 27, "XXXX");
  EXPECT_STREQ(mtxexprload(&f.ix, 1), "NAME");   // already in the slot: not read again
  EXPECT_STREQ(mtxexprload(&f.ix, 2), "SUBS(NAME,2)");
}

TEST(MtxNode, DamagedNodesAreRefusedWithTheirMessage) {
  struct CASE {
    const char* what;
    int msg;
    void (*damage)(const std::string& path, const SHAPE& s);
  } cases[] = {
      {"root past the end of the file", 152, [](const std::string& p, const SHAPE&) { poke(p, 6, le32(1 << 20)); }},
      {"root inside the tag blocks", 150, [](const std::string& p, const SHAPE&) { poke(p, 6, le32(-100)); }},
      {"root with the sign of a leaf", 150, [](const std::string& p, const SHAPE& s) { poke(p, 6, le32(-s.root)); }},
      {"child past the end of the file", 152, [](const std::string& p, const SHAPE& s) { poke(p, s.root + 8, le32(-(1 << 20))); }},
      {"child at -2^31", 150, [](const std::string& p, const SHAPE& s) { poke(p, s.root + 8, le32(INT32_MIN)); }},
      {"count above the capacity", 150, [](const std::string& p, const SHAPE& s) { poke(p, -s.left + 5, "\x05"); }},
      {"owner of another node", 150, [](const std::string& p, const SHAPE& s) { poke(p, -s.left, le32(s.right)); }},
      {"leaf flag of a branch", 150, [](const std::string& p, const SHAPE& s) { poke(p, -s.left + 4, std::string(1, '\0')); }},
      {"node cut off by the end of the file", 152, [](const std::string& p, const SHAPE& s) {
         int h = pfopen(p.c_str(), PF_RDWR, PF_DENYNONE);
         pftruncate(h, -s.right + 10);
         pfclose(h);
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    STOREFIX made;
    SHAPE s = shapeof(readbytes(made.path));
    mtxstorefree(&made.ix);
    c.damage(made.path, s);
    MTXINDEX ix;
    ASSERT_EQ(mtxtestopen(&ix, made.t, made.path), 0);
    mtxtagcurrent(&ix, 1);
    MSGLOG log;
    int first = 0;
    for (uint32_t rec = 1; rec <= 5 && !first; rec++) first = mtxkeylocate(&ix, rec);
    if (!first) first = mtxkeyadd(&ix, made.t.add({"A06"}));
    EXPECT_EQ(first, c.msg);
    EXPECT_EQ(log.last(), c.msg);
    EXPECT_EQ(ix.bufaddr, 0);   // nothing trusts the buffer after a refused read
    mtxstorefree(&ix);
  }
}

}  // namespace
