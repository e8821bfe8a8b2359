/*
 * Keeps an ordered list of tabs with one of them in the foreground, and announces changes to both
 * through notifications. The methods that make a tab get a content host from the installed
 * factory, start its page and pass it on to one insertion method, which may also bring the tab to
 * the foreground. Closing takes a tab out of the list but keeps it in a TabState in the recently
 * closed list, from which restoring appends it again. Switching goes through setForegroundTab,
 * which deactivates the old tab before activating the new one and remembers the tab that was
 * showing when the foreground is emptied. Tab counts sent to observers include the peer container
 * returned by other().
 */
#include "tabs/tab_container.h"

#include <algorithm>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/text/localized_format.h"

namespace {

// The tab may be null: setForegroundTab passes null when there is no old or no new foreground tab.
sdk::Value TabValue(const std::shared_ptr<Tab>& tab) { return sdk::Value::withObject(tab); }

}  // namespace

// A given store is shared with the caller, so both see the same list; a null one is replaced by a
// fresh list, so tabs_ can be dereferenced without a check.
TabContainer::TabContainer(const sdk::CGRect& frame, std::shared_ptr<TabList> tabStore)
    : sdk::View(frame),
      tabs_(tabStore ? std::move(tabStore) : std::make_shared<TabList>()),
      recentlyClosed_(std::make_shared<RecentlyClosedTabs>()) {
  // The callback captures a bare this, so the registration must not outlive the container; the
  // destructor removes it under the same key.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { historyCleared(); }, ZARVO_kNotificationHistoryIsCleared);
}

TabContainer::TabContainer(const sdk::CGRect& frame) : TabContainer(frame, std::make_shared<TabList>()) {}

TabContainer::~TabContainer() { Notification::removeObserver(this); }

std::shared_ptr<TabContainer> TabContainer::initWithIncognito(bool incognito) {
  auto container = std::make_shared<TabContainer>(sdk::CGRectZero);
  container->setIncognito(incognito);
  return container;
}

// ---- Queries ----

bool TabContainer::hasIncognitoTabs() const {
  return std::any_of(tabs_->begin(), tabs_->end(), [](const std::shared_ptr<Tab>& tab) { return tab->isIncognito(); });
}

// Counts the normal tabs that stand before the foreground tab; -1 means there is no foreground
// tab. With normal, incognito, normal and the third in front, the result is 1. For an incognito
// foreground tab it is the number of normal tabs ahead of it.
int64_t TabContainer::foregroundTabIndexWithoutIncognito() const {
  if (!foregroundTab_) return -1;
  int64_t normal = 0;
  for (const std::shared_ptr<Tab>& tab : *tabs_) {
    if (tab == foregroundTab_) break;
    if (!tab->isIncognito()) ++normal;
  }
  return normal;
}

// Matches by host address, so two hosts showing the same page stay distinct.
std::shared_ptr<Tab> TabContainer::tabForBrowser(const TabContentHost* browser) const {
  for (const std::shared_ptr<Tab>& tab : *tabs_)
    if (tab->browser().get() == browser) return tab;
  return nullptr;
}

std::optional<size_t> TabContainer::indexOfTab(const Tab* tab) const {
  for (size_t i = 0; i < tabs_->size(); ++i)
    if ((*tabs_)[i].get() == tab) return i;
  return std::nullopt;
}

// A new tab goes directly after the foreground tab: with that one at index 2, the result is 3.
// Without a foreground tab it goes first, and when the foreground tab is no longer in the list it
// goes last.
size_t TabContainer::newTabIndex() const {
  if (!foregroundTab_) return 0;
  std::optional<size_t> index = indexOfTab(foregroundTab_.get());
  return index ? *index + 1 : tabs_->size();
}

bool TabContainer::varkMode() { return Settings::getInteger(kSettingsCompressionMode) == CompressionModeVesk; }

size_t TabContainer::totalTabCount() const {
  std::shared_ptr<TabContainer> peer = other();
  return tabs_->size() + (peer ? peer->tabStore()->size() : 0);
}

