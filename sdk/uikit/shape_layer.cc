#include "sdk/uikit/shape_layer.h"

#include <algorithm>
#include <cmath>

namespace sdk {
namespace {

CGFloat Unit(CGFloat v) { return std::isnan(v) ? 0 : std::clamp<CGFloat>(v, 0, 1); }

}  // namespace

void CAShapeLayer::setPath(std::shared_ptr<const CGPath> path) {
  path_ = std::move(path);
  setNeedsDisplay();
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
  lineWidth_ = width > 0 ? width : 0;
  setNeedsDisplay();
}

void CAShapeLayer::setStrokeStart(CGFloat start) {
  strokeStart_ = Unit(start);
  setNeedsDisplay();
}

void CAShapeLayer::setStrokeEnd(CGFloat end) {
  strokeEnd_ = Unit(end);
  setNeedsDisplay();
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
