// The viewer's control letters, the page walk's geometry, and Code 39.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/reptext.h"
#include "viewer/viewer.h"

namespace {

VATTR applied(const std::vector<const char*>& seqs, std::vector<VFIELD>* fields = nullptr) {
  VATTR a;
  std::vector<VFIELD> f;
  for (const char* s : seqs) vapplyseq(a, s, true, fields ? *fields : f);
  return a;
}

TEST(ViewerLetters, StateTable) {
  VATTR a = applied({"B2"});
  EXPECT_TRUE(a.bold);
  a = applied({"B2", "C10,20,30", "I"});
  EXPECT_FALSE(a.bold);
  EXPECT_EQ(a.r, 10);   // I keeps the colour
  EXPECT_EQ(a.b, 30);

  a = applied({"C1,2,3", "C255,0"});   // red stored, green stored, blue missing
  EXPECT_EQ(a.r, 255);
  EXPECT_EQ(a.g, 0);
  EXPECT_EQ(a.b, 3);
  a = applied({"C1,2,3", "CR"});
  EXPECT_EQ(a.r + a.g + a.b, 0);

  a = applied({"FB2"});   // face of letter B; the 2 is skipped, bold unchanged
  EXPECT_EQ(a.face, 1);
  EXPECT_FALSE(a.bold);
  EXPECT_EQ(applied({"FI"}).face, 8);
  EXPECT_EQ(applied({"F9"}).face, -1);

  a = applied({"U2U4"});
  EXPECT_TRUE(a.underline && a.overline);
  a = applied({"U2", "U5"});
  EXPECT_TRUE(a.underline);
  a = applied({"W1.5Z2X30L10G2T2V"});
  EXPECT_DOUBLE_EQ(a.wfactor, 1.5);
  EXPECT_DOUBLE_EQ(a.hfactor, 2);
  EXPECT_EQ(a.charspacing, 30);
  EXPECT_EQ(a.linespacing, 10);
  EXPECT_TRUE(a.boxglyphs && a.italic && a.vertical);
  a = applied({"V", "H"});
  EXPECT_FALSE(a.vertical);
  EXPECT_EQ(applied({"W1.2.3"}).wfactor, 1);   // not a number: W does nothing
  EXPECT_EQ(applied({"Wx"}).wfactor, 1);
  EXPECT_EQ(applied({"Z99999999999999"}).hfactor, 100);   // kept within reach
}

TEST(ViewerLetters, PictureFields) {
  std::vector<VFIELD> f;
  VATTR a = applied({"@P,3,20,1,C,LOGO.BMP"}, &f);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].kind, 1);
  EXPECT_EQ(f[0].name, "LOGO.BMP");
  EXPECT_DOUBLE_EQ(f[0].width, 20);
  EXPECT_EQ(a, VATTR{});   // the name's letters change nothing

  f.clear();
  a = applied({"@P,3,20,9,C,XIV", "@P,3,20,1,B,INVOICE,12,PHOTO", "@P,3,x,1,C,A"}, &f);
  EXPECT_TRUE(f.empty());   // taken whole, drawn as nothing, no letter re-read
  EXPECT_EQ(a, VATTR{});

  f.clear();
  applied({"@P,2,30,6,C,*AB*", "@P,2,30,7,C,*AB*"}, &f);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].kind, 6);
}

VMETRICS printer() {
  VMETRICS m;
  m.cellw = 150;
  m.cellh = 218;
  return m;
}

TEST(ViewerWalk, Geometry) {
  std::vector<std::string> lines = {"ab \xA4\xA4", "~Z2;x", "\x0c" "c"};
  VATTR a;
  std::vector<VDRAWOP> ops;
  vdrawpage(lines, 0, 3, printer(), a, true, ops);
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[0].text, "a");
  EXPECT_EQ(ops[0].x, 0);
  EXPECT_EQ(ops[0].y, 0);   // the first line's top at 0
  EXPECT_EQ(ops[1].x, 150);
  EXPECT_EQ(ops[2].x, 450);   // after the blank
  EXPECT_EQ(ops[2].w, 300);   // two cells
  EXPECT_EQ(ops[3].y, 238);   // line advance: 20 + the cell
  EXPECT_EQ(ops[3].fonth, 436);
  EXPECT_EQ(ops[4].text, "c");          // the form feed taken as a blank
  EXPECT_EQ(ops[4].x, 150);
  EXPECT_EQ(ops[4].y, 238 + 20 + 436);  // the line after the tall one
}

TEST(ViewerWalk, SpacingUnderlineBoxAndVertical) {
  std::vector<std::string> lines = {"~X30U2;ab", "~I;~G2;\xA2\x74~V;\xA4\xA4x", "~I;"};
  VATTR a;
  std::vector<VDRAWOP> ops;
  vdrawpage(lines, 0, 3, printer(), a, true, ops);
  std::vector<VDRAWOP> chars, rules;
  for (auto& o : ops) (o.kind == VOpKind::Char ? chars : rules).push_back(o);
  ASSERT_EQ(chars.size(), 5u);
  EXPECT_EQ(chars[1].x, 180);   // X30 after every character
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].y, 218);   // underline at the cell's foot, across the advance
  EXPECT_EQ(rules[1].x, 180);
  EXPECT_TRUE(chars[2].joinfont);   // a box-drawing character under G2
  EXPECT_EQ(chars[2].fonth, 218 + 40);
  EXPECT_EQ(chars[2].fontw, 150 + 8);
  EXPECT_EQ(chars[3].attr.escapement, -900);   // turned, one cell lower
  EXPECT_EQ(chars[3].y, chars[2].y + 218);
  EXPECT_EQ(chars[4].attr.escapement, 0);
}

