// Record buffer, write-back cache and field access of an open table.
#include "table/dbfrec.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/ctext.h"
#include "core/mem.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/dbffile.h"
#include "table/dbflock.h"
#include "table/dbflog.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "table/memo.h"
#include "table/tableerr.h"

MEMOBUF memobuf;

void memobufinit() {
  memfree(memobuf.text);
  memobuf = MEMOBUF();
}

void memobuffree() {
  if (memobuf.capacity != 0) memfree(memobuf.text);
  memobuf = MEMOBUF();
}

namespace {

int reclen(const WORKAREA* w) { return w->hdr.reclen; }

int64_t recoffset(const WORKAREA* w, int32_t n) {
  return int64_t(w->hdr.hdrlen) + int64_t(n - 1) * reclen(w);
}

bool hascache(const WORKAREA* w) { return w->cache.capacity > 0; }

// Bytes just written at `at` of record n go into the read block when it holds that record.
void blockpatch(WORKAREA* w, int32_t n, size_t at, const void* bytes, size_t len) {
  RECBLOCK& b = w->block;
  if (b.count == 0 || n < b.first || n >= b.first + b.count) return;
  std::memcpy(b.data + size_t(n - b.first) * size_t(reclen(w)) + at, bytes, len);
}

// Room for cap images in the cache (whose arrays are free or taken over by the caller).
void cachealloc(WORKAREA* w, int cap) {
  w->cache.recnos = static_cast<uint32_t*>(memalloc(sizeof(uint32_t) * size_t(cap)));
  w->cache.images = static_cast<uint8_t*>(memalloc(size_t(cap) * size_t(reclen(w))));
  w->cache.run = static_cast<uint8_t*>(memalloc(size_t(cap) * size_t(reclen(w)) + 1));
  w->cache.capacity = cap;
}

// A change of the current record: counted.
void notechange(WORKAREA* w) {
  w->changed = 1;
  w->changes++;
}

// The REPLACE hold (dbfholdbegin): the record's bytes as the statement left them, of which
// [lo, hi) wait for the file (hi 0: nothing waits).
struct RECHOLD {
  WORKAREA* w = nullptr;
  int32_t rec = 0;
  uint32_t lo = 0, hi = 0;
  std::vector<uint8_t> bytes;
};
RECHOLD hold;

// Field f of the current record, just put in the record buffer, waits in the hold.
void holdput(WORKAREA* w, const FIELDDESC& f) {
  notechange(w);
  const auto rec = int32_t(w->recno);
  if (hold.hi != 0 && hold.rec != rec) dbfholdflush();
  const uint32_t lo = f.offset, hi = f.offset + f.width;
  if (hold.hi == 0) {   // the bytes between the fields are the record's as the file holds them
    hold.bytes.assign(w->recbuf, w->recbuf + reclen(w));
    hold.rec = rec;
    hold.lo = lo;
    hold.hi = hi;
    return;
  }
  std::memcpy(hold.bytes.data() + lo, w->recbuf + lo, f.width);
  hold.lo = std::min(hold.lo, lo);
  hold.hi = std::max(hold.hi, hi);
}

// Before any other read or write of a table: what the hold keeps goes to the file.
inline void holdsettle() {
  if (hold.hi != 0) dbfholdflush();
}

// Reads the block holding record n: forward from n, or ending at n when moving backwards.
// False when the table's records are too long for a block, the read came short of n, or n is
// a second jump in a row after a block no read used (an order that visits the records in a
// scattered order then reads one record at a time, not a block each).
bool blockfill(WORKAREA* w, int32_t n) {
  RECBLOCK& b = w->block;
  int32_t per = RECBLOCKBYTES / reclen(w);
  if (per < 2) return false;
  bool run = n == b.last + 1 || n == b.last - 1 ||
             (b.count > 0 && (n == b.first + b.count || n == b.first - 1));
  b.last = n;
  if (!run && b.scattered) return false;
  b.scattered = !run;
  if (!b.data) b.data = static_cast<uint8_t*>(memalloc(RECBLOCKBYTES));
  int32_t first = b.count > 0 && n == b.first - 1 ? std::max(1, n - per + 1) : n;
  b.count = 0;
  int64_t got = pfpread(w->handle, b.data, size_t(per) * size_t(reclen(w)), recoffset(w, first));
  if (got <= 0) return false;
  b.first = first;
  b.count = int32_t(got / reclen(w));
  return n < b.first + b.count;
}

const FIELDDESC* field(const WORKAREA* w, int i) {
  return i >= 0 && i < w->fieldcount ? &w->fields[i] : nullptr;
}

// Keys of the index tags that use field i (all tags for i = -1): removed before the field
// changes, inserted again after.
int keysremove(WORKAREA* w, int i) { return dbfupdkeys(w, i, 0); }
int keysinsert(WORKAREA* w, int i) { return dbfupdkeys(w, i, 1); }

// The change log attaches here: called once a field or deletion change is sure to be made.
// A change the log could not record is not made: 0 or the error.
int logfieldchange(WORKAREA* w, int i, const char* text) {
  if (!w->log || w->rollback) return 0;
  lasterror = 0;
  return dbflogfield(w, i, text);
}

int logdelchange(WORKAREA* w, char mark) {
  if (!w->log || w->rollback) return 0;
  lasterror = 0;
  return dbflogmark(w, mark);
}

// Memo values through the table's memo file. memoread answers the text length with the text
// in memobuf; memowrite stores text and updates the 10-byte reference, true when it changed.
int memoread(WORKAREA* w, const char* ref) { return w->memo ? memoget(w->memo, ref, &memobuf) : 0; }

bool memowrite(WORKAREA* w, char* ref, const char* text) {
  if (!w->memo) return false;
  w->changes++;   // a ".DBT" text may be written over in place, with no record write
  return memoput(w->memo, ref, text);
}

// Writes the record buffer as record n; with endmark the 0x1A after it as well (the record
// that becomes the last one).
int writerecord(WORKAREA* w, int32_t n, bool endmark) {
  holdsettle();
  size_t len = size_t(reclen(w)) + (endmark ? 1 : 0);
  // The memo blocks the record may point at are durable before it is written.
  if (memosync(w->memo) != 0) {
    w->bufrec = -1;
    return lasterror;
  }
  w->changed = 1;
  w->changes++;
  // whole after a cut: written again from the redo, or an append taken back with the slot's tail
  const REDOPIECE piece{recoffset(w, n), w->recbuf, len, endmark ? 0 : len, endmark ? 1u : 0u};
  size_t covered = 0;
  if (dbfintentredo(w, &piece, 1, &covered) != 0) {
    w->bufrec = -1;
    return lasterror;
  }
  if (pfpwrite(w->handle, w->recbuf, len, recoffset(w, n)) != int64_t(len)) {
    w->bufrec = -1;
    return errorset(MSG_TABLEWRITE, numtext(n, 7));
  }
  blockpatch(w, n, 0, w->recbuf, size_t(reclen(w)));
  return dbfintentsum(w, recoffset(w, n), w->recbuf, len);
}

int cachefind(const WORKAREA* w, uint32_t n) {
  if (w->cache.used == 0 || n < w->cache.low || n > w->cache.high) return -1;
  for (int k = w->cache.used - 1; k >= 0; --k)
    if (w->cache.recnos[k] == n) return k;
  return -1;
}

uint8_t* cacheimage(WORKAREA* w, int k) { return w->cache.images + size_t(k) * size_t(reclen(w)); }

// The append lock when the table takes byte-range locks: 0 or lasterror.
int appendlock(WORKAREA* w, bool& locked) {
  locked = false;
  if (!dbfneedlock(w)) return 0;
  if (dbflockrange(w, LOCK_APPEND, 1, LOCKWAIT) != 0) return lasterror;
  locked = true;
  return 0;
}

// 0, or 131 when the lock could not be released.
int appendunlock(WORKAREA* w, bool locked) {
  if (locked && unlockrange(w->handle, LOCK_APPEND, 1) != 0) return errorset(MSG_LOCKREFUSED, dbfpath(w));
  return 0;
}

// The record buffer as the new last record n, written at once (its failure is the APPEND's);
// on success the count takes it.
int appendwrite(WORKAREA* w, int32_t n) {
  if (dbfintentchange(w, uint32_t(n)) != 0) return lasterror;
  if (writerecord(w, n, true) == 0) {
    w->hdr.count = n;
    w->bufrec = n;
    w->recno = uint32_t(n);
    w->changed = 1;
    if (dbfwritecount(w, false) == 0) return 0;
  }
  // Refused part-way: the record taken back, the table as before (the error stays the APPEND's).
  int32_t e = lasterror;
  w->hdr.count = n;
  dbftailtakeback(w, uint32_t(n));   // the file cut before it, whatever part of it was written
  w->hdr.count = n - 1;
  w->bufrec = -1;
  dbfblockdrop(w);
  return lasterror = e;
}

// Whether an APPEND goes on with the run of appends before it: the table is held whole with
// the write-back cache, and nothing but the record appended last has been touched since.
bool appendcontinues(const WORKAREA* w) {
  const RECCACHE& c = w->cache;
  return hascache(w) && lockedwhole(w) && !w->log && c.appendrun != 0 &&
         c.appendrun == uint32_t(w->hdr.count) && w->recno == c.appendrun &&
         w->bufrec == int32_t(c.appendrun);
}

// The record buffer (blanked first with blank) as the next record, an image in the cache after
// the images of the run (room made first, so the count never runs ahead of a flush); the file
// gets it, its end mark and the count at the next flush. 0 or the error.
int appendimage(WORKAREA* w, bool blank);
// An APPEND inside a run: the blank record as the run's next image, its keys inserted.
int appendimage(WORKAREA* w, bool blank) {
  RECCACHE& c = w->cache;
  if (dbfintentchange(w, uint32_t(w->hdr.count + 1)) != 0) return lasterror;
  if (c.used == c.capacity && dbfcacheflush(w) != 0) return lasterror;
  int32_t n = w->hdr.count + 1;
  if (blank) std::memset(w->recbuf, ' ', size_t(reclen(w)));
  w->bufrec = n;
  w->recno = uint32_t(n);
  w->hdr.count = n;
  w->countdeferred = 1;
  dbfcacheput(w);   // there is room: no flush
  c.pending++;
  c.appendrun = uint32_t(n);
  w->lastappended = uint32_t(n);
  return 0;
}

int appendcached(WORKAREA* w) {
  if (appendimage(w, true) != 0) return lasterror;
  return keysinsert(w, -1);
}

// Whether an APPEND that writes through begins a run: exclusive use with the write-back cache
// and without a change log. A shared station's appends, with an index or without, reach the file
// at once (other stations read each as it is made; a kill loses none).
bool appendrunstarts(WORKAREA* w) {
  if (w->log || !edition().writeback || reclen(w) <= 0) return false;
  return w->exclusive && hascache(w);
}

// Whether the current record's changes go into the cache: always in exclusive use; in shared
// use only for a record of a run of appends that the file does not hold yet.
bool cachedwrite(const WORKAREA* w) {
  if (!hascache(w)) return false;
  if (w->exclusive) return true;
  const RECCACHE& c = w->cache;
  return c.pending > 0 && w->recno != RECPASTEND && w->recno > uint32_t(w->hdr.count - c.pending) &&
         w->recno <= uint32_t(w->hdr.count);
}

// After a failed flush: the count no longer claims appended records the file does not hold.
void countfit(WORKAREA* w) {
  int64_t size = pfsize(w->handle);
  if (size < 0) return;
  int64_t onfile = std::max<int64_t>(size - int64_t(w->hdr.hdrlen), 0) / reclen(w);
  if (onfile < int64_t(w->hdr.count)) w->hdr.count = int32_t(onfile);
}


// A duplicate of a record of a memo table: each memo value written again as a new value.
void renewmemos(WORKAREA* w) {
  for (int i = 0; i < w->fieldcount; ++i) {
    const FIELDDESC& d = w->fields[i];
    if (d.type != 'M' && d.type != 'B') continue;
    char* ref = reinterpret_cast<char*>(w->recbuf) + d.offset;
    if (d.type == 'B') {   // binary value: a second copy in new blocks
      memodupvalue(w->memo, ref, &memobuf);
      continue;
    }
    int len = memoread(w, ref);
    std::memset(ref, ' ', 10);
    if (len > 0) memowrite(w, ref, memobuf.text);
  }
}

}  // namespace

