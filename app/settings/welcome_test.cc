// The welcome screen's layout and continue button, and the help screen's page and Done.
#include "app/settings/welcome.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/settings/settings_config.h"
#include "app/settings/testing/settings_fixture.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/testing/touches.h"

namespace zarvo_test {
namespace {

using zarvo::WelcomeView;

// Adds a root view controller to the shared fixture, so a test can present a screen modally and
// see its dismissal as an empty presentedViewController().
class WelcomeTest : public SettingsPageTest {
 protected:
  // Presents the controller from the window's root controller, at once.
  void Present(std::shared_ptr<sdk::ViewController> controller) {
    scene_.window()->setRootViewController(root_controller_);
    root_controller_->presentViewController(std::move(controller), false, nullptr);
    // Finished here so that the tests can look at the presented screen or tap it straight away.
    sdk_test::finishAllAnimations();
  }

  std::shared_ptr<sdk::ViewController> root_controller_ = std::make_shared<sdk::ViewController>();
};

// Checks the stacking at three heights, then the cut with a long message. At height 480 the unit
// is 9.6, so the logo starts at 19.2 and the button ends at 460.8. The width stays 320, which puts
// centres at 160 and leaves the texts 320 - 2 * 10 = 300 wide.
TEST_F(WelcomeTest, LayoutStacksInFiftiethsAndCutsALongMessage) {
  for (const double height : {480.0, 568.0, 1024.0}) {
    auto view = std::make_shared<WelcomeView>(sdk::CGRectMake(0, 0, 320, height));
    zarvo::layoutNow(*view);
    const double u = height / 50;
    const sdk::CGRect logo = view->logo()->frame(), welcome = view->welcome()->frame();
    const sdk::CGRect branding = view->branding()->frame(), message = view->message()->frame();
    const sdk::CGRect button = view->continueButton()->frame();
    EXPECT_DOUBLE_EQ(logo.origin.y, 2 * u);
    EXPECT_DOUBLE_EQ(sdk::CGRectGetMidX(logo), 160);
    // Layout moves the logo but must not scale it, so its frame keeps the image's own size.
    EXPECT_EQ(logo.size, view->logo()->image()->size());
    EXPECT_DOUBLE_EQ(welcome.origin.y, sdk::CGRectGetMaxY(logo) + u);
    EXPECT_EQ(welcome.origin.x, 10);
    EXPECT_EQ(welcome.size.width, 300);
    EXPECT_DOUBLE_EQ(branding.origin.y, sdk::CGRectGetMaxY(welcome) + u);
    EXPECT_DOUBLE_EQ(sdk::CGRectGetMidX(branding), 160);
    EXPECT_DOUBLE_EQ(message.origin.y, sdk::CGRectGetMaxY(branding) + 2 * u);
    EXPECT_DOUBLE_EQ(sdk::CGRectGetMaxY(button), height - 2 * u);
    EXPECT_DOUBLE_EQ(sdk::CGRectGetMidX(button), 160);
    // The standard message may end above the button or just touch it, and the small tolerance
    // absorbs floating-point rounding.
    EXPECT_LE(sdk::CGRectGetMaxY(message), button.origin.y + 1e-9);
  }

  // A message longer than the room: cut where the button starts, the button staying put.
  auto view = std::make_shared<WelcomeView>(sdk::CGRectMake(0, 0, 320, 480));
  std::string longText;
  // 80 repeats of 38 characters make 3040, far more than fits between the branding and the button.
  for (int i = 0; i < 80; i++) longText += "A message far longer than the screen. ";
  view->message()->setText(longText);
  zarvo::layoutNow(*view);
  const double u = 480 / 50.0;
  const sdk::CGRect button = view->continueButton()->frame();
  EXPECT_DOUBLE_EQ(sdk::CGRectGetMaxY(button), 480 - 2 * u);
  // A cut message fills the room exactly, so its bottom meets the button's top. Both are worked
  // out from the same unit and button height.
  EXPECT_DOUBLE_EQ(sdk::CGRectGetMaxY(view->message()->frame()), button.origin.y);
}

// No layout pass is run here, because the constructor already gives the button its final size.
TEST_F(WelcomeTest, ButtonIsTheFittedTitlePlusMargins) {
  auto view = std::make_shared<WelcomeView>(sdk::CGRectMake(0, 0, 320, 480));
  zarvo::StretchableButton& button = *view->continueButton();
  EXPECT_EQ(button.titleForState(sdk::ControlStateNormal), "Continue");
  // Measures the title again, without the margins, to compare with the size kept since
  // construction.
  const sdk::CGSize fitted = button.sizeThatFits(sdk::CGSizeZero);
  EXPECT_EQ(button.bounds().size, sdk::CGSizeMake(fitted.width + 30, fitted.height + 15));
  EXPECT_TRUE(button.customBackgroundView()->image());
  EXPECT_TRUE(button.customBackgroundView()->highlightedImage());
}

// Runs with the flag clear and already set: continuing must leave it set and dismiss the screen in
// both cases.
TEST_F(WelcomeTest, ContinueStoresTheMigrationAndDismisses) {
  for (bool before : {false, true}) {
    Settings::setBool(before, kSettingsDovraSettingsMigrated);
    auto controller = std::make_shared<zarvo::LinkViewController>();
    Present(controller);
    ASSERT_TRUE(controller->welcomeView());
    EXPECT_EQ(controller->view().get(), controller->welcomeView());
    // The button sits at the origin until the view is laid out, so this must come before the tap
    // point is worked out.
    zarvo::layoutNow(*controller->view());
    // Bounds rather than frame, because the conversion below starts from the button's own
    // coordinates.
    const sdk::CGRect frame = controller->welcomeView()->continueButton()->bounds();
    sdk_test::tap(controller->welcomeView()->continueButton()->convertPointToView(
        sdk::CGPointMake(sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)), nullptr));
    // The dismissal is animated, so it has to finish before the presented controller is checked.
    sdk_test::finishAllAnimations();
    EXPECT_TRUE(Settings::getBool(kSettingsDovraSettingsMigrated)) << before;
    EXPECT_FALSE(root_controller_->presentedViewController()) << before;
  }
}

// The help screen is wrapped in a navigation controller, as it would be for its Done button to
// show in a bar. Its browser comes from the fixture's factory, which keeps it in browsers_ with
// the calls it received.
TEST_F(WelcomeTest, HelpLoadsItsPageAtEveryAppearanceAndDoneDismisses) {
  zarvo::SettingsConfig::set({"", "", "http://127.0.0.1:1/help", "1", "2"});
  auto help = std::make_shared<zarvo::HelpViewController>();
  auto navigation = std::make_shared<sdk::NavigationController>(help);
  Present(navigation);
  ASSERT_TRUE(help->browser());
  EXPECT_EQ(help->browser()->superview(), help->view().get());
  EXPECT_EQ(help->navigationItem()->title(), "Help");
  EXPECT_EQ(help->browser()->frame(), help->view()->bounds());
  ASSERT_EQ(browsers_.size(), 1u);
  EXPECT_EQ(browsers_[0]->calls, std::vector<std::string>{"load http://127.0.0.1:1/help 1"});

  // Called directly to act as a second appearance: the same browser must record another load of
  // the same address.
  help->viewWillAppear(false);
  EXPECT_EQ(browsers_[0]->calls.size(), 2u);
  EXPECT_EQ(browsers_[0]->calls.back(), "load http://127.0.0.1:1/help 1");

  std::shared_ptr<sdk::BarButtonItem> done = help->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->title(), "Done");
  // Runs the item's action without a touch. The dismissal asked of the help screen must take away
  // the navigation controller that was presented around it.
  done->action()(done.get());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(root_controller_->presentedViewController());
  // The fixture's teardown does not restore this configuration, so the test does it to keep its
  // address out of later tests.
  zarvo::SettingsConfig::reset();
}

}  // namespace
}  // namespace zarvo_test
