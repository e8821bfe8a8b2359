/*
 * Checks the timing curves on their own, then what a layer shows on screen while animations run,
 * fill, repeat, stop and replace each other. A typical test adds an animation, moves the time on
 * with advance, and compares presentation values with expected numbers while the model keeps its
 * own. The fixture puts a layer on screen first, because a presentation layer exists only after a
 * frame in a window. StopLog records what delegates are told, and SlidingLayer supplies an action
 * of its own to exercise implicit animation and transactions.
 */
#include "sdk/uikit/animation.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/media_timing_function.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace sdk {
namespace {

using sdk_test::advance;
using sdk_test::runUntilIdle;
using ::testing::ElementsAre;

TEST(TimingFunctionTest, TheCurvesAreSolvedForTime) {
  // y at x = 0.1, 0.25, 0.5, 0.75 and 0.9 of the curves, by bisection of the Bézier form
  // with the control points in single precision.
  struct Row {
    const char* name;
    double y[5];
  } rows[] = {
      {kCAMediaTimingFunctionLinear, {0.1, 0.25, 0.5, 0.75, 0.9}},
      {kCAMediaTimingFunctionEaseIn, {0.01702661, 0.093464654, 0.315356819, 0.621861875, 0.839427849}},
      {kCAMediaTimingFunctionEaseOut, {0.160572158, 0.378138138, 0.684643195, 0.906535353, 0.982973391}},
      {kCAMediaTimingFunctionEaseInEaseOut, {0.019722455, 0.129161939, 0.500000019, 0.870838078, 0.980277548}},
      {kCAMediaTimingFunctionDefault, {0.094796306, 0.408510592, 0.802403388, 0.960458978, 0.994316477}},
  };
  const double xs[5] = {0.1, 0.25, 0.5, 0.75, 0.9};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = CAMediaTimingFunction::functionWithName(r.name);
    for (int i = 0; i < 5; i++) EXPECT_NEAR(f->evaluate(xs[i]), r.y[i], 1e-6) << "x " << xs[i];
    // The ends are compared exactly, since an animation has to start on its from value without a
    // rounding error; tests below compare start values with EXPECT_EQ.
    EXPECT_EQ(f->evaluate(0), 0);
    EXPECT_EQ(f->evaluate(1), 1);
    EXPECT_EQ(f->evaluate(-3), 0) << "no move before the start";
    EXPECT_EQ(f->evaluate(7), 1) << "none past the end";
  }
  // Control x values at the ends flatten x(t) where Newton's steps would stall.
  auto steep = CAMediaTimingFunction::functionWithControlPoints(1, 0, 0, 1);
  // For these control points x(s) = 3s - 6s^2 + 4s^3, with the slope 3(1 - 2s)^2. It is zero at s
  // = 0.5, just where x is 0.5, so the solver is asked for its hardest point and for one on either
  // side of it.
  EXPECT_NEAR(steep->evaluate(0.5), 0.5, 1e-6);
  EXPECT_NEAR(steep->evaluate(0.49), 1 - steep->evaluate(0.51), 1e-6) << "symmetric curve";
}

// A layer in the scene's window, on screen after the scene's first frame.
class LayerAnimationTest : public ::testing::Test {
 protected:
  // The position makes the model's x 50, a number many expectations below rest on. runUntilIdle
  // lets the first frame happen; without it presentationLayer() would be null and x() would read
  // through it.
  void SetUp() override {
    layer_ = CALayer::layer();
    layer_->setBounds(CGRectMake(0, 0, 100, 50));
    layer_->setPosition({50, 25});
    scene_.window()->layer()->addSublayer(layer_);
    runUntilIdle();
  }

  // With the default duration of 1 s, seconds advanced equal the linear progress. Timing function,
  // repeat count, fill mode and removal keep their defaults unless a test sets them.
  std::shared_ptr<CABasicAnimation> basic(const char* keyPath, CAAnimationValue from, CAAnimationValue to,
                                          double duration = 1) {
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    a->setFromValue(std::move(from));
    a->setToValue(std::move(to));
    a->setDuration(duration);
    return a;
  }
  double x() const { return layer_->presentationLayer()->position().x; }

  // Declared before layer_, so it is destroyed after the fixture's reference to the layer is
  // dropped.
  sdk_test::TestScene scene_;
  std::shared_ptr<CALayer> layer_;
};

