// The tablet's bar of page buttons: its height, which button the position selects, where the
// buttons sit and how wide they are, and the look of a selected button.
#include "startpage/pager/start_page_buttons_ipad.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

// A w x h picture.
std::shared_ptr<sdk::Image> Picture(double w, double h) {
  auto view = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, w, h));
  view->setBackgroundColor(sdk::Color::blackColor());
  return sdk_test::renderImage(view.get(), 1);
}

// Compares by value, and two null colours count as different, so a missing skin colour fails the
// test.
bool Same(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->isEqual(*b);
}

// Puts a bar with three pages on a 768 x 1024 tablet screen; the expected centres below depend on
// that width and on the three buttons.
class StartPageButtonsIPadTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::LaunchOptions options;
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = sdk::CGSizeMake(768, 1024);
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    // The height of 50 differs from the bar's own 75 on purpose of the first test, which expects
    // it to be ignored.
    bar_ = std::make_shared<StartPageButtons_iPad>(sdk::CGRectMake(0, 0, 768, 50));
    for (const char* title : {"History", "Speed Dial", "News"}) bar_->addButtonWithTitle(title, Picture(24, 24), nullptr);
    scene_->window()->addSubview(bar_);
  }
  void TearDown() override {
    bar_->removeFromSuperview();
    scene_.reset();
  }
  // The index of the selected button, or -1 for none. It looks at every button instead of stopping
  // at the first hit, so a button left selected by mistake is caught too.
  int Selected() const {
    int selected = -1;
    for (size_t i = 0; i < bar_->buttons().size(); ++i)
      if (bar_->buttons()[i]->isSelected()) {
        EXPECT_EQ(selected, -1) << "one button at most is selected";
        selected = static_cast<int>(i);
      }
    return selected;
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<StartPageButtons_iPad> bar_;
};

TEST_F(StartPageButtonsIPadTest, TheBarIs75HighWhateverItIsGiven) {
  EXPECT_EQ(bar_->frame(), sdk::CGRectMake(0, 0, 768, 75));
  EXPECT_EQ(bar_->baseHeight(), 75);
  EXPECT_EQ(bar_->backing()->frame(), bar_->bounds());
  EXPECT_FLOAT_EQ(bar_->backing()->alpha(), 0.8);
  EXPECT_EQ(bar_->sizeThatFits(bar_->bounds().size).height, 75);
}

TEST_F(StartPageButtonsIPadTest, ThePositionSelectsTheNearestPagesButton) {
  // The bar starts out with page 0 recorded as current, so this position is no change of page.
  bar_->setPosition(0.0f);
  EXPECT_EQ(Selected(), -1) << "the first position 0 selects nothing";
  const struct {
    float position;
    int selected;
  } steps[] = {{1.0f, 1}, {0.49f, 0}, {0.6f, 1}, {1.5f, 2}, {2.4f, 2}, {1.2f, 1}, {0.5f, 1}, {0.0f, 0}};
  // The order matters, as each step starts from the page the last one left. 1.5 followed by 2.4
  // stays on page 2, and the final 0 does select the first button because the page before it was
  // 1.
  for (const auto& step : steps) {
    bar_->setPosition(step.position);
    EXPECT_EQ(Selected(), step.selected) << step.position;
    EXPECT_EQ(bar_->position(), step.position);
  }
}

TEST_F(StartPageButtonsIPadTest, ButtonsSit200ApartCentredAndWithin130To190) {
  // Widths as the buttons come before the layout, and what the layout makes of them.
  const struct {
    double natural, laidOut;
  } widths[] = {{100, 130}, {160, 160}, {240, 190}};
  // Overwriting the widths makes the case independent of font metrics and covers both limits: 100
  // is raised to 130, 160 is kept and 240 is cut to 190.
  for (size_t i = 0; i < 3; ++i) {
    sdk::CGRect frame = bar_->buttons()[i]->frame();
    frame.size.width = widths[i].natural;
    bar_->buttons()[i]->setFrame(frame);
  }
  zarvo::layoutNow(*bar_);
  // With these widths the left edges fall on whole points (119, 304 and 489), so pixel alignment
  // does not shift the centres.
  const double centres[] = {184, 384, 584};
  for (size_t i = 0; i < 3; ++i) {
    const sdk::CGRect frame = bar_->buttons()[i]->frame();
    EXPECT_EQ(frame.size.width, widths[i].laidOut) << i;
    EXPECT_EQ(frame.origin.x + frame.size.width / 2, centres[i]) << i;
    EXPECT_EQ(frame.origin.y, 18.5) << "38-point buttons centred in 75 points";
    EXPECT_EQ(frame.size.height, TabButton_iPad::kHeight);
  }
}

