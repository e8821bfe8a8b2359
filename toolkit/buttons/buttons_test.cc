// Toolbar buttons' picture names, alpha, press and privacy; the button bar's equal slots,
// its edits and its elements; the stretchable button's caps, backgrounds and emboss; the
// three-button bar's placement and rotation fades.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/log.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "toolkit/buttons/button_bar.h"
#include "toolkit/buttons/stretchable_button.h"
#include "toolkit/buttons/three_button_bottom_bar.h"
#include "toolkit/buttons/toolbar_button.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

// Privacy adds the "private/" folder and the small size adds the "-small" suffix, each without
// regard to the other. An empty base name stays empty instead of becoming a bare folder path.
TEST(ToolbarButtonTest, PictureNameFromBaseNamePrivacyAndSize) {
  const struct {
    const char* base;
    bool incognito;
    bool small;
    const char* name;
  } cases[] = {{"back", false, false, "skin/toolbar/back"},
               {"back", true, true, "skin/toolbar/private/back-small"},
               {"back", true, false, "skin/toolbar/private/back"},
               {"tabs", false, true, "skin/toolbar/tabs-small"},
               {"", true, true, ""}};
  for (const auto& c : cases) EXPECT_EQ(ToolbarButton::imageNameFor(c.base, c.incognito, c.small), c.name);
}

// The title colour has to go there and back: black on a new button, white in private mode, black
// again after it. No image name is ever set, so the privacy changes must not produce a picture
// either.
TEST(ToolbarButtonTest, PrivateModeTurnsTheTitleWhiteOnlyOnAChange) {
  sdk_test::TestScene scene;
  auto button = ToolbarButton::button();
  EXPECT_TRUE(button->titleColorForState(sdk::ControlStateNormal)->isEqual(*sdk::Color::blackColor()));
  button->setIncognito(true);
  EXPECT_TRUE(button->titleColorForState(sdk::ControlStateNormal)->isEqual(*sdk::Color::whiteColor()));
  button->setIncognito(false);
  EXPECT_TRUE(button->titleColorForState(sdk::ControlStateNormal)->isEqual(*sdk::Color::blackColor()));
  EXPECT_FALSE(button->imageForState(sdk::ControlStateNormal)) << "no base name, no picture";
}

// The shown alpha is the asked one times the skin's for the enabled state; a change of
// the enabled state eases in over 0.2 s and alpha() keeps answering what was asked.
TEST(ToolbarButtonTest, TheShownAlphaFollowsTheSkinAndFadesWithTheEnabledState) {
  sdk_test::TestScene scene;
  // The dimmed alpha is read from the skin, so the expectations below hold for whatever value it
  // gives. The enabled alpha must be exactly 1, or an enabled button asked for 0.5 would not show
  // 0.5.
  const double dim = Skin::current()->alphaForEnabled(false);
  ASSERT_EQ(Skin::current()->alphaForEnabled(true), 1.0);
  auto button = ToolbarButton::button();
  button->setFrame(sdk::CGRectMake(0, 100, 44, 44));
  // The button has to be in the window before its enabled state changes, because the fade is only
  // expected on screen; the last part of this test covers the other case.
  scene.window()->addSubview(button);
  sdk_test::runUntilIdle();
  button->setAlpha(0.5);
  EXPECT_FLOAT_EQ(button->layer()->opacity(), 0.5);
  EXPECT_FLOAT_EQ(button->alpha(), 0.5);
  button->setEnabled(false);
  EXPECT_FLOAT_EQ(button->layer()->opacity(), 0.5 * dim) << "the model at once";
  // The opacity travels from 0.5 to 0.5 * dim, a distance of 0.5 * (1 - dim). If dim were 0.4, the
  // distance would be 0.3 and the value here about 0.5 - 0.3 * 0.3154 = 0.405.
  sdk_test::advance(0.1);
  // Half the time along the ease-in curve: 0.3154 of the way.
  EXPECT_NEAR(button->layer()->presentationLayer()->opacity(), 0.5 - 0.5 * (1 - dim) * 0.315357, 2e-3);
  sdk_test::advance(0.1);
  EXPECT_FLOAT_EQ(button->layer()->presentationLayer()->opacity(), 0.5 * dim);
  EXPECT_FLOAT_EQ(button->alpha(), 0.5) << "what was asked";
  // The first fade has run its full 0.2 s by now, so an animation key found after this repeated
  // call could only come from a new fade.
  button->setEnabled(false);
  EXPECT_TRUE(button->layer()->animationKeys().empty()) << "no change, no fade";
  // Asking for another alpha while disabled still goes through the skin's factor: 1 * dim, not 1.
  button->setAlpha(1);
  EXPECT_FLOAT_EQ(button->layer()->opacity(), dim) << "disabled: the skin's disabled alpha";
  EXPECT_EQ(button->imageView()->alpha(), 1) << "the picture is not dimmed on top";

  // Off screen (a toolbar set up before it goes up) the state shows at once: nothing
  // moves when the button comes on screen.
  auto offscreen = ToolbarButton::button();
  offscreen->setEnabled(false);
  EXPECT_FLOAT_EQ(offscreen->layer()->opacity(), dim);
  EXPECT_TRUE(offscreen->layer()->animationKeys().empty());
  scene.window()->addSubview(offscreen);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(offscreen->layer()->animationKeys().empty());
}

