#include "app/root/main_view_controller.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "browser/model/browser_manager.h"
#include "browser/vark/vark_history_point.h"
#include "net/cache/zarvo_url_cache.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/protocols/common_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"
#include "services/url/url_zarvo.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/tab.h"
#include "tabs/tabs.h"

namespace {

MainViewController* gInstance = nullptr;
// When the last memory warning came, in whole seconds; 0 before the first.
int64_t gLastMemoryWarning = 0;

// The content host of a tab: the view of its host.
std::shared_ptr<zarvo::ContentBrowserView> HostOf(const std::shared_ptr<Tab>& tab) {
  if (!tab || !tab->browser()) return nullptr;
  return std::dynamic_pointer_cast<zarvo::ContentBrowserView>(tab->browser()->view());
}

}  // namespace

MainViewController* MainViewController::instance() { return gInstance; }

MainViewController::MainViewController(std::shared_ptr<SessionArea> session)
    : session_(std::move(session)), startPage_(std::make_shared<StartPageViewStandIn>()) {
  gInstance = this;
  StartPageViewStandIn::registerPointClass();
  // Before any tab is decoded: a Vesk-mode tab's entries are Vark points.
  zarvo::VarkHistoryPoint::registerClass();
  // The registry comes first: the proxy protocol and the URL cache register with it.
  zarvo::BrowserManager::shared();
  // Normal and private cookies and web storage are kept apart from the first page on.
  CookieStorageManager::shared();
  // The proxy is asked before the direct loader, the internal pages last.
  zarvo::ZarvoURLProtocol::registerInApplication();
  zarvo::StandardURLProtocol::registerInApplication();
  zarvo::KestoURLProtocol::registerInApplication();
  zarvo::ZarvoURLCache::instantiate(kCacheMemoryCapacity, kCacheDiskCapacity, kCacheDiskPath,
                                    kPrivateCacheMemoryCapacity, kPrivateCacheDiskCapacity, std::nullopt);
  applySettings();
  setupAndCleanDownloadsDir();
  Notification::addObserver(
      this, [](const sdk::Notification&) {}, ZARVO_kNotificationPageLoadProgress);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { applySettings(); }, sdk::kUserDefaultsDidChangeNotification);
}

MainViewController::~MainViewController() {
  Notification::removeObserver(this);
  if (gInstance == this) gInstance = nullptr;
}

// ---- The funnel ----

bool MainViewController::shouldLockForReason(int reason) {
  switch (reason) {
    case kPageLoadReasonHistory:
    case kPageLoadReasonSpeedDial:
    case kPageLoadReasonHistoryList:
    case kPageLoadReasonHandedOver:
    case kPageLoadReasonBookmarkMenu: return true;
    default: return false;
  }
}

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
  if (!browser_) {
    sdk::Log::write("root controller: no foreground tab: a load for reason %d is not made", reason);
    return;
  }
  browser_->loadURL(url, title, reason);
  std::shared_ptr<zarvo::HistoryPoint> present = browser_->present();
  if (present && present->isStartPage()) {
    startPage_->setHighlightView(highlightView);
    startPage_->setLocked(lockout);
  }
}

// ---- Settings ----

void MainViewController::applySettings() {
  zarvo::CommonURLProtocol::setUserAgent(Settings::getInteger(kSettingsUserAgent));
  // The registry tells the hosts only when the mode really changes.
  zarvo::BrowserManager::shared()->setVarkMode(Settings::getInteger(kSettingsCompressionMode) == CompressionModeVesk);
}

void MainViewController::setupAndCleanDownloadsDir() {
  const std::string folder = Utility::tmpDownloadsDir();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    sdk::Log::write("root controller: %s could not be made (%s); left as it is", folder.c_str(),
                    error.message().c_str());
    return;
  }
  Utility::deleteContentsOf(folder);
}

// ---- The address field ----

void MainViewController::omnibarSearch(const std::string& text) {
  sdk::URL url = zarvo::URLFromQuery(text);
  bool searchInstead = url.isNull() || url.isFileURL() || zarvo::isInternal(url) || zarvo::isJavaScript(url);
  const SearchEngineProviderStandIn::Engine& engine = SearchEngineProviderStandIn::instance().defaultEngine();
  if (searchInstead && engine) url = engine(text, browser_ && browser_->isIncognito());
  // Typed script never runs in the page, with or without an engine to search for it.
  if (url.isNull() || zarvo::isJavaScript(url)) return;
  if (browser_ && browser_->isLoading()) browser_->stop();
  openURL(url, kPageLoadReasonTyped);
}

void MainViewController::omnibarOpenURL(const std::string& text) {
  openURL(sdk::URL::URLWithString(text), kPageLoadReasonTyped);
}

// ---- Following the foreground tab ----

