// KESTRA started as a user starts it, for the program tests: a catalogue made by kstmkcat, the
// program run headless in its folder with keys and settings, its exit code, stderr and screen.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testsupport.h"

// The build's folders, set by the tests' CMakeLists.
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

// Starts a program in dir with the environment added, stderr into errfile; its process id.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const ENV& env,
            const std::string& errfile);
// Its exit code (128 + the signal of one killed), -1 when it had to be killed after seconds.
int waitexit(pid_t pid, int seconds = 60);
// The program of an edition ("CDX", "MDX", "MTX").
std::string program(const std::string& edition);
// The catalogue of a test in t/cat: SYSVAR and MAIN sources (UTF-8) and more files, built by
// kstmkcat with the words added.
void makecatalogue(const TempDir& t, const std::string& edition, const std::string& sysvar,
                   const std::string& main, const std::vector<std::pair<std::string, std::string>>& more = {},
                   const std::vector<std::string>& words = {});
// The program run headless in t/cat with the command-line words and the environment added
// (KST_KEYS ...): its exit code, stderr and last screen dump.
RESULT run(const TempDir& t, const std::string& edition, const std::vector<std::string>& words, ENV env);
