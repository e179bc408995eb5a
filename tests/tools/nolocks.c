/* nolocks: a preload library that makes the files of one folder (KST_NOLOCKDIR) behave as on a
 * file system without byte-range locks: every lock, test or wait on a descriptor open on a file
 * there fails with ENOLCK (unlocks succeed: nothing is held). Other files lock as they do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int infolder(int fd) {
  const char* dir = getenv("KST_NOLOCKDIR");
  if (!dir || !*dir) return 0;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  size_t d = strlen(dir);
  while (d > 1 && dir[d - 1] == '/') d--;
  return strncmp(path, dir, d) == 0 && path[d] == '/';
}

static int locking(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW ||
         cmd == F_OFD_GETLK;
}

int fcntl(int fd, int cmd, ...) {
  static int (*real)(int, int, ...);
  if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (locking(cmd) && infolder(fd)) {
    struct flock* fl = (struct flock*)arg;
    if (cmd == F_GETLK || cmd == F_OFD_GETLK || fl->l_type != F_UNLCK) {
      errno = ENOLCK;
      return -1;
    }
    return 0;
  }
  return real(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) __attribute__((alias("fcntl")));
