// tol-ven run as KESTRA runs it, offscreen: printing at once to the PDF printer (pdfinfo and
// pdftotext read the jobs back), a picture and a Code 39 bar code on a page (zbarimg reads the
// code from the rasterised page), an interlaced GIF, bad options, no printer,
// a missing file.
#include <gtest/gtest.h>

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "print/prtlist.h"
#include "print/qt/prtqt.h"
#include "print/repdeliver.h"
#include "print/reptext.h"

#include "tests/viewer/qt/vqttest.h"

namespace fs = std::filesystem;

namespace {

struct RUN {
  int code = -1;
  std::string out;
};

RUN sh(const std::string& cmd) {
  RUN r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

bool have(const char* tool) { return sh(std::string("command -v ") + tool).code == 0; }

class TolVen : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tolven-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  RUN tolven(const std::string& args, const std::string& env = "") {
    return sh("cd '" + dir.string() + "' && env QT_QPA_PLATFORM=offscreen TMPDIR='" +
              (dir / "tmp").string() + "' LSAN_OPTIONS=suppressions='" KST_LSANSUPP "' " + env +
              " '" TOLVEN "' " + args);
  }
  std::vector<fs::path> pdfs() {
    std::vector<fs::path> v;
    for (auto& e : fs::directory_iterator(dir / "tmp"))
      if (e.path().extension() == ".pdf") v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Three pages of the report writer's form (page-end bytes, one 0x1A), Big5 text.
std::string threepages() {
  std::string out;
  REPPAGEEND end;
  for (int p = 1; p <= 3; p++) {
    std::vector<std::string> lines;
    lines.push_back("~W1Z1X6;\xAB\xC8\xA4\xE1\xA6W\xA5U page " + std::to_string(p));   // 客戶名冊
    for (int l = 1; l <= 3; l++) lines.push_back("row " + std::to_string(p) + "." + std::to_string(l));
    reptextpage(out, lines, end);
  }
  reptextclose(out);
  return out;
}

TEST_F(TolVen, PrintsAtOnceInCopies) {
  if (!have("pdfinfo") || !have("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  write("report.prn", threepages());
  RUN r = tolven("-A -C2 report.prn -TOL");
  EXPECT_EQ(r.code, 1) << r.out;   // option A ends with exit code 1
  auto jobs = pdfs();
  ASSERT_EQ(jobs.size(), 2u) << r.out;
  for (const auto& pdf : jobs) {
    EXPECT_NE(r.out.find(pdf.string()), std::string::npos) << "the user is told where it went: " << r.out;
    std::string info = sh("pdfinfo '" + pdf.string() + "'").out;
    size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + at + 6), 3) << info;
    for (int p = 1; p <= 3; p++) {
      std::string text = squeezed(sh("pdftotext -layout -f " + std::to_string(p) + " -l " + std::to_string(p) +
                            " '" + pdf.string() + "' -").out);
      size_t title = text.find("\xE5\xAE\xA2\xE6\x88\xB6\xE5\x90\x8D\xE5\x86\x8A");   // 客戶名冊
      size_t a = text.find("row " + std::to_string(p) + ".1"), c = text.find("row " + std::to_string(p) + ".3");
      EXPECT_NE(title, std::string::npos) << text;
      EXPECT_LT(title, a) << text;
      EXPECT_LT(a, c) << text;
      EXPECT_EQ(text.find("row " + std::to_string(p % 3 + 1) + ".1"), std::string::npos) << text;
    }
  }
}

TEST_F(TolVen, StartFailures) {
  write("report.prn", "x\r\n\x1a");
  struct Case {
    std::string args, env;
    int code;
    std::string said;
  } cases[] = {
      {"-Q report.prn -TOL", "", 1, "\xE5\x8F\x83\xE6\x95\xB8 -Q \xE9\x8C\xAF\xE8\xAA\xA4!!"},   // 參數 -Q 錯誤!!
      {"-A3 report.prn", "", 1, "\xE5\x8F\x83\xE6\x95\xB8 -A3 \xE9\x8C\xAF\xE8\xAA\xA4!!"},
      {"-A report.prn", "KST_NOPDFPRINTER=1", 1,
       "\xE4\xBD\x9C\xE6\xA5\xAD\xE7\xB3\xBB\xE7\xB5\xB1\xE6\xB2\x92\xE6\x9C\x89"},           // 作業系統沒有...
      {"-P9 -A report.prn", "", 1, "\xE5\x8D\xB0\xE8\xA1\xA8\xE6\xA9\x9F\xE8\x99\x9F\xE7\xA2\xBC"},  // 印表機號碼
      {"-A missing.prn -TOL", "", 0, "\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0"},                  // 找不到
      {"", "", 0, ""},
      {"-TOL", "", 0, ""},
  };
  for (const auto& c : cases) {
    RUN r = tolven(c.args, c.env);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << ": " << r.out;
    EXPECT_TRUE(pdfs().empty()) << c.args;
  }
}

TEST_F(TolVen, PictureAndBarCodeReadBack) {
  if (!have("pdftoppm") || !have("zbarimg")) GTEST_SKIP() << "poppler-utils or zbar-tools missing";
  fs::copy_file(fs::path(KST_PICS) / "g256.gif", dir / "logo.gif");
  // A GIF of absurd width: an empty picture, its frame drawn.
  write("wide.gif", std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                ",\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00;", 35));
  write("report.prn",
        "Picture and bar code\r\n"
        "~@P,3,20,1,C,logo.gif;~@P,3,20,1,C,wide.gif;\r\n\r\n\r\n\r\n"
        "~@P,4,40,5,C,*CODE39*;\r\n\r\n\r\n\r\n\r\n"
        "~@P,2,30,6,C,*\xA4\xA4*;after\r\n\x1a");
  RUN r = tolven("-A report.prn -TOL");
  EXPECT_EQ(r.code, 1) << r.out;
  auto jobs = pdfs();
  ASSERT_EQ(jobs.size(), 1u) << r.out;
  std::string png = (dir / "page").string();
  ASSERT_EQ(sh("pdftoppm -r 300 -png -f 1 -l 1 '" + jobs[0].string() + "' '" + png + "'").code, 0);
  std::string file;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") file = e.path().string();
  ASSERT_FALSE(file.empty());
  RUN z = sh("zbarimg -q --raw '" + file + "'");
  EXPECT_EQ(z.code, 0) << z.out;
  EXPECT_NE(z.out.find("CODE39"), std::string::npos) << z.out;
  fs::create_directories(KST_ARTIFACTS);
  fs::copy_file(file, fs::path(KST_ARTIFACTS) / "viewer-barcode.png", fs::copy_options::overwrite_existing);
  EXPECT_NE(sh("pdftotext '" + jobs[0].string() + "' -").out.find("after"), std::string::npos);
}

// An interlaced GIF is drawn: printed to the PDF printer and rasterised, the picture covers its
// 20 columns and 19 lines (the shared decoder's rows are in display order, modules' Gif test).
TEST_F(TolVen, AnInterlacedGifIsPrinted) {
  if (!have("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  fs::copy_file(fs::path(KST_PICS) / "ginter.gif", dir / "inter.gif");
  write("report.prn", "~@P,19,20,2,C,inter.gif;\r\n\x1a");
  RUN r = tolven("-A report.prn -TOL");
  EXPECT_EQ(r.code, 1) << r.out;
  auto jobs = pdfs();
  ASSERT_EQ(jobs.size(), 1u) << r.out;
  ASSERT_EQ(sh("pdftoppm -r 100 -png -singlefile '" + jobs[0].string() + "' '" + (dir / "page").string() + "'").code, 0);
  QImage page((dir / "page.png").string().c_str());
  ASSERT_FALSE(page.isNull());
  int left = page.width(), top = page.height(), right = -1, bottom = -1;
  for (int y = 0; y < page.height(); y++)
    for (int x = 0; x < page.width(); x++) {
      QRgb p = page.pixel(x, y);
      if (qRed(p) + qGreen(p) + qBlue(p) >= 720) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  ASSERT_GT(right - left, 40) << "no picture drawn";
  ASSERT_GT(bottom - top, 40) << "no picture drawn";
}

// KESTRA's hand-off to the viewer (REP_EDITOR "tol-ven -A") starts the real program on a print
// file whose name holds a blank; it prints the file's pages to the PDF printer.
TEST_F(TolVen, StartedByTheReportHandOff) {
  if (!have("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  write("MY REPORT.PRN", threepages());
  std::string tmp = (dir / "tmp").string();
  const char* was = std::getenv("TMPDIR");
  std::string keep = was ? was : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LSAN_OPTIONS", "suppressions=" KST_LSANSUPP, 1);
  std::string editor = std::string(TOLVEN) + " -A";
  bool started = viewerstart(editor.c_str(), (dir / "MY REPORT.PRN").c_str(), true);
  if (was) setenv("TMPDIR", keep.c_str(), 1);
  else unsetenv("TMPDIR");
  unsetenv("LSAN_OPTIONS");
  ASSERT_TRUE(started);
  auto jobs = pdfs();
  ASSERT_EQ(jobs.size(), 1u);
  std::string info = sh("pdfinfo '" + jobs[0].string() + "'").out;
  size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), 3) << info;
}

// The printed page keeps the margins of the printer's page layout: the first line's first cell
// starts at the layout's left and top margins, not at the paper's edge.
TEST_F(TolVen, PrintedPagesKeepThePageLayoutsMargins) {
  if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  write("report.prn", "EDGE left\r\nrow 2\r\n\x1a");
  RUN r = tolven("-A report.prn -TOL");
  EXPECT_EQ(r.code, 1) << r.out;
  auto jobs = pdfs();
  ASSERT_EQ(jobs.size(), 1u) << r.out;
  std::string box = sh("pdftotext -bbox '" + jobs[0].string() + "' -").out;
  size_t at = box.find("<word ");
  ASSERT_NE(at, std::string::npos) << box;
  auto attr = [&](const char* name) { return std::atof(box.c_str() + box.find(name, at) + std::strlen(name)); };
  EXPECT_NE(box.find(">EDGE<", at), std::string::npos) << box;
  QMarginsF m = prtqtlayout(PRINTSETUP{}).margins(QPageLayout::Point);
  ASSERT_GT(m.left(), 1.0);
  double x = attr("xMin=\""), y = attr("yMin=\"");
  EXPECT_NEAR(x, m.left(), 0.5) << box;
  EXPECT_GE(y, m.top() - 0.5) << box;
  EXPECT_LT(y, m.top() + 6) << box;
}

}  // namespace

// A report line far wider than the page costs memory by the page, not by the line: printing a
// 10 MB line takes under 100 MB more at its peak than a line of ten characters, and the page
// shows its start.
TEST_F(TolVen, AHugeLineCostsMemoryByThePageNotByTheLine) {
  if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  auto peak = [&](const std::string& line) {
    write("report.prn", line + "\r\nnext\r\n\x1a");
    for (const auto& pdf : pdfs()) fs::remove(pdf);
    RUN r = tolven("-A report.prn -TOL");
    EXPECT_EQ(r.code, 1) << r.out.substr(0, 500);
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return long(u.ru_maxrss);   // KiB, the largest child waited for so far
  };
  long small = peak("START 1234");
  std::string huge = "START ";
  for (int i = 0; huge.size() < 10'000'000; i++) huge += "\xA4\xA4" + std::to_string(i % 10);   // 中
  long big = peak(huge);
  EXPECT_LT(big - small, 100 * 1024) << "peak KiB " << small << " then " << big;
  auto jobs = pdfs();
  ASSERT_EQ(jobs.size(), 1u);
  std::string text = sh("pdftotext '" + jobs[0].string() + "' -").out;
  EXPECT_NE(text.find("START"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("next"), std::string::npos);
}
