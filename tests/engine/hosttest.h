// The engine tests' fixture: a recording host started over the tests' definition file, with
// the process's shared definitions forgotten before and after each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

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
  std::unique_ptr<FakeHost> host;
};
