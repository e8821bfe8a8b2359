#include "sdk/uikit/media_timing_function.h"

#include <cmath>
#include <cstring>

namespace sdk {
namespace {

// One coordinate of the cubic Bézier from 0 to 1 with inner control values p1 and p2, and
// its derivative, in the polynomial form ((a t + b) t + c) t.
struct Cubic {
  double a, b, c;
  Cubic(double p1, double p2) {
    c = 3 * p1;
    b = 3 * (p2 - p1) - c;
    a = 1 - c - b;
  }
  double at(double t) const { return ((a * t + b) * t + c) * t; }
  double slope(double t) const { return (3 * a * t + 2 * b) * t + c; }
};

constexpr double kEpsilon = 1e-7;

}  // namespace

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
  static const struct {
    const char* name;
    float x1, y1, x2, y2;
  } kNamed[] = {
      {kCAMediaTimingFunctionLinear, 0.0f, 0.0f, 1.0f, 1.0f},
      {kCAMediaTimingFunctionEaseIn, 0.42f, 0.0f, 1.0f, 1.0f},
      {kCAMediaTimingFunctionEaseOut, 0.0f, 0.0f, 0.58f, 1.0f},
      {kCAMediaTimingFunctionEaseInEaseOut, 0.42f, 0.0f, 0.58f, 1.0f},
      {kCAMediaTimingFunctionDefault, 0.25f, 0.1f, 0.25f, 1.0f},
  };
  for (const auto& f : kNamed)
    if (name == f.name) return functionWithControlPoints(f.x1, f.y1, f.x2, f.y2);
  return nullptr;
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(float x1, float y1, float x2,
                                                                                        float y2) {
  return std::shared_ptr<CAMediaTimingFunction>(new CAMediaTimingFunction(x1, y1, x2, y2));
}

void CAMediaTimingFunction::getControlPointAtIndex(size_t index, float point[2]) const {
  const float points[4][2] = {{0, 0}, {x1_, y1_}, {x2_, y2_}, {1, 1}};
  if (index < 4) std::memcpy(point, points[index], sizeof(points[index]));
}

double CAMediaTimingFunction::evaluate(double x) const {
  if (!(x > 0)) return 0;
  if (x >= 1) return 1;
  Cubic cx(x1_, x2_), cy(y1_, y2_);
  // Newton's method converges in a few steps on these curves; where the slope vanishes
  // (control x values at 0 or 1), bisection on [0, 1], where x(t) rises monotonically
  // for control x values within 0..1, finishes the job.
  double t = x;
  for (int i = 0; i < 8; i++) {
    double error = cx.at(t) - x;
    if (std::fabs(error) < kEpsilon) return cy.at(t);
    double slope = cx.slope(t);
    if (std::fabs(slope) < 1e-6) break;
    t -= error / slope;
    if (t < 0 || t > 1) break;
  }
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 64 && hi - lo > kEpsilon; i++) {
    if (cx.at(t) < x) {
      lo = t;
    } else {
      hi = t;
    }
    t = (lo + hi) / 2;
  }
  return cy.at(t);
}

}  // namespace sdk
