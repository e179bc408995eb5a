// The write-ahead order of a table's changes: the intent a change needs before it begins, its
// tail of appended records, and the order in which a change is made durable and its intent goes.
#include "table/intent.h"

#include <algorithm>
#include <vector>

#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/intentfile.h"
#include "table/memo.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

std::string dbfintentname(const char* path) { return std::string(path) + ".IXJ"; }

bool intentclearswait(WORKAREA* w) {
  return intentindexed(w) && (w->exclusive || (w->tablelocked && w->binding->writesthrough(w)));
}

namespace {

// The slot says kind with rec (a record, or the tail), synced as asked; the work area follows.
int slotsay(WORKAREA* w, int kind, uint32_t rec, SLOTSYNC sync) {
  if (int r = slottaken(w); r != 0) return r;
  if (slotput(w, kind, rec, sync) != 0) return intentfailed(w);
  w->intentkind = kind;
  w->intentrec = rec;
  return 0;
}

// A shared table held whole with an index that writes each key change through: its changes
// are a batch, durable together at COMMIT or the lock's release.
bool batching(WORKAREA* w) { return !w->exclusive && w->tablelocked && w->binding->writesthrough(w); }

// Record rec is one the table does not hold yet: an append.
bool appended(const WORKAREA* w, uint32_t rec) { return rec > uint32_t(std::max<int32_t>(w->hdr.count, 0)); }

// An appended record joins the slot's tail (durably, before it can reach the disk) unless the
// tail covers it already.
int tailextend(WORKAREA* w, uint32_t rec) {
  if (!appended(w, rec) || (w->intentrec != 0 && w->intentrec <= rec)) return 0;
  return slotsay(w, w->intentkind, rec, SLOTSYNC::NOW);
}

// A tail whose sums would outgrow their room is made durable first (the records the write-back
// cache holds written before): appended record rec then begins a new one.
int tailroom(WORKAREA* w, uint32_t rec) {
  const uint32_t tail = w->intentkind >= INTENTRECORDS ? w->intentrec : 0;
  if (tail == 0 || !appended(w, rec) || rec < tail + TAILSUMS) return 0;
  if (w->cache.used > 0 && dbfcacheflush(w) != 0) return lasterror;
  return dbfdurable(w, DURABLEKEPT);
}

}  // namespace

namespace {

// The slot says kind (of a higher rank than it says) with the tail given. Over a durable list of
// records a write-back intent needs no sync: a cut that takes it back leaves the list, whose
// repair checks every tag and rebuilds what the list missed (a new tail is synced all the same).
int intentsay(WORKAREA* w, int kind, uint32_t tail) {
  const bool quiet = kind == INTENTWRITEBACK && w->intentkind == INTENTRECORDS && tail == w->intentrec;
  w->intentrecs.clear();
  return slotsay(w, kind, tail, quiet ? SLOTSYNC::LATER : SLOTSYNC::NOW);
}

// The tail the slot names, or 0.
uint32_t tailof(const WORKAREA* w) { return w->intentkind >= INTENTRECORDS ? w->intentrec : 0; }

}  // namespace

int dbfintent(WORKAREA* w, int kind) {
  // A whole-table command moves records: a tail is made durable first, so that the next open
  // never takes back records the command moved under its numbers.
  if (kind == INTENTREBUILD && tailof(w) != 0) {
    if (dbfdurable(w, DURABLEALWAYS) != 0) return lasterror;
    dbfintentclear(w, INTENTWRITEBACK);
  }
  if (!intentindexed(w) || w->intentkind >= kind) return 0;
  // The records a whole-table command appends are its tail.
  uint32_t tail = tailof(w);
  if (kind == INTENTREBUILD && tail == 0) tail = uint32_t(std::max<int32_t>(w->hdr.count, 0)) + 1;
  return intentsay(w, kind, tail);
}

