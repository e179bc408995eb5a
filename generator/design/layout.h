// The layout designers of screens, browses and reports: the module's item rows edited in their
// item list beside the layout itself, compiled and written back (with the window's placement
// and font) when accepted; Esc or leaving an abandoned design writes nothing.
#pragma once
#include <string>

#include "core/array.h"

class CBrowseWnd;
class CTextViewWnd;

// The designers of the catalogue's current SCR., TAB. and REP. record.
void scrdef();
void tabdef();
void repdef();
// The record loop of the catalogue's current REP. record (REMARK2) edited as rows, one a record
// level (table, key, WHILE), checked and written back when accepted.
void reploop();
// The record loop of a report over a whole table: every record from the first in the order in
// use.
std::string reportloopover(const std::string& table);

// Runs the layout editor over the layout window with the item rows (mode 1 screen, 2 report),
// an item chosen there run in the list window; accepted: rows sorted (screen), compiled and
// written with the layout text.
void layoutdesign(CTextViewWnd* layout, CBrowseWnd* list, ARRAY& rows, int mode);

// Installs the editor's default items of a table (an empty layout taking over a table's
// fields).
void layoutinstall();
