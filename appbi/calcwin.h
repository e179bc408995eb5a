// What the calculator and the calendar share: the state they save and put back, the test for a
// run from a hot key during input, typing the result, the window's events, and their items.
#pragma once
#include <cstdint>
#include <string>

class CTextScreenWnd;
class CTextViewWnd;

// The current window's cursor, the colour setting, the enhanced-colour switch, the output
// device and the colour-changed flag; the last three cleared while the tool runs. The key loop
// flag is set meanwhile and a field editor's take of clicks anywhere cleared: the tool's window
// reads its own keys and clicks, and its item buttons take theirs.
struct TOOLSAVE {
  CTextScreenWnd* window = nullptr;
  int row = 0, col = 0, colour = 0;
  uint8_t stdmode = 0, device = 0, changed = 0, keyloop = 0, outside = 0;
  TOOLSAVE();
  ~TOOLSAVE();
};

// The tool runs as a hot key's handler pressed while input was edited.
bool toolfromhotkey();
// The text without its leading and trailing blanks (at most 128 characters) as the pending
// keyboard text.
void tooltype(const std::string& text);
// A size, move or activation meanwhile: the flag cleared and the window's box read again.
void toolevents(CTextViewWnd* w);
// A window whose first text line is not empty gets a blank one instead and its items move one
// row down, so that row 0 is the tool's own.
void toolitemsdown(CTextViewWnd* w);
// The text of item i as the module gives it (the name cell), "" when none.
std::string itemlabel(CTextViewWnd* w, int i);
