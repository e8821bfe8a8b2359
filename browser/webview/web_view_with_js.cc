#include "browser/webview/web_view_with_js.h"

#include <algorithm>
#include <utility>

#include "browser/model/browser_manager.h"
#include "browser/model/special_link_dispatcher.h"
#include "browser/webview/zarvo_web_view.h"
#include "browser/webview/zv_javascript_injections.h"
#include "browser/webview/zv_javascript_injector.h"
#include "browser/webview/zv_page_state_serializer.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/request/html_content_generator.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/device.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

bool TextBool(const std::string& text) { return sdk::Value(text).boolValue(); }

bool HasAddress(const sdk::URL& url) { return !url.isNull() && !url.absoluteString().empty(); }

constexpr char kPageURLScript[] = "document.location.href";
constexpr char kPageTitleScript[] = "document.title";
constexpr char kIsHTMLScript[] = "document.documentElement != null";

}  // namespace

const char* stateStr(int32_t state) {
  switch (state) {
    case WebViewWithJSStateEmpty: return "WebViewWithJSStateEmpty";
    case WebViewWithJSStatePageHide: return "WebViewWithJSStatePageHide";
    case WebViewWithJSStateHasBody: return "WebViewWithJSStateHasBody";
    case WebViewWithJSStateHasDOM: return "WebViewWithJSStateHasDOM";
    case WebViewWithJSStateLoaded: return "WebViewWithJSStateLoaded";
    case WebViewWithJSStatePageShow: return "WebViewWithJSStatePageShow";
    case WebViewWithJSStateHistoryChanged: return "WebViewWithJSStateHistoryChanged";
    case WebViewWithJSStateCancelled: return "WebViewWithJSStateCancelled";
    default: return "unknown state";
  }
}

WebBrowserLoadReason WebBrowserLoadReasonForNavigationType(sdk::WebViewNavigationType type) {
  switch (type) {
    case sdk::WebViewNavigationTypeLinkClicked: return WebBrowserLoadReasonLoadRequest;
    case sdk::WebViewNavigationTypeFormSubmitted: return kWebBrowserLoadReasonFormSubmitted;
    case sdk::WebViewNavigationTypeBackForward: return WebBrowserLoadReasonHistoryGo;
    case sdk::WebViewNavigationTypeReload: return WebBrowserLoadReasonReload;
    case sdk::WebViewNavigationTypeFormResubmitted: return kWebBrowserLoadReasonFormResubmitted;
    default: return WebBrowserLoadReasonUnkown;
  }
}

// --- Creation and teardown ---

WebViewWithJS::WebViewWithJS(const sdk::CGRect& frame, bool incognito)
    : CommonWebBrowser(frame, incognito), frame_(frame) {}

WebViewWithJS::~WebViewWithJS() {
  if (webView_) {
    disconnectWebView();
    webView_->stopLoading();
  }
}

BrowserManager::WebViewBrowserFactory WebViewWithJS::browserFactory(SearchURLForQuery search) {
  // A tab's web pages are shown by the tab browser, with what belongs to a tab: every tab
  // keeps the logins of web forms with Clavo and searches with the same engine choice.
  auto logins = std::make_shared<ClavoLoginFormStore>();
  return [logins, search = std::move(search)](sdk::CGRect frame, bool incognito) -> std::shared_ptr<CommonWebBrowser> {
    return CommonWebBrowser::create<ZarvoWebView>(frame, incognito, logins, search);
  };
}

BrowserManager::WebViewBrowserFactory WebViewWithJS::hiddenBrowserFactory() {
  return [](sdk::CGRect frame, bool incognito) -> std::shared_ptr<CommonWebBrowser> {
    return CommonWebBrowser::create<WebViewWithJS>(frame, incognito);
  };
}

std::shared_ptr<WebViewWithJS> WebViewWithJS::self() {
  return std::static_pointer_cast<WebViewWithJS>(shared_from_this());
}

void WebViewWithJS::setupInternals() {
  fakeProgress_ = std::make_shared<FakeProgressGenerator>();
  setWebView(std::make_shared<sdk::WebView>(bounds()));
}

