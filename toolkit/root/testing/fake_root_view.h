// A root view for tests: the content container and the popup container both cover it
// and follow its size (the popup container on top); the browser, the bars, the
// orientation, keyboard and private-tab flags are whatever the test sets; the toolbar's
// disabling and the browser's scroll stops are recorded. ScopedFakeRoot installs one for
// its own lifetime.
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
  sdk::View* titleBar() const override { return titleBar_.get(); }
  sdk::View* toolbar() const override { return toolbar_.get(); }
  void setToolbarDisabled(bool disabled) override { toolbarDisabled_ = disabled; }
  sdk::View* view() const override { return const_cast<FakeRootView*>(this); }
  bool isKeyboardVisible() const override { return keyboardVisible_; }
  void stopBrowserScrolling() override { ++scrollStops_; }
  bool isForegroundTabPrivate() const override { return foregroundPrivate_; }

  void setBrowser(std::shared_ptr<sdk::View> browser) { browser_ = std::move(browser); }
  void setLandscape(bool landscape) { landscape_ = landscape; }
  // The bars are only answered; the test places them.
  void setTitleBar(std::shared_ptr<sdk::View> bar) { titleBar_ = std::move(bar); }
  void setToolbar(std::shared_ptr<sdk::View> bar) { toolbar_ = std::move(bar); }
  // What the last setToolbarDisabled said.
  bool isToolbarDisabled() const { return toolbarDisabled_; }
  void setKeyboardVisible(bool visible) { keyboardVisible_ = visible; }
  void setForegroundTabPrivate(bool incognito) { foregroundPrivate_ = incognito; }
  // How often the browser was asked to stop scrolling.
  int scrollStops() const { return scrollStops_; }

 private:
  std::shared_ptr<sdk::View> titleBar_;
  std::shared_ptr<sdk::View> toolbar_;
  bool toolbarDisabled_ = false;
  bool keyboardVisible_ = false;
  bool foregroundPrivate_ = false;
  int scrollStops_ = 0;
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
