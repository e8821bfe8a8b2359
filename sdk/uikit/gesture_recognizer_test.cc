// Gesture recognizers on virtual time, driven by the touch helpers: which recognizer wins
// a gesture, what the views get of the touches, and what each recognizer measures.
#include "sdk/uikit/gesture_recognizer.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/button.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using sdk_test::advance;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using State = GestureRecognizerState;

// Recognized has the same value as Ended, so a recognized tap is written as "ended" and needs no
// case of its own.
const char* StateName(State s) {
  switch (s) {
    case State::Possible: return "possible";
    case State::Began: return "began";
    case State::Changed: return "changed";
    case State::Ended: return "ended";
    case State::Cancelled: return "cancelled";
    case State::Failed: return "failed";
  }
  return "?";
}

// One log for the recognizers' actions and the views' touches, in the order they came;
// a run of the same line is written once.
struct Log {
  // Compares with the last line alone. Ten moves of one pan leave a single "changed" line, but two
  // pans taking turns leave all twenty, because no line equals the one before it.
  void add(const std::string& line) {
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// Writes one line per call, however many touches the call carries, and does not call the base
// methods, so the touches go no further up from here. The log is borrowed and has to outlive the
// calls.
class RecordingView : public View {
 public:
  RecordingView(const CGRect& frame, std::string name, Log* log) : View(frame), name_(std::move(name)), log_(log) {}
  void touchesBegan(const TouchSet&, Event*) override { log_->add(name_ + " began"); }
  void touchesMoved(const TouchSet&, Event*) override { log_->add(name_ + " moved"); }
  void touchesEnded(const TouchSet&, Event*) override { log_->add(name_ + " ended"); }
  void touchesCancelled(const TouchSet&, Event*) override { log_->add(name_ + " cancelled"); }

 private:
  std::string name_;
  Log* log_;
};

// A delegate answering from blocks (null block: the default answer).
class BlockDelegate : public GestureRecognizerDelegate {
 public:
  // The blocks are looked up at each question, so a test can swap them between two gestures
  // without setting a new delegate.
  bool gestureRecognizerShouldBegin(GestureRecognizer* g) override { return shouldBegin ? shouldBegin(g) : true; }
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer* g,
                                                                           GestureRecognizer* other) override {
    return simultaneous ? simultaneous(g, other) : false;
  }
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer* g, Touch* t) override {
    return receive ? receive(g, t) : true;
  }
  std::function<bool(GestureRecognizer*)> shouldBegin;
  std::function<bool(GestureRecognizer*, GestureRecognizer*)> simultaneous;
  std::function<bool(GestureRecognizer*, Touch*)> receive;
};

class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The view sits at the window's origin, so a point reads the same in window and view
    // coordinates.
    pad_ = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 480), "view", &log_);
    scene_.window()->addSubview(pad_);
  }

  // A recognizer on the view whose actions write "name state".
  template <typename R>
  std::shared_ptr<R> add(const std::string& name, View* view = nullptr) {
    // Recognizers of one view see a touch in the order they were added, so the order of the add
    // calls in a test can decide the winner and the order of the log.
    auto g = std::make_shared<R>();
    g->addTarget(this, [this, name](GestureRecognizer* r) { log_.add(name + " " + StateName(r->state())); });
    (view ? view : pad_.get())->addGestureRecognizer(g);
    return g;
  }

  sdk_test::TestScene scene_;
  Log log_;
  std::shared_ptr<RecordingView> pad_;
};

// The centre of the 320 by 480 view.
const CGPoint kMiddle{160, 240};

// --- Who wins ---