// A finger dims the picture and the title to 0.4 at once and makes the button glow; they
// come back to 1 over 0.4 s once it lifts.
TEST(ToolbarButtonTest, APressDimsTheContentAtOnceAndTheReleaseBringsItBackSlowly) {
  sdk_test::TestScene scene;
  auto button = ToolbarButton::button();
  button->setFrame(sdk::CGRectMake(0, 100, 44, 44));
  button->setTitleForState("Go", sdk::ControlStateNormal);
  scene.window()->addSubview(button);
  sdk_test::runUntilIdle();
  // The point is the centre of the button: its frame starts at (0, 100) and is 44 points on each
  // side.
  sdk_test::touchDown(1, {22, 122});
  EXPECT_FLOAT_EQ(button->imageView()->alpha(), 0.4);
  EXPECT_FLOAT_EQ(button->titleLabel()->alpha(), 0.4);
  EXPECT_TRUE(button->titleLabel()->layer()->animationKeys().empty()) << "at once";
  EXPECT_NE(button->glowView(), nullptr);
  // The glow goes as soon as the finger lifts, while the dimmed picture and title are still on
  // their way back.
  sdk_test::touchUp(1, {22, 122});
  EXPECT_EQ(button->glowView(), nullptr);
  sdk_test::advance(0.2);
  // Only a range is asked of the title halfway through, since the exact curve is not what matters
  // here. The picture must then show the same value, which proves that both come back together.
  const float halfWay = button->titleLabel()->layer()->presentationLayer()->opacity();
  EXPECT_GT(halfWay, 0.45);
  EXPECT_LT(halfWay, 0.95);
  EXPECT_FLOAT_EQ(button->imageView()->layer()->presentationLayer()->opacity(), halfWay);
  // Together with the 0.2 s before, this makes 0.41 s, just past the end of the 0.4 s fade.
  sdk_test::advance(0.21);
  EXPECT_FLOAT_EQ(button->titleLabel()->layer()->presentationLayer()->opacity(), 1);
  EXPECT_FLOAT_EQ(button->imageView()->layer()->presentationLayer()->opacity(), 1);
}

TEST(ToolbarButtonTest, PrivateModeKeepsTheEnabledStateAndTheShownAlpha) {
  sdk_test::TestScene scene;
  // Both enabled states are tried, because a privacy change that reset the button to enabled would
  // go unnoticed on a button that was enabled anyway.
  for (bool enabled : {true, false}) {
    auto button = ToolbarButton::button();
    button->setImageName("back");
    button->setEnabled(enabled);
    // Whatever the setup started has to end before the opacity is read, so that the value compared
    // below is the settled one and no key is left over from the setup.
    sdk_test::finishAllAnimations();
    const float shown = button->layer()->opacity();
    // The three steps are a change to private, a repeat that changes nothing and a change back.
    for (bool incognito : {true, true, false}) {
      button->setIncognito(incognito);
      EXPECT_EQ(button->isEnabled(), enabled) << incognito;
      EXPECT_EQ(button->isIncognito(), incognito);
      EXPECT_FLOAT_EQ(button->layer()->opacity(), shown);
      EXPECT_TRUE(button->layer()->animationKeys().empty()) << "the platform's setter: no fade";
    }
  }
}

