// The text editor's rules without a window: typing and wrap, breaks, deletes, moves, blocks
// and search, on small line lists; Big5 characters are never split.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/editrules.h"

namespace {

using Lines = std::vector<std::string>;

// Big5 characters (bytes): 中 A4A4, 文 A4E5, 許 B35C (second byte "\"), A47E (second byte "~"),
// 一 A440, 眾 B2B3 ... B1A4 whose second byte is the lead of 一.
const std::string ZHONG = "\xA4\xA4", WEN = "\xA4\xE5", XU = "\xB3\x5C", TILDE2 = "\xA4\x7E";
// Followed by "@" (40 hex), B1A4 gives the bytes B1 A4 40, which hold YI's A4 40 at offset 1. A
// search by bytes alone would match there, across two characters.
const std::string YI = "\xA4\x40", B1A4 = "\xB1\xA4";

// Sets only the text, the cursor, the margin and the mode. The other fields keep their TEXTEDIT
// defaults, so a test that needs a read-only text, a join limit, a layout or a scrolled view sets
// it afterwards. The cursor counts from 0, and col is a byte offset, not a count of characters.
TEXTEDIT make(Lines lines, int line, int col, int margin = 79, bool insert = true) {
  TEXTEDIT e;
  e.lines = std::move(lines);
  e.line = line;
  e.col = col;
  e.margin = margin;
  e.insert = insert;
  return e;
}

// Types every character of a Big5 text.
void typetext(TEXTEDIT& e, const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    // The cast matters where char is signed: a lead byte would be negative and never reach 0x80.
    // Both bytes go to edittype in one call, so the text must hold whole characters.
    size_t n = static_cast<unsigned char>(s[i]) >= 0x80 ? 2 : 1;
    edittype(e, s.substr(i, n));
    i += n;
  }
}

// The cut buffer is one global that all editors share, while the editors here are locals of a
// test. Without the reset on both sides, a block marked in one test would still be there in the
// next, after its editor has gone.
class EditRules : public ::testing::Test {
 protected:
  void SetUp() override { cutbufferreset(); }
  void TearDown() override { cutbufferreset(); }
};

// The typed text goes in at line and col; endline and endcol are where the cursor must be
// afterwards.
struct TYPECASE {
  const char* what;
  Lines before;
  int line, col, margin;
  std::string typed;
  Lines after;
  int endline, endcol;
};

TEST_F(EditRules, TypingWrapsAtTheMargin) {
  const std::vector<TYPECASE> cases = {
      {"the word crossing the margin moves", {"aaaa bbbb"}, 0, 9, 10, " cccc", {"aaaa bbbb", "cccc"}, 1, 4},
      {"the moved word joins the next line", {"aaaa bbbb", "dddd"}, 0, 9, 10, " cc", {"aaaa bbbb", "cc dddd"}, 1, 2},
      {"a blank line below stays", {"aaaa bbbb", "", "x"}, 0, 9, 10, " cc", {"aaaa bbbb", "cc", "", "x"}, 1, 2},
      {"a word begun over 24 columns back breaks at the margin",
       {"y " + std::string(28, 'x')}, 0, 30, 30, "z", {"y " + std::string(28, 'x'), "z"}, 1, 1},
      {"the new line keeps the indent", {"  aaaa bbbb"}, 0, 11, 12, " cc", {"  aaaa bbbb", "  cc"}, 1, 4},
      {"a two-byte character at the margin goes whole", {"abcd"}, 0, 4, 5, ZHONG, {"abcd", ZHONG}, 1, 2},
      {"the cursor stays when it was not in the moved text", {"aaaa bbbbbb"}, 0, 0, 10, "Q", {"Qaaaa", "bbbbbb"}, 0, 1},
  };
  for (const auto& c : cases) {
    TEXTEDIT e = make(c.before, c.line, c.col, c.margin);
    typetext(e, c.typed);
    EXPECT_EQ(e.lines, c.after) << c.what;
    EXPECT_EQ(e.line, c.endline) << c.what;
    EXPECT_EQ(e.col, c.endcol) << c.what;
    EXPECT_TRUE(e.modified) << c.what;
  }
}

