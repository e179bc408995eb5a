// The value list frame of an edited item.
#include "console/itemframe.h"

#include <algorithm>

#include "console/colour.h"
#include "console/screenitem.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "lang/sysvar.h"
#include "platform/pui.h"

CItemFrameWnd* itemframe = nullptr;

namespace {

constexpr int FRAMECOLOUR = 21;   // the colour setting the list is drawn in
constexpr int MARGIN = 5;         // pixels between the cells and the outer frame

// A point of a window's text pane in the main window's text pane: through the pane's place
// in its frame, the frame's border and caption, and the frame's place in its parent (the main
// pane, or for a style 6 box the pane of the window below).
void tomainpane(const CTextScreenWnd* w, int& x, int& y) {
  while (w && w != win.main && w->frameid()) {
    PRECT p = pui().winrect(w->paneid());
    PRECT f = pui().winrect(w->frameid()), c = pui().winclient(w->frameid());
    int border = (f.width() - c.width()) / 2;
    x += p.left + f.left + border;
    y += p.top + f.top + f.height() - c.height() - border;
    w = w->m_style == CTextScreenWnd::STYLE_INNER ? w->m_below : win.main;
  }
}

}  // namespace

CItemFrameWnd::~CItemFrameWnd() {
  if (m_id) pui().windestroy(m_id);
  if (itemframe == this) itemframe = nullptr;
}

bool CItemFrameWnd::Create(int top, int left, int bottom, int right, const std::string& text,
                           CTextScreenWnd* owner) {
  m_owner = owner;
  m_lines = itempieces(text, '\n');
  int cw = owner->m_cellWidth, ch = owner->m_cellHeight, gap = sysvar.linegap;
  PRECT r{left * cw - MARGIN, top * ch + gap - MARGIN, right * cw + MARGIN, bottom * ch + gap + MARGIN};
  uint32_t parent = win.main && win.main->paneid() ? win.main->paneid() : owner->paneid();
  if (parent != owner->paneid()) {
    int x = r.left, y = r.top;
    tomainpane(owner, x, y);
    r = PRECT{x, y, x + r.width(), y + r.height()};
  }
  m_id = pui().wincreate(PW_CHILD, parent, r, PWF_PANE | PWF_VISIBLE, "");
  if (!m_id) return false;
  pui().setcellsize(m_id, cw, ch);
  pui().winraise(m_id);
  OnPaint();
  return true;
}

void CItemFrameWnd::OnPaint() {
  if (!m_id || !m_owner) return;
  int saved = setcolorno(FRAMECOLOUR);
  PUIBACKEND& ui = pui();
  PRECT c = ui.winclient(m_id);
  PCOLOR pen = palettecolor(1), bg = curbgcolor(), fg = curfgcolor();
  ui.fillrect(m_id, c, bg);
  auto box = [&](int in) {
    int l = c.left + in, t = c.top + in, r = c.right - 1 - in, b = c.bottom - 1 - in;
    ui.drawline(m_id, l, t, r, t, pen);
    ui.drawline(m_id, r, t, r, b, pen);
    ui.drawline(m_id, r, b, l, b, pen);
    ui.drawline(m_id, l, b, l, t, pen);
  };
  box(0);
  box(3);
  int cw = m_owner->m_cellWidth, ch = m_owner->m_cellHeight;
  int across = std::max(0, (c.width() - 2 * MARGIN) / std::max(1, cw));
  int fit = std::max(0, (c.height() - 2 * MARGIN) / std::max(1, ch));
  for (int i = 0; i < fit && i < int(m_lines.size()); i++) {
    std::string t = m_lines[size_t(i)].substr(0, size_t(across));
    if (!t.empty())
      ui.drawcells(m_id, MARGIN, MARGIN + sysvar.linegap + i * ch, cw, ch, t.c_str(), int(t.size()), fg, bg,
                   m_owner->m_font);
  }
  setcolorno(saved);
}

void CItemFrameWnd::OnLButtonDown() {
  CTextScreenWnd* cur = win.current;
  if (cur == m_owner || (cur && (cur->m_mode == 0 || cur->m_style == CTextScreenWnd::STYLE_INNER) && cur->m_below == m_owner))
    pui().wintrack(m_id, false);
}

bool itemframemessage(const PMSG& m) {
  if (!itemframe || !m.window || m.window != itemframe->id()) return false;
  if (m.kind == PM_PAINT) itemframe->OnPaint();
  else if (m.kind == PM_LBUTTONDOWN) itemframe->OnLButtonDown();
  return true;
}

void itemframeclose(const CTextScreenWnd* owner) {
  if (itemframe && (!owner || itemframe->owner() == owner)) delete itemframe;
}
