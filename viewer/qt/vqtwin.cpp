// The viewer's window and the program tol-ven: start-up (command line, printers, settings,
// loading), printing at once with option A, the preview window, and the face kept at exit.
#include "viewer/qt/vqtwin.h"

#include <climits>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QMouseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <unordered_map>

#include "platform/big5conv.h"
#include "platform/pui.h"
#include "print/prtlist.h"
#include "platform/qt/pqt.h"
#include "print/qt/prtqt.h"

namespace {

// qs and b5 carry text between the viewer's Big5 strings and Qt's. File paths do not pass through
// them: they stay UTF-8, by toStdString and fromStdString.
QString qs(std::string_view big5) { return QString::fromStdString(big5toutf8(big5)); }
std::string b5(const QString& s) { return utf8tobig5(s.toStdString()); }

// On these two platforms nobody sees a window, so a box run with exec would wait for an answer
// that never comes.
bool hasdisplay() {
  QString p = QGuiApplication::platformName();
  return p != "offscreen" && p != "minimal";
}

// A message box: written to the standard error stream, and shown where there is a display.
void vmessage(const std::string& big5, int lang, QWidget* parent = nullptr) {
  std::string text = big5;
  if (!text.empty() && text[0] == '\r') text.erase(0, 1);
  std::fprintf(stderr, "%s\n", big5toutf8(text).c_str());
  if (!qApp || !hasdisplay()) return;
  QMessageBox box(QMessageBox::Information, qs(vstring(VS_PREVIEW, lang)), qs(text), QMessageBox::NoButton,
                  parent);
  box.addButton(qs(vstring(VS_OK, lang)), QMessageBox::AcceptRole);
  box.exec();
}

// What a run without a person says: the standard error stream only.
void vnotice(const std::string& big5) {
  std::string text = big5;
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  std::fprintf(stderr, "%s\n", big5toutf8(text).c_str());
}

// The PDF files a print job wrote, a line each, for the message after printing.
std::string pdffiles(const std::vector<std::string>& files) {
  std::string text;
  // Each name brings its own line break in front, so the result can be appended to a message as it
  // is, and no files add nothing. The paths are UTF-8 and the message around them is Big5.
  for (const std::string& f : files) text += "\n" + utf8tobig5(f);
  return text;
}

// A question, true for OK (or Yes): the viewer's own box with its buttons in the language in
// use where there is a display; without one (a scripted run) the platform's question seam.
bool vask(QWidget* parent, int lang, const std::string& title, const std::string& big5, bool yesno) {
  if (!hasdisplay()) return pfask(big5.c_str(), 0) == 1;
  QMessageBox box(QMessageBox::Question, qs(title), qs(big5), QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(qs(vstring(yesno ? VS_YES : VS_OK, lang)), QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(qs(vstring(yesno ? VS_NO : VS_CANCEL, lang)), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  // Escape or closing the box counts as the second button, so anything but a clear yes answers
  // false.
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}
const char* const EDITTITLE = "Preview";   // the edit questions' title in either language

// The file dialogs' filter: report files (.REP), then all files.
QString filefilter(int lang) {
  return qs(vstring(VS_REPFILES, lang)) + " (*.REP *.rep);;" + qs(vstring(VS_ALLFILES, lang)) + " (*)";
}

const char* const ratios[] = {"200", "150", "100", "90", "80", "70", "60", "50", "40", "30", "20", "10"};

// The scroll box's contents: the workspace colour, the page's shadows and its frame; the page
// picture is a child laid over them.
class PAGECANVAS final : public QWidget {
 public:
  // The layout is held by reference: placepage changes the window's copy and calls update, and the
  // next paint uses the new boxes. With WA_OpaquePaintEvent Qt no longer clears the background, so
  // paintEvent has to fill the whole widget itself.
  explicit PAGECANVAS(const VPAGELAYOUT& l) : layout(l) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(171, 171, 171));
    auto r = [](const VBOX& b) { return QRect(b.x, b.y, b.w, b.h); };
    p.fillRect(r(layout.rightshadow), Qt::black);
    p.fillRect(r(layout.bottomshadow), Qt::black);
    p.fillRect(r(layout.frame), Qt::black);   // one pixel of it shows around the page
  }

 private:
  const VPAGELAYOUT& layout;
};

// The pagination window while it is shown.
struct SHOWPROCESS {
  int lang = 0;   // the language of the window that paginates
  // Turns null by itself when the window is deleted. count and bar are plain pointers to widgets
  // inside it and may be used only while this one is set.
  QPointer<QWidget> window;
  QLabel* count = nullptr;
  QProgressBar* bar = nullptr;
};
SHOWPROCESS& showprocess() {
  static SHOWPROCESS s;
  return s;
}

// Lets the window show what changed without taking the user's input meanwhile.
void showprocessrepaint(QWidget* w) {
  // repaint draws at once instead of waiting for the event loop, which the pagination is holding
  // up. Clicks and keys stay queued and are delivered later.
  w->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

// Called again and again by the viewer as it paginates: the first call makes the window, a call
// with pagefound rewrites the page count, the others move the bar.
void vqtpaginating(int line, int total, int pages, bool pagefound) {
  if (!qApp) return;
  SHOWPROCESS& s = showprocess();
  // A page found on the last line also comes with line at total, so the end is the call that
  // reports no page.
  if (line >= total && !pagefound) {   // pagination ended
    delete s.window.data();
    // Drops the pointers to the label and the bar, which were deleted with their window.
    s = SHOWPROCESS();
    return;
  }
  if (!s.window) {
    auto* w = new QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    w->setWindowTitle(qs(s.lang ? "Velmora Report Printing"
                               : "Velmora\xB3\xF8\xAA\xED\xA6" "C\xA6L\xB5{\xA6\xA1"));   // Velmora報表列印程式
    auto* col = new QVBoxLayout(w);
    col->addWidget(new QLabel(qs(vstring(VS_PAGINATING, s.lang))));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(qs(vstring(VS_PAGES, s.lang))));
    s.count = new QLabel;
    row->addWidget(s.count);
    row->addStretch();
    col->addLayout(row);
    s.bar = new QProgressBar;
    // total is taken when the window is made; later calls move the bar within that range.
    s.bar->setRange(0, total);
    s.bar->setMinimumWidth(300);
    col->addWidget(s.bar);
    s.window = w;
    w->show();
    showprocessrepaint(w);
    // The repaint above ran pending events, which may have removed the window and its label and
    // bar with it.
    if (!s.window) return;
  }
  if (pagefound) {
    s.count->setText(QString::number(pages) + "    ");
    showprocessrepaint(s.count);
  } else {
    s.bar->setValue(line);
  }
}

QWidget* vqtshowprocess() { return showprocess().window.data(); }

// The order of the steps matters: the workspace takes in the setup bar, applylanguage writes to
// the tool bar's actions and a status panel, and pagechanged draws into the scroll area and reads
// the page timer.
VWINDOW::VWINDOW(VIEWER& view, std::vector<std::string> list, int chosen)
    : v(view), printers(std::move(list)), printer(chosen) {
  paging = new QTimer(this);
  // With an interval of 0 the timer fires whenever the event loop has no more events waiting, so
  // the search for pages fills idle time. pagechanged starts it and findmore stops it.
  paging->setInterval(0);
  connect(paging, &QTimer::timeout, this, [this] { findmore(); });
  showprocess().lang = v.opt.langoffset;
  // 640 x 480 at most, in device-independent units, and never more than four fifths of what the
  // screen offers: the window manager's frame and title must fit beside it
  QSize least(640, 480);
  if (QScreen* sc = QGuiApplication::primaryScreen())
    least = least.boundedTo(sc->availableGeometry().size() * 4 / 5);
  // On a screen offering 800 x 500, four fifths are 640 x 400, and the least height falls from 480
  // to 400.
  setMinimumSize(least);
  maketoolbar();
  makesetupbar();
  makeworkspace();
  applylanguage();
  connectactions();
  pagechanged(1);
  scroll->setFocus();   // the window starts on the page (its keys), not on the printer box
}

// The tool bar's buttons, their texts set by applylanguage.
void VWINDOW::maketoolbar() {
  toolbar = addToolBar("ToolBar");
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto act = [&](const char* big5) { return toolbar->addAction(qs(big5)); };
  tbload = act("");
  tbsave = act("");
  tbsetup = act("");
  tbprint = act("");
  tbprev = act("");
  tbnext = act("");
  tbrestore = act("");
  tbedit = act("");
  tbexit = act("");
  tbabout = act("");
}

// The setup bar: printer, font, width and height ratios, copies, and the page with its up-down.
void VWINDOW::makesetupbar() {
  setupbar = new QWidget;
  auto* row = new QHBoxLayout(setupbar);
  printbox = new QComboBox;
  // The box is filled in the order of printers, so an index in one is an index in the other; the
  // handler of printbox relies on it.
  for (const auto& p : printers) printbox->addItem(qs(p));
  printbox->setCurrentIndex(printer);
  fontbox = new QComboBox;
  QStringList fams = QFontDatabase::families();
  fams.sort();
  fontbox->addItems(fams);
  fontbox->setCurrentText(QString::fromStdString(prtqtfacefamily(v.fontinuse)));   // the face in use
  wratio = new QComboBox;
  hratio = new QComboBox;
  for (QComboBox* c : {wratio, hratio}) {
    // Editable, so that ratios outside the list can be typed; ratioentered checks them.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);   // a typed ratio never joins the list
    for (const char* r : ratios) c->addItem(r);
    c->setCurrentText("100");
  }
  copies = new QSpinBox;
  // The range comes before the value: a spin box starts with a limit of 99 and would cut 200
  // copies down to it. An option outside 1 to 1000 is brought to the nearer end.
  copies->setRange(1, 1000);
  copies->setValue(v.opt.copies);
  pagebox = new QLineEdit("0");
  pagebox->setMaximumWidth(64);   // its up-down beside it
  auto* updown = new QVBoxLayout;
  updown->setSpacing(0);
  pageup = new QToolButton;
  pagedown = new QToolButton;
  pageup->setArrowType(Qt::UpArrow);
  pagedown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {pageup, pagedown}) {
    b->setToolTip(qs(vstring(VS_UPDOWN, v.opt.langoffset)));
    // Holding the arrow down keeps turning pages.
    b->setAutoRepeat(true);
    b->setFixedSize(18, 12);
    updown->addWidget(b);
  }
  row->addWidget(printbox);
  row->addWidget(fontbox);
  row->addWidget(new QLabel(qs(vstring(32010, v.opt.langoffset))));
  row->addWidget(wratio);
  row->addWidget(new QLabel("%"));
  row->addWidget(new QLabel(qs(vstring(32011, v.opt.langoffset))));
  row->addWidget(hratio);
  row->addWidget(new QLabel("%"));
  row->addWidget(new QLabel(qs(vstring(32024, v.opt.langoffset))));
  row->addWidget(copies);
  row->addWidget(new QLabel(qs(vstring(32012, v.opt.langoffset))));
  row->addWidget(pagebox);
  row->addLayout(updown);
  row->addStretch();
}

// The setup bar over the page (in its scroll area) or the text editor, and the status panels.
void VWINDOW::makeworkspace() {
  auto* central = new QWidget;
  auto* col = new QVBoxLayout(central);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(setupbar);
  scroll = new QScrollArea;
  canvas = new PAGECANVAS(layout);
  image = new QLabel(canvas);
  image->installEventFilter(this);
  // The scroll area now owns the canvas but does not stretch it; its size is what placepage gives
  // it.
  scroll->setWidget(canvas);
  QPalette workspace = scroll->viewport()->palette();
  workspace.setColor(scroll->viewport()->backgroundRole(), QColor(171, 171, 171));
  scroll->viewport()->setPalette(workspace);   // beside the page as well as under it
  // The filters bring three kinds of events to eventFilter: resizes of the viewport, clicks on the
  // page picture, and keys of the scroll area and the editor.
  scroll->viewport()->installEventFilter(this);
  scroll->installEventFilter(this);   // the page keys
  scroll->setFocusPolicy(Qt::StrongFocus);
  editor = new QPlainTextEdit;
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor->installEventFilter(this);
  editor->hide();
  col->addWidget(scroll);
  col->addWidget(editor);
  setCentralWidget(central);
  // Panels 0 and 1 show the page count and the current page, 2 the printer, 3 and 4 the editor's
  // column and line.
  for (int i = 0; i < 6; i++) {
    panels[i] = new QLabel;
    statusBar()->addWidget(panels[i]);
  }
}

// The buttons' and fields' actions.
void VWINDOW::connectactions() {
  connect(tbnext, &QAction::triggered, this, [this] { pagechanged(v.curpage + 1); });
  connect(tbprev, &QAction::triggered, this, [this] { pagechanged(v.curpage - 1); });
  // The up arrow counts the page number up, so it goes forward in the report, and the down arrow
  // goes back.
  connect(pageup, &QToolButton::clicked, this, [this] { pagechanged(v.curpage + 1); });
  connect(pagedown, &QToolButton::clicked, this, [this] { pagechanged(v.curpage - 1); });
  connect(tbedit, &QAction::triggered, this, [this] { editclick(); });
  connect(tbexit, &QAction::triggered, this, [this] { close(); });
  connect(tbrestore, &QAction::triggered, this, [this] { restore(); });
  connect(tbprint, &QAction::triggered, this, [this] {
    vfindpages(v, INT_MAX);   // the range offered runs to the last page
    int from = 1, to = v.pagecount();
    if (rangedialog(from, to)) printnow(from, to);
  });
  connect(tbabout, &QAction::triggered, this, [this] {
    QMessageBox box(QMessageBox::NoIcon, qs(vstring(VS_ABOUT, v.opt.langoffset)), "TOL-VEN", QMessageBox::NoButton,
                    this);
    box.addButton(qs(vstring(VS_OK, v.opt.langoffset)), QMessageBox::AcceptRole);
    box.exec();
  });
  connect(tbsetup, &QAction::triggered, this, [this] { setupprinter(); });
  connect(tbsave, &QAction::triggered, this, [this] {
    QString f = QFileDialog::getSaveFileName(this, qs(vstring(VS_SAVEAS, v.opt.langoffset)), {}, filefilter(v.opt.langoffset));
    if (!f.isEmpty()) save(f.toStdString());
  });
  connect(tbload, &QAction::triggered, this, [this] {
    QString f = QFileDialog::getOpenFileName(this, qs(vstring(VS_OPENREP, v.opt.langoffset)), {}, filefilter(v.opt.langoffset));
    if (!f.isEmpty()) load(f.toStdString());
  });
  connect(pagebox, &QLineEdit::returnPressed, this, [this] { gotyped(); });
  // A spin box has no signal for the return key, so its inner line edit is looked up. Return there
  // goes to the page in the page box; the number of copies is read by printnow.
  connect(copies->findChild<QLineEdit*>(), &QLineEdit::returnPressed, this, [this] { gotyped(); });
  connect(wratio, &QComboBox::textActivated, this, [this] { ratioentered(false, true); });
  connect(hratio, &QComboBox::textActivated, this, [this] { ratioentered(true, true); });
  // a typed ratio of the list is taken as picked from it, once
  connect(wratio->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // Return on a text of the list, such as 90, also fires textActivated above, so only one
    // outside it, such as 95, is handled here.
    if (wratio->findText(wratio->currentText()) < 0) ratioentered(false, false);
  });
  connect(hratio->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (hratio->findText(hratio->currentText()) < 0) ratioentered(true, false);
  });
  connect(fontbox, &QComboBox::textActivated, this, [this](const QString& f) {
    vpickfont(v, b5(f));
    showpage();
  });
  connect(printbox, &QComboBox::activated, this, [this](int i) {
    printer = i;
    panels[2]->setText(qs(vformats(32013, v.opt.langoffset, printers[i])));
    // The new page size has to be in the viewer before vrepaginate cuts the pages again, and the
    // old page number may mean other lines afterwards, so the view returns to page 1.
    vqtpagesize(v, printers[i]);
    vrepaginate(v);
    pagechanged(1);
  });
}

