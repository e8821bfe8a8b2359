// Gesture recognizers: objects attached to a view that watch the touches going down in
// that view or its subviews and recognize a gesture in them (a tap, a long press, a pan,
// a pinch: sdk/uikit/tap_gesture_recognizer.h, pan_gesture_recognizer.h,
// pinch_gesture_recognizer.h), telling their targets as the gesture goes on.
//
// States: every recognizer starts possible. A discrete gesture (a tap) goes from possible
// to recognized (ended) once; a continuous one (a pan) goes to began, then changed at
// every step, then ended, or cancelled when its touches are taken away. A recognizer
// that cannot see its gesture in the touches fails. Once its touches have all lifted, a
// recognizer that ended, was cancelled or failed is reset to possible for the next one.
// The targets' actions run at every change to began, changed, ended and cancelled.
//
// Delivery, for every touch event of a window (Window::sendEvent):
// - When a touch goes down, the recognizers of its view and of the view's ancestors (the
//   view's own first, each view's in the order they were added) that are enabled, not
//   waiting to recognize and not over (ended, cancelled, failed with fingers still down)
//   take the touch, unless their delegate's gestureRecognizerShouldReceiveTouch says no.
//   They see it first: their touches methods run before the view's.
// - A recognizer that would begin or recognize is asked first: its delegate's
//   gestureRecognizerShouldBegin, then every view between its touches' views and its own
//   view (a control refuses an ancestor's single tap, sdk/uikit/control.h). Then:
//   . it waits while a recognizer it must see fail (requireGestureRecognizerToFail)
//     still looks at touches; it fails when that one recognizes;
//   . it fails when another recognizer that shares a touch with it has begun or
//     recognized, unless one of the two delegates lets them recognize simultaneously;
//   . when it begins or recognizes, the other possible recognizers that share a touch with
//     it fail, unless simultaneous.
// - The view gets its touches after the recognizers, unless:
//   . a recognizer that recognizes cancels the touches in the view (cancelsTouchesInView,
//     the default): the view gets touchesCancelled for the touches it has begun with, and
//     nothing more of them;
//   . a possible recognizer delays them: the touches' beginnings and moves while it
//     delaysTouchesBegan, their ends while it delaysTouchesEnded (the default), until it
//     fails (the view gets what was held, in order) or recognizes (the view gets nothing
//     of what was held, or all of it when the recognizer does not cancel touches).
//
// Ownership: a view owns its recognizers (View::addGestureRecognizer); the recognizer's
// view is a back-pointer. Targets are tags with a block each: the recognizer holds the
// block, not the target, so a block that reaches an object its recognizer may outlive
// captures a weak pointer. The delegate is held weakly. Recognizers are made with
// std::make_shared. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class Event;
class GestureEnvironment;
class GestureRecognizer;
class Touch;
class View;

// How far a finger may move and still tap (points), and how soon after one tap the next
// must begin to count on from it (seconds).
inline constexpr CGFloat kTapSlop = 10;
inline constexpr double kMultiTapInterval = 0.35;

// The platform's numbers.
enum class GestureRecognizerState {
  Possible = 0,
  Began = 1,
  Changed = 2,
  Ended = 3,
  Cancelled = 4,
  Failed = 5,
  Recognized = Ended,
};

