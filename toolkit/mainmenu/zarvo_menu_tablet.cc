/*
 * Slides a menu panel in and out by moving the bounds of the container inside it, while the
 * panel's own frame stays put. The glass area is converted from that container to root
 * coordinates, so the blur travels with the slide. Opening registers a touch interceptor with the
 * event window; closing and destruction take it out again. The container's bounds x also serves as
 * state: 0 when open or opening, minus the panel's width once closing.
 */
#include "toolkit/mainmenu/zarvo_menu_tablet.h"

#include <cmath>

#include "services/shell/event_window.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/root/root_view.h"

namespace zarvo {

namespace {

constexpr int kSemibold = 1;
// How far the toolbar slides down when it hides: its height and its shade's.
constexpr double kToolbarTravel = kTabletMenuToolbarHeight + kTabletMenuShadeHeight;

}  // namespace

class ZarvoMenu_iPad::TouchInterceptor : public EventInterceptor {
 public:
  explicit TouchInterceptor(ZarvoMenu_iPad* menu) : menu_(menu) {}
  bool interceptTouch(sdk::Touch* touch) override { return menu_->interceptTouch(touch); }

 private:
  // Not owning: the menu owns the interceptor, and its destructor unregisters it so that no touch
  // is forwarded to a menu that is gone.
  ZarvoMenu_iPad* menu_;
};

std::shared_ptr<ZarvoMenu_iPad> ZarvoMenu_iPad::create() {
  // The frame comes from the root view, so the object exists before it is asked.
  auto menu = std::make_shared<ZarvoMenu_iPad>(sdk::CGRectZero);
  // Must come before the navigation bar is made, since newNavBar takes its width from bounds().
  menu->setFrame(menu->frameWhenOpen());
  menu->setUp();
  menu->setAutoresizingMask(sdk::ViewAutoresizingFlexibleLeftMargin | sdk::ViewAutoresizingFlexibleHeight);
  for (ZarvoMenuButton* button : {menu->firstButton(), menu->secondButton()})
    button->titleLabel()->setFont(FontZarvo::openSansWithSize(kTabletMenuButtonFontSize, kSemibold));
  return menu;
}

ZarvoMenu_iPad::ZarvoMenu_iPad(const sdk::CGRect& frame)
    : ZarvoMenu(frame), touchInterceptor_(std::make_shared<TouchInterceptor>(this)) {}

ZarvoMenu_iPad::~ZarvoMenu_iPad() {
  if (EventWindow* window = EventWindow::instance()) window->removeEventInterceptor(touchInterceptor_.get());
}

sdk::CGRect ZarvoMenu_iPad::frameWhenOpen() const {
  RootView* root = RootView::instance();
  if (!root) return sdk::CGRectZero;
  sdk::CGRect content = root->contentFrame();
  // Measured from the area's width alone: a width of 600 gives x = 280 even if the area starts at
  // 100.
  content.origin.x = content.size.width - kTabletMenuWidth;
  content.size.width = kTabletMenuWidth;
  return content;
}

std::shared_ptr<sdk::NavigationBar> ZarvoMenu_iPad::newNavBar() {
  return std::make_shared<sdk::NavigationBar>(
      sdk::CGRectMake(bounds().origin.x, bounds().origin.y, bounds().size.width, kZarvoMenuNavBarHeight));
}

sdk::CGRect ZarvoMenu_iPad::mainViewCaptureRect() const {
  RootView* root = RootView::instance();
  std::shared_ptr<sdk::View> browser = root ? root->browser() : nullptr;
  if (!browser) return sdk::CGRectZero;
  const sdk::EdgeInsets inset = contentInset(*browser);
  sdk::CGRect rect = browser->frame();
  rect.origin.x += inset.left;
  rect.origin.y += inset.top;
  rect.size.width -= inset.left + inset.right;
  // The origin moved down by the top inset, so taking off the same amount keeps the bottom edge
  // where it was.
  rect.size.height -= inset.top;
  return rect;
}

sdk::CGRect ZarvoMenu_iPad::glassFrame() const {
  return sdk::CGRectMake(0, 0, bounds().size.width, bounds().size.height);
}

bool ZarvoMenu_iPad::openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style) {
  // The base class refuses when there is no root view or the keyboard is still up; the panel is
  // then left untouched.
  if (!ZarvoMenu::openWithView(view, std::move(style))) return false;
  if (EventWindow* window = EventWindow::instance()) {
    // Removing first keeps a single registration when the menu is opened again without having
    // closed.
    window->removeEventInterceptor(touchInterceptor_.get());
    window->addEventInterceptor(touchInterceptor_);
  }
  stackView_->pushView(std::move(view), false);
  stackViewDidScroll(0, 1);
  sdk::View* root = rootView();
  insertSubviewAtIndex(viewContentSnapshot_, 0);
  viewContentSnapshot_->setFrame(convertRectFromView(mainViewCaptureRect(), root));
  // A negative bounds x shifts the content right, here by the full width and so out of the panel.
  // In a root 768 wide the glass starts at x = 768 and ends at 448.
  setBoundsX(*menuContainer_, -bounds().size.width);
  menuBlurView_->setBlurFrame(mainViewCaptureRect());
  menuBlurView_->setBlurArea(menuContainer_->convertRectToView(glassFrame(), root));
  sdk::View::animateWithDuration(
      kZarvoMenuSlideDuration, 0, sdk::ViewAnimationOptionCurveEaseOut,
      [this, root] {
        setBoundsX(*menuContainer_, 0);
        viewContentSnapshot_->setAlpha(1.0);
        menuBlurView_->setBlurArea(menuContainer_->convertRectToView(glassFrame(), root));
      },
      nullptr);
  return true;
}

