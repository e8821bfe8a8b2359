// The phone's bottom bar: taps and long presses reaching the toolbar delegate, the
// landscape and private forms, and the divider it shares with the title bar.
#include "titlebar/rows/bottom_bar.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/value.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/testing/title_bar_scene.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

using titlebar_test::TitleBarScene;

// Puts a bottom bar into a test window, touches it, and compares what a recording delegate
// received with the buttons' own addresses. The fixture builds scene, delegate and bar for each
// test; a test then touches, posts a notification or calls a setter, and reads back frames, images
// and layer animations. The tests that add tabs go through the shared Tabs::instance() and expect
// their counts to start from zero, so tabs left over from another test would break them. The last
// tests need no bar: they check the count button's geometry, the divider and the tap helper alone.
class RecordingDelegate : public ToolbarDelegate {
 public:
  void toolbarDidTapButton(Toolbar* toolbar, sdk::Button* button) override {
    EXPECT_NE(toolbar, nullptr);
    taps.push_back(button);
  }
  void toolbarDidLongPressButton(Toolbar*, sdk::View* button) override { presses.push_back(button); }
  // Raw pointers are enough because they are compared for identity while the bar still owns the
  // buttons.
  std::vector<sdk::View*> taps;
  std::vector<sdk::View*> presses;
};

class BottomBarTest : public ::testing::Test {
 protected:
  BottomBarTest() {
    // The tests compare the height with the skin's, not with the 99 passed here.
    bar_ = std::make_shared<BottomBar>(sdk::CGRectMake(0, 524, 320, 99));
    scene_.window()->addSubview(bar_);
    bar_->setToolbarDelegate(delegate_);
    sdk_test::runUntilIdle();
  }
  // A destructor's body runs before the members go, so the scene still exists while the skin's
  // settled values are dropped. They are dropped so that the next test does not start with them.
  ~BottomBarTest() override { DefaultSkin::forgetSettledValuesForTesting(); }

  // Gives the middle of a button in the coordinates the synthesized touches take, so a test can
  // aim at a button wherever the layout has put it.
  sdk::CGPoint centreOf(const sdk::View& button) {
    return button.convertPointToView(zarvo::boundsCenter(button), nullptr);
  }

  // Members are made in this order and released in reverse: the scene is there before the
  // constructor asks it for a window, and it outlives the fixture's references to the delegate and
  // the bar.
  TitleBarScene scene_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<BottomBar> bar_;
};

TEST_F(BottomBarTest, BuiltAsHighAsThePortraitToolbarWithFiveButtonsInOrder) {
  EXPECT_DOUBLE_EQ(bar_->frame().size.height, Skin::current()->toolbarHeightForLandscape(false));
  // The vectors hold shared pointers, so the comparison checks the order and that the accessors
  // hand out the very buttons the row shows.
  const std::vector<std::shared_ptr<sdk::Button>> expected = {
      bar_->backButton(), bar_->forwardButton(), bar_->menuButton(), bar_->favoritesButton(), bar_->tabsButton()};
  EXPECT_EQ(bar_->buttonBar()->buttons(), expected);
  EXPECT_EQ(bar_->backButton()->imageName(), "back");
  EXPECT_TRUE(bar_->backButton()->imageForState(sdk::ControlStateNormal)) << "the build draws the toolbar's icons";
  // The later tests static_cast this button to CountingTabButton without a check; this line is
  // what backs those casts.
  EXPECT_STREQ(bar_->tabsButton()->className(), "CountingTabButton");
  EXPECT_EQ(bar_->divider()->frame().origin.y, 0);
  EXPECT_DOUBLE_EQ(bar_->divider()->frame().size.width, 320);
}

TEST_F(BottomBarTest, EachTapReachesTheDelegateOnce) {
  for (const auto& button : bar_->buttonBar()->buttons()) {
    // Cleared on each round so that the one-element comparison proves two things: the right button
    // was reported, and it was reported once.
    delegate_->taps.clear();
    sdk_test::tap(centreOf(*button));
    sdk_test::runUntilIdle();
    EXPECT_EQ(delegate_->taps, std::vector<sdk::View*>{button.get()});
  }
  // Presses are not cleared in the loop, so this covers the taps on the whole row.
  EXPECT_TRUE(delegate_->presses.empty());
}