TEST(ButtonBarTest, EqualSlotsThatTouch) {
  sdk_test::TestScene scene;
  ButtonBar bar(sdk::CGRectMake(0, 0, 320, 44));
  std::vector<std::shared_ptr<sdk::Button>> buttons;
  // The buttons start 30 points wide and high, so the frames expected below show that the layout
  // replaces the width and keeps the height.
  for (int i = 0; i < 5; i++) buttons.push_back(std::make_shared<sdk::Button>(sdk::CGRectMake(0, 0, 30, 30)));
  bar.setButtons(buttons);
  layoutNow(bar);
  for (int i = 0; i < 5; i++) {
    // Five slots in 320 points are 64 wide each, so button i starts at 64 * i. The height of 30 is
    // centred in 44, which gives y = (44 - 30) / 2 = 7.
    EXPECT_EQ(buttons[i]->frame(), sdk::CGRectMake(64 * i, 7, 64, 30)) << i;
    EXPECT_EQ(buttons[i]->superview(), &bar);
  }
  // A new list takes the old buttons out first.
  bar.setButtons({buttons[4], buttons[0]});
  EXPECT_EQ(buttons[2]->superview(), nullptr);
  layoutNow(bar);
  // Button 0 is now second of two, so its slot is the right half: x = 160, width 320 / 2 = 160. It
  // was also in the old list, so it had to survive being taken out and added again.
  EXPECT_EQ(buttons[0]->frame(), sdk::CGRectMake(160, 7, 160, 30));
}

// Makes buttons of equal size, all at the origin, named "b0", "b1" and so on, so that a test can
// tell them apart by their identifiers.
std::vector<std::shared_ptr<sdk::Button>> Buttons(int count) {
  std::vector<std::shared_ptr<sdk::Button>> buttons;
  for (int i = 0; i < count; i++) {
    buttons.push_back(std::make_shared<sdk::Button>(sdk::CGRectMake(0, 0, 30, 30)));
    buttons.back()->setAccessibilityIdentifier("b" + std::to_string(i));
  }
  return buttons;
}

// Returns the horizontal centres in the list's order. It forces the layout first, because an edit
// of the bar only marks it as needing one and the centres would still be the old ones.
std::vector<sdk::CGFloat> SlotCentres(ButtonBar& bar) {
  layoutNow(bar);
  std::vector<sdk::CGFloat> centres;
  for (const auto& button : bar.buttons()) centres.push_back(button->center().x);
  return centres;
}

TEST(ButtonBarTest, InsertsShiftTheSlotsRemovalsCloseThemAndBadIndicesAreRefused) {
  sdk_test::TestScene scene;
  std::vector<std::string> logged;
  // The sink collects the log lines so that refusals can be counted. It refers to a local vector
  // and therefore has to be taken off again before the test returns.
  sdk::Log::setSink([&logged](const std::string& line) { logged.push_back(line); });
  std::vector<std::shared_ptr<sdk::Button>> b = Buttons(4);
  ButtonBar bar(sdk::CGRectMake(0, 0, 300, 44));
  bar.addButton(b[0]);  // a fresh bar: the list was never set
  EXPECT_THAT(SlotCentres(bar), ::testing::ElementsAre(150));
  bar.addButton(b[1]);
  // Inserting at 0 puts b[2] in front and moves the other two along. Three slots of 100 points in
  // a width of 300 have their centres at 50, 150 and 250.
  bar.insertButtonAtIndex(b[2], 0);
  EXPECT_THAT(bar.buttons(), ::testing::ElementsAre(b[2], b[0], b[1]));
  EXPECT_THAT(SlotCentres(bar), ::testing::ElementsAre(50, 150, 250));
  for (const auto& button : bar.buttons()) {
    EXPECT_EQ(button->superview(), &bar);
    EXPECT_TRUE(button->isExclusiveTouch());
    EXPECT_TRUE(button->showsTouchWhenHighlighted());
  }
  // Taking out the middle button leaves two slots of 150 points, centred at 75 and 225, so no gap
  // stays where it was.
  bar.removeButtonAtIndex(1);
  EXPECT_THAT(bar.buttons(), ::testing::ElementsAre(b[2], b[1]));
  EXPECT_EQ(b[0]->superview(), nullptr);
  EXPECT_THAT(SlotCentres(bar), ::testing::ElementsAre(75, 225));

  // Nothing may have been logged by the valid edits, otherwise the count of four below would not
  // stand for the four refusals alone.
  EXPECT_TRUE(logged.empty());
  // The list holds two buttons here. An insertion at 2 would still be an append, so 3 is the first
  // index refused, whereas a removal is already refused at 2, as that is past the last button.
  bar.insertButtonAtIndex(b[3], 3);
  bar.removeButtonAtIndex(2);
  bar.removeButtonAtIndex(-1);
  bar.insertButtonAtIndex(nullptr, 0);
  sdk::Log::setSink(nullptr);
  EXPECT_EQ(logged.size(), 4u) << "each refusal is logged";
  EXPECT_THAT(bar.buttons(), ::testing::ElementsAre(b[2], b[1])) << "nothing changed";
  EXPECT_EQ(b[3]->superview(), nullptr);
}

