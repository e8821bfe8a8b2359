// DonutChart: a value between 0 and 1 drawn as a coloured arc on a ring, growing clockwise
// from the bottom, with the value as a percentage in the middle (the per-cent sign raised
// and smaller). The rest of the ring is drawn in the base colour. setValue with animation
// shows the new percentage at once and sweeps the arc from empty to full over a second,
// easing out; the arc settles on the stored value when the sweep ends.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/animation.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class DonutChart : public sdk::View {
 public:
  explicit DonutChart(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "DonutChart"; }

  void setFrame(const sdk::CGRect& frame) override;
  void layoutSubviews() override;

  // White by default.
  const std::shared_ptr<sdk::Color>& baseColor() const { return baseColor_; }
  void setBaseColor(std::shared_ptr<sdk::Color> color);
  // Black by default.
  const std::shared_ptr<sdk::Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::shared_ptr<sdk::Color> color);
  std::shared_ptr<sdk::Color> textColor() const { return label_->textColor(); }
  void setTextColor(std::shared_ptr<sdk::Color> color) { label_->setTextColor(std::move(color)); }
  // The line width of both arcs; 10 by default.
  double width() const { return width_; }
  void setWidth(double width);
  // Not clamped: the caller gives 0 to 1.
  float value() const { return value_; }
  void setValue(float value) { setValue(value, false); }
  void setValue(float value, bool animated);

  const sdk::Label* label() const { return label_.get(); }
  sdk::CAShapeLayer* baseLayer() const { return baseLayer_.get(); }
  sdk::CAShapeLayer* fillLayer() const { return fillLayer_.get(); }

  // The ring's arc from one value to another, clockwise on screen from the bottom.
  std::shared_ptr<const sdk::CGPath> arcBetweenValues(float from, float to) const;

 private:
  class SweepDelegate;

  void updateLabel();
  void updateLayers();
  void updateBaseLayer();
  void updateFillLayer();
  void sweepDidStop();

  std::shared_ptr<sdk::CAShapeLayer> baseLayer_;
  std::shared_ptr<sdk::CAShapeLayer> fillLayer_;
  std::shared_ptr<sdk::Label> label_;
  std::shared_ptr<sdk::Color> baseColor_;
  std::shared_ptr<sdk::Color> fillColor_;
  std::shared_ptr<SweepDelegate> sweepDelegate_;
  double width_ = 0;
  float value_ = 0;
};

}  // namespace zarvo