void dbfcopyfield(WORKAREA* w, int i, WORKAREA* src, int k, MEMOBUF& buf) {
  const FIELDDESC& d = w->fields[i];
  const FIELDDESC& s = src->fields[k];
  char* dst = reinterpret_cast<char*>(w->recbuf) + d.offset;
  const char* from = reinterpret_cast<const char*>(src->recbuf) + s.offset;
  switch (d.type) {
    case 'B':   // binary value: copied into this table's memo file
      if (src->memo && w->memo) memocopyvalue(src->memo, w->memo, dst, from, &buf);
      break;
    case 'M': {
      int32_t len = src->memo ? memoget(src->memo, from, &buf) : 0;
      if (len > 0 && w->memo) memoput(w->memo, dst, buf.text);
      break;
    }
    case 'N':
      numrefit(dst, d.len, d.dec, from, s.len, s.dec);
      break;
    default:
      std::memcpy(dst, from, std::min(d.width, s.width));
      break;
  }
}

int dbfcachecapacity(int len) { return len > 0 && len < 4096 ? 4096 / len + 1 : 1; }

void dbfcacheinit(WORKAREA* w) {
  dbfcachefree(w);
  if (!w->exclusive || !edition().writeback || reclen(w) <= 0) return;
  cachealloc(w, dbfcachecapacity(reclen(w)));
}

