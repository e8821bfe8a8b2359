// Tap and long-press recognizers (sdk/uikit/gesture_recognizer.h).
//
// A tap is the required number of fingers going down and lifting without moving more
// than kTapSlop from where each went down; a multiple tap is that many taps, each
// beginning within kMultiTapInterval of the previous one's lift and within kTapSlop of
// where the first went down. The recognizer recognizes at the lift of the last tap and
// fails on more fingers than required, on a finger that moves too far, or when the next
// tap does not come in time. Its location is where the last tap's fingers lifted.
//
// A long press is the required fingers held down for the minimum duration (0: at once)
// without moving more than the allowable movement; it may have to follow a number of
// quick taps (a tap, then the press: the press starts with the finger of the next tap).
// It begins when the duration has passed, changes while the fingers move (any distance
// from then on) and ends when one lifts. It fails when a finger lifts or moves too far
// before it began, or when too many fingers come down.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/uikit/gesture_recognizer.h"

namespace sdk {

class Timer;

class TapGestureRecognizer : public GestureRecognizer {
 public:
  TapGestureRecognizer() = default;
  ~TapGestureRecognizer() override;

  const char* className() const override { return "UITapGestureRecognizer"; }

  int64_t numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int64_t taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int64_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int64_t touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

 protected:
  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;
  void reset() override;

 private:
  void stopTimer();
  void failLate();

  int64_t tapsRequired_ = 1;
  int64_t touchesRequired_ = 1;
  int64_t taps_ = 0;              // taps completed
  bool tapDown_ = false;          // fingers of a tap are down
  size_t mostTouches_ = 0;        // the most fingers down at once in this tap
  CGPoint firstTapPoint_;         // window coordinates
  std::shared_ptr<Timer> timer_;  // the wait for the next tap
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  // The platform's defaults.
  static constexpr double kDefaultMinimumPressDuration = 0.5;
  static constexpr CGFloat kDefaultAllowableMovement = 10;

  LongPressGestureRecognizer() = default;
  ~LongPressGestureRecognizer() override;

  const char* className() const override { return "UILongPressGestureRecognizer"; }

  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds > 0 ? seconds : 0; }
  int64_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int64_t touches) { touchesRequired_ = touches < 1 ? 1 : touches; }
  // Quick taps that must come before the press.
  int64_t numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int64_t taps) { tapsRequired_ = taps < 0 ? 0 : taps; }
  CGFloat allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(CGFloat points) { allowableMovement_ = points; }

 protected:
  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;
  void reset() override;

 private:
  void stopTimer();
  // Runs `then` on this recognizer after `seconds`, unless stopped or reset before.
  void startTimer(double seconds, void (LongPressGestureRecognizer::*then)());
  void pressHeld();
  void failLate();

  double minimumPressDuration_ = kDefaultMinimumPressDuration;
  int64_t touchesRequired_ = 1;
  int64_t tapsRequired_ = 0;
  CGFloat allowableMovement_ = kDefaultAllowableMovement;
  int64_t taps_ = 0;          // taps completed before the press
  bool fingersDown_ = false;  // the fingers of a tap or of the press are down
  bool pressing_ = false;     // the press's fingers are all down
  CGPoint firstTapPoint_;     // window coordinates
  std::shared_ptr<Timer> timer_;
};

}  // namespace sdk
