// What the direct loader asks of the compressing proxy's URL protocol: whether a
// compressing mode is chosen (the byte accounting of direct loads), and whether the proxy
// takes a request (the direct loader leaves it alone then). The proxy protocol sits above
// this folder (net/kesto/), so it installs its admission test here when it registers;
// until then the proxy takes no request.
//
// Thread rules: any thread; install once at launch, before loads start.
#pragma once

#include <functional>

#include "sdk/foundation/url_request.h"

namespace zarvo {

class ProxyAdmission {
 public:
  using Test = std::function<bool(const sdk::URLRequest&)>;

  // A compressing mode is chosen; the request is not looked at.
  static bool shouldInitWithRequest(const sdk::URLRequest& request);
  // The installed admission test; false while none is installed.
  static bool canInitWithRequest(const sdk::URLRequest& request);
  static void install(Test test);
};

}  // namespace zarvo
