// Intent records of a table's changes that its index must follow, and their repair at open.
#include "table/intent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "langcore/msgno.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/memo.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

constexpr char MARK[4] = {'K', 'I', 'X', 'J'};
constexpr int SLOTBYTES = 16;
constexpr char REDOMARK[4] = {'K', 'R', 'D', 'O'};
constexpr size_t BOOTBYTES = 36;
constexpr size_t ENTRYHEAD = 4 + BOOTBYTES + 8 + 8 + 4 + 4;   // mark, boot, generation, at, len, sum
constexpr size_t REDOAREA = 56 + 65536;                          // a slot's redo room
constexpr uint32_t SHAREDLIST = 0x80000000u;   // in a list's count: a shared station's batch
constexpr uint32_t NOKEYS = 0x40000000u;       // in a list's count: a table without an index

int64_t slotat(int slot) { return int64_t(slot) * SLOTBYTES; }
int64_t listat(int slot, uint32_t i) { return slotat(INTENTSLOTS) + (int64_t(slot) * INTENTLIST + i) * 4; }
int64_t redoat(int slot) { return listat(INTENTSLOTS, 0) + int64_t(slot) * int64_t(REDOAREA); }

// A kind's place in the order of what it covers.
int rank(int kind) {
  switch (kind) {
    case INTENTKEYS: return 1;
    case INTENTRECORDS: return 2;
    case INTENTWRITEBACK: return 3;
    case INTENTREBUILD: return 4;
    default: return 0;
  }
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }
void put64(uint8_t* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}

// FNV-1a over a redo entry's generation, offset, length and bytes (which follow its head).
uint32_t redosum(const uint8_t* entry, size_t len) {
  uint32_t h = 2166136261u;
  auto add = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  };
  add(entry + 4 + BOOTBYTES, 20);
  add(entry + ENTRYHEAD, len);
  return h;
}

// A generation no earlier redo of the slot had: the clock and a count of this process.
uint64_t redonewgen() {
  static uint64_t made = 0;
  return uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) * 1000003u + ++made;
}

// The boot id as the redo keeps it: 36 bytes, blank-padded.
std::string bootfield() {
  std::string b = pfbootid();
  b.resize(BOOTBYTES, ' ');
  return b;
}

// With durable, the slot (and the list written before it) reaches the disk before the call
// returns: an intent precedes every write it covers. A cleared slot needs no sync: at worst
// the next open repairs what is in step already.
int slotwrite(int h, int slot, int kind, uint32_t rec = 0, uint32_t count = 0, bool durable = true) {
  uint8_t b[SLOTBYTES] = {};
  std::memcpy(b, MARK, 4);
  put32(b + 4, uint32_t(kind));
  put32(b + 8, rec);
  put32(b + 12, count);
  if (pfpwrite(h, b, SLOTBYTES, slotat(slot)) != SLOTBYTES) return -1;
  return !durable || pfdatasync(h) == 0 ? 0 : -1;
}

// A redo's clear that waits is made durable.
int redosettle(WORKAREA* w) {
  if (!w->redodue) return 0;
  if (pfdatasync(w->intenthandle) != 0) return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  w->redodue = false;
  return 0;
}

// slotwrite of this station's slot: a durable one takes a waiting redo clear with it.
int slotput(WORKAREA* w, int kind, uint32_t rec = 0, uint32_t count = 0, bool durable = true) {
  if (slotwrite(w->intenthandle, w->intentslot, kind, rec, count, durable) != 0) return -1;
  if (durable) w->redodue = w->slotresync = false;
  return 0;
}

// The slot's kind (INTENTNONE for anything else), its record into *rec, its count into *count.
int slotread(int h, int slot, uint32_t* rec = nullptr, uint32_t* count = nullptr) {
  uint8_t b[SLOTBYTES];
  if (pfpread(h, b, SLOTBYTES, slotat(slot)) != SLOTBYTES || std::memcmp(b, MARK, 4) != 0) return 0;
  if (rec) *rec = get32(b + 8);
  if (count) *count = get32(b + 12);
  return int(get32(b + 4));
}

// The records a slot lists: false when they cannot be read.
bool listread(int h, int slot, uint32_t count, std::vector<uint32_t>& recs) {
  if (count > INTENTLIST) return false;
  std::vector<uint8_t> b(size_t(count) * 4);
  if (count > 0 && pfpread(h, b.data(), b.size(), listat(slot, 0)) != int64_t(b.size())) return false;
  for (uint32_t i = 0; i < count; i++) recs.push_back(get32(b.data() + 4 * i));
  return true;
}

