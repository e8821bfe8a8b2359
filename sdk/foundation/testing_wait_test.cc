#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/foundation/testing/wait.h"

namespace sdk_test {
namespace {

TEST(WaitUntilTest, AsksUntilTheConditionHoldsTurningBeforeEachAsking) {
  struct Row {
    const char* why;
    int holdsAtAsking;  // 0: never
    double seconds;
    bool held;
    int askings;
  } rows[] = {
      {"at once", 1, 10, true, 1},
      {"at the third asking", 3, 10, true, 3},
      {"at once, with no time at all", 1, 0, true, 1},
      {"never, with no time at all: asked once", 0, 0, false, 1},
  };
  for (const Row& r : rows) {
    int askings = 0, turns = 0;
    const bool held = WaitUntil(
        [&] {
          ++askings;
          EXPECT_EQ(turns, askings) << r.why << ": the turn runs before each asking";
          return askings == r.holdsAtAsking;
        },
        r.seconds, [&] { ++turns; });
    EXPECT_EQ(held, r.held) << r.why;
    EXPECT_EQ(askings, r.askings) << r.why;
  }
}

TEST(WaitUntilTest, WaitsForAnotherThreadAndGivesUpOnlyAfterTheBound) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 60));
  worker.join();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitUntil([] { return false; }, 0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace sdk_test
