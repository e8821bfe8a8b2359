// URLRequest: what to load and how: the URL, the cache policy and time-out, the HTTP method,
// header fields and body, the main document the load belongs to, whether cookies are
// handled, and the protocol properties through which URL protocols and their callers pass
// values along with a request (URLProtocol::setProperty, sdk/foundation/url_protocol.h).
//
// A request is a plain value: a copy carries everything, protocol properties included,
// and changes to the copy leave the original alone. What the platform calls an immutable
// request is a const one here. A body stream (an sdk/network InputStream) is shared by the
// copies, as a stream can be read only once. Any thread may use a request it owns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"

namespace sdk {

class InputStream;  // sdk/network/socket_stream.h

// Cache policies: how the loader may use the URL cache. Other values pass through
// unchanged; a URL protocol decides what they mean.
enum URLRequestCachePolicy : int64_t {
  kURLRequestUseProtocolCachePolicy = 0,
  kURLRequestReloadIgnoringLocalCacheData = 1,
  kURLRequestReturnCacheDataElseLoad = 2,
  kURLRequestReturnCacheDataDontLoad = 3,
  kURLRequestReloadIgnoringLocalAndRemoteCacheData = 4,
  kURLRequestReloadRevalidatingCacheData = 5,
};

inline constexpr double kURLRequestDefaultTimeoutInterval = 60;

class URLRequest {
 public:
  // A request for no URL.
  URLRequest() = default;
  explicit URLRequest(URL url, int64_t cachePolicy = kURLRequestUseProtocolCachePolicy,
                      double timeoutInterval = kURLRequestDefaultTimeoutInterval)
      : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

  const URL& url() const { return url_; }
  void setURL(URL url) { url_ = std::move(url); }
  int64_t cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(int64_t policy) { cachePolicy_ = policy; }
  // Seconds the load may wait for data before it fails as timed out.
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  // The URL of the top-level document this load is part of (the document's own URL for a
  // document load); the null URL when not known.
  const URL& mainDocumentURL() const { return mainDocumentURL_; }
  void setMainDocumentURL(URL url) { mainDocumentURL_ = std::move(url); }

  // "GET" unless set.
  const std::string& HTTPMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = std::move(method); }
  const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
  void setAllHTTPHeaderFields(HTTPHeaderFields fields) { headers_ = std::move(fields); }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
    return headers_.valueForField(field);
  }
  // Sets the field; nothing removes it.
  void setValue(std::optional<std::string> value, std::string_view field);
  // Appends to the field's value after a comma, or sets it.
  void addValue(std::string_view value, std::string_view field) { headers_.addValue(value, field); }

  // The body as bytes; nothing when there is none. Setting it drops a body stream.
  const std::optional<std::string>& HTTPBody() const { return body_; }
  void setHTTPBody(std::optional<std::string> body);
  // The body as a stream; null when there is none. Setting it drops body bytes.
  const std::shared_ptr<InputStream>& HTTPBodyStream() const { return bodyStream_; }
  void setHTTPBodyStream(std::shared_ptr<InputStream> stream);

  // Whether the shared cookie storage supplies and takes this load's cookies; true unless
  // set.
  bool HTTPShouldHandleCookies() const { return shouldHandleCookies_; }
  void setHTTPShouldHandleCookies(bool handle) { shouldHandleCookies_ = handle; }

 private:
  friend class URLProtocol;

  // A protocol property: a value, or an object held weakly (the request keeps it alive
  // no longer than its owner does).
  struct Property {
    Value value;
    std::weak_ptr<void> object;
    const std::type_info* objectType = nullptr;
  };

  URL url_;
  int64_t cachePolicy_ = kURLRequestUseProtocolCachePolicy;
  double timeoutInterval_ = kURLRequestDefaultTimeoutInterval;
  URL mainDocumentURL_;
  std::string method_ = "GET";
  HTTPHeaderFields headers_;
  std::optional<std::string> body_;
  std::shared_ptr<InputStream> bodyStream_;
  bool shouldHandleCookies_ = true;
  std::map<std::string, Property, std::less<>> properties_;
};

}  // namespace sdk
