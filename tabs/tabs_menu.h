// TabsMenu: the small page the phone's menu overlay shows over the tab gallery: open a
// new private tab, close every tab of the shown container, and cancel. Every control
// closes the overlay. The page reaches the tab model only through Tabs.
//
// The private-tab row is disabled when both containers together hold the tab limit
// (tabs/tab_limit.h) or more when the page is built; a page is built each time the overlay opens it.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sdk/uikit/view.h"
#include "tabs/tab_limit.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_button.h"
#include "toolkit/menus/stack_item.h"
#include "toolkit/themes/main_menu_style.h"

class TabsMenu : public sdk::View, public zarvo::StackItem {
 public:
  static constexpr double kMaxHeight = 150;

  static std::shared_ptr<TabsMenu> create();
  TabsMenu();

  const char* className() const override { return "TabsMenu"; }

  // The dark menu style every tabs menu shares, made on first use.
  static const std::shared_ptr<MainMenuStyle>& style();

  bool respondsTo(zarvo::StackItemMember member) const override;
  std::optional<std::vector<std::shared_ptr<zarvo::StackButton>>> stackButtons() const override {
    return std::vector<std::shared_ptr<zarvo::StackButton>>{cancelButton_};
  }
  double maxHeight() const override { return kMaxHeight; }
  bool hidesNavBar() const override { return true; }
  // The rows back at their top, animated.
  void scrollToTop() override;

  void layoutSubviews() override;

  const std::shared_ptr<zarvo::MenuView>& menuView() const { return menuView_; }
  const std::shared_ptr<zarvo::ActionMenuCell>& privateTabCell() const { return privateTabCell_; }
  const std::shared_ptr<zarvo::ActionMenuCell>& closeAllTabsCell() const { return closeAllTabsCell_; }
  const std::shared_ptr<zarvo::StackButton>& cancelButton() const { return cancelButton_; }

 private:
  std::shared_ptr<zarvo::MenuView> menuView_;
  std::shared_ptr<zarvo::ActionMenuCell> privateTabCell_;
  std::shared_ptr<zarvo::ActionMenuCell> closeAllTabsCell_;
  std::shared_ptr<zarvo::StackButton> cancelButton_;
};

// Opens the menu overlay on a new tabs menu, always in a new dark style whatever the
// skin, its stack identified as "tabs_menu" (set whether or not the overlay opened).
// The overlay cannot make tab pages itself: it sits below the tab model.
void openTabsMenu();
