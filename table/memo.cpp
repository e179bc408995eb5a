// The memo file of a table: ".DBT" and ".DBX" files, block maps, allocation, locks, texts.
#include "table/memo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <strings.h>

#include "langcore/msgno.h"
#include "langcore/big5cut.h"
#include "core/ctext.h"
#include "core/fileopen.h"
#include "core/machine.h"
#include "core/mem.h"
#include "core/report.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "platform/pui.h"
#include "table/dbflock.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

// A ".DBT" text ends with two 0x1A bytes, as dBASE III writes it: readers that stop at the first
// and readers that look for the pair both find its end. Its blocks count both.
constexpr size_t DBTENDMARKS = 2;
constexpr size_t DBT4HEAD = 8;   // a dBASE IV text's block header

const char* tablepath(const MEMOFILE* m) { return m && m->owner ? ctypetext(m->owner->path) : ""; }

// Bytes of a memo text stored: at most MEMOTEXTMAX, cut at a character boundary. The format
// holds no more: a longer text is stored cut and the cut is told (106 with the table's path).
size_t memotextlen(const MEMOFILE* m, const char* text) {
  size_t n = strnlen(text, MEMOTEXTMAX + 1);
  if (n <= size_t(MEMOTEXTMAX)) return n;
  errorreport(MSG_TEXTLONG, tablepath(m));
  return big5cut(text, MEMOTEXTMAX);
}

const char* memoext(bool dbtstyle, int kind, bool creating) {
  switch (kind) {
    case 1: return dbtstyle ? ".BKT" : ".BKX";
    case 4: return dbtstyle && creating ? ".DBT" : ".$$$";
    case 6: return dbtstyle ? ".LBT" : ".LBX";
    default: return dbtstyle ? ".DBT" : ".DBX";
  }
}

// An own-style file whose header was read or written.
bool ownready(const MEMOFILE* m) { return m && m->ownhandle >= 0 && m->groupsize > 0; }

int handle(const MEMOFILE* m) { return m ? (m->dbtstyle ? m->dbthandle : m->ownhandle) : -1; }

// Locks are taken only for a shared, lock-capable owner that is not locked as a whole.
bool needlock(const MEMOFILE* m) { return m->owner && dbfneedlock(m->owner); }

// Map page and next-free cell writes wait while the owner is exclusive with SAFE off.
bool lazywrites(const MEMOFILE* m) { return m->owner && m->owner->exclusive && !m->owner->safe; }

// The lock at off on the memo handle: retry, then the question of message 141; 0 or 141.
int lockwait(MEMOFILE* m, int64_t off) {
  for (;;) {
    if (locktimed(handle(m), off, 1, LOCKWAIT) == 0) return 0;
    if (!askretry(m, MSG_MEMOLOCK)) break;
  }
  lasterror = MSG_MEMOLOCK;
  return MSG_MEMOLOCK;
}

void bufempty(MEMOBUF* buf) {
  if (buf->text && buf->capacity > 0) buf->text[0] = 0;
}

int64_t groupbytes(const MEMOFILE* m) { return int64_t(m->groupsize) * m->blocksize; }

uint8_t* pagebuffer(MEMOFILE* m) {
  if (!m->mappage) m->mappage = static_cast<uint8_t*>(memalloc(size_t(m->groupsize)));
  return m->mappage;
}

void setblocksize(MEMOFILE* m, int b) {
  if (m->blocksize != b) {
    memfree(m->mappage);
    m->mappage = nullptr;
    m->cachedpage = -1;
    m->mapdirty = false;
  }
  m->blocksize = b;
  m->groupsize = 8 * b;
}

// The length word of the value at block a checked against its group: 0 with *len and *blocks,
// else the message reported (142 a map-page block, 139 unreadable, 143 not fitting the group).
// textonly: the value must be a memo text (1 to 65500 bytes with its 0x1A).
int valueinfo(MEMOFILE* m, uint32_t a, uint32_t* len, int* blocks, bool textonly) {
  int64_t i = a % uint32_t(m->groupsize);
  if (i < 8) return errorset(MSG_MEMOFREE, numtext(a, 7));
  uint8_t word[4];
  if (pfpread(m->ownhandle, word, 4, memoblockoffset(m, a)) != 4)
    return errorset(MSG_MEMOREAD, tablepath(m));
  uint32_t l = get32le(word);
  if (textonly && l == 0) return errorset(MSG_MEMOREAD, tablepath(m));
  int64_t c = (int64_t(l) + 3) / m->blocksize + 1;
  if ((textonly && l > MEMOTEXTMAX + 1) || i + c > m->groupsize)
    return errorset(MSG_MEMOMAP, numtext(a, 7));
  *len = l;
  *blocks = int(c);
  return 0;
}

