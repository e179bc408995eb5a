/*
 * Shows a print file one page at a time in a window, and hooks that window, the print dialog and
 * the queue device into the print job. PVFRAME holds the state: readpage splits the file into
 * pages, sizes fits the view to the window, and PVVIEW paints the lines kept. Buttons, keys and
 * prtpreviewcommand all act through PVFRAME::run. Frames destroy themselves on closing, so the
 * handle and the shared list of open frames hold guarded pointers that turn null by themselves.
 */
#include "print/qt/prtpreview.h"

#include <QAction>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolBar>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "langcore/coreset.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pwin.h"
#include "print/prtjob.h"
#include "print/qt/prtqt.h"

void (*prtpreviewtext)(const char* file, const char* title) = nullptr;
bool (*prtpreviewsetup)(PRINTSETUP& setup, int& printer) = prtqtsetupdialog;

namespace {

QString b5(const char* s) { return QString::fromStdString(big5toutf8(s)); }

const char TITLE[] = "\xB3\xF8\xAA\xED\xB9\x77\xC4\xFD";               // 報表預覽
const char NOPRINTER[] = "\xA6\x4C\xAA\xED\xBE\xF7\xB8\xEA\xB0\x54\xBF\xF9\xBB\x7E!";  // 印表機資訊錯誤!
const char PAGEWORD[] = "\xAD\xB6";                                    // 頁

struct BUTTON {
  int command;
  const char* text;
};
// The order here is the order on the bar and the index into PVFRAME's actions. The count 7 is
// written out in actions, in action() and in the constructor, so a new button must change them
// all.
const BUTTON buttons[] = {
    {PRV_ZOOMIN, "\xA9\xD4\xAA\xF1"},                 // 拉近
    {PRV_ZOOMOUT, "\xA9\xD4\xBB\xB7"},                // 拉遠
    {PRV_PREVIOUS, "\xA4\x57\xA4\x40\xAD\xB6"},       // 上一頁
    {PRV_NEXT, "\xA4\x55\xA4\x40\xAD\xB6"},           // 下一頁
    {PRV_SETUP, "\xB3\x5D\xA9\x77"},                  // 設定
    {PRV_PRINT, "\xA6\x43\xA6\x4C"},                  // 列印
    {PRV_TEXT, "\xA4\xE5\xA6\x72\xC5\xE3\xA5\xDC"},   // 文字顯示
};

// An empty file and one that cannot be opened both give an empty string; ok tells them apart.
std::string readfile(const std::string& name, bool& ok) {
  std::string s;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ok = fd >= 0;
  if (!ok) return s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

class PVFRAME;

// The frames open now (a closed one leaves a null behind, dropped when the list is walked).
std::vector<QPointer<PVFRAME>>& openframes() {
  static std::vector<QPointer<PVFRAME>> frames;
  return frames;
}

// The view: the sheet with a margin round it, scaled into the zoomed client area, and the
// page drawn in printer units inside the printable area.
class PVVIEW final : public QWidget {
 public:
  explicit PVVIEW(PVFRAME* f) : frame(f) {}
  PVFRAME* frame;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class PVFRAME final : public QMainWindow {
 public:
  PRTPREVIEWSET set;
  int printer = 1;          // the printer whose sheet is shown
  QPageLayout layout;
  int page = 1, total = 1;
  double zoom = 1;
  std::vector<std::string> lines;
  QAction* actions[7] = {};
  QLabel* counter = nullptr;
  QScrollArea* scroll = nullptr;
  PVVIEW* view = nullptr;

  QAction* action(int command) {
    for (size_t i = 0; i < 7; i++)
      if (buttons[i].command == command) return actions[i];
    return nullptr;
  }

  PVFRAME(const PRTPREVIEWSET& s, int prn) : set(s), printer(prn) {
    // Closing destroys the frame. That turns the guarded pointers null and sends the destroyed
    // signal prtpreviewrun waits for.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(b5(TITLE));
    QToolBar* bar = addToolBar(QString());
    bar->setMovable(false);
    for (size_t i = 0; i < 7; i++) {
      int command = buttons[i].command;
      actions[i] = bar->addAction(b5(buttons[i].text));
      actions[i]->setToolTip(b5(buttons[i].text));
      connect(actions[i], &QAction::triggered, this, [this, command] { run(command); });
    }
    counter = new QLabel(bar);
    counter->setAlignment(Qt::AlignCenter);
    counter->setMinimumWidth(80);
    bar->addWidget(counter);
    bar->addWidget(new QLabel(b5(PAGEWORD), bar));
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    view = new PVVIEW(this);
    scroll->setWidget(view);
    setCentralWidget(scroll);
    takelayout();
    // The list changes its length only here, so a loop over it elsewhere is not disturbed by a
    // frame that goes away.
    std::erase_if(openframes(), [](const QPointer<PVFRAME>& f) { return f.isNull(); });
    openframes().push_back(this);
  }

  void takelayout() {
    // Printer numbers start at 1 and printerentry counts from 0. The report's page matters only if
    // the printer has no settings yet; otherwise the stored ones decide the sheet.
    const PRINTERENTRY* e = printerentry(printer - 1);
    const PRINTSETUP* ps = e ? printerdevmode(e->name.c_str(), set.page) : nullptr;
    layout = prtqtlayout(ps ? *ps : PRINTSETUP{});
  }

  // The page shown, read from the file's start.
  void readpage() {
    bool ok = false;
    // The file is read again for each page turned to, so it may have changed meanwhile: with page
    // 5 wanted and 3 pages left, page 3 is shown. Without any page the counter still says 1 of 1
    // and the sheet stays blank.
    std::string file = readfile(set.file, ok);
    auto pages = reppages(file, set.eject, set.fflines, set.ffcode);
    total = std::max(1, static_cast<int>(pages.size()));
    page = std::clamp(page, 1, total);
    lines = static_cast<size_t>(page) <= pages.size() ? pages[static_cast<size_t>(page - 1)]
                                                      : std::vector<std::string>{};
  }

  // Goes back to page 1 but leaves the zoom as it was.
  void reload() {
    page = 1;
    readpage();
    buttonstates();
    view->update();
  }

  void buttonstates() {
    action(PRV_PREVIOUS)->setEnabled(page > 1);
    action(PRV_NEXT)->setEnabled(page < total);
    // The zoom moves in steps of 0.5 between 1 and 4, values a double holds exactly, so comparing
    // with 1.0 is reliable.
    action(PRV_ZOOMOUT)->setEnabled(zoom != 1.0);
    action(PRV_ZOOMIN)->setEnabled(zoom < 4.0);
    counter->setText(QString::asprintf("%d / %d", page, total));
  }

  // The view: the sheet (with its margin) fitted into the box, times the zoom, and never less
  // than the box: a sheet that fits stays in its middle, a larger one starts at the left edge
  // (a zoom does not push it right, out of sight).
  void sizes() {
    QSize vs = scroll->viewport()->size();
    QRect full = layout.fullRectPixels(PRTQT_DPI);
    // The 200 is 100 units of margin on each side, as paintEvent draws it. A sheet of 800 by 1100
    // counts as 1000 by 1300; in a box of 1000 by 650 it fits at 0.5, and at zoom 2 the scale is 1
    // and the view becomes 1000 by 1300, to be scrolled.
    double w = full.width() + 200.0, h = full.height() + 200.0;
    double s = zoom * std::min(vs.width() / w, vs.height() / h);
    view->resize(std::max(vs.width(), static_cast<int>(std::ceil(w * s))),
                 std::max(vs.height(), static_cast<int>(std::ceil(h * s))));
  }

  void run(int command) {
    switch (command) {
      case PRV_ZOOMIN:
      case PRV_ZOOMOUT:
        // The limits are tested here as well as by the button states, because keys and
        // prtpreviewcommand get here without a button.
        if (command == PRV_ZOOMIN && zoom < 4.0) zoom += 0.5;
        if (command == PRV_ZOOMOUT && zoom > 1.0) zoom -= 0.5;
        buttonstates();
        sizes();
        view->update();
        break;
      case PRV_PREVIOUS:
      case PRV_NEXT: {
        int was = page;
        page = std::clamp(page + (command == PRV_NEXT ? 1 : -1), 1, total);
        // At the first or last page nothing moves, and the file is not read again.
        if (page != was) {
          readpage();
          view->update();
        }
        buttonstates();
        break;
      }
      case PRV_SETUP: {
        if (!prtpreviewsetup) break;
        const PRINTERENTRY* e = printerentry(printer - 1);
        const PRINTSETUP* ps = e ? printerdevmode(e->name.c_str(), set.page) : nullptr;
        // The dialog works on a copy, so cancelling leaves the printer's settings alone.
        PRINTSETUP s = ps ? *ps : PRINTSETUP{};
        int chosen = printer;
        if (!prtpreviewsetup(s, chosen)) break;
        // A number without an entry keeps the printer shown, so the index below stays inside the
        // list. The settings must be stored before takelayout, which reads them back through
        // printerdevmode.
        if (printerentry(chosen - 1)) printer = chosen;
        printers.entries[static_cast<size_t>(printer - 1)].setup = s;   // kept until delivered
        takelayout();
        sizes();
        view->update();
        break;
      }
      case PRV_PRINT: {
        const PRINTERENTRY* e = printerentry(printer - 1);
        if (!e) break;
        PRTJOBSET js;
        js.page = set.page;
        js.fonttext = set.fonttext;
        js.docname = TITLE;
        js.ffcode = set.ffcode;
        // prtprintfile has no parameter for the font, page and title, so they are handed over
        // before it opens the device. The whole file is sent, not just the page shown.
        prtqtjobset(js);
        prtprintfile(set.file.c_str(), prtqueuedevice, e->name.c_str(), 1);
        break;
      }
      case PRV_TEXT:
        if (prtpreviewtext)
          prtpreviewtext(set.file.c_str(), set.title.empty() ? set.file.c_str() : set.title.c_str());
        break;
      default:
        break;
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_PageDown: run(PRV_NEXT); break;
      case Qt::Key_PageUp: run(PRV_PREVIOUS); break;
      // "=" counts as "+", so zooming in works without Shift on keyboards where both share a key.
      case Qt::Key_Plus: case Qt::Key_Equal: run(PRV_ZOOMIN); break;
      case Qt::Key_Minus: run(PRV_ZOOMOUT); break;
      case Qt::Key_Escape: close(); break;
      default: QMainWindow::keyPressEvent(e); break;
    }
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    // The scale is relative to the window, so a new window size needs a new view size even at the
    // same zoom.
    sizes();
  }
};

void PVVIEW::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(128, 128, 128));
  QRect full = frame->layout.fullRectPixels(PRTQT_DPI);
  QRect paint = frame->layout.paintRectPixels(PRTQT_DPI);
  double w = full.width() + 200.0, h = full.height() + 200.0;
  // The scale comes from the widget's own size, not from zoom: sizes has already worked the zoom
  // into it. Both must use the same margin, or the sheet would no longer match the scrolled area.
  double s = std::min(width() / w, height() / h);
  // A view without width or height would make the division by s below fail.
  if (s <= 0) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.translate((width() - w * s) / 2, (height() - h * s) / 2);
  p.scale(s, s);
  p.translate(100, 100);
  p.fillRect(QRect(0, 0, full.width(), full.height()), Qt::white);
  p.setPen(QPen(Qt::black, 0));
  // Lengths are in sheet units here, so the wish for two pixels is divided by the scale: at 0.5 it
  // takes 4 units. The pen of width 0 stays one pixel wide at any scale.
  double out = 2 / s;   // two screen pixels outside the sheet
  p.drawRect(QRectF(-out, -out, full.width() + 2 * out, full.height() + 2 * out));
  // From here the origin is the corner of the printable area, and the clip keeps text that runs
  // past it off the sheet's edge.
  p.translate(paint.topLeft());
  p.setClipRect(QRect(0, 0, paint.width(), paint.height()));
  prtqtrenderpage(p, frame->lines, PRTQT_DPI, frame->set.fonttext.c_str(), frame->set.ffcode);
}

}  // namespace

