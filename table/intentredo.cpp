// The redo: table bytes kept in the intent file before they are written in place, so that a cut
// that tears the write leaves a whole copy; and the settling of a dead station's redo.
//
// A slot's redo area holds entries one after another: "KRDO", the boot id it was written in
// (36 bytes, blank-padded), the redo's generation and the table offset (8 bytes each), the
// length and an FNV-1a sum of everything before the sum and of the bytes (4 bytes each), then the
// bytes. Only the entries within the slot's fill that carry the slot's generation belong to its
// redo; the walk stops at the first that is not whole (written after the last sync). An entry
// settled by another station has its mark turned to "KRDS" (its sum still reads with "KRDO").
// The slot's generation is cleared with the redo, and a new redo takes a new generation, so no
// torn later write can bring an old entry back.
//
// Rules: a living station's redo covers only bytes it holds locked, and it is cleared before
// that lock goes. So a redo entry over bytes a station holds belongs to a dead one: before that
// station writes them, the entry is settled (made durable in the table, the table synced, the
// entry marked), and no replay ever writes over a change made after its owner died.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/intentfile.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

constexpr char LIVE[4] = {'K', 'R', 'D', 'O'};
constexpr char SETTLED[4] = {'K', 'R', 'D', 'S'};
constexpr size_t BOOTBYTES = 36;
constexpr size_t GENAT = 4 + BOOTBYTES, OFFAT = GENAT + 8, LENAT = OFFAT + 8, SUMAT = LENAT + 4;
constexpr size_t ENTRYHEAD = SUMAT + 4;

// FNV-1a over an entry's head before its sum (with its mark read as live) and its bytes.
uint32_t entrysum(const uint8_t* e, size_t len) {
  uint32_t h = 2166136261u;
  auto add = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  };
  add(reinterpret_cast<const uint8_t*>(LIVE), 4);
  add(e + 4, SUMAT - 4);
  add(e + ENTRYHEAD, len);
  return h;
}

// A generation no earlier redo of the slot had: the clock and a count of this process.
uint64_t newgen() {
  static uint64_t made = 0;
  return uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) * 1000003u + ++made;
}

// One entry of a redo as the walk finds it.
struct ENTRY {
  size_t off = 0;      // in the area
  int64_t at = 0;      // in the table
  uint32_t len = 0;
  bool live = false;   // else settled
};

// The entries of a redo area (its first fill bytes, of generation gen), whole ones only.
std::vector<ENTRY> entries(const std::vector<uint8_t>& area, uint64_t gen) {
  std::vector<ENTRY> out;
  for (size_t off = 0; off + ENTRYHEAD <= area.size();) {
    const uint8_t* e = area.data() + off;
    const uint32_t len = get32le(e + LENAT);
    const bool live = std::memcmp(e, LIVE, 4) == 0, settled = std::memcmp(e, SETTLED, 4) == 0;
    if ((!live && !settled) || len > area.size() - off - ENTRYHEAD || get64le(e + GENAT) != gen ||
        entrysum(e, len) != get32le(e + SUMAT))
      break;
    out.push_back({off, int64_t(get64le(e + OFFAT)), len, live});
    off += ENTRYHEAD + len;
  }
  return out;
}

// Slot s's redo area as far as its fill and the file reach (a cut may have kept a shorter
// file): false when it cannot be read.
bool arearead(int h, int s, const SLOT& slot, std::vector<uint8_t>& area) {
  area.assign(slot.redofill, 0);
  const int64_t got = slot.redofill == 0 ? 0 : pfpread(h, area.data(), area.size(), intentredoat(s));
  if (got < 0) return false;
  area.resize(size_t(got));
  return true;
}

bool redoholds(const WORKAREA* w, int64_t at, size_t len) {
  for (const auto& [from, to] : w->redospans)
    if (at < to && from < at + int64_t(len)) return true;
  return false;
}

// Where this station's tail begins in the table (records appended since it was durable, taken
// back whole after a cut), or past every offset without one.
int64_t tailat(const WORKAREA* w) {
  if (w->intentkind < INTENTRECORDS || w->intentrec == 0) return INT64_MAX;
  return dbfrecoffset(w, int32_t(w->intentrec));
}

