/*
 * Shows a content controller's view in a white rounded box with an arrow, inside an overlay window
 * of its own. Presenting builds the window and its views, converts the aimed-at rectangle into the
 * window's interface view, lets place choose the side and size, and then draws the arrow to match.
 * Presenting again while visible only moves the box. Dismissing marks the presentation first and
 * hides its window after the fade, so a new one can start meanwhile. Visibility also depends on
 * the application's serial, so a popover left from an earlier application counts as not shown.
 */
#include "sdk/uikit/popover_controller.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "sdk/foundation/log.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/overlay_window.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// Above the application's windows, under alerts and the keyboard.
constexpr double kPopoverWindowLevel = kWindowLevelNormal + 1;
constexpr CGFloat kCornerRadius = 8;
// The arrow's base is twice this, 26 points wide.
constexpr CGFloat kArrowHalfWidth = 13;

class PopoverView : public View {
 public:
  const char* className() const override { return "UIPopoverView"; }
};

// Every popover controller alive (main thread). Never freed: a popover kept by a
// process-wide object is destroyed at exit, possibly after this list would have been.
std::vector<PopoverController*>& LivePopovers() {
  static auto* popovers = new std::vector<PopoverController*>;
  return *popovers;
}

}  // namespace

// The state of one presentation. Animation blocks share ownership of it, so a fade can finish
// after the controller has gone or has started another presentation.
struct PopoverController::Shown {
  uint64_t app = 0;  // the serial of the application it shows in
  std::shared_ptr<OverlayWindow> window;
  std::shared_ptr<View> box;   // holds the clip and the arrow
  std::shared_ptr<View> clip;  // rounds the content's corners
  std::shared_ptr<CAShapeLayer> arrow;
  // 0 means a box without an arrow.
  unsigned direction = 0;
  // Set when dismissal starts, so the popover stops counting as visible while its window is still
  // fading.
  bool dismissing = false;
};

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {
  LivePopovers().push_back(this);
}

// The controller leaves the list first, so no search can find it during destruction. The
// dismissal's blocks capture the presentation and the content but not the controller, so a
// completion that runs later does not reach back into it.
PopoverController::~PopoverController() {
  std::vector<PopoverController*>& live = LivePopovers();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (isPopoverVisible()) dismissPopoverAnimated(false);
}

PopoverController* PopoverController::visiblePopoverWithContent(const ViewController* content) {
  if (!content) return nullptr;
  // A popover that is fading out is passed over, even if it still holds this content.
  for (PopoverController* popover : LivePopovers())
    if (popover->content_.get() == content && popover->isPopoverVisible()) return popover;
  return nullptr;
}

bool PopoverController::isPopoverVisible() const {
  Application* app = Application::shared();
  return shown_ && !shown_->dismissing && app && shown_->app == app->serial();
}

unsigned PopoverController::popoverArrowDirection() const {
  return isPopoverVisible() ? shown_->direction : PopoverArrowDirectionUnknown;
}

CGRect PopoverController::popoverFrame() const {
  if (!isPopoverVisible()) return CGRectNull;
  // The arrow is drawn outside the box's bounds, so this frame leaves it out.
  return shown_->box->convertRectToView(shown_->box->bounds(), nullptr);
}

Window* PopoverController::window() const { return isPopoverVisible() ? shown_->window.get() : nullptr; }

