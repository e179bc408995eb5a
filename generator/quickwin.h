// Quick windows: a browse and a form per table opened by the developer in work areas 1 to 29,
// made from the default modules TAB.BROWSE and SCR.EDIT (named with the area number) or the
// table's own TAB.<table> and SCR.<table>, linked so that the form follows the browse, related
// to each other, counted, summed, printed; and the environment file (".ENV") that saves and
// restores them.
//
// Environment file: lines ending CR LF, one 0x1A at the end. Per area with an open quick
// window, in area order: "SELE nn"; for the form SETBOXPOS("name",ttt,lll,bbb,rrr) and
// GENOPEN("alias","tag",2|4); for the browse SETBOXPOS("name",tt,ll,bb,rr) and
// GENOPEN("alias","tag",1|3). Then per area with relations: "SELE nn" and one
// GENRELA("this window","other window","key","ONE2MANY|MANY2ONE") per relation, the key field
// names of this window's table joined by "+". A text holding a double quote is written in
// single quotes. The file is read as data: a line that is not one of these four forms (window
// names at most 20 bytes, a table name as a file name takes it), or a key naming anything but
// fields of the table the file opens for its window, refuses the whole file; nothing in it is
// run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generator/envread.h"
#include "appbi/winbi.h"

class CTextScreenWnd;

struct QUICKREL {          // one relation of an area's window to another quick window
  std::string expr;        // relation expression
  std::string mode;        // "ONE2MANY" or "MANY2ONE"
  std::string alias;       // the other window's table alias (the entry's key)
  char kind = '2';         // this area's window: '1' form, '2' browse
  std::string other;       // the other window's module name
};

struct QUICKAREA {
  bool open = false;
  int tagcount = 0;
  std::vector<std::string> tagtitles;
  std::string form, browse;          // module names ("SCR.EDIT 3", "TAB.CUST" ...), "" when
                                     // closed; their windows are looked up by these names
  std::string report, label;         // report names when REP.<table>(_LAB) exists
  std::vector<QUICKREL> relations;
};
extern QUICKAREA quickareas[QUICKAREAS];
// The environment file name kept between ENVSAVE and ENVOPEN (60 characters at most).
extern std::string envfilename;

// The open window of an area's form or browse (null when closed or gone).
CTextScreenWnd* quickformwnd(const QUICKAREA& q);
CTextScreenWnd* quickbrowsewnd(const QUICKAREA& q);

// The module names of an area's default windows: "SCR.EDIT" / "TAB.BROWSE" and the area number
// right-aligned in two characters.
std::string quickdefname(bool form, int area);

// Opens a quick window of the table: mode 0 asks (BROWSE, EDIT, [TAB], [SCR]), 1 default
// browse, 2 default form, 3 own browse, 4 own screen. The current area is used when it holds
// the table or is free, else the lowest free one; 73 when that is 30 or more. The order is the
// tag given, else asked. A window already open rings the bell. Window switching is allowed
// while it opens and put back as it was.
// A name that may not name files is message 332.
void quickopen(std::string_view table, std::string_view tag, int mode);
// The current area's quick windows closed, with its table; the entry cleared; then the next
// open module window becomes current.
void quickclose();
void quickcloseall();
// Relates this window to the other (another alias): the relation set from this table with kind
// "0" (MANY2ONE) or "." (ONE2MANY), kept in this area's relation list, the windows linked.
void quickrelate(CTextScreenWnd* self, CTextScreenWnd* other, const char* expr, const char* mode);

// The quick commands: ACTIVE, CLOSE, CLOSEALL, PRTSCR, PRTTAB, PRTREP, PRTLAB, COUNT, SUM,
// AVERAGE, ONE2MANY, MANY2ONE. False for any other name. SUM, AVERAGE and the relations point
// at an item of the current area's window: the current window, else the area's window nearest
// the top of the window stack (the generator's menu lies over the desk), made current for the
// pointing. ACTIVE run from a window's key loop that switches no windows (the generator's
// menu) runs the window chosen until Esc.
bool quickcommand(const char* command);
// COUNT, SUM and AVERAGE over the current table from the top: the count, and the sum or the
// average of the field (0 over no records). The current record comes back. running: the top
// message popup shows message 58 and the count so far as the records are counted.
struct QUICKTOTAL {
  int32_t count = 0;
  double sum = 0, average = 0;
};
QUICKTOTAL quicktotal(const char* field, bool running = false);

// INQUIRY: on the current area's table (areas below 30), its window (as SUM finds it) made
// current: "0" the query by form without an order, any other argument after the order is
// chosen (none: nothing).
void quickinquiry(const char* argument);

// The environment text of the areas' quick windows as they stand ("" when none is open);
// false when a text holds both quote characters (it cannot be written).
bool envtext(std::string& out);

// ENVSAVE and ENVOPEN: the file name given, or asked (ENVOPEN: also for a name with "*"; an
// answer beginning "?" or "*" opens the pick list of "*.ENV"). ".ENV" is added to a name without
// a point. ENVOPEN refuses a file with any other line or a key that names no fields of its
// table (message 381 with the line), and otherwise closes every quick window and opens the
// file's.
void envsave(const char* name);
void envopen(const char* name);

// GENOPEN and GENRELA bound to their keyword rows.
void quickbiinstall();

// The quick windows of an area (UICHECK): false when it has none.
bool quickinfo(int area, APPWINHOOKS::QUICKINFO& out);
// Closes the quick windows of an area (the module runner's close of a quick window's area);
// false when it has none.
bool quickclosearea(int area);