// The bytes of piece p that must join the redo before it is written (0: none), and whether they
// must be durable first (*sync). Bytes over records the file holds that cross a sector (a cut
// could tear them); anything over bytes the redo holds, whole, so that a replay ends at the last
// write; a first write past the records (an append): whole, synced, unless a tail covers it. An
// exclusive station's tail is taken back whole after a crash, so its appends need no redo; a
// batch's join the redo unsynced (held whole after a kill, taken back after a cut that lost
// them). A redo whose clear may wait syncs its entries over bytes before the tail (the tail's
// drop makes the clear durable), so that a replay never ends before a change it promised.
size_t redoneeds(const WORKAREA* w, REDOPIECE p, bool* sync) {
  const int64_t tail = tailat(w);
  const bool appends = p.kept < p.len;
  const bool tailed = appends && tail <= p.at + int64_t(p.kept);
  if (tail < p.at + int64_t(p.kept)) p.kept = tail <= p.at ? 0 : size_t(tail - p.at);
  const bool tears = (appends && !tailed) || sectorcrossing(p.at, p.kept);
  const bool joins = (appends && !(tailed && w->exclusive)) || redoholds(w, p.at, p.len);
  const size_t n = joins ? p.len - p.mark : tears ? p.kept : 0;
  *sync = tears || (n > 0 && intentclearswait(const_cast<WORKAREA*>(w)) && p.at < tail);
  return n <= REDOAREA - ENTRYHEAD ? n : 0;
}

// A full redo begins anew: the writes it holds are made durable first, so that it may go.
int redorestart(WORKAREA* w) {
  if (w->redofill > 0 && pfdatasync(w->handle) != 0) return errorset(MSG_TABLEWRITE, w->alias);
  w->redofill = 0;
  w->redospans.clear();
  return 0;
}

// The boot id as an entry keeps it: 36 bytes, blank-padded.
std::string bootfield() {
  std::string b = pfbootid();
  b.resize(BOOTBYTES, ' ');
  return b;
}

// Entry of the first n bytes of piece p appended to b, of the redo's generation.
void entryadd(std::vector<uint8_t>& b, const WORKAREA* w, const REDOPIECE& p, size_t n) {
  const size_t off = b.size();
  b.resize(off + ENTRYHEAD + n);
  uint8_t* e = b.data() + off;
  std::memcpy(e, LIVE, 4);
  std::memcpy(e + 4, bootfield().data(), BOOTBYTES);
  put64le(e + GENAT, w->redogen);
  put64le(e + OFFAT, uint64_t(p.at));
  put32le(e + LENAT, uint32_t(n));
  std::memcpy(e + ENTRYHEAD, p.bytes, n);
  put32le(e + SUMAT, entrysum(e, n));
}

}  // namespace

