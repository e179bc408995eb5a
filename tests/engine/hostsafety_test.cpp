// What a host relies on when it runs programs it did not write: limits that hold at their
// edges (long programs, long lines, deep macros, long digit runs), loops on a module's first
// line, statements through exprun, and a stop requested from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace {

const std::string DEFS = std::string(TV_DATA) + "/app.def";
using Lines = std::vector<std::string>;

using TvSafety = HostTest;

// More lines, cells or variables than a list holds: message 106, and nothing written past the
// list (the sanitizers see any such write).
TEST_F(TvSafety, ListsPastTheirLimitReportAndStayInside) {
  const int n = tv::ARRAYMAX + 20;
  std::string lines;
  for (int i = 0; i < n; i++) lines += "X = 1\n";
  run(lines + "? X\n");
  ASSERT_FALSE(host->errors.empty());
  EXPECT_EQ(host->errors[0].substr(0, 10), "106 ARRAY ");

  // one object line of more cells than a list holds, each cell a step list
  std::string cells = "3.ASSIGN";
  for (int i = 0; i < n; i++) cells += "\t1,2";
  host->errors.clear();
  TV_CALL(&host->ctx, runmodule)(&host->ctx, "WIDE", cells.c_str(), "MAIN", "");
  ASSERT_FALSE(host->errors.empty());
  EXPECT_EQ(host->errors[0].substr(0, 10), "106 ARRAY ");

  // ARRAY() after the variable store is full
  TV_CALL(&host->ctx, clearabort)(&host->ctx);
  double one = 1;
  for (int i = 0; i < n; i++)
    TV_CALL(&host->ctx, setvariable)(&host->ctx, ("V" + std::to_string(i)).c_str(), &one, 'N');
  host->errors.clear();
  host->run("ARRAY('LAST',3)", '&');
  ASSERT_FALSE(host->errors.empty());
  EXPECT_EQ(host->errors[0].substr(0, 10), "106 ARRAY ");
}

// A macro that expands to itself stops with message 70 "STACK"; a chain of a few levels works.
TEST_F(TvSafety, MacrosNestToALimit) {
  struct Case {
    const char* source;
    Lines said;
    const char* error;   // the first error's start, "" when none
  } cases[] = {
      {"X = '&X'\n? &X\n? 'after'", {}, "70 STACK"},
      {"X = '&.X'\n? &.X\n? 'after'", {}, "70 STACK"},
      {"A = '1+1'\nB = '&A'\nC = '&B'\n? &C", {"2"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.source), c.said) << c.source;
    if (!*c.error) {
      EXPECT_TRUE(host->errors.empty()) << c.source << ": " << host->errors[0];
    } else {
      ASSERT_FALSE(host->errors.empty()) << c.source;
      EXPECT_EQ(host->errors[0].substr(0, std::strlen(c.error)), c.error) << c.source;
    }
    TV_CALL(&host->ctx, clearabort)(&host->ctx);
  }
}

// A DO WHILE on the first line of a module (a procedure without PARAMETERS) loops.
TEST_F(TvSafety, LoopOnTheFirstLineRunsEveryRound) {
  host->run("PUBLIC A\nARRAY('A',1)\nASET('A',1,0)", '&');
  const char* source = "DO WHILE A[1] < 3\n  A[1] = A[1] + 1\n  ? A[1]\nENDDO\n? 'end'";
  std::string obj = host->compile(source, "MAIN");
  TV_CALL(&host->ctx, runmodule)(&host->ctx, "COUNT", obj.c_str(), "MAIN", source);
  EXPECT_EQ(host->said, (Lines{"1", "2", "3", "end"}));
  EXPECT_TRUE(host->errors.empty()) << host->errors[0];
}

// Long digit runs saturate: the PICTURE width, and a local's marker in an operand.
TEST_F(TvSafety, LongDigitRunsSaturate) {
  EXPECT_EQ(run("? TRANSFORM(1,'@N99999999999999999999.2') = TRANSFORM(1,'@N256.2')\n"
                "? TRANSFORM(1,'@N5.99999999999999999999') == TRANSFORM(1,'@N5.9')"),
            (Lines{"T", "T"}));
  EXPECT_EQ(host->run("@99999999999999999999.X", 0), 0);
  EXPECT_EQ(host->run("@99999999999999999999", 0), 0);
}

}  // namespace

// The definition file shipped in data/ compiles and runs every statement kind of the fixtures.
TEST(TvDefs, TheShippedDefinitionFileRunsTheFixtures) {
  struct Case {
    const char* fixture;
    Lines said;
  } cases[] = {
      {"flow", {"55", "big", "3"}},
      {"case", {"one", "two", "many"}},
      {"try", {"caught  90", "2"}},
      {"procs", {"8", "a", "b"}},
  };
  tv::defsreset();
  FakeHost host((std::string(TV_DATA) + "/../../../data/TARVIK.DEF").c_str());
  host.start();
  EXPECT_GT(tv::arraycount(tv::defs().syntax), 2);
  for (const Case& c : cases) {
    host.said.clear();
    EXPECT_TRUE(host.runprogram(readfile(std::string(TV_DATA) + "/" + c.fixture + ".prg"))) << c.fixture;
    EXPECT_EQ(host.said, c.said) << c.fixture;
  }
  EXPECT_TRUE(host.compileerrors.empty()) << host.compileerrors[0];
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  host.stop();
  tv::defsreset();
}

// Two programs run one after the other as MAIN in one context: each runs its own text.
TEST_F(TvSafety, ASecondProgramUnderTheSameNameRunsItsOwnText) {
  for (const char* source : {"? 'first'", "? 'second'", "? 'first'"}) {
    std::string obj = host->compile(source, "MAIN");
    host->said.clear();
    TV_CALL(&host->ctx, runmodule)(&host->ctx, "MAIN", obj.c_str(), "MAIN", source);
    EXPECT_EQ(host->said, (Lines{std::string(source).substr(3, std::strlen(source) - 4)})) << source;
  }
}

// A host's watchdog stops a runaway loop from its own thread, every time: the stop holds
// through the loop's jumps, and after clearabort the context runs again.
TEST(TvStop, WatchdogStopsALoopFromAnotherThread) {
  tv::defsreset();
  FakeHost host(DEFS.c_str());
  std::atomic<bool> started{false};
  host.answer["hostsay"] = [&](const TvArgs&) { return started = true, intptr_t(0); };
  host.start();
  int missed = 0;
  for (int round = 0; round < 10; round++) {
    started = false;
    std::atomic<bool> done{false};
    std::thread runner([&] {
      host.runprogram("? 'go'\nDO WHILE .T.\nENDDO\n? 'end'\n");
      done = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
    TV_CALL(&host.ctx, setabort)(&host.ctx);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (!done) missed++;
    while (!done) {   // a lost stop: ask until the loop ends, so the thread can be joined
      TV_CALL(&host.ctx, setabort)(&host.ctx);
      std::this_thread::yield();
    }
    runner.join();
    EXPECT_EQ(host.said, (Lines{"go"})) << "round " << round;
    host.said.clear();
    TV_CALL(&host.ctx, clearabort)(&host.ctx);
  }
  EXPECT_EQ(missed, 0) << "stops lost of 10";
  host.run("? 1+1", '&');
  EXPECT_EQ(host.said, (Lines{"2"}));
  host.stop();
  tv::defsreset();
}
