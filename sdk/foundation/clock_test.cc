#include "sdk/foundation/clock.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { sdk::Clock::useRealTime(); }
};

TEST_F(ClockTest, RealTimeMovesOnItsOwn) {
  double wall = sdk::Clock::now();
  EXPECT_GT(wall, 1.7e9);  // after 2023
  double a = sdk::Clock::monotonic();
  double b = sdk::Clock::monotonic();
  EXPECT_LE(a, b);
  sdk::Clock::advance(100);  // ignored on real time
  EXPECT_LT(sdk::Clock::now() - wall, 50);
}

TEST_F(ClockTest, VirtualTimeMovesOnlyWhenAdvanced) {
  sdk::Clock::useVirtualTime(2000.0);
  EXPECT_TRUE(sdk::Clock::isVirtual());
  EXPECT_EQ(sdk::Clock::now(), 2000.0);
  double mono = sdk::Clock::monotonic();
  sdk::Clock::advance(1.5);
  EXPECT_EQ(sdk::Clock::now(), 2001.5);
  EXPECT_EQ(sdk::Clock::monotonic(), mono + 1.5);
  sdk::Clock::advance(-3);  // time never runs backwards through advance
  EXPECT_EQ(sdk::Clock::now(), 2001.5);
}

TEST_F(ClockTest, WallTimeCanStepBackWithoutMovingMonotonicTime) {
  sdk::Clock::useVirtualTime(10000.0);
  double mono = sdk::Clock::monotonic();
  sdk::Clock::setWallTime(10000.0 - 3600);
  EXPECT_EQ(sdk::Clock::now(), 6400.0);
  EXPECT_EQ(sdk::Clock::monotonic(), mono);
}

// Monotonic time is one timeline across the switches: virtual time starts where real time
// stands, and real time goes on from where virtual time was moved to. A timer armed on one
// clock for five seconds comes due after five seconds on the other, whatever the
// machine's uptime (the suite also runs with ZARVO_TEST_UPTIME at 200 s and at 10 days).
TEST_F(ClockTest, MonotonicTimeRunsOnAcrossSwitchesOfTheClock) {
  const double armedAt = sdk::Clock::monotonic();
  const double due = armedAt + 5;
  sdk::Clock::useVirtualTime();
  const double start = sdk::Clock::monotonic();
  EXPECT_GE(start, armedAt);
  EXPECT_LT(start, armedAt + 1) << "virtual time starts where real time stands";
  sdk::Clock::advance(4);
  EXPECT_LT(sdk::Clock::monotonic(), due) << "not due after 4 s";
  sdk::Clock::advance(1);
  EXPECT_GE(sdk::Clock::monotonic(), due);
  // Moved a day ahead of the machine's clock, and back to it: time never runs back.
  sdk::Clock::advance(86400);
  const double ahead = sdk::Clock::monotonic();
  sdk::Clock::useRealTime();
  EXPECT_GE(sdk::Clock::monotonic(), ahead);
  EXPECT_LT(sdk::Clock::monotonic(), ahead + 1);
  // Again on virtual time: it starts from there, not from a fixed value.
  sdk::Clock::useVirtualTime();
  EXPECT_GE(sdk::Clock::monotonic(), ahead);
  EXPECT_LT(sdk::Clock::monotonic(), ahead + 1);
}

// Real monotonic time as the process read it first, before any test moved the clock on
// (each round of the tests that run virtual time ahead moves it on by a day).
const double kMonotonicAtLoad = sdk::Clock::monotonic();

// Under ZARVO_TEST_UPTIME real monotonic time reads as on a machine up that long; the
// runs of the suites under it show nothing depends on the machine's own uptime.
TEST_F(ClockTest, TheTestUptimeSetsWhereRealMonotonicTimeStarts) {
  const char* uptime = std::getenv("ZARVO_TEST_UPTIME");
  if (!uptime) GTEST_SKIP() << "runs under ZARVO_TEST_UPTIME";
  EXPECT_GE(kMonotonicAtLoad, std::stod(uptime));
  EXPECT_LT(kMonotonicAtLoad, std::stod(uptime) + 600);
  EXPECT_GE(sdk::Clock::monotonic(), kMonotonicAtLoad) << "it never runs back";
}

TEST_F(ClockTest, WakersRunWhenVirtualTimeMoves) {
  sdk::Clock::useVirtualTime();
  std::atomic<int> woken{0};
  uint64_t id = sdk::Clock::addWaker([&] { woken++; });
  sdk::Clock::advance(1);
  sdk::Clock::setWallTime(5);
  EXPECT_EQ(woken, 2);
  sdk::Clock::removeWaker(id);
  sdk::Clock::advance(1);
  EXPECT_EQ(woken, 2);
}

}  // namespace
