// The terminal's bell (see sysbell.h).
#include "platform/sysbell.h"

#include <fcntl.h>
#include <unistd.h>

// Opens the terminal afresh for each call, with O_NOCTTY so that this never acquires a controlling
// terminal.
bool sysbell() {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool rang = write(fd, "\a", 1) == 1;
  close(fd);
  return rang;
}
