// Painting the viewer's drawing operations through the report-text painter target of print/qt
// (its fonts and faces, text runs, box characters and pictures), with turned characters, rules
// and Code 39 bar codes; the printer list; previews and print jobs on print/qt's printers.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "langcore/big5cut.h"
#include "platform/big5conv.h"
#include "print/qt/prtqt.h"
#include "viewer/qt/vqt.h"

namespace {

// A LOGFONT of a face (Big5, cut to whole characters).
LOGFONT logfont(const std::string& face, int h, int w, int weight, bool italic) {
  LOGFONT f;
  f.height = h;
  f.width = w;
  f.weight = weight;
  f.italic = italic;
  size_t n = big5cut(face.c_str(), sizeof f.face - 1);
  std::memcpy(f.face, face.data(), n);
  return f;
}

void paintbarcode(QPainter& p, REPTARGET& t, const VDRAWOP& op) {
  VBARCODE b;
  if (!code39layout(op.text, op.x, op.y, op.w, op.h, b)) return;
  p.save();
  p.setClipRect(QRect(op.x, op.y, op.w, op.h).adjusted(0, 0, 0, b.textsize));
  for (const auto& bar : b.bars)
    p.fillRect(QRectF(bar.x - bar.width / 2.0, op.y, bar.width, op.h), Qt::black);
  // The white bands that trim the bars' ends, kept inside the box.
  p.fillRect(QRect(op.x, op.y, op.w, b.trim), Qt::white);
  p.fillRect(QRect(op.x, op.y + op.h - b.trim, op.w, b.trim), Qt::white);
  if (op.picturekind == 5 && b.textsize > 0) {
    int cw, lh;
    t.font(t.ctx, logfont("Courier New", b.textsize, b.textsize / 2, 400, false), cw, lh);
    for (size_t k = 0; k < op.text.size(); k++) {
      REPRUN run;
      run.x = b.textx[k];
      run.y = b.texty;
      run.advance = b.textsize;
      run.lineh = b.textsize;
      run.back = {255, 255, 255};
      run.opaque = true;   // legible over the bars
      t.text(t.ctx, op.text.substr(k, 1), run);
    }
  }
  p.restore();
}

// Paints the operations through an open canvas of p (its fonts kept from call to call).
void paintops(QPainter& p, PRTQTCANVAS& c, double dpi, const std::vector<VDRAWOP>& ops,
              const VIEWER& v, double scale) {
  p.save();
  p.scale(dpi / 1440, dpi / 1440);   // the painter target then works in twips
  REPTARGET& t = c.r.t;
  // a character that reads alone as it reads inside a run: one byte below 0x80, or two
  auto whole = [](const std::string& s) {
    return (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) ||
           (s.size() == 2 && static_cast<unsigned char>(s[0]) >= 0x80);
  };
  auto sameattr = [](VATTR x, const VATTR& y) {
    x.fontdirty = y.fontdirty;
    return x == y;
  };
  for (size_t k = 0; k < ops.size(); k++) {
    const VDRAWOP& op = ops[k];
    const VATTR& a = op.attr;
    REPRGB colour{a.r, a.g, a.b};
    switch (op.kind) {
      case VOpKind::Char: {
        int weight = op.joinfont ? (a.bold ? 700 : 400) : (a.bold ? 1000 : 300);
        int cw, lh;
        t.font(t.ctx, logfont(vface(v, a.face), op.fonth, op.fontw, weight, a.italic), cw, lh);
        if (op.joinfont && reptextisbox(op.text)) {
          t.box(t.ctx, op.text, op.x, op.y, op.w, op.fonth, colour);
          break;
        }
        REPRUN run;
        run.x = op.x;
        run.y = op.y;
        run.advance = op.text.size() == 2 ? op.w / 2 : op.w;
        run.lineh = op.fonth;
        run.fore = colour;
        if (a.escapement != 0 && op.text.size() == 2) {   // turned a quarter, within its cell
          p.save();
          p.translate(op.x + op.fonth, op.y - op.h);
          p.rotate(90);
          run.x = run.y = 0;
          t.text(t.ctx, op.text, run);
          p.restore();
        } else if (!whole(op.text)) {
          t.text(t.ctx, op.text, run);
        } else {
          // the characters after it drawn alike, each in the cell it would take alone, join its
          // run: a printer draws a run at once
          std::string text = op.text;
          while (k + 1 < ops.size()) {
            const VDRAWOP& n = ops[k + 1];
            int adv = n.text.size() == 2 ? n.w / 2 : n.w;
            if (n.kind != VOpKind::Char || !whole(n.text) || n.joinfont != op.joinfont ||
                n.fontw != op.fontw || n.fonth != op.fonth || n.y != op.y || adv != run.advance ||
                n.x != op.x + static_cast<int>(text.size()) * run.advance || !sameattr(n.attr, a) ||
                (n.attr.escapement != 0 && n.text.size() == 2) || (n.joinfont && reptextisbox(n.text)))
              break;
            text += n.text;
            k++;
          }
          t.text(t.ctx, text, run);
        }
        break;
      }
      case VOpKind::Line:
        p.setPen(QPen(QColor(a.r, a.g, a.b), 0));
        p.drawLine(op.x, op.y, op.x + op.w, op.y);
        break;
      case VOpKind::Picture: {
        REPPICTURE pic;
        pic.kind = 'C';
        pic.mode = op.picturekind;
        pic.height = pic.width = 1;
        pic.name = op.text;
        if (op.picturekind <= 2) {
          t.picture(t.ctx, pic, op.x, op.y, op.w, op.h);
          break;
        }
        // At its own size a picture's pixel is 15 twips (times the pass's scale).
        double k = 15 * (scale > 0 ? scale : 1);
        p.save();
        p.translate(op.x, op.y);
        p.scale(k, k);
        t.picture(t.ctx, pic, 0, 0, static_cast<int>(std::ceil(op.w / k)), static_cast<int>(std::ceil(op.h / k)));
        p.restore();
        break;
      }
      case VOpKind::BarCode:
        paintbarcode(p, t, op);
        break;
    }
  }
  p.restore();
}

}  // namespace

