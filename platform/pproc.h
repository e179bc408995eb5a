// Platform processes: starting a program with an argument vector and waiting for it to end.
#pragma once
#include <string>
#include <vector>

// Starts argv[0] (sysprogram: a file name, or a bare name beside this program or on PATH,
// letters in either case) with the arguments (Big5, given to it in the locale's encoding), the
// current environment and directory; only the standard streams are inherited. The process id,
// or -1 with errno set when the program could not be started.
int pfspawn(const std::vector<std::string>& argv);

// Waits until the process ends: its exit code (128 + the signal number when a signal ended it),
// or -1 when it is not a child of ours. Processes started and never waited for are reaped as
// they end, at the next start.
int pfwaitproc(int pid);