// The value (length word, text, 0x1A) written at block a in one write: 0 or 140.
int writetext(MEMOFILE* m, uint32_t a, const char* text, size_t n) {
  size_t total = n + 5;
  uint8_t* bytes = static_cast<uint8_t*>(memalloc(total));
  put32le(bytes, uint32_t(n + 1));
  std::memcpy(bytes + 4, text, n);
  bytes[n + 4] = 0x1A;
  int64_t put = pfpwrite(m->ownhandle, bytes, total, memoblockoffset(m, a));
  memfree(bytes);
  return put == int64_t(total) ? 0 : errorset(MSG_MEMOWRITE, tablepath(m));
}

// Whether a shared table's text of n bytes (c blocks) is written over the value of `have` blocks
// at block a: as many blocks, and the write inside one 512-byte sector (whole or not at all
// after a cut or a kill). The reference stays, so no record write waits for the memo's sync.
bool overwrites(const MEMOFILE* m, uint32_t a, int have, int c, size_t n) {
  return m->owner && !m->owner->exclusive && have == c && !sectorcrossing(memoblockoffset(m, a), n + 5);
}

// Loads page g: 0 or the error; *created when the page lay past the end of the file.
int loadpage(MEMOFILE* m, int64_t g, int mode, bool* created) {
  if (created) *created = false;
  // A page this station holds locked is as it left it.
  if (g == m->cachedpage && (mapcachevalid(m) || m->lockedpage == g)) return 0;
  if (m->mapdirty && m->cachedpage >= 0 && mapwrite(m, MAP_FLUSH) != 0) return lasterror;
  mapunlock(m);
  m->cachedpage = -1;
  if (mode == MAP_CHANGE && needlock(m)) {
    if (lockwait(m, MEMOLOCK - g) != 0) return lasterror;
    m->lockedpage = g;
  }
  uint8_t* page = pagebuffer(m);
  int64_t got = pfpread(m->ownhandle, page, size_t(m->groupsize), g * groupbytes(m));
  if (got == 0) {
    mapnew(m, g);
    if (created) *created = true;
    if (mapwrite(m, MAP_STORE) == 0) return 0;
  } else if (got != m->groupsize) {
    errorset(MSG_MEMOREAD, tablepath(m));
  } else if (page[0] != 0x93 || page[1] != 8) {
    errorset(MSG_MEMOMAP, tablepath(m));
  } else {
    m->cachedpage = g;
    return 0;
  }
  m->cachedpage = -1;
  mapunlock(m);
  return lasterror;
}

// c free blocks (below limit when not 0) marked used: 0 with *out (0 when there is no room
// below the limit), or the error.
int allocrun(MEMOFILE* m, int c, uint32_t limit, uint32_t* out) {
  *out = 0;
  if (c <= 0) return 0;
  if (c > m->groupsize - 8) return errorset(MSG_MEMORUN, numtext(c, 5));
  int64_t M = m->groupsize;
  int64_t lastpg = limit ? int64_t(limit) / M : INT64_MAX;
  int64_t start = m->lastpage < lastpg ? m->lastpage : 0;
  int64_t g = start;
  int64_t next = 0;   // the page after start in the order 0, 1, 2 ... without start
  for (;;) {
    bool created = false;
    if (loadpage(m, g, MAP_CHANGE, &created) != 0) return lasterror;
    int i = mapfindrun(m, c);
    if (i > 0 && (!limit || g * M + i + c <= int64_t(limit))) {
      uint8_t* page = m->mappage;
      std::memset(page + i, '1', size_t(c - 1));
      page[i + c - 1] = '9';
      if (mapwrite(m, MAP_RELEASE) != 0) {
        mapunlock(m);
        return lasterror;
      }
      *out = uint32_t(g * M + i);
      return 0;
    }
    // An empty page always holds the run (c <= M - 8): a new page without one is a damaged file.
    if (created) {
      mapunlock(m);
      return errorset(MSG_MEMORUN, numtext(c, 5));
    }
    g = next++;
    if (g == start) g = next++;
    if (g > lastpg) {
      mapunlock(m);
      return 0;
    }
  }
}

