// The menu bar pane: buttons, their layout and pages, keys, clicks and commands.
#include "console/menubar.h"

#include <algorithm>
#include <map>

#include "console/colour.h"
#include "console/hotkeys.h"
#include "console/statusbar.h"
#include "console/sysinit.h"
#include "console/textscreen.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/sysvar.h"

namespace {

// Maps platform window ids to bars. CreateMenuBar enters a bar once its window exists and the
// destructor takes it out, so fromplatform answers null for an id that belongs to no bar.
std::map<uint32_t, CMenuBarWnd*>& registry() {
  static std::map<uint32_t, CMenuBarWnd*> r;
  return r;
}

int textwidth(const CTextScreenWnd* o, const std::string& text) {
  int w = 0, h = 0;
  pui().measure(o->m_font, text.c_str(), &w, &h);
  return w;
}

}  // namespace

CMenuBarWnd* CMenuBarWnd::fromplatform(uint32_t id) {
  auto it = registry().find(id);
  return it == registry().end() ? nullptr : it->second;
}

// Copies the usable rows of the menu's top level into buttons and lays them out. Rows of submenus,
// rows of a kind outside 1 to 3 and rows with neither an id nor a submenu get no button. When the
// window cannot be created it answers false and the bar stays unregistered.
bool CMenuBarWnd::CreateMenuBar(CTextScreenWnd* owner, USERMENU* menu, int rows, int flag, PRECT r) {
  m_owner = owner;
  m_menu = menu;
  m_rows = std::max(1, rows);
  m_flag = flag;
  m_id = pui().wincreate(PW_CHILD, owner->frameid(), r, PWF_PANE | PWF_VISIBLE, "");
  if (!m_id) return false;
  registry()[m_id] = this;
  for (size_t i = 0; i < menu->rows.size(); i++) {
    const MENUROW& row = menu->rows[i];
    if (row.owner != menu->menu || row.kind < 1 || row.kind > 3) continue;
    if (!row.id && !row.submenu) continue;
    MBBUTTON b;
    b.id = row.id;
    // The place in menu->rows, which differs from the button's index once a row has been skipped.
    // MenuBarKey needs it to find a button from a negative hotkey answer.
    b.row = int(i);
    b.submenu = row.submenu;
    // A picture from the picture table is not at hand here: "&name" shows three blanks.
    b.text = row.prompt.rfind("&", 0) == 0 ? "   " : row.prompt;
    m_buttons.push_back(b);
  }
  m_more.text = syssettings.menumark.empty() ? ">>" : syssettings.menumark;
  m_more.id = MENUMOREID;
  m_moreWidth = textwidth(owner, m_more.text) + 6;
  m_first = 0;
  m_last = int(m_buttons.size()) - 1;
  m_hilite = 0;
  m_moreShown = 0;
  m_active = 0;
  LayoutItems();
  return true;
}

CMenuBarWnd::~CMenuBarWnd() {
  if (CStatusCellWnd* k = statuscell(1); k && m_statusKept) k->PopStatusText();   // no item's message stays
  OnClose();
  if (m_id) {
    // Unregistered before the window is destroyed, so fromplatform no longer finds a bar that is
    // going.
    registry().erase(m_id);
    pui().windestroy(m_id);
  }
}

void CMenuBarWnd::OnClose() {
  m_buttons.clear();
  m_widths.clear();
}

// Id 0 answers -1, since buttons that just open a submenu may all carry it.
int CMenuBarWnd::indexof(int itemid) const {
  for (size_t i = 0; i < m_buttons.size(); i++)
    if (m_buttons[i].id == itemid && itemid) return int(i);
  return -1;
}

int CMenuBarWnd::placewidth(const MBBUTTON& b) const {
  return b.bitmap ? b.picwidth + 10 : textwidth(m_owner, b.text) + 10;
}

