// Report text printed to the PDF printer (Qt offscreen), read back with poppler's tools: the
// Big5 text in order, the page count and paper size, the embedded Ming face, a few pixels of
// the page (underline, box lines, the picture frame) with tolerance, copies.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "print/qt/prtqt.h"
#include "tests/print/qt/prtqtsupport.h"
#include "tests/support/testsupport.h"

namespace {

// Two pages of report text: text with 年, an underline across blanks, a box grid, red text, a
// framed picture; then a page-end byte and a second page.
std::string fixture(const std::string& picture) {
  std::vector<std::string> page1 = {
      "KESTRA " + b5("報表 2024年"),
      "~U2;Under line  text~U1;",
      b5("┌─┬─┐"),
      b5("│甲│乙│"),
      b5("├─┼─┤"),
      b5("│丙│丁│"),
      b5("└─┴─┘"),
      "~C5;" + b5("紅色") + "~C1;",
      "~@P,3,10,1,C," + picture + ";",
  };
  std::string s;
  for (auto& l : page1) s += l + "\r\n";
  s += "\x0c" + b5("第二頁") + " page 2\r\n\x0c\x1a";
  return s;
}

std::string nospace(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') out += c;
  return out;
}

// Whether each piece turns up in the text, in this order.
bool inorder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& p : pieces) {
    size_t f = text.find(p, at);
    if (f == std::string::npos) return false;
    at = f + p.size();
  }
  return true;
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) n++;
  return n;
}

class PdfPrinter : public ::testing::Test {
 protected:
  TempDir dir;
  std::string pic = dir.file("frame.bmp");
  std::string prn = dir.file("REPORT.PRN");

  void SetUp() override {
    prtqtteststart();
    writebytes(pic, bmpfile(8, 6, 200, 255, 200));
    writebytes(prn, fixture(pic));
    printerlistinit({});
    printerdevmodesfree();
    prtqtjobset(PRTJOBSET{});
    prtqtpdfdir(dir.path);
  }
  void TearDown() override {
    printerdevmodesfree();
    prtqtpdfdir("");
  }
  std::string print(const PRTDEVICE& dev, const char* name, int copies = 1) {
    PRTDEST d;
    EXPECT_EQ(prtprintfile(prn.c_str(), dev, name, copies, &d), 0);
    return d.name;
  }
};

TEST_F(PdfPrinter, TextPagesPaperAndFont) {
  NEED_POPPLER();
  std::string pdf = print(prtpdfdevice, dir.file("out.pdf").c_str());
  EXPECT_EQ(pdf, dir.file("out.pdf"));
  EXPECT_EQ(pdfpages(pdf), 2);
  auto [w, h] = pdfsize(pdf);
  EXPECT_NEAR(w, 595.3, 1.0);   // A4 portrait
  EXPECT_NEAR(h, 841.9, 1.0);
  std::string text = nospace(runoutput("pdftotext -layout " + shellquote(pdf) + " -"));
  EXPECT_TRUE(inorder(text, {"KESTRA", "報表2024年", "Underlinetext", "甲", "乙", "丙", "丁",
                             "紅色", "第二頁page2"}))
      << text;
  std::string fonts = runoutput("pdffonts " + shellquote(pdf));
  bool ming = false;
  std::string line;
  for (size_t at = 0, nl; at < fonts.size(); at = nl + 1) {
    nl = fonts.find('\n', at);
    if (nl == std::string::npos) nl = fonts.size();
    line = fonts.substr(at, nl - at);
    if (line.find("UMing") != std::string::npos && line.find(" yes ") != std::string::npos) ming = true;
  }
  EXPECT_TRUE(ming) << fonts;
}

TEST_F(PdfPrinter, LandscapeAndOtherPaper) {
  NEED_POPPLER();
  PRTJOBSET s;
  s.page.paper = "a4";
  s.page.landscape = true;
  prtqtjobset(s);
  std::string pdf = print(prtpdfdevice, dir.file("land.pdf").c_str());
  auto [w, h] = pdfsize(pdf);
  EXPECT_NEAR(w, 841.9, 1.0);
  EXPECT_NEAR(h, 595.3, 1.0);
  // The settings stay with the printer until freed: a3 applies only after that.
  s.page.paper = "a3";
  s.page.landscape = false;
  prtqtjobset(s);
  pdf = print(prtpdfdevice, dir.file("still.pdf").c_str());
  EXPECT_NEAR(pdfsize(pdf).first, 841.9, 1.0);
  printerdevmodesfree();
  pdf = print(prtpdfdevice, dir.file("a3.pdf").c_str());
  EXPECT_NEAR(pdfsize(pdf).first, 841.9, 1.0);
  EXPECT_NEAR(pdfsize(pdf).second, 1190.6, 1.0);
}

