// The screen program of the console tests (run on the headless backend and on Qt) and dumps of
// pane grids as small tables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/textview.h"

struct SCREENPROG {
  CTextViewWnd* main = nullptr;
  CTextViewWnd* box = nullptr;     // style 1 box over the main window
  CTextViewWnd* child = nullptr;   // style 6 box inside it
};

// Fresh console state: no windows, start colours, headless script and queue empty.
void consolereset();
// Main window and two boxes with coloured SAY text (Big5 included).
void screenopen(SCREENPROG& p);
// Closes the top box, then SAY below the box's last row scrolls it.
void screenclosescroll(SCREENPROG& p);
void screenfree(SCREENPROG& p);
// A main window of 25 rows and 80 columns without text, its first paints run.
CTextViewWnd* mainopen();
// Dispatches every queued message.
void pumpall();
// A mouse message (PM_LBUTTONDOWN ...) on a cell of w's pane, for the headless script.
void scriptmouse(CTextScreenWnd* w, uint8_t kind, int row, int col);

// The first rows and columns of a pane grid (recorded by the headless backend): text as UTF-8
// with blanks kept to the width; colours as two characters a cell, foreground and background
// palette index in hex ("." for the foreground of a blank cell, "?" for a colour not in the
// palette).
std::vector<std::string> textdump(uint32_t pane, int rows, int cols);
std::vector<std::string> attrdump(uint32_t pane, int rows, int cols);
std::string joinrows(const std::vector<std::string>& rows);
