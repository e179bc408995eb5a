// Loading a report text, cutting it into pages, saving it, and the preview's window-free state:
// zoom limits, typed pages, ratios, an accepted edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "print/reptext.h"
#include "viewer/viewer.h"

namespace {

std::vector<std::string> nlines(int n, const char* first = nullptr) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back("line " + std::to_string(i));
  if (first && n) v[0] = first;
  return v;
}

TEST(ViewerLoad, SplitRules) {
  struct Case {
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB\nC\rD", {"A", "B", "C", "D"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"A\r\n\x0c" "B\r\n\x0c\x1a", {"A", "\x0c" "B", "\x0c"}},
      {"A\x0c" "B\r\n", {"A", "\x0c" "B"}},             // a page end glued to the last line
      {"A\r\nB\x1a" "C\r\n", {"A", "B"}},                // stops at the end-of-file byte
      {"\xA6~\r\n", {"\xA6~"}},                           // 年: trail byte "~"
      {"\xA6\r\nX", {"\xA6", "X"}},                       // a lead byte before the line end
      {std::string("A\0B", 3), {std::string("A\0B", 3)}},
      {"", {VMSG_EMPTY}},
      {"\x1a", {VMSG_EMPTY}},
  };
  for (const auto& c : cases) EXPECT_EQ(vloadlines(c.file), c.lines) << c.file;
}

TEST(ViewerLoad, SaveIsTheCrLfNormalForm) {
  EXPECT_EQ(vsavetext(vloadlines("A\r\nB\nC\x1a")), "A\r\nB\r\nC\r\n");
  // A file the report writer made comes back byte for byte, less the end-of-file byte.
  std::string file;
  REPPAGEEND end;
  reptextpage(file, {"\xA4\xA4\xA4\xE5 ~B2;x", "two"}, end);
  reptextpage(file, {"three"}, end);
  std::string saved = vsavetext(vloadlines(file));
  EXPECT_EQ(saved, "\xA4\xA4\xA4\xE5 ~B2;x\r\ntwo\r\n\x0cthree\r\n\x0c\r\n");
  EXPECT_EQ(vsavetext(vloadlines(saved)), saved);
}

