// The console on Qt (offscreen): the screen program draws the same grid as on the headless
// backend, cells follow the font, a background pixel has its colour, posted key events become
// the same messages, and a screenshot is saved for a person to look at.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <functional>
#include <map>

#include "console/colour.h"
#include "console/controls.h"
#include "console/echo.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/statusbar.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "core/report.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "platform/qt/pqt.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"

namespace {

// Qt does the work; the headless backend mirrors every drawing so the grid can be read back.
class MIRROR final : public PUIBACKEND {
 public:
  PUIBACKEND& qt = qtbackend();
  PUIBACKEND& hl = headlessbackend();
  std::map<uint32_t, uint32_t> ids;   // Qt id -> headless id
  uint32_t h(uint32_t id) { return ids.count(id) ? ids[id] : 0; }
  const char* name() const override { return "mirror"; }
  uint32_t wincreate(PWINKIND k, uint32_t parent, PRECT r, uint32_t flags, const char* c) override {
    uint32_t id = qt.wincreate(k, parent, r, flags, c);
    ids[id] = hl.wincreate(k, h(parent), qt.winrect(id), flags, c);
    return id;
  }
  void windestroy(uint32_t w) override { qt.windestroy(w); hl.windestroy(h(w)); ids.erase(w); }
  void winshow(uint32_t w, PSHOW s) override { qt.winshow(w, s); hl.winshow(h(w), s); }
  bool winvisible(uint32_t w) override { return qt.winvisible(w); }
  void winsetcaption(uint32_t w, const char* c) override { qt.winsetcaption(w, c); }
  std::string wincaption(uint32_t w) override { return qt.wincaption(w); }
  void winsetrect(uint32_t w, PRECT r) override { qt.winsetrect(w, r); hlsetrect(h(w), qt.winrect(w)); }
  PRECT winrect(uint32_t w) override { return qt.winrect(w); }
  PRECT winclient(uint32_t w) override { return qt.winclient(w); }
  void winflash(uint32_t w, bool a) override { qt.winflash(w, a); }
  void winraise(uint32_t w) override { qt.winraise(w); }
  void winscrollbar(uint32_t w, bool v, int a, int b, int p) override { qt.winscrollbar(w, v, a, b, p); }
  void screensize(int* w, int* hh) override { qt.screensize(w, hh); }
  void drawcells(uint32_t w, int x, int y, int cw, int ch, const char* t, int n, PCOLOR fg, PCOLOR bg, const LOGFONT& f) override {
    qt.drawcells(w, x, y, cw, ch, t, n, fg, bg, f);
    hlsetrect(h(w), qt.winrect(w));
    hl.drawcells(h(w), x, y, cw, ch, t, n, fg, bg, f);
  }
  void fillrect(uint32_t w, PRECT r, PCOLOR c) override { qt.fillrect(w, r, c); hl.fillrect(h(w), r, c); }
  void drawline(uint32_t w, int a, int b, int c, int d, PCOLOR col) override { qt.drawline(w, a, b, c, d, col); }
  PRECT scrollup(uint32_t w, int dy) override { hl.scrollup(h(w), dy); return qt.scrollup(w, dy); }
  void invalidate(uint32_t w, bool e) override { qt.invalidate(w, e); }
  void setcellsize(uint32_t w, int cw, int ch) override { qt.setcellsize(w, cw, ch); hl.setcellsize(h(w), cw, ch); }
  void measure(const LOGFONT& f, const char* t, int* w, int* hh) override { qt.measure(f, t, w, hh); }
  void caret(uint32_t w, PCARET op, int x, int y, int a, int b) override { qt.caret(w, op, x, y, a, b); }
  void processevents() override { qt.processevents(); }
  void waitms(int ms) override { qt.waitms(ms); }
  void msgbox(const char* t) override { hl.msgbox(t); }
  void mousecursor(int k) override { qt.mousecursor(k); }
  bool fontdialog(LOGFONT& f) override { return hl.fontdialog(f); }
  bool colordialog(PCOLOR& c) override { return hl.colordialog(c); }
  uint32_t menucreate(bool popup) override { return qt.menucreate(popup); }
  void menuappend(uint32_t m, int id, const char* t, uint32_t f, uint32_t s) override { qt.menuappend(m, id, t, f, s); }
  void menuenable(uint32_t m, int id, bool on) override { qt.menuenable(m, id, on); }
  void menudestroy(uint32_t m) override { qt.menudestroy(m); }
  void winsetmenu(uint32_t w, uint32_t m) override { qt.winsetmenu(w, m); }
  void menutrack(uint32_t m, uint32_t w, int x, int y) override { qt.menutrack(m, w, x, y); }
};

MIRROR* mirror = nullptr;

class QtConsole : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "console_qt_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
    mirror = new MIRROR;
  }
  static void TearDownTestSuite() {
    delete mirror;
    mirror = nullptr;
    pqtstop();
  }
  void SetUp() override {
    consolereset();
    mirror->ids.clear();
  }
  void TearDown() override {
    screenfree(p);
    puiinstall(&qtbackend());
    consolereset();
  }
  SCREENPROG p;
};

