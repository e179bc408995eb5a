// Byte-range locks of a table file and the lock wait (retry, then ask).
#include "table/dbflock.h"

#include <string>

#include "langcore/msgno.h"
#include "core/machine.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "table/memo.h"
#include "table/tableerr.h"

namespace {

// The memo file writes back and forgets its cached block-map page and next-free cell.
void memoforget(WORKAREA* w) { mapforget(w->memo); }

// Forget what another copy of the program may have changed: the record and the count.
void forgetshared(WORKAREA* w) {
  if (w->lockcapable && w->memo) memoforget(w);
  dbfblockdrop(w);   // read ahead while others could not write
  w->bufrec = -1;
  w->countcached = 0;
}

// The index engine hears of whole-table locks and unlocks (its cached state, write-back).
void indexlockchanged(WORKAREA* w, bool whole) {
  if (w->binding) w->binding->lockchanged(w, whole);
}

}  // namespace

int dbflockrange(WORKAREA* w, int64_t offset, int64_t length, int seconds) {
  for (;;) {
    if (locktimed(w->handle, offset, length, seconds) == 0) {
      dbfintentlockchanged(w);   // a dead station's redo over what it covers is settled first
      return 0;
    }
    if (seconds <= 0) break;
    std::string question = std::string("131 ") + dbfpath(w);
    if (pfask(question.c_str(), 0) != 1) break;
  }
  lasterror = MSG_LOCKREFUSED;
  return MSG_LOCKREFUSED;
}

int unlockrange(int handle, int64_t offset, int64_t length) {
  return pfunlock(handle, offset, length) == 0 ? 0 : -1;
}

int dbflockrec(WORKAREA* w, int32_t n, int seconds) {
  return dbflockrange(w, LOCK_RECBASE - n, 1, seconds);
}

int dbffilelock(WORKAREA* w, int seconds) {
  return dbflockrange(w, LOCK_TABLE, LOCK_TABLELEN, seconds);
}

bool dbfneedlock(const WORKAREA* w) { return !w->exclusive && w->lockcapable && !w->tablelocked; }

int dbfflock(WORKAREA* w, int seconds) {
  if (w->exclusive || w->tablelocked) {
    w->tablelocked = 1;
    return 0;
  }
  forgetshared(w);
  if (w->lockedrec >= 0 && dbfrunlock(w) != 0) return lasterror;
  if (w->lockcapable && dbffilelock(w, seconds) != 0) return lasterror;
  w->tablelocked = 1;
  indexlockchanged(w, true);
  return 0;
}

int dbfrlock(WORKAREA* w, int seconds) {
  if (w->lockedrec >= 0 && w->recno == uint32_t(w->lockedrec)) return 0;
  // One lock per table: the one held before goes, its change made durable first.
  if (dbfunlock(w) != 0) return lasterror;
  if (dbfnorecord(w)) return 0;
  int32_t n = int32_t(w->recno);
  if (w->lockcapable && !w->exclusive && dbflockrec(w, n, seconds) != 0) return lasterror;
  w->lockedrec = n;
  if (!w->exclusive) {   // read the record again under the lock: REPLACE starts from current data
    w->bufrec = -1;
    dbfreadrec(w, n);
  }
  return 0;
}

int dbfunlock(WORKAREA* w) {
  dbfholdflush();   // a REPLACE's waiting fields are on the file before any lock goes
  int flushed = w->cache.pending > 0 ? dbfappendflush(w) : 0;   // UNLOCK ends a run of appends
  if (w->exclusive) {
    if (w->tablelocked) indexlockchanged(w, false);
    w->tablelocked = 0;
    w->lockedrec = -1;
    return flushed;
  }
  if (w->cache.capacity > 0) dbfcachefree(w);   // a run's cache: shared use keeps none
  forgetshared(w);
  indexlockchanged(w, false);
  // What the hold changed is durable before another station may build on it.
  int synced = dbfdurable(w);
  if (flushed == 0) flushed = synced;
  if (w->tablelocked) {
    if (synced == 0) dbfintentclear(w, INTENTWRITEBACK);   // the batch is on the disk
    w->tablelocked = 0;
    dbfintentlockchanged(w);
    if (w->lockcapable && unlockrange(w->handle, LOCK_TABLE, LOCK_TABLELEN) != 0)
      return errorset(MSG_LOCKREFUSED, dbfpath(w));
    return flushed;
  }
  int r = w->lockedrec >= 0 ? dbfrunlock(w) : 0;
  return r != 0 ? r : flushed;
}

int dbfrunlock(WORKAREA* w) {
  int32_t n = w->lockedrec;
  dbfintentlockchanged(w);
  int synced = n >= 0 && !w->exclusive ? dbfdurable(w) : 0;
  w->lockedrec = -1;
  if (n >= 0 && w->lockcapable && !w->exclusive &&
      unlockrange(w->handle, LOCK_RECBASE - n, 1) != 0)
    return errorset(MSG_LOCKREFUSED, numtext(n, 7));
  return synced;
}
