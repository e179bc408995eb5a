// The module runner's tight run over number locals: every program answers as its lines run one
// by one (in step mode, where the tight run is off): output, messages with their lines, and what
// the last lines leave in the context for the host (the call frame of the last jump, the operand
// fields).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/tvint.h"
#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace {

using Lines = std::vector<std::string>;

// What a run left: its output, its messages, and the context's frame and operand fields.
struct Outcome {
  Lines said, errors;
  std::string state;
  bool operator==(const Outcome&) const = default;
};

class TvQuick : public HostTest {
 protected:
  Outcome outcome(const std::string& source, bool stepping) {
    TV_CALL(&host->ctx, settrace)(&host->ctx, stepping);
    // nothing left from a run before: the frame's entries and the operand fields blanked
    THREADCTX& c = host->ctx;
    std::memset(c.argbuf, 0, sizeof(void*) * tv::STACKMAX);
    std::memset(c.argtypebuf, 0, tv::STACKMAX);
    std::memset(c.argscratch, 0, sizeof(tv::Cell) * tv::STACKMAX);
    c.args = nullptr;
    c.argtypes = nullptr;
    c.argc = 0;
    c.ltype = c.rtype = 0;
    c.lnum = c.rnum = 0;
    host->said.clear();
    host->errors.clear();
    EXPECT_TRUE(host->runprogram(source)) << (host->compileerrors.empty() ? "" : host->compileerrors[0]);
    TV_CALL(&host->ctx, settrace)(&host->ctx, 0);
    return {host->said, host->errors, state()};
  }
  // The call frame and operand fields as the host sees them now.
  std::string state() {
    THREADCTX& c = host->ctx;
    std::string s = "argc " + std::to_string(c.argc);
    void** args = static_cast<void**>(c.args);
    for (int i = 1; i <= c.argc && args; i++) {
      char t = c.argtypes[i];
      s += std::string(" ") + t + ":";
      if (t == 'N' && args[i]) s += std::to_string(tv::argnum(&c, i));
      else if (t == 'L' && args[i]) s += static_cast<const char*>(args[i])[0];
    }
    return s + " operands " + std::string(1, char(c.ltype)) + std::string(1, char(c.rtype)) + " " +
           std::to_string(c.lnum) + " " + std::to_string(c.rnum);
  }
};

TEST_F(TvQuick, TightLoopsAnswerAsTheLinesOneByOne) {
  struct Case {
    const char* name;
    std::string source;
    Lines said;   // as written
  } cases[] = {
      {"the host loop", "S = ''\nI = 0\nDO WHILE I < 3000\n  I = I + 1\n  IF MOD(I, 1000) = 0\n"
                        "    S = S + 'x'\n  ENDIF\nENDDO\n? LEN(S)\n? I\n",
       {"3", "3000"}},
      {"every operator", "I = 0\nX = 1\nDO WHILE I < 6\n  I = I + 1\n  Y = X * 3\n  X = Y - I\n"
                         "  Z = X / I\nENDDO\n? X\n? Y\n? Z\n",
       {"186", "192", "31"}},
      {"division and MOD by zero", "I = 0\nN = 0\nDO WHILE I < 4\n  I = I + 1\n  Y = I / 0\n"
                                   "  IF MOD(I, 0) = 0\n    N = N + 1\n  ENDIF\nENDDO\n? Y\n? N\n",
       {"0", "4"}},
      {"every comparison", "N = 0\nI = 0\nDO WHILE I <= 4\n  I = I + 1\n  IF I # 3\n    N = N + 1\n"
                           "  ENDIF\n  IF I >= 4\n    N = N + 10\n  ENDIF\n  IF I > 2\n    N = N + 100\n"
                           "  ENDIF\n  IF I == 1\n    N = N + 1000\n  ENDIF\nENDDO\n? N\n",
       {"1324"}},
      {"MOD on either side, halves and signs", "I = -7\nN = 0\nDO WHILE I < 7\n  I = I + 0.5\n"
                                              "  IF 0 < MOD(I, 3)\n    N = N + 1\n  ENDIF\n"
                                              "  IF MOD(I, -2) >= 1\n    N = N + 100\n  ENDIF\nENDDO\n? N\n",
       {"709"}},
      {"MOD past 32 bits", "I = 2147483640\nN = 0\nDO WHILE I < 2147483660\n  I = I + 1\n"
                           "  IF MOD(I, 7) = 0\n    N = N + 1\n  ENDIF\nENDDO\n? N\n",
       {"1"}},
      {"a tenth summed", "X = 0\nDO WHILE X < 1\n  X = X + 0.1\nENDDO\n? X = 1\n", {"F"}},
      {"nested loops, EXIT and LOOP", "N = 0\nI = 0\nDO WHILE I < 5\n  I = I + 1\n  IF I = 2\n"
                                      "    LOOP\n  ENDIF\n  J = 0\n  DO WHILE J < 10\n    J = J + 1\n"
                                      "    IF J > I\n      EXIT\n    ENDIF\n    N = N + J\n  ENDDO\n"
                                      "ENDDO\n? N\n",
       {"32"}},
      {"a loop that ends the module", "I = 0\nDO WHILE I < 9\n  I = I + 2\nENDDO\n", {}},
      {"a jump ending the module", "I = 0\nDO WHILE I < 9\n  I = I + 2\n  IF MOD(I, 5) = 0\n"
                                   "    I = I * 3\n  ENDIF\nENDDO\n", {}},
      // a local that stops holding a number inside the loop, or never held one
      {"a local turned text", "I = 0\nN = 0\nDO WHILE I < 6\n  I = I + 1\n  N = N + 1\n"
                              "  IF I = 4\n    N = 'x'\n  ENDIF\nENDDO\n? 'after'\n",
       {}},
      {"a text bound", "I = 0\nB = 'a'\nDO WHILE I < B\n  I = I + 1\nENDDO\n? I\n", {}},
      {"a text argument of MOD", "I = 0\nK = 3\nDO WHILE I < 5\n  I = I + 1\n  IF I = 3\n"
                                 "    K = 'k'\n  ENDIF\n  IF MOD(I, K) = 0\n    ? I\n  ENDIF\nENDDO\n",
       {}},
      {"a local that changes type and back", "I = 0\nX = 0\nDO WHILE I < 5\n  I = I + 1\n"
                                             "  X = X + 1\n  IF I = 2\n    X = 'a'\n    X = 10\n"
                                             "  ENDIF\nENDDO\n? X\n",
       {"13"}},
  };
  for (const Case& c : cases) {
    Outcome tight = outcome(c.source, false);
    Outcome stepped = outcome(c.source, true);
    EXPECT_EQ(tight.said, stepped.said) << c.name;
    EXPECT_EQ(tight.errors, stepped.errors) << c.name;
    EXPECT_EQ(tight.state, stepped.state) << c.name;
    if (!c.said.empty()) {
      EXPECT_EQ(tight.said, c.said) << c.name;
    }
  }
  // the messages of the faulty loops, at their lines
  EXPECT_EQ(outcome(cases[10].source, false).errors, (Lines{"90 x,1 MAIN(#   5)"}));
  EXPECT_EQ(outcome(cases[12].source, false).errors.size(), 1u);
}

