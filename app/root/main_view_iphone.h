// The phone's root view: the tab view (Tabs, whose gallery holds every page inside its
// tab's card) fills the browser container; the bottom bar under the page, hidden with the
// title bar while the tab gallery shows; the title bar minimized as the page scrolls down
// and restored as it scrolls back.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/root/main_view.h"

class MainView_iPhone : public MainView {
 public:
  // The title bar asks the root (none: it asks nothing; held weakly); the tablet's theme
  // gallery pictures `speedDial`'s grid.
  MainView_iPhone(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                  std::shared_ptr<ThemeGallerySpeedDial> speedDial);

  const char* className() const override { return "MainView_iPhone"; }
  MainToolbar* toolbar() const override { return bottomBar_.get(); }
  bool isPhone() const override { return true; }
  const std::shared_ptr<BottomBar>& bottomBar() const { return bottomBar_; }

  // Kept; the host itself lives inside its tab in the tab view. None while the foreground
  // tab changes.
  void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) override;
  // The swipe-navigation view lies in the tab view, over the pages.
  void addVisualHistory(std::shared_ptr<sdk::View> view) override;
  // Lays out at once, hides the swipe-navigation view and opens the tab gallery.
  void showTabs();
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

 protected:
  double bottomBarHeight() const override { return bottomBar_->frame().size.height; }

 private:
  std::shared_ptr<BottomBar> bottomBar_;
  std::shared_ptr<sdk::View> visualHistoryView_;
  bool barsHidden_ = false;
  bool bottomBarHidden_ = false;
};
