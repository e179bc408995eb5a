// File, directory and memory built-ins. Everything runs inside the host's process: FOPEN's
// handles are numbers 1 to 254 of the context's own table (never the host's descriptors),
// MAKEDIR never changes the working directory, and PEEK, POKE and MEMCPY reach only the bytes
// of the argument values the engine holds. Also the AUTOID counter file and GETSTRU. Names are
// turned into Linux paths by the file-name rule KESTRA's file layer uses (platform/syspath.h);
// messages name a file as the program gave it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/tvint.h"
#include "langcore/apprules.h"
#include "langcore/autoid.h"
#include "langcore/textrules.h"
#include "platform/syspath.h"

namespace tv {

constexpr long IOMAX = 65530;       // the longest FREAD or FWRITE
constexpr long MEMOMAX = 65531;     // a whole-file read holds less

void outsidefree(Outside* o) {
  if (!o) return;
  for (int f : o->fds)
    if (f >= 0) ::close(f);
  for (void* l : o->libs)
    if (l) dlclose(l);
  delete o;
}

Outside& outside(THREADCTX* ctx) {
  Memvar* m = memvarof(ctx);
  if (!m->outside) m->outside = new Outside;
  return *m->outside;
}

namespace {

void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }
void text(THREADCTX* ctx, const std::string& s) { setresult(ctx, s.c_str(), 'C'); }
void logical(THREADCTX* ctx, bool b) { setresult(ctx, b ? "T" : "F", 'L'); }

long whole(THREADCTX* ctx, int i, long def = 0) {
  double x = std::trunc(argnum(ctx, i, double(def)));
  if (!(x == x)) return 0;
  return x > 1e15 ? long(1e15) : x < -1e15 ? long(-1e15) : long(x);
}

// The descriptor of FOPEN's handle in argument 1, or -1 after message 80 with name.
int handlefd(THREADCTX* ctx, const char* name) {
  long h = whole(ctx, 1);
  int fd = h >= 1 && h <= FILESMAX ? outside(ctx).fds[h] : -1;
  if (fd < 0) report(ctx, TVM_NUMRANGE, name);
  return fd;
}

bool writeall(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

long readfull(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return got ? long(got) : -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return long(got);
}

// The normal files a pattern matches (wild cards allowed); hidden files do not match.
std::vector<SYSFOUND> matches(const std::string& pattern) {
  std::vector<SYSFOUND> out;
  for (SYSFOUND& f : sysfind(pattern.c_str())) {
    struct stat st {};
    if (f.name[0] != '.' && ::stat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out.push_back(std::move(f));
  }
  return out;
}

// The whole file, cut at its first 0x1A; false after the failure was reported.
bool memoread(THREADCTX* ctx, const std::string& name, std::string& out) {
  int fd = ::open(syspath(name.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fileerrorreport(ctx, name.c_str(), errno);
    return false;
  }
  std::string all(size_t(MEMOMAX), '\0');
  long n = readfull(fd, all.data(), all.size());
  ::close(fd);
  if (n < 0) {
    fileerrorreport(ctx, name.c_str(), errno);
    return false;
  }
  if (n >= MEMOMAX) {
    report(ctx, TVM_TOOLONG, name);
    return false;
  }
  all.resize(size_t(n));
  out = all.substr(0, all.find('\x1A'));
  return true;
}

}  // namespace

void h_file(THREADCTX* ctx) {
  logical(ctx, checkargs(ctx, 1, "C", "FILE") && !matches(argtext(ctx, 1)).empty());
}

void h_fopen(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "FOPEN")) return number(ctx, -1);
  Outside& o = outside(ctx);
  int h = 1;
  while (h <= FILESMAX && o.fds[h] >= 0) h++;
  std::string name = argtext(ctx, 1);
  if (h > FILESMAX) {
    fileerrorreport(ctx, name.c_str(), EMFILE);
    return number(ctx, -1);
  }
  int fd = ::open(syspath(name.c_str()).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fileerrorreport(ctx, name.c_str(), errno);
    return number(ctx, -1);
  }
  o.fds[h] = fd;
  number(ctx, h);
}

void h_fclose(THREADCTX* ctx) {
  if (ctx->argc < 1 || argt(ctx, 1) != 'N') return report(ctx, TVM_BADARG, "FCLOSE");
  int fd = handlefd(ctx, "FLOSE()");
  if (fd < 0) return;
  ::close(fd);
  outside(ctx).fds[whole(ctx, 1)] = -1;
}

void h_fseek(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "NNN", "FSEEK")) return number(ctx, -1);
  long origin = whole(ctx, 3);
  int fd = origin >= 0 && origin <= 2 ? handlefd(ctx, "FSEEK()") : -1;
  if (fd < 0) {
    if (origin < 0 || origin > 2) report(ctx, TVM_NUMRANGE, "FSEEK()");
    return number(ctx, -1);
  }
  off_t at = ::lseek(fd, off_t(whole(ctx, 2)), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
  number(ctx, at < 0 ? -1 : double(at));
}

