// Notifications: named events posted through a center to every observer registered for
// the name (or for all names) and for the posting object (or for any object). Delivery is
// synchronous: the observers' blocks run inside post(), on the posting thread, in the
// order they were added.
//
// Observers are identified by an address (usually the observing object's `this`); the
// center does not own them, and each observer removes itself before it goes away.
// Removing an observer while notifications are being delivered (by the observer itself
// or by another one) is safe: a removed observer's block is never called afterwards on
// that thread, and the blocks of other observers still run.
//
// Thread-safe: any thread may add, remove and post.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/value.h"

namespace sdk {

class Notification {
 public:
  Notification(std::string name, Value object = Value(), Value userInfo = Value())
      : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

  const std::string& name() const { return name_; }
  // What the poster passed as the notification's object: often a sender's reference
  // (Value::withObject), sometimes a number; null when none.
  const Value& object() const { return object_; }
  // A dictionary, or null.
  const Value& userInfo() const { return userInfo_; }

 private:
  std::string name_;
  Value object_;
  Value userInfo_;
};

class NotificationCenter {
 public:
  using Block = std::function<void(const Notification&)>;

  // The process's default center.
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls `block` for every notification named `name` (empty: any name) whose object is
  // `object` (compared by address, Value::objectIdentity; null: any object). One
  // observer may add several registrations.
  void addObserver(const void* observer, const std::string& name, const void* object, Block block);
  // Removes every registration of the observer.
  void removeObserver(const void* observer);
  // Removes the observer's registrations that match the name (empty: any) and the
  // object (null: any).
  void removeObserver(const void* observer, const std::string& name, const void* object);

  void post(const Notification& notification);
  void post(std::string name, Value object = Value(), Value userInfo = Value());

  // The registrations the observer has: an object that is gone must have left none.
  size_t registrationCount(const void* observer);

 private:
  struct Registration;

  std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace sdk
