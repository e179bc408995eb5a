// Painting and sizing of the text pane.
#include "console/textpane.h"

#include "console/colour.h"
#include "console/getread.h"
#include "console/msgbox.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"

// Draws the character grid inside a window and turns the grid's pixel size into the window's box
// in rows and columns. OnPaint lends the shared state (current window, output device, selected
// table area) to the owner's RedrawContent and then puts it back, so a paint can arrive in the
// middle of other work. OnSize runs the other way and writes the new box into the owner. The owner
// must outlive the pane, since its fields are read and written directly.
CTextPaneWnd::~CTextPaneWnd() = default;

void CTextPaneWnd::CreatePane(uint32_t parent, PRECT r, uint32_t flags) {
  m_id = pui().wincreate(PW_CHILD, parent, r, flags, "");
  if (m_owner->m_hScroll) pui().winscrollbar(m_id, false, 0, 10000, 0);
  if (m_owner->m_vScroll) pui().winscrollbar(m_id, true, 0, 10000, 0);
}

void CTextPaneWnd::OnEraseBkgnd(PRECT band) {
  CTextScreenWnd* o = m_owner;
  if (o->m_mode == 1 && o->m_style == CTextScreenWnd::STYLE_INNER) return;
  uint16_t attr = win.colorattr;
  int8_t no = win.colorno;
  setcolorno(o->m_colorNo);
  pui().fillrect(m_id, band.width() > 0 && band.height() > 0 ? band : pui().winclient(m_id), stdbgcolor());
  win.colorattr = attr;
  win.colorno = no;
  auto* v = dynamic_cast<CTextViewWnd*>(o);
  if (v && ctypetext(v->m_backPicture)[0] && viewhooks.backdraw) viewhooks.backdraw(v);
}

void CTextPaneWnd::OnPaint(bool erase, PRECT band) {
  CTextScreenWnd* o = m_owner;
  if (!o->m_paintEnabled) return;
  if (erase) OnEraseBkgnd(band);
  o->m_painting = 1;
  int area = areanum();
  // Slots 1 to 53 match the area numbers, and slot 0 stays unused. A negative entry is skipped
  // when positions are put back.
  int64_t recnos[54];
  for (int n = 1; n <= 53; n++) recnos[n] = arearecnoof(n);
  CTextScreenWnd* current = win.current;
  int caret = win.caretstate;
  uint8_t stdmode = sysvar.stdmode;
  int row = o->m_cursorRow, col = o->m_cursorCol;
  uint8_t device = outscreen.device;
  int32_t item = o->m_curItem;
  win.current = o;
  bool skip = false;
  // When the window's table is no longer open, drawing is skipped, but the restoring below still
  // runs.
  if ((o->m_mode == 1 || o->m_mode == 2) && o->hastable()) {
    if (!aliasarea(ctypetext(o->m_alias))) skip = true;
    else areaselectalias(ctypetext(o->m_alias));
  }
  if (!skip) {
    outscreen.device = 0;
    uint32_t device0 = win.paintdevice;
    win.paintdevice = m_id;
    o->RedrawContent(true);
    geteditrepaint(o);   // a field in edit shows what was typed
    win.paintdevice = device0;
  }
  o->m_curItem = item;
  outscreen.device = device;
  o->m_cursorRow = row;
  o->m_cursorCol = col;
  win.current = current;
  win.caretstate = caret;
  sysvar.stdmode = stdmode;
  // Drawing may move record pointers. Just the areas that moved are repositioned, each selected
  // first because curgoto acts on the selected area; the area selected at entry comes back last.
  for (int n = 1; n <= 53; n++)
    if (recnos[n] >= 0 && arearecnoof(n) != recnos[n]) {
      areaselect(n);
      curgoto(int32_t(recnos[n]));
    }
  areaselect(area);
  win.repaintflag = 1;
  o->m_painting = 0;
}

void CTextPaneWnd::OnSize(int width, int height) {
  CTextScreenWnd* o = m_owner;
  if (!m_sizeEnabled || o->m_zoom == CTextScreenWnd::ZOOM_MINIMIZED) return;
  int gap = sysvar.linegap;
  int forrows = o->m_style == CTextScreenWnd::STYLE_INNER ? height + 3 : height - gap;
  int cols = width / o->m_cellWidth;
  int rows = forrows / o->m_cellHeight;
  if (o->m_style != CTextScreenWnd::STYLE_INNER) {
    int titlewidth = sysvar.titlewidth ? sysvar.titlewidth : 12;
    static int growing = 0;   // one spring-back at a time
    // A message box keeps the size its layout gave it: grown, it would be repainted blank.
    bool box = dynamic_cast<CMessageBoxWnd*>(o) != nullptr;
    if ((rows < 3 || cols < titlewidth) && !growing && !box) {
      // Spring back: the owner grows so that the pane gets 3 rows and TITLE_WIDTH columns.
      PRECT r = pui().winrect(o->paneid());
      PRECT f = r;
      // With cells 20 high, a gap of 2 and a height of 50, forrows is 48, giving 2 rows. The frame
      // grows by 1 + 60 - 48 = 13, and the pane of 63 then holds 3 rows.
      if (rows < 3) f.bottom += 1 + 3 * o->m_cellHeight - forrows;
      else f.right += 1 + titlewidth * o->m_cellWidth - width;
      growing++;
      o->growframe(f.width() - r.width(), f.height() - r.height());
      growing--;
      return;
    }
    // The inverse of textcols, as textbottom below is of textrows: a change to one formula needs
    // the same change in the other.
    if (o->m_style <= 4) o->m_right = o->m_left + cols + 2;
    else o->m_right = o->m_left + cols - 2;
    int textbottom = o->m_style <= 2 ? o->m_top + rows + 1 + (o->m_headRows > 2 ? 1 : 0)
                     : o->m_style <= 4 ? o->m_top + rows + 3
                                       : o->m_top + rows - 1;
    // Taken before m_textBottom changes, so the menu keeps its height under the resized text.
    int menurows = o->m_bottom - o->m_textBottom;
    o->m_textBottom = textbottom;
    o->m_bottom = textbottom + menurows;
  }
  o->m_viewRight = cols - 1;
  o->m_viewBottom = rows - 1;
  o->sized();
  o->m_geometryChanged = 1;
}