TEST_F(GestureTest, TapDoubleTapLongPressAndPanOnOneView) {
  // Four recognizers compete for the same touches. Each row performs one gesture and lists the
  // whole log, so a recognizer that loses shows by its absence. Only the single tap is told to
  // wait for another one.
  auto single = add<TapGestureRecognizer>("tap");
  auto twice = add<TapGestureRecognizer>("double");
  twice->setNumberOfTapsRequired(2);
  single->requireGestureRecognizerToFail(twice);
  add<LongPressGestureRecognizer>("long");
  add<PanGestureRecognizer>("pan");

  struct Row {
    const char* gesture;
    std::function<void()> perform;
    std::vector<std::string> log;
  } rows[] = {
      {"one tap: the single tap waits for the double tap to fail",
       [] {
         sdk_test::tap(kMiddle);
         // The double tap gives up after kMultiTapInterval (0.35 seconds), so half a second is
         // enough for the single tap to end. Until then the view's end is held back, and the tap
         // then turns it into a cancellation.
         advance(0.5);
       },
       {"view began", "tap ended", "view cancelled"}},
      {"two quick taps",
       [] {
         sdk_test::tap(kMiddle);
         // The second tap lands 5 points from the first (4 across, 3 down), near enough to count
         // on from it; the next row uses 30 points, which is too far.
         sdk_test::tap({kMiddle.x + 4, kMiddle.y + 3});
         advance(0.5);
       },
       {"view began", "double ended", "view cancelled"}},
      {"two taps too far apart: two single taps",
       [] {
         sdk_test::tap(kMiddle);
         sdk_test::tap({kMiddle.x + 30, kMiddle.y});
         advance(0.5);
       },
       {"view began", "tap ended", "view cancelled", "view began", "tap ended", "view cancelled"}},
      {"two taps too slow: two single taps",
       [] {
         sdk_test::tap(kMiddle);
         // 0.4 seconds is past the 0.35 allowed between taps, so the double tap has failed and the
         // first single tap has ended before the second finger goes down.
         advance(0.4);
         sdk_test::tap(kMiddle);
         advance(0.5);
       },
       {"view began", "tap ended", "view cancelled", "view began", "tap ended", "view cancelled"}},
      {"a press held",
       [] { sdk_test::longPress(kMiddle, 0.7); },
       {"view began", "long began", "view cancelled", "long ended"}},
      {"a press held, then dragged",
       [] {
         sdk_test::touchDown(0, kMiddle);
         // The press begins while the finger rests here, so the 40-point move that follows is a
         // change of the press and does not make it fail or start the pan.
         advance(0.6);
         sdk_test::touchMove(0, {kMiddle.x + 40, kMiddle.y});
         sdk_test::touchUp(0, {kMiddle.x + 40, kMiddle.y});
       },
       {"view began", "long began", "view cancelled", "long changed", "long ended"}},
      {"a drag",
       [] {
         // At 60 frames a second this is 18 moves of about 5.6 points. The first is too short to
         // begin the pan, so the view still gets a move before it is cancelled.
         sdk_test::drag({kMiddle, {kMiddle.x + 100, kMiddle.y}}, 0.3);
       },
       {"view began", "view moved", "pan began", "view cancelled", "pan changed", "pan ended"}},
      {"a short wiggle within the slop is a tap",
       [] {
         // Ten points is exactly kTapSlop, the furthest a finger may move and still tap.
         sdk_test::drag({kMiddle, {kMiddle.x + 10, kMiddle.y}}, 0.1);
         advance(0.5);
       },
       {"view began", "view moved", "tap ended", "view cancelled"}},
  };
  for (const Row& row : rows) {
    // The recognizers live on from row to row; the log alone starts empty. A gesture therefore has
    // to be finished, its waits included, before the next row.
    log_.lines.clear();
    row.perform();
    EXPECT_THAT(log_.lines, ElementsAreArray(row.log)) << row.gesture;
  }
}

TEST_F(GestureTest, RequireToFailWaitsOnlyForARecognizerThatTakesPart) {
  // Both are single taps, which end at the lift, so these checks need no time to pass.
  auto first = add<TapGestureRecognizer>("first");
  auto second = add<TapGestureRecognizer>("second");
  second->requireGestureRecognizerToFail(first);
  // Both see the tap: the first wins, the second fails with it.
  sdk_test::tap(kMiddle);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "first ended", "view cancelled"));

  // The first takes no touches: the second does not wait for it.
  auto delegate = std::make_shared<BlockDelegate>();
  delegate->receive = [&](GestureRecognizer* g, Touch*) { return g != first.get(); };
  // The recognizer holds its delegate weakly; the local pointer keeps it alive for the rest of the
  // test.
  first->setDelegate(delegate);
  log_.lines.clear();
  sdk_test::tap(kMiddle);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "second ended", "view cancelled"));

  // The first sees the touch but its delegate refuses it: the second goes on after it.
  delegate->receive = nullptr;
  // With the receive block gone the first recognizer takes the touch again and is refused only
  // when it would recognize. That refusal makes it fail, which is what the second is waiting for.
  delegate->shouldBegin = [&](GestureRecognizer* g) { return g != first.get(); };
  log_.lines.clear();
  sdk_test::tap(kMiddle);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "second ended", "view cancelled"));
}

