/*
 * Stacks two full-size containers in a fake root view and ties its global installation to the
 * lifetime of a scope object.
 */
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo_test {

FakeRootView::FakeRootView(const sdk::CGRect& frame) : sdk::View(frame) {
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  container_ = std::make_shared<sdk::View>(bounds());
  container_->setAutoresizingMask(flexible);
  addSubview(container_);
  popupContainer_ = std::make_shared<sdk::View>(bounds());
  popupContainer_->setAutoresizingMask(flexible);
  addSubview(popupContainer_);
}

ScopedFakeRoot::ScopedFakeRoot(const sdk::CGRect& frame) : view_(std::make_shared<FakeRootView>(frame)) {
  zarvo::RootView::install(view_);
}

// Installs none rather than the root that was there before, so nested scopes do not restore the
// outer one.
ScopedFakeRoot::~ScopedFakeRoot() { zarvo::RootView::install(nullptr); }

}  // namespace zarvo_test
