// The application shell: start-up, the command line, the main loop, the command window and the
// console's share of the shut-down.
#include "console/app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/colour.h"
#include "console/conbi.h"
#include "console/dde.h"
#include "console/echo.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/outlibs.h"
#include "console/output.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "core/textlist.h"
#include "core/uitext.h"
#include "lang/appexit.h"
#include "lang/bi/bi_sys.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/process.h"
#include "lang/sysvar.h"
#include "platform/plib.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "print/prtbi.h"
#include "print/prtjob.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/workarea.h"

// Carries the console program from its first set-up to its exit. appinit puts a checking wrapper
// round the window backend and fills the hook tables through which the interpreter, the error code
// and the shut-down reach the console. systemstart applies the command words, sets up the language
// state, opens the main window and repeats mainpass until that returns false. A termination
// request or a close of the main window is only noted when it arrives; the program acts on it at a
// poll of the backend or between two statements. The flags and the pipe below are shared by the
// signal handler, the tick thread and these poll points.
APPSTATE app;

namespace {

// Empty words do not count towards this limit, and words past the tenth are dropped before any is
// looked at, so they never give CMDBADWORD.
constexpr int MAXWORDS = 10;
constexpr int DOSPARAW = 20;
const char SECONDTEXT[] = "KESTRA32 \xA4\xA3\xAF\xE0\xB0\xF5\xA6\xE6\xA8\xE2\xA6\xB8";   // 不能執行兩次

// A string shorter than p compares unequal, so callers need no length test first.
bool startswith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// --- shut-down -------------------------------------------------------------------------------

void exitwaitshow() {
  if (!win.echo) return;
  win.echo->EnableButton(true);
  win.echo->Show(true);
}

void exitclosing() {
  if (app.releaseclaims) app.releaseclaims();
  prtexit();   // what was written to a print file is in it
}

void exitwindows() {
  if (sysvar.chinese) imeswitch(3);
  echodelete();
  echowindowset(false);
}

void exitclosed() {
  boxesclose();   // boxes and popups open at the end go before the window they lie on
  // The pointer is cleared at once because mainclosequeued takes null to mean that no window can
  // be closed.
  delete app.mainwnd;
  app.mainwnd = nullptr;
  while (hotkeyhead) hotkeyfree(hotkeyhead);
  keymacroclose();
  freeoutsidelibs();
  ddeshutdown();
  // Closing the descriptor gives up the lock taken by singleinstance; the -1 keeps a second pass
  // from closing a number that may by then belong to another file.
  if (app.lockfd >= 0) close(app.lockfd);
  app.lockfd = -1;
}

// --- termination and the main window's close --------------------------------------------------

volatile sig_atomic_t g_terminate = 0;
// Read end first, write end second; -1 in both means there is no pipe and only the flags carry the
// request.
int g_termpipe[2] = {-1, -1};

// Runs as a signal handler, so it does no more than set flags and write one byte. The real work
// waits for betweenstatements or POLLCHECK::check.
void onterm(int) {
  g_terminate = 1;
  // Two names one letter apart: intpterminated is the hook and intpterminate the flag that has it
  // called. The flag is raised only when a hook is there to lower it again.
  if (intpterminated) intpterminate = 1;   // the running program ends between two statements
  if (g_termpipe[1] >= 0) {
    char b = 1;
    // The pipe does not block, so with a full pipe the write fails at once instead of hanging the
    // handler. Nothing is lost, since the bytes already waiting keep the read end readable.
    ssize_t n = write(g_termpipe[1], &b, 1);
    (void)n;
  }
}

[[noreturn]] void closeprogram() {
  // Lowered first so that the request is not still raised while the exit work runs; g_terminate
  // stays set, and appterminating goes on answering true.
  intpterminate = 0;
  appexit(0);
}

// Between two statements of a running program, when the flag is raised: a termination request
// ends the program; a due look at the window system (appmessagestick) takes its messages, so
// that a close of the main window ends a program that runs a loop reading no keys.
void betweenstatements() {
  // Lowered before the look, not after: a signal or tick that arrives during processevents raises
  // it again and gets its own turn.
  intpterminate = 0;
  // The tick thread raises intpterminate too, so g_terminate is what tells a real termination
  // request from a routine look at the messages.
  if (g_terminate) closeprogram();
  pui().processevents();   // the poll checks end the program on a queued close of the main window
}

// Takes the closes of the main window out of the queue and leaves the rest in order. With key,
// close, key queued it answers true and leaves key, key; several closes count as one.
bool mainclosequeued() {
  if (!app.mainwnd) return false;
  uint32_t frame = app.mainwnd->frameid();
  std::vector<PMSG> keep;
  PMSG m;
  bool close = false;
  while (pmsgtake(m)) {
    if (m.kind == PM_CLOSE && frame && m.window == frame) close = true;
    else keep.push_back(m);
  }
  // Put back only after the queue has been emptied. Posting inside the loop above would hand the
  // same messages out again without end.
  for (const PMSG& k : keep) pmsgpost(k);
  return close;
}

// The installed backend with the checks of a poll point: a termination request or a close of the
// main window ends the program there, never inside the backend's own callbacks.
class POLLCHECK : public PUIBACKEND {
 public:
  // Keeps a reference only, so the wrapped backend must live as long as this object.
  explicit POLLCHECK(PUIBACKEND& in) : in_(in) {}
  // A termination request ends the program even during an edit. A close does so only outside one;
  // during an edit it is remembered in win.closemain and settled by a later check.
  void check() {
    if (g_terminate) closeprogram();
    if (mainclosequeued()) {
      if (!win.editing) closeprogram();
      // during an edit: the field keeps what was typed, its window closes as by Esc, then the
      // end question comes as after Esc
      closeinedit(win.current);
      win.closemain = 1;
    }
    // Waits until closeinedit has been reset, so the question does not come up while the edit is
    // still being closed.
    if (win.closemain && !win.closeinedit) {
      // Reset before the question is asked: a poll made while it is on the screen comes back into
      // this method and would otherwise ask again.
      win.closemain = 0;
      if (suremsg(MSG_EXIT, 0, "") == 1) closeprogram();
    }
  }
  // From here on the methods hand their call straight to the wrapped backend. Only processevents,
  // waitms and msgbox also check, so those three are the places where the program can end.
  const char* name() const override { return in_.name(); }
  uint32_t wincreate(PWINKIND kind, uint32_t parent, PRECT r, uint32_t flags, const char* caption) override {
    return in_.wincreate(kind, parent, r, flags, caption);
  }
  void windestroy(uint32_t w) override { in_.windestroy(w); }
  void winshow(uint32_t w, PSHOW how) override { in_.winshow(w, how); }
  bool winvisible(uint32_t w) override { return in_.winvisible(w); }
  void winsetcaption(uint32_t w, const char* c) override { in_.winsetcaption(w, c); }
  std::string wincaption(uint32_t w) override { return in_.wincaption(w); }
  void winsetrect(uint32_t w, PRECT r) override { in_.winsetrect(w, r); }
  PRECT winrect(uint32_t w) override { return in_.winrect(w); }
  PRECT winclient(uint32_t w) override { return in_.winclient(w); }
  void winflash(uint32_t w, bool a) override { in_.winflash(w, a); }
  void winraise(uint32_t w) override { in_.winraise(w); }
  void winscrollbar(uint32_t w, bool v, int mn, int mx, int pos) override { in_.winscrollbar(w, v, mn, mx, pos); }
  void screensize(int* w, int* h) override { in_.screensize(w, h); }
  void drawcells(uint32_t w, int x, int y, int cw, int ch, const char* text, int n, PCOLOR fg,
                 PCOLOR bg, const LOGFONT& font) override {
    in_.drawcells(w, x, y, cw, ch, text, n, fg, bg, font);
  }
  void fillrect(uint32_t w, PRECT r, PCOLOR c) override { in_.fillrect(w, r, c); }
  void drawpixels(uint32_t w, int x, int y, int width, int height, const PCOLOR* px) override {
    in_.drawpixels(w, x, y, width, height, px);
  }
  void drawline(uint32_t w, int x1, int y1, int x2, int y2, PCOLOR c) override { in_.drawline(w, x1, y1, x2, y2, c); }
  PRECT scrollup(uint32_t w, int dy) override { return in_.scrollup(w, dy); }
  void invalidate(uint32_t w, bool erase) override { in_.invalidate(w, erase); }
  void setcellsize(uint32_t w, int cw, int ch) override { in_.setcellsize(w, cw, ch); }
  void measure(const LOGFONT& f, const char* text, int* width, int* height) override { in_.measure(f, text, width, height); }
  void caret(uint32_t w, PCARET op, int x, int y, int width, int height) override { in_.caret(w, op, x, y, width, height); }
  // The check follows the call so that a close collected by this very poll is acted on now and not
  // at the next one.
  void processevents() override {
    in_.processevents();
    check();
  }
  // The first check spares a request already pending the whole wait; the second catches what
  // arrived during it.
  void waitms(int ms) override {
    check();
    in_.waitms(ms);
    check();
  }
  // With a request already pending the program ends before the box is shown.
  void msgbox(const char* text) override {
    check();
    in_.msgbox(text);
    check();
  }
  void mousecursor(int kind) override { in_.mousecursor(kind); }
  void beep() override { in_.beep(); }
  void language(int n) override { in_.language(n); }
  bool fontdialog(LOGFONT& f) override { return in_.fontdialog(f); }
  bool colordialog(PCOLOR& c) override { return in_.colordialog(c); }
  bool filedialog(bool open, const std::string& dir, const std::string& name, std::string& chosen) override {
    return in_.filedialog(open, dir, name, chosen);
  }
  bool clipreadtext(std::string& t) override { return in_.clipreadtext(t); }
  bool clipwritetext(const std::string& t) override { return in_.clipwritetext(t); }
  bool clipreaddib(std::string& d) override { return in_.clipreaddib(d); }
  bool clipwritedib(const std::string& d) override { return in_.clipwritedib(d); }
  uint32_t menucreate(bool popup) override { return in_.menucreate(popup); }
  void menuappend(uint32_t m, int id, const char* text, uint32_t flags, uint32_t sub) override { in_.menuappend(m, id, text, flags, sub); }
  void menuenable(uint32_t m, int id, bool on) override { in_.menuenable(m, id, on); }
  void menudestroy(uint32_t m) override { in_.menudestroy(m); }
  void winsetmenu(uint32_t w, uint32_t m) override { in_.winsetmenu(w, m); }
  void menutrack(uint32_t m, uint32_t w, int x, int y) override { in_.menutrack(m, w, x, y); }
  void wintrack(uint32_t w, bool size) override { in_.wintrack(w, size); }
  void pointerset(uint32_t w, int x, int y) override { in_.pointerset(w, x, y); }
  int kblayouts(uint32_t* out, int max) override { return in_.kblayouts(out, max); }
  bool kblayoutime(uint32_t id) override { return in_.kblayoutime(id); }
  uint32_t kblayoutactive() override { return in_.kblayoutactive(); }
  void kblayoutactivate(uint32_t id) override { in_.kblayoutactivate(id); }

