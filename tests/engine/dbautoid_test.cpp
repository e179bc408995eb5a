// AUTOID: values handed out by two processes with two contexts each, counting at once in one
// counter file that none of them finds at the start.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/engine/hosttest.h"

namespace fs = std::filesystem;

namespace {

class Autoid : public HostTest {
 protected:
  void TearDown() override {
    HostTest::TearDown();
    fs::remove_all(dir);
  }
  std::string dir = (fs::temp_directory_path() / ("tvautoid" + std::to_string(getpid()))).string();
};

// Each of two processes runs two contexts on two threads, 25 values each: the 100 values are
// 0001 to 0100, every one handed out once.
TEST_F(Autoid, TwoProcessesWithTwoContextsEachHandOutDistinctConsecutiveValues) {
  fs::create_directories(dir);
  const std::string file = dir + "/SHARED.CFG";
  const int per = 25;
  pid_t kids[2];
  for (int k = 0; k < 2; k++) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      FakeHost a((std::string(TV_DATA) + "/app.def").c_str()), b((std::string(TV_DATA) + "/app.def").c_str());
      a.start();
      b.start();
      std::string prog;
      for (int i = 0; i < per; i++) prog += "? AUTOID('" + file + "', 4, 'F')\n";
      std::thread ta([&] { a.runprogram(prog); });
      std::thread tb([&] { b.runprogram(prog); });
      ta.join();
      tb.join();
      std::ofstream out(dir + "/values" + std::to_string(k));
      for (FakeHost* h : {&a, &b})
        for (const std::string& v : h->said) out << v << "\n";
      out.close();
      a.stop();
      b.stop();
      _exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> values;
  for (int k = 0; k < 2; k++) {
    std::ifstream in(dir + "/values" + std::to_string(k));
    std::string line;
    while (std::getline(in, line)) values.push_back(line);
  }
  ASSERT_EQ(values.size(), size_t(4 * per));
  std::sort(values.begin(), values.end());
  for (int i = 0; i < 4 * per; i++) {
    char want[8];
    std::snprintf(want, sizeof want, "%04d", i + 1);
    EXPECT_EQ(values[size_t(i)], want);
  }
  EXPECT_EQ(readfile(file), "0100");
}

}  // namespace