namespace {

int previewclose(PRTDEST& d) {
  // The file is ended and closed first, so that the frames read it complete. They are matched by
  // the exact name it was opened with, and reload even when closing reports an error.
  int rc = prtfiledevice.close(d);
  for (const QPointer<PVFRAME>& f : openframes())
    if (f && f->set.file == d.name) f->reload();
  return rc;
}

}  // namespace

// The copy is made at start-up. prtfiledevice holds only constant addresses, so it is already
// filled then, whatever the order in which source files are initialised.
const PRTDEVICE prtpreviewdevice = [] {
  PRTDEVICE d = prtfiledevice;
  d.name = "PREVIEW";
  d.close = previewclose;
  return d;
}();

struct PRTPREVIEW {
  QPointer<PVFRAME> frame;
};

PRTPREVIEW* prtpreviewopen(const PRTPREVIEWSET& s) {
  int printer = s.printer;
  // printerdefault gives at least 1, so the message below is met only for a number the caller
  // chose that has no entry.
  if (printer == 0) printer = printerdefault(prtqtdefaultqueue().c_str());
  if (!printerentry(printer - 1)) {
    pui().msgbox(NOPRINTER);
    return nullptr;
  }
  auto* v = new PRTPREVIEW;
  v->frame = new PVFRAME(s, printer);
  // The frame is shown before sizes runs, because the fit is measured on the viewport of the
  // window as it stands.
  v->frame->showMaximized();
  v->frame->reload();
  v->frame->sizes();
  return v;
}

