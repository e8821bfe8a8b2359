/*
 * Turns typed text, searches, favorites and codes that were read into loads of the foreground
 * page, and keeps the title bar, the page insets and the toolbar in step with that page. Loads
 * meet in the five-argument openURL; links for a new tab go to the tab model instead. The state
 * shared by nearly all of it is browser_, the foreground tab's content host: foregroundTabChanged
 * sets it, it is null before that, and its users test it first. Content hosts report back through
 * the browser callbacks, which compare the reporting host with browser_ before they touch the
 * title bar. loadView must run before viewDidLoad, which registers the observers and only then
 * restores the session.
 */
#include "app/root/main_view_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/delegate/pushed_content_listener.h"
#include "app/qr/qr_reader_launcher.h"
#include "app/root/refused_address.h"
#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "bookmarks/bookmarks_browser_menu.h"
#include "browser/model/browser_manager.h"
#include "browser/model/focus_element.h"
#include "net/protocols/common_url_protocol.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/screen.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"
#include "services/text/localized_format.h"
#include "services/url/url_zarvo.h"
#include "stores/mobile_favorites/mobile_favorite.h"
#include "tabs/tab.h"
#include "tabs/tab_limit.h"
#include "tabs/tabs.h"
#include "titlebar/addressfield/search_engine.h"
#include "toolkit/categories/skinned_navigation_bar.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/popups/toast.h"

namespace {

// When the last memory warning came, in whole seconds; 0 before the first.
int64_t gLastMemoryWarning = 0;

// The content host of a tab: the view of its host.
std::shared_ptr<zarvo::ContentBrowserView> HostOf(const std::shared_ptr<Tab>& tab) {
  // The result is null in three cases: no tab, a tab without a host, or a host whose view is of
  // another type, for which the dynamic cast fails. Callers test only the result.
  if (!tab || !tab->browser()) return nullptr;
  return std::dynamic_pointer_cast<zarvo::ContentBrowserView>(tab->browser()->view());
}

// The tab whose content host shows the view; null for a view of no tab.
std::shared_ptr<Tab> TabOf(const zarvo::ContentBrowserView* host) {
  if (!host) return nullptr;
  // The tabs are searched on each call and compared by pointer, so a host whose tab has been
  // closed in the meantime is simply not found. The delayed part of browserDidFinishLoad relies on
  // that.
  for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs())
    if (tab->browser() && tab->browser()->view().get() == host) return tab;
  return nullptr;
}

// Posts the page notification with the tab's content host as its object; nothing for a
// view of no tab (no one follows it).
void PostForTabOf(const char* name, const zarvo::ContentBrowserView* host) {
  std::shared_ptr<Tab> tab = TabOf(host);
  if (tab) Notification::postNotification(name, sdk::Value::withObject<TabContentHost>(tab->browser()));
}

// A new tab for a link opens behind the foreground one when the user asked for that.
bool NewTabsInBackground() { return Settings::getInteger(kSettingsNewTabsMode) == 2; }

// Asks the program to check for pushed content; the listener (none for the checks of page
// views) hears when the check has run. A program that cannot be asked is logged.
void CheckForPushedContent(const std::shared_ptr<PushedContentListener>& listener) {
  // The callers run from the main queue and from a notification observer, where no one waits for a
  // result, so a DovraException ends here as a log line. Any other exception type still passes
  // through.
  try {
    VMEntry::nativeui_api_checkForPushedContent(listener);
  } catch (const DovraException& e) {
    sdk::Log::write("root: the program was not asked to check for pushed content (%s)", e.what());
  }
}

// The scroll view of the foreground page; null without one.
sdk::ScrollView* PageScrollView(const std::shared_ptr<zarvo::ContentBrowserView>& host) {
  // There are two levels to test: the host may be null, and a host may have no web view inside it.
  // The scroll methods further down all go through here and do nothing, or return zero or false,
  // on null.
  return host && host->browser() ? host->browser()->scrollView() : nullptr;
}

// The code reader's side of the root: it is presented over the root controller and what
// it read opens in the foreground tab. The controller owns it; the reader's launcher
// holds it weakly.
class RootQRReaderHost : public QRReaderHost {
 public:
  explicit RootQRReaderHost(MainViewController* root) : root_(root) {}
  sdk::ViewController* presentingViewController() override { return root_; }
  void openURL(const sdk::URL& url, zarvo::PageLoadReason reason) override { root_->openURL(url, reason); }
  void searchWithDefaultEngine(const std::string& query, zarvo::PageLoadReason reason) override {
    root_->searchWithDefaultEngine(query, reason);
  }

 private:
  MainViewController* root_;
};

}  // namespace

MainViewController::MainViewController(std::shared_ptr<SessionArea> session)
    : session_(std::move(session)), startPage_(StartPageView::make(sdk::CGRectZero)) {
  // The settings are applied once by hand because the observer registered below hears only later
  // changes. shared_from_this() cannot be used inside a constructor, so whatever needs a shared
  // pointer to this controller (delegates, the root of the title bar) is set in loadView and
  // viewDidLoad.
  applySettings();
  setupAndCleanDownloadsDir();
  Notification::addObserver(
      this, [](const sdk::Notification&) {}, ZARVO_kNotificationPageLoadProgress);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { applySettings(); }, sdk::kUserDefaultsDidChangeNotification);
}

// The observers capture a bare this, here and in viewDidLoad. They are all registered under this
// controller, so the one call removes them before a notification could reach a destroyed object.
MainViewController::~MainViewController() { Notification::removeObserver(this); }

// ---- The funnel ----

bool MainViewController::shouldLockForReason(int reason) {
  // Decides whether the start page is locked while the load it started is on its way. Typed
  // addresses and links fall to the default and leave it usable. A new reason does so too until it
  // is listed here.
  switch (reason) {
    case kPageLoadReasonHistory:
    case kPageLoadReasonSpeedDial:
    case kPageLoadReasonHistoryList:
    case kPageLoadReasonHandedOver:
    case kPageLoadReasonBookmarkMenu: return true;
    default: return false;
  }
}

// The shorter overloads only fill in what is missing: an empty title, no highlighted view, and the
// lock that the reason calls for. The checks are made in the five-argument form, so a caller
// cannot skip them by picking another overload.
void MainViewController::openURL(const sdk::URL& url, PageLoadReason reason) {
  openURL(url, std::string(), nullptr, shouldLockForReason(reason), reason);
}

void MainViewController::openURL(const sdk::URL& url, const std::shared_ptr<sdk::View>& highlightView,
                                 PageLoadReason reason) {
  openURL(url, std::string(), highlightView, reason);
}

void MainViewController::openURL(const sdk::URL& url, const std::string& title, PageLoadReason reason) {
  openURL(url, title, nullptr, shouldLockForReason(reason), reason);
}

