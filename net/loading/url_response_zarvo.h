// NSURLResponse(Zarvo): whether a response came through the compressing proxy. The proxy
// protocol marks every response it builds with one header, and the URL cache and the
// proxy protocol recognise proxied responses by it through this one helper.
#pragma once

#include "sdk/foundation/url_response.h"

namespace zarvo {

// The marker header's name and its value.
inline constexpr char kKestoMarkerHeader[] = "ZARVO_from_Kesto";

// True when the response is an HTTP response whose marker header (name matched without
// regard to case) holds exactly the marker value. False for null.
bool isResponseFromKesto(const sdk::URLResponse* response);

}  // namespace zarvo
