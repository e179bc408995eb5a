// The character-cell window: opening, the window stack, making current, refreshing, the
// drawing primitive, the saved region and the message dispatch by platform id.
#include "console/textscreen.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "console/app.h"
#include "console/colour.h"
#include "console/buttonbar.h"
#include "console/echo.h"
#include "console/itemframe.h"
#include "console/menubar.h"
#include "console/output.h"
#include "console/screenitem.h"
#include "console/statusbar.h"
#include "console/textpane.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"

// Keeps the character-cell windows as a linked stack with win.current on top, and takes each from
// opening to destruction. OpenWindow sets the state and pushes the window; CreateFrame must follow
// it, because it uses the caption, scroll flags and cell size set there. Platform messages come in
// through consoledispatch, which finds the window by its platform id and passes paints and sizes
// to its pane; the pane calls back into RedrawContent. The selected table area and win.current are
// shared by all of this, so methods that borrow them have to mind what they leave behind.
WINHOOKS winhooks;

namespace {

// Two ids lead to the same window, its frame's and its pane's. Both must be erased before the
// window object goes, or a late message would reach freed memory.
std::map<uint32_t, CTextScreenWnd*>& registry() {
  static std::map<uint32_t, CTextScreenWnd*> r;
  return r;
}

// A piece of the font text as an integer: blanks, a sign, digits; anything else gives 0.
int32_t pieceint(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || !std::isdigit((unsigned char)s[i])) return 0;
  int64_t v = 0;
  // The clamp at 1 << 30 on each step keeps the product within 64 bits and the result within 32,
  // however many digits come. Reading stops at the first non-digit, so "12x" gives 12.
  for (; i < s.size() && std::isdigit((unsigned char)s[i]); i++) v = std::min<int64_t>(v * 10 + (s[i] - '0'), 1 << 30);
  return int32_t(neg ? -v : v);
}

// Pads on the left and never cuts: width 5 turns -16 into two blanks and "-16", while a longer
// number keeps its full length.
std::string padnum(int64_t v, int width) {
  std::string s = std::to_string(v);
  return s.size() < size_t(width) ? std::string(width - s.size(), ' ') + s : s;
}

// The caption as stored: under language 2 a caption of odd byte length gets one blank.
void setcaptiontext(CTYPE& to, const char* caption) {
  std::string c = caption ? caption : "";
  if (win.language == 2 && c.size() % 2 == 1) c += ' ';
  ctypeset(to, c.c_str());
}

}  // namespace

void scrregioninit(SCREENREGION& r) {
  r = SCREENREGION();
}
void scrregionfree(SCREENREGION& r) { ctypefree(r.text); }
void scrregioncopy(SCREENREGION& to, const SCREENREGION& from) {
  to.top = from.top;
  to.left = from.left;
  to.bottom = from.bottom;
  to.right = from.right;
  to.x = from.x;
  to.y = from.y;
  to.width = from.width;
  to.height = from.height;
  to.text = from.text;
}

// Splits the text into 14 pieces: five integers, eight byte values and the face name. A text
// without a comma is replaced whole by the default font. Missing pieces stay empty and read as 0,
// so "-20,10" gives height -20, width 10, zeros for the rest and an empty face.
LOGFONT logfontparse(const char* text) {
  if (!text || !std::strchr(text, ',')) text = PDEFAULTFONT;
  std::string s = text;
  std::string pieces[14];
  size_t start = 0;
  for (int i = 0; i < 14; i++) {
    if (start > s.size()) break;
    // The fourteenth piece takes the whole rest of the text, so a comma in the face name does not
    // split it.
    size_t comma = i == 13 ? std::string::npos : s.find(',', start);
    pieces[i] = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // One past the end marks that no comma was left and stops the loop. A start equal to the size
    // is still valid: the text ended in a comma and the last piece is empty.
    start = comma == std::string::npos ? s.size() + 1 : comma + 1;
  }
  LOGFONT f;
  f.height = pieceint(pieces[0]);
  if (f.height == 0) f.height = -16;
  f.width = pieceint(pieces[1]);
  f.escapement = pieceint(pieces[2]);
  f.orientation = pieceint(pieces[3]);
  f.weight = pieceint(pieces[4]);
  uint8_t* bytes[] = {&f.italic, &f.underline, &f.strikeout, &f.charset, &f.outprecision,
                      &f.clipprecision, &f.quality, &f.pitchfamily};
  for (int i = 0; i < 8; i++) *bytes[i] = uint8_t(pieceint(pieces[5 + i]));
  std::string face = pieces[13];
  while (!face.empty() && face.front() == ' ') face.erase(face.begin());
  std::memset(f.face, 0, sizeof f.face);
  // At most one byte less than the field is copied into the zeroed array, so the face name stays
  // terminated.
  std::memcpy(f.face, face.data(), std::min(face.size(), sizeof f.face - 1));
  return f;
}

