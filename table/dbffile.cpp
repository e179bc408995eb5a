// The table object: open, header read and checks, count repair, close, COMMIT, accessors.
#include "table/dbffile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "core/fileopen.h"
#include "core/machine.h"
#include "core/mem.h"
#include "core/resolve.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "table/dbfcreate.h"
#include "table/dbflock.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/dbfscope.h"
#include "table/dbfwhole.h"
#include "table/indexbind.h"
#include "table/intent.h"
#include "table/memo.h"
#include "table/rules.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

constexpr int RECLENMAX = 65510;
constexpr int DESCAREAMAX = 32800;

CTYPE tablefile(const WORKAREA* w) { return ctypejoin(ctypetext(w->path), dbftableext(w->kind)); }

// Shared help tables are opened read-only.
bool readonlyopen(const WORKAREA* w) {
  return !w->exclusive && std::strstr(ctypetext(tablefile(w)), "SYSHLP.");
}

int openflags(const WORKAREA* w) {
  return FO_BINARY | (readonlyopen(w) ? FO_RDONLY : FO_RDWR) |
         (w->exclusive ? FO_DENYALL : FO_DENYNONE);
}

int fieldwidth(const FIELDDESC& f) {
  switch (f.type) {
    case 'C': return f.len + 256 * f.dec;
    case 'N': return f.len;
    case 'D': return 8;
    case 'L': return 1;
    case 'M':
    case 'B': return 10;
    default: return -1;
  }
}

// A table on a file system without byte-range locks keeps no share mode and takes no lock:
// other stations are not kept out. The user is told once a run, at the first such table.
void nolockstell(const char* file) {
  static bool told = false;
  if (told) return;
  told = true;
  rulehooks.warn(MSG_NOLOCKS, file);
}

// A lock call the file system cannot make: the table runs without byte-range locks.
bool nolockcall(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// The byte-0 test lock of a shared open: the waiting lock (10 tries a second apart), twice.
// 1: the table takes locks; 0: the file system makes none; -1 (errno set): refused, a lock
// another holds (EACCES) past the wait, or another failure.
int testlock(int h) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) {
      if (pflock(h, LOCK_TEST, 1) == 0) {
        pfunlock(h, LOCK_TEST, 1);
        return 1;
      }
      if (nolockcall(errno)) return 0;
      if (!lockconflict(errno)) return -1;
      if (i < 9) pfsleepms(1000);
    }
  }
  errno = EACCES;
  return -1;
}

// Records the file holds after the header: re-derived at open.
int32_t derivedcount(const WORKAREA* w) {
  int64_t size = pfsize(w->handle);
  if (size < 0) return w->hdr.count;
  int64_t data = size - int64_t(w->hdr.hdrlen);
  if (data <= 0 || w->hdr.reclen == 0) return 0;
  int64_t n = data / w->hdr.reclen;
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// A header count that disagrees with the file's length is set to the records the file holds.
// Only the count bytes are written. On a shared table that happens under the append lock, with
// count and length read again under it; the lock is not waited for: a station holding it is
// appending and writes the count itself.
int repaircount(WORKAREA* w) {
  if (derivedcount(w) == w->hdr.count) return 0;
  if (readonlyopen(w)) {
    w->hdr.count = derivedcount(w);
    return 0;
  }
  bool locked = false;
  if (!w->exclusive && w->lockcapable) {
    if (pflock(w->handle, LOCK_APPEND, 1) != 0) return 0;
    locked = true;
    int32_t stored = 0;
    if (pfpread(w->handle, &stored, 4, 4) == 4) w->hdr.count = stored;
  }
  int32_t count = derivedcount(w);
  int r = 0;
  if (count != w->hdr.count) {
    w->hdr.count = count;
    if (pfpwrite(w->handle, &w->hdr.count, 4, 4) != 4) r = errorset(MSG_TABLEWRITE, w->alias);
  }
  if (locked) pfunlock(w->handle, LOCK_APPEND, 1);
  return r;
}

// The table cut to its first n - 1 records: the length, the end mark, the count, synced.
int takeback(WORKAREA* w, int32_t n) {
  const int64_t at = dbfrecoffset(w, n);
  const uint8_t end = 0x1A;
  w->hdr.count = n - 1;
  w->countcached = 0;
  if (pftruncate(w->handle, at) != 0 || pfpwrite(w->handle, &end, 1, at) != 1 ||
      pfpwrite(w->handle, &w->hdr.count, 4, 4) != 4 || pfcommit(w->handle) != 0)
    return errorset(MSG_TABLEWRITE, w->alias);
  return 0;
}

// Format byte and date (the first 4 header bytes) when something was written and the stored
// date is not today.
int writedate(WORKAREA* w) {
  if (!w->changed || w->handle < 0 || !daychanged(&w->hdr.year)) return 0;
  if (pfpwrite(w->handle, &w->hdr, 4, 0) != 4) return errorset(MSG_TABLEWRITE, w->alias);
  return 0;
}

// A field name as programs name it: upper case (other programs store some in lower or mixed
// case), zero bytes after its end.
void foldname(FIELDDESC& f) {
  std::string up = big5upper(std::string_view(f.name, strnlen(f.name, sizeof f.name)));
  std::memset(f.name, 0, sizeof f.name);
  std::memcpy(f.name, up.data(), std::min(up.size(), sizeof f.name - 1));
}

void freefields(WORKAREA* w) {
  memfree(w->fields);
  w->fields = nullptr;
  w->fieldcount = 0;
  w->namesknown = 0;
}

}  // namespace

