// System variables: the program's settings that applications read and write by name ("_DATE").
// One table (lang/sysvar.def) gives each row its name, type letter and cell; the cells live in
// SYSVARS, except those the core helpers read, which live in coreset (DATE_TYPE, CENTURY,
// DECIMAL, BELL_SWT, EDIT_TAB_SIZE, REP_FF_CODE) and resolveset (DBFNAME, STATION).
//
// Type letters: "C" text of at most 20 bytes (250 for REP_GAP, SYS_FONT and REP_EDITOR), "D"
// date, "I" whole number 0 to 255 (MEM_BUFF: 32-bit count), "L" logical, "N" 32-bit signed.
#pragma once
#include <cstdint>
#include <string>

#include "langcore/dates.h"

constexpr int SYSVARROWS = 114;     // rows 0 to 113; the end row follows
constexpr int SYSVARRES = 9001;     // string resource of row 0's name
constexpr int SYSVARNAMEW = 16;     // name cells: blank-padded to 4, NUL-filled to 16
constexpr int SYSVARTEXT = 20;      // longest "C" setting ...
constexpr int SYSVARLONG = 250;     // ... but REP_GAP, SYS_FONT, REP_EDITOR and REP_FNAME
// sysvarget's answer for a name that a screen item of the window being edited shadows: the
// value is the item's, and no row stands behind it (sysvarset ignores it).
constexpr int SYSVARITEM = 1000;

// MOUSE_MODE: the last mouse event on a window's pane; MM_DOUBLE is also a press that chooses
// (a press outside the window with outside presses taken).
enum : uint8_t { MM_RELEASED = 0, MM_PRESSED = 1, MM_DOUBLE = 2, MM_DRAGGED = 4 };

struct SYSVARS {
  char repgap[SYSVARLONG + 1] = "";
  char sysfont[SYSVARLONG + 1] = "-16,0,0,0,400,0,0,0,136,3,2,1,49,\xB2\xD3\xA9\xFA\xC5\xE9";
  uint8_t setfont = 1;
  uint8_t add = 0;
  char anykey[SYSVARTEXT + 1] = "";
  uint8_t batchmode = 0;
  uint8_t bmpgap = 2;
  uint8_t bmpheight = 28;
  uint8_t boxupcolor = 0;
  uint8_t boxdncolor = 15;
  DTYPE cnddate = {"        "};
  uint8_t chinese = 0;
  uint8_t confirm = 0;
  uint8_t debug = 1;
  uint8_t debugkey = 48;
  char dictwhile[SYSVARTEXT + 1] = "";
  char dospara[SYSVARTEXT + 1] = "";
  uint8_t editok = 2;
  uint8_t emupdown = 0;
  uint8_t errorlog = 1;
  char errormsg[SYSVARTEXT + 1] = "";
  int32_t genrecn = 0;
  uint8_t genswt = 0;
  char gentitle[SYSVARTEXT + 1] = "";
  uint8_t hlpedit = 0;
  uint8_t inqgetting = 0;
  uint8_t insswt = 0;
  int32_t instance = 0;
  uint8_t lantype = 1;
  uint8_t lastprow = 0;
  uint8_t linegap = 1;
  char lf[SYSVARTEXT + 1] = "\r\n";
  char loff[SYSVARTEXT + 1] = "";
  char logalias[SYSVARTEXT + 1] = "";
  char lon[SYSVARTEXT + 1] = "";
  uint32_t membuff = 128;
  uint8_t menugap = 2;
  uint8_t menuhidden = 0;
  char modsearch[40 + 1] = "";        // the catalogue search text
  char modmap[SYSVARTEXT + 1] = "";
  char modname[SYSVARTEXT + 1] = "";
  char modlist[70 + 1] = "";          // the definition tables a kind list prints
  char modswt[SYSVARTEXT + 1] = "0";
  uint8_t msgline = 24;
  uint8_t mousemode = 0;              // MOUSE_MODE: an MM_ value
  char notfnd[SYSVARTEXT + 1] = "";
  char noright[SYSVARTEXT + 1] = "";
  int32_t page = 0;
  int32_t pagefm = 0;
  int32_t pageto = 0;
  uint8_t pictstol = 0;
  char poff[SYSVARTEXT + 1] = "";
  char pon[SYSVARTEXT + 1] = "";
  uint8_t postconfirm = 1;
  char procnow[SYSVARTEXT + 1] = "";
  uint8_t promptscore = 0;
  uint8_t repcopy = 1;
  uint8_t repctrl = 1;
  uint8_t repdvi = 1;
  uint8_t repdrop = 1;
  char repeditor[SYSVARLONG + 1] = "";
  int32_t repff = 66;
  uint8_t repeject = 1;
  char repfm[SYSVARTEXT + 1] = "";
  char repfname[SYSVARLONG + 1] = "";   // the full print path REPBEGIN writes back
  int32_t replength = 66;
  uint8_t repno = 0;
  char repto[SYSVARTEXT + 1] = "";
  char reptotaln[SYSVARTEXT + 1] = "0000";
  uint8_t repvcnt = 1;
  uint8_t repl1 = 0;
  int32_t repwid = 80;
  uint8_t repeat = 0;
  uint8_t scoreh = 1;
  uint8_t scorev = 1;
  uint8_t screentop = 0;
  uint8_t screenleft = 0;
  uint8_t screenbtm = 23;
  uint8_t screenright = 79;
  uint8_t scron = 0;
  uint8_t setprc = 0;
  char seqhead[SYSVARTEXT + 1] = "Seq";
  uint8_t shadow = 1;
  uint8_t stdmode = 0;
  DTYPE sysdate = {"        "};
  uint8_t sysrelation = 1;
  uint8_t tabmenukey = 9;
  uint8_t tabmenuswt = 0;
  uint8_t tabselecolor = 18;
  char titlemark[SYSVARTEXT + 1] = ":";
  uint8_t titlewidth = 12;
  char totalhead[SYSVARTEXT + 1] = "Total:";
  char uiswt[SYSVARTEXT + 1] = "111";
  int32_t unswapmax = 0;
  char uoff[SYSVARTEXT + 1] = "";
  char uon[SYSVARTEXT + 1] = "";
  char usercode[SYSVARTEXT + 1] = "";
  char usercn[SYSVARTEXT + 1] = "";
  char username[SYSVARTEXT + 1] = "";
  char userpass[SYSVARTEXT + 1] = "";
  uint8_t xmsstatus = 0;
  uint8_t editget = 0;
  uint8_t sleep = 1;
  uint8_t reprunwait = 1;
};

