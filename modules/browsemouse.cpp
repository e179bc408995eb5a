// The browse window's mouse (clicks, double clicks, a heading border dragged to resize its
// column), its block copy and paste of text rows through the clipboard lines, and the keys of
// a definition template.
#include <algorithm>
#include <string>
#include <vector>

#include "console/colour.h"
#include "console/editrules.h"
#include "console/keys.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "lang/errors.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "modules/modwin.h"
#include "platform/pui.h"
#include "table/cur.h"

CBrowseWnd::HOOKS CBrowseWnd::hooks;

namespace {

constexpr char CELLJOIN = '\a';   // between a clipboard line's cells

// MOUSE_MODE values.
enum : int { MOUSEUP = 0, MOUSEDOWN = 1, MOUSEDOUBLE = 2, MOUSEDRAG = 4 };

// A picture "@S", "@L", "@!" or "@X" with the width written after its two characters (digits
// already there give way); others as they are.
std::string picturewidth(const std::string& pic, int width) {
  if (pic.size() < 2 || pic[0] != '@' || std::string("SL!X").find(pic[1]) == std::string::npos) return pic;
  size_t end = 2;
  while (end < pic.size() && pic[end] >= '0' && pic[end] <= '9') end++;
  return pic.substr(0, 2) + std::to_string(width) + pic.substr(end);
}

// The frozen-column text after the columns moved: each 1-based number through map (0: gone).
template <typename MAP>
void renumberfrozen(std::string& frozen, MAP map) {
  std::string out;
  for (char f : frozen)
    if (int n = map(uint8_t(f)); n > 0) out += char(n);
  frozen = out;
}

}  // namespace

int CBrowseWnd::columnat(int screencol) const {
  for (size_t i = 0; i < m_columns.size(); i++) {
    const BRCOLUMN& c = m_columns[i];
    if (c.col >= 0 && c.width > 0 && screencol >= c.col && screencol < c.col + c.width) return int(i);
  }
  return -1;
}

void CBrowseWnd::resizecolumn(int ci) {
  BRCOLUMN& c = m_columns[size_t(ci)];
  int room = m_viewRight - m_viewLeft + 1;
  int low = c.col + 2, high = std::max(low, room - 1);
  int bar = std::clamp(int(keys.mousecol), low, high);
  uint32_t pane = paneid();
  int top = sysvar.linegap, bottom = top + (m_viewBottom - m_viewTop + 1) * m_cellHeight;
  for (;;) {   // the bar follows the mouse until the button is let go
    DrawContent();
    int saved = setcolorno(m_headColour);
    pui().fillrect(pane, PRECT{bar * m_cellWidth, top, bar * m_cellWidth + 2, bottom}, curfgcolor());
    setcolorno(saved);
    if (getkey(0) != KEYMOUSE) continue;
    bar = std::clamp(int(keys.mousecol), low, high);
    if (sysvar.mousemode == MOUSEUP) break;
  }
  c.oldwidth = c.width;
  c.width = bar - c.col;
  c.pictext = picturewidth(c.pictext, c.width);
  if (!c.pictext.empty()) c.ownpic = c.pictext;
  DrawContent();
}

bool CBrowseWnd::BrowseMouse() {
  int mode = sysvar.mousemode, row = keys.mouserow, col = keys.mousecol;
  if (mode == MOUSEUP) return false;
  int room = m_viewRight - m_viewLeft + 1;
  int filled = tablemode() ? int(m_rows.size()) : std::min(pagerows(), int(m_text.size()) - m_first);
  bool cells = m_switch[BSW_CURSOR] == '1' || m_switch[BSW_CURSOR] == '4';
  // outside the heading and data rows: the scroll bars' moves
  if (keys.mouseabove || row > pagerows()) {
    if (keys.mouseabove) BrowseLineUp();
    else BrowseLineDown();
    return false;
  }
  if (keys.mouseleft || col >= room) {
    int step = cells ? 1 : 0;
    if (keys.mouseleft) BrowseColumnLeft(step);
    else BrowseColumnRight(step);
    return false;
  }
  int c = columnat(col);
  if (row == 0) {
    if (mode == MOUSEDOWN) {
      for (size_t i = 0; i < m_columns.size(); i++) {
        const BRCOLUMN& b = m_columns[i];
        if (b.col >= 0 && b.width > 0 && col == b.col + b.width) {
          resizecolumn(int(i));
          return false;
        }
      }
    }
    if (c < 0) return false;
    if (mode == MOUSEDOUBLE) choosecolumn(*this, c, 0);   // frozen, or free again
    else m_curColumn = c;
    return false;
  }
  if (row - 1 >= filled) return false;
  m_cursor = row - 1;
  if (tablemode() && selectown()) curgoto(cursorrecord());
  if (cells && c >= 0) {
    m_curColumn = c;
    ScrollToColumn(c);   // a column cut at the edge comes into view
  }
  return mode == MOUSEDOUBLE || (mode == MOUSEDOWN && cells);
}

