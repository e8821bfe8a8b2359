// Buttons as drawn: per-state values falling back to the normal state, the title laid
// out in the middle, the glow while pressed and the dimmed image while disabled; buttons
// that handle touches exclusively.
#include "sdk/uikit/button.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// One button goes through the rows in turn, and each row sets all three flags so that nothing
// carries over from the row before. The fourth row is the telling one: disabled and highlighted at
// once, it takes its title from the highlighted state, as there is no disabled title, and its
// colour from the disabled state.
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
    // Packs the channels as alpha, red, green, blue to match the hex values in the rows. The
    // colours used here have channels of 0 or 1, so the truncation to whole numbers loses nothing.
    uint32_t argb = uint32_t(c.alpha() * 255) << 24 | uint32_t(c.red() * 255) << 16 | uint32_t(c.green() * 255) << 8 |
                    uint32_t(c.blue() * 255);
    EXPECT_EQ(argb, row.color) << button->state();
  }
}

TEST(ButtonTest, TheTitleSitsInTheMiddleAndIsDrawn) {
  auto button = std::make_shared<Button>(CGRectMake(0, 0, 120, 44), ButtonType::System);
  button->setTintColor(Color::blueColor());
  // Two solid block characters, so that the pixel read near the middle falls on ink and not in a
  // gap of a letter.
  button->setTitleForState("\u2588\u2588", ControlStateNormal);
  button->setContentEdgeInsets(EdgeInsetsMake(2, 4, 2, 4));
  CGSize fits = button->sizeThatFits(CGSizeZero);
  CGSize title = button->titleLabel()->sizeThatFits(CGSizeZero);
  // The 8 and the 4 are the left and right, and the top and bottom, content insets added up.
  EXPECT_EQ(fits, CGSizeMake(title.width + 8, title.height + 4));
  button->layoutIfNeeded();
  CGRect frame = button->titleLabel()->frame();
  // Opposite insets are equal, so the middle of the content is also the middle of the 120 by 44
  // bounds.
  EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 60, 1e-9);
  EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 22, 1e-9);
  auto image = sdk_test::renderImage(button.get());
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 60, 20), 0xFF0000FFu) << "the tint colour";
  // Left of the title nothing is drawn, and the button has no background colour, so the pixel
  // stays fully transparent.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 5, 20), 0u);
}