void vqtpaint(QPainter& p, double dpi, const std::vector<VDRAWOP>& ops, const VIEWER& v,
              double scale) {
  PRTQTCANVAS c;
  prtqtcanvasopen(c, &p, 1440, nullptr);
  prtqtcanvasinterlaced(c);
  paintops(p, c, dpi, ops, v, scale);
  prtqtcanvasclose(c);
}

std::vector<std::string> vqtprinters() {
  prtqtlistinit();
  std::vector<std::string> list;
  const char* nopdf = std::getenv("KST_NOPDFPRINTER");
  for (int i = 0; i < printercount(); i++) {
    const PRINTERENTRY* e = printerentry(i);
    if (e->pdf && nopdf && *nopdf == '1') continue;
    list.push_back(e->name);
  }
  return list;
}

int vqtdefaultprinter(const std::vector<std::string>& list) {
  if (list.empty()) return -1;
  std::string def = prtqtdefaultqueue();
  for (size_t i = 0; i < list.size(); i++) {
    const PRINTERENTRY* e = printerentry(printerfind(list[i].c_str()) - 1);
    if (e && !def.empty() && e->queue == def) return static_cast<int>(i);
  }
  return 0;
}

void vqtpagesize(VIEWER& v, const std::string& printer) {
  const PRINTERENTRY* e = printerentry(printerfind(printer.c_str()) - 1);
  PRINTSETUP s = e && e->setup ? *e->setup : PRINTSETUP{};
  QRect r = prtqtlayout(s).paintRectPixels(PRTQT_DPI);
  v.pagewidthpx = r.width();
  v.pageheightpx = r.height();
  v.dpix = v.dpiy = PRTQT_DPI;
}

QImage vqtpreview(VIEWER& v) {
  int w, h;
  vpagepixels(v, w, h);
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  std::vector<VDRAWOP> ops;
  int page = std::clamp(v.curpage, 1, std::max(1, v.pagecount()));
  VMETRICS m = vmetrics(v, true, w, 96);
  int from, to;
  const std::vector<std::string>& lines = vpagelines(v, page, from, to);
  vdrawpage(lines, from, to, m, v.attr, v.fontfromtext, ops);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  vqtpaint(p, 96, ops, v, m.scale);
  return img;
}

int vqtprint(VIEWER& v, const std::string& printer, int from, int to, int copies,
             const std::function<bool(int)>& progress, std::vector<std::string>* pdfs) {
  if (from > to) std::swap(from, to);
  from = std::max(from, 1);
  const PRINTERENTRY* e = printerentry(printerfind(printer.c_str()) - 1);
  if (!e) return -1;
  PRINTSETUP setup = e->setup ? *e->setup : PRINTSETUP{};
  setup.copies = 1;   // every copy is a job of its own
  std::string title = std::string("\xB3\xF8\xAA\xED\xA6" "C\xA6L ") + v.opt.file;
  VMETRICS m = vmetrics(v, false);
  int printed = 0;
  std::vector<VDRAWOP> ops;   // one page's drawing state, reused page after page
  for (int c = 0; c < copies; c++) {
    std::string file = e->pdf ? prtqtpdfname() : std::string();
    std::unique_ptr<QPrinter> pr = prtqtnewprinter(e->pdf, e->queue, file, setup, title);
    QPainter p;
    if (!pr || !p.begin(pr.get())) return printed ? printed : -1;
    if (pdfs && e->pdf) pdfs->push_back(file);
    PRTQTCANVAS canvas;   // one drawing state for the job: its fonts are made once
    prtqtcanvasopen(canvas, &p, 1440, nullptr);
    prtqtcanvasinterlaced(canvas);
    bool stop = false;
    // pages found as they print: the page just found needs no second read
    for (int page = from; page <= to && vfindpages(v, page) >= page; page++) {
      if (progress && !progress(printed)) {   // messages run; a cancel stops the pages
        stop = true;
        break;
      }
      if (page > from) pr->newPage();
      ops.clear();
      int a, b;
      const std::vector<std::string>& lines = vpagelines(v, page, a, b);
      vdrawpage(lines, a, b, m, v.attr, v.fontfromtext, ops);
      paintops(p, canvas, pr->resolution(), ops, v, 1);
      printed++;
    }
    prtqtcanvasclose(canvas);
    p.end();
    if (stop) break;
  }
  return printed;
}