// Needs the actions of maketoolbar and the panels of makeworkspace. The labels of the setup bar
// are not set here; they take their language when makesetupbar creates them.
void VWINDOW::applylanguage() {
  int off = v.opt.langoffset;
  setWindowTitle(qs(vstring(VS_PREVIEW, off)));
  tbload->setText(qs(vstring(VS_OPENCAP, off)));
  tbsave->setText(qs(vstring(VS_SAVECAP, off)));
  tbabout->setText(qs(vstring(VS_ABOUTCAP, off)));
  tbsetup->setText(qs(vstring(32000, off)));
  tbprint->setText(qs(vstring(32001, off)));
  tbprev->setText(qs(vstring(32002, off)));
  tbnext->setText(qs(vstring(32003, off)));
  tbrestore->setText(qs(vstring(32006, off)));
  tbedit->setText(qs(vstring(32007, off)));
  tbexit->setText(qs(vstring(32008, off)));
  panels[2]->setText(qs(vformats(32013, off, printers.empty() ? std::string() : printers[printer])));
}

void VWINDOW::showpage() {
  QScrollBar* h = scroll->horizontalScrollBar();
  QScrollBar* vb = scroll->verticalScrollBar();
  // The position is kept over the change of picture, so a zoom or a new font does not throw the
  // view back to the corner. Both bars go to 0 while the canvas is resized, and a value beyond the
  // new range is cut to it by the scroll bar.
  int x = h->value(), y = vb->value();
  h->setValue(0);
  vb->setValue(0);
  lastpreview = vqtpreview(v);
  image->setPixmap(QPixmap::fromImage(lastpreview));
  placepage();
  h->setValue(x);
  vb->setValue(y);
}