TEST_F(GestureTest, SimultaneityIsAllowedByEitherDelegateAndRefusedOtherwise) {
  auto inner = std::make_shared<RecordingView>(CGRectMake(100, 100, 100, 100), "inner", &log_);
  pad_->addSubview(inner);
  auto innerPan = add<PanGestureRecognizer>("inner pan", inner.get());
  auto outerPan = add<PanGestureRecognizer>("outer pan");
  auto pinch = add<PinchGestureRecognizer>("pinch");
  // The finger goes down inside the inner view, which spans 100 to 200 both ways, and lifts at y
  // 250, below it. A touch stays with the view it went down in, so the inner pan follows it to the
  // end.
  auto drag = [] { sdk_test::drag({{150, 150}, {150, 250}}, 0.2); };

  // The hit view's recognizer comes first and wins.
  drag();
  EXPECT_THAT(log_.lines, ElementsAre("inner began", "inner moved", "inner pan began", "inner cancelled",
                                      "inner pan changed", "inner pan ended"));

  // One recognizer has the delegate in each pass and the other has none, so a single yes must be
  // enough. The delegate lives for one pass, as the recognizers hold it weakly.
  for (bool innerAsks : {true, false}) {
    auto delegate = std::make_shared<BlockDelegate>();
    delegate->simultaneous = [&](GestureRecognizer* g, GestureRecognizer* other) {
      // Says yes to the pair in either order, since the recognizer that is asked about may be
      // either of the two.
      return (g == innerPan.get() && other == outerPan.get()) || (g == outerPan.get() && other == innerPan.get());
    };
    (innerAsks ? innerPan : outerPan)->setDelegate(delegate);
    (innerAsks ? outerPan : innerPan)->setDelegate(std::weak_ptr<GestureRecognizerDelegate>());
    log_.lines.clear();
    drag();
    // Both follow every move, in turn.
    std::vector<std::string> expected = {"inner began", "inner moved", "inner pan began", "inner cancelled",
                                         "outer pan began"};
    // The drag makes 12 moves of about 8.3 points in 0.2 seconds. The first reaches the view, the
    // second begins both pans, and the remaining 10 are changes. The names alternate, so the log
    // merges none of them.
    for (int i = 0; i < 10; i++) {
      expected.push_back("inner pan changed");
      expected.push_back("outer pan changed");
    }
    expected.push_back("inner pan ended");
    expected.push_back("outer pan ended");
    EXPECT_THAT(log_.lines, ElementsAreArray(expected))
        << (innerAsks ? "the inner delegate allows" : "the outer delegate allows");
  }
  // A recognizer that failed or ended is also reset to possible after the lift, so this check
  // alone says little; the expected logs above, which hold no pinch line, show that it did not
  // begin.
  EXPECT_EQ(pinch->state(), State::Possible) << "one finger never pinches";
}

