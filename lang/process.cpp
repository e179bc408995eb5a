// Starting other programs: runargv and runexec.
#include "lang/process.h"

#include <cstdlib>

#include "platform/pproc.h"

// Starts programs through pfspawn and answers only whether the start worked; runexec turns a
// command line into an argument vector and hands it to runargv.
bool runargv(std::vector<std::string> argv, int wait) {
  int pid = pfspawn(argv);
  if (pid < 0) return false;
  if (wait) pfwaitproc(pid);
  return true;
}

PROCHOOKS prochooks;

bool runexec(const char* command, int direct, int wait, int hidemain, int /*hidden*/) {
  std::vector<std::string> argv;
  if (direct) {
    argv = cmdsplit(command ? command : "");
  } else {
    const char* comspec = std::getenv("COMSPEC");
    argv.push_back(comspec && *comspec ? comspec : "/bin/sh");
    if (command && *command) {
      argv.push_back("-c");
      argv.push_back(command);
    }
    wait = hidemain = 1;   // the interpreter is always waited for
  }
  bool hide = wait && hidemain && prochooks.mainwindow;
  // The window comes back whether or not the start worked, since runargv returns in both cases; a
  // program not waited for leaves it alone.
  if (hide) prochooks.mainwindow(false);
  bool started = runargv(std::move(argv), wait && hidemain);
  if (hide) prochooks.mainwindow(true);
  return started;
}