void ZarvoMenu_iPad::closeAnimated(bool animated) {
  // The animation blocks set the bounds at once and only the display lags, so this already reads 0
  // during the slide in and is negative from the start of a close.
  if (boundsX(*menuContainer_) == 0) closeAnimated(animated, kZarvoMenuSlideDuration);
}

void ZarvoMenu_iPad::closeAnimated(bool animated, double /*duration*/) {
  ZarvoMenu::closeAnimated(animated);
  if (EventWindow* window = EventWindow::instance()) window->removeEventInterceptor(touchInterceptor_.get());
  sdk::View* root = rootView();
  // Held by the completion block, so the menu outlives the slide.
  std::shared_ptr<ZarvoMenu_iPad> self = std::static_pointer_cast<ZarvoMenu_iPad>(shared_from_this());
  // Beginning from the current state lets a close during the slide in start from where the panel
  // is seen, without a jump to the open position.
  sdk::View::animateWithDuration(
      kZarvoMenuSlideDuration, 0, sdk::ViewAnimationOptionCurveEaseIn | sdk::ViewAnimationOptionBeginFromCurrentState,
      [this, root] {
        setBoundsX(*menuContainer_, -bounds().size.width);
        menuBlurView_->setBlurArea(menuContainer_->convertRectToView(glassFrame(), root));
        viewContentSnapshot_->setAlpha(0);
      },
      [self, opens = opens()](bool) {
        if (self->opens() != opens) return;  // opened again meanwhile
        self->removeFromSuperview();
        self->clearViewsAndItemsOnClose();
      });
}

void ZarvoMenu_iPad::layoutSubviews() {
  sdk::View::layoutSubviews();
  const double H = bounds().size.height;
  const double u = toolbarTransition();
  navBarContainer_->setAlpha(navBarTransition());
  if (navBar_) navBar_->setAlpha(navBarTransition());
  // With H = 1024, y is 979 at u = 0 and 1034 at u = 1; at u = 0.5 the 27.5 is cut to 27, keeping
  // whole points. The stack view ends where the shade begins, so it grows from 969 to 1024.
  const double y = (H - kTabletMenuToolbarHeight) + std::trunc(kToolbarTravel * u);
  setFrameHeight(*stackView_, y - kTabletMenuShadeHeight);
  layoutToolbar(0, y, kTabletMenuToolbarHeight, kTabletMenuShadeHeight, u);
  sdk::View* root = rootView();
  if (!root) return;
  menuBlurView_->setBlurFrame(mainViewCaptureRect());
  menuBlurView_->setBlurArea(menuContainer_->convertRectToView(glassFrame(), root));
  viewContentSnapshot_->setFrame(convertRectFromView(mainViewCaptureRect(), root));
}

bool ZarvoMenu_iPad::interceptTouch(sdk::Touch* touch) {
  // A touch that began in the panel stays with it, even if it moves or lifts outside.
  if (touch->phase() != sdk::TouchPhase::Began) return false;
  if (pointInside(touch->locationInView(this), nullptr)) return false;
  RootView* root = RootView::instance();
  for (sdk::View* bar : {root ? root->titleBar() : nullptr, root ? root->toolbar() : nullptr}) {
    if (bar && bar->pointInside(touch->locationInView(bar), nullptr)) {
      close();
      return false;
    }
  }
  close();
  return true;
}

}  // namespace zarvo
