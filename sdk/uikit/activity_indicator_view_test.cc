#include "sdk/uikit/activity_indicator_view.h"

#include <functional>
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

// A turning wheel asks for frames only where it can be seen: one scrolled out of a clipping
// pager, under a hidden or transparent view or beyond the window turns without redrawing
// the screen.
TEST(ActivityIndicatorViewTest, AWheelOutOfSightTurnsWithoutRedrawingTheScreen) {
  sdk_test::TestScene scene;
  auto pager = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  pager->setClipsToBounds(true);
  scene.window()->addSubview(pager);
  auto page = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  pager->addSubview(page);
  auto wheel = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  wheel->setFrame(CGRectMake(40, 40, 20, 20));
  page->addSubview(wheel);
  wheel->startAnimating();

  // Whether a second of turning marks the window; the wheel turns either way.
  auto redrawsWhileTurning = [&] {
    sdk_test::advance(ActivityIndicatorView::kStepInterval);
    scene.window()->clearNeedsRedraw();
    const int start = wheel->step();
    bool marked = false;
    for (int i = 0; i < ActivityIndicatorView::kSpokes / 2; i++) {
      sdk_test::advance(ActivityIndicatorView::kStepInterval);
      marked = marked || scene.window()->needsRedraw();
    }
    EXPECT_NE(wheel->step(), start) << "the wheel turns";
    return marked;
  };
  struct Case {
    const char* what;
    std::function<void()> place;
    bool seen;
  };
  const Case cases[] = {
      {"in sight", [] {}, true},
      {"a page to the right, clipped by the pager", [&] { page->setFrame(CGRectMake(100, 0, 100, 100)); }, false},
      {"half in sight", [&] { page->setFrame(CGRectMake(50, 0, 100, 100)); }, true},
      {"under a hidden page", [&] { page->setFrame(CGRectMake(0, 0, 100, 100)), page->setHidden(true); }, false},
      {"under a transparent page", [&] { page->setHidden(false), page->setAlpha(0); }, false},
      {"shown again", [&] { page->setAlpha(1); }, true},
      {"beyond the window's bottom",
       [&] { pager->setFrame(CGRectMake(0, scene.window()->bounds().size.height, 100, 100)); }, false},
  };
  for (const Case& c : cases) {
    c.place();
    EXPECT_EQ(redrawsWhileTurning(), c.seen) << c.what;
  }
}

}  // namespace
}  // namespace sdk
