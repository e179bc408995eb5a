// Binary values in ".DBX" memo files: the memo-file operations (store from memory or a file,
// export, locate, copy) and the binary-field operations of a table's current record.
#include "table/binval.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "langcore/msgno.h"
#include "core/ctext.h"
#include "core/fileopen.h"
#include "core/mem.h"
#include "platform/pfile.h"
#include "table/dbffile.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

GBLOCK* gblocknew(size_t n) {
  GBLOCK* g = new (std::nothrow) GBLOCK;
  if (!g) return nullptr;
  g->bytes = static_cast<uint8_t*>(std::calloc(std::max<size_t>(n, 1), 1));
  if (!g->bytes) {
    delete g;
    return nullptr;
  }
  g->size = n;
  return g;
}

void gblockfree(GBLOCK* g) {
  if (!g) return;
  std::free(g->bytes);
  delete g;
}

namespace {

const char* memopath(const MEMOFILE* m) {
  return m->owner ? dbfpath(m->owner) : ctypetext(m->name);
}

// Binary values live only in an open ".DBX" file: true, or false after message 132.
bool ownstyle(MEMOFILE* m, const char* name) {
  if (m && !m->dbtstyle && m->ownhandle >= 0 && m->blocksize > 0) return true;
  errorset(MSG_BADTYPE, m ? memopath(m) : name);
  return false;
}

int64_t groupblocks(const MEMOFILE* m) { return int64_t(8) * m->blocksize; }

// Blocks of a value of length n in m: (n + 3) / B + 1, as an allocation count. No group holds
// 2^31 bytes, so memoalloc refuses every length past the 4-byte word as too many blocks.
int blockcount(const MEMOFILE* m, int64_t n) {
  return int(std::min<int64_t>((n + 3) / m->blocksize + 1, INT_MAX));
}

bool writeat(MEMOFILE* m, const void* bytes, size_t n, int64_t off) {
  return pfpwrite(m->ownhandle, bytes, n, off) == int64_t(n);
}

// Sets the reference to block a; the value it held before waits until the record is written.
int refreplace(MEMOFILE* m, char* ref, uint32_t a) {
  uint32_t old = memorefblock(ref);
  memorefset(ref, a);
  if (old != a) memodefer(m, old);
  return 0;
}

// Copies n bytes from s at soff to d at doff through buf, in pieces of MEMOCOPYMAX bytes. A
// failure is reported with the path of the file concerned and once more without a text.
int copybytes(MEMOFILE* s, int64_t soff, MEMOFILE* d, int64_t doff, int64_t n, MEMOBUF* buf) {
  memobufgrow(buf, MEMOCOPYMAX);
  for (int64_t done = 0; done < n;) {
    size_t piece = size_t(std::min<int64_t>(n - done, MEMOCOPYMAX));
    if (pfpread(s->ownhandle, buf->text, piece, soff + done) != int64_t(piece)) {
      errorset(MSG_MEMOREAD, memopath(s));
      return errorset(MSG_MEMOREAD);
    }
    if (!writeat(d, buf->text, piece, doff + done)) {
      errorset(MSG_MEMOWRITE, memopath(d));
      return errorset(MSG_MEMOWRITE);
    }
    done += int64_t(piece);
  }
  return 0;
}

// Blocks for a value of n bytes in m, below limit when it is not 0: 0 with the first block in
// *a (0 when none lies below the limit), or the error memoalloc reported.
int allocate(MEMOFILE* m, int64_t n, uint32_t limit, uint32_t* a) {
  if (int r = memoalloc(m, blockcount(m, n), limit, a); r != 0) return r;
  if (*a == 0 && limit == 0) return errorset(MSG_MEMOWRITE, memopath(m));
  return 0;
}

// The value at a (len bytes) copied into new blocks of t, below limit when it is not 0: 0 with
// the new block in *na (0 when no place was found below the limit), or the error.
int copyvalue(MEMOFILE* m, uint32_t a, int64_t len, MEMOFILE* t, uint32_t limit, MEMOBUF* buf,
              uint32_t* na) {
  if (int r = allocate(t, len, limit, na); r != 0 || *na == 0) return r;
  int r = copybytes(m, memoblockoffset(m, a), t, memoblockoffset(t, *na), len + 4, buf);
  if (r != 0) {
    memoblockfree(t, *na, 0);
    *na = 0;
  }
  return r;
}

}  // namespace

// ---- memo-file level