// Chooses the box's frame and the arrow's direction for an aim in the interface view's
// coordinates. It reads the window from shown_, which must already be set.
void PopoverController::place(const CGRect& aim, unsigned permitted, CGRect* box, unsigned* direction) const {
  View* interface = shown_->window->interfaceView();
  CGRect room = interface->bounds();
  CGFloat top = metrics::kStatusBarHeight + kPopoverMargin, bottom = CGRectGetMaxY(room) - kPopoverMargin;
  CGFloat left = kPopoverMargin, right = CGRectGetMaxX(room) - kPopoverMargin;
  CGSize wanted = contentSize_;
  if (wanted.width <= 0) wanted.width = kPopoverDefaultWidth;
  // Without a height of its own the content asks for all the room between top and bottom.
  if (wanted.height <= 0) wanted.height = bottom - top;
  wanted.width = std::min(wanted.width, right - left);
  // Centres on the aim, then pushes the box back inside the margins: with left 10, right 310, a
  // width of 200 and the aim's middle at 40, x would be -60 and becomes 10. The inner max keeps
  // the upper bound from falling below the lower one, which std::clamp requires.
  auto centredX = [&](CGFloat w) { return std::clamp(CGRectGetMidX(aim) - w / 2, left, std::max(left, right - w)); };
  auto centredY = [&](CGFloat h) { return std::clamp(CGRectGetMidY(aim) - h / 2, top, std::max(top, bottom - h)); };

  // With no direction permitted the box is centred over the aim itself and has no arrow.
  if ((permitted & PopoverArrowDirectionAny) == 0) {
    CGSize size{wanted.width, std::min(wanted.height, bottom - top)};
    *box = CGRectMake(centredX(size.width), centredY(size.height), size.width, size.height);
    *direction = 0;
    return;
  }
  // An arrow pointing up means a box below the aim, and so on. The order matters: the first side
  // with enough room wins.
  struct Option {
    unsigned direction;
    CGFloat space;  // along the arrow's axis
  } options[] = {
      {PopoverArrowDirectionUp, bottom - CGRectGetMaxY(aim) - kPopoverArrowHeight},
      {PopoverArrowDirectionDown, CGRectGetMinY(aim) - kPopoverArrowHeight - top},
      {PopoverArrowDirectionLeft, right - CGRectGetMaxX(aim) - kPopoverArrowHeight},
      {PopoverArrowDirectionRight, CGRectGetMinX(aim) - kPopoverArrowHeight - left},
  };
  // Takes the first permitted side that fits, else the one with the most space. If 300 high by 200
  // wide is wanted and the spaces are 250, 280, 150 and 100, none fits; Down replaces Up, and the
  // height is later cut to 280. On a tie the earlier side stays.
  const Option* chosen = nullptr;
  for (const Option& o : options) {
    if (!(permitted & o.direction)) continue;
    bool vertical = o.direction == PopoverArrowDirectionUp || o.direction == PopoverArrowDirectionDown;
    if (o.space >= (vertical ? wanted.height : wanted.width)) {
      chosen = &o;
      break;
    }
    if (!chosen || o.space > chosen->space) chosen = &o;
  }
  // An aim near or past the edge can give a negative space, which would make a negative size.
  CGFloat space = std::max<CGFloat>(chosen->space, 0);
  *direction = chosen->direction;
  switch (chosen->direction) {
    case PopoverArrowDirectionUp: {
      CGFloat h = std::min(wanted.height, space);
      *box = CGRectMake(centredX(wanted.width), CGRectGetMaxY(aim) + kPopoverArrowHeight, wanted.width, h);
      break;
    }
    case PopoverArrowDirectionDown: {
      CGFloat h = std::min(wanted.height, space);
      *box = CGRectMake(centredX(wanted.width), CGRectGetMinY(aim) - kPopoverArrowHeight - h, wanted.width, h);
      break;
    }
    case PopoverArrowDirectionLeft: {
      CGFloat w = std::min(wanted.width, space), h = std::min(wanted.height, bottom - top);
      *box = CGRectMake(CGRectGetMaxX(aim) + kPopoverArrowHeight, centredY(h), w, h);
      break;
    }
    default: {
      CGFloat w = std::min(wanted.width, space), h = std::min(wanted.height, bottom - top);
      *box = CGRectMake(CGRectGetMinX(aim) - kPopoverArrowHeight - w, centredY(h), w, h);
      break;
    }
  }
}

// Draws the triangle in the box's own coordinates, with the tip outside its bounds. The box's
// frame and the direction must be set before this is called.
void PopoverController::layoutArrow(const CGRect& aim) {
  Shown& s = *shown_;
  s.arrow->setHidden(s.direction == 0);
  if (s.direction == 0) return;
  // The arrow's tip touches the rectangle's side, its base on the box's side, kept
  // clear of the rounded corners.
  CGRect box = s.box->frame();
  CGSize size = box.size;
  auto along = [](CGFloat v, CGFloat lo, CGFloat hi) { return std::clamp(v, lo, std::max(lo, hi)); };
  CGPath path;
  // 8 + 13 = 21: in a box 320 wide the tip stays between 21 and 299, so the base begins at 8 at
  // the earliest, just where the rounded corner ends.
  CGFloat reserve = kCornerRadius + kArrowHalfWidth;
  switch (s.direction) {
    case PopoverArrowDirectionUp: {
      CGFloat x = along(CGRectGetMidX(aim) - box.origin.x, reserve, size.width - reserve);
      path.moveToPoint(x - kArrowHalfWidth, 0);
      path.addLineToPoint(x, -kPopoverArrowHeight);
      path.addLineToPoint(x + kArrowHalfWidth, 0);
      break;
    }
    case PopoverArrowDirectionDown: {
      CGFloat x = along(CGRectGetMidX(aim) - box.origin.x, reserve, size.width - reserve);
      path.moveToPoint(x - kArrowHalfWidth, size.height);
      path.addLineToPoint(x, size.height + kPopoverArrowHeight);
      path.addLineToPoint(x + kArrowHalfWidth, size.height);
      break;
    }
    case PopoverArrowDirectionLeft: {
      CGFloat y = along(CGRectGetMidY(aim) - box.origin.y, reserve, size.height - reserve);
      path.moveToPoint(0, y - kArrowHalfWidth);
      path.addLineToPoint(-kPopoverArrowHeight, y);
      path.addLineToPoint(0, y + kArrowHalfWidth);
      break;
    }
    default: {
      CGFloat y = along(CGRectGetMidY(aim) - box.origin.y, reserve, size.height - reserve);
      path.moveToPoint(size.width, y - kArrowHalfWidth);
      path.addLineToPoint(size.width + kPopoverArrowHeight, y);
      path.addLineToPoint(size.width, y + kArrowHalfWidth);
      break;
    }
  }
  path.closeSubpath();
  s.arrow->setPath(std::make_shared<const CGPath>(std::move(path)));
}

