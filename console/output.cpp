// The output primitives over the current window.
#include "console/output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/colour.h"
#include "console/echo.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "core/ctext.h"
#include "core/machine.h"
#include "core/textlist.h"
#include "lang/appexit.h"
#include "lang/listout.h"
#include "lang/picture.h"
#include "lang/sysvar.h"
#include "platform/pfile.h"
#include "print/prtjob.h"

namespace {

// Devices 0 and 5 both count as the screen; any other number sends puttext to the printer.
// sayvalue spells out the same test before it scrolls, so the two must change together.
bool printing() { return outscreen.device != 0 && outscreen.device != 5; }

void toecho(const char* text) {
  if (win.echo) echoprintf(win.echo, "%s", text);
  else echoprint(text);
}

// The sunken frame of a block: colour 0 on the left and top, 15 on the right and bottom.
void blockframe(CTextScreenWnd* w, int row, int col, int rows, int width) {
  int cw = w->m_cellWidth, ch = w->m_cellHeight, gap = sysvar.linegap;
  int x1 = col * cw - 1, x2 = (col + width) * cw;
  // The bottom line lands one pixel below the last row's cells for any gap of 1 or more: row 2,
  // rows 3 and ch 16 give 81 with gap 3 (80 + 3 - 2) and also with gap 1; gap 0 gives 80.
  int y1 = row * ch + gap - 1, y2 = (row + rows) * ch + gap - (gap > 1 ? gap - 1 : 0);
  uint32_t p = w->paneid();
  // Only a caret that exists and is switched on is hidden, so the show at the end pairs with a
  // hide made here.
  bool caret = w->m_hasCaret && win.caretstate;
  if (caret) pui().caret(p, PC_HIDE, 0, 0, 0, 0);
  pui().drawline(p, x1, y2, x1, y1, palettecolor(0));
  pui().drawline(p, x1, y1, x2, y1, palettecolor(0));
  pui().drawline(p, x2, y1, x2, y2, palettecolor(15));
  pui().drawline(p, x2, y2, x1, y2, palettecolor(15));
  if (caret) pui().caret(p, PC_SHOW, 0, 0, 0, 0);
}

}  // namespace

void putchars(int row, int col, const char* text, int len, int style) {
  CTextScreenWnd* w = win.current;
  if (!w || !text) return;
  // A len of zero or less means the whole text up to its terminator; a positive len is handed on
  // as given, without measuring the text.
  int n = len > 0 ? len : int(std::strlen(text));
  w->DrawCells(row, col, text, n, style);
}

void puttext(int row, int col, const char* text, const char* picture, int len) {
  if (!text) return;
  bool pict = picture && *picture;
  if (printing()) {
    std::string t = pict ? formatpicture(text, picture) : text;
    prtput(row, col, t, len ? len : int(t.size()));
    return;
  }
  CTextScreenWnd* w = win.current;
  if (!pict) {
    if (!w) {
      toecho(text);
      return;
    }
    if (len == 0) len = int(std::strlen(text));
    putchars(row, col, text, len, w->m_textStyle);
    setcursor(row, col + len);
    return;
  }
  std::string f = formatpicture(text, picture);
  // Read straight after formatpicture, whose result it classifies. Below 2 the formatted text
  // fills one row, and 1 also redraws the raw text over it; from 2 up the block path works from
  // text and picture and leaves f unused.
  int kind = pictstate.kind;
  if (kind < 2) {
    if (len == 0) len = int(f.size());
    if (!w) {
      toecho(f.c_str());
      return;
    }
    putchars(row, col, f.c_str(), len, w->m_textStyle);
    if (kind == 1) {
      size_t at = f.find(text);
      uint8_t mode = sysvar.stdmode;
      sysvar.stdmode = 8;
      int c = col + int(at == std::string::npos ? 0 : at);
      // The raw text goes over its own place in f, limited to the columns left. For f "(ABC)" and
      // text "ABC", at is 1: a len of 5 leaves 4 columns and all three bytes fit, a len of 3
      // leaves 2 and only "AB" is drawn.
      size_t n = big5cut(text, size_t(std::max(0, std::min<int>(int(std::strlen(text)), len - (c - col)))));
      if (n > 0) putchars(row, c, text, int(n), w->m_textStyle);   // whole characters
      sysvar.stdmode = mode;
    }
    setcursor(row, col + len);
    return;
  }
  // A block: rows from the fourth character, width from the third comma-separated piece.
  int rows = 1;
  // "@M,5,20" gives 5 rows and width 20. An A in the fourth place keeps one row, and a missing or
  // zero number is raised to one.
  if (std::strlen(picture) > 3 && picture[3] != 'A' && picture[3] != 'a') {
    rows = 0;
    for (const char* p = picture + 3; *p >= '0' && *p <= '9'; p++) rows = rows * 10 + (*p - '0');
    rows = std::max(rows, 1);
  }
  int width = 0;
  CTYPE piece = splitpiece(picture, 2, ',', 2);
  for (const char* p = ctypetext(piece); *p >= '0' && *p <= '9'; p++) width = width * 10 + (*p - '0');
  // A positive len can narrow the block but not widen it: with width 20, a len of 12 gives 12 and
  // a len of 30 leaves 20.
  if (len > 0 && len < width) width = len;
  if (!w) {
    toecho(text);
    return;
  }
  if (picture[1] == 'M' || picture[1] == 'm') {
    int style = w->m_mode == 2 ? 0 : 5;
    for (int i = 0; i < rows; i++) {
      CTYPE line = splitline(text, i + 1, width);
      std::string l = ctypetext(line);
      // Padding to the full width makes short and missing lines overwrite what the cells held
      // before.
      l.resize(size_t(std::max(width, 0)), ' ');
      putchars(row + i, col, l.c_str(), width, style);
    }
    if (w->m_mode != 2) blockframe(w, row, col, rows, width);
  }
  setcursor(row + rows - 1, col + len);
}