void MainViewController::openURL(const sdk::URL& url, const std::string& title,
                                 const std::shared_ptr<sdk::View>& highlightView, PageLoadReason reason) {
  openURL(url, title, highlightView, shouldLockForReason(reason), reason);
}

void MainViewController::openURL(const sdk::URL& url, const std::string& title,
                                 const std::shared_ptr<sdk::View>& highlightView, bool lockout, PageLoadReason reason) {
  // This test comes first, so without a foreground tab a typed address is not even examined and no
  // refusal is shown.
  if (!browser_) {
    sdk::Log::write("root controller: no foreground tab: a load for reason %d is not made", reason);
    return;
  }
  sdk::URL target = url;
  // Only the typed reason is checked. Text from omnibarSearch was classified there already and
  // passes through a second time; an address from omnibarOpenURL is checked here alone. Other
  // reasons load the URL unchanged.
  if (reason == kPageLoadReasonTyped) {
    // Opened as the person gave it, its scheme in lower case; or refused, and told why.
    zarvo::TypedAddress typed = zarvo::AddressOfURL(url, TypedAddressContext(false));
    if (tellRefusal(typed)) return;
    target = typed.url;
  }
  // The layout is chosen from target, not from url, because the typed branch may have replaced the
  // address.
  TitleBarLayout* layout = zarvo::isNuvexView(target) ? TitleBar::nuvexArticleLayout() : TitleBar::webPageLayout();
  // The result tells whether a load began at all. It is kept because the start page below may only
  // be locked when something is coming to replace it.
  const bool started = browser_->loadURL(target, title, reason);
  if (std::shared_ptr<HeaderBar> bar = titleBar()) bar->setLayout(layout, true);
  // Read after loadURL: if the start page is still the present point, the new page has not taken
  // its place yet and the start page is what the person sees meanwhile. A load without a lock also
  // clears an earlier one, since setLocked is then given false.
  std::shared_ptr<zarvo::HistoryPoint> present = browser_->present();
  if (present && present->isStartPage()) {
    // Nothing comes to take the start page's place when nothing was loaded: locked, it
    // would stay dimmed and deaf to touches for good.
    startPage_->setHighlightView(started ? highlightView : nullptr);
    startPage_->setLocked(started && lockout);
  }
}

// ---- Settings ----

void MainViewController::applySettings() {
  // The registry tells the hosts only when the mode really changes.
  zarvo::BrowserManager::shared()->setVarkMode(Settings::getInteger(kSettingsCompressionMode) == CompressionModeVesk);
}

// Runs once, from the constructor, before viewDidLoad restores the session. Entries already in the
// folder at that time are removed, so nothing that must survive a restart may be kept there.
void MainViewController::setupAndCleanDownloadsDir() {
  const std::string folder = Utility::tmpDownloadsDir();
  // Only ever a folder of the program's own is emptied: a link there is put aside.
  std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::open(folder);
  if (!own) {
    sdk::Log::write("root controller: %s could not be made; left as it is", folder.c_str());
    return;
  }
  own->removeEntries();
}

// ---- The address field ----

void MainViewController::omnibarSearch(const std::string& text) {
  // Whether an engine exists is part of the classification: the context passes it on, so the same
  // text can come out as a search with an engine and be refused without one.
  std::shared_ptr<SearchEngine> engine = SearchEngineProvider::instance()->defaultEngine();
  zarvo::TypedAddress typed = zarvo::AddressOfTypedText(text, TypedAddressContext(engine != nullptr));
  if (typed.kind == zarvo::AddressKind::kSearch) {
    if (!engine) return;
    // The query URL is built for the mode of the foreground tab, so an incognito page is made
    // known to the engine. Without a tab the ordinary form is used.
    sdk::URL search = engine->urlForQuery(text, browser_ && browser_->isIncognito());
    if (search.isNull()) return;
    // The engine's URL is classified like a typed address, so it meets the same refusal test below
    // before anything is loaded.
    typed = zarvo::AddressOfURL(search, TypedAddressContext(true));
  }
  // Typed script never runs in the page: without an engine to search for it, it is
  // refused, as other addresses the browser does not open are, before the page loading
  // is stopped for it.
  if (tellRefusal(typed)) return;
  // The running load is stopped only once there is an address to open. Every earlier return leaves
  // the present page loading undisturbed.
  if (browser_ && browser_->isLoading()) browser_->stop();
  openURL(typed.url, kPageLoadReasonTyped);
}

// True means that the address was refused and the person has been told, so the caller must return
// without loading. For an accepted address nothing is shown or logged. The word in how goes into
// the log line only.
bool MainViewController::tellRefusal(const zarvo::TypedAddress& address, const char* how) {
  if (!address.refused()) return false;
  // Nothing is opened or run; the person hears why, and the address field keeps the text.
  const std::string text = RefusalText(address);
  sdk::Log::write("root controller: a %s address is not opened, the person is told: %s", how, text.c_str());
  zarvo::Toast::toast(text);
  return true;
}

void MainViewController::omnibarOpenURL(const sdk::URL& url) { openURL(url, kPageLoadReasonTyped); }

// Unlike omnibarSearch, this never reads the text as an address: whatever it holds becomes a
// query. The caller's reason is kept, so the typed check in openURL applies only if the caller
// passes the typed reason.
void MainViewController::searchWithDefaultEngine(const std::string& text, PageLoadReason reason) {
  std::shared_ptr<SearchEngine> engine = SearchEngineProvider::instance()->defaultEngine();
  if (!engine) {
    sdk::Log::write("root controller: no default search engine: a search is not made");
    return;
  }
  sdk::URL url = engine->urlForQuery(text, browser_ && browser_->isIncognito());
  if (url.isNull()) return;
  if (browser_ && browser_->isLoading()) browser_->stop();
  openURL(url, reason);
}

void MainViewController::presentQRReader() {
  // Editing is ended before the reader is presented over this controller, so the address field
  // does not keep the keyboard underneath it.
  if (std::shared_ptr<TitleBar> bar = mainView_ ? mainView_->titleBar() : nullptr) bar->forceEndEditing();
  // Made at the first use and kept in a member, because the launcher holds its host only weakly: a
  // host made just for the call would be gone when the reader has something to open.
  if (!qrReaderHost_) qrReaderHost_ = std::make_shared<RootQRReaderHost>(this);
  if (!std::make_shared<QRReaderLauncher>(qrReaderHost_)->openReader())
    sdk::Log::write("root controller: the code reader could not be presented");
}

// ---- Modal screens ----

void MainViewController::showThemeGallery() {
  if (mainView_) mainView_->showThemeGallery();
}

