/*
 * Checks how a scroll view moves its offset and zoom scale when it is driven by direct calls
 * instead of touches, and what it tells its delegate on the way. The recording delegate turns
 * calls into lines of text with the offset, velocity or scale of that moment, so comparing the log
 * checks order and values together. The fixtures put a 320 x 480 view into a test scene, and time
 * passes there when a test advances it; one test builds its own application and waits on the real
 * clock. Tests with several steps clear the log before the step they examine.
 */
#include "sdk/uikit/scroll_view.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/media_timing_function.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using sdk_test::advance;
using sdk_test::runUntilIdle;
using ::testing::ElementsAre;

// To a millionth of a point: the rates are not exact in binary.
std::string Point(CGPoint p) {
  auto round = [](double v) {
    double r = std::round(v * 1e6) / 1e6;
    // Minus zero equals 0, so this turns a rounded tiny negative into plain 0 and keeps a minus
    // sign out of the text.
    return r == 0 ? 0 : r;
  };
  return StringFromCGPoint({round(p.x), round(p.y)});
}

// Writes down every call, with the offset it finds.
class RecordingDelegate : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView* s) override { log.push_back("scroll " + Point(s->contentOffset())); }
  void scrollViewDidZoom(ScrollView* s) override { log.push_back("zoom " + std::to_string(s->zoomScale())); }
  void scrollViewWillBeginDragging(ScrollView*) override { log.push_back("willBeginDragging"); }
  // The line is written before changeTarget runs, so the log shows the target the scroll view
  // offered, not the one the delegate left.
  void scrollViewWillEndDragging(ScrollView*, CGPoint velocity, CGPoint* target) override {
    log.push_back("willEndDragging " + Point(velocity) + " to " + Point(*target));
    if (changeTarget) changeTarget(target);
  }
  void scrollViewDidEndDragging(ScrollView*, bool decelerate) override {
    log.push_back(decelerate ? "didEndDragging, decelerating" : "didEndDragging");
  }
  void scrollViewDidEndDecelerating(ScrollView* s) override {
    log.push_back("didEndDecelerating at " + Point(s->contentOffset()));
  }
  void scrollViewDidEndScrollingAnimation(ScrollView* s) override {
    log.push_back("didEndScrollingAnimation at " + Point(s->contentOffset()));
  }
  View* viewForZoomingInScrollView(ScrollView*) override { return zoomView; }
  // A view other than the one offered for zooming shows up as a question mark, which makes the
  // comparison of the line fail.
  void scrollViewDidEndZooming(ScrollView*, View* view, double scale) override {
    log.push_back(std::string("didEndZooming ") + (view == zoomView ? "zoom view " : "? ") + std::to_string(scale));
  }

  // Lines that begin with the prefix.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> found;
    // Searching backwards from position 0 can match at the start of the line alone. The prefix
    // "scroll" thus leaves out the animation's end line, while "didEnd" takes in the end calls of
    // dragging, decelerating, scrolling and zooming alike.
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }

  std::vector<std::string> log;
  std::function<void(CGPoint*)> changeTarget;
  View* zoomView = nullptr;
};

