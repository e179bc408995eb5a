// KESTRA's entry: the edition's index engine, the window backend, then start-up and the main
// loop (console/app.h), which end the program through appexit.
//
// The window backend is Qt unless KST_UI is "headless": then windows are cell grids in memory,
// keys come from KST_KEYS (key names such as "<ESC>", plain texts, and "[text]" for a click on
// that text where it is shown, a menu item or a button; separated by blanks; a key name glued
// to text is a key there too, an unknown one ends the program with exit code 2 before it
// starts) and a wait for input after the script has run out ends the program through the normal
// exit (tables and indexes closed) with exit code 3 (an empty KST_KEYS at the first wait); without
// KST_KEYS a wait for input idles until the program is ended (SIGTERM). At the end of the
// program the main window's rows are written to the file KST_SCREENDUMP (headless, UTF-8) or
// its picture to KST_SCREENSHOT (Qt, PNG) when those are set; a headless run that ends for want
// of keys writes the rows of every visible window, each after a line "== " and its caption, and
// after the rows of the window waiting for the key a line "== cursor ROW,COL" (from 1).
#include "apps/main.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/statusbar.h"
#include "console/texteditor.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "generator/genentry.h"
#include "generator/genhandlers.h"
#include "generator/design/deftab.h"
#include "generator/debugger.h"
#include "generator/catreport.h"
#include "catalog/modload.h"
#include "generator/quickwin.h"
#include "generator/settings.h"
#include "modules/modrun.h"
#include "lang/appexit.h"
#include "table/arealist.h"
#include "lang/editioninstall.h"
#include "lang/langstate.h"
#include "lang/wholecmd.h"
#include "modules/chartrun.h"
#include "modules/imgbutton.h"
#include "modules/itembutton.h"
#include "modules/itemctl.h"
#include "modules/qt/qtmedia.h"
#include "generator/quickrun.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/qt/pqt.h"
#include "appbi/appbi.h"
#include "print/graph.h"
#include "platform/big5conv.h"
#include "print/qt/prtpreview.h"
#include "print/qt/prtqt.h"
#include "print/prtlist.h"
#include "lang/errors.h"
#include "langcore/msgno.h"
#include "langcore/textrules.h"
#include "table/rules.h"

