// The built-ins that reach outside the program: files and file handles, user libraries, the
// serial ports and the station's identity, users and logins, listings and module calls, and
// other programs. Each is the handler of its keyword row (lang/keywords.def).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ctype.h"
#include "lang/defbrowse.h"

// Files (lang/bi/bi_file.cpp)
void bifopen();
void bifclose();
void bifseek();
void bifread();
void bifwrite();
void bifile();
void bidelfile();
void bimemoread();
void bimemowrite();
void bimemoappe();
void bibinread();
void bibinwrite();

// The handles FOPEN gave out and FCLOSE has not closed; only these reach FCLOSE, FSEEK, FREAD
// and FWRITE, never a table's or the program's own descriptors. filehandlesreset closes them
// (program start, tests).
bool filehandleknown(int h);
void filehandlesreset();

// User libraries (lang/bi/bi_dll.cpp)
void biload();
void birelease();
void bidlldef();
void bicall();
// The call of a free or user-function row bound by DLLDEF: true when the row is bound (the call
// was made or reported), false when the row runs its program module instead.
bool dllrowcall(int row);
constexpr int USERDLLS = 16;
// The base name of entry i ("" when free), for tests; dllreset frees every library and binding.
std::string userdllname(int i);
void dllreset();

// Serial ports and the station's identity (lang/bi/bi_net.cpp)
void bicomopen();
void bicomsends();
void bicomrecs();
void bicomclose();
void bicomsend();
void bicomrec();
void bistation();
void biwhoami();
void bifaxsend();
// The serial library RS232 (loaded at start-up by file name; null when missing).
void rs232set(void* module);
// Where STATION takes the machine's IPv4 addresses from, dotted: the host name's addresses in
// the resolver's order and the interfaces' addresses (tests install lists of their own; null
// puts the machine's back). A failure answers an empty list.
struct STATIONSOURCE {
  std::vector<std::string> (*hostaddrs)() = nullptr;
  std::vector<std::string> (*ifaddrs)() = nullptr;
};
void stationsourceset(const STATIONSOURCE& s);
// The last number of the address that names this station, right-aligned in three digits: the
// host name's last address that is not a loopback address, else the interfaces' first such,
// else the host name's last; "" when there is none.
std::string stationdigits(const std::vector<std::string>& hostaddrs,
                          const std::vector<std::string>& ifaddrs);
// The two-character station code of STATION's digits (0 to 255 as two hexadecimal digits, so
// that no two addresses share one; "" for anything else), and the station number of a code:
// each character a hexadecimal digit ("10" gives 16), other characters counted from "0".
std::string stationcode(const std::string& digits);
int stationnumber(const std::string& code);

// Users, groups and rights (lang/bi/bi_user.cpp)
void bigetuser();
void bigetgroup();
void bigetright();
void biaccgroup();
void biaccright();
void bidlock();
void bidunlock();

// A used column of a browse table module as GETTAB hands it to a report building its items:
// the value, title and picture expressions, the width (the larger of the column's and its
// value's) and the total flag.
struct TABCOLUMN {
  std::string value, title, picture;
  int width = 0;
  bool total = false;
};