// Writes the pieces in the order logfontparse reads them. The padded form reads back the same,
// because pieceint skips leading blanks.
CTYPE logfonttext(const LOGFONT& f, bool blanks) {
  int64_t nums[5] = {f.height, f.width, f.escapement, f.orientation, f.weight};
  uint8_t bytes[8] = {f.italic, f.underline, f.strikeout, f.charset, f.outprecision, f.clipprecision, f.quality, f.pitchfamily};
  std::string s;
  for (auto n : nums) s += (blanks ? padnum(n, 5) : std::to_string(n)) + ",";
  for (auto b : bytes) s += (blanks ? padnum(b, 3) : std::to_string(b)) + ",";
  s += std::string(f.face, strnlen(f.face, sizeof f.face));
  return CTYPE(s.c_str());
}

CTextScreenWnd::CTextScreenWnd() : m_keyLists(0), m_details(0), m_items(0), m_vars(0) {}

CTextScreenWnd* CTextScreenWnd::fromplatform(uint32_t id) {
  auto it = registry().find(id);
  return it == registry().end() ? nullptr : it->second;
}

uint32_t CTextScreenWnd::paneid() const { return m_pane ? m_pane->id() : 0; }

// Tells just that the window names a table, not that the table is still open; callers check
// aliasarea before selecting it.
bool CTextScreenWnd::hastable() const { return m_alias.text && *m_alias.text && m_source == 0; }

// Rows left for text once the frame and heading are taken off. Style 1 with top 2, text bottom 12
// and no heading rows gives 12 - 2 - 1 = 9; more than two heading rows cost one row more.
int CTextScreenWnd::textrows() const {
  switch (m_style) {
    case 0: case 1: case 2: return m_textBottom - m_top - (m_headRows > 2 ? 2 : 1);
    case 3: case 4: return m_textBottom - m_top - 3;
    default: return m_textBottom - m_top + 1;
  }
}

int CTextScreenWnd::textcols() const {
  if (m_style <= 4) return m_right - m_left - 2;
  if (m_style == 5) return m_right - m_left + 2;
  return m_right - m_left + 1;
}

void CTextScreenWnd::flash(bool active) {
  if (m_hwnd) pui().winflash(m_hwnd, active);
}