void MainViewController::openBookmarks() { zarvo::ZarvoMenu::instance()->openBookmarks(BookmarksBrowserMenu::make()); }

void MainViewController::showModalViewController(std::shared_ptr<sdk::ViewController> controller,
                                                 std::function<void()> completion) {
  if (!controller) return;
  // The controller is wrapped in a navigation controller of its own with the skinned bar. It is
  // pushed without animation because the whole stack then slides in as one when it is presented.
  auto navigation = std::make_shared<sdk::NavigationController>(nullptr, std::make_shared<SkinnedNavigationBar>());
  navigation->pushViewController(std::move(controller), false);
  // The presentation and transition styles must be set before presentViewController, which uses
  // them to decide how the screen appears.
  setupNavigationController(navigation.get());
  presentViewController(std::move(navigation), true, std::move(completion));
}

void MainViewController::setupNavigationController(sdk::ViewController* controller) {
  if (!controller) return;
  controller->setModalPresentationStyle(sdk::ModalPresentationStyle::FullScreen);
  controller->setModalTransitionStyle(sdk::ModalTransitionStyle::CoverVertical);
}

// ---- Following the foreground tab ----

void MainViewController::foregroundTabWillChange(const sdk::Notification& notification) {
  const sdk::Value& info = notification.userInfo();
  if (!info.isDictionary()) return;
  const sdk::Value::Dictionary& pairs = info.dictionary();
  // A missing key and a value that holds no tab both give null, so a change with only an old or
  // only a new tab is handled by the same two lines below.
  auto host = [&pairs](const char* key) {
    auto it = pairs.find(key);
    return it == pairs.end() ? nullptr : HostOf(it->second.object<Tab>());
  };
  // The old host leaves the foreground before the new one enters it, so at no moment are both
  // marked as foreground by this method.
  if (auto old = host(ZARVO_kOldForegroundTab)) old->setForeground(false);
  if (auto next = host(ZARVO_kNewForegroundTab)) next->setForeground(true);
}

// Moves everything that follows the page over to the new tab. The tab is taken from the tab model;
// the notification's object is only tested for being null.
void MainViewController::foregroundTabChanged(const sdk::Notification& notification) {
  if (notification.object().isNull()) return;
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  // The member is replaced even when the new tab has no host. It is then null, the rest is
  // skipped, and the page commands do nothing until another tab comes to the front. Past the test
  // below, tab is surely not null, because HostOf gives null for a null tab.
  browser_ = HostOf(tab);
  if (!browser_) return;
  if (mainView_) mainView_->setBrowser(browser_);
  updateTitleBar();
  // The title bar keeps its layout while an internal page is still loading, so the title
  // bar leaves the new host's insets alone then. The host lies under that bar all the same:
  // without them its content area (and the tablet's menu panel, placed by it) would start
  // at the top, under the bar.
  updateInsets();
  // The swipe view is given the new host before the visual navigation is updated, so the update
  // does not work with the page that has just left.
  if (vhnView_) vhnView_->setBrowser(browser_);
  if (browser_->browser()) browser_->browser()->updateVisualNavigation();
  updateToolbar();
  // Posted last: an observer that looks at the view, the title bar or the toolbar finds them
  // already set for the new tab.
  Notification::postNotification(ZARVO_kNotificationActiveBrowserChanged,
                                 sdk::Value::withObject<TabContentHost>(tab->browser()));
}

// Connects a content host to this controller as its delegate, to the swipe view and to the context
// menu. vhnView_ is null until viewDidLoad has made it, so a host set up earlier is given null
// here.
void MainViewController::setupBrowser(const std::shared_ptr<zarvo::ContentBrowserView>& browser) {
  if (!browser) return;
  browser->setDelegate(std::static_pointer_cast<zarvo::ContentBrowserDelegate>(shared_from_this()));
  browser->setVisualHistoryNavigation(vhnView_);
  // Every page's context menu offers its link in a new tab first, once.
  const std::shared_ptr<zarvo::BrowserPopupMenu>& menu = browser->popupMenu();
  if (menu && !menu->hasSelector(kActionOpenInNewTab))
    menu->addItemOnTop(zarvo::PopupMenuAction::itemWithTitle(
        Localized("IDS_CTX_MENU_OPEN_IN_NEW_TAB"), std::static_pointer_cast<sdk::Responder>(shared_from_this()),
        kActionOpenInNewTab));
}

void MainViewController::internalPageChanged() {
  if (!browser_) return;
  std::shared_ptr<zarvo::HistoryPoint> present = browser_->present();
  if (!present || !present->isInternal()) return;
  // The present point is brought up to date first, because the toolbar and those who hear the
  // metadata notification read from it.
  browser_->syncInternalPagePoint();
  updateToolbar();
  PostForTabOf(ZARVO_kNotificationBrowserMetadataChanged, browser_.get());
}

void MainViewController::startPageChanged(const sdk::Notification&) {
  // The layout is set from the active page directly. updateTitleBar would not do here: it returns
  // without a change while an internal page is loading.
  if (std::shared_ptr<HeaderBar> bar = titleBar())
    bar->setLayout(startPage_->activePage() == 2 ? TitleBar::nuvexOverviewLayout() : TitleBar::startPageLayout(), true);
  internalPageChanged();
}

void MainViewController::updateTitleBar() {
  std::shared_ptr<HeaderBar> bar = titleBar();
  if (!bar || !browser_) return;
  const sdk::URL url = browser_->url();
  // An internal page that is still loading leaves the title bar as it is; the later callbacks of
  // the host call this again. Insets are skipped with it, which is why foregroundTabChanged calls
  // updateInsets separately.
  if (zarvo::isInternal(url) && browser_->isLoading()) return;
  // The layout has to be set before updateInsets, which asks the bar for its layout and computes
  // the insets from that.
  bar->setLayout(TitleBar::layoutForURL(url));
  updateInsets();
}

void MainViewController::updateInsets() {
  std::shared_ptr<HeaderBar> bar = titleBar();
  // mainView_ needs no test of its own: titleBar() returns null without it. The false asks for the
  // insets of the full bar, not the minimized one, so the page does not shift its content area as
  // the bar shrinks.
  if (bar && browser_) browser_->setContentInset(mainView_->insetsForLayout(bar->layout(), false));
}

// ---- The toolbar ----

void MainViewController::setToolbarDisabled(bool disabled) {
  if (disabled == toolbarDisabled_) return;
  toolbarDisabled_ = disabled;
  updateToolbar();
}

