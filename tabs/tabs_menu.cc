/*
 * Builds the tabs menu page: two rows in one section of a grouped table, and a Cancel button the
 * overlay fetches through stackButtons. The constructor makes the rows and the button, then hands
 * the rows to the menu view, which layoutSubviews stretches over the whole page. Choosing a row
 * runs its block, which changes the tabs through Tabs and then closes the shared overlay; Cancel
 * only closes it. openTabsMenu is the way in and puts a new page into the overlay.
 */
#include "tabs/tabs_menu.h"

#include <string>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/table_view.h"
#include "tabs/tabs.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"

namespace {

constexpr int kSemibold = 1;
constexpr double kCancelPortraitFontSize = 22;
constexpr double kCancelLandscapeFontSize = 18;

void CloseMenu() { zarvo::ZarvoMenu::instance()->close(); }

void Centre(zarvo::MenuCell& cell) {
  // A cell without a text label is left as it is.
  if (sdk::Label* label = cell.textLabel()) label->setTextAlignment(sdk::TextAlignment::Center);
}

}  // namespace

std::shared_ptr<TabsMenu> TabsMenu::create() { return std::make_shared<TabsMenu>(); }

const std::shared_ptr<MainMenuStyle>& TabsMenu::style() {
  static const std::shared_ptr<MainMenuStyle> shared = std::make_shared<DarkMainMenuStyle>();
  return shared;
}

TabsMenu::TabsMenu() {
  privateTabCell_ =
      std::make_shared<zarvo::ActionMenuCell>(Localized("IDS_ADD_PRIVATE_TAB_MENU"), [](zarvo::ActionMenuCell*) {
        Tabs::instance()->addNewIncognitoTab();
        CloseMenu();
        return false;
      });
  Centre(*privateTabCell_);
  // Compared once, here: tabs opened or closed later do not change the row of a page already
  // built.
  privateTabCell_->setDisabled(Tabs::instance()->tabs().size() >= kTabLimit);
  privateTabCell_->setAccessibilityIdentifier("new_private_tab");
  privateTabCell_->setStyle(style());

  closeAllTabsCell_ =
      std::make_shared<zarvo::ActionMenuCell>(Localized("IDS_CLOSE_ALL_TABS_MENU"), [](zarvo::ActionMenuCell*) {
        // Only the shown container loses its tabs, so with private browsing in front the normal
        // ones stay. With no container shown the row just closes the menu.
        if (std::shared_ptr<TabContainer> shown = Tabs::instance()->activeTabContainer()) shown->closeAllTabs();
        CloseMenu();
        return false;
      });
  Centre(*closeAllTabsCell_);
  closeAllTabsCell_->setAccessibilityIdentifier("close_all_tabs");
  closeAllTabsCell_->setStyle(style());

  cancelButton_ = zarvo::StackButton::stackButtonWithTitle(Localized("IDS_CANCEL_BUTTON"), nullptr, CloseMenu);
  cancelButton_->setPortraitFont(FontZarvo::openSansWithSize(kCancelPortraitFontSize, kSemibold));
  cancelButton_->setLandscapeFont(FontZarvo::openSansWithSize(kCancelLandscapeFontSize, kSemibold));
  cancelButton_->setAccessibilityIdentifier("cancel");

  menuView_ = std::make_shared<zarvo::MenuView>("", sdk::TableViewStyle::Grouped);
  menuView_->setStyle(style());
  menuView_->table()->setScrollEnabled(false);
  menuView_->setClipsToBounds(true);
  menuView_->setSections(
      {{std::shared_ptr<sdk::View>(privateTabCell_), std::shared_ptr<sdk::View>(closeAllTabsCell_)}});
  addSubview(menuView_);
}

// Keep in step with the overrides in the class: true for stackButtons, maxHeight, hidesNavBar and
// scrollToTop, false for anything else.
bool TabsMenu::respondsTo(zarvo::StackItemMember member) const {
  return member == zarvo::StackItemMember::StackButtons || member == zarvo::StackItemMember::MaxHeight ||
         member == zarvo::StackItemMember::HidesNavBar || member == zarvo::StackItemMember::ScrollToTop;
}

void TabsMenu::scrollToTop() { menuView_->scrollToTop(); }

void TabsMenu::layoutSubviews() {
  sdk::View::layoutSubviews();
  menuView_->setFrame(bounds());
}

void openTabsMenu() {
  zarvo::ZarvoMenu& menu = *zarvo::ZarvoMenu::instance();
  menu.openWithView(TabsMenu::create(), std::make_shared<DarkMainMenuStyle>());
  menu.stackView()->scrollView()->setAccessibilityIdentifier("tabs_menu");
}
