/*
 * Keeps a browser's notes about a request inside the request itself, as protocol properties under
 * fixed keys. Each getter turns an absent property into an empty result, and most setters remove
 * the property when given nothing. No state is held here, so a property's life is that of the
 * request and its copies. The request makers at the end build on this: a rewritten request starts
 * as a copy and so keeps its properties.
 */
#include "net/request/url_request_zarvo.h"

#include "sdk/foundation/error.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/foundation/value.h"

namespace zarvo {

// Defined here, out of line, so that the class's virtual table has one home.
WebViewRequestDelegate::~WebViewRequestDelegate() = default;

std::optional<int64_t> webViewIdentifier(const sdk::URLRequest& request) {
  sdk::Value value = sdk::URLProtocol::propertyForKey(kWebViewIdentifierKey, request);
  // An absent property fails this test just as a value of another kind does, so 0 remains a usable
  // identifier.
  if (!value.isNumber()) return std::nullopt;
  return value.integerValue();
}

void setWebViewIdentifier(sdk::URLRequest& request, std::optional<int64_t> identifier) {
  if (identifier)
    sdk::URLProtocol::setProperty(sdk::Value(*identifier), kWebViewIdentifierKey, request);
  else
    sdk::URLProtocol::removePropertyForKey(kWebViewIdentifierKey, request);
}

sdk::URL redirectURL(const sdk::URLRequest& request) {
  sdk::Value value = sdk::URLProtocol::propertyForKey(kWebViewRedirectURLKey, request);
  // The URL is stored as an object, and the lookup gives null when there is none of that type.
  std::shared_ptr<sdk::URL> url = value.object<sdk::URL>();
  return url ? *url : sdk::URL();
}

void setRedirectURL(sdk::URLRequest& request, const sdk::URL& url) {
  if (url.isNull())
    sdk::URLProtocol::removePropertyForKey(kWebViewRedirectURLKey, request);
  else
    sdk::URLProtocol::setProperty(sdk::Value::withObject(std::make_shared<sdk::URL>(url)), kWebViewRedirectURLKey,
                                  request);
}

bool bypassProxy(const sdk::URLRequest& request) {
  return sdk::URLProtocol::propertyForKey(kWebViewBypassProxyKey, request).boolValue();
}

void setBypassProxy(sdk::URLRequest& request, bool bypass) {
  // False is stored rather than removed; bypassProxy answers the same either way.
  sdk::URLProtocol::setProperty(sdk::Value(bypass), kWebViewBypassProxyKey, request);
}

std::shared_ptr<WebViewRequestDelegate> webReqDelegate(const sdk::URLRequest& request) {
  return sdk::URLProtocol::weakPropertyForKey<WebViewRequestDelegate>(kWebViewReqDelegateKey, request);
}

void setWebReqDelegate(sdk::URLRequest& request, const std::shared_ptr<WebViewRequestDelegate>& delegate) {
  if (delegate)
    sdk::URLProtocol::setWeakProperty(delegate, kWebViewReqDelegateKey, request);
  else
    sdk::URLProtocol::removePropertyForKey(kWebViewReqDelegateKey, request);
}

std::optional<int64_t> errorPageCode(const sdk::URLRequest& request) {
  sdk::Value value = sdk::URLProtocol::propertyForKey(kWebViewErrorPageCodeKey, request);
  if (!value.isNumber()) return std::nullopt;
  return value.integerValue();
}

void setErrorPageCode(sdk::URLRequest& request, int64_t code) {
  sdk::URLProtocol::setProperty(sdk::Value(code), kWebViewErrorPageCodeKey, request);
}

bool isNetworkErrorCode(int64_t code) {
  // Certificate and login failures are not listed and give false.
  switch (code) {
    case sdk::kURLErrorTimedOut:
    case sdk::kURLErrorCannotFindHost:
    case sdk::kURLErrorCannotConnectToHost:
    case sdk::kURLErrorNetworkConnectionLost:
    case sdk::kURLErrorDNSLookupFailed:
    case sdk::kURLErrorHTTPTooManyRedirects:
    case sdk::kURLErrorNotConnectedToInternet:
    case sdk::kURLErrorRedirectToNonExistentLocation: return true;
    default: return false;
  }
}

sdk::URLRequest documentRequestWithURL(const sdk::URL& url) {
  sdk::URLRequest request(url);
  request.setMainDocumentURL(url);
  return request;
}

sdk::URLRequest rewriteURL(const sdk::URLRequest& request, const sdk::URL& url) {
  sdk::URLRequest rewritten = mutableInstance(request);
  // Only the URL is replaced; unlike documentRequestWithURL, this does not set the main document
  // URL.
  rewritten.setURL(url);
  return rewritten;
}

}  // namespace zarvo
