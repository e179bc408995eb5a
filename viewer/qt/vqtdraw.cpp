// Painting the viewer's drawing operations with Qt: faces, turned characters, rules, pictures
// and Code 39 bar codes; the printer list; previews and print jobs.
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

#include "modules/gifread.h"
#include "platform/big5conv.h"
#include "viewer/qt/vqt.h"

namespace {

QString qs(std::string_view big5) { return QString::fromStdString(big5toutf8(big5)); }

// A face name of the report (Big5) as a family this machine has.
QString family(const std::string& face) {
  static std::map<std::string, QString> cache;
  auto it = cache.find(face);
  if (it != cache.end()) return it->second;
  QString want = qs(face);
  QStringList have = QFontDatabase::families();
  auto pick = [&](std::initializer_list<const char*> names) -> QString {
    for (const char* n : names)
      if (have.contains(QString::fromUtf8(n), Qt::CaseInsensitive)) return QString::fromUtf8(n);
    return {};
  };
  QString f;
  if (have.contains(want, Qt::CaseInsensitive)) f = want;
  else if (want.contains(QString::fromUtf8("楷"))) f = pick({"AR PL UKai TW", "AR PL UMing TW", "Noto Serif CJK TC"});
  else if (want.startsWith("Courier", Qt::CaseInsensitive)) f = pick({"Liberation Mono", "DejaVu Sans Mono"});
  if (f.isEmpty()) f = pick({"AR PL UMing TW", "AR PL UMing TW MBE", "Noto Serif CJK TC", "Noto Sans CJK TC"});
  if (f.isEmpty()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  cache[face] = f;
  return f;
}

// The font of a character: height h and average (one-byte) width w in twips.
QFont makefont(const QString& fam, int h, int w, bool bold, bool italic, int weight = -1) {
  QFont f(fam);
  f.setPixelSize(std::max(1, h));
  f.setItalic(italic);
  f.setWeight(weight >= 0 ? QFont::Weight(weight) : bold ? QFont::Black : QFont::Light);
  f.setStyleStrategy(QFont::PreferDefault);
  double half = QFontMetricsF(f).horizontalAdvance(QString::fromUtf8("中")) / 2;
  if (half > 0 && w > 0) f.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * w / half)), 1, 4000));
  return f;
}

void paintbarcode(QPainter& p, const VDRAWOP& op) {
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
    QFont f = makefont(family("Courier New"), b.textsize, b.textsize, false, false, QFont::Normal);
    p.setFont(f);
    p.setPen(Qt::black);
    double ascent = QFontMetricsF(f).ascent();
    for (size_t k = 0; k < op.text.size(); k++)
      p.drawText(QPointF(b.textx[k], b.texty + ascent), QString(QChar(op.text[k])));
  }
  p.restore();
}

void paintpicture(QPainter& p, const VDRAWOP& op, double scale) {
  if (!QFileInfo::exists(QString::fromStdString(big5toutf8(op.text)))) return;
  QImage img = vqtpicture(op.text);
  QRect box(op.x, op.y, op.w, op.h);
  if (!img.isNull()) {
    if (op.picturekind <= 2) {
      p.drawImage(box, img);
    } else {
      p.save();
      p.setClipRect(box);
      double px = 15 * scale;   // twips a pixel
      p.drawImage(QRectF(op.x, op.y, img.width() * px, img.height() * px), img);
      p.restore();
    }
  }
  if (op.picturekind == 1 || op.picturekind == 3) {
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(op.attr.r, op.attr.g, op.attr.b), 0));
    p.drawRect(box);
    p.restore();
  }
}

}  // namespace

QImage vqtpicture(const std::string& name) {
  QString path = QString::fromStdString(big5toutf8(name));
  QString ext = QFileInfo(path).suffix().toLower();
  if (ext == "gif") {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    GIFIMAGE g;
    int rc = gifdecode(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), g);
    if (rc != GIFOK) return {};
    QImage img(g.width, g.height, QImage::Format_Indexed8);
    const uint8_t* table = g.localcolors ? g.local : g.global;
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; i++) colours[i] = qRgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
    img.setColorTable(colours);
    for (int y = 0; y < g.height; y++)
      memcpy(img.scanLine(y), g.pixels.data() + size_t(y) * g.width, g.width);
    return img;
  }
  if (ext != "bmp" && ext != "ico" && ext != "jpg" && ext != "jpeg") return {};
  QImageReader r(path);
  r.setDecideFormatFromContent(false);
  QSize s = r.size();
  if (s.isValid() && double(s.width()) * s.height() > 64e6) return {};   // an absurd size
  return r.read();
}

