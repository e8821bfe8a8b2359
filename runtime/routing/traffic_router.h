// TrafficRouter: the route of a URL or a request of the web modes, from the proxy's rules
// (and, while a carrier data pass is active, the page server's). The proxy URL protocol
// and the proxy's server choice ask it. Class methods only; any thread.
#pragma once

#include <cstdint>

#include "sdk/foundation/url.h"
#include "sdk/foundation/url_request.h"

class TrafficRouter {
 public:
  TrafficRouter() = delete;

  // The slot of the URL with its referrer (the null URL: none); 0 when anything fails.
  static uint16_t slotForURL(const sdk::URL& url, const sdk::URL& referrer);
  // The request's URL, with its "Referer" header resolved against that URL as referrer.
  static uint16_t slotForRequst(const sdk::URLRequest& request);
  // Whether the slot is a route rather than a server: Tessup (253) and direct (254).
  static bool isMagicSlot(uint16_t slot);
};
