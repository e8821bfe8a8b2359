/*
 * Keeps each registered browser under a fresh id in the map of its mode, normal or private, and
 * lets the app-wide private flag follow the browser that is added or becomes active. A change of
 * that flag passes through setIncognito, which has the delegates of the mode being left suspend
 * their browsers before the model changes. Adding, removing and calling delegates share one
 * recursive lock, since these steps run inside each other. The factories for new browsers are
 * static, have a mutex of their own and are called outside it.
 */
#include "browser/model/browser_manager.h"

#include <mutex>
#include <vector>

#include "browser/model/common_web_browser.h"
#include "sdk/uikit/web_view.h"

namespace zarvo {
namespace {

// Guards both factories below; it is separate from a manager's lock_ because the factories belong
// to no instance.
std::mutex factoryLock;
BrowserManager::WebViewBrowserFactory& Factory() {
  // Allocated once and never freed, so the factory stays usable while other statics are destroyed
  // at exit.
  static auto* factory = new BrowserManager::WebViewBrowserFactory();
  return *factory;
}

// Returns a copy, so that the caller runs the factory after the lock is released and a factory may
// itself install another one.
BrowserManager::WebViewBrowserFactory InstalledFactory() {
  std::lock_guard<std::mutex> hold(factoryLock);
  return Factory();
}

BrowserManager::WebViewBrowserFactory& HiddenFactory() {
  static auto* factory = new BrowserManager::WebViewBrowserFactory();
  return *factory;
}

}  // namespace

std::shared_ptr<BrowserManager> BrowserManager::shared() {
  static std::once_flag once;
  static std::shared_ptr<BrowserManager>* instance = nullptr;
  std::call_once(once, [] {
    instance = new std::shared_ptr<BrowserManager>(std::make_shared<BrowserManager>(std::make_shared<BrowsingModes>()));
  });
  return *instance;
}

void BrowserManager::setWebViewBrowserFactory(WebViewBrowserFactory factory) {
  std::lock_guard<std::mutex> hold(factoryLock);
  Factory() = std::move(factory);
}

void BrowserManager::setHiddenBrowserFactory(WebViewBrowserFactory factory) {
  std::lock_guard<std::mutex> hold(factoryLock);
  HiddenFactory() = std::move(factory);
}

BrowserManager::BrowserManager(std::shared_ptr<BrowsingModes> modes)
    : modes_(modes ? std::move(modes) : std::make_shared<BrowsingModes>()) {}

BrowserManager::~BrowserManager() = default;

uint32_t BrowserManager::nextId() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return nextId_;
}

BrowserManager::Browsers BrowserManager::getBrowsers(bool incognito) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return incognito ? inconitoBrowsers_ : publicBrowsers_;
}

void BrowserManager::addBrowser(CommonWebBrowser* browser) {
  if (!browser) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!launchDeletionSent_) {
    // Whatever a private session left when the process last ended (a crash ends it
    // without its last private browser going) is deleted before anything is browsed.
    launchDeletionSent_ = true;
    tellDeleteIncognitoData();
  }
  // Ids start at 1 and are not handed out again when a browser is removed.
  uint32_t id = nextId_++;
  browser->setUniqueId(id);
  browser->setManager(weak_from_this());
  (browser->incognito() ? inconitoBrowsers_ : publicBrowsers_)[id] =
      std::static_pointer_cast<CommonWebBrowser>(browser->shared_from_this());
  // Comes last, when the browser is already in its map. If this switches the mode, the browsers
  // suspended are those of the other map, so the new one is not asked to suspend itself. The
  // switch locks lock_ again on this thread, which is why it is recursive.
  browserWillBecomeActive(browser);
}

