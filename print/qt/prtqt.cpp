#include "print/qt/prtqt.h"

#include <utility>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QRawFont>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "langcore/big5cut.h"
#include "console/textscreen.h"
#include "modules/bitmap.h"
#include "platform/big5conv.h"
#include "platform/freshfile.h"
#include "table/arealist.h"
#include "table/cur.h"

// ---- The painter target ----------------------------------------------------------------------

struct PRTQTPAINT {
  QPainter* p = nullptr;
  int dpi = PRTQT_DPI;
  QFont font;
  double sx = 1, sy = 1;    // scale of the glyphs from the font's size to the cell
  bool vertical = false;    // the face has "@" in front
  double refadv = 1, refheight = 1, refascent = 0;   // of "中" at the font's own size
  double ascent = 0;
  double ulpos = 1, ulwidth = 1;
  void (*pageend)(void*) = nullptr;
  void* pagectx = nullptr;
  void (*beforedraw)(void*) = nullptr;
  void* drawctx = nullptr;
  bool interlaced = false;  // interlaced GIFs are drawn (the report viewer)
  LOGFONT last{};           // the font last built, and its metrics
  bool havefont = false;
  QRawFont raw;             // the font's glyphs, for whole runs on a printer
  bool haveraw = false;
  int lastcw = 0, lastlh = 0;
};

