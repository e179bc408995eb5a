// Conversations: without a bus every built-in answers as for a failed conversation; on a
// private session bus (ctest runs DdeBus under dbus-run-session) they talk to the test service.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/dde.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"

// Drives the conversation functions directly and through the evaluator. One test points the
// session bus address at a socket that does not exist; the DdeBus tests each start their own
// service process and talk to it over the bus. The shared state is dde, whose rows list the open
// conversations, so every DdeBus test begins with ddeinit and ends with ddeshutdown. The spawned
// service gets this process's environment and so finds the same bus.
extern char** environ;

namespace {

TEST(Dde, WithoutABusEveryBuiltInAnswersFalseOrEmpty) {
  // Copied into a string because setenv may invalidate the pointer getenv returned. An empty copy
  // stands for an unset variable and is restored by unsetting it.
  std::string saved = getenv("DBUS_SESSION_BUS_ADDRESS") ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kst-no-bus", 1);
  EXPECT_TRUE(ddeinit()) << "the bus is reached at the first DDEON, not at start-up";
  EXPECT_FALSE(ddeon("TESTSVC", "SHEET1"));
  EXPECT_FALSE(dde.ready) << "no bus: not ready for the rest of the run";
  EXPECT_FALSE(ddeoff("TESTSVC", "SHEET1"));
  EXPECT_FALSE(ddepoke("TESTSVC", "SHEET1", "R1C1", "x"));
  EXPECT_EQ(ddepeek("TESTSVC", "SHEET1", "R1C1"), "");
  EXPECT_FALSE(ddeexec("TESTSVC", "SHEET1", "[RUN]"));
  ddeshutdown();   // nothing to end
  EXPECT_FALSE(dde.ready);
  if (saved.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

class DdeBus : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* service = getenv("KST_DDE_SERVICE");
    if (!service || !getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "runs under dbus-run-session (ctest console_dde_bus)";
    char* argv[] = {const_cast<char*>(service), nullptr};
    ASSERT_EQ(posix_spawn(&pid, service, nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(ddeinit());
    // Wait for the service to own its name.
    for (int i = 0; i < 100 && !ddeon("TESTSVC", "PROBE"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Succeeds only if one of the tries above opened the conversation. It also leaves PROBE as the
    // first entry in the service's disconnect log, which the shutdown test counts on.
    ASSERT_TRUE(ddeoff("TESTSVC", "PROBE"));
  }
  void TearDown() override {
    ddeshutdown();
    // TearDown also runs after a skip or a failed spawn, when pid is still -1; kill with -1 would
    // signal every process it may reach.
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Waits for the old service to be gone, since the next test starts another that asks for the
      // same bus name.
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
};

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(DdeBus, ConversationsOpenOnceAndClose) {
  EXPECT_TRUE(ddeon("TESTSVC", "SHEET1"));
  EXPECT_FALSE(ddeon("testsvc", "Sheet1")) << "the pair stands in the list once, ignoring case";
  EXPECT_TRUE(ddeoff("TestSvc", "SHEET1"));
  EXPECT_FALSE(ddeoff("TESTSVC", "SHEET1"));
  EXPECT_FALSE(ddeon("TESTSVC", "REFUSE")) << "no conversation results";
  EXPECT_FALSE(ddeon("NOSUCHSVC", "SHEET1"));
  // Neither the refused topic nor the unknown service may leave a row behind.
  EXPECT_TRUE(dde.rows.empty());
}

TEST_F(DdeBus, PokePeekAndExecute) {
  EXPECT_FALSE(ddepoke("TESTSVC", "SHEET1", "R1C1", "x")) << "a pair never opened";
  ASSERT_TRUE(ddeon("TESTSVC", "SHEET1"));
  EXPECT_TRUE(ddepoke("TESTSVC", "SHEET1", "R1C1", "\xA4\xA4\xA4\xE5 42"));
  EXPECT_EQ(ddepeek("testsvc", "sheet1", "R1C1"), "\xA4\xA4\xA4\xE5 42");
  // The service sends 1500 bytes for LONG, so this shows the cut to 1000.
  EXPECT_EQ(ddepeek("TESTSVC", "SHEET1", "LONG"), std::string(1000, 'L')) << "at most 1000 bytes";
  EXPECT_TRUE(ddeexec("TESTSVC", "SHEET1", "[SELECT(\"R1C1\")]"));
  EXPECT_EQ(ddepeek("TESTSVC", "SHEET1", "LASTEXEC"), "[SELECT(\"R1C1\")]");
}

TEST_F(DdeBus, BuiltInsThroughTheKeywordTable) {
  langreset();
  ddeinstall();
  EXPECT_EQ(evallogical("DDEON(\"TESTSVC\",\"BOOK\")", '&'), 'T');
  EXPECT_EQ(evallogical("DDEPOKE(\"TESTSVC\",\"BOOK\",\"A1\",\"hello\")", '&'), 'T');
  EXPECT_STREQ(evaltext("DDEPEEK(\"TESTSVC\",\"BOOK\",\"A1\")", '&'), "hello");
  EXPECT_EQ(evallogical("DDEOFF(\"TESTSVC\",\"BOOK\")", '&'), 'T');
  // The pair went with the DDEOFF before, so a repeated close answers F.
  EXPECT_EQ(evallogical("DDEOFF(\"TESTSVC\",\"BOOK\")", '&'), 'F');
  langreset();
}

TEST_F(DdeBus, TransactionsGiveUpAfterTheirTimeouts) {
  ASSERT_TRUE(ddeon("TESTSVC", "SHEET1"));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ddepoke("TESTSVC", "SHEET1", "SLOW", "x")) << "4 s is beyond the poke's 3 s";
  EXPECT_GE(seconds(t0), 2.5);
  EXPECT_LT(seconds(t0), 3.9);
  // The service handles one message at a time and sleeps about 1 s longer than the poke waited.
  // Without this pause that second would add to the execute's 4 s and reach its 5 s limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // the service wakes up
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ddeexec("TESTSVC", "SHEET1", "SLOW")) << "4 s is within the execute's 5 s";
  EXPECT_GE(seconds(t0), 3.5);
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ddeexec("TESTSVC", "SHEET1", "SLOW6"));
  EXPECT_LT(seconds(t0), 5.9);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

TEST_F(DdeBus, ShutdownEndsConversationsLastFirst) {
  ASSERT_TRUE(ddeon("TESTSVC", "FIRST"));
  ASSERT_TRUE(ddeon("TESTSVC", "SECOND"));
  ddeshutdown();
  EXPECT_FALSE(dde.ready);
  EXPECT_TRUE(dde.rows.empty());
  ASSERT_TRUE(ddeinit());
  ASSERT_TRUE(ddeon("TESTSVC", "CHECK"));
  // The service process outlives the shutdown, so its log is still there after ddeinit. PROBE
  // comes from SetUp, and CHECK is missing because it is still open.
  EXPECT_EQ(ddepeek("TESTSVC", "CHECK", "LOG"), "PROBE,SECOND,FIRST");
}

}  // namespace
