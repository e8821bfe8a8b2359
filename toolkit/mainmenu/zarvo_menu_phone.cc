/*
 * Shows the menu as a bottom sheet whose position is the vertical bounds origin of menuContainer_:
 * 0 at rest, negative while it is lowered, minus the sheet's height when out of sight. Opening,
 * closing and the swipe move that origin, and layoutSubviews turns it and the page transition into
 * the blur areas and the frames of the stack, toolbar and tap area. The layout also stores
 * glassFrame_, from which blurAreaForClosed derives both ends of the slide, so a layout has to
 * come before that call. Instances come from create(), because the set-up needs a shared owner.
 */
#include "toolkit/mainmenu/zarvo_menu_phone.h"

#include <algorithm>
#include <cmath>

#include "services/shell/notification.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/root/root_view.h"

namespace zarvo {

// The set-up runs after make_shared because setUpPhone calls shared_from_this, which needs an
// owner. The base's setUp goes first: setUpPhone adds to its views. Without a root view the frame
// is empty.
std::shared_ptr<ZarvoMenu_iPhone> ZarvoMenu_iPhone::create() {
  sdk::View* root = rootView();
  auto menu = std::make_shared<ZarvoMenu_iPhone>(root ? root->bounds() : sdk::CGRectZero);
  menu->setUp();
  menu->setUpPhone();
  return menu;
}

ZarvoMenu_iPhone::ZarvoMenu_iPhone(const sdk::CGRect& frame) : ZarvoMenu(frame) {}

// The observer's callback holds a plain this, so it must not outlive the object.
ZarvoMenu_iPhone::~ZarvoMenu_iPhone() { Notification::removeObserver(this, ZARVO_kNotificationForegroundTabDidChange); }

void ZarvoMenu_iPhone::setUpPhone() {
  setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleTopMargin);
  auto swipe = std::make_shared<sdk::PanGestureRecognizer>();
  swipe->addTarget(this, [this](sdk::GestureRecognizer* recognizer) {
    handleSwipe(static_cast<sdk::PanGestureRecognizer*>(recognizer));
  });
  swipe->setDelegate(std::static_pointer_cast<ZarvoMenu_iPhone>(shared_from_this()));
  addGestureRecognizer(swipe);
  cancelArea_ = std::make_shared<sdk::Button>(sdk::CGRectZero, sdk::ButtonType::Custom);
  cancelArea_->setAccessibilityIdentifier("menu_cancel_area");
  addTapTarget(*cancelArea_, this, [this](sdk::Control*) { close(); });
  addSubview(cancelArea_);
  leftShade_ = std::make_shared<MenuShadeView>();
  rightShade_ = std::make_shared<MenuShadeView>();
  menuContainer_->addSubview(rightShade_);
  menuContainer_->addSubview(leftShade_);
  // The base applied the style before the shades existed, so it is applied once more to reach
  // them.
  applyMenuStyle(style());
  glassFrame_ = bounds();
  navBarContainer_->setAlpha(0);
  // The notification reports later changes only; this call sets the colour for the tab already in
  // front.
  updateIncognito();
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateIncognito(); }, ZARVO_kNotificationForegroundTabDidChange);
}

void ZarvoMenu_iPhone::updateIncognito() {
  RootView* root = RootView::instance();
  const bool incognito = root && root->isForegroundTabPrivate();
  navBarContainer_->setBackgroundColor(incognito ? ZarvoMenuPrivateBarColor() : ZarvoMenuLightBarColor());
}

// The height includes the status bar, so the bar's background reaches up behind it. layoutSubviews
// uses this height as the place where the sheet's top stops.
std::shared_ptr<sdk::NavigationBar> ZarvoMenu_iPhone::newNavBar() {
  return std::make_shared<sdk::NavigationBar>(
      sdk::CGRectMake(bounds().origin.x, bounds().origin.y, bounds().size.width,
                      ApplicationZarvo::statusBarHeight() + kZarvoMenuNavBarHeight));
}

void ZarvoMenu_iPhone::applyMenuStyle(const std::shared_ptr<MainMenuStyle>& style) {
  ZarvoMenu::applyMenuStyle(style);
  if (!style) return;
  // The shades come after the base's views: not there yet during the base's set-up.
  if (leftShade_) leftShade_->setStyle(style);
  if (rightShade_) rightShade_->setStyle(style);
}

