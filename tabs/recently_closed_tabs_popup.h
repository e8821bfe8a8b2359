// RecentlyClosedTabsPopup: the list of a container's recently closed tabs as a popup of
// page titles; choosing a row hands its state to the caller, which restores the tab.
// The popup shows the list as it was when the popup was made and does not follow later
// changes. A style gives it the phone's look (dark, square, five rows) or the tablet's
// (light, rounded, ten rows inside the screen inset).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sdk/graphics/geometry.h"
#include "tabs/recently_closed_tabs.h"
#include "toolkit/popups/popup_list_view.h"

class RecentlyClosedTabsPopupStyle {
 public:
  RecentlyClosedTabsPopupStyle(bool dark, bool ascending, bool roundedCorners, const sdk::EdgeInsets& screenInset,
                               uint32_t maxVisibleItems)
      : ascending_(ascending),
        dark_(dark),
        roundedCorners_(roundedCorners),
        maxVisibleItems_(maxVisibleItems),
        screenInset_(screenInset) {}
  virtual ~RecentlyClosedTabsPopupStyle() = default;

  // Ascending rows run oldest first; descending ones put the newest on top.
  bool isAscending() const { return ascending_; }
  bool isDark() const { return dark_; }
  bool roundedCorners() const { return roundedCorners_; }
  uint32_t maxVisibleItems() const { return maxVisibleItems_; }
  const sdk::EdgeInsets& screenInset() const { return screenInset_; }

 private:
  bool ascending_;
  bool dark_;
  bool roundedCorners_;
  uint32_t maxVisibleItems_;
  sdk::EdgeInsets screenInset_;
};

class RecentlyClosedTabsPopupStyle_iPhone : public RecentlyClosedTabsPopupStyle {
 public:
  RecentlyClosedTabsPopupStyle_iPhone();
};

class RecentlyClosedTabsPopupStyle_iPad : public RecentlyClosedTabsPopupStyle {
 public:
  RecentlyClosedTabsPopupStyle_iPad();
};

class RecentlyClosedTabsPopup : public zarvo::PopupListView {
 public:
  using Action = std::function<void(const std::shared_ptr<TabState>& state)>;

  static constexpr double kMinContentWidth = 330;
  static constexpr double kMinContentHeight = 264;

  // One row per state of the list; a row chosen runs `action` with its state (nothing
  // without an action) and closes the popup. Open it with openPointingAtView.
  static std::shared_ptr<RecentlyClosedTabsPopup> initWithRecentlyClosedTabs(
      const RecentlyClosedTabs& recentlyClosedTabs, Action action, const RecentlyClosedTabsPopupStyle& style);

  RecentlyClosedTabsPopup() = default;

  const char* className() const override { return "RecentlyClosedTabsPopup"; }

  // The half-transparent black layer a dark popup lays over its glass; null otherwise.
  const std::shared_ptr<sdk::View>& dimmingView() const { return dimmingView_; }

 private:
  void build(const RecentlyClosedTabs& recentlyClosedTabs, Action action, const RecentlyClosedTabsPopupStyle& style);

  std::shared_ptr<sdk::View> dimmingView_;
};