TEST_F(PdfPrinter, ThreeCopiesAndThePrinterListEntry) {
  NEED_POPPLER();
  // The PDF printer is the list's entry "PDF": the queue device hands the job to it, which
  // writes a file of its own in the PDF directory.
  std::string pdf = print(prtqueuedevice, "pdf", 3);
  ASSERT_EQ(pdf.rfind(dir.path + "/", 0), 0u) << pdf;
  EXPECT_EQ(pdfpages(pdf), 6);
  std::string text = nospace(runoutput("pdftotext " + shellquote(pdf) + " -"));
  EXPECT_EQ(count(text, "第二頁"), 3);
  EXPECT_EQ(count(text, "KESTRA"), 3);
  PRTDEST d;
  EXPECT_EQ(prtprintfile(dir.file("none.prn").c_str(), prtpdfdevice, "", 1, &d), ENOENT);
  EXPECT_EQ(prtprintfile(prn.c_str(), prtqueuedevice, "nosuchqueue", 1, &d), ENODEV);
}

// The PDF printer's files of its own are made fresh under names no one can guess: a link
// planted at any name a station could foresee is never written through.
TEST_F(PdfPrinter, JobFilesOfItsOwnAreMadeFreshUnderNamesNoOneGuesses) {
  NEED_POPPLER();
  std::string victim = dir.file("VICTIM");
  writebytes(victim, "victim bytes");
  std::string pid = std::to_string(::getpid());
  for (int n = 0; n <= 3; n++)
    ASSERT_EQ(symlink(victim.c_str(), dir.file("kestra-" + pid + "-" + std::to_string(n) + ".pdf").c_str()), 0);
  std::string offered = prtqtpdfoffer();
  EXPECT_EQ(prtqtpdfoffer(), offered) << "offered again until a job takes it";
  struct stat st {};
  ASSERT_EQ(::lstat(offered.c_str(), &st), 0) << offered;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(offered.rfind(dir.file("kestra-"), 0), 0u) << offered;
  EXPECT_EQ(offered.find(pid), std::string::npos) << offered;
  std::string first = print(prtqueuedevice, "pdf"), second = print(prtqueuedevice, "pdf");
  EXPECT_EQ(first, offered);
  EXPECT_NE(second, first);
  EXPECT_EQ(pdfpages(first), 2);
  EXPECT_EQ(pdfpages(second), 2);
  EXPECT_EQ(readbytes(victim), "victim bytes");
}

TEST_F(PdfPrinter, AnEmptyReportStillWritesItsFile) {
  NEED_POPPLER();
  // only the end byte: the file named in the answer is there, one blank sheet
  writebytes(prn, "\x1a");
  std::string pdf = print(prtpdfdevice, dir.file("empty.pdf").c_str());
  EXPECT_EQ(pdf, dir.file("empty.pdf"));
  EXPECT_EQ(pdfpages(pdf), 1);
  pdf = print(prtqueuedevice, "pdf");   // the printer list's entry: a file of its own
  struct stat st;
  ASSERT_EQ(::stat(pdf.c_str(), &st), 0) << pdf;
  EXPECT_EQ(pdfpages(pdf), 1);
}

TEST_F(PdfPrinter, PaddedPagesThroughThePageBuffer) {
  NEED_POPPLER();
  // A listing with padded pages (REP_EJECT 0) flushed straight to the PDF printer: each job end
  // after REP_VCNT pages starts a sheet; an empty page is no sheet.
  PRTDEST d;
  ASSERT_EQ(prtopen(d, prtpdfdevice, dir.file("pad.pdf").c_str()), 0);
  PAGEBUF b;
  PRTPAGESET s;
  s.end = REPPAGEEND{0, true, 66, 12};
  s.vcnt = 1;
  for (int page = 1; page <= 3; page++) {
    ASSERT_TRUE(pagebufput(b, d, s, 0, 0, b5("第") + std::to_string(page) + b5("頁")));
    ASSERT_TRUE(pagebufput(b, d, s, 65, 0, "foot"));
    pageflush(b, d, s, false, false);
  }
  pageflush(b, d, s, false, false);   // nothing in it
  ASSERT_EQ(prtclose(d), 0);
  EXPECT_EQ(pdfpages(dir.file("pad.pdf")), 3);
  std::string text = nospace(runoutput("pdftotext " + shellquote(dir.file("pad.pdf")) + " -"));
  EXPECT_TRUE(inorder(text, {"第1頁", "foot", "第2頁", "foot", "第3頁", "foot"})) << text;
}