WORKAREA* dbfinit(const char* file, const char* tag, int kind) {
  WORKAREA* w = new WORKAREA;
  w->kind = uint8_t(kind);
  if (file && *file) dbfopen(w, file, tag, kind, false);
  return w;
}

void dbffree(WORKAREA* w) {
  if (!w) return;
  dbfclose(w);
  delete w;
}

int dbfopen(WORKAREA* w, const char* file, const char* tag, int kind, bool report) {
  lasterror = 0;
  if (tablekind(w->path, file) == KIND_LOG) kind = KIND_LOG;
  w->kind = uint8_t(kind);
  CTYPE name = tablefile(w);
  const char* fname = ctypetext(name);
  aliasname(w->alias, file, true);
  static uint32_t serials = 0;
  w->serial = ++serials;
  w->exclusive = arealist.exclusive;
  w->safe = arealist.safe;

  if (kind != KIND_BACKUP) {   // an interrupted PACK or structure rebuild is settled first
    dbfrebuildrecover(fname);
    dbfpackrecover(fname);
  }
  w->handle = fileopen(fname, openflags(w));
  if (w->handle < 0) {
    int err = errno;
    WORKAREA* held = report ? arealist.slots[arealist.current] : nullptr;
    if (report) arealist.slots[arealist.current] = arealist.cur = nullptr;
    errno = err;
    filefailed(fname);
    if (report) arealist.slots[arealist.current] = arealist.cur = held;
    return lasterror;
  }
  if (pfnolocks(w->handle)) nolockstell(fname);
  if (dbfreadhdr(w)) return lasterror;

  bool sysarea = w->hdr.format == DBF_SYSDBX || w->hdr.sysmark == 0x1A;
  bool bothmarks = w->hdr.format == DBF_SYSDBX && w->hdr.sysmark == 0x1A;
  if (arealist.logguard && (arealist.current <= 50 ? sysarea : !bothmarks))
    return errorset(MSG_LOGAREA, fname);

  switch (w->hdr.format) {
    case DBF_DBT:
    case DBF_DBT4:
    case DBF_DBX:
    case DBF_SYSDBX:
      w->memo = memoinit(w, fname, w->hdr.format, kind);
      if (lasterror) return lasterror;
      break;
    case DBF_PLAIN: break;
    default: return errorset(MSG_BADTYPE, fname);
  }
  if (w->hdr.reclen > RECLENMAX) return errorset(MSG_RECTOOLONG, fname);
  if (dbfhdrcheck(w)) return lasterror;

  w->recbuf = static_cast<uint8_t*>(memalloc(size_t(w->hdr.reclen) + 1));
  std::memset(w->recbuf, ' ', w->hdr.reclen);
  w->recbuf[w->hdr.reclen] = 0x1A;
  w->bufrec = -1;

  if (!w->exclusive && !readonlyopen(w)) {   // a read-only handle takes no lock
    int test = testlock(w->handle);
    if (test < 0) return errno == EACCES ? errorset(MSG_FILEINUSE, fname) : filefailed(fname);
    w->lockcapable = uint8_t(test);
    if (!test) nolockstell(fname);
  }
  if (repaircount(w)) return lasterror;
  if (kind == KIND_TABLE || kind == KIND_LOG) {
    dbfindexopen(w, fname, tag);
    dbfintentrecover(w);   // an index a dead station left out of step is repaired first
    w->cutrepair = false;
  }
  dbfcacheinit(w);

  if (lasterror)
    w->recno = 0;
  else if (w->hdr.count > 0)
    dbfgotop(w);
  else
    w->recno = 0;
  return lasterror;
}