bool prtpreviewrun(const PRTPREVIEWSET& s) {
  PRTPREVIEW* v = prtpreviewopen(s);
  if (!v) return false;
  if (v->frame) {
    QEventLoop loop;
    // The loop waits for the frame's destruction, not just for its hiding, so v is freed only when
    // the frame is gone.
    QObject::connect(v->frame.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  delete v;
  return true;
}

void prtpreviewclose(PRTPREVIEW* v) {
  if (!v) return;
  // Deleted directly instead of closed, so the frame no longer exists on return.
  if (v->frame) delete v->frame.data();
  delete v;
}

void prtpreviewcloseall() {
  // close() leaves the destruction to the event loop, so a waiting prtpreviewrun returns only once
  // events are handled again.
  for (const QPointer<PVFRAME>& f : openframes())
    if (f) f->close();
}

void prtpreviewreload(PRTPREVIEW* v) {
  if (v && v->frame) v->frame->reload();
}

void prtpreviewcommand(PRTPREVIEW* v, int command) {
  if (v && v->frame) v->frame->run(command);
}

QWidget* prtpreviewwidget(PRTPREVIEW* v) { return v ? v->frame.data() : nullptr; }

PRTPREVIEWSTATE prtpreviewstate(PRTPREVIEW* v) {
  PRTPREVIEWSTATE st;
  // Once the frame is closed the answer is the default state, with page and total 0.
  if (!v || !v->frame) return st;
  PVFRAME& f = *v->frame;
  st.page = f.page;
  st.total = f.total;
  st.zoom = f.zoom;
  st.counter = f.counter->text().toStdString();
  st.previous = f.action(PRV_PREVIOUS)->isEnabled();
  st.next = f.action(PRV_NEXT)->isEnabled();
  st.zoomin = f.action(PRV_ZOOMIN)->isEnabled();
  st.zoomout = f.action(PRV_ZOOMOUT)->isEnabled();
  st.lines = static_cast<int>(f.lines.size());
  st.printer = f.printer;
  QRect sheet = f.layout.fullRectPixels(PRTQT_DPI);
  st.sheetw = sheet.width();
  st.sheeth = sheet.height();
  return st;
}

namespace {

int defaultprinter() { return printerdefault(prtqtdefaultqueue().c_str()); }

// The print dialog from the default printer: the number chosen, 0 when cancelled.
int choose() {
  int n = defaultprinter();
  const PRINTERENTRY* e = printerentry(n - 1);
  PRTPAGE page = print.job.page;
  page.copies = sysvar.repcopy > 0 ? sysvar.repcopy : 1;
  const PRINTSETUP* ps = e ? printerdevmode(e->name.c_str(), page) : nullptr;
  PRINTSETUP s = ps ? *ps : PRINTSETUP{};
  if (!prtpreviewsetup(s, n) || !printerentry(n - 1)) return 0;
  // Stored under the printer chosen, which may differ from the default one. The job's later
  // printerdevmode call then finds these settings instead of building its own from the report.
  printers.entries[static_cast<size_t>(n - 1)].setup = s;   // kept until delivered
  return n;
}

// The preview of a delivered print file, with the page settings REPBEGIN kept.
bool preview(const char* file, const char* title) {
  PRTPREVIEWSET s;
  s.file = file;
  s.eject = print.savedeject;
  s.fflines = print.savedff > 0 ? print.savedff : 66;
  s.ffcode = static_cast<unsigned char>(coreset.ffcode);
  s.fonttext = print.job.fonttext;
  // 0 is passed on as it is; prtpreviewopen turns it into the default printer.
  s.printer = sysvar.repno;
  s.page = print.job.page;
  s.page.copies = sysvar.repcopy > 0 ? sysvar.repcopy : 1;
  s.title = title ? title : "";
  return prtpreviewrun(s);
}

void textwindow(const char* file, const char* title) {
  // Looked up at each call, so the text window may be set before or after prtqtinstall.
  if (prtdevices.textwindow) prtdevices.textwindow(file, title);
}

}  // namespace

void prtqtinstall() {
  prtqtlistinit();
  prtdevices.printer = &prtqueuedevice;
  prtdevices.jobset = prtqtjobset;
  prtdevices.choose = choose;
  prtdevices.defaultprinter = defaultprinter;
  prtdevices.preview = preview;
  prtpreviewtext = textwindow;
  prtescape = prtescwaiting;
}

void prtqtheadlessinstall(int (*choose)()) {
  // An empty queue list leaves the PDF printer as number 1 and also cancels a list asked for
  // later.
  printerlistinit({});
  prtdevices.printer = &prtqueuedevice;
  prtdevices.jobset = prtqtjobset;
  prtdevices.choose = choose;
  prtdevices.defaultprinter = [] { return printerfind(PRTPDFNAME); };
  // no window to preview in: the print file is shown as text
  prtdevices.preview = [](const char* file, const char* title) {
    if (!prtdevices.textwindow) return false;
    prtdevices.textwindow(file, title);
    return true;
  };
  prtescape = prtescwaiting;
}