TEST_F(EditRules, EnterSplitsOnlyInInsertMode) {
  // The cut at column 6 leaves "def", which takes over the two leading blanks of the line above.
  // That is why the cursor lands on column 2 and not on 0.
  TEXTEDIT e = make({"  abc def"}, 0, 6);
  editbreak(e, BREAKENTER);
  EXPECT_EQ(e.lines, (Lines{"  abc ", "  def"}));
  EXPECT_EQ(e.line, 1);
  EXPECT_EQ(e.col, 2) << "on the first non-blank";

  // In overwrite mode Enter is only a move down, so modified must stay false as well.
  TEXTEDIT o = make({"abcdef", "x"}, 0, 3, 79, false);
  editbreak(o, BREAKENTER);
  EXPECT_EQ(o.lines, (Lines{"abcdef", "x"})) << "overwrite mode never splits";
  EXPECT_EQ(o.line, 1);
  EXPECT_FALSE(o.modified);

  TEXTEDIT r = make({"abcdef"}, 0, 3);
  // Set after make, before the first edit. Each of the five calls below would change the text of a
  // writable editor.
  r.readonly = true;
  editbreak(r, BREAKENTER);
  typetext(r, "zz");
  editdelete(r, DELCHAR);
  editbreak(r, BREAKINSERT);
  editdeleteline(r);
  EXPECT_EQ(r.lines, (Lines{"abcdef"})) << "a read-only text never changes";
  EXPECT_FALSE(r.modified);

  TEXTEDIT end = make({"ab", "cd"}, 0, 2);
  editbreak(end, BREAKENTER);
  EXPECT_EQ(end.lines, (Lines{"ab", "", "cd"})) << "at the end: an empty line";
  editbreak(end, BREAKINSERT);
  EXPECT_EQ(end.lines, (Lines{"ab", "", "", "cd"}));
  end.line = 4;
  editbreak(end, BREAKENTER);
  EXPECT_EQ(end.lines, (Lines{"ab", "", "", "cd", ""})) << "past the last line: one line added";
  EXPECT_EQ(end.line, 5);
}

TEST_F(EditRules, OverwriteReplacesWholeCharacters) {
  // The character fills bytes 1 and 2. One byte typed over it leaves the other without its
  // partner, so that one turns into a blank and "b" keeps its column.
  TEXTEDIT e = make({"a" + ZHONG + "b"}, 0, 1, 79, false);
  edittype(e, "x");
  EXPECT_EQ(e.lines[0], "ax b") << "the second byte becomes a blank";
  // The reverse case: a two-byte character typed over single bytes takes the place of both "a" and
  // "b", so the line keeps its length of 3.
  TEXTEDIT f = make({"abc"}, 0, 0, 79, false);
  edittype(f, WEN);
  EXPECT_EQ(f.lines[0], WEN + "c");
  TEXTEDIT g = make({"ab"}, 0, 5, 79, false);
  edittype(g, "x");
  EXPECT_EQ(g.lines[0], "ab   x") << "padded to the cursor";
}

struct DELCASE {
  const char* what;
  Lines before;
  int col;
  int kind;   // DELCHAR, DELWORD, 0 backspace
  int join;
  Lines after;
  int endcol;
};

