// The text editor in a text view window, and opentextwindow: a file or a text opened in a
// window, edited with the editing keys (EDITKEYS), saved and closed.
//
// Text files read here: Big5 lines ending in CR LF or LF, the text ending at the first 0x1A or
// the end of the file; each TAB becomes EDIT_TAB_SIZE blanks. A file of more than
// TEXTVIEWLINES lines, or with a line longer than TEXTVIEWWIDTH bytes, cannot be held whole: it
// opens read-only (message 106), so that a save never writes it back cut short. A file is
// saved as its lines each followed by CR LF, into a new file beside it that then replaces the
// old one: a failed save leaves the old file as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/editslots.h"
#include "console/textview.h"
#include "core/ctype.h"

constexpr int TEXTVIEWLINES = 2002;   // lines a window holds of a file
constexpr int TEXTVIEWWIDTH = 512;    // longest line it holds of a file


// Exit codes of EditText: Enter on a layout item or on a cross-reference link ends with
// EDITITEM (the cursor on it); EDITSWITCH: the pointer chose another window (a designer's
// layout, edited while window switching is allowed: win.switchtarget).
enum : int { EDITITEM = 0, EDITUP = 1, EDITDOWN = 2, EDITSAVE = 5, EDITESC = 6, EDITSWITCH = 7, EDITREPAINT = 255 };
// EditText types.
enum : int { EDITVIEW = 0, EDITTEXT = 1, EDITMEMO = 2, EDITLAYOUTVIEW = 3 };

// The text an edited text (types 0 to 2 of opentextwindow) is joined into on a save exit.
extern CTYPE edittextresult;

// Asks for a text in a message popup: the prompt (a message's text), at most width characters,
// the old text first. False when left with Esc. Installed by the field editor; the stand-in
// reads characters, Backspace, Enter and Esc.
using EDITASK = bool (*)(const char* prompt, std::string& text, int width);
extern EDITASK editask;

// The generator's contexts of an edited text (win.editormode): a program module, the module
// cross-reference, a layout.
enum : uint8_t { GENPROGRAM = 1, GENXREF = 2, GENLAYOUT = 3 };

// What the editor takes from the application generator and the pickers (null: not there).
struct EDITHOOKS {
  // Slots 32 and 33: the chosen line of the field-entry history, the chosen dictionary entry
  // under a condition; empty when nothing was chosen.
  std::string (*histpick)() = nullptr;
  std::string (*dictpick)(const char* condition) = nullptr;
  // GENPROGRAM: compiles the text as the current program module and stores its object text;
  // the 1-based line of a compile error, 0 when stored.
  int (*compile)(const std::string& text) = nullptr;
  // GENXREF: the module call a line names (its column and length), false when none; a chosen
  // call opens its generator; the link the user left on is remembered.
  bool (*modcallparse)(const std::string& line, int* col, int* len) = nullptr;
  void (*genlaunch)(const char* calltext, const char* title) = nullptr;
  void (*genmarkset)(int link) = nullptr;
  // A layout's field insertion (the insert key): the field picked from the generator's field
  // list as its label, item width and item row (its cells from 0; false: none picked, the user
  // is asked for a plain item).
  bool (*fieldpick)(std::string* label, int* width, std::vector<std::string>* cells) = nullptr;
  // An empty editable layout takes over another module's: its lines and item rows built from
  // the module named (mode 0 outside GENLAYOUT; there 2 when the user takes the module's
  // heading items too, else 3). False when there is no such module.
  bool (*moditemlist)(const char* module, int mode, std::vector<std::string>& lines, ARRAY& items) = nullptr;
  // GENLAYOUT: the layout designer runs over the window instead of the editor; its exit code.
  int (*layoutdesign)(CTextViewWnd* w) = nullptr;
};
extern EDITHOOKS edithooks;

// The cross-reference of a GENXREF text: its module calls as links, and the tables it opens
// ("alias===>table ...", the alias of the last SELE line before, "**" before any).
struct EDITLINK {
  int line = 0, col = 0, len = 0;
  std::string text;
};
struct EDITXREF {
  std::vector<EDITLINK> links;
  std::vector<std::string> tables;
  int current = 0;   // the link the cursor is on
};
extern EDITXREF editxref;
void editxrefbuild(const std::vector<std::string>& lines);

// Runs the editor over the window's lines until an exit key; the exit code.
int EditText(CTextViewWnd* w, int type, ARRAY* layout, bool fieldinsert);
// After an EDITITEM exit: the row of layout whose item the window's cursor stands on, -1 none.
int EditItemAt(const CTextViewWnd* w, const ARRAY& layout);

// Opens a window on a file (types 3 view, 4 and 5 edit; source is the name) or a text (types
// 0 view, 1 edit, 2 memo; source is the text), runs the editor, saves a changed text on the
// accept key (a file in place, a text into edittextresult) and closes the window. Kinds 5 and 6
// make an area inside the current window; others a window of that style. The exit code.
int opentextwindow(const char* source, int top, int left, int bottom, int right, int type,
                   int longestjoin, int kind, void* layoutowner, const char* title, int vbar,
                   int hbar, int stretchright, int stretchbottom);

// A text file's lines (rules above). 0; 1 when it could not be held whole (lines stop at the
// limit); -1 when it cannot be read (errno set).
int textfileread(const char* name, std::vector<std::string>& lines);
// Writes lines each followed by CR LF through a new file that replaces name: 0, or -1 after
// the file error is reported (the old file untouched).
int textfilesave(const char* name, const std::vector<std::string>& lines);
