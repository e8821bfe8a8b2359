#include "sdk/uikit/media_timing_function.h"

#include <cstring>

namespace sdk {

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

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(float x1, float y1,
                                                                                       float x2, float y2) {
  return std::shared_ptr<CAMediaTimingFunction>(new CAMediaTimingFunction(x1, y1, x2, y2));
}

void CAMediaTimingFunction::getControlPointAtIndex(size_t index, float point[2]) const {
  const float points[4][2] = {{0, 0}, {x1_, y1_}, {x2_, y2_}, {1, 1}};
  if (index < 4) std::memcpy(point, points[index], sizeof(points[index]));
}

}  // namespace sdk
