/*
 * Drives one web view and turns its callbacks into reports to the tab's owner. A load asked for
 * through loadURL passes willLoadRequest before it reaches the web view; the start, finish and
 * failure callbacks then update the state kept here before they report it.
 */
#include "app/root/web_view_browser_stand_in.h"

WebViewBrowserStandIn::WebViewBrowserStandIn(const sdk::CGRect& frame, bool incognito)
    : zarvo::CommonWebBrowser(frame, incognito), webView_(std::make_shared<sdk::WebView>(bounds())) {
  addSubview(webView_);
}

// The web view is shared through webView() and can outlive this object, so it must not keep it as
// delegate.
WebViewBrowserStandIn::~WebViewBrowserStandIn() { webView_->setDelegate({}); }

void WebViewBrowserStandIn::loadURL(const sdk::URL& url, PageLoadReason reason) {
  // Set on the first load and not in the constructor, where no shared_ptr owns the object yet and
  // shared_from_this() would fail.
  if (!webView_->delegate())
    webView_->setDelegate(std::dynamic_pointer_cast<WebViewBrowserStandIn>(shared_from_this()));
  sdk::URLRequest request(url);
  request.setMainDocumentURL(url);
  std::optional<sdk::URLRequest> allowed = willLoadRequest(request);
  if (!allowed) return;
  // Set before the load begins, because webViewDidStartLoad reports this reason. A refused request
  // has already returned and leaves the old reason in place.
  setLoadReason(reason);
  webView_->loadRequest(*allowed);
}

std::string WebViewBrowserStandIn::stringToEval(const std::string& script) {
  return webView_->stringByEvaluatingJavaScriptFromString(script);
}

void WebViewBrowserStandIn::reload() {
  if (!url_.isNull()) loadURL(url_, kPageLoadReasonReload);
}

void WebViewBrowserStandIn::stop() { webView_->stopLoading(); }

sdk::ScrollView* WebViewBrowserStandIn::scrollView() { return webView_->scrollView().get(); }

void WebViewBrowserStandIn::layoutSubviews() {
  CommonWebBrowser::layoutSubviews();
  webView_->setFrame(bounds());
}

bool WebViewBrowserStandIn::webViewShouldStartLoadWithRequest(sdk::WebView*, sdk::URLRequest& request,
                                                              sdk::WebViewNavigationType) {
  // Only top-level documents are the tab's business.
  if (!request.mainDocumentURL().isNull() && request.mainDocumentURL() != request.url()) return true;
  std::optional<sdk::URLRequest> allowed = willLoadRequest(request);
  if (!allowed) return false;
  request = *allowed;
  return true;
}

void WebViewBrowserStandIn::webViewDidStartLoad(sdk::WebView*) {
  loading_ = true;
  url_ = webView_->request().url();
  delegateDidStartLoading(url_, loadReason());
}

void WebViewBrowserStandIn::webViewDidFinishLoad(sdk::WebView*) {
  loading_ = false;
  url_ = webView_->request().url();
  title_ = webView_->stringByEvaluatingJavaScriptFromString("document.title");
  // The first finished page gets entry 0, the next 1; a failed load uses up no number.
  delegateDidAddToHistory(url_, title_, entries_++);
  delegateDidFinishLoading(true, std::nullopt);
  // A reason holds for one load: the next counts as a link unless loadURL sets another.
  setLoadReason(kPageLoadReasonLink);
}

void WebViewBrowserStandIn::webViewDidFailLoadWithError(sdk::WebView*, const sdk::Error& error) {
  loading_ = false;
  delegateDidFinishLoading(false, error);
  setLoadReason(kPageLoadReasonLink);
}