TEST_F(GestureTest, AButtonKeepsItsTapFromATapRecognizerAbove) {
  auto button = std::make_shared<Button>(CGRectMake(20, 20, 100, 44));
  pad_->addSubview(button);
  int taps = 0;
  button->addTarget(
      this, [&](Control*) { taps++; }, ControlEventTouchUpInside);
  add<TapGestureRecognizer>("tap");
  auto twice = add<TapGestureRecognizer>("double");
  // No failure requirement links these two, so a single tap on the view itself ends at the lift
  // without waiting for the double tap.
  twice->setNumberOfTapsRequired(2);

  sdk_test::tap({50, 40});
  // The double tap recognizer holds back the button's touch end until it fails, so the button
  // counts its tap only after this wait.
  advance(0.5);
  EXPECT_EQ(taps, 1) << "the button had the tap";
  // The button refuses the single tap from above and keeps the touches to itself, so neither a
  // recognizer nor the view writes a line.
  EXPECT_THAT(log_.lines, ElementsAre());

  sdk_test::tap({200, 300});
  advance(0.5);
  EXPECT_EQ(taps, 1);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "tap ended", "view cancelled"));

  // A double tap is no single tap: the recognizer takes it from the button.
  log_.lines.clear();
  sdk_test::tap({50, 40});
  sdk_test::tap({50, 40});
  advance(0.5);
  // The first lift was still held back when the double tap was recognized, so the button is
  // cancelled for both touches and its count stays at 1.
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_THAT(log_.lines, ElementsAre("double ended"));

  // A disabled button keeps nothing.
  button->setEnabled(false);
  log_.lines.clear();
  sdk_test::tap({50, 40});
  advance(0.5);
  EXPECT_EQ(taps, 1);
  // The view lines come from pad_, which got nothing of the touches while the button was enabled.
  EXPECT_THAT(log_.lines, ElementsAre("view began", "tap ended", "view cancelled"))
      << "the disabled button passed its touches up the chain";
}

// The rows at 19, 20 and 21 points pin down the limit: a start 20 points from the edge still
// counts and 21 does not. The others start near enough but move along the edge, or start at an
// edge that was not asked for.
TEST_F(GestureTest, AScreenEdgePanStartsOnlyNearItsEdgeAndGoingAway) {
  auto edge = add<ScreenEdgePanGestureRecognizer>("edge");
  edge->setEdges(RectEdgeLeft);
  struct Row {
    const char* gesture;
    std::function<void()> perform;
    bool began;
  } rows[] = {
      {"from 19 pt",
       [] {
         sdk_test::edgePan(RectEdgeLeft, {19, 200}, 100, 0.3);
       },
       true},
      {"from 20 pt",
       [] {
         sdk_test::edgePan(RectEdgeLeft, {20, 200}, 100, 0.3);
       },
       true},
      {"from 21 pt",
       [] {
         sdk_test::edgePan(RectEdgeLeft, {21, 200}, 100, 0.3);
       },
       false},
      {"near the edge but along it",
       [] {
         sdk_test::drag({{5, 200}, {5, 300}}, 0.3);
       },
       false},
      {"near the right edge",
       [] {
         // x 310 is 10 points from the right side of the 320-point view, near enough, but only the
         // left edge is set at this time.
         sdk_test::edgePan(RectEdgeRight, {310, 200}, 100, 0.3);
       },
       false},
  };
  for (const Row& row : rows) {
    log_.lines.clear();
    row.perform();
    bool began = std::find(log_.lines.begin(), log_.lines.end(), "edge began") != log_.lines.end();
    EXPECT_EQ(began, row.began) << row.gesture;
    // The end is checked just for the rows that began; otherwise the last line belongs to the
    // view.
    if (row.began) {
      EXPECT_EQ(log_.lines.back(), "edge ended") << row.gesture;
    }
  }
  edge->setEdges(RectEdgeLeft | RectEdgeRight);
  log_.lines.clear();
  // The same gesture as the refused last row, now accepted because the right edge has been added.
  sdk_test::edgePan(RectEdgeRight, {310, 200}, 100, 0.3);
  EXPECT_EQ(log_.lines.back(), "edge ended");
}

// --- What the views get ---

