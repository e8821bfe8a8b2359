// TabStrip: the tablet's tab container, one for normal and one for private tabs. Its tabs
// (StripTab) stand side by side in a horizontal scroll view, overlapping by 20 points,
// all of one width: the strip's room shared out, at least 150 and at most 350 points, so
// that many tabs scroll. Beside the tabs the strip's background shows two fades whose
// slanted edges meet the outer tabs' sides; at the right end a plus button adds a tab
// (up to 99 in both strips together). A tap picks the tab under it, the one drawn on top
// where tabs overlap; each tab's close button keeps its own touches. New tabs fade in at
// the end (the strip scrolls to them), closed tabs leave at once while the others slide
// together, and only one of the two strips has a foreground tab at a time. A long press on
// the normal strip's plus button lists the recently closed tabs; the one chosen comes back
// at the end, fades in and comes to the front. The list, open when the interface turns,
// opens again once it has turned.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "toolkit/categories/gradient.h"
#include "tabs/recently_closed_tabs_popup.h"
#include "tabs/strip/strip_tab.h"
#include "tabs/tab_container.h"
#include "tabs/tab_limit.h"
#include "tabs/tabs.h"

class TabStrip : public TabContainer, public sdk::ScrollViewDelegate, public sdk::GestureRecognizerDelegate {
 public:
  static constexpr double kHeight = 38;
  // How long a tab takes to fade in or the others to close up.
  static constexpr double kAnimationDuration = 0.2;
  static constexpr double kMinTabWidth = 150;
  static constexpr double kMaxTabWidth = 350;

  // A strip 38 points high, set up for its kind.
  static std::shared_ptr<TabStrip> initWithIncognito(bool incognito);
  // What Tabs is made of on the tablet: strips and the strip's toggle button.
  static Tabs::ContainerKind containerKind();

  TabStrip();
  ~TabStrip() override;

  const char* className() const override { return "TabStrip"; }
  // "tab_strip_private" or "tab_strip", set when made.

  // A new value is kept, the fades follow and the strip is laid out at once. Only the
  // right inset is used: the room kept free at the right end.
  void setContentInset(const sdk::EdgeInsets& insets) override;
  const sdk::EdgeInsets& contentInset() const { return insets_; }

  // The width of every tab; 350 without tabs.
  double tabWidth() const;
  void layoutSubviews() override;
  // Frames every tab (or, given one, only that one after updating it) and keeps the fades
  // and the plus button above the tabs.
  void updateTab(StripTab* tab);
  // All tabs, and the content size they need.
  void updateTabs();
  void updateGradients();

  // New tabs always go at the end.
  size_t newTabIndex() const override { return tabStore()->size(); }
  std::shared_ptr<Tab> newTabWithBrowser(std::shared_ptr<TabContentHost> browser) override;
  // The base's add, then the tab fades in.
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                        bool inBackground, size_t index,
                                                                        bool restoring) override;
  // Fades the tab in at its place; the strip scrolls to its end when the tab lies beyond
  // the visible right edge. The width before the add is not used.
  std::shared_ptr<Tab> addTab(const std::shared_ptr<Tab>& tab, double previousTabWidth);
  std::shared_ptr<Tab> addNewTab() override;
  // The tab leaves the strip at once and the others close up; the normal strip opens a
  // new tab when its last one closes, the private strip is left empty.
  void closeTab(const std::shared_ptr<Tab>& tab) override;
  // The other strip gives its foreground tab up; the new one is scrolled into view.
  void setForegroundTab(std::shared_ptr<Tab> tab) override;

  void plusButtonTapped();
  // Only the normal strip's plus button takes a long press.
  void onPlusButtonLongPress(sdk::GestureRecognizer* recognizer);
  void showRecentlyClosedTabsPopup();
  // From the foreground tab rightwards, then leftwards from its left neighbour: the first
  // tab under the touch comes to the foreground.
  void tap(sdk::GestureRecognizer* recognizer);
  bool tryTap(StripTab& tab, sdk::GestureRecognizer* recognizer);
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  // Within the scroll view a close button under the point wins over the tabs.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  void tabCountChanged(const sdk::Notification& notification);
  void willRotate();
  void willAnimateRotation();
  void didRotate();
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;

  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<Gradient>& gradient1() const { return gradient1_; }
  const std::shared_ptr<Gradient>& gradient2() const { return gradient2_; }
  const std::shared_ptr<sdk::Button>& plusButton() const { return plusButton_; }
  const std::shared_ptr<sdk::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }
  // Null on the private strip.
  const std::shared_ptr<sdk::LongPressGestureRecognizer>& longPressRecognizer() const { return longPressRecognizer_; }
  // The open popup of recently closed tabs, while it lives.
  std::shared_ptr<RecentlyClosedTabsPopup> recentlyClosedTabsPopup() const { return recentlyClosedTabsPopup_.lock(); }

 private:
  void init();
  std::shared_ptr<StripTab> tabAt(size_t index) const;

  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::shared_ptr<Gradient> gradient1_;
  std::shared_ptr<Gradient> gradient2_;
  std::shared_ptr<sdk::Button> plusButton_;
  std::shared_ptr<sdk::TapGestureRecognizer> tapRecognizer_;
  std::shared_ptr<sdk::LongPressGestureRecognizer> longPressRecognizer_;
  std::weak_ptr<RecentlyClosedTabsPopup> recentlyClosedTabsPopup_;
  bool restorePopup_ = false;
  sdk::EdgeInsets insets_ = sdk::EdgeInsetsZero;
};
