// MainView: the root view of the root view controller. It stacks what every screen
// shares: the content container, holding the browser container (the foreground tab's
// content host fills it), the title bar above it and, on the phone, the bottom bar below;
// and it computes the insets that keep a page clear of those bars. MainView_iPhone and
// MainView_iPad are the device variants; create() makes the one of the device.
//
// Not built yet: the keyboard's inset, the overlay and popup containers, the clipboard-URL
// popup, the theme gallery, the tablet's address-row toolbar, and the phone's tab gallery
// in the browser container (the phone places the foreground host as the tablet does).
//
// Main thread only.
#pragma once

#include <memory>

#include "browser/content/content_browser_view.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "titlebar/bottom_bar.h"
#include "titlebar/title_bar.h"

class MainView : public sdk::View {
 public:
  // The phone's root view on the phone, the tablet's elsewhere.
  static std::shared_ptr<MainView> create(const sdk::CGRect& frame);
  // The root view controller's root view; null before it has one.
  static MainView* instance();

  const char* className() const override { return "MainView"; }

  const std::shared_ptr<sdk::View>& container() const { return container_; }
  const std::shared_ptr<sdk::View>& browserContainer() const { return browserContainer_; }
  const std::shared_ptr<TitleBar>& titleBar() const { return titleBar_; }
  // The phone's bottom bar; null on the tablet.
  virtual MainToolbar* toolbar() const { return nullptr; }
  virtual bool isPhone() const { return false; }

  const std::shared_ptr<zarvo::ContentBrowserView>& browser() const { return browser_; }
  // The foreground content host fills the browser container; the old one leaves it.
  // Nothing when it is the current one.
  virtual void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser);

  bool isLandscape() const { return landscape_; }
  // When it changes: the title bar (and the phone's bottom bar) follow.
  virtual void setLandscape(bool landscape);

  // The phone's bars are hidden together (the tab gallery); never on the tablet.
  virtual bool barsHidden() const { return false; }
  virtual void setBottomBarHidden(bool) {}

  // A page's content insets under the title bar in that layout and state: its height at
  // the present orientation, not editing, on top (the phone adds its bottom bar).
  virtual sdk::EdgeInsets insetsForLayout(TitleBarLayout* layout, bool minimized) const;

  // The page scrolled by `delta` since the last report; the phone minimizes and
  // restores its title bar.
  virtual void browserDidScroll(sdk::ScrollView*, sdk::CGPoint) {}

 protected:
  explicit MainView(const sdk::CGRect& frame);

  std::shared_ptr<sdk::View> container_;
  std::shared_ptr<sdk::View> browserContainer_;
  std::shared_ptr<TitleBar> titleBar_;
  std::shared_ptr<zarvo::ContentBrowserView> browser_;
  bool landscape_ = false;
};

class MainView_iPhone : public MainView {
 public:
  explicit MainView_iPhone(const sdk::CGRect& frame);

  const char* className() const override { return "MainView_iPhone"; }
  MainToolbar* toolbar() const override { return bottomBar_.get(); }
  bool isPhone() const override { return true; }
  const std::shared_ptr<BottomBar>& bottomBar() const { return bottomBar_; }

  void setLandscape(bool landscape) override;
  bool barsHidden() const override { return barsHidden_; }
  // Nothing when unchanged; else the title bar is restored and moved out of view above
  // (or back), and the bottom bar follows.
  void setBarsHidden(bool hidden);
  bool isBottomBarHidden() const { return bottomBarHidden_; }
  // When it changes: laid out at once, a hidden bar just below the bottom edge.
  void setBottomBarHidden(bool hidden) override;

  // Then bottom is at least the bottom bar's height when the layout shows it.
  sdk::EdgeInsets insetsForLayout(TitleBarLayout* layout, bool minimized) const override;
  void browserDidScroll(sdk::ScrollView* scrollView, sdk::CGPoint delta) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<BottomBar> bottomBar_;
  bool barsHidden_ = false;
  bool bottomBarHidden_ = false;
};

class MainView_iPad : public MainView {
 public:
  explicit MainView_iPad(const sdk::CGRect& frame) : MainView(frame) {}
  const char* className() const override { return "MainView_iPad"; }
  void layoutSubviews() override;
};
