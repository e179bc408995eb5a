// The status bar and its cells.
#include "console/statusbar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/colour.h"
#include "console/getedit.h"
#include "console/getread.h"
#include "console/keys.h"
#include "console/textscreen.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "langcore/big5cut.h"
#include "lang/errors.h"
#include "lang/sysvar.h"

namespace {

// Cell widths at creation, in the bar's cells, in mask order: the first takes the room left.
constexpr int CELLWIDTHS[4] = {0, 4, 4, 5};
// Mask character n's cell in the declaration order (1, 3, 2, 4).
constexpr int SLOT[4] = {0, 2, 1, 3};

}  // namespace

LOGFONT statusbarfont() {
  LOGFONT f;   // height -16, weight 400, character set 136, precisions 3 and 2, quality 1, pitch 49
  // The face name is written as Big5 bytes, which match character set 136, so it does not depend
  // on the encoding of this source.
  std::strcpy(f.face, "\xB2\xD3\xA9\xFA\xC5\xE9");   // 細明體
  return f;
}

// ---- cells

CStatusCellWnd::~CStatusCellWnd() {
  if (m_id) pui().windestroy(m_id);
}

// The window starts on an empty rectangle and gets its place from the bar's Layout. The bar's cell
// size must already be measured, because it is handed on here.
bool CStatusCellWnd::CreateCell(CStatusBarWnd* bar, int width) {
  m_bar = bar;
  m_widthCells = width;
  m_id = pui().wincreate(PW_CHILD, bar->id(), PRECT{}, PWF_PANE | PWF_VISIBLE, "");
  if (m_id) pui().setcellsize(m_id, bar->m_cellWidth, bar->m_cellHeight);
  return m_id != 0;
}

// The format is kept with the text but not reset, so a cleared cell still has its former format
// until SetStatusText gives another.
void CStatusCellWnd::PushStatusText(bool clear) {
  m_stack.emplace_back(m_text, m_format);
  if (clear) {
    m_text.clear();
    OnPaint();
  }
}

void CStatusCellWnd::PopStatusText() {
  if (m_stack.empty()) return;
  // The text is moved out of the newest entry, so the entry may be dropped only after both halves
  // have been taken.
  m_text = std::move(m_stack.back().first);
  m_format = m_stack.back().second;
  m_stack.pop_back();
  OnPaint();
}

void CStatusCellWnd::SetStatusText(const char* text, int format) {
  m_text = text ? text : "";
  m_format = format;
  OnPaint();
}

void CStatusCellWnd::OnPaint() {
  if (!m_id || !m_bar) return;
  PRECT c = pui().winclient(m_id);
  const PCOLOR back = DEFAULTPALETTE[7];
  pui().fillrect(m_id, c, back);
  // Both sizes are held at 1 or more because the width is a divisor below.
  int cw = std::max(1, int(m_bar->m_cellWidth)), ch = std::max(1, int(m_bar->m_cellHeight));
  // what fits the cell, never half a character
  int n = int(std::min(m_text.size(), size_t(std::max(0, c.width() / cw))));
  n = int(big5cut(m_text.c_str(), size_t(n)));
  if (n <= 0) return;
  // With a client height of 21 and a cell height of 17 the text starts at row 2; a cell lower than
  // the text starts at 0.
  int y = (m_format & 0x04) ? std::max(0, (c.height() - ch) / 2) : 0;   // vertically centred
  pui().drawcells(m_id, 0, y, cw, ch, m_text.c_str(), n, palettecolor(0), back, m_bar->m_logFont);
}

// Runs its own key loop and returns only when the field editor ends. The cell's message waits on
// the stack meanwhile, and value changes only when the edit was not left with code 27 and a result
// could be read. Without a window it answers 0 and leaves value alone.
int CStatusCellWnd::EditInCell(std::string& value, int) {
  if (!m_id || !m_bar) return 0;
  PRECT c = pui().winclient(m_id);
  int cw = std::max(1, int(m_bar->m_cellWidth)), ch = std::max(1, int(m_bar->m_cellHeight));
  int width = std::max(1, c.width() / cw);
  PushStatusText(true);
  m_editing = 1;
  GETENV env = geteditenv();
  GETFIELD f;
  // The field scrolls within the cell: a client width of 80 with 8-wide cells gives "@S10".
  std::string picture = "@S" + std::to_string(width);
  getopen(f, value.c_str(), int(value.size()), picture.c_str(), 0, width);
  const int y = std::max(0, (c.height() - ch) / 2);   // the middle row
  auto draw = [&] {
    std::string shown = getshown(f);
    pui().fillrect(m_id, c, DEFAULTPALETTE[7]);
    pui().drawcells(m_id, 0, y, cw, ch, shown.c_str(), int(shown.size()), palettecolor(0),
                    DEFAULTPALETTE[7], m_bar->m_logFont);
    pui().caret(m_id, PC_MOVE, getcaret(f) * cw, y, cw, ch);
  };
  pui().caret(m_id, PC_CREATE, 0, 0, cw, 3);
  pui().caret(m_id, PC_SHOW, 0, 0, 0, 0);
  draw();
  int code = GETGOON;
  do {
    int k = getkey(0);
    // With no key, the loop condition is tested again; code still holds a value that keeps the
    // loop going, so the wait continues.
    if (k == 0) continue;
    code = getstep(f, k, env);
    draw();
  } while (code == GETGOON || code == 255);
  pui().caret(m_id, PC_DESTROY, 0, 0, 0, 0);
  std::string result;
  if (code != 27 && getresult(f, 0, result)) value = result;
  m_editing = 0;
  // Pairs with the push before the edit and repaints the former message over the field.
  PopStatusText();
  sysvar.editget = 0;
  return code;
}