TEST(ViewerPages, PaginationTable) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int lpp, fit;
    std::vector<int> ends;
  } cases[] = {
      {"L10 over 25 lines", nlines(25), 10, 64, {0, 10, 20, 25}},
      {"L10 over 21 lines: the last line gets a page", nlines(21), 10, 64, {0, 10, 20, 21}},
      {"a form feed at line 4", {"a", "b", "c", "d", "\x0c" "e", "f"}, 0, 64, {0, 4, 6}},
      {"a closing form-feed line makes no page", {"a", "b", "\x0c" "c", "\x0c"}, 0, 64, {0, 2, 3}},
      {"a closing form feed with text is kept", {"a", "\x0c" "c"}, 0, 64, {0, 1, 2}},
      {"a form feed on the first line: no empty page", {"\x0c" "a", "b"}, 0, 64, {0, 2}},
      {"taller than a page", nlines(7), 0, 3, {0, 3, 6, 7}},
      {"fit 0 is taken as 1", nlines(2), 0, 0, {0, 1, 2}},
      {"one line", nlines(1), 0, 64, {0, 1}},
      {"only a form feed", {"\x0c"}, 0, 64, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(vpaginate(c.lines, c.lpp, c.fit), c.ends) << c.name;
  // More than 2000 pages.
  EXPECT_EQ(vpaginate(nlines(5000), 2, 64).size(), 2501u);
}

// The report writer's four page ends, three pages of three lines each, read back as pages.
TEST(ViewerPages, PageEndsOfTheReportWriter) {
  struct Case {
    const char* name;
    REPPAGEEND end;
    int lpp, fit;
    std::vector<int> ends;
  } cases[] = {
      {"page-end byte", {1, true, 66, 12}, 0, 64, {0, 3, 6, 9}},
      {"page-end byte glued to the last line", {2, true, 66, 12}, 0, 64, {0, 3, 6, 9}},
      {"an extra line, with -L4", {1, false, 66, 12}, 4, 64, {0, 4, 8, 12}},
      {"padded to 66 lines, with -L66 on a page that fits 70", {0, true, 66, 12}, 66, 70, {0, 66, 132, 198}},
      {"padded to 66 lines, -L66 on a page that fits 64", {0, true, 66, 12}, 66, 64, {0, 64, 66, 130, 132, 196, 198}},
      {"padded to 66 lines, cut at the 64 that fit", {0, true, 66, 12}, 0, 64, {0, 64, 128, 192, 198}},
  };
  for (const auto& c : cases) {
    std::string file;
    for (int p = 1; p <= 3; p++) {
      std::vector<std::string> page;
      for (int l = 0; l < 3; l++) page.push_back("p" + std::to_string(p) + char('a' + l));
      reptextpage(file, page, c.end);
    }
    reptextclose(file);
    auto lines = vloadlines(file);
    auto ends = vpaginate(lines, c.lpp, c.fit);
    EXPECT_EQ(ends, c.ends) << c.name;
    // Every page opens with its own first line.
    for (size_t k = 0; k + 1 < ends.size() && c.end.eject != 0; k++) {
      std::string first = lines[ends[k]];
      if (!first.empty() && first[0] == '\x0c') first.erase(0, 1);
      EXPECT_EQ(first, "p" + std::to_string(k + 1) + "a") << c.name;
    }
  }
}

// The progress window follows every line and every page found, the last page too, and is told
// when pagination ends.
TEST(ViewerPages, PaginationReportsLinesAndPages) {
  std::vector<std::string> lines = nlines(25);
  lines.push_back("\x0c");   // a closing page end: no page, no report of one
  std::vector<int> walked, found;
  int ended = 0, lasttotal = 0;
  auto ends = vpaginate(lines, 0, 10, [&](int line, int total, int pages, bool pagefound) {
    lasttotal = total;
    if (pagefound) found.push_back(line * 100 + pages);
    else if (line == total) ended = pages;
    else walked.push_back(line);
  });
  EXPECT_EQ(ends, (std::vector<int>{0, 10, 20, 25}));
  std::vector<int> all(26);
  for (int i = 0; i < 26; i++) all[i] = i;
  EXPECT_EQ(walked, all);   // each line once, in order
  EXPECT_EQ(lasttotal, 26);
  EXPECT_EQ(found, (std::vector<int>{1001, 2002, 2503}));   // line × 100 + page count
  EXPECT_EQ(ended, 3);
  // The viewer's own pagination reports to its progress.
  VIEWER v;
  v.lines = nlines(5);
  v.opt.linesperpage = 2;
  v.pageheightpx = 6780;
  v.dpiy = 600;
  int pages = 0;
  v.progress = [&](int line, int total, int n, bool) { pages = line == total ? n : pages; };
  vrepaginate(v);
  EXPECT_EQ(pages, 3);
}

// The page in the scroll box: centred while it and its shadow fit, else 30 from the left; the
// shadows s = zoom × 30 wide, offset by s; the frame one pixel outside; the ranges.
TEST(ViewerPreview, PageShadowsAndScrollRanges) {
  VIEWER v;
  v.pagewidthpx = 4800;    // A4-ish at 600 dpi: 8 by 11.3 inches
  v.pageheightpx = 6780;
  v.dpix = v.dpiy = 600;
  struct Case {
    int tenths, box;
    VBOX page, right, bottom;
    int rangew, rangeh;
  } cases[] = {
      // zoom 0.4: 564 × round(564 × 6780 / 4800) = 797; s = 12; (1000 - 12 - 564) / 2 = 212
      {4, 1000, {212, 30, 564, 797}, {776, 42, 12, 797}, {224, 827, 564, 12}, 806, 869},
      // the picture and its shadow just too wide: 30 from the left
      {4, 576, {30, 30, 564, 797}, {594, 42, 12, 797}, {42, 827, 564, 12}, 624, 869},
      {4, 577, {0, 30, 564, 797}, {564, 42, 12, 797}, {12, 827, 564, 12}, 594, 869},
      // zoom 1.0: 1410 × 1992, s = 30
      {10, 800, {30, 30, 1410, 1992}, {1440, 60, 30, 1992}, {60, 2022, 1410, 30}, 1470, 2082},
      {2, 1000, {356, 30, 282, 398}, {638, 36, 6, 398}, {362, 428, 282, 6}, 668, 464},
  };
  for (const auto& c : cases) {
    v.zoom.tenths = c.tenths;
    VPAGELAYOUT l = vpagelayout(v, c.box);
    std::string at = std::to_string(c.tenths) + "/" + std::to_string(c.box);
    EXPECT_EQ(l.page, c.page) << at;
    EXPECT_EQ(l.rightshadow, c.right) << at;
    EXPECT_EQ(l.bottomshadow, c.bottom) << at;
    EXPECT_EQ(l.frame, (VBOX{c.page.x - 1, c.page.y - 1, c.page.w + 2, c.page.h + 2})) << at;
    EXPECT_EQ(l.rangew, c.rangew) << at;
    EXPECT_EQ(l.rangeh, c.rangeh) << at;
  }
}

TEST(ViewerPages, LinesThatFit) {
  EXPECT_EQ(vlinesfit(10.5 * 300, 300, 218, 1), 63);   // 63 × 238 - 20 ≤ 15120 < 64 × 238 - 20
  EXPECT_EQ(vlinesfit(10.5 * 300, 300, 218, 0.5), 127);
  EXPECT_EQ(vlinesfit(64 * 238 - 20, 1440, 218, 1), 64);   // exactly 64 whole lines
  EXPECT_EQ(vlinesfit(10, 300, 100000, 1), 1);         // a tiny page: never 0
  EXPECT_EQ(vlinesfit(3000, 0, 218, 1), 1);            // no resolution: no division by 0
  EXPECT_EQ(vlinesfit(3000, 300, 218, 0), 1);
}

VIEWER twelvepages() {
  VIEWER v;
  VOPTIONS o;
  o.linesperpage = 5;
  vinit(v, o, vinifonts(""));
  v.pageheightpx = 3150;
  v.pagewidthpx = 2400;
  v.dpix = v.dpiy = 300;
  vaccept(v, nlines(60));
  return v;
}

TEST(ViewerPreview, ZoomStopsAtOneAndTwoTenths) {
  VZOOM z;
  for (int i = 0; i < 6; i++) EXPECT_TRUE(z.in());
  EXPECT_EQ(z.value(), 1.0);
  EXPECT_FALSE(z.in());
  EXPECT_EQ(z.value(), 1.0);
  z = {};
  EXPECT_TRUE(z.out());
  EXPECT_TRUE(z.out());
  EXPECT_EQ(z.value(), 0.2);
  EXPECT_FALSE(z.out());
  EXPECT_FALSE(z.canout());
}

TEST(ViewerPreview, TypedPagesAndRatios) {
  VIEWER v = twelvepages();
  ASSERT_EQ(v.pagecount(), 12);
  vgopage(v, 9999);
  EXPECT_EQ(v.curpage, 12);
  vgopage(v, -3);
  EXPECT_EQ(v.curpage, 1);

  EXPECT_EQ(vsetwidthpct(v, "250"), 1);
  EXPECT_EQ(vwidthpct(v), 100);
  EXPECT_EQ(vsetwidthpct(v, "5"), 2);
  EXPECT_EQ(vsetwidthpct(v, "x"), 2);
  EXPECT_EQ(vsetwidthpct(v, "50"), 0);
  EXPECT_EQ(vwidthpct(v), 50);

  // Without L the height ratio decides the lines per page: 50 halves the line height, so a
  // page holds twice the lines; 250 is refused and the box shows the current percentage.
  v.opt.linesperpage = 0;
  vaccept(v, nlines(640));
  ASSERT_EQ(v.pagecount(), 11);   // 63 lines a page
  EXPECT_EQ(vsetheightpct(v, "250"), 1);
  EXPECT_EQ(vheightpct(v), 100);
  EXPECT_EQ(vsetheightpct(v, "50"), 0);
  EXPECT_EQ(v.pageends[1], 127);
  EXPECT_EQ(v.pagecount(), 6);
  EXPECT_EQ(vsetheightpct(v, "200"), 0);
  EXPECT_EQ(v.pageends[1], 31);
  EXPECT_EQ(v.pagecount(), 21);
}

TEST(ViewerPreview, PickedFontHoldsUntilRestore) {
  VIEWER v = twelvepages();
  v.fonts.map[1] = "FaceB";
  std::vector<VFIELD> f;
  vapplyseq(v.attr, "FB", v.fontfromtext, f);
  EXPECT_EQ(vface(v, v.attr.face), "FaceB");
  vpickfont(v, "Picked");
  vapplyseq(v.attr, "FB", v.fontfromtext, f);
  EXPECT_EQ(vface(v, v.attr.face), "Picked");
  v.fontfromtext = true;   // what Restore does before reading the file again
  vapplyseq(v.attr, "FB", v.fontfromtext, f);
  EXPECT_EQ(vface(v, v.attr.face), "FaceB");
}

}  // namespace

