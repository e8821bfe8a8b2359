#include "net/loading/url_zarvo.h"

namespace zarvo {

bool isHttp(const sdk::URL& url) { return url.scheme() == "http"; }

bool isHttps(const sdk::URL& url) { return url.scheme() == "https"; }

bool isHypertext(const sdk::URL& url) { return isHttp(url) || isHttps(url); }

}  // namespace zarvo