void dbfcachefree(WORKAREA* w) {
  memfree(w->cache.recnos);
  memfree(w->cache.images);
  memfree(w->cache.run);
  w->cache = RECCACHE();
}

void dbfblockdrop(WORKAREA* w) { w->block.count = 0; }

void dbfblockfree(WORKAREA* w) {
  memfree(w->block.data);
  w->block = RECBLOCK();
}

// ---- reading

const uint8_t* dbfblockat(WORKAREA* w, int32_t n, int32_t* count) {
  *count = 0;
  holdsettle();
  if (n <= 0 || n > w->hdr.count || !lockedwhole(w) || (hascache(w) && w->cache.used > 0))
    return nullptr;
  RECBLOCK& b = w->block;
  bool inblock = b.count > 0 && n >= b.first && n < b.first + b.count;
  if (!inblock && !blockfill(w, n)) return nullptr;
  b.scattered = 0;
  *count = std::min(b.first + b.count, w->hdr.count + 1) - n;
  return b.data + size_t(n - b.first) * size_t(reclen(w));
}

int dbfreadrec(WORKAREA* w, int32_t n) {
  if (n == w->bufrec && n > 0) return 0;
  holdsettle();
  if (n <= 0 || dbfpastend(w, uint32_t(n))) return DBF_NORECORD;
  if (hascache(w) && w->cache.used > 0) {
    int k = cachefind(w, uint32_t(n));
    if (k >= 0) {
      std::memcpy(w->recbuf, cacheimage(w, k), size_t(reclen(w)));
      w->bufrec = n;
      return 0;
    }
    if (++w->cache.reads >= w->cache.capacity) {
      dbfcacheflush(w);
      w->cache.reads = 0;
    }
  }
  bool inblock = w->block.count > 0 && n >= w->block.first && n < w->block.first + w->block.count;
  if (!lockedwhole(w)) {
    dbfblockdrop(w);
  } else if (inblock || blockfill(w, n)) {
    const uint8_t* at = w->block.data + size_t(n - w->block.first) * size_t(reclen(w));
    std::memcpy(w->recbuf, at, size_t(reclen(w)));
    if (inblock) w->block.scattered = 0;
    w->bufrec = n;
    return 0;
  }
  int64_t got = pfpread(w->handle, w->recbuf, size_t(reclen(w)), recoffset(w, n));
  if (got <= 0) {
    w->bufrec = -1;
    return errorset(MSG_TABLEREAD, numtext(n, 7));
  }
  if (got < reclen(w)) std::memset(w->recbuf + got, ' ', size_t(reclen(w) - got));
  w->bufrec = n;
  return 0;
}

