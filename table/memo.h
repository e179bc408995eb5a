// The memo file of a table: ".DBT" (formats 0x83/0x8B) and ".DBX" (0x93/0xA3) files, their
// block maps, allocation, locks, and memo text reads and writes.
//
// ".DBT" (little-endian): block 0 holds the next free block number in bytes 0-3 and zero bytes
// after it; a text starts at block n * 512 and ends at the first 0x1A (written as two 0x1A, so
// a text of n characters takes (n + 1) / 512 + 1 blocks); space is never reused; a text holds
// at most 65499 characters. The dBASE IV form (a 0x8B table's file, unless byte 16 of block 0
// is 3): block 0 may give the file's block size as 16 bits at byte 20, and a text's first block
// starts FF FF 08 00 and the value's length (8 header bytes included); texts are read in either
// form and written in the file's.
//
// ".DBX": block size B (32 to 8191) fixed per file; the file is a sequence of groups of
// M = 8 * B blocks, group g at byte g * M * B. The first 8 blocks of a group hold its map page
// of M bytes:
//   0  1  0x93
//   1  1  8
//   2  4  B
//   6  2  "HH"
//   8 .. M-1  status of block i of the group: "0" free, "1" used and continued, "9" the last
//             block of a value
// Block a lies at byte a * B, its group is a / M, its status byte a % M; status indexes below 8
// are the map page itself and never hold a value. A value is a 4-byte length L then the bytes
// in (L + 3) / B + 1 consecutive blocks of one group (at most M - 8); a memo text's L counts
// its trailing 0x1A, which is stored too.
//
// Locks (1 byte on the memo file's own handle, only while the owner needs locks): the ".DBT"
// next-free cell at 0x7FFFFFF0, ".DBX" map page g at 0x7FFFFFF0 - g. A file never holds more
// than one map-page lock at a time. With the owner exclusive (or locked as a whole) the map
// page and the next-free cell are cached; with SAFE off as well their writes wait for the next
// page change, COMMIT or close.
//
// A value a new reference replaces is not freed at once: the record on disk still points at it
// until the record carrying the new reference is written. memoput and the binary stores put
// the old block on the pending list; the table layer frees the list after the record write
// (memopendingfree), or, when the record went into the write-back cache or was written under
// a shared record lock, marks it sealed and frees it once the record is durable (the cache
// flush; the table's sync at the lock's release or COMMIT). A failed record write keeps the
// old value.
#pragma once
#include <cstdint>
#include <vector>

#include "core/ctype.h"
#include "table/dbfrec.h"
#include "table/workarea.h"

constexpr int64_t MEMOLOCK = 0x7FFFFFF0;   // next-free cell; map page g at MEMOLOCK - g
constexpr int DBTBLOCK = 512;
constexpr int MEMOTEXTMAX = 65499;         // characters of a memo text (65500 with its 0x1A)
constexpr int MEMOCOPYMAX = 65510;         // bytes moved through the buffer at a time

// mapload modes.
enum : int { MAP_READ = 1, MAP_CHANGE = 2 };
// mapwrite modes: 0 store (the lock stays), 1 store and release the page lock, 3 flush.
enum : int { MAP_STORE = 0, MAP_RELEASE = 1, MAP_FLUSH = 3 };

struct MEMOFILE {
  WORKAREA* owner = nullptr;
  int ownhandle = -1;      // ".DBX"-style file
  int dbthandle = -1;      // ".DBT"-style file
  bool dbtstyle = false;   // owner's format 0x83 or 0x8B
  int blocksize = 0;       // B of a ".DBX" file; 0 for ".DBT"
  int groupsize = 0;       // M = 8 * B: blocks per group, bytes per map page
  uint8_t* mappage = nullptr;   // M bytes, taken on first use, freed at close
  int64_t cachedpage = -1;      // map page held in mappage
  int64_t lockedpage = -1;      // map page whose lock is held
  int64_t lastpage = 0;         // where allocation starts looking (the hint)
  int64_t nextfree = 0;         // ".DBT" next-free cell as last read (0 unknown)
  bool mapdirty = false;
  bool nextdirty = false;
  CTYPE name;              // the memo file's name as opened or created
  int dbtblock = DBTBLOCK; // ".DBT" block size (512, or a dBASE IV file's own)
  bool dbase4 = false;     // ".DBT" of the dBASE IV form: texts written with their block header
  std::vector<uint32_t> pending;   // values to free once the records leaving them are written
  size_t sealed = 0;               // the first `sealed` of them wait for the records' sync
};

// ---- object, open, create, close

// A new memo object of the owner (may be null: treated as exclusive with SAFE on); with a
// table file name the memo file is opened at once (errors in lasterror). kind: 0 table,
// 1 backup, 4 temporary, 6 log table.
MEMOFILE* memoinit(WORKAREA* owner, const char* file, uint8_t format, int kind);
// Opens the memo file named after the table file: 0, or 139 (missing, short) / 143 (a ".DBX"
// that does not start with 0x93, 8 and its block size), reported with the table's path.
int memoopen(MEMOFILE* m, const char* file, int kind);
// Creates a new, empty memo file for the table file and keeps it open in m: format 0x83/0x8B
// through memocreatedbt, else a ".DBX" of blocksize (0: the memo block setting) with group 0's
// empty map page. 0 or the error number.
int memocreate(MEMOFILE* m, const char* file, uint8_t format, int kind, int blocksize);
// A ".DBT" file whose first 512 bytes are the next free block and zero bytes; for format 0x8B
// of the dBASE IV form with its block size (blocksize when a multiple of 64, else 512) at bytes
// 20-21. 306 when m already has a ".DBT" handle, 307 when it has a ".DBX" one; a failed create
// through filefailed; 140 when block 0 cannot be written.
int memocreatedbt(MEMOFILE* m, const char* file, int kind, uint8_t format = DBF_DBT, int blocksize = 0);
void memoclose(MEMOFILE* m);    // deferred writes, page buffer freed, handles closed
void memofree(MEMOFILE* m);     // memoclose, then deletes; null accepted
int memocommit(MEMOFILE* m);    // deferred writes, then flushes the open handle to the disk
// Writes a dirty map page and next-free cell and forgets the cached page (the owner's lock
// state changed).
void mapforget(MEMOFILE* m);
int64_t memofilesize(const MEMOFILE* m);
// Memo file name of a table file for the style and kind (e.g. "A.DBT", "A.LBX"); a table
// name ending in ".LBF" is a log table unless kind 1 or 4 is asked for. creating: the name a
// new ".DBT"-style file of a temporary table gets (".DBT" instead of ".$$$").
CTYPE memofilename(const char* file, bool dbtstyle, int kind, bool creating = false);