// Index of the last button that fits on a page starting at first, or first - 1 when none fits. The
// last row keeps room for the "more" button. With one row of 200 pixels, a "more" width of 30 and
// places of 60 each, 170 are free: two buttons fit, and the third fails because 60 is not below
// 50.
int CMenuBarWnd::pageend(int first) const {
  int width = pui().winclient(m_id).width();
  int n = int(m_buttons.size()), last = first - 1, row = 0;
  auto rowwidth = [&](int r) { return width - (r == m_rows - 1 ? m_moreWidth : 0); };
  int left = rowwidth(0);
  for (int i = first; i < n;) {
    int w = placewidth(m_buttons[size_t(i)]);
    if (w < left) {
      left -= w;
      last = i++;
    } else {
      // i is not moved on, so the same button is tried again at the start of the next row.
      if (++row >= m_rows) break;
      left = rowwidth(row);
    }
  }
  return last;
}

void CMenuBarWnd::LayoutItems() {
  int n = int(m_buttons.size());
  if (n == 0 || !m_id) return;
  PRECT c = pui().winclient(m_id);
  int width = c.width();
  std::vector<int> widths(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) widths[size_t(i)] = placewidth(m_buttons[size_t(i)]);
  // Rows of items: all of them when they fit, else a page from the first shown.
  std::vector<std::vector<int>> rows(static_cast<size_t>(m_rows));
  {
    // Trial run at full width without room for "more"; whether it places all buttons decides if
    // paging is needed.
    int row = 0, left = width;
    bool fit = true;
    for (int i = 0; i < n && fit;) {
      if (widths[size_t(i)] < left) {
        left -= widths[size_t(i)];
        rows[size_t(row)].push_back(i++);
      } else if (++row >= m_rows) {
        fit = false;
      } else {
        left = width;
      }
    }
    m_moreShown = fit ? 0 : 1;
  }
  if (!m_moreShown) {
    // m_hilite counts from m_first, so m_first is added before it is zeroed and the same button
    // stays highlighted.
    m_hilite += m_first;
    m_first = 0;
    m_last = n - 1;
  } else {
    // The failed trial left its items in the rows.
    for (auto& r : rows) r.clear();
    m_first = std::min(std::max(0, m_first), n - 1);
    m_last = pageend(m_first);
    int row = 0, left = width - (m_rows == 1 ? m_moreWidth : 0);
    // Must place buttons by the same rule as pageend: that is what keeps row below m_rows here, as
    // nothing else checks it.
    for (int i = m_first; i <= m_last;) {
      if (widths[size_t(i)] < left) {
        left -= widths[size_t(i)];
        rows[size_t(row)].push_back(i++);
      } else {
        row++;
        left = width - (row == m_rows - 1 ? m_moreWidth : 0);
      }
    }
  }
  for (auto& b : m_buttons) {
    b.shown = false;
    b.rect = PRECT{};
  }
  m_more.shown = false;
  m_more.rect = PRECT{};
  m_widths.assign(size_t(n), 0);
  if (m_last < m_first) {   // nothing fits: every button hidden
    paint();
    return;
  }
  int band = c.height() / m_rows;
  for (int r = 0; r < m_rows; r++) {
    bool withmore = m_moreShown && r == m_rows - 1;
    auto& items = rows[size_t(r)];
    int count = int(items.size()) + (withmore ? 1 : 0);
    // Also keeps the divisions by count below from dividing by zero.
    if (count == 0) continue;   // a row with nothing to share its width with
    int w = width;
    for (int i : items) w -= widths[size_t(i)];
    if (withmore) w -= m_moreWidth;
    int gap = 0;
    // Widens the gaps a pixel at a time, up to menugap, while the spare width lasts. With w 10,
    // four items and menugap 5, w goes 7, 4, 1 and the gap ends at 3.
    for (int step = 0; step < sysvar.menugap && w > count - 1; step++) {
      gap++;
      w -= count - 1;
    }
    // What the gaps leave over widens the places evenly; the remainder goes to the first item, or
    // to "more" when it is alone in the row.
    int share = w / count, extra = w % count;
    int x = 0, top = r * band;
    for (size_t k = 0; k < items.size(); k++) {
      MBBUTTON& b = m_buttons[size_t(items[k])];
      int place = widths[size_t(items[k])] + share + (k == 0 ? extra : 0);
      if (b.bitmap) {
        // A picture button keeps its own width and is centred in its place, while a text button
        // fills the place.
        int pw = b.picwidth + 10;
        int before = (place - pw) / 2;
        b.rect = PRECT{x + before, top, x + before + pw, top + band};
      } else {
        b.rect = PRECT{x, top, x + place, top + band};
      }
      b.shown = true;
      m_widths[size_t(items[k])] = place;
      x += place + gap;
    }
    if (withmore) {
      int mw = m_moreWidth + share + (items.empty() ? extra : 0);
      m_more.rect = PRECT{width - mw, top, width, top + band};
      m_more.shown = true;
    }
  }
  paint();
}

