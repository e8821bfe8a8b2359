/*
 * Keeps the gradient's colours, locations and direction in the view and copies them all to its
 * backing layer through updateLayer. The constructor supplies a CAGradientLayer, which the cast in
 * gradientLayer depends on.
 */
#include "toolkit/categories/gradient.h"

Gradient::Gradient(const sdk::CGRect& frame) : Gradient(frame, sdk::Color::clearColor(), sdk::Color::clearColor()) {}

Gradient::Gradient(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color1, std::shared_ptr<sdk::Color> color2)
    : sdk::View(frame, sdk::CAGradientLayer::layer()), color1_(std::move(color1)), color2_(std::move(color2)) {
  setClipsToBounds(false);
  setUserInteractionEnabled(false);
  // The member defaults are already in place here, so the layer starts vertical with locations 0
  // and 1.
  updateLayer();
}

void Gradient::updateLayer() {
  sdk::CAGradientLayer& layer = gradientLayer();
  layer.setColors({color1_, color2_});
  layer.setLocations({location1_, location2_});
  layer.setStartPoint(sdk::CGPoint{0, 0});
  // Unit coordinates: from (0, 0), the end (0, 1) runs down and (1, 0) across.
  layer.setEndPoint(vertical_ ? sdk::CGPoint{0, 1} : sdk::CGPoint{1, 0});
}

void Gradient::setVertical(bool vertical) {
  if (vertical == vertical_) return;
  vertical_ = vertical;
  updateLayer();
}

void Gradient::setColor(std::shared_ptr<sdk::Color> color) {
  // Copied before the move below; the other order would leave color1_ null.
  color1_ = color;
  color2_ = std::move(color);
  updateLayer();
}

void Gradient::setColor1(std::shared_ptr<sdk::Color> color) {
  color1_ = std::move(color);
  updateLayer();
}

void Gradient::setColor2(std::shared_ptr<sdk::Color> color) {
  color2_ = std::move(color);
  updateLayer();
}

void Gradient::setLocation1(sdk::CGFloat location) {
  location1_ = location;
  updateLayer();
}

void Gradient::setLocation2(sdk::CGFloat location) {
  location2_ = location;
  updateLayer();
}