// Sets up state alone; no platform window exists until CreateFrame. The window is already
// win.current when this returns, so one that is then given up must still be destroyed to leave the
// stack.
void CTextScreenWnd::OpenWindow(int top, int left, int bottom, int right, uint8_t style,
                                uint8_t browsesetting, const char* menutext, uint8_t menurows,
                                uint8_t menukind, uint8_t buttonstyle, const char* caption,
                                uint8_t headrows, uint8_t hscroll, uint8_t vscroll,
                                uint8_t menupos, const char* fonttext) {
  m_above = nullptr;
  m_shadow = sysvar.shadow;
  // Default box from the main window's view.
  if (CTextScreenWnd* mw = win.main) {
    // Style 6 may be a single row or column, so equal edges are accepted there; for the other
    // styles equal edges already count as no box, and the main window's view is used.
    if (style == 6) {
      if (top > bottom) { top = mw->m_viewTop; bottom = mw->m_viewBottom; }
      if (left > right) { left = mw->m_viewLeft; right = mw->m_viewRight; }
    } else {
      if (top >= bottom) { top = mw->m_viewTop; bottom = mw->m_viewBottom; }
      if (left >= right) { left = mw->m_viewLeft; right = mw->m_viewRight; }
    }
  }
  if (win.current && win.current != win.main && style != 6) win.current->flash(false);
  // Push.
  m_below = win.current;
  if (win.current) win.current->m_above = this;
  win.current = this;
  // Reset.
  m_fixed = m_editState = m_zoom = m_mode = m_buttonMenuOn = m_hasImageButtons = m_scrollKeys = 0;
  m_stretchBottom = m_stretchRight = 0;
  m_painting = 0;
  m_hasCaret = 0;
  m_cursorRow = m_cursorCol = 0;
  m_viewTop = m_viewLeft = m_viewBottom = m_viewRight = 0;
  m_posX = m_posY = m_pixWidth = m_pixHeight = 0;
  m_placeKnown = 0;
  // MakeCurrent goes back to a saved record from 1 up, so -1 means there is none yet.
  m_savedRecno = -1;
  m_batchSave = -1;
  m_paintEnabled = m_pageState = m_scrollEnabled = 1;
  m_browseRefill[0] = 0;
  m_browseRefill[1] = 1;
  m_mediaKind = ' ';
  m_top = top;
  m_left = left;
  m_bottom = bottom;
  m_right = right;
  m_style = style;
  m_hScroll = hscroll && sysvar.scoreh;
  m_vScroll = vscroll && sysvar.scorev;
  m_menuAtTop = menupos == 1 ? 1 : 2;
  if (bottom - top < 4 && style < 6 && win.main) m_top = win.main->m_viewTop;
  // The smallest text bottom that still leaves room for text. It is compared further down, where
  // the menu rows are taken off the box.
  int mintext = style <= 2 ? m_top + 2 : style <= 4 ? m_top + 3 : m_top;
  // Font.
  if (style == 6 && m_below) m_logFont = m_below->m_logFont;
  else m_logFont = logfontparse(fonttext);
  // With no main window yet, this window's caption also becomes the main title.
  if (!win.main) setcaptiontext(win.maintitle, caption);
  m_font = m_logFont;
  int w = 0, h = 0, xw = 0, xh = 0;
  pui().measure(m_font, "\xA4\xA4", &w, &h);   // the two-byte character "中"
  pui().measure(m_font, "X", &xw, &xh);          // a font without Chinese has wider Latin letters
  // A cell is one byte wide, so a two-byte character spans two cells. Half its width is rounded
  // up: 17 pixels give 9, but an "X" of 10 pixels makes the cell 10.
  m_cellWidth = std::max({1, (w + 1) / 2, xw});
  m_cellHeight = std::max(1, h + sysvar.linegap);
  if (style <= 5) {
    m_browseSetting = browsesetting;
    m_menuKind = menukind;
    m_buttonStyle = buttonstyle;
    m_menuLines = menurows;
    // The menu.
    std::string mt = menutext ? menutext : "";
    bool menu = !mt.empty();
    // For a text with this header, a "2" anywhere in it decides: kinds 1 and 4 then get no menu,
    // while kinds 2 and 5 get none when the "2" is missing. A text without the header keeps its
    // menu under these four kinds.
    bool header = mt.rfind("1\t\t\t\t", 0) == 0;
    if (menukind == 1 || menukind == 4) {
      if (header && mt.find('2') != std::string::npos) menu = false;
    } else if (menukind == 2 || menukind == 5) {
      if (header && mt.find('2') == std::string::npos) menu = false;
    } else {
      menu = false;
      m_menuKind = 0;
      m_menuLines = 0;
    }
    m_userMenu = nullptr;
    if (menu && winhooks.buildmenu)
      m_userMenu = winhooks.buildmenu(mt.c_str(), menukind == 4 || menukind == 5, m_menuLines);
    // Without a menu from the hook no rows may stay reserved, or the text area computed below
    // would lose them for nothing.
    if (!m_userMenu || m_menuLines == 0) m_menuLines = 0;
    setcaptiontext(m_caption, caption);
    m_headRows = headrows;
    m_keyMode = 0;
    m_relationCode = 0;
    m_curItem = 0;
    m_geometryChanged = 0;
    m_browseRedraw = 1;
    m_areaMode = '0';
    int rows = m_menuLines;
    // The menu gets rows only if enough text remains. In style 1 with top 0, mintext is 2: bottom
    // 10 with 2 menu rows puts the text bottom at 7, but bottom 4 would leave 1, so the text keeps
    // the whole box.
    if (rows == 0 || bottom - rows - 1 < mintext) m_textBottom = m_bottom;
    else m_textBottom = style <= 4 ? m_bottom - rows - 1 : m_bottom - rows;
  } else {
    m_textBottom = m_bottom;
    m_userMenu = nullptr;
    setcaptiontext(m_caption, caption);
  }
}

