// The field editor's rules without a window: one table of scripted keys per picture family,
// Big5 editing, pick lists, READ's moves and the history.
#include "console/getedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "langcore/big5cut.h"
#include "langcore/coreset.h"
#include "platform/big5conv.h"
#include "tests/console/getkeys.h"

namespace {

GETENV env(bool insert = false, bool confirm = false) {
  GETENV e;
  e.keys = TESTKEYS;
  e.insert = insert;
  e.confirm = confirm;
  return e;
}

// Keys: the characters of a text, or key codes.
struct KEYSEQ {
  std::vector<int> k;
  KEYSEQ(const char* text) {
    for (const char* p = text; *p; p++) k.push_back(static_cast<unsigned char>(*p));
  }
  KEYSEQ(std::initializer_list<int> codes) : k(codes) {}
};

struct RUN {
  std::string shown;
  int code = GETGOON;
  int caret = 0;
  int bells = 0;
};

RUN edit(GETFIELD& f, const KEYSEQ& keys, GETENV& e) {
  RUN r;
  for (int k : keys.k) {
    r.code = getstep(f, k, e);
    if (r.code != GETGOON) break;
  }
  r.shown = getshown(f);
  r.caret = getcaret(f);
  r.bells = f.bells;
  return r;
}

RUN edit(const char* value, const char* picture, int numeric, const KEYSEQ& keys, GETENV e = env(),
         GETFIELD* out = nullptr) {
  GETFIELD f;
  getopen(f, value, int(std::strlen(value)), picture, numeric, 80);
  RUN r = edit(f, keys, e);
  if (out) *out = f;
  return r;
}

std::string result(const GETFIELD& f, int add = 0) {
  std::string v;
  EXPECT_TRUE(getresult(f, add, v));
  return v;
}

std::string b5(const char* utf8) { return utf8tobig5(utf8); }

// Whole characters only: no lead byte without its trail.
bool whole(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      if (i + 1 >= s.size() || static_cast<unsigned char>(s[i + 1]) < 0x40) return false;
      i += 2;
    } else {
      i++;
    }
  }
  return true;
}

struct CASE {
  const char* name;
  const char* value;
  const char* picture;
  int numeric;
  KEYSEQ keys;
  bool confirm;
  const char* shown;
  int code;
  int caret;
  const char* stored;   // null: not checked
};

void runcases(const std::vector<CASE>& cases) {
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    GETFIELD f;
    RUN r = edit(c.value, c.picture, c.numeric, c.keys, env(false, c.confirm), &f);
    EXPECT_EQ(r.shown, c.shown);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.caret, c.caret);
    if (c.stored) {
      EXPECT_EQ(result(f), c.stored);
    }
  }
}

TEST(GetEdit, Numbers) {
  runcases({
      {"point aligns", "   0.00", "9999.99", 1, "12.", false, "  12.  ", GETGOON, 5, nullptr},
      {"decimals", "   0.00", "9999.99", 1, {'1', '2', '.', '5', ENTER}, false, "  12.5 ", 0, 6, "   12.5"},
      {"point first", "   0.00", "9999.99", 1, ".7", false, "   0.7 ", GETGOON, 6, nullptr},
      {"minus only first", "   0.00", "9999.99", 1, {'-', '1', '-', ENTER}, false, "-1- .  ", 0, 3, "    -1."},
      {"letters refused", "  5", "999", 1, "a", false, "  5", GETGOON, 0, nullptr},
      {"full field ends", "  5", "999", 1, "123", false, "123", 0, 2, nullptr},
      {"@N blanks first", "12.50", "@N", 2, {'3', ENTER}, false, "3 .  ", 0, 1, " 3.00"},
  });
}