extern SYSVARS sysvar;

// Back to the start values: the SYSVARS cells, coreset and resolveset.dbfname (the station
// code stays: start-up sets it).
void sysvarreset();

// Row descriptors and names.
char sysvartype(int row);                  // the type letter, 0 outside the table
const char* sysvarname(int row);           // the 16-byte name cell ("LF  "), "" outside
const char* sysvarresource(int id);        // string resource id (9001 + row): the bare name, or null

// Finds a name (without "_"): the first row whose name begins with its first 15 characters;
// rows 0 (NULL) and 31 (no name) are never found. No row: message 82 with the name while the
// error display switch is on, and 0.
int sysvarfind(const char* name);

// Reads a system variable (name without "_") into the next free slot (lang/slots.h): the row
// index, with the slot's position (below 0) in *pos; 0 when no row has the name (pos 0). A screen
// item that shadows the name gives its own slot position and SYSVARITEM, storing nothing.
int sysvarget(const char* name, int32_t* pos);

// The value of a row as the language sees it: "N" for "I" and "N" rows, "L" as "T" or "F",
// "C" the text, "D" the 8-character date. Type 0 for rows without a setting.
struct SYSVALUE {
  char type = 0;
  double num = 0;
  std::string text;
};
SYSVALUE sysvarvalue(int row);

// Stores a value into a row by its type letter. type is the value's own letter: "C" and "D"
// values are texts (const char*), "N" a const double*, "L" a text whose first character counts;
// a null value empties a "C" setting and zeroes an "N" one. A value of a kind the row cannot
// take, a number out of an "I" row's range, row 0, row 31 and rows outside the table change
// nothing. Answers 1 when the setting was stored.
int sysvarset(int row, const void* value, char type);

// The screen runtime's shadow check (window in edit state 1 or 2 with an item of that name and
// a value slot): the item's slot position (below 0), or 0. Not installed until screens exist.
using SYSVARSHADOW = int32_t (*)(const char* name);
void sysvarshadowset(SYSVARSHADOW hook);
int32_t sysvarshadow(const char* name);
