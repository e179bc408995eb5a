// Starting programs (see sysproc.h): program lookup, the arguments' encoding, posix_spawn.
#include "platform/sysproc.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/big5conv.h"
#include "platform/syspath.h"

// Turns an argument vector or a document name into a child process: sysprogram finds the
// executable, spawnlocal starts it and records its id in g_started. sysspawn and sysopen both call
// reapstarted first, so finished children are collected at the next start. g_lock guards the list,
// since threads may start, reap and claim at once.
extern char** environ;

namespace {

std::mutex g_lock;
std::vector<int> g_started;   // children nobody waits for

bool executable(const std::string& path) {
  struct stat st;
  // A directory can pass X_OK too, so the regular-file test is what rules it out.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string ownfolder() {
  char buf[4096];
  // readlink adds no terminator; the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Starts program with arguments already in the locale's encoding; reaped as sysspawn's are.
int spawnlocal(const std::string& program, std::vector<std::string> local) {
  std::vector<char*> args;
  // These pointers reach into local, which must stay alive and unchanged until posix_spawn
  // returns.
  for (std::string& a : local) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);   // no table, memo or lock handle
  pid_t pid = -1;
  int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    // posix_spawn returns its error code, while callers of sysspawn and sysopen look in errno.
    errno = err;
    return -1;
  }
  std::lock_guard hold(g_lock);
  g_started.push_back(pid);
  return pid;
}

void reapstarted() {
  std::lock_guard hold(g_lock);
  std::erase_if(g_started, [](int pid) {
    int status = 0;
    // WNOHANG gives 0 for a child still running, which stays listed. Waiting by id leaves the
    // process's other children alone.
    return waitpid(pid, &status, WNOHANG) == pid;
  });
}

}  // namespace

std::string sysprogram(std::string_view name) {
  if (name.empty()) return {};
  bool filename = name.size() >= 2 && name[1] == ':';
  // Steps by whole characters, because the second byte of a Big5 character may equal "\".
  for (size_t i = 0; i < name.size() && !filename; i += big5charlen(name, i))
    filename = name[i] == '/' || name[i] == '\\';
  if (filename) {
    std::string path = syspath(std::string(name).c_str());
    return executable(path) ? path : std::string();
  }
  std::vector<std::string> folders;
  if (std::string own = ownfolder(); !own.empty()) folders.push_back(own);
  const char* env = std::getenv("PATH");
  std::string_view list = env ? env : "/usr/local/bin:/usr/bin:/bin";
  // For "/a:/b" the end is 2, then 5; at becomes 6 and the loop stops.
  for (size_t at = 0; at <= list.size();) {
    size_t end = std::min(list.find(':', at), list.size());
    folders.emplace_back(list.substr(at, end - at));
    at = end + 1;
  }
  for (const std::string& dir : folders) {
    if (dir.empty()) continue;   // never the current folder by accident
    std::string entry = sysentry(dir, name);
    std::string path = dir + "/" + entry;
    if (!entry.empty() && executable(path)) return path;
  }
  return {};
}

std::string syslocal(std::string_view big5) {
  bool ascii = std::all_of(big5.begin(), big5.end(), [](char c) { return (unsigned char)c < 0x80; });
  return ascii ? std::string(big5) : big5tocodeset(big5, localcodeset());
}

int sysspawn(const std::vector<std::string>& argv) {
  reapstarted();
  std::string program = argv.empty() ? std::string() : sysprogram(argv[0]);
  if (program.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<std::string> local;
  // The child sees argv[0] as the caller wrote it, not the path found.
  for (const std::string& a : argv) local.push_back(syslocal(a));
  return spawnlocal(program, std::move(local));
}

int sysopen(std::string_view document) {
  reapstarted();
  std::string path = document.empty() ? std::string() : syspath(std::string(document).c_str());
  std::string opener = sysprogram("xdg-open");
  if (path.empty() || opener.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (path[0] == '-') path = "./" + path;   // a name, never an option of the opener
  // The path is already in its Linux form, so it skips syslocal.
  return spawnlocal(opener, {"xdg-open", path});
}

bool sysclaim(int pid) {
  // Under the lock a child is either reaped or claimed, never both; one already reaped gives
  // false.
  std::lock_guard hold(g_lock);
  auto it = std::find(g_started.begin(), g_started.end(), pid);
  if (it == g_started.end()) return false;
  g_started.erase(it);
  return true;
}
