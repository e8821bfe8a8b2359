// Scroll views under the finger, on virtual time: dragging, bouncing, decelerating,
// paging, pinching, the refresh control and the wheel, with the delegate's calls.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "sdk/uikit/refresh_control.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/slider.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using sdk_test::advance;
using ::testing::ElementsAre;

// Rounds to thousandths before printing, so offsets summed from fractions compare as text. A tiny
// negative such as -0.0002 rounds to minus zero, which the comparison with 0 turns into plain 0.
std::string Point(CGPoint p) {
  auto round = [](double v) {
    double r = std::round(v * 1000) / 1000;
    return r == 0 ? 0 : r;
  };
  return StringFromCGPoint({round(p.x), round(p.y)});
}

// Writes the delegate's calls down as text in the order they come, so a test can compare a whole
// sequence at once. Scroll times and zoom scales go to lists of their own. Everything accumulates
// until the test clears it.
class Recorder : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView* s) override {
    log.push_back("scroll");
    scrollTimes.push_back(CACurrentMediaTime());
    last = s->contentOffset();
  }
  void scrollViewDidZoom(ScrollView* s) override { zooms.push_back(s->zoomScale()); }
  void scrollViewWillBeginDragging(ScrollView*) override { log.push_back("willBeginDragging"); }
  // Copies the offered target before moveTarget may overwrite it, so proposed keeps the scroll
  // view's own choice.
  void scrollViewWillEndDragging(ScrollView* s, CGPoint v, CGPoint* target) override {
    atRelease = s->contentOffset();
    velocity = v;
    proposed = *target;
    log.push_back("willEndDragging");
    if (moveTarget) moveTarget(target);
  }
  void scrollViewDidEndDragging(ScrollView*, bool decelerate) override {
    log.push_back(decelerate ? "didEndDragging, decelerating" : "didEndDragging");
  }
  void scrollViewDidEndDecelerating(ScrollView* s) override {
    log.push_back("didEndDecelerating at " + Point(s->contentOffset()));
  }
  View* viewForZoomingInScrollView(ScrollView*) override { return zoomView; }
  void scrollViewWillBeginZooming(ScrollView*, View*) override { log.push_back("willBeginZooming"); }
  // The suffix tells an end reported while the scale is still springing back from one reported
  // after it has settled.
  void scrollViewDidEndZooming(ScrollView* s, View*, double scale) override {
    log.push_back("didEndZooming " + std::to_string(scale) + (s->isZoomBouncing() ? " bouncing" : ""));
  }

  // The log without its scroll lines.
  std::vector<std::string> calls() const {
    // The number of scroll lines depends on how long a motion lasts; without them the order of the
    // other calls can be stated exactly.
    std::vector<std::string> found;
    for (const auto& l : log)
      if (l != "scroll") found.push_back(l);
    return found;
  }

  std::vector<std::string> log;
  std::vector<double> scrollTimes;
  std::vector<double> zooms;
  CGPoint last, atRelease, velocity, proposed;
  std::function<void(CGPoint*)> moveTarget;
  View* zoomView = nullptr;
};