// The expected positions are the values of the curve table above at 0.25, 0.5 and 0.75, times 100.
// Each row can reuse the key because the animation before it has left the layer by the end of its
// row.
TEST_F(LayerAnimationTest, PresentationValuesFollowEachCurveWhileTheModelStays) {
  struct Row {
    const char* curve;  // null: no timing function, linear
    double at[3];       // x at 0.25, 0.5 and 0.75 s of a 1 s move from 0 to 100
  } rows[] = {
      {nullptr, {25, 50, 75}},
      {kCAMediaTimingFunctionLinear, {25, 50, 75}},
      {kCAMediaTimingFunctionEaseIn, {9.3464654, 31.5356819, 62.1861875}},
      {kCAMediaTimingFunctionEaseOut, {37.8138138, 68.4643195, 90.6535353}},
      {kCAMediaTimingFunctionEaseInEaseOut, {12.9161939, 50.0000019, 87.0838078}},
      {kCAMediaTimingFunctionDefault, {40.8510592, 80.2403388, 96.0458978}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.curve ? r.curve : "none");
    auto a = basic("position.x", 0.0, 100.0);
    if (r.curve) a->setTimingFunction(CAMediaTimingFunction::functionWithName(r.curve));
    layer_->addAnimation(a, "move");
    EXPECT_EQ(x(), 0) << "the start value at once";
    for (double expected : r.at) {
      advance(0.25);
      EXPECT_NEAR(x(), expected, 1e-5);
      EXPECT_EQ(layer_->position().x, 50) << "the model does not move";
    }
    // The fourth quarter reaches the end at 1 s. With the default fill mode nothing holds the end
    // value, so x goes to the model's 50 and not to 100.
    advance(0.25);
    EXPECT_EQ(x(), 50) << "removed at its end: the model's value";
    EXPECT_EQ(layer_->animationForKey("move"), nullptr);
  }
}

// Each row gives x at the start and half way. From 10 by 6 runs to 16 and passes 13; by 6 to 30
// starts at 24 and passes 27; from 10 alone runs to the model's 50 and passes 30; by 6 alone runs
// from 50 to 56 and passes 53. An empty value stands for one not given.
TEST_F(LayerAnimationTest, FromToAndByValuesAndTheValueUnderneath) {
  // The model's x is 50.
  struct Row {
    CAAnimationValue from, to, by;
    double start, middle;
  } rows[] = {
      {10.0, 30.0, {}, 10, 20}, {10.0, {}, 6.0, 10, 13},
      {{}, 30.0, 6.0, 24, 27},  {10.0, {}, {}, 10, 30},
      {{}, 30.0, {}, 50, 40},   {{}, {}, 6.0, 50, 53},
      {{}, {}, {}, 50, 50},     {CGPoint{1, 2}, 30.0, {}, 50, 50},  // a point for a number moves nothing
  };
  for (const Row& r : rows) {
    auto a = CABasicAnimation::animationWithKeyPath("position.x");
    a->setFromValue(r.from);
    a->setToValue(r.to);
    a->setByValue(r.by);
    layer_->addAnimation(a, "move");
    EXPECT_EQ(x(), r.start);
    advance(0.125);  // half the default duration of 0.25 s
    EXPECT_EQ(x(), r.middle);
    advance(0.125);
    EXPECT_EQ(x(), 50);
  }
  // Points, sizes, rectangles and opacity take part the same way.
  auto bounds = CABasicAnimation::animationWithKeyPath("bounds");
  // Only the far end is given, so the near one is the model's (0, 0, 100, 50); half way to (10,
  // 10, 200, 100) is (5, 5, 150, 75).
  bounds->setToValue(CGRectMake(10, 10, 200, 100));
  // Both animations are added with an empty key and both run: an empty key does not make the
  // second replace the first.
  layer_->addAnimation(bounds, "");
  auto opacity = CABasicAnimation::animationWithKeyPath("opacity");
  opacity->setFromValue(0.0);
  layer_->addAnimation(opacity, "");
  advance(0.125);
  EXPECT_EQ(layer_->presentationLayer()->bounds(), CGRectMake(5, 5, 150, 75));
  EXPECT_FLOAT_EQ(layer_->presentationLayer()->opacity(), 0.5);
  EXPECT_EQ(layer_->animationKeys(), std::vector<std::string>{}) << "keyless animations are not listed";
}