// Recomputes each button from the present page and toolbarDisabled_; nothing is remembered per
// button, so it can be called at any time and as often as needed. Disabling wins: with
// toolbarDisabled_ set, a page that can go back still has its back button off.
void MainViewController::updateToolbar() {
  MainToolbar* toolbar = mainView_ ? mainView_->toolbar() : nullptr;
  // On the tablet toolbar() is null, so the method ends here and mainMenu_ is not updated from it
  // either.
  if (!toolbar) return;
  const bool enabled = !toolbarDisabled_;
  toolbar->backButton()->setEnabled(enabled && browser_ && browser_->canGoBack());
  toolbar->forwardButton()->setEnabled(enabled && browser_ && browser_->canGoForward());
  toolbar->favoritesButton()->setEnabled(enabled && browser_ && browser_->canOpenStartPage());
  if (toolbar->tabsButton()) toolbar->tabsButton()->setEnabled(enabled);
  toolbar->updateButtons();
  if (mainMenu_) mainMenu_->update();
}

// The delegate interface delivers any Toolbar. Taps on one that is not a MainToolbar are dropped
// here, so the handlers behind can use the main bar's buttons without checks; the long press below
// works the same way.
void MainViewController::toolbarDidTapButton(Toolbar* toolbar, sdk::Button* button) {
  if (auto* main = dynamic_cast<MainToolbar*>(toolbar)) mainToolbarDidTapButton(main, button);
}

void MainViewController::toolbarDidLongPressButton(Toolbar* toolbar, sdk::View* button) {
  if (auto* main = dynamic_cast<MainToolbar*>(toolbar)) mainToolbarDidLongPressButton(main, button);
}

void MainViewController::mainToolbarDidTapButton(MainToolbar* toolbar, sdk::Button* button) {
  // With button known to be non-null, comparing it with a button the bar does not have, such as a
  // null tabsButton(), gives false and needs no extra test.
  if (!browser_ || !button) return;
  const bool back = button == toolbar->backButton().get();
  const bool forward = button == toolbar->forwardButton().get();
  const bool favorites = button == toolbar->favoritesButton().get();
  const bool tabs = button == toolbar->tabsButton().get();
  sdk::ScrollView* page = PageScrollView(browser_);
  // A page still sliding stops where it is, within its content.
  if ((back || forward || favorites || tabs) && !browser_->isStartPage() && page && page->isDecelerating())
    page->setContentOffset(
        stoppedOffset(page->contentOffset(), browser_->contentInset(), page->contentSize(), page->frame().size), false);
  std::shared_ptr<HeaderBar> bar = titleBar();
  if (back || forward) {
    // The neighbouring point is read before the move, while before() and after() still refer to
    // the page being left. The title bar can so take the layout of the coming page at once, even
    // if that is an internal page during whose loading updateTitleBar does nothing. Without a
    // neighbour an empty URL decides the layout.
    std::shared_ptr<zarvo::HistoryPoint> next = back ? browser_->history()->before() : browser_->history()->after();
    if (bar) bar->setLayout(TitleBar::layoutForURL(next ? next->url() : sdk::URL()));
    if (back)
      browser_->goBack();
    else
      browser_->goForward();
  } else if (favorites) {
    // This opens page 1 of the start page; the history row of the long-press list opens page 0.
    browser_->openStartPage(1);
  } else if (button == toolbar->menuButton().get()) {
    toggleMainMenu();
  }
  // Tabs: the phone's controller opens its tab gallery.
}

// Brings an offset that has slid past an end back to that end. With a top inset of 64, an offset
// of -90 becomes -64, the resting place under the bar. With content 2000 high, a frame of 600 and
// a bottom inset of 44, an offset of 1500 becomes 2000 - 600 + 44 = 1444. An offset of 700 is
// returned as it is.
sdk::CGPoint MainViewController::stoppedOffset(sdk::CGPoint offset, const sdk::EdgeInsets& inset,
                                               sdk::CGSize contentSize, sdk::CGSize frameSize) {
  if (offset.y < -inset.top)
    offset.y = -inset.top;
  else if (offset.y > contentSize.height - frameSize.height)
    offset.y = contentSize.height - frameSize.height + inset.bottom;
  return offset;
}

void MainViewController::mainToolbarDidLongPressButton(MainToolbar* toolbar, sdk::View* button) {
  if (!browser_ || !button) return;
  const bool back = button == toolbar->backButton().get();
  // Only back and forward have a history list. A long press on another button is ignored and
  // leaves longPressButton_ unchanged.
  if (!back && button != toolbar->forwardButton().get()) return;
  longPressButton_ = button;
  const bool phone = mainView_ && mainView_->isPhone();
  auto list = std::make_shared<zarvo::PopupListView>();
  list->setClosesOnRotation(false);
  list->setMinContentSize(sdk::CGSizeMake(phone ? kHistoryListMinWidthPhone : kHistoryListMinWidthTablet, 0));
  list->setMaxVisibleItems(kHistoryListVisibleItems);
  if (back) {
    const std::vector<std::shared_ptr<zarvo::HistoryPoint>> past = browser_->historyPast();
    // The past is handed over in reverse, so that the nearest page comes first and the step of -1
    // fits: from A, B, C the list gets C, B, A with the offsets -1, -2 and -3. The future already
    // begins with the nearest page and counts 1, 2, 3.
    populateList(*list, std::vector<std::shared_ptr<zarvo::HistoryPoint>>(past.rbegin(), past.rend()), -1);
  } else {
    populateList(*list, browser_->historyFuture(), 1);
  }
  // The phone's bar is at the bottom, so the list stands above the button with its arrow down; on
  // the tablet it hangs below with its arrow up.
  list->openPointingAtRect(button->bounds(), button, phone ? zarvo::kPopupArrowDown : zarvo::kPopupArrowUp,
                           zarvo::kPopupAlignRight);
  historyPopup_ = list;
}