TEST(ViewerWalk, PicturesKeepThePenAndBadPagesDrawNothing) {
  std::vector<std::string> lines = {"A~@P,2,10,5,C,*12*;B~@P,2,10,2,C,x.gif;"};
  VATTR a;
  std::vector<VDRAWOP> ops;
  vdrawpage(lines, 0, 1, printer(), a, true, ops);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[1].kind, VOpKind::BarCode);
  EXPECT_EQ(ops[1].x, 150);
  EXPECT_EQ(ops[1].w, 1500);
  EXPECT_EQ(ops[1].h, 436);
  EXPECT_EQ(ops[2].text, "B");
  EXPECT_EQ(ops[2].x, 150);   // the pen did not move
  EXPECT_EQ(ops[3].kind, VOpKind::Picture);
  EXPECT_EQ(ops[3].picturekind, 2);
  ops.clear();
  vdrawpage(lines, 5, 9, printer(), a, true, ops);   // a page table past the end
  EXPECT_TRUE(ops.empty());
  vdrawpage(lines, -4, 1, printer(), a, true, ops);
  EXPECT_EQ(ops.size(), 4u);
}

// A line runs on past the page's right edge: what lies beyond draws nothing, the sequences there
// still set the attributes, and a taller cell there still makes the line taller.
TEST(ViewerWalk, NothingIsDrawnPastThePagesEdge) {
  std::vector<std::string> lines = {"abcdef~U2Z2;ghi\xA4\xA4~U1;", "xy"};
  VMETRICS m = printer();
  m.right = 450;   // three cells
  VATTR a;
  std::vector<VDRAWOP> ops;
  vdrawpage(lines, 0, 2, m, a, true, ops);
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[2].text, "c");
  EXPECT_EQ(ops[3].text, "x");
  EXPECT_FALSE(ops[3].attr.underline) << "U1 past the edge still applies";
  EXPECT_EQ(ops[3].y, 20 + 2 * 218) << "Z2 past the edge still makes the first line taller";
}

TEST(Code39, PatternTable) {
  struct Case {
    char c;
    const char* pat;
  } cases[] = {
#include "code39table.inc"
  };
  ASSERT_EQ(sizeof cases / sizeof cases[0], 44u);
  for (const auto& c : cases) {
    int e = code39entry(static_cast<unsigned char>(c.c));
    ASSERT_GE(e, 0) << c.c;
    // Bars at even places: 1 wide, 3 narrow; spaces: 2 wide, 4 narrow.
    std::string want;
    for (int k = 0; k < 9; k++) want += c.pat[k] == 'w' ? (k % 2 ? '2' : '1') : (k % 2 ? '4' : '3');
    EXPECT_EQ(code39pattern(e), want) << c.c;
  }
}

TEST(Code39, OddCharactersAndOutsideTheTable) {
  struct Case {
    char c, as;
  } cases[] = {{'!', '$'}, {'"', '%'}, {'#', '*'}, {'&', '*'}, {'\'', '+'}, {'(', '-'},
               {',', '-'}, {')', '.'}, {':', 'A'}, {'@', 'G'}, {'a', 'A'}, {'z', 'Z'}};
  for (const auto& c : cases)
    EXPECT_EQ(code39entry(static_cast<unsigned char>(c.c)), code39entry(static_cast<unsigned char>(c.as))) << c.c;
  for (int c : {0, 31, int('['), int('_'), int('{'), 0x7F, 0xA4, 0xFF}) EXPECT_EQ(code39entry(c), -1) << c;
  VBARCODE b;
  EXPECT_FALSE(code39layout("*\xA4\xA4*", 0, 0, 1200, 400, b));   // an empty picture
  EXPECT_FALSE(code39layout("", 0, 0, 1200, 400, b));
  EXPECT_FALSE(code39layout("*1*", 0, 0, 0, 400, b));
}

TEST(Code39, Layout) {
  VBARCODE b;
  ASSERT_TRUE(code39layout("*123*", 1000, 500, 1200, 400, b));
  EXPECT_DOUBLE_EQ(b.module, 10);   // box width / 120
  ASSERT_EQ(b.bars.size(), 25u);
  EXPECT_EQ(b.bars[0].x, 1050);    // "*" starts with a narrow bar 5 modules in
  EXPECT_EQ(b.bars[0].width, 10);
  EXPECT_EQ(b.bars[2].width, 30);  // then a wide one
  // A character and its gap take 21 modules (a narrow space is 2); "1" opens with a wide bar
  // centred one module on.
  EXPECT_EQ(b.bars[5].x - b.bars[0].x, 220);
  EXPECT_EQ(b.textx[1] - b.textx[0], 130);
  EXPECT_EQ(b.texty, 500 + 400 - 60);
  ASSERT_TRUE(code39layout("A-B", 0, 0, 800, 100, b));
  EXPECT_EQ(b.bars.size(), 15u);   // no start and stop added
}

}  // namespace