// Opens the intent file, with create made when missing: the handle or -1. Never through a link.
// A file made here is in its folder on the disk before an intent is written to it. A station
// that removes the file at its close keeps others out for a moment: tried again.
int fileopen(const std::string& name, bool create = true) {
  for (int tries = 0; tries < 3; tries++) {
    int h = pfopenplain(name.c_str(), PF_RDWR, PF_DENYNONE);
    if (h >= 0) return h;
    if (!pfexists(name.c_str())) {
      if (!create) return -1;
      h = pfcreateplain(name.c_str(), PF_DENYNONE);
      if (h >= 0 && pfsyncdir(name.c_str()) != 0) {
        pfclose(h);
        return -1;
      }
      if (h >= 0) return h;
    }
    pfsleepms(1);   // another station made it first, or removes it
  }
  return -1;
}

// This station's slot: the first free one nobody holds. 0, or -1.
int slottake(WORKAREA* w) {
  if (w->intentslot >= 0) return 0;
  if (w->intenthandle < 0) w->intenthandle = fileopen(dbfintentname(ctypetext(w->path)));
  if (w->intenthandle < 0) return -1;
  for (int s = 0; s < INTENTSLOTS; s++) {
    if (pflock(w->intenthandle, INTENTLOCK + s, 1) != 0) continue;
    if (slotread(w->intenthandle, s) == INTENTNONE) {
      w->intentslot = s;
      w->intentkind = INTENTNONE;
      return 0;
    }
    pfunlock(w->intenthandle, INTENTLOCK + s, 1);   // a dead station's intent waits for repair
  }
  return -1;
}

bool indexed(const WORKAREA* w) { return w->binding && w->prodindex && w->kind == KIND_TABLE; }

// A table without an index: its slot covers only the records it appends and its redo.
bool plain(const WORKAREA* w) { return w->kind == KIND_TABLE && !indexed(w); }

// A slot's count for a table without an index.
uint32_t plaincount(const WORKAREA* w) { return NOKEYS | (w->exclusive ? 0 : SHAREDLIST); }

// A slot of a table without an index in exclusive use: the records from its record on were
// appended since the last COMMIT, none of them promised.
bool unpromised(int kind, uint32_t count) {
  return kind == INTENTRECORDS && (count & (NOKEYS | SHAREDLIST)) == NOKEYS;
}

// This station's slot says so, with a record: the appended records are written without a redo.
bool tailcovers(const WORKAREA* w) {
  return plain(w) && w->exclusive && w->intentkind == INTENTRECORDS && w->intentrec != 0;
}

// The entry at off of a slot's redo area: its length into *len when it is whole and of the
// generation and boot of the first (gen 0: it is the first).
bool entrywhole(const std::vector<uint8_t>& area, size_t off, uint64_t gen, uint32_t* len) {
  if (off + ENTRYHEAD > area.size()) return false;
  const uint8_t* e = area.data() + off;
  *len = get32(e + 4 + BOOTBYTES + 16);
  return std::memcmp(e, REDOMARK, 4) == 0 && *len <= area.size() - off - ENTRYHEAD &&
         (gen == 0 || (get64(e + 4 + BOOTBYTES) == gen && std::memcmp(e + 4, area.data() + 4, BOOTBYTES) == 0)) &&
         redosum(e, *len) == get32(e + 4 + BOOTBYTES + 20);
}

