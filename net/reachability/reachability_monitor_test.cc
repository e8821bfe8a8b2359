/*
 * Checks the flag rules on fixed words, then the posting of changes and the notification's round
 * trip. The fixture records each change as an (old, new) pair while the tests set the access type
 * by hand and turn the main run loop to have the changes delivered.
 */
#include "net/reachability/reachability_monitor.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/network/reachability.h"

namespace zarvo {
namespace {

constexpr uint32_t R = sdk::kReachabilityReachable, C = sdk::kReachabilityConnectionRequired,
                   T = sdk::kReachabilityConnectionOnTraffic, D = sdk::kReachabilityConnectionOnDemand,
                   I = sdk::kReachabilityInterventionRequired, W = sdk::kReachabilityIsWWAN;

TEST(ReachabilityMonitor, AvailabilityFollowsTheFlagRulesInOrder) {
  struct Row {
    uint32_t flags;
    bool available;
  } rows[] = {
      {0, false},
      {R, true},
      {W, false},
      {R | C, false},
      {R | C | T, true},
      {R | C | D, true},
      {R | C | W, true},
      {R | C | T | I, false},
      {R | C | D | I, false},
      {R | C | D | I | W, true},
  };
  for (const Row& row : rows) EXPECT_EQ(ReachabilityMonitor::isNetworkAvailable(row.flags), row.available) << row.flags;
}

class ReachabilityChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::NotificationCenter::defaultCenter().addObserver(
        this, ReachabilityNotification::name(), nullptr, [this](const sdk::Notification& n) {
          ReachabilityNotification change(n);
          seen_.push_back({change.oldAccessType(), change.newAccessType()});
        });
  }
  void TearDown() override {
    // Removed first, so that going back to the system's state reports nothing to this fixture.
    sdk::NotificationCenter::defaultCenter().removeObserver(this);
    sdk::ReachabilityMonitor::useSystemState();
    sdk::RunLoop::main().runUntilIdle();
  }
  std::vector<std::pair<uint32_t, uint32_t>> seen_;  // (old, new)
};

TEST_F(ReachabilityChanges, EachChangeIsPostedOnceWithTheWordsBeforeAndAfter) {
  sdk::ReachabilityMonitor::setAccessType(R | W);
  sdk::RunLoop::main().runUntilIdle();
  // The first word may itself count as a change from the system's state; it is delivered and
  // dropped, so the list starts from R | W.
  seen_.clear();
  EXPECT_EQ(ReachabilityMonitor::accessType(), R | W);
  EXPECT_EQ(ReachabilityMonitor::lastAccessType(), R | W);
  sdk::ReachabilityMonitor::setAccessType(0);
  sdk::ReachabilityMonitor::setAccessType(0);  // no change: nothing posted
  sdk::ReachabilityMonitor::setAccessType(R);
  std::thread([] { sdk::ReachabilityMonitor::setAccessType(R | C | T); }).join();  // posted through the main queue
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(seen_, (std::vector<std::pair<uint32_t, uint32_t>>{{R | W, 0}, {0, R}, {R, R | C | T}}));
  EXPECT_EQ(ReachabilityMonitor::lastAccessType(), R | C | T);
}

TEST(ReachabilityNotification, CarriesBothWordsUnderItsName) {
  ReachabilityNotification made(R | W, R);
  sdk::Notification posted = made.notification();
  EXPECT_EQ(posted.name(), "ZARVO_kNotificationNetworkAccessDidChange");
  ReachabilityNotification read(posted);
  EXPECT_EQ(read.newAccessType(), R | W);
  EXPECT_EQ(read.oldAccessType(), R);
  // A foreign name must give zeros, not stale words.
  ReachabilityNotification other(sdk::Notification("something else"));
  EXPECT_EQ(other.newAccessType(), 0u);
  EXPECT_EQ(other.oldAccessType(), 0u);
}

}  // namespace
}  // namespace zarvo
