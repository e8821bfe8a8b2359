// ReachabilityMonitor: the process-wide view of whether the device has a network route and
// of which kind, as the platform's flag word (sdk/network/reachability.h), and the
// notification that tells of a change. The sdk watches the system's interfaces on the
// main run loop and posts each change once, on the main thread, with the word before and
// after it; a ReachabilityNotification reads both from it.
//
// Threads: the class methods may be called from any thread (the proxy connections call
// them on the Kesto thread); start() on the main thread.
#pragma once

#include <cstdint>

#include "sdk/foundation/notification_center.h"

namespace zarvo {

class ReachabilityNotification {
 public:
  // Always "ZARVO_kNotificationNetworkAccessDidChange".
  static const char* name();

  // initWithAccessType:oldAccessType:
  ReachabilityNotification(uint32_t newAccessType, uint32_t oldAccessType)
      : newAccessType_(newAccessType), oldAccessType_(oldAccessType) {}
  // The words a posted change carries (0 and 0 for a notification of another name).
  explicit ReachabilityNotification(const sdk::Notification& notification);

  uint32_t oldAccessType() const { return oldAccessType_; }
  uint32_t newAccessType() const { return newAccessType_; }

  // The notification to post: the name, no object, the two words in its user info.
  sdk::Notification notification() const;

 private:
  uint32_t newAccessType_;
  uint32_t oldAccessType_;
};

class ReachabilityMonitor {
 public:
  // Main thread, once at launch: reads the start's word and watches the system from now
  // on. False when the system's interfaces cannot be watched (changes are then seen only
  // when a reader asks).
  static bool start();
  // Reads the current word; it becomes lastAccessType.
  static uint32_t accessType();
  static uint32_t lastAccessType();
  // Not reachable: no. No connection required: yes. A connection made on traffic or on
  // demand without intervention: yes. Otherwise: whether the route is cellular.
  static bool isNetworkAvailable(uint32_t flags);
};

}  // namespace zarvo
