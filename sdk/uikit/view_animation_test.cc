/*
 * Tests for view animation against a simulated clock: how long animations run, what the
 * presentation layer shows on the way, and when completions are told. A test changes a view inside
 * an animation block, checks that the model value has changed already, then moves the clock with
 * advance() or runs only the due turns with runUntilIdle(), and looks at the presentation layer,
 * the layer's animation keys or a log of completions. Transactions, layout, hit testing and the
 * frame clock's idea of rest are checked in the same way. Steps are relative to the clock's
 * present time, so their order matters.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/log.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using sdk_test::advance;
using sdk_test::runUntilIdle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Holds two views that do not overlap, view_ at the top and other_ 200 points down, and a log that
// completions append to. The scene outlives each reset(), so one test can run many cases in the
// same window.
class ViewAnimationTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }

  // Fresh views in the window, on screen.
  void reset() {
    // The window stays from case to case, so the old views must be taken out before they are
    // replaced. The null checks serve the first call from SetUp() and the table case that drops
    // other_ itself.
    if (view_) view_->removeFromSuperview();
    if (other_) other_->removeFromSuperview();
    view_ = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
    other_ = std::make_shared<View>(CGRectMake(0, 200, 100, 100));
    scene_.window()->addSubview(view_);
    scene_.window()->addSubview(other_);
    // Taking a view out cuts its running animations, and their completions come a turn later.
    // Running that turn before the log is cleared keeps them out of the next case's log.
    runUntilIdle();
    log_.clear();
  }
  // The name is captured by value because the callback runs long after the call that made it. The
  // flag becomes part of the entry, so one comparison checks order, count and flag together.
  std::function<void(bool)> note(std::string name) {
    return [this, name](bool finished) { log_.push_back(name + (finished ? " finished" : " cut")); };
  }
  // The same for a transaction's completion, which is given no flag, so the entry is the bare
  // name.
  std::function<void()> done(std::string name) {
    return [this, name] { log_.push_back(name); };
  }
  const CALayer* onScreen(const View* v) const { return v->layer()->presentationLayer(); }

  sdk_test::TestScene scene_;
  std::shared_ptr<View> view_;
  std::shared_ptr<View> other_;
  std::vector<std::string> log_;
};

// A table of cases, long because it is a table: each starts animations, then moves the
// clock step by step and names the completions that must have run by then.
TEST_F(ViewAnimationTest, CompletionsRunOnceWithTheRightFlag) {
  struct Step {
    // Counted from the step before, not from the start: {0.29, ...}, {0.02, ...} looks just before
    // and just after the end of a 0.3 s animation, at 0.29 and 0.31.
    double advance;  // 0: only the turns due now
    // The whole log up to this step, not only what the step added, so earlier entries are
    // repeated.
    std::vector<std::string> log;
  };
  struct Case {
    const char* name;
    // Runs after reset(). The table is built once, so view_.get() has to stay inside the lambda:
    // taken while the table is built, it would point to a view that reset() has since replaced.
    std::function<void()> start;
    std::vector<Step> steps;
  };
  const auto fade = [this](View* v, double alpha) { return [v, alpha] { v->setAlpha(alpha); }; };
  const Case cases[] = {
      {"ends",
       [&] { View::animateWithDuration(0.3, fade(view_.get(), 0), note("A")); },
       {{0, {}}, {0.29, {}}, {0.02, {"A finished"}}}},
      {"zero duration: the next turn",
       [&] { View::animateWithDuration(0, fade(view_.get(), 0), note("A")); },
       {{0, {"A finished"}}}},
      {"nothing animated: the next turn",
       [&] {
         // With no animation to wait for, the 0.3 s is not waited out, but the completion still
         // comes in a later turn and not inside the call.
         View::animateWithDuration(
             0.3, [] {}, note("A"));
       },
       {{0, {"A finished"}}}},
      {"superseded by a new animation of the value",
       [&] {
         // Both blocks animate the opacity of one view, so B replaces A's only animation. A is
         // told in the next turn, while B runs its full 0.3 s.
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
         View::animateWithDuration(0.3, fade(view_.get(), 0.5), note("B"));
       },
       {{0, {"A cut"}}, {0.31, {"A cut", "B finished"}}}},
      {"removed",
       [&] {
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
         view_->layer()->removeAllAnimations();
       },
       {{0, {"A cut"}}}},
      {"one of two animations removed: told when the other ends",
       [&] {
         // Alpha and centre give one animation each under a single completion. Removing the first
         // does not release A: it waits for the move to end at 0.3 s, and then reports cut because
         // not all of its animations ran to the end.
         View::animateWithDuration(
             0.3,
             [&] {
               view_->setAlpha(0);
               view_->setCenter({200, 200});
             },
             note("A"));
         view_->layer()->removeAnimationForKey("opacity");
       },
       {{0, {}}, {0.31, {"A cut"}}}},
      {"delay",
       [&] { View::animateWithDuration(0.3, 0.2, 0, fade(view_.get(), 0), note("A")); },
       {{0.49, {}}, {0.02, {"A finished"}}}},
      {"keyframes",
       [&] {
         // Start and length are fractions of the 0.4 s: the fade out takes 0 to 0.2 s and the fade
         // in 0.2 to 0.4 s. Though both drive the same value, the second does not cut the first.
         View::animateKeyframesWithDuration(
             0.4, 0, 0,
             [&] {
               View::addKeyframeWithRelativeStartTime(0, 0.5, fade(view_.get(), 0));
               View::addKeyframeWithRelativeStartTime(0.5, 0.5, fade(view_.get(), 1));
             },
             note("K"));
       },
       {{0.39, {}}, {0.02, {"K finished"}}}},
      {"nested: the inner block takes the outer timing; completions in start order",
       [&] {
         // The inner block asks for 5 s but gets 0.3 s, so both completions are due by 0.31 s. The
         // outer one started first and is told first.
         View::animateWithDuration(
             0.3,
             [&] {
               view_->setAlpha(0);
               View::animateWithDuration(
                   5,
                   [&] {
                     view_->setCenter({300, 300});
                   },
                   note("inner"));
             },
             note("outer"));
       },
       {{0.29, {}}, {0.02, {"outer finished", "inner finished"}}}},
      {"ending in one frame: in start order",
       [&] {
         // other_ was added to the window after view_ but is animated first here, so the expected
         // order can only come from the starts and not from the order of the views.
         View::animateWithDuration(0.3, fade(other_.get(), 0), note("A"));
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("B"));
       },
       {{0.31, {"A finished", "B finished"}}}},
      {"changed twice in one body: one animation",
       [&] {
         // Replacing a value within the same body does not count as a cut: A is told once, as
         // finished.
         View::animateWithDuration(
             0.3,
             [&] {
               view_->setAlpha(0);
               view_->setAlpha(0.5);
             },
             note("A"));
       },
       {{0.31, {"A finished"}}}},
      {"the view goes away",
       [&] {
         // Leaves other_ null for the next reset(). The completion must still arrive, although the
         // test has let go of its view.
         View::animateWithDuration(0.3, fade(other_.get(), 0), note("A"));
         other_->removeFromSuperview();
         other_.reset();
       },
       {{0, {"A cut"}}}},
      {"transition",
       [&] {
         View::transitionWithView(view_.get(), 0.3, ViewAnimationOptionTransitionCrossDissolve, fade(view_.get(), 0.5),
                                  note("T"));
       },
       {{0.29, {}}, {0.02, {"T finished"}}}},
      {"transition of no time",
       [&] {
         // A null body is accepted, and the completion is still told.
         View::transitionWithView(view_.get(), 0, ViewAnimationOptionTransitionFlipFromRight, nullptr, note("T"));
       },
       {{0, {"T finished"}}}},
      {"without animation, nested blocks too",
       [&] { View::performWithoutAnimation([&] { View::animateWithDuration(0.3, fade(view_.get(), 0), note("A")); }); },
       {{0, {"A finished"}}}},
      {"transaction with nothing added: the next turn",
       [&] {
         CATransaction::begin();
         CATransaction::setCompletionBlock(done("T"));
         CATransaction::commit();
       },
       {{0, {"T"}}}},
      {"transaction: waits for the animations added after its completion was set",
       [&] {
         // The first fade starts before the transaction, so T does not count it. T waits for A
         // alone, and is told ahead of A's own completion when both fall due in the same step.
         View::animateWithDuration(0.2, fade(other_.get(), 0), note("before"));
         CATransaction::begin();
         CATransaction::setCompletionBlock(done("T"));
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
         CATransaction::commit();
       },
       {{0.29, {"before finished"}}, {0.02, {"before finished", "T", "A finished"}}}},
      {"transaction: an inner transaction's animations count",
       [&] {
         CATransaction::begin();
         CATransaction::setCompletionBlock(done("T"));
         CATransaction::begin();
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
         CATransaction::commit();
         CATransaction::commit();
       },
       {{0.29, {}}, {0.02, {"T", "A finished"}}}},
      {"transaction: a removed animation counts as stopped",
       [&] {
         CATransaction::begin();
         CATransaction::setCompletionBlock(done("T"));
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
         CATransaction::commit();
         view_->layer()->removeAllAnimations();
       },
       {{0, {"T", "A cut"}}}},
      {"transaction: a second completion closes the first one's count",
       [&] {
         // Each completion counts the animations added between its own setting and the next one:
         // T1 waits for the 0.3 s fade, T2 for the 0.5 s one. The last step stands at 0.29 + 0.02
         // + 0.2 = 0.51 s.
         CATransaction::begin();
         CATransaction::setCompletionBlock(done("T1"));
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
         CATransaction::setCompletionBlock(done("T2"));
         View::animateWithDuration(0.5, fade(other_.get(), 0), nullptr);
         CATransaction::commit();
       },
       {{0.29, {}}, {0.02, {"T1", "A finished"}}, {0.2, {"T1", "A finished", "T2"}}}},
      {"the turn's implicit transaction",
       [&] {
         // There is no begin() here, so the completion goes to the transaction that the turn opens
         // by itself and commits at its end.
         CATransaction::setCompletionBlock(done("T"));
         View::animateWithDuration(0.3, fade(view_.get(), 0), note("A"));
       },
       {{0.29, {}}, {0.02, {"T", "A finished"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.start();
    // Even a zero duration or an empty body must not call back before the call returns, so callers
    // need not expect to be re-entered.
    EXPECT_TRUE(log_.empty()) << "never inside the call";
    for (const Step& step : c.steps) {
      if (step.advance > 0) {
        advance(step.advance);
      } else {
        runUntilIdle();
      }
      EXPECT_EQ(log_, step.log) << "after " << step.advance;
    }
    // Longer than any duration in the table, so a completion told a second time, or one that came
    // late, would show as an extra entry.
    advance(10);
    EXPECT_EQ(log_, c.steps.back().log) << "once";
  }
}

// The screen is still moving while a shown view animates; a hidden view, one inside a
// hidden view or one in no window moves nothing on screen, and a finished animation holds
// nothing.
TEST_F(ViewAnimationTest, OnlyAShownViewsAnimationKeepsTheScreenMoving) {
  struct Case {
    const char* name;
    bool hideView;
    bool hideParent;
    bool inWindow;
    bool moving;
  };
  const Case cases[] = {
      {"shown", false, false, true, true},
      {"hidden", true, false, true, false},
      {"inside a hidden view", false, true, true, false},
      {"in no window", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // The animated view is a child of view_, so hiding or removing view_ tests what the child
    // takes over from its ancestors while the child itself stays the same.
    auto child = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
    view_->addSubview(child);
    child->setHidden(c.hideView);
    view_->setHidden(c.hideParent);
    if (!c.inWindow) view_->removeFromSuperview();
    runUntilIdle();
    View::animateWithDuration(0.3, [&] { child->setAlpha(0); });
    EXPECT_EQ(FrameClock::shared().hasEndingAnimations(), c.moving);
    // Just past the 0.3 s. In the three cases where nothing moves, this checks that nothing starts
    // to count later.
    advance(0.31);
    EXPECT_FALSE(FrameClock::shared().hasEndingAnimations());
  }
}

// The screen is at rest only once a chain of animations has ended and every completion has
// run: a completion that starts the next animation keeps it moving.
TEST_F(ViewAnimationTest, TheScreenIsAtRestOnceTheLastCompletionHasRun) {
  auto child = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
  view_->addSubview(child);
  runUntilIdle();
  EXPECT_TRUE(FrameClock::shared().isAtRest());
  std::vector<std::string> done;
  // The second animation is started from inside the first one's completion. Were the clock to
  // report rest between the two, the loop below would stop early and "second" would be missing.
  View::animateWithDuration(
      0.2, [&] { child->setAlpha(0.5); },
      [&](bool) {
        done.push_back("first");
        View::animateWithDuration(
            0.3, [&] { child->setAlpha(0); }, [&](bool) { done.push_back("second"); });
      });
  // The chain lasts 0.2 + 0.3 = 0.5 s, which is 30 frames at 60 a second. The limit of 600 frames,
  // or 10 s, ends the loop if rest never comes.
  int frames = 0;
  while (!FrameClock::shared().isAtRest() && frames < 600) {
    advance(1.0 / 60);
    frames++;
  }
  EXPECT_THAT(done, ElementsAre("first", "second"));
  // Both lengths passed (a frame or two of slack for the ticks the ends fall between).
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 33);

  // A removed animation moves nothing, but its completion is still to be told.
  View::animateWithDuration(
      1, [&] { child->setAlpha(1); }, [&](bool finished) { done.push_back(finished ? "ended" : "removed"); });
  child->layer()->removeAllAnimations();
  EXPECT_FALSE(FrameClock::shared().hasEndingAnimations());
  EXPECT_FALSE(FrameClock::shared().isAtRest());
  runUntilIdle();
  EXPECT_TRUE(FrameClock::shared().isAtRest());
  EXPECT_THAT(done, ElementsAre("first", "second", "removed"));
}

// The expected values mirror each other: ease in at 0.25 s and ease out at 0.75 s add up to 100
// (9.35 + 90.65), as do the first and last values of ease in and out.
TEST_F(ViewAnimationTest, TheCurveOptionsShapeThePresentation) {
  struct Row {
    unsigned options;
    double at[3];  // x of the centre at 0.25, 0.5 and 0.75 s of a 1 s move from 0 to 100
  } rows[] = {
      {ViewAnimationOptionCurveEaseInOut, {12.9161939, 50.0000019, 87.0838078}},
      {ViewAnimationOptionCurveEaseIn, {9.3464654, 31.5356819, 62.1861875}},
      {ViewAnimationOptionCurveEaseOut, {37.8138138, 68.4643195, 90.6535353}},
      {ViewAnimationOptionCurveLinear, {25, 50, 75}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    reset();
    // Set outside any block, so it takes effect at once and gives the move its starting point at x
    // = 0.
    view_->setCenter({0, 50});
    View::animateWithDuration(
        1, 0, r.options,
        [&] {
          view_->setCenter({100, 50});
        },
        nullptr);
    EXPECT_EQ(view_->center().x, 100) << "the model changes at once";
    EXPECT_EQ(onScreen(view_.get())->position().x, 0);
    for (double x : r.at) {
      advance(0.25);
      EXPECT_NEAR(onScreen(view_.get())->position().x, x, 1e-5);
    }
  }
}

// The centre goes from (50, 50) to (200, 200) and the size from 100 to 200. Halfway, the centre is
// at 125 and the size is 150, which puts the origin at 125 - 75 = 50. Were only one of the two
// animated, the frame on screen would jump.
TEST_F(ViewAnimationTest, AFrameChangeMovesBoundsAndPositionTogether) {
  View::animateWithDuration(
      1, 0, ViewAnimationOptionCurveLinear, [&] { view_->setFrame(CGRectMake(100, 100, 200, 200)); }, nullptr);
  EXPECT_THAT(view_->layer()->animationKeys(), ElementsAre("bounds", "position"));
  advance(0.5);
  EXPECT_EQ(onScreen(view_.get())->frame(), CGRectMake(50, 50, 150, 150));
  EXPECT_EQ(view_->frame(), CGRectMake(100, 100, 200, 200));
}

// The first move is stopped halfway: the screen shows x = 50 while the model already holds 100.
// The move back then starts at 50 with the option and at 100 without it, which the test reads
// before the clock moves again.
TEST_F(ViewAnimationTest, BeginningFromTheCurrentStateStartsFromWhatIsOnScreen) {
  for (bool current : {false, true}) {
    SCOPED_TRACE(current);
    reset();
    view_->setCenter({0, 50});
    View::animateWithDuration(
        1, 0, ViewAnimationOptionCurveLinear,
        [&] {
          view_->setCenter({100, 50});
        },
        nullptr);
    advance(0.5);
    unsigned options =
        ViewAnimationOptionCurveLinear | (current ? unsigned(ViewAnimationOptionBeginFromCurrentState) : 0u);
    View::animateWithDuration(
        1, 0, options,
        [&] {
          view_->setCenter({0, 50});
        },
        nullptr);
    EXPECT_EQ(onScreen(view_.get())->position().x, current ? 50 : 100) << "else from the old model value";
  }
}

TEST_F(ViewAnimationTest, KeyframesMoveStraightFromOneToTheNextAndHoldBetween) {
  view_->setCenter({0, 50});
  View::animateKeyframesWithDuration(
      1, 0, 0,
      [&] {
        view_->setCenter({100, 50});  // over the whole time
        View::addKeyframeWithRelativeStartTime(0.2, 0.3, [&] { view_->setAlpha(0); });
        View::addKeyframeWithRelativeStartTime(0.5, 0.25, [&] { view_->setAlpha(0.5); });
      },
      nullptr);
  // The model takes the value of the last keyframe at once, before the clock moves.
  EXPECT_FLOAT_EQ(view_->alpha(), 0.5);
  struct Sample {
    double at, alpha, x;
  } samples[] = {{0.1, 1, 10}, {0.35, 0.5, 35}, {0.5, 0, 50}, {0.625, 0.25, 62.5}, {0.9, 0.5, 90}};
  double now = 0;
  for (const Sample& s : samples) {
    // Sample times are absolute but advance() takes a difference, so the last time is subtracted:
    // from 0.1 to 0.35 is a step of 0.25.
    advance(s.at - now);
    now = s.at;
    EXPECT_NEAR(onScreen(view_.get())->opacity(), s.alpha, 1e-6) << "at " << s.at;
    EXPECT_NEAR(onScreen(view_.get())->position().x, s.x, 1e-6) << "at " << s.at;
  }
}

TEST_F(ViewAnimationTest, TouchesPassAnAnimatingViewUnlessTheBlockAllowsThem) {
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    reset();
    unsigned options = allow ? unsigned(ViewAnimationOptionAllowUserInteraction) : 0u;
    View::animateWithDuration(
        0.5, 0, options, [&] { view_->setAlpha(0.9); }, nullptr);
    // The point lies inside view_. Without the option the touch falls through to the window behind
    // it for as long as the fade runs.
    EXPECT_EQ(sdk_test::viewAt({50, 50}), allow ? view_.get() : static_cast<View*>(scene_.window()));
    advance(0.5);
    EXPECT_EQ(sdk_test::viewAt({50, 50}), view_.get()) << "once it has ended";
  }
}

// Lays its one subview out to fill its width.
class FillingView : public View {
 public:
  using View::View;
  // The frame is set here and not in the animation body, so whether the child animates depends on
  // when layout runs. The duration is recorded to show which transaction that was.
  void layoutSubviews() override {
    if (!subviews().empty()) subviews()[0]->setFrame(CGRectMake(0, 0, bounds().size.width, 10));
    durationInLayout = CATransaction::animationDuration();
  }
  double durationInLayout = 0;
};

TEST_F(ViewAnimationTest, TheLayoutOptionAnimatesTheLayoutTheBodyCauses) {
  for (bool layoutInBody : {false, true}) {
    SCOPED_TRACE(layoutInBody);
    reset();
    auto parent = std::make_shared<FillingView>(CGRectMake(0, 0, 100, 100));
    auto child = std::make_shared<View>();
    parent->addSubview(child);
    scene_.window()->addSubview(parent);
    // Lays the child out at width 100 first, so that the change under test is a real one, from 100
    // to 200.
    runUntilIdle();
    // With the option, layout runs inside the block and sees its 0.5 s. Without it, layout waits
    // for runUntilIdle() below, after the block has ended, and sees the default 0.25 s, so the
    // child jumps.
    unsigned options = layoutInBody ? unsigned(ViewAnimationOptionLayoutSubviews) : 0u;
    View::animateWithDuration(
        0.5, 0, options, [&] { parent->setBounds(CGRectMake(0, 0, 200, 100)); }, nullptr);
    runUntilIdle();
    EXPECT_EQ(child->frame().size.width, 200) << "laid out either way";
    EXPECT_EQ(child->layer()->animationForKey("bounds") != nullptr, layoutInBody);
    EXPECT_EQ(parent->durationInLayout, layoutInBody ? 0.5 : 0.25) << "the transaction of the body, or none";
  }
}

// By default only the transition itself is added, and the body's change shows at once: 0.5 with no
// time passed. With animated content allowed, the fade becomes an animation of its own beside the
// transition, so the screen still shows its starting value of 1.
TEST_F(ViewAnimationTest, ATransitionKeepsTimeWhileItsBodyChangesAtOnce) {
  View::transitionWithView(
      view_.get(), 0.3, ViewAnimationOptionTransitionCrossDissolve, [&] { view_->setAlpha(0.5); }, nullptr);
  EXPECT_THAT(view_->layer()->animationKeys(), ElementsAre(kCATransition));
  EXPECT_FLOAT_EQ(onScreen(view_.get())->opacity(), 0.5);

  View::transitionWithView(
      other_.get(), 0.3, ViewAnimationOptionTransitionCrossDissolve | ViewAnimationOptionAllowAnimatedContent,
      [&] { other_->setAlpha(0.5); }, nullptr);
  EXPECT_THAT(other_->layer()->animationKeys(), ElementsAre(kCATransition, "opacity"));
  EXPECT_FLOAT_EQ(onScreen(other_.get())->opacity(), 1) << "animated content moves";
}

TEST_F(ViewAnimationTest, TheTransactionCarriesTheTimingOfTheBlock) {
  EXPECT_EQ(CATransaction::animationDuration(), 0.25);
  EXPECT_EQ(CATransaction::animationTimingFunction(), nullptr);
  View::animateWithDuration(
      0.3, 0, ViewAnimationOptionCurveEaseOut,
      [] {
        EXPECT_EQ(CATransaction::animationDuration(), 0.3);
        float p[2];
        // Index 2 is the second of the two inner control points of the Bezier curve. The call
        // fills both floats, x and then y.
        CATransaction::animationTimingFunction()->getControlPointAtIndex(2, p);
        EXPECT_FLOAT_EQ(p[0], 0.58f) << "ease out";
        // A keyframe's duration is its share of the keyframe block's own time: 0.25 of 2 s is 0.5
        // s. The 0.3 s of the outer block does not apply here, unlike in the plain nested block
        // below.
        View::animateKeyframesWithDuration(
            2, 0, 0,
            [] {
              View::addKeyframeWithRelativeStartTime(0.5, 0.25,
                                                     [] { EXPECT_EQ(CATransaction::animationDuration(), 0.5); });
            },
            nullptr);
        View::animateWithDuration(0, [] { EXPECT_EQ(CATransaction::animationDuration(), 0.3) << "inherited"; });
      },
      nullptr);
  View::animateWithDuration(0, [] { EXPECT_EQ(CATransaction::animationDuration(), 0.25) << "nothing animates"; });
}

// Goes through the levels a setting can come from: a transaction within a body, one within that, a
// block within a transaction, and the turn itself. Each setting must end with its own level.
TEST_F(ViewAnimationTest, TransactionsNestAndTheirSettingsReachTheBlocks) {
  View::animateWithDuration(0.3, [&] {
    CATransaction::begin();
    CATransaction::setAnimationDuration(2);
    CATransaction::setDisableActions(true);
    EXPECT_EQ(CATransaction::animationDuration(), 2) << "set inside the body";
    EXPECT_NE(CATransaction::animationTimingFunction(), nullptr) << "the block's curve, not set here";
    view_->setAlpha(0);
    CATransaction::begin();
    EXPECT_TRUE(CATransaction::disableActions()) << "inherited";
    // Holds for the inner transaction only, so the move animates while the fade set just before,
    // in the outer one, does not.
    CATransaction::setDisableActions(false);
    view_->setCenter({200, 200});
    CATransaction::commit();
    CATransaction::commit();
    EXPECT_EQ(CATransaction::animationDuration(), 0.3) << "the block's again";
    other_->setAlpha(0);
  });
  EXPECT_THAT(view_->layer()->animationKeys(), ElementsAre("position")) << "the fade had its actions disabled";
  EXPECT_EQ(view_->alpha(), 0);
  EXPECT_THAT(other_->layer()->animationKeys(), ElementsAre("opacity"));

  CATransaction::begin();
  CATransaction::setDisableActions(true);
  View::animateWithDuration(0.3, [&] { other_->setCenter({10, 10}); });
  CATransaction::commit();
  EXPECT_EQ(other_->layer()->animationForKey("position"), nullptr) << "a block inside a disabling transaction";
  EXPECT_FALSE(CATransaction::disableActions());

  CATransaction::setAnimationDuration(1.5);
  EXPECT_EQ(CATransaction::animationDuration(), 1.5) << "the turn's implicit transaction";
  runUntilIdle();
  EXPECT_EQ(CATransaction::animationDuration(), 0.25) << "committed at the end of the turn";

  std::vector<std::string> lines;
  // The sink holds a reference to a local vector, so it must be taken away before the test ends.
  // That is done ahead of the ASSERT, which returns from the test when it fails.
  Log::setSink([&](const std::string& line) { lines.push_back(line); });
  CATransaction::commit();
  // The body leaves its transaction open. The block closes it and logs the fact, so it cannot pass
  // its settings on to later code.
  View::animateWithDuration(0.3, [] { CATransaction::begin(); });
  Log::setSink(nullptr);
  // An ASSERT and not an EXPECT, because the lines below index into the vector.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("commit without a begin"));
  EXPECT_THAT(lines[1], HasSubstr("not committed"));
  EXPECT_EQ(CATransaction::animationDuration(), 0.25) << "the body's open transaction ended with it";
}

TEST_F(ViewAnimationTest, NestedBlocksMayOverrideTheInheritedTimingOrAnimateNothing) {
  view_->setCenter({0, 50});
  other_->setCenter({0, 250});
  View::animateWithDuration(0.4, [&] {
    // With both override options the block keeps its own second and straight line: x is 20 at 0.2
    // s and 50 at 0.5 s.
    View::animateWithDuration(
        1, 0,
        ViewAnimationOptionOverrideInheritedDuration | ViewAnimationOptionOverrideInheritedCurve |
            ViewAnimationOptionCurveLinear,
        [&] {
          view_->setCenter({100, 50});
        },
        nullptr);
    // Asks for the same second and straight line without the override options, so it gets the
    // outer 0.4 s and curve: x is 50 at 0.2 s, the midpoint of an even curve, and 100 by 0.5 s.
    View::animateWithDuration(
        1, 0, ViewAnimationOptionCurveLinear,
        [&] {
          other_->setCenter({100, 250});
        },
        nullptr);
    View::performWithoutAnimation([&] { view_->setAlpha(0.5); });
  });
  EXPECT_THAT(view_->layer()->animationKeys(), ElementsAre("position")) << "the fade happened at once";
  advance(0.2);
  EXPECT_NEAR(onScreen(view_.get())->position().x, 20, 1e-4) << "its own second, in a straight line";
  EXPECT_NEAR(onScreen(other_.get())->position().x, 50, 1e-5) << "the outer 0.4 s, eased in and out";
  advance(0.3);
  EXPECT_NEAR(onScreen(view_.get())->position().x, 50, 1e-4);
  EXPECT_EQ(onScreen(other_.get())->position().x, 100);
}

}  // namespace
}  // namespace sdk