namespace {

const QStringList& cjkfallbacks() {
  static const QStringList faces = {"AR PL UMing TW", "AR PL UKai TW", "Noto Serif CJK TC",
                                    "Noto Sans CJK TC", "Droid Sans Fallback"};
  return faces;
}

QColor qcolor(REPRGB c) { return QColor(c.r, c.g, c.b); }

// The families a face is drawn with: its own, then the Chinese faces in their order.
QStringList facefamilies(const LOGFONT& f) {
  QStringList families = {QString::fromStdString(pfontfamily(f))};
  for (const QString& c : cjkfallbacks())
    if (!families.contains(c)) families << c;
  return families;
}

// Whether a painter is there to draw on (a printer opens its page here).
bool ready(PRTQTPAINT& q) {
  if (q.beforedraw) q.beforedraw(q.drawctx);
  return q.p != nullptr;
}

bool samefont(const LOGFONT& a, const LOGFONT& b) {
  return a.height == b.height && a.width == b.width && a.weight == b.weight &&
         a.italic == b.italic && a.strikeout == b.strikeout &&
         std::memcmp(a.face, b.face, sizeof a.face) == 0;
}

void tfont(void* ctx, const LOGFONT& f, int& cellw, int& lineh) {
  PRTQTPAINT& q = *static_cast<PRTQTPAINT*>(ctx);
  if (q.havefont && samefont(q.last, f)) {   // every line builds its font: measure once
    cellw = q.lastcw;
    lineh = q.lastlh;
    return;
  }
  std::string face(f.face, strnlen(f.face, sizeof f.face));
  LOGFONT g = f;
  q.vertical = !face.empty() && face[0] == '@';
  if (q.vertical) {   // a vertical face: the same face, its two-byte characters turned
    face.erase(0, 1);
    std::memset(g.face, 0, sizeof g.face);
    std::memcpy(g.face, face.data(), face.size());
  }
  QFont font;
  font.setFamilies(facefamilies(g));
  font.setWeight(g.weight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(g.italic);
  font.setStrikeOut(g.strikeout);
  font.setKerning(false);
  const QString zhong(QChar(0x4E2D));
  // Glyphs come from one large size and are scaled to the cell in both directions, so that a
  // font measures exactly what it is built for at any resolution.
  constexpr int REFPX = 1000;
  font.setPixelSize(REFPX);
  QFontMetricsF m(font);
  double height = m.height() > 0 ? m.height() : REFPX;
  double adv = m.horizontalAdvance(zhong);
  if (adv <= 0) adv = REFPX;
  int want = std::abs(f.height) > 0 ? std::abs(f.height) : prtqtlineh(q.dpi);
  q.sy = want / height;
  q.sx = f.width > 0 ? 2.0 * std::abs(f.width) / adv : q.sy;
  q.ascent = m.ascent() * q.sy;
  q.refadv = adv;
  q.refheight = height;
  q.refascent = m.ascent();
  q.ulpos = std::max(1.0, m.underlinePos() * q.sy);
  q.ulwidth = std::max(1.0, m.lineWidth() * q.sy);
  q.font = font;
  cellw = (static_cast<int>(std::lround(adv * q.sx)) + 1) / 2;
  lineh = static_cast<int>(std::lround(height * q.sy));
  q.last = f;
  q.havefont = true;
  q.haveraw = false;
  q.lastcw = cellw;
  q.lastlh = lineh;
}

// On a printer, a run whose characters the font's own face holds is one glyph run, each glyph
// where drawing it alone would put it: false (nothing drawn) when the run needs the one by one
// drawing (a face that lacks a character, a turned face, a screen).
bool glyphrun(PRTQTPAINT& q, std::string_view big5, const REPRUN& run, double base) {
  QPainter& p = *q.p;
  const QPaintEngine* e = p.paintEngine();
  bool printer = (p.device() && p.device()->devType() == QInternal::Printer) ||
                 (e && e->type() == QPaintEngine::Pdf);
  if (q.vertical || !printer) return false;
  if (!q.haveraw) {
    q.raw = QRawFont::fromFont(q.font);
    q.haveraw = true;
  }
  if (!q.raw.isValid()) return false;
  QString chars;
  QList<QPointF> places;
  for (size_t i = 0; i < big5.size();) {
    size_t len = reptextcharlen(big5, i);
    QString ch = len == 1 && static_cast<unsigned char>(big5[i]) < 0x80
                     ? QString(QChar(big5[i]))
                     : QString::fromStdString(big5toutf8(big5.substr(i, len)));
    if (ch != " ") {
      if (ch.size() != 1 || !q.raw.supportsCharacter(ch[0])) return false;
      chars += ch;
      places.push_back(QPointF(static_cast<double>(i) * run.advance / q.sx, 0));
    }
    i += len;
  }
  QList<quint32> glyphs = q.raw.glyphIndexesForString(chars);
  if (glyphs.size() != places.size()) return false;
  if (glyphs.isEmpty()) return true;
  QGlyphRun g;
  g.setRawFont(q.raw);
  g.setGlyphIndexes(glyphs);
  g.setPositions(places);
  p.save();
  p.translate(run.x, base);
  p.scale(q.sx, q.sy);
  p.drawGlyphRun(QPointF(0, 0), g);
  p.restore();
  return true;
}

// The part of a run that reaches into the painter's drawing area: a line runs on past the
// page's right edge, where nothing it draws would show; cut at a whole character.
std::string_view onpage(QPainter& p, std::string_view big5, const REPRUN& run) {
  if (run.advance <= 0) return big5;
  QRectF area = p.worldTransform().inverted().mapRect(QRectF(p.window()));
  if (p.hasClipping()) area = area.intersected(p.clipBoundingRect());
  double room = (area.right() - run.x) / run.advance + 2;   // a character begun at the edge too
  if (room >= double(big5.size())) return big5;
  size_t n = room > 0 ? size_t(room) : 0, i = 0;
  while (i < n) i += reptextcharlen(big5, i);
  return big5.substr(0, std::min(i, big5.size()));
}

void ttext(void* ctx, std::string_view whole, const REPRUN& run) {
  PRTQTPAINT& q = *static_cast<PRTQTPAINT*>(ctx);
  if (!ready(q)) return;
  QPainter& p = *q.p;
  std::string_view big5 = onpage(p, whole, run);
  int width = static_cast<int>(big5.size()) * run.advance;
  if (run.opaque) p.fillRect(run.x, run.y, width, run.lineh, qcolor(run.back));
  p.setFont(q.font);
  p.setPen(qcolor(run.fore));
  double base = run.y + q.ascent;
  for (size_t i = glyphrun(q, big5, run, base) ? big5.size() : 0; i < big5.size();) {
    size_t len = reptextcharlen(big5, i);
    QString ch;
    if (len == 1 && static_cast<unsigned char>(big5[i]) < 0x80)
      ch = QChar(big5[i]);
    else
      ch = QString::fromStdString(big5toutf8(big5.substr(i, len)));
    double x = run.x + static_cast<double>(i) * run.advance;
    if (ch != " ") {
      p.save();
      if (q.vertical && len == 2) {
        // Lying on its side, turned a quarter left about the middle of its two cells, as a
        // vertical face draws it across the line: its advance fits the line's height, its
        // height the two cells.
        double w = 2.0 * run.advance, h = run.lineh;
        double vx = h / q.refadv, vy = w / q.refheight;
        p.translate(x + w / 2, run.y + h / 2);
        p.rotate(-90);
        p.translate(-h / 2, -w / 2 + q.refascent * vy);
        p.scale(vx, vy);
      } else {
        p.translate(x, base);
        p.scale(q.sx, q.sy);
      }
      p.drawText(QPointF(0, 0), ch);
      p.restore();
    }
    i += len;
  }
  if (run.underline)
    p.fillRect(QRectF(run.x, base + q.ulpos, width, q.ulwidth), qcolor(run.fore));
}

// The box characters as lines through the middle of their cell, each reaching the cell's
// edges, so that the lines of neighbouring cells meet.
void tbox(void* ctx, std::string_view ch, int x, int y, int w, int h, REPRGB colour) {
  PRTQTPAINT& q = *static_cast<PRTQTPAINT*>(ctx);
  if (!ready(q) || ch.size() != 2) return;
  QPainter& p = *q.p;
  QColor c = qcolor(colour);
  double t = std::max(1.0, std::round(q.dpi / 100.0));   // a quarter of a point at 600 units
  double cx = x + w / 2.0, cy = y + h / 2.0;
  auto hbar = [&](double x0, double x1) { p.fillRect(QRectF(x0, cy - t / 2, x1 - x0, t), c); };
  auto vbar = [&](double y0, double y1) { p.fillRect(QRectF(cx - t / 2, y0, t, y1 - y0), c); };
  double l = x, r = x + w, top = y, bot = y + h;
  switch (static_cast<unsigned char>(ch[1])) {
    case 0x71: hbar(l, r); vbar(top, bot); break;              // ┼
    case 0x72: hbar(l, r); vbar(top, cy + t / 2); break;       // ┴
    case 0x73: hbar(l, r); vbar(cy - t / 2, bot); break;       // ┬
    case 0x74: vbar(top, bot); hbar(l, cx + t / 2); break;     // ┤
    case 0x75: vbar(top, bot); hbar(cx - t / 2, r); break;     // ├
    case 0x76: p.fillRect(QRectF(l, top, w, h / 8.0), c); break;                // ▔
    case 0x77: hbar(l, r); break;                              // ─
    case 0x78: vbar(top, bot); break;                          // │
    case 0x79: p.fillRect(QRectF(r - w / 8.0, top, w / 8.0, h), c); break;      // ▕
    case 0x7A: hbar(cx - t / 2, r); vbar(cy - t / 2, bot); break;   // ┌
    case 0x7B: hbar(l, cx + t / 2); vbar(cy - t / 2, bot); break;   // ┐
    case 0x7C: hbar(cx - t / 2, r); vbar(top, cy + t / 2); break;   // └
    case 0x7D: hbar(l, cx + t / 2); vbar(top, cy + t / 2); break;   // ┘
    default: break;
  }
}

// A checked bitmap block as an image (a bare bitmap gets the file header in front).
QImage dibimage(const BITMAPHOLDER& h) {
  DIBINFO info;
  if (h.block.empty() || dibcheck(h.block.data(), h.block.size(), h.fileheader, info) != PICOK)
    return {};
  std::vector<uint8_t> file;
  if (h.fileheader) {
    file = h.block;
  } else {
    file.assign(BMPFILEHEADER, 0);
    file[0] = 'B';
    file[1] = 'M';
    picput32(&file[2], static_cast<uint32_t>(BMPFILEHEADER + h.block.size()));
    picput32(&file[10], static_cast<uint32_t>(BMPFILEHEADER + info.pixels));
    file.insert(file.end(), h.block.begin(), h.block.end());
  }
  QImage img;
  img.loadFromData(file.data(), static_cast<int>(file.size()), "BMP");
  return img;
}

// Kind C reads the file by its extension; kind B the binary field of a record of an alias,
// the work area and its record put back afterwards.
QImage pictureimage(const REPPICTURE& pic, bool interlaced) {
  BITMAPHOLDER h;
  bitmapinit(h);
  if (pic.kind == 'C') {
    int kind = PICOTHER;
    if (!bitmapfileload(h, pic.name.c_str(), &kind)) return {};
    if (kind != PICBMP) {
      std::vector<uint8_t> src = bitmaptake(h);
      PICOPTS opts;
      opts.interlaced = interlaced;
      if (!bitmapdecode(h, src.data(), src.size(), kind, false, opts)) return {};
    }
  } else if (pic.kind == 'B') {
    int was = areanum();
    if (selectalias(pic.name.c_str()) != 0) return {};
    uint32_t rec = currecno();
    curgoto(static_cast<int32_t>(pic.record));
    bitmapfromfield(h, pic.field.c_str());
    curgoto(static_cast<int32_t>(rec));
    selectno(was);
  }
  return dibimage(h);
}

void tpicture(void* ctx, const REPPICTURE& pic, int x, int y, int w, int h) {
  PRTQTPAINT& q = *static_cast<PRTQTPAINT*>(ctx);
  QImage img = pictureimage(pic, q.interlaced);
  if (img.isNull() || !ready(q)) return;
  QPainter& p = *q.p;
  QRect r(x, y, w, h);
  bool frame = pic.mode % 2 == 1;
  if (frame) r.adjust(1, 1, -1, -1);
  if (pic.mode < 3) {
    p.drawImage(r, img);
  } else {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.drawImage(r.topLeft(), img);
    p.restore();
  }
  // The frame after the picture: one device pixel (a hairline, whatever the scale) that a
  // picture drawn at a coarser scale does not cover.
  if (frame) {
    p.save();
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x, y, w - 1, h - 1));
    p.restore();
  }
}

