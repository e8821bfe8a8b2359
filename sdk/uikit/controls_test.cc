// The platform's small controls: switches, sliders and page controls, driven by the
// touch helpers; their values, the events they send and where they draw their parts.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/metrics.h"
#include "sdk/uikit/page_control.h"
#include "sdk/uikit/progress_view.h"
#include "sdk/uikit/refresh_control.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/slider.h"
#include "sdk/uikit/switch.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

// Shares a scene and one count of value changes. The counts expected in the row tables are running
// totals, since nothing resets changes_ between rows.
class ControlsTest : public ::testing::Test {
 protected:
  // Counts the value changes of the control.
  template <typename C>
  std::shared_ptr<C> place(std::shared_ptr<C> control) {
    control->addTarget(
        &changes_, [this](Control*) { changes_++; }, ControlEventValueChanged);
    scene_.window()->addSubview(control);
    sdk_test::runUntilIdle();
    return control;
  }

  sdk_test::TestScene scene_;
  int changes_ = 0;
};

TEST_F(ControlsTest, ASwitchHasItsOwnSizeAndTurnsOverAtATap) {
  auto s = place(std::make_shared<Switch>(CGRectMake(10, 20, 200, 100)));
  // The 200 by 100 asked for is ignored; only the origin is kept.
  EXPECT_EQ(s->frame(), CGRectMake(10, 20, metrics::kSwitchWidth, metrics::kSwitchHeight));
  s->setFrame(CGRectMake(30, 40, 10, 10));
  EXPECT_EQ(s->frame(), CGRectMake(30, 40, 51, 31));
  EXPECT_EQ(s->sizeThatFits(CGSizeZero), CGSizeMake(51, 31));

  struct Row {
    const char* what;
    std::function<void()> perform;
    bool on;
    int changes;
  } rows[] = {
      {"a tap turns it on",
       [] {
         // The switch now covers x 30 to 81 and y 40 to 71, so (50, 50) is on it.
         sdk_test::tap({50, 50});
       },
       true, 1},
      {"another turns it off",
       [] {
         sdk_test::tap({50, 50});
       },
       false, 2},
      {"set from code: nothing sent", [&] { s->setOn(true); }, true, 2},
      {"a finger that lifts far away changes nothing",
       [] {
         sdk_test::touchDown(0, {50, 50});
         // 300 is 229 below the bottom edge at 71, far beyond the 70 points of slop.
         sdk_test::touchUp(0, {50, 300});
       },
       true, 2},
      {"a cancelled touch changes nothing",
       [] {
         sdk_test::touchDown(0, {50, 50});
         sdk_test::touchCancel(0);
       },
       true, 2},
      {"disabled",
       [&] {
         s->setEnabled(false);
         sdk_test::tap({50, 50});
       },
       true, 2},
  };
  // The rows build on one another: each starts from the value the one before left.
  for (const Row& row : rows) {
    row.perform();
    sdk_test::advance(0.5);
    EXPECT_EQ(s->isOn(), row.on) << row.what;
    EXPECT_EQ(changes_, row.changes) << row.what;
  }
  // The thumb sits on the side of the value.
  View* thumb = s->subviews().back().get();
  EXPECT_GT(thumb->center().x, metrics::kSwitchWidth / 2);
  s->setOn(false, true);
  sdk_test::finishAllAnimations();
  EXPECT_LT(thumb->center().x, metrics::kSwitchWidth / 2);
}

