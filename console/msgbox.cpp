// The message box and the progress bar (see msgbox.h).
#include "console/msgbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/colour.h"
#include "console/controls.h"
#include "console/getread.h"
#include "console/keys.h"
#include "console/textpane.h"
#include "console/winstate.h"
#include "core/ctext.h"
#include "langcore/picture.h"
#include "lang/errors.h"
#include "lang/sysvar.h"

// Draws the program's message boxes and progress bars, and shows the error reporter's boxes and
// popups with them. CreateBox gathers texts, cell sizes and parent size into a BOXSPEC, boxlayout
// turns that into pixel positions, and the windows are made from the result. After that each
// change of text, value or focus is stored in members and painted from them again. A button click
// comes back through OnCommand as a pending key for whoever reads the keyboard. boxinstall hooks
// the lower half into errorstate, whose records then decide which boxes are open.
uint8_t buttonclickflag = 1;
BOXPICTUREHOOKS boxpicturehooks;

namespace {

constexpr int BUTTONID = 0x100;   // buttons 0x100, 0x200, 0x300, 0x400
constexpr int ENTERID = 0x1000;

// Colours of a colour setting's pairs (the current setting comes back).
struct PAIRS {
  PCOLOR stdfg, stdbg, enhfg, enhbg;
};
PAIRS pairsof(int colorno) {
  // The colour functions read the current setting, so it is switched just for the reading; a
  // negative colorno reads the setting as it stands.
  int saved = colorno >= 0 ? setcolorno(colorno) : -1;
  PAIRS p{stdfgcolor(), stdbgcolor(), enhfgcolor(), enhbgcolor()};
  if (saved >= 0) setcolorno(saved);
  return p;
}

// A one-pixel frame on the edge of r.
void framerect(uint32_t w, PRECT r, PCOLOR c) {
  // right and bottom lie one pixel outside the rectangle, so the lines run at right - 1 and bottom
  // - 1.
  pui().drawline(w, r.left, r.top, r.right - 1, r.top, c);
  pui().drawline(w, r.right - 1, r.top, r.right - 1, r.bottom - 1, c);
  pui().drawline(w, r.right - 1, r.bottom - 1, r.left, r.bottom - 1, c);
  pui().drawline(w, r.left, r.bottom - 1, r.left, r.top, c);
}

void textat(uint32_t w, int x, int y, int cw, int ch, const std::string& t, PCOLOR fg, PCOLOR bg,
            const LOGFONT& font) {
  // A negative x is the layout's mark for "not shown", so callers pass positions without testing
  // them; RunBox hides the text by setting them to -1.
  if (!w || t.empty() || x < 0) return;
  pui().drawcells(w, x, y, cw, ch, t.c_str(), int(t.size()), fg, bg, font);
}

}  // namespace

// ---- progress bar ----

CProgressBarWnd::~CProgressBarWnd() {
  if (m_id) pui().windestroy(m_id);
}

void CProgressBarWnd::Create(uint32_t parent, PRECT r, int mode, int colorno, int32_t count,
                             int32_t total, const LOGFONT& font, int cw, int ch) {
  m_mode = mode;
  // A negative colour number is settled here, so a later change of the window's colour does not
  // alter an open bar.
  m_colorNo = colorno < 0 ? int(win.colorno) : colorno;
  m_count = count;
  m_total = total;
  m_font = font;
  m_cw = cw;
  m_ch = ch;
  m_width = r.width();
  m_height = r.height();
  m_id = pui().wincreate(PW_CHILD, parent, r, PWF_FRAME | PWF_PANE | PWF_VISIBLE, "");
  pui().setcellsize(m_id, cw, ch);
  OnPaint();
}

int CProgressBarWnd::percent() const {
  // The product is taken in 64 bits because count * 100 leaves 32 bits above 21474836. The result
  // is cut, not rounded: 2 of 3 gives 66.
  return m_total > 0 ? int(int64_t(m_count) * 100 / m_total) : 0;
}