 private:
  PUIBACKEND& in_;
};

// Null until appinit has run; being set also keeps a second appinit from wrapping the wrapper.
POLLCHECK* g_pollcheck = nullptr;

// --- the main loop ---------------------------------------------------------------------------

void closeapplicationareas() {
  for (int i = 1; i <= 50; i++)
    if (arealist.slots[i]) {
      // curclose takes no area, it works on the selected one, so each used slot is selected before
      // it is closed.
      selectno(i);
      curclose();
    }
  selectno(1);
}


// Without a generator installed the answer is false, and mainpass then does not open the command
// window.
bool rungenerator() { return app.generator ? app.generator() : false; }

// Gives an empty text when the expression does not compile; mainpass then keeps the station it
// has.
std::string stationexpr() {
  char text[] = "STATION()";
  ARRAY code;
  std::string s;
  if (exprcompile(text, code)) s = evaltext(code);
  return s;
}

// --- the command window ----------------------------------------------------------------------

// The name a prompt line assigns (ASSIGN or ARRAY as its first step), upper-cased, at most 10.
std::string assignedname(const char* obj) {
  // Works on the compiled object, not on the typed line: the first step ends at a line end or the
  // byte 7, and its fields are parted by commas or tabs, the first being the keyword number.
  std::string first = obj;
  first = first.substr(0, first.find_first_of("\r\n\x07"));
  std::vector<std::string> f;
  size_t p = 0;
  // The <= lets a separator at the very end yield an empty last field: "16," gives "16" and "", so
  // f[1] exists.
  while (p <= first.size()) {
    size_t e = first.find_first_of(",\t", p);
    f.push_back(first.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 1;
  }
  if (f.size() < 2) return "";
  std::string head = f[0];
  long row = std::strtol(head.c_str(), nullptr, 10);
  std::string name;
  if (row == KW_ASSIGN) {
    name = f[1];
  } else if (row == 16) {   // ARRAY: its name is a text expression
    // exprcompile is given a writable, zero-ended copy of its own, so the field itself stays as it
    // was.
    std::vector<char> text(f[1].begin(), f[1].end());
    text.push_back(0);
    ARRAY code;
    if (exprcompile(text.data(), code)) name = evaltext(code);
  }
  name = big5upper(name);
  // An element or a size is not part of the name: "rows[5]" becomes "ROWS".
  size_t cut = name.find_first_of("[(");
  if (cut != std::string::npos) name.resize(cut);
  if (name.size() > MEMNAMEW) name.resize(MEMNAMEW);
  return name;
}

}  // namespace

bool runanswer(const char* name) {
  int32_t slot = memvar.slots.nextfree;
  // The result slot starts as type U, so a module that leaves no logical value there counts as a
  // no.
  membuffset('U', nullptr, slot);
  callframe.argc = 0;
  intpcall(name, "", "", slot);
  // The type is tested first; the value's first byte is read only for a logical. The answer is
  // held in yes before the slot is cleared.
  bool yes = membufftype(slot) == 'L' && static_cast<const char*>(membuffvalue(slot))[0] == 'T';
  membuffclear(slot);
  return yes;
}

// --- command line ----------------------------------------------------------------------------

bool singleinstance() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  // The fallback folder is shared by all users, so the user id in the name keeps one user's
  // instance from holding out another's.
  std::string path = rt && *rt ? std::string(rt) + "/KESTRA32.lock"
                               : "/tmp/KESTRA32-" + std::to_string(getuid()) + ".lock";
  // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
  // the lock after this one has ended. With O_NOFOLLOW a symbolic link at this path makes the open
  // fail.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;   // no lock to be had: start-up goes on
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close, which may change it. Only EWOULDBLOCK means that another holder
    // exists; any other failure lets start-up go on.
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  if (app.lockfd >= 0) close(app.lockfd);
  app.lockfd = fd;
  return true;
}

