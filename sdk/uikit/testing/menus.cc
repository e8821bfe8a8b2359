/*
 * Reads the shared menu controller and taps its items at their place on screen. A MenuProbe holds
 * nothing, so each call sees the menu as it is then.
 */
#include "sdk/uikit/testing/menus.h"

#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/testing/touches.h"

namespace sdk_test {

MenuProbe::operator bool() const { return sdk::MenuController::sharedMenuController().isMenuVisible(); }

std::vector<std::string> MenuProbe::titles() const {
  std::vector<std::string> titles;
  for (const sdk::MenuItem& item : sdk::MenuController::sharedMenuController().visibleItems())
    titles.push_back(item.title);
  return titles;
}

bool MenuProbe::tapItem(const std::string& title) const {
  sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
  std::vector<sdk::MenuItem> items = menu.visibleItems();
  for (size_t i = 0; i < items.size(); i++) {
    // With equal titles the first item is tapped.
    if (items[i].title != title) continue;
    sdk::CGRect frame = menu.screenFrameOfItem(i);
    // An item at (10, 20) sized 60 by 40 is tapped at (40, 40).
    tap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    return true;
  }
  return false;
}

}  // namespace sdk_test
