// WebViewWithJSHandler: what follows a web-view browser's loads beside its delegates (the
// downloads of what the web view will not show, the tab's own rules for requests).
#pragma once

#include <cstdint>
#include <optional>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_request.h"

namespace zarvo {

class WebViewWithJS;

// An object that follows a web-view browser's loads; every method is optional. Handlers
// are asked newest first. The browser is passed as it is at the call: null when it went
// away during the walk.
class WebViewWithJSHandler {
 public:
  virtual ~WebViewWithJSHandler() = default;
  // After every state entered, with the browser's state and the page's URL.
  virtual void browserStateChanged(WebViewWithJS* /*browser*/, int32_t /*state*/, const sdk::URL& /*url*/) {}
  virtual void browserDidStartLoading(WebViewWithJS* /*browser*/, const sdk::URL& /*url*/) {}
  virtual void browserDidFailLoading(WebViewWithJS* /*browser*/, const sdk::Error& /*error*/) {}
  // The load was stopped; the URL is the browser's.
  virtual void browserDidStop(WebViewWithJS* /*browser*/, const sdk::URL& /*url*/) {}
  // The request to go on with: the same, another, or null to cancel (no later handler is
  // asked then).
  virtual std::optional<sdk::URLRequest> browserWillLoadRequest(WebViewWithJS* /*browser*/,
                                                                const sdk::URLRequest& request) {
    return request;
  }
  // The URL to report to the delegates in place of this one.
  virtual sdk::URL browserUpdateURL(WebViewWithJS* /*browser*/, const sdk::URL& url) { return url; }
};

// The handlers' key in the browser's delegate tables.
inline constexpr char kWebViewWithJSHandlersKey[] = "handlersArray";

}  // namespace zarvo