// ---- A report read as it is paged ----

// A reader over text that counts the bytes asked for and fails past failfrom.
struct TEXTREADER {
  std::string text;
  uint64_t failfrom = UINT64_MAX;
  std::shared_ptr<uint64_t> asked = std::make_shared<uint64_t>(0);
  VREADER reader() const {
    return [t = text, fail = failfrom, asked = asked](uint64_t off, char* buf, size_t n) -> long {
      if (off + n > fail) return -1;
      *asked += n;
      if (off >= t.size()) return 0;
      size_t k = std::min<size_t>(n, t.size() - off);
      std::memcpy(buf, t.data() + off, k);
      return static_cast<long>(k);
    };
  }
};

// The pages of the whole-file rules: page k is lines[ends[k-1], ends[k]).
std::vector<std::vector<std::string>> wholepages(const std::string& file, int lpp, int fit) {
  auto lines = vloadlines(file);
  auto ends = vpaginate(lines, lpp, fit);
  std::vector<std::vector<std::string>> pages;
  for (size_t k = 1; k < ends.size(); k++)
    pages.emplace_back(lines.begin() + ends[k - 1], lines.begin() + ends[k]);
  return pages;
}

std::string bigreport(int lines) {
  std::string s;
  for (int i = 0; i < lines; i++) {
    s += "line " + std::to_string(i) + " \xA4\xA4\xA4\xE5 ~B1;bold~B0; ";
    s += i % 97 == 96 ? "\x0c" "next\r\n" : "\r\n";
  }
  return s;
}

