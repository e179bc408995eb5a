// The pickers of the field and text editors (see pickers.h).
#include "modules/pickers.h"

#include <string>
#include <vector>

#include "console/editrules.h"
#include "console/getread.h"
#include "console/texteditor.h"
#include "console/winstate.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/textlist.h"
#include "lang/errors.h"
#include "modules/modwin.h"

namespace {


// Connects the field and text editors to their pick windows through function pointers that
// pickersinstall stores in getpickers and edithooks. dictread fits dictpick to a one-argument slot
// by fixing its first argument to true. clipboardedit joins the clipboard lines into one text,
// edits that in a window and splits it back when it was saved changed.
std::string dictread(const char* condition) { return dictpick(true, condition); }

}  // namespace

void clipboardedit() {
  CTYPE title = splitpiece(msgtext(MSG_WINDOWTITLES), 0, ',', 2);
  std::string text = cliptext(cliplines());
  int code;
  do {
    // win.editchanged is shared, so the caller's value is put aside and the flag cleared: a 1
    // afterwards comes from this window.
    uint8_t mark = win.editchanged;
    win.editchanged = 0;
    ctypeset(edittextresult, "");
    code = opentextwindow(text.c_str(), 0, 0, 10, 79, EDITTEXT, CLIPLINEMAX, 1, nullptr, ctypetext(title), 1, 1,
                          0, 0);
    if (win.editchanged == 1) {   // saved changed: the lines held from now on
      text = ctypetext(edittextresult);
      clipset(clipsplit(text));
    }
    ctypeset(edittextresult, "");
    win.editchanged = mark;
  } while (code == EDITREPAINT);
  ctypefree(title);
}

void pickersinstall() {
  getpickers.clipboard = clipboardedit;
  getpickers.history = histpick;
  getpickers.dictionary = dictread;
  edithooks.histpick = histpick;
  edithooks.dictpick = dictread;
}
