// The phone's start-page section row: which label the position selects, where the labels
// lie, the tap's notification and the private colours.
#include "titlebar/rows/start_page_buttons.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"

namespace {

using titlebar_test::TitleBarScene;

// A fresh row of three labels, as the start page gives it.
std::shared_ptr<StartPageButtons_iPhone> RowOfThree() {
  StartPageButtons_iPhone::resetForTesting();
  auto row = StartPageButtons_iPhone::instance();
  for (const char* title : {"History", "Speed Dial", "News"}) row->addButtonWithTitle(title, nullptr, nullptr);
  return row;
}

// The indices of the selected labels, e.g. "1"; "" for none.
std::string Selected(const StartPageButtons_iPhone& row) {
  std::string out;
  for (size_t i = 0; i < row.buttons().size(); ++i)
    if (row.buttons()[i]->isSelected()) out += std::to_string(i);
  return out;
}

TEST(StartPageButtonsTest, ThePositionSelectsTheNearestPage) {
  struct Case {
    const char* name;
    std::vector<float> positions;
    const char* selected;
  };
  const Case cases[] = {
      {"0 on a fresh row selects the first", {0}, "0"},
      {"0 twice keeps the first", {0, 0.2f}, "0"},
      {"1 selects the second", {1}, "1"},
      {"past the middle moves the selection", {0.4f, 0.6f}, "1"},
      {"and back", {0.4f, 0.6f, 0.4f}, "0"},
      {"within one page nothing changes", {1, 0.6f, 0.9f}, "1"},
      {"the middle itself rounds up", {0, 0.5f}, "1"},
      {"to the last page", {0, 1.4f, 2}, "2"},
  };
  TitleBarScene scene;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = RowOfThree();
    for (float p : c.positions) row->setPosition(p);
    sdk_test::finishAllAnimations();
    EXPECT_EQ(Selected(*row), c.selected);
    EXPECT_EQ(row->position(), c.positions.back());
    // At rest only the label of its look is in the view.
    for (const auto& button : row->buttons()) {
      const bool selected = button->isSelected();
      EXPECT_EQ(button->selectedLabel()->superview() == button.get(), selected);
      EXPECT_EQ(button->normalLabel()->superview() == button.get(), !selected);
    }
  }
}

// As drawn: a launch that shows the first page (position 0 on a fresh row) draws the first
// label in the selected look, dark and opaque, and the others in the faint one.
TEST(StartPageButtonsTest, TheFirstPageShownAtLaunchHasItsLabelDrawnSelected) {
  TitleBarScene scene;
  auto row = RowOfThree();
  row->setFrame(sdk::CGRectMake(0, 0, 320, 18));
  row->setPosition(0);
  sdk_test::finishAllAnimations();
  std::shared_ptr<sdk::Image> picture = sdk_test::renderImage(row.get(), 2);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(sdk_test::writePNG(picture.get(), ::testing::TempDir() + "start_page_labels.png"), "");
  // The darkest opaque ink of each label: the selected look's 0x3D3D3D; the others are
  // drawn at alpha 0xBB and never opaque.
  auto opaqueInk = [&](size_t index) {
    const sdk::CGRect frame = row->buttons()[index]->frame();
    int found = 0;
    for (int y = int(frame.origin.y * 2); y < int((frame.origin.y + frame.size.height) * 2); ++y)
      for (int x = int(frame.origin.x * 2); x < int((frame.origin.x + frame.size.width) * 2); ++x) {
        const uint32_t pixel = sdk_test::pixelAt(picture.get(), x, y);
        if ((pixel >> 24) == 0xFF && sdk_test::channelDifference(pixel, 0xFF3D3D3Du) <= 2) ++found;
      }
    return found;
  };
  EXPECT_GT(opaqueInk(0), 20) << "the first page's label is drawn selected";
  EXPECT_EQ(opaqueInk(1), 0);
  EXPECT_EQ(opaqueInk(2), 0);
}

TEST(StartPageButtonsTest, TheLooksCrossFade) {
  TitleBarScene scene;
  auto row = RowOfThree();
  scene.window()->addSubview(row);
  StartPageButton_iPhone& first = *row->buttons()[0];
  EXPECT_EQ(first.accessibilityTraits(), uint64_t(sdk::AccessibilityTraitButton));
  EXPECT_EQ(first.normalLabel()->font()->fontName(), "OpenSans-Semibold");
  EXPECT_EQ(first.selectedLabel()->font()->fontName(), "OpenSans-Bold");
  row->setPosition(1);
  row->setPosition(0);
  StartPageButton_iPhone& second = *row->buttons()[1];
  // Halfway: both looks of both labels in the view, fading.
  sdk_test::advance(0.1);
  for (StartPageButton_iPhone* button : {&first, &second}) {
    EXPECT_EQ(button->normalLabel()->superview(), button);
    EXPECT_EQ(button->selectedLabel()->superview(), button);
  }
  const sdk::CALayer* fading = first.selectedLabel()->layer()->presentationLayer();
  ASSERT_NE(fading, nullptr);
  EXPECT_LT(fading->opacity(), 1);
  EXPECT_GT(fading->opacity(), 0);
  sdk_test::advance(0.15);
  EXPECT_EQ(first.normalLabel()->superview(), nullptr);
  EXPECT_EQ(first.selectedLabel()->alpha(), 1);
  EXPECT_EQ(second.selectedLabel()->superview(), nullptr);
  EXPECT_EQ(second.normalLabel()->alpha(), 1);
}

