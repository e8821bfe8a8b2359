/*
 * Keeps the installed root view in one owning slot and derives two default answers from the
 * containers an implementation supplies.
 */
#include "toolkit/root/root_view.h"

#include <utility>

#include "sdk/uikit/main_thread.h"

namespace zarvo {

namespace {

// Created on first use. Replacing its content may destroy the old root, so a raw pointer from
// instance() should not be kept across install().
std::shared_ptr<RootView>& Installed() {
  static std::shared_ptr<RootView> root;
  return root;
}

}  // namespace

RootView* RootView::instance() { return Installed().get(); }

void RootView::install(std::shared_ptr<RootView> root) {
  sdk::CheckMainThread("RootView::install");
  Installed() = std::move(root);
}

sdk::CGRect RootView::contentFrame() const {
  std::shared_ptr<sdk::View> content = container();
  return content ? content->frame() : sdk::CGRectZero;
}

sdk::View* RootView::view() const {
  std::shared_ptr<sdk::View> popups = popupContainer();
  return popups ? popups->superview() : nullptr;
}

}  // namespace zarvo