void CTextScreenWnd::CreateFrame(PWINKIND kind, uint32_t parent, PRECT frame, uint32_t flags) {
  m_hwnd = pui().wincreate(kind, parent, frame, flags, ctypetext(m_caption));
  // Registered under the frame id now and the pane id below, so that fromplatform finds the window
  // from a message to either.
  registry()[m_hwnd] = this;
  PRECT c = pui().winclient(m_hwnd);
  m_pane = new CTextPaneWnd(this);
  uint32_t pflags = PWF_PANE | PWF_VISIBLE | (m_hScroll ? uint32_t(PWF_HSCROLL) : 0u) | (m_vScroll ? uint32_t(PWF_VSCROLL) : 0u);
  m_pane->CreatePane(m_hwnd, c, pflags);
  registry()[m_pane->id()] = this;
  pui().setcellsize(m_pane->id(), m_cellWidth, m_cellHeight);
  PRECT r = pui().winrect(m_hwnd);
  m_posX = r.left;
  m_posY = r.top;
  m_pixWidth = r.width();
  m_pixHeight = r.height();
  // The pane learns its size at once, as a created window does.
  PRECT pc = pui().winclient(m_pane->id());
  m_pane->OnSize(pc.width(), pc.height());
  CreatePanes();
}

// Brings the window to the top of the stack and goes back to the record it was left on. The record
// of the window being left is saved first, before relations or filters can move it.
void CTextScreenWnd::MakeCurrent(bool redisplay) {
  CTextScreenWnd* cur = win.current;
  bool bound = cur && cur->hastable() && aliasarea(ctypetext(cur->m_alias));
  if (bound) {
    areaselectalias(ctypetext(cur->m_alias));
    cur->m_savedRecno = int32_t(currecno());
  }
  // Nothing above means the window is already on top; the call has then just refreshed the saved
  // record number.
  if (!m_above) return;
  // the window left takes its related areas along (a child window then shows what belongs to
  // its record)
  if (bound && cur->m_relationCode) relationsync(false, 0, true);
  if (cur && cur != win.main && m_style != STYLE_INNER) cur->flash(false);
  // Unlink and push on top.
  if (m_below) m_below->m_above = m_above;
  m_above->m_below = m_below;
  m_below = win.current;
  m_above = nullptr;
  if (win.current) win.current->m_above = this;
  win.current = this;
  if (m_hwnd) {
    pui().winraise(m_hwnd);
    pui().winshow(m_hwnd, PS_SHOW);
  }
  if (this != win.main && m_style != STYLE_INNER) flash(true);
  menushowpulldown(this);
  // 0 leaves the picture alone, 1 refreshes it, 2 has a browse build its page again from the
  // record.
  int refresh = 0;
  if (hastable() && aliasarea(ctypetext(m_alias))) {
    areaselectalias(ctypetext(m_alias));
    if (m_savedRecno >= 1 && !sysvar.genswt) {
      // a browse of rows in its own order refreshes (its page built again from the record when
      // a relation moved it or scopes it); a record-mode browse, as a view, goes back
      if (m_mode == 2 && m_keyMode == 0) refresh = int32_t(currecno()) != m_savedRecno || *curscopetop() ? 2 : 1;
      else curgoto(m_savedRecno);
      // A saved record serves once. Cleared, it cannot pull the pointer back on a later call
      // unless it is saved again.
      m_savedRecno = 0;
    }
  }
  if (winhooks.applyfilter) winhooks.applyfilter(this, redisplay);
  if (refresh) RefreshWindow(refresh);
}

namespace {

// A form bound to a table (its own, else the current one) that shows not one record.
bool notablerecord(const CTextScreenWnd* w) {
  if (w->m_source != 0) return false;
  if (w->hastable()) {
    if (!aliasarea(ctypetext(w->m_alias))) return false;
    areaselectalias(ctypetext(w->m_alias));
  }
  if (!arealist.cur) return false;   // a form of variables only
  if (curreccount() == 0) return true;
  // Standing on a record proves there is one. At the end of file the table may still hold records,
  // so the top is tried: end of file there too means none can be reached. The pointer then goes
  // back, but the window's area stays selected.
  if (!cureof()) return false;
  uint32_t rec = currecno();
  curgotop();
  bool none = cureof();
  curgoto(int32_t(rec));
  return none;
}

}  // namespace