void putcharcell(int row, int col, char byte, int flag) {
  CTextScreenWnd* w = win.current;
  if (!w) return;
  int style = sysvar.linegap == 1 && flag && w->m_textStyle == 1 ? 8 : 0;
  // The held lead byte belongs to the column before this one, so a lead given at column 10 and its
  // trail at 11 are drawn as one pair from 10. The lead waits in win between calls, so the trail
  // byte must be the next one put.
  if (win.leadpending) {
    char pair[3] = {win.lead, byte, 0};
    win.leadpending = false;
    win.lead = 0;
    w->DrawCells(row, col - 1, pair, 2, style);
    return;
  }
  if (flag) {   // a lead byte: held for its trail byte
    win.leadpending = true;
    win.lead = byte;
    return;
  }
  char one[2] = {byte, 0};
  w->DrawCells(row, col, one, 1, style);
}

std::string numpicturein(double n, const char* picture, int len) {
  CTYPE p(picture);
  if (std::strlen(picture) > 2 && (picture[1] == 'N' || picture[1] == 'n') && picture[0] == '@') {
    // Centring needs the digits to equal len exactly: "@N12" centres when len is 12, while "@N012"
    // or a len of 10 does not.
    std::string digits = picture + 2;
    if (!digits.empty() && digits == std::to_string(len)) picturecentre(p, len);
  }
  return numpicture(n, ctypetext(p), 0);
}

void saynumber(int row, int col, double n, const char* picture, int len) {
  std::string t;
  if (picture && *picture) {
    t = numpicturein(n, picture, len);
  } else {
    t = numtostr(n, 0, 0);
  }
  // The number is already formatted, so no picture is passed on; otherwise it would be applied a
  // second time.
  puttext(row, col, t.c_str(), nullptr, len);
}

int sayvalue(int row, int col, char type, const void* value, const char* picture, int len, int bottom) {
  CTextScreenWnd* w = win.current;
  int32_t savedbottom = 0;
  // A positive bottom stands in for the window's last row during this call only; the former value
  // is put back at the end if the same window is still current.
  if (w && bottom > 0) {
    savedbottom = w->m_viewBottom;
    w->m_viewBottom = bottom;
  }
  // However far below the view the row lies, the text scrolls by one line: with a last row of 24,
  // row 27 is written on 24 after a single scroll.
  if (w && row > w->m_viewBottom && (outscreen.device == 0 || outscreen.device == 5)) {
    scrollregion(w->m_viewTop, w->m_viewLeft, w->m_viewBottom, w->m_viewRight, 1, 1);
    row = w->m_viewBottom;
  }
  const char* v = static_cast<const char*>(value);
  switch (type) {
    case 'C':
      puttext(row, col, v ? v : "", picture, len);
      break;
    case 'D':
      puttext(row, col, v ? v : "", picture && *picture ? picture : "@D", len);
      break;
    case 'L': {
      bool yes = v && (*v == 'T' || *v == 'Y');
      puttext(row, col, logicalletter(yes, picture), nullptr, len);
      break;
    }
    case 'N': {
      double x = 0;
      // Copying the bytes avoids reading a double through a pointer that may not be aligned for
      // one; a null value shows as 0.
      if (v) std::memcpy(&x, v, sizeof x);
      saynumber(row, col, x, picture, len);
      break;
    }
    case 'U': {
      std::string blanks(size_t(std::max(len, 0)), ' ');
      puttext(row, col, blanks.c_str(), nullptr, len);
      break;
    }
  }
  if (w && bottom > 0 && win.current == w) w->m_viewBottom = savedbottom;
  return bottom;
}

void clearregion(int top, int left, int bottom, int right) {
  CTextScreenWnd* w = win.current;
  if (!w) return;
  // Both edges are included, so columns 0 to 79 make 80 blanks. With right before left nothing is
  // cleared, but the cursor still moves to the top left corner.
  int n = right - left + 1;
  if (n > 0) {
    std::string blanks(size_t(n), ' ');
    for (int r = top; r <= bottom; r++) w->DrawCells(r, left, blanks.c_str(), n, 5);
    if (auto* v = dynamic_cast<CTextViewWnd*>(w)) v->ClearLines(top, left, bottom, right);
  }
  setcursor(top, left);
}