void PopoverController::presentPopoverFromRect(const CGRect& rect, View* view, unsigned permitted, bool animated) {
  CheckMainThread("PopoverController::presentPopoverFromRect");
  if (!view || !view->window() || !Application::shared()) {
    Log::write("UIPopoverController: cannot present from a view that is not in a window");
    return;
  }
  if (!content_) {
    Log::write("UIPopoverController: cannot present without a content controller");
    return;
  }
  // A visible popover keeps its window and content, and only its box, clip and arrow are laid out
  // again.
  bool moving = isPopoverVisible();
  if (!moving) {
    // A presentation still fading out is hidden at once, so that two boxes are not on screen
    // together. Its completion may still run, but works on its own window.
    if (shown_ && shown_->dismissing && shown_->app == Application::shared()->serial()) shown_->window->setHidden(true);
    auto shown = std::make_shared<Shown>();
    shown->app = Application::shared()->serial();
    shown->window = std::make_shared<OverlayWindow>(kPopoverWindowLevel, false);
    View* interface = shown->window->interfaceView();
    // Added before the box and therefore beneath it, so it gets the touches that land outside the
    // box.
    auto catcher = std::make_shared<OverlayTouchCatcher>([this] { touchedOutside(); });
    catcher->setFrame(interface->bounds());
    catcher->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    interface->addSubview(catcher);
    // The box itself does not clip, because the arrow sticks out of it; rounding and clipping are
    // left to the inner view.
    shown->box = std::make_shared<PopoverView>();
    shown->clip = std::make_shared<View>();
    shown->clip->setBackgroundColor(Color::whiteColor());
    shown->clip->layer()->setCornerRadius(kCornerRadius);
    shown->clip->setClipsToBounds(true);
    shown->clip->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    shown->box->addSubview(shown->clip);
    shown->arrow = CAShapeLayer::layer();
    shown->arrow->setFillColor(Color::whiteColor());
    shown->box->layer()->addSublayer(shown->arrow);
    interface->addSubview(shown->box);
    shown_ = std::move(shown);
  }
  Shown& s = *shown_;
  View* interface = s.window->interfaceView();
  CGRect aim = interface->convertRectFromView(rect, view);
  CGRect box;
  // The order counts: the clip takes its size from the box, and the arrow needs both the box's
  // frame and the direction stored here.
  place(aim, permitted, &box, &s.direction);
  s.box->setFrame(box);
  s.clip->setFrame(s.box->bounds());
  layoutArrow(aim);
  // The content is already in the clip and follows its size through the autoresizing mask.
  if (moving) return;
  std::shared_ptr<View> contentView = content_->view();
  contentView->setFrame(s.clip->bounds());
  contentView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  // Adding the view here also takes it out of an older box that is still fading.
  s.clip->addSubview(contentView);
  s.window->setHidden(false);
  if (!animated) return;
  std::shared_ptr<View> fading = s.box;
  // Set outside the animation, so that the fade starts from transparent.
  fading->setAlpha(0);
  View::animateWithDuration(kPopoverFadeDuration, [fading] { fading->setAlpha(1); });
}

// Does nothing when no popover is visible, so a second call during the fade has no effect. It does
// not tell the delegate.
void PopoverController::dismissPopoverAnimated(bool animated) {
  CheckMainThread("PopoverController::dismissPopoverAnimated");
  if (!isPopoverVisible()) return;
  std::shared_ptr<Shown> shown = shown_;
  shown->dismissing = true;
  std::shared_ptr<ViewController> content = content_;
  View::animateWithDuration(
      animated ? kPopoverFadeDuration : 0, [shown] { shown->box->setAlpha(0); },
      [shown, content](bool) {
        Application* app = Application::shared();
        // The window belongs to an application that has ended or been replaced, so it is left
        // alone.
        if (!app || app->serial() != shown->app) return;
        // Presented again meanwhile: the content has moved to the new box.
        if (content && content->view()->superview() == shown->clip.get()) content->view()->removeFromSuperview();
        shown->window->setHidden(true);
      });
  // Does the clean-up before returning instead of relying on when the completion runs. The loaded
  // check avoids creating the content's view just to remove it.
  if (!animated) {
    if (content && content->isViewLoaded() && content->view()->superview() == shown->clip.get())
      content->view()->removeFromSuperview();
    shown->window->setHidden(true);
  }
}

// The only place here that consults the delegate; without one, the touch dismisses the popover.
// The local pointer keeps the delegate alive across both calls. It hears of the dismissal once the
// fade has been started, without waiting for its end.
void PopoverController::touchedOutside() {
  if (!isPopoverVisible()) return;
  std::shared_ptr<PopoverControllerDelegate> d = delegate();
  if (d && !d->popoverControllerShouldDismissPopover(this)) return;
  dismissPopoverAnimated(true);
  if (d) d->popoverControllerDidDismissPopover(this);
}

}  // namespace sdk