int CTextScreenWnd::RunWindow(int argument) {
  // Mode 0 has no content to run, so the key loop flag and the display are not touched.
  if (m_mode == 0) return 0;
  uint8_t keyloop = win.keyloop;
  win.keyloop = 1;
  if (m_hwnd && !pui().winvisible(m_hwnd)) pui().winshow(m_hwnd, PS_NOACTIVATE);
  // Runs the paints already queued, so that the window shows its content before a loop starts
  // waiting for keys.
  consoleupdate(this);
  int result = 0;
  if (m_mode == 2) {
    if (m_source == 2 && m_userMenu) result = winhooks.menuloop ? winhooks.menuloop(this) : 0;
    else if (m_source != 2 && winhooks.runbrowse) result = winhooks.runbrowse(this, argument);
  } else if (!m_userMenu) {
    // a form without a menu over a table without records has nothing to READ: it takes new
    // records until Esc, or its first record could never be entered
    if (notablerecord(this)) AddRecordCmd(1, 0);
    else if (winhooks.readscreen) winhooks.readscreen(this, 1, 0, 255);
  } else if (winhooks.menuloop) {
    result = winhooks.menuloop(this);
  }
  win.keyloop = keyloop;
  return result;
}

// Redisplays the window without making it current for good: win.current, the caret state and the
// cursor cell are put back. The table area selected here is not, so a caller that needs its own
// area must select it again.
void CTextScreenWnd::RefreshWindow(int flag) {
  CTextScreenWnd* saved = win.current;
  int caret = win.caretstate;
  int row = m_cursorRow, col = m_cursorCol;
  win.current = this;
  if (hastable() && aliasarea(ctypetext(m_alias))) areaselectalias(ctypetext(m_alias));
  if (winhooks.applyfilter) winhooks.applyfilter(this, false);
  m_pageState = 1;
  if (m_mode == 1) {
    if (m_userMenu && m_menuLines == 0) {
      RedrawContent(true);   // the lines, then the items over them
      if (winhooks.showitems) winhooks.showitems(this, false);
    } else if (winhooks.showitems) {
      winhooks.showitems(this, flag == 1);
    } else {
      RedrawContent(true);
    }
    if (hastable()) m_openRecno = int32_t(currecno());
  } else if (m_mode == 2) {
    m_browseRefill[0] = flag == 2;   // a linked child: its page follows the parent's record
    m_browseRefill[1] = 1;
    // With flag 2 the page is drawn at once. In either case the pane is then invalidated without
    // erasing, and the paint that follows goes through OnPaint.
    m_painting = -1;
    if (flag == 2) DrawContent();
    if (m_pane) pui().invalidate(m_pane->id(), false);
  }
  m_cursorRow = row;
  m_cursorCol = col;
  win.current = saved;
  win.caretstate = caret;
  // Evaluated after the refresh, so that a title built from fields can follow the record now
  // shown.
  if (m_titleExpr.text && *m_titleExpr.text) {
    setcaptiontext(m_caption, evaltext(m_titleExpr.text, 'A'));
    if (m_hwnd) pui().winsetcaption(m_hwnd, ctypetext(m_caption));
  }
}

// Draws with the window's own table selected, then returns to the caller's area. Under genswt the
// selection is left as it stands.
void CTextScreenWnd::RedrawContent(bool full) {
  int area = areanum();
  if (hastable() && !sysvar.genswt && aliasarea(ctypetext(m_alias))) areaselectalias(ctypetext(m_alias));
  if (full) DrawContent();
  areaselect(area);
}

