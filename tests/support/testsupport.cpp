// Test main and helpers: every wait on a person fails the test instead of hanging.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/pui.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kst-XXXXXX";
  path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  if (path.empty()) throw std::runtime_error("mkdtemp failed");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string fixturesdir() {
  const char* env = std::getenv("KST_FIXTURES");
  std::string dir = env && *env ? env : "../shared/fixtures";
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir : std::string();
}

std::string readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writebytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string shellquote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string runoutput(const std::string& cmd, bool* started) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (started) *started = p != nullptr;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool pydbfavailable() {
  static int ok = -1;
  if (ok < 0)
    ok = std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0;
  return ok == 1;
}

std::string hexbytes(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pfuiheadless();
  pfonemptyscript([](const char* what) {
    ADD_FAILURE() << "a wait found its script empty: " << what;
    throw std::runtime_error(what);
  });
  return RUN_ALL_TESTS();
}

namespace {

const char* const PYMEMOS = R"(
import dbf, struct, sys
path, dbx = sys.argv[1], sys.argv[2]
if dbx != '-':
    b = bytearray(open(path, 'rb').read())
    b[0] = 0x03
    i = 32
    while b[i] != 0x0D:
        if b[i + 11] == ord('M'):
            b[i + 11] = ord('C')
        i += 32
    path = path + '.copy.dbf'
    open(path, 'wb').write(b)
    memo = open(dbx, 'rb').read()
    size = struct.unpack('<I', memo[2:6])[0]
t = dbf.Table(path, codepage='cp950')
t.open()
for r in t:
    if dbx == '-':
        v = r.note
        print(v.encode('cp950').hex() if v else '-')
        continue
    ref = r.note.strip()
    if not ref:
        print('-')
        continue
    at = int(ref) * size
    n = struct.unpack('<I', memo[at:at + 4])[0]
    print(memo[at + 4:at + 4 + n].split(b'')[0].hex())
t.close()
)";

}  // namespace

std::string pymemos(const std::string& table, const std::string& dbx) {
  return runoutput("/usr/bin/python3 -c " + shellquote(PYMEMOS) + " " + shellquote(table) + " " +
                   shellquote(dbx) + " 2>&1");
}

bool waitidle(int pid) {
  auto cputicks = [pid]() -> long {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && in >> field; i++)   // utime and stime are fields 14 and 15
      if (i >= 14) ticks += std::atol(field.c_str());
    return ticks;
  };
  long last = -2;
  for (int i = 0, same = 0; i < 100; i++) {
    long now = cputicks();
    if (now < 0) return false;
    same = now == last ? same + 1 : 0;
    if (same == 3) return true;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int startxvfb(const std::string& geometry, std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::string fd = std::to_string(fds[1]), screen = geometry + "x24";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pid > 0 && got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  close(fds[0]);
  if (pid <= 0 || got.find('\n') == std::string::npos) {
    stopchild(pid);
    return -1;
  }
  *display = ":" + got.substr(0, got.find('\n'));
  return pid;
}

void stopchild(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
