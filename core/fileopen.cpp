// The shared file opener, the raw writer and the file error mapping.
#include "core/fileopen.h"

#include <cerrno>
#include <cstring>

#include "langcore/msgno.h"
#include "core/report.h"
#include "platform/pfile.h"

// Opens files with a share mode taken from the flags, writes raw bytes, and turns errno into
// message numbers. fileerror either reports the number or, while this process-wide cell is
// non-zero, stores it here; the stored number is itself non-zero, so silence lasts until
// fileerrorquietset(0).
static int g_quiet = 0;   // the quiet file-error cell

int fileopen(const char* name, int flags) {
  char buf[FILENAMEMAX];
  if (!name || std::strlen(name) >= sizeof buf) {   // would not fit: never open a cut name
    errno = name ? ENAMETOOLONG : ENOENT;
    return -1;
  }
  std::strcpy(buf, name);
  int share = 0;
  // The strictest mode is tried first and wins if several bits are set. 0x8042 splits into share
  // 0x40 and open mode 0x8002.
  for (int bit : {FO_DENYALL, FO_DENYWRITE, FO_DENYNONE}) {
    if (flags & bit) {
      share = bit;
      break;
    }
  }
  return pfopen(buf, flags & ~share, share);
}

int64_t filewrite(int h, const void* bytes, size_t n) {
  int64_t w = pfwrite(h, bytes, n);
  return w < 0 ? -1 : w;
}

int fileerrornum(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return MSG_NOTFOUND;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      return MSG_FILEINUSE;
    case EACCES:
    case EPERM:
    case EROFS:
      return MSG_NORIGHT;
    case EXDEV:
    case ENOSPC:
    case EDQUOT:
      return MSG_DISKERROR;
    case EMFILE:
    case ENFILE:
      return MSG_TOOMANYFILES;
    default:
      return MSG_FILEERROR;
  }
}

int fileerror(const char* name) {
  // errno is read before anything else here can change it.
  int num = fileerrornum(errno);
  if (g_quiet)
    g_quiet = num;
  else
    errorreport(num, name);
  return num;
}

int fileerrorquiet() { return g_quiet; }
void fileerrorquietset(int v) { g_quiet = v; }
