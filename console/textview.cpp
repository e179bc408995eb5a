// The text view window: its creation and its lines.
#include "console/textview.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/colour.h"
#include "console/editrules.h"
#include "console/textpane.h"
#include "console/winstate.h"
#include "core/textlist.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"

VIEWHOOKS viewhooks;

CTextViewWnd::CTextViewWnd() : m_lines(0) {}

namespace {

std::vector<std::string> linesof(const ARRAY& a) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < a.count; i++) v.push_back(arraytext(a, i));
  return v;
}

}  // namespace

// The body runs before m_lines is destroyed, so the lines can still be copied out for the cut
// buffer.
CTextViewWnd::~CTextViewWnd() {
  // A marked block of this window stays in the cut buffer as lines.
  if (cutbuffer.owner == this) editblockrelease(this, linesof(m_lines));
  if (m_backPictureWnd && viewhooks.backfree) viewhooks.backfree(this);
}

// The box, style, scroll flags and cell size must be set beforehand, as the frame is computed from
// them. The first window becomes the main one; later ones become an inner window, a popup
// (placement 2) or a child of the main pane, tested in that order.
void CTextViewWnd::CreateTextView(CTYPE& text, int colourno, CTYPE* itemtext, int longestjoin,
                                  int colourflags, const char* alias, int32_t record,
                                  const char* backpicture, uint8_t placement) {
  m_mode = 1;
  m_textColor = colourno;
  // With bit 0x80 set the window takes colourno; otherwise the flags are the number themselves, so
  // 0x03 gives 3.
  m_colorNo = uint8_t((colourflags & 0x80) ? colourno : colourflags);
  m_longestJoin = longestjoin;
  // Lines: owned copies, kept whole, the source text emptied.
  splitarray(text.text, m_lines, std::max<int>(512, int(text.text ? std::strlen(text.text) : 0) + 1));
  for (uint32_t i = 0; i < m_lines.count; i++) {
    std::string line = arraytext(m_lines, i);
    arraysetstr(m_lines, line.c_str(), i);
  }
  // Freed only after the loop has stored each line again from a copy of its own.
  ctypefree(text);
  m_longest = 0;
  for (uint32_t i = 0; i < m_lines.count; i++) m_longest = std::max<int>(m_longest, int(std::strlen(arraytext(m_lines, i))));
  if (itemtext) {
    if (viewhooks.loaditems) viewhooks.loaditems(this, itemtext);
    m_scrollKeys = 1;
  }
  if (alias && *alias && areaselectalias(alias) == 0) {
    ctypeset(m_alias, alias);
    m_relationCode = m_source == 0 ? 1 : 0;
    if (record > 0) curgoto(record);
    // Without a record number, or when the record is deleted or past the end, the window opens at
    // the top. m_openRecno is read afterwards, so it holds the record really reached.
    if (record <= 0 || curdeleted() || cureof()) curgotop();
    m_openRecno = int32_t(currecno());
  }
  ctypeset(m_backPicture, backpicture ? backpicture : "");
  m_firstLine = m_firstCol = m_curLine = m_curCol = 0;
  m_modified = 0;
  m_cut = 0;
  m_blockState = 0;
  if (cutbuffer.owner == this) cutbuffer.state = CUTNONE;
  m_drawn = false;

  int gap = sysvar.linegap;
  if (!win.main) {
    // The main window: top-level, maximised, or centred at its cells' size for a stand-alone
    // screen.
    win.main = this;
    int sw = 0, sh = 0;
    pui().screensize(&sw, &sh);
    PRECT frame{0, 0, sw, sh};
    if (win.loginscreen) {
      // The box edges are inclusive: columns 0 to 79 at 8 pixels give 640, plus the two frame
      // sides.
      int w = (m_right - m_left + 1) * m_cellWidth + 2 * PFRAME;
      int h = (m_bottom - m_top + 1) * m_cellHeight + gap + 2 * PFRAME + PCAPTION;
      frame = PRECT{(sw - w) / 2, (sh - h) / 2, (sw - w) / 2 + w, (sh - h) / 2 + h};
    }
    m_hScroll = m_vScroll = 0;
    CreateFrame(PW_TOP, 0, frame, PWF_CAPTION | PWF_FRAME | PWF_SIZABLE | PWF_VISIBLE);
    if (!win.loginscreen) {
      pui().winshow(frameid(), PS_MAXIMIZE);
      m_zoom = ZOOM_NORMAL;
    }
  } else if (m_style == STYLE_INNER && m_below && m_below->paneid()) {
    CTextScreenWnd* b = m_below;
    // An inner window is placed in the cells of the window below it, not in its own.
    PRECT r{m_left * b->m_cellWidth, m_top * b->m_cellHeight + gap, (m_right + 1) * b->m_cellWidth,
            (m_bottom + 1) * b->m_cellHeight + gap};
    PRECT pc = pui().winclient(b->paneid());
    // A remainder smaller than one cell is taken into the window: with 8-pixel cells, a pane
    // ending at 645 and a box ending at 640, the right edge moves to 645. A box reaching past the
    // pane is cut back to it.
    if (m_stretchRight && pc.right - r.right < b->m_cellWidth) r.right = pc.right;
    if (m_stretchBottom && pc.bottom - r.bottom < b->m_cellHeight) r.bottom = pc.bottom;
    CreateFrame(PW_CHILD, b->paneid(), r, PWF_VISIBLE);
  } else if (placement == 2) {
    int sw = 0, sh = 0;
    pui().screensize(&sw, &sh);
    // On a 1024 by 768 screen this gives the rectangle 100, 75 to 924, 693.
    CreateFrame(PW_POPUP, 0, PRECT{100, 75, 100 + sw - 200, 75 + sh - 150},
                PWF_CAPTION | PWF_FRAME | PWF_SIZABLE | PWF_VISIBLE);
  } else {
    // A child of the main window's pane, sized for its cells.
    CTextScreenWnd* mw = win.main;
    int cols = std::max(1, textcols()), rows = std::max(1, textrows());
    bool framed = m_style <= 4;
    int w = cols * m_cellWidth + (m_vScroll ? PSCROLL : 0) + (framed ? 2 * PFRAME : 0);
    int h = rows * m_cellHeight + gap + (m_hScroll ? PSCROLL : 0) + (framed ? 2 * PFRAME + PCAPTION : 0);
    // The position counts in the main window's cells, while the size above counts in this window's
    // own.
    int x = m_left * mw->m_cellWidth, y = m_top * mw->m_cellHeight + gap;
    PRECT pc = pui().winclient(mw->paneid());
    // Moves the window left until it fits: with x 300, width 400 and a pane ending at 640, x
    // becomes 240. One wider than the pane starts at 0.
    if (x + w > pc.right) x = std::max(0, pc.right - w);
    if (y + h > pc.bottom) y = std::max(0, pc.bottom - h);
    CreateFrame(PW_CHILD, mw->paneid(), PRECT{x, y, x + w, y + h},
                (framed ? PWF_CAPTION | PWF_FRAME : 0) | PWF_VISIBLE);
    if (win.windowdisplay == 3 && m_style <= 5) {   // shown maximised over the main pane
      m_restoreTop = m_top;
      m_restoreLeft = m_left;
      m_restoreBottom = m_bottom;
      m_restoreRight = m_right;
      // The normal rectangle must be read before the frame is enlarged below, or there would be
      // nothing to restore to. The pane follows the frame, and OnSize then gets the pane's
      // measured size.
      m_restoreRect = pui().winrect(frameid());
      m_zoom = ZOOM_MAXIMIZED;
      win.zoomed = this;
      pui().winsetrect(frameid(), pc);
      pui().winsetrect(paneid(), pui().winclient(frameid()));
      PRECT c = pui().winclient(paneid());
      m_pane->OnSize(c.width(), c.height());
    }
  }
  m_curItem = -1;
  // Comes after CreateFrame, because paneid() is 0 until the pane exists.
  if (viewhooks.createitemcontrols) viewhooks.createitemcontrols(this);
  // Shown and updated at once: the background and the lines.
  if (m_pane) m_pane->OnPaint(true);
}