void WebViewWithJS::resetInternals() {
  CommonWebBrowser::resetInternals();
  loadingFrames_ = 0;
  loadingURL_ = sdk::URL();
  possibleFrameURL_ = sdk::URL();
  heldRequest_.reset();
}

void WebViewWithJS::shutdown() {
  CommonWebBrowser::shutdown();
  removeWebView();
  fakeProgress_.reset();
}

// --- Loading ---

void WebViewWithJS::loadURL(const sdk::URL& url, PageLoadReason reason) {
  if (reason == WebBrowserLoadReasonReload) {
    reload();
    return;
  }
  // Another page asked for: a page that died before it is no longer the tab's to bring back.
  recovery_.on(PageRecovery::Event::kLoadAsked, url, sdk::Clock::monotonic());
  loadRequest(documentRequestWithURL(url));
}

void WebViewWithJS::loadRequest(const sdk::URLRequest& request) {
  const sdk::URL& target = request.url();
  bool sameKind = isStartPage(target) == isStartPage(loadingURL_) && isNuvex(target) == isNuvex(loadingURL_);
  if (loading() && isInternal(loadingURL_) && !sameKind) {
    heldRequest_ = request;
    // The page asked waits for the internal page's document: so does the screen.
    if (webView_) webView_->loadIsAwaited();
    return;
  }
  heldRequest_.reset();
  if (loading()) stop();
  std::optional<sdk::URLRequest> passed = willLoadRequest(request);
  if (!passed) return;
  sdk::URLRequest load = mutableInstance(*passed);
  if (std::optional<std::string> post = postData(load.url())) {
    load.setHTTPMethod("POST");
    load.setHTTPBody(*post);
  }
  setIdToRequest(load);
  willStartLoading(load.url(), WebBrowserLoadReasonLoadRequest);
  loadingPoint_.reset();
  restartProgress();
  delegateDidStartLoading(request.url(), WebBrowserLoadReasonLoadRequest);
  if (!webView_) return;
  // An internal page is drawn natively at once; its document only keeps the page's entry
  // in the web view's list, and nothing on screen waits for it.
  if (isInternal(load.url()))
    webView_->loadUnseenRequest(load);
  else
    webView_->loadRequest(load);
}

void WebViewWithJS::reload() {
  // The user's own try: the page the tab stands for loads again (a dead page's, or the one
  // its error page for a death stands for), and should it die later, it comes back by
  // itself again. Nothing loads in a dead page, so it still stands for the page that died.
  using Phase = PageRecovery::Phase;
  const Phase phase = recovery_.phase();
  const bool dead = phase == Phase::kDied || phase == Phase::kDiedLoading || phase == Phase::kDiedAgain;
  const sdk::URL held = recovery_.page();
  const sdk::URL page = dead || showsTerminationPage() ? held : shownPageURL();
  if (recovery_.on(PageRecovery::Event::kReloadedByHand, page, sdk::Clock::monotonic()) ==
      PageRecovery::Action::kLoadAgain) {
    loadRequest(documentRequestWithURL(held));
    return;
  }
  reloadShownPage();
}

void WebViewWithJS::reloadShownPage() {
  // Nothing read from the web view's list yet (a restored tab that had no page): the
  // address it was loading is loaded again.
  if (!stateCoder_->history() && !loadingURL_.isNull()) {
    loadRequest(documentRequestWithURL(loadingURL_));
    return;
  }
  willStartLoading(url(), WebBrowserLoadReasonReload);
  if (webView_) webView_->reload();
}

void WebViewWithJS::stop() {
  heldRequest_.reset();
  if (webView_ && webView_->isLoading()) webView_->stopLoading();
  setLoadState(WebViewWithJSStateCancelled);
  stopProgress();
  callDidStop();
  possibleFrameURL_ = sdk::URL();
  historyChanged_ = false;
}

std::optional<sdk::URLRequest> WebViewWithJS::willLoadRequest(const std::optional<sdk::URLRequest>& request) {
  std::optional<sdk::URLRequest> passed = request;
  if (request && isJavaScript(request->url())) {
    // Run in the page, never loaded.
    std::optional<std::string> script = sdk::StringByRemovingPercentEncoding(request->url().resourceSpecifier());
    if (script) evalInPage(*script);
    return std::nullopt;
  }
  if (request) passed = callWillLoadRequest(*request);
  return CommonWebBrowser::willLoadRequest(passed);
}