// Brings the page holding index into view and highlights it. Pages are counted from button 0, so
// with pages 0-3, 4-7 and 8-9, index 5 gives m_first 4 and m_hilite 1.
void CMenuBarWnd::ScrollToItem(int index) {
  int n = int(m_buttons.size());
  if (n == 0) return;
  index = std::min(std::max(0, index), n - 1);
  LayoutItems();   // decides whether "more" mode is on for the present width
  if (m_moreShown) {
    int first = 0;
    for (;;) {
      // The test end < first stops the loop when not even one button fits; first would otherwise
      // stay where it is forever.
      int end = pageend(first);
      if (index <= end || end >= n - 1 || end < first) break;
      first = end + 1;
    }
    m_first = first;
  } else {
    m_first = 0;
  }
  m_hilite = index - m_first;
  LayoutItems();
}

// Moves the highlight to a button and shows its message in the status cell. An inactive bar does
// this only when showmessage is set, and then it clears the highlight instead of setting one.
void CMenuBarWnd::SelectItem(int index, bool showmessage) {
  if (!m_active && !showmessage) return;
  if (CStatusCellWnd* k = statuscell(1); k && m_menu) {
    if (m_menu->pushed) k->PopStatusText();
    m_menu->pushed = 0;
    // Pushed once per bar; later selections just replace the text, and the destructor pops it.
    if (!m_statusKept) k->PushStatusText(false);
    m_statusKept = true;
    if (index >= 0 && index < count())
      k->SetStatusText(menumessage(m_menu, m_buttons[size_t(index)].id).c_str(), STATUSFORMAT);
  }
  if (showmessage)
    for (auto& b : m_buttons) b.hilite = false;
  if (index != -1 && index >= 0 && index < count()) {
    if (index < m_first || index > m_last) ScrollToItem(index);
    if (m_active) {
      for (auto& b : m_buttons) b.hilite = false;
      m_hilite = index - m_first;
      m_buttons[size_t(index)].hilite = true;
    }
  }
  paint();
}

// Activations are counted, so each one needs its own release. Passing true matters on the last
// release: with false, SelectItem would return at once and leave the old highlight painted.
void CMenuBarWnd::SetMenuActive(bool on) {
  if (on) m_active++;
  else if (m_active > 0) m_active--;
  SelectItem(hilited(), true);
}

// Answers 1 when a hotkey matched or Enter or Space was pressed, else 0. Hotkeys come first, so
// they win over the arrow keys.
int CMenuBarWnd::MenuBarKey(int key) {
  int n = count();
  if (int id = menuhotkey(m_menu, key)) {
    for (int i = 0; i < n; i++) {
      const MBBUTTON& b = m_buttons[size_t(i)];
      // A negative id names a menu row counted from 1: -3 stands for row index 2.
      if ((id > 0 && b.id == id) || (id < 0 && b.row == -id - 1)) {
        SelectItem(i, true);
        OnCommand(b.id, i);
        break;
      }
    }
    return 1;
  }
  if (n == 0) return 0;
  int at = hilited();
  switch (key) {
    // Left and up step back, right and down step forward, both wrapping at the ends.
    case 19: case 5:
      SelectItem(at <= 0 ? n - 1 : at - 1, true);
      return 0;
    case 4: case 24:
      SelectItem(at >= n - 1 ? 0 : at + 1, true);
      return 0;
    case 13: case 32:
      if (at >= 0 && at < n) OnCommand(m_buttons[size_t(at)].id, at);
      return 1;
    default:
      hotkeyrun(key);
      return 0;
  }
}