// The position is counted from 1, with 0 standing for no foreground tab in the list. With the
// foreground tab at index 2 of 5 and 3 tabs in the peer, the values are 3, 5 and 8.
std::string TabContainer::accessibilityLabel() const {
  std::optional<size_t> index = foregroundTab_ ? indexOfTab(foregroundTab_.get()) : std::nullopt;
  return FillLocalizedFormat(
      NvxLocalization_getString("IDS_TOOLTIP_TAB_BAR", -1),
      {std::to_string(index ? *index + 1 : 0), std::to_string(tabs_->size()), std::to_string(totalTabCount())});
}

// ---- Creating and adding tabs ----

std::shared_ptr<TabContentHost> TabContainer::makeHost(bool incognito) {
  TabContentHostFactory* factory = TabHosts::factory();
  if (!factory) {
    sdk::Log::write("tabs: no content hosts are installed: no %stab is made", incognito ? "private " : "");
    return nullptr;
  }
  return factory->create(incognito, varkMode());
}

std::shared_ptr<Tab> TabContainer::newTabWithBrowser(std::shared_ptr<TabContentHost> browser) {
  if (!browser) return nullptr;
  return std::make_shared<Tab>(sdk::CGRectZero, std::move(browser));
}

// The other adding methods end here. The last flag has no effect in this implementation.
std::shared_ptr<Tab> TabContainer::addNewTabWithBrowserInBackgroundAtIndexRestoring(
    std::shared_ptr<TabContentHost> browser, bool inBackground, size_t index, bool) {
  std::shared_ptr<Tab> tab = newTabWithBrowser(std::move(browser));
  if (!tab) return nullptr;
  // An index past the end is clamped to the end, so 9 in a list of 4 appends. Inserting comes
  // before the switch, so observers of the foreground change already find the tab in the list.
  tabs_->insert(tabs_->begin() + static_cast<ptrdiff_t>(std::min(index, tabs_->size())), tab);
  if (!inBackground) setForegroundTab(tab);
  postNumberOfTabsChanged();
  return tab;
}

std::shared_ptr<Tab> TabContainer::addNewTabWithBrowserInBackgroundAtIndex(std::shared_ptr<TabContentHost> browser,
                                                                           bool inBackground, size_t index) {
  return addNewTabWithBrowserInBackgroundAtIndexRestoring(std::move(browser), inBackground, index, false);
}

std::shared_ptr<Tab> TabContainer::addNewTabWithBrowserInBackgroundRestoring(std::shared_ptr<TabContentHost> browser,
                                                                             bool inBackground, bool restoring) {
  return addNewTabWithBrowserInBackgroundAtIndexRestoring(std::move(browser), inBackground,
                                                          std::min(newTabIndex(), tabs_->size()), restoring);
}

std::shared_ptr<Tab> TabContainer::addNewTabWithBrowser(std::shared_ptr<TabContentHost> browser, bool inBackground) {
  return addNewTabWithBrowserInBackgroundAtIndex(std::move(browser), inBackground,
                                                 std::min(newTabIndex(), tabs_->size()));
}

// The page is opened before the tab is added, so the host already has its start page when adding
// activates it.
std::shared_ptr<Tab> TabContainer::addNewTabWithStartPage(int startPage, bool incognito) {
  std::shared_ptr<TabContentHost> browser = makeHost(incognito);
  if (!browser) return nullptr;
  browser->openStartPage(startPage);
  return addNewTabWithBrowser(std::move(browser), false);
}

std::shared_ptr<Tab> TabContainer::addNewTab() { return addNewTabWithStartPage(StartPageSpeedDial, incognito_); }

std::shared_ptr<Tab> TabContainer::addNewIncognitoTab() { return addNewTabWithStartPage(StartPageSpeedDial, true); }

std::shared_ptr<Tab> TabContainer::addNewForegroundTabWithURL(const sdk::URL& url, int reason) {
  return addNewTabWithURL(url, incognito_, reason, false);
}

std::shared_ptr<Tab> TabContainer::addNewTabWithURL(const sdk::URL& url, bool incognito, int reason,
                                                    bool inBackground) {
  std::shared_ptr<TabContentHost> browser = makeHost(incognito);
  if (!browser) return nullptr;
  browser->loadURL(url, reason);
  return addNewTabWithBrowser(std::move(browser), inBackground);
}