// Forward, backward and by jumps (the last page first), the pages are those of the whole file,
// whichever chunk the lines cross.
TEST(ViewerFilePages, SamePagesAsTheWholeFile) {
  struct Case {
    const char* name;
    std::string file;
    int lpp, fit;
  } cases[] = {
      {"CR LF, CR, LF", "A\r\nB\nC\rD\r\n\r\nE", 0, 2},
      {"page ends glued and alone", "A\r\n\x0c" "B\r\nC\x0c" "D\r\n\x0c\x1a" "junk", 0, 64},
      {"a closing page-end line", "a\r\nb\r\n\x0c" "c\r\n\x0c  \r\n", 0, 64},
      {"only a page end", "\x0c", 0, 64},
      {"Big5 before a line end and at the end", "\xA6~\r\n\xA6\r\nX\xA6", 0, 1},
      {"NUL bytes", std::string("A\0B\r\nC", 5), 0, 64},
      {"empty", "", 0, 64},
      {"only the end byte", "\x1a", 0, 64},
      {"L3 and fit 2", bigreport(40), 3, 2},
      {"fit 64 over chunks", bigreport(30000), 0, 64},
      {"L66 over chunks", bigreport(30000), 66, 64},
      {"CR LF split across a chunk", std::string(256 * 1024 - 1, 'x') + "\r\nY\r\n", 0, 64},
      {"Big5 split across a chunk", std::string(256 * 1024 - 1, 'x') + "\xA4\xA4\r\nY", 0, 64},
  };
  for (const auto& c : cases) {
    auto want = wholepages(c.file, c.lpp, c.fit);
    TEXTREADER r{c.file};
    auto f = vfilepages(r.reader(), c.lpp, c.fit);
    int n = static_cast<int>(want.size());
    // the last page first, then backward, then forward
    EXPECT_EQ(vfilepage(*f, n), want.back()) << c.name;
    EXPECT_TRUE(vfilepage(*f, n + 1).empty()) << c.name;
    EXPECT_TRUE(vfiledone(*f)) << c.name;
    EXPECT_EQ(vfilepagecount(*f), n) << c.name;
    for (int k = n; k >= 1; k--) ASSERT_EQ(vfilepage(*f, k), want[k - 1]) << c.name << " page " << k;
    auto g = vfilepages(r.reader(), c.lpp, c.fit);
    for (int k = 1; k <= n; k++) ASSERT_EQ(vfilepage(*g, k), want[k - 1]) << c.name << " page " << k;
    EXPECT_EQ(vfilelines(*g), vloadlines(c.file)) << c.name;
  }
}

