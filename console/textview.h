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
  void RedrawTextView();
  void DrawTextLine();
  char* PadLine(int length);          // the cursor line, blanks added up to length

  ARRAY m_lines;
  int m_textColor = 0;       // colour number of the text (-1 under a background picture)
  int m_longest = 0;         // longest line (the horizontal scroll bar follows it)
  int m_longestJoin = 0;
  int m_rightMargin = 0;
  int m_firstLine = 0, m_firstCol = 0;
  int m_curLine = 0, m_curCol = 0;
  uint8_t m_modified = 0;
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

 private:
  void drawline(int row, int line);
};

// Loads a screen's items before their controls are made, and makes the controls (set by the
// screen item code; null: a window without items).
struct VIEWHOOKS {
  void (*loaditems)(CTextViewWnd* w, CTYPE* itemtext) = nullptr;
  void (*createitemcontrols)(CTextViewWnd* w) = nullptr;
};
extern VIEWHOOKS viewhooks;