TEST_F(EditRules, DeletesAndJoins) {
  const std::vector<DELCASE> cases = {
      {"a two-byte character goes whole", {"a" + ZHONG + "b"}, 1, DELCHAR, 512, {"ab"}, 1},
      {"backspace over a two-byte character", {"a" + ZHONG + "b"}, 3, 0, 512, {"ab"}, 1},
      {"backspace at column 0 does nothing", {"ab"}, 0, 0, 512, {"ab"}, 0},
      {"a word and the blanks after it", {"abc, def"}, 0, DELWORD, 512, {"def"}, 0},
      {"the character before the next word stays", {"abc(def"}, 0, DELWORD, 512, {"(def"}, 0},
      {"at the end the next line joins", {"abc", "  def"}, 3, DELCHAR, 512, {"abc  def"}, 3},
      {"a word delete drops the leading blanks", {"abc", "  def"}, 3, DELWORD, 512, {"abcdef"}, 3},
      {"past the end the line is padded first", {"ab", "cd"}, 4, DELCHAR, 512, {"ab  cd"}, 4},
      {"no join past the join limit", {"abc", "def"}, 3, DELCHAR, 5, {"abc", "def"}, 3},
  };
  for (const auto& c : cases) {
    TEXTEDIT e = make(c.before, 0, c.col);
    // Only the last row depends on this: "abc" and "def" would join to 6 bytes, over its limit of
    // 5, so both lines must stay as they are.
    e.longestjoin = c.join;
    if (c.kind) editdelete(e, c.kind);
    else editbackspace(e);
    EXPECT_EQ(e.lines, c.after) << c.what;
    EXPECT_EQ(e.col, c.endcol) << c.what;
  }
}

TEST_F(EditRules, MovesNeverStandOnASecondByte) {
  TEXTEDIT e = make({ZHONG + WEN + "a", "abc"}, 0, 0);
  editright(e);
  EXPECT_EQ(e.col, 2);
  editright(e);
  EXPECT_EQ(e.col, 4);
  editleft(e);
  EXPECT_EQ(e.col, 2);
  e.line = 1;
  // Column 3 is an ordinary place on "abc", but on the line above it is the second byte of WEN,
  // which fills bytes 2 and 3. The move up has to step back to 2.
  e.col = 3;
  editup(e);
  EXPECT_EQ(e.col, 2) << "column 3 is the second byte of the second character";
  // Put on a second byte by hand. The move down lands on "abc", where column 1 is a character of
  // its own, so it is kept.
  e.col = 1;
  editdown(e);
  EXPECT_EQ(e.col, 1);
  editdown(e);
  EXPECT_EQ(e.line, 2) << "one past the last line";
  editdown(e);
  EXPECT_EQ(e.line, 2);
  edittop(e);
  editend(e);
  EXPECT_EQ(e.col, 5);
  // The cursor already stands at column 5, the end of the text, so with the margin there too a
  // step right has nowhere to go.
  e.margin = 5;
  editright(e);
  EXPECT_EQ(e.col, 5) << "not past the margin";
}

TEST_F(EditRules, WordMovesCrossLines) {
  TEXTEDIT e = make({"abc def", "", "  x", "ghi"}, 0, 0);
  editwordnext(e);
  EXPECT_EQ(e.col, 4);
  // From "def" the move passes the empty line and also "  x", because its first byte, a blank,
  // sorts below "0". It stops on "ghi".
  editwordnext(e);
  EXPECT_EQ(e.line, 3) << "lines that begin below \"0\" are passed";
  EXPECT_EQ(e.col, 0);
  // The way back is not the mirror of the way forward: it does stop on the "x" of the indented
  // line that editwordnext passed.
  editwordprev(e);
  EXPECT_EQ(e.line, 2);
  EXPECT_EQ(e.col, 2);
}

