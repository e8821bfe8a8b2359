// Network reachability: whether the device can reach the internet now, and how, as the
// platform's flag word for the default route. Every change of the word is announced once
// with the notification kNetworkAccessDidChangeNotification, whose user info carries the
// new word under kNewAccessTypeKey and the word before it under kOldAccessTypeKey: the
// last word announced or read by accessType(), so the first change after the start
// carries the start's word.
//
// The system's interfaces are watched (netlink) on the main run loop once
// startMonitoring() was called there: an interface coming or going, or an address added
// or removed, reads the word again and announces it when it changed.
//
// On this platform the word is read from the system's interfaces (a running interface
// other than loopback with an address makes the internet reachable, directly, never over
// a cellular network), unless a state has been set (setAccessType, the seam through
// which tests take the network away and give it back): the system is then not asked
// again until useSystemState().
//
// Thread rules: any thread may read and set. The notification is posted on the main
// thread: at once when the change is made there, otherwise through the main queue.
#pragma once

#include <cstdint>

#include "sdk/foundation/notification_center.h"

namespace sdk {

enum ReachabilityFlag : uint32_t {
  kReachabilityTransientConnection = 1u << 0,
  kReachabilityReachable = 1u << 1,
  kReachabilityConnectionRequired = 1u << 2,
  kReachabilityConnectionOnTraffic = 1u << 3,
  kReachabilityInterventionRequired = 1u << 4,
  kReachabilityConnectionOnDemand = 1u << 5,
  kReachabilityIsLocalAddress = 1u << 16,
  kReachabilityIsDirect = 1u << 17,
  kReachabilityIsWWAN = 1u << 18,  // over the cellular network
};

inline constexpr char kNetworkAccessDidChangeNotification[] = "ZARVO_kNotificationNetworkAccessDidChange";
inline constexpr char kNewAccessTypeKey[] = "newAccessType";
inline constexpr char kOldAccessTypeKey[] = "oldAccessType";

class ReachabilityMonitor {
 public:
  // The current flag word; it becomes the last word read.
  static uint32_t accessType();
  // The word last announced or read by accessType() (the start's word until then).
  static uint32_t lastAccessType();
  // False without the reachable flag; true when no connection is required; true when a
  // connection would be made on traffic or on demand without user intervention;
  // otherwise whether the route is cellular.
  static bool isNetworkAvailable(uint32_t flags);
  // The word carried by a kNetworkAccessDidChangeNotification (0 for another).
  static uint32_t newAccessType(const Notification& notification);
  // The word before the change, carried by the same notification (0 for another).
  static uint32_t oldAccessType(const Notification& notification);

  // Main thread: watches the system's interfaces on the main run loop from now on (once;
  // later calls do nothing). False when the system gives no way to watch them; the word is
  // then read only when asked.
  static bool startMonitoring();
  // Whether the system's interfaces are being watched.
  static bool isMonitoring();
  // Main thread: stops watching them (tests that launch again).
  static void stopMonitoring();

  // Makes `flags` the state and announces it when it differs from the word before.
  static void setAccessType(uint32_t flags);
  // Reads the system again from now on (announcing a change, as setAccessType does).
  static void useSystemState();
  // The system's word, read now.
  static uint32_t systemAccessType();
};

}  // namespace sdk
