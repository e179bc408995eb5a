// The module catalogue SYSTEM.DBF: its structure, creating an empty one, opening it in system
// work area 51, and writing a module record.
//
// One record per module, keyed by MODULE: the three-letter kind ("INT", "SCR", "TAB", "REP",
// "BAT", "HLP", "CHT", "DBF", "SYS"), ".", the name (at most 16 characters), blank-padded to 20.
// Fields, in table order (M: memo in the catalogue's own ".DBX" file; format byte 0xA3 with the
// system-area mark, as tables of areas 51 to 53 must be):
//   MODULE    C 20   key
//   NAME      C 60   title (a report's title expression)
//   DATE      C 8    last save, YYYYMMDD
//   TIME      C 8    last save, HH:MM:SS
//   OWNER     C 20   user code of the last save (USER_CODE)
//   REMARK    M      notes (TAB.WATCH: the default watch list)
//   NAME1     C 16   a related module's name (help module, parameter screen)
//   SIGN2..5  C 60   data table, frozen columns, directory, picture file / paper size
//   NO1..NO20 N 3    window box, settings, counts
//   NO21..24  N 5    client rectangle in pixels
//   SWT1..5   C 1    switches (SWT5 "1": a template of its kind)
//   REMARK1..4 M     definition lists by kind (INT: REMARK3 program text, REMARK4 procedure
//                    index; TAB INTSYX, SYS MESSAGE, HLP, DBF: REMARK1)
//   OBJ1..3   M      compiled object text (OBJ1 the run-time form)
#pragma once
#include "lang/intp.h"   // CATAREA, the catalogue's work area

constexpr int MODKEYW = 20;        // MODULE's width
constexpr int MODNAMEW = 16;       // longest module name

// The catalogue's structure text (dbfcreate.h's form).
extern const char* const CATALOGUESTRUCT;

// Catalogue-name texts by number: the catalogue's first 45 fields (MODULE to OBJ1) with the
// alias, "SYSTEM->MODULE" ... (9201 to 9245), then bare, "MODULE" ... (9246 to 9290); "" for
// any other number.
const char* catfieldtext(int id);

// Creates an empty catalogue (the table and its ".DBX" memo file) under the file name, e.g.
// "SYSTEM.DBF" with a directory: 0 or the error number (reported).
int cataloguecreate(const char* file);

// Opens the catalogue in work area 51 (areas up to 53 made usable) and selects the caller's area
// again: 0 or the error number (reported).
int catalogueopen(const char* file);

// Writes a module record: key "KIND.NAME"; the definition text into the field deffield (null
// field or text: left as it is), the object text into OBJ1 (null: left as it is); a missing
// record is appended with SWT5 from MOD_SWT. The record is stamped (modstamp); the caller's work area and the
// catalogue's record are put back. A text longer than a memo holds is refused whole (message
// 106 with the field's name), nothing written. 0 or the error number (reported).
int modulewrite(const char* key, const char* deffield, const char* definition,
                const char* object);