struct DUMPS {
  std::vector<std::string> all;
};

DUMPS dumps(SCREENPROG& p, uint32_t (*map)(uint32_t)) {
  DUMPS d;
  auto add = [&](uint32_t pane, int rows, int cols) {
    for (auto& s : textdump(map(pane), rows, cols)) d.all.push_back(s);
    for (auto& s : attrdump(map(pane), rows, cols)) d.all.push_back(s);
  };
  add(p.main->paneid(), 4, 20);
  add(p.box->paneid(), 5, 12);
  if (p.child) add(p.child->paneid(), 2, 11);
  return d;
}

uint32_t same(uint32_t id) { return id; }
uint32_t mirrored(uint32_t id) { return mirror->h(id); }

TEST_F(QtConsole, SameProgramSameGrid) {
  puiinstall(nullptr);   // headless first
  screenopen(p);
  DUMPS a1 = dumps(p, same);
  screenclosescroll(p);
  DUMPS a2 = dumps(p, same);
  screenfree(p);
  consolereset();

  puiinstall(mirror);
  screenopen(p);
  ASSERT_EQ(std::string(pui().name()), "mirror");
  EXPECT_EQ(dumps(p, mirrored).all, a1.all);

  // Cells follow the font: "中" in the default Ming face, 16 pixels.
  QFont f("AR PL UMing TW");
  f.setPixelSize(16);
  EXPECT_EQ(QFontInfo(f).family(), "AR PL UMing TW") << "fonts-arphic-uming is installed";
  QFontMetrics fm(f);
  EXPECT_EQ(p.box->m_cellWidth, (fm.horizontalAdvance(QString::fromUtf8("中")) + 1) / 2);
  EXPECT_EQ(p.box->m_cellHeight, fm.height() + sysvar.linegap);
  // A background pixel: the blank between "中文" and "ABC" on the main window, W+/B.
  int cw = p.main->m_cellWidth, ch = p.main->m_cellHeight;
  EXPECT_EQ(pqtpanepixel(p.main->paneid(), 8 * cw + cw / 2, 2 * ch + sysvar.linegap + ch / 2), prgb(0, 0, 128));
  // And a blank cell of the box in its colour setting's background, black.
  EXPECT_EQ(pqtpanepixel(p.box->paneid(), 20 * cw + 2, 2 * ch + 4), prgb(0, 0, 0));

  for (int i = 0; i < 5; i++) pui().processevents();
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(p.main->frameid(), KST_ARTIFACTS "/console_screen.png"));

  screenclosescroll(p);
  EXPECT_EQ(dumps(p, mirrored).all, a2.all);
  // Size messages that Qt queued reach the live panes; nothing changes the grid.
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  EXPECT_EQ(dumps(p, mirrored).all, a2.all);
  EXPECT_EQ(win.current, p.box);
}

