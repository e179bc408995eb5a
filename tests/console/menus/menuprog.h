// The menu program of the menu tests (headless and Qt): the language with CHOSE(n), which
// records n, a main window and boxes whose menus run CHOSE.
#pragma once
#include <string>
#include <vector>

#include "console/textview.h"

extern std::vector<int> chosen;   // what CHOSE recorded, in order

// A definition row: kind, prompt, action, condition, hot key, grey condition, alternate text.
std::string menurow(const char* kind, const char* prompt, const char* action, const char* cond = "",
                    const char* hot = "", const char* grey = "", const char* alt = "");
// File (Open: CHOSE(2), Save: CHOSE(3)), Quit: CHOSE(4).
extern const std::string MENU1221;

// Console, keys, language and menus back to their start, CHOSE bound, nothing chosen; the main
// window opened (rows 0 to 24, columns 0 to 79).
CTextViewWnd* menuprogstart();
// A box at rows 4 to 12, columns 10 to 49 (37 text columns: 296 pixels at 8 a cell) with a menu
// of the kind (1 pull-down, 2 pane), pane rows and pane place (1 top, 2 bottom).
CTextViewWnd* menubox(const std::string& menu, int kind, int rows, int pos);
