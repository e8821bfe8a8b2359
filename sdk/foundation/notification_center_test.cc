/*
 * Exercises the center through local instances whose blocks append to a log or add to a counter,
 * so that each expected value shows which blocks ran and, for the log, in what order. The cases
 * cover matching by name and object, the delivering thread, changes made by blocks during a post,
 * and selective removal.
 */
#include "sdk/foundation/notification_center.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sdk {
namespace {

struct Sender {};

TEST(NotificationCenterTest, DeliversByNameAndObjectInOrderOnThePostingThread) {
  NotificationCenter center;
  auto a = std::make_shared<Sender>(), b = std::make_shared<Sender>();
  std::vector<std::string> log;
  int o1, o2, o3, o4;
  center.addObserver(&o1, "Tick", nullptr, [&](const Notification& n) { log.push_back("o1:" + n.name()); });
  center.addObserver(&o2, "Tick", a.get(), [&](const Notification&) { log.push_back("o2"); });
  center.addObserver(&o3, "", nullptr, [&](const Notification& n) { log.push_back("o3:" + n.name()); });
  center.addObserver(&o4, "Tock", nullptr, [&](const Notification& n) {
    log.push_back("o4:" + n.userInfo()["k"].string() + ":" + std::to_string(n.object().integerValue()));
  });

  center.post("Tick", Value::withObject(a));
  center.post("Tick", Value::withObject(b));
  Value info = Value::emptyDictionary();
  info.set("k", "v");
  center.post("Tock", Value(5), info);
  center.post("Nobody");
  // The first Tick, from a, reaches o1, o2 and o3; the second, from b, misses o2, which is bound
  // to a. Tock reaches o3 before o4 because o3 was added earlier, and Nobody reaches only o3,
  // which takes any name.
  EXPECT_EQ(log, (std::vector<std::string>{"o1:Tick", "o2", "o3:Tick", "o1:Tick", "o3:Tick", "o3:Tock", "o4:v:5",
                                           "o3:Nobody"}));

  std::thread::id deliveredOn;
  int o5;
  center.addObserver(&o5, "Elsewhere", nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
  std::thread poster([&] { center.post("Elsewhere"); });
  // Read before join, after which the thread object no longer holds the id.
  std::thread::id posterId = poster.get_id();
  poster.join();
  EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenterTest, RemovingObserversDuringDeliveryIsSafe) {
  NotificationCenter center;
  std::vector<std::string> log;
  int first, second, third;
  center.addObserver(&first, "N", nullptr, [&](const Notification&) {
    log.push_back("first");
    center.removeObserver(&first);   // itself
    center.removeObserver(&second);  // one that has not run yet
  });
  center.addObserver(&second, "N", nullptr, [&](const Notification&) { log.push_back("second"); });
  center.addObserver(&third, "N", nullptr, [&](const Notification&) {
    log.push_back("third");
    int late;
    center.addObserver(&late, "N", nullptr, [&](const Notification&) { log.push_back("late"); });
  });
  center.post("N");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
  log.clear();
  // Without this, the second post would run third's block again, logging "third" and adding
  // another late registration.
  center.removeObserver(&third);
  center.post("N");
  EXPECT_EQ(log, (std::vector<std::string>{"late"}));  // added during the first post
}

TEST(NotificationCenterTest, RemovesOnlyTheMatchingRegistrations) {
  NotificationCenter center;
  auto a = std::make_shared<Sender>();
  int observer;
  int count = 0;
  center.addObserver(&observer, "X", nullptr, [&](const Notification&) { count += 1; });
  center.addObserver(&observer, "Y", nullptr, [&](const Notification&) { count += 10; });
  center.addObserver(&observer, "Y", a.get(), [&](const Notification&) { count += 100; });
  center.removeObserver(&observer, "Y", a.get());
  center.post("Y", Value::withObject(a));
  // The registration for any object adds 10; the one bound to a, just removed, would have made it
  // 110.
  EXPECT_EQ(count, 10);
  // A null object matches any registration of Y, so the post of Y below adds nothing and X brings
  // 10 to 11.
  center.removeObserver(&observer, "Y", nullptr);
  center.post("Y");
  center.post("X");
  EXPECT_EQ(count, 11);
}

}  // namespace
}  // namespace sdk
