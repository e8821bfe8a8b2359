// Controls (UIControl): views that track a finger and tell their targets what happened,
// by events. The base class tracks one touch at a time:
// - down: beginTrackingWithTouch decides whether the control tracks it; it becomes
//   highlighted and sends touch-down (and touch-down-repeat for a second tap and later);
// - moves: the touch is inside while it is within kControlTouchSlop of the bounds; the
//   control is highlighted while inside and sends drag-inside or drag-outside, and
//   drag-enter or drag-exit when the finger crosses; continueTrackingWithTouch may end
//   the tracking;
// - up: touch-up-inside or touch-up-outside, then endTrackingWithTouch; a cancelled
//   touch sends touch-cancel and cancelTrackingWithEvent. Highlighting ends either way.
// A disabled control tracks nothing: its touches go up the responder chain.
//
// A control keeps its own single taps: a one-tap, one-finger tap recognizer of an
// ancestor does not begin with a touch on an enabled control
// (gestureRecognizerShouldBegin), so the control's touch-up-inside happens instead.
//
// Targets: each action is a block kept under a target tag for a set of events; the
// control holds the block, not the target (a block that reaches an object the control
// may outlive captures a weak pointer). Actions run in the order they were added.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sdk/uikit/view.h"

namespace sdk {

// The platform's numbers.
enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchDownRepeat = 1 << 1,
  ControlEventTouchDragInside = 1 << 2,
  ControlEventTouchDragOutside = 1 << 3,
  ControlEventTouchDragEnter = 1 << 4,
  ControlEventTouchDragExit = 1 << 5,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventTouchCancel = 1 << 8,
  ControlEventValueChanged = 1 << 12,
  ControlEventEditingDidBegin = 1 << 16,
  ControlEventEditingChanged = 1 << 17,
  ControlEventEditingDidEnd = 1 << 18,
  ControlEventEditingDidEndOnExit = 1 << 19,
  ControlEventAllTouchEvents = 0x00000FFF,
  ControlEventAllEditingEvents = 0x000F0000,
  // Bits the application may give events of its own.
  ControlEventApplicationReserved = 0x0F000000,
  ControlEventSystemReserved = 0xF0000000,
  ControlEventAllEvents = 0xFFFFFFFF,
};

// Where a control puts its content across its width.
enum class ControlContentHorizontalAlignment { Center = 0, Left = 1, Right = 2 };

enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

// How far outside its bounds a tracked finger still counts as inside, in points.
inline constexpr CGFloat kControlTouchSlop = 70;

class Control : public View {
 public:
  using Action = std::function<void(Control* sender)>;

  explicit Control(const CGRect& frame = CGRectZero);
  ~Control() override;

  const char* className() const override { return "UIControl"; }

  // --- State ---
  // The setters are where subclasses change their look.

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // The flags as ControlState bits.
  unsigned state() const;

  // Centred unless set; subclasses lay their content out by it.
  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return contentHorizontalAlignment_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment);

  bool isTracking() const { return tracking_; }
  // Whether the tracked finger is inside (with the slop); in endTrackingWithTouch,
  // whether it lifted inside.
  bool isTouchInside() const { return touchInside_; }

  // --- Targets and actions ---

  // `action` runs for every event of the `events` bits.
  void addTarget(const void* target, Action action, unsigned events);
  // The target's actions for those events lose the events' bits (and go when no bit is
  // left); null target: every target's.
  void removeTarget(const void* target, unsigned events);
  // The events some action is kept for.
  unsigned allControlEvents() const;
  // Runs the actions of the events now.
  void sendActionsForControlEvents(unsigned events);

  // --- Tracking, for subclasses ---

  // Whether to track the touch that went down; yes here.
  virtual bool beginTrackingWithTouch(Touch* touch, Event* event);
  // Whether to go on tracking after a move; yes here.
  virtual bool continueTrackingWithTouch(Touch* touch, Event* event);
  virtual void endTrackingWithTouch(Touch* /*touch*/, Event* /*event*/) {}
  virtual void cancelTrackingWithEvent(Event* /*event*/) {}

  // An ancestor's single tap does not begin on an enabled control.
  bool gestureRecognizerShouldBegin(GestureRecognizer* recognizer) override;

  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;

 private:
  struct TargetAction {
    const void* target;
    Action action;
    unsigned events;
  };
  bool isInside(const Touch* touch) const;
  // The touch this control tracks among `touches`; null when none.
  Touch* trackedIn(const TouchSet& touches) const;
  void stopTracking();

  bool enabled_ = true;
  bool selected_ = false;
  ControlContentHorizontalAlignment contentHorizontalAlignment_ = ControlContentHorizontalAlignment::Center;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  std::shared_ptr<Touch> touch_;  // the touch tracked
  std::vector<TargetAction> actions_;
};

}  // namespace sdk
