/*
 * Builds, places and tears down the edit menu, a bar of buttons in its own overlay window. A
 * request to show asks the first responder's chain what it can perform, makes a button per item
 * and installs the showing as one record in shown_. The menu counts as visible while that record
 * exists and belongs to the running application. Hiding empties shown_ at once and leaves the
 * record to the fade's closures, so a new showing can start during an old fade.
 */
#include "sdk/uikit/menu_controller.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/overlay_window.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

constexpr CGFloat kBarHeight = 36;
constexpr CGFloat kItemPadding = 12;
constexpr CGFloat kGap = 8;     // between the bar and the target
constexpr CGFloat kMargin = 4;  // the least room left at the interface's sides
constexpr double kFadeDuration = 0.15;

const MenuItem kStandardItems[] = {
    {"Cut", "cut:"},       {"Copy", "copy:"}, {"Paste", "paste:"}, {"Select", "select:"}, {"Select All", "selectAll:"},
    {"Delete", "delete:"},
};

// The notifications' object: the menu controller, which lives as long as the process.
Value Sender() {
  // The empty deleter lets the notification carry a shared pointer without owning the controller,
  // which must not be deleted.
  return Value::withObject(
      std::shared_ptr<MenuController>(&MenuController::sharedMenuController(), [](MenuController*) {}));
}

Responder* FirstResponder() {
  Application* app = Application::shared();
  Window* key = app ? app->keyWindow() : nullptr;
  return key ? key->firstResponder() : nullptr;
}

}  // namespace

// One showing of the menu. buttons[i] and items[i] belong together: a tap and screenFrameOfItem()
// both go by that index.
struct MenuController::Shown {
  uint64_t app = 0;  // the serial of the application it shows in
  std::shared_ptr<OverlayWindow> window;
  std::shared_ptr<View> bar;
  std::vector<std::shared_ptr<Button>> buttons;
  std::vector<MenuItem> items;
};

MenuController& MenuController::sharedMenuController() {
  static MenuController* menu = new MenuController;  // never destroyed
  return *menu;
}

// Defaulted here, where Shown is complete, as the unique_ptr to it needs for deletion.
MenuController::MenuController() = default;
MenuController::~MenuController() = default;

void MenuController::setMenuItems(std::vector<MenuItem> items) { menuItems_ = std::move(items); }

void MenuController::setTargetRectInView(const CGRect& rect, View* view) {
  CheckMainThread("MenuController::setTargetRectInView");
  targetRect_ = rect;
  targetView_ = view ? view->weak_from_this() : std::weak_ptr<View>();
}

bool MenuController::isMenuVisible() const {
  Application* app = Application::shared();
  return shown_ && app && shown_->app == app->serial();
}

void MenuController::setMenuVisible(bool visible) { setMenuVisible(visible, false); }

void MenuController::setMenuVisible(bool visible, bool animated) {
  CheckMainThread("MenuController::setMenuVisible");
  // Without this, a request to hide would return at the next line with the earlier application's
  // window still held.
  if (shown_ && !isMenuVisible()) shown_.reset();  // left by an earlier application
  if (visible == isMenuVisible()) return;
  if (visible) {
    show(animated);
  } else {
    hide(animated);
  }
}

void MenuController::update() {
  CheckMainThread("MenuController::update");
  if (!isMenuVisible()) return;
  // Rebuilds the menu from scratch, with the hide and show notifications. If nothing can be
  // performed any more, show() returns early and the menu stays hidden.
  hide(false);
  show(false);
}

CGRect MenuController::menuFrame() const {
  if (!isMenuVisible()) return CGRectNull;
  return shown_->bar->convertRectToView(shown_->bar->bounds(), nullptr);
}

std::vector<MenuItem> MenuController::visibleItems() const {
  return isMenuVisible() ? shown_->items : std::vector<MenuItem>();
}

CGRect MenuController::screenFrameOfItem(size_t index) const {
  if (!isMenuVisible() || index >= shown_->buttons.size()) return CGRectNull;
  const Button* button = shown_->buttons[index].get();
  // The window covers the screen: its coordinates are the screen's.
  return button->convertRectToView(button->bounds(), nullptr);
}

std::vector<MenuItem> MenuController::itemsToShow() const {
  std::vector<MenuItem> items;
  Responder* first = FirstResponder();
  if (!first) return items;
  std::vector<MenuItem> offered(std::begin(kStandardItems), std::end(kStandardItems));
  offered.insert(offered.end(), menuItems_.begin(), menuItems_.end());
  for (const MenuItem& item : offered)
    if (first->targetForAction(item.action, this)) items.push_back(item);
  return items;
}

