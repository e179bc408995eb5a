// Another station for the tests: a process of its own (forked) that opens a table and holds the
// lock of one of its records until it is let go.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "table/arealist.h"
#include "table/cur.h"

struct OTHERSTATION {
  int up[2] = {-1, -1}, down[2] = {-1, -1};
  int pid = -1;
  bool holding = false;
  // open runs in the station: it opens the table, shared, in the current area.
  OTHERSTATION(const std::function<bool()>& open, int32_t rec) {
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid = fork();
    if (pid == 0) {
      bool ok = false;
      try {
        arealistreset();
        exclset(0);
        ok = open();
        curgoto(rec);
        ok = ok && currlock(0);
      } catch (...) {
      }
      char b = ok ? 'L' : 'X';
      (void)!write(up[1], &b, 1);
      if (ok) {
        (void)!read(down[0], &b, 1);
        curunlock();
        curclose();
      }
      _exit(ok ? 0 : 3);
    }
    char b = 0;
    holding = pid > 0 && read(up[0], &b, 1) == 1 && b == 'L';
  }
  OTHERSTATION(const OTHERSTATION&) = delete;
  OTHERSTATION& operator=(const OTHERSTATION&) = delete;
  // Lets go of the lock and waits until the station has ended.
  void release() {
    if (pid <= 0) return;
    (void)!write(down[1], "g", 1);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  ~OTHERSTATION() {
    release();
    for (int fd : {up[0], up[1], down[0], down[1]})
      if (fd >= 0) close(fd);
  }
};
