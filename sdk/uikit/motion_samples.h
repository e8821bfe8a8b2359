// The recent positions of something that moves (a finger, the centroid of fingers, a
// pinch's scale), from which its velocity over the last tenth of a second is read. Used
// by the recognizers of sdk/uikit; not for use outside the view layer.
#pragma once

#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

class MotionSamples {
 public:
  // The span over which the velocity is measured, in seconds.
  static constexpr double kWindow = 0.1;

  // Forgets what came before: the motion starts here.
  void reset(double time, CGPoint position);
  void add(double time, CGPoint position);

  // The positions that give the velocity: the oldest one of the last kWindow seconds
  // (or, when only the newest lies inside, the one before it) and the newest. False when
  // there are fewer than two samples or no time passed between them.
  bool span(double* fromTime, CGPoint* from, double* toTime, CGPoint* to) const;
  // Per second; zero without a span.
  CGPoint velocity() const;

 private:
  struct Sample {
    double time;
    CGPoint position;
  };
  std::vector<Sample> samples_;
};

}  // namespace sdk
