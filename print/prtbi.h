// The print and report built-ins: their handlers bound to the keyword rows.
#pragma once

// Binds REP, REPBEGIN, REPEND, REPBUFF, REPCNT, PROW, MROW, PCOL, SETPRC, MSAY, PRTMEMO, PRTTITLE,
// PRTWHILE and TRS to their rows, the printer side of the listings, and tells GETBOX whether a
// report runs.
void prtbiinstall();

// The printer position: the page buffer's current line and column.
int printrow();
int printcol();
void setprintpos(int row, int col);