// A dead slot's redo: its whole entries written into the table again, in their order, when
// they were made before the last restart (a power cut may have kept part of their writes; a
// process that only died left them whole in the system's cache, where another station may have
// changed those bytes since), each as far as the records the table keeps reach; then cleared.
void redoreplay(WORKAREA* w, int h, int slot) {
  std::vector<uint8_t> area(REDOAREA);
  const int64_t got = pfpread(h, area.data(), REDOAREA, redoat(slot));
  area.resize(size_t(std::max<int64_t>(got, 0)));
  uint32_t len = 0;
  if (!entrywhole(area, 0, 0, &len)) return;
  const bool restarted = std::string(reinterpret_cast<const char*>(area.data() + 4), BOOTBYTES) != bootfield();
  const uint64_t gen = get64(area.data() + 4 + BOOTBYTES);
  const int64_t body = std::max<int64_t>(pfsize(w->handle) - int64_t(w->hdr.hdrlen), 0);
  const int64_t size = int64_t(w->hdr.hdrlen) + body / w->hdr.reclen * w->hdr.reclen;   // whole records
  bool wrote = false;
  for (size_t off = 0; restarted && entrywhole(area, off, gen, &len); off += ENTRYHEAD + len) {
    const uint8_t* e = area.data() + off;
    const int64_t at = int64_t(get64(e + 4 + BOOTBYTES + 8));
    const int64_t n = std::min<int64_t>(len, size - at);
    if (at < int64_t(w->hdr.hdrlen) || n <= 0) continue;
    if (pfpwrite(w->handle, e + ENTRYHEAD, size_t(n), at) != n) return;   // tried again at the next open
    wrote = true;
  }
  if (wrote && pfcommit(w->handle) != 0) return;
  const uint8_t none[4] = {};
  if (pfpwrite(h, none, 4, redoat(slot)) == 4) pfdatasync(h);
}


// The records a slot's station may have appended unsynced: from its record (a record's
// keys, the first appended of a list), or from the first for a kind that names none. True
// when none is torn, or those torn were taken back.
// held: a shared open holds the table lock and may take them back as well.
bool tailrepaired(WORKAREA* w, int kind, uint32_t rec, uint32_t count, bool held) {
  if (kind == INTENTRECORDS && rec == 0) return true;   // nothing appended
  uint32_t from = kind == INTENTKEYS || kind == INTENTRECORDS ? rec : 1;
  bool torn = false;
  const bool repair = w->exclusive || held;
  if (unpromised(kind, count)) return repair && dbftailtakeback(w, rec) == 0;
  if (dbftailrepair(w, from, repair, &torn) != 0) return false;
  return !torn || repair;
}

// The table lock of a shared open taken without a wait: true when held.
bool tablelocknow(WORKAREA* w) {
  return w->lockcapable && pflock(w->handle, LOCK_TABLE, LOCK_TABLELEN) == 0;
}

void tablelockgive(WORKAREA* w) { pfunlock(w->handle, LOCK_TABLE, LOCK_TABLELEN); }

}  // namespace

std::string dbfintentname(const char* path) { return std::string(path) + ".IXJ"; }

int dbfintent(WORKAREA* w, int kind) {
  // A whole-table command moves records: a run without an index, which the next open would
  // take back whole, is made durable first.
  if (kind == INTENTREBUILD && tailcovers(w)) {
    if (dbfdurable(w, true) != 0) return lasterror;
    dbfintentclear(w, INTENTWRITEBACK);
  }
  if (!indexed(w) || rank(w->intentkind) >= rank(kind)) return 0;
  std::string name = dbfintentname(ctypetext(w->path));
  // Over a durable list of records a write-back intent needs no sync: a cut that takes it back
  // leaves the list, whose repair checks every tag and rebuilds what the list missed.
  bool durable = !(kind == INTENTWRITEBACK && w->intentkind == INTENTRECORDS);
  if (slottake(w) != 0 || slotput(w, kind, 0, 0, durable) != 0)
    return errorset(MSG_TABLEWRITE, name.c_str());
  w->intentkind = kind;
  w->intentrec = 0;
  w->intentrecs.clear();
  return 0;
}

