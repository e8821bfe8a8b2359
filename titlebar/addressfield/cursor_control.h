// CursorControl: a slider that moves the text cursor of a TextField by finger movement.
// Its thumb follows the finger and returns to the middle when the finger lifts. After the
// finger has rested 0.2 seconds (or as soon as it moves) the control is active: every 8
// points of horizontal movement move the cursor one unit of text; a long press first
// selects the character beside a bare cursor and the movement then extends the selection;
// a finger held within 20 points of the root view's edge in the direction of movement
// keeps the cursor stepping every 0.1 seconds. A quick tap only collapses the selection
// to its end. While its field is empty the control is dimmed and takes no touches.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/slider.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/text_input.h"
#include "toolkit/textfield/text_field.h"

class CursorControlDelegate {
 public:
  virtual ~CursorControlDelegate() = default;
  // The control became active.
  virtual void didTouchCursorControl() = 0;
  // The finger left the control; sent for every touch, active or not.
  virtual void didReleaseCursorControl() = 0;
};

class CursorControl : public sdk::Slider {
 public:
  static constexpr double kActivationDelay = 0.2;
  static constexpr sdk::CGFloat kPointsPerStep = 8;
  static constexpr sdk::CGFloat kEdgeZone = 20;
  static constexpr double kRepeatInterval = 0.1;
  static constexpr float kRestValue = 0.5f;
  static constexpr double kValueAnimationDuration = 0.2;

  explicit CursorControl(const sdk::CGRect& frame);
  ~CursorControl() override;

  const char* className() const override { return "CursorControl"; }

  std::shared_ptr<CursorControlDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<CursorControlDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<TextField> textField() const { return textField_.lock(); }
  // The control follows the field's text (value changed, editing began or changed).
  void setTextField(const std::shared_ptr<TextField>& field);
  // Dimmed and deaf while the field's text is empty.
  void update();

  // Animated: over 0.2 seconds.
  void setValue(float value, bool animated);
  void setValue(float value) { setValue(value, false); }

  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesMoved(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesEnded(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) override;

  // The touch becomes active: marked text committed, the caret shown, the control
  // highlighted, the delegate told.
  void activate();
  // One unit of text in the direction of the last movement.
  void moveCursor();
  void didTap(sdk::GestureRecognizer* recognizer);
  void didLongPress(sdk::GestureRecognizer* recognizer);

  bool isActivationPending() const { return activationTimer_ != nullptr; }
  bool isRepeating() const { return repeatTimer_ != nullptr; }
  // Movement not yet turned into steps, in points.
  sdk::CGFloat pendingMovement() const { return delta_; }

 private:
  void dropTimer(std::shared_ptr<sdk::Timer>& timer);
  // Shows a caret the field hid, as a tap on the field would.
  void revealCaret(TextField& field);

  sdk::CGFloat sign_ = 0;
  sdk::CGFloat delta_ = 0;
  bool selection_ = false;
  std::optional<sdk::TextPosition> anchor_;
  std::optional<sdk::TextPosition> cursor_;
  std::shared_ptr<sdk::Timer> activationTimer_;
  std::shared_ptr<sdk::Timer> repeatTimer_;
  std::shared_ptr<sdk::TapGestureRecognizer> tapRecognizer_;
  std::shared_ptr<sdk::LongPressGestureRecognizer> longPressRecognizer_;
  std::weak_ptr<CursorControlDelegate> delegate_;
  std::weak_ptr<TextField> textField_;
};