TEST_F(ControlsTest, ASliderKeepsItsValueWithinItsLimits) {
  auto slider = place(std::make_shared<Slider>(CGRectMake(20, 200, 230, 34)));
  // The rows run in order on one slider. With the maximum at 0.5, a minimum of 0.7 cannot hold, so
  // the maximum goes up to 0.7 and the value with it.
  struct Row {
    const char* what;
    std::function<void()> change;
    float value, minimum, maximum;
  } rows[] = {
      {"a value within", [&] { slider->setValue(0.8f); }, 0.8f, 0, 1},
      {"beyond the maximum", [&] { slider->setValue(3); }, 1, 0, 1},
      {"a lower maximum pulls the value down", [&] { slider->setMaximumValue(0.5f); }, 0.5f, 0, 0.5f},
      {"a minimum above the maximum moves both", [&] { slider->setMinimumValue(0.7f); }, 0.7f, 0.7f, 0.7f},
      {"new limits",
       [&] {
         slider->setMinimumValue(-10);
         slider->setMaximumValue(10);
         slider->setValue(-20);
       },
       -10, -10, 10},
  };
  for (const Row& row : rows) {
    row.change();
    EXPECT_EQ(slider->value(), row.value) << row.what;
    EXPECT_EQ(slider->minimumValue(), row.minimum) << row.what;
    EXPECT_EQ(slider->maximumValue(), row.maximum) << row.what;
  }
  EXPECT_EQ(changes_, 0) << "values set from code send nothing";
  // The thumb travels over the width less its own.
  slider->setValue(5);
  // 5 lies 15 of 20 along -10 to 10, so 0.75. The thumb is 30 wide, leaving 230 - 30 = 200 of
  // travel for its centre, from 15 to 215.
  EXPECT_DOUBLE_EQ(CGRectGetMidX(slider->thumbRect()), 15 + 0.75 * 200);
}

TEST_F(ControlsTest, ASliderFollowsAFingerOnItsThumb) {
  auto slider = place(std::make_shared<Slider>(CGRectMake(20, 200, 230, 34)));
  std::vector<float> seen;
  slider->addTarget(
      &seen, [&](Control* c) { seen.push_back(static_cast<Slider*>(c)->value()); }, ControlEventValueChanged);
  // The thumb's centre is at x 35 on the screen; taken 3 points right of it.
  sdk_test::drag({{38, 217}, {138, 217}}, 0.1);
  // The finger moved 100 of the 200 points of travel. The 3 points of offset at the start are
  // kept; counting from the thumb's centre would give 103 / 200 = 0.515.
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  EXPECT_EQ(changes_, 6) << "one change per move";
  EXPECT_FLOAT_EQ(seen.back(), 0.5f);
  // Dragged past the end: held at the maximum.
  sdk_test::drag({{138, 217}, {400, 217}}, 0.1);
  // Full value puts the thumb's centre at 20 + 215 = 235, so a finger at 400 is 165 past it.
  EXPECT_EQ(slider->value(), 1.0f);

  // Not continuous: once, when the finger lifts.
  slider->setContinuous(false);
  changes_ = 0;
  sdk_test::drag({{235, 217}, {135, 217}}, 0.1);
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  EXPECT_EQ(changes_, 1);

  // A finger beside the thumb moves nothing.
  changes_ = 0;
  // The thumb is centred on 135 and reaches from 120 to 150, so 60 misses it; that the finger
  // later crosses it makes no difference.
  sdk_test::drag({{60, 217}, {200, 217}}, 0.1);
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  EXPECT_EQ(changes_, 0);
  EXPECT_FALSE(slider->isTracking());
}

TEST_F(ControlsTest, ASliderAnimatesItsThumbToAValueSetWithAnimation) {
  auto slider = place(std::make_shared<Slider>(CGRectMake(0, 100, 230, 34)));
  slider->setValue(1, true);
  EXPECT_EQ(slider->value(), 1.0f) << "the value changes at once";
  View* thumb = slider->subviews().back().get();
  EXPECT_DOUBLE_EQ(thumb->center().x, 215) << "the model is there at once";
  sdk_test::advance(Slider::kAnimationDuration / 2);
  const CALayer* shown = thumb->layer()->presentationLayer();
  ASSERT_NE(shown, nullptr);
  // Only a place strictly between the two ends is asked for, which leaves the animation's curve
  // free.
  EXPECT_GT(shown->position().x, 15);
  EXPECT_LT(shown->position().x, 215);
  // Half the duration was already spent, so a full one more goes past the end.
  sdk_test::advance(Slider::kAnimationDuration);
  EXPECT_DOUBLE_EQ(thumb->layer()->presentationLayer()->position().x, 215);
}