TEST_F(BottomBarTest, LongPressesOnlyOnBackAndForwardReportedOnceWhenTheyBegin) {
  // The list holds addresses of the shared pointers the accessors return by reference, hence the
  // double dereference below.
  for (const auto* button : {&bar_->backButton(), &bar_->forwardButton()}) {
    delegate_->presses.clear();
    delegate_->taps.clear();
    sdk_test::longPress(centreOf(**button), 1.5);
    sdk_test::runUntilIdle();
    EXPECT_EQ(delegate_->presses, std::vector<sdk::View*>{button->get()});
    EXPECT_TRUE(delegate_->taps.empty()) << "the press cancels the touch";
  }
  for (const auto* button : {&bar_->menuButton(), &bar_->favoritesButton(), &bar_->tabsButton()}) {
    delegate_->presses.clear();
    delegate_->taps.clear();
    // The same hold as above, but no press is reported for these buttons, so nothing cancels the
    // touch and lifting the finger counts as a tap.
    sdk_test::longPress(centreOf(**button), 1.5);
    sdk_test::runUntilIdle();
    EXPECT_TRUE(delegate_->presses.empty());
    EXPECT_EQ(delegate_->taps, std::vector<sdk::View*>{button->get()}) << "an ordinary touch";
  }
}

TEST_F(BottomBarTest, LandscapeTakesTheSkinsHeightAndTheSmallButtons) {
  bar_->setLandscape(true);
  EXPECT_DOUBLE_EQ(bar_->frame().size.height, Skin::current()->toolbarHeightForLandscape(true));
  // Guards the test itself: with equal heights, the check above would also pass for a bar that
  // ignored setLandscape.
  EXPECT_NE(Skin::current()->toolbarHeightForLandscape(true), Skin::current()->toolbarHeightForLandscape(false));
  for (const auto& button : bar_->buttonBar()->buttons())
    EXPECT_TRUE(static_cast<zarvo::ToolbarButton&>(*button).isSmall());
  // Going back shows that neither the height nor the small size sticks after a rotation.
  bar_->setLandscape(false);
  EXPECT_DOUBLE_EQ(bar_->frame().size.height, Skin::current()->toolbarHeightForLandscape(false));
  EXPECT_FALSE(bar_->menuButton()->isSmall());
}

TEST_F(BottomBarTest, TheActiveBrowsersPrivacyGivesThePrivateLook) {
  auto host = std::make_shared<tabs_testing::RecordingContentHost>(true, false);
  // The bar is never handed the host directly, so it has to be listening for this notification. No
  // idle run follows either: the new look must be in place by the time the post returns.
  Notification::postNotification(ZARVO_kNotificationActiveBrowserChanged, sdk::Value::withObject<TabContentHost>(host));
  EXPECT_TRUE(bar_->isIncognito());
  EXPECT_TRUE(bar_->glass()->isDark());
  EXPECT_TRUE(bar_->forwardButton()->isIncognito());
  EXPECT_DOUBLE_EQ(bar_->gradient()->color1()->red(), 0);
  // Colour components run from 0 to 1, so the byte 0x10 is expected as 16 / 255, about 0.063.
  EXPECT_DOUBLE_EQ(bar_->gradient()->color2()->blue(), 0x10 / 255.0);
  EXPECT_EQ(bar_->forwardButton()->imageForState(sdk::ControlStateNormal),
            sdk::Image::imageNamed("skin/toolbar/private/forward"));
}

// A toolbar built before its window shows it (at launch, before the first tab) takes the
// count at once: a fade there would only start moving when the bar goes up, with no old
// number on screen, and hold the first screen for its half second.
TEST_F(BottomBarTest, ACountToldInNoWindowComesWithoutAFade) {
  auto offscreen = std::make_shared<BottomBar>(sdk::CGRectMake(0, 524, 320, 99));
  auto& counter = static_cast<CountingTabButton&>(*offscreen->tabsButton());
  // The button is not told the count by the test; adding a tab has to reach it even though its bar
  // is in no window.
  Tabs::instance()->addNewTab();
  EXPECT_EQ(counter.label()->text(), "1");
  EXPECT_FALSE(counter.label()->layer()->animationForKey(CountingTabButton::kTextCrossfadeKey));

  scene_.window()->addSubview(offscreen);
  sdk_test::runUntilIdle();
  // Looks for animations under any key, not just the fade's, so a move or resize started by
  // entering the window would fail here too.
  EXPECT_TRUE(counter.label()->layer()->animationKeys().empty()) << "the count does not move when the bar goes up";
  // The counterpart of the first tab: the same change, now with the bar in a window, has to fade.
  Tabs::instance()->addNewTab();
  EXPECT_EQ(counter.label()->text(), "2");
  EXPECT_TRUE(counter.label()->layer()->animationForKey(CountingTabButton::kTextCrossfadeKey))
      << "on screen, a new count fades in";
}

