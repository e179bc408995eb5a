// GET and READ in the current window: the field editor (editfield) over the rules of
// console/getedit.h, its numeric wrapper, READ over the pending GET list and the field-entry
// history.
#pragma once
#include <cstdint>
#include <string>

#include "core/ctype.h"

struct GETLIST;
struct GETENV;
class CTextScreenWnd;

// What the field editor's slots 24, 32 and 33 call on (installed by the pickers' modules; null:
// the slot only does its own part).
struct GETPICKERS {
  void (*clipboard)() = nullptr;                      // CLIPBOARD: edits the clipboard lines
  std::string (*history)() = nullptr;                 // HISTTAB: the line chosen, "" none
  std::string (*dictionary)(const char* cond) = nullptr;   // dictpick: the entry chosen, "" none
};
extern GETPICKERS getpickers;

// The history is the application object's (app.history, app.historydepth lines).
struct GETSTATE {
  bool secret = false;          // the field in edit is a password: it never enters the history
  bool mask = false;            // ... and shows "*" for each character but a blank
  bool wholememo = false;       // the field in edit is a memo: an "@M" text is stored whole
  int lastcode = 0;             // the last field's exit code
  bool updated = false;         // the last READ changed a value (UPDATED)
};
extern GETSTATE getstate;

// Edits text in place at (row, col) of the current window under picture; numeric 0 text, 1 a
// number's text (getwithpicture), 2 a number held as text; bottom bounds the memo window. The
// exit code (0 at once for a null text). Under "@M" the text is edited in a memo window (the
// text editor's); a changed text is stored cut and padded to the text's length, or whole for
// a memo field (getstate.wholememo).
uint8_t editfield(int row, int col, CTYPE& text, const char* picture, uint8_t numeric, int bottom);
// A repaint of w drew its items' stored values: the field in edit there (if any) is drawn again
// as typed so far, with its caret.
void geteditrepaint(CTextScreenWnd* w);
// A number under its numeric picture: the exit code; the value read back from the text.
uint8_t getwithpicture(int row, int col, double* value, const char* picture);
// A value as GET edits it at (row, col) under picture: type C (text), D (text YYYYMMDD, "@D"
// without a picture), L (text "T" or "F", shown T/F under "L", else Y/N) or N (num); another
// type is not edited (0). The exit code; the value is written back in any case.
uint8_t editvalue(int row, int col, char type, std::string& text, double& num, const char* picture,
                  int bottom);
// READ: 1 accepted, 0 abandoned (Esc) or nothing queued.
int readgets(GETLIST& list);
// The editing settings as they stand (EDITKEYS, INS_SWT, CONFIRM, MOUSE_MODE ...).
GETENV geteditenv();
// Binds READ to the language; the text editor's prompts edit their answer in a message box.
void getinstall();
