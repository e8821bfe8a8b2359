/*
 * Two state machines turn touch callbacks and a main-loop timer into gesture states. Each counts
 * finished taps and flags whether fingers are down; a touch either advances these or sets Failed.
 * Each has one timer slot: the tap uses it for the gap between taps, the long press for that gap
 * and for the hold, so a new touch sequence stops the old wait first. reset() clears the counters
 * and the timer.
 */
#include "sdk/uikit/tap_gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/event.h"

namespace sdk {
namespace {

CGFloat Distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A timer on the main loop in the common modes (gestures go on while a scroll view
// tracks) that calls `then` on the recognizer while it exists.
template <typename R>
std::shared_ptr<Timer> StartTimer(R* recognizer, double seconds, void (R::*then)()) {
  // The callback holds a weak reference, so a pending wait does not keep the recognizer alive. The
  // downcast in it is valid because the pointer was made from an R.
  std::weak_ptr<GestureRecognizer> weak = recognizer->weak_from_this();
  std::shared_ptr<Timer> timer = Timer::create(seconds, false, [weak, then](Timer&) {
    if (std::shared_ptr<GestureRecognizer> g = weak.lock()) (static_cast<R*>(g.get())->*then)();
  });
  RunLoop::main().addTimer(timer, {kCommonRunLoopModes});
  return timer;
}

}  // namespace

// --- Tap ---

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
  // Without this, failLate could fire in the middle of the tap that was being waited for.
  stopTimer();
  if (!tapDown_) {
    // Only the first tap sets the reference point, so small shifts between later taps cannot add
    // up.
    if (taps_ == 0) firstTapPoint_ = startLocation(touches.front().get());
    for (const auto& t : touches) {
      if (Distance(startLocation(t.get()), firstTapPoint_) > kTapSlop) {
        setState(State::Failed);
        return;
      }
    }
    tapDown_ = true;
    mostTouches_ = 0;
  }
  // Fingers may land in separate calls and are gone by the last lift, so the peak is what
  // touchesEnded compares. With two required, landings of one then two leave 2 and pass, while a
  // lone finger leaves 1 and fails.
  mostTouches_ = std::max(mostTouches_, liveTouches().size());
  if (int64_t(mostTouches_) > touchesRequired_) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, Event*) {
  if (movedFurtherThan(touches, kTapSlop)) setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, Event*) {
  if (movedFurtherThan(touches, kTapSlop)) {  // the lift may be somewhere else
    setState(State::Failed);
    return;
  }
  if (!liveTouches().empty()) return;
  tapDown_ = false;
  if (int64_t(mostTouches_) != touchesRequired_) {
    setState(State::Failed);
    return;
  }
  // With two taps required, the first lift makes taps_ 1 and starts the wait; the second makes it
  // 2 and recognizes.
  if (++taps_ >= tapsRequired_) {
    setState(State::Recognized);
    return;
  }
  timer_ = StartTimer(this, kMultiTapInterval, &TapGestureRecognizer::failLate);
}

void TapGestureRecognizer::failLate() {
  timer_.reset();
  setState(State::Failed);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, Event*) { setState(State::Failed); }

// firstTapPoint_ can stay stale, since taps_ at 0 makes the next touch overwrite it.
void TapGestureRecognizer::reset() {
  stopTimer();
  taps_ = 0;
  tapDown_ = false;
  mostTouches_ = 0;
}

// --- Long press ---

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

void LongPressGestureRecognizer::stopTimer() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

void LongPressGestureRecognizer::startTimer(double seconds, void (LongPressGestureRecognizer::*then)()) {
  // One callback at most may be pending, as the gap and the hold share timer_.
  stopTimer();
  timer_ = StartTimer(this, seconds, then);
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
  if (state() != State::Possible) {
    // Fingers beyond the press's own take no part in it.
    for (const auto& t : touches)
      if (int64_t(liveTouches().size()) > touchesRequired_) ignoreTouch(t.get());
    return;
  }
  int64_t live = int64_t(liveTouches().size());
  if (live > touchesRequired_) {
    setState(State::Failed);
    return;
  }
  if (!fingersDown_) {  // a tap before the press, or the press, begins
    stopTimer();        // the wait for it is over
    if (taps_ == 0) firstTapPoint_ = startLocation(touches.front().get());
    for (const auto& t : touches) {
      if (Distance(startLocation(t.get()), firstTapPoint_) > kTapSlop) {
        setState(State::Failed);
        return;
      }
    }
    fingersDown_ = true;
  }
  // With one tap required first, the opening touch has taps_ 0 and returns here; after its lift
  // taps_ is 1 and the next touch starts the hold. pressing_ keeps a later call from restarting
  // it.
  if (taps_ < tapsRequired_ || pressing_ || live != touchesRequired_) return;
  pressing_ = true;
  if (minimumPressDuration_ <= 0) {
    setState(State::Began);
  } else {
    startTimer(minimumPressDuration_, &LongPressGestureRecognizer::pressHeld);
  }
}

void LongPressGestureRecognizer::pressHeld() {
  timer_.reset();
  if (state() == State::Possible && int64_t(liveTouches().size()) == touchesRequired_) setState(State::Began);
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, Event*) {
  if (state() != State::Possible) {
    setState(State::Changed);
  } else if (movedFurtherThan(touches, allowableMovement_)) {
    setState(State::Failed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, Event*) {
  if (state() != State::Possible) {
    setState(State::Ended);
    return;
  }
  // The second test catches a press whose fingers are not all down yet: with no taps and two
  // fingers required, a lone finger lifting fails here instead of counting as a tap.
  if (pressing_ || taps_ >= tapsRequired_) {
    setState(State::Failed);  // lifted before the press was long enough
    return;
  }
  // A tap before the press.
  if (movedFurtherThan(touches, kTapSlop)) {
    setState(State::Failed);
    return;
  }
  if (!liveTouches().empty()) return;
  fingersDown_ = false;
  taps_++;
  startTimer(kMultiTapInterval, &LongPressGestureRecognizer::failLate);
}

void LongPressGestureRecognizer::failLate() {
  timer_.reset();
  setState(State::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, Event*) {
  // Cancelled is kept for a press that had already begun.
  setState(state() == State::Possible ? State::Failed : State::Cancelled);
}

void LongPressGestureRecognizer::reset() {
  stopTimer();
  taps_ = 0;
  fingersDown_ = false;
  pressing_ = false;
}

}  // namespace sdk