TEST_F(StartPageButtonsIPadTest, AButtonIsItsIconAndWholeTitleInAPill) {
  TabButton_iPad& button = *bar_->buttons()[0];
  // Read before the button is laid out, while the label still has the size sizeToFit gave it;
  // layout would make it 3 points wider.
  const double title = button.titleLabel()->bounds().size.width;
  ASSERT_GT(title, 0);
  // Icon, left margin, gap, title and right margin, in that order.
  EXPECT_EQ(button.fullWidth(), 24 + 17 + 6 + title + 22);
  EXPECT_EQ(button.bounds().size, sdk::CGSizeMake(button.fullWidth(), 38));
  EXPECT_EQ(button.layer()->cornerRadius(), 19);
  EXPECT_FLOAT_EQ(button.alpha(), 0.8);
  EXPECT_EQ(button.accessibilityLabel(), "History");

  // Wider than it needs: icon and title centred as a group.
  button.setFrame(sdk::CGRectMake(0, 0, button.fullWidth() + 40, 38));
  zarvo::layoutNow(button);
  // The 40 spare points are split evenly, 20 on each side, and the left margin of 17 follows.
  EXPECT_EQ(button.imageView()->frame().origin.x, 20 + 17);
  // A 24-point icon in a 38-point button leaves (38 - 24) / 2 = 7 above it.
  EXPECT_EQ(button.imageView()->frame().origin.y, 7);
  EXPECT_EQ(button.titleLabel()->frame().origin.x, 20 + 17 + 24 + 6);
  // Narrower: the title gets what is left and is cut.
  button.setFrame(sdk::CGRectMake(0, 0, button.fullWidth() - 30, 38));
  zarvo::layoutNow(button);
  EXPECT_EQ(button.imageView()->frame().origin.x, 17);
  // The icon and margins keep their size, so the label bears the whole loss of 30 points, counted
  // from the title + 3 it has at full width.
  EXPECT_EQ(button.titleLabel()->frame().size.width, title + 3 - 30);
}

TEST_F(StartPageButtonsIPadTest, SelectingAnimatesToTheBubbleLookIn02Seconds) {
  TabButton_iPad& button = *bar_->buttons()[1];
  const std::shared_ptr<Skin> skin = Skin::current();
  button.setSelected(true);
  // The view's own alpha takes the final value at once; only the presentation layer passes through
  // the values between.
  EXPECT_FLOAT_EQ(button.alpha(), 1);
  EXPECT_TRUE(Same(button.backgroundColor(), skin->startPageSelectorBubbleBackgroundColor()));
  EXPECT_TRUE(Same(button.titleLabel()->textColor(), skin->startPageSelectorBubbleTextSelectedColor()));
  std::shared_ptr<sdk::CAAnimation> fade = button.layer()->animationForKey("opacity");
  ASSERT_NE(fade, nullptr);
  EXPECT_DOUBLE_EQ(fade->duration(), TabButton_iPad::kSelectDuration);
  // Half of the 0.2 seconds, so the opacity must lie strictly between the two looks. No exact
  // value is expected, which keeps the check free of the timing curve.
  sdk_test::advance(0.1);
  const float halfway = button.layer()->presentationLayer()->opacity();
  EXPECT_GT(halfway, 0.8f);
  EXPECT_LT(halfway, 1.0f);
  // Brings the total to 0.3 seconds, past the end of the animation.
  sdk_test::advance(0.2);
  EXPECT_EQ(button.layer()->presentationLayer()->opacity(), 1.0f);

  button.setSelected(false);
  EXPECT_FLOAT_EQ(button.alpha(), 0.8);
  EXPECT_TRUE(Same(button.titleLabel()->textColor(), skin->startPageSelectorBubbleTextColor()));
  // Deselecting started a second animation, which is finished here so that it does not run on into
  // the teardown.
  sdk_test::finishAllAnimations();
}

}  // namespace
