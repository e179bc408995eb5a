// The console's process-wide state.
#include "console/winstate.h"

#include "console/usermenu.h"

#include <algorithm>

#include "console/controls.h"
#include "console/dde.h"
#include "console/getread.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/sysinit.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "lang/bi/bi_area.h"
#include "lang/bi/bi_move.h"
#include "lang/errors.h"
#include "lang/listout.h"

WINSTATE win = [] {
  WINSTATE w;
  std::copy(DEFAULTPALETTE, DEFAULTPALETTE + 16, w.palette);
  return w;
}();

const PCOLOR DEFAULTPALETTE[16] = {
    prgb(0, 0, 0),       prgb(0, 0, 128),     prgb(0, 128, 0),   prgb(0, 128, 128),
    prgb(255, 0, 0),     prgb(255, 0, 128),   prgb(128, 128, 0), prgb(192, 192, 192),
    prgb(128, 128, 128), prgb(0, 0, 255),     prgb(0, 255, 0),   prgb(0, 255, 255),
    prgb(255, 0, 0),     prgb(255, 0, 255),   prgb(255, 255, 0), prgb(255, 255, 255)};

void winstatereset() {
  win = WINSTATE();
  std::copy(DEFAULTPALETTE, DEFAULTPALETTE + 16, win.palette);
}

void consoleinit() {
  ddeinstall();
  usermenuinit();
  getinstall();
  controlsinstall();
  errorstate.macroclose = keymacroclose;   // a report ends key recording and replay
  errorstate.errhelpshow = lookuperrtext;   // the ERROR box's LIST: the message's help records
  // SAY output: into the current window, or into the print page buffer while the output device
  // is a printer or a file (with or without a window)
  outscreen.writer = [](int row, int col, const char* text) {
    bool printing = outscreen.device != 0 && outscreen.device != 5;
    if (!win.current && !printing) return;
    puttext(row, col, text, nullptr, 0);
    if (printing) return;
    if (auto* v = dynamic_cast<CTextViewWnd*>(win.current)) v->SayIntoLines(row, col, text);
  };
  // PUSH('BOX') keeps the current window's id; POP('BOX') finds it again, or not when it died
  AREAWINHOOKS boxes;
  boxes.current = []() -> uint32_t { return win.current ? win.current->frameid() : 0; };
  boxes.activate = [](uint32_t id) {
    CTextScreenWnd* w = CTextScreenWnd::fromplatform(id);
    if (w) w->MakeCurrent(true);
    return w != nullptr;
  };
  areawinhooksset(boxes);
  movestate.mousecursor = setmousecursor;   // the busy cursor of INDEXON and the long reports
}