// The main window's status bar: the message line, the cursor cells and the insert mark drawn
// on grey in their sunken frames.
TEST_F(QtConsole, StatusBarCellsShowTheirTexts) {
  puiinstall(&qtbackend());
  screenopen(p);
  CStatusBarWnd* bar = p.main->m_statusBar;
  ASSERT_NE(bar, nullptr);
  bar->SetStatusMask("1111");
  statuscell(1)->SetStatusText("\xB4\x4E\xBA\xFC Ready", STATUSFORMAT);   // 就緒
  statuscursor(12, 7);
  statusinsert(true);
  for (int i = 0; i < 5; i++) pui().processevents();
  const PCOLOR grey = DEFAULTPALETTE[7];
  // a blank part of each cell is grey; the message line's first character is not
  CStatusCellWnd* k1 = bar->cell(1);
  PRECT c1 = pui().winclient(k1->id());
  EXPECT_EQ(pqtpanepixel(k1->id(), c1.right - 3, c1.bottom / 2), grey);
  int ink = 0;
  for (int x = 0; x < 2 * bar->m_cellWidth; x++)
    for (int y = 0; y < c1.bottom; y++) ink += pqtpanepixel(k1->id(), x, y) != grey;
  EXPECT_GT(ink, 10);
  EXPECT_EQ(pqtpanepixel(bar->cell(4)->id(), pui().winclient(bar->cell(4)->id()).right - 2, 2), grey);
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(p.main->frameid(), KST_ARTIFACTS "/console_statusbar.png"));
}

TEST_F(QtConsole, PostedKeyEventsBecomeTheSameMessages) {
  puiinstall(&qtbackend());
  screenopen(p);
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  QWidget* pane = pqtwidget(p.main->paneid());
  ASSERT_NE(pane, nullptr);
  QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_F3, Qt::ControlModifier));
  QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("中文")));
  QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
  std::vector<std::string> got;
  for (int i = 0; i < 20 && got.size() < 7; i++)
    while (pmsgpoll(m, 1))
      if (consoledispatch(m)) got.push_back(pmsgdescribe(m));

  // The same input scripted on the headless backend.
  hlreset();
  hlscriptkey("<CTRL-F3>");
  hlscripttext("中文");
  hlscriptkey("<ENTER>");
  std::vector<std::string> want;
  while (hlscriptsize()) {
    headlessbackend().processevents();
    while (pmsgtake(m)) want.push_back(pmsgdescribe(m));
  }
  EXPECT_EQ(got, want);
}

TEST_F(QtConsole, MenuCommandsAreQueuedForTheirWindow) {
  puiinstall(&qtbackend());
  screenopen(p);
  PUIBACKEND& ui = pui();
  uint32_t bar = ui.menucreate(false), sub = ui.menucreate(true);
  ui.menuappend(sub, 7, "\xB6\x7D\xB1\xD2", 0, 0);   // "開啟"
  ui.menuappend(bar, 1, "File", PMF_POPUP, sub);
  ui.winsetmenu(p.main->frameid(), bar);
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  QWidget* frame = pqtwidget(p.main->frameid());
  QMenuBar* mb = frame->findChild<QMenuBar*>();
  ASSERT_NE(mb, nullptr);
  QAction* open = mb->actions().at(0)->menu()->actions().at(0);
  EXPECT_EQ(open->text(), QString::fromUtf8("開啟"));
  open->trigger();   // program code does not run inside the menu: a command is queued
  bool found = false;
  while (pmsgpoll(m, 0))
    if (m.kind == PM_COMMAND) {
      found = true;
      EXPECT_EQ(m.window, p.main->frameid());
      EXPECT_EQ(m.key, 7);
    }
  EXPECT_TRUE(found);
  ui.winsetmenu(p.main->frameid(), 0);
  ui.menudestroy(sub);
  ui.menudestroy(bar);
}