TEST(GetEdit, TextPictures) {
  runcases({
      {"no picture", "ABCD", "", 0, "xy", false, "xyCD", GETGOON, 2, "xyCD"},
      {"CONFIRM off ends", "AB", "", 0, "xy", false, "xy", 0, 1, "xy"},
      {"CONFIRM on stays", "AB", "", 0, "xy", true, "xy", GETGOON, 1, "xy"},
      {"@K clears", "HELLO", "@K", 0, "A", false, "A    ", GETGOON, 1, "A    "},
      {"@K undo rearms", "HELLO", "@K", 0, {'A', UNDO, 'B'}, false, "B    ", GETGOON, 1, nullptr},
      {"@K after a move", "HELLO", "@K", 0, {RIGHT, 'A'}, false, "HALLO", GETGOON, 2, nullptr},
      {"@!", "abc", "@!", 0, "x", false, "Xbc", GETGOON, 1, "Xbc"},
      {"! template", "abc", "!!!", 0, "q", false, "QBC", GETGOON, 1, "QBC"},
      {"@R literals", "1234567", "@R 999-9999", 0, "9", false, "923-4567", GETGOON, 1, "9234567"},
      {"@R skips the dash", "1234567", "@R 999-9999", 0, "000", false, "000-4567", GETGOON, 4, nullptr},
      {"A refuses digits", "ab", "AA", 0, "1", false, "ab", GETGOON, 0, nullptr},
      {"Y logical", "N", "Y", 0, "y", false, "Y", 0, 0, "Y"},
      // a logical takes either pair of letters, shown in its template's own
      {"Y logical takes t", "N", "Y", 0, "t", false, "Y", 0, 0, "Y"},
      {"Y logical takes F", "Y", "Y", 0, "F", false, "N", 0, 0, "N"},
      {"L logical takes n", "T", "L", 0, "n", false, "F", 0, 0, "F"},
      {"L logical takes Y", "F", "L", 0, "Y", false, "T", 0, 0, "T"},
      {"L logical refuses x", "T", "L", 0, "x", false, "T", GETGOON, 0, "T"},
      {"insert", "ABC", "", 0, {INS, 'x'}, false, "xAB", GETGOON, 1, nullptr},
      {"delete", "ABC", "", 0, {DEL}, false, "BC ", GETGOON, 0, nullptr},
      {"backspace at first", "ABC", "", 0, {BACK}, false, "BC ", GETGOON, 0, nullptr},
      {"backspace", "ABC", "", 0, {END, BACK}, false, "AC ", GETGOON, 1, nullptr},
      {"clear to end", "ABCD", "", 0, {RIGHT, CLEAREND}, false, "A   ", GETGOON, 1, nullptr},
      {"end after text", "AB  ", "", 0, {END}, false, "AB  ", GETGOON, 2, nullptr},
      {"word next", "AB CD", "", 0, {WNEXT}, false, "AB CD", GETGOON, 3, nullptr},
      {"exit codes", "AB", "", 0, {UP}, false, "AB", 1, 0, nullptr},
  });
  struct EXIT { int key, code; };
  for (EXIT x : std::vector<EXIT>{{CW, 5}, {ESC, 6}, {ENTER, 0}, {TAB, 0}, {UP, 1}, {DOWN, 2},
                                  {PGUP, 8}, {PGDN, 9}, {FIRST, 3}, {LAST, 4}}) {
    SCOPED_TRACE(x.key);
    EXPECT_EQ(edit("AB", "", 0, {x.key}).code, x.code);
  }
}

TEST(GetEdit, Scrolling) {
  runcases({
      {"window", "ABCDEFGHIJ", "@S4", 0, "", false, "ABCD", GETGOON, 0, nullptr},
      {"slides right", "ABCDEFGHIJ", "@S4", 0, {RIGHT, RIGHT, RIGHT, RIGHT}, false, "BCDE", GETGOON, 3, nullptr},
      {"home slides back", "ABCDEFGHIJ", "@S4", 0, {RIGHT, RIGHT, RIGHT, RIGHT, HOME}, false, "ABCD", GETGOON, 0, nullptr},
      {"typing slides", "ABCDEFGHIJ", "@S4", 0, "wxyz", false, "xyzE", GETGOON, 3, "wxyzEFGHIJ"},
      {"insert keeps length", "ABCDEFGHIJ", "@S4", 0, {INS, 'q'}, false, "qABC", GETGOON, 1, "qABCDEFGHI"},
  });
}

TEST(GetEdit, Choices) {
  GETFIELD f;
  GETENV e = env();
  getopen(f, "Y", 1, "@ES,Y,N", 0, 80);
  EXPECT_EQ(getshown(f), "Y N");
  struct STEP { int key; const char* value; int caret; };
  for (STEP s : std::vector<STEP>{{RIGHT, "N", 2}, {RIGHT, "Y", 0}, {LEFT, "N", 2}, {' ', "Y", 0},
                                  {'Z', "Y", 0}, {DEL, "Y", 0}}) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(getstep(f, s.key, e), GETGOON);
    EXPECT_EQ(result(f), s.value);
    EXPECT_EQ(getcaret(f), s.caret);
  }
  EXPECT_EQ(f.bells, 1);   // typed text refused
  // a value not among the items is item 0; a click picks the item under it
  getopen(f, "Q", 1, "@ES,Y,N", 0, 80);
  EXPECT_EQ(result(f), "Y");
  e.mousemode = 1;
  EXPECT_EQ(getclick(f, true, 2, e), GETGOON);
  EXPECT_EQ(result(f), "N");
  EXPECT_EQ(getclick(f, false, 2, e), 7);
  // one item at a time
  getopen(f, "Two  ", 5, "@EX,One,Two,Three", 0, 80);
  EXPECT_EQ(getshown(f), "Two  ");
  getstep(f, RIGHT, e);
  EXPECT_EQ(result(f), "Three");
}