void CBrowseWnd::BrowseBlockMark() {
  int line = m_first + m_cursor;
  if (line >= int(m_text.size())) return;
  if (m_blockStart < 0 || m_blockStart >= int(m_text.size())) {
    m_blockStart = line;
    DrawContent();
    return;
  }
  std::vector<std::string> lines;
  for (int l = std::min(line, m_blockStart); l <= std::max(line, m_blockStart); l++) {
    std::string joined;
    for (size_t i = 0; i < m_text[size_t(l)].size(); i++) {
      if (i) joined += CELLJOIN;
      joined += m_text[size_t(l)][i];
    }
    lines.push_back(joined);
  }
  clipset(std::move(lines));
  m_blockStart = -1;
  DrawContent();
}

void CBrowseWnd::BrowsePaste() {
  int at = std::min(m_first + m_cursor, int(m_text.size())), n = 0;
  for (const std::string& line : cliplines()) {
    std::vector<std::string> cells = textsplitat(line, CELLJOIN);
    if (cells.size() != m_columns.size()) continue;
    if (int(m_text.size()) >= TEXTROWSMAX) {
      warnmsg(MSG_BADHEADER, "");
      break;
    }
    m_text.insert(m_text.begin() + at + n, std::move(cells));
    n++;
  }
  if (n == 0) return;
  m_layoutChanged = true;
  ComputeTotals(true);
  DrawContent();
}

bool CBrowseWnd::templatekey(int key, int& result) {
  int n = int(m_columns.size());
  int c = std::clamp(m_curColumn, 0, std::max(0, n - 1));
  switch (key) {
    case 7:   // the column's definition goes; none left ends the loop
      if (n == 0) break;
      if (hooks.columnsedited) hooks.columnsedited(this, 0, c, 0);
      for (ARRAY* a : {&m_columns[size_t(c)].head, &m_columns[size_t(c)].expr, &m_columns[size_t(c)].picture,
                       &m_columns[size_t(c)].cond, &m_columns[size_t(c)].when})
        arrayfree(*a);
      m_columns.erase(m_columns.begin() + c);
      renumberfrozen(m_frozen, [c](int f) { return f == c + 1 ? 0 : f > c + 1 ? f - 1 : f; });
      m_swapColumn = -1;
      if (m_columns.empty()) {
        result = 0;
        return true;
      }
      m_curColumn = std::min(c, int(m_columns.size()) - 1);
      DrawContent();
      break;
    case 13:
      result = c;
      return true;
    case 22:   // a new definition before the current column
      if (hooks.columnadd && hooks.columnadd(this, c, false)) DrawContent();
      break;
    case 23: case 27:
      result = -1;
      return true;
    case 24:   // the first press marks the column, the second swaps the two
      if (m_swapColumn < 0 || m_swapColumn >= n) {
        m_swapColumn = c;
        break;
      }
      if (m_swapColumn != c) {
        std::swap(m_columns[size_t(m_swapColumn)], m_columns[size_t(c)]);
        if (hooks.columnsedited) hooks.columnsedited(this, 1, m_swapColumn, c);
        int x = m_swapColumn + 1, y = c + 1;
        renumberfrozen(m_frozen, [x, y](int f) { return f == x ? y : f == y ? x : f; });
      }
      m_swapColumn = -1;
      DrawContent();
      break;
    default:
      break;
  }
  return false;
}