TEST_F(GestureTest, TouchesAreDelayedAndCancelledAsTheRecognizersSay) {
  // One tap recognizer runs through combinations of its three settings. The row's log shows both
  // what the view gets and whether it comes before or after the tap's action.
  auto tap = add<TapGestureRecognizer>("tap");
  struct Row {
    const char* what;
    bool delaysBegan, delaysEnded, cancels;
    bool drag;  // else a tap
    std::vector<std::string> log;
  } rows[] = {
      {"a tap cancels the view's touches", false, true, true, false, {"view began", "tap ended", "view cancelled"}},
      {"not cancelling: the view sees the whole tap",
       false,
       true,
       false,
       false,
       {"view began", "tap ended", "view ended"}},
      {"the beginning held back, then cancelled: nothing", true, true, true, false, {"tap ended"}},
      {"the beginning held back, the tap failed: all of it, in order",
       true,
       true,
       true,
       true,
       {"view began", "view moved", "view ended"}},
      {"held back and not cancelling: all of it once recognized",
       true,
       true,
       false,
       false,
       {"tap ended", "view began", "view ended"}},
  };
  for (const Row& row : rows) {
    // All three settings are written for each row, since the recognizer still carries those of the
    // row before.
    tap->setDelaysTouchesBegan(row.delaysBegan);
    tap->setDelaysTouchesEnded(row.delaysEnded);
    tap->setCancelsTouchesInView(row.cancels);
    log_.lines.clear();
    if (row.drag) {
      // Six moves of about 8.3 points: the second is some 16.7 points from the start, past the 10
      // allowed, so the tap fails and the view gets what was held and then the rest.
      sdk_test::drag({kMiddle, {kMiddle.x + 50, kMiddle.y}}, 0.1);
    } else {
      sdk_test::tap(kMiddle);
    }
    EXPECT_THAT(log_.lines, ElementsAreArray(row.log)) << row.what;
  }

  // A double tap that never comes holds the view's touch end until it fails.
  tap->setNumberOfTapsRequired(2);
  // delaysTouchesEnded is still true from the last row, and it is what holds the end back here;
  // the beginning goes straight to the view.
  tap->setDelaysTouchesBegan(false);
  tap->setCancelsTouchesInView(true);
  log_.lines.clear();
  sdk_test::tap(kMiddle);
  EXPECT_THAT(log_.lines, ElementsAre("view began"));
  // 0.3 seconds is short of the 0.35 in which a second tap may begin, so the end is still held.
  // The further 0.1 passes the limit, the double tap fails and the view gets its end.
  advance(0.3);
  EXPECT_THAT(log_.lines, ElementsAre("view began"));
  advance(0.1);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "view ended"));
  // Not held when the recognizer does not delay ends.
  tap->setDelaysTouchesEnded(false);
  log_.lines.clear();
  sdk_test::tap(kMiddle);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "view ended"));
  // Lets the wait for a second tap run out, so the recognizer is not left in the middle of a
  // gesture.
  advance(0.5);
}

// What the desktop asks before a release reaches a live page: whether a recognizer took the
// finger's touch from its view. A long press that began, cancelling touches in the view, did;
// one that does not cancel them, or a finger lifted before the press began, did not.
TEST_F(GestureTest, ARecognizedLongPressThatCancelsTouchesTakesTheTouchFromTheView) {
  auto press = add<LongPressGestureRecognizer>("press");
  Application* app = Application::shared();
  struct Row {
    const char* what;
    bool cancels;
    double held;
    bool taken;
  } rows[] = {
      {"held past the press, cancelling", true, 0.7, true},
      {"held past the press, not cancelling", false, 0.7, false},
      {"lifted before the press began", true, 0.2, false},
  };
  for (const Row& row : rows) {
    press->setCancelsTouchesInView(row.cancels);
    sdk_test::touchDown(0, kMiddle);
    // The 0 is the finger number used for touchDown. A touch that has just gone down still belongs
    // to its view, even with a recognizer watching it.
    EXPECT_FALSE(app->isTouchTakenFromView(0)) << row.what;
    advance(row.held);
    EXPECT_EQ(app->isTouchTakenFromView(0), row.taken) << row.what;
    sdk_test::touchUp(0, kMiddle);
    // The answer holds for a finger that is down: after the lift it is no again, also in the row
    // where the touch was taken.
    EXPECT_FALSE(app->isTouchTakenFromView(0)) << row.what << ": the finger is up";
    advance(0.5);
  }
}

