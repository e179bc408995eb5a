// The Qt 6 backend: windows are QWidgets with frames of our own, panes paint a backing image,
// one application event filter turns input into our messages. Qt callbacks only queue
// messages or paint images; program code runs when the program polls.
#include "platform/qt/pqt.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>
#include <QColorDialog>
#include <QCursor>
#include <QFontDialog>
#include <QMenu>
#include <QMenuBar>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QPen>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QSessionManager>
#include <QInputMethod>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/big5conv.h"

namespace {

QString fromb5(const char* s, size_t n) {
  return QString::fromStdString(big5toutf8(std::string_view(s ? s : "", s ? n : 0)));
}
QString fromb5(const char* s) { return fromb5(s, s ? std::strlen(s) : 0); }
QColor qcol(PCOLOR c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }

void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v & 255);
  s[at + 1] = char((v >> 8) & 255);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

// A picture as a device-independent bitmap of 24 bits a pixel: the 40-byte information header,
// then the rows from the bottom up, each padded to 4 bytes.
std::string dibof(const QImage& image) {
  QImage img = image.convertToFormat(QImage::Format_RGB888);
  uint32_t w = uint32_t(img.width()), h = uint32_t(img.height()), row = (w * 3 + 3) / 4 * 4;
  std::string d(40 + size_t(row) * h, '\0');
  put32(d, 0, 40);
  put32(d, 4, w);
  put32(d, 8, h);
  put16(d, 12, 1);
  put16(d, 14, 24);
  put32(d, 20, row * h);
  put32(d, 24, 2835);   // 72 dots an inch
  put32(d, 28, 2835);
  for (uint32_t y = 0; y < h; y++) {
    const uchar* src = img.constScanLine(int(h - 1 - y));
    char* dst = d.data() + 40 + size_t(y) * row;
    for (uint32_t x = 0; x < w; x++) {   // blue, green, red
      dst[3 * x] = char(src[3 * x + 2]);
      dst[3 * x + 1] = char(src[3 * x + 1]);
      dst[3 * x + 2] = char(src[3 * x]);
    }
  }
  return d;
}

// A device-independent bitmap read through Qt's BMP reader behind a file header of its own
// (the bits right after the header and its colour table); null when Qt does not read it.
QImage imageofdib(const std::string& dib) {
  if (dib.size() < 40) return QImage();
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(dib[at])) | uint32_t(uint8_t(dib[at + 1])) << 8 | uint32_t(uint8_t(dib[at + 2])) << 16 |
           uint32_t(uint8_t(dib[at + 3])) << 24;
  };
  uint32_t header = u32(0), bits = uint32_t(uint8_t(dib[14])) | uint32_t(uint8_t(dib[15])) << 8;
  uint32_t used = header >= 40 ? u32(32) : 0, compression = header >= 40 ? u32(16) : 0;
  uint64_t colours = used ? used : bits <= 8 ? (uint64_t(1) << bits) : 0;
  uint64_t masks = compression == 3 && header == 40 ? 12 : 0;
  uint64_t off = 14 + uint64_t(header) + masks + colours * 4;
  if (header < 12 || off > 14 + dib.size()) return QImage();
  std::string file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, uint32_t(14 + dib.size()));
  put32(file, 10, uint32_t(off));
  file += dib;
  QImage img;
  img.loadFromData(reinterpret_cast<const uchar*>(file.data()), int(file.size()), "BMP");
  return img;
}

// The program's icon: a white K on the caption blue, drawn at the sizes a desktop asks for.
QIcon appicon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) {
    QPixmap pm(size, size);
    pm.fill(QColor(0, 0, 128));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, std::max(2, size / 8), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    int m = size / 4;
    p.drawLine(m, m, m, size - m);
    p.drawLine(size - m, m, m + size / 16, size / 2);
    p.drawLine(m + size / 8, size / 2 - size / 16, size - m, size - m);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

class QWIN;
struct QTSTATE {
  std::map<uint32_t, QWIN*> windows;
  uint32_t nextid = 1;
  QApplication* app = nullptr;   // made by pqtstart
  std::map<uint32_t, QMenu*> menus;
  std::map<uint32_t, uint32_t> menuwindow;   // menu -> the window its commands go to
  uint32_t nextmenu = 1;
  QObject* filter = nullptr;
  QTimer* blinker = nullptr;
  bool blink = true;   // the caret's phase
  bool started = false;
  bool ime = true;   // the input-method layout is active: panes take input-method text
  QWIN* keytrack = nullptr;   // a frame moved or sized by the keys and the free pointer
  QTranslator* translator = nullptr;   // Qt's own texts in Chinese, while language 1 is in use
  int wheel = 0;   // the wheel's turn not yet a whole notch (eighths of a degree)
};
QTSTATE& st() {
  static QTSTATE s;
  return s;
}

// Faces that hold the Chinese characters, tried in this order after the font's own face.
const QStringList& cjkfaces() {
  static const QStringList faces = {"AR PL UMing TW",    "AR PL UKai TW",       "Noto Serif CJK TC",
                                    "Noto Sans CJK TC",  "Source Han Serif TC", "Source Han Sans TC",
                                    "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Droid Sans Fallback"};
  return faces;
}

// Says once on stderr when none of the Chinese faces is installed: the screen cannot show them.
void cjkcheck() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  const QStringList have = QFontDatabase::families();
  for (const QString& f : cjkfaces())
    if (have.contains(f, Qt::CaseInsensitive)) return;
  std::fprintf(stderr, "KESTRA: no Chinese font is installed (%s): Chinese text cannot be shown\n",
               cjkfaces().join(", ").toUtf8().constData());
}

QFont makefont(const LOGFONT& f) {
  QFont q;
  QStringList families = {QString::fromStdString(pfontfamily(f))};
  for (const QString& c : cjkfaces())
    if (!families.contains(c)) families << c;
  q.setFamilies(families);
  q.setPixelSize(f.height ? std::abs(f.height) : 16);
  q.setWeight(f.weight >= 600 ? QFont::Bold : QFont::Normal);
  q.setItalic(f.italic);
  q.setUnderline(f.underline);
  q.setStrikeOut(f.strikeout);
  if ((f.pitchfamily & 3) == 1) q.setStyleHint(QFont::Monospace);
  return q;
}