TEST_F(LayerAnimationTest, TurnsStayTurnsAllTheWay) {
  auto turn = CABasicAnimation::animationWithKeyPath("transform");
  turn->setFromValue(CATransform3DIdentity);
  // The rows (0, 1) and (-1, 0) are a quarter turn. Blending entries would give 0.5 for a and b
  // half way, rows only 0.707 long; blending the angle gives 0.707 for each and keeps the length
  // at 1.
  turn->setToValue(CATransform3DMakeAffineTransform(CGAffineTransformMake(0, 1, -1, 0, 0, 0)));
  layer_->addAnimation(turn, "turn");
  advance(0.125);
  CGAffineTransform half = CATransform3DGetAffineTransform(layer_->presentationLayer()->transform());
  EXPECT_NEAR(half.a, std::cos(M_PI / 4), 1e-12) << "an eighth of a turn, not a shrunk blend of the two";
  EXPECT_NEAR(half.b, std::sin(M_PI / 4), 1e-12);
  EXPECT_NEAR(half.c, -std::sin(M_PI / 4), 1e-12);
  EXPECT_NEAR(half.d, std::cos(M_PI / 4), 1e-12);
}

// Each animation begins 0.5 s after it is added. The first look, at 0.25 s, falls before the
// begin, and the second falls 0.5 s after the end: a single run ends at 1.5 s and is looked at at
// 2 s, 2.5 runs end at 3 s and are looked at at 3.5 s.
TEST_F(LayerAnimationTest, DelaysFillModesAndRepeats) {
  struct Row {
    const char* fill;
    bool removedOnCompletion;
    float repeats;
    double before, after;  // x before the begin and after the end
    const char* keyAfter;  // the key still listed after the end
  } rows[] = {
      {kCAFillModeRemoved, true, 0, 50, 50, nullptr},
      {kCAFillModeBackwards, true, 0, 0, 50, nullptr},
      {kCAFillModeForwards, false, 0, 50, 100, "move"},
      {kCAFillModeBoth, false, 2.5, 0, 50, "move"},     // stops halfway through the third run
      {kCAFillModeForwards, true, 0, 50, 50, nullptr},  // removed: nothing to hold
      {kCAFillModeRemoved, false, 0, 50, 50, "move"},   // kept but not filling
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fill) + (r.removedOnCompletion ? " removed" : " kept"));
    auto a = basic("position.x", 0.0, 100.0);
    a->setBeginTime(CACurrentMediaTime() + 0.5);
    a->setFillMode(r.fill);
    a->setRemovedOnCompletion(r.removedOnCompletion);
    a->setRepeatCount(r.repeats);
    layer_->addAnimation(a, "move");
    advance(0.25);
    EXPECT_EQ(x(), r.before);
    advance(0.5 + (r.repeats > 0 ? r.repeats : 1) + 0.25);
    EXPECT_EQ(x(), r.after);
    if (r.keyAfter) {
      EXPECT_THAT(layer_->animationKeys(), ElementsAre(r.keyAfter));
    } else {
      EXPECT_TRUE(layer_->animationKeys().empty());
    }
    // Kept animations would otherwise still be on the layer, and in its key list, when the next
    // row starts.
    layer_->removeAllAnimations();
    runUntilIdle();
  }
}

// Writes down what its animations tell it.
class StopLog : public CAAnimationDelegate {
 public:
  std::vector<std::string> lines;
  void animationDidStop(CAAnimation* a, bool finished) override {
    // at throws for an animation without a name, so a stop from an unexpected object does not pass
    // unnoticed.
    lines.push_back(names.at(a) + (finished ? " finished" : " removed"));
  }
  // Keyed by the address of the layer's running copy, the object the delegate is told with, and
  // not by the one given to addAnimation.
  std::map<const CAAnimation*, std::string> names;
};