int dbfgetfield(WORKAREA* w, int i, char** value, char* type) {
  *value = nullptr;
  const FIELDDESC* f = field(w, i);
  *type = f ? f->type : 'U';
  if (!f) return 0;
  int r = dbfreadrec(w, int32_t(w->recno));
  char* at = reinterpret_cast<char*>(w->recbuf) + f->offset;
  if (r != 0) {
    if (r != DBF_NORECORD) return 0;
    w->bufrec = -1;
    std::memset(at, ' ', f->width);
    if (f->type == 'M' || f->type == 'B') return 0;
    *value = at;
    return f->width;
  }
  if (f->type == 'B') return 0;
  if (f->type == 'M') {
    memobufinit();
    int len = memoread(w, at);
    *value = len > 0 ? memobuf.text : nullptr;
    if (len <= 0) memfree(memobuf.text);
    memobuf = MEMOBUF();   // the text now belongs to the caller
    return len;
  }
  *value = at;
  return f->width;
}

bool dbfisdeleted(WORKAREA* w, int32_t n) { return dbfreadrec(w, n) == 0 && w->recbuf[0] == '*'; }

int dbffieldindex(const WORKAREA* w, const char* name) {
  if (!name) return -1;
  size_t len = strnlen(name, 10);
  const auto c = static_cast<unsigned char>(name[0]);
  if (w->namesknown && (!(w->namelens >> len & 1) || !(w->namefirst[c >> 6] >> (c & 63) & 1))) return -1;
  for (int i = 0; i < w->fieldcount; ++i) {
    const char* fn = w->fields[i].name;
    if (strnlen(fn, 11) == len && std::memcmp(fn, name, len) == 0) return i;
  }
  return -1;
}

bool dbfpastend(WORKAREA* w, uint32_t n) {
  if (n <= uint32_t(std::max<int32_t>(w->hdr.count, 0))) return false;
  if (n == RECPASTEND) return true;
  return int64_t(n) > int64_t(dbfreccount(w));
}

uint32_t dbfrecno(WORKAREA* w) {
  if (w->recno == 0 || !dbfpastend(w, w->recno)) return w->recno;
  return uint32_t(dbfreccount(w)) + 1;
}

bool dbfbof(const WORKAREA* w) { return w->recno == 0; }

// A count of 0 held since the open is read again: another station may have appended since.
bool dbfeof(WORKAREA* w) {
  if (w->hdr.count == 0 && dbfreccount(w) == 0) return true;
  return dbfpastend(w, w->recno);
}

bool dbfnorecord(WORKAREA* w) { return w->recno == 0 || dbfpastend(w, w->recno); }

bool dbfreclocked(const WORKAREA* w) {
  return w->tablelocked || (w->lockedrec > 0 && w->recno == uint32_t(w->lockedrec));
}

bool lockedwhole(const WORKAREA* w) { return w->exclusive || w->tablelocked; }

bool dbfcanwrite(WORKAREA* w) { return w->exclusive || dbfreclocked(w) || dbfnorecord(w); }

// ---- writing

int dbfwritefield(WORKAREA* w, int i, const void* bytes) {
  holdsettle();
  notechange(w);
  const FIELDDESC* f = field(w, i);
  int64_t off = recoffset(w, int32_t(w->recno)) + (f ? f->offset : 0);
  size_t len = f ? f->width : 1;
  // a reference's blocks before the reference (other fields point at none)
  int r = f && (f->type == 'M' || f->type == 'B') ? memosync(w->memo) : 0;
  if (r == 0) r = dbfintentredo(w, off, bytes, len);
  if (r == 0 && pfpwrite(w->handle, bytes, len, off) != int64_t(len)) {
    r = errorset(MSG_TABLEWRITE, f ? f->name : "DELETED");
    dbfintentfailed(w);   // what the file holds there is not known: the next open rebuilds
  } else if (r == 0) {
    blockpatch(w, int32_t(w->recno), f ? f->offset : 0, bytes, len);
    r = dbfintentsum(w, off, bytes, len);
  }
  if (w->bufrec != int32_t(w->recno)) w->bufrec = -1;
  return r;
}