// Keys and mouse events from Qt through the key-event reader: the values of the key table, one
// key per auto-repeated press, a drag; the layout switch turns the panes' input method on and off.
TEST_F(QtConsole, KeysAndMouseThroughTheReader) {
  puiinstall(&qtbackend());
  screenopen(p);
  keysreset();
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  QWidget* pane = pqtwidget(win.current->paneid());
  ASSERT_NE(pane, nullptr);
  auto key = [&](int k, Qt::KeyboardModifiers mods, const QString& text = QString(), bool rep = false) {
    QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, k, mods, text, rep));
  };
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  key(Qt::Key_Return, Qt::ControlModifier);
  key(Qt::Key_F10, Qt::NoModifier);
  key(Qt::Key_F10, Qt::AltModifier);
  key(Qt::Key_F3, Qt::ControlModifier);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Q, Qt::AltModifier);
  key(Qt::Key_Up, Qt::ControlModifier);
  key(Qt::Key_A, Qt::NoModifier, "a");
  key(Qt::Key_A, Qt::NoModifier, "a", true);
  std::vector<int> got;
  for (int i = 0; i < 10; i++) got.push_back(getkey(1));
  EXPECT_EQ(got, (std::vector<int>{9, 10, -9, -39, -22, 1, 272, 5, 'a', 'a'}));
  EXPECT_EQ(getkey(-1), 0);

  int cw = win.current->m_cellWidth, ch = win.current->m_cellHeight;
  auto mouse = [&](QEvent::Type t, int x, int y, Qt::MouseButtons held) {
    QPointF at(x, y);
    QCoreApplication::postEvent(pane, new QMouseEvent(t, at, pane->mapToGlobal(at), Qt::LeftButton,
                                                      held, Qt::NoModifier));
  };
  mouse(QEvent::MouseButtonPress, cw + 1, ch + 1, Qt::LeftButton);
  mouse(QEvent::MouseMove, 4 * cw + 1, ch + 1, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 4 * cw + 1, ch + 1, Qt::NoButton);
  EXPECT_EQ(getkey(1), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 1);
  int row = keys.mouserow, col = keys.mousecol;
  EXPECT_EQ(getkey(1), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 4);
  EXPECT_EQ(keys.mousecol, col + 3);
  EXPECT_EQ(keys.dragrow, row);
  EXPECT_EQ(keys.dragcol, col);
  EXPECT_EQ(getkey(1), KEYMOUSE);
  EXPECT_EQ(sysvar.mousemode, 0);

  sysvar.chinese = 1;
  imeswitch(0);
  EXPECT_FALSE(pane->testAttribute(Qt::WA_InputMethodEnabled));
  imeswitch(1);
  EXPECT_TRUE(pane->testAttribute(Qt::WA_InputMethodEnabled));
  imeswitchreset();
  keysreset();
}

// The main pane's backing image, pixel by pixel.
QImage paneimage(uint32_t pane) {
  PRECT c = pui().winclient(pane);
  QImage img(c.width(), c.height(), QImage::Format_RGB32);
  for (int y = 0; y < c.height(); y++)
    for (int x = 0; x < c.width(); x++) {
      PCOLOR v = pqtpanepixel(pane, x, y);
      img.setPixel(x, y, qRgb(int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)));
    }
  return img;
}

void pumpqt() {
  for (int i = 0; i < 5; i++) {
    QCoreApplication::processEvents();
    pumpall();
  }
}

TEST_F(QtConsole, ShrinkThenGrowBringsTheContentBack) {
  puiinstall(&qtbackend());
  screenopen(p);
  pumpqt();
  QWidget* frame = pqtwidget(p.main->frameid());
  ASSERT_NE(frame, nullptr);
  QImage before = paneimage(p.main->paneid());
  QSize full = frame->size();
  frame->resize(full.width() / 2, full.height() / 2);
  pumpqt();
  frame->resize(full);
  pumpqt();
  QImage after = paneimage(p.main->paneid());
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(p.main->frameid(), KST_ARTIFACTS "/console_resized.png"));
  ASSERT_EQ(after.size(), before.size());
  auto differ = [&](const QImage& now) {
    int n = 0;
    for (int y = 0; y < before.height(); y++)
      for (int x = 0; x < before.width(); x++) n += now.pixel(x, y) != before.pixel(x, y);
    return n;
  };
  EXPECT_EQ(differ(after), 0);
  // Larger than ever: what was shown stays, the new band is the program's to paint.
  frame->resize(full.width() + 100, full.height() + 60);
  pumpqt();
  QImage larger = paneimage(p.main->paneid());
  EXPECT_TRUE(pqtsavepng(p.main->frameid(), KST_ARTIFACTS "/console_larger.png"));
  ASSERT_GT(larger.width(), before.width());
  ASSERT_GT(larger.height(), before.height());
  EXPECT_EQ(differ(larger), 0);
  QRgb blank = before.pixel(before.width() - 2, before.height() - 2);
  EXPECT_EQ(larger.pixel(before.width() + 4, before.height() / 2), blank);
  EXPECT_EQ(larger.pixel(before.width() / 2, larger.height() - 3), blank);
}

