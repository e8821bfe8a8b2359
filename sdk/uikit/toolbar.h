// Toolbars (UIToolbar): a bar kBarHeight high of bar button items in a row
// (sdk/uikit/bar_button_item.h: kBarEdgeMargin from the sides, kBarItemSpacing apart,
// flexible spaces sharing the room left). setItems with animation fades the new items in
// over kToolbarFadeDuration.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/view.h"

namespace sdk {

class Image;

inline constexpr double kToolbarFadeDuration = 0.25;

class Toolbar : public View {
 public:
  explicit Toolbar(const CGRect& frame = CGRectZero);

  const char* className() const override { return "UIToolbar"; }

  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  // Null: the style's (white, or black for the black style).
  const std::shared_ptr<Color>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::shared_ptr<Color> color);

  // The width given, kBarHeight high.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;

 private:
  void updateLooks();

  std::vector<std::shared_ptr<BarButtonItem>> items_;
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = true;
  std::shared_ptr<Color> barTintColor_;
  std::shared_ptr<View> background_;
};

}  // namespace sdk