void h_ftell(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "FTELL")) return number(ctx, -1);
  int fd = handlefd(ctx, "FTELL()");
  off_t at = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
  number(ctx, at < 0 ? -1 : double(at));
}

// FREAD: count bytes into a text of count blanks (bytes not read stay blanks).
void h_fread(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "NN", "FREAD")) return text(ctx, "");
  long n = whole(ctx, 2);
  int fd = n <= IOMAX ? handlefd(ctx, "FREAD()") : -1;
  if (n > IOMAX) report(ctx, TVM_NUMRANGE, "FREAD()");
  if (fd < 0 || n <= 0) return text(ctx, "");
  std::string buf(size_t(n), ' ');
  long got = readfull(fd, buf.data(), buf.size());
  text(ctx, got > 0 ? buf : "");
}

// FWRITE: count bytes of the text (0: its length); never more than the text holds.
void h_fwrite(THREADCTX* ctx) {
  if (!checkargs(ctx, 3, "NCN", "FWRITE")) return number(ctx, 0);
  std::string s = argtext(ctx, 2);
  long n = whole(ctx, 3);
  if (n == 0) n = long(s.size());
  int fd = n <= IOMAX && n <= long(s.size()) && n >= 0 ? handlefd(ctx, "FWRITE()") : -1;
  if (n > IOMAX || n > long(s.size()) || n < 0) report(ctx, TVM_NUMRANGE, "FWRITE()");
  if (fd < 0) return number(ctx, 0);
  long done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, s.data() + done, size_t(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += w;
  }
  number(ctx, double(done));
}

void h_memoread(THREADCTX* ctx) {
  std::string out;
  if (checkargs(ctx, 1, "C", "MEMOREAD") && !memoread(ctx, argtext(ctx, 1), out)) out.clear();
  text(ctx, out);
}

// MEMOWRITE: the text and one 0x1A. An existing file is replaced by a whole copy written
// beside it, so a failed write leaves the old file as it was.
void h_memowrite(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "MEMOWRITE")) return;
  std::string name = argtext(ctx, 1), body = argtext(ctx, 2) + '\x1A';
  std::string path = syspath(name.c_str());
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  std::string tmp = exists ? path + ".~tvXXXXXX" : path;   // a name of its own for every writer
  int fd = exists ? ::mkostemp(tmp.data(), O_CLOEXEC)
                  : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fileerrorreport(ctx, name.c_str(), path.empty() ? ENOENT : errno);
  bool ok = (!exists || ::fchmod(fd, st.st_mode & 07777) == 0) && writeall(fd, body.data(), body.size()) &&
            ::fsync(fd) == 0;
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && (!exists || ::rename(tmp.c_str(), path.c_str()) == 0)) return;
  err = errno ? errno : err;
  ::unlink(tmp.c_str());
  fileerrorreport(ctx, name.c_str(), err);
}

