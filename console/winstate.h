// Process-wide state of the console: the window stack's references, the activation flags, the
// colour state of the output primitives and the cells the callers of the window classes read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ctype.h"
#include "platform/pwin.h"

class CTextScreenWnd;
class CEchoWnd;

struct WINSTATE {
  // The window stack. Every reference here is cleared by the destructor of its window.
  CTextScreenWnd* current = nullptr;        // top of the stack; output goes there
  CTextScreenWnd* main = nullptr;           // the first window created
  CTextScreenWnd* zoomed = nullptr;         // the maximised window
  CTextScreenWnd* switchtarget = nullptr;   // a window the user activated during a key loop
  CTextScreenWnd* modulewindow = nullptr;   // window of the running module level
  CTextScreenWnd* escape = nullptr;         // SETESC's window
  CEchoWnd* echo = nullptr;                 // the echo window
  CTextScreenWnd* closing = nullptr;        // the window a close during an edit is for

  uint8_t keyloop = 0;          // a window's own key loop runs
  uint8_t switchpermit = 0;     // other windows may be activated
  uint8_t closerequests = 0;    // close commands since the last reset
  uint8_t editing = 0;          // a field edit waits for its keys (nested edits count)
  uint8_t closeinedit = 0;      // a close came during a field edit: 1 the field takes it as its
                                // accept key; 2 taken, the next key read outside an edit is Esc
  uint8_t closemain = 0;        // that close was the main window's: the end question follows
  uint8_t eventflag = 0;        // size, move, activate, scroll or click happened
  uint8_t appactive = 0;
  uint32_t paintdevice = 0;     // the pane being repainted (its surface takes the drawing)
  uint8_t repaintflag = 0;      // a repaint ran (read by the field editor)
  uint8_t language = 2;         // language switch L1 / L2

  uint8_t windowdisplay = 1;    // show code of new windows: 1 normal, 3 maximised
  uint8_t loginscreen = 0;      // stand-alone screen mark
  uint8_t colourchanged = 0;
  uint8_t editormode = 0;
  uint8_t editchanged = 0;
  uint8_t inputcontext = 0;
  uint8_t getwidth = 0;
  uint8_t getrepeat = 0;
  CTYPE maintitle;
  CTYPE getpicture;
  char keytext[128] = {};       // the pending-key text (its first byte blocks the reader)

  // Colour state of the output primitives.
  uint16_t colorattr = 0x0770;  // std fg bits 8-11, std bg 12-15, enh fg 0-3, enh bg 4-7
  PCOLOR palette[16] = {};
  int8_t colorno = 0;           // -1 suppresses all text output
  uint8_t blink = 0;            // 0 clear, 1 blinking, 2 inverse
  int caretstate = 1;
  bool leadpending = false;     // putcharcell: a lead byte is held
  char lead = 0;
  std::vector<std::string> colorlist;   // colour settings 1, 2 ... (specification texts)
  std::vector<int> cursors;     // mouse-cursor stack
};

extern WINSTATE win;

// What was typed was refused (VALID, a wrong date, a key another record holds): the window
// stays, the close that ended the edit is dropped.
inline void closerefused() {
  win.closeinedit = 0;
  win.closemain = 0;
  win.closing = nullptr;
}

// A close came to w during a field edit: the edit takes it, then w closes as by Esc.
inline void closeinedit(CTextScreenWnd* w) {
  if (win.closeinedit) return;
  win.closeinedit = 1;
  win.closing = w;
}

// The output primitives act on the current window: w for a scope.
struct CURRENTAS {
  CTextScreenWnd* saved;
  explicit CURRENTAS(CTextScreenWnd* w) : saved(win.current) { win.current = w; }
  ~CURRENTAS() { win.current = saved; }
  CURRENTAS(const CURRENTAS&) = delete;
  CURRENTAS& operator=(const CURRENTAS&) = delete;
};
extern const PCOLOR DEFAULTPALETTE[16];

// Back to the start values (windows must have been deleted before).
void winstatereset();
// Start-up of the console's pieces that the language reaches: the conversation built-ins are
// bound to their keyword rows, the interpreter's SAY output is drawn in the current window and
// an error report ends key recording and replay.
void consoleinit();
