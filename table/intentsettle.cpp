// Dead stations settled by the living: before a shared station writes under a lock, what a
// station that died left over those bytes is settled, so that no repair after it ever undoes the
// change this station makes (a boot id tells neither a restart nor another machine on the share).
//
// A living station's redo covers only bytes it holds locked, its keys intent only the record it
// holds, and it keeps no tail while another station holds the append lock: whatever a slot says
// over bytes this station holds was left by a dead one. Before the first write under each lock:
// - the dead redo entries over the record (or, under FLOCK, all of them) are made durable in the
//   table and marked settled (intentredo.cpp);
// - a dead station's key change of the record is repaired (its missing keys added), and its
//   slot cleared;
// - before an append, a dead station's tail: the records its redo holds are made whole, the
//   others taken back when no station holds them, and the tail marked settled, so that no later
//   repair takes back what is appended after it.
#include <algorithm>

#include "core/machine.h"
#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/indexbind.h"
#include "table/intentfile.h"
#include "table/tableerr.h"

namespace {

// Records [first, last] locked without a wait, or none (false).
bool lockspan(WORKAREA* w, uint32_t first, uint32_t last) {
  for (uint32_t r = first; r <= last; r++) {
    if (pflock(w->handle, LOCK_RECBASE - int64_t(r), 1) == 0) continue;
    for (uint32_t k = first; k < r; k++) pfunlock(w->handle, LOCK_RECBASE - int64_t(k), 1);
    return false;
  }
  return true;
}

// Dead slot s's tail, met by an append (the caller holds the append lock) or a write of one of
// its records: what reached the file whole stays; a torn record nobody holds is taken back.
int tailsettle(WORKAREA* w, int h, int s, SLOT& slot) {
  bool left = false;
  int r = redosettleslot(w, h, s, slot, SETTLESCOPE{SETTLESCOPE::LOCKABLE, 0, 0}, &left);
  const uint32_t count = uint32_t(std::max<int32_t>(w->hdr.count, 0));
  std::vector<uint32_t> torn;
  if (r == 0 && !tailtorn(w, h, s, slot, torn)) r = errorset(MSG_TABLEREAD, w->alias);
  if (r == 0 && !torn.empty() && lockspan(w, torn.front(), count)) {
    r = tailtakeback(w, torn);
    for (uint32_t k = torn.front(); k <= count; k++) pfunlock(w->handle, LOCK_RECBASE - int64_t(k), 1);
  }
  slot.count |= TAILSETTLED;
  if (r == 0 && slotwrite(h, s, slot, SLOTSYNC::NOW) != 0) r = intentfailed(w);
  return r;
}

// Dead slot s's key change of a record this station holds: its missing keys added, the slot
// cleared (its redo, if any is left, stays).
void keyssettle(WORKAREA* w, int h, int s, SLOT& slot) {
  if (!intentindexed(w) || w->binding->rekey(w, slot.rec) != 0) return;   // the next open rebuilds
  if (dbfindexcommit(w) != 0) return;
  slot.kind = INTENTNONE;
  slot.rec = slot.count = 0;
  slotwrite(h, s, slot, SLOTSYNC::LATER);
}

// The slot's station is dead: its lock is taken (given back by the caller).
bool takeifdead(int h, int s, bool wait) {
  return wait ? locktimed(h, INTENTLOCK + s, 1, 2) == 0 : pflock(h, INTENTLOCK + s, 1) == 0;
}

}  // namespace

int intentsettle(WORKAREA* w, int64_t from, int64_t to) {
  const int64_t reclen = std::max<int64_t>(w->hdr.reclen, 1);
  const uint32_t first = uint32_t(std::max<int64_t>(from - int64_t(w->hdr.hdrlen), 0) / reclen + 1);
  const uint32_t want = w->tablelocked ? UINT32_MAX : first;
  if (w->redosettled == UINT32_MAX || w->redosettled == want) return 0;
  int h = w->intenthandle;
  if (h < 0) {
    const std::string name = dbfintentname(ctypetext(w->path));
    if (pfexists(name.c_str())) h = w->intenthandle = intentfileopen(name, false);
    if (h < 0) {   // no intent file: no station's redo
      w->redosettled = want;
      return 0;
    }
  }
  std::vector<SLOT> slots;
  if (!slotreadall(h, slots)) return intentfailed(w);
  SETTLESCOPE scope{SETTLESCOPE::WHOLE, 0, 0};
  if (!w->tablelocked)
    scope = SETTLESCOPE{SETTLESCOPE::RANGE, std::min(from, dbfrecoffset(w, int32_t(first))),
                        std::max(to, dbfrecoffset(w, int32_t(first)) + reclen)};
  const bool appends = from >= dbfrecoffset(w, std::max<int32_t>(w->hdr.count, 0) + 1);
  for (int s = 0; s < INTENTSLOTS; s++) {
    const SLOT& seen = slots[size_t(s)];
    const bool keys = seen.kind == INTENTKEYS && (w->tablelocked || seen.rec == first);
    // a dead tail is settled before an append and before a write of one of its records
    const bool tail = seen.tail() && (appends || w->tablelocked || first >= seen.rec);
    if (s == w->intentslot || !(seen.redogen != 0 || keys || tail)) continue;
    // Only a dead station's entries can be over bytes this station holds: they are settled
    // whoever holds the slot. Its keys and its tail are settled by the slot's lock holder only
    // (a station that takes the slot over must not find a write of this one over its own).
    bool left = true;
    if (seen.redogen != 0 && redosettleslot(w, h, s, seen, scope, &left) != 0) return lasterror;
    if (!takeifdead(h, s, tail)) {
      if (tail) return errorset(MSG_LOCKREFUSED, dbfintentname(ctypetext(w->path)).c_str());
      continue;
    }
    SLOT slot;
    int r = 0;
    if (slotread(h, s, &slot)) {
      if (!left && slot.redogen == seen.redogen) slot.redogen = slot.redofill = 0;
      if (tail && slot.tail()) r = tailsettle(w, h, s, slot);
      else if (keys && slot.kind == INTENTKEYS && slot.rec == seen.rec) keyssettle(w, h, s, slot);
      if (r == 0 && (slot.redogen != seen.redogen || slot.kind != seen.kind)) slotwrite(h, s, slot, SLOTSYNC::LATER);
    }
    pfunlock(h, INTENTLOCK + s, 1);
    if (r != 0) return r;
  }
  w->redosettled = want;
  return 0;
}