TEST_F(ControlsTest, APageControlStepsByTapsBesideItsLitDot) {
  auto pages = place(std::make_shared<PageControl>(CGRectMake(0, 300, 320, 37)));
  // 16 points to a dot: 5 * 16 = 80. No pages give no width but keep the height.
  EXPECT_EQ(pages->sizeForNumberOfPages(5), CGSizeMake(80, metrics::kPageControlHeight));
  EXPECT_EQ(pages->sizeForNumberOfPages(0), CGSizeMake(0, metrics::kPageControlHeight));
  pages->setNumberOfPages(3);
  // page is what the control holds and shown the dot it displays; in these rows the two part only
  // while the display is deferred.
  struct Row {
    const char* what;
    std::function<void()> perform;
    int64_t page, shown;
    int changes;
  } rows[] = {
      {"set beyond the last page", [&] { pages->setCurrentPage(5); }, 2, 2, 0},
      {"set before the first", [&] { pages->setCurrentPage(-1); }, 0, 0, 0},
      // The three dots are at x 144, 160 and 176.
      {"a tap right of the lit dot",
       [] {
         // 200 is beyond the last dot at 176, yet the page goes on by one only: the side of the
         // lit dot counts, not the distance.
         sdk_test::tap({200, 318});
       },
       1, 1, 1},
      {"a tap far right",
       [] {
         sdk_test::tap({300, 318});
       },
       2, 2, 2},
      {"a tap right of the last: nothing",
       [] {
         // There is no page to go to, so no change is sent either.
         sdk_test::tap({300, 318});
       },
       2, 2, 2},
      {"a tap left",
       [] {
         sdk_test::tap({20, 318});
       },
       1, 1, 3},
      {"deferred: the dots wait",
       [&] {
         pages->setDefersCurrentPageDisplay(true);
         // The value moves to 0 and its event is sent, while page 1 stays lit.
         sdk_test::tap({20, 318});
       },
       0, 1, 4},
      {"until told", [&] { pages->updateCurrentPageDisplay(); }, 0, 0, 4},
      {"fewer pages",
       [&] {
         pages->setCurrentPage(2);
         // Page 2 no longer exists with two pages, so the current one falls back to 1, without an
         // event. The dots follow at once, though deferral is still on.
         pages->setNumberOfPages(2);
       },
       1, 1, 4},
  };
  for (const Row& row : rows) {
    row.perform();
    sdk_test::advance(0.5);
    EXPECT_EQ(pages->currentPage(), row.page) << row.what;
    EXPECT_EQ(pages->displayedPage(), row.shown) << row.what;
    EXPECT_EQ(changes_, row.changes) << row.what;
  }

  // One page: no dot shows when asked to hide.
  pages->setNumberOfPages(1);
  pages->layoutIfNeeded();
  std::vector<std::shared_ptr<View>> dots = pages->subviews();
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_FALSE(dots[0]->isHidden());
  EXPECT_EQ(dots[0]->center(), CGPointMake(160, 18.5));
  pages->setHidesForSinglePage(true);
  EXPECT_TRUE(dots[0]->isHidden());
  pages->setNumberOfPages(2);
  // Read from subviews() again, since dots still holds the views of the one-page control.
  EXPECT_FALSE(pages->subviews()[0]->isHidden());
}

