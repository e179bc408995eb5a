// The user menu of a character-cell window: built from a definition text, shown as a pull-down
// menu in the main window's menu bar or as the window's menu bar pane (console/menubar.h); it
// answers menu commands and hot keys, runs the chosen item's action and holds the key loop in
// which a menu window waits.
//
// Definition text: rows separated by line ends, cells by tabs: kind (1 to 3 an item of that
// level, 4 a separator, 5 a disabled line), prompt, status message, hot key (a key name; empty:
// the prompt's first non-blank character), action, condition (false at build time: the row and
// the rows under it are left out), grey condition (false: greyed while MENU_HIDDEN is on, and
// choosing it shows the alternate text), alternate text expression (shown in a WARNING box).
//
// Command ids: an item's id is its row + 1 (1 to 4095); a pull-down's popup item carries an id
// above 4096 made from its popup (+1 for a level-2 item) so that pointing at it can show its
// message; separators, disabled lines and skipped rows have id 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CTextScreenWnd;
struct LOGFONT;

constexpr int MENUIDMAX = 4095;    // highest item id
constexpr int MENUPOPUPBASE = 4096;

struct MENUROW {
  int id = 0;
  int kind = 0;
  std::string prompt, message, action, condition, grey, alternate;
  int hotkey = 0;            // INKEYCODE; a to z as capitals
  uint32_t owner = 0;        // platform menu the row stands in
  uint32_t submenu = 0;      // popup the row opens, 0 for a command
};

struct USERMENU {
  uint32_t menu = 0;             // the top menu (platform id)
  std::vector<MENUROW> rows;     // one per definition row
  uint8_t design = 0;            // choosing opens the generator for the action's module
  uint8_t pulldown = 0;          // stands in the main window's menu bar
  uint8_t attached = 0;          // taken off the main window while an action runs
  int lastid = 0;
  uint8_t chosen = 0;            // a menu choice was made
  uint8_t pushed = 0;            // the status text was pushed for an open menu
};

// Builds the menu of a definition text (conditions evaluated now).
USERMENU* menubuild(const char* text, bool pulldown);
void menufree(USERMENU* m);
// Greys or enables every item by its grey condition (unless in design mode).
void menugrey(USERMENU* m);
// The status message of an item id (empty when none).
std::string menumessage(const USERMENU* m, int id);
// The id of the first row whose hot key is key (a to z taken as capitals), 0 when none.
int menuhotkey(const USERMENU* m, int key);
// The row of an id (null when none).
const MENUROW* menurow(const USERMENU* m, int id);
// The pixel height of a popup's items in a font: "X"'s height + 2 an item, half for separators.
int menupopupheight(const USERMENU* m, uint32_t popup, const LOGFONT& font);
// Runs the item of an id for the window that owns the menu: 1 when one was found.
int menurunitem(CTextScreenWnd* w, USERMENU* m, int id);
// The key loop of a menu window: 255 after seconds without a key (seconds > 0), 254 when
// another window became current, 0 on Esc or Ctrl+W, or (returnonbar) when the pane chose.
int menuloop(CTextScreenWnd* w, int seconds, bool returnonbar);
// The main window's menu bar shows the pull-down menu of w (or none when w has none).
void menushowpulldown(CTextScreenWnd* w);
// The pull-down menu the main window's menu bar shows (0 none), and showing it there again: a
// menu whose window has gone since is not put back.
uint32_t menumainshown();
void menumainrestore(uint32_t menu);

// The generator's share (null: nothing): design mode opens the generator for an item; return
// points of the generator's menus.
struct MENUHOOKS {
  void (*genlaunch)(const char* calltext, const char* title) = nullptr;
  void (*genmarkset)(int item) = nullptr;
  bool (*genmarktake)(int* item) = nullptr;
  // An item of the window's own menu ran its action: the window shows what it changed.
  void (*ran)(CTextScreenWnd* w) = nullptr;
};
extern MENUHOOKS menuhooks;

// Binds the window hooks (menu building, the menu loop, freeing) to these functions.
void usermenuinit();