bool WebViewWithJS::loading() {
  float value = progress();
  return value > 0 && value < 1 && loadingValue_;
}

float WebViewWithJS::progress() { return fakeProgress_ ? fakeProgress_->progress() : 0; }

void WebViewWithJS::setProgressDelegate(std::weak_ptr<WebBrowserProgressDelegate> delegate) {
  if (fakeProgress_) fakeProgress_->setDelegate(delegate);
  CommonWebBrowser::setProgressDelegate(std::move(delegate));
}

sdk::URL WebViewWithJS::url() { return history_ && history_->present() ? history_->present()->url() : sdk::URL(); }

std::string WebViewWithJS::title() {
  return history_ && history_->present() ? history_->present()->title() : std::string();
}

bool WebViewWithJS::internalURL(const sdk::URL& url) { return url.scheme() == std::optional<std::string>("about"); }

bool WebViewWithJS::isAllowedInHistory() {
  const std::shared_ptr<History>& shown = stateCoder_->history();
  sdk::URL listed = shown && shown->present() ? shown->present()->url() : url();
  if (showsErrorPageAt(listed)) return false;
  sdk::URL current = shown && shown->present() ? callUpdateURL(listed) : listed;
  if (internalURL(current) || isErrorPage(current)) return false;
  std::shared_ptr<SpecialLinkDispatcher> dispatcher = specialLinkDispatcher();
  return !(dispatcher && dispatcher->isURLExternal(current));
}

void WebViewWithJS::stringToEval(const std::string& script, PageTextAnswer completion) {
  if (webView_)
    webView_->evaluateJavaScript(script, std::move(completion));
  else
    GiveAnswer(completion, std::string());
}

void WebViewWithJS::askPage(std::vector<std::string> scripts,
                            std::function<void(const std::vector<std::string>& answers)> done) {
  if (!webView_ || scripts.empty()) {
    if (done) done(std::vector<std::string>(scripts.size()));
    return;
  }
  // The page answers in the order asked: the last answer completes the list.
  auto answers = std::make_shared<std::vector<std::string>>();
  answers->reserve(scripts.size());
  const size_t count = scripts.size();
  for (size_t i = 0; i < count; i++) {
    webView_->evaluateJavaScript(scripts[i], [answers, count, done](const std::string& answer) {
      answers->push_back(answer);
      if (answers->size() == count && done) done(*answers);
    });
  }
}

void WebViewWithJS::evalInPage(const std::string& script) {
  if (webView_) webView_->evaluateJavaScript(script);
}

// --- Page queries ---

std::vector<std::string> WebViewWithJS::pageFactScripts() const {
  return {kPageURLScript,    kPageTitleScript,
          kIsHTMLScript,     ZVJavaScriptInjector::kInjectedScript,
          kSecurePageScript, ZVPageStateSerializer::kReadScript};
}

std::string WebViewWithJS::jsURLString() { return webView_ ? webView_->pageFact(kPageURLScript) : std::string(); }

// None while the page has not told its address (between documents, or before its facts are
// read): an empty text is no address, and read as one it would name the shown entry "".
sdk::URL WebViewWithJS::jsURL() {
  const std::string text = jsURLString();
  return text.empty() ? sdk::URL() : URLWithNeededEscapes(text);
}

std::string WebViewWithJS::jsTitle() { return webView_ ? webView_->pageFact(kPageTitleScript) : std::string(); }

bool WebViewWithJS::isHTMLDocument() { return webView_ && TextBool(webView_->pageFact(kIsHTMLScript)); }

bool WebViewWithJS::shouldInjectJavaScriptForURL(const sdk::URL& url) {
  if (disableJavaScriptInjection_ || isInternal(url)) return false;
  return isHTMLDocument();
}

sdk::URL WebViewWithJS::prepareNewURL(const std::string& text) {
  sdk::URL page = jsURL();
  sdk::URL base = page.baseURL();
  if (base.isNull() && !page.isNull()) {
    std::string address = page.absoluteString();
    base = !address.empty() && address.back() == '/' ? page : page.URLByDeletingLastPathComponent();
  }
  sdk::URL resolved = sdk::URL::URLWithString(text, base);
  if (resolved.isNull()) resolved = URLWithNeededEscapes(text);
  return resolved.absoluteURL();
}

