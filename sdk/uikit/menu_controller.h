// The edit menu (UIMenuController): one menu for the application, a bar of items shown
// over (or, without room above, under) a target rectangle of a view. It offers the
// standard edit actions ("cut:", "copy:", "paste:", "select:", "selectAll:", "delete:",
// titled Cut, Copy, Paste, Select, Select All, Delete) and then the custom items, each
// only when a responder of the chain from the key window's first responder can perform
// its action (Responder::canPerformAction); with nothing to offer the menu does not
// show. A tap on an item hides the menu and has that responder perform the action (the
// sender is the menu controller); a touch anywhere else hides it.
//
// It stands in a window above the others, in the interface's orientation. Showing and
// hiding are told through the default notification center, object the menu controller:
// will-show and did-show, will-hide and did-hide (the did- ones after the fade, animated
// or not, at the next turn).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

class View;

inline constexpr char kMenuControllerWillShowMenuNotification[] = "UIMenuControllerWillShowMenuNotification";
inline constexpr char kMenuControllerDidShowMenuNotification[] = "UIMenuControllerDidShowMenuNotification";
inline constexpr char kMenuControllerWillHideMenuNotification[] = "UIMenuControllerWillHideMenuNotification";
inline constexpr char kMenuControllerDidHideMenuNotification[] = "UIMenuControllerDidHideMenuNotification";

// An entry of the menu: its title and the selector it sends.
struct MenuItem {
  std::string title;
  std::string action;
  bool operator==(const MenuItem&) const = default;
};

class MenuController {
 public:
  static MenuController& sharedMenuController();

  MenuController(const MenuController&) = delete;
  MenuController& operator=(const MenuController&) = delete;

  // The custom items, after the standard ones.
  const std::vector<MenuItem>& menuItems() const { return menuItems_; }
  void setMenuItems(std::vector<MenuItem> items);

  // The rectangle the menu points at, in the view's coordinates; the view is held
  // weakly (a view gone: the menu does not show).
  void setTargetRectInView(const CGRect& rect, View* view);
  bool isMenuVisible() const;
  // Showing asks the responders for the items again.
  void setMenuVisible(bool visible);
  void setMenuVisible(bool visible, bool animated);
  // Asks the responders again while the menu shows.
  void update();
  // The menu's frame in screen coordinates; CGRectNull while hidden.
  CGRect menuFrame() const;

  // What the menu shows now, in order (empty while hidden).
  std::vector<MenuItem> visibleItems() const;
  // An item's frame in screen coordinates, for taps; CGRectNull when not shown.
  CGRect screenFrameOfItem(size_t index) const;

 private:
  struct Shown;
  MenuController();
  ~MenuController();
  // The items the responder chain can perform now.
  std::vector<MenuItem> itemsToShow() const;
  void show(bool animated);
  void hide(bool animated);
  void itemTapped(size_t index);

  std::vector<MenuItem> menuItems_;
  CGRect targetRect_ = CGRectZero;
  std::weak_ptr<View> targetView_;
  std::unique_ptr<Shown> shown_;
};

}  // namespace sdk