// Fills the list from points ordered nearest first. step is -1 or 1 and gives both the direction
// and the distance: each row is worth one step more than the row before it.
void MainViewController::populateList(zarvo::PopupListView& list,
                                      const std::vector<std::shared_ptr<zarvo::HistoryPoint>>& points, int step) {
  const bool phone = mainView_ && mainView_->isPhone();
  // The rows act on the foreground page of the time of the choice, as the controller
  // lives as long as the process.
  MainViewController* self = this;
  int offset = step;
  for (const std::shared_ptr<zarvo::HistoryPoint>& point : points) {
    std::string title = point->title();
    if (point->isNuvex())
      title = FillLocalizedFormat(Localized("IDS_NAV_STACK_NUVEX_ARTICLE_TITLE_FORMAT_STRING"), {title});
    // offset is captured by value, so each row keeps its own distance while the loop goes on
    // counting. The distance is applied to whatever page is in front when the row is chosen.
    auto item = std::make_shared<zarvo::PopupListItem>(title, nullptr, [self, offset] {
      if (self->browser_) self->browser_->moveInHistory(offset);
    });
    // Inserting at the front turns the order round on the phone: points C, B, A are shown as A, B,
    // C from the top, which puts the nearest page at the bottom, close to the button the list
    // points at.
    if (phone)
      list.insertItem(item, 0);
    else
      list.addItem(item);
    offset += step;
  }
  // The row back to the calling application appears only if there was no history point to list,
  // and only with both an address and a name for it. The test must come before the history row is
  // added, as the list would not be empty after that.
  if (list.items().empty() && browser_ && !browser_->callbackURL().isNull() && !browser_->callbackAppName().empty()) {
    // Copied now, so the row opens the address known when the list was built even if the page has
    // changed since. The tab that closes afterwards, however, is the one in front at the time of
    // the choice.
    const sdk::URL callback = browser_->callbackURL();
    list.insertItem(std::make_shared<zarvo::PopupListItem>(browser_->callbackAppName(), nullptr,
                                                           [callback] {
                                                             if (sdk::Application* app = sdk::Application::shared())
                                                               app->openURL(callback.absoluteString());
                                                             Tabs::instance()->closeForegroundTab();
                                                           }),
                    0);
  }
  // Added at the end on both devices, so the list has at least one row even for a page without
  // history. The call to back() below depends on that.
  list.addItem(std::make_shared<zarvo::PopupListItem>(Localized("IDS_NAV_STACK_MENU_SHOW_HISTORY"),
                                                      sdk::Image::imageNamed("skin/navbar/history"), [self] {
                                                        if (self->browser_) self->browser_->openStartPage(0);
                                                      }));
  // On the phone the useful end is the bottom one, with the nearest pages and the history row, so
  // a list longer than its visible part starts scrolled down to it.
  if (phone) list.scrollItemToVisible(*list.items().back(), false);
}

void MainViewController::toggleMainMenu() {
  if (!mainMenu_) {
    sdk::Log::write("root controller: no main menu is installed");
    return;
  }
  if (mainMenu_->isOpen())
    mainMenu_->close();
  else
    mainMenu_->open();
}

// ---- Page commands ----

void MainViewController::findInPageAction() {
  std::shared_ptr<TitleBar> bar = mainView_ ? mainView_->titleBar() : nullptr;
  if (!bar) return;
  // The layout is changed before editing begins, so that editing starts in the find layout and not
  // in the address layout that was shown.
  bar->setLayout(TitleBar::findInPageLayout(), true);
  bar->beginEditing();
}

// A new tab's Speed Dial is shown before it becomes a point of the tab's history: without
// a present point, the point shown decides.
bool MainViewController::isForegroundPageInternal() const {
  if (!browser_) return false;
  std::shared_ptr<zarvo::HistoryPoint> point = browser_->present();
  if (!point) point = browser_->actualPoint();
  return point && point->isInternal();
}

bool MainViewController::isForegroundPageLoading() const { return browser_ && browser_->isLoading(); }

bool MainViewController::isForegroundPageFile() const { return browser_ && browser_->url().isFileURL(); }

void MainViewController::addNewIncognitoTab() { Tabs::instance()->addNewIncognitoTab(); }

void MainViewController::addToSpeedDialAction() {
  const std::shared_ptr<SpeedDialFavorites>& favorites = speedDialFavorites_;
  if (!favorites || !browser_) {
    // Nothing was added: no toast says it was.
    sdk::Log::write("root controller: no Speed Dial to add the page to");
    return;
  }
  favorites->addFavoriteFromBrowser(browser_.get());
  zarvo::Toast::toast(Localized("IDS_TOOLTIP_ADDED_TO_SPEED_DIAL"));
}

void MainViewController::savePageAction() {
  if (browser_) browser_->saveCurrentDocument();
}

void MainViewController::sharePageAction() {
  if (!sharingController_) {
    sdk::Log::write("root controller: no sharing controller is installed");
    return;
  }
  if (browser_) sharingController_->shareBrowserContent(browser_.get(), view() ? view()->bounds() : sdk::CGRectZero);
}

// Takes the link from the element that has the focus when the command is run, not when the menu
// was opened. If the host or the element is gone by then, nothing happens.
void MainViewController::performOpenInNewTab(const zarvo::BrowserPopupMenu& sender) {
  std::shared_ptr<zarvo::ContentBrowserView> host = sender.browser();
  std::shared_ptr<zarvo::FocusElement> element = host ? host->focusElement() : nullptr;
  if (!element) return;
  performOpenInNewTab(element->linkURL(), sender.focusElementRectangle());
}

void MainViewController::performOpenInNewTab(const sdk::URL& url, const sdk::CGRect&) {
  // The link goes to the tab model and not through openURL, so the foreground page, its title bar
  // and the start page's lock are not touched here. The empty last argument means that no named
  // target is asked for.
  Tabs::instance()->openLinkWithUrl(url, NewTabsInBackground(), kPageLoadReasonLink, std::nullopt);
}

void MainViewController::openFavorite(mobile::Favorite* favorite, const std::shared_ptr<sdk::View>& highlightView) {
  if (!favorite) return;
  // Activated before anything is checked, so the favorite counts as used even if its saved file
  // turns out to be missing and nothing is opened.
  favorite->Activate();
  const std::string title = base::UTF16ToUTF8(favorite->GetTitle());
  const sdk::URL url = sdk::URL::URLWithString(favorite->GetURL().spec());
  if (favorite->IsSavedPage()) {
    const std::string path = static_cast<mobile::SavedPage*>(favorite)->GetFilePath();
    // A saved page whose file is unnamed or no longer there ends here without a load; the web
    // address is not tried in its place.
    if (path.empty() || !base::PathExists(base::FilePath(path))) return;
    const sdk::URL file = sdk::URL::fileURLWithPath(path);
    // The original address must be tied to the file's URL before the load begins, so that whoever
    // looks it up during the load already finds it.
    zarvo::setOriginalURL(file, url);
    openURL(file, file.absoluteString(), highlightView, kPageLoadReasonSpeedDial);
    return;
  }
  openURL(url, title, highlightView, kPageLoadReasonSpeedDial);
}

sdk::Value MainViewController::foregroundTab() const {
  return sdk::Value::withObject(Tabs::instance()->foregroundTab());
}

bool MainViewController::tabShowsStartPage(const sdk::Value& tab) const {
  std::shared_ptr<zarvo::ContentBrowserView> host = HostOf(tab.object<Tab>());
  std::shared_ptr<zarvo::HistoryPoint> present = host ? host->present() : nullptr;
  return present && present->isStartPage();
}

int64_t MainViewController::numberOfTabs() const { return int64_t(Tabs::instance()->tabs().size()); }

