// Starting programs: the one rule of both runtimes (KESTRA and the script engine).
//
// An argument vector in the system's form: argv[0] names the program, the rest are texts in
// Big5 that reach the program in the encoding of the user's locale (UTF-8 for a locale of plain
// ASCII). No shell is involved. Libc only; any thread may call.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Linux path of a program. A name with "\", "/" or a drive is a file name (syspath). A bare name
// is looked up in the folder of the running program, then in each folder of PATH: as given,
// else equal but for ASCII case, so "TOL-VEN" finds tol-ven. Empty when no executable file is
// found.
std::string sysprogram(std::string_view name);

// A text in Big5 in the locale's encoding; what does not convert becomes "?".
std::string syslocal(std::string_view big5);

// Starts the program with the current environment and directory; only the standard streams
// are inherited. The process id, or -1 with errno set. A child nobody waits for is reaped at a
// later start.
int sysspawn(const std::vector<std::string>& argv);

// Opens a document (a system name, as syspath reads it) in the application the desktop gives
// its kind: xdg-open on PATH, started as sysspawn starts a program. The process id, or -1 with
// errno set.
int sysopen(std::string_view document);

// Takes a child of sysspawn off the reaping list, for the caller to wait for: false when it is
// not one.
bool sysclaim(int pid);