// Dark pixels (any channel below 128) of an image's rectangle.
int ink(const QImage& img, QRect r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); y++)
    for (int x = r.left(); x <= r.right(); x++) n += qGray(img.pixel(x, y)) < 128;
  return n;
}

// A face without Chinese characters: the cells are as wide as its "X" (not half of a "中" taken
// from another face), and a letter followed by others keeps all of its ink ("B230" never reads
// "E230").
TEST_F(QtConsole, LatinFaceCellsHoldWholeLetters) {
  puiinstall(&qtbackend());
  auto* w = new CTextViewWnd;
  w->OpenWindow(0, 0, 10, 40, 0, 0, "", 0, 0, 0, "FONT", 0, 0, 0, 0, "-16,0,0,0,400,0,0,0,0,3,2,1,34,DejaVu Sans");
  CTYPE t("");
  w->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
  pumpqt();
  QFont latin("DejaVu Sans");
  latin.setPixelSize(16);
  ASSERT_EQ(QFontInfo(latin).family(), "DejaVu Sans");
  QFontMetrics fm(latin);
  int cw = w->m_cellWidth, ch = w->m_cellHeight;
  EXPECT_GE(cw, fm.horizontalAdvance('X'));

  LOGFONT f = w->m_font;
  uint32_t pane = w->paneid();
  const PCOLOR white = prgb(255, 255, 255), black = prgb(0, 0, 0);
  pui().fillrect(pane, pui().winclient(pane), white);
  const char* rows[] = {"B230 P610 K210", "\xA4\xA4\xA4\xE5 A105"};   // "中文 A105"
  for (int r = 0; r < 2; r++) pui().drawcells(pane, 0, r * ch, cw, ch, rows[r], int(std::strlen(rows[r])), black, white, f);
  QImage shown = paneimage(pane);
  for (int i : {0, 5, 10}) {   // B, P, K: the ink of the letter drawn alone on white
    QImage alone(cw * 3, ch, QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
      QPainter q(&alone);
      q.setFont(latin);
      q.setPen(Qt::black);
      q.drawText(QRect(0, 0, cw * 3, ch), Qt::AlignLeft | Qt::AlignTop, QString(QChar(rows[0][i])));
    }
    EXPECT_EQ(ink(shown, QRect(i * cw, 0, cw, ch)), ink(alone, alone.rect())) << rows[0][i];
  }
  EXPECT_GT(ink(shown, QRect(0, ch, 2 * cw, ch)), 20) << "中 is drawn from a Chinese face";
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(w->frameid(), KST_ARTIFACTS "/console_latinface.png"));
  delete w;
}

// Only the left and right buttons mean something: the middle, back and forward buttons give no
// message, and neither does a move with no left button held.
TEST_F(QtConsole, OtherMouseButtonsAreNoClicks) {
  puiinstall(&qtbackend());
  screenopen(p);
  pumpqt();
  QWidget* pane = pqtwidget(p.main->paneid());
  ASSERT_NE(pane, nullptr);
  auto post = [&](QEvent::Type t, Qt::MouseButton b, Qt::MouseButtons held) {
    QPointF at(20, 20);
    QCoreApplication::postEvent(pane, new QMouseEvent(t, at, pane->mapToGlobal(at), b, held, Qt::NoModifier));
  };
  for (Qt::MouseButton b : {Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton}) {
    post(QEvent::MouseButtonPress, b, b);
    post(QEvent::MouseMove, Qt::NoButton, b);
    post(QEvent::MouseButtonRelease, b, Qt::NoButton);
    post(QEvent::MouseButtonDblClick, b, b);
  }
  post(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  std::vector<std::string> got;
  PMSG m;
  while (pmsgtake(m))
    if (m.kind >= PM_LBUTTONDOWN && m.kind <= PM_MOUSEMOVE) got.push_back(pmsgdescribe(m));
  ASSERT_EQ(got.size(), 1u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0].substr(0, 11), "LBUTTONDOWN");
}

