// Chooser fields and dialogs: GETCOLOR, GETCOLORN and GETFONT edit a value in place with a
// chooser behind it; GETFILE edits a file name with the file pick list behind it; WDIR asks the
// desktop's file dialog.
//
// The fields are edited at the current window's cursor with the GET editor; a double click in
// the field (the editor's answer 10) or, for texts, a typed "?" in front opens the chooser
// instead. The GET width is the field's own during the edit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/getread.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/sysvar.h"
#include "modules/modwin.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "appbi/appbi.h"
#include "appbi/winbi.h"

namespace {

constexpr uint8_t DOUBLECLICK = 10, ESCEXIT = 6, REPAINT = 255;

// The starting font of GETFONT's dialog, whatever the field holds.
const char FONTSTART[] = "-16,0,0,0,400,0,0,0,136,3,2,1,49,\xB2\xD3\xA9\xFA\xC5\xE9";   // 細明體

// The GET width of the field for the edit, put back after it; the status line meanwhile.
struct FIELDEDIT {
  uint8_t width = win.getwidth;
  explicit FIELDEDIT(uint8_t w) {
    win.getwidth = w;
    errorstatus(0, MSG_TYPEVALUE, "");
  }
  ~FIELDEDIT() {
    errorstatus(0, 0, nullptr);
    win.getwidth = width;
  }
};

int cursorrowof() { return win.current ? win.current->m_cursorRow : 0; }
int cursorcolof() { return win.current ? win.current->m_cursorCol : 0; }
int bottomof() { return win.current ? win.current->m_viewBottom : 0; }

// A text edited in place under picture at the cursor: the exit code.
uint8_t edittext(std::string& text, const char* picture) {
  CTYPE t(text.c_str());
  uint8_t code;
  do code = editfield(cursorrowof(), cursorcolof(), t, picture, 0, bottomof());
  while (code == REPAINT);
  text = ctypetext(t);
  return code;
}

std::string colordef(int mode) {
  if (!appwinhooks.colordefedit) {
    errorreport(MSG_NOKEYWORD, "COLORDEFEDIT");
    return "";
  }
  return appwinhooks.colordefedit(mode);
}

// GETCOLOR(colour, mode): a colour text under "@!8"; the chooser of colour sets (mode 0) or
// definitions (1) replaces it; Esc in the chooser sets REPEAT.
void bigetcolor() {
  const char* colour = nullptr;
  int32_t mode = 0;
  if (!argstr(1, colour) || !argint(2, mode)) return;
  std::string text = *colour ? colour : "  ";
  uint8_t code;
  {
    FIELDEDIT f(8);
    code = edittext(text, "@!8");
  }
  if (code == DOUBLECLICK || (!text.empty() && text[0] == '?')) {
    std::string picked = colordef(mode);
    text = picked;
    if (picked.empty() && keys.lastkey == 27) sysvar.repeat = 1;
  }
  resulttext(text.c_str());
}

// GETCOLORN(number, mode): a colour number under "99"; the chooser opens also for 0 or a number
// above 24, and its answer is read as a whole number; Esc in the chooser clears the last key.
void bigetcolorn() {
  double value = 0;
  int32_t mode = 0;
  if (argtype(1) == 'C') {
    const char* t = nullptr;
    if (!argstr(1, t)) return;
    value = std::atoi(t);
  } else if (!argreal(1, value)) {
    return;
  }
  if (!argint(2, mode)) return;
  uint8_t code;
  {
    FIELDEDIT f(2);
    do code = getwithpicture(cursorrowof(), cursorcolof(), &value, "99");
    while (code == REPAINT);
  }
  if (code != ESCEXIT && (code == DOUBLECLICK || value == 0 || value > 24)) {
    std::string picked = colordef(mode);
    if (picked.empty() && keys.lastkey == 27) keys.lastkey = 0;
    else value = std::atoi(picked.c_str());
  }
  resultnum(value);
}

// GETFONT(font): a font text under the GET item's picture; the font dialog, always on the same
// starting font, gives the chosen font's text (blanks inside the face name kept), Cancel an
// empty text.
void bigetfont() {
  const char* font = nullptr;
  if (!argstr(1, font, nullptr)) return;
  std::string text = font ? font : std::string(256, ' ');
  uint8_t code;
  {
    FIELDEDIT f(40);
    code = edittext(text, screenstate.pickerpicture.c_str());
  }
  if (code == DOUBLECLICK || (!text.empty() && text[0] == '?')) {
    LOGFONT lf = logfontparse(FONTSTART);
    if (pui().fontdialog(lf)) {
      CTYPE t = logfonttext(lf, false);
      text = ctypetext(t);
      ctypefree(t);
    } else {
      text.clear();
    }
  }
  resulttext(text.c_str());
}

// GETFILE(name): a file name edited in place; a mask ("?" or "*", or Ctrl+Enter) opens the file
// pick list, every "?" taken as "*" ("*.*" after Ctrl+Enter without one). The pick, padded to
// the GET's width, becomes the text; Esc there is left as the last key, which ends the READ.
void bigetfile() {
  const char* name = nullptr;
  if (!argstr(1, name)) return;
  size_t width = size_t(std::max(screenstate.pickerlen, 0));
  std::string text = name;
  if (text.find_first_not_of(' ') == std::string::npos) text = std::string(width, ' ');
  int row = cursorrowof(), col = cursorcolof();
  uint8_t code;
  errorstatus(0, MSG_TYPEVALUE, "");
  code = edittext(text, screenstate.pickerpicture.c_str());
  errorstatus(0, 0, nullptr);
  bool mask = text.find_first_of("?*") != std::string::npos;
  if (mask || code == DOUBLECLICK) {
    bool question = text.find('?') != std::string::npos;
    for (char& c : text)
      if (c == '?') c = '*';
    std::string m = code == DOUBLECLICK && !question ? std::string("*.*") : text;
    text = dirpick(m.c_str());
    if (text.size() < width) text.resize(width, ' ');
  }
  if (win.current) {
    win.current->m_cursorRow = row;
    win.current->m_cursorCol = col;
  }
  resulttext(text.c_str());
}

// WDIR(name, directory, open): the desktop's Open (third argument "T") or Save As dialog in the
// directory, offering the name; the full path chosen, empty after Cancel. The directory is
// handed to the dialog through the file layer's mapping, its case kept (an unmapped drive opens
// the dialog in the current directory); the program's current directory never changes.
void biwdir() {
  const char *name = nullptr, *dir = nullptr, *open = nullptr;
  if (!argstr(1, name) || !argstr(2, dir, "") || !argstr(3, open, "")) return;
  std::string d = dir;
  while (!d.empty() && d.back() == ' ') d.pop_back();
  std::string path = d.empty() ? std::string() : pfpath(d.c_str());
  std::string offered = name, chosen;
  while (!offered.empty() && offered.back() == ' ') offered.pop_back();
  bool ok = pui().filedialog(*open == 'T' || *open == 't', path, offered, chosen);
  resulttext(ok ? chosen.c_str() : "");
}

}  // namespace

void choosebiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"GETCOLOR", bigetcolor}, {"GETCOLORN", bigetcolorn}, {"GETFONT", bigetfont},
              {"GETFILE", bigetfile},   {"WDIR", biwdir}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
