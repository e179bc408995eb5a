// Clock readings, the stopwatch, the header date stamp, timed locks and the machine queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/machine.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "tests/support/testsupport.h"

namespace {

// UTC makes the fake epochs below read as the dates written beside them.
class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    pfclockreal();
    pfuiheadless();
  }
};

constexpr int64_t sep6at235958 = 1062892798;   // 2003-09-06 23:59:58 UTC

std::string str(const DTYPE& v) { return v.d; }

}  // namespace

TEST_F(Machine, ClockReadings) {
  pfclockfake(sep6at235958, 250);
  EXPECT_EQ(str(sysdate()), "20030906");
  char buf[9] = "xxxxxxxx";
  todaytext(buf);
  EXPECT_EQ(std::string(buf), "20030906");
  nowtext(buf);
  EXPECT_EQ(std::string(buf), "23:59:58");
  EXPECT_STREQ(ctypetext(timetext()), "23:59:58");
  EXPECT_DOUBLE_EQ(timenow(), 86398.25);
  EXPECT_EQ(clockms(), 86398250);

  pfclockfake(sep6at235958 - 23 * 3600 - 59 * 60 - 58 + 3661, 7);   // 01:01:01.007
  nowtext(buf);
  EXPECT_EQ(std::string(buf), "01:01:01");
  EXPECT_EQ(clockms(), 3661007);
  EXPECT_DOUBLE_EQ(timenow(), 3661.007);
}

// A negative clock takes its date from seconds + 2117428096 with the year counted from 1969;
// the time of day stays that of the reading itself.
TEST_F(Machine, NegativeClockYearRule) {
  pfclockfake(-1, 0);   // 1969-12-31 23:59:59; shifted: 2037-02-05 06:28:15
  EXPECT_EQ(str(sysdate()), "21060205");
  char buf[9] = {};
  todaytext(buf);
  EXPECT_EQ(std::string(buf, 8), "21060205");
  nowtext(buf);
  EXPECT_EQ(std::string(buf, 8), "23:59:59");
  uint8_t stamp[3] = {0, 0, 0};
  EXPECT_TRUE(daychanged(stamp));
  EXPECT_EQ(stamp[0], 6);
  EXPECT_EQ(stamp[1], 2);
  EXPECT_EQ(stamp[2], 5);

  PFTIME t{};
  t.epoch = -31536000;   // shifted: 2036-02-06
  EXPECT_EQ(str(clockdate(t)), "21050206");
  t = PFTIME{2003, 9, 6, 12, 0, 0, 0, 1062849600};
  EXPECT_EQ(str(clockdate(t)), "20030906");
}

TEST_F(Machine, DayChangedStampsToday) {
  pfclockfake(sep6at235958, 0);
  uint8_t stamp[3] = {3, 9, 5};
  EXPECT_TRUE(daychanged(stamp));
  EXPECT_EQ(stamp[0], 3);
  EXPECT_EQ(stamp[1], 9);
  EXPECT_EQ(stamp[2], 6);
  EXPECT_FALSE(daychanged(stamp));
  pfclockfake(sep6at235958 + 2, 0);   // midnight
  EXPECT_TRUE(daychanged(stamp));
  EXPECT_EQ(stamp[2], 7);
  pfclockfake(sep6at235958 + 2 + 366 * 86400 - 2 * 86400, 0);   // 2004-09-05 (2004 is leap)
  EXPECT_TRUE(daychanged(stamp));
  EXPECT_EQ(stamp[0], 4);
  EXPECT_EQ(stamp[1], 9);
  EXPECT_EQ(stamp[2], 5);
}

TEST_F(Machine, StopwatchAcrossMidnight) {
  pfclockfake(sep6at235958, 500);
  stopwatchstart();
  pfclockfake(sep6at235958 + 1, 0);
  EXPECT_EQ(stopwatchlap(), 500);
  pfclockfake(sep6at235958 + 2, 250);   // 00:00:00.250 next day
  EXPECT_EQ(stopwatchlap(), 1250);
  EXPECT_EQ(stopwatchlap(), 0);
}

TEST_F(Machine, LockTimedWaitsTheGivenSeconds) {
  TempDir dir;
  std::string path = dir.file("LOCK.DAT");
  writebytes(path, std::string(512, 'x'));
  int h1 = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
  int h2 = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  pfclockfakemonotonic(true);

  int64_t t0 = pfmonotonicms();
  EXPECT_EQ(locktimed(h1, 100, 4, 18), 0);
  EXPECT_EQ(pfmonotonicms(), t0);                 // free: no waiting
  EXPECT_EQ(locktimed(h2, 102, 1, 3), -1);        // held by the other handle
  EXPECT_GE(pfmonotonicms() - t0, 3000);
  EXPECT_LE(pfmonotonicms() - t0, 3002);
  EXPECT_EQ(locktimed(h2, 104, 1, 3), 0);         // next to the held range
  EXPECT_EQ(locktimed(h2, 102, 1, 0), -1);        // no seconds: one try

  ASSERT_EQ(pfunlock(h1, 100, 4), 0);
  t0 = pfmonotonicms();
  EXPECT_EQ(locktimed(h2, 102, 1, 3), 0);
  EXPECT_EQ(pfmonotonicms(), t0);

  EXPECT_EQ(locktimed(-1, 0, 1, 3), -1);          // not a lock conflict: no waiting
  EXPECT_EQ(pfmonotonicms(), t0);
  pfclose(h1);
  pfclose(h2);
}

TEST_F(Machine, DisksAndDrives) {
  TempDir dir;
  setenv("KSTDRIVE_Q", dir.path.c_str(), 1);
  unsetenv("KSTDRIVE_W");
  EXPECT_GT(diskfree('q'), 0u);
  EXPECT_GT(diskfree('Q'), 0u);
  EXPECT_GT(diskfree('3'), 0u);   // not a letter: the current drive
  EXPECT_EQ(diskfree('W'), 0u);

  EXPECT_TRUE(driveexists('q', true));   // ready: nobody is asked
  EXPECT_FALSE(driveexists('w', false));
  pfscriptanswers({1, 1, 0});            // retry twice, then give up
  EXPECT_FALSE(driveexists('w', true));
  EXPECT_EQ(pflastalert(), "W:");
  unsetenv("KSTDRIVE_Q");
}

TEST_F(Machine, BellFollowsTheSetting) {
  CORESET on, off;
  off.bell = false;
  int before = pfbeepcount();
  bell(on);
  EXPECT_EQ(pfbeepcount(), before + 1);
  bell(off);
  EXPECT_EQ(pfbeepcount(), before + 1);
}
