// Toolbar buttons' picture names, the button bar's equal slots and the three-button
// bar's placement and rotation fades.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "toolkit/buttons/button_bar.h"
#include "toolkit/buttons/three_button_bottom_bar.h"
#include "toolkit/buttons/toolbar_button.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {
namespace {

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

TEST(ButtonBarTest, EqualSlotsThatTouch) {
  sdk_test::TestScene scene;
  ButtonBar bar(sdk::CGRectMake(0, 0, 320, 44));
  std::vector<std::shared_ptr<sdk::Button>> buttons;
  for (int i = 0; i < 5; i++) buttons.push_back(std::make_shared<sdk::Button>(sdk::CGRectMake(0, 0, 30, 30)));
  bar.setButtons(buttons);
  layoutNow(bar);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(buttons[i]->frame(), sdk::CGRectMake(64 * i, 7, 64, 30)) << i;
    EXPECT_EQ(buttons[i]->superview(), &bar);
  }
  // A new list takes the old buttons out first.
  bar.setButtons({buttons[4], buttons[0]});
  EXPECT_EQ(buttons[2]->superview(), nullptr);
  layoutNow(bar);
  EXPECT_EQ(buttons[0]->frame(), sdk::CGRectMake(160, 7, 160, 30));
}

TEST(ThreeButtonBottomBarTest, ButtonsAtTheEndsAndInTheMiddleAtTheirFittedOrFullHeight) {
  sdk_test::TestScene scene;  // the phone: the skin's toolbar insets are 7 points
  for (bool adjust : {false, true}) {
    auto bar = std::make_shared<ThreeButtonBottomBar>(sdk::CGRectMake(0, 0, 320, 44));
    auto left = bar->addButtonWithTitle("Menu");
    auto center = bar->addButtonWithTitle("New", sdk::EdgeInsetsMake(0, 7, 0, 7));
    auto right =
        bar->addButtonWithTitleTitleContentMode("Done", sdk::EdgeInsetsMake(0, 5, 0, 0), sdk::ViewContentMode::Right);
    auto spare = bar->addButtonWithTitle("");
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
    EXPECT_EQ(left->frame().origin.x, 7);
    EXPECT_EQ(sdk::CGRectGetMaxX(right->frame()), 313);
    EXPECT_EQ(sdk::CGRectGetMidX(center->frame()), 160);
    for (const auto& button : {left, center, right}) {
      EXPECT_EQ(sdk::CGRectGetMidY(button->frame()), 22);
      EXPECT_EQ(button->frame().size.height, adjust ? 44 : button->sizeThatFits({0, 0}).height) << adjust;
    }
  }
}

TEST(ThreeButtonBottomBarTest, ARotationFadesTheButtonsOutAndBackIgnoringAnEmptySlot) {
  sdk_test::TestScene scene;
  auto bar = std::make_shared<ThreeButtonBottomBar>(sdk::CGRectMake(0, 0, 320, 44));
  auto left = bar->addButtonWithTitle("Menu");
  auto right = bar->addButtonWithTitle("Done");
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
  bar.reset();
  // A bar gone no longer listens.
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(1));
}

}  // namespace
}  // namespace zarvo
