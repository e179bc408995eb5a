/* cutrec: a preload library that records, for the files of one folder (KST_CUTDIR), every
 * write, truncation, creation, sync, rename and removal a program makes, in order, into the log
 * file KST_CUTLOG, one line each (names relative to the folder; "." the folder itself):
 *   N name            a file made (open or creat with O_CREAT of a name not there)
 *   T name length     a truncation (ftruncate, or O_TRUNC at open: length 0)
 *   W name offset hex a write of those bytes at that offset
 *   S name            fsync or fdatasync of a file
 *   D                 fsync of the folder
 *   R from to         a rename
 *   U name            a removal
 * From the log a script rebuilds the folder as a power cut after any line can leave it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAXFD 4096

static char folder[PATH_MAX];
static size_t folderlen;
static int logfd = -1;
static char* names[MAXFD];   /* the folder's file each handle is open on, or null */

static ssize_t (*realwrite)(int, const void*, size_t);
static ssize_t (*realpwrite)(int, const void*, size_t, off_t);

static void start(void) {
  static int done;
  if (done) return;
  done = 1;
  realwrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  realpwrite = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
  const char* dir = getenv("KST_CUTDIR");
  const char* log = getenv("KST_CUTLOG");
  if (!dir || !log || !realpath(dir, folder)) return;
  folderlen = strlen(folder);
  int (*ropen)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = ropen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    logfd = fcntl(fd, F_DUPFD_CLOEXEC, 1000);   /* out of the program's way */
    close(fd);
  }
}

/* The name inside the folder of a path (its folder resolved), or null for anything else. */
static char* inside(int dirfd, const char* path) {
  start();
  if (logfd < 0 || !path) return NULL;
  char full[2 * PATH_MAX + 2], dir[PATH_MAX];
  if (path[0] == '/' || dirfd == AT_FDCWD) {
    if (path[0] == '/') snprintf(full, sizeof full, "%s", path);
    else if (getcwd(dir, sizeof dir)) snprintf(full, sizeof full, "%s/%s", dir, path);
    else return NULL;
  } else {
    return NULL;
  }
  char* slash = strrchr(full, '/');
  const char* base = slash + 1;
  *slash = 0;
  if (!realpath(full[0] ? full : "/", dir)) return NULL;
  if (strcmp(dir, folder) == 0) return strdup(*base ? base : ".");
  if (strcmp(base, "") == 0 || strcmp(base, ".") == 0) return NULL;
  char whole[2 * PATH_MAX + 2];
  snprintf(whole, sizeof whole, "%s/%s", dir, base);
  return strcmp(whole, folder) == 0 ? strdup(".") : NULL;
}

/* A change and its line are one step for all the processes writing the log: its order is the
 * order the changes were made in, stations of several processes included. A record lock of the
 * process's own (F_SETLKW), so that forked processes sharing the log's handle exclude each other. */
static void inorder(int on) {
  if (logfd < 0) return;
  int saved = errno;
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = on ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  while (fcntl(logfd, F_SETLKW, &fl) != 0 && errno == EINTR) {
  }
  errno = saved;
}

static int tracked(int fd) { return logfd >= 0 && fd >= 0 && fd < MAXFD && names[fd]; }

static void logline(const char* text) {
  size_t n = strlen(text), done = 0;
  while (done < n) {
    ssize_t w = realwrite(logfd, text + done, n - done);
    if (w <= 0) return;
    done += (size_t)w;
  }
}

static void logwrite(int fd, const void* buf, size_t n, off_t off) {
  if (fd < 0 || fd >= MAXFD || !names[fd] || n == 0) return;
  size_t len = strlen(names[fd]) + 48 + 2 * n;
  char* line = malloc(len);
  if (!line) return;
  int k = snprintf(line, len, "W %s %lld ", names[fd], (long long)off);
  static const char hex[] = "0123456789abcdef";
  const unsigned char* p = buf;
  for (size_t i = 0; i < n; i++) {
    line[k++] = hex[p[i] >> 4];
    line[k++] = hex[p[i] & 15];
  }
  line[k++] = '\n';
  line[k] = 0;
  logline(line);
  free(line);
}

static void logname(const char* op, const char* name, long long n, int withn) {
  char line[PATH_MAX + 64];
  if (withn) snprintf(line, sizeof line, "%s %s %lld\n", op, name, n);
  else snprintf(line, sizeof line, "%s %s\n", op, name);
  logline(line);
}

static int opened(int dirfd, const char* path, int flags, mode_t mode, int fd, int existed) {
  if (fd < 0 || fd >= MAXFD) return fd;
  free(names[fd]);
  names[fd] = NULL;
  char* name = inside(dirfd, path);
  if (!name) return fd;
  names[fd] = name;
  if ((flags & O_CREAT) && !existed) logname("N", name, 0, 0);
  else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) logname("T", name, 0, 1);
  (void)mode;
  return fd;
}

