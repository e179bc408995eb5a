// Helpers of the index engine tests: walks, error capture, the outside index reader.
#include "tests/xindex/xitest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fcntl.h>

std::vector<XIENTRY> xiwalk(XTAG* t) {
  std::vector<XIENTRY> out;
  int rc = xitaginfo(t).descending ? xibottom(t) : xitop(t);
  if (rc) return out;
  do {
    uint32_t len = 0;
    const uint8_t* k = xikey(t, &len);
    if (!k) break;
    out.push_back({std::string(reinterpret_cast<const char*>(k), len), uint32_t(xirecno(t))});
  } while (xiskip(t, 1) == 1);
  return out;
}

namespace {
void record(int code, const char*, const char*, const char*) { xicodes().push_back(code); }
}  // namespace

std::vector<int>& xicodes() {
  static std::vector<int> codes;
  return codes;
}

void xicodesreset() {
  xicodes().clear();
  xierrorhook(record);
  xierrorclear();
}

double xinumvalue(const std::string& key) {
  uint64_t b = 0;
  for (int i = 0; i < 8; i++) b = b << 8 | uint8_t(key[i]);
  b = (b >> 63) ? b & ~(uint64_t(1) << 63) : ~b;
  double v;
  memcpy(&v, &b, 8);
  return v;
}

namespace {
std::string run(const std::vector<std::string>& args) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 2);
    close(fd[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fd[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}
}  // namespace

std::string xirun(const std::vector<std::string>& args) { return run(args); }

bool haveindexdump() {
  static int have = -1;
  if (have < 0)
    have = access("/usr/bin/index_dump", X_OK) == 0 && access("/usr/bin/perl", X_OK) == 0 &&
           run({"/usr/bin/perl", "-MXBase::Index", "-e", "print 1"}) == "1";
  return have == 1;
}

std::string indexdump(const std::string& file, const std::string& tag, const char* type) {
  return run({"/usr/bin/perl", "/usr/bin/index_dump", std::string("-type=") + type, file, tag});
}

std::string dumptext(const std::vector<XIENTRY>& es, char pad) {
  std::string out;
  for (const XIENTRY& e : es) {
    std::string k = e.key;
    while (!k.empty() && k.back() == pad) k.pop_back();
    out += k + " " + std::to_string(e.rec) + "\n";
  }
  return out;
}
