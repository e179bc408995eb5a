// Record buffer, write-back cache and field access of an open table.
//
// Record n lies at header length + (n - 1) * record length. Shared tables write field by field
// straight into the file (under the record or whole-table lock), as the MTX edition's tables
// do in any use (a REPLACE of several fields in one write: dbfholdbegin); exclusive tables of
// an edition with the write-back cache change whole records in the buffer and keep them in the
// cache until it is flushed (when full, after `capacity` reads from the file without a cache
// write, and at close); each flush writes runs of consecutive images in one write each, the end
// mark after the last record and a deferred count. An APPEND after any other operation writes its
// record and end mark at once, so a file that cannot grow fails that APPEND itself; the APPENDs
// that follow it with nothing else done to the table in between (REPLACEs of the new record
// aside) form a run: in exclusive use, or in shared use under the whole-table lock, their
// records go into the cache as contiguous images and reach the file in one write per flush
// (cache full, COMMIT, UNLOCK, close, or an APPEND that begins another run), end mark and count
// after them; a failed flush reports 130 at the operation that flushed. The record appended
// last is followed by one 0x1A in the file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "table/workarea.h"

// Result codes of record reads and moves: answers, never reported.
enum : int { DBF_PASTEND = 301, DBF_BEFORETOP = 302, DBF_NORECORD = 303, DBF_NOSCOPE = 305 };

// Memo transfer buffer: one process-wide block that memo reads grow while values are copied
// between tables.
struct MEMOBUF {
  char* text = nullptr;
  size_t capacity = 0;
};
extern MEMOBUF memobuf;
void memobufinit();   // empty (capacity 0, no block)
void memobuffree();   // frees the block when there is one

// Cache of an exclusive table: capacity 4096 / record length + 1 below 4096, else 1; none when
// the table is shared or the edition keeps no cache. Called by open and close.
void dbfcacheinit(WORKAREA* w);
void dbfcachefree(WORKAREA* w);
int dbfcachecapacity(int reclen);

// Reading.
int dbfreadrec(WORKAREA* w, int32_t n);   // 0, DBF_NORECORD (not reported) or 129
// Field i (0-based) of the current record: the width, with *value pointing into the record
// buffer (valid until the next record operation). "M": the memo length, *value a fresh block
// the caller frees with memfree (null when there is no text). "B": 0, no value.
int dbfgetfield(WORKAREA* w, int i, char** value, char* type);
bool dbfisdeleted(WORKAREA* w, int32_t n);
int dbffieldindex(const WORKAREA* w, const char* name);   // first 10 characters, exact; -1 none
uint32_t dbfrecno(WORKAREA* w);           // count + 1 when past the end
bool dbfbof(const WORKAREA* w);
bool dbfeof(WORKAREA* w);              // past the end, or no records in the header copy
bool dbfpastend(WORKAREA* w, uint32_t n);
bool dbfnorecord(WORKAREA* w);

// Writing. Each returns 0 or the number of the message reported (also in lasterror).
int dbfputfield(WORKAREA* w, int i, const char* text);   // REPLACE
int dbfwritefield(WORKAREA* w, int i, const void* bytes);   // i = -1: the deletion byte
int dbfsetdelflag(WORKAREA* w, char mark);
int dbfdelete(WORKAREA* w);
int dbfrecall(WORKAREA* w);
int dbfwriterec(WORKAREA* w, int32_t n);   // the record buffer as record n
int dbfappend(WORKAREA* w);                // APPEND BLANK
// Ends a run of appends: records it holds in the cache go to the file. 0 or the error.
int dbfappendflush(WORKAREA* w);
// The record buffer, as it stands, appended as the next record: where the table keeps the
// write-back cache and a run of appends may begin (exclusive use, or the whole-table lock on a
// table without index files; no change log) into a run of appends, as APPEND BLANK's, whose
// images reach the file at the next flush with the end mark and then the count; else written at
// once with the end mark (the count in the header copy). Index keys are the caller's
// (dbfaddkeys). 0 or the error.
int dbfappendbuf(WORKAREA* w);
// Widens the write-back cache of a table held whole to about bytes of records (whole-table
// output into a table of its own); a cache holding images is flushed first. 0 or the error.
int dbfcachewiden(WORKAREA* w, int bytes);
// APPEND of a copy of another area's current record (empty alias: a duplicate of this table's);
// the copy becomes the current record.
int dbfappendcopy(WORKAREA* w, const char* alias);
int dbfappendsrc(WORKAREA* w, WORKAREA* src);   // the same from a table object
// One value of src's field k into field i of w's record buffer (blank beforehand): memo texts
// and binary values into w's memo file, numbers refitted, other types cut to the shorter width.
void dbfcopyfield(WORKAREA* w, int i, WORKAREA* src, int k, MEMOBUF& buf);
// After memo or binary field i's reference at `at` changed from `before` (10 bytes): writes the
// record (or puts it in the write-back cache) and then frees the value the old reference held.
// A failed write puts the old reference back and frees the new value. 0 or the error.
int dbfrefwrite(WORKAREA* w, int i, char* at, const char* before);
// A REPLACE statement's hold on w, for an edition whose tables write each change through:
// while it lasts, the new bytes of the fields that no key and no change log follows gather
// and reach the file in one write of their span (with the unchanged bytes between them) when
// the statement ends; earlier when anything reads, writes, locks, syncs or closes a table, a
// field change that is written through comes, or a message is reported. One hold at a time:
// false (nothing held) while another lasts or the table keeps a write-back cache.
bool dbfholdbegin(WORKAREA* w);
void dbfholdend(WORKAREA* w);   // the span written and the hold begun for w ended
int dbfholdflush();             // the span written now, the hold goes on: 0 or the error
int dbfselectfield(WORKAREA* w, const char* name);   // null or empty: clear every field's flag
bool dbfcanwrite(WORKAREA* w);
bool dbfreclocked(const WORKAREA* w);
bool lockedwhole(const WORKAREA* w);   // exclusive, or the whole table locked
// Whether a key of the table's indexes may use field f (the marks the index binding keeps);
// temp: the temporary index's mark counts.
bool keyedfield(const FIELDDESC& f, bool temp = true);

// Cache.
int dbfcacheput(WORKAREA* w);     // the buffer as the current record's image
int dbfcacheflush(WORKAREA* w);   // every image to the file; the cache is empty afterwards
void dbfrefresh(WORKAREA* w);     // forget the buffered record of an unlocked shared table

// Read block: records are read 64 KiB at a time while the table is exclusive or locked as a
// whole; writes of this process go into it as well. Dropped at UNLOCK, freed at close.
void dbfblockdrop(WORKAREA* w);
void dbfblockfree(WORKAREA* w);
// Record n's bytes where the read block holds them (filled from n on when it does not), with
// how many records of the header's count follow there from n on (n among them) in *count:
// null (0) when record n must be read the ordinary way (the table not held whole, images in the
// write-back cache, n beyond the header's count, a failed read).
const uint8_t* dbfblockat(WORKAREA* w, int32_t n, int32_t* count);