void WebViewWithJS::didShowErrorPage(const sdk::URL& url) { addErrorPageAddress(url); }

void WebViewWithJS::addErrorPageAddress(const sdk::URL& url) {
  if (!HasAddress(url)) return;
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(errorPageMutex_);
  std::erase_if(errorPageAddresses_, [&](const ErrorPageAddress& address) { return address.key == key; });
  errorPageAddresses_.push_back({key, ++errorPageNotices_, 0});
  if (errorPageAddresses_.size() > kErrorPageAddresses) errorPageAddresses_.pop_front();
}

void WebViewWithJS::errorPageAddressLoaded(const sdk::URL& url) {
  if (!HasAddress(url)) return;
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(errorPageMutex_);
  std::erase_if(errorPageAddresses_, [&](const ErrorPageAddress& address) {
    return address.key == key && address.askedAgain != 0 && address.noticed <= address.askedAgain;
  });
}

bool WebViewWithJS::showsErrorPageAt(const sdk::URL& url) {
  if (!HasAddress(url)) return false;
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(errorPageMutex_);
  return std::any_of(errorPageAddresses_.begin(), errorPageAddresses_.end(),
                     [&](const ErrorPageAddress& address) { return address.key == key; });
}

void WebViewWithJS::setIdToRequest(sdk::URLRequest& request) {
  {
    // A new load of the address may bring its page this time: known once it has ended with
    // no error page on its way.
    const std::string key = equivalenceKey(request.url());
    std::lock_guard<std::mutex> lock(errorPageMutex_);
    for (ErrorPageAddress& address : errorPageAddresses_)
      if (address.key == key) address.askedAgain = errorPageNotices_;
  }
  if (shouldInjectJavaScriptForURL(request.url())) setWebViewIdentifier(request, uniqueId());
  setWebReqDelegate(request, std::static_pointer_cast<WebViewRequestDelegate>(self()));
}

// --- Load states ---

void WebViewWithJS::willStartLoading(const sdk::URL& url, WebBrowserLoadReason reason) {
  setLoadReason(reason);
  loadingURL_ = url;
  possibleFrameURL_ = sdk::URL();
  // A new document: frame reports of the old one that never came must not hold this
  // load back.
  loadingFrames_ = 0;
  setSecurityState(kSecurityStateNotSecure);
}

void WebViewWithJS::setLoadReason(WebBrowserLoadReason reason) {
  bool documentLoading = loadState_ >= WebViewWithJSStatePageHide && loadState_ <= WebViewWithJSStatePageShow;
  CommonWebBrowser::setLoadReason(documentLoading ? WebBrowserLoadReasonReplace : reason);
  loadState_ = WebViewWithJSStateEmpty;
  failedDocumentURL_ = sdk::URL();
  loadingValue_ = true;
}

void WebViewWithJS::didStartLoading(const sdk::URL& url, WebBrowserLoadReason reason) {
  if (internalURL(url)) return;
  setLoadReason(reason);
  if (loadingURL_.isNull()) loadingURL_ = url;
  startProgress();
  callDidStartLoading(url);
  delegateDidStartLoading(callUpdateURL(url), reason);
}

void WebViewWithJS::setLoadState(int32_t state, const std::optional<sdk::Error>& error) {
  if (state == WebViewWithJSStateCancelled && loadState_ < WebViewWithJSStateHasBody)
    loadState_ = WebViewWithJSStateHistoryChanged;
  // Read again after every step: an effect may have reset the state (a new load reported
  // while the old document was left), and then the steps go on from there.
  while (loadState_ < state) {
    loadState_++;
    handleLoadState(loadState_, error);
  }
}

