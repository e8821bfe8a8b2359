/*
 * Passes each request of the tab model to the normal or the private container, chosen by where the
 * tab is held, by whether its browser is private, or by the foreground tab. The containers' hidden
 * flags are the state that says which side is shown, and much of the routing reads them. A switch
 * changes the flags inside a view transition and moves the foreground tabs in its completion, so
 * code between the two steps sees new flags with old foreground tabs. Notifications drive the
 * return from an emptied private side and the suspending of tabs. Layout derives the toggle
 * button's place and the containers' insets from the number of private tabs.
 */
#include "tabs/tabs.h"

#include <algorithm>
#include <limits>
#include <map>

#include "sdk/foundation/log.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

// The identifier tells whether private tabs exist, not which container is shown; layout sets it
// from the private count.
constexpr char kToggleIdentifierPrivate[] = "Private";
constexpr char kToggleIdentifierNoPrivateTabs[] = "No private tabs";

bool IsPad() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// Returned by reference so that instance() can fill the pointer and resetInstance() can clear it.
// As a function-local static it is made on first use, whatever the order in which other files'
// statics are initialised.
std::shared_ptr<Tabs>& TheInstance() {
  static std::shared_ptr<Tabs> tabs;
  return tabs;
}

// Kept apart from the Tabs object, so kinds can be installed before it exists and stay installed
// after resetInstance().
std::map<sdk::UserInterfaceIdiom, Tabs::ContainerKind>& InstalledKinds() {
  static std::map<sdk::UserInterfaceIdiom, Tabs::ContainerKind> kinds;
  return kinds;
}

}  // namespace

std::shared_ptr<TabContainer> TabContainerStandIn::initWithIncognito(bool incognito) {
  auto container = std::make_shared<TabContainerStandIn>(sdk::CGRectZero);
  container->setIncognito(incognito);
  return container;
}

// The idiom and its kind are looked up once, when the object is made. A kind installed later takes
// effect only after resetInstance().
const std::shared_ptr<Tabs>& Tabs::instance() {
  std::shared_ptr<Tabs>& tabs = TheInstance();
  if (tabs) return tabs;
  const std::map<sdk::UserInterfaceIdiom, ContainerKind>& kinds = InstalledKinds();
  auto kind = kinds.find(sdk::Device::current().idiom);
  // A kind with an empty makeContainer counts as not installed; its toggle button factory is then
  // ignored too.
  if (kind != kinds.end() && kind->second.makeContainer)
    tabs = std::make_shared<Tabs>(kind->second.makeContainer, kind->second.makeToggleButton);
  else
    tabs = std::make_shared<Tabs>(&TabContainerStandIn::initWithIncognito);
  return tabs;
}

void Tabs::installContainerKind(sdk::UserInterfaceIdiom idiom, ContainerKind kind) {
  InstalledKinds()[idiom] = std::move(kind);
}

// Gives up this one reference. If other code still holds the pointer, the old object lives on and
// keeps observing notifications until it is destroyed.
void Tabs::resetInstance() { TheInstance().reset(); }

Tabs::Tabs(const ContainerFactory& makeContainer, const ToggleButtonFactory& makeToggleButton)
    : sdk::View(sdk::CGRectMake(0, 0, 0, 38)) {
  normalTabs_ = makeContainer(false);
  addSubview(normalTabs_);
  privateTabs_ = makeContainer(true);
  // The private side starts hidden because the flags must differ: foregroundTab() and the routing
  // take exactly one container to be shown.
  privateTabs_->setHidden(true);
  addSubview(privateTabs_);
  privateTabs_->setOther(normalTabs_);
  normalTabs_->setOther(privateTabs_);

  toggleButton_ = makeToggleButton ? makeToggleButton() : nullptr;
  // Covers both a missing factory and one that returns null, so the rest of the class can use the
  // button without checking.
  if (!toggleButton_) toggleButton_ = std::make_shared<ToggleButtonStandIn>();
  toggleButton_->sizeToFit();
  toggleButton_->setHidden(true);
  toggleButton_->setAccessibilityIdentifier(kToggleIdentifierNoPrivateTabs);
  toggleButton_->addTarget(
      this, [this](sdk::Control*) { toggleTabContainers(); }, sdk::ControlEventTouchUpInside);
  addSubview(toggleButton_);

  // The three observers capture a plain this and are registered under it, so the destructor can
  // remove them together.
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { updateTabContainerForTabCount(n); }, ZARVO_kNotificationTabClosed);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { suspendLRUTabs(); },
      sdk::kApplicationDidReceiveMemoryWarningNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { suspendAllButActive(); },
      ZARVO_kNotificationDidReceiveHeavyMemoryWarning);
  updateBackgroundImage();
}

