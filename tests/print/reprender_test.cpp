// The report-text renderer on a recording target with fixed metrics: where runs, box
// characters, pictures and page ends land, how the fonts are built, and how a print file is
// split into pages; the printer list and paper names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/prtlist.h"
#include "print/reprender.h"

namespace {

// Fonts measure what they are built with (10 by 20 for the default), plus a skew that a test
// may set to see the adjustment pass.
struct REC {
  std::vector<std::string> ops;
  std::vector<LOGFONT> fonts;
  int skew = 0;
};

void rfont(void* c, const LOGFONT& f, int& cw, int& lh) {
  REC& r = *static_cast<REC*>(c);
  r.fonts.push_back(f);
  cw = (f.width ? f.width : 10) + r.skew;
  lh = f.height ? f.height : 20;
}
void rtext(void* c, std::string_view s, const REPRUN& run) {
  std::string op = "T " + std::string(s) + " " + std::to_string(run.x) + "," +
                   std::to_string(run.y) + " a" + std::to_string(run.advance);
  if (run.underline) op += " u";
  if (run.opaque) op += " o";
  if (!(run.fore == REPRGB{0, 0, 0})) op += " f" + std::to_string(run.fore.r);
  static_cast<REC*>(c)->ops.push_back(op);
}
void rbox(void* c, std::string_view, int x, int y, int w, int h, REPRGB) {
  static_cast<REC*>(c)->ops.push_back("B " + std::to_string(x) + "," + std::to_string(y) + " " +
                                      std::to_string(w) + "x" + std::to_string(h));
}
void rpic(void* c, const REPPICTURE& p, int x, int y, int w, int h) {
  static_cast<REC*>(c)->ops.push_back("P " + p.name + " " + std::to_string(x) + "," +
                                      std::to_string(y) + " " + std::to_string(w) + "x" +
                                      std::to_string(h));
}
void rpage(void* c) { static_cast<REC*>(c)->ops.push_back("FF"); }

REPTARGET target(REC& rec) {
  REPTARGET t;
  t.ctx = &rec;
  t.font = rfont;
  t.text = rtext;
  t.box = rbox;
  t.picture = rpic;
  t.pageend = rpage;
  return t;
}

std::vector<std::string> render(const std::string& line, int skew = 0) {
  REC rec;
  rec.skew = skew;
  REPRENDER r;
  reprenderinit(r, target(rec), repbasefont(nullptr), 10, 20);
  reprenderline(r, line);
  return rec.ops;
}

const std::string nian = "\xA6\x7E";   // 年: its trail byte is "~"
const std::string hline = "\xA2\x77";  // ─

TEST(RepRender, RunsAndPlaces) {
  struct CASE {
    std::string line;
    std::vector<std::string> ops;
  } cases[] = {
      // a "~" inside 年 starts nothing; only X is underlined
      {"2024" + nian + "~U2;X~U1;", {"T 2024" + nian + " 0,0 a10", "T X 60,0 a10 u"}},
      // a blank breaks the run while underline is off, and is drawn with it while it is on
      {"a b", {"T a 0,0 a10", "T b 20,0 a10"}},
      {"~u2;a b", {"T a b 0,0 a10 u"}},
      // a character gap: every byte a cell and the gap further
      {"~X30;ab" + nian + "c", {"T ab" + nian + "c 0,0 a40"}},
      // box characters fill a cell of two columns and the line gap, gaps included
      {"~X4L10;a" + hline + "b", {"T a 0,0 a14", "B 14,0 28x30", "T b 42,0 a14"}},
      // a line feed: next row, line gap included
      {"~L5;a\nb", {"T a 0,0 a10", "T b 0,25 a10"}},
      // a page end inside a line: the rest starts the next page at 0, 0
      {"ab\x0c" "cd", {"T ab 0,0 a10", "FF", "T cd 0,0 a10"}},
      // reverse: drawn with the background colour on the text colour
      {"~R2;a~R1;b", {"T a 0,0 a10 o f255", "T b 10,0 a10"}},
      {"~C5;a~B16;b", {"T a 0,0 a10 f255", "T b 10,0 a10 f255"}},
      {"~B2;a", {"T a 0,0 a10 o"}},
      // pictures: the rectangle from the current position in cells; a malformed one draws nothing
      {"ab~@P,2,10,1,C,LOGO.BMP;c", {"T ab 0,0 a10", "P LOGO.BMP 20,0 100x40", "T c 20,0 a10"}},
      {"~@P,2,10,1,X,LOGO.BMP;c", {"T c 0,0 a10"}},
      {"~@P,0,10,1,C,LOGO.BMP;c", {"T c 0,0 a10"}},
      {"~; ~", {}},
  };
  for (const CASE& c : cases) EXPECT_EQ(render(c.line), c.ops) << c.line;
}

TEST(RepRender, ScalesAndGapsFromOutsideStayBounded) {
  // A print file from elsewhere may ask for any scale or gap: fonts stop at 64 base cells, the
  // position stops growing, and nothing overflows.
  REC rec;
  REPRENDER r;
  reprenderinit(r, target(rec), repbasefont(nullptr), 10, 20);
  reprenderline(r, "~Z999999999W999999999L999999999X999999999;" + std::string(1000, 'a'));
  EXPECT_EQ(rec.fonts.back().height, 64 * 20);
  EXPECT_EQ(rec.fonts.back().width, 64 * 10);
  EXPECT_EQ(r.st.chargap, 640);
  EXPECT_EQ(r.st.linegap, 1280);
  reprenderline(r, std::string(100000, '\n') + "b");
  EXPECT_LE(r.y, 1000000000);
  EXPECT_GT(r.y, 0);
  std::string big = "~@P,999999999,999999999,1,C,A.BMP;";
  REPPICTURE p;
  EXPECT_FALSE(reppicture(big.data() + 2, big.size() - 3, p));
}

TEST(RepRender, FontsFromTheScales) {
  REC rec;
  REPRENDER r;
  reprenderinit(r, target(rec), repbasefont(nullptr), 10, 20);
  EXPECT_EQ(std::string(r.cur.face), "\xB2\xD3\xA9\xFA\xC5\xE9");   // the Ming face
  EXPECT_EQ(r.cur.weight, 400);
  reprenderline(r, "~L10Z2;a");
  EXPECT_EQ(rec.fonts.back().height, 50);   // twice 20, plus the line gap once
  EXPECT_EQ(r.lh, 50);
  reprenderline(r, "~Z0.5;a");
  EXPECT_EQ(rec.fonts.back().height, 10);
  reprenderline(r, "~W2X4;a");
  EXPECT_EQ(rec.fonts.back().width, 24);    // twice 10, plus the character gap once
  reprenderline(r, "~Z;a");
  EXPECT_EQ(rec.fonts.back().height, 0);    // the face's default height
  reprenderline(r, "~Z2;~I;a");
  EXPECT_EQ(rec.fonts.back().height, 20);
  EXPECT_EQ(rec.fonts.back().width, 10);
  EXPECT_EQ(r.st.chargap, 0);
  reprenderline(r, "~V;a");
  EXPECT_EQ(std::string(rec.fonts.back().face), "@\xB2\xD3\xA9\xFA\xC5\xE9");
  reprenderline(r, "~H;a");
  EXPECT_EQ(std::string(rec.fonts.back().face), "\xB2\xD3\xA9\xFA\xC5\xE9");
}

TEST(RepRender, AdjustmentPass) {
  // A face whose cell measures one unit wider than the base cell is built again one narrower.
  REC rec;
  rec.skew = 1;
  REPRENDER r;
  reprenderinit(r, target(rec), repbasefont(nullptr), 10, 20);
  EXPECT_EQ(r.wadj, -1);
  EXPECT_EQ(r.hadj, 0);
  ASSERT_EQ(rec.fonts.size(), 2u);
  EXPECT_EQ(rec.fonts[1].width, 9);
  EXPECT_EQ(r.cw, 10);
}

TEST(RepRender, LinesOfAPage) {
  REC rec;
  REPRENDER r;
  reprenderinit(r, target(rec), repbasefont(nullptr), 10, 20);
  reprenderlines(r, {"a", "", "b", "\x0c", "c"});
  EXPECT_EQ(rec.ops, (std::vector<std::string>{"T a 0,0 a10", "T b 0,40 a10", "FF", "T c 0,0 a10"}));
}

TEST(RepPages, SplitAsThePreviewPages) {
  auto lines = [](int n, const char* sep) {
    std::string s;
    for (int i = 1; i <= n; i++) s += "L" + std::to_string(i) + sep;
    return s;
  };
  struct CASE {
    std::string file;
    int eject, ff;
    std::vector<size_t> pagelines;
  } cases[] = {
      {lines(25, "\r\n") + "\x1a", 0, 10, {10, 10, 5}},
      {"a\r\nb\r\n\x0c" "c\r\n\x0c\x1a", 1, 66, {2, 1}},
      // REP_EJECT 2: the page-end byte follows the last line directly
      {"a\r\nb\x0c" "c\r\nd\x0c" "e\x0c\x1a", 2, 66, {2, 2, 1}},
      {"\x0c" "a\r\n\x1a", 1, 66, {1}},
      {"\x1a", 1, 66, {}},
      // a page-end byte inside 年's neighbours is still one: Big5 is stepped whole
      {nian + "\x0c" + nian + "\r\n\x1a", 1, 66, {1, 1}},
  };
  for (const CASE& c : cases) {
    auto pages = reppages(c.file, c.eject, c.ff);
    std::vector<size_t> got;
    for (auto& p : pages) got.push_back(p.size());
    EXPECT_EQ(got, c.pagelines) << c.file;
  }
  auto p = reppages("a\r\nb\x0c" "c\r\n\x1a", 2, 66);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p[1], (std::vector<std::string>{"c"}));
}