int CProgressBarWnd::donewidth() const {
  if (m_total <= 0) return 0;   // an empty bar: no division by a zero total
  // The clamp keeps the fill inside the bar when the count is negative or beyond the total. A bar
  // 200 pixels wide at 1 of 3 is filled for 66.
  return int(std::clamp<int64_t>(int64_t(m_width) * m_count / m_total, 0, m_width));
}

std::string CProgressBarWnd::text() const {
  switch (m_mode) {
    case 0: return std::to_string(percent()) + "%";
    case 1: return std::to_string(m_count) + "/" + std::to_string(m_total);
    default: return std::to_string(m_count);
  }
}

void CProgressBarWnd::setprogress(int32_t count, int32_t total) {
  // The old percentage must be taken before the members change. With a total of 1000, going from
  // 10 to 19 stays at 1% and paints nothing, though the count is stored.
  int before = percent();
  m_count = count;
  if (total != -1) m_total = total;
  if (percent() != before) OnPaint();
}

void CProgressBarWnd::OnPaint() {
  if (!m_id) return;
  m_paints++;
  PAIRS p = pairsof(m_colorNo);
  int done = donewidth();
  pui().fillrect(m_id, PRECT{0, 0, done, m_height}, p.enhbg);
  pui().fillrect(m_id, PRECT{done, 0, m_width, m_height}, p.enhfg);
  std::string t = text();
  // Centred, then rounded down to a whole cell: four characters of 8 pixels in a width of 200
  // would start at 84 and are put at 80.
  int x = std::max(0, (m_width - int(t.size()) * m_cw) / 2 / m_cw * m_cw);
  int y = std::max(0, m_height - m_ch);
  for (size_t i = 0; i < t.size(); i++) {   // each character in the colours of its part
    int cx = x + int(i) * m_cw;
    // The left edge of a character decides its colours, so one that straddles the border is drawn
    // wholly as done.
    bool in = cx < done;
    pui().drawcells(m_id, cx, y, m_cw, m_ch, &t[i], 1, in ? p.enhfg : p.enhbg, in ? p.enhbg : p.enhfg, m_font);
  }
}

// ---- layout ----