namespace {

// Record rec into the slot's list (an append: the records from it on): the record first, then
// the slot that counts it. The run's first record makes the slot durable: that mark has the
// next open check every tag after the re-keying, so the list's later growth needs no sync (a
// power cut may take back part of it; the check then finds what it missed and the index is
// rebuilt). Over a durable record's intent (whose repair checks every tag as well) the first
// record needs none either. 0 or 130.
int recordsadd(WORKAREA* w, const uint32_t* recs, size_t n) {
  std::vector<uint32_t>& list = w->intentrecs;
  uint32_t from = 0;
  const bool listed = w->intentkind == INTENTRECORDS;
  size_t keep = list.size();
  if (listed) {
    from = w->intentrec;
  } else {
    list.clear();
    if (w->intentkind == INTENTKEYS) list.push_back(w->intentrec);   // still covered
  }
  const size_t written = listed ? list.size() : 0;   // on the disk already
  uint32_t appended = 0;
  for (size_t k = 0; k < n; k++) {
    uint32_t rec = recs[k];
    if (rec > uint32_t(w->hdr.count)) {
      appended = appended ? std::min(appended, rec) : rec;
      continue;
    }
    if ((from != 0 && rec >= from) || std::find(list.rbegin(), list.rend(), rec) != list.rend()) continue;
    if (list.size() >= INTENTLIST) {
      list.resize(listed ? keep : 0);
      return dbfintent(w, INTENTWRITEBACK);
    }
    list.push_back(rec);
  }
  if (appended) from = from ? std::min(from, appended) : appended;
  if (listed && list.size() == written && from == w->intentrec) return 0;
  if (slottake(w) != 0) {
    list.resize(listed ? keep : 0);
    return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  }
  int h = w->intenthandle;
  std::vector<uint8_t> b(4 * (list.size() - written));
  for (size_t i = written; i < list.size(); i++) put32(b.data() + 4 * (i - written), list[i]);
  bool ok = b.empty() || pfpwrite(h, b.data(), b.size(), listat(w->intentslot, uint32_t(written))) == int64_t(b.size());
  // A durable record's intent already has the next open check every tag whole: over it the
  // list needs no sync of its own (a cut that takes the list back leaves that check).
  // The first record appended is durable in the slot before it can reach the disk: the next
  // open takes back from it what a cut left torn.
  bool mark = w->slotresync || w->intentkind == INTENTNONE || ((!listed || w->intentrec == 0) && from != 0);
  const uint32_t count = uint32_t(list.size()) | (w->exclusive ? 0 : SHAREDLIST);
  if (!ok || slotput(w, INTENTRECORDS, from, count, mark) != 0) {
    list.resize(listed ? keep : 0);
    return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  }
  w->intentkind = INTENTRECORDS;
  w->intentrec = from;
  return 0;
}

// A shared table held whole with an index that writes each key change through: its changes
// are a batch, durable together at COMMIT or the lock's release.
bool batching(WORKAREA* w) { return !w->exclusive && w->tablelocked && w->binding->writesthrough(w); }

// A batch whose list is full is made durable and begins a new list.
int batchroom(WORKAREA* w) {
  if (w->intentkind != INTENTRECORDS || w->intentrecs.size() < INTENTLIST) return 0;
  if (dbfdurable(w, true, true) != 0) return lasterror;
  dbfintentclear(w, INTENTWRITEBACK);
  return 0;
}

// A table without an index appends record rec: the run's first record is durable in the slot
// before it can reach the disk (the next open takes back from it what a cut left torn, in
// exclusive use all of the run); the run's later records need no write.
int tailmark(WORKAREA* w, uint32_t rec) {
  if (rec <= uint32_t(std::max<int32_t>(w->hdr.count, 0))) return 0;   // the redo covers those
  if (w->intentkind == INTENTRECORDS && w->intentrec != 0 && w->intentrec <= rec) return 0;
  if (slottake(w) != 0 || slotput(w, INTENTRECORDS, rec, plaincount(w)) != 0)
    return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  w->intentkind = INTENTRECORDS;
  w->intentrec = rec;
  return 0;
}

}  // namespace

int dbfintentchange(WORKAREA* w, uint32_t rec) {
  if (plain(w)) return tailmark(w, rec);
  if (!indexed(w) || rank(w->intentkind) >= rank(INTENTWRITEBACK)) return 0;
  if (batching(w)) return batchroom(w) != 0 ? lasterror : recordsadd(w, &rec, 1);
  if (w->exclusive || w->cache.capacity > 0 || w->intentkind == INTENTRECORDS)
    return w->binding->writesthrough(w) ? recordsadd(w, &rec, 1) : dbfintent(w, INTENTWRITEBACK);
  if (w->intentkind == INTENTKEYS && w->intentrec == rec && !w->slotresync) return 0;
  // The record the slot names leaves its cover only once its change is durable.
  if (w->intentkind == INTENTKEYS && dbfdurable(w) != 0) return lasterror;
  if (slottake(w) != 0 || slotput(w, INTENTKEYS, rec) != 0)
    return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  w->intentkind = INTENTKEYS;
  w->intentrec = rec;
  return 0;
}

void dbfintentfailed(WORKAREA* w) {
  int32_t keep = lasterror;
  dbfintent(w, INTENTREBUILD);
  lasterror = keep;
}

