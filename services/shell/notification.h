// Notification: how the application's parts tell each other of events. Every event
// travels through the default notification center under one of the names of
// notification_names.def, declared below as constants named as their text
// (ZARVO_kNotificationPageDidLoad); posting is synchronous, on the posting thread (the
// main thread for every name of the table).
//
// Observers are identified by an address (usually the observer's `this`), are not owned,
// and remove themselves before they go away. Thread-safe, as the center is.
#pragma once

#include <functional>
#include <string>

#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/value.h"

#define ZARVO_NOTIFICATION(name) inline constexpr char name[] = #name;
#include "services/shell/notification_names.def"
#undef ZARVO_NOTIFICATION

// The user-info keys of ZARVO_kNotificationForegroundTabWillChange: the tab coming
// forward and the present one.
inline constexpr char ZARVO_kNewForegroundTab[] = "ZARVO_kNewForegroundTab";
inline constexpr char ZARVO_kOldForegroundTab[] = "ZARVO_kOldForegroundTab";

// Every name of the table, in its order.
inline constexpr const char* kShellNotificationNames[] = {
#define ZARVO_NOTIFICATION(name) name,
#include "services/shell/notification_names.def"
#undef ZARVO_NOTIFICATION
};

class Notification {
 public:
  using Selector = std::function<void(const sdk::Notification&)>;

  Notification() = delete;

  // A null object or user info is "nil".
  static void postNotification(const std::string& name, const sdk::Value& object);
  static void postNotification(const std::string& name, const sdk::Value& object, const sdk::Value& userInfo);
  // Posts, with a null object, a user-info dictionary of the pairs whose value is not
  // null; with both values null the dictionary is empty, never null.
  static void postNotification(const std::string& name, const std::string& key1, const sdk::Value& value1,
                               const std::string& key2, const sdk::Value& value2);

  // `object` null: from any poster.
  static void addObserver(const void* observer, Selector selector, const std::string& name,
                          const void* object = nullptr);
  // Removes the observer from every name.
  static void removeObserver(const void* observer);
  // `object` null: whatever object it was added for.
  static void removeObserver(const void* observer, const std::string& name, const void* object = nullptr);
};
