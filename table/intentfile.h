// The intent file's slot records, inside the table layer (intent.h says what each kind covers).
//
// Layout (little-endian): INTENTSLOTS slots of 32 bytes, one per station that has the table
// open: "KIX2", the kind, a record number (KEYS: the record; RECORDS and above: the tail, the
// first record appended since the table was durable, 0 for none), the count (the list's length;
// its top bit SHAREDLIST marks a shared station's batch, NOKEYS a table without an index,
// TAILSETTLED a dead station's tail another station settled: re-keyed, never taken back), the
// live redo's generation (8 bytes, 0 for none) and the bytes its entries fill, the tail's salt
// (0: no sums recorded); then INTENTLIST record numbers (4 bytes each) per slot, the first `count`
// of them listed; then per slot a redo area (intentredo.cpp) and TAILSUMS sums, one per record of
// its tail (intentsum.cpp). A slot lies in one sector, so a cut keeps it whole.
// A station holds its slot by locking byte INTENTLOCK + slot while the table is open; a slot
// whose lock can be taken belongs to nobody.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "table/intent.h"

constexpr uint32_t SHAREDLIST = 0x80000000u;   // in a list's count: a shared station's batch
constexpr uint32_t NOKEYS = 0x40000000u;       // in a list's count: a table without an index
constexpr uint32_t TAILSETTLED = 0x20000000u;  // in a count: the tail's records settled, never taken back
constexpr size_t REDOAREA = 64 + 65536;        // a slot's redo room

// What a slot says.
struct SLOT {
  int kind = INTENTNONE;
  uint32_t rec = 0;
  uint32_t count = 0;
  uint64_t redogen = 0;
  uint32_t redofill = 0;
  uint32_t salt = 0;
  bool inuse() const { return kind != INTENTNONE || redogen != 0; }
  bool tail() const { return kind >= INTENTRECORDS && rec != 0 && (count & TAILSETTLED) == 0; }
  uint32_t listed() const { return count & ~(SHAREDLIST | NOKEYS | TAILSETTLED); }
};

// Whether a slot write reaches the disk before the call returns (an intent precedes every write
// it covers) or may wait (a clear: at worst the next open repairs what is in step already).
enum class SLOTSYNC { NOW, LATER };

int64_t intentlistat(int slot, uint32_t i);
int64_t intentredoat(int slot);
int64_t intentsumat(int slot, uint32_t rec);

// Slot s as the file holds it (a slot of another layout or none reads as free): false when it
// cannot be read.
bool slotread(int h, int s, SLOT* out);
// Every slot at once.
bool slotreadall(int h, std::vector<SLOT>& out);
// 0 or -1.
int slotwrite(int h, int s, const SLOT& slot, SLOTSYNC sync);
// This station's slot as its work area says it, with kind and its tail or record: its list's
// count and its redo taken from the work area. A synced write takes a waiting redo clear with
// it. 0 or -1.
int slotput(WORKAREA* w, int kind, uint32_t rec, SLOTSYNC sync);
// A redo clear that waits, made durable: 0 or 130.
int redosettle(WORKAREA* w);
// The records a slot lists: false when they cannot be read.
bool listread(int h, int s, uint32_t count, std::vector<uint32_t>& recs);
// Opens the intent file, made when missing with create: the handle or -1. Never through a link.
int intentfileopen(const std::string& name, bool create);
// This station's slot: the first free one nobody holds, the file's name durable first. 0, or -1.
// SLOTSHELD when every slot's lock is held by others.
constexpr int SLOTSHELD = -2;
int slottake(WORKAREA* w);
// The error of an intent file that cannot be written: MSG_TABLEWRITE.
int intentfailed(WORKAREA* w);
// slottake reported: 0; MSG_LOCKREFUSED naming the intent file when its slots are all held,
// else MSG_TABLEWRITE.
int slottaken(WORKAREA* w);

inline bool intentindexed(const WORKAREA* w) { return w->binding && w->prodindex && w->kind == KIND_TABLE; }
// A table without an index: its slot covers only its tail and its redo.
inline bool intentplain(const WORKAREA* w) { return w->kind == KIND_TABLE && !intentindexed(w); }
// A station that keeps the table to itself with an index that writes each key change through
// (exclusive use, a batch under FLOCK): the clear of its redo may wait after the table is durable.
bool intentclearswait(WORKAREA* w);

// ---- the redo (intentredo.cpp)

// This station's redo cleared once the table is durable. With later, its sync waits for the
// next write of a record or the slot, or the lock's release. 0 or 130.
int redoclear(WORKAREA* w, bool later);
// Which dead redo entries a settling may write: those over the byte range [from, to) that the
// caller holds, or every entry (the caller may write the whole table), or those whose records
// the caller can lock now.
struct SETTLESCOPE {
  enum { RANGE, WHOLE, LOCKABLE } kind = RANGE;
  int64_t from = 0, to = 0;
};
// Dead slot s's redo: the entries in scope made durable in the table (written again where the
// table does not hold them already), the table synced, then those entries marked settled.
// *left: live entries remain. 0, or 130 when a write failed (nothing marked then).
int redosettleslot(WORKAREA* w, int h, int s, const SLOT& slot, SETTLESCOPE scope, bool* left);
// The first record from `from` on that slot s's redo does not hold whole (written entries or
// settled ones): past the table's last record when it holds them all.
uint32_t redofirstunheld(WORKAREA* w, int h, int s, const SLOT& slot, uint32_t from);
// The table byte ranges slot s's redo holds whole (written or settled entries), sorted.
std::vector<std::pair<int64_t, int64_t>> redospansof(int h, int s, const SLOT& slot);

// ---- the tail's sums (intentsum.cpp)

// The sums of a tail cover TAILSUMS records: a longer tail is made durable and begins again.
constexpr uint32_t TAILSUMS = 4096;
// A fresh salt for a new tail (never 0).
uint32_t tailsaltnew();
// The records of dead slot s's tail [slot.rec, the table's count] that did not reach the file
// whole: neither the sum its station recorded matches the record nor its redo holds it. A slot
// of an earlier layout (no salt): every record from the first its redo does not hold. False
// when the files cannot be read.
bool tailtorn(WORKAREA* w, int h, int s, const SLOT& slot, std::vector<uint32_t>& torn);
// The torn records taken back: those at the end cut off, any other one blanked and marked
// deleted (the whole ones after it keep their numbers). 0 or the error.
int tailtakeback(WORKAREA* w, const std::vector<uint32_t>& torn);

// ---- the living's settling of dead stations (intentsettle.cpp)

// Before a shared station writes bytes [from, to) under its lock: what a dead station left over
// them settled (its redo's entries, its key change); before an append, its tail too. 0 or the
// error.
int intentsettle(WORKAREA* w, int64_t from, int64_t to);
