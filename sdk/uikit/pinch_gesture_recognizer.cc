/*
 * Turns the distance between two live touches into a scale. The second finger's arrival sets all
 * three distances and restarts the samples; each move then updates the current distance and
 * samples the scale. After reset the scale reads 1.
 */
#include "sdk/uikit/pinch_gesture_recognizer.h"

#include <cmath>

#include "sdk/foundation/clock.h"
#include "sdk/uikit/event.h"

namespace sdk {

bool PinchGestureRecognizer::distance(CGFloat* d) const {
  TouchSet live = liveTouches();
  if (live.size() < 2) return false;
  CGPoint a = live[0]->locationInView(nullptr), b = live[1]->locationInView(nullptr);
  *d = std::hypot(a.x - b.x, a.y - b.y);
  return true;
}

double PinchGestureRecognizer::scale() const { return initial_ > 0 ? current_ / initial_ : 1; }

void PinchGestureRecognizer::setScale(double scale) {
  // Moves the baseline, not the fingers: at distance 200, setting 2 makes the baseline 100, so a
  // later distance of 150 reads 1.5.
  if (scale > 0 && current_ > 0) initial_ = current_ / scale;
  samples_.reset(Clock::monotonic(), {this->scale(), 0});
}

double PinchGestureRecognizer::velocity() const { return samples_.velocity().x; }

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
  // Fingers after the first two take no part.
  for (const auto& t : touches)
    if (liveTouches().size() > 2) ignoreTouch(t.get());
  CGFloat d = 0;
  if (paired_ || !distance(&d)) return;
  paired_ = true;
  initial_ = start_ = current_ = d;
  samples_.reset(Clock::monotonic(), {1, 0});
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, Event*) {
  CGFloat d = 0;
  if (!distance(&d)) return;
  current_ = d;
  samples_.add(Clock::monotonic(), {scale(), 0});
  // The distance is stored before the state changes, so a listener reads the new scale. The slop
  // is measured from start_, which setScale leaves alone.
  if (state() != State::Possible) {
    setState(State::Changed);
  } else if (std::fabs(d - start_) > kTapSlop) {
    setState(State::Began);
  }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, Event*) {
  setState(state() == State::Possible ? State::Failed : State::Ended);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, Event*) {
  setState(state() == State::Possible ? State::Failed : State::Cancelled);
}

void PinchGestureRecognizer::reset() {
  paired_ = false;
  initial_ = start_ = current_ = 0;
}

}  // namespace sdk
