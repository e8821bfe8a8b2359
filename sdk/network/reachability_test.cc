/*
 * Checks that ReachabilityMonitor turns a set of flags into "available" as a table of cases says,
 * and that a forced access type is announced through the notification center only when it differs
 * from the one before. The second test overrides state shared by static methods, so it starts from
 * a known value, drops what it saw until then, and hands control back to the system before it
 * ends.
 */
#include "sdk/network/reachability.h"

#include <gtest/gtest.h>

#include <vector>

namespace sdk {
namespace {

TEST(ReachabilityMonitor, NetworkAvailabilityFollowsTheFlagRules) {
  const uint32_t R = kReachabilityReachable, C = kReachabilityConnectionRequired,
                 T = kReachabilityConnectionOnTraffic, D = kReachabilityConnectionOnDemand,
                 I = kReachabilityInterventionRequired, W = kReachabilityIsWWAN;
  struct Row {
    uint32_t flags;
    bool available;
  } rows[] = {
      {0, false},          {W, false},         {R, true},           {R | W, true},
      {R | C, false},      {R | C | T, true},  {R | C | D, true},    {R | C | T | I, false},
      {R | C | D | I, false}, {R | C | W, true}, {R | C | T | I | W, true},
  };
  for (const Row& row : rows) EXPECT_EQ(ReachabilityMonitor::isNetworkAvailable(row.flags), row.available) << row.flags;
}

TEST(ReachabilityMonitor, SetStateIsAnnouncedOnlyWhenItChanges) {
  std::vector<uint32_t> seen;
  int observer;
  NotificationCenter::defaultCenter().addObserver(&observer, kNetworkAccessDidChangeNotification, nullptr,
                                                  [&](const Notification& n) {
                                                    seen.push_back(ReachabilityMonitor::newAccessType(n));
                                                  });
  ReachabilityMonitor::setAccessType(0);
  seen.clear();  // whether the system had a network does not matter here
  EXPECT_EQ(ReachabilityMonitor::accessType(), 0u);
  ReachabilityMonitor::setAccessType(kReachabilityReachable | kReachabilityIsWWAN);
  ReachabilityMonitor::setAccessType(kReachabilityReachable | kReachabilityIsWWAN);
  ReachabilityMonitor::setAccessType(0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{kReachabilityReachable | kReachabilityIsWWAN, 0}));
  ReachabilityMonitor::useSystemState();
  EXPECT_EQ(ReachabilityMonitor::accessType(), ReachabilityMonitor::systemAccessType());
  // The handler captures locals by reference, so it must not outlive this test.
  NotificationCenter::defaultCenter().removeObserver(&observer);
  EXPECT_EQ(ReachabilityMonitor::newAccessType(Notification("other")), 0u);
}

}  // namespace
}  // namespace sdk