int cmdlineapply(const char* cmdline) {
  std::string line = cmdline ? cmdline : "";
  ARRAY list;
  splitwith(line.data(), list, ' ');
  std::vector<std::string> words;
  for (uint32_t i = 0; i < list.count; i++) words.push_back(arraytext(list, i));
  return cmdwordsapply(words);
}

// Words take effect from left to right, so a later one wins ("L1 L2" leaves 2), and those before a
// bad word have already been applied when CMDBADWORD is returned.
int cmdwordsapply(const std::vector<std::string>& given) {
  std::vector<std::string> words;
  for (const std::string& w : given)
    if (!w.empty() && words.size() < MAXWORDS) words.push_back(w);
  for (const std::string& word : words) {
    std::string w = big5upper(word);
    // For G, E and U the first letter alone decides, so "GEN" does the same as "G". w[0] exists
    // because empty words were dropped above.
    if (w[0] == 'G') {
      app.startmode = STARTGEN;
    } else if (w[0] == 'E') {
      // The lock is taken only when this word is given; without it several instances can run side
      // by side.
      if (!singleinstance()) return CMDSECOND;
    } else if (w[0] == 'U') {
      app.startmode = STARTUSER;
    } else if (startswith(w, "AS=") || startswith(w, "AS:") || startswith(w, "AR=") ||
               startswith(w, "AR:")) {
      keymacroword(word.c_str());   // the file name keeps its case
    } else if (startswith(w, "S=") || startswith(w, "S:")) {
      // "S=1" has three characters and is refused; "S=0123" passes and gives the station "01".
      if (w.size() < 4) return CMDBADWORD;   // two characters are the station code
      resolveset.station = w.substr(2, 2);
    } else if (startswith(w, "L1")) {
      app.language = 1;
    } else if (startswith(w, "L2")) {
      app.language = 2;
    } else if (startswith(w, "P=") || startswith(w, "P:")) {
      std::string para = w.substr(2, DOSPARAW);
      std::snprintf(sysvar.dospara, sizeof sysvar.dospara, "%s", para.c_str());
    } else {
      return CMDBADWORD;
    }
  }
  return CMDOK;
}