int memovaluelen(MEMOFILE* m, uint32_t a, int64_t* out) {
  *out = 0;
  if (!ownstyle(m, nullptr)) return MSG_BADTYPE;
  const int64_t per = groupblocks(m);
  const int64_t off = memoblockoffset(m, a);
  uint8_t word[4];
  if (a % per < 8 || pfpread(m->ownhandle, word, 4, off) != 4)
    return errorset(MSG_MEMOREAD, memopath(m));
  int64_t len = int32_t(get32le(word));
  // the value must fit its group and the file: a damaged length never sizes a buffer
  if (len <= 0 || int64_t(a % per) + (len + 3) / m->blocksize + 1 > per ||
      off + 4 + len > memofilesize(m))
    return errorset(MSG_MEMOREAD, memopath(m));
  *out = len;
  return 0;
}

int memovaluepos(MEMOFILE* m, uint32_t a, int* handle, int64_t* offset, int64_t* length) {
  *length = 0;
  int64_t len = 0;
  if (int r = memovaluelen(m, a, &len); r != 0) return r;
  *handle = m->ownhandle;
  *offset = memoblockoffset(m, a) + 4;
  *length = len;
  return 0;
}

int memoputbuffer(MEMOFILE* m, char* ref, const void* bytes, int64_t n) {
  if (n <= 0) return 0;
  if (!ownstyle(m, nullptr)) return MSG_BADTYPE;
  uint32_t a = 0;
  if (int r = allocate(m, n, 0, &a); r != 0) return r;
  // the length word and the data go as two writes: the caller's buffer is never touched
  uint8_t word[4];
  put32le(word, uint32_t(n));
  int64_t off = memoblockoffset(m, a);
  if (!writeat(m, word, 4, off) || !writeat(m, bytes, size_t(n), off + 4)) {
    errorset(MSG_MEMOWRITE, memopath(m));
    memoblockfree(m, a, 0);
    return MSG_MEMOWRITE;
  }
  return refreplace(m, ref, a);
}

namespace {

// The len bytes of the open file h into the value at block a: the pieces from the value's
// fifth byte, then the length word. 0, 139 (the file) or 140 (the memo file).
int importbytes(MEMOFILE* m, int h, const char* file, uint32_t a, int64_t len) {
  const int64_t off = memoblockoffset(m, a);
  char* piece = static_cast<char*>(memalloc(size_t(std::min<int64_t>(len, BINPIECE))));
  int r = 0;
  for (int64_t done = 0; done < len && r == 0;) {
    size_t n = size_t(std::min<int64_t>(len - done, BINPIECE));
    if (pfpread(h, piece, n, done) != int64_t(n)) r = errorset(MSG_MEMOREAD, file);
    else if (!writeat(m, piece, n, off + 4 + done)) r = errorset(MSG_MEMOWRITE, memopath(m));
    done += int64_t(n);
  }
  memfree(piece);
  uint8_t word[4];
  put32le(word, uint32_t(len));
  if (r == 0 && !writeat(m, word, 4, off)) r = errorset(MSG_MEMOWRITE, memopath(m));
  return r;
}

}  // namespace

int memoimportfile(MEMOFILE* m, char* ref, const char* file) {
  if (!ownstyle(m, nullptr)) return MSG_BADTYPE;
  int h = fileopen(file, FO_RDONLY | FO_DENYNONE | FO_BINARY);
  if (h < 0) return filefailed(file);
  const int64_t len = pfsize(h);
  uint32_t a = 0;
  int r = len < 0 ? errorset(MSG_MEMOREAD, file) : len == 0 ? 0 : allocate(m, len, 0, &a);
  if (r == 0 && a != 0) {
    r = importbytes(m, h, file, a, len);
    if (r != 0) memoblockfree(m, a, 0);
  }
  if (r == 0) r = refreplace(m, ref, a);   // an empty file: a blank reference
  pfclose(h);
  return r;
}

int memoexportfile(MEMOFILE* m, uint32_t a, const char* file) {
  int64_t len = 0;
  if (int r = memovaluelen(m, a, &len); r != 0) return r;
  int h = pfcreate(file, PF_DENYNONE);
  if (h < 0) return filefailed(file);
  const int64_t off = memoblockoffset(m, a) + 4;
  char* piece = static_cast<char*>(memalloc(size_t(std::min<int64_t>(len, BINPIECE))));
  int r = 0;
  for (int64_t done = 0; done < len && r == 0;) {
    size_t n = size_t(std::min<int64_t>(len - done, BINPIECE));
    if (pfpread(m->ownhandle, piece, n, off + done) != int64_t(n)) r = errorset(MSG_MEMOREAD, memopath(m));
    else if (pfwrite(h, piece, n) != int64_t(n)) r = errorset(MSG_MEMOWRITE, file);
    done += int64_t(n);
  }
  memfree(piece);
  pfclose(h);
  return r;
}

