// MEMVAR: the process-wide variable pool (memory variables with their names, the typed slots,
// the module marks, the open-module lists) and positions: above 0 a memory variable, below 0
// the slot whose number is the position's absolute value, 0 no value.
//
// Values handed out by varvalue point into the pool and stay valid only until that position
// changes or is released.
#pragma once
#include <cstdint>
#include <string>

#include "core/array.h"
#include "core/ctype.h"
#include "lang/slots.h"

constexpr int MEMNAMEW = 10;        // longest variable name
constexpr int MEMENTRYW = 11;       // a name entry: the name blank-padded to 10, then ","

struct MEMVAR {
  CTYPE names;                // one 11-character entry per variable; entry 0 "__null    ,"
  ARRAY values;               // slot i belongs to name entry i; slot 0 holds an empty value
  MEMBUFF slots;
  int32_t mark = 0;           // first variable of the running module; "@n" is mark + n
  int32_t releasemark = 1;    // first slot of the running module
  ARRAY modnames;             // keys of the open modules ("INT.NAME", "SCR.NAME" ...)
  ARRAY modobjects;           // the object of each open module ("P" words)
  ARRAY modextras;            // one more entry per open module (the open-module registry's)
  ARRAY layoutkeys;           // keys of closed module windows ...
  ARRAY layouts;              // ... and their window layouts
  int32_t stackbase = 0;      // open-module lists' length when the running module began
  void* getlist = nullptr;    // pending GET list of the running module
  int32_t breakline = -1;     // the debugger's break line; -1 none
  CTYPE breakmodule;          // key of the module the break line belongs to
  int32_t breakoffset = -1;   // its section: the procedure's "9.:" line, -1 the main part
  int32_t breakrow = -1;      // the debugger's break row in a list of screen items, browse
                              // cells, report rows, batch steps or rules; -1 none
  uint8_t keepopen = 0;       // set by the runner of environment files: module ends keep the
                              // open-module lists
  char binname[MEMNAMEW + 1] = "";   // the last binary field resolved by name
  uint32_t namegen = 1;       // changes whenever a name may come to mean another variable
};

extern MEMVAR memvar;

// Builds the pool: the "__null" entry, mark 0, release mark 1, empty lists, slots reset.
void memvarinit();
// Number of variables (name entries, "__null" included).
int32_t memvarcount();
// The variable's name without its padding ("" outside the pool).
CTYPE memvarname(int32_t pos);

// Sets the variable at pos; pos equal to the count appends it with the name (at most 10
// characters); beyond that is the fatal message 70 "MEMVAR"; 0 does nothing. "M" is stored as
// a copy of the text ("C"), "U" and unknown letters leave an undefined value.
void memvarset(int32_t pos, const char* name, const void* value, char type);

// A name's position: "@n" (mark + n), a field of the current table (its value copied into the
// next free slot), a memory variable (newest first). Nothing found: message 82 with the name
// while the error display switch is on, and 0.
int32_t varresolve(const char* name);
// The newest memory variable of that name (no field, no message); 0 when none.
int32_t memvarfind(const char* name);
// Type letter (upper case) and value pointer of a position: a text for "C", a 9-byte date for
// "D", "T"/"F" for "L", a double for "N", the ARRAY for "A"; "U" over an empty text when
// nothing is there.
char varvalue(int32_t pos, void** value);
// Stores at a position (a slot when pos is 0 or below); gives the stored value's pointer.
void* varset(char type, const void* value, int32_t pos);

// A module ends: variables back to the mark (to 1 when the mark is 0), slots from the release
// mark freed, open-module lists cut back to the call-stack base (unless keepopen).
void memvarrelease();

// A field's value ("alias->name" allowed): fieldstr into out (a memo's text handed over, other
// types copied), fieldtext as a new CTYPE, fieldnum read as a number; no such field is message
// 137 with the name (fieldstr answers "U").
char fieldstr(const char* name, CTYPE& out);
CTYPE fieldtext(const char* name);
// The field's bytes as they stand (a memo whole), "" for no such field (no message).
std::string fieldbytes(const char* name);
double fieldnum(const char* name);

