// The report text: page frames byte for byte, the sequence scanner and the text state it drives,
// Big5 characters whose trail byte looks like "~", "@" or a letter, the printer strings.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "print/reptext.h"

namespace {

const std::string nian = "\xA6\x7E";   // 年: its trail byte is "~"
const std::string yi = "\xA4\x40";     // 一: its trail byte is "@"

std::string twopages(const REPPAGEEND& end) {
  std::string out;
  reptextpage(out, {"A ", "B"}, end);
  reptextpage(out, {"C"}, end);
  reptextclose(out);
  return out;
}

TEST(RepTextFrame, PageEndsByEjectAndCtrl) {
  struct Case {
    int eject;
    bool ctrl;
    const char* want;
  } cases[] = {
      {1, true, "A \r\nB\r\n\x0c" "C\r\n\x0c\x1a"},
      {1, false, "A \r\nB\r\n\r\nC\r\n\r\n\x1a"},
      {2, true, "A \r\nB\x0c" "C\x0c\x1a"},
      {2, false, "A \r\nB\r\nC\r\n\x1a"},
      {0, true, "A \r\nB\r\n\r\n\r\nC\r\n\r\n\r\n\r\n\x1a"},
      {0, false, "A \r\nB\r\n\r\n\r\nC\r\n\r\n\r\n\r\n\x1a"},
  };
  for (const Case& c : cases) {
    REPPAGEEND end{c.eject, c.ctrl, 4, 12};
    EXPECT_EQ(twopages(end), std::string(c.want)) << "eject " << c.eject << " ctrl " << c.ctrl;
  }
}

TEST(RepTextFrame, PaddedPageAndEmptyFileAndOtherPageEndByte) {
  std::string out;
  reptextpage(out, {"x", "y"}, REPPAGEEND{0, true, 66, 12});
  std::string want = "x\r\ny\r\n";
  for (int i = 2; i < 66; i++) want += "\r\n";
  EXPECT_EQ(out, want);

  std::string empty;
  reptextclose(empty);
  EXPECT_EQ(empty, "\x1a");

  std::string ff;
  reptextpage(ff, {"x"}, REPPAGEEND{1, true, 66, 0x1b});
  EXPECT_EQ(ff, "x\r\n\x1b");
}

TEST(RepTextRead, LinesRoundTripWithBig5AndPageEnds) {
  // 年 ends a line, a page-end byte begins the second page's first line, a LF stays inside
  // its line, nothing after 0x1A is read.
  std::string out;
  reptextpage(out, {"2024" + nian, "a\nb"}, REPPAGEEND{});
  reptextpage(out, {"next"}, REPPAGEEND{});
  reptextclose(out);
  out += "junk\r\n";
  std::vector<std::string> want = {"2024" + nian, "a\nb", "\x0cnext", "\x0c"};
  EXPECT_EQ(reptextlines(out), want);
  // A lead byte cut off by the line end stays a byte of its own.
  EXPECT_EQ(reptextlines("x\xA6\r\ny"), (std::vector<std::string>{"x\xA6", "y"}));
}

// What a line draws and sets, as a renderer sees it: the text runs and the state after them.
struct Drawn {
  std::string text;     // runs joined by "|"
  REPTEXTSTATE st;
};

Drawn run(const std::string& line, REPTEXTSTATE st = {}) {
  Drawn d;
  for (const REPTOKEN& t : reptextscan(line)) {
    if (t.kind == RepTok::Text) d.text += (d.text.empty() ? "" : "|") + t.text;
    reptextapply(st, t);
  }
  d.st = st;
  return d;
}

TEST(RepTextScan, EdgeCasesOfTheGrammar) {
  REPTEXTSTATE gap10;
  gap10.linegap = 10;
  REPTEXTSTATE ulon;
  ulon.underline = true;
  REPTEXTSTATE blue;
  blue.text = {0, 0, 255};

  // Nothing drawn for the sequences; the text around them stays.
  EXPECT_EQ(run("a~;b").text, "a|b");
  EXPECT_EQ(run("ab~").text, "ab");
  EXPECT_EQ(run("a~XYZ;b").text, "a|b");

  EXPECT_TRUE(run("~u3;", ulon).st.underline);
  EXPECT_TRUE(run("~U;", ulon).st.underline);
  EXPECT_FALSE(run("~U;").st.underline);
  EXPECT_TRUE(run("~u2;").st.underline);
  EXPECT_FALSE(run("~U1;", ulon).st.underline);

  EXPECT_DOUBLE_EQ(reptextheight(run("~Z2;", gap10).st, 40), 90);
  EXPECT_DOUBLE_EQ(reptextheight(run("~Z0.5;", gap10).st, 40), 20);
  EXPECT_DOUBLE_EQ(reptextheight(run("~Z;").st, 40), 0);
  EXPECT_DOUBLE_EQ(run("~z1.2.3;").st.zscale, 1.5);
  EXPECT_DOUBLE_EQ(run("~W1.25;").st.wscale, 1.25);
  REPTEXTSTATE gap6;
  gap6.chargap = 6;
  EXPECT_DOUBLE_EQ(reptextwidth(run("~W2;", gap6).st, 20), 46);

  EXPECT_EQ(run("~C17;").st.text, (REPRGB{0, 0, 0}));
  EXPECT_EQ(run("~C0;", blue).st.text, (REPRGB{0, 0, 255}));
  EXPECT_EQ(run("~C;", blue).st.text, (REPRGB{0, 0, 255}));
  EXPECT_EQ(run("~c5;").st.text, (REPRGB{255, 0, 0}));
  EXPECT_FALSE(reptextopaque(run("~B16;").st));
  EXPECT_TRUE(reptextopaque(run("~B2;").st));

  Drawn xyz = run("~XYZ;", gap6);
  EXPECT_EQ(xyz.st.chargap, 0);
  EXPECT_DOUBLE_EQ(xyz.st.zscale, 0);

  Drawn def = run("~W1Z1X6;");
  EXPECT_DOUBLE_EQ(def.st.wscale, 1);
  EXPECT_DOUBLE_EQ(def.st.zscale, 1);
  EXPECT_EQ(def.st.chargap, 6);

  // I resets gaps, colours and scales; R and G change no stored colour.
  Drawn reset = run("~X4L3C5B2Z2;~I;");
  EXPECT_EQ(reset.st.chargap, 0);
  EXPECT_EQ(reset.st.linegap, 0);
  EXPECT_EQ(reset.st.text, (REPRGB{0, 0, 0}));
  EXPECT_FALSE(reptextopaque(reset.st));
  EXPECT_DOUBLE_EQ(reset.st.zscale, 1);
  Drawn rev = run("~R2G1;");
  EXPECT_TRUE(rev.st.reverse);
  EXPECT_EQ(rev.st.text, (REPRGB{0, 0, 0}));
}

TEST(RepTextScan, RefontOnlyAfterLettersThatChangeTheFont) {
  EXPECT_FALSE(run("~C2B3R2G2;").st.refont);
  EXPECT_FALSE(run("~H;").st.refont);   // already horizontal
  EXPECT_TRUE(run("~V;").st.refont);
  REPTEXTSTATE vert;
  vert.vertical = true;
  EXPECT_FALSE(run("~V;", vert).st.refont);
  for (const char* s : {"~I;", "~U2;", "~Z2;", "~W2;", "~X1;", "~L1;"})
    EXPECT_TRUE(run(s).st.refont) << s;
}

TEST(RepTextScan, Big5TrailBytesNeverStartOrEndASequence) {
  // 年 (A6 7E) before the sequence: a byte-wise "~" search would swallow "~U2;X" from inside it.
  std::vector<REPTOKEN> toks = reptextscan("2024" + nian + "~U2;X~U1;");
  ASSERT_EQ(toks.size(), 4u);
  EXPECT_EQ(toks[0].text, "2024" + nian);
  EXPECT_EQ(toks[1].letter, 'U');
  EXPECT_EQ(toks[1].num, 2);
  EXPECT_EQ(toks[2].text, "X");
  EXPECT_EQ(toks[3].letter, 'U');
  EXPECT_EQ(toks[3].num, 1);

  // Inside a sequence a character is skipped whole: its trail byte "@" starts no picture.
  Drawn d = run("~" + yi + "U2;" + nian + nian);
  EXPECT_TRUE(d.st.underline);
  EXPECT_EQ(d.text, nian + nian);

  // A page-end byte and a LF split the text; a lone lead byte at the line end stays text.
  toks = reptextscan("ab\x0c" "cd\ne\xA6");
  ASSERT_EQ(toks.size(), 5u);
  EXPECT_EQ(toks[1].kind, RepTok::PageEnd);
  EXPECT_EQ(toks[3].kind, RepTok::LineFeed);
  EXPECT_EQ(toks[4].text, "e\xA6");

  EXPECT_TRUE(reptextisbox("\xA2\x71"));
  EXPECT_TRUE(reptextisbox("\xA2\x7D"));
  EXPECT_FALSE(reptextisbox("\xA2\x7E"));
  EXPECT_FALSE(reptextisbox(nian));
}

TEST(RepTextScan, PictureSequences) {
  std::vector<REPTOKEN> toks = reptextscan("a~@P,3,10,1,C,LOGO" + nian + ".BMP;b~@P,1,1,0,Q;c");
  ASSERT_EQ(toks.size(), 5u);
  EXPECT_EQ(toks[1].kind, RepTok::Picture);
  EXPECT_EQ(toks[1].fields,
            (std::vector<std::string>{"P", "3", "10", "1", "C", "LOGO" + nian + ".BMP"}));
  EXPECT_EQ(toks[2].text, "b");
  // Another kind is still one picture token that ends at ";"; the caller draws nothing for it.
  EXPECT_EQ(toks[3].kind, RepTok::Picture);
  EXPECT_EQ(toks[3].fields[4], "Q");
  EXPECT_EQ(toks[4].text, "c");
  // Letters before "@" in the same sequence count; the picture runs to the end of the line.
  toks = reptextscan("~U2@P,1,2,0,B,CUST,7,PHOTO");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].letter, 'U');
  EXPECT_EQ(toks[1].fields.size(), 8u);
  EXPECT_EQ(toks[1].fields[7], "PHOTO");
}

