#include "sdk/uikit/ca_media_timing_function_zarvo.h"

namespace {

// One coordinate of the cubic Bézier from 0 to 1 with inner control values p1 and p2.
double Bezier(double p1, double p2, double t) {
  double c = 3 * p1;
  double b = 3 * (p2 - p1) - c;
  double a = 1 - c - b;
  return ((a * t + b) * t + c) * t;
}

}  // namespace

sdk::CGPoint getPoint(const sdk::CAMediaTimingFunction& function, sdk::CGFloat t, sdk::CGPoint start,
                      sdk::CGPoint target) {
  float p1[2], p2[2];
  function.getControlPointAtIndex(1, p1);
  function.getControlPointAtIndex(2, p2);
  return {start.x + (target.x - start.x) * Bezier(p1[0], p2[0], t),
          start.y + (target.y - start.y) * Bezier(p1[1], p2[1], t)};
}
