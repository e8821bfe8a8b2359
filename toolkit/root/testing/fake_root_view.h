// A root view for tests: the content container and the popup container both cover it
// and follow its size (the popup container on top); the browser and the orientation
// flag are whatever the test sets. ScopedFakeRoot installs one for its own lifetime.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"
#include "toolkit/root/root_view.h"

namespace zarvo_test {

class FakeRootView : public sdk::View, public zarvo::RootView {
 public:
  explicit FakeRootView(const sdk::CGRect& frame);

  std::shared_ptr<sdk::View> container() const override { return container_; }
  std::shared_ptr<sdk::View> popupContainer() const override { return popupContainer_; }
  std::shared_ptr<sdk::View> browser() const override { return browser_; }
  bool isLandscape() const override { return landscape_; }

  void setBrowser(std::shared_ptr<sdk::View> browser) { browser_ = std::move(browser); }
  void setLandscape(bool landscape) { landscape_ = landscape; }

 private:
  std::shared_ptr<sdk::View> container_;
  std::shared_ptr<sdk::View> popupContainer_;
  std::shared_ptr<sdk::View> browser_;
  bool landscape_ = false;
};

// Installs a new fake root view of the frame, and none on the way out.
class ScopedFakeRoot {
 public:
  explicit ScopedFakeRoot(const sdk::CGRect& frame);
  ~ScopedFakeRoot();
  ScopedFakeRoot(const ScopedFakeRoot&) = delete;
  ScopedFakeRoot& operator=(const ScopedFakeRoot&) = delete;

  const std::shared_ptr<FakeRootView>& view() const { return view_; }
  FakeRootView* operator->() const { return view_.get(); }

 private:
  std::shared_ptr<FakeRootView> view_;
};

}  // namespace zarvo_test