// GoogleTest builds a new fixture for each test, so offsets, settings and log carry over between
// the steps of one test but not between tests.
class ScrollDragTest : public ::testing::Test {
 protected:
  // A scroll view filling the screen (320 x 568) with the content size.
  std::shared_ptr<ScrollView> make(CGSize content) {
    auto scroll = std::make_shared<ScrollView>(scene_.window()->bounds());
    scroll->setContentSize(content);
    scroll->setDelegate(recorder_);
    scene_.window()->addSubview(scroll);
    sdk_test::runUntilIdle();
    return scroll;
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// The finger travels 300 points but the content 280: what it takes to recognise the pan is not
// made up for afterwards. The 28 scroll calls belong to moves 3 to 30.
TEST_F(ScrollDragTest, TheContentFollowsTheFingerWithOneScrollPerFrame) {
  auto scroll = make({320, 5000});
  // 300 points up in 30 moves: the pan begins at the second (20 points), then each move
  // scrolls 10 points.
  sdk_test::touchDown(0, {160, 450});
  EXPECT_TRUE(scroll->isTracking()) << "the finger is down";
  EXPECT_FALSE(scroll->isDragging());
  for (int i = 1; i <= 30; i++) sdk_test::touchMove(0, {160, 450 - 10.0 * i});
  EXPECT_TRUE(scroll->isDragging());
  EXPECT_EQ(Point(scroll->contentOffset()), "{0, 280}");
  ASSERT_EQ(recorder_->scrollTimes.size(), 28u);
  for (size_t i = 1; i < recorder_->scrollTimes.size(); i++)
    EXPECT_NEAR(recorder_->scrollTimes[i] - recorder_->scrollTimes[i - 1], sdk_test::kFrameTick, 1e-9);
  EXPECT_EQ(recorder_->log.front(), "willBeginDragging");

  // Sideways movement of the finger moves nothing on a view that only scrolls down.
  sdk_test::touchMove(0, {300, 150});
  EXPECT_EQ(scroll->contentOffset().x, 0);
  sdk_test::touchUp(0, {300, 150});
  EXPECT_FALSE(scroll->isTracking());
  EXPECT_FALSE(scroll->isDragging());
}

// A release beyond the edge counts as a deceleration back to it, so the delegate hears the same
// calls as after a flick.
TEST_F(ScrollDragTest, BeyondAnEdgeTheContentMovesHalfAsFarAndGoesBack) {
  auto scroll = make({320, 5000});
  sdk_test::touchDown(0, {160, 100});
  sdk_test::touchMove(0, {160, 120});  // the pan begins here
  sdk_test::touchMove(0, {160, 200});
  EXPECT_EQ(Point(scroll->contentOffset()), "{0, -40}") << "80 points of finger, 40 of content";
  sdk_test::touchUp(0, {160, 200});
  EXPECT_TRUE(scroll->isDecelerating());
  advance(5);
  EXPECT_EQ(Point(scroll->contentOffset()), "{0, 0}");
  EXPECT_THAT(recorder_->calls(), ElementsAre("willBeginDragging", "willEndDragging", "didEndDragging, decelerating",
                                              "didEndDecelerating at {0, 0}"));

  // Without bounces the content stops at the edge.
  scroll->setBounces(false);
  sdk_test::drag({{160, 100}, {160, 300}}, 0.2);
  EXPECT_EQ(Point(recorder_->last), "{0, 0}");

  // A view whose content fits does not move at all, unless it always bounces.
  scroll->setBounces(true);
  // 100 points of content in a 568 point view leave nothing to scroll. The log stays empty even of
  // willBeginDragging, so no drag starts at all.
  scroll->setContentSize({320, 100});
  recorder_->log.clear();
  sdk_test::drag({{160, 100}, {160, 300}}, 0.2);
  EXPECT_THAT(recorder_->log, ElementsAre());
  // Now the same short content can be pulled: the pan begins at 120, and the 20 points from there
  // to 140 move it by half, 10.
  scroll->setAlwaysBounceVertical(true);
  sdk_test::touchDown(0, {160, 100});
  sdk_test::touchMove(0, {160, 120});
  sdk_test::touchMove(0, {160, 140});
  EXPECT_EQ(Point(scroll->contentOffset()), "{0, -10}");
  sdk_test::touchUp(0, {160, 140});
  advance(5);
}

TEST_F(ScrollDragTest, AFlickDeceleratesToTheTargetOfItsVelocity) {
  auto scroll = make({320, 5000});
  // 200 points up in 0.2 s: 1000 points a second; the lift a frame later leaves 5/6 of it
  // in the last tenth of a second.
  sdk_test::drag({{160, 400}, {160, 200}}, 0.2);
  // The flick is twelve moves of 16.7 points. The last tenth of a second spans six frames, five
  // with a move and one for the lift: 83.3 points in 100 ms, or 0.833 points per millisecond.
  EXPECT_NEAR(recorder_->velocity.y, 1000.0 * 5 / 6 / 1000, 1e-9) << "points per millisecond";
  // Velocity shrinks by the factor r each millisecond, so the way left is v (r + r * r + ...) = v
  // r / (1 - r). With r = 0.998 that is 499 v, and 183.3 + 0.833 * 499 puts the target near 599.2.
  double glide = ScrollViewDecelerationRateNormal / (1 - ScrollViewDecelerationRateNormal);
  // The pan began at the first move, 200 / 12 points on.
  EXPECT_NEAR(recorder_->atRelease.y, 200 - 200.0 / 12, 1e-9);
  EXPECT_NEAR(recorder_->proposed.y, recorder_->atRelease.y + recorder_->velocity.y * glide, 1e-6);
  EXPECT_TRUE(scroll->isDecelerating());
  advance(10);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(recorder_->log.back(), "didEndDecelerating at " + Point(recorder_->proposed));

  // A flick towards the top stops at the top.
  recorder_->log.clear();
  // From 599.2 the drag takes off 275 points, and 1.25 points per millisecond ask for another 624.
  // That would end about 300 beyond the top, so the delegate is already offered the limited
  // target, 0.
  sdk_test::drag({{160, 100}, {160, 400}}, 0.2);
  EXPECT_EQ(Point(recorder_->proposed), "{0, 0}");
  advance(10);
  EXPECT_EQ(Point(scroll->contentOffset()), "{0, 0}");

  // A finger on a decelerating view stops it there.
  sdk_test::drag({{160, 400}, {160, 200}}, 0.2);
  advance(0.2);
  sdk_test::touchDown(0, {160, 300});
  EXPECT_FALSE(scroll->isDecelerating());
  double stopped = scroll->contentOffset().y;
  advance(1);
  EXPECT_EQ(scroll->contentOffset().y, stopped);
  sdk_test::touchUp(0, {160, 300});
  advance(1);
  EXPECT_EQ(scroll->contentOffset().y, stopped) << "within the edges it stays";
}

// The rows run in order on one view, and a row starts on the page where the one before it ended:
// 0, 0, 1, 2, 1, 3. Reordering them changes the expected pages.
TEST_F(ScrollDragTest, PagingEndsOnAPageTheDelegateMayChoose) {
  auto scroll = make({320 * 4, 568});
  scroll->setPagingEnabled(true);
  // Distance decides the slow drags: 150 points of finger scroll 137.5, short of the 160 that make
  // half a page. Speed decides the quick ones: 60 points of finger scroll a mere 40, but at some
  // 600 points a second they turn the page.
  struct Row {
    const char* what;
    std::vector<CGPoint> path;
    double seconds;
    std::function<void(CGPoint*)> moveTarget;
    double page;
  } rows[] = {
      {"a slow drag less than half a page comes back", {{300, 300}, {150, 300}}, 1.0, nullptr, 0},
      {"a slow drag past half a page goes on", {{300, 300}, {100, 300}}, 1.0, nullptr, 1},
      {"a quick flick turns the page", {{200, 300}, {140, 300}}, 0.1, nullptr, 2},
      {"a quick flick back", {{140, 300}, {200, 300}}, 0.1, nullptr, 1},
      {"the delegate sends it to the last page",
       {{200, 300}, {140, 300}},
       0.1,
       [](CGPoint* target) { target->x = 960; },
       3},
      {"the delegate's target beyond the content is limited",
       {{140, 300}, {200, 300}},
       0.1,
       [](CGPoint* target) { target->x = 5000; },
       3},
  };
  for (const Row& row : rows) {
    // Assigned for every row, null included, so one row's change of target does not reach the
    // next.
    recorder_->moveTarget = row.moveTarget;
    sdk_test::drag(row.path, row.seconds);
    advance(6);
    // The last row flicks back from 960 to 920 and then returns, because the delegate's 5000 is
    // cut to the last offset, 1280 - 320 = 960.
    EXPECT_EQ(scroll->contentOffset().x, row.page * 320) << row.what;
    EXPECT_EQ(recorder_->log.back(), "didEndDecelerating at " + Point({row.page * 320, 0})) << row.what;
  }
}

TEST_F(ScrollDragTest, DirectionalLockAndScrollEnabledLimitTheDrag) {
  auto scroll = make({1000, 1000});
  auto slant = [] { sdk_test::drag({{200, 400}, {180, 200}}, 0.2); };
  slant();
  EXPECT_GT(recorder_->atRelease.x, 0) << "free: both axes";
  advance(10);
  // Starting from the origin again makes the x at the next release the work of the locked drag
  // alone.
  scroll->setContentOffset({0, 0});
  scroll->setDirectionalLockEnabled(true);
  slant();
  EXPECT_EQ(recorder_->atRelease.x, 0) << "locked to the axis it started along";
  EXPECT_GT(recorder_->atRelease.y, 100);
  EXPECT_EQ(recorder_->velocity.x, 0);
  advance(10);

  scroll->setScrollEnabled(false);
  recorder_->log.clear();
  // With scrolling off, a finger is not even tracked, and the slanted drag adds no line to the
  // cleared log.
  sdk_test::touchDown(0, {200, 400});
  EXPECT_FALSE(scroll->isTracking());
  sdk_test::touchUp(0, {200, 400});
  slant();
  EXPECT_THAT(recorder_->log, ElementsAre());
}

// Both timers are due after 0.1 s and the 20 moves take about 0.33 s, so the one in the default
// mode is long overdue when the finger lifts.
TEST_F(ScrollDragTest, WhileAFingerIsDownOnlyCommonModeTimersFire) {
  auto scroll = make({320, 5000});
  int defaultFired = 0, commonFired = 0;
  auto inDefault = Timer::create(0.1, false, [&](Timer&) { defaultFired++; });
  auto inCommon = Timer::create(0.1, false, [&](Timer&) { commonFired++; });
  RunLoop::main().addTimer(inDefault, {kDefaultRunLoopMode});
  RunLoop::main().addTimer(inCommon, {kCommonRunLoopModes});
  sdk_test::touchDown(0, {160, 400});
  EXPECT_STREQ(scene_.app()->runLoopMode(), kTrackingRunLoopMode);
  for (int i = 1; i <= 20; i++) sdk_test::touchMove(0, {160, 400 - 5.0 * i});
  EXPECT_EQ(commonFired, 1);
  EXPECT_EQ(defaultFired, 0) << "the default mode waits for the finger";
  sdk_test::touchUp(0, {160, 300});
  EXPECT_STREQ(scene_.app()->runLoopMode(), kDefaultRunLoopMode);
  // The lift restores the default mode, but the overdue timer needs the loop to run before it can
  // fire; one frame is enough.
  advance(sdk_test::kFrameTick);
  EXPECT_EQ(defaultFired, 1);
  advance(10);
}

TEST_F(ScrollDragTest, APinchZoomsWithinTheLimitsAndBouncesBack) {
  auto scroll = make({320, 568});
  auto page = std::make_shared<View>(CGRectMake(0, 0, 320, 568));
  scroll->addSubview(page);
  recorder_->zoomView = page.get();
  // The recognizer exists while the maximum scale is above the minimum: it appears when the
  // maximum rises to 2 and is gone when it returns to 1 at the end of the test.
  EXPECT_EQ(scroll->pinchGestureRecognizer(), nullptr) << "no zoom without limits apart";
  scroll->setMaximumZoomScale(2);
  ASSERT_NE(scroll->pinchGestureRecognizer(), nullptr);

  // Fingers 100 points apart spread to 300: three times, twice at most. The pinch begins
  // 10 points on, and the scale counts from there.
  sdk_test::pinch({160, 284}, 100, 300, 0.5);
  double over = *std::max_element(recorder_->zooms.begin(), recorder_->zooms.end());
  // The pinch began at the second move (113 points apart): the zoom counts from there.
  double asked = 300 / (100 + 200.0 * 2 / 30);
  // The fingers ask for 300 / 113.3 = 2.65, and the view shows 2 * sqrt(2.65 / 2) = 2.30. The
  // square root is what halves the excess, taken as a ratio and not as a difference.
  EXPECT_NEAR(over, 2 * std::sqrt(asked / 2), 1e-9) << "beyond the maximum by half the ratio";
  EXPECT_TRUE(scroll->isZoomBouncing());
  EXPECT_FALSE(scroll->isZooming());
  advance(0.5);
  EXPECT_EQ(scroll->zoomScale(), 2);
  // The end call carries 2, not 2.30, and no bouncing suffix, so it comes once the scale has
  // settled.
  EXPECT_THAT(recorder_->calls(), ElementsAre("willBeginZooming", "didEndZooming 2.000000"));
  // The point between the fingers stayed in the middle of the view.
  EXPECT_NEAR(scroll->contentOffset().x, 160, 1e-9);
  // The page's point (160, 284) lies at (320, 568) at scale 2; less half the view, that leaves
  // (160, 284) as the offset.
  EXPECT_NEAR(scroll->contentOffset().y, 284, 1e-9);
  EXPECT_EQ(scroll->contentSize(), CGSizeMake(640, 1136));

  // Back to the minimum, without bouncing beyond it.
  scroll->setBouncesZoom(false);
  recorder_->log.clear();
  recorder_->zooms.clear();
  // The pinch asks for about 2 * 50 / 283 = 0.35. Without bouncing the scale is held at 1 during
  // the gesture too, so no recorded zoom may fall below it.
  sdk_test::pinch({160, 284}, 300, 50, 0.5);
  for (double z : recorder_->zooms) EXPECT_GE(z, 1);
  EXPECT_EQ(scroll->zoomScale(), 1);
  EXPECT_THAT(recorder_->calls(), ElementsAre("willBeginZooming", "didEndZooming 1.000000"));

  // A disabled pinch recognizer: no zoom.
  scroll->pinchGestureRecognizer()->setEnabled(false);
  recorder_->log.clear();
  sdk_test::pinch({160, 284}, 100, 200, 0.3);
  EXPECT_EQ(scroll->zoomScale(), 1);
  EXPECT_THAT(recorder_->calls(), ElementsAre());
  scroll->setMaximumZoomScale(1);
  EXPECT_EQ(scroll->pinchGestureRecognizer(), nullptr);
}

TEST_F(ScrollDragTest, TheRefreshControlFiresOnceAtSixtyPointsOfPull) {
  auto scroll = make({320, 5000});
  scroll->setContentInset(EdgeInsetsMake(64, 0, 0, 0));
  scroll->setContentOffset({0, -64});
  auto refresh = std::make_shared<RefreshControl>();
  int fired = 0;
  refresh->addTarget(
      &fired, [&](Control*) { fired++; }, ControlEventValueChanged);
  // Index 0 puts the control behind the content. Its frame ends where the content begins, so a
  // pull uncovers it.
  scroll->insertSubviewAtIndex(refresh, 0);
  EXPECT_EQ(refresh->frame(), CGRectMake(0, -60, 320, 60));

  // 20 points start the pan; then the pull is half the finger's way.
  sdk_test::touchDown(0, {160, 100});
  sdk_test::touchMove(0, {160, 120});
  // 118 points of finger since the pan began pull the content by 59; two more make 60 and fire the
  // event.
  sdk_test::touchMove(0, {160, 238});
  EXPECT_EQ(fired, 0) << "59 points";
  sdk_test::touchMove(0, {160, 240});
  EXPECT_EQ(fired, 1) << "60 points";
  EXPECT_TRUE(refresh->isRefreshing());
  sdk_test::touchMove(0, {160, 150});
  sdk_test::touchMove(0, {160, 300});
  EXPECT_EQ(fired, 1) << "once per pull";
  sdk_test::touchUp(0, {160, 300});
  advance(10);
  EXPECT_EQ(scroll->contentOffset().y, -124) << "it rests below the control";
  // Refreshing adds the control's height to the inset, 64 + 60 = 124, and the content rests at the
  // top that this inset allows.
  EXPECT_EQ(scroll->contentInset().top, 124);

  refresh->endRefreshing();
  EXPECT_EQ(scroll->contentInset().top, 64);
  advance(0.5);
  EXPECT_EQ(scroll->contentOffset().y, -64);

  // A pull that does not reach 60 points, and a push the other way, start nothing.
  sdk_test::drag({{160, 100}, {160, 200}}, 0.2);
  sdk_test::drag({{160, 400}, {160, 100}}, 0.2);
  advance(10);
  EXPECT_EQ(fired, 1);

  // Begun from code: no event, room at once; the ring turns with the frames.
  scroll->setContentOffset({0, -64});
  refresh->beginRefreshing();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(scroll->contentInset().top, 124);
  const CALayer* ring = refresh->layer()->sublayers().front().get();
  advance(0.25);
  CGAffineTransform turned = ring->affineTransform();
  // For a rotation atan2(b, a) is its angle. At one turn a second a frame adds 0.105 radians, so
  // the tolerance allows for nearly two frames.
  EXPECT_NEAR(std::atan2(turned.b, turned.a), std::numbers::pi / 2, 0.2) << "a quarter turn in a quarter second";
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(std::isfinite(ring->affineTransform().a)) << "turning has no end to jump to";
  refresh->endRefreshing();
  // Ended with the content resting at its top all along: the next pull fires.
  sdk_test::drag({{160, 100}, {160, 300}}, 0.2);
  EXPECT_EQ(fired, 2);
  refresh->endRefreshing();
  advance(0.5);
  refresh->removeFromSuperview();
  EXPECT_EQ(scroll->contentInset().top, 64);
}

TEST_F(ScrollDragTest, AnEdgePanTakesTheSwipesThatStartAtTheEdge) {
  auto scroll = make({320 * 3, 568});
  scroll->setContentOffset({320, 0});
  auto edge = std::make_shared<ScreenEdgePanGestureRecognizer>();
  edge->setEdges(RectEdgeLeft);
  int swipes = 0;
  edge->addTarget(&swipes, [&](GestureRecognizer* g) {
    if (g->state() == GestureRecognizerState::Began) swipes++;
  });
  scroll->addGestureRecognizer(edge);
  // The scroll view's pan may begin only after the edge recognizer has failed, so a swipe from the
  // edge leaves the offset at exactly 320.
  scroll->panGestureRecognizer()->requireGestureRecognizerToFail(edge);

  sdk_test::edgePan(RectEdgeLeft, {10, 300}, 100, 0.3);
  EXPECT_EQ(swipes, 1);
  EXPECT_EQ(scroll->contentOffset().x, 320) << "the scroll view's pan waited and failed";
  sdk_test::drag({{100, 300}, {200, 300}}, 0.3);
  EXPECT_EQ(swipes, 1);
  // A start at x = 100 makes the edge recognizer fail, and the pan goes on. Eighteen moves of 5.6
  // points, less the two that start the pan, scroll 88.9: from 320 to 231.1.
  EXPECT_NEAR(recorder_->atRelease.x, 320 - (100 - 100.0 * 2 / 18), 1e-9) << "away from the edge the content moves";
  advance(5);
}

TEST_F(ScrollDragTest, ControlsInsideKeepTheirGesturesOrLoseThemToTheDrag) {
  auto scroll = make({320 * 3, 568});
  auto slider = std::make_shared<Slider>(CGRectMake(20, 100, 230, 34));
  auto button = std::make_shared<Button>(CGRectMake(20, 300, 100, 44));
  scroll->addSubview(slider);
  scroll->addSubview(button);
  std::vector<std::string> events;
  button->addTarget(
      &events, [&](Control*) { events.push_back("button up inside"); }, ControlEventTouchUpInside);
  button->addTarget(
      &events, [&](Control*) { events.push_back("button cancel"); }, ControlEventTouchCancel);

  // The slider's thumb keeps its drag.
  sdk_test::drag({{35, 117}, {135, 117}}, 0.2);
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  EXPECT_EQ(scroll->contentOffset().x, 0);
  // Beside the thumb the content scrolls.
  sdk_test::drag({{220, 117}, {120, 117}}, 0.2);
  EXPECT_NEAR(recorder_->atRelease.x, 100 - 100.0 / 6, 1e-9);
  advance(5);

  // A tap on the button is the button's; a drag that starts on it is the scroll view's.
  scroll->setContentOffset({0, 0});
  sdk_test::tap({50, 320});
  sdk_test::drag({{50, 320}, {10, 320}}, 0.2);
  EXPECT_THAT(events, ElementsAre("button up inside", "button cancel"));
  // The moves are 3.33 points each. After three the finger has gone 10, which is not yet enough;
  // the fourth, at 13.3, begins the pan and leaves 26.7 to scroll.
  EXPECT_NEAR(recorder_->atRelease.x, 40 - 40.0 * 4 / 12, 1e-9);
  advance(5);
}

// The inner content is as wide as its view and the outer content as high as its own, so there is
// no axis along which both could scroll.
TEST_F(ScrollDragTest, NestedScrollViewsShareTheFingerByAxis) {
  auto outer = make({320 * 2, 568});
  outer->setPagingEnabled(true);
  auto inner = std::make_shared<ScrollView>(CGRectMake(0, 0, 320, 568));
  inner->setContentSize({320, 2000});
  outer->addSubview(inner);
  sdk_test::drag({{160, 400}, {160, 200}}, 0.5);
  EXPECT_EQ(outer->contentOffset().x, 0);
  EXPECT_GT(inner->contentOffset().y, 100) << "up and down: the inner view";
  advance(10);
  double innerY = inner->contentOffset().y;
  sdk_test::drag({{250, 300}, {50, 300}}, 0.3);
  advance(10);
  EXPECT_EQ(inner->contentOffset().y, innerY);
  EXPECT_EQ(outer->contentOffset().x, 320) << "sideways: the outer one";
}

// A wheel step moves a view without paging at once, so those offsets are read with no time
// passing. The point (160, 400) lies below the inner view and (160, 200) over it.
TEST_F(ScrollDragTest, TheWheelScrollsTheViewUnderThePointer) {
  auto outer = make({320, 2000});
  auto inner = std::make_shared<ScrollView>(CGRectMake(0, 100, 320, 200));
  inner->setContentSize({320 * 3, 200});
  inner->setPagingEnabled(true);
  outer->addSubview(inner);
  Application* app = scene_.app();
  app->handleScrollWheel({160, 400}, {0, 40});
  EXPECT_EQ(outer->contentOffset().y, 40);
  app->handleScrollWheel({160, 400}, {0, -100});
  EXPECT_EQ(outer->contentOffset().y, 0) << "no further than the edge";
  // Over the paging view: a page per step, animated; up and down go to the outer view.
  app->handleScrollWheel({160, 200}, {40, 0});
  advance(0.5);
  EXPECT_EQ(inner->contentOffset().x, 320);
  // The outer view's 40 points shift the inner one from y = 100 to 60 on the screen, so y = 200 is
  // still over it for the next step.
  app->handleScrollWheel({160, 200}, {0, 40});
  EXPECT_EQ(outer->contentOffset().y, 40);
  EXPECT_EQ(inner->contentOffset().x, 320);
  app->handleScrollWheel({160, 200}, {-40, 0});
  advance(0.5);
  EXPECT_EQ(inner->contentOffset().x, 0);
}

}  // namespace
}  // namespace sdk
