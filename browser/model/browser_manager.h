// BrowserManager: the process-wide registry of live browser views. It knows every
// browser view (weakly, by id, in a map for normal and one for private tabs) and drives
// the two app-wide browsing flags, private mode and Vesk mode, kept by the browsing-mode
// model it is made with (services/shell/browsing_modes.h), whose observers (the tab
// hosts, cookie storage, URL cache, proxy client, Vark views) hear of a change before it
// is made. Before private mode changes it asks the owners of the browsers of the mode
// being left to suspend them. It also answers the page engine's user agent and language,
// which the engine knows without a page (no browser is made to ask one).
//
// Private data: the model's observers hear browserManagerWillDeleteIncognitoData when
// private data is to be deleted now, and delete it whatever the present mode: once,
// before the first browser of the process registers (a private session that ended in a
// crash leaves nothing), and whenever the last private browser goes. A normal browser
// going never sends it, so private data in use is never deleted under a private tab.
//
// All calls come on the main thread; the maps and the id counter are changed under a
// recursive lock (registering a browser can switch private mode inside the lock).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "browser/model/web_browser.h"
#include "sdk/graphics/geometry.h"
#include "services/shell/browsing_modes.h"

namespace zarvo {

class CommonWebBrowser;

// What a hidden browser (one that renders pages off screen) loads first.
inline constexpr char kHelperBrowserURL[] = "about:blank?internal";

class BrowserManager : public std::enable_shared_from_this<BrowserManager> {
 public:
  using Browsers = std::map<uint32_t, std::weak_ptr<CommonWebBrowser>>;
  // Makes a web-view browser with the frame and private flag (registered); the launch
  // sets the web-view browser's. Null until then, and after it is set to null.
  using WebViewBrowserFactory = std::function<std::shared_ptr<CommonWebBrowser>(sdk::CGRect frame, bool incognito)>;

  // The one registry, made with the process's browsing modes on first use; any thread.
  static std::shared_ptr<BrowserManager> shared();
  static void setWebViewBrowserFactory(WebViewBrowserFactory factory);
  // What makes browsers that draw pages off screen and are never shown: a plain web-view
  // browser, not a tab's (a tab's turns what it cannot open, the hidden browser's blank
  // page among it, into a web search). The launch sets it; null until then.
  static void setHiddenBrowserFactory(WebViewBrowserFactory factory);

  // init: id 1 next, no browsers; the flags are the model's (a model of its own when
  // null). The process uses shared().
  explicit BrowserManager(std::shared_ptr<BrowsingModes> modes);
  ~BrowserManager();

  // The model the registry drives; never null.
  const std::shared_ptr<BrowsingModes>& browsingModes() const { return modes_; }
  bool isIncognito() const { return modes_->incognito(); }
  bool isVarkMode() const { return modes_->varkMode(); }
  uint32_t nextId() const;
  Browsers publicBrowsers() const { return getBrowsers(false); }
  Browsers inconitoBrowsers() const { return getBrowsers(true); }
  // A copy of the map of private (true) or normal browsers.
  Browsers getBrowsers(bool incognito) const;

  // Gives the browser the next id, keeps it in the map of its mode and makes the
  // registry's private mode follow it.
  void addBrowser(CommonWebBrowser* browser);
  // Takes the browser out of its map; the last private browser going deletes private
  // data (see above).
  void removeBrowser(CommonWebBrowser* browser);
  // Private mode follows the browser.
  void browserWillBecomeActive(CommonWebBrowser* browser);
  // On a change: the browsers of the mode being left are suspended, then the model
  // changes (its observers told while the flag is still old).
  void setIncognito(bool incognito);
  // On a change the model changes (its observers told while the flag is still old).
  void setVarkMode(bool varkMode);

  // Runs the block with every live browser of the mode whose delegate answers the method,
  // over a copy of the map (the block may remove browsers).
  void callBrowserDelegateWithBlock(const std::function<void(CommonWebBrowser&)>& block,
                                    WebBrowserDelegate::Method method, bool mode);
  // Asks the owners of the mode's browsers to suspend them.
  void requestToSuspendMode(bool mode);
  // Asks the owners of the mode's browsers to resume them when they need it: a tab's host
  // brings its browser back at once when it is the one shown, else when it is next shown.
  void requestToResumeMode(bool mode);

  // The user asked to delete cookies and browsing data: the present mode's browsers are
  // suspended, the model's observers clear their data, then the browsers' owners are asked
  // to resume them, so that the tab shown comes back on the cleared data instead of
  // staying empty until something else shows it again.
  void deleteBrowserRelatedData();

  // The page engine's navigator.userAgent and navigator.language, as the installed web
  // view engine tells them (sdk::WebView::engineIdentity); "" without an engine.
  std::string browserUserAgent() const;
  std::string browserAcceptLanguage() const;

  // A new web-view browser in the present mode, owned by the caller (registered); null
  // without a factory.
  std::shared_ptr<CommonWebBrowser> newBrowser() { return newWebViewBrowser(); }
  std::shared_ptr<CommonWebBrowser> newWebViewBrowser();
  // A new hidden browser in the present mode, owned by the caller (registered); null
  // without a hidden-browser factory.
  std::shared_ptr<CommonWebBrowser> newHiddenBrowser();

 private:
  void tellDeleteIncognitoData();

  const std::shared_ptr<BrowsingModes> modes_;
  mutable std::recursive_mutex lock_;
  uint32_t nextId_ = 1;
  Browsers publicBrowsers_;
  Browsers inconitoBrowsers_;
  bool launchDeletionSent_ = false;
};

}  // namespace zarvo
