// Process and environment built-ins: RUN and WRUN start other programs, ERRORLEVEL reads and
// sets the exit code, GETENV, MEMORY, PCOUNT, and the screen and printer built-ins that have
// nothing to do here (SAVESCREEN, RESTSCREEN, ISPRINTER).
#include <cstdlib>
#include <string>

#include "core/mem.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/process.h"

// RUN(command): the command through the command interpreter, waited for; 1 when it started.
// Arguments 2 and 3 are read and have no effect. The program's exit code stays the one
// ERRORLEVEL set: the started program's own is not taken over.
void birun() {
  const char* command;
  if (!argstr(1, command, "")) return;
  resultnum(runexec(command, 0, 1, 1, 0) ? 1 : 0);
}

// WRUN(command, mode 0): the program started directly (no shell); mode 1 waits for its end.
// A command beginning "TOL-" gets " -TOL" behind it. ERRORLEVEL is left as RUN leaves it.
void biwrun() {
  const char* arg;
  int32_t mode;
  if (!argstr(1, arg, "") || !argint(2, mode, 0)) return;
  std::string command = arg;
  std::string head = command.substr(0, 4);
  upperbig5(head.data());
  if (head == "TOL-") command += " -TOL";
  resultnum(runexec(command.c_str(), 1, mode == 1, mode == 1, 0) ? 1 : 0);
}

// ERRORLEVEL(code): a number sets the exit code's low byte; answers it as a signed byte.
void bierrorlevel() {
  if (argtype(1) == 'N') lang.errorlevel = numtoint(argnum(1)) & 0xFF;
  resultnum(int8_t(uint8_t(lang.errorlevel)));
}

void bigetenv() {
  const char* name;
  if (!argstr(1, name)) return;
  std::string n = name;
  upperbig5(n.data());
  const char* v = n.empty() ? nullptr : std::getenv(n.c_str());
  resulttext(v ? v : "");
}

void bimemory() { resultnum(freememkb()); }

void bipcount() { resultnum(intpstate.current ? intpstate.current->paramcount : 0); }

void bisavescreen() { resulttext(""); }

void biisprinter() { resultlog(true); }