class QWIN final : public QWidget {
 public:
  uint32_t id;
  uint32_t flags;
  uint32_t parentid;
  QString caption;
  bool active = true;
  QImage image;                  // the pane's pixels
  int cw = 8, chh = 17;
  bool caretmade = false, caretshown = false;
  QRect caretrect;
  QScrollBar* vbar = nullptr;
  QScrollBar* hbar = nullptr;
  QMenuBar* bar = nullptr;
  PSHOW zoom = PS_RESTORE;       // a child frame's state: restored, maximized or minimized
  // Mouse on a child frame's caption or border: where the press was, the frame's geometry then,
  // and whether the program let the frame follow the pointer (wintrack).
  bool pressed = false, tracking = false, sizing = false;
  bool grabbed = false;          // dragged by a press on what the frame holds (a box's pane)
  bool keyboard = false;         // tracking without a held button: keys, pointer, a click ends
  QPoint pressat;
  QRect pressgeom;
  int fitpending = 0;            // a top-level window came back from maximized: tries left to
                                 // fit its frame
  QRect maxgeom;                 // its geometry while last maximized
  QTimer* fittimer = nullptr;    // fits the frame once the geometry has stopped changing

  QWIN(uint32_t id_, uint32_t flags_, uint32_t parentid_, QWidget* parent)
      : QWidget(parent), id(id_), flags(flags_), parentid(parentid_) {
    setAttribute(Qt::WA_OpaquePaintEvent, (flags & PWF_PANE) != 0);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, (flags & PWF_PANE) != 0 && st().ime);
    if (flags & PWF_VSCROLL) vbar = makebar(Qt::Vertical);
    if (flags & PWF_HSCROLL) hbar = makebar(Qt::Horizontal);
  }

  QScrollBar* makebar(Qt::Orientation o) {
    auto* b = new QScrollBar(o, this);
    b->setRange(0, 10000);
    b->setFocusPolicy(Qt::NoFocus);
    uint32_t me = id;
    bool vertical = o == Qt::Vertical;
    QObject::connect(b, &QAbstractSlider::actionTriggered, b, [me, vertical, b](int action) {
      int code = -1;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = 0; break;
        case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
        case QAbstractSlider::SliderPageStepSub: code = 2; break;
        case QAbstractSlider::SliderPageStepAdd: code = 3; break;
        case QAbstractSlider::SliderMove: code = 4; break;
        case QAbstractSlider::SliderToMinimum: code = 6; break;
        case QAbstractSlider::SliderToMaximum: code = 7; break;
      }
      if (code < 0) return;
      PMSG m;
      m.kind = vertical ? PM_VSCROLL : PM_HSCROLL;
      m.window = me;
      m.key = code;
      m.ch = b->sliderPosition();
      pmsgpost(m);
    });
    return b;
  }

  // Child frames are drawn here; a top-level window has the desktop's title bar and border.
  bool ownframe() const { return !isWindow(); }
  int frame() const { return (flags & PWF_FRAME) && ownframe() ? PFRAME : 0; }
  int captionh() const { return (flags & PWF_CAPTION) && ownframe() ? PCAPTION : 0; }
  // The caption's buttons from the right: close, maximize or restore, minimize.
  QRect capbutton(int k) const {
    int bw = PCAPTION - 4, top = frame() + 2;
    return QRect(width() - frame() - 2 - (k + 1) * (bw + 2), top, bw, PCAPTION - 4);
  }
  void postsys(int code) {
    PMSG m;
    m.kind = PM_SYSCOMMAND;
    m.window = id;
    m.key = code;
    pmsgpost(m);
  }
  // Follows the pointer from the press: the frame moves, or its bottom right corner does.
  void follow(QPoint global) {
    QPoint d = global - pressat;
    if (sizing) {
      QSize z = pressgeom.size() + QSize(d.x(), d.y());
      setGeometry(QRect(pressgeom.topLeft(), z.expandedTo(QSize(4 * PCAPTION, PCAPTION + 2 * frame()))));
    } else {
      move(pressgeom.topLeft() + d);
    }
  }
  QRect clientrect() const {
    int f = frame();
    int barh = bar ? bar->sizeHint().height() : 0;
    int w = width() - 2 * f - (vbar ? PSCROLL : 0), h = height() - 2 * f - captionh() - barh - (hbar ? PSCROLL : 0);
    return QRect(f, f + captionh() + barh, std::max(0, w), std::max(0, h));
  }

  void layoutbars() {
    QRect c = clientrect();
    if (bar) bar->setGeometry(frame(), frame() + captionh(), width() - 2 * frame(), bar->sizeHint().height());
    if (vbar) vbar->setGeometry(c.right() + 1, c.top(), PSCROLL, c.height());
    if (hbar) hbar->setGeometry(c.left(), c.bottom() + 1, c.width(), PSCROLL);
  }

  // The pane's pixels, at the screen's device pixel ratio. The image never shrinks, so a pane
  // made smaller and then larger again shows what it showed; the bands it never had are asked
  // of the program with a repaint that erases only them.
  void fitimage() {
    if (!(flags & PWF_PANE)) return;
    qreal dpr = devicePixelRatioF();
    QSize s = (QSizeF(clientrect().size().expandedTo(QSize(1, 1))) * dpr).toSize();
    bool same = !image.isNull() && image.devicePixelRatio() == dpr;
    if (same && image.width() >= s.width() && image.height() >= s.height()) return;
    if (same) s = s.expandedTo(image.size());
    QImage n(s, QImage::Format_RGB32);
    n.setDevicePixelRatio(dpr);
    n.fill(QColor(192, 192, 192));
    bool had = !image.isNull();
    QSize old = had ? (QSizeF(image.size()) / image.devicePixelRatio()).toSize() : QSize();
    if (had) {
      QPainter p(&n);
      p.drawImage(QPointF(0, 0), image);
    }
    image = n;
    if (!had) return;
    QSize now = (QSizeF(s) / dpr).toSize();
    if (now.width() > old.width()) pmsgpostpaint(id, true, PRECT{old.width(), 0, now.width(), now.height()});
    if (now.height() > old.height()) pmsgpostpaint(id, true, PRECT{0, old.height(), now.width(), now.height()});
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    notemaxgeom();
    if (fitpending) fitlater();
    layoutbars();
    PMSG m;
    m.kind = PM_SIZE;
    m.window = id;
    m.x = clientrect().width();
    m.y = clientrect().height();
    pmsgpost(m);
    fitimage();   // its repaint comes after the size, so it paints the new cells
  }
  void moveEvent(QMoveEvent*) override {
    notemaxgeom();
    if (fitpending) fitlater();
    PMSG m;
    m.kind = PM_MOVE;
    m.window = id;
    m.x = x();
    m.y = y();
    pmsgpost(m);
  }
  // A top-level window restored from maximized comes back to its normal geometry, which the
  // desktop's frame must fit on the screen with: the frame is moved (and, when larger than the
  // screen, sized) into the available area once the window manager has placed it.
  void statechange(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange && isWindow()) {
      auto old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
      bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
      if ((old & Qt::WindowMaximized) && normal) {
        fitpending = 3;
        fitlater();
      }
    }
  }
  // The window manager restores in steps (the place, then the size): the frame is judged only
  // when no move or size has come for a while, never in between.
  void fitlater() {
    if (!fittimer) {
      fittimer = new QTimer(this);
      fittimer->setSingleShot(true);
      QObject::connect(fittimer, &QTimer::timeout, this, [this] { fitframe(); });
    }
    fittimer->start(150);
  }
  void notemaxgeom() {   // a maximized frame fills the screen's available area
    QScreen* sc = screen();
    if (isWindow() && (windowState() & Qt::WindowMaximized) && sc &&
        frameGeometry().size() == sc->availableGeometry().size())
      maxgeom = geometry();
  }
  void fitframe() {
    if (!fitpending || !isWindow() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) return;
    QRect f = frameGeometry(), g = geometry();
    QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
    // No frame known yet, or the state changed before the window manager's new geometry came
    // (the restored frame's borders around the maximized geometry): the next move or size tries again.
    if (!sc || f == g || g == maxgeom) return;
    QRect avail = sc->availableGeometry();
    if (avail.contains(f)) {
      fitpending = 0;
      return;
    }
    fitpending--;   // the frame the window manager reports may still be the maximized one's:
                    // at least our own border and caption, and the next move or size looks again
    QMargins m(std::max(g.left() - f.left(), 2 * PFRAME), std::max(g.top() - f.top(), 2 * PFRAME + PCAPTION),
               std::max(f.right() - g.right(), 2 * PFRAME), std::max(f.bottom() - g.bottom(), 2 * PFRAME));
    f = g.marginsAdded(m);
    QRect n(f.topLeft(), f.size().boundedTo(avail.size()));
    if (n.right() > avail.right()) n.moveRight(avail.right());
    if (n.bottom() > avail.bottom()) n.moveBottom(avail.bottom());
    if (n.left() < avail.left()) n.moveLeft(avail.left());
    if (n.top() < avail.top()) n.moveTop(avail.top());
    setGeometry(n.marginsRemoved(m));
  }
  // A child frame: the caption's buttons ask for minimize, maximize or restore and close; a press
  // elsewhere on the caption asks to move, on the border to size; the press also tells the
  // program the window was clicked (activation).
  void mousePressEvent(QMouseEvent* e) override {
    if (keyboard) return endtracking(true);
    if (!ownframe() || !(flags & PWF_FRAME) || e->button() != Qt::LeftButton) return;
    QPoint at = e->position().toPoint();
    PMSG click;
    click.kind = PM_LBUTTONDOWN;
    click.window = id;
    click.x = at.x();
    click.y = at.y();
    pmsgpost(click);
    if (captionh()) {
      if (at.y() < frame() + captionh() && at.x() < frame() + PCAPTION) return postsys(PSC_MOUSEMENU);
      if (capbutton(0).contains(at)) return postsys(PSC_CLOSE);
      if (capbutton(1).contains(at)) return postsys(zoom == PS_MAXIMIZE ? PSC_RESTORE : PSC_MAXIMIZE);
      if (capbutton(2).contains(at)) return postsys(zoom == PS_MINIMIZE ? PSC_RESTORE : PSC_MINIMIZE);
    }
    pressed = true;
    tracking = false;
    pressat = e->globalPosition().toPoint();
    pressgeom = geometry();
    sizing = at.y() >= frame() + captionh() || at.x() < frame() || at.x() >= width() - frame();
    postsys(sizing ? PSC_SIZE : PSC_MOVE);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPoint at = e->position().toPoint();
    if (ownframe() && captionh() && at.y() < frame() + captionh() && at.x() < capbutton(2).left())
      postsys(zoom == PS_MAXIMIZE ? PSC_RESTORE : PSC_MAXIMIZE);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (tracking) follow(e->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (keyboard) return;
    if (tracking) follow(e->globalPosition().toPoint());
    pressed = tracking = false;
    if (grabbed) releaseMouse();
    grabbed = false;
  }
 public:
  // Tracking from the system menu or the keys: the arrows move (or size) by 8 pixels, Enter or
  // a click keeps the place, Esc goes back.
  void starttracking(bool size) {
    sizing = size;
    tracking = keyboard = true;
    pressat = QCursor::pos();
    pressgeom = geometry();
    st().keytrack = this;
    grabMouse();
    grabKeyboard();
  }
  void endtracking(bool keep) {
    if (!keep) setGeometry(pressgeom);
    tracking = keyboard = pressed = false;
    if (st().keytrack == this) st().keytrack = nullptr;
    releaseMouse();
    releaseKeyboard();
  }
  void trackkey(int key) {
    QPoint step(key == Qt::Key_Left ? -8 : key == Qt::Key_Right ? 8 : 0, key == Qt::Key_Up ? -8 : key == Qt::Key_Down ? 8 : 0);
    if (!step.isNull()) {
      pressat -= step;
      follow(QCursor::pos());
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      endtracking(key != Qt::Key_Escape);
    }
  }
 protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange && isWindow()) {
      PMSG m;
      m.kind = PM_ACTIVATE;
      m.window = id;
      m.key = isActiveWindow() ? 1 : 0;
      pmsgpost(m);
    }
    statechange(e);
    QWidget::changeEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();   // the program decides
    PMSG m;
    m.kind = PM_CLOSE;
    m.window = id;
    pmsgpost(m);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (flags & (PWF_FRAME | PWF_CAPTION)) {
      p.fillRect(rect(), QColor(192, 192, 192));
      p.setPen(QColor(255, 255, 255));
      p.drawLine(0, 0, width() - 1, 0);
      p.drawLine(0, 0, 0, height() - 1);
      p.setPen(QColor(64, 64, 64));
      p.drawLine(width() - 1, 0, width() - 1, height() - 1);
      p.drawLine(0, height() - 1, width() - 1, height() - 1);
      if (captionh()) {
        QRect cap(frame(), frame(), width() - 2 * frame(), PCAPTION);
        p.fillRect(cap, active ? QColor(0, 0, 128) : QColor(128, 128, 128));
        p.setPen(Qt::white);
        p.drawText(cap.adjusted(4, 0, -3 * PCAPTION, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
        for (int k = 0; k < 3; k++) {
          QRect b = capbutton(k);
          p.fillRect(b, QColor(192, 192, 192));
          p.setPen(QColor(255, 255, 255));
          p.drawLine(b.topLeft(), b.topRight());
          p.drawLine(b.topLeft(), b.bottomLeft());
          p.setPen(QColor(64, 64, 64));
          p.drawLine(b.bottomLeft(), b.bottomRight());
          p.drawLine(b.topRight(), b.bottomRight());
          p.setPen(Qt::black);
          QRect g = b.adjusted(4, 3, -4, -3);
          if (k == 0) {
            p.drawLine(g.topLeft(), g.bottomRight());
            p.drawLine(g.topRight(), g.bottomLeft());
          } else if (k == 1 && zoom == PS_MAXIMIZE) {
            p.drawRect(g.adjusted(0, 3, -3, 0));
            p.drawLine(g.left() + 3, g.top(), g.right(), g.top());
            p.drawLine(g.right(), g.top(), g.right(), g.bottom() - 3);
          } else if (k == 1) {
            p.drawRect(g);
            p.drawLine(g.left(), g.top() + 1, g.right(), g.top() + 1);
          } else {
            p.drawLine(g.left(), g.bottom(), g.right(), g.bottom());
          }
        }
      }
    }
    if (flags & PWF_PANE) {
      QRect c = clientrect();
      qreal dpr = image.devicePixelRatio();
      p.drawImage(QRectF(c), image, QRectF(0, 0, c.width() * dpr, c.height() * dpr));
      if (caretmade && caretshown && st().blink) {   // inverts what it covers: the text stays legible
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(caretrect.translated(c.topLeft()), Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      firstframe();
    }
  }
  // KST_FIRSTFRAME set: the first paint of a pane of a top-level window (the main window; the
  // echo window is a dialog) says so on stderr, for the start-up benchmark.
  void firstframe() {
    static bool told = false;
    if (told || window()->windowType() != Qt::Window || !std::getenv("KST_FIRSTFRAME")) return;
    told = true;
    std::fputs("KESTRA: first frame\n", stderr);
    std::fflush(stderr);
  }
};

QWIN* find(uint32_t id) {
  auto it = st().windows.find(id);
  return it == st().windows.end() ? nullptr : it->second;
}

// The widget that holds a window's children: its client origin is the parent's frame offset.
QPoint clientorigin(QWIN* w) { return w ? w->clientrect().topLeft() : QPoint(0, 0); }

// Key events: named keys and letters with Ctrl or Alt by name, characters as bytes.
const char* keyname(int key) {
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return "ENTER";
    case Qt::Key_Escape: return "ESC";
    case Qt::Key_Tab: case Qt::Key_Backtab: return "TAB";
    case Qt::Key_Backspace: return "BACKSPACE";
    case Qt::Key_PageUp: return "PGUP";
    case Qt::Key_PageDown: return "PGDN";
    case Qt::Key_End: return "END";
    case Qt::Key_Home: return "HOME";
    case Qt::Key_Left: return "LEFT";
    case Qt::Key_Up: return "UP";
    case Qt::Key_Right: return "RIGHT";
    case Qt::Key_Down: return "DOWN";
    case Qt::Key_Insert: return "INS";
    case Qt::Key_Delete: return "DEL";
  }
  return nullptr;
}

void postbytes(const QString& text) {
  std::string b5 = utf8tobig5(text.toStdString());
  for (unsigned char c : b5) {
    PMSG m;
    m.kind = PM_CHAR;
    m.ch = c;
    pmsgpost(m);
  }
}

void postkey(QKeyEvent* e) {
  int key = e->key();
  auto mods = e->modifiers();
  std::string prefix;
  if (mods & Qt::ControlModifier) prefix += "CTRL-";
  if (mods & Qt::AltModifier) prefix += "ALT-";
  std::string name;
  if (key == Qt::Key_Space && (mods & Qt::AltModifier)) {
    name = "<ALT-SPACE>";
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    name = "<" + prefix + "F" + std::to_string(key - Qt::Key_F1 + 1) + ">";
  } else if (const char* n = keyname(key)) {
    if (mods & Qt::ShiftModifier) prefix = "SHIFT-" + prefix;
    name = "<" + prefix + n + ">";
  } else if (key >= Qt::Key_A && key <= Qt::Key_Z && !prefix.empty()) {
    name = "<" + prefix + char('A' + key - Qt::Key_A) + ">";
  } else {
    QString t = e->text();
    if (t.isEmpty()) return;
    if (t.size() == 1 && t[0].unicode() >= 0x20 && t[0].unicode() < 0x7F) {
      name = std::string(1, char(t[0].unicode()));
    } else {
      postbytes(t);
      return;
    }
  }
  PMSG m[2];
  int n = 0;
  if (!pkeymessages(name, m, &n)) return;
  for (int i = 0; i < n; i++) {
    m[i].repeat = 1;   // every auto-repeated press comes as an event of its own
    pmsgpost(m[i]);
  }
}

QWIN* ourwindow(QObject* o) {
  for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget())
    for (auto& [id, q] : st().windows)
      if (q == w) return q;
  return nullptr;
}