TEST(ButtonBarTest, AssistiveTechnologyReadsTheButtonsInTheListsOrderNeverTheBar) {
  sdk_test::TestScene scene;
  std::vector<std::shared_ptr<sdk::Button>> b = Buttons(3);
  auto bar = std::make_shared<ButtonBar>(sdk::CGRectMake(0, 100, 300, 44));
  scene.window()->addSubview(bar);
  bar->setButtons({b[0], b[1]});
  // b[2] joins the subviews last but stands second in the list, so the two orders differ. Reading
  // by position or by subview order would not give the expected b0, b2, b1.
  bar->insertButtonAtIndex(b[2], 1);  // not laid out yet: every button at the same place
  EXPECT_FALSE(bar->isAccessibilityElement());
  EXPECT_EQ(bar->accessibilityElementCount(), 3);
  EXPECT_EQ(bar->accessibilityElementAtIndex(1), b[2].get());
  EXPECT_EQ(bar->accessibilityElementAtIndex(3), nullptr);
  EXPECT_EQ(bar->indexOfAccessibilityElement(b[1].get()), 2);
  EXPECT_EQ(bar->indexOfAccessibilityElement(bar.get()), sdk::kAccessibilityNotFound);
  std::vector<std::string> read;
  // This walks the accessibility tree from the window down, so it also shows that the bar offers
  // its buttons and does not turn up as an element itself.
  for (sdk::View* v : sdk_test::accessibilityElements(scene.window())) read.push_back(v->accessibilityIdentifier());
  EXPECT_THAT(read, ::testing::ElementsAre("b0", "b2", "b1"));
}

