/*
 * Builds a plain table without background or separators and finds the view under a touch by asking
 * its subviews from the last, drawn on top, to the first.
 */
#include "news/view/news_scroll_view.h"

#include "sdk/uikit/layer.h"

NewsScrollView::NewsScrollView(const sdk::CGRect& frame) : sdk::TableView(frame, sdk::TableViewStyle::Plain) {
  setBackgroundColor(nullptr);
  setSeparatorStyle(sdk::TableViewCellSeparatorStyle::None);
}

sdk::View* NewsScrollView::hitTest(sdk::CGPoint point, sdk::Event* event) {
  const auto& views = subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    sdk::View* view = it->get();
    if (view->isHidden() || !view->isUserInteractionEnabled() || view->alpha() < 0.01 ||
        !view->layer()->animationKeys().empty())
      continue;
    const sdk::CGPoint inside = view->convertPointFromView(point, this);
    if (!view->pointInside(inside, event)) continue;
    // A subview that contains the point but finds no target does not end the search.
    if (sdk::View* hit = view->hitTest(inside, event)) return hit;
  }
  return pointInside(point, event) ? this : nullptr;
}