// Fits the canvas and the picture to the viewport's present width without drawing the page again,
// which is why a resize can call it alone.
void VWINDOW::placepage() {
  layout = vpagelayout(v, scroll->viewport()->width());
  // The new size can bring or remove a scroll bar, which changes the viewport and calls placepage
  // again through eventFilter. The picture is placed from the member afterwards, so it gets the
  // newest layout.
  canvas->resize(layout.rangew, layout.rangeh);
  image->setGeometry(layout.page.x, layout.page.y, layout.page.w, layout.page.h);
  // Needed when the canvas keeps its size but the boxes in it have moved: resize alone would then
  // cause no paint.
  canvas->update();
}

// The common way to show a page, used by the buttons, the keys, typed numbers and changes of file
// or printer. The number shown afterwards is v.curpage, read back from the viewer and not the one
// asked for.
void VWINDOW::pagechanged(int page) {
  vgopage(v, page);
  showpage();
  int off = v.opt.langoffset;
  panels[0]->setText(qs(vformat(32009, off, v.pagecount())));
  panels[1]->setText(qs(vformat(32014, off, v.curpage, v.pagecount())));
  pagebox->setText(QString::number(v.curpage));
  // While pages are still being found the last one known may not be the last, so Next stays
  // enabled there.
  tbnext->setEnabled(v.curpage < v.pagecount() || !vallpages(v));
  tbprev->setEnabled(v.curpage > 1);
  // Loading, repagination and accepted edits can leave pages to find, and they all end in this
  // method, so the search is taken up again here.
  if (!vallpages(v) && !paging->isActive()) paging->start();
}

