// Damaged ".MDX" files give the engine's error, never a crash, a hang or a read past the data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "tests/support/testsupport.h"
#include "tests/xindex/xitest.h"
#include "xindex/mdxint.h"

namespace {

using BYTES = std::string;
// Points into the string's own bytes, so writing through it damages b. A resize can move those
// bytes, so the cases that grow the file resize first and call this afterwards.
uint8_t* at(BYTES& b, size_t off) { return xibyteat(b, off); }
std::string key(int i) { return xidamagekey(i); }

// SetUp builds one sound file and keeps its bytes in base. Tests harm copies of them and write
// those to bad, so a case starts from the same sound bytes whatever the case before it did.
class MdxDamage : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialised through dir, so dir has to stay declared above both paths.
  std::string good = dir.file("GOOD.MDX");
  std::string bad = dir.file("BAD.MDX");
  BYTES base;
  uint32_t ktag = 0, kroot = 0;   // header and root of tag K (byte offsets)

  void SetUp() override {
    // One ascending text tag and one descending numeric tag, so that exercise meets both key forms
    // and both directions.
    XTAGDEF d[2];
    d[0].name = d[0].expr = "K";
    d[0].keylen = 20;
    d[1].name = d[1].expr = "N";
    d[1].type = 'N';
    d[1].descending = true;
    XINDEX* x = xiindexcreate(mdxengine(), good.c_str(), d, 2, xidamagefeed, nullptr);
    ASSERT_NE(x, nullptr);
    xiindexclose(x);
    // Read after the close, so the offsets below come from a finished file.
    base = readbytes(good);
    // The file stores page numbers, while these members are byte offsets, hence the
    // multiplication. With 512-byte pages a slot naming page 4 gives offset 2048.
    ktag = mdxget32(at(base, MDX_SLOTOFF)) * MDX_PAGE;
    kroot = mdxget32(at(base, ktag)) * MDX_PAGE;
    // A node has its item count at 0 and its items from 8. For K an item is 24 bytes: a 4-byte
    // pointer and a 20-byte key. The pointer after the last item is zero in a leaf. The cases that
    // harm child pointers need a root with children, so setup fails without one.
    ASSERT_NE(mdxget32(at(base, kroot + 8 + mdxget32(at(base, kroot)) * 24)), 0u);   // interior
    xicodesreset();
  }
  void TearDown() override { xierrorhook(nullptr); }

  // Opens the damaged bytes and exercises every tag; answers whether it opened.
  bool exercise(const BYTES& bytes) {
    // The results of the calls below are not checked one by one. What matters is that they return,
    // and which error codes they leave for the caller to inspect.
    writebytes(bad, bytes);
    XINDEX* x = xiindexopen(mdxengine(), bad.c_str());
    if (!x) return false;
    for (XTAG* t = xitagnext(x, nullptr); t; t = xitagnext(x, t)) {
      bool num = xitaginfo(t).type == 'N';
      std::string k = key(777);
      XKEY probe = num ? xikeynum(388.5) : xikeytext(k.data(), uint32_t(k.size()));
      int steps = 0;
      // A sound tag holds 2000 entries and ends the loop through xiskip. The limit of 5000 ends it
      // when damage makes the walk circle without an error.
      for (int rc = xitop(t); rc == 0 && steps < 5000 && xiskip(t, 1) == 1;) steps++;
      xibottom(t);
      // Further back than the 2000 entries of a sound tag, so the skip has to cope with running
      // off the top.
      xiskip(t, -3000);
      xiseek(t, probe);
      xiposition(t);
      xigoposition(t, 0.7);
      xigo(t, probe, 778);
      for (int i = 0; i < 40; i++)   // enough to split nodes
        if (xikeyinsert(t, 5000 + i, probe) == 0) xikeyremove(t, 5000 + i, probe);
      xikeyremove(t, 778, probe);
    }
    // Closing belongs to the exercise too: the inserts and removes above have worked on the
    // damaged tree by now.
    xiindexclose(x);
    return true;
  }
};