BOXLAYOUT boxlayout(const BOXSPEC& s) {
  BOXLAYOUT l;
  int cw = s.cw, ch = s.ch;
  l.lines = s.lines == -1 ? 1 : s.lines;
  if (l.lines < 2) l.lines = 2;
  l.inputwidth = s.inputwidth;
  // 13 cells hold a six-digit count, a slash and a six-digit total; a total of 0 shows the count
  // alone in 6. A bar below the text (style 10 and up) needs no cells beside it.
  if (l.inputwidth < 0) l.inputwidth = s.total >= 1 && s.progstyle < 10 ? 13 : s.total == 0 ? 6 : 0;
  int nb = std::clamp(s.buttons, 0, 4);
  if (nb > 0) {
    l.lines = std::max(l.lines, 4);
    // Each button takes its label and two cells, with one cell before, between and after the
    // buttons. "Yes" and "No" need 3 + 5 + 4 = 12 cells; with a text of 5 the input width is
    // raised to 7.
    int need = nb + 1;
    for (int i = 0; i < nb; i++) need += int(std::strlen(s.buttontext[i] ? s.buttontext[i] : "")) + 2;
    if (s.textlen + l.inputwidth < need) l.inputwidth = need - s.textlen;
  }
  // The 8 pixels are the frame's share: the code below takes width - 8 and height - 8 as the
  // client area. A text of 10 in 8-pixel cells gives 8 * 14 + 8 = 120.
  l.width = cw * (s.textlen + 4 + l.inputwidth) + 8;
  l.height = ch * l.lines + 8 + 2 * s.linegap;
  if (s.picturew > 0 && s.pictureh > 0) {
    // The picture gets the client height less the two button rows and a third of a cell above and
    // below. It is shrunk in proportion but not enlarged: with room for 100, a 300 by 200 picture
    // becomes 150 by 100, and a lower one is centred.
    int room = l.height - 8 - (nb > 0 ? 2 * ch : 0) - 2 * (ch / 3);
    l.picturey = ch / 3;
    l.picturew = s.picturew;
    l.pictureh = s.pictureh;
    if (l.pictureh > room && room > 0) {
      l.picturew = int(int64_t(l.picturew) * room / l.pictureh);
      l.pictureh = room;
    } else {
      l.picturey += (room - l.pictureh) / 2;
    }
    l.width += l.picturew;
    l.picturex = cw;
  }
  // Rows above 26 move up by one, so row 27 lands where row 26 does. Without a main window, or at
  // -1, the box is centred in its parent instead.
  int row = s.row > 26 ? s.row - 1 : s.row;
  l.y = s.row == -1 || !s.main ? (s.parenth - l.height) / 2 : s.mainch * row + s.linegap;
  l.x = s.col == -1 || !s.main ? (s.parentw - l.width) / 2 : s.maincw * s.col;
  // Keeps the left edge near the parent's when a centred box is too wide: 700 in 640 would give
  // -30, which becomes -10 with 8-pixel cells.
  l.x = std::max(l.x, -2 - cw);
  // Without a picture picturex is still -1, so the text starts at cw - 1.
  if (s.textlen > 0) l.textx = l.picturex + l.picturew + cw;
  if (s.progstyle < 10) {
    if (s.total >= 0) l.countx = l.textx + (s.textlen + 1) * cw;
    if (s.total > 0) l.totalx = l.countx + 6 * cw;
    l.texty = (l.height - 8 - ch) / 2;
  } else {
    // With the bar on its own line, text and bar are centred together as two rows.
    l.texty = (l.height - 8 - 2 * ch) / 2;
  }
  if (s.progstyle != -1) {
    if (s.progstyle < 10) {
      int x = (s.textlen + 1) * cw;
      l.bar = PRECT{x, l.texty - 1, x + l.inputwidth * cw, l.texty + ch};
    } else {
      int x = std::max(l.textx, 0), y = l.texty + 1 + ch;
      l.bar = PRECT{x, y, x + l.width - 2 * cw - 8, y + ch + 1};
    }
  }
  if (nb > 0) {
    // One text row and two button rows are centred as a block. With 17-pixel cells, four lines and
    // a line gap of 1 the client height is 70, the text stands at 9 and the buttons reach from 41
    // to 65.
    l.texty = (l.height - 8 - 3 * ch) / 2;
    int clientw = l.width - 8, clienth = l.height - 8;
    int top = clienth - (2 * ch - ch / 3), bottom = clienth - ch / 3;
    int used = 0;
    for (int i = 0; i < nb; i++) used += (int(std::strlen(s.buttontext[i] ? s.buttontext[i] : "")) + 2) * cw;
    // The free width is shared evenly around the buttons. "Yes" and "No" in 128 pixels with
    // 8-pixel cells use 72, so the gap is 18 and they lie at 18 to 58 and 76 to 108.
    int gap = std::max(0, (clientw - used) / (nb + 1));
    int x = gap;
    for (int i = 0; i < nb; i++) {
      int w = (int(std::strlen(s.buttontext[i] ? s.buttontext[i] : "")) + 2) * cw;
      l.buttons[i] = PRECT{x, top, x + w, bottom};
      x += w + gap;
    }
  }
  return l;
}

// ---- the box ----

CMessageBoxWnd::~CMessageBoxWnd() {
  if (m_open) CloseBox();
}