// Without this, a later notification would call into a destroyed object.
Tabs::~Tabs() { Notification::removeObserver(this); }

// ---- Routing ----

std::shared_ptr<TabContainer> Tabs::activeTabContainer() const {
  // Differs from visibleTabContainer() when the flags agree: with both hidden this gives the
  // private container and the other gives null; with both shown this gives the normal one and the
  // other the private one.
  return normalTabs_->isHidden() ? privateTabs_ : normalTabs_;
}

std::shared_ptr<TabContainer> Tabs::visibleTabContainer() const {
  if (!privateTabs_->isHidden()) return privateTabs_;
  if (!normalTabs_->isHidden()) return normalTabs_;
  return nullptr;
}

std::shared_ptr<TabContainer> Tabs::tabContainerWithTab(const Tab* tab) const {
  // indexOfTab gives an optional that is tested for presence, so a tab at position 0 counts as
  // found. A null or unknown tab falls through to the normal container, which is why callers that
  // must refuse such tabs ask holds() first.
  return tab && privateTabs_->indexOfTab(tab) ? privateTabs_ : normalTabs_;
}

// With no foreground tab this is the normal container, even while the private one is shown.
std::shared_ptr<TabContainer> Tabs::containerByForegroundTab() const {
  std::shared_ptr<Tab> tab = foregroundTab();
  return containerForIncognito(tab && tab->isIncognito());
}

bool Tabs::holds(const Tab* tab) const {
  return tab && (normalTabs_->indexOfTab(tab) || privateTabs_->indexOfTab(tab));
}

double Tabs::flipDuration() const { return IsPad() ? 0 : kFlipDuration; }

// ---- The tab model ----

std::shared_ptr<Tab> Tabs::foregroundTab() const {
  return privateTabs_->isHidden() ? normalTabs_->foregroundTab() : privateTabs_->foregroundTab();
}

void Tabs::setForegroundTab(std::shared_ptr<Tab> tab) {
  // Null is let through and goes to the normal container. A tab held by neither must stop here,
  // since tabContainerWithTab would also answer normal for it.
  if (tab && !holds(tab.get())) {
    sdk::Log::write("tabs: a tab of neither container cannot come to the foreground; ignored");
    return;
  }
  tabContainerWithTab(tab.get())->setForegroundTab(std::move(tab));
}

TabList Tabs::tabs() const {
  // The result is a list of its own, so callers can walk it while tabs are added or closed. With
  // two normal tabs and one private tab, the private one is at index 2.
  TabList all = normalTabs_->tabs();
  const TabList& incognito = *privateTabs_->tabStore();
  all.insert(all.end(), incognito.begin(), incognito.end());
  return all;
}

int64_t Tabs::foregroundTabIndexWithoutIncognito() const {
  std::shared_ptr<Tab> tab = normalTabs_->foregroundTab();
  // While the private side is shown, the normal container has put its foreground tab aside, so
  // that tab is used instead. It is still looked up in the list, as only a tab found there has a
  // position.
  if (!tab) tab = normalTabs_->savedForeground();
  std::optional<size_t> index = tab ? normalTabs_->indexOfTab(tab.get()) : std::nullopt;
  return index ? static_cast<int64_t>(*index) : kNotFound;
}

std::shared_ptr<Tab> Tabs::tabForBrowser(const TabContentHost* browser) const {
  return browser ? containerByBrowser(*browser)->tabForBrowser(browser) : nullptr;
}

std::shared_ptr<TabState> Tabs::getTabState(std::shared_ptr<Tab> tab, int32_t index, bool closed) {
  if (!tab) return nullptr;
  // The container is chosen before the tab is moved into the call. The tab must have a browser,
  // which is dereferenced here.
  std::shared_ptr<TabContainer> container = containerByBrowser(*tab->browser());
  return container->getTabState(std::move(tab), index, closed);
}

