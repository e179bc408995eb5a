// The repair at open: what a slot nobody holds asks for, decided only from what it says.
//
// The order for each such slot: its redo's entries written again into the table (a cut may have
// torn those writes; every station settles a dead redo before it writes bytes under it, so none
// of them overwrites a later change), then its tail's torn records taken back (those whose sum
// its station recorded does not match: intentsum.cpp; every whole one stays), then the index
// repaired as its kind says; the slot goes once the repair is durable. A tail, a list and a redo
// over records another station holds need the whole table: an exclusive open, or a shared one
// that gets the table lock without a wait (so no station reads a dead station's records without
// their keys); else they wait for such an open (or, for a redo, for the station that writes
// those records next).
#include "table/intent.h"

#include <vector>

#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/intentfile.h"
#include "table/tableerr.h"

namespace {

// The table lock of a shared open taken without a wait: true when held.
bool tablelocknow(WORKAREA* w) { return w->lockcapable && pflock(w->handle, LOCK_TABLE, LOCK_TABLELEN) == 0; }

void tablelockgive(WORKAREA* w) { pfunlock(w->handle, LOCK_TABLE, LOCK_TABLELEN); }

// A slot whose repair needs the whole table: an exclusive open, or a shared one that gets the
// table lock without a wait.
bool needswhole(const SLOT& slot) {
  return slot.redogen != 0 || slot.tail() || (slot.kind == INTENTRECORDS && slot.listed() > 0);
}

// What one open's repair knows of a slot nobody holds.
struct DEAD {
  int s = 0;
  SLOT was, slot;       // as read under its lock, and as it will be written
  uint32_t from = 0;    // the first record its station appended (re-keyed from there on)
  bool left = false;    // its redo keeps entries this open could not settle
  bool waits = false;   // its tail or list needs an open that may write the whole table
};

// This open may repair the slot's list and tail: an exclusive open, or a shared one under the
// table lock (before any station reads past the durable count without the keys).
bool maywhole(const WORKAREA* w, bool locked) { return w->exclusive || locked; }

// The index repaired as the slot's kind says (its records re-keyed from d.from on, with those
// it lists): the kind that stays, INTENTREBUILD when only a rebuild can repair it.
int indexrepair(WORKAREA* w, int h, const DEAD& d, bool locked) {
  const SLOT& slot = d.slot;
  // A kill inside a node write that spans a page boundary tears that node: after the record's
  // keys are back, the index is checked whole, and a torn one waits for a rebuild.
  if (slot.kind == INTENTKEYS)
    return w->binding->rekey(w, slot.rec) == 0 && dbfindexcheck(w, true).empty() ? INTENTNONE : INTENTREBUILD;
  // A shared open under the table lock gives a write-back station's tail its keys (an exclusive
  // open rebuilds the rest): no station reads those records without them.
  if (slot.kind >= INTENTWRITEBACK && !w->exclusive && locked && d.from != 0)
    w->binding->rekeyrecords(w, std::vector<uint32_t>(), d.from);
  if (slot.kind != INTENTRECORDS) return slot.kind;
  if (!maywhole(w, locked)) return INTENTRECORDS;
  std::vector<uint32_t> recs;
  const bool done = listread(h, d.s, slot.listed(), recs) && w->binding->rekeyrecords(w, recs, d.from) == 0 &&
                    dbfindexcheck(w, true).empty();
  return done ? INTENTNONE : INTENTREBUILD;
}

// The slots nobody holds, locked (the caller unlocks them).
std::vector<DEAD> deadslots(WORKAREA* w, int h, const std::vector<SLOT>& slots) {
  std::vector<DEAD> dead;
  for (int s = 0; s < INTENTSLOTS; s++) {
    if (s == w->intentslot || !slots[size_t(s)].inuse() || pflock(h, INTENTLOCK + s, 1) != 0) continue;
    DEAD d;
    d.s = s;
    // Read again under the lock: another station may have repaired it meanwhile.
    if (slotread(h, s, &d.was) && d.was.inuse()) {
      d.slot = d.was;
      dead.push_back(d);
    }
    else pfunlock(h, INTENTLOCK + s, 1);
  }
  return dead;
}

// First every dead redo (the records as their stations last wrote them), then every tail (what
// no redo holds whole taken back), then the index as each slot asks, a rebuild at most once and
// last: each step works on the records the steps before left.
void repairall(WORKAREA* w, int h, std::vector<DEAD>& dead, bool locked) {
  for (DEAD& d : dead) {
    d.from = d.slot.kind >= INTENTRECORDS ? d.slot.rec : 0;
    const SETTLESCOPE scope{w->exclusive || locked ? SETTLESCOPE::WHOLE : SETTLESCOPE::LOCKABLE, 0, 0};
    d.waits = redosettleslot(w, h, d.s, d.slot, scope, &d.left) != 0;   // tried again at the next open
  }
  for (DEAD& d : dead) {
    if (d.waits || !d.slot.tail()) continue;
    std::vector<uint32_t> torn;
    d.waits = !(w->exclusive || locked) || !tailtorn(w, h, d.s, d.slot, torn) || tailtakeback(w, torn) != 0;
  }
  bool rebuild = false, changed = false;
  for (DEAD& d : dead) {
    if (!d.left) d.slot.redogen = d.slot.redofill = 0;
    if (d.waits) continue;
    int kind = d.slot.kind;
    // A table without an index keeps only a tail and a redo; a slot of a station that had the
    // index waits for an open with it.
    if (!intentindexed(w)) kind = (d.slot.count & NOKEYS) != 0 ? INTENTNONE : kind;
    else if (kind != INTENTNONE) kind = indexrepair(w, h, d, locked);
    changed = changed || kind != d.slot.kind;
    rebuild = rebuild || kind >= INTENTWRITEBACK;   // a write-back cache's changes: the rebuild
    d.slot.kind = kind;
  }
  if (rebuild && w->exclusive && dbfreindexall(w) == 0)
    for (DEAD& d : dead)
      if (!d.waits && d.slot.kind >= INTENTWRITEBACK) d.slot.kind = INTENTNONE;
  // The repair is durable before the intents that asked for it go.
  if (changed && intentindexed(w) && dbfindexcommit(w) != 0) return;
  for (DEAD& d : dead) {
    SLOT& n = d.slot;
    if (n.kind == INTENTNONE) n.rec = n.count = 0;
    else if (!d.waits && n.kind >= INTENTRECORDS) n.count |= TAILSETTLED;   // nothing more to take back
    const SLOT& o = d.was;
    if (n.kind != o.kind || n.rec != o.rec || n.count != o.count || n.redogen != o.redogen || n.redofill != o.redofill)
      slotwrite(h, d.s, n, n.kind == INTENTREBUILD ? SLOTSYNC::NOW : SLOTSYNC::LATER);
  }
}

}  // namespace