void vqtpaint(QPainter& p, double dpi, const std::vector<VDRAWOP>& ops, const VIEWER& v,
              double scale) {
  p.save();
  p.scale(dpi / 1440, dpi / 1440);
  p.setBackgroundMode(Qt::TransparentMode);
  QString lastfam;
  QFont font;
  int lastkey[5] = {-1, -1, -1, -1, -1};
  for (const auto& op : ops) {
    const VATTR& a = op.attr;
    QColor colour(a.r, a.g, a.b);
    switch (op.kind) {
      case VOpKind::Char: {
        QString fam = family(vface(v, a.face));
        int key[5] = {op.fonth, op.fontw, a.bold, a.italic, op.joinfont};
        if (fam != lastfam || memcmp(key, lastkey, sizeof key) != 0) {
          font = makefont(fam, op.fonth, op.fontw, a.bold, a.italic,
                          op.joinfont ? (a.bold ? QFont::Bold : QFont::Normal) : -1);
          lastfam = fam;
          memcpy(lastkey, key, sizeof key);
        }
        p.setFont(font);
        p.setPen(colour);
        QString text;
        unsigned char c = static_cast<unsigned char>(op.text[0]);
        text = op.text.size() == 2 || c >= 0x80 ? qs(op.text) : QString(QChar(c));
        double ascent = QFontMetricsF(font).ascent();
        if (a.escapement != 0 && op.text.size() == 2) {
          p.save();
          p.translate(op.x + op.fonth, op.y - op.fonth);
          p.rotate(90);
          p.drawText(QPointF(0, ascent), text);
          p.restore();
        } else {
          p.drawText(QPointF(op.x, op.y + ascent), text);
        }
        break;
      }
      case VOpKind::Line:
        p.setPen(QPen(colour, 0));
        p.drawLine(op.x, op.y, op.x + op.w, op.y);
        break;
      case VOpKind::Picture:
        paintpicture(p, op, scale);
        break;
      case VOpKind::BarCode:
        paintbarcode(p, op);
        break;
    }
  }
  p.restore();
}

std::vector<std::string> vqtprinters() {
  std::vector<std::string> list;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) list.push_back(utf8tobig5(n.toStdString()));
  const char* nopdf = std::getenv("KST_NOPDFPRINTER");
  if (!(nopdf && *nopdf == '1')) list.push_back(VQT_PDFPRINTER);
  return list;
}

int vqtdefaultprinter(const std::vector<std::string>& printers) {
  if (printers.empty()) return -1;
  std::string def = utf8tobig5(QPrinterInfo::defaultPrinterName().toStdString());
  for (size_t i = 0; i < printers.size(); i++)
    if (!def.empty() && printers[i] == def) return static_cast<int>(i);
  return 0;
}

namespace {

constexpr int PDFDPI = 600;

QPageLayout pdflayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

}  // namespace

void vqtpagesize(VIEWER& v, const std::string& printer) {
  QRect r;
  int dpi = PDFDPI;
  if (printer == VQT_PDFPRINTER) {
    r = pdflayout().paintRectPixels(dpi);
  } else {
    QPrinter pr(QPrinter::HighResolution);
    pr.setPrinterName(QString::fromStdString(big5toutf8(printer)));
    dpi = pr.resolution();
    r = pr.pageLayout().paintRectPixels(dpi);
  }
  v.pagewidthpx = r.width();
  v.pageheightpx = r.height();
  v.dpix = v.dpiy = dpi;
}

QImage vqtpreview(VIEWER& v) {
  int w = static_cast<int>(vround(v.zoom.value() * 1410));
  double hpx = v.pagewidthpx > 0 ? v.zoom.value() * 1410 / v.pagewidthpx * v.pageheightpx * v.dpix / v.dpiy : w * 1.414;
  QImage img(w, std::max(1, static_cast<int>(vround(hpx))), QImage::Format_RGB32);
  img.fill(Qt::white);
  std::vector<VDRAWOP> ops;
  int page = std::clamp(v.curpage, 1, std::max(1, v.pagecount()));
  VMETRICS m = vmetrics(v, true, w, 96);
  vdrawpage(v.lines, v.pageends[page - 1], v.pageends[page], m, v.attr, v.fontfromtext, ops);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  vqtpaint(p, 96, ops, v, m.scale);
  return img;
}

int vqtprint(VIEWER& v, const std::string& printer, int from, int to, int copies,
             const std::function<bool(int)>& progress, std::vector<std::string>* pdfs) {
  if (from > to) std::swap(from, to);
  from = std::max(from, 1);
  to = std::min(to, v.pagecount());
  QString title = qs(std::string("\xB3\xF8\xAA\xED\xA6" "C\xA6L ") + v.opt.file);
  VMETRICS m = vmetrics(v, false);
  int printed = 0;
  static int jobs = 0;
  for (int c = 0; c < copies; c++) {
    std::unique_ptr<QPagedPaintDevice> dev;
    double dpi = PDFDPI;
    if (printer == VQT_PDFPRINTER) {
      QString path = QDir::temp().filePath(QString("TOL-VEN-%1-%2.pdf").arg(QCoreApplication::applicationPid()).arg(++jobs));
      auto w = std::make_unique<QPdfWriter>(path);
      w->setResolution(PDFDPI);
      w->setPageLayout(pdflayout());
      w->setTitle(title);
      w->setCreator("TOL-VEN");
      if (pdfs) pdfs->push_back(path.toStdString());
      dev = std::move(w);
    } else {
      auto pr = std::make_unique<QPrinter>(QPrinter::HighResolution);
      pr->setPrinterName(QString::fromStdString(big5toutf8(printer)));
      pr->setDocName(title);
      dpi = pr->resolution();
      dev = std::move(pr);
    }
    QPainter p;
    if (!p.begin(dev.get())) return printed ? printed : -1;
    bool stop = false;
    for (int page = from; page <= to; page++) {
      if (progress && !progress(printed)) {   // messages run; a cancel stops the pages
        stop = true;
        break;
      }
      if (page > from) dev->newPage();
      std::vector<VDRAWOP> ops;
      vdrawpage(v.lines, v.pageends[page - 1], v.pageends[page], m, v.attr, v.fontfromtext, ops);
      vqtpaint(p, dpi, ops, v);
      printed++;
    }
    p.end();
    if (stop) break;
  }
  return printed;
}
