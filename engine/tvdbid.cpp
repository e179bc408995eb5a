// AUTOID: the next value of a counter file shared by every context and program that counts in
// it. Bytes 0 to 4 stay locked from before the read until the file is closed; the lock belongs
// to this opening of the file (an open-file-description lock), so two contexts of one process
// exclude each other as two processes do.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/tvdb.h"
#include "langcore/keyrules.h"

namespace tv {

namespace {

// A waiting lock of the first five bytes: ten tries a second apart while another opener holds
// them; any other failure ends the tries at once.
bool lockfirst(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 5;
  for (int i = 0; i < 10; i++) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (i < 9) sleep(1);
  }
  return false;
}

// A new counter file, created whole: its first value is written to a file of its own that is
// then linked under the name, so no opener ever finds it short. False when another opener
// created it first (or it cannot be made: reported).
bool createcounter(THREADCTX* ctx, const std::string& name, const std::string& first) {
  std::string temp = name + ".new" + std::to_string(getpid()) + "-" +
                     std::to_string(reinterpret_cast<uintptr_t>(ctx));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    TV_CALL(ctx, fileerror)(ctx, name.c_str());
    return false;
  }
  bool written = ::write(fd, first.data(), first.size()) == ssize_t(first.size());
  ::close(fd);
  bool made = written && ::link(temp.c_str(), name.c_str()) == 0;
  int err = errno;
  ::unlink(temp.c_str());
  if (!made && err != EEXIST) {
    errno = err;
    TV_CALL(ctx, fileerror)(ctx, name.c_str());
  }
  return made;
}

}  // namespace

void dbautoid(THREADCTX* ctx) {
  std::string name = dbgiven(ctx, 1) ? argtext(ctx, 1) : "AUTOID.CFG";
  int width = dbgiven(ctx, 2) && argt(ctx, 2) == 'N' ? int(std::trunc(argnum(ctx, 2))) : 3;
  bool letters = !dbgiven(ctx, 3) || argtext(ctx, 3).rfind("T", 0) == 0;
  if (width < 1 || width > 20) {
    report(ctx, 122, "NUM<1 OR NUM>20");
    return setresult(ctx, "", 'C');
  }
  std::string value(size_t(width), ' ');
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::string first = std::string(size_t(width - 1), '0') + "1";
    if (createcounter(ctx, name, first)) return setresult(ctx, first.c_str(), 'C');
    fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return setresult(ctx, value.c_str(), 'C');
  }
  if (lockfirst(fd)) {
    std::string old(size_t(width), '0');
    ssize_t n = ::pread(fd, old.data(), old.size(), 0);
    if (n == ssize_t(old.size())) {
      std::string next = autoidnext(old, letters);
      if (::pwrite(fd, next.data(), next.size(), 0) == ssize_t(next.size())) value = next;
      else TV_CALL(ctx, fileerror)(ctx, name.c_str());
    }
  }
  ::close(fd);   // releases the lock
  setresult(ctx, value.c_str(), 'C');
}

}  // namespace tv
