// Intent records of a table's changes that its index must follow, and their repair at open.
#include "table/intent.h"

#include <cerrno>
#include <cstring>

#include "core/msgno.h"
#include "platform/pfile.h"
#include "table/indexbind.h"
#include "table/tableerr.h"

namespace {

constexpr char MARK[4] = {'K', 'I', 'X', 'J'};
constexpr int SLOTBYTES = 16;

int64_t slotat(int slot) { return int64_t(slot) * SLOTBYTES; }

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

int slotwrite(int h, int slot, int kind, uint32_t rec = 0) {
  uint8_t b[SLOTBYTES] = {};
  std::memcpy(b, MARK, 4);
  put32(b + 4, uint32_t(kind));
  put32(b + 8, rec);
  return pfpwrite(h, b, SLOTBYTES, slotat(slot)) == SLOTBYTES ? 0 : -1;
}

// The slot's kind (INTENTNONE for anything else), its record into *rec.
int slotread(int h, int slot, uint32_t* rec = nullptr) {
  uint8_t b[SLOTBYTES];
  if (pfpread(h, b, SLOTBYTES, slotat(slot)) != SLOTBYTES || std::memcmp(b, MARK, 4) != 0) return 0;
  if (rec) *rec = get32(b + 8);
  return int(get32(b + 4));
}

// Opens the intent file, creating it when missing: the handle or -1.
int fileopen(const std::string& name) {
  int h = pfopen(name.c_str(), PF_RDWR, PF_DENYNONE);
  if (h < 0 && !pfexists(name.c_str())) h = pfcreate(name.c_str(), PF_DENYNONE);
  if (h < 0) h = pfopen(name.c_str(), PF_RDWR, PF_DENYNONE);   // another station made it first
  return h;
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

}  // namespace

std::string dbfintentname(const char* path) { return std::string(path) + ".IXJ"; }

int dbfintent(WORKAREA* w, int kind) {
  if (!indexed(w) || w->intentkind >= kind) return 0;
  std::string name = dbfintentname(ctypetext(w->path));
  if (slottake(w) != 0 || slotwrite(w->intenthandle, w->intentslot, kind) != 0)
    return errorset(MSG_TABLEWRITE, name.c_str());
  w->intentkind = kind;
  return 0;
}

int dbfintentchange(WORKAREA* w, uint32_t rec) {
  if (w->exclusive || w->cache.capacity > 0) return dbfintent(w, INTENTWRITEBACK);
  if (!indexed(w) || w->intentkind > INTENTKEYS || (w->intentkind == INTENTKEYS && w->intentrec == rec)) return 0;
  if (slottake(w) != 0 || slotwrite(w->intenthandle, w->intentslot, INTENTKEYS, rec) != 0)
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
void dbfintentclear(WORKAREA* w, int kind) {
  if (w->intentslot < 0 || w->intentkind != kind) return;
  int after = kind == INTENTREBUILD && (w->exclusive || w->cache.capacity > 0) ? INTENTWRITEBACK : INTENTNONE;
  if (slotwrite(w->intenthandle, w->intentslot, after) == 0) w->intentkind = after;
}

void dbfintentrecover(WORKAREA* w) {
  if (!indexed(w)) return;
  std::string name = dbfintentname(ctypetext(w->path));
  if (!pfexists(name.c_str())) return;
  if (w->intenthandle < 0) w->intenthandle = fileopen(name);
  int h = w->intenthandle;
  if (h < 0) return;
  int32_t keep = lasterror;
  bool rebuilt = false;   // one rebuild repairs every slot that asks for one
  for (int s = 0; s < INTENTSLOTS; s++) {
    if (s == w->intentslot || slotread(h, s) == INTENTNONE) continue;
    if (pflock(h, INTENTLOCK + s, 1) != 0) continue;   // its station is at work
    // Read again under the lock: another station may have repaired it meanwhile. A shared
    // open leaves what only a rebuild repairs to the next exclusive open.
    uint32_t rec = 0;
    int kind = slotread(h, s, &rec);
    // A kill inside a node write that spans a page boundary tears that node: after the record's
    // keys are back, the index is checked whole, and a torn one waits for a rebuild.
    if (kind == INTENTKEYS && (w->binding->rekey(w, rec) != 0 || !dbfindexcheck(w).empty())) {
      kind = INTENTREBUILD;
      slotwrite(h, s, kind);
    }
    if (kind != INTENTNONE && kind != INTENTKEYS && w->exclusive && !rebuilt) rebuilt = dbfreindexall(w) == 0;
    bool repaired = kind == INTENTKEYS || (kind != INTENTNONE && rebuilt);
    if (repaired) slotwrite(h, s, INTENTNONE);
    pfunlock(h, INTENTLOCK + s, 1);
  }
  lasterror = keep;
}

void dbfintentclose(WORKAREA* w) {
  if (w->intenthandle < 0) return;
  dbfintentclear(w, INTENTWRITEBACK);
  dbfintentclear(w, INTENTKEYS);
  bool clean = true;
  for (int s = 0; s < INTENTSLOTS && clean; s++) clean = slotread(w->intenthandle, s) == INTENTNONE;
  if (w->intentslot >= 0) pfunlock(w->intenthandle, INTENTLOCK + w->intentslot, 1);
  pfclose(w->intenthandle);
  w->intenthandle = w->intentslot = -1;
  w->intentkind = INTENTNONE;
  // Removed only by the sole user: a shared table's file may be in another station's hands.
  if (clean && w->exclusive) pfremove(dbfintentname(ctypetext(w->path)).c_str());
}
