/*
 * Recognises a proxied response by one header whose value must equal the header's own name, case
 * included.
 */
#include "net/loading/url_response_zarvo.h"

namespace zarvo {

bool isResponseFromKesto(const sdk::URLResponse* response) {
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  if (!http) return false;
  std::optional<std::string> marker = http->valueForHTTPHeaderField(kKestoMarkerHeader);
  return marker && *marker == kKestoMarkerHeader;
}

}  // namespace zarvo