TEST_F(EditRules, LineBlocksPasteMoveAndDelete) {
  TEXTEDIT e = make({"1", "2", "3", "4"}, 2, 0);
  // The first call sets one corner and the second completes the block. Both corners are in column
  // 0 here, which gives whole lines; corners in different columns give a column block, as in the
  // column tests below.
  editblockmark(e);
  e.line = 3;
  editblockmark(e);
  ASSERT_EQ(cutbuffer.state, CUTMARKED);
  EXPECT_EQ(cutbuffer.kind, BLOCKLINES);
  e.line = 0;
  editblockpaste(e, false);
  EXPECT_EQ(e.lines, (Lines{"3", "4", "1", "2", "3", "4"})) << "pasted at line 0: above the first line";
  EXPECT_EQ(cutbuffer.line1, 0);
  EXPECT_EQ(cutbuffer.line2, 1) << "the pasted lines are the new block";

  TEXTEDIT m = make({"1", "2", "3", "4", "5"}, 0, 0);
  editblockmark(m);
  m.line = 1;
  editblockmark(m);
  // Lines "1" and "2" go in above "5" and leave their old place, so everything between moves up by
  // two. The delete that follows removes "1" and "2" at their new place, which shows that the
  // block went along with them.
  m.line = 4;
  editblockpaste(m, true);
  EXPECT_EQ(m.lines, (Lines{"3", "4", "1", "2", "5"})) << "moved below: the cursor line follows";
  editblockdelete(m);
  EXPECT_EQ(m.lines, (Lines{"3", "4", "5"}));
  EXPECT_EQ(cutbuffer.state, CUTNONE);

  // A split above the block moves it down; deleting its only line drops it.
  TEXTEDIT s = make({"a", "b", "c"}, 2, 0);
  editblockmark(s);
  editblockmark(s);
  s.line = 0;
  s.col = 1;
  editbreak(s, BREAKENTER);
  EXPECT_EQ(cutbuffer.line1, 3);
  s.line = 3;
  editdeleteline(s);
  EXPECT_EQ(cutbuffer.state, CUTNONE);
}

TEST_F(EditRules, ColumnBlocksKeepCharactersWhole) {
  // Columns 2 to 4: the first line's 中; on the second line column 2 is the second byte of 中.
  TEXTEDIT e = make({"ab" + ZHONG + WEN, "a" + ZHONG + WEN + "b"}, 0, 2);
  editblockmark(e);
  e.line = 1;
  e.col = 4;
  editblockmark(e);
  ASSERT_EQ(cutbuffer.kind, BLOCKCOLUMNS);
  EXPECT_EQ(editblockcopy(e.lines), (Lines{ZHONG, ZHONG}));
  int from = 0, to = 0;
  ASSERT_TRUE(editblockspan(e, 1, from, to));
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 3);

  // Pasted past the end of the text: lines are added.
  e.line = 2;
  e.col = 1;
  editblockpaste(e, false);
  EXPECT_EQ(e.lines, (Lines{"ab" + ZHONG + WEN, "a" + ZHONG + WEN + "b", " " + ZHONG, " " + ZHONG}));
  EXPECT_EQ(cutbuffer.line1, 2);
  EXPECT_EQ(cutbuffer.col1, 1);
  EXPECT_EQ(cutbuffer.col2, 3);

  TEXTEDIT d = make({"ab" + ZHONG + WEN, "a" + ZHONG + WEN + "b"}, 0, 2);
  editblockmark(d);
  d.line = 1;
  d.col = 4;
  editblockmark(d);
  // Each line loses its own span: bytes 2 and 3 on the first, 1 and 2 on the second. Cutting the
  // same columns from both would split characters on the second line.
  editblockdelete(d);
  EXPECT_EQ(d.lines, (Lines{"ab" + WEN, "a" + WEN + "b"}));
}

TEST_F(EditRules, ABlockOfAWindowThatWentStaysAsLines) {
  TEXTEDIT a = make({"x1", "x2"}, 0, 0);
  editblockmark(a);
  a.line = 1;
  editblockmark(a);
  // While an editor owns the block, the buffer knows it by its corners, so the lines are handed
  // over here before the editor goes. Afterwards the paste into b works even when asked to move,
  // though there is no source left to delete from.
  editblockrelease(&a, a.lines);
  EXPECT_EQ(cutbuffer.owner, nullptr);
  TEXTEDIT b = make({"y"}, 1, 0);
  editblockpaste(b, true);
  EXPECT_EQ(b.lines, (Lines{"y", "x1", "x2"}));
}

