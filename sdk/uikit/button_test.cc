// Buttons as drawn: per-state values falling back to the normal state, and the title
// laid out in the middle.
#include "sdk/uikit/button.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/pixels.h"

namespace sdk {
namespace {

TEST(ButtonTest, StateValuesFallBackToTheNormalState) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setTitleForState("Go", ControlStateNormal);
  button->setTitleForState("Going", ControlStateHighlighted);
  button->setTitleColorForState(Color::redColor(), ControlStateDisabled);
  struct Row {
    bool highlighted, enabled, selected;
    const char* title;
    uint32_t color;
  } rows[] = {
      {false, true, false, "Go", 0xFFFFFFFF},  {true, true, false, "Going", 0xFFFFFFFF},
      {false, false, false, "Go", 0xFFFF0000}, {true, false, false, "Going", 0xFFFF0000},
      {false, true, true, "Go", 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    button->setHighlighted(row.highlighted);
    button->setEnabled(row.enabled);
    button->setSelected(row.selected);
    EXPECT_EQ(button->currentTitle(), row.title) << button->state();
    EXPECT_EQ(button->titleLabel()->text(), row.title);
    const Color& c = *button->titleLabel()->textColor();
    uint32_t argb = uint32_t(c.alpha() * 255) << 24 | uint32_t(c.red() * 255) << 16 | uint32_t(c.green() * 255) << 8 |
                    uint32_t(c.blue() * 255);
    EXPECT_EQ(argb, row.color) << button->state();
  }
}

TEST(ButtonTest, TheTitleSitsInTheMiddleAndIsDrawn) {
  auto button = std::make_shared<Button>(CGRectMake(0, 0, 120, 44), ButtonType::System);
  button->setTintColor(Color::blueColor());
  button->setTitleForState("\u2588\u2588", ControlStateNormal);
  button->setContentEdgeInsets(EdgeInsetsMake(2, 4, 2, 4));
  CGSize fits = button->sizeThatFits(CGSizeZero);
  CGSize title = button->titleLabel()->sizeThatFits(CGSizeZero);
  EXPECT_EQ(fits, CGSizeMake(title.width + 8, title.height + 4));
  button->layoutIfNeeded();
  CGRect frame = button->titleLabel()->frame();
  EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 60, 1e-9);
  EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 22, 1e-9);
  auto image = sdk_test::renderImage(button.get());
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 60, 20), 0xFF0000FFu) << "the tint colour";
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 5, 20), 0u);
}

}  // namespace
}  // namespace sdk