void VWINDOW::findmore() {
  // the rest of the page starts, found a few pages at a time between the user's events
  if (vallpages(v)) {
    paging->stop();
  } else {
    // With 120 pages known this asks for 170. The next tick comes after waiting events are
    // handled, so the window keeps answering during a long report.
    vfindpages(v, v.pagecount() + 50);
  }
  int off = v.opt.langoffset;
  // The counts are written on the stopping tick too, so the panels end on the final number and
  // Next is disabled on the last page.
  panels[0]->setText(qs(vformat(32009, off, v.pagecount())));
  panels[1]->setText(qs(vformat(32014, off, v.curpage, v.pagecount())));
  tbnext->setEnabled(v.curpage < v.pagecount() || !vallpages(v));
}

// Whatever number is typed, pagechanged writes the page really reached back into the box.
void VWINDOW::gotyped() {
  std::string t = pagebox->text().toStdString();
  // The status panel and the two buttons follow the page too (else Previous stays disabled on
  // the last page reached by typing).
  if (visnumber(t)) pagechanged(vround(vparsenumber(t)));
  else pagebox->setText(QString::number(v.curpage));   // not a number: the page stays
}

// picked tells a ratio chosen from the list from one typed in. On 0 the viewer took the ratio, and
// on 1 a message is shown; after any answer but 0 a typed text is replaced by the ratio in force.
void VWINDOW::ratioentered(bool height, bool picked) {
  QComboBox* box = height ? hratio : wratio;
  std::string t = box->currentText().toStdString();
  int rc = height ? vsetheightpct(v, t) : vsetwidthpct(v, t);
  if (rc == 1) vmessage(vstring(32017, v.opt.langoffset), v.opt.langoffset, this);
  if (rc == 0) {
    // A new height goes through pagechanged, which refreshes the page counts and buttons as well;
    // a new width only needs the page drawn again.
    if (height) pagechanged(v.curpage);
    else showpage();
  } else if (!picked) {
    box->setCurrentText(QString::number(height ? vheightpct(v) : vwidthpct(v)));
  }
}