class FILTER final : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (QWIN* t = st().keytrack; t && e->type() == QEvent::KeyPress) {
      t->trackkey(static_cast<QKeyEvent*>(e)->key());
      return true;
    }
    // Native modal dialogs and popups keep their own input.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    switch (e->type()) {
      case QEvent::KeyPress: {
        if (!ourwindow(o)) return false;
        postkey(static_cast<QKeyEvent*>(e));
        return true;
      }
      case QEvent::KeyRelease:
        return ourwindow(o) != nullptr;
      case QEvent::InputMethod: {
        if (!ourwindow(o)) return false;
        postbytes(static_cast<QInputMethodEvent*>(e)->commitString());
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        QWIN* w = dynamic_cast<QWIN*>(o);
        if (!w || !(w->flags & PWF_PANE)) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton) return true;   // middle, back, forward
        PMSG m;
        m.window = w->id;
        QPoint p = me->position().toPoint() - w->clientrect().topLeft();
        m.x = p.x();
        m.y = p.y();
        bool right = me->button() == Qt::RightButton;
        m.kind = e->type() == QEvent::MouseButtonDblClick ? PM_LBUTTONDBL
                 : e->type() == QEvent::MouseButtonRelease ? PM_LBUTTONUP
                 : right ? PM_RBUTTONDOWN : PM_LBUTTONDOWN;
        if (right && m.kind != PM_RBUTTONDOWN) return true;
        pmsgpost(m);
        return true;
      }
      case QEvent::Wheel: {   // over a pane: lines up or down, as its scroll bar's arrows give them
        QWIN* w = dynamic_cast<QWIN*>(o);
        if (!w || !(w->flags & PWF_PANE)) return false;
        int& turn = st().wheel;
        turn += static_cast<QWheelEvent*>(e)->angleDelta().y();
        int notches = turn / 120;
        turn -= notches * 120;
        if (notches == 0) return true;
        PMSG m;
        m.kind = PM_VSCROLL;
        m.window = w->id;
        m.key = notches > 0 ? 0 : 1;   // turned away from the user: up
        m.repeat = std::abs(notches) * std::max(1, QApplication::wheelScrollLines());
        pmsgpost(m);
        return true;
      }
      case QEvent::MouseMove: {   // sent while a button is held: drags
        QWIN* w = dynamic_cast<QWIN*>(o);
        if (!w || !(w->flags & PWF_PANE)) return false;
        if (!(static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton)) return true;
        QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint() - w->clientrect().topLeft();
        PMSG m;
        m.kind = PM_MOUSEMOVE;
        m.window = w->id;
        m.x = p.x();
        m.y = p.y();
        pmsgpost(m);
        return true;
      }
      default:
        return false;
    }
  }
};

