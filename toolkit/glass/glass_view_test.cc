#include "toolkit/glass/glass_view.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/value.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/filter_output_view.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/toolbar.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo {
namespace {

using sdk::CGRectMake;
using sdk::Color;
using sdk::View;
using sdk_test::kFrameTick;

std::shared_ptr<sdk::Image> Shown(const GlassView& glass) {
  auto output = std::static_pointer_cast<sdk::FilterOutputView>(subviewOfClassNamed(glass, "FilterOutputView"));
  return output ? output->image() : nullptr;
}

// Straight channels of a pixel.
struct Rgb {
  int r, g, b;
};
Rgb Channels(uint32_t argb) { return {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}; }

void ExpectColor(const std::shared_ptr<Color>& color, double white, double alpha) {
  ASSERT_NE(color, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(color->components()[i], white, 1e-6) << i;
  EXPECT_NEAR(color->alpha(), alpha, 1e-6);
}

// The application's window holding a fake root view whose content container is red on
// its left half and blue on its right half; custom glass blurs that container unless told
// otherwise.
class GlassTest : public ::testing::Test {
 protected:
  GlassTest() {
    scene_.window()->addSubview(root_.view());
    auto container = root_->container();
    container->setBackgroundColor(Color::whiteColor());
    auto left = std::make_shared<View>(CGRectMake(0, 0, 160, 568));
    left->setBackgroundColor(Color::redColor());
    container->addSubview(left);
    auto right = std::make_shared<View>(CGRectMake(160, 0, 160, 568));
    right->setBackgroundColor(Color::blueColor());
    container->addSubview(right);
    // The tree is drawn once, so its layers are on screen where their models say.
    sdk_test::advance(kFrameTick);
  }

  // A custom glass in the popup container, not yet refreshed by anything but entering the
  // window.
  std::shared_ptr<CustomGlassView> addGlass(const sdk::CGRect& frame = CGRectMake(100, 200, 120, 60)) {
    auto glass = std::make_shared<CustomGlassView>(frame);
    root_->popupContainer()->addSubview(glass);
    return glass;
  }

  // The refreshes of the glass while the main loop moves `seconds` on, frame by frame:
  // every refresh shows a new picture. `step` runs each frame (a finger's move, say);
  // it moves time by one frame tick.
  int refreshesDuring(const GlassView& glass, double seconds, const std::function<void()>& step = nullptr) {
    int refreshes = 0;
    std::shared_ptr<sdk::Image> last = Shown(glass);
    for (int tick = 0; tick < int(seconds * 60 + 0.5); tick++) {
      if (step) {
        step();
      } else {
        sdk_test::advance(kFrameTick);
      }
      std::shared_ptr<sdk::Image> now = Shown(glass);
      if (now != last) refreshes++;
      last = now;
    }
    return refreshes;
  }

  // The refreshes that `action` causes at once.
  int refreshesOf(const GlassView& glass, const std::function<void()>& action) {
    std::shared_ptr<sdk::Image> before = Shown(glass);
    action();
    return Shown(glass) != before ? 1 : 0;
  }

  sdk_test::TestScene scene_;
  zarvo_test::ScopedFakeRoot root_{CGRectMake(0, 0, 320, 568)};
};

TEST_F(GlassTest, TheBaseFactoryGivesTheSystemKindAndTheCustomKindIsItsOwn) {
  std::shared_ptr<GlassView> glass = GlassView::create(CGRectMake(0, 0, 100, 40));
  ASSERT_NE(dynamic_cast<SystemGlassView*>(glass.get()), nullptr);
  EXPECT_STREQ(glass->className(), "SystemGlassView");
  EXPECT_FALSE(glass->isUserInteractionEnabled());
  ASSERT_NE(subviewOfClassNamed(*glass, "UIToolbar"), nullptr);
  // The toolbar lies under the overlay, which is on top.
  EXPECT_EQ(glass->subviews().back(), glass->overlay());

  auto custom = std::make_shared<CustomGlassView>();
  EXPECT_STREQ(custom->className(), "CustomGlassView");
  EXPECT_EQ(custom->subviews().back(), custom->overlay());
  EXPECT_EQ(custom->backgroundView(), root_->container()) << "the root view's container by default";
}

TEST_F(GlassTest, TintsFollowDarkness) {
  auto custom = std::make_shared<CustomGlassView>();
  EXPECT_FALSE(custom->isDark());
  ExpectColor(custom->tintColor(), 1, 0.6);
  custom->setDark(true);
  EXPECT_TRUE(custom->isDark());
  ExpectColor(custom->tintColor(), 0, 0.6);
  custom->setDark(false);
  ExpectColor(custom->tintColor(), 1, 0.6);

  std::shared_ptr<GlassView> system = GlassView::create(CGRectMake(0, 0, 100, 40));
  auto toolbar = std::static_pointer_cast<sdk::Toolbar>(subviewOfClassNamed(*system, "UIToolbar"));
  EXPECT_EQ(toolbar->barStyle(), sdk::BarStyle::Default);
  system->setDark(true);
  EXPECT_TRUE(system->isDark());
  EXPECT_EQ(toolbar->barStyle(), sdk::BarStyle::Black);
  EXPECT_EQ(system->tintColor(), nullptr) << "the system kind has no tint of its own";
}

TEST_F(GlassTest, OneTimerRefreshesAtTheRateWhileInAWindowAlsoWhileTheUserScrolls) {
  auto glass = std::make_shared<CustomGlassView>(CGRectMake(100, 200, 120, 60));
  glass->setUpdateRate(0.1);
  EXPECT_EQ(refreshesOf(*glass, [&] { root_->popupContainer()->addSubview(glass); }), 1) << "entering the window";
  EXPECT_EQ(refreshesDuring(*glass, 1.0), 10);

  // A finger drags a scroll view: the loop runs in the tracking mode, and the glass goes on.
  auto scroll = std::make_shared<sdk::ScrollView>(CGRectMake(0, 0, 320, 568));
  scroll->setContentSize({320, 5000});
  root_->popupContainer()->insertSubviewAtIndex(scroll, 0);
  sdk_test::touchDown(0, {160, 500});
  int move = 0;
  bool tracking = true;
  EXPECT_EQ(refreshesDuring(*glass, 1.0,
                            [&] {
                              sdk_test::touchMove(0, {160, 500 - 4.0 * ++move});
                              tracking =
                                  tracking && std::string(scene_.app()->runLoopMode()) == sdk::kTrackingRunLoopMode;
                            }),
            10);
  EXPECT_TRUE(tracking);
  sdk_test::touchUp(0, {160, 500 - 4.0 * move});
  scroll->removeFromSuperview();
  sdk_test::finishAllAnimations();

  glass->removeFromSuperview();
  EXPECT_EQ(refreshesDuring(*glass, 1.0), 0) << "out of the window the timer is gone";
  root_->popupContainer()->addSubview(glass);
  EXPECT_EQ(refreshesDuring(*glass, 1.0), 10) << "one new timer, not a second one";

  // A new rate replaces the timer.
  glass->setUpdateRate(0.25);
  EXPECT_EQ(refreshesDuring(*glass, 1.0), 4);
}

TEST_F(GlassTest, SettingTheRate) {
  auto glass = addGlass();
  glass->setUpdateRate(0.1);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->setUpdateRate(0.1); }), 0) << "the same rate changes nothing";
  EXPECT_EQ(refreshesDuring(*glass, 0.5), 5);
  glass->setUpdateRate(0);
  EXPECT_EQ(glass->updateRate(), 0);
  EXPECT_EQ(refreshesDuring(*glass, 1.0), 0) << "0 stops the timer";

  glass->removeFromSuperview();
  glass->setUpdateRate(2.0);
  EXPECT_EQ(glass->updateRate(), 2.0);
  EXPECT_EQ(refreshesDuring(*glass, 3.0), 0) << "off screen the rate is only stored";
  EXPECT_EQ(refreshesOf(*glass, [&] { root_->popupContainer()->addSubview(glass); }), 1);
  EXPECT_EQ(refreshesDuring(*glass, 4.0), 2) << "the timer starts on entering a window";
}

