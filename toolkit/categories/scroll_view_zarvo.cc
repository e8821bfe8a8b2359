#include "toolkit/categories/scroll_view_zarvo.h"

#include <map>
#include <memory>

#include "sdk/uikit/scroll_view.h"

namespace {

// The scroll views whose flag is set, with their owner's weak reference (empty for a view
// no shared pointer owns).
std::map<const sdk::ScrollView*, std::weak_ptr<const sdk::View>>& Forced() {
  static auto* forced = new std::map<const sdk::ScrollView*, std::weak_ptr<const sdk::View>>();
  return *forced;
}

}  // namespace

void ScrollViewZarvo::setForcedZooming(sdk::ScrollView* scrollView, bool forced) {
  if (!scrollView) return;
  if (forced)
    Forced()[scrollView] = scrollView->weak_from_this();
  else
    Forced().erase(scrollView);
}

bool ScrollViewZarvo::isForcedZooming(const sdk::ScrollView* scrollView) {
  auto it = Forced().find(scrollView);
  if (it == Forced().end()) return false;
  const std::weak_ptr<const sdk::View>& owner = it->second;
  bool ownerless =
      !owner.owner_before(std::weak_ptr<const sdk::View>()) && !std::weak_ptr<const sdk::View>().owner_before(owner);
  if (!ownerless && owner.expired()) {
    // The view that had the flag is gone; this is another one at its address.
    Forced().erase(it);
    return false;
  }
  return true;
}
