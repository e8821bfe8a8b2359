#include "app/root/main_view.h"

#include <algorithm>

#include "app/root/main_view_controller.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "titlebar/addressfield/find_in_page.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/title_bar_layout.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

std::shared_ptr<sdk::View> FullSizeView(const sdk::CGRect& bounds) {
  auto view = std::make_shared<sdk::View>(bounds);
  view->setAutoresizingMask(kFlexibleSize);
  return view;
}

}  // namespace

std::shared_ptr<MainView> MainView::create(const sdk::CGRect& frame) {
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone) return std::make_shared<MainView_iPhone>(frame);
  return std::make_shared<MainView_iPad>(frame);
}

MainView* MainView::instance() {
  MainViewController* controller = MainViewController::instance();
  return controller ? controller->mainView() : nullptr;
}

MainView::MainView(const sdk::CGRect& frame) : sdk::View(frame) {
  setAutoresizingMask(kFlexibleSize);
  container_ = FullSizeView(bounds());
  browserContainer_ = std::make_shared<sdk::View>(bounds());
  browserContainer_->setBackgroundColor(sdk::Color::whiteColor());
  // The layouts make the address field's and find in page's real rows, not their stand-ins.
  TitleBarLayout::setOmniFieldHeaderMaker(&OmniFieldHeader::instanceAsView);
  TitleBarLayout::setFindInPageHeaderMaker(&FindInPageHeader::createAsView);
  titleBar_ = TitleBar::create(sdk::CGRectMake(0, 0, bounds().size.width, 0));
  titleBar_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  container_->addSubview(browserContainer_);
  container_->addSubview(titleBar_);
  addSubview(container_);
}

void MainView::setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) {
  if (browser == browser_) return;
  if (browser) {
    browser->setAutoresizingMask(kFlexibleSize);
    browser->setFrame(browserContainer_->bounds());
  }
  if (browser_ && browser_->superview() == browserContainer_.get()) browser_->removeFromSuperview();
  browser_ = std::move(browser);
  if (browser_) browserContainer_->addSubview(browser_);
  setNeedsLayout();
}

void MainView::setLandscape(bool landscape) {
  if (landscape == landscape_) return;
  landscape_ = landscape;
  titleBar_->setLandscape(landscape);
}

sdk::EdgeInsets MainView::insetsForLayout(TitleBarLayout* layout, bool minimized) const {
  sdk::EdgeInsets insets = sdk::EdgeInsetsZero;
  if (layout) insets.top = layout->heightWhenMinimized(minimized, landscape_, false);
  return insets;
}

// ---- The phone ----

MainView_iPhone::MainView_iPhone(const sdk::CGRect& frame) : MainView(frame) {
  setBackgroundColor(sdk::Color::blackColor());
  browserContainer_->setAutoresizingMask(kFlexibleSize);
  bottomBar_ = std::make_shared<BottomBar>(sdk::CGRectMake(0, bounds().size.height, bounds().size.width, 0));
  container_->addSubview(bottomBar_);
}

void MainView_iPhone::setLandscape(bool landscape) {
  MainView::setLandscape(landscape);
  bottomBar_->setLandscape(landscape);
}

void MainView_iPhone::setBarsHidden(bool hidden) {
  if (hidden == barsHidden_) return;
  titleBar_->setMinimized(false);
  sdk::CGRect frame = titleBar_->frame();
  frame.origin.y = hidden ? -TitleBar::startPageLayout()->heightWhenMinimized(false, false, false) : 0;
  titleBar_->setFrame(frame);
  setBottomBarHidden(hidden);
  barsHidden_ = hidden;
}

void MainView_iPhone::setBottomBarHidden(bool hidden) {
  if (hidden == bottomBarHidden_) return;
  bottomBarHidden_ = hidden;
  setNeedsLayout();
  layoutIfNeeded();
}

sdk::EdgeInsets MainView_iPhone::insetsForLayout(TitleBarLayout* layout, bool minimized) const {
  sdk::EdgeInsets insets = MainView::insetsForLayout(layout, minimized);
  if (layout && layout->bottomBarVisibleWhenMinimized(minimized, landscape_))
    insets.bottom = std::max(insets.bottom, bottomBar_->frame().size.height);
  return insets;
}

void MainView_iPhone::browserDidScroll(sdk::ScrollView* scrollView, sdk::CGPoint delta) {
  if (!scrollView || !browser_) return;
  TitleBarLayout* layout = titleBar_->layout();
  const double y = scrollView->contentOffset().y;
  if (delta.y > 0) {
    const double hideable = layout ? layout->heightDeltaWhenLandscape(landscape_) : 0;
    const bool moving = scrollView->isDragging() || scrollView->isDecelerating() || scrollView->isZooming();
    if (moving && y > -hideable && scrollView->contentSize().height > scrollView->frame().size.height)
      titleBar_->setMinimized(true, true);
  } else if (delta.y < 0) {
    if (y <= 0) {
      titleBar_->setMinimized(false, true);
    } else if (!scrollView->isTracking() && y + scrollView->bounds().size.height < scrollView->contentSize().height &&
               titleBar_->isMinimized()) {
      titleBar_->setMinimized(false, true);
    }
  }
  browser_->setContentInset(insetsForLayout(layout, titleBar_->isMinimized()));
}

void MainView_iPhone::layoutSubviews() {
  sdk::CGRect content = container_->frame();
  content.size = bounds().size;
  container_->setFrame(content);
  MainView::layoutSubviews();
  const sdk::CGSize size = container_->bounds().size;
  const double height = bottomBar_->frame().size.height;
  bottomBar_->setFrame(sdk::CGRectMake(0, size.height - (bottomBarHidden_ ? 0 : height), size.width, height));
}

// ---- The tablet ----

void MainView_iPad::layoutSubviews() {
  MainView::layoutSubviews();
  browserContainer_->setFrame(bounds());
}
