// Kill -9 at a chosen file operation: killedat(k, body) runs body in a forked child that the
// file layer's fault hook kills at its k-th write, rename or commit.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/pfile.h"

namespace killat {
inline int target = 0;
inline int ops = 0;
inline void observer(const char* op, int, const char*) {
  if (std::strcmp(op, "write") != 0 && std::strcmp(op, "rename") != 0 && std::strcmp(op, "commit") != 0)
    return;
  if (++ops == target) raise(SIGKILL);
}
}  // namespace killat

// True when the child was killed; false when body ended before its k-th operation (no more
// places to kill at).
template <typename F>
bool killedat(int k, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    killat::target = k;
    killat::ops = 0;
    PFFAULT f;
    f.observer = killat::observer;
    pffaultset(f);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}
