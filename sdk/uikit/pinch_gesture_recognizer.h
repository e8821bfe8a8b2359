// The pinch recognizer (sdk/uikit/gesture_recognizer.h): two fingers moving apart or
// together. It follows the first two fingers that go down (others take no part), begins
// once their distance has changed by more than kTapSlop, changes at every move and ends
// when one of them lifts (it fails when one lifts before it began). The scale is their
// distance now over their distance when the second went down (or the one setScale
// implies); the velocity is the scale's change per second over the last tenth of a
// second. Its location is the centroid of the two.
//
// Main thread only.
#pragma once

#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/motion_samples.h"

namespace sdk {

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  PinchGestureRecognizer() = default;

  const char* className() const override { return "UIPinchGestureRecognizer"; }

  double scale() const;
  // The scale reads `scale` from now on; the velocity starts afresh.
  void setScale(double scale);
  // Scale per second.
  double velocity() const;

 protected:
  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;
  void reset() override;

 private:
  // The two fingers' distance (window points); false unless both are down.
  bool distance(CGFloat* d) const;

  CGFloat initial_ = 0;    // the distance at scale 1
  CGFloat start_ = 0;      // the distance when the second finger went down (for the slop)
  CGFloat current_ = 0;    // the last distance
  bool paired_ = false;    // two fingers are (or were) down
  MotionSamples samples_;  // the scale, as x
};

}  // namespace sdk