TEST_F(GlassTest, EventsRefreshUnlessSuppressedOrRotating) {
  auto glass = addGlass();
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->update(); }), 1);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->setFrame(CGRectMake(90, 200, 140, 60)); }), 1);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->setDark(true); }), 1);

  glass->setUpdateSuppressed(true);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->update(); }), 0);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->setFrame(CGRectMake(80, 200, 140, 60)); }), 0);
  EXPECT_EQ(refreshesOf(*glass,
                        [&] {
                          glass->removeFromSuperview();
                          scene_.window()->addSubview(glass);
                        }),
            0)
      << "entering a window";
  glass->setUpdateSuppressed(false);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->update(); }), 1);

  glass->setUpdateRate(0.1);
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int64_t(3)));
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->update(); }), 0);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->setFrame(CGRectMake(80, 100, 140, 60)); }), 0);
  EXPECT_EQ(refreshesDuring(*glass, 0.5), 0) << "nor the timer";
  EXPECT_EQ(refreshesOf(*glass, [&] { Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value()); }),
            1);
}

TEST_F(GlassTest, AGlassWithoutAreaOrBackgroundNeverCaptures) {
  for (sdk::CGRect frame : {CGRectMake(100, 200, 0, 60), CGRectMake(100, 200, 120, 0)}) {
    auto glass = addGlass(frame);
    glass->setUpdateRate(0.1);
    glass->update();
    EXPECT_EQ(Shown(*glass), nullptr);
    EXPECT_EQ(refreshesDuring(*glass, 0.5), 0);
    glass->removeFromSuperview();
  }
  auto glass = std::make_shared<CustomGlassView>(CGRectMake(100, 200, 120, 60));
  glass->setBackgroundView(nullptr);
  root_->popupContainer()->addSubview(glass);
  glass->update();
  EXPECT_EQ(Shown(*glass), nullptr);
}