class QTBACKEND final : public PUIBACKEND {
 public:
  const char* name() const override { return "qt"; }

  // Two layouts the panes can take: 1 plain keys, 2 the platform's input method.
  int kblayouts(uint32_t* out, int max) override {
    int n = 0;
    for (uint32_t id = 1; id <= 2 && n < max; id++) out[n++] = id;
    return n;
  }
  bool kblayoutime(uint32_t id) override { return id == 2; }
  uint32_t kblayoutactive() override { return st().ime ? 2 : 1; }
  void kblayoutactivate(uint32_t id) override {
    if (id != 1 && id != 2) return;
    st().ime = id == 2;
    for (auto& [k, w] : st().windows)
      if (w->flags & PWF_PANE) w->setAttribute(Qt::WA_InputMethodEnabled, st().ime);
    QGuiApplication::inputMethod()->reset();
    QGuiApplication::inputMethod()->update(Qt::ImEnabled);
  }

  uint32_t wincreate(PWINKIND kind, uint32_t parent, PRECT r, uint32_t flags, const char* caption) override {
    QWIN* p = kind == PW_CHILD ? find(parent) : nullptr;
    uint32_t id = st().nextid++;
    auto* w = new QWIN(id, flags, parent, p);
    if (kind == PW_POPUP) w->setWindowFlags(Qt::Dialog);
    w->caption = fromb5(caption);
    w->setWindowTitle(w->caption);
    st().windows[id] = w;
    setgeometry(w, r);
    w->fitimage();
    w->layoutbars();
    if (flags & PWF_VISIBLE) w->show();
    return id;
  }
  // A child's rectangle is its own in the parent's client area; a top-level window's is its
  // frame's on the screen, the desktop's border and title bar taken as ours until the window
  // manager tells them (so a window asked for the whole screen keeps its title bar on it).
  static QMargins framemargins(QWIN* w) {
    QRect f = w->frameGeometry(), g = w->geometry();
    if (f == g) return QMargins(PFRAME, PFRAME + PCAPTION, PFRAME, PFRAME);
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  }
  void setgeometry(QWIN* w, PRECT r) {
    if (!w->parentWidget()) {
      QRect c = QRect(r.left, r.top, r.width(), r.height()).marginsRemoved(framemargins(w));
      w->setGeometry(c.x(), c.y(), std::max(1, c.width()), std::max(1, c.height()));
      return;
    }
    QPoint o = clientorigin(find(w->parentid));
    w->setGeometry(r.left + o.x(), r.top + o.y(), std::max(1, r.width()), std::max(1, r.height()));
  }
  void windestroy(uint32_t id) override {
    QWIN* w = find(id);
    if (!w) return;
    for (auto it = st().windows.begin(); it != st().windows.end();) {
      if (it->second != w && w->isAncestorOf(it->second)) it = st().windows.erase(it);
      else ++it;
    }
    st().windows.erase(id);
    if (st().keytrack && (st().keytrack == w || w->isAncestorOf(st().keytrack))) st().keytrack->endtracking(true);
    w->hide();
    w->deleteLater();
  }
  void winshow(uint32_t id, PSHOW how) override {
    QWIN* w = find(id);
    if (!w) return;
    switch (how) {
      case PS_HIDE: w->hide(); break;
      case PS_SHOW: case PS_NOACTIVATE: w->show(); break;
      case PS_MAXIMIZE: if (w->isWindow()) w->showMaximized(); else w->show(); break;
      case PS_MINIMIZE:
        if (w->isWindow()) {
          w->showMinimized();
        } else if (QWidget* p = w->parentWidget()) {
          // A minimized child is its caption at the bottom left of its parent.
          int h = PCAPTION + 2 * w->frame();
          w->setGeometry(0, p->height() - h, 10 * PCAPTION, h);
          w->show();
        }
        break;
      case PS_RESTORE: if (w->isWindow()) w->showNormal(); else w->show(); break;
    }
    if (how == PS_MAXIMIZE || how == PS_MINIMIZE || how == PS_RESTORE) {
      w->zoom = how;
      w->update();
    }
  }
  bool winvisible(uint32_t id) override {
    QWIN* w = find(id);
    return w && w->isVisible();
  }
  void winsetcaption(uint32_t id, const char* c) override {
    if (QWIN* w = find(id)) {
      w->caption = fromb5(c);
      w->setWindowTitle(w->caption);
      w->update();
    }
  }
  std::string wincaption(uint32_t id) override {
    QWIN* w = find(id);
    return w ? utf8tobig5(w->caption.toStdString()) : "";
  }
  void winsetrect(uint32_t id, PRECT r) override {
    if (QWIN* w = find(id)) setgeometry(w, r);
  }
  PRECT winrect(uint32_t id) override {
    QWIN* w = find(id);
    if (!w) return {};
    QPoint o = w->parentWidget() ? clientorigin(find(w->parentid)) : QPoint(0, 0);
    QRect g = w->parentWidget() ? w->geometry().translated(-o) : w->geometry().marginsAdded(framemargins(w));
    return PRECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  PRECT winclient(uint32_t id) override {
    QWIN* w = find(id);
    if (!w) return {};
    QRect c = w->clientrect();
    return PRECT{0, 0, c.width(), c.height()};
  }
  void winflash(uint32_t id, bool active) override {
    if (QWIN* w = find(id)) {
      w->active = active;
      w->update();
    }
  }
  void winraise(uint32_t id) override {
    if (QWIN* w = find(id)) w->raise();
  }
  void winscrollbar(uint32_t id, bool vertical, int min, int max, int pos) override {
    QWIN* w = find(id);
    QScrollBar* b = w ? (vertical ? w->vbar : w->hbar) : nullptr;
    if (!b) return;
    b->setRange(min, max);
    b->setValue(pos);
  }
  void screensize(int* w, int* h) override {
    QScreen* s = QGuiApplication::primaryScreen();
    QSize z = s ? s->size() : QSize(1024, 768);
    *w = z.width();
    *h = z.height();
  }
  void drawcells(uint32_t id, int x, int y, int cw, int ch, const char* text, int n, PCOLOR fg,
                 PCOLOR bg, const LOGFONT& f) override {
    QWIN* w = find(id);
    if (!w || w->image.isNull() || n <= 0) return;
    QPainter p(&w->image);
    QFont qf = makefont(f);
    p.setFont(qf);
    QFontMetrics fm(qf);
    // The run's background first, so that no cell's fill cuts into its neighbour's glyph; each
    // glyph is clipped to its own cells.
    p.fillRect(x, y, n * cw, ch, qcol(bg));
    p.setPen(qcol(fg));
    std::string_view s(text, size_t(n));
    int cx = x;
    for (size_t i = 0; i < s.size();) {
      size_t len = big5charlen(s, i);
      int wcells = int(len) * cw;
      QString q = fromb5(s.data() + i, len);
      if (q.trimmed().size()) {
        p.setClipRect(cx, y, wcells, ch);
        p.drawText(QRect(cx, y, wcells, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, q);
      }
      cx += wcells;
      i += len;
    }
    w->update();
  }
  void fillrect(uint32_t id, PRECT r, PCOLOR c) override {
    QWIN* w = find(id);
    if (!w || w->image.isNull()) return;
    QPainter p(&w->image);
    p.fillRect(QRect(r.left, r.top, r.width(), r.height()), qcol(c));
    w->update();
  }
  void drawpixels(uint32_t id, int x, int y, int width, int height, const PCOLOR* px) override {
    QWIN* w = find(id);
    if (!w || w->image.isNull() || width <= 0 || height <= 0) return;
    QImage view(reinterpret_cast<const uchar*>(px), width, height, width * 4, QImage::Format_RGB32);
    QPainter p(&w->image);
    p.drawImage(QRect(x, y, width, height), view);
    w->update();
  }
  void drawline(uint32_t id, int x1, int y1, int x2, int y2, PCOLOR c) override {
    QWIN* w = find(id);
    if (!w || w->image.isNull()) return;
    QPainter p(&w->image);
    p.setPen(qcol(c));
    p.drawLine(x1, y1, x2, y2);
    w->update();
  }
  PRECT scrollup(uint32_t id, int dy) override {
    QWIN* w = find(id);
    if (!w || w->image.isNull()) return {};
    // The shown part of the image scrolls; what lies beyond it stays.
    qreal dpr = w->image.devicePixelRatio();
    QRect c = w->clientrect();
    int h = c.height(), wd = c.width();
    int ph = std::min(w->image.height(), qRound(h * dpr)), pw = std::min(w->image.width(), qRound(wd * dpr));
    int pdy = qRound(dy * dpr);
    QImage copy = w->image.copy(0, pdy, pw, std::max(0, ph - pdy));
    copy.setDevicePixelRatio(dpr);
    QPainter p(&w->image);
    p.drawImage(QPointF(0, 0), copy);
    w->update();
    return PRECT{0, std::max(0, h - dy), wd, h};
  }
  void invalidate(uint32_t id, bool erase) override { pmsgpostpaint(id, erase); }
  void setcellsize(uint32_t id, int cw, int ch) override {
    if (QWIN* w = find(id)) {
      w->cw = cw;
      w->chh = ch;
    }
  }
  void measure(const LOGFONT& f, const char* text, int* width, int* height) override {
    QFontMetrics fm(makefont(f));
    QString q = fromb5(text);
    *width = fm.horizontalAdvance(q);
    *height = fm.height();
  }
  void caret(uint32_t id, PCARET op, int x, int y, int width, int height) override {
    QWIN* w = find(id);
    if (!w) return;
    switch (op) {
      case PC_CREATE: w->caretmade = true; w->caretshown = false; w->caretrect.setSize(QSize(width, height)); break;
      case PC_MOVE: w->caretrect.moveTo(x, y); break;
      case PC_SHOW: w->caretshown = w->caretmade; break;
      case PC_HIDE: w->caretshown = false; break;
      case PC_DESTROY: w->caretmade = w->caretshown = false; break;
    }
    w->update();
  }
  void processevents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
  void waitms(int ms) override {
    if (ms < 0) {
      while (pmsgcount() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      return;
    }
    // An event or the time, whichever comes first.
    if (ms == 0 || pmsgcount() > 0) return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  void language(int n) override { pqtlanguage(n); }
  void msgbox(const char* text) override {
    QMessageBox::information(nullptr, QString(), fromb5(text));
  }
  void beep() override { QApplication::beep(); }
  bool fontdialog(LOGFONT& f) override {
    bool ok = false;
    QFont q = QFontDialog::getFont(&ok, makefont(f));
    if (!ok) return false;
    f.height = -(q.pixelSize() > 0 ? q.pixelSize() : q.pointSize() * 4 / 3);
    f.weight = q.bold() ? 700 : 400;
    f.italic = q.italic();
    f.underline = q.underline();
    f.strikeout = q.strikeOut();
    std::string face = utf8tobig5(q.family().toStdString());
    std::memset(f.face, 0, sizeof f.face);
    std::memcpy(f.face, face.data(), std::min(face.size(), sizeof f.face - 1));
    return true;
  }
  bool colordialog(PCOLOR& c) override {
    QColor q = QColorDialog::getColor(qcol(c));
    if (!q.isValid()) return false;
    c = prgb(q.red(), q.green(), q.blue());
    return true;
  }
  bool filedialog(bool open, const std::string& dir, const std::string& name, std::string& chosen) override {
    QString start = QString::fromStdString(dir);
    QString file = fromb5(name.c_str());
    if (!file.isEmpty()) start = start.isEmpty() ? file : start + "/" + file;
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    QString got = open ? QFileDialog::getOpenFileName(nullptr, QString(), start, QString(), nullptr, options)
                       : QFileDialog::getSaveFileName(nullptr, QString(), start, QString(), nullptr, options);
    if (got.isEmpty()) return false;
    chosen = utf8tobig5(got.toStdString());
    return true;
  }
  bool clipreadtext(std::string& t) override {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m || !m->hasText()) return false;
    t = utf8tobig5(m->text().toStdString());
    return true;
  }
  bool clipwritetext(const std::string& t) override {
    QGuiApplication::clipboard()->setText(fromb5(t.data(), t.size()));
    return true;
  }
  bool clipreaddib(std::string& d) override {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m || !m->hasImage()) return false;
    QImage img = qvariant_cast<QImage>(m->imageData());
    if (img.isNull()) return false;
    d = dibof(img);
    return true;
  }
  bool clipwritedib(const std::string& d) override {
    QImage img = imageofdib(d);
    if (img.isNull()) return false;
    QGuiApplication::clipboard()->setImage(img);
    return true;
  }
  uint32_t menucreate(bool) override {
    uint32_t id = st().nextmenu++;
    st().menus[id] = new QMenu;
    return id;
  }
  QMenu* menu(uint32_t id) {
    auto it = st().menus.find(id);
    return it == st().menus.end() ? nullptr : it->second;
  }
  void menuappend(uint32_t m, int id, const char* text, uint32_t flags, uint32_t submenu) override {
    QMenu* q = menu(m);
    if (!q) return;
    if (flags & PMF_SEPARATOR) {
      q->addSeparator();
      return;
    }
    if (QMenu* s = (flags & PMF_POPUP) ? menu(submenu) : nullptr) {
      s->setTitle(fromb5(text));
      q->addMenu(s);
      st().menuwindow[submenu] = st().menuwindow[m];
      return;
    }
    QAction* a = q->addAction(fromb5(text));
    a->setData(id);
    a->setEnabled(!(flags & PMF_GRAYED));
    auto notify = [m, id](PMSGKIND kind) {
      PMSG msg;
      msg.kind = kind;
      msg.window = st().menuwindow[m];
      msg.key = id;
      pmsgpost(msg);
    };
    QObject::connect(a, &QAction::triggered, a, [notify] { notify(PM_COMMAND); });
    QObject::connect(a, &QAction::hovered, a, [notify] { notify(PM_MENUSELECT); });
  }
  void menuenable(uint32_t m, int id, bool on) override {
    if (QMenu* q = menu(m))
      for (QAction* a : q->actions())
        if (a->data().toInt() == id && !a->menu()) a->setEnabled(on);
  }
  void menudestroy(uint32_t m) override {
    QMenu* q = menu(m);
    if (!q) return;
    st().menus.erase(m);
    st().menuwindow.erase(m);
    delete q;
  }
  void bindmenu(uint32_t m, uint32_t w, int depth = 0) {
    QMenu* q = menu(m);
    if (!q || depth > 16) return;
    st().menuwindow[m] = w;
    for (auto& [id, sub] : st().menus)
      for (QAction* a : q->actions())
        if (a->menu() == sub) bindmenu(id, w, depth + 1);
  }
  void winsetmenu(uint32_t w, uint32_t m) override {
    QWIN* q = find(w);
    if (!q) return;
    if (!m) {
      delete q->bar;
      q->bar = nullptr;
    } else if (QMenu* src = menu(m)) {
      if (!q->bar) q->bar = new QMenuBar(q);
      q->bar->clear();
      for (QAction* a : src->actions()) q->bar->addAction(a);
      q->bar->show();
      bindmenu(m, w);
    }
    q->layoutbars();
    q->fitimage();
  }
  void menutrack(uint32_t m, uint32_t w, int x, int y) override {
    QMenu* q = menu(m);
    QWIN* qw = find(w);
    if (!q || !qw) return;
    bindmenu(m, w);
    q->popup(qw->mapToGlobal(qw->clientrect().topLeft() + QPoint(x, y)));
  }
  void pointerset(uint32_t id, int x, int y) override {
    if (QWIN* w = find(id)) QCursor::setPos(w->mapToGlobal(w->clientrect().topLeft() + QPoint(x, y)));
  }
  void wintrack(uint32_t id, bool size) override {
    QWIN* w = find(id);
    if (!w) return;
    bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
    if (!w->pressed && held) {   // a press inside the frame: it follows the pointer while held
      w->pressed = w->grabbed = true;
      w->pressat = QCursor::pos();
      w->pressgeom = w->geometry();
      w->grabMouse();
    }
    if (!w->pressed || !held) return w->starttracking(size);
    w->sizing = size;
    w->tracking = true;
    w->follow(QCursor::pos());   // what the pointer did before the program allowed it
  }
  void mousecursor(int kind) override {
    if (kind == 0) QGuiApplication::restoreOverrideCursor();
    else QGuiApplication::setOverrideCursor(kind == 1 ? Qt::WaitCursor : kind == 2 ? Qt::CrossCursor : Qt::ArrowCursor);
  }
};

}  // namespace

PUIBACKEND& qtbackend() {
  static QTBACKEND b;
  return b;
}

namespace {
QtMessageHandler g_nextmessage = nullptr;
}

void pqtquietruntime() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_nextmessage = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& text) {
    if (type == QtWarningMsg && text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
    if (g_nextmessage) g_nextmessage(type, ctx, text);
    else std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  });
}