TEST(RepTextPrinter, StringsOfSizeAndStyle) {
  // Printer 2: name, port, then size 1 (10 cells) and size 2 (10 cells).
  std::string size1 = "S1A\tE1A\tS1B\tE1B\tS1C\tE1C\tLON1\tLOFF1\tUON1\tUOFF1";
  std::string size2 = "S2A\tE2A\t\tE2B\t~W2Z2X6;C123456789012345\tE2C\tLON2\tLOFF2\tUON2\tUOFF2";
  std::string rec = "FIRST\tLPT1\r\nSECOND\tLPT2\t" + size1 + "\t" + size2 + "\r\n";

  REPPRINTERSTR p = reptextprinter(rec, 2, 2, 3, true);
  EXPECT_EQ(p.port, "LPT2");
  EXPECT_EQ(p.pon, "~W2Z2X6;C12345678901");   // cut to 20
  EXPECT_EQ(p.poff, "E2C");
  EXPECT_EQ(p.lon, "LON2");
  EXPECT_EQ(p.loff, "LOFF2");
  EXPECT_EQ(p.uon, "UON2");
  EXPECT_EQ(p.uoff, "UOFF2");

  p = reptextprinter(rec, 2, 2, 2, true);   // empty start string
  EXPECT_EQ(p.pon, "~W1Z1X6;");
  EXPECT_EQ(p.poff, "E2B");
  p = reptextprinter(rec, 2, 1, 1, true);
  EXPECT_EQ(p.pon, "S1A");
  EXPECT_EQ(p.uoff, "UOFF1");

  for (auto [size, style, ctrl] : {std::tuple{2, 3, false}, {0, 1, true}, {1, 0, true}}) {
    p = reptextprinter(rec, 2, size, style, ctrl);
    EXPECT_EQ(p.port, "LPT2");
    EXPECT_TRUE(p.pon.empty() && p.poff.empty() && p.lon.empty() && p.uoff.empty());
  }
  // A printer with no cells for the size still gets the default start string.
  EXPECT_EQ(reptextprinter(rec, 1, 1, 1, true).pon, "~W1Z1X6;");
  // A missing line or record answers an empty port.
  EXPECT_EQ(reptextprinter(rec, 4, 1, 1, true).port, "");
  EXPECT_EQ(reptextprinter("", 1, 1, 1, true).port, "");
  // A cut keeps whole characters.
  std::string big = "P\tLPT1\t" + std::string(19, 'x') + nian;
  EXPECT_EQ(reptextprinter(big, 1, 1, 1, true).pon, std::string(19, 'x'));
}

}  // namespace