void WebViewWithJS::handleLoadState(int32_t state, const std::optional<sdk::Error>& error) {
  stateChanged(state);
  callStateChanged(loadState_, jsURL());
  switch (state) {
    case WebViewWithJSStatePageHide:
      delegateWillNavigateInHistory();
      if (loadingURL_.isNull() && !possibleFrameURL_.isNull()) {
        sdk::URL started = possibleFrameURL_;
        didStartLoading(started, loadReason());
        possibleFrameURL_ = sdk::URL();
      }
      break;
    case WebViewWithJSStateHasBody: didReceiveBody(); break;
    case WebViewWithJSStateHasDOM:
      delegateDidReceiveContent();
      loadPageStateFromPoint(loadingPoint_);
      break;
    case WebViewWithJSStateLoaded:
    case WebViewWithJSStatePageShow: possiblyFinishedLoading(error); break;
    case WebViewWithJSStateHistoryChanged:
      restoreViewPortIfNeeded(false);
      possiblyFinishedLoading(error);
      break;
    default: break;
  }
  loadingValue_ = loadState_ < WebViewWithJSStateHistoryChanged;
}

void WebViewWithJS::stateChanged(int32_t state) {
  if (state >= WebViewWithJSStateHasBody) alignSecurityState(true);
  updateProgressLoadState();
}

void WebViewWithJS::didReceiveBody() {
  possibleFrameURL_ = sdk::URL();
  setRestoring(false);
  syncHistory(true);
}

void WebViewWithJS::possiblyFinishedLoading(const std::optional<sdk::Error>& error) {
  if (finishing_) return;
  sdk::URL failingURL;
  if (error && error->code() == sdk::kURLErrorCancelled) {
    failingURL = error->failingURL();
    // A cancelled earlier request must not end the load that replaced it.
    if (!loadingURL_.isNull() && !failingURL.isNull() && !isEquivalent(failingURL, loadingURL_)) return;
    if (loadState_ <= WebViewWithJSStatePageShow && isEquivalent(failingURL, url()))
      loadState_ = WebViewWithJSStateHistoryChanged;
  }
  // A document that fails after its head (a connection reset mid-body, a body cut short)
  // never reaches its load event, and no frame is left to finish it later: it ends here as
  // failed, keeping what it showed.
  bool failedForGood = error && error->code() != sdk::kURLErrorCancelled && loadingFrames_ == 0;
  if (failedForGood || canFinishLoading(failingURL)) didFinishLoading(error);
}

bool WebViewWithJS::canFinishLoading(const sdk::URL& failingURL) {
  int32_t entered = loadState_;
  bool clear = !(loadingFrames_ > 0 && webView_ && webView_->isLoading());
  sdk::URL loading = loadingURL_;
  if (clear && loadState_ == WebViewWithJSStateCancelled && loading.isNull()) loading = url();
  // A document that has loaded finishes with its frames.
  if (entered >= WebViewWithJSStateLoaded && clear && !loading.isNull() &&
      (failingURL.isNull() || isEquivalent(failingURL, loading)))
    return true;
  if (loadingFrames_ > 0) return false;
  if (loadState_ == WebViewWithJSStateEmpty) return true;
  return hasPDFSubView() || isInternal(loading) || isInternal(failingURL);
}

void WebViewWithJS::didFinishLoading(const std::optional<sdk::Error>& error) {
  auto keep = self();
  const sdk::URL finished = HasAddress(loadingURL_) ? loadingURL_ : shownPageURL();
  stopProgress();
  possibleFrameURL_ = sdk::URL();
  sdk::URL failedDocument;
  if (error && error->code() != sdk::kURLErrorCancelled)
    failedDocument = error->failingURL().isNull() ? loadingURL_ : error->failingURL();
  if (!error || isEquivalent(error->failingURL(), loadingURL_)) loadingURL_ = sdk::URL();
  finishing_ = true;
  setLoadState(WebViewWithJSStateHistoryChanged, error);
  finishing_ = false;
  failedDocumentURL_ = failedDocument;
  // Before the tab hears of the end: it records the visit then.
  if (!error) errorPageAddressLoaded(finished);
  delegateDidFinishLoading(!error.has_value(), error);
  if (error) callDidFailLoading(*error);
  // A page brought back after its process died has come back once its load finishes.
  if (!error) recovery_.on(PageRecovery::Event::kFinished, finished, sdk::Clock::monotonic());
  historyChanged_ = false;
  // The internal page's document has ended, in the list or not: what waited for it goes.
  if (heldRequest_) {
    sdk::URLRequest held = std::move(*heldRequest_);
    heldRequest_.reset();
    loadRequest(held);
  }
}

