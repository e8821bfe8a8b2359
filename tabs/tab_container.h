// TabContainer: the ordered tabs of one kind, normal or private, with the container's
// foreground tab, the foreground tab it put aside while it is not shown, its recently
// closed list and a weak link to its peer of the other kind. It makes tabs for new pages,
// closes and restores them, switches the foreground tab, and announces every change with
// application-wide notifications (services/shell/notification.h), delivered at once, in
// this order where several go out:
//
//   ZARVO_kNotificationTabClosed            the closed Tab, after it left the list (and,
//                                           for a single close, before the foreground tab
//                                           is replaced)
//   ZARVO_kNotificationTabRestored          the restored Tab, after it re-entered the list
//   ZARVO_kNotificationForegroundTabWillChange  nil; user info ZARVO_kNewForegroundTab and
//                                           ZARVO_kOldForegroundTab (a key is left out when
//                                           its tab is none): first step of a change
//   ZARVO_kNotificationForegroundTabDidChange   the new foreground Tab (nil when the
//                                           container gave its foreground tab up): last step
//   ZARVO_kNotificationNumberOfTabsChanged  the number of tabs of this container and its peer
//                                           together: after an add, a single close (unless
//                                           it refilled the list), a restore, and once after
//                                           a multiple close
//
// It empties its recently closed list when the browsing history is cleared
// (ZARVO_kNotificationHistoryIsCleared). The phone's card gallery and the tablet's strip
// derive from it; the virtual members are the ones they replace or extend.
//
// TabsProtocol: the tab-model operations that a container and the process-wide Tabs
// (tabs/tabs.h) both offer.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"
#include "tabs/content_host.h"
#include "tabs/recently_closed_tabs.h"
#include "tabs/tab.h"

using TabList = std::vector<std::shared_ptr<Tab>>;

// The start-page pages a new tab can open on.
enum StartPage : int { StartPageHistory = 0, StartPageSpeedDial = 1, StartPageNews = 2 };

class TabsProtocol {
 public:
  virtual ~TabsProtocol() = default;

  virtual std::shared_ptr<Tab> tabForBrowser(const TabContentHost* browser) const = 0;
  virtual size_t normalTabsCount() const = 0;
  virtual size_t incognitoTabsCount() const = 0;
  virtual int64_t foregroundTabIndexWithoutIncognito() const = 0;
  virtual std::shared_ptr<Tab> newTabWithBrowser(std::shared_ptr<TabContentHost> browser) = 0;
  virtual std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndex(std::shared_ptr<TabContentHost> browser,
                                                                       bool inBackground, size_t index) = 0;
  virtual std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                                bool inBackground, size_t index,
                                                                                bool restoring) = 0;
  virtual std::shared_ptr<Tab> addNewTabWithBrowser(std::shared_ptr<TabContentHost> browser, bool inBackground) = 0;
  virtual std::shared_ptr<Tab> addNewTab() = 0;
  virtual std::shared_ptr<Tab> addNewIncognitoTab() = 0;
  virtual std::shared_ptr<Tab> addNewForegroundTabWithURL(const sdk::URL& url, int reason) = 0;
  virtual std::shared_ptr<Tab> addNewTabWithURL(const sdk::URL& url, bool incognito, int reason,
                                                const sdk::URL& callbackURL, const std::string& callbackAppName) = 0;
  virtual std::shared_ptr<Tab> addNewTabFromCoder(const sdk::KeyedUnarchiver& coder) = 0;
  virtual std::shared_ptr<Tab> addNewTabFromState(const std::shared_ptr<TabState>& state) = 0;
  virtual void openLinkWithUrl(const sdk::URL& url, bool inBackground, int reason,
                               const std::optional<std::string>& jsTarget) = 0;
  virtual std::shared_ptr<TabState> getTabState(std::shared_ptr<Tab> tab, int32_t index, bool closed) = 0;
  virtual void closeTab(const std::shared_ptr<Tab>& tab) = 0;
  virtual void closeForegroundTab() = 0;
  virtual void open() = 0;
  virtual bool hasIncognitoTabs() const = 0;
  virtual std::shared_ptr<Tab> foregroundTab() const = 0;
  virtual void setForegroundTab(std::shared_ptr<Tab> tab) = 0;
  virtual std::shared_ptr<RecentlyClosedTabs> recentlyClosed() const = 0;
  virtual TabList tabs() const = 0;
  virtual bool animationsEnabled() const = 0;
  virtual void setAnimationsEnabled(bool enabled) = 0;
  virtual bool isOpen() const = 0;
  virtual sdk::EdgeInsets browserInsets() const = 0;
  virtual void setBrowserInsets(const sdk::EdgeInsets& insets) = 0;
};

