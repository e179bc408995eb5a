// The screen program and the dumps.
#include "tests/console/screenprog.h"

#include "console/colour.h"
#include "console/output.h"
#include "console/winstate.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pheadless.h"

// Builds the windows and coloured text that the console tests look at, feeds them mouse messages
// and turns a pane's recorded grid into strings. The windows are built by openview and filled by
// say, which names no window or colour, so the order of opening, setcolor and say decides where
// text lands and how it looks. The dumps only read the grid, so pending paints must be run with
// pumpall first.
void consolereset() {
  winstatereset();
  sysvarreset();
  hlreset();
  pmsgclear();
}

namespace {

// The text must already be Big5, unlike say's, which is converted there. The caller owns the
// window.
CTextViewWnd* openview(int top, int left, int bottom, int right, int style, const char* caption,
                       const char* text, int colourno) {
  auto* w = new CTextViewWnd;
  w->OpenWindow(top, left, bottom, right, uint8_t(style), 0, "", 0, 0, 0, caption, 0, 0, 0, 0, nullptr);
  CTYPE t(text);
  w->CreateTextView(t, colourno, nullptr, 512, colourno, nullptr, 0, nullptr, 0);
  return w;
}

void say(int row, int col, const char* utf8) {
  std::string b5 = utf8tobig5(utf8);
  sayvalue(row, col, 'C', b5.c_str(), nullptr, 0, 0);
}

}  // namespace

void screenopen(SCREENPROG& p) {
  // Colour settings 1 to 3: each window draws its lines in its own.
  win.colorlist = {"W/N,N/W", "BG/N,W/B", "W/N,GR+/R"};
  p.main = openview(0, 0, 24, 79, 0, "KESTRA", utf8tobig5("主畫面 MAIN").c_str(), 1);
  setcolor("W+/B");
  say(2, 4, "中文 ABC");
  p.box = openview(4, 10, 10, 40, 1, "BOX", utf8tobig5("第一行\r\nLINE 2").c_str(), 2);
  setcolor("GR+/R");
  say(3, 1, "SAY 黃字");
  p.child = openview(1, 2, 2, 12, 6, "", utf8tobig5("子窗").c_str(), 3);
  setcolor("N/W");
  say(1, 0, "CHILD");
}

void scriptmouse(CTextScreenWnd* w, uint8_t kind, int row, int col) {
  PMSG m;
  m.kind = kind;
  m.window = w->paneid();
  // One pixel inside the cell, so dividing by the cell size gives back the same row and column.
  m.x = col * w->m_cellWidth + 1;
  m.y = row * w->m_cellHeight + 1;
  hlscriptmsg(m);
}

CTextViewWnd* mainopen() {
  CTextViewWnd* w = openview(0, 0, 24, 79, 0, "KESTRA", "", 1);
  pumpall();
  return w;
}

void screenclosescroll(SCREENPROG& p) {
  delete p.child;
  // Cleared so that screenfree can still delete all three pointers.
  p.child = nullptr;
  setcolor("R+/N");
  int below = p.box->m_viewBottom + 1;
  say(below, 0, "SCROLLED 捲動");
}

void screenfree(SCREENPROG& p) {
  delete p.child;
  delete p.box;
  delete p.main;
  p = SCREENPROG();
}

// Messages queued by a handler during the loop are run too.
void pumpall() {
  PMSG m;
  while (pmsgtake(m)) consoledispatch(m);
}

namespace {

char hexof(PCOLOR c) {
  for (int i = 0; i < 16; i++)
    if (DEFAULTPALETTE[i] == c) return "0123456789abcdef"[i];
  return '?';
}

// Only the upper bounds are checked: r and c must not be negative.
const HLCELL* cellat(const HLWINDOW* w, int r, int c) {
  return w && r < int(w->grid.size()) && c < int(w->grid[r].size()) ? &w->grid[r][c] : nullptr;
}

}  // namespace

std::vector<std::string> textdump(uint32_t pane, int rows, int cols) {
  std::vector<std::string> out;
  const HLWINDOW* w = hlwindow(pane);
  for (int r = 0; r < rows; r++) {
    std::string b5;
    for (int c = 0; c < cols; c++) {
      const HLCELL* cell = cellat(w, r, c);
      // A two-byte character sits whole in its part 2 cell and the cell after it adds nothing, so
      // parts 2, 3, 1, 0 give one wide character, a letter and a blank: four columns.
      if (!cell || cell->part == 0) b5 += ' ';
      else if (cell->part == 1) b5 += cell->bytes[0];
      else if (cell->part == 2) b5 += std::string(cell->bytes, 2);
    }
    out.push_back(big5toutf8(b5));
  }
  return out;
}

std::vector<std::string> attrdump(uint32_t pane, int rows, int cols) {
  std::vector<std::string> out;
  const HLWINDOW* w = hlwindow(pane);
  for (int r = 0; r < rows; r++) {
    std::string s;
    for (int c = 0; c < cols; c++) {
      const HLCELL* cell = cellat(w, r, c);
      if (!cell) {
        // Two blanks keep column c at offset 2 * c.
        s += "  ";
        continue;
      }
      s += cell->part == 0 ? '.' : hexof(cell->fg);
      s += hexof(cell->bg);
    }
    out.push_back(s);
  }
  return out;
}

std::string joinrows(const std::vector<std::string>& rows) {
  std::string s;
  // The bar makes blanks at a row's end visible.
  for (auto& r : rows) s += r + "|\n";
  return s;
}