int scrollregion(int top, int left, int bottom, int right, int n, int fill) {
  CTextScreenWnd* w = win.current;
  // At least one row must remain, so rows 10 to 14 scroll by 4 at most. The answer is n even when
  // nothing moved.
  if (n == 0 || n > bottom - top || !w || w->m_mode == 0 || !w->paneid()) return n;
  uint32_t p = w->paneid();
  int ch = w->m_cellHeight, gap = sysvar.linegap;
  PRECT band = pui().scrollup(p, n * ch);
  // The lines scroll with the pixels, so that a repaint redraws them where they now stand.
  if (top <= w->m_viewTop && bottom >= w->m_viewBottom) w->scrolled(n);
  else if (auto* v = dynamic_cast<CTextViewWnd*>(w)) v->ScrollLines(top, left, bottom, right, n);
  // The region's last n rows, as the scroll left them to repaint.
  PRECT rows{0, (bottom + 1 - n) * ch + gap, pui().winclient(p).right, (bottom + 1) * ch + gap};
  // With bottom 24, n 1, ch 16 and gap 2 the strip runs from pixel 386 to 402. The band scrollup
  // answered with is filled too when it reaches above or below that strip.
  if (fill) {
    pui().fillrect(p, rows, curbgcolor());
    if (band.top < rows.top || band.bottom > rows.bottom) pui().fillrect(p, band, curbgcolor());
  } else {
    pui().invalidate(p, true);
  }
  return n;
}

void setcursor(int row, int col) {
  CTextScreenWnd* w = win.current;
  if (!w) return;
  w->m_cursorRow = row;
  w->m_cursorCol = col;
  // m_hasCaret doubles as the caret's height in pixels, which puts the caret at the foot of its
  // cell: row 3, ch 16 and height 3 give y 61, less the line gap in an inner window. The position
  // is stored even without a caret.
  if (w->m_hasCaret && w->paneid()) {
    int h = w->m_hasCaret;
    int y = (row + 1) * w->m_cellHeight - h - (w->m_style == CTextScreenWnd::STYLE_INNER ? sysvar.linegap : 0);
    pui().caret(w->paneid(), PC_MOVE, col * w->m_cellWidth, y, 0, 0);
  }
}

int cursorrow() { return win.current ? win.current->m_cursorRow : 0; }
int cursorcol() { return win.current ? win.current->m_cursorCol : 0; }

int caretshape(int shape) {
  int former = win.caretstate;
  win.caretstate = shape;
  CTextScreenWnd* w = win.current;
  if (!w || !w->paneid()) return former;
  uint32_t p = w->paneid();
  // Shape 1 is 8 pixels high and shape 2 is 3. The height must be stored before setcursor, which
  // computes y from it, and the caret is shown only once it has been placed.
  if (shape == 1 || shape == 2) {
    int h = shape == 1 ? 8 : 3;
    if (w->m_hasCaret) pui().caret(p, PC_DESTROY, 0, 0, 0, 0);
    pui().caret(p, PC_CREATE, 0, 0, w->m_cellWidth, h);
    w->m_hasCaret = h;
    w->m_caretCells = 1;
    setcursor(w->m_cursorRow, w->m_cursorCol);
    pui().caret(p, PC_SHOW, 0, 0, 0, 0);
  } else if (shape == 0 && w->m_hasCaret) {
    pui().caret(p, PC_HIDE, 0, 0, 0, 0);
    pui().caret(p, PC_DESTROY, 0, 0, 0, 0);
    w->m_hasCaret = 0;
  }
  return former;
}

int caretstate() { return win.caretstate; }

void caretcells(int cells) {
  CTextScreenWnd* w = win.current;
  if (!w || !w->m_hasCaret || !w->paneid() || w->m_caretCells == cells) return;
  uint32_t p = w->paneid();
  // A new width means a new caret, built with the height kept in m_hasCaret and then placed again
  // at the stored cursor position.
  pui().caret(p, PC_DESTROY, 0, 0, 0, 0);
  pui().caret(p, PC_CREATE, 0, 0, w->m_cellWidth * cells, w->m_hasCaret);
  w->m_caretCells = cells;
  setcursor(w->m_cursorRow, w->m_cursorCol);
  pui().caret(p, PC_SHOW, 0, 0, 0, 0);
}

bool fileexists(const char* name) {
  if (!name || !*name) return false;
  // A path with a drive letter is refused here when its drive does not exist, before pfexists is
  // asked.
  if (std::isalpha((unsigned char)name[0]) && name[1] == ':' && !driveexists(name[0], true)) return false;
  return pfexists(name);
}

void setmousecursor(int kind) {
  // Kinds 1, 2 and 10 push an entry and any other kind pops one, so each push needs a later call
  // to undo it; a pop on an empty stack does nothing.
  if (kind == 1 || kind == 2 || kind == 10) {
    win.cursors.push_back(kind);
    pui().mousecursor(kind);
  } else if (!win.cursors.empty()) {
    win.cursors.pop_back();
    pui().mousecursor(0);
  }
}
