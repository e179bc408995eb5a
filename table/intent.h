// Intent records: before a change that must reach both a table and its index, the station
// records in a small file beside the table what its index may lack and which appended records
// nothing promised yet; the record is cleared once both are on the disk. Whoever opens the table
// next and finds a record nobody holds brings the table and its index in step first.
//
// The intent file (table name, extension ".IXJ") is ours alone: one slot per station that has
// the table open (intentfile.h gives the layout), each with a list of records and a redo
// (intentredo.cpp). A repair decides only from what a slot durably says, never from what a
// record's bytes look like (other programs write NULs and binary bytes into fields) nor from a
// boot id (another machine on the same share has its own).
//
// Kinds, numbered in rank order: each covers what those before it cover.
// - INTENTKEYS: a shared table's record whose keys are being changed (the keys are removed,
//   the record written, the keys inserted: a crash leaves at most that record's keys missing);
//   the next record's change overwrites it. Repaired by adding the record's missing keys; an
//   index that then fails its check of every tag is rebuilt.
// - INTENTRECORDS: changes wait in the table's write-back cache (or, in a shared station's
//   batch under FLOCK, are written through but synced only at COMMIT or the lock's release)
//   while the index writes each key change through (in exclusive use, its pages at COMMIT):
//   until then the index and the table may differ in the keys of the records listed and of the
//   records appended. Repaired at an exclusive
//   open, or a shared one that gets the table lock, by re-keying those records, then checking
//   every tag whole (an index that fails is rebuilt); a full list, or an index that writes no
//   change through, asks for the write-back intent.
// - INTENTWRITEBACK: changes wait in a write-back cache (of the table or the index): until both
//   sides reach the disk at COMMIT or close, the index may hold keys the table lacks or lack keys
//   it holds. Repaired at an exclusive open by the rebuild.
// - INTENTREBUILD: a whole-table command (PACK, ZAP, APPEND FROM) changes the table; the index
//   follows only by its rebuild, and the record stays until that rebuild is complete, also over
//   a close.
// The tail: a slot of kind RECORDS and above names the first record appended since the table
// was last durable (0: none), durably before that record can reach the disk, and drops it
// durably once the table is synced. Only exclusive use and a batch under FLOCK keep a tail (no
// other station appends meanwhile); with each write of a tail record the station records its
// sum (intentsum.cpp). The next open that may write the whole table, and any station before it
// appends or writes one of those records, keeps every record whose sum matches (it reached the
// file whole) and takes back only the torn ones a power cut left. A shared station under record
// locks appends through its redo instead, so that a cut leaves each record whole.
// A table without an index (opened for writing) keeps only INTENTRECORDS with no list (the
// count's NOKEYS bit) for its tail and its redo. The last station to close the table removes
// the file when no slot asks for anything.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "table/workarea.h"

enum : int { INTENTNONE = 0, INTENTKEYS = 1, INTENTRECORDS = 2, INTENTWRITEBACK = 3, INTENTREBUILD = 4 };
constexpr int INTENTSLOTS = 256;
constexpr uint32_t INTENTLIST = 256;
constexpr int64_t INTENTLOCK = int64_t(1) << 30;

// Records an intent of that kind for a table with an index (nothing without one, or when the
// slot already says so; a rebuild's makes an exclusive run without an index durable first).
// 0, or 130 reported when it cannot be written: the change must not begin.
int dbfintent(WORKAREA* w, int kind);
// Before a key upkeep or a record write of record rec: when a write-back cache may hold the
// change (exclusive use, or an append run in the cache), the record added to the slot's list
// (the write-back intent when the index writes no change through), else the record's. Without
// an index: an appended record marks the slot's tail (the first since it was clear). In shared
// use a dead station's redo over the record is settled first. 0 or 130.
int dbfintentchange(WORKAREA* w, uint32_t rec);
// After a failed write part-way through a change: the index is rebuilt at the next open
// (lasterror kept).
void dbfintentfailed(WORKAREA* w);
// Clears the slot of kind (a record of the other kind stays). Both sides are on the disk.
void dbfintentclear(WORKAREA* w, int kind);
// At open, once the index is open: intents nobody holds are repaired (a record's missing keys
// added; listed records re-keyed, the index rebuilt for the others); each repaired slot is
// cleared. What needs the whole table (a tail, a batch's list, a dead redo's records another
// station holds) waits for an open that may write it whole.
void dbfintentrecover(WORKAREA* w);
// At open: whether an intent nobody holds waits (a station died, or a power cut came, in a
// change): the index opens for its repair then.
bool dbfintentpending(WORKAREA* w);
// At close (after the table and its index are written): a record's or a write-back intent is
// cleared, a rebuild intent stays for the next open; the slot is given up.
void dbfintentclose(WORKAREA* w);
// Table bytes about to be written in place, the first `kept` of them over records the file
// holds (the rest a first write past them: an append); the last `mark` bytes are the end mark
// after the last record, which lies where the next append goes: never in a redo, whose entries
// cover only bytes their station holds.
struct REDOPIECE {
  int64_t at = 0;
  const uint8_t* bytes = nullptr;
  size_t len = 0;
  size_t kept = 0;
  size_t mark = 0;
};
// Before writes of a table's record bytes: each piece that crosses a sector (or overlaps bytes
// the redo holds, or is a shared station's append) joins the slot's redo, all synced at once.
// The next open that finds a dead station's redo writes it again (a cut may have torn the
// write); it is cleared once the table is durable. *covered: the first pieces the redo took,
// which the caller writes before it asks again for the rest (a full redo is made durable and
// begun anew then). 0 or 130: those writes must not be made.
int dbfintentredo(WORKAREA* w, const REDOPIECE* pieces, size_t n, size_t* covered);
int dbfintentredo(WORKAREA* w, int64_t at, const void* bytes, size_t len);   // one piece
// Table bytes [at, at + len) were written: the sums of this station's tail records they touch,
// as the file now holds them (intentsum.cpp); a sum that cannot be written makes the tail
// durable instead. 0 or the error.
int dbfintentsum(WORKAREA* w, int64_t at, const void* bytes, size_t len);
// Before a shared station picks an appended record's number (under the append lock): a dead
// station's tail settled (what it may cut comes first); *count the table's count then. 0 or the error.
int dbfintentappending(WORKAREA* w, int32_t* count);
// The intent file of a table path (without extension).
std::string dbfintentname(const char* path);
// What an intent covers made durable in the write-ahead order: the memo, the index, the table;
// then a tail the slot names is dropped, durably (those records are promised now).
// DURABLEIFWRITTEN: only when the table or its ".DBT" memo was written since its last sync (a
// shared station: when it gives back a lock, before its intent names another record, at close).
// DURABLEKEPT: always; the station keeps the table to itself after (exclusive use, a batch under
// FLOCK going on), so the clear of its redo may wait for its next write or the lock's release.
// 0 or the error.
enum DURABLEMODE { DURABLEIFWRITTEN, DURABLEALWAYS, DURABLEKEPT };
int dbfdurable(WORKAREA* w, DURABLEMODE mode = DURABLEIFWRITTEN);
// A lock of this station was taken or given: dead stations' redos are looked at again before
// its next write.
inline void dbfintentlockchanged(WORKAREA* w) { w->redosettled = 0; }
