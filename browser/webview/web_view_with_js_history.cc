// The web-view browser's history: reading the web view's back/forward list through the
// state coder, reporting its changes to the navigation delegate, moving in the list, the
// view state of entries, and the list kept across suspension.
#include <algorithm>
#include <cstdio>
#include <string>

#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/clock.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

// --- Reading the list ---

void WebViewWithJS::updateHistoryState() {
  std::string oldTitle, oldURLText;
  bool hadPresent = false;
  if (const std::shared_ptr<History>& read = stateCoder_->history(); read && read->present()) {
    hadPresent = true;
    oldTitle = read->present()->title();
    oldURLText = read->present()->url().absoluteString();
  }
  if (!restoring()) stateCoder_->setCurrentWebViewURL(loadingURL_.isFileURL() ? loadingURL_ : jsURL());
  if (webView_) webView_->encodeRestorableStateWithCoder(*stateCoder_);

  const std::shared_ptr<History>& read = stateCoder_->history();
  std::shared_ptr<HistoryPoint> present = read ? read->present() : nullptr;
  if (!present) return;
  if (hadPresent && present->url().absoluteString() == oldURLText) {
    // The same entry: the page's title replaces one that changed or is only the URL.
    if (present->title() != oldTitle || oldTitle == oldURLText) {
      std::string pageTitle = jsTitle();
      if (!pageTitle.empty()) present->setTitle(pageTitle);
    }
  }
  sdk::URL original = originalURL(loadingURL_);
  if (!original.isNull()) present->setOriginalUrl(original);
}

// --- Reporting the difference ---

void WebViewWithJS::syncHistory(bool notify) {
  std::shared_ptr<History> list = stateCoder_->history();
  std::shared_ptr<History> reported = history_;
  std::shared_ptr<HistoryPoint> shown = list ? list->present() : nullptr;
  if (notify && shown) {
    auto keep = self();
    const History::Points& now = list->timeline();
    uint32_t at = list->position();
    sdk::URL shownURL = callUpdateURL(shown->url());

    // The reported list, less its first entry when the web view has dropped it.
    const History::Points& before = reported ? reported->timeline() : now;
    size_t dropped = 0;
    if (reported && !before.empty() && now.size() >= stateCoder_->historyCapacity() &&
        !isEquivalent(now.front()->url(), before.front()->url())) {
      dropped = 1;
      std::shared_ptr<WebBrowserNavigationDelegate> delegate = navDelegate();
      if (delegate && delegate->respondsTo(WebBrowserNavigationDelegate::Method::didDeleteEntry))
        delegate->didDeleteEntry(callUpdateURL(before.front()->url()), before.front()->title(), 0);
      historyChanged_ = true;
    }
    size_t oldLength = reported ? before.size() - dropped : 0;
    auto oldAt = [&](size_t i) { return before[i + dropped]; };
    int64_t oldPosition = -1;
    if (reported && reported->present()) oldPosition = std::max<int64_t>(int64_t(reported->position()) - dropped, 0);
    // The point of a move: the entry as a point of this browser's class (the tab's
    // timeline matches moves among the reporting browser's own points), with the URL the
    // handlers give when that differs, and the index it has in the web view's list now.
    auto movedTo = [&](const std::shared_ptr<HistoryPoint>& entry, const sdk::URL& url, uint32_t index) {
      std::shared_ptr<HistoryPoint> moved = convertHistoryPoint(entry);
      if (!isEquivalent(entry->url(), url)) moved->setUrl(url);
      moved->setInternalIdx(index);
      return moved;
    };
    auto addFrom = [&](size_t first) {
      for (size_t i = first; i < now.size(); ++i)
        delegateDidAddToHistory(callUpdateURL(now[i]->url()), now[i]->title(), uint32_t(i));
    };

    if (now.size() == oldLength && reported && int64_t(at) == oldPosition) {
      std::shared_ptr<HistoryPoint> same = oldAt(at);
      if (!isEquivalent(shown->url(), same->url()) || (!historyChanged_ && loadState_ == WebViewWithJSStateHasBody)) {
        delegateDidReplace(shownURL, shown->title());
      } else if (shown->title() != title()) {
        delegateTitleChanged(shown->title());
      }
    } else if (now.size() == oldLength) {
      std::shared_ptr<HistoryPoint> entry = oldAt(at);
      if (isEquivalent(entry->url(), shown->url()) || int64_t(at) < oldPosition)
        delegateDidNavigateInHistory(movedTo(entry, shownURL, at));
      else
        delegateDidAddToHistory(shownURL, shown->title(), at);
    } else if (now.size() > oldLength + 1) {
      addFrom(size_t(oldPosition + 1));
    } else if (now.size() < oldLength) {
      // The web view went back and then elsewhere: the entries up to the last one both
      // lists share stay, the rest is new.
      int64_t shared = -1;
      while (size_t(shared + 1) < now.size() &&
             isEquivalent(oldAt(size_t(shared + 1))->url(), now[size_t(shared + 1)]->url()))
        ++shared;
      if (shared >= 0 && size_t(shared) == now.size() - 1) --shared;
      if (shared >= 0) {
        const std::shared_ptr<HistoryPoint>& stay = now[size_t(shared)];
        delegateDidNavigateInHistory(movedTo(stay, callUpdateURL(stay->url()), uint32_t(shared)));
        addFrom(size_t(shared + 1));
      } else if (now.size() == 1 && isEquivalent(oldAt(0)->url(), now[0]->url())) {
        // Only the first entry is left: it is the one shown, in place of the present one.
        delegateDidReplace(shownURL, shown->title());
      }
    } else {
      delegateDidAddToHistory(shownURL, shown->title(), at);
    }
  }
  history_ = list;
}