void dbfnamesfilter(WORKAREA* w) {
  w->namelens = 0;
  std::memset(w->namefirst, 0, sizeof w->namefirst);
  for (int i = 0; i < w->fieldcount; ++i) {
    const auto c = static_cast<unsigned char>(w->fields[i].name[0]);
    w->namelens = uint16_t(w->namelens | 1u << strnlen(w->fields[i].name, 11));
    w->namefirst[c >> 6] |= uint64_t(1) << (c & 63);
  }
  w->namesknown = 1;
}

int dbfreadhdr(WORKAREA* w) {
  if (pfpread(w->handle, &w->hdr, sizeof w->hdr, 0) != int64_t(sizeof w->hdr))
    return errorset(MSG_TABLEREAD, w->alias);
  const DBFHEADER& h = w->hdr;
  if (h.count < 0 || h.hdrlen < 33 || h.reclen < 2) {
    w->hdr.count = 0;   // the message's status line reads no count again: one message
    w->countcached = 1;
    return errorset(MSG_BADTYPE, w->alias);
  }
  int area = h.hdrlen - 32;
  if (area > DESCAREAMAX) return errorset(MSG_BADHEADER, w->alias);

  freefields(w);
  w->fields = static_cast<FIELDDESC*>(memalloc(size_t(area / 32 + 1) * sizeof(FIELDDESC)));
  uint8_t* raw = reinterpret_cast<uint8_t*>(w->fields);
  std::memset(raw, 0, size_t(area / 32 + 1) * sizeof(FIELDDESC));
  int64_t got = pfpread(w->handle, raw, size_t(area), 32);
  if (got <= 0) return errorset(MSG_TABLEREAD, w->alias);
  if (got < area) return errorset(MSG_BADHEADER, w->alias);   // header longer than the file

  int n = 0;
  int offset = 1;
  for (; (n + 1) * 32 <= area && raw[n * 32] != 0x0D; ++n) {
    FIELDDESC& f = w->fields[n];
    f.name[10] = 0;
    int width = fieldwidth(f);
    if (width < 0) return errorset(MSG_BADTYPE, f.name);
    foldname(f);
    f.width = uint16_t(width);
    f.offset = uint16_t(offset);
    offset = std::min(offset + width, 0x10000);
    std::memset(&f.keymark, 0, sizeof(FIELDDESC) - offsetof(FIELDDESC, keymark));
    f.selected = 1;
  }
  w->fieldcount = n;
  if (n == 0) return errorset(MSG_BADTYPE, w->alias);
  dbfnamesfilter(w);
  if (lockedwhole(w)) w->countcached = 1;
  return 0;
}

int dbfhdrcheck(WORKAREA* w) {
  const DBFHEADER& h = w->hdr;
  int end = 1;
  for (int i = 0; i < w->fieldcount; ++i) {
    const FIELDDESC& f = w->fields[i];
    if (f.offset != end || f.offset + f.width > h.reclen) return errorset(MSG_BADHEADER, w->alias);
    end += f.width;
  }
  // the field list may end with the header's descriptor area, without the 0x0D mark
  if (end != h.reclen || h.hdrlen < 32 * (w->fieldcount + 1)) return errorset(MSG_BADHEADER, w->alias);
  return 0;
}

int dbfwritehdr(WORKAREA* w) {
  if (pfpwrite(w->handle, &w->hdr, sizeof w->hdr, 0) != int64_t(sizeof w->hdr))
    return errorset(MSG_TABLEWRITE, w->alias);
  if (lockedwhole(w)) w->countcached = 1;
  w->changed = 0;
  return 0;
}

int dbfcountread(WORKAREA* w, int32_t* out) {
  *out = w->hdr.count;
  if (w->countcached) return 0;
  int32_t n = 0;
  if (pfpread(w->handle, &n, 4, 4) != 4 || n < 0) return errorset(MSG_TABLEREAD, w->alias);
  w->hdr.count = n;
  *out = n;
  if (lockedwhole(w)) w->countcached = 1;
  return 0;
}

int32_t dbfreccount(WORKAREA* w) {
  int32_t n = 0;
  return dbfcountread(w, &n) == 0 ? n : 0;
}

int32_t dbfhdrcount(const WORKAREA* w) { return w->hdr.count; }

int dbftailtakeback(WORKAREA* w, uint32_t rec) {
  return rec > 0 && int64_t(rec) <= int64_t(w->hdr.count) ? takeback(w, int32_t(rec)) : 0;
}