TEST(GetEdit, PickList) {
  GETFIELD f;
  getopen(f, "01", 2, "@EM,Apple,Banana,Cherry", 0, 80);
  GETPICK p;
  pickopen(p, f, 10);
  EXPECT_EQ(pickline(p, 1), "2.Banana");
  int mouse = 0;
  std::string v;
  // Up and Down move only with EM_UPDOWN; Down on the last wraps
  EXPECT_EQ(pickstep(p, GK_DOWN, true, mouse), GETGOON);
  EXPECT_EQ(pickstep(p, GK_DOWN, true, mouse), GETGOON);
  EXPECT_EQ(pickstep(p, GK_ENTER, true, mouse), 0);
  ASSERT_TRUE(pickresult(p, f, v));
  EXPECT_EQ(v, "03");
  pickopen(p, f, 10);
  EXPECT_EQ(pickstep(p, GK_LEFT, false, mouse), GETGOON);   // first wraps to last
  EXPECT_EQ(p.cur, 2);
  EXPECT_EQ(pickstep(p, '2', false, mouse), GETGOON);       // digit jumps
  EXPECT_EQ(p.cur, 1);
  struct EXIT { int key, mousemode, code, mouseafter; };
  for (EXIT x : std::vector<EXIT>{{GK_UP, 0, 1, 0}, {GK_DOWN, 0, 2, 0}, {GK_ESC, 0, 6, 0},
                                  {GK_TAB, 0, 0, 0}, {GK_MOUSE, 1, 7, 1}, {GK_MOUSE, 2, 2, 1}}) {
    SCOPED_TRACE(x.key);
    pickopen(p, f, 10);
    pickstep(p, GK_RIGHT, false, mouse);
    mouse = x.mousemode;
    EXPECT_EQ(pickstep(p, x.key, false, mouse), x.code);
    EXPECT_EQ(mouse, x.mouseafter);
    EXPECT_EQ(pickresult(p, f, v), x.key != GK_ESC);
  }
  // an item longer than the variable is cut to its length, Big5 by whole characters
  std::string pic = "@EB,Banana," + b5("中文字");
  getopen(f, "Ba ", 3, pic.c_str(), 0, 80);
  pickopen(p, f, 10);
  pickstep(p, GK_RIGHT, false, mouse);
  pickstep(p, GK_ENTER, false, mouse);
  ASSERT_TRUE(pickresult(p, f, v));
  EXPECT_EQ(v, b5("中") + " ");
}

TEST(GetEdit, Dates) {
  coreset.datetype = 1;
  GETFIELD f;
  RUN r = edit("20261215", "@D", 0, "13", env(), &f);
  EXPECT_EQ(r.shown, "13/15/26");
  EXPECT_FALSE(getdateok(f, 0));   // message 116 keeps the user in the field
  r = edit("20261215", "@D", 0, "010203", env(), &f);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(getdateok(f, 0));
  EXPECT_EQ(result(f), "20030102");
  GETENV add2 = env();
  add2.add = 2;
  edit("20261215", "@D", 0, "*", add2, &f);
  EXPECT_EQ(getshown(f), "*2/15/26");
  EXPECT_FALSE(getdateok(f, 0));
  EXPECT_TRUE(getdateok(f, 2));
  EXPECT_EQ(result(f, 2).substr(0, 1), "*");
  edit("        ", "@D", 0, "", env(), &f);
  EXPECT_TRUE(getdateok(f, 0));   // blank is no fault
  edit("261215", "@D", 0, "0102", env(), &f);
  EXPECT_EQ(getshown(f), "01/02/26");
  EXPECT_EQ(result(f), "260102");
  std::string v;
  getopen(f, "2026", 4, "@D", 0, 80);
  EXPECT_FALSE(getresult(f, 0, v));   // message 89
}

