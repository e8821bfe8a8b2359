#include "titlebar/rows/header.h"

#include "titlebar/rows/header_bar.h"

Header* AsHeader(sdk::View* view) { return dynamic_cast<Header*>(view); }

void HeaderView::didMoveToSuperview() {
  sdk::View* parent = superview();
  if (!parent) {
    headerBar_.reset();
    return;
  }
  if (auto* bar = dynamic_cast<HeaderBar*>(parent))
    headerBar_ = std::static_pointer_cast<HeaderBar>(bar->shared_from_this());
}