int dbfwritecount(WORKAREA* w, bool force) {
  if (w->exclusive && !force) {
    w->countdeferred = 1;
    return 0;
  }
  if (pfpwrite(w->handle, &w->hdr.count, 4, 4) != 4) return errorset(MSG_TABLEWRITE, w->alias);
  if (w->exclusive) w->countdeferred = 0;
  if (lockedwhole(w)) w->countcached = 1;
  return 0;
}

// Counted on the records in every edition: the word at 28 that the MTX edition keeps cannot tell
// its own count from the index flag another edition or program wrote there.
uint32_t dbfdelcount(WORKAREA* w) { return dbfmarkcount(w); }

uint32_t dbfmarkcount(WORKAREA* w) {
  std::vector<uint8_t> keep(w->recbuf, w->recbuf + w->hdr.reclen);
  int32_t held = w->bufrec;
  uint32_t n = 0;
  int32_t count = dbfreccount(w);
  for (int32_t i = 1; i <= count && dbfreadrec(w, i) == 0; ++i)
    if (w->recbuf[0] == '*') ++n;
  std::copy(keep.begin(), keep.end(), w->recbuf);
  w->bufrec = held;
  return n;
}

int dbfhdrflagset(WORKAREA* w) {
  bool lock = dbfneedlock(w);
  if (lock && dbflockrange(w, LOCK_HEADER, 1, LOCKWAIT)) return lasterror;
  uint32_t one = 1;
  if (pfpwrite(w->handle, &one, 4, 28) != 4)
    errorset(MSG_TABLEWRITE, w->alias);
  else
    w->hdr.word28 = one;
  if (lock && unlockrange(w->handle, LOCK_HEADER, 1) != 0 && !lasterror) errorset(MSG_LOCKREFUSED, w->alias);
  return lasterror;
}

void dbfclose(WORKAREA* w) {
  dbfholdflush();   // a REPLACE's waiting fields, of this table or another, go first
  dbfholdend(w);
  if (w->handle >= 0 && w->cache.capacity > 0) dbfcacheflush(w);
  dbfcachefree(w);
  dbfblockfree(w);
  writedate(w);
  if (w->handle >= 0 && w->countdeferred) dbfwritecount(w, true);
  // What the intent covers is durable before the intent goes; a shared station's changes too.
  if (w->intentkind != INTENTNONE || !w->exclusive || w->redodue)
    dbfdurable(w, w->intentkind != INTENTNONE ? DURABLEALWAYS : DURABLEIFWRITTEN);
  dbffree(w->log);
  w->log = nullptr;
  if (w->handle >= 0) {
    dbfunlock(w);
    pfclose(w->handle);
    w->handle = -1;
  }
  memofree(w->memo);
  w->memo = nullptr;
  dbfindexclose(w);
  dbfintentclose(w);
  dbfscopefree(w);
  freefields(w);
  memfree(w->recbuf);
  w->recbuf = nullptr;
  w->bufrec = -1;
  arrayfree(w->valuelist);
  ctypefree(w->path);
}

int dbfcommit(WORKAREA* w) {
  dbfholdflush();
  if (w->handle < 0) return 0;
  if (w->cache.capacity > 0) dbfcacheflush(w);
  writedate(w);
  if (w->countdeferred) dbfwritecount(w, true);
  int32_t before = lasterror;
  int r = dbfdurable(w, DURABLEKEPT);
  if (r == 0 && before == 0) dbfintentclear(w, INTENTWRITEBACK);   // both sides are on the disk
  return before ? before : r;
}

const char* dbftableext(int kind) {
  return kind == KIND_BACKUP ? ".BAK" : kind == KIND_LOG ? ".LBF" : ".DBF";
}

const char* dbfpath(const WORKAREA* w) { return w->alias; }
int dbfreclen(const WORKAREA* w) { return w->hdr.reclen; }
bool dbfhasmemo(const WORKAREA* w) { return w->memo != nullptr; }
bool dbfhaslog(const WORKAREA* w) { return w->log != nullptr; }

char dbffieldtype(const WORKAREA* w, int i) {
  return i >= 0 && i < w->fieldcount ? w->fields[i].type : 0;
}

int dbffieldsize(const WORKAREA* w, int i) {
  return i >= 0 && i < w->fieldcount ? w->fields[i].len + 256 * w->fields[i].dec : 0;
}

uint8_t dbffieldmark(const WORKAREA* w, int i) {
  return i >= 0 && i < w->fieldcount ? w->fields[i].keymark : 0;
}

int64_t dbffilesize(const WORKAREA* w) {
  int64_t n = w->handle >= 0 ? pfsize(w->handle) : 0;
  return (n > 0 ? n : 0) + memofilesize(w->memo);
}
