/*
 * Hosts the page stack and its bar in one shared overlay below the popups. Opening attaches the
 * overlay, lays it out and then pushes the view; closing detaches it and empties the stack. As the
 * stack's delegate, it supplies the top offset from which each page's frame is built, so a page
 * with a height limit sits at the bottom.
 */
#include "toolkit/menus/zarvo_menu.h"

#include <algorithm>

#include "themes/skin.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/menus/main_menu.h"
#include "toolkit/root/root_view.h"

namespace zarvo {

namespace {

std::shared_ptr<ZarvoMenu>& SharedOverlay() {
  // The holder is never deleted, so no destructor runs for it at program exit.
  static auto* overlay = new std::shared_ptr<ZarvoMenu>;
  return *overlay;
}

}  // namespace

const std::shared_ptr<ZarvoMenu>& ZarvoMenu::instance() {
  std::shared_ptr<ZarvoMenu>& overlay = SharedOverlay();
  if (!overlay) {
    overlay = std::make_shared<ZarvoMenu>(Made());
    // Has to follow make_shared, because the stack's weak reference needs an owned object.
    overlay->stackView_->setDelegate(std::weak_ptr<StackDelegate>(overlay));
  }
  return overlay;
}

void ZarvoMenu::resetForTesting() {
  std::shared_ptr<ZarvoMenu>& overlay = SharedOverlay();
  if (overlay) overlay->closeAnimated(false);
  overlay.reset();
}

ZarvoMenu::ZarvoMenu(Made)
    : navBar_(std::make_shared<sdk::NavigationBar>(sdk::CGRectMake(0, 0, 0, kZarvoMenuNavBarHeight))),
      stackView_(StackView::initWithFrame(sdk::CGRectZero, navBar_)),
      style_(Skin::current()->mainMenuStyle()) {
  addSubview(stackView_);
  addSubview(navBar_);
}

bool ZarvoMenu::openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style) {
  RootView* root = RootView::instance();
  std::shared_ptr<sdk::View> popups = root ? root->popupContainer() : nullptr;
  sdk::View* rootView = popups ? popups->superview() : nullptr;
  if (!rootView) return false;
  if (style) style_ = std::move(style);
  rootView->insertSubviewBelowSubview(shared_from_this(), popups.get());
  setFrame(rootView->bounds());
  // The push takes the page's frame and offset from the stack's current size, so layout has to
  // come first; at width 0 every page would start at 0.
  layoutNow(*this);
  stackView_->pushView(std::move(view), false);
  return true;
}

void ZarvoMenu::openMainMenu() {
  openWithView(MainMenu::instance(), Skin::current()->mainMenuStyle());
  stackView_->scrollView()->setAccessibilityIdentifier("main_menu");
}

void ZarvoMenu::closeAnimated(bool /*animated*/) {
  removeFromSuperview();
  stackView_->popAllViews();
}

void ZarvoMenu::update() {
  const auto& pages = stackView_->stack();
  if (stackView_->page() >= pages.size()) return;
  if (StackItem* item = StackItemAnswering(pages[stackView_->page()].get(), StackItemMember::UpdateCells))
    item->updateCells();
}

double ZarvoMenu::menuHeightForItem(StackItem* item) const {
  const double height = bounds().size.height;
  const double limit = item && item->respondsTo(StackItemMember::MaxHeight) ? item->maxHeight() : 0;
  // A limit of 0 or less means the full height.
  return limit > 0 ? std::min(height, limit) : height;
}

double ZarvoMenu::topOffsetForItem(sdk::View* view) {
  auto* item = dynamic_cast<StackItem*>(view);
  const bool adopts = item && item->respondsTo(StackItemMember::MaxHeight);
  if (!adopts) return kZarvoMenuNavBarHeight;
  // With a height of 568 and a limit of 300 the offset is 268, plus the bar's height unless the
  // item hides the bar.
  return bounds().size.height - menuHeightForItem(item) + (item->hidesNavBar() ? 0 : kZarvoMenuNavBarHeight);
}

void ZarvoMenu::layoutSubviews() {
  sdk::View::layoutSubviews();
  stackView_->setFrame(bounds());
  navBar_->setFrame(sdk::CGRectMake(0, 0, bounds().size.width, kZarvoMenuNavBarHeight));
}

}  // namespace zarvo