sdk::CGRect ZarvoMenu_iPhone::frameWhenOpen() const {
  sdk::View* root = rootView();
  return root ? root->bounds() : sdk::CGRectZero;
}

bool ZarvoMenu_iPhone::landscape() const {
  RootView* root = RootView::instance();
  return root && root->isLandscape();
}

bool ZarvoMenu_iPhone::openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style) {
  if (!ZarvoMenu::openWithView(view, std::move(style))) return false;
  if (RootView* root = RootView::instance()) root->setToolbarDisabled(true);
  stackView_->pushView(std::move(view), false);
  // Offset 0 puts the transition at the first page before the layout below reads it.
  stackViewDidScroll(0, 1);

  menuBlurViewFullScreen_ = menuBlurView_->makeLightCopy();
  insertSubviewAtIndex(menuBlurViewFullScreen_, 0);
  // From the back the order is now snapshot, full-screen blur, then the overlay's other views, so
  // both blurs lie over the frozen picture.
  insertSubviewBelowSubview(viewContentSnapshot_, menuBlurViewFullScreen_.get());

  setBoundsY(*menuContainer_, -menuHeightForItem(leftItem()));
  cancelArea_->setAlpha(0);
  // Lays out the lowered state before the animation starts. This fixes glassFrame_ for
  // blurAreaForClosed and keeps these first frames from being animated.
  layoutNow(*this);
  menuBlurView_->setBlurArea(blurAreaForClosed(true));
  sdk::View::animateWithDuration(
      kZarvoMenuSlideDuration, 0, sdk::ViewAnimationOptionCurveEaseInOut,
      [this] {
        setBoundsY(*menuContainer_, 0);
        menuBlurView_->setBlurArea(blurAreaForClosed(false));
        cancelArea_->setAlpha(kPhoneMenuCancelAreaAlpha);
        viewContentSnapshot_->setAlpha(1.0);
        // Laying out inside the block makes the frames set by layoutSubviews move together with
        // the sheet.
        layoutNow(*this);
      },
      nullptr);
  return true;
}

void ZarvoMenu_iPhone::closeAnimated(bool animated, double duration) {
  ZarvoMenu::closeAnimated(animated);
  // Taps on the main toolbar work again as soon as the sheet starts to leave, not when it has
  // gone.
  if (RootView* root = RootView::instance()) root->setToolbarDisabled(false);
  // The completion keeps the overlay until it has left the root view.
  std::shared_ptr<ZarvoMenu_iPhone> self = std::static_pointer_cast<ZarvoMenu_iPhone>(shared_from_this());
  sdk::View::animateWithDuration(
      duration, 0, sdk::ViewAnimationOptionCurveEaseInOut,
      [this, animated] {
        if (animated) {
          setBoundsY(*menuContainer_, -menuHeightForItem(leftItem()));
          menuBlurView_->setBlurArea(blurAreaForClosed(true));
        } else {
          setAlpha(0);
          if (menuBlurViewFullScreen_) menuBlurViewFullScreen_->setAlpha(0);
          menuBlurView_->setAlpha(0);
        }
        cancelArea_->setAlpha(0);
        viewContentSnapshot_->setAlpha(0);
      },
      [self, opens = opens()](bool) {
        // The count was taken when the close began. If the menu is opened during the slide the
        // numbers differ, and this old completion must not remove the overlay or clear its new
        // pages.
        if (self->opens() != opens) return;  // opened again meanwhile
        self->removeFromSuperview();
        // The alphas return to 1 only after the overlay has left the root view, so a faded menu
        // does not flash up again. The pages are cleared last and so stay visible during the way
        // out.
        self->setAlpha(1);
        if (self->menuBlurViewFullScreen_) self->menuBlurViewFullScreen_->setAlpha(1);
        self->menuBlurView_->setAlpha(1);
        self->clearViewsAndItemsOnClose();
      });
}

void ZarvoMenu_iPhone::clearViewsAndItemsOnClose() {
  ZarvoMenu::clearViewsAndItemsOnClose();
  if (menuBlurViewFullScreen_) menuBlurViewFullScreen_->removeFromSuperview();
}