// Page 1 shows after reading a small part of a large file; a tail that cannot be read does
// not stop it.
TEST(ViewerFilePages, FirstPageReadsLittle) {
  TEXTREADER r{bigreport(200000)};
  ASSERT_GT(r.text.size(), 4u << 20);
  auto want = wholepages(r.text, 0, vlinesfit(6780, 600, 218, 1));
  VIEWER v;
  v.pageheightpx = 6780;
  v.dpiy = 600;
  vopenreader(v, r.reader());
  int from, to;
  const auto& lines = vpagelines(v, 1, from, to);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + from, lines.begin() + to), want[0]);
  EXPECT_LT(*r.asked, 1u << 20);
  EXPECT_FALSE(vallpages(v));

  TEXTREADER tail{r.text, 2u << 20};
  VIEWER t;
  t.pageheightpx = 6780;
  t.dpiy = 600;
  vopenreader(t, tail.reader());
  const auto& first = vpagelines(t, 1, from, to);
  EXPECT_EQ(std::vector<std::string>(first.begin() + from, first.begin() + to), want[0]);
  // Paging on stops where the reads fail: the pages before stay as they were.
  vgopage(t, 1000000);
  EXPECT_TRUE(vallpages(t));
  EXPECT_FALSE(vfileok(*t.file));
  EXPECT_LT(t.pagecount(), static_cast<int>(want.size()));
  const auto& again = vpagelines(t, 2, from, to);
  EXPECT_EQ(std::vector<std::string>(again.begin() + from, again.begin() + to), want[1]);
}

// The viewer over a report read as it is paged: a page jump finds the pages on the way, a new
// page height paginates again, and an edit or a save makes the report whole.
TEST(ViewerFilePages, ViewerState) {
  TEXTREADER r{bigreport(5000)};
  VIEWER v;
  v.pageheightpx = 6780;
  v.dpiy = 600;
  vopenreader(v, r.reader());
  EXPECT_EQ(v.pagecount(), 1);
  vgopage(v, 10);
  EXPECT_EQ(v.curpage, 10);
  EXPECT_GE(v.pagecount(), 10);
  ASSERT_EQ(vsetheightpct(v, "50"), 0);   // twice the lines a page
  EXPECT_EQ(v.curpage, 10);
  auto want = wholepages(r.text, 0, vlinesfit(6780, 600, 218, 0.5));
  int from, to;
  const auto& lines = vpagelines(v, 10, from, to);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + from, lines.begin() + to), want[9]);
  vwhole(v);
  EXPECT_FALSE(v.file);
  EXPECT_EQ(v.lines, vloadlines(r.text));
  EXPECT_EQ(v.pagecount(), static_cast<int>(want.size()));
  EXPECT_EQ(v.curpage, 10);
}