// --- Moving in the list ---

bool WebViewWithJS::go(int64_t step, const sdk::URL& url) {
  auto keep = self();
  if (loading()) stop();
  // A move to another page: a page that died before it is no longer the tab's to bring back.
  if (step != 0) recovery_.on(PageRecovery::Event::kLoadAsked, url, sdk::Clock::monotonic());
  if (step != 0) {
    // The page script must not report this move as one of its own.
    evalInPage("document._ignoreEvt = 1");
    if (step == -1) {
      if (webView_) webView_->goBack();
    } else if (step == 1) {
      if (webView_) webView_->goForward();
    } else {
      char script[64];
      std::snprintf(script, sizeof script, "history.__proto__.go.call(history, %lld)", static_cast<long long>(step));
      evalInPage(script);
    }
  }
  willStartLoading(url, WebBrowserLoadReasonHistoryGo);
  restartProgress();
  if (step == 0 && !restoring()) {
    stop();
    return true;
  }
  return false;
}

bool WebViewWithJS::goTo(uint32_t index, const sdk::URL& url) {
  int64_t length = history_ ? history_->length() : 0;
  int64_t last = std::max<int64_t>(length - 1, 0);
  int64_t target = std::min<int64_t>(index, last);
  int64_t position = history_ && history_->present() ? history_->position() : 0;
  return go(target - position, url);
}

uint32_t WebViewWithJS::currentIndex() const {
  return history_ && history_->present() ? history_->position() : kHistoryIndexNone;
}

// --- Points ---

bool WebViewWithJS::loadPoint(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return false;
  sdk::URLRequest request(point->url(), sdk::kURLRequestUseProtocolCachePolicy, 20);
  request.setMainDocumentURL(point->url());
  std::string referer = url().absoluteString();
  if (!referer.empty()) request.setValue(referer, "Referer");
  bool indexed = point->internalIdx() != kHistoryIndexNone;
  bool shown = false;
  if (indexed) {
    shown = goTo(point->internalIdx(), point->url());
    // Only a web point carries a view state to put back.
    loadingPoint_ = std::dynamic_pointer_cast<WebViewHistoryPoint>(point);
  } else {
    loadingPoint_.reset();
  }
  canRestoreViewPort_ = indexed;
  restoredViewPort_ = false;
  if (!indexed) loadRequest(request);
  return shown;
}

void WebViewWithJS::savePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) {
  auto web = std::dynamic_pointer_cast<WebViewHistoryPoint>(point);
  if (!web || restoring()) return;
  if (reason & kHistorySaveViewState) {
    web->setInputsState(serializeState());
    if (sdk::ScrollView* scroll = scrollView()) {
      web->setContentOffset(scroll->contentOffset());
      double smallest = scroll->minimumZoomScale();
      web->setContentZoom(smallest > 0 ? scroll->zoomScale() / smallest : scroll->zoomScale());
    }
    web->setCanUseContentPosition(true);
  }
  if (web->internalIdx() == kHistoryIndexNone) web->setInternalIdx(currentIndex());
}

std::shared_ptr<HistoryPoint> WebViewWithJS::allocHistoryPoint() { return std::make_shared<WebViewHistoryPoint>(); }

bool WebViewWithJS::nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) {
  return point && typeid(*point) == typeid(WebViewHistoryPoint);
}

// --- Suspension and restoring ---

void WebViewWithJS::saveStateAndSuspend(bool removeView) {
  auto keep = self();
  updateHistoryState();
  if (!stateCoder_->history()) stateCoder_->setCurrentWebViewURL(loadingURL_);
  CommonWebBrowser::saveStateAndSuspend(removeView);
  if (removeView) removeWebView();
}

void WebViewWithJS::restoreStateWithHistory(const std::shared_ptr<History>& history) {
  auto keep = self();
  CommonWebBrowser::restoreStateWithHistory(history);
  recreateWebView();
  if (!stateCoder_->history()) loadingURL_ = stateCoder_->currentWebViewURL();
  if (webView_) webView_->decodeRestorableStateWithCoder(*stateCoder_);
  updateHistoryState();
  syncHistory(false);
  reloadForRestoringPage();
}

void WebViewWithJS::setNavigationHistory(const std::shared_ptr<History>& history) {
  CommonWebBrowser::setNavigationHistory(history);
  stateCoder_->setHistory(history);
  if (webView_) webView_->decodeRestorableStateWithCoder(*stateCoder_);
  syncHistory(false);
}

// --- Reports ---

void WebViewWithJS::delegateDidAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos) {
  CommonWebBrowser::delegateDidAddToHistory(url, title, internalPos);
  historyChanged_ = true;
}

void WebViewWithJS::delegateDidNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) {
  CommonWebBrowser::delegateDidNavigateInHistory(point);
  historyChanged_ = true;
}

void WebViewWithJS::delegateWillNavigateInHistory() {
  if (!historyChanged_) CommonWebBrowser::delegateWillNavigateInHistory();
}

}  // namespace zarvo