bool ZarvoMenu_iPhone::updateBlurImages() {
  const bool updated = ZarvoMenu::updateBlurImages();
  if (updated && menuBlurViewFullScreen_)
    menuBlurViewFullScreen_->updateImageAnimated(menuBlurView_->blurImage(), false);
  return updated;
}

sdk::CGRect ZarvoMenu_iPhone::blurAreaForClosed(bool closed) const {
  sdk::CGRect area = glassFrame_;
  // With a 383-point sheet on a 568-point screen the area starts at 185 at rest and at 568, just
  // below the screen, when closed.
  if (closed) area.origin.y += menuHeightForItem(leftItem());
  sdk::View* root = rootView();
  return root ? convertRectToView(area, root) : area;
}

void ZarvoMenu_iPhone::layoutSubviews() {
  sdk::View::layoutSubviews();
  const double W = bounds().size.width;
  const double H = bounds().size.height;
  const double F = frame().size.width;
  const double C = menuContainer_->bounds().size.height;
  const double c = menuContainer_->bounds().origin.y;
  const double m = menuHeightForItem(leftItem());
  const double b = navBar_ ? navBar_->frame().size.height : 0;
  sdk::View* root = rootView();
  const double R = root ? root->bounds().size.height : H;
  const double t = transition();
  const double n = navBarTransition();
  const double u = toolbarTransition();
  const bool wide = landscape();
  const double T = wide ? kPhoneMenuToolbarHeightLandscape : kPhoneMenuToolbarHeight;
  const double S = wide ? kPhoneMenuShadeHeightLandscape : kPhoneMenuShadeHeight;
  const double I = wide && mainMenuIsLeft() ? kPhoneMenuSideInsetLandscape : 0;

  // The bar fades in and slides in from half a width to the right.
  navBarContainer_->setAlpha(n);
  if (navBar_) {
    navBar_->setAlpha(n);
    navBar_->setTransform(sdk::CGAffineTransformMakeTranslation((1 - n) * W * 0.5, 0));
  }
  // The sheet's top rises to the bar's bottom during the first half of a page change.
  const double k = std::min(1.0, 2 * t);
  // k reaches 1 at half the transition. With C 568, m 383 and b 64, top is 185 at t 0, 124 at t
  // 0.25 and 64 from t 0.5 on.
  const double top = std::trunc((1 - k) * (C - m) + k * b);
  // A sheet that fills the height leaves nothing above it to tap.
  cancelArea_->setHidden(top == 0);
  cancelArea_->setFrame(sdk::CGRectMake(0, 0, W, top));
  // In portrait at height 568 the toolbar's top is 523 when shown (u 0) and 578 when hidden (u 1);
  // the extra 10 points take its shade off the screen too.
  const double ty = (H - T) + std::trunc((T + S) * u);
  glassFrame_ = sdk::CGRectMake(0, top, W, H - top);

  const sdk::CGRect rootBounds = root ? root->bounds() : bounds();
  menuBlurView_->setBlurFrame(rootBounds);
  if (menuBlurViewFullScreen_) menuBlurViewFullScreen_->setBlurFrame(rootBounds);
  viewContentSnapshot_->setFrame(rootBounds);
  auto toRoot = [this, root](const sdk::CGRect& rect) { return root ? convertRectToView(rect, root) : rect; };
  // The sheet's blur follows a swipe down and leaves to the left as a pushed page comes
  // in; the full-screen blur comes in from the right with it.
  menuBlurView_->setBlurArea(toRoot(sdk::CGRectMake(-F * t, (C - m) - c, W, H - (C - m))));
  if (menuBlurViewFullScreen_) menuBlurViewFullScreen_->setBlurArea(toRoot(sdk::CGRectMake(F * (1 - t), 0, W, H)));

  // The stack ends where the toolbar's shade begins. Its top is measured from the bottom by the
  // root's height, so it is 0 when the overlay is as high as the root.
  stackView_->setFrame(sdk::CGRectMake(0, H - R, W, ty - S - (H - R)));
  leftShade_->setHidden(I == 0);
  rightShade_->setHidden(I == 0);
  if (I > 0) {
    leftShade_->setFrame(sdk::CGRectMake(0, ty, I, T));
    rightShade_->setFrame(sdk::CGRectMake(W - I, ty, I, T));
  }
  layoutToolbar(I, ty, T, S, u);
}