void MenuController::show(bool animated) {
  std::shared_ptr<View> target = targetView_.lock();
  if (!target || !target->window() || !Application::shared()) return;
  std::vector<MenuItem> items = itemsToShow();
  if (items.empty()) return;
  // The items are already chosen, so an observer that changes menuItems_ here affects the next
  // showing; a changed targetRect_ still counts, as it is read further down.
  NotificationCenter::defaultCenter().post(kMenuControllerWillShowMenuNotification, Sender());

  auto shown = std::make_unique<Shown>();
  shown->app = Application::shared()->serial();
  shown->items = items;
  shown->window = std::make_shared<OverlayWindow>(kWindowLevelAlert, false);
  View* interface = shown->window->interfaceView();
  // Covers the whole interface and is added before the bar, so the bar lies above it and its
  // buttons get their touches first.
  auto catcher = std::make_shared<OverlayTouchCatcher>([this] { hide(true); });
  catcher->setFrame(interface->bounds());
  catcher->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  interface->addSubview(catcher);
  shown->bar = std::make_shared<View>();
  shown->bar->setBackgroundColor(Color::colorWithWhiteAlpha(0.1, 0.92));
  shown->bar->layer()->setCornerRadius(5);
  shown->bar->setClipsToBounds(true);
  CGFloat x = 0;
  for (size_t i = 0; i < items.size(); i++) {
    auto button = std::make_shared<Button>();
    button->setTitleForState(items[i].title, ControlStateNormal);
    button->setTitleColorForState(Color::whiteColor(), ControlStateNormal);
    button->titleLabel()->setFont(Font::systemFontOfSize(14));
    // A title 25.3 wide gives 26 + 24 = 50, and the next button starts at 50. After the loop x is
    // the bar's full width.
    CGFloat width = std::ceil(button->titleLabel()->sizeThatFits(CGSizeZero).width) + 2 * kItemPadding;
    button->setFrame(CGRectMake(x, 0, width, kBarHeight));
    // The menu outlives its buttons: they go with the bar.
    button->addTarget(
        this, [this, i](Control*) { itemTapped(i); }, ControlEventTouchUpInside);
    shown->bar->addSubview(button);
    shown->buttons.push_back(button);
    x += width;
  }
  shown->window->setHidden(false);
  // Over the target when there is room under the status bar, else under it; within the
  // interface's sides.
  CGRect aim = interface->convertRectFromView(targetRect_, target.get());
  CGSize room = interface->bounds().size;
  // Centred on the target, then kept inside the margins: with room 320, a bar of 200 and a target
  // centred at 40, -60 becomes 4. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp requires; a bar too wide starts at the left margin.
  CGFloat left = std::clamp(CGRectGetMidX(aim) - x / 2, kMargin, std::max(kMargin, room.width - x - kMargin));
  // A target from y 200 puts the bar at 200 - 8 - 36 = 156. One from 10 to 54 would give -34, so
  // the bar goes under it at 62.
  CGFloat top = CGRectGetMinY(aim) - kGap - kBarHeight;
  if (top < metrics::kStatusBarHeight) top = CGRectGetMaxY(aim) + kGap;
  shown->bar->setFrame(CGRectMake(std::round(left), std::round(top), x, kBarHeight));
  interface->addSubview(shown->bar);
  // Taken before the move below, which leaves the local record empty; the closures need the bar
  // itself.
  std::shared_ptr<View> bar = shown->bar;
  shown_ = std::move(shown);
  if (animated) bar->setAlpha(0);
  View::animateWithDuration(
      animated ? kFadeDuration : 0, [bar] { bar->setAlpha(1); },
      [this](bool) { NotificationCenter::defaultCenter().post(kMenuControllerDidShowMenuNotification, Sender()); });
}

void MenuController::hide(bool animated) {
  if (!shown_) return;
  // From here isMenuVisible() is false and a second hide does nothing. Shared ownership keeps the
  // window and buttons alive until the fade is over, including the button or catcher whose handler
  // may be calling this.
  std::shared_ptr<Shown> shown(shown_.release());
  // Out of the way of touches at once: a touch after the hide reaches the views below
  // while the menu fades.
  shown->window->setUserInteractionEnabled(false);
  NotificationCenter::defaultCenter().post(kMenuControllerWillHideMenuNotification, Sender());
  View::animateWithDuration(
      animated ? kFadeDuration : 0, [shown] { shown->bar->setAlpha(0); },
      [this, shown](bool) {
        // When the application has been replaced during the fade, no did-hide is posted; the
        // record simply goes with the closures.
        Application* app = Application::shared();
        if (!app || app->serial() != shown->app) return;
        shown->window->setHidden(true);
        NotificationCenter::defaultCenter().post(kMenuControllerDidHideMenuNotification, Sender());
      });
}

void MenuController::itemTapped(size_t index) {
  if (!isMenuVisible() || index >= shown_->items.size()) return;
  // Copied because hide() empties shown_. Hiding comes first so that the action may show the menu
  // again, and the responder is looked up afterwards, so it reflects any change made by will-hide
  // observers.
  std::string action = shown_->items[index].action;
  hide(true);
  Responder* first = FirstResponder();
  if (Responder* target = first ? first->targetForAction(action, this) : nullptr) target->performAction(action, this);
}

}  // namespace sdk
