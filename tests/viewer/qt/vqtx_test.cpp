// The viewer's window on a real X server (Xvfb, openbox), driven by the real pointer and keys
// (xdotool): the page keys on the page it starts on; the questions of edit mode and of a
// cancelled print are the viewer's own boxes, in the language in use, and their answers hold;
// keys typed after the edit button reach the text; the print setup is Qt's dialog in the
// language in use. Screen grabs are kept as artifacts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/qt/pqt.h"
#include "tests/support/testsupport.h"
#include "tests/viewer/qt/vqttest.h"
#include "viewer/qt/vqtwin.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:FcFontRenderPrepare\nleak:QFontEngineMultiFontConfig\nleak:libexpat\n"
         "leak:libxcb\nleak:libX11\nleak:libdbus\nleak:libglib\n";
}

namespace {

bool onpath(const char* p) { return std::system((std::string("command -v ") + p + " >/dev/null 2>&1").c_str()) == 0; }

void sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs f on the window's thread and waits for it.
void onmain(const std::function<void()>& f) { QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection); }

// Polls cond on the window's thread every 50 ms for at most thirty seconds.
bool until(const std::function<bool()>& cond) {
  for (int i = 0; i < 600; i++) {
    bool ok = false;
    onmain([&] { ok = cond(); });
    if (ok) return true;
    sleepms(50);
  }
  return false;
}

void xdo(const std::string& args) { EXPECT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

// Where a real click reaches the middle of the widget: null until the widget is shown, its
// box (when one is modal) is the active window and its place held still over two looks, so a
// box the window manager is still placing is not clicked beside.
QPoint settledcentre(const std::function<QWidget*()>& find) {
  QPoint last;
  for (int i = 0; i < 300; i++) {
    QPoint at;
    onmain([&] {
      QWidget* w = find();
      if (!w || !w->isVisible()) return;
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && w->window() == modal && !modal->isActiveWindow()) return;
      at = w->mapToGlobal(w->rect().center());
    });
    if (!at.isNull() && at == last) return at;
    last = at;
    sleepms(100);
  }
  return {};
}

// A real click at the middle of a widget.
void click(const std::function<QWidget*()>& find) {
  QPoint at = settledcentre(find);
  ASSERT_FALSE(at.isNull()) << "nothing settled to click";
  xdo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

// The question box shown now: its text and its buttons' texts (UTF-8), empty when none is.
struct Shown {
  std::string title, text, buttons;
};
Shown shownnow() {   // on the window's thread
  Shown s;
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box) return s;
  s.title = box->windowTitle().toStdString();
  s.text = box->text().toStdString();
  for (QAbstractButton* b : box->buttons()) s.buttons += "[" + b->text().toStdString() + "]";
  return s;
}
Shown modalbox() {
  Shown s;
  onmain([&] { s = shownnow(); });
  return s;
}
QWidget* boxbutton(const char* utf8) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box)
    for (QAbstractButton* b : box->buttons())
      if (b->text().toStdString() == utf8) return b;
  return nullptr;
}

void grab(const fs::path& dir, const std::string& name) {
  sleepms(400);   // drawn
  fs::path shot = dir / name;
  EXPECT_EQ(std::system(("scrot -o '" + shot.string() + "'").c_str()), 0);
  mkdir(KST_ARTIFACTS, 0755);
  fs::copy_file(shot, fs::path(KST_ARTIFACTS) / name, fs::copy_options::overwrite_existing);
}