TEST_F(GestureTest, ARecognizerRemovedInItsOwnActionLetsGo) {
  // The test keeps its own pointers to both recognizers, so the pan can still be asked for its
  // view and state after the view has let it go.
  auto pan = std::make_shared<PanGestureRecognizer>();
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->requireGestureRecognizerToFail(pan);
  int pans = 0;
  pan->addTarget(this, [&](GestureRecognizer* g) {
    log_.add(std::string("pan ") + StateName(g->state()));
    pans++;
    // Runs inside the recognizer's own action, at the change to began; the rest of the drag then
    // goes on without it.
    pad_->removeGestureRecognizer(g);
  });
  tap->addTarget(this, [&](GestureRecognizer* g) { log_.add(std::string("tap ") + StateName(g->state())); });
  pad_->addGestureRecognizer(pan);
  pad_->addGestureRecognizer(tap);
  sdk_test::drag({kMiddle, {kMiddle.x + 100, kMiddle.y}}, 0.3);
  EXPECT_EQ(pans, 1) << "no change after its removal";
  EXPECT_EQ(pan->view(), nullptr);
  EXPECT_EQ(pan->state(), State::Possible);
  // The log ends with the cancellation: the pan writes no "cancelled" of its own, and the view
  // does not get its touch back although the recognizer that took it has gone.
  EXPECT_THAT(log_.lines, ElementsAre("view began", "view moved", "pan began", "view cancelled"));
  EXPECT_EQ(pad_->gestureRecognizers().size(), 1u);

  // A tap waiting for a recognizer that leaves goes on at once.
  auto twice = add<TapGestureRecognizer>("double");
  twice->setNumberOfTapsRequired(2);
  // The tap now names two recognizers to wait for, but the pan is off the view and takes no part,
  // so the double tap alone holds it up.
  tap->requireGestureRecognizerToFail(twice);
  log_.lines.clear();
  sdk_test::tap(kMiddle);
  EXPECT_THAT(log_.lines, ElementsAre("view began"));
  // No time has passed since the lift, so the double tap is still possible and its removal alone
  // lets the tap end. This happens outside a touch event, so the change takes place at once.
  pad_->removeGestureRecognizer(twice.get());
  EXPECT_THAT(log_.lines, ElementsAre("view began", "tap ended", "view cancelled"));
}

TEST_F(GestureTest, DisablingARecognizerMidGestureCancelsIt) {
  auto pan = add<PanGestureRecognizer>("pan");
  sdk_test::touchDown(0, kMiddle);
  // Thirty points in one step is enough to begin the pan. Recognizers see a move before the view
  // does, so the view is cancelled without having logged a move.
  sdk_test::touchMove(0, {kMiddle.x, kMiddle.y + 30});
  sdk_test::touchMove(0, {kMiddle.x, kMiddle.y + 40});
  // The pan has begun, so disabling it cancels it at once. The last move and the lift that follow
  // add nothing to the log: the pan is over and the view has already lost the touch.
  pan->setEnabled(false);
  sdk_test::touchMove(0, {kMiddle.x, kMiddle.y + 50});
  sdk_test::touchUp(0, {kMiddle.x, kMiddle.y + 50});
  EXPECT_THAT(log_.lines, ElementsAre("view began", "pan began", "view cancelled", "pan changed", "pan cancelled"));
  log_.lines.clear();
  sdk_test::drag({kMiddle, {kMiddle.x, kMiddle.y + 50}}, 0.1);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "view moved", "view ended")) << "disabled: it sees nothing";
}

// --- What they measure ---

TEST_F(GestureTest, APanMeasuresTranslationAndVelocityInTheViewAsked) {
  auto pan = add<PanGestureRecognizer>("pan");
  auto scaled = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  // One point of the scaled view covers two of pad_, so the same finger movement measures half as
  // much in it.
  scaled->setTransform(CGAffineTransformMakeScale(2, 2));
  pad_->addSubview(scaled);
  // Keeps the scaled view out of hit testing, so touches that go down over it belong to pad_.
  scaled->setUserInteractionEnabled(false);
  CGPoint translation, velocity, scaledTranslation;
  // A tag of its own tells this action apart from the logging one, which add registered under the
  // test itself.
  pan->addTarget(&translation, [&](GestureRecognizer*) {
    translation = pan->translationInView(pad_.get());
    scaledTranslation = pan->translationInView(scaled.get());
    velocity = pan->velocityInView(pad_.get());
  });
  // 120 points in 30 frames (half a second): 240 points a second.
  sdk_test::drag({{100, 100}, {100, 220}}, 0.5);
  // The translation counts from where the finger went down, so the points moved before the pan
  // began are part of the 120.
  EXPECT_NEAR(translation.y, 120, 1e-9);
  EXPECT_NEAR(scaledTranslation.y, 60, 1e-9) << "in the scaled view's points";
  // The last tenth of a second is 6 frames: five moves of 4 points and the still frame of the
  // lift. That is 20 points in 0.1 seconds, or 200 a second, five sixths of 240.
  EXPECT_NEAR(velocity.y, 240 * 5.0 / 6, 1e-6) << "the lift a frame after the last move slows the last tenth";
  EXPECT_NEAR(velocity.x, 0, 1e-9);

  // The translation reset midway: it counts from there.
  sdk_test::touchDown(0, {100, 100});
  sdk_test::touchMove(0, {100, 130});
  // Replaces the 30 points moved so far with (5, 0). The next move, from y 130 to 150, adds 20,
  // which gives (5, 20).
  pan->setTranslationInView({5, 0}, pad_.get());
  sdk_test::touchMove(0, {100, 150});
  EXPECT_NEAR(translation.x, 5, 1e-9);
  EXPECT_NEAR(translation.y, 20, 1e-9);
  sdk_test::touchUp(0, {100, 150});
}