bool CMessageBoxWnd::CreateBox(CTextScreenWnd* parent, int colorno, const char* text,
                               int32_t total, int row, int col, int lines, int inputwidth,
                               int progstyle, int buttons, const char* const texts[4],
                               const char* keys, const char* picture, int pictureframe,
                               int picturemode) {
  // The flags are saved before a progress box clears them, and CloseBox puts them back. Boxes that
  // overlap must therefore close in reverse order, or an older value overwrites a newer one.
  m_savedSwitch = win.switchpermit;
  m_savedKeyLoop = win.keyloop;
  m_savedClick = buttonclickflag;
  if (total > 0) win.switchpermit = win.keyloop = buttonclickflag = 0;
  m_open = true;
  m_logFont = win.main ? win.main->m_logFont : LOGFONT();
  m_font = m_logFont;
  int w = 8, h = 16;
  pui().measure(m_font, "X", &w, &h);
  // At least 1, because the width is a divisor here and in the progress bar.
  m_cellWidth = std::max(w, 1);
  m_cellHeight = h + sysvar.linegap;
  m_style = 1;
  m_boxColorNo = colorno;
  m_baseText = m_shownText = text ? text : "";
  m_inputCol = int(m_baseText.size()) + 1;
  m_total = total < 0 ? -1 : total;
  m_value = total < 0 ? -1 : 0;
  BOXSPEC s;
  s.textlen = int(m_baseText.size());
  s.total = total;
  s.row = row;
  s.col = col;
  s.lines = lines;
  s.inputwidth = inputwidth;
  s.progstyle = progstyle;
  s.buttons = std::clamp(buttons, 0, 4);
  // These pointers still belong to the caller and serve only until the labels are copied into
  // m_buttonTexts below.
  for (int i = 0; i < s.buttons; i++) s.buttontext[i] = texts ? texts[i] : "";
  if (picture && *picture && boxpicturehooks.load) {
    // The loader writes the picture's size straight into the spec; after a failed load it is
    // cleared so that boxlayout keeps no room for it.
    m_picture = boxpicturehooks.load(picture, s.picturew, s.pictureh);
    if (!m_picture) s.picturew = s.pictureh = 0;
  }
  m_pictureFrame = pictureframe;
  m_pictureMode = picturemode;
  s.cw = m_cellWidth;
  s.ch = m_cellHeight;
  s.linegap = sysvar.linegap;
  s.main = win.main != nullptr;
  if (win.main) {
    s.maincw = win.main->m_cellWidth;
    s.mainch = win.main->m_cellHeight;
  }
  if (parent && parent->paneid()) {
    PRECT c = pui().winclient(parent->paneid());
    s.parentw = c.width();
    s.parenth = c.height();
  } else {
    pui().screensize(&s.parentw, &s.parenth);
  }
  m_layout = boxlayout(s);
  const BOXLAYOUT& l = m_layout;
  PRECT frame{l.x, l.y, l.x + l.width, l.y + l.height};
  if (parent && parent->paneid()) CreateFrame(PW_CHILD, parent->paneid(), frame, PWF_FRAME | PWF_VISIBLE);
  else CreateFrame(PW_POPUP, 0, frame, PWF_FRAME | PWF_VISIBLE);
  m_viewRight = l.width / m_cellWidth - 1;
  m_viewBottom = l.height / m_cellHeight - 1;
  if (progstyle != -1) {
    m_bar = new CProgressBarWnd;
    // The last digit of the style is the bar's text mode, with 3 to 9 taken as 0; 10 and up only
    // moves the bar below the text. Style 12 is a bar below showing the plain count.
    m_bar->Create(paneid(), l.bar, progstyle % 10 > 2 ? 0 : progstyle % 10, colorno, 0,
                  total, m_font, m_cellWidth, m_cellHeight);
  }
  for (int i = 0; i < s.buttons; i++) {
    m_buttonTexts[i] = s.buttontext[i];
    // A button beyond the end of keys sends a space.
    m_buttonKeys[i] = keys && std::strlen(keys) > size_t(i) ? keys[i] : ' ';
    m_buttons[i] = pui().wincreate(PW_CHILD, paneid(), l.buttons[i], PWF_FRAME | PWF_PANE | PWF_VISIBLE,
                                   m_buttonTexts[i].c_str());
    pui().setcellsize(m_buttons[i], m_cellWidth, m_cellHeight);
    // The callback holds this box, so CloseBox must remove the control before the box goes.
    controladd(m_buttons[i], [this, i] { OnCommand((i + 1) * BUTTONID, 0); });
  }
  m_cursorRow = 1;
  m_cursorCol = m_inputCol;
  DrawContent();
  return true;
}

