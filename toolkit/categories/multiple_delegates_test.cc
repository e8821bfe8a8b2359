#include "toolkit/categories/multiple_delegates.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

class Listener {
 public:
  virtual ~Listener() = default;
  virtual std::string name() const = 0;
};

class OtherProtocol {
 public:
  virtual ~OtherProtocol() = default;
};

class Named : public Listener {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

// Not a Listener.
class Stranger : public OtherProtocol {};

const char kKey[] = "kBrowserManagerDelegatesKey";
const char kOtherKey[] = "handlersArray";

class Owner : public MultipleDelegates, public Listener {
 public:
  std::string name() const override { return "owner"; }
  // The names the walk of a key passes, in order.
  std::string walk(const std::string& key) {
    std::string names;
    enumerateDelegatesWithKey<Listener>(
        key, [&](const std::shared_ptr<Listener>& d, bool*) { names += (names.empty() ? "" : " ") + d->name(); });
    return names;
  }
};

TEST(MultipleDelegatesTest, NewestFirstOncePerKey) {
  Owner owner;
  auto a = std::make_shared<Named>("A");
  auto b = std::make_shared<Named>("B");
  owner.addDelegate<Listener>(a, kKey, false);
  owner.addDelegate<Listener>(b, kKey, false);
  owner.addDelegate<Listener>(a, kKey, false);  // already there: stays where it was
  EXPECT_EQ(owner.walk(kKey), "B A");
  owner.addDelegate<Listener>(a, kOtherKey, false);
  EXPECT_EQ(owner.walk(kOtherKey), "A");

  // One that does not adopt the protocol is ignored, as is removing a stranger.
  owner.addDelegate<Listener>(std::make_shared<Stranger>(), kKey, true);
  auto stranger = std::make_shared<Named>("S");
  owner.removeDelegate(stranger.get(), kKey);
  EXPECT_EQ(owner.walk(kKey), "B A");

  owner.removeDelegate(b.get(), kKey);
  EXPECT_EQ(owner.walk(kKey), "A");
  EXPECT_EQ(owner.walk("unused"), "");
}

TEST(MultipleDelegatesTest, WeakDelegatesLeaveWhenReleased) {
  Owner owner;
  auto a = std::make_shared<Named>("A");
  auto b = std::make_shared<Named>("B");
  owner.addDelegate<Listener>(a, kKey, false);
  owner.addDelegate<Listener>(b, kKey, false);
  std::weak_ptr<Named> watch = b;
  b.reset();
  EXPECT_TRUE(watch.expired());  // the table does not keep it
  EXPECT_EQ(owner.walk(kKey), "A");

  // A new delegate at the released one's address is a new delegate.
  auto c = std::make_shared<Named>("C");
  owner.addDelegate<Listener>(c, kKey, false);
  EXPECT_EQ(owner.walk(kKey), "C A");
}

TEST(MultipleDelegatesTest, StrongReferencesAcrossKeys) {
  Owner owner;
  auto a = std::make_shared<Named>("A");
  std::weak_ptr<Named> watch = a;
  owner.addDelegate<Listener>(a, kKey, true);
  owner.addDelegate<Listener>(a, kOtherKey, true);
  EXPECT_EQ(a.use_count(), 3);  // two strong references
  a.reset();
  EXPECT_EQ(owner.walk(kKey), "A");
  EXPECT_EQ(owner.walk(kOtherKey), "A");

  // Removed under one key: both strong references go, the other table keeps it weakly.
  a = watch.lock();
  owner.removeDelegate(a.get(), kKey);
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(owner.walk(kKey), "");
  EXPECT_EQ(owner.walk(kOtherKey), "A");
  a.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(owner.walk(kOtherKey), "");
}

TEST(MultipleDelegatesTest, AnOwnerRegisteringItselfIsHeldWeakly) {
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watch = owner;
  owner->addDelegate<Listener>(owner, kKey, true);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_EQ(owner->walk(kKey), "owner");
  owner.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(MultipleDelegatesTest, StopFlagEndsTheWalk) {
  Owner owner;
  std::vector<std::shared_ptr<Named>> keep;
  for (const char* name : {"A", "B", "C"}) {
    keep.push_back(std::make_shared<Named>(name));
    owner.addDelegate<Listener>(keep.back(), kKey, false);
  }
  std::vector<std::string> called;
  owner.enumerateDelegatesWithKey<Listener>(kKey, [&](const std::shared_ptr<Listener>& d, bool* stop) {
    called.push_back(d->name());
    *stop = true;
  });
  EXPECT_EQ(called, std::vector<std::string>{"C"});
  called.clear();
  owner.enumerateDelegatesWithKey<Listener>(kKey, [&](const std::shared_ptr<Listener>& d, bool* stop) {
    called.push_back(d->name());
    *stop = d->name() == "B";
  });
  EXPECT_EQ(called, (std::vector<std::string>{"C", "B"}));
  // A walk for another protocol sees none of them.
  int others = 0;
  owner.enumerateDelegatesWithKey<OtherProtocol>(kKey, [&](const std::shared_ptr<OtherProtocol>&, bool*) { ++others; });
  EXPECT_EQ(others, 0);
}

TEST(MultipleDelegatesTest, DelegatesMayRemoveThemselvesDuringAWalk) {
  Owner owner;
  auto a = std::make_shared<Named>("A");
  auto b = std::make_shared<Named>("B");
  auto c = std::make_shared<Named>("C");
  owner.addDelegate<Listener>(a, kKey, false);
  owner.addDelegate<Listener>(b, kKey, true);
  owner.addDelegate<Listener>(c, kKey, false);
  std::weak_ptr<Named> watchB = b;
  b.reset();  // only the owner holds it now
  std::vector<std::string> called;
  owner.enumerateDelegatesWithKey<Listener>(kKey, [&](const std::shared_ptr<Listener>& d, bool*) {
    called.push_back(d->name());
    owner.removeDelegate(d.get(), kKey);
    if (d->name() == "B") {
      EXPECT_FALSE(watchB.expired());  // the walk holds it while it runs
    }
  });
  EXPECT_EQ(called, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_TRUE(watchB.expired());
  EXPECT_EQ(owner.walk(kKey), "");
}

TEST(MultipleDelegatesTest, ThreadsAddRemoveAndWalkTogether) {
  Owner owner;
  std::atomic<bool> go{false};
  std::atomic<int> addersLeft{2};
  std::atomic<int> seen{0};
  auto adder = [&](int base) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      auto d = std::make_shared<Named>(std::to_string(base + i));
      owner.addDelegate<Listener>(d, kKey, i % 2 == 0);
      if (i % 3 == 0) owner.removeDelegate(d.get(), kKey);
    }
    --addersLeft;
  };
  // Walkers go on until both adders are done and then walk once more, so on a loaded
  // machine, where the adders may not run before the walkers, walks still overlap the
  // adds and the last walk meets the kept delegates.
  auto walker = [&] {
    while (!go) std::this_thread::yield();
    bool last = false;
    for (int i = 0; !last; ++i) {
      last = i >= 300 && addersLeft == 0;
      owner.enumerateDelegatesWithKey<Listener>(kKey, [&](const std::shared_ptr<Listener>& d, bool*) {
        if (!d->name().empty()) ++seen;
      });
    }
  };
  std::thread threads[] = {std::thread(adder, 0), std::thread(adder, 1000), std::thread(walker), std::thread(walker)};
  go = true;
  for (std::thread& t : threads) t.join();
  // Every strong one not removed is still there: i even and not a multiple of 3, per adder.
  int strong = 0;
  owner.enumerateDelegatesWithKey<Listener>(kKey, [&](const std::shared_ptr<Listener>&, bool*) { ++strong; });
  EXPECT_EQ(strong, 2 * 100);
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
}  // namespace zarvo
