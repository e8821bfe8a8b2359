/*
 * Keeps registrations in one list under a mutex and delivers a notification in two steps: matching
 * registrations are copied under the lock, then their blocks run with the lock released. Shared
 * ownership keeps a copied registration alive after its removal, and its removed flag tells a
 * delivery in progress to skip it.
 */
#include "sdk/foundation/notification_center.h"

#include <algorithm>
#include <atomic>

namespace sdk {

struct NotificationCenter::Registration {
  const void* observer;
  std::string name;
  const void* object;
  Block block;
  // Atomic because post reads it without the lock while removeObserver may be setting it on
  // another thread.
  std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // never destroyed
  return *center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                     Block block) {
  if (!observer || !block) return;
  auto r = std::make_shared<Registration>();
  r->observer = observer;
  r->name = name;
  r->object = object;
  r->block = std::move(block);
  std::lock_guard<std::mutex> lock(mutex_);
  registrations_.push_back(std::move(r));
}

void NotificationCenter::removeObserver(const void* observer) { removeObserver(observer, std::string(), nullptr); }

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object) {
  // Declared before the lock, so it is destroyed after the unlock: what a block captured may have
  // a destructor that calls the center, and the mutex is not recursive.
  std::vector<std::shared_ptr<Registration>> removed;  // blocks destroyed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto matches = [&](const std::shared_ptr<Registration>& r) {
    return r->observer == observer && (name.empty() || r->name == name) && (!object || r->object == object);
  };
  for (auto& r : registrations_) {
    if (matches(r)) {
      r->removed = true;
      removed.push_back(r);
    }
  }
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(), matches), registrations_.end());
}

size_t NotificationCenter::registrationCount(const void* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_t(std::count_if(registrations_.begin(), registrations_.end(),
                              [&](const std::shared_ptr<Registration>& r) { return r->observer == observer; }));
}

void NotificationCenter::post(const Notification& notification) {
  const void* sender = notification.object().objectIdentity();
  // Blocks may add, remove or post themselves, which would deadlock under the lock or invalidate a
  // loop over the live list. A registration added during delivery is not in this copy and waits
  // for the next post.
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : registrations_) {
      if (!r->name.empty() && r->name != notification.name()) continue;
      if (r->object && r->object != sender) continue;
      targets.push_back(r);
    }
  }
  for (const auto& r : targets) {
    if (r->removed) continue;  // removed by an earlier observer of this post
    r->block(notification);
  }
}

void NotificationCenter::post(std::string name, Value object, Value userInfo) {
  post(Notification(std::move(name), std::move(object), std::move(userInfo)));
}

}  // namespace sdk