namespace {

// Record rec into the slot's list (an append: into the tail): the record first, then the slot
// that counts it. A new tail makes the slot durable before its record can reach the disk; the
// list's later growth needs no sync (a power cut may take back part of it; the repair's check of
// every tag then finds what it missed and the index is rebuilt). Over a durable record's intent
// (whose repair checks every tag as well) the first record needs none either. 0 or 130.
int recordsadd(WORKAREA* w, uint32_t rec) {
  std::vector<uint32_t>& list = w->intentrecs;
  const bool listed = w->intentkind == INTENTRECORDS;
  uint32_t from = listed ? w->intentrec : 0;
  if (!listed) {
    list.clear();
    if (w->intentkind == INTENTKEYS) list.push_back(w->intentrec);   // still covered
  }
  const size_t written = listed ? list.size() : 0;   // on the disk already
  if (appended(w, rec)) {
    from = from ? std::min(from, rec) : rec;
  } else if ((from == 0 || rec < from) && std::find(list.rbegin(), list.rend(), rec) == list.rend()) {
    if (list.size() >= INTENTLIST) {
      list.resize(written);
      return dbfintent(w, INTENTWRITEBACK);
    }
    list.push_back(rec);
  }
  if (listed && list.size() == written && from == w->intentrec) return 0;
  if (int r = slottaken(w); r != 0) {
    list.resize(written);
    return r;
  }
  std::vector<uint8_t> b(4 * (list.size() - written));
  for (size_t i = written; i < list.size(); i++) put32le(b.data() + 4 * (i - written), list[i]);
  bool ok = b.empty() || pfpwrite(w->intenthandle, b.data(), b.size(), intentlistat(w->intentslot, uint32_t(written))) ==
                             int64_t(b.size());
  const bool mark = w->slotresync || w->intentkind == INTENTNONE || (from != 0 && from != w->intentrec);
  if (!ok || slotput(w, INTENTRECORDS, from, mark ? SLOTSYNC::NOW : SLOTSYNC::LATER) != 0) {
    list.resize(written);
    return intentfailed(w);
  }
  w->intentkind = INTENTRECORDS;
  w->intentrec = from;
  return 0;
}

// A batch whose list is full is made durable and begins a new list.
int batchroom(WORKAREA* w) {
  if (w->intentkind != INTENTRECORDS || w->intentrecs.size() < INTENTLIST) return 0;
  if (dbfdurable(w, DURABLEKEPT) != 0) return lasterror;
  dbfintentclear(w, INTENTWRITEBACK);
  return 0;
}

// A table without an index appends record rec. A station that keeps the table to itself
// (exclusive use, FLOCK) marks the tail: its first appended record is durable in the slot before
// it can reach the disk, and the next open takes the tail back whole. Under record locks an
// append goes through the redo instead.
int tailmark(WORKAREA* w, uint32_t rec) {
  if (!appended(w, rec) || !(w->exclusive || w->tablelocked)) return 0;
  if (w->intentkind == INTENTNONE) w->intentkind = INTENTRECORDS;
  return tailextend(w, rec);
}

// A shared station under record locks changes record rec's keys: the slot names it, durably
// before any key goes (an append's record goes through the redo first, whose sync takes the slot
// with it).
int keysmark(WORKAREA* w, uint32_t rec) {
  if (w->intentkind == INTENTKEYS && w->intentrec == rec && !w->slotresync) return 0;
  // The record the slot names leaves its cover only once its change is durable.
  if (w->intentkind == INTENTKEYS && dbfdurable(w) != 0) return lasterror;
  const bool byredo = appended(w, rec);
  if (slotsay(w, INTENTKEYS, rec, byredo ? SLOTSYNC::LATER : SLOTSYNC::NOW) != 0) return lasterror;
  w->slotdue = byredo;
  return 0;
}

}  // namespace

int dbfintentchange(WORKAREA* w, uint32_t rec) {
  if (w->kind != KIND_TABLE) return 0;
  // A dead station's redo over the record is settled before this station writes it.
  if (!w->exclusive && intentsettle(w, dbfrecoffset(w, int32_t(rec)), dbfrecoffset(w, int32_t(rec)) + w->hdr.reclen) != 0)
    return lasterror;
  if (tailroom(w, rec) != 0) return lasterror;
  if (intentplain(w)) return tailmark(w, rec);
  if (!intentindexed(w)) return 0;
  if (w->intentkind >= INTENTWRITEBACK) return tailextend(w, rec);
  if (batching(w)) return batchroom(w) != 0 ? lasterror : recordsadd(w, rec);
  if (w->exclusive || w->cache.capacity > 0 || w->intentkind == INTENTRECORDS) {
    if (w->binding->writesthrough(w)) return recordsadd(w, rec);
    const uint32_t tail = tailof(w);
    return intentsay(w, INTENTWRITEBACK, appended(w, rec) && (tail == 0 || rec < tail) ? rec : tail);
  }
  return keysmark(w, rec);
}