void WebViewWithJS::didFinishLoadingResource(const std::optional<sdk::Error>& error) {
  // Never below zero: a finish the web view reports without its start must not make every
  // later load wait for frames that do not exist.
  if (loadingFrames_ > 0) loadingFrames_--;
  if (webView_ && shouldInjectJavaScriptForURL(jsURL()) &&
      !ZVJavaScriptInjector::hasInjectedJavaScript(webView_.get())) {
    // The page did not come through the marked path: no bridge events will come for it.
    ZVJavaScriptInjector::injectInto(webView_.get());
    setLoadState(WebViewWithJSStateHistoryChanged, error);
  }
  if (loadState_ >= WebViewWithJSStateHistoryChanged && loadingFrames_ == 0) {
    std::shared_ptr<WebBrowserNavigationDelegate> delegate = navDelegate();
    if (delegate && delegate->respondsTo(WebBrowserNavigationDelegate::Method::didFinishLoadingResource))
      delegate->didFinishLoadingResource(error);
  }
  updateHistoryState();
  syncHistory(true);
  possiblyFinishedLoading(error);
}

// --- Web view delegate ---

bool WebViewWithJS::webViewShouldStartLoadWithRequest(sdk::WebView*, sdk::URLRequest& request,
                                                      sdk::WebViewNavigationType navigationType) {
  auto keep = self();
  sdk::URL target = request.url();
  if (isNuvex(target) && !isNuvexView(target)) return false;
  // An error page this browser showed, loaded again without its failure (its process died,
  // a reload, a move back to it): it shows the failure it stands for.
  if (isErrorPage(target) && !errorPageCode(request)) {
    auto shown = errorPages_.find(equivalenceKey(target));
    if (shown != errorPages_.end()) {
      setErrorPageCode(request, shown->second.code);
      setOriginalURL(request.url(), shown->second.failed);
    }
  }
  if (!ZVJavaScriptInjector::shared().delegateShouldStartLoadWithRequest(this, request, navigationType)) return false;
  WebBrowserLoadReason reason = WebBrowserLoadReasonForNavigationType(navigationType);
  if (isEquivalent(possibleFrameURL_, target)) willStartLoading(target, WebBrowserLoadReasonLoadRequest);
  if (webViewIdentifier(request)) {
    // A marked request after a redirect: the same load goes on at the new URL.
    sdk::URL from = redirectURL(request);
    if (isEquivalent(loadingURL_, from) || isEquivalent(from, possibleFrameURL_)) {
      loadingURL_ = target;
      didStartLoading(target, reason);
    }
  }
  if (loadingURL_.isNull() && loadingFrames_ == 0) possibleFrameURL_ = target;
  if (!willLoadRequest(request)) return false;
  setIdToRequest(request);
  if (target.fragment() && target.host() == url().host()) delegateWillNavigateInHistory();
  if (applicationCanOpenURL(target)) {
    stopProgress();
    alignSecurityState(true);
    delegateDidFinishLoading(false, std::nullopt);
  }
  return true;
}

void WebViewWithJS::webViewDidStartLoad(sdk::WebView*) {
  auto keep = self();
  if (loadingFrames_ == 0 && !loadingURL_.isNull() && loadState_ <= WebViewWithJSStatePageHide)
    didStartLoading(loadingURL_, loadReason());
  loadingFrames_++;
  if (loadState_ >= WebViewWithJSStateHistoryChanged && loadingFrames_ == 1) {
    std::shared_ptr<WebBrowserNavigationDelegate> delegate = navDelegate();
    if (delegate && delegate->respondsTo(WebBrowserNavigationDelegate::Method::didStartLoadingResource))
      delegate->didStartLoadingResource();
  }
}

void WebViewWithJS::webViewDidFinishLoad(sdk::WebView*) {
  auto keep = self();
  didFinishLoadingResource(std::nullopt);
}

