#include "sdk/network/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/thread.h"

namespace sdk {

namespace {

std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

std::optional<uint32_t>& ForcedState() {
  static std::optional<uint32_t> state;
  return state;
}

void Announce(uint32_t flags) {
  Value::Dictionary info;
  info[kNewAccessTypeKey] = Value(int64_t(flags));
  Notification n(kNetworkAccessDidChangeNotification, Value(), Value(std::move(info)));
  if (Thread::isMainThread()) {
    NotificationCenter::defaultCenter().post(n);
  } else {
    DispatchQueue::main()->async([n] { NotificationCenter::defaultCenter().post(n); });
  }
}

// Replaces the state under the lock and announces a change after it.
void ChangeState(std::optional<uint32_t> forced) {
  uint32_t before, after;
  {
    std::lock_guard<std::mutex> lock(StateLock());
    before = ForcedState() ? *ForcedState() : ReachabilityMonitor::systemAccessType();
    ForcedState() = forced;
    after = forced ? *forced : ReachabilityMonitor::systemAccessType();
  }
  if (before != after) Announce(after);
}

}  // namespace

uint32_t ReachabilityMonitor::systemAccessType() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  bool reachable = false;
  for (ifaddrs* i = list; i && !reachable; i = i->ifa_next) {
    if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK)) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
    int family = i->ifa_addr->sa_family;
    reachable = family == AF_INET || family == AF_INET6;
  }
  ::freeifaddrs(list);
  return reachable ? kReachabilityReachable | kReachabilityIsDirect : 0;
}

uint32_t ReachabilityMonitor::accessType() {
  std::lock_guard<std::mutex> lock(StateLock());
  return ForcedState() ? *ForcedState() : systemAccessType();
}

bool ReachabilityMonitor::isNetworkAvailable(uint32_t flags) {
  if (!(flags & kReachabilityReachable)) return false;
  if (!(flags & kReachabilityConnectionRequired)) return true;
  if ((flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand)) &&
      !(flags & kReachabilityInterventionRequired)) {
    return true;
  }
  return (flags & kReachabilityIsWWAN) != 0;
}

uint32_t ReachabilityMonitor::newAccessType(const Notification& notification) {
  if (notification.name() != kNetworkAccessDidChangeNotification) return 0;
  return uint32_t(notification.userInfo()[kNewAccessTypeKey].integerValue());
}

void ReachabilityMonitor::setAccessType(uint32_t flags) { ChangeState(flags); }

void ReachabilityMonitor::useSystemState() { ChangeState(std::nullopt); }

}  // namespace sdk
