// A window program for the test under a real X server: the main window, a box with the 1,2,2,1
// menu as its menu bar pane (File: Open, Save; Quit), and a framed child window that File, Open
// opens. It reports on stdout, one line whenever it changes, where its windows, buttons and an
// open popup's items are on the screen, so that a driver can click them with the real pointer.
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <cstdio>
#include <string>

#include "console/colour.h"
#include "console/keys.h"
#include "console/menubar.h"
#include "console/output.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/intp.h"
#include "console/hotkeys.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/qt/pqt.h"

namespace {

CTextViewWnd* child = nullptr;
bool quit = false;

std::string row(const char* kind, const char* prompt, const char* action) {
  return std::string(kind) + "\t" + prompt + "\t\t\t" + action + "\t\t\t\r\n";
}

CTextViewWnd* openview(int top, int left, int bottom, int right, int style, const char* caption, const std::string& menu,
                       int menurows, const char* utf8, int colour) {
  auto* w = new CTextViewWnd;
  std::string cap = utf8tobig5(caption);
  w->OpenWindow(top, left, bottom, right, uint8_t(style), 0, menu.c_str(), uint8_t(menurows), menu.empty() ? 0 : 2, 0,
                cap.c_str(), 0, 0, 0, 2, nullptr);
  CTYPE t(utf8tobig5(utf8).c_str());
  w->CreateTextView(t, colour, nullptr, 512, colour, nullptr, 0, nullptr, 0);
  return w;
}

void openchild() {
  if (!child) {
    child = openview(13, 30, 20, 70, 1, "子視窗 CHILD", "", 0, "子窗 CHILD TEXT 第一行\r\nLINE 2 第二行", 2);
    setcolor("GR+/B");
    std::string b5 = utf8tobig5(" 黃字 YELLOW ");
    sayvalue(3, 2, 'C', b5.c_str(), nullptr, 0, 0);
  }
  double one = 1;
  setresult(&one, 'N');
}

void quitdemo() {
  quit = true;
  double one = 1;
  setresult(&one, 'N');
}

std::string rect(QWidget* w) {
  if (!w) return "0 0 0 0";
  QPoint g = w->mapToGlobal(QPoint(0, 0));
  char b[64];
  std::snprintf(b, sizeof b, "%d %d %d %d", g.x(), g.y(), w->width(), w->height());
  return b;
}

std::string place(QWidget* w, const PRECT& r) {
  if (!w) return "0 0 0 0";
  QPoint g = w->mapToGlobal(QPoint(r.left, r.top));
  char b[64];
  std::snprintf(b, sizeof b, "%d %d %d %d", g.x(), g.y(), r.width(), r.height());
  return b;
}

// The state line: "KEY x y w h" groups separated by ";".
std::string state(CTextViewWnd* box) {
  std::string s = "main " + rect(pqtwidget(win.main->paneid()));
  if (CMenuBarWnd* bar = box->m_menuBar) {
    QWidget* bw = pqtwidget(bar->id());
    for (int i = 0; i < bar->count(); i++) s += ";button" + std::to_string(i) + " " + place(bw, bar->button(i).rect);
  }
  if (child) {
    s += ";child " + rect(pqtwidget(child->frameid())) + ";childpane " + rect(pqtwidget(child->paneid()));
    s += ";zoom " + std::to_string(child->m_zoom) + " 0 0 0";
    s += ";cell " + std::to_string(child->m_cellWidth) + " " + std::to_string(child->m_cellHeight) + " 0 0";
  }
  if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    for (QAction* a : popup->actions()) {
      QRect g = popup->actionGeometry(a);
      PRECT r{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
      s += ";item" + a->text().toStdString() + " " + place(popup, r);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  pqtstart(argc, argv);
  consoleinit();
  hotkeyinit();
  memvarinit();
  struct FUNC {
    const char* name;
    KWHANDLER handler;
  };
  for (FUNC f : {FUNC{"OPENCHILD", openchild}, FUNC{"QUITDEMO", quitdemo}}) {
    userfuncadd(f.name, 0, 'N');
    kwtable.rows[keywordfind(f.name)].handler = f.handler;
  }
  win.colorlist = {"W/N,N/W", "BG/N,W/B", "W/N,GR+/R"};
  CTextViewWnd* mainw = openview(0, 0, 24, 79, 0, "KESTRA", "", 0, "主畫面 MAIN WINDOW", 1);
  std::string menu = row("1", "File", "") + row("2", "Open", "OPENCHILD()") + row("2", "Save", "") +
                     row("1", "Quit", "QUITDEMO()");
  CTextViewWnd* box = openview(2, 4, 10, 44, 1, "選單 MENU", menu, 1, "選單視窗 MENU BOX", 3);
  win.switchpermit = 1;   // the user may click other windows current
  std::string last;
  while (!quit) {
    std::string s = state(box);
    if (s != last) {
      std::printf("%s\n", s.c_str());
      std::fflush(stdout);
      last = s;
    }
    int k = getkey(-1);
    if (!k) {
      pui().waitms(20);
      continue;
    }
    if (k == 27) break;
    if (win.current && win.current->m_menuBar) win.current->m_menuBar->MenuBarKey(k);
  }
  delete child;
  delete box;
  delete mainw;
  pqtstop();
  return 0;
}
