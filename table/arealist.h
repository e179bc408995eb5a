// The work-area list: areas 1 to 53, the current area, the data settings, selection by number
// or alias, field references with "->", and opening a table into the current area.
#pragma once
#include <cstdint>

#include "table/workarea.h"

// Settings: each set stores at once; the get answers the stored value.
void talkset(int on);
int talkget();
void safetyset(int on);
int safetyget();
void exclset(int on);
int exclget();
void deletedset(int on);
int deletedget();
void areamaxset(int on);   // highest usable area 53 when non-zero, else 50
bool areamaxget();         // true when it is 53
void dbxbkset(int size);   // 32 to 8191, else message 121 and unchanged
int dbxbkget();
void mtxbkset(int count);  // 4 to 250, else message 121 and unchanged
int mtxbkget();

// Selection and lookup. areaselect, selectno and selectalias answer lasterror.
int areanum();
int areaselect(int n);     // 0: the lowest empty area (125 when none); 123 out of range
int selectno(int n);
int selectalias(const char* name);        // one letter A to Z: areas 1 to 26
int areaselectalias(const char* name);    // 124 when no area has the alias
int arealookup(const char* name);         // lowest area whose alias equals aliasname(name), or 0
bool aliasarea(const char* name);         // a truth value, not the area number
const char* curaliastext();               // "" when the current area is empty
// Resolves "field", "A->field" (capital letter: areas 1 to 26) or "alias->field" without
// changing the current area: 0 with area and field index (0-based) set, 135 or 137 (reported
// only for an empty reference).
int fieldref(const char* text, int* area, int* field);

// Opening and closing in the current area.
int areafind(const char* file);              // area already holding the file, or 0
int areaopenfile(const char* file, const char* tag);   // 0 or the error number
// Closes the current area's table: 0, or 136 (reported) for a table that is pinned (a walk
// or an evaluation over it).
int areacloseslot();
void arealistfree();                         // closes areas 1 to 53 (program exit)
// Tests: closes every area and puts the settings, the current area and lasterror back to
// their start values.
void arealistreset();