// ---- the bar

CStatusBarWnd::~CStatusBarWnd() { OnClose(); }

int CStatusBarWnd::StatusBarHeight() {
  int w = 0, h = 0;
  pui().measure(statusbarfont(), "X", &w, &h);
  // Must agree with the cell height worked out in CreateStatusBar: a font height of 16 and a line
  // gap of 1 give 17, so 19 plus two frame widths.
  return std::max(1, h + sysvar.linegap) + 2 + 2 * PFRAME;
}

bool CStatusBarWnd::CreateStatusBar(CTextScreenWnd* parent, const char* mask, int x, int y, int width,
                                    int height) {
  if (mask) m_mask = mask;
  m_logFont = statusbarfont();
  int w = 0, h = 0;
  pui().measure(m_logFont, "X", &w, &h);
  m_cellWidth = std::max(1, w);
  m_cellHeight = std::max(1, h + sysvar.linegap);
  m_id = pui().wincreate(PW_CHILD, parent->frameid(), PRECT{x, y, x + width, y + height}, PWF_PANE | PWF_VISIBLE, "");
  if (!m_id) return false;
  for (int n = 0; n < 4; n++) {
    auto* c = new CStatusCellWnd;
    // The cell is stored before its window is made, so OnClose also frees it when creation fails
    // halfway.
    m_cells[SLOT[n]] = c;
    c->m_format = STATUSFORMAT;
    if (!c->CreateCell(this, CELLWIDTHS[n])) return false;
  }
  Layout();
  return true;
}

// Goes from mask order to declaration order: cell 2 is m_cells[2] and cell 3 is m_cells[1].
CStatusCellWnd* CStatusBarWnd::cell(int n) const { return n >= 1 && n <= 4 ? m_cells[SLOT[n - 1]] : nullptr; }

const char* CStatusBarWnd::SetStatusMask(const char* mask) {
  // The former mask is copied first, since the next line overwrites it and GetStatusMask answers a
  // buffer that its next call reuses.
  std::snprintf(m_maskbuf, sizeof m_maskbuf, "%s", GetStatusMask());
  m_mask = std::string(mask ? mask : "") + "0000";
  Layout();
  return m_maskbuf;
}

const char* CStatusBarWnd::GetStatusMask() const {
  // One buffer serves all bars, so the text lasts only until the next call. A mask of "11" comes
  // out as "1100".
  static char buf[5];
  std::snprintf(buf, sizeof buf, "%s", m_mask.empty() ? "0000" : (m_mask + "0000").substr(0, 4).c_str());
  return buf;
}