std::shared_ptr<Tab> TabContainer::addNewTabWithURL(const sdk::URL& url, bool incognito, int reason,
                                                    const sdk::URL& callbackURL, const std::string& callbackAppName) {
  TabContentHostFactory* factory = TabHosts::factory();
  if (!factory) return addNewTabWithURL(url, incognito, reason, false);  // logs and makes none
  std::shared_ptr<TabContentHost> browser = factory->create(incognito, varkMode(), callbackURL, callbackAppName);
  if (!browser) return nullptr;
  browser->loadURL(url, reason);
  return addNewTabWithBrowser(std::move(browser), false);
}

std::shared_ptr<Tab> TabContainer::addNewTabFromCoder(const sdk::KeyedUnarchiver& coder) {
  return addNewTabFromState(coder.decodeObjectOfClass<TabState>());
}

// Only hands out the state's tab and inserts nothing. Decoding a TabState has already put an open
// tab into Tabs, so inserting here would list it twice; restoreRecentlyClosedTab does its own
// insertion.
std::shared_ptr<Tab> TabContainer::addNewTabFromState(const std::shared_ptr<TabState>& state) {
  return state ? state->tab() : nullptr;
}

// A named target reuses the first tab carrying that name, loading the link there instead of adding
// a tab. If none matches, the new tab takes the name, so a second link to the same target lands in
// it. Without a name a new tab is made each time.
void TabContainer::openLinkWithUrl(const sdk::URL& url, bool inBackground, int reason,
                                   const std::optional<std::string>& jsTarget) {
  if (jsTarget) {
    for (const std::shared_ptr<Tab>& tab : *tabs_) {
      if (tab->jsTarget() != jsTarget) continue;
      tab->browser()->loadURL(url, reason);
      if (!inBackground) setForegroundTab(tab);
      return;
    }
  }
  if (std::shared_ptr<Tab> tab = addNewTabWithURL(url, incognito_, reason, inBackground)) tab->setJsTarget(jsTarget);
}

std::shared_ptr<TabState> TabContainer::getTabState(std::shared_ptr<Tab> tab, int32_t index, bool closed) {
  return std::make_shared<TabState>(std::move(tab), index, closed);
}

// ---- Closing and restoring ----

void TabContainer::closeTabOpenNewIfEmpty(const std::shared_ptr<Tab>& tab, bool openNewIfEmpty) {
  std::optional<size_t> position = tab ? indexOfTab(tab.get()) : std::nullopt;
  if (!position) {
    sdk::Log::write("tabs: a tab to close is not in this %scontainer; ignored", incognito_ ? "private " : "");
    return;
  }
  // Otherwise restoreForegroundTab could later bring the closed tab back to the front.
  if (tab == savedForeground_) savedForeground_ = nullptr;
  // This also deactivates the tab, so the setActive(false) it gets in setForegroundTab below
  // changes nothing.
  tab->setSuspended(true);
  const size_t d = *position;
  // The state holds the position from before the erase, and shares ownership of the tab so that it
  // outlives its removal from the list.
  recentlyClosed_->addState(getTabState(tab, static_cast<int32_t>(d), true));
  tabs_->erase(tabs_->begin() + static_cast<ptrdiff_t>(d));
  Notification::postNotification(ZARVO_kNotificationTabClosed, TabValue(tab));
  if (tab == foregroundTab_) {
    if (tabs_->empty() && !openNewIfEmpty) {
      // Emptying the foreground stores the outgoing tab in savedForeground_, here the one being
      // closed, hence the reset that follows.
      setForegroundTab(nullptr);
      savedForeground_ = nullptr;  // a closed tab never stays the saved foreground
    } else if (!tabs_->empty()) {
      // The left neighbour takes over: closing index 2 of A, B, C, D shows B. Closing index 0
      // shows the tab that has moved into index 0.
      setForegroundTab((*tabs_)[d > 0 ? d - 1 : 0]);
    }
  }
  // The closed tab is still foregroundTab_ here if it was in front; adding the new tab in the
  // foreground replaces it.
  if (tabs_->empty() && openNewIfEmpty) {
    addNewTab();  // its add posts the count
    return;
  }
  postNumberOfTabsChanged();
}

// Goes through Tab::close, and so through the process-wide Tabs, rather than closing in this
// container directly.
void TabContainer::closeForegroundTab() {
  if (foregroundTab_) foregroundTab_->close();
}

