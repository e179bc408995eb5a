// The tail's sums: a station that appends past the durable count records, beside its slot, a sum
// of each record of its tail as it wrote it (with the tail's salt and the record's number). A
// repair keeps every record whose sum matches, whoever reads it and on whatever machine: it
// reached the file whole. Only a record whose sum does not match (a power cut kept part of it, or
// none) is taken back. The sums need no sync of their own: a kill leaves them with the records in
// the system's cache, and a cut that loses a sum takes back a record nothing promised yet.
#include <algorithm>
#include <chrono>
#include <random>

#include "langcore/msgno.h"
#include "platform/pfile.h"
#include "table/dbfcreate.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/intent.h"
#include "table/intentfile.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

uint32_t fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Never 0: a sum never written reads as 0.
uint32_t recsum(uint32_t salt, uint32_t rec, const uint8_t* bytes, size_t len) {
  uint8_t head[8];
  put32le(head, salt);
  put32le(head + 4, rec);
  const uint32_t h = fnv(fnv(2166136261u, head, sizeof head), bytes, len);
  return h == 0 ? 1 : h;
}

bool redoholds(const std::vector<std::pair<int64_t, int64_t>>& spans, int64_t at, int64_t end) {
  for (const auto& [a, b] : spans)
    if (a <= at && b > at) at = b;
  return at >= end;
}

// Sums of records first... written in one piece (they lie together in the slot's room): 0 or -1.
int sumswrite(WORKAREA* w, uint32_t first, const std::vector<uint8_t>& sums) {
  if (sums.empty()) return 0;
  const int64_t n = int64_t(sums.size());
  return pfpwrite(w->intenthandle, sums.data(), sums.size(), intentsumat(w->intentslot, first)) == n ? 0 : -1;
}

}  // namespace

int64_t intentsumat(int slot, uint32_t rec) { return intentredoat(slot) + int64_t(REDOAREA) + int64_t(rec % TAILSUMS) * 4; }

uint32_t tailsaltnew() {
  static std::mt19937 gen(uint32_t(std::random_device{}()) ^
                          uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  uint32_t s = 0;
  while (s == 0) s = gen();
  return s;
}

namespace {

// The sums of the tail records the bytes at [at, at + len) touch: 0, or -1 when they cannot be
// written.
int sumsrecord(WORKAREA* w, int64_t at, const void* bytes, size_t len) {
  const uint32_t tail = w->intentkind >= INTENTRECORDS ? w->intentrec : 0;
  if (tail == 0 || w->tailsalt == 0 || w->intentslot < 0 || len == 0 || w->hdr.reclen == 0) return 0;
  const int64_t rl = w->hdr.reclen, end = at + int64_t(len);
  const int64_t from = std::max<int64_t>(at, dbfrecoffset(w, int32_t(tail)));
  if (from >= end) return 0;
  const uint32_t first = uint32_t((from - w->hdr.hdrlen) / rl) + 1, last = uint32_t((end - 1 - w->hdr.hdrlen) / rl) + 1;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  std::vector<uint8_t> rec(static_cast<size_t>(rl)), sums;
  uint32_t sumfirst = first;
  for (uint32_t r = first; r <= last && r < tail + TAILSUMS; r++) {
    const int64_t ro = dbfrecoffset(w, int32_t(r));
    const uint8_t* img = b + (ro - at);
    if (ro < at || ro + rl > end) {   // a part of the record: the whole as the file holds it now
      if (pfpread(w->handle, rec.data(), rec.size(), ro) != rl) break;   // an end mark alone
      img = rec.data();
    }
    if (r != sumfirst && r % TAILSUMS == 0) {   // the room wraps
      if (sumswrite(w, sumfirst, sums) != 0) return -1;
      sums.clear();
      sumfirst = r;
    }
    sums.resize(sums.size() + 4);
    put32le(sums.data() + sums.size() - 4, recsum(w->tailsalt, r, img, size_t(rl)));
  }
  return sumswrite(w, sumfirst, sums);
}

}  // namespace

// The bytes are on the file whatever follows: a sum that cannot be written is made needless by
// making the tail durable; only when that fails too is the write reported, and the next open
// checks the index against the file.
int dbfintentsum(WORKAREA* w, int64_t at, const void* bytes, size_t len) {
  if (sumsrecord(w, at, bytes, len) == 0 || dbfdurable(w, DURABLEKEPT) == 0) return 0;
  dbfintentfailed(w);
  return lasterror;
}

bool tailtorn(WORKAREA* w, int h, int s, const SLOT& slot, std::vector<uint32_t>& torn) {
  torn.clear();
  const uint32_t count = uint32_t(std::max<int32_t>(w->hdr.count, 0));
  if (slot.rec == 0 || slot.rec > count) return true;
  if (slot.salt == 0) {   // an earlier layout: what no redo holds
    for (uint32_t r = redofirstunheld(w, h, s, slot, slot.rec); r <= count; r++) torn.push_back(r);
    return true;
  }
  const auto spans = redospansof(h, s, slot);
  const size_t len = size_t(w->hdr.reclen);
  const uint32_t last = std::min<uint64_t>(count, uint64_t(slot.rec) + TAILSUMS - 1);   // later ones it never wrote
  std::vector<uint8_t> recs, sums;
  for (uint32_t r = slot.rec; r <= last;) {
    const uint32_t n = std::min<uint32_t>({4096u, last - r + 1, TAILSUMS - r % TAILSUMS});
    recs.assign(size_t(n) * len, 0);
    sums.assign(size_t(n) * 4, 0);
    const int64_t got = pfpread(w->handle, recs.data(), recs.size(), dbfrecoffset(w, int32_t(r)));
    if (got < 0 || pfpread(h, sums.data(), sums.size(), intentsumat(s, r)) < 0) return false;
    for (uint32_t k = 0; k < n; k++) {
      const uint32_t rec = r + k;
      const bool read = int64_t(k + 1) * int64_t(len) <= got;
      if (read && get32le(sums.data() + 4 * k) == recsum(slot.salt, rec, recs.data() + k * len, len)) continue;
      const int64_t ro = dbfrecoffset(w, int32_t(rec));
      if (!redoholds(spans, ro, ro + int64_t(len))) torn.push_back(rec);
    }
    r += n;
  }
  return true;
}

int tailtakeback(WORKAREA* w, const std::vector<uint32_t>& torn) {
  if (torn.empty()) return 0;
  uint32_t cut = uint32_t(std::max<int32_t>(w->hdr.count, 0)) + 1;
  size_t inner = torn.size();
  while (inner > 0 && torn[inner - 1] == cut - 1) cut = torn[--inner];
  std::vector<uint8_t> blank(size_t(w->hdr.reclen), ' ');
  blank[0] = '*';
  for (size_t k = 0; k < inner; k++)
    if (pfpwrite(w->handle, blank.data(), blank.size(), dbfrecoffset(w, int32_t(torn[k]))) != int64_t(blank.size()))
      return errorset(MSG_TABLEWRITE, w->alias);
  if (inner > 0) {
    dbfblockdrop(w);
    w->bufrec = -1;
  }
  if (int64_t(cut) <= int64_t(w->hdr.count)) return dbftailtakeback(w, cut);   // synced with the cut
  return inner > 0 && pfcommit(w->handle) != 0 ? errorset(MSG_TABLEWRITE, w->alias) : 0;
}
