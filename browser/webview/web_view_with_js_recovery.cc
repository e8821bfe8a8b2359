// The web-view browser's part in bringing back a page whose web process died: what died,
// when it comes back (page_recovery.h decides), a reload by hand that starts it afresh, and
// the error pages it shows in place of a page that failed or stays dead.
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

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

void WebViewWithJS::showErrorPage(const sdk::URL& failed, int64_t code) {
  sdk::URL errorPage = PageRecovery::errorPageURL(failed);
  setOriginalURL(errorPage, failed);
  // The address's page is this error page now: no visit of it.
  errorPages_.errorPageShown(failed);
  errorPages_.keepFailure(errorPage, {code, failed});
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

}  // namespace zarvo