TEST(PageImage, OnePageOntoAnImage) {
  // The entry point the preview and the report viewer draw with: one page onto any painter,
  // here an image at 60 device units an inch (a cell of 6 by 10 pixels), scaled twice.
  prtqtteststart();
  QImage img(400, 200, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.scale(2, 2);
    prtqtrenderpage(p, {"", "   ~B1;XX~B16;", b5("甲")}, 60);
  }
  // "XX" on line 1 from column 3: a black background 12 by 10 units, so 24 by 20 pixels.
  EXPECT_LT(qGray(img.pixel(2 * 3 * 6 + 2, 2 * 10 + 2)), 60);
  EXPECT_LT(qGray(img.pixel(2 * 5 * 6 - 2, 2 * 20 - 2)), 60);
  EXPECT_GT(qGray(img.pixel(2 * 5 * 6 + 3, 2 * 10 + 10)), 200);   // after it, paper
  EXPECT_GT(qGray(img.pixel(2 * 3 * 6 - 3, 2 * 10 + 10)), 200);   // before it too
  // 甲 on line 2 leaves ink inside its two cells and none beyond them.
  int ink = 0, beyond = 0;
  for (int y = 2 * 20; y < 2 * 30; y++) {
    for (int x = 0; x < 2 * 12; x++) ink += qGray(img.pixel(x, y)) < 128;
    for (int x = 2 * 12 + 2; x < 2 * 30; x++) beyond += qGray(img.pixel(x, y)) < 128;
  }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(beyond, 0);
}

// The box round the ink of an image.
QRect inkbox(const QImage& img) {
  int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++)
      if (qGray(img.pixel(x, y)) < 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

TEST(PageImage, VerticalFaceTurnsTwoByteCharacters) {
  // "一" is one flat stroke: across the line it stands upright under ~V; and lies flat after ~H;.
  prtqtteststart();
  for (bool vertical : {false, true}) {
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      prtqtrenderpage(p, {std::string(vertical ? "~V;" : "~H;") + b5("一")}, 300);
    }
    QRect ink = inkbox(img);
    int w = ink.width(), h = ink.height();
    if (vertical)
      EXPECT_GT(h, 3 * w) << w << "x" << h;
    else
      EXPECT_GT(w, 3 * h) << w << "x" << h;
    // Either way inside its two cells (30 by 50 pixels each at 300 units an inch; a pixel of
    // smoothing round them).
    EXPECT_TRUE(QRect(-1, -1, 62, 52).contains(ink)) << ink.x() << "," << ink.y() << " " << w << "x" << h;
  }
}

TEST(PrinterQueues, TheSystemsQueuesThenThePdfPrinter) {
  // Whatever queues the machine has (often none), in Qt's order, then the PDF printer.
  prtqtteststart();
  std::vector<std::string> queues = prtqtqueues();
  prtqtlistinit();
  ASSERT_EQ(printercount(), static_cast<int>(queues.size()) + 1);
  for (size_t i = 0; i < queues.size(); i++) EXPECT_EQ(printerentry(int(i))->queue, queues[i]);
  EXPECT_TRUE(printerentry(printercount() - 1)->pdf);
  int def = printerdefault(prtqtdefaultqueue().c_str());
  EXPECT_GE(def, 1);
  if (queues.empty()) EXPECT_EQ(def, 1);   // the PDF printer
}

int escapes = 0;
bool escapeafter2() { return ++escapes > 2; }

TEST_F(PdfPrinter, EscStopsPrinting) {
  NEED_POPPLER();
  // Esc before the third line: the first two are printed, the rest dropped, the job reports it.
  escapes = 0;
  prtescape = escapeafter2;
  PRTDEST d;
  EXPECT_EQ(prtprintfile(prn.c_str(), prtpdfdevice, dir.file("esc.pdf").c_str(), 1, &d), ECANCELED);
  prtescape = nullptr;
  std::string text = nospace(runoutput("pdftotext " + shellquote(dir.file("esc.pdf")) + " -"));
  EXPECT_TRUE(inorder(text, {"KESTRA", "Underlinetext"})) << text;
  EXPECT_EQ(text.find("甲"), std::string::npos) << text;
  EXPECT_EQ(pdfpages(dir.file("esc.pdf")), 1);
}

