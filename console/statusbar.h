// The status bar: a strip of up to four status cells at the bottom of the main window (at the
// top when MSG_LINE is 0). Cell 1, the wide one, is the message line; cells 2 and 3 show the
// text editor's cursor line and column, cell 4 the insert mark. A four-character mask of "0"
// and "1" says which cells are visible; each cell keeps a stack of texts so that a passing
// message can be shown and the previous one brought back.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/pwin.h"

class CTextScreenWnd;
class CStatusBarWnd;
struct USERMENU;

// The text format the callers pass: one line, vertically centred.
constexpr int STATUSFORMAT = 0x24;

class CStatusCellWnd {
 public:
  CStatusCellWnd() = default;
  ~CStatusCellWnd();
  CStatusCellWnd(const CStatusCellWnd&) = delete;
  CStatusCellWnd& operator=(const CStatusCellWnd&) = delete;

  // A visible child of the bar on an empty rectangle; width in the bar's cells (0: the room
  // left).
  bool CreateCell(CStatusBarWnd* bar, int width);
  // Keeps the text and format (with clear: the text is emptied and repainted).
  void PushStatusText(bool clear);
  // Brings back the newest kept text; an empty stack changes nothing.
  void PopStatusText();
  void SetStatusText(const char* text, int format);
  // Edits value inside the cell with the field editor's rules: the editor's exit code.
  int EditInCell(std::string& value, int reserved);
  void OnPaint();

  uint32_t id() const { return m_id; }
  const std::string& text() const { return m_text; }
  int format() const { return m_format; }
  size_t depth() const { return m_stack.size(); }

  std::vector<std::pair<std::string, int>> m_stack;   // newest last
  int32_t m_widthCells = 0;
  int32_t m_format = 0;
  std::string m_text;
  int32_t m_editing = 0;

 private:
  uint32_t m_id = 0;
  CStatusBarWnd* m_bar = nullptr;
};

class CStatusBarWnd {
 public:
  CStatusBarWnd() = default;
  ~CStatusBarWnd();
  CStatusBarWnd(const CStatusBarWnd&) = delete;
  CStatusBarWnd& operator=(const CStatusBarWnd&) = delete;

  // A visible child of the parent's frame on (x, y, width, height), with the mask when one is
  // given, and its four cells.
  bool CreateStatusBar(CTextScreenWnd* parent, const char* mask, int x, int y, int width, int height);
  // Cell height + 2 + 2 frame widths, in the bar's fixed font.
  static int StatusBarHeight();
  // Sets the mask (completed with "0" to four characters) and lays out the cells; answers the
  // former mask ("0000" when there was none), valid until the next call.
  const char* SetStatusMask(const char* mask);
  const char* GetStatusMask() const;
  // Cell n, 1 to 4 (null otherwise).
  CStatusCellWnd* cell(int n) const;
  void Layout();
  void OnPaint();
  void OnClose();

  uint32_t id() const { return m_id; }
  int32_t m_cellWidth = 8, m_cellHeight = 17;
  LOGFONT m_logFont;
  std::string m_mask;
  // In declaration order: cell 1, cell 3, cell 2, cell 4.
  CStatusCellWnd* m_cells[4] = {};

 private:
  uint32_t m_id = 0;
  mutable char m_maskbuf[5] = {};
};

// The bar's fixed font.
LOGFONT statusbarfont();

// The main window's status bar (null when it has none) and its cells' uses.
CStatusBarWnd* mainstatusbar();
// Cell n of the main window's status bar, null when there is none or it is hidden.
CStatusCellWnd* statuscell(int n);
// The first cell becomes the message line of the error reporter (on), or no longer (off).
void statuscellattach(bool on);
// A menu's item id pointed at (0: the menu closed): the first cell keeps its text once and
// shows the item's message; closing brings the kept text back.
void statusmenumessage(USERMENU* m, int id);
// The insert cell shows "Ins " or four blanks.
void statusinsert(bool insert);
// The text editor's cursor line and column, 1-based, as four-character numbers.
void statuscursor(int line, int col);
