// The report engine: a report definition (page layout, items in bands, the record loop, group
// separators, totals per level, the page settings) run over the tables into the page buffer of
// the print job. One report runs at a time (runningreport).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"

// One item: a value at a line and column of a band.
struct REPITEM {
  char band = '1';          // 1-4 detail, A-C level footers, E F G H J L page and report bands
  int line = 1, col = 1;    // from 1 (detail bands: the line within the band)
  int width = 0;            // 0: only added to totals
  std::string value;        // expression
  std::string picture;      // picture text; "@M", "@Mn", "@MA", "@S", "@L", "@P", "@N" here
  std::string action;       // statement run before the item
  std::string cond;         // logical expression; false skips the item
  std::string title;        // column title expression (the heading lines)
  std::string tot = "0000"; // per level 0 to 3: "1" print a total, "2" only add up, "0" none
  int row = -1;             // its row among the module's rows that begin neither "*" nor blank
  // while running
  int done = 0;             // lines of a multi-line value already printed
  bool more = false;        // a multi-line value has lines left
  double total[4] = {};
  double taken = 0;         // the sum of the totals GETTOT last took
  std::shared_ptr<ARRAY> vcode, ccode, tcode;   // compiled value, condition and title (else
                                                // compiled from the texts)
};

// An item built in code.
REPITEM repitem(char band, int line, int col, int width, const char* value, const char* picture = "",
                const char* tot = "0000");

struct REPDEF {
  std::string layout;        // page layout lines (LF or CR LF separated)
  std::vector<REPITEM> items;
  std::string source;        // record loop: alias, start key, WHILE, alias2, key2, alias3, key3
  std::string titles;        // totals titles per level, comma-separated expressions
  std::string seps = "00000";  // separator codes: end of report, then levels 1 to 4
  std::string printers;      // the printer definitions text (one line per printer)
  bool settings = false;     // printer, destination and copies below are the report's own
  int printer = 0, dest = 1, copies = 1;
  int size = 0, style = 0;   // print size and style of the printer definitions
  std::string paper;         // paper-size name
  bool landscape = false;
  std::string font;          // font text (14 comma-separated fields; empty: the Ming face)
  std::string name;          // the report module's name (the printer job's title)
  int width = 80;            // page width in columns
  int across = 1;            // pages across
  int length = 66;           // page length in lines
  int body = 66;             // body length
  int fixed = 0;             // not 0: fixed page length, pages padded
  int type = 1;              // 1 list, other labels
  int perrow = 1;            // labels per row
  int order = 1;             // 1 labels across first
  bool withdata = false;     // rows of data below stand for the record loop
  std::string data;          // rows of tab-separated cells, read by "%1", "%2" ... while printing
};

struct REPORTRUN;
extern REPORTRUN* runningreport;

// REPORT FORM over a definition. options as REP takes them ("1111110" laid under): 3 "0" Esc
// cannot stop it, 4 REPBEGIN first, 5 REPEND at the end ("2" keeps the last page open), 6
// delivers, 7 sample mode. false when nothing was printed (an empty item list, an error).
bool reportrun(REPDEF& def, const char* options);

// The words of a record loop (REPDEF's source): parted by blanks outside quotes and brackets.
std::vector<std::string> reportloopwords(const std::string& source);

// Line n (from 1) of a text wrapped at width (breaks at blanks, never inside a Big5 character, a
// line that would waste 23 or more columns cut at the width, leading blanks of a following line
// skipped, trailing blanks removed); n = 0 gives the number of lines as a 3-column text.
std::string textwrapline(const std::string& text, int n, int width);
// Every line of the text wrapped as textwrapline wraps it.
std::vector<std::string> textwraplines(const std::string& text, int width);

// Installs the running report's services to the language: its item position and GETTAB's
// columns made items, and "%n" over the current data row.
void reportseaminstall();

// The running report's services to the print built-ins.
bool reportnextpageop();       // ends the page and opens the next (false: no report runs)
int reportacross();            // current page across (0 without a report)
int reportcnt(int row);        // REPCNT
// PRTWHILE: records of level 1 of the running report while the condition holds, over the
// alias (empty: the current area) with the level-2 and level-3 tables and keys; the alias's
// record is put back.
void reportwhile(const char* alias, const char* cond, const char* alias2, const char* key2,
                 const char* alias3, const char* key3);

// The lines of a text (parted by LF or CR LF; a last empty line is dropped).
std::vector<std::string> splitlines(const std::string& text);

// The arguments of a call text "NAME(a, b, ...)" split at its top-level commas (quotes and
// brackets kept whole).
std::vector<std::string> callargs(const std::string& call);

// The running report's print size (the printer definitions' group); 0 without a report.
int reportprintsize();
// MCREATE: the text's lines become the running report's page layout.
void reportlayoutset(const std::string& text);
// The heading lines of the running report's detail items: each title, evaluated quietly,
// centred in its item's width (with centre) at the item's line and column relative to the first
// item's; a fill other than blank puts under each heading line a rule of that character over
// every item's width. Lines joined with line feeds; "" without a report.
std::string reportheadline(char fill, bool centre);

// The item rows of a report module's compiled item text (OBJ1) appended to items: rows whose
// band code is "*", blank or empty are left out; line, column and width are whole numbers kept
// to 32767 either way; the picture cell is evaluated to its text.
void reportitems(const std::string& obj, std::vector<REPITEM>& items);
// A report module of the catalogue ("REP." and the name) as a definition: the layout (REMARK1),
// the compiled items (OBJ1), the record loop (REMARK2), the totals titles and separator codes
// (SIGN2, SIGN3), the page settings (NO1 to NO12, SWT1) and the printer definitions (REMARK1
// of TAB PRINTER). false when the module is missing (the loader's message).
bool reportload(const char* name, REPDEF& def);
// REP(name, options, layout, data): the module loaded and run; options are laid over "1111110":
// option 1 runs reportenv first, then reportprinter takes the settings (option 2 shows the
// PRINTER screen); Esc on either screen prints nothing. A null layout file takes the module's
// layout, an empty one none (the module's own when a data text is given), any other is read as
// the layout text. A data text (not null) runs the detail band once per row instead of the
// module's record loop.
void reportform(const char* name, const char* options, const char* layoutfile = nullptr,
                const char* datatext = nullptr);
// REPINIT: reportenv, then unless it was left with Esc reportprinter with the PRINTER screen
// when show is set; false when a screen was left with Esc (or REP_COPY is 0).
bool reportsetup(const char* name, bool show);
// The report's tables (the work areas an INTP(...) source lists as "area;file;alias" parts
// parted by "#") and its key-range screen (NAME1) over REP_FM and REP_TO; false when the screen
// was left with Esc.
bool reportenv(const char* name);
// Takes the report's printer settings unless taken already (REP_NO, REP_DVI, REP_COPY from
// NO10 to NO12, REP_FNAME blank, pages 1 to 9999); with show the PRINTER screen on the report
// record, Esc there making REP_COPY 0.
void reportprinter(const REPDEF& def, bool show);
