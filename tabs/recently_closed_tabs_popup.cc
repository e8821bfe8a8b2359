/*
 * Turns the closed tabs and a style into a popup list of page titles. The factory makes an empty
 * popup and then fills it: texts and limits, then colours, then one row per state. Each row's
 * callback shares ownership of the action and of its state, so a choice still works after the list
 * has dropped that state.
 */
#include "tabs/recently_closed_tabs_popup.h"

#include <string>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "toolkit/categories/font_zarvo.h"

namespace {

constexpr double kTitleFontSize = 16;
constexpr int kSemibold = 1;
constexpr double kDimmingAlpha = 0.5;

}  // namespace

RecentlyClosedTabsPopupStyle_iPhone::RecentlyClosedTabsPopupStyle_iPhone()
    : RecentlyClosedTabsPopupStyle(true, false, false, sdk::EdgeInsetsZero, 5) {}

RecentlyClosedTabsPopupStyle_iPad::RecentlyClosedTabsPopupStyle_iPad()
    : RecentlyClosedTabsPopupStyle(false, false, true, zarvo::PopupView::defaultScreenInset(), 10) {}

std::shared_ptr<RecentlyClosedTabsPopup> RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(
    const RecentlyClosedTabs& recentlyClosedTabs, Action action, const RecentlyClosedTabsPopupStyle& style) {
  auto popup = std::make_shared<RecentlyClosedTabsPopup>();
  popup->build(recentlyClosedTabs, std::move(action), style);
  return popup;
}

// The rows need the popup's shared pointer, so they are added after construction.
void RecentlyClosedTabsPopup::build(const RecentlyClosedTabs& recentlyClosedTabs, Action action,
                                    const RecentlyClosedTabsPopupStyle& style) {
  setTitle(Localized("IDS_RECENTLY_CLOSED_TABS_TITLE"));
  setTitleFont(FontZarvo::openSansWithSize(kTitleFontSize, kSemibold));
  setPlaceholder(Localized("IDS_RECENTLY_CLOSED_TABS_PLACEHOLDER_TITLE"),
                 Localized("IDS_RECENTLY_CLOSED_TABS_PLACEHOLDER_SUBTITLE"), sdk::Image::imageNamed("skin/tabs/empty"));

  setRoundedCorners(style.roundedCorners());
  setMinContentSize(sdk::CGSizeMake(kMinContentWidth, kMinContentHeight));
  setMinVisibleItems(1);
  setMaxVisibleItems(style.maxVisibleItems());
  setScreenInset(style.screenInset());

  const bool dark = style.isDark();
  glass()->setDark(dark);
  const std::shared_ptr<sdk::Color> textColor = dark ? sdk::Color::whiteColor() : sdk::Color::blackColor();
  setTitleColor(textColor);
  if (dark) {
    setSeparatorColor(sdk::Color::blackColor());
    dimmingView_ = std::make_shared<sdk::View>(bounds());
    dimmingView_->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(0, kDimmingAlpha));
    dimmingView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
    // Right above the glass, the layer darkens the glass but not the views stacked higher.
    insertSubviewAboveSubview(dimmingView_, glass().get());
  }

  // The action is shared by every row; each row carries its own state.
  auto shared = std::make_shared<Action>(std::move(action));
  for (const std::shared_ptr<TabState>& state : recentlyClosedTabs.tabStates()) {
    // A state without a tab still gets a row, with an empty title.
    const std::string title = state->tab() ? state->tab()->browser()->title() : std::string();
    auto item = std::make_shared<zarvo::PopupListItem>(title, nullptr, [shared, state] {
      // Calling an empty std::function would throw, so without an action the callback does
      // nothing.
      if (*shared) (*shared)(state);
    });
    item->setTextColor(textColor);
    if (dark) item->setSeparatorColor(sdk::Color::blackColor());
    // The states come oldest first, so putting each new row at index 0 reverses them: pages 0, 1,
    // 2 end up as 2, 1, 0.
    if (style.isAscending())
      addItem(item);
    else
      insertItem(item, 0);
  }
}
