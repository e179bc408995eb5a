// The table file and the table object: opening (header checks, log-area guard, memo file,
// count repair, test lock, index, cache), closing, COMMIT, the header and count, accessors.
#pragma once
#include <cstdint>

#include "table/workarea.h"

// A new empty object; with a file name it is opened at once (reporting off).
WORKAREA* dbfinit(const char* file, const char* tag, int kind);
void dbffree(WORKAREA* w);    // dbfclose, then deletes the object; null accepted

// Opens the table into w: 0, or the error number (also in lasterror). A failed file open
// answers the run-time error number (2 for a missing file), not a message number.
int dbfopen(WORKAREA* w, const char* file, const char* tag, int kind, bool report);
void dbfclose(WORKAREA* w);   // safe on an object that never opened or failed half way
// COMMIT: writes the cache, the header date and a deferred count, then flushes the table,
// memo and index files to the disk on their open handles (locks are kept).
int dbfcommit(WORKAREA* w);

int dbfreadhdr(WORKAREA* w);             // header and field descriptors; 0 or the message
void dbfnamesfilter(WORKAREA* w);        // the field names' filter made for the names as they stand
// The descriptors against the record and header lengths: every field inside the record, the
// widths adding up to the record length, the header holding the field list and its end
// mark; else message 133. Nothing is read from the records of a table that fails it.
int dbfhdrcheck(WORKAREA* w);
int dbfwritehdr(WORKAREA* w);            // the 32-byte header copy at offset 0
const char* dbftableext(int kind);      // ".DBF", ".BAK" (backup) or ".LBF" (log table)
int32_t dbfreccount(WORKAREA* w);        // re-read unless cached; 0 after an error
int dbfcountread(WORKAREA* w, int32_t* out);   // the same: 0 with *out, or 129
int32_t dbfhdrcount(const WORKAREA* w);  // the header copy's count
// The records from rec on taken back, whatever bytes they hold (appended since a durable point
// that promised none of them, as the intent recorded), durably. 0 or the error.
int dbftailtakeback(WORKAREA* w, uint32_t rec);
int dbfwritecount(WORKAREA* w, bool force);   // exclusive without force: deferred to close
// The deleted records, counted on the records (the MTX edition still keeps its count in header
// word 28, which other editions and programs use as a flag).
uint32_t dbfdelcount(WORKAREA* w);
uint32_t dbfmarkcount(WORKAREA* w);      // the marked records, counted on the records
int dbfhdrflagset(WORKAREA* w);          // writes 1 there under the header lock

// Accessors. Field numbers are 0-based; a number out of range answers 0 (type 0).
const char* dbfpath(const WORKAREA* w);  // the alias: every table-layer message names it
int dbfreclen(const WORKAREA* w);
bool dbfhasmemo(const WORKAREA* w);
bool dbfhaslog(const WORKAREA* w);
char dbffieldtype(const WORKAREA* w, int i);
int dbffieldsize(const WORKAREA* w, int i);    // length byte + 256 * decimals byte
uint8_t dbffieldmark(const WORKAREA* w, int i);
int64_t dbffilesize(const WORKAREA* w);        // table file plus memo file