TEST_F(BottomBarTest, TheTabsButtonCountsTheTabsOfItsMode) {
  auto& tabs = *Tabs::instance();
  tabs.addNewTab();
  tabs.addNewTab();
  auto& counter = static_cast<CountingTabButton&>(*bar_->tabsButton());
  EXPECT_EQ(counter.label()->text(), "2");
  // Switching the mode alone must recount. Two normal tabs are open and no private ones, so the
  // text goes from "2" to empty.
  counter.setIncognito(true);
  EXPECT_EQ(counter.label()->text(), "") << "no private tabs: no number";
}

// Counts below 1 show nothing but still say "0"; a new count cross-fades, the same count
// told again does not (it would keep the screen from settling); large counts shrink to
// fit; the private count is white.
TEST_F(BottomBarTest, TheCountCrossFadesShrinksToFitAndIsTheAccessibilityValue) {
  auto& counter = static_cast<CountingTabButton&>(*bar_->tabsButton());
  // Starts from a count that is in none of the cases, without a fade, so that the first case is a
  // real change and its fade cannot be left over from the setup.
  counter.setNumberOfTabs(5, false);
  sdk_test::finishAllAnimations();
  struct Case {
    int64_t count;
    const char* text;
    bool smaller;
  } cases[] = {{0, "", false}, {7, "7", false}, {120, "120", true}};
  // The counts run 5, 0, 7, 120, each different from the one before. A repeated value would start
  // no fade and fail the assertion on it.
  for (const Case& c : cases) {
    counter.setNumberOfTabs(c.count, true);
    // The label needs its final bounds before the font scale is read below.
    zarvo::layoutNow(counter);
    EXPECT_EQ(counter.label()->text(), c.text);
    // For 0 the label is empty while the accessibility value is still "0", so the two are checked
    // separately.
    EXPECT_EQ(counter.accessibilityValue(), std::to_string(c.count));
    auto fade = std::dynamic_pointer_cast<sdk::CATransition>(
        counter.label()->layer()->animationForKey(CountingTabButton::kTextCrossfadeKey));
    // An assertion rather than an expectation, because the next lines dereference the fade.
    ASSERT_TRUE(fade) << c.count;
    EXPECT_EQ(fade->type(), sdk::kCATransitionFade);
    EXPECT_EQ(fade->duration(), 0.5);
    EXPECT_EQ(counter.label()->layoutInRect(counter.label()->bounds()).fontScale < 1, c.smaller) << c.count;
  }
  // 0.6 s is past the fade's 0.5 s, so the key must be free again; otherwise the next check could
  // not tell an old fade from a new one.
  sdk_test::advance(0.6);
  EXPECT_FALSE(counter.label()->layer()->animationForKey(CountingTabButton::kTextCrossfadeKey)) << "removed at its end";
  counter.setNumberOfTabs(120, true);
  EXPECT_FALSE(counter.label()->layer()->animationForKey(CountingTabButton::kTextCrossfadeKey)) << "the same count";
  // A changed count, 120 to 3, but with the animation turned off: the flag alone must prevent the
  // fade.
  counter.setNumberOfTabs(3, false);
  EXPECT_FALSE(counter.label()->layer()->animationForKey(CountingTabButton::kTextCrossfadeKey));

  auto& tabs = *Tabs::instance();
  tabs.addNewTab();
  tabs.addNewIncognitoTab();
  tabs.addNewIncognitoTab();
  // One normal and two private tabs are open, so "2" can only be the private count and not the 3
  // set by hand above.
  counter.setIncognito(true);
  EXPECT_EQ(counter.label()->text(), "2");
  EXPECT_TRUE(counter.label()->textColor()->isEqual(*sdk::Color::whiteColor()));
  counter.setIncognito(false);
  EXPECT_EQ(counter.label()->text(), std::to_string(tabs.normalTabsCount()));
  EXPECT_TRUE(counter.label()->textColor()->isEqual(*sdk::Color::darkGrayColor()));
}