int dbfintentredo(WORKAREA* w, const REDOPIECE* pieces, size_t n, size_t* covered) {
  *covered = n;
  if (w->kind != KIND_TABLE || n == 0) return 0;
  if (redosettle(w) != 0) return lasterror;   // before any write the old redo could undo
  if (!w->exclusive && intentsettle(w, pieces[0].at, pieces[n - 1].at + int64_t(pieces[n - 1].len)) != 0)
    return lasterror;
  size_t need = 0;                    // the room the entries take
  bool sync = w->slotdue;   // a slot write waits for this sync
  std::vector<size_t> sizes(n, 0);   // each piece's bytes in the redo
  for (size_t k = 0; k < n; k++) {
    bool needsync = false;
    size_t size = redoneeds(w, pieces[k], &needsync);
    // A redo without room for the first entry is made durable and begun anew.
    if (size > 0 && need == 0 && ENTRYHEAD + size > REDOAREA - w->redofill) {
      if (redorestart(w) != 0) return lasterror;
      size = redoneeds(w, pieces[k], &needsync);
    }
    if (size == 0) continue;
    if (need + ENTRYHEAD + size > REDOAREA - w->redofill) {
      *covered = k;   // the caller writes those, then asks again
      break;
    }
    sizes[k] = size;
    need += ENTRYHEAD + size;
    sync = sync || needsync;
  }
  if (need == 0) {   // a slot write that waited for this redo's sync is made durable alone
    if (w->slotdue && pfdatasync(w->intenthandle) != 0) return intentfailed(w);
    w->slotdue = false;
    return 0;
  }
  if (int r = slottaken(w); r != 0) return r;
  if (w->redofill == 0) w->redogen = newgen();
  std::vector<uint8_t> b;
  b.reserve(need);
  for (size_t k = 0; k < *covered; k++)
    if (sizes[k] > 0) entryadd(b, w, pieces[k], sizes[k]);
  const int h = w->intenthandle;
  if (pfpwrite(h, b.data(), b.size(), intentredoat(w->intentslot) + w->redofill) != int64_t(b.size()))
    return intentfailed(w);
  w->redofill += uint32_t(b.size());
  // A table without an index names its redo with a kind, so that the next open looks at it.
  if (intentplain(w) && w->intentkind == INTENTNONE) w->intentkind = INTENTRECORDS;
  if (slotput(w, w->intentkind, w->intentrec, sync ? SLOTSYNC::NOW : SLOTSYNC::LATER) != 0) {
    w->redofill -= uint32_t(b.size());
    return intentfailed(w);
  }
  w->slotdue = false;
  for (size_t k = 0; k < *covered; k++)
    if (sizes[k] > 0) w->redospans.push_back({pieces[k].at, pieces[k].at + int64_t(sizes[k])});
  return 0;
}

int dbfintentredo(WORKAREA* w, int64_t at, const void* bytes, size_t len) {
  const REDOPIECE p{at, static_cast<const uint8_t*>(bytes), len, len};
  size_t covered = 0;
  return dbfintentredo(w, &p, 1, &covered);
}

int redoclear(WORKAREA* w, bool later) {
  if (w->redofill == 0) return 0;
  w->redofill = 0;
  w->redospans.clear();
  if (slotput(w, w->intentkind, w->intentrec, SLOTSYNC::LATER) != 0) return intentfailed(w);
  w->redodue = true;
  return later ? 0 : redosettle(w);
}

namespace {

// The table's records as far as a replay may write them: the whole records the file holds.
int64_t recordsend(WORKAREA* w) {
  const int64_t body = std::max<int64_t>(pfsize(w->handle) - int64_t(w->hdr.hdrlen), 0);
  return int64_t(w->hdr.hdrlen) + body / w->hdr.reclen * w->hdr.reclen;
}

// The records [first, last] entry e covers.
std::pair<int32_t, int32_t> entryrecords(const WORKAREA* w, const ENTRY& e) {
  const int64_t hdr = w->hdr.hdrlen, len = std::max<int64_t>(w->hdr.reclen, 1);
  const int64_t first = std::max<int64_t>(e.at - hdr, 0) / len + 1, last = std::max<int64_t>(e.at + e.len - 1 - hdr, 0) / len + 1;
  return {int32_t(std::min<int64_t>(first, INT32_MAX)), int32_t(std::min<int64_t>(last, INT32_MAX))};
}

// Entry e's records locked for a settling, each without a wait: false (nothing kept) when one
// is held by another station. The locks taken are added to `taken`.
bool lockrecords(WORKAREA* w, const ENTRY& e, std::vector<int32_t>& taken) {
  const auto [first, last] = entryrecords(w, e);
  std::vector<int32_t> mine;
  for (int32_t r = first; r <= last; r++) {
    if (r == w->lockedrec || std::find(taken.begin(), taken.end(), r) != taken.end()) continue;
    if (pflock(w->handle, LOCK_RECBASE - r, 1) != 0) {
      for (int32_t m : mine) pfunlock(w->handle, LOCK_RECBASE - m, 1);
      return false;
    }
    mine.push_back(r);
  }
  taken.insert(taken.end(), mine.begin(), mine.end());
  return true;
}

bool inscope(WORKAREA* w, const ENTRY& e, const SETTLESCOPE& scope, std::vector<int32_t>& taken) {
  switch (scope.kind) {
    case SETTLESCOPE::WHOLE: return true;
    case SETTLESCOPE::RANGE: return e.at < scope.to && scope.from < e.at + int64_t(e.len);
    case SETTLESCOPE::LOCKABLE: return lockrecords(w, e, taken);
  }
  return false;
}

// Entry e's bytes in the table, as far as its records reach, where the table does not hold
// them already: 0 or 130.
int entryreplay(WORKAREA* w, const std::vector<uint8_t>& area, const ENTRY& e, int64_t end, bool* wrote) {
  const int64_t n = std::min<int64_t>(e.len, end - e.at);
  if (e.at < int64_t(w->hdr.hdrlen) || n <= 0) return 0;
  const uint8_t* bytes = area.data() + e.off + ENTRYHEAD;
  std::vector<uint8_t> now(size_t(n), 0);
  if (pfpread(w->handle, now.data(), now.size(), e.at) == n && std::memcmp(now.data(), bytes, size_t(n)) == 0) return 0;
  if (pfpwrite(w->handle, bytes, size_t(n), e.at) != n) return errorset(MSG_TABLEWRITE, w->alias);
  *wrote = true;
  return 0;
}

}  // namespace

