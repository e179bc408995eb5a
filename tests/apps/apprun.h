// KESTRA run as a user runs it, for the program tests: a catalogue made by kstmkcat from source
// texts, the program started headless in its folder with keys in the environment, its exit
// code, its error output and the screen it left.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testsupport.h"

// Where the programs, the catalogue builder and the shipped data are (set by the build).
#ifndef KSTBIN
#define KSTBIN "."
#endif
#ifndef KSTMKCAT
#define KSTMKCAT "kstmkcat"
#endif
#ifndef KST_DATADIR
#define KST_DATADIR "data"
#endif

using ENV = std::map<std::string, std::string>;

struct RESULT {
  int code = -1;
  std::string err, screen;
};

// Starts a program in dir with the environment added; answers its process id.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const ENV& env,
            const std::string& errfile);
// Its exit code (128 + the signal), -1 after it was killed for taking longer than seconds.
int waitexit(pid_t pid, int seconds = 60);
// The KESTRA program of an edition ("CDX", "mdx" ...).
std::string program(const std::string& edition);
// The catalogue of a test in t's folder "cat": SYSVAR and MAIN sources (UTF-8) and more files,
// built by kstmkcat with its further words.
void makecatalogue(const TempDir& t, const std::string& edition, const std::string& sysvar,
                   const std::string& main, const std::vector<std::pair<std::string, std::string>>& more = {},
                   const std::vector<std::string>& words = {});
// KESTRA headless in t's catalogue with the words and the environment added (KST_KEYS ...);
// the screen it leaves is dumped.
RESULT run(const TempDir& t, const std::string& edition, const std::vector<std::string>& words, ENV env);