bool keyedfield(const FIELDDESC& f, bool temp) {
  if (temp && f.tempkey) return true;
  for (uint8_t b : f.tagbits)
    if (b) return true;
  return false;
}

// A memo field's new text: its blocks written, the record's reference when it moved.
static int putmemo(WORKAREA* w, int i, char* at, const char* text) {
  if (logfieldchange(w, i, text) != 0) return lasterror;
  char before[10];
  std::memcpy(before, at, 10);
  if (memowrite(w, at, text)) {
    dbfrefwrite(w, i, at, before);
  } else if (lasterror == 0) {   // rewritten in its old blocks: no record write counts it
    w->changed = 1;
    w->changes++;
  }
  return lasterror;
}

// Field i (at, in the record buffer) takes text: its keys out, the value in the cache, the
// statement's hold or the file, its keys in again. A key of the new value that cannot be
// computed fails the change before anything moves; a write that fails puts the old value back,
// and with it the old keys, so that the index stays as the file is.
static int putvalue(WORKAREA* w, int i, char* at, const char* text, bool cached, bool waits) {
  const FIELDDESC* f = field(w, i);
  const std::string before(at, f->width);
  auto put = [&](const char* t, size_t len) {
    std::memcpy(at, t, len);
    std::memset(at + len, ' ', f->width - len);
  };
  const size_t len = strnlen(text, f->width);
  if (keyedfield(*f)) {
    put(text, len);
    int32_t err = dbfkeycheck(w, i);
    put(before.data(), f->width);
    if (err != 0) return lasterror = err;
  }
  // The intent before any key moves: refused, nothing changed.
  if (w->binding && keyedfield(*f) && dbfintentchange(w, w->recno) != 0) return lasterror;
  if (keysremove(w, i) != 0) {   // the keys removed before the one that failed go back as they were
    int32_t err = lasterror;
    dbfkeysputback(w, i);
    return lasterror = err;
  }
  if (logfieldchange(w, i, text) != 0) {   // the log reads the old value
    int32_t err = lasterror;
    dbfkeysputback(w, i);
    return lasterror = err;
  }
  put(text, len);
  int r = 0;
  if (cached) r = dbfcacheput(w);
  else if (waits) holdput(w, *f);
  else r = dbfwritefield(w, i, at);
  if (r != 0 && !cached) {   // the old value and its old keys, nothing evaluated again
    put(before.data(), f->width);
    dbfkeysputback(w, i);
    return lasterror = r;
  }
  keysinsert(w, i);
  return r != 0 ? (lasterror = r) : lasterror;
}

// A key change of a logged table takes the log's lock before the index (the order the log's
// replays take them in): 0, or the error of a lock refused.
static int loghold(WORKAREA* w, bool* taken) {
  *taken = false;
  if (!w->log || w->rollback || w->log->tablelocked) return 0;
  if (dbfflock(w->log, LOGWAIT) != 0) return lasterror;
  *taken = true;
  return 0;
}

int dbfputfield(WORKAREA* w, int i, const char* text) {
  const FIELDDESC* f = field(w, i);
  if (!f) return errorsetcode(MSG_NOFIELD);
  if (!dbfcanwrite(w)) return errorsetcode(MSG_NOTLOCKED, numtext(w->recno, 7));
  if (f->type == 'B') return errorset(MSG_BINARYFIELD, f->name);
  if (dbfnorecord(w) || dbfreadrec(w, int32_t(w->recno)) != 0) return lasterror;
  if (!text) text = "";
  char* at = reinterpret_cast<char*>(w->recbuf) + f->offset;
  bool cached = cachedwrite(w);
  // Waits: the field waits in the hold for the statement's end; a field written through first writes what
  // waits, so that its keys and log follow the file as they did.
  const bool waits = !cached && hold.w == w && !w->log && f->type != 'M' && !keyedfield(*f);
  if (!waits) holdsettle();
  if (f->type == 'M') return putmemo(w, i, at, text);
  // A key change written through holds the index once, from the old keys' removal to the new
  // keys' insertion, its log entry written inside (the log's lock taken first): another
  // station's SEEK never finds the record without a key it holds.
  const bool spans = !cached && keyedfield(*f);
  bool logged = false;
  if (spans && loghold(w, &logged) != 0) return lasterror;
  int r = spans ? dbfkeyhold(w, true) : 0;
  if (r == 0) r = putvalue(w, i, at, text, cached, waits);
  if (spans) dbfkeyhold(w, false);
  if (logged && dbfunlock(w->log) != 0 && r == 0) r = lasterror;
  return r;
}

bool dbfholdbegin(WORKAREA* w) {
  if (hold.w || !w || w->handle < 0 || edition().writeback || hascache(w) || reclen(w) <= 0) return false;
  hold.w = w;
  return true;
}