// Works from the right edge inwards: each visible cell takes its width and moves the edge left, a
// hidden one takes no room, and cell 1 gets the rest. It must run again whenever the mask or the
// bar's size changes.
void CStatusBarWnd::Layout() {
  if (!m_id) return;
  PRECT c = pui().winclient(m_id);
  const int fx = PFRAME, fy = PFRAME;
  int left = c.left + fx, right = c.right - fx, top = c.top + fy, bottom = c.bottom - fy;
  // A position past the end of a short or empty mask counts as hidden.
  auto shown = [&](int n) { return m_mask.size() >= size_t(n) && m_mask[size_t(n - 1)] == '1'; };
  auto place = [&](int n, int l, int r) {
    CStatusCellWnd* k = cell(n);
    if (!k || !k->id()) return;
    if (!shown(n)) {
      pui().winshow(k->id(), PS_HIDE);
      return;
    }
    // The rectangle is set before the cell is shown, so it does not appear at its old place; the
    // maxima prevent a negative size on a narrow bar.
    pui().winsetrect(k->id(), PRECT{l, top, std::max(l, r), std::max(top, bottom)});
    if (!pui().winvisible(k->id())) pui().winshow(k->id(), PS_SHOW);
    k->OnPaint();
  };
  if (shown(4)) {
    // With 8-wide cells and a right edge at 600, cell 4 starts at 600 - 40 + 2 = 562.
    int l = right - m_cellWidth * 5 + 2;
    place(4, l, right);
    right = l - 2 * fx;
  } else {
    place(4, 0, 0);
  }
  if (shown(3)) {
    int l = right - m_cellWidth * 4;
    place(3, l, right);
    right = l - fx;
  } else {
    place(3, 0, 0);
  }
  if (shown(2)) {
    int l = right - m_cellWidth * 4;
    place(2, l, right);
    right = l - 2 * fx;
  } else {
    place(2, 0, 0);
  }
  place(1, left, right);
  // The frames follow the cells' rectangles and visibility, so they are drawn after all four are
  // settled.
  OnPaint();
}

void CStatusBarWnd::OnPaint() {
  if (!m_id) return;
  PRECT c = pui().winclient(m_id);
  pui().fillrect(m_id, c, DEFAULTPALETTE[7]);
  pui().drawline(m_id, 0, 0, c.right, 0, palettecolor(0));
  // a sunken frame around each visible cell
  for (int n = 1; n <= 4; n++) {
    CStatusCellWnd* k = cell(n);
    if (!k || !k->id() || !pui().winvisible(k->id())) continue;
    PRECT r = pui().winrect(k->id());
    // The frame lies just outside the cell, on the bar's own surface, where the cell's painting
    // does not cover it.
    r.left -= 1;
    r.top -= 1;
    pui().drawline(m_id, r.left, r.top, r.right, r.top, palettecolor(0));
    pui().drawline(m_id, r.left, r.top, r.left, r.bottom, palettecolor(0));
    pui().drawline(m_id, r.right, r.top, r.right, r.bottom, palettecolor(15));
    pui().drawline(m_id, r.left, r.bottom, r.right, r.bottom, palettecolor(15));
  }
}

// Cells go before the bar because their windows are its children. Pointers and id are cleared, so
// a second call, such as the destructor's, does nothing.
void CStatusBarWnd::OnClose() {
  for (CStatusCellWnd*& k : m_cells) {
    delete k;
    k = nullptr;
  }
  if (m_id) pui().windestroy(m_id);
  m_id = 0;
}

// ---- the main window's cells

CStatusBarWnd* mainstatusbar() { return win.main ? win.main->m_statusBar : nullptr; }

CStatusCellWnd* statuscell(int n) {
  CStatusBarWnd* bar = mainstatusbar();
  CStatusCellWnd* k = bar ? bar->cell(n) : nullptr;
  // A hidden cell counts as absent, so texts meant for it are dropped and not kept for later.
  return k && k->id() && pui().winvisible(k->id()) ? k : nullptr;
}

void statuscellattach(bool on) {
  errorstate.statuscell = on;
  errorstate.statusshow = nullptr;
  if (!on) return;
  // The cell is looked up at each call and not captured, so the reporter holds no pointer to a bar
  // that may have closed.
  errorstate.statusshow = [] {
    if (CStatusCellWnd* k = statuscell(1)) k->SetStatusText(errorstate.status.c_str(), STATUSFORMAT);
  };
  errorstate.statusshow();
}

void statusmenumessage(USERMENU* m, int id) {
  CStatusCellWnd* k = statuscell(1);
  if (!k || !m) return;
  if (id == 0) {   // the menu closed
    if (m->pushed) k->PopStatusText();
    m->pushed = 0;
    return;
  }
  // Only the first item pushes. Over text A, pointing at two items in turn leaves just A on the
  // stack, and closing brings A back with one pop.
  if (!m->pushed) k->PushStatusText(false);
  m->pushed = 1;
  k->SetStatusText(menumessage(m, id).c_str(), STATUSFORMAT);
}

void statusinsert(bool insert) {
  if (CStatusCellWnd* k = statuscell(4)) k->SetStatusText(insert ? "Ins " : "    ", STATUSFORMAT);
}

void statuscursor(int line, int col) {
  char b[16];
  if (CStatusCellWnd* k = statuscell(2)) {
    std::snprintf(b, sizeof b, "%4d", line);
    k->SetStatusText(b, STATUSFORMAT);
  }
  if (CStatusCellWnd* k = statuscell(3)) {
    std::snprintf(b, sizeof b, "%4d", col);
    k->SetStatusText(b, STATUSFORMAT);
  }
}
