#include "langcore/autoid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

std::string autoidfirst(int width) { return width < 1 ? "" : std::string(size_t(width - 1), '0') + "1"; }

bool autoidnext(std::string& counter, bool letters) {
  std::string c = counter;
  for (size_t i = c.size(); i-- > 0;) {
    char& ch = c[i];
    if (ch == '9') {
      if (letters) {
        ch = 'A';
        counter = c;
        return true;
      }
      ch = '0';
    } else if (ch == 'Z') {
      ch = '0';
    } else if (static_cast<unsigned char>(ch) < 'Z') {
      ch = char(ch + 1);
      counter = c;
      return true;
    } else {
      ch = '0';   // a byte above "Z" carries like "Z"
    }
  }
  return false;   // a carry out of the first character
}

namespace {

bool preadall(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// The write lock lk on the open file of fd, waited for up to ms milliseconds. The wait sits on
// the lock itself (F_OFD_SETLKW: the lock is ours as soon as its holder lets it go, however busy
// that holder is) in a thread of its own over a second descriptor of the same open file; a wait
// given up lets the lock go again the moment it comes, as that descriptor is the file's last.
bool lockwithin(int fd, struct flock lk, int ms) {
  if (::fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  if ((errno != EAGAIN && errno != EACCES) || ms <= 0) return false;
  int other = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (other < 0) return false;
  struct WAIT {
    std::mutex m;
    std::condition_variable cv;
    int state = 0;   // 0 waiting, 1 locked, 2 failed, 3 given up
  };
  auto w = std::make_shared<WAIT>();
  try {
    std::thread([w, other, lk]() mutable {
      int r;
      do r = ::fcntl(other, F_OFD_SETLKW, &lk);
      while (r != 0 && errno == EINTR);
      std::lock_guard<std::mutex> g(w->m);
      if (w->state == 0) w->state = r == 0 ? 1 : 2;
      ::close(other);   // the caller's descriptor keeps the file (and the lock) open, unless given up
      w->cv.notify_all();
    }).detach();
  } catch (...) {   // no thread to wait in
    ::close(other);
    return false;
  }
  std::unique_lock<std::mutex> g(w->m);
  w->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return w->state != 0; });
  if (w->state == 0) w->state = 3;
  return w->state == 1;
}

// A missing counter made in place where the share refuses hard links: created exclusively and
// locked as the takers lock it before its bytes are written. Results as autoidcreate.
int autoidcreatehere(const std::string& path, const std::string& first, off_t lockbytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_len = lockbytes;
  ::fcntl(fd, F_OFD_SETLK, &lk);   // no taker can have it yet
  bool ok = ::pwrite(fd, first.data(), first.size(), 0) == ssize_t(first.size()) && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (ok) return 1;
  ::unlink(path.c_str());   // never a counter of the wrong width
  errno = err;
  return -1;
}

// A missing counter: written whole under a name of its own, then linked in place (made in place
// where links are refused). 1 created, 0 another opener was first, -1 failed (errno set).
int autoidcreate(const std::string& path, const std::string& first, const AUTOIDPOLICY& policy, off_t lockbytes) {
  char tail[64];
  std::snprintf(tail, sizeof tail, ".new%ld-%lx", long(::getpid()), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&first)));
  std::string temp = path + tail;
  int tf = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (tf < 0) return -1;
  bool ok = ::pwrite(tf, first.data(), first.size(), 0) == ssize_t(first.size()) && ::fsync(tf) == 0;
  int err = errno;
  ::close(tf);
  int rc = ok && (policy.link ? policy.link : ::link)(temp.c_str(), path.c_str()) == 0 ? 1 : -1;
  if (ok && rc < 0) err = errno;
  ::unlink(temp.c_str());
  if (rc < 0 && ok && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK))
    return autoidcreatehere(path, first, lockbytes);
  if (rc < 0 && ok && err == EEXIST) return 0;
  errno = err;
  return rc;
}

}  // namespace

int autoidtake(const char* path, int width, bool letters, const AUTOIDPOLICY& policy, std::string& out,
               int& err) {
  out.clear();
  err = 0;
  std::string name = path ? path : "";
  int fd = -1;
  for (int round = 0; fd < 0 && round < 2; round++) {
    fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);   // a link at the name is refused
    if (fd >= 0 || errno != ENOENT) break;
    int made = autoidcreate(name, autoidfirst(width), policy, policy.lockbytes > 0 ? policy.lockbytes : width);
    if (made > 0) {
      out = autoidfirst(width);
      return AUTOIDOK;
    }
    if (made < 0) break;   // else another opener made it: open that one
  }
  if (fd < 0) {
    err = errno;
    return AUTOIDFILE;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return AUTOIDWIDTH;
  }
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = policy.lockbytes > 0 ? policy.lockbytes : width;
  if (!lockwithin(fd, lk, policy.tries * policy.waitms)) {
    ::close(fd);
    out.assign(size_t(width), ' ');
    return AUTOIDLOCKED;
  }
  // the size under the lock: a counter of another width is never counted on
  if (::fstat(fd, &st) != 0 || st.st_size != off_t(width)) {
    ::close(fd);
    return AUTOIDWIDTH;
  }
  std::string c(size_t(width), '0');
  if (!preadall(fd, c.data(), c.size())) {
    err = errno ? errno : EIO;
    ::close(fd);
    return AUTOIDFILE;
  }
  if (!autoidnext(c, letters)) {
    ::close(fd);
    return AUTOIDFULL;
  }
  bool ok = ::pwrite(fd, c.data(), c.size(), 0) == ssize_t(c.size()) && ::fsync(fd) == 0;
  if (!ok) err = errno ? errno : EIO;
  ::close(fd);   // the lock goes with the file
  if (!ok) return AUTOIDFILE;
  out = c;
  return AUTOIDOK;
}
