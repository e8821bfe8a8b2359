// Outside Set-Cookie fields through the cookie parser: no input may crash it, and every
// cookie it makes must come back from its own properties.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/foundation/http_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  std::string field(reinterpret_cast<const char*>(data), size);
  (void)sdk::ParseCookieDate(field);
  for (const char* from : {"https://www.example.co.uk/a/b", "http://127.0.0.1:8080/"}) {
    sdk::URL url = sdk::URL::URLWithString(from);
    auto cookies = sdk::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", field}}, url);
    for (const auto& cookie : cookies) {
      if (!sdk::IsCookieDomainAcceptable(url.host().value_or(""), cookie->domain())) std::abort();
      (void)cookie->matchesURL(url, 0);
      std::shared_ptr<const sdk::HTTPCookie> back = sdk::HTTPCookie::cookieWithProperties(cookie->properties());
      if (!back || !back->isSameCookie(*cookie) || back->value() != cookie->value() ||
          back->isSecure() != cookie->isSecure() || back->isSessionOnly() != cookie->isSessionOnly())
        std::abort();
    }
    (void)sdk::HTTPCookie::requestHeaderFieldsWithCookies(cookies);
  }
  return 0;
}