// True tells eventFilter that the key is used up, so the scroll area does not scroll by it as
// well.
bool VWINDOW::pagekey(int key) {
  switch (key) {
    case Qt::Key_PageDown: pagechanged(v.curpage + 1); return true;
    case Qt::Key_PageUp: pagechanged(v.curpage - 1); return true;
    case Qt::Key_Home: pagechanged(1); return true;
    case Qt::Key_End:
      vfindpages(v, INT_MAX);   // the last page is known only once every page is
      pagechanged(v.pagecount());
      return true;
    default: return false;
  }
}

void VWINDOW::zoom(bool in) {
  if (in ? v.zoom.in() : v.zoom.out()) showpage();
}

// The print action doubles as the flag for edit mode, so nothing but editclick may disable it.
// printnow disables the tool bar and not the action, so printing does not read as editing.
bool VWINDOW::editing() const { return !tbprint->isEnabled(); }

// Switches both ways: from the page to the editor, and back with the question whether to keep the
// changes. The edit action is not among the eight, since it is the way out.
void VWINDOW::editclick() {
  QAction* eight[] = {tbprint, tbrestore, tbexit, tbsetup, tbnext, tbprev, tbsave, tbload};
  int off = v.opt.langoffset;
  if (!editing()) {
    for (QAction* a : eight) a->setEnabled(false);
    tbedit->setText(qs(vstring(32018, off)));
    setupbar->hide();
    scroll->hide();
    vwhole(v);
    QStringList lines;
    for (const auto& l : v.lines) lines << qs(l);
    editor->setPlainText(lines.join('\n'));
    // Starts from an unmodified text, so the flag later stands for the user's changes alone;
    // editclick and editorescape ask their questions by it.
    editor->document()->setModified(false);
    editor->moveCursor(QTextCursor::Start);
    editor->show();
    editor->setFocus();
    return;
  }
  // An untouched text goes back without a question. If the answer is no, v.lines is left as it was
  // and the edits go with the next setPlainText.
  if (editor->document()->isModified() && vask(this, off, EDITTITLE, vstring(32020, off), false)) {
    // A line the editor shows as it was keeps its bytes: user-defined characters and bytes
    // that are no Big5 do not survive the trip through Unicode.
    std::unordered_map<std::string, std::string> kept;
    for (const auto& l : v.lines) kept.emplace(big5toutf8(l), l);
    std::vector<std::string> lines;
    // With a plain text a block is one line, so the blocks give the report's lines in their order.
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) {
      auto it = kept.find(b.text().toStdString());
      lines.push_back(it != kept.end() ? it->second : b5(b.text()));
    }
    vaccept(v, std::move(lines));
  }
  for (QAction* a : eight) a->setEnabled(true);
  editor->hide();
  setupbar->show();
  scroll->show();
  scroll->setFocus();
  tbedit->setText(qs(vstring(32007, off)));
  panels[3]->clear();
  panels[4]->clear();
  // Draws the page from the accepted lines, and starts the page search again if they are not all
  // paginated.
  pagechanged(v.curpage);
}