void tpageend(void* ctx) {
  PRTQTPAINT& q = *static_cast<PRTQTPAINT*>(ctx);
  if (q.pageend) q.pageend(q.pagectx);
}

LOGFONT basefont(const char* fonttext) {
  if (fonttext && std::strchr(fonttext, ',')) {
    LOGFONT f = logfontparse(fonttext);
    return repbasefont(&f);
  }
  return repbasefont(nullptr);
}

}  // namespace

void prtqtcanvasopen(PRTQTCANVAS& c, QPainter* p, int dpi, const char* fonttext) {
  c.impl = new PRTQTPAINT;
  c.impl->p = p;
  c.impl->dpi = dpi;
  REPTARGET t;
  t.ctx = c.impl;
  t.font = tfont;
  t.text = ttext;
  t.box = tbox;
  t.picture = tpicture;
  t.pageend = tpageend;
  reprenderinit(c.r, t, basefont(fonttext), prtqtcellw(dpi), prtqtlineh(dpi));
}

void prtqtcanvasclose(PRTQTCANVAS& c) {
  delete c.impl;
  c.impl = nullptr;
}

void prtqtcanvaspainter(PRTQTCANVAS& c, QPainter* p) { c.impl->p = p; }

void prtqtcanvasinterlaced(PRTQTCANVAS& c) { c.impl->interlaced = true; }

