// The browse window: opening, columns, the page of rows, drawing and totals. The key loop and
// editing are in modules/browsekeys.cpp.
#include "modules/browse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/colour.h"
#include "console/output.h"
#include "console/textpane.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "langcore/numtext.h"
#include "core/textlist.h"
#include "core/uitext.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/picture.h"
#include "lang/eval.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "langcore/picture.h"
#include "platform/pwin.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/indexbind.h"
#include "table/rules.h"

// Shows rows of a table or of a text as columns in a window. BrowseOpen reads the column
// definitions and switches, picks the starting record, makes the window and fills the first page;
// the moving methods then change the page and DrawContent lays out and draws it. In table mode
// m_rows holds the record numbers on the page and m_cursor is an index into it; in text mode the
// current line is m_first + m_cursor. Cells are evaluated on the table's current record, so
// drawing moves that record and has to put it back, and selectown must have selected the window's
// area first.
BROWSESET browseset;

namespace {

// A column's number, counted from 1, is kept as one byte in m_frozen and m_history. A limit above
// 255 would make two columns share a byte.
constexpr int MAXCOLUMNS = 254;
constexpr int MAXWIDTH = 255;   // no cell is wider, whatever the item row says

// Cell i of a row as text; a cell past the row's end is blank.
std::string cellat(const ARRAY& row, uint32_t i) {
  if (i >= row.count || arraytype(row, i) != 'C') return "";
  return arraytext(row, i);
}

std::string trimmed(std::string s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The width cell: digits with an optional sign; anything else 0. Negative widths draw the cell
// in that many columns only; all are clipped to MAXWIDTH.
int widthof(const std::string& cell, bool* fixed) {
  std::string t = trimmed(cell);
  *fixed = false;
  if (t.empty()) return 0;
  bool neg = t[0] == '-';
  long v = 0;
  for (size_t i = neg ? 1 : 0; i < t.size(); i++) {
    if (t[i] < '0' || t[i] > '9') return 0;
    // Clipped at each digit, so a long row of digits cannot overflow: "300" goes 3, 30, 255. "-12"
    // gives 12 with fixed set, and "12x" gives 0.
    v = std::min<long>(v * 10 + (t[i] - '0'), MAXWIDTH);
  }
  *fixed = neg;
  return int(v);
}

// Display width of a Big5 text (bytes: a two-byte character takes two cells).
int textwidth(const std::string& s) { return int(s.size()); }

// s cut to width cells (never inside a character) and blank-padded to it.
std::string fitted(const std::string& s, int width) {
  if (width <= 0) return "";
  // The cut may come one byte short of width so as not to split a two-byte character; the resize
  // fills that cell with a blank.
  std::string out = s.substr(0, big5cut(s.c_str(), size_t(width)));
  out.resize(size_t(width), ' ');
  return out;
}

// A number's text in width cells: as it stands when it fits; else without the blanks around
// it, at the right; else the overflow mark. A number is never cut: its head would read as
// another number.
std::string numberfitted(const std::string& s, int width) {
  if (width <= 0) return "";
  size_t end = s.find_last_not_of(' ');
  // end is the index of the last character that is not blank, so the text fits when end is below
  // width. For "   12345  " end is 7: width 8 keeps the leading blanks, width 6 gives " 12345" and
  // width 4 gives "****".
  if (end == std::string::npos || int(end) < width) return fitted(s, width);
  size_t start = s.find_first_not_of(' ');
  if (int(end - start + 1) > width) return std::string(size_t(width), '*');
  std::string out(size_t(width) - (end - start + 1), ' ');
  return out + s.substr(start, end - start + 1);
}

// A cell's text in width cells: numbers as above; a date that does not fit is the overflow
// mark too (its head would read as another date); other texts are cut.
std::string cellfitted(char type, const std::string& s, int width) {
  if (type == 'N') return numberfitted(s, width);
  size_t end = s.find_last_not_of(' ');
  if (type == 'D' && width > 0 && end != std::string::npos && int(end) >= width) return std::string(size_t(width), '*');
  return fitted(s, width);
}

// A value under a picture as text.
std::string valuetext(char type, const void* v, const std::string& picture) {
  // For type 'N' v points to a double, for the other types to a text. Callers holding a number as
  // text must convert it first, as bufferedcell does. An unknown type gives an empty text.
  const char* pic = picture.empty() ? nullptr : picture.c_str();
  switch (type) {
    case 'C':
      return pic ? formatpicture(static_cast<const char*>(v), pic) : static_cast<const char*>(v);
    case 'D':
      return formatpicture(static_cast<const char*>(v), pic ? pic : "@D");
    case 'L': {
      bool yes = v && (*static_cast<const char*>(v) == 'T' || *static_cast<const char*>(v) == 'Y');
      return logicalletter(yes, pic);
    }
    case 'N': {
      double x = 0;
      std::memcpy(&x, v, sizeof x);
      if (pic) return numpicture(x, pic, 0);
      char buf[NUMTEXTMAX + 1];
      numtextinto(buf, x, 10, 2, coreset);
      return buf;
    }
    default:
      return "";
  }
}

}  // namespace

CBrowseWnd::CBrowseWnd() = default;

// The columns' arrays are not freed by the vector, so each of the five has to be released here and
// in SetTemplateColumns. An array added to BRCOLUMN needs a line in both.
CBrowseWnd::~CBrowseWnd() {
  writetext();
  for (BRCOLUMN& c : m_columns) {
    arrayfree(c.head);
    arrayfree(c.expr);
    arrayfree(c.picture);
    arrayfree(c.cond);
    arrayfree(c.when);
  }
}

void CBrowseWnd::SetTemplateColumns(const char* itemtext) {
  for (BRCOLUMN& c : m_columns)
    for (ARRAY* a : {&c.head, &c.expr, &c.picture, &c.cond, &c.when}) arrayfree(*a);
  m_columns.clear();
  loadcolumns(itemtext);
  // The new list may be shorter than the old one, so the cursor column is pulled back into it, and
  // the first shown column never lies right of the cursor. With no columns both bounds are 0.
  m_curColumn = std::clamp(m_curColumn, 0, std::max(0, int(m_columns.size()) - 1));
  m_firstColumn = std::min(m_firstColumn, m_curColumn);
}

void CBrowseWnd::loadcolumns(const char* itemtext) {
  ARRAY rows;
  rowssplit(itemtext ? itemtext : "", rows);
  // Items that are not arrays, and rows whose expression cell is blank, make no column. Column
  // indexes therefore count the accepted rows, not the rows of the item text.
  for (uint32_t r = 0; r < rows.count && m_columns.size() < MAXCOLUMNS; r++) {
    if (arraytype(rows, r) != 'A') continue;
    const ARRAY& row = arraynest(rows, r);
    std::string expr = cellat(row, 4);
    if (trimmed(expr).empty()) continue;
    BRCOLUMN& c = m_columns.emplace_back();
    std::string kind = cellat(row, 0), total = cellat(row, 1);
    c.kind = kind.empty() ? '0' : kind[0];
    // Kind '5' becomes '3' here, which noedit below turns into a column that cannot be edited;
    // kind '4' keeps its value. Both set m_keyMode to 2, which keeps BrowseOpen from looking for
    // unique keys.
    if (c.kind == '4' || c.kind == '5') {   // record items: the row is written whole
      m_keyMode = 2;
      if (c.kind == '5') c.kind = '3';
    }
    c.totalkind = total.empty() ? '0' : total[0];
    // A cell may hold several steps separated by the BEL character. A blank cell leaves the array
    // empty, and an empty condition array later means that the cell is always shown.
    auto steps = [](const std::string& cell, ARRAY& out) {
      if (!trimmed(cell).empty()) splitbel(cell.c_str(), out);
    };
    steps(cellat(row, 2), c.head);
    steps(expr, c.expr);
    steps(cellat(row, 5), c.picture);
    steps(cellat(row, 7), c.cond);
    steps(cellat(row, 11), c.when);
    bool fixed = false;
    int w = widthof(cellat(row, 3), &fixed);
    if (c.head.count) c.headtext = static_cast<const char*>(evalquiet(c.head, 'A', true));
    if (c.picture.count) c.pictext = static_cast<const char*>(evalquiet(c.picture, 'A', true));
    // the cell stores into a field when its expression is one name that names a field
    std::string name = trimmed(expr);
    // An expression with a BEL has several steps, so it cannot be a plain field name. For a field
    // the name is stored in one letter case, which lets it be compared with the names in the index
    // keys.
    if (expr.find('\a') == std::string::npos && fieldtypeof(name.c_str()) != 'U') {
      big5case(name.data(), true);
      c.field = name;
    }
    c.ownpic = fieldpicture(c.field, c.pictext);
    c.noedit = c.kind == '3' || cellat(row, 18) == "1";
    // a width set with the mouse (slot 23) is used exactly, else the heading may widen it
    c.oldwidth = std::atoi(trimmed(cellat(row, 23)).c_str());
    // A width of 5 under the heading "Amount" becomes 6. Written as "-5", or with a width set by
    // mouse, it stays 5 and the heading is cut.
    c.width = fixed || c.oldwidth ? w : std::min(std::max(w, textwidth(c.headtext)), MAXWIDTH);
    std::string colour = trimmed(cellat(row, 6));
    // A cell starting with "%" holds an expression giving the colour for each row; a cell of
    // digits alone is a fixed colour number, held to 255. Other contents leave the column in the
    // row's colour.
    if (!colour.empty() && colour[0] == '%') c.colourexpr = colour.substr(1);
    else if (!colour.empty() && colour.find_first_not_of("0123456789") == std::string::npos)
      c.colourno = std::min(std::atoi(colour.c_str()), 255);
    c.totalexpr = trimmed(cellat(row, 24));
    c.lookup = trimmed(cellat(row, 14));
  }
  arrayfree(rows);
}

void CBrowseWnd::BrowseOpen(const char* itemtext, int colour, int headcolour, const char* datatext,
                            const char* switches, const char* frozen, int32_t start) {
  m_mode = 2;
  std::string data = datatext ? datatext : "";
  // An empty text, or one with a line end or tab, gives mode 2; "=>SYSTEM" or a name containing
  // ".TXT" gives mode 1; other names give mode 0. The order matters, since a text with line ends
  // may also contain ".TXT".
  m_dataMode = data.empty() || data.find_first_of("\n\t") != std::string::npos ? 2
               : data == "=>SYSTEM" || data.find(".TXT") != std::string::npos     ? 1
                                                                                 : 0;
  if (m_dataMode == 0 && data == "SYSHLP" && !aliasarea("SYSHLP")) data = "SYSTEM";
  if (m_dataMode != 0) loadtext(data);
  loadcolumns(itemtext);
  // Six switches start at '0' and the seventh is '1' unless given: "01" becomes "0100001".
  // Characters after the seventh are ignored.
  m_switch = "000000";
  if (m_templateKind == 1) switches = "010000";   // a definition template: a cell cursor, no appends
  for (size_t i = 0; switches && switches[i] && i < 7; i++) {
    if (m_switch.size() <= i) m_switch.resize(i + 1, '0');
    m_switch[i] = switches[i];
  }
  m_switch.resize(7, '1');
  // Values '2' to '4' of the cursor switch also choose row editing: '3' sets 'M', '2' and '4' set
  // 'B'. Only '4' keeps its value in the cursor switch; '2' and '3' go back to '0'.
  if (m_switch[BSW_CURSOR] > '1' && m_switch[BSW_CURSOR] <= '4') {
    m_switch[BSW_ROWEDIT] = m_switch[BSW_CURSOR] == '3' ? 'M' : 'B';
    if (m_switch[BSW_CURSOR] != '4') m_switch[BSW_CURSOR] = '0';
  }
  m_hasTotals = std::any_of(m_columns.begin(), m_columns.end(),
                            [](const BRCOLUMN& c) { return c.totalkind == '1' || c.totalkind == '3'; });
  m_colour = uint8_t(colour);
  m_headColour = uint8_t(headcolour);
  m_colorNo = m_colour;
  m_frozen = frozen ? frozen : "";
  m_history.clear();
  m_rows.clear();
  m_cursor = 0;
  if (tablemode()) {
    if (!data.empty() && areaselectalias(data.c_str()) == 0) ctypeset(m_alias, data.c_str());
    else ctypeset(m_alias, curaliastext());
    ctypeset(m_baseFilter, curfiltertext());   // every query by form starts from it
    m_relationCode = 1;
    // a table the user may not change: no appends, deletes, cell cursor or row editing
    m_areaMode = uint8_t(arearightget(areanum()));
    // Comes after the switches were translated above, so it also takes back the 'B' that a cursor
    // switch of '2' or '4' has just set.
    if (CheckNoRecord(0)) {
      m_switch[BSW_APPEND] = m_switch[BSW_DELETE] = '0';
      if (m_switch[BSW_CURSOR] == '1' || m_switch[BSW_CURSOR] == '4') m_switch[BSW_CURSOR] = '0';
      if (m_switch[BSW_ROWEDIT] == 'B') m_switch[BSW_ROWEDIT] = '0';
    }
    // The record is chosen before the filter is tested, because the filter is evaluated on the
    // current record. A start of 0 goes to the top.
    if (start > 0) curgoto(start);
    // a record the filter refuses starts the page no more than a deleted one; the catalogue's
    // area always starts on the record asked for
    bool refused = *curfiltertext() && !cureof() && evallogical(curfiltertext(), '&') != 'T';
    bool exact = start > 0 && areanum() == CATAREA;
    if (!exact && (start == 0 || cureof() || curbof() || curdeleted() || refused)) curgotop();
    m_openRecno = int32_t(currecno());
    // a unique key with a field among the columns also makes the rows records written whole
    for (int t = 1; m_keyMode == 0 && t <= curtagcount(); t++) {
      if (!curtagunique(t)) continue;
      for (const auto& piece : keyfieldsplit(t).fields)
        for (const BRCOLUMN& c : m_columns)
          if (!c.field.empty() && c.field == piece.first) m_keyMode = 1;
    }
  } else {
    m_keyMode = 0;
    m_first = std::max(0, std::min<int>(start, int(m_text.size()) - 1));
  }
  // Totals are summed before the window is made; DrawTotalsLine returns at once while there is no
  // pane.
  if (m_switch[BSW_START] != '2') ComputeTotals(true);

  // The window: a child of the main window's pane sized for its cells.
  int gap = sysvar.linegap;
  CTextScreenWnd* mw = win.main;
  int cols = std::max(1, textcols()), rows = std::max(3, textrows());
  bool framed = m_style <= 4;
  int w = cols * m_cellWidth + (m_vScroll ? PSCROLL : 0) + (framed ? 2 * PFRAME : 0);
  int h = rows * m_cellHeight + gap + (m_hScroll ? PSCROLL : 0) + (framed ? 2 * PFRAME + PCAPTION : 0);
  if (!mw) {
    int sw = 0, sh = 0;
    pui().screensize(&sw, &sh);
    win.main = this;
    CreateFrame(PW_TOP, 0, PRECT{0, 0, sw, sh}, PWF_CAPTION | PWF_FRAME | PWF_SIZABLE | PWF_VISIBLE);
    pui().winshow(frameid(), PS_MAXIMIZE);
  } else {
    PRECT pc = pui().winclient(mw->paneid());
    int x = m_left * mw->m_cellWidth, y = m_top * mw->m_cellHeight + gap;
    // A place kept from before wins over the one worked out from cells. It passes through the same
    // limits below, because the parent may have become smaller.
    if (m_placeKnown && m_pixWidth > 0 && m_pixHeight > 0) {
      x = m_posX;
      y = m_posY;
      w = m_pixWidth;
      h = m_pixHeight;
    }
    w = std::min(w, std::max(1, pc.width()));
    h = std::min(h, std::max(1, pc.height()));
    // The size is limited first and the corner after it, so the window ends inside its parent. In
    // a pane 800 wide, a window of 600 asked for at 300 is moved to 200.
    x = std::max(0, std::min(x, pc.right - w));
    y = std::max(0, std::min(y, pc.bottom - h));
    CreateFrame(PW_CHILD, mw->paneid(), PRECT{x, y, x + w, y + h},
                (framed ? PWF_CAPTION | PWF_FRAME : 0) | PWF_VISIBLE | PWF_SIZABLE);
    if (win.windowdisplay == 3 && m_style <= 5) ToggleZoom();
  }
  if (tablemode()) FillBrowsePage(1);
  if (m_pane) m_pane->OnPaint(true);
}

// m_selection is a row of seven-character marks: record 42 is "    42,". Stepping by 7 compares
// whole marks only, so the end of one and the start of the next cannot match. The answer is a byte
// offset, not a count of marks.
size_t CBrowseWnd::selectedat(const char* mark) const {
  for (size_t at = 0; at + 7 <= m_selection.size(); at += 7)
    if (m_selection.compare(at, 7, mark) == 0) return at;
  return std::string::npos;
}

int CBrowseWnd::pagerows() const {
  // The heading takes one line and the totals another: a view from 0 to 24 has 25 lines and shows
  // 23 rows with totals, 24 without. The minimum of 1 keeps the paging loops going in a tiny
  // window.
  int rows = m_viewBottom - m_viewTop + 1 - 1 - (m_hasTotals ? 1 : 0);
  return std::max(1, rows);
}

int32_t CBrowseWnd::cursorrecord() const {
  if (!tablemode() || m_cursor < 0 || m_cursor >= int(m_rows.size())) return 0;
  return int32_t(m_rows[size_t(m_cursor)]);
}

// Selects the window's work area and leaves it selected. A caller that has to return to another
// area keeps areanum itself, as UpdateTotals does. In text mode it answers false and changes
// nothing.
bool CBrowseWnd::selectown() const {
  if (!tablemode() || !m_alias.text || !*m_alias.text) return false;
  return areaselectalias(m_alias.text) == 0;
}

// After false the table stands at its end or beginning and not on a record, so callers go back to
// a known record.
bool CBrowseWnd::stepnext(int dir) {
  StepRecord(dir);
  return !cureof() && !curbof();
}

int CBrowseWnd::contentheight() const {
  return tablemode() ? curreccount() : int(m_text.size());
}

int CBrowseWnd::firstrow() const { return tablemode() ? 0 : m_first; }

void CBrowseWnd::sized() {
  if (!m_pane || m_mode != 2) return;
  int rows = m_viewBottom - m_viewTop + 1, cols = m_viewRight - m_viewLeft + 1;
  // A negative m_sizedRows marks the first call, which only records the size. A smaller window
  // drops rows from the bottom of the page and pulls the cursor up; a larger one only sets a flag,
  // and the next DrawContent reads the missing records.
  bool first = m_sizedRows < 0;
  bool grown = !first && rows > m_sizedRows;
  bool changed = rows != m_sizedRows || cols != m_sizedCols;
  m_sizedRows = rows;
  m_sizedCols = cols;
  if (!changed) return;
  if (tablemode() && int(m_rows.size()) > pagerows()) {
    m_rows.resize(size_t(pagerows()));
    m_cursor = std::min(m_cursor, int(m_rows.size()) - 1);
  }
  // A grown page takes more records; the totals row moved with the bottom edge, and a backend
  // repaints only what a size uncovers, so the whole pane is drawn again.
  if (grown && tablemode() && !m_rows.empty() && int(m_rows.size()) < pagerows()) m_pageRefill = true;
  if (!first) pui().invalidate(m_pane->id(), true);
}

void CBrowseWnd::FillBrowsePage(int mode) {
  if (!tablemode()) {
    int n = int(m_text.size()), page = pagerows();
    int line = m_first + m_cursor;
    if (mode == 1) m_first = std::max(0, std::min(line, n - 1)), m_cursor = 0;
    if (mode == 2) m_first = std::max(0, line - page + 1), m_cursor = line - m_first;
    m_cursor = std::max(0, std::min(m_cursor, std::min(page, n) - 1));
    DrawContent();
    return;
  }
  if (!selectown()) return;
  int page = pagerows();
  // Mode 0 starts again at the page's first record and keeps the cursor's index. Modes 1 and 2
  // start at the current record, so the caller has to place the table first.
  if (mode == 0 && !m_rows.empty()) curgoto(int32_t(m_rows[0]));
  if (cureof()) curgobottom();
  std::vector<uint32_t> rows;
  if (mode == 2) {
    if (!cureof() && !curbof()) rows.push_back(currecno());
    while (int(rows.size()) < page && !rows.empty()) {
      if (!stepnext(-1)) break;
      // A record already on the page ends the filling. A step that does not move, or that comes
      // round again, would otherwise fill the page with repeats.
      if (std::find(rows.begin(), rows.end(), currecno()) != rows.end()) break;
      rows.insert(rows.begin(), currecno());
    }
    m_cursor = int(rows.size()) - 1;
  } else {
    if (!cureof() && !curbof()) rows.push_back(currecno());
    while (int(rows.size()) < page && !rows.empty()) {
      if (!stepnext(1)) break;
      if (std::find(rows.begin(), rows.end(), currecno()) != rows.end()) break;
      rows.push_back(currecno());
    }
    if (mode == 1) m_cursor = 0;
  }
  m_rows = rows;
  m_cursor = std::max(0, std::min(m_cursor, int(m_rows.size()) - 1));
  // Reading the page left the table on its last step. It goes back to the cursor's record before
  // drawing, since DrawContent returns to the record it finds.
  if (!m_rows.empty()) curgoto(int32_t(m_rows[size_t(m_cursor)]));
  DrawContent();
}

// The line number column exists for text rows only and takes the heading's width and one blank:
// the heading "No" gives 3.
int CBrowseWnd::guttercols() const {
  if (tablemode() || !sysvar.seqhead[0]) return 0;
  return textwidth(sysvar.seqhead) + 1;
}

bool CBrowseWnd::lastcut() const {
  if (m_lastColumn < 0 || m_lastColumn >= int(m_columns.size())) return false;
  const BRCOLUMN& c = m_columns[size_t(m_lastColumn)];
  // True when the last column runs past the right edge: at column 70 with width 15 it ends at 85,
  // which is cut in a view of 80. Valid only after layoutcolumns has set m_lastColumn and col.
  return c.col >= 0 && c.col + c.width > m_viewRight - m_viewLeft + 1;
}

void CBrowseWnd::layoutcolumns() {
  int room = m_viewRight - m_viewLeft + 1;
  int x = guttercols();
  // A col of -1 marks a column that is not on the page; the drawing methods pass over it.
  for (BRCOLUMN& c : m_columns) c.col = -1;
  // frozen columns first; one that does not fit leaves the list with the rest
  for (size_t i = 0; i < m_frozen.size(); i++) {
    int n = uint8_t(m_frozen[i]) - 1;
    if (n < 0 || n >= int(m_columns.size()) || x + m_columns[size_t(n)].width > room) {
      m_frozen.resize(i);
      break;
    }
    m_columns[size_t(n)].col = x;
    x += m_columns[size_t(n)].width + 1;
  }
  m_firstColumn = std::max(0, std::min(m_firstColumn, int(m_columns.size()) - 1));
  m_lastColumn = m_firstColumn;
  // The loop tests where a column starts, so the last one may be cut. With no frozen columns, a
  // room of 40 and widths 10, 20 and 15 put them at 0, 11 and 32; the third ends at 47 and makes
  // lastcut true.
  for (int i = m_firstColumn; i < int(m_columns.size()) && x < room; i++) {
    if (m_columns[size_t(i)].col >= 0) continue;
    m_columns[size_t(i)].col = x;
    m_lastColumn = i;
    x += m_columns[size_t(i)].width + 1;
  }
}

void CBrowseWnd::DrawBrowseFrame() {
  if (!m_pane) return;
  int saved = setcolorno(m_headColour);
  int room = m_viewRight - m_viewLeft + 1;
  // The layout is renewed here, so the heading has to be drawn before the rows and totals, which
  // use the positions it sets.
  layoutcolumns();
  std::string blank(size_t(room), ' ');
  DrawCells(0, 0, blank.c_str(), room, 0);
  if (int g = guttercols(); g > 0) DrawCells(0, 0, sysvar.seqhead, std::min(g - 1, room), 0);
  for (BRCOLUMN& c : m_columns) {
    if (c.col < 0 || c.col >= room) continue;
    int w = std::min(c.width, room - c.col);
    DrawCells(0, c.col, fitted(c.headtext, w).c_str(), w, 0);
  }
  setcolorno(saved);
}

std::string CBrowseWnd::celltext(int ci, int shown) {
  if (ci < 0 || ci >= int(m_columns.size())) return "";
  BRCOLUMN& c = m_columns[size_t(ci)];
  // A negative shown asks for the column's full width; drawing passes the visible part, so that a
  // number which does not fit there shows the overflow mark and not its head.
  int width = shown < 0 ? c.width : std::min(shown, c.width);
  if (!tablemode()) {
    size_t line = size_t(m_first + m_cursor);
    if (line >= m_text.size() || size_t(ci) >= m_text[line].size()) return fitted("", width);
    return fitted(m_text[line][size_t(ci)], width);
  }
  // A condition that does not come out as 'T' leaves the cell blank, and its expression is not
  // evaluated.
  if (c.cond.count && evallogical(c.cond, 'A') != 'T') return fitted("", width);
  char type = 'U';
  const void* v = evalquiet(c.expr, 'A', true, &type);
  return cellfitted(type, valuetext(type, v, c.ownpic), width);
}

bool CBrowseWnd::bufferedcell(int ci, std::string& out, int shown) {
  if (ci < 0 || ci >= int(m_columns.size()) || size_t(ci) >= m_buffer.size()) return false;
  BRCOLUMN& c = m_columns[size_t(ci)];
  int width = std::min(shown, c.width);
  char type = c.field.empty() ? 'U' : fieldtypeof(c.field.c_str());
  // False means the buffer cannot supply this cell, and drawrow then takes the text from celltext.
  if (!bufferedtype(type)) return false;
  if (c.cond.count && evallogical(c.cond, 'A') != 'T') {
    out = fitted("", width);
    return true;
  }
  const std::string& v = m_buffer[size_t(ci)];
  double x = std::atof(v.c_str());
  // The buffer holds texts, but valuetext reads a number as a double, so x is passed in its place.
  // A memo is shown like a character value.
  std::string t = type == 'N' ? valuetext('N', &x, c.ownpic) : valuetext(type == 'M' ? 'C' : type, v.c_str(), c.ownpic);
  out = cellfitted(type, t, width);
  return true;
}

void CBrowseWnd::drawrow(int screenrow, int index, bool cursor) {
  int room = m_viewRight - m_viewLeft + 1;
  int saved = setcolorno(m_colour);
  uint8_t stdmode = sysvar.stdmode;
  std::string blank(size_t(room), ' ');
  sysvar.stdmode = 0;
  DrawCells(screenrow, 0, blank.c_str(), room, 0);
  bool have = tablemode() ? index < int(m_rows.size()) : m_first + index < int(m_text.size());
  if (have) {
    // In text mode celltext finds its line through m_cursor, so m_cursor is moved to the drawn row
    // and set back at the end. In table mode the record is moved instead, and the caller restores
    // it.
    int keepcursor = m_cursor;
    if (tablemode()) curgoto(int32_t(m_rows[size_t(index)]));
    else m_cursor = index;
    bool wholerow = cursor && m_switch[BSW_CURSOR] == '0';
    // Only the cursor's row can come from the edit buffer; the other rows show what is stored.
    bool buffered = m_buffered && tablemode() && index == m_cursor;
    int32_t id = tablemode() ? int32_t(m_rows[size_t(index)]) : m_first + index;
    char mark[16];
    std::snprintf(mark, sizeof mark, "%6d,", id);
    bool marked = id == m_marked || (tablemode() && selectedat(mark) != std::string::npos);
    int rowcolour = marked ? sysvar.tabselecolor : m_colour;
    setcolorno(rowcolour);
    if (int g = guttercols(); g > 0) {   // the line number, 1-based
      std::string n = std::to_string(m_first + index + 1);
      DrawCells(screenrow, 0, fitted(n, g - 1).c_str(), std::min(g - 1, room), 0);
    }
    for (int i = 0; i < int(m_columns.size()); i++) {
      BRCOLUMN& c = m_columns[size_t(i)];
      if (c.col < 0 || c.col >= room) continue;
      int w = std::min(c.width, room - c.col);
      uint8_t colourchanged = win.colourchanged;
      uint16_t attr = win.colorattr;
      // cellcolour sets this flag when it changes the colour. It is cleared before each cell so
      // that the row's colour is restored only when needed, and the earlier flag is put back
      // afterwards.
      win.colourchanged = 0;
      cellcolour(i);
      std::string t;
      if (!buffered || !bufferedcell(i, t, w)) t = celltext(i, w);
      sysvar.stdmode = wholerow || (cursor && i == m_curColumn) ? 1 : 0;
      DrawCells(screenrow, c.col, t.c_str(), w, 0);
      if (win.colourchanged) {   // the cell's own colour: the row's again
        setcolorno(rowcolour);
        win.colorattr = attr;
      }
      win.colourchanged = colourchanged;
    }
    m_cursor = keepcursor;
  }
  sysvar.stdmode = stdmode;
  setcolorno(saved);
}

void CBrowseWnd::cellcolour(int ci) {
  if (ci < 0 || ci >= int(m_columns.size())) return;
  const BRCOLUMN& l = m_columns[size_t(ci)];
  if (!l.colourexpr.empty()) {
    char type = 'U';
    const void* v = evalquiet(l.colourexpr.c_str(), '&', true, &type);
    // An expression that gives no text, or an empty one, leaves the row's colour in place.
    if (type != 'C' || !*static_cast<const char*>(v)) return;
    setcolor(static_cast<const char*>(v));
  } else if (l.colourno > 0) {
    setcolorno(l.colourno);
  } else {
    return;
  }
  win.colourchanged = 1;
}

void CBrowseWnd::DrawBrowseRow(int mode) {
  if (!m_pane) return;
  bool own = selectown();
  drawrow(1 + m_cursor, m_cursor, mode == 1);
  if (own && cursorrecord() > 0) curgoto(cursorrecord());
}

std::string CBrowseWnd::totaltext(int ci, int shown) {
  BRCOLUMN& c = m_columns[size_t(ci)];
  char type = 'N';
  const void* v = &c.total;
  if (c.totalkind == '4') {
    const std::string& expr = c.totalexpr;
    v = expr.empty() ? "" : evalquiet(expr.c_str(), '&', true, &type);
    if (type != 'N') return fitted(type == 'C' ? static_cast<const char*>(v) : "", shown);
  }
  double x = 0;
  std::memcpy(&x, v, sizeof x);
  // no picture: nines over the width, with the decimals the column's cells show
  std::string pic = c.pictext;
  if (pic.empty()) {
    int width = std::max(1, c.width), dec = totaldecimals(ci);
    pic.assign(size_t(width), '9');
    // Width 10 with 2 decimals makes "9999999.99". The point is set only when a digit still fits
    // before it, so a column of width 3 with 2 decimals gets "999".
    if (dec > 0 && dec + 2 <= width) pic[size_t(width - dec - 1)] = '.';
  }
  return numberfitted(numpicturein(x, pic.c_str(), c.width), shown);
}

int CBrowseWnd::totaldecimals(int ci) const {
  const BRCOLUMN& c = m_columns[size_t(ci)];
  if (!tablemode()) {   // text rows: the most decimals a cell of the column is typed with
    size_t most = 0;
    for (const auto& row : m_text) {
      if (size_t(ci) >= row.size()) continue;
      const std::string& t = row[size_t(ci)];
      size_t point = t.find('.'), end = t.find_last_not_of(' ');
      // "12.50 " has its point at 2 and its last character at 4, which gives 2 decimals; trailing
      // blanks do not count.
      if (point != std::string::npos && end != std::string::npos && end > point) most = std::max(most, end - point);
    }
    return int(most);
  }
  if (c.field.empty() || c.ownpic.empty()) return 2;   // an expression's cells show two
  size_t point = c.ownpic.find('.');   // the field's own: its decimals
  return point == std::string::npos ? 0 : int(c.ownpic.size() - point - 1);
}

void CBrowseWnd::DrawTotalsLine() {
  if (!m_pane || !m_hasTotals) return;
  int row = m_viewBottom - m_viewTop;
  int room = m_viewRight - m_viewLeft + 1;
  int saved = setcolorno(m_colour);
  std::string line(size_t(room), ' ');
  DrawCells(row, 0, line.c_str(), room, 0);
  std::vector<std::pair<int, int>> shown;   // the totals drawn: column, index; left to right
  for (int i = 0; i < int(m_columns.size()); i++) {
    const BRCOLUMN& c = m_columns[size_t(i)];
    bool total = c.totalkind == '1' || c.totalkind == '3' || c.totalkind == '4';
    if (total && c.col >= 0 && c.col < room) shown.push_back({c.col, i});
  }
  // Frozen columns stand left whatever their index, so screen order can differ from column order,
  // and the search for the caption's place needs the totals from left to right.
  std::sort(shown.begin(), shown.end());
  // the caption ends one column before the first total it has room before: never over another
  const char* head = uitext(UI_TOTAL);
  int headlen = int(std::strlen(head)), free = 0;
  for (auto [col, i] : shown) {
    // With a caption of 5 letters and totals at 4 (width 8) and 20, the first has no room. free
    // becomes 13, and the caption starts at 14, one blank before the second. When no gap is wide
    // enough it is left out.
    if (col - headlen - 1 >= free) {
      setcolorno(m_headColour);
      DrawCells(row, col - headlen - 1, head, headlen, 0);
      setcolorno(m_colour);
      break;
    }
    free = col + m_columns[size_t(i)].width + 1;
  }
  for (auto [col, i] : shown) {
    int w = std::min(m_columns[size_t(i)].width, room - col);   // a cut column's in the part shown
    DrawCells(row, col, totaltext(i, w).c_str(), w, 0);
  }
  setcolorno(saved);
}

void CBrowseWnd::DrawContent() {
  if (m_mode != 2 || !m_pane) return;
  if (m_pageRefill && tablemode()) {   // grown: the page from its first row again
    // The flag is cleared before FillBrowsePage, which calls DrawContent again; left set, the two
    // would call each other without end. The flag below follows the same rule.
    m_pageRefill = false;
    if (selectown() && !m_rows.empty()) {
      FillBrowsePage(0);   // keeps the cursor's row and draws
      return;
    }
  }
  if (m_browseRefill[0] && tablemode()) {   // its parent moved: the page from the current record
    m_browseRefill[0] = 0;
    if (selectown()) {
      FillBrowsePage(1);
      RefreshLinks();
      return;
    }
  }
  bool own = selectown();
  int32_t keep = own ? int32_t(currecno()) : 0;
  DrawBrowseFrame();
  // The cursor is highlighted only while m_inLoop is set; outside it all rows are drawn plain.
  for (int i = 0; i < pagerows(); i++) drawrow(1 + i, i, m_inLoop && i == m_cursor);
  if (!m_colMarks.empty()) {   // "^" under every marked column on the first data row
    int room = m_viewRight - m_viewLeft + 1;
    std::string line(size_t(room), ' ');
    for (size_t i = 0; i < m_columns.size(); i++) {
      const BRCOLUMN& c = m_columns[i];
      if (c.col < 0 || i >= m_colMarks.size() || m_colMarks[i] != '1') continue;
      for (int x = c.col; x < std::min(room, c.col + c.width); x++) line[size_t(x)] = '^';
    }
    DrawCells(1, 0, line.c_str(), room, 0);
  }
  DrawTotalsLine();
  // The rows moved the table, so the record that was current at the start is selected again.
  if (own && keep > 0) curgoto(keep);
}

void CBrowseWnd::ShowBrowseCursor(int mode) {
  DrawBrowseRow(mode);
  if (mode == 1 && !m_columns.empty()) {
    const BRCOLUMN& c = m_columns[size_t(std::min<int>(m_curColumn, int(m_columns.size()) - 1))];
    if (c.col >= 0) {
      m_cursorRow = 1 + m_cursor;
      m_cursorCol = c.col;
    }
  }
  if (mode != 1) return;
  // the scroll bars: the column among the columns, the line among the lines or the record's
  // place in the table's order
  int cols = int(m_columns.size()), lines = int(m_text.size());
  // Places run from 0 to 1: the third of five columns gives 2 / 4 = 0.5. A single column or line
  // gives 0 and avoids a division by zero.
  double h = cols > 1 ? double(std::min(m_curColumn, cols - 1)) / (cols - 1) : 0;
  double v = 0;
  if (!tablemode()) v = lines > 1 ? double(std::min(m_first + m_cursor, lines - 1)) / (lines - 1) : 0;
  else if (selectown() && cursorrecord() > 0 && curreccount() > 1) v = dbfposition(arealist.cur, 0);
  UpdateScrollBars(2, 0, std::clamp(v, 0.0, 1.0), std::clamp(h, 0.0, 1.0));
}

double brcolumnnumber(BRCOLUMN& c, const std::vector<std::string>* row, int index) {
  // A text row may be shorter than the list of columns; a missing cell counts as 0. Without a row
  // the expression is evaluated on the table's current record.
  if (row) return index < int(row->size()) ? std::atof((*row)[size_t(index)].c_str()) : 0;
  return evalnumber(c.expr, 'A');
}

void CBrowseWnd::ComputeTotals(bool fromfirst) {
  if (!m_hasTotals || m_templateKind) return;
  for (BRCOLUMN& c : m_columns) c.total = 0;
  if (!tablemode()) {
    for (const auto& row : m_text)
      for (size_t i = 0; i < m_columns.size(); i++)
        if (m_columns[i].totalkind == '1' || m_columns[i].totalkind == '3')
          m_columns[i].total += brcolumnnumber(m_columns[i], &row, int(i));
    return;
  }
  if (!selectown()) return;
  int32_t keep = int32_t(currecno());
  // Without fromfirst the sum covers only the records from the current one on. The sums were set
  // to 0 above, so a repeated call does not count twice.
  if (fromfirst) curgotop();
  while (!cureof()) {
    for (BRCOLUMN& c : m_columns)
      if (c.totalkind == '1' || c.totalkind == '3') c.total += brcolumnnumber(c, nullptr, 0);
    if (!stepnext(1)) break;
  }
  curgoto(keep);
  DrawTotalsLine();
}

void CBrowseWnd::UpdateTotals(int sign, int column, bool follow) {
  if (!m_hasTotals || m_templateKind) return;
  const std::vector<std::string>* row = nullptr;
  if (!tablemode()) {
    size_t line = size_t(m_first + m_cursor);
    if (line >= m_text.size()) return;
    row = &m_text[line];
  }
  // A column of total kind '1' is updated alone. Any other column value, such as -1, updates each
  // column of kind '1' or '3'.
  bool one = column >= 0 && column < int(m_columns.size()) && m_columns[size_t(column)].totalkind == '1';
  for (size_t i = 0; i < m_columns.size(); i++) {
    BRCOLUMN& c = m_columns[i];
    if (c.totalkind != '1' && c.totalkind != '3') continue;
    if (one && int(i) != column) continue;
    // Adds or takes away the current row without reading the table again: a sum of 100 and a row
    // of 25 give 75 with sign -1. The table must still stand on that row.
    c.total += sign * brcolumnnumber(c, row, int(i));
  }
  if (follow) {
    int area = areanum();
    for (CBrowseWnd* t : m_totalTargets) {
      // follow is false here, so windows that name each other as targets cannot call round in a
      // circle. selectown changes the work area, which is why it is restored after the loop.
      if (t->selectown()) t->UpdateTotals(sign, -1, false);
    }
    selectno(area);
  }
}

void CBrowseWnd::BrowseGotoRow(int n) {
  if (tablemode()) {
    // In table mode n is an index into the page, and only m_cursor moves; the table's record stays
    // where it was. In text mode n is a line of the whole text.
    if (n >= 0 && n < int(m_rows.size())) m_cursor = n;
    return;
  }
  if (n < 0 || n >= int(m_text.size())) return;
  if (n >= m_first && n < m_first + pagerows()) {
    m_cursor = n - m_first;
  } else {
    m_first = std::max(0, n - pagerows() + 1);
    m_cursor = n - m_first;
    DrawContent();
  }
}

void CBrowseWnd::BrowseLineDown() {
  if (m_newRow == 2) return;
  if (!tablemode()) {
    int line = m_first + m_cursor;
    // Below the last line a row is appended when the switch allows it and no new row is already
    // open.
    if (line + 1 >= int(m_text.size())) {
      if (m_switch[BSW_APPEND] == '1' && !m_newRow) AppendRow(true, 0, false);
      return;
    }
    if (m_cursor + 1 < pagerows()) m_cursor++;
    else m_first++, DrawContent();
    return;
  }
  if (!selectown()) return;
  if (m_cursor + 1 < int(m_rows.size())) {
    m_cursor++;
    curgoto(cursorrecord());
    return;
  }
  if (!m_rows.empty()) curgoto(int32_t(m_rows.back()));
  // Steps from the page's last record, not from the current one. A record already on the page
  // counts as no move, which protects the rule that m_rows holds no number twice.
  bool moved = !m_rows.empty() && stepnext(1) &&
               std::find(m_rows.begin(), m_rows.end(), currecno()) == m_rows.end();
  if (!moved) {
    if (cursorrecord() > 0) curgoto(cursorrecord());
    if (m_switch[BSW_APPEND] == '1' && !m_newRow) AppendRow(true, 0, false);
    return;
  }
  m_rows.push_back(currecno());
  // A page that was not full just grows; a full one loses its first row, so the rows scroll up by
  // one.
  if (int(m_rows.size()) > pagerows()) m_rows.erase(m_rows.begin());
  m_cursor = int(m_rows.size()) - 1;
  DrawContent();
}

void CBrowseWnd::BrowseLineUp() {
  if (!tablemode()) {
    if (m_cursor > 0) m_cursor--;
    else if (m_first > 0) m_first--, DrawContent();
    return;
  }
  if (!selectown()) return;
  if (m_cursor > 0) {
    m_cursor--;
    curgoto(cursorrecord());
    return;
  }
  if (m_rows.empty()) return;
  curgoto(int32_t(m_rows[0]));
  // At the top of the table the step fails, and the table returns to the first row, which is where
  // the cursor is.
  if (!stepnext(-1) || std::find(m_rows.begin(), m_rows.end(), currecno()) != m_rows.end()) {
    curgoto(int32_t(m_rows[0]));
    return;
  }
  m_rows.insert(m_rows.begin(), currecno());
  if (int(m_rows.size()) > pagerows()) m_rows.pop_back();
  m_cursor = 0;
  DrawContent();
}

void CBrowseWnd::BrowsePageDown() {
  if (!tablemode()) {
    if (m_first + pagerows() < int(m_text.size())) {
      m_first += pagerows();
      // With 50 lines, a page of 20, m_first 20 and m_cursor 15, the page moves to 40 and the
      // cursor to 9, the last line. From 40 a further call does nothing.
      m_cursor = std::min(m_cursor, int(m_text.size()) - m_first - 1);
      DrawContent();
    }
    return;
  }
  // A page that is not full already ends at the last record, so there is nothing below it.
  if (!selectown() || int(m_rows.size()) < pagerows()) return;
  curgoto(int32_t(m_rows.back()));
  if (stepnext(1)) {
    FillBrowsePage(1);
  } else {
    curgoto(cursorrecord());
  }
}

void CBrowseWnd::BrowsePageUp() {
  if (!tablemode()) {
    m_first = std::max(0, m_first - pagerows());
    DrawContent();
    return;
  }
  if (!selectown() || m_rows.empty()) return;
  curgoto(int32_t(m_rows[0]));
  // Steps back one page of records from the first row. When the table ends earlier it starts from
  // the top, so the new page may overlap the old one.
  for (int i = 0; i < pagerows(); i++)
    if (!stepnext(-1)) {
      curgotop();
      break;
    }
  FillBrowsePage(1);
}

int CBrowseWnd::cellcolumn(int from, int dir) const {
  // Columns of width 0 and frozen columns cannot take the cursor and are passed over; -1 means
  // none is left in that direction.
  for (int i = from; i >= 0 && i < int(m_columns.size()); i += dir)
    if (m_columns[size_t(i)].width > 0 && m_frozen.find(char(i + 1)) == std::string::npos) return i;
  return -1;
}

void CBrowseWnd::BrowseColumnRight(int step) {
  int n = int(m_columns.size());
  if (n == 0) return;
  if (step <= 0) {
    // the last visible column starts the page, or the one after it when it fitted whole
    int next = m_lastColumn == m_firstColumn || !lastcut() ? m_lastColumn + 1 : m_lastColumn;
    if (next >= n) return;
    // Keeps the old first column, as a number from 1, for BrowseColumnLeft(0) to come back to.
    m_history.push_back(char(m_firstColumn + 1));
    m_firstColumn = next;
    if (m_curColumn < m_firstColumn && m_frozen.find(char(m_curColumn + 1)) == std::string::npos)
      m_curColumn = m_firstColumn;
    DrawContent();
    return;
  }
  int next = cellcolumn(m_curColumn + 1, 1);
  if (next < 0) {   // past the last column: the first of the next row
    // The value '0' turns wrapping on; with another value the cursor stays in the last column.
    if (m_switch[BSW_WRAP] == '0') {
      if (m_firstColumn != 0) {
        BrowseColumnLeft(-1);
        DrawContent();
      }
      m_curColumn = std::max(0, cellcolumn(0, 1));
      BrowseLineDown();
    }
    return;
  }
  m_curColumn = next;
  ScrollToColumn(next);
}

void CBrowseWnd::BrowseColumnLeft(int step) {
  // A negative step only resets the paging and does not draw; the caller does that.
  if (step < 0) {
    m_history.clear();
    m_firstColumn = 0;
    return;
  }
  if (step == 0) {
    if (m_history.empty()) return;
    m_firstColumn = uint8_t(m_history.back()) - 1;
    m_history.pop_back();
    // m_lastColumn still belongs to the page just left, so the layout has to be renewed before
    // lastcut is asked.
    layoutcolumns();
    // the cursor on the last visible column, one to the left when that one is cut
    int last = lastcut() && m_lastColumn > m_firstColumn ? m_lastColumn - 1 : m_lastColumn;
    if (m_frozen.find(char(m_curColumn + 1)) == std::string::npos) m_curColumn = last;
    DrawContent();
    return;
  }
  int prev = cellcolumn(m_curColumn - 1, -1);
  if (prev < 0) return;
  m_curColumn = prev;
  ScrollToColumn(prev);
}

void CBrowseWnd::ScrollToColumn(int n) {
  if (n < 0 || n >= int(m_columns.size()) || m_frozen.find(char(n + 1)) != std::string::npos) return;
  // Both paging calls move the cursor column to fit their page, so it is kept here and set back at
  // the end.
  int keep = m_curColumn;
  while (n < m_firstColumn && !m_history.empty()) BrowseColumnLeft(0);
  if (n < m_firstColumn) {   // before the history's first page
    m_firstColumn = n;
    m_history.clear();
    DrawContent();
  }
  // a column drawn cut at the right edge is not in view: it starts the page (unless it does)
  auto hidden = [&] { return n > m_lastColumn || (n == m_lastColumn && n != m_firstColumn && lastcut()); };
  // Each pass moves at least one column or stops, and guard limits the passes to the number of
  // columns, so a column that can never be shown whole cannot hold the loop.
  for (int guard = int(m_columns.size()); guard > 0 && hidden(); guard--) {
    int first = m_firstColumn;
    BrowseColumnRight(0);
    // DrawContent returns without a layout when there is no pane, and hidden needs the new
    // m_lastColumn in that case too.
    layoutcolumns();
    if (m_firstColumn == first) break;
  }
  m_curColumn = keep;
}