void showusage() {
  for (int id = 9501; id <= 9504; id++) sysecho(systext(id));
}

// --- start-up --------------------------------------------------------------------------------

void appinit() {
  // Comes first so that a signal during the rest of start-up is noted. Before the hook below is
  // set it raises only g_terminate, which the next poll sees.
  appsignalsinstall();
  intpterminated = betweenstatements;
  if (!g_pollcheck) {   // every later poll, the start-up boxes' included, sees a termination
    g_pollcheck = new POLLCHECK(pui());
    puiinstall(g_pollcheck);
  }
  // The low 16 bits of the process id: 70000 gives 4464.
  sysvar.instance = int32_t(getpid() & 0xFFFF);
  outsidelibsload();
  char cwd[4096];
  // When getcwd fails, for instance on a path too long for the buffer, the relative "." stands in
  // for the folder.
  app.basepath = dirclose(getcwd(cwd, sizeof cwd) ? cwd : ".");
  app.sysdir = dirclose(plibdir());
  echocreate();
  echowindowset(true);
  echoconsoleinstall();
  ddeinit();

  PFUI ui;
  ui.getkey = [] { return getkey(0); };
  ui.keywaiting = [] { return ReadKeyEvent(1) != 0 || win.keytext[0] != 0; };
  ui.peekkey = [] { return peekkey(); };
  ui.alert = [](const char* text) { pui().msgbox(text); };
  // Y gives 1, Enter gives the caller's default and every other key 0.
  ui.ask = [](const char* text, int def) {   // the question in the echo window, Y or N
    echoprintf(echocreate(), "%s", text);
    int k = getkey(0);
    if (win.main && win.echo) win.echo->Show(false);
    if (k == 'Y' || k == 'y') return 1;
    if (k == 13) return def;
    return 0;
  };
  ui.beep = [] { pui().beep(); };   // TONE and a refused key: the desktop's bell
  pfuiinstall(ui);
  errorinit();
  consoleinit();
  boxinstall();
  conbiinstall();
  prtbiinstall();
  screeninstall();
  prochooks.mainwindow = [](bool show) {   // hidden while a program started runs
    if (!win.main) return;
    pui().winshow(win.main->frameid(), show ? PS_SHOW : PS_HIDE);
    pui().processevents();
  };
  appexithooks.waitshow = exitwaitshow;
  appexithooks.closing = exitclosing;
  appexithooks.windows = exitwindows;
  appexithooks.closed = exitclosed;
}

