// Border: a thin frame stroked along a view's bounds, drawn over an icon's picture and
// around the icon another one hovers over. It takes no touches and is not opaque.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/color.h"
#include "sdk/uikit/view.h"

class Border : public sdk::View {
 public:
  // One device pixel wide, in the colour.
  Border(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color);

  const char* className() const override { return "Border"; }

  const std::shared_ptr<sdk::Color>& color() const { return color_; }
  void setColor(std::shared_ptr<sdk::Color> color);
  sdk::CGFloat width() const { return width_; }
  void setWidth(sdk::CGFloat width);

  // Nothing for a width of 0 or less or a clear colour; otherwise the bounds
  // rectangle stroked with the width (its inner half shows).
  void drawRect(const sdk::CGRect& rect) override;

 private:
  std::shared_ptr<sdk::Color> color_;
  sdk::CGFloat width_;
};
