// The palette dialog (see colorset.h).
#include "console/colorset.h"

#include <string>

#include "console/controls.h"
#include "console/keys.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "core/ctext.h"
#include "core/uitext.h"
#include "lang/intp.h"
#include "table/cur.h"
#include "table/dbflock.h"

// Lets the user edit a copy of the 16 colours and takes it over only on OK. DoModal builds the
// controls and loops on getkey, while clicks arrive through OnCommand, which changes a colour or
// sets m_result; colorcommand then copies the colours into the palette and stores their text form.
// The global points at the dialog only while that loop runs.
CColorSetDlg* colorsetdialog = nullptr;

namespace {

constexpr int CELL = 24;         // a button's and a swatch's side
constexpr int COLS = 8;          // colours a row

// Swaps red and blue: 0xFF8000 becomes 0x0080FF, which is 33023.
int32_t colorref(PCOLOR c) {     // red in the low byte
  return int32_t((c >> 16 & 255) | (c & 0xFF00) | (c & 255) << 16);
}

}  // namespace

std::string palettetext(const PCOLOR palette[16]) {
  std::string t;
  for (int i = 0; i < 16; i++) {
    t += numtostr(colorref(palette[i]), 9, 0);
    t += ',';
  }
  return t;
}

CColorSetDlg::CColorSetDlg(const PCOLOR palette[16]) {
  for (int i = 0; i < 16; i++) m_colors[i] = palette[i];
}

CColorSetDlg::~CColorSetDlg() {
  // The handlers hold this object's pointer, so they are removed before it goes.
  for (auto& [id, w] : m_controls) controlremove(w);
  if (m_id) pui().windestroy(m_id);
  if (colorsetdialog == this) colorsetdialog = nullptr;
}

uint32_t CColorSetDlg::control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? 0 : it->second;
}

void CColorSetDlg::fillswatch(int i) {
  uint32_t w = control(COLORSWATCH + i);
  if (!w) return;
  PRECT r = pui().winclient(w);
  pui().fillrect(w, PRECT{r.left + 1, r.top + 7, r.right - 1, r.bottom - 1}, m_colors[i]);
}

void CColorSetDlg::OnCommand(int id) {
  // A button is mapped to its swatch 16 ids on, so both open the same colour: 1065 becomes 1081,
  // colour 2.
  if (id >= COLORBUTTON && id < COLORBUTTON + 16) id += COLORSWATCH - COLORBUTTON;
  if (id >= COLORSWATCH && id < COLORSWATCH + 16) {
    int i = id - COLORSWATCH;
    PCOLOR c = m_colors[i];
    if (pui().colordialog(c)) {
      m_colors[i] = c;
      fillswatch(i);
    }
  } else if (id == COLOROK || id == COLORCANCEL) {
    m_result = id;
    keyboardput("\r");   // the dialog's loop wakes up
  }
}

// win.keyloop and win.switchpermit are zero while the dialog runs and get their former values back
// at the end.
int CColorSetDlg::DoModal() {
  uint8_t keyloop = win.keyloop, switchpermit = win.switchpermit;
  win.keyloop = win.switchpermit = 0;
  int sw = 640, sh = 480;
  pui().screensize(&sw, &sh);
  int w = COLS * (CELL + 8) + 16, h = 4 * (CELL + 8) + CELL + 24;
  m_id = pui().wincreate(PW_POPUP, 0, PRECT{(sw - w) / 2, (sh - h) / 2, (sw + w) / 2, (sh + h) / 2},
                         PWF_FRAME | PWF_CAPTION | PWF_VISIBLE, "COLOR");
  auto add = [&](int id, PRECT r, const char* caption) {
    uint32_t c = pui().wincreate(PW_CHILD, m_id, r, PWF_FRAME | PWF_VISIBLE, caption);
    m_controls[id] = c;
    controladd(c, [this, id] { OnCommand(id); });
  };
  for (int i = 0; i < 16; i++) {
    // Colour 9 falls in the second row: x is 40, y is 72, and its swatch starts at 100.
    int x = 8 + (i % COLS) * (CELL + 8), y = 8 + (i / COLS) * 2 * (CELL + 8);
    add(COLORBUTTON + i, PRECT{x, y, x + CELL, y + CELL}, std::to_string(i).c_str());
    add(COLORSWATCH + i, PRECT{x, y + CELL + 4, x + CELL, y + 2 * CELL + 4}, "");
    fillswatch(i);
  }
  add(COLOROK, PRECT{8, h - CELL - 16, 8 + 3 * CELL, h - 16}, uitext(UI_OK));
  add(COLORCANCEL, PRECT{w - 8 - 3 * CELL, h - CELL - 16, w - 8, h - 16}, uitext(UI_CANCEL));
  colorsetdialog = this;
  while (!m_result) {
    // Enter from the user means OK, but the one OnCommand queues only wakes getkey: m_result is
    // set by then, so Cancel stays Cancel.
    int k = getkey(0);
    if (k == 27) m_result = COLORCANCEL;
    else if (k == 13 && !m_result) m_result = COLOROK;
  }
  colorsetdialog = nullptr;
  win.keyloop = keyloop;
  win.switchpermit = switchpermit;
  return m_result;
}

int colorcommand() {
  CColorSetDlg dlg(win.palette);
  if (dlg.DoModal() != COLOROK) return 0;
  for (int i = 0; i < 16; i++) {
    win.palette[i] = dlg.m_colors[i];
    syssettings.rawpalette[i] = colorref(dlg.m_colors[i]);
  }
  char name[] = "COLOR";
  MODPLACE place = modloadcall(name, "SYS", 2);
  // The palette in memory has changed by now; a missing record or a failed lock skips only the
  // storing.
  if (!place.missing && currlock(LOCKWAIT)) {
    curreplace("REMARK3", palettetext(win.palette).c_str());
    curunlock();
  }
  modrestorecall(place);
  return 1;
}