void prtqtcanvasonpage(PRTQTCANVAS& c, void (*pageend)(void* ctx), void* ctx) {
  c.impl->pageend = pageend;
  c.impl->pagectx = ctx;
}

void prtqtcanvasondraw(PRTQTCANVAS& c, void (*beforedraw)(void* ctx), void* ctx) {
  c.impl->beforedraw = beforedraw;
  c.impl->drawctx = ctx;
}

void prtqtrenderpage(QPainter& p, const std::vector<std::string>& lines, int dpi,
                     const char* fonttext, unsigned char ffcode) {
  PRTQTCANVAS c;
  prtqtcanvasopen(c, &p, dpi, fonttext);
  c.r.ffcode = ffcode;
  p.save();
  reprenderlines(c.r, lines);
  p.restore();
  prtqtcanvasclose(c);
}

// ---- Printers --------------------------------------------------------------------------------

std::vector<std::string> prtqtqueues() {
  std::vector<std::string> names;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
  return names;
}

std::string prtqtdefaultqueue() { return QPrinterInfo::defaultPrinterName().toStdString(); }

void prtqtlistinit() { printerlistlater(prtqtqueues); }

QPageLayout prtqtlayout(const PRINTSETUP& s) {
  QPageSize size(QPageSize::id(s.paper));
  if (s.paper == PAPER_USER && s.length > 0 && s.width > 0)
    size = QPageSize(QSizeF(s.width / 10.0, s.length / 10.0), QPageSize::Millimeter);
  else if (!size.isValid() || size.id() == QPageSize::Custom)
    size = QPageSize(QPageSize::A4);
  QMarginsF margins(2.54, 2.54, 2.54, 2.54);
  return QPageLayout(size, s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margins,
                     QPageLayout::Millimeter);
}

