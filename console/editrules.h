// The text editor's rules without a window: a line list with a cursor, and what each editing
// action does to it (typing, word wrap, line breaks and joins, deletes, moves, blocks and the
// cut buffer, search and replace). The window's key loop (console/texteditor.h) maps keys to
// these actions and draws the result.
//
// Big5: a byte of 0x80 or more with a byte after it starts a two-byte character. The cursor
// only ever stands on the first byte of a character (or right of the line's end); moves,
// deletes, block edges, wrap points and search matches never split a character.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/editslots.h"

// The one cut buffer of the program: the marked block of one window, or lines held after
// that window is gone (owner null). The GET editor shares it.
enum : uint8_t { CUTNONE = 0, CUTCORNER = 1, CUTMARKED = 2 };
// BLOCKPIECE: a piece of one line (the field editor's copy), pasted as a column block.
enum : uint8_t { BLOCKLINES = 0, BLOCKCOLUMNS = 1, BLOCKPIECE = 2 };
struct CUTBUFFER {
  const void* owner = nullptr;   // the editor that holds the block
  uint8_t state = CUTNONE;       // 1 first corner set, 2 block marked or lines held
  uint8_t kind = BLOCKLINES;
  int line1 = 0, col1 = 0, line2 = 0, col2 = 0;   // columns: [col1, col2)
  std::vector<std::string> lines;                 // cut lines; empty while only marked
};
extern CUTBUFFER cutbuffer;
void cutbufferreset();

// The search state, kept for the whole run: texts padded to 36 characters.
constexpr int SEARCHPAD = 36;
enum : uint8_t { SEARCHOFF = 0, SEARCHFIND = 1, SEARCHREPLACE = 2 };
struct SEARCHSTATE {
  std::string find, repl;
  uint8_t mode = SEARCHOFF;
};
extern SEARCHSTATE searchstate;

// An item of a layout (a screen or report form) over the text: page row and column from 1,
// width, picture; source is its row in the window's item list.
struct LAYOUTITEM {
  int row = 1, col = 1, width = 1;
  std::string picture;
  int source = -1;
  std::vector<std::string> cells;   // an item put in from a picked field: its row, cells from 0
};

struct TEXTEDIT {
  std::vector<std::string> lines;
  int line = 0, col = 0;            // cursor: up to one line past the last, any column
  int firstline = 0, firstcol = 0;  // viewport
  int width = 80, height = 24;      // visible cells
  int margin = 79;                  // typing past this column wraps
  int longestjoin = 512;            // longest line a join may make
  int tabsize = 8;
  bool readonly = false;
  bool insert = true;
  bool modified = false;
  bool repaint = false;             // the page must be drawn again (set by the rules)
  const void* owner = nullptr;      // who holds this editor's blocks (null: the editor itself)
  std::vector<LAYOUTITEM>* layout = nullptr;   // items kept in step with the text (null: none)
};

// Lines of a block owner other than the editor at hand (set by the window layer; null: none).
extern const std::vector<std::string>* (*cutownerlines)(const void* owner);

// Character positions in a line.
int editcharstart(const std::string& s, int col);   // start of the character holding col
int editnextcol(const std::string& s, int col);
int editprevcol(const std::string& s, int col);

// Typing one character (one or two bytes); wraps at the margin.
void edittype(TEXTEDIT& e, const std::string& ch);
// Line breaks: Enter, a blank line at the cursor, word wrap.
enum : int { BREAKENTER = 2, BREAKWRAP = 10, BREAKINSERT = 17 };
void editbreak(TEXTEDIT& e, int kind);
// Delete the character (8) or to the next word start (10) at the cursor, or join the next line.
enum : int { DELCHAR = 8, DELWORD = 10 };
void editdelete(TEXTEDIT& e, int kind);
void editbackspace(TEXTEDIT& e);
void editdeleteline(TEXTEDIT& e);

// Moves.
void editright(TEXTEDIT& e);
void editleft(TEXTEDIT& e);
void editup(TEXTEDIT& e);
void editdown(TEXTEDIT& e);
void edithome(TEXTEDIT& e);
void editend(TEXTEDIT& e);
void editwordnext(TEXTEDIT& e);
void editwordprev(TEXTEDIT& e);
void edittab(TEXTEDIT& e);
void editpage(TEXTEDIT& e, int direction);   // -1 up, 1 down
void edittop(TEXTEDIT& e);
void editbottom(TEXTEDIT& e);
// Brings the cursor into view; sets repaint when the viewport moved.
void editscroll(TEXTEDIT& e);