TEST_F(LayerAnimationTest, EveryAnimationStopsOnceInTheOrderItWasAdded) {
  auto log = std::make_shared<StopLog>();
  auto add = [&](const char* name, const char* key, double duration, float repeats = 0) {
    auto a = basic("position.x", 0.0, 100.0, duration);
    a->setRepeatCount(repeats);
    a->setDelegate(log);
    layer_->addAnimation(a, key);
    // Looked up after the adding, because the copy exists only then. A replaced copy keeps its
    // entry, so its stop can still be named.
    log->names[layer_->animationForKey(key).get()] = name;
  };
  add("long", "a", 0.5);
  add("short", "b", 0.25);
  add("replaced", "c", 0.25);
  // The same key as the line before, so "replaced" is taken off before its end and is told so at
  // the loop's next turn.
  add("replacing", "c", 0.25);
  add("forever", "d", 1, kCAHugeRepeatCount);
  add("removed", "e", 1);
  EXPECT_THAT(layer_->animationKeys(), ElementsAre("a", "b", "c", "d", "e"));
  layer_->removeAnimationForKey("e");
  EXPECT_TRUE(log->lines.empty()) << "stops are told on the main loop, not inside the call";
  runUntilIdle();
  EXPECT_THAT(log->lines, ElementsAre("replaced removed", "removed removed"));
  log->lines.clear();
  // "short" and "replacing" end together and are told in the order of adding. "long" was added
  // first but ends at 0.5 s, so it comes a step later.
  advance(0.25);
  EXPECT_THAT(log->lines, ElementsAre("short finished", "replacing finished"));
  advance(0.25);
  // Ten more runs of "forever" pass without a stop being told.
  advance(10);
  EXPECT_THAT(log->lines, ElementsAre("short finished", "replacing finished", "long finished"));
  EXPECT_THAT(layer_->animationKeys(), ElementsAre("d")) << "for ever, until removed";
  layer_->removeAllAnimations();
  // The second call finds nothing left to stop; "forever" must be told once, which makes four
  // lines in all.
  layer_->removeAllAnimations();
  runUntilIdle();
  EXPECT_EQ(log->lines.back(), "forever removed");
  EXPECT_EQ(log->lines.size(), 4u);
}

TEST_F(LayerAnimationTest, AnAnimationThatRunsForEverNeverKeepsTheLoopBusy) {
  // A band that sweeps down by four times its height every two seconds, for ever.
  auto pulse = CABasicAnimation::animationWithKeyPath("position.y");
  pulse->setByValue(4 * 50.0);
  pulse->setDuration(2);
  pulse->setRepeatCount(kCAHugeRepeatCount);
  layer_->addAnimation(pulse, "pulse");
  pulse->setDuration(100);  // the layer runs its own copy
  runUntilIdle();           // returns: frames are not work
  advance(0.5);
  // 0.5 s of a 2 s run is a progress of 0.25, so y is 25 + 50 = 75. Had the later setDuration(100)
  // reached the running copy, y would be 26. Two more seconds make one whole run and lead back to
  // the same place.
  EXPECT_DOUBLE_EQ(layer_->presentationLayer()->position().y, 25 + 200 * 0.25);
  advance(2);
  EXPECT_DOUBLE_EQ(layer_->presentationLayer()->position().y, 25 + 200 * 0.25) << "the next run";
  EXPECT_EQ(layer_->animationForKey("pulse")->duration(), 2);
  sdk_test::finishAllAnimations();
  EXPECT_NE(layer_->animationForKey("pulse"), nullptr) << "never finishes";
}

TEST_F(LayerAnimationTest, ALayerGoingAwayStopsItsAnimations) {
  auto log = std::make_shared<StopLog>();
  auto a = basic("opacity", 0.0, 1.0);
  a->setDelegate(log);
  layer_->addAnimation(a, "fade");
  log->names[layer_->animationForKey("fade").get()] = "fade";
  // Both references have to go: the window's layer tree holds one and the fixture the other. The
  // layer then goes away with its animation half run, and the delegate still hears of it on the
  // loop's next turn.
  layer_->removeFromSuperlayer();
  layer_.reset();
  runUntilIdle();
  EXPECT_THAT(log->lines, ElementsAre("fade removed"));
}

// Follows a layer from outside a window to its first frame and out again. Being added is not
// enough to get a presentation layer, and being taken out does not lose it.
TEST_F(LayerAnimationTest, APresentationLayerComesWithTheFirstFrameInAWindow) {
  auto loose = CALayer::layer();
  runUntilIdle();
  EXPECT_EQ(loose->presentationLayer(), nullptr) << "never on screen";
  scene_.window()->layer()->addSublayer(loose);
  EXPECT_EQ(loose->presentationLayer(), nullptr) << "not before the frame";
  runUntilIdle();
  ASSERT_NE(loose->presentationLayer(), nullptr);
  EXPECT_EQ(loose->presentationLayer()->sublayers().size(), 0u);
  loose->removeFromSuperlayer();
  EXPECT_NE(loose->presentationLayer(), nullptr) << "it has been on screen";
}

