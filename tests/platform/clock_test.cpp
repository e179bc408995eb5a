// The replaceable clocks.
#include <gtest/gtest.h>

#include "platform/pclock.h"

// The fake monotonic clock moves by exactly the milliseconds slept or advanced, and the real one
// does not run backwards.
TEST(Clock, FakeMonotonicMovesOnlyWhenSleptOn) {
  pfclockfakemonotonic(true);
  int64_t t0 = pfmonotonicms();
  pfsleepms(18000);
  EXPECT_EQ(pfmonotonicms() - t0, 18000);
  pfclockadvance(5);
  EXPECT_EQ(pfmonotonicms() - t0, 18005);
  pfclockreal();
  int64_t a = pfmonotonicms(), b = pfmonotonicms();
  EXPECT_LE(a, b);
}
