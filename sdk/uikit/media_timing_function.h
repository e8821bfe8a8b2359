// Animation timing functions: a cubic Bézier curve from (0, 0) to (1, 1) with two
// control points, as the animation layer defines them. The named functions are the
// platform's standard curves. An animation reads the curve as a map from the fraction of
// its time that has passed (x) to the fraction of the way it has moved (y).
// Immutable; shared freely between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sdk {

inline constexpr char kCAMediaTimingFunctionLinear[] = "linear";
inline constexpr char kCAMediaTimingFunctionEaseIn[] = "easeIn";
inline constexpr char kCAMediaTimingFunctionEaseOut[] = "easeOut";
inline constexpr char kCAMediaTimingFunctionEaseInEaseOut[] = "easeInEaseOut";
inline constexpr char kCAMediaTimingFunctionDefault[] = "default";

class CAMediaTimingFunction {
 public:
  // One of the named curves above; null for any other name.
  static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
  static std::shared_ptr<CAMediaTimingFunction> functionWithControlPoints(float x1, float y1, float x2, float y2);

  // Point 0 is (0, 0), points 1 and 2 the control points, point 3 (1, 1); an index above
  // 3 leaves `point` untouched.
  void getControlPointAtIndex(size_t index, float point[2]) const;

  // The curve's y at the given x, the curve solved for x to within 1e-7. x outside 0..1
  // is clamped: an animation never moves before its start or past its end.
  double evaluate(double x) const;

 private:
  CAMediaTimingFunction(float x1, float y1, float x2, float y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
  float x1_, y1_, x2_, y2_;
};

}  // namespace sdk