namespace {

std::string pdfdir;
PRTJOBSET jobset;
std::string pdfchosen;   // the file named in the print dialog, for the PDF printer's next job
std::string pdfmade;     // the file of its own made for the next job, once it was offered

std::string pdfdirectory();

// The PDF printer's next file of its own: made fresh under a name no one can guess when first
// offered, kept for the job that takes it.
std::string pdfnextname() {
  if (pdfmade.empty()) pdfmade = pffreshfile(pdfdirectory(), "kestra-", ".pdf");
  return pdfmade;
}

std::string pdfdirectory() {
  if (!pdfdir.empty()) return pdfdir;
  for (const char* v : {"KSTTMP", "TMPDIR"}) {
    const char* d = std::getenv(v);
    if (d && *d) return d;
  }
  return "/tmp";
}

// One printer job: the printer, its painter (begun with the first thing drawn), the renderer,
// the bytes of a line not yet ended.
struct PRTQTJOB {
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
  PRTQTCANVAS canvas;
  bool begun = false;       // the painter runs: the job has a page
  bool newpage = false;     // a page ended: the next drawing starts a sheet
  bool failed = false;
  bool cancelled = false;   // Esc: nothing more is drawn
  bool pdf = false;
  std::string partial;
};

void jobbeforedraw(void* ctx) {
  PRTQTJOB& j = *static_cast<PRTQTJOB*>(ctx);
  if (j.failed) return;
  if (!j.begun) {
    if (!j.painter.begin(j.printer.get())) {
      j.failed = true;
      prtqtcanvaspainter(j.canvas, nullptr);
      return;
    }
    j.begun = true;
    j.newpage = false;
    prtqtcanvaspainter(j.canvas, &j.painter);
  } else if (j.newpage) {
    j.newpage = false;
    if (!j.printer->newPage()) j.failed = true;
  }
}

void jobpageend(void* ctx) { static_cast<PRTQTJOB*>(ctx)->newpage = true; }

void applysetup(QPrinter& pr, const PRINTSETUP& s) {
  pr.setPageLayout(prtqtlayout(s));
  pr.setCopyCount(s.copies);
}

int jobopen(PRTDEST& d, bool pdf, const std::string& queue, const std::string& file,
            const PRINTSETUP& s) {
  auto j = std::make_unique<PRTQTJOB>();
  j->pdf = pdf;
  j->printer = prtqtnewprinter(pdf, queue, file, s, jobset.docname);
  if (!j->printer) return ENODEV;
  prtqtcanvasopen(j->canvas, nullptr, PRTQT_DPI, jobset.fonttext.c_str());
  j->canvas.r.ffcode = jobset.ffcode;
  prtqtcanvasondraw(j->canvas, jobbeforedraw, j.get());
  prtqtcanvasonpage(j->canvas, jobpageend, j.get());
  d.job = j.release();
  if (pdf) d.name = file;
  return 0;
}

PRTQTJOB& job(PRTDEST& d) { return *static_cast<PRTQTJOB*>(d.job); }

int jobwrite(PRTDEST& d, std::string_view bytes) {
  PRTQTJOB& j = job(d);
  if (j.cancelled) return ECANCELED;
  j.partial.append(bytes);
  size_t start = 0;
  for (size_t nl; (nl = j.partial.find("\r\n", start)) != std::string::npos; start = nl + 2) {
    if (prtescape && prtescape()) {
      j.cancelled = true;
      j.partial.clear();
      return ECANCELED;
    }
    reprenderline(j.canvas.r, std::string_view(j.partial).substr(start, nl - start));
    reprenderline(j.canvas.r, "\n");
  }
  j.partial.erase(0, start);
  return j.failed ? EIO : 0;
}

// Ends the painter: the sheets go to the queue or the PDF file is written.
int jobfinish(PRTQTJOB& j) {
  if (!j.partial.empty() && !j.cancelled) {
    reprenderline(j.canvas.r, j.partial);
    j.partial.clear();
  }
  int rc = j.failed ? EIO : 0;
  if (j.begun) {
    prtqtcanvaspainter(j.canvas, nullptr);
    if (!j.painter.end() && rc == 0) rc = EIO;
    j.begun = false;
  }
  j.newpage = false;
  return rc;
}

int queueendjob(PRTDEST& d) {
  PRTQTJOB& j = job(d);
  int rc = jobfinish(j);
  j.canvas.r.x = j.canvas.r.y = 0;
  return rc;
}

// The PDF printer keeps one file: the job end of a padded page is a new sheet in it.
int pdfendjob(PRTDEST& d) {
  PRTQTJOB& j = job(d);
  if (j.cancelled) return ECANCELED;
  if (!j.partial.empty()) {
    reprenderline(j.canvas.r, j.partial);
    j.partial.clear();
  }
  if (j.begun) j.newpage = true;
  j.canvas.r.x = j.canvas.r.y = 0;
  return j.failed ? EIO : 0;
}

int jobclose(PRTDEST& d) {
  PRTQTJOB* j = static_cast<PRTQTJOB*>(d.job);
  if (!j) return 0;
  bool givenup = d.err == ECANCELED;   // a report or listing stopped: nothing is delivered
  if (givenup) j->cancelled = true;
  // a PDF job that drew nothing still writes the file it names: one blank sheet
  if (j->pdf && !j->begun && !j->cancelled) jobbeforedraw(j);
  int rc = jobfinish(*j);
  if (rc == 0 && j->cancelled) rc = ECANCELED;
  if (j->pdf && givenup && !d.name.empty()) std::remove(d.name.c_str());
  prtqtcanvasclose(j->canvas);
  delete j;
  d.job = nullptr;
  return rc;
}

int pdfcopies(PRTDEST&, int n) { return n; }   // Qt's PDF output makes no copies itself
// The queue makes them: the job carries the count, so copies are never made twice over.
int queuecopies(PRTDEST& d, int n) {
  job(d).printer->setCopyCount(n);
  return 1;
}

int pdfopen(PRTDEST& d, const char* name) {
  std::string file = name ? name : "";
  if (file.empty()) file = prtqtpdfname();
  const PRINTSETUP* s = printerdevmode(PRTPDFNAME, jobset.page);
  PRINTSETUP set = s ? *s : PRINTSETUP{};
  return jobopen(d, true, "", file, set);
}

int queueopen(PRTDEST& d, const char* name) {
  int n = printerfind(name);
  const PRINTERENTRY* e = printerentry(n - 1);
  if (!e) return ENODEV;
  if (e->pdf) {
    int rc = pdfopen(d, "");
    if (rc == 0) d.dev = &prtpdfdevice;
    return rc;
  }
  const PRINTSETUP* s = printerdevmode(e->name.c_str(), jobset.page);
  return jobopen(d, false, e->queue, "", s ? *s : PRINTSETUP{});
}

}  // namespace