bool dbfintentpending(WORKAREA* w) {
  std::string name = dbfintentname(ctypetext(w->path));
  if (!pfexists(name.c_str())) return false;
  if (w->intenthandle < 0) w->intenthandle = intentfileopen(name, false);
  std::vector<SLOT> slots;
  if (w->intenthandle < 0 || !slotreadall(w->intenthandle, slots)) return false;
  const int h = w->intenthandle;
  for (int s = 0; s < INTENTSLOTS; s++) {
    if (s == w->intentslot || !slots[size_t(s)].inuse() || pflock(h, INTENTLOCK + s, 1) != 0) continue;
    pfunlock(h, INTENTLOCK + s, 1);
    return true;
  }
  return false;
}

void dbfintentrecover(WORKAREA* w) {
  if (w->kind != KIND_TABLE) return;
  std::string name = dbfintentname(ctypetext(w->path));
  if (!pfexists(name.c_str())) return;
  if (w->intenthandle < 0) w->intenthandle = intentfileopen(name, false);
  const int h = w->intenthandle;
  std::vector<SLOT> slots;
  if (h < 0 || !slotreadall(h, slots)) return;
  int32_t keep = lasterror;
  ERRORSQUIET q;   // what the repair finds damaged it rebuilds: nothing is shown
  std::vector<DEAD> dead = deadslots(w, h, slots);
  bool locked = false;   // a shared open's table lock, taken once it is needed
  for (const DEAD& d : dead) locked = locked || (!w->exclusive && needswhole(d.slot) && tablelocknow(w));
  if (!dead.empty()) repairall(w, h, dead, locked);
  if (locked) tablelockgive(w);
  for (const DEAD& d : dead) pfunlock(h, INTENTLOCK + d.s, 1);
  lasterror = keep;
}
