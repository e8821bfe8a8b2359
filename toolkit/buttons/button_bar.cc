#include "toolkit/buttons/button_bar.h"

#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

ButtonBar::ButtonBar(const sdk::CGRect& frame) : sdk::View(frame) {}

void ButtonBar::setButtons(std::vector<std::shared_ptr<sdk::Button>> buttons) {
  for (const auto& button : buttons_) button->removeFromSuperview();
  buttons_ = std::move(buttons);
  for (const auto& button : buttons_) addSubview(button);
  setNeedsLayout();
}

void ButtonBar::layoutSubviews() {
  if (buttons_.empty()) return;
  const CGFloat w = boundsWidth(*this);
  const CGFloat h = boundsHeight(*this);
  const auto n = static_cast<CGFloat>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); i++) {
    sdk::View& button = *buttons_[i];
    button.setCenter(sdk::CGPointMake((2 * static_cast<CGFloat>(i) + 1) * w / (2 * n), h * 0.5));
    setBoundsWidth(button, w / n);
    alignToPixels(button);
  }
}

}  // namespace zarvo