TEST_F(GlassTest, AMovingBackgroundIsCapturedOnceAtRestRetryingEveryHalfSecond) {
  auto glass = addGlass();
  auto container = root_->container();
  View::animateWithDuration(1.2, [&] { container->setFrame(CGRectMake(0, 100, 320, 568)); });
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->update(); }), 0);
  // Retries at 0.5 and 1.0 find it moving; the one at 1.5 finds it at rest.
  EXPECT_EQ(refreshesDuring(*glass, 1.45), 0);
  EXPECT_EQ(refreshesDuring(*glass, 0.1), 1);
  EXPECT_EQ(refreshesDuring(*glass, 2.0), 0) << "no retries once it captured";
}

TEST_F(GlassTest, ABackgroundOutOfEveryWindowGivesNoRetry) {
  // A browser that was never shown (or left the window in mid-animation): its layer is
  // not where its model says, and nothing will put it there.
  auto browser = std::make_shared<View>(CGRectMake(0, 0, 320, 500));
  std::weak_ptr<View> weakGlass;
  {
    auto glass = addGlass();
    glass->setBackgroundView(browser);
    glass->update();
    weakGlass = glass;
    glass->removeFromSuperview();
  }
  EXPECT_TRUE(weakGlass.expired()) << "no retry holds the glass";
}

// A bar's glass inside the very container it blurs (the title bar in the root's content
// container) only looks at it: when its holder lets the container go, the container, the
// bar and the glass all go, and a glass that outlived its background shows nothing.
TEST_F(GlassTest, AGlassInsideItsBackgroundDoesNotKeepItAlive) {
  std::weak_ptr<View> weakContainer, weakBar, weakGlass;
  {
    auto container = std::make_shared<View>(CGRectMake(0, 0, 320, 568));
    auto bar = std::make_shared<View>(CGRectMake(0, 0, 320, 44));
    auto glass = std::make_shared<CustomGlassView>(bar->bounds());
    glass->setBackgroundView(container);
    bar->addSubview(glass);
    container->addSubview(bar);
    EXPECT_EQ(glass->backgroundView(), container);
    weakContainer = container;
    weakBar = bar;
    weakGlass = glass;
  }
  EXPECT_TRUE(weakContainer.expired()) << "the glass holds the view it blurs";
  EXPECT_TRUE(weakBar.expired());
  EXPECT_TRUE(weakGlass.expired());

  auto glass = addGlass();
  {
    auto browser = std::make_shared<View>(CGRectMake(0, 0, 320, 500));
    scene_.window()->addSubview(browser);
    glass->setBackgroundView(browser);
    browser->removeFromSuperview();
  }
  EXPECT_EQ(glass->backgroundView(), nullptr);
  EXPECT_EQ(refreshesOf(*glass, [&] { glass->update(); }), 0);
}

TEST_F(GlassTest, APendingRetryDoesNothingOnceTheGlassLeftItsWindow) {
  auto container = root_->container();
  std::weak_ptr<View> weakGlass;
  {
    auto glass = addGlass();
    View::animateWithDuration(0.3, [&] { container->setFrame(CGRectMake(0, 50, 320, 568)); });
    glass->update();
    weakGlass = glass;
    glass->removeFromSuperview();
  }
  EXPECT_FALSE(weakGlass.expired()) << "the retry holds the glass until it runs";
  sdk_test::advance(0.6);
  EXPECT_TRUE(weakGlass.expired()) << "and does not schedule another";
}