const PRTDEVICE prtqueuedevice = [] {
  PRTDEVICE d = prtfiledevice;
  d.name = "PRINTER";
  d.open = queueopen;
  d.write = jobwrite;
  d.endjob = queueendjob;
  d.close = jobclose;
  d.copies = queuecopies;
  return d;
}();

const PRTDEVICE prtpdfdevice = [] {
  PRTDEVICE d = prtqueuedevice;
  d.name = "PDF";
  d.open = pdfopen;
  d.close = [](PRTDEST& dest) {
    int rc = jobclose(dest);
    if (rc == 0 && prtqtpdfdone && !dest.name.empty()) prtqtpdfdone(dest.name);
    return rc;
  };
  d.endjob = pdfendjob;
  d.copies = pdfcopies;
  return d;
}();

bool prtqtsetupdialog(PRINTSETUP& setup, int& printer) {
  const PRINTERENTRY* e = printerentry(printer - 1);
  QPrinter pr(QPrinter::HighResolution);
  if (e && !e->pdf) pr.setPrinterName(QString::fromStdString(e->queue));
  if (!e || e->pdf) pr.setOutputFormat(QPrinter::PdfFormat);
  applysetup(pr, setup);
  // The PDF printer shows as printing to the file its next job writes (which the user may change).
  bool pdf = !e || e->pdf;
  if (pdf) pr.setOutputFileName(QString::fromStdString(pdfchosen.empty() ? pdfnextname() : pdfchosen));
  QPrintDialog dlg(&pr);
  dlg.setOption(QAbstractPrintDialog::PrintToFile, pdf);
  dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (dlg.exec() != QDialog::Accepted) return false;
  QPageLayout l = pr.pageLayout();
  int code = l.pageSize().windowsId();
  setup.paper = code > 0 ? code : 9;
  setup.landscape = l.orientation() == QPageLayout::Landscape;
  setup.copies = pr.copyCount();
  bool topdf = pr.outputFormat() == QPrinter::PdfFormat;
  if (topdf && !pr.outputFileName().isEmpty()) pdfchosen = pr.outputFileName().toStdString();
  int n = topdf ? printerfind(PRTPDFNAME) : printerfind(utf8tobig5(pr.printerName().toStdString()).c_str());
  if (n > 0) printer = n;
  return true;
}