// The scroll happens during the hit test itself, so asking for a hit in the strip has an effect.
sdk::View* ZarvoMenu_iPhone::hitTest(sdk::CGPoint point, sdk::Event* event) {
  sdk::View* hit = ZarvoMenu::hitTest(point, event);
  if (!hit || !hit->isDescendantOfView(this) || point.y >= ApplicationZarvo::statusBarHeight()) return hit;
  if (StackItem* item = StackItemAnswering(stackView_->topView(), StackItemMember::ScrollToTop)) item->scrollToTop();
  // The overlay itself takes the touch and does nothing with it: answering no view would
  // hand it to the views below, the browser's page among them.
  return this;
}

bool ZarvoMenu_iPhone::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* /*recognizer*/,
                                                           sdk::Touch* /*touch*/) {
  const std::shared_ptr<sdk::View> main = mainMenuPage();
  return stackView_->page() == 0 && main && stackView_->visibleView() == main.get();
}

void ZarvoMenu_iPhone::handleSwipe(sdk::PanGestureRecognizer* recognizer) {
  using State = sdk::GestureRecognizerState;
  switch (recognizer->state()) {
    case State::Began: setGestureStartPoint(recognizer->locationInView(menuContainer_.get())); break;
    case State::Changed: updateSwipeLocation(recognizer->locationInView(menuContainer_.get())); break;
    case State::Ended: {
      const sdk::CGPoint velocity = recognizer->velocityInView(menuContainer_.get());
      // A release that is still or upward goes back however far the sheet was dragged. It also
      // keeps the speed above zero for the division in finishSwipeWithVelocity.
      if (velocity.y <= 0) {
        cancelSwipe();
        break;
      }
      const double height = menuHeightForItem(leftItem());
      const double dragged = std::trunc(std::fabs(boundsY(*menuContainer_)));
      // For a 200-point sheet, 60 points dragged pass the quarter (50), and 25 points at 1500 a
      // second pass by speed (450 > 200). 20 points at 120 a second fail both (36 < 200).
      if (height * kPhoneMenuSwipeCloseShare < dragged || velocity.y * kPhoneMenuSwipeCloseTime > height)
        finishSwipeWithVelocity(velocity);
      else
        cancelSwipe();
      break;
    }
    case State::Cancelled: cancelSwipe(); break;
    default: break;
  }
}

// The current origin has to be part of the sum. A finger 40 down gives 0 - 40 = -40; held there,
// its location in the moved container is back at the start, and -40 - 0 keeps the sheet in place.
void ZarvoMenu_iPhone::updateSwipeLocation(sdk::CGPoint location) {
  // The location is in the container, whose bounds move with the sheet: the offset is the
  // finger's way down since the swipe began, and never above the rest position.
  const double offset = boundsY(*menuContainer_) - (location.y - gestureStartPoint().y);
  setBoundsY(*menuContainer_, std::min(0.0, offset));
  setNeedsLayout();
}

void ZarvoMenu_iPhone::finishSwipeWithVelocity(sdk::CGPoint velocity) {
  const double dragged = std::trunc(std::fabs(boundsY(*menuContainer_)));
  // The time is the distance already dragged over the release speed: 60 at 400 gives 0.15 s, while
  // 70 at 120 gives 0.58 s and is cut to 0.3 s.
  closeAnimated(true, std::clamp(dragged / velocity.y, kPhoneMenuSwipeExitMin, kPhoneMenuSwipeExitMax));
}

void ZarvoMenu_iPhone::cancelSwipe() {
  sdk::View::animateWithDuration(
      kZarvoMenuSlideDuration, 0, sdk::ViewAnimationOptionCurveEaseInOut,
      [this] {
        setBoundsY(*menuContainer_, 0);
        // The glass gets its place in layoutSubviews, so without this it would not slide back with
        // the container.
        layoutNow(*this);
      },
      nullptr);
}

}  // namespace zarvo