// The status cell is refreshed for any code; the bars move for code 2 alone. Fractions count in
// browse mode only, scaled to 10000: 0.25 sets the thumb at 2500.
int CTextScreenWnd::UpdateScrollBars(int code, int, double vfraction, double hfraction) {
  if (sysvar.promptscore) {   // the current area's status in the status bar's first cell
    if (CStatusCellWnd* k = statuscell(1)) {
      CTYPE st = areastatus();
      k->SetStatusText(ctypetext(st), STATUSFORMAT);
    }
  }
  if (code != 2 || !m_pane) return 0;
  uint32_t p = m_pane->id();
  if (m_mode == 1) {
    if (m_scrollKeys) {
      // The thumb stays in the middle, since a window that scrolls by keys gives no position to
      // show.
      if (m_hScroll) pui().winscrollbar(p, false, 0, 10000, 5000);
      if (m_vScroll) pui().winscrollbar(p, true, 0, 10000, 5000);
    } else if (this != win.main) {
      // The furthest first column, with the view bounds inclusive. A content 100 wide in a view
      // from 0 to 79 gives 100 - 79 = 21. Below 1 everything fits and the thumb stays at 0.
      int hmax = contentwidth() - (m_viewRight - m_viewLeft);
      int vmax = contentheight() - (m_viewBottom - m_viewTop) - 1;
      if (m_hScroll) pui().winscrollbar(p, false, 0, std::max(0, hmax), hmax < 1 ? 0 : firstcol());
      if (m_vScroll) pui().winscrollbar(p, true, 0, std::max(0, vmax), vmax < 1 ? 0 : firstrow());
    }
  } else if (m_mode == 2) {
    if (m_hScroll) pui().winscrollbar(p, false, 0, 10000, int(hfraction * 10000));
    if (m_vScroll) pui().winscrollbar(p, true, 0, 10000, int(vfraction * 10000));
  }
  return 0;
}

// Draws count cells of one row in the current colours, one byte of text to a cell. A negative
// colour number draws nothing, and a negative count is taken as 0 text bytes. The kind picks the
// background fill and the lines around the cells.
void CTextScreenWnd::DrawCells(int row, int column, const char* text, int count, int kind) {
  if (!text || win.colorno < 0 || !m_pane) return;
  uint32_t pane = m_pane->id();
  bool caret = m_hasCaret && win.caretstate;
  // The caret is hidden while the cells under it change and shown again at the end; a return added
  // in between would leave it hidden.
  if (caret) pui().caret(pane, PC_HIDE, 0, 0, 0, 0);
  int gap = sysvar.linegap;
  int n = std::min<int>(int(std::strlen(text)), std::max(count, 0));
  int cw = m_cellWidth, chh = m_cellHeight;
  int x = cw * column;
  // Rows start below a strip as high as the line gap, except in an inner window. OnSize takes the
  // same gap off the height, so the two must agree.
  int y = chh * row + (m_style == STYLE_INNER ? 0 : gap);
  PCOLOR bg = curbgcolor(), fg = curfgcolor();
  if (kind == 3) {
    pui().fillrect(pane, PRECT{x - 1, y, x + 1 + cw * count, y + chh}, bg);
  } else if (kind == 5) {
    pui().fillrect(pane, PRECT{x, y, x + cw * count, y + chh}, bg);
  } else if (n < count) {
    int top = y + 1, bottom = y + chh - gap + 1;
    if (gap < 2) { top--; bottom--; }
    // Clears just the cells after the text, whose own cells drawcells paints with the background.
    // With cells 8 wide, column 2, count 10 and 4 bytes of text, the fill runs from x 48 to 96.
    pui().fillrect(pane, PRECT{x + cw * n, top, x + cw * count, bottom + 1}, bg);
  }
  if (n > 0) pui().drawcells(pane, x, gap >= 2 ? y + 1 : y, cw, chh, text, n, fg, bg, m_font);
  int x2 = x + cw * count;
  int y2 = gap < 2 ? y + chh - 1 : y + chh - gap + 1;
  if (kind == 1 || kind == 2) {
    PCOLOR up = palettecolor(sysvar.boxupcolor), dn = palettecolor(sysvar.boxdncolor);
    // Kinds 1 and 2 draw the same box; swapping the two edge colours turns a raised look into a
    // sunken one.
    if (kind == 2) std::swap(up, dn);
    pui().drawline(pane, x - 1, y2, x - 1, y, up);
    pui().drawline(pane, x - 1, y, x2, y, up);
    pui().drawline(pane, x2, y + 1, x2, y2, dn);
    pui().drawline(pane, x2, y2, x, y2, dn);
  }
  if (gap < 2 && kind == 8) pui().drawline(pane, x - 1, y, x2, y, palettecolor(sysvar.boxupcolor));
  if (gap < 2 && kind == 9) pui().drawline(pane, x - 1, y, x2, y, palettecolor(sysvar.boxdncolor));
  if (caret) pui().caret(pane, PC_SHOW, 0, 0, 0, 0);
}