void appsignalsinstall() {
  // An open pipe shows that the handlers are in place, so a repeated call changes nothing.
  if (g_termpipe[0] >= 0) return;
  // Without a pipe the handlers are still installed: the flags go on working and apptermfd gives
  // -1.
  if (pipe2(g_termpipe, O_CLOEXEC | O_NONBLOCK) != 0) g_termpipe[0] = g_termpipe[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = onterm;
  sigemptyset(&sa.sa_mask);
  // Many system calls then resume after the signal instead of failing with EINTR, so the byte in
  // the pipe is what wakes a wait that also watches apptermfd.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

bool appterminating() { return g_terminate != 0; }

// Only the first call with a positive time starts the thread; a later call cannot change the
// interval. The thread merely raises the flag, so the messages are handled where statements run
// and not on this thread.
void appmessagestick(int ms) {
  static bool started = false;
  if (started || ms <= 0) return;
  started = true;
  std::thread([ms] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (intpterminated) intpterminate = 1;
    }
  }).detach();
}

// Takes the same path as a real signal, so a request from inside the program ends it at the same
// points.
void appterminaterequest() { onterm(SIGTERM); }

int apptermfd() { return g_termpipe[0]; }

CTextViewWnd* mainwindowopen() {
  // There is one main window; a further call hands back the one already open.
  if (win.main) return static_cast<CTextViewWnd*>(win.main);
  auto* w = new CTextViewWnd;
  std::string title = sysvar.gentitle;
  while (!title.empty() && title.back() == ' ') title.pop_back();
  if (title.empty()) title = "KESTRA";
  w->OpenWindow(0, 0, sysvar.screenbtm + 1, sysvar.screenright, 0, 0, "", 0, 0, 0, title.c_str(), 0,
                0, 0, 0, nullptr);
  CTYPE text;
  // A colour number that is zero or negative falls back to 1.
  w->CreateTextView(text, win.colorno > 0 ? win.colorno : 1, nullptr, 512, 0x80, nullptr, 0, nullptr, 0);
  app.mainwnd = w;
  return w;
}