// A shape's path moves point by point between paths of the same make and jumps between
// paths of different make; its stroke's ends move like numbers; what is drawn is what is
// on screen, the model staying where it was set.
TEST_F(LayerAnimationTest, AShapesPathAndStrokeEndsAnimateAndAreDrawnAsOnScreen) {
  auto shape = CAShapeLayer::layer();
  shape->setBounds(CGRectMake(0, 0, 100, 100));
  shape->setPosition({50, 50});
  scene_.window()->layer()->addSublayer(shape);
  runUntilIdle();
  auto rect = [](CGFloat width) {
    return std::make_shared<const CGPath>(CGPath::pathWithRect(CGRectMake(0, 0, width, 20)));
  };
  auto oval = std::make_shared<const CGPath>(CGPath::pathWithEllipseInRect(CGRectMake(0, 0, 100, 100)));
  // The model's path is 20 wide, narrower than what either case shows half way, so the model and
  // the screen can be told apart.
  shape->setPath(rect(20));
  EXPECT_TRUE(shape->animationKeys().empty()) << "a layer of no view does not animate changes";
  auto onScreen = [&] { return dynamic_cast<const CAShapeLayer*>(shape->presentationLayer()); };
  auto drawn = [&](int x, int y) { return sdk_test::pixelAt(sdk_test::renderImage(shape.get()).get(), x, y); };

  struct Case {
    const char* name;
    std::shared_ptr<const CGPath> to;
    // Half way from a width of 20 to 80 is 50. The oval has other elements than the rectangle, so
    // its whole box of 100 by 100 shows at once.
    CGRect halfWay;
  } cases[] = {{"same make", rect(80), CGRectMake(0, 0, 50, 20)},
               {"different make", oval, CGRectMake(0, 0, 100, 100)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto move = CABasicAnimation::animationWithKeyPath("path");
    move->setFromValue(rect(20));
    move->setToValue(c.to);
    move->setDuration(1);
    shape->addAnimation(move, "path");
    advance(0.5);
    ASSERT_NE(onScreen(), nullptr);
    EXPECT_EQ(onScreen()->path()->boundingBox(), c.halfWay);
    EXPECT_EQ(shape->path()->boundingBox(), CGRectMake(0, 0, 20, 20)) << "the model stays";
    // x = 45 lies outside the model's rectangle, which is 20 wide, but inside the half-way one, 50
    // wide. It is inside the oval too: (5/50)^2 + (40/50)^2 = 0.65, less than 1. A black pixel
    // therefore shows that the path on screen is drawn and not the model's.
    EXPECT_EQ(drawn(45, 10), c.halfWay.size.width > 45 ? 0xFF000000u : 0u);
    advance(0.6);
    EXPECT_EQ(onScreen()->path()->boundingBox(), CGRectMake(0, 0, 20, 20)) << "ended and removed";
  }

  auto line = std::make_shared<CGPath>();
  line->moveToPoint(0, 50);
  line->addLineToPoint(100, 50);
  shape->setPath(line);
  // Without a fill only the stroke leaves pixels. At a width of 4 it covers y from 48 to 52, well
  // around the row that is looked at.
  shape->setFillColor(nullptr);
  shape->setStrokeColor(Color::blackColor());
  shape->setLineWidth(4);
  for (const char* key : {"strokeEnd", "strokeStart"}) {
    SCOPED_TRACE(key);
    const bool end = std::string(key) == "strokeEnd";
    auto draw = CABasicAnimation::animationWithKeyPath(key);
    draw->setFromValue(0.0);
    draw->setToValue(1.0);
    draw->setDuration(1);
    shape->addAnimation(draw, key);
    advance(0.5);
    EXPECT_DOUBLE_EQ(end ? onScreen()->strokeEnd() : onScreen()->strokeStart(), 0.5);
    // strokeEnd at 0.5 leaves the first half of the line, x from 0 to 50, and strokeStart at 0.5
    // leaves the second. The pixels at 25 and 75 lie in the middle of each half.
    EXPECT_EQ(drawn(25, 50), end ? 0xFF000000u : 0u);
    EXPECT_EQ(drawn(75, 50), end ? 0u : 0xFF000000u);
    advance(0.6);
    EXPECT_EQ(drawn(75, 50), 0xFF000000u) << "the whole line again";
  }
}

// A layer that animates its position on its own, with the transaction's timing.
class SlidingLayer : public CALayer {
 public:
  // The action has timing but no values, and with none CABasicAnimation moves nothing: the start
  // it is seen to move from in the tests comes from the layer that asked for the action. Other
  // keys go to CALayer.
  std::shared_ptr<CAAnimation> actionForKey(const std::string& key) override {
    if (key != "position") return CALayer::actionForKey(key);
    auto a = CABasicAnimation::animationWithKeyPath(key);
    a->setDuration(CATransaction::animationDuration());
    a->setTimingFunction(CATransaction::animationTimingFunction());
    return a;
  }
};

TEST_F(LayerAnimationTest, ALayerAnimatesAChangeOnlyWhenItsActionSaysSo) {
  layer_->setPosition({150, 25});
  EXPECT_TRUE(layer_->animationKeys().empty()) << "a layer of no view does not animate changes";
  EXPECT_EQ(layer_->presentationLayer()->position().x, 150);

  auto sliding = std::make_shared<SlidingLayer>();
  scene_.window()->layer()->addSublayer(sliding);
  runUntilIdle();
  sliding->setPosition({100, 0});
  ASSERT_THAT(sliding->animationKeys(), ElementsAre("position"));
  advance(0.125);
  EXPECT_EQ(sliding->presentationLayer()->position(), CGPointMake(50, 0)) << "from what was on screen, 0.25 s";
  // Changed in the middle of a move, when the model already says 100 but the screen shows 50. The
  // new move runs from 50 to 0 and passes 25 after half of its 0.25 s; starting from the model
  // would make the layer jump.
  sliding->setPosition({0, 0});
  EXPECT_EQ(sliding->presentationLayer()->position(), CGPointMake(50, 0)) << "the new one starts where it was";
  advance(0.125);
  EXPECT_EQ(sliding->presentationLayer()->position(), CGPointMake(25, 0));
}

TEST_F(LayerAnimationTest, ATransactionTimesALayersOwnActionsOrDisablesThem) {
  auto sliding = std::make_shared<SlidingLayer>();
  scene_.window()->layer()->addSublayer(sliding);
  runUntilIdle();
  CATransaction::begin();
  CATransaction::setAnimationDuration(1);
  CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
  sliding->setPosition({100, 0});
  CATransaction::commit();
  // Half of the transaction's 1 s. With the default 0.25 s the move would be over by now and x
  // would be 100.
  advance(0.5);
  EXPECT_EQ(sliding->presentationLayer()->position(), CGPointMake(50, 0)) << "1 s in a straight line";

  // Lets the first move end, so that the empty key list below can only mean that the disabled
  // change started nothing.
  advance(0.5);
  ASSERT_TRUE(sliding->animationKeys().empty());

  CATransaction::begin();
  CATransaction::setDisableActions(true);
  sliding->setPosition({30, 0});
  CATransaction::commit();
  EXPECT_TRUE(sliding->animationKeys().empty());
  EXPECT_EQ(sliding->presentationLayer()->position(), CGPointMake(30, 0)) << "at once";
  sliding->setPosition({0, 0});
  EXPECT_THAT(sliding->animationKeys(), ElementsAre("position")) << "enabled again after the commit";
}

// Clears the mark after each look, so every check speaks only of the frames since the one before.
TEST_F(LayerAnimationTest, ChangedWindowsAreMarkedForRedraw) {
  Window* window = scene_.window();
  EXPECT_TRUE(window->needsRedraw()) << "a new window";
  window->clearNeedsRedraw();
  advance(0.1);
  EXPECT_FALSE(window->needsRedraw()) << "nothing changed";
  layer_->setOpacity(0.5);
  EXPECT_FALSE(window->needsRedraw()) << "marked at the frame";
  runUntilIdle();
  EXPECT_TRUE(window->needsRedraw());
  window->clearNeedsRedraw();
  layer_->addAnimation(basic("opacity", 0.0, 1.0, 0.1), "fade");
  // Six frames of 1/60 s make up the 0.1 s of the fade. Their sum may miss 0.1 in its last bits;
  // kTimeSlack still counts the sixth as the end. That frame needs a redraw as well, because the
  // opacity returns to the model's.
  for (int frame = 1; frame <= 6; frame++) {
    advance(1.0 / 60);
    EXPECT_TRUE(window->needsRedraw()) << "frame " << frame << " (the sixth removes it)";
    window->clearNeedsRedraw();
  }
  advance(1.0 / 60);
  EXPECT_FALSE(window->needsRedraw()) << "at rest again";
}

}  // namespace
}  // namespace sdk