TEST(RepPicture, Fields) {
  REPPICTURE p;
  std::string s = "P,3,20,5,C,D:\\PICS\\LOGO.JPG";
  ASSERT_TRUE(reppicture(s.data(), s.size(), p));
  EXPECT_EQ(p.height, 3);
  EXPECT_EQ(p.width, 20);
  EXPECT_EQ(p.mode, 5);
  EXPECT_EQ(p.kind, 'C');
  EXPECT_EQ(p.name, "D:\\PICS\\LOGO.JPG");
  s = "P,4,8,1,b,PROD,12,PHOTO";
  ASSERT_TRUE(reppicture(s.data(), s.size(), p));
  EXPECT_EQ(p.kind, 'B');
  EXPECT_EQ(p.record, 12);
  EXPECT_EQ(p.field, "PHOTO");
  for (std::string bad : {"P,3,20,9,C", "P,x,20,1,C,A.BMP", "P,3,20,1,Q,A.BMP", "P,3,20,1,B,PROD,x,F",
                          "P,3,20,1,B,PROD,1", "P,3,20,9,C,"}) {
    EXPECT_FALSE(reppicture(bad.data(), bad.size(), p)) << bad;
  }
}

TEST(PrinterList, PaperNames) {
  struct {
    const char* name;
    int code;
  } cases[] = {{"A4", 9},      {"Letter", 1}, {"leger", 4},           {"ledger", 9},
               {"", 9},        {"a3", 8},     {"ENV_DL  ", 27},       {"fanold_lgl_german", 41},
               {"10x14", 16},  {nullptr, 9}};
  for (auto& c : cases) EXPECT_EQ(papercode(c.name), c.code) << (c.name ? c.name : "null");
}