void MainViewController::foregroundTabWillChange(const sdk::Notification& notification) {
  const sdk::Value& info = notification.userInfo();
  if (!info.isDictionary()) return;
  const sdk::Value::Dictionary& pairs = info.dictionary();
  auto host = [&pairs](const char* key) {
    auto it = pairs.find(key);
    return it == pairs.end() ? nullptr : HostOf(it->second.object<Tab>());
  };
  if (auto old = host(ZARVO_kOldForegroundTab)) old->setForeground(false);
  if (auto next = host(ZARVO_kNewForegroundTab)) next->setForeground(true);
}

void MainViewController::foregroundTabChanged(const sdk::Notification& notification) {
  if (notification.object().isNull()) return;
  std::shared_ptr<zarvo::ContentBrowserView> old = browser_;
  browser_ = HostOf(Tabs::instance()->foregroundTab());
  if (!browser_) return;
  // Until the root view has its containers, the foreground tab's page fills this view.
  if (old && old != browser_ && old->superview() == view().get()) old->removeFromSuperview();
  if (browser_->superview() != view().get()) {
    view()->addSubview(browser_);
    browser_->setFrame(view()->bounds());
    browser_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  }
  if (browser_->browser()) browser_->browser()->updateVisualNavigation();
  Notification::postNotification(ZARVO_kNotificationActiveBrowserChanged, sdk::Value::withObject(browser_));
}

void MainViewController::browserCreated(const sdk::Notification& notification) {
  setupBrowser(notification.object().object<zarvo::ContentBrowserView>());
}

void MainViewController::setupBrowser(const std::shared_ptr<zarvo::ContentBrowserView>& browser) {
  if (browser) browser->setDelegate(std::static_pointer_cast<zarvo::ContentBrowserDelegate>(shared_from_this()));
}

void MainViewController::internalPageChanged() {
  if (!browser_) return;
  std::shared_ptr<zarvo::HistoryPoint> present = browser_->present();
  if (!present || !present->isInternal()) return;
  browser_->syncInternalPagePoint();
  Notification::postNotification(ZARVO_kNotificationBrowserMetadataChanged, sdk::Value::withObject(browser_));
}

void MainViewController::startPageChanged(const sdk::Notification&) { internalPageChanged(); }

// ---- The view and the application ----

void MainViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(sdk::Color::whiteColor());
  zarvo::CommonURLProtocol::setBrowserUserAgentSource(
      [] { return zarvo::BrowserManager::shared()->getBrowserUserAgent(); });
  zarvo::CommonURLProtocol::createUserAgent();
  startPage_->view()->setFrame(view()->bounds());
  startPage_->view()->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  startPage_->setActivePage(1, false);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { startPageChanged(n); }, ZARVO_kNotificationStartPageChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { foregroundTabChanged(n); }, ZARVO_kNotificationForegroundTabDidChange);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { foregroundTabWillChange(n); },
      ZARVO_kNotificationForegroundTabWillChange);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { browserCreated(n); }, ZARVO_kNotificationBrowserCreated);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { internalPageChanged(); }, ZARVO_kNotificationNuvexArticleChanged);
  if (session_) session_->restoreState();
}

void MainViewController::didReceiveMemoryWarning() {
  ViewController::didReceiveMemoryWarning();
  int64_t now = int64_t(std::floor(sdk::Clock::now()));
  if (now - gLastMemoryWarning <= kHeavyMemoryWarningSeconds)
    Notification::postNotification(ZARVO_kNotificationDidReceiveHeavyMemoryWarning, sdk::Value());
  gLastMemoryWarning = now;
}

void MainViewController::resetMemoryWarningTime() { gLastMemoryWarning = 0; }

// ---- Content host events ----
// The title bar, the toolbar and the page notifications that follow these events come
// with the title bar and toolbar; the loads are logged (without their addresses) so that
// a run can be followed.

void MainViewController::browserDidStartLoad(zarvo::ContentBrowserView*, const sdk::URL&, bool isResource) {
  sdk::Log::write("root controller: a %s load started", isResource ? "resource" : "page");
}

void MainViewController::browserDidStopLoad(zarvo::ContentBrowserView*, const sdk::URL&) {}

void MainViewController::browserDidFinishLoad(zarvo::ContentBrowserView*, bool success,
                                              const std::optional<sdk::Error>& error, bool isResource) {
  if (success)
    sdk::Log::write("root controller: a %s load finished", isResource ? "resource" : "page");
  else
    sdk::Log::write("root controller: a %s load failed (%s %lld)", isResource ? "resource" : "page",
                    error ? error->domain().c_str() : "", error ? static_cast<long long>(error->code()) : 0LL);
}

void MainViewController::browserPopup(zarvo::ContentBrowserView*, const sdk::URL&, bool, const std::string&,
                                      sdk::CGRect) {}

void MainViewController::browserHistoryChanged(zarvo::ContentBrowserView*, const std::shared_ptr<zarvo::History>&) {}

void MainViewController::browserDidReceiveContent(zarvo::ContentBrowserView*, const sdk::URL&) {}

void MainViewController::browserWillChangeViewTo(zarvo::ContentBrowserView*, const std::shared_ptr<sdk::View>&,
                                                 const std::shared_ptr<sdk::View>&) {}