struct FINDCASE {
  const char* what;
  std::string line, find;
  int col;   // where the cursor ends, -1 not found
};

// The expected column is the end of the match, not its start: in "a" + XU the match begins at 1
// and the cursor ends at 3. In the row across two characters, a false match at byte 1 would end at
// 3 instead of 5.
TEST_F(EditRules, SearchMatchesWholeCharactersOnly) {
  const std::vector<FINDCASE> cases = {
      {"a backslash that is a second byte is not found", XU + "\\x", "\\", 3},
      {"a tilde that is a second byte is not found", TILDE2 + "~", "~", 3},
      {"the character itself is found", "a" + XU, XU, 3},
      {"no match across two characters", B1A4 + "@" + YI, YI, 5},
      {"nothing", XU, "\\", -1},
  };
  for (const auto& c : cases) {
    TEXTEDIT e = make({c.line}, 0, 0);
    searchstate.find = c.find;
    // The search text is filled up with blanks to SEARCHPAD. The matches still have to be found
    // although no such blanks follow them in the line, so the padding must not count as text to
    // find.
    searchstate.find.resize(SEARCHPAD, ' ');
    bool found = editsearch(e);
    EXPECT_EQ(found, c.col >= 0) << c.what;
    if (found) {
      EXPECT_EQ(e.col, c.col) << c.what;
    }
  }
}

TEST_F(EditRules, ReplaceAllGoesOnAfterTheTextPutIn) {
  TEXTEDIT e = make({"x", "aa a", "b a"}, 1, 0);
  searchstate.find = "a";
  searchstate.repl = "ba";   // holds the search text
  ASSERT_TRUE(editsearch(e));
  EXPECT_EQ(editreplaceall(e), 4);
  EXPECT_EQ(e.lines, (Lines{"x", "baba ba", "b ba"}));
  EXPECT_EQ(e.line, 3) << "to the line after the last";

  // Still uses the search and replace texts set above. Only the match that editsearch found is
  // changed, and the cursor ends right behind the two bytes put in.
  TEXTEDIT one = make({"a-a"}, 0, 0);
  ASSERT_TRUE(editsearch(one));
  EXPECT_TRUE(editreplaceone(one));
  EXPECT_EQ(one.lines[0], "ba-a");
  EXPECT_EQ(one.col, 2);
}

}  // namespace

