#include "sdk/uikit/activity_indicator_view.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

TEST(ActivityIndicatorViewTest, TheWheelTurnsOnlyWhileAnimatingAndHidesWhenStopped) {
  sdk_test::TestScene scene;
  auto wheel = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  scene.window()->addSubview(wheel);
  EXPECT_EQ(wheel->frame().size, (CGSize{20, 20}));
  EXPECT_TRUE(wheel->isHidden()) << "stopped";

  wheel->startAnimating();
  EXPECT_TRUE(wheel->isAnimating());
  EXPECT_FALSE(wheel->isHidden());
  // A step every twelfth of a second: five steps in 5/12 s (and a little), and round the
  // wheel after a second.
  int start = wheel->step();
  sdk_test::advance(5 * ActivityIndicatorView::kStepInterval + 0.01);
  EXPECT_EQ(wheel->step(), (start + 5) % ActivityIndicatorView::kSpokes);

  wheel->stopAnimating();
  EXPECT_FALSE(wheel->isAnimating());
  EXPECT_TRUE(wheel->isHidden());
  int stopped = wheel->step();
  sdk_test::advance(1);
  EXPECT_EQ(wheel->step(), stopped) << "no steps while stopped";

  // Told to stay, a stopped wheel shows.
  wheel->setHidesWhenStopped(false);
  EXPECT_FALSE(wheel->isHidden());
  auto large = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(large->sizeThatFits({}), (CGSize{37, 37}));
}

}  // namespace
}  // namespace sdk