void systemstart(const std::vector<std::string>& words) {
  app.sysdir = dirclose(plibdir());
  // Set before the words are applied so that an S= word can replace it.
  resolveset.station = "01";
  int result = cmdwordsapply(words);
  if (result == CMDBADWORD) {
    showusage();
    lang.errorlevel = 1;
    appexit(1);
  }
  if (result == CMDSECOND) {
    if (win.echo) sysecho(SECONDTEXT);
    lang.errorlevel = 1;
    appexit(1);
  }
  uilanguage = app.language;   // the system's own texts follow it, and the desktop's dialogs
  pui().language(app.language);
  if (app.language == 1) sysvar.chinese = 1;   // the Chinese language switches input methods
  hotkeyinit();
  memvarinit();
  systeminit(&app.startmode);
  lang.modstep = lang.exprstep = 0;   // start-up runs no module: a report there stops no later one
  if (win.echo) win.echo->Show(false);
  app.historydepth = 20;
  mainwindowopen();
  // Each pass that returns true starts the application over from its SYSVAR program.
  while (mainpass()) {
  }
  appexit(0);
}

// One run of the application. False ends the program, true asks for another pass with its work
// areas closed.
bool mainpass() {
  uint32_t membuff = sysvar.membuff;
  callframe.argc = 0;
  intpcall("SYSVAR", "", "", 0);
  // The SYSVAR program may have changed this setting; the buffers are reset only when it really
  // differs.
  if (sysvar.membuff != membuff) membuffreset();
  // Starts every pass with an empty history: a depth of 20 gives 20 newline characters.
  if (app.historydepth > 0) app.history.assign(app.historydepth, '\n');
  exclset(sysvar.lantype == 1 ? 1 : 0);
  if (sysvar.lantype == 2) {   // one code per address: the first two digits would be shared
    std::string code = stationcode(stationexpr());
    if (!code.empty()) resolveset.station = code;
  }
  const std::string& st = resolveset.station;
  if (st.size() == 2) arealist.stationnum = stationnumber(st);

  bool generator = false;
  if (app.startmode == STARTGEN) generator = rungenerator();
  callframe.argc = 0;
  // In user mode UGENMAIN runs once, its answer is not used, and the pass ends with false below.
  // Otherwise a yes from MAIN asks for the generator, whose answer then replaces the one from
  // STARTGEN.
  if (app.startmode == STARTUSER) {
    runanswer("UGENMAIN");
  } else if (runanswer("MAIN")) {
    generator = rungenerator();
  }
  if (generator) {
    // Loaded before the command window opens; runmainmodule loads the table itself only when it
    // finds the list empty.
    loadsyntaxtable();
    runmainmodule();
    clearsyntaxtable();
  }
  if (app.startmode == STARTUSER) return false;
  if (suremsg(MSG_EXIT, 0, "")) return false;
  closeapplicationareas();
  return true;
}

// A plain line reader: characters into the line at the cursor until Enter or Esc.
int commandlineread(CTextViewWnd* w, std::string& line) {
  std::string typed;
  int row = w->textrows() - 1;
  for (;;) {
    int k = getkey(0);
    if (k == 13 || k == 27) {
      line = typed;
      return k;
    }
    if (k == 8 && !typed.empty()) {
      typed.pop_back();
      // The text starts at column 1, after the prompt's dot. With "AB" typed, the B stands in
      // column 2; once it is popped the size is 1, so the blank goes to 1 + 1 = 2.
      puttext(row, 1 + int(typed.size()), " ", nullptr, 0);
    } else if (k >= 32 && k < 256 && typed.size() < line.size()) {
      char c = char(k);
      puttext(row, 1 + int(typed.size()), std::string(1, c).c_str(), nullptr, 0);
      typed += c;
    }
    setcursor(row, 1 + int(typed.size()));
  }
}

