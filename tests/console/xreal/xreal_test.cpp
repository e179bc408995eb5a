// Under a real X server (Xvfb) with a window manager (openbox), the real pointer (xdotool) opens
// a menu of the window program and from it a framed child window, then moves, resizes,
// maximizes and restores the child by its caption and border; the same for KESTRA on its demo
// catalogue (below). After each step the screen is grabbed from the server: the child's text
// stands at the top left of its pane each time, pixel for pixel as first drawn. The grabs are
// saved as artifacts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/big5conv.h"
#include "tests/console/xreal/xkeys.h"
#include "tests/support/testsupport.h"

namespace {

using RECT4 = std::vector<int>;   // x, y, w, h

bool onpath(const char* prog) {
  std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args, int* out = nullptr, const char* dir = nullptr) {
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (dir && chdir(dir) != 0) _exit(126);
    if (out) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
    } else {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out) {
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    *out = fds[0];
  }
  return pid;
}

class XReal : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "openbox", "xdotool"})
      if (!onpath(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs it)";
    xvfb = startxvfb("1024x768", &display);
    ASSERT_GT(xvfb, 0) << "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    wm = spawn({"openbox"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "console_xreal_test";
    static char* argv[] = {name, nullptr};
    gui = new QGuiApplication(argc, argv);
    mkdir(KST_ARTIFACTS, 0755);
  }
  void TearDown() override {
    stopchild(prog);
    delete gui;
    gui = nullptr;
    stopchild(wm);
    stopchild(xvfb);
    if (outfd >= 0) close(outfd);
  }

  // Reads the program's state lines until done() holds for the last one (at most 10 seconds).
  bool waitfor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; i++) {
      char buf[4096];
      ssize_t n;
      while ((n = read(outfd, buf, sizeof buf)) > 0) pending.append(buf, size_t(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        parse(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Waits until no new state came for half a second (the window manager placed the windows).
  void settle() {
    size_t seen = lines;
    for (int quiet = 0; quiet < 25;) {
      waitfor([] { return true; });
      if (lines == seen) {
        quiet++;
      } else {
        seen = lines;
        quiet = 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void parse(const std::string& line) {
    lines++;
    state.clear();
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, ';')) {
      std::stringstream ps(part);
      std::string key;
      RECT4 r(4);
      ps >> key >> r[0] >> r[1] >> r[2] >> r[3];
      state[key] = r;
    }
  }
  bool has(const std::string& key) { return state.count(key) > 0; }
  RECT4 at(const std::string& key) { return has(key) ? state[key] : RECT4(4, 0); }

  void xdo(const std::string& args) {
    std::string cmd = "xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  void clickat(const RECT4& r) {
    xdo("mousemove " + std::to_string(r[0] + r[2] / 2) + " " + std::to_string(r[1] + r[3] / 2) + " sleep 0.2 click 1");
  }
  // Presses at (x, y), moves by (dx, dy) in steps and lets go.
  void drag(int x, int y, int dx, int dy, const char* hold = "0.4") {
    std::string s = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1 sleep " + hold;
    for (int k = 1; k <= 4; k++)
      s += " mousemove " + std::to_string(x + dx * k / 4) + " " + std::to_string(y + dy * k / 4) + " sleep 0.1";
    s += " sleep 0.2 mouseup 1";
    xdo(s);
  }

  // The screen as the server has it, saved as an artifact; the child pane's first rows.
  QImage grab(const std::string& name) {
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    QImage img = shot.toImage().convertToFormat(QImage::Format_RGB32);
    img.save(QString::fromStdString(std::string(KST_ARTIFACTS) + "/xreal-" + name + ".png"), "PNG");
    RECT4 pane = at("childpane"), cell = at("cell");
    return img.copy(pane[0], pane[1], std::min(pane[2], 24 * cell[0]), std::min(pane[3], 4 * cell[1] + 2));
  }
  // Pixels of text on the pane's black background.
  static int inkpixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) {
        QRgb p = img.pixel(x, y);
        if (qRed(p) + qGreen(p) + qBlue(p) > 150) n++;
      }
    return n;
  }

  std::string display, pending;
  size_t lines = 0;
  pid_t xvfb = -1, wm = -1, prog = -1;
  int outfd = -1;
  QGuiApplication* gui = nullptr;
  std::map<std::string, RECT4> state;
};

TEST_F(XReal, MenuOpensAChildThatMovesSizesMaximizesAndRestoresWithItsText) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);   // the toolkit's caches at exit are not ours
  prog = spawn({KST_WINDEMO}, &outfd);
  ASSERT_TRUE(waitfor([&] { return has("button0") && at("main")[2] > 600; })) << pending;
  settle();
  // File: its popup. On a loaded machine the first click can land before the window takes
  // clicks; a click that opened nothing is tried again.
  bool popup = false;
  for (int tries = 0; tries < 3 && !popup; tries++) {
    clickat(at("button0"));
    popup = waitfor([&] { return has("itemOpen"); });
  }
  if (!popup) grab("0-nopopup");
  ASSERT_TRUE(popup) << "no popup; button0 at " << at("button0")[0] << "," << at("button0")[1] << " "
                     << at("button0")[2] << "x" << at("button0")[3];
  settle();
  clickat(at("itemOpen"));
  ASSERT_TRUE(waitfor([&] { return has("child") && at("childpane")[2] > 0; })) << "no child window";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QImage first = grab("1-opened");
  EXPECT_GT(inkpixels(first), 40) << "no text in the child's first rows";

  // Move by the caption.
  RECT4 c = at("child");
  drag(c[0] + 40, c[1] + 10, -120, -60);
  ASSERT_TRUE(waitfor([&] { return at("child")[0] == c[0] - 120 && at("child")[1] == c[1] - 60; }))
      << "moved to " << at("child")[0] << "," << at("child")[1] << " from " << c[0] << "," << c[1];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(grab("2-moved"), first);

  // Size by the bottom right border.
  c = at("child");
  drag(c[0] + c[2] - 2, c[1] + c[3] - 2, 80, 48);
  ASSERT_TRUE(waitfor([&] { return at("child")[2] == c[2] + 80 && at("child")[3] == c[3] + 48; }))
      << "sized to " << at("child")[2] << "x" << at("child")[3];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(grab("3-sized"), first);

  // Maximize and restore by the caption's middle button.
  RECT4 sized = at("child");
  auto maxbutton = [&] {
    RECT4 f = at("child");
    return RECT4{f[0] + f[2] - 3 - 2 - 18 - 16, f[1] + 3 + 2, 16, 16};
  };
  clickat(maxbutton());
  ASSERT_TRUE(waitfor([&] { return at("zoom")[0] == 1 && at("child")[2] == at("main")[2]; })) << "not maximized";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(at("child")[0], at("main")[0]);
  EXPECT_EQ(grab("4-maximized"), first);
  clickat(maxbutton());
  ASSERT_TRUE(waitfor([&] { return at("zoom")[0] == 0; })) << "not restored";
  ASSERT_TRUE(waitfor([&] { return at("child") == sized; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(grab("5-restored"), first);
}

// KESTRA itself on the demo catalogue: a click on the list and Enter open the customers' browse, a
// framed child of the main window, which is moved, sized, maximized and restored by its caption,
// border and caption button; then a click on its menu's second item goes to the last customer
// and Enter picks it. Our own frames are found on the screen by their look: the active caption's
// navy band under the frame's grey, the white top and left border lines. The browse's heading and
// rows stay pixel for pixel each time.

struct FRAME {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const FRAME&) const = default;
};

bool pixelis(const QImage& img, int x, int y, int r, int g, int b) {
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
  QRgb p = img.pixel(x, y);
  return qRed(p) == r && qGreen(p) == g && qBlue(p) == b;
}

// The topmost child frame with an active caption (an inactive one: grey) at least 100 pixels
// wide (w 0: none).
FRAME findframe(const QImage& img, int shade = 0) {
  const int pf = 3, cap = 20;
  int r = shade, g = shade, b = shade ? shade : 128;
  for (int y = pf; y < img.height(); y++) {
    for (int x = pf; x < img.width();) {
      if (!pixelis(img, x, y, r, g, b)) {
        x++;
        continue;
      }
      int end = x;
      while (pixelis(img, end + 1, y, r, g, b)) end++;
      bool looks = end - x + 1 >= 100 && pixelis(img, x, y - 1, 192, 192, 192) && pixelis(img, x, y - pf, 255, 255, 255) &&
                   pixelis(img, x - pf, y - pf, 255, 255, 255) && pixelis(img, x, y + cap - 1, r, g, b);
      if (looks) {
        FRAME f{x - pf, y - pf, end - x + 1 + 2 * pf, 0};
        int last = f.y;
        while (pixelis(img, f.x, last + 1, 255, 255, 255)) last++;
        f.h = last - f.y + 2;
        return f;
      }
      x = end + 1;
    }
  }
  return FRAME{};
}

class XRealKestra : public XReal {
 protected:
  QImage screen(const std::string& name = "") {
    QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (!name.empty()) img.save(QString::fromStdString(std::string(KST_ARTIFACTS) + "/xreal-kestra-" + name + ".png"), "PNG");
    return img;
  }
  // Waits (at most 30 seconds) until the screen shows what done() looks for.
  bool waitscreen(const std::function<bool(const QImage&)>& done) {
    for (int i = 0; i < 300; i++) {
      if (done(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The browse's heading and first rows, below the caption.
  static QImage content(const QImage& img, const FRAME& f) { return img.copy(f.x + 3, f.y + 3 + 20, 320, 160); }
  FRAME frame;
};

TEST_F(XRealKestra, TheDemosBrowseOpensItsMenuMovesSizesMaximizesAndRestoresWithItsText) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TempDir run;
  ASSERT_EQ(std::system(("cp -r " + shellquote(KST_DEMO) + "/. " + shellquote(run.path)).c_str()), 0);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);   // the outside libraries' stand-ins
  prog = spawn({KST_KESTRA, "U"}, nullptr, run.path.c_str());
  ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 3000; })) << "no demo screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  QImage start = screen("0-start");
  ASSERT_EQ(findframe(start).w, 0) << "a child frame before Enter";

  // A click on the customer list, then Enter: the browse opens.
  xdo("mousemove 300 200 sleep 0.2 click 1 sleep 0.3 key Return");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return (frame = findframe(img)).w > 0; })) << "no browse window";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  frame = findframe(screen());
  QImage opened = screen("1-browse");
  EXPECT_GT(inkpixels(content(opened, frame)), 200) << "no text in the browse";

  QImage first = content(opened, frame);

  // Moved by the caption.
  FRAME f = frame;
  drag(f.x + 60, f.y + 10, 120, 60, "1");
  bool moved1 = waitscreen([&](const QImage& img) {
    FRAME g = findframe(img);
    return g.x == f.x + 120 && g.y == f.y + 60;
  });
  if (!moved1) {
    FRAME g = findframe(screen("4-notmoved"));
    ADD_FAILURE() << "from " << f.x << "," << f.y << " " << f.w << "x" << f.h << " to " << g.x << "," << g.y << " " << g.w << "x" << g.h;
  }
  ASSERT_TRUE(moved1) << "not moved";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QImage moved = screen("4-moved");
  frame = findframe(moved);
  EXPECT_EQ(content(moved, frame), first);

  // Sized by the bottom right corner.
  f = frame;
  drag(f.x + f.w - 2, f.y + f.h - 2, 80, 48, "1");
  ASSERT_TRUE(waitscreen([&](const QImage& img) {
    FRAME g = findframe(img);
    return g.w == f.w + 80 && g.h == f.h + 48;
  })) << "not sized";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QImage sized = screen("5-sized");
  FRAME sizedframe = findframe(sized);
  EXPECT_EQ(content(sized, sizedframe), first);

  // Maximized and restored by the caption's middle button.
  auto maxbutton = [&](const FRAME& g) {
    return std::to_string(g.x + g.w - 3 - 2 - 36 + 8) + " " + std::to_string(g.y + 3 + 2 + 8);
  };
  xdo("mousemove " + maxbutton(sizedframe) + " sleep 0.2 click 1");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return findframe(img).w > 900; })) << "not maximized";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QImage maxed = screen("6-maximized");
  FRAME m = findframe(maxed);
  EXPECT_EQ(content(maxed, m), first);
  xdo("mousemove " + maxbutton(m) + " sleep 0.2 click 1");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return findframe(img) == sizedframe; })) << "not restored";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QImage restored = screen("7-restored");
  EXPECT_EQ(content(restored, findframe(restored)), first);
  // the whole window as before maximizing, its totals row on its bottom row again
  auto whole = [](const QImage& img, const FRAME& g) { return img.copy(g.x, g.y, g.w, g.h); };
  EXPECT_EQ(whole(restored, findframe(restored)), whole(sized, sizedframe));

  // Its menu: a click on the menu bar's second button (at the window's foot) moves the cursor to
  // the last customer; Enter picks it: the browse closes and the list shows the pick.
  frame = findframe(restored);
  int bx = frame.x + frame.w * 3 / 4, by = frame.y + frame.h - 3 - 8;
  QImage beforepick = content(restored, frame);
  xdo("mousemove " + std::to_string(bx) + " " + std::to_string(by) + " sleep 0.2 click 1");
  // the page shows the last customer at once, before any key
  EXPECT_TRUE(waitscreen([&](const QImage& img) { return content(img, findframe(img)) != beforepick; }))
      << "the pick showed nothing before a key";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screen("8-menu");
  xdo("key Return");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return findframe(img).w == 0; })) << "the browse stayed";
  // the text, away from the status bar and the right edge, whose greys differ with the layout of
  // the moment
  auto text = [](const QImage& img) { return img.copy(0, 24, 1000, 680); };
  long before = inkpixels(text(start));
  EXPECT_TRUE(waitscreen([&](const QImage& img) { return inkpixels(text(img)) > before + 100; })) << "no pick shown";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screen("8-picked");
}


