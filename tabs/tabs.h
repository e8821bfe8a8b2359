// Tabs: the one tab object of the process. It holds the normal and the private
// TabContainer, shows one of them at a time (the normal one at start), and is the single
// way the rest of the system opens, closes and switches tabs: each call goes to the
// container of the tab or browser concerned. Switching between normal and private
// browsing is a flip transition of this view (0.3 s on the phone, none on the tablet)
// whose completion runs later on the main loop, so the state between the flip and its
// completion (both containers still holding their foreground tabs) can be seen by code
// that runs in between. The container that is hidden keeps its foreground tab aside and
// gets it back when it is shown again, by the toggle button or when the last private tab
// closes.
//
// Memory: a memory warning suspends every tab of the container without the foreground
// tab and all but the two most recently activated tabs of the other; a heavy warning
// (ZARVO_kNotificationDidReceiveHeavyMemoryWarning) every tab but the foreground tab.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/view.h"
#include "tabs/tab_container.h"

class Tabs : public sdk::View, public TabsProtocol {
 public:
  // Makes a container of the kind the device shows, private or not.
  using ContainerFactory = std::function<std::shared_ptr<TabContainer>(bool incognito)>;
  using ToggleButtonFactory = std::function<std::shared_ptr<sdk::Button>()>;
  // What the process-wide object is made of on one idiom: its containers and the button
  // that switches between them.
  struct ContainerKind {
    ContainerFactory makeContainer;
    ToggleButtonFactory makeToggleButton;
  };

  // The position foregroundTabIndexWithoutIncognito answers when there is none.
  static constexpr int64_t kNotFound = 2147483647;
  // How long a switch between the containers flips on the phone.
  static constexpr double kFlipDuration = 0.3;

  // The one object, made on first use with the containers of the device's idiom.
  static const std::shared_ptr<Tabs>& instance();
  // What instance() makes on the idiom from now on; an idiom without one gets the
  // stand-ins below. Installed at launch.
  static void installContainerKind(sdk::UserInterfaceIdiom idiom, ContainerKind kind);
  // Drops the one object (its containers and tabs with it), so that the next instance()
  // makes a new one. For tests and fuzzing.
  static void resetInstance();

  // Without a toggle-button factory the toggle is the stand-in below.
  explicit Tabs(const ContainerFactory& makeContainer, const ToggleButtonFactory& makeToggleButton = nullptr);
  ~Tabs() override;

  const char* className() const override { return "Tabs"; }

  const std::shared_ptr<TabContainer>& normalTabs() const { return normalTabs_; }
  const std::shared_ptr<TabContainer>& privateTabs() const { return privateTabs_; }
  const std::shared_ptr<sdk::Button>& toggleButton() const { return toggleButton_; }

  // The private container when the normal one is hidden, else the normal one.
  std::shared_ptr<TabContainer> activeTabContainer() const;
  // The container not hidden, the private one first; null when both are.
  std::shared_ptr<TabContainer> visibleTabContainer() const;
  // The private container when it holds the tab, else the normal one.
  std::shared_ptr<TabContainer> tabContainerWithTab(const Tab* tab) const;

  // --- The tab model ---

  // The shown container's foreground tab (the normal one's unless the private one shows).
  std::shared_ptr<Tab> foregroundTab() const override;
  // In the container that holds the tab; a tab of neither container is ignored (logged).
  void setForegroundTab(std::shared_ptr<Tab> tab) override;
  // The normal tabs in order, then the private tabs in order.
  TabList tabs() const override;
  size_t normalTabsCount() const override { return normalTabs_->tabStore()->size(); }
  size_t incognitoTabsCount() const override { return privateTabs_->tabStore()->size(); }
  bool hasIncognitoTabs() const override { return incognitoTabsCount() > 0; }
  // The position in the normal list of the normal container's foreground tab, or of the
  // one it put aside; kNotFound when neither is in the list.
  int64_t foregroundTabIndexWithoutIncognito() const override;
  std::shared_ptr<Tab> tabForBrowser(const TabContentHost* browser) const override;
  std::shared_ptr<TabState> getTabState(std::shared_ptr<Tab> tab, int32_t index, bool closed) override;
  // The normal container's list (the private one never keeps anything).
  std::shared_ptr<RecentlyClosedTabs> recentlyClosed() const override { return normalTabs_->recentlyClosed(); }
  bool animationsEnabled() const override { return privateTabs_->animationsEnabled(); }
  void setAnimationsEnabled(bool enabled) override;
  bool isOpen() const override;
  void open() override;