namespace {

bool g_headless = false;
bool g_dumped = false;           // the key script's end wrote the screens already
void (*g_windows)() = nullptr;   // the shell's own step this one comes before

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// A window's menu bar and open pull-down, after its rows and a line "== menu".
void menudump(std::ostream& out, uint32_t window) {
  std::vector<std::string> rows = hlmenurows(window);
  if (rows.empty()) return;
  out << "== menu\n";
  for (const std::string& row : rows) out << row << '\n';
}

// Where the window waiting for a key has its cursor: a line "== cursor ROW,COL" (from 1).
void cursordump(std::ostream& out, const CTextScreenWnd& w) {
  out << "== cursor " << w.m_cursorRow + 1 << ',' << w.m_cursorCol + 1 << '\n';
}

// The main window as it is shown, just before the windows go.
void screendump() {
  CTextScreenWnd* w = win.main;
  if (w && g_headless) {
    if (const char* file = env("KST_SCREENDUMP"); file && !g_dumped) {
      std::ofstream out(file, std::ios::binary);
      for (const std::string& row : hlscreentext(w->paneid())) out << row << '\n';
      menudump(out, w->frameid());
    }
  } else if (w) {
    if (const char* file = env("KST_SCREENSHOT")) pqtsavepng(w->frameid(), file);
  }
  if (g_windows) g_windows();
}

void headlessscript() {
  const char* keys = std::getenv("KST_KEYS");   // set but empty: a script already spent
  if (!keys) {
    hlonemptywait([] {   // idle until a termination request ends the program
      for (;;) {
        if (appterminating()) appexit(0);
        pfsleepms(50);
      }
    });
    return;
  }
  std::istringstream in(keys);
  std::string word, bad;
  while (in >> word && bad.empty()) {
    // a click's text may hold blanks ("[維護 M]"): the words up to the one that ends it
    for (std::string more; word[0] == '[' && word.back() != ']' && in >> more;) word += ' ' + more;
    if (word.size() > 2 && word[0] == '[' && word.back() == ']') {
      hlscriptpoint(word.substr(1, word.size() - 2));
      continue;
    }
    // text, in which each "<NAME>" is a key
    std::string text;
    for (size_t i = 0; i < word.size() && bad.empty();) {
      size_t close = word[i] == '<' ? word.find_first_of("<>", i + 1) : std::string::npos;
      if (close == std::string::npos || word[close] != '>') {
        text += word[i++];
        continue;
      }
      if (!text.empty()) hlscripttext(text);
      text.clear();
      std::string name = word.substr(i, close - i + 1);
      PMSG m[2];
      int n = 0;
      if (pkeymessages(name, m, &n)) hlscriptkey(name);
      else bad = name;
      i = close + 1;
    }
    if (!text.empty() && bad.empty()) hlscripttext(text);
  }
  if (!bad.empty()) {
    std::fprintf(stderr, "KESTRA: KST_KEYS: no key is named %s\n", bad.c_str());
    std::exit(2);
  }
  hlonemptywait([] {
    // what stands on the screen then: the rows of every visible window with its caption
    if (const char* file = env("KST_SCREENDUMP")) {
      std::ofstream out(file, std::ios::binary);
      uint32_t current = win.current ? win.current->paneid() : 0;
      for (uint32_t id : hlwindows()) {
        const HLWINDOW* w = hlwindow(id);
        if (!w || !w->visible) continue;
        out << "== " << big5toutf8(w->caption) << '\n';
        for (const std::string& row : hlscreentext(id)) out << row << '\n';
        if (id == current) cursordump(out, *win.current);
        menudump(out, id);
      }
    }
    g_dumped = true;
    std::fputs("KESTRA: input wanted after the key script ended\n", stderr);
    // what was saved stays: tables and indexes closed as at the exit; nothing more of the
    // program runs (its windows would run their modules over closed tables)
    if (appexithooks.closing) appexithooks.closing();
    arealistfree();
    std::fflush(nullptr);
    std::_Exit(3);
  });
}

// The file a job of the PDF printer went to, on the main window's status bar.
void pdfdone(const std::string& file) {
  std::string text = "\xA4w\xA6L\xA8\xEC\xC0\xC9\xAE\xD7 " + utf8tobig5(file);   // 已印到檔案
  if (CStatusCellWnd* k = statuscell(1)) k->SetStatusText(text.c_str(), STATUSFORMAT);
  std::fprintf(stderr, "KESTRA: printed to %s\n", file.c_str());
}

// Headless, the print dialog is a question for the file the PDF printer writes (the next one
// offered; Esc or no name prints nothing).
int headlesschoose() {
  std::string file = utf8tobig5(prtqtpdfoffer());
  if (!editask || !editask(msgtext(MSG_WRITEFILE), file, 70)) return 0;
  file = alltrim(file);
  if (file.empty()) return 0;
  file = big5toutf8(file);
  if (file[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here)) file = std::string(here) + "/" + file;
  }
  prtqtpdfchoose(file);
  return printerfind(PRTPDFNAME);
}

}  // namespace

int main(int argc, char** argv) {
  appsignalsinstall();
  const char* ui = env("KST_UI");
  g_headless = ui && std::strcmp(ui, "headless") == 0;
  QSocketNotifier* wake = nullptr;
  if (g_headless) headlessscript();
  else pqtstart(argc, argv);

  if (!g_headless) appmessagestick(200);
  if (!g_headless && apptermfd() >= 0) {
    // A termination request wakes the event loop and closes a modal box (the start-up ones
    // included); the poll that follows ends the program.
    wake = new QSocketNotifier(apptermfd(), QSocketNotifier::Read);
    QObject::connect(wake, &QSocketNotifier::activated, [] {
      char b[16];
      while (read(apptermfd(), b, sizeof b) > 0) {
      }
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
      prtpreviewcloseall();   // a report waiting on its preview goes on to the end
      PMSG m;
      m.kind = PM_NONE;
      pmsgpost(m);
    });
  }

  kestrainstall(KSTEDITION, [] {
    if (g_headless) prtqtheadlessinstall(headlesschoose);
    else prtqtinstall();
    prtqtpdfdone = pdfdone;
  });
  if (g_headless) itemctlinstall(nullptr);
  else {
    itemctlinstall([]() -> MEDIABACKEND* {
      static std::unique_ptr<MEDIABACKEND> media = qtmedianew();
      return media.get();
    });
    itemctlvideo([](uint32_t pane) { return qtmedianew(pane); });
  }
  g_windows = appexithooks.windows;
  appexithooks.windows = screendump;
  systemstart(std::vector<std::string>(argv + 1, argv + argc));
}