// Services of the screen, browse and report layers that these built-ins call; each is null
// until its layer installs it.
struct BISEAM {
  // Edits the current record with the screen module SCR.<name> (mode as SCREDT's: 1 reads the
  // screen): the last key (27: Esc, also for an interrupted screen).
  int (*screenedit)(const char* name, int mode) = nullptr;
  // The listings' pause: the current window's bottom row (0: none, no pause) and WAIT.
  int (*listrows)() = nullptr;
  void (*listwait)() = nullptr;
  // GETTOT's totals: the running report's item row (from 1) at a level (1 to 4 the totals of
  // levels 0 to 3, 6 the last sum taken; 0 or less takes the sum of the four totals since the
  // last such call), false when no report runs; the current browse window's column (from 1),
  // false when the current window is no browse.
  bool (*reporttot)(int row, int level, double& total) = nullptr;
  bool (*browsetot)(int row, double& total) = nullptr;
  // The running report's heading line (GETHEAD); without it "".
  std::string (*gethead)(char rule, bool centre) = nullptr;
  // Module windows: the current one's id (0 none), making a named one current (false after
  // message 83 when it is not open), making an id current again, refreshing them.
  uint32_t (*wincurrent)() = nullptr;
  bool (*winselect)(const char* name) = nullptr;
  void (*winactivate)(uint32_t id) = nullptr;
  void (*winrefresh)() = nullptr;
  // Opens the default module (DEFBROWSERUN: the browse window "BROWSE" and the area number;
  // DEFEDIT: the edit screen "EDIT" and the area number) on the current table, runs it and
  // closes it; without it BROWSE and EDIT show nothing.
  void (*defrun)(int kind, const DEFMODULE& module, const CTYPE& compiled) = nullptr;
  // True while a report runs (GETBOX draws only then).
  bool (*reporting)() = nullptr;
  // The current window's kind when it shows a table: 1 a screen, 2 a browse; 0 otherwise.
  int (*winkind)() = nullptr;
  // The running report's item position: -2 at rest, -1 while it asks for column titles, 0 or
  // more while it builds its items (GETTAB's columns then become items after the current one).
  int (*itempos)() = nullptr;
  void (*itemcolumns)(const std::vector<TABCOLUMN>& columns) = nullptr;
  // "%n": cell n (from 1) of the running report's current data row into text; false while no
  // report prints with a data text.
  bool (*reportparam)(int n, std::string& text) = nullptr;
  // The current window's own layout, for GETTAB and GETSCR of a module whose record stores
  // none (the default browse and form): a browse's columns as column rows (kind, total kind,
  // title, width, value, picture; false when the current window is no browse); a form's text
  // lines, its items as item rows (kind, row, column, width, value, picture) and its table's
  // alias (false when it is no form).
  bool (*wincolumns)(std::string& rows) = nullptr;
  bool (*winform)(std::string& lines, std::string& items, std::string& alias) = nullptr;
};
extern BISEAM biseam;

// Listings and module calls (lang/bi/bi_info.cpp)
void biliststru();
void bilistmem();
void biliststat();
void bigetline();
void bigetpara();
void bigettot();
void bigethead();
void bigetdbfs();
void bimodule();
void bisend();
void bigen();

// Other programs and the environment (lang/bi/bi_proc.cpp)
void birun();
void biwrun();
void bierrorlevel();
void bigetenv();
void bimemory();
void bipcount();
void bisavescreen();
void biisprinter();

// The default browse table and edit screen (lang/bi/bi_browse.cpp)
void bibrowse();
void biedit();

// Module texts (lang/bi/bi_modtext.cpp)
void bigetscr();
void bigettab();
void bigetbox();

// 1 at start: GETTAB without switches takes the module's stored ones (SIGN4); BOXPRINT clears
// it while it prints every column of a browse.
extern uint8_t gettabswitch;

// A box module as GETBOX draws it: NO1 to NO4 the box, NO5 the frame style, NO7 the rows kept
// above the bottom, NO9 the column gap, NO10 the menu line gap, NO13 the menu direction (2
// down), SWT2 the title place; the title already evaluated; REMARK1 the screen text, REMARK2
// the menu rows and REMARK3 the items or columns as rows of their TAB-separated cells.
struct BOXMODULE {
  int top = 0, left = 0, bottom = 0, right = 0, style = 0, keep = 0, gap = 0, menugap = 0, menudir = 0,
      titlepos = 0;
  bool screen = false;   // a screen box (kind SCR), else a table box
  std::string title, text;
  std::vector<std::vector<std::string>> menu, items;
};
// The box drawn into text rows from row 0 down to its bottom (each followed by a line feed);
// value evaluates an item's expression as text.
std::string boxdraw(const BOXMODULE& b, std::string (*value)(const std::string& expr));