int dbfholdflush() {
  if (hold.hi == 0) return 0;
  WORKAREA* w = hold.w;
  const uint32_t lo = hold.lo;
  const size_t len = hold.hi - lo;
  hold.hi = 0;   // a report of a failed write finds nothing waiting
  const uint8_t* bytes = hold.bytes.data() + lo;
  if (dbfintentredo(w, recoffset(w, hold.rec) + lo, bytes, len) != 0) return lasterror;
  if (pfpwrite(w->handle, bytes, len, recoffset(w, hold.rec) + lo) != int64_t(len))
    return errorset(MSG_TABLEWRITE, numtext(hold.rec, 7));
  blockpatch(w, hold.rec, lo, bytes, len);
  return dbfintentsum(w, recoffset(w, hold.rec) + lo, bytes, len);
}

void dbfholdend(WORKAREA* w) {
  if (!w || hold.w != w) return;
  dbfholdflush();
  hold.w = nullptr;
}

// The MTX edition keeps the number of deleted records in header word 28, under the header lock
// (the caller holds it when the table takes locks).
static void delcountupdate(WORKAREA* w, char mark) {
  uint32_t n = 0;
  if (pfpread(w->handle, &n, 4, 28) != 4) {
    errorset(MSG_TABLEREAD, dbfpath(w));
    return;
  }
  uint32_t records = uint32_t(std::max(dbfhdrcount(w), 0));
  if (n > records) n = dbfmarkcount(w);   // not a count: the mark is on the record already
  else if (mark == '*') n = std::min<uint32_t>(n + 1, records);
  else if (n > 0) n -= 1;
  w->hdr.word28 = n;
  if (pfpwrite(w->handle, &n, 4, 28) != 4) errorset(MSG_TABLEWRITE, dbfpath(w));
}

int dbfsetdelflag(WORKAREA* w, char mark) {
  if (!w->exclusive && !w->tablelocked && w->recno > 0 && w->recno != RECPASTEND &&
      int64_t(w->recno) != int64_t(w->lockedrec))
    return errorsetcode(MSG_NOTLOCKED, numtext(w->recno, 7));
  w->changed = 1;
  if (dbfnorecord(w) || dbfreadrec(w, int32_t(w->recno)) != 0) return lasterror;
  char before = char(w->recbuf[0]);
  bool counted = edition().word28 == WORD28::DELCOUNT && (before == '*') != (mark == '*');
  // The header lock comes before the mark: a refused wait changes neither.
  bool locked = counted && dbfneedlock(w);
  if (locked && dbflockrange(w, LOCK_HEADER, 1, LOCKWAIT) != 0) return lasterror;
  int r = logdelchange(w, mark);
  if (r == 0) {
    w->recbuf[0] = uint8_t(mark);
    r = cachedwrite(w) ? dbfcacheput(w) : dbfwritefield(w, -1, &mark);
  }
  if (r == 0 && counted) delcountupdate(w, mark);
  if (locked && unlockrange(w->handle, LOCK_HEADER, 1) != 0 && lasterror == 0)
    errorset(MSG_LOCKREFUSED, dbfpath(w));
  return r != 0 ? r : lasterror;
}

int dbfdelete(WORKAREA* w) { return dbfsetdelflag(w, '*'); }
int dbfrecall(WORKAREA* w) { return dbfsetdelflag(w, ' '); }

int dbfwriterec(WORKAREA* w, int32_t n) { return writerecord(w, n, n > dbfhdrcount(w)); }

int dbfappendflush(WORKAREA* w) {
  RECCACHE& c = w->cache;
  int r = c.pending > 0 ? dbfcacheflush(w) : 0;
  c.appendrun = 0;
  return r;
}

int dbfappendbuf(WORKAREA* w) {
  int32_t n = dbfhdrcount(w) + 1;
  // appendrunstarts' rule: a shared table with an index is written through
  bool run = hascache(w) && !w->log && (w->exclusive || (w->tablelocked && !dbfhasindex(w)));
  if (run) return appendimage(w, false);
  int r = writerecord(w, n, true);
  if (r == 0) w->hdr.count = n;
  return r;
}

int dbfcachewiden(WORKAREA* w, int bytes) {
  int len = reclen(w);
  if (!hascache(w) || !lockedwhole(w) || len <= 0) return 0;
  int cap = std::max(bytes / len, dbfcachecapacity(len));
  if (cap <= w->cache.capacity) return 0;
  if (w->cache.used > 0 && dbfcacheflush(w) != 0) return lasterror;
  memfree(w->cache.recnos);
  memfree(w->cache.images);
  memfree(w->cache.run);
  cachealloc(w, cap);
  return 0;
}

int dbfappend(WORKAREA* w) {
  if (appendcontinues(w)) return appendcached(w);
  // the run's images reach the file before a record is written after them
  if (dbfappendflush(w) != 0) return lasterror;
  bool locked;
  if (appendlock(w, locked) != 0) return lasterror;
  int32_t count = 0;
  int r = dbfcountread(w, &count);
  if (r == 0) r = dbfintentappending(w, &count);
  if (r == 0) {
    int32_t n = count + 1;
    w->bufrec = n;
    w->recno = uint32_t(n);
    std::memset(w->recbuf, ' ', size_t(reclen(w)));
    r = appendwrite(w, n);
    if (r == 0) w->lastappended = uint32_t(n);
    if (r == 0 && appendrunstarts(w)) {   // a run begins
      // in exclusive use its images go out a read block at a time (the cache widened while empty)
      if (w->exclusive && w->cache.used == 0) dbfcachewiden(w, RECBLOCKBYTES);
      w->cache.appendrun = uint32_t(n);
    }
  }
  int u = appendunlock(w, locked);
  if (r == 0) r = keysinsert(w, -1);
  return r != 0 ? r : u;
}