// Both containers get the same value, which lets animationsEnabled() read the private one alone.
void Tabs::setAnimationsEnabled(bool enabled) {
  normalTabs_->setAnimationsEnabled(enabled);
  privateTabs_->setAnimationsEnabled(enabled);
}

bool Tabs::isOpen() const { return tabContainerWithTab(foregroundTab().get())->isOpen(); }

void Tabs::open() { tabContainerWithTab(foregroundTab().get())->open(); }

std::shared_ptr<Tab> Tabs::addNewTab() { return normalTabs_->addNewTab(); }

std::shared_ptr<Tab> Tabs::addNewIncognitoTab() {
  setNeedsLayout();
  // The normal tabs are deactivated at once. The transition's completion, which puts the normal
  // foreground tab aside, comes later, and the new private tab should not share the screen with an
  // active normal one.
  for (const std::shared_ptr<Tab>& tab : normalTabs_->tabs()) tab->setActive(false);
  showTabContainerForIncognitoState(true);
  return privateTabs_->addNewTab();
}

std::shared_ptr<Tab> Tabs::addNewForegroundTabWithURL(const sdk::URL& url, int reason) {
  return containerByForegroundTab()->addNewForegroundTabWithURL(url, reason);
}

void Tabs::openLinkWithUrl(const sdk::URL& url, bool inBackground, int reason,
                           const std::optional<std::string>& jsTarget) {
  containerByForegroundTab()->openLinkWithUrl(url, inBackground, reason, jsTarget);
}

std::shared_ptr<Tab> Tabs::addNewTabWithURL(const sdk::URL& url, bool incognito, int reason,
                                            const sdk::URL& callbackURL, const std::string& callbackAppName) {
  std::shared_ptr<TabContainer> target = containerForIncognito(incognito);
  std::shared_ptr<TabContainer> visible = visibleTabContainer();
  // The visible container can be null when both are hidden, hence the check below. When the target
  // already shows, there is neither a layout request nor a flip.
  if (target != visible) {
    if (visible && !visible->isOpen()) visible->open();
    setNeedsLayout();
    showTabContainerForIncognitoState(incognito);
  }
  return target->addNewTabWithURL(url, incognito, reason, callbackURL, callbackAppName);
}

std::shared_ptr<Tab> Tabs::addNewTabWithBrowser(std::shared_ptr<TabContentHost> browser, bool inBackground) {
  if (!browser) return nullptr;
  std::shared_ptr<TabContainer> container = containerByBrowser(*browser);
  return container->addNewTabWithBrowser(std::move(browser), inBackground);
}

std::shared_ptr<Tab> Tabs::addNewTabWithBrowserInBackgroundAtIndex(std::shared_ptr<TabContentHost> browser,
                                                                   bool inBackground, size_t index) {
  return addNewTabWithBrowserInBackgroundAtIndexRestoring(std::move(browser), inBackground, index, false);
}

std::shared_ptr<Tab> Tabs::addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                            bool inBackground, size_t, bool restoring) {
  if (!browser) return nullptr;
  setNeedsLayout();
  // Read before the browser is moved into the container, because the switch after it needs the
  // answer as well.
  const bool incognito = browser->isIncognito();
  std::shared_ptr<Tab> tab = containerForIncognito(incognito)->addNewTabWithBrowserInBackgroundRestoring(
      std::move(browser), inBackground, restoring);
  showTabContainerForIncognitoState(incognito);
  return tab;
}

std::shared_ptr<Tab> Tabs::newTabWithBrowser(std::shared_ptr<TabContentHost> browser) {
  if (!browser) return nullptr;
  setNeedsLayout();
  const bool incognito = browser->isIncognito();
  std::shared_ptr<Tab> tab = containerForIncognito(incognito)->newTabWithBrowser(std::move(browser));
  showTabContainerForIncognitoState(incognito);
  return tab;
}

std::shared_ptr<Tab> Tabs::addNewTabFromCoder(const sdk::KeyedUnarchiver& coder) {
  return normalTabs_->addNewTabFromCoder(coder);
}

std::shared_ptr<Tab> Tabs::addNewTabFromState(const std::shared_ptr<TabState>& state) {
  return normalTabs_->addNewTabFromState(state);
}

