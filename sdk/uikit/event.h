// Touches and the events that carry them. A Touch follows one finger from touch-down to
// lift-off (or cancellation): the view it went down in (fixed at touch-down by hit
// testing, kept even when the view leaves the tree), its window, where it is and was, and
// how many quick taps it ends. An Event is the set of touches on the screen at one moment;
// the application reuses one event object for all touches, as the platform does.
//
// Touches come in through Application::handleTouch (the desktop window and the test
// helpers of sdk/uikit/testing feed it) and reach gesture recognizers and responders
// through Application::sendEvent and Window::sendEvent.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
 public:
  Touch(const Touch&) = delete;
  Touch& operator=(const Touch&) = delete;

  TouchPhase phase() const { return phase_; }
  // In the coordinates of `view`; null: the touch's window.
  CGPoint locationInView(const View* view) const;
  CGPoint previousLocationInView(const View* view) const;
  View* view() const { return view_.get(); }
  Window* window() const { return window_.get(); }
  // 1 for a single touch; 2, 3... when it follows the previous tap quickly and nearby.
  int64_t tapCount() const { return tapCount_; }
  // When the touch last changed, in seconds of the monotonic clock.
  double timestamp() const { return timestamp_; }

 private:
  friend class Application;
  friend class GestureEnvironment;
  friend class GestureRecognizer;
  Touch() = default;
  CGPoint convert(CGPoint windowPoint, const View* view) const;

  TouchPhase phase_ = TouchPhase::Began;
  std::shared_ptr<View> view_;
  std::shared_ptr<Window> window_;
  CGPoint location_;          // window coordinates
  CGPoint previousLocation_;  // window coordinates
  CGPoint startScreenPoint_;
  int64_t tapCount_ = 1;
  double timestamp_ = 0;
  // The gesture recognizers that took the touch when it went down (held weakly: a view
  // may drop its recognizer while the finger is down).
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
  bool gathered_ = false;
  // What the touch's view has had of it: touchesBegan; its end (or cancellation, or an
  // end that must never come); the phases held back by recognizers, in order.
  bool viewBegan_ = false;
  bool viewDone_ = false;
  // A recognizer that cancels touches in the view recognized the touch.
  bool takenFromView_ = false;
  std::vector<TouchPhase> heldPhases_;
};

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Every touch on the screen, in the order the fingers went down.
  const TouchSet& allTouches() const { return touches_; }
  // When the event last changed, in seconds of the monotonic clock.
  double timestamp() const { return timestamp_; }

 private:
  friend class Application;
  TouchSet touches_;
  double timestamp_ = 0;
};

}  // namespace sdk