TEST(PrinterList, QueuesThenThePdfPrinterAndTheDefault) {
  std::string longname(40, 'q');
  printerlistinit({"office", "Lab-Laser", longname});
  ASSERT_EQ(printercount(), 4);
  EXPECT_EQ(printerentry(3)->name, "PDF");
  EXPECT_TRUE(printerentry(3)->pdf);
  EXPECT_EQ(printerentry(2)->name.size(), 29u);   // shown cut; the queue keeps its name
  EXPECT_EQ(printerentry(2)->queue, longname);
  EXPECT_EQ(printerentry(4), nullptr);
  EXPECT_EQ(printerdefault("lab-laser,winspool,Ne01:"), 2);
  EXPECT_EQ(printerdefault("  OFFICE"), 1);
  EXPECT_EQ(printerdefault("pdf"), 4);
  EXPECT_EQ(printerdefault("nowhere,x,y"), 1);
  EXPECT_EQ(printerdefault(""), 1);
  // No queue: the PDF printer is the only one, and the default.
  printerlistinit({});
  ASSERT_EQ(printercount(), 1);
  EXPECT_EQ(printerdefault("office"), 1);
}

TEST(PrinterList, SettingsBuiltOnceUntilFreed) {
  printerlistinit({"office"});
  PRTPAGE page;
  page.paper = "a3";
  page.landscape = true;
  page.copies = 2;
  const PRINTSETUP* s = printerdevmode("OFFICE", page);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->paper, 8);
  EXPECT_TRUE(s->landscape);
  EXPECT_EQ(s->copies, 2);
  page.copies = 5;
  page.paper = "letter";
  const PRINTSETUP* again = printerdevmode("office", page);
  EXPECT_EQ(again, s);
  EXPECT_EQ(again->copies, 2);
  printerdevmodesfree();
  EXPECT_EQ(printerdevmode("office", page)->copies, 5);
  EXPECT_EQ(printerdevmode("office", page)->paper, 1);
  EXPECT_EQ(printerdevmode("nowhere", page), nullptr);
}

}  // namespace
