// Motion effects kept beside the views they are attached to.
#include "toolkit/categories/view_motion_effects.h"

#include <memory>
#include <new>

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

// Makes views in one fixed piece of memory, so that a view made after another is gone
// has the very address the first one had, whatever the process's allocator would do;
// each view's owner count lives elsewhere, as for a view made with new.
class OneAddressViews {
 public:
  std::shared_ptr<sdk::View> make() {
    auto* view = new (storage_) sdk::View(sdk::CGRectMake(0, 0, 10, 10));
    return std::shared_ptr<sdk::View>(view, [](sdk::View* gone) { gone->~View(); });
  }
  const sdk::View* address() const { return reinterpret_cast<const sdk::View*>(storage_); }

 private:
  alignas(sdk::View) unsigned char storage_[sizeof(sdk::View)];
};

// Effects of a view that is gone never show on a view made at its address.
TEST(ViewMotionEffectsTest, AGoneViewsEffectsDoNotReachANewView) {
  auto views = std::make_unique<OneAddressViews>();
  auto effect = std::make_shared<sdk::MotionEffectGroup>();
  {
    std::shared_ptr<sdk::View> view = views->make();
    zarvo::addMotionEffect(*view, effect);
    ASSERT_EQ(zarvo::motionEffects(*view).size(), 1u);
  }
  std::shared_ptr<sdk::View> next = views->make();
  ASSERT_EQ(next.get(), views->address());
  EXPECT_TRUE(zarvo::motionEffects(*next).empty());
  // A view at that address can carry effects of its own again.
  zarvo::addMotionEffect(*next, effect);
  EXPECT_EQ(zarvo::motionEffects(*next).size(), 1u);
  next.reset();
}

}  // namespace