TEST_F(GlassTest, AGlassInAnotherWindowBlursWhatLiesBehindItOnScreen) {
  // A window of its own over the right (blue) half of the screen.
  auto overlayWindow = std::make_shared<sdk::Window>(CGRectMake(160, 0, 160, 568));
  overlayWindow->setHidden(false);
  auto glass = std::make_shared<CustomGlassView>(CGRectMake(40, 200, 80, 60));
  glass->setOverlay(nullptr);
  overlayWindow->addSubview(glass);
  ASSERT_NE(Shown(*glass), nullptr);
  // The picture shown is the reduced one, a quarter of the glass's 80 x 60 points.
  Rgb middle = Channels(sdk_test::pixelAt(Shown(*glass).get(), 10, 7));
  // Blue, not the red at the same place of the overlay window's own coordinates.
  EXPECT_GT(middle.b, middle.r + 100);
  overlayWindow->setHidden(true);
}

// The blur as it looks: a light glass over the red/blue border shows a blend of both,
// lightened; a dark glass the same blend, darkened.
TEST_F(GlassTest, TheGlassShowsALightenedOrDarkenedBlendOfWhatLiesBehind) {
  auto glass = addGlass(CGRectMake(100, 200, 120, 60));
  auto light = sdk_test::renderImage(glass.get());
  ASSERT_NE(light, nullptr);
  // The glass's middle is over the border, its ends over the pure colours.
  Rgb middle = Channels(sdk_test::pixelAt(light.get(), 60, 30));
  Rgb left = Channels(sdk_test::pixelAt(light.get(), 4, 30));
  Rgb right = Channels(sdk_test::pixelAt(light.get(), 116, 30));
  EXPECT_GT(middle.r, 160);
  EXPECT_GT(middle.b, 160);
  EXPECT_GT(middle.g, 140) << "white at 0.6 lightens";
  EXPECT_GT(left.r, left.b + 60);
  EXPECT_GT(right.b, right.r + 60);
  EXPECT_EQ(sdk_test::writePNG(light.get(), ::testing::TempDir() + "glass_light.png"), "");

  glass->setDark(true);
  auto dark = sdk_test::renderImage(glass.get());
  Rgb darkMiddle = Channels(sdk_test::pixelAt(dark.get(), 60, 30));
  EXPECT_LT(darkMiddle.r, 110);
  EXPECT_LT(darkMiddle.b, 110);
  EXPECT_GT(darkMiddle.r, 20) << "still the blend under the tint";
  EXPECT_GT(darkMiddle.b, 20);
  EXPECT_LT(darkMiddle.g, 30);
  EXPECT_EQ(sdk_test::writePNG(dark.get(), ::testing::TempDir() + "glass_dark.png"), "");
}

// The blur reaches as the iOS-style blur's does, in points: on a screen of scale 2, under a
// light glass over the red/blue border, each colour reaches well past the border (a tile's
// edge does not show sharp through a popup's words), while far from it the colour stays.
TEST_F(GlassTest, TheBlurSpreadsAColoursEdgeInPointsAtTheScreensScale) {
  const sdk::DeviceConfiguration kept = sdk::Device::current();
  struct Restore {
    sdk::DeviceConfiguration device;
    ~Restore() { sdk::Device::configure(device); }
  } restore{kept};
  sdk::DeviceConfiguration retina = kept;
  retina.screenScale = 2;
  sdk::Device::configure(retina);
  auto glass = addGlass(CGRectMake(100, 200, 120, 60));
  ASSERT_NE(Shown(*glass), nullptr);
  auto light = sdk_test::renderImage(glass.get());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(sdk_test::writePNG(light.get(), ::testing::TempDir() + "glass_spread.png"), "");
  auto at = [&](int x) { return Channels(sdk_test::pixelAt(light.get(), x, 30)); };
  // The border lies at x 60 of the glass: red to its left, blue to its right.
  const Rgb farRed = at(2), nearRed = at(52), farBlue = at(118), nearBlue = at(68);
  EXPECT_GT(nearRed.b, farRed.b + 8) << "blue reaches 8 points into the red";
  EXPECT_GT(nearBlue.r, farBlue.r + 8) << "red reaches 8 points into the blue";
  EXPECT_GT(farRed.r, farRed.b + 60) << "far from the border the red stays";
  EXPECT_GT(farBlue.b, farBlue.r + 60) << "far from the border the blue stays";
}

TEST(GlassWithoutRootTest, ACustomGlassWithoutARootViewHasNoBackground) {
  sdk_test::TestScene scene;
  auto glass = std::make_shared<CustomGlassView>(CGRectMake(0, 0, 100, 40));
  scene.window()->addSubview(glass);
  EXPECT_EQ(glass->backgroundView(), nullptr);
  glass->update();
  EXPECT_EQ(Shown(*glass), nullptr);
}

}  // namespace
}  // namespace zarvo