TEST(ButtonTest, AlignmentAndInsetsPlaceTheImageAndTheTitle) {
  auto button = std::make_shared<Button>(CGRectMake(0, 0, 200, 40), ButtonType::Custom);
  // An empty picture is enough, because only its size of 20 by 10 enters the layout.
  GraphicsBeginImageContextWithOptions({20, 10}, false, 1);
  std::shared_ptr<Image> picture = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  button->setImageForState(picture, ControlStateNormal);
  button->setTitleForState("Light", ControlStateNormal);
  button->setContentEdgeInsets(EdgeInsetsMake(0, 10, 0, 10));
  const CGFloat titleWidth = button->titleLabel()->sizeThatFits(CGSizeZero).width;
  struct Row {
    ControlContentHorizontalAlignment alignment;
    EdgeInsets title, image;
    CGFloat imageX, imageY, titleX;
  };
  // The content insets leave 180 points from 10 to 190, in which image and title are centred as
  // one block.
  const CGFloat centred = 10 + (180 - 20 - titleWidth) / 2;
  // In the fourth row the image starts at 10 + 5 = 15 and the title at 10 + 20 + 8 = 38. In the
  // fifth the image's top inset of 4 moves it down by half, from 15 to 17. The title's vertical
  // place is not compared, so its top inset of 1 goes unchecked.
  const Row rows[] = {
      {ControlContentHorizontalAlignment::Center, {}, {}, centred, 15, centred + 20},
      {ControlContentHorizontalAlignment::Left, {}, {}, 10, 15, 30},
      {ControlContentHorizontalAlignment::Right, {}, {}, 190 - 20 - titleWidth, 15, 190 - titleWidth},
      {ControlContentHorizontalAlignment::Left, EdgeInsetsMake(1, 8, 0, 3), EdgeInsetsMake(0, 5, 0, 0), 15, 15, 38},
      {ControlContentHorizontalAlignment::Left, {}, EdgeInsetsMake(4, 0, 0, 2), 10, 17, 30},
      // A side's inset keeps the content off that side (a toolbar's Edit and Done buttons).
      {ControlContentHorizontalAlignment::Left, EdgeInsetsMake(0, 8, 0, 8), {}, 10, 15, 38},
      {ControlContentHorizontalAlignment::Right, EdgeInsetsMake(0, 8, 0, 8), {}, 190 - 20 - titleWidth, 15,
       190 - 8 - titleWidth},
  };
  for (const Row& row : rows) {
    button->setContentHorizontalAlignment(row.alignment);
    button->setTitleEdgeInsets(row.title);
    button->setImageEdgeInsets(row.image);
    // The inset setters only ask for layout; the frames are right once it has run.
    button->layoutIfNeeded();
    EXPECT_NEAR(button->imageView()->frame().origin.x, row.imageX, 1e-9) << int(row.alignment);
    EXPECT_NEAR(button->imageView()->frame().origin.y, row.imageY, 1e-9) << int(row.alignment);
    EXPECT_NEAR(button->titleLabel()->frame().origin.x, row.titleX, 1e-9) << int(row.alignment);
  }
  // The title insets narrow the title's room: a long title is cut to what is left.
  button->setTitleForState("A much longer title than the button can hold", ControlStateNormal);
  // The alignment of the last row is still set, which does not matter here, as the title's width
  // does not depend on it.
  button->setTitleEdgeInsets(EdgeInsetsMake(0, 8, 0, 3));
  button->layoutIfNeeded();
  // 180 of content less the 20 wide image and the title insets of 8 and 3.
  EXPECT_NEAR(button->titleLabel()->frame().size.width, 180 - 20 - 11, 1e-9);
  // One 20 is the image's width, the other the two content insets of 10.
  EXPECT_EQ(button->sizeThatFits(CGSizeZero).width, button->titleLabel()->sizeThatFits(CGSizeZero).width + 20 + 20)
      << "the fitting size leaves the insets out";
}

// The brightness of a pixel: its red, green and blue added up.
int Brightness(uint32_t argb) { return int(argb >> 16 & 0xFF) + int(argb >> 8 & 0xFF) + int(argb & 0xFF); }

TEST(ButtonTest, AButtonThatShowsTouchesGlowsOnlyWhileHighlighted) {
  auto button = std::make_shared<Button>(CGRectMake(0, 0, 60, 60), ButtonType::Custom);
  button->setBackgroundColor(Color::blackColor());
  // Renders afresh at each call, so it shows the button as it is at that moment.
  auto middle = [&] { return Brightness(sdk_test::pixelAt(sdk_test::renderImage(button.get()).get(), 30, 30)); };
  // Highlighted before the glow is asked for, so that the later setter has to bring it up by
  // itself, without a change of the highlight.
  button->setHighlighted(true);
  EXPECT_EQ(button->glowView(), nullptr) << "no glow unless asked";
  EXPECT_EQ(middle(), 0);
  button->setShowsTouchWhenHighlighted(true);
  ASSERT_NE(button->glowView(), nullptr) << "asked while highlighted: at once";
  EXPECT_EQ(button->glowView()->center(), CGPointMake(30, 30));
  EXPECT_FALSE(button->glowView()->isUserInteractionEnabled());
  // The three channels add up to at most 765; the bound asks for an average above 150 each, over a
  // black background.
  EXPECT_GT(middle(), 3 * 150) << "a bright spot in the middle";
  // The corner pixel is about 41 points from the middle, well beyond the spot's radius of 10 and
  // its blur.
  EXPECT_EQ(Brightness(sdk_test::pixelAt(sdk_test::renderImage(button.get()).get(), 1, 1)), 0) << "the corners stay";
  button->setHighlighted(false);
  EXPECT_EQ(button->glowView(), nullptr);
  EXPECT_EQ(middle(), 0);
  // What remains is the background view, the image view and the title label.
  EXPECT_EQ(button->subviews().size(), 3u) << "the glow leaves the button";
}

