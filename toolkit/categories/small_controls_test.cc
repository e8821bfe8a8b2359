// The page-load progress bar (shown, moved, faded and reset on virtual time; tinted by the
// browsing mode), the modal screens' navigation bar and its looks, and a button that
// mirrors its states onto a second one.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"
#include "toolkit/categories/image_zarvo.h"
#include "toolkit/categories/linked_button.h"
#include "toolkit/categories/packed_color.h"
#include "toolkit/categories/progress_view.h"
#include "toolkit/categories/skinned_navigation_bar.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"

namespace fs = std::filesystem;
using sdk::CGRect;
using sdk::CGRectMake;

namespace {

// A null on either side counts as different, so two missing colours do not pass for a match.
bool SameColor(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->isEqual(*b);
}

class SmallControlsTest : public ::testing::Test {
 protected:
  // The mode is stored before a test makes its first bar; the tint test expects a new bar to start
  // in the Kesto colour.
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
    scene_ = std::make_unique<sdk_test::TestScene>();
  }
  // The scene goes first, while the defaults are still as the test left them.
  void TearDown() override {
    scene_.reset();
    sdk::UserDefaults::resetStandard();
  }

  // The bar is 320 points wide, so a progress p should show as 320 * p points: 0.1 as 32, 0.5 as
  // 160. Work left over from placing it is run before the test measures anything.
  std::shared_ptr<ProgressView> placeProgressView() {
    auto view = std::make_shared<ProgressView>(CGRectMake(0, 64, 320, 2));
    scene_->window()->addSubview(view);
    sdk_test::runUntilIdle();
    return view;
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
};

// What the screen shows now.
double ShownAlpha(const sdk::View& view) {
  // The presentation layer carries the values of an animation under way, while alpha() already
  // gives the end value; without such a layer the view's own value is used.
  const sdk::CALayer* shown = view.layer()->presentationLayer();
  return shown ? shown->opacity() : view.alpha();
}
// Measures the filled part inside the view, not the view itself, whose width stays 320.
double ShownWidth(const ProgressView& view) {
  const sdk::CALayer* shown = view.progressBar()->layer()->presentationLayer();
  return shown ? shown->bounds().size.width : view.progressBar()->bounds().size.width;
}

TEST_F(SmallControlsTest, ProgressBarShowsALoadAtOnceAndFadesAndResetsAfterIt) {
  auto bar = placeProgressView();
  EXPECT_EQ(bar->alpha(), 0) << "nothing loads";
  EXPECT_TRUE(SameColor(bar->trackTintColor(), sdk::Color::clearColor()));

  bar->setProgress(0.1f, true);
  // A single frame passes, so an alpha of 1 here means that the appearance is not animated.
  sdk_test::advance(1.0 / 60);
  EXPECT_EQ(ShownAlpha(*bar), 1) << "shown at once";
  sdk_test::finishAllAnimations();
  // 0.1f is not exactly a tenth, so the width is compared with a tolerance; 0.5f is exact, and the
  // check for 160 below can be strict.
  EXPECT_NEAR(ShownWidth(*bar), 32, 1e-4);

  bar->setProgress(0.5f, true);
  // Half the duration leaves the width strictly between the old 32 and the new 160, whatever the
  // easing curve.
  sdk_test::advance(sdk::ProgressView::kAnimationDuration / 2);
  EXPECT_GT(ShownWidth(*bar), 32) << "moving forward";
  EXPECT_LT(ShownWidth(*bar), 160);
  EXPECT_EQ(ShownAlpha(*bar), 1);
  sdk_test::advance(sdk::ProgressView::kAnimationDuration);
  EXPECT_DOUBLE_EQ(ShownWidth(*bar), 160);

  // Done: the bar fades over 0.3 s, then half a second later goes back to 0.
  bar->setProgress(1.0f, true);
  // The wide limits only ask that the fade is under way, not how far an easing curve has brought
  // it.
  sdk_test::advance(ProgressView::kFadeDuration / 2);
  EXPECT_GT(ShownAlpha(*bar), 0.1);
  EXPECT_LT(ShownAlpha(*bar), 0.9);
  // Two extra frames carry the clock past the end of the fade.
  sdk_test::advance(ProgressView::kFadeDuration / 2 + 2.0 / 60);
  EXPECT_EQ(ShownAlpha(*bar), 0) << "faded";
  // The fade leaves the progress at 1, as the reset is a later step of its own.
  EXPECT_EQ(bar->progress(), 1);
  // With the two frames already spent, this stops about 0.07 s short of the reset; the 0.2 s that
  // follow end about 0.13 s after it.
  sdk_test::advance(ProgressView::kResetDelay - 0.1);
  EXPECT_EQ(bar->progress(), 1) << "not yet reset";
  sdk_test::advance(0.2);
  EXPECT_EQ(bar->progress(), 0);
  EXPECT_EQ(bar->alpha(), 0);
  EXPECT_DOUBLE_EQ(ShownWidth(*bar), 0) << "reset without animation";
}

TEST_F(SmallControlsTest, ProgressBarJumpsBackWithoutAnimationAndIgnoresTheSameValue) {
  auto bar = placeProgressView();
  bar->setProgress(0.7f, true);
  sdk_test::finishAllAnimations();
  // A step back from 0.7 to 0.4 must stand at 320 * 0.4 = 128 points after one frame, where an
  // animated move would still be near 224.
  bar->setProgress(0.4f, true);
  sdk_test::advance(1.0 / 60);
  EXPECT_NEAR(ShownWidth(*bar), 128, 1e-4) << "jumped back";
  EXPECT_EQ(bar->alpha(), 1) << "still loading";

  // The same value again leaves the running move alone.
  bar->setProgress(0.9f, true);
  sdk_test::advance(sdk::ProgressView::kAnimationDuration / 2);
  double halfway = ShownWidth(*bar);
  EXPECT_GT(halfway, 128);
  EXPECT_LT(halfway, 288);
  // Sent in the middle of the move from 128 to 288. The two checks after it rule out both a bar
  // that stopped and one that jumped to its end.
  bar->setProgress(0.9f, true);
  sdk_test::advance(1.0 / 60);
  EXPECT_GT(ShownWidth(*bar), halfway);
  EXPECT_LT(ShownWidth(*bar), 288) << "still on its way";

  // Without animation a step forward jumps too; back to 0 fades the bar out.
  bar->setProgress(0.95f, false);
  // The move to 288 had not finished, so 304 (320 * 0.95) after one frame shows that the new value
  // replaced it.
  sdk_test::advance(1.0 / 60);
  EXPECT_NEAR(ShownWidth(*bar), 304, 1e-4) << "the move under way stopped";
  bar->setProgress(0, true);
  // Reads the view's own alpha, which holds the end value as soon as the fade begins; the shown
  // alpha would lag behind.
  EXPECT_EQ(bar->alpha(), 0);
}

// Finishing a load leaves a fade and a delayed reset pending. A new load is started once during
// the fade and once between fade and reset, and each time the clock then runs past the moment the
// old reset was due.
TEST_F(SmallControlsTest, ProgressBarOfANewLoadSurvivesTheResetOfTheLastOne) {
  auto bar = placeProgressView();
  bar->setProgress(0.5f, true);
  bar->setProgress(1, true);
  // A new load starts while the bar fades: it shows at once and keeps its progress.
  sdk_test::advance(ProgressView::kFadeDuration / 2);
  bar->setProgress(0.2f, true);
  sdk_test::advance(1.0 / 60);
  EXPECT_EQ(ShownAlpha(*bar), 1);
  // Fade, delay and a margin together outlast whatever the finished load had left, so a reset
  // still pending would have set the progress to 0 by now.
  sdk_test::advance(ProgressView::kFadeDuration + ProgressView::kResetDelay + 0.2);
  EXPECT_EQ(bar->progress(), 0.2f);
  EXPECT_EQ(ShownAlpha(*bar), 1);

  // The same after the fade, before the reset.
  bar->setProgress(1, true);
  // Stops 0.1 s after the fade, well before the reset.
  sdk_test::advance(ProgressView::kFadeDuration + 0.1);
  bar->setProgress(0.3f, true);
  sdk_test::advance(ProgressView::kResetDelay + 0.2);
  EXPECT_EQ(bar->progress(), 0.3f);
  EXPECT_EQ(bar->alpha(), 1);
}

// Two bars are alive at once, to show that one notification reaches both.
TEST_F(SmallControlsTest, ProgressBarsTakeTheColourOfTheBrowsingMode) {
  auto first = placeProgressView();
  auto second = placeProgressView();
  EXPECT_TRUE(SameColor(first->progressTintColor(), PackedRGBColor(0x529EE7))) << "made in the Kesto mode";
  // The order of the rows matters: modes 7 and 0 expect the tint left by the Vesk row before them,
  // and the last row brings back the Kesto tint that the drawing check at the end looks for.
  struct Case {
    int64_t mode;
    uint32_t tint;
  } cases[] = {
      {CompressionModeNormal, 0xE2A140},
      {CompressionModeVesk, 0x18B33B},
      {7, 0x18B33B},  // another mode keeps the tint
      {0, 0x18B33B},
      {CompressionModeKesto, 0x529EE7},
  };
  for (const Case& c : cases) {
    // The setting is stored before the notification goes out, so a bar finds the same mode in
    // either place.
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    Notification::postNotification(ZARVO_kNotificationBrowserModeDidChange, sdk::Value(c.mode));
    EXPECT_TRUE(SameColor(first->progressTintColor(), PackedRGBColor(c.tint))) << c.mode;
    EXPECT_TRUE(SameColor(second->progressTintColor(), PackedRGBColor(c.tint))) << c.mode;
  }
  // A bar that is gone hears nothing more.
  second->removeFromSuperview();
  second.reset();
  Notification::postNotification(ZARVO_kNotificationBrowserModeDidChange, sdk::Value(1));

  // The bar is drawn in its tint over a clear track.
  first->setProgress(0.5f, false);
  sdk_test::finishAllAnimations();
  auto image = sdk_test::renderImage(first.get());
  // Half of 320 is filled, so the edge lies at x = 160: x = 80 falls in the fill and x = 240 in
  // the clear track.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 80, 1), 0xFF529EE7u);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 240, 1), 0u);
}

// The button gets its states before it has a slave, so the first checks cover the copy made on
// linking and the steps after them cover each later change.
TEST_F(SmallControlsTest, LinkedButtonMirrorsItsStatesOntoItsSlave) {
  auto button = std::make_shared<LinkedButton>(CGRectMake(10, 100, 100, 40));
  button->setSelected(true);
  button->setEnabled(true);
  auto slave = std::make_shared<sdk::Button>(CGRectMake(120, 100, 100, 40));
  scene_->window()->addSubview(button);
  scene_->window()->addSubview(slave);
  button->setSlave(slave);
  EXPECT_EQ(button->slave(), slave);
  EXPECT_FALSE(slave->isUserInteractionEnabled()) << "takes no touches";
  EXPECT_TRUE(slave->isSelected()) << "given the present states";
  EXPECT_TRUE(slave->isEnabled());

  // The setters are called through sdk::Control's member pointers, as by code that knows the
  // button only as a control. The disabled step comes while the button is highlighted, so combined
  // states are compared too.
  struct Step {
    const char* what;
    void (sdk::Control::*set)(bool);
    bool value;
  } steps[] = {
      {"unselected", &sdk::Control::setSelected, false}, {"highlighted", &sdk::Control::setHighlighted, true},
      {"disabled", &sdk::Control::setEnabled, false},    {"enabled", &sdk::Control::setEnabled, true},
      {"selected", &sdk::Control::setSelected, true},    {"not highlighted", &sdk::Control::setHighlighted, false},
  };
  for (const Step& s : steps) {
    (button.get()->*s.set)(s.value);
    // state() combines selected, highlighted and disabled, so one comparison also catches a flag
    // that changed when it should not have.
    EXPECT_EQ(slave->state(), button->state()) << s.what;
  }

  // A finger on the button lights both; a tap on the slave reaches nothing of it.
  int taps = 0;
  button->addTarget(
      &taps, [&](sdk::Control*) { taps++; }, sdk::ControlEventTouchUpInside);
  // (60, 120) is the middle of the button, and (170, 120) further down is the middle of the slave.
  sdk_test::touchDown(0, {60, 120});
  EXPECT_TRUE(slave->isHighlighted());
  sdk_test::touchUp(0, {60, 120});
  EXPECT_FALSE(slave->isHighlighted());
  EXPECT_EQ(taps, 1);
  // Cleared on the slave alone, so the two differ before the tap, and the tap must leave the slave
  // as it is.
  slave->setSelected(false);
  sdk_test::tap({170, 120});
  EXPECT_FALSE(slave->isHighlighted());
  EXPECT_FALSE(slave->isSelected());

  // Without a slave it is a plain button.
  auto alone = std::make_shared<LinkedButton>();
  alone->setSelected(true);
  alone->setHighlighted(true);
  alone->setEnabled(false);
  // All three flags must be held at once, with no slave there to pass them to.
  EXPECT_EQ(alone->state(), sdk::ControlStateSelected | sdk::ControlStateHighlighted | sdk::ControlStateDisabled);
  alone->setSlave(nullptr);
  EXPECT_EQ(alone->slave(), nullptr);
}

TEST_F(SmallControlsTest, SkinnedNavigationBarCarriesTheModalScreensLooks) {
  // A bundle with the shadow image.
  fs::path bundle = fs::temp_directory_path() / ("zarvo-skinned-bar-" + std::to_string(getpid()));
  // The process id in the name keeps test processes running side by side out of each other's
  // directory.
  fs::create_directories(bundle / "skin" / "navbar");
  // An empty view drawn at scale 1 gives a 4 by 3 image, a size the check on the bar's shadow can
  // recognise.
  auto shadow = sdk_test::renderImage(std::make_shared<sdk::View>(CGRectMake(0, 0, 4, 3)).get(), 1);
  ASSERT_TRUE(ImageZarvo::saveToFile(*shadow, (bundle / "skin" / "navbar" / "shadow.png").string()));
  // Replaces the home made in SetUp with one that has this bundle. It must come before the bar is
  // made, because the constructor looks the shadow up by name.
  sdk::AppHome::setupTemporary(bundle.string());

  auto bar = std::make_shared<SkinnedNavigationBar>(CGRectMake(0, 20, 320, 44));
  scene_->window()->addSubview(bar);
  EXPECT_STREQ(bar->className(), "SkinnedNavigationBar");
  EXPECT_EQ(bar->barStyle(), sdk::BarStyle::Default);
  ASSERT_NE(bar->shadowImage(), nullptr);
  EXPECT_EQ(bar->shadowImage()->size(), sdk::CGSizeMake(4, 3));
  EXPECT_TRUE(SameColor(bar->tintColor(), PackedRGBColor(0x3A3A3A)));
  EXPECT_TRUE(SameColor(bar->barTintColor(), PackedRGBColor(0xF1F2F5)));

  auto item = std::make_shared<sdk::NavigationItem>("Settings");
  auto done = std::make_shared<sdk::BarButtonItem>("Done", sdk::BarButtonItemStyle::Plain, nullptr);
  item->setRightBarButtonItem(done);
  // Two items are needed: the top one supplies the title and the Done button, and the one below it
  // gives the bar a back button.
  bar->setItems({std::make_shared<sdk::NavigationItem>("Back"), item}, false);
  ASSERT_NE(bar->titleLabel(), nullptr);
  EXPECT_EQ(bar->titleLabel()->font()->fontName(), "OpenSans-Bold");
  EXPECT_EQ(bar->titleLabel()->font()->pointSize(), 18);
  EXPECT_TRUE(SameColor(bar->titleLabel()->textColor(), PackedRGBColor(0x242424)));
  struct Shown {
    const char* what;
    sdk::Button* button;
  } shown[] = {{"an item", static_cast<sdk::Button*>(done->view().get())}, {"the back button", bar->backButton()}};
  // The back button is no item of the test's own, yet must follow the same font and colour rule.
  for (const Shown& s : shown) {
    ASSERT_NE(s.button, nullptr) << s.what;
    EXPECT_EQ(s.button->titleLabel()->font()->fontName(), "OpenSans") << s.what;
    EXPECT_EQ(s.button->titleLabel()->font()->pointSize(), 18) << s.what;
    EXPECT_TRUE(SameColor(s.button->titleColorForState(sdk::ControlStateNormal), PackedRGBColor(0x3A3A3A))) << s.what;
  }

  // Items of other bars keep the platform's looks.
  auto plain = std::make_shared<sdk::NavigationBar>(CGRectMake(0, 100, 320, 44));
  // The skinned bar is still in the window, so its rule is in force while the plain bar lays out
  // its item.
  scene_->window()->addSubview(plain);
  auto other = std::make_shared<sdk::NavigationItem>("Other");
  auto edit = std::make_shared<sdk::BarButtonItem>("Edit", sdk::BarButtonItemStyle::Plain, nullptr);
  other->setRightBarButtonItem(edit);
  plain->setItems({other}, false);
  EXPECT_NE(static_cast<sdk::Button*>(edit->view().get())->titleLabel()->font()->fontName(), "OpenSans");
  fs::remove_all(bundle);
}

}  // namespace