void pqtstart(int& argc, char** argv) {
  QTSTATE& s = st();
  if (s.started) return;
  pqtquietruntime();
  if (!QApplication::instance()) s.app = new QApplication(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName("kestra");
  QApplication::setWindowIcon(appicon());
  cjkcheck();
  s.filter = new FILTER;
  qApp->installEventFilter(s.filter);
  s.blinker = new QTimer;
  QObject::connect(s.blinker, &QTimer::timeout, s.blinker, [] {
    st().blink = !st().blink;
    for (auto& [id, w] : st().windows)
      if (w->caretmade && w->caretshown) w->update();
  });
  s.blinker->start(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
  // The session is ending: the program asks its user in its own loop, so the session manager
  // is told no for now; a program that agrees then ends itself.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, s.blinker, [](QSessionManager& sm) {
    if (!sm.allowsInteraction()) return;
    sm.cancel();
    sm.release();
    PMSG m;
    m.kind = PM_QUERYENDSESSION;
    pmsgpost(m);
  });
  // Another input method chosen (its language changed).
  QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::localeChanged, s.blinker, [] {
    PMSG m;
    m.kind = PM_IMEREPORT;
    m.key = PIMR_SELECT;
    m.ch = 1;
    pmsgpost(m);
  });
  s.started = true;
  puiinstall(&qtbackend());
}