void TabContainer::closeMultipleTabs(const TabList& tabs) {
  // The copy lets a caller pass this container's own list, which the loop shrinks while closing.
  const TabList closing = tabs;
  for (const std::shared_ptr<Tab>& tab : closing) {
    std::optional<size_t> position = tab ? indexOfTab(tab.get()) : std::nullopt;
    if (!position) {
      sdk::Log::write("tabs: a tab to close is not in this %scontainer; ignored", incognito_ ? "private " : "");
      continue;
    }
    // Positions are looked up afresh for each tab, so they refer to the list as already shortened:
    // closing A and then B of A, B, C records 0 for both.
    recentlyClosed_->addState(getTabState(tab, static_cast<int32_t>(*position), true));
    tabs_->erase(tabs_->begin() + static_cast<ptrdiff_t>(*position));
    tab->removeFromSuperview();
    Notification::postNotification(ZARVO_kNotificationTabClosed, TabValue(tab));
  }
  // Posted once for the whole batch, even though each closed tab has its own notification.
  postNumberOfTabsChanged();
}

// The tab returns at the end of the list, whatever index its state recorded, and stays in the
// background. The state is reported as restored only after the tab is back in the list.
std::shared_ptr<Tab> TabContainer::restoreRecentlyClosedTab(const std::shared_ptr<TabState>& state, bool) {
  std::shared_ptr<Tab> tab = addNewTabFromState(state);
  if (!tab) return nullptr;
  tabs_->push_back(tab);
  Notification::postNotification(ZARVO_kNotificationTabRestored, TabValue(tab));
  postNumberOfTabsChanged();
  recentlyClosed_->wasRestored(state);
  return tab;
}

// ---- Foreground and suspension ----

void TabContainer::setForegroundTab(std::shared_ptr<Tab> tab) {
  if (tab == foregroundTab_) return;
  // Remembers the tab only when the foreground is being emptied; choosing another tab drops the
  // memory, so a later restoreForegroundTab does not override that choice.
  if (!tab && foregroundTab_) savedForeground_ = foregroundTab_;
  if (tab) savedForeground_ = nullptr;
  // Sent while foregroundTab_ still holds the old tab, which is active unless it was deactivated
  // beforehand.
  Notification::postNotification(ZARVO_kNotificationForegroundTabWillChange, ZARVO_kNewForegroundTab, TabValue(tab),
                                 ZARVO_kOldForegroundTab, TabValue(foregroundTab_));
  if (foregroundTab_) foregroundTab_->setActive(false);
  foregroundTab_ = tab;
  if (tab) {
    tab->setLastActivationDate(sdk::Clock::now());
    // The frame is set while the tab is normally still inactive, so it is merely stored, and
    // setActive(true) below hands it to the host. With an empty container frame on other devices,
    // the tab keeps the frame it had.
    if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad) {
      tab->setBrowserFrame(TabHosts::rootBounds());
    } else if (!sdk::CGRectIsEmpty(frame())) {
      tab->setBrowserFrame(frame());
    }
    tab->setActive(true);
  }
  Notification::postNotification(ZARVO_kNotificationForegroundTabDidChange, TabValue(tab));
}

void TabContainer::restoreForegroundTab() {
  if (!savedForeground_) return;
  // The saved tab is taken out first, since setForegroundTab changes savedForeground_ itself.
  std::shared_ptr<Tab> tab = std::move(savedForeground_);
  savedForeground_ = nullptr;
  setForegroundTab(std::move(tab));
}

void TabContainer::suspendAllTabs() {
  // Suspending deactivates each tab too, but leaves foregroundTab_ as it is.
  for (const std::shared_ptr<Tab>& tab : tabs()) tab->setSuspended(true);
}

void TabContainer::setFrame(const sdk::CGRect& frame) {
  sdk::View::setFrame(frame);
  // Background tabs are skipped; they can get a frame when setForegroundTab brings them forward.
  if (foregroundTab_) foregroundTab_->setBrowserFrame(TabHosts::rootBounds());
}

// Carries the total with the peer container, not the size of this list: 2 tabs here and 3 there
// post 5.
void TabContainer::postNumberOfTabsChanged() {
  Notification::postNotification(ZARVO_kNotificationNumberOfTabsChanged,
                                 sdk::Value(static_cast<int64_t>(totalTabCount())));
}