TEST_F(GestureTest, APinchMeasuresItsScale) {
  auto pinch = add<PinchGestureRecognizer>("pinch");
  double scale = 0, velocity = 0;
  pinch->addTarget(&scale, [&](GestureRecognizer*) {
    scale = pinch->scale();
    velocity = pinch->velocity();
  });
  sdk_test::pinch(kMiddle, 100, 200, 0.5);
  EXPECT_THAT(log_.lines,
              ElementsAre("view began", "view moved", "pinch began", "view cancelled", "pinch changed", "pinch ended"));
  // The fingers go from 100 to 200 points apart, so the scale is 200 / 100 = 2.
  EXPECT_NEAR(scale, 2, 1e-9);
  EXPECT_GT(velocity, 0);
  // The fingers move evenly about kMiddle, so their centroid stays at x 160, and it can still be
  // asked for after both have lifted.
  EXPECT_NEAR(pinch->locationInView(pad_.get()).x, kMiddle.x, 1e-9);

  // Two fingers that hardly move: no pinch; a pinch with one finger: none.
  log_.lines.clear();
  // The fingers part by 8 points in all, which is too little for a pinch. This gesture accounts
  // for the first three lines below and the one-finger drag for the other three.
  sdk_test::pinch(kMiddle, 100, 108, 0.2);
  sdk_test::drag({kMiddle, {kMiddle.x + 100, kMiddle.y}}, 0.2);
  EXPECT_THAT(log_.lines,
              ElementsAre("view began", "view moved", "view ended", "view began", "view moved", "view ended"));
}

TEST_F(GestureTest, ALongPressMayNeedTapsFirstAndMayBeginAtOnce) {
  auto zoom = add<LongPressGestureRecognizer>("zoom");
  // One tap has to come first, and with a minimum duration of 0 the press then begins as soon as
  // the finger goes down. It neither cancels touches nor delays their ends, so the view logs the
  // whole gesture too.
  zoom->setNumberOfTapsRequired(1);
  zoom->setMinimumPressDuration(0);
  zoom->setCancelsTouchesInView(false);
  zoom->setDelaysTouchesEnded(false);
  // A press alone is no tap and press.
  sdk_test::longPress(kMiddle, 0.2);
  // Longer than kMultiTapInterval, so the gesture that follows starts afresh.
  advance(0.5);
  EXPECT_THAT(log_.lines, ElementsAre("view began", "view ended"));
  // A tap, then a finger that goes down and moves.
  log_.lines.clear();
  sdk_test::tap(kMiddle);
  // Goes down right after the tap, with no wait between, so it counts on from it.
  sdk_test::touchDown(0, kMiddle);
  sdk_test::touchMove(0, {kMiddle.x, kMiddle.y - 30});
  sdk_test::touchUp(0, {kMiddle.x, kMiddle.y - 30});
  // "zoom began" stands before the second "view began" because the recognizer sees the touch first
  // and its action runs before the view is told. The same order holds for the move and the lift.
  EXPECT_THAT(log_.lines, ElementsAre("view began", "view ended", "zoom began", "view began", "zoom changed",
                                      "view moved", "zoom ended", "view ended"));
  // Asked after the lift, the location is still the place where the finger left the screen.
  EXPECT_NEAR(zoom->locationInView(pad_.get()).y, kMiddle.y - 30, 1e-9);
}

}  // namespace
}  // namespace sdk