void CTextViewWnd::sized() {
  m_viewWidth = m_viewRight - m_viewLeft + 1;
  if (m_hScroll || m_vScroll) UpdateScrollBars(2, 0, 0, 0);
}

// Trailing blanks are dropped and each line, the last included, ends in CR LF: "ab  " and "c" give
// "ab", CR LF, "c", CR LF.
void CTextViewWnd::GetTextLines(CTYPE& result) {
  std::string out;
  bool empty = m_lines.count == 1 && !*arraytext(m_lines, 0);   // an empty text stays empty
  for (uint32_t i = 0; i < m_lines.count && !empty; i++) {
    std::string line = arraytext(m_lines, i);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\r\n";
  }
  ctypeset(result, out.c_str());
}

// One line of the list at a row of the page: its visible part in the text colour, blanks to
// the window's width.
void CTextViewWnd::drawline(int row, int line) {
  std::string s = arraytext(m_lines, uint32_t(line));
  size_t first = size_t(m_firstCol);
  // A first column on the trail byte of a pair starts one column earlier.
  for (size_t i = 0; i < s.size() && i < first;) {
    // The scan starts at the line's beginning because a trail byte can look like a lead byte. With
    // a pair at bytes 2 and 3 and a first column of 3, first becomes 2.
    size_t n = (unsigned char)s[i] >= 0x81 && i + 1 < s.size() ? 2 : 1;
    if (i + n > first) {
      first = i;
      break;
    }
    i += n;
  }
  std::string part = first < s.size() ? s.substr(first) : "";
  DrawCells(row, 0, part.c_str(), m_viewRight + 1, 0);
  if (m_viewKind == 1 && first == 0 && s.size() > 1 && s[0] == '.') {
    // A command line of the command window: the text after the "." in the enhanced pair.
    uint8_t mode = sysvar.stdmode;
    sysvar.stdmode = 8;
    DrawCells(row, 1, s.c_str() + 1, int(s.size()) - 1, 0);
    sysvar.stdmode = mode;
  }
  // The part inside the editor's marked block, in the enhanced pair.
  const CUTBUFFER& c = cutbuffer;
  // While only the first corner is set, the block is line1 alone, shown whole.
  if (c.owner != this || c.state == CUTNONE || line < c.line1 || line > (c.state == CUTCORNER ? c.line1 : c.line2))
    return;
  int from = 0, to = int(s.size());
  if (c.state == CUTMARKED && c.kind == BLOCKCOLUMNS) {
    from = editcharstart(s, c.col1);
    to = std::min<int>(int(s.size()), editcharstart(s, c.col2));
  }
  // Clips the part scrolled off to the left: with first 5 and a mark over bytes 3 to 8, four bytes
  // are drawn from column 0.
  from = std::max(from, int(first));
  if (to <= from) return;
  uint8_t mode = sysvar.stdmode;
  sysvar.stdmode = 8;
  std::string mark = s.substr(size_t(from), size_t(to - from));
  DrawCells(row, from - int(first), mark.c_str(), int(mark.size()), 0);
  sysvar.stdmode = mode;
}

