// KESTRA as a test starts it: a program in a folder with its environment, its exit code, a
// catalogue built by kstmkcat from module texts, a headless run with its screen dump.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testsupport.h"

// The programs and the system's data folder, as the build names them.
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

// Starts a program in dir with the environment added, its stderr into errfile: its process id.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const ENV& env,
            const std::string& errfile);
// Its exit code (128 + the signal; -1 killed after the seconds).
int waitexit(pid_t pid, int seconds = 60);
// The KESTRA program of an edition ("CDX", "MDX", "MTX").
std::string program(const std::string& edition);
// The catalogue of a test in t's folder "cat": SYSVAR and MAIN sources (UTF-8) and more files,
// built by kstmkcat with the message and syntax texts (words: more of its arguments).
void makecatalogue(const TempDir& t, const std::string& edition, const std::string& sysvar,
                   const std::string& main, const std::vector<std::pair<std::string, std::string>>& more = {},
                   const std::vector<std::string>& words = {});
// KESTRA headless in the catalogue with the command-line words and the environment added: its
// exit code, stderr and screen dump (KST_SCREENDUMP).
RESULT run(const TempDir& t, const std::string& edition, const std::vector<std::string>& words, ENV env);
