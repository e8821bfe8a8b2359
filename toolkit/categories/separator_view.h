// SeparatorView: one thin horizontal line along the view's bottom edge, whatever the
// view's height: the line's lower edge lies on the bottom edge.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/color.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class SeparatorView : public sdk::View {
 public:
  // A black line.
  explicit SeparatorView(const sdk::CGRect& frame);
  SeparatorView(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color);

  const char* className() const override { return "SeparatorView"; }

  const std::shared_ptr<sdk::Color>& color() const { return color_; }
  void setColor(std::shared_ptr<sdk::Color> color);
  sdk::CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(sdk::CGFloat width);

  void drawRect(const sdk::CGRect& rect) override;

 private:
  std::shared_ptr<sdk::Color> color_;
  sdk::CGFloat lineWidth_ = 1.0;
};

}  // namespace zarvo
