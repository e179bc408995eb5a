// The program's message box (CMessageBoxWnd): one text line, up to four push buttons, a
// progress display (numbers or a bar, CProgressBarWnd) and an input field edited in the box.
// The ERROR, WARNING and SURE boxes and the message and progress popups of the error reporter
// are drawn with it; the callers read the keys (a button puts its key into the pending-key
// text).
#pragma once
#include <cstdint>
#include <string>

#include "console/textscreen.h"
#include "core/ctype.h"
#include "platform/pwin.h"

// Process-wide flag: the hot-key bar's buttons react (cleared while a progress box is open).
extern uint8_t buttonclickflag;

// The progress bar: text mode 0 "n%", 1 "count/total", 2 "count"; the done part in the enhanced
// pair, the rest with the two colours swapped. A total of 0 or less draws an empty bar.
class CProgressBarWnd {
 public:
  ~CProgressBarWnd();
  void Create(uint32_t parent, PRECT r, int mode, int colorno, int32_t count, int32_t total,
              const LOGFONT& font, int cw, int ch);
  // total -1 keeps the former one; repaints only when the percentage changes.
  void setprogress(int32_t count, int32_t total);
  void OnPaint();
  std::string text() const;
  int donewidth() const;       // pixels of the done part
  uint32_t id() const { return m_id; }
  int m_paints = 0;            // repaints so far
  int32_t m_count = 0, m_total = 0;

 private:
  int percent() const;
  uint32_t m_id = 0;
  int m_mode = 0, m_colorNo = -1;
  int m_width = 0, m_height = 0, m_cw = 8, m_ch = 17;
  LOGFONT m_font;
};

// The box's picture: a named system bitmap, loaded (its size out), drawn into a rectangle of a
// window in a mode and freed by the picture layer (null: boxes show no picture).
// BOXPICNATURAL draws the picture at its natural size from the rectangle's corner, clipped to
// it; any other mode (BOXPICWHOLE) stretches the whole picture into the rectangle.
enum : int { BOXPICNATURAL = 0, BOXPICWHOLE = 1 };
struct BOXPICTUREHOOKS {
  void* (*load)(const char* name, int& width, int& height) = nullptr;
  void (*draw)(void* picture, uint32_t window, PRECT r, int mode) = nullptr;
  void (*release)(void* picture) = nullptr;
};
extern BOXPICTUREHOOKS boxpicturehooks;

// What CreateBox places (pixels; -1 none).
struct BOXLAYOUT {
  int lines = 2, inputwidth = 0;
  int width = 0, height = 0, x = 0, y = 0;
  int picturex = -1, picturey = 0, picturew = 0, pictureh = 0;
  int textx = -1, texty = 0, countx = -1, totalx = -1;
  PRECT bar;                   // empty: no bar
  PRECT buttons[4];
};
struct BOXSPEC {
  int textlen = 0;
  int32_t total = -1;
  int row = -1, col = -1, lines = -1, inputwidth = -1, progstyle = -1;
  int buttons = 0;
  const char* buttontext[4] = {};
  int picturew = 0, pictureh = 0;   // 0: no picture
  int cw = 8, ch = 17, linegap = 1;
  bool main = false;           // a main window exists (its cell size places rows and columns)
  int maincw = 8, mainch = 17;
  int parentw = 640, parenth = 480;   // the parent's client area, or the screen
};
BOXLAYOUT boxlayout(const BOXSPEC& s);

class CMessageBoxWnd : public CTextScreenWnd {
 public:
  ~CMessageBoxWnd() override;
  // picture: a system bitmap's name shown at the left (null or "": none), in a black frame
  // when pictureframe is set, drawn in picturemode (a picture scaled down to fit its room shows
  // whole only under BOXPICWHOLE).
  bool CreateBox(CTextScreenWnd* parent, int colorno, const char* text, int32_t total, int row,
                 int col, int lines, int inputwidth, int progstyle, int buttons,
                 const char* const texts[4], const char* keys, const char* picture = nullptr,
                 int pictureframe = 0, int picturemode = 0);
  void SetBoxText(const char* text, int32_t total);
  void AppendBoxText(const char* text);
  void SetBoxProgress(int32_t value);
  // Edits value in the box at row, the input column: the field editor's exit code.
  int RunBox(CTYPE& value, const char* picture, bool showvalue, int row);
  void CloseBox();
  // The button that has the focus is drawn highlighted (-1: none).
  void SetBoxFocus(int button);
  void OnCommand(int id, int aux) override;
  // A click anywhere on the box starts moving it.
  bool OnLButtonDown() override;
  void DrawContentNow() { DrawContent(); }

  BOXLAYOUT m_layout;
  std::string m_shownText, m_baseText, m_valueText;
  int32_t m_total = -1, m_value = -1;
  int m_inputCol = 0, m_valueX = -1;
  int m_boxColorNo = 0;
  CProgressBarWnd* m_bar = nullptr;
  uint32_t m_buttons[4] = {};
  char m_buttonKeys[4] = {};
  std::string m_buttonTexts[4];
  int m_focus = -1;
  void* m_picture = nullptr;   // owned (boxpicturehooks)
  int m_pictureFrame = 0, m_pictureMode = 0;

 protected:
  void DrawContent() override;

 private:
  void savedflags();
  uint8_t m_savedSwitch = 0, m_savedKeyLoop = 0, m_savedClick = 0;
  bool m_open = false;
};

// A prompt in a message box with value edited after it under picture, the input width columns
// wide: false when left with Esc (the field editor's exit code 6). The text form takes the
// edited value back either way.
bool boxask(const char* prompt, CTYPE& value, const char* picture, int width);
bool boxask(const char* prompt, std::string& value, const char* picture, int width);

// The error reporter's boxes and popups drawn as message boxes (before the main window exists,
// a box's text goes to the echo window).
void boxinstall();
// Closes every box and popup shown (shut-down, tests).
void boxesclose();
// The innermost alert box shown (null: none, or shown in the echo window); the box of message
// popup i (-1: the progress popup).
CMessageBoxWnd* boxtop();
CMessageBoxWnd* popupbox(int i);