sdk::EdgeInsets MainViewController::startPageInsets() const {
  return mainView_ ? mainView_->insetsForLayout(TitleBar::startPageLayout(), false) : sdk::EdgeInsets{};
}

// The frame the title bar has over a start page, computed without looking at its present height:
// only the width comes from the bar itself. A bar 768 wide with a top inset of 64 gives the
// rectangle 0, 0, 768, 64, even while the bar is minimized.
sdk::CGRect MainViewController::startPageTitleBarFrame() const {
  if (!mainView_ || !mainView_->titleBar()) return sdk::CGRectZero;
  return sdk::CGRectMake(0, 0, mainView_->titleBar()->frame().size.width, startPageInsets().top);
}

void MainViewController::setTitleBarHidden(bool hidden, bool animated) {
  if (mainView_) mainView_->setTitleBarHidden(hidden, animated);
}

void MainViewController::expandTitleBar(bool animated) {
  if (std::shared_ptr<HeaderBar> bar = titleBar()) bar->setMinimized(false, animated);
}

bool MainViewController::isTitleBarCollapsed() const {
  std::shared_ptr<HeaderBar> bar = titleBar();
  return bar && bar->isMinimized();
}

void MainViewController::collapseTitleBar(bool animated) {
  if (std::shared_ptr<HeaderBar> bar = titleBar()) bar->setMinimized(true, animated);
}

void MainViewController::beginAddressEditing() {
  if (mainView_ && mainView_->titleBar()) mainView_->titleBar()->beginEditing();
}

void MainViewController::endAddressEditing() {
  if (mainView_ && mainView_->titleBar()) mainView_->titleBar()->forceEndEditing();
}

void MainViewController::performCopyURL(const sdk::URL& url) {
  sdk::Pasteboard::general().setString(url.absoluteString());
}

// The search action is refused outright, before the base class can be asked. The new-tab action is
// judged here only if it comes from a page's context menu; from any other sender it goes to the
// base class like the rest.
bool MainViewController::canPerformAction(const std::string& action, const void* sender) {
  if (action == kActionPerformSearch) return false;
  if (action == kActionOpenInNewTab)
    if (const zarvo::BrowserPopupMenu* menu = zarvo::BrowserPopupMenu::fromSender(sender))
      return canPerformOpenInNewTab(*menu);
  return ViewController::canPerformAction(action, sender);
}

bool MainViewController::performAction(const std::string& action, const void* sender) {
  // The conditions of canPerformOpenInNewTab are not tested again here, so the action has to be
  // asked for through canPerformAction first.
  if (action == kActionOpenInNewTab)
    if (const zarvo::BrowserPopupMenu* menu = zarvo::BrowserPopupMenu::fromSender(sender)) {
      performOpenInNewTab(*menu);
      return true;
    }
  return ViewController::performAction(action, sender);
}

// Decides whether the context menu offers its new-tab item. The host, the focused element and its
// address must all exist, the tab model must have room, and the page's own menu has the last word.
bool MainViewController::canPerformOpenInNewTab(const zarvo::BrowserPopupMenu& sender) const {
  std::shared_ptr<zarvo::ContentBrowserView> host = sender.browser();
  std::shared_ptr<zarvo::FocusElement> element = host ? host->focusElement() : nullptr;
  if (!element || element->linkURL().isNull() || element->linkURL().absoluteString().empty()) return false;
  // Exactly a link or a linked image, without flag bits.
  if (element->type() != zarvo::kFocusElementLink && element->type() != zarvo::kFocusElementLinkImage) return false;
  // Full at the limit itself: with kTabLimit tabs open the item is not offered, with one fewer it
  // is.
  if (Tabs::instance()->tabs().size() >= kTabLimit) return false;
  return sender.canOpenURLInNewTab(element->linkURL());
}

void MainViewController::composerDidFinish() {
  if (presentedViewController()) dismissViewControllerAnimated(true, nullptr);
}

// ---- The view and the application ----

namespace {

// The tablet's theme gallery pictures the Speed Dial the controller was given, while both
// live: the gallery never keeps the controller alive.
class ControllerSpeedDial : public ThemeGallerySpeedDial {
 public:
  explicit ControllerSpeedDial(std::weak_ptr<MainViewController> controller) : controller_(std::move(controller)) {}
  sdk::View* speedDialView() override {
    // The lock keeps the controller alive for this call only. The bare pointer returned belongs to
    // the favorites, so it should be used at once and not stored.
    std::shared_ptr<MainViewController> controller = controller_.lock();
    const std::shared_ptr<SpeedDialFavorites> favorites = controller ? controller->speedDialFavorites() : nullptr;
    return favorites ? favorites->speedDialView() : nullptr;
  }

 private:
  std::weak_ptr<MainViewController> controller_;
};

}  // namespace

void MainViewController::loadView() {
  // The view's title bar asks this controller, which owns the view and outlives it.
  const auto self = std::static_pointer_cast<MainViewController>(shared_from_this());
  mainView_ = MainView::create(sdk::Screen::mainScreen()->bounds(), std::static_pointer_cast<TitleBarRoot>(self),
                               std::make_shared<ControllerSpeedDial>(self));
  setView(mainView_);
}

// Wires up the view that loadView made. The order matters at the end: the tab notifications must
// be observed before the session is restored, or the tabs brought back would come to the front
// without this controller taking notice.
void MainViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  mainView_->titleBar()->setLayout(TitleBar::startPageLayout());
  if (MainToolbar* toolbar = mainView_->toolbar())
    toolbar->setToolbarDelegate(std::static_pointer_cast<ToolbarDelegate>(shared_from_this()));
  vhnView_ = zarvo::VisualHistoryNavigationView::initWithFrame(
      view()->bounds(), std::static_pointer_cast<TitleBarRoot>(shared_from_this()));
  vhnView_->setDelegate(std::static_pointer_cast<zarvo::VisualHistoryNavigationDelegate>(shared_from_this()));
  // browser_ may still be null at this point; foregroundTabChanged hands the swipe view its host
  // when a tab comes to the front.
  vhnView_->setBrowser(browser_);
  vhnView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  mainView_->addVisualHistory(vhnView_);
  // The agents are made from the engine's own, which it knows without a page.
  zarvo::CommonURLProtocol::createUserAgent(zarvo::BrowserManager::shared()->browserUserAgent());
  startPage_->setRoot(std::static_pointer_cast<zarvo::StartPageRoot>(shared_from_this()));
  startPage_->setFrame(view()->bounds());
  startPage_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  startPage_->setActivePage(StartPageView::kSpeedDialPage, false);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { startPageChanged(n); }, ZARVO_kNotificationStartPageChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { foregroundTabChanged(n); }, ZARVO_kNotificationForegroundTabDidChange);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { foregroundTabWillChange(n); },
      ZARVO_kNotificationForegroundTabWillChange);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { internalPageChanged(); }, ZARVO_kNotificationNuvexArticleChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { offerPasteboardURL(); }, sdk::kApplicationDidBecomeActiveNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { didRotate(); }, ZARVO_kNotificationDidRotate);
  // Gives the buttons a first state. Without a foreground page back, forward and favorites are off
  // and the tabs button is on.
  updateToolbar();
  // Until a check has succeeded, every launch starts one; the first-run flow waits for it.
  if (!Settings::getBool(kSettingsPushContentSucceeded))
    sdk::DispatchQueue::main()->async([] { CheckForPushedContent(std::make_shared<PushedContentListener>()); });
  // Every page view asks for a check as well, with no listener, so only the checks started at
  // launch report back.
  Notification::addObserver(
      this, [](const sdk::Notification&) { CheckForPushedContent(nullptr); }, ZARVO_kNotificationPageView);
  // Must stay after the observers above: restoring may bring a tab to the front, and
  // foregroundTabChanged is what sets browser_ and places the page in the view.
  if (session_) session_->restoreState();
}