// What a recognizer asks its delegate. Every method is optional.
class GestureRecognizerDelegate {
 public:
  // Whether the recognizer may leave the possible state (begin or recognize); no: it fails.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer* /*recognizer*/) { return true; }
  // Whether the two may recognize at the same time; asked of both recognizers' delegates,
  // either yes is enough.
  virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer* /*recognizer*/,
                                                                                   GestureRecognizer* /*other*/) {
    return false;
  }
  // Whether the recognizer sees a touch that goes down; asked once per touch.
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer* /*recognizer*/, Touch* /*touch*/) { return true; }

 protected:
  ~GestureRecognizerDelegate() = default;
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using State = GestureRecognizerState;
  using Action = std::function<void(GestureRecognizer* recognizer)>;

  GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;
  virtual ~GestureRecognizer();

  // The platform's class name ("UIGestureRecognizer").
  virtual const char* className() const { return "UIGestureRecognizer"; }

  // --- Targets ---
  // `target` is a tag the caller removes the action by (usually the object the block
  // acts on); a target may add several actions.

  void addTarget(const void* target, Action action);
  // Every action of the target; null: every action.
  void removeTarget(const void* target);

  // --- State and settings ---

  State state() const { return state_; }
  // The view the recognizer is attached to; null when none.
  View* view() const { return view_; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isEnabled() const { return enabled_; }
  // Disabling a recognizer that follows a gesture cancels it (or makes it fail when it
  // has not begun); a disabled recognizer takes no new touches.
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool delays) { delaysTouchesBegan_ = delays; }
  bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
  void setDelaysTouchesEnded(bool delays) { delaysTouchesEnded_ = delays; }
  // This recognizer recognizes only once `other` has failed (or when `other` takes no part
  // in the touches); it fails when `other` recognizes. Held weakly.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // --- Where ---
  // The touches of the gesture are those still down, or, once all have lifted, those
  // that lifted last.

  // Their centroid in the view's coordinates (null: the window's); a recognizer that has
  // seen no touch answers its last location, (0, 0) at first.
  virtual CGPoint locationInView(const View* view) const;
  size_t numberOfTouches() const;
  // (0, 0) for an index past the last touch.
  CGPoint locationOfTouchInView(size_t index, const View* view) const;

 protected:
  // What a subclass sees of its touches (only touches it took, none it ignored).
  virtual void touchesBegan(const TouchSet& /*touches*/, Event* /*event*/) {}
  virtual void touchesMoved(const TouchSet& /*touches*/, Event* /*event*/) {}
  virtual void touchesEnded(const TouchSet& /*touches*/, Event* /*event*/) {}
  virtual void touchesCancelled(const TouchSet& /*touches*/, Event* /*event*/) {}
  // Back to possible: forget the last gesture. Called after the last touch lifted from a
  // recognizer that ended, was cancelled or failed, and when it leaves its view.
  virtual void reset() {}
  // Asks for a change; the change (and the actions) take place once the event has been
  // handed to every recognizer, or at once outside an event (from a timer). Changes that
  // make no sense from the present state are ignored.
  void setState(State state);
  // The recognizer sees nothing more of the touch.
  void ignoreTouch(Touch* touch);

  // The touches it follows that are still down, in the order they went down.
  TouchSet liveTouches() const;
  // Where a touch was (window coordinates) when the recognizer took it.
  CGPoint startLocation(const Touch* touch) const;
  // Whether one of the touches is further than `distance` from where it was taken.
  bool movedFurtherThan(const TouchSet& touches, CGFloat distance) const;
  // Window point -> the view's coordinates (null: the window's).
  static CGPoint convert(CGPoint windowPoint, const Window* window, const View* view);
  Window* touchWindow() const;

 private:
  friend class GestureEnvironment;
  friend class View;

  struct Tracked {
    std::shared_ptr<Touch> touch;
    CGPoint start;  // window coordinates
  };
  struct Target {
    const void* target;
    Action action;
  };

  // The touches whose location stands for the gesture (see "Where").
  std::vector<const Touch*> locationTouches() const;
  bool tracks(const Touch* touch) const;
  bool isOver() const { return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed; }
  bool isActive() const { return state_ == State::Began || state_ == State::Changed; }
  void sendActions();

  State state_ = State::Possible;
  View* view_ = nullptr;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<Target> targets_;
  std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
  bool delaysTouchesEnded_ = true;
  // The gesture under way: the touches taken since the last reset.
  bool inSession_ = false;
  std::vector<Tracked> touches_;
  std::vector<const Touch*> ignored_;
  // A change to began or recognized that waits for other recognizers to fail.
  bool waiting_ = false;
  State waitingFor_ = State::Possible;
  CGPoint lastLocation_;  // window coordinates
  Window* lastWindow_ = nullptr;
};

}  // namespace sdk