namespace {

// A slot of -1 means the event is finished once the cursor is placed. Any other slot is an editing
// request that editmouse returns.
struct MOUSECASE {
  const char* what;
  bool cornerset;          // a first corner was marked at line 0, column 0 before the event
  EDITMOUSE m;
  bool layout;
  int slot, line, col;     // the slot the event acts as; the cursor after it
};

TEST_F(EditRules, MouseEventsPlaceTheCursorMarkAndScroll) {
  // Lines 10 to 19 of a 30-line text are in view from column 2.
  const std::vector<MOUSECASE> cases = {
      {"a click places the cursor", false, {3, 4, 0, 0, 1, 0, 0}, false, -1, 13, 6},
      {"a drag begins: the first corner where the button went down", false, {3, 4, 0, 0, 4, 1, 1}, false, EK_MARK, 11, 3},
      {"a drag goes on: the cursor follows", true, {5, 0, 0, 0, 4, 1, 1}, false, -1, 15, 2},
      {"the button up with a corner set: the second corner", true, {5, 0, 0, 0, 0, 1, 1}, false, EK_MARK, 15, 2},
      {"the button up without a corner: a click", false, {5, 0, 0, 0, 0, 1, 1}, false, -1, 15, 2},
      {"a double click on a layout is Enter", false, {2, 2, 0, 0, 2, 0, 0}, true, EK_ENTER, 12, 4},
      {"a double click on a plain text only places", false, {2, 2, 0, 0, 2, 0, 0}, false, -1, 12, 4},
      {"a drag above the view scrolls up", true, {0, 3, -1, 0, 4, 1, 1}, false, EK_UP, 10, 0},
      {"below scrolls down", true, {12, 3, 1, 0, 4, 1, 1}, false, EK_DOWN, 10, 0},
      {"left scrolls left", true, {3, 0, 0, -1, 4, 1, 1}, false, EK_LEFT, 10, 0},
      {"right scrolls right", true, {3, 90, 0, 1, 4, 1, 1}, false, EK_RIGHT, 10, 0},
      {"off the view without a corner: nothing", false, {12, 3, 1, 0, 4, 1, 1}, false, -1, 10, 0},
      {"past the last line: one line past it", false, {25, 0, 0, 0, 1, 0, 0}, false, -1, 30, 2},
  };
  for (const auto& c : cases) {
    // Needed for each row: a corner left by the row before would turn "without a corner" rows into
    // drags in progress, and its editor is gone by then.
    cutbufferreset();
    TEXTEDIT e = make(Lines(30, std::string(40, 'x')), 10, 0);
    e.firstline = 10;
    e.firstcol = 2;
    if (c.cornerset) {
      e.line = e.col = 0;
      editblockmark(e);
      e.line = 10;
    }
    EXPECT_EQ(editmouse(e, c.m, c.layout), c.slot) << c.what;
    EXPECT_EQ(e.line, c.line) << c.what;
    EXPECT_EQ(e.col, c.col) << c.what;
  }
  // A cell on the second byte of a Big5 character puts the cursor on its first byte.
  TEXTEDIT e = make({"a" + ZHONG + "b"}, 0, 0);
  editmouse(e, {0, 2, 0, 0, 1, 0, 0}, false);
  EXPECT_EQ(e.col, 1);
}

}  // namespace