// An open sharing popover is anchored to the view's bounds, which a rotation changes, so it is
// placed again from the new ones. A closed popover is left alone.
void MainViewController::didRotate() {
  if (sharingController_ && sharingController_->isPopoverVisible() && view())
    sharingController_->repositionPopoverInFrame(view()->bounds());
}

void MainViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The orientation is read afresh at each appearance, since the device may have been turned while
  // another screen covered this one. Anything but the two landscape values counts as portrait.
  const sdk::InterfaceOrientation orientation = interfaceOrientation();
  mainView_->setLandscape(orientation == sdk::InterfaceOrientation::LandscapeLeft ||
                          orientation == sdk::InterfaceOrientation::LandscapeRight);
}

bool MainViewController::prefersStatusBarHidden() const {
  return mainView_ && !mainView_->titleBar()->isStatusBarVisible();
}

// Two warnings close together count as heavy memory pressure and are announced to the rest of the
// program. Times are cut to whole seconds, so warnings at 100.9 and 101.1 count as one second
// apart. The time is stored after every warning, so in a quick series each one after the first is
// compared with the one just before it.
void MainViewController::didReceiveMemoryWarning() {
  ViewController::didReceiveMemoryWarning();
  int64_t now = int64_t(std::floor(sdk::Clock::now()));
  if (now - gLastMemoryWarning <= kHeavyMemoryWarningSeconds)
    Notification::postNotification(ZARVO_kNotificationDidReceiveHeavyMemoryWarning, sdk::Value());
  gLastMemoryWarning = now;
}

// The next warning is then measured against 0, as if none had come before, and not against the
// last real one.
void MainViewController::resetMemoryWarningTime() { gLastMemoryWarning = 0; }

// Gives the text as a web address, or a null URL if it is not one. Only blanks around it are
// removed; text with other words beside the address is judged as a whole.
sdk::URL MainViewController::clipboardURL(const std::string& text) {
  const char* const kSpace = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return sdk::URL();
  // The last position cannot be npos, because a non-blank character was found above. For a space,
  // then ab, then a line end, first is 1 and the last position 2, so the length is 2 - 1 + 1 = 2
  // and ab remains.
  const std::string trimmed = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // Only the ordinary web: a script, inline data, a file or an internal page left on the
  // pasteboard is never offered to be opened with one tap.
  sdk::URL url = sdk::URL::URLWithString(trimmed);
  std::optional<std::string> scheme = url.scheme();
  std::optional<std::string> host = url.host();
  if (!scheme || !host || host->empty()) return sdk::URL();
  // Lowered for the comparison only, so HTTPS is accepted too; the URL that is returned keeps its
  // own spelling.
  const std::string lower = sdk::AsciiLowercase(*scheme);
  if ((lower != "http" && lower != "https") || zarvo::isInternal(url)) return sdk::URL();
  return url;
}

// Runs each time the application becomes active. An address that was offered last time is still on
// the clipboard then, and showPopupForURL is what keeps it from being offered twice.
void MainViewController::offerPasteboardURL() {
  if (!mainView_) return;
  const sdk::URL url = clipboardURL(sdk::Pasteboard::general().string());
  if (!url.isNull()) mainView_->showPopupForURL(url);
}

// ---- Content host events ----
// The title bar follows the foreground host alone; every host's loads are logged (without
// their addresses) so that a run can be followed. A start page's own document is named as
// such: its load is reported as asked and again as the engine begins it, at a time the
// screen does not wait for, and a run tells those apart from a page the person opened.

void MainViewController::browserDidStartLoad(zarvo::ContentBrowserView* host, const sdk::URL& url, bool isResource) {
  sdk::Log::write("root controller: a %s load started%s", isResource ? "resource" : "page",
                  !isResource && zarvo::isStartPage(url) ? " (the start page)" : "");
  updateToolbar();
  if (host == browser_.get()) updateTitleBar();
  if (std::shared_ptr<HeaderBar> bar = titleBar()) bar->setMinimized(false, true);
}

void MainViewController::browserDidStopLoad(zarvo::ContentBrowserView* host, const sdk::URL&) {
  updateToolbar();
  if (host == browser_.get()) updateTitleBar();
  // The failure is posted at once for a stopped load, while browserDidFinishLoad posts its result
  // only after a delay.
  PostForTabOf(ZARVO_kNotificationPageLoadDidFail, host);
}

// The error may be absent even for a failed load, so that case is sorted out before the two
// branches that read its domain and code. All hosts are logged and refresh the toolbar; the title
// bar is left to the foreground one.
void MainViewController::browserDidFinishLoad(zarvo::ContentBrowserView* host, bool success,
                                              const std::optional<sdk::Error>& error, bool isResource) {
  if (success)
    sdk::Log::write("root controller: a %s load finished", isResource ? "resource" : "page");
  else if (!error)
    sdk::Log::write("root controller: a %s load failed (no error given)", isResource ? "resource" : "page");
  else if (const sdk::Value& own = error->userInfo()[sdk::kLocalizedDescriptionKey]; own.isString())
    // An error's own words name what failed (a page server and its reason); a page's address
    // is never among them.
    sdk::Log::write("root controller: a %s load failed (%s %lld): %s", isResource ? "resource" : "page",
                    error->domain().c_str(), static_cast<long long>(error->code()), own.string().c_str());
  else
    sdk::Log::write("root controller: a %s load failed (%s %lld)", isResource ? "resource" : "page",
                    error->domain().c_str(), static_cast<long long>(error->code()));
  updateToolbar();
  if (host == browser_.get()) updateTitleBar();
  // A resource load ends here: the tab is not redrawn and no page notification goes out for it,
  // whether it succeeded or failed.
  if (isResource) return;
  // The tab redraws itself once the page has settled; the host may be gone by then.
  std::weak_ptr<sdk::View> weak = host->weak_from_this();
  // Only the weak pointer and the outcome are captured. A host that is still alive but belongs to
  // no tab any more passes the first test, and then TabOf finds nothing, so neither the redraw nor
  // the notification takes place.
  sdk::DispatchQueue::main()->after(kPageDidLoadDelay, [weak, success] {
    auto alive = std::dynamic_pointer_cast<zarvo::ContentBrowserView>(weak.lock());
    if (!alive) return;
    if (std::shared_ptr<Tab> tab = TabOf(alive.get())) tab->update();
    PostForTabOf(success ? ZARVO_kNotificationPageDidLoad : ZARVO_kNotificationPageLoadDidFail, alive.get());
  });
}