// MEMOAPPE: CR LF over the file's end mark (behind its last byte when that is no end mark:
// no text is overwritten), then the text and 0x1A; a missing file is created.
void h_memoappe(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "MEMOAPPEND")) return;
  std::string name = argtext(ctx, 1), body = argtext(ctx, 2) + '\x1A';
  std::string path = syspath(name.c_str());
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fileerrorreport(ctx, name.c_str(), errno);
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = 0;
    bool mark = ::pread(fd, &last, 1, size - 1) == 1 && last == '\x1A';
    body = "\r\n" + body;
    ::lseek(fd, mark ? size - 1 : size, SEEK_SET);
  }
  bool ok = size >= 0 && writeall(fd, body.data(), body.size()) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 || !ok) fileerrorreport(ctx, name.c_str(), err ? err : errno);
}

void h_delfile(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "DELFILE")) return;
  for (const SYSFOUND& f : matches(argtext(ctx, 1))) ::unlink(f.path.c_str());
}

// MAKEDIR: the directory and every missing parent; the working directory stays.
void h_makedir(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "MAKEDIR")) return;
  std::string path = argtext(ctx, 1);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.size() <= 2) return;
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return fileerrorreport(ctx, part.c_str(), errno);
  }
}

// GETDIR(pattern, names, dates, sizes): element k of each array for the k-th normal file.
void h_getdir(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CA", "GETDIR")) return;
  Array* names = static_cast<Array*>(argv(ctx)[2]);
  Array* dates = argt(ctx, 3) == 'A' ? static_cast<Array*>(argv(ctx)[3]) : nullptr;
  Array* sizes = argt(ctx, 4) == 'A' ? static_cast<Array*>(argv(ctx)[4]) : nullptr;
  std::string pattern = argtext(ctx, 1);
  std::string dir = pattern.substr(0, sysdirpartend(pattern));
  std::vector<SYSFOUND> files = matches(pattern);
  for (size_t k = 0; k < files.size() && k <= size_t(ARRAYMAX); k++) {
    arraysetstr(ctx, names, long(k), (dir + files[k].name).c_str());
    if (dates) {
      struct tm t {};
      time_t when = files[k].mtime;
      localtime_r(&when, &t);
      char b[16];
      std::snprintf(b, sizeof b, "%2d/%2d/%4d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
      arraysetstr(ctx, dates, long(k), b);
    }
    if (sizes) arraysetstr(ctx, sizes, long(k), numtobuf(double(files[k].size), 12, 0).c_str());
  }
}

// One file system: every drive letter names it.
void h_diskspace(THREADCTX* ctx) {
  struct statvfs v {};
  number(ctx, ::statvfs(".", &v) == 0 ? double(v.f_bavail) * double(v.f_frsize) : 0);
}

void h_isready(THREADCTX* ctx) {
  struct stat st {};
  logical(ctx, ::stat(".", &st) == 0);
}

void h_copyfile(THREADCTX* ctx) {
  if (!checkargs(ctx, 2, "CC", "COPYFILE")) return logical(ctx, false);
  std::string flag = ctx->argc >= 4 ? argtext(ctx, 4) : "T";
  uint8_t r = TV_CALL(ctx, hostcopyfile)(ctx, argtext(ctx, 1).c_str(), argtext(ctx, 2).c_str(),
                                         uint8_t(whole(ctx, 3)), !flag.empty() && flag[0] == 'T');
  logical(ctx, r != 0);
}

// ---------------------------------------------------------------- memory of argument values

namespace {

// The bytes of argument i's value that the engine holds: a text's bytes, a number's 8, a
// date's 8 and a logical's 1; handles and arrays are not the engine's memory.
size_t valuebytes(THREADCTX* ctx, int i, unsigned char** p) {
  *p = i <= ctx->argc ? static_cast<unsigned char*>(argv(ctx)[i]) : nullptr;
  if (!*p) return 0;
  switch (argt(ctx, i)) {
    case 'C': return std::strlen(reinterpret_cast<char*>(*p));
    case 'N': case 'D': return 8;
    case 'L': return 1;
    default: return 0;
  }
}

// A missing argument is 121, an offset or byte that is no number 92.
bool memargs(THREADCTX* ctx, int n, const char* name) {
  if (ctx->argc < n) {
    report(ctx, TVM_BADARG, name);
    return false;
  }
  for (int i = 2; i <= n; i++) {
    if (argt(ctx, i) != 'N') {
      report(ctx, TVM_NOTNUMBER, name);
      return false;
    }
  }
  return true;
}

}  // namespace

void h_peek(THREADCTX* ctx) {
  if (!memargs(ctx, 2, "PEEK()")) return number(ctx, 0);
  unsigned char* p;
  size_t n = valuebytes(ctx, 1, &p);
  int byte = 0;
  if (!areapeek(p, n, whole(ctx, 2), &byte)) report(ctx, TVM_NOTNUMBER, "PEEK()");
  number(ctx, byte);
}

void h_poke(THREADCTX* ctx) {
  if (!memargs(ctx, 3, "POKE()")) return;
  unsigned char* p;
  size_t n = valuebytes(ctx, 1, &p);
  if (!areapoke(p, n, whole(ctx, 2), whole(ctx, 3))) report(ctx, TVM_NOTNUMBER, "POKE()");
}

void h_memcpy(THREADCTX* ctx) {
  if (ctx->argc < 3 || argt(ctx, 3) != 'N') {
    return report(ctx, ctx->argc < 3 ? TVM_BADARG : TVM_NOTNUMBER, "MEMCPY()");
  }
  unsigned char *to, *from;
  size_t nt = valuebytes(ctx, 1, &to), nf = valuebytes(ctx, 2, &from);
  long n = whole(ctx, 3);
  if (n < 0 || size_t(n) > nt || size_t(n) > nf) return report(ctx, TVM_NOTNUMBER, "MEMCPY()");
  std::memmove(to, from, size_t(n));
}

// ---------------------------------------------------------------- AUTOID and GETSTRU

// AUTOID(file, width, letters): the counter file's next value (langcore/autoid.h); bytes 0 to
// 4 stay locked from before the read until the file is closed, ten attempts a second apart.
void h_autoid(THREADCTX* ctx) {
  std::string name = ctx->argc >= 1 && argt(ctx, 1) == 'C' ? argtext(ctx, 1) : "AUTOID.CFG";
  long w = ctx->argc >= 2 ? whole(ctx, 2) : 3;
  if (w < 1 || w > 20) {
    report(ctx, TVM_TYPEMISMATCH, "NUM<1 OR NUM>20");
    return text(ctx, "");
  }
  std::string mode = ctx->argc >= 3 ? argtext(ctx, 3) : "T";
  bool letters = !mode.empty() && mode[0] == 'T';
  std::string value;
  int err = 0;
  int rc = autoidtake(name.c_str(), int(w), letters, AUTOIDPOLICY{5, 10, 1000}, value, err);
  if (rc == AUTOIDFILE) fileerrorreport(ctx, name.c_str(), err);
  if (rc == AUTOIDWIDTH) report(ctx, TVM_FILEERROR, name.c_str());
  if (rc == AUTOIDFULL) report(ctx, TVM_NUMRANGE, name.c_str());
  text(ctx, value);
}

void h_getstru(THREADCTX* ctx) {
  if (argt(ctx, 1) != 'A' || !argv(ctx)[1]) return report(ctx, TVM_NOTARRAY, "GETSTRU");
  Array* a = static_cast<Array*>(argv(ctx)[1]);
  TVHANDLE area = TV_CALL(ctx, hostarea)(ctx, ctx->curalias ? ctx->curalias : "");
  const char* s = TV_CALL(ctx, hoststructure)(ctx, area);
  std::string stru = s ? s : "";
  arrayclear(a);
  long k = 0;
  for (const std::string& line : textsplitlines(stru, std::string::npos)) {
    if (k > ARRAYMAX) {
      report(ctx, TVM_TOOLONG, "ARRAY");
      break;
    }
    Array* row = arraynew();
    arrayadopt(ctx, a, k++, row);
    long j = 0;
    size_t at = 0;
    for (size_t c; j <= ARRAYMAX; at = c + 1) {
      c = line.find(',', at);
      arraysetstr(ctx, row, j++, line.substr(at, c == std::string::npos ? c : c - at).c_str());
      if (c == std::string::npos) break;
    }
  }
}

}  // namespace tv