void WebViewWithJS::webViewDidFailLoadWithError(sdk::WebView*, const sdk::Error& error) {
  auto keep = self();
  // A network failure of the document before any answer came (a port the engine refuses
  // by itself, a redirect loop) that no URL protocol answered with its page is shown as the
  // error page of the address, never reported as a failure. A connection lost may come
  // after the head: what arrived stays, and the load ends as failed. An address the engine
  // cannot load at all (a bad one, or one longer than it takes) is shown the same way, not
  // as a blank page, and one only too long says so.
  const bool shown = isNetworkErrorCode(error.code()) || error.code() == sdk::kURLErrorBadURL;
  if (error.domain() == sdk::kURLErrorDomain && shown && error.code() != sdk::kURLErrorNetworkConnectionLost &&
      !loadingURL_.isNull()) {
    showErrorPage(loadingURL_, error.code());
    return;
  }
  // So is an address too long to load, and a load the engine could not send out in time.
  const bool engineRefused =
      error.code() == sdk::kWebKitErrorAddressTooLong || error.code() == sdk::kWebKitErrorLoadNotSentInTime;
  if (error.domain() == sdk::kWebKitErrorDomain && engineRefused && !loadingURL_.isNull()) {
    showErrorPage(loadingURL_, error.code());
    return;
  }
  if (error.domain() == sdk::kWebKitErrorDomain && (error.code() == sdk::kWebKitErrorWebProcessTerminated ||
                                                    error.code() == sdk::kWebKitErrorWebProcessOverMemoryLimit)) {
    webProcessDidTerminate(error.code());
    return;
  }
  didFinishLoadingResource(error);
}

void WebViewWithJS::showErrorPage(const sdk::URL& failed, int64_t code) {
  sdk::URL errorPage = PageRecovery::errorPageURL(failed);
  setOriginalURL(errorPage, failed);
  // The address's page is this error page now: no visit of it.
  addErrorPageAddress(failed);
  errorPages_.insert_or_assign(equivalenceKey(errorPage), ShownErrorPage{code, failed});
  stop();
  sdk::URLRequest request = documentRequestWithURL(errorPage);
  setErrorPageCode(request, code);
  loadRequest(request);
}

sdk::URL WebViewWithJS::shownPageURL() {
  // The present point's, else (before any history was read) the web view's document.
  sdk::URL shown = url();
  if (!HasAddress(shown) && webView_) shown = webView_->request().url();
  return shown;
}

bool WebViewWithJS::showsTerminationPage() {
  // The error page reads as the address it stands for once shown.
  if (recovery_.phase() != PageRecovery::Phase::kErrorPage) return false;
  sdk::URL shown = shownPageURL();
  return isErrorPage(shown) || isEquivalent(shown, recovery_.page());
}

void WebViewWithJS::webProcessDidTerminate(int64_t code) {
  // The page that died: the one loading, else the one shown (the one an error page of a
  // page that died stands for).
  sdk::URL page = HasAddress(loadingURL_) ? loadingURL_ : shownPageURL();
  if (showsTerminationPage() && !HasAddress(loadingURL_)) page = recovery_.page();
  if (!HasAddress(page)) return;
  deathCode_ = code;
  diedLoading_ = HasAddress(loadingURL_);
  recovery_.on(diedLoading_ ? PageRecovery::Event::kDiedWhileLoading : PageRecovery::Event::kDied, page,
               sdk::Clock::monotonic());
  // No frame is loading any more, and no report will come for the load that was under way:
  // it ends here as stopped.
  loadingFrames_ = 0;
  if (!loadingURL_.isNull() || (loadState_ > WebViewWithJSStateEmpty && loadState_ < WebViewWithJSStateHistoryChanged))
    stop();
  recoverTerminatedPage();
}

bool WebViewWithJS::respondsTo(WebBrowserBase::Method method) const {
  return method == WebBrowserBase::Method::setForeground || CommonWebBrowser::respondsTo(method);
}

void WebViewWithJS::setForeground(bool foreground) {
  foreground_ = foreground;
  recoverTerminatedPage();
}

