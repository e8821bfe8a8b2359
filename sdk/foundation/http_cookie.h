// HTTPCookie: one cookie as RFC 6265 keeps it, made from a response's Set-Cookie fields or
// from a dictionary of properties.
//
// The domain tells host-only cookies from domain cookies as the platform does: a host-only
// cookie's domain is the host that set it ("www.example.com"); a domain cookie's domain
// begins with "." (".example.com") and also goes to that domain's subdomains. A cookie is
// persistent when it has an expiry date, and a session cookie otherwise.
//
// Cookies do not change once made; they are shared as std::shared_ptr<const HTTPCookie>
// and any thread may read them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"

namespace sdk {

// Keys of a cookie's properties (see cookieWithProperties).
inline constexpr char kHTTPCookieName[] = "Name";
inline constexpr char kHTTPCookieValue[] = "Value";
inline constexpr char kHTTPCookieDomain[] = "Domain";
inline constexpr char kHTTPCookiePath[] = "Path";
inline constexpr char kHTTPCookieExpires[] = "Expires";
inline constexpr char kHTTPCookieMaximumAge[] = "Max-Age";
inline constexpr char kHTTPCookieDiscard[] = "Discard";
inline constexpr char kHTTPCookieSecure[] = "Secure";
inline constexpr char kHTTPCookieHTTPOnly[] = "HttpOnly";
inline constexpr char kHTTPCookiePort[] = "Port";
inline constexpr char kHTTPCookieVersion[] = "Version";
inline constexpr char kHTTPCookieOriginURL[] = "OriginURL";

// Name and value together may hold at most this many bytes; larger cookies are refused.
inline constexpr size_t kHTTPCookieMaxBytes = 4096;

class HTTPCookie {
 public:
  // A cookie from its properties: Name and Value (strings; required), Domain (or else the
  // host of OriginURL, a URL or its text), Path (default "/"), Expires (a date) or
  // Max-Age (seconds from now, as a number or its text), Discard (a true value makes a
  // session cookie), Secure, HttpOnly, Port (a list of port numbers, comma-separated
  // text), Version. Null when a required property is missing or a name, value, domain or
  // path holds a control character or ";" (or the name "=").
  static std::shared_ptr<const HTTPCookie> cookieWithProperties(const Value& properties);

  // The cookies that the Set-Cookie fields of a response from `url` set, as RFC 6265
  // reads them; cookies for a domain the host may not set (another domain, or a public
  // suffix other than the host itself) are left out. Several cookies may stand in one
  // field joined by commas.
  static std::vector<std::shared_ptr<const HTTPCookie>> cookiesWithResponseHeaderFields(const HTTPHeaderFields& fields,
                                                                                        const URL& url);

  // A "Cookie" field for the cookies, in their order ("a=1; b=2"); no field for none.
  static HTTPHeaderFields requestHeaderFieldsWithCookies(const std::vector<std::shared_ptr<const HTTPCookie>>& cookies);

  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  const std::string& domain() const { return domain_; }
  const std::string& path() const { return path_; }
  // Seconds since 1970; nothing for a session cookie.
  const std::optional<double>& expiresDate() const { return expiresDate_; }
  bool isSessionOnly() const { return !expiresDate_.has_value(); }
  bool isSecure() const { return secure_; }
  bool isHTTPOnly() const { return httpOnly_; }
  // The ports the cookie may go to; empty for any port.
  const std::vector<int>& portList() const { return portList_; }
  int64_t version() const { return version_; }
  bool isHostOnly() const { return domain_.empty() || domain_[0] != '.'; }

  // Whether the cookie has expired at `now` (seconds since 1970).
  bool isExpired(double now) const { return expiresDate_ && *expiresDate_ <= now; }
  // Whether a request for the URL gets the cookie at `now` (domain, path, secure, port and
  // expiry as RFC 6265 matches them).
  bool matchesURL(const URL& url, double now) const;
  // Same name, domain (case ignored) and path: one replaces the other in a storage.
  bool isSameCookie(const HTTPCookie& other) const;

  // The properties that cookieWithProperties makes this cookie from again.
  Value properties() const;

 private:
  HTTPCookie() = default;

  std::string name_;
  std::string value_;
  std::string domain_;
  std::string path_ = "/";
  std::optional<double> expiresDate_;
  bool secure_ = false;
  bool httpOnly_ = false;
  std::vector<int> portList_;
  int64_t version_ = 0;
};

// RFC 6265 date parsing for the Expires attribute: seconds since 1970, or nothing for text
// that is no cookie date.
std::optional<double> ParseCookieDate(std::string_view text);

// Whether a response from `host` may set a cookie for `cookieDomain` (with or without its
// leading "."): the host domain-matches it and it is no public suffix, unless it is the
// host itself. Hosts and domains are compared without regard to case.
bool IsCookieDomainAcceptable(std::string_view host, std::string_view cookieDomain);

// The registrable domain of a host (its public suffix and one label more), for the check
// that a cookie comes from the main document's site; the host itself for an address or a
// public suffix.
std::string RegistrableDomain(std::string_view host);

}  // namespace sdk