int dbfintentappending(WORKAREA* w, int32_t* count) {
  if (w->exclusive || w->kind != KIND_TABLE) return 0;
  const int64_t at = dbfrecoffset(w, *count + 1);
  if (intentsettle(w, at, at + w->hdr.reclen) != 0) return lasterror;
  *count = w->hdr.count;
  return 0;
}

void dbfintentfailed(WORKAREA* w) {
  int32_t keep = lasterror;
  dbfintent(w, INTENTREBUILD);
  lasterror = keep;
}

// Clearing the write-back intent clears a list of records too. After a rebuild a write-back
// cache may still hold changes: the write-back intent takes the slot in the same write. A tail
// stays until dbfdurable drops it: its records are not promised yet.
void dbfintentclear(WORKAREA* w, int kind) {
  const bool listed = kind == INTENTWRITEBACK && w->intentkind == INTENTRECORDS;
  if (w->intentslot < 0 || (w->intentkind != kind && !listed)) return;
  int after = kind == INTENTREBUILD && (w->exclusive || w->cache.capacity > 0) ? INTENTWRITEBACK : INTENTNONE;
  const uint32_t tail = tailof(w);
  if (tail != 0 && after == INTENTNONE) after = INTENTRECORDS;
  w->intentrecs.clear();
  slotsay(w, after, tail, after != INTENTNONE ? SLOTSYNC::NOW : SLOTSYNC::LATER);
}

void dbfintentclose(WORKAREA* w) {
  if (w->intenthandle < 0) return;
  redosettle(w);   // before another station's writes, which the old redo must not undo
  dbfintentclear(w, INTENTWRITEBACK);
  dbfintentclear(w, INTENTKEYS);
  std::vector<SLOT> slots;
  bool clean = slotreadall(w->intenthandle, slots);
  for (const SLOT& s : slots) clean = clean && !s.inuse();
  if (w->intentslot >= 0) pfunlock(w->intenthandle, INTENTLOCK + w->intentslot, 1);
  pfclose(w->intenthandle);
  w->intenthandle = w->intentslot = -1;
  w->intentkind = INTENTNONE;
  w->intentrec = 0;
  // Removed only by the last station that has it open (the removal refuses while another does).
  if (clean) pfremove(dbfintentname(ctypetext(w->path)).c_str());
}

namespace {

// The tail the slot names is promised once the table is durable: dropped, durably.
int taildrop(WORKAREA* w) {
  if (w->intentslot < 0 || tailof(w) == 0) return 0;
  return slotsay(w, w->intentkind, 0, SLOTSYNC::NOW);
}

}  // namespace

int dbfdurable(WORKAREA* w, DURABLEMODE mode) {
  dbfholdflush();
  if (w->handle < 0) return 0;
  // A clear that waits is safe while no other station can write: after a lock goes (or this
  // station dies) the next writer of an indexed table syncs the intent file before its first
  // write (its record's intent, its batch's mark, its list's first record).
  const bool kept = mode == DURABLEKEPT && intentclearswait(w);
  if (!kept) {
    if (redosettle(w) != 0) return lasterror;
    w->slotresync = true;
  }
  // A memo text may be written over in place with no record write (a one-block ".DBT" text, a
  // shared table's text inside one sector).
  const MEMOFILE* m = w->memo;
  int memo = m ? (m->dbtstyle ? m->dbthandle : m->ownhandle) : -1;
  // A redo is never left over bytes whose lock goes (a write it covered may have failed).
  if (mode == DURABLEIFWRITTEN && w->redofill == 0 && !pfunsynced(w->handle) && (memo < 0 || !pfunsynced(memo)))
    return 0;
  int32_t keep = lasterror;
  lasterror = 0;
  memocommit(w->memo);
  if (lasterror == 0) dbfindexcommit(w);
  if (lasterror == 0 && pfcommit(w->handle) != 0) errorset(MSG_TABLEWRITE, w->alias);
  if (lasterror == 0) redoclear(w, kept);
  if (lasterror == 0) taildrop(w);
  int r = lasterror;
  // The values records no longer point at are free once those records are durable (none wait
  // in the cache).
  if (r == 0 && w->cache.used == 0) r = memopendingfree(w->memo, true);
  if (r == 0) lasterror = keep;
  return r;
}