TEST(ButtonTest, ADisabledButtonDimsItsImageUnlessToldNot) {
  auto button = std::make_shared<Button>(CGRectMake(0, 0, 60, 60), ButtonType::Custom);
  EXPECT_TRUE(button->adjustsImageWhenDisabled());
  EXPECT_TRUE(button->isAccessibilityElement()) << "a button is one element";
  button->setEnabled(false);
  EXPECT_EQ(button->imageView()->alpha(), Button::kDisabledImageAlpha);
  button->setEnabled(true);
  EXPECT_EQ(button->imageView()->alpha(), 1);
  // Switched off while the button is enabled, so the disabling that follows is the first change to
  // meet the new setting.
  button->setAdjustsImageWhenDisabled(false);
  button->setEnabled(false);
  EXPECT_EQ(button->imageView()->alpha(), 1);
  // A subclass's own alpha for the image view is not undone by the state's changes.
  button->imageView()->setAlpha(0.4);
  // With the dimming off, the dimmed flag is false before and after this call, so update() leaves
  // the alpha alone.
  button->setEnabled(true);
  EXPECT_FLOAT_EQ(button->imageView()->alpha(), 0.4);
}

// Two buttons side by side: a finger on an exclusive one keeps every other finger of the
// window from going down, and an exclusive one takes no finger while another is down.
TEST(ButtonTest, AnExclusiveButtonSharesNoTouchesWithOthers) {
  sdk_test::TestScene scene;
  struct Case {
    bool leftExclusive, rightExclusive;
    bool rightHighlighted;  // after a finger on the left, then one on the right
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    // New buttons for each case, so that no highlight or exclusive flag is left from the one
    // before.
    auto left = std::make_shared<Button>(CGRectMake(0, 100, 100, 50), ButtonType::Custom);
    auto right = std::make_shared<Button>(CGRectMake(200, 100, 100, 50), ButtonType::Custom);
    left->setExclusiveTouch(c.leftExclusive);
    right->setExclusiveTouch(c.rightExclusive);
    scene.window()->addSubview(left);
    scene.window()->addSubview(right);
    int rightTaps = 0;
    // The counter is captured by reference and starts at 0 in each case, so it counts this
    // button's taps only.
    right->addTarget(this, [&rightTaps](Control*) { rightTaps++; }, ControlEventTouchUpInside);
    // The points are the middles of the two buttons, and the first argument tells the two fingers
    // apart.
    sdk_test::touchDown(1, {50, 125});
    EXPECT_TRUE(left->isHighlighted());
    sdk_test::touchDown(2, {250, 125});
    // In the third case only the right button is exclusive, and it refuses the finger because the
    // left one already holds one.
    EXPECT_EQ(right->isHighlighted(), c.rightHighlighted) << c.leftExclusive << c.rightExclusive;
    // The second finger lifts while the first is still down, so a refused touch has its chance to
    // count wrongly as a tap.
    sdk_test::touchUp(2, {250, 125});
    EXPECT_EQ(rightTaps, c.rightHighlighted ? 1 : 0) << "an ignored finger stays ignored until it lifts";
    // The first finger has to lift before the tap below, or the exclusive button would still keep
    // the other finger out.
    sdk_test::touchUp(1, {50, 125});
    // Alone, the same finger goes down as usual.
    sdk_test::tap({250, 125});
    // The lone tap adds one in every case: to 1 where the second finger was accepted, to 0 where
    // it was refused.
    EXPECT_EQ(rightTaps, c.rightHighlighted ? 2 : 1);
    // The scene serves all the cases, and the next pair takes the same places in its window.
    left->removeFromSuperview();
    right->removeFromSuperview();
  }
}

}  // namespace
}  // namespace sdk