// A 0x8B table's ".DBT" is of the dBASE IV form unless byte 16 of block 0 is 3 (the older
// style): its block size, when it names one, at bytes 20-21 (a multiple of 64; else 512), and its
// texts written with their block header. Others: 512, texts ending in 0x1A.
void dbtform(MEMOFILE* m) {
  m->dbtblock = DBTBLOCK;
  m->dbase4 = false;
  if (!m->owner || m->owner->hdr.format != DBF_DBT4) return;
  uint8_t head[22] = {};
  if (pfpread(m->dbthandle, head, sizeof head, 0) != int64_t(sizeof head) || head[16] == 3) return;
  m->dbase4 = true;
  int b = head[20] | head[21] << 8;
  if (b > 0 && b % 64 == 0) m->dbtblock = b;
}

// The blocks block 0's header takes: 512 bytes (readers read that much).
int64_t dbtheadblocks(const MEMOFILE* m) { return (DBTBLOCK + m->dbtblock - 1) / m->dbtblock; }

// The block after the last byte of the ".DBT" file.
int64_t dbtendblock(const MEMOFILE* m) {
  int64_t size = pfsize(m->dbthandle);
  return size > 0 ? (size + m->dbtblock - 1) / m->dbtblock : 0;
}

// A dBASE IV value at off (marker FF FF 08 00, then its length with the 8 header bytes); 139
// when the length runs past the end of the file.
int32_t readdbase4(MEMOFILE* m, int64_t off, const uint8_t* head, MEMOBUF* buf) {
  int64_t len = get32le(head + 4);
  int64_t held = pfsize(m->dbthandle) - off - 8;
  // A length running past the end of the file is damage: never other values' bytes as text.
  if (len < 8 || len - 8 > held) {
    bufempty(buf);
    errorset(MSG_MEMOREAD, tablepath(m));
    return 0;
  }
  uint32_t n = uint32_t(len - 8);
  memobufgrow(buf, size_t(n) + 1);
  if (n && pfpread(m->dbthandle, buf->text, n, off + 8) != int64_t(n)) {
    bufempty(buf);
    errorset(MSG_MEMOREAD, tablepath(m));
    return 0;
  }
  buf->text[n] = 0;
  return int32_t(n);
}

}  // namespace

// ---- names, object, open, create, close