static int exists(int dirfd, const char* path) {
  struct stat st;
  return fstatat(dirfd, path, &st, 0) == 0;
}

#define OPENLIKE(fname, realname)                                                     \
  int fname(const char* path, int flags, ...) {                                       \
    mode_t mode = 0;                                                                  \
    if (flags & (O_CREAT | O_TMPFILE)) {                                              \
      va_list ap;                                                                     \
      va_start(ap, flags);                                                            \
      mode = va_arg(ap, mode_t);                                                      \
      va_end(ap);                                                                     \
    }                                                                                 \
    static int (*real)(const char*, int, ...);                                        \
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, realname);     \
    int existed = exists(AT_FDCWD, path);                                             \
    return opened(AT_FDCWD, path, flags, mode, real(path, flags, mode), existed);     \
  }
OPENLIKE(open, "open")
OPENLIKE(open64, "open64")

#define OPENATLIKE(fname, realname)                                                        \
  int fname(int dirfd, const char* path, int flags, ...) {                                 \
    mode_t mode = 0;                                                                       \
    if (flags & (O_CREAT | O_TMPFILE)) {                                                   \
      va_list ap;                                                                          \
      va_start(ap, flags);                                                                 \
      mode = va_arg(ap, mode_t);                                                           \
      va_end(ap);                                                                          \
    }                                                                                      \
    static int (*real)(int, const char*, int, ...);                                        \
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, realname);     \
    int existed = exists(dirfd, path);                                                     \
    return opened(dirfd, path, flags, mode, real(dirfd, path, flags, mode), existed);      \
  }
OPENATLIKE(openat, "openat")
OPENATLIKE(openat64, "openat64")

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < MAXFD) {
    free(names[fd]);
    names[fd] = NULL;
  }
  return real(fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
  start();
  if (!tracked(fd)) return realwrite(fd, buf, n);
  inorder(1);
  off_t at = lseek(fd, 0, SEEK_CUR);
  ssize_t w = realwrite(fd, buf, n);
  if (w > 0) logwrite(fd, buf, (size_t)w, at);
  inorder(0);
  return w;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  start();
  if (!tracked(fd)) return realpwrite(fd, buf, n, off);
  inorder(1);
  ssize_t w = realpwrite(fd, buf, n, off);
  if (w > 0) logwrite(fd, buf, (size_t)w, off);
  inorder(0);
  return w;
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }

static void logsync(int fd) {
  if (fd < 0 || fd >= MAXFD || !names[fd]) return;
  if (strcmp(names[fd], ".") == 0) logline("D\n");
  else logname("S", names[fd], 0, 0);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  start();
  if (!tracked(fd)) return real(fd);
  inorder(1);
  int r = real(fd);
  if (r == 0) logsync(fd);
  inorder(0);
  return r;
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  start();
  if (!tracked(fd)) return real(fd);
  inorder(1);
  int r = real(fd);
  if (r == 0) logsync(fd);
  inorder(0);
  return r;
}

int ftruncate(int fd, off_t len) {
  static int (*real)(int, off_t);
  if (!real) real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
  start();
  if (!tracked(fd)) return real(fd, len);
  inorder(1);
  int r = real(fd, len);
  if (r == 0 && tracked(fd)) logname("T", names[fd], (long long)len, 1);
  inorder(0);
  return r;
}
int ftruncate64(int fd, off_t len) { return ftruncate(fd, len); }

static void logrename(int fromdir, const char* from, int todir, const char* to) {
  char* a = inside(fromdir, from);
  char* b = inside(todir, to);
  if (a && b) {
    char line[2 * PATH_MAX + 8];
    snprintf(line, sizeof line, "R %s %s\n", a, b);
    logline(line);
  } else if (a) {
    logname("U", a, 0, 0);   /* moved out of the folder */
  }
  free(a);
  free(b);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int r = real(from, to);
  if (r == 0) logrename(AT_FDCWD, from, AT_FDCWD, to);
  return r;
}

int renameat(int fd1, const char* from, int fd2, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  int r = real(fd1, from, fd2, to);
  if (r == 0) logrename(fd1, from, fd2, to);
  return r;
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  int r = real(fd1, from, fd2, to, flags);
  if (r == 0) logrename(fd1, from, fd2, to);
  return r;
}

int unlink(const char* path) {
  static int (*real)(const char*);
  if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  char* name = inside(AT_FDCWD, path);
  int r = real(path);
  if (r == 0 && name) logname("U", name, 0, 0);
  free(name);
  return r;
}

int unlinkat(int dirfd, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (!real) real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  char* name = inside(dirfd, path);
  int r = real(dirfd, path, flags);
  if (r == 0 && name) logname("U", name, 0, 0);
  free(name);
  return r;
}
