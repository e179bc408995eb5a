// Whole-table commands: COPY TO a table or an SDF text file, TOTAL ON a key, APPEND FROM a table
// or an SDF text file, PACK (through a copy or in place) and ZAP.
//
// SDF text: one line per record, the fields in table order (M and B fields left out), each in
// its full width exactly as stored (numbers right-aligned, dates YYYYMMDD, logicals one
// character), no deletion mark; CR LF after every line and one 0x1A after the last one (none
// when no line was written). A name without an extension gets ".TXT".
//
// PACK replaces the table only when the new records are complete on the disk:
// - through a copy: the records that stay are written to the ".BAK" file, which is then renamed
//   over the table in one step; a ".DBX" memo file stays, and the values of the removed records
//   are freed only after the rename; a ".DBT" memo file is copied too (".BKT"), and a marker
//   file (extension ".PKR") written once both copies are complete announces the two renames,
//   which an open after a crash finishes;
// - in place (".DBX" memo or none, SAFE off): the bytes from the first removed record to the end
//   of the file, and the header, are first saved in a journal file (table name, extension ".PKJ"), then the
//   records move down and the file is cut; the journal is removed when the table is complete.
//   An open that finds a complete journal puts those bytes back first (the PACK never
//   happened); a journal cut short is removed (the table was not yet touched).
// After PACK and ZAP the header word 28 is 0 where it counts deleted records (MTX edition);
// the production-index flag of the other editions stays.
// Journal layout (little-endian): "KSTPACKJ", the file length before (8 bytes), the header
// length h (8), the offset of the saved tail (8), its length n (8), the h header bytes, the n
// tail bytes, and "KSTPACKJ" again as the completion mark.
#pragma once
#include <cstdint>
#include <string>

#include "core/array.h"
#include "table/workarea.h"

// What the whole-table commands need from the language: compiling an expression text (the
// number of steps, 0 for nothing compiled), the value of a compiled key in the current area
// (numeric: *num, else *text; answers the value's type letter), the TALK progress window
// (msg > 0 opens it with that message's text, the name after ":" when not null, counting to
// total; 0 shows the value; -1 closes it) and the append rules of the current area (true when
// one failed).
struct WHOLEHOOKS {
  int (*compile)(const char* text, ARRAY& out) = nullptr;
  char (*keyvalue)(ARRAY& code, double* num, std::string* text) = nullptr;
  void (*progress)(int msg, const char* name, int32_t value, int32_t total) = nullptr;
  bool (*appendrules)() = nullptr;
};
extern WHOLEHOOKS wholehooks;

// COPY TO: a new table (kind 0 the selected fields, else all; see dbfcreatefile) holding the
// records of the scope (count -1: all); the records written (0 after a failure). Its header
// word 28 holds how many of them carry the deletion mark.
int32_t dbfcopyto(WORKAREA* s, const char* target, int32_t scope, int kind);
// COPY TO ... SDF: lasterror.
int dbfcopysdf(WORKAREA* s, const char* file, int32_t scope);
// TOTAL ON key TO target: one record per run of equal keys in the current order, numeric fields
// summed. lasterror.
int dbftotal(WORKAREA* s, const char* target, const char* key, int32_t scope);
// APPEND FROM a table (kind 5, or 1 for the ".BAK" backup) with an optional FOR condition: the
// number appended.
int32_t dbfappendfrom(WORKAREA* s, const char* source, const char* cond, int kind);
// Set while the APPEND built-in runs: a source table of a system area (format byte 0xA3) then
// adds nothing, without a message.
extern bool appendfrommark;
// APPEND FROM ... SDF: the number appended.
int32_t dbfappendsdf(WORKAREA* s, const char* file);
// PACK of the current table (rebuild: rebuild the indexes afterwards). dbfpackrecs is the
// in-place worker on an exclusive table. 0 or the error.
int curpack(bool rebuild);
int dbfpack(bool rebuild);
int dbfpackrecs(WORKAREA* w, bool rebuild);
// ZAP of the current table (135 without one), and its worker. 0 or the error.
int curzap();
int dbfzap(WORKAREA* w);
// The current table has a change-log table attached.
bool curhaslog();
// An open of the table file first settles an interrupted PACK: renames a marker announces are
// finished, changes a journal holds are undone.
void dbfpackrecover(const char* tablefile);
// The journal's name for a table file.
std::string dbfpackjournal(const char* tablefile);