// A picture of the size, for backgrounds.
std::shared_ptr<sdk::Image> Picture(sdk::CGSize size) {
  // Nothing is drawn between begin and end, as only the size matters to the tests. The scale of 1
  // makes a point one pixel, and the context has to be ended once the image is taken.
  sdk::GraphicsBeginImageContextWithOptions(size, false, 1);
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

TEST(StretchableButtonTest, TheStretchRectangleGivesCapsRoundedHalfAwayFromZero) {
  // The stretch rectangle is given in fractions of the picture and the caps are what remains
  // around it, in the order top, left, bottom, right. For 50 by 40 and an origin of 0.2 the left
  // cap is 0.2 * 50 = 10 and the top one 0.2 * 40 = 8. The fractions of the last row are exact in
  // binary, so its products really are halves.
  const struct {
    sdk::CGSize size;
    sdk::CGRect stretch;
    sdk::EdgeInsets caps;
  } cases[] = {
      {{50, 40}, sdk::CGRectMake(0.2, 0.2, 0.6, 0.6), sdk::EdgeInsetsMake(8, 10, 8, 10)},
      {{50, 40}, sdk::CGRectMake(0, 0, 1, 1), sdk::EdgeInsetsMake(0, 0, 0, 0)},
      // 0.5 and 2.5 points: halves go away from zero.
      {{10, 4}, sdk::CGRectMake(0.25, 0.125, 0.5, 0.75), sdk::EdgeInsetsMake(1, 3, 1, 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(StretchableButton::capInsetsFor(c.size, c.stretch), c.caps);
  auto button =
      StretchableButton::buttonWithSkinImages(Picture({50, 40}), nullptr, nullptr, sdk::CGRectMake(0.2, 0.2, 0.6, 0.6));
  // The same caps must arrive on the background of a button made from a picture, not just come out
  // of the calculation.
  ASSERT_TRUE(button->normalBackground());
  EXPECT_EQ(button->normalBackground()->capInsets(), sdk::EdgeInsetsMake(8, 10, 8, 10));
}

TEST(StretchableButtonTest, TheBackgroundFollowsTheStateAndStaysBackmost) {
  sdk_test::TestScene scene;
  auto normal = Picture({50, 40});
  // The two pictures are separate objects, and no selected picture is given, so that the test can
  // see what the background does in a state without one.
  auto pressed = Picture({50, 40});
  auto button = StretchableButton::buttonWithSkinImages(normal, nullptr, pressed, sdk::CGRectMake(0.2, 0.2, 0.6, 0.6));
  button->setFrame(sdk::CGRectMake(0, 100, 120, 44));
  button->setTitleForState("Convert", sdk::ControlStateNormal);
  auto background = button->customBackgroundView();
  ASSERT_TRUE(background);
  // The first subview is the one drawn at the back, so the title stays visible above the
  // background.
  EXPECT_EQ(button->subviews().front(), background);
  EXPECT_EQ(background->image(), button->normalBackground());
  EXPECT_EQ(background->highlightedImage()->capInsets(), sdk::EdgeInsetsMake(8, 10, 8, 10));
  button->setSelected(true);
  EXPECT_EQ(background->image(), nullptr) << "no selected picture: none while selected";
  button->setSelected(false);
  button->setHighlighted(true);
  EXPECT_TRUE(background->isHighlighted());
  button->setHighlighted(false);
  EXPECT_FALSE(background->isHighlighted());

  auto later = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 10));
  // Index 0 puts the new view beneath the background. The next layout has to bring the background
  // back to the front of the list, which moves this view to index 1.
  button->insertSubviewAtIndex(later, 0);  // even put below it
  layoutNow(*button);
  EXPECT_EQ(button->subviews().front(), background);
  EXPECT_EQ(button->subviews()[1], later);
  EXPECT_EQ(background->frame(), button->bounds());
}

TEST(StretchableButtonTest, TheEmbossFlipsWhilePressedAndAZeroOffsetLeavesTheShadowAlone) {
  auto button = StretchableButton::buttonWithSkins("", "", "", sdk::CGRectMake(0, 0, 1, 1));
  // A shadow set by hand, different from (0, 0), so that it would show if the button wrote its own
  // unset emboss offset over it on a press or a release.
  button->titleLabel()->setShadowOffset(sdk::CGSizeMake(0.5, 0.5));
  for (bool pressed : {true, false}) {
    button->setHighlighted(pressed);
    EXPECT_EQ(button->titleLabel()->shadowOffset(), sdk::CGSizeMake(0.5, 0.5)) << "offset (0, 0): never changed";
  }
  // From here on the button owns the shadow offset. It replaces the one set by hand without
  // waiting for a press, and a press negates it: (0, 1) becomes (0, -1), then returns on release.
  button->setAutoEmbossShadowOffset(sdk::CGSizeMake(0, 1));
  EXPECT_EQ(button->titleLabel()->shadowOffset(), sdk::CGSizeMake(0, 1)) << "applied at once";
  button->setHighlighted(true);
  EXPECT_EQ(button->titleLabel()->shadowOffset(), sdk::CGSizeMake(0, -1));
  button->setHighlighted(false);
  EXPECT_EQ(button->titleLabel()->shadowOffset(), sdk::CGSizeMake(0, 1));
}

TEST(ThreeButtonBottomBarTest, ButtonsAtTheEndsAndInTheMiddleAtTheirFittedOrFullHeight) {
  sdk_test::TestScene scene;  // the phone: the skin's toolbar insets are 7 points
  // Both height modes go through the same checks, since only the height may differ between them:
  // the horizontal places and the vertical centre stay the same.
  for (bool adjust : {false, true}) {
    auto bar = std::make_shared<ThreeButtonBottomBar>(sdk::CGRectMake(0, 0, 320, 44));
    auto left = bar->addButtonWithTitle("Menu");
    auto center = bar->addButtonWithTitle("New", sdk::EdgeInsetsMake(0, 7, 0, 7));
    auto right =
        bar->addButtonWithTitleTitleContentMode("Done", sdk::EdgeInsetsMake(0, 5, 0, 0), sdk::ViewContentMode::Right);
    auto spare = bar->addButtonWithTitle("");
    auto pictured = bar->addButtonWithTitleImageContentMode("", sdk::EdgeInsetsZero, sdk::ViewContentMode::Center);
    // The two ways of making a button differ here: the one with an image content mode takes
    // touches exclusively, the one with a title alone does not.
    EXPECT_TRUE(pictured->isExclusiveTouch());
    EXPECT_FALSE(spare->isExclusiveTouch());
    EXPECT_TRUE(spare->showsTouchWhenHighlighted());
    bar->setLeftButton(left);
    bar->setCenterButton(center);
    bar->setRightButton(right);
    bar->setAdjustButtonsHeight(adjust);
    layoutNow(*bar);
    EXPECT_EQ(bar->glassView()->frame(), bar->bounds());
    EXPECT_TRUE(bar->glassView()->isDark());
    EXPECT_EQ(spare->superview(), bar.get()) << "a made button is in the bar, in no slot";
    EXPECT_EQ(center->contentEdgeInsets(), sdk::EdgeInsetsMake(0, 7, 0, 7));
    EXPECT_EQ(right->titleLabel()->contentMode(), sdk::ViewContentMode::Right);
    EXPECT_TRUE(left->titleColorForState(sdk::ControlStateNormal)->isEqual(*sdk::Color::whiteColor()));
    // With insets of 7 points in a bar 320 wide, the left button starts at 7, the right one ends
    // at 320 - 7 = 313 and the centre one has its middle at 160, whatever their own widths are.
    EXPECT_EQ(left->frame().origin.x, 7);
    EXPECT_EQ(sdk::CGRectGetMaxX(right->frame()), 313);
    EXPECT_EQ(sdk::CGRectGetMidX(center->frame()), 160);
    for (const auto& button : {left, center, right}) {
      EXPECT_EQ(sdk::CGRectGetMidY(button->frame()), 22);
      // Adjusted buttons fill the bar's 44 points; the others keep the height that fits their
      // content. Both are centred on 22.
      EXPECT_EQ(button->frame().size.height, adjust ? 44 : button->sizeThatFits({0, 0}).height) << adjust;
    }
  }
}

TEST(ThreeButtonBottomBarTest, ARotationFadesTheButtonsOutAndBackIgnoringAnEmptySlot) {
  sdk_test::TestScene scene;
  auto bar = std::make_shared<ThreeButtonBottomBar>(sdk::CGRectMake(0, 0, 320, 44));
  auto left = bar->addButtonWithTitle("Menu");
  auto right = bar->addButtonWithTitle("Done");
  // The centre slot is left unset on purpose, so both notifications below have to pass over a
  // missing button.
  bar->setLeftButton(left);
  bar->setRightButton(right);
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(1));
  sdk_test::advance(0.3);
  EXPECT_EQ(left->alpha(), 0);
  EXPECT_EQ(right->alpha(), 0);
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value(1));
  sdk_test::advance(0.3);
  EXPECT_EQ(left->alpha(), 1);
  EXPECT_EQ(right->alpha(), 1);
  // The bar was never put into a view, so this drops the test's reference to it while the two
  // buttons live on. No expectation follows the last post: the test passes if the notification
  // does not reach the destroyed bar.
  bar.reset();
  // A bar gone no longer listens.
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(1));
}

}  // namespace
}  // namespace zarvo
