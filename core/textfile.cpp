// Text files in the system's form: line reader, whole-file read, write and append.
#include "langcore/msgno.h"
#include "core/textfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fileopen.h"
#include "core/derived.h"
#include "core/machine.h"
#include "core/report.h"
#include "platform/freshfile.h"
#include "platform/pfile.h"
#include "platform/pui.h"

namespace {

constexpr char EOFMARK = 0x1A;
constexpr int APPENDLOCKWAIT = 3;   // seconds another appender may keep us waiting

// Closes the handle without disturbing the errno a caller is about to report.
void closekeeperrno(int h) {
  int e = errno;
  pfclose(h);
  errno = e;
}

bool writeall(int h, const std::string& bytes, int64_t off) {
  size_t done = 0;
  while (done < bytes.size()) {
    int64_t w = pfpwrite(h, bytes.data() + done, bytes.size() - done, off + int64_t(done));
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

bool readall(int h, char* buf, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    int64_t r = pfpread(h, buf + done, size_t(n - done), done);
    if (r < 0) return false;
    if (r == 0) break;   // cut short meanwhile: keep what is there
    done += r;
  }
  buf[done] = 0;
  return true;
}

}  // namespace

int filereadline(char* buf, int length, int h, const CORESET& set) {
  if (!buf || length <= 0) return 0;
  buf[0] = 0;
  int64_t pos = pfseek(h, 0, 1);
  if (pos < 0) return 0;
  int64_t n = pfread(h, buf, size_t(length - 1));
  if (n <= 0) {
    pfseek(h, pos, 0);
    return 0;
  }
  int used = int(n), len = int(n);
  if (static_cast<unsigned char>(buf[0]) == static_cast<unsigned char>(set.ffcode)) {
    used = len = 1;
  } else {
    for (int i = 0; i < int(n); i++) {
      if (buf[i] == '\n') {   // the break: LF, a CR before it dropped
        used = i + 1;
        len = (i > 0 && buf[i - 1] == '\r') ? i - 1 : i;
        break;
      }
      if (buf[i] == EOFMARK) {   // the end of the text (0 when the line would be empty)
        used = len = i;
        break;
      }
    }
  }
  buf[len] = 0;
  pfseek(h, pos + used, 0);
  return used;
}

int64_t filereadtext(const char* name, CTYPE& out) {
  ctypefree(out);
  int h = fileopen(name, FO_BINARY | FO_RDONLY | FO_DENYNONE);
  if (h < 0) {
    fileerror(name);
    return -1;
  }
  int64_t size = pfsize(h);
  if (size < 0) {
    closekeeperrno(h);
    fileerror(name);
    return -1;
  }
  if (size > TEXTFILEMAX) {
    pfclose(h);
    errorreport(MSG_TEXTLONG, name);
    return -1;
  }
  std::string buf(size_t(size) + 1, '\0');
  if (!readall(h, buf.data(), size)) {
    closekeeperrno(h);
    fileerror(name);
    return -1;
  }
  pfclose(h);
  if (char* end = std::strchr(buf.data(), EOFMARK)) *end = 0;
  ctypeset(out, buf.data());
  return int64_t(std::strlen(ctypetext(out)));
}

namespace {

// A name too long to create whole is refused, never cut (ENAMETOOLONG).
bool cutname(const char* name) {
  if (name && std::strlen(name) < size_t(FILENAMEMAX)) return true;
  errno = name ? ENAMETOOLONG : ENOENT;
  return false;
}

int createplain(const char* name) { return cutname(name) ? pfcreateplain(name, PF_DENYNONE) : -1; }

int writetext(const char* name, const char* text, bool derived) {
  int h = derived ? createplain(name) : filecreate(name);
  if (h < 0) {
    fileerror(name);
    return -1;
  }
  std::string bytes = text ? text : "";
  bytes += EOFMARK;
  if (!writeall(h, bytes, 0)) {
    closekeeperrno(h);
    fileerror(name);
    return -1;
  }
  pfclose(h);
  return 0;
}

// An existing file opened for an append.
int appendopen(const char* name, bool derived) {
  if (!derived || !name || std::strlen(name) >= size_t(FILENAMEMAX))
    return fileopen(name, FO_BINARY | FO_RDWR | FO_DENYNONE);
  return pfopenplain(name, PF_RDWR, PF_DENYNONE);
}

// What is at a derived name refused (a link, a pipe, a folder).
bool refusedkind(int err) { return err == ELOOP || err == EINVAL || err == EISDIR; }

}  // namespace

int filereplacebytes(const char* name, const std::string& bytes) {
  std::string temp = std::string(name) + ".$$$";
  int h = cutname(temp.c_str()) ? pfcreatefresh(temp.c_str(), PF_DENYNONE) : -1;
  if (h < 0) {
    fileerror(refusedkind(errno) || errno == EEXIST ? temp.c_str() : name);
    return -1;
  }
  bool ok = pfmodelike(h, name) == 0 && writeall(h, bytes, 0) && pfcommit(h) == 0;
  closekeeperrno(h);
  if (ok && pfreplace(temp.c_str(), name) != 0) ok = false;
  if (!ok) {
    int err = errno;
    pfremove(temp.c_str());
    errno = err;
    fileerror(name);
    return -1;
  }
  pfsyncdir(name);
  return 0;
}

namespace {

int appendtext(const char* name, const char* text, bool derived) {
  // An existing file is never truncated, also one another station makes meanwhile; O_EXCL
  // never follows a link.
  int h = appendopen(name, derived);
  if (h < 0 && errno == ENOENT && name && std::strlen(name) < size_t(FILENAMEMAX)) h = pfcreatenew(name, PF_DENYNONE);
  if (h < 0 && errno == EEXIST) h = appendopen(name, derived);
  if (h < 0) {
    bool refused = derived && refusedkind(errno);
    if (!refused && name && std::strstr(name, "ERROR.LOG")) textfilefatal("Can't Create ERROR.LOG !");
    fileerror(name);
    return -1;
  }
  if (locktimed(h, TEXTAPPENDLOCK, 1, APPENDLOCKWAIT) != 0) {   // two appenders never interleave
    errno = EACCES;
    closekeeperrno(h);
    fileerror(name);
    return -1;
  }
  int64_t size = pfsize(h);
  int64_t off = size;
  std::string bytes;
  if (size > 0) {   // a new record: CR LF in place of the 0x1A (or after the last byte)
    char last = 0;
    if (pfpread(h, &last, 1, size - 1) == 1 && last == EOFMARK) off = size - 1;
    bytes = "\r\n";
  }
  bytes += text ? text : "";
  bytes += EOFMARK;
  bool ok = size >= 0 && writeall(h, bytes, off);
  int e = errno;
  pfunlock(h, TEXTAPPENDLOCK, 1);
  pfclose(h);
  if (!ok) {
    errno = e;
    fileerror(name);
    return -1;
  }
  return 0;
}

}  // namespace

int filewritetext(const char* name, const char* text) { return writetext(name, text, false); }
int filewritederived(const char* name, const char* text) { return writetext(name, text, true); }
int fileappendtext(const char* name, const char* text) { return appendtext(name, text, false); }
int fileappendderived(const char* name, const char* text) { return appendtext(name, text, true); }

int filecreate(const char* name, int /*permission*/) {
  if (!cutname(name)) return -1;
  pfchmodwritable(name);
  return pfcreate(name, PF_DENYNONE);
}

static TEXTFATALHOOK g_fatalhook = nullptr;

TEXTFATALHOOK textfilefatalhook(TEXTFATALHOOK hook) {
  TEXTFATALHOOK previous = g_fatalhook;
  g_fatalhook = hook;
  return previous;
}

void textfilefatal(const char* text) {
  if (g_fatalhook) g_fatalhook(text);
  pfalert(text);
  std::exit(1);
}