SCREENREGION CTextScreenWnd::SaveScreenRegion() const {
  SCREENREGION r;
  // A zoomed or minimized window reports the cell box it will return to, but the pixel position
  // and size come from the current fields in both cases.
  bool saved = m_zoom != ZOOM_NORMAL;
  r.top = int16_t(saved ? m_restoreTop : m_top);
  r.left = int16_t(saved ? m_restoreLeft : m_left);
  r.bottom = int16_t(saved ? m_restoreBottom : m_bottom);
  r.right = int16_t(saved ? m_restoreRight : m_right);
  r.x = int16_t(m_posX);
  r.y = int16_t(m_posY);
  r.width = int16_t(m_pixWidth);
  r.height = int16_t(m_pixHeight);
  return r;
}

void CTextScreenWnd::growframe(int dw, int dh) {
  if (!m_hwnd) return;
  PRECT r = pui().winrect(m_hwnd);
  r.right += dw;
  r.bottom += dh;
  pui().winsetrect(m_hwnd, r);
  // The panes are fitted to the frame here, because changing the frame's rectangle alone does not
  // tell them their new place.
  LayoutPanes();
}

// Releases the bars, the menu and the platform windows. Each handle is cleared once released, so
// the destructor can call this again after an earlier close. The pane object itself stays until
// the destructor.
void CTextScreenWnd::OnClose() {
  if (m_statusBar) {
    delete m_statusBar;
    m_statusBar = nullptr;
    if (this == win.main) statuscellattach(false);
  }
  delete m_menuBar;
  m_menuBar = nullptr;
  delete m_savedMenuBar;   // the own pane hidden under the OK/CANCEL/HELP bar
  m_savedMenuBar = nullptr;
  delete m_buttonBar;
  m_buttonBar = nullptr;
  if (m_sysMenu) pui().menudestroy(m_sysMenu);
  m_sysMenu = 0;
  if (!m_hwnd) return;
  // The ids go before the platform window does, so messages still queued for it find no window in
  // consoledispatch and are dropped.
  registry().erase(m_hwnd);
  if (m_pane) registry().erase(m_pane->id());
  pui().windestroy(m_hwnd);   // the pane goes with its parent
  m_hwnd = 0;
}

CTextScreenWnd::~CTextScreenWnd() {
  // A window closed from within the stack comes to the top first, which saves the record of the
  // one it covers and lets the unlinking below hand over to a proper neighbour.
  if (win.current != this && m_hwnd) MakeCurrent(false);
  if (m_userMenu && winhooks.deletemenu) winhooks.deletemenu(m_userMenu);
  if (m_savedUserMenu && winhooks.deletemenu) winhooks.deletemenu(m_savedUserMenu);
  m_userMenu = m_savedUserMenu = nullptr;
  if (m_hasCaret && m_pane) pui().caret(m_pane->id(), PC_DESTROY, 0, 0, 0, 0);
  OnClose();
  itemframeclose(this);
  if (itemctlhooks.close) itemctlhooks.close(this);
  if (itembuttonhooks.close) itembuttonhooks.close(this);
  // Deleted after OnClose, which still needs the pane's id to clear the registry.
  delete m_pane;
  m_pane = nullptr;
  // Unlink from the stack wherever the window stands.
  CTextScreenWnd* below = m_below;
  // Without a platform window the step to the top was skipped, so the window may still have
  // neighbours on both sides to join.
  if (m_above) m_above->m_below = m_below;
  if (m_below) m_below->m_above = m_above;
  if (win.current == this) {
    win.current = below;
    if (below && below->m_style != CTextScreenWnd::STYLE_INNER) {
      if (below != win.main && m_style != STYLE_INNER) below->flash(true);
      menushowpulldown(below);
    }
  }
  // Every process-wide reference to this window goes.
  if (win.main == this) win.main = nullptr;
  if (win.zoomed == this) win.zoomed = nullptr;
  if (win.switchtarget == this) win.switchtarget = nullptr;
  if (win.modulewindow == this) win.modulewindow = nullptr;
  if (win.escape == this) win.escape = nullptr;
  if (win.closing == this) {   // it closed by itself: its Esc is not for the next window
    win.closing = nullptr;
    win.closeinedit = 0;
  }
  // A last sweep by pointer, catching an id that OnClose did not erase by its key.
  for (auto it = registry().begin(); it != registry().end();)
    it = it->second == this ? registry().erase(it) : std::next(it);
  win.loginscreen = 0;
}

