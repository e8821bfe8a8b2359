/*
 * Passes reachability questions on to the sdk's monitor and keeps no state of its own.
 * ReachabilityNotification turns the sdk's change notification into two flag words and back, using
 * the same name and user info keys, so either side can read what the other posts.
 */
#include "net/reachability/reachability_monitor.h"

#include "sdk/network/reachability.h"

namespace zarvo {

const char* ReachabilityNotification::name() { return sdk::kNetworkAccessDidChangeNotification; }

ReachabilityNotification::ReachabilityNotification(const sdk::Notification& notification)
    : newAccessType_(sdk::ReachabilityMonitor::newAccessType(notification)),
      oldAccessType_(sdk::ReachabilityMonitor::oldAccessType(notification)) {}

sdk::Notification ReachabilityNotification::notification() const {
  sdk::Value::Dictionary info;
  // Widening to 64 bits keeps a word with its top bit set from turning negative.
  info[sdk::kNewAccessTypeKey] = sdk::Value(int64_t(newAccessType_));
  info[sdk::kOldAccessTypeKey] = sdk::Value(int64_t(oldAccessType_));
  return sdk::Notification(name(), sdk::Value(), sdk::Value(std::move(info)));
}

bool ReachabilityMonitor::start() { return sdk::ReachabilityMonitor::startMonitoring(); }

uint32_t ReachabilityMonitor::accessType() { return sdk::ReachabilityMonitor::accessType(); }

uint32_t ReachabilityMonitor::lastAccessType() { return sdk::ReachabilityMonitor::lastAccessType(); }

bool ReachabilityMonitor::isNetworkAvailable(uint32_t flags) {
  return sdk::ReachabilityMonitor::isNetworkAvailable(flags);
}

}  // namespace zarvo