void Tabs::closeTab(const std::shared_ptr<Tab>& tab) {
  // Closing a tab can change the number of private tabs, on which the toggle button and the right
  // inset depend.
  setNeedsLayout();
  if (!holds(tab.get())) {
    sdk::Log::write("tabs: a tab to close is in neither container; ignored");
    return;
  }
  tabContainerWithTab(tab.get())->closeTab(tab);
}

// Picks the container by the same flag as foregroundTab(), so the tab closed is the one that
// method reports.
void Tabs::closeForegroundTab() { (privateTabs_->isHidden() ? normalTabs_ : privateTabs_)->closeForegroundTab(); }

void Tabs::setBrowserInsets(const sdk::EdgeInsets& insets) {
  // Equal insets end here, which spares a layout of both containers. New ones reach the containers
  // through layoutSubviews.
  if (insets == browserInsets_) return;
  browserInsets_ = insets;
  zarvo::layoutNow(*this);
}

// ---- Switching ----

void Tabs::toggleTabContainers() {
  // Inverts both flags, so it keeps exactly one container shown only if that held before.
  auto flip = [this] {
    privateTabs_->setHidden(!privateTabs_->isHidden());
    normalTabs_->setHidden(!normalTabs_->isHidden());
    toggleButton_->setSelected(!privateTabs_->isHidden());
  };
  // Must run after flip, because it finds the container just left by its hidden flag. That one's
  // tabs are deactivated and its foreground tab put aside before the other brings its own back.
  auto followUp = [this] {
    std::shared_ptr<TabContainer> hidden = normalTabs_->isHidden() ? normalTabs_ : privateTabs_;
    std::shared_ptr<TabContainer> shown = hidden == normalTabs_ ? privateTabs_ : normalTabs_;
    for (const std::shared_ptr<Tab>& tab : hidden->tabs()) tab->setActive(false);
    hidden->setForegroundTab(nullptr);
    shown->restoreForegroundTab();
    updateBackgroundImage();  // the background follows every switch, not just some
  };
  // The tablet does both steps before returning, so callers there see no state in between.
  if (IsPad()) {
    flip();
    followUp();
    return;
  }
  // The completion may run after the view is gone, and followUp holds a plain this, so the weak
  // pointer is checked first.
  std::weak_ptr<sdk::View> self = weak_from_this();
  sdk::View::transitionWithView(this, kFlipDuration, sdk::ViewAnimationOptionTransitionFlipFromRight, flip,
                                [self, followUp](bool) {
                                  if (self.lock()) followUp();
                                });
}

void Tabs::showTabContainerForIncognitoState(bool incognito) {
  std::shared_ptr<TabContainer> target = containerForIncognito(incognito);
  std::shared_ptr<TabContainer> left = containerForIncognito(!incognito);
  if (!target->isHidden()) return;
  // A closed target is opened without animation, so that it is already open when the flip reveals
  // it. Its animation setting is then put back; the private container's value serves for either
  // one, since setAnimationsEnabled gives both the same.
  if (!target->isOpen()) {
    const bool animations = privateTabs_->animationsEnabled();
    target->setAnimationsEnabled(false);
    target->open();
    target->setAnimationsEnabled(animations);
  }
  std::weak_ptr<sdk::View> self = weak_from_this();
  sdk::View::transitionWithView(
      this, flipDuration(), sdk::ViewAnimationOptionTransitionFlipFromRight,
      [this, target, left] {
        target->setHidden(false);
        left->setHidden(true);
        updateToggleButtonSelectionState();
      },
      [this, self, left](bool) {
        // Nothing of this object may be touched before this check. Unlike toggleTabContainers, the
        // completion does not restore the target's foreground tab; it only puts aside that of the
        // container left.
        if (!self.lock()) return;
        left->setForegroundTab(nullptr);
        updateBackgroundImage();
        updateToggleButtonSelectionState();
        zarvo::layoutNow(*this);
      });
}

void Tabs::updateBackgroundImage() {
  if (IsPad()) return;
  setBackgroundColor(sdk::Color::colorWithPatternImage(
      sdk::Image::imageNamed(normalTabs_->isHidden() ? "skin/tabs/background-private" : "skin/tabs/background")));
}

void Tabs::updateToggleButtonSelectionState() { toggleButton_->setSelected(normalTabs_->isHidden()); }

// Asking for the button to be shown has no effect while there are no private tabs.
void Tabs::setToggleButtonHidden(bool hidden) { toggleButton_->setHidden(hidden || !hasIncognitoTabs()); }

