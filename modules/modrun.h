// The browse module runner: browse modules ("TAB." records of the catalogue) opened as windows,
// their remembered layouts, picks that hand a value back, and the built-ins TAB and TABSELE.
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

// The screen-module half of the runner (screen windows and READ over them), installed by the
// screen layer; null: SCR modules are not run here.
struct SCRSEAM {
  // Runs SCR.<name> as a pick or lookup; the value it hands back.
  std::string (*run)(const char* name, const char* key, const char* filter, const char* switches,
                     bool keeprecord, const char* startexpr, int keygroup) = nullptr;
};
extern SCRSEAM scrseam;

// Opens TAB.<name> as a browse window on the current table (the caller's area stays selected)
// and makes it current. datatext: a "TABBRW" layout template, rows of text, or empty (the
// module's data file SIGN2). start 0: the remembered record. 0 opened, else the loader's status
// (nothing opened). The window is registered as "TAB." + name.
int tabopen(const char* name, const char* datatext, const char* switches, int32_t start,
            CBrowseWnd** opened = nullptr);

// Closes a module window registered at index and remembers its layout under the key.
void modulewinclose(const char* key, uint32_t index);

// Runs a browse module as a pick: opens it on the data file scoped to the key (or reuses an open
// BROWSE* window), runs its key loop, closes it. The result: the start expression's value on the
// record picked, the selected records' values joined by "," (multiple selection), else the
// current order's key (cut to the GET width); empty after Esc or when the module is missing.
std::string modulerun(const char* name, const char* key, const char* filter, const char* switches,
                      bool keeprecord, const char* startexpr, int keygroup, bool screen);

// MODRELA: links (or unlinks) the child module window to the parent, by module key ("TAB.CUST")
// or name ("CUST": a browse, else a screen). A linked child follows the parent's cursor row;
// two browses with totals rows: the parent's totals follow the child's. An empty name is
// message 121; a window not open, or unlinking a child not linked, message 83.
bool modulelink(const char* parent, const char* child, bool link);

// The layout remembered for a key: true with the row's values.
bool modulelayout(const char* key, SCREENREGION& region, int32_t* start);

// Binds TAB, TABSELE, BROWSE and EDIT's window, the browse's run and the module windows' close.
void modrunInstall();
