// Starting other programs: the command-line splitter and runexec.
#include "lang/process.h"

#include <cstdlib>

#include "core/big5cut.h"
#include "platform/pfile.h"
#include "platform/pproc.h"

namespace {

// A program named in the system's form ("\" separators, a drive) goes through the file layer's
// mapping; a bare name is looked up on PATH.
std::string programpath(const std::string& name) {
  bool systemform = name.find('\\') != std::string::npos || (name.size() >= 2 && name[1] == ':');
  return systemform ? pfpath(name.c_str()) : name;
}

}  // namespace

std::vector<std::string> cmdsplit(const char* line) {
  std::vector<std::string> words;
  const char* p = line ? line : "";
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) return words;
    std::string word;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (big5lead(*p) && p[1]) {
        word.append(p, 2);
        p += 2;
      } else if (*p == '\\') {
        size_t n = 0;
        while (p[n] == '\\') n++;
        if (p[n] == '"') {
          word.append(n / 2, '\\');
          p += n;
          if (n % 2) word += *p++;   // an escaped quote
        } else {
          word.append(n, '\\');
          p += n;
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {
          word += '"';
          p += 2;
        } else {
          quoted = !quoted;
          p++;
        }
      } else {
        word += *p++;
      }
    }
    words.push_back(std::move(word));
  }
}

bool runargv(std::vector<std::string> argv, int wait, int* exitcode) {
  if (exitcode) *exitcode = -1;
  if (!argv.empty()) argv[0] = programpath(argv[0]);
  int pid = pfspawn(argv);
  if (pid < 0) return false;
  if (wait) {
    int code = pfwaitproc(pid);
    if (exitcode) *exitcode = code;
  }
  return true;
}

PROCHOOKS prochooks;

bool runexec(const char* command, int direct, int wait, int hidemain, int /*hidden*/,
             int* exitcode) {
  std::vector<std::string> argv;
  if (direct) {
    argv = cmdsplit(command);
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
  if (hide) prochooks.mainwindow(false);
  bool started = runargv(std::move(argv), wait && hidemain, exitcode);
  if (hide) prochooks.mainwindow(true);
  return started;
}
