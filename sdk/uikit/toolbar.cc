/*
 * Shows a row of bar button items over a background view that fills the bar. Replacing the items
 * unhooks the old ones before hooking up the new, and an item that changes only marks the bar for
 * layout; positions are worked out in layoutSubviews. The style, tint and translucency setters all
 * end in one refresh of the background.
 */
#include "sdk/uikit/toolbar.h"

#include "sdk/uikit/color.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"

namespace sdk {
Toolbar::Toolbar(const CGRect& frame) : View(frame) {
  background_ = std::make_shared<View>();
  addSubview(background_);
  updateLooks();
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
  CheckMainThread("Toolbar::setItems");
  for (const auto& item : items_) {
    item->setChangeHandler(nullptr);
    // The view is removed only while it is still here, since another superview may have taken it
    // meanwhile.
    if (std::shared_ptr<View> v = item->view(); v && v->superview() == this) v->removeFromSuperview();
  }
  items_ = std::move(items);
  std::weak_ptr<View> weakBar = weak_from_this();
  for (const auto& item : items_) {
    // The handler holds the bar weakly because an item can outlive it.
    item->setChangeHandler([weakBar] {
      if (std::shared_ptr<View> bar = weakBar.lock()) bar->setNeedsLayout();
    });
    item->setBarClassName(className());
    std::shared_ptr<View> v = item->view();
    if (!v) continue;
    addSubview(v);
    if (!animated) continue;
    v->setAlpha(0);
    View::animateWithDuration(kToolbarFadeDuration, [v] { v->setAlpha(1); });
  }
  setNeedsLayout();
}

void Toolbar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  updateLooks();
}

void Toolbar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  updateLooks();
}

void Toolbar::setBarTintColor(std::shared_ptr<Color> color) {
  barTintColor_ = std::move(color);
  updateLooks();
}

void Toolbar::updateLooks() {
  background_->setBackgroundColor(BarBackgroundColor(barStyle_, barTintColor_));
  background_->setAlpha(BarBackgroundAlpha(translucent_));
}

CGSize Toolbar::sizeThatFits(CGSize size) const { return {size.width, metrics::kBarHeight}; }

void Toolbar::layoutSubviews() {
  background_->setFrame(bounds());
  LayOutBarItems(items_, bounds());
}

}  // namespace sdk
