#include "sdk/foundation/clock.h"

#include <atomic>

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