CTYPE memofilename(const char* file, bool dbtstyle, int kind, bool creating) {
  const char* f = file ? file : "";
  const char* base = f;
  for (const char* p = f; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  if (dot && kind != 1 && kind != 4 && strcasecmp(dot, ".LBF") == 0) kind = 6;
  size_t n = dot ? size_t(dot - f) : std::strlen(f);
  CTYPE out = ctypeblank(uint32_t(n));
  if (n) std::memcpy(out.text, f, n);
  ctypecat(out, memoext(dbtstyle, kind, creating));
  return out;
}

MEMOFILE* memoinit(WORKAREA* owner, const char* file, uint8_t format, int kind) {
  MEMOFILE* m = new MEMOFILE;
  m->owner = owner;
  m->dbtstyle = format == DBF_DBT || format == DBF_DBT4;
  if (file && *file) memoopen(m, file, kind);
  return m;
}

int memoopen(MEMOFILE* m, const char* file, int kind) {
  const WORKAREA* w = m->owner;
  const char* tname = tablepath(m);
  bool excl = !w || w->exclusive;
  m->name = memofilename(file, m->dbtstyle, kind);
  const char* name = ctypetext(m->name);
  bool readonly = std::strstr(name, "SYSHLP") && !excl;
  int flags = FO_BINARY | (readonly ? FO_RDONLY : FO_RDWR) | (excl ? FO_DENYALL : FO_DENYNONE);
  int h = fileopen(name, flags);
  if (h < 0) return errorset(MSG_MEMOREAD, tname);
  if (m->dbtstyle) {
    m->dbthandle = h;
    dbtform(m);
    return 0;
  }
  m->ownhandle = h;
  uint8_t head[8] = {};
  int64_t got = pfpread(h, head, sizeof head, 0);
  if (got < int64_t(sizeof head)) return errorset(MSG_MEMOREAD, tname);
  uint32_t b = get32le(head + 2);
  if (head[0] != 0x93 || head[1] != 8 || b < 32 || b > 8191) return errorset(MSG_MEMOMAP, tname);
  setblocksize(m, int(b));
  return 0;
}

int memocreatedbt(MEMOFILE* m, const char* file, int kind, uint8_t format, int blocksize) {
  if (m->dbthandle >= 0) return errorset(MSG_HASDBT);
  if (m->ownhandle >= 0) return errorset(MSG_HASDBX);
  m->dbtstyle = true;
  m->name = memofilename(file, true, kind, true);
  const char* name = ctypetext(m->name);
  bool excl = !m->owner || m->owner->exclusive;
  int h = pfcreateplain(name, excl ? PF_DENYALL : PF_DENYNONE);
  if (h < 0) return filefailed(name);
  m->dbthandle = h;
  m->dbase4 = format == DBF_DBT4;
  m->dbtblock = m->dbase4 && blocksize > 0 && blocksize % 64 == 0 ? blocksize : DBTBLOCK;
  int64_t first = dbtheadblocks(m);
  std::string block(size_t(first * m->dbtblock), '\0');
  put32le(reinterpret_cast<uint8_t*>(block.data()), uint32_t(first));
  if (m->dbase4) {   // version 0 at byte 16, the block size at 20
    block[20] = char(m->dbtblock & 0xFF);
    block[21] = char(m->dbtblock >> 8);
  }
  if (pfpwrite(h, block.data(), block.size(), 0) != int64_t(block.size()))
    return errorset(MSG_MEMOWRITE, tablepath(m));
  m->nextfree = first;
  m->nextdirty = false;
  return 0;
}

int memocreate(MEMOFILE* m, const char* file, uint8_t format, int kind, int blocksize) {
  if (format == DBF_DBT || format == DBF_DBT4) return memocreatedbt(m, file, kind, format, blocksize);
  if (m->dbthandle >= 0) return errorset(MSG_HASDBT);
  if (m->ownhandle >= 0) return errorset(MSG_HASDBX);
  m->dbtstyle = false;
  setblocksize(m, blocksize > 0 ? blocksize : arealist.dbxblock);
  m->name = memofilename(file, false, kind, true);
  const char* name = ctypetext(m->name);
  bool excl = !m->owner || m->owner->exclusive;
  int h = pfcreateplain(name, excl ? PF_DENYALL : PF_DENYNONE);
  if (h < 0) return filefailed(name);
  m->ownhandle = h;
  mapnew(m, 0);
  return mapwrite(m, MAP_FLUSH);
}

// Deferred writes of the map page and the next-free cell.
static int memoflush(MEMOFILE* m) {
  int r = 0;
  if (m->mapdirty && m->cachedpage >= 0 && m->ownhandle >= 0) r = mapwrite(m, MAP_FLUSH);
  if (m->nextdirty && m->dbthandle >= 0 && memowritenext(m) != 0) r = lasterror;
  return r;
}

void memoclose(MEMOFILE* m) {
  if (!m) return;
  memoflush(m);
  mapunlock(m);
  memfree(m->mappage);
  m->mappage = nullptr;
  m->cachedpage = -1;
  m->mapdirty = m->nextdirty = false;
  m->nextfree = 0;
  m->pending.clear();   // values whose records were never written stay in use
  m->sealed = 0;
  if (m->ownhandle >= 0) pfclose(m->ownhandle);
  if (m->dbthandle >= 0) pfclose(m->dbthandle);
  m->ownhandle = m->dbthandle = -1;
}

void memofree(MEMOFILE* m) {
  memoclose(m);
  delete m;
}

int memocommit(MEMOFILE* m) {
  int h = handle(m);
  if (h < 0) return 0;
  if (memoflush(m) != 0) return lasterror;
  if (!pfunsynced(h)) return 0;   // durable already
  if (pfcommit(h) != 0) return errorset(MSG_MEMOWRITE, tablepath(m));
  return 0;
}

void mapforget(MEMOFILE* m) {
  if (!m) return;
  memoflush(m);
  m->cachedpage = -1;
  m->nextfree = 0;
}

int64_t memofilesize(const MEMOFILE* m) {
  int h = handle(m);
  int64_t n = h >= 0 ? pfsize(h) : 0;
  return n > 0 ? n : 0;
}

// ---- references

uint32_t memorefblock(const char* ref) { return ref ? blockref(ref) : 0; }

void memorefset(char* ref, uint32_t block) { blockreftext(block, ref); }

// ---- memo texts

int32_t memoget(MEMOFILE* m, const char* ref, MEMOBUF* buf) {
  if (m && m->dbtstyle) return memoreadchain(m, ref, buf);
  bufempty(buf);
  uint32_t a = memorefblock(ref);
  if (a == 0 || !ownready(m)) return 0;
  uint32_t len = 0;
  int blocks = 0;
  if (valueinfo(m, a, &len, &blocks, true) != 0) return 0;
  memobufgrow(buf, len);
  uint32_t n = len - 1;
  if (n && pfpread(m->ownhandle, buf->text, n, memoblockoffset(m, a) + 4) != int64_t(n)) {
    bufempty(buf);
    errorset(MSG_MEMOREAD, tablepath(m));
    return 0;
  }
  buf->text[n] = 0;
  return int32_t(n);
}

bool memoput(MEMOFILE* m, char* ref, const char* text) {
  if (m && m->dbtstyle) return memoputchain(m, ref, text);
  if (!ownready(m)) return false;
  size_t n = text ? memotextlen(m, text) : 0;
  uint32_t old = memorefblock(ref);
  if (n == 0) {
    if (old == 0) return false;
    memodefer(m, old);
    memorefset(ref, 0);
    return true;
  }
  int c = int((n + 4) / size_t(m->blocksize) + 1);
  if (old) {
    // Never written over in place where a write cut short (a kill stops a long write part-way,
    // a cut keeps some sectors) could leave neither the old text nor the new: the new text
    // takes new blocks and the old ones are freed once the record points at the new value.
    uint32_t len = 0;
    int have = 0;
    if (valueinfo(m, old, &len, &have, false) != 0) return false;
    if (overwrites(m, old, have, c, n)) {
      writetext(m, old, text, n);
      return false;
    }
  }
  uint32_t a = 0;
  if (allocrun(m, c, 0, &a) != 0 || a == 0) return false;
  if (writetext(m, a, text, n) != 0) {
    int err = lasterror;
    memoblockfree(m, a, 0);
    lasterror = err;
    return false;
  }
  memodefer(m, old);
  memorefset(ref, a);
  return true;
}

int32_t memoreadchain(MEMOFILE* m, const char* ref, MEMOBUF* buf) {
  bufempty(buf);
  uint32_t blk = memorefblock(ref);
  if (!m || blk == 0 || m->dbthandle < 0) return 0;
  int64_t off = int64_t(blk) * m->dbtblock;
  int64_t at = 0;
  for (;;) {
    size_t want = size_t(std::min<int64_t>(DBTBLOCK, MEMOTEXTMAX + 1 - at));
    memobufgrow(buf, size_t(at) + want + 1);
    int64_t got = pfpread(m->dbthandle, buf->text + at, want, off + at);
    if (got <= 0) {
      bufempty(buf);
      errorset(MSG_MEMOREAD, tablepath(m));
      return 0;
    }
    const uint8_t* piece = reinterpret_cast<const uint8_t*>(buf->text + at);
    if (at == 0 && got >= 8 && piece[0] == 0xFF && piece[1] == 0xFF && piece[2] == 8 &&
        piece[3] == 0) {
      uint8_t head[8];
      std::memcpy(head, piece, 8);
      return readdbase4(m, off, head, buf);
    }
    const void* end = std::memchr(piece, 0x1A, size_t(got));
    if (end) {
      int64_t n = at + (static_cast<const char*>(end) - (buf->text + at));
      buf->text[n] = 0;
      return int32_t(n);
    }
    at += got;
    if (at >= MEMOTEXTMAX + 1) {
      buf->text[MEMOTEXTMAX] = 0;
      return MEMOTEXTMAX;
    }
  }
}

bool memoputchain(MEMOFILE* m, char* ref, const char* text) {
  if (!m || m->dbthandle < 0) return false;
  size_t n = text ? memotextlen(m, text) : 0;
  uint32_t old = memorefblock(ref);
  if (n == 0) {
    if (old == 0) return false;
    memorefset(ref, 0);
    return true;
  }
  // dBASE IV form: FF FF 08 00, the length with these 8 bytes, the text
  size_t total = n + (m->dbase4 ? DBT4HEAD : DBTENDMARKS);
  uint32_t blk = old;
  // A text that would make the file longer is never written over in place: a cut may keep the
  // new bytes but not the new length, and the text would lose its end.
  bool grows = int64_t(old) * m->dbtblock + int64_t(total) > pfsize(m->dbthandle);
  if (old == 0 || total > size_t(m->dbtblock) || grows) {
    if (memoallocblk(m, int((total + size_t(m->dbtblock) - 1) / size_t(m->dbtblock)), &blk) != 0)
      return false;
  }
  std::string bytes;
  if (m->dbase4) {
    uint8_t head[DBT4HEAD] = {0xFF, 0xFF, 0x08, 0x00};
    put32le(head + 4, uint32_t(total));
    bytes.assign(reinterpret_cast<const char*>(head), DBT4HEAD);
  }
  bytes.append(text, n);
  if (!m->dbase4) bytes.append(DBTENDMARKS, '\x1A');
  if (pfpwrite(m->dbthandle, bytes.data(), bytes.size(), int64_t(blk) * m->dbtblock) !=
      int64_t(bytes.size())) {
    errorset(MSG_MEMOWRITE, tablepath(m));
    return false;
  }
  if (blk == old) return false;
  memorefset(ref, blk);
  return true;
}

// ---- ".DBT" allocation

int memoreadnext(MEMOFILE* m) {
  uint8_t cell[4];
  if (pfpread(m->dbthandle, cell, 4, 0) != 4) return errorset(MSG_MEMOREAD, tablepath(m));
  int32_t v = int32_t(get32le(cell));
  if (v <= 0) return errorset(MSG_MEMOREAD, "POINTER");
  m->nextfree = v;
  return 0;
}

int memowritenext(MEMOFILE* m) {
  uint8_t cell[4];
  put32le(cell, uint32_t(m->nextfree));
  if (pfpwrite(m->dbthandle, cell, 4, 0) != 4) return errorset(MSG_MEMOWRITE, tablepath(m));
  m->nextdirty = false;
  return 0;
}

// The result is never below the end of the file, so a cell left behind (a file of another
// program that keeps a free-block chain, or a cell whose deferred write was lost) cannot hand
// out blocks that hold texts.
int memoallocblk(MEMOFILE* m, int n, uint32_t* out) {
  *out = 0;
  if (!m || m->dbthandle < 0 || n <= 0) return errorset(MSG_MEMOWRITE, tablepath(m));
  if (lazywrites(m)) {
    if (m->nextfree == 0 && memoreadnext(m) != 0) return lasterror;
    int64_t at = std::max(m->nextfree, dbtendblock(m));
    m->nextfree = at + n;
    m->nextdirty = true;
    *out = uint32_t(at);
    return 0;
  }
  bool locked = needlock(m);
  if (locked && lockwait(m, MEMOLOCK) != 0) return lasterror;
  int r = mapcachevalid(m) && m->nextfree > 0 ? 0 : memoreadnext(m);
  int64_t at = 0;
  if (r == 0) {
    at = std::max(m->nextfree, dbtendblock(m));
    m->nextfree = at + n;
    r = memowritenext(m);
  }
  if (locked && pfunlock(m->dbthandle, MEMOLOCK, 1) != 0 && r == 0)
    r = errorset(MSG_MEMOLOCK, tablepath(m));
  if (!mapcachevalid(m)) m->nextfree = 0;
  if (r == 0) *out = uint32_t(at);
  return r;
}

// ---- ".DBX" blocks and values

int memoalloc(MEMOFILE* m, int c, uint32_t limit, uint32_t* out) {
  *out = 0;
  if (!ownready(m)) return errorset(MSG_BADTYPE, tablepath(m));
  return allocrun(m, c, limit, out);
}

namespace {

// The page held for frees given back: the frees made in it written first.
void giveback(MEMOFILE* m) {
  if (m->lockedpage >= 0 && m->mapdirty && m->cachedpage >= 0) mapwrite(m, MAP_FLUSH);
  mapunlock(m);
}

// memoblockfree; with release off the changed map page stays loaded and locked (the next free
// in it reads and writes it no more), written by the caller's last free or page change.
int blockfree(MEMOFILE* m, uint32_t a, int keep, bool release) {
  if (!ownready(m)) return 0;
  int64_t M = m->groupsize;
  int64_t i = a % uint32_t(M);
  int64_t g = a / uint32_t(M);
  // No value lies in a group past the end of the file: its page is not made here.
  if (g != m->cachedpage && g * groupbytes(m) >= memofilesize(m))
    return errorset(MSG_MEMOFREE, numtext(a, 7));
  if (loadpage(m, g, MAP_CHANGE, nullptr) != 0) return lasterror;
  uint8_t* page = m->mappage;
  if (i < 8 || page[i] == '0') {
    giveback(m);
    return errorset(MSG_MEMOFREE, numtext(a, 7));
  }
  int64_t from = i;
  if (keep > 0) {
    // The kept blocks must all continue the value; a value of keep blocks or fewer stays whole.
    int64_t last = i + keep - 1;
    for (int64_t j = i; j < last; ++j)
      if (j >= M || page[j] != '1') last = -1;
    if (last < 0 || last >= M || page[last] != '1') {
      if (release) giveback(m);
      return 0;
    }
    page[last] = '9';
    from = last + 1;
  }
  // Up to and including the value's "9"; a "0" means its chain ended early.
  for (int64_t j = from; j < M && page[j] != '0'; ++j) {
    bool end = page[j] == '9';
    page[j] = '0';
    if (end) break;
  }
  if (!release) {
    m->mapdirty = true;
    return 0;
  }
  if (mapwrite(m, MAP_RELEASE) != 0) {
    mapunlock(m);
    return lasterror;
  }
  return 0;
}

}  // namespace

int memoblockfree(MEMOFILE* m, uint32_t a, int keep) { return blockfree(m, a, keep, true); }

int memovalueblocks(MEMOFILE* m, uint32_t a, int* out) {
  *out = 0;
  uint32_t len = 0;
  if (!ownready(m)) return errorset(MSG_BADTYPE, tablepath(m));
  return valueinfo(m, a, &len, out, false);
}

int memolastblock(MEMOFILE* m, uint32_t* out) {
  *out = 8;
  int64_t size = memofilesize(m);
  if (!ownready(m) || size <= 0) return errorset(MSG_MEMOREAD, tablepath(m));
  int64_t g = (size - 1) / groupbytes(m);
  if (m->mapdirty && m->cachedpage > g) g = m->cachedpage;
  for (; g >= 0; --g) {
    if (loadpage(m, g, MAP_READ, nullptr) != 0) return lasterror;
    for (int64_t i = m->groupsize - 1; i >= 8; --i)
      if (m->mappage[i] != '0') {
        *out = uint32_t(g * m->groupsize + i + 1);
        return 0;
      }
  }
  return 0;
}

int memotrim(MEMOFILE* m) {
  if (!ownready(m)) return 0;
  uint32_t last = 0;
  if (memolastblock(m, &last) != 0) return lasterror;
  int64_t cut = memoblockoffset(m, last);
  if (pftruncate(m->ownhandle, cut) != 0) return errorset(MSG_MEMOWRITE, tablepath(m));
  if (m->cachedpage >= 0 && m->cachedpage * groupbytes(m) >= cut) {   // a page of free blocks
    m->cachedpage = -1;
    m->mapdirty = false;
  }
  return 0;
}

int memozap(MEMOFILE* m) {
  if (!m || handle(m) < 0) return 0;
  if (m->dbtstyle) {
    m->nextfree = dbtheadblocks(m);
    if (memowritenext(m) != 0) return lasterror;
    if (pftruncate(m->dbthandle, m->nextfree * m->dbtblock) != 0) return errorset(MSG_MEMOWRITE, tablepath(m));
    return 0;
  }
  if (!ownready(m)) return 0;
  mapunlock(m);
  m->mapdirty = false;
  if (pftruncate(m->ownhandle, m->groupsize) != 0) return errorset(MSG_MEMOWRITE, tablepath(m));
  mapnew(m, 0);
  return mapwrite(m, MAP_FLUSH);
}

int memomovedown(MEMOFILE* m, char* ref, MEMOBUF* buf) {
  uint32_t a = memorefblock(ref);
  if (!ownready(m) || m->dbtstyle || a == 0) return 0;
  uint32_t len = 0;
  int c = 0;
  if (valueinfo(m, a, &len, &c, false) != 0) return lasterror;
  uint32_t to = 0;
  if (allocrun(m, c, a, &to) != 0) return lasterror;
  if (to == 0) return 0;
  int64_t total = int64_t(len) + 4;
  memobufgrow(buf, size_t(std::min<int64_t>(total, MEMOCOPYMAX)));
  for (int64_t at = 0; at < total;) {
    size_t piece = size_t(std::min<int64_t>(total - at, MEMOCOPYMAX));
    int err = 0;
    if (pfpread(m->ownhandle, buf->text, piece, memoblockoffset(m, a) + at) != int64_t(piece))
      err = errorset(MSG_MEMOREAD, tablepath(m));
    else if (pfpwrite(m->ownhandle, buf->text, piece, memoblockoffset(m, to) + at) !=
             int64_t(piece))
      err = errorset(MSG_MEMOWRITE, tablepath(m));
    if (err) {
      memoblockfree(m, to, 0);
      lasterror = err;
      return err;
    }
    at += int64_t(piece);
  }
  memorefset(ref, to);
  memodefer(m, a);
  return 0;
}

int memofreevalue(MEMOFILE* m, uint32_t a) {
  if (!m || m->dbtstyle || a == 0) return 0;
  return memoblockfree(m, a, 0);
}

void memodefer(MEMOFILE* m, uint32_t a) {
  if (m && !m->dbtstyle && a != 0) m->pending.push_back(a);
}

int memopendingfree(MEMOFILE* m, bool sealed) {
  if (!m) return 0;
  size_t from = sealed ? 0 : m->sealed, to = sealed ? m->sealed : m->pending.size();
  int r = 0;
  // In block order, so that the values of one map page are freed under one load of it.
  std::vector<uint32_t> values(m->pending.begin() + std::ptrdiff_t(from), m->pending.begin() + std::ptrdiff_t(to));
  std::sort(values.begin(), values.end());
  for (size_t k = 0; k < values.size(); ++k) {
    int e = blockfree(m, values[k], 0, k + 1 == values.size());
    if (r == 0) r = e;
  }
  if (m->lockedpage >= 0) giveback(m);   // a failed last free left the page held
  m->pending.erase(m->pending.begin() + std::ptrdiff_t(from), m->pending.begin() + std::ptrdiff_t(to));
  if (sealed) m->sealed = 0;
  return r;
}

void memopendingseal(MEMOFILE* m) {
  if (m) m->sealed = m->pending.size();
}

void memopendingforget(MEMOFILE* m, bool sealed) {
  if (!m) return;
  size_t from = sealed ? 0 : m->sealed, to = sealed ? m->sealed : m->pending.size();
  m->pending.erase(m->pending.begin() + std::ptrdiff_t(from), m->pending.begin() + std::ptrdiff_t(to));
  if (sealed) m->sealed = 0;
}

void memopendingcancel(MEMOFILE* m, uint32_t a) {
  if (!m || a == 0) return;
  for (size_t k = m->pending.size(); k > m->sealed; --k)
    if (m->pending[k - 1] == a) {
      m->pending.erase(m->pending.begin() + std::ptrdiff_t(k - 1));
      return;
    }
}

void memobufgrow(MEMOBUF* buf, size_t n) {
  if (buf->capacity >= n && buf->text) return;
  buf->text = static_cast<char*>(memresize(buf->capacity ? buf->text : nullptr, n));
  buf->capacity = n;
}

// Before a record that may point at new blocks is written: the deferred map page and next-free
// cell written, and the file made durable.
int memosync(MEMOFILE* m) {
  if (!m || memoflush(m) != 0) return m ? lasterror : 0;
  int h = handle(m);
  if (h < 0 || !pfunsynced(h)) return 0;
  return pfdatasync(h) == 0 ? 0 : errorset(MSG_MEMOWRITE, tablepath(m));
}

int64_t memoblockoffset(const MEMOFILE* m, uint32_t a) { return int64_t(a) * m->blocksize; }
int memoblocksize(const MEMOFILE* m) { return m->blocksize; }
int blocksneeded(const MEMOFILE* m, int64_t n) { return int(n / m->blocksize + 1); }

bool askretry(const MEMOFILE* m, int msg) {
  std::string question = std::to_string(msg) + " " + tablepath(m);
  return pfask(question.c_str(), 0) == 1;
}

// ---- block-map pages

int mapload(MEMOFILE* m, int64_t g, int mode) { return loadpage(m, g, mode, nullptr); }

void mapnew(MEMOFILE* m, int64_t g) {
  uint8_t* page = pagebuffer(m);
  page[0] = 0x93;
  page[1] = 8;
  put32le(page + 2, uint32_t(m->blocksize));
  page[6] = page[7] = 'H';
  std::memset(page + 8, '0', size_t(m->groupsize - 8));
  m->cachedpage = m->lastpage = g;
}

int mapwrite(MEMOFILE* m, int mode) {
  if (m->cachedpage < 0 || !m->mappage) return 0;
  if (lazywrites(m) && mode != MAP_FLUSH) {
    m->mapdirty = true;
    return 0;
  }
  if (pfpwrite(m->ownhandle, m->mappage, size_t(m->groupsize), m->cachedpage * groupbytes(m)) !=
      int64_t(m->groupsize))
    return errorset(MSG_MEMOWRITE, tablepath(m));
  m->mapdirty = false;
  if (mode == MAP_RELEASE) mapunlock(m);
  return 0;
}

void mapunlock(MEMOFILE* m) {
  if (m->lockedpage < 0) return;
  int64_t g = m->lockedpage;
  m->lockedpage = -1;
  if (pfunlock(m->ownhandle, MEMOLOCK - g, 1) != 0) errorset(MSG_MEMOLOCK, tablepath(m));
}

int mapfindrun(const MEMOFILE* m, int c) {
  if (c <= 0 || !m->mappage) return 0;
  const uint8_t* page = m->mappage;
  int M = m->groupsize;
  for (int i = 8; i <= M - c;) {
    int k = 0;
    while (k < c && page[i + k] == '0') ++k;
    if (k == c) return i;
    i += k + 1;   // behind the used block that ended the free run
  }
  return 0;
}

bool mapcachevalid(const MEMOFILE* m) {
  return !m->owner || m->owner->exclusive || m->owner->tablelocked;
}
