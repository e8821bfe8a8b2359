// A view that shows a two-colour gradient, down the view (vertical) or across it.
//
// Neither clipping nor interactive, so it can lie over other views as a shade. Every
// setter but setVertical brings the layer up to date at once; setVertical does so only
// when the direction changes.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/view.h"

class Gradient : public sdk::View {
 public:
  // Clear to clear, from 0 to 1, vertical.
  explicit Gradient(const sdk::CGRect& frame);
  Gradient(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color1, std::shared_ptr<sdk::Color> color2);

  bool isVertical() const { return vertical_; }
  void setVertical(bool vertical);
  const std::shared_ptr<sdk::Color>& color1() const { return color1_; }
  const std::shared_ptr<sdk::Color>& color2() const { return color2_; }
  // Both colours: a plain fill.
  void setColor(std::shared_ptr<sdk::Color> color);
  void setColor1(std::shared_ptr<sdk::Color> color);
  void setColor2(std::shared_ptr<sdk::Color> color);
  // Where each colour sits, 0 to 1.
  sdk::CGFloat location1() const { return location1_; }
  sdk::CGFloat location2() const { return location2_; }
  void setLocation1(sdk::CGFloat location);
  void setLocation2(sdk::CGFloat location);

  sdk::CAGradientLayer& gradientLayer() const { return static_cast<sdk::CAGradientLayer&>(*layer()); }
  // Gives the layer the colours, their locations and the direction.
  void updateLayer();

 private:
  bool vertical_ = true;
  std::shared_ptr<sdk::Color> color1_;
  std::shared_ptr<sdk::Color> color2_;
  sdk::CGFloat location1_ = 0;
  sdk::CGFloat location2_ = 1;
};
