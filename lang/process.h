// Starting other programs: directly with an argument vector, or a shell command through the
// command interpreter (COMSPEC, else /bin/sh).
#pragma once
#include <string>
#include <vector>

#include "langcore/cmdline.h"

// The console's share of a wait for a program (null: nothing): the main window hidden before
// the wait (show false) and shown again after it (show true).
struct PROCHOOKS {
  void (*mainwindow)(bool show) = nullptr;
};
extern PROCHOOKS prochooks;

// Starts the command. direct: the command line split into words (cmdsplit, the rules of the
// command lines the system was written for) and run without a shell; with wait and
// hidemain set, waits until the program has ended. Otherwise the interpreter runs "-c" and the
// command (alone without one) and is always waited for. A program waited for runs with the
// main window hidden. hidden has no meaning here. True when
// the program was started.
bool runexec(const char* command, int direct, int wait, int hidemain, int hidden);

// Starts argv directly (pfspawn: argv[0] a file name in the system's form or a bare program name,
// the arguments Big5) and, with wait, waits until it ends. True when it was started.
bool runargv(std::vector<std::string> argv, int wait);