TEST(GetEdit, Big5NeverSplit) {
  std::string v = b5("中文") + "ab";   // 6 bytes
  struct B5CASE {
    const char* name;
    KEYSEQ keys;
    bool insert;
    const char* shown;   // UTF-8
    int caret;
  };
  std::string zh = b5("中");
  int l = static_cast<unsigned char>(zh[0]), t = static_cast<unsigned char>(zh[1]);
  std::vector<B5CASE> cases = {
      {"right over a character", {RIGHT}, false, "中文ab", 2},
      {"delete", {DEL}, false, "文ab  ", 0},
      {"backspace", {RIGHT, BACK}, false, "文ab  ", 0},
      {"overwrite with one byte", {'x'}, false, "x文ab ", 1},
      {"insert at the start", {'x'}, true, "x中文a", 1},
      {"insert pushes a character out", {RIGHT, RIGHT, RIGHT, 'x'}, true, "中文ax", 5},
      {"overwrite two bytes", {RIGHT, RIGHT, l, t}, false, "中文中", 4},
      {"insert a character", {l, t}, true, "中中文", 2},
      {"delete a word", {DELWORD}, false, "      ", 0},
      {"end", {END}, false, "中文ab", 5},
  };
  for (const B5CASE& c : cases) {
    SCOPED_TRACE(c.name);
    GETFIELD f;
    RUN r = edit(v.c_str(), "", 0, c.keys, env(c.insert), &f);
    EXPECT_EQ(big5toutf8(r.shown), c.shown);
    EXPECT_EQ(r.caret, c.caret);
    std::string s = result(f);
    EXPECT_EQ(s.size(), v.size());
    EXPECT_TRUE(whole(s));
  }
  // a character typed where one byte is left is refused
  GETFIELD f;
  std::string w = "abc";
  RUN r = edit(w.c_str(), "", 0, {RIGHT, RIGHT, l, t}, env(), &f);
  EXPECT_EQ(r.bells, 1);
  EXPECT_EQ(result(f), "abc");
  // insert where the run's end would split a character: the orphaned lead becomes a blank
  w = "ab" + b5("中");
  r = edit(w.c_str(), "", 0, {'x'}, env(true), &f);
  EXPECT_EQ(result(f), "xab ");
  // a window narrower than the value never shows or stores half a character
  w = "a" + b5("中文");
  getopen(f, w.c_str(), 5, "", 0, 2);
  EXPECT_EQ(getshown(f), "a ");
  GETENV e = env();
  getstep(f, 'z', e);
  EXPECT_EQ(result(f), "z  " + b5("文"));
}

TEST(GetEdit, ReadMoves) {
  const int rows[3] = {2, 3, 4}, cols[3] = {10, 10, 10}, widths[3] = {5, 20, 8};
  struct MOVE { int cur, count, code, crow, ccol, next, accepted; };
  for (MOVE m : std::vector<MOVE>{
           {0, 3, 0, 0, 0, 1, 1},   {2, 3, 0, 0, 0, -1, 1},  {1, 3, 1, 0, 0, 0, 1},
           {0, 3, 1, 0, 0, 0, 1},   {0, 1, 1, 0, 0, -1, 1},  {0, 3, 8, 0, 0, 0, 1},
           {1, 3, 5, 0, 0, -1, 1},  {1, 3, 6, 0, 0, -1, 0},  {2, 3, 3, 0, 0, 0, 1},
           {0, 3, 4, 0, 0, 2, 1},   {0, 3, 7, 4, 17, 2, 1},  {0, 3, 7, 2, 19, 0, 1},
           {0, 3, 7, 9, 9, 0, 1},   {1, 3, 10, 0, 0, 1, 1},  {1, 3, 255, 0, 0, 1, 1},
           {0, 3, 9, 0, 0, 1, 1},   {0, 3, 2, 0, 0, 1, 1}}) {
    SCOPED_TRACE(std::to_string(m.cur) + "/" + std::to_string(m.code));
    int acc = -1;
    EXPECT_EQ(readmove(m.cur, m.count, m.code, rows, cols, widths, m.crow, m.ccol, &acc), m.next);
    if (m.next < 0) {
      EXPECT_EQ(acc, m.accepted);
    }
  }
}

TEST(GetEdit, History) {
  std::string h(20, '\n');
  for (int i = 1; i <= 21; i++) historyadd(h, "E" + std::to_string(i) + "   ");
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 20);
  EXPECT_EQ(h.substr(0, 8), "E21\nE20\n");
  EXPECT_EQ(h.substr(h.size() - 6), "\nE2\nE1");   // 21 entries, the oldest without a line end
  historyadd(h, "E22");
  EXPECT_EQ(h.substr(h.size() - 3), "\nE2");
  historyadd(h, "E10");   // a repeat moves to the front
  EXPECT_EQ(h.substr(0, 8), "E10\nE22\n");
  EXPECT_EQ(h.find("\nE10\n"), std::string::npos);
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 20);
  std::string before = h;
  historyadd(h, "E10");   // already first
  EXPECT_EQ(h, before);
}

}  // namespace