void CMessageBoxWnd::DrawContent() {
  uint32_t p = paneid();
  if (!p) return;
  PAIRS c = pairsof(m_boxColorNo);
  const BOXLAYOUT& l = m_layout;
  pui().fillrect(p, pui().winclient(p), c.stdbg);
  int cw = m_cellWidth, ch = m_cellHeight;
  textat(p, l.textx, l.texty, cw, ch, m_shownText, c.stdfg, c.stdbg, m_font);
  textat(p, m_valueX, l.texty, cw, ch, m_valueText, c.stdfg, c.stdbg, m_font);
  // A bar shows its own numbers. With a total of 0 totalx is -1, and only the count is drawn.
  if (!m_bar && m_total >= 0) {
    textat(p, l.countx, l.texty, cw, ch, numtostr(m_value, 6, 0), c.stdfg, c.stdbg, m_font);
    if (l.totalx >= 0) {
      textat(p, l.totalx, l.texty, cw, ch, "/", c.stdfg, c.stdbg, m_font);
      textat(p, l.totalx + cw, l.texty, cw, ch, numtostr(m_total, 6, 0), c.stdfg, c.stdbg, m_font);
    }
  }
  if (m_picture && boxpicturehooks.draw && l.picturex >= 0) {
    PRECT r{l.picturex, l.picturey, l.picturex + l.picturew, l.picturey + l.pictureh};
    if (m_pictureFrame) {   // a black frame, the picture one pixel inside it
      framerect(p, r, 0);
      r = PRECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    boxpicturehooks.draw(m_picture, p, r, m_pictureMode);
  }
  for (int i = 0; i < 4; i++) {
    if (!m_buttons[i]) continue;
    PRECT r = pui().winclient(m_buttons[i]);
    bool focus = i == m_focus;   // the focused button: the enhanced pair in a double black frame
    PCOLOR fg = focus ? c.enhfg : c.stdfg, bg = focus ? c.enhbg : c.stdbg;
    pui().fillrect(m_buttons[i], r, bg);
    textat(m_buttons[i], cw, std::max(0, (r.height() - ch) / 2), cw, ch, m_buttonTexts[i], fg, bg, m_font);
    if (focus) {
      framerect(m_buttons[i], r, 0);
      framerect(m_buttons[i], PRECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 0);
    }
  }
}

void CMessageBoxWnd::SetBoxFocus(int button) {
  // Buttons fill the array from the front, so the first zero ends the count. An index outside it
  // means no focus.
  int n = 0;
  while (n < 4 && m_buttons[n]) n++;
  m_focus = button >= 0 && button < n ? button : -1;
  DrawContent();
}

bool CMessageBoxWnd::OnLButtonDown() {
  if (!m_open) return false;
  pui().wintrack(frameid(), false);
  win.eventflag = 1;
  return true;
}

void CMessageBoxWnd::SetBoxText(const char* text, int32_t total) {
  // The geometry stays as CreateBox made it, so a longer text gets no more room.
  m_baseText = m_shownText = text ? text : "";
  if (total == -1) {
    m_total = m_value = -1;
  } else {
    m_total = total;
    m_value = 0;
  }
  DrawContent();
}

void CMessageBoxWnd::AppendBoxText(const char* text) {
  // Added to the base text, not to what is shown, so each call replaces the former addition:
  // "Copy" with "a" and then "b" shows "Copyb".
  m_shownText = m_baseText + (text ? text : "");
  int cells = m_layout.width / std::max(m_cellWidth, 1);
  if (int(m_shownText.size()) < cells) m_shownText.resize(size_t(cells), ' ');
  DrawContent();
}

void CMessageBoxWnd::SetBoxProgress(int32_t value) {
  // A box without a total ignores values. With a bar only the bar is repainted; otherwise the
  // whole box is.
  if (m_total < 0) return;
  m_value = value;
  if (m_bar) m_bar->setprogress(value, -1);
  else DrawContent();
}

int CMessageBoxWnd::RunBox(CTYPE& value, const char* picture, bool showvalue, int row) {
  CTextScreenWnd* below = win.current;
  win.current = this;
  BOXLAYOUT keep = m_layout;
  // While the field is edited, the prompt is drawn on the cell grid at row to line up with the
  // input. The positions are set to -1 so that DrawContent leaves out the normally placed text and
  // numbers.
  m_layout.textx = m_layout.countx = m_layout.totalx = -1;
  m_valueX = -1;
  DrawContent();
  int code;
  do {
    if (!sysvar.stdmode) {
      PAIRS c = pairsof(m_boxColorNo);
      textat(paneid(), m_cellWidth, row * m_cellHeight, m_cellWidth, m_cellHeight, m_baseText, c.stdfg, c.stdbg, m_font);
    }
    code = editfield(row, m_inputCol, value, picture, 0, m_viewBottom);
  } while (code == 255);
  // The layout must be back before m_valueX is worked out, since textx is -1 until then.
  m_layout = keep;
  if (showvalue) {
    m_valueText = std::string(" ") + formatpicture(ctypetext(value), picture ? picture : "");
    m_valueX = m_layout.textx + int(m_baseText.size()) * m_cellWidth;
  }
  DrawContent();
  sysvar.editget = 0;
  win.current = below;
  return code;
}

bool boxask(const char* prompt, CTYPE& value, const char* picture, int width) {
  CMessageBoxWnd box;
  // Row and column -1 centre the box, and total -1 leaves the numbers out.
  box.CreateBox(win.main, 0, prompt, -1, -1, -1, -1, width, -1, 0, nullptr, "");
  int code = box.RunBox(value, picture, false, 0);
  box.CloseBox();
  return code != 6;
}

bool boxask(const char* prompt, std::string& value, const char* picture, int width) {
  CTYPE v(value.c_str());
  bool ok = boxask(prompt, v, picture, width);
  value = ctypetext(v);
  return ok;
}

void CMessageBoxWnd::OnCommand(int id, int aux) {
  // Button ids are multiples of 0x100 up to 0x400: 0x300 gives index 2, the third key. The upper
  // bound keeps ENTERID, also a multiple, out of this branch.
  if (id >= BUTTONID && id <= 4 * BUTTONID && id % BUTTONID == 0) {
    char k[2] = {m_buttonKeys[id / BUTTONID - 1], 0};
    keyboardput(k);
    return;
  }
  if (id == ENTERID) {
    // The mode is in the upper 16 bits of aux. Mode 2 enters a return at once, mode 1 only while
    // sysvar.editget is 0.
    int mode = (aux >> 16) & 0xFFFF;
    if (mode == 2 || (mode == 1 && !sysvar.editget)) keyboardput("\r");
  }
}

void CMessageBoxWnd::CloseBox() {
  if (!m_open) return;
  // Cleared first, so a second call, such as the destructor's after an explicit close, does
  // nothing and the saved flags are not restored twice.
  m_open = false;
  delete m_bar;
  m_bar = nullptr;
  for (uint32_t& b : m_buttons) {
    controlremove(b);
    if (b) pui().windestroy(b);
    b = 0;
  }
  if (m_picture && boxpicturehooks.release) boxpicturehooks.release(m_picture);
  m_picture = nullptr;
  m_focus = -1;
  OnClose();
  win.switchpermit = m_savedSwitch;
  win.keyloop = m_savedKeyLoop;
  buttonclickflag = m_savedClick;
}

// ---- the error reporter's boxes and popups ----

namespace {

std::vector<CMessageBoxWnd*> shownboxes;    // ERROR, WARNING and SURE boxes, innermost last
std::vector<CMessageBoxWnd*> shownpopups;   // one per open message popup
CMessageBoxWnd* shownprogress = nullptr;

// The caller owns the box returned. Labels beyond the fourth are dropped, and the pointers into
// buttons need to last only through CreateBox.
CMessageBoxWnd* openbox(const char* caption, const std::string& text, int32_t total, int row,
                        int col, int lines, int progstyle, const std::vector<std::string>& buttons,
                        const char* keys, const char* picture = nullptr) {
  auto* b = new CMessageBoxWnd;
  ctypeset(b->m_caption, caption);
  const char* texts[4] = {};
  int n = std::min<int>(int(buttons.size()), 4);
  for (int i = 0; i < n; i++) texts[i] = buttons[size_t(i)].c_str();
  b->CreateBox(win.main, 0, text.c_str(), total, row, col, lines, -1, progstyle, n, texts, keys, picture, 0,
               BOXPICWHOLE);   // a picture scaled into its room shows whole
  return b;
}

void (*echoboxshow)(const BOXREC& box) = nullptr;   // the echo window's, before the main window

void boxshow(const BOXREC& box) {
  if (!win.main) {
    if (echoboxshow) echoboxshow(box);
    // A null entry stands for a box shown in the echo window, so that boxhide still removes one
    // entry for each box; deleting null does nothing.
    shownboxes.push_back(nullptr);
    return;
  }
  CMessageBoxWnd* b = openbox(box.title.c_str(), box.text, -1, -1, -1, -1, -1, box.buttons,
                              box.keys.c_str(), box.picture.c_str());
  b->SetBoxFocus(box.focus);
  shownboxes.push_back(b);
}

// The focus moved in the innermost box's key loop.
void boxfocus(const BOXREC& box) {
  if (CMessageBoxWnd* b = boxtop()) b->SetBoxFocus(box.focus);
}

void boxhide(const BOXREC&) {
  if (shownboxes.empty()) return;
  delete shownboxes.back();
  shownboxes.pop_back();
}
// Brings one box into line with its record: closes it, opens it or updates what differs. The
// pointer comes by reference, so the same code serves the popup list and the progress popup.
void syncone(CMessageBoxWnd*& b, const POPUPREC& p, bool open) {
  if (!open) {
    delete b;
    b = nullptr;
    return;
  }
  if (!b) {
    b = openbox("", p.text, p.total, p.row, p.column, p.lines, p.bar ? 10 : -1, {}, "");
    return;
  }
  if (b->m_shownText != p.text) {
    b->m_shownText = p.text;
    // Without a bar the value is stored here, so one drawing shows both changes and the test below
    // finds nothing left to do. With a bar it must go through SetBoxProgress to reach the bar.
    if (!b->m_bar) b->m_value = p.value;
    b->DrawContentNow();
  }
  if (p.total >= 0 && b->m_value != p.value) b->SetBoxProgress(p.value);
}

void popupsync() {
  if (!win.main) return;
  // popuptop is the index of the last open popup, -1 for none. At 1 with three shown, the last is
  // deleted and two stay; missing ones are added as null and opened by syncone.
  size_t open = size_t(errorstate.popuptop + 1);
  while (shownpopups.size() > open) {
    delete shownpopups.back();
    shownpopups.pop_back();
  }
  shownpopups.resize(open, nullptr);
  for (size_t i = 0; i < open; i++) syncone(shownpopups[i], errorstate.popups[i], true);
  syncone(shownprogress, errorstate.progress, errorstate.progressopen);
}

}  // namespace

void boxinstall() {
  // The former handler is kept only if it is not boxshow itself. Otherwise a second call would
  // make boxshow call itself without end while there is no main window.
  if (errorstate.boxshow != boxshow) echoboxshow = errorstate.boxshow;
  errorstate.boxshow = boxshow;
  errorstate.boxhide = boxhide;
  errorstate.boxfocus = boxfocus;
  errorstate.popupsync = popupsync;
}

CMessageBoxWnd* boxtop() {
  return shownboxes.empty() ? nullptr : shownboxes.back();
}

CMessageBoxWnd* popupbox(int i) {
  if (i < 0) return shownprogress;
  return size_t(i) < shownpopups.size() ? shownpopups[size_t(i)] : nullptr;
}

void boxesclose() {
  for (CMessageBoxWnd* b : shownboxes) delete b;
  for (CMessageBoxWnd* b : shownpopups) delete b;
  delete shownprogress;
  shownboxes.clear();
  shownpopups.clear();
  // Null again, so the next popupsync opens a new box instead of using the deleted one.
  shownprogress = nullptr;
}
