// Screen items: the rows of a screen window's form bound to the current record of its table.
// The operations are members of CTextScreenWnd (console/textscreen.h); this header holds the
// item columns, the process-wide cells they share and the pieces tests reach.
//
// An item row is an ARRAY of text cells (expression cells hold compiled step lists once the
// items are loaded):
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.h"
#include "platform/pwin.h"
#include "table/dbflock.h"

class CTextScreenWnd;

enum ITEMCOL : uint32_t {
  IC_KIND = 0,     // "0" field, "1" text, "2" password field, "3" variable, "4" record item,
                   // "5" becomes "3" on loading, "6" image button; "*" comment
  IC_ROW = 1,      // page row and column, from 1
  IC_COL = 2,
  IC_WIDTH = 3,
  IC_NAME = 4,     // field or variable name ("_" a system variable)
  IC_PICTURE = 5,  // expression giving the picture text
  IC_COLOUR = 6,
  IC_SHOW = 7,     // display condition
  IC_OPTION = 8,   // query by form: 1 contained, 2 contained in IC_SECOND, 3 equal, 4 range
  IC_SECOND = 9,
  IC_ACTION = 10,  // run after the edit
  IC_WHEN = 11,
  IC_IME = 12,
  IC_INIT = 13,    // initial value
  IC_GETACT = 14,
  IC_VALID = 15,
  IC_VALIDMSG = 16,
  IC_LIST = 17,
  IC_KEY = 18,     // "1" an item of the form's key, "2" a key field of another tag
  IC_SLOT = 19,    // the value's position negated, as text; empty when not bound
  IC_CONTROL = 20,
  IC_CTLKIND = 21, // "B" button, "P" picture, "V" video, "W" wave
  IC_COUNT = 22
};

constexpr int ITEMMAX = 254;      // items a window keeps

struct SCREENSTATE {
  int item = -1;              // the item being processed (expressions may read it)
  uint8_t dispmode = 0;       // 1 screen, 2 browse
  uint8_t newrecord = 0;      // ChangeRecordCmd: the key is saved into the record of entry
  int32_t appendedrec = 0;    // the record appended for the running edit
  // What the item editor publishes for the picker built-ins of a custom GET action: the
  // item's picture and the length of its text value, and the flag a picker raises to be run
  // again.
  std::string pickerpicture;
  int pickerlen = 0;
  uint8_t editagain = 0;
  bool loneread = false;      // READ over one item: a memo item opens its window at once
  // The edited item's value before the edit (field and password items outside query by form).
  char oldtype = 'U';
  std::string oldtext;
  double oldnum = 0;
};
extern SCREENSTATE screenstate;

// Installs the window hooks (READ, showing items, the scope, loading items) and the release of
// claimed records on the program's way out.
void screeninstall();

// Picture, video and wave controls of items ("P", "V", "W" in IC_CTLKIND), served by the picture
// layer (null: such an item is drawn as an empty frame). show places item's control over r (the
// pixels of its cells in the window's text pane) and loads it: from the binary field named
// field when given, else from the file the value names; false when nothing can be shown (the
// item is then drawn as an empty frame). hide hides the item's control; close frees every
// control of the window.
struct ITEMCTLHOOKS {
  bool (*show)(CTextScreenWnd* w, int item, char kind, PRECT r, const std::string& picture,
               const char* field, const std::string& value) = nullptr;
  void (*hide)(CTextScreenWnd* w, int item) = nullptr;
  void (*close)(CTextScreenWnd* w) = nullptr;
  bool (*message)(const PMSG& m) = nullptr;   // a message of a control's pane: true when taken
};
extern ITEMCTLHOOKS itemctlhooks;

// Image button items (kind "6", "B" in IC_CTLKIND), served by the button layer (null: such an
// item is drawn as an empty frame). show places the item's button over r (pixels of the
// window's text pane), made on first use: label "&" and a SYSBMP name makes a picture button,
// any other label a text button; tip is its tool-tip. Its release posts PM_COMMAND with
// ITEMBUTTONID + item to the pane, which runs ItemMouseUp. false when no button stands.
constexpr int ITEMBUTTONID = 0x3000;
struct ITEMBUTTONHOOKS {
  bool (*show)(CTextScreenWnd* w, int item, PRECT r, const std::string& label, const std::string& tip) = nullptr;
  void (*hide)(CTextScreenWnd* w, int item) = nullptr;
  void (*close)(CTextScreenWnd* w) = nullptr;
};
extern ITEMBUTTONHOOKS itembuttonhooks;

// The rows and columns an "@P", "@V" or "@W" picture gives its item ("@P3,20,1,0": 3 rows of
// 20 columns; 0 when a piece is missing).
void itemctlspan(const std::string& picture, int& rows, int& cols);

// Records whose busy mark this process set: released by ReleaseRecord and, on every way out
// of the program, by screenclaimsrelease.
int screenclaims();
void screenclaimsrelease();

// The filter condition query by form makes for one filled entry: name is the item's field
// (or the expression of option 2), option 1 to 5, value of type C, D, L or N as its text (a
// number's shortest text, a date's eight digits). A text value is taken as data whatever
// quotes or brackets it holds.
std::string qbfcondition(const char* name, char option, char type, const std::string& value);
// The order a query runs under (1 to 125) made current: false, with a message, when the table
// has no such order or a scope holds another; other orders change nothing.
bool qbforder(int8_t order);
// A located query's key (trailing blanks and a final "?" dropped) made current: "*" the top,
// "#" the bottom, else sought. 1 there, 0 not found (message 24 told), -1 no key.
int qbfseek(std::string& key);

// Cells of item i of a list: the kind letter, a text cell, the value position of its slot (0
// not bound), an expression cell's text value, a condition (an empty cell is true), an action.
char itemkind(const ARRAY& items, int i);
const char* itemcell(const ARRAY& items, int i, uint32_t col);
int32_t itemslotpos(const ARRAY& items, int i);
void itemslotset(ARRAY& items, int i, int32_t pos, int width);
bool itemhascode(ARRAY& items, int i, uint32_t col);
std::string itemeval(ARRAY& items, int i, uint32_t col);
bool itemcond(ARRAY& items, int i, uint32_t col);
void itemrun(ARRAY& items, int i, uint32_t col);   // an action: its value is not used
std::string itemtrim(const char* s);                // blanks cut at both ends
// The pieces of a text between separators, quotes not regarded.
std::vector<std::string> itempieces(const std::string& s, char sep);
// The picture an item of width edits with when only visible columns are left beside it:
// a text gets "@S" of the visible width, a number (0 or positive, not wider) a template of
// nines, a logical "L"; "@M", "@P", "@V" and "@W" pictures are rebuilt for the width, "@S"
// and "@L" take it; readonly is set for what cannot be edited narrower (another value
// without picture, "@N", "@!" or "@X" of a larger width, any other "@" picture, a longer
// plain template).
std::string itemnarrow(char type, const std::string& pic, int width, int visible, double num, bool& readonly);
// A list text that calls HLP: kept as text, the item's help instead of a value list.
bool itemhelpcall(const char* list);

// Edits item i of w in place at the window cell (row, col) with room columns before the right
// edge (-1, a browse cell: the item's full width, the item counting one column narrower) and
// stores the value: the exit code of the edit; changed when a value was stored.
uint8_t editscreenget(CTextScreenWnd* w, int i, int row, int col, int room, bool& changed);