// The first leaf of tag K (byte offset).
uint32_t firstleaf(BYTES& b, uint32_t node) {
  // Follows first children down until the pointer after the last item is zero. There is no limit
  // on the descent, so call it while the tree is still sound, as the cases do before they
  // overwrite the leaf. The 24 fits tag K alone.
  for (;;) {
    uint32_t n = mdxget32(at(b, node));
    if (mdxget32(at(b, node + 8 + n * 24)) == 0) return node;
    node = mdxget32(at(b, node + 8)) * MDX_PAGE;
  }
}

// The flag opens separates damage that xiindexopen must refuse from damage deeper in a tree, which
// shows up once the tag is used. Either way an error has to be reported, and each reported code
// must be the expected one.
TEST_F(MdxDamage, EachKindOfDamageIsReportedAsABadFile) {
  uint32_t child0 = kroot + 8;   // first interior item's child
  struct CASE {
    const char* what;
    std::function<void(BYTES&)> harm;
    bool opens;
    // Rows that leave the code out get this default. The unterminated expression names its own.
    int code = XIE_BADFILE;
  } cases[] = {
      {"empty file", [](BYTES& b) { b.clear(); }, false},
      {"truncated header", [](BYTES& b) { b.resize(700); }, false},
      {"block sizes disagree", [](BYTES& b) { mdxput16(at(b, 22), 1000); }, false},
      {"slot length", [](BYTES& b) { b[26] = 16; }, false},
      {"tag count out of range", [](BYTES& b) { mdxput16(at(b, 28), 48); }, false},
      {"tag count past the slots in use", [](BYTES& b) { mdxput16(at(b, 28), 3); }, false},
      {"tag header outside", [](BYTES& b) { mdxput32(at(b, MDX_SLOTOFF), 0x100000); }, false},
      {"tag header in the tag table", [](BYTES& b) { mdxput32(at(b, MDX_SLOTOFF), 1); }, false},
      {"two tags, one header", [](BYTES& b) {
         // Slots are 32 bytes apart, so this gives the second tag the header page of the first.
         mdxput32(at(b, MDX_SLOTOFF + 32), mdxget32(at(b, MDX_SLOTOFF))); }, false},
      {"tags cut off", [](BYTES& b) { b.resize(4 * MDX_PAGE + 600); }, false},
      {"tag root outside", [&](BYTES& b) { mdxput32(at(b, ktag), 0xFFFFFF00); }, false},
      {"tag root on the header", [&](BYTES& b) { mdxput32(at(b, ktag), 2); }, false},
      {"tag key length", [&](BYTES& b) { mdxput16(at(b, ktag + 12), 900); }, false},
      {"tag item length", [&](BYTES& b) { mdxput16(at(b, ktag + 18), 20); }, false},
      {"tag key type", [&](BYTES& b) { b[ktag + 9] = 'X'; }, false},
      {"expression without end", [&](BYTES& b) { memset(at(b, ktag + 24), 'A', 221); }, false,
       XIE_EXPR},
      {"child outside", [&](BYTES& b) { mdxput32(at(b, child0), 0x7FFFFE); }, true},
      {"child in the tag table", [&](BYTES& b) { mdxput32(at(b, child0), 1); }, true},
      {"child loops to the root", [&](BYTES& b) { mdxput32(at(b, child0), kroot / MDX_PAGE); },
       true},
      {"leaf overwritten", [&](BYTES& b) { memset(at(b, firstleaf(b, kroot)), 0xFF, MDX_BLOCK); },
       true},
      {"leaf count beyond its room", [&](BYTES& b) { mdxput32(at(b, firstleaf(b, kroot)), 60); },
       true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES b = base;
    c.harm(b);
    // Cleared after the harm and just before use, so the codes checked below belong to this case.
    xicodesreset();
    EXPECT_EQ(exercise(b), c.opens);
    // Without this a case that reported nothing would pass, as the loop below would have no codes
    // to compare.
    ASSERT_FALSE(xicodes().empty());
    for (int code : xicodes()) EXPECT_EQ(code, c.code);
  }
}

// An interior node pointing back at the root (a child naming its own node is refused when it is
// read): the walk reports the loop at the first node met twice on its path, before any record
// comes back a second time.
TEST_F(MdxDamage, ALoopIsReportedAtTheFirstNodeMetTwice) {
  auto count = [&](uint32_t node) { return mdxget32(at(base, node)); };
  // Works for the pointer after the last key as well: in a node with 2 items, i = 2 gives node + 8
  // + 48.
  auto child = [&](uint32_t node, uint32_t i) { return node + 8 + i * 24; };   // its cell
  auto leaf = [&](uint32_t node) { return mdxget32(at(base, child(node, count(node)))) == 0; };
  uint32_t last = mdxget32(at(base, child(kroot, count(kroot)))) * MDX_PAGE;
  uint32_t first = mdxget32(at(base, child(kroot, 0))) * MDX_PAGE;
  // The cells changed below must be child pointers. In a leaf the same places hold a record number
  // or the closing zero, and no loop would arise.
  ASSERT_FALSE(leaf(last) || leaf(first)) << "three levels";
  struct CASE {
    const char* what;
    uint32_t cell;
    bool backward;
  } cases[] = {{"last child, forwards", child(last, count(last)), false},
               {"first child, backwards", child(first, 0), true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES b = base;
    mdxput32(at(b, c.cell), kroot / MDX_PAGE);
    writebytes(bad, b);
    xiexpectloopreported(mdxengine(), bad, c.backward);
  }
}

// Bytes 36 to 39 of the header hold the page where the free chain starts. With a chain that cannot
// be followed, the file must still open, take new keys and keep the old ones, without handing out
// a block that is in use.
TEST_F(MdxDamage, UnsoundFreeChainIsLeftAlone) {
  uint32_t leaf = firstleaf(base, kroot) / MDX_PAGE;
  // Page number of the first block appended to the file: 8192 bytes would give 16.
  uint32_t end = uint32_t(base.size() / MDX_PAGE);
  struct CASE {
    const char* what;
    std::function<void(BYTES&)> harm;
  } cases[] = {
      {"outside", [](BYTES& b) { mdxput32(at(b, 36), 0x7FFFFE); }},
      {"in the tag table", [](BYTES& b) { mdxput32(at(b, 36), 1); }},
      {"a live leaf", [&](BYTES& b) { mdxput32(at(b, 36), leaf); }},
      {"a loop of two", [&](BYTES& b) {   // two free blocks naming each other
         // A block is two pages long, so the two new ones start at end and end + 2.
         b.resize(b.size() + 2 * MDX_BLOCK, '\0');
         mdxput32(at(b, end * MDX_PAGE), end + 2);
         mdxput32(at(b, (end + 2) * MDX_PAGE), end);
         mdxput32(at(b, 36), end); }},
      {"a block that loops to itself", [&](BYTES& b) {
         b.resize(b.size() + MDX_BLOCK, '\0');
         mdxput32(at(b, end * MDX_PAGE), end);
         mdxput32(at(b, 36), end); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES b = base;
    c.harm(b);
    writebytes(bad, b);
    XINDEX* x = xiindexopen(mdxengine(), bad.c_str());
    ASSERT_NE(x, nullptr);
    XTAG* t = xitag(x, "K");
    // A leaf of K has room for (1024 - 12) / 24 = 42 keys, so 200 neighbouring keys cannot fit
    // without new blocks. Their record numbers start at 3000, clear of the 2000 already there.
    for (int i = 0; i < 200; i++) {   // splits that need new blocks
      std::string k = "A" + std::to_string(1000 + i);
      ASSERT_EQ(xikeyinsert(t, 3000 + i, xikeytext(k.data(), uint32_t(k.size()))), 0);
    }
    xiindexclose(x);
    // Opened again so that the counts come from the file: 2000 + 200 entries in K, and N as it
    // was. A live leaf taken for a free block would lose entries here.
    x = xiindexopen(mdxengine(), bad.c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xiwalktop(xitag(x, "K")).size(), 2200u);
    EXPECT_EQ(xiwalktop(xitag(x, "N")).size(), 2000u);
    xiindexclose(x);
  }
  // Covers the whole table, as the codes were last cleared in SetUp: an unsound chain is passed
  // over without an error.
  EXPECT_TRUE(xicodes().empty());
}

TEST_F(MdxDamage, RandomDamageNeverCrashes) {
  // Codes are not compared here, since random damage has no single expected error. The lambda
  // passes on whether the file opened.
  EXPECT_GT(xirandomdamage(base, 150, [&](const BYTES& b) { return exercise(b); }), 0);
}

}  // namespace
