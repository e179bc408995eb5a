// Platform processes: posix_spawn with an argument vector, waits, and reaping of children that
// nobody waits for.
#include "platform/pproc.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<int> g_started;   // children not yet waited for

void reapended() {
  std::erase_if(g_started, [](int pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
  });
}

int exitcode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int pfspawn(const std::vector<std::string>& argv) {
  reapended();
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);   // no table, memo or lock handle
  pid_t pid = -1;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    errno = err;
    return -1;
  }
  g_started.push_back(pid);
  return pid;
}

// Polls rather than blocks, so that an event pump can run between the polls once there is one.
int pfwaitproc(int pid) {
  auto it = std::find(g_started.begin(), g_started.end(), pid);
  if (it == g_started.end()) return -1;
  g_started.erase(it);
  const timespec pause = {0, 5'000'000};
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return exitcode(status);
    if (r < 0 && errno != EINTR) return -1;
    nanosleep(&pause, nullptr);
  }
}
