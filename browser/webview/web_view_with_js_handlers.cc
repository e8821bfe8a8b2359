// The web-view browser's handlers (WebViewWithJSHandler): asked newest first, each given
// the browser as it is at its call.
#include "browser/webview/web_view_with_js.h"

namespace zarvo {

// Keeps handlers in the delegate table under one key and fans load events out to them. The call
// methods go through callHandlersWithBrowser, which supplies the browser pointer, and then
// callHandlersWithBlock, which walks the table. Plain notifications ignore results, while the
// request and URL walks chain, so each handler receives what the one before it returned.
void WebViewWithJS::addHandler(const std::shared_ptr<WebViewWithJSHandler>& handler, bool withStrongReference) {
  addDelegate<WebViewWithJSHandler>(handler, kWebViewWithJSHandlersKey, withStrongReference);
}

void WebViewWithJS::removeHandler(const WebViewWithJSHandler* handler) {
  removeDelegate(handler, kWebViewWithJSHandlersKey);
}

// The block's result steers the walk: true ends it, false moves on to the next handler.
void WebViewWithJS::callHandlersWithBlock(
    const std::function<bool(const std::shared_ptr<WebViewWithJSHandler>&)>& block) {
  enumerateDelegatesWithKey<WebViewWithJSHandler>(
      kWebViewWithJSHandlersKey, [&](const std::shared_ptr<WebViewWithJSHandler>& handler, bool* stop) {
        if (block(handler)) *stop = true;
      });
}

void WebViewWithJS::callHandlersWithBrowser(
    const std::function<bool(WebViewWithJSHandler& handler, WebViewWithJS* browser)>& call) {
  // A handler may release the browser, so the walk holds it weakly and locks it afresh for each
  // call; the local shared pointer then keeps it alive until that call returns.
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  callHandlersWithBlock([&](const std::shared_ptr<WebViewWithJSHandler>& handler) {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    return call(*handler, browser.get());
  });
}

void WebViewWithJS::callStateChanged(int32_t state, const sdk::URL& url) {
  callHandlersWithBrowser([&](WebViewWithJSHandler& handler, WebViewWithJS* browser) {
    handler.browserStateChanged(browser, state, url);
    return false;
  });
}

void WebViewWithJS::callDidStartLoading(const sdk::URL& url) {
  callHandlersWithBrowser([&](WebViewWithJSHandler& handler, WebViewWithJS* browser) {
    handler.browserDidStartLoading(browser, url);
    return false;
  });
}

void WebViewWithJS::callDidFailLoading(const sdk::Error& error) {
  callHandlersWithBrowser([&](WebViewWithJSHandler& handler, WebViewWithJS* browser) {
    handler.browserDidFailLoading(browser, error);
    return false;
  });
}

void WebViewWithJS::callDidStop() {
  // Copied before the walk, so every handler gets the same URL even if an earlier one changes or
  // releases the browser.
  const sdk::URL current = url();
  callHandlersWithBrowser([&](WebViewWithJSHandler& handler, WebViewWithJS* browser) {
    handler.browserDidStop(browser, current);
    return false;
  });
}

std::optional<sdk::URLRequest> WebViewWithJS::callWillLoadRequest(const sdk::URLRequest& request) {
  std::optional<sdk::URLRequest> result = request;
  callHandlersWithBrowser([&](WebViewWithJSHandler& handler, WebViewWithJS* browser) {
    // Dereferencing is valid because the walk ends at the first null. If the first handler swaps
    // request A for B, the second is asked about B.
    result = handler.browserWillLoadRequest(browser, *result);
    return !result.has_value();
  });
  return result;
}

sdk::URL WebViewWithJS::callUpdateURL(const sdk::URL& url) {
  // With no handlers the URL comes back unchanged.
  sdk::URL result = url;
  callHandlersWithBrowser([&](WebViewWithJSHandler& handler, WebViewWithJS* browser) {
    result = handler.browserUpdateURL(browser, result);
    return false;
  });
  return result;
}

}  // namespace zarvo