void pqtlanguage(int language) {
  QTSTATE& s = st();
  if (!qApp) return;
  if (s.translator) {
    QCoreApplication::removeTranslator(s.translator);
    delete s.translator;
    s.translator = nullptr;
  }
  if (language != 1) return;
  auto* t = new QTranslator;
  if (t->load("qt_zh_TW", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) && QCoreApplication::installTranslator(t)) {
    s.translator = t;
    return;
  }
  delete t;
}

void pqtstop() {
  QTSTATE& s = st();
  if (!s.started) return;
  pqtlanguage(2);
  for (auto& [id, w] : s.windows)
    if (!w->parentWidget()) delete w;
  s.windows.clear();
  for (auto& [id, m] : s.menus) delete m;
  s.menus.clear();
  s.menuwindow.clear();
  delete s.blinker;
  s.blinker = nullptr;
  qApp->removeEventFilter(s.filter);
  delete s.filter;
  s.filter = nullptr;
  delete s.app;
  s.app = nullptr;
  s.started = false;
  puiinstall(nullptr);
  pmsgclear();
}

QWidget* pqtwidget(uint32_t window) { return find(window); }

QRect pqtclient(uint32_t window) {
  QWIN* w = find(window);
  return w ? w->clientrect() : QRect();
}

bool pqtsavepng(uint32_t window, const char* path) {
  QWIN* w = find(window);
  if (!w) return false;
  return w->grab().save(QString::fromLocal8Bit(path), "PNG");
}

PCOLOR pqtpanepixel(uint32_t window, int x, int y) {
  QWIN* w = find(window);
  if (!w || w->image.isNull()) return 0xFFFFFFFFu;
  qreal dpr = w->image.devicePixelRatio();
  QPoint at(qRound(x * dpr), qRound(y * dpr));
  if (!w->image.valid(at)) return 0xFFFFFFFFu;
  QRgb c = w->image.pixel(at);
  return prgb(qRed(c), qGreen(c), qBlue(c));
}
