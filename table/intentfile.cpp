// The intent file: its slot records and lists, its opening, and a station's slot.
#include "table/intentfile.h"

#include <cstring>

#include "langcore/msgno.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

constexpr char MARK[4] = {'K', 'I', 'X', '2'};
constexpr int SLOTBYTES = 32;

int64_t slotat(int s) { return int64_t(s) * SLOTBYTES; }

// A slot of the earlier 16-byte layout ("KIXJ") that asked for a repair: the index is rebuilt.
bool earlier(const uint8_t* b) { return std::memcmp(b, "KIXJ", 4) == 0 && get32le(b + 4) != 0; }

void slotdecode(const uint8_t* b, SLOT* out) {
  *out = SLOT();
  if (earlier(b) || earlier(b + 16)) out->kind = INTENTREBUILD;
  if (std::memcmp(b, MARK, 4) != 0) return;
  out->kind = int(get32le(b + 4));
  out->rec = get32le(b + 8);
  out->count = get32le(b + 12);
  out->redogen = get64le(b + 16);
  out->redofill = get32le(b + 24);
  out->salt = get32le(b + 28);
  if (out->kind < INTENTNONE || out->kind > INTENTREBUILD || out->redofill > REDOAREA) *out = SLOT();
}

}  // namespace

int64_t intentlistat(int slot, uint32_t i) { return slotat(INTENTSLOTS) + (int64_t(slot) * INTENTLIST + i) * 4; }
// A slot's redo area, its tail's sums after it: a file one station uses stays small.
int64_t intentredoat(int slot) {
  return intentlistat(INTENTSLOTS, 0) + int64_t(slot) * (int64_t(REDOAREA) + int64_t(TAILSUMS) * 4);
}

bool slotread(int h, int s, SLOT* out) {
  uint8_t b[SLOTBYTES] = {};
  const int64_t got = pfpread(h, b, SLOTBYTES, slotat(s));
  if (got < 0) return false;
  slotdecode(b, out);
  return true;
}

bool slotreadall(int h, std::vector<SLOT>& out) {
  std::vector<uint8_t> b(size_t(INTENTSLOTS) * SLOTBYTES, 0);
  if (pfpread(h, b.data(), b.size(), 0) < 0) return false;
  out.resize(INTENTSLOTS);
  for (int s = 0; s < INTENTSLOTS; s++) slotdecode(b.data() + slotat(s), &out[size_t(s)]);
  return true;
}

int slotwrite(int h, int s, const SLOT& slot, SLOTSYNC sync) {
  uint8_t b[SLOTBYTES] = {};
  std::memcpy(b, MARK, 4);
  put32le(b + 4, uint32_t(slot.kind));
  put32le(b + 8, slot.rec);
  put32le(b + 12, slot.count);
  put64le(b + 16, slot.redogen);
  put32le(b + 24, slot.redofill);
  put32le(b + 28, slot.salt);
  if (pfpwrite(h, b, SLOTBYTES, slotat(s)) != SLOTBYTES) return -1;
  return sync == SLOTSYNC::LATER || pfdatasync(h) == 0 ? 0 : -1;
}

// The count a station's slot says for kind: its list's length and flags.
static uint32_t slotcount(const WORKAREA* w, int kind) {
  if (kind != INTENTRECORDS) return 0;
  return uint32_t(w->intentrecs.size()) | (w->exclusive ? 0 : SHAREDLIST) | (intentplain(w) ? NOKEYS : 0);
}

int slotput(WORKAREA* w, int kind, uint32_t rec, SLOTSYNC sync) {
  const bool tail = kind >= INTENTRECORDS && rec != 0;
  const bool hadtail = w->intentkind >= INTENTRECORDS && w->intentrec != 0;
  if (tail && (!hadtail || w->tailsalt == 0)) w->tailsalt = tailsaltnew();   // a new tail
  SLOT slot{kind, rec, slotcount(w, kind), w->redofill > 0 ? w->redogen : 0, w->redofill, tail ? w->tailsalt : 0};
  if (slotwrite(w->intenthandle, w->intentslot, slot, sync) != 0) return -1;
  if (sync == SLOTSYNC::NOW) w->redodue = w->slotresync = false;
  return 0;
}

int redosettle(WORKAREA* w) {
  if (!w->redodue) return 0;
  if (pfdatasync(w->intenthandle) != 0) return intentfailed(w);
  w->redodue = false;
  return 0;
}

bool listread(int h, int s, uint32_t count, std::vector<uint32_t>& recs) {
  if (count > INTENTLIST) return false;
  std::vector<uint8_t> b(size_t(count) * 4);
  if (count > 0 && pfpread(h, b.data(), b.size(), intentlistat(s, 0)) != int64_t(b.size())) return false;
  for (uint32_t i = 0; i < count; i++) recs.push_back(get32le(b.data() + 4 * i));
  return true;
}

// A station that removes the file at its close keeps others out for a moment: tried again.
int intentfileopen(const std::string& name, bool create) {
  for (int tries = 0; tries < 3; tries++) {
    int h = pfopenplain(name.c_str(), PF_RDWR, PF_DENYNONE);
    if (h < 0 && create && !pfexists(name.c_str())) h = pfcreateplain(name.c_str(), PF_DENYNONE);
    if (h >= 0) return h;
    if (!create && !pfexists(name.c_str())) return -1;
    pfsleepms(1);   // another station made it first, or removes it
  }
  return -1;
}

// The file's name is on the disk before the station's first intent, whoever made the file:
// another station may have made it a moment ago and not yet synced its folder.
int slottake(WORKAREA* w) {
  if (w->intentslot >= 0) return 0;
  const std::string name = dbfintentname(ctypetext(w->path));
  if (w->intenthandle < 0) w->intenthandle = intentfileopen(name, true);
  if (w->intenthandle < 0 || pfsyncdir(name.c_str()) != 0) return -1;
  for (int s = 0; s < INTENTSLOTS; s++) {
    if (pflock(w->intenthandle, INTENTLOCK + s, 1) != 0) continue;
    SLOT slot;
    if (slotread(w->intenthandle, s, &slot) && !slot.inuse()) {
      w->intentslot = s;
      w->intentkind = INTENTNONE;
      return 0;
    }
    pfunlock(w->intenthandle, INTENTLOCK + s, 1);   // a dead station's intent waits for repair
  }
  return SLOTSHELD;
}

int intentfailed(WORKAREA* w) { return errorset(MSG_TABLEWRITE, dbfintentname(ctypetext(w->path)).c_str()); }

int slottaken(WORKAREA* w) {
  int r = slottake(w);
  if (r == 0) return 0;
  if (r == SLOTSHELD) return errorset(MSG_LOCKREFUSED, dbfintentname(ctypetext(w->path)).c_str());
  return intentfailed(w);
}
