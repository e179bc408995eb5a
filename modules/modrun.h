// The module runner: screen ("SCR.") and browse ("TAB.") modules of the catalogue opened as windows,
// their remembered layouts, picks that hand a value back, links between them and their built-ins.
//
// Remembered layouts (memvar.layoutkeys and memvar.layouts, one row of 10 values per key, never
// removed): 0-3 cell rectangle, 4 start record (a browse's top row; 0 without a data file or on
// SYSTEM), 5-8 pixel placement (left, top, width, height), 9 the font text.
//
// A layout template text (the default browse's, lang/defbrowse.h) is read at fixed positions:
// 8-15 data file, 16-75 caption, 76-78 a width, 79 on the compiled item rows. A shorter text
// reads its missing positions as blank.
#pragma once
#include <cstdint>
#include <string>

#include "console/textscreen.h"

class CBrowseWnd;
class CTextViewWnd;

// Opens TAB.<name> as a browse window on the current table (the caller's area stays selected)
// and makes it current. datatext: a "TABBRW" layout template, rows of text, or empty (the
// module's data file SIGN2). start 0: the remembered record. 0 opened, else the loader's status
// (nothing opened). The window is registered as "TAB." + name.
int tabopen(const char* name, const char* datatext, const char* switches, int32_t start,
            CBrowseWnd** opened = nullptr);

// Opens SCR.<name> as a screen window over its data file (SIGN2) and makes it current. text:
// the window's lines in place of REMARK1, or "SCRDEF"/"SCRCNT" for the definition and count
// templates (no items, no layout kept). start: the record to show (0 the remembered one, -1
// the data file's current record). uitemplate: the menu text of SCR.UI_TEMPLATE. layouttext: a
// layout template read as tabopen reads one (rows at 76-78). 0 opened, else the loader's status.
int scropen(const char* name, const char* text, int32_t start, bool uitemplate, const char* layouttext,
            CTextViewWnd** opened = nullptr);

// The help page's module key that the help listing shows in SCR.HLPGEN: a page whose record
// gives a rectangle (NO1-NO4, NO3 and NO4 not 0) opens the screen there.
extern std::string helpgenkey;

// Removes a window from the linked windows of every open module window.
void modulewinunlink(CTextScreenWnd* w);

// Closes a module window registered at index and remembers its layout under the key.
void modulewinclose(const char* key, uint32_t index);

// Runs a browse module (screen false) or a screen module as a pick: opens it on the data file
// scoped to the key (or reuses an open BROWSE* browse or EDIT* screen), runs its key loop or
// READ, closes it. The result: the start expression's value on the
// record picked, the selected records' values joined by "," (multiple selection), else the
// current order's key (cut to the GET width); empty after Esc or when the module is missing.
std::string modulerun(const char* name, const char* key, const char* filter, const char* switches,
                      bool keeprecord, const char* startexpr, int keygroup, bool screen);

// MODRELA: links (or unlinks) the child module window to the parent, by module key ("TAB.CUST")
// or name ("CUST": a browse, else a screen). A linked child follows the parent's cursor row;
// two browses with totals rows: the parent's totals follow the child's. An empty name is
// message 121; a window not open, or unlinking a child not linked, message 83.
bool modulelink(const char* parent, const char* child, bool link);

// The open module window of a key ("TAB.CUST"), or of a name taken as a browse, then as a
// screen; null when not open.
CTextScreenWnd* windowbyname(std::string name);
// The key under which a window is open in the open-module lists ("" when it is not).
std::string windowkey(const CTextScreenWnd* w);

// The switch texts of TAB and TABSELE: the program's text laid over the default digit by digit
// ("1111001", a "3" in digit 2 becoming "0"; "0000001", digit 6 "2" for a key-group length).
std::string tabswitch(const char* given);
std::string tabseleswitch(const char* given, int group);

// The layout remembered for a key: true with the row's values.
bool modulelayout(const char* key, SCREENREGION& region, int32_t* start);

// Binds SCR, SCRSELE, TAB, TABSELE, MODRELA, the module-window built-ins (modules/modwin.h),
// BROWSE and EDIT's window, the browse's run, the module windows' close and the editors'
// pickers (modules/pickers.h).
void modrunInstall();