// A row chosen before it is on screen (the start page's section set at launch) shows its
// look at once: nothing moves when it goes up.
TEST(StartPageButtonsTest, ARowInNoWindowTakesItsLookAtOnce) {
  TitleBarScene scene;
  auto row = RowOfThree();
  row->setPosition(1);
  StartPageButton_iPhone& second = *row->buttons()[1];
  EXPECT_EQ(second.selectedLabel()->superview(), &second);
  EXPECT_EQ(second.selectedLabel()->alpha(), 1);
  EXPECT_EQ(second.normalLabel()->superview(), nullptr);
  scene.window()->addSubview(row);
  sdk_test::runUntilIdle();
  for (const auto& button : row->buttons())
    for (const auto& label : {button->normalLabel(), button->selectedLabel()})
      EXPECT_TRUE(label->layer()->animationKeys().empty()) << label->text();

  row->setPosition(2);
  EXPECT_FALSE(row->buttons()[2]->selectedLabel()->layer()->animationKeys().empty()) << "on screen, the looks fade";
}

TEST(StartPageButtonsTest, LabelsSpreadFromEdgeToEdge) {
  TitleBarScene scene;
  auto row = RowOfThree();
  row->setFrame(sdk::CGRectMake(0, 0, 320, StartPageButtons_iPhone::kHeight));
  const sdk::CGFloat widths[] = {50, 70, 40};
  for (size_t i = 0; i < 3; ++i) row->buttons()[i]->setFrame(sdk::CGRectMake(0, 0, widths[i], 5));
  row->layoutSubviews();
  const sdk::CGFloat xs[] = {10, 125, 270};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row->buttons()[i]->frame(), sdk::CGRectMake(xs[i], 0, widths[i], StartPageButtons_iPhone::kHeight));
  }
  // A label is as wide as its bold title, which is wider than the semibold one.
  StartPageButton_iPhone& label = *row->buttons()[1];
  EXPECT_EQ(label.sizeThatFits(sdk::CGSizeZero), label.selectedLabel()->sizeThatFits(sdk::CGSizeZero));
  EXPECT_GT(label.selectedLabel()->sizeThatFits(sdk::CGSizeZero).width,
            label.normalLabel()->sizeThatFits(sdk::CGSizeZero).width);
}

TEST(StartPageButtonsTest, ATapOnALabelPostsOnceAndSelectsNothing) {
  TitleBarScene scene;
  std::shared_ptr<TitleBar> bar = scene.makeBar();
  auto row = RowOfThree();
  bar->setLayout(TitleBar::startPageLayout());
  bar->layoutIfNeeded();
  ASSERT_EQ(row->superview(), bar.get());
  int posted = 0;
  Notification::addObserver(
      &posted, [&posted](const sdk::Notification&) { ++posted; }, ZARVO_kNotificationDidTapStartPageButtons);
  int labelTaps = 0;
  // The start page's own target on a label never fires: the label passes touches on.
  row->buttons()[2]->addTarget(
      &labelTaps, [&labelTaps](sdk::Control*) { ++labelTaps; }, sdk::ControlEventTouchUpInside);
  const sdk::CGRect label = row->buttons()[2]->frame();
  sdk_test::tap(row->convertPointToView(sdk::CGPointMake(label.origin.x + label.size.width / 2, 9), nullptr));
  sdk_test::runUntilIdle();
  Notification::removeObserver(&posted);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(labelTaps, 0);
  EXPECT_EQ(Selected(*row), "");
}

TEST(StartPageButtonsTest, PrivateBrowsingTurnsTheLabelsWhite) {
  TitleBarScene scene;
  auto row = RowOfThree();
  row->setIncognito(true);
  row->addButtonWithTitle("Later", nullptr, nullptr);
  for (const auto& button : row->buttons()) {
    EXPECT_TRUE(button->isIncognito());
    EXPECT_TRUE(button->normalLabel()->textColor()->isEqual(*sdk::Color::colorWithWhiteAlpha(1, 0.4)));
    EXPECT_TRUE(button->selectedLabel()->textColor()->isEqual(*sdk::Color::whiteColor()));
  }
  row->setIncognito(false);
  StartPageButton_iPhone& button = *row->buttons()[0];
  EXPECT_TRUE(button.normalLabel()->textColor()->isEqual(
      *sdk::Color::colorWithRedGreenBlueAlpha(0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0, 0xBB / 255.0)));
  EXPECT_TRUE(button.selectedLabel()->textColor()->isEqual(
      *sdk::Color::colorWithRedGreenBlueAlpha(0x3D / 255.0, 0x3D / 255.0, 0x3D / 255.0, 1)));
  button.setEnabled(false);
  EXPECT_EQ(button.alpha(), 0.5);
}

}  // namespace