class ScrollViewTest : public ::testing::Test {
 protected:
  // The offset runs from 0 to 5000 - 480 = 4520 here. Pending work is run before the test body
  // starts, and tests that compare the whole log without clearing it count on its being empty by
  // then.
  void SetUp() override {
    scroll_ = std::make_shared<ScrollView>(CGRectMake(0, 0, 320, 480));
    scroll_->setContentSize({320, 5000});
    delegate_ = std::make_shared<RecordingDelegate>();
    scroll_->setDelegate(delegate_);
    scene_.window()->addSubview(scroll_);
    runUntilIdle();
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

// One change gives one scroll line and then one observer line, whether it comes through the offset
// or the bounds. Setting the same offset again gives neither, nor does a change of size alone. The
// offset of 120 even survives a content size of 100: it is not pulled back into range.
TEST_F(ScrollViewTest, TheOffsetIsTheBoundsOriginAndEveryChangeIsToldAtOnce) {
  int tag = 0;
  scroll_->addObserver(&tag, "contentOffset",
                       [&] { delegate_->log.push_back("observed " + Point(scroll_->contentOffset())); });
  scroll_->setContentOffset({0, 100});
  EXPECT_EQ(scroll_->bounds(), CGRectMake(0, 100, 320, 480));
  scroll_->setContentOffset({0, 100});
  scroll_->setBounds(CGRectMake(0, 120, 320, 480));
  scroll_->setBounds(CGRectMake(0, 120, 300, 400));
  scroll_->setContentInset(EdgeInsetsMake(64, 0, 44, 0));
  scroll_->setContentSize({320, 100});
  EXPECT_THAT(delegate_->log,
              ElementsAre("scroll {0, 100}", "observed {0, 100}", "scroll {0, 120}", "observed {0, 120}"))
      << "sizes and insets move nothing";
  EXPECT_EQ(scroll_->contentOffset(), CGPointMake(0, 120));
  scroll_->removeObserver(&tag, "contentOffset");
  scroll_->setContentOffset({0, 0});
  // The observer's line used to follow the scroll line, so a scroll line at the end shows that the
  // observer is gone.
  EXPECT_EQ(delegate_->log.back(), "scroll {0, 0}");
}

TEST_F(ScrollViewTest, FlashedIndicatorsTellThePartInViewFollowTheOffsetAndLeave) {
  // 320 x 480 over 320 x 5000: a vertical bar only, 474 * 480 / 5000 long.
  scroll_->flashScrollIndicators();
  const auto& bar = scroll_->verticalScrollIndicator();
  ASSERT_TRUE(bar);
  EXPECT_FALSE(scroll_->horizontalScrollIndicator());
  EXPECT_EQ(bar->superview(), scroll_.get());
  EXPECT_EQ(scroll_->subviews().back(), bar) << "above the content";
  // The track is the view's height less 3 points at both ends, 480 - 6 = 474, and the bar covers
  // the part of it that the view covers of the content: 45.5 points.
  const CGFloat length = 474.0 * 480 / 5000;
  EXPECT_EQ(bar->frame(), CGRectMake(320 - 5.5, 3, 2.5, length));
  scroll_->setContentOffset({0, 5000 - 480});  // the end: the bar at the bottom of its track
  // The bar is a subview of the scrolling view, so its frame is in content coordinates and must
  // include the offset to stay in place on the screen: 4520 + 3 + 474 - 45.5 = 4951.5.
  EXPECT_EQ(bar->frame(), CGRectMake(320 - 5.5, 5000 - 480 + 3 + 474 - length, 2.5, length));

  advance(ScrollView::kScrollIndicatorHold - 0.05);
  ASSERT_TRUE(scroll_->verticalScrollIndicator());
  EXPECT_EQ(bar->layer()->presentationLayer()->opacity(), 1) << "held";
  advance(0.05 + ScrollView::kScrollIndicatorFade / 2);
  EXPECT_LT(bar->layer()->presentationLayer()->opacity(), 1) << "fading";
  EXPECT_GT(bar->layer()->presentationLayer()->opacity(), 0) << "fading";
  // A pointer of its own keeps the bar alive after the scroll view lets go of it, so its superview
  // can still be asked for.
  std::shared_ptr<View> flashed = bar;
  advance(ScrollView::kScrollIndicatorFade / 2 + 0.05);
  EXPECT_FALSE(scroll_->verticalScrollIndicator());
  EXPECT_EQ(flashed->superview(), nullptr);

  // Nothing to tell: content that fits, or an indicator turned off.
  scroll_->setContentSize({320, 480});
  scroll_->flashScrollIndicators();
  EXPECT_FALSE(scroll_->verticalScrollIndicator());
  scroll_->setContentSize({640, 5000});
  scroll_->setShowsVerticalScrollIndicator(false);
  scroll_->flashScrollIndicators();
  EXPECT_FALSE(scroll_->verticalScrollIndicator());
  EXPECT_TRUE(scroll_->horizontalScrollIndicator());

  // A second flash starts again: the first one's fade does not take the new bars away.
  scroll_->setShowsVerticalScrollIndicator(true);
  scroll_->flashScrollIndicators();
  // The second flash comes just as the first one's fade is due. After the length of a fade the
  // first would have removed its bars; full opacity shows that the second hold is still running.
  advance(ScrollView::kScrollIndicatorHold);
  scroll_->flashScrollIndicators();
  advance(ScrollView::kScrollIndicatorFade + 0.05);
  ASSERT_TRUE(scroll_->verticalScrollIndicator() && scroll_->horizontalScrollIndicator());
  EXPECT_EQ(scroll_->verticalScrollIndicator()->layer()->presentationLayer()->opacity(), 1);
}

TEST_F(ScrollViewTest, AnAnimatedScrollTellsEveryFrameOnceAndThenEnds) {
  scroll_->setContentOffset({0, 300}, true);
  EXPECT_TRUE(delegate_->log.empty()) << "it moves with the frames";
  advance(0.15);
  // Nine frames so far, half the time: half the way along the ease-in-out curve.
  EXPECT_EQ(delegate_->log.size(), 9u);
  // Easing applies to the time, so half the duration gives evaluate(0.5) of the 300 points.
  double half = 300 * CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut)->evaluate(0.5);
  EXPECT_NEAR(scroll_->contentOffset().y, half, 1e-6);
  runUntilIdle();
  EXPECT_EQ(delegate_->log.size(), 9u) << "a turn without time moves nothing";
  advance(0.15);
  EXPECT_EQ(delegate_->only("scroll").size(), 18u) << "one call per frame of 0.3 s";
  EXPECT_EQ(delegate_->log.back(), "didEndScrollingAnimation at {0, 300}");
  advance(1);
  EXPECT_EQ(delegate_->log.size(), 19u);

  // Set without animation midway: it stops there, without its end call.
  delegate_->log.clear();
  scroll_->setContentOffset({0, 0}, true);
  advance(0.1);
  // Setting the offset it already has changes nothing, yet it cancels the animation under way. The
  // cancelled animation sends no end call.
  scroll_->setContentOffset(scroll_->contentOffset());
  double stopped = scroll_->contentOffset().y;
  advance(1);
  EXPECT_EQ(scroll_->contentOffset().y, stopped);
  EXPECT_TRUE(delegate_->only("didEnd").empty());

  // To where it is: nothing moves and nothing ends.
  delegate_->log.clear();
  scroll_->setContentOffset(scroll_->contentOffset(), true);
  advance(1);
  EXPECT_TRUE(delegate_->log.empty());
}

// The offset may run from -64, the top inset, to 4520. A rectangle below needs its bottom less the
// view's height: 900 + 100 - 480 = 520. The one ending at 5200 would need 4720 and is limited to
// 4520. The null rectangle moves nothing.
TEST_F(ScrollViewTest, ScrollingARectangleIntoViewMovesAsLittleAsItTakes) {
  struct Row {
    CGRect rect;
    CGPoint from, to;
  } rows[] = {
      {CGRectMake(0, 100, 320, 100), {0, 0}, {0, 0}},      // already in view
      {CGRectMake(0, 900, 320, 100), {0, 0}, {0, 520}},    // below: its bottom at the bottom
      {CGRectMake(0, 100, 320, 100), {0, 600}, {0, 100}},  // above: its top at the top
      {CGRectMake(0, 1000, 320, 900), {0, 0}, {0, 1000}},  // taller than the view: its top
      {CGRectMake(0, 4900, 320, 300), {0, 0}, {0, 4520}},  // past the content: the last offset
      {CGRectMake(0, -50, 10, 10), {0, 400}, {0, -50}},    // into the top inset
      {CGRectMake(0, -200, 10, 10), {0, 400}, {0, -64}},   // past it
      {CGRectNull, {0, 400}, {0, 400}},
  };
  scroll_->setContentInset(EdgeInsetsMake(64, 0, 0, 0));
  for (const Row& r : rows) {
    SCOPED_TRACE(StringFromCGRect(r.rect));
    scroll_->setContentOffset(r.from);
    delegate_->log.clear();
    scroll_->scrollRectToVisible(r.rect, true);
    advance(0.5);
    EXPECT_EQ(scroll_->contentOffset(), r.to);
    // An end call belongs to a real motion, so rows that stay where they are expect none.
    EXPECT_EQ(delegate_->only("didEndScrollingAnimation").size(), r.from == r.to ? 0u : 1u);
    scroll_->scrollRectToVisible(r.rect, false);
    EXPECT_EQ(scroll_->contentOffset(), r.to);
  }
}

// The proposed target is the offset plus v r / (1 - r), limited to the content: a velocity of 1
// adds 499 at the normal rate and 99 at the fast one. What the delegate leaves in its place is
// limited again, so -100 becomes 0.
TEST_F(ScrollViewTest, ALetGoDeceleratesToTheTargetTheDelegateLeaves) {
  // With paging, pages are 480 points high. A slow release goes to the nearest, 1000 / 480 = 2.08
  // giving 960, and 1200 / 480 = 2.5 rounds up to 1440. A fast one turns one page however far it
  // would glide: from 1300 a velocity of 2 would reach 2298, yet 1440 is offered. From 4400 the
  // next page would be 4800, which the content cuts to 4520.
  struct Row {
    const char* name;
    double offset;    // y at the release
    double velocity;  // y, points per millisecond
    double rate;
    bool paging;
    std::function<void(CGPoint*)> change;
    double proposed;  // the target the delegate is offered
    double target;    // where it comes to rest
  } rows[] = {
      {"still", 1000, 0, ScrollViewDecelerationRateNormal, false, nullptr, 1000, 1000},
      {"normal rate: v r / (1 - r)", 1000, 1, ScrollViewDecelerationRateNormal, false, nullptr, 1499, 1499},
      {"fast rate", 1000, 1, ScrollViewDecelerationRateFast, false, nullptr, 1099, 1099},
      {"up past the top", 1000, -3, ScrollViewDecelerationRateNormal, false, nullptr, 0, 0},
      {"down past the end", 1000, 20, ScrollViewDecelerationRateNormal, false, nullptr, 4520, 4520},
      {"the delegate's target", 1000, 1, ScrollViewDecelerationRateNormal, false, [](CGPoint* t) { t->y = 1234; }, 1499,
       1234},
      {"the delegate's target, kept within the content", 1000, 1, ScrollViewDecelerationRateNormal, false,
       [](CGPoint* t) { t->y = -100; }, 1499, 0},
      {"the delegate holds it where it is", 1000, 1, ScrollViewDecelerationRateNormal, false,
       [](CGPoint* t) { t->y = 1000; }, 1499, 1000},
      {"paging: the nearest page", 1000, 0, ScrollViewDecelerationRateNormal, true, nullptr, 960, 960},
      {"paging: slow", 1000, 0.25, ScrollViewDecelerationRateNormal, true, nullptr, 960, 960},
      {"paging: the next page down", 1000, 0.5, ScrollViewDecelerationRateNormal, true, nullptr, 1440, 1440},
      {"paging: the next page up", 1000, -0.5, ScrollViewDecelerationRateNormal, true, nullptr, 960, 960},
      {"paging: halfway rounds on", 1200, 0, ScrollViewDecelerationRateNormal, true, nullptr, 1440, 1440},
      {"paging: the last page ends with the content", 4400, 2, ScrollViewDecelerationRateNormal, true, nullptr, 4520,
       4520},
      {"paging: the delegate sends it back", 1300, 2, ScrollViewDecelerationRateNormal, true,
       [](CGPoint* t) { t->y = 0; }, 1440, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    scroll_->setDecelerationRate(r.rate);
    scroll_->setPagingEnabled(r.paging);
    delegate_->changeTarget = r.change;
    scroll_->setContentOffset({0, r.offset});
    delegate_->log.clear();
    scroll_->beginDragging();
    EXPECT_TRUE(scroll_->isDragging());
    scroll_->endDragging({0, r.velocity});
    EXPECT_FALSE(scroll_->isDragging());
    // If the target is where the view already is, there is nothing to decelerate: the drag ends
    // with the plain line, and no didEndDecelerating follows.
    bool decelerates = r.target != r.offset;
    EXPECT_EQ(scroll_->isDecelerating(), decelerates);
    std::vector<std::string> expected = {"willBeginDragging",
                                         "willEndDragging " + Point({0, r.velocity}) + " to " + Point({0, r.proposed}),
                                         decelerates ? "didEndDragging, decelerating" : "didEndDragging"};
    // Compared before any time passes, so the three calls must come from beginDragging and
    // endDragging themselves.
    EXPECT_EQ(delegate_->log, expected);
    advance(10);
    EXPECT_NEAR(scroll_->contentOffset().y, r.target, 1e-9);
    EXPECT_FALSE(scroll_->isDecelerating());
    std::vector<std::string> ends = delegate_->only("didEndDecelerating");
    if (decelerates) {
      EXPECT_THAT(ends, ElementsAre("didEndDecelerating at " + Point({0, r.target})));
    } else {
      EXPECT_TRUE(ends.empty());
    }
  }
}

TEST_F(ScrollViewTest, DecelerationShrinksTheRestOfTheWayEveryMillisecond) {
  scroll_->setContentOffset({0, 1000});
  scroll_->beginDragging();
  scroll_->endDragging({0, 1});
  delegate_->log.clear();
  advance(0.1);
  // 100 ms leave 0.998^100 = 0.819 of the 499 points, about 408.5, so the offset is near 1090.5.
  EXPECT_NEAR(scroll_->contentOffset().y, 1499 - 499 * std::pow(0.998, 100), 1e-6);
  EXPECT_EQ(delegate_->log.size(), 6u) << "one scroll per frame";
  // 499 * 0.998^t falls below half a point after 3.45 s.
  advance(3.3);
  // At 3.4 s some 0.55 points are left and it still moves; at 3.6 s it has gone the last half
  // point in one step and stands on the target itself.
  EXPECT_TRUE(scroll_->isDecelerating());
  advance(0.2);
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(delegate_->log.back(), "didEndDecelerating at {0, 1499}");

  // A finger that comes down stops a deceleration, without its end call.
  scroll_->setContentOffset({0, 1000});
  scroll_->beginDragging();
  scroll_->endDragging({0, 1});
  advance(0.5);
  delegate_->log.clear();
  scroll_->beginDragging();
  EXPECT_FALSE(scroll_->isDecelerating());
  advance(5);
  EXPECT_THAT(delegate_->log, ElementsAre("willBeginDragging"));
  // Closes the drag left open above, which also takes the loop out of its tracking mode.
  scroll_->endDragging({0, 0});
}

TEST_F(ScrollViewTest, WhileDraggingTheLoopRunsInTheTrackingMode) {
  int inDefault = 0, inCommon = 0;
  auto defaultTimer = Timer::create(0.1, true, [&](Timer&) { inDefault++; });
  auto commonTimer = Timer::create(0.1, true, [&](Timer&) { inCommon++; });
  RunLoop::main().addTimer(defaultTimer);
  RunLoop::main().addTimer(commonTimer, {kCommonRunLoopModes});
  EXPECT_STREQ(scene_.app()->runLoopMode(), kDefaultRunLoopMode);
  scroll_->beginDragging();
  EXPECT_TRUE(scroll_->isTracking());
  EXPECT_STREQ(scene_.app()->runLoopMode(), kTrackingRunLoopMode);
  advance(0.55);
  EXPECT_EQ(inDefault, 0);
  // Firings at 0.1 to 0.5 s fall within the 0.55 s; the end lies between two of them, so rounding
  // cannot change the count.
  EXPECT_EQ(inCommon, 5);
  scroll_->endDragging({0, 0});
  EXPECT_FALSE(scroll_->isTracking());
  EXPECT_STREQ(scene_.app()->runLoopMode(), kDefaultRunLoopMode);
  advance(1.0 / 60);
  EXPECT_EQ(inDefault, 1) << "the late firing, once: missed ones are skipped";
  // Both timers repeat on the shared main loop and refer to counters on this stack frame, so they
  // have to be stopped before the test returns.
  defaultTimer->invalidate();
  commonTimer->invalidate();
}

// On real time nothing advances the frames but a timer, which must run exactly while
// something moves.
TEST(RealTimeFrameTest, ATimerWakesTheLoopForEveryFrameOfAMotion) {
  // No test scene here, so the application and its window are made by hand and frames come from
  // the loop's own timer.
  Application app(nullptr);
  auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto scroll = std::make_shared<ScrollView>(window->bounds());
  scroll->setContentSize({320, 5000});
  auto delegate = std::make_shared<RecordingDelegate>();
  scroll->setDelegate(delegate);
  window->addSubview(scroll);
  RunLoop::main().runUntilIdle();
  delegate->log.clear();
  scroll->setContentOffset({0, 300}, true);
  // 0.3 s of motion is some 18 frames; with nothing to wake it the loop would sleep to
  // the end and see one.
  RunLoop::main().runUntil(Clock::now() + 0.6);
  // Real frames can come late and be skipped, so the bound is well under 18; without a timer there
  // would be one scroll.
  EXPECT_GE(delegate->only("scroll").size(), 5u);
  EXPECT_EQ(delegate->log.back(), "didEndScrollingAnimation at {0, 300}");
  window->setHidden(true);
}

class ZoomTest : public ScrollViewTest {
 protected:
  // The base has to run first, because it makes the scroll view and the delegate used here. The
  // content is cut down to the size of the view, so at scale 1 there is nothing to scroll.
  void SetUp() override {
    ScrollViewTest::SetUp();
    content_ = std::make_shared<View>(CGRectMake(0, 0, 320, 480));
    scroll_->addSubview(content_);
    scroll_->setContentSize({320, 480});
    scroll_->setMinimumZoomScale(0.5);
    scroll_->setMaximumZoomScale(3);
    delegate_->zoomView = content_.get();
  }
  std::shared_ptr<View> content_;
};

TEST_F(ZoomTest, TheZoomViewScalesAndTheContentFollows) {
  scroll_->setZoomScale(2);
  EXPECT_EQ(scroll_->zoomScale(), 2);
  EXPECT_EQ(content_->frame(), CGRectMake(0, 0, 640, 960));
  EXPECT_EQ(scroll_->contentSize(), CGSizeMake(640, 960));
  // The centre (160, 240) lies at (320, 480) at scale 2; less half the view, that gives (160,
  // 240). The scroll is told before the zoom.
  EXPECT_EQ(scroll_->contentOffset(), CGPointMake(160, 240)) << "the centre stays";
  EXPECT_THAT(delegate_->log, ElementsAre("scroll {160, 240}", "zoom 2.000000"));
  scroll_->setZoomScale(10);
  EXPECT_EQ(scroll_->zoomScale(), 3) << "the maximum";
  scroll_->setZoomScale(0.1);
  EXPECT_EQ(scroll_->zoomScale(), 0.5);
  // At 0.5 the content is 160 x 240, smaller than the view, which leaves no offset but 0.
  EXPECT_EQ(scroll_->contentOffset(), CGPointMake(0, 0)) << "within the content";
  EXPECT_TRUE(delegate_->only("didEndZooming").empty()) << "no end call without animation";

  delegate_->zoomView = nullptr;
  scroll_->setZoomScale(2);
  EXPECT_EQ(scroll_->zoomScale(), 0.5) << "nothing zooms without a zoom view";
}

TEST_F(ZoomTest, ZoomingToARectangleAnimatesFrameByFrame) {
  scroll_->zoomToRect(CGRectMake(0, 0, 160, 240), true);
  EXPECT_TRUE(delegate_->log.empty());
  advance(0.15);
  // The rectangle is half as wide and high as the view, so the scale goes from 1 to 2. The easing
  // curve is symmetric, so half the time gives half the change.
  EXPECT_NEAR(scroll_->zoomScale(), 1.5, 1e-6);
  EXPECT_EQ(delegate_->only("zoom").size(), 9u);
  advance(0.5);
  EXPECT_EQ(scroll_->zoomScale(), 2);
  EXPECT_EQ(scroll_->contentOffset(), CGPointMake(0, 0));
  EXPECT_EQ(delegate_->log.back(), "didEndZooming zoom view 2.000000");
  EXPECT_EQ(delegate_->only("zoom").size(), 18u);

  delegate_->log.clear();
  scroll_->zoomToRect(CGRectMake(200, 300, 40, 60), false);
  EXPECT_EQ(scroll_->zoomScale(), 3) << "as far as the maximum lets it";
  // 320 / 40 would be a scale of 8, but 3 is the maximum. The rectangle is in the zoom view's own
  // unscaled points: its centre (220, 330) times 3 is (660, 990), and less half the view that
  // makes (500, 750).
  EXPECT_EQ(scroll_->contentOffset(), CGPointMake(500, 750)) << "the rectangle's centre in the middle";
  EXPECT_TRUE(delegate_->only("didEndZooming").empty());
}

}  // namespace
}  // namespace sdk