// The mouse wheel over the demo's browse: a notch down moves the cursor three customers on, a
// notch up back; the rows drawn as before. Grabs xreal-kestra-wheel-*.
TEST_F(XRealKestra, TheWheelMovesTheDemosBrowse) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
  TempDir run;
  ASSERT_EQ(std::system(("cp -r " + shellquote(KST_DEMO) + "/. " + shellquote(run.path)).c_str()), 0);
  prog = spawn({KST_KESTRA, "U"}, nullptr, run.path.c_str());
  ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 3000; })) << "no demo screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdo("mousemove 300 200 sleep 0.2 click 1 sleep 0.3 key Return");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return (frame = findframe(img)).w > 0; })) << "no browse";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  frame = findframe(screen());
  QImage first = content(screen("wheel-0-browse"), frame);
  int midx = frame.x + frame.w / 2, midy = frame.y + frame.h / 2;
  xdo("mousemove " + std::to_string(midx) + " " + std::to_string(midy) + " sleep 0.3 click 5");
  EXPECT_TRUE(waitscreen([&](const QImage& img) { return content(img, frame) != first; })) << "the wheel did nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  QImage down = content(screen("wheel-1-down"), frame);
  // the cursor's highlight three rows lower: the changed rows lie apart by three rows
  int top = -1, bottom = -1;
  for (int y = 0; y < down.height(); y++)
    for (int x = 0; x < down.width(); x++)
      if (down.pixel(x, y) != first.pixel(x, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
  EXPECT_GT(bottom - top, 40) << "the cursor moved " << top << " to " << bottom;
  xdo("click 4");
  EXPECT_TRUE(waitscreen([&](const QImage& img) { return content(img, frame) == first; })) << "not back";
  screen("wheel-2-up");
  xdo("key Escape sleep 0.5 key Escape");
}

// The demo's browse (with its menu pane) opened and left five times keeps the size it was first
// given: its frame does not grow by the pane each time it opens.
TEST_F(XRealKestra, TheBrowseOpensFiveTimesAtTheSameSize) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TempDir run;
  ASSERT_EQ(std::system(("cp -r " + shellquote(KST_DEMO) + "/. " + shellquote(run.path)).c_str()), 0);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
  prog = spawn({KST_KESTRA, "U"}, nullptr, run.path.c_str());
  ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 3000; })) << "no demo screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdo("mousemove 300 200 sleep 0.2 click 1");
  FRAME first;
  for (int i = 1; i <= 5; i++) {
    SCOPED_TRACE(i);
    xdo("key Return");
    ASSERT_TRUE(waitscreen([&](const QImage& img) { return (frame = findframe(img)).w > 0; })) << "no browse";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    frame = findframe(screen("reopen-" + std::to_string(i)));
    if (i == 1) first = frame;
    EXPECT_EQ(frame.w, first.w);
    EXPECT_EQ(frame.h, first.h);
    xdo("key Escape");
    ASSERT_TRUE(waitscreen([&](const QImage& img) { return findframe(img).w == 0; })) << "the browse stayed";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

// The n-th item of the main window's menu bar (under its caption), found on a grab by its
// text: runs of dark pixels parted by more than 9 light columns; x 0 when there is none.
int menubaritem(const QImage& img, int n) {
  std::vector<std::pair<int, int>> items;
  int gap = 100;
  for (int x = 0; x < img.width(); x++) {
    bool ink = false;
    for (int y = 22; y < 36 && !ink; y++) {
      QRgb p = img.pixel(x, y);
      ink = qRed(p) + qGreen(p) + qBlue(p) < 240;
    }
    if (ink && gap > 9) items.push_back({x, x});
    if (ink) items.back().second = x, gap = 0;
    else gap++;
  }
  return n < int(items.size()) ? (items[size_t(n)].first + items[size_t(n)].second) / 2 : 0;
}

// A developer's first application in the window, by the keys of scripts/first-app.sh (its
// --steps) and the pointer: from an empty catalogue each step is one run of KESTRA; the table's
// screen is chosen by a click on the generator's menu bar, each customer added by a click on the
// form's menu bar, the report's file named in the print dialog. A grab after each step's keys
// is an artifact (xreal-kestra-firstapp-*). What was made is then read from outside as the
// headless walk's test reads it (python3-dbf, pdftotext).
class XRealFirstApp : public XRealKestra {
 protected:
  // Runs a program to its end (at most 30 seconds); its exit code, -1 when it did not end.
  static int runwait(const std::vector<std::string>& args) {
    pid_t p = spawn(args);
    int status = 0;
    for (int i = 0; i < 3000; i++) {   // looked at often: a walk waits on hundreds of key strokes
      if (waitpid(p, &status, WNOHANG) == p) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopchild(p);
    return -1;
  }
  // Keys of the server left empty, bound to a step's wide characters before its run (xkeys.h).
  std::vector<unsigned char> sparekeys;
  // One key name of the walk, or a text typed (wide characters slowly: those a step could not
  // bind beforehand are mapped by xdotool for the stroke, and the window reads the new map).
  static bool press(const std::string& token) {
    static const std::map<std::string, std::string> names = {
        {"<ENTER>", "Return"}, {"<ESC>", "Escape"}, {"<DOWN>", "Down"}, {"<UP>", "Up"},
        {"<RIGHT>", "Right"},  {"<LEFT>", "Left"},  {"<INS>", "Insert"}, {"<SPACE>", "space"},
        {"<F10>", "F10"},      {"<DEL>", "Delete"}, {"<END>", "End"},    {"<HOME>", "Home"}};
    int rc;
    if (auto it = names.find(token); it != names.end()) {
      rc = runwait({"xdotool", "key", it->second});
    } else if (token.rfind("<CTRL-", 0) == 0) {
      std::string k = token.substr(6, token.size() - 7);
      for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
      rc = runwait({"xdotool", "key", "ctrl+" + k});
    } else {
      bool wide = std::any_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      rc = runwait({"xdotool", "type", "--delay", wide ? "300" : "40", "--", token});   // "--": a rule of dashes
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return rc == 0;
  }
  int menuitem(int n) { return menubaritem(screen(), n); }
  bool clickmenu(int n) {
    int x = 0;
    for (int i = 0; i < 50 && (x = menuitem(n)) == 0; i++)   // the bar may come after the text
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (x == 0) {
      screen("firstapp-nomenu");
      return false;
    }
    xdo("mousemove " + std::to_string(x) + " 28 sleep 0.2 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return true;
  }
  void walk(const std::string& extra, const std::string& prefix, const std::string& pdf, TempDir& run);
  // The designers' catalogue in run (CDX): the table T (N C 10, Q N 5) and the system's modules.
  void designcatalogue(const TempDir& run) {
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
    unsetenv("KSTGENPASS");
    TempDir src;
    writebytes(src.file("T.tbl"), "FIELD\tN\tC\t10\t0\nFIELD\tQ\tN\t5\t0\n");
    ASSERT_EQ(runwait({KST_MKCAT, "-o", run.path, "-e", "CDX", src.file("T.tbl")}), 0);
  }
  // KESTRA G headless in run's catalogue with the keys, its screen dumped into run's file dump;
  // its exit code.
  static int headless(const TempDir& run, const std::string& keys, const std::string& dump) {
    std::string cmd = "cd " + shellquote(run.path) + " && QT_QPA_PLATFORM=offscreen KST_UI=headless KST_KEYS='" + keys +
                      "' KST_SCREENDUMP=" + dump + " timeout -k 5 120 " + shellquote(KST_KESTRA) + " G >/dev/null 2>&1";
    return WEXITSTATUS(std::system(cmd.c_str()));
  }
  // The generator in the window over run's catalogue, the pointer's first click in it.
  void generatorwindow(const TempDir& run) {
    prog = spawn({KST_KESTRA, "G"}, nullptr, run.path.c_str());
    ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 1500; })) << "no screen";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    xdo("mousemove 500 400 sleep 0.2 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The keys of a line pressed one by one, then the run waited for; its exit code.
  int leavewith(const std::string& keys) {
    std::stringstream ks(keys);
    for (std::string t; ks >> t;) press(t);
    int rc = ended(150);
    if (prog > 0) {   // a last Y typed before its question was up
      press("Y");
      rc = ended();
    }
    return rc;
  }
  // Waits (at most tenths / 10 seconds) for the run to end; its exit code, -1 when it did not.
  int ended(int tenths = 600) {
    int status = 0;
    for (int i = 0; i < tenths; i++) {
      if (waitpid(prog, &status, WNOHANG) == prog) {
        prog = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
};

// One walk of scripts/first-app.sh's steps (its --steps, after the extra switches) in a fresh
// catalogue: each step one run of KESTRA by its keys and the pointer, a grab per step named
// firstapp-<prefix><n>-<step>; a table step's first key (the table definitions) is a click on
// 資料表 D of the generator's menu bar, a user's A a click on the form's 新增, the report's file
// named in the print dialog. The folder the application is in.
void XRealFirstApp::walk(const std::string& extra, const std::string& prefix, const std::string& pdf, TempDir& run) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
  unsetenv("KSTGENPASS");   // a new catalogue stores no password
  ASSERT_EQ(runwait({KST_MKCAT, "-o", run.path, "-e", "CDX"}), 0);
  int out = -1;
  std::vector<std::string> lister = {"bash", std::string(KST_SOURCE) + "/scripts/first-app.sh", "--steps"};
  if (!extra.empty()) lister.push_back(extra);
  pid_t listing = spawn(lister, &out);
  std::string steps;
  for (int i = 0; i < 100; i++) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) steps.append(buf, size_t(n));
    if (n == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  close(out);
  waitpid(listing, nullptr, 0);
  std::stringstream lines(steps);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream fs(line);
    for (std::string x; std::getline(fs, x, '\t');) f.push_back(x);
    ASSERT_GE(f.size(), 3u) << line;
    const std::string& name = f[0];
    SCOPED_TRACE(name);
    std::string shot = "firstapp-" + prefix + std::to_string(++number) + "-" + name;
    ASSERT_TRUE(bindwide(f[2], sparekeys)) << "no X server";
    prog = spawn({KST_KESTRA, f[1]}, nullptr, run.path.c_str());
    ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 1500; })) << "no screen";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    xdo("mousemove 500 400 sleep 0.2 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> tokens;
    std::stringstream ks(f[2]);
    for (std::string t; ks >> t;) tokens.push_back(t);
    size_t leave = tokens.size();   // the keys that leave the run: grabbed before them
    while (leave > 0 && (tokens[leave - 1] == "<ESC>" || tokens[leave - 1] == "Y" || tokens[leave - 1] == "N")) leave--;
    bool printing = f.size() > 3 && f[3] == "waiting";
    bool table = name.find("table") != std::string::npos;
    bool user = f[1] == "U" && !printing;
    for (size_t i = 0; i < tokens.size(); i++) {
      if (i == leave) screen(shot);
      const std::string& t = tokens[i];
      if (table && i == 0) {   // the table definitions: 資料表 D on the menu bar
        ASSERT_TRUE(clickmenu(7)) << "no menu bar";
        continue;
      }
      if (user && t == "A") {   // 新增 on the form's menu bar
        waitidle(prog);   // the form's own bar in place of the main program's
        ASSERT_TRUE(clickmenu(0)) << "no menu bar on the form";
        waitidle(prog);   // the new record's first item waiting for its keys
        continue;
      }
      if (printing && t == "<CTRL-Y>") break;   // the print dialog instead of the question
      ASSERT_TRUE(press(t)) << t;
    }
    if (printing) {
      // the PDF printer's file named in the dialog (Alt+F its field), Enter prints; Qt's dialog
      // speaks the language in use (L1: its title 列印)
      bool dialog = false;
      for (int i = 0; i < 100 && !dialog; i++) {
        dialog = runwait({"xdotool", "search", "--name", "^\xE5\x88\x97\xE5\x8D\xB0$"}) == 0;
        if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_TRUE(dialog) << "no print dialog";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (const char* k : {"alt+f", "ctrl+a"}) ASSERT_EQ(runwait({"xdotool", "key", k}), 0);
      ASSERT_EQ(runwait({"xdotool", "type", "--delay", "40", run.file(pdf)}), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      screen(shot + "-dialog");
      ASSERT_EQ(runwait({"xdotool", "key", "Return"}), 0);
      bool written = false;
      for (int i = 0; i < 150 && !written; i++) {
        struct stat st{};
        written = stat(run.file(pdf).c_str(), &st) == 0 && st.st_size > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_TRUE(written) << "no " << pdf;
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      screen(shot);   // the status bar names the file
      press("<ESC>");
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      siginfo_t info{};   // still running (left waitable): the exit question
      if (waitid(P_PID, id_t(prog), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) press("Y");
    }
    int rc = ended(150);
    // a last Y typed before its question was up (a loaded machine): the question answered again
    if (prog > 0 && !tokens.empty() && tokens.back() == "Y") {
      press("Y");
      rc = ended();
    }
    if (rc != 0) screen(shot + "-stuck");
    ASSERT_EQ(rc, 0) << "the run did not end cleanly";
    struct stat log{};
    ASSERT_NE(stat(run.file("ERROR.LOG").c_str(), &log), 0) << "ERROR.LOG written";
  }
  EXPECT_GE(number, 9);
}

TEST_F(XRealFirstApp, TheFirstApplicationIsMadeAndUsedByKeysAndPointer) {
  if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir run;
  walk("", "", "CUST.PDF", run);
  if (HasFatalFailure()) return;
  std::string report = std::string(KST_ARTIFACTS) + "/xreal-kestra-firstapp-check.txt";
  EXPECT_EQ(std::system(("/usr/bin/python3 " + shellquote(std::string(KST_SOURCE) + "/tests/apps/firstapp/check.py") +
                         " " + shellquote(run.path) + " cdx > " + shellquote(report) + " 2>&1").c_str()), 0)
      << readbytes(report);
}

// The README's second application in the window by the same keys and pointer (grabs
// xreal-kestra-firstapp-second*); then, as its headless test does, each order's items' browse is
// dumped and everything read from outside.
TEST_F(XRealFirstApp, TheSecondApplicationIsMadeAndUsedByKeysAndPointer) {
  if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir run;
  walk("--second", "second", "ORDERS.PDF", run);
  if (HasFatalFailure()) return;
  for (auto [order, keys] : {std::pair{"A001", "O I"}, {"B002", "O N I"}}) {
    std::string cmd = "cd " + shellquote(run.path) + " && QT_QPA_PLATFORM=offscreen KST_UI=headless KST_KEYS='" + keys +
                      "' KST_SCREENDUMP=items-" + order + ".txt timeout -k 5 120 " + shellquote(KST_KESTRA) +
                      " U >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 3) << cmd;
  }
  std::string report = std::string(KST_ARTIFACTS) + "/xreal-kestra-firstapp-second-check.txt";
  EXPECT_EQ(std::system(("/usr/bin/python3 " + shellquote(std::string(KST_SOURCE) + "/tests/apps/secondapp/check.py") +
                         " " + shellquote(run.path) + " cdx > " + shellquote(report) + " 2>&1").c_str()), 0)
      << readbytes(report);
}

// The report designer in the window: its item list lies under the layout and shows right of it;
// a press there brings the list in front (its caption the active one) on the cell pressed, the
// second item's caption, where the text typed goes; saved, the design holds it in that row.
// Grabs xreal-kestra-repdesign-*.
TEST_F(XRealFirstApp, APressOnTheReportsItemListReachesTheCellPressed) {
  TempDir run;
  designcatalogue(run);
  if (HasFatalFailure()) return;
  const std::string leave = " <ESC> <ESC> <ESC> <ESC> Y";
  // a report 42 wide over T's fields side by side, as the second application's is made
  ASSERT_EQ(headless(run, "R <INS> R1 <ENTER> <ESC> <ENTER> E <ENTER> <ENTER> 42 <CTRL-W> D T <ENTER> N <CTRL-W>" + leave,
                     "made.txt"), 0);
  generatorwindow(run);
  if (HasFatalFailure()) return;
  for (const char* k : {"R", "<ENTER>", "D"}) ASSERT_TRUE(press(k)) << k;
  waitidle(prog);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  FRAME layout = findframe(screen("repdesign-1-layout"));
  ASSERT_GT(layout.w, 0) << "no active frame";
  // the list's frame from row 12, column 2 of the main window's cells (8 by 17 pixels under the
  // menu bar); its pane's third row (the second item) and its 62nd column (the caption)
  xdo("mousemove " + std::to_string(2 * 8 + 3 + 62 * 8 + 4) + " " + std::to_string(40 + 12 * 17 + 3 + 20 + 2 * 17 + 8) +
      " sleep 0.2 click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  FRAME list = findframe(screen("repdesign-2-pressed"));
  EXPECT_GT(list.w, layout.w);   // the list's wider frame is the active one
  EXPECT_GT(list.y, layout.y);
  for (const char* k : {"\"QQ\"", "<ENTER>"}) ASSERT_TRUE(press(k)) << k;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screen("repdesign-3-typed");
  for (const char* k : {"<CTRL-W>", "<CTRL-W>"}) ASSERT_TRUE(press(k)) << k;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  screen("repdesign-4-saved");
  ASSERT_EQ(leavewith(leave), 0);
  // the saved rows in the item list (headless): "QQ" in Q's row
  EXPECT_EQ(headless(run, "R <ENTER> D <DOWN> <DOWN> <ENTER>", "list.txt"), 3);
  std::string dump = readbytes(run.file("list.txt"));
  size_t at = dump.find("\"QQ\"");
  ASSERT_NE(at, std::string::npos) << dump;
  size_t from = dump.rfind('\n', at) + 1;
  std::string row = dump.substr(from, dump.find('\n', at) - from);
  EXPECT_NE(row.find(" Q "), std::string::npos) << row;
}

// Texts longer than their list cells in the window: the report designer's expression cell (24
// columns) takes a 40-character expression, the menu designer's help cell (14) a 20-column
// help; each scrolls within its cell while typed and shows its start after Enter, the cells
// beside it as they were. Grabs xreal-kestra-listcell-*; the rows saved are read headless.
TEST_F(XRealFirstApp, ListCellsTakeTextsLongerThanTheirColumns) {
  TempDir run;
  designcatalogue(run);
  if (HasFatalFailure()) return;
  const std::string leave = " <ESC> <ESC> <ESC> <ESC> Y";
  ASSERT_EQ(headless(run, "R <INS> R1 <ENTER> <ESC> <ENTER> D T <ENTER> N <CTRL-W>" + leave, "made.txt"), 0);
  const std::string expr = "UPPER(TRIM(N))+\"-\"+LTRIM(STR(Q*100,9,2))";
  const std::string help = "在表單上新增一位客戶";
  ASSERT_TRUE(bindwide(help + "新增", sparekeys)) << "no X server";
  generatorwindow(run);
  if (HasFatalFailure()) return;
  auto keys = [&](const std::string& line) {
    std::stringstream ks(line);
    for (std::string t; ks >> t;) ASSERT_TRUE(press(t)) << t;
  };
  // the item list on the detail line's first item, its expression cell
  keys("R <ENTER> D <DOWN> <DOWN> <ENTER> <RIGHT> <RIGHT> <RIGHT> <RIGHT>");
  ASSERT_TRUE(press(expr));
  waitidle(prog);
  screen("listcell-1-expression-typed");
  keys("<ENTER>");
  waitidle(prog);
  screen("listcell-2-expression-entered");
  keys("<CTRL-W> <CTRL-W> <ESC> <ESC>");
  // the menu rows of a new form: a row with a short help, saved; then the long help typed over it
  keys("S <INS> F1 <ENTER> <ESC> <ENTER> U 1 <ENTER> 新增 <ENTER> 新增 <ENTER> A <ENTER> ADD() <CTRL-W> U <RIGHT> <RIGHT>");
  ASSERT_TRUE(press(help));
  waitidle(prog);
  screen("listcell-3-help-typed");
  keys("<ENTER>");
  waitidle(prog);
  screen("listcell-4-help-entered");
  ASSERT_EQ(leavewith("<CTRL-W>" + leave), 0);
  // saved: the item list shows the expression's first 24 columns and the picture cell as it
  // was; the menu row's help cell its first 14 columns and the hot key A beside it
  EXPECT_EQ(headless(run, "R <ENTER> D <DOWN> <DOWN> <ENTER>", "list.txt"), 3);
  std::string dump = readbytes(run.file("list.txt"));
  EXPECT_NE(dump.find(expr.substr(0, 24) + " "), std::string::npos) << dump;
  EXPECT_EQ(headless(run, "S <ENTER> U", "menu.txt"), 3);
  dump = readbytes(run.file("menu.txt"));
  EXPECT_NE(dump.find("在表單上新增一 A"), std::string::npos) << dump;
}

// The system's texts in each language: the demo's browse (its status line and "Total:") and the
// question before a delete, under L1 (Chinese, the default) and L2 (English).
class XRealLanguage : public XRealKestra, public ::testing::WithParamInterface<const char*> {};

TEST_P(XRealLanguage, ABrowseAndAQuestion) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
  {
    const char* language = GetParam();
    TempDir run;
    ASSERT_EQ(std::system(("cp -r " + shellquote(KST_DEMO) + "/. " + shellquote(run.path)).c_str()), 0);
    prog = spawn({KST_KESTRA, "U", language}, nullptr, run.path.c_str());
    ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 3000; })) << "no demo screen";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdo("mousemove 300 200 sleep 0.2 click 1 sleep 0.3 key Return");
    ASSERT_TRUE(waitscreen([&](const QImage& img) { return (frame = findframe(img)).w > 0; })) << "no browse";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    QImage browse = screen(std::string("lang-") + language + "-browse");
    xdo("key Down sleep 0.3 key Delete");
    ASSERT_TRUE(waitscreen([&](const QImage& img) { return img != browse; })) << "no question";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    screen(std::string("lang-") + language + "-question");
    xdo("key n sleep 0.3 key Escape sleep 0.5 key Escape");
    int status = -1;
    for (int i = 0; i < 300 && waitpid(prog, &status, WNOHANG) != prog; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    prog = -1;
  }
}
INSTANTIATE_TEST_SUITE_P(Languages, XRealLanguage, ::testing::Values("L1", "L2"));

// TOL-VEN at a scale factor of 2 on a 1024 x 768 screen: the window fits the screen (its minimum
// size too), and "-A" prints and ends by itself, with no box to click.
TEST_F(XRealKestra, TheViewerFitsTheScreenAtScaleTwoAndPrintsAtOnceAlone) {
  for (const char* p : {"xwininfo", "xprop"})
    if (!onpath(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs x11-utils)";
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TempDir run;
  std::string report = "\xAB\xC8\xA4\xE1\xA6W\xA5U page 1\r\nrow 1\r\nrow 2\r\n\x1a";   // 客戶名冊
  writebytes(run.file("report.prn"), report);
  setenv("TMPDIR", run.path.c_str(), 1);
  setenv("QT_SCALE_FACTOR", "2", 1);
  prog = spawn({KST_TOLVEN, run.file("report.prn"), "-TOL"}, nullptr, run.path.c_str());
  std::string window;
  for (int i = 0; i < 100 && window.empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window = runoutput("xdotool search --pid " + std::to_string(prog) + " --onlyvisible 2>/dev/null | tail -1");
    while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
  }
  unsetenv("QT_SCALE_FACTOR");
  ASSERT_FALSE(window.empty()) << "no viewer window";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  screen("tolven-scale2");
  std::string info = runoutput("xwininfo -id " + window);
  auto number = [](const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
  };
  int w = number(info, "Width:"), h = number(info, "Height:");
  int x = number(info, "Absolute upper-left X:"), y = number(info, "Absolute upper-left Y:");
  EXPECT_GT(w, 0) << info;
  EXPECT_LE(x + w, 1024) << info;   // below the title bar, the status bar within the screen
  EXPECT_LE(y + h, 768) << info;
  std::string hints = runoutput("xprop -id " + window + " WM_NORMAL_HINTS");
  int mw = number(hints, "minimum size: "), mh = number(hints, "minimum size: " + std::to_string(mw) + " by ");
  EXPECT_GT(mw, 0) << hints;
  EXPECT_LE(mw, 1024) << hints;
  EXPECT_LE(mh, 768) << hints;
  stopchild(prog);
  prog = -1;

  // printing at once ends by itself (exit code 1), the PDF file written
  prog = spawn({KST_TOLVEN, "-A", run.file("report.prn"), "-TOL"}, nullptr, run.path.c_str());
  int status = -1;
  for (int i = 0; i < 300 && waitpid(prog, &status, WNOHANG) != prog; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  screen("tolven-printed");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "still waiting: " << status;
  if (!WIFEXITED(status)) stopchild(prog);
  prog = -1;
  unsetenv("TMPDIR");
}

// KESTRA on catalogues of its own (kstmkcat, with the shipped system modules): the desktop's
// clipboard as another program (xclip) sees it, and the calculator and the calendar over a GET
// with their screenshots.
class XRealApp : public XRealKestra {
 protected:
  // A catalogue in run from the program text (UTF-8) as INT.MAIN and INT.UGENMAIN, with the
  // settings program, a key definition record (the system's own with shippedkeys), the
  // calculator's and calendar's screens and the table PICS (a name and a picture).
  void catalogue(const std::string& program, const std::string& sysvar = "RETURN .T.\n",
                 const std::string& pics = "FIELD\tNAME\tC\t8\t0\nFIELD\tPHOTO\tB\t10\t0\nROW\tP1\n",
                 const std::vector<std::pair<std::string, std::string>>& more = {}, bool shippedkeys = false) {
    writebytes(run.file("INT.UGENMAIN.prg"), program);
    writebytes(run.file("INT.MAIN.prg"), program);
    writebytes(run.file("INT.SYSVAR.prg"), sysvar);
    writebytes(run.file("TAB.KEYDEF.txt"),
               "save\t<CTRL-W>\nescape\t<ESC>\nenter\t<ENTER>\nright\t<RIGHT>\nleft\t<LEFT>\nup\t<UP>\n"
               "down\t<DOWN>\ninsert\t<INS>\ndelete\t<DEL>\nback\t<BACKSPACE>\n");
    writebytes(run.file("PICS.tbl"), pics);
    std::string sys = std::string(KST_SOURCE) + "/data/sysmod/", extra;
    std::string keydef = shippedkeys ? "" : " " + shellquote(run.file("TAB.KEYDEF.txt"));
    for (const auto& [name, text] : more) {
      writebytes(run.file(name), text);
      extra += " " + shellquote(run.file(name));
    }
    std::string cmd = std::string(KST_MKCAT) + " -o " + shellquote(run.path) + " -s " +
                      shellquote(std::string(KST_SOURCE) + "/data/INTSYX.txt") + " -m " +
                      shellquote(std::string(KST_SOURCE) + "/data/MESSAGE.txt") + " " + shellquote(run.file("PICS.tbl")) +
                      " " + shellquote(run.file("INT.UGENMAIN.prg")) + " " + shellquote(run.file("INT.MAIN.prg")) + " " +
                      shellquote(run.file("INT.SYSVAR.prg")) + keydef + extra +
                      " -d 19990909 " + shellquote(sys + "SCR.CALCUTOR.tab") + " " + shellquote(sys + "SCR.CALENDAR.tab");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  void start(const char* mode = "U") {
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);   // the outside libraries' stand-ins
    prog = spawn({KST_KESTRA, mode}, nullptr, run.path.c_str());
  }
  // Types keys, waits for the program to draw, saves the screen as shot.
  QImage press(const std::string& keys, const char* shot, int ms = 1200) {
    xdo("key --delay 150 " + keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return screen(shot);
  }
  // Pixels that differ between two grabs of the same size.
  static int changed(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); y++) {
      const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < a.width(); x++) n += p[x] != q[x];
    }
    return n;
  }
  // The screen once it stopped changing: two grabs half a second apart alike but for a caret
  // (at most 60 seconds).
  QImage settled() {
    QImage last = screen();
    for (int i = 0; i < 120; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      QImage now = screen();
      if (changed(now, last) <= 64) return now;
      last = now;
    }
    return last;
  }
  // Types keys; waits until the screen changed and shows what done() looks for, then until it
  // settled; saves it as shot.
  QImage walk(const std::string& keys, const char* shot, const std::function<bool(const QImage&)>& done) {
    QImage before = screen();
    xdo("key " + keys);
    bool reached = false;
    for (int i = 0; i < 600 && !reached; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      QImage now = screen();
      reached = changed(now, before) > 16 && done(now);
    }
    QImage now = settled();
    screen(shot);
    EXPECT_TRUE(reached && done(now)) << shot << ": not reached after " << keys;
    return now;
  }
  // The DEBUG window's rows, below its caption and heading.
  static QImage debugpane(const QImage& img, const FRAME& f) {
    return img.copy(f.x + 3, f.y + 3 + 20 + 20, f.w - 6, std::max(f.h - 3 - 20 - 20 - 40, 1));
  }
  // Waits (at most 30 seconds) for a file the program writes; its text without the end mark.
  std::string waitfile(const char* name) {
    for (int i = 0; i < 300; i++) {
      if (access(run.file(name).c_str(), F_OK) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string t = readbytes(run.file(name));
        if (!t.empty() && t.back() == '\x1A') t.pop_back();
        return t;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "(none)";
  }
  // A table the program closed: no intent left in its intent file ("" when none).
  std::string intentleft(const std::string& table) {
    std::string ixj = readbytes(run.file(table + ".IXJ")), out;
    for (size_t at = 0; at + 16 <= ixj.size() && at < 16 * 256; at += 16)
      if (ixj.compare(at, 4, "KIXJ") == 0 && ixj[at + 4] != 0) out += "intent left in slot " + std::to_string(at / 16) + "\n";
    return out;
  }
  // Waits (at most 30 seconds) for the program to end and saves the screen then as shot: its exit
  // code, -1 while it still runs.
  int waitend(const char* shot) {
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; i++) {
      ended = waitpid(prog, &status, WNOHANG) == prog;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    screen(shot);
    if (!ended) return -1;
    prog = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // A table's records as python3-dbf reads them: the Python expression of r printed a line.
  std::string pyrows(const std::string& table, const std::string& expr) {
    return runoutput("/usr/bin/python3 -c \"import sys, dbf\nt = dbf.Table(sys.argv[1], codepage='cp950'); t.open()\n"
                     "for r in t: print(" + expr + ")\" " + shellquote(run.file(table)) + " 2>&1");
  }
  // An index tag as an outside reader (Perl XBase's index_dump) reads it: "key recno" a line.
  static bool indexreader() { return access("/usr/bin/index_dump", X_OK) == 0; }
  std::string indexkeys(const std::string& table, const std::string& tag) {
    return runoutput("/usr/bin/perl /usr/bin/index_dump -type=char " + shellquote(run.file(table + ".CDX")) + " " +
                     tag + " 2>&1 | awk '{print $1, $NF}'");
  }
  TempDir run;
};

TEST_F(XRealApp, TheClipboardAsAnotherProgramSeesIt) {
  if (!onpath("xclip")) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
  catalogue("USE PICS\nGO TOP\nL = RLOCK()\n"
            "OK = WCLIPWRITE(1, \"中文 ABC 年\")\n"
            "MEMOWRITE(\"STEP1\", IIF(OK, \"T\", \"F\"))\n"
            "DO WHILE .NOT. FILE(\"GO2\")\n  K = INKEY(1)\nENDDO\n"
            "T = WCLIPREAD(1)\n"
            "MEMOWRITE(\"TEXT.OUT\", T)\n"
            "DO WHILE .NOT. FILE(\"GO3\")\n  K = INKEY(1)\nENDDO\n"
            "OK = WCLIPREAD(3, \"PHOTO\")\n"
            "BINWRITE(\"PHOTO\", \"PHOTO.BMP\")\n"
            "MEMOWRITE(\"STEP3\", IIF(OK, \"T\", \"F\"))\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n");
  start();
  ASSERT_EQ(waitfile("STEP1"), "T");
  // Big5 written by the program is Unicode to the desktop
  EXPECT_EQ(runoutput("xclip -selection clipboard -o"), "中文 ABC 年");
  // and a text put there by another program comes back as its Big5 bytes
  ASSERT_EQ(std::system("printf 'Hello 世界 外' | xclip -selection clipboard -i"), 0);
  writebytes(run.file("GO2"), "");
  EXPECT_EQ(waitfile("TEXT.OUT"), utf8tobig5("Hello 世界 外"));
  // a picture on the clipboard is stored as a BMP file image another reader opens
  std::string py = "import sys\nfrom PIL import Image\nim = Image.new('RGB', (7, 5), (10, 200, 30))\n"
                   "im.putpixel((0, 0), (255, 0, 0))\nim.save(sys.argv[1])\n";
  writebytes(run.file("mk.py"), py);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + run.file("mk.py") + " " + run.file("in.png")).c_str()), 0);
  ASSERT_EQ(std::system(("xclip -selection clipboard -t image/png -i " + run.file("in.png")).c_str()), 0);
  writebytes(run.file("GO3"), "");
  EXPECT_EQ(waitfile("STEP3"), "T");
  std::string bmp = readbytes(run.file("PHOTO.BMP"));
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  std::string check = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                      "print(im.format if hasattr(im, 'format') else '', im.size, im.getpixel((0, 0)), im.getpixel((6, 4)))\n";
  writebytes(run.file("ck.py"), check);
  EXPECT_EQ(runoutput("/usr/bin/python3 " + run.file("ck.py") + " " + run.file("PHOTO.BMP")),
            "None (7, 5) (255, 0, 0) (10, 200, 30)\n");
}

// Customers with a report of a band of two lines (the name, under it the amount), for the
// printing tests in the window; NO11 is the report's output (2 the preview).
const char PRTCUST[] = "FIELD\tNAME\tC\t10\t0\nFIELD\tAMT\tN\t7\t2\nROW\tWang\t1.25\nROW\tChen\t22.50\nROW\tLin\t3.00\n";
std::string prtreport(int output) {
  return "NAME\t\"Customers\"\nREMARK2\tCUST '' .NOT.EOF()\nREMARK3\t1\t1\t1\t10\tNAME\t\n"
         "REMARK3\t1\t2\t15\t7\tAMT\t\"9999.99\"\nNO3\t40\nNO5\t60\nNO6\t60\nNO8\t1\nNO9\t1\nNO10\t1\nNO11\t" +
         std::to_string(output) + "\nNO12\t1\n";
}

// The bands of text rows (dark pixels) down the sheet shown in a preview, in the 300 columns
// from its left edge, found on the screen's middle row.
int textbands(const QImage& img) {
  int y0 = img.height() / 2, x0 = 0;
  while (x0 < img.width() && !pixelis(img, x0, y0, 255, 255, 255)) x0++;
  int top = y0;
  while (top > 0 && pixelis(img, x0 + 2, top - 1, 255, 255, 255)) top--;
  int bands = 0;
  bool inband = false;
  for (int y = top; y < img.height(); y++) {
    bool dark = false;
    for (int x = x0 + 2; x < std::min(img.width(), x0 + 300) && !dark; x++) {
      QRgb p = img.pixel(x, y);
      dark = qRed(p) + qGreen(p) + qBlue(p) < 300;
    }
    if (dark && !inband) bands++;
    inband = dark;
  }
  return bands;
}

// A report of a band of two lines previewed in the window: each customer's amount on the line
// under its name, the next customer below that, six lines of text for three customers. Esc
// closes the preview and the program goes on. Grab xreal-kestra-preview-twolines.
TEST_F(XRealApp, APreviewShowsEachRecordsTwoLinesBelowTheOneBefore) {
  catalogue("USE CUST\nREP(\"CUST\", \"0011110\")\nMEMOWRITE(\"DONE\", \"1\")\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"CUST.tbl", PRTCUST}, {"REP.CUST.fld", prtreport(2)}});
  start();
  ASSERT_TRUE(waitscreen([](const QImage& img) { return textbands(img) > 0; })) << "no preview";
  QImage shown = press("plus plus", "preview-twolines", 2000);
  EXPECT_EQ(textbands(shown), 6);
  xdo("key Escape");
  EXPECT_EQ(waitfile("DONE"), "1");
}

// A termination request (SIGTERM) while a report's preview is open ends the program through its
// normal exit. Grab xreal-kestra-preview-sigterm.
TEST_F(XRealApp, SigtermEndsTheProgramWhileAPreviewIsOpen) {
  catalogue("USE CUST\nREP(\"CUST\", \"0011110\")\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n", "RETURN .T.\n",
            "FIELD\tNAME\tC\t8\t0\nROW\tP1\n", {{"CUST.tbl", PRTCUST}, {"REP.CUST.fld", prtreport(2)}});
  start();
  ASSERT_TRUE(waitscreen([](const QImage& img) { return textbands(img) >= 3; })) << "no preview";
  kill(prog, SIGTERM);
  EXPECT_EQ(waitend("preview-sigterm"), 0);
}

// A form with a pull-down menu shows it on the main window's menu bar; once the form is closed
// the main window's text takes the bar's room back: no empty band stays under the title, also
// after the window is minimized and restored. Grabs xreal-kestra-pulldown-*.
TEST_F(XRealApp, NoEmptyBandStaysUnderTheTitleAfterAFormWithAPullDownMenu) {
  catalogue("USE CUST\n@ 1 1 SAY \"BEFORE\"\nMEMOWRITE(\"READY\", \"1\")\nMSR(\"CUST\")\n@ 2 1 SAY \"AFTER\"\n"
            "MEMOWRITE(\"DONE\", \"1\")\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"CUST.tbl", PRTCUST},
             {"SCR.CUST.tab", "SET\tNAME\t\"Customers\"\nSET\tSIGN2\tCUST\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t10\n"
                              "SET\tNO4\t60\nSET\tNO5\t0\nSET\tREMARK1\t Name:\nSET\tREMARK2\t1\tNext N\tNext\tN\tNEXT()\n"
                              "ITEM\t0\t1\t8\t10\tNAME\t\"\"\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  // rows of the window's background grey at the screen's middle column, under the title
  auto greyrows = [](const QImage& img) {
    int n = 0;
    for (int y = 0; y < 80; y++) n += pixelis(img, img.width() / 2, y, 192, 192, 192);
    return n;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  screen("pulldown-open");
  xdo("key Escape");
  ASSERT_EQ(waitfile("DONE"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(greyrows(screen("pulldown-closed")), 0);
  std::string window = runoutput("xdotool search --pid " + std::to_string(prog) + " --name '^KESTRA$' | head -1");
  while (!window.empty() && window.back() == '\n') window.pop_back();
  ASSERT_FALSE(window.empty());
  xdo("windowminimize " + window + " sleep 1 windowactivate --sync " + window);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(greyrows(screen("pulldown-restored")), 0);
}

// Pixels of strong colour (a channel 80 above another): a picture's, not text's or a frame's.
int colourful(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++) {
      QRgb p = img.pixel(x, y);
      int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
      n += hi - lo > 80;
    }
  return n;
}

// TOL-VEN's preview of a page with an interlaced GIF shows the picture. Grab
// xreal-kestra-tolven-interlaced.
TEST_F(XRealKestra, TheViewersPreviewDrawsAnInterlacedGif) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TempDir run;
  writebytes(run.file("inter.gif"), readbytes(std::string(KST_SOURCE) + "/tests/modules/data/ginter.gif"));
  writebytes(run.file("report.prn"), "Interlaced\r\n~@P,19,40,2,C,inter.gif;\r\n\x1a");
  int before = colourful(screen());
  prog = spawn({KST_TOLVEN, run.file("report.prn"), "-TOL"}, nullptr, run.path.c_str());
  EXPECT_TRUE(waitscreen([&](const QImage& img) { return colourful(img) > before + 200; })) << "no picture";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  screen("tolven-interlaced");
  stopchild(prog);
  prog = -1;
}

// A browse whose right edge cuts its date column: the cut dates show the overflow mark. Grab
// xreal-kestra-browse-cutdate.
TEST_F(XRealApp, ABrowseShowsItsCutDatesAsTheOverflowMark) {
  catalogue("USE ORDERS\nMEMOWRITE(\"READY\", \"1\")\nX = TABSELE(\"ORDERS\", \"\", \"\", \"1111\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"ORDERS.tbl", "FIELD\tNAME\tC\t6\t0\nFIELD\tQTY\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\nTAG\tNAME\tNAME\n"
                            "ROW\tP1\t12.5\t20240229\nROW\tP2\t1234.5\t20241231\n"},
             {"TAB.ORDERS.tab", "SET\tNAME\t\"Orders\"\nSET\tSIGN2\tORDERS\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\n"
                                "SET\tNO4\t27\nITEM\t0\t0\t\"Name\"\t6\tNAME\t\"\"\nITEM\t0\t0\t\"Qty\"\t7\tQTY\t\"\"\n"
                                "ITEM\t0\t0\t\"Day\"\t8\tDAY\t\"\"\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  EXPECT_TRUE(waitscreen([](const QImage& img) { return findframe(img).w > 0; })) << "no browse";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  screen("browse-cutdate");
}

// Query by form on a browse under a real X server: Q (its menu's INQUIRY(0)) gives a blank first
// row, Enter passes the code, "Ch" typed in the name and Ctrl+W leave the rows whose names begin
// with it.
TEST_F(XRealApp, AQueryByFormOnABrowseFiltersItsRows) {
  catalogue("USE CUST ORDER CODE\nMEMOWRITE(\"READY\", \"1\")\nX = TABSELE(\"CLIST\", \"\", \"\", \"0100\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"CUST.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nFIELD\tAMT\tN\t7\t2\nTAG\tCODE\tCODE\n"
                          "ROW\tA001\tWang\t1.25\nROW\tB002\tChen\t22.50\nROW\tC003\tLin\t3.00\nROW\tD004\tChang\t22.50\n"},
             {"TAB.CLIST.tab", "SET\tNAME\t\"Customers\"\nSET\tSIGN2\tCUST\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\n"
                               "SET\tNO4\t40\nSET\tREMARK2\t1\tQuery Q\tQuery\tQ\tINQUIRY(0)\n"
                               "ITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\nITEM\t0\t0\t\"Name\"\t10\tNAME\t\"\"\n"
                               "ITEM\t0\t0\t\"Amount\"\t7\tAMT\t\"\"\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return (frame = findframe(img)).w > 0; })) << "no browse";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  QImage before = content(screen("query-0-browse"), frame);
  QImage row = content(press("Q", "query-1-row"), frame);
  EXPECT_GT(changed(before, row), 0) << "no query row";
  press("Return", "query-2-code");
  xdo("type --delay 120 Ch");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  screen("query-3-typed");
  QImage filtered = content(press("ctrl+w", "query-4-filtered"), frame);
  EXPECT_GT(changed(row, filtered), 0) << "the browse did not change";
}

// The processor time a process has used, in clock ticks (user and system).
long cputicks(pid_t pid) {
  std::string stat = readbytes("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; i++) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// A browse over a table of every field type, typed into on the real X server: a text longer
// than its cell keeps its first six characters, a number and Enter, a date (after which the
// program waits for the next key, its processor time flat), a logical, a second row by Down;
// then the main
// window's close button ends the program, and python3-dbf finds both rows in the table, the
// index in step (Perl XBase reads its keys), no intent left behind.
TEST_F(XRealApp, EveryCellTypeTypedInABrowseAndTheCloseButton) {
  if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbf not installed";
  catalogue("USE ORDERS\nMEMOWRITE(\"READY\", \"1\")\nX = TABSELE(\"ORDERS\", \"\", \"\", \"1111\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"ORDERS.tbl", "FIELD\tNAME\tC\t6\t0\nFIELD\tQTY\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\nFIELD\tOK\tL\t1\t0\n"
                            "TAG\tNAME\tNAME\n"},
             {"TAB.ORDERS.tab",
              "SET\tNAME\t\"Orders\"\nSET\tSIGN2\tORDERS\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\n"
              "ITEM\t0\t0\t\"Name\"\t6\tNAME\t\"\"\nITEM\t0\t0\t\"Qty\"\t7\tQTY\t\"9999.99\"\n"
              "ITEM\t0\t0\t\"Day\"\t8\tDAY\t\"\"\nITEM\t0\t0\t\"Ok\"\t2\tOK\t\"\"\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  screen("entry-0-browse");
  xdo("type --delay 120 ABCDEFGH");
  press("Right", "entry-1-text");
  xdo("type --delay 120 12.5");
  press("Return", "entry-2-number");
  xdo("key Right sleep 0.3 type --delay 120 010203");   // full: the cell's edit ends
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  screen("entry-3-date");
  long before = cputicks(prog);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = cputicks(prog);
  EXPECT_GE(before, 0);
  EXPECT_LT(after - before, 10) << "the browse is not waiting for a key";   // under 0.1 s of a second
  xdo("key Right sleep 0.3 type --delay 120 y");
  screen("entry-4-logical");
  xdo("key Down sleep 0.5 type --delay 120 ZZ");
  press("Return", "entry-5-rows");
  // the close button of the main window (maximized: the top right corner of the screen)
  xdo("mousemove 1012 10 sleep 0.3 click 1");
  EXPECT_EQ(waitend("entry-6-closed"), 0);
  EXPECT_EQ(pyrows("ORDERS.DBF", "r.name.rstrip() + '|' + str(r.qty) + '|' + str(r.day) + '|' + str(r.ok)"),
            "ABCDEF|12.5|2003-01-02|True\nZZ|None|None|None\n");
  EXPECT_EQ(intentleft("ORDERS"), "");
  if (indexreader()) EXPECT_EQ(indexkeys("ORDERS", "NAME"), "ABCDEF 1\nZZ 2\n");
}

// An editing browse on the real X server, as the README's second application types its items:
// a product, a price and a date each typed to their cell's width, every one followed by Enter
// and Right as in the README; a second row by Ins. The browse stays open (a grab), its price
// total with its decimals; python3-dbf finds every value. Then a browse of numbers without
// pictures (totals 2.5 and 4.70) made narrower by its border, which cuts its amounts: each
// shows whole or as the overflow mark (grabs looked at), and Right onto the cut column brings
// it into view.
TEST_F(XRealApp, AFullCellsEnterTotalsAndACutAmountInTheWindow) {
  if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbf not installed";
  catalogue("USE LINES\nMEMOWRITE(\"READY\", \"1\")\nX = TABSELE(\"LINES\", \"\", \"\", \"1111\")\n"
            "MEMOWRITE(\"LEFT\", \"1\")\nUSE SUMS\nX = TABSELE(\"SUMS\", \"\", \"\", \"1111\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"LINES.tbl", "FIELD\tPRODUCT\tC\t20\t0\nFIELD\tQTY\tN\t5\t0\nFIELD\tPRICE\tN\t7\t2\nFIELD\tDAY\tD\t8\t0\n"},
             {"TAB.LINES.tab",
              "SET\tNAME\t\"Lines\"\nSET\tSIGN2\tLINES\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\n"
              "ITEM\t0\t0\t\"Product\"\t20\tPRODUCT\t\"\"\nITEM\t0\t0\t\"Qty\"\t5\tQTY\t\"\"\n"
              "ITEM\t0\t1\t\"Price\"\t7\tPRICE\t\"\"\nITEM\t0\t0\t\"Day\"\t8\tDAY\t\"\"\n"},
             {"SUMS.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t6\t1\nFIELD\tRATE\tN\t7\t2\nFIELD\tAMOUNT\tN\t10\t2\n"
                          "ROW\tA105\t1.5\t2.25\t12500.50\nROW\tH450\t1.0\t2.45\t3150.75\nROW\tB230\t0.0\t0.00\t760.00\n"},
             {"TAB.SUMS.tab",
              "SET\tNAME\t\"Sums\"\nSET\tSIGN2\tSUMS\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\n"
              "ITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\nITEM\t0\t1\t\"Qty\"\t6\tQTY\t\"\"\n"
              "ITEM\t0\t1\t\"Rate\"\t7\tRATE\t\"\"\nITEM\t0\t1\t\"Amount\"\t10\tAMOUNT\t\"9999999.99\"\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  settled();
  screen("fullcell-0-new-row");
  auto cell = [&](const char* text) {   // typed, then the README's Enter and Right
    xdo(std::string("type --delay 120 ") + text);
    xdo("key --delay 200 Return Right");
  };
  cell("ABCDEFGHIJKLMNOPQRST");
  cell("2");
  cell("1234.50");
  xdo("type --delay 120 011524");
  xdo("key --delay 200 Return Insert");
  cell("pad");
  cell("3");
  cell("20.25");
  xdo("type --delay 120 020324");
  xdo("key --delay 200 Return");
  QImage typed = settled();
  screen("fullcell-1-typed");
  EXPECT_GT(findframe(typed).w, 0) << "the browse closed";
  EXPECT_EQ(access(run.file("LEFT").c_str(), F_OK), -1) << "the browse closed";
  xdo("key Escape");
  EXPECT_EQ(waitfile("LEFT"), "1");
  EXPECT_EQ(pyrows("LINES.DBF", "r.product.rstrip() + '|' + str(r.qty) + '|' + str(r.price) + '|' + str(r.day)"),
            "ABCDEFGHIJKLMNOPQRST|2|1234.5|2024-01-15\npad|3|20.25|2024-02-03\n");

  QImage sums = settled();
  screen("cutamount-0-open");
  FRAME f = findframe(sums);
  ASSERT_GT(f.w, 0) << "no browse of the sums";
  // the right border dragged left to some 27 columns of 8 pixels: the amounts' column is cut
  // to 7 (12500.50 does not fit, 3150.75 does)
  drag(f.x + f.w - 2, f.y + f.h / 2, 27 * 8 + 6 - f.w, 0, "1");
  QImage cut = settled();
  screen("cutamount-1-narrower");
  EXPECT_LT(findframe(cut).w, f.w) << "not made narrower";
  xdo("key --delay 300 Right Right Right");
  settled();
  screen("cutamount-2-in-view");
  xdo("mousemove 1012 10 sleep 0.3 click 1");
  EXPECT_EQ(waitend("cutamount-3-closed"), 0);
}

// Memo cells typed into on the real X server: one in its cell, one ("@M") in its memo window
// saved by Ctrl+W; Esc leaves the browse and the program writes what the record holds.
TEST_F(XRealApp, MemoCellsTypedInABrowse) {
  catalogue("USE NOTES\nMEMOWRITE(\"READY\", \"1\")\nX = TABSELE(\"NOTES\", \"\", \"\", \"1111\")\nGO TOP\n"
            "MEMOWRITE(\"ROWS\", TRIM(NAME) + \"|\" + NOTE + \"|\" + MORE)\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"NOTES.tbl", "FIELD\tNAME\tC\t6\t0\nFIELD\tNOTE\tM\t10\t0\nFIELD\tMORE\tM\t10\t0\n"},
             {"TAB.NOTES.tab",
              "SET\tNAME\t\"Notes\"\nSET\tSIGN2\tNOTES\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\n"
              "ITEM\t0\t0\t\"Name\"\t6\tNAME\t\"\"\nITEM\t0\t0\t\"Note\"\t16\tNOTE\t\"\"\n"
              "ITEM\t0\t0\t\"More\"\t16\tMORE\t\"@M\"\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  xdo("type --delay 120 AB");
  press("Return", "memo-0-name");
  xdo("key Right sleep 0.3 type --delay 120 'hello memo'");
  press("Return", "memo-1-cell");
  xdo("key Right sleep 0.3 type --delay 120 first");
  press("Return", "memo-2-window");
  xdo("type --delay 120 second");
  press("ctrl+w", "memo-3-saved");
  press("Escape", "memo-4-left");
  EXPECT_EQ(waitfile("ROWS"), "AB|hello memo|first\r\nsecond");
}

// The rows of a form's pane that hold text in its first columns (the item captions), as pixel
// bands from the top: where its items stand on the screen. A band under 5 pixels high is a
// line (the edge of the OK/CANCEL/HELP bar), not text.
std::vector<std::pair<int, int>> captionrows(const QImage& img, const FRAME& f) {
  std::vector<std::pair<int, int>> rows;
  int top = f.y + 46;   // below the title and the OK/CANCEL/HELP bar
  for (int y = top; y < f.y + f.h - 3; y++) {
    if (qGray(img.pixel(f.x + f.w - 20, y)) < 40) break;   // the pane's unused black rows
    bool ink = false;
    for (int x = f.x + 6; x < f.x + f.w / 8 && !ink; x++) ink = qGray(img.pixel(x, y)) < 90;
    if (ink && (rows.empty() || rows.back().second < y - 1)) rows.push_back({y, y});
    else if (ink) rows.back().second = y;
  }
  std::erase_if(rows, [](const std::pair<int, int>& r) { return r.second - r.first < 4; });
  return rows;
}

// Dark pixels in a part of a form's row band, from column fraction a to b of its width.
int darkpixels(const QImage& img, const FRAME& f, std::pair<int, int> band, double a, double b) {
  int n = 0;
  for (int y = band.first; y <= band.second; y++)
    for (int x = f.x + int(f.w * a); x < f.x + int(f.w * b); x++) n += qGray(img.pixel(x, y)) < 90;
  return n;
}

// A form over a record on the real X server: it opens with every value drawn and the caret in
// its first item; a click on the price moves the edit there; digits typed there and the form's
// close button keep them as Enter would (the form closes). Then a browse cell: digits typed, its
// close button. Then the form again: a click on its memo item and a typed key open the memo
// window, Ctrl+W keeps it. Then the form a third time: a code typed, the main window's close
// button: the edit kept, the form closed, the end question asked; no goes on after the form, the
// close button again ends the program. python3-dbf reads what was typed.
TEST_F(XRealApp, WhatIsTypedStaysWhenAFormOrABrowseIsClosed) {
  if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbf not installed";
  const char form[] =
      "SET\tNAME\t\"Entry\"\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t14\nSET\tNO4\t60\nSET\tNO5\t1\n"
      "SET\tREMARK1\t Code:\nSET\tREMARK1\t Qty:\nSET\tREMARK1\t Price:\nSET\tREMARK1\t Rate:\nSET\tREMARK1\t Ok:\n"
      "SET\tREMARK1\t Note:\n"
      "ITEM\t0\t1\t10\t4\tCODE\t\"\"\nITEM\t0\t2\t10\t5\tQTY\t\"\"\nITEM\t0\t3\t10\t9\tPRICE\t\"\"\n"
      "ITEM\t0\t4\t10\t9\tRATE\t\"\"\nITEM\t0\t5\t10\t1\tOK\t\"\"\nITEM\t0\t6\t10\t30\tNOTE\t\"\"\n";
  const char browse[] =
      "SET\tNAME\t\"Entry\"\nSET\tSIGN2\tENTRY\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\n"
      "ITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\nITEM\t0\t0\t\"Qty\"\t5\tQTY\t\"\"\nITEM\t0\t0\t\"Price\"\t9\tPRICE\t\"\"\n";
  catalogue("USE ENTRY\nMEMOWRITE(\"READY\", \"1\")\nMSR(\"ENTRY\")\nGO TOP\n"
            "MEMOWRITE(\"FORM\", CODE + STR(PRICE, 9, 2))\nX = TABSELE(\"ENTRY\", \"\", \"\", \"1111\")\nGO TOP\n"
            "MEMOWRITE(\"BROWSE\", CODE + STR(QTY, 5))\nMSR(\"ENTRY\")\nGO TOP\nMEMOWRITE(\"MEMO\", NOTE)\n"
            "MSR(\"ENTRY\")\nMEMOWRITE(\"AGAIN\", \"1\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"ENTRY.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t5\t0\nFIELD\tPRICE\tN\t8\t2\nFIELD\tRATE\tN\t9\t2\n"
                           "FIELD\tOK\tL\t1\t0\nFIELD\tNOTE\tM\t10\t0\nROW\tA001\t3\t1.50\t1.25\tT\n"},
             {"SCR.ENTRY.tab", form}, {"TAB.ENTRY.tab", browse}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  QImage open = settled();
  screen("closing-form-0-open");
  FRAME f = findframe(open);
  ASSERT_GT(f.w, 0) << "no form";
  std::vector<std::pair<int, int>> rows = captionrows(open, f);
  ASSERT_EQ(rows.size(), 6u) << "the form's six item rows";
  for (size_t r = 1; r < 5; r++)   // below the caret's row: the values (none: 0; the memo is empty)
    EXPECT_GT(darkpixels(open, f, rows[r], 0.16, 0.45), 3) << "no value drawn in row " << r;
  EXPECT_GT(darkpixels(open, f, rows[0], 0.16, 0.3), 10) << "no caret nor code";
  auto clickrow = [&](size_t r) {
    xdo("mousemove " + std::to_string(f.x + int(f.w * 0.3)) + " " + std::to_string((rows[r].first + rows[r].second) / 2) +
        " sleep 0.3 click 1 sleep 0.8");
  };
  auto closebutton = [&](const FRAME& w) {
    xdo("mousemove " + std::to_string(w.x + w.w - 14) + " " + std::to_string(w.y + 12) + " sleep 0.3 click 1");
  };
  // a click on the price's value, digits typed there, the form's close button
  clickrow(2);
  xdo("type --delay 150 12.5");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  screen("closing-form-1-clicked-typed");
  closebutton(f);
  EXPECT_EQ(waitfile("FORM"), "A001    12.50");
  settled();
  screen("closing-browse-0-open");
  xdo("key --delay 200 Right type --delay 150 7");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  QImage typing = screen("closing-browse-1-typed");
  FRAME b = findframe(typing);
  ASSERT_GT(b.w, 0) << "no browse";
  closebutton(b);
  EXPECT_EQ(waitfile("BROWSE"), "A001    7");
  // the memo item by a click, a key typed into its window
  settled();
  clickrow(5);
  xdo("type --delay 150 hi");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  screen("closing-form-2-memo-typed");
  press("ctrl+w", "closing-form-3-memo-kept");
  EXPECT_EQ(waitfile("MEMO"), "hi");
  settled();
  xdo("type --delay 150 B");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  screen("closing-form-4-typed");
  xdo("mousemove 1012 10 sleep 0.3 click 1");   // the main window's (maximized) close button
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  QImage asked = screen("closing-main-0-question");
  EXPECT_EQ(findframe(asked).w, 0) << "the form is still open";
  xdo("type n");   // the end question's no: the program goes on after the form
  EXPECT_EQ(waitfile("AGAIN"), "1");
  xdo("mousemove 1012 10 sleep 0.3 click 1");   // no edit now: the close button ends it
  EXPECT_EQ(waitend("closing-main-1-ended"), 0);
  // the memo as python3-dbf reads its block; the rest from the copy it read that through
  EXPECT_EQ(pymemos(run.file("ENTRY.DBF"), run.file("ENTRY.DBX")), hexbytes("hi") + "\n");
  EXPECT_EQ(pyrows("ENTRY.DBF.copy.dbf", "r.code + '|' + str(r.qty) + '|' + str(r.price)"), "B001|7|12.5\n");
}

// Dark pixels (text) in a rectangle of a grab.
int darkin(const QImage& img, int x, int y, int w, int h) {
  int n = 0;
  for (int yy = std::max(0, y); yy < std::min(img.height(), y + h); yy++)
    for (int xx = std::max(0, x); xx < std::min(img.width(), x + w); xx++) n += qGray(img.pixel(xx, yy)) < 80;
  return n;
}
// The message line: the status bar's first cell at the foot of the maximized main window.
int statusink(const QImage& img) { return darkin(img, 4, img.height() - 22, 900, 18); }
// A window of the program's shown now by its exact title.
bool windowtitled(const std::string& title) {
  return std::system(("xdotool search --onlyvisible --name " + shellquote("^" + title + "$") + " >/dev/null 2>&1").c_str()) == 0;
}

// After F10 from the generator, a form's memo item of a memo field (10 wide, no picture): its
// memo window reaches the form's right edge, its hint is on the message line (no echo window
// pops up), a Big5 character under the cursor stands whole under the caret, and the memo typed
// on one line is stored as typed. Grabs xreal-kestra-memo-*.
TEST_F(XRealApp, AMemoItemsWindowAfterF10FromTheGenerator) {
  catalogue("USE NOTES\nMSR(\"NOTES\")\nGO TOP\nMEMOWRITE(\"NOTE.OUT\", NOTE)\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "MEMOWRITE(\"READY\", \"1\")\nRETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"NOTES.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t20\t0\nFIELD\tNOTE\tM\t10\t0\nROW\tN001\tAlice\n"},
             {"SCR.NOTES.tab", "SET\tNAME\t\"Members\"\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t16\nSET\tNO4\t70\nSET\tNO5\t1\n"
                               "SET\tREMARK1\t Code:\nSET\tREMARK1\t Name:\nSET\tREMARK1\t Note:\n"
                               "ITEM\t0\t1\t10\t4\tCODE\t\"\"\nITEM\t0\t2\t10\t20\tNAME\t\"\"\n"
                               "ITEM\t0\t3\t10\t10\tNOTE\t\"\"\n"}});
  std::vector<unsigned char> spare;
  ASSERT_TRUE(bindwide("中文", spare));
  unsetenv("KSTGENPASS");   // no password stored: the generator opens at once
  start("G");
  ASSERT_EQ(waitfile("READY"), "1");
  settled();
  xdo("mousemove 500 400 sleep 0.2 click 1");
  QImage form = walk("F10", "memo-0-form", [](const QImage& img) { return findframe(img).w > 0; });
  FRAME f = findframe(form);
  ASSERT_GT(f.w, 0) << "no form";
  QImage waiting = walk("Down Down", "memo-1-item", [](const QImage&) { return true; });
  QImage opened = walk("Return", "memo-2-window", [](const QImage&) { return true; });
  // the memo window: what changed inside the form below its first rows spans most of its width
  int left = f.x + f.w, right = f.x;
  for (int y = f.y + 100; y < f.y + f.h - 4; y++)
    for (int x = f.x + 3; x < f.x + f.w - 3; x++)
      if (waiting.pixel(x, y) != opened.pixel(x, y)) left = std::min(left, x), right = std::max(right, x);
  EXPECT_GT(right - left, f.w * 3 / 4) << "the memo window spans " << left << " to " << right;
  EXPECT_GT(statusink(opened), statusink(waiting) + 40) << "no hint on the message line";
  EXPECT_FALSE(windowtitled("Echo Message Window")) << "the hint opened the echo window";
  xdo("type --delay 300 'ab中文cd'");
  walk("Left Left Left", "memo-3-big5-caret", [](const QImage&) { return true; });
  xdo("key ctrl+w");
  EXPECT_EQ(waitfile("NOTE.OUT"), utf8tobig5("ab中文cd"));   // one line: no line end added
}

// A menu item's help on the message line goes when the window of that menu closes: a form with
// menu rows (its items on the main window's menu bar), the pointer on one (its help shown), Esc.
TEST_F(XRealApp, AMenuItemsHelpGoesWithItsWindow) {
  catalogue("USE NOTES\nMEMOWRITE(\"READY\", \"1\")\nMSR(\"NOTES\")\nMEMOWRITE(\"CLOSED\", \"1\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"NOTES.tbl", "FIELD\tCODE\tC\t4\t0\nROW\tN001\n"},
             {"SCR.NOTES.tab", "SET\tNAME\t\"Members\"\nSET\tNO1\t3\nSET\tNO2\t4\nSET\tNO3\t12\nSET\tNO4\t60\nSET\tNO5\t1\n"
                               "SET\tREMARK1\t Code:\nITEM\t0\t1\t10\t4\tCODE\t\"\"\n"
                               "SET\tREMARK2\t1\tAdd\tadd a member now\tA\tADD()\n"
                               "SET\tREMARK2\t1\tNext\tgo to the next member\tN\tNEXT()\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  QImage open = settled();
  screen("menuhelp-0-form");
  int before = statusink(open);
  int x = menubaritem(open, 1);   // the pointer on the menu bar's second item
  ASSERT_GT(x, 0) << "no second menu item";
  xdo("mousemove " + std::to_string(x) + " 28");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  QImage pointed = screen("menuhelp-1-pointed");
  EXPECT_GT(statusink(pointed), before + 40) << "no help shown";
  xdo("mousemove 600 500 sleep 0.3 key Escape");
  EXPECT_EQ(waitfile("CLOSED"), "1");
  QImage closed = settled();
  screen("menuhelp-2-closed");
  EXPECT_LT(statusink(closed), before + 20) << "the help stayed after its window closed";
}

// Qt's own print dialog speaks the language in use: L1 Traditional Chinese, L2 English.
TEST_F(XRealApp, ThePrintDialogInTheLanguageInUse) {
  catalogue("USE ENTRY\nMEMOWRITE(\"READY\", \"1\")\nREP(\"PRICES\", \"0011110\")\nMEMOWRITE(\"DONE\", \"1\")\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"ENTRY.tbl", "FIELD\tCODE\tC\t4\t0\nROW\tA001\n"},
             {"REP.PRICES.fld", "NAME\t\"Prices\"\nREMARK2\tENTRY '' .NOT.EOF()\nREMARK3\t1\t1\t1\t4\tCODE\t\n"
                                "NO3\t60\nNO5\t20\nNO6\t20\nNO8\t1\nNO9\t1\nNO10\t0\nNO11\t1\nNO12\t1\n"}});
  for (const auto& [language, title] : {std::pair<const char*, const char*>{"L1", "列印"}, {"L2", "Print"}}) {
    SCOPED_TRACE(language);
    unlink(run.file("READY").c_str());
    unlink(run.file("DONE").c_str());
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
    prog = spawn({KST_KESTRA, "U", language}, nullptr, run.path.c_str());
    ASSERT_EQ(waitfile("READY"), "1");
    bool shown = false;
    for (int i = 0; i < 150 && !shown; i++) {
      shown = windowtitled(title);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    screen(std::string("print-dialog-") + language);
    EXPECT_TRUE(shown) << "no print dialog titled " << title;
    xdo("key Escape");
    EXPECT_EQ(waitfile("DONE"), "1");
    stopchild(prog);
    prog = -1;
  }
}

// The close button while the program runs a loop that reads no keys: the row it wrote is in
// the table, the index in step, and the program ends at once.
TEST_F(XRealApp, TheCloseButtonWhileAProgramLoops) {
  if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbf not installed";
  catalogue("USE ORDERS\nAPPEND BLANK\nREPLACE NAME WITH \"SAVED\", QTY WITH 7\n"
            "MEMOWRITE(\"READY\", \"1\")\nX = 0\nDO WHILE .T.\n  X = X + 1\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"ORDERS.tbl", "FIELD\tNAME\tC\t6\t0\nFIELD\tQTY\tN\t7\t2\nTAG\tNAME\tNAME\nROW\tFIRST\t1\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  screen("loop-0-running");
  xdo("mousemove 1012 10 sleep 0.3 click 1");
  EXPECT_EQ(waitend("loop-1-closed"), 0);
  EXPECT_EQ(pyrows("ORDERS.DBF", "r.name.rstrip() + '|' + str(r.qty)"),
            "FIRST|1.0\nSAVED|7.0\n");
  EXPECT_EQ(intentleft("ORDERS"), "");
  if (indexreader()) EXPECT_EQ(indexkeys("ORDERS", "NAME"), "FIRST 1\nSAVED 2\n");
}

// The date a month on from today (the day kept, or the month's last) as DATE_TYPE 1 shows it
// without separators.
std::string nextmonthtext() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  int y = t.tm_year + 1900, m = t.tm_mon + 2, d = t.tm_mday;
  if (m > 12) m = 1, y++;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = days[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
  char b[32];
  std::snprintf(b, sizeof b, "%02d%02d%02d", m, std::min(d, last), y % 100);
  return b;
}

TEST_F(XRealApp, TheCalculatorAndTheCalendarOverAGet) {
  catalogue("X = SPACE(12)\nD = SPACE(12)\n"
            "SETKEY(-3, \"CALCULATOR\")\nSETKEY(-4, \"CALENDAR\")\n"
            "@ 2,2 SAY \"金額 (F4 計算機)\" GET X\n@ 4,2 SAY \"日期 (F5 萬年曆)\" GET D\n"
            "MEMOWRITE(\"READY\", \"1\")\nREAD\n"
            "MEMOWRITE(\"RESULT\", X + \"|\" + D)\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n");
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  screen("app-0-get");
  QImage get = screen();
  QImage calc = press("F4", "app-1-calculator", 800);
  EXPECT_NE(calc, get) << "the calculator did not open";
  press("2 plus 3 equal", "app-2-calculator-5", 800);
  press("Return Return", "app-3-typed", 800);
  QImage cal = press("Return F5", "app-4-calendar", 800);
  press("Next", "app-5-calendar-next-month", 800);
  press("Return Return", "app-6-done", 800);
  std::string result = waitfile("RESULT");
  EXPECT_EQ(result.substr(0, 2), "5 ") << result;
  EXPECT_EQ(result.substr(13, 6), nextmonthtext()) << result;
}

// The calculator used by the mouse alone: clicks on its keys "7", "+", "8" and "=" show 15, which
// Enter twice types into the field.
TEST_F(XRealApp, TheCalculatorByMouse) {
  catalogue("X = SPACE(12)\nSETKEY(-3, \"CALCULATOR\")\n@ 2,2 SAY \"金額 (F4 計算機)\" GET X\n"
            "MEMOWRITE(\"READY\", \"1\")\nREAD\nMEMOWRITE(\"RESULT\", X)\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n");
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  xdo("key F4");
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return (frame = findframe(img)).w > 0; })) << "no calculator";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  frame = findframe(screen("calc-mouse-0-open"));
  // its box: rows 3 to 17, columns 44 to 74 (28 text columns, 13 text rows); a key item at row r,
  // column c, w wide covers cells c - 1 to c + w - 2 of view row r - 1
  double cw = (frame.w - 6) / 28.0, ch = (frame.h - 27) / 13.0;
  auto click = [&](int r, int c, int w) {
    int x = frame.x + 3 + int((c - 1 + w / 2.0) * cw), y = frame.y + 3 + 20 + int((r - 1 + 0.5) * ch);
    xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 click 1 sleep 0.4");
  };
  click(3, 2, 4);    // 7
  click(9, 17, 4);   // +
  click(3, 7, 4);    // 8
  QImage eight = screen("calc-mouse-1-7-plus-8");
  click(9, 12, 4);   // =
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  QImage sum = screen("calc-mouse-2-equals-15");
  EXPECT_NE(sum, eight) << "the clicks did nothing";
  press("Return Return", "calc-mouse-3-typed", 800);
  press("Return", "calc-mouse-4-done", 800);
  EXPECT_EQ(waitfile("RESULT").substr(0, 3), "15 ");
}

// A debugger stop as the user sees it: the WATCH and DEBUG windows side by side, the cursor on
// the stopped line; Down and Enter run on to a later line, which stops again; Esc runs on.
TEST_F(XRealApp, ADebuggerStopAndRunToALine) {
  catalogue("X = 1\nMEMOWRITE(\"READY\", \"1\")\nDEBUG()\nY = 2\nZ = 3\n"
            "MEMOWRITE(\"RESULT\", STR(X + Y + Z, 1))\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n");
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  QImage stop = screen("debugger-1-stop");
  xdo("key --delay 150 Down Down Return");   // to line 5, "Z = 3"
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  QImage again = screen("debugger-2-at-line");
  EXPECT_EQ(access(run.file("RESULT").c_str(), F_OK), -1) << "ran past the break";
  xdo("key Escape");
  EXPECT_EQ(waitfile("RESULT"), "6");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  QImage gone = screen("debugger-3-gone");
  EXPECT_GT(inkpixels(stop), inkpixels(gone) + 1000) << "no debugger windows";
  EXPECT_NE(again, stop) << "the cursor did not move to the break line";
}

// Step mode carried from a program's stop into a browse cell, a report's band row and a relation
// rule: each stops the debugger with that module's own rows (the browse's columns, the report's
// rows, the table's rules), and RUN goes on; the program ends its run. Each key waits for the
// screen it leads to (the DEBUG window active again, or another window), so a slow machine
// only makes the walk slower.
TEST_F(XRealApp, TheDebuggerStopsAtABrowseCellAReportBandAndARule) {
  catalogue("SELECT 2\nUSE ORD ORDER CODE\nSELECT 1\nUSE CUST\nMEMOWRITE(\"READY\", \"1\")\n"
            "DEBUG()\nX = TABSELE(\"CUSTB\", \"\", \"\", \"04\")\n"
            "DEBUG()\nREP(\"CUSTREP\", \"0011100\")\n"
            "DBFRELA(\"CUST\")\nDEBUG()\nSKIP(1)\n"
            "MEMOWRITE(\"RESULT\", ALLTRIM(STR(ORD->QTY)))\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n", "FIELD\tNAME\tC\t8\t0\nROW\tP1\n",
            {{"CUST.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tNAME\tC\t10\t0\nROW\tA1\tONE\nROW\tB2\tTWO\n"},
             {"ORD.tbl", "FIELD\tCODE\tC\t4\t0\nFIELD\tQTY\tN\t4\t0\nTAG\tCODE\tCODE\nROW\tA1\t5\nROW\tB2\t7\n"},
             {"DBF.CUST.fld", "REMARK3\t* the customer's order\nREMARK3\t0\tORD\tCODE\t\t\n"},
             {"TAB.CUSTB.tab", "SET\tNAME\t\"Customers\"\nSET\tSIGN2\tCUST\nSET\tNO1\t12\nSET\tNO2\t40\nSET\tNO3\t20\n"
                               "SET\tNO4\t76\nSET\tNO5\t1\nITEM\t0\t0\t\"Code\"\t4\tCODE\t\"\"\n"
                               "ITEM\t0\t0\t\"Name\"\t10\tNAME\t\"\"\n"},
             {"REP.CUSTREP.fld", "NAME\t\"Customers\"\nREMARK2\tCUST\nNO3\t40\nNO5\t20\nNO6\t20\nNO11\t3\nNO12\t1\n"
                                 "REMARK3\t1\t1\t1\t4\tCODE\nREMARK3\t1\t1\t6\t10\tNAME\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  // the program's own stop at its first DEBUG(): the DEBUG window is the active frame
  FRAME debug;
  ASSERT_TRUE(waitscreen([&](const QImage& img) { return (debug = findframe(img)).w > 0; })) << "no debugger";
  QImage shown = settled();
  debug = findframe(shown);
  screen("debugger-cell-0");
  auto atstop = [&](const QImage& img) { return findframe(img) == debug; };
  auto elsewhere = [&](const QImage& img) {
    FRAME f = findframe(img);
    return f.w > 0 && !(f == debug);
  };
  // a step to TABSELE, a step into its browse, Enter on a cell: the stop comes first
  QImage cell0 = walk("alt+s", "debugger-cell-1-line", atstop);
  walk("alt+s", "debugger-cell-2-browse", elsewhere);
  QImage cell = walk("Return", "debugger-cell-3-stop", atstop);
  walk("alt+r", "debugger-cell-4-run", elsewhere);
  walk("Z Z", "debugger-cell-5-editing", elsewhere);   // the cell takes what is typed
  // the edit dropped and the browse left: the next stop, a step to REP, a step into its first
  // band row
  walk("Escape Escape", "debugger-band-0", atstop);
  walk("alt+s", "debugger-band-1-line", atstop);
  QImage band = walk("alt+s", "debugger-band-2-stop", atstop);
  // the report run through: the last stop, a step to SKIP, a step into the move's rule
  walk("alt+r", "debugger-rule-0", atstop);
  walk("alt+s", "debugger-rule-1-line", atstop);
  QImage rule = walk("alt+s", "debugger-rule-2-stop", atstop);
  xdo("key alt+r");
  EXPECT_EQ(waitfile("RESULT"), "7") << "the relation followed the move";
  if (pydbfavailable())   // the cell's edit dropped by Esc
    EXPECT_EQ(runoutput("/usr/bin/python3 -c \"import sys, dbf\nt = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
                        "print(','.join(r.code.rstrip() for r in t))\" " +
                        shellquote(run.file("CUST.DBF")) + " 2>&1"),
              "A1,B2\n");
  QImage gone = settled();
  screen("debugger-rule-3-gone");
  EXPECT_EQ(findframe(gone).w, 0) << "a window left open";
  for (const QImage* stop : {&cell, &band, &rule}) EXPECT_GT(inkpixels(*stop), inkpixels(gone) + 1000);
  // each stop lists its own module's rows
  QImage c = debugpane(cell, debug), b = debugpane(band, debug), r = debugpane(rule, debug);
  EXPECT_NE(c, debugpane(cell0, debug));
  EXPECT_NE(c, b);
  EXPECT_NE(b, r);
  EXPECT_NE(c, r);
}

// The generator as the developer first sees it: the password box (typed text masked), the main
// menu by module kind, the program module list and the generator screen of a program module,
// then a screen module's generator screen and its layout designer.
TEST_F(XRealApp, TheGeneratorsMainMenuAndAProgramsGeneratorScreen) {
  catalogue("DO WHILE .T.\n  K = INKEY(1)\nENDDO\n", "MEMOWRITE(\"READY\", \"1\")\nRETURN .T.\n");
  setenv("KSTGENPASS", "KESTRA", 1);   // the catalogue stores none: the setting's is asked
  start("G");
  unsetenv("KSTGENPASS");
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  QImage empty = screen("gen-0-password");
  QImage typed = press("K E S T R A", "gen-1-typed");
  EXPECT_NE(typed, empty) << "the typed password shows no mask";
  QImage menu = press("Return", "gen-2-mainmenu");
  EXPECT_GT(inkpixels(menu), inkpixels(typed) + 1000) << "no main menu";
  QImage list = press("p", "gen-3-programs");
  EXPECT_NE(list, menu) << "no module list";
  QImage form = press("Return", "gen-4-intpgen");
  EXPECT_NE(form, list) << "no generator screen";
  QImage back = press("Escape Escape", "gen-5-back");
  // a screen module's generator screen and its layout designer
  QImage screens = press("s", "gen-6-screens");
  EXPECT_NE(screens, back) << "no screen list";
  QImage scrgen = press("Return", "gen-7-scrgen");
  EXPECT_NE(scrgen, screens) << "no screen generator";
  QImage designer = press("d", "gen-8-designer");
  EXPECT_NE(designer, scrgen) << "no layout designer";
  press("Escape", "gen-9-designer-left");
}

// The quick windows as the user meets them: the table list, the order menu over the table's
// tags, the open-as menu, and the browse it opens.
TEST_F(XRealApp, TheQuickWindowsMenus) {
  catalogue("MEMOWRITE(\"READY\", \"1\")\nGEN(\"OPEN\")\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "RETURN .T.\n",
            "FIELD\tNAME\tC\t8\t0\nFIELD\tCITY\tC\t6\t0\nTAG\tNAME\tNAME\nTAG\tCITY\tCITY\n"
            "ROW\tP1\t台北\nROW\tP2\t高雄\n",
            {{"DBF.PICS.fld", "REMARK1\tNAME\tC\t8\t0\nREMARK1\tCITY\tC\t6\t0\n"
                              "REMARK2\tNAME\tNAME\t\t依名稱\nREMARK2\tCITY\tCITY\t\t依城市\n"}});
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  QImage list = screen("quick-0-tables");
  QImage order = press("Return", "quick-1-order");
  EXPECT_NE(order, list) << "no order menu";
  QImage openas = press("Return", "quick-2-openas");
  EXPECT_NE(openas, order) << "no open-as menu";
  QImage browse = press("Return", "quick-3-browse");
  EXPECT_NE(browse, openas) << "no browse";
}

// The field-entry history as the user meets it: two names typed into GETs, then Alt+H in a third
// shows them in the history's pick list, the newest first; the second picked is typed in.
TEST_F(XRealApp, TheFieldHistoryPickList) {
  catalogue("A = SPACE(10)\n@ 2, 2 SAY 'A' GET A\nREAD\nB = SPACE(10)\n@ 3, 2 SAY 'B' GET B\nREAD\n"
            "C = SPACE(10)\n@ 4, 2 SAY 'C' GET C\nREAD\nMEMOWRITE(\"PICKED\", C)\n"
            "DO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "MEMOWRITE(\"READY\", \"1\")\nRETURN .T.\n", "FIELD\tNAME\tC\t8\t0\n", {}, true);
  start();
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  QImage typed = press("a l p h a Return b r a v o Return", "history-0-typed");
  QImage list = press("alt+h", "history-1-picklist");
  EXPECT_GT(changed(list, typed), 2000) << "no pick list";
  QImage picked = press("Down Return", "history-2-picked");
  EXPECT_NE(picked, list);
  press("Return", "history-3-read");
  EXPECT_EQ(waitfile("PICKED"), "alpha     ");
}

// The generator's desk: a table opened in a quick window from the desk's menu (K O, the table,
// BROWSE) lies under the generator's menu, which goes on (the application does not run); W
// goes into the quick window, Esc back to the menu.
TEST_F(XRealApp, TheDesksQuickWindowInTheGenerator) {
  catalogue("MEMOWRITE(\"APPRAN\", \"1\")\nDO WHILE .T.\n  K = INKEY(1)\nENDDO\n",
            "MEMOWRITE(\"READY\", \"1\")\nRETURN .T.\n",
            "FIELD\tNAME\tC\t8\t0\nFIELD\tCITY\tC\t6\t0\nTAG\tNAME\tNAME\nROW\tP1\t台北\nROW\tP2\t高雄\n",
            {{"DBF.PICS.fld", "NAME\t\"圖片\"\nREMARK1\tNAME\tC\t8\t0\nREMARK1\tCITY\tC\t6\t0\nREMARK2\tNAME\tNAME\t\t依名稱\n"}});
  unsetenv("KSTGENPASS");   // the catalogue stores no password: none is asked
  start("G");
  ASSERT_EQ(waitfile("READY"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  QImage menu = screen("desk-0-menu");
  QImage list = press("k o", "desk-1-tables");
  EXPECT_NE(list, menu) << "no table list";
  QImage opened = press("Return Return", "desk-2-opened", 2000);
  EXPECT_GT(changed(opened, list), 2000) << "no quick window";
  QImage inside = press("k w Return", "desk-3-inside", 2000);
  EXPECT_NE(inside, opened) << "the quick window was not gone into";
  QImage back = press("Escape", "desk-4-back", 2000);
  EXPECT_NE(back, inside);
  EXPECT_NE(access(run.file("APPRAN").c_str(), F_OK), 0) << "the generator ended and the application ran";
}

}  // namespace

namespace {

// KESTRA's main window under the window manager: its frame (the window's place as xwininfo
// tells it, widened by the frame extents the manager sets) lies on the screen as it starts
// maximized, when restored, and again when restored after being sized and moved.
class XRealFrame : public XRealKestra {
 protected:
  std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  static int number(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -100000 : std::atoi(text.c_str() + at + label.size());
  }
  // x, y, w, h of the frame; w 0 when the window is not found.
  RECT4 frame() {
    std::string info = run("xwininfo -id " + window + " 2>/dev/null");
    std::string ext = run("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
    int l = 0, r = 0, t = 0, b = 0;
    size_t eq = ext.find('=');
    if (eq != std::string::npos) std::sscanf(ext.c_str() + eq + 1, " %d , %d , %d , %d", &l, &r, &t, &b);
    int x = number(info, "Absolute upper-left X:"), y = number(info, "Absolute upper-left Y:");
    int w = number(info, "Width:"), h = number(info, "Height:");
    if (w <= 0) return RECT4(4, 0);
    return RECT4{x - l, y - t, w + l + r, h + t + b};
  }
  // Waits until the frame is steady (the manager placed it) and answers it.
  RECT4 steady() {
    RECT4 last = frame();
    for (int i = 0; i < 50; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      RECT4 now = frame();
      if (now == last) return now;
      last = now;
    }
    return last;
  }
  static bool onscreen(const RECT4& f) { return f[2] > 0 && f[0] >= 0 && f[1] >= 0 && f[0] + f[2] <= 1024 && f[1] + f[3] <= 768; }
  static std::string text(const RECT4& f) {
    return std::to_string(f[0]) + "," + std::to_string(f[1]) + " " + std::to_string(f[2]) + "x" + std::to_string(f[3]);
  }
  // A double click on the title bar: the window manager maximizes or restores.
  void toggle(const RECT4& f) {
    xdo("mousemove " + std::to_string(f[0] + f[2] / 2) + " " + std::to_string(f[1] + 8) + " sleep 0.3 click --repeat 2 --delay 80 1");
  }
  std::string window;
};

TEST_F(XRealFrame, TheMainWindowsFrameStaysOnTheScreen) {
  for (const char* p : {"xwininfo", "xprop"})
    if (!onpath(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs x11-utils)";
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TempDir run1;
  ASSERT_EQ(std::system(("cp -r " + shellquote(KST_DEMO) + "/. " + shellquote(run1.path)).c_str()), 0);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
  prog = spawn({KST_KESTRA, "U"}, nullptr, run1.path.c_str());
  ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 3000; })) << "no demo screen";
  for (int i = 0; i < 50 && window.empty(); i++) {
    window = run("xdotool search --name '^KESTRA$' 2>/dev/null | head -1");
    while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(window.empty()) << "no main window";

  RECT4 maxed = steady();
  screen("frame-0-maximized");
  EXPECT_EQ(maxed, (RECT4{0, 0, 1024, 768})) << text(maxed);

  toggle(maxed);
  RECT4 normal = steady();
  screen("frame-1-restored");
  EXPECT_TRUE(onscreen(normal)) << text(normal);
  EXPECT_LT(normal[2] * normal[3], 1024 * 768) << text(normal);

  // sized by the bottom right corner, moved by the title bar
  drag(normal[0] + normal[2] - 3, normal[1] + normal[3] - 3, -300, -200);
  RECT4 sized = steady();
  EXPECT_EQ(sized[2], normal[2] - 300) << text(sized);
  EXPECT_EQ(sized[3], normal[3] - 200) << text(sized);
  drag(sized[0] + sized[2] / 2, sized[1] + 8, 100, 80);
  RECT4 moved = steady();
  screen("frame-2-sized-moved");
  EXPECT_EQ(moved[0], sized[0] + 100) << text(moved);
  EXPECT_EQ(moved[1], sized[1] + 80) << text(moved);

  toggle(moved);
  EXPECT_EQ(steady(), (RECT4{0, 0, 1024, 768}));
  toggle(RECT4{0, 0, 1024, 768});
  RECT4 back = steady();
  screen("frame-3-restored-again");
  EXPECT_EQ(back, moved) << text(back);
  EXPECT_TRUE(onscreen(back)) << text(back);
}

}  // namespace

namespace {

// The README's walk through the demo on the real X server, by keys, the pointer and the window
// manager: a seek, the browse, a cell edited and left with Enter, one left with Esc, an append,
// a delete, the browse's menu by keys and by a click, its window maximized and restored; each
// step is kept as a grab; the last customer is picked; Esc ends the program with exit code 0.
TEST_F(XRealKestra, TheDemoWalkByKeysAndPointer) {
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TempDir run1;
  ASSERT_EQ(std::system(("cp -r " + shellquote(KST_DEMO) + "/. " + shellquote(run1.path)).c_str()), 0);
  setenv("LD_LIBRARY_PATH", KST_OUTLIBS "/full", 1);
  prog = spawn({KST_KESTRA, "U"}, nullptr, run1.path.c_str());
  ASSERT_TRUE(waitscreen([](const QImage& img) { return inkpixels(img) > 3000; })) << "no demo screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdo("mousemove 300 200 sleep 0.2 click 1");   // the window takes the keys
  QImage before = screen("walk-00-start");
  int n = 0;
  // One step: its keys, then a grab once the screen shows it (by default: changed) and settled.
  auto step = [&](const std::string& name, const std::string& keys,
                  std::function<bool(const QImage&)> done = nullptr) {
    xdo(keys);
    bool must = done != nullptr;   // a step that opens or closes a window waits for it
    bool changed = must ? waitscreen(done) : true;
    std::this_thread::sleep_for(std::chrono::milliseconds(must ? 600 : 1200));
    char num[8];
    std::snprintf(num, sizeof num, "%02d", ++n);
    before = screen(std::string("walk-") + num + "-" + name);
    if (must) EXPECT_TRUE(changed) << name;
  };
  step("seek", "key k");
  auto framed = [](const QImage& img) { return findframe(img).w > 0; };
  step("browse", "key Return", framed);
  ASSERT_GT((frame = findframe(before)).w, 0) << "no browse window";
  step("edit", "key Right type X");
  step("edit-enter", "key Return");
  step("edit2", "key Down key Down type Y");
  step("edit2-esc", "key Escape");
  step("append", "key Insert sleep 0.5 type Z999");
  step("append-done", "key ctrl+w", framed);   // saved: the browse stays on the new row
  step("append-picked", "key Return", [](const QImage& img) { return findframe(img).w == 0; });
  step("browse-again", "key Return", framed);
  step("delete-question", "key Down sleep 0.3 key Delete");
  step("deleted", "key y");
  step("menu-keys", "key Tab sleep 0.3 key Right sleep 0.3 key Return");
  step("menu-keys-end", "key Escape sleep 0.3 key Home");
  frame = findframe(before);
  ASSERT_GT(frame.w, 0);
  int by = frame.y + frame.h - 3 - 8;
  step("menu-click", "mousemove " + std::to_string(frame.x + frame.w * 3 / 4) + " " + std::to_string(by) + " sleep 0.3 click 1");
  auto maxbutton = [](const FRAME& g) {
    return std::to_string(g.x + g.w - 3 - 2 - 36 + 8) + " " + std::to_string(g.y + 3 + 2 + 8);
  };
  step("maximized", "mousemove " + maxbutton(frame) + " sleep 0.2 click 1",
       [](const QImage& img) { return findframe(img).w > 900; });
  FRAME m = findframe(before);
  EXPECT_GT(m.w, 900);
  step("restored", "mousemove " + maxbutton(m) + " sleep 0.2 click 1",
       [&](const QImage& img) { return findframe(img) == frame; });
  EXPECT_EQ(findframe(before), frame);
  step("picked", "key Return", [](const QImage& img) { return findframe(img).w == 0; });
  EXPECT_EQ(findframe(before).w, 0) << "the browse stayed";
  xdo("key Escape");
  int status = -1;
  for (int i = 0; i < 300 && waitpid(prog, &status, WNOHANG) != prog; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  prog = -1;
}

}  // namespace
