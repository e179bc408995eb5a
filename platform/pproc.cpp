// Platform processes: the shared program start (sysproc) and waits that poll.
#include "platform/pproc.h"

#include <sys/wait.h>

#include <cerrno>
#include <ctime>

#include "platform/sysproc.h"

namespace {

int exitcode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int pfspawn(const std::vector<std::string>& argv) { return sysspawn(argv); }

// Polls rather than blocks, so that an event pump can run between the polls once there is one.
int pfwaitproc(int pid) {
  if (!sysclaim(pid)) return -1;
  const timespec pause = {0, 5'000'000};
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return exitcode(status);
    if (r < 0 && errno != EINTR) return -1;
    nanosleep(&pause, nullptr);
  }
}
