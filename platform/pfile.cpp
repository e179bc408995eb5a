// File handles on POSIX descriptors: opening with a share mode, reading and writing, byte-range
// locks and the wait for them in turn (plock.h), and the share-checked whole-file operations.
//
// Share modes are emulated with open-file-description read locks on four reserved bytes from
// PFLOCKLIMIT (2^40), above every offset the system locks:
//   OPEN      every handle
//   DENYALL   handles opened deny-all
//   WRITER    handles opened for writing
//   DENYWRITE handles opened deny-write
// An opener first takes its own bytes, then tests (F_OFD_GETLK, which ignores the handle's own
// locks) the bytes it conflicts with: everyone tests DENYALL, deny-all tests OPEN, a writer
// tests DENYWRITE, deny-write tests WRITER. Since each side takes before it tests, of two
// conflicting opens at least one sees the other; in a close race both may be refused, which
// the callers' retry covers. Only read locks are taken there, so read-only handles share too.
// Compatibility mode (share 0) behaves as deny-none.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/pclock.h"
#include "platform/freshfile.h"
#include "platform/pfile.h"
#include "platform/plock.h"
#include "platform/psync.h"

namespace {

enum : int64_t {
  SHAREOPEN = PFLOCKLIMIT,
  SHAREDENYALL = PFLOCKLIMIT + 1,
  SHAREWRITER = PFLOCKLIMIT + 2,
  SHAREDENYWRITE = PFLOCKLIMIT + 3,
};

struct RANGE {
  int64_t off, len;
};

struct PFHANDLE {
  std::vector<RANGE> locks;   // byte ranges this handle holds
  bool nolocks = false;       // its file system takes no byte-range locks
};

struct PFSTATE {
  std::unordered_map<int, PFHANDLE> handles;   // by descriptor
};
PFSTATE g;

struct FAULTSTATE {
  PFFAULT set;
  bool on = false;
  int64_t writes = 0;
  int64_t syncs = 0;
};
FAULTSTATE fault;

// Whether this sync of h fails (errno set then).
bool faultsync(int h) {
  if (!fault.on || (fault.set.handle >= 0 && fault.set.handle != h)) return false;
  if (++fault.syncs != fault.set.syncnth) return false;
  errno = EIO;
  return true;
}

// How many of n bytes at off the write may do before it fails (n when it does not fail);
// errno is set for the failure.
size_t faultallow(int h, size_t n, int64_t off) {
  if (fault.set.observer) fault.set.observer("write", h, nullptr);
  if (!fault.on || (fault.set.handle >= 0 && fault.set.handle != h)) return n;
  int64_t k = ++fault.writes;
  if (k == fault.set.killat) kill(getpid(), SIGKILL);
  if (fault.set.nth > 0 && (k == fault.set.nth || (fault.set.sticky && k > fault.set.nth))) {
    errno = ENOSPC;
    return 0;
  }
  if (fault.set.limit >= 0 && off + int64_t(n) > fault.set.limit) {
    errno = EFBIG;
    return off >= fault.set.limit ? 0 : size_t(fault.set.limit - off);
  }
  return n;
}

int fail(int err) {
  errno = err;
  return -1;
}

int setlock(int fd, short type, int64_t off, int64_t len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = len;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

// True when another open file holds a lock on the byte.
bool othersheld(int fd, int64_t off) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
}

// Takes the share bytes of the mode without testing for conflicts.
int sharebytes(int fd, bool write, int share) {
  if (setlock(fd, F_RDLCK, SHAREOPEN, 1) != 0) return -1;
  if (share == PF_DENYALL && setlock(fd, F_RDLCK, SHAREDENYALL, 1) != 0) return -1;
  if (write && setlock(fd, F_RDLCK, SHAREWRITER, 1) != 0) return -1;
  if (share == PF_DENYWRITE && setlock(fd, F_RDLCK, SHAREDENYWRITE, 1) != 0) return -1;
  return 0;
}

// The error of a lock call on a file system that takes no byte-range locks at all.
bool nolockfs(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

// Takes the share mode on a new descriptor: 0, or -1 with EACCES on a conflict. On a file
// system without byte-range locks no share mode can be kept: 0 with *none set.
int sharetake(int fd, bool write, int share, bool* none) {
  int err = EACCES;
  if (sharebytes(fd, write, share) != 0) {
    err = errno;
    if (nolockfs(err)) {
      *none = true;
      return 0;
    }
  } else {
    bool clash = othersheld(fd, SHAREDENYALL) || (share == PF_DENYALL && othersheld(fd, SHAREOPEN)) ||
                 (write && othersheld(fd, SHAREDENYWRITE)) || (share == PF_DENYWRITE && othersheld(fd, SHAREWRITER));
    if (!clash) return 0;
  }
  setlock(fd, F_UNLCK, SHAREOPEN, 4);
  return fail(err);
}

// Opens path and takes the share mode; the descriptor, or -1 with errno set. plain: a regular
// file only, a link at the name refused (ELOOP) and never followed, any other kind of file
// refused (a pipe or device never waited on).
int openshared(const std::string& path, int flags, bool write, int share, mode_t mode = 0666,
               bool plain = false, bool* none = nullptr) {
  bool unused = false;
  if (!none) none = &unused;
  *none = false;
  if (path.empty()) return fail(ENOENT);   // unmapped drive
  int fd = open(path.c_str(), flags | O_CLOEXEC | (plain ? O_NOFOLLOW | O_NONBLOCK : 0), mode);
  if (fd < 0) return -1;
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (!err && plain && !S_ISREG(st.st_mode)) err = EINVAL;
  if (!err && plain && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
  if (!err && sharetake(fd, write, share, none) != 0) err = errno;
  if (err) {
    close(fd);
    return fail(err);
  }
  return fd;
}

int sharemode(int share) {   // compatibility mode shares as deny-none
  return share == PF_DENYALL || share == PF_DENYWRITE ? share : PF_DENYNONE;
}

bool overlaps(const RANGE& r, int64_t off, int64_t len) { return r.off < off + len && off < r.off + r.len; }

}  // namespace

namespace {

int opened(const char* name, int mode, int share, bool plain) {
  bool write = (mode & 3) != PF_RDONLY;   // write-only opens read-write: share locks need read access
  bool none = false;
  int fd = openshared(pfpath(name), write ? O_RDWR : O_RDONLY, write, sharemode(share), 0, plain, &none);
  if (fd >= 0) g.handles[fd] = PFHANDLE{{}, none};
  return fd;
}

}  // namespace

int pfopen(const char* name, int mode, int share) { return opened(name, mode, share, false); }

int pfopenplain(const char* name, int mode, int share) { return opened(name, mode, share, true); }

namespace {

int create(const char* name, int share, bool plain, bool own) {
  // Exclusive first, so a file another handle has open is never cut under it; then the mode.
  bool none = false;
  int fd = openshared(pfpath(name), O_RDWR | O_CREAT, true, PF_DENYALL, own ? 0600 : 0666, plain, &none);
  if (fd < 0) return -1;
  share = sharemode(share);
  if ((own && fchmod(fd, 0600) != 0) || ftruncate(fd, 0) != 0 ||
      (!none && (sharebytes(fd, true, share) != 0 ||
                 (share != PF_DENYALL && setlock(fd, F_UNLCK, SHAREDENYALL, 1) != 0)))) {
    int err = errno;
    close(fd);
    return fail(err);
  }
  g.handles[fd] = PFHANDLE{{}, none};
  return fd;
}

}  // namespace

int pfcreate(const char* name, int share) { return create(name, share, false, false); }

int pfcreateplain(const char* name, int share) { return create(name, share, true, false); }

int pfcreateown(const char* name, int share) { return create(name, share, true, true); }

int pfcreatenew(const char* name, int share) {
  bool none = false;
  int fd = openshared(pfpath(name), O_RDWR | O_CREAT | O_EXCL, true, sharemode(share), 0666, false, &none);
  if (fd >= 0) g.handles[fd] = PFHANDLE{{}, none};
  return fd;
}

int pfcreatepathplain(const std::string& path) {
  int fd = openshared(path, O_RDWR | O_CREAT, true, PF_DENYNONE, 0666, true);
  if (fd < 0) return -1;
  if (ftruncate(fd, 0) == 0) return fd;
  int err = errno;
  close(fd);
  return fail(err);
}

int pfcreatefresh(const char* name, int share) {
  std::string path = pfpath(name);
  struct stat st;
  if (!path.empty() && lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(ELOOP);
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    int fd = openshared(path, O_RDONLY, false, PF_DENYALL, 0, true);   // nobody has it open
    if (fd < 0) return -1;
    int rc = unlink(path.c_str());
    int err = errno;
    close(fd);
    if (rc != 0) return fail(err);
  }
  return pfcreatenew(name, share);   // O_EXCL: a link planted meanwhile is not followed
}

namespace {
std::unordered_set<int> unsynced;   // handles written to since their last sync
}  // namespace

int pfclose(int h) {
  g.handles.erase(h);   // the descriptor's locks go with it
  unsynced.erase(h);
  return close(h) == 0 ? 0 : -1;
}

int64_t pfread(int h, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(h, static_cast<char*>(buf) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return int64_t(done);
}

int64_t pfwrite(int h, const void* buf, size_t n) {
  size_t done = 0;
  unsynced.insert(h);
  if (fault.on || fault.set.observer) {
    off_t pos = lseek(h, 0, SEEK_CUR);
    size_t allow = faultallow(h, n, pos < 0 ? 0 : int64_t(pos));
    if (allow < n) {
      int err = errno;
      if (allow > 0) (void)write(h, buf, allow);   // the part before the limit
      errno = err;
      return -1;
    }
  }
  while (done < n) {
    ssize_t w = write(h, static_cast<const char*>(buf) + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    done += size_t(w);
  }
  return int64_t(done);
}

int64_t pfpread(int h, void* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(h, static_cast<char*>(buf) + done, n - done, off_t(off + int64_t(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return int64_t(done);
}

int64_t pfpwrite(int h, const void* buf, size_t n, int64_t off) {
  size_t done = 0;
  unsynced.insert(h);
  if (fault.on || fault.set.observer) {
    size_t allow = faultallow(h, n, off);
    if (allow < n) {
      int err = errno;
      if (allow > 0) (void)pwrite(h, buf, allow, off_t(off));   // the part before the limit
      errno = err;
      return -1;
    }
  }
  while (done < n) {
    ssize_t w = pwrite(h, static_cast<const char*>(buf) + done, n - done, off_t(off + int64_t(done)));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    done += size_t(w);
  }
  return int64_t(done);
}

int64_t pfseek(int h, int64_t off, int origin) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return fail(EINVAL);
  off_t pos = lseek(h, off_t(off), whence[origin]);
  return pos < 0 ? -1 : int64_t(pos);
}

int64_t pfsize(int h) {
  struct stat st;
  return fstat(h, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool pfstamp(int h, PFSTAMP& out, bool* settled) {
  timespec now{};
  if (settled) *settled = false;
  // the clock first: a change after it gets a time of this tick or a later one
  bool clock = settled && clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;
  struct stat st;
  if (fstat(h, &st) != 0) return false;
  out.dev = uint64_t(st.st_dev);
  out.ino = uint64_t(st.st_ino);
  out.size = int64_t(st.st_size);
  out.sec = int64_t(st.st_mtim.tv_sec);
  out.nsec = int64_t(st.st_mtim.tv_nsec);
  if (clock)
    *settled = out.sec < int64_t(now.tv_sec) ||
               (out.nsec != 0 && out.sec == int64_t(now.tv_sec) && out.nsec < now.tv_nsec);
  return true;
}

int pftruncate(int h, int64_t len) {
  unsynced.insert(h);
  return ftruncate(h, off_t(len)) == 0 ? 0 : -1;
}

int pfcommit(int h) {
  if (fault.set.observer) fault.set.observer("commit", h, nullptr);
  if (faultsync(h) || fsync(h) != 0) return -1;
  unsynced.erase(h);
  return 0;
}

int pfdatasync(int h) {
  if (fault.set.observer) fault.set.observer("datasync", h, nullptr);
  if (faultsync(h) || fdatasync(h) != 0) return -1;
  unsynced.erase(h);
  return 0;
}

bool pfunsynced(int h) { return unsynced.count(h) > 0; }

namespace {
std::string bootchosen;
}

std::string pfbootid() {
  if (!bootchosen.empty()) return bootchosen;
  static const std::string id = [] {   // a process lives in one boot
    std::string b;
    if (!pfreadwhole("/proc/sys/kernel/random/boot_id", b)) return std::string();
    while (!b.empty() && (b.back() == '\n' || b.back() == ' ')) b.pop_back();
    return b;
  }();
  return id;
}

void pfbootset(const std::string& id) { bootchosen = id; }

bool pfreadwhole(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) bytes.append(buf, size_t(n));
  int err = errno;
  close(fd);
  if (n < 0) {
    errno = err;
    return false;
  }
  out = std::move(bytes);
  return true;
}

int pfsyncdir(const char* name) {
  std::string path = pfpath(name);
  if (path.empty()) return fail(ENOENT);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fault.set.observer) fault.set.observer("syncdir", -1, name);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  return rc == 0 ? 0 : fail(err);
}

void pffaultset(const PFFAULT& f) {
  fault.set = f;
  fault.on = f.nth > 0 || f.limit >= 0 || f.syncnth > 0 || f.killat > 0 || f.count;
  fault.writes = fault.syncs = 0;
}

void pffaultclear() { fault = FAULTSTATE(); }

int64_t pffaultwrites() { return fault.writes; }
int64_t pffaultsyncs() { return fault.syncs; }

int pflock(int h, int64_t off, int64_t len) {
  auto it = g.handles.find(h);
  if (it == g.handles.end()) return fail(EBADF);
  if (off < 0 || len <= 0 || off > PFLOCKLIMIT - len) return fail(EINVAL);   // 0 would mean "to the end"
  for (const RANGE& r : it->second.locks)
    if (overlaps(r, off, len)) return fail(EACCES);
  // Without byte-range locks only this handle's own ranges are kept, for its own checks.
  if (!it->second.nolocks && setlock(h, F_WRLCK, off, len) != 0) return fail(errno == EAGAIN ? EACCES : errno);
  it->second.locks.push_back({off, len});
  return 0;
}

int pfunlock(int h, int64_t off, int64_t len) {
  auto it = g.handles.find(h);
  if (it == g.handles.end()) return fail(EBADF);
  std::vector<RANGE>& held = it->second.locks;
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].off != off || held[i].len != len) continue;
    if (!it->second.nolocks && setlock(h, F_UNLCK, off, len) != 0) return -1;
    held.erase(held.begin() + std::ptrdiff_t(i));
    return 0;
  }
  return fail(ENOLCK);   // nothing held there
}

bool pfnolocks(int h) {
  auto it = g.handles.find(h);
  return it != g.handles.end() && it->second.nolocks;
}

bool pflockheld(int h, int64_t off, int64_t len) {
  auto it = g.handles.find(h);
  if (it == g.handles.end()) return false;
  for (const RANGE& r : it->second.locks)
    if (r.off == off && r.len == len) return true;
  return false;
}

// ---- waiting for a lock in turn (plock.h)

namespace {

// The signal that ends a blocked wait at its deadline, sent to the waiting thread alone; its
// handler does nothing, so the blocked call returns EINTR.
int wakesignal() { return SIGRTMIN + 7; }

void onwake(int) {}

// While it lives: wakesignal to this thread at `until` (monotonic ms) and every 10 ms after
// it, so a signal that lands just before the thread blocks is followed by another.
struct WAKETIMER {
  timer_t id{};
  bool armed = false;
  sigset_t before{};
  explicit WAKETIMER(int64_t until) {
    static std::once_flag once;
    std::call_once(once, [] {
      struct sigaction sa{};
      sa.sa_handler = onwake;
      sigemptyset(&sa.sa_mask);
      sigaction(wakesignal(), &sa, nullptr);   // no SA_RESTART: the blocked call returns
    });
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, wakesignal());
    pthread_sigmask(SIG_UNBLOCK, &s, &before);
    struct sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = wakesignal();
    ev._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &ev, &id) != 0) return;
    itimerspec at{};
    at.it_value = {time_t(until / 1000), long(until % 1000) * 1000000L};
    at.it_interval = {0, 10 * 1000000L};
    armed = timer_settime(id, TIMER_ABSTIME, &at, nullptr) == 0;
    if (!armed) timer_delete(id);
  }
  ~WAKETIMER() {
    if (armed) timer_delete(id);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
};

bool conflict(int err) { return err == EAGAIN || err == EACCES; }

// Blocks until the kernel grants the lock or the monotonic clock reaches `until`: 0, or -1
// (EACCES when the time ran out, another error at once).
int blockuntil(int fd, int64_t off, int64_t len, int64_t until) {
  if (setlock(fd, F_WRLCK, off, len) == 0) return 0;
  if (!conflict(errno)) return -1;
  WAKETIMER timer(until);
  if (!timer.armed) return fail(EACCES);
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = len;
  for (;;) {
    if (pfmonotonicms() >= until) return setlock(fd, F_WRLCK, off, len) == 0 ? 0 : fail(EACCES);
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) return 0;
    if (errno != EINTR) return conflict(errno) ? fail(EACCES) : -1;
  }
}

// In turn: the turnstile (behind the waiters before us), then the lock; the turnstile is given
// back once the lock came or PFTURNHOLD passed, and the wait goes on without it.
int waitinturn(int fd, int64_t off, int64_t len, int64_t ms) {
  const int64_t until = pfmonotonicms() + ms;
  const int64_t turn = off + PFTURNOFFSET;
  if (blockuntil(fd, turn, len, until) != 0) return -1;
  int r = blockuntil(fd, off, len, std::min(until, pfmonotonicms() + PFTURNHOLD));
  int err = errno;
  setlock(fd, F_UNLCK, turn, len);
  if (r != 0 && err == EACCES && pfmonotonicms() < until) return blockuntil(fd, off, len, until);
  errno = err;
  return r;
}

// With the fake clock nothing blocks: a try, the clock moved on by the wait, another try.
int fakewait(int fd, int64_t off, int64_t len, int64_t ms) {
  pfsleepms(int(std::min<int64_t>(ms, INT_MAX)));
  return setlock(fd, F_WRLCK, off, len) == 0 ? 0 : fail(EACCES);
}

}  // namespace

