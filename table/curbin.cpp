// Binary fields by reference: the current-work-area file and buffer operations, BINREAD and
// BINWRITE with the compressed form, and BTYPE values to and from binary fields.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "langcore/msgno.h"
#include "core/fileopen.h"
#include "core/lzss.h"
#include "core/mem.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/dbffile.h"
#include "table/tablebytes.h"
#include "table/tableerr.h"

namespace {

// Clears lasterror and resolves the reference: the table and field, or null after the
// reference's message (135 or 137 with the reference).
WORKAREA* binref(const char* ref, int* i) {
  lasterror = 0;
  int area = 0;
  int r = fieldref(ref, &area, i);
  if (r != 0) {
    if (!lasterror) errorset(r, ref);
    return nullptr;
  }
  return arealist.slots[area];
}

bool readall(int h, uint8_t* to, int64_t n, int64_t off) {
  return n == 0 || pfpread(h, to, size_t(n), off) == n;
}

// Expands the compressed form at off (len bytes: "LZSS", N, stream) into a new block. Null
// for N = 0 (an empty value), and after a failure, which sets *failed (a stream that cannot
// be read, or ends or overflows before N bytes, is message 139).
GBLOCK* expandvalue(WORKAREA* w, int h, int64_t off, int64_t len, const uint8_t* head,
                    bool* failed) {
  const uint64_t n = get32le(head + 4);
  const int64_t streamlen = len - 8;
  *failed = n != 0;
  if (n == 0) return nullptr;
  if (n > lzssmaxout(size_t(streamlen))) {   // more than the stream can hold
    errorset(MSG_MEMOREAD, dbfpath(w));
    return nullptr;
  }
  GBLOCK* stream = gblocknew(size_t(streamlen));
  GBLOCK* out = stream ? gblocknew(size_t(n)) : nullptr;
  bool ok = out != nullptr;
  if (ok && (!readall(h, stream->bytes, streamlen, off + 8) ||
             lzssexpand(stream->bytes, size_t(streamlen), out->bytes, size_t(n)) != 0)) {
    errorset(MSG_MEMOREAD, dbfpath(w));
    ok = false;
  }
  gblockfree(stream);
  if (ok) {
    *failed = false;
    return out;
  }
  gblockfree(out);
  return nullptr;
}

}  // namespace

void fieldimport(const char* ref, const char* file) {
  int i = 0;
  if (WORKAREA* w = binref(ref, &i)) dbfbinimport(w, i, file);
}

void fieldexport(const char* ref, const char* file) {
  int i = 0;
  if (WORKAREA* w = binref(ref, &i)) dbfbinexport(w, i, file);
}

int fieldputbin(const char* ref, const void* bytes, int64_t n) {
  int i = 0;
  WORKAREA* w = binref(ref, &i);
  return w ? dbfbinput(w, i, bytes, n) : lasterror;
}

int fieldgetbin(const char* ref, int* handle, int64_t* offset, int64_t* length) {
  *length = 0;
  int i = 0;
  WORKAREA* w = binref(ref, &i);
  return w ? dbfbinlocate(w, i, handle, offset, length) : lasterror;
}

int binstorefile(const char* ref, const char* file) {
  int h = fileopen(file, FO_RDONLY | FO_DENYNONE | FO_BINARY);
  if (h < 0) {
    filefailed(file);   // a missing or refused file is told, never passed over
    return 1;
  }
  const int64_t n = pfsize(h);
  if (n <= 0) {
    if (n < 0) filefailed(file);
    pfclose(h);
    return n == 0 ? 2 : 1;
  }
  GBLOCK* raw = gblocknew(size_t(n));
  errno = 0;
  int status = !raw ? 3 : !readall(h, raw->bytes, n, 0) ? 5 : 0;
  if (status == 5) {
    if (errno == 0) errno = EIO;   // the file shrank under the read
    filefailed(file);
  }
  pfclose(h);
  if (status == 0 && n < BINPACKMIN) {
    status = fieldputbin(ref, raw->bytes, n) != 0 ? 6 : 0;
  } else if (status == 0) {
    GBLOCK* packed = gblocknew(4 + lzssbound(size_t(n)));
    int64_t k = -1;
    if (packed) k = lzsscompress(raw->bytes, size_t(n), packed->bytes + 4, packed->size - 4);
    if (k < 0) {
      status = 7;
    } else {
      std::memcpy(packed->bytes, "LZSS", 4);   // then N and the stream, from lzsscompress
      status = fieldputbin(ref, packed->bytes, 4 + k) != 0 ? 9 : 0;
    }
    gblockfree(packed);
  }
  gblockfree(raw);
  return status;
}

namespace {

// The field's value expanded into a new block, or null: *failed tells a failure (a damaged
// or unreadable value is message 139) from a field without a value.
GBLOCK* loadvalue(const char* ref, bool* failed) {
  *failed = true;
  int i = 0, h = -1;
  int64_t off = 0, len = 0;
  WORKAREA* w = binref(ref, &i);
  if (!w || dbfbinlocate(w, i, &h, &off, &len) != 0) return nullptr;
  if (len <= 0) {
    *failed = false;
    return nullptr;
  }
  uint8_t head[8];
  if (!readall(h, head, std::min<int64_t>(len, 8), off)) {
    errorset(MSG_MEMOREAD, dbfpath(w));
    return nullptr;
  }
  if (len >= 8 && std::memcmp(head, "LZSS", 4) == 0) {
    return expandvalue(w, h, off, len, head, failed);
  }
  GBLOCK* out = gblocknew(size_t(len));
  if (out && !readall(h, out->bytes, len, off)) {
    errorset(MSG_MEMOREAD, dbfpath(w));
    gblockfree(out);
    return nullptr;
  }
  *failed = out == nullptr;
  return out;
}

}  // namespace

GBLOCK* binloadvalue(const char* ref, int64_t* n) {
  bool failed;
  GBLOCK* g = loadvalue(ref, &failed);
  *n = g ? int64_t(g->size) : 0;
  return g;
}

bool binsavefile(const char* ref, const char* file) {
  bool failed;
  GBLOCK* g = loadvalue(ref, &failed);
  if (!g) return !failed;   // no value: nothing to write
  int h = pfcreate(file, PF_DENYNONE);
  bool ok = h >= 0;
  if (ok) {
    errno = 0;
    if (pfwrite(h, g->bytes, g->size) != int64_t(g->size)) {
      if (errno == 0) errno = ENOSPC;   // a short write with no error of its own
      ok = false;
    }
  }
  if (!ok) filefailed(file);   // a file that cannot be made or written is told
  if (h >= 0) pfclose(h);
  if (h >= 0 && !ok) pfremove(file);   // never a file cut short left behind
  gblockfree(g);
  return ok;
}

int btypeload(BTYPE& b, const char* ref) {
  btypeclear(b);
  int h = -1;
  int64_t off = 0, len = 0;
  int r = fieldgetbin(ref, &h, &off, &len);
  if (r != 0 || len == 0) return r;
  if (len > BTYPEMAX) return errorset(MSG_TEXTLONG, "_BTYPE");
  char* data = static_cast<char*>(memalloc(size_t(len)));
  if (!readall(h, reinterpret_cast<uint8_t*>(data), len, off)) {
    memfree(data);
    return errorset(MSG_MEMOREAD, "BTYPE");
  }
  b.data = data;
  b.length = int32_t(len);
  return 0;
}

int btypestore(const BTYPE& b, const char* ref) {
  if (!b.data || b.length <= 0) return 0;
  return fieldputbin(ref, b.data, b.length);
}
