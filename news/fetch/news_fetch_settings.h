// What the news fetcher takes from its host for every request: the news feed's own cookie
// jar, the browser's user agent, and the news service's credential with the one place it
// may be sent to. The host (the news view, or a test host) fills one record and hands it
// to every ZVConnection it starts.
//
// The credential is a deployment value read from the user defaults; it is not part of the
// program, and nothing logs it. It goes only over HTTPS, and only to the scheme, host and
// port of the configured API base, so that asset hosts, ad servers, tracking pixels and
// redirect targets never see it.
#pragma once

#include <memory>
#include <string>

#include "net/cookies/cookie_storage.h"
#include "sdk/foundation/url.h"

namespace zarvo {

// The user-defaults key of the news service's Authorization value ("<scheme> <value>").
inline constexpr char kNewsAPIAuthorizationKey[] = "NewsAPIAuthorization";

struct NewsFetchSettings {
  std::shared_ptr<CookieStorage> cookies;  // null: requests carry and keep no cookies
  std::string userAgent;                   // empty: no User-Agent field of ours
  std::string authorization;               // empty: no Authorization field
  sdk::URL apiBase;                        // where the credential may go

  // The credential and the API base as the user defaults hold them now.
  static NewsFetchSettings fromUserDefaults(std::shared_ptr<CookieStorage> cookies, std::string userAgent);
  // Whether a request for `url` may carry the credential: there is one, and the URL is
  // HTTPS with the API base's scheme, host and port. A value with a control character is
  // never sent.
  bool mayAuthorize(const sdk::URL& url) const;
};

}  // namespace zarvo