int dbfappendcopy(WORKAREA* w, const char* alias) {
  WORKAREA* src = w;
  if (alias && *alias) {
    int a = arealookup(alias);
    if (a == 0 || !arealist.slots[a]) return errorset(MSG_NOTABLE, alias);
    src = arealist.slots[a];
  }
  return dbfappendsrc(w, src);
}

int dbfappendsrc(WORKAREA* w, WORKAREA* src) {
  if (w->tempindex) return errorset(MSG_TEMPINDEX, dbfpath(w));
  if (dbfnorecord(src)) return dbfappend(w);
  if (dbfappendflush(w) != 0) return lasterror;
  if (dbfreadrec(src, int32_t(src->recno)) != 0) return lasterror;
  bool locked;
  if (appendlock(w, locked) != 0) return lasterror;
  int32_t n = 0;
  if (dbfcountread(w, &n) != 0 || dbfintentappending(w, &n) != 0) {   // never a guess: a wrong count overwrites a record
    appendunlock(w, locked);
    return lasterror;
  }
  bool memoused = false;
  if (src != w) {
    std::memset(w->recbuf, ' ', size_t(reclen(w)));
    for (int k = 0; k < src->fieldcount; ++k) {
      int i = dbffieldindex(w, src->fields[k].name);
      if (i < 0 || w->fields[i].type != src->fields[k].type) continue;
      memoused |= w->fields[i].type == 'M' || w->fields[i].type == 'B';
      dbfcopyfield(w, i, src, k, memobuf);
    }
  } else if (w->memo) {
    renewmemos(w);
    memoused = true;
  }
  int r = appendwrite(w, n + 1);
  if (r == 0) r = keysinsert(w, -1);
  if (memoused) memobuffree();
  int u = appendunlock(w, locked);
  return r != 0 ? r : u;
}

int dbfrefwrite(WORKAREA* w, int i, char* at, const char* before) {
  if (std::memcmp(at, before, 10) == 0) return 0;
  MEMOFILE* m = w->memo;
  if (cachedwrite(w)) {
    int r = dbfcacheput(w);
    memopendingseal(m);   // freed when the cache is written
    return r;
  }
  // The new blocks are marked used and durable before a record points at them; the values it
  // left are freed once the record is durable too: under a record or table lock when the lock's
  // change is made durable (its release, COMMIT), else at once.
  const bool underlock = !w->exclusive && (w->tablelocked || int64_t(w->recno) == int64_t(w->lockedrec));
  if (memosync(m) != 0 || dbfwritefield(w, i, at) != 0 ||
      (!underlock && m && m->pending.size() > m->sealed && pfdatasync(w->handle) != 0 &&
       errorset(MSG_TABLEWRITE, dbfpath(w)))) {
    int err = lasterror;
    uint32_t fresh = memorefblock(at);
    std::memcpy(at, before, 10);
    memopendingcancel(m, memorefblock(before));
    if (fresh != memorefblock(before)) memofreevalue(m, fresh);
    lasterror = err;
    return err;
  }
  if (underlock) {
    memopendingseal(m);
    return 0;
  }
  return memopendingfree(m, false);
}

int dbfselectfield(WORKAREA* w, const char* name) {
  if (!name || !*name) {
    for (int i = 0; i < w->fieldcount; ++i) w->fields[i].selected = 0;
    return 0;
  }
  int i = dbffieldindex(w, name);
  if (i < 0) return errorsetcode(MSG_NOFIELD, name);
  w->fields[i].selected = 1;
  return 0;
}

// ---- cache

int dbfcacheput(WORKAREA* w) {
  if (!hascache(w)) return dbfwriterec(w, int32_t(w->recno));
  int r = 0;
  if (w->cache.used == w->cache.capacity) r = dbfcacheflush(w);
  w->cache.reads = 0;
  w->changed = 1;
  w->changes++;
  int k = cachefind(w, w->recno);
  if (k < 0) {
    k = w->cache.used++;
    w->cache.recnos[k] = w->recno;
    w->cache.low = k == 0 ? w->recno : std::min(w->cache.low, w->recno);
    w->cache.high = k == 0 ? w->recno : std::max(w->cache.high, w->recno);
  }
  std::memcpy(cacheimage(w, k), w->recbuf, size_t(reclen(w)));
  return r;
}

namespace {

// The cache's entries in record order.
std::vector<int> cacheorder(const RECCACHE& c) {
  std::vector<int> order(size_t(c.used));
  std::iota(order.begin(), order.end(), 0);
  if (!std::is_sorted(order.begin(), order.end(), [&](int a, int b) { return c.recnos[a] < c.recnos[b]; }))
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c.recnos[a] < c.recnos[b]; });
  return order;
}

