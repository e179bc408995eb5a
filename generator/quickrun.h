// The module windows of the generator's quick windows (generator/quickwin.h: default and own
// browses and forms, printed, their reports) and of its settings pickers (generator/settings.h:
// a browse module run over rows of text).
#pragma once

class CTextScreenWnd;

// Opens a browse over the current table: deflt, the default browse made from the table under
// the module name (TAB.BROWSE's record); else the table's own TAB.<name> with the switches. The
// window, or null when it did not open.
CTextScreenWnd* quickbrowseopen(const char* module, bool deflt, const char* switches);
// The same for a form: the default edit screen or the table's own SCR.<name>.
CTextScreenWnd* quickformopen(const char* module, bool deflt);
// The item (screen) or column (browse) of the window whose field is the text takes the lookup
// call: the GET action of a screen item, the lookup of a browse cell.
void quickitemlookup(CTextScreenWnd* w, const char* field, const char* call);
// Prints a window as BOXPRINT does; runs a report module with switches.
void quickprintwindow(CTextScreenWnd* w);
void quickreport(const char* name, const char* switches);
// Runs the browse module TAB.<module> over rows of text (lines of TAB-separated cells) from row
// start (from 0) with the switches: the row chosen with Enter, -1 after Esc.
int rowpick(const char* module, const char* rows, const char* switches, int start);

// Installs the close of a quick window's work area in the module windows (modwinhooks) and the
// definition-table editor of the settings editors (settingshooks).
void quickrunInstall();