void WebViewWithJS::recoverTerminatedPage() {
  const bool onScreen = window() && !isHidden();
  if (!onScreen && !(foreground_ && diedLoading_)) return;
  const sdk::URL page = recovery_.page();
  switch (recovery_.on(PageRecovery::Event::kOnScreen, page, sdk::Clock::monotonic())) {
    case PageRecovery::Action::kReload:
      // A page that had loaded is reloaded where it stands in the list.
      if (isEquivalent(page, shownPageURL())) {
        reloadShownPage();
        break;
      }
      [[fallthrough]];
    case PageRecovery::Action::kLoadAgain: loadRequest(documentRequestWithURL(page)); break;
    // It is not to come back by itself again: it stays on the error page, saying why it
    // ended, until reloaded by hand.
    case PageRecovery::Action::kShowErrorPage:
      sdk::Log::write("web-view browser: %s ended again after coming back by itself: its error page stays",
                      page.absoluteString().c_str());
      showErrorPage(page, deathCode_);
      break;
    case PageRecovery::Action::kNothing: break;
  }
}

// --- Handlers ---

void WebViewWithJS::addHandler(const std::shared_ptr<WebViewWithJSHandler>& handler, bool withStrongReference) {
  addDelegate<WebViewWithJSHandler>(handler, kWebViewWithJSHandlersKey, withStrongReference);
}

void WebViewWithJS::removeHandler(const WebViewWithJSHandler* handler) {
  removeDelegate(handler, kWebViewWithJSHandlersKey);
}

void WebViewWithJS::callHandlersWithBlock(
    const std::function<bool(const std::shared_ptr<WebViewWithJSHandler>&)>& block) {
  enumerateDelegatesWithKey<WebViewWithJSHandler>(
      kWebViewWithJSHandlersKey, [&](const std::shared_ptr<WebViewWithJSHandler>& handler, bool* stop) {
        if (block(handler)) *stop = true;
      });
}

void WebViewWithJS::callStateChanged(int32_t state, const sdk::URL& url) {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    handler->browserStateChanged(browser.get(), state, url);
    return false;
  });
}

void WebViewWithJS::callDidStartLoading(const sdk::URL& url) {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    handler->browserDidStartLoading(browser.get(), url);
    return false;
  });
}

void WebViewWithJS::callDidFailLoading(const sdk::Error& error) {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    handler->browserDidFailLoading(browser.get(), error);
    return false;
  });
}

void WebViewWithJS::callDidStop() {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  sdk::URL current = url();
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    handler->browserDidStop(browser.get(), current);
    return false;
  });
}

std::optional<sdk::URLRequest> WebViewWithJS::callWillLoadRequest(const sdk::URLRequest& request) {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  std::optional<sdk::URLRequest> result = request;
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    result = handler->browserWillLoadRequest(browser.get(), *result);
    return !result.has_value();
  });
  return result;
}

sdk::URL WebViewWithJS::callUpdateURL(const sdk::URL& url) {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  sdk::URL result = url;
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    result = handler->browserUpdateURL(browser.get(), result);
    return false;
  });
  return result;
}

// --- Progress ---

void WebViewWithJS::startProgress() {
  if (!fakeProgress_) return;
  fakeProgress_->setRangeFrom(0, 0.15f, kProgressDelayRangeA);
  fakeProgress_->start();
}

void WebViewWithJS::restartProgress() {
  stopProgress();
  startProgress();
}

void WebViewWithJS::stopProgress() {
  if (fakeProgress_) fakeProgress_->stop();
}

void WebViewWithJS::setProgress(float progress) {
  if (fakeProgress_) fakeProgress_->setProgress(progress);
}

void WebViewWithJS::updateProgressLoadState() {
  if (!fakeProgress_) return;
  switch (loadState_) {
    case WebViewWithJSStateEmpty:
    case WebViewWithJSStatePageHide: fakeProgress_->setRangeFrom(0, 0.15f, kProgressDelayRangeA); break;
    case WebViewWithJSStateHasBody: fakeProgress_->setRangeFrom(0.15f, 0.8f, kProgressDelayRangeB); break;
    case WebViewWithJSStateHasDOM: fakeProgress_->setRangeFrom(0.8f, 0.95f, kProgressDelayRangeC); break;
    case WebViewWithJSStateLoaded:
    case WebViewWithJSStatePageShow:
    case WebViewWithJSStateHistoryChanged: fakeProgress_->setRangeFrom(0.95f, 1.0f, kProgressDelayRangeD); break;
    case WebViewWithJSStateCancelled: fakeProgress_->setRangeFrom(0, 0, kProgressDelayRangeA); break;
    default: break;
  }
}

}  // namespace zarvo
