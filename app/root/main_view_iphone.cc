/*
 * Arranges the tab view, the bottom bar and the title bar around the page and moves the bars as it
 * scrolls. Scrolling decides whether the title bar is minimized, and insetsForLayout then turns
 * that state into the page's insets. The bottom bar's hidden flag takes effect in layoutSubviews.
 * The browser is null while the foreground tab changes, so code that uses it checks first.
 */
#include "app/root/main_view_iphone.h"

#include <algorithm>

#include "sdk/uikit/color.h"
#include "services/shell/notification.h"
#include "startpage/pager/start_page_view.h"
#include "tabs/tabs.h"
#include "toolkit/categories/scroll_view_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

MainView_iPhone::MainView_iPhone(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                                 std::shared_ptr<ThemeGallerySpeedDial> speedDial)
    : MainView(frame, std::move(root), std::move(speedDial)) {
  setBackgroundColor(sdk::Color::blackColor());
  browserContainer_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  tabs->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  tabs->setFrame(bounds());
  browserContainer_->addSubview(tabs);
  bottomBar_ = std::make_shared<BottomBar>(sdk::CGRectMake(0, bounds().size.height, bounds().size.width, 0));
  container_->addSubview(bottomBar_);
  // The layout forced here dereferences bottomBar_, so the bar must exist by now.
  setNeedsLayout();
  layoutIfNeeded();
  // Removed with the base's observations.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { setBrowser(nullptr); }, ZARVO_kNotificationForegroundTabWillChange);
}

void MainView_iPhone::setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) {
  MainView::setBrowser(std::move(browser));
  setNeedsLayout();
}

void MainView_iPhone::addVisualHistory(std::shared_ptr<sdk::View> view) {
  visualHistoryView_ = view;
  if (view) Tabs::instance()->addSubview(std::move(view));
}

void MainView_iPhone::showTabs() {
  zarvo::layoutNow(*this);
  if (visualHistoryView_) visualHistoryView_->setHidden(true);
  Tabs::instance()->open();
}

void MainView_iPhone::setLandscape(bool landscape) {
  MainView::setLandscape(landscape);
  bottomBar_->setLandscape(landscape);
}

void MainView_iPhone::setBarsHidden(bool hidden) {
  if (hidden == barsHidden_) return;
  // Restored before its frame is read, because the offset below is a full height, not a minimized
  // one.
  titleBar_->setMinimized(false);
  sdk::CGRect frame = titleBar_->frame();
  frame.origin.y = hidden ? -TitleBar::startPageLayout()->heightWhenMinimized(false, false, false) : 0;
  titleBar_->setFrame(frame);
  setBottomBarHidden(hidden);
  barsHidden_ = hidden;
  // Nothing of the start page's pages shows where the title bar was.
  std::shared_ptr<sdk::View> content = browser_ ? browser_->visibleContent() : nullptr;
  if (auto* startPage = dynamic_cast<StartPageView*>(content.get())) {
    TitleBarLayout* layout = titleBar_->layout();
    if (!hidden)
      startPage->unmask();
    else if (layout)
      startPage->maskHeight(layout->heightWhenMinimized(false, landscape_, false));
  }
}

void MainView_iPhone::setBottomBarHidden(bool hidden) {
  if (hidden == bottomBarHidden_) return;
  // Set before the forced layout, which reads it to place the bar.
  bottomBarHidden_ = hidden;
  setNeedsLayout();
  layoutIfNeeded();
}

sdk::EdgeInsets MainView_iPhone::insetsForLayout(TitleBarLayout* layout, bool minimized) const {
  sdk::EdgeInsets insets = MainView::insetsForLayout(layout, minimized);
  // The larger of the two, not their sum: a keyboard inset of 216 over a bar of 44 gives 216, and
  // without a keyboard 44.
  if (layout && layout->bottomBarVisibleWhenMinimized(minimized, landscape_))
    insets.bottom = std::max(insets.bottom, bottomBar_->frame().size.height);
  return insets;
}

void MainView_iPhone::browserDidScroll(sdk::ScrollView* scrollView, sdk::CGPoint delta) {
  // A zoom the page forced on itself is not the user reading on or back.
  if (!scrollView || !browser_ || ScrollViewZarvo::isForcedZooming(scrollView)) return;
  TitleBarLayout* layout = titleBar_->layout();
  const double y = scrollView->contentOffset().y;
  if (delta.y > 0) {
    // With a delta of 20, y = -10 can minimize the bar and y = -30 cannot. The page must also be
    // moved by the user and be taller than its frame.
    const double hideable = layout ? layout->heightDeltaWhenLandscape(landscape_) : 0;
    const bool moving = scrollView->isDragging() || scrollView->isDecelerating() || scrollView->isZooming();
    if (moving && y > -hideable && scrollView->contentSize().height > scrollView->frame().size.height)
      titleBar_->setMinimized(true, true);
  } else if (delta.y < 0) {
    // At the top the bar returns even under a finger. Further down the finger must be lifted and
    // the page short of its end, so the bounce there does not restore it: with 2000 of content and
    // 500 visible, y = 1200 restores it and y = 1510 does not.
    if (y <= 0) {
      titleBar_->setMinimized(false, true);
    } else if (!scrollView->isTracking() && y + scrollView->bounds().size.height < scrollView->contentSize().height &&
               titleBar_->isMinimized()) {
      titleBar_->setMinimized(false, true);
    }
  }
  // Read after the changes above, so the insets match the bar's new state.
  browser_->setContentInset(insetsForLayout(layout, titleBar_->isMinimized()));
}

void MainView_iPhone::layoutSubviews() {
  // The container takes the view's size as its own size (its bounds), so that the scale the
  // theme gallery gives it while open neither grows nor moves it.
  container_->setBounds(sdk::CGRect{container_->bounds().origin, bounds().size});
  MainView::layoutSubviews();
  const sdk::CGSize size = container_->bounds().size;
  const double height = bottomBar_->frame().size.height;
  // In a view 568 high, a bar of 44 lies at 524 when shown and at 568 when hidden. It keeps its
  // height either way.
  bottomBar_->setFrame(sdk::CGRectMake(0, size.height - (bottomBarHidden_ ? 0 : height), size.width, height));
}
