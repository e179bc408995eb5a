// KESTRA's start on its demo catalogue, in wall time from exec to the first frame of its main
// window (KST_FIRSTFRAME: the Qt backend says when it painted it), beside a plain Qt program
// showing one window (kst_plainwindow; vs_plain, ours over it). Both run on the X display when
// DISPLAY is set, else on an Xvfb of their own when it is installed, else on Qt's offscreen
// platform. The catalogue is a copy of the demo's, started once before (its index built), as a
// user starts it every day. Medians of the iterations; ours_ms and plain_ms are the two times.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using CLOCK = std::chrono::steady_clock;

// A child process with its stderr read through a pipe.
struct CHILD {
  pid_t pid = -1;
  int err = -1;
};

CHILD start(const std::vector<std::string>& argv, const std::string& dir,
            const std::vector<std::pair<std::string, std::string>>& env) {
  CHILD c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  c.err = fds[0];
  return c;
}

void stop(CHILD& c) {
  if (c.pid > 0) {
    kill(c.pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(c.pid, nullptr, WNOHANG) != c.pid; i++) usleep(20000);
    if (kill(c.pid, 0) == 0) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, nullptr, 0);
    }
  }
  if (c.err >= 0) close(c.err);
  c = CHILD{};
}

// Seconds until the child's stderr holds "first frame" (-1: it never came in 60 seconds).
double firstframe(CHILD& c, CLOCK::time_point from) {
  std::string seen;
  while (CLOCK::now() - from < std::chrono::seconds(60)) {
    pollfd p{c.err, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(c.err, buf, sizeof buf);
    if (n <= 0) return -1;
    seen.append(buf, size_t(n));
    if (seen.find("first frame") != std::string::npos)
      return std::chrono::duration<double>(CLOCK::now() - from).count();
  }
  return -1;
}

// The display both programs run on: DISPLAY, an Xvfb of our own, or Qt offscreen.
struct DISPLAYSET {
  CHILD xvfb;
  std::vector<std::pair<std::string, std::string>> env;
  DISPLAYSET() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      env = {{"DISPLAY", d}, {"QT_QPA_PLATFORM", "xcb"}};
      return;
    }
    int fds[2];
    if (system("command -v Xvfb >/dev/null 2>&1") == 0 && pipe(fds) == 0) {
      xvfb.pid = fork();
      if (xvfb.pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      std::string number;
      char ch;
      pollfd p{fds[0], POLLIN, 0};
      while (poll(&p, 1, 20000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
      close(fds[0]);
      if (!number.empty()) {
        env = {{"DISPLAY", ":" + number}, {"QT_QPA_PLATFORM", "xcb"}};
        return;
      }
      stop(xvfb);
    }
    env = {{"QT_QPA_PLATFORM", "offscreen"}};
  }
  ~DISPLAYSET() { stop(xvfb); }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstFrame(benchmark::State& state) {
  DISPLAYSET display;
  fs::path dir = fs::temp_directory_path() / ("firstframe-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "run");
  fs::copy(KST_DEMO, dir / "cat", fs::copy_options::recursive);
  auto env = display.env;
  env.push_back({"KST_FIRSTFRAME", "1"});
  env.push_back({"XDG_RUNTIME_DIR", (dir / "run").string()});
  env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
  CHILD warm = start({KST_KESTRA}, (dir / "cat").string(), env);   // builds the catalogue's index
  double first = firstframe(warm, CLOCK::now());
  stop(warm);
  if (first < 0) {
    state.SkipWithError("KESTRA showed no frame");
    fs::remove_all(dir);
    return;
  }
  std::vector<double> ours, plain;
  for (auto _ : state) {
    auto t0 = CLOCK::now();
    CHILD k = start({KST_KESTRA}, (dir / "cat").string(), env);
    double a = firstframe(k, t0);
    stop(k);
    auto t1 = CLOCK::now();
    CHILD p = start({KST_PLAIN}, dir.string(), env);
    double b = firstframe(p, t1);
    stop(p);
    if (a < 0 || b < 0) {
      state.SkipWithError("a program showed no frame");
      break;
    }
    ours.push_back(a);
    plain.push_back(b);
    state.SetIterationTime(a);
  }
  state.counters["ours_ms"] = median(ours) * 1000;
  state.counters["plain_ms"] = median(plain) * 1000;
  state.counters["vs_plain"] = median(plain) > 0 ? median(ours) / median(plain) : 0;
  fs::remove_all(dir);
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