void Tabs::updateTabContainerForTabCount(const sdk::Notification& notification) {
  std::shared_ptr<Tab> closed = notification.object().object<Tab>();
  // Goes on only if the closed tab was private and none remains; closing one of two private tabs
  // ends here. The notification must therefore come after the tab has left its container's list.
  if (!closed || !closed->isIncognito() || hasIncognitoTabs()) return;
  std::weak_ptr<sdk::View> self = weak_from_this();
  sdk::View::transitionWithView(
      this, flipDuration(), sdk::ViewAnimationOptionTransitionFlipFromRight,
      [this] {
        normalTabs_->setHidden(false);
        privateTabs_->setHidden(true);
        toggleButton_->setHidden(true);
        toggleButton_->setAccessibilityIdentifier(kToggleIdentifierNoPrivateTabs);
      },
      [this, self](bool) {
        if (!self.lock()) return;
        // Waits for the end of the flip to bring back the foreground tab that the normal container
        // had put aside.
        normalTabs_->restoreForegroundTab();
        updateBackgroundImage();
      });
}

// ---- Memory ----

void Tabs::suspendLRUTabs() {
  std::shared_ptr<Tab> foreground = foregroundTab();
  // With no foreground tab the normal side counts as the one in use, so all private tabs are
  // suspended.
  const bool incognito = foreground && foreground->isIncognito();
  containerForIncognito(!incognito)->suspendAllTabs();
  // A copy is sorted, so the order of the tabs in the container does not change.
  TabList byActivation = containerForIncognito(incognito)->tabs();
  // Never-activated tabs have no date and come first.
  std::stable_sort(byActivation.begin(), byActivation.end(),
                   [](const std::shared_ptr<Tab>& a, const std::shared_ptr<Tab>& b) {
                     constexpr double kNever = std::numeric_limits<double>::lowest();
                     return a->lastActivationDate().value_or(kNever) < b->lastActivationDate().value_or(kNever);
                   });
  // Suspends from the least recently activated end: of five tabs, indexes 0, 1 and 2 go and 3 and
  // 4 stay. Writing i + 2 on the left avoids size() - 2, which would wrap around to a huge number
  // for an empty list or a single tab.
  for (size_t i = 0; i + 2 < byActivation.size(); ++i) byActivation[i]->setSuspended(true);
}

void Tabs::suspendAllButActive() {
  std::shared_ptr<Tab> foreground = foregroundTab();
  // If there is no foreground tab, all tabs of both containers are suspended.
  for (const std::shared_ptr<Tab>& tab : tabs())
    if (tab != foreground) tab->setSuspended(true);
}

// ---- Layout ----

void Tabs::layoutSubviews() {
  const sdk::CGRect box = bounds();
  double rightInset = 9;
  if (hasIncognitoTabs()) {
    toggleButton_->sizeToFit();
    if (IsPad()) {
      // The 50 wide button leaves 9 at the right edge, and the inset of 50 + 18 leaves 9 on its
      // left. At a width of 768 it spans 709 to 759 and the tabs end at 700.
      toggleButton_->setFrame(sdk::CGRectMake(box.size.width - 59, 0, 50, box.size.height));
      toggleButton_->setHidden(false);
      rightInset = toggleButton_->frame().size.width + 18;
    } else {
      // The phone places the button but does not unhide it here; setToggleButtonHidden does that.
      // The button takes no room from the tabs, so the inset is 0.
      zarvo::setFrameOrigin(*toggleButton_,
                            sdk::CGPointMake(box.size.width - toggleButton_->frame().size.width - 15, 33));
      rightInset = 0;
    }
    toggleButton_->setAccessibilityIdentifier(kToggleIdentifierPrivate);
  } else {
    toggleButton_->setHidden(true);
    toggleButton_->setAccessibilityIdentifier(kToggleIdentifierNoPrivateTabs);
  }
  // The hidden container is laid out too, so that it has the right frame and insets when a flip
  // shows it.
  for (const std::shared_ptr<TabContainer>& container : {normalTabs_, privateTabs_}) {
    container->setFrame(box);
    container->setContentInset(sdk::EdgeInsetsMake(0, 0, 0, rightInset));
    container->setBrowserInsets(browserInsets_);
  }
}
