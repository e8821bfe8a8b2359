/*
 * Checks what happens when an observer changes the list from inside its own notification. Each
 * Recorder writes its name to a shared log, so the log gives both who was called and in what
 * order. The list holds plain pointers, and the recorders outlive every pass over it.
 */
#include "sdk/base/observer_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Notify() = 0;
};

// Logs its name and runs an optional action on the list during the notification.
class Recorder : public Observer {
 public:
  Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void Notify() override {
    log_->push_back(name_);
    if (action) {
      // Copied out before being cleared, so the function that is running is not destroyed under
      // itself.
      auto run = action;
      action = nullptr;  // once
      run();
    }
  }
  std::function<void()> action;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(ObserverListTest, RemovalDuringNotificationSkipsTheRemovedObserver) {
  std::vector<std::string> log;
  ObserverList<Observer> list;
  Recorder a("a", &log), b("b", &log), c("c", &log);
  list.AddObserver(&a);
  list.AddObserver(&b);
  list.AddObserver(&c);
  list.AddObserver(&a);  // already present: not added twice
  // Both removals only null their slots while the pass runs, so c keeps index 2 and is still
  // reached. The slots are erased when the pass ends.
  a.action = [&] {
    list.RemoveObserver(&b);
    list.RemoveObserver(&a);  // removing oneself is safe too
  };
  FOR_EACH_OBSERVER(Observer, list, Notify());
  EXPECT_EQ(log, std::vector<std::string>({"a", "c"}));
  log.clear();
  FOR_EACH_OBSERVER(Observer, list, Notify());
  EXPECT_EQ(log, std::vector<std::string>({"c"}));
  EXPECT_FALSE(list.HasObserver(&a));
}

TEST(ObserverListTest, AdditionDuringNotificationFollowsTheNotificationType) {
  for (auto type : {ObserverList<Observer>::NOTIFY_ALL, ObserverList<Observer>::NOTIFY_EXISTING_ONLY}) {
    std::vector<std::string> log;
    ObserverList<Observer> list(type);
    Recorder a("a", &log), late("late", &log);
    list.AddObserver(&a);
    // The new observer lands at index 1. NOTIFY_ALL reads the current size at each step and
    // reaches it; NOTIFY_EXISTING_ONLY stopped its range at the starting size, 1.
    a.action = [&] { list.AddObserver(&late); };
    FOR_EACH_OBSERVER(Observer, list, Notify());
    if (type == ObserverList<Observer>::NOTIFY_ALL) {
      EXPECT_EQ(log, std::vector<std::string>({"a", "late"}));
    } else {
      EXPECT_EQ(log, std::vector<std::string>({"a"}));
    }
  }
}

TEST(ObserverListTest, ClearDuringNotificationStopsIt) {
  std::vector<std::string> log;
  ObserverList<Observer> list;
  Recorder a("a", &log), b("b", &log);
  list.AddObserver(&a);
  list.AddObserver(&b);
  a.action = [&] { list.Clear(); };
  FOR_EACH_OBSERVER(Observer, list, Notify());
  EXPECT_EQ(log, std::vector<std::string>({"a"}));
  // True only after the pass: until then the cleared slots remain as nulls and the vector is not
  // empty.
  EXPECT_FALSE(list.might_have_observers());
}

}  // namespace
}  // namespace base