namespace {

using Items = std::vector<std::vector<int>>;   // row, column (from 1), width

struct LAYOUTCASE {
  const char* what;
  Lines before;
  int line, col;
  std::function<void(TEXTEDIT&)> act;
  Lines after;
  Items items;
};

TEST_F(EditRules, LayoutItemsFollowTheText) {
  // Items: (1, 5) and (1, 10) on the first line, (2, 3) on the second, (3, 1) on the third.
  const Items start = {{1, 5, 3}, {1, 10, 2}, {2, 3, 4}, {3, 1, 2}};
  // The inner lambda copies the string, since the temporary made from the literal is gone by the
  // time act runs.
  auto type = [](const std::string& s) { return [s](TEXTEDIT& e) { typetext(e, s); }; };
  // Some rows in numbers: the split at byte 7 takes the item at column 10 to column 3 of the new
  // line; the join at byte 12 takes the one at column 3 to column 15; the column block from 2 to 6
  // drops the items that begin inside it and shifts column 10 to 6. A copied line block leaves its
  // items with the original, while a moved one takes them along.
  const std::vector<LAYOUTCASE> cases = {
      {"typing before items moves them right", {"ab  ", "x", "y"}, 0, 1, type("ZZ"),
       {"aZZb  ", "x", "y"}, {{1, 7, 3}, {1, 12, 2}, {2, 3, 4}, {3, 1, 2}}},
      {"typing on an item is refused", {"ab", "x", "y"}, 0, 5, type("Z"), {"ab", "x", "y"}, start},
      {"a deleted character moves those after it left", {"abcdefghijkl", "x", "y"}, 0, 1,
       [](TEXTEDIT& e) { editdelete(e, DELCHAR); }, {"acdefghijkl", "x", "y"}, {{1, 4, 3}, {1, 9, 2}, {2, 3, 4}, {3, 1, 2}}},
      {"an item under a deleted character goes", {"abcdefghijkl", "x", "y"}, 0, 4,
       [](TEXTEDIT& e) { editdelete(e, DELCHAR); }, {"abcdfghijkl", "x", "y"}, {{1, 9, 2}, {2, 3, 4}, {3, 1, 2}}},
      {"backspace", {"abcdefghijkl", "x", "y"}, 0, 2, [](TEXTEDIT& e) { editbackspace(e); },
       {"acdefghijkl", "x", "y"}, {{1, 4, 3}, {1, 9, 2}, {2, 3, 4}, {3, 1, 2}}},
      {"a deleted line takes its items, those below move up", {"a", "x", "y"}, 1, 0,
       [](TEXTEDIT& e) { editdeleteline(e); }, {"a", "y"}, {{1, 5, 3}, {1, 10, 2}, {2, 1, 2}}},
      {"a split moves the items after it to the new line", {"abcdefghijkl", "x", "y"}, 0, 7,
       [](TEXTEDIT& e) { editbreak(e, BREAKENTER); }, {"abcdefg", "hijkl", "x", "y"},
       {{1, 5, 3}, {2, 3, 2}, {3, 3, 4}, {4, 1, 2}}},
      {"an inserted blank line moves the items down", {"a", "x", "y"}, 1, 0,
       [](TEXTEDIT& e) { editbreak(e, BREAKINSERT); }, {"a", "", "x", "y"},
       {{1, 5, 3}, {1, 10, 2}, {3, 3, 4}, {4, 1, 2}}},
      {"a join moves the next line's items up and right", {"abcdefghijkl", "x", "y"}, 0, 12,
       [](TEXTEDIT& e) { editdelete(e, DELCHAR); }, {"abcdefghijklx", "y"},
       {{1, 5, 3}, {1, 10, 2}, {1, 15, 4}, {2, 1, 2}}},
      {"a deleted line block", {"a", "x", "y", "z"}, 0, 0,
       [](TEXTEDIT& e) {
         editblockmark(e);
         e.line = 1;
         editblockmark(e);
         editblockdelete(e);
       },
       {"y", "z"}, {{1, 1, 2}}},
      {"a deleted column block", {"abcdefghijkl", "abcdefgh", "y"}, 0, 2,
       [](TEXTEDIT& e) {
         editblockmark(e);
         e.line = 1;
         e.col = 6;
         editblockmark(e);
         editblockdelete(e);
       },
       {"abghijkl", "abgh", "y"}, {{1, 6, 2}, {3, 1, 2}}},
      {"a line block copied above moves every item down", {"a", "x", "y"}, 1, 0,
       [](TEXTEDIT& e) {
         editblockmark(e);
         editblockmark(e);
         e.line = 0;
         editblockpaste(e, false);
       },
       {"x", "a", "x", "y"}, {{2, 5, 3}, {2, 10, 2}, {3, 3, 4}, {4, 1, 2}}},
      {"a moved line block takes its items along", {"a", "x", "y"}, 0, 0,
       [](TEXTEDIT& e) {
         editblockmark(e);
         editblockmark(e);
         // One past the last of the three lines, so the moved line ends up at the bottom with both
         // its items.
         e.line = 3;
         editblockpaste(e, true);
       },
       {"x", "y", "a"}, {{1, 3, 4}, {2, 1, 2}, {3, 5, 3}, {3, 10, 2}}},
      {"a column block pasted before items moves them right", {"abcdefghijkl", "x", "y"}, 2, 0,
       [](TEXTEDIT& e) {
         editblockmark(e);
         e.col = 1;
         editblockmark(e);
         e.line = 0;
         e.col = 2;
         editblockpaste(e, false);
       },
       {"abycdefghijkl", "x", "y"}, {{1, 6, 3}, {1, 11, 2}, {2, 3, 4}, {3, 1, 2}}},
  };
  for (const auto& c : cases) {
    cutbufferreset();
    std::vector<LAYOUTITEM> items;
    for (const auto& r : start) items.push_back({r[0], r[1], r[2], "", int(items.size())});
    TEXTEDIT e = make(c.before, c.line, c.col);
    // The editor works on this vector through the pointer, so the items can be read back from it
    // once act has run.
    e.layout = &items;
    c.act(e);
    EXPECT_EQ(e.lines, c.after) << c.what;
    Items got;
    for (const auto& it : items) got.push_back({it.row, it.col, it.width});
    // Only the places are compared, not the order in the vector, so the expected lists must be
    // written in sorted order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.items) << c.what;
  }
}

TEST_F(EditRules, TheCursorVisitsLayoutItemsAndTheirLines) {
  // Deliberately out of order: the visits below go by row and column, so the second entry comes
  // first.
  std::vector<LAYOUTITEM> items = {{2, 4, 3, "@M", 0}, {1, 10, 2, "", 1}, {5, 2, 6, "", 2}};
  TEXTEDIT e = make({"a", "b"}, 0, 0);
  e.layout = &items;
  const std::vector<std::pair<int, int>> next = {{0, 9}, {1, 3}, {4, 1}, {0, 9}};
  for (const auto& [line, col] : next) {
    editlayoutsync(e, LAYNEXT);
    EXPECT_EQ(e.line, line);
    EXPECT_EQ(e.col, col);
  }
  EXPECT_EQ(editlayoutsync(e, LAYPREV), 2) << "round to the last";
  EXPECT_EQ(e.line, 4);
  EXPECT_EQ(editlayoutend(e, 1), 6);
  EXPECT_EQ(editlayoutend(e, 2), 0);
  // Past the last line: a blank line for each step down while an item lies below.
  e.line = 2;
  editlayoutsync(e, LAYPASTEND);
  EXPECT_EQ(e.lines.size(), 3u);
  // An item showing a memo area that moves asks for a repaint; another one does not.
  e.repaint = false;
  e.line = e.col = 0;
  edittype(e, "Q");
  EXPECT_EQ(items[1].col, 11);
  EXPECT_FALSE(e.repaint);
  e.line = 1;
  e.col = 0;
  edittype(e, "Q");
  EXPECT_EQ(items[0].col, 5);
  EXPECT_TRUE(e.repaint);
}

// The clipboard lines as a text and back: each line ended by CR LF; a saved text split at CR
// LF, LF or CR, and a line longer than 512 bytes going on in the next between characters; the
// lines of a block its editor still holds are the clipboard's.
TEST_F(EditRules, ClipboardTextAndLines) {
  EXPECT_EQ(cliptext({"ab", "", ZHONG}), "ab\r\n\r\n" + ZHONG + "\r\n");
  // After the single "x" the lead bytes stand at odd offsets. A cut at 512 would part the lead at
  // 511 from its trail, so the first line stops at 511 bytes.
  std::string wide = "x";
  for (int i = 0; i < 300; i++) wide += ZHONG;   // 601 bytes: byte 512 is a second byte
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\ncd", {"ab", "cd"}},
      {"ab\r\r\ncd\r\n", {"ab", "", "cd"}},
      {wide + "\r\n", {wide.substr(0, 511), wide.substr(511)}},
  };
  // In the row with two CRs the first ends "ab" by itself, and the CR LF after it ends an empty
  // line.
  for (const auto& c : cases) EXPECT_EQ(clipsplit(c.text), c.lines) << c.text.substr(0, 20);
  EXPECT_EQ(clipsplit(cliptext({"ab", WEN + "c"})), (Lines{"ab", WEN + "c"}));

  Lines held = {"one", "two", "three"};
  // Static, so that the lambda can read it without a capture.
  static const Lines* owned;
  owned = &held;
  cutownerlines = [](const void*) { return owned; };
  cutbuffer = CUTBUFFER{&held, CUTMARKED, BLOCKLINES, 1, 0, 2, 0, {}};
  EXPECT_EQ(cliplines(), (Lines{"two", "three"}));
  // owned points to a local, so the hook is taken off before held goes.
  cutownerlines = nullptr;
}

}  // namespace