// After a rebuild a write-back cache may still hold changes: the write-back intent takes the
// slot in the same write.
// Clearing the write-back intent clears a list of records too.
void dbfintentclear(WORKAREA* w, int kind) {
  bool listed = kind == INTENTWRITEBACK && w->intentkind == INTENTRECORDS;
  if (w->intentslot < 0 || (w->intentkind != kind && !listed)) return;
  int after = kind == INTENTREBUILD && (w->exclusive || w->cache.capacity > 0) ? INTENTWRITEBACK : INTENTNONE;
  // A run without an index left in the slot would be taken back whole: its end is durable.
  if (slotput(w, after, 0, 0, after != INTENTNONE || tailcovers(w)) != 0) return;
  w->intentkind = after;
  w->intentrec = 0;
  w->intentrecs.clear();
}

bool dbfintentpending(WORKAREA* w) {
  std::string name = dbfintentname(ctypetext(w->path));
  if (!pfexists(name.c_str())) return false;
  if (w->intenthandle < 0) w->intenthandle = fileopen(name, false);
  const int h = w->intenthandle;
  for (int s = 0; h >= 0 && s < INTENTSLOTS; s++) {
    if (s == w->intentslot || slotread(h, s) == INTENTNONE || pflock(h, INTENTLOCK + s, 1) != 0) continue;
    pfunlock(h, INTENTLOCK + s, 1);
    return true;
  }
  return false;
}

namespace {

// A slot found by an open of a table without an index: the records a cut left torn taken back
// (a shared open needs the table lock for that), the redo written again; the slot goes then,
// unless its station kept an index whose repair waits for an open with it.
void plainrepair(WORKAREA* w, int h, int slot, int kind, uint32_t rec, uint32_t count) {
  if (kind == INTENTNONE) return;
  const bool whole = !w->exclusive && tablelocknow(w);
  if (tailrepaired(w, kind, rec, count, whole)) {
    redoreplay(w, h, slot);
    if (kind == INTENTRECORDS && (count & NOKEYS) != 0) slotwrite(h, slot, INTENTNONE, 0, 0, false);
  }
  if (whole) tablelockgive(w);
}

}  // namespace

void dbfintentrecover(WORKAREA* w) {
  if (w->kind != KIND_TABLE) return;
  std::string name = dbfintentname(ctypetext(w->path));
  if (!pfexists(name.c_str())) return;
  if (w->intenthandle < 0) w->intenthandle = fileopen(name, false);
  int h = w->intenthandle;
  if (h < 0) return;
  int32_t keep = lasterror;
  ERRORSQUIET q;   // what the repair finds damaged it rebuilds: nothing is shown
  bool rebuilt = false;   // one rebuild repairs every slot that asks for one
  for (int s = 0; s < INTENTSLOTS; s++) {
    if (s == w->intentslot || slotread(h, s) == INTENTNONE) continue;
    if (pflock(h, INTENTLOCK + s, 1) != 0) continue;   // its station is at work
    // Read again under the lock: another station may have repaired it meanwhile. A shared
    // open leaves a list of records and a rebuild to the next exclusive open.
    uint32_t rec = 0, count = 0;
    int kind = slotread(h, s, &rec, &count);
    if (!indexed(w)) {
      plainrepair(w, h, s, kind, rec, count);
      pfunlock(h, INTENTLOCK + s, 1);
      continue;
    }
    // A shared station's batch is repaired as an exclusive list is, also by a shared open that
    // gets the table lock.
    const bool batch = kind == INTENTRECORDS && (count & SHAREDLIST) != 0;
    const bool whole = batch && !w->exclusive && tablelocknow(w);
    // Records appended after the last sync that a cut left torn go first (an exclusive open
    // takes them back; a shared one leaves the slot to it).
    if (kind != INTENTNONE && !tailrepaired(w, kind, rec, count, whole)) {
      if (whole) tablelockgive(w);
      pfunlock(h, INTENTLOCK + s, 1);
      continue;
    }
    count &= ~(SHAREDLIST | NOKEYS);
    if (kind != INTENTNONE) redoreplay(w, h, s);   // into the records the table keeps
    // A kill inside a node write that spans a page boundary tears that node: after the records'
    // keys are back, the index is checked whole, and a torn one waits for a rebuild.
    if (kind == INTENTKEYS && (w->binding->rekey(w, rec) != 0 || !dbfindexcheck(w, true).empty())) {
      kind = INTENTREBUILD;
      slotwrite(h, s, kind);
    }
    bool repaired = kind == INTENTKEYS;
    if (kind == INTENTRECORDS && (w->exclusive || whole) && !rebuilt) {
      std::vector<uint32_t> recs;
      repaired = listread(h, s, count, recs) && w->binding->rekeyrecords(w, recs, rec) == 0 &&
                 dbfindexcheck(w, true).empty();
      if (!repaired) slotwrite(h, s, kind = INTENTREBUILD);
    }
    if (!repaired && kind != INTENTNONE && kind != INTENTKEYS && w->exclusive && !rebuilt)
      rebuilt = dbfreindexall(w) == 0;   // once for every slot
    repaired = repaired || (kind != INTENTNONE && rebuilt);
    // The repair is durable before the intent that asked for it goes.
    if (repaired && dbfindexcommit(w) == 0) slotwrite(h, s, INTENTNONE, 0, 0, false);
    if (whole) tablelockgive(w);
    pfunlock(h, INTENTLOCK + s, 1);
  }
  lasterror = keep;
}