// A 30-point picture at scale 2: the count's font is 30 / 2.3 points and its frame a part
// of the picture's, on device pixels; it dims with the picture.
TEST(CountingTabButtonTest, TheCountSitsInThePictureAtAFontOfItsHeight) {
  TitleBarScene scene;
  // The expected frame below is rounded to half points, which are whole pixels only at scale 2.
  ASSERT_EQ(sdk::Screen::mainScreen()->scale(), 2);
  auto button = CountingTabButton::button();
  button->setFrame(sdk::CGRectMake(0, 0, 60, 44));
  // Nothing is drawn; only the picture's size matters. It has to be fetched before the context
  // ends.
  sdk::GraphicsBeginImageContextWithOptions({30, 30}, false, 2);
  button->setImageForState(sdk::GraphicsGetImageFromCurrentImageContext(), sdk::ControlStateNormal);
  sdk::GraphicsEndImageContext();
  EXPECT_EQ(button->accessibilityValue(), "1") << "before any count";
  zarvo::layoutNow(*button);
  // 30 / 2.3 is about 13.04. The cast is there because EXPECT_FLOAT_EQ compares floats.
  EXPECT_FLOAT_EQ(button->label()->font()->pointSize(), static_cast<float>(30 / 2.3));
  const sdk::CGRect picture = button->imageView()->frame();
  // The button is 60 by 44, yet the picture must keep its own 30 by 30; the label's numbers below
  // are worked out from that size.
  ASSERT_EQ(picture.size, sdk::CGSizeMake(30, 30));
  // x 30 / 10.4 = 2.88 -> 3; y floor(2 * 8.09) / 2 = 8; 30 / 1.529 = 19.62 -> 19.5.
  EXPECT_EQ(button->label()->frame(), sdk::CGRectMake(picture.origin.x + 3, picture.origin.y + 8, 19.5, 19.5));
  // The last subview is drawn on top, so the number is not covered by the picture.
  EXPECT_EQ(button->subviews().back().get(), button->label().get()) << "over the picture";
  button->setContentHighlighted(true);
  EXPECT_FLOAT_EQ(button->label()->alpha(), 0.4);
  button->setContentHighlighted(false);
  EXPECT_FLOAT_EQ(button->label()->alpha(), 1);
}

TEST(DividerTest, TwoColoursSplitAtHalfTheHeight) {
  // The halves are exact and not rounded to pixels: a height of 1.5 gives two lines of 0.75, and
  // 0.5 gives two of 0.25.
  for (double height : {0.5, 1.5, 3.0}) {
    Divider divider(sdk::CGRectMake(0, 0, 100, height), sdk::Color::blackColor(), sdk::Color::whiteColor());
    zarvo::layoutNow(divider);
    EXPECT_EQ(divider.line1()->frame(), sdk::CGRectMake(0, 0, 100, height / 2));
    EXPECT_EQ(divider.line2()->frame(), sdk::CGRectMake(0, height / 2, 100, height / 2));
  }
  // With a single colour there are no line views to lay out; the divider's own background does the
  // work.
  Divider plain(sdk::CGRectMake(0, 0, 100, 1), sdk::Color::redColor());
  EXPECT_TRUE(plain.subviews().empty());
  EXPECT_TRUE(plain.backgroundColor()->isEqual(*sdk::Color::redColor()));
}

TEST(TapTargetTest, OnlyATouchLiftedInsideTaps) {
  sdk_test::TestScene scene;
  auto control = std::make_shared<sdk::Control>(sdk::CGRectMake(10, 10, 100, 100));
  scene.window()->addSubview(control);
  int taps = 0;
  zarvo::addTapTarget(*control, &taps, [&taps](sdk::Control*) { taps++; });
  sdk_test::touchDown(0, sdk::CGPointMake(50, 50));
  // Lets one frame pass while the finger is down, so a tap wrongly sent on touch-down would have
  // been counted by now.
  sdk_test::advance(sdk_test::kFrameTick);
  EXPECT_EQ(taps, 0) << "not on touch-down";
  sdk_test::touchUp(0, sdk::CGPointMake(50, 50));
  // No time is advanced after the lift: the tap has to be delivered within touchUp.
  EXPECT_EQ(taps, 1);
  sdk_test::touchDown(0, sdk::CGPointMake(50, 50));
  // The control ends at 110 in both directions, so this point lies 190 points to its right and 390
  // below it.
  sdk_test::touchMove(0, sdk::CGPointMake(300, 500));
  sdk_test::touchUp(0, sdk::CGPointMake(300, 500));
  EXPECT_EQ(taps, 1) << "lifted outside";
}

}  // namespace
