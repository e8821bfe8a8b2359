// MINIMAL STAND-IN for the compressing proxy's URL protocol, which has not been built yet:
// the two class-level answers the direct loader asks of it. Its admission takes no
// request, so the direct loader loads every http and https request; whether a compressing
// mode is chosen is the setting the proxy protocol will read too. To be replaced by the
// proxy protocol's own class methods.
#pragma once

#include "sdk/foundation/url_request.h"
#include "services/shell/settings.h"

namespace zarvo {

struct KestoURLProtocolStandIn {
  // Whether the proxy protocol takes the request: no request until it exists.
  static bool canInitWithRequest(const sdk::URLRequest&) { return false; }
  // Whether the request would go through the proxy's accounting: a compressing mode is
  // chosen.
  static bool shouldInitWithRequest(const sdk::URLRequest&) {
    return Settings::getInteger(kSettingsCompressionMode) != CompressionModeNormal;
  }
};

}  // namespace zarvo