class TabContainer : public sdk::View, public TabsProtocol {
 public:
  // Takes the given list as its tabs (the same list, not a copy).
  TabContainer(const sdk::CGRect& frame, std::shared_ptr<TabList> tabStore);
  explicit TabContainer(const sdk::CGRect& frame = sdk::CGRectZero);
  ~TabContainer() override;
  // A container with the zero frame, private or not.
  static std::shared_ptr<TabContainer> initWithIncognito(bool incognito);

  const char* className() const override { return "TabContainer"; }
  // The tab bar read out: "IDS_TOOLTIP_TAB_BAR" filled with the foreground tab's position
  // (from 1; 0 without one), this container's tab count and the count of both containers.
  std::string accessibilityLabel() const override;

  // --- Queries ---

  // A copy of the list; tabStore() is the live list itself.
  TabList tabs() const override { return *tabs_; }
  const std::shared_ptr<TabList>& tabStore() const { return tabs_; }
  size_t normalTabsCount() const override { return incognito_ ? 0 : tabs_->size(); }
  size_t incognitoTabsCount() const override { return incognito_ ? tabs_->size() : 0; }
  bool hasIncognitoTabs() const override;
  // -1 without a foreground tab; else how many normal tabs stand before it (all of them
  // when it is not in the list).
  int64_t foregroundTabIndexWithoutIncognito() const override;
  std::shared_ptr<Tab> tabForBrowser(const TabContentHost* browser) const override;
  // Where a new tab goes: one past the foreground tab, 0 without one.
  virtual size_t newTabIndex() const;
  // Whether the browsing mode is the server-rendered one: every host this container makes
  // gets it as its Vark flag.
  static bool varkMode();
  // The tab's position in the list, none when it is not there.
  std::optional<size_t> indexOfTab(const Tab* tab) const;
  // How many tabs this container and its peer hold together.
  size_t totalTabCount() const;
  bool isOpen() const override { return true; }
  void open() override {}

  std::shared_ptr<Tab> foregroundTab() const override { return foregroundTab_; }
  const std::shared_ptr<Tab>& savedForeground() const { return savedForeground_; }
  void setSavedForeground(std::shared_ptr<Tab> tab) { savedForeground_ = std::move(tab); }
  std::shared_ptr<TabContainer> other() const { return other_.lock(); }
  void setOther(const std::shared_ptr<TabContainer>& other) { other_ = other; }
  std::shared_ptr<RecentlyClosedTabs> recentlyClosed() const override { return recentlyClosed_; }
  bool animationsEnabled() const override { return animationsEnabled_; }
  void setAnimationsEnabled(bool enabled) override { animationsEnabled_ = enabled; }
  bool isIncognito() const { return incognito_; }
  void setIncognito(bool incognito) { incognito_ = incognito; }
  // Kept for the subclasses; the base applies neither the insets nor the flag.
  sdk::EdgeInsets browserInsets() const override { return browserInsets_; }
  void setBrowserInsets(const sdk::EdgeInsets& insets) override { browserInsets_ = insets; }
  // Room the container keeps clear at its edges (the strip's, beside the toggle button);
  // the base has no content insets and ignores it.
  virtual void setContentInset(const sdk::EdgeInsets&) {}

  // --- Creating and adding tabs ---
  // The adds that make a content host make none without an installed host factory: they
  // log it and answer null.