void dbfintentclose(WORKAREA* w) {
  if (w->intenthandle < 0) return;
  redosettle(w);   // before another station's writes, which the old redo must not undo
  dbfintentclear(w, INTENTWRITEBACK);
  dbfintentclear(w, INTENTKEYS);
  bool clean = true;
  for (int s = 0; s < INTENTSLOTS && clean; s++) clean = slotread(w->intenthandle, s) == INTENTNONE;
  if (w->intentslot >= 0) pfunlock(w->intenthandle, INTENTLOCK + w->intentslot, 1);
  pfclose(w->intenthandle);
  w->intenthandle = w->intentslot = -1;
  w->intentkind = INTENTNONE;
  // Removed only by the last station that has it open (the removal refuses while another does).
  if (clean) pfremove(dbfintentname(ctypetext(w->path)).c_str());
}

namespace {

bool redoholds(const WORKAREA* w, int64_t at, size_t len) {
  for (const auto& [from, to] : w->redospans)
    if (at < to && from < at + int64_t(len)) return true;
  return false;
}

// The bytes of piece p that must join the redo before it is written (0: none): all of it over
// bytes the redo holds, else its bytes over the table's records when they cross a sector (those
// of a run without an index that a cut takes back whole left out).
size_t redoneeds(const WORKAREA* w, REDOPIECE p) {
  if (tailcovers(w)) {
    const int64_t run = dbfrecoffset(w, int32_t(w->intentrec));
    p.kept = p.at >= run ? 0 : size_t(std::min<int64_t>(int64_t(p.kept), run - p.at));
  }
  const size_t n = redoholds(w, p.at, p.len) ? p.len : sectorcrossing(p.at, p.kept) ? p.kept : 0;
  return n <= REDOAREA - ENTRYHEAD ? n : 0;
}

// A full redo begins anew: the writes it holds are made durable first, so that it may go.
int redorestart(WORKAREA* w) {
  if (w->redofill > 0 && pfdatasync(w->handle) != 0) return errorset(MSG_TABLEWRITE, w->alias);
  w->redofill = 0;
  w->redospans.clear();
  return 0;
}

// Entry of the first n bytes of piece p appended to b, of the redo's generation.
void entryadd(std::vector<uint8_t>& b, const WORKAREA* w, const REDOPIECE& p, size_t n) {
  const size_t off = b.size();
  b.resize(off + ENTRYHEAD + n);
  uint8_t* e = b.data() + off;
  std::memcpy(e, REDOMARK, 4);
  std::memcpy(e + 4, bootfield().data(), BOOTBYTES);
  put64(e + 4 + BOOTBYTES, w->redogen);
  put64(e + 4 + BOOTBYTES + 8, uint64_t(p.at));
  put32(e + 4 + BOOTBYTES + 16, uint32_t(n));
  std::memcpy(e + ENTRYHEAD, p.bytes, n);
  put32(e + 4 + BOOTBYTES + 20, redosum(e, n));
}

// A table without an index names its redo in the slot (synced with it): the next open looks
// only at slots that say something.
int redomark(WORKAREA* w) {
  if (!plain(w) || w->intentkind != INTENTNONE) return 0;
  if (slotput(w, INTENTRECORDS, 0, plaincount(w), false) != 0) return -1;
  w->intentkind = INTENTRECORDS;
  w->intentrec = 0;
  return 0;
}

}  // namespace

