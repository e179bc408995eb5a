// Console built-ins: the cursor, regions, colours and keys of the current window (ROW, COL,
// SETPOS, SETCURSOR, CLEAR, SCROLL, SETCOLOR, INKEY, LASTKEY, NEXTKEY, KEYBOARD, SETKEY, WAIT,
// TONE, ISCOLOR), and the pause of the listings.
#include "console/conbi.h"

#include <string>

#include "console/colour.h"
#include "console/getread.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/texteditor.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/bi/bi_whole.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/sysvar.h"
#include "platform/pui.h"
#include "print/prtjob.h"

namespace {

// The current window's view rectangle; rows 0 to 24 and columns 0 to 79 without one.
void viewrect(int& top, int& left, int& bottom, int& right) {
  top = left = 0;
  bottom = 24;
  right = 79;
  if (CTextScreenWnd* w = win.current) {
    top = w->m_viewTop;
    left = w->m_viewLeft;
    bottom = w->m_viewBottom;
    right = w->m_viewRight;
  }
}

// INKEY([wait]): getkey(wait); without an argument it does not wait (0 when no key is there).
void biinkey() {
  int32_t wait;
  if (!argint(1, wait, -1)) return;
  resultnum(getkey(wait));
}

void bilastkey() { resultnum(keys.lastkey); }

// NEXTKEY(): the first key KEYBOARD queued, as a signed byte; 0 when none.
void binextkey() { resultnum(int8_t(win.keytext[0])); }

// ESC() and RET(): the key that ends the input in progress becomes Esc, or Ctrl+W (save and
// leave).
void biesc() { keyboardput("\x1b"); }
void biret() { keyboardput("\x17"); }

void bikeyboard() {
  const char* text;
  if (!argstr(1, text)) return;
  keyboardput(text);
}

// CLEAR([top, left, bottom, right]): without arguments rows 0 to 24, columns 0 to 79.
void biclear() {
  if (callframe.argc == 0) {
    clearregion(0, 0, 24, 79);
    return;
  }
  int32_t t, l, b, r;
  if (argint(1, t, 0) && argint(2, l, 0) && argint(3, b, t) && argint(4, r, l)) clearregion(t, l, b, r);
}

// SCROLL(top, left, bottom, right, rows 1): each bound defaults to the view rectangle's.
void biscroll() {
  int vt, vl, vb, vr;
  viewrect(vt, vl, vb, vr);
  int32_t t, l, b, r, n;
  if (argint(1, t, vt) && argint(2, l, vl) && argint(3, b, vb) && argint(4, r, vr) && argint(5, n, 1))
    scrollregion(t, l, b, r, n, 0);
}

void birow() { resultnum(cursorrow()); }

void bicol() { resultnum(cursorcol()); }

void bisetpos() {
  int32_t row, col;
  if (argint(1, row, cursorrow()) && argint(2, col, cursorcol())) setcursor(row, col);
}

void bisetcursor() {
  int32_t shape;
  if (!argint(1, shape)) return;
  resultnum(caretshape(shape));
}

// SETCOLOR([spec]): the former colours; a specification with a blank and no comma has its first
// blank read as the comma.
void bisetcolor() {
  const char* arg;
  if (!argstr(1, arg, nullptr)) return;
  std::string spec = arg ? arg : "";
  upperbig5(spec.data());
  if (spec.find(',') == std::string::npos)
    if (size_t blank = spec.find(' '); blank != std::string::npos) spec[blank] = ',';
  CTYPE former = setcolor(arg ? spec.c_str() : nullptr);
  resulttext(ctypetext(former));
  ctypefree(former);
}

// SETKEY(key, keyword, argument, picture, tool-tip): binds the key to the keyword's handler; a
// blank keyword unbinds it. A user or DLL function row is bound by its row number.
void bisetkey() {
  int32_t key;
  const char *keyword, *argument, *picture, *tooltip;
  if (!argint(1, key) || !argstr(2, keyword, "") || !argstr(3, argument, "")) return;
  if (!argstr(4, picture, keyword) || !argstr(5, tooltip, keyword)) return;
  std::string name = keyword;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  name.erase(0, name.find_first_not_of(' '));
  if (name.empty()) {
    hotkeyset(nullptr, key, 0, nullptr, nullptr, nullptr);
    return;
  }
  upperbig5(name.data());
  int row = keywordfind(name.c_str());
  if (row <= 0 || !kwtable.rows[row].handler) {
    errorreport(MSG_NOKEYWORD, name.c_str());
    return;
  }
  KWHANDLER h = kwtable.rows[row].handler;
  hotkeyset(h, key, h == userrowcall ? row : 0, argument, picture, tooltip);
}

// WAIT(): message 47 one column right of the cursor, then a key.
void biwait() {
  puttext(cursorrow(), cursorcol() + 1, msgtext(MSG_ANYKEY), nullptr, 0);
  while (getkey(0) == 0) {
  }
}

void bitone() { pfbeep(); }

void biiscolor() { resultlog(true); }

// MEMOEDIT(variable, top, left, bottom, right, flag, width, kind): the text in a text window,
// editable when the flag begins with "T"; true when the window ended accepting the text (the
// dispatcher then stores a changed text into the variable).
void bimemoedit() {
  const char *text, *flag;
  int32_t top, left, bottom, right, width, kind;
  int t0, l0, b0, r0;
  viewrect(t0, l0, b0, r0);
  if (!argstr(1, text, "") || !argint(2, top, t0) || !argint(3, left, l0) || !argint(4, bottom, b0) ||
      !argint(5, right, r0) || !argstr(6, flag, "T") || !argint(7, width, TEXTVIEWWIDTH) ||
      !argint(8, kind, 1))
    return;
  win.editchanged = 0;
  ctypeset(edittextresult, "");
  int code = opentextwindow(text, top, left, bottom, right, *flag == 'T' ? 1 : 0, width, kind, nullptr, "",
                            1, 1, 0, 0);
  resultlog(code == EDITSAVE);
}

bool memoeditchanged(std::string& text) {
  if (win.editchanged != 1) return false;
  text = ctypetext(edittextresult);
  ctypeset(edittextresult, "");
  win.editchanged = 0;
  return true;
}

// UPDATED(): whether the last READ changed a value.
void biupdated() { resultlog(getstate.updated); }

int listrows() { return win.current ? win.current->m_viewBottom : 0; }

constexpr uint8_t ESCEXIT = 6;      // the field editor's exit code for Esc

// A number typed under the picture "99" at the current window's cursor, message 33 on the
// status line meanwhile; an edit ended by Esc makes Esc the last key (esc set).
int asknumber(bool& esc) {
  errorstatus(0, MSG_TYPEVALUE, "");
  CTextScreenWnd* w = win.current;
  double v = 0;
  uint8_t code = getwithpicture(w ? w->m_cursorRow : 0, w ? w->m_cursorCol : 0, &v, "99");
  errorstatus(0, 0, nullptr);
  esc = code == ESCEXIT;
  if (esc) keys.lastkey = 27;
  return static_cast<int>(v);
}

// GETTITLEN(): a company title number; 0 or 10 chooses it in the generator's title list (the
// number typed stands without the generator).
void bigettitlen() {
  bool esc = false;
  int n = asknumber(esc);
  if (!esc && (n == 0 || n == 10) && wholegen.gencmd) {
    wholegen.titleno = n;
    wholegen.gencmd("TITLE", "");
    n = wholegen.titleno;
  }
  resultnum(n);
}

// The current window's kind when it shows a table (BOXPRINT): 1 a screen, 2 a browse.
int winkind() {
  CTextScreenWnd* w = win.current;
  return w && w != win.main && w->hastable() && (w->m_mode == 1 || w->m_mode == 2) ? w->m_mode : 0;
}

// GETPRN(): a printer number; 0 or 10 chooses the printer in the print dialog (REP_NO after it).
void bigetprn() {
  bool esc = false;
  int n = asknumber(esc);
  if (!esc && (n == 0 || n == 10)) {
    if (prtdevices.choose)
      if (int chosen = prtdevices.choose(); chosen > 0) sysvar.repno = static_cast<uint8_t>(chosen);
    n = sysvar.repno;
  }
  resultnum(n);
}

// A delivered print file in a text window over the main window's cells, lines up to 512 wide.
void printtextwindow(const char* file, const char* title) {
  CTextScreenWnd* w = win.main;
  int bottom = w ? w->m_viewBottom : 24, right = w ? w->m_viewRight : 79;
  int top = w ? w->m_viewTop : 0, left = w ? w->m_viewLeft : 0;
  opentextwindow(file, top, left, bottom, right, 4, 512, 1, nullptr, title, 1, 1, 0, 0);
}

}  // namespace

void conbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"INKEY", biinkey},       {"LASTKEY", bilastkey},     {"NEXTKEY", binextkey},
              {"KEYBOARD", bikeyboard}, {"CLEAR", biclear},         {"SCROLL", biscroll},
              {"ROW", birow},           {"COL", bicol},             {"SETPOS", bisetpos},
              {"SETCURSOR", bisetcursor}, {"SETCOLOR", bisetcolor}, {"SETKEY", bisetkey},
              {"WAIT", biwait},         {"TONE", bitone},           {"ISCOLOR", biiscolor},
              {"MEMOEDIT", bimemoedit}, {"UPDATED", biupdated},   {"GETTITLEN", bigettitlen},
              {"GETPRN", bigetprn},     {"ESC", biesc},             {"RET", biret}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
  memoedittext = memoeditchanged;
  biseam.listrows = listrows;
  biseam.listwait = biwait;
  biseam.winkind = winkind;
  prtdevices.textwindow = printtextwindow;
}
