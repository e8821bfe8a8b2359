/*
 * Passes posts, subscriptions and removals on to the default notification center and keeps no
 * state of its own. The key and value form builds its user info first and then goes through the
 * three-argument post.
 */
#include "services/shell/notification.h"

#include <utility>

void Notification::postNotification(const std::string& name, const sdk::Value& object) {
  sdk::NotificationCenter::defaultCenter().post(name, object);
}

void Notification::postNotification(const std::string& name, const sdk::Value& object, const sdk::Value& userInfo) {
  sdk::NotificationCenter::defaultCenter().post(name, object, userInfo);
}

void Notification::postNotification(const std::string& name, const std::string& key1, const sdk::Value& value1,
                                    const std::string& key2, const sdk::Value& value2) {
  sdk::Value userInfo = sdk::Value::emptyDictionary();
  // A null value leaves its key out altogether, so an observer sees a missing key rather than a
  // null entry.
  if (!value1.isNull()) userInfo.set(key1, value1);
  if (!value2.isNull()) userInfo.set(key2, value2);
  postNotification(name, sdk::Value(), userInfo);
}

void Notification::addObserver(const void* observer, Selector selector, const std::string& name, const void* object) {
  // The center takes the name and object before the callback, unlike this method.
  sdk::NotificationCenter::defaultCenter().addObserver(observer, name, object, std::move(selector));
}

void Notification::removeObserver(const void* observer) {
  sdk::NotificationCenter::defaultCenter().removeObserver(observer);
}

void Notification::removeObserver(const void* observer, const std::string& name, const void* object) {
  sdk::NotificationCenter::defaultCenter().removeObserver(observer, name, object);
}
