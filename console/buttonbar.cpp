// The button bar.
#include "console/buttonbar.h"

#include "console/colour.h"
#include "console/hotkeys.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "lang/sysvar.h"

// Creates the strip as a child pane of the owner's frame, has the hot-key hook place the image
// buttons on it from left to right, and paints it through the window id stored at creation.
int CButtonBarWnd::BarHeight() { return sysvar.bmpheight + 2; }

bool CButtonBarWnd::CreateBar(CTextScreenWnd* owner, int x, int y, int width, int height) {
  m_id = pui().wincreate(PW_CHILD, owner->frameid(), PRECT{x, y, x + 1 + width, y + 1 + height}, PWF_PANE | PWF_VISIBLE, "");
  if (!m_id) return false;
  // With a gap of 3 and a hook answer of 20, buttons start at 4 and 34.
  int at = sysvar.bmpgap + 1;
  if (hotkeyhead && hotkeyhooks.buttonplace)
    for (const HOTKEYROW& r : hotkeyhead->rows)
      if (r.button) at += hotkeyhooks.buttonplace(r.button, m_id, at, 1) + 7 + sysvar.bmpgap;
  OnPaint();
  return true;
}

CButtonBarWnd::~CButtonBarWnd() {
  if (m_id) pui().windestroy(m_id);
}

void CButtonBarWnd::OnPaint() {
  PRECT c = pui().winclient(m_id);
  pui().fillrect(m_id, c, DEFAULTPALETTE[7]);
  pui().drawline(m_id, 0, 0, c.right, 0, palettecolor(15));
  pui().drawline(m_id, 0, c.bottom - 1, c.right, c.bottom - 1, palettecolor(8));
}
