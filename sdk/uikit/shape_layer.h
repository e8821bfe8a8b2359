// Layers that draw a figure (CAShapeLayer) and a linear gradient (CAGradientLayer), over
// their background and under their sublayers. A shape layer's path, stroke start and
// stroke end are animatable (key paths "path", "strokeStart", "strokeEnd"): their setters
// ask actionForKey like the geometry's, and the renderer draws their presentation values.
// Their other values are drawn as the model has them (sdk/uikit/layer.h).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/layer.h"

namespace sdk {

inline constexpr char kCAFillRuleNonZero[] = "non-zero";
inline constexpr char kCAFillRuleEvenOdd[] = "even-odd";

class CAShapeLayer : public CALayer {
 public:
  static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
  const char* className() const override { return "CAShapeLayer"; }

  // In the layer's coordinates; null: nothing drawn.
  const std::shared_ptr<const CGPath>& path() const { return path_; }
  void setPath(std::shared_ptr<const CGPath> path);
  // Opaque black by default; null: no fill.
  const std::shared_ptr<Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::shared_ptr<Color> color);
  // Null (the default): no stroke.
  const std::shared_ptr<Color>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::shared_ptr<Color> color);
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width);
  // The part of the path's length stroked, fractions 0-1 (0 and 1 by default); a start
  // at or past the end strokes nothing.
  CGFloat strokeStart() const { return strokeStart_; }
  void setStrokeStart(CGFloat start);
  CGFloat strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(CGFloat end);
  // kCAFillRuleNonZero (default) or kCAFillRuleEvenOdd.
  const std::string& fillRule() const { return fillRule_; }
  void setFillRule(std::string rule);

 protected:
  CAAnimationValue valueForKeyPath(const std::string& keyPath) const override;
  void setValueForKeyPath(const std::string& keyPath, const CAAnimationValue& value) override;
  std::unique_ptr<CALayer> makePresentationCopy() const override { return std::make_unique<CAShapeLayer>(); }
  void copyAnimatableValuesTo(CALayer* out) const override;

 private:
  std::shared_ptr<const CGPath> path_;
  std::shared_ptr<Color> fillColor_ = Color::blackColor();
  std::shared_ptr<Color> strokeColor_;
  CGFloat lineWidth_ = 1;
  CGFloat strokeStart_ = 0;
  CGFloat strokeEnd_ = 1;
  std::string fillRule_ = kCAFillRuleNonZero;
};

class CAGradientLayer : public CALayer {
 public:
  static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }
  const char* className() const override { return "CAGradientLayer"; }

  // The colours along the gradient; fewer than one: nothing drawn, one: a plain fill.
  const std::vector<std::shared_ptr<Color>>& colors() const { return colors_; }
  void setColors(std::vector<std::shared_ptr<Color>> colors);
  // Where each colour sits, 0-1; empty (or of another count than the colours): evenly
  // spread.
  const std::vector<CGFloat>& locations() const { return locations_; }
  void setLocations(std::vector<CGFloat> locations);
  // Unit coordinates of the bounds; (0.5, 0) to (0.5, 1) by default: down the layer.
  CGPoint startPoint() const { return startPoint_; }
  void setStartPoint(CGPoint point);
  CGPoint endPoint() const { return endPoint_; }
  void setEndPoint(CGPoint point);

 private:
  std::vector<std::shared_ptr<Color>> colors_;
  std::vector<CGFloat> locations_;
  CGPoint startPoint_{0.5, 0};
  CGPoint endPoint_{0.5, 1};
};

}  // namespace sdk