// The ERROR, WARNING and SURE boxes on Qt: drawn as boxes, answered by a click on a button and
// by keys typed into the main pane.
// A message box with a picture in its frame at the left and four buttons, the third one
// focused; saved as a PNG to look at.
TEST_F(QtConsole, MessageBoxPictureAndFocusedButton) {
  puiinstall(&qtbackend());
  screenopen(p);
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  static const int PW = 32, PH = 48;
  boxpicturehooks.load = [](const char*, int& w, int& h) -> void* {
    w = PW;
    h = PH;
    return new int(0);
  };
  boxpicturehooks.draw = [](void*, uint32_t window, PRECT r, int) {
    std::vector<PCOLOR> px(size_t(r.width() * r.height()));
    for (int y = 0; y < r.height(); y++)
      for (int x = 0; x < r.width(); x++) px[size_t(y * r.width() + x)] = prgb(255 * x / r.width(), 160, 255 * y / r.height());
    pui().drawpixels(window, r.left, r.top, r.width(), r.height(), px.data());
  };
  boxpicturehooks.release = [](void* pic) { delete static_cast<int*>(pic); };
  const char* texts[4] = {"YES", "NO", "DEBUG", "LIST"};
  auto* b = new CMessageBoxWnd;
  b->CreateBox(p.main, 0, "\xBF\xF9\xBB\x7E: disk full", -1, 3, 4, -1, -1, -1, 4, texts, "YNDL", "ERROR", 1, 0);
  b->SetBoxFocus(2);
  for (int i = 0; i < 5; i++) pui().processevents();
  const BOXLAYOUT& l = b->m_layout;
  EXPECT_EQ(pqtpanepixel(b->paneid(), l.picturex, l.picturey + l.pictureh / 2), prgb(0, 0, 0));   // the frame
  PCOLOR inside = pqtpanepixel(b->paneid(), l.picturex + 2, l.picturey + 2);
  EXPECT_EQ((inside >> 8) & 255, 160u);   // the picture
  // the focused button in its black frame, the others without
  for (int i = 0; i < 4; i++) {
    PRECT r = pui().winclient(b->m_buttons[i]);
    EXPECT_EQ(pqtpanepixel(b->m_buttons[i], 1, r.height() / 2) == prgb(0, 0, 0), i == 2) << i;
  }
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(p.main->frameid(), KST_ARTIFACTS "/console_msgbox.png"));
  delete b;
  boxpicturehooks = BOXPICTUREHOOKS();
}

// The echo window on Qt before the main window exists, with an error's lines and its enabled OK
// button: the picture KSTGEN.BMP stretched above the list (the area left grey when the file is
// missing), the button with its four edges inside the window; saved as a PNG to look at.
TEST_F(QtConsole, EchoWindowDrawsItsPictureLinesAndButton) {
  puiinstall(&qtbackend());
  echoconsoleinstall();
  static std::string asked;
  for (bool present : {false, true}) {
    asked.clear();
    boxpicturehooks.load = present ? [](const char* name, int& w, int& h) -> void* {
      asked = name;
      w = 40;
      h = 30;
      return new int(0);
    } : [](const char* name, int&, int&) -> void* {
      asked = name;
      return nullptr;
    };
    boxpicturehooks.draw = [](void*, uint32_t window, PRECT r, int mode) {
      EXPECT_EQ(mode, BOXPICWHOLE);
      std::vector<PCOLOR> px(size_t(r.width() * r.height()), prgb(20, 160, 220));
      pui().drawpixels(window, r.left, r.top, r.width(), r.height(), px.data());
    };
    boxpicturehooks.release = [](void* pic) { delete static_cast<int*>(pic); };
    CEchoWnd* e = echocreate();
    echoprintf(e, "%s", "System File : SYSTEM.DBF Not Found !");
    echoprintf(e, "%s", "\xBF\xF9\xBB\x7E: \xA4\xA4\xA4\xE5 Error 71");   // 錯誤: 中文
    e->EnableButton(true);
    for (int i = 0; i < 5; i++) pui().processevents();
    EXPECT_EQ(asked, "KSTGEN.BMP");
    PRECT b = e->buttonrect(), c = pui().winclient(e->id());
    EXPECT_EQ(pqtpanepixel(e->id(), c.width() / 2, e->lineheight() * 3),
              present ? prgb(20, 160, 220) : prgb(192, 192, 192)) << present;
    EXPECT_EQ(pqtpanepixel(e->id(), 4, e->lineheight() * 3), prgb(192, 192, 192)) << "inset";
    EXPECT_LE(b.bottom, c.height());
    EXPECT_EQ(pqtpanepixel(e->id(), b.left - 1, (b.top + b.bottom) / 2), prgb(255, 255, 255)) << "left edge";
    EXPECT_EQ(pqtpanepixel(e->id(), b.right, (b.top + b.bottom) / 2), prgb(64, 64, 64)) << "right edge";
    EXPECT_EQ(pqtpanepixel(e->id(), (b.left + b.right) / 2, b.bottom), prgb(64, 64, 64)) << "bottom edge";
    mkdir(KST_ARTIFACTS, 0755);
    if (present) EXPECT_TRUE(pqtsavepng(e->id(), KST_ARTIFACTS "/console_echo.png"));
    echodelete();
  }
  boxpicturehooks = BOXPICTUREHOOKS();
}