void VWINDOW::editorescape() {
  int off = v.opt.langoffset;
  if (editor->document()->isModified() && !vask(this, off, EDITTITLE, vstring(32021, off), false)) return;
  // The user has agreed to lose the changes; with the flag cleared, editclick leaves the editor
  // without asking whether to keep them.
  editor->document()->setModified(false);
  editclick();
}

void VWINDOW::save(const std::string& path) {
  vwhole(v);
  std::string text = vsavetext(v.lines);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int off = v.opt.langoffset;
  // fclose stands first so that the file is closed even after a short write. Its answer counts
  // too, as buffered bytes may reach the disk only then and fail there.
  if (std::fclose(f) != 0 || !ok) vmessage(vstring(VS_SAVEFAIL, off) + path, off, this);
}

void VWINDOW::load(const std::string& path) {
  // Also used by vqtprint for the title of the print job.
  v.opt.file = path;
  v.wratio = v.opt.basewr;
  v.hratio = v.opt.basehr;
  // 100 stands for the base ratios just set. Setting the text from code does not fire
  // textActivated, so ratioentered does not run.
  wratio->setCurrentText("100");
  hratio->setCurrentText("100");
  if (v.file) vopen(v, path);
  else vload(v, path);
  pagechanged(1);
}

void VWINDOW::restore() {
  wratio->setCurrentText("100");
  hratio->setCurrentText("100");
  vrestore(v);
  // Read after vrestore, which may have changed the face in use.
  fontbox->setCurrentText(QString::fromStdString(prtqtfacefamily(v.fontinuse)));
  pagechanged(1);
}

