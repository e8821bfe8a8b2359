// Toolbar buttons' picture names and the button bar's equal slots.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "toolkit/buttons/button_bar.h"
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

}  // namespace
}  // namespace zarvo
