// The print and report built-ins: their handlers bound to the keyword rows.
#pragma once

#include <string>

// Binds REP, REPBEGIN, REPEND, REPBUFF, REPCNT, PROW, MROW, PCOL, SETPRC, MSAY, PRTMEMO, PRTTITLE,
// PRTWHILE and TRS to their rows, the printer side of the listings, and tells GETBOX whether a
// report runs.
void prtbiinstall();

// The company title n: piece (print size - 1) of line n of the catalogue's TAB TITLE (REMARK1),
// the pieces parted by tabs; without a report the print size is the language number. "" when
// there is none.
std::string gettitle(int n);
// SETPRINT: the printer named name (case ignored) becomes REP_NO, its settings built afresh with
// the paper (a size of the user's own when length and width are above 0), orientation 1
// portrait or else landscape, copies (1 when 0 or below), length and width (tenths of a
// millimetre). false for an unknown printer (nothing changes).
bool setprint(const char* name, const char* paper, int orientation, int copies, int length, int width);

// The current window's table printed through the report PRTSCR (a screen) or PRTTAB (a browse:
// the user may first choose its columns, else every column prints); nothing without a window on
// a table. The record is put back.
void boxprint();

// The printer position: the page buffer's current line and column.
int printrow();
int printcol();
void setprintpos(int row, int col);