// from and to are written only when the answer is true; cancelling, or a report without pages,
// leaves them alone.
bool VWINDOW::rangedialog(int& from, int& to) {
  if (v.pagecount() < 1) return false;
  int off = v.opt.langoffset;
  QDialog d(this);
  d.setWindowTitle(qs(vstring(VS_PREVIEW, off)));
  auto* col = new QVBoxLayout(&d);
  col->addWidget(new QLabel(qs(vstring(VS_RANGEASK, off))));
  auto* row = new QHBoxLayout;
  auto* a = new QSpinBox;
  auto* b = new QSpinBox;
  a->setRange(1, v.pagecount());
  b->setRange(1, v.pagecount());
  a->setValue(1);
  b->setValue(v.pagecount());
  row->addWidget(new QLabel(qs(vstring(VS_FROMPAGE, off))));
  row->addWidget(a);
  row->addWidget(new QLabel(qs(vstring(VS_TOPAGE, off))));
  row->addWidget(b);
  // The closing word after the second number is left out in a language where its text is empty.
  if (*vstring(VS_PAGEEND, off)) row->addWidget(new QLabel(qs(vstring(VS_PAGEEND, off))));
  col->addLayout(row);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(qs(vstring(VS_OK, off)), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(qs(vstring(VS_CANCEL, off)), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  col->addWidget(buttons);
  // The dialog and its two boxes can be reached through these members while exec runs. They live
  // on this call's stack, so rangefrom and rangeto mean something only while rangeopen is set.
  rangeopen = &d;
  rangefrom = a;
  rangeto = b;
  bool ok = d.exec() == QDialog::Accepted;
  rangeopen = nullptr;
  if (!ok) return false;
  // The ends may be entered either way round: 7 to 3 prints pages 3 to 7.
  from = std::min(a->value(), b->value());
  to = std::max(a->value(), b->value());
  return true;
}

void VWINDOW::printnow(int from, int to) {
  if (printers.empty()) return;
  // The progress callback below runs events, so without this a click could start a second print or
  // load another file in the middle of the job.
  toolbar->setEnabled(false);
  int c = copies->value(), off = v.opt.langoffset;
  // Counted over all copies: pages 2 to 4 in 3 copies make 9.
  int total = (std::abs(to - from) + 1) * c;
  QProgressDialog progress(qs(vformat(32015, off, 0, total)), qs(vstring(VS_CANCELPRINT, off)), 0, total, this);
  progress.setWindowTitle(qs(vstring(VS_PRINTING, off)));
  progress.setWindowFlag(Qt::WindowStaysOnTopHint);
  // The dialog must not reset or hide itself when its value reaches the end; it stays until
  // printing is over and close is called.
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  progress.show();
  // While this is set, closeEvent turns a close of the window into a cancel.
  printing = true;
  cancelprinting = false;
  std::vector<std::string> files;
  // The callback runs before each page with the number printed so far. Its answer decides whether
  // that page is still printed, so a cancel takes effect between pages.
  int printed = vqtprint(v, printers[printer], from, to, c, [&](int n) {
    progress.setValue(n);
    progress.setLabelText(qs(vformat(32015, off, n, total)));
    QCoreApplication::processEvents();
    if (progress.wasCanceled()) {
      // Cancel has already hidden the dialog. If the user decides to go on, reset clears its
      // cancelled state, which would otherwise bring the question back at the next page, and show
      // puts it up again.
      if (vask(&progress, off, vstring(VS_PRINTING, off), vstring(VS_ASKABORT, off), true)) cancelprinting = true;
      else progress.reset(), progress.show();
    }
    return !cancelprinting;
  }, &files);
  printing = false;
  progress.close();
  toolbar->setEnabled(true);
  // Below 0 no page was printed because a job could not start. A cancelled job comes here with the
  // pages it did print, and they are reported like a finished one.
  if (printed < 0) vmessage(vstring(VS_PRINTERFAIL, off), off, this);
  else vmessage(vformat(32016, off, printed) + pdffiles(files), off, this);
}

void VWINDOW::setupprinter() {
  if (printers.empty()) return;
  // printerfind counts from 1 and printerentry from 0, hence the n - 1 throughout.
  int n = printerfind(printers[printer].c_str());
  const PRINTERENTRY* e = printerentry(n - 1);
  PRINTSETUP s = e && e->setup ? *e->setup : PRINTSETUP{};
  if (!prtqtsetupdialog(s, n) || !printerentry(n - 1)) return;
  ::printers.entries[n - 1].setup = s;   // the paper and orientation the pages are cut for
  // Looked up by name, because vqtprinters can leave the PDF printer out and positions in this
  // list need not match those of the entries. Without a match the printer stays as it was.
  for (size_t i = 0; i < printers.size(); i++)
    if (printers[i] == printerentry(n - 1)->name) printer = static_cast<int>(i);
  // Setting the index from code does not fire activated, so the steps of that handler are done
  // here, in the same order: page size, pages cut again, page 1.
  printbox->setCurrentIndex(printer);
  panels[2]->setText(qs(vformats(32013, v.opt.langoffset, printers[printer])));
  vqtpagesize(v, printers[printer]);
  vrepaginate(v);
  pagechanged(1);
}

void VWINDOW::closeEvent(QCloseEvent* e) {
  if (printing) {   // a close while printing stops the printing instead
    // The callback in printnow sees this before the next page and answers false to vqtprint. The
    // window has to stay, as printnow is still running.
    cancelprinting = true;
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

bool VWINDOW::eventFilter(QObject* o, QEvent* e) {
  if (o == scroll->viewport() && e->type() == QEvent::Resize) {
    placepage();   // centred again in the box's new width
    // Only watched, not used up: the scroll area still handles its own resize.
    return false;
  }
  if (o == image && e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::LeftButton) zoom(true);
    if (m->button() == Qt::RightButton) zoom(false);
    // A release of any button on the picture ends here; the left one zooms in, the right one out.
    return true;
  }
  if (o == scroll && e->type() == QEvent::KeyPress && pagekey(static_cast<QKeyEvent*>(e)->key())) return true;
  if (o == editor && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    QTextCursor c = editor->textCursor();
    // Qt counts columns and blocks from 0, the panels from 1.
    panels[3]->setText(QString::number(c.columnNumber() + 1));
    panels[4]->setText(QString::number(c.blockNumber() + 1));
    if (k->key() == Qt::Key_W && (k->modifiers() & Qt::ControlModifier)) {
      // Ctrl+W leaves the editor as the edit button does, with the question whether to keep the
      // changes; Escape below asks whether to drop them.
      editclick();
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      editorescape();
      return true;
    }
  }
  return QMainWindow::eventFilter(o, e);
}

void vqtkeepfont(const VIEWER& v) {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Corvale", "TOL-VEN");
  // The value is written to the file at the latest when s goes out of scope.
  s.setValue(QString::fromUtf8("\xE5\xAD\x97\xE5\x9E\x8B"), qs(v.fontinuse));   // 字型
}

int tolvenmain(int argc, char** argv) {
  pqtquietruntime();
  QApplication app(argc, argv);
  // Taken after the QApplication is made, which removes the options meant for Qt itself, such as
  // -platform, from argc and argv.
  std::vector<std::string> args(argv + 1, argv + argc);
  VOPTIONS o;
  std::string msg;
  int rc = vcmdline(args, o, msg);
  // The language comes from the command line, so it is known before the first message, even the
  // one about a bad option.
  int lang = o.langoffset;
  QApplication::setApplicationName(qs(vstring(VS_PREVIEW, lang)));
  pqtlanguage(lang == 5000 ? 2 : 1);   // Qt's own dialogs (print setup, files) in the viewer's language
  if (rc == VCMD_NONE) return 0;
  if (rc == VCMD_BADOPT) {
    vmessage(msg, lang);
    return 1;
  }
  if (!QFileInfo(QString::fromStdString(o.file)).isFile()) {
    vmessage(vstring(VS_NOFILE, lang), lang);
    return 0;
  }
  auto printers = vqtprinters();
  if (printers.empty()) {
    vmessage(vstring(VS_NOPRINTER, lang), lang);
    return 1;
  }
  // Printer numbers start at 0: with two printers, 2 is refused. A negative number means none was
  // given and takes the default, which exists because the list is not empty here.
  if (o.printerno >= static_cast<int>(printers.size())) {
    vmessage(vstring(VS_BADPRINTER, lang), lang);
    return 1;
  }
  int printer = o.printerno >= 0 ? o.printerno : vqtdefaultprinter(printers);
  std::string ini;
  vreadfile(QDir(QCoreApplication::applicationDirPath()).filePath("TOL-VEN.INI").toStdString(), ini);
  VIEWER v;
  vinit(v, o, vinifonts(ini));
  v.progress = vqtpaginating;
  // The page size of the chosen printer has to be in v before vopen, as the pages are cut to it.
  vqtpagesize(v, printers[printer]);
  // The file was found above but may still fail to open; the message is the same.
  if (!vopen(v, o.file)) {
    vmessage(vstring(VS_NOFILE, lang), lang);
    return 0;
  }
  if (o.printatonce) {
    std::vector<std::string> files;
    // INT_MAX stands for the last page: vqtprint finds pages as it prints and stops when there is
    // no further one. The empty callback means that nothing can cancel the job.
    int printed = vqtprint(v, printers[printer], 1, INT_MAX, o.copies, {}, &files);
    if (printed < 0) vmessage(vstring(VS_PRINTERFAIL, lang), lang);
    else if (!files.empty()) vnotice(vformat(32016, lang, printed) + pdffiles(files));   // no box: it ends by itself
    return 1;
  }
  VWINDOW w(v, printers, printer);
  if (o.startmin) w.showMinimized();
  else w.showMaximized();
  int code = app.exec();
  // Runs after the window's event loop has ended, so the face picked last is the one kept;
  // printing at once returns earlier and does not get here.
  vqtkeepfont(v);
  return code;
}