void prtqtpdfdir(const std::string& dir) { pdfdir = dir; }

std::string prtqtfacefamily(const std::string& face) {
  LOGFONT f;
  size_t n = big5cut(face.c_str(), std::min(face.size(), sizeof f.face - 1));
  std::memcpy(f.face, face.data(), n);
  QFont q;
  q.setFamilies(facefamilies(f));
  return QFontInfo(q).family().toStdString();
}

bool (*prtescape)() = nullptr;

void (*prtqtpdfdone)(const std::string& file) = nullptr;

std::string prtqtpdfoffer() { return pdfchosen.empty() ? pdfnextname() : pdfchosen; }

void prtqtpdfchoose(const std::string& file) { pdfchosen = file; }

std::string prtqtpdfname() {
  if (!pdfchosen.empty()) {
    if (pdfchosen == pdfmade) pdfmade.clear();
    return std::exchange(pdfchosen, std::string());
  }
  pdfnextname();
  return std::exchange(pdfmade, std::string());
}

std::unique_ptr<QPrinter> prtqtnewprinter(bool pdf, const std::string& queue, const std::string& file,
                                          const PRINTSETUP& s, const std::string& docname) {
  std::unique_ptr<QPrinter> pr;
  if (!QCoreApplication::instance()) {   // headless: drawn offscreen
    static int argc = 3;
    static char arg0[] = "kestra", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    new QApplication(argc, argv);
  }
  if (pdf) {
    pr = std::make_unique<QPrinter>(QPrinter::HighResolution);
    pr->setOutputFormat(QPrinter::PdfFormat);
    pr->setOutputFileName(QString::fromStdString(file));
  } else {
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(queue));
    if (info.isNull()) return nullptr;
    pr = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  pr->setResolution(PRTQT_DPI);
  pr->setFullPage(false);
  pr->setDocName(QString::fromStdString(big5toutf8(docname)));
  applysetup(*pr, s);
  return pr;
}

void prtqtjobset(const PRTJOBSET& s) { jobset = s; }