// A box that asks for input keeps its prompt and the typed text on its pane while the field is
// edited, whatever the pane is repainted in between; each box is saved as a PNG to look at.
TEST_F(QtConsole, InputBoxShowsItsPromptWhileEditing) {
  puiinstall(&qtbackend());
  screenopen(p);
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  struct CASE {
    const char* name;
    const char* prompt;
    const char* picture;
    int width;
  };
  static const CASE cases[] = {
      {"order", "Order", "@S3", 3},
      {"big5", "\xBD\xD0\xBF\xE9\xA4\x4A\xB1\x4B\xBD\x58:", "@S8", 8},   // a Big5 prompt
      {"long", "Name of the customer:", "@S10", 10},
  };
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  mkdir(KST_ARTIFACTS, 0755);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    CMessageBoxWnd b;
    b.CreateBox(p.main, 0, c.prompt, -1, -1, -1, -1, c.width, -1, 0, nullptr, "");
    QWidget* pane = pqtwidget(b.paneid());
    ASSERT_NE(pane, nullptr);
    // Ink: pixels of a cell run on the first row that differ from the box's background.
    auto ink = [&b](int col, int cells) {
      int saved = setcolorno(0);
      PCOLOR bg = stdbgcolor();
      setcolorno(saved);
      int cw = b.m_cellWidth, ch = b.m_cellHeight, n = 0;
      for (int y = 0; y < ch; y++)
        for (int x = col * cw; x < (col + cells) * cw; x++) n += pqtpanepixel(b.paneid(), x, y) != bg;
      return n;
    };
    int promptink = -1, fieldink = -1;
    std::string png = std::string(KST_ARTIFACTS) + "/console_inputbox_" + c.name + ".png";
    // A key is typed; once the editor has taken it, the box is looked at and the edit ends.
    keyboardput("x");
    QTimer::singleShot(300, pane, [&] {
      promptink = ink(1, int(std::strlen(c.prompt)));
      fieldink = ink(b.m_inputCol, 1);
      pqtsavepng(b.frameid(), png.c_str());
      keyboardput("\r");
      PMSG wake;
      wake.kind = PM_NONE;
      pmsgpost(wake);
    });
    CTYPE value(std::string(size_t(c.width), ' ').c_str());
    b.RunBox(value, c.picture, false, 0);
    b.CloseBox();
    EXPECT_GT(promptink, 0) << "the prompt is not on the pane";
    EXPECT_GT(fieldink, 0) << "the typed key is not on the pane";
    EXPECT_EQ(std::string(ctypetext(value)).substr(0, 1), "x");
  }
  std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
}