// The end of the run of consecutive record numbers that starts at order[i].
size_t runend(const RECCACHE& c, const std::vector<int>& order, size_t i) {
  size_t j = i + 1;
  while (j < order.size() && c.recnos[order[j]] == c.recnos[order[j - 1]] + 1) ++j;
  return j;
}

// The cache's images in record order into c.run, the end mark after the last record, and the
// writes they make: one per run of consecutive records, whose first `kept` bytes lie over
// records the file held (the rest is appended); a long stretch of those is cut into pieces a
// redo can take.
std::vector<REDOPIECE> cachepieces(WORKAREA* w) {
  RECCACHE& c = w->cache;
  const std::vector<int> order = cacheorder(c);
  const size_t len = size_t(reclen(w));
  const uint32_t onfile = uint32_t(w->hdr.count - c.pending);   // records the file holds
  constexpr size_t CHUNK = 16384;
  std::vector<REDOPIECE> pieces;
  for (size_t k = 0; k < order.size(); ++k) std::memcpy(c.run + k * len, cacheimage(w, order[k]), len);
  for (size_t i = 0; i < order.size();) {
    size_t j = runend(c, order, i);
    uint32_t first = c.recnos[order[i]], last = c.recnos[order[j - 1]];
    size_t bytes = (j - i) * len, mark = 0;
    if (int64_t(last) == int64_t(w->hdr.count)) {   // the run ends the table
      c.run[j * len] = 0x1A;
      bytes++;
      mark = 1;
    }
    size_t kept = first > onfile ? 0 : std::min<size_t>(j - i, onfile - first + 1) * len;
    REDOPIECE p{recoffset(w, int32_t(first)), c.run + i * len, bytes, kept, mark};
    for (; p.kept > CHUNK; p.kept -= CHUNK, p.len -= CHUNK, p.at += CHUNK, p.bytes += CHUNK)
      pieces.push_back({p.at, p.bytes, CHUNK, CHUNK});
    pieces.push_back(p);
    i = j;
  }
  return pieces;
}

// The pieces written, each after the redo took it: 0 or the first error (every piece is tried;
// each loss is reported).
int piecewrite(WORKAREA* w, const std::vector<REDOPIECE>& pieces) {
  int r = 0;
  size_t covered = 0;
  for (size_t i = 0; i < pieces.size(); i += covered) {
    if (dbfintentredo(w, pieces.data() + i, pieces.size() - i, &covered) != 0) return lasterror;
    for (size_t k = i; k < i + covered; ++k) {
      const REDOPIECE& p = pieces[k];
      const int32_t rec = int32_t((p.at - int64_t(w->hdr.hdrlen)) / reclen(w)) + 1;
      if (pfpwrite(w->handle, p.bytes, p.len, p.at) != int64_t(p.len)) {
        r = errorset(MSG_TABLEWRITE, numtext(rec, 7));
        continue;
      }
      if (dbfintentsum(w, p.at, p.bytes, p.len) != 0) r = lasterror;
      const size_t skip = size_t(p.at - recoffset(w, rec));   // a piece may begin inside a record
      for (size_t at = 0; at < p.len;) {
        const int32_t n = rec + int32_t((skip + at) / size_t(reclen(w)));
        if (n > w->hdr.count) break;   // the end mark
        const size_t in = (skip + at) % size_t(reclen(w)), part = std::min(p.len - at, size_t(reclen(w)) - in);
        blockpatch(w, n, in, p.bytes + at, part);
        at += part;
      }
    }
  }
  return r;
}

}  // namespace

// Images go out in runs of consecutive record numbers, one write per run (records written again
// through the redo when they cross a sector); the run ending at the last record carries the
// end mark, and a deferred count follows the records.
int dbfcacheflush(WORKAREA* w) {
  RECCACHE& c = w->cache;
  // Memo blocks the images point at are marked used on disk before the images are written.
  int r = c.used > 0 ? memosync(w->memo) : 0;
  if (r != 0) {   // images pointing at blocks free on disk are never written
    c.used = 0;
    c.pending = 0;
    c.appendrun = 0;
    memopendingforget(w->memo, true);
    countfit(w);
    return r;
  }
  if (c.used > 0) r = piecewrite(w, cachepieces(w));
  if (r != 0) dbfintentfailed(w);   // the index holds keys of images the file lacks
  bool wrote = c.used > 0;
  c.used = 0;
  c.pending = 0;
  c.appendrun = 0;
  if (r == 0 && wrote && w->countdeferred) {
    r = dbfwritecount(w, true);
    if (r == 0 && !w->exclusive) w->countdeferred = 0;   // a run's count: written once, now
  }
  // Values the written images no longer point at are freed once the images are durable; after
  // a loss they are kept.
  if (r == 0 && w->memo && w->memo->sealed > 0 && pfdatasync(w->handle) != 0)
    r = errorset(MSG_TABLEWRITE, dbfpath(w));
  if (r == 0) {
    r = memopendingfree(w->memo, true);
  } else {
    memopendingforget(w->memo, true);
    countfit(w);
  }
  return r;
}

void dbfrefresh(WORKAREA* w) {
  if (!w->exclusive && !w->tablelocked) w->bufrec = -1;
}
