// A root view for tests and previews of popups: a content container and a PopupContainer
// on top of it, both covering the root view and following its size. ScopedPopupRoot
// installs one for its own lifetime; make it after the key window, which the popup
// container registers with.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"
#include "toolkit/popups/popup_container.h"
#include "toolkit/root/root_view.h"

namespace zarvo_test {

class PopupRootView : public sdk::View, public zarvo::RootView {
 public:
  explicit PopupRootView(const sdk::CGRect& frame);

  std::shared_ptr<sdk::View> container() const override { return container_; }
  std::shared_ptr<sdk::View> popupContainer() const override { return popupContainer_; }
  std::shared_ptr<sdk::View> browser() const override { return nullptr; }
  bool isLandscape() const override { return false; }

  const std::shared_ptr<zarvo::PopupContainer>& popups() const { return popupContainer_; }

 private:
  std::shared_ptr<sdk::View> container_;
  std::shared_ptr<zarvo::PopupContainer> popupContainer_;
};

class ScopedPopupRoot {
 public:
  explicit ScopedPopupRoot(const sdk::CGRect& frame);
  ~ScopedPopupRoot();
  ScopedPopupRoot(const ScopedPopupRoot&) = delete;
  ScopedPopupRoot& operator=(const ScopedPopupRoot&) = delete;

  const std::shared_ptr<PopupRootView>& view() const { return view_; }
  PopupRootView* operator->() const { return view_.get(); }

 private:
  std::shared_ptr<PopupRootView> view_;
};

}  // namespace zarvo_test
