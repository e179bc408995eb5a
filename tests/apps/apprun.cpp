// KESTRA started as a user starts it, for the program tests (tests/apps/apprun.h).
#include "tests/apps/apprun.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

// Builds a catalogue from source texts and runs a program in it, collecting its exit code, error
// output and screen text. makecatalogue must come first: it fills the cat folder that run uses as
// the working directory. Both start their child through spawn and reap it through waitexit; a
// caller can use that pair directly to signal the child in between.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const ENV& env,
            const std::string& errfile) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) dup2(fd, 2);
    int nul = open("/dev/null", O_WRONLY);
    if (nul >= 0) dup2(nul, 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit keeps the forked copy from running the test process's
    // exit handlers or flushing its buffers.
    _exit(127);
  }
  return pid;
}

// Polls every 20 ms, 50 times a second. A child ended by an unhandled SIGTERM (15) gives 143; one
// that outlasts the limit is killed, reaped and gives -1.
int waitexit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 50; i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string program(const std::string& edition) {
  std::string low = edition;
  // The cast keeps tolower defined for negative chars; "CDX" gives kestra-cdx.
  for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
  return std::string(KSTBIN) + "/kestra-" + low;
}

void makecatalogue(const TempDir& t, const std::string& edition, const std::string& sysvar,
                   const std::string& main, const std::vector<std::pair<std::string, std::string>>& more,
                   const std::vector<std::string>& words) {
  std::string src = t.file("src");
  fs::create_directories(src);
  std::vector<std::pair<std::string, std::string>> files = {{"INT.SYSVAR.prg", sysvar}, {"INT.MAIN.prg", main}};
  files.insert(files.end(), more.begin(), more.end());
  std::vector<std::string> argv = {KSTMKCAT, "-o", t.file("cat"), "-e", edition, "-m",
                                   std::string(KST_DATADIR) + "/MESSAGE.txt", "-s",
                                   std::string(KST_DATADIR) + "/INTSYX.txt"};
  argv.insert(argv.end(), words.begin(), words.end());
  for (const auto& [name, text] : files) {
    writebytes(src + "/" + name, text);
    argv.push_back(src + "/" + name);
  }
  // A failed ASSERT returns from this function only, so the calling test still goes on.
  ASSERT_EQ(waitexit(spawn(argv, t.path, {}, t.file("mkcat.err"))), 0) << readbytes(t.file("mkcat.err"));
}

RESULT run(const TempDir& t, const std::string& edition, const std::vector<std::string>& words,
           ENV env) {
  std::vector<std::string> argv = {program(edition)};
  argv.insert(argv.end(), words.begin(), words.end());
  // Set after the caller's entries, so these three win over them.
  env["KST_UI"] = "headless";
  env["KST_SCREENDUMP"] = t.file("screen.txt");
  env["XDG_RUNTIME_DIR"] = t.path;
  // A dump from an earlier run in the same folder would otherwise pass for this one's.
  fs::remove(t.file("screen.txt"));
  RESULT r;
  r.code = waitexit(spawn(argv, t.file("cat"), env, t.file("err.txt")));
  r.err = readbytes(t.file("err.txt"));
  if (fs::exists(t.file("screen.txt"))) r.screen = readbytes(t.file("screen.txt"));
  return r;
}
