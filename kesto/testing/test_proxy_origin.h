// The test proxy's way to an origin server: a request the script does not answer is sent
// to an HTTP/1.0 server on the loopback (whatever host the URL names) and its answer comes
// back as the proxy's reply, as a compressing proxy fetches pages for its clients.
//
// Blocking; runs on the proxy's own thread.
#pragma once

#include <optional>

#include "kesto/testing/test_proxy_session.h"

// The origin's answer to the request, or nothing when it could not be reached or its
// answer was not HTTP. The request's own headers go along, except the proxy protocol's
// ("method", "url", "scheme", "host", "version") and "accept-encoding" (the origin
// answers uncompressed).
std::optional<TestProxyResource> TestProxyFetchFromOrigin(int originPort, const TestProxyRequest& request);
