/*
 * Keeps one ordered list of buttons and mirrors it into the view's subviews. An edit changes the
 * list, puts the buttons in or takes them out as subviews and asks for a layout, and that layout
 * alone gives them their places. Slots and accessibility indices are both read from the list, not
 * from the subview order, so list and subviews have to change together.
 */
#include "toolkit/buttons/button_bar.h"

#include "sdk/foundation/log.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

ButtonBar::ButtonBar(const sdk::CGRect& frame) : sdk::View(frame) { setIsAccessibilityElement(false); }

void ButtonBar::setButtons(std::vector<std::shared_ptr<sdk::Button>> buttons) {
  // Removal has to come before the adding loop: a button that is in both the old and the new list
  // would otherwise end up outside the bar.
  for (const auto& button : buttons_) button->removeFromSuperview();
  buttons_ = std::move(buttons);
  for (const auto& button : buttons_) {
    setupButton(*button);
    addSubview(button);
  }
  setNeedsLayout();
}

void ButtonBar::addButton(std::shared_ptr<sdk::Button> button) { insertButtonAtIndex(std::move(button), buttons_.size()); }

void ButtonBar::insertButtonAtIndex(std::shared_ptr<sdk::Button> button, size_t index) {
  if (!button || index > buttons_.size()) {
    sdk::Log::write("ButtonBar: no button inserted at %zu of %zu", index, buttons_.size());
    return;
  }
  buttons_.insert(buttons_.begin() + static_cast<ptrdiff_t>(index), button);
  setupButton(*button);
  addSubview(std::move(button));
  setNeedsLayout();
}

void ButtonBar::removeButtonAtIndex(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(buttons_.size())) {
    sdk::Log::write("ButtonBar: no button removed at %lld of %zu", static_cast<long long>(index), buttons_.size());
    return;
  }
  // The pointer is moved out before the erase so that the button can still be told to leave its
  // superview afterwards.
  std::shared_ptr<sdk::Button> button = std::move(buttons_[static_cast<size_t>(index)]);
  buttons_.erase(buttons_.begin() + static_cast<ptrdiff_t>(index));
  button->removeFromSuperview();
  setNeedsLayout();
}

void ButtonBar::setupButton(sdk::Button& button) {
  button.setExclusiveTouch(true);
  button.setShowsTouchWhenHighlighted(true);
}

sdk::View* ButtonBar::accessibilityElementAtIndex(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(buttons_.size())) return nullptr;
  return buttons_[static_cast<size_t>(index)].get();
}

int64_t ButtonBar::indexOfAccessibilityElement(const sdk::View* element) const {
  for (size_t i = 0; i < buttons_.size(); i++)
    if (buttons_[i].get() == element) return static_cast<int64_t>(i);
  return sdk::kAccessibilityNotFound;
}

void ButtonBar::layoutSubviews() {
  if (buttons_.empty()) return;
  const CGFloat w = boundsWidth(*this);
  const CGFloat h = boundsHeight(*this);
  const auto n = static_cast<CGFloat>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); i++) {
    sdk::View& button = *buttons_[i];
    // Slot i runs from i * w / n to (i + 1) * w / n, and this is its middle: with w = 320 and n =
    // 5, button 1 is centred at 3 * 320 / 10 = 96.
    button.setCenter(sdk::CGPointMake((2 * static_cast<CGFloat>(i) + 1) * w / (2 * n), h * 0.5));
    setBoundsWidth(button, w / n);
    alignToPixels(button);
  }
}

}  // namespace zarvo
