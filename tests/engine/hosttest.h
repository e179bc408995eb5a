// The engine tests' fixture: a recording host started over the tests' definition file, with
// the process's shared definitions forgotten before and after each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::defsreset();
    host = std::make_unique<FakeHost>((std::string(TV_DATA) + "/app.def").c_str());
    host->start();
  }
  void TearDown() override {
    host.reset();
    tv::defsreset();
  }
  // The lines a program said, with the host's said and error logs cleared first.
  std::vector<std::string> run(const std::string& source) {
    host->said.clear();
    host->errors.clear();
    EXPECT_TRUE(host->runprogram(source)) << (host->compileerrors.empty() ? "" : host->compileerrors[0]);
    return host->said;
  }
  // Host errors whose "code text" begins with prefix.
  int errors(const std::string& prefix) const {
    int n = 0;
    for (const std::string& e : host->errors) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  std::unique_ptr<FakeHost> host;
};
