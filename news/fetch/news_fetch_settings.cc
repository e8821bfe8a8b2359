/*
 * Gathers the cookie jar, user agent and credential that a news request starts from, and decides
 * for one URL at a time whether the credential may travel with it.
 */
#include "news/fetch/news_fetch_settings.h"

#include <cctype>

#include "news/engine/news_flow_service.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/user_defaults.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// A base without a port thus matches a URL that spells out 443.
int PortOf(const sdk::URL& url) { return url.port().value_or(443); }

// A value with a control character would end the header field and start another.
bool IsFieldValue(const std::string& value) {
  // The bytes must be unsigned: as a signed char, 0x80 and above would be negative and count as
  // control characters.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

NewsFetchSettings NewsFetchSettings::fromUserDefaults(std::shared_ptr<CookieStorage> cookies, std::string userAgent) {
  NewsFetchSettings settings;
  settings.cookies = std::move(cookies);
  settings.userAgent = std::move(userAgent);
  settings.authorization = sdk::UserDefaults::standard()->stringForKey(kNewsAPIAuthorizationKey);
  settings.apiBase = sdk::URL::URLWithString(NewsFlowServiceConfig::fromUserDefaults().apiBase);
  return settings;
}

bool NewsFetchSettings::mayAuthorize(const sdk::URL& url) const {
  if (authorization.empty() || !IsFieldValue(authorization) || !isHttps(url) || !isHttps(apiBase)) return false;
  std::optional<std::string> host = url.host();
  std::optional<std::string> baseHost = apiBase.host();
  // A host missing on either side refuses; letter case does not matter in host names.
  return host && baseHost && !host->empty() && sdk::EqualsIgnoringAsciiCase(*host, *baseHost) &&
         PortOf(url) == PortOf(apiBase);
}

}  // namespace zarvo