void CTextViewWnd::SayIntoLines(int row, int col, const char* text) {
  if (m_mode != 1 || !text || row < 0 || col < 0) return;
  uint32_t line = uint32_t(m_firstLine + row);
  size_t at = size_t(m_firstCol + col);
  std::string s = line < m_lines.count ? arraytext(m_lines, line) : "";
  if (s.size() < at) s.resize(at, ' ');
  // Overwrites and lengthens the line where needed: "XY" at 2 in "abc" gives "abXY".
  s.replace(at, std::min(s.size() - at, std::strlen(text)), text);
  // Fills the gap up to the target line with empty lines, so no element in between is left unset.
  for (uint32_t i = m_lines.count; i < line; i++) arraysetstr(m_lines, "", i);
  arraysetstr(m_lines, s.c_str(), line);
  m_longest = std::max<int>(m_longest, int(s.size()));
}

namespace {

// Columns from..to (inclusive) of a line, blank-padded as far as the line reaches.
std::string piece(const std::string& s, size_t from, size_t to) {
  std::string p = from < s.size() ? s.substr(from, to - from + 1) : "";
  // The result is exactly as wide as the range: columns 2 to 5 of "abcd" give "cd" and two blanks.
  p.resize(to - from + 1, ' ');
  return p;
}

// The line with columns from..to replaced by text (as wide), trailing blanks cut.
std::string putpiece(std::string s, size_t from, const std::string& text) {
  if (s.size() < from + text.size()) s.resize(from + text.size(), ' ');
  s.replace(from, text.size(), text);
  // For a line of blanks only, the search answers npos, and npos + 1 is 0, so the whole line is
  // erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

void CTextViewWnd::ClearLines(int top, int left, int bottom, int right) {
  if (m_mode != 1 || bottom < top || right < left) return;
  top = std::max(top, 0);
  left = std::max(left, 0);
  std::string blanks(size_t(right - left + 1), ' ');
  for (int row = top; row <= bottom; row++) {
    uint32_t line = uint32_t(m_firstLine + row);
    // Rows past the last line hold no text, so clearing adds no lines.
    if (line >= m_lines.count) break;
    arraysetstr(m_lines, putpiece(arraytext(m_lines, line), size_t(m_firstCol + left), blanks).c_str(), line);
  }
}

// Moves the rectangle's text up by n rows; columns outside it stay. With rows 0 to 4 and n 2, rows
// 0 to 2 take the text of 2 to 4, and rows 3 and 4 become blank.
void CTextViewWnd::ScrollLines(int top, int left, int bottom, int right, int n) {
  if (m_mode != 1 || n <= 0 || bottom < top || right < left || top < 0 || left < 0) return;
  size_t from = size_t(m_firstCol + left), to = size_t(m_firstCol + right);
  auto text = [&](int row) {
    uint32_t line = uint32_t(m_firstLine + row);
    return line < m_lines.count ? std::string(arraytext(m_lines, line)) : std::string();
  };
  // Must run from the top down, so that each source row is read before it is overwritten.
  for (int row = top; row <= bottom; row++) {
    std::string moved = row + n <= bottom ? piece(text(row + n), from, to) : std::string(to - from + 1, ' ');
    uint32_t line = uint32_t(m_firstLine + row);
    for (uint32_t i = m_lines.count; i < line; i++) arraysetstr(m_lines, "", i);
    arraysetstr(m_lines, putpiece(text(row), from, moved).c_str(), line);
  }
}

void CTextViewWnd::DrawContent() {
  if (m_mode != 1) return;
  // a background picture stands in place of the lines; the items are drawn again over it
  if (ctypetext(m_backPicture)[0] && viewhooks.backdraw && viewhooks.backdraw(this)) {
    if (m_items.count) ShowItems(false);
    return;
  }
  int8_t no = win.colorno;
  uint16_t attr = win.colorattr;
  // A text colour of 0 or less keeps the colour in force.
  if (m_textColor > 0) setcolorno(m_textColor);
  uint8_t mode = sysvar.stdmode;
  if (m_style == STYLE_INNER) sysvar.stdmode = 8;
  for (int row = 0; row <= m_viewBottom; row++) {
    int line = m_firstLine + row;
    if (line >= int(m_lines.count)) break;
    if (m_lines.count == 1 && !*arraytext(m_lines, 0)) break;   // an empty text draws nothing
    drawline(row, line);
  }
  sysvar.stdmode = mode;
  win.colorattr = attr;
  win.colorno = no;
  if (m_items.count) ShowItems(false);   // a form: its items' values over its text
}

// The first call after CreateTextView only sets m_drawn, as the window was already painted at
// creation; later calls draw.
void CTextViewWnd::RedrawTextView() {
  if (m_mode != 1) return;
  if (!m_drawn) {
    m_drawn = true;
    return;
  }
  DrawContent();
}

// Repaints the cursor's line alone, if it is on the page. Unlike DrawContent, it draws in the
// colour and mode in force.
void CTextViewWnd::DrawTextLine() {
  int row = m_curLine - m_firstLine;
  if (row < 0 || row > m_viewBottom || m_curLine >= int(m_lines.count)) return;
  drawline(row, m_curLine);
}

// Makes the cursor's line at least length bytes long, creating it if absent, and never shortens
// it. The pointer is fetched after the store, so it refers to the padded text.
char* CTextViewWnd::PadLine(int length) {
  if (m_curLine >= int(m_lines.count)) arraysetstr(m_lines, "", uint32_t(m_curLine));
  std::string s = arraytext(m_lines, uint32_t(m_curLine));
  if (int(s.size()) < length) s.resize(size_t(length), ' ');
  arraysetstr(m_lines, s.c_str(), uint32_t(m_curLine));
  return const_cast<char*>(arraytext(m_lines, uint32_t(m_curLine)));
}