TEST_F(QtConsole, AlertBoxesAnswerKeysAndClicks) {
  puiinstall(&qtbackend());
  screenopen(p);
  PMSG m;
  while (pmsgpoll(m, 0)) consoledispatch(m);
  errorreset();
  errorinit();
  controlsinstall();
  boxinstall();
  arraysetstr(msgtab, "ERROR ", 1);
  static std::function<void()> onkey;
  PFUI ui;
  ui.getkey = [] {
    if (onkey) {
      auto f = onkey;
      onkey = nullptr;
      f();
    }
    return getkey(0);
  };
  ui.keywaiting = [] { return false; };
  ui.beep = [] {};
  pfuiinstall(ui);
  auto click = [](int button) {
    return [button] {
      CMessageBoxWnd* b = boxtop();
      ASSERT_NE(b, nullptr);
      QWidget* w = pqtwidget(b->m_buttons[button]);
      ASSERT_NE(w, nullptr);
      QPointF at(w->width() / 2, w->height() / 2);
      for (auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(w, new QMouseEvent(t, at, w->mapToGlobal(at), Qt::LeftButton,
                                                       t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                       Qt::NoModifier));
    };
  };
  QWidget* pane = pqtwidget(win.current->paneid());
  auto key = [pane](int k, const char* text) {
    return [pane, k, text] {
      QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, text));
    };
  };
  onkey = click(1);   // No
  EXPECT_EQ(surebox("Go on?", 1), 0);
  onkey = key(Qt::Key_Y, "y");
  EXPECT_EQ(surebox("Go on?", 0), 1);
  onkey = key(Qt::Key_Escape, "\x1b");
  EXPECT_EQ(surebox("Go on?", 1), 0);
  onkey = key(Qt::Key_Space, " ");
  EXPECT_EQ(surebox("Go on?", 1), 1);
  onkey = click(0);   // OK
  EXPECT_EQ(warnbox("Careful"), ' ');
  static int debugs;
  debugs = 0;
  errorstate.debugrun = [] { debugs++; };
  onkey = click(2);   // DEBUG
  errorreport(73, "on Qt");
  EXPECT_EQ(debugs, 1);
  EXPECT_EQ(boxtop(), nullptr);
  boxesclose();
  errorstate = ERRORSTATE();
  errorreset();
  errorhook(nullptr);
  pfuiheadless();
}

}  // namespace

namespace {

void put16(std::string& d, size_t at, uint16_t v) {
  d[at] = char(v & 0xFF);
  d[at + 1] = char(v >> 8);
}
void put32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) d[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// A bitmap two pixels wide and one high: the 40-byte header, then what follows it.
std::string dib2x1(int bits, uint32_t compression, const std::string& after, uint32_t colours = 0, uint32_t image = 0) {
  std::string d(40, '\0');
  put32(d, 0, 40);
  put32(d, 4, 2);
  put32(d, 8, 1);
  put16(d, 12, 1);
  put16(d, 14, uint16_t(bits));
  put32(d, 16, compression);
  put32(d, 20, image);
  put32(d, 32, colours);
  return d + after;
}

// Blue, green, red of pixel x of the bottom row of a 24-bit bitmap as the clipboard gives it.
std::string rgbat(const std::string& dib, int x) {
  size_t at = 40 + size_t(x) * 3;
  if (dib.size() < at + 3) return "short";
  char b[16];
  std::snprintf(b, sizeof b, "%d,%d,%d", uint8_t(dib[at + 2]), uint8_t(dib[at + 1]), uint8_t(dib[at]));
  return b;
}

}  // namespace

// The desktop's clipboard takes the bitmaps of 16 and 32 bits and the run-length ones as
// WCLIPWRITE hands them over, and gives their pixels back.
TEST_F(QtConsole, TheClipboardTakesEveryBitmapKind) {
  // 5 bits of red and 6 of green: the top of each scale is 248 and 252
  std::string masks565("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12);
  std::string table("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);   // red, blue
  struct {
    const char* name;
    std::string dib;
  } cases[] = {
      {"16 bits, bit fields", dib2x1(16, 3, masks565 + std::string("\x00\xF8\xE0\x07", 4))},
      {"32 bits", dib2x1(32, 0, std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8))},
      {"8 bits, run-length", dib2x1(8, 1, table + std::string("\x01\x00\x01\x01\x00\x00\x00\x01", 8), 2, 8)},
      {"4 bits, run-length", dib2x1(4, 2, table + std::string("\x02\x01\x00\x00\x00\x01", 6), 2, 6)},
  };
  const char* want[][2] = {{"248,0,0", "0,252,0"}, {"255,0,0", "0,255,0"}, {"255,0,0", "0,0,255"}, {"255,0,0", "0,0,255"}};
  for (size_t i = 0; i < std::size(cases); i++) {
    ASSERT_TRUE(qtbackend().clipwritedib(cases[i].dib)) << cases[i].name;
    std::string back;
    ASSERT_TRUE(qtbackend().clipreaddib(back)) << cases[i].name;
    EXPECT_EQ(rgbat(back, 0), want[i][0]) << cases[i].name;
    EXPECT_EQ(rgbat(back, 1), want[i][1]) << cases[i].name;
  }
}