// Probes of what each draws, at one pixel per point.
TEST_F(ControlsTest, TheyDrawTheirParts) {
  // Pixels are packed as alpha, red, green, blue from the top byte down, so 0xFFFF0000 is opaque
  // red.
  auto red = [](uint32_t p) { return int(p >> 16 & 0xFF); };
  auto green = [](uint32_t p) { return int(p >> 8 & 0xFF); };
  auto blue = [](uint32_t p) { return int(p & 0xFF); };

  auto s = place(std::make_shared<Switch>());
  auto off = sdk_test::renderImage(s.get());
  EXPECT_EQ(sdk_test::pixelAt(off.get(), 40, 15), 0xFFFFFFFFu) << "off: a white track right of the thumb";
  s->setOn(true);
  auto on = sdk_test::renderImage(s.get());
  // Turned on, the thumb is on the right, so x 8 is bare track.
  uint32_t track = sdk_test::pixelAt(on.get(), 8, 15);
  EXPECT_GT(green(track), 150);
  EXPECT_LT(red(track), 120) << "on: the green track left of the thumb";
  EXPECT_EQ(sdk_test::pixelAt(on.get(), 36, 15), 0xFFFFFFFFu) << "the thumb";

  auto slider = place(std::make_shared<Slider>(CGRectMake(0, 100, 230, 34)));
  slider->setValue(0.5f);
  auto bar = sdk_test::renderImage(slider.get());
  // At 0.5 the thumb's centre is at 15 + 100 = 115, covering 100 to 130; 50 and 180 lie on either
  // side of it.
  uint32_t left = sdk_test::pixelAt(bar.get(), 50, 16), right = sdk_test::pixelAt(bar.get(), 180, 16);
  EXPECT_GT(blue(left), 200) << "the tint left of the thumb";
  EXPECT_EQ(red(right), green(right)) << "grey right of it";
  EXPECT_EQ(sdk_test::pixelAt(bar.get(), 115, 17), 0xFFFFFFFFu) << "the thumb in the middle";

  // Three dots of 16 points take 48 of the 80, so they are centred at 24, 40 and 56; the current
  // page 1 is at 40, and 32 is between two dots.
  auto pages = place(std::make_shared<PageControl>(CGRectMake(0, 200, 80, 37)));
  pages->setNumberOfPages(3);
  pages->setCurrentPage(1);
  pages->setPageIndicatorTintColor(Color::blackColor());
  auto dots = sdk_test::renderImage(pages.get());
  EXPECT_EQ(sdk_test::pixelAt(dots.get(), 40, 18), 0xFFFFFFFFu) << "the lit dot";
  EXPECT_EQ(sdk_test::pixelAt(dots.get(), 24, 18), 0xFF000000u);
  EXPECT_EQ(sdk_test::pixelAt(dots.get(), 32, 18), 0u) << "between the dots";

  // The ring of a refresh control shows as far as the content is pulled.
  auto scroll = std::make_shared<ScrollView>(CGRectMake(0, 300, 320, 200));
  scene_.window()->addSubview(scroll);
  scroll->setContentSize({320, 1000});
  auto refresh = std::make_shared<RefreshControl>();
  scroll->addSubview(refresh);
  refresh->setTintColor(Color::blackColor());
  // Draws the control afresh at each call and reads one point that the full ring covers.
  auto ring = [&] { return sdk_test::pixelAt(sdk_test::renderImage(refresh.get()).get(), 170, 30); };
  EXPECT_EQ(ring(), 0u) << "not pulled";
  scroll->setContentOffset({0, -60});
  EXPECT_GT(ring() >> 24, 200u) << "pulled all the way";
  // The pull is measured from the content's top, which the inset moves: content resting
  // at its new top shows no ring, whether the offset or the inset was set first.
  scroll->setContentInset({60, 0, 0, 0});
  // A top inset of 60 makes -60 the resting offset, so the pull is 60 - 60 = 0.
  EXPECT_EQ(ring(), 0u) << "the inset grew under the offset";
  scroll->setContentInset({0, 0, 0, 0});
  EXPECT_GT(ring() >> 24, 200u) << "the inset shrank under the offset";
  scroll->setContentOffset({0, 0});
  for (bool offsetFirst : {true, false}) {
    // The tops differ so that the second turn has something to change: with 70 both times, the
    // offset and inset would already be in place.
    const double top = offsetFirst ? 70 : 90;
    // In the first turn the content counts as pulled for a moment, until the inset catches up; in
    // the second the inset leads.
    if (offsetFirst) scroll->setContentOffset({0, -top});
    scroll->setContentInset({top, 0, 0, 0});
    if (!offsetFirst) scroll->setContentOffset({0, -top});
    EXPECT_EQ(ring(), 0u) << "resting at a new top of " << top << (offsetFirst ? ", offset first" : ", inset first");
  }
}