int memocopyvalue(MEMOFILE* m, MEMOFILE* t, char* dstref, const char* srcref, MEMOBUF* buf) {
  uint32_t a = memorefblock(srcref);
  if (a == 0) {
    memorefset(dstref, 0);
    return 0;
  }
  if (!ownstyle(t, nullptr)) return MSG_BADTYPE;
  int64_t len = 0;
  if (int r = memovaluelen(m, a, &len); r != 0) return r;
  uint32_t na = 0;
  if (t != m) {
    int r = copyvalue(m, a, len, t, 0, buf, &na);
    if (r == 0) memorefset(dstref, na);
    return r;
  }
  if (int r = copyvalue(m, a, len, m, a, buf, &na); r != 0) return r;
  if (na == 0) {   // no room below: the value stays
    if (dstref != srcref) memorefset(dstref, a);
    return 0;
  }
  memorefset(dstref, na);
  memodefer(m, a);   // freed once the record with the new reference is written
  return 0;
}

int memodupvalue(MEMOFILE* m, char* ref, MEMOBUF* buf) {
  uint32_t a = memorefblock(ref);
  if (a == 0) return 0;
  memorefset(ref, 0);   // never two records on one value
  int64_t len = 0;
  if (int r = memovaluelen(m, a, &len); r != 0) return r;
  uint32_t na = 0;
  int r = copyvalue(m, a, len, m, 0, buf, &na);
  if (r == 0) memorefset(ref, na);
  return r;
}

// ---- binary fields of the current record

namespace {

// The reference of binary field i in the current record into *at: 0 (with *at null when there
// is no current record) or the error.
int binfield(WORKAREA* w, int i, bool store, char** at) {
  *at = nullptr;
  if (i < 0 || i >= w->fieldcount) return errorsetcode(MSG_NOFIELD);
  const FIELDDESC& f = w->fields[i];
  int r = dbfnorecord(w) ? DBF_NORECORD : dbfreadrec(w, int32_t(w->recno));
  if (r != 0 && r != DBF_NORECORD) return r;
  if (f.type != 'B') return errorset(MSG_NOTBINARY, f.name);
  if (store && !dbfcanwrite(w)) return errorsetcode(MSG_NOTLOCKED, numtext(w->recno, 7));
  if (r == DBF_NORECORD) return 0;
  if (!ownstyle(w->memo, dbfpath(w))) return MSG_BADTYPE;
  *at = reinterpret_cast<char*>(w->recbuf) + f.offset;
  return 0;
}

// Writes field i when its reference changed from before, then frees the old value: 0 or the
// error.
int binfieldwrite(WORKAREA* w, int i, char* at, const char* before) {
  return dbfrefwrite(w, i, at, before);
}

}  // namespace

int dbfbinimport(WORKAREA* w, int i, const char* file) {
  char* at;
  if (int r = binfield(w, i, true, &at); r != 0 || !at) return r;
  char before[10];
  std::memcpy(before, at, 10);
  int r = memoimportfile(w->memo, at, file);
  int wr = binfieldwrite(w, i, at, before);
  return r != 0 ? r : wr;
}

int dbfbinput(WORKAREA* w, int i, const void* bytes, int64_t n) {
  char* at;
  if (int r = binfield(w, i, true, &at); r != 0 || !at) return r;
  char before[10];
  std::memcpy(before, at, 10);
  int r = memoputbuffer(w->memo, at, bytes, n);
  int wr = binfieldwrite(w, i, at, before);
  return r != 0 ? r : wr;
}

int dbfbinexport(WORKAREA* w, int i, const char* file) {
  char* at;
  if (int r = binfield(w, i, false, &at); r != 0 || !at) return r;
  uint32_t a = memorefblock(at);
  return a == 0 ? 0 : memoexportfile(w->memo, a, file);
}

int dbfbinlocate(WORKAREA* w, int i, int* handle, int64_t* offset, int64_t* length) {
  *length = 0;
  char* at;
  if (int r = binfield(w, i, false, &at); r != 0 || !at) return r;
  uint32_t a = memorefblock(at);
  return a == 0 ? 0 : memovaluepos(w->memo, a, handle, offset, length);
}

int64_t dbfbinsize(WORKAREA* w, int i) {
  char* at;
  if (binfield(w, i, false, &at) != 0 || !at) return 0;
  uint32_t a = memorefblock(at);
  int64_t len = 0;
  if (a != 0) memovaluelen(w->memo, a, &len);
  return len;
}