// More locals and literals than the tight run holds: the lines past them go one by one.
TEST_F(TvQuick, LinesPastTheCellsTheRunHoldsGoOneByOne) {
  std::string source = "I = 0\n", body, sum = "? I\n";
  for (int v = 0; v < 40; v++) {
    std::string name = "V" + std::to_string(v);
    source += name + " = 0\n";
    body += "  " + name + " = " + name + " + " + std::to_string(v + 1) + "\n";
    if (v % 10 == 9) sum += "? " + name + "\n";
  }
  source += "DO WHILE I < 50\n  I = I + 1\n" + body + "ENDDO\n" + sum;
  Outcome tight = outcome(source, false);
  EXPECT_EQ(tight, outcome(source, true));
  EXPECT_EQ(tight.said, (Lines{"50", "500", "1000", "1500", "2000"}));
}

// In step mode every line goes to the host's step hook, the loop's too.
TEST_F(TvQuick, StepModeStepsEveryLineOfALoop) {
  host->log.clear();
  outcome("I = 0\nDO WHILE I < 5\n  I = I + 1\nENDDO\n", true);
  EXPECT_EQ(host->count("hoststep("), 1 + 5 * 3 + 1 + 2);   // and the module's two closing lines
  host->log.clear();
  outcome("I = 0\nDO WHILE I < 5\n  I = I + 1\nENDDO\n", false);
  EXPECT_EQ(host->count("hoststep("), 0);
}

// A host's watchdog stops a loop of number lines from its own thread, and step mode set from
// there reaches the host's step hook while the loop runs.
TEST_F(TvQuick, AStopOrStepModeFromAnotherThreadReachesATightLoop) {
  std::atomic<bool> started{false};
  std::atomic<int> steps{0};
  host->answer["hostsay"] = [&](const TvArgs&) { return started = true, intptr_t(0); };
  std::string seen;   // what the step hook sees first: the frame of the loop's last jump
  host->answer["hoststep"] = [&](const TvArgs&) {
    if (!steps++) seen = state();
    TV_CALL(&host->ctx, settrace)(&host->ctx, 0);
    TV_CALL(&host->ctx, setabort)(&host->ctx);
    return intptr_t(0);
  };
  for (bool stepping : {false, true}) {
    started = false;
    std::atomic<bool> done{false};
    std::thread runner([&] {
      host->runprogram("? 'go'\nI = 0\nDO WHILE I >= 0\n  I = I + 1\nENDDO\n? 'end'\n");
      done = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stepping) TV_CALL(&host->ctx, settrace)(&host->ctx, 1);
    else TV_CALL(&host->ctx, setabort)(&host->ctx);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(done) << (stepping ? "step mode" : "stop");
    while (!done) {   // a lost request: stop until the loop ends, so the thread can be joined
      TV_CALL(&host->ctx, setabort)(&host->ctx);
      std::this_thread::yield();
    }
    runner.join();
    EXPECT_EQ(host->said, (Lines{"go"}));
    EXPECT_EQ(steps.load(), stepping ? 1 : 0);
    // ENDDO's jump to line 1 (its one argument), then I = I + 1's operands
    if (stepping) {
      EXPECT_EQ(seen.substr(0, 30), "argc 1 N:1.000000 operands NN ");
      EXPECT_TRUE(seen.ends_with(" 1.000000")) << seen;
    }
    host->said.clear();
    TV_CALL(&host->ctx, clearabort)(&host->ctx);
  }
}

}  // namespace