// "@M" places its memo window from the picture's pieces; the edited text is cut to the value's
// length at a whole character and padded, or kept whole for a memo field.
TEST(GetEdit, MemoWindowAndValue) {
  struct CASE {
    const char* picture;
    int row, col, bottom;
    GETMEMO want;
  } cases[] = {
      {"@M,3,40,512", 2, 5, 20, {2, 5, 4, 44, 512, 0, 0, 0, 0, 6}},
      {"@M3,40,20,1,1,1", 2, 5, 20, {2, 5, 4, 44, 40, 1, 1, 1, 0, 6}},   // a join at least the width
      {"@M,8,30", 18, 0, 20, {18, 0, 20, 29, 30, 0, 0, 0, 1, 6}},        // kept to the bottom: stretched
      {"@M,A,30,512", 18, 0, 20, {16, 0, 20, 29, 512, 0, 0, 0, 0, 5}},  // "@MA": at least 5 rows
      {"@MA", 2, 10, 20, {2, 10, 20, 79, 70, 0, 0, 0, 0, 5}},            // no width: to the edge
      {"@MA,20", 1, 0, 3, {0, 0, 3, 19, 20, 0, 0, 0, 0, 5}},             // not above the first row
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.picture);
    GETMEMO m = getmemoplace(c.picture, c.row, c.col, c.bottom, 79);
    EXPECT_EQ(std::vector<int>({m.top, m.left, m.bottom, m.right, m.longest, m.vbar, m.hbar,
                                m.stretchright, m.stretchbottom, m.kind}),
              std::vector<int>({c.want.top, c.want.left, c.want.bottom, c.want.right, c.want.longest,
                                c.want.vbar, c.want.hbar, c.want.stretchright, c.want.stretchbottom,
                                c.want.kind}));
  }
  EXPECT_TRUE(getismemo("@m,3"));
  EXPECT_FALSE(getismemo("@S10"));

  // the editor's lines (each ended) as the value stores them: no line end after the last
  const std::string zh = utf8tobig5("中文"), typed = "ab\r\n" + zh;   // 8 bytes
  struct VALUE {
    std::string lines;
    int len;
    bool whole;
    std::string stored;
  } values[] = {
      {typed + "\r\n", 7, false, "ab\r\n" + zh.substr(0, 2) + " "},   // 文 not split
      {typed + "\r\n", 12, false, typed + "    "},
      {typed + "\r\n", 3, true, typed},
      {"hi\r\n", 10, true, "hi"},                                  // one line: as typed
      {"hi\r\n\r\n", 10, true, "hi\r\n"},                          // Enter after it: typed too
      {"", 4, false, "    "},
      {"", 4, true, ""},
  };
  for (const VALUE& v : values) EXPECT_EQ(getmemovalue(v.lines, v.len, v.whole), v.stored) << v.lines;
}

// Slot 23's code is typed as a character even when it is an editing key's code; a lead byte
// waits for its trail; codes out of 1 to 255 do nothing. The other requests are left to the
// window layer.
TEST(GetEdit, CharacterCodesAndRequests) {
  GETENV e = env();
  GETFIELD f;
  getopen(f, "     ", 5, "", 0, 80);
  EXPECT_EQ(gettypecode(f, ENTER, e), GETGOON);   // Enter's code, typed
  EXPECT_EQ(gettypecode(f, 0, e), GETGOON);
  EXPECT_EQ(gettypecode(f, 300, e), GETGOON);
  const std::string zh = utf8tobig5("中");
  EXPECT_EQ(gettypecode(f, static_cast<unsigned char>(zh[0]), e), GETGOON);
  EXPECT_EQ(f.buf, "\r    ");
  EXPECT_EQ(getstep(f, static_cast<unsigned char>(zh[1]), e), GETGOON);
  EXPECT_EQ(f.buf, "\r" + zh + "  ");
  EXPECT_EQ(f.from, 1);
  EXPECT_EQ(f.to, 3);
  for (int slot : {23, 24, 25, 32, 33}) {
    SCOPED_TRACE(slot);
    std::string before = f.buf;
    EXPECT_EQ(getstep(f, TESTKEYS[slot], e), GETGOON);
    EXPECT_EQ(f.request, slot);
    EXPECT_EQ(f.buf, before);
    getstep(f, RIGHT, e);
    EXPECT_EQ(f.request, -1);
  }
}
