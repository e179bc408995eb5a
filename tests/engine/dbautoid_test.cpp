// AUTOID: the counter's increment rule, the width check, and values handed out by two
// processes with two contexts each, counting at once in one file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "langcore/keyrules.h"
#include "tests/engine/hosttest.h"

namespace fs = std::filesystem;

namespace {

TEST(AutoidRule, DigitsLettersAndTheCarry) {
  struct Case {
    const char* from;
    bool letters;
    const char* to;
  } cases[] = {
      {"001", true, "002"}, {"009", true, "00A"}, {"00Z", true, "010"}, {"ZZZ", true, "001"},
      {"099", false, "100"}, {"999", false, "001"}, {"00A", false, "00B"}, {"0", true, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(autoidnext(c.from, c.letters), c.to) << c.from;
}

class Autoid : public HostTest {
 protected:
  void TearDown() override {
    HostTest::TearDown();
    fs::remove_all(dir);
  }
  std::string dir = (fs::temp_directory_path() / ("tvautoid" + std::to_string(getpid()))).string();
};

TEST_F(Autoid, ANewFileStartsAtOneAndAWrongWidthLeavesItAlone) {
  fs::create_directories(dir);
  std::string file = dir + "/ORDER.CFG";
  EXPECT_EQ(run("? AUTOID('" + file + "')\n? AUTOID('" + file + "')"), (std::vector<std::string>{"001", "002"}));
  EXPECT_EQ(readfile(file), "002");
  host->errors.clear();
  run("X = AUTOID('" + file + "', 21)");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 20), "122 NUM<1 OR NUM>20 ");
  EXPECT_EQ(readfile(file), "002");
}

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
