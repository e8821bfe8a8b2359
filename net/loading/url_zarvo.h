// NSURL(Zarvo): what the loading layer asks of a URL's scheme. Schemes are compared as
// written (case-sensitive), as the system always has.
#pragma once

#include "sdk/foundation/url.h"

namespace zarvo {

bool isHttp(const sdk::URL& url);
bool isHttps(const sdk::URL& url);
// http or https.
bool isHypertext(const sdk::URL& url);

}  // namespace zarvo