bool pfheldelsewhere(int h, int64_t off, int64_t len) {
  if (pfnolocks(h)) return false;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = len;
  return fcntl(h, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

int pflockwait(int h, int64_t off, int64_t len, int64_t ms) {
  auto it = g.handles.find(h);
  if (it == g.handles.end()) return fail(EBADF);
  if (off < 0 || len <= 0 || off > PFTURNOFFSET - len) return fail(EINVAL);
  for (const RANGE& r : it->second.locks)
    if (overlaps(r, off, len)) return fail(EACCES);   // this handle's own: no wait frees it
  if (it->second.nolocks) return pflock(h, off, len);
  // A handle that holds none of the file's locks queues behind the waiters, so that a holder
  // that gave its lock back and asks again lets them go first; one that holds some waits
  // without queueing, or it could wait for a waiter that waits for it. With nobody waiting, or
  // no wait allowed: a plain try first.
  const bool fresh = it->second.locks.empty();
  const bool queue = fresh && ms > 0 && pfheldelsewhere(h, off + PFTURNOFFSET, len);
  int r = queue ? fail(EACCES) : setlock(h, F_WRLCK, off, len);
  if (r != 0 && !conflict(errno)) return -1;
  if (r != 0 && ms <= 0) return fail(EACCES);
  if (r != 0 && pfmonotonicfake()) r = fakewait(h, off, len, ms);
  else if (r != 0) r = fresh ? waitinturn(h, off, len, ms) : blockuntil(h, off, len, pfmonotonicms() + ms);
  if (r != 0) return -1;
  it->second.locks.push_back({off, len});
  return 0;
}

int pfremove(const char* name) {
  std::string path = pfpath(name);
  int fd = openshared(path, O_RDONLY, false, PF_DENYALL);   // probe: nobody else has it open
  if (fd < 0) return -1;
  if (fault.set.observer) fault.set.observer("remove", -1, name);
  int rc = unlink(path.c_str());
  int err = errno;
  close(fd);
  return rc == 0 ? 0 : fail(err);
}

int pfreplace(const char* from, const char* to) {
  std::string src = pfpath(from), dst = pfpath(to);
  if (dst.empty()) return fail(ENOENT);
  int fd = openshared(src, O_RDONLY, false, PF_DENYALL);
  if (fd < 0) return -1;
  int td = -1;
  struct stat st;
  if (lstat(dst.c_str(), &st) == 0) {
    td = openshared(dst, O_RDONLY, false, PF_DENYALL);   // nobody else has the target open
    if (td < 0) {
      int err = errno;
      close(fd);
      return fail(err);
    }
  }
  if (fault.set.observer) fault.set.observer("rename", -1, from);
  int rc = rename(src.c_str(), dst.c_str());
  int err = errno;
  close(fd);
  if (td >= 0) close(td);
  return rc == 0 ? 0 : fail(err);
}

int pfmodelike(int h, const char* name) {
  std::string path = pfpath(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return fchmod(h, st.st_mode & 07777) == 0 ? 0 : -1;
}

int pfrename(const char* from, const char* to) {
  std::string src = pfpath(from), dst = pfpath(to);
  if (dst.empty()) return fail(ENOENT);
  struct stat st;
  bool dir = !src.empty() && stat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  int fd = dir ? -1 : openshared(src, O_RDONLY, false, PF_DENYALL);   // directories have no handles
  if (!dir && fd < 0) return -1;
  if (fault.set.observer) fault.set.observer("rename", -1, from);
  int rc = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {   // file system without no-replace
    rc = lstat(dst.c_str(), &st) == 0 ? fail(EEXIST) : rename(src.c_str(), dst.c_str());
  }
  int err = errno;
  if (fd >= 0) close(fd);
  return rc == 0 ? 0 : fail(err);
}