void runmainmodule() {
  // From here to the end of the loop the state is borrowed: whatever is saved below is put back
  // after QUIT, so a new setting changed here needs its own saving and restoring.
  if (!win.main) return;
  // saved for the window's time
  int colour = setcolorno(17);
  int area = areanum();
  int deleted = deletedget();
  uint8_t prompt = sysvar.promptscore;
  int32_t modstep = lang.modstep, exprstep = lang.exprstep;
  uint8_t context = lang.errorcontext, display = lang.errordisplay;
  std::string status = errorstate.status;
  sysvar.promptscore = 1;
  lang.errorcontext = CTX_NONE;
  lang.errordisplay = 1;

  CTextScreenWnd* mw = win.main;
  auto* w = new CTextViewWnd;
  w->OpenWindow(mw->m_viewTop, mw->m_viewLeft, mw->m_viewBottom - 1, mw->m_viewRight - 1, 5, 0, "", 0,
                0, 0, "", 0, 0, 0, 0, nullptr);
  CTYPE none;
  w->CreateTextView(none, 17, nullptr, 512, 17, nullptr, 0, nullptr, 0);
  w->setviewkind(1);
  consoleupdate(w);
  bool loaded = false;
  // loaded records who filled the table, so that only a table loaded here is cleared at the end.
  if (syntaxlist.count == 0) {
    loadsyntaxtable();
    loaded = true;
  }
  int32_t mark = memvar.mark, releasemark = memvar.releasemark;
  const int32_t ownmark = memvarcount();   // the variables made here go at the end
  // Everything from this position on belongs to the window and is released when it closes;
  // variables made at one prompt stay usable at the next.
  memvar.mark = ownmark;

  int rows = w->textrows(), width = w->textcols();
  for (;;) {
    CTYPE st = areastatus();
    errorstate.status = ctypetext(st);
    ctypefree(st);
    if (errorstate.statusshow) errorstate.statusshow();
    scrollregion(0, 0, rows - 1, width - 1, 1, 0);
    consoleupdate(w);   // the band the scroll exposed is painted before the prompt goes there
    std::string line(250, ' ');
    int key;
    do {
      puttext(rows - 1, 0, ".", nullptr, 0);
      setcursor(rows - 1, 1);
      // Made 250 blanks again on each try, since its length is the room for typing and a try that
      // returned 255 may have changed it.
      line.assign(250, ' ');
      key = app.lineedit ? app.lineedit(w, line) : commandlineread(w, line);
    } while (key == 255);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty() || key == 27) continue;
    // Only the first four characters are compared, in either case, so QUIT followed by more text
    // also ends the loop.
    if (line.size() >= 4 && big5upper(line.substr(0, 4)) == "QUIT") break;
    // The count of error boxes before compiling; a different count afterwards shows that the
    // compiler reported something.
    int boxes = errorstate.boxes;
    CTYPE obj;
    progcompile(line.c_str(), obj);
    if (errorstate.boxes != boxes || stepstopped() || !obj.length) {
      // The steps go back to their values from before the window, so that an error in one line
      // does not stop the next.
      lang.modstep = modstep;
      lang.exprstep = exprstep;
      ctypefree(obj);
      continue;
    }
    std::string name = assignedname(ctypetext(obj));
    // A name not yet known is created as type U before the line runs. It thus lands behind
    // ownmark, lives on between lines and goes when the window closes.
    if (!name.empty() && memvarfind(name.c_str()) == 0) memvarset(memvarcount(), name.c_str(), nullptr, 'U');
    runmodule(ctypetext(obj), "NONAME", "", 0, nullptr);
    lang.modstep = modstep;
    lang.exprstep = exprstep;
    ctypefree(obj);
  }

  errorstate.status = status;
  if (errorstate.statusshow) errorstate.statusshow();
  if (loaded) clearsyntaxtable();
  // Set again because the lines run meanwhile may have moved the mark; the release must begin at
  // the window's own variables. The caller's two marks return only after it.
  memvar.mark = ownmark;
  memvar.releasemark = std::max(releasemark, memvar.releasemark);
  memvarrelease();
  memvar.mark = mark;
  memvar.releasemark = releasemark;
  delete w;
  setcolorno(colour);
  selectno(area);
  deletedset(deleted);
  sysvar.promptscore = prompt;
  lang.modstep = modstep;
  lang.exprstep = exprstep;
  lang.errorcontext = context;
  lang.errordisplay = display;
}
