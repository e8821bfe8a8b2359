/*
 * Builds a two-layer view hierarchy and registers it as the app's root for one scope.
 */
#include "toolkit/popups/testing/popup_root.h"

namespace zarvo_test {

PopupRootView::PopupRootView(const sdk::CGRect& frame) : sdk::View(frame) {
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  container_ = std::make_shared<sdk::View>(bounds());
  container_->setAutoresizingMask(flexible);
  addSubview(container_);
  popupContainer_ = std::make_shared<zarvo::PopupContainer>(bounds());
  popupContainer_->setAutoresizingMask(flexible);
  // Added last, since later siblings draw above earlier ones.
  addSubview(popupContainer_);
}

ScopedPopupRoot::ScopedPopupRoot(const sdk::CGRect& frame) : view_(std::make_shared<PopupRootView>(frame)) {
  zarvo::RootView::install(view_);
}

// Installs null, not the previously installed root, so scopes must not nest.
ScopedPopupRoot::~ScopedPopupRoot() { zarvo::RootView::install(nullptr); }

}  // namespace zarvo_test