// Pixels of the first page at 300 dpi: a device unit (600 per inch) is half a pixel, the
// printer's margin 30 pixels, a cell 30 by 50 pixels.
class PdfRaster : public PdfPrinter {
 protected:
  QImage page;
  void SetUp() override {
    PdfPrinter::SetUp();
    if (!havepoppler()) return;
    std::string pdf = print(prtpdfdevice, dir.file("r.pdf").c_str());
    runoutput("pdftoppm -r 300 -gray -aa no -aaVector no -png -f 1 -l 1 " + shellquote(pdf) + " " +
              shellquote(dir.file("r")));
    page.load(QString::fromStdString(dir.file("r-1.png")));
#ifdef KST_ARTIFACTS
    mkdir(KST_ARTIFACTS, 0755);
    if (!page.isNull()) page.save(QString(KST_ARTIFACTS) + "/print-pdfpage.png");
#endif
  }
  int gray(int x, int y) const { return qGray(page.pixel(x, y)); }
  // The darkest pixel within 4 of (x, y) across the line's direction.
  int darkh(int x, int y) const {
    int m = 255;
    for (int d = -4; d <= 4; d++) m = std::min(m, gray(x, y + d));
    return m;
  }
  int darkv(int x, int y) const {
    int m = 255;
    for (int d = -4; d <= 4; d++) m = std::min(m, gray(x + d, y));
    return m;
  }
  static int cellx(double col) { return static_cast<int>(30 + col * 30); }
  static int liney(double line) { return static_cast<int>(30 + line * 50); }
};

TEST_F(PdfRaster, UnderlineBoxJoinsAndPictureFrame) {
  NEED_POPPLER();
  ASSERT_FALSE(page.isNull());
  ASSERT_EQ(page.width(), 2480);   // A4 at 300 dpi
  // The underline of line 1 runs unbroken under "Under line  text", blanks included: some row
  // of the line is dark from its first cell to its last.
  bool unbroken = false;
  for (int y = liney(1); y < liney(2) && !unbroken; y++) {
    bool all = true;
    for (int x = cellx(0) + 2; x < cellx(16) - 2 && all; x++) all = gray(x, y) < 128;
    unbroken = all;
  }
  EXPECT_TRUE(unbroken);
  // No underline under line 0.
  bool line0 = false;
  for (int y = liney(0) + 40; y < liney(1) && !line0; y++) {
    bool all = true;
    for (int x = cellx(7) + 2; x < cellx(14) - 2 && all; x++) all = gray(x, y) < 128;
    line0 = all;
  }
  EXPECT_FALSE(line0);
  // The grid's left line runs from the middle of ┌ (line 2) to the middle of └ (line 6)
  // without a gap between the rows; the middle rule (line 4) from edge to edge.
  for (int y = liney(2.5) + 3; y < liney(6.5) - 3; y++)
    ASSERT_LT(darkv(cellx(1), y), 100) << "gap in the left line at y " << y;
  for (int x = cellx(1) + 3; x < cellx(9) - 3; x++)
    ASSERT_LT(darkh(x, liney(4.5)), 100) << "gap in the middle rule at x " << x;
  for (int y = liney(2.5) + 3; y < liney(6.5) - 3; y++)
    ASSERT_LT(darkv(cellx(5), y), 100) << "gap in the middle line at y " << y;
  // Beside the grid nothing.
  EXPECT_GT(darkv(cellx(12), liney(4.5)), 200);
  // The picture frame: a dark one-pixel line round 10 cells by 3 lines from line 8, the light
  // picture inside it.
  int x0 = cellx(0), x1 = cellx(10), y0 = liney(8), y1 = liney(11);
  int dark = 0, total = 0;
  for (int x = x0 + 4; x < x1 - 4; x += 2, total += 2) dark += (darkh(x, y0 + 1) < 128) + (darkh(x, y1 - 1) < 128);
  for (int y = y0 + 4; y < y1 - 4; y += 2, total += 2) dark += (darkv(x0 + 1, y) < 128) + (darkv(x1 - 1, y) < 128);
  EXPECT_GT(dark, total * 9 / 10);
  EXPECT_GT(gray((x0 + x1) / 2, (y0 + y1) / 2), 180);   // the picture, light
  EXPECT_LT(gray((x0 + x1) / 2, (y0 + y1) / 2), 250);   // and not the paper
}

}  // namespace
