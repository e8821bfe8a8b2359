/*
 * Links each row to the bar that takes it in and to that bar's root, and finds the root again from
 * a view nested inside a row.
 */
#include "titlebar/rows/header.h"

#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"

Header* AsHeader(sdk::View* view) { return dynamic_cast<Header*>(view); }

std::shared_ptr<TitleBarRoot> RootOfRowHolding(const sdk::View& view) {
  for (const sdk::View* v = &view; v; v = v->superview())
    if (auto* row = dynamic_cast<const HeaderView*>(v)) return row->root();
  return nullptr;
}

void HeaderView::setRoot(std::weak_ptr<TitleBarRoot> root) {
  // Compares ownership rather than pointers, so expired roots compare correctly too. Storing comes
  // before the hook, so rootDidChange() already reads the new root.
  const bool same = !root_.owner_before(root) && !root.owner_before(root_);
  root_ = std::move(root);
  if (!same) rootDidChange();
}

void HeaderView::didMoveToSuperview() {
  sdk::View* parent = superview();
  if (!parent) {
    headerBar_.reset();
    return;
  }
  if (auto* bar = dynamic_cast<HeaderBar*>(parent)) {
    headerBar_ = std::static_pointer_cast<HeaderBar>(bar->shared_from_this());
    setRoot(bar->root());
  }
}
