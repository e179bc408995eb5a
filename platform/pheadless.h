// The headless window backend: windows are records, panes are cell grids with colours, input
// comes from a script of key names, texts and clicks, time from the platform clock (make it
// fake in tests). A wait without a time limit on an empty script fails at once.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pwin.h"

PUIBACKEND& headlessbackend();

struct HLCELL {
  char bytes[2] = {' ', 0};
  uint8_t part = 0;          // 0 blank, 1 single byte, 2 lead of a pair, 3 trail of a pair
  PCOLOR fg = 0, bg = 0;
};

// One picture drawn into a pane: its place and its pixels, the top row first.
struct HLPICTURE {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<PCOLOR> pixels;
};
constexpr size_t HLPICTURESKEPT = 8;   // a pane keeps its latest pictures

struct HLWINDOW {
  uint32_t id = 0, parent = 0;
  PWINKIND kind = PW_TOP;
  PRECT rect;
  uint32_t flags = 0;
  std::string caption;
  bool visible = false;
  PSHOW state = PS_RESTORE;
  int cw = 8, ch = 17;       // cell size of the grid
  std::vector<std::vector<HLCELL>> grid;
  std::vector<std::string> log;   // flashes, lines, carets, scroll bars, paint requests
  std::vector<HLPICTURE> pictures;   // the latest drawn, oldest first
  int caretx = 0, carety = 0, caretw = 0, careth = 0;
  bool caretshown = false, caretmade = false;
  int vmin = 0, vmax = 0, vpos = 0, hmin = 0, hmax = 0, hpos = 0;
  int tracks = 0;            // mouse moves or sizes the program allowed (wintrack)
  int pointerx = -1, pointery = -1;   // where the program last put the pointer (pointerset)
};

// Reset: no windows, empty script, empty queue, no message boxes.
void hlreset();
const HLWINDOW* hlwindow(uint32_t id);   // null for a dead or unknown window
// Moves a window without reporting its new size (for a backend that mirrors another).
void hlsetrect(uint32_t id, PRECT r);
std::vector<uint32_t> hlwindows();       // live windows in creation order

// Script. Each entry becomes the messages of one event when the program polls.
void hlscriptkey(const std::string& name);      // "<CTRL-F3>", "a"
void hlscripttext(const std::string& utf8);     // characters; Big5 ones as lead and trail byte
void hlscriptclick(uint32_t window, int x, int y);
void hlscriptmsg(const PMSG& m);
// A click on a text as the user sees it when the script reaches it: an item of a shown popup
// menu is chosen, else the newest visible window showing the text is clicked on its first cell.
void hlscriptpoint(const std::string& utf8);
size_t hlscriptsize();
int hlwaits();   // timed waits (waitms) since the reset
// Called when a wait without limit finds the script empty; the default prints and aborts.
void hlonemptywait(std::function<void()> handler);

struct HLMENUITEM {
  int id = 0;
  std::string text;
  uint32_t flags = 0, submenu = 0;
};
struct HLMENU {
  bool popup = false;
  uint32_t window = 0;    // the window it is set on or tracked for
  std::vector<HLMENUITEM> items;
  bool tracking = false;  // a popup shown by menutrack
  int x = 0, y = 0;       // where it was shown, in the window's client pixels
};
const HLMENU* hlmenu(uint32_t id);
uint32_t hlwindowmenu(uint32_t window);   // the menu set on a window, 0 for none
// What a window's menus show (UTF-8): its menu bar as one row (items parted by two blanks),
// then each item of a popup tracked over it on a row of its own, indented by two.
std::vector<std::string> hlmenurows(uint32_t window);
// Chooses a command of a window's menus when the program next polls (a greyed or missing
// item chooses nothing and answers false).
bool hlscriptchoose(uint32_t window, int id);
// Answers of the font and colour dialogs, in order; nullopt cancels. The font the font dialog
// was last opened on.
void hlscriptfont(const LOGFONT* f);
void hlscriptcolor(const PCOLOR* c);
const LOGFONT& hlfontasked();
// Answers of the file dialog, in order (Big5 path; null cancels), and what each dialog was
// asked: Open or Save As, the directory and the file name offered.
void hlscriptfile(const char* chosen);
struct HLFILEASK {
  bool open = false;
  std::string dir, name;
};
const std::vector<HLFILEASK>& hlfileasks();
// The clipboard: one text (Big5) or one picture (a device-independent bitmap); locked, it
// cannot be filled. Tests read and set it directly.
struct HLCLIP {
  bool hastext = false, hasdib = false, locked = false;
  std::string text, dib;
};
HLCLIP& hlclipboard();

// Keyboard layouts the backend reports (id, is an input method) and the active one; after a
// reset one plain layout, id 1.
void hlsetlayouts(const std::vector<std::pair<uint32_t, bool>>& layouts, uint32_t active);
uint32_t hlactivelayout();

// Message boxes shown (Big5 texts), in order.
const std::vector<std::string>& hlmsgboxes();
int hlmousecursor();   // the cursor kind on top of the stack (0: default)

// Dumps of a pane: rows as UTF-8 with trailing blanks cut.
std::vector<std::string> hlscreentext(uint32_t window);
