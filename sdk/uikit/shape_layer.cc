/*
 * Stores what the shape and gradient layers draw and tells the base layer when it changes. The
 * path and the two stroke ends are changed through changeAnimatableValue under their own keys,
 * while the other setters assign and ask for a redraw. Reading by key path, writing by key path
 * and copying cover the same three values and leave the rest to CALayer, so a further animatable
 * value has to be added in each of these places.
 */
#include "sdk/uikit/shape_layer.h"

#include <algorithm>
#include <cmath>

namespace sdk {
namespace {

// NaN is tested first because std::clamp would hand it back unchanged. Otherwise 1.2 becomes 1 and
// -0.1 becomes 0.
CGFloat Unit(CGFloat v) { return std::isnan(v) ? 0 : std::clamp<CGFloat>(v, 0, 1); }

const std::string kPathKey = "path";
const std::string kStrokeStartKey = "strokeStart";
const std::string kStrokeEndKey = "strokeEnd";

}  // namespace

void CAShapeLayer::setPath(std::shared_ptr<const CGPath> path) {
  changeAnimatableValue(kPathKey, [&] { path_ = std::move(path); });
}

void CAShapeLayer::setFillColor(std::shared_ptr<Color> color) {
  fillColor_ = std::move(color);
  setNeedsDisplay();
}

void CAShapeLayer::setStrokeColor(std::shared_ptr<Color> color) {
  strokeColor_ = std::move(color);
  setNeedsDisplay();
}

void CAShapeLayer::setLineWidth(CGFloat width) {
  // A negative or NaN width fails the comparison and becomes 0.
  lineWidth_ = width > 0 ? width : 0;
  setNeedsDisplay();
}

void CAShapeLayer::setStrokeStart(CGFloat start) {
  changeAnimatableValue(kStrokeStartKey, [&] { strokeStart_ = Unit(start); });
}

void CAShapeLayer::setStrokeEnd(CGFloat end) {
  changeAnimatableValue(kStrokeEndKey, [&] { strokeEnd_ = Unit(end); });
}

CAAnimationValue CAShapeLayer::valueForKeyPath(const std::string& keyPath) const {
  if (keyPath == kPathKey) return path_;
  if (keyPath == kStrokeStartKey) return double(strokeStart_);
  if (keyPath == kStrokeEndKey) return double(strokeEnd_);
  return CALayer::valueForKeyPath(keyPath);
}

void CAShapeLayer::setValueForKeyPath(const std::string& keyPath, const CAAnimationValue& value) {
  if (keyPath == kPathKey) {
    // A value of another type is ignored and the path stays as it was.
    if (const auto* path = std::get_if<std::shared_ptr<const CGPath>>(&value)) path_ = *path;
  } else if (keyPath == kStrokeStartKey || keyPath == kStrokeEndKey) {
    // An animation running past its ends (an overshooting curve) still strokes a part.
    if (const double* v = std::get_if<double>(&value)) (keyPath == kStrokeStartKey ? strokeStart_ : strokeEnd_) = Unit(*v);
  } else {
    CALayer::setValueForKeyPath(keyPath, value);
  }
}

void CAShapeLayer::copyAnimatableValuesTo(CALayer* out) const {
  CALayer::copyAnimatableValuesTo(out);
  // The cast relies on out being a CAShapeLayer, which is what makePresentationCopy creates.
  auto* shape = static_cast<CAShapeLayer*>(out);
  shape->path_ = path_;
  shape->strokeStart_ = strokeStart_;
  shape->strokeEnd_ = strokeEnd_;
}

void CAShapeLayer::setFillRule(std::string rule) {
  fillRule_ = std::move(rule);
  setNeedsDisplay();
}

void CAGradientLayer::setColors(std::vector<std::shared_ptr<Color>> colors) {
  colors_ = std::move(colors);
  setNeedsDisplay();
}

void CAGradientLayer::setLocations(std::vector<CGFloat> locations) {
  locations_ = std::move(locations);
  setNeedsDisplay();
}

void CAGradientLayer::setStartPoint(CGPoint point) {
  startPoint_ = point;
  setNeedsDisplay();
}

void CAGradientLayer::setEndPoint(CGPoint point) {
  endPoint_ = point;
  setNeedsDisplay();
}

}  // namespace sdk