  // A tab of the host with the zero frame, in no list: the caller's.
  std::shared_ptr<Tab> newTabWithBrowser(std::shared_ptr<TabContentHost> browser) override;
  // Inserts a new tab of the host at the index (the end when past it), makes it the
  // foreground tab unless in the background, and posts the count. Restoring is the
  // gallery's business.
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                        bool inBackground, size_t index,
                                                                        bool restoring) override;
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndex(std::shared_ptr<TabContentHost> browser,
                                                               bool inBackground, size_t index) override;
  // At min(newTabIndex, count).
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundRestoring(std::shared_ptr<TabContentHost> browser,
                                                                 bool inBackground, bool restoring);
  std::shared_ptr<Tab> addNewTabWithBrowser(std::shared_ptr<TabContentHost> browser, bool inBackground) override;
  // A new host opening the start page's page, in the foreground.
  std::shared_ptr<Tab> addNewTabWithStartPage(int startPage, bool incognito);
  // Speed Dial, of this container's kind.
  std::shared_ptr<Tab> addNewTab() override;
  // Speed Dial, private, in this container.
  std::shared_ptr<Tab> addNewIncognitoTab() override;
  std::shared_ptr<Tab> addNewForegroundTabWithURL(const sdk::URL& url, int reason) override;
  std::shared_ptr<Tab> addNewTabWithURL(const sdk::URL& url, bool incognito, int reason, bool inBackground);
  std::shared_ptr<Tab> addNewTabWithURL(const sdk::URL& url, bool incognito, int reason, const sdk::URL& callbackURL,
                                        const std::string& callbackAppName) override;
  // Decodes the coder's first keyless value, a TabState whose decoding adds its tab.
  std::shared_ptr<Tab> addNewTabFromCoder(const sdk::KeyedUnarchiver& coder) override;
  // The state's tab; nothing is inserted here.
  std::shared_ptr<Tab> addNewTabFromState(const std::shared_ptr<TabState>& state) override;
  // With a window name, loads the URL into the first tab of that name (bringing it to the
  // foreground unless in the background); otherwise adds a tab of that name for the URL.
  void openLinkWithUrl(const sdk::URL& url, bool inBackground, int reason,
                       const std::optional<std::string>& jsTarget) override;
  std::shared_ptr<TabState> getTabState(std::shared_ptr<Tab> tab, int32_t index, bool closed) override;

  // --- Closing and restoring ---

  // Suspends the tab, hands its closed record to the recently closed list, takes it out
  // of the list, posts its closing, gives the foreground to its left neighbour (the right
  // one when it was first) and refills an emptied list with a Speed Dial tab when asked.
  // A tab that is not in the list is ignored (logged).
  void closeTabOpenNewIfEmpty(const std::shared_ptr<Tab>& tab, bool openNewIfEmpty);
  void closeTab(const std::shared_ptr<Tab>& tab) override { closeTabOpenNewIfEmpty(tab, true); }
  // Asks the foreground tab to close, which goes through Tabs.
  void closeForegroundTab() override;
  virtual void closeAllTabs() { closeMultipleTabs(tabs()); }
  // Records, removes and announces each tab; the count once at the end. Neither the
  // suspension nor the foreground tab is touched: the caller picks the new one.
  void closeMultipleTabs(const TabList& tabs);
  // Appends the state's tab (its old position is not used) and announces it; the tab is
  // neither made foreground nor activated.
  std::shared_ptr<Tab> restoreRecentlyClosedTab(const std::shared_ptr<TabState>& state, bool keepPosition);
  void historyCleared() { recentlyClosed_->clear(); }

  // --- Foreground and suspension ---

  void setForegroundTab(std::shared_ptr<Tab> tab) override;
  // Brings the saved foreground tab back, when there is one.
  void restoreForegroundTab();
  void suspendAllTabs();
  void setFrame(const sdk::CGRect& frame) override;

 private:
  // A new host from the installed factory; null (logged) without one.
  static std::shared_ptr<TabContentHost> makeHost(bool incognito);
  void postNumberOfTabsChanged();

  std::shared_ptr<TabList> tabs_;
  std::shared_ptr<Tab> foregroundTab_;
  std::shared_ptr<Tab> savedForeground_;
  bool animationsEnabled_ = false;
  bool incognito_ = false;
  std::shared_ptr<RecentlyClosedTabs> recentlyClosed_;
  std::weak_ptr<TabContainer> other_;
  sdk::EdgeInsets browserInsets_ = sdk::EdgeInsetsZero;
};
