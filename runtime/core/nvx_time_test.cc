#include "runtime/core/nvx_time.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"

namespace {

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(); }
  void TearDown() override {
    sdk::Clock::useRealTime();
    sdk::Locale::reset();
  }
};

TEST_F(TimeTest, TickCountFollowsTheClockInMilliseconds) {
  uint32_t a = NvxTime_getTickCount();
  sdk::Clock::advance(1.5);
  EXPECT_EQ(NvxTime_getTickCount() - a, 1500u);
  EXPECT_EQ(NvxTime_getTickCount() - a, 1500u);  // no time passed, no tick
}

// The date is not the tick count's clock: setting it back or far forward moves the
// count not at all, and the count goes on with the time that passes.
TEST_F(TimeTest, TickCountIgnoresStepsOfTheDate) {
  sdk::Clock::advance(10);
  const uint32_t before = NvxTime_getTickCount();
  for (double step : {-3600.0, 30 * 86400.0, 400 * 86400.0, -60.0}) {
    sdk::Clock::setWallTime(sdk::Clock::now() + step);
    EXPECT_EQ(NvxTime_getTickCount(), before) << "a date step of " << step << " s";
  }
  sdk::Clock::advance(2);
  EXPECT_EQ(NvxTime_getTickCount(), before + 2000);
}

// Readers on other threads while the clock moves on: a reader that took the time just
// before a step must not look like the clock going back and push the count ahead.
TEST_F(TimeTest, ConcurrentReadersKeepTheCountInStepWithTheClock) {
  uint32_t start = NvxTime_getTickCount();
  std::atomic<bool> stop{false};
  std::atomic<int> reading{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      NvxTime_getTickCount();
      reading++;
      while (!stop.load()) NvxTime_getTickCount();
    });
  }
  while (reading.load() < 4) std::this_thread::yield();
  constexpr int kSteps = 20000;
  for (int i = 0; i < kSteps; i++) sdk::Clock::advance(0.5);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(NvxTime_getTickCount() - start, uint32_t(kSteps * 500));
}

// A monotonic clock that reads half a microsecond off a whole one, weeks into its run,
// where each reading could round either way: whole-millisecond steps still move the count
// by exactly as many milliseconds, from the first call on. Each step goes to its time from
// the start, so that the virtual clock's own rounding does not pile up over the steps.
TEST_F(TimeTest, WholeMillisecondStepsFromAHalfMicrosecondMoveTheCountExactly) {
  sdk::Clock::advance(4294967.296);  // 2^32 ms: where the count wraps
  double micros = sdk::Clock::monotonic() * 1e6;
  sdk::Clock::advance((std::floor(micros) + 1.5 - micros) / 1e6);
  const double start = sdk::Clock::monotonic();
  uint32_t last = NvxTime_getTickCount();
  for (int i = 1; i <= 400; i++) {
    sdk::Clock::advance(start + i * 0.005 - sdk::Clock::monotonic());
    uint32_t now = NvxTime_getTickCount();
    ASSERT_EQ(now - last, 5u) << "step " << i;
    last = now;
  }
}

TEST_F(TimeTest, TickCountWrapsAfterItsThirtyTwoBits) {
  uint32_t a = NvxTime_getTickCount();
  sdk::Clock::advance(4294967.296 + 0.25);  // 2^32 ms and 250 ms
  uint32_t b = NvxTime_getTickCount();
  EXPECT_EQ(uint32_t(b - a), 250u);
}

TEST(TickDueTest, ComparisonsAreWrapSafe) {
  struct Row {
    uint32_t now, due;
    bool due_;
    uint32_t until;
  } rows[] = {
      {100, 100, true, 0},
      {100, 101, false, 1},
      {101, 100, true, 0},
      {0xFFFFFF00u, 0x10u, false, 0x110u},  // due time past the wrap, not yet come
      {0x20u, 0xFFFFFF00u, true, 0},        // now past the wrap, due before it
      {0, NVX_TIME_NEVER, false, NVX_TIME_NEVER},
      {0xFFFFFFFEu, NVX_TIME_NEVER, false, NVX_TIME_NEVER},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(NvxTime_isDue(r.now, r.due), r.due_) << r.now << " " << r.due;
    EXPECT_EQ(NvxTime_msUntil(r.now, r.due), r.until) << r.now << " " << r.due;
  }
}

TEST_F(TimeTest, UnixTimeIsWholeSecondsOfTheWallClock) {
  sdk::Clock::setWallTime(1767225600.75);
  EXPECT_EQ(NvxTime_getUnixTime(), 1767225600);
}

TEST_F(TimeTest, CurrentTimeMillisIsTheWallClockInMilliseconds) {
  sdk::Clock::setWallTime(1767225600.7509);
  EXPECT_EQ(NvxTime_getCurrentTimeMillis(), 1767225600750);
  sdk::Clock::advance(0.25);
  EXPECT_EQ(NvxTime_getCurrentTimeMillis(), 1767225601000);
}

TEST_F(TimeTest, TimeZoneNameIsTheSystemsAndNotOwned) {
  sdk::TimeZone::setSystemTimeZoneName("Europe/Oslo");
  const char* text = nullptr;
  int owned = 7;
  ASSERT_EQ(NvxTime_getTimeZoneName(&text, &owned), NVX_OK);
  EXPECT_STREQ(text, "Europe/Oslo");
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(NvxTime_getTimeZoneName(nullptr, &owned), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxTime_getTimeZoneName(&text, nullptr), NVX_INVALID_ARGUMENT);
}

TEST_F(TimeTest, TimeZoneOffsetFollowsTheVirtualDate) {
  sdk::TimeZone::setSystemTimeZoneName("Europe/Oslo");
  sdk::Clock::useVirtualTime(1774745940.0);  // 2026-03-29 00:59 UTC, a minute before summer time
  EXPECT_EQ(NvxTime_getTimeZoneOffset(), 3600);
  sdk::Clock::advance(120);
  EXPECT_EQ(NvxTime_getTimeZoneOffset(), 7200);
  sdk::TimeZone::setSystemTimeZoneName("");
}

}  // namespace
