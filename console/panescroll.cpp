// The text pane's scroll bars (and the mouse wheel, which gives their line moves): on a text
// view key codes for a window that scrolls by keys, otherwise moves of the first shown row or
// column within the content; on a running browse the keys that move its cursor.
#include <algorithm>
#include <cstring>

#include "console/textpane.h"
#include "console/textview.h"
#include "console/winstate.h"

namespace {

// One key into the pending-key text.
void sendkey(int key) {
  size_t n = std::strlen(win.keytext);
  if (n + 1 < sizeof win.keytext) win.keytext[n] = char(key);
}

// The new first row or column for a scroll code; view is the last shown offset (the view's
// size less one), size the content's size.
int scrolled(int code, int pos, int first, int view, int size) {
  switch (code) {
    case 0: return std::max(0, first - 1);
    case 1: return first + view < size ? first + 1 : first;
    case 2: return std::max(0, first - view);
    case 3: return std::max(first, std::min(first + view, size - view));
    case 4: return std::max(0, pos);
    case 6: return 0;
    case 7: return std::max(0, size - view);
    default: return first;
  }
}

const int hkeys[4] = {19, 4, 26, 17}, vkeys[4] = {5, 24, 18, 3};   // line and page codes 0 to 3

void scroll(CTextScreenWnd* o, uint32_t pane, bool vertical, int code, int pos) {
  if (vertical && !o->m_scrollEnabled) return;
  if (o->m_mode == 2) {   // a browse: Up, Down, PgUp, PgDn for the loop that runs it
    if (vertical && o == win.current && code >= 0 && code <= 3) sendkey(vkeys[code]);
    return;
  }
  if (o->m_mode != 1) return;
  auto* v = static_cast<CTextViewWnd*>(o);
  if (vertical && !v->m_vScroll) return;   // a wheel over a text without a scroll bar
  if (v->m_scrollKeys) {
    if (code >= 0 && code <= 3) sendkey(vertical ? vkeys[code] : hkeys[code]);
    return;
  }
  int& first = vertical ? v->m_firstLine : v->m_firstCol;
  int size = vertical ? int(v->m_lines.count) : v->m_longest;
  int next = scrolled(code, pos, first, vertical ? v->m_viewBottom : v->m_viewRight, size);
  if (next == first) return;
  first = next;
  pui().invalidate(pane, true);
  win.eventflag = v->m_style == CTextScreenWnd::STYLE_INNER ? 0 : 1;
  v->UpdateScrollBars(2, 0, 0, 0);
}

}  // namespace

void CTextPaneWnd::OnVScroll(int code, int pos) { scroll(owner(), id(), true, code, pos); }
void CTextPaneWnd::OnHScroll(int code, int pos) { scroll(owner(), id(), false, code, pos); }
