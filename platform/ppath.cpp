// System file names to Linux paths (the shared rule of syspath.h), directory queries, DOS
// wildcards and drives.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/pfile.h"
#include "platform/syspath.h"

// Each name becomes a Linux path first, and only that path reaches the POSIX calls; searches,
// wildcards and drive directories are left to the shared system layer. An empty path counts as a
// missing file in the queries, while the calls that change something turn it into errno ENOENT.
std::string pfpath(const char* name) { return syspath(name); }

bool pfexists(const char* name) {
  std::string p = pfpath(name);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

bool pfisdir(const char* name) {
  std::string p = pfpath(name);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int pfmkdir(const char* name) {
  std::string p = pfpath(name);
  if (p.empty()) {
    errno = ENOENT;
    return -1;
  }
  return mkdir(p.c_str(), 0777) == 0 ? 0 : -1;
}

int pfchmodwritable(const char* name) {
  std::string p = pfpath(name);
  struct stat st;
  if (p.empty()) {
    errno = ENOENT;
    return -1;
  }
  // lstat describes a link itself; stat would describe its target, and the chmod below would then
  // change that target.
  if (lstat(p.c_str(), &st) != 0) return -1;
  if ((st.st_mode & S_IWUSR) || !S_ISREG(st.st_mode)) return 0;   // never through a link
  // Mode 0444 becomes 0644: the mask drops the file type bits, and only the owner gains the right
  // to write.
  return chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? 0 : -1;
}

bool pfwildmatch(const char* pattern, const char* name) { return syswildmatch(pattern, name); }

std::vector<PFFOUND> pffindfiles(const char* pattern) {
  std::vector<PFFOUND> out;
  for (SYSFOUND& f : sysfind(pattern)) out.push_back({std::move(f.name), f.size, f.mtime});
  return out;
}

std::vector<std::string> pffind(const char* pattern) {
  std::vector<std::string> names;
  for (PFFOUND& f : pffindfiles(pattern)) names.push_back(std::move(f.name));
  return names;
}

uint64_t pfdiskfree(char drive) {
  std::string dir = drive ? sysdrivedir(drive) : std::string(".");
  struct statvfs vs;
  if (dir.empty() || statvfs(dir.c_str(), &vs) != 0) return 0;
  // Widened before multiplying: 2,000,000 free fragments of 4096 bytes are 8,192,000,000, more
  // than 32 bits hold.
  return uint64_t(vs.f_bavail) * uint64_t(vs.f_frsize);
}

bool pfdriveready(char drive) {
  std::string dir = drive ? sysdrivedir(drive) : std::string(".");
  struct stat st;
  return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), R_OK | X_OK) == 0;
}
