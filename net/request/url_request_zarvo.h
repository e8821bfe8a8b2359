// NSURLRequest(Zarvo): the four per-request properties through which a web-view browser
// and the system's URL protocols talk about a request, and the requests the browsers load.
//
// The properties live in the request's protocol properties (sdk/foundation/url_protocol.h),
// so every copy the loading system makes of a request carries them, redirects included.
// Requests are values here: a setter changes the request it is given; what the platform
// calls an immutable request is a const one, which has no setters.
//
// Thread rules: any thread; the functions read and write only the request they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sdk/foundation/url.h"
#include "sdk/foundation/url_authentication.h"
#include "sdk/foundation/url_request.h"

namespace zarvo {

inline constexpr char kWebViewIdentifierKey[] = "ZarvoWebViewIdentifier";
inline constexpr char kWebViewRedirectURLKey[] = "ZarvoWebViewRedirectURL";
inline constexpr char kWebViewBypassProxyKey[] = "ZarvoWebViewBypassProxy";
inline constexpr char kWebViewReqDelegateKey[] = "ZarvoWebViewReqDelegate";
inline constexpr char kWebViewErrorPageCodeKey[] = "ZarvoWebViewErrorPageCode";

// What a URL protocol hands the web view when a server asks for a login: the request's URL
// and the protection space the answer is for.
struct WebViewAuthRequest {
  sdk::URL URL;
  sdk::URLProtectionSpace realm;
};

// The browser that issued a request and hears about its certificate and login events. The
// request holds it weakly.
class WebViewRequestDelegate {
 public:
  virtual ~WebViewRequestDelegate();
  // A server-trust evaluation result (sdk::SecTrustResultType values), or -1 when a secure
  // request failed on the network. Called on the loading thread.
  virtual void didReceiveSecurity(int32_t security) = 0;
  // A login is needed; called on the main thread after the load was given up.
  virtual void didReceiveAuth(const WebViewAuthRequest& request) = 0;
  // The document at the URL failed and its error page goes to the web view in its place,
  // at its address. Called on the loading thread, before the page's response goes out.
  virtual void didShowErrorPage(const sdk::URL& /*url*/) {}
};

// The issuing browser's unique id; nothing for requests no web view issued.
std::optional<int64_t> webViewIdentifier(const sdk::URLRequest& request);
void setWebViewIdentifier(sdk::URLRequest& request, std::optional<int64_t> identifier);

// On a request a redirect made: the URL of the response that redirected; null otherwise.
sdk::URL redirectURL(const sdk::URLRequest& request);
void setRedirectURL(sdk::URLRequest& request, const sdk::URL& url);

// Whether the compressing proxy must leave the request alone; false when absent.
bool bypassProxy(const sdk::URLRequest& request);
void setBypassProxy(sdk::URLRequest& request, bool bypass);

// The request's delegate while it is alive; null otherwise.
std::shared_ptr<WebViewRequestDelegate> webReqDelegate(const sdk::URLRequest& request);
void setWebReqDelegate(sdk::URLRequest& request, const std::shared_ptr<WebViewRequestDelegate>& delegate);

// On a "zarvo-error" request a browser made for a failure that reached it: the failure's
// code, whose page is shown; nothing on other requests (the page of a redirect loop).
std::optional<int64_t> errorPageCode(const sdk::URLRequest& request);
void setErrorPageCode(sdk::URLRequest& request, int64_t code);

// The failures that happen on the network (time-outs, hosts not found, connections refused
// or lost, redirect loops, no connection at all): a secure page that meets one is noted as
// failed on the network, and a browser shows the error page of one that reaches it.
bool isNetworkErrorCode(int64_t code);

// A top-level document request for the URL: default cache policy and time-out, the URL as
// its own main document URL.
sdk::URLRequest documentRequestWithURL(const sdk::URL& url);
// A changeable copy of the request, properties included.
inline sdk::URLRequest mutableInstance(const sdk::URLRequest& request) { return request; }
// mutableInstance with its URL replaced; properties are kept.
sdk::URLRequest rewriteURL(const sdk::URLRequest& request, const sdk::URL& url);

}  // namespace zarvo
