// Intent records: before a change that must reach both a table and its index, the station
// records in a small file beside the table what its index may lack; the record is cleared once
// both are on the disk. Whoever opens the table next and finds a record nobody holds brings the
// table and its index in step first: records appended after the last sync that a power cut left
// torn are taken back (from the slot's record on), then the index is repaired as each kind says
// below (rebuilt from its own tag definitions when that fails its check).
//
// The intent file (table name, extension ".IXJ") is ours alone. Layout: INTENTSLOTS slots of
// 16 bytes, one per station that has the table open: "KIXJ", the kind, a record number and a
// count (4 bytes each, little-endian; the count's top bit marks a shared station's batch); then
// INTENTLIST record numbers (4 bytes each) per slot, the first `count` of them listed; then a
// redo per slot (see dbfintentredo) in 65,592 bytes: entries one after another, each "KRDO",
// the boot id it was written in (36 bytes, blank-padded), the redo's generation and the table
// offset (8 bytes each), the length and an FNV-1a sum of generation, offset, length and bytes
// (4 bytes each), then the bytes. The entries that follow the first whole, of its generation
// and boot, belong to it; the first entry's mark cleared clears the redo.
// A station holds its slot by locking byte INTENTLOCK + slot while the table is open; a slot
// whose lock can be taken belongs to nobody.
// Kinds:
// - INTENTKEYS: a shared table's record whose keys are being changed (the keys are removed,
//   the record written, the keys inserted: a crash leaves at most that record's keys missing);
//   the next record's change overwrites it. Repaired by adding the record's missing keys; an
//   index that then fails its check of every tag (a node torn by a kill mid-write, the keys of
//   a list that took its place and was lost) is rebuilt as below;
// - INTENTRECORDS: changes wait in the table's write-back cache (or, in a shared station's
//   batch under FLOCK, are written through but synced only at COMMIT or the lock's release)
//   while the index writes each key change through: until then the index may hold keys the
//   table lacks, of the records listed and of the records from the slot's record on
//   (appended). Repaired at an exclusive open, or a shared one that gets the table lock, by
//   re-keying those records, then checking every tag whole (an index that fails is rebuilt):
//   only the run's first record is synced, a power cut may take back later ones;
//   a full list, or an index that writes no change through, asks for the write-back intent;
// - INTENTWRITEBACK: changes wait in a write-back cache (of the table or the index): until both
//   sides reach the disk at COMMIT or close, the index may hold keys the table lacks or lack keys
//   it holds. Repaired at an exclusive open by the rebuild;
// - INTENTREBUILD: a whole-table command (PACK, ZAP, APPEND FROM) changes the table; the index
//   follows only by its rebuild, and the record stays until that rebuild is complete, also over
//   a close.
// A table without an index (opened for writing) keeps only INTENTRECORDS with no list (the
// count's NOKEYS bit): its record is the first appended since the slot was clear (0: the slot
// names a redo only). The next open takes back, in exclusive use (no SHAREDLIST bit), every
// record from it, none of them promised before COMMIT or close (so the records appended need no
// redo), in shared use those from the first torn one; then writes the redo again. The last
// station to close the table removes the file when no slot asks for anything.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "table/workarea.h"

// In the order NONE, KEYS, RECORDS, WRITEBACK, REBUILD each kind covers what those before it
// cover (RECORDS came last and took the next number).
enum : int { INTENTNONE = 0, INTENTKEYS = 1, INTENTWRITEBACK = 2, INTENTREBUILD = 3, INTENTRECORDS = 4 };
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
// an index: an appended record marks the slot (the first since it was clear). 0 or 130.
int dbfintentchange(WORKAREA* w, uint32_t rec);
// After a failed write part-way through a change: the index is rebuilt at the next open
// (lasterror kept).
void dbfintentfailed(WORKAREA* w);
// Clears the slot of kind (a record of the other kind stays). Both sides are on the disk.
void dbfintentclear(WORKAREA* w, int kind);
// At open, once the index is open: intents nobody holds are repaired (a record's missing keys
// added; in exclusive use listed records re-keyed, the index rebuilt for the others); each
// repaired slot is cleared. A shared open leaves the others to the next exclusive open.
void dbfintentrecover(WORKAREA* w);
// At open: whether an intent nobody holds waits (a station died, or a power cut came, in a
// change): the index opens for its repair then.
bool dbfintentpending(WORKAREA* w);
// At close (after the table and its index are written): a record's or a write-back intent is
// cleared, a rebuild intent stays for the next open; the slot is given up.
void dbfintentclose(WORKAREA* w);
// Table bytes about to be written in place, the first `kept` of them over records the file
// holds (the rest a first write past them: an append, whose tear the next open takes back).
struct REDOPIECE {
  int64_t at = 0;
  const uint8_t* bytes = nullptr;
  size_t len = 0;
  size_t kept = 0;
};
// Before in-place writes of a table's record bytes: each piece that crosses a sector (or
// overlaps bytes the redo holds) joins the slot's redo, all synced at once. An open after a
// restart (a power cut) that finds a dead station's redo writes it again; it is cleared once
// the table is durable. *covered: the first pieces the redo took, which the caller writes
// before it asks again for the rest (a full redo is made durable and begun anew then). 0 or
// 130: those writes must not be made.
int dbfintentredo(WORKAREA* w, const REDOPIECE* pieces, size_t n, size_t* covered);
int dbfintentredo(WORKAREA* w, int64_t at, const void* bytes, size_t len);   // one piece
// The intent file of a table path (without extension).
std::string dbfintentname(const char* path);
// What an intent covers made durable in the write-ahead order: the memo, the index, the table.
// With always off only when the table or its ".DBT" memo was written since its last sync (a
// shared station: when it gives back a lock, before its intent names another record, at close).
// keeps: the station keeps the table to itself after (exclusive use, a batch under FLOCK going
// on), so the clear of its redo may wait for its next write or the lock's release.
// 0 or the error.
int dbfdurable(WORKAREA* w, bool always = false, bool keeps = false);