// The user-opened flag is the web-view browser's, from a real touch; a page cannot claim it.
void MainViewController::browserPopup(zarvo::ContentBrowserView*, const sdk::URL& url, bool onClick,
                                      const std::string& jsTarget, sdk::CGRect) {
  // A popup that no touch asked for is dropped if the setting blocks popups. One opened by a touch
  // goes through whatever the setting says.
  if (!onClick && Settings::getBool(kSettingsBlockPopups)) return;
  std::optional<std::string> target;
  // An empty name and _blank both mean a new tab without a name, so target stays unset. Any other
  // name, for instance help, is passed on to the tab model.
  if (!jsTarget.empty() && jsTarget != "_blank") target = jsTarget;
  Tabs::instance()->openLinkWithUrl(url, NewTabsInBackground(), kPageLoadReasonLink, target);
}

void MainViewController::browserHistoryChanged(zarvo::ContentBrowserView* host,
                                               const std::shared_ptr<zarvo::History>&) {
  if (host != browser_.get()) return;
  // The same host is often given again here. The device views ignore one that is already in place,
  // so the repeated call does not rebuild anything.
  if (mainView_) mainView_->setBrowser(browser_);
  updateTitleBar();
  updateToolbar();
}

void MainViewController::browserDidReceiveContent(zarvo::ContentBrowserView* host, const sdk::URL&) {
  if (host != browser_.get()) return;
  if (mainView_) mainView_->setBrowser(browser_);
  // An open Speed Dial folder is closed once the page's content arrives, as it belongs to the
  // start page that the content replaces.
  if (speedDialFavorites_) speedDialFavorites_->collapse();
  updateTitleBar();
  updateToolbar();
}

void MainViewController::browserWillChangeViewTo(zarvo::ContentBrowserView* host, const std::shared_ptr<sdk::View>&,
                                                 const std::shared_ptr<sdk::View>& from) {
  if (host != browser_.get()) return;
  // An open Speed Dial folder closes as the start page leaves.
  if (from && from == startPage_ && speedDialFavorites_) speedDialFavorites_->collapse();
  updateTitleBar();
  updateToolbar();
}

bool MainViewController::respondsTo(zarvo::ContentBrowserDelegate::Method method) const {
  using Method = zarvo::ContentBrowserDelegate::Method;
  // Names the optional callbacks this controller wants. A host that asks first is told no for any
  // other, so overriding a further one has no effect for it until the method is added here.
  return method == Method::scrollViewDidScroll || method == Method::requestToRefresh ||
         method == Method::selectedSearch;
}

void MainViewController::browserScrollViewDidScroll(zarvo::ContentBrowserView* host, sdk::ScrollView* scrollView,
                                                    sdk::CGPoint delta) {
  if (host == browser_.get() && mainView_) mainView_->browserDidScroll(scrollView, delta);
}

void MainViewController::browserRequestToRefresh(zarvo::ContentBrowserView* host, const sdk::URL&) {
  if (host != browser_.get()) return;
  updateTitleBar();
  updateToolbar();
}

void MainViewController::browserSelectedSearch(zarvo::ContentBrowserView* host, const std::string& text) {
  // Selected text takes the same way as text typed in the address field, so a selection that reads
  // as an address is opened, not searched for, and a refused one brings up the same message.
  if (host == browser_.get()) omnibarSearch(text);
}

// ---- What the title bar asks of the root ----

std::shared_ptr<HeaderBar> MainViewController::titleBar() const { return mainView_ ? mainView_->titleBar() : nullptr; }

void MainViewController::setBottomBarHidden(bool hidden) {
  if (mainView_) mainView_->setBottomBarHidden(hidden);
}

bool MainViewController::isPageDragging() const {
  sdk::ScrollView* page = PageScrollView(browser_);
  return page && page->isDragging();
}

bool MainViewController::isPageDecelerating() const {
  sdk::ScrollView* page = PageScrollView(browser_);
  return page && page->isDecelerating();
}

void MainViewController::stopPageScrolling() {
  // Setting the offset to its present value without animation ends a slide where it stands. Unlike
  // the toolbar's handling, the offset is not brought back within the content first.
  if (sdk::ScrollView* page = PageScrollView(browser_)) page->setContentOffset(page->contentOffset(), false);
}

sdk::CGPoint MainViewController::pageContentOffset() const {
  sdk::ScrollView* page = PageScrollView(browser_);
  return page ? page->contentOffset() : sdk::CGPointZero;
}

sdk::EdgeInsets MainViewController::pageContentInset() const {
  return browser_ ? browser_->contentInset() : sdk::EdgeInsetsZero;
}

void MainViewController::setPageContentOffset(sdk::CGPoint offset, bool animated) {
  if (sdk::ScrollView* page = PageScrollView(browser_)) page->setContentOffset(offset, animated);
}

sdk::URL MainViewController::pageURL() const { return browser_ ? browser_->url() : sdk::URL(); }

void MainViewController::scrollStartPageToTop() {
  if (startPage_) startPage_->scrollToTop();
}

void MainViewController::openOverlay(std::shared_ptr<sdk::View> view, bool animated) {
  if (mainView_) mainView_->openOverlay(std::move(view), animated);
}

void MainViewController::closeOverlayAnimated(bool animated) {
  if (mainView_) mainView_->closeOverlay(animated);
}

sdk::EdgeInsets MainViewController::insetsForSuggestions() const {
  return mainView_ ? mainView_->insetsForSuggestions() : sdk::EdgeInsetsZero;
}

// Asks the tab model directly and not browser_, which changes only when the foreground
// notification arrives. Between the two the answer can already be the new tab's host while
// browser_ is still the old one.
std::shared_ptr<TabContentHost> MainViewController::foregroundHost() const {
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  return tab ? tab->browser() : nullptr;
}
