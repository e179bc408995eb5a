// CTextViewWnd: the character-cell window that holds a list of text lines: the main window,
// screen windows (their items lie over the lines) and the text windows.
#pragma once
#include <cstdint>

#include "console/textscreen.h"
#include "core/array.h"

class CTextViewWnd : public CTextScreenWnd {
 public:
  CTextViewWnd();
  ~CTextViewWnd() override;

  // Takes the text (emptied) as lines and creates the window (see the definition).
  void CreateTextView(CTYPE& text, int colourno, CTYPE* itemtext, int longestjoin, int colourflags,
                      const char* alias, int32_t record, const char* backpicture, uint8_t placement);
  void GetTextLines(CTYPE& result);   // lines, trailing blanks cut, each ended by CR LF
  // A text file into the lines (console/texteditor.h); false when the window holds no text.
  bool LoadTextFile(const char* name);
  bool SaveTextFile(const char* name);   // false after the file error was reported
  // SAY text written at a row and column of the window goes into its lines too, so that a
  // repaint shows it again.
  void SayIntoLines(int row, int col, const char* text);
  // CLEAR and a SCROLL of a region inside the view do the same to the lines under it: a
  // repaint keeps what the program did to the screen.
  void ClearLines(int top, int left, int bottom, int right);
  void ScrollLines(int top, int left, int bottom, int right, int n);
  void RedrawTextView();
  void DrawTextLine();
  void drawline(int row, int line);   // line of the list at a row, the marked block enhanced
  char* PadLine(int length);          // the cursor line, blanks added up to length

  ARRAY m_lines;
  int m_textColor = 0;       // colour number of the text (-1 under a background picture)
  int m_longest = 0;         // longest line (the horizontal scroll bar follows it)
  int m_longestJoin = 0;
  int m_rightMargin = 0;
  int m_firstLine = 0, m_firstCol = 0;
  int m_curLine = 0, m_curCol = 0;
  uint8_t m_modified = 0;
  uint8_t m_cut = 0;         // the file loaded was cut at the limits: never saved
  uint8_t m_blockState = 0;
  ARRAY* m_layoutItems = nullptr;
  uint8_t m_viewKind = 0;    // 1 command window, 2 calendar and calculator (see setviewkind)
  void setviewkind(uint8_t kind) {   // kind 2 also fixes the window's size
    m_viewKind = kind;
    if (kind == 2) m_fixed = 1;
  }
  int m_viewWidth = 0;
  bool m_drawn = false;      // the first RedrawTextView after creation draws nothing

 protected:
  void DrawContent() override;
  void sized() override;
  void scrolled(int n) override { m_firstLine += n; }
  int contentwidth() const override { return m_longest; }
  int contentheight() const override { return int(m_lines.count); }
  int firstrow() const override { return m_firstLine; }
  int firstcol() const override { return m_firstCol; }

};

// Loads a screen's items before their controls are made, and makes the controls (set by the
// screen item code; null: a window without items).
struct VIEWHOOKS {
  void (*loaditems)(CTextViewWnd* w, CTYPE* itemtext) = nullptr;
  void (*createitemcontrols)(CTextViewWnd* w) = nullptr;
  // The window's background picture drawn into its pane (read on the first call); false when
  // it has none that can be shown. backfree lets it go with the window.
  bool (*backdraw)(CTextViewWnd* w) = nullptr;
  void (*backfree)(CTextViewWnd* w) = nullptr;
};
extern VIEWHOOKS viewhooks;