// Blocks of this editor (held under its owner).
void editblockmark(TEXTEDIT& e);
bool editblockmine(const TEXTEDIT& e);       // this editor holds a marked block
std::vector<std::string> editblockcopy(const std::vector<std::string>& lines);   // the marked block
void editblockpaste(TEXTEDIT& e, bool move);
void editblockdelete(TEXTEDIT& e);
// The byte range [from, to) of a line inside the marked block of this editor (false: none).
bool editblockspan(const TEXTEDIT& e, int line, int& from, int& to);
// A window that goes away with its block marked leaves the block's lines in the cut buffer.
void editblockrelease(const void* owner, const std::vector<std::string>& lines);

// The clipboard lines are the cut buffer's: its held lines, or the block its owner has marked.
std::vector<std::string> cliplines();
// The clipboard lines held from now on (no block of any editor's; none: empty); the kind of
// block they paste as stays.
void clipset(std::vector<std::string> lines);
// The clipboard lines as one text, each line ended by CR LF.
std::string cliptext(const std::vector<std::string>& lines);
// A text as clipboard lines: split at its line ends, a line longer than CLIPLINEMAX bytes
// going on in the next (never inside a two-byte character).
constexpr int CLIPLINEMAX = 512;
std::vector<std::string> clipsplit(const std::string& text);

// Layout items kept in step with the text. Lines and columns here are the text's (from 0).
enum : int {
  LAYFIND = 0,        // the item under the cursor (from its column, one less in insert mode)
  LAYDELCHARS = 1,    // n bytes deleted at (line, col): items in them go, those after move left
  LAYINSERT = 2,      // n bytes inserted at (line, col): items at or after col move right
  LAYDELLINE = 3,     // line deleted: its items go, those below move up
  LAYSPLIT = 4,       // line split at col: items below move down, those at or after col go to
                      // the new line, their column moved by n
  LAYJOIN = 5,        // line + 1 joined at col of line (its first n bytes dropped): its items
                      // move up and right, those below move up
  LAYDELLINES = 6,    // n lines from line deleted (a line block)
  LAYDELCOLS = 7,     // columns [col, col + m) of n lines from line deleted (a column block)
  LAYPASTECOLS = 8,   // a column block of n lines and width m pasted at (line, col)
  LAYPASTELINES = 9,  // n lines inserted before line
  LAYNEXT = 10,       // the cursor to the next / previous item, brought into view
  LAYPREV = 11,
  LAYPASTEND = 12     // blank lines added up to the lowest item's line
};
// Answers the item's index (LAYFIND, LAYNEXT, LAYPREV; -1 for none), else 0. An item whose
// picture shows a memo, picture, video or wave ("@M", "@P", "@V", "@W") that moves sets repaint.
int editlayoutsync(TEXTEDIT& e, int op, int line = 0, int col = 0, int n = 1, int m = 0);
// The column after the furthest item on a line (0 when it has none).
int editlayoutend(const TEXTEDIT& e, int line);

// A mouse event on the editor's view: the cell (from the view's first line and column), where
// it lies (vert: -1 above the view, 1 below; horz: -1 left, 1 right; 0 on it), the mouse mode
// (0 button up, 1 down, 2 double click, 4 dragging) and the cell where a drag began.
struct EDITMOUSE {
  int row = 0, col = 0;
  int vert = 0, horz = 0;
  int mode = 0;
  int dragrow = 0, dragcol = 0;
};
// On the view the cursor goes to the cell; a drag that begins marks the first corner where the
// button went down, the button let up with a corner set marks the second; a double click on a
// layout acts as Enter. Off the view a drag with a corner set moves the cursor toward it, which
// scrolls. Answers the EDITKEYS slot the event acts as (-1: none, the cursor alone moved).
int editmouse(TEXTEDIT& e, const EDITMOUSE& m, bool layout);

// Search from the cursor for the search text (trailing blanks cut); found: the cursor after it.
bool editsearch(TEXTEDIT& e);
// Replaces the match that ends at the cursor; the cursor after the replacement. False when
// no match ends there.
bool editreplaceone(TEXTEDIT& e);
// Replaces the match that ends at the cursor and every later one, each search going on after
// the text put in; the cursor goes to the line after the last. Answers the count.
int editreplaceall(TEXTEDIT& e);
