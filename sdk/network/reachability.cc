/*
 * Turns the state of the system's interfaces, or a word set by hand, into one flag word and
 * announces its changes. The word can change by two paths, ChangeState() for a set or lifted state
 * and SystemChanged() for netlink events. Both compare the words before and after under the one
 * lock in State, let NoteChangeLocked() pick the old word, and call Announce() only once the lock
 * is released. Monitoring has to be started for the second path to run; the setters and readers
 * work without it.
 */
#include "sdk/network/reachability.h"

#include <ifaddrs.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/thread.h"

namespace sdk {

namespace {

struct State {
  std::mutex lock;
  // Empty means the system is asked. A set 0 is still a set state, namely no network, so 0 can't
  // stand for "not set".
  std::optional<uint32_t> forced;
  // The word last announced or read; the old word of the next announcement.
  std::optional<uint32_t> last;
  // The system's word as the watcher last saw it.
  uint32_t watched = 0;
  std::shared_ptr<FdSource> watcher;
};

State& TheState() {
  static State* state = new State;  // used until the process ends
  return *state;
}

// The caller holds the lock. This must not go through accessType(), which would take the same
// non-recursive mutex again.
uint32_t CurrentLocked(State& state) { return state.forced ? *state.forced : ReachabilityMonitor::systemAccessType(); }

// Call it without the lock: an observer that asks for accessType() while the notification is
// posted would otherwise deadlock.
void Announce(uint32_t oldFlags, uint32_t newFlags) {
  Value::Dictionary info;
  info[kNewAccessTypeKey] = Value(int64_t(newFlags));
  info[kOldAccessTypeKey] = Value(int64_t(oldFlags));
  Notification n(kNetworkAccessDidChangeNotification, Value(), Value(std::move(info)));
  if (Thread::isMainThread()) {
    NotificationCenter::defaultCenter().post(n);
  } else {
    DispatchQueue::main()->async([n] { NotificationCenter::defaultCenter().post(n); });
  }
}

// Under the lock: the word changed from `before` to `after`; the old word of the
// announcement is the last one known. Returns it.
uint32_t NoteChangeLocked(State& state, uint32_t before, uint32_t after) {
  // With no last word, a change from 0x20002 (reachable, direct) to 0 gives 0x20002 as the old
  // word; with one, `before` is ignored.
  uint32_t old = state.last.value_or(before);
  state.last = after;
  return old;
}

// Replaces the state under the lock and announces a change after it.
void ChangeState(std::optional<uint32_t> forced) {
  State& state = TheState();
  uint32_t before, after, old = 0;
  {
    std::lock_guard<std::mutex> lock(state.lock);
    before = CurrentLocked(state);
    state.forced = forced;
    after = CurrentLocked(state);
    if (before != after) old = NoteChangeLocked(state, before, after);
    // Lifting a set state has just read the system, so the watcher must start from that word or it
    // would announce the same change again.
    if (!forced) state.watched = after;
  }
  if (before != after) Announce(old, after);
}

// The watcher's turn: the system's interfaces changed in some way.
void SystemChanged(FdSource& source) {
  char buffer[8192];
  // The messages' contents don't matter, as the word is read afresh below; MSG_DONTWAIT ends the
  // loop on an empty queue instead of blocking the run loop.
  while (::recv(source.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  State& state = TheState();
  uint32_t before, after, old = 0;
  {
    std::lock_guard<std::mutex> lock(state.lock);
    // Compared with `watched`, not `last`: a caller's accessType() may already have moved `last`
    // to the new word, which would hide the change.
    before = state.watched;
    after = ReachabilityMonitor::systemAccessType();
    state.watched = after;
    // A state a test set stands until it is lifted; the system's changes are not its.
    if (state.forced || before == after) return;
    old = NoteChangeLocked(state, before, after);
  }
  Announce(old, after);
}

}  // namespace

uint32_t ReachabilityMonitor::systemAccessType() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  bool reachable = false;
  for (ifaddrs* i = list; i && !reachable; i = i->ifa_next) {
    // An entry may come without an address.
    if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK)) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
    int family = i->ifa_addr->sa_family;
    // Interfaces also list link-layer entries, which don't count as an address here.
    reachable = family == AF_INET || family == AF_INET6;
  }
  ::freeifaddrs(list);
  return reachable ? kReachabilityReachable | kReachabilityIsDirect : 0;
}

uint32_t ReachabilityMonitor::accessType() {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.lock);
  uint32_t flags = CurrentLocked(state);
  state.last = flags;
  return flags;
}

uint32_t ReachabilityMonitor::lastAccessType() {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.lock);
  if (!state.last) state.last = CurrentLocked(state);
  return *state.last;
}

bool ReachabilityMonitor::isNetworkAvailable(uint32_t flags) {
  if (!(flags & kReachabilityReachable)) return false;
  if (!(flags & kReachabilityConnectionRequired)) return true;
  // Reachable, required and on demand (2 + 4 + 32 = 38) gives true; with intervention required
  // added (54) only the cellular flag can.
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

uint32_t ReachabilityMonitor::oldAccessType(const Notification& notification) {
  if (notification.name() != kNetworkAccessDidChangeNotification) return 0;
  return uint32_t(notification.userInfo()[kOldAccessTypeKey].integerValue());
}

bool ReachabilityMonitor::startMonitoring() {
  State& state = TheState();
  {
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.watcher) return true;
  }
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  std::shared_ptr<FdSource> source =
      FdSource::create(fd, FdSource::kReadable, [](FdSource& s, unsigned) { SystemChanged(s); });
  {
    std::lock_guard<std::mutex> lock(state.lock);
    // Read after the bind, so that a change during the start is either in this word or waiting in
    // the socket.
    state.watched = systemAccessType();
    if (!state.last) state.last = CurrentLocked(state);
    state.watcher = source;
  }
  RunLoop::main().addSource(source);
  return true;
}

bool ReachabilityMonitor::isMonitoring() {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.watcher != nullptr;
}

void ReachabilityMonitor::stopMonitoring() {
  State& state = TheState();
  std::shared_ptr<FdSource> watcher;
  {
    std::lock_guard<std::mutex> lock(state.lock);
    watcher = std::move(state.watcher);
  }
  if (!watcher) return;
  // Invalidated before the close, because the system may reuse a closed descriptor's number at
  // once.
  watcher->invalidate();
  ::close(watcher->fd());
}

void ReachabilityMonitor::setAccessType(uint32_t flags) { ChangeState(flags); }

void ReachabilityMonitor::useSystemState() { ChangeState(std::nullopt); }

}  // namespace sdk
