// The memo file of a table: open, close and flush; value reads and writes come later.
#include "table/memo.h"

#include <cstring>

#include "core/fileopen.h"
#include "platform/pfile.h"
#include "table/tableerr.h"

namespace {

const char* tablepath(const MEMOFILE* m) { return m && m->owner ? ctypetext(m->owner->path) : ""; }

const char* memoext(bool dbtstyle, int kind) {
  switch (kind) {
    case 1: return dbtstyle ? ".BKT" : ".BKX";
    case 4: return ".$$$";
    case 6: return dbtstyle ? ".LBT" : ".LBX";
    default: return dbtstyle ? ".DBT" : ".DBX";
  }
}

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

CTYPE memofilename(const char* file, bool dbtstyle, int kind) {
  const char* f = file ? file : "";
  const char* base = f;
  for (const char* p = f; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  size_t n = dot ? size_t(dot - f) : std::strlen(f);
  CTYPE out = ctypeblank(uint32_t(n));
  if (n) std::memcpy(out.text, f, n);
  ctypecat(out, memoext(dbtstyle, kind));
  return out;
}

MEMOFILE* memoinit(WORKAREA* owner, const char* file, uint8_t format, int kind) {
  MEMOFILE* m = new MEMOFILE;
  m->owner = owner;
  m->dbtstyle = format == 0x83 || format == 0x8B;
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
  if (h < 0) return errorset(139, tname);
  if (m->dbtstyle) {
    m->dbthandle = h;
    return 0;
  }
  m->ownhandle = h;
  uint8_t head[8] = {};
  int64_t got = pfpread(h, head, sizeof head, 0);
  if (got < int64_t(sizeof head)) return errorset(139, tname);
  uint32_t b = get32(head + 2);
  if (head[0] != 0x93 || head[1] != 8 || b < 32 || b > 8191) return errorset(143, tname);
  m->blocksize = int(b);
  return 0;
}

void memoclose(MEMOFILE* m) {
  if (!m) return;
  if (m->ownhandle >= 0) pfclose(m->ownhandle);
  if (m->dbthandle >= 0) pfclose(m->dbthandle);
  m->ownhandle = m->dbthandle = -1;
}

void memofree(MEMOFILE* m) {
  memoclose(m);
  delete m;
}

int memocommit(MEMOFILE* m) {
  int h = m ? (m->dbtstyle ? m->dbthandle : m->ownhandle) : -1;
  if (h >= 0 && pfcommit(h) != 0) return errorset(140, tablepath(m));
  return 0;
}

int64_t memofilesize(const MEMOFILE* m) {
  int h = m ? (m->dbtstyle ? m->dbthandle : m->ownhandle) : -1;
  int64_t n = h >= 0 ? pfsize(h) : 0;
  return n > 0 ? n : 0;
}

int32_t memoget(MEMOFILE* m, const char* ref, MEMOBUF* buf) { return 0; }

bool memoput(MEMOFILE* m, char* ref, const char* text) {
  errorset(140, tablepath(m));
  return false;
}
