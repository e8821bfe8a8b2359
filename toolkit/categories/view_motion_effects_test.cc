// Motion effects kept beside the views they are attached to.
#include "toolkit/categories/view_motion_effects.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/uikit/view.h"

namespace {

TEST(ViewMotionEffectsTest, AttachedOnceInOrderAndDetachedByIdentity) {
  auto view = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 10));
  auto first = std::make_shared<sdk::MotionEffectGroup>();
  auto second = std::make_shared<sdk::MotionEffectGroup>();
  EXPECT_TRUE(zarvo::motionEffects(*view).empty());
  zarvo::addMotionEffect(*view, first);
  zarvo::addMotionEffect(*view, second);
  zarvo::addMotionEffect(*view, first);
  zarvo::addMotionEffect(*view, nullptr);
  EXPECT_EQ(zarvo::motionEffects(*view), (std::vector<std::shared_ptr<sdk::MotionEffect>>{first, second}));
  zarvo::removeMotionEffect(*view, first.get());
  EXPECT_EQ(zarvo::motionEffects(*view), (std::vector<std::shared_ptr<sdk::MotionEffect>>{second}));
  // Another view has none of them.
  auto other = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 10));
  EXPECT_TRUE(zarvo::motionEffects(*other).empty());
  zarvo::removeMotionEffect(*view, second.get());
  EXPECT_TRUE(zarvo::motionEffects(*view).empty());
}

// Effects of a view that is gone never show on a view made at its address.
TEST(ViewMotionEffectsTest, AGoneViewsEffectsDoNotReachANewView) {
  auto effect = std::make_shared<sdk::MotionEffectGroup>();
  const sdk::View* address = nullptr;
  {
    auto view = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 10));
    zarvo::addMotionEffect(*view, effect);
    address = view.get();
  }
  // The allocator usually gives a view of the same size the address just freed.
  auto next = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 10));
  EXPECT_TRUE(zarvo::motionEffects(*next).empty()) << (next.get() == address ? "same address" : "other address");
}

}  // namespace