// Returns false when the message is used up here and true when it is left for the caller. The
// order matters: the echo, the item controls and the value list see a message before the window it
// is addressed to.
bool consoledispatch(const PMSG& m) {
  if (win.echo && win.echo->OnMessage(m)) return false;
  if (itemctlhooks.message && itemctlhooks.message(m)) return false;   // picture and media panes
  if (itemframemessage(m)) return false;                                // an item's value list
  switch (m.kind) {
    case PM_PAINT: case PM_SIZE: case PM_MOVE: {
      CTextScreenWnd* w = CTextScreenWnd::fromplatform(m.window);
      if (!w) return false;   // a window that died
      bool pane = w->m_pane && w->m_pane->id() == m.window;
      if (m.kind == PM_PAINT) {
        if (pane) w->m_pane->OnPaint(m.key != 0, m.rect);
      } else if (m.kind == PM_SIZE) {
        // The size the window has now: a message queued before a later change is stale.
        PRECT c = pui().winclient(m.window);
        if (pane) w->m_pane->OnSize(c.width(), c.height());
        else if (w->m_pane) w->OnFrameSize(c.width(), c.height());
      } else if (!pane) {
        w->OnMove(m.x, m.y);
      }
      return false;
    }
    case PM_COMMAND: case PM_SYSCOMMAND: case PM_MENUSELECT: case PM_VSCROLL: case PM_HSCROLL:
    case PM_SYSKEYDOWN: case PM_ACTIVATE:
      return !windowmessage(m);
    case PM_QUERYENDSESSION:   // agreed: the program ends at the next poll, as on a termination request
      if (!win.main || win.main->OnQueryEndSession()) appterminaterequest();
      return false;
    case PM_IMEREPORT: {
      CTextScreenWnd* w = CTextScreenWnd::fromplatform(m.window);
      // A report for an unknown window goes to the current window, or else to the main one, so
      // that input text is not lost.
      if (!w) w = win.current ? win.current : win.main;
      if (w) w->OnImeReport(m.key, m.ch);
      return false;
    }
    case PM_ERASE:
      return false;
    case PM_NONE:
      return false;
    case PM_LBUTTONDOWN:   // a control's click first (buttons, dialogs), then the frames and menus
      if (winhooks.button && winhooks.button(m)) return false;
      if (winhooks.control && winhooks.control(m)) return false;
      return !windowmessage(m);
    case PM_LBUTTONUP: case PM_MOUSEMOVE:
      if (winhooks.button && winhooks.button(m)) return false;
      return true;
    default:
      return true;
  }
}

// Empties the queue, merges this pane's paints into a single one and posts the rest back in their
// order. Three queued paints cost one redraw, with the background erased first if one of them
// asked for it without a band.
void consoleupdate(CTextScreenWnd* w) {
  if (!w || !w->m_pane) return;
  // Run the paints queued for this pane now; other messages keep their order.
  std::vector<PMSG> keep;
  PMSG m;
  bool erase = false, paint = false;
  pui().processevents();
  while (pmsgtake(m)) {
    if (m.kind == PM_PAINT && m.window == w->m_pane->id()) {
      paint = true;
      bool band = m.rect.width() > 0 && m.rect.height() > 0;
      if (m.key && band) w->m_pane->OnEraseBkgnd(m.rect);   // a band the pane never had
      else erase = erase || m.key;
    } else {
      keep.push_back(m);
    }
  }
  // Posted back before painting, so that messages the paint itself causes queue up behind the
  // older ones.
  for (auto& k : keep) pmsgpost(k);
  if (paint) w->m_pane->OnPaint(erase);
}
