// The field editor's rules without a window: a field's state and a key give the new state, the
// exit code when the field ends and the columns to redraw. editfield (console/getread.h) draws
// the field and reads the keys; screen items and browses drive the same state.
//
// The buffer is edited by whole characters: a Big5 character (lead byte 0x80 or above and its
// trail byte) is moved over, deleted, overwritten and inserted as one, never split, and the
// buffer keeps its byte length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/editslots.h"

constexpr int GETGOON = -1;      // the field goes on
constexpr int GETKEYS = 34;      // EDITKEYS slots

// The exit codes a field ends with (GE_OTHERROW: a click on another row).
enum : int {
  GE_ENTER = 0, GE_UP = 1, GE_DOWN = 2, GE_TOP = 3, GE_BOTTOM = 4, GE_ACCEPT = 5, GE_ESC = 6,
  GE_OTHERROW = 7, GE_PGUP = 8, GE_PGDN = 9,
};

// EDITKEYS slots as the field editor reads them: EK_ACCEPT ends with GE_ACCEPT, EK_ESC with
// GE_ESC, EK_ENTER and EK_TAB with GE_ENTER, EK_UP, EK_DOWN, EK_PGUP, EK_PGDN, EK_TOP and
// EK_BOTTOM with the exit code of their name; EK_INSERT
// toggles insert mode, EK_DELCHAR and EK_BACKSPACE delete, EK_CANCEL undoes, EK_DELLINE blanks
// to the end, EK_MARK copies the field.
// Key codes the pick lists read directly.
enum : int {
  GK_PGDN = 3, GK_RIGHT = 4, GK_UP = 5, GK_TAB = 9, GK_ENTER = 13, GK_HOME = 17, GK_PGUP = 18,
  GK_LEFT = 19, GK_DOWN = 24, GK_END = 26, GK_ESC = 27, GK_SPACE = 32, GK_MOUSE = 341,
};

// What the editor reads of the settings (INS_SWT, CONFIRM, MOUSE_MODE, ADD, EM_UPDOWN) and the
// EDITKEYS table; insert is toggled by slot 7.
struct GETENV {
  const int* keys = nullptr;     // GETKEYS INKEYCODEs, 0 never matches
  bool insert = false;
  bool confirm = false;
  int mousemode = 0;
  bool pickmode = false;         // the box and menu commands' pick mode
  int add = 0;
  bool emupdown = false;
};

struct GETFIELD {
  std::string entry;             // the value on entry
  std::string entrybuf;          // the buffer on entry (slot 13 goes back to it)
  std::string buf;               // the edited text (scrolling: the whole value)
  std::string tpl;               // one template character a byte of buf
  int vlen = 0;                  // the value's length
  int width = 0;                 // visible columns
  int numeric = 0;               // 0 text, 1 number, 2 number held as text ("@N")
  char fn = 0;                   // the picture's function letter, 0 none
  bool scroll = false;           // "@S": the buffer slides under the visible window
  bool raw = false;              // the buffer is the raw value ("@X", "@!", scrolling, numbers)
  bool date = false;             // "@D"
  bool pict = false;             // edited under a picture
  bool armed = false;            // the first typed character clears the field
  bool clears = false;           // "@K", "@N" and numbers: armed on entry and by slot 13
  char choice = 0;               // "@E" kind letter, 0 none
  std::vector<std::string> items;
  int item = 0, entryitem = 0;
  int pos = 0;                   // cursor: a byte of buf, always a character's first
  int off = 0;                   // first shown byte (scrolling)
  bool changed = false;          // the value was changed
  int lead = -1;                 // a lead byte waiting for its trail
  int from = 0, to = 0;          // visible columns the last step changed (to <= from: none)
  int request = -1;              // a slot the window layer carries out (23, 24, 25, 32, 33)
  int bells = 0;                 // refused keys
};

// Sets the field up for a value of len bytes (room: columns to the window's edge).
void getopen(GETFIELD& f, const char* value, int len, const char* picture, int numeric,
             int room);
// The EDITKEYS slot of a key, -1 none.
int getslot(const GETENV& env, int key);
// The exit code the key of a slot ends a field with; GETGOON for a slot that edits inside it.
int getslotend(int slot);
// One key: GETGOON or the exit code. Slots 23, 24, 25, 32 and 33 only set f.request.
int getstep(GETFIELD& f, int key, GETENV& env);
// A character code (1 to 255, from slot 23) typed as if it were that character, never taken as
// an editing key; a lead byte waits for its trail. GETGOON or the exit code.
int gettypecode(GETFIELD& f, int code, GETENV& env);
// A click on the field's row (samerow) at col columns from the field's first: GETGOON or the
// exit code; a click on another row gives GE_OTHERROW.
int getclick(GETFIELD& f, bool samerow, int col, GETENV& env);
// The text the field shows (width bytes, a character the window cuts shown as blanks).
std::string getshown(const GETFIELD& f);
// The visible column of the cursor.
int getcaret(const GETFIELD& f);

// Leaving: a date field whose entry is neither blank nor a date (nor "*"/"#" with ADD 2) keeps
// the user in the field (message 116).
bool getdateok(const GETFIELD& f, int add);
// The value to store (len bytes of the former value for text fields; numbers as their text).
// A date whose value is neither 8 nor 6 bytes long answers false (message 89).
bool getresult(const GETFIELD& f, int add, std::string& value);

// "@EM" and "@EB" pick lists.
struct GETPICK {
  std::vector<std::string> items;
  bool numbered = false;         // "M": "1." "2." ...
  int cur = 0, entry = 0;
  int top = 0, rows = 1;         // first shown item, rows shown
  int lastkey = 0;
};
void pickopen(GETPICK& p, const GETFIELD& f, int rows);
// One key: GETGOON or the exit code; mousemode is MOUSE_MODE (2 becomes 1 on a click).
int pickstep(GETPICK& p, int key, bool emupdown, int& mousemode);
// Shown line i (numbered for "M").
std::string pickline(const GETPICK& p, int i);
// The field's value after the list: the item text or its number in two digits, cut and padded
// to the value's length; false when it stays (no change, or Esc).
bool pickresult(const GETPICK& p, const GETFIELD& f, std::string& value);

// "@M": the text is edited in a memo window over the field. The picture "@M" n "," width ","
// longest join "," vertical bar "," horizontal bar "," stretch right (a comma may follow the
// letter; n "A" is "@MA") places it in the current window, whose last row is bottom and last
// column lastcol.
struct GETMEMO {
  int top = 0, left = 0, bottom = 0, right = 0;
  int longest = 0;               // longest line a join makes (at least the width)
  int vbar = 0, hbar = 0, stretchright = 0, stretchbottom = 0;
  int kind = 6;                  // window kind: 6, "@MA" 5
};
bool getismemo(const char* picture);
GETMEMO getmemoplace(const char* picture, int row, int col, int bottom, int lastcol);
// The edited memo text (the editor's lines, each ended by CR LF) as the value stores it: the
// lines as typed, a line end between two of them and none after the last; whole for a memo
// field, else cut to the value's len bytes (never inside a Big5 character) and padded with blanks.
std::string getmemovalue(const std::string& text, int len, bool whole);

// READ's move after a GET's exit code: the next GET, or -1 when READ ends (*accepted 1 or 0).
// rows, cols and widths describe the GETs (widths: picture lengths); a click at (crow, ccol).
int readmove(int cur, int count, int code, const int* rows, const int* cols, const int* widths,
             int crow, int ccol, int* accepted);

// The field-entry history: lines most recent first, LF-ended; the entry moves to the front.
void historyadd(std::string& history, const std::string& value);