  // A Speed Dial tab in the normal container.
  std::shared_ptr<Tab> addNewTab() override;
  // Flips to private browsing and opens a private Speed Dial tab there at once, while the
  // flip runs.
  std::shared_ptr<Tab> addNewIncognitoTab() override;
  // In the container of the foreground tab: a link from a private tab stays private.
  std::shared_ptr<Tab> addNewForegroundTabWithURL(const sdk::URL& url, int reason) override;
  void openLinkWithUrl(const sdk::URL& url, bool inBackground, int reason,
                       const std::optional<std::string>& jsTarget) override;
  // Another application's tab: shows the container of its kind first when it is not the
  // one shown.
  std::shared_ptr<Tab> addNewTabWithURL(const sdk::URL& url, bool incognito, int reason, const sdk::URL& callbackURL,
                                        const std::string& callbackAppName) override;
  // In the container of the browser's kind; the shown container is not switched.
  std::shared_ptr<Tab> addNewTabWithBrowser(std::shared_ptr<TabContentHost> browser, bool inBackground) override;
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndex(std::shared_ptr<TabContentHost> browser,
                                                               bool inBackground, size_t index) override;
  // Where the container of the browser's kind puts new tabs (the index is not used), then
  // shows that container.
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                        bool inBackground, size_t index,
                                                                        bool restoring) override;
  // A tab in no list (the caller's), then shows the container of the browser's kind.
  std::shared_ptr<Tab> newTabWithBrowser(std::shared_ptr<TabContentHost> browser) override;
  std::shared_ptr<Tab> addNewTabFromCoder(const sdk::KeyedUnarchiver& coder) override;
  std::shared_ptr<Tab> addNewTabFromState(const std::shared_ptr<TabState>& state) override;
  // In the container that holds the tab; a tab of neither container is ignored (logged).
  void closeTab(const std::shared_ptr<Tab>& tab) override;
  // The shown container's foreground tab.
  void closeForegroundTab() override;

  sdk::EdgeInsets browserInsets() const override { return browserInsets_; }
  // A new value is kept and laid out at once.
  void setBrowserInsets(const sdk::EdgeInsets& insets) override;

  // --- Switching ---

  // Swaps the shown container (the toggle button's action); the hidden one puts its
  // foreground tab aside, the shown one brings its own back.
  void toggleTabContainers();
  // Flips to the container of that kind unless it shows already; the one left puts its
  // foreground tab aside when the flip completes.
  void showTabContainerForIncognitoState(bool incognito);
  void updateToggleButtonSelectionState();
  // On the phone the background repeats the skin's tab background, the private one while
  // the private container is shown (no background when the skin has no such image).
  void updateBackgroundImage();
  bool toggleButtonHidden() const { return toggleButton_->isHidden(); }
  // Shows the button only while there are private tabs.
  void setToggleButtonHidden(bool hidden);

  // --- Memory ---

  void suspendLRUTabs();
  void suspendAllButActive();

  void layoutSubviews() override;

 private:
  std::shared_ptr<TabContainer> containerForIncognito(bool incognito) const {
    return incognito ? privateTabs_ : normalTabs_;
  }
  std::shared_ptr<TabContainer> containerByBrowser(const TabContentHost& browser) const {
    return containerForIncognito(browser.isIncognito());
  }
  std::shared_ptr<TabContainer> containerByForegroundTab() const;
  bool holds(const Tab* tab) const;
  double flipDuration() const;
  // When the closed tab was the last private one, flips back to normal browsing.
  void updateTabContainerForTabCount(const sdk::Notification& notification);

  std::shared_ptr<TabContainer> normalTabs_;
  std::shared_ptr<TabContainer> privateTabs_;
  std::shared_ptr<sdk::Button> toggleButton_;
  sdk::EdgeInsets browserInsets_ = sdk::EdgeInsetsZero;
};

// The tab container of an idiom whose own kind is not installed (programs and tests that
// install none): the base container, with the shared rules for closing a tab (the private
// list is not refilled when its last tab closes) and for restoring one (it goes last, so
// that restored tabs keep the order they were saved in).
class TabContainerStandIn : public TabContainer {
 public:
  using TabContainer::TabContainer;
  static std::shared_ptr<TabContainer> initWithIncognito(bool incognito);
  const char* className() const override { return "TabContainerStandIn"; }
  void closeTab(const std::shared_ptr<Tab>& tab) override { closeTabOpenNewIfEmpty(tab, !isIncognito()); }
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                        bool inBackground, size_t index,
                                                                        bool restoring) override {
    return TabContainer::addNewTabWithBrowserInBackgroundAtIndexRestoring(
        std::move(browser), inBackground, restoring ? tabStore()->size() : index, restoring);
  }
};

// The private-tabs toggle of an idiom whose own kind is not installed: a plain button.
class ToggleButtonStandIn : public sdk::Button {
 public:
  const char* className() const override { return "ToggleButtonStandIn"; }
};