TEST_F(ControlsTest, AProgressViewKeepsItsProgressWithinItsLimitsAndMovesItsBar) {
  auto view = std::make_shared<ProgressView>(CGRectMake(10, 100, 200, 9));
  scene_.window()->addSubview(view);
  EXPECT_EQ(view->sizeThatFits({123, 40}), CGSizeMake(123, ProgressView::kBarHeight));
  // The bar's own height, whatever height it is given: made with a zero frame and laid
  // out by its origin and width, it is still seen.
  EXPECT_EQ(view->frame(), CGRectMake(10, 100, 200, ProgressView::kBarHeight));
  // No size, a width without height, and too much height.
  for (CGRect given : {CGRectZero, CGRectMake(0, 59, 320, 0), CGRectMake(5, 6, 7, 80)}) {
    ProgressView made(given);
    EXPECT_EQ(made.frame(), CGRectMake(given.origin.x, given.origin.y, given.size.width, ProgressView::kBarHeight));
    // The same height goes in again with another width: the setter holds to the bar's height as
    // the constructor does.
    made.setFrame(CGRectMake(1, 2, 300, given.size.height));
    EXPECT_EQ(made.frame(), CGRectMake(1, 2, 300, ProgressView::kBarHeight));
  }
  struct Row {
    float set;
    float kept;
  } rows[] = {{0.25f, 0.25f}, {1.5f, 1}, {-0.5f, 0}, {std::nanf(""), 0}, {0.5f, 0.5f}};
  // The last row leaves 0.5, a bar of 100 points, which is where the animation further down
  // starts.
  for (const Row& r : rows) {
    view->setProgress(r.set);
    sdk_test::runUntilIdle();
    EXPECT_EQ(view->progress(), r.kept) << r.set;
    // The bar's width is its share of 200: 0.25 gives 50, and NaN, kept as 0, gives none.
    EXPECT_DOUBLE_EQ(view->progressBar()->frame().size.width, 200 * r.kept) << r.set;
  }

  // Animated: the value at once, the bar on screen over the animation's time.
  view->setProgress(1, true);
  EXPECT_EQ(view->progress(), 1);
  // The view's own frame is at the end already; what moves on screen is the presentation layer
  // read below.
  EXPECT_DOUBLE_EQ(view->progressBar()->frame().size.width, 200);
  sdk_test::advance(ProgressView::kAnimationDuration / 2);
  double shown = view->progressBar()->layer()->presentationLayer()->bounds().size.width;
  EXPECT_GT(shown, 100);
  EXPECT_LT(shown, 200);
  sdk_test::advance(ProgressView::kAnimationDuration);
  EXPECT_DOUBLE_EQ(view->progressBar()->layer()->presentationLayer()->bounds().size.width, 200);

  // The bar in the progress tint (else the tint colour), over the track's colour.
  EXPECT_TRUE(view->progressBar()->backgroundColor()->isEqual(*view->tintColor()));
  view->setProgressTintColor(Color::redColor());
  view->setTrackTintColor(Color::clearColor());
  // The bar covers 0 to 100, so x 50 is on it and 150 past it.
  view->setProgress(0.5f);
  sdk_test::runUntilIdle();
  auto image = sdk_test::renderImage(view.get());
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 50, 1), 0xFFFF0000u);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 150, 1), 0u) << "a clear track past the bar";
}

}  // namespace
}  // namespace sdk