class ViewerUnderX : public ::testing::Test {
 protected:
  int xvfb = -1, wm = -1;
  std::string keepdisplay;
  fs::path dir;
  void SetUp() override {
    for (const char* p : {"Xvfb", "openbox", "xdotool", "scrot"})
      if (!onpath(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs it)";
    std::string display;
    xvfb = startxvfb("1280x1024", &display);
    if (xvfb <= 0) GTEST_SKIP() << "Xvfb did not start";
    if (const char* d = std::getenv("DISPLAY")) keepdisplay = d;
    setenv("DISPLAY", display.c_str(), 1);
    wm = fork();
    if (wm == 0) {
      execlp("openbox", "openbox", static_cast<char*>(nullptr));
      _exit(127);
    }
    sleepms(1000);
    dir = fs::temp_directory_path() / ("vqtx-" + std::to_string(getpid()));
    fs::create_directories(dir / "jobs");
  }
  void TearDown() override {
    stopchild(wm);
    stopchild(xvfb);
    if (keepdisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", keepdisplay.c_str(), 1);
    if (!dir.empty()) fs::remove_all(dir);
  }
};

TEST_F(ViewerUnderX, QuestionsAreTheViewersOwnBoxes) {
  static int argc = 1;
  static char name[] = "viewer_vqtx_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("TMPDIR", QByteArray::fromStdString((dir / "jobs").string()));
  QApplication app(argc, argv);
  std::string text;
  for (int i = 1; i <= 300; i++) text += "line " + std::to_string(i) + "\r\n";
  std::ofstream(dir / "r.prn", std::ios::binary) << text;
  VIEWER v;
  ASSERT_TRUE(vqtopenreport(v, (dir / "r.prn").string()));
  pqtlanguage(1);   // as the program does for its language (TW)
  VWINDOW w(v, {PRTPDFNAME}, 0);
  w.showMaximized();
  std::string before = vsavetext(v.lines);
  const char *ok = "\xE7\xA2\xBA\xE5\xAE\x9A", *cancel = "\xE5\x8F\x96\xE6\xB6\x88";   // 確定, 取消
  const char *yes = "\xE6\x98\xAF", *no = "\xE5\x90\xA6";                             // 是, 否

  // The walk stops at its first step that fails; the window is closed either way.
  auto steps = [&] {
    ASSERT_TRUE(until([&] { return w.isVisible() && !w.lastpreview.isNull(); }));
    sleepms(500);
    auto editbutton = [&] { return w.toolbar->widgetForAction(w.tbedit); };

    // The page keys, with no click first: PgDn, End, PgUp, Home.
    grab(dir, "viewer-x-start.png");
    struct {
      const char* key;
      int page;   // from the end below 1: 0 the last page, -1 the one before
    } pages[] = {{"Next", 2}, {"End", 0}, {"Prior", -1}, {"Home", 1}};
    for (const auto& p : pages) {
      xdo(std::string("key ") + p.key);
      auto want = [&] { return p.page > 0 ? p.page : v.pagecount() + p.page; };
      EXPECT_TRUE(until([&] { return (p.page > 0 || vallpages(v)) && v.curpage == want(); }))
          << p.key << " went to page " << v.curpage;
      if (p.page == 0) grab(dir, "viewer-x-last-page.png");
    }
    grab(dir, "viewer-x-first-page.png");

    // Edit, change (the keys go to the text at once), Esc: the question; Cancel keeps the window
    // and the edit.
    click(editbutton);
    ASSERT_TRUE(until([&] { return w.editing() && w.editor->isVisible(); }));
    xdo("key --delay 30 ctrl+Home N E W space");
    ASSERT_TRUE(until([&] { return w.editor->document()->isModified(); }));
    xdo("key Escape");
    ASSERT_TRUE(until([&] { return !shownnow().buttons.empty(); })) << "no question after Esc";
    grab(dir, "viewer-x-esc-question.png");
    Shown q = modalbox();
    EXPECT_EQ(q.title, "Preview");
    EXPECT_EQ(q.text, "\xE6\x82\xA8\xE7\xA2\xBA\xE5\xAE\x9A\xE8\xA6\x81'\xE6\x94\xBE\xE6\xA3\x84'\xE4\xBF\xAE\xE6\x94\xB9\xE5\x97\x8E?");
    EXPECT_EQ(q.buttons, std::string("[") + ok + "][" + cancel + "]");
    click([&] { return boxbutton(cancel); });
    ASSERT_TRUE(until([&] { return !QApplication::activeModalWidget(); }));
    onmain([&] {
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(w.editing());
      EXPECT_EQ(w.editor->toPlainText().left(4).toStdString(), "NEW ");
    });

    // Esc again, OK: edit mode ends and the change is dropped.
    xdo("key Escape");
    ASSERT_TRUE(until([&] { return !shownnow().buttons.empty(); }));
    click([&] { return boxbutton(ok); });
    ASSERT_TRUE(until([&] { return !w.editing(); }));
    onmain([&] { EXPECT_EQ(vsavetext(v.lines), before); });

    // Edit, change, the finish button, OK: the pages come from the edited text.
    click(editbutton);
    ASSERT_TRUE(until([&] { return w.editing(); }));
    xdo("key --delay 30 ctrl+Home X Y space");
    ASSERT_TRUE(until([&] { return w.editor->document()->isModified(); }));
    click(editbutton);
    ASSERT_TRUE(until([&] { return !shownnow().buttons.empty(); }));
    EXPECT_EQ(modalbox().text, "\xE6\x82\xA8\xE7\xA2\xBA\xE5\xAE\x9A\xE8\xA6\x81\xE4\xBF\xAE\xE6\x94\xB9\xE5\x97\x8E?");
    click([&] { return boxbutton(ok); });
    ASSERT_TRUE(until([&] { return !w.editing(); }));
    onmain([&] { EXPECT_EQ(v.lines[0], "XY line 1"); });

    // Print: the range box in language 1's words, then a cancel that asks and goes on on No.
    onmain([&] { w.copies->setValue(1000); });
    click([&] { return w.toolbar->widgetForAction(w.tbprint); });
    ASSERT_TRUE(until([&] { return w.rangeopen && w.rangeopen->isVisible(); }));
    grab(dir, "viewer-x-range.png");
    std::string words;
    onmain([&] {
      for (QLabel* l : w.rangeopen->findChildren<QLabel*>()) words += "[" + l->text().toStdString() + "]";
      for (QPushButton* b : w.rangeopen->findChildren<QPushButton*>()) words += "[" + b->text().toStdString() + "]";
    });
    // 請選擇列印範圍, 從第, 頁至第, 頁, 確定, 取消
    EXPECT_EQ(words, "[\xE8\xAB\x8B\xE9\x81\xB8\xE6\x93\x87\xE5\x88\x97\xE5\x8D\xB0\xE7\xAF\x84\xE5\x9C\x8D][\xE5\xBE\x9E"
                     "\xE7\xAC\xAC][\xE9\xA0\x81\xE8\x87\xB3\xE7\xAC\xAC][\xE9\xA0\x81][" + std::string(ok) + "][" +
                         cancel + "]");
    click([&] {
      for (QPushButton* b : w.rangeopen->findChildren<QPushButton*>())
        if (b->text().toStdString() == ok) return static_cast<QWidget*>(b);
      return static_cast<QWidget*>(nullptr);
    });
    auto progress = [&] { return w.findChild<QProgressDialog*>(); };
    auto cancelbutton = [&]() -> QWidget* {
      QProgressDialog* p = progress();
      return p ? p->findChild<QPushButton*>() : nullptr;
    };
    ASSERT_TRUE(until([&] { return progress() && progress()->isVisible() && progress()->value() > 0; }));
    click(cancelbutton);
    ASSERT_TRUE(until([&] { return !shownnow().buttons.empty(); })) << "no question after the cancel";
    grab(dir, "viewer-x-cancel-question.png");
    q = modalbox();
    EXPECT_EQ(q.buttons, std::string("[") + yes + "][" + no + "]");
    int at = 0;
    onmain([&] { at = progress()->value(); });
    click([&] { return boxbutton(no); });
    ASSERT_TRUE(until([&] { return !QApplication::activeModalWidget() && progress() && progress()->value() > at + 2; }))
        << "printing did not go on";
    click(cancelbutton);
    ASSERT_TRUE(until([&] { return !shownnow().buttons.empty(); }));
    click([&] { return boxbutton(yes); });
    // the closing message: the pages printed, fewer than asked
    ASSERT_TRUE(until([&] { return !w.printing && shownnow().buttons == "[" + std::string(ok) + "]"; }));
    std::string done = modalbox().text;
    EXPECT_NE(done.find("\xE5\x85\xB1\xE5\x88\x97\xE5\x8D\xB0"), std::string::npos) << done;   // 共列印
    click([&] { return boxbutton(ok); });
    ASSERT_TRUE(until([&] { return !QApplication::activeModalWidget(); }));
    onmain([&] {
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(w.toolbar->isEnabled());
    });

    // The print setup: Qt's dialog, in the viewer's language.
    click([&] { return w.toolbar->widgetForAction(w.tbsetup); });
    ASSERT_TRUE(until([&] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    grab(dir, "viewer-x-print-setup.png");
    std::string title, buttons;
    onmain([&] {
      QWidget* d = QApplication::activeModalWidget();
      title = d->windowTitle().toStdString();
      for (QPushButton* b : d->findChildren<QPushButton*>()) buttons += "[" + b->text().toStdString() + "]";
    });
    EXPECT_EQ(title, "\xE5\x88\x97\xE5\x8D\xB0");   // 列印
    EXPECT_NE(buttons.find(std::string("[") + cancel + "]"), std::string::npos) << buttons;
    xdo("key Escape");
    ASSERT_TRUE(until([&] { return !QApplication::activeModalWidget(); }));
  };
  std::thread walk([&] {
    steps();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  walk.join();
  qunsetenv("TMPDIR");
  qunsetenv("QT_QPA_PLATFORM");
}

}  // namespace