int redosettleslot(WORKAREA* w, int h, int s, const SLOT& slot, SETTLESCOPE scope, bool* left) {
  *left = false;
  std::vector<uint8_t> area;
  if (slot.redogen == 0 || !arearead(h, s, slot, area)) return 0;
  std::vector<ENTRY> all = entries(area, slot.redogen), mine;
  std::vector<int32_t> taken;
  for (const ENTRY& e : all) {
    if (!e.live) continue;
    if (inscope(w, e, scope, taken)) mine.push_back(e);
    else *left = true;
  }
  if (mine.empty()) return 0;
  const int64_t end = recordsend(w);
  bool wrote = false;
  int r = 0;
  for (const ENTRY& e : mine)   // in their order: a later entry over the same bytes wins
    if ((r = entryreplay(w, area, e, end, &wrote)) != 0) break;
  // The table durable (also what the dead station wrote itself) before its entries go.
  if (r == 0 && pfcommit(w->handle) != 0) r = errorset(MSG_TABLEWRITE, w->alias);
  for (const ENTRY& e : mine)
    if (r == 0 && pfpwrite(h, SETTLED, 4, intentredoat(s) + int64_t(e.off)) != 4) r = intentfailed(w);
  if (r == 0 && pfdatasync(h) != 0) r = intentfailed(w);
  for (int32_t t : taken) pfunlock(w->handle, LOCK_RECBASE - t, 1);
  if (wrote) dbfblockdrop(w);
  w->bufrec = -1;
  if (r != 0) *left = true;
  return r;
}

std::vector<std::pair<int64_t, int64_t>> redospansof(int h, int s, const SLOT& slot) {
  std::vector<uint8_t> area;
  std::vector<std::pair<int64_t, int64_t>> spans;
  if (slot.redogen != 0 && arearead(h, s, slot, area))
    for (const ENTRY& e : entries(area, slot.redogen)) spans.push_back({e.at, e.at + int64_t(e.len)});
  std::sort(spans.begin(), spans.end());
  return spans;
}

uint32_t redofirstunheld(WORKAREA* w, int h, int s, const SLOT& slot, uint32_t from) {
  const uint32_t count = uint32_t(std::max<int32_t>(w->hdr.count, 0));
  const std::vector<std::pair<int64_t, int64_t>> spans = redospansof(h, s, slot);
  for (uint32_t r = from; r <= count; r++) {
    int64_t at = dbfrecoffset(w, int32_t(r));
    const int64_t end = at + w->hdr.reclen;
    for (const auto& [a, b] : spans)
      if (a <= at && b > at) at = b;
    if (at < end) return r;
  }
  return count + 1;
}
