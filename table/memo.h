// The memo file of a table (".DBT" for formats 0x83/0x8B, ".DBX" for 0x93/0xA3): opening,
// closing and flushing. Values are not read or written yet: reads give no text and writes
// are refused with message 140.
#pragma once
#include <cstdint>

#include "core/ctype.h"
#include "table/dbfrec.h"
#include "table/workarea.h"

struct MEMOFILE {
  WORKAREA* owner = nullptr;
  int ownhandle = -1;     // ".DBX"-style file
  int dbthandle = -1;     // ".DBT"-style file
  bool dbtstyle = false;  // owner's format 0x83 or 0x8B
  int blocksize = 0;      // B of a ".DBX" file; 0 for ".DBT" (512-byte blocks)
  CTYPE name;             // the file name it was opened under
};

// A new memo object of the owner; with a table file name the memo file is opened at once
// (errors in lasterror). kind: 0 table, 1 backup, 4 temporary, 6 log table.
MEMOFILE* memoinit(WORKAREA* owner, const char* file, uint8_t format, int kind);
// Opens the memo file named after the table file: 0, or 139 (missing, short) / 143 (a ".DBX"
// that does not start with 0x93, 8 and its block size), reported with the table's path.
int memoopen(MEMOFILE* m, const char* file, int kind);
void memoclose(MEMOFILE* m);
void memofree(MEMOFILE* m);     // memoclose, then deletes; null accepted
int memocommit(MEMOFILE* m);    // flushes the open handle to the disk
int64_t memofilesize(const MEMOFILE* m);
// Memo file name of a table file for the style and kind (e.g. "A.DBT", "A.LBX").
CTYPE memofilename(const char* file, bool dbtstyle, int kind);

// Reads the value of a 10-character block reference into buf (grown as needed): its length.
int32_t memoget(MEMOFILE* m, const char* ref, MEMOBUF* buf);
// Stores the text and updates the reference in place: true when the reference changed.
bool memoput(MEMOFILE* m, char* ref, const char* text);
