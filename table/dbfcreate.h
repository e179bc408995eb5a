// Structure texts, table creation, structure copies and changes (MODIFY STRUCTURE), and the
// small record-buffer accessors of the transfer commands.
//
// Structure text: one row per field, rows separated by LF (no CR, none after the last row), at
// most 1024 rows; a row is name TAB type TAB width TAB decimals:
//   name      1 to 10 characters
//   type      "C", "N", "D", "L", "M" or "B"
//   width     decimal digits; C 1 to 65510, N 1 to 127; ignored for D (8), L (1), M and B (10)
//   decimals  decimal digits; N 0 to 127; "0" for every other type
// A C field wider than 255 keeps its low byte in the descriptor's length byte and its high byte
// in the decimals byte. The record (1 + the widths) holds at most 65510 bytes.
//
// A created table file is the 32-byte header (format byte; today as year mod 100, month, day;
// count 0; header length 32 * (fields + 1) + 2; record length; zeros, byte 27 0x1A for 0xA3),
// the descriptors (name NUL-padded in 11 bytes, type, bytes 12-15 0 from a text and the width
// in copies, length, decimals, 14 zero bytes) and 0x0D 0x1A.
#pragma once
#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/ctype.h"
#include "table/workarea.h"

constexpr int STRUCTROWSMAX = 1024;
constexpr int RECLENLIMIT = 65510;

// Table kinds of created copies, beside KIND_TABLE, KIND_BACKUP and KIND_LOG: kind 2 gives a
// memo table the own ".DBX" memo (0x93), kind 3 a ".DBT" memo (0x83), kind 5 is a table file
// by name without its index.
enum : int { KIND_COPYDBX = 2, KIND_COPYDBT = 3, KIND_PLAIN = 5 };

// ---- structure texts

// The structure text of the table's selected fields (every field unless a FIELDS list selected
// some), in table order. Widths are written in full (also 1000 and more), so that the text
// creates the same table again.
void structtext(WORKAREA* w, CTYPE& out);

// Creates an empty table from a structure text; memo tables get format 0x93 and an empty
// ".DBX". An empty name or text is message 132 with the name. 0 or the error number.
int dbfcreatetext(const char* name, const char* text);
// The worker of dbfcreatetext and of the change-log tables: memoformat is the format byte of a
// table with M or B fields (0x93, or 0xA3 for the log tables of the system areas); a table
// without them is 0x03. A name ending in ".LBF" makes a log table. The whole text is checked
// before any file is touched: a bad text leaves an existing table of that name as it was.
int dbfcreatefromtext(const char* name, const char* text, uint8_t memoformat);

// Copies the structure of s to a new, empty table file (COPY STRUCTURE, and the start of COPY
// TO, TOTAL and PACK): kind 0 takes the selected fields, other kinds every field; kind 1 names
// the target ".BAK". blocksize is the new ".DBX"'s block size (0: the memo block setting).
int dbfcreatefile(WORKAREA* s, const char* target, int kind, int blocksize);

// Changes the open table's descriptors in place from the text (names; a type letter where the
// width stays and neither type is M or B): true when done. With compare nothing changes: true
// when the table matches the text up to its first renamed row.
bool structupdate(WORKAREA* w, const char* text, bool compare);

// MODIFY STRUCTURE of the current table (open exclusively): in place when structupdate can,
// else rebuilt: a new table is written under a temporary name, every record copied into it,
// and only then the old files become the ".BAK" backup and the new ones take the table's name;
// a failure on the way leaves the old table in place. The rebuilt table has no index file.
// renames: "NEW\tOLD" lines, a renamed field keeping the old field's values. Null: a field
// renamed in its place keeps its values too (MODIFY STRUCTURE); given (even empty), values go
// only to the same name or the listed new name, so a new field in a dropped one's place is empty.
int modifystruct(const char* text, const char* renames = nullptr);

// Record copy of a rebuild: every record of src, deletion mark included, appended to dst;
// field i of dst takes field map[i] of src (-1: blank). N values are refitted, other plain
// values cut or blank-filled, memo texts and binary values copied into dst's memo file.
// The whole-table transfer commands take this over.
int structappend(WORKAREA* dst, WORKAREA* src, const std::vector<int>& map);

// ---- record-buffer accessors (field numbers 0-based)

char* dbffieldptr(WORKAREA* w, int i);
double dbffieldnum(WORKAREA* w, int i);             // the field's text read as a number
// Copies the text into the field: its first width bytes, a shorter text blank-filled.
void dbffieldset(WORKAREA* w, int i, const char* text);
// The number right-aligned in the field's width and decimals ("*" when it does not fit).
void dbffieldsetnum(WORKAREA* w, int i, double x);
int dbffieldwidth(const WORKAREA* w, int i);
int64_t dbfrecoffset(const WORKAREA* w, int32_t n);   // header length + (n - 1) * record length
void dbfblankrec(WORKAREA* w);                         // the whole record buffer blank

// Evaluates a compiled condition with w as the current area's table and its record pointer at
// n (the previous table is put back; w stays at n): true when it answers "T". The expression
// evaluator installs itself with dbfcondhook; an empty condition is always true, and without
// an evaluator every other condition is false.
using CONDHOOK = bool (*)(const ARRAY& cond);
CONDHOOK dbfcondhook(CONDHOOK hook);                   // returns the previous one
bool dbfevalcond(WORKAREA* w, const ARRAY& cond, uint32_t n);

// filefailed, answering the address of lasterror.
int32_t* filefailedptr(const char* name);

// ---- current-work-area forms

void curstructtext(CTYPE& out);         // neutral: empty without a table
int curmodstruct(const char* text, const char* renames = nullptr);   // MODIFY STRUCTURE
bool curstructcheck(const char* text);  // keeps lasterror; neutral
void curcopystru(const char* file);     // COPY STRUCTURE of the selected fields

// An open of the table file first finishes a structure rebuild that a crash stopped between its
// renames (the marker the rebuild writes names them).
void dbfrebuildrecover(const char* tablefile);
