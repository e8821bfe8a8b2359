/*
 * Turns one finger's touches into control events and runs the blocks kept for them. touch_ marks
 * the finger held from an accepted touch-down to its lift or cancellation, while tracking_ may end
 * sooner, when continueTrackingWithTouch says no; the lift is still sent then, without
 * endTrackingWithTouch. The touch handlers settle the flags and the highlight before sending, so
 * actions see the new state. They also hold a reference to the control, since an action may
 * release the last other one.
 */
#include "sdk/uikit/control.h"

#include <algorithm>

#include "sdk/uikit/event.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/tap_gesture_recognizer.h"

namespace sdk {

Control::Control(const CGRect& frame) : View(frame) {}

Control::~Control() = default;

// --- State ---

void Control::setEnabled(bool enabled) {
  CheckMainThread("Control::setEnabled");
  enabled_ = enabled;
}

void Control::setSelected(bool selected) {
  CheckMainThread("Control::setSelected");
  selected_ = selected;
}

void Control::setHighlighted(bool highlighted) {
  CheckMainThread("Control::setHighlighted");
  highlighted_ = highlighted;
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment) {
  contentHorizontalAlignment_ = alignment;
  setNeedsLayout();
}

// --- Targets and actions ---

void Control::addTarget(const void* target, Action action, unsigned events) {
  CheckMainThread("Control::addTarget");
  // An empty block would throw when called, and a zero mask would match nothing. The same target
  // may be added twice; both entries run.
  if (action && events) actions_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
  CheckMainThread("Control::removeTarget");
  for (TargetAction& a : actions_)
    if (!target || a.target == target) a.events &= ~events;
  // Up-inside with value-changed (0x1040) less up-inside (0x40) leaves 0x1000 and stays; an entry
  // at 0 goes.
  std::erase_if(actions_, [](const TargetAction& a) { return a.events == 0; });
}

unsigned Control::allControlEvents() const {
  unsigned events = 0;
  for (const TargetAction& a : actions_) events |= a.events;
  return events;
}

void Control::sendActionsForControlEvents(unsigned events) {
  CheckMainThread("Control::sendActionsForControlEvents");
  // An action may change the targets, or let go of the control.
  std::shared_ptr<View> keep = weak_from_this().lock();
  // The loop runs over a copy, so changes to actions_ cannot upset it: an action removed during
  // the send still has its turn, and one added waits for the next send.
  std::vector<TargetAction> actions = actions_;
  for (const TargetAction& a : actions)
    if (a.events & events) a.action(this);
}

// --- Tracking ---

bool Control::beginTrackingWithTouch(Touch*, Event*) { return true; }

bool Control::continueTrackingWithTouch(Touch*, Event*) { return true; }

bool Control::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  auto* tap = dynamic_cast<TapGestureRecognizer*>(recognizer);
  // The control's own recognizers may begin, and an ancestor's double or two-finger taps are not
  // refused either.
  if (!tap || !enabled_ || tap->view() == this) return true;
  return tap->numberOfTapsRequired() != 1 || tap->numberOfTouchesRequired() != 1;
}

bool Control::isInside(const Touch* touch) const {
  // A negative inset grows the rectangle: bounds of 100 by 44 accept x from -70 to 170 and y from
  // -70 to 114.
  return CGRectContainsPoint(CGRectInset(bounds(), -kControlTouchSlop, -kControlTouchSlop),
                             touch->locationInView(this));
}

Touch* Control::trackedIn(const TouchSet& touches) const {
  for (const auto& t : touches)
    if (t == touch_) return t.get();
  return nullptr;
}

void Control::stopTracking() {
  tracking_ = false;
  touchInside_ = false;
  touch_.reset();
  setHighlighted(false);
}

void Control::touchesBegan(const TouchSet& touches, Event* event) {
  if (!enabled_) {
    View::touchesBegan(touches, event);
    return;
  }
  if (touch_) return;  // one finger at a time
  std::shared_ptr<Touch> touch = touches.front();
  std::shared_ptr<View> keep = shared_from_this();  // actions may let go of the control
  // Set first so that beginTrackingWithTouch can read isTouchInside.
  touchInside_ = true;
  if (!beginTrackingWithTouch(touch.get(), event)) {
    touchInside_ = false;
    return;
  }
  // touch_ is set only once the touch is accepted, so the moves and the lift of a refused one are
  // dropped by the other handlers.
  touch_ = touch;
  tracking_ = true;
  setHighlighted(true);
  unsigned events = ControlEventTouchDown;
  if (touch->tapCount() > 1) events |= ControlEventTouchDownRepeat;
  sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches, Event* event) {
  if (!touch_) {
    if (!enabled_) View::touchesMoved(touches, event);
    return;
  }
  Touch* touch = trackedIn(touches);
  if (!touch || !tracking_) return;
  std::shared_ptr<View> keep = shared_from_this();  // actions may let go of the control
  bool was = touchInside_;
  touchInside_ = isInside(touch);
  setHighlighted(touchInside_);
  unsigned events = touchInside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
  if (was != touchInside_) events |= touchInside_ ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
  sendActionsForControlEvents(events);
  // The actions just run may have ended the tracking or changed the touch, so both are checked
  // again.
  if (tracking_ && touch_.get() == touch && !continueTrackingWithTouch(touch, event)) {
    tracking_ = false;
    setHighlighted(false);
  }
}

void Control::touchesEnded(const TouchSet& touches, Event* event) {
  if (!touch_) {
    if (!enabled_) View::touchesEnded(touches, event);
    return;
  }
  Touch* touch = trackedIn(touches);
  if (!touch) return;
  std::shared_ptr<View> keep = shared_from_this();
  // stopTracking lets go of touch_, and touch is only a raw pointer, so this keeps the object
  // alive for the hook.
  std::shared_ptr<Touch> held = touch_;
  bool inside = isInside(touch);
  bool wasTracking = tracking_;
  stopTracking();
  touchInside_ = inside;  // for endTrackingWithTouch
  // Comes before the touch-up event, so actions see whatever the hook settled.
  if (wasTracking) endTrackingWithTouch(touch, event);
  sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
  touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, Event* event) {
  if (!touch_) {
    if (!enabled_) View::touchesCancelled(touches, event);
    return;
  }
  if (!trackedIn(touches)) return;
  std::shared_ptr<View> keep = shared_from_this();
  bool wasTracking = tracking_;
  stopTracking();
  if (wasTracking) cancelTrackingWithEvent(event);
  sendActionsForControlEvents(ControlEventTouchCancel);
}

}  // namespace sdk