// ---- memo texts

// Reads the value of a 10-character block reference into buf (grown as needed) as a
// NUL-terminated text: its length; 0 for a blank reference or after an error.
int32_t memoget(MEMOFILE* m, const char* ref, MEMOBUF* buf);
// Stores the text (cut to 65499 bytes at a character boundary, the cut reported as 106) and
// updates the reference in place: true when the reference changed and the record must be
// written; the old value is then on the pending list. After an error the reference is
// unchanged and lasterror holds the number.
bool memoput(MEMOFILE* m, char* ref, const char* text);
int32_t memoreadchain(MEMOFILE* m, const char* ref, MEMOBUF* buf);   // ".DBT" forms
bool memoputchain(MEMOFILE* m, char* ref, const char* text);

// Block number of a 10-character reference (blanks or leading zeros allowed); 0 for none.
uint32_t memorefblock(const char* ref);
// The block number right-aligned in 10 characters (10 blanks for 0).
void memorefset(char* ref, uint32_t block);

// ---- ".DBT" allocation

// The first of n new blocks at the end into *out: 0 or the error (never a block 0 meaning
// failure).
int memoallocblk(MEMOFILE* m, int n, uint32_t* out);
int memoreadnext(MEMOFILE* m);               // the cell from block 0 into nextfree: 0 or 139
int memowritenext(MEMOFILE* m);              // nextfree into block 0: 0 or 140

// ---- ".DBX" blocks and values

// c consecutive free blocks (below limit when it is not 0), marked used: 0 with the first block
// number in *out (0 when none lies below the limit), or the error (144 when c is above M - 8).
int memoalloc(MEMOFILE* m, int c, uint32_t limit, uint32_t* out);
// Frees the value at block a (keep 0), or keeps its first keep blocks and frees the rest.
// 0, or 142 for a map-page or free block (or the page's error).
int memoblockfree(MEMOFILE* m, uint32_t a, int keep);
// Blocks of the value at a from its length word into *out: 0, or the error (142 map page or
// free block, 139 unreadable, 143 longer than its group).
int memovalueblocks(MEMOFILE* m, uint32_t a, int* out);
// The number after the last used block of the file (8 when none is used): 0 or 139.
int memolastblock(MEMOFILE* m, uint32_t* out);
int memotrim(MEMOFILE* m);                   // cuts the file after the last used block
int memozap(MEMOFILE* m);                    // empties the memo file (ZAP): 0 or 140
// Moves the memo text of ref to free blocks below it when there are any (PACK): 0 or the
// error; the reference is updated when it moved, the old blocks on the pending list. buf carries the bytes.
int memomovedown(MEMOFILE* m, char* ref, MEMOBUF* buf);
int memofreevalue(MEMOFILE* m, uint32_t a);  // frees the value at a (nothing for 0 or ".DBT")

// ---- values replaced by a new reference, freed after the record is written

void memodefer(MEMOFILE* m, uint32_t a);      // the value at a waits (nothing for 0 or ".DBT")
// Frees the waiting values: the sealed ones (the cache images holding the new references were
// written) or the unsealed ones (the record was written). 0 or the first error.
int memopendingfree(MEMOFILE* m, bool sealed);
void memopendingseal(MEMOFILE* m);            // the records went into the write-back cache
void memopendingforget(MEMOFILE* m, bool sealed);   // their records were not written: kept
void memopendingcancel(MEMOFILE* m, uint32_t a);    // a's record write failed: a stays in use
int memosync(MEMOFILE* m);
// Grows the buffer to hold n bytes (contents kept).
void memobufgrow(MEMOBUF* buf, size_t n);   // writes a deferred map page and next-free cell: 0 or the error
int64_t memoblockoffset(const MEMOFILE* m, uint32_t a);   // a * B
int memoblocksize(const MEMOFILE* m);                      // B
int blocksneeded(const MEMOFILE* m, int64_t n);           // n / B + 1

// The yes/no question of message msg with the table's path: false = give up.
bool askretry(const MEMOFILE* m, int msg);

// ---- block-map pages (".DBX")

// Brings page g into the buffer (mode MAP_CHANGE: under its lock when locks are in use).
// 0, or 141 (lock given up), 139 (unreadable), 143 (not a map page); a page past the end of
// the file is made new and stored.
int mapload(MEMOFILE* m, int64_t g, int mode);
void mapnew(MEMOFILE* m, int64_t g);          // the buffer as group g's empty map page
int mapwrite(MEMOFILE* m, int mode);          // 0 or 140
void mapunlock(MEMOFILE* m);                  // releases a held page lock
int mapfindrun(const MEMOFILE* m, int c);     // first status index of c free blocks, 0 none
bool mapcachevalid(const MEMOFILE* m);        // owner exclusive or locked as a whole