// True just for the "more" button, which is told from an item by its negative index.
bool CMenuBarWnd::OnCommand(int id, int index) {
  int n = count();
  if (id == MENUMOREID && index < 0) {
    if (!m_moreShown) return true;
    for (auto& b : m_buttons) b.hilite = false;
    m_hilite = 0;
    // The next page starts after the last button shown; after the final page it starts over at
    // button 0.
    m_first = m_last >= n - 1 ? 0 : m_last + 1;
    LayoutItems();
    SelectItem(m_first, false);
    return true;
  }
  if (index >= 0 && index < n) {
    m_hilite = index - m_first;
    if (m_active) {
      for (auto& b : m_buttons) b.hilite = false;
      m_buttons[size_t(index)].hilite = true;
      paint();
    }
    const MBBUTTON& b = m_buttons[size_t(index)];
    if (b.submenu) {
      // The popup below the button when the pane is at the top, else above it.
      menugrey(m_menu);
      int height = menupopupheight(m_menu, b.submenu, m_owner->m_font);
      m_popupX = b.rect.left;
      // In pane coordinates, like the button's rectangle: a button at top 0 with a popup 120 high
      // gives -120, above the pane.
      m_popupY = m_owner->m_menuAtTop == 1 ? b.rect.bottom : b.rect.top - height;
      m_popupMenu = b.submenu;
      pui().menutrack(b.submenu, m_id, m_popupX, m_popupY);
      return false;
    }
  }
  if (id > 0 && id <= MENUIDMAX) menurunitem(m_owner, m_menu, id);
  return false;
}

void CMenuBarWnd::OnSize() {
  if (count()) ScrollToItem(hilited());
}

void CMenuBarWnd::OnClick(int x, int y) {
  auto inside = [&](const MBBUTTON& b) {
    // Right and bottom edges are exclusive, so touching buttons share no pixel, and a click in a
    // gap does nothing.
    return b.shown && x >= b.rect.left && x < b.rect.right && y >= b.rect.top && y < b.rect.bottom;
  };
  if (inside(m_more)) {
    OnCommand(MENUMOREID, -1);
    return;
  }
  for (int i = 0; i < count(); i++)
    if (inside(m_buttons[size_t(i)])) {
      OnCommand(m_buttons[size_t(i)].id, i);
      return;
    }
}

void CMenuBarWnd::paint() {
  if (!m_id || !m_owner) return;
  PUIBACKEND& ui = pui();
  PRECT c = ui.winclient(m_id);
  PCOLOR face = DEFAULTPALETTE[7], light = DEFAULTPALETTE[15], dark = DEFAULTPALETTE[8];
  ui.fillrect(m_id, c, face);
  int cw = m_owner->m_cellWidth, ch = m_owner->m_cellHeight;
  auto draw = [&](const MBBUTTON& b) {
    if (!b.shown) return;
    PRECT r = b.rect;
    PCOLOR bg = b.hilite ? DEFAULTPALETTE[1] : face, fg = b.hilite ? light : DEFAULTPALETTE[0];
    ui.fillrect(m_id, r, bg);
    // Light on the left and top, dark on the right and bottom makes the button look raised.
    ui.drawline(m_id, r.left, r.bottom - 1, r.left, r.top, light);
    ui.drawline(m_id, r.left, r.top, r.right - 1, r.top, light);
    ui.drawline(m_id, r.right - 1, r.top, r.right - 1, r.bottom - 1, dark);
    ui.drawline(m_id, r.right - 1, r.bottom - 1, r.left, r.bottom - 1, dark);
    int tw = textwidth(m_owner, b.text);
    // Text wider than its button starts at the left edge instead of before it.
    int x = r.left + std::max(0, (r.width() - tw) / 2), y = r.top + std::max(0, (r.height() - ch) / 2);
    ui.drawcells(m_id, x, y, cw, ch, b.text.c_str(), int(b.text.size()), fg, bg, m_owner->m_font);
  };
  for (auto& b : m_buttons) draw(b);
  draw(m_more);
}
