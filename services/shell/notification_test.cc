// The names table, and what Notification puts into the notifications it posts.
#include "services/shell/notification.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/network/reachability.h"

namespace {

TEST(NotificationNamesTest, EveryNameIsUniqueAndOnlyThePinchEndLacksThePrefix) {
  std::set<std::string> seen;
  for (const char* name : kShellNotificationNames) {
    const std::string text = name;
    // insert() reports false in second when the set already holds the text, which is how a
    // duplicate is caught.
    EXPECT_TRUE(seen.insert(text).second) << "listed twice: " << text;
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test.
    bool prefixed = text.rfind("ZARVO_kNotification", 0) == 0;
    // Compares two truths, so it fails for any other name without the prefix and also if the one
    // exception gained it.
    EXPECT_EQ(prefixed, text != "kNotificationPinchGestureDidFinish") << text;
  }
  EXPECT_STREQ(ZARVO_kNotificationPinchGestureDidStart, "ZARVO_kNotificationPinchGestureDidStart");
  EXPECT_STREQ(kNotificationPinchGestureDidFinish, "kNotificationPinchGestureDidFinish");
  // The reachability monitor posts under the name the application observes.
  EXPECT_STREQ(sdk::kNetworkAccessDidChangeNotification, ZARVO_kNotificationNetworkAccessDidChange);
}

// Collects copies of what it observes, registered under its own address, so it must stay where it
// is while observing. The destructor removes it from every name, which also covers a test that
// leaves early on a failed ASSERT.
struct Received {
  std::vector<sdk::Notification> notifications;
  void observe(const std::string& name, const void* object = nullptr) {
    Notification::addObserver(
        this, [this](const sdk::Notification& n) { notifications.push_back(n); }, name, object);
  }
  ~Received() { Notification::removeObserver(this); }
};

TEST(NotificationTest, KeyValuePairsLeaveNullValuesOutOfAUserInfoThatIsNeverNull) {
  Received received;
  received.observe(ZARVO_kNotificationForegroundTabWillChange);
  // The four combinations of null and present values, each with the keys expected to remain.
  struct Case {
    sdk::Value first, second;
    std::vector<std::string> keys;
  } cases[] = {
      {sdk::Value(), sdk::Value(), {}},
      {sdk::Value("new"), sdk::Value(), {ZARVO_kNewForegroundTab}},
      {sdk::Value(), sdk::Value("old"), {ZARVO_kOldForegroundTab}},
      {sdk::Value("new"), sdk::Value("old"), {ZARVO_kNewForegroundTab, ZARVO_kOldForegroundTab}},
  };
  for (const Case& c : cases) {
    // One receiver serves all the cases, so the previous notification is dropped first.
    received.notifications.clear();
    Notification::postNotification(ZARVO_kNotificationForegroundTabWillChange, ZARVO_kNewForegroundTab, c.first,
                                   ZARVO_kOldForegroundTab, c.second);
    // Delivery is synchronous, so the notification is already here; the ASSERT also protects the
    // [0] below.
    ASSERT_EQ(received.notifications.size(), 1u);
    const sdk::Notification& n = received.notifications[0];
    EXPECT_TRUE(n.object().isNull());
    ASSERT_TRUE(n.userInfo().isDictionary()) << "an empty dictionary, not nil";
    std::vector<std::string> keys;
    for (const auto& [key, value] : n.userInfo().dictionary()) keys.push_back(key);
    // Order counts: with both values present, the new tab's key must come before the old one's
    // when the dictionary is walked.
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(NotificationTest, ObserversFollowTheirNameAndObjectUntilRemoved) {
  // Two separate objects, so that a subscription limited to one of them can be told from one that
  // accepts every poster.
  auto sender = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  Received any, fromSender;
  any.observe(ZARVO_kNotificationPageDidLoad);
  any.observe(ZARVO_kNotificationPageLoadDidFail);
  fromSender.observe(ZARVO_kNotificationPageDidLoad, sender.get());

  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(sender));
  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(other));
  // Both posts reach the observer without an object; the one bound to sender gets only the first.
  EXPECT_EQ(any.notifications.size(), 2u);
  ASSERT_EQ(fromSender.notifications.size(), 1u);
  EXPECT_EQ(fromSender.notifications[0].object().object<int>(), sender);

  // Removing one name keeps the other.
  Notification::removeObserver(&any, ZARVO_kNotificationPageDidLoad);
  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value());
  Notification::postNotification(ZARVO_kNotificationPageLoadDidFail, sdk::Value(), sdk::Value());
  // Of the two posts above only the failed load arrives: 2 + 1 = 3.
  EXPECT_EQ(any.notifications.size(), 3u);
  EXPECT_EQ(any.notifications.back().name(), ZARVO_kNotificationPageLoadDidFail);
  Notification::removeObserver(&any);
  Notification::postNotification(ZARVO_kNotificationPageLoadDidFail, sdk::Value());
  // Still 3: removal without a name ended the remaining subscription too.
  EXPECT_EQ(any.notifications.size(), 3u);
}

}  // namespace