int dbfintentredo(WORKAREA* w, const REDOPIECE* pieces, size_t n, size_t* covered) {
  *covered = n;
  if (w->kind != KIND_TABLE) return 0;
  if (redosettle(w) != 0) return lasterror;   // before any write the old redo could undo
  size_t need = 0;                    // the room the entries take
  std::vector<size_t> sizes(n, 0);   // each piece's bytes in the redo
  for (size_t k = 0; k < n; k++) {
    size_t size = redoneeds(w, pieces[k]);
    // A redo without room for the first entry is made durable and begun anew.
    if (size > 0 && need == 0 && ENTRYHEAD + size > REDOAREA - w->redofill) {
      if (redorestart(w) != 0) return lasterror;
      size = redoneeds(w, pieces[k]);
    }
    if (size == 0) continue;
    if (need + ENTRYHEAD + size > REDOAREA - w->redofill) {
      *covered = k;   // the caller writes those, then asks again
      break;
    }
    sizes[k] = size;
    need += ENTRYHEAD + size;
  }
  if (need == 0) return 0;
  if (slottake(w) != 0) return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  if (w->redofill == 0) w->redogen = redonewgen();
  std::vector<uint8_t> b;
  b.reserve(need);
  for (size_t k = 0; k < *covered; k++)
    if (sizes[k] > 0) entryadd(b, w, pieces[k], sizes[k]);
  const int h = w->intenthandle;
  if (pfpwrite(h, b.data(), b.size(), redoat(w->intentslot) + w->redofill) != int64_t(b.size()) || redomark(w) != 0 ||
      pfdatasync(h) != 0)
    return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  for (size_t k = 0; k < *covered; k++)
    if (sizes[k] > 0) w->redospans.push_back({pieces[k].at, pieces[k].at + int64_t(sizes[k])});
  w->redofill += uint32_t(b.size());
  return 0;
}

int dbfintentredo(WORKAREA* w, int64_t at, const void* bytes, size_t len) {
  const REDOPIECE p{at, static_cast<const uint8_t*>(bytes), len, len};
  size_t covered = 0;
  return dbfintentredo(w, &p, 1, &covered);
}

namespace {

// Once the table is durable, the redo goes, durably: a later change of those bytes (this
// station's or, after the lock, another's) must never be undone by it. With later, its sync
// waits for the next write of a record, of the slot or the lock's release (redosettle): a
// station that keeps its table to itself writes nothing the redo could undo before then.
int redoclear(WORKAREA* w, bool later) {
  if (w->redofill == 0) return 0;
  const uint8_t none[4] = {};
  if (pfpwrite(w->intenthandle, none, 4, redoat(w->intentslot)) != 4)
    return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str());
  w->redofill = 0;
  w->redospans.clear();
  w->redodue = true;
  return later ? 0 : redosettle(w);
}

}  // namespace

int dbfdurable(WORKAREA* w, bool always, bool keeps) {
  dbfholdflush();
  if (w->handle < 0) return 0;
  // A clear that waits is safe while no other station can write: after a lock goes (or this
  // station dies) the next writer of an indexed table syncs the intent file before its first
  // write (its record's intent, its batch's mark, its list's first record).
  keeps = keeps && indexed(w) && (w->exclusive || batching(w));
  if (!keeps) {
    if (redosettle(w) != 0) return lasterror;
    w->slotresync = true;
  }
  // A memo text may be written over in place with no record write (a one-block ".DBT" text, a
  // shared table's text inside one sector).
  const MEMOFILE* m = w->memo;
  int memo = m ? (m->dbtstyle ? m->dbthandle : m->ownhandle) : -1;
  if (!always && !pfunsynced(w->handle) && (memo < 0 || !pfunsynced(memo))) return 0;
  int32_t keep = lasterror;
  lasterror = 0;
  memocommit(w->memo);
  if (lasterror == 0) dbfindexcommit(w);
  if (lasterror == 0 && pfcommit(w->handle) != 0) errorset(MSG_TABLEWRITE, w->alias);
  if (lasterror == 0) redoclear(w, keeps);
  int r = lasterror;
  // The values records no longer point at are free once those records are durable (none wait
  // in the cache).
  if (r == 0 && w->cache.used == 0) r = memopendingfree(w->memo, true);
  if (r == 0) lasterror = keep;
  return r;
}