void BrowserManager::removeBrowser(CommonWebBrowser* browser) {
  if (!browser) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Browsers& browsers = browser->incognito() ? inconitoBrowsers_ : publicBrowsers_;
  // A browser that was never added, or is removed a second time, ends here, so it cannot set off
  // another deletion of private data.
  if (browsers.erase(browser->uniqueId()) == 0) return;
  // Only private data goes, and only with the last private browser: a normal browser
  // going while private tabs are open must not take their data.
  if (browser->incognito() && browsers.empty()) tellDeleteIncognitoData();
}

void BrowserManager::tellDeleteIncognitoData() { modes_->postWillDeleteIncognitoData(); }

void BrowserManager::browserWillBecomeActive(CommonWebBrowser* browser) {
  if (browser) setIncognito(browser->incognito());
}

void BrowserManager::setIncognito(bool incognito) {
  const bool present = modes_->incognito();
  if (incognito == present) return;
  // Must run before the flag changes, and with the old value: it picks the map whose browsers are
  // suspended.
  requestToSuspendMode(present);
  modes_->setIncognito(incognito);
}

void BrowserManager::setVarkMode(bool varkMode) { modes_->setVarkMode(varkMode); }

void BrowserManager::callBrowserDelegateWithBlock(const std::function<void(CommonWebBrowser&)>& block,
                                                  WebBrowserDelegate::Method method, bool mode) {
  // Held while the blocks run, so a delegate may call back into the manager on this thread, while
  // other threads wait.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Browsers browsers = mode ? inconitoBrowsers_ : publicBrowsers_;
  for (const auto& [id, weak] : browsers) {
    std::shared_ptr<CommonWebBrowser> browser = weak.lock();
    // The map does not own its browsers, so one can be gone while its entry is still there.
    if (!browser) continue;
    std::shared_ptr<WebBrowserDelegate> delegate = browser->delegate();
    if (delegate && delegate->respondsTo(method)) block(*browser);
  }
}

void BrowserManager::requestToSuspendMode(bool mode) {
  callBrowserDelegateWithBlock(
      [](CommonWebBrowser& browser) {
        // The block is given only the browser, so it reads the delegate again and checks it again.
        if (auto delegate = browser.delegate()) delegate->requestToSuspendBrowser(&browser);
      },
      WebBrowserDelegate::Method::requestToSuspendBrowser, mode);
}

void BrowserManager::requestToResumeMode(bool mode) {
  callBrowserDelegateWithBlock(
      [](CommonWebBrowser& browser) {
        if (auto delegate = browser.delegate()) delegate->requestToResumeBrowser(&browser);
      },
      WebBrowserDelegate::Method::requestToResumeBrowser, mode);
}

void BrowserManager::deleteBrowserRelatedData() {
  // Read once, so that the browsers resumed at the end are those of the mode suspended here, even
  // if an observer switches the mode in between.
  const bool mode = modes_->incognito();
  requestToSuspendMode(mode);
  modes_->postRequestToClearAllData();
  // Nothing else lays the suspended tab out again while the menu that asked is open, nor
  // after it closes: without this the tab stayed blank until another page was loaded.
  requestToResumeMode(mode);
}

std::string BrowserManager::browserUserAgent() const { return sdk::WebView::engineIdentity().userAgent; }

std::string BrowserManager::browserAcceptLanguage() const { return sdk::WebView::engineIdentity().language; }

std::shared_ptr<CommonWebBrowser> BrowserManager::newWebViewBrowser() {
  WebViewBrowserFactory factory = InstalledFactory();
  return factory ? factory(sdk::CGRectZero, modes_->incognito()) : nullptr;
}

std::shared_ptr<CommonWebBrowser> BrowserManager::newHiddenBrowser() {
  WebViewBrowserFactory factory;
  {
    // The lock covers only the copying; the factory is called after this scope has ended.
    std::lock_guard<std::mutex> hold(factoryLock);
    factory = HiddenFactory();
  }
  return factory ? factory(sdk::CGRectZero, modes_->incognito()) : nullptr;
}

}  // namespace zarvo
